// The shadowed blinking label and the line-width combo box.
#include "app/controls/drlabel.h"

#include "app/controls/drawcombobox.h"
#include "tests/app/pickers/pickers_helpers.h"

namespace hair::test {
namespace {

// Three colours far apart, so a pixel can be assigned to background, text or shadow by an exact
// match. A test that recolours one of them changes what its pixel counts mean.
constexpr TColor kBack = static_cast<TColor>(RGB(255, 255, 255));
constexpr TColor kText = static_cast<TColor>(RGB(0, 0, 0));
constexpr TColor kShadow = static_cast<TColor>(RGB(255, 0, 0));

// Each test starts from an opaque 120 x 40 label with black text and a red shadow on a form of the
// label's own background colour. The form is the label's owner, so the raw pointer is valid only
// while the form lives.
struct LabelFixture : ::testing::Test {
  std::unique_ptr<TForm> form = ShownForm(200, 80);
  TDRLabel* label = nullptr;
  void SetUp() override {
    form->SetColor(kBack);
    label = new TDRLabel(form.get());
    label->SetParent(form.get());
    // With automatic sizing off, the font and caption set below leave the bounds alone, and the
    // pixel positions used by the tests stay valid.
    label->SetAutoSize(false);
    label->SetBounds(10, 10, 120, 40);
    label->SetTransparent(false);
    label->SetColor(kBack);
    label->Font()->SetHeight(-24);
    label->Font()->SetColor(kText);
    label->SetShadowColor(kShadow);
    label->SetCaption("HI");
  }
  // The label's pixels.
  std::unique_ptr<TBitmap> PaintLabel() {
    // The whole form is painted and the label's rectangle cut out of it, so the returned bitmap
    // has the label's top left corner at (0, 0) whatever its place on the form.
    TBitmap all;
    form->PaintTo(all);
    auto out = std::make_unique<TBitmap>(label->Width(), label->Height(), pf32bit);
    out->Canvas()->CopyRect(
        Rect(0, 0, out->Width(), out->Height()), all.Canvas(),
        Rect(label->Left(), label->Top(), label->Left() + out->Width(), label->Top() + out->Height()));
    return out;
  }
};

TEST_F(LabelFixture, CreationGrowsByTheDepthAndDefaultsHold) {
  TDRLabel fresh(nullptr);
  TLabel plain(nullptr);
  EXPECT_EQ(fresh.Width(), plain.Width() + 1);
  EXPECT_EQ(fresh.Height(), plain.Height() + 1);
  EXPECT_EQ(fresh.HiColor(), clBlue);
  EXPECT_EQ(fresh.LoColor(), clNavy);
  EXPECT_EQ(fresh.ShadowColor(), clBtnHighlight);
  EXPECT_EQ(fresh.BlinkInterval(), 300);
  EXPECT_EQ(fresh.BlinkTimer()->Interval(), 300u);
  EXPECT_FALSE(fresh.BlinkTimer()->Enabled());
  EXPECT_TRUE(fresh.Ctl3D());
}

TEST_F(LabelFixture, DepthTakesOnlyOneOrTwo) {
  struct Case {
    uint8_t set;
    uint8_t expect;
  } cases[] = {{2, 2}, {0, 2}, {3, 2}, {1, 1}, {255, 1}};
  // The cases share one label and their order matters: a refused value leaves the depth set before
  // it. 0 and 3 therefore still read 2, while 255 reads 1 because the case before it set 1.
  for (const Case& c : cases) {
    label->SetDeep(c.set);
    EXPECT_EQ(label->Deep(), c.expect) << int(c.set);
  }
}

// The shadow is the text moved Deep pixels right and down: the union of
// shadow and text reaches exactly Deep pixels past the text.
TEST_F(LabelFixture, ShadowLiesDeepPixelsRightAndBelow) {
  for (uint8_t deep : {1, 2}) {
    label->SetDeep(deep);
    auto p = PaintLabel();
    TBitmap& b = *p;
    const TRect all = Rect(0, 0, b.Width(), b.Height());
    const TRect text = BoxOf(b, kText, all);
    const TRect shadow = BoxOf(b, kShadow, all);
    ASSERT_GT(text.Width(), 0);
    ASSERT_GT(shadow.Width(), 0);
    // The text may cover parts of the shadow, so the outer edges are compared, not the two boxes.
    // With a depth of 2 and text ending at 30, the union must end at 32.
    EXPECT_EQ(std::max(shadow.Right, text.Right), text.Right + deep) << int(deep);
    EXPECT_EQ(std::max(shadow.Bottom, text.Bottom), text.Bottom + deep) << int(deep);
    // On the left the shadow must not reach past the text, which rules out an offset in the wrong
    // direction.
    EXPECT_EQ(std::min(shadow.Left, text.Left), text.Left);
  }
  // The depth is still 2 from the loop's last round, so switching Ctl3D off is what must remove
  // the shadow here.
  label->SetCtl3D(false);
  auto p = PaintLabel();
  TBitmap& b = *p;
  EXPECT_EQ(CountOf(b, kShadow, Rect(0, 0, b.Width(), b.Height())), 0);
}

TEST_F(LabelFixture, TextInTheBackgroundColourDrawsNothingButFrameAndBackground) {
  label->SetBorder(boSingle);
  // Only the text colour changes; the shadow colour remains red. A shadow drawn regardless would
  // thus show up as a pixel that is neither background nor frame.
  label->Font()->SetColor(kBack);
  auto p = PaintLabel();
  TBitmap& b = *p;
  const TColor frame = Rgb(clWindowFrame);
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) {
      const TColor c = Px(b, x, y);
      ASSERT_TRUE(c == kBack || c == frame) << x << "," << y;
    }
  EXPECT_EQ(Px(b, 0, 0), frame);
}

TEST_F(LabelFixture, DisabledTextIsGreyOverTheShadow) {
  label->SetEnabled(false);
  auto p = PaintLabel();
  TBitmap& b = *p;
  const TRect all = Rect(0, 0, b.Width(), b.Height());
  // Being disabled replaces the text colour altogether, but the shadow keeps its own colour and is
  // still drawn.
  EXPECT_EQ(CountOf(b, kText, all), 0);
  EXPECT_GT(CountOf(b, Rgb(clGrayText), all), 20);
  EXPECT_GT(CountOf(b, kShadow, all), 0);
}

TEST_F(LabelFixture, BordersUseTheirTwoColours) {
  struct Case {
    TDRBorder border;
    TColor topLeft, bottomRight;
  } cases[] = {{boSingle, clWindowFrame, clWindowFrame},
               {boRaised, clBtnHighlight, clBtnShadow},
               {boLowered, clBtnShadow, clBtnHighlight}};
  // Without a caption no text or shadow can fall on the sampled edge pixels.
  label->SetCaption("");
  for (const Case& c : cases) {
    label->SetBorder(c.border);
    auto p = PaintLabel();
    TBitmap& b = *p;
    // The frame runs around (0, 0, W - 1, H - 1).
    EXPECT_EQ(Px(b, 0, 5), Rgb(c.topLeft)) << int(c.border);
    EXPECT_EQ(Px(b, 5, 0), Rgb(c.topLeft)) << int(c.border);
    // The frame's rectangle ends at W - 1 exclusive, so for a width of 120 its right side is
    // column 118 and column 119 keeps the background.
    EXPECT_EQ(Px(b, b.Width() - 2, 5), Rgb(c.bottomRight)) << int(c.border);
    EXPECT_EQ(Px(b, 5, b.Height() - 2), Rgb(c.bottomRight)) << int(c.border);
    EXPECT_EQ(Px(b, b.Width() - 1, 5), kBack) << int(c.border);
  }
}

// Leaving a blink restores the colour it started from, in whichever phase
// it stops; the two-colour blink alternates.
TEST_F(LabelFixture, BlinkPhasesAndRestore) {
  // Zero to three steps stop the blink in both phases: after 1 or 3 the text has the background
  // colour, after 0 or 2 its own. Stepping by hand makes the phase depend on the count instead of
  // on elapsed time.
  for (int steps = 0; steps < 4; ++steps) {
    label->Font()->SetColor(kText);
    label->SetBlink(blBlink);
    EXPECT_TRUE(label->BlinkTimer()->Enabled());
    for (int i = 0; i < steps; ++i) label->BlinkStep();
    EXPECT_EQ(label->Font()->Color(), steps % 2 ? kBack : kText) << steps;
    label->SetBlink(blNone);
    EXPECT_EQ(label->Font()->Color(), kText) << steps;
    EXPECT_FALSE(label->BlinkTimer()->Enabled());
  }
  label->SetHiColor(clYellow);
  label->SetLoColor(clRed);
  label->SetBlink(blHiLo);
  // The first step shows HiColor, then the two alternate. The blink is left while yellow is
  // showing, so the final check proves that the colour from before the blink returns.
  const TColor seq[] = {clYellow, clRed, clYellow};
  for (TColor want : seq) {
    label->BlinkStep();
    EXPECT_EQ(label->Font()->Color(), want);
  }
  label->SetBlink(blNone);
  EXPECT_EQ(label->Font()->Color(), kText);
}

TEST_F(LabelFixture, TheTimerBlinksTheText) {
  label->SetBlinkInterval(10);
  EXPECT_EQ(label->BlinkTimer()->Interval(), 10u);
  label->SetBlink(blBlink);
  // The background colour has to be awaited first. The text starts in kText, so waiting for that
  // colour at once would succeed without a single timer tick.
  EXPECT_TRUE(ProcessUntil([&] { return label->Font()->Color() == kBack; }));
  EXPECT_TRUE(ProcessUntil([&] { return label->Font()->Color() == kText; }));
  label->SetBlink(blNone);
}

TEST_F(LabelFixture, GoldenHeading) {
  label->SetColor(static_cast<TColor>(RGB(0, 128, 0)));
  label->Font()->SetColor(clYellow);
  label->SetShadowColor(clRed);
  label->SetBorder(boRaised);
  label->SetDeep(2);
  label->SetCaption("Styles");
  auto p = PaintLabel();
  TBitmap& b = *p;
  ExpectGolden(b, "drlabel_heading");
}

// ---------------------------------------------------------------------------
// Line-width combo box

struct TestCombo : TLineWidthComboBox {
  using TCustomComboBox::UserPick;
  using TLineWidthComboBox::TLineWidthComboBox;
};

struct ComboFixture : ::testing::Test {
  std::unique_ptr<TForm> form = ShownForm(200, 80);
  TestCombo* combo = nullptr;
  void SetUp() override {
    combo = new TestCombo(form.get());
    combo->SetParent(form.get());
    combo->SetBounds(10, 10, 120, 23);
    // Twenty entries, with width 10 chosen, are the state that the tests below count on; width n
    // sits at index n - 1.
    combo->SetMaxLineWidth(20);
    combo->SetLineWidth(10);
  }
};

TEST_F(ComboFixture, EntriesWidthsAndSelection) {
  TestCombo fresh(nullptr);
  EXPECT_EQ(fresh.LineWidth(), 1);
  EXPECT_EQ(fresh.MaxLineWidth(), 5);
  EXPECT_EQ(fresh.Style(), csOwnerDrawFixed);
  EXPECT_EQ(fresh.ItemHeight(), 17);
  EXPECT_EQ(fresh.Height(), 23);

  ASSERT_EQ(combo->Items()->Count(), 20);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(combo->Items()->Strings(i), "Ancho " + std::to_string(i + 1));
  EXPECT_EQ(combo->ItemIndex(), 9);

  // A width without an entry selects nothing but is kept.
  combo->SetLineWidth(30);
  EXPECT_EQ(combo->ItemIndex(), -1);
  EXPECT_EQ(combo->LineWidth(), 30);
  int clicks = 0;
  combo->OnClick = [&](TObject*) { ++clicks; };
  for (int k : {0, 7, 19}) {
    // A pick by the user works from index to width, so entry 7 gives width 8. Each pick also
    // raises OnClick once, which makes three clicks in all.
    combo->UserPick(k);
    EXPECT_EQ(combo->LineWidth(), k + 1);
  }
  EXPECT_EQ(clicks, 3);

  // A larger maximum keeps the width; a smaller one that drops it selects
  // nothing, and nothing is listed for a maximum of 0.
  combo->SetLineWidth(12);
  combo->SetMaxLineWidth(25);
  EXPECT_EQ(combo->Items()->Count(), 25);
  // The list was rebuilt with 25 entries and the selection found again from the width: 12 is at
  // index 11.
  EXPECT_EQ(combo->ItemIndex(), 11);
  combo->SetMaxLineWidth(8);
  EXPECT_EQ(combo->ItemIndex(), -1);
  // Entries now end at 8, so 12 cannot be selected, yet the width itself is not clamped to the new
  // maximum.
  EXPECT_EQ(combo->LineWidth(), 12);
  combo->SetMaxLineWidth(0);
  EXPECT_EQ(combo->Items()->Count(), 0);
}

TEST_F(ComboFixture, WindowCreationBuildsTheEntries) {
  auto* late = new TestCombo(form.get());
  late->SetLineWidth(3);
  // The width is accepted before there is a window, but no entries exist yet. Creating the window
  // fills in the default five and selects index 2 for the stored width 3.
  EXPECT_EQ(late->Items()->Count(), 0);
  late->SetParent(form.get());
  late->HandleNeeded();
  EXPECT_EQ(late->Items()->Count(), 5);
  EXPECT_EQ(late->ItemIndex(), 2);
}

// The face shows the chosen entry: a grey frame and a line as thick as the
// entry's number.
TEST_F(ComboFixture, EntryLineIsAsThickAsItsWidth) {
  for (int width : {1, 4, 10}) {
    combo->SetLineWidth(width);
    TBitmap b;
    combo->PaintTo(b);
    // Inside the frame (its top and bottom rows are the first and last grey
    // pixels of the column) only the line is grey.
    const int x = 40;
    // A strip one pixel wide turns the count of grey pixels into a thickness. Taking one row off
    // each end of the box removes the frame, leaving, for width 4, exactly four grey pixels.
    const TRect col = BoxOf(b, Rgb(clGray), Rect(x, 0, x + 1, b.Height()));
    EXPECT_EQ(CountOf(b, Rgb(clGray), Rect(x, col.Top + 1, x + 1, col.Bottom - 1)), width) << width;
    // The frame's left side at R.Left + 4.
    EXPECT_EQ(Px(b, 3 + 4, 10), Rgb(clGray)) << width;
  }
}

TEST_F(ComboFixture, GoldenFace) {
  TBitmap b;
  combo->PaintTo(b);
  ExpectGolden(b, "linewidth_face");
}

}  // namespace
}  // namespace hair::test
