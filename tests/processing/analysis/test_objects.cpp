#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <tuple>
#include <vector>

#include "imaging/processing/objects.h"
#include "imaging/processing/proc.h"
#include "tests/processing/analysis/analysis_util.h"

using namespace ie;
using namespace ie::analysis_test;

namespace {

std::unique_ptr<TIEMask> Mask(int32_t w, int32_t h) {
  auto m = std::make_unique<TIEMask>();
  m->AllocateBits(w, h, 8);
  return m;
}

void Box(TIEMask* m, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  for (int32_t y = y1; y <= y2; ++y)
    for (int32_t x = x1; x <= x2; ++x) m->SetPixel(x, y, 255);
}

std::vector<std::vector<TPoint>> Contours(const std::vector<TPoint>& pts) {
  std::vector<std::vector<TPoint>> out;
  EXPECT_FALSE(pts.empty());
  EXPECT_EQ(pts.back(), IEContourSeparator);
  for (size_t i = 0; i + 1 < pts.size(); ++i) {
    if (pts[i] == IEContourSeparator)
      out.emplace_back();
    else
      out.back().push_back(pts[i]);
  }
  return out;
}

void Fill(TIEBitmap* b, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  for (int32_t y = y1; y <= y2; ++y)
    for (int32_t x = x1; x <= x2; ++x) b->SetPixels_ie1g(x, y, true);
}

std::vector<std::tuple<int32_t, int32_t, int32_t, int32_t>> Sorted(const std::vector<TRect>& r) {
  std::vector<std::tuple<int32_t, int32_t, int32_t, int32_t>> out;
  for (const TRect& x : r) out.emplace_back(x.Left, x.Top, x.Right, x.Bottom);
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

TEST(ChainCode, PostProcessReducesScaledRuns) {
  struct Case {
    int32_t scale;
    const char* in;
    const char* out;
  };
  for (const Case& c : {Case{1, "0012223", "0012223"}, Case{2, "0012223", "02"}, Case{2, "", ""},
                        Case{3, "000111", "01"}, Case{3, "0001", "01"}, Case{3, "001", "1"}}) {
    TIEChainCode chain(c.scale);
    for (const char* p = c.in; *p; ++p) chain.add(*p);
    const TIEChainCode r = chain.postProcess();
    EXPECT_EQ(r.code, c.out) << c.scale << " " << c.in;
    EXPECT_EQ(r.SCALE, c.scale);
  }
}

TEST(ChainCode, ContoursOfAMask) {
  {  // nothing set: the closing separator only
    auto m = Mask(10, 10);
    EXPECT_EQ(IEMaskToChainCodes(m.get(), 0, 0, 9, 9, 1), std::vector<TPoint>{IEContourSeparator});
    Box(m.get(), 2, 2, 4, 4);
    EXPECT_EQ(IEMaskToChainCodes(m.get(), 6, 6, 9, 9, 1), std::vector<TPoint>{IEContourSeparator});
    EXPECT_EQ(IEMaskToChainCodes(m.get(), 0, 0, 9, 9, 0), std::vector<TPoint>{IEContourSeparator});
  }
  {  // a rectangle at scale 1: its corners, clockwise from the top left
    auto m = Mask(10, 10);
    Box(m.get(), 2, 3, 6, 5);
    const auto c = Contours(IEMaskToChainCodes(m.get(), 0, 0, 9, 9, 1));
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0], (std::vector<TPoint>{{2, 3}, {6, 3}, {6, 5}, {2, 5}, {2, 4}}));
    // The same from a 1-bit mask and from a rectangle that starts inside it.
    TIEMask bits;
    bits.AllocateBits(10, 10, 1);
    for (int32_t y = 3; y <= 5; ++y)
      for (int32_t x = 2; x <= 6; ++x) bits.SetPixel(x, y, 255);
    EXPECT_EQ(Contours(IEMaskToChainCodes(&bits, 0, 0, 9, 9, 1)), c);
    const auto shifted = Contours(IEMaskToChainCodes(m.get(), 1, 1, 8, 8, 1));
    ASSERT_EQ(shifted.size(), 1u);
    EXPECT_EQ(shifted[0], c[0]);
  }
  {  // at scale 4 the points still lie on the object's pixels
    auto m = Mask(22, 18);
    Box(m.get(), 7, 6, 11, 9);
    const auto c = Contours(IEMaskToChainCodes(m.get(), 0, 0, 21, 17, 4));
    ASSERT_FALSE(c.empty());
    int32_t x1 = 99, y1 = 99, x2 = -1, y2 = -1;
    for (const auto& contour : c)
      for (const TPoint& p : contour)
        x1 = std::min(x1, p.X), y1 = std::min(y1, p.Y), x2 = std::max(x2, p.X), y2 = std::max(y2, p.Y);
    EXPECT_EQ(std::tuple(x1, y1, x2, y2), std::tuple(7, 6, 11, 9));
  }
}

