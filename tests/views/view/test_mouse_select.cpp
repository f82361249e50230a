// Mouse gestures of the image view that select, zoom and scroll, driven by
// press-move-release sequences delivered as the window system delivers
// them. Selections are compared with Qt's fill of the shape the gesture
// describes.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "mousefixture.h"
#include "selfixture.h"

using namespace ie;
using namespace viewtest;

namespace {

// A 200 x 150 view showing a 200 x 150 image at 100 %: client and bitmap
// coordinates are the same.
struct MouseView {
  ShownView s;
  CountingView& v;
  explicit MouseView(int32_t W = 200, int32_t H = 150) : s(200, 150), v(*s.view) {
    v.SetScrollBars(ssNone);
    s.SetImage(W, H);
  }
};

Poly RectPoly(int32_t x1, int32_t y1, int32_t x2, int32_t y2) { return {{x1, y1}, {x2, y1}, {x2, y2}, {x1, y2}}; }

// A finely sampled ellipse (no rounding of its own).
Poly Ellipse(double cx, double cy, double rx, double ry) {
  Poly p;
  for (int k = 0; k < 720; ++k) {
    const double t = 2 * std::numbers::pi * k / 720;
    p.push_back({static_cast<int32_t>(std::lround(cx + rx * std::cos(t))),
                 static_cast<int32_t>(std::lround(cy + ry * std::sin(t)))});
  }
  return p;
}

TIEMouseInteract Modes(std::initializer_list<TIEMouseInteractItems> items) {
  TIEMouseInteract s;
  for (auto i : items) s.Include(i);
  return s;
}

std::string ModesText(const TIEMouseInteract& s) {
  std::string t;
  for (int i = 0; i < 16; ++i)
    if (s.Contains(static_cast<TIEMouseInteractItems>(i))) t += std::to_string(i) + " ";
  return t;
}

}  // namespace

TEST(MouseModes, CompatibilityRuleKeepsOneKindOfGesture) {
  struct Case {
    TIEMouseInteract before, written, expected;
  } cases[] = {
      {Modes({miZoom, miScroll}), Modes({miZoom, miScroll, miSelect}), Modes({miZoom, miSelect})},
      {{}, Modes({miMoveLayers, miRotateLayers, miResizeLayers}), Modes({miMoveLayers, miRotateLayers})},
      {{}, Modes({miMoveLayers, miResizeLayers}), Modes({miMoveLayers, miResizeLayers})},
      {Modes({miSelect}), Modes({miSelect, miSelectPolygon}), Modes({miSelectPolygon})},
      {Modes({miSelect}), Modes({miSelect, miZoom, miSelectMagicWand}), Modes({miZoom, miSelect})},
      {Modes({miSelect}), Modes({miSelect, miSelectCircle, miMovingScroll}), Modes({miSelectCircle, miMovingScroll})},
      {Modes({miSelectPolygon}), Modes({miSelectPolygon, miMoveLayers}), Modes({miMoveLayers})},
      {Modes({miZoom}), Modes({miZoom, miSelectZoom, miScroll}), Modes({miZoom, miScroll})},
      {Modes({miZoom, miSelect}), Modes({miZoom, miSelect, miSelectLasso}), Modes({miZoom, miSelectLasso})},
      {{}, Modes({miSelectMagicWand, miZoom}), Modes({miZoom})},
      {{}, Modes({miSelectMagicWand}), Modes({miSelectMagicWand})},
  };
  for (const Case& c : cases) {
    MouseView m;
    m.v.SetMouseInteract(c.before);
    m.v.SetMouseInteract(c.written);
    EXPECT_EQ(ModesText(m.v.MouseInteract()), ModesText(c.expected)) << ModesText(c.written);
  }
}

