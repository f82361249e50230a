// The properties whose write changes more than their own field.
#include <gtest/gtest.h>

#include "imaging/io/ioparams.h"
#include "owner_fakes.h"

using namespace ie;
using namespace iotest;

namespace {

using Setter = void (TIOParamsVals::*)(int32_t);
using Getter = int32_t (TIOParamsVals::*)() const;

// Each setter is paired with its name so that a failing check in the loops below can print which
// one broke the group.
const std::vector<std::pair<Setter, const char*>> kIndexSetters = {
    {&TIOParamsVals::SetImageIndex, "ImageIndex"},         {&TIOParamsVals::SetTIFF_ImageIndex, "TIFF_ImageIndex"},
    {&TIOParamsVals::SetDCX_ImageIndex, "DCX_ImageIndex"}, {&TIOParamsVals::SetGIF_ImageIndex, "GIF_ImageIndex"},
    {&TIOParamsVals::SetICO_ImageIndex, "ICO_ImageIndex"}, {&TIOParamsVals::SetCUR_ImageIndex, "CUR_ImageIndex"}};
const std::vector<Getter> kIndexGetters = {&TIOParamsVals::ImageIndex,     &TIOParamsVals::TIFF_ImageIndex,
                                           &TIOParamsVals::DCX_ImageIndex, &TIOParamsVals::GIF_ImageIndex,
                                           &TIOParamsVals::ICO_ImageIndex, &TIOParamsVals::CUR_ImageIndex};
const std::vector<std::pair<Setter, const char*>> kCountSetters = {
    {&TIOParamsVals::SetImageCount, "ImageCount"},
    {&TIOParamsVals::SetTIFF_ImageCount, "TIFF_ImageCount"},
    {&TIOParamsVals::SetGIF_ImageCount, "GIF_ImageCount"},
    {&TIOParamsVals::SetAVI_FrameCount, "AVI_FrameCount"},
    {&TIOParamsVals::SetMEDIAFILE_FrameCount, "MEDIAFILE_FrameCount"}};
const std::vector<Getter> kCountGetters = {&TIOParamsVals::ImageCount, &TIOParamsVals::TIFF_ImageCount,
                                           &TIOParamsVals::GIF_ImageCount, &TIOParamsVals::AVI_FrameCount,
                                           &TIOParamsVals::MEDIAFILE_FrameCount};

}  // namespace

// Every setter runs on a fresh record, so a value seen in the group can only come from that one
// write.
TEST(ParamsMirrors, EachIndexAndCountSetterWritesItsWholeGroup) {
  // Rises after each setter: 3 to 8 for the index setters, then 9 to 13 for the count setters. It
  // is never 0, the value the other group must still hold.
  int32_t value = 3;
  for (const auto& [set, name] : kIndexSetters) {
    TIOParamsVals p;
    (p.*set)(value);
    for (Getter get : kIndexGetters) EXPECT_EQ((p.*get)(), value) << name;
    for (Getter get : kCountGetters) EXPECT_EQ((p.*get)(), 0) << name;
    ++value;
  }
  for (const auto& [set, name] : kCountSetters) {
    TIOParamsVals p;
    (p.*set)(value);
    for (Getter get : kCountGetters) EXPECT_EQ((p.*get)(), value) << name;
    for (Getter get : kIndexGetters) EXPECT_EQ((p.*get)(), 0) << name;
    ++value;
  }
}

TEST(ParamsMirrors, ResolutionAndItsEXIFMirrorInOrder) {
  FakeOwner owner;
  FakeView view;
  owner.View = &view;
  TIOParamsVals p(&owner);
  // Drops whatever construction may have logged, so the list compared below begins with the first
  // write.
  view.Calls.clear();

  p.SetEXIF_XResolution(299.7);  // DpiX truncated first, then the exact value
  EXPECT_EQ(p.DpiX(), 299);
  EXPECT_EQ(p.EXIF_XResolution(), 299.7);
  p.SetEXIF_YResolution(-0.9);  // toward zero
  EXPECT_EQ(p.DpiY(), 0);
  EXPECT_EQ(p.EXIF_YResolution(), -0.9);
  p.SetDpiX(300);
  EXPECT_EQ(p.EXIF_XResolution(), 300.0);
  p.SetDpi(150);  // X then Y
  EXPECT_EQ(p.Dpi(), 150);
  EXPECT_EQ(p.DpiY(), 150);
  EXPECT_EQ(p.EXIF_YResolution(), 150.0);
  // Five axis writes with three calls each give 15 entries. An EXIF setter reaches the view once,
  // with the truncated value: 299.7 shows as X299 and no second update follows for the mirror.
  EXPECT_EQ(view.Calls, (std::vector<std::string>{"Lock", "X299", "Unlock", "Lock", "Y0", "Unlock", "Lock", "X300",
                                                  "Unlock", "Lock", "X150", "Unlock", "Lock", "Y150", "Unlock"}));

  // An attached control that takes no resolution is left alone.
  TObject other;
  owner.View = &other;
  // View was swapped without telling the record, so the record has to ask the owner at the time of
  // the write. The count staying at 15 shows the old view is not called.
  p.SetDpiX(72);
  EXPECT_EQ(p.DpiX(), 72);
  EXPECT_EQ(view.Calls.size(), 15u);
  // Resolutions beyond the Integer range saturate instead of overflowing.
  p.SetEXIF_XResolution(1e12);
  // 1e12 is above 2147483647, so the integer side stops there while the EXIF side keeps the exact
  // number.
  EXPECT_EQ(p.DpiX(), INT32_MAX);
  EXPECT_EQ(p.EXIF_XResolution(), 1e12);
}

TEST(ParamsMirrors, ThumbnailAndOrientationFlags) {
  struct Case {
    const char* write;
    bool get, jpeg, raw;
  };
  // The columns are the three flags after one write. The general flag switches on both others, the
  // JPEG one switches on the general flag but not RAW, and the RAW one stays by itself.
  const Case cases[] = {{"GetThumbnail", true, true, true},
                        {"JPEG_GetExifThumbnail", true, true, false},
                        {"RAW_GetExifThumbnail", false, false, true}};
  for (const Case& c : cases) {
    TIOParamsVals p;
    IEIOParamsFieldByName(c.write)->Set(p, int64_t{1});
    EXPECT_EQ(p.GetThumbnail(), c.get) << c.write;
    EXPECT_EQ(p.JPEG_GetExifThumbnail(), c.jpeg) << c.write;
    EXPECT_EQ(p.RAW_GetExifThumbnail(), c.raw) << c.write;
  }

  TIOParamsVals p;
  p.SetEnableAdjustOrientation(true);
  EXPECT_TRUE(p.TIFF_EnableAdjustOrientation() && p.JPEG_EnableAdjustOrientation());
  p.SetTIFF_EnableAdjustOrientation(false);  // only its own
  EXPECT_TRUE(p.EnableAdjustOrientation() && p.JPEG_EnableAdjustOrientation());

  // Orientation is mirrored both ways, unlike the adjust flag above.
  p.SetTIFF_Orientation(6);
  EXPECT_EQ(p.EXIF_Orientation(), 6);
  p.SetEXIF_Orientation(8);
  EXPECT_EQ(p.TIFF_Orientation(), 8);
}
