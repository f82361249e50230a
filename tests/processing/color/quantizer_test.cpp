#include "imaging/routines/quantizer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "imaging/model/iebitmap.h"
#include "imaging/routines/pixelhelpers.h"
#include "platform/core/exceptions.h"

namespace ie {
namespace {

// Restores the process-wide quantizer settings after a test changes them.
class QuantizerTest : public ::testing::Test {
 protected:
  void TearDown() override {
    IEQuantizerMethod = -1;
    IEQuantizerQuality = -1;
  }
};

TRGB C(uint8_t r, uint8_t g, uint8_t b) { return IECreateRGB(r, g, b); }

// A 24-bit image whose pixels come from fn(x, y).
template <typename Fn>
void Fill24(TIEBitmap& b, int32_t w, int32_t h, Fn fn) {
  ASSERT_TRUE(b.Allocate(w, h, ie24RGB));
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) b.SetPixels_ie24RGB(x, y, fn(x, y));
}

// A smooth colour image with thousands of distinct colours.
void Gradient(TIEBitmap& b) {
  Fill24(b, 64, 64, [](int32_t x, int32_t y) {
    return C(static_cast<uint8_t>(x * 4), static_cast<uint8_t>(y * 4), static_cast<uint8_t>((x + y) * 2));
  });
}

// Mean absolute channel error of the image mapped through the quantizer.
double MeanError(TIEBitmap& b, const TIEQuantizer& q, const std::vector<TRGB>& map, int32_t ncol) {
  int64_t sum = 0;
  for (int32_t y = 0; y < b.Height(); ++y)
    for (int32_t x = 0; x < b.Width(); ++x) {
      const TRGB p = b.GetPixels_ie24RGB(x, y);
      const int32_t i = q.GetRGBIndex(p);
      EXPECT_GE(i, 0);
      EXPECT_LT(i, ncol);
      if (i < 0 || i >= ncol) return 1e9;
      const TRGB e = map[static_cast<size_t>(i)];
      sum += std::abs(e.r - p.r) + std::abs(e.g - p.g) + std::abs(e.b - p.b);
    }
  return static_cast<double>(sum) / (3.0 * b.Width() * b.Height());
}

TEST_F(QuantizerTest, FewColoursKeepTheirExactValuesInOrderOfAppearance) {
  // Ten colours, first met in a row-major scan at x = 0 .. 9 of row 0.
  TIEBitmap b;
  Fill24(b, 10, 3,
         [](int32_t x, int32_t) { return C(static_cast<uint8_t>(200 - x * 10), 7, static_cast<uint8_t>(x)); });
  std::vector<TRGB> map(16, C(1, 2, 3));
  TIEQuantizer q(&b, map, 16);
  EXPECT_FALSE(q.GrayScale());
  for (int32_t x = 0; x < 10; ++x) {
    EXPECT_EQ(map[static_cast<size_t>(x)], C(static_cast<uint8_t>(200 - x * 10), 7, static_cast<uint8_t>(x))) << x;
    EXPECT_EQ(q.GetRGBIndex(C(static_cast<uint8_t>(200 - x * 10), 7, static_cast<uint8_t>(x))), x);
  }
  EXPECT_EQ(map[10], C(1, 2, 3));            // untouched
  EXPECT_EQ(q.GetRGBIndex(C(0, 0, 0)), -1);  // not in the image
  EXPECT_EQ(q.GetRGBIndex(C(200, 7, 1)), -1);

  // A uniform image has an exact palette of one entry, whatever NCol.
  TIEBitmap u;
  Fill24(u, 5, 5, [](int32_t, int32_t) { return C(10, 20, 30); });
  std::vector<TRGB> m2(256);
  TIEQuantizer q2(&u, m2, 256);
  EXPECT_EQ(m2[0], C(10, 20, 30));
  EXPECT_EQ(q2.GetRGBIndex(C(10, 20, 30)), 0);
}

// A grey source of more levels than colours gets the ramp from black to
// white, both included (white stays white at 16 levels), and each level its
// nearest entry; one of at most that many levels keeps them exactly.
TEST_F(QuantizerTest, GreySourcesGetTheRamp) {
  TIEBitmap b;
  Fill24(b, 40, 1, [](int32_t x, int32_t) {
    const auto v = static_cast<uint8_t>(x * 255 / 39);
    return C(v, v, v);
  });
  std::vector<TRGB> map(16);
  TIEQuantizer q(&b, map, 16);
  EXPECT_TRUE(q.GrayScale());
  for (int32_t i = 0; i < 16; ++i) EXPECT_EQ(map[static_cast<size_t>(i)], C(17 * i, 17 * i, 17 * i)) << i;
  EXPECT_EQ(q.GetRGBIndex(C(200, 200, 200)), 12);
  EXPECT_EQ(q.GetRGBIndex(C(255, 255, 255)), 15);
  EXPECT_EQ(q.GetRGBIndex(C(8, 8, 8)), 0);
  EXPECT_EQ(q.GetRGBIndex(C(9, 9, 9)), 1);

  // An 8-bit grey source, and a ramp that does not divide 255 evenly.
  TIEBitmap g(4, 4, ie8g);
  std::vector<TRGB> m3(3);
  TIEQuantizer q3(&g, m3, 3);
  EXPECT_EQ(m3[0], C(0, 0, 0));
  EXPECT_EQ(m3[1], C(128, 128, 128));
  EXPECT_EQ(m3[2], C(255, 255, 255));
  EXPECT_EQ(q3.GetRGBIndex(C(255, 0, 0)), 2);

  // 16 levels into 16 colours, 255 levels into 255 (an entry kept for
  // transparency): every level exact.
  for (int32_t levels : {16, 255}) {
    TIEBitmap few;
    Fill24(few, levels, 1, [&](int32_t x, int32_t) {
      const auto v = static_cast<uint8_t>(levels == 16 ? x * 17 : x + 1);
      return C(v, v, v);
    });
    std::vector<TRGB> m(static_cast<size_t>(levels));
    TIEQuantizer qf(&few, m, levels);
    EXPECT_TRUE(qf.GrayScale());
    for (int32_t x = 0; x < levels; ++x) {
      const TRGB c = few.GetPixels(x, 0);
      const int32_t i = qf.GetRGBIndex(c);
      ASSERT_GE(i, 0);
      EXPECT_EQ(m[static_cast<size_t>(i)], c) << levels << " levels, " << x;
    }
  }
}

TEST_F(QuantizerTest, PalettedSourcesAnswerByTheirOwnPalette) {
  // A colour palette, and a grey palette that is not the identity ramp: the
  // indices must refer to the palette written, grey or not.
  for (bool grey : {false, true}) {
    SCOPED_TRACE(grey);
    TIEBitmap b(8, 8, ie8p);
    for (int32_t i = 0; i < 256; ++i) {
      const auto v = static_cast<uint8_t>(255 - i);
      b.SetPalette(i, grey ? C(v, v, v) : C(v, static_cast<uint8_t>(i), 99));
    }
    std::vector<TRGB> map(256);
    TIEQuantizer q(&b, map, 256);
    EXPECT_EQ(q.GrayScale(), grey);
    for (int32_t i = 0; i < 256; ++i) {
      EXPECT_EQ(map[static_cast<size_t>(i)], b.GetPalette(i));
      EXPECT_EQ(q.GetRGBIndex(map[static_cast<size_t>(i)]), i);
    }
    if (!grey) {
      EXPECT_EQ(q.GetRGBIndex(C(1, 2, 3)), 256);  // absent: the palette length
    }
    // More colours asked than the palette has: only the palette is copied.
    std::vector<TRGB> big(300, C(9, 9, 9));
    TIEQuantizer q2(&b, big, 300);
    EXPECT_EQ(big[255], b.GetPalette(255));
    EXPECT_EQ(big[256], C(9, 9, 9));
  }
}

TEST_F(QuantizerTest, BoxSplittingSeparatesClustersAndLeavesTheRestOfTheMap) {
  // Four reds in two clusters (5-bit levels 0, 1 and 30, 31) into two boxes:
  // the means 0.5 and 30.5 round to even, giving 0 and 240.
  // The same pattern 65536 pixels wide counts every pixel (a 16-bit count
  // of the width would be 0).
  const uint8_t reds[4] = {0, 8, 240, 248};
  for (int32_t width : {4, 65536}) {
    SCOPED_TRACE(width);
    TIEBitmap b;
    Fill24(b, width, 1, [&](int32_t x, int32_t) { return C(reds[x % 4], 0, 0); });
    std::vector<TRGB> map(4, C(7, 7, 7));
    TIEQuantizer q(&b, map, 2);
    EXPECT_EQ(map[0], C(0, 0, 0));
    EXPECT_EQ(map[1], C(240, 0, 0));
    EXPECT_EQ(map[2], C(7, 7, 7));
    EXPECT_EQ(q.GetRGBIndex(C(8, 0, 0)), 0);
    EXPECT_EQ(q.GetRGBIndex(C(248, 0, 0)), 1);
  }
}

TEST_F(QuantizerTest, MethodFollowsTheColourCountAndTheSetting) {
  TIEBitmap b;
  Gradient(b);
  auto allMultiplesOf8 = [](const std::vector<TRGB>& m, int32_t n) {
    for (int32_t i = 0; i < n; ++i)
      if (m[static_cast<size_t>(i)].r % 8 || m[static_cast<size_t>(i)].g % 8 || m[static_cast<size_t>(i)].b % 8)
        return false;
    return true;
  };
  struct Case {
    int32_t method, ncol;
    bool boxes;
    double maxError;
  };
  const Case cases[] = {
      {-1, 64, true, 12.0},   // automatic, few colours: box splitting (means x 8)
      {-1, 256, false, 8.0},  // automatic, many colours: the network
      {0, 16, false, 25.0},   // the network asked for
      {1, 200, true, 8.0},    // box splitting asked for
      {1, 300, false, 8.0},   // more than the 256 boxes: the network
      {7, 32, false, 16.0},   // unknown setting: the network
      {0, 4, false, 60.0},    // below 8 colours the network has no neighbourhood
      {0, 1, false, 128.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.method << " " << c.ncol);
    IEQuantizerMethod = c.method;
    std::vector<TRGB> map(static_cast<size_t>(c.ncol));
    TIEQuantizer q(&b, map, c.ncol);
    if (c.ncol >= 16) {
      EXPECT_EQ(allMultiplesOf8(map, c.ncol), c.boxes);
    }
    EXPECT_LT(MeanError(b, q, map, c.ncol), c.maxError);
  }
}

// The palettes of separately written references of the two quantizers
// (Python scripts following the same rules) for a 40 x 30 image.
TEST_F(QuantizerTest, QuantizersMatchTheReferencePalettes) {
  TIEBitmap b;
  Fill24(b, 40, 30, [](int32_t x, int32_t y) {
    return C(static_cast<uint8_t>((x * 37 + y * 11) % 256), static_cast<uint8_t>((x * 5 + y * 23) % 256),
             static_cast<uint8_t>((x * y * 3) % 256));
  });
  const std::vector<TRGB> ref16 = {{68, 30, 83},   {101, 219, 46}, {32, 92, 160},   {121, 105, 52},
                                   {220, 193, 58}, {198, 78, 117}, {186, 37, 200},  {67, 36, 213},
                                   {174, 23, 48},  {30, 79, 40},   {216, 209, 195}, {24, 195, 86},
                                   {77, 126, 212}, {72, 221, 204}, {150, 133, 218}, {157, 189, 115}};
  const std::vector<TRGB> ref40 = {
      {118, 220, 37},  {42, 212, 35},   {32, 223, 115},  {105, 135, 192}, {111, 183, 242}, {185, 132, 236},
      {202, 44, 219},  {217, 42, 143},  {189, 211, 109}, {227, 207, 31},  {163, 185, 54},  {115, 142, 34},
      {71, 145, 39},   {18, 147, 55},   {61, 81, 68},    {17, 73, 47},    {12, 23, 54},    {89, 36, 27},
      {240, 32, 63},   {175, 9, 47},    {177, 77, 106},  {130, 72, 54},   {207, 135, 158}, {220, 214, 207},
      {138, 208, 172}, {27, 224, 231},  {50, 218, 184},  {14, 150, 150},  {63, 155, 165},  {88, 154, 112},
      {140, 138, 98},  {238, 177, 103}, {215, 120, 76},  {194, 93, 27},   {139, 26, 117},  {43, 20, 137},
      {109, 40, 212},  {42, 99, 227},   {27, 70, 169},   {26, 18, 205}};  // TRGB is stored blue, green, red
  // The box splitter's palettes for the same image.
  const std::vector<TRGB> box8 = {{40, 88, 88},    {208, 80, 80}, {80, 88, 208},  {80, 216, 88},
                                  {208, 208, 128}, {136, 88, 80}, {80, 208, 216}, {208, 80, 216}};
  const std::vector<TRGB> box24 = {{40, 40, 56},   {208, 48, 56},   {48, 56, 208},   {56, 208, 56},   {208, 208, 64},
                                   {136, 56, 48},  {56, 208, 216},  {208, 48, 208},  {40, 64, 152},   {72, 208, 144},
                                   {88, 136, 208}, {208, 144, 80},  {48, 144, 56},   {216, 208, 208}, {128, 152, 80},
                                   {136, 216, 56}, {216, 56, 136},  {128, 48, 216},  {40, 96, 56},    {40, 144, 144},
                                   {136, 48, 128}, {208, 216, 144}, {144, 200, 208}, {200, 144, 224}};
  IEQuantizerMethod = 1;
  for (const std::vector<TRGB>* ref : {&box8, &box24}) {
    const auto n = static_cast<int32_t>(ref->size());
    SCOPED_TRACE(n);
    std::vector<TRGB> map(ref->size());
    TIEQuantizer q(&b, map, n);
    EXPECT_EQ(map, *ref);
  }
  IEQuantizerMethod = 0;
  for (const std::vector<TRGB>* ref : {&ref16, &ref40}) {
    const auto n = static_cast<int32_t>(ref->size());
    SCOPED_TRACE(n);
    std::vector<TRGB> map(ref->size());
    TIEQuantizer q(&b, map, n);
    EXPECT_EQ(map, *ref);
    // Every entry (all distinct here) is found as itself.
    for (int32_t i = 0; i < n; ++i) EXPECT_EQ(q.GetRGBIndex(map[static_cast<size_t>(i)]), i);
  }
}

TEST_F(QuantizerTest, NetworkSamplingFactorAndQualityLimits) {
  using detail::TIENeuralQuantizer;
  EXPECT_EQ(TIENeuralQuantizer::SamplingFactor(1999, -1), 1);
  EXPECT_EQ(TIENeuralQuantizer::SamplingFactor(2000, -1), 2);
  EXPECT_EQ(TIENeuralQuantizer::SamplingFactor(150000, -1), 15);  // 13 + 2
  EXPECT_EQ(TIENeuralQuantizer::SamplingFactor(int64_t(1) << 40, -1), 30);
  EXPECT_EQ(TIENeuralQuantizer::SamplingFactor(100, 100), 1);
  EXPECT_EQ(TIENeuralQuantizer::SamplingFactor(100, 0), 30);
  EXPECT_EQ(TIENeuralQuantizer::SamplingFactor(100, 50), 15);
  // Qualities outside 0..100 stay within the factor's range (a factor of 0
  // would divide by zero).
  EXPECT_EQ(TIENeuralQuantizer::SamplingFactor(100, 150), 1);
  EXPECT_EQ(TIENeuralQuantizer::SamplingFactor(100, -50), 30);

  TIEBitmap b;
  Gradient(b);
  IEQuantizerMethod = 0;
  IEQuantizerQuality = 250;
  std::vector<TRGB> map(64);
  TIEQuantizer q(&b, map, 64);
  EXPECT_LT(MeanError(b, q, map, 64), 12.0);

  // The same image and settings give the same palette.
  std::vector<TRGB> again(64);
  TIEQuantizer q2(&b, again, 64);
  EXPECT_EQ(map, again);
}

TEST_F(QuantizerTest, RefusesUnusableArguments) {
  TIEBitmap b;
  Gradient(b);
  std::vector<TRGB> map(8);
  EXPECT_THROW(TIEQuantizer(&b, map, 0), plat::EInvalidArgument);
  EXPECT_THROW(TIEQuantizer(&b, map, 9), plat::EInvalidArgument);  // map too short
  EXPECT_THROW(TIEQuantizer(nullptr, map, 8), plat::EInvalidArgument);
}

}  // namespace
}  // namespace ie
