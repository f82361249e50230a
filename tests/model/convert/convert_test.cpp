// Pixel-format conversion: every pair of formats on black and white, mid
// values of the direct rules, the grey stretch, ordered dithering, the CIELab
// pair, and the conversions going through a temporary 24-bit copy.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "imaging/model/iebitmap.h"
#include "imaging/model/upcalls.h"
#include "imaging/routines/pixelhelpers.h"
#include "platform/core/exceptions.h"

namespace ie {
namespace {

// The formats whose conversions run without the colour-profile unit.
const TIEPixelFormat kFormats[] = {ie1g, ie8p, ie8g, ie16g, ie24RGB, ie32f, ie48RGB, ieCIELab, ie32RGB};

// Turns the enum value straight into an array index, so the table has to stay in the order of the
// TIEPixelFormat values. The result serves the trace messages of the tests below.
std::string Name(TIEPixelFormat pf) {
  static const char* names[] = {"ienull", "ie1g",   "ie8p",    "ie8g",     "ie16g",   "ie24RGB",
                                "ie32f",  "ieCMYK", "ie48RGB", "ieCIELab", "ie32RGB", "ieVirtual"};
  return names[pf];
}

// Writes a grey level 0..255 into pixel x of row 0 in the bitmap's format.
void PutGray(TIEBitmap& b, int32_t x, uint8_t v) {
  // Levels widen to 16 bits by a factor of 257, which hits both ends exactly: 255 * 257 = 65535,
  // and 128 * 257 = 32896 (0x8080). A 1-bit pixel turns white from level 128 upwards.
  switch (b.PixelFormat()) {
    case ie1g: b.SetPixels_ie1g(x, 0, v >= 128); break;
    case ie8p:
      // The whole palette is rewritten as a grey ramp on each call, so the index stored next is
      // itself the level and earlier pixels keep their meaning.
      for (int i = 0; i < 256; ++i) b.SetPalette(i, IECreateRGB(uint8_t(i), uint8_t(i), uint8_t(i)));
      b.SetPixels_ie8(x, 0, v);
      break;
    case ie8g: b.SetPixels_ie8(x, 0, v); break;
    case ie16g: b.SetPixels_ie16g(x, 0, uint16_t(v * 257)); break;
    case ie24RGB: b.SetPixels_ie24RGB(x, 0, IECreateRGB(v, v, v)); break;
    case ie32f: b.SetPixels_ie32f(x, 0, float(v / 255.0)); break;
    case ie48RGB:
      b.SetPixels_ie48RGB(x, 0, IECreateRGB48(uint16_t(v * 257), uint16_t(v * 257), uint16_t(v * 257)));
      break;
    case ieCIELab: b.SetPixels_ieCIELab(x, 0, IERGB2CIELab(IECreateRGB(v, v, v))); break;
    case ie32RGB: b.SetPixels_ie32RGB(x, 0, IECreateRGBA(v, v, v, 255)); break;
    // FAIL() returns from the enclosing function without a value, so this helper has to stay void.
    default: FAIL();
  }
}

// Reads pixel x of row 0 as a level 0.0..1.0 (red channel for colours).
double GetLevel(TIEBitmap& b, int32_t x) {
  // Brings the formats to one scale by dividing by the largest sample, so a test can compare
  // source and target without knowing either format. Palette pixels are looked up first, because
  // the index alone says nothing about the level.
  switch (b.PixelFormat()) {
    case ie1g: return b.GetPixels_ie1g(x, 0) ? 1 : 0;
    case ie8p: return b.GetPalette(b.GetPixels_ie8(x, 0)).r / 255.0;
    case ie8g: return b.GetPixels_ie8(x, 0) / 255.0;
    case ie16g: return b.GetPixels_ie16g(x, 0) / 65535.0;
    case ie24RGB: return b.GetPixels_ie24RGB(x, 0).r / 255.0;
    case ie32f: return b.GetPixels_ie32f(x, 0);
    case ie48RGB: return b.GetPixels_ie48RGB(x, 0).r / 65535.0;
    case ieCIELab: return b.GetPixels_ieCIELab(x, 0).l / 255.0;
    case ie32RGB: return b.GetPixels_ie32RGB(x, 0).r / 255.0;
    // -1 lies outside the range of levels, so a format without a case here fails the comparisons
    // with 0 and 1.
    default: return -1;
  }
}

std::vector<uint8_t> Row0(TIEBitmap& b) {
  // Returns a copy of the bytes and not the pointer, so that a row taken before a conversion can
  // be compared with the same row afterwards.
  const auto* p = static_cast<const uint8_t*>(b.GetScanLine(0));
  return std::vector<uint8_t>(p, p + IEBitmapRowLen(b.Width(), b.BitCount(), 8));
}

TEST(ConvertTest, EveryPairKeepsBlackAndWhite) {
  for (TIEDitherMethod dither : {ieOrdered, ieThreshold})
    for (TIEPixelFormat sf : kFormats) {
      for (TIEPixelFormat df : kFormats) {
        // The dither method matters just for 1-bit targets, so the threshold pass skips the
        // others. With nine formats that makes 72 ordered pairs and 8 threshold pairs.
        if (sf == df || (df != ie1g && dither == ieThreshold)) continue;
        SCOPED_TRACE(Name(sf) + " -> " + Name(df) + (dither == ieOrdered ? " ordered" : " threshold"));
        TIEBitmap src(2, 1, sf);
        PutGray(src, 0, 0);
        PutGray(src, 1, 255);
        const std::vector<uint8_t> before = Row0(src);
        // The target is allocated first, in the source's size and in the wanted format:
        // CopyAndConvertFormat converts to the format the target already has, and a target of
        // another size is left untouched.
        TIEBitmap dst(2, 1, df);
        dst.SetDefaultDitherMethod(dither);
        dst.CopyAndConvertFormat(&src);
        // 48-bit white reads 65535 / 256 / 255 = 1.0039 as a float.
        EXPECT_NEAR(GetLevel(dst, 0), 0.0, 1e-6);
        EXPECT_NEAR(GetLevel(dst, 1), 1.0, sf == ie48RGB && df == ie32f ? 0.004 : 1e-6);
        // Pairs without a direct rule go through a copy: the source is untouched.
        EXPECT_EQ(src.PixelFormat(), sf);
        EXPECT_EQ(Row0(src), before);
      }
    }
}

TEST(ConvertTest, DirectRulesOnMidValues) {
  {  // grey levels of the primaries through the setter
    // These greys do not follow the 212/713/75 weights that the 16-bit check below uses; those
    // would give 54, 181 and 19 here. The three primaries add up to 254 while white gives 255, so
    // the fraction is cut once, after the channels are summed.
    const struct {
      TRGB c;
      int gray;
    } cases[] = {{IECreateRGB(255, 0, 0), 53},
                 {IECreateRGB(0, 255, 0), 181},
                 {IECreateRGB(0, 0, 255), 20},
                 {IECreateRGB(255, 255, 255), 255}};
    for (const auto& k : cases) {
      TIEBitmap b(3, 2, ie24RGB);
      for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) b.SetPixels_ie24RGB(x, y, k.c);
      b.SetPixelFormat(ie8g);
      ASSERT_EQ(b.PixelFormat(), ie8g);
      for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(b.GetPixels_ie8(x, y), k.gray);
    }
  }
  TIEBitmap g8(1, 1, ie8g);
  g8.SetPixels_ie8(0, 0, 128);
  TIEBitmap g16(1, 1, ie16g), f(1, 1, ie32f), rgb48(1, 1, ie48RGB);
  g16.CopyAndConvertFormat(&g8);
  f.CopyAndConvertFormat(&g8);
  rgb48.CopyAndConvertFormat(&g8);
  EXPECT_EQ(g16.GetPixels_ie16g(0, 0), 32896);
  EXPECT_FLOAT_EQ(f.GetPixels_ie32f(0, 0), float(128 / 255.0));
  EXPECT_EQ(rgb48.GetPixels_ie48RGB(0, 0), IECreateRGB48(32896, 32896, 32896));

