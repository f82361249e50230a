#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imaging/processing/proc.h"
#include "imaging/processing/rankfilters.h"
#include "tests/processing/analysis/analysis_util.h"

using namespace ie;
using namespace ie::analysis_test;
using ie::filters_test::Cores;
using ie::filters_test::Field;

namespace {

struct MedianCase {
  const char* reference;
  int32_t wx, wy, brightness, contrast, multiplier, threshold;
  TIEMedFilType op;
};

// The cases of tools/make_analysis_reference.py.
const MedianCase kMedianCases[] = {
    {"median_7x7_t50.ppm", 7, 7, 50, 50, 50, 50, mfMedianFilter},
    {"median_7x7_t80.ppm", 7, 7, 50, 50, 50, 80, mfMedianFilter},
    {"median_5x3_t0.ppm", 5, 3, 50, 50, 50, 0, mfMedianFilter},
    {"sharpen_5x5.ppm", 5, 5, 55, 50, 30, 50, mfSharpen},
    {"edges_7x7.ppm", 7, 7, 60, 40, 50, 30, mfEdgeExtract},
};

bool BlackOrWhite(const TRGB& p) { return (p.r == 0 || p.r == 255) && p.r == p.g && p.g == p.b; }

}  // namespace

// The photo against the independent model (scipy's rank filters for the
// histogram levels, numpy for the nearest-to-mean neighbour), byte for byte,
// on one thread and on several, with the same progress calls.
TEST(MedianFilter, PhotoMatchesTheModelOnAnyThreadCount) {
  for (const MedianCase& c : kMedianCases) {
    SCOPED_TRACE(c.reference);
    auto expected = Reference(c.reference);
    ASSERT_GT(expected->Width(), 0);
    std::vector<std::vector<int32_t>> progress;
    std::vector<std::unique_ptr<TIEBitmap>> results;
    for (int32_t threads : {1, 4}) {
      Cores cores(threads);
      auto b = Reference("coffee_96x72.ppm");
      auto proc = TRedarAzProc::CreateFromBitmap(b.get());
      progress.emplace_back();
      proc->OnProgress = [&](TObject*, int32_t p) { progress.back().push_back(p); };
      proc->MedianFilter(c.wx, c.wy, c.brightness, c.contrast, c.multiplier, c.threshold, c.op);
      const Diff d = Compare(b.get(), expected.get());
      EXPECT_TRUE(d.sameShape);
      EXPECT_EQ(d.pixels, 0) << "largest difference " << d.largest;
      results.push_back(std::move(b));
    }
    EXPECT_EQ(progress[0], progress[1]);
    EXPECT_EQ(progress[0].back(), 100);
    EXPECT_EQ(Compare(results[0].get(), results[1].get()).pixels, 0);
  }
}

TEST(MedianFilter, FlatAreasAndDots) {
  // Threshold 0: a single bright dot takes its neighbours' colour; a flat
  // picture stays as it is, with Threshold 0 and 50 alike.
  for (int32_t threshold : {0, 50}) {
    auto b = Field(20, 16, 90);
    b->SetPixels_ie24RGB(9, 8, TRGB{250, 250, 250});
    IEApplyMedianFilter(b.get(), 3, 3, 50, 50, 50, threshold, mfMedianFilter);
    if (threshold == 0) {
      EXPECT_EQ(b->GetPixels_ie24RGB(9, 8), (TRGB{90, 90, 90}));
    }
    auto flat = Field(20, 16, 90);
    auto before = Copy(flat.get());
    IEApplyMedianFilter(flat.get(), 5, 5, 50, 50, 50, threshold, mfMedianFilter);
    EXPECT_EQ(Compare(flat.get(), before.get()).pixels, 0);
  }
}

