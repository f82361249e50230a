// Page editing of TIFF streams (removal, insertion, EXIF injection and the
// writer's insertion) on structures the editors must refuse or carry as they
// are: BigTIFF files, samples of the other byte order, strips that run past
// the end or have no byte counts, a file's only page, a failed insertion and
// a long chain of directories. libtiff's tools judge the results.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "imaging/formats/tiff/tiffread.h"
#include "imaging/formats/tiff/tiffwrite.h"
#include "imaging/io/ioparams.h"
#include "imaging/model/iebitmap.h"
#include "platform/core/exceptions.h"
#include "tests/formats/tiff/tiffsupport.h"
#include "tests/formats/tiff/writersupport.h"
#include "tests/support/tiffbytes.h"

using namespace ie;
using namespace tiffwtest;
using testsupport::TTiffBytes;

namespace pageedit {

std::string Held(plat::TMemoryStream& S) {
  return std::string(static_cast<const char*>(S.Memory()), static_cast<size_t>(S.Size()));
}

void Put(plat::TMemoryStream& S, const std::string& Bytes) {
  S.Clear();
  if (!Bytes.empty()) S.WriteBuffer(Bytes.data(), static_cast<int64_t>(Bytes.size()));
  S.SetPosition(0);
}

// A file of two pages from our writer: 8-bit RGB 10 x 5 and 20 x 5.
std::string TwoPages(int32_t Compression = ioTIFF_LZW) {
  InstallCodecs();
  plat::TMemoryStream s;
  TIEBitmap a, b;
  MakeImage(a, ie24RGB, 10, 5, false);
  MakeImage(b, ie24RGB, 20, 5, false);
  TIOParamsVals p, q;
  p.SetTIFF_Compression(static_cast<TIOTIFFCompression>(Compression));
  q.SetTIFF_Compression(static_cast<TIOTIFFCompression>(Compression));
  q.SetImageIndex(1);
  TProgressRec progress;
  IEEncodeTIFF(&s, false, &a, p, progress);
  s.SetPosition(0);
  IEEncodeTIFF(&s, true, &b, q, progress);
  return Held(s);
}

// The file that a libtiff tool makes of Bytes (tiffcp with Options).
std::string Converted(const TempDir& Dir, const std::string& Bytes, const std::string& Options) {
  const std::string in = Dir.Path("in.tif"), out = Dir.Path("out.tif");
  plat::TMemoryStream s;
  Put(s, Bytes);
  SaveStream(s, in);
  std::remove(out.c_str());
  Shell("tiffcp " + Options + " " + in + " " + out);
  return testsupport::ReadAll(out);
}

// The file's pages as libtiff decodes them through ImageMagick (8-bit RGB,
// or 16-bit grey), one string each.
std::string Pixels(const TempDir& Dir, const std::string& Bytes, int32_t Page, const std::string& As = "-depth 8 rgb") {
  const std::string path = Dir.Path("pixels.tif");
  plat::TMemoryStream s;
  Put(s, Bytes);
  SaveStream(s, path);
  return Shell("convert '" + path + "[" + std::to_string(Page) + "]' " + As + ":- 2>/dev/null");
}

// libtiff's complaints about the file (empty when it reads every page).
std::string Problems(const TempDir& Dir, const std::string& Bytes) {
  const std::string path = Dir.Path("problems.tif");
  plat::TMemoryStream s;
  Put(s, Bytes);
  SaveStream(s, path);
  return Shell("tiffinfo -D " + path + " 2>&1 >/dev/null");
}

// Runs Edit on a stream holding Bytes: it must raise EWriteError whose
// message holds Why and leave the stream byte for byte as it was.
template <typename F>
void ExpectRefused(const std::string& Bytes, const std::string& Why, F Edit) {
  plat::TMemoryStream s;
  Put(s, Bytes);
  try {
    Edit(s);
    ADD_FAILURE() << "the edit answered instead of refusing; the stream holds " << s.Size() << " bytes";
  } catch (const plat::EWriteError& e) {
    EXPECT_NE(std::string(e.what()).find(Why), std::string::npos) << e.what();
  }
  EXPECT_EQ(pageedit::Held(s), Bytes);
}

// One of the edits that leave a page alone: EXIF injected into page Page
// (Inject), or page 0 removed, Kept pages left.
void Edit(plat::TMemoryStream& S, bool Inject, int32_t Page, int32_t Kept) {
  if (!Inject) {
    ASSERT_EQ(IERemoveTIFFPages(&S, {0}), Kept);
    return;
  }
  TIOParamsVals p;
  p.SetEXIF_HasEXIFData(true);
  p.SetEXIF_Artist("Ann");
  ASSERT_TRUE(IEInjectEXIFIntoTIFF(&S, &S, "", "", Page, p));
}

// The directory at Offset of the TIFF in S.
bool Dir(plat::TMemoryStream& S, uint32_t Offset, TTIFFEnv& E) {
  E.Stream = &S;
  int32_t pages = 0;
  return IELoadTIFFIFD(0, Offset, E, pages);
}

uint32_t First(plat::TMemoryStream& S) {
  uint32_t at = 0;
  std::memcpy(&at, static_cast<const uint8_t*>(S.Memory()) + 4, 4);
  return at;
}

// Page Index of the little-endian TIFF in S.
bool Page(plat::TMemoryStream& S, int32_t Index, TTIFFEnv& E) {
  E.Stream = &S;
  int32_t pages = 0;
  return IELoadTIFFIFD(Index, First(S), E, pages);
}

}  // namespace pageedit

