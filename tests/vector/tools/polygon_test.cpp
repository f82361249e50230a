// Polygon tools: polylines traced from a colour region and from the
// selection, a bitmap object cut from the selection with feathered and
// smoothed transparency, point reduction and jagged-edge removal.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include "imaging/routines/colorregion.h"
#include "imaging/vector/polytools.h"
#include "tests/vector/drawing/drawfixture.h"
#include "tests/vector/objects/vectfixture.h"

using namespace ie;
using namespace vecttest;

namespace {

std::vector<TPoint> Points(const TRedarAzVect& v, int32_t h) {
  std::vector<TPoint> p;
  for (int32_t i = 0; i < v.ObjPolylinePointsCount(h); ++i) p.push_back(v.ObjPolylinePoints(h, i));
  return p;
}

TRect Bounds(const std::vector<TPoint>& pts) {
  TRect r{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
  for (const TPoint& p : pts) {
    r.Left = std::min(r.Left, p.X);
    r.Top = std::min(r.Top, p.Y);
    r.Right = std::max(r.Right, p.X);
    r.Bottom = std::max(r.Bottom, p.Y);
  }
  return r;
}

// A view whose template draws plain polylines, with a 60 x 40 image.
struct TPolyView {
  TPolyView() {
    v.IEBitmap()->Allocate(60, 40, ie24RGB);
    v.IEBitmap()->Fill(0xFFFFFF);
    v.SetSelectionBase(iesbBitmap);
  }
  TTestVect v;
};

double SegDist(double px, double py, double ax, double ay, double bx, double by) {
  const double dx = bx - ax, dy = by - ay;
  double t = ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy);
  t = std::clamp(t, 0.0, 1.0);
  return std::hypot(px - (ax + t * dx), py - (ay + t * dy));
}

// The closed pixel staircase around the triangle (0, 0), (20 run, 0),
// (20 run, 20): unit steps right along the top, down the right side, and run
// left and one up along the slanted side.
std::vector<TPoint> Staircase(int32_t run = 3) {
  std::vector<TPoint> p;
  const int32_t w = 20 * run;
  for (int32_t x = 0; x < w; ++x) p.push_back({x, 0});
  for (int32_t y = 0; y < 20; ++y) p.push_back({w, y});
  TPoint c{w, 20};
  for (int32_t k = 0; k < 20; ++k) {
    for (int32_t r = 0; r < run; ++r) {
      p.push_back(c);
      c.X -= 1;
    }
    p.push_back(c);
    c.Y -= 1;
  }
  return p;
}

}  // namespace

TEST(VectPolygon, PolygonFromEdgeTracesTheRegionAndClosesIt) {
  drawtest::ShownVect shown(60, 40, 60, 40);
  TRedarAzVect& v = *shown.view;
  for (int32_t y = 5; y < 15; ++y)
    for (int32_t x = 10; x < 30; ++x) v.IEBitmap()->SetPixels_ie24RGB(x, y, TRGB{0, 0, 0});
  ASSERT_EQ(v.XScr2Bmp(20), 20);
  const int32_t h = v.CreatePolygonFromEdge(20, 10, false, 10);
  ASSERT_GE(h, 0);
  EXPECT_EQ(v.ObjKind(h), iekPOLYLINE);
  int32_t count = 0;
  std::unique_ptr<TPoint[]> outline(IEMagicWandOutline(v.IEBitmap(), 20, 10, false, 10, count));
  ASSERT_GT(count, 2);
  // The outline's points without repeats (the polyline drops a point equal
  // to the one before).
  std::vector<TPoint> expected;
  for (int32_t i = 0; i < count; ++i)
    if (expected.empty() || !(expected.back() == outline[i])) expected.push_back(outline[i]);
  // Closed: the first point once more at the end, unless it is there.
  if (!(expected.back() == expected.front())) expected.push_back(expected.front());
  EXPECT_EQ(Points(v, h), expected);
  // Around the black box, in bitmap coordinates.
  const TRect b = Bounds(Points(v, h));
  EXPECT_GE(b.Left, 9);
  EXPECT_LE(b.Left, 10);
  EXPECT_GE(b.Right, 29);
  EXPECT_LE(b.Right, 30);
  // Outside the image nothing is traced.
  EXPECT_EQ(v.CreatePolygonFromEdge(500, 500, false, 10), -1);
  EXPECT_EQ(v.ObjectsCount(), 1);
}

