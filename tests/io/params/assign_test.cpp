// Assign and AssignCompressionInfo, checked over every value field of the
// record against the lists of what each copies.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "imaging/io/ioparams.h"
#include "imaging/model/iebitmap.h"
#include "owner_fakes.h"
#include "platform/core/exceptions.h"

using namespace ie;
using namespace iotest;

namespace {

// std::get throws std::bad_variant_access when the value holds another alternative, so this serves
// only the kinds kept as int64_t; Distinct calls it for booleans and enumerations.
int64_t AsInt(const TIOParamsValue& v) { return std::get<int64_t>(v); }

// A value unlike the field's default and unlike every other field's value.
TIOParamsValue Distinct(const TIOParamsField& f, int i, const TIOParamsVals& fresh) {
  // The kind decides which alternative of TIOParamsValue is built, since a field can only be
  // compared with a value of the alternative its Get returns.
  switch (f.Kind) {
    case iofkInteger: return int64_t{1000 + i};
    case iofkBoolean:
    // Flipped against the default, because a boolean has no third value: a default of 0 gives 1
    // and a default of 4 gives 0. Many fields therefore share the same value here.
    case iofkEnum: return int64_t{AsInt(f.Get(fresh)) == 0 ? 1 : 0};
    case iofkDouble:
    // A quarter is exact in binary, so 3.25 for position 3 can be compared with == after the copy.
    case iofkDateTime: return 0.25 + i;
    case iofkAnsiString:
    case iofkWideString: return "v" + std::to_string(i);
    // The three channels differ from each other, so a swap shows. The casts keep the low 8 bits:
    // position 254 gives 254, 255, 0.
    case iofkRGB: return TRGB{uint8_t(i), uint8_t(i + 1), uint8_t(i + 2)};
  }
  return int64_t{0};
}

// A record whose every value field holds a distinct value, stored raw.
void FillDistinct(TIOParamsVals& p) {
  // The defaults come from an untouched record, so values already stored in p cannot influence
  // those chosen later.
  const TIOParamsVals fresh;
  int i = 0;
  // Store writes the one field alone. The property setters would also write mirrored fields and
  // spoil values placed earlier in the loop.
  for (const TIOParamsField& f : IEIOParamsFields()) f.Store(p, Distinct(f, i++, fresh));
}

// The name must be spelled exactly as in the descriptor list: IEIOParamsFieldByName gives null for
// an unknown name, and the result is used unchecked.
TIOParamsValue Get(const TIOParamsVals& p, const char* name) { return IEIOParamsFieldByName(name)->Get(p); }

// After Assign these six hold one common value, that of the source's CUR_ImageIndex, whatever the
// other five held in the source.
const std::set<std::string> kIndexFields = {"ImageIndex",     "TIFF_ImageIndex", "DCX_ImageIndex",
                                            "GIF_ImageIndex", "ICO_ImageIndex",  "CUR_ImageIndex"};
// These five likewise end with one value, the source's AVI_FrameCount. The media file count
// belongs to the group although its delay time is not copied at all.
const std::set<std::string> kCountFields = {"ImageCount", "TIFF_ImageCount", "GIF_ImageCount", "AVI_FrameCount",
                                            "MEDIAFILE_FrameCount"};

}  // namespace

// The source holds a mixture of values that the mirroring setters would not produce, so the result
// shows which source field wins in each mirrored group. The loop runs over the descriptor list, so
// a newly described field is checked without a change here and is expected to be copied as it is.
TEST(ParamsAssign, EveryFieldFollowsTheCopyRules) {
  TIOParamsVals src, dst;
  FillDistinct(src);
  // These three must survive Assign. The source cannot hold the same values, as its integers start
  // at 1000 and its doubles end in .25, so finding 7, 8 and 9.5 afterwards proves they are the
  // destination's own.
  dst.SetJPEG_WarningTot(7);
  dst.SetJPEG_WarningCode(8);
  dst.SetMEDIAFILE_FrameDelayTime(9.5);

  dst.Assign(&src);
  for (const TIOParamsField& f : IEIOParamsFields()) {
    const std::string name = f.Name;
    TIOParamsValue want = f.Get(src);
    // The first three branches expect what the destination held before; the later ones expect a
    // source field other than the one of the same name.
    if (name == "JPEG_WarningTot")
      want = int64_t{7};
    else if (name == "JPEG_WarningCode")
      want = int64_t{8};
    else if (name == "MEDIAFILE_FrameDelayTime")
      want = 9.5;
    else if (kIndexFields.count(name))
      want = Get(src, "CUR_ImageIndex");
    else if (kCountFields.count(name))
      want = Get(src, "AVI_FrameCount");
    else if (name == "GetThumbnail")
      want = Get(src, "JPEG_GetExifThumbnail");
    // Variant equality compares the alternative before the value, which is why the constants above
    // are written as int64_t{7} and 9.5: a double 7.0 would not equal a stored integer 7.
    EXPECT_EQ(f.Get(dst), want) << name;
  }
}