  TIEBitmap w16(1, 1, ie16g);
  // The low byte is at its maximum to tell cutting from rounding: the conversion keeps the high
  // byte 0x80, where rounding would give 0x81.
  w16.SetPixels_ie16g(0, 0, 0x80FF);
  TIEBitmap p8(1, 1, ie8p);
  p8.CopyAndConvertFormat(&w16);
  EXPECT_EQ(p8.GetPixels_ie8(0, 0), 0x80);
  EXPECT_EQ(p8.GetPalette(0x80), IECreateRGB(0x80, 0x80, 0x80));

  TIEBitmap c48(1, 1, ie48RGB);
  // High and low bytes differ in all three channels, so swapped bytes or channels would show. The
  // 24-bit result keeps the high bytes.
  c48.SetPixels_ie48RGB(0, 0, IECreateRGB48(0x1234, 0x5678, 0x9ABC));
  TIEBitmap c24(1, 1, ie24RGB), c16(1, 1, ie16g);
  c24.CopyAndConvertFormat(&c48);
  c16.CopyAndConvertFormat(&c48);
  EXPECT_EQ(c24.GetPixels_ie24RGB(0, 0), IECreateRGB(0x12, 0x56, 0x9A));
  // The weights add up to 1000. Here the sum is 987920 + 15782968 + 2970900 = 19741788, and the
  // integer division gives 19741.
  EXPECT_EQ(c16.GetPixels_ie16g(0, 0), (212 * 0x1234 + 713 * 0x5678 + 75 * 0x9ABC) / 1000);

