// The bilinear and bicubic area-coverage resampler.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "imaging/routines/resample.h"
#include "tests/processing/resample/resample_test_util.h"

namespace ie {
namespace {

using namespace resample_test;

TEST(ResampleArea, ReductionsAreAreaMeansInBothModes) {
  for (TResampleFilter f : {rfBilinear, rfBicubic}) {
    // 3 x 3 to 2 x 2: (4a + 2b + 2d + e) / 9 = 240 / 9, rounded to 27.
    auto src = Gray({{10, 20, 0}, {40, 80, 0}, {0, 0, 0}});
    auto dst = MakeBitmap(2, 2, ie8g);
    IEResampleBitmap(src.get(), dst.get(), f);
    EXPECT_EQ(dst->GetPixels_ie8(0, 0), 27) << int(f);
    // Exact halving averages pairs; 10.5 rounds to the even 10.
    auto row = Grey24({{10, 11, 200, 100}, {10, 11, 200, 100}});
    auto half = MakeBitmap(2, 1, ie24RGB);
    IEResampleBitmap(row.get(), half.get(), f);
    EXPECT_EQ(Rows(half.get())[0], (std::vector<int>{10, 150})) << int(f);
  }
}

TEST(ResampleArea, BilinearEnlargementValuesEachSegmentAtItsRightEnd) {
  auto src = Gray({{10, 30}});
  auto dst = MakeBitmap(4, 1, ie8g);
  IEResampleBitmap(src.get(), dst.get(), rfBilinear);
  EXPECT_EQ(Rows(dst.get())[0], (std::vector<int>{20, 30, 30, 30}));
}

TEST(ResampleArea, TransparentNeighboursDoNotBleedWhenEnlarging) {
  // Left column opaque red, right column transparent green.
  auto src = MakeBitmap(2, 2, ie24RGB);
  for (int y = 0; y < 2; ++y) {
    src->SetPixels_ie24RGB(0, y, TRGB{0, 0, 255});
    src->SetPixels_ie24RGB(1, y, TRGB{0, 255, 0});
    src->SetAlpha(0, y, 255);
    src->SetAlpha(1, y, 0);
  }
  auto dst = MakeBitmap(4, 4, ie24RGB);
  IEResampleBitmap(src.get(), dst.get(), rfBilinear);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 2; ++x) EXPECT_EQ(dst->GetPixels_ie24RGB(x, y), (TRGB{0, 0, 255})) << x << "," << y;
  // Without an alpha channel the same pixels mix.
  src->RemoveAlphaChannel(false, 0);
  auto mixed = MakeBitmap(4, 4, ie24RGB);
  IEResampleBitmap(src.get(), mixed.get(), rfBilinear);
  EXPECT_GT(mixed->GetPixels_ie24RGB(0, 0).g, 0);
}

TEST(ResampleArea, BicubicOvershootIsClampedNotWrapped) {
  // A hard black-to-white edge enlarged: the cubic overshoots on both sides,
  // the clamp keeps the row monotone and inside the range.
  auto src8 = Gray({{0, 0, 0, 255, 255, 255}, {0, 0, 0, 255, 255, 255}});
  auto dst8 = MakeBitmap(24, 3, ie8g);
  IEResampleBitmap(src8.get(), dst8.get(), rfBicubic);
  for (const auto& row : Rows(dst8.get())) {
    EXPECT_TRUE(std::is_sorted(row.begin(), row.end()));
    EXPECT_EQ(row.front(), 0);
    EXPECT_EQ(row.back(), 255);
  }
  auto src16 = MakeBitmap(6, 2, ie16g);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 6; ++x) src16->SetPixels_ie16g(x, y, x < 3 ? 0 : 65535);
  auto dst16 = MakeBitmap(24, 5, ie16g);
  IEResampleBitmap(src16.get(), dst16.get(), rfBicubic);
  ASSERT_EQ(dst16->PixelFormat(), ie16g);
  for (int y = 0; y < 5; ++y) {
    int prev = -1;
    for (int x = 0; x < 24; ++x) {
      const int v = dst16->GetPixels_ie16g(x, y);
      EXPECT_GE(v, prev) << x;
      prev = v;
    }
    EXPECT_EQ(dst16->GetPixels_ie16g(23, y), 65535);
    EXPECT_EQ(dst16->GetPixels_ie16g(0, y), 0);
  }
  // Some values lie strictly between: the 16-bit route interpolates.
  EXPECT_GT(dst16->GetPixels_ie16g(10, 0), 0);
  EXPECT_LT(dst16->GetPixels_ie16g(10, 0), 65535);
}

