#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "selfixture.h"
#include "viewfixture.h"

using namespace ie;
using namespace viewtest;

namespace {

// A view in bitmap coordinates on a W x H grey-blue image.
struct BitmapView {
  ShownView s;
  CountingView& v;
  BitmapView(int32_t W = 200, int32_t H = 150) : s(260, 200), v(*s.view) {
    v.SetCenter(false);
    s.SetImage(W, H);
    v.SetSelectionBase(iesbBitmap);
  }
  std::vector<TPoint> Points() {
    return std::vector<TPoint>(v.PolySelPoints(), v.PolySelPoints() + v.PolySelCount());
  }
};

Poly RectPoly(int32_t x1, int32_t y1, int32_t x2, int32_t y2) { return {{x1, y1}, {x2, y1}, {x2, y2}, {x1, y2}}; }

// The ellipse's outline as the builder defines it (bitmap coordinates).
Poly EllipsePoly(int32_t cx, int32_t cy, int32_t w, int32_t h, int32_t W, int32_t H) {
  const int32_t a = w / 2, b = h / 2;
  const double twoPi = 2 * std::numbers::pi;
  const int n = std::max(static_cast<int>(std::trunc(std::min(a, b) * twoPi)) / 4, 3);
  Poly p;
  for (int k = 0; k < n; ++k) {
    const double t = twoPi / n * k;
    p.push_back({std::clamp(static_cast<int32_t>(std::nearbyint(std::cos(t) * a + cx)), 0, W),
                 std::clamp(static_cast<int32_t>(std::nearbyint(std::sin(t) * b + cy)), 0, H)});
  }
  return p;
}

}  // namespace

// Builders in client coordinates at several zooms: the rectangle's mask is
// exactly Qt's fill of the converted rectangle; the ellipse's and a
// self-crossing lasso's masks agree with Qt's even-odd fill everywhere but
// on the outline itself.
TEST(Selection, BuildersMatchAnIndependentFillAtSeveralZooms) {
  for (double zoom : {25.0, 100.0, 400.0}) {
    SCOPED_TRACE(testing::Message() << "zoom " << zoom);
    ShownView s(300, 220);
    s.SetImage(240, 170);
    CountingView& v = *s.view;
    v.SetCenter(false);
    v.SetZoom(zoom);
    v.SetViewXY(0, 0);
    const int32_t W = 240, H = 170;
    // Client points inside the drawn image at this zoom.
    const int32_t cx1 = std::min(10, v.DrawnWidth() / 8), cy1 = std::min(12, v.DrawnHeight() / 8);
    const int32_t cx2 = std::min(v.DrawnWidth() - 3, 230), cy2 = std::min(v.DrawnHeight() - 4, 160);

    v.Select(cx1, cy1, cx2, cy2);
    ASSERT_TRUE(v.Selected());
    const Poly rect = RectPoly(v.XScr2Bmp(cx1), v.YScr2Bmp(cy1), v.XScr2Bmp(cx2), v.YScr2Bmp(cy2));
    MaskDiff d = CompareMask(v.SelectionMask(), {rect}, 0);
    EXPECT_EQ(d.Mismatch, 0);
    EXPECT_GT(d.Selected, 0);

    const int32_t ex = (cx1 + cx2) / 2, ey = (cy1 + cy2) / 2, ew = cx2 - cx1, eh = cy2 - cy1;
    v.SelectEllipse(ex, ey, ew, eh);
    const Poly ell = EllipsePoly(v.XScr2Bmp(ex), v.YScr2Bmp(ey), static_cast<int32_t>(ew * 100 / zoom),
                                 static_cast<int32_t>(eh * 100 / zoom), W, H);
    ASSERT_EQ(v.PolySelCount(), static_cast<int32_t>(ell.size()));
    for (size_t i = 0; i < ell.size(); ++i) EXPECT_EQ(v.GetPolySel(static_cast<int32_t>(i)), ell[i]) << i;
    d = CompareMask(v.SelectionMask(), {ell}, 1.0);
    EXPECT_EQ(d.FarMismatch, 0);
    EXPECT_LT(d.Mismatch, d.Expected / 5 + 8);

    // A five-pointed star drawn point by point: its centre is outside by the
    // even-odd rule.
    Poly star;
    for (int k = 0; k < 5; ++k) {
      const double t = -std::numbers::pi / 2 + k * 4 * std::numbers::pi / 5;
      star.push_back({ex + static_cast<int32_t>(std::lround(std::cos(t) * ew / 2.2)),
                      ey + static_cast<int32_t>(std::lround(std::sin(t) * eh / 2.2))});
    }
    v.DeSelect();
    Poly starBmp;
    for (const TPoint& p : star) {
      v.AddSelPoint(p.X, p.Y);
      starBmp.push_back({std::clamp(v.XScr2Bmp(p.X), 0, W), std::clamp(v.YScr2Bmp(p.Y), 0, H)});
    }
    EXPECT_TRUE(v.SelectionMask()->IsEmpty());  // points alone fill nothing
    v.EndSelect();
    d = CompareMask(v.SelectionMask(), {starBmp}, 1.0);
    EXPECT_EQ(d.FarMismatch, 0);
    EXPECT_FALSE(v.SelectionMask()->IsPointInside(v.XScr2Bmp(ex), v.YScr2Bmp(ey)));
  }
}