// A BigTIFF (libtiff's tiffcp -8) has 64-bit offsets after a header of
// version 43. The editors never looked at the version: page removal left a
// 14-byte file, the writer's insertion appended a page it never linked in,
// EXIF injection rebuilt garbage. Every editor refuses it now, saying why,
// the stream as it was; in either byte order, as the file to edit and as
// the page to insert.
TEST(TIFFPageEditing, EveryEditorRefusesABigTIFF) {
  using namespace pageedit;
  if (!testsupport::HasTool("tiffcp -h 2>&1 | grep -q usage")) GTEST_SKIP() << "libtiff's tools are not installed";
  TempDir dir;
  const std::string classic = TwoPages();
  for (const char* options : {"-8", "-8 -B"}) {
    SCOPED_TRACE(options);
    const std::string big = Converted(dir, classic, options);
    ASSERT_GT(big.size(), 16u);
    ASSERT_EQ(big[big[0] == 'I' ? 2 : 3], 43);
    ExpectRefused(big, "BigTIFF", [](plat::TMemoryStream& s) { IERemoveTIFFPages(&s, {1}); });
    ExpectRefused(big, "BigTIFF", [&](plat::TMemoryStream& s) {
      plat::TMemoryStream page;
      Put(page, classic);
      IEInsertTIFFPage(&s, &page, 1);
    });
    ExpectRefused(classic, "BigTIFF", [&](plat::TMemoryStream& s) {
      plat::TMemoryStream page;
      Put(page, big);
      IEInsertTIFFPage(&s, &page, 1);
    });
    ExpectRefused(big, "BigTIFF", [](plat::TMemoryStream& s) {
      TIOParamsVals p;
      p.SetEXIF_HasEXIFData(true);
      p.SetEXIF_Artist("Ann");
      IEInjectEXIFIntoTIFF(&s, &s, "", "", 0, p);
    });
    ExpectRefused(big, "BigTIFF", [](plat::TMemoryStream& s) {
      TIEBitmap b;
      MakeImage(b, ie24RGB, 4, 4, false);
      TIOParamsVals p;
      std::atomic<bool> abort{false};
      TProgressRec progress;
      progress.Aborting = &abort;
      try {
        IEEncodeTIFF(&s, true, &b, p, progress);
      } catch (...) {
        EXPECT_TRUE(abort);
        throw;
      }
    });
  }
}

