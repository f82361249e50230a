// The integer routes of the convolution (vector and plain) against the sums
// of doubles, byte for byte, over kernels that take each route and each way
// of forming the output byte, on random pictures, rectangles and 1, 2 and 8
// band threads.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "imaging/routines/convolve.h"
#include "imaging/routines/convolve_p.h"
#include "tests/processing/filtermethods/filters_test_util.h"

using namespace ie;
using namespace ie::filters_test;
using ie::convolve_detail::SetConvolveRoute;
using ie::convolve_detail::TConvolveRoute;

namespace {

class RouteScope {
 public:
  explicit RouteScope(TConvolveRoute r) { SetConvolveRoute(r); }
  ~RouteScope() { SetConvolveRoute(TConvolveRoute::Fastest); }
  RouteScope(const RouteScope&) = delete;
  RouteScope& operator=(const RouteScope&) = delete;
};

// Random bytes, a third of them 0 and a third 255, with a block of 255 and a
// block of 0 so that the greatest and least sums occur.
std::unique_ptr<TIEBitmap> RandomPicture(int32_t w, int32_t h, std::mt19937& rng) {
  auto b = Field(w, h, 0);
  for (int32_t y = 0; y < h; ++y) {
    auto* row = static_cast<uint8_t*>(b->ScanLine(y));
    for (int32_t i = 0; i < 3 * w; ++i) {
      const uint32_t r = rng();
      const bool block = i < 3 * std::min(w, 9) && y < std::min(h, 7);
      const bool zeros = i >= 3 * (w - std::min(w, 9)) && y >= h - std::min(h, 7);
      row[i] = block ? 255 : zeros ? 0 : r % 3 == 0 ? 0 : r % 3 == 1 ? 255 : static_cast<uint8_t>(r >> 8);
    }
  }
  return b;
}

struct Kernel {
  std::string what;
  std::vector<double> taps;
  int32_t w, h;
  double factor;
};

std::vector<double> Outer(const std::vector<double>& a) {
  std::vector<double> k;
  for (double x : a)
    for (double y : a) k.push_back(x * y);
  return k;
}

std::vector<double> RandomTaps(size_t n, int32_t lo, int32_t hi, double scale, std::mt19937& rng) {
  std::uniform_int_distribution<int32_t> d(lo, hi);
  std::vector<double> k(n);
  for (double& v : k) v = d(rng) * scale;
  return k;
}

std::vector<Kernel> Kernels(std::mt19937& rng) {
  std::vector<Kernel> k = {
      {"binomial 3x3 / 16", Outer({1, 2, 1}), 3, 3, 1.0 / 16},
      {"binomial 5x5 / 256 (sums up to 65280)", Outer({1, 4, 6, 4, 1}), 5, 5, 1.0 / 256},
      {"sharpen, factor 1", {0, -1, 0, -1, 5, -1, 0, -1, 0}, 3, 3, 1},
      {"mean 3x3 / 9", std::vector<double>(9, 1), 3, 3, 1.0 / 9},
      {"quarters, factor 1", {0.25, 0.5, 0.25, 0.5, -1, 0.5, 0.25, 0.5, 0.25}, 3, 3, 1},
      {"factor 2 (table)", Outer({1, 2, 1}), 3, 3, 2.0 / 16},
      {"negative factor", {1, 2, 1, 0, 0, 0, -1, -2, -1}, 3, 3, -0.25},
      {"tiny factor", std::vector<double>(9, 1), 3, 3, std::ldexp(1.0, -40)},
      {"all taps 0", std::vector<double>(15, 0), 5, 3, 1},
      {"1 x 1", {3}, 1, 1, 0.5},
      {"7 x 1", {1, 2, 3, 4, 3, 2, 1}, 7, 1, 1.0 / 16},
      {"1 x 7", {-1, 2, -3, 4, -3, 2, -1}, 1, 7, 1.0 / 3},
      {"taps up to 1000 (wider than 16 bits)", RandomTaps(25, -1000, 1000, 1, rng), 5, 5, 1e-4},
      {"taps up to 2^20, factor 2^-24", RandomTaps(9, -(1 << 20), 1 << 20, 1, rng), 3, 3, std::ldexp(1.0, -24)},
      {"taps above 2^20 (doubles)", {1 << 21, 0, 1, 0, 1, 0, 1, 0, 1}, 3, 3, std::ldexp(1.0, -29)},
      {"tenths (doubles)", {0.1, 0.2, 0.1, 0.2, 0.4, 0.2, 0.1, 0.2, 0.1}, 3, 3, 1.0 / 1.6},
      {"infinite factor", {0, -1, 0, -1, 4, -1, 0, -1, 0}, 3, 3, HUGE_VAL},
  };
  for (int32_t n = 0; n < 6; ++n) {
    const int32_t w = 1 + 2 * static_cast<int32_t>(rng() % 4), h = 1 + 2 * static_cast<int32_t>(rng() % 4);
    auto taps = RandomTaps(static_cast<size_t>(w * h), -6, 9, n % 2 ? 0.125 : 1, rng);
    double sum = 0;
    for (double v : taps) sum += v;
    k.push_back({"random " + std::to_string(w) + "x" + std::to_string(h), taps, w, h, sum > 0 ? 1 / sum : 1.0 / 7});
  }
  return k;
}

}  // namespace

