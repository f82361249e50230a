// Region selection by colour: the scan-line flood fill against a plain
// breadth-first fill with the same per-channel tolerance rule, the outline
// tracer's vertices, and the fill methods in the processor's frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <vector>

#include "imaging/model/iemask.h"
#include "imaging/processing/proc.h"
#include "imaging/routines/colorregion.h"
#include "tests/processing/proc/testview.h"
#include "tests/processing/resample/resample_test_util.h"

using namespace ie;
using namespace ietest;
using namespace ie::resample_test;

namespace {

// Checks which pixels a colour selection picks up, from the mask routines through the outline
// tracer to the fill methods of TRedarAzProc. The photo test builds its expectation with a slow
// queue-based fill, widened by a 3 x 3 dilation for the max filter, and compares it with the mask
// flag by flag. Small hand-made bitmaps then pin down connectivity, seeds outside the image,
// negative tolerance and outline area. The tolerance is inclusive on each channel: with 12, a seed
// value of 100 accepts 88 to 112.
bool Near(TRGB a, TRGB b, int tol) {
  return std::abs(a.r - b.r) <= tol && std::abs(a.g - b.g) <= tol && std::abs(a.b - b.b) <= tol;
}

// Breadth-first 4-connected fill; one flag per pixel.
std::vector<uint8_t> ReferenceFill(TIEBitmap* b, int sx, int sy, int tol) {
  const int w = b->Width(), h = b->Height();
  std::vector<uint8_t> in(static_cast<size_t>(w) * h, 0);
  const TRGB seed = b->GetPixels(sx, sy);
  std::deque<std::pair<int, int>> q{{sx, sy}};
  // A pixel is flagged when it is queued, not when it is taken out, so it enters the queue at most
  // once and the loop ends.
  in[static_cast<size_t>(sy) * w + sx] = 1;
  while (!q.empty()) {
    auto [x, y] = q.front();
    q.pop_front();
    const int nx[4] = {x - 1, x + 1, x, x}, ny[4] = {y, y, y - 1, y + 1};
    for (int i = 0; i < 4; ++i) {
      if (nx[i] < 0 || ny[i] < 0 || nx[i] >= w || ny[i] >= h) continue;
      uint8_t& f = in[static_cast<size_t>(ny[i]) * w + nx[i]];
      // Compares with the seed colour, not with the pixel the fill came from. Otherwise a smooth
      // gradient could carry the region arbitrarily far from the seed.
      if (f || !Near(b->GetPixels(nx[i], ny[i]), seed, tol)) continue;
      f = 1;
      q.emplace_back(nx[i], ny[i]);
    }
  }
  return in;
}

// Reduces a mask to 0 or 1 per pixel, so an 8-bit mask filled with 255 and a 1-bit mask compare
// directly with the reference flags.
std::vector<uint8_t> MaskFlags(TIEMask& m) {
  std::vector<uint8_t> v(static_cast<size_t>(m.Width()) * m.Height());
  for (int y = 0; y < m.Height(); ++y)
    for (int x = 0; x < m.Width(); ++x) v[static_cast<size_t>(y) * m.Width() + x] = m.GetPixel(x, y) != 0;
  return v;
}

// A 3 x 3 maximum filter. It reads one buffer and writes another; in place, a pixel just set would
// spread further within the same pass. Neighbours outside the image are skipped.
std::vector<uint8_t> Dilate(const std::vector<uint8_t>& in, int w, int h) {
  std::vector<uint8_t> out(in.size(), 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          const int xx = x + dx, yy = y + dy;
          if (xx >= 0 && yy >= 0 && xx < w && yy < h && in[static_cast<size_t>(yy) * w + xx])
            out[static_cast<size_t>(y) * w + x] = 1;
        }
  return out;
}

TEST(RegionFill, PhotoMatchesBreadthFirstFill) {
  auto photo = ReadPPM(TestData("photos/coffee_256x192.ppm"));
  ASSERT_TRUE(photo);
  const int w = photo->Width(), h = photo->Height();
  struct Seed {
    int x, y, tol;
  };
  for (const Seed s : {Seed{20, 20, 12}, Seed{128, 96, 25}, Seed{250, 180, 6}, Seed{60, 150, 40}, Seed{5, 100, 0}}) {
    SCOPED_TRACE(testing::Message() << s.x << "," << s.y << " tol " << s.tol);
    const auto expected = ReferenceFill(photo.get(), s.x, s.y, s.tol);
    TIEMask m;
    m.AllocateBits(w, h, 8);
    IEFloodFillToMask(photo.get(), s.x, s.y, false, s.tol, &m, 255);
    EXPECT_EQ(MaskFlags(m), expected);
    TIEMask d;
    d.AllocateBits(w, h, 1);
    // The same seed with the max filter on, into a 1-bit mask: the result must be the plain region
    // grown by one pixel in all eight directions.
    IEFloodFillToMask(photo.get(), s.x, s.y, true, s.tol, &d, 1);
    EXPECT_EQ(MaskFlags(d), Dilate(expected, w, h));
  }
}

// Two 2 x 2 blocks of red touching at a corner, on white.
std::unique_ptr<TIEBitmap> Corners() {
  auto b = MakeBitmap(6, 6, ie24RGB);
  b->Fill(0xFFFFFF);
  for (auto [x, y] : std::vector<std::pair<int, int>>{{1, 1}, {2, 1}, {1, 2}, {2, 2}, {3, 3}, {4, 3}, {3, 4}, {4, 4}})
    b->SetPixels_ie24RGB(x, y, TRGB{0, 0, 255});
  return b;
}

TEST(RegionFill, ConnectivityRangeAndEdges) {
  auto b = Corners();
  TIEMask fill, range;
  fill.AllocateBits(6, 6, 8);
  range.AllocateBits(6, 6, 8);
  // Both calls start from the upper left block. The fill needs a path through edge neighbours,
  // while the colour range takes matching pixels wherever they are, so only the latter reaches (3,
  // 3).
  IEFloodFillToMask(b.get(), 1, 1, false, 0, &fill, 200);
  IEColorRangeToMask(b.get(), 1, 1, 0, &range, 200);
  EXPECT_EQ(fill.GetPixel(2, 2), 200);
  EXPECT_EQ(fill.GetPixel(3, 3), 0);  // diagonal neighbour: not joined
  EXPECT_EQ(range.GetPixel(3, 3), 200);
  EXPECT_EQ(range.GetPixel(0, 0), 0);
  // Seed outside: nothing. A negative tolerance counts as 0.
  TIEMask none;
  none.AllocateBits(6, 6, 8);
  // x = 6 is one past the last column and y = -1 one above the first row.
  IEFloodFillToMask(b.get(), 6, 0, false, 10, &none, 255);
  IEFloodFillToMask(b.get(), 0, -1, false, 10, &none, 255);
  EXPECT_TRUE(none.IsEmpty());
  TIEMask neg;
  neg.AllocateBits(6, 6, 8);
  IEFloodFillToMask(b.get(), 1, 1, false, -5, &neg, 200);
  EXPECT_EQ(MaskFlags(neg), MaskFlags(fill));
  // Starts at 7 so that the 0 below proves the call wrote the count even though it returned no
  // outline.
  int32_t count = 7;
  EXPECT_EQ(IEMagicWandOutline(b.get(), -1, 0, false, 5, count), nullptr);
  EXPECT_EQ(count, 0);
  // Tolerance 0 on a uniform image: everything.
  auto u = MakeBitmap(9, 5, ie24RGB);
  u->Fill(0x123456);
  TIEMask all;
  all.AllocateBits(9, 5, 8);
  IEFloodFillToMask(u.get(), 4, 2, false, 0, &all, 255);
  EXPECT_EQ(all.X1(), 0);
  EXPECT_EQ(all.Y1(), 0);
  // The mask's bounds are inclusive: a width of 9 ends at 8 and a height of 5 at 4.
  EXPECT_EQ(all.X2(), 8);
  EXPECT_EQ(all.Y2(), 4);
}

// Copies the traced vertices into a vector. The array belongs to the caller and is released with
// delete[]; a null result with count 0 gives an empty vector.
std::vector<std::pair<int, int>> Outline(TIEBitmap* b, int x, int y, bool maxFilter, int tol) {
  int32_t n = 0;
  TPoint* p = IEMagicWandOutline(b, x, y, maxFilter, tol, n);
  std::vector<std::pair<int, int>> v;
  for (int i = 0; i < n; ++i) v.emplace_back(p[i].X, p[i].Y);
  delete[] p;
  return v;
}

// Polygon area by the shoelace formula, for outlines that run along pixel edges.
double Area(const std::vector<std::pair<int, int>>& v) {
  double a = 0;
  for (size_t i = 0; i < v.size(); ++i) {
    const auto& p = v[i];
    // The modulo joins the last vertex to the first, closing the polygon. The absolute value at
    // the end makes the tracing direction irrelevant.
    const auto& q = v[(i + 1) % v.size()];
    a += static_cast<double>(p.first) * q.second - static_cast<double>(q.first) * p.second;
  }
  return std::abs(a) / 2;
}

TEST(RegionOutline, FollowsTheRegionBorder) {
  // The whole of a uniform image: its border.
  auto u = MakeBitmap(7, 4, ie24RGB);
  u->Fill(0x808080);
  auto border = Outline(u.get(), 3, 2, false, 0);
  ASSERT_GE(border.size(), 4u);
  // Vertices are pixel corners, not centres, so x runs from 0 to 7 for a width of 7, and the area
  // is 7 x 4 = 28.
  for (auto [x, y] : border) {
    EXPECT_TRUE(x == 0 || x == 7 || y == 0 || y == 4) << x << "," << y;
  }
  EXPECT_DOUBLE_EQ(Area(border), 28);
  // A single pixel: a few vertices around its square.
  auto b = MakeBitmap(5, 5, ie24RGB);
  b->Fill(0);
  b->SetPixels_ie24RGB(2, 3, TRGB{9, 9, 9});
  auto one = Outline(b.get(), 2, 3, false, 0);
  ASSERT_GE(one.size(), 3u);
  for (auto [x, y] : one) {
    EXPECT_TRUE(x >= 2 && x <= 3 && y >= 3 && y <= 4) << x << "," << y;
  }
  // With the max filter the same pixel grows to its 3 x 3 neighbourhood.
  auto grown = Outline(b.get(), 2, 3, true, 0);
  EXPECT_DOUBLE_EQ(Area(grown), 1);  // clipped to the region's box, which is the one pixel
  // A ring with a hole: the outline is the outer border only.
  auto r = MakeBitmap(6, 6, ie24RGB);
  r->Fill(0);
  for (int y = 1; y <= 4; ++y)
    for (int x = 1; x <= 4; ++x)
      if (x == 1 || x == 4 || y == 1 || y == 4) r->SetPixels_ie24RGB(x, y, TRGB{0, 200, 0});
  auto ring = Outline(r.get(), 1, 1, false, 0);
  // The ring has 12 pixels and its hole 4, so the outer border encloses 16. A vertex on the hole's
  // own border, such as (2, 2), would fail the loop below.
  EXPECT_DOUBLE_EQ(Area(ring), 16);
  for (auto [x, y] : ring) {
    EXPECT_TRUE(x == 1 || x == 5 || y == 1 || y == 5) << x << "," << y;
  }
}

TEST(RegionMethods, CastColorAndAlphaInsideTheSelection) {
  TestView view(1, 30, 20);
  view.IEBitmap()->Fill(0x102030);
  view.SelectRect(5, 5, 14, 9);
  TRedarAzProc proc(nullptr);
  proc.SetAttachedRedarAz(&view);
  proc.SetAutoUndo(true);
  proc.CastColor(0, 0, TRGB{1, 2, 3}, 0);
  EXPECT_EQ(view.IEBitmap()->GetPixels_ie24RGB(7, 7), (TRGB{1, 2, 3}));
  // Had the same colour before the call and lies outside the selection, so it shows that the
  // selection limits the cast.
  EXPECT_EQ(view.IEBitmap()->GetPixels_ie24RGB(2, 2), (TRGB{0x10, 0x20, 0x30}));
  EXPECT_EQ(proc.GetUndoCaptions(0), "CastColor");
  proc.Undo();
  EXPECT_EQ(view.IEBitmap()->GetPixels_ie24RGB(7, 7), (TRGB{0x10, 0x20, 0x30}));

  auto bmp = Corners();
  auto p = TRedarAzProc::CreateFromBitmap(bmp.get());
  p->SetAutoUndo(true);
  p->CastAlpha(1, 1, 40, 0);
  // Must come before AlphaChannel(), which creates a channel on demand and would hide that
  // CastAlpha made none.
  ASSERT_TRUE(bmp->HasAlphaChannel());
  EXPECT_EQ(bmp->AlphaChannel()->GetPixels_ie8(2, 2), 40);
  // The diagonal block has the seed's colour but is not connected to it, so it stays opaque.
  EXPECT_EQ(bmp->AlphaChannel()->GetPixels_ie8(3, 3), 255);
  EXPECT_FALSE(bmp->AlphaChannel()->Full());
  EXPECT_EQ(p->GetUndoCaptions(0), "CastAlpha 1, 1, 40, 0");
}

}  // namespace