// A polygon being clicked ends when the mode changes, without the point of
// its last click; leaving the rotation mode applies the layers' rotations.
TEST(MouseModes, ChangingModeEndsThePolygonAndAppliesRotations) {
  MouseView m;
  m.v.SetMouseInteract({miSelectPolygon});
  MouseDriver d(&m.v);
  for (TPoint p : {TPoint{20, 20}, TPoint{120, 20}, TPoint{120, 100}, TPoint{60, 130}}) d.Click(p);
  EXPECT_TRUE(m.v.PolySelecting());
  m.v.SetMouseInteract({miSelect});
  EXPECT_FALSE(m.v.PolySelecting());
  ASSERT_TRUE(m.v.Selected());
  const MaskDiff diff = CompareMask(m.v.SelectionMask(), {{{20, 20}, {120, 20}, {120, 100}}}, 1.0);
  EXPECT_EQ(diff.FarMismatch, 0);
  EXPECT_GT(diff.Selected, 3000);

  m.v.SetMouseInteract(Modes({miMoveLayers, miRotateLayers}));
  m.v.LayersAdd(40, 20, ie24RGB, 30, 30);
  m.v.CurrentLayer()->SetRotate(90);
  m.v.SetMouseInteract({miMoveLayers});
  EXPECT_EQ(m.v.CurrentLayer()->Rotate(), 0);
  EXPECT_EQ(m.v.IEBitmap()->Width(), 20);
  EXPECT_EQ(m.v.IEBitmap()->Height(), 40);
}

