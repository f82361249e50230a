// The HSV colour box: its face pixel by pixel against the square's and the
// bar's formulas (single-precision steps, truncation) at several sizes, the
// inverted markers, the mouse (pressed area, clamping, OnChange) and the
// setters.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <set>
#include <utility>

#include "imaging/dialogs/hsvbox.h"
#include "imaging/routines/pixelhelpers.h"
#include "platform/graphics/colors.h"
#include "platform/windowing/controlsupport.h"
#include "platform/windowing/forms.h"
#include "platform/windowing/messages.h"

namespace ie {
namespace {

struct Box {
  std::unique_ptr<TForm> form;
  THSVBox* box;
  int changes = 0;
  Box(int32_t W, int32_t H) : form(std::make_unique<TForm>(nullptr)) {
    form->SetBounds(0, 0, 300, 300);
    box = new THSVBox(form.get());
    box->SetParent(form.get());
    box->SetBounds(0, 0, W, H);
    box->OnChange = [this](TObject*) { ++changes; };
  }
  void Mouse(uint32_t Msg, uint16_t Keys, int32_t X, int32_t Y) {
    DeliverMouse(box, Msg, Keys, box->ClientToScreen(TPoint{X, Y}));
  }
};

constexpr TColor kMoneyGreenForTest = 0xC0DCC0;

TRGB At(TBitmap* b, int32_t x, int32_t y) {
  const uint8_t* p = b->ScanLine(y) + 3 * x;
  TRGB c;
  c.r = p[2];
  c.g = p[1];
  c.b = p[0];
  return c;
}

// Outline pixels of the rectangle (x1, y1)-(x2, y2), right and bottom edges
// excluded, inside W x H.
void Outline(std::set<std::pair<int, int>>& s, int x1, int y1, int x2, int y2, int W, int H) {
  for (int x = x1; x < x2; ++x)
    for (int y : {y1, y2 - 1})
      if (x >= 0 && x < W && y >= 0 && y < H) s.insert({x, y});
  for (int y = y1; y < y2; ++y)
    for (int x : {x1, x2 - 1})
      if (x >= 0 && x < W && y >= 0 && y < H) s.insert({x, y});
}

// The whole face as the formulas give it: the square, the gap, the bar, and
// the two markers inverted.
void ExpectFace(THSVBox* b, TColor Background) {
  TBitmap* f = b->Face();
  const int W = f->Width(), H = f->Height();
  const int SW = W - b->BarsDistance() - b->HueBarWidth();
  ASSERT_EQ(W, b->Width());
  ASSERT_EQ(H, b->Height());
  std::set<std::pair<int, int>> inv;
  if (SW >= 2 && H != 1) {
    const int hy = static_cast<int>(std::nearbyint((H - 1) * ((359 - b->Hue()) / 360.0)));
    Outline(inv, SW + b->BarsDistance(), hy - 2, W, hy + 2, W, H);
    const int x = static_cast<int>(std::nearbyint(b->Sat() / 99.0 * (SW - 1)));
    const int y = H - 1 - static_cast<int>(std::nearbyint((H - 1) * b->Val() / 99.0));
    Outline(inv, x - 3, y - 3, x + 3, y + 3, W, H);
  }
  const float fs = 100.0f / SW, fv = 100.0f / H, fh = 360.0f / H;
  const TRGB gap = IEColorToRGB(Background);
  int bad = 0;
  for (int row = 0; row < H && bad < 5; ++row) {
    const int a = H - 1 - row;
    for (int x = 0; x < W && bad < 5; ++x) {
      TRGB e;
      if (x < SW)
        e = IEHSVToRGB(b->Hue(), static_cast<int>(x * static_cast<double>(fs)),
                       static_cast<int>(a * static_cast<double>(fv)));
      else if (x < SW + b->BarsDistance())
        e = gap;
      else
        e = IEHSVToRGB(static_cast<int>(a * static_cast<double>(fh)), 99, 99);
      if (inv.count({x, row}) != 0) {
        e.r = 255 - e.r;
        e.g = 255 - e.g;
        e.b = 255 - e.b;
      }
      const TRGB g = At(f, x, row);
      if (g.r != e.r || g.g != e.g || g.b != e.b) {
        ++bad;
        ADD_FAILURE() << "size " << W << "x" << H << " pixel (" << x << "," << row << ") is " << int(g.r) << ","
                      << int(g.g) << "," << int(g.b) << " expected " << int(e.r) << "," << int(e.g) << ","
                      << int(e.b);
      }
    }
  }
}

TEST(HSVBox, FaceMatchesTheFormulasAtSeveralSizes) {
  struct Case {
    int W, H, Hue, Sat, Val, Bar, Gap;
  } cases[] = {
      {105, 105, 0, 0, 0, 20, 5},    // as created
      {105, 105, 200, 37, 81, 20, 5},
      {173, 90, 45, 99, 99, 50, 5},  // the program's box: 50-pixel bar
      {61, 1, 120, 50, 50, 20, 5},   // one row: no markers
      {40, 37, 300, 10, 70, 13, 0},  // no gap
      {26, 30, 10, 5, 5, 20, 5},     // a square 1 pixel wide: no markers
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.W << "x" << c.H);
    Box b(c.W, c.H);
    b.box->SetHueBarWidth(c.Bar);
    b.box->SetBarsDistance(c.Gap);
    b.box->SetHue(c.Hue);
    b.box->SetSat(c.Sat);
    b.box->SetVal(c.Val);
    b.box->SetBackground(kMoneyGreenForTest);
    ExpectFace(b.box, kMoneyGreenForTest);
  }
}

TEST(HSVBox, NewBoxIsBlackWithMarkersAtTheBottomAndTopHue356) {
  Box b(105, 105);
  EXPECT_EQ(b.box->Color(), 0u);
  EXPECT_EQ(b.box->Hue() + b.box->Sat() + b.box->Val(), 0);
  ExpectFace(b.box, clBtnFace);
  // The bar's top row (a = 104) has hue Trunc(104 x 360/105) = 356.
  const TRGB top = At(b.box->Face(), 104, 0), want = IEHSVToRGB(356, 99, 99);
  EXPECT_EQ(IERGBToColor(top), IERGBToColor(want));
  // The square marker (-3, 101)-(3, 107) around the bottom-left corner: its
  // right edge (column 2) is inverted black, the corner inside stays black.
  EXPECT_EQ(IERGBToColor(At(b.box->Face(), 2, 104)), 0xFFFFFFu);
  EXPECT_EQ(IERGBToColor(At(b.box->Face(), 0, 104)), 0u);
  // The hue marker (85, 102)-(105, 106): its right edge at the bottom row is inverted red.
  EXPECT_EQ(IERGBToColor(At(b.box->Face(), 104, 104)), 0xFFFF00u);
}

TEST(HSVBox, SettersClampRedrawAndRaiseNoChange) {
  Box b(105, 105);
  TBitmap before;
  before.Assign(b.box->Face());
  b.box->SetHue(400);
  EXPECT_EQ(b.box->Hue(), 359);
  b.box->SetHue(-5);
  EXPECT_EQ(b.box->Hue(), 0);
  b.box->SetSat(150);
  EXPECT_EQ(b.box->Sat(), 99);
  b.box->SetVal(-1);
  EXPECT_EQ(b.box->Val(), 0);
  b.box->SetSat(0);
  // The markers were inverted away and back: the face is as before.
  for (int y = 0; y < 105; ++y)
    ASSERT_EQ(0, std::memcmp(before.ScanLine(y), b.box->Face()->ScanLine(y), 105 * 3)) << "row " << y;
  b.box->SetRGB(255, 0, 0);
  EXPECT_EQ(b.box->Color(), 0x0000FFu);
  EXPECT_EQ(b.box->Hue(), 0);
  EXPECT_EQ(b.box->Sat(), 99);
  ExpectFace(b.box, clBtnFace);
  b.box->SetColor(clBtnFace);
  EXPECT_EQ(b.box->Color(), clBtnFace);
  const TRGB face = IEColorToRGB(clBtnFace);
  EXPECT_EQ(b.box->Red(), face.r);
  EXPECT_EQ(b.box->Green(), face.g);
  EXPECT_EQ(b.box->Blue(), face.b);
  int32_t h, s, v;
  IERGBToHSV(face, h, s, v);
  EXPECT_EQ(b.box->Hue(), h);
  EXPECT_EQ(b.box->Val(), v);
  b.box->SetHueBarWidth(-1);
  b.box->SetBarsDistance(-3);
  EXPECT_EQ(b.box->HueBarWidth(), 20);
  EXPECT_EQ(b.box->BarsDistance(), 5);
  EXPECT_EQ(b.changes, 0);
  // Resizing redraws the whole face at the new size.
  b.box->SetBounds(0, 0, 90, 64);
  ExpectFace(b.box, clBtnFace);
}

TEST(HSVBox, MouseChangesOnlyThePressedAreaClampedToItsEdge) {
  Box b(105, 105);  // square 0..79, gap 80..84, bar 85..104
  // A press in the gap changes nothing.
  b.Mouse(WM_LBUTTONDOWN, MK_LBUTTON, 82, 50);
  b.Mouse(WM_MOUSEMOVE, MK_LBUTTON, 10, 10);
  b.Mouse(WM_LBUTTONUP, 0, 10, 10);
  EXPECT_EQ(b.changes, 0);
  EXPECT_EQ(b.box->Color(), 0u);
  // A press in the square: Sat = Round(40/79 x 99) = 50, Val = 99 - Round(26/104 x 99) = 74.
  b.Mouse(WM_LBUTTONDOWN, MK_LBUTTON, 40, 26);
  EXPECT_EQ(b.changes, 1);
  EXPECT_EQ(b.box->Sat(), 50);
  EXPECT_EQ(b.box->Val(), 74);
  const TRGB c = IEHSVToRGB(0, 50, 74);
  EXPECT_EQ(b.box->Color(), IERGBToColor(c));
  EXPECT_EQ(b.box->Red(), c.r);
  // Dragged into the bar and below the box: clamped to the square's edge.
  b.Mouse(WM_MOUSEMOVE, MK_LBUTTON, 100, 300);
  EXPECT_EQ(b.changes, 2);
  EXPECT_EQ(b.box->Sat(), 99);
  EXPECT_EQ(b.box->Val(), 0);
  EXPECT_EQ(b.box->Hue(), 0);
  b.Mouse(WM_LBUTTONUP, 0, 100, 300);
  // A press in the bar at row 52: Hue = 359 - Round(52/104 x 359) = 179 (179.5 to even 180).
  b.Mouse(WM_LBUTTONDOWN, MK_LBUTTON, 90, 52);
  EXPECT_EQ(b.box->Hue(), 179);
  // Dragged left into the square: only the hue changes (x held at the bar).
  b.Mouse(WM_MOUSEMOVE, MK_LBUTTON, 5, -20);
  EXPECT_EQ(b.box->Hue(), 359);
  EXPECT_EQ(b.box->Sat(), 99);
  EXPECT_EQ(b.box->Val(), 0);
  EXPECT_EQ(b.changes, 4);
  b.Mouse(WM_LBUTTONUP, 0, 5, -20);
  // Moves without a button change nothing.
  b.Mouse(WM_MOUSEMOVE, 0, 20, 20);
  EXPECT_EQ(b.changes, 4);
  ExpectFace(b.box, clBtnFace);
  // GetColorAt reads the square for the current hue; the current colour elsewhere.
  EXPECT_EQ(b.box->GetColorAt(79, 0), IERGBToColor(IEHSVToRGB(359, 99, 99)));
  EXPECT_EQ(b.box->GetColorAt(90, 0), b.box->Color());
}

TEST(HSVBox, NarrowBoxIgnoresTheMouse) {
  Box b(26, 40);  // a square of 1 pixel
  b.Mouse(WM_LBUTTONDOWN, MK_LBUTTON, 0, 10);
  b.Mouse(WM_LBUTTONUP, 0, 0, 10);
  b.Mouse(WM_LBUTTONDOWN, MK_LBUTTON, 24, 10);
  b.Mouse(WM_LBUTTONUP, 0, 24, 10);
  EXPECT_EQ(b.changes, 0);
  EXPECT_EQ(b.box->GetColorAt(0, 0), b.box->Color());
}

}  // namespace
}  // namespace ie