TEST(ResampleArea, SixteenBitColourAndOtherFormats) {
  auto src = MakeBitmap(4, 4, ie48RGB);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) src->SetPixels_ie48RGB(x, y, TRGB48{uint16_t(1000 * x), uint16_t(60000), uint16_t(7)});
  auto dst = MakeBitmap(2, 2, ie48RGB);
  IEResampleBitmap(src.get(), dst.get(), rfBilinear);
  ASSERT_EQ(dst->PixelFormat(), ie48RGB);
  EXPECT_EQ(dst->GetPixels_ie48RGB(0, 0), (TRGB48{500, 60000, 7}));
  EXPECT_EQ(dst->GetPixels_ie48RGB(1, 1), (TRGB48{2500, 60000, 7}));
  // Formats the area resampler does not take run as rfTriangle, in 24 bits.
  auto rgba = MakeBitmap(4, 4, ie32RGB);
  rgba->Fill(0x00102030);
  auto out = MakeBitmap(2, 2, ie32RGB);
  IEResampleBitmap(rgba.get(), out.get(), rfBicubic);
  EXPECT_EQ(out->PixelFormat(), ie24RGB);
  EXPECT_EQ(out->GetPixels_ie24RGB(1, 1), (TRGB{0x10, 0x20, 0x30}));
}

// Bands of target rows run on the library's threads: every core count gives
// the bytes and the progress values of a run on one thread, in each axis
// case (enlarge or reduce per axis), with an alpha channel steering the
// bilinear colours, and in 16 bits.
TEST(ResampleArea, ResultAndProgressDoNotDependOnThreads) {
  struct Case {
    int W, H, w, h;
    TIEPixelFormat pf;
    TResampleFilter f;
    bool alpha;
  };
  const Case cases[] = {
      {163, 122, 326, 244, ie24RGB, rfBicubic, false}, {37, 23, 101, 64, ie24RGB, rfBicubic, false},
      {37, 90, 101, 31, ie24RGB, rfBicubic, false},    {90, 37, 31, 101, ie8g, rfBicubic, false},
      {120, 80, 47, 33, ie24RGB, rfBicubic, false},    {41, 29, 97, 70, ie24RGB, rfBilinear, true},
      {29, 41, 70, 20, ie24RGB, rfBilinear, false},    {33, 17, 80, 51, ie48RGB, rfBicubic, false},
      {5, 1, 12, 9, ie24RGB, rfBicubic, false},        {1, 6, 9, 13, ie8g, rfBilinear, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.W) + "x" + std::to_string(c.H) + " to " + std::to_string(c.w) + "x" +
                 std::to_string(c.h) + " format " + std::to_string(int(c.pf)));
    auto src = MakeBitmap(c.W, c.H, c.pf);
    std::mt19937 rng(static_cast<uint32_t>(c.W * 31 + c.h));
    const int64_t rowBytes = static_cast<int64_t>(c.W) * src->BitCount() / 8;
    for (int32_t y = 0; y < c.H; ++y) {
      auto* r = static_cast<uint8_t*>(src->GetScanLine(y));
      for (int64_t x = 0; x < rowBytes; ++x) r[x] = static_cast<uint8_t>(rng());
      if (c.alpha) {
        for (int32_t x = 0; x < c.W; ++x) src->SetAlpha(x, y, (x / 3 + y / 2) % 3 == 0 ? 0 : 255);
      }
    }
    std::vector<uint8_t> first, firstAlpha;
    std::vector<int> firstProgress;
    for (int cores : {1, 3, 8}) {
      CoreCount cc(cores);
      auto dst = MakeBitmap(c.w, c.h, c.pf);
      std::vector<int> progress;
      bool otherThread = false;
      const auto self = std::this_thread::get_id();
      IEResampleBitmap(src.get(), dst.get(), c.f, [&](TObject*, int32_t p) {
        otherThread |= std::this_thread::get_id() != self;
        progress.push_back(p);
      });
      EXPECT_FALSE(otherThread);
      ASSERT_EQ(dst->HasAlphaChannel(), c.alpha);
      const std::vector<uint8_t> alpha = c.alpha ? Bytes(dst->AlphaChannel()) : std::vector<uint8_t>{};
      if (first.empty()) {
        first = Bytes(dst.get());
        firstAlpha = alpha;
        firstProgress = progress;
        ASSERT_FALSE(progress.empty());
        EXPECT_EQ(progress.back(), 100);
      } else {
        EXPECT_EQ(Bytes(dst.get()), first) << cores << " cores";
        EXPECT_EQ(alpha, firstAlpha) << cores << " cores";
        EXPECT_EQ(progress, firstProgress) << cores << " cores";
      }
    }
  }
}