// Each container gets one item in the source. After the copy the contents must be equal while the
// storage is separate, which the pointer comparisons show.
TEST(ParamsAssign, ContainersPaletteAndTablesAreDeepCopies) {
  TIOParamsVals src, dst;
  TRGB pal[16];
  // The channels grow at different rates, so entry 15 is 15, 30, 45 and a shifted entry or a
  // swapped channel would not compare equal.
  for (int i = 0; i < 16; ++i) pal[i] = TRGB{uint8_t(i), uint8_t(2 * i), uint8_t(3 * i)};
  src.SetColorMap(pal, 16);
  // Slot 3 rather than slot 0 shows that the copy goes past the first element.
  src.ICO_Sizes[3] = TSize{32, 32};
  src.ICO_BitCount[3] = 24;
  src.GIF_Comments()->Add("gif");
  src.PNG_TextKeys()->Add("Title");
  src.PNG_TextValues()->Add("Salon");
  src.PXM_Comments()->Add("pnm");
  // The length 4 covers the letters of "note" without the terminating zero.
  src.JPEG_MarkerList()->AddMarker(0xFE, "note", 4);
  src.IPTC_Info()->AddStringItem(2, 120, "caption");
  src.DICOM_Tags()->AddTag(0x10, 0x10, "PN", nullptr, -1);
  // Calling the accessor is enough to create the object. The source now has an input profile and
  // the destination a default one, so Assign has to add the first and drop the second.
  src.InputICCProfile();
  dst.DefaultICCProfile();

  dst.Assign(&src);
  // ASSERT stops the test here, because entry 15 is read below and would lie outside a shorter
  // palette.
  ASSERT_EQ(dst.ColorMapCount(), 16);
  ASSERT_NE(dst.ColorMap(), src.ColorMap());
  EXPECT_EQ(dst.ColorMap()[15], pal[15]);
  EXPECT_EQ(dst.ICO_Sizes[3], (TSize{32, 32}));
  EXPECT_EQ(dst.ICO_BitCount[3], 24);
  EXPECT_EQ(dst.GIF_Comments()->Strings(0), "gif");
  EXPECT_EQ(dst.PNG_TextValues()->Strings(0), "Salon");
  EXPECT_EQ(dst.PXM_Comments()->Count(), 1);
  ASSERT_EQ(dst.JPEG_MarkerList()->Count(), 1);
  // Different addresses mean separate payloads, so destroying one record cannot leave the other
  // pointing at freed data.
  EXPECT_NE(dst.JPEG_MarkerList()->GetMarkerData(0), src.JPEG_MarkerList()->GetMarkerData(0));
  EXPECT_EQ(dst.IPTC_Info()->IndexOf(2, 120), 0);
  EXPECT_EQ(dst.DICOM_Tags()->IndexOf(0x10, 0x10), 0);
  // The lazily created objects follow the source's.
  EXPECT_TRUE(dst.HasInputICCProfile());
  EXPECT_FALSE(dst.HasDefaultICCProfile());
  // Neither record asked for annotations, and copying must not create them as a side effect.
  EXPECT_FALSE(dst.HasImagingAnnot());

  // A source without palette leaves none.
  TIOParamsVals plain;
  // Assigning a default record onto a filled one must clear it, not merge with it: the palette
  // pointer and its count go together to null and 0, and the marker list is emptied.
  dst.Assign(&plain);
  EXPECT_EQ(dst.ColorMap(), nullptr);
  EXPECT_EQ(dst.ColorMapCount(), 0);
  EXPECT_FALSE(dst.HasInputICCProfile());
  EXPECT_EQ(dst.JPEG_MarkerList()->Count(), 0);
}

TEST(ParamsAssign, IndexAndCountFieldsEndAsTheCursorIndexAndVideoCount) {
  TIOParamsVals src, dst;
  // Stored raw, so CUR_ImageIndex and AVI_FrameCount stay 0 beside the 2 and the 5. Those zeros
  // are what the copy ends with.
  IEIOParamsFieldByName("TIFF_ImageIndex")->Store(src, int64_t{2});
  IEIOParamsFieldByName("ImageCount")->Store(src, int64_t{5});
  dst.Assign(&src);
  EXPECT_EQ(dst.TIFF_ImageIndex(), 0);
  EXPECT_EQ(dst.ImageIndex(), 0);
  EXPECT_EQ(dst.ImageCount(), 0);
}

TEST(ParamsAssign, ASourceWithoutEXIFResolutionKeepsItsResolution) {
  // A record fresh from its defaults has DpiX 300 and no EXIF resolution; the
  // copy must not end with a resolution of 0.
  FakeOwner owner;
  // The owner is needed to get 300: a record without one starts with a DpiX of 0, and a lost
  // resolution could not be told from a kept one.
  TIOParamsVals src(&owner);
  ASSERT_EQ(src.DpiX(), 300);
  ASSERT_EQ(src.EXIF_XResolution(), 0.0);
  FakeView view;
  FakeOwner dstOwner;
  dstOwner.View = &view;
  TIOParamsVals dst(&dstOwner);
  view.Calls.clear();
  dst.SetDpiY(50);
  // SetDpiY(50) makes the destination differ from the source and also notifies the view. Clearing
  // again leaves only the calls that Assign causes.
  view.Calls.clear();

  dst.Assign(&src);
  EXPECT_EQ(dst.DpiX(), 300);
  EXPECT_EQ(dst.DpiY(), 300);
  EXPECT_EQ(view.Calls.back(), "Unlock");
  // The view's final update must carry 300. If the EXIF value of 0 were applied after the real
  // resolution, the call before the last "Unlock" would name another number.
  EXPECT_EQ(view.Calls[view.Calls.size() - 2], "Y300");

}

