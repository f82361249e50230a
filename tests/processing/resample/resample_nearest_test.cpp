// Nearest, fast linear and projection resampling.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

#include "imaging/routines/resample.h"
#include "tests/processing/resample/resample_test_util.h"

namespace ie {
namespace {

using namespace resample_test;

TEST(StretchNearest, TwoToSixTakesColumnsZeroFourTimes) {
  // 3 x (1/3) held as a double truncates to 0.
  auto src = Gray({{10, 20}});
  auto dst = MakeBitmap(6, 1, ie8g);
  IEStretchNearest(src.get(), dst.get());
  EXPECT_EQ(Rows(dst.get())[0], (std::vector<int>{10, 10, 10, 10, 20, 20}));
}

TEST(StretchNearest, CopiesWholePixelsOfEveryFormat) {
  for (TIEPixelFormat pf : {ie1g, ie8p, ie8g, ie16g, ie24RGB, ie32f, ieCMYK, ie48RGB, ieCIELab, ie32RGB}) {
    auto src = MakeBitmap(2, 1, pf);
    const int bpp = IEBitsPerPixel[pf] / 8;
    auto* row = static_cast<uint8_t*>(src->GetScanLine(0));
    if (pf == ie1g)
      row[0] = 0x40;  // pixel 0 clear, pixel 1 set
    else
      for (int i = 0; i < 2 * bpp; ++i) row[i] = static_cast<uint8_t>(i + 1);
    if (pf == ie8p) src->SetPalette(2, TRGB{1, 2, 3});
    auto dst = MakeBitmap(4, 2, pf);
    IEStretchNearest(src.get(), dst.get());
    for (int y = 0; y < 2; ++y) {
      const auto* d = static_cast<const uint8_t*>(dst->GetScanLine(y));
      if (pf == ie1g) {
        EXPECT_EQ(d[0] & 0xF0, 0x30);  // 0, 0, 1, 1
      } else {
        for (int x = 0; x < 4; ++x) EXPECT_EQ(std::memcmp(d + x * bpp, row + (x / 2) * bpp, bpp), 0) << int(pf);
      }
    }
    if (pf == ie8p) {
      EXPECT_EQ(dst->GetPalette(2), (TRGB{1, 2, 3}));
    }
  }
  // A target of another layout is left alone.
  auto src = Gray({{10, 20}});
  auto wrong = MakeBitmap(4, 1, ie24RGB);
  wrong->Fill(0);
  IEStretchNearest(src.get(), wrong.get());
  EXPECT_EQ(wrong->GetPixels_ie24RGB(3, 0), (TRGB{0, 0, 0}));
}

TEST(FastLinear, BoxMeansAndInterpolation) {
  struct Case {
    std::vector<int> in;
    int w;
    std::vector<int> out;
  };
  const Case cases[] = {
      {{10, 20, 60, 90, 30, 5}, 3, {30, 60, 30}},  // means of 0-2, 2-4, then 4 alone
      {{10, 20, 60, 99}, 2, {30, 60}},             // mean of 0-2, then 2 alone
      {{10, 31}, 4, {10, 21, 31, 31}},             // doubling: half way (rounded), last repeated
      {{31, 10}, 4, {31, 21, 10, 10}},             // a falling step rounds half way up too
      {{10, 20, 40}, 3, {15, 30, 40}},             // width kept: mean with the right neighbour
  };
  for (const Case& c : cases) {
    const std::vector<std::vector<int>> rows{c.in};
    auto src = Gray(rows);
    auto dst = MakeBitmap(c.w, 2, ie8g);
    IEResampleFastLinear8(src.get(), dst.get());
    EXPECT_EQ(Rows(dst.get())[0], c.out);
    EXPECT_EQ(Rows(dst.get())[1], c.out);
    auto src24 = Grey24(rows);
    auto dst24 = MakeBitmap(c.w, 2, ie24RGB);
    IEResampleBitmap(src24.get(), dst24.get(), rfFastLinear);
    EXPECT_EQ(Rows(dst24.get())[1], c.out);
  }
}

// A colour image shrinks channel by channel as three grey planes would.
TEST(FastLinear, ColourShrinksAsItsThreePlanes) {
  std::mt19937 rng(7);
  for (const auto& [w, h] : {std::pair{97, 61}, std::pair{31, 20}, std::pair{203, 9}, std::pair{200, 130}}) {
    auto src = MakeBitmap(200, 130, ie24RGB);
    for (int y = 0; y < 130; ++y) {
      auto* row = static_cast<uint8_t*>(src->GetScanLine(y));
      for (int x = 0; x < 600; ++x) row[x] = static_cast<uint8_t>(rng());
    }
    auto dst = MakeBitmap(w, h, ie24RGB);
    IEResampleFastLinear24(src.get(), dst.get());
    for (int k = 0; k < 3; ++k) {
      auto plane = MakeBitmap(200, 130, ie8g);
      for (int y = 0; y < 130; ++y)
        for (int x = 0; x < 200; ++x)
          static_cast<uint8_t*>(plane->GetScanLine(y))[x] = static_cast<uint8_t*>(src->GetScanLine(y))[3 * x + k];
      auto small = MakeBitmap(w, h, ie8g);
      IEResampleFastLinear8(plane.get(), small.get());
      int diff = 0;
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
          diff +=
              static_cast<uint8_t*>(small->GetScanLine(y))[x] != static_cast<uint8_t*>(dst->GetScanLine(y))[3 * x + k];
      EXPECT_EQ(diff, 0) << w << "x" << h << " channel " << k;
    }
  }
}

// The fast linear route written out plainly, one channel at a time, one
// thread, with divisions: source positions i / (w / W) in extended
// precision; reducing, the mean of columns Trunc(i / a) .. Trunc((i + 1) / a)
// (the last column alone), rows the same way over those column means;
// enlarging, 17-bit fractions between neighbours; each value rounded to the
// nearest level, half way up.
std::vector<uint8_t> FastLinearModel(TIEBitmap* src, int32_t w, int32_t h, int32_t C) {
  const int32_t W = src->Width(), H = src->Height();
  const double a = static_cast<double>(w) / W, b = static_cast<double>(h) / H;
  auto trunc = [](long double v) { return static_cast<int32_t>(v); };
  std::vector<int32_t> q(w), frac(w), last(w);
  for (int32_t i = 0; i < w; ++i) {
    const long double pos = static_cast<long double>(i) / a;
    q[i] = std::clamp(trunc(pos), 0, W - 1);
    frac[i] = trunc((pos - q[i]) * 131072);
    last[i] = std::clamp(trunc(static_cast<long double>(std::min(i + 1, w - 1)) / a + 1e-10L), q[i], W - 1);
  }
  std::vector<int32_t> work(static_cast<size_t>(w) * C * H);
  for (int32_t y = 0; y < H; ++y) {
    const auto* s = static_cast<const uint8_t*>(src->GetScanLine(y));
    for (int32_t i = 0; i < w; ++i)
      for (int32_t k = 0; k < C; ++k) {
        int32_t v;
        if (a > 1.0) {
          const int32_t s0 = s[q[i] * C + k], s1 = s[std::min(q[i] + 1, W - 1) * C + k];
          v = static_cast<uint8_t>(s0 + std::floor((s1 - s0) * frac[i] / 131072.0 + 0.5));
        } else {
          int32_t sum = 0;
          for (int32_t x = q[i]; x <= last[i]; ++x) sum += s[x * C + k];
          v = static_cast<int32_t>(std::floor(sum / static_cast<double>(last[i] - q[i] + 1) + 0.5));
        }
        work[(static_cast<size_t>(y) * w + i) * C + k] = v;
      }
  }
  std::vector<uint8_t> out;
  for (int32_t j = 0; j < h; ++j)
    for (int32_t x = 0; x < w * C; ++x) {
      auto at = [&](int32_t r) { return work[static_cast<size_t>(r) * w * C + x]; };
      if (b > 1.0) {
        const long double pos = static_cast<long double>(j) / b;
        const int32_t r = std::clamp(trunc(pos), 0, H - 1);
        const int32_t f = trunc((pos - r) * 131072);
        const int32_t r0 = at(r), r1 = at(std::min(r + 1, H - 1));
        out.push_back(static_cast<uint8_t>(r0 + std::floor((r1 - r0) * f / 131072.0 + 0.5)));
      } else {
        const int32_t r0 = std::clamp(trunc(static_cast<long double>(j) / b), 0, H - 1);
        const int32_t r1 = std::clamp(trunc(static_cast<long double>(std::min(j + 1, h - 1)) / b), r0, H - 1);
        int32_t sum = 0;
        for (int32_t r = r0; r <= r1; ++r) sum += at(r);
        out.push_back(static_cast<uint8_t>(std::floor(sum / static_cast<double>(r1 - r0 + 1) + 0.5)));
      }
    }
  return out;
}

// The row routines (runs summed with fixed-length code, divisions by
// multiplies, 16-bit sums in vector registers, AVX2 interpolation) and the
// pieces of rows on several threads give the bytes of the plain model: runs
// of 1 to 250 pixels and rows, enlargements, mixed directions, white images
// (the largest sums) and random ones, 8 and 24 bits.
TEST(FastLinear, SameBytesAsThePlainModelOnAnyThreadCount) {
  struct Case {
    int32_t W, H, w, h;
  };
  const Case cases[] = {
      {400, 300, 200, 150},  // halves: runs of 3
      {601, 403, 60, 40},    // tenths: runs of 11
      {333, 200, 110, 66},   // a third, uneven runs
      {170, 340, 10, 20},    // runs of 18 (past the 16-bit sums)
      {2000, 40, 8, 40},     // runs of 250, rows kept
      {77, 61, 193, 150},    // enlarging both ways
      {300, 20, 41, 97},     // narrower and taller
      {16, 500, 47, 17},     // wider and shorter
      {17, 30, 4, 10},       // a row summed as two halves with a short tail
      {15, 9, 5, 3},         // a row too short to split
  };
  for (const Case& c : cases) {
    for (int32_t C : {3, 1}) {
      for (bool white : {false, true}) {
        auto src = MakeBitmap(c.W, c.H, C == 3 ? ie24RGB : ie8g);
        std::mt19937 rng(static_cast<uint32_t>(c.W * 31 + c.w));
        for (int32_t y = 0; y < c.H; ++y) {
          auto* r = static_cast<uint8_t*>(src->GetScanLine(y));
          for (int32_t x = 0; x < c.W * C; ++x) r[x] = white ? 255 : static_cast<uint8_t>(rng());
        }
        const std::vector<uint8_t> want = FastLinearModel(src.get(), c.w, c.h, C);
        for (int32_t cores : {1, 3, 8}) {
          CoreCount cc(cores);
          auto dst = MakeBitmap(c.w, c.h, C == 3 ? ie24RGB : ie8g);
          if (C == 3)
            IEResampleFastLinear24(src.get(), dst.get());
          else
            IEResampleFastLinear8(src.get(), dst.get());
          EXPECT_EQ(Bytes(dst.get()), want)
              << c.W << "x" << c.H << " to " << c.w << "x" << c.h << " channels " << C << " cores " << cores;
        }
      }
    }
  }
}

// Shrinks (runs of up to five pixels for the shuffling kernel, halvings,
// up to
// sixteen for the two-output kernels of 24-bit and 8-bit rows, longer runs
// one by one inside them) and enlargements take row kernels: on random
// sizes and zooms, 24-bit and 8-bit, on 1 and many cores, they give the
// bytes of the routes they replaced and of the plain model, including the
// outputs at the row's end whose loads would pass it, runs of one pixel,
// odd output counts (the last output of a pair alone) and 1-pixel rows.
TEST(FastLinear, RowKernelsSameBytesAsPlainRoutes) {
  std::mt19937 rng(63);
  for (int round = 0; round < 100; ++round) {
    const bool enlarge = round % 2 == 1;
    const int32_t C = round % 4 == 2 ? 1 : 3;
    const int32_t W = 1 + static_cast<int32_t>(rng() % (enlarge ? 200 : 700)), H = 1 + static_cast<int32_t>(rng() % 60);
    // Shrinks: every third to a sixteenth or less (runs of 5 to 20).
    auto zoomOf = [&] {
      if (enlarge) return 1.0 + (rng() % 1000) / 1000.0 * 9.0;
      if (round % 3 == 0) return 0.045 + (rng() % 1000) / 1000.0 * 0.16;
      return 0.2 + (rng() % 1000) / 1000.0 * 0.8;
    };
    int32_t w = std::max(static_cast<int32_t>(W * zoomOf()), 1);
    int32_t h = std::max(static_cast<int32_t>(H * zoomOf()), 1);
    if (round % 5 == 4) {  // halvings (exact for even sizes), which have a kernel of their own
      w = std::max(W / 2, 1);
      h = std::max(H / 2, 1);
    }
    auto src = MakeBitmap(W, H, C == 3 ? ie24RGB : ie8g);
    const bool white = round % 7 == 0;
    for (int32_t y = 0; y < H; ++y) {
      auto* r = static_cast<uint8_t*>(src->GetScanLine(y));
      for (int32_t x = 0; x < W * C; ++x) r[x] = white ? 255 : static_cast<uint8_t>(rng());
    }
    const std::vector<uint8_t> want = FastLinearModel(src.get(), w, h, C);
    for (int32_t cores : {1, 6}) {
      CoreCount cc(cores);
      std::vector<uint8_t> got[2];
      for (bool kernel : {true, false}) {
        resample_detail::ResampleSetRowKernels(kernel);
        auto dst = MakeBitmap(w, h, C == 3 ? ie24RGB : ie8g);
        if (C == 3)
          IEResampleFastLinear24(src.get(), dst.get());
        else
          IEResampleFastLinear8(src.get(), dst.get());
        got[kernel ? 0 : 1] = Bytes(dst.get());
      }
      resample_detail::ResampleSetRowKernels(true);
      EXPECT_EQ(got[0], got[1]) << W << "x" << H << " to " << w << "x" << h << " channels " << C;
      EXPECT_EQ(got[0], want) << W << "x" << H << " to " << w << "x" << h << " channels " << C << " cores " << cores;
    }
  }
}

TEST(Projection, ThinLinesSurviveAnyReduction) {
  for (bool blackWins : {true, false}) {
    const bool paper = blackWins;  // white page with black lines, or the reverse
    auto src = MakeBitmap(100, 100, ie1g);
    for (int y = 0; y < 100; ++y)
      for (int x = 0; x < 100; ++x) src->SetPixels_ie1g(x, y, (y == 55 || x == 31) ? !paper : paper);
    auto dst = MakeBitmap(7, 7, ie1g);
    IEResampleBitmap(src.get(), dst.get(), blackWins ? rfProjectBW : rfProjectWB);
    int lineRows = 0, lineCols = 0;
    for (int y = 0; y < 7; ++y) {
      bool all = true;
      for (int x = 0; x < 7; ++x) all &= dst->GetPixels_ie1g(x, y) == !paper;
      lineRows += all;
    }
    for (int x = 0; x < 7; ++x) {
      bool all = true;
      for (int y = 0; y < 7; ++y) all &= dst->GetPixels_ie1g(x, y) == !paper;
      lineCols += all;
    }
    EXPECT_GE(lineRows, 1) << blackWins;
    EXPECT_GE(lineCols, 1) << blackWins;
    // The same from 24 bits.
    auto src24 = MakeBitmap(100, 100, ie24RGB);
    for (int y = 0; y < 100; ++y)
      for (int x = 0; x < 100; ++x) {
        const uint8_t v = src->GetPixels_ie1g(x, y) ? 255 : 0;
        src24->SetPixels_ie24RGB(x, y, TRGB{v, v, v});
      }
    auto dst24 = MakeBitmap(7, 7, ie24RGB);
    IEResampleBitmap(src24.get(), dst24.get(), blackWins ? rfProjectBW : rfProjectWB);
    ASSERT_EQ(dst24->PixelFormat(), ie1g);
    EXPECT_EQ(Bytes(dst24.get()), Bytes(dst.get()));
  }
}

TEST(Projection, MidColourIsNeitherBlackNorWhite) {
  auto src = MakeBitmap(4, 4, ie24RGB);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) src->SetPixels_ie24RGB(x, y, TRGB{200, 200, 128});
  auto bw = MakeBitmap(2, 2, ie1g);
  IEProject24ToBW(src.get(), bw.get(), true);
  auto wb = MakeBitmap(2, 2, ie1g);
  IEProject24ToBW(src.get(), wb.get(), false);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x) {
      EXPECT_TRUE(bw->GetPixels_ie1g(x, y));   // stays white
      EXPECT_FALSE(wb->GetPixels_ie1g(x, y));  // stays black
    }
}