TEST(SeparateObjects, SmallScenes) {
  using R = std::vector<std::tuple<int32_t, int32_t, int32_t, int32_t>>;
  {  // the object on x 6..10, y 5..8 of a 20 x 16 image, Quality 4
    auto b = BW(20, 16, false);
    Fill(b.get(), 6, 5, 10, 8);
    auto proc = TRedarAzProc::CreateFromBitmap(b.get());
    proc->SetAutoUndo(true);
    bool finished = false;
    proc->OnFinishWork = [&](TObject*) { finished = true; };
    const auto r = proc->SeparateObjects(4, false);
    ASSERT_TRUE(r);
    EXPECT_EQ(Sorted(*r), (R{{7, 6, 9, 7}}));
    EXPECT_TRUE(finished);
    EXPECT_EQ(proc->UndoCount(), 0);
  }
  {  // uniform pictures: nothing
    for (bool white : {false, true}) {
      auto b = BW(20, 16, false);
      if (white) Fill(b.get(), 0, 0, 19, 15);
      auto proc = TRedarAzProc::CreateFromBitmap(b.get());
      const auto r = proc->SeparateObjects(1, true);
      ASSERT_TRUE(r);
      EXPECT_TRUE(r->empty()) << white;
    }
  }
  {  // touching the border (left, top, right, bottom): not reported; one
     // pixel away: reported
    auto b = BW(40, 24, false);
    Fill(b.get(), 0, 5, 6, 12);
    Fill(b.get(), 26, 0, 30, 6);
    Fill(b.get(), 35, 10, 39, 14);
    Fill(b.get(), 10, 18, 14, 23);
    Fill(b.get(), 15, 1, 22, 8);
    auto proc = TRedarAzProc::CreateFromBitmap(b.get());
    EXPECT_EQ(Sorted(*proc->SeparateObjects(1, false)), (R{{16, 2, 21, 7}}));
  }
  {  // refusals
    auto b = BW(10, 10, false);
    auto proc = TRedarAzProc::CreateFromBitmap(b.get());
    EXPECT_FALSE(proc->SeparateObjects(0, false));
    TIEBitmap empty;
    auto none = TRedarAzProc::CreateFromBitmap(&empty);
    const auto r = none->SeparateObjects(1, false);
    EXPECT_TRUE(!r || r->empty());
  }
}

// Shapes drawn by tools/make_analysis_reference.py with their boxes from
// scikit-image's 8-connected labels: a ring with an object in its hole (one
// box in either mode), two L shapes whose boxes overlap (merged only with
// MergeCommonAreas), a shape on the border (left out). The same scene as
// 1-bit, as 24-bit with a background colour range, and as 24-bit against
// the mean grey.
TEST(SeparateObjects, SceneMatchesScikitImageLabels) {
  std::ifstream f(filters_test::PhotoPath("analysis/objects.txt"));
  std::vector<std::tuple<int32_t, int32_t, int32_t, int32_t>> expected[2];
  int32_t merge, l, t, r, b;
  while (f >> merge >> l >> t >> r >> b) expected[merge].emplace_back(l, t, r, b);
  ASSERT_FALSE(expected[0].empty());
  ASSERT_EQ(expected[0].size(), expected[1].size() + 1);
  auto bw = LoadBW("objects.pgm");
  ASSERT_EQ(bw->Width(), 160);
  auto colour = std::make_unique<TIEBitmap>();
  colour->Allocate(bw->Width(), bw->Height(), ie24RGB);
  for (int32_t y = 0; y < bw->Height(); ++y)
    for (int32_t x = 0; x < bw->Width(); ++x)
      colour->SetPixels_ie24RGB(x, y, bw->GetPixels_ie1g(x, y) ? TRGB{40, 230, 250} : TRGB{5, 12, 9});
  for (int32_t m = 0; m < 2; ++m) {
    auto p1 = TRedarAzProc::CreateFromBitmap(bw.get());
    for (int32_t quality : {1, 2, 3})
      EXPECT_EQ(Sorted(*p1->SeparateObjects(quality, m == 1)), expected[m]) << "1-bit " << m << " quality " << quality;
    auto p2 = TRedarAzProc::CreateFromBitmap(colour.get());
    EXPECT_EQ(Sorted(*p2->SeparateObjects(1, m == 1, TRGB{0, 0, 0}, TRGB{20, 20, 20})), expected[m]) << "range " << m;
    EXPECT_EQ(Sorted(*p2->SeparateObjects(1, m == 1)), expected[m]) << "mean " << m;
  }
}