  TIEBitmap red(1, 1, ie24RGB), red16(1, 1, ie16g), white16(1, 1, ie16g);
  red.SetPixels_ie24RGB(0, 0, IECreateRGB(255, 0, 0));
  red16.CopyAndConvertFormat(&red);
  // This is 13893, taken from a red already widened to 65535. Going through the 8-bit grey 53
  // would give 53 * 257 = 13621 instead.
  EXPECT_EQ(red16.GetPixels_ie16g(0, 0), 212 * 65535 / 1000);
  red.SetPixels_ie24RGB(0, 0, IECreateRGB(255, 255, 255));
  white16.CopyAndConvertFormat(&red);
  EXPECT_EQ(white16.GetPixels_ie16g(0, 0), 65535);

  // A palette entry becomes its colour.
  TIEBitmap pal(1, 1, ie8p);
  // Index 7 differs from all three channels of its colour, so copying the index in place of the
  // colour would fail.
  pal.SetPalette(7, IECreateRGB(10, 20, 30));
  pal.SetPixels_ie8(0, 0, 7);
  TIEBitmap pal24(1, 1, ie24RGB);
  pal24.CopyAndConvertFormat(&pal);
  EXPECT_EQ(pal24.GetPixels_ie24RGB(0, 0), IECreateRGB(10, 20, 30));
}

TEST(ConvertTest, FloatsClampInsteadOfWrapping) {
  // In-range values are scaled and cut, not rounded: 0.5 * 255 = 127.5 becomes 127 and 0.5 * 65535
  // = 32767.5 becomes 32767. NAN must come out as 0; C++ does not define its conversion to an
  // integer, so it has to be caught before the cast.
  const struct {
    float v;
    uint8_t b8;
    uint16_t w16;
  } cases[] = {{1.5f, 255, 65535}, {-0.1f, 0, 0}, {0.5f, 127, 32767}, {1.0f, 255, 65535}, {NAN, 0, 0}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.v);
    TIEBitmap f(1, 1, ie32f);
    f.SetPixels_ie32f(0, 0, k.v);
    TIEBitmap g8(1, 1, ie8g), g16(1, 1, ie16g), c24(1, 1, ie24RGB), c48(1, 1, ie48RGB);
    g8.CopyAndConvertFormat(&f);
    g16.CopyAndConvertFormat(&f);
    c24.CopyAndConvertFormat(&f);
    c48.CopyAndConvertFormat(&f);
    EXPECT_EQ(g8.GetPixels_ie8(0, 0), k.b8);
    EXPECT_EQ(g16.GetPixels_ie16g(0, 0), k.w16);
    EXPECT_EQ(c24.GetPixels_ie24RGB(0, 0), IECreateRGB(k.b8, k.b8, k.b8));
    EXPECT_EQ(c48.GetPixels_ie48RGB(0, 0).g, k.w16);
  }
}

