// The reader and writer classes: HD Photo written and read back frame by
// frame with its directory queried, TIFF pages and options, the pixel-format
// rule of native and non-native reads, single-frame formats, refused types
// and streams, and the frame count of HD Photo files.
#include "imaging/formats/hdp/wic.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <string>

#include "imaging/io/formatregistry.h"
#include "imaging/io/ioutils.h"
#include "imaging/io/tiffhandler.h"
#include "platform/core/streams.h"
#include "tests/support/externaltools.h"
#include "tests/support/failingfiles.h"
#include "tests/support/germanlocale.h"

namespace {

using namespace ie;

// A 24-bit picture with every channel varying; Seed makes pages differ.
void Picture(TIEBitmap& B, int W, int H, int Seed = 0) {
  B.Allocate(W, H, ie24RGB);
  for (int y = 0; y < H; ++y) {
    auto* r = static_cast<uint8_t*>(B.GetScanLine(y));
    for (int x = 0; x < W; ++x) {
      r[3 * x] = static_cast<uint8_t>(x * 7 + y + Seed);
      r[3 * x + 1] = static_cast<uint8_t>(y * 11 + Seed * 3);
      r[3 * x + 2] = static_cast<uint8_t>((x ^ y) * 5);
    }
  }
}

int Differences(TIEBitmap& A, TIEBitmap& B) {
  if (A.Width() != B.Width() || A.Height() != B.Height() || A.PixelFormat() != B.PixelFormat()) return -1;
  int n = 0;
  const int bytes = (A.Width() * IEBitsPerPixel[A.PixelFormat()] + 7) / 8;
  for (int y = 0; y < A.Height(); ++y)
    n += std::memcmp(A.GetScanLine(y), B.GetScanLine(y), static_cast<size_t>(bytes)) != 0;
  return n;
}

TEST(WICClasses, HDPhotoWrittenReadAndQueried) {
  TIEBitmap src;
  Picture(src, 29, 17);
  TMemoryStream m;
  {
    TIEWICWriter w;
    ASSERT_TRUE(w.IsAvailable());
    EXPECT_EQ(w.CompressionQuality, -1);
    EXPECT_EQ(w.TIFFCompressionMethod, ieWICTiffCompressionNone);
    ASSERT_TRUE(w.Open(&m, ioHDP));
    TIOParamsVals p;
    p.SetDpiX(150);
    p.SetDpiY(75);
    p.SetHDP_Lossless(true);
    ASSERT_TRUE(w.PutFrame(&src, &p));
    EXPECT_FALSE(w.PutFrame(&src, &p));  // one frame a file
    w.Close();
  }
  ASSERT_GT(m.Size(), 0);
  m.SetPosition(0);
  TIEWICReader r;
  ASSERT_TRUE(r.Open(&m, ioHDP));
  EXPECT_EQ(r.FrameCount(), 1);
  EXPECT_EQ(r.FrameWidth(), 0);  // no frame read yet
  std::string v;
  EXPECT_FALSE(r.QueryMetadata("/ifd/{ushort=48256}", v));
  TIEBitmap out;
  TIOParamsVals p;
  p.SetIsNativePixelFormat(true);
  bool aborting = false;
  r.GetFrame(0, &out, &p, &aborting);
  ASSERT_FALSE(aborting);
  EXPECT_EQ(Differences(out, src), 0);  // lossless
  EXPECT_EQ(r.FrameWidth(), 29);
  EXPECT_EQ(r.FrameHeight(), 17);
  EXPECT_EQ(p.Width(), 29);
  EXPECT_EQ(p.OriginalHeight(), 17);
  EXPECT_EQ(p.DpiX(), 150);
  EXPECT_EQ(p.DpiY(), 75);
  EXPECT_EQ(r.DPIX(), 150);
  EXPECT_EQ(p.BitsPerSample(), 8);
  EXPECT_EQ(p.SamplesPerPixel(), 3);
  // The container's first directory: width (0xBC80) and height (0xBC81).
  ASSERT_TRUE(r.QueryMetadata("/ifd/{ushort=48256}", v));
  EXPECT_EQ(v, "29");
  ASSERT_TRUE(r.QueryMetadata("/ifd/{ushort=48257}", v));
  EXPECT_EQ(v, "17");
  for (const char* bad : {"/ifd/{ushort=1}", "/ifd/{ushort=}", "/ifd/{ushort=99999}", "/xmp/dc:title", ""})
    EXPECT_FALSE(r.QueryMetadata(bad, v)) << bad;
  // Frames beyond the count, and a closed reader, abort.
  aborting = false;
  r.GetFrame(1, &out, nullptr, &aborting);
  EXPECT_TRUE(aborting);
  r.Close();
  EXPECT_EQ(r.FrameCount(), 0);
  aborting = false;
  r.GetFrame(0, &out, nullptr, &aborting);
  EXPECT_TRUE(aborting);
  EXPECT_EQ(Differences(out, src), 0);  // left alone
}

// Native reads keep grey and 16-bit grey; without IsNativePixelFormat
// everything but black and white becomes 24-bit RGB.
TEST(WICClasses, PixelFormatsOfNativeAndPlainReads) {
  const struct {
    TIEPixelFormat written, native, plain;
  } cases[] = {{ie8g, ie8g, ie24RGB}, {ie16g, ie16g, ie24RGB}, {ie1g, ie1g, ie1g}, {ie24RGB, ie24RGB, ie24RGB}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.written));
    TIEBitmap src;
    Picture(src, 16, 8);
    src.SetPixelFormat(c.written);
    TMemoryStream m;
    TIEWICWriter w;
    w.Lossless = true;
    ASSERT_TRUE(w.Open(&m, ioHDP));
    ASSERT_TRUE(w.PutFrame(&src, nullptr));
    m.SetPosition(0);
    TIEWICReader r;
    ASSERT_TRUE(r.Open(&m, ioHDP));
    TIEBitmap native, plain;
    r.GetFrame(0, &native, nullptr, nullptr);  // no parameters: native
    EXPECT_EQ(native.PixelFormat(), c.native);
    EXPECT_EQ(Differences(native, src), 0);
    TIOParamsVals p;
    p.SetIsNativePixelFormat(false);
    r.GetFrame(0, &plain, &p, nullptr);
    EXPECT_EQ(plain.PixelFormat(), c.plain);
    EXPECT_EQ(p.SamplesPerPixel(), c.plain == ie1g ? 1 : 3);
  }
}

