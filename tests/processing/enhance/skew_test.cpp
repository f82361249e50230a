// Skew detection and orientation on pages drawn with a known angle
// (tools/make_skew_pages.py: Pillow turns the page counter-clockwise), the
// Hough measure's edge cases and guards, and the methods. The measure is the
// Hough angle minus 90, so a page turned counter-clockwise by a gives -a: the
// angle to rotate it by to straighten it.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "imaging/processing/enhance.h"
#include "imaging/processing/proc.h"
#include "imaging/routines/convhelpers.h"
#include "imaging/routines/rotate.h"
#include "tests/processing/enhance/enhance_test_util.h"
#include "tests/processing/proc/testview.h"
#include "tests/support/heappeak.h"

using namespace ie;
using namespace ietest;

namespace {

struct Page {
  const char* name;
  double skew;  // what the measure should give
};
const Page kPages[] = {{"page_0", 0}, {"page_3", -3}, {"page_m4_5", 4.5}};

std::unique_ptr<TIEBitmap> To24(TIEBitmap* b) {
  auto c = MakeBitmap(b->Width(), b->Height(), ie24RGB);
  TProgressRec none;
  IEExpand1BitTo24(b, c.get(), none);
  return c;
}

TEST(SkewPages, HoughFindsTheAngleWithinItsStep) {
  for (const Page& p : kPages) {
    SCOPED_TRACE(p.name);
    auto page = ReadPBM(p.name);
    ASSERT_TRUE(page);
    auto colour = To24(page.get());
    struct Way {
      TIEBitmap* bitmap;
      int32_t width;
      bool edges;
      double precision, tolerance;
    };
    const Way ways[] = {
        {page.get(), 0, false, 0.1, 0.1 + 1e-9},     // the black pixels themselves
        {page.get(), 0, true, 0.1, 0.1 + 1e-9},      // their edges
        {colour.get(), 0, false, 0.1, 0.1 + 1e-9},   // a 24-bit page is always edge-detected
        // Half-width copies: lines of about 180 pixels vote alike for every
        // angle within 0.3 degrees of theirs (the rounded distances do not
        // change), and the first of equal counts wins.
        {colour.get(), 240, false, 0.1, 0.3 + 1e-9},  // 24-bit, fast linear
        {page.get(), 240, false, 0.1, 0.3 + 1e-9},    // a nearest 1-bit copy
        {page.get(), 240, true, 0.1, 0.3 + 1e-9},     // a grey copy of the 1-bit page, edge-detected
        {page.get(), 0, false, 0.5, 0.5 + 1e-9},     // two steps per degree
    };
    for (const Way& w : ways) {
      const double a = IESkewDetect(w.bitmap, w.width, 20, nullptr, {}, w.edges, w.precision);
      EXPECT_NEAR(a, p.skew, w.tolerance) << "width " << w.width << " edges " << w.edges << " p " << w.precision;
    }
  }
}

TEST(SkewPages, FineSearchSettlesOnTheAngle) {
  auto page = ReadPBM("page_3");
  ASSERT_TRUE(page);
  // Within one step of 0.5 around either side of the true angle, offsets
  // below 1 only (range 2): a0 - 0.5, a0, a0 + 0.5.
  EXPECT_DOUBLE_EQ(IESkewDetectFine(page.get(), 2, false, 0.5, -3.5), -3.0);
  EXPECT_DOUBLE_EQ(IESkewDetectFine(page.get(), 2, false, 0.5, -2.5), -3.0);
  // Finer steps on the reduced copy, and on the page itself.
  EXPECT_NEAR(IESkewDetectFine(page.get(), 2, false, 0.1, -2.6), -3.0, 0.2);
  EXPECT_NEAR(IESkewDetectFine(page.get(), 1, true, 0.1, -3.3), -3.0, 0.2 + 1e-9);
  // Nothing to tell rotations apart (black, like the rotation's corners):
  // every score is 0 and a0 stays.
  auto black = MakeBitmap(300, 200, ie24RGB);
  black->Fill(0);
  EXPECT_DOUBLE_EQ(IESkewDetectFine(black.get(), 4, false, 0.5, 1.25), 1.25);
  // A step that is not positive, or no range, tries nothing.
  for (double res : {0.0, -0.5, std::nan("")}) EXPECT_DOUBLE_EQ(IESkewDetectFine(page.get(), 4, false, res, 2.0), 2.0);
  EXPECT_DOUBLE_EQ(IESkewDetectFine(page.get(), 0, false, 0.1, 2.0), 2.0);
  EXPECT_DOUBLE_EQ(IESkewDetectFine(page.get(), -3, false, 0.1, 2.0), 2.0);
}

// Black horizontal lines on white, every tenth row.
std::unique_ptr<TIEBitmap> Lines(int32_t w, int32_t h) {
  auto b = MakeBitmap(w, h, ie1g);
  b->Fill(1);
  for (int32_t y = 5; y < h; y += 10)
    for (int32_t x = 10; x < w - 10; ++x) b->SetPixels_ie1g(x, y, false);
  return b;
}

double Hough(TIEBitmap* b, int32_t range, double precision) {
  TProgressRec none;
  return IESkewHough(b, none, range, precision);
}

TEST(SkewHough, LinesPrecisionAndGuards) {
  // Lines long enough (780 pixels) for a tenth of a degree to move the
  // rounded distances of their ends.
  auto lines = Lines(800, 150);
  EXPECT_DOUBLE_EQ(Hough(lines.get(), 10, 0.1), 0);
  auto turned = Lines(800, 150);
  IERotateBitmap(turned.get(), false, nullptr, 3, TRGB{255, 255, 255}, {});
  EXPECT_NEAR(Hough(turned.get(), 10, 0.1), -3, 0.1 + 1e-9);
  // The precision keeps one decimal: 0.35 is 0.3, three steps per degree.
  EXPECT_DOUBLE_EQ(Hough(turned.get(), 10, 0.35), Hough(turned.get(), 10, 0.3));
  const double third = Hough(turned.get(), 10, 0.3) * 3;
  EXPECT_NEAR(third, std::round(third), 1e-9);
  // Out of range: 0.
  for (double p : {0.05, 1.5, -1.0, std::nan("")}) EXPECT_EQ(Hough(turned.get(), 10, p), 0) << p;
  for (int32_t r : {-1, 181}) EXPECT_EQ(Hough(turned.get(), r, 0.1), 0) << r;
  auto grey = MakeBitmap(20, 20, ie8g);
  EXPECT_EQ(Hough(grey.get(), 10, 0.1), 0);
  // Nothing votes: a white page, or no angle to examine.
  auto white = MakeBitmap(50, 40, ie1g);
  white->Fill(1);
  EXPECT_EQ(Hough(white.get(), 10, 0.1), -90);
  EXPECT_EQ(Hough(lines.get(), 0, 0.1), -90);
}

// Votes of pixels near the corners can round to a distance past half the
// diagonal; they must stay inside the accumulator (the sanitizer watches).
TEST(SkewHough, CornerVotesStayInside) {
  const std::pair<int32_t, int32_t> sizes[] = {{2, 2}, {6, 10}, {10, 6}, {3, 1}, {1, 1}, {640, 750}};
  for (auto [w, h] : sizes) {
    // Black pixels in 3 x 3 patches at the corners, the farthest voters.
    auto b = MakeBitmap(w, h, ie1g);
    b->Fill(1);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x)
        if ((x < 3 || x >= w - 3) && (y < 3 || y >= h - 3)) b->SetPixels_ie1g(x, y, false);
    for (int32_t range : {20, 84, 180})
      for (double p : {0.1, 1.0}) {
        const double a = Hough(b.get(), range, p);
        EXPECT_GE(a, -90);
        EXPECT_LE(a, 90);
      }
  }
}