TEST(ConvertTest, GrayStretchMapsBlackWhiteRangeAndResetsIt) {
  // The stretch is (in - black) * 255 / (white - black), cut to an integer and held within 0..255.
  // For 50..100 and an input of 75 that is 25 * 255 / 50 = 127.5, hence 127; inputs of 30 and 200
  // end at 0 and 255.
  const struct {
    double black, white;
    uint8_t in, out;
  } cases[] = {
      {50, 100, 50, 0},
      {50, 100, 30, 0},
      {50, 100, 75, 127},
      {50, 100, 100, 255},
      {50, 100, 200, 255},
      // A fractional black value must not push white past 255 (it used to wrap to 1).
      {50.5, 100, 255, 255},
      {50.5, 100, 100, 255},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(testing::Message() << k.black << ".." << k.white << " " << int(k.in));
    TIEBitmap g(1, 1, ie8g);
    g.SetPixels_ie8(0, 0, k.in);
    TIEBitmap c(1, 1, ie24RGB);
    // The range is set on the target, although it is measured in source values.
    c.SetBlackValue(k.black);
    c.SetWhiteValue(k.white);
    c.CopyAndConvertFormat(&g);
    EXPECT_EQ(c.GetPixels_ie24RGB(0, 0), IECreateRGB(k.out, k.out, k.out));
    // The conversion uses the range up: both values are back at 0 afterwards, so a second
    // conversion into the same bitmap needs them set again.
    EXPECT_EQ(c.BlackValue(), 0);
    EXPECT_EQ(c.WhiteValue(), 0);
  }
  // The 16-bit source stretches its own values.
  TIEBitmap w(1, 1, ie16g);
  w.SetPixels_ie16g(0, 0, 30000);
  TIEBitmap c(1, 1, ie24RGB);
  c.SetBlackValue(20000);
  c.SetWhiteValue(40000);
  c.CopyAndConvertFormat(&w);
  // (30000 - 20000) * 255 / 20000 = 127.5, cut to 127. Had the sample been reduced to its high
  // byte first, 117 would lie far below the black value and the pixel would be black.
  EXPECT_EQ(c.GetPixels_ie24RGB(0, 0).r, 127);
}

