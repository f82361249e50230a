// The TIFF editor on files made by independent tools: pages and tags read,
// edited and written, the results checked with libtiff's tiffinfo, decoded
// by ImageMagick (through libtiff) to the same pixels, and their EXIF and
// GPS directories read by exiftool.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "imaging/formats/tiff/tiffifd.h"
#include "imaging/io/ioviewlink.h"
#include "imaging/io/redarazio.h"
#include "imaging/io/tiffhandler.h"
#include "platform/core/exceptions.h"
#include "tests/io/codecs/codecs_fixture.h"
#include "tests/support/exifbytes.h"
#include "tests/support/exiftoolreadings.h"
#include "tests/support/externaltools.h"
#include "tests/support/failingfiles.h"
#include "tests/support/failingreads.h"
#include "tests/support/germanlocale.h"
#include "tests/support/heappeak.h"
#include "tests/support/testdata.h"
#include "tests/support/tiffbytes.h"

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

// A picture inserted as a page that cannot be loaded says why: a read of
// its file that failed raises with the file and the system's reason, a file
// that is no picture with the load's reason; nothing is inserted. A missing
// file answers false. Before, both answered a bare false.
TEST_F(TIFFEditor, APageThatCannotBeLoadedSaysWhy) {
  const std::string in = ThreePages(false);
  const std::string png = Path("page.png"), text = Path("notes.png");
  {
    TIEBitmap b(6, 4, ie24RGB);
    b.Fill(0x336699);
    TRedarAzIO::CreateFromBitmap(&b)->SaveToFile(png);
  }
  std::ofstream(text) << "not a picture";
  int64_t reads = 0;
  {
    TIETIFFHandler h(in);
    testsupport::TFailingReads count(png);
    ASSERT_TRUE(h.InsertPageAsFile(png, 0));
    reads = testsupport::TFailingReads::Reads();
  }
  ASSERT_GT(reads, 1);
  for (int64_t at = 1; at <= reads; ++at) {
    SCOPED_TRACE("read " + std::to_string(at));
    TIETIFFHandler h(in);
    testsupport::TFailingReads eio(png, at);
    try {
      EXPECT_TRUE(h.InsertPageAsFile(png, 0));
      EXPECT_EQ(h.GetPagesCount(), 4);
    } catch (const EReadError& e) {
      EXPECT_NE(std::string(e.what()).find("Input/output error"), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(png), std::string::npos) << e.what();
      EXPECT_EQ(h.GetPagesCount(), 3);
    }
  }
  TIETIFFHandler h(in);
  try {
    h.InsertPageAsFile(text, 0);
    ADD_FAILURE() << "no error";
  } catch (const EReadError& e) {
    EXPECT_NE(std::string(e.what()).find("Cannot load"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(h.InsertPageAsFile(Path("missing.png"), 0));
  EXPECT_EQ(h.GetPagesCount(), 3);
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

// Numbers given as text and numbers stored as text are the same under a
// German C library locale (decimal comma) as in the C locale, byte for byte:
// "72.5" dpi stays 72.5, and 1.5 is stored as "1.5".
TEST(TIFFEditorText, NumbersDoNotDependOnTheLocale) {
  const auto write = [] {
    TIETIFFHandler h;
    h.InsertPage();
    h.SetValue(0, 282, ttRational, std::string("72.5"));
    h.SetValue(0, 283, ttRational, std::string("96,25"));
    h.SetValue(0, 65001, ttFloat, std::string("0.375"));
    h.SetValue(0, 65002, ttDouble, std::string("-1e-3"));
    h.SetValue(0, 305, ttAscii, 1.5);
    EXPECT_DOUBLE_EQ(h.GetFloat(0, h.FindTag(0, 282), 0), 72.5);
    EXPECT_DOUBLE_EQ(h.GetFloat(0, h.FindTag(0, 283), 0), 96.25);
    EXPECT_DOUBLE_EQ(h.GetFloat(0, h.FindTag(0, 65001), 0), 0.375);
    EXPECT_DOUBLE_EQ(h.GetFloat(0, h.FindTag(0, 65002), 0), -0.001);
    EXPECT_EQ(h.GetString(0, h.FindTag(0, 305)), "1.5");
    TMemoryStream m;
    h.WriteStream(&m);
    return std::string(static_cast<const char*>(m.Memory()), static_cast<size_t>(m.Size()));
  };
  const std::string inC = write();
  testsupport::TGermanLocale german;
  if (!german.Ok()) GTEST_SKIP() << testsupport::kNoGermanLocale;
  EXPECT_EQ(write(), inC);
}

// A file the disk cannot take: WriteFile names it and the system's reason,
// and the old file stays.
TEST(TIFFEditorText, AFullDiskNamesTheFileAndTheCause) {
  testsupport::TempDir dir;
  const std::string name = (dir.Path() / "edited.tif").string();
  plat::WriteFileAtomic(name, std::string("old"));
  TIETIFFHandler h;
  h.InsertPage();
  h.SetValueRAW(0, 270, ttAscii, 4000, std::string(4000, 'd').c_str());
  testsupport::TFailingFolder full(dir.Path().string(), {plat::fcWrite}, ENOSPC, 1000);
  try {
    h.WriteFile(name);
    ADD_FAILURE() << "written on a full disk";
  } catch (const EWriteError& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot write file \"" + name + "\". No space left on device");
  }
  EXPECT_EQ(testsupport::ReadAll(name), "old");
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

namespace {

std::string Ramp(size_t N, int From) {
  std::string s;
  for (size_t i = 0; i < N; ++i) s += char(From + static_cast<int>(i) * 3);
  return s;
}

// What tiffinfo -d reports of every directory it reaches (through the SubIFD
// chains too), strips included, without the lines that name offsets.
std::string Contents(const std::string& File) {
  return Capture("tiffinfo -d " + File + " 2>&1 | grep -v -i 'offset'");
}

}  // namespace

// Reduced-resolution pictures hang off a page through its SubIFDs tag, each
// element starting a chain of directories. The editor copied the tag's
// value as it was, so in the written file it pointed at whatever had moved
// there ("Can not read TIFF directory count"). Now every directory of every
// chain is read with its data and written back with the pointers moved: a
// chain of two (type IFD), an array that also chains its directories (as
// libtiff writes them), and chains that loop back into themselves or to the
// page, which end where they would repeat.
TEST_F(TIFFEditor, SubIfdChainsMoveWithTheirData) {
  enum { Chain, Array, LoopSelf, LoopPage };
  for (int kind : {Chain, Array, LoopSelf, LoopPage}) {
    SCOPED_TRACE(kind);
    testsupport::TTiffBytes t;
    const uint32_t sm = t.Add(Ramp(64, 1)), sa = t.Add(Ramp(16, 100)), sb = t.Add(Ramp(4, 200));
    auto b = testsupport::TTiffBytes::Grey(2, 2, sb);
    b.push_back({254, 4, 1, 1});
    const uint32_t pb = t.Dir(b);
    auto a = testsupport::TTiffBytes::Grey(4, 4, sa);
    a.push_back({254, 4, 1, 1});
    uint32_t pa = 0;
    auto page = testsupport::TTiffBytes::Grey(8, 8, sm);
    if (kind == Chain) {
      pa = t.Dir(a, pb);
      page.push_back({330, 13, 1, pa});
    } else if (kind == Array) {
      pa = t.Dir(a, pb);
      page.push_back({330, 4, 2, t.Add(testsupport::TTiffBytes::Le(pa, 4) + testsupport::TTiffBytes::Le(pb, 4))});
    } else if (kind == LoopSelf) {
      // The directory's next field points at itself.
      pa = static_cast<uint32_t>(t.B.size() + t.B.size() % 2);
      ASSERT_EQ(t.Dir(a, pa), pa);
      page.push_back({330, 4, 1, pa});
    }
    uint32_t pm = 0;
    if (kind == LoopPage) {
      // The sub-directory's next field leads back to the page holding it.
      pm = static_cast<uint32_t>(t.B.size() + t.B.size() % 2);
      page.push_back({330, 4, 1, pm + 2 + 12 * 10 + 4});
      ASSERT_EQ(t.Dir(page), pm);
      ASSERT_EQ(t.Dir(a, pm), pm + 2 + 12 * 10 + 4);
    } else {
      pm = t.Dir(page);
    }
    t.First(pm);
    const std::string in = Path("sub.tif"), out = Path("sub_out.tif");
    {
      std::ofstream f(in, std::ios::binary);
      f << t.B;
    }
    TIETIFFHandler h(in);
    ASSERT_EQ(h.GetPagesCount(), 1);
    h.WriteFile(out);
    EXPECT_EQ(Problems(out), "");
    const std::string before = Contents(in), after = Contents(out);
    if (kind == Chain || kind == Array) {
      EXPECT_EQ(after, before);
    }
    // Every picture is there with its strip, the loop gone.
    EXPECT_NE(after.find("Image Width: 4 Image Length: 4"), std::string::npos) << after;
    if (kind != LoopSelf && kind != LoopPage) {
      EXPECT_NE(after.find("Image Width: 2 Image Length: 2"), std::string::npos) << after;
    }
    EXPECT_EQ(after.find("Can not read"), std::string::npos) << after;
    // The written file reads back the same.
    TIETIFFHandler again(out);
    again.WriteFile(Path("sub_again.tif"));
    EXPECT_EQ(Contents(Path("sub_again.tif")), after);
  }
}

// An old-style JPEG page (YCbCr subsampled 2 x 2, one strip) whose JPEG
// interchange data holds the tables and the scan header while the strip
// holds the entropy-coded data: the editor dropped the strips of such pages
// and pointed a new strip at the scan header, so the rewritten page decoded
// to other pixels. The strips now travel with the page (pointing into the
// interchange data where they lay inside it, as a file of our writer has
// them), and the JPEG tables tags with it.
TEST_F(TIFFEditor, OldStyleJpegPagesDecodeAsBeforeARewrite) {
  const std::string jpg = Path("j.jpg");
  std::system(("convert -size 16x16 gradient:red-blue -sampling-factor 2x2 -quality 90 " + jpg).c_str());
  const std::string j = testsupport::ReadAll(jpg);
  const size_t sos = j.find("\xFF\xDA");
  ASSERT_NE(sos, std::string::npos);
  const size_t scan = sos + 2 + (uint8_t(j[sos + 2]) << 8 | uint8_t(j[sos + 3]));
  for (bool tablesOnly : {true, false}) {
    SCOPED_TRACE(tablesOnly ? "tables and scan header, then the strip" : "the whole JPEG, the strip inside");
    testsupport::TTiffBytes t;
    const uint32_t jpos = t.Add(j);
    const uint32_t bps = t.Add(testsupport::TTiffBytes::Le(8, 2) + testsupport::TTiffBytes::Le(8, 2) + testsupport::TTiffBytes::Le(8, 2));
    const uint32_t q = t.Add(std::string(64, '\x01'));  // a quantisation table the interchange data overrides
    const uint32_t jl = static_cast<uint32_t>(tablesOnly ? scan : j.size());
    const uint32_t so = static_cast<uint32_t>(jpos + (tablesOnly ? scan : sos));
    const uint32_t sc = static_cast<uint32_t>(j.size() - (tablesOnly ? scan : sos));
    t.First(t.Dir({{256, 3, 1, 16},
                   {257, 3, 1, 16},
                   {258, 3, 3, bps},
                   {259, 3, 1, 6},
                   {262, 3, 1, 6},
                   {273, 4, 1, so},
                   {277, 3, 1, 3},
                   {278, 3, 1, 16},
                   {279, 4, 1, sc},
                   {284, 3, 1, 1},
                   {512, 3, 1, 1},
                   {513, 4, 1, jpos},
                   {514, 4, 1, jl},
                   {519, 4, 1, q},
                   {530, 3, 2, 2 | 2 << 16}}));
    const std::string in = Path("oj.tif"), out = Path("oj_out.tif");
    {
      std::ofstream f(in, std::ios::binary);
      f << t.B;
    }
    TIETIFFHandler h(in);
    h.WriteFile(out);
    // libtiff (through ImageMagick) and our reader decode the same pixels.
    const std::string theirs = Pixels(in, 0);
    ASSERT_EQ(theirs.size(), 16u * 16u * 3u);
    EXPECT_EQ(Pixels(out, 0), theirs);
    TIEBitmap original, rewritten;
    auto io = TRedarAzIO::CreateFromBitmap(&original);
    io->LoadFromFile(in);
    ASSERT_FALSE(io->Aborting());
    auto io2 = TRedarAzIO::CreateFromBitmap(&rewritten);
    io2->LoadFromFile(out);
    ASSERT_FALSE(io2->Aborting());
    ASSERT_EQ(rewritten.Width(), 16);
    int differ = 0;
    for (int32_t y = 0; y < 16; ++y) differ += std::memcmp(original.ScanLine(y), rewritten.ScanLine(y), 48) != 0;
    EXPECT_EQ(differ, 0);
    // The strip points into the interchange data where it lay there: the file
    // holds the JPEG once.
    if (!tablesOnly) {
      EXPECT_LT(testsupport::ReadAll(out).size(), t.B.size() + 64);
    }
    // The quantisation table moved with the page.
    const std::string dump = Capture("tiffdump " + out + " | grep JPEGQTables");
    const size_t lt = dump.find('<');
    ASSERT_NE(lt, std::string::npos) << dump;
    const size_t at = std::stoul(dump.substr(lt + 1));
    EXPECT_EQ(testsupport::ReadAll(out).substr(at, 64), std::string(64, '\x01'));
  }
}

// A page whose SubIFDs hold a thumbnail as JPEG interchange data alone, with
// no strips: a read and a write gave that directory a StripOffsets entry
// without StripByteCounts, which other readers warn about or refuse. Strip
// tags now go out in pairs only: the thumbnail keeps its interchange data
// alone; an old-style JPEG page with the byte count of its one strip but no
// offset gets the offset (at the interchange data's scan) to go with it; a
// byte count with no offset and no interchange data is dropped on reading.
TEST_F(TIFFEditor, StripTagsAreWrittenInPairsOnly) {
  using testsupport::TTiffBytes;
  const std::string jpg = Path("thumb.jpg");
  std::system(("convert -size 8x8 gradient:white-black -colorspace gray -quality 90 " + jpg).c_str());
  const std::string j = testsupport::ReadAll(jpg);
  const size_t sos = j.find("\xFF\xDA");
  ASSERT_NE(sos, std::string::npos);
  TTiffBytes t;
  const uint32_t jpos = t.Add(j), jlen = static_cast<uint32_t>(j.size());
  const uint32_t sm = t.Add(Ramp(64, 1)), sl = t.Add(Ramp(4, 50));
  const uint32_t thumb = t.Dir({{254, 4, 1, 1}, {256, 3, 1, 8}, {257, 3, 1, 8}, {258, 3, 1, 8}, {259, 3, 1, 6},
                                {262, 3, 1, 1}, {277, 3, 1, 1}, {513, 4, 1, jpos}, {514, 4, 1, jlen}});
  // Page 2: grey strips whose offsets are missing.
  auto lone = TTiffBytes::Grey(2, 2, sl);
  lone.erase(std::find_if(lone.begin(), lone.end(), [](const TTiffBytes::TEntry& e) { return e.Tag == 273; }));
  const uint32_t p2 = t.Dir(lone);
  // Page 1: old-style JPEG with the byte count of its strip, no offset.
  const uint32_t p1 = t.Dir({{256, 3, 1, 8}, {257, 3, 1, 8}, {258, 3, 1, 8}, {259, 3, 1, 6}, {262, 3, 1, 1},
                             {277, 3, 1, 1}, {278, 3, 1, 8}, {279, 4, 1, static_cast<uint32_t>(j.size() - sos)},
                             {513, 4, 1, jpos}, {514, 4, 1, jlen}},
                            p2);
  auto page = TTiffBytes::Grey(8, 8, sm);
  page.push_back({330, 4, 1, thumb});
  t.First(t.Dir(page, p1));
  const std::string in = Path("pairs.tif"), out = Path("pairs_out.tif");
  {
    std::ofstream f(in, std::ios::binary);
    f << t.B;
  }
  TIETIFFHandler h(in);
  ASSERT_EQ(h.GetPagesCount(), 3);
  EXPECT_LT(h.FindTag(2, 279), 0);
  h.WriteFile(out);
  auto s = std::make_unique<TMemoryStream>();
  s->LoadFromFile(out);
  TTIFFEnv e;
  e.Stream = s.get();
  int32_t n = 0;
  uint32_t first = 0;
  std::memcpy(&first, static_cast<const uint8_t*>(s->Memory()) + 4, 4);
  // The thumbnail: interchange data, no strip tags.
  ASSERT_TRUE(IELoadTIFFIFD(0, first, e, n));
  ASSERT_EQ(n, 3);
  ASSERT_TRUE(IELoadTIFFIFD(0, static_cast<uint32_t>(IEGetTIFFInteger(e, 330, 0)), e, n));
  EXPECT_GE(IEFindTIFFTag(513, e), 0);
  EXPECT_LT(IEFindTIFFTag(273, e), 0);
  EXPECT_LT(IEFindTIFFTag(279, e), 0);
  // The JPEG page: both, the offset at the scan.
  ASSERT_TRUE(IELoadTIFFIFD(1, first, e, n));
  EXPECT_EQ(IEGetTIFFInteger(e, 273, 0), IEGetTIFFInteger(e, 513, 0) + static_cast<int32_t>(sos));
  EXPECT_EQ(IEGetTIFFInteger(e, 279, 0), static_cast<int32_t>(j.size() - sos));
  // The page without strip offsets: neither.
  ASSERT_TRUE(IELoadTIFFIFD(2, first, e, n));
  EXPECT_LT(IEFindTIFFTag(273, e), 0);
  EXPECT_LT(IEFindTIFFTag(279, e), 0);
  // libtiff finds nothing new to complain about.
  EXPECT_EQ(Problems(out), Problems(in));
  EXPECT_EQ(Pixels(out, 0), Pixels(in, 0));
}

// A BigTIFF (tiffcp -8) was read with its 64-bit fields taken for 32-bit
// ones, and writing what was read gave a file with no readable header. The
// editor refuses it now and holds no page; an editor without pages writes
// nothing (a TIFF needs a directory), so the file stays as it was.
TEST_F(TIFFEditor, ABigTIFFIsRefusedAndAnEmptyEditorWritesNothing) {
  for (const bool big : {false, true}) {
    SCOPED_TRACE(big ? "big-endian" : "little-endian");
    const std::string in = ThreePages(big), bigtiff = Path("big.tif");
    ASSERT_EQ(std::system(("tiffcp -8 " + in + " " + bigtiff).c_str()), 0);
    const std::string before = testsupport::ReadAll(bigtiff);
    TIETIFFHandler h;
    // Refused with the reason, naming the file (a bare false said nothing).
    try {
      h.ReadFile(bigtiff);
      ADD_FAILURE() << "not refused";
    } catch (const EReadError& e) {
      EXPECT_NE(std::string(e.what()).find("BigTIFF"), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(bigtiff), std::string::npos) << e.what();
    }
    EXPECT_EQ(h.GetPagesCount(), 0);
    EXPECT_THROW(h.WriteFile(bigtiff), EWriteError);
    EXPECT_EQ(testsupport::ReadAll(bigtiff), before);
    TIETIFFHandler three(in);
    EXPECT_THROW(three.InsertTIFFFile(bigtiff, 1), EReadError);
    EXPECT_EQ(three.GetPagesCount(), 3);
    // A TIFF whose first directory lies past its end holds no page: its
    // insertion is refused naming the file, not answered as done with
    // nothing inserted.
    const std::string nowhere = Path("nowhere.tif");
    {
      const std::string head = big ? std::string("MM\0*\0\0\x10\0", 8) : std::string("II*\0\0\x10\0\0", 8);
      std::ofstream(nowhere, std::ios::binary) << head << std::string(16, '\0');
    }
    try {
      three.InsertTIFFFile(nowhere, 1);
      ADD_FAILURE() << "not refused";
    } catch (const EReadError& e) {
      EXPECT_NE(std::string(e.what()).find(nowhere), std::string::npos) << e.what();
    }
    EXPECT_EQ(three.GetPagesCount(), 3);
  }
}

namespace {

// The bytes of a TIFF made by hand, in a memory stream at position 0.
void Hold(TMemoryStream& S, const std::string& Bytes) {
  S.Clear();
  S.WriteBuffer(Bytes.data(), static_cast<int64_t>(Bytes.size()));
  S.SetPosition(0);
}

}  // namespace

// The reading budget counted every reference to shared data and cut what
// passed it: 40 pages sharing one 200 KB profile kept it on 13 pages after a
// read and a write, and 2,000 strips pointing at one block were written
// with byte count 0 from the 270th on. A shared block is read once and
// written once, every entry pointing at it.
TEST_F(TIFFEditor, SharedBlocksAreReadOnceAndWrittenOnce) {
  using testsupport::TTiffBytes;
  TTiffBytes t;
  std::string profile(200000, '\0');
  for (size_t i = 0; i < profile.size(); ++i) profile[i] = char(i * 7 + i / 251);
  const uint32_t icc = t.Add(profile);
  std::string block(4096, '\0');
  for (size_t i = 0; i < block.size(); ++i) block[i] = char(i % 253);
  const uint32_t shared = t.Add(block);
  std::string offsets, counts;
  for (int k = 0; k < 2000; ++k) offsets += TTiffBytes::Le(shared, 4), counts += TTiffBytes::Le(4096, 4);
  const uint32_t o = t.Add(offsets), c = t.Add(counts);
  auto strips = TTiffBytes::Grey(64, 64 * 2000, 0);
  strips[5] = {273, 4, 2000, o};
  strips[7].Value = 64;  // rows per strip
  strips[8] = {279, 4, 2000, c};
  uint32_t next = t.Dir(strips);
  for (int p = 0; p < 40; ++p) {
    auto e = TTiffBytes::Grey(2, 2, t.Add(TTiffBytes::Le(0x01020304u + p, 4)));
    e.push_back({34675, 7, static_cast<uint32_t>(profile.size()), icc});
    next = t.Dir(e, next);
  }
  t.First(next);
  TMemoryStream in;
  Hold(in, t.B);
  TIETIFFHandler h;
  ASSERT_TRUE(h.ReadStream(&in));
  ASSERT_EQ(h.GetPagesCount(), 41);
  TMemoryStream out;
  h.WriteStream(&out);
  // The file written holds each block once.
  EXPECT_LE(out.Size(), static_cast<int64_t>(t.B.size()));
  out.SetPosition(0);
  TIETIFFHandler again;
  ASSERT_TRUE(again.ReadStream(&out));
  ASSERT_EQ(again.GetPagesCount(), 41);
  for (int32_t p = 0; p < 40; ++p) {
    const int32_t tag = again.FindTag(p, 34675);
    ASSERT_GE(tag, 0) << p;
    ASSERT_EQ(again.GetTagLengthInBytes(p, tag), static_cast<int32_t>(profile.size())) << p;
    EXPECT_EQ(std::memcmp(again.GetValueRAW(p, tag, 0), profile.data(), profile.size()), 0) << p;
  }
  const std::string path = Path("shared.tif");
  {
    std::ofstream f(path, std::ios::binary);
    f.write(static_cast<const char*>(out.Memory()), out.Size());
  }
  const std::string dump = Capture("tiffdump -m 2000 " + path);
  const size_t at = dump.find("StripByteCounts (279) LONG (4) 2000<");
  ASSERT_NE(at, std::string::npos) << dump.substr(0, 2000);
  const std::string values = dump.substr(at, dump.find('>', at) - at);
  EXPECT_EQ(values.find(" 0"), std::string::npos) << values;
  EXPECT_EQ(Problems(path), "");
}

// Directories that overlap, each of thousands of entries, in the chain of
// pages: every one was read whole until a byte budget of eight times the
// file ran out (a 240 KB file cost some 60 MB). The entries read are bounded
// by what the file can hold; a file that passes the bound is refused, and
// reading it takes memory in proportion to the file.
TEST_F(TIFFEditor, OverlappingDirectoriesAreBoundedByTheFile) {
  using testsupport::TTiffBytes;
  // Entry i at A + 2 + 12 i. The directory at A + 12 k holds n entries
  // (its count is the top half of entry k - 1's value) and leads to the one
  // at A + 12 (k + 1) (its next field is entry k + n's tag and type).
  constexpr uint32_t kEntries = 20000, n = 4000, A = 8;
  std::string b("II\x2a\0", 4);
  b += TTiffBytes::Le(A + 12, 4);
  b += TTiffBytes::Le(0, 2);
  for (uint32_t i = 0; i < kEntries; ++i) {
    const uint32_t next = A + 12 * (i - n + 1);
    b += TTiffBytes::Le(next, 4) + TTiffBytes::Le(1, 4) + TTiffBytes::Le(n << 16, 4);
  }
  TMemoryStream s;
  Hold(s, b);
  TIETIFFHandler h;
  std::string refusal;
  const int64_t peak = testsupport::PeakHeapDuring([&] {
    try {
      h.ReadStream(&s);
    } catch (const EReadError& e) {
      refusal = e.what();
    }
  });
  // Refused, saying why (a bare false said nothing).
  EXPECT_NE(refusal.find("entries"), std::string::npos) << refusal;
  EXPECT_EQ(h.GetPagesCount(), 0);
  if (peak >= 0) {
    EXPECT_LT(peak, 40 * static_cast<int64_t>(b.size())) << peak;
  }
}

// A page whose strips run past the file's end (cut short, or pointing
// beyond it, one strip or the last of several): the editor wrote the page
// with its byte counts cut and answered as done, a file that claims a
// picture it does not hold. Its read is refused now, saying why, as for a
// cut directory, and the file stays as it was.
TEST_F(TIFFEditor, APageWhoseImageDataRunPastTheEndIsRefused) {
  using testsupport::TTiffBytes;
  struct Case {
    const char* Name;
    uint32_t Cut;    // bytes of the last strip the file lacks
    bool Beyond;     // the last strip's offset past the end
  };
  for (const Case c : {Case{"the strip cut short", 10, false}, Case{"the strip beyond the end", 0, true}}) {
    SCOPED_TRACE(c.Name);
    TTiffBytes t;
    const uint32_t first = t.Add(Ramp(16, 1));
    auto page = TTiffBytes::Grey(4, 8, first);
    for (TTiffBytes::TEntry& e : page) {
      if (e.Tag == 278) e.Value = 4;
      if (e.Tag == 279) e.Count = 2;
      if (e.Tag == 273) e.Count = 2;
    }
    // The two strips' offsets and byte counts, out of line; the second
    // strip is the file's last bytes.
    const uint32_t offsets = t.Add(TTiffBytes::Le(first, 4) + TTiffBytes::Le(0, 4));
    const uint32_t counts = t.Add(TTiffBytes::Le(16, 4) + TTiffBytes::Le(16, 4));
    for (TTiffBytes::TEntry& e : page) {
      if (e.Tag == 273) e.Value = offsets;
      if (e.Tag == 279) e.Value = counts;
    }
    t.First(t.Dir(page));
    const uint32_t second = c.Beyond ? static_cast<uint32_t>(t.B.size()) + 64 : t.Add(Ramp(16 - c.Cut, 100));
    t.B.replace(offsets + 4, 4, TTiffBytes::Le(second, 4));
    const std::string in = Path("cut.tif");
    testsupport::WriteBytes(in, t.B);
    std::string refusal;
    try {
      TIETIFFHandler h(in);
      h.WriteFile(in);
    } catch (const EReadError& e) {
      refusal = e.what();
    }
    EXPECT_NE(refusal.find("run past the end of the file"), std::string::npos) << refusal;
    EXPECT_TRUE(testsupport::ReadAll(in) == t.B);
  }
}

// A big-endian editor took no page made from an image: the page was saved
// little-endian and its insertion refused (28 of 28 files). It is saved in
// the editor's byte order now, 16-bit samples included. A page copied from
// an editor of the other byte order came in with no tags at all (libtiff
// then read no page after it): it is refused, but for an empty editor,
// which takes the source's byte order.
TEST_F(TIFFEditor, PagesGoIntoABigEndianEditorInItsByteOrder) {
  const std::string in = ThreePages(true);
  TIETIFFHandler h(in);
  ASSERT_FALSE(h.LittleEndian());
  const std::string png = Path("four.png");
  std::system(("convert -size 4x3 gradient:'#102030'-'#405060' " + png).c_str());
  ASSERT_TRUE(h.InsertPageAsFile(png, 0));
  TIEBitmap grey;
  grey.Allocate(5, 2, ie16g);
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t x = 0; x < 5; ++x)
      static_cast<uint16_t*>(grey.ScanLine(y))[x] = static_cast<uint16_t>(0x0102 * (1 + x + 5 * y));
  auto io = TRedarAzIO::CreateFromBitmap(&grey);
  io->Params().SetBitsPerSample(16);
  io->Params().SetSamplesPerPixel(1);
  ASSERT_TRUE(h.InsertPageAsImage(io.get(), 9));
  ASSERT_EQ(h.GetPagesCount(), 5);
  const std::string out = Path("big_out.tif");
  h.WriteFile(out);
  EXPECT_EQ(Capture("head -c 2 " + out), "MM");
  EXPECT_EQ(Problems(out), "");
  EXPECT_EQ(Directories(out), 5);
  EXPECT_EQ(Pixels(out, 0), Capture("convert " + png + " -depth 8 rgb:-"));
  EXPECT_EQ(Pixels(out, 1), Pixels(in, 0));
  std::string words;
  for (int k = 1; k <= 10; ++k) words += std::string{char(k), char(2 * k)};
  EXPECT_EQ(Capture("convert '" + out + "[4]' -depth 16 -endian MSB gray:- 2>/dev/null"), words);
  // Copying a page across byte orders.
  TIETIFFHandler little(ThreePages(false));
  EXPECT_EQ(h.InsertPage(0, &little, 0), -1);
  EXPECT_EQ(h.GetPagesCount(), 5);
  TIETIFFHandler empty;
  EXPECT_EQ(empty.InsertPage(-1, &h, 1), 0);
  EXPECT_FALSE(empty.LittleEndian());
  const std::string one = Path("one.tif");
  empty.WriteFile(one);
  EXPECT_EQ(Problems(one), "");
  EXPECT_EQ(Pixels(one, 0), Pixels(in, 0));
}

namespace {

// The number stored in Bytes bytes at At of a TIFF's bytes, in its byte order.
uint32_t NumberAt(const std::string& B, size_t At, int Bytes) {
  const bool little = B[0] == 'I';
  uint32_t v = 0;
  for (int i = 0; i < Bytes; ++i)
    v |= uint32_t(static_cast<uint8_t>(B.at(At + i))) << (8 * (little ? i : Bytes - 1 - i));
  return v;
}

// The first letter of the Make (271) of the directory at Offset of a TIFF's
// bytes; 0 when there is none.
char MakeAt(const std::string& B, uint32_t Offset) {
  if (Offset == 0 || Offset + 2 > B.size()) return 0;
  const uint32_t count = NumberAt(B, Offset, 2);
  for (uint32_t i = 0; i < count; ++i)
    if (NumberAt(B, Offset + 2 + 12 * i, 2) == 271) return B.at(Offset + 2 + 12 * i + 8);
  return 0;
}

}  // namespace

// A camera raw file (CR2) adds "CR", a version and the offset of its raw
// page to the TIFF header. The editor wrote every file with a TIFF's header
// only, so a CR2 read, edited and written was a CR2 no more. Writing every
// page keeps the mark and points it at the raw page's new place (nowhere
// once that page is deleted); a single page written is a plain TIFF.
TEST_F(TIFFEditor, ACameraRawFileKeepsItsHeader) {
  for (const bool little : {true, false}) {
    SCOPED_TRACE(little ? "little-endian" : "big-endian");
    testsupport::TExifBytes t(little);
    t.B += std::string("CR\x02\0\0\0\0\0", 8);
    std::vector<testsupport::TExifBytes::TEntry> raw = t.Grey(4, 2), second = t.Grey(4, 2), first = t.Grey(4, 2);
    raw.push_back(t.Ascii(271, "C"));
    second.push_back(t.Ascii(271, "B"));
    first.push_back(t.Ascii(271, "A"));
    const uint32_t rawAt = t.Dir(raw);
    t.First(t.Dir(first, t.Dir(second, rawAt)));
    t.B.replace(12, 4, t.N(rawAt, 4));
    const std::string in = Path("photo.tif");
    testsupport::WriteBytes(in, t.B);
    ASSERT_EQ(Capture("exiftool -s -s -s -FileType " + in), "CR2\n");

    TIETIFFHandler h(in);
    ASSERT_EQ(h.GetPagesCount(), 3);
    h.DeletePage(0);
    const std::string out = Path("edited.tif");
    h.WriteFile(out);
    std::string b = testsupport::ReadAll(out);
    EXPECT_EQ(Capture("exiftool -s -s -s -FileType " + out), "CR2\n");
    EXPECT_EQ(b.substr(8, 4), std::string("CR\x02\0", 4));
    EXPECT_EQ(MakeAt(b, NumberAt(b, 12, 4)), 'C');
    EXPECT_EQ(Directories(out), 2);

    h.WriteFile(out, 0);
    EXPECT_EQ(Capture("exiftool -s -s -s -FileType " + out), "TIFF\n");

    // Without its raw page the file is a CR2 no more: the mark goes with
    // the page (it pointed at offset 0 before).
    h.DeletePage(1);
    h.WriteFile(out);
    b = testsupport::ReadAll(out);
    EXPECT_NE(b.substr(8, 2), "CR");
    EXPECT_EQ(NumberAt(b, 4, 4), 8u);  // the first directory right after a TIFF's header
    EXPECT_EQ(MakeAt(b, 8), 'B');
    EXPECT_EQ(Capture("exiftool -s -s -s -FileType " + out), "TIFF\n");
    EXPECT_EQ(Directories(out), 1);
    EXPECT_EQ(Problems(out), "");
  }
}

// A page whose strip has no byte counts (libtiff, ImageMagick and our
// loader take the rows the page's size makes) lost its StripOffsets when the
// editor read and wrote it: the page had no image data afterwards. The
// editor takes the strips' lengths as the page copier does, and the page
// reads the same after the round trip.
TEST_F(TIFFEditor, StripsWithoutByteCountsKeepTheirData) {
  using testsupport::TTiffBytes;
  TTiffBytes t;
  std::string pixels;
  for (int i = 0; i < 6 * 4; ++i) pixels += char(i * 10);
  auto e = TTiffBytes::Grey(6, 4, t.Add(pixels));
  e.erase(std::remove_if(e.begin(), e.end(), [](const TTiffBytes::TEntry& x) { return x.Tag == 279; }), e.end());
  t.First(t.Dir(e));
  const std::string in = Path("nocounts.tif"), out = Path("nocounts_out.tif");
  testsupport::WriteBytes(in, t.B);
  const std::string grey = Capture("convert '" + in + "' -depth 8 gray:- 2>/dev/null");
  ASSERT_EQ(grey, pixels);
  TIETIFFHandler h(in);
  ASSERT_EQ(h.GetPagesCount(), 1);
  EXPECT_GE(h.FindTag(0, 273), 0);
  h.WriteFile(out);
  EXPECT_EQ(Capture("convert '" + out + "' -depth 8 gray:- 2>/dev/null"), pixels);
  TIEBitmap b;
  auto io = TRedarAzIO::CreateFromBitmap(&b);
  io->LoadFromFileTIFF(out);
  ASSERT_FALSE(io->Aborting());
  EXPECT_EQ(b.GetPixels(5, 3).r, uint8_t(23 * 10));
}

// A tiled page (its tiles without byte counts) that also holds JPEG
// interchange data and one StripByteCounts: the writer gave it a StripOffsets
// entry as for an old-style JPEG page with strips, and the page read again
// held strips and tiles both, so its tiles, whose lengths are only estimated
// for a page of one kind, were dropped. A tiled page gets no strip written
// for it: it reads again with the same tags.
TEST(TIFFEditorTiles, ATiledPageWithInterchangeDataKeepsItsTiles) {
  using testsupport::TTiffBytes;
  TTiffBytes t;
  const uint32_t jpeg = t.Add(std::string("\xFF\xD8\xFF\xDA\x00\x02\xFF\xD9", 8));
  const uint32_t tile = t.Add(std::string(64, '\x40'));
  t.First(t.Dir({{256, 3, 1, 8}, {257, 3, 1, 8}, {258, 3, 1, 8}, {259, 3, 1, 6}, {262, 3, 1, 1}, {277, 3, 1, 1},
                 {279, 4, 1, 6}, {322, 3, 1, 16}, {323, 3, 1, 16}, {324, 4, 1, tile}, {513, 4, 1, jpeg},
                 {514, 4, 1, 8}}));
  TMemoryStream in;
  in.WriteBuffer(t.B.data(), static_cast<int64_t>(t.B.size()));
  in.SetPosition(0);
  TIETIFFHandler h;
  ASSERT_TRUE(h.ReadStream(&in));
  ASSERT_EQ(h.GetPagesCount(), 1);
  ASSERT_GE(h.FindTag(0, 324), 0);
  TMemoryStream out;
  h.WriteStream(&out);
  out.SetPosition(0);
  TIETIFFHandler again;
  ASSERT_TRUE(again.ReadStream(&out));
  ASSERT_EQ(again.GetPagesCount(), 1);
  EXPECT_LT(again.FindTag(0, 273), 0);
  ASSERT_GE(again.FindTag(0, 324), 0);
  EXPECT_EQ(again.GetTagsCount(0), h.GetTagsCount(0));
  // The tile's bytes went with it.
  TTIFFEnv e;
  e.Stream = &out;
  int32_t n = 0;
  uint32_t first = 0;
  const auto* bytes = static_cast<const uint8_t*>(out.Memory());
  std::memcpy(&first, bytes + 4, 4);
  ASSERT_TRUE(IELoadTIFFIFD(0, first, e, n));
  const int64_t at = IEGetTIFFInteger(e, 324, 0);
  ASSERT_LE(at + 64, out.Size());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes + at), 64), std::string(64, '\x40'));
}