// Adding keeps the mask and unions the new shape; replacing starts anew;
// inverting selects the complement; a mask selection and a shape combine.
TEST(Selection, AddReplaceInvertTable) {
  BitmapView b;
  CountingView& v = b.v;
  const Poly r1 = RectPoly(10, 10, 60, 50), r2 = RectPoly(40, 30, 120, 90);
  struct Case {
    const char* name;
    std::function<void()> act;
    std::vector<Poly> expected;
    bool inverted;
  };
  const std::vector<Case> cases = {
      {"replace", [&] { v.Select(10, 10, 60, 50); }, {r1}, false},
      {"add", [&] {
         v.Select(10, 10, 60, 50);
         v.Select(40, 30, 120, 90, iespAdd);
       },
       {r1, r2}, false},
      {"replace after add", [&] {
         v.Select(10, 10, 60, 50);
         v.Select(40, 30, 120, 90, iespAdd);
         v.Select(40, 30, 120, 90);
       },
       {r2}, false},
      {"invert", [&] {
         v.Select(10, 10, 60, 50);
         v.InvertSelection();
       },
       {r1}, true},
      {"ellipse added to rectangle", [&] {
         v.Select(10, 10, 60, 50);
         v.SelectEllipse(100, 80, 60, 40, iespAdd);
       },
       {r1, EllipsePoly(100, 80, 60, 40, 200, 150)}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    v.DeSelect();
    c.act();
    EXPECT_TRUE(v.Selected());
    const QImage ref = QtFill(c.expected, 200, 150);
    int far = 0;
    for (int y = 0; y < 150; ++y)
      for (int x = 0; x < 200; ++x) {
        const bool e = (qGray(ref.pixel(x, y)) > 127) != c.inverted;
        if ((v.SelectionMask()->GetPixel(x, y) != 0) != e && EdgeDistance(c.expected, x, y) > 1.0) ++far;
      }
    EXPECT_EQ(far, 0);
  }
  // Two rectangles: one separator between the two sub-polygons.
  v.Select(10, 10, 60, 50);
  v.Select(40, 30, 120, 90, iespAdd);
  EXPECT_EQ(v.PolySelCount(), 9);
  EXPECT_TRUE(IEIsSeparator(v.GetPolySel(4)));
}

// The builders' defining cases in bitmap coordinates.
TEST(Selection, BuilderEdgeCases) {
  BitmapView b;
  CountingView& v = b.v;
  // Reversed corners are ordered.
  v.Select(10, 10, 0, 0);
  EXPECT_EQ(b.Points(), (std::vector<TPoint>{{0, 0}, {10, 0}, {10, 10}, {0, 10}}));
  // Past the bitmap: X2 is the width (exclusive), X1 at most width - 1.
  v.Select(250, 20, 199, 300);
  EXPECT_EQ(b.Points(), (std::vector<TPoint>{{199, 20}, {200, 20}, {200, 150}, {199, 150}}));
  EXPECT_EQ(CountSelected(v.SelectionMask()), 130);
  // Aspect ratio 0.5: a 100 x 50 rectangle.
  v.SetSelectionAspectRatio(0.5);
  v.Select(0, 0, 100, 10);
  EXPECT_EQ(b.Points(), (std::vector<TPoint>{{0, 0}, {100, 0}, {100, 50}, {0, 50}}));
  v.SetSelectionAspectRatio(-1);
  // Ellipse 4 x 4: three points; width 0: nothing changes.
  v.SelectEllipse(50, 50, 4, 4);
  EXPECT_EQ(v.PolySelCount(), 3);
  const auto before = b.Points();
  v.SelectEllipse(50, 50, 0, 10);
  EXPECT_EQ(b.Points(), before);
  // A rounded rectangle without rounding removes the selection.
  v.SelectRoundRect(10, 10, 100, 80, 0, 20);
  EXPECT_FALSE(v.Selected());
  EXPECT_TRUE(v.SelectionMask()->IsEmpty());
  // A rounded rectangle: inner area in, corner pixels out, clockwise run.
  v.SelectRoundRect(10, 10, 100, 80, 12, 10);
  EXPECT_TRUE(v.IsPointInsideSelection(55, 45));
  EXPECT_TRUE(v.IsPointInsideSelection(55, 10));
  EXPECT_FALSE(v.IsPointInsideSelection(10, 10));
  EXPECT_FALSE(v.IsPointInsideSelection(99, 79));
  EXPECT_EQ(v.PolySelCount(), 4 * 12 * 10);
  EXPECT_EQ(v.GetPolySel(12 * 10 - 1), (TPoint{22, 10}));  // top-left corner ends on the top side
  // Breaks: one separator for two calls, none on an empty polygon.
  v.DeSelect();
  v.AddSelBreak();
  EXPECT_EQ(v.PolySelCount(), 0);
  v.AddSelPoint(1, 1);
  v.AddSelPoint(20, 1);
  v.AddSelBreak();
  v.AddSelBreak();
  EXPECT_EQ(v.PolySelCount(), 3);
  // Out of range: (0, 0).
  EXPECT_EQ(v.GetPolySel(-1), (TPoint{0, 0}));
  EXPECT_EQ(v.GetPolySel(3), (TPoint{0, 0}));
  // A palette index on a 24-bit image leaves the selection alone.
  v.Select(5, 5, 25, 25);
  const int32_t n = CountSelected(v.SelectionMask());
  v.SelectColors(3);
  EXPECT_EQ(CountSelected(v.SelectionMask()), n);
  // Select with x1 = x2 rebuilds from the polygon as it was: a mask-only
  // selection is lost.
  v.SelectColors(TRGB{.b = 5, .g = 0, .r = 0}, TRGB{.b = 5, .g = 0, .r = 255});  // row 5
  EXPECT_EQ(CountSelected(v.SelectionMask()), 200);
  v.Select(7, 7, 7, 30);
  EXPECT_FALSE(v.Selected());
}

// Colour selections visit every pixel; the palette index form works on
// 8-bit palette images only.
TEST(Selection, ColourSelections) {
  BitmapView b(64, 40);
  CountingView& v = b.v;
  // Rows 10..12 have blue 10..12; red is x and 0 <= red <= 63.
  v.SelectColors(TRGB{.b = 10, .g = 0, .r = 0}, TRGB{.b = 12, .g = 0, .r = 63});
  EXPECT_EQ(CountSelected(v.SelectionMask()), 3 * 64);
  v.SelectColors(TRGB{.b = 20, .g = 0, .r = 5}, iespAdd);
  EXPECT_EQ(CountSelected(v.SelectionMask()), 3 * 64 + 1);
  EXPECT_TRUE(v.IsPointInsideSelection(5, 20));

  TIEBitmap* bmp = v.IEBitmap();
  bmp->Allocate(16, 8, ie8p);
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < 16; ++x) bmp->SetPixels_ie8(x, y, static_cast<uint8_t>((x + y) % 4));
  v.Update();
  v.SelectColors(3);
  EXPECT_EQ(CountSelected(v.SelectionMask()), 32);
  EXPECT_TRUE(v.Selected());
}

