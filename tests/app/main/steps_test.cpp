// Ctrl+Z ("&Undo") on the program's windows: each press takes back the last
// step kept (a stroke, a move of the style, a dial session, the colour mix,
// "Original", a flip, a crop), one press one step, the steps in the reverse
// of the order they were made, none ever applied again and no press spent
// on a step that changes nothing; presses that changed nothing keep no
// step; another style or photo forgets the steps that no longer fit it.
// Flip mirrors the style as shown.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

#include "app/controls/colorpickerbutton.h"
#include "app/controls/jantracker.h"
#include "app/controls/lbspeedbutton.h"
#include "imaging/processing/proc.h"
#include "imaging/views/ielayer.h"
#include "imaging/views/imagegrid.h"
#include "tests/support/hair_app_fixture.h"

namespace hair::test {
namespace {

using ie::TIEBitmap;

// What the main view shows: both layers' pixels and the style's place and
// shown size.
struct Shown {
  TIEBitmap photo, style;
  std::array<int32_t, 4> place{};
};

class UndoSteps : public HairAppFixture {
 protected:
  void Ready() {
    ReadyWithFlatStyle(QColor(90, 60, 30));
    main->Show();
  }
  void TearDown() override {
    if (main) main->Hide();
    HairAppFixture::TearDown();
  }
  ie::TIELayer* L(int i) { return main->Image1->Layer(i); }
  ie::TRedarAzProc* Proc() { return dynamic_cast<ie::TRedarAzProc*>(main->Image1->Proc()); }
  // The client point of a bitmap point of layer Layer.
  TPoint At(int Layer, int X, int Y) { return {L(Layer)->ConvXBmp2Scr(X), L(Layer)->ConvYBmp2Scr(Y)}; }
  void Drag(const std::vector<TPoint>& Path) {
    ViewMouse m(main->Image1);
    m.Drag(Path);
  }
  // A haircut stroke across layer Layer (the style is the flat block from
  // (10, 10) to (50, 40) of its picture).
  void Cut(int Layer, int Y) {
    main->BT_DRAWClick(main->BT_DRAW);
    main->Image1->SetLayersCurrent(Layer);
    Drag({At(Layer, 14, Y), At(Layer, 30, Y), At(Layer, 46, Y)});
  }
  void Dial(TjanTracker* D, int32_t Value) {
    D->SetValue(Value);
    D->onChangedValue(D, Value);
  }
  std::unique_ptr<Shown> Now() {
    auto s = std::make_unique<Shown>();
    s->photo.Assign(L(0)->Bitmap());
    s->style.Assign(L(1)->Bitmap());
    s->place = {L(1)->PosX, L(1)->PosY, L(1)->Width(), L(1)->Height()};
    return s;
  }
  static bool Same(Shown& A, Shown& B) {
    return A.place == B.place && SamePixels(&A.photo, &B.photo) && SamePixels(&A.style, &B.style);
  }
  // The view shows A now.
  bool Shows(Shown& A) { return Same(A, *Now()); }
  // Ctrl+Z's command; whether it changed what the view shows.
  bool Undo() {
    auto before = Now();
    main->Desfazer1->Click();
    return !Shows(*before);
  }
  // Ctrl+Y's command ("&Redo"); whether it changed what the view shows.
  bool Redo() {
    auto before = Now();
    main->Refazer1->Click();
    return !Shows(*before);
  }
};

TEST_F(UndoSteps, EachPressTakesBackTheLastStepInTurnAndNeverAppliesOneAgain) {
  Ready();
  std::vector<std::unique_ptr<Shown>> states;
  std::vector<std::string> names;
  const auto step = [&](const char* Name) {
    states.push_back(Now());
    names.push_back(Name);
  };
  step("opened");
  // The style dragged in the move mode (by its block).
  main->BT_SCROLLClick(main->BT_SCROLL);
  const int x0 = L(1)->PosX, y0 = L(1)->PosY;
  Drag({At(1, 30, 25), At(1, 40, 35), At(1, 50, 45)});
  ASSERT_NE(L(1)->PosX, x0);
  step("move");
  Cut(1, 15);
  step("cut 1");
  Cut(1, 25);
  step("cut 2");
  main->Image1->SetLayersCurrent(1);
  Dial(main->BrightnessDial, 40);
  Dial(main->BrightnessDial, 70);
  step("brightness session");
  main->ColorMixDial->SetValue(40);
  main->OvalButton1->SetSelectionColor(0x0000FF);  // the picker's change mixes
  step("colour mix");
  Cut(0, 30);
  step("cut on the photo");
  main->Image1->SetLayersCurrent(0);
  main->BitBtn1Click(main->BitBtn1);  // "Original" of the photo: the cut goes
  step("original");
  main->Image1->SetLayersCurrent(1);
  main->Flip1Click(main->Flip1);
  step("flip");
  main->BT_SCROLLClick(main->BT_SCROLL);
  Drag({At(1, 30, 25), At(1, 20, 20)});
  step("second move");
  for (size_t i = 1; i < states.size(); ++i)
    ASSERT_FALSE(Same(*states[i], *states[i - 1])) << names[i] << " changed nothing";

  // Each press goes one state back, down to the photo as opened.
  for (size_t i = states.size() - 1; i > 0; --i) {
    SCOPED_TRACE(names[i]);
    EXPECT_TRUE(Undo());
    EXPECT_TRUE(Shows(*states[i - 1])) << "the press did not take back " << names[i];
  }
  EXPECT_EQ(L(1)->PosX, x0);
  EXPECT_EQ(L(1)->PosY, y0);
  // Nothing left: further presses change nothing and apply nothing again.
  for (int i = 0; i < 3; ++i) {
    EXPECT_FALSE(Undo());
    EXPECT_TRUE(Shows(*states.front()));
  }

  // Ctrl+Y brings the steps back one a press, the oldest taken back last
  // first, up to the last step; then nothing.
  for (size_t i = 1; i < states.size(); ++i) {
    SCOPED_TRACE(names[i]);
    EXPECT_TRUE(Redo());
    EXPECT_TRUE(Shows(*states[i])) << "the press did not bring back " << names[i];
  }
  EXPECT_FALSE(Redo());
  EXPECT_TRUE(Shows(*states.back()));
  // What came back goes back again with Ctrl+Z, and comes again.
  EXPECT_TRUE(Undo());
  EXPECT_TRUE(Shows(*states[states.size() - 2]));
  EXPECT_TRUE(Undo());
  EXPECT_TRUE(Shows(*states[states.size() - 3]));
  EXPECT_TRUE(Redo());
  EXPECT_TRUE(Shows(*states[states.size() - 2]));
  // A new step forgets what Ctrl+Z took back.
  Cut(1, 35);
  auto cut = Now();
  EXPECT_FALSE(Redo());
  EXPECT_TRUE(Shows(*cut));
}

// With the list full (ten steps), a click that changes nothing (in the move
// mode, or the haircut without a stroke) keeps no step and pushes none out:
// every one of the ten is taken back, the first stroke too.
TEST_F(UndoSteps, AClickThatChangesNothingPushesNoStepOutOfAFullList) {
  Ready();
  auto opened = Now();
  for (int i = 0; i < TF_HAIR::kStepLimit; ++i) Cut(1, 12 + 3 * i);
  ASSERT_EQ(Proc()->UndoCount(), TF_HAIR::kStepLimit);
  main->BT_SCROLLClick(main->BT_SCROLL);
  Drag({At(1, 30, 25)});
  main->BT_DRAWClick(main->BT_DRAW);
  Drag({At(1, 30, 25)});
  EXPECT_EQ(Proc()->UndoCount(), TF_HAIR::kStepLimit);
  for (int i = 0; i < TF_HAIR::kStepLimit; ++i) EXPECT_TRUE(Undo()) << "press " << i + 1;
  EXPECT_TRUE(Shows(*opened)) << "the first stroke was pushed out";
  // An eleventh step does push the oldest out.
  for (int i = 0; i <= TF_HAIR::kStepLimit; ++i) Cut(1, 12 + 2 * i);
  EXPECT_EQ(Proc()->UndoCount(), TF_HAIR::kStepLimit);
}

// With the list full (the style moved eleven times), a dial still works
// absolutely: 0 -> 40 -> -2 gives the style as -2 applied once, and one press
// of Ctrl+Z takes the whole session back and leaves the moves kept.
TEST_F(UndoSteps, ADialStaysAbsoluteWithTheListFull) {
  Ready();
  main->BT_SCROLLClick(main->BT_SCROLL);
  for (int i = 0; i <= TF_HAIR::kStepLimit; ++i) {
    const TPoint from = At(1, 30, 25);
    Drag({from, {from.X + 2, from.Y + 1}});
  }
  ASSERT_EQ(Proc()->UndoCount(), TF_HAIR::kStepLimit);
  auto moved = Now();
  TIEBitmap once;
  once.Assign(L(1)->Bitmap());
  auto p = ie::TRedarAzProc::CreateFromBitmap(&once);
  p->AdjustBrightnessContrastSaturation(-2, 0, 0);
  Dial(main->BrightnessDial, 40);
  Dial(main->BrightnessDial, -2);
  EXPECT_TRUE(SamePixels(&once, L(1)->Bitmap())) << "the dial's moves were applied one on top of the other";
  EXPECT_TRUE(Undo());
  EXPECT_TRUE(Shows(*moved)) << "one press did not take the dial session back";
  EXPECT_EQ(Proc()->UndoCount(), TF_HAIR::kStepLimit - 1);
  EXPECT_TRUE(Undo()) << "the moves were pushed out";
}

// The dials the session moved show 0 once it is taken back; "Original"
// keeps its meaning (the base back, the dials to 0), and Ctrl+Z takes it
// back too.
TEST_F(UndoSteps, DialsAndOriginal) {
  Ready();
  auto opened = Now();
  Dial(main->RedDial, 120);
  Dial(main->ContrastDial, 30);
  auto adjusted = Now();
  main->BitBtn1Click(main->BitBtn1);
  EXPECT_TRUE(Shows(*opened));
  EXPECT_EQ(main->RedDial->Value(), 0);
  EXPECT_TRUE(Undo());
  EXPECT_TRUE(Shows(*adjusted)) << "Ctrl+Z did not bring the adjusted hair back";
  EXPECT_TRUE(Undo());
  EXPECT_TRUE(Shows(*opened));
  for (TjanTracker* d : {main->RedDial, main->ContrastDial}) EXPECT_EQ(d->Value(), 0) << d->Name();
  // "Original" with the style as its base changes nothing and keeps no step.
  main->BitBtn1Click(main->BitBtn1);
  EXPECT_EQ(Proc()->UndoCount(), 0);
}

// Presses that change nothing (a click in the move mode, a haircut click
// without a stroke, the bucket's right click) keep no step; a dial moved
// back to 0 is passed over in the same press.
TEST_F(UndoSteps, PressesAndDialsThatChangeNothingCostNoPress) {
  Ready();
  main->BT_SCROLLClick(main->BT_SCROLL);
  Drag({At(1, 30, 25)});
  EXPECT_EQ(Proc()->UndoCount(), 0) << "move click";
  main->BT_DRAWClick(main->BT_DRAW);
  Drag({At(1, 30, 25)});
  EXPECT_EQ(Proc()->UndoCount(), 0) << "haircut click";
  main->Balde1Click(main->Balde1);
  {
    ViewMouse m(main->Image1);
    m.Send(WM_RBUTTONDOWN, MK_RBUTTON, At(1, 30, 25));
    m.Send(WM_RBUTTONUP, 0, At(1, 30, 25));
  }
  EXPECT_EQ(Proc()->UndoCount(), 0);

  Cut(1, 20);
  auto cut = Now();
  main->Image1->SetLayersCurrent(1);
  Dial(main->SaturationDial, 80);
  Dial(main->SaturationDial, 0);
  ASSERT_TRUE(Shows(*cut));
  EXPECT_TRUE(Undo());
  EXPECT_FALSE(Shows(*cut)) << "the press was spent on the dial moved back to 0";
  EXPECT_FALSE(Undo());
}

// Flip mirrors the style as shown: the last stroke stays, mirrored; Ctrl+Z
// brings the unmirrored stroke back, and its restore base faces the old
// side again.
TEST_F(UndoSteps, FlipMirrorsTheStyleAsShownAndCtrlZUnflipsIt) {
  Ready();
  TIEBitmap base;
  base.Assign(L(1)->Bitmap());
  Cut(1, 15);
  TIEBitmap cut;
  cut.Assign(L(1)->Bitmap());
  main->Image1->SetLayersCurrent(1);
  main->Flip1Click(main->Flip1);
  TIEBitmap* flipped = L(1)->Bitmap();
  const int32_t w = cut.Width();
  for (int32_t y = 0; y < cut.Height(); ++y)
    for (int32_t x = 0; x < w; ++x) {
      ASSERT_EQ(cut.GetAlpha(w - 1 - x, y), flipped->GetAlpha(x, y)) << "the stroke was dropped at " << x << "," << y;
      const ie::TRGB a = cut.GetPixels(w - 1 - x, y), b = flipped->GetPixels(x, y);
      ASSERT_TRUE(a.r == b.r && a.g == b.g && a.b == b.b) << x << "," << y;
    }
  EXPECT_TRUE(Undo());
  EXPECT_TRUE(SamePixels(&cut, L(1)->Bitmap()));
  // "Original": the base of the last press, facing the old side.
  main->BitBtn1Click(main->BitBtn1);
  EXPECT_TRUE(SamePixels(&base, L(1)->Bitmap()));
}

// A crop taken back gives the photo its size again and makes it its own
// restore base again.
TEST_F(UndoSteps, CropTakenBackGivesThePhotoAndItsBaseBack) {
  Ready();
  TIEBitmap photo;
  photo.Assign(L(0)->Bitmap());
  main->BT_SQUAREClick(main->BT_SQUARE);
  main->Image1->Select(10, 20, 50, 45);
  main->BT_CROPClick(main->BT_CROP);
  ASSERT_EQ(L(0)->Bitmap()->Width(), 40);
  EXPECT_TRUE(Undo());
  EXPECT_TRUE(SamePixels(&photo, L(0)->Bitmap()));
  EXPECT_TRUE(SamePixels(&photo, main->IEV_FotoOrig->IEBitmap()));
  EXPECT_FALSE(Undo());
}

// Another style forgets the old style's steps and the moves (their pixels
// and sizes are not the new style's) and keeps the photo's; another photo
// forgets them all.
TEST_F(UndoSteps, AnotherStyleOrPhotoForgetsTheStepsThatNoLongerFit) {
  Ready();
  auto opened = Now();
  Cut(0, 30);
  Cut(1, 20);
  main->BT_SCROLLClick(main->BT_SCROLL);
  Drag({At(1, 30, 25), At(1, 45, 40)});
  main->IEMV_Styles->SetSelectedImage(1);
  // The style's cut goes with it: asked first.
  scripted->ExpectMessage(mrNo, "neither saved nor recorded");
  main->IEMV_StylesImageSelect(main->IEMV_Styles, 1);
  ASSERT_EQ(main->State().ARQ2, "2");
  TIEBitmap style2;
  style2.Assign(L(1)->Bitmap());
  EXPECT_TRUE(Undo());
  EXPECT_TRUE(SamePixels(&opened->photo, L(0)->Bitmap())) << "the photo's cut was not taken back";
  EXPECT_TRUE(SamePixels(&style2, L(1)->Bitmap())) << "a step of the old style reached the new one";
  EXPECT_FALSE(Undo());

  Cut(1, 20);
  OpenPhotoLettingWorkGo(root / "Photos" / "Mold.JPG");
  auto reopened = Now();
  EXPECT_FALSE(Undo());
  EXPECT_TRUE(Shows(*reopened));
}

}  // namespace
}  // namespace hair::test
