// Which object and which grip lie under a point: the search from the top of
// the z-order, the selection limit, pictures with transparent pixels, the
// grips' precedence, angles, the points and segments of an edited polyline.
#include <random>
#include <vector>

#include "imaging/model/geometry.h"
#include "imaging/model/viewhelpers.h"
#include "mousefixture.h"

using namespace ie;
using namespace drawtest;
using namespace mousetest;

using VectHit = TMouseFixture;

TEST_F(VectHit, NearestObjectFromTheTop) {
  const int32_t low = v->AddNewObject(iekLINE, Rect(10, 50, 100, 50), 0);
  const int32_t high = v->AddNewObject(iekLINE, Rect(10, 70, 100, 70), 0);
  double d = 0;
  // Halfway between the two lines: the upper one wins the tie.
  EXPECT_EQ(v->FindObjectAt(50, 60, d), high);
  EXPECT_EQ(d, 10.0);
  EXPECT_EQ(v->FindObjectAt(50, 52, d), low);
  EXPECT_EQ(d, 2.0);
  // Without a limit the nearest object is found however far; with one, not.
  EXPECT_EQ(v->FindObjectAt(250, 190, d), high);
  v->SetMaxSelectionDistance(10);
  EXPECT_EQ(v->FindObjectAt(250, 190, d), -3);
  EXPECT_EQ(v->FindObjectAt(50, 60, d), high);
  // Hidden objects are not found.
  TIEVStyle s = v->ObjStyle(high);
  s.Exclude(ievsVisible);
  v->SetObjStyle(high, s);
  EXPECT_EQ(v->FindObjectAt(50, 60, d), low);
  // A line 10 pixels wide is under the pointer up to 5 pixels off its axis.
  v->SetObjPenWidth(low, 10);
  EXPECT_EQ(v->FindObjectAt(50, 55, d), low);
  EXPECT_EQ(d, 0.0);
  v->FindObjectAt(50, 57, d);
  EXPECT_EQ(d, 2.0);
}

// The distance to an ellipse costs the same whatever its pen width and its
// radii (counted in the distance routine's steps): a pen width read from a
// damaged block made every mouse move over the view take seconds (a pen of
// 16384 on this circle cost some 33 million measures). A pen
// wider than the ellipse closes its middle; otherwise the band between the
// pen's outer and inner edge is at distance 0.
TEST_F(VectHit, EllipseDistanceCostsTheSameForAnyPenAndSize) {
  const int32_t h = v->AddNewObject(iekELLIPSE, Rect(0, 0, 2000, 2000), 0);
  TIEVObject& o = v->GetObjRecord(h);
  o.BrushStyle = bsClear;
  struct Case {
    TRect frame;
    int32_t pen;
    TPoint at;
    double distance;
  } cases[] = {
      // A circle of radius 1000 around (1000, 1000).
      {Rect(0, 0, 2000, 2000), 1, TPoint{1000, -500}, 500},
      {Rect(0, 0, 2000, 2000), 1, TPoint{1000, 1000}, 1000},
      {Rect(0, 0, 2000, 2000), 16384, TPoint{1000, 1000}, 0},
      {Rect(0, 0, 2000, 2000), 16384, TPoint{1000, -8000}, 0},
      {Rect(0, 0, 2000, 2000), 16384, TPoint{1000, -9000}, 808},
      // Pen 21: edges at radius 990 and 1010.
      {Rect(0, 0, 2000, 2000), 21, TPoint{1000, -5}, 0},
      {Rect(0, 0, 2000, 2000), 21, TPoint{1000, 5}, 0},
      {Rect(0, 0, 2000, 2000), 21, TPoint{1000, 15}, 5},
      {Rect(0, 0, 2000, 2000), 21, TPoint{1000, 30}, 20},
      {Rect(0, 0, 2000, 2000), 21, TPoint{1000, -20}, 10},
      // As large as coordinates go: 2^24 pixels round.
      {Rect(-16777216, -16777216, 16777216, 16777216), 1, TPoint{0, -16777226}, 10},
      // A flat ellipse: its nearest point to (0, 0) is not on an axis.
      {Rect(-100, -10, 100, 10), 1, TPoint{-100, 0}, 0},
      {Rect(-100, -10, 100, 10), 1, TPoint{0, 30}, 20},
      {Rect(-100, -10, 100, 10), 1, TPoint{0, 0}, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.pen << " at " << c.at.X << ", " << c.at.Y);
    o.x1 = c.frame.Left;
    o.y1 = c.frame.Top;
    o.x2 = c.frame.Right;
    o.y2 = c.frame.Bottom;
    o.PenWidth = c.pen;
    const int64_t before = IEEllipseDistanceSteps();
    EXPECT_EQ(v->ObjDistance(o, c.at.X, c.at.Y), c.distance);
    EXPECT_LT(IEEllipseDistanceSteps() - before, 2500);
  }
  // Filled, everything inside is under the pointer.
  o.BrushStyle = bsSolid;
  o.x1 = o.y1 = 0;
  o.x2 = o.y2 = 2000;
  o.PenWidth = 1;
  EXPECT_EQ(v->ObjDistance(o, 1000, 1000), 0.0);
  EXPECT_EQ(v->ObjDistance(o, 1000, -7), 7.0);
}