// The magic wand: inclusive and exclusive take the region around the seed,
// global every pixel of its colour.
TEST(Selection, MagicWandModes) {
  BitmapView b(60, 40);
  CountingView& v = b.v;
  TIEBitmap* bmp = v.IEBitmap();
  bmp->Fill(0.0);
  for (int32_t y = 5; y < 15; ++y)
    for (int32_t x = 5; x < 20; ++x) bmp->SetPixels_ie24RGB(x, y, TRGB{.b = 200, .g = 0, .r = 0});
  for (int32_t y = 20; y < 30; ++y)
    for (int32_t x = 30; x < 50; ++x) bmp->SetPixels_ie24RGB(x, y, TRGB{.b = 200, .g = 0, .r = 0});
  v.Update();
  v.SetMagicWandTolerance(10);
  struct Case {
    TIEMagicWandMode mode;
    int32_t count;
    bool hasPolygon;
  };
  for (const Case& c : {Case{iewInclusive, 150, true}, Case{iewExclusive, 150, false}, Case{iewGlobal, 350, false}}) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    v.DeSelect();
    v.SetMagicWandMode(c.mode);
    v.SelectMagicWand(10, 10);
    EXPECT_TRUE(v.Selected());
    EXPECT_EQ(CountSelected(v.SelectionMask()), c.count);
    EXPECT_EQ(v.PolySelCount() > 0, c.hasPolygon);
    // Outside the bitmap nothing changes.
    v.SelectMagicWand(60, 10);
    EXPECT_EQ(CountSelected(v.SelectionMask()), c.count);
  }
}