// Inserting a page of the other byte order copied its strips as they were,
// so 16-bit samples came out byte-swapped (every pixel wrong) while the
// insertion answered success. Uncompressed samples are swapped now; in
// compressed strips they cannot be without decoding them, so that page is
// refused. Bytes need nothing and go in either way.
TEST(TIFFPageEditing, SamplesOfTheOtherByteOrderAreSwappedOrRefused) {
  using namespace pageedit;
  if (!testsupport::HasTool("tiffcp -h 2>&1 | grep -q usage") || !testsupport::HasTool("convert -version"))
    GTEST_SKIP() << "libtiff's tools or ImageMagick are not installed";
  InstallCodecs();
  TempDir dir;
  // A 16-bit grey page and an 8-bit RGB one, each alone in a file.
  auto one = [](TIEPixelFormat Format) {
    TIEBitmap b;
    MakeImage(b, Format, 7, 3, false);
    TIOParamsVals p;
    if (Format == ie16g) p.SetBitsPerSample(16), p.SetSamplesPerPixel(1);
    plat::TMemoryStream s;
    TProgressRec progress;
    IEEncodeTIFF(&s, false, &b, p, progress);
    return Held(s);
  };
  const std::string grey16 = one(ie16g), rgb8 = one(ie24RGB);
  for (const bool bigFile : {false, true}) {
    SCOPED_TRACE(bigFile ? "into a big-endian file" : "into a little-endian file");
    const std::string file = bigFile ? Converted(dir, TwoPages(), "-B") : TwoPages();
    const std::string other = bigFile ? "-L" : "-B";
    struct {
      const std::string* page;
      const char* options;
      bool refused;
      const char* as;
    } cases[] = {{&grey16, "-c none", false, "-depth 16 gray"},
                 {&grey16, "-c lzw", true, ""},
                 {&grey16, "-c zip", true, ""},
                 {&rgb8, "-c lzw", false, "-depth 8 rgb"}};
    for (const auto& c : cases) {
      SCOPED_TRACE(c.options);
      const std::string page = Converted(dir, *c.page, other + " " + c.options);
      ASSERT_EQ(page.substr(0, 2), bigFile ? "II" : "MM");
      const auto insert = [&](plat::TMemoryStream& s) {
        plat::TMemoryStream p;
        Put(p, page);
        return IEInsertTIFFPage(&s, &p, 1);
      };
      if (c.refused) {
        ExpectRefused(file, "other byte order", insert);
        continue;
      }
      plat::TMemoryStream s;
      Put(s, file);
      ASSERT_EQ(insert(s), 3);
      const std::string out = Held(s);
      EXPECT_EQ(out.substr(0, 2), bigFile ? "MM" : "II");
      EXPECT_EQ(Problems(dir, out), "");
      const std::string expected = Pixels(dir, *c.page, 0, c.as);
      ASSERT_FALSE(expected.empty());
      EXPECT_EQ(Pixels(dir, out, 1, c.as), expected);
      EXPECT_EQ(Pixels(dir, out, 0), Pixels(dir, file, 0));
      EXPECT_EQ(Pixels(dir, out, 2), Pixels(dir, file, 1));
    }
  }
}

