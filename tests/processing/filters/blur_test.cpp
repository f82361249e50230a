#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "imaging/model/libinit.h"
#include "imaging/model/threadpool.h"
#include "imaging/routines/blur.h"
#include "tests/support/bitmap_patterns.h"

using namespace ie;
using namespace ie::test;

TEST(GaussianKernel, HalfWidthsBySigma) {
  struct Case {
    double sigma;
    int r;
  } cases[] = {{0.5, 2}, {1, 4}, {2, 9}, {5, 21}, {0.3, 1}, {30, 100}, {50, 100}};
  for (const Case& c : cases) {
    TIEGaussKernel k;
    IEBuildGaussianKernel(k, c.sigma);
    EXPECT_EQ(k.r, c.r) << c.sigma;
    int64_t sum = 0;
    for (int i = 0; i < 201; ++i) sum += k.w[i];
    EXPECT_NEAR(static_cast<double>(sum), 65536, 101) << c.sigma;
  }
}

TEST(GaussianBlur, FlatImagesStayFlat) {
  for (uint8_t v : {uint8_t(0), uint8_t(77), uint8_t(255)}) {
    auto b = Flat24(23, 17, IECreateRGB(v, v, v));
    IEGaussianBlur(b.get(), 3, nullptr, nullptr);
    for (int32_t y = 0; y < 17; ++y)
      for (int32_t x = 0; x < 23; ++x) ASSERT_EQ(b->GetPixels_ie24RGB(x, y), IECreateRGB(v, v, v));
    TIEBitmap g(9, 9, ie8g);
    g.Fill(v);
    IEGaussianBlur(&g, 50, nullptr, nullptr);
    for (int32_t y = 0; y < 9; ++y)
      for (int32_t x = 0; x < 9; ++x) ASSERT_EQ(g.GetPixels_ie8(x, y), v);
  }
  TIEBitmap one(1, 1, ie8g);
  one.Fill(200);
  IEGaussianBlur(&one, 4, nullptr, nullptr);
  EXPECT_EQ(one.GetPixels_ie8(0, 0), 200);
}

// A single bright pixel spreads into the integer kernel itself.
TEST(GaussianBlur, ImpulseGivesTheKernel) {
  TIEGaussKernel k;
  IEBuildGaussianKernel(k, 2);
  for (bool vertical : {false, true}) {
    TIEBitmap b(vertical ? 1 : 41, vertical ? 41 : 1, ie8g);
    b.Fill(0);
    b.SetPixels_ie8(vertical ? 0 : 20, vertical ? 20 : 0, 255);
    IEGaussianBlur(&b, 2, nullptr, nullptr);
    for (int i = -20; i <= 20; ++i) {
      const int expect = static_cast<int>((255u * static_cast<uint32_t>(k.w[100 + i]) + 32768u) >> 16);
      EXPECT_EQ(b.GetPixels_ie8(vertical ? 0 : 20 + i, vertical ? 20 + i : 0), expect) << i;
    }
  }
}

// The column pass, done in blocks, equals filtering one column at a time; so
// does the row pass for 24-bit pixels. The sigmas take the plain passes (0.3:
// a centre weight above 15 bits) and the paired ones with half-widths of 6
// and 7 (the last pair with and without its second tap) and 21 (more taps
// than the columns are long). The paired passes take sixteen results at a
// time with AVX2, then eight, then one: widths of 150 and 157 end their
// rows and column blocks after each of those steps.
TEST(GaussianBlur, MatchesColumnByColumnReference) {
  for (const double sigma : {0.3, 1.5, 1.7, 5.0})
    for (TIEPixelFormat pf : {ie8g, ie24RGB})
      for (const int32_t W : {150, 157}) {
        SCOPED_TRACE(testing::Message() << "sigma " << sigma << " format " << int(pf) << " width " << W);
        const int32_t H = 37, C = pf == ie24RGB ? 3 : 1;
        auto b = Pattern(W, H, pf);
        std::vector<std::vector<uint8_t>> ref(static_cast<size_t>(H));
        for (int32_t y = 0; y < H; ++y) {
          const auto* row = static_cast<const uint8_t*>(b->GetScanLine(y));
          ref[static_cast<size_t>(y)].assign(row, row + W * C);
        }
        TIEGaussKernel k;
        IEBuildGaussianKernel(k, sigma);
        std::vector<uint8_t> tmp(static_cast<size_t>(W * C));
        for (auto& row : ref) {
          if (C == 3)
            IEGaussianRow24(k, row.data(), tmp.data(), W);
          else
            IEGaussianRow8(k, row.data(), tmp.data(), W);
          row = tmp;
        }
        std::vector<uint8_t> col(static_cast<size_t>(H)), out(static_cast<size_t>(H));
        for (int32_t i = 0; i < W * C; ++i) {
          for (int32_t y = 0; y < H; ++y)
            col[static_cast<size_t>(y)] = ref[static_cast<size_t>(y)][static_cast<size_t>(i)];
          IEGaussianRow8(k, col.data(), out.data(), H);
          for (int32_t y = 0; y < H; ++y)
            ref[static_cast<size_t>(y)][static_cast<size_t>(i)] = out[static_cast<size_t>(y)];
        }
        std::vector<int> reported;
        IEGaussianBlur(
            b.get(), sigma, [&](TObject*, int32_t per) { reported.push_back(per); }, nullptr);
        for (int32_t y = 0; y < H; ++y) {
          const auto* row = static_cast<const uint8_t*>(b->GetScanLine(y));
          ASSERT_EQ(std::vector<uint8_t>(row, row + W * C), ref[static_cast<size_t>(y)]) << "row " << y;
        }
        ASSERT_EQ(reported.size(), static_cast<size_t>(H + W));
        EXPECT_EQ(reported.front(), 0);
        EXPECT_EQ(reported.back(), (H + W - 1) * 100 / (H + W));  // Trunc((37 + W - 1) x 100 / (37 + W))
      }
}