namespace {

uint32_t LeAt(const std::string& B, size_t At, int Bytes) {
  uint32_t v = 0;
  for (int i = 0; i < Bytes && At + size_t(i) < B.size(); ++i) v |= uint32_t(uint8_t(B[At + size_t(i)])) << (8 * i);
  return v;
}

// The value field of Tag in the little-endian directory at Dir (0: none).
uint32_t EntryValue(const std::string& B, uint32_t Dir, uint16_t Tag) {
  const uint32_t n = LeAt(B, Dir, 2);
  for (uint32_t i = 0; i < n; ++i)
    if (LeAt(B, Dir + 2 + 12 * i, 2) == Tag) return LeAt(B, Dir + 2 + 12 * i + 8, 4);
  return 0;
}

// A file of one grey page, of 400 x 200 in the Before bytes before the
// maker note when Before is not 0, else of 2 x 2 after it, with an EXIF
// directory of a version and the note (NoteBytes, which NoteOf gives for
// the note's place, Note); read by H, a page inserted and deleted again,
// written. The bytes written (empty: the editor refused).
std::string ThroughThePageEditor(size_t Before, const std::function<std::string(uint32_t)>& NoteOf, TIETIFFHandler& H,
                                 uint32_t& Note, std::string& NoteBytes) {
  using testsupport::TTiffBytes;
  TTiffBytes T;
  const uint32_t Pixels = Before ? T.Add(std::string(Before, '\x60')) : 0;
  Note = static_cast<uint32_t>(T.B.size() + T.B.size() % 2);
  NoteBytes = NoteOf(Note);
  if (T.Add(NoteBytes) != Note) return "";
  const uint32_t exif = T.Dir({{0x9000, 7, 4, 0x30323330}, {37500, 7, static_cast<uint32_t>(NoteBytes.size()), Note}});
  auto page = Before ? TTiffBytes::Grey(400, 200, Pixels) : TTiffBytes::Grey(2, 2, T.Add("\x10\x20\x30\x40"));
  page.push_back({34665, 4, 1, exif});
  T.First(T.Dir(page));
  TMemoryStream in;
  in.WriteBuffer(T.B.data(), static_cast<int64_t>(T.B.size()));
  in.SetPosition(0);
  if (!H.ReadStream(&in)) return "";
  TIEBitmap extra(4, 4, ie24RGB);
  auto io = TRedarAzIO::CreateFromBitmap(&extra);
  if (!H.InsertPageAsImage(io.get(), 0)) return "";
  H.DeletePage(0);
  TMemoryStream out;
  H.WriteStream(&out);
  return std::string(static_cast<const char*>(out.Memory()), static_cast<size_t>(out.Size()));
}

}  // namespace

