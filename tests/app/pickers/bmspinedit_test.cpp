// The spin edit: its text rules, range, arrows, gauge and pop-up track bar.
#include "app/controls/bmspinedit.h"

#include "platform/core/sysutils.h"
#include "platform/services/clipboard.h"
#include "tests/app/pickers/pickers_helpers.h"

namespace hair::test {
namespace {

// Each test gets a fresh form and spin edit. The spin is created with the form as its owner, so
// the fixture keeps only a raw pointer and never deletes it.
struct SpinFixture : ::testing::Test {
  std::unique_ptr<TForm> form = ShownForm(300, 200);
  TBMSpinEdit* spin = nullptr;
  int changes = 0;
  void SetUp() override {
    spin = new TBMSpinEdit(form.get());
    spin->SetParent(form.get());
    // LayoutAndMinimumHeight repeats this 80 by 32 size in its expected rectangles, so the two
    // must change together.
    spin->SetBounds(20, 20, 80, 32);
    // Counts every change raised from here on, including those from a test's own preparation, so a
    // test that checks the count must set it to 0 first.
    spin->OnChange = [this](TObject*) { ++changes; };
    Flush();
  }
  // The decimal separator is shared by the whole process. Without this reset, a test that ends on
  // ',' would change how later tests read and format numbers.
  void TearDown() override { SetDecimalSeparator('.'); }
};

// Reading is lenient: the unit goes, blanks go, stray characters become the
// separator, and a bare separator gets its zero.
TEST_F(SpinFixture, ParsingTable) {
  // With the unit "s", "1 5" is cut at the blank and reads as 1; with no unit the blank is dropped
  // and it reads as 15. In "1e3" the letter becomes the separator, which gives 1.3. A row with ok
  // false never has its value compared.
  struct Case {
    char sep;
    const char* unit;
    const char* text;
    bool ok;
    double value;
  } cases[] = {
      {'.', "s", "12,5 s", true, 12.5}, {'.', "", "1 5", true, 15},    {'.', "s", "1 5", true, 1},
      {'.', "s", "-", true, 0},         {'.', "", ".5", true, 0.5},    {'.', "", "5.", true, 5},
      {'.', "%", "40%", true, 40},      {'.', "%", "7 x", true, 7},    {'.', "s", "  s", true, 0},
      {'.', "", "-3.25", true, -3.25},  {'.', "", "abc", false, 0},    {'.', "", "1.2.3", false, 0},
      {',', "s", "12.5 s", true, 12.5}, {',', "", "0,75", true, 0.75}, {',', "", ",5", true, 0.5},
      {'.', "mm", "2.5 mm", true, 2.5}, {'.', "", "1e3", true, 1.3},
  };
  for (const Case& c : cases) {
    SetDecimalSeparator(c.sep);
    spin->SetValueUnit(c.unit);
    // No row expects -99, so a parse that reports success without storing a number fails the
    // comparison below.
    double x = -99;
    EXPECT_EQ(spin->ParseText(c.text, x), c.ok) << c.text;
    if (c.ok) {
      EXPECT_DOUBLE_EQ(x, c.value) << c.text << " unit " << c.unit;
    }
  }
}

// A precision of 0 or more is a fixed number of decimals; -1 gives four significant digits, so
// 1234567 becomes 1.235E6. At precision 0, 12.5 must give 13, so a half may not round to the even
// 12. The unit follows after one blank, and an empty unit leaves no trailing blank.
TEST_F(SpinFixture, FormattingTable) {
  struct Case {
    char sep;
    int precision;
    const char* unit;
    double value;
    const char* text;
  } cases[] = {
      {'.', 2, "s", 12.5, "12.50 s"},     {',', 2, "s", 12.5, "12,50 s"},    {'.', 0, "", 12.5, "13"},
      {'.', -1, "%", 3.14159, "3.142 %"}, {'.', -1, "", 1234567, "1.235E6"}, {'.', 6, "", 0.1, "0.100000"},
  };
  for (const Case& c : cases) {
    SetDecimalSeparator(c.sep);
    spin->SetPrecision(c.precision);
    spin->SetValueUnit(c.unit);
    EXPECT_EQ(spin->FormatValue(c.value), c.text);
  }
}

// Out-of-range settings are moved to the nearest limit, not refused: precision 9 becomes 6 and -3
// becomes -1, while a track bar width of 10 becomes 50 and 1000 becomes 300.
TEST_F(SpinFixture, PropertyClamps) {
  struct Case {
    int set, precision;
  } precisions[] = {{9, 6}, {-3, -1}, {3, 3}, {5, 5}, {6, 6}};
  for (const Case& c : precisions) {
    spin->SetPrecision(c.set);
    EXPECT_EQ(spin->Precision(), c.precision) << c.set;
  }
  struct Width {
    int set, width;
  } widths[] = {{10, 50}, {1000, 300}, {120, 120}};
  for (const Width& w : widths) {
    spin->SetTrackBarWidth(w.set);
    EXPECT_EQ(spin->TrackBarWidth(), w.width) << w.set;
  }
}

// The fallback is the minimum, not zero, which is why the minimum is set to 5 here. Value is read
// before Text, so the test does not settle which of setting or reading rewrites the text.
TEST_F(SpinFixture, EmptyTextReadsAsTheMinimumAndIsRewritten) {
  spin->SetMinValue(5);
  spin->SetValueUnit("s");
  spin->SetText("");
  EXPECT_DOUBLE_EQ(spin->Value(), 5);
  EXPECT_EQ(spin->Text(), "5.00 s");
  // Text that cannot be parsed falls back to the minimum just as empty text does. What the text
  // then shows is not checked.
  spin->SetText("garbage..");
  EXPECT_DOUBLE_EQ(spin->Value(), 5);
}

TEST_F(SpinFixture, SettingTheValueClampsAndRaisesOnChangeTwice) {
  spin->SetMinValue(0);
  spin->SetMaxValue(10);
  // Setting the range may raise changes of its own, so counting starts after it.
  changes = 0;
  spin->SetValue(4);
  EXPECT_EQ(changes, 2);  // the text's change and the setter's
  EXPECT_EQ(spin->Text(), "4.00");
  changes = 0;
  // Setting the value it already has must raise nothing, neither from the text nor from the
  // setter.
  spin->SetValue(4);
  EXPECT_EQ(changes, 0);
  spin->SetValue(25);
  EXPECT_DOUBLE_EQ(spin->Value(), 10);
  spin->SetValue(-5);
  EXPECT_DOUBLE_EQ(spin->Value(), 0);
  // Raising the minimum past the value drags it along.
  spin->SetValue(3);
  spin->SetMinValue(6);
  EXPECT_DOUBLE_EQ(spin->Value(), 6);
  spin->SetMaxValue(6.5);
  spin->SetValue(9);
  EXPECT_DOUBLE_EQ(spin->Value(), 6.5);

  // An empty range clamps nothing.
  spin->SetMinValue(0);
  // Equal limits mean "no range". Trying 500 and then -500 shows that neither the upper nor the
  // lower limit is applied.
  spin->SetMaxValue(0);
  spin->SetValue(500);
  EXPECT_DOUBLE_EQ(spin->Value(), 500);
  spin->SetValue(-500);
  EXPECT_DOUBLE_EQ(spin->Value(), -500);
}

// The unit is added to the text as typed, without reformatting the number. In "4." the digits
// after the separator are still to come, and a unit added now would land in front of them.
TEST_F(SpinFixture, TypedNumbersGetTheirUnitBack) {
  spin->SetPrecision(0);
  spin->SetValueUnit("%");
  spin->SetText("42");
  EXPECT_EQ(spin->Text(), "42 %");
  // While the stripped text does not end in a digit it is left alone.
  spin->SetText("4.");
  EXPECT_EQ(spin->Text(), "4.");
}

// A step adds the increment to the current value and then clamps: 9 + 3 = 12 stops at 10, and 2 -
// 3 = -1 stops at 0. It does not snap to multiples of the increment, as 5.5 going to 8.5 shows.
TEST_F(SpinFixture, ArrowStepsStopAtTheEnds) {
  spin->SetMinValue(0);
  spin->SetMaxValue(10);
  spin->SetIncrement(3);
  struct Case {
    double from;
    bool up;
    double to;
  } cases[] = {{9, true, 10}, {6, true, 9},  {7, true, 10}, {10, true, 10},  {2, false, 0},
               {3, false, 0}, {4, false, 1}, {0, false, 0}, {5.5, true, 8.5}};
  for (const Case& c : cases) {
    spin->SetValue(c.from);
    if (c.up)
      spin->StepUp();
    else
      spin->StepDown();
    EXPECT_DOUBLE_EQ(spin->Value(), c.to) << c.from << (c.up ? " up" : " down");
  }
  // The arrow keys step too; the up-down control goes back to its middle.
  spin->SetValue(5);
  spin->SetFocus();
  KeyTo(LineOf(spin), Qt::Key_Up);
  EXPECT_DOUBLE_EQ(spin->Value(), 8);
  KeyTo(LineOf(spin), Qt::Key_Down);
  EXPECT_DOUBLE_EQ(spin->Value(), 5);
  spin->UpDown()->ButtonPressed(btNext);
  EXPECT_DOUBLE_EQ(spin->Value(), 8);
  // The position is polled while events are processed, so the return to 50 may come after the
  // click has been handled.
  EXPECT_TRUE(ProcessUntil([&] { return spin->UpDown()->Position() == 50; }));
}

TEST_F(SpinFixture, LeavingClampsATypedValue) {
  // This second edit exists only to take the focus away from the spin edit.
  auto* other = new TEdit(form.get());
  other->SetParent(form.get());
  other->SetBounds(150, 20, 60, 21);
  spin->SetMaxValue(10);
  spin->SetFocus();
  spin->SetText("25");
  // While the user is still typing, Value can exceed the maximum, so code that reads it during
  // editing must cope with 25 against a limit of 10. The clamp comes when the focus leaves.
  EXPECT_DOUBLE_EQ(spin->Value(), 25);
  other->SetFocus();
  EXPECT_DOUBLE_EQ(spin->Value(), 10);
}

TEST_F(SpinFixture, PasteAndCutNeedTheEditorEnabled) {
  Clipboard()->SetAsText("77");
  spin->SetText("12");
  // With everything selected, a paste that got through would leave "77" and a cut would leave
  // nothing, so an unchanged "12" shows that both were refused. SetText is not subject to this
  // block.
  spin->SelectAll();
  spin->Perform(WM_PASTE, 0, 0);
  spin->Perform(WM_CUT, 0, 0);
  EXPECT_EQ(spin->Text(), "12");
  spin->SetEditorEnabled(true);
  // Read-only must stop a paste by itself, even with the editor enabled.
  spin->SetReadOnly(true);
  spin->Perform(WM_PASTE, 0, 0);
  EXPECT_EQ(spin->Text(), "12");
  spin->SetReadOnly(false);
  spin->SelectAll();
  spin->Perform(WM_PASTE, 0, 0);
  EXPECT_EQ(spin->Text(), "77");
}

TEST_F(SpinFixture, LayoutAndMinimumHeight) {
  const int gh = spin->GuageHeight();
  // The gauge is two pixels taller than the guage height, and its bottom stays at 29 whatever that
  // height is: 32 - gh - 5 + gh + 2.
  EXPECT_EQ(spin->Gauge()->BoundsRect(), Bounds(0, 32 - gh - 5, 80 - 4, gh + 2));
  const int s = spin->PopupButton()->Width();
  const int ud = spin->UpDown()->Width();
  // The panel's right edge is 80 - 7 + 3 = 76, level with the gauge's. Its bottom, 32 - gh - 4,
  // reaches one row into the gauge.
  EXPECT_EQ(spin->ButtonPanel()->BoundsRect(), Bounds(80 - ud - s - 7, 0, s + ud + 3, 32 - gh - 4));
  spin->SetTrackBarEnabled(false);
  EXPECT_FALSE(spin->PopupButton()->Visible());
  // Without the pop-up button the panel gives up exactly that button's width.
  EXPECT_EQ(spin->ButtonPanel()->Width(), ud + 3);
  spin->SetGuageHeight(8);
  EXPECT_EQ(spin->Gauge()->Height(), 10);
  spin->SetHeight(5);
  // A height below the minimum is raised to it, and the minimum grows with the guage height so
  // that text and gauge both fit.
  EXPECT_EQ(spin->Height(), spin->MinHeight());
  EXPECT_GT(spin->MinHeight(), 8 + 3);
}

// The gauge's bar: begin colour at the low end, end colour at the high end,
// both ways from a centre.
TEST_F(SpinFixture, GaugeColoursAndBar) {
  const TColor begin = static_cast<TColor>(RGB(0, 0, 255)), end = static_cast<TColor>(RGB(255, 0, 0));
  spin->SetGuageBeginColor(begin);
  spin->SetGuageEndColor(end);
  spin->SetColor(clWhite);
  TBMAGauge* g = spin->Gauge();
  EXPECT_EQ(g->BarColor(0), begin);
  EXPECT_EQ(g->BarColor(100), end);
  EXPECT_EQ(g->BarColor(-40), begin);
  // Halfway: d = round(50 * 256 / 100 + 1) = 129.
  EXPECT_EQ(g->BarColor(50), static_cast<TColor>(RGB(255 * 129 / 256, 0, 255 + (-255 * 129) / 256)));

  // Counts the columns from 1 onwards that share column 1's colour. The bar fills columns 0 to pos
  // - 1 and the frame hides column 0, so the result is pos - 1. Row 2 lies below the frame's top
  // line.
  auto barWidth = [&] {
    TBitmap b;
    g->PaintTo(b);
    const TColor c = Px(b, 1, 2);
    int n = 0;
    while (n < b.Width() && Px(b, n + 1, 2) == c) ++n;
    return n;
  };
  // pos = round((v - lo) * (W - 1) / span + 1); the frame covers column 0.
  const int W = g->Width();
  spin->SetValue(50);
  EXPECT_EQ(barWidth(), static_cast<int>(Round(50.0 * (W - 1) / 100 + 1)) - 1);
  spin->SetValue(100);
  {
    TBitmap b;
    g->PaintTo(b);
    // At the maximum pos equals W, so the bar reaches across the whole gauge and the frame is
    // drawn over it.
    EXPECT_EQ(Px(b, W / 2, 2), end);
    EXPECT_EQ(Px(b, 0, 0), Rgb(clBtnFace));
  }
  spin->SetValue(0);
  {
    TBitmap b;
    g->PaintTo(b);
    // pos = 1: the bar is column 0, under the frame.
    EXPECT_EQ(Px(b, 0, 2), Rgb(clBtnFace));
    EXPECT_EQ(Px(b, 1, 2), clWhite);
  }

  // Around a centre of 50 the bar runs from the centre to the value, in the
  // colour of the distance from the centre; the centre line is drawn.
  spin->SetGaugeAroundCenter(50);
  // At the centre the distance is 0 and d is 1. Since 255 / 256 truncates to 0, the begin colour
  // comes out unchanged.
  EXPECT_EQ(g->BarColor(50), static_cast<TColor>(RGB(0, 0, 255 + (-255 * 1) / 256)));
  EXPECT_EQ(g->BarColor(100), end);
  EXPECT_EQ(g->BarColor(0), end);
  spin->SetValue(75);
  TBitmap b;
  g->PaintTo(b);
  // Both columns use the formula above; in a gauge 76 wide, 75 gives round(57.25) = 57. The
  // samples are the centre line, the middle of the bar, and the background just outside each end.
  const int c = static_cast<int>(Round(50.0 * (W - 1) / 100 + 1));
  const int p = static_cast<int>(Round(75.0 * (W - 1) / 100 + 1));
  EXPECT_EQ(Px(b, c, 2), Rgb(clWindowFrame));
  EXPECT_EQ(Px(b, (c + p) / 2, 2), g->BarColor(75));
  EXPECT_EQ(Px(b, c - 3, 2), clWhite);
  EXPECT_EQ(Px(b, p + 1, 2), clWhite);
}

TEST_F(SpinFixture, DraggingTheGaugeSetsTheValue) {
  spin->SetMinValue(0);
  spin->SetMaxValue(200);
  TBMAGauge* g = spin->Gauge();
  const int W = g->Width();
  const int y = g->Height() / 2;
  const TPoint at = g->ClientToScreen(Point(30, y));
  SendMouse(g, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
  // The press alone sets the value. The pointer maps over W - 2 pixels, so with W = 76 the result
  // is 200 * 30 / 74 = 81.081, shown as 81.08; hence the tolerance.
  EXPECT_NEAR(spin->Value(), 200.0 * 30 / (W - 2), 0.005);  // shown with two decimals
  spin->SetIncrementGauge(25);
  SendMouse(g, QEvent::MouseMove, g->ClientToScreen(Point(W / 2, y)), Qt::NoButton, Qt::LeftButton);
  // The new increment applies in the middle of a drag. With W = 76, x = 38 gives 102.7, and the
  // nearest multiple of 25 is 100.
  EXPECT_DOUBLE_EQ(spin->Value(), 25 * Round(200.0 * (W / 2) / (W - 2) / 25));
  // Beyond the end the setter clamps.
  SendMouse(g, QEvent::MouseButtonRelease, g->ClientToScreen(Point(W + 40, y)), Qt::LeftButton, Qt::NoButton);
  // Only the release was sent past the end, so the release must also set the value, besides giving
  // up the mouse capture.
  EXPECT_DOUBLE_EQ(spin->Value(), 200);
  EXPECT_FALSE(g->MouseCapture());
}

// Without a range nothing is clamped, so the gauge meets any number the
// user can type.
TEST_F(SpinFixture, GaugePaintsValuesFarOutsideItsRange) {
  // The span is 0 here, so the gauge's position formula would divide by zero, and the long numbers
  // are far beyond an int. The test only asks that painting does not throw; the picture is not
  // examined.
  spin->SetMinValue(0);
  spin->SetMaxValue(0);
  for (const char* text : {"100000000000000000000000000000", "-99999999999999999999999", "1e400"}) {
    spin->SetText(text);
    TBitmap b;
    EXPECT_NO_THROW(spin->Gauge()->PaintTo(b)) << text;
  }
}

TEST_F(SpinFixture, ANarrowGaugeIgnoresDragging) {
  spin->SetValue(40);
  // At width 2 the drag's divisor, W - 2, is 0, so the press must be ignored and not turned into a
  // value.
  spin->Gauge()->SetBounds(0, 20, 2, 7);
  TBMAGauge* g = spin->Gauge();
  const TPoint at = g->ClientToScreen(Point(1, 2));
  SendMouse(g, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
  SendMouse(g, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
  EXPECT_DOUBLE_EQ(spin->Value(), 40);
}

// Holding the pop-up button shows the track bar with its thumb under the
// press point; dragging maps the pointer through the channel; the release
// hides it again.
TEST_F(SpinFixture, PopupTrackBarFollowsThePointer) {
  for (TTrackBarOrientation o : {trHorizontal, trVertical}) {
    const bool vertical = o == trVertical;
    spin->SetTrackBarOrientation(o);
    spin->SetMinValue(0);
    spin->SetMaxValue(50);
    spin->SetValue(20);
    // Zero means no snapping. It also clears the 10 left by the first pass of the loop, which
    // would otherwise round the quarter-way value.
    spin->SetIncrementGauge(0);
    TSpeedButton* button = spin->PopupButton();
    TTrackBar* track = spin->PopupTrackBar();
    const TPoint press = button->ClientToScreen(Point(5, 5));
    // The event goes to the panel, not to the button, though the point lies over the button. The
    // later moves and the release go to the panel too.
    SendMouse(spin->ButtonPanel(), QEvent::MouseButtonPress, press, Qt::LeftButton, Qt::LeftButton);
    ASSERT_TRUE(spin->PopupWindow()->Visible());
    EXPECT_TRUE(button->Down());
    // A speed button can stay down only with a nonzero group index, so one is set while the pop-up
    // is open and taken back on release.
    EXPECT_EQ(button->GroupIndex(), 333553);
    // The track bar counts from 0 to 1000, so 20 of 50 is 400. When vertical its zero is at the
    // top but the maximum value belongs there, so the position is reversed: 1000 - 400 = 600.
    EXPECT_EQ(track->Position(), vertical ? 600 : 400);
    const TRect thumb = track->ThumbRect();
    const TPoint centre = track->ClientToScreen(Point((thumb.Left + thumb.Right) / 2, (thumb.Top + thumb.Bottom) / 2));
    if (vertical) {
      EXPECT_EQ(centre.Y, press.Y - 4);
      EXPECT_EQ(spin->PopupWindow()->Width(), 45 - 10);  // the track bar's first height less 10
      EXPECT_EQ(spin->PopupWindow()->Height(), spin->TrackBarWidth());
    } else {
      EXPECT_EQ(centre.X, press.X - 4);
      EXPECT_EQ(spin->PopupWindow()->Width(), spin->TrackBarWidth());
      EXPECT_EQ(spin->PopupWindow()->Height(), 45 - 10);
    }

    const TRect ch = track->ChannelRect();
    // L is the distance the thumb can travel: the channel's length less the thumb's own.
    const int L = vertical ? ch.Height() - thumb.Height() : ch.Width() - thumb.Width();
    ASSERT_GT(L, 0);
    const TPoint chTL = track->ClientToScreen(Point(ch.Left, ch.Top));
    const TPoint chBR = track->ClientToScreen(Point(ch.Right, ch.Bottom));
    const int o1 = L / 4;
    // Both points stand for o1 pixels of travel from the low end. Horizontally the thumb's width
    // is added to the channel's left edge; vertically the distance is measured up from the bottom
    // with no thumb length. If L is 200, o1 is 50 and the value 12.5.
    const TPoint to = vertical ? Point(press.X, chBR.Y - o1) : Point(chTL.X + thumb.Width() + o1, press.Y);
    SendMouse(spin->ButtonPanel(), QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
    EXPECT_DOUBLE_EQ(spin->Value(), 50.0 * o1 / L) << vertical;
    // Past the channel's end the value stops at the maximum; snapping.
    spin->SetIncrementGauge(10);
    const TPoint far = vertical ? Point(press.X, chTL.Y - 100) : Point(chBR.X + 100, press.Y);
    SendMouse(spin->ButtonPanel(), QEvent::MouseMove, far, Qt::NoButton, Qt::LeftButton);
    EXPECT_DOUBLE_EQ(spin->Value(), 50);
    EXPECT_EQ(track->Position(), vertical ? 0 : 1000);
    // A channel no longer than the thumb leaves the value alone.
    track->SetAlign(alNone);
    track->SetBounds(0, 0, vertical ? 40 : thumb.Width() + 4, vertical ? thumb.Height() + 4 : 40);
    const TRect tiny = track->ChannelRect();
    ASSERT_LE(vertical ? tiny.Height() - track->ThumbRect().Height() : tiny.Width() - track->ThumbRect().Width(), 0);
    // This same point gave about a quarter of the range before, so a value still at 50 shows that
    // the move was ignored.
    SendMouse(spin->ButtonPanel(), QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
    EXPECT_DOUBLE_EQ(spin->Value(), 50);
    track->SetAlign(alClient);
    SendMouse(spin->ButtonPanel(), QEvent::MouseButtonRelease, far, Qt::LeftButton, Qt::NoButton);
    EXPECT_FALSE(spin->PopupWindow()->Visible());
    EXPECT_FALSE(button->Down());
    EXPECT_EQ(button->GroupIndex(), 0);
    EXPECT_TRUE(button->Enabled());
  }
}

// The colours and the value are fixed here because the result is compared with a stored picture. A
// deliberate change to the drawing, the layout or the fixture's size needs a new picture.
TEST_F(SpinFixture, GoldenControl) {
  spin->SetColor(clWhite);
  spin->SetGuageBeginColor(static_cast<TColor>(RGB(0, 0, 255)));
  spin->SetGuageEndColor(clRed);
  spin->SetValue(70);
  TBitmap b;
  spin->PaintTo(b);
  // The text field is Qt's; the golden picture covers the parts drawn here.
  ExpectGolden(b, "spinedit");
}

}  // namespace
}  // namespace hair::test
