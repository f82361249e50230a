// Single-line text objects (alignment, height 0, escapement, auto-size,
// text on curves), the curve shapes and the rotation of objects, shared
// pictures included.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "tests/support/externaltools.h"
#include "tests/vector/drawing/drawfixture.h"

using namespace ie;
using namespace drawtest;

namespace {

// A text object in box R of a view whose template is PlainTemplate's, with
// no outline (so the ink is the text alone) and a 20-pixel font.
int32_t AddText(TDrawVect& v, const TRect& R, const std::string& Text, TIEAlignment Align = iejLeft) {
  PlainTemplate(v);
  v.SetObjPenStyle(-1, psClear);
  v.SetObjFontHeight(-1, -20);
  const int32_t h = v.AddNewObject(iekTEXT, R, clBlack);
  v.SetObjText(h, Text);
  v.SetObjTextAlign(h, Align);
  return h;
}

TRect DrawnInk(TDrawVect& v, int32_t W = 200, int32_t H = 120) {
  auto b = Sheet(W, H);
  v.DrawObjectsToBitmap(b.get(), false, false);
  return Ink(*b);
}

}  // namespace

TEST(TextObject, AlignmentPlacesTheLineInItsBox) {
  struct Case {
    TIEAlignment align;
    const char* name;
  };
  for (const Case& c : {Case{iejLeft, "left"}, Case{iejRight, "right"}, Case{iejCenter, "centre"}}) {
    SCOPED_TRACE(c.name);
    TDrawVect v;
    AddText(v, TRect{10, 20, 190, 60}, "Hxy", c.align);
    const TRect ink = DrawnInk(v);
    ASSERT_GT(ink.Right, ink.Left);
    // Glyph side bearings are a pixel or two.
    if (c.align == iejLeft) {
      EXPECT_NEAR(ink.Left, 10, 3);
    } else if (c.align == iejRight) {
      EXPECT_NEAR(ink.Right, 189, 3);
    } else {
      EXPECT_NEAR((ink.Left + ink.Right) / 2.0, 100, 3);
    }
    // The line is centred vertically in the box (40 high, ink of "Hxy" from
    // cap height to descender).
    EXPECT_NEAR((ink.Top + ink.Bottom) / 2.0, 40, 4);
  }
}

TEST(TextObject, InkMatchesImageMagicksRenderingOfTheFont) {
  ASSERT_TRUE(testsupport::HasTool("convert -version"));
  const std::string font = testsupport::Capture("fc-match -f '%{file}' 'DejaVu Sans'");
  ASSERT_FALSE(font.empty());
  for (const char* text : {"Hxy", "Frame me"}) {
    SCOPED_TRACE(text);
    // A 20-pixel em at 72 dots per inch is 20 points.
    int w = 0, h = 0;
    const std::string out = testsupport::Capture("convert -density 72 -font '" + font + "' -pointsize 20 label:'" +
                                                 text + "' -trim -format '%w %h' info:");
    ASSERT_EQ(std::sscanf(out.c_str(), "%d %d", &w, &h), 2) << out;
    TDrawVect v;
    AddText(v, TRect{10, 20, 190, 60}, text);
    const TRect ink = DrawnInk(v);
    EXPECT_NEAR(ink.Right - ink.Left + 1, w, 2);
    EXPECT_NEAR(ink.Bottom - ink.Top + 1, h, 2);
  }
}

TEST(TextObject, OutlineShiftsLeftTextByThePen) {
  // The first dark column inside the box's outline.
  auto firstDark = [](TDrawVect& v) {
    auto b = Sheet(200, 120);
    v.DrawObjectsToBitmap(b.get(), false, false);
    for (int32_t x = 13; x < 190; ++x)
      for (int32_t y = 25; y < 55; ++y)
        if (IsDark(Px(*b, x, y))) return x;
    return -1;
  };
  TDrawVect v;
  const int32_t h = AddText(v, TRect{13, 20, 190, 60}, "H");
  const int32_t plain = firstDark(v);
  v.SetObjPenStyle(h, psSolid);
  v.SetObjPenWidth(h, 3);
  v.SetObjRect(h, TRect{10, 20, 190, 60});
  // The text starts pen width + 1 right of the box's left edge.
  EXPECT_EQ(firstDark(v), plain + 1);
}

