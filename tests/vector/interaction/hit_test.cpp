// Which object and which grip lie under a point: the search from the top of
// the z-order, the selection limit, pictures with transparent pixels, the
// grips' precedence, angles, the points and segments of an edited polyline.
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
