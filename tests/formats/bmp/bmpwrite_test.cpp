// The BMP writer: header fields, depth choice, the run-length coders' exact
// bytes, palettes, and files read back by ImageMagick and by our reader.
#include <gtest/gtest.h>

#include <cstring>

#include "bmptestutil.h"
#include "imaging/formats/bmp/bmp.h"
#include "tests/support/externaltools.h"

namespace {

using namespace bmptest;

// A 24-bit picture of W x H with a few colours laid out in bands, and a
// gradient when Many.
std::unique_ptr<TIEBitmap> Picture(int W, int H, bool Many) {
  auto b = std::make_unique<TIEBitmap>(W, H, ie24RGB);
  const TRGB colours[] = {{0, 0, 255}, {0, 255, 0}, {255, 0, 0}, {255, 255, 255}, {40, 80, 120}};
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      TRGB c = colours[(x / 3 + y) % 5];
      if (Many) c = TRGB{static_cast<uint8_t>(x * 11), static_cast<uint8_t>(y * 17), static_cast<uint8_t>((x + y) * 5)};
      b->SetPixels_ie24RGB(x, y, c);
    }
  return b;
}

std::vector<uint8_t> Encode(TIEBitmap& B, TIOParamsVals& P, bool SaveAlpha = true, bool* Aborted = nullptr) {
  TMemoryStream s;
  TProgress p;
  IEEncodeBMP(&s, &B, P, p.Rec, SaveAlpha);
  if (Aborted) *Aborted = p.Aborted();
  return StreamBytes(s);
}

TEST(BmpWrite, RunLengthRowCodes) {
  struct Case {
    bool four;
    std::vector<uint8_t> row, code;
  } cases[] = {
      {false, {7, 7, 7, 1, 2, 3, 4}, {3, 7, 0, 4, 1, 2, 3, 4, 0, 0}},
      {true, {1, 2, 3}, {0, 3, 0x12, 0x30, 0, 0}},
      {true, {4, 4}, {2, 0x44, 0, 0}},
      {false, {5}, {1, 5, 0, 0}},
      {false, {5, 6}, {1, 5, 1, 6, 0, 0}},
      {true, {5, 6}, {2, 0x56, 0, 0}},
      {false, {1, 2, 3}, {0, 3, 1, 2, 3, 0, 0, 0}},
      {true, {1, 2, 3, 4, 5}, {0, 5, 0x12, 0x34, 0x50, 0, 0, 0}},
      {false, {}, {0, 0}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> out(2 * c.row.size() + 4);
    const int32_t n =
        (c.four ? IEEncodeRLE4Row : IEEncodeRLE8Row)(c.row.data(), static_cast<int32_t>(c.row.size()), out.data());
    out.resize(static_cast<size_t>(n));
    EXPECT_EQ(out, c.code) << (c.four ? "RLE4 " : "RLE8 ") << c.row.size();
  }
  // 300 equal pixels: a run of 255 and one of 45.
  std::vector<uint8_t> row(300, 9), out(604);
  out.resize(static_cast<size_t>(IEEncodeRLE8Row(row.data(), 300, out.data())));
  EXPECT_EQ(out, (std::vector<uint8_t>{0xFF, 9, 0x2D, 9, 0, 0}));
  // 300 different pixels: the literal pixels are flushed once more than 255
  // are waiting, as an absolute run of 255 (padded) and a single pixel; then
  // the 44 left.
  for (int i = 0; i < 300; ++i) row[i] = static_cast<uint8_t>(i);
  out.assign(604, 0);
  out.resize(static_cast<size_t>(IEEncodeRLE8Row(row.data(), 300, out.data())));
  ASSERT_EQ(out.size(), 258 + 2 + 46 + 2u);
  EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 3), (std::vector<uint8_t>{0, 255, 0}));
  EXPECT_EQ(std::vector<uint8_t>(out.begin() + 257, out.begin() + 263), (std::vector<uint8_t>{0, 1, 255, 0, 44, 0}));
}