TEST(TextObject, HeightZeroTakesTheBoxHeight) {
  auto capHeight = [](int32_t boxH) {
    TDrawVect v;
    const int32_t h = AddText(v, TRect{10, 10, 190, 10 + boxH}, "H");
    v.SetObjFontHeight(h, 0);
    const TRect ink = DrawnInk(v);
    return ink.Bottom - ink.Top + 1;
  };
  const int32_t small = capHeight(30), large = capHeight(90);
  EXPECT_GT(small, 12);
  EXPECT_NEAR(static_cast<double>(large) / small, 3.0, 0.3);
}

TEST(TextObject, EscapementTurnsTheLine) {
  TDrawVect v;
  const int32_t h = AddText(v, TRect{20, 10, 180, 110}, "HHHH", iejCenter);
  const TRect flat = DrawnInk(v);
  v.SetObjFontAngle(h, 90);
  const TRect up = DrawnInk(v);
  EXPECT_GT(flat.Right - flat.Left, 2 * (flat.Bottom - flat.Top));
  EXPECT_GT(up.Bottom - up.Top, 2 * (up.Right - up.Left));
  EXPECT_NEAR(up.Bottom - up.Top, flat.Right - flat.Left, 3);
}

TEST(TextObject, AutoSizeFrameIsTheStretchedBox) {
  TDrawVect v;
  const int32_t h = AddText(v, TRect{10, 10, 190, 100}, "Frame me");
  v.SetObjPenStyle(h, psSolid);
  v.SetObjTextAutoSize(h, true);
  const TRect autoInk = DrawnInk(v);
  v.SetObjTextAutoSize(h, false);
  v.StretchTextRect(h);
  const TIEVObject& o = v.GetObjRecord(h);
  EXPECT_LT(o.x2, 190);
  EXPECT_LT(o.y2, 100);
  EXPECT_GT(o.x2 - o.x1, 40);
  EXPECT_EQ(DrawnInk(v), autoInk);
  EXPECT_EQ(autoInk.Right, o.x2);
  EXPECT_EQ(autoInk.Bottom, o.y2);
  // A curve text is not stretched.
  v.SetObjTextCurveShape(h, iecHorizontal, 0, true);
  v.SetObjRect(h, TRect{10, 10, 190, 100});
  v.StretchTextRect(h);
  EXPECT_EQ(v.GetObjRecord(h).x2, 190);
}

TEST(TextObject, NoTextDrawsNothing) {
  TDrawVect v;
  const int32_t h = AddText(v, TRect{10, 10, 190, 60}, "");
  v.GetObjRecord(h).Text.reset();
  v.SetObjPenStyle(h, psSolid);
  EXPECT_EQ(DrawnInk(v), (TRect{0, 0, -1, -1}));
}

TEST(TextCurve, CharactersFollowTheCurveAndTurnWithIt) {
  // Downward the characters turn by 270 degrees (their tops point right of
  // the curve), upward by 90 (left of it).
  for (bool down : {true, false}) {
    SCOPED_TRACE(down ? "down" : "up");
    TDrawVect v;
    const int32_t h = AddText(v, TRect{50, 10, 150, 110}, "HHHH");
    v.SetObjTextCurveShape(h, iecVertical, 0, down);
    const TRect ink = DrawnInk(v);
    ASSERT_GT(ink.Bottom, ink.Top);
    EXPECT_GT(ink.Bottom - ink.Top, 40);
    if (down) {
      EXPECT_GE(ink.Left, 99);
    } else {
      EXPECT_LE(ink.Right, 101);
    }
  }
}