// Moving: a rectangle is rebuilt into the mask at its new place; without
// cut borders a far move stops at the border; with them the part outside
// is cut; a move by nothing keeps the selection.
TEST(Selection, MoveSelectionTable) {
  BitmapView b;
  CountingView& v = b.v;
  struct Case {
    bool cut;
    int32_t dx, dy;
    TRect expected;  // selected pixels, right and bottom exclusive
  };
  const Case cases[] = {
      {false, 15, 5, {25, 15, 55, 35}},   {false, 1000, 0, {170, 10, 200, 30}},
      {false, -1000, -1000, {0, 0, 30, 20}}, {true, 185, 0, {195, 10, 200, 30}},
      {false, 0, 0, {10, 10, 40, 30}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.cut << " " << c.dx << "," << c.dy);
    v.SetSelectionOptions(c.cut ? v.SelectionOptions() + iesoCutBorders : v.SelectionOptions() - iesoCutBorders);
    v.Select(10, 10, 40, 30);
    v.MoveSelection(c.dx, c.dy);
    TIEMask* m = v.SelectionMask();
    ASSERT_FALSE(m->IsEmpty());
    EXPECT_EQ(m->X1(), c.expected.Left);
    EXPECT_EQ(m->Y1(), c.expected.Top);
    EXPECT_EQ(m->X2(), c.expected.Right - 1);
    EXPECT_EQ(m->Y2(), c.expected.Bottom - 1);
    EXPECT_EQ(CountSelected(m), (c.expected.Right - c.expected.Left) * (c.expected.Bottom - c.expected.Top));
  }
  // A shape that is not a rectangle moves its mask.
  v.SetSelectionOptions(v.SelectionOptions() - iesoCutBorders);
  v.SelectEllipse(50, 50, 30, 20);
  const int32_t n = CountSelected(v.SelectionMask());
  const bool inside = v.IsPointInsideSelection(50, 50);
  v.MoveSelection(20, 10);
  EXPECT_EQ(CountSelected(v.SelectionMask()), n);
  EXPECT_EQ(v.IsPointInsideSelection(70, 60), inside);
  EXPECT_FALSE(v.IsPointInsideSelection(36, 50));
}

