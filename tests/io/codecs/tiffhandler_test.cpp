// The TIFF editor on files made by independent tools: pages and tags read,
// edited and written, the results checked with libtiff's tiffinfo, decoded
// by ImageMagick (through libtiff) to the same pixels, and their EXIF and
// GPS directories read by exiftool.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "imaging/io/ioviewlink.h"
#include "imaging/io/redarazio.h"
#include "imaging/io/tiffhandler.h"
#include "platform/core/exceptions.h"
#include "tests/io/codecs/codecs_fixture.h"
#include "tests/support/externaltools.h"

using namespace ie;
using testsupport::Capture;
using testsupport::HasTool;

namespace {

class TIFFEditor : public WithCodecs {
 protected:
  void SetUp() override {
    WithCodecs::SetUp();
    if (!HasTool("convert -version") || !HasTool("tiffinfo -h") || !HasTool("tiffcp -h 2>&1 | grep -q usage"))
      GTEST_SKIP() << "ImageMagick or the libtiff tools are not installed";
  }
  std::string Path(const char* name) { return (dir.Path() / name).string(); }
  // Three pages of 9 x 5 (red, green, blue, each with a gradient).
  std::string ThreePages(bool bigEndian) {
    const std::string little = Path("three.tif");
    std::system(("convert -size 9x5 gradient:red-white gradient:green-black gradient:blue-yellow -compress lzw " +
                 little + " 2>/dev/null")
                    .c_str());
    if (!bigEndian) return little;
    const std::string big = Path("three_be.tif");
    std::system(("tiffcp -B " + little + " " + big).c_str());
    return big;
  }
  // Page Index of a TIFF as ImageMagick decodes it (8-bit RGB bytes).
  std::string Pixels(const std::string& file, int index) {
    return Capture("convert '" + file + "[" + std::to_string(index) + "]' -depth 8 rgb:- 2>/dev/null");
  }
  // tiffinfo -D's complaints (empty for a clean file) and its directory count.
  // (warnings about tags libtiff has no name for are not problems).
  std::string Problems(const std::string& file) {
    return Capture("tiffinfo -D " + file + " 2>&1 >/dev/null | grep -v 'Warning, Unknown field'");
  }
  int Directories(const std::string& file) {
    const std::string out = Capture("tiffinfo " + file + " 2>/dev/null");
    int n = 0;
    for (size_t p = 0; (p = out.find("TIFF Directory at offset", p)) != std::string::npos; ++p) ++n;
    return n;
  }
};

}  // namespace

TEST_F(TIFFEditor, ReadsAndWritesEveryPageUnchanged) {
  for (bool big : {false, true}) {
    SCOPED_TRACE(big ? "big-endian" : "little-endian");
    const std::string in = ThreePages(big);
    TIETIFFHandler h(in);
    ASSERT_EQ(h.GetPagesCount(), 3);
    EXPECT_EQ(h.LittleEndian(), !big);
    const int32_t width = h.FindTag(0, 256);
    ASSERT_GE(width, 0);
    EXPECT_EQ(h.GetInteger(0, width, 0), 9);
    EXPECT_EQ(std::get<int64_t>(h.GetValue(0, width, 0)), 9);
    const uint8_t* raw = h.GetValueRAW(0, width, 0);
    ASSERT_NE(raw, nullptr);
    if (h.GetTagType(0, width) == ttShort) {
      EXPECT_EQ(raw[big ? 1 : 0], 9);
    }
    EXPECT_EQ(h.GetTagDescription(0, width), "ImageWidth");

    const std::string out = Path("out.tif");
    h.WriteFile(out);
    EXPECT_EQ(Capture("head -c 2 " + out), big ? "MM" : "II");
    EXPECT_EQ(Problems(out), "");
    EXPECT_EQ(Directories(out), 3);
    for (int i = 0; i < 3; ++i) {
      const std::string expected = Pixels(in, i);
      EXPECT_EQ(expected.size(), 9u * 5u * 3u);
      EXPECT_EQ(Pixels(out, i), expected) << i;
    }
    // One page alone.
    h.WriteFile(out, 1);
    EXPECT_EQ(Directories(out), 1);
    EXPECT_EQ(Pixels(out, 0), Pixels(in, 1));
  }
}