TEST(BmpWrite, HeaderFields) {
  auto b = Picture(7, 3, false);
  TIOParamsVals p;
  p.SetDpiX(300);
  p.SetDpiY(72);
  std::vector<uint8_t> f = Encode(*b, p);
  EXPECT_EQ(U16(f, 0), 0x4D42);
  EXPECT_EQ(U32(f, 2), f.size());
  EXPECT_EQ(U32(f, 10), 54u);
  EXPECT_EQ(U32(f, 14), 40u);
  EXPECT_EQ(U16(f, 28), 24);
  EXPECT_EQ(U32(f, 34), f.size() - 54);
  EXPECT_EQ(U32(f, 38), 11811u);
  EXPECT_EQ(U32(f, 42), 2835u);
  EXPECT_EQ(U32(f, 50), 16777216u);
  // Version 1 (core header) with RLE asked for writes plain rows.
  p.SetBMP_Version(ioBMP_BMOS2V1);
  p.SetBMP_Compression(ioBMP_RLE);
  p.SetSamplesPerPixel(1);
  f = Encode(*b, p);
  EXPECT_EQ(U32(f, 14), 12u);
  EXPECT_EQ(U16(f, 24), 8);
  EXPECT_EQ(U32(f, 10), 14 + 12 + 256 * 3u);
  EXPECT_EQ(f.size(), 14 + 12 + 256 * 3 + 3 * 8u);
  // The 64-byte header.
  p.SetBMP_Version(ioBMP_BMOS2V2);
  p.SetBMP_Compression(ioBMP_UNCOMPRESSED);
  f = Encode(*b, p);
  EXPECT_EQ(U32(f, 14), 64u);
  EXPECT_EQ(U32(f, 10), 14 + 64 + 1024u);
}

// 32 bits with alpha: kept with SaveAlpha, 255 without.
TEST(BmpWrite, AlphaChannel) {
  auto b = Picture(5, 2, true);
  b->AlphaChannel()->SetPixels_ie8(1, 0, 100);
  TIOParamsVals p;
  std::vector<uint8_t> f = Encode(*b, p, true);
  ASSERT_EQ(U16(f, 28), 32);
  // The version 4 header, whose bit fields declare the alpha byte (other
  // readers ignore the fourth byte under a 40-byte header).
  ASSERT_EQ(U32(f, 14), 108u);
  EXPECT_EQ(U32(f, 30), 3u);
  EXPECT_EQ(U32(f, 54), 0x00FF0000u);
  EXPECT_EQ(U32(f, 58), 0x0000FF00u);
  EXPECT_EQ(U32(f, 62), 0x000000FFu);
  EXPECT_EQ(U32(f, 66), 0xFF000000u);
  ASSERT_EQ(U32(f, 10), 14u + 108u);
  const size_t top = 14 + 108 + 5 * 4;  // row 0 is stored second
  EXPECT_EQ(f[top + 4 + 3], 100);
  EXPECT_EQ(f[top + 3], 255);
  // (The parameters after the save say the version 4 header: a record of
  // its own for the 40-byte one.)
  TIOParamsVals fresh;
  f = Encode(*b, fresh, false);
  for (size_t i = 54 + 3; i < f.size(); i += 4) EXPECT_EQ(f[i], 255);
  // And our reader gives the mask back.
  TBytesStream s(Encode(*b, p, true));
  TIEBitmap back;
  TIOParamsVals q;
  std::unique_ptr<TIEMask> mask;
  TProgress pr;
  IEDecodeBMP(&s, &back, 0, q, pr.Rec, false, false, mask, false);
  ASSERT_NE(mask, nullptr);
  EXPECT_EQ(mask->GetPixel(1, 0), 100);
  EXPECT_EQ(back.GetPixels(4, 1), b->GetPixels(4, 1));
}

// A two-colour 24-bit image written at 1 bit keeps both colours, the darker
// first, and reads back in them; an ie8p image with indices above 15 written at 4 bits is
// requantized rather than having its nibbles overlap.
TEST(BmpWrite, Palettes) {
  TIEBitmap two(9, 2, ie24RGB);
  two.Fill(0);
  for (int x = 0; x < 9; ++x) two.SetPixels_ie24RGB(x, x % 2, TRGB{200, 100, 50});
  for (int x = 0; x < 9; ++x) two.SetPixels_ie24RGB(x, 1 - x % 2, TRGB{20, 10, 5});
  TIOParamsVals p;
  p.SetBitsPerSample(1);
  p.SetSamplesPerPixel(1);
  std::vector<uint8_t> f = Encode(two, p);
  EXPECT_EQ(std::vector<uint8_t>(f.begin() + 54, f.begin() + 62),
            (std::vector<uint8_t>{20, 10, 5, 0, 200, 100, 50, 0}));
  ASSERT_EQ(p.ColorMapCount(), 2);
  TBytesStream s(f);
  TIEBitmap back;
  TIOParamsVals q;
  std::unique_ptr<TIEMask> mask;
  TProgress pr;
  q.SetIsNativePixelFormat(true);
  IEDecodeBMP(&s, &back, 0, q, pr.Rec, false, false, mask, false);
  EXPECT_EQ(q.ColorMap()[1], (TRGB{200, 100, 50}));
  ASSERT_EQ(back.PixelFormat(), ie24RGB);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 9; ++x) EXPECT_EQ(back.GetPixels(x, y), two.GetPixels(x, y)) << x << "," << y;

  TIEBitmap pal(4, 1, ie8p);
  for (int i = 0; i < 256; ++i) pal.SetPalette(i, TRGB{static_cast<uint8_t>(i), 0, static_cast<uint8_t>(255 - i)});
  const uint8_t idx[4] = {3, 17, 200, 255};
  for (int x = 0; x < 4; ++x) pal.SetPixels_ie8(x, 0, idx[x]);
  TIOParamsVals p4;
  p4.SetBitsPerSample(4);
  p4.SetSamplesPerPixel(1);
  f = Encode(pal, p4);
  TBytesStream s4(f);
  TIEBitmap back4;
  TIOParamsVals q4;
  IEDecodeBMP(&s4, &back4, 0, q4, pr.Rec, false, false, mask, false);
  for (int x = 0; x < 4; ++x) EXPECT_EQ(back4.GetPixels(x, 0), pal.GetPixels(x, 0)) << x;
}