// Grips: hit test and resizing with mirroring, at 100 % (client = bitmap).
TEST(Selection, GripsHitAndResize) {
  ShownView s(300, 220);
  s.SetImage(200, 150);
  CountingView& v = *s.view;
  v.SetCenter(false);
  v.Update();
  v.SetSelectionBase(iesbBitmap);
  v.Select(40, 30, 120, 90);
  struct Hit {
    int32_t x, y;
    TIEGrip grip;
  };
  for (const Hit& h : {Hit{40, 30, ieTopLeft}, Hit{124, 27, ieTopRight}, Hit{120, 90, ieBottomRight},
                       Hit{36, 94, ieBottomLeft}, Hit{41, 60, ieLeftSide}, Hit{121, 60, ieRightSide},
                       Hit{80, 29, ieTopSide}, Hit{80, 92, ieBottomSide}, Hit{80, 60, ieNone}, Hit{10, 10, ieNone}})
    EXPECT_EQ(v.GetGripAt(h.x, h.y), h.grip) << h.x << "," << h.y;

  struct Drag {
    TIEGrip grip;
    int32_t x, y;
    TRect rect;
    TIEGrip after;
  };
  const Drag drags[] = {
      {ieBottomRight, 150, 100, {40, 30, 151, 101}, ieBottomRight},
      {ieTopLeft, 20, 10, {20, 10, 120, 90}, ieTopLeft},
      {ieRightSide, 20, 60, {21, 30, 40, 90}, ieLeftSide},  // turned over: now the left side
      {ieTopSide, 80, 120, {40, 90, 120, 120}, ieBottomSide},
      {ieTopRight, 10, 120, {11, 90, 40, 120}, ieBottomLeft},
  };
  for (const Drag& d : drags) {
    SCOPED_TRACE(static_cast<int>(d.grip));
    v.Select(40, 30, 120, 90);
    v.BeginSelectionResize(d.grip);
    EXPECT_EQ(v.SelectionResize(d.grip, d.x, d.y, false), d.after);
    v.EndSelectionResize();
    TIEMask* m = v.SelectionMask();
    EXPECT_EQ((TRect{m->X1(), m->Y1(), m->X2() + 1, m->Y2() + 1}), d.rect);
  }
  // Keeping the aspect ratio of an 80 x 60 rectangle from the top-left grip.
  v.Select(40, 30, 120, 90);
  v.BeginSelectionResize(ieTopLeft);
  v.SelectionResize(ieTopLeft, 0, 0, true);
  v.EndSelectionResize();
  const TIEMask* m = v.SelectionMask();
  EXPECT_EQ(m->X1(), 0);
  EXPECT_NEAR(m->Y1(), 91 - 121 * 60.0 / 80.0, 1.0);
}

// Depth, intensity and feathering of the mask.
TEST(Selection, MaskDepthIntensityFeather) {
  BitmapView b;
  CountingView& v = b.v;
  v.Select(20, 20, 80, 60);
  v.MakeSelectionFeather(2);  // 1-bit: nothing
  EXPECT_EQ(CountSelected(v.SelectionMask()), 60 * 40);
  v.SetSelectionMaskDepth(3);
  EXPECT_EQ(v.SelectionMaskDepth(), 1);
  v.SetSelectionMaskDepth(8);
  EXPECT_FALSE(v.Selected());
  EXPECT_EQ(v.SelectionIntensity(), 255);
  EXPECT_EQ(v.SelectionMask()->BitsPerPixel(), 8);
  v.Select(20, 20, 80, 60);
  EXPECT_EQ(v.SelectionMask()->GetPixel(30, 30), 255);
  v.SetSelectionIntensity(100);
  EXPECT_EQ(v.SelectionMask()->GetPixel(30, 30), 100);
  EXPECT_EQ(v.SelectionMask()->GetPixel(10, 10), 0);
  v.SetSelectionIntensity(255);
  v.MakeSelectionFeather(2);
  TIEMask* m = v.SelectionMask();
  EXPECT_EQ(v.PolySelCount(), 0);
  EXPECT_GT(m->GetPixel(50, 40), 200);
  const int32_t edge = m->GetPixel(20, 40);
  EXPECT_GT(edge, 40);
  EXPECT_LT(edge, 220);
  EXPECT_GT(m->GetPixel(16, 40), 0);  // the blur reaches outside
  EXPECT_LT(m->X1(), 20);
  v.SetSelectionMaskDepth(1);
  EXPECT_EQ(v.SelectionIntensity(), 1);
  EXPECT_FALSE(v.Selected());
}

// DeSelect also on a view without a selection; the aspect-ratio setter
// adds or removes the sizeable option.
TEST(Selection, DeselectAndOptions) {
  BitmapView b;
  CountingView& v = b.v;
  v.SelectionMask()->SetPixel(3, 3, 1);
  v.Counting = true;
  v.DeSelect();
  EXPECT_TRUE(v.SelectionMask()->IsEmpty());
  EXPECT_EQ(v.Passes, 1);
  EXPECT_EQ(v.LastReason, ieurSelectionChanged);
  v.SetSelectionAspectRatio(0);
  EXPECT_FALSE(v.SelectionOptions().Contains(iesoSizeable));
  EXPECT_FALSE(v.SelectionPolygon()->Sizeable);
  v.SetSelectionAspectRatio(1.5);
  EXPECT_TRUE(v.SelectionOptions().Contains(iesoSizeable));
}