TEST(VectPolygon, PolygonsFromSelectionOnePerArea) {
  TPolyView pv;
  TTestVect& v = pv.v;
  EXPECT_EQ(v.CreatePolygonsFromSelection(), 0);  // no selection
  v.Select(5, 5, 15, 12);
  v.Select(30, 20, 50, 35, iespAdd);
  v.EndSelect();
  ASSERT_TRUE(v.Selected());
  EXPECT_EQ(v.CreatePolygonsFromSelection(), 2);
  ASSERT_EQ(v.ObjectsCount(), 2);
  std::vector<TRect> boxes;
  for (int32_t i = 0; i < 2; ++i) {
    const int32_t h = v.GetObjFromIndex(i);
    EXPECT_EQ(v.ObjKind(h), iekPOLYLINE);
    const std::vector<TPoint> pts = Points(v, h);
    EXPECT_GE(pts.size(), 4u);
    for (size_t k = 1; k < pts.size(); ++k) EXPECT_FALSE(pts[k] == pts[k - 1]);
    boxes.push_back(Bounds(pts));
  }
  std::sort(boxes.begin(), boxes.end(), [](const TRect& a, const TRect& b) { return a.Left < b.Left; });
  // The selected pixels' boxes (right and bottom exclusive in Select).
  EXPECT_EQ(boxes[0], (TRect{5, 5, 14, 11}));
  EXPECT_EQ(boxes[1], (TRect{30, 20, 49, 34}));
}

TEST(VectPolygon, ImageFromSelectedAreaFeathersAndSmoothsAlpha) {
  TPolyView pv;
  TTestVect& v = pv.v;
  EXPECT_EQ(v.CreateImageFromSelectedArea(0, false), -1);  // no selection
  v.Select(10, 10, 30, 20);
  v.EndSelect();
  struct TCase {
    int32_t feather;
    std::vector<int> rowStart;  // alpha of the middle row from the left
  };
  for (const TCase& c : {TCase{0, {255, 255, 255, 255, 255}}, TCase{1, {255, 255, 255, 255, 255}},
                         TCase{4, {64, 128, 192, 255, 255}}, TCase{2, {128, 255, 255, 255, 255}},
                         // Wider than 256: one step a pixel, not none.
                         TCase{300, {1, 2, 3, 4, 5}}, TCase{257, {1, 2, 3, 4, 5}}}) {
    SCOPED_TRACE(c.feather);
    const int32_t h = v.CreateImageFromSelectedArea(c.feather, false);
    ASSERT_GE(h, 0);
    EXPECT_EQ(v.ObjKind(h), iekBITMAP);
    TRect r;
    v.GetObjRect(h, r);
    EXPECT_EQ(r, (TRect{v.SelX1(), v.SelY1(), v.SelX2(), v.SelY2()}));
    TIEBitmap* b = v.ObjBitmap(h);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(b->Width(), 20);
    ASSERT_EQ(b->Height(), 10);
    TIEBitmap* a = b->AlphaChannel();
    for (size_t j = 0; j < c.rowStart.size(); ++j) {
      EXPECT_EQ(a->GetPixels_ie8(static_cast<int32_t>(j), 5), c.rowStart[j]) << j;
      // The same from the right border.
      EXPECT_EQ(a->GetPixels_ie8(19 - static_cast<int32_t>(j), 5), c.rowStart[j]) << j;
    }
  }
  // An ellipse: outside it alpha is 0; smoothing lowers its border and keeps
  // the inside opaque.
  v.RemoveAllObjects();
  v.SelectEllipse(30, 20, 24, 16);
  v.EndSelect();
  const int32_t hard = v.CreateImageFromSelectedArea(0, false);
  const int32_t soft = v.CreateImageFromSelectedArea(0, true);
  TIEBitmap* ha = v.ObjBitmap(hard)->AlphaChannel();
  TIEBitmap* sa = v.ObjBitmap(soft)->AlphaChannel();
  ASSERT_EQ(ha->Width(), sa->Width());
  int lowered = 0;
  for (int32_t y = 0; y < ha->Height(); ++y)
    for (int32_t x = 0; x < ha->Width(); ++x) {
      const int hv = ha->GetPixels_ie8(x, y), sv = sa->GetPixels_ie8(x, y);
      EXPECT_TRUE(hv == 0 || hv == 255);
      EXPECT_LE(sv, hv);
      if (hv == 0) {
        EXPECT_EQ(sv, 0);
      }
      if (sv < hv) ++lowered;
    }
  EXPECT_GT(lowered, 0);
  // Smoothed neighbours feed the next pixels, so the inside stays nearly
  // opaque.
  EXPECT_GE(sa->GetPixels_ie8(ha->Width() / 2, ha->Height() / 2), 250);
}

