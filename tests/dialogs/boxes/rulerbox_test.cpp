// The ruler box: label texts, grip shapes and hit testing, limits and the
// events they raise, the view range, mouse clicks and drags, the scroll
// past an end (a timer, not a loop), and divisors that are not usable.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <memory>
#include <vector>

#include "imaging/dialogs/rulerbox.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/colors.h"
#include "platform/windowing/controlsupport.h"
#include "platform/windowing/forms.h"
#include "platform/windowing/keys.h"
#include "platform/windowing/messages.h"

namespace ie {
namespace {

struct Ruler {
  std::unique_ptr<TForm> form = std::make_unique<TForm>(nullptr);
  TRulerBox* r;
  std::vector<int32_t> changes;
  std::vector<int32_t> clicks;
  std::vector<double> rulerClicks;
  Ruler(int32_t W = 300, int32_t H = 40) {
    form->SetBounds(0, 0, 500, 300);
    r = new TRulerBox(form.get());
    r->SetParent(form.get());
    r->SetBounds(10, 10, W, H);
    r->OnRulerPosChange = [this](TObject*, int32_t g) { changes.push_back(g); };
    r->OnRulerGripClick = [this](TObject*, int32_t g) { clicks.push_back(g); };
    r->OnRulerClick = [this](TObject*, double v) { rulerClicks.push_back(v); };
  }
  ~Ruler() { ResetInputState(); }
  void Mouse(uint32_t Msg, uint16_t Keys, int32_t X, int32_t Y) {
    DeliverMouse(r, Msg, Keys, r->ClientToScreen(TPoint{X, Y}));
  }
};

TEST(RulerBox, LabelTexts) {
  Ruler f;
  struct Case {
    bool hex;
    double value;
    const char* text;
  } const cases[] = {
      {false, 40, "40"},   {false, 12.3456, "12.346"}, {false, -2.5, "-2.5"}, {false, 0.0004, "0"},
      {true, 255, "FF"},   {true, -16, "-10"},         {true, 0, "0"},        {true, 4096.9, "1000"},
  };
  for (const Case& c : cases) {
    f.r->SetHexLabels(c.hex);
    EXPECT_EQ(f.r->LabelText(c.value), c.text) << c.value;
  }
}

// The labels at the ruler's two ends show whole (not half past the face's
// edge): as many columns of ink as the text drawn on its own.
TEST(RulerBox, EndLabelsShowWhole) {
  Ruler f(301, 40);
  const TColor band = clSilver;
  f.r->SetRulerColor(band);
  f.r->SetDotPerUnit(1);
  f.r->SetFrequency(50);
  f.r->SetLabelFreq(100);
  TBitmap* face = f.r->Face();
  const int32_t rows = std::abs(f.r->Font()->Height()) - 3;
  // Columns of From..To (exclusive) with a pixel darker than the band in
  // the label rows.
  const auto inked = [rows](TBitmap* B, int32_t From, int32_t To) {
    int32_t n = 0;
    for (int32_t x = std::max(0, From); x < std::min(To, B->Width()); ++x)
      for (int32_t y = 0; y < rows; ++y)
        if ((ColorToRGBValue(B->Canvas()->Pixels(x, y)) & 0xFF) < 0x80) {
          ++n;
          break;
        }
    return n;
  };
  for (const char* text : {"0", "300"}) {
    TBitmap alone(60, 40);
    alone.Canvas()->Brush()->SetColor(clWhite);
    alone.Canvas()->FillRect(TRect{0, 0, 60, 40});
    alone.Canvas()->SetFont(f.r->Font());
    alone.Canvas()->TextOut(2, 0, text);
    const int32_t whole = inked(&alone, 0, 60);
    ASSERT_GT(whole, 2) << text;
    const bool first = std::string(text) == "0";
    const int32_t at = first ? inked(face, 0, whole + 6) : inked(face, face->Width() - whole - 6, face->Width());
    EXPECT_GE(at, whole) << "the label \"" << text << "\" is cut at the ruler's end";
  }
}

TEST(RulerBox, GripPolygonsByKindAndDirection) {
  Ruler f(300, 40);
  f.r->SetRuler(true);
  const int32_t T = f.r->BandThickness();
  ASSERT_EQ(T, static_cast<int32_t>(std::abs(f.r->Font()->Height()) * 1.7) + 3);
  f.r->SetGripsPos(0, 100);
  using P = std::vector<TPoint>;
  struct Case {
    TGripKind kind;
    TGripsDir dir;
    P points;
  } const cases[] = {
      {gkTriangle, gdUp, P{{94, 39}, {106, 39}, {100, T}}},
      {gkLeftTriangle, gdUp, P{{94, 39}, {100, 39}, {100, T}}},
      {gkRightTriangle, gdUp, P{{100, 39}, {106, 39}, {100, T}}},
      {gkArrow, gdUp,
       P{{97, 39}, {103, 39}, {103, T + (39 - T) / 3}, {106, T + (39 - T) / 3}, {100, T}, {94, T + (39 - T) / 3},
         {97, T + (39 - T) / 3}}},
      {gkArrow2, gdUp, P{{94, 39}, {106, 39}, {106, T + (39 - T) / 2}, {100, T}, {94, T + (39 - T) / 2}}},
      {gkTriangle, gdDown, P{{94, 0}, {106, 0}, {100, 39 - T}}},
      {gkArrow2, gdDown, P{{94, 0}, {106, 0}, {106, (39 - T) / 2}, {100, 39 - T}, {94, (39 - T) / 2}}},
  };
  for (const Case& c : cases) {
    f.r->SetGripsKind(0, c.kind);
    f.r->SetGripsDir(c.dir);
    const P got = f.r->GripPolygon(0);
    ASSERT_EQ(got.size(), c.points.size()) << int(c.kind);
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].X, c.points[i].X) << int(c.kind) << " point " << i;
      EXPECT_EQ(got[i].Y, c.points[i].Y) << int(c.kind) << " point " << i;
    }
  }
  // A vertical ruler swaps along and across; an inverted one counts from
  // the far end.
  f.r->SetBounds(10, 10, 40, 300);
  f.r->SetRulerDir(rdVertical);
  f.r->SetGripsDir(gdUp);
  f.r->SetGripsKind(0, gkTriangle);
  const P v = f.r->GripPolygon(0);
  EXPECT_EQ(v[0].X, 39);
  EXPECT_EQ(v[0].Y, 94);
  EXPECT_EQ(v[2].X, 40 - f.r->MaxGripHeight);
  f.r->SetInverted(true);
  EXPECT_EQ(f.r->GripPixelPos(0), 200);
}