TEST(GaussianBlur, NothingForBadRadiusOrFormat) {
  for (double radius : {0.0, -1.0}) {
    auto b = Pattern(8, 8, ie24RGB);
    auto ref = Pattern(8, 8, ie24RGB);
    IEGaussianBlur(b.get(), radius, nullptr, nullptr);
    for (int32_t y = 0; y < 8; ++y) ASSERT_EQ(Px(b.get(), 3, y), Px(ref.get(), 3, y));
  }
  auto p = Pattern(8, 8, ie8p);
  auto ref = Pattern(8, 8, ie8p);
  IEGaussianBlur(p.get(), 2, nullptr, nullptr);
  IEBlurGray8(p.get(), 0, 0, 7, 7, 2);
  for (int32_t y = 0; y < 8; ++y) ASSERT_EQ(Px(p.get(), 5, y), Px(ref.get(), 5, y));
}

// Only the rectangle changes, and its edge is treated as the image's edge: a
// flat rectangle inside a contrasting frame stays flat.
TEST(BlurGray8, ConfinedToTheRectangle) {
  TIEBitmap b(20, 12, ie8g);
  b.Fill(0);
  b.FillRect(5, 3, 14, 8, 180);
  auto ref = std::make_unique<TIEBitmap>(&b);
  IEBlurGray8(&b, 5, 3, 14, 8, 3);
  for (int32_t y = 0; y < 12; ++y)
    for (int32_t x = 0; x < 20; ++x) ASSERT_EQ(b.GetPixels_ie8(x, y), ref->GetPixels_ie8(x, y)) << x << "," << y;
  // A patterned image: outside the (clamped) rectangle nothing moves.
  auto p = Pattern(20, 12, ie8g);
  auto pr = Pattern(20, 12, ie8g);
  IEBlurGray8(p.get(), 15, -4, 40, 5, 2);
  int changed = 0;
  for (int32_t y = 0; y < 12; ++y)
    for (int32_t x = 0; x < 20; ++x) {
      const bool inside = x >= 15 && y <= 5;
      if (!inside) {
        ASSERT_EQ(p->GetPixels_ie8(x, y), pr->GetPixels_ie8(x, y)) << x << "," << y;
      }
      changed += p->GetPixels_ie8(x, y) != pr->GetPixels_ie8(x, y);
    }
  EXPECT_GT(changed, 0);
}

// Rows and column blocks split over threads give the same bytes and the
// same progress calls (on the calling thread, in order) for 1, 2 and 8
// threads; so does the rectangle blur of a grey plane.
TEST(GaussianBlur, SameBytesForAnyThreadCount) {
  const int32_t saved = IEProcessorCoreCache;
  IESetMinBandWork(1);
  const std::thread::id caller = std::this_thread::get_id();
  for (TIEPixelFormat pf : {ie24RGB, ie8g}) {
    std::vector<std::vector<uint8_t>> results;
    std::vector<std::vector<int32_t>> progress;
    for (int32_t threads : {1, 2, 8}) {
      IEProcessorCoreCache = threads;
      auto b = Pattern(301, 97, pf, 5);
      std::vector<int32_t> reported;
      bool otherThread = false;
      IEGaussianBlur(
          b.get(), 2.5,
          [&](TObject*, int32_t per) {
            reported.push_back(per);
            otherThread |= std::this_thread::get_id() != caller;
          },
          nullptr);
      EXPECT_FALSE(otherThread) << threads << " threads";
      auto g = Pattern(301, 97, ie8g, 9);
      IEBlurGray8(g.get(), 13, 7, 250, 80, 3.5);
      std::vector<uint8_t> bytes;
      for (int32_t y = 0; y < 97; ++y)
        for (int32_t x = 0; x < 301; ++x) {
          const auto p = Px(b.get(), x, y);
          bytes.insert(bytes.end(), p.begin(), p.end());
          bytes.push_back(g->GetPixels_ie8(x, y));
        }
      results.push_back(bytes);
      progress.push_back(reported);
    }
    EXPECT_EQ(results[1], results[0]) << "2 threads";
    EXPECT_EQ(results[2], results[0]) << "8 threads";
    EXPECT_EQ(progress[1], progress[0]);
    EXPECT_EQ(progress[2], progress[0]);
    EXPECT_EQ(progress[0].size(), static_cast<size_t>(97 + 301));
  }
  IEProcessorCoreCache = saved;
  IESetMinBandWork(0);
}