// Edge extraction: only black and white, and a white frame of hy rows at
// the top and bottom, hx columns on the left and hx + 1 on the right.
TEST(MedianFilter, EdgeExtractFrame) {
  auto b = Reference("coffee_96x72.ppm");
  const int32_t hx = 3, hy = 2;
  IEApplyMedianFilter(b.get(), 2 * hx + 1, 2 * hy + 1, 60, 80, 50, 20, mfEdgeExtract);
  int32_t black = 0;
  for (int32_t y = 0; y < b->Height(); ++y)
    for (int32_t x = 0; x < b->Width(); ++x) {
      const TRGB p = b->GetPixels_ie24RGB(x, y);
      ASSERT_TRUE(BlackOrWhite(p)) << x << "," << y;
      const bool frame = y < hy || y >= b->Height() - hy || x < hx || x >= b->Width() - hx - 1;
      if (frame) {
        EXPECT_EQ(p.r, 255) << x << "," << y;
      }
      black += p.r == 0;
    }
  EXPECT_GT(black, 0);
}

// Windows of fewer than two pixels would divide by N - 1 = 0, and a
// multiplier of 109 makes the sharpening's divisor A - N zero: the first
// leaves the picture alone, the second gives bytes, not undefined values.
TEST(MedianFilter, DegenerateWindowsAndDivisors) {
  auto photo = Reference("coffee_96x72.ppm");
  for (const auto& [wx, wy] : {std::pair{1, 1}, std::pair{0, 5}, std::pair{5, -1}}) {
    auto b = Copy(photo.get());
    IEApplyMedianFilter(b.get(), wx, wy, 50, 50, 50, 50, mfMedianFilter);
    EXPECT_EQ(Compare(b.get(), photo.get()).pixels, 0) << wx << "x" << wy;
  }
  auto b = Copy(photo.get());
  IEApplyMedianFilter(b.get(), 3, 3, 50, 50, 109, 50, mfSharpen);
  EXPECT_TRUE(Compare(b.get(), photo.get()).sameShape);
}

TEST(MedianFilter, SelectionAndUndo) {
  auto b = Reference("coffee_96x72.ppm");
  auto before = Copy(b.get());
  auto proc = TRedarAzProc::CreateFromBitmap(b.get());
  proc->SetAutoUndo(true);
  proc->MedianFilter(7, 7, 50, 50, 50, 0, mfMedianFilter);
  ASSERT_EQ(proc->UndoCount(), 1);
  EXPECT_EQ(proc->GetUndoCaptions(0), "MedianFilter");
  EXPECT_GT(Compare(b.get(), before.get()).pixels, 0);
  proc->Undo();
  EXPECT_EQ(Compare(b.get(), before.get()).pixels, 0);
}

// Against the float64 model: the routine sums in extended precision, so a
// lightness on a rounding edge may land one level apart.
TEST(WallisFilter, PhotoMatchesTheModel) {
  struct Case {
    const char* reference;
    int32_t ww, wh, mean, stdev, gain, edge, limit;
    bool thresholding;
  };
  const Case cases[] = {
      {"wallis_10.ppm", 10, 10, 50, 60, 2, 50, 80, false},
      {"wallis_10_bw.ppm", 10, 10, 50, 60, 2, 50, 80, true},
      // Windows of 40 x 45 pixels: halves above 15, every row still computed.
      {"wallis_40x45.ppm", 40, 45, 40, 50, 3, 30, 90, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reference);
    PhotoCase t = OpenPhotoCase(c.reference);
    t.proc->WallisFilter(c.ww, c.wh, c.mean, c.stdev, c.gain, c.edge, c.limit, c.thresholding);
    EXPECT_EQ(t.proc->GetUndoCaptions(0), "WallisFilter");
    const Diff d = Compare(t.photo.get(), t.expected.get());
    EXPECT_LE(d.largest, c.thresholding ? 255 : 1);
    EXPECT_LE(d.pixels, 96 * 72 / 200);
  }
}