TEST(RulerBox, LimitsViewRangeAndNewGrips) {
  Ruler f;
  f.r->SetGripsCount(3);
  EXPECT_EQ(f.r->GetGripsCol(2), f.r->Background()) << "new grips take the background as fill";
  // Without a range nothing is clamped.
  f.r->SetGripsPos(0, -50);
  EXPECT_EQ(f.r->GetGripsPos(0), -50);
  f.r->SetViewMin(0);
  f.r->SetViewMax(255);
  EXPECT_EQ(f.r->GetGripsMax(1), 255);
  f.r->SetGripsMax(1, 100);
  f.changes.clear();
  f.r->SetGripsPos(1, 180);  // clamped through the setter: two events
  EXPECT_EQ(f.r->GetGripsPos(1), 100);
  EXPECT_EQ(f.changes, (std::vector<int32_t>{1, 1}));
  f.r->SetViewMax(200);  // replaces every grip's limit
  EXPECT_EQ(f.r->GetGripsMax(1), 200);
  // Past the grips: 0 and nothing; negative indexes raise.
  EXPECT_EQ(f.r->GetGripsPos(7), 0);
  f.r->SetGripsPos(7, 3);
  EXPECT_THROW(f.r->GetGripsPos(-1), EListError);
  EXPECT_THROW(f.r->SetGripsCol(-1, clRed), EListError);
  // FitInView: the range fills the face.
  Ruler g(289, 30);
  g.r->SetViewMax(255);
  g.r->SetFitInView(true);
  EXPECT_DOUBLE_EQ(g.r->DotPerUnit(), 289.0 / 255);
  // The view position stays within the range.
  g.r->SetFitInView(false);
  g.r->SetDotPerUnit(2);
  g.r->SetViewPos(500);
  EXPECT_DOUBLE_EQ(g.r->ViewPos(), 255 - 289 / 2.0);
  g.r->SetViewPos(-3);
  EXPECT_DOUBLE_EQ(g.r->ViewPos(), 0);
}

TEST(RulerBox, ClicksAndDrags) {
  Ruler f;
  f.r->SetGripsCount(2);
  f.r->SetGripsPos(0, 100);
  f.r->SetGripsPos(1, 104);  // overlapping: the higher index wins
  const int32_t y = 38;
  EXPECT_EQ(f.r->FindGrip(102, y), 1);
  EXPECT_EQ(f.r->FindGrip(95, y), 0);
  EXPECT_EQ(f.r->FindGrip(200, y), -1);
  // Press and release without moving: a click on the grip.
  f.Mouse(WM_LBUTTONDOWN, MK_LBUTTON, 95, y);
  f.Mouse(WM_LBUTTONUP, 0, 95, y);
  EXPECT_EQ(f.clicks, (std::vector<int32_t>{0}));
  // A drag keeps the grip's offset to the pointer and raises no click.
  f.changes.clear();
  f.Mouse(WM_LBUTTONDOWN, MK_LBUTTON, 95, y);
  f.Mouse(WM_MOUSEMOVE, MK_LBUTTON, 145, y);
  f.Mouse(WM_LBUTTONUP, 0, 145, y);
  EXPECT_DOUBLE_EQ(f.r->GetGripsPos(0), 150);
  EXPECT_EQ(f.clicks.size(), 1u);
  EXPECT_FALSE(f.changes.empty());
  // Away from the grips: the value under the pointer.
  f.r->SetDotPerUnit(2);
  f.r->SetViewPos(10);
  f.Mouse(WM_LBUTTONDOWN, MK_LBUTTON, 60, 5);
  f.Mouse(WM_LBUTTONUP, 0, 60, 5);
  ASSERT_EQ(f.rulerClicks.size(), 1u);
  EXPECT_DOUBLE_EQ(f.rulerClicks[0], 60 / 2.0 + 10);
}

