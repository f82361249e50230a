/*
 * Checks the small helpers that the pixel routines build on: colour records and conversions,
 * clamping and rounding, HSL and HSV, palette search, bit runs and channel swaps. Three kinds of
 * evidence are used. Edge cases have tables of expected values, the colour spaces are also
 * converted there and back, and the bit and swap routines are compared with slow loops written in
 * the test itself. Those loops compute the expected buffer before the routine runs, which matters
 * where it works in place. Random inputs come from fixed seeds, so a failing iteration can be
 * repeated.
 */
#include "imaging/routines/pixelhelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "platform/graphics/colors.h"

namespace ie {
namespace {

TEST(PixelRecords, BuildersStoreFieldsInRecordOrder) {
  const TRGB rgb = IECreateRGB(1, 2, 3);
  uint8_t bytes[6];
  std::memcpy(bytes, &rgb, 3);
  EXPECT_EQ(bytes[0], 3);  // blue first
  EXPECT_EQ(bytes[2], 1);

  const TRGBA rgba = IECreateRGBA(1, 2, 3, 4);
  std::memcpy(bytes, &rgba, 4);
  EXPECT_EQ(bytes[0], 3);
  EXPECT_EQ(bytes[1], 2);
  EXPECT_EQ(bytes[2], 1);
  EXPECT_EQ(bytes[3], 4);

  // Each word has two different bytes, so both the channel order and the byte order within a word
  // are visible: 0x0102 is stored as 02, 01.
  const TRGB48 rgb48 = IECreateRGB48(0x0102, 0x0304, 0x0506);
  std::memcpy(bytes, &rgb48, 6);
  EXPECT_EQ(bytes[0], 0x02);  // red first, little-endian words
  EXPECT_EQ(bytes[1], 0x01);
  EXPECT_EQ(bytes[4], 0x06);

  const TCMYK cmyk = IECreateCMYK(9, 8, 7, 6);
  EXPECT_EQ(cmyk.c, 9);
  EXPECT_EQ(cmyk.m, 8);
  EXPECT_EQ(cmyk.y, 7);
  EXPECT_EQ(cmyk.k, 6);
}

TEST(PixelRecords, ColorConversions) {
  // A TColor keeps red in its lowest byte, so red 0x11, green 0x22 and blue 0x33 read as 0x332211,
  // the reverse of the usual written order.
  EXPECT_EQ(IERGBToColor(IECreateRGB(0x11, 0x22, 0x33)), 0x332211);
  EXPECT_EQ(IEColorToRGB(0x332211), IECreateRGB(0x11, 0x22, 0x33));
  // A palette-relative tag in the top byte does not leak into the channels.
  EXPECT_EQ(IEColorToRGB(static_cast<TColor>(0x02332211)), IECreateRGB(0x11, 0x22, 0x33));

  // System colours are resolved first.
  const TColorRef face = ColorToRGB(clBtnFace);
  // The expected colour is asked from ColorToRGB, since the value behind a system colour is not a
  // constant a test could write down.
  EXPECT_EQ(IEColorToRGB(clBtnFace), IECreateRGB(GetRValue(face), GetGValue(face), GetBValue(face)));

  // Read as a little-endian 32-bit value the record is 0xAARRGGBB.
  const TRGBA rgba = IEColorToRGBA(0x332211, 0x80);
  // The record's bytes are 0x33, 0x22, 0x11, 0x80, blue first and alpha last, which a
  // little-endian load turns into 0x80112233.
  uint32_t v = 0;
  std::memcpy(&v, &rgba, 4);
  EXPECT_EQ(v, 0x80112233u);

  EXPECT_TRUE(IERGBEquals(IECreateRGB(1, 2, 3), IECreateRGB(1, 2, 3)));
  EXPECT_FALSE(IERGBEquals(IECreateRGB(1, 2, 3), IECreateRGB(1, 2, 4)));
  EXPECT_FALSE(IERGBEquals(IECreateRGB(1, 2, 3), IECreateRGB(0, 2, 3)));
}

TEST(PixelRecords, GrayUsesLibraryWeights) {
  // The values fit weights of 21, 71 and 8 per cent with one truncating division at the end. Pure
  // red is 5355 div 100 = 53 and pure blue 2040 div 100 = 20. White must be 25500 div 100 = 255;
  // dividing each channel separately would give 53 + 181 + 20 = 254.
  struct Case {
    uint8_t r, g, b;
    int32_t gray;
  } cases[] = {
      {255, 255, 255, 255}, {0, 0, 255, 20}, {0, 255, 0, 181},  // 18105 div 100
      {255, 0, 0, 53},      {0, 0, 0, 0},    {100, 100, 100, 100},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IERGBToGray(IECreateRGB(c.r, c.g, c.b)), c.gray) << int(c.r) << "," << int(c.g) << "," << int(c.b);
}

TEST(Numbers, MinMaxClamp) {
  EXPECT_EQ(IEMin(-3, 2), -3);
  EXPECT_EQ(IEMax(-3, 2), 2);
  // Both large arguments have the top bit set. Compared as signed numbers they would be negative
  // and win, so these two lines pin an unsigned comparison.
  EXPECT_EQ(IEMin64(0xFFFFFFFFFFFFFFF0ull, 5), 5u);
  EXPECT_EQ(IEMin64(7, 0x8000000000000000ull), 7u);

  // On equal arguments the second is returned (visible on signed zeros).
  EXPECT_TRUE(std::signbit(IEMinDouble(0.0, -0.0)));
  // The sign bit is examined because 0.0 == -0.0 holds, and a plain equality check could not tell
  // which argument came back.
  EXPECT_FALSE(std::signbit(IEMinDouble(-0.0, 0.0)));
  EXPECT_TRUE(std::signbit(IEMaxDouble(0.0, -0.0)));
  EXPECT_EQ(IEMinDouble(1.5, 2.5), 1.5);
  EXPECT_EQ(IEMaxDouble(1.5, 2.5), 2.5);

  // With low bound 10 above high bound 3 the order of the tests decides. 5 is below 10 and gives
  // 10, although it is also above 3; 20 is not below 10, so the second test cuts it to 3.
  struct Case {
    int32_t v, lo, hi, want;
  } cases[] = {
      {5, 10, 3, 10},  // the low bound is tested first
      {1, 10, 3, 10}, {20, 10, 3, 3}, {5, 0, 10, 5}, {0, 0, 10, 0}, {10, 0, 10, 10}, {-1, 0, 10, 0}, {11, 0, 10, 10},
  };
  for (const Case& c : cases) EXPECT_EQ(IEClamp(c.v, c.lo, c.hi), c.want) << c.v << " " << c.lo << " " << c.hi;

  EXPECT_EQ(IEClampByte(-1), 0);
  EXPECT_EQ(IEClampByte(0), 0);
  EXPECT_EQ(IEClampByte(255), 255);
  EXPECT_EQ(IEClampByte(256), 255);
  EXPECT_EQ(IEClampByte(std::numeric_limits<int32_t>::min()), 0);
}

TEST(Numbers, CeilAndFloor) {
  // Negative fractions separate these functions from plain truncation, which would turn -0.5 into
  // 0 for both, while the floor must be -1. The 1e-30 rows require even the smallest fraction to
  // count: it would be lost if it were added to 1 before truncating.
  struct Case {
    long double x;
    int32_t ceil, floor;
  } cases[] = {
      {-1.5L, -1, -2},
      {2.0L, 2, 2},
      {2.25L, 3, 2},
      {-2.0L, -2, -2},
      {0.0L, 0, 0},
      {-0.0L, 0, 0},
      {0.5L, 1, 0},
      {-0.5L, 0, -1},
      {1e-30L, 1, 0},
      {-1e-30L, 0, -1},
      // Results beyond 32 bits saturate instead of wrapping.
      {1e12L, std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max()},
      {-1e12L, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::min()},
      {HUGE_VALL, std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max()},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IECeil(c.x), c.ceil) << static_cast<double>(c.x);
    EXPECT_EQ(IEFloor(c.x), c.floor) << static_cast<double>(c.x);
  }
  // NaN fails every ordered comparison, so range checks alone may let it through to an integer
  // conversion that C++ leaves undefined. The required result is 0.
  EXPECT_EQ(IECeil(std::nanl("")), 0);
  EXPECT_EQ(IEFloor(std::nanl("")), 0);
}

TEST(Numbers, SwapsAndOrderCorners) {
  int32_t a = 1, b = 2;
  IESwapInt(a, b);
  EXPECT_EQ(a, 2);
  EXPECT_EQ(b, 1);
  uint8_t c = 7, d = 9;
  IESwapByte(c, d);
  EXPECT_EQ(c, 9);
  EXPECT_EQ(d, 7);
  double e = 1.5, f = -2.5;
  IESwapDouble(e, f);
  EXPECT_EQ(e, -2.5);
  EXPECT_EQ(f, 1.5);

  // Each axis is ordered on its own: (3, 2) and (1, 4) become (1, 2) and (3, 4), a swap of the x
  // values only. Equal corners stay as they are.
  struct Case {
    int32_t x1, y1, x2, y2, ox1, oy1, ox2, oy2;
  } cases[] = {
      {1, 2, 3, 4, 1, 2, 3, 4}, {3, 2, 1, 4, 1, 2, 3, 4}, {1, 4, 3, 2, 1, 2, 3, 4},
      {3, 4, 1, 2, 1, 2, 3, 4}, {5, 5, 5, 5, 5, 5, 5, 5},
  };
  // Taken by value because the call reorders the four coordinates in place.
  for (Case k : cases) {
    IEOrderCorners(k.x1, k.y1, k.x2, k.y2);
    EXPECT_EQ(k.x1, k.ox1);
    EXPECT_EQ(k.y1, k.oy1);
    EXPECT_EQ(k.x2, k.ox2);
    EXPECT_EQ(k.y2, k.oy2);
  }
}

// ---------------------------------------------------------------------------
// HSL

// Reference values from Python's colorsys (rgb_to_hls, reordered).
struct HslRef {
  uint8_t r, g, b;
  // All three run from 0 to 1, with hue as a fraction of a full turn, so green is 1/3 and not 120.
  double h, s, l;
};
// Example for (128, 64, 32): the largest and smallest channels add up to 160, so l = 160 / 510 =
// 0.3137. Their difference is 96, so s = 96 / 160 = 0.6 and h = (64 - 32) / 96 / 6 = 0.0556. In
// the upper half of lightness the divisor changes: (254, 255, 253) has s = 2 / (510 - 508) = 1. A
// negative hue gains a full turn, as in (200, 10, 100): -0.0789 becomes 0.9211.
const HslRef kRgbToHsl[] = {
    {0, 0, 0, 0, 0, 0},
    {255, 255, 255, 0, 0, 1},
    {255, 0, 0, 0, 1, 0.5},
    {0, 255, 0, 0.33333333333333331, 1, 0.5},
    {0, 0, 255, 0.66666666666666663, 1, 0.5},
    {255, 255, 0, 0.16666666666666666, 1, 0.5},
    {0, 255, 255, 0.5, 1, 0.5},
    {255, 0, 255, 0.83333333333333337, 1, 0.5},
    {128, 64, 32, 0.055555555555555559, 0.59999999999999998, 0.31372549019607843},
    {1, 2, 3, 0.58333333333333337, 0.5, 0.0078431372549019607},
    {254, 255, 253, 0.25, 1, 0.99607843137254903},
    {200, 10, 100, 0.92105263157894735, 0.90476190476190488, 0.41176470588235292},
    {233, 110, 39, 0.060996563573883167, 0.81512605042016795, 0.53333333333333333},
    {62, 195, 236, 0.53927203065134099, 0.82075471698113212, 0.58431372549019611},
    {173, 60, 250, 0.76578947368421046, 0.95000000000000018, 0.60784313725490191},
    {42, 67, 113, 0.607981220657277, 0.45806451612903232, 0.30392156862745096},
    {12, 22, 115, 0.65048543689320393, 0.8110236220472441, 0.24901960784313726},
    {54, 65, 150, 0.64756944444444453, 0.47058823529411764, 0.40000000000000002},
    {93, 209, 212, 0.50420168067226889, 0.58048780487804896, 0.59803921568627449},
    {116, 127, 44, 0.18875502008032127, 0.4853801169590643, 0.33529411764705885},
    {188, 103, 111, 0.98431372549019613, 0.38812785388127863, 0.57058823529411762},
    {243, 128, 144, 0.97681159420289854, 0.82733812949640273, 0.72745098039215683},
    {110, 235, 98, 0.31873479318734793, 0.77401129943502789, 0.65294117647058825},
    {151, 21, 246, 0.76296296296296295, 0.92592592592592604, 0.52352941176470591},
    {74, 67, 215, 0.6745495495495496, 0.64912280701754388, 0.55294117647058827},
    {129, 51, 246, 0.73333333333333339, 0.91549295774647887, 0.58235294117647063},
    {178, 49, 46, 0.0037878787878787659, 0.58928571428571419, 0.4392156862745098},
    {156, 248, 63, 0.24954954954954953, 0.92964824120603029, 0.6098039215686275},
    {48, 196, 149, 0.44707207207207206, 0.60655737704918034, 0.47843137254901963},
    {10, 244, 201, 0.46937321937321935, 0.92125984251968507, 0.49803921568627452},
    {195, 227, 134, 0.22401433691756276, 0.62416107382550323, 0.70784313725490189},
    {33, 90, 227, 0.61769759450171824, 0.77599999999999991, 0.50980392156862742},
};

// colorsys.hls_to_rgb, channels x 255 rounded.
struct HslToRgbRef {
  double h, s, l;
  int r, g, b;
};
// Example for (0.5, 0.5, 0.25): the high level is 0.25 x 1.5 = 0.375 and the low level 2 x 0.25 -
// 0.375 = 0.125. Times 255 these round to 96 and 32, and hue 0.5 is cyan, so red gets the low one.
const HslToRgbRef kHslToRgb[] = {
    {0.0, 1.0, 0.5, 255, 0, 0},
    {0.3333333333333333, 1.0, 0.5, 0, 255, 0},
    {0.6666666666666666, 1.0, 0.5, 0, 0, 255},
    {0.5, 0.5, 0.25, 32, 96, 96},
    {0.9, 0.3, 0.8, 219, 189, 207},
    {0.05, 1.0, 0.75, 255, 166, 128},
    {0.999, 0.999, 0.001, 1, 0, 0},
    {0.7788, 0.3247, 0.2958, 84, 51, 100},
    {0.0101, 0.2397, 0.2378, 75, 48, 46},
    {0.2189, 0.9344, 0.1541, 53, 76, 3},
    {0.0844, 0.67, 0.0282, 12, 7, 2},
    {0.4543, 0.089, 0.1454, 34, 40, 39},
    {0.0353, 0.2748, 0.6483, 190, 151, 141},
    {0.232, 0.0948, 0.456, 119, 127, 105},
    {0.3966, 0.1811, 0.2676, 56, 81, 65},
    {0.5296, 0.5969, 0.6993, 133, 208, 224},
    {0.6382, 0.6614, 0.659, 111, 130, 226},
    {0.487, 0.1337, 0.6473, 153, 177, 175},
    {0.7484, 0.8448, 0.6217, 157, 77, 240},
    {0.384, 0.734, 0.4104, 28, 181, 75},
    {0.8247, 0.7714, 0.8119, 240, 170, 244},
    {0.5971, 0.9178, 0.5401, 30, 120, 245},
    {0.4142, 0.2669, 0.0338, 6, 11, 9},
    {0.8087, 0.4513, 0.7987, 220, 181, 227},
    {0.7953, 0.1413, 0.4585, 126, 100, 133},
    {0.4439, 0.9786, 0.5656, 36, 253, 180},
    {0.6603, 0.7592, 0.5912, 72, 78, 230},
};

TEST(Hsl, RgbToHslMatchesReference) {
  for (const HslRef& c : kRgbToHsl) {
    // Outside the valid range, so an output that the call failed to set cannot pass.
    double h = -1, s = -1, l = -1;
    IERGBToHSL(IECreateRGB(c.r, c.g, c.b), h, s, l);
    EXPECT_NEAR(h, c.h, 1e-12) << int(c.r) << "," << int(c.g) << "," << int(c.b);
    EXPECT_NEAR(s, c.s, 1e-12) << int(c.r) << "," << int(c.g) << "," << int(c.b);
    EXPECT_NEAR(l, c.l, 1e-12) << int(c.r) << "," << int(c.g) << "," << int(c.b);
  }
  // Grey: hue and saturation 0, lightness grey / 255.
  double h, s, l;
  // With equal channels the difference is 0 and the hue formula would divide 0 by 0, so grey needs
  // its own path and exact zeros come out.
  IERGBToHSL(IECreateRGB(77, 77, 77), h, s, l);
  EXPECT_EQ(h, 0);
  EXPECT_EQ(s, 0);
  EXPECT_DOUBLE_EQ(l, 77 / 255.0);
}

TEST(Hsl, HslToRgbMatchesReferenceWithinOne) {
  for (const HslToRgbRef& c : kHslToRgb) {
    const TRGB rgb = IEHSLToRGB(c.h, c.s, c.l);
    // A tolerance of one allows for products that land on or next to a half. Saturation 1 with
    // lightness 0.75 has a low level of 0.5, which is 127.5 before rounding.
    EXPECT_NEAR(rgb.r, c.r, 1) << c.h << " " << c.s << " " << c.l;
    EXPECT_NEAR(rgb.g, c.g, 1) << c.h << " " << c.s << " " << c.l;
    EXPECT_NEAR(rgb.b, c.b, 1) << c.h << " " << c.s << " " << c.l;
  }
}

TEST(Hsl, WrapsClampsAndRoundsHalvesToEven) {
  // Hue wrapped once, saturation and lightness clamped.
  EXPECT_EQ(IEHSLToRGB(1.25, 0.6, 0.4), IEHSLToRGB(0.25, 0.6, 0.4));
  // One turn is added to a negative hue: -0.25 becomes 0.75.
  EXPECT_EQ(IEHSLToRGB(-0.25, 0.6, 0.4), IEHSLToRGB(0.75, 0.6, 0.4));
  EXPECT_EQ(IEHSLToRGB(0.3, 1.7, 0.4), IEHSLToRGB(0.3, 1.0, 0.4));
  EXPECT_EQ(IEHSLToRGB(0.3, -2, 0.4), IEHSLToRGB(0.3, 0, 0.4));
  // Lightness is clamped to 1 here and to 0 below. At both ends the channels coincide, so hue and
  // saturation no longer matter.
  EXPECT_EQ(IEHSLToRGB(0.3, 0.5, 3), IECreateRGB(255, 255, 255));
  EXPECT_EQ(IEHSLToRGB(0.3, 0.5, -3), IECreateRGB(0, 0, 0));

  // L x 255 exactly on a half: 2.5 -> 2, 3.5 -> 4, 127.5 -> 128.
  struct Tie {
    double l;
    uint8_t want;
  } ties[] = {{2.5 / 255, 2}, {3.5 / 255, 4}, {0.5, 128}, {0.5 / 255, 0}, {254.5 / 255, 254}};
  for (const Tie& t : ties) {
    // Dividing by 255 and multiplying back need not restore the exact half in floating point.
    // Without this check a case could quietly stop being a tie and no longer test the rounding
    // rule.
    ASSERT_EQ(t.l * 255, std::floor(t.l * 255) + 0.5);  // really a tie
    EXPECT_EQ(IEHSLToRGB(0.7, 0, t.l), IECreateRGB(t.want, t.want, t.want)) << t.l;
  }

  // NaN arguments give defined results instead of reaching the rounding.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // NaN counts as 0 for saturation and for lightness, hence the black result. For a NaN or
  // infinite hue the test only requires that the call returns and fixes no colour.
  EXPECT_EQ(IEHSLToRGB(0.3, nan, 0.4), IEHSLToRGB(0.3, 0, 0.4));
  EXPECT_EQ(IEHSLToRGB(0.3, 0.5, nan), IECreateRGB(0, 0, 0));
  (void)IEHSLToRGB(nan, 0.5, 0.5);
  (void)IEHSLToRGB(std::numeric_limits<double>::infinity(), 0.5, 0.5);
}

TEST(Hsl, RoundTripIsExactOnASampleOfColours) {
  // The steps 5, 7 and 3 give 52 x 37 x 86 = 165464 colours, mostly with unequal channels, while
  // greys such as 0 and 105 still occur.
  for (int r = 0; r < 256; r += 5)
    for (int g = 0; g < 256; g += 7)
      for (int b = 0; b < 256; b += 3) {
        const TRGB c = IECreateRGB(r, g, b);
        double h, s, l;
        IERGBToHSL(c, h, s, l);
        ASSERT_GE(h, 0);
        ASSERT_LE(h, 1);
        ASSERT_GE(s, 0);
        ASSERT_LE(s, 1);
        // Equality can be exact because h, s and l stay in double precision between the two calls:
        // their error is far below the half level that would change a rounded channel.
        ASSERT_EQ(IEHSLToRGB(h, s, l), c) << r << "," << g << "," << b;
      }
}

// ---------------------------------------------------------------------------
// HSV

TEST(Hsv, RgbToHsvEdgeValues) {
  // The channels are scaled to 0..99 and rounded before anything else: 128 x 99 / 255 = 49.69
  // becomes 50. In the same way blue 3 becomes 1 and blue 5 becomes 2, which is why two nearly
  // equal reds end up at hues 0 and 359.
  struct Case {
    uint8_t r, g, b;
    int32_t h, s, v;
  } cases[] = {
      {255, 0, 0, 0, 99, 99},
      {0, 0, 255, 240, 99, 99},
      {0, 0, 0, 0, 0, 0},
      {0, 255, 0, 120, 99, 99},
      {255, 255, 255, 0, 0, 99},
      {128, 128, 128, 0, 0, 50},
      {255, 0, 255, 300, 99, 99},
      {255, 255, 0, 60, 99, 99},
      // r' = 50, g' = 25, b' = 12: h = (25 - 12) x 60 div 38 = 20, s = 38 x 99 div 50 = 75.
      {128, 64, 32, 20, 75, 50},
      // Red the maximum, blue above green: (0 - 1) x 60 div 99 truncates to 0;
      // (0 - 2) x 60 div 99 = -1 wraps to 359.
      {255, 0, 3, 0, 99, 99},
      {255, 0, 5, 359, 99, 99},
  };
  for (const Case& c : cases) {
    int32_t h = -1, s = -1, v = -1;
    IERGBToHSV(IECreateRGB(c.r, c.g, c.b), h, s, v);
    EXPECT_EQ(h, c.h) << int(c.r) << "," << int(c.g) << "," << int(c.b);
    EXPECT_EQ(s, c.s) << int(c.r) << "," << int(c.g) << "," << int(c.b);
    EXPECT_EQ(v, c.v) << int(c.r) << "," << int(c.g) << "," << int(c.b);
  }
}

TEST(Hsv, HsvToRgbWrapsAndClamps) {
  EXPECT_EQ(IEHSVToRGB(0, 99, 99), IECreateRGB(255, 0, 0));
  EXPECT_EQ(IEHSVToRGB(120, 99, 99), IECreateRGB(0, 255, 0));
  EXPECT_EQ(IEHSVToRGB(240, 99, 99), IECreateRGB(0, 0, 255));
  // Without saturation the hue has no effect, and only the value sets the grey.
  EXPECT_EQ(IEHSVToRGB(90, 0, 99), IECreateRGB(255, 255, 255));
  EXPECT_EQ(IEHSVToRGB(90, 0, 50), IECreateRGB(129, 129, 129));  // 50 / 99 x 255 = 128.79
  EXPECT_EQ(IEHSVToRGB(-30, 70, 80), IEHSVToRGB(330, 70, 80));
  EXPECT_EQ(IEHSVToRGB(400, 70, 80), IEHSVToRGB(40, 70, 80));
  EXPECT_EQ(IEHSVToRGB(-360, 70, 80), IEHSVToRGB(0, 70, 80));
  EXPECT_EQ(IEHSVToRGB(719, 70, 80), IEHSVToRGB(359, 70, 80));
  EXPECT_EQ(IEHSVToRGB(360, 70, 80), IEHSVToRGB(0, 70, 80));
  EXPECT_EQ(IEHSVToRGB(200, 150, 80), IEHSVToRGB(200, 99, 80));
  EXPECT_EQ(IEHSVToRGB(200, 50, 150), IEHSVToRGB(200, 50, 99));
  // Saturation is clamped to 0, so hues 200 and 0 must give the same grey.
  EXPECT_EQ(IEHSVToRGB(200, -5, 40), IEHSVToRGB(0, 0, 40));
  EXPECT_EQ(IEHSVToRGB(200, 50, -5), IECreateRGB(0, 0, 0));
  // Hues beyond what one wrap brings back are reduced modulo 360.
  EXPECT_EQ(IEHSVToRGB(720, 70, 80), IEHSVToRGB(0, 70, 80));
  EXPECT_EQ(IEHSVToRGB(1000, 70, 80), IEHSVToRGB(280, 70, 80));
  EXPECT_EQ(IEHSVToRGB(-1000, 70, 80), IEHSVToRGB(80, 70, 80));
  // The expected hue is worked out in 64 bits. The remainder keeps the sign of the dividend, so it
  // is -128 here, and adding 360 gives 232; the last % 360 is for remainders that were not
  // negative.
  EXPECT_EQ(
      IEHSVToRGB(std::numeric_limits<int32_t>::min(), 70, 80),
      IEHSVToRGB(static_cast<int32_t>((static_cast<int64_t>(std::numeric_limits<int32_t>::min()) % 360 + 360) % 360),
                 70, 80));
  (void)IEHSVToRGB(std::numeric_limits<int32_t>::max(), 99, 99);

  // One value per sector: hue 30 + 60k, S 99, V 99 -> p = 0, q = t = 50 -> 129.
  // (V x S x f) div 5940 = 99 x 99 x 30 div 5940 = 49, so q = t = 50.
  const TRGB sectors[6] = {IECreateRGB(255, 129, 0), IECreateRGB(129, 255, 0), IECreateRGB(0, 255, 129),
                           IECreateRGB(0, 129, 255), IECreateRGB(129, 0, 255), IECreateRGB(255, 0, 129)};
  // The six expected colours are the six arrangements of 255, 129 and 0, so two sectors exchanged
  // by mistake cannot both pass.
  for (int k = 0; k < 6; ++k) EXPECT_EQ(IEHSVToRGB(30 + 60 * k, 99, 99), sectors[k]) << k;
}

TEST(Hsv, RoundTripStaysClose) {
  // The 0..99 scale and whole-degree hues lose precision, but a colour must
  // come back near itself; a wrong sector or channel would be far off.
  int worst = 0;
  for (int r = 0; r < 256; r += 5)
    for (int g = 0; g < 256; g += 7)
      for (int b = 0; b < 256; b += 3) {
        int32_t h, s, v;
        IERGBToHSV(IECreateRGB(r, g, b), h, s, v);
        ASSERT_GE(h, 0);
        // 360 is not a valid result: a full turn has to come out as 0.
        ASSERT_LE(h, 359);
        ASSERT_GE(s, 0);
        ASSERT_LE(s, 99);
        ASSERT_GE(v, 0);
        ASSERT_LE(v, 99);
        const TRGB back = IEHSVToRGB(h, s, v);
        worst = std::max({worst, std::abs(back.r - r), std::abs(back.g - g), std::abs(back.b - b)});
      }
  // One step of the 0..99 scale is 255 / 99 = 2.58 channel levels, so errors of a few levels are
  // unavoidable. The bound applies to the worst single channel of the whole sample.
  EXPECT_LE(worst, 4);
}

// ---------------------------------------------------------------------------
// Palette

TEST(Palette, NearestIndexBySumOfDifferences) {
  const TRGB pal[] = {IECreateRGB(10, 10, 10), IECreateRGB(25, 0, 0), IECreateRGB(25, 0, 0), IECreateRGB(0, 0, 0)};
  // Sum of differences: 30 against 25; a squared distance would pick entry 0.
  EXPECT_EQ(IENearestPaletteIndex(pal, 3, IECreateRGB(0, 0, 0)), 1);
  // Equal entries: the first wins.
  EXPECT_EQ(IENearestPaletteIndex(pal, 3, IECreateRGB(25, 0, 0)), 1);
  // Only the count changes: with 4 entries the exact black at index 3 comes into reach, while a
  // count of 3 above had to settle for index 1.
  EXPECT_EQ(IENearestPaletteIndex(pal, 4, IECreateRGB(0, 0, 0)), 3);
  EXPECT_EQ(IENearestPaletteIndex(pal, 0, IECreateRGB(0, 0, 0)), 0);
  // A count of 0 returns index 0 without an entry behind it, so the pointer may be null then, and
  // callers must not take the result as proof of a match.
  EXPECT_EQ(IENearestPaletteIndex(nullptr, 0, IECreateRGB(0, 0, 0)), 0);
  // Even the farthest possible colour finds an entry.
  const TRGB black[] = {IECreateRGB(0, 0, 0)};
  // The distance is 3 x 255 = 765, more than a byte can hold, so neither the sum nor the starting
  // minimum may be that narrow.
  EXPECT_EQ(IENearestPaletteIndex(black, 1, IECreateRGB(255, 255, 255)), 0);
}

// ---------------------------------------------------------------------------
// Bits

// Test-side model of a bit run: bit i of a buffer, most significant first.
bool ModelBit(const std::vector<uint8_t>& buf, int64_t i) { return (buf[i / 8] >> (7 - i % 8)) & 1; }
// Changes one bit and keeps the other seven: bit 9 is in byte 1 under mask 0x40. The run tests
// build their expected buffers bit by bit with this pair, independently of the routines being
// tested.
void ModelSetBit(std::vector<uint8_t>& buf, int64_t i, bool v) {
  if (v)
    buf[i / 8] = static_cast<uint8_t>(buf[i / 8] | (0x80 >> (i % 8)));
  else
    buf[i / 8] = static_cast<uint8_t>(buf[i / 8] & ~(0x80 >> (i % 8)));
}

TEST(Bits, GetAndSetMostSignificantFirst) {
  uint8_t buf[2] = {0, 0};
  IESetBit(buf, 0, true);
  IESetBit(buf, 9, true);
  EXPECT_EQ(buf[0], 0x80);
  EXPECT_EQ(buf[1], 0x40);
  EXPECT_TRUE(IEGetBit(buf, 0));
  EXPECT_FALSE(IEGetBit(buf, 1));
  EXPECT_TRUE(IEGetBit(buf, 9));
  // Clearing must affect its own bit alone, so byte 1 keeps the bit set earlier.
  IESetBit(buf, 0, false);
  EXPECT_EQ(buf[0], 0x00);
  EXPECT_EQ(buf[1], 0x40);
}

TEST(Bits, CopyBitRunChangesOnlyTheRun) {
  // 3 bits from source bit 6 to destination bit 7: only bits 7, 8, 9 change.
  const uint8_t src[2] = {0x03, 0x80};  // bits 6, 7, 8 set
  // Two passes, ones copied into zeros and zeros copied into ones, because a routine that only
  // sets bits, or only clears them, would pass one of the two.
  for (uint8_t fill : {uint8_t{0x00}, uint8_t{0xFF}}) {
    uint8_t dst[3] = {fill, fill, fill};
    const uint8_t zeros[2] = {0, 0};
    // The run crosses a byte boundary in the destination: over zeros the result is 0x01, 0xC0,
    // 0x00. The last argument is the source length in bytes.
    IECopyBitRun(dst, fill ? zeros : src, 7, 6, 3, 2);
    for (int i = 0; i < 24; ++i) {
      const bool inRun = i >= 7 && i <= 9;
      EXPECT_EQ(IEGetBit(dst, i), inRun ? fill == 0 : fill != 0) << "bit " << i << " fill " << int(fill);
    }
  }
}

TEST(Bits, CopyBitRunDoesNothingForEmptyRunsOrNegativeOffsets) {
  // Ones over zeros, so a single bit copied by any of these calls would show.
  const uint8_t src[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  uint8_t dst[4] = {0, 0, 0, 0};
  IECopyBitRun(dst, src, 0, 0, 0, 4);
  IECopyBitRun(dst, src, 0, 0, -5, 4);
  IECopyBitRun(dst, src, -1, 0, 8, 4);
  IECopyBitRun(dst, src, 0, -1, 8, 4);
  IECopyBitByBit(dst, src, 0, 0, 0);
  IECopyBitByBit(dst, src, -1, 0, 8);
  IECopyBitByBit(dst, src, 0, -1, 8);
  for (uint8_t b : dst) EXPECT_EQ(b, 0);
}

TEST(Bits, CopyBitRunMatchesBitModelOnRandomRuns) {
  std::mt19937 rng(5103);
  for (int iter = 0; iter < 4000; ++iter) {
    const int64_t srcLen = 1 + rng() % 40;
    const int64_t dstLen = 1 + rng() % 40;
    const int64_t srcBit = rng() % (srcLen * 8);
    const int64_t destBit = rng() % (dstLen * 8);
    // Keeps the run inside both buffers, whichever has less room left after its offset. The source
    // limit below is the only thing that can then cut it short.
    const int64_t maxCount = std::min(srcLen * 8 - srcBit, dstLen * 8 - destBit);
    const int64_t count = 1 + rng() % maxCount;
    // Usually the whole source; sometimes a limit that cuts the run short.
    const int64_t limit = rng() % 4 == 0 ? static_cast<int64_t>(rng() % (srcLen + 1)) : srcLen;

    std::vector<uint8_t> src(srcLen), dst(dstLen);
    for (auto& b : src) b = static_cast<uint8_t>(rng());
    for (auto& b : dst) b = static_cast<uint8_t>(rng());
    // Only the bytes inside the limit exist, so reading past it is caught.
    std::vector<uint8_t> srcLimited(src.begin(), src.begin() + limit);

    std::vector<uint8_t> want = dst;
    for (int64_t i = 0; i < count; ++i) {
      const int64_t sb = srcBit + i;
      // Source bits past the limit count as 0 and are still written, so the destination does not
      // keep its old bits there. With a limit of 2, source bits from 16 onwards arrive as zeros.
      ModelSetBit(want, destBit + i, sb / 8 < limit ? ModelBit(src, sb) : false);
    }
    std::vector<uint8_t> got = dst;
    IECopyBitRun(got.data(), srcLimited.data(), destBit, srcBit, count, limit);
    ASSERT_EQ(got, want) << "iter " << iter << " destBit " << destBit << " srcBit " << srcBit << " count " << count
                         << " limit " << limit;

    // The bit-by-bit routine is held to the same model only when the whole source is available.
    if (limit == srcLen) {
      std::vector<uint8_t> byBit = dst;
      IECopyBitByBit(byBit.data(), src.data(), destBit, srcBit, count, srcLen);
      ASSERT_EQ(byBit, want) << "iter " << iter;
    }
  }
}

TEST(Bits, CopyBitRunWithinOneBufferActsAsIfThroughACopy) {
  // Moving a row left or right inside itself (as the 1-bit flips and
  // rotations do) gives what a copy of the source would give.
  std::mt19937 rng(77);
  for (int iter = 0; iter < 1000; ++iter) {
    // Now and then a row longer than the stack scratch area.
    const int64_t len = iter % 100 == 0 ? 5000 + rng() % 100 : 2 + rng() % 300;
    std::vector<uint8_t> row(len);
    for (auto& b : row) b = static_cast<uint8_t>(rng());
    const int64_t srcBit = rng() % (len * 8);
    const int64_t destBit = rng() % (len * 8);
    // The larger offset decides how many bits fit, so that neither the source run nor the
    // destination run leaves the row.
    const int64_t count = 1 + rng() % (len * 8 - std::max(srcBit, destBit));
    std::vector<uint8_t> want = row;
    // Reads from the untouched row and writes to the copy, so overlapping runs cannot disturb the
    // expectation. This has to come before the call, which overwrites the row.
    for (int64_t i = 0; i < count; ++i) ModelSetBit(want, destBit + i, ModelBit(row, srcBit + i));
    IECopyBitRun(row.data(), row.data(), destBit, srcBit, count, len);
    ASSERT_EQ(row, want) << "iter " << iter;
  }
}

TEST(Bits, CopyBitRunLongRun) {
  // A run longer than the stack scratch area (through a heap buffer).
  std::mt19937 rng(3);
  std::vector<uint8_t> src(5000), dst(5000, 0xA5);
  for (auto& b : src) b = static_cast<uint8_t>(rng());
  std::vector<uint8_t> want = dst;
  // 39917 bits, not a whole number of bytes. Offsets 13 and 5 are both bit 5 of their byte, so
  // source and destination are aligned alike, and the run ends two bits into destination byte
  // 4991. The bytes after it must keep 0xA5.
  const int64_t count = 4990 * 8 - 3;
  for (int64_t i = 0; i < count; ++i) ModelSetBit(want, 13 + i, ModelBit(src, 5 + i));
  IECopyBitRun(dst.data(), src.data(), 13, 5, count, static_cast<int64_t>(src.size()));
  EXPECT_EQ(dst, want);
}

TEST(ChannelOrder, SwapsRedAndBlue) {
  uint8_t px[7] = {1, 2, 3, 4, 5, 6, 99};
  IESwapRB(px, 2);
  EXPECT_EQ((std::vector<uint8_t>(px, px + 7)), (std::vector<uint8_t>{3, 2, 1, 6, 5, 4, 99}));
  // Zero and negative counts change nothing: red and blue stay exchanged, so the first byte is
  // still 3.
  IESwapRB(px, 0);
  IESwapRB(px, -1);
  EXPECT_EQ(px[0], 3);

  const uint8_t src[6] = {1, 2, 3, 4, 5, 6};
  uint8_t dst[7] = {0, 0, 0, 0, 0, 0, 99};
  IECopySwapRB(dst, src, 2);
  EXPECT_EQ((std::vector<uint8_t>(dst, dst + 7)), (std::vector<uint8_t>{3, 2, 1, 6, 5, 4, 99}));

  // 48-bit pixels: the first and third word, at an odd address.
  uint8_t raw[14] = {0xEE, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0xEE};
  // Whole words trade places and the bytes inside a word keep their order, so 01 02 moves as a
  // pair. The 0xEE on either side must survive.
  IESwapRB48(raw + 1, 2);
  EXPECT_EQ((std::vector<uint8_t>(raw, raw + 14)),
            (std::vector<uint8_t>{0xEE, 0x05, 0x06, 0x03, 0x04, 0x01, 0x02, 0x15, 0x16, 0x13, 0x14, 0x11, 0x12, 0xEE}));

  TRGB pal[3] = {IECreateRGB(1, 2, 3), IECreateRGB(4, 5, 6), IECreateRGB(7, 8, 9)};
  // Only the first two entries are swapped although 256 is passed as well; going through 256
  // entries would run far past this array of three.
  IESwapRBPalette(pal, 256, 2);
  EXPECT_EQ(pal[0], IECreateRGB(3, 2, 1));
  EXPECT_EQ(pal[1], IECreateRGB(6, 5, 4));
  EXPECT_EQ(pal[2], IECreateRGB(7, 8, 9));
}

TEST(ChannelOrder, SwapsEveryWidthAtEveryAlignmentAsThePlainLoop) {
  // The vector blocks cover 5 and 20 pixels: widths around them, at every
  // offset of source and destination, copied and in place, with guard bytes
  // on both sides that must stay as they are.
  for (int64_t width = 0; width <= 67; ++width)
    for (size_t srcOff = 0; srcOff < 16; srcOff += 3)
      for (size_t dstOff = 0; dstOff < 16; ++dstOff) {
        const size_t n = static_cast<size_t>(width) * 3;
        // Offsets go up to 15, so the 32 extra bytes leave at least 17 behind the pixels to catch
        // a vector write that goes too far.
        std::vector<uint8_t> src(n + 32), dst(n + 32, 0xA5), expected(n);
        // 37 is odd, so no value repeats within 256 consecutive bytes, and a byte taken from a
        // nearby wrong position is noticed.
        for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i * 37 + width);
        for (size_t i = 0; i < n; i += 3) {
          expected[i] = src[srcOff + i + 2];
          expected[i + 1] = src[srcOff + i + 1];
          expected[i + 2] = src[srcOff + i];
        }
        IECopySwapRB(dst.data() + dstOff, src.data() + srcOff, width);
        const std::string what =
            "width " + std::to_string(width) + ", offsets " + std::to_string(srcOff) + "/" + std::to_string(dstOff);
        ASSERT_EQ(
            std::vector<uint8_t>(dst.begin() + static_cast<long>(dstOff), dst.begin() + static_cast<long>(dstOff + n)),
            expected)
            << what;
        for (size_t i = 0; i < dst.size(); ++i) {
          // At width 0 the two conditions cover the whole buffer, so the call may not write at
          // all.
          const bool guard = i < dstOff || i >= dstOff + n;
          ASSERT_TRUE(!guard || dst[i] == 0xA5) << what << ", guard byte " << i;
        }
        std::vector<uint8_t> inPlace = src;
        IESwapRB(inPlace.data() + srcOff, width);
        ASSERT_EQ(std::vector<uint8_t>(inPlace.begin() + static_cast<long>(srcOff),
                                       inPlace.begin() + static_cast<long>(srcOff + n)),
                  expected)
            << what << ", in place";
        for (size_t i = 0; i < src.size(); ++i) {
          const bool guard = i < srcOff || i >= srcOff + n;
          // The in-place buffer began as a copy of the source, so its guard bytes are compared
          // with the source and not with a fixed fill.
          ASSERT_TRUE(!guard || inPlace[i] == src[i]) << what << ", in place, guard byte " << i;
        }
      }
}

}  // namespace
}  // namespace ie