TEST(OneBitLinear, GreySharesWhenReducingRampWhenEnlarging) {
  auto src = MakeBitmap(4, 4, ie1g);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) src->SetPixels_ie1g(x, y, x < 2);
  auto small = MakeBitmap(2, 2, ie24RGB);
  IEResample1Bit(src.get(), small.get(), rfFastLinear);
  EXPECT_EQ(Rows(small.get())[0], (std::vector<int>{255, 85}));  // 1 white column in 3
  EXPECT_EQ(small->GetPixels_ie24RGB(1, 1), (TRGB{85, 85, 85}));

  auto pair = MakeBitmap(2, 1, ie1g);
  pair->SetPixels_ie1g(0, 0, false);
  pair->SetPixels_ie1g(1, 0, true);
  auto ramp = MakeBitmap(4, 1, ie24RGB);
  IEResample1Bit(pair.get(), ramp.get(), rfBilinear);
  EXPECT_EQ(Rows(ramp.get())[0], (std::vector<int>{0, 127, 255, 255}));
}

TEST(OneBitToGray, RectanglePastTheSourceIsClamped) {
  auto src = MakeBitmap(8, 8, ie1g);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) src->SetPixels_ie1g(x, y, true);
  auto dst = MakeBitmap(3, 3, ie24RGB);
  dst->Fill(0);
  IEProject1BitToGray(src.get(), 4, 4, 40, 40, dst.get());
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(dst->GetPixels_ie24RGB(x, y), (TRGB{255, 255, 255}));
}

TEST(FillTransparentPixels, OnlyFullyTransparentPixels) {
  auto b = MakeBitmap(3, 1, ie24RGB);
  b->Fill(0);
  IEFillTransparentPixels(b.get(), TRGB{128, 128, 128});
  EXPECT_EQ(b->GetPixels_ie24RGB(0, 0), (TRGB{0, 0, 0}));
  ASSERT_TRUE(b->HasAlphaChannel());  // created fully opaque
  b->SetAlpha(1, 0, 0);
  b->SetAlpha(2, 0, 1);
  IEFillTransparentPixels(b.get(), TRGB{128, 128, 128});
  EXPECT_EQ(b->GetPixels_ie24RGB(0, 0), (TRGB{0, 0, 0}));
  EXPECT_EQ(b->GetPixels_ie24RGB(1, 0), (TRGB{128, 128, 128}));
  EXPECT_EQ(b->GetPixels_ie24RGB(2, 0), (TRGB{0, 0, 0}));
}

}  // namespace
}  // namespace ie