// Every depth and header, plain and run-length, read back by ImageMagick and
// by our reader with the source's pixels.
TEST(BmpWrite, ReadBackByIndependentDecoder) {
  if (!testsupport::HasTool("convert -version")) GTEST_SKIP() << "ImageMagick is not installed";
  testsupport::TempDir dir;
  struct Case {
    const char* what;
    int bits, samples;
    TIOBMPVersion version;
    TIOBMPCompression compression;
    TIEPixelFormat format;
  } cases[] = {
      {"24 v3", 8, 3, ioBMP_BM3, ioBMP_UNCOMPRESSED, ie24RGB},
      {"24 core", 8, 3, ioBMP_BMOS2V1, ioBMP_UNCOMPRESSED, ie24RGB},
      {"8 v3", 8, 1, ioBMP_BM3, ioBMP_UNCOMPRESSED, ie24RGB},
      {"8 rle", 8, 1, ioBMP_BM3, ioBMP_RLE, ie24RGB},
      {"8 core", 8, 1, ioBMP_BMOS2V1, ioBMP_UNCOMPRESSED, ie24RGB},
      {"4 v3", 4, 1, ioBMP_BM3, ioBMP_UNCOMPRESSED, ie24RGB},
      {"4 rle", 4, 1, ioBMP_BM3, ioBMP_RLE, ie24RGB},
      {"1 of ie1g", 1, 1, ioBMP_BM3, ioBMP_UNCOMPRESSED, ie1g},
      {"24 of ie8g", 8, 3, ioBMP_BM3, ioBMP_UNCOMPRESSED, ie8g},
      {"8 of ie8p", 8, 1, ioBMP_BM3, ioBMP_RLE, ie8p},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto b = Picture(13, 6, false);
    if (c.format != ie24RGB) b->SetPixelFormat(c.format);
    TIOParamsVals p;
    p.SetBitsPerSample(c.bits);
    p.SetSamplesPerPixel(c.samples);
    p.SetBMP_Version(c.version);
    p.SetBMP_Compression(c.compression);
    bool aborted = true;
    const std::vector<uint8_t> f = Encode(*b, p, true, &aborted);
    EXPECT_FALSE(aborted);
    const std::string bmp = (dir.Path() / ("w" + std::to_string(n) + ".bmp")).string();
    const std::string pam = (dir.Path() / ("w" + std::to_string(n++) + ".pam")).string();
    TMemoryStream ms;
    ms.Write(f.data(), static_cast<int64_t>(f.size()));
    ms.SaveToFile(bmp);
    ASSERT_EQ(std::system(("convert '" + bmp + "' -depth 8 '" + pam + "' 2>/dev/null").c_str()), 0);
    const TRef ref = ReadRef(pam);
    EXPECT_EQ(CompareWithRef(*b, nullptr, ref), 0);

    TBytesStream s(f);
    TIEBitmap back;
    TIOParamsVals q;
    std::unique_ptr<TIEMask> mask;
    TProgress pr;
    IEDecodeBMP(&s, &back, 0, q, pr.Rec, false, false, mask, false);
    EXPECT_EQ(CompareWithRef(back, nullptr, ref), 0);
  }
}

// A write that the stream cuts short sets the abort flag.
TEST(BmpWrite, ShortWriteAborts) {
  auto b = Picture(20, 20, true);
  std::vector<uint8_t> room(100);
  TCustomMemoryStream s(room.data(), 100);
  TIOParamsVals p;
  TProgress pr;
  IEEncodeBMP(&s, b.get(), p, pr.Rec, false);
  EXPECT_TRUE(pr.Aborted());
}

}  // namespace