// Press, move and release draw the selection the mode and keys ask for.
TEST(MouseSelect, GesturesDrawTheSelectionTheyDescribe) {
  struct Case {
    const char* name;
    TIEMouseInteract mode;
    bool shift, alt;
    double aspect;
    std::vector<TPoint> path;
    std::vector<Poly> expected;
    double tolerance;
  } cases[] = {
      {"rectangle", {miSelect}, false, false, -1, {{10, 20}, {40, 50}, {70, 80}}, {RectPoly(10, 20, 70, 80)}, 0},
      {"rectangle drawn backwards",
       {miSelect},
       false,
       false,
       -1,
       {{70, 80}, {30, 30}, {10, 20}},
       {RectPoly(10, 20, 70, 80)},
       0},
      {"square with Alt", {miSelect}, false, true, -1, {{10, 20}, {70, 40}}, {RectPoly(10, 20, 70, 80)}, 0},
      {"aspect 0.5", {miSelect}, false, false, 0.5, {{10, 20}, {90, 25}}, {RectPoly(10, 20, 90, 60)}, 0},
      {"fixed size follows the pointer",
       {miSelect},
       false,
       false,
       0,
       {{100, 70}, {110, 75}},
       {RectPoly(90, 60, 130, 90)},
       0},
      {"fixed size shifted inside", {miSelect}, false, false, 0, {{5, 5}}, {RectPoly(0, 0, 40, 30)}, 0},
      {"ellipse from its centre",
       {miSelectCircle},
       false,
       false,
       -1,
       {{100, 75}, {120, 80}, {130, 95}},
       {Ellipse(100, 75, 30, 20)},
       1.5},
      {"circle with Alt", {miSelectCircle}, false, true, -1, {{100, 75}, {130, 95}}, {Ellipse(100, 75, 30, 30)}, 1.5},
      {"lasso",
       {miSelectLasso},
       false,
       false,
       -1,
       {{20, 20}, {120, 20}, {120, 100}, {60, 130}, {20, 100}},
       {{{20, 20}, {120, 20}, {120, 100}, {60, 130}, {20, 100}}},
       1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MouseView m;
    m.v.SetMouseInteract(c.mode);
    m.v.SetSelectionAbsWidth(40);
    m.v.SetSelectionAbsHeight(30);
    m.v.SetSelectionAspectRatio(c.aspect);
    int changes = 0, changing = 0, before = 0;
    m.v.OnSelectionChange = [&](TObject*) { ++changes; };
    m.v.OnSelectionChanging = [&](TObject*) { ++changing; };
    m.v.OnBeforeSelectionChange = [&](TObject*) { ++before; };
    MouseDriver d(&m.v);
    d.shift = c.shift;
    d.alt = c.alt;
    d.Drag(c.path);
    ASSERT_TRUE(m.v.Selected());
    const MaskDiff diff = CompareMask(m.v.SelectionMask(), c.expected, c.tolerance);
    if (c.tolerance == 0) {
      EXPECT_EQ(diff.Mismatch, 0);
    } else {
      EXPECT_EQ(diff.FarMismatch, 0);
      EXPECT_LT(diff.Mismatch, diff.Expected / 10);
    }
    EXPECT_EQ(changes, 1);
    EXPECT_GE(changing, 1);
    EXPECT_EQ(before, 1);
    EXPECT_FALSE(m.v.PolySelecting());
  }
}

// Shift adds the new shape to the selection; without Shift it replaces it.
TEST(MouseSelect, ShiftAddsToTheSelection) {
  for (bool shift : {false, true}) {
    MouseView m;
    m.v.SetMouseInteract({miSelect});
    m.v.Select(120, 100, 150, 130);
    MouseDriver d(&m.v);
    d.shift = shift;
    d.Drag({{10, 10}, {25, 30}, {40, 40}});
    std::vector<Poly> expected{RectPoly(10, 10, 40, 40)};
    if (shift) expected.push_back(RectPoly(120, 100, 150, 130));
    EXPECT_EQ(CompareMask(m.v.SelectionMask(), expected, 0).Mismatch, 0) << shift;
  }
}

// The selection moves with the pointer from inside it; a grip resizes it; a
// plain click removes it unless one-click deselection is off.
TEST(MouseSelect, MoveResizeAndClickAway) {
  MouseView m;
  m.v.SetMouseInteract({miSelect});
  m.v.Select(10, 10, 50, 50);
  MouseDriver d(&m.v);
  int changes = 0;
  m.v.OnSelectionChange = [&](TObject*) { ++changes; };
  d.Drag({{30, 30}, {45, 35}, {60, 45}});
  EXPECT_EQ(CompareMask(m.v.SelectionMask(), {RectPoly(40, 25, 80, 65)}, 0).Mismatch, 0);
  EXPECT_EQ(changes, 1);
  // The bottom-right grip sits on the exclusive corner (80, 65).
  d.Drag({{80, 65}, {100, 90}});
  EXPECT_EQ(CompareMask(m.v.SelectionMask(), {RectPoly(40, 25, 101, 91)}, 0).Mismatch, 0);
  EXPECT_EQ(changes, 2);

  m.v.SetSelectionOptions(m.v.SelectionOptions() + iesoDisableOneClickDeselect);
  d.Click({150, 120});
  EXPECT_TRUE(m.v.Selected());
  m.v.SetSelectionOptions(m.v.SelectionOptions() - iesoDisableOneClickDeselect);
  d.Click({150, 120});
  EXPECT_FALSE(m.v.Selected());
  EXPECT_EQ(changes, 3);
}

// Polygon: every click adds a point, a double click ends it; Alt snaps the
// new side; the right button ends it with iesoRightButtonTerminatePolySelect;
// the rubber band joins the pointer to the last point meanwhile.
TEST(MouseSelect, PolygonByClicks) {
  MouseView m;
  m.v.SetMouseInteract({miSelectPolygon});
  MouseDriver d(&m.v);
  int changes = 0;
  m.v.OnSelectionChange = [&](TObject*) { ++changes; };
  d.Click({20, 20});
  d.alt = true;
  d.Click({120, 27});  // snapped onto the horizontal through (20, 20)
  d.alt = false;
  d.Click({120, 100});
  d.Move({30, 90});
  EXPECT_TRUE(m.v.RubberBandShown());
  EXPECT_EQ(m.v.RubberBandFrom(), (TPoint{30, 90}));
  EXPECT_EQ(m.v.RubberBandTo(), (TPoint{120, 100}));
  EXPECT_EQ(changes, 0);
  d.Click({20, 100});
  d.DoubleClick({20, 100});
  EXPECT_FALSE(m.v.PolySelecting());
  EXPECT_FALSE(m.v.RubberBandShown());
  EXPECT_EQ(m.v.PolySelCount(), 4);
  EXPECT_EQ(CompareMask(m.v.SelectionMask(), {RectPoly(20, 20, 120, 100)}, 0).Mismatch, 0);
  EXPECT_EQ(changes, 1);

  // Shift starts a second polygon; the right button ends it.
  m.v.SetSelectionOptions(m.v.SelectionOptions() + iesoRightButtonTerminatePolySelect);
  d.shift = true;
  for (TPoint p : {TPoint{140, 110}, TPoint{190, 110}, TPoint{190, 140}}) d.Click(p);
  d.RightClick({190, 140});
  EXPECT_FALSE(m.v.PolySelecting());
  const MaskDiff diff =
      CompareMask(m.v.SelectionMask(), {RectPoly(20, 20, 120, 100), {{140, 110}, {190, 110}, {190, 140}}}, 1.0);
  EXPECT_EQ(diff.FarMismatch, 0);
  EXPECT_EQ(changes, 2);
}

// The magic wand selects the region of the clicked colour (Shift adds).
TEST(MouseSelect, MagicWandClick) {
  MouseView m;
  TIEBitmap* b = m.v.IEBitmap();
  b->Fill(static_cast<double>(0xFFFFFF));
  for (int32_t y = 30; y < 80; ++y)
    for (int32_t x = 40; x < 100; ++x) b->SetPixels_ie24RGB(x, y, TRGB{0, 0, 0});
  for (int32_t y = 100; y < 130; ++y)
    for (int32_t x = 150; x < 190; ++x) b->SetPixels_ie24RGB(x, y, TRGB{0, 0, 0});
  m.v.Update();
  m.v.SetMouseInteract({miSelectMagicWand});
  MouseDriver d(&m.v);
  d.Click({60, 50});
  EXPECT_EQ(CompareMask(m.v.SelectionMask(), {RectPoly(40, 30, 100, 80)}, 0).Mismatch, 0);
  d.shift = true;
  d.Click({160, 110});
  EXPECT_EQ(CompareMask(m.v.SelectionMask(), {RectPoly(40, 30, 100, 80), RectPoly(150, 100, 190, 130)}, 0).Mismatch, 0);
}

// Dragging a rectangle in zoom-selection mode zooms to it and gives back
// the selection there was before.
TEST(MouseSelect, ZoomRectangle) {
  MouseView m;
  m.v.SetMouseInteract({miSelectZoom});
  m.v.Select(10, 10, 20, 20);
  double asked = 0;
  m.v.OnZoomIn = [&](TObject*, double& z) { asked = z; };
  MouseDriver d(&m.v);
  d.Drag({{50, 40}, {80, 60}, {100, 80}});
  // 50 x 40 pixels in a 200 x 150 control: min(150 / 0.4, 200 / 0.5).
  EXPECT_DOUBLE_EQ(asked, 375);
  EXPECT_DOUBLE_EQ(m.v.Zoom(), 375);
  EXPECT_EQ(m.v.XScr2Bmp(m.v.GetClientWidth() / 2), 74);
  EXPECT_EQ(m.v.YScr2Bmp(m.v.GetClientHeight() / 2), 60);
  ASSERT_TRUE(m.v.Selected());
  EXPECT_EQ(m.v.SelX1(), 10);
  EXPECT_EQ(m.v.SelX2(), 19);
}

// Clicks step the zoom along the ladder; a right press while the left
// button is held is ignored, press and release.
TEST(MouseZoom, ClickLadder) {
  MouseView m;
  m.v.SetMouseInteract({miZoom});
  m.v.SetZoom(30);
  MouseDriver d(&m.v);
  const TPoint at{m.v.OffsetX() + 5, m.v.OffsetY() + 5};
  std::vector<double> seen;
  for (int i = 0; i < 6; ++i) {
    d.Click(at);
    seen.push_back(m.v.Zoom());
  }
  EXPECT_EQ(seen, (std::vector<double>{33, 50, 75, 100, 200, 300}));
  seen.clear();
  for (int i = 0; i < 10; ++i) {
    d.RightClick(at);
    seen.push_back(m.v.Zoom());
  }
  EXPECT_EQ(seen, (std::vector<double>{200, 100, 75, 50, 33, 25, 10, 5, 2, 2}));

  m.v.SetZoom(100);
  d.Press({60, 60});
  d.right = true;
  d.Send(WM_RBUTTONDOWN, {60, 60});
  d.right = false;
  d.Send(WM_RBUTTONUP, {60, 60});
  EXPECT_DOUBLE_EQ(m.v.Zoom(), 100);
  d.Release({60, 60});
  EXPECT_DOUBLE_EQ(m.v.Zoom(), 200);
  // The clicked bitmap point stays under the pointer.
  EXPECT_NEAR(m.v.XScr2Bmp(60), 60, 1);

  // The event may change the new zoom.
  m.v.OnZoomIn = [](TObject*, double& z) { z = 250; };
  d.Click({60, 60});
  EXPECT_DOUBLE_EQ(m.v.Zoom(), 250);
}

// miScroll: the drag moves the image with the pointer (times the rate).
TEST(MouseScroll, DragScrollsTheView) {
  for (double rate : {1.0, 2.0}) {
    MouseView m(400, 300);
    m.v.SetMouseInteract({miScroll});
    m.v.SetMouseScrollRate(rate);
    MouseDriver d(&m.v);
    d.Press({100, 100});
    EXPECT_EQ(m.v.Cursor(), 1782);
    d.Move({80, 90});
    d.Move({60, 70});
    EXPECT_EQ(m.v.ViewX(), static_cast<int32_t>(40 * rate));
    EXPECT_EQ(m.v.ViewY(), static_cast<int32_t>(30 * rate));
    d.Release({60, 70});
    EXPECT_EQ(m.v.Cursor(), 1785);
  }
  // A middle-button drag is not the view's (no miZoom): it scrolls nothing,
  // also not from what the last left press left behind.
  MouseView m(400, 300);
  m.v.SetMouseInteract({miScroll});
  MouseDriver d(&m.v);
  d.Drag({{100, 100}, {60, 70}});
  ASSERT_EQ(m.v.ViewX(), 40);
  d.Send(WM_MBUTTONDOWN, {10, 10});
  d.Send(WM_MOUSEMOVE, {150, 150});
  d.Send(WM_MBUTTONUP, {150, 150});
  EXPECT_EQ(m.v.ViewX(), 40);
  EXPECT_EQ(m.v.ViewY(), 30);
}

// Dragging a selection out of the image scrolls the view, and keeps
// scrolling on the drag-scroll timer while the pointer stays outside; the
// rectangle keeps its anchor on the image.
TEST(MouseScroll, DraggingOutsideScrollsUntilTheEdge) {
  MouseView m(400, 300);
  m.v.SetMouseInteract({miSelect});
  MouseDriver d(&m.v);
  d.Press({150, 100});
  d.Move({180, 110});
  EXPECT_EQ(m.v.ViewX(), 0);
  EXPECT_EQ(m.v.DragScrollTimer() == nullptr || !m.v.DragScrollTimer()->Enabled(), true);
  d.Move({230, 110});  // 31 pixels right of the drawn image
  EXPECT_EQ(m.v.ViewX(), 31);
  ASSERT_NE(m.v.DragScrollTimer(), nullptr);
  EXPECT_TRUE(m.v.DragScrollTimer()->Enabled());
  m.v.DragScrollStep();
  d.Render();
  EXPECT_EQ(m.v.ViewX(), 62);
  for (int i = 0; i < 20; ++i) {
    m.v.DragScrollStep();
    d.Render();
  }
  int32_t mx, my;
  m.v.GetMaxViewXY(mx, my);
  EXPECT_EQ(m.v.ViewX(), mx);
  EXPECT_FALSE(m.v.DragScrollTimer()->Enabled());
  d.Release({230, 110});
  EXPECT_EQ(m.v.SelX1(), 150);
  EXPECT_EQ(m.v.SelY1(), 100);
  EXPECT_EQ(m.v.SelX2(), 399);
  EXPECT_EQ(m.v.SelY2(), 109);
}

// miMovingScroll: with no button held the pointer's place in the control
// picks the scroll position.
TEST(MouseScroll, MovingScrollFollowsThePointer) {
  MouseView m(400, 300);
  m.v.SetMouseInteract({miMovingScroll});
  m.v.SetSmoothScrollValue(0);
  MouseDriver d(&m.v);
  int32_t mx, my;
  m.v.GetMaxViewXY(mx, my);
  d.Move({100, 75});
  EXPECT_EQ(m.v.ViewX(), static_cast<int32_t>((100.0 / 200 - 0.02) * 1.05 * mx));
  EXPECT_EQ(m.v.ViewY(), static_cast<int32_t>((75.0 / 150 - 0.02) * 1.05 * my));
  d.Move({0, 0});
  EXPECT_EQ(m.v.ViewX(), 0);
}

TEST(MouseCursors, HoveringOverTheSelection) {
  MouseView m;
  m.v.SetMouseInteract({miSelect});
  m.v.Select(50, 40, 150, 110);
  MouseDriver d(&m.v);
  TIEGrip lastGrip = ieNone;
  m.v.OnMouseInResizingGrip = [&](TObject*, TIEGrip g) { lastGrip = g; };
  struct Case {
    TPoint at;
    bool shift;
    TCursor cursor;
    TIEGrip grip;
  } cases[] = {
      {{50, 40}, false, 1786, ieTopLeft},       {{150, 40}, false, 1788, ieTopRight},
      {{150, 110}, false, 1786, ieBottomRight}, {{50, 110}, false, 1788, ieBottomLeft},
      {{100, 40}, false, 1787, ieTopSide},      {{50, 75}, false, 1789, ieLeftSide},
      {{100, 75}, false, 1790, ieNone},         {{20, 20}, false, 1785, ieNone},
      {{20, 20}, true, 1791, ieNone},           {{100, 75}, true, 1791, ieNone},
  };
  for (const Case& c : cases) {
    d.shift = c.shift;
    d.Move(c.at);
    EXPECT_EQ(m.v.Cursor(), c.cursor) << c.at.X << "," << c.at.Y << " shift " << c.shift;
    EXPECT_EQ(lastGrip, c.grip) << c.at.X << "," << c.at.Y;
  }
  // OnSetCursor may change what is shown.
  m.v.OnSetCursor = [](TObject*, TCursor& c) {
    if (c == 1790) c = crHandPoint;
  };
  d.shift = false;
  d.Move({100, 75});
  EXPECT_EQ(m.v.Cursor(), crHandPoint);
}

// Inside the handlers the view works in client coordinates; the events see
// the application's own SelectionBase, which is back afterwards.
TEST(MouseEvents, SelectionBaseIsTheCallersInsideEvents) {
  MouseView m;
  m.v.SetMouseInteract({miSelect});
  m.v.SetSelectionBase(iesbBitmap);
  m.v.SetZoom(200);
  m.v.SetViewXY(0, 0);
  std::vector<TIESelectionBase> seen;
  m.v.OnSelectionChanging = [&](TObject*) { seen.push_back(m.v.SelectionBase()); };
  m.v.OnSelectionChange = [&](TObject*) { seen.push_back(m.v.SelectionBase()); };
  MouseDriver d(&m.v);
  d.Drag({{20, 40}, {60, 80}, {100, 120}});
  ASSERT_GE(seen.size(), 3u);
  for (TIESelectionBase b : seen) EXPECT_EQ(b, iesbBitmap);
  EXPECT_EQ(m.v.SelectionBase(), iesbBitmap);
  // Client (20, 40)-(100, 120) at 200 % is bitmap (10, 20)-(50, 60).
  EXPECT_EQ(CompareMask(m.v.SelectionMask(), {RectPoly(10, 20, 50, 60)}, 0).Mismatch, 0);
}

// DelayZoomFilter: no resampling while the button is held.
TEST(MouseEvents, DelayZoomFilterWhileTheButtonIsDown) {
  MouseView m;
  m.v.SetMouseInteract({miSelect});
  m.v.SetZoomFilter(rfFastLinear);
  m.v.SetDelayZoomFilter(true);
  MouseDriver d(&m.v);
  d.Press({10, 10});
  EXPECT_EQ(m.v.ZoomFilter(), rfNone);
  d.Move({40, 40});
  EXPECT_EQ(m.v.ZoomFilter(), rfNone);
  d.Release({40, 40});
  EXPECT_EQ(m.v.ZoomFilter(), rfFastLinear);
}
