#include <gtest/gtest.h>

#include <vector>

#include "app/controls/jantracker.h"
#include "tests/app/buttons/kit_helpers.h"
#include "tests/platform/controls/controls_helpers.h"

namespace hair {
namespace {

using plat::test::Flush;
using plat::test::SendMouse;
using plat::test::ShownForm;
using test::Px;

struct Dial {
  std::unique_ptr<TForm> Form = ShownForm(300, 300);
  TjanTracker* T = new TjanTracker(Form.get());
  std::vector<int32_t> Events;
  // The main window's dial: 240 x 30, a 30 x 16 thumb, over -255..255.
  explicit Dial(TjtbOrientation O = jtbHorizontal) {
    T->SetParent(Form.get());
    if (O == jtbHorizontal) {
      T->SetBounds(10, 10, 240, 30);
      T->SetTumbWidth(30);
    } else {
      T->SetBounds(10, 10, 30, 240);
      T->SetOrientation(jtbVertical);
      T->SetTumbHeight(30);
    }
    T->SetMinimum(-255);
    T->SetMaximum(255);
    T->onChangedValue = [this](TObject* Sender, int32_t V) {
      EXPECT_EQ(Sender, T);
      Events.push_back(V);
    };
    Flush();
    TBitmap shot;
    T->PaintTo(shot);
  }
  void Move(int32_t X, int32_t Y, Qt::MouseButtons Held = Qt::LeftButton) {
    SendMouse(T, QEvent::MouseMove, T->ClientToScreen(Point(X, Y)), Qt::NoButton, Held);
  }
};

TEST(JanTracker, DefaultsAndGeometryInBothOrientations) {
  TjanTracker t(nullptr);
  EXPECT_EQ(t.Width(), 150);
  EXPECT_EQ(t.Height(), 24);
  EXPECT_EQ(t.Minimum(), 0);
  EXPECT_EQ(t.Maximum(), 100);
  EXPECT_EQ(t.TumbWidth(), 20);
  EXPECT_EQ(t.TumbHeight(), 16);
  EXPECT_EQ(t.TrackHeight(), 6);
  EXPECT_EQ(t.TumbMin(), 15);
  EXPECT_EQ(t.TumbMax(), 135);
  EXPECT_EQ(t.TrackRect(), Rect(15, 9, 135, 15));
  EXPECT_EQ(t.HitRect(), Rect(15, 4, 135, 20));
  EXPECT_EQ(t.TumbRect(), Rect(5, 4, 25, 20));

  Dial v(jtbVertical);
  EXPECT_EQ(v.T->TumbMin(), 20);
  EXPECT_EQ(v.T->TumbMax(), 220);
  EXPECT_EQ(v.T->TrackRect(), Rect(12, 20, 18, 220));
  EXPECT_EQ(v.T->HitRect(), Rect(5, 20, 25, 220));
  // Value 0 of -255..255 sits at 20 + N(0.5 * 200) = 120.
  EXPECT_EQ(v.T->TumbPosition(), 120);
  EXPECT_EQ(v.T->TumbRect(), Rect(5, 105, 25, 135));
  // Changing the orientation only repaints.
  v.T->SetOrientation(jtbHorizontal);
  EXPECT_EQ(v.T->Width(), 30);
  EXPECT_EQ(v.T->Height(), 240);
}

TEST(JanTracker, RangeInvariantsAndRefusedValues) {
  TjanTracker t(nullptr);
  int events = 0;
  t.onChangedValue = [&](TObject*, int32_t) { ++events; };
  t.SetValue(40);
  t.SetMinimum(50);
  EXPECT_EQ(t.Value(), 50) << "raising Minimum lifts Value";
  t.SetMaximum(60);
  t.SetValue(60);
  t.SetMaximum(55);
  EXPECT_EQ(t.Value(), 55) << "lowering Maximum drops Value";
  struct Refused {
    const char* What;
    std::function<void()> Set;
  };
  const Refused refused[] = {
      {"Minimum = Maximum", [&] { t.SetMinimum(55); }},
      {"Minimum above", [&] { t.SetMinimum(70); }},
      {"Maximum = Minimum", [&] { t.SetMaximum(50); }},
      {"Maximum below", [&] { t.SetMaximum(10); }},
      {"Value below", [&] { t.SetValue(49); }},
      {"Value above", [&] { t.SetValue(56); }},
      {"TumbHeight = Height", [&] { t.SetTumbHeight(24); }},
      {"TrackHeight = Height", [&] { t.SetTrackHeight(24); }},
  };
  for (const Refused& r : refused) {
    r.Set();
    EXPECT_EQ(t.Minimum(), 50) << r.What;
    EXPECT_EQ(t.Maximum(), 55) << r.What;
    EXPECT_EQ(t.Value(), 55) << r.What;
    EXPECT_EQ(t.TumbHeight(), 16) << r.What;
    EXPECT_EQ(t.TrackHeight(), 6) << r.What;
  }
  // A vertical track is limited by the width instead.
  t.SetOrientation(jtbVertical);
  t.SetTrackHeight(150);
  EXPECT_EQ(t.TrackHeight(), 6);
  t.SetTrackHeight(30);
  EXPECT_EQ(t.TrackHeight(), 30);
  EXPECT_EQ(events, 0) << "no setter raises onChangedValue";
}

// Positions from values and values from positions, nearest with ties to
// even: Minimum is added outside the rounding one way and inside the other.
TEST(JanTracker, HalfWayRoundingBothWays) {
  struct Case {
    int32_t Min, Max;
    bool FromValue;  // else from position
    int32_t In, Out;
  };
  // Track 20..220 (200 pixels).
  const Case cases[] = {
      {0, 100, false, 21, 0},      {0, 100, false, 23, 2},       {0, 100, false, 25, 2},       {1, 101, false, 21, 2},
      {1, 101, false, 23, 2},      {-255, 255, false, 219, 252}, {-255, 255, false, 20, -255}, {0, 400, true, 1, 20},
      {0, 400, true, 3, 22},       {0, 400, true, 5, 22},        {1, 401, true, 2, 20},        {1, 401, true, 4, 22},
      {-255, 255, true, 255, 220},
  };
  Dial d;
  for (const Case& c : cases) {
    d.T->SetMaximum(1000);
    d.T->SetMinimum(c.Min);
    d.T->SetMaximum(c.Max);
    if (c.FromValue)
      EXPECT_EQ(d.T->PositionFromValue(c.In), c.Out) << c.Min << ".." << c.Max << " value " << c.In;
    else
      EXPECT_EQ(d.T->ValueFromPosition(c.In), c.Out) << c.Min << ".." << c.Max << " position " << c.In;
  }
}

// Dragging with the left button held inside the half-open hit area: every
// move reports, also without a change; a press alone, moves without the
// button and moves outside do nothing.
TEST(JanTracker, DragTableBothOrientations) {
  for (const TjtbOrientation o : {jtbHorizontal, jtbVertical}) {
    Dial d(o);
    auto at = [&](int32_t Along, int32_t Across) {
      return o == jtbHorizontal ? Point(Along, Across) : Point(Across, Along);
    };
    const TPoint press = at(120, 15);
    SendMouse(d.T, QEvent::MouseButtonPress, d.T->ClientToScreen(press), Qt::LeftButton, Qt::LeftButton);
    EXPECT_TRUE(d.Events.empty()) << "a press alone does nothing";
    struct Step {
      int32_t Along, Across;
      Qt::MouseButtons Held;
      int32_t Value;  // expected Value afterwards
      bool Event;
    };
    const Step steps[] = {
        {219, 15, Qt::LeftButton, 252, true},                                      // the largest reachable position
        {220, 15, Qt::LeftButton, 252, false},                                     // the far edge is outside
        {219, 15, Qt::LeftButton, 252, true},                                      // no change, still reported
        {20, 15, Qt::LeftButton, -255, true},                                      // the near edge is inside
        {19, 15, Qt::LeftButton, -255, false}, {120, 7, Qt::LeftButton, 0, true},  // the hit area reaches 7 pixels
                                                                                   // beside the track
        {100, 2, Qt::LeftButton, 0, false},    {150, 15, Qt::NoButton, 0, false}, {150, 15, Qt::RightButton, 0, false},
    };
    for (const Step& s : steps) {
      const size_t before = d.Events.size();
      d.Move(at(s.Along, s.Across).X, at(s.Along, s.Across).Y, s.Held);
      EXPECT_EQ(d.T->Value(), s.Value) << o << " at " << s.Along << "," << s.Across;
      EXPECT_EQ(d.Events.size(), before + (s.Event ? 1 : 0)) << o << " at " << s.Along << "," << s.Across;
      if (s.Event) {
        EXPECT_EQ(d.Events.back(), s.Value);
        EXPECT_EQ(d.T->TumbPosition(), s.Along);
      }
    }
    SendMouse(d.T, QEvent::MouseButtonRelease, d.T->ClientToScreen(press), Qt::LeftButton, Qt::NoButton);
    Flush();
  }
}

// A control so small that its track has no length: dragging and painting
// leave the value alone.
TEST(JanTracker, ZeroLengthTrackKeepsTheValue) {
  Dial d;
  d.T->SetValue(17);
  d.T->SetWidth(2 * (30 / 2 + 5));
  TBitmap shot;
  d.T->PaintTo(shot);
  ASSERT_EQ(d.T->TumbMin(), d.T->TumbMax());
  EXPECT_EQ(d.T->ValueFromPosition(20), 17);
  for (int32_t x = 0; x < 40; ++x) d.Move(x, 15);
  EXPECT_EQ(d.T->Value(), 17);
  EXPECT_TRUE(d.Events.empty()) << "a track without length has an empty hit area";
}

TEST(JanTracker, BackgroundTilesOrPlainColour) {
  Dial d;
  d.T->SetShowCaption(false);
  d.T->SetBackColor(RGB(10, 20, 30));
  // A pattern of zero width counts as none.
  auto empty = std::make_unique<TBitmap>(0, 5, pf24bit);
  d.T->SetBackBitmap(empty.get());
  TBitmap shot;
  d.T->PaintTo(shot);
  EXPECT_EQ(Px(shot, 1, 1), RGB(10, 20, 30));
  // A 7 x 4 pattern tiles from the top-left corner; changing the pattern
  // repaints.
  auto tile = test::Filled(7, 4, RGB(200, 0, 0));
  tile->Canvas()->SetPixels(0, 0, RGB(0, 0, 200));
  d.T->SetBackBitmap(tile.get());
  EXPECT_NE(d.T->BackBitmap(), tile.get());
  Flush();
  d.T->PaintTo(shot);
  for (const TPoint p : {Point(0, 0), Point(7, 0), Point(14, 4), Point(231, 28)})
    EXPECT_EQ(Px(shot, p.X, p.Y), RGB(0, 0, 200));
  EXPECT_EQ(Px(shot, 1, 1), RGB(200, 0, 0));
  EXPECT_EQ(Px(shot, 239, 29), RGB(200, 0, 0));
  d.T->BackBitmap()->Canvas()->SetPixels(1, 1, RGB(0, 200, 0));
  d.T->BackBitmap()->Changed();
  Flush();
  d.T->PaintTo(shot);
  EXPECT_EQ(Px(shot, 8, 5), RGB(0, 200, 0));
}

// Horizontal and vertical dials without captions (text pixels depend on the
// machine's fonts): background, sunken track, raised thumb.
TEST(JanTracker, GoldenDials) {
  auto sheet = test::Filled(300, 250, RGB(96, 160, 224));
  Dial h;
  h.T->SetShowCaption(false);
  h.T->SetValue(100);
  h.T->SetBackBorder(true);
  h.T->SetBackColor(clMoneyGreen);
  TBitmap shot;
  h.T->PaintTo(shot);
  sheet->Canvas()->Draw(5, 5, &shot);
  Dial v(jtbVertical);
  v.T->SetShowCaption(false);
  v.T->SetValue(-200);
  v.T->SetTrackColor(RGB(8, 109, 57));
  v.T->SetTumbColor(RGB(255, 255, 128));
  v.T->PaintTo(shot);
  sheet->Canvas()->Draw(5, 5 + 30 + 5, &shot);
  TjanTracker& small = *h.T;
  small.SetBounds(10, 10, 120, 24);
  small.SetTrackBorder(false);
  small.SetValue(255);
  small.PaintTo(shot);
  sheet->Canvas()->Draw(60, 50, &shot);
  test::ExpectGolden(*sheet, "trackers");
}

}  // namespace
}  // namespace hair
