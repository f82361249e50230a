#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "imaging/processing/proc.h"
#include "imaging/routines/blur.h"
#include "imaging/routines/edges.h"
#include "tests/processing/filtermethods/filters_test_util.h"

using namespace ie;
using namespace ie::filters_test;

namespace {

void Put(TIEBitmap* b, int32_t x, int32_t y, uint8_t v) { b->SetPixels_ie24RGB(x, y, TRGB{v, v, v}); }

int32_t BlackCount(TIEBitmap* b) {
  int32_t n = 0;
  for (int32_t y = 0; y < b->Height(); ++y)
    for (int32_t x = 0; x < b->Width(); ++x) n += b->GetPixels_ie1g(x, y) ? 0 : 1;
  return n;
}

// A dark serpentine band four pixels thick on a light ground: its outline is
// one connected chain of about w x h / 6 pixels.
std::unique_ptr<TIEBitmap> Serpentine(int32_t w, int32_t h) {
  auto b = Field(w, h, 230);
  for (int32_t y = 20; y + 30 < h; y += 12) {
    for (int32_t t = 0; t < 4; ++t)
      for (int32_t x = 20; x + 20 < w; ++x) Put(b.get(), x, y + t, 20);
    const int32_t x0 = (y / 12) % 2 ? w - 24 : 20;
    for (int32_t k = 0; k < 16; ++k)
      for (int32_t t = 0; t < 4; ++t) Put(b.get(), x0 + t, y + k, 20);
  }
  return b;
}

}  // namespace

TEST(Edges, ShenCastanFlatImageIsWhite) {
  for (const auto& [w, h] : {std::pair{40, 30}, std::pair{5, 3}}) {  // also below the 27-pixel border
    auto b = Field(w, h, 120);
    auto proc = TRedarAzProc::CreateFromBitmap(b.get());
    proc->SetAutoUndo(true);
    std::vector<int32_t> progress;
    proc->OnProgress = [&](TObject*, int32_t p) { progress.push_back(p); };
    proc->EdgeDetect_ShenCastan(0.99, 0.9, 7, 0, true);
    ASSERT_EQ(b->PixelFormat(), ie1g);
    EXPECT_EQ(b->Width(), w);
    EXPECT_EQ(BlackCount(b.get()), 0) << w;
    EXPECT_EQ(proc->GetUndoCaptions(0), "EdgeDetect");
    EXPECT_EQ(progress, (std::vector<int32_t>{16, 33, 50, 66, 83, 100, 100}));  // the last from the finish
  }
}

// Coefficients and ratios outside their sensible range still give a 1-bit
// image (no undefined conversions of infinite or NaN values).
TEST(Edges, ShenCastanOddParameters) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (const auto& [smooth, ratio] :
       {std::pair{-1.0, 0.99}, std::pair{1.0, 0.5}, std::pair{0.9, nan}, std::pair{nan, 1e300}}) {
    auto b = LoadPhoto("coffee_256x192.ppm");
    TProgressRec progress;
    IEShenCastanEdges(b.get(), b.get(), 7, ratio, smooth, 0, true, progress);
    EXPECT_EQ(b->PixelFormat(), ie1g) << smooth << " " << ratio;
  }
}

// A chain of some 100 000 pixels is traced without exhausting the stack;
// thinning every other pixel along it leaves fewer edge pixels.
TEST(Edges, ShenCastanLongChainAndThinning) {
  int32_t black[2] = {};
  for (const int32_t thin : {0, 2}) {
    auto b = Serpentine(900, 900);
    TProgressRec progress;
    IEShenCastanEdges(b.get(), b.get(), 7, 0.9, 0.9, thin, true, progress);
    ASSERT_EQ(b->PixelFormat(), ie1g);
    black[thin / 2] = BlackCount(b.get());
    // Edges follow the line; far from it everything is white.
    for (int32_t x = 30; x < 870; x += 37) EXPECT_TRUE(b->GetPixels_ie1g(x, 24)) << x;
  }
  EXPECT_GT(black[0], 50000);
  EXPECT_LT(black[1], black[0] * 3 / 4);
}

TEST(Edges, SobelMagnitudeAndBorder) {
  // Bright lower-right quadrant: a sharp corner.
  auto b = Field(8, 8, 0);
  for (int32_t y = 4; y < 8; ++y)
    for (int32_t x = 4; x < 8; ++x) Put(b.get(), x, y, 255);
  auto proc = TRedarAzProc::CreateFromBitmap(b.get());
  proc->SetAutoUndo(true);
  proc->EdgeDetect_Sobel();
  ASSERT_EQ(b->PixelFormat(), ie8g);
  auto at = [&](int32_t x, int32_t y) { return static_cast<int>(static_cast<uint8_t*>(b->ScanLine(y))[x]); };
  EXPECT_EQ(at(4, 4), 255);  // Gx = Gy = 255: sqrt(2) x 255 / 4 = 90 ... on the corner's diagonal
  EXPECT_EQ(at(4, 6), 255);  // Gx = 4 x 255, Gy = 0: 255
  EXPECT_EQ(at(3, 3), 90);   // only the diagonal pixel: Gx = Gy = 255 -> Trunc(360.6 / 4)
  EXPECT_EQ(at(1, 1), 0);
  for (int32_t i = 0; i < 8; ++i) EXPECT_EQ(at(i, 0) + at(0, i) + at(i, 7) + at(7, i), 0) << i;
  EXPECT_EQ(proc->GetUndoCaptions(0), "EdgeDetect_Sobel");
}