TEST(TextCurve, CurveShorterThanTheTextPutsEveryCharacterAtItsStart) {
  TDrawVect v;
  const int32_t h = AddText(v, TRect{50, 50, 150, 100}, "HHHHHHHH");
  v.SetObjTextCurve(h, 0.0, 0.0);
  v.SetObjTextCurve(h, 0.001, 0.0);
  v.SetObjTextCurveCharRot(h, 0);
  const TRect ink = DrawnInk(v);
  ASSERT_GT(ink.Right, ink.Left);
  // One 'H' centred on (50, 50) on its baseline.
  EXPECT_LT(ink.Right - ink.Left, 20);
  EXPECT_NEAR((ink.Left + ink.Right) / 2.0, 50, 2);
  EXPECT_LE(ink.Bottom, 50);
}

TEST(TextCurve, ShapesAndPolylineCurves) {
  TDrawVect v;
  const int32_t h = v.AddNewObject(iekTEXT, TRect{0, 0, 99, 99}, clBlack);
  struct Case {
    TIECurve shape;
    bool forward;
    size_t count;
    TDPoint first, last;
  };
  const Case cases[] = {
      {iecNone, false, 0, {}, {}},
      {iecVertical, true, 2, {0.5, 0}, {0.5, 1}},
      {iecVertical, false, 2, {0.5, 1}, {0.5, 0}},
      {iecHorizontal, true, 2, {0, 0.5}, {1, 0.5}},
      {iecHorizontal, false, 2, {1, 0.5}, {0, 0.5}},
      {iecEllipse, false, 361, {0.5, 1}, {0.5, 1}},
      {iecArc, false, 181, {0, 0.5}, {1, 0.5}},
      {iecArc, true, 181, {1, 0.5}, {0, 0.5}},
      {iecCosine, false, 361, {1.0 / 360, 1}, {361.0 / 360, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.shape) * 2 + c.forward);
    v.SetObjTextCurveShape(h, c.shape, 0, c.forward);
    const std::vector<TDPoint>& p = v.GetObjRecord(h).CurvedPos;
    ASSERT_EQ(p.size(), c.count);
    if (c.count == 0) continue;
    EXPECT_NEAR(p.front().X, c.first.X, 1e-9);
    EXPECT_NEAR(p.front().Y, c.first.Y, 1e-9);
    EXPECT_NEAR(p.back().X, c.last.X, 1e-9);
    EXPECT_NEAR(p.back().Y, c.last.Y, 1e-9);
  }
  // A polyline's points in fractions of its base frame; a base frame
  // without height puts the curve mid-box on that axis.
  const int32_t pl = v.AddNewObject(iekPOLYLINE, TRect{0, 0, 10, 10}, clBlack);
  const std::vector<TPoint> pts{{10, 20}, {30, 20}, {50, 20}};
  v.SetObjPolylinePoints(pl, pts);
  v.SetObjTextCurveFromPolyline(h, pl);
  const std::vector<TDPoint>& p = v.GetObjRecord(h).CurvedPos;
  ASSERT_EQ(p.size(), 3u);
  EXPECT_EQ(p[0], (TDPoint{0.0, 0.5}));
  EXPECT_EQ(p[1], (TDPoint{0.5, 0.5}));
  EXPECT_EQ(p[2], (TDPoint{1.0, 0.5}));
}