// TIFF keeps every frame as a page, in the compression asked for; single-
// frame formats take one frame.
TEST(WICClasses, TIFFPagesAndSingleFrameFormats) {
  TIEBitmap a, b;
  Picture(a, 20, 10, 0);
  Picture(b, 12, 30, 50);
  TMemoryStream m;
  m.Write("pre", 3);  // frames go at the stream's position
  TIEWICWriter w;
  ASSERT_TRUE(w.Open(&m, ioTIFF));
  w.TIFFCompressionMethod = ieWICTiffCompressionLZW;
  ASSERT_TRUE(w.PutFrame(&a, nullptr));
  ASSERT_TRUE(w.PutFrame(&b, nullptr));
  w.Close();
  m.SetPosition(3);
  TIEWICReader r;
  ASSERT_TRUE(r.Open(&m, ioTIFF));
  ASSERT_EQ(r.FrameCount(), 2);
  for (int i = 0; i < 2; ++i) {
    TIEBitmap out;
    TIOParamsVals p;
    bool aborting = false;
    r.GetFrame(i, &out, &p, &aborting);
    ASSERT_FALSE(aborting) << i;
    EXPECT_EQ(Differences(out, i == 0 ? a : b), 0) << i;
    EXPECT_EQ(p.TIFF_Compression(), ioTIFF_LZW) << i;
  }
  // A TIFF opened as PNG, ICO for writing, an id of no such decoder.
  m.SetPosition(3);
  EXPECT_FALSE(r.Open(&m, ioPNG));
  EXPECT_EQ(r.FrameCount(), 0);
  EXPECT_FALSE(r.Open(&m, ioPCX));
  EXPECT_FALSE(w.Open(&m, ioICO));
  EXPECT_FALSE(w.Open(&m, ioPCX));
  TMemoryStream png;
  ASSERT_TRUE(w.Open(&png, ioPNG));
  EXPECT_TRUE(w.PutFrame(&a, nullptr));
  EXPECT_FALSE(w.PutFrame(&b, nullptr));
  png.SetPosition(0);
  ASSERT_TRUE(r.Open(&png, ioPNG));
  EXPECT_EQ(r.FrameCount(), 1);
}