TEST(ConvertTest, OrderedDitherOfLevel32SetsHalfOfEachBlock) {
  // The Bayer matrix, row-major; pixel (x, y) uses entry [x mod 8][y mod 8].
  const int M[8][8] = {{0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26},
                       {12, 44, 4, 36, 14, 46, 6, 38}, {60, 28, 52, 20, 62, 30, 54, 22},
                       {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
                       {15, 47, 7, 39, 13, 45, 5, 37}, {63, 31, 55, 23, 61, 29, 53, 21}};
  // Neither 19 nor 11 is a multiple of 8, so the matrix has to repeat and break off within a
  // block, and the 1-bit rows end inside a byte.
  TIEBitmap g(19, 11, ie8g);
  g.Fill(128);
  g.SetDefaultDitherMethod(ieOrdered);
  g.SetPixelFormat(ie1g);
  ASSERT_EQ(g.PixelFormat(), ie1g);
  int white = 0;
  for (int y = 0; y < 11; ++y)
    for (int x = 0; x < 19; ++x) {
      // Level 128 sets the pixels whose entry is below 32. In this matrix those are the places
      // where x + y is even, so the expected picture is a checkerboard.
      EXPECT_EQ(g.GetPixels_ie1g(x, y), M[x % 8][y % 8] < 32) << x << "," << y;
      // Counts within the first full block, where the 64 entries occur once each and 32 of them
      // are below 32.
      if (x < 8 && y < 8) white += g.GetPixels_ie1g(x, y);
    }
  EXPECT_EQ(white, 32);
}

// Ordered dithering gives one picture whether the pixels are in memory or in
// a platform bitmap, and in every source format: white (and any colour whose
// channels are all above 250) stays white, black stays black.
TEST(ConvertTest, OrderedDitherIsOnePictureWhereverThePixelsAre) {
  // Converts the bitmap in place and returns its pixels as text, row by row, so that two pictures
  // can be compared as strings. The format check is an EXPECT because ASSERT macros return no
  // value and cannot be used in a lambda that returns a string.
  auto dither = [](TIEBitmap& b) {
    b.SetDefaultDitherMethod(ieOrdered);
    b.SetPixelFormat(ie1g);
    EXPECT_EQ(b.PixelFormat(), ie1g);
    std::string bits;
    for (int y = 0; y < b.Height(); ++y)
      for (int x = 0; x < b.Width(); ++x) bits += b.GetPixels_ie1g(x, y) ? '1' : '0';
    return bits;
  };
  // The counts agree with comparing grey / 4 against the entries 0 to 63: 128 / 4 = 32, and red
  // with grey 53 gives 13. In (250, 255, 255) one channel is not above 250, so the all-white rule
  // does not apply and the pixel at entry 63 stays black.
  const struct {
    TRGB c;
    size_t white;  // per 8 x 8 block
  } cases[] = {{IECreateRGB(255, 255, 255), 64}, {IECreateRGB(251, 252, 253), 64}, {IECreateRGB(250, 255, 255), 63},
               {IECreateRGB(128, 128, 128), 32}, {IECreateRGB(255, 0, 0), 13},     {IECreateRGB(0, 0, 0), 0}};
  for (const auto& k : cases) {
    SCOPED_TRACE(testing::Message() << int(k.c.r) << "," << int(k.c.g) << "," << int(k.c.b));
    std::string pictures[2];
    for (TIELocation loc : {ieMemory, ieTBitmap}) {
      TIEBitmap b;
      // The location has to be chosen before Allocate, which then creates the pixels there.
      b.SetLocation(loc);
      ASSERT_TRUE(b.Allocate(16, 8, ie24RGB));
      ASSERT_EQ(b.Location(), loc);
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x) b.SetPixels_ie24RGB(x, y, k.c);
      // The comparison serves as the index: 0 for memory, 1 for the platform bitmap. The image is
      // two blocks wide, so the count is twice the figure per block.
      pictures[loc == ieTBitmap] = dither(b);
      EXPECT_EQ(std::count(pictures[loc == ieTBitmap].begin(), pictures[loc == ieTBitmap].end(), '1'), 2 * k.white);
    }
    EXPECT_EQ(pictures[0], pictures[1]);
  }
  // A grey level held as 8-bit grey, palette, 16-bit grey or 48-bit colour
  // dithers as the 24-bit grey of that level (row 0 meets matrix entries 0
  // to 63, so it tells the top levels apart).
  for (int v : {0, 1, 128, 250, 251, 255}) {
    std::string want;
    // ie24RGB has to stay first in this list, because its picture becomes the reference for the
    // formats after it.
    for (TIEPixelFormat pf : {ie24RGB, ie8g, ie8p, ie16g, ie48RGB}) {
      SCOPED_TRACE(Name(pf) + " level " + std::to_string(v));
      TIEBitmap b(8, 1, pf);
      for (int x = 0; x < 8; ++x) PutGray(b, x, uint8_t(v));
      if (pf == ie24RGB)
        want = dither(b);
      else
        EXPECT_EQ(dither(b), want);
    }
    // Row 0 meets the entries 0, 48, 12, 60, 3, 51, 15 and 63. Level 128 is above four of them (0,
    // 12, 3, 15), level 250 misses just 63, and level 1 does not even pass entry 0.
    EXPECT_EQ(std::count(want.begin(), want.end(), '1'), v > 250 ? 8 : v == 250 ? 7 : v == 0 ? 0 : v == 1 ? 0 : 4);
  }
}