TEST(WallisFilter, ThresholdingGivesBlackAndWhiteWithAWhiteLastColumn) {
  auto b = Reference("coffee_96x72.ppm");
  IEApplyWallisFilter(b.get(), 10, 10, 50, 60, 2, 50, 80, true);
  int32_t black = 0;
  for (int32_t y = 0; y < b->Height(); ++y)
    for (int32_t x = 0; x < b->Width(); ++x) {
      const TRGB p = b->GetPixels_ie24RGB(x, y);
      ASSERT_TRUE(BlackOrWhite(p));
      if (x == b->Width() - 1) {
        EXPECT_EQ(p.r, 255);
      }
      black += p.r == 0;
    }
  EXPECT_GT(black, 0);
}

// Windows taller than 30 pixels: every row of a flat picture still gets the
// computed value (none keeps what the result held before), the last column
// its source pixels.
// Percentages far above 100 are capped at windows twice the picture's size,
// so the work stays bounded.
TEST(WallisFilter, LargeWindowsComputeEveryRow) {
  for (int32_t percent : {60, 2000000000}) {
    auto b = Field(200, 150, 60);
    IEApplyWallisFilter(b.get(), percent, percent, 70, 50, 2, 80, 60, false);
    const TRGB first = b->GetPixels_ie24RGB(0, 0);
    EXPECT_NE(first, (TRGB{60, 60, 60}));
    for (int32_t y = 0; y < b->Height(); ++y)
      for (int32_t x = 0; x < b->Width(); ++x)
        ASSERT_EQ(b->GetPixels_ie24RGB(x, y), x == b->Width() - 1 ? (TRGB{60, 60, 60}) : first) << x << "," << y;
  }
}

// Windows of more than 32,768 pixels number their offsets beyond the 16-bit
// lanes of the batched search and take the plain loop: both against the
// rule written out here (mean of the window without its centre, first
// nearest in scan order).
TEST(MedianFilter, NearestToMeanInLargeWindows) {
  auto photo = Reference("coffee_96x72.ppm");
  for (int32_t size : {61, 183}) {
    SCOPED_TRACE(size);
    const int32_t w = size + 20, h = size + 6, r = size / 2, n = size * size;
    auto b = Field(w, h, 0);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) b->SetPixels_ie24RGB(x, y, photo->GetPixels_ie24RGB((x * 7) % 96, (y * 5) % 72));
    auto src = Copy(b.get());
    IEApplyMedianFilter(b.get(), size, size, 50, 50, 50, 0, mfMedianFilter);
    for (int32_t y = r; y < h - r; y += 3)
      for (int32_t x = r; x < w - r - 1; x += 4) {
        int64_t s[3] = {0, 0, 0};
        for (int32_t dy = -r; dy <= r; ++dy)
          for (int32_t dx = -r; dx <= r; ++dx) {
            const TRGB p = src->GetPixels_ie24RGB(x + dx, y + dy);
            s[0] += p.r, s[1] += p.g, s[2] += p.b;
          }
        const TRGB c = src->GetPixels_ie24RGB(x, y);
        const int64_t m[3] = {std::min<int64_t>((s[0] - c.r) / (n - 1), 255),
                              std::min<int64_t>((s[1] - c.g) / (n - 1), 255),
                              std::min<int64_t>((s[2] - c.b) / (n - 1), 255)};
        int64_t best = 1 << 20;
        TRGB nearest{};
        for (int32_t dy = -r; dy <= r; ++dy)
          for (int32_t dx = -r; dx <= r; ++dx) {
            if (dx == 0 && dy == 0) continue;
            const TRGB p = src->GetPixels_ie24RGB(x + dx, y + dy);
            const int64_t d = std::abs(p.r - m[0]) + std::abs(p.g - m[1]) + std::abs(p.b - m[2]);
            if (d < best) best = d, nearest = p;
          }
        ASSERT_EQ(b->GetPixels_ie24RGB(x, y), nearest) << x << "," << y;
      }
  }
}