// One-row and one-column pages, fine searches over them and wide ranges.
TEST(SkewLimits, TinyPages) {
  const std::pair<int32_t, int32_t> sizes[] = {{1, 1}, {9, 1}, {1, 9}, {3, 2}};
  for (auto [w, h] : sizes) {
    auto bw = MakeBitmap(w, h, ie1g);
    bw->Fill(0);
    auto colour = To24(bw.get());
    for (TIEBitmap* b : {bw.get(), colour.get()}) {
      for (int32_t width : {0, 1, 7, 300}) {
        const double a = IESkewDetect(b, width, 180, nullptr, {}, true, 0.1);
        EXPECT_TRUE(a >= -90 && a <= 90) << w << "x" << h << " " << width;
      }
      // Three angles on pages too small to tell any apart.
      EXPECT_TRUE(std::isfinite(IESkewDetectFine(b, 2, false, 0.5, 1)));
      EXPECT_TRUE(std::isfinite(IESkewDetectFine(b, 2, true, 0.5, -1)));
      EXPECT_GE(IERowProfileVariation(b), 0);
    }
  }
}

// The fast way works on a copy an eighth of the page's width, at least 256
// pixels but never wider than the page: a tall thin page is measured at
// its own size instead of being widened (1 x 400 became 256 x 102400).
TEST(SkewLimits, ThinPagesAreNotWidened) {
  for (TIEPixelFormat pf : {ie1g, ie24RGB}) {
    auto thin = MakeBitmap(1, 400, pf);
    thin->Fill(0);
    double a = 0;
    const int64_t peak = testsupport::PeakHeapDuring([&] { a = IESkewDetectFine(thin.get(), 2, false, 0.5, 1); });
    EXPECT_TRUE(std::isfinite(a));
    EXPECT_LT(peak, int64_t{1} << 20) << pf;
  }
}

TEST(SkewHough, ProgressEveryRow) {
  auto lines = Lines(40, 20);
  std::vector<int> per;
  TProgressRec pr;
  pr.fOnProgress = [&](TObject*, int32_t p) { per.push_back(p); };
  IESkewHough(lines.get(), pr, 10, 0.5);
  ASSERT_EQ(per.size(), 20u);
  EXPECT_EQ(per[0], 0);
  EXPECT_EQ(per[1], 5);
  EXPECT_EQ(per.back(), 95);
}