TEST(WICClasses, CountOfHDPhotoFiles) {
  testsupport::TempDir dir;
  const std::string hdp = (dir.Path() / "a.wdp").string(), tif = (dir.Path() / "a.tif").string();
  TIEBitmap src;
  Picture(src, 8, 8);
  for (const auto& [name, type] : {std::pair{hdp, int32_t{ioHDP}}, std::pair{tif, int32_t{ioTIFF}}}) {
    TIEWICWriter w;
    ASSERT_TRUE(w.Open(name, type));
    ASSERT_TRUE(w.PutFrame(&src, nullptr));
  }
  EXPECT_EQ(IECountHDPFileFrames(hdp), 1);
  EXPECT_EQ(IECountHDPFileFrames(tif), 0);
  EXPECT_EQ(IECountHDPFileFrames((dir.Path() / "none.wdp").string()), 0);
  // Cut short: the container no longer checks out.
  std::filesystem::resize_file(hdp, 40);
  EXPECT_EQ(IECountHDPFileFrames(hdp), 0);
}

// Floating-point values of the directory as query text: "." whatever the C
// library's locale (a German one writes a decimal comma with printf).
TEST(WICClasses, FloatQueriesDoNotDependOnTheLocale) {
  TIEBitmap src;
  Picture(src, 8, 6);
  TMemoryStream plain;
  {
    TIEWICWriter w;
    ASSERT_TRUE(w.Open(&plain, ioTIFF));
    ASSERT_TRUE(w.PutFrame(&src, nullptr));
  }
  plain.SetPosition(0);
  TIETIFFHandler h(&plain);
  ASSERT_EQ(h.GetPagesCount(), 1);
  h.SetValue(0, 65001, ttFloat, 1.5);
  h.SetValue(0, 65002, ttDouble, -0.125);
  TMemoryStream tagged;
  h.WriteStream(&tagged);
  const auto query = [&] {
    tagged.SetPosition(0);
    TIEWICReader r;
    EXPECT_TRUE(r.Open(&tagged, ioTIFF));
    TIEBitmap frame;
    r.GetFrame(0, &frame, nullptr, nullptr);
    std::string a, b;
    EXPECT_TRUE(r.QueryMetadata("/ifd/{ushort=65001}", a));
    EXPECT_TRUE(r.QueryMetadata("/ifd/{ushort=65002}", b));
    return a + "|" + b;
  };
  EXPECT_EQ(query(), "1.500000|-0.125000");
  testsupport::TGermanLocale german;
  if (!german.Ok()) GTEST_SKIP() << testsupport::kNoGermanLocale;
  EXPECT_EQ(query(), "1.500000|-0.125000");
}

// A file the writer is opened on keeps its bytes until the new one is whole:
// after a frame the writer refuses, on a disk that fills, and when it is
// read-only (then it is not opened at all).
TEST(WICClasses, AnExistingFileStaysUntilTheNewOneIsWhole) {
  testsupport::TempDir dir;
  const std::string name = (dir.Path() / "kept.wdp").string();
  const std::string old(7 * 1024, 'k');
  const auto readFile = [&] {
    std::ifstream f(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  };
  { std::ofstream(name, std::ios::binary) << old; }
  TIEBitmap src, empty;
  Picture(src, 64, 48);
  {
    TIEWICWriter w;
    ASSERT_TRUE(w.Open(name, ioHDP));
    EXPECT_FALSE(w.PutFrame(&empty, nullptr));
    EXPECT_FALSE(w.Close());
    EXPECT_EQ(w.LastError(), "No frame was written");
  }
  EXPECT_EQ(readFile(), old);
  {
    testsupport::TFailingFolder full(dir.Path().string(), {plat::fcWrite, plat::fcReserve}, ENOSPC, 100);
    TIEWICWriter w;
    w.Lossless = true;
    ASSERT_TRUE(w.Open(name, ioHDP));
    w.PutFrame(&src, nullptr);
    EXPECT_FALSE(w.Close());
    EXPECT_EQ(w.LastError(), "Cannot write file \"" + name + "\". No space left on device");
  }
  EXPECT_EQ(readFile(), old);
  ASSERT_EQ(::chmod(name.c_str(), 0444), 0);
  {
    TIEWICWriter w;
    EXPECT_FALSE(w.Open(name, ioHDP));
    EXPECT_NE(w.LastError().find("The file is read-only"), std::string::npos) << w.LastError();
  }
  EXPECT_EQ(readFile(), old);
  ASSERT_EQ(::chmod(name.c_str(), 0644), 0);
  {
    TIEWICWriter w;
    ASSERT_TRUE(w.Open(name, ioHDP));
    ASSERT_TRUE(w.PutFrame(&src, nullptr));
    EXPECT_TRUE(w.Close());
  }
  EXPECT_EQ(IECountHDPFileFrames(name), 1);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
}

}  // namespace