TEST_F(TIFFEditor, PagesAreInsertedDeletedAndMoved) {
  const std::string in = ThreePages(false);
  TIETIFFHandler h(in);
  h.MovePage(2, 0);  // blue, red, green
  h.ExchangePage(1, 2);  // blue, green, red
  h.DeletePage(1);  // blue, red
  EXPECT_EQ(h.InsertPage(7), 2);  // an empty page appended ...
  h.DeletePage(2);                // ... and removed again
  // A page from another file, inserted first.
  const std::string png = Path("four.png");
  std::system(("convert -size 4x3 gradient:'#102030'-'#405060' " + png).c_str());
  ASSERT_TRUE(h.InsertPageAsFile(png, 0));
  // The pages of a second TIFF, inserted at the end.
  ASSERT_TRUE(h.InsertTIFFFile(in, 99));
  EXPECT_EQ(h.GetPagesCount(), 6);
  const std::string out = Path("edited.tif");
  h.WriteFile(out);
  EXPECT_EQ(Problems(out), "");
  EXPECT_EQ(Directories(out), 6);
  EXPECT_EQ(Pixels(out, 0), Capture("convert " + png + " -depth 8 rgb:-"));
  EXPECT_EQ(Pixels(out, 1), Pixels(in, 2));
  EXPECT_EQ(Pixels(out, 2), Pixels(in, 0));
  EXPECT_EQ(Pixels(out, 5), Pixels(in, 2));
  // Pages of the other byte order are not mixed in.
  EXPECT_FALSE(h.InsertTIFFFile(ThreePages(true), 0));
  EXPECT_EQ(h.GetPagesCount(), 6);
  EXPECT_FALSE(h.ReadFile(Path("missing.tif")));
  EXPECT_THROW(h.DeletePage(-1), EListError);
}

TEST_F(TIFFEditor, TagsAreReadSetCopiedAndGuarded) {
  TIETIFFHandler h(ThreePages(false));
  const int32_t strips = h.FindTag(0, 273);
  ASSERT_GE(strips, 0);
  h.ChangeTagCode(0, strips, 274);
  EXPECT_EQ(h.GetTagCode(0, strips), 273);
  h.SetValue(0, 282, ttRational, 0.5);
  const int32_t xres = h.FindTag(0, 282);
  const uint8_t* r = h.GetValueRAW(0, xres, 0);
  uint32_t num, den;
  std::memcpy(&num, r, 4);
  std::memcpy(&den, r + 4, 4);
  EXPECT_EQ(num, 5000u);
  EXPECT_EQ(den, 10000u);
  EXPECT_DOUBLE_EQ(h.GetFloat(0, xres, 0), 0.5);
  h.SetValue(0, 305, ttAscii, std::string("abc"));
  const int32_t sw = h.FindTag(0, 305);
  EXPECT_EQ(h.GetTagLength(0, sw), 4);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(h.GetValueRAW(0, sw, 0)), 4), std::string("abc\0", 4));
  h.SetValueRAW(0, 269, ttAscii, 5, "ab\0c\0");
  EXPECT_EQ(h.GetString(0, h.FindTag(0, 269)), std::string("ab\0c", 4));
  h.SetValue(0, 65000, ttDouble, 2.25);
  EXPECT_EQ(h.GetFloat(0, h.FindTag(0, 65000), 0), 2.25);
  EXPECT_EQ(h.GetTagDescription(0, h.FindTag(0, 65000)), "Unknown");
  EXPECT_EQ(h.GetTagCode(5, 0), -1);
  EXPECT_EQ(h.GetTagsCount(5), 0);
  EXPECT_EQ(h.FindTag(5, 256), -1);
  h.DeleteTag(0, h.FindTag(0, 269));
  EXPECT_EQ(h.FindTag(0, 269), -1);
  const std::string out = Path("tags.tif");
  h.WriteFile(out);
  EXPECT_EQ(Problems(out), "");
  if (HasTool("exiftool -ver")) {
    EXPECT_EQ(Capture("exiftool -s3 -Software -XResolution " + out), "abc\n0.5\n");
  }
  // The description table.
  TIETIFFHandler e;
  e.InsertPage();
  e.SetValue(0, 290, ttShort, int64_t(2));
  EXPECT_EQ(e.GetTagDescription(0, 0), "GratResponseUnit");
}

TEST_F(TIFFEditor, ExifAndGpsDirectoriesTravelAndCopy) {
  if (!HasTool("exiftool -ver")) GTEST_SKIP() << "exiftool is not installed";
  const std::string in = ThreePages(false);
  std::system(("exiftool -q -overwrite_original -Make=Salon -ExposureTime=0.004 -FNumber=2.8 "
               "-InteropIndex=R98 -GPSLatitude=45.5 -GPSLatitudeRef=N " + in).c_str());
  TIETIFFHandler h(in);
  ASSERT_GE(h.FindTag(0, 34665), 0);
  ASSERT_GE(h.FindTag(0, 34853), 0);
  const std::string out = Path("exif.tif");
  h.WriteFile(out);
  EXPECT_EQ(Problems(out), "");
  const std::string tags = "exiftool -n -s3 -Make -ExposureTime -FNumber -InteropIndex -GPSLatitude ";
  const std::string expected = Capture(tags + in);
  EXPECT_EQ(expected, "Salon\n0.004\n2.8\nR98\n45.5\n");
  EXPECT_EQ(Capture(tags + out), expected);
  EXPECT_EQ(Pixels(out, 0), Pixels(in, 0));
  // The EXIF directory copied into another file's page.
  TIETIFFHandler other(ThreePages(false));
  other.CopyTag(0, h.FindTag(0, 34665), &h, 0);
  const std::string copied = Path("copied.tif");
  other.WriteFile(copied, 0);
  EXPECT_EQ(Problems(copied), "");
  EXPECT_EQ(Capture("exiftool -n -s3 -ExposureTime -FNumber " + copied), "0.004\n2.8\n");
  // A sub-directory saved alone is a directory at the start of the file.
  const std::string sub = Path("exif.bin");
  h.SaveTagToFile(0, h.FindTag(0, 34665), sub);
  EXPECT_GT(std::filesystem::file_size(sub), 2u);
}