TEST(ConvertTest, ViaTwentyFourLeavesTheSourceAlone) {
  // Nine pixels take more than one byte per 1-bit row, and the white pixel is in row 1, so both
  // the row step and the bit position matter.
  TIEBitmap bw(9, 2, ie1g);
  bw.Fill(0);
  bw.SetPixels_ie1g(3, 1, true);
  TIEBitmap lab(9, 2, ieCIELab);
  lab.CopyAndConvertFormat(&bw);
  EXPECT_EQ(bw.PixelFormat(), ie1g);
  EXPECT_TRUE(bw.GetPixels_ie1g(3, 1));
  EXPECT_EQ(lab.GetPixels_ieCIELab(3, 1).l, 255);
  EXPECT_EQ(lab.GetPixels_ieCIELab(2, 1).l, 0);

  // A 48-bit image asked for a palette keeps its 16-bit samples.
  TIEBitmap deep(2, 1, ie48RGB);
  // 0x1280 and 0x3456 have low bytes that an 8-bit sample cannot hold, so converting the source
  // itself on the way would be noticed.
  deep.SetPixels_ie48RGB(0, 0, IECreateRGB48(0x1280, 0x3456, 0xFFFF));
  deep.SetPixels_ie48RGB(1, 0, IECreateRGB48(0, 0, 0));
  TIEBitmap p(2, 1, ie8p);
  p.CopyAndConvertFormat(&deep);
  EXPECT_EQ(deep.PixelFormat(), ie48RGB);
  EXPECT_EQ(deep.GetPixels_ie48RGB(0, 0), IECreateRGB48(0x1280, 0x3456, 0xFFFF));
  // The colour is read through the palette because the conversion is free to choose which index an
  // entry gets.
  EXPECT_EQ(p.GetPalette(p.GetPixels_ie8(0, 0)), IECreateRGB(0x12, 0x34, 0xFF));
  EXPECT_EQ(p.GetPalette(p.GetPixels_ie8(1, 0)), IECreateRGB(0, 0, 0));
}

TEST(ConvertTest, RefusedTargetsAndAlpha) {
  TIEBitmap src(4, 3, ie24RGB);
  src.Fill(0xFFFFFF);
  src.AlphaChannel()->SetPixels_ie8(1, 2, 77);
  // The alpha now holds a value other than 255, and the full flag is set to say so.
  src.AlphaChannel()->SetFull(false);

  TIEBitmap other(4, 2, ie8g);  // another size: untouched
  other.Fill(9);
  other.CopyAndConvertFormat(&src);
  EXPECT_EQ(other.GetPixels_ie8(0, 0), 9);
  // A refused conversion does not bring the source's alpha channel over either.
  EXPECT_FALSE(other.HasAlphaChannel());

  TIEBitmap onPlatform;  // a platform-bitmap target: untouched
  onPlatform.SetLocation(ieTBitmap);
  onPlatform.Allocate(4, 3, ie8g);
  onPlatform.Fill(9);
  onPlatform.CopyAndConvertFormat(&src);
  EXPECT_EQ(onPlatform.GetPixels_ie8(3, 2), 9);

  TIEBitmap dst(4, 3, ie32RGB);
  dst.CopyAndConvertFormat(&src);
  // The fourth byte of an ie32RGB pixel and the alpha channel are separate stores. The bytes are
  // filled with 255, while the 77 travels in the channel checked next.
  EXPECT_EQ(dst.GetPixels_ie32RGB(2, 2), IECreateRGBA(255, 255, 255, 255));
  ASSERT_TRUE(dst.HasAlphaChannel());
  EXPECT_EQ(dst.AlphaChannel()->GetPixels_ie8(1, 2), 77);
  EXPECT_EQ(dst.AlphaChannel()->GetPixels_ie8(0, 0), 255);

  // ie24RGB to ie32RGB gives alpha bytes, not an alpha channel; back drops them.
  TIEBitmap plain(2, 1, ie24RGB);
  plain.SetPixels_ie24RGB(0, 0, IECreateRGB(1, 2, 3));
  plain.SetPixelFormat(ie32RGB);
  EXPECT_EQ(plain.GetPixels_ie32RGB(0, 0), IECreateRGBA(1, 2, 3, 255));
  EXPECT_FALSE(plain.HasAlphaChannel());
  plain.SetPixels_ie32RGB(0, 0, IECreateRGBA(1, 2, 3, 4));
  plain.SetPixelFormat(ie24RGB);
  EXPECT_EQ(plain.GetPixels_ie24RGB(0, 0), IECreateRGB(1, 2, 3));
}