// A strip whose byte count runs past the end of the file (libtiff reads the
// page, with the rows that are there) lost both of its strip tags when
// another page was removed or EXIF injected, leaving a page no reader
// opens. Its count is cut to what the file holds, as readers cut it, and
// the bytes that are there travel.
TEST(TIFFPageEditing, AStripRunningPastTheEndIsCutNotDropped) {
  using namespace pageedit;
  TempDir dir;
  TTiffBytes t;
  std::string ramp;
  for (int i = 0; i < 64; ++i) ramp += char(i * 4);
  const uint32_t strip0 = t.Add(ramp);
  const uint32_t p1 = t.Dir(TTiffBytes::Grey(8, 8, 0));
  t.First(t.Dir(TTiffBytes::Grey(8, 8, strip0), p1));
  // Page 1's strip is the last thing in the file, 40 of its 64 bytes there.
  const uint32_t strip1 = t.Add(ramp.substr(0, 40));
  t.B.replace(p1 + 2 + 12 * 5 + 8, 4, TTiffBytes::Le(strip1, 4));
  for (const bool inject : {false, true}) {
    SCOPED_TRACE(inject ? "EXIF injected into page 0" : "page 0 removed");
    plat::TMemoryStream s;
    Put(s, t.B);
    ASSERT_NO_FATAL_FAILURE(Edit(s, inject, 0, 1));
    TTIFFEnv e;
    ASSERT_TRUE(Page(s, inject ? 1 : 0, e));
    ASSERT_GE(IEFindTIFFTag(273, e), 0);
    EXPECT_EQ(IEGetTIFFInteger(e, 279, 0), 40);
    // The bytes there, at the end of the new file as they were at the end of
    // the old one.
    EXPECT_EQ(Held(s).substr(static_cast<size_t>(IEGetTIFFInteger(e, 273, 0))), ramp.substr(0, 40));
    if (testsupport::HasTool("tiffinfo -h")) {
      // libtiff reads the page as it read it before: the strip cut short.
      const std::string before = Problems(dir, t.B);
      EXPECT_NE(before.find("got 40 bytes"), std::string::npos) << before;
      EXPECT_EQ(Problems(dir, Held(s)), before);
    }
  }
}

// Pages with StripOffsets and no StripByteCounts (libtiff, ImageMagick and
// our reader take the counts from the page's size, or to the next strip or
// the file's end when compressed): removing another page or injecting EXIF
// dropped the strip offsets, and the page with them. The strips are copied
// at the lengths readers take and keep their offsets alone.
TEST(TIFFPageEditing, StripsWithoutByteCountsKeepTheirOffsets) {
  using namespace pageedit;
  if (!testsupport::HasTool("convert -version")) GTEST_SKIP() << "ImageMagick is not installed";
  TempDir dir;
  TTiffBytes t;
  std::string ramp, packed;
  for (int i = 0; i < 64; ++i) ramp += char(255 - i * 3);
  packed = char(63) + ramp;  // PackBits: 64 literal bytes
  const uint32_t s0 = t.Add(std::string(16, 'z')), s1 = t.Add(ramp + "trailing bytes"), s2 = t.Add(packed);
  auto noCounts = [](std::vector<TTiffBytes::TEntry> E, uint16_t Compression) {
    E.erase(E.end() - 1);      // 279, the last
    E[3].Value = Compression;  // 259
    return E;
  };
  const uint32_t p2 = t.Dir(noCounts(TTiffBytes::Grey(8, 8, s2), 32773));
  const uint32_t p1 = t.Dir(noCounts(TTiffBytes::Grey(8, 8, s1), 1), p2);
  t.First(t.Dir(TTiffBytes::Grey(4, 4, s0), p1));
  const std::string before1 = Pixels(dir, t.B, 1), before2 = Pixels(dir, t.B, 2);
  ASSERT_EQ(before1.size(), 64u * 3u);
  ASSERT_EQ(before2, before1);
  for (const bool inject : {false, true}) {
    SCOPED_TRACE(inject ? "EXIF injected into page 1" : "page 0 removed");
    plat::TMemoryStream s;
    Put(s, t.B);
    ASSERT_NO_FATAL_FAILURE(Edit(s, inject, 1, 2));
    const int32_t first = inject ? 1 : 0;
    for (int32_t k = 0; k < 2; ++k) {
      TTIFFEnv e;
      ASSERT_TRUE(Page(s, first + k, e));
      EXPECT_GE(IEFindTIFFTag(273, e), 0) << k;
      EXPECT_LT(IEFindTIFFTag(279, e), 0) << k;
    }
    EXPECT_EQ(Pixels(dir, Held(s), first), before1);
    EXPECT_EQ(Pixels(dir, Held(s), first + 1), before2);
  }
}