TEST_F(TIFFEditor, DamagedChainsEndAndFailedWritesKeepTheFile) {
  // Two directories pointing at each other.
  std::string t("II\x2a\0\x08\0\0\0", 8);
  auto ifd = [&](uint32_t next) {
    t += std::string("\x01\0", 2);
    t += std::string("\x00\x01\x03\x00\x01\x00\x00\x00\x05\x00\x00\x00", 12);  // ImageWidth 5
    t.append({char(next), char(next >> 8), char(next >> 16), char(next >> 24)});
  };
  ifd(26);
  ifd(8);
  TMemoryStream s;
  s.WriteBuffer(t.data(), static_cast<int64_t>(t.size()));
  s.SetPosition(0);
  TIETIFFHandler h;
  ASSERT_TRUE(h.ReadStream(&s));
  EXPECT_EQ(h.GetPagesCount(), 2);
  // Not a TIFF.
  TMemoryStream junk;
  junk.WriteBuffer("GIF89a..", 8);
  junk.SetPosition(0);
  EXPECT_FALSE(h.ReadStream(&junk));
  // A write that fails (no such folder) leaves no file; an existing file is
  // replaced only whole.
  const std::string target = Path("keep.tif");
  std::system(("cp " + ThreePages(false) + " " + target).c_str());
  const std::string before = testsupport::ReadAll(target);
  TIETIFFHandler one(target);
  EXPECT_THROW(one.WriteFile(Path("no/such/folder.tif")), plat::Exception);
  EXPECT_EQ(testsupport::ReadAll(target), before);
  one.WriteFile(target);  // over the file it was read from
  EXPECT_EQ(Directories(target), 3);
  EXPECT_EQ(testsupport::FilesIn(dir.Path()), 2u);  // three.tif, keep.tif: no temporary left
}

namespace {

// What the editor uses of an image view: its image and resolution.
class FakeView : public TObject, public TIEIOView {
 public:
  TIEBitmap Image;
  TComponent* IOViewComponent() override { return nullptr; }
  TBitmap* IOViewBitmap() override { return nullptr; }
  TIEBitmap* IOViewIEBitmap() override { return &Image; }
  int32_t IOViewDpiX() override { return 150; }
  int32_t IOViewDpiY() override { return 75; }
  TColor IOViewBackground() override { return 0; }
  void IOViewSetBackground(TColor) override {}
  void IOViewUpdate() override {}
  void IOViewImageChange() override {}
  bool IOViewHasParent() override { return false; }
  bool IOViewHandleAllocated() override { return false; }
  HWND IOViewHandle() override { return HWND{}; }
  void* IOViewAddListener(TIEIOViewListener) override { return nullptr; }
  void IOViewRemoveListener(void*) override {}
};

}  // namespace

TEST_F(TIFFEditor, PagesComeFromComponentsAndViews) {
  TIETIFFHandler h;
  FakeView view;
  EXPECT_FALSE(h.InsertPageAsImage(&view, 0));  // no image yet
  view.Image.Allocate(6, 4, ie24RGB);
  view.Image.Fill(0x336699);
  ASSERT_TRUE(h.InsertPageAsImage(&view, 0));
  TIEBitmap other;
  other.Allocate(3, 2, ie24RGB);
  other.Fill(0x112233);
  auto io = TRedarAzIO::CreateFromBitmap(&other);
  ASSERT_TRUE(h.InsertPageAsImage(io.get(), 0));
  TObject nothing;
  EXPECT_FALSE(h.InsertPageAsImage(&nothing, 0));
  ASSERT_EQ(h.GetPagesCount(), 2);
  EXPECT_EQ(h.GetInteger(0, h.FindTag(0, 256), 0), 3);
  EXPECT_EQ(h.GetInteger(1, h.FindTag(1, 256), 0), 6);
  EXPECT_DOUBLE_EQ(h.GetFloat(1, h.FindTag(1, 282), 0), 150);
  const std::string out = Path("views.tif");
  h.WriteFile(out);
  EXPECT_EQ(Problems(out), "");
  EXPECT_EQ(Pixels(out, 1).substr(0, 3), std::string("\x99\x66\x33", 3));
}