TEST(ParamsAssign, CopiesTheResolutionAndDescriptionOfAJpegAsTheyAre) {
  // A JPEG's record: JFIF says 72 dpi, its EXIF block 300, and only the EXIF
  // block holds a description (the TIFF one is empty). A copy derives
  // neither from the other.
  TIOParamsVals src, dst;
  src.SetDpiX(72);
  src.SetDpiY(96);
  // SetDpiX and SetDpiY also write the EXIF resolution, so these stores have to follow them. They
  // are raw because the EXIF setter would in turn overwrite the 72 with 300.
  IEIOParamsFieldByName("EXIF_XResolution")->Store(src, 300.0);
  IEIOParamsFieldByName("EXIF_YResolution")->Store(src, 300.5);
  src.SetEXIF_ImageDescription("Salon window");
  // Setting the EXIF description leaves the TIFF one alone. Without this the check for an empty
  // text after the copy would prove nothing.
  ASSERT_EQ(src.TIFF_ImageDescription(), "");

  dst.Assign(&src);
  EXPECT_EQ(dst.DpiX(), 72);
  EXPECT_EQ(dst.DpiY(), 96);
  EXPECT_EQ(dst.EXIF_XResolution(), 300.0);
  EXPECT_EQ(dst.EXIF_YResolution(), 300.5);
  EXPECT_EQ(dst.EXIF_ImageDescription(), "Salon window");
  EXPECT_EQ(dst.TIFF_ImageDescription(), "");
}

TEST(ParamsAssign, CompressionInfoCopiesExactlyTheEncodingOptions) {
  // A field missing from this set is expected to keep its default, so a new encoding option has to
  // be named here once AssignCompressionInfo copies it.
  const std::set<std::string> copied = {"BitsPerSample",
                                        "SamplesPerPixel",
                                        "TIFF_Compression",
                                        "TIFF_PhotometInterpret",
                                        "TIFF_PlanarConf",
                                        "TIFF_Orientation",
                                        "TIFF_EnableAdjustOrientation",
                                        "TIFF_JPEGQuality",
                                        "TIFF_JPEGColorSpace",
                                        "TIFF_FillOrder",
                                        "TIFF_ZIPCompression",
                                        "GIF_Interlaced",
                                        "JPEG_ColorSpace",
                                        "JPEG_Quality",
                                        "JPEG_DCTMethod",
                                        "JPEG_CromaSubsampling",
                                        "JPEG_OptimalHuffman",
                                        "JPEG_Smooth",
                                        "JPEG_Progressive",
                                        "J2000_ColorSpace",
                                        "J2000_Rate",
                                        "J2000_ScalableBy",
                                        "PCX_Version",
                                        "PCX_Compression",
                                        "BMP_Version",
                                        "BMP_Compression",
                                        "BMP_HandleTransparency",
                                        "PNG_Interlaced",
                                        "PNG_Filter",
                                        "PNG_Compression",
                                        "TGA_Compressed",
                                        "TGA_GrayLevel",
                                        "PS_Compression",
                                        "PDF_Compression"};
  TIOParamsVals src, dst;
  FillDistinct(src);
  // This record has the same defaults as dst and stands for the state of the fields that must not
  // be copied.
  const TIOParamsVals before;
  // The coders are function pointers and are compared one by one after the loop. Lambdas without a
  // capture convert to such pointers.
  src.SetTIFF_LZWDecompFunc([](uint8_t*, int32_t, void*&, int32_t) -> uint8_t* { return nullptr; });
  src.SetGIF_LZWCompFunc([](TStream*, int32_t, int32_t, bool, char*, int32_t) {});

  dst.AssignCompressionInfo(&src);
  for (const TIOParamsField& f : IEIOParamsFields()) {
    const std::string name = f.Name;
    TIOParamsValue want = copied.count(name) ? f.Get(src) : f.Get(before);
    // EXIF_Orientation is not copied itself, but setting TIFF_Orientation through its property
    // writes it as well, so it changes along.
    if (name == "EXIF_Orientation") want = Get(src, "TIFF_Orientation");  // through the property
    // The date is taken when a record gets its defaults, so two records made on either side of
    // midnight could differ.
    if (name == "TGA_Date") continue;                                     // today's date in both
    EXPECT_EQ(f.Get(dst), want) << name;
  }
  EXPECT_EQ(dst.TIFF_LZWDecompFunc(), src.TIFF_LZWDecompFunc());
  EXPECT_EQ(dst.GIF_LZWCompFunc(), src.GIF_LZWCompFunc());
}