TEST(ConvolveRoutes, IntegerRoutesGiveTheBytesOfTheDoubleSums) {
  IELibraryInitialize();
  std::mt19937 rng(20240611);
  const std::vector<Kernel> kernels = Kernels(rng);
  struct Shape {
    int32_t w, h;
  };
  // Widths that leave every tail length of the vector blocks, and pictures
  // narrower than the kernel.
  const Shape shapes[] = {{67, 19}, {40, 9}, {3, 30}, {1, 1}};
  for (const Shape& s : shapes) {
    auto picture = RandomPicture(s.w, s.h, rng);
    for (size_t ki = 0; ki < kernels.size(); ++ki) {
      const Kernel& k = kernels[ki];
      struct Rect {
        int32_t x1, y1, x2, y2;
      };
      const Rect rects[] = {Rect{0, 0, s.w, s.h}, Rect{s.w / 4, s.h / 3, s.w - s.w / 5, s.h - 1}};
      for (size_t ri = 0; ri < 2; ++ri) {
        const Rect r = rects[ri];
        // Every route on one thread, and on two or eight band threads by
        // turns: each kernel and route meets both band counts (one per
        // rectangle), each shape and rectangle meets both (over the
        // kernels), with half the threads started (a thread's start is
        // most of this test's time under the sanitizers).
        const int32_t banded = (ki + ri) % 2 == 0 ? 8 : 2;
        auto expected = CopyOf(picture.get());
        {
          RouteScope exact(TConvolveRoute::Exact);
          Cores cores(1);
          IEConvolve(expected.get(), k.taps, k.w, k.h, k.factor, r.x1, r.y1, r.x2, r.y2, nullptr, nullptr);
        }
        for (const TConvolveRoute route :
             {TConvolveRoute::Fastest, TConvolveRoute::PlainInteger, TConvolveRoute::Exact})
          for (const int32_t threads : {1, banded}) {
            RouteScope scope(route);
            Cores cores(threads);
            auto got = CopyOf(picture.get());
            IEConvolve(got.get(), k.taps, k.w, k.h, k.factor, r.x1, r.y1, r.x2, r.y2, nullptr, nullptr);
            ASSERT_EQ(FirstDifference(got.get(), expected.get()), -1)
                << k.what << ", " << s.w << "x" << s.h << " rect " << r.x1 << "," << r.y1 << " route "
                << static_cast<int>(route) << ", " << threads << " threads";
          }
        // Rows in a temporary file take the one-band way.
        auto inFile = CopyInFile(picture.get());
        ASSERT_EQ(inFile->Location(), ieFile);
        IEConvolve(inFile.get(), k.taps, k.w, k.h, k.factor, r.x1, r.y1, r.x2, r.y2, nullptr, nullptr);
        ASSERT_EQ(FirstDifference(inFile.get(), expected.get()), -1) << k.what << " in a file";
      }
    }
  }
  // A picture that has changed at all: the kernels are not all identities.
  auto picture = RandomPicture(67, 19, rng), blurred = CopyOf(picture.get());
  IEConvolve(blurred.get(), kernels[0].taps, 3, 3, kernels[0].factor, 0, 0, 67, 19, nullptr, nullptr);
  EXPECT_NE(FirstDifference(blurred.get(), picture.get()), -1);
  IELibraryFinalize();
}