TEST(ConvertTest, AConversionThatRaisesLeavesTheImageAsItWas) {
  // CMYK goes through the colour-profile helpers; when they raise (here: no
  // converter installed, whatever the process holds), the image keeps its
  // format, size, pixels, alpha channel and location.
  plat::TScopedHook<TRGB(TCMYK)> noToRGB(IECMYKToRGBHook, nullptr);
  plat::TScopedHook<TCMYK(TRGB)> noToCMYK(IERGBToCMYKHook, nullptr);
  struct Case {
    TIEPixelFormat from, to;
    bool file;
  } cases[] = {{ie24RGB, ieCMYK, false}, {ie8g, ieCMYK, true}, {ieCMYK, ie8g, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(Name(c.from) + " to " + Name(c.to) + (c.file ? " in a file" : ""));
    TIEBitmap b;
    // A minimum file size of 0 makes Allocate put the pixels in a file, so it has to be set first.
    if (c.file) b.SetMinFileSize(0);
    ASSERT_TRUE(b.Allocate(7, 5, c.from));
    for (int y = 0; y < 5; ++y) {
      // Raw bytes are written so that one pattern suits all the formats used. It changes with
      // column and row, so shifted or exchanged rows would differ. The scan line is fetched anew
      // for each row, as a file-backed bitmap may hold one row at a time.
      auto* row = static_cast<uint8_t*>(b.GetScanLine(y));
      for (int64_t k = 0; k < b.RowLen(); ++k) row[k] = static_cast<uint8_t>(k * 5 + y * 31 + 1);
    }
    b.AlphaChannel()->SetPixels_ie8(6, 4, 33);
    b.AlphaChannel()->SetFull(false);
    const TIELocation where = b.Location();
    std::vector<std::vector<uint8_t>> before;
    for (int y = 0; y < 5; ++y) {
      const auto* row = static_cast<const uint8_t*>(b.GetScanLine(y));
      // The bytes are copied out at once, because the row pointer need not stay valid after the
      // next GetScanLine.
      before.emplace_back(row, row + b.RowLen());
    }
    EXPECT_THROW(b.SetPixelFormat(c.to), plat::ENotImplemented);
    // Format and size are ASSERTs because the row comparison below relies on them.
    ASSERT_EQ(b.PixelFormat(), c.from);
    ASSERT_EQ(b.Width(), 7);
    ASSERT_EQ(b.Height(), 5);
    EXPECT_EQ(b.Location(), where);
    for (int y = 0; y < 5; ++y) {
      const auto* row = static_cast<const uint8_t*>(b.GetScanLine(y));
      EXPECT_EQ(std::vector<uint8_t>(row, row + b.RowLen()), before[static_cast<size_t>(y)]) << "row " << y;
    }
    ASSERT_TRUE(b.HasAlphaChannel());
    EXPECT_EQ(b.GetAlpha(6, 4), 33);
  }
}

TEST(ConvertTest, FileBackedBitmapsConvertRowByRow) {
  TIEBitmap src;
  // With a minimum file size of 0 even this small image goes to a file. The conversion then runs
  // within that bitmap, from rows of three bytes per pixel to rows of one.
  src.SetMinFileSize(0);
  ASSERT_TRUE(src.Allocate(33, 17, ie24RGB));
  ASSERT_EQ(src.Location(), ieFile);
  for (int y = 0; y < 17; ++y)
    for (int x = 0; x < 33; ++x)
      src.SetPixels_ie24RGB(x, y, IECreateRGB(uint8_t(x * 7), uint8_t(y * 13), uint8_t(x + y)));
  src.SetPixelFormat(ie8g);
  ASSERT_EQ(src.PixelFormat(), ie8g);
  for (int y = 0; y < 17; ++y)
    for (int x = 0; x < 33; ++x)
      ASSERT_EQ(src.GetPixels_ie8(x, y), IEGrayLevel(uint8_t(x * 7), uint8_t(y * 13), uint8_t(x + y))) << x << "," << y;
}

TEST(ConvertTest, CIELabEndsAndKnownColours) {
  EXPECT_EQ(IERGB2CIELab(IECreateRGB(255, 255, 255)), (TCIELab{255, 0, 0}));
  EXPECT_EQ(IERGB2CIELab(IECreateRGB(0, 0, 0)), (TCIELab{0, 0, 0}));
  EXPECT_EQ(IECIELab2RGB(TCIELab{255, 0, 0}), IECreateRGB(255, 255, 255));
  EXPECT_EQ(IECIELab2RGB(TCIELab{0, 0, 0}), IECreateRGB(0, 0, 0));
  // sRGB primaries in CIELab (D65): red L 53.24 a 80.09 b 67.20, green
  // L 87.73 a -86.18 b 83.18, blue L 32.30 a 79.19 b -107.86 (b wraps as a
  // signed byte).
  const struct {
    // The byte l holds L scaled from 0..100 to 0..255, while a and b are stored unscaled. Red
    // gives 53.24 * 2.55 = 135.8, listed as 135, and green 87.73 * 2.55 = 223.7, listed as 223;
    // the tolerance of 1 leaves room for rounding either way.
    TRGB c;
    int l, a, b;
  } cases[] = {
      {IECreateRGB(255, 0, 0), 135, 80, 67},
      {IECreateRGB(0, 255, 0), 223, -86, 83},
      {IECreateRGB(0, 0, 255), 82, 79, -107},
  };
  for (const auto& k : cases) {
    const TCIELab lab = IERGB2CIELab(k.c);
    EXPECT_NEAR(lab.l, k.l, 1);
    EXPECT_NEAR(lab.a, k.a, 1);
    EXPECT_NEAR(lab.b, k.b, 1);
  }
  // Greys go there and back within the rounding of the byte L.
  for (int v = 0; v < 256; v += 5) {
    const TRGB back = IECIELab2RGB(IERGB2CIELab(IECreateRGB(uint8_t(v), uint8_t(v), uint8_t(v))));
    EXPECT_NEAR(back.r, v, 3) << v;
    EXPECT_NEAR(back.g, v, 3) << v;
    EXPECT_NEAR(back.b, v, 3) << v;
  }
}

}  // namespace
}  // namespace ie