TEST(Orientation, TextAcrossOrUpAndDown) {
  auto across = ReadPBM("page_0"), upright = ReadPBM("page_turned90");
  ASSERT_TRUE(across && upright);
  struct Case {
    TIEBitmap* bitmap;
    int32_t expected;
  };
  auto across24 = To24(across.get()), upright24 = To24(upright.get());
  // A grey image is measured on a 24-bit copy.
  auto upright8 = To24(upright.get());
  upright8->SetPixelFormat(ie8g);
  const Case cases[] = {{across.get(), 0},    {upright.get(), 90},    {across24.get(), 0},
                        {upright24.get(), 90}, {upright8.get(), 90}};
  for (const Case& c : cases) {
    auto proc = TRedarAzProc::CreateFromBitmap(c.bitmap);
    const TIEPixelFormat pf = c.bitmap->PixelFormat();
    EXPECT_EQ(proc->CalcOrientation(), c.expected) << pf;
    EXPECT_EQ(c.bitmap->PixelFormat(), pf);
  }
  TRedarAzProc none(nullptr);
  EXPECT_EQ(none.CalcOrientation(), 0);
}

// The methods measure the selection's box, leave no undo step and finish.
TEST(SkewMethods, SelectionNoUndoAndFinish) {
  auto page = ReadPBM("page_3");
  ASSERT_TRUE(page);
  auto colour = To24(page.get());
  TestView view(1, colour->Width(), colour->Height());
  view.IEBitmap()->Assign(colour.get());
  TRedarAzProc proc(nullptr);
  proc.SetAttachedRedarAz(&view);
  proc.SetAutoUndo(true);
  int finished = 0, last = -1;
  proc.OnProgress = [&](TObject*, int32_t p) { last = p; };
  proc.OnFinishWork = [&](TObject*) { ++finished; };
  EXPECT_NEAR(proc.SkewDetection(0, 20, 0.1, true), -3, 0.1 + 1e-9);
  EXPECT_EQ(finished, 1);
  EXPECT_EQ(last, 100);
  EXPECT_DOUBLE_EQ(proc.SkewDetectionFine(-3.5, 0.5, 2, false), -3.0);
  EXPECT_EQ(finished, 2);
  EXPECT_EQ(proc.UndoCount(), 0);
  // A selection over the blank top margin: no edges, nothing votes.
  view.SelectRect(0, 0, 479, 30);
  EXPECT_EQ(proc.SkewDetection(0, 20, 0.1, true), -90);
  EXPECT_EQ(proc.UndoCount(), 0);
  EXPECT_EQ(Bytes(view.IEBitmap()), Bytes(colour.get()));
  // No image: the frame refuses.
  TRedarAzProc empty(nullptr);
  empty.SetAttachedIEBitmap(nullptr);
  EXPECT_EQ(empty.SkewDetection(0, 20, 0.1, true), 0);
  EXPECT_EQ(empty.SkewDetectionFine(1.5, 0.1, 4, false), 1.5);
}

// What the parameters ask is bounded before anything is measured: the fine
// search rotates a copy of the page once a step, so a resolution and range
// asking for more than IESkewFineMaxSteps rotations are refused (0.0001
// degrees over 20 took 200000 rotations), as is a starting angle that is not
// a number; the Hough measure's copy ResampleWidth wide is held to the
// library's image limit (100000 filled a 21 GB temporary file).
TEST(SkewLimits, ParametersThatSetTheCostAreBounded) {
  auto page = MakeBitmap(64, 48, ie24RGB);
  page->Fill(0xFFFFFF);
  auto proc = TRedarAzProc::CreateFromBitmap(page.get());
  struct Refusal {
    double start, resolution;
    int32_t range;
    const char* says;
  };
  for (const Refusal& r : {Refusal{0, 1e-4, 20, "rotations"}, Refusal{0, 1e-6, 20, "rotations"},
                           Refusal{0, 1, INT32_MAX, "rotations"}, Refusal{NAN, 0.5, 2, "starting angle"},
                           Refusal{HUGE_VAL, 0.5, 2, "starting angle"}}) {
    try {
      proc->SkewDetectionFine(r.start, r.resolution, r.range, true);
      ADD_FAILURE() << r.resolution << " over " << r.range << " was not refused";
    } catch (const EInvalidArgument& e) {
      EXPECT_NE(std::string(e.what()).find(r.says), std::string::npos) << e.what();
    }
  }
  // The largest count it takes, and fewer, answer.
  EXPECT_EQ(IESkewFineSteps(0.01, 36), 3599);
  EXPECT_EQ(IESkewFineSteps(0.5, 2), 3);
  EXPECT_EQ(IESkewFineSteps(1e-4, 20), IESkewFineMaxSteps + 1);
  EXPECT_EQ(IESkewFineSteps(0, 20), 0);
  EXPECT_TRUE(std::isfinite(proc->SkewDetectionFine(0, 0.5, 2, false)));
  EXPECT_THROW(proc->SkewDetection(100000, 10, 0.5, true), EInvalidArgument);
  EXPECT_EQ(proc->SkewDetection(128, 10, 0.5, true), -90);  // a blank page: nothing votes
}

}  // namespace