// A maker note whose offsets count from the file's TIFF header went through
// the page editor as any data: written elsewhere with its offsets as they
// were, so its values read from wherever they now pointed. It goes as the
// EXIF injection takes a note: kept where it was read from while the file
// written has not passed that place, else moved with its offsets.
class TIFFEditorMakerNote : public WithCodecs {};

TEST_F(TIFFEditorMakerNote, ANoteKeepsItsOffsetsTrueThroughAPageInsertedAndDeleted) {
  using testsupport::TTiffBytes;
  const std::string text("SALON CAMERA 1.00\0\0\0", 20);
  struct TCase {
    const char* Name;
    size_t Before;  // bytes of picture before the note
  } cases[] = {{"near the start", 0}, {"past the picture", 80000}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // The note: one entry whose text lies after the directory, its offset
    // counted from the TIFF header.
    auto noteOf = [&](uint32_t At) {
      return TTiffBytes::Le(1, 2) + TTiffBytes::Le(6, 2) + TTiffBytes::Le(2, 2) + TTiffBytes::Le(20, 4) +
             TTiffBytes::Le(At + 18, 4) + TTiffBytes::Le(0, 4) + text;
    };
    TIETIFFHandler h;
    uint32_t note = 0;
    std::string noteBytes;
    const std::string b = ThroughThePageEditor(c.Before, noteOf, h, note, noteBytes);
    ASSERT_FALSE(b.empty());
    EXPECT_EQ(h.MakerNoteLeftOut(), "");
    const uint32_t exifAt = EntryValue(b, LeAt(b, 4, 4), 34665);
    ASSERT_NE(exifAt, 0u);
    const uint32_t noteAt = EntryValue(b, exifAt, 37500);
    ASSERT_NE(noteAt, 0u);
    const uint32_t textAt = LeAt(b, noteAt + 10, 4);
    ASSERT_LE(size_t(textAt) + 20, b.size());
    EXPECT_EQ(b.substr(textAt, 20), text);
    if (c.Before == 0) {
      EXPECT_EQ(noteAt, note);  // kept where it was
    }
  }
}