namespace ie {
namespace {

TEST(ConvertTest, PlatformBitmapLocationConvertsInPlace) {
  TIEBitmap b;
  b.SetLocation(ieTBitmap);
  ASSERT_TRUE(b.Allocate(10, 3, ie1g));
  b.Fill(0);
  b.SetPixels_ie1g(4, 1, true);
  // The conversion replaces the pixels of a bitmap kept as a platform bitmap, from 1 bit to 24
  // bits per pixel. The neighbour at x = 3 shows that the white bit did not spread or move.
  b.SetPixelFormat(ie24RGB);
  ASSERT_EQ(b.PixelFormat(), ie24RGB);
  EXPECT_EQ(b.GetPixels_ie24RGB(4, 1), IECreateRGB(255, 255, 255));
  EXPECT_EQ(b.GetPixels_ie24RGB(3, 1), IECreateRGB(0, 0, 0));

  TIEBitmap c;
  c.SetLocation(ieTBitmap);
  ASSERT_TRUE(c.Allocate(10, 3, ie24RGB));
  c.Fill(0);
  c.SetPixels_ie24RGB(2, 2, IECreateRGB(255, 255, 255));
  c.SetDefaultDitherMethod(ieThreshold);
  c.SetPixelFormat(ie1g);
  ASSERT_EQ(c.PixelFormat(), ie1g);
  EXPECT_TRUE(c.GetPixels_ie1g(2, 2));
  EXPECT_FALSE(c.GetPixels_ie1g(1, 2));

  // Continues with b, now 24-bit after the first conversion. Red gives 53 as it does in memory,
  // and the white pixel at (4, 1) has to survive both conversions.
  b.SetPixels_ie24RGB(0, 0, IECreateRGB(255, 0, 0));
  b.SetPixelFormat(ie8g);
  // The conversion must not quietly move the pixels to memory.
  ASSERT_EQ(b.Location(), ieTBitmap);
  ASSERT_EQ(b.PixelFormat(), ie8g);
  EXPECT_EQ(b.GetPixels_ie8(0, 0), 53);
  EXPECT_EQ(b.GetPixels_ie8(4, 1), 255);
}

}  // namespace
}  // namespace ie
