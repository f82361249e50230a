// The BMP reader against files written by independent tools (ImageMagick,
// Pillow, hand-made run-length data), compared pixel by pixel with
// ImageMagick's decoding; run-length codes, bit fields, alpha rules and
// damaged files.
#include <gtest/gtest.h>

#include <cstring>

#include "bmptestutil.h"
#include "imaging/formats/bmp/bmp.h"
#include "imaging/formats/codecframe.h"
#include "imaging/model/libinit.h"
#include "tests/support/heappeak.h"
#include "tests/support/refimages.h"

namespace {

using namespace bmptest;

std::unique_ptr<TDecoded> Decode(const std::vector<uint8_t>& Bytes, bool Native = false, bool ParamsOnly = false,
                                 bool IsDIB = false, bool IgnoreAlpha = false) {
  auto d = std::make_unique<TDecoded>();
  d->Params.SetIsNativePixelFormat(Native);
  TBytesStream s(Bytes);
  TProgress p;
  IEDecodeBMP(&s, &d->Bitmap, 0, d->Params, p.Rec, ParamsOnly, IsDIB, d->Mask, IgnoreAlpha);
  d->Aborted = p.Aborted();
  return d;
}

// A BMP file: 40-byte header, table, pixels.
std::vector<uint8_t> MakeBmp(int32_t W, int32_t H, uint16_t Bits, uint32_t Compression,
                             const std::vector<uint8_t>& Table, const std::vector<uint8_t>& Pixels,
                             uint32_t ColoursUsed = 0) {
  std::vector<uint8_t> f(54, 0);
  auto u32 = [&](size_t at, uint32_t v) { std::memcpy(&f[at], &v, 4); };
  auto u16 = [&](size_t at, uint16_t v) { std::memcpy(&f[at], &v, 2); };
  f[0] = 'B';
  f[1] = 'M';
  u32(2, static_cast<uint32_t>(54 + Table.size() + Pixels.size()));
  u32(10, static_cast<uint32_t>(54 + Table.size()));
  u32(14, 40);
  u32(18, static_cast<uint32_t>(W));
  u32(22, static_cast<uint32_t>(H));
  u16(26, 1);
  u16(28, Bits);
  u32(30, Compression);
  u32(34, static_cast<uint32_t>(Pixels.size()));
  u32(46, ColoursUsed);
  f.insert(f.end(), Table.begin(), Table.end());
  f.insert(f.end(), Pixels.begin(), Pixels.end());
  return f;
}

// Every fixture decodes to ImageMagick's pixels (and alpha), both as colours
// and, for palette files, as indices into the palette.
TEST(BmpRead, FixturesMatchIndependentDecoder) {
  const char* files[] = {"formats/bmp/v3_24",
                         "formats/bmp/v3_8",
                         "formats/bmp/v3_4",
                         "formats/bmp/v3_1",
                         "formats/bmp/v3_1colour",  // two colours that are not black and white
                         "formats/bmp/v3_rle8",
                         "formats/bmp/v4_32a",
                         "formats/bmp/v5_32a",
                         "formats/bmp/v5_8",
                         "formats/bmp/v5_555",
                         "formats/bmp/v5_565",
                         "formats/bmp/pil_24",
                         "formats/bmp/pil_8",
                         "formats/bmp/pil_1",
                         "formats/bmp/pil_32a",
                         "formats/bmp/topdown_24",
                         "formats/bmp/wb_1",
                         "formats/bmp/noalpha_32",
                         "formats/bmp/rgb555_plain",
                         "formats/bmp/os2v2_8",
                         "bmp/os2_1",
                         "bmp/os2_4",
                         "bmp/os2_8",
                         "bmp/os2_24",
                         "bmp/rgb565_table",
                         "bmp/rle4_hand",
                         "bmp/rle8_hand",
                         "bmp/rle8_im",
                         "bmp/rle8_skip",      // skipped pixels and unreached rows show entry 0
                         "bmp/rle4_topdown"};  // run-length rows stored top-down
  for (const char* name : files) {
    SCOPED_TRACE(name);
    const std::string base = DataPath(name);
    // 16-bit fields widen to 8 bits with their top bits repeated below
    // them, as the reference decoder does.
    const TRef ref = ReadRef(base + (std::string(name).rfind("formats/bmp", 0) == 0 ? ".pam" : ".ppm"));
    const std::vector<uint8_t> bytes = ReadFile(base + ".bmp");
    ASSERT_FALSE(bytes.empty());
    for (bool native : {false, true}) {
      auto d = Decode(bytes, native);
      EXPECT_FALSE(d->Aborted);
      EXPECT_EQ(d->Mask != nullptr, ref.Depth == 4);
      EXPECT_EQ(CompareWithRef(d->Bitmap, d->Mask.get(), ref), 0) << (native ? "native" : "rgb");
      EXPECT_EQ(d->Params.Width(), ref.Width);
      EXPECT_EQ(d->Params.Height(), ref.Height);
    }
  }
}

TEST(BmpRead, ParametersOfTheHeader) {
  struct Case {
    const char* file;
    TIOBMPVersion version;
    TIOBMPCompression compression;
    int bits, samples, colours;
    TIEPixelFormat nativeFormat;
  } cases[] = {
      {"formats/bmp/v3_24", ioBMP_BM3, ioBMP_UNCOMPRESSED, 8, 3, 0, ie24RGB},
      {"formats/bmp/v3_rle8", ioBMP_BM3, ioBMP_RLE, 8, 1, 256, ie8p},
      {"formats/bmp/v3_4", ioBMP_BM3, ioBMP_UNCOMPRESSED, 4, 1, 16, ie8p},
      {"formats/bmp/v3_1", ioBMP_BM3, ioBMP_UNCOMPRESSED, 1, 1, 2, ie1g},
      {"formats/bmp/v5_565", ioBMP_BM, ioBMP_UNCOMPRESSED, 5, 3, 0, ie24RGB},
      {"formats/bmp/v5_32a", ioBMP_BM, ioBMP_UNCOMPRESSED, 8, 4, 0, ie24RGB},
      {"formats/bmp/os2v2_8", ioBMP_BMOS2V2, ioBMP_UNCOMPRESSED, 8, 1, 256, ie8p},
      {"bmp/os2_8", ioBMP_BMOS2V1, ioBMP_UNCOMPRESSED, 8, 1, 256, ie8p},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    auto d = Decode(ReadFile(DataPath(std::string(c.file) + ".bmp")), true);
    EXPECT_EQ(d->Params.BMP_Version(), c.version);
    EXPECT_EQ(d->Params.BMP_Compression(), c.compression);
    EXPECT_EQ(d->Params.BitsPerSample(), c.bits);
    EXPECT_EQ(d->Params.SamplesPerPixel(), c.samples);
    EXPECT_EQ(d->Params.ColorMapCount(), c.colours);
    EXPECT_EQ(d->Params.ImageCount(), 1);
    EXPECT_EQ(d->Bitmap.PixelFormat(), c.nativeFormat);
  }
  // 3780 pels per metre is 96 dpi; a file without resolution gets the default.
  auto d = Decode(ReadFile(DataPath("formats/bmp/noalpha_32.bmp")));
  EXPECT_EQ(d->Params.DpiX(), 96);
  d = Decode(ReadFile(DataPath("formats/bmp/rgb555_plain.bmp")));
  EXPECT_EQ(d->Params.DpiX(), IEDefaultImageDpiX);
}

TEST(BmpRead, ParamsOnlyAndZeroSizeLeaveTheBitmap) {
  const std::vector<uint8_t> bytes = ReadFile(DataPath("formats/bmp/v3_24.bmp"));
  auto d = Decode(bytes, false, true);
  EXPECT_FALSE(d->Aborted);
  EXPECT_EQ(d->Params.Width(), 21);
  EXPECT_TRUE(d->Bitmap.IsEmpty());
  auto z = Decode(MakeBmp(0, 5, 24, 0, {}, {}));
  EXPECT_FALSE(z->Aborted);
  EXPECT_EQ(z->Params.Height(), 5);
  EXPECT_TRUE(z->Bitmap.IsEmpty());
}

// The 16-bit masks: 5-5-5 without bit fields and 5-6-5 with them; fields
// narrower than 8 bits repeat their bits below themselves, so white is 255
// and 5-bit 0x10 is 0x84, 6-bit 0x20 is 0x82 (ImageMagick, libjpeg-turbo).
TEST(BmpRead, SixteenBitMasksWidenToTheFullRange) {
  auto plain = Decode(MakeBmp(1, 1, 16, 0, {}, {0xFF, 0x7F, 0, 0}));
  EXPECT_EQ(plain->Bitmap.GetPixels(0, 0), (TRGB{255, 255, 255}));
  auto half = Decode(MakeBmp(1, 1, 16, 0, {}, {0x10, 0x42, 0, 0}));  // 10000 10000 10000
  EXPECT_EQ(half->Bitmap.GetPixels(0, 0), (TRGB{0x84, 0x84, 0x84}));
  const std::vector<uint8_t> masks = {0x00, 0xF8, 0, 0, 0xE0, 0x07, 0, 0, 0x1F, 0, 0, 0};
  auto fields = Decode(MakeBmp(1, 1, 16, 3, masks, {0xFF, 0xFF, 0, 0}));
  EXPECT_EQ(fields->Bitmap.GetPixels(0, 0), (TRGB{255, 255, 255}));
  auto green = Decode(MakeBmp(1, 1, 16, 3, masks, {0x00, 0x04, 0, 0}));  // green 100000
  EXPECT_EQ(green->Bitmap.GetPixels(0, 0), (TRGB{0, 0x82, 0}));
  // Odd masks (a 10-bit red field, a 0 mask) neither crash nor shift wrongly.
  const std::vector<uint8_t> odd = {0x00, 0xFF, 0xC0, 0xFF, 0, 0, 0, 0, 0x3F, 0, 0, 0};
  auto o = Decode(MakeBmp(1, 1, 16, 3, odd, {0xFF, 0xFF, 0, 0}));
  EXPECT_FALSE(o->Aborted);
  EXPECT_EQ(o->Bitmap.GetPixels(0, 0), (TRGB{255, 0, 255}));
}

// Two-entry tables: white, black inverts the bits so that bit 1 is white.
TEST(BmpRead, OneBitTableOrder) {
  const std::vector<uint8_t> pixels = {0x80, 0, 0, 0};  // pixel 0 bit 1, pixel 1 bit 0
  auto wb = Decode(MakeBmp(2, 1, 1, 0, {255, 255, 255, 0, 0, 0, 0, 0}, pixels));
  EXPECT_EQ(wb->Bitmap.PixelFormat(), ie1g);
  EXPECT_FALSE(wb->Bitmap.GetPixels_ie1g(0, 0));
  EXPECT_TRUE(wb->Bitmap.GetPixels_ie1g(1, 0));
  auto bw = Decode(MakeBmp(2, 1, 1, 0, {0, 0, 0, 0, 255, 255, 255, 0}, pixels));
  EXPECT_TRUE(bw->Bitmap.GetPixels_ie1g(0, 0));
  EXPECT_FALSE(bw->Bitmap.GetPixels_ie1g(1, 0));
  // Other colours (black and grey too) read through the table.
  auto colours = Decode(MakeBmp(2, 1, 1, 0, {0, 0, 0, 0, 128, 128, 128, 0}, pixels));
  EXPECT_EQ(colours->Bitmap.PixelFormat(), ie24RGB);
  EXPECT_EQ(colours->Bitmap.GetPixels(0, 0), (TRGB{128, 128, 128}));
  EXPECT_EQ(colours->Bitmap.GetPixels(1, 0), (TRGB{0, 0, 0}));
  // A table of one entry gives index 0 its colour, as ImageMagick and
  // Pillow read it; index 1, beyond the table, reads black (as indices
  // beyond any short table do). Two entries, white then black, of which the
  // file names one: still its colour for index 0.
  for (const std::vector<uint8_t>& table :
       {std::vector<uint8_t>{255, 64, 64, 0}, std::vector<uint8_t>{255, 255, 255, 0, 0, 0, 0, 0}}) {
    auto one = Decode(MakeBmp(2, 1, 1, 0, table, pixels, 1));
    EXPECT_EQ(one->Bitmap.PixelFormat(), ie24RGB);
    EXPECT_EQ(one->Bitmap.GetPixels(1, 0), (TRGB{table[0], table[1], table[2]}));
    EXPECT_EQ(one->Bitmap.GetPixels(0, 0), (TRGB{0, 0, 0}));
  }
  // A picture of index 0 alone (as bmpsuite's one-entry file) against
  // ImageMagick.
  if (refimages::HasMagick()) {
    testsupport::TempDir dir;
    const std::string path = (dir.Path() / "one.bmp").string();
    const std::vector<uint8_t> file = MakeBmp(3, 2, 1, 0, {255, 64, 64, 0}, std::vector<uint8_t>(8, 0), 1);
    refimages::WriteBytes(path, file.data(), file.size());
    auto d = Decode(file);
    EXPECT_EQ(refimages::Differences(d->Bitmap, nullptr, refimages::DecodeWithMagick(path)), 0);
  }
}

// 32 bits: all-zero or all-255 fourth bytes give no mask; mixed ones do;
// IgnoreAlpha never makes one.
TEST(BmpRead, ThirtyTwoBitAlphaRules) {
  auto pixels = [](uint8_t a0, uint8_t a1) { return std::vector<uint8_t>{1, 2, 3, a0, 4, 5, 6, a1}; };
  EXPECT_EQ(Decode(MakeBmp(2, 1, 32, 0, {}, pixels(0, 0)))->Mask, nullptr);
  EXPECT_EQ(Decode(MakeBmp(2, 1, 32, 0, {}, pixels(255, 255)))->Mask, nullptr);
  auto mixed = Decode(MakeBmp(2, 1, 32, 0, {}, pixels(0, 200)));
  ASSERT_NE(mixed->Mask, nullptr);
  EXPECT_EQ(mixed->Mask->GetPixel(0, 0), 0);
  EXPECT_EQ(mixed->Mask->GetPixel(1, 0), 200);
  EXPECT_EQ(mixed->Bitmap.GetPixels(1, 0), (TRGB{4, 5, 6}));
  EXPECT_EQ(Decode(MakeBmp(2, 1, 32, 0, {}, pixels(0, 200)), false, false, false, true)->Mask, nullptr);
}

// Run-length codes on a 4 x 2 bottom-up picture (indices read natively).
TEST(BmpRead, RunLengthCodes) {
  std::vector<uint8_t> table(256 * 4, 0);
  struct Case {
    const char* what;
    uint16_t bits;
    std::vector<uint8_t> data;
    uint8_t top[4], bottom[4];
  } cases[] = {
      {"run, end of line, end of bitmap", 8, {3, 5, 0, 0, 0, 1}, {0, 0, 0, 0}, {5, 5, 5, 0}},
      {"absolute odd run with pad", 8, {0, 3, 1, 2, 3, 0, 0, 0, 2, 9, 0, 1}, {9, 9, 0, 0}, {1, 2, 3, 0}},
      {"delta right and up", 8, {1, 7, 0, 2, 2, 1, 1, 8, 0, 1}, {0, 0, 0, 8}, {7, 0, 0, 0}},
      {"pixels past the width are dropped", 8, {4, 4, 2, 9, 0, 0, 0, 3, 1, 2, 3, 0, 0, 1}, {1, 2, 3, 0}, {4, 4, 4, 4}},
      {"4-bit pixels past the width too", 4, {4, 0x44, 2, 0x99, 0, 1}, {0, 0, 0, 0}, {4, 4, 4, 4}},
      {"4-bit run alternates nibbles", 4, {5, 0x12, 0, 0, 0, 1}, {0, 0, 0, 0}, {1, 2, 1, 2}},
      {"4-bit absolute run", 4, {0, 3, 0x12, 0x30, 0, 0, 0, 1}, {0, 0, 0, 0}, {1, 2, 3, 0}},
      {"delta past the picture stops", 8, {1, 6, 0, 2, 9, 0, 1, 5}, {0, 0, 0, 0}, {6, 0, 0, 0}},
      {"absolute run cut by the data end", 8, {0, 5, 1, 2}, {0, 0, 0, 0}, {1, 2, 0, 0}},
      {"pair cut by the data end", 8, {2, 7, 3}, {0, 0, 0, 0}, {7, 7, 0, 0}},
      // The top row is the last one stored: cut inside it, its missing
      // pixels are no picture of colour 0.
      {"top row cut by the data end", 8, {4, 5, 0, 0, 2, 7}, {7, 7, 0, 0}, {5, 5, 5, 5}},
      {"4-bit top row cut by the data end", 4, {4, 0x11, 0, 0, 1, 0x20}, {2, 0, 0, 0}, {1, 1, 1, 1}},
      {"top row whole where the data end", 8, {4, 5, 0, 0, 4, 6}, {6, 6, 6, 6}, {5, 5, 5, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto d = Decode(MakeBmp(4, 2, c.bits, c.bits == 8 ? 1 : 2, table, c.data, 256), true);
    // Data that end before the picture (no end-of-picture code, rows or
    // pixels of the top row left) fail the read; the rows decoded stay.
    EXPECT_EQ(d->Aborted, std::string(c.what).ends_with("cut by the data end"));
    ASSERT_EQ(d->Bitmap.PixelFormat(), ie8p);
    for (int x = 0; x < 4; ++x) {
      EXPECT_EQ(d->Bitmap.GetPixels_ie8(x, 0), c.top[x]) << "top " << x;
      EXPECT_EQ(d->Bitmap.GetPixels_ie8(x, 1), c.bottom[x]) << "bottom " << x;
    }
  }
}

// Indices beyond a short colour table read black instead of memory past it.
TEST(BmpRead, IndicesBeyondTheTable) {
  auto d = Decode(MakeBmp(2, 1, 8, 0, {10, 20, 30, 0, 40, 50, 60, 0}, {1, 200, 0, 0}, 2));
  EXPECT_EQ(d->Bitmap.GetPixels(0, 0), (TRGB{40, 50, 60}));
  EXPECT_EQ(d->Bitmap.GetPixels(1, 0), (TRGB{0, 0, 0}));
  auto r = Decode(MakeBmp(2, 1, 8, 1, {10, 20, 30, 0}, {2, 250, 0, 1}, 1));
  EXPECT_EQ(r->Bitmap.GetPixels(1, 0), (TRGB{0, 0, 0}));
}

// Headerless: the info header at the position, the pixels after the table.
TEST(BmpRead, HeaderlessDib) {
  std::vector<uint8_t> file = ReadFile(DataPath("formats/bmp/v3_8.bmp"));
  const TRef ref = ReadRef(DataPath("formats/bmp/v3_8.pam"));
  const std::vector<uint8_t> dib(file.begin() + 14, file.end());
  auto d = Decode(dib, false, false, true);
  EXPECT_FALSE(d->Aborted);
  EXPECT_EQ(CompareWithRef(d->Bitmap, nullptr, ref), 0);
  auto r = std::make_unique<TDecoded>();
  r->Params.SetIsResource(true);
  TBytesStream s(dib);
  TProgress p;
  IEDecodeBMP(&s, &r->Bitmap, 0, r->Params, p.Rec, false, false, r->Mask, true);
  EXPECT_EQ(CompareWithRef(r->Bitmap, nullptr, ref), 0);
}

// Damaged and hostile files end with the abort flag and no crash.
TEST(BmpRead, DamagedFilesAreRefused) {
  const std::vector<uint8_t> good = ReadFile(DataPath("formats/bmp/v3_24.bmp"));
  auto patched = [&](size_t at, std::vector<uint8_t> bytes) {
    std::vector<uint8_t> f = good;
    std::copy(bytes.begin(), bytes.end(), f.begin() + static_cast<long>(at));
    return f;
  };
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"empty", {}},
      {"not BM", patched(0, {'B', 'A'})},
      {"cut in the file header", std::vector<uint8_t>(good.begin(), good.begin() + 10)},
      {"cut in the info header", std::vector<uint8_t>(good.begin(), good.begin() + 24)},
      {"header size 8", patched(14, {8, 0, 0, 0})},
      {"header size 4 GB", patched(14, {0xFF, 0xFF, 0xFF, 0xFF})},
      {"negative width", patched(18, {0xFF, 0xFF, 0xFF, 0xFF})},
      {"height -2^31", patched(22, {0, 0, 0, 0x80})},
      {"huge picture", patched(18, {0, 0, 0, 0x7F})},
      {"bit count 7", patched(28, {7, 0})},
      {"unknown compression", patched(30, {9, 0, 0, 0})},
      {"RLE8 on 24 bits", patched(30, {1, 0, 0, 0})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(Decode(c.bytes)->Aborted);
  }
  // A file cut in its pixels is refused (before, it loaded with its missing
  // rows black and no sign of failure); the rows read stay in the bitmap.
  auto cut = Decode(std::vector<uint8_t>(good.begin(), good.begin() + 54 + 64 * 5));
  EXPECT_TRUE(cut->Aborted);
  EXPECT_EQ(cut->Bitmap.Height(), 13);
}

// A file without pixel data is a failed load, whatever it claims; an
// uncompressed picture the data cannot fill is refused before its bitmap is
// allocated (a 54-byte header claiming 16384 x 16384 x 32 costs nothing);
// run-length data that ends early may describe a blank picture up to 64 MB,
// beyond which its bytes must stand for the picture.
TEST(BmpRead, PixelDataMustBeThere) {
  const std::vector<uint8_t> huge32 = MakeBmp(16384, 16384, 32, 0, {}, {});
  std::vector<uint8_t> hugeSome = huge32;
  hugeSome.resize(hugeSome.size() + 100, 0x80);
  std::vector<uint8_t> pastEnd = MakeBmp(2, 2, 24, 0, {}, std::vector<uint8_t>(16, 9));
  pastEnd[10] = 200;  // the pixel data offset beyond the file
  struct Case {
    const char* What;
    std::vector<uint8_t> Bytes;
  } cases[] = {
      {"16384 x 16384 x 32, no pixels", huge32},
      {"16384 x 16384 x 32, 100 bytes", hugeSome},
      {"2 x 2 x 24, no pixels", MakeBmp(2, 2, 24, 0, {}, {})},
      {"pixel data offset past the end", pastEnd},
      {"RLE8 without data", MakeBmp(300, 300, 8, 1, std::vector<uint8_t>(1024, 0), {})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    std::unique_ptr<TDecoded> d;
    const int64_t peak = testsupport::PeakHeapDuring([&] { d = Decode(c.Bytes); });
    EXPECT_TRUE(d->Aborted);
    EXPECT_EQ(d->Bitmap.Width(), 0);
    EXPECT_LT(peak, 1 << 20);
  }
  // An end of bitmap right away: a blank 4096 x 4096 picture of colour 0.
  std::vector<uint8_t> table(1024, 0);
  table[0] = 30, table[1] = 20, table[2] = 10;
  const std::vector<uint8_t> blank = MakeBmp(4096, 4096, 8, 1, table, {0, 1});
  auto d = Decode(blank);
  EXPECT_FALSE(d->Aborted);
  ASSERT_EQ(d->Bitmap.Width(), 4096);
  EXPECT_EQ(d->Bitmap.GetPixels(4095, 4095).b, 30);
  // ... which the size limit bounds like any other picture.
  const int64_t limit = IECodecMaxImageBytes.exchange(int64_t{1} << 20);
  auto capped = Decode(blank);
  IECodecMaxImageBytes = limit;
  EXPECT_TRUE(capped->Aborted);
  EXPECT_EQ(capped->Bitmap.Width(), 0);
  // Past 64 MB of bitmap the data must stand for the picture: an end of
  // bitmap alone cannot ask for 8192 x 8192 x 24 bits (192 MB), neither in
  // a file nor as a headerless bitmap ...
  const std::vector<uint8_t> hugeBlank = MakeBmp(8192, 8192, 8, 1, table, {0, 1});
  for (const bool dib : {false, true}) {
    SCOPED_TRACE(dib ? "headerless" : "file");
    const std::vector<uint8_t> bytes(hugeBlank.begin() + (dib ? 14 : 0), hugeBlank.end());
    std::unique_ptr<TDecoded> big;
    const int64_t peak = testsupport::PeakHeapDuring([&] { big = Decode(bytes, false, false, dib); });
    EXPECT_TRUE(big->Aborted);
    EXPECT_EQ(big->Bitmap.Width(), 0);
    EXPECT_LT(peak, 1 << 20);
  }
  // ... while rows of runs that fill a picture past it load (4800 x 4800 x
  // 24 bits, 66 MB from 192 KB of runs).
  std::vector<uint8_t> runs;
  for (int32_t y = 0; y < 4800; ++y) {
    for (int32_t x = 0; x < 4800; x += 255) runs.insert(runs.end(), {uint8_t(std::min(255, 4800 - x)), 0});
    runs.insert(runs.end(), {0, 0});
  }
  runs.insert(runs.end(), {0, 1});
  auto filled = Decode(MakeBmp(4800, 4800, 8, 1, table, runs));
  EXPECT_FALSE(filled->Aborted);
  ASSERT_EQ(filled->Bitmap.Width(), 4800);
  EXPECT_EQ(filled->Bitmap.GetPixels(4799, 0).r, 10);
}

}  // namespace

namespace {

using namespace bmptest;

// Decodes Bytes with a progress handler that records every value it gets
// and, with StopAtFirst, sets the abort flag at its first call.
struct TProgressRun {
  std::vector<int32_t> Seen;
  bool Aborted = false;
  TIEBitmap Bitmap;
};
std::unique_ptr<TProgressRun> DecodeWithProgress(const std::vector<uint8_t>& Bytes, bool StopAtFirst,
                                                 bool Native = false) {
  auto run = std::make_unique<TProgressRun>();
  TProgress p;
  p.Rec.fOnProgress = [&](TObject*, int32_t per) {
    run->Seen.push_back(per);
    if (StopAtFirst) p.Flag = true;
  };
  TIOParamsVals params;
  params.SetIsNativePixelFormat(Native);
  std::unique_ptr<TIEMask> mask;
  TBytesStream s(Bytes);
  IEDecodeBMP(&s, &run->Bitmap, 0, params, p.Rec, false, false, mask, false);
  run->Aborted = p.Aborted();
  return run;
}

// Progress runs per stored row; a handler that sets the abort flag stops the
// row loop, the bitmap keeping its full size.
TEST(BmpRead, ProgressAndAbort) {
  const std::vector<uint8_t> bytes = ReadFile(DataPath("formats/bmp/v3_24.bmp"));
  auto all = DecodeWithProgress(bytes, false);
  EXPECT_FALSE(all->Aborted);
  ASSERT_EQ(all->Seen.size(), 13u);
  EXPECT_EQ(all->Seen.front(), 0);
  EXPECT_EQ(all->Seen.back(), 92);

  auto stopped = DecodeWithProgress(bytes, true);
  EXPECT_TRUE(stopped->Aborted);
  EXPECT_EQ(stopped->Seen.size(), 1u);
  EXPECT_EQ(stopped->Bitmap.Width(), 21);
  EXPECT_EQ(stopped->Bitmap.Height(), 13);
}

// Run-length rows report progress at each row that has one after it (the
// share done once the next row begins), and the abort flag stops decoding
// there: rows not reached keep the allocated content.
TEST(BmpRead, RunLengthProgressAndAbort) {
  const std::vector<uint8_t> bytes = ReadFile(DataPath("formats/bmp/v3_rle8.bmp"));
  const TRef ref = ReadRef(DataPath("formats/bmp/v3_rle8.pam"));
  auto all = DecodeWithProgress(bytes, false);
  EXPECT_FALSE(all->Aborted);
  ASSERT_EQ(all->Seen.size(), 12u);  // 13 rows, each ended by an end of line
  EXPECT_EQ(all->Seen.front(), 15);  // Trunc(2 x 100 / 13)
  EXPECT_EQ(all->Seen.back(), 100);
  EXPECT_EQ(CompareWithRef(all->Bitmap, nullptr, ref), 0);

  for (bool native : {false, true}) {
    SCOPED_TRACE(native ? "native" : "rgb");
    auto stopped = DecodeWithProgress(bytes, true, native);
    EXPECT_TRUE(stopped->Aborted);
    EXPECT_EQ(stopped->Seen.size(), 1u);
    TIEBitmap& c = stopped->Bitmap;
    ASSERT_EQ(c.Height(), 13);
    // The first stored row (the bottom) is decoded; in colour output the top
    // row, white in the picture, was not reached and stays black.
    for (int x = 0; x < 21; ++x) {
      const uint8_t* e = ref.At(x, 12);
      EXPECT_EQ(Pixel(c, x, 12), (TRGB{e[2], e[1], e[0]})) << x;
    }
    if (!native) {
      EXPECT_EQ(Pixel(c, 0, 0), (TRGB{0, 0, 0}));
    }
  }
}

}  // namespace
