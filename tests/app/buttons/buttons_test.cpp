#include <gtest/gtest.h>

#include <vector>

#include "app/controls/lbbutton.h"
#include "app/controls/lbspeedbutton.h"
#include "platform/services/menus.h"
#include "platform/services/stdctrls.h"
#include "tests/app/buttons/kit_helpers.h"
#include "tests/platform/controls/controls_helpers.h"

namespace hair {
namespace {

using plat::test::Flush;
using plat::test::KeyTo;
using plat::test::LineOf;
using plat::test::SendMouse;
using plat::test::ShownForm;

// A press at one client point of a control and the release at another,
// through the window its input arrives at.
void PressRelease(TControl* C, TPoint Press, TPoint Release, Qt::MouseButton Button = Qt::LeftButton) {
  TWinControl* w = plat::test::InputWindow(C);
  SendMouse(w, QEvent::MouseButtonPress, C->ClientToScreen(Press), Button, Button);
  SendMouse(w, QEvent::MouseMove, C->ClientToScreen(Release), Qt::NoButton, Button);
  SendMouse(w, QEvent::MouseButtonRelease, C->ClientToScreen(Release), Button, Qt::NoButton);
  Flush();
}

// A speed button clicks on a left release over it; a push button on any
// release of a left press that began on it, wherever the pointer is then.
TEST(LbButtons, ClickSemanticsTable) {
  struct Case {
    bool Speed;
    TPoint Press, Release;
    Qt::MouseButton Button;
    int Clicks;
  };
  const TPoint in = Point(10, 10), out = Point(150, 10);
  const Case cases[] = {
      {true, in, in, Qt::LeftButton, 1},   {true, in, out, Qt::LeftButton, 0},
      {true, in, in, Qt::RightButton, 0},  {false, in, in, Qt::LeftButton, 1},
      {false, in, out, Qt::LeftButton, 1}, {false, in, Point(-40, 60), Qt::LeftButton, 1},
      {false, in, in, Qt::RightButton, 0},
  };
  for (const Case& c : cases) {
    auto form = ShownForm(400, 200);
    TControl* b = c.Speed ? static_cast<TControl*>(new TLbSpeedButton(form.get()))
                          : static_cast<TControl*>(new TLbButton(form.get()));
    int clicks = 0;
    if (auto* s = dynamic_cast<TLbSpeedButton*>(b)) s->OnClick = [&](TObject*) { ++clicks; };
    if (auto* p = dynamic_cast<TLbButton*>(b)) p->OnClick = [&](TObject*) { ++clicks; };
    b->SetParent(form.get());
    b->SetBounds(50, 50, 100, 23);
    Flush();
    PressRelease(b, c.Press, c.Release, c.Button);
    EXPECT_EQ(clicks, c.Clicks) << c.Speed << " " << c.Release.X << " " << c.Button;
    if (auto* p = dynamic_cast<TLbButton*>(b)) {
      EXPECT_FALSE(p->Pressed());
    }
    if (auto* s = dynamic_cast<TLbSpeedButton*>(b)) {
      EXPECT_FALSE(s->Down()) << "an ungrouped button springs back";
    }
  }
}

struct Group {
  std::unique_ptr<TForm> Form = ShownForm(300, 100);
  std::vector<TLbSpeedButton*> B;
  std::vector<int> Clicks = std::vector<int>(3, 0);
  Group() {
    for (int i = 0; i < 3; ++i) {
      auto* s = new TLbSpeedButton(Form.get());
      s->SetParent(Form.get());
      s->SetBounds(10 + i * 60, 10, 50, 23);
      s->SetGroupIndex(1);
      s->OnClick = [this, i](TObject*) { ++Clicks[static_cast<size_t>(i)]; };
      B.push_back(s);
    }
    Flush();
  }
  std::vector<bool> Downs() const { return {B[0]->Down(), B[1]->Down(), B[2]->Down()}; }
};

TEST(LbSpeedButton, RadioGroupWithAndWithoutAllowAllUp) {
  for (const bool allUp : {false, true}) {
    Group g;
    for (TLbSpeedButton* b : g.B) b->SetAllowAllUp(allUp);
    g.B[0]->SetDown(true);
    EXPECT_EQ(g.Clicks[0], 0) << "setting Down from code does not click";
    PressRelease(g.B[1], Point(5, 5), Point(5, 5));
    EXPECT_EQ(g.Downs(), (std::vector<bool>{false, true, false}));
    EXPECT_EQ(g.Clicks[1], 1);
    // Pressing the down button again releases it only with AllowAllUp.
    PressRelease(g.B[1], Point(5, 5), Point(5, 5));
    EXPECT_EQ(g.Downs(), (std::vector<bool>{false, !allUp, false})) << allUp;
    EXPECT_EQ(g.Clicks[1], 2);
    // A double click acts as a second press.
    g.B[2]->SetDown(true);
    TWinControl* w = g.Form.get();
    const TPoint p = g.B[2]->ClientToScreen(Point(5, 5));
    SendMouse(w, QEvent::MouseButtonDblClick, p, Qt::LeftButton, Qt::LeftButton);
    SendMouse(w, QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton);
    Flush();
    EXPECT_EQ(g.B[2]->Down(), !allUp) << allUp;
  }
}

TEST(LbSpeedButton, DownSetterReleasesTheGroupAndIgnoresAllowAllUp) {
  Group g;
  g.B[2]->SetGroupIndex(2);
  g.B[0]->SetDown(true);
  g.B[2]->SetDown(true);
  g.B[1]->SetDown(true);
  EXPECT_EQ(g.Downs(), (std::vector<bool>{false, true, true})) << "other groups keep their state";
  // AllowAllUp is false, yet code may release the down button.
  g.B[1]->SetDown(false);
  EXPECT_EQ(g.Downs(), (std::vector<bool>{false, false, true}));
  // A button of the same group on another parent is not touched.
  auto other = ShownForm();
  auto* far = new TLbSpeedButton(other.get());
  far->SetParent(other.get());
  far->SetGroupIndex(1);
  far->SetDown(true);
  g.B[0]->SetDown(true);
  EXPECT_TRUE(far->Down());
}

TEST(LbSpeedButton, AcceleratorClicksAndKeepsTheOldState) {
  for (const bool wasDown : {false, true}) {
    Group g;
    g.B[1]->SetCaption("&Go");
    g.B[0]->SetDown(true);
    g.B[1]->SetDown(wasDown);
    bool downDuringClick = false;
    g.B[1]->OnClick = [&](TObject*) { downDuringClick = g.B[1]->Down(); };
    EXPECT_NE(g.Form->Perform(CM_DIALOGCHAR, 'g', 0), 0);
    EXPECT_TRUE(downDuringClick);
    EXPECT_EQ(g.B[1]->Down(), wasDown);
    EXPECT_EQ(g.B[0]->Down(), !wasDown) << "the group is left alone";
    // Not for a disabled button, nor for another character.
    downDuringClick = false;
    EXPECT_EQ(g.Form->Perform(CM_DIALOGCHAR, 'x', 0), 0);
    g.B[1]->SetEnabled(false);
    EXPECT_EQ(g.Form->Perform(CM_DIALOGCHAR, 'g', 0), 0);
    EXPECT_FALSE(downDuringClick);
  }
}

// The folder dialog's shape: an edit box, OK (default) and Cancel (cancel),
// and one more button of the platform.
struct Dialog {
  std::unique_ptr<TForm> Form = std::make_unique<TForm>(nullptr);
  TEdit* Edit = new TEdit(Form.get());
  TLbButton* Ok = new TLbButton(Form.get());
  TLbButton* Cancel = new TLbButton(Form.get());
  TButton* Plain = new TButton(Form.get());
  TRadioButton* Radio = new TRadioButton(Form.get());
  int OkClicks = 0, CancelClicks = 0;
  Dialog() {
    Form->SetBounds(20, 20, 360, 150);
    for (TWinControl* c : std::initializer_list<TWinControl*>{Edit, Ok, Cancel, Plain, Radio}) c->SetParent(Form.get());
    Edit->SetBounds(10, 10, 200, 21);
    Plain->SetBounds(220, 10, 60, 21);
    Radio->SetBounds(290, 10, 60, 21);
    Ok->SetBounds(10, 50, 100, 23);
    Ok->SetKind(bkOK);
    Ok->SetDefault(true);
    Cancel->SetBounds(120, 50, 100, 23);
    Cancel->SetKind(bkCancel);
    Cancel->SetCancel(true);
    Ok->OnClick = [this](TObject*) { ++OkClicks; };
    Cancel->OnClick = [this](TObject*) { ++CancelClicks; };
    Form->Show();
    Flush();
  }
};

TEST(LbButton, DefaultAndCancelKeys) {
  struct Case {
    const char* Focus;
    int Key;
    const char* Text;
    Qt::KeyboardModifiers Mods;
    int Ok, Cancel;
    TModalResult Result;
  };
  const Case cases[] = {
      {"edit", Qt::Key_Return, "\r", Qt::NoModifier, 1, 0, mrOk},
      {"edit", Qt::Key_Escape, "\x1b", Qt::NoModifier, 0, 1, mrCancel},
      {"edit", Qt::Key_Return, "\r", Qt::ShiftModifier, 0, 0, mrNone},
      // With another button focused the default button leaves Return to it;
      // a radio button does not count as a button.
      {"plain", Qt::Key_Return, "\r", Qt::NoModifier, 0, 0, mrNone},
      {"plain", Qt::Key_Escape, "\x1b", Qt::NoModifier, 0, 0, mrNone},
      {"radio", Qt::Key_Return, "\r", Qt::NoModifier, 1, 0, mrOk},
      // The focused push button takes Return itself.
      {"cancel", Qt::Key_Return, "\r", Qt::NoModifier, 0, 1, mrCancel},
      {"ok", Qt::Key_Escape, "\x1b", Qt::NoModifier, 0, 0, mrNone},
      {"ok", Qt::Key_Space, " ", Qt::NoModifier, 1, 0, mrOk},
  };
  for (const Case& c : cases) {
    Dialog d;
    const std::string f = c.Focus;
    TWinControl* focus = f == "edit"    ? static_cast<TWinControl*>(d.Edit)
                         : f == "plain" ? static_cast<TWinControl*>(d.Plain)
                         : f == "radio" ? static_cast<TWinControl*>(d.Radio)
                         : f == "ok"    ? static_cast<TWinControl*>(d.Ok)
                                        : static_cast<TWinControl*>(d.Cancel);
    focus->SetFocus();
    d.Form->SetModalResult(mrNone);
    QWidget* target = focus == d.Edit ? static_cast<QWidget*>(LineOf(d.Edit)) : WidgetOf(focus);
    KeyTo(target, c.Key, c.Text, c.Mods);
    SCOPED_TRACE(std::string(c.Focus) + " " + c.Text);
    EXPECT_EQ(d.OkClicks, c.Ok);
    EXPECT_EQ(d.CancelClicks, c.Cancel);
    EXPECT_EQ(d.Form->ModalResult(), c.Result);
  }
}

TEST(LbButton, SpaceDownPressesAndReleaseClicks) {
  Dialog d;
  d.Ok->SetFocus();
  QKeyEvent down(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ");
  QApplication::sendEvent(WidgetOf(d.Ok), &down);
  EXPECT_TRUE(d.Ok->Pressed());
  EXPECT_EQ(d.OkClicks, 0);
  QKeyEvent up(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, " ");
  QApplication::sendEvent(WidgetOf(d.Ok), &up);
  EXPECT_FALSE(d.Ok->Pressed());
  EXPECT_EQ(d.OkClicks, 1);
  // Disabling drops a pending press.
  QApplication::sendEvent(WidgetOf(d.Ok), &down);
  d.Ok->SetEnabled(false);
  EXPECT_FALSE(d.Ok->Pressed());
}

// Only a key that went down on the button clicks it on its release: the
// button's click opens a dialog that the next Return closes, and that
// Return's release, which comes to the button again, runs nothing.
TEST(LbButton, OnlyAKeyPressedOnTheButtonClicksOnItsRelease) {
  Dialog d;
  QWidget* ok = WidgetOf(d.Ok);
  const auto send = [ok](QEvent::Type T, int Key, const char* Text) {
    QKeyEvent e(T, Key, Qt::NoModifier, Text);
    QApplication::sendEvent(ok, &e);
  };
  int dialogs = 0;
  d.Ok->OnClick = [&](TObject*) {
    ++dialogs;
    // The dialog takes the Return that closes it; its release comes back.
  };
  d.Ok->SetFocus();
  for (const auto& [key, text] : {std::pair{Qt::Key_Return, "\r"}, std::pair{Qt::Key_Space, " "}}) {
    dialogs = 0;
    send(QEvent::KeyPress, key, text);
    send(QEvent::KeyRelease, key, text);
    EXPECT_EQ(dialogs, 1) << text;
    send(QEvent::KeyRelease, key, text);
    EXPECT_EQ(dialogs, 1) << "a release without its press clicked again: " << text;
  }
}

TEST(LbButton, AcceleratorClicks) {
  Dialog d;
  d.Cancel->SetCaption("&Zurück");
  d.Edit->SetFocus();
  KeyTo(WidgetOf(d.Form.get()), Qt::Key_Z, "z", Qt::AltModifier);
  EXPECT_EQ(d.CancelClicks, 1);
  EXPECT_EQ(d.Form->ModalResult(), mrCancel);
  d.Cancel->SetVisible(false);
  EXPECT_EQ(d.Form->Perform(CM_DIALOGCHAR, 'z', 0), 0);
  EXPECT_EQ(d.CancelClicks, 1);
}

TEST(LbButton, KindsSetGlyphCaptionAndModalResult) {
  struct Case {
    TLbButtonKind Kind;
    TModalResult Result;
    const char* Caption;
    int32_t GlyphHeight;
  };
  const Case cases[] = {
      {bkOK, 1, "OK", 18},           {bkCancel, 2, "Abbrechen", 18},  {bkHelp, 0, "Hilfe", 18},
      {bkYes, 6, "Ja", 18},          {bkNo, 7, "Nein", 18},           {bkClose, 0, "Schließen", 18},
      {bkAbort, 3, "Abbrechen", 18}, {bkRetry, 4, "Wiederholen", 18}, {bkIgnore, 5, "Ignorieren", 18},
      {bkAll, 12, "Alle", 19},
  };
  for (const Case& c : cases) {
    TLbButton b(nullptr);
    b.SetKind(c.Kind);
    EXPECT_EQ(b.ModalResult(), c.Result) << c.Caption;
    EXPECT_EQ(b.Caption(), c.Caption);
    EXPECT_EQ(b.NumGlyphs(), 2);
    EXPECT_EQ(b.Glyph()->Width(), 36);
    EXPECT_EQ(b.Glyph()->Height(), c.GlyphHeight);
  }
  // Setting the modal result afterwards makes the kind custom and keeps the
  // glyph and the caption; so does a new glyph.
  TLbButton b(nullptr);
  b.SetKind(bkOK);
  b.SetModalResult(mrRetry);
  EXPECT_EQ(b.Kind(), bkCustom);
  EXPECT_EQ(b.Caption(), "OK");
  EXPECT_EQ(b.NumGlyphs(), 2);
  EXPECT_EQ(b.Glyph()->Width(), 36);
  b.SetKind(bkYes);
  auto g = test::GlyphStrip(1);
  b.SetGlyph(g.get());
  EXPECT_EQ(b.Kind(), bkCustom);
  EXPECT_EQ(b.ModalResult(), mrYes);
}

TEST(LbButtons, GlyphSetsTheCellCount) {
  TLbSpeedButton s(nullptr);
  auto g = test::Filled(40, 20, clRed);
  s.SetGlyph(g.get());
  EXPECT_EQ(s.NumGlyphs(), 2);
  EXPECT_NE(s.Glyph(), g.get()) << "the button keeps its own copy";
  s.SetNumGlyphs(1);
  EXPECT_EQ(s.NumGlyphs(), 1);
  s.SetGlyph(nullptr);
  EXPECT_EQ(s.NumGlyphs(), 0);
  EXPECT_TRUE(s.Glyph()->Empty());
  // With one cell the whole 40-pixel bitmap is the cell.
  auto form = ShownForm(200, 60);
  auto* b = new TLbButton(form.get());
  b->SetParent(form.get());
  b->SetBounds(0, 0, 100, 30);
  auto strip = test::GlyphStrip(2);
  b->SetGlyph(strip.get());
  b->SetNumGlyphs(1);
  TBitmap shot;
  b->PaintTo(shot);
  // Empty caption, centred: the 20-pixel cell starts at (100 - 20) div 2.
  EXPECT_EQ(test::Px(shot, 40 + 12 + 2, 10 + 2), test::kCellColors[1]);
}

TEST(LbButtons, ColorStyleSetsPresetAndReadsCustom) {
  for (const bool speed : {false, true}) {
    TLbButton push(nullptr);
    TLbSpeedButton sp(nullptr);
    auto check = [&](auto& b) {
      b.SetFlat(true);
      b.SetColorStyle(lcsGold);
      EXPECT_FALSE(b.Flat());
      EXPECT_EQ(b.Style(), bsModern);
      EXPECT_EQ(b.Color(), RGB(192, 192, 0));
      EXPECT_EQ(b.LightColor(), clYellow);
      EXPECT_EQ(b.ShadowColor(), clOlive);
      EXPECT_EQ(b.HotTrackColor(), RGB(223, 223, 0));
      EXPECT_EQ(b.ColorStyle(), lcsCustom);
      b.SetColorStyle(lcsQuicken);
      EXPECT_EQ(b.Style(), bsQuicken);
      EXPECT_EQ(b.Font()->Color(), clWhite);
      b.SetColorStyle(lcsCustom);
      EXPECT_EQ(b.Style(), bsQuicken) << "lcsCustom changes nothing";
    };
    if (speed)
      check(sp);
    else
      check(push);
  }
}

// Hot tracking and the slow fade: eight ticks from the hot colour down to
// the plain one, then the ticker suspends itself.
TEST(LbButtons, FadeProtocol) {
  auto form = ShownForm(200, 60);
  auto* b = new TLbSpeedButton(form.get());
  b->SetParent(form.get());
  b->SetBounds(10, 10, 80, 23);
  int enters = 0, exits = 0;
  b->OnMouseEnter = [&](TObject*) { ++enters; };
  b->OnMouseExit = [&](TObject*) { ++exits; };
  EXPECT_EQ(b->FadeThread(), nullptr) << "a speed button has a ticker only with SlowDecease";
  // Without SlowDecease the hot colour goes at once.
  b->Perform(CM_MOUSEENTER, 0, 0);
  EXPECT_EQ(b->HotTrackStep(), 8);
  b->Perform(CM_MOUSELEAVE, 0, 0);
  EXPECT_EQ(b->HotTrackStep(), 0);
  EXPECT_EQ(enters, 1);
  EXPECT_EQ(exits, 1);

  b->SetSlowDecease(true);
  TLbButtonThread* t = b->FadeThread();
  ASSERT_NE(t, nullptr);
  EXPECT_TRUE(t->Suspended());
  b->Perform(CM_MOUSEENTER, 0, 0);
  EXPECT_TRUE(t->Suspended()) << "entering does not start the ticker";
  b->Perform(CM_MOUSELEAVE, 0, 0);
  EXPECT_FALSE(t->Suspended());
  EXPECT_EQ(b->HotTrackStep(), 8);
  for (int i = 1; i <= 7; ++i) {
    t->DoEvent();
    EXPECT_EQ(b->HotTrackStep(), 8 - i);
    EXPECT_FALSE(t->Suspended());
  }
  t->DoEvent();
  EXPECT_EQ(b->HotTrackStep(), 0);
  EXPECT_TRUE(t->Suspended());

  // Re-entering during a fade sets the step back to 8 and the fade goes on.
  b->Perform(CM_MOUSEENTER, 0, 0);
  b->Perform(CM_MOUSELEAVE, 0, 0);
  t->DoEvent();
  t->DoEvent();
  b->Perform(CM_MOUSEENTER, 0, 0);
  EXPECT_EQ(b->HotTrackStep(), 8);
  EXPECT_FALSE(t->Suspended());
  EXPECT_TRUE(b->CursorOnButton());
  // The GUI timer drives it to the end by itself.
  EXPECT_TRUE(plat::test::ProcessUntil([&] { return t->Suspended(); }));
  EXPECT_EQ(b->HotTrackStep(), 0);

  // Switching SlowDecease off during a fade drops the ticker and the step.
  b->Perform(CM_MOUSELEAVE, 0, 0);
  b->Perform(CM_MOUSEENTER, 0, 0);
  b->Perform(CM_MOUSELEAVE, 0, 0);
  ASSERT_FALSE(t->Suspended());
  b->SetSlowDecease(false);
  EXPECT_EQ(b->FadeThread(), nullptr);
  EXPECT_EQ(b->HotTrackStep(), 0);

  // A disabled button does not turn hot.
  b->SetEnabled(false);
  b->Perform(CM_MOUSEENTER, 0, 0);
  EXPECT_EQ(b->HotTrackStep(), 0);
  EXPECT_FALSE(b->CursorOnButton());
}

TEST(LbButton, FadeTickerIsMadeAtOnceAndStoppedOnDestruction) {
  auto form = ShownForm(200, 60);
  auto* b = new TLbButton(form.get());
  b->SetParent(form.get());
  ASSERT_NE(b->FadeThread(), nullptr);
  EXPECT_TRUE(b->FadeThread()->Suspended());
  b->SetSlowDecease(true);
  b->Perform(CM_MOUSEENTER, 0, 0);
  b->Perform(CM_MOUSELEAVE, 0, 0);
  EXPECT_FALSE(b->FadeThread()->Suspended());
  // Freed while its fade runs: nothing may tick afterwards.
  delete b;
  Flush();
  EXPECT_TRUE(plat::test::ProcessUntil([] { return true; }, 100));
}

// A click pops up the button's menu: the push button after OnClick, the
// speed button before it.
TEST(LbButtons, ClickPopsUpTheMenu) {
  for (const bool speed : {false, true}) {
    auto form = ShownForm(300, 100);
    auto* menu = new TPopupMenu(form.get());
    auto* item = new TMenuItem(menu);
    item->SetCaption("Eins");
    menu->Items()->Add(item);
    std::string order;
    menu->OnPopup = [&](TObject*) { order += "popup "; };
    TControl* b = speed ? static_cast<TControl*>(new TLbSpeedButton(form.get()))
                        : static_cast<TControl*>(new TLbButton(form.get()));
    if (auto* s = dynamic_cast<TLbSpeedButton*>(b)) s->OnClick = [&](TObject*) { order += "click "; };
    if (auto* p = dynamic_cast<TLbButton*>(b)) p->OnClick = [&](TObject*) { order += "click "; };
    b->SetParent(form.get());
    b->SetBounds(10, 10, 100, 23);
    b->SetPopupMenu(menu);
    Flush();
    PressRelease(b, Point(5, 5), Point(5, 5));
    EXPECT_EQ(order, speed ? "popup click " : "click popup ");
    menu->CloseMenu();
    Flush();
  }
}

// What the windowed push button shows: the face, the parent through the
// corners of a modern face, and the focus rectangle (not on a shape face).
// A shown form with a push button at (10, 10) and an edit box to take the
// focus from it.
struct FocusForm {
  std::unique_ptr<TForm> Form = ShownForm(200, 80);
  TEdit* Other = new TEdit(Form.get());
  TLbButton* B = new TLbButton(Form.get());
  explicit FocusForm(int32_t W) {
    Other->SetParent(Form.get());
    Other->SetBounds(120, 10, 60, 21);
    B->SetParent(Form.get());
    B->SetBounds(10, 10, W, 30);
  }
};

TEST(LbButton, PaintsFaceCornersAndFocus) {
  FocusForm ff(100);
  TForm* form = ff.Form.get();
  TEdit* other = ff.Other;
  TLbButton* b = ff.B;
  form->SetColor(RGB(1, 2, 3));
  b->SetColorStyle(lcsChrome);
  Flush();
  TBitmap shot;
  form->PaintTo(shot);
  EXPECT_EQ(test::Px(shot, 10, 10), RGB(1, 2, 3)) << "the rounded corner shows the form";
  EXPECT_EQ(test::Px(shot, 10, 25), clGray) << "the rounded outline";
  // The focus rectangle runs along x = 4 inside the button.
  auto focusEdge = [&](TLbButtonStyle Style) {
    b->SetStyle(Style);
    other->SetFocus();
    Flush();
    TBitmap a, f;
    form->PaintTo(a);
    b->SetFocus();
    Flush();
    form->PaintTo(f);
    int differing = 0;
    for (int32_t y = 10 + 4; y < 10 + 26; ++y) differing += test::Px(a, 14, y) != test::Px(f, 14, y);
    return differing;
  };
  EXPECT_GT(focusEdge(bsModern), 0);
  EXPECT_EQ(focusEdge(bsShape), 0);
}

// The focused old-style push button: its face is drawn two pixels smaller,
// shifted into a black frame; focus makes the push button hot.
TEST(LbButton, FocusedOldStyleFaceSitsInABlackFrame) {
  FocusForm ff(80);
  TEdit* other = ff.Other;
  TLbButton* b = ff.B;
  b->SetStyle(bsOld);
  b->SetColor(RGB(10, 20, 30));
  b->SetHotTrackColor(RGB(200, 100, 50));
  b->SetLightColor(RGB(0, 255, 0));
  b->SetShadowColor(RGB(255, 0, 0));
  auto strip = test::GlyphStrip(4);
  b->SetGlyph(strip.get());
  other->SetFocus();
  Flush();
  TBitmap shot;
  b->PaintTo(shot);
  EXPECT_EQ(test::Px(shot, 0, 0), RGB(0, 255, 0)) << "unfocused: the face fills the button";
  EXPECT_EQ(test::Px(shot, 35 + 4, 10 + 4), test::kCellColors[0]) << "not hot";
  b->SetFocus();
  Flush();
  b->PaintTo(shot);
  for (const TPoint p : {Point(0, 0), Point(79, 0), Point(0, 29), Point(79, 29), Point(40, 0), Point(0, 15)})
    EXPECT_EQ(test::Px(shot, p.X, p.Y), clBlack) << p.X << "," << p.Y;
  EXPECT_EQ(test::Px(shot, 1, 1), RGB(0, 255, 0)) << "the face's top-left corner, moved in by one";
  EXPECT_EQ(test::Px(shot, 78, 28), ColorToRGBValue(cl3DDkShadow)) << "its bottom-right corner";
  // The glyph of the 78 x 28 face, centred, lands where it was; focus
  // makes the button hot (the hot cell), the colour follows the pointer only.
  EXPECT_EQ(test::Px(shot, 35 + 4, 10 + 4), test::kCellColors[3]);
  EXPECT_EQ(test::Px(shot, 20, 20), RGB(10, 20, 30));
}

// A transparent speed button draws no background: the parent shows through.
TEST(LbSpeedButton, TransparentShowsTheParent) {
  auto form = ShownForm(200, 80);
  form->SetColor(RGB(1, 2, 3));
  auto* b = new TLbSpeedButton(form.get());
  b->SetParent(form.get());
  b->SetBounds(10, 10, 80, 30);
  b->SetColor(RGB(90, 90, 90));
  Flush();
  TBitmap shot;
  form->PaintTo(shot);
  EXPECT_EQ(test::Px(shot, 50, 25), RGB(90, 90, 90));
  b->SetTransparent(true);
  Flush();
  form->PaintTo(shot);
  EXPECT_EQ(test::Px(shot, 50, 25), RGB(1, 2, 3));
  EXPECT_EQ(test::Px(shot, 10, 10), clWhite) << "the border stays";
}

}  // namespace
}  // namespace hair