// Removing the only page (or every page) wrote a TIFF without a directory
// and answered 0 pages kept. It is refused, the stream as it was.
TEST(TIFFPageEditing, RemovingEveryPageIsRefused) {
  using namespace pageedit;
  TTiffBytes t;
  t.First(t.Dir(TTiffBytes::Grey(2, 2, t.Add("abcd"))));
  ExpectRefused(t.B, "without a page", [](plat::TMemoryStream& s) { IERemoveTIFFPages(&s, {0}); });
  const std::string two = TwoPages();
  ExpectRefused(two, "without a page", [](plat::TMemoryStream& s) { IERemoveTIFFPages(&s, {0, 1}); });
  plat::TMemoryStream s;
  Put(s, two);
  EXPECT_EQ(IERemoveTIFFPages(&s, {1, 7}), 1);
}

// A page inserted into a stream that fails part of the way (here a stream
// that takes only so many bytes more) left its strips appended though the
// insertion reported the failure. The stream is cut back to what it held.
TEST(TIFFPageEditing, AFailedInsertionLeavesTheStreamAsItWas) {
  using namespace pageedit;
  const std::string two = TwoPages(ioTIFF_UNCOMPRESSED);
  TIEBitmap b;
  MakeImage(b, ie24RGB, 100, 100, false);
  auto insert = [&](plat::TMemoryStream& s) {
    s.WriteBuffer(two.data(), static_cast<int64_t>(two.size()));
    s.SetPosition(0);
    TIOParamsVals p;
    p.SetImageIndex(1);
    std::atomic<bool> abort{false};
    TProgressRec progress;
    progress.Aborting = &abort;
    IEEncodeTIFF(&s, true, &b, p, progress);
    return !abort;
  };
  plat::TMemoryStream whole;
  ASSERT_TRUE(insert(whole));
  const int64_t needed = whole.Size() - static_cast<int64_t>(two.size());
  // Failing in the first strip, in the middle of the strips, and in the
  // directory that would link them in.
  for (const int64_t more : {int64_t{0}, int64_t{3000}, needed - 100, needed - 1}) {
    SCOPED_TRACE(more);
    LimitedStream s(static_cast<int64_t>(two.size()) + more);
    EXPECT_FALSE(insert(s));
    EXPECT_EQ(Held(s), two);
  }
}

// The writer's insertion walked the chain of directories checking each
// against every one before it: a file of a few hundred thousand empty
// directories took minutes for one page. The walk is linear; the page goes
// after the last directory.
TEST(TIFFPageEditing, ALongChainOfDirectoriesTakesAPageAtItsEnd) {
  using namespace pageedit;
  constexpr uint32_t kDirs = 250000;
  std::string b("II\x2a\0\x08\0\0\0", 8);
  b.reserve(8 + 6 * kDirs);
  for (uint32_t k = 0; k < kDirs; ++k)
    b += std::string("\0\0", 2) + TTiffBytes::Le(k + 1 < kDirs ? 8 + 6 * (k + 1) : 0, 4);
  plat::TMemoryStream s;
  Put(s, b);
  InstallCodecs();
  TIEBitmap bmp;
  MakeImage(bmp, ie24RGB, 5, 3, false);
  TIOParamsVals p;
  p.SetImageIndex(-1);
  TProgressRec progress;
  ASSERT_EQ(IEEncodeTIFF(&s, true, &bmp, p, progress), static_cast<int32_t>(kDirs + 1));
  uint32_t last = 0;
  std::memcpy(&last, static_cast<const uint8_t*>(s.Memory()) + 8 + 6 * (kDirs - 1) + 2, 4);
  TTIFFEnv e;
  ASSERT_TRUE(Dir(s, last, e));
  EXPECT_EQ(IEGetTIFFInteger(e, 256, 0), 5);
}
