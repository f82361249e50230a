// The "Colors" tab on the program's windows: the absolute dials (a sequence
// of moves and the undo that follows give the base back byte for byte; the
// first move keeps unrelated steps), the colour mix against its arithmetic,
// the HSV box click, "Update Color" and "Original Hairstyle".
#include <gtest/gtest.h>

#include <QColor>
#include <cstdlib>
#include <QImage>
#include <QPainter>

#include "app/controls/colorpickerbutton.h"
#include "app/controls/jantracker.h"
#include "app/controls/lbspeedbutton.h"
#include "imaging/dialogs/hsvbox.h"
#include "imaging/processing/proc.h"
#include "imaging/views/ielayer.h"
#include "imaging/model/fileutils.h"
#include "tests/support/failingfiles.h"
#include "tests/support/hair_app_fixture.h"
#include "tests/support/testdata.h"

namespace hair::test {
namespace {

using ie::TIEBitmap;

class Colors : public HairAppFixture {
 protected:
  void Ready(QColor StyleColour = QColor(90, 60, 30)) { ReadyWithFlatStyle(StyleColour); }
  TIEBitmap* Style() { return main->Image1->Layer(1)->Bitmap(); }
  ie::TRedarAzProc* Proc() { return dynamic_cast<ie::TRedarAzProc*>(main->Image1->Proc()); }
  // A dial moved by the user to Value.
  void Move(TjanTracker* Dial, int32_t Value) {
    Dial->SetValue(Value);
    Dial->onChangedValue(Dial, Value);
  }
};

TEST_F(Colors, DialsAreAbsoluteAndTheUndoAfterThemGivesTheBaseBack) {
  Ready();
  TIEBitmap base;
  base.Assign(Style());
  TIEBitmap photo;
  photo.Assign(main->Image1->Layer(0)->Bitmap());
  // The first move keeps the photo's resampling step (and the photo) alone.
  const int32_t stepsBefore = Proc()->UndoCount();
  Move(main->BrightnessDial, 50);
  EXPECT_TRUE(SamePixels(&photo, main->Image1->Layer(0)->Bitmap()));
  EXPECT_EQ(Proc()->UndoCount(), stepsBefore + 1);
  Move(main->BrightnessDial, 20);
  // As if only 20 had been applied once.
  TIEBitmap once;
  once.Assign(&base);
  auto p = ie::TRedarAzProc::CreateFromBitmap(&once);
  p->AdjustBrightnessContrastSaturation(20, 0, 0);
  EXPECT_TRUE(SamePixels(&once, Style()));
  EXPECT_FALSE(SamePixels(&base, Style()));
  // Any sequence of dials, then the step the next move takes back: the base.
  const struct {
    TjanTracker* TF_HAIR::*Dial;
    int32_t Value;
  } moves[] = {{&TF_HAIR::RedDial, 120},       {&TF_HAIR::GreenDial, -80},    {&TF_HAIR::ContrastDial, 60},
               {&TF_HAIR::SaturationDial, 200}, {&TF_HAIR::SharpenDial, 12},  {&TF_HAIR::DropShadowDial, 4},
               {&TF_HAIR::BlueDial, 255},       {&TF_HAIR::BrightnessDial, -100}};
  for (const auto& m : moves) {
    Move((*main).*m.Dial, m.Value);
    EXPECT_EQ(Proc()->UndoCount(), stepsBefore + 1);
    TIEBitmap now;
    now.Assign(Style());
    Proc()->Undo(false);
    EXPECT_TRUE(SamePixels(&base, Style())) << m.Value;
    Style()->Assign(&now);
  }
  EXPECT_EQ(main->RedDial->Hint(), "120");
  EXPECT_EQ(main->BlueDial->Hint(), "255");
  Proc()->Undo(false);
  EXPECT_TRUE(SamePixels(&base, Style()));
  EXPECT_TRUE(SamePixels(&photo, main->Image1->Layer(0)->Bitmap()));
}

// The dials' undo snapshots while the temporary folder is full: they are
// kept in memory, so a move colours the style as it should and the undo
// after it gives the style back, never a black one.
TEST_F(Colors, DialsOnAFullTemporaryFolderKeepTheStyle) {
  Ready(QColor(90, 60, 30));
  TIEBitmap base;
  base.Assign(Style());
  const fs::path folder = root / "full-temp";
  fs::create_directories(folder);
  struct RestoreTemp {
    std::string saved = ie::IETemporaryPath;
    ~RestoreTemp() { ie::IETemporaryPath = saved; }
  } restore;
  ie::IETemporaryPath = folder.string() + "/";
  testsupport::TFailingFolder full(folder.string(), {plat::fcWrite, plat::fcReserve});
  Move(main->RedDial, 40);
  const ie::TRGB c = Style()->GetPixels(Style()->Width() / 2, Style()->Height() / 2);
  EXPECT_EQ(c.r, 130);
  EXPECT_EQ(c.g, 60);
  EXPECT_EQ(c.b, 30);
  Move(main->BrightnessDial, 30);
  Proc()->Undo(false);
  EXPECT_TRUE(SamePixels(&base, Style()));
}

TEST_F(Colors, OriginalBringsBackTheStyleAndZeroesTheEightDials) {
  Ready();
  TIEBitmap base;
  base.Assign(Style());
  main->ColorMixDial->SetValue(40);
  Move(main->RedDial, 100);
  Move(main->SharpenDial, 9);
  main->OvalButton1->SetSelectionColor(0x0000FF);  // raises the mix
  EXPECT_FALSE(SamePixels(&base, Style()));
  main->BitBtn1Click(main->BitBtn1);
  EXPECT_TRUE(SamePixels(&base, Style()));
  for (TjanTracker* d : {main->RedDial, main->GreenDial, main->BlueDial, main->BrightnessDial, main->ContrastDial,
                         main->SaturationDial, main->SharpenDial, main->DropShadowDial})
    EXPECT_EQ(d->Value(), 0) << d->Name();
  EXPECT_EQ(main->ColorMixDial->Value(), 40);
  // A dial after Original starts from the style as it is now.
  Move(main->BrightnessDial, 30);
  Move(main->BrightnessDial, 0);
  EXPECT_TRUE(SamePixels(&base, Style()));
  // "Update Color" makes the adjusted hair the base of Original.
  Move(main->ContrastDial, 50);
  TIEBitmap adjusted;
  adjusted.Assign(Style());
  main->BT_UPDTHAIRClick(main->BT_UPDTHAIR);
  main->BitBtn1Click(main->BitBtn1);
  EXPECT_TRUE(SamePixels(&adjusted, Style()));
}

TEST_F(Colors, ColourMixBlendsTheHairWithTheTargetAndKeepsTheGroundClear) {
  const struct {
    QColor Hair;
    TColor Target;
    int32_t Mix;
    uint8_t r, g, b;  // by hand: hair x (100 - m) / 100 + target x m / 100
  } cases[] = {
      {QColor(100, 100, 100), 0x0000FF, 40, 162, 60, 60},
      {QColor(90, 60, 30), 0xFF8000, 25, 68, 77, 86},  // (67.5, 77, 85.5) halves to even
      {QColor(90, 60, 30), 0x00FF00, 0, 90, 60, 30},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Mix);
    Ready(c.Hair);
    main->ColorMixDial->SetValue(c.Mix);
    main->OvalButton1->SetSelectionColor(c.Target);
    main->OvalButton1Click(main->OvalButton1);
    TIEBitmap* s = Style();
    ASSERT_EQ(s->Width(), 60);
    const ie::TRGB in = s->GetPixels(30, 25);
    EXPECT_EQ(int(in.r), c.r);
    EXPECT_EQ(int(in.g), c.g);
    EXPECT_EQ(int(in.b), c.b);
    EXPECT_EQ(s->GetAlpha(30, 25), 255);
    // The ground is transparent again.
    EXPECT_EQ(s->GetAlpha(0, 0), 0);
    EXPECT_EQ(s->GetAlpha(59, 49), 0);
    TearDown();
    SetUp();
  }
}

// A style of varied colours against the mix worked out by numpy
// (tools/make_colour_mix_data.py).
TEST_F(Colors, ColourMixMatchesTheNumpyBlend) {
  // The data of the source tree, or of IE_TEST_DATA when set: the program
  // passes when run on its own too.
  const fs::path dir = testsupport::TestDataPath("app/colour_mix");
  WriteSampleData();
  fs::copy_file(dir / "style.png", root / "Styles2" / "Medium and Dark" / "1.PNG",
                fs::copy_options::overwrite_existing);
  Create();
  main->FormActivate(main.get());
  OpenPhoto(root / "Photos" / "Mold.JPG");
  main->ColorMixDial->SetValue(40);
  main->OvalButton1->SetSelectionColor(0x2878C8);  // (200, 120, 40)
  QImage expected(QString::fromStdString((dir / "expected.png").string()));
  ASSERT_EQ(expected.width(), 40);
  TIEBitmap* s = Style();
  ASSERT_EQ(s->Width(), 60);
  for (int y = 0; y < expected.height(); ++y)
    for (int x = 0; x < expected.width(); ++x) {
      const QColor e = expected.pixelColor(x, y);
      const ie::TRGB g = s->GetPixels(10 + x, 10 + y);
      ASSERT_TRUE(g.r == e.red() && g.g == e.green() && g.b == e.blue())
          << x << "," << y << ": " << int(g.r) << "," << int(g.g) << "," << int(g.b) << " expected " << e.red()
          << "," << e.green() << "," << e.blue();
      ASSERT_EQ(s->GetAlpha(10 + x, 10 + y), 255);
    }
}

TEST_F(Colors, MixNeedsAStyleOrALasso) {
  WriteSampleData();
  Create();
  main->FormActivate(main.get());
  OpenPhoto(root / "Photos" / "Mold.JPG");
  main->Image1->LayersRemove(1);
  ASSERT_EQ(main->Image1->LayersCount(), 1);
  TIEBitmap photo;
  photo.Assign(main->Image1->Layer(0)->Bitmap());
  main->OvalButton1->SetSelectionColor(0x0000FF);
  main->OvalButton1Click(main->OvalButton1);
  Move(main->BrightnessDial, 80);
  EXPECT_TRUE(SamePixels(&photo, main->Image1->Layer(0)->Bitmap()));
}

TEST_F(Colors, HSVClickSetsThePickerMixesAndShowsTheComponents) {
  Ready(QColor(100, 100, 100));
  main->ColorMixDial->SetValue(40);
  main->HSVBox1->SetHue(0);
  main->HSVBox1->SetSat(99);
  main->HSVBox1->SetVal(99);
  main->HSVBox1Click(main->HSVBox1);
  EXPECT_EQ(main->OvalButton1->SelectionColor(), main->HSVBox1->Color());
  EXPECT_EQ(main->RedDial->Value(), 255);
  EXPECT_EQ(main->GreenDial->Value(), 0);
  const ie::TRGB in = Style()->GetPixels(30, 25);
  EXPECT_EQ(int(in.r), 162);
  EXPECT_EQ(int(in.g), 60);
  // A click mixes once: it leaves the one step of a mix (a second mix
  // would push the user's earlier steps out of the list).
  auto* proc = dynamic_cast<ie::TRedarAzProc*>(main->Image1->Proc());
  ASSERT_NE(proc, nullptr);
  proc->ClearAllUndo();
  main->HSVBox1->SetHue(120);
  main->HSVBox1Click(main->HSVBox1);
  EXPECT_EQ(proc->UndoCount(), 1) << "the click mixed more than once";
}

// The HSV box shows its colour on the red, green and blue dials after mixing
// it in; from there the dials add to the hair as it is: a nudge of one step
// adds one step (not the whole colour again, which turns the hair flat).
TEST_F(Colors, DialsNudgedAfterTheHSVClickAddToTheMixedHair) {
  Ready(QColor(100, 100, 100));
  main->ColorMixDial->SetValue(40);
  main->HSVBox1->SetHue(110);
  main->HSVBox1->SetSat(75);
  main->HSVBox1->SetVal(65);
  main->HSVBox1Click(main->HSVBox1);
  const int32_t r = main->RedDial->Value(), g = main->GreenDial->Value();
  ASSERT_EQ(r, main->HSVBox1->Red());
  ASSERT_EQ(g, main->HSVBox1->Green());
  const ie::TRGB mixed = Style()->GetPixels(30, 25);
  struct Case {
    TjanTracker* dial;
    int32_t to;
    int dr, dg, db;  // expected change of the mixed hair
  };
  for (const Case c : {Case{main->RedDial, r + 1, 1, 0, 0}, Case{main->RedDial, r + 10, 10, 0, 0},
                       Case{main->GreenDial, g - 5, 10, -5, 0}, Case{main->RedDial, r, 0, -5, 0}}) {
    SCOPED_TRACE(c.to);
    Move(c.dial, c.to);
    const ie::TRGB now = Style()->GetPixels(30, 25);
    EXPECT_EQ(int(now.r), int(mixed.r) + c.dr);
    EXPECT_EQ(int(now.g), int(mixed.g) + c.dg);
    EXPECT_EQ(int(now.b), int(mixed.b) + c.db);
  }
  // "Original" sets the dials to 0, and 0 is no change again.
  main->BitBtn1Click(main.get());
  ASSERT_EQ(main->RedDial->Value(), 0);
  const ie::TRGB original = Style()->GetPixels(30, 25);
  Move(main->RedDial, 12);
  EXPECT_EQ(int(Style()->GetPixels(30, 25).r), int(original.r) + 12);
  EXPECT_EQ(int(Style()->GetPixels(30, 25).g), int(original.g));
}

// The automatic display hides the selection's outline; the selection stays.
TEST_F(Colors, AutomaticDisplayHidesTheSelectionOutlineOnly) {
  Ready(QColor(100, 100, 100));
  main->Image1->SetLayersCurrent(0);
  main->Image1->Select(10, 10, 60, 50);
  main->Image1->SetVisibleSelection(true);
  ASSERT_TRUE(main->Image1->Selected());
  main->AutomaticHairstylesSequence1Click(main.get());
  EXPECT_TRUE(main->Image1->Selected()) << "the selection was removed";
  EXPECT_FALSE(main->Image1->VisibleSelection());
  main->AutomaticHairstylesSequence1Click(main.get());
}

// A recolour starts from what the view shows: the last haircut stroke stays
// cut (the restore base was taken before it). A recolour right after a
// recolour replaces it, never mixes on top of it; a dial session still open
// is left out, as before (the dial keeps describing its change).
TEST_F(Colors, ARecolourKeepsTheLastStrokeAndReplacesTheRecolourBefore) {
  Ready(QColor(100, 100, 100));
  main->ColorMixDial->SetValue(40);
  main->BT_DRAWClick(main->BT_DRAW);
  ie::TIELayer* layer = main->Image1->Layer(1);
  {
    ViewMouse m(main->Image1);
    m.Drag({{layer->ConvXBmp2Scr(14), layer->ConvYBmp2Scr(25)}, {layer->ConvXBmp2Scr(46), layer->ConvYBmp2Scr(25)}});
  }
  ASSERT_EQ(Style()->GetAlpha(30, 25), 0) << "the stroke cut nothing";
  ASSERT_EQ(Style()->GetAlpha(30, 15), 255);
  for (auto recolour : {+[](TF_HAIR* f) { f->OvalButton1->SetSelectionColor(0x0000FF); },
                        +[](TF_HAIR* f) {
                          f->HSVBox1->SetHue(0);
                          f->HSVBox1->SetSat(99);
                          f->HSVBox1->SetVal(99);
                          f->HSVBox1Click(f->HSVBox1);
                        },
                        +[](TF_HAIR* f) {
                          f->BrightnessDial->SetValue(60);
                          f->BrightnessDial->onChangedValue(f->BrightnessDial, 60);
                          f->OvalButton1->SetSelectionColor(0x0000FF);
                          f->OvalButton1Click(f->OvalButton1);
                        }}) {
    recolour(main.get());
    EXPECT_EQ(Style()->GetAlpha(30, 25), 0) << "the recolour brought the cut hair back";
    const ie::TRGB in = Style()->GetPixels(30, 15);
    EXPECT_EQ(int(in.r), 162) << "the recolour mixed on top of the one before";
    EXPECT_EQ(int(in.g), 60);
  }
}

}  // namespace
}  // namespace hair::test