TEST(Rotation, CornersPointsAndEscapement) {
  TDrawVect v;
  v.IEBitmap()->Allocate(100, 60, ie24RGB);
  const int32_t t = v.AddNewObject(iekTEXT, TRect{10, 10, 50, 30}, clBlack);
  const int32_t line = v.AddNewObject(iekLINE, TRect{10, 20, 40, 5}, clBlack);
  const int32_t pl = v.AddNewObject(iekPOLYLINE, TRect{0, 0, 10, 10}, clBlack);
  v.SetObjPolylinePoints(pl, std::vector<TPoint>{{10, 10}, {20, 30}});
  const int32_t esc = v.GetObjRecord(t).LogFont->lfEscapement;
  v.RotateObject(t, 30, ierObject);
  const TIEVObject& o = v.GetObjRecord(t);
  EXPECT_EQ(o.LogFont->lfEscapement, esc + 300);
  EXPECT_LE(o.x1, o.x2);
  EXPECT_LE(o.y1, o.y2);
  // Turning about its own centre (30, 20) keeps the centre.
  EXPECT_NEAR((o.x1 + o.x2) / 2.0, 30, 1);
  EXPECT_NEAR((o.y1 + o.y2) / 2.0, 20, 1);

  // With the image as centre, 90 degrees maps (x, y) to (y, W - x), the
  // way the objects follow an image turned by 90 degrees.
  v.RotateAllObjects(90, ierImage);
  const TIEVObject& l = v.GetObjRecord(line);
  EXPECT_EQ((TRect{l.x1, l.y1, l.x2, l.y2}), (TRect{20, 90, 5, 60}));
  const TIEVObject& p = v.GetObjRecord(pl);
  EXPECT_EQ(p.PolyPoints[0], (TPoint{10, 90}));
  EXPECT_EQ(p.PolyPoints[1], (TPoint{30, 80}));
  EXPECT_EQ((TPoint{p.PolyBaseX1, p.PolyBaseY1}), (TPoint{10, 90}));
  EXPECT_EQ((TPoint{p.PolyBaseX2, p.PolyBaseY2}), (TPoint{30, 80}));
}

TEST(Rotation, SharedPictureIsTurnedOncePerUseNotPerSharer) {
  TIEBitmap pic(40, 10, ie24RGB);
  pic.Fill(0xFF0000);
  TDrawVect v;
  ASSERT_TRUE(v.ShareBitmaps());
  const int32_t a = v.AddNewObject(iekBITMAP, TRect{0, 0, 39, 9}, clBlack);
  const int32_t b = v.AddNewObject(iekBITMAP, TRect{50, 0, 89, 9}, clBlack);
  v.SetObjBitmap(a, &pic);
  v.SetObjBitmap(b, &pic);
  ASSERT_EQ(v.GetObjRecord(a).BitmapIdx, v.GetObjRecord(b).BitmapIdx);

  // One object turned: the other keeps its picture.
  v.RotateObject(a, 90, ierObject);
  TIEBitmap* pa = v.GetSharedBitmap(v.GetObjRecord(a).BitmapIdx);
  TIEBitmap* pb = v.GetSharedBitmap(v.GetObjRecord(b).BitmapIdx);
  ASSERT_NE(pa, pb);
  EXPECT_EQ(pb->Width(), 40);
  EXPECT_EQ(pb->Height(), 10);
  EXPECT_EQ(pa->Width(), 10);
  EXPECT_EQ(pa->Height(), 40);

  // All objects turned: two sharers of one picture turn it once.
  TDrawVect w;
  const int32_t c = w.AddNewObject(iekBITMAP, TRect{0, 0, 39, 9}, clBlack);
  const int32_t d = w.AddNewObject(iekBITMAP, TRect{50, 0, 89, 9}, clBlack);
  w.SetObjBitmap(c, &pic);
  w.SetObjBitmap(d, &pic);
  w.RotateAllObjects(90, ierObject);
  const int32_t ic = w.GetObjRecord(c).BitmapIdx;
  EXPECT_EQ(ic, w.GetObjRecord(d).BitmapIdx);
  EXPECT_EQ(w.GetSharedBitmap(ic)->Width(), 10);
  EXPECT_EQ(w.GetSharedBitmap(ic)->Height(), 40);
  EXPECT_EQ(w.SharedBitmapRefCount(ic), 2);
}