TEST(Edges, SharpenRules) {
  auto photo = LoadPhoto("coffee_256x192.ppm");
  auto original = CopyOf(photo.get());
  auto proc = TRedarAzProc::CreateFromBitmap(photo.get());
  proc->SetAutoUndo(true);
  proc->Sharpen(0, 4);
  EXPECT_EQ(FirstDifference(photo.get(), original.get()), -1);
  EXPECT_EQ(proc->GetUndoCaptions(0), "Sharpen 0, 4");

  // Neighbourhood 1 (and 0): the mean is 0, each channel times k + 1.
  for (const int32_t n : {0, 1}) {
    auto b = Field(3, 1, 100);
    Put(b.get(), 0, 0, 200);
    IEApplySharpen(b.get(), 0, 0, 3, 1, 5, n, nullptr, nullptr);
    EXPECT_EQ(b->GetPixels_ie24RGB(0, 0).g, 255) << n;
    EXPECT_EQ(b->GetPixels_ie24RGB(1, 0).g, 150) << n;
  }
  // Neighbourhood 3: the four corners only (mean 50), k = 1.
  auto b = Field(3, 3, 7);
  const uint8_t corners[4] = {20, 40, 60, 80};
  Put(b.get(), 0, 0, corners[0]);
  Put(b.get(), 2, 0, corners[1]);
  Put(b.get(), 0, 2, corners[2]);
  Put(b.get(), 2, 2, corners[3]);
  Put(b.get(), 1, 1, 100);
  IEApplySharpen(b.get(), 0, 0, 3, 3, 10, 3, nullptr, nullptr);
  EXPECT_EQ(b->GetPixels_ie24RGB(1, 1).r, 150);
  // Corner (0, 0): its clipped square is 2 x 2; only (1, 1) is outside its
  // row and column: 20 + (20 - 100) -> 0.
  EXPECT_EQ(b->GetPixels_ie24RGB(0, 0).r, 0);
}

TEST(Edges, UnsharpMaskThreshold) {
  auto make = [] {
    auto b = Field(9, 9, 0);
    Put(b.get(), 4, 4, 128);
    return b;
  };
  auto original = make();
  struct Case {
    double threshold;
    bool centreChanges;
  };
  for (const Case c : {Case{1, false}, Case{0.5, true}}) {
    auto b = make();
    IEApplyUnsharpMask(b.get(), 0, 0, 9, 9, 1, 0.5, c.threshold, nullptr, nullptr);
    EXPECT_EQ(b->GetPixels_ie24RGB(4, 4).g != 128, c.centreChanges) << c.threshold;
    EXPECT_GT(b->GetPixels_ie24RGB(4, 4).g, 127);
    EXPECT_EQ(b->GetPixels_ie24RGB(4, 5).g, 0);  // the neighbour differs too little
  }
}