// A note whose data hold what reads as a directory under a tag that names
// none (offsets in it no rule can find): it goes back only where it was
// read from. Near the file's start it stays there; past 80 KB of picture,
// which the file written passes first, it can be neither kept nor moved,
// and is left out with the reason, the EXIF directory's other tags kept.
TEST_F(TIFFEditorMakerNote, ANoteThatCannotMoveStaysWhereItWasOrIsLeftOutWithTheReason) {
  using testsupport::TTiffBytes;
  const std::string text("SALON CAMERA 1.00\0\0\0", 20);
  struct TCase {
    const char* Name;
    size_t Before;  // bytes of picture before the note
    bool Kept;
  } cases[] = {{"near the start", 0, true}, {"past the picture", 80000, false}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // The note: a text and 30 bytes of UNDEFINED data that read as a
    // directory of two entries, both after the note's directory, their
    // offsets counted from the TIFF header.
    const std::string inner = TTiffBytes::Le(2, 2) + TTiffBytes::Le(1, 2) + TTiffBytes::Le(3, 2) +
                              TTiffBytes::Le(1, 4) + TTiffBytes::Le(5, 4) + TTiffBytes::Le(2, 2) +
                              TTiffBytes::Le(3, 2) + TTiffBytes::Le(1, 4) + TTiffBytes::Le(7, 4) + TTiffBytes::Le(0, 4);
    ASSERT_EQ(inner.size(), 30u);
    auto noteOf = [&](uint32_t At) {
      return TTiffBytes::Le(2, 2) + TTiffBytes::Le(1, 2) + TTiffBytes::Le(2, 2) + TTiffBytes::Le(20, 4) +
             TTiffBytes::Le(At + 30, 4) + TTiffBytes::Le(2, 2) + TTiffBytes::Le(7, 2) + TTiffBytes::Le(30, 4) +
             TTiffBytes::Le(At + 50, 4) + TTiffBytes::Le(0, 4) + text + inner;
    };
    TIETIFFHandler h;
    uint32_t note = 0;
    std::string noteBytes;
    const std::string b = ThroughThePageEditor(c.Before, noteOf, h, note, noteBytes);
    ASSERT_FALSE(b.empty());
    const uint32_t exifAt = EntryValue(b, LeAt(b, 4, 4), 34665);
    ASSERT_NE(exifAt, 0u);
    EXPECT_EQ(EntryValue(b, exifAt, 0x9000), 0x30323330u);
    const uint32_t noteAt = EntryValue(b, exifAt, 37500);
    if (c.Kept) {
      EXPECT_EQ(h.MakerNoteLeftOut(), "");
      EXPECT_EQ(noteAt, note);
      EXPECT_EQ(b.substr(note, noteBytes.size()), noteBytes);
    } else {
      EXPECT_NE(h.MakerNoteLeftOut().find("The maker note was left out"), std::string::npos) << h.MakerNoteLeftOut();
      EXPECT_EQ(noteAt, 0u);
    }
  }
}