TEST(RulerBox, DragPastTheEndScrollsOnATimerUntilReleased) {
  Ruler f;
  f.r->SetViewMax(1000);
  f.r->SetGripsPos(0, 290);
  const int32_t y = 38;
  f.Mouse(WM_LBUTTONDOWN, MK_LBUTTON, 290, y);
  // Past the right end with the button held: one step at once, then the
  // timer repeats it; the call returns (no loop waits for the button).
  const auto t0 = std::chrono::steady_clock::now();
  f.Mouse(WM_MOUSEMOVE, MK_LBUTTON, 320, y);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
  ASSERT_NE(f.r->ScrollTimer(), nullptr);
  EXPECT_TRUE(f.r->ScrollTimer()->Enabled());
  EXPECT_DOUBLE_EQ(f.r->ViewPos(), 1);
  EXPECT_DOUBLE_EQ(f.r->GetGripsPos(0), 299 + 1.0);
  f.r->ScrollTimerTick();
  f.r->ScrollTimerTick();
  EXPECT_DOUBLE_EQ(f.r->ViewPos(), 3);
  EXPECT_DOUBLE_EQ(f.r->GetGripsPos(0), 299 + 3.0);
  // Back inside: the timer stops at its next tick.
  SetCursorPos(f.r->ClientToScreen(TPoint{150, y}).X, f.r->ClientToScreen(TPoint{150, y}).Y);
  f.r->ScrollTimerTick();
  EXPECT_FALSE(f.r->ScrollTimer()->Enabled());
  EXPECT_DOUBLE_EQ(f.r->ViewPos(), 3);
  // Before the start: towards lower values; releasing the button stops it.
  f.Mouse(WM_MOUSEMOVE, MK_LBUTTON, -5, y);
  EXPECT_DOUBLE_EQ(f.r->ViewPos(), 2);
  EXPECT_TRUE(f.r->ScrollTimer()->Enabled());
  SetInputKeyState(VK_LBUTTON, false);
  f.r->ScrollTimerTick();
  EXPECT_FALSE(f.r->ScrollTimer()->Enabled());
  EXPECT_DOUBLE_EQ(f.r->ViewPos(), 2);
  // An inverted ruler scrolls the other way.
  f.Mouse(WM_LBUTTONUP, 0, -5, y);
  f.r->SetInverted(true);
  const int32_t at = f.r->GripPixelPos(0);
  f.Mouse(WM_LBUTTONDOWN, MK_LBUTTON, at, y);
  f.Mouse(WM_MOUSEMOVE, MK_LBUTTON, 305, y);
  EXPECT_DOUBLE_EQ(f.r->ViewPos(), 1);
  f.Mouse(WM_LBUTTONUP, 0, 305, y);
  EXPECT_FALSE(f.r->ScrollTimer()->Enabled());
}

TEST(RulerBox, UnusableDivisorsDrawNoScaleAndMapNoPointer) {
  Ruler f;
  const TColor band = clSilver;
  f.r->SetRulerColor(band);
  auto bandHasTicks = [&] {
    TBitmap* face = f.r->Face();
    const int32_t T = f.r->BandThickness();
    for (int32_t x = 0; x < face->Width(); ++x) {
      const uint8_t* p = face->ScanLine(T - 1) + 3 * x;
      if (p[0] != 0xC0 || p[1] != 0xC0 || p[2] != 0xC0) return true;
    }
    return false;
  };
  EXPECT_TRUE(bandHasTicks());
  for (double bad : {0.0, -2.0}) {
    f.r->SetDotPerUnit(bad);
    EXPECT_FALSE(bandHasTicks()) << bad;
    f.Mouse(WM_LBUTTONDOWN, MK_LBUTTON, 150, 5);
    f.Mouse(WM_LBUTTONUP, 0, 150, 5);
    EXPECT_TRUE(f.rulerClicks.empty());
  }
  f.r->SetDotPerUnit(1);
  f.r->SetFrequency(0);
  f.r->SetLabelFreq(-40);
  EXPECT_FALSE(bandHasTicks());
  // Ticks denser than the pixels are thinned, so drawing stays quick.
  f.r->SetFrequency(1e-7);
  f.r->SetLabelFreq(40);
  EXPECT_TRUE(bandHasTicks());
}

}  // namespace
}  // namespace ie