// A wide polyline's distance is the least over the pen's shifts of each
// segment (every horizontal shift, vertical shifts from 2 on): found with
// two measures a shift column instead of one per shift, so a pen of 4096
// costs thousands of measures a segment, not millions. The same values as
// measuring every shift, on random segments, pens and points.
TEST_F(VectHit, WidePolylinesMeasureAsEveryShiftDoes) {
  auto everyShift = [](int32_t x, int32_t y, const std::vector<TPoint>& p, int32_t pen) {
    double r = IEFarDistance;
    for (size_t i = 1; i < p.size(); ++i) {
      const TPoint a = p[i - 1], b = p[i];
      double d = IEDistPointToSegment(x, y, a.X, a.Y, b.X, b.Y);
      for (int32_t e = -(pen / 2); e <= pen / 2; ++e)
        for (int32_t g = 2; g <= pen / 2; ++g)
          d = std::min(d, IEDistPointToSegment(x, y, a.X + e, a.Y + g, b.X + e, b.Y + g));
      r = std::min(r, d);
    }
    return r;
  };
  std::mt19937 rnd(92);
  auto coord = [&] { return static_cast<int32_t>(rnd() % 200) - 50; };
  for (int k = 0; k < 300; ++k) {
    std::vector<TPoint> p;
    const int n = 2 + static_cast<int>(rnd() % 3);
    for (int i = 0; i < n; ++i) p.push_back(TPoint{coord(), coord()});
    // Some segments are vertical or horizontal.
    if (k % 5 == 0) p[1].X = p[0].X;
    if (k % 7 == 0) p[1].Y = p[0].Y;
    const int32_t pen = 1 + static_cast<int32_t>(rnd() % 41);
    const int32_t x = coord(), y = coord();
    SCOPED_TRACE(testing::Message() << "case " << k << " pen " << pen);
    EXPECT_EQ(IEDistPointToPolyline(x, y, p.data(), n, 0, 0, 0, 0, 1.0, 1.0, pen, false), everyShift(x, y, p, pen));
  }
}

// A wide box's distance is the least over the pen's diagonal shifts of the
// rectangle (inside a shifted one when filled): searched along each side's
// convex distance instead of measured at every shift, with the same values.
TEST_F(VectHit, WideBoxesMeasureAsEveryShiftDoes) {
  auto everyShift = [](int32_t x, int32_t y, TRect r, bool filled, int32_t pen) {
    double d = IENoDistance;
    for (int32_t s = -pen / 2; s <= pen / 2; ++s) {
      const int32_t a1 = r.Left + s, b1 = r.Top + s, a2 = r.Right + s, b2 = r.Bottom + s;
      if (filled && IEPointInRect(x, y, a1, b1, a2, b2)) return 0.0;
      d = std::min({d, IEDistPointToSegment(x, y, a1, b1, a2, b1), IEDistPointToSegment(x, y, a2, b1, a2, b2),
                    IEDistPointToSegment(x, y, a2, b2, a1, b2), IEDistPointToSegment(x, y, a1, b2, a1, b1)});
    }
    return d;
  };
  std::mt19937 rnd(99);
  auto coord = [&] { return static_cast<int32_t>(rnd() % 200) - 50; };
  for (int k = 0; k < 400; ++k) {
    TRect r{coord(), coord(), coord(), coord()};
    if (k % 2 == 0)
      r = TRect{std::min(r.Left, r.Right), std::min(r.Top, r.Bottom), std::max(r.Left, r.Right),
                std::max(r.Top, r.Bottom)};
    const bool filled = k % 3 == 0;
    const int32_t pen = static_cast<int32_t>(rnd() % 90) - 2;
    const int32_t x = coord(), y = coord();
    SCOPED_TRACE(testing::Message() << "case " << k << " pen " << pen);
    EXPECT_DOUBLE_EQ(IEDistPointToRectangle(x, y, r.Left, r.Top, r.Right, r.Bottom, filled, pen),
                     everyShift(x, y, r, filled, pen));
  }
}

TEST_F(VectHit, TransparentPixelsOfPicturesMiss) {
  TIEBitmap pic(2, 2, ie24RGB);
  pic.Fill(0x0000FF);
  pic.AlphaChannel()->Fill(255);
  pic.AlphaChannel()->SetPixels_ie8(1, 1, 0);  // bottom-right quarter clear
  const int32_t h = v->AddNewObject(iekBITMAP, Rect(100, 100, 140, 140), 0);
  v->SetObjBitmap(h, &pic);
  TIEVObject& o = v->GetObjRecord(h);
  EXPECT_EQ(v->ObjDistance(o, 105, 105), 0.0);
  EXPECT_EQ(v->ObjDistance(o, 135, 135), 1000.0);
  v->SetObjBitmapHandleTransparencyOnSel(false);
  EXPECT_EQ(v->ObjDistance(o, 135, 135), 0.0);
  v->SetObjBitmapHandleTransparencyOnSel(true);
  // A frame of no width or height reads the first column or row.
  o.x2 = o.x1;
  EXPECT_EQ(v->ObjDistance(o, 100, 135), 0.0);
  o.x2 = 140;
  o.y2 = o.y1;
  EXPECT_EQ(v->ObjDistance(o, 135, 100), 0.0);
}