// The bytes of the scalar walk, kept as hashes: the enlargement's vector
// rows (both axes enlarging, every segment one target column, or two
// segments where a target pixel straddles a source edge) must give exactly
// what the walk gave, on row lengths that end inside a vector and on 1, 3 and
// 8 cores.
TEST(ResampleArea, BicubicEnlargementKeepsTheScalarWalksBytes) {
  struct Case {
    int W, H, w, h;
    TIEPixelFormat pf;
    uint64_t hash;
  };
  const Case cases[] = {
      {163, 122, 326, 244, ie24RGB, 11171843807327259527ull}, {37, 23, 101, 64, ie24RGB, 17076089829834782672ull},
      {41, 29, 83, 58, ie24RGB, 12569773674475449346ull},     {90, 37, 181, 75, ie8g, 14316217576449762852ull},
      {33, 17, 66, 34, ie48RGB, 8589134504680479437ull},      {5, 1, 12, 9, ie24RGB, 9091370555774388434ull},
      {1, 1, 7, 5, ie24RGB, 2973180961335306672ull},          {2, 3, 3, 7, ie16g, 5239680502585802965ull},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.W) + "x" + std::to_string(c.H) + " to " + std::to_string(c.w) + "x" +
                 std::to_string(c.h) + " format " + std::to_string(int(c.pf)));
    auto src = MakeBitmap(c.W, c.H, c.pf);
    std::mt19937 rng(static_cast<uint32_t>(c.W * 131 + c.h));
    const int64_t rowBytes = static_cast<int64_t>(c.W) * src->BitCount() / 8;
    for (int32_t y = 0; y < c.H; ++y) {
      auto* r = static_cast<uint8_t*>(src->GetScanLine(y));
      // Extremes next to each other make the cubic overshoot both ends.
      for (int64_t x = 0; x < rowBytes; ++x)
        r[x] = (rng() % 4 == 0) ? static_cast<uint8_t>(rng() & 1 ? 255 : 0) : static_cast<uint8_t>(rng());
    }
    for (int cores : {1, 3, 8}) {
      CoreCount cc(cores);
      auto dst = MakeBitmap(c.w, c.h, c.pf);
      IEResampleBitmap(src.get(), dst.get(), rfBicubic);
      uint64_t hash = 14695981039346656037ull;
      for (uint8_t b : Bytes(dst.get())) hash = (hash ^ b) * 1099511628211ull;
      EXPECT_EQ(hash, c.hash) << cores << " cores";
    }
  }
}

TEST(ResampleArea, CubicInterpolateKeysKernel) {
  EXPECT_DOUBLE_EQ(IECubicInterpolate(7, 10, 20, 255, 0, 9, 0.0), 10.0);
  EXPECT_DOUBLE_EQ(IECubicInterpolate(7, 10, 20, 255, 0, 9, 1.0), 20.0);
  // t = 0.5: (-p-1 + 5 p0 + 5 p1 - p2) / 8 for a = -1.
  EXPECT_DOUBLE_EQ(IECubicInterpolate(8, 16, 24, 255, 0, 40, 0.5), (-8 + 5 * 16 + 5 * 24 - 40) / 8.0);
  // Just past an edge the cubic overshoots (255 x 1.081) and is clamped.
  EXPECT_NEAR(IECubicInterpolate(0, 255, 255, 1e9, -1e9, 255, 0.1), 255 * 1.081, 1e-9);
  EXPECT_DOUBLE_EQ(IECubicInterpolate(0, 255, 255, 255, 0, 255, 0.1), 255.0);
  EXPECT_DOUBLE_EQ(IECubicInterpolate(255, 0, 0, 255, 0, 0, 0.1), 0.0);
}

}  // namespace
}  // namespace ie