TEST(VectPolygon, SimplifyPolygonRoundsAndEdgeCases) {
  TPolyView pv;
  TTestVect& v = pv.v;
  const int32_t h = v.AddNewObject(iekPOLYLINE, TRect{0, 0, 9, 9}, 0);
  // At or above the point count one round still runs at 0.1: a point on the
  // chord goes.
  v.SetObjPolylinePoints(h, {{0, 0}, {1, 0}, {2, 0}, {3, 1}});
  v.SimplifyPolygon(h, 10);
  EXPECT_EQ(Points(v, h), (std::vector<TPoint>{{0, 0}, {2, 0}, {3, 1}}));
  // A MaxPoints below 2 would never be reached: the ends stay.
  v.SetObjPolylinePoints(h, {{0, 0}, {5, 7}, {9, -3}, {20, 4}});
  v.SimplifyPolygon(h, 0);
  EXPECT_EQ(Points(v, h), (std::vector<TPoint>{{0, 0}, {20, 4}}));
  // Points far apart need a tolerance of billions: reached at once, not in
  // billions of rounds of 0.1.
  v.SetObjPolylinePoints(h, {{-2000000000, 0}, {0, 2000000000}, {2000000000, 0}});
  const auto start = std::chrono::steady_clock::now();
  v.SimplifyPolygon(h, 2);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  EXPECT_EQ(Points(v, h), (std::vector<TPoint>{{-2000000000, 0}, {2000000000, 0}}));
  // Points are taken as shown: a polyline scaled into a frame twice its
  // base size.
  v.SetObjPolylinePoints(h, {{0, 0}, {1, 1}, {2, 0}, {3, 1}, {4, 0}});
  v.SetObjRect(h, TRect{10, 10, 18, 12});
  v.SimplifyPolygon(h, 2);
  EXPECT_EQ(Points(v, h), (std::vector<TPoint>{{10, 10}, {18, 10}}));
  // Another kind is left alone.
  const int32_t box = v.AddNewObject(iekBOX, TRect{0, 0, 5, 5}, 0);
  v.SimplifyPolygon(box, 2);
  EXPECT_EQ(v.ObjKind(box), iekBOX);
}

TEST(VectPolygon, JaggedEdgesOfAStaircaseBecomeStraight) {
  TPolyView pv;
  TTestVect& v = pv.v;
  const int32_t h = v.AddNewObject(iekPOLYLINE, TRect{0, 0, 9, 9}, 0);
  const std::vector<TPoint> stairs = Staircase(1);
  v.SetObjPolylinePoints(h, stairs);
  v.updates = 0;
  ASSERT_TRUE(v.RemovePolygonJaggedEdges(h));
  EXPECT_GE(v.updates, 1);
  const std::vector<TPoint> pts = Points(v, h);
  EXPECT_GT(pts.size(), 2u);
  // The three sides of the 45-degree staircase's triangle, one segment each.
  EXPECT_EQ(pts.size(), 4u);
  // Every new point lies on the triangle the staircase approximates.
  for (const TPoint& p : pts) {
    const double d = std::min({SegDist(p.X, p.Y, 0, 0, 20, 0), SegDist(p.X, p.Y, 20, 0, 20, 20),
                               SegDist(p.X, p.Y, 20, 20, 0, 0)});
    EXPECT_LE(d, 1.5) << p.X << "," << p.Y;
  }
}

TEST(VectPolygon, JaggedEdgesLeaveWhatTheyCannotShorten) {
  TPolyView pv;
  TTestVect& v = pv.v;
  // A unit square: the result would need as many points as it has.
  const int32_t h = v.AddNewObject(iekPOLYLINE, TRect{0, 0, 9, 9}, 0);
  const std::vector<TPoint> square{{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  v.SetObjPolylinePoints(h, square);
  v.updates = 0;
  EXPECT_FALSE(v.RemovePolygonJaggedEdges(h));
  EXPECT_EQ(Points(v, h), square);
  EXPECT_EQ(v.updates, 1);
  // Another kind; a polyline of 2 points; coordinates too far out.
  const int32_t box = v.AddNewObject(iekBOX, TRect{0, 0, 5, 5}, 0);
  EXPECT_FALSE(v.RemovePolygonJaggedEdges(box));
  v.SetObjPolylinePoints(h, {{0, 0}, {5, 5}});
  EXPECT_FALSE(v.RemovePolygonJaggedEdges(h));
  std::vector<TPoint> far = Staircase();
  for (TPoint& p : far) p.X += 2000000000;
  v.SetObjPolylinePoints(h, far);
  EXPECT_FALSE(v.RemovePolygonJaggedEdges(h));
  EXPECT_EQ(Points(v, h), far);
}

TEST(VectPolygon, ReductionKeepsEndsAndHandlesLongLists) {
  // A zig-zag whose every split falls next to an end: as deep as it is long.
  std::vector<TPoint> zig;
  for (int32_t i = 0; i < 3000; ++i) zig.push_back({i, (i % 2) * 3});
  const std::vector<TPoint> kept = IEDouglasPeucker(zig, 1.0);
  EXPECT_EQ(kept.size(), zig.size());
  const std::vector<TPoint> flat = IEDouglasPeucker(zig, 5.0);
  EXPECT_EQ(flat, (std::vector<TPoint>{zig.front(), zig.back()}));
  // The radial pass drops near neighbours and keeps the last point.
  EXPECT_EQ(IEReducePolyline({{0, 0}, {0, 1}, {0, 2}, {10, 10}, {10, 11}}, 1.5),
            (std::vector<TPoint>{{0, 0}, {10, 11}}));
  EXPECT_TRUE(IEReducePolyline({}, 1).empty());
  EXPECT_EQ(IEReducePolyline({{4, 4}}, 1), (std::vector<TPoint>{{4, 4}}));
}