TEST_F(VectHit, GripPrecedence) {
  const int32_t b = v->AddNewObject(iekBOX, Rect(100, 50, 200, 150), 0);
  v->SetObjBrushStyle(b, bsSolid);
  v->AddSelObject(b);
  struct Case {
    int32_t x, y;
    TIEVGripping grip;
  };
  const Case cases[] = {
      {100, 50, iegrTopLeft},      {200, 150, iegrBottomRight}, {200, 50, iegrTopRight},    {100, 150, iegrBottomLeft},
      {100, 100, iegrLeft},        {200, 100, iegrRight},       {150, 50, iegrUpper},       {150, 150, iegrBottom},
      {150, 100, iegrTranslation}, {104, 54, iegrTopLeft},      {105, 50, iegrTranslation}, {145, 50, iegrUpper},
      {250, 180, iegrNone},
  };
  for (const Case& c : cases) {
    TIEVGripping g = iegrNone;
    const int32_t i = v->GripAt(c.x, c.y, g);
    EXPECT_EQ(g, c.grip) << c.x << "," << c.y;
    EXPECT_EQ(i, c.grip == iegrNone ? -4 : 0) << c.x << "," << c.y;
  }
  // A tiny box whose grips overlap: the top-right grip wins over the
  // top-left one.
  v->SetObjRect(b, Rect(100, 50, 103, 53));
  TIEVGripping g = iegrNone;
  v->GripAt(101, 51, g);
  EXPECT_EQ(g, iegrTopRight);
  // An object that cannot be sized only moves.
  TIEVStyle s = v->ObjStyle(b);
  s.Exclude(ievsSizeable);
  v->SetObjStyle(b, s);
  v->SetObjRect(b, Rect(100, 50, 200, 150));
  v->GripAt(100, 50, g);
  EXPECT_EQ(g, iegrTranslation);
}

TEST_F(VectHit, AngleGrips) {
  const int32_t h = v->AddNewObject(iekANGLE, Rect(0, 0, 1, 1), 0);
  TIEVObject& o = v->GetObjRecord(h);
  o.AnglePoints = {Point(50, 20), Point(50, 100), Point(150, 100)};
  v->SetObjRect(h, Rect(50, 20, 150, 100));
  v->AddSelObject(h);
  TIEVGripping g = iegrNone;
  v->GripAt(50, 20, g);
  EXPECT_EQ(g, iegrAngle0);
  v->GripAt(50, 100, g);
  EXPECT_EQ(g, iegrAngle1);
  v->GripAt(150, 100, g);
  EXPECT_EQ(g, iegrAngle2);
  // Any other point of the view moves the angle.
  v->GripAt(280, 190, g);
  EXPECT_EQ(g, iegrTranslation);
}

TEST_F(VectHit, PolylinePointsAndSegments) {
  const int32_t h = v->AddNewObject(iekPOLYLINE, Rect(0, 0, 1, 1), 0);
  v->SetObjPolylinePoints(h, {Point(20, 20), Point(120, 20), Point(120, 120)});
  // Nothing before exactly one polyline is selected.
  EXPECT_EQ(v->PolylinePointAt(20, 20), -1);
  v->AddSelObject(h);
  shown->Render();
  EXPECT_EQ(v->PolylinePointAt(23, 17), 0);  // within 3 pixels, borders included
  EXPECT_EQ(v->PolylinePointAt(24, 20), -1);
  EXPECT_EQ(v->PolylinePointAt(120, 121), 2);
  EXPECT_EQ(v->PolylineSegmentAt(70, 21), 0);
  EXPECT_EQ(v->PolylineSegmentAt(121, 70), 1);
  EXPECT_EQ(v->PolylineSegmentAt(70, 70), -1);
  // Closed, the closing segment answers with the last index.
  v->SetObjPolylineClosed(h, true);
  shown->Render();
  EXPECT_EQ(v->PolylineSegmentAt(70, 70), 2);
}

TEST_F(VectHit, RectangleSelectionTakesWholeObjectsOnly) {
  const int32_t line = v->AddNewObject(iekLINE, Rect(60, 80, 20, 20), 0);
  const int32_t box = v->AddNewObject(iekBOX, Rect(30, 30, 61, 50), 0);
  TIEVStyle s = v->ObjStyle(box);
  v->SelectInRect(-3, 20, 20, 60, 80);
  // A line drawn backwards counts with its corners ordered; the box juts out
  // by a pixel.
  EXPECT_TRUE(v->IsSelObject(line));
  EXPECT_FALSE(v->IsSelObject(box));
  // Objects that cannot be selected are skipped.
  v->ClearSelObjects();
  s.Exclude(ievsSelectable);
  v->SetObjStyle(line, s);
  v->SelectInRect(-3, 0, 0, 299, 199);
  EXPECT_FALSE(v->IsSelObject(line));
  EXPECT_TRUE(v->IsSelObject(box));
}