// A big-endian page whose EXIF directory holds a 55 KB maker note (found
// by fuzzing): entries of the note whose data lay past the file's end were
// written back leading there, into the new file's other bytes, which the
// second load read as the note's data until it refused the file. Written
// back, the file loads again with the same pages and tags, the note kept.
TEST_F(TIFFEditorMakerNote, WhatTheEditorWritesItReadsAgain) {
  TIETIFFHandler h;
  ASSERT_TRUE(h.ReadFile(testsupport::TestDataFile("io/tiffhandler/note-over-other-data.tif")));
  ASSERT_GT(h.GetPagesCount(), 0);
  TMemoryStream out;
  h.WriteStream(&out);
  EXPECT_EQ(h.MakerNoteLeftOut(), "");
  out.SetPosition(0);
  TIETIFFHandler again;
  ASSERT_TRUE(again.ReadStream(&out));
  ASSERT_EQ(again.GetPagesCount(), h.GetPagesCount());
  for (int32_t p = 0; p < h.GetPagesCount(); ++p) {
    std::vector<int32_t> before, after;
    for (int32_t t = 0; t < h.GetTagsCount(p); ++t) before.push_back(h.GetTagCode(p, t));
    for (int32_t t = 0; t < again.GetTagsCount(p); ++t) after.push_back(again.GetTagCode(p, t));
    EXPECT_EQ(before, after) << "page " << p;
  }
}