// Random pictures against the rule written out with the library's blur:
// where |2 x d| >= Threshold x 255 the value becomes Round(d x Amount + v)
// (half to even) clamped to 0..255, d = v - blurred v; inside the rectangle
// only, on 1, 2 and 8 band threads and with the rows in a file. The blur
// is formed row by row beside the rule: pictures of one pixel, one row or
// one column, pictures lower than the kernel (bands of fewer rows than it
// reaches), a kernel too narrow for the paired sums (radius 0.3) and no
// blur at all (radius 0) give the rule's bytes too.
TEST(Edges, UnsharpMaskFollowsTheRuleOnRandomPictures) {
  std::mt19937 rng(77);
  struct Case {
    double radius, amount, threshold;
    int32_t x1, y1, x2, y2;
  };
  const Case cases[] = {{2, 1, 0, 0, 0, 53, 31},        {1, 2.5, 0, 0, 0, 53, 31},     {3, 0.5, 0.05, 5, 4, 40, 30},
                        {1.5, -0.7, 0.2, 0, 0, 53, 31}, {2, 1e300, 0, 10, 10, 20, 20}, {2, 1, 1.1, 0, 0, 53, 31},
                        {0.3, 1, 0, 0, 0, 53, 31},      {8, 1, 0, 2, 1, 50, 29},       {0, 1, 0, 0, 0, 53, 31}};
  const std::pair<int32_t, int32_t> shapes[] = {{53, 31}, {1, 1}, {1, 17}, {29, 1}, {37, 5}};
  for (const auto& [w, h] : shapes) {
    auto picture = Field(w, h, 0);
    for (int32_t y = 0; y < h; ++y) {
      auto* row = static_cast<uint8_t*>(picture->ScanLine(y));
      for (int32_t i = 0; i < w * 3; ++i) row[i] = static_cast<uint8_t>(rng() % 4 == 0 ? (rng() % 2) * 255 : rng());
    }
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h) + ", radius " + std::to_string(c.radius));
      auto blurred = CopyOf(picture.get());
      IEGaussianBlur(blurred.get(), c.radius, nullptr, nullptr);
      auto expected = CopyOf(picture.get());
      for (int32_t y = c.y1; y < std::min(c.y2, h); ++y) {
        auto* row = static_cast<uint8_t*>(expected->ScanLine(y));
        const auto* b = static_cast<const uint8_t*>(blurred->ScanLine(y));
        for (int32_t i = 3 * c.x1; i < 3 * std::min(c.x2, w); ++i) {
          const int32_t d = row[i] - b[i];
          if (std::abs(2 * d) < c.threshold * 255) continue;
          const double v = std::nearbyint(d * c.amount + row[i]);
          row[i] = static_cast<uint8_t>(v > 255 ? 255 : v > 0 ? v : 0);
        }
      }
      for (const int32_t threads : {1, 2, 8}) {
        Cores cores(threads);
        auto got = CopyOf(picture.get());
        IEApplyUnsharpMask(got.get(), c.x1, c.y1, c.x2, c.y2, c.radius, c.amount, c.threshold, nullptr, nullptr);
        EXPECT_EQ(FirstDifference(got.get(), expected.get()), -1) << c.amount << " " << c.threshold << ", " << threads;
      }
      auto inFile = CopyInFile(picture.get());
      ASSERT_EQ(inFile->Location(), ieFile);
      IEApplyUnsharpMask(inFile.get(), c.x1, c.y1, c.x2, c.y2, c.radius, c.amount, c.threshold, nullptr, nullptr);
      EXPECT_EQ(FirstDifference(inFile.get(), expected.get()), -1) << c.amount << " in a file";
    }
  }
}

// The unsharp mask's progress runs from above 0 to 100 in order on the
// calling thread, once per row of the rectangle, whatever the threads.
TEST(Edges, UnsharpMaskReportsItsRowsInOrder) {
  auto picture = Field(40, 25, 90);
  for (const int32_t threads : {1, 8}) {
    Cores cores(threads);
    std::vector<int32_t> seen;
    const TIEProgressEvent progress = [&](TObject*, int32_t p) { seen.push_back(p); };
    IEApplyUnsharpMask(picture.get(), 0, 3, 40, 23, 2, 1, 0, progress, nullptr);
    ASSERT_EQ(seen.size(), 20u) << threads;
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end())) << threads;
    EXPECT_EQ(seen.back(), 100) << threads;
  }
}

TEST(Edges, DeinterlaceModes) {
  struct Case {
    int32_t h;
    std::vector<int> rows;
  };
  for (const Case& c : {Case{6, {0, 10, 30, 30, 50, 50}}, Case{5, {0, 20, 20, 40, 40}}, Case{2, {0, 10}}}) {
    auto b = Field(4, c.h, 0);
    for (int32_t y = 0; y < c.h; ++y)
      for (int32_t x = 0; x < 4; ++x) Put(b.get(), x, y, static_cast<uint8_t>(10 * y));
    auto proc = TRedarAzProc::CreateFromBitmap(b.get());
    proc->Deinterlace(iedDiscard);
    std::vector<int> got;
    for (int32_t y = 0; y < c.h; ++y) got.push_back(b->GetPixels_ie24RGB(3, y).g);
    EXPECT_EQ(got, c.rows) << c.h;
  }

  int beeps = 0;
  IESetBeepHandler([&] { ++beeps; });
  auto photo = LoadPhoto("coffee_256x192.ppm");
  auto original = CopyOf(photo.get());
  auto proc = TRedarAzProc::CreateFromBitmap(photo.get());
  proc->SetAutoUndo(true);
  proc->Deinterlace(iedIntelliMerge);
  EXPECT_EQ(beeps, 1);
  EXPECT_EQ(FirstDifference(photo.get(), original.get()), -1);
  EXPECT_EQ(proc->UndoCount(), 0);
  // Fields far apart: the field without the last row (191) is dropped.
  for (int32_t y = 0; y < photo->Height(); y += 2)
    for (int32_t x = 0; x < photo->Width(); ++x) Put(photo.get(), x, y, 255);
  proc->Deinterlace(iedIntelliMerge);
  EXPECT_EQ(beeps, 1);
  EXPECT_EQ(proc->UndoCount(), 1);
  EXPECT_EQ(proc->GetUndoCaptions(0), "Deinterlace");
  EXPECT_NE(photo->GetPixels_ie24RGB(10, 2).g, 255);
  EXPECT_NE(photo->GetPixels_ie24RGB(10, 1).g, 255);
  IESetBeepHandler(nullptr);
}
