/*
 * Sends key and mouse events to bit buttons, plain buttons and speed buttons and checks which one
 * answers. The dialog tests share Dialog, whose three buttons carry different modal results, so
 * the form's ModalResult tells which of them was clicked. Keys go to the Qt widget of the edit box
 * or of the form, after the focus has been placed. The speed button tests follow the down state
 * and the click counts through a group, then read painted pixels to check a glyph.
 */
#include "platform/services/buttons.h"

#include <gtest/gtest.h>

#include <QTimer>

#include "platform/services/stdctrls.h"
#include "tests/platform/controls/controls_helpers.h"

namespace plat {
namespace {

using test::ClickAt;
using test::Flush;
using test::KeyTo;
using test::LineOf;

// The folder dialog's shape: an edit box, OK (default) and Cancel (cancel).
struct Dialog {
  std::unique_ptr<TForm> Form = std::make_unique<TForm>(nullptr);
  TEdit* Edit = new TEdit(Form.get());
  TBitBtn* Ok = new TBitBtn(Form.get());
  TBitBtn* Cancel = new TBitBtn(Form.get());
  TButton* Other = new TButton(Form.get());
  Dialog() {
    Form->SetBounds(20, 20, 300, 150);
    // The list's type is spelled out because the elements are pointers to different classes, from
    // which the loop could not deduce one common type.
    for (TWinControl* c : std::initializer_list<TWinControl*>{Edit, Ok, Cancel, Other}) c->SetParent(Form.get());
    Edit->SetBounds(10, 10, 200, 21);
    Ok->SetBounds(10, 50, 75, 25);
    Ok->SetCaption("OK");
    Ok->SetDefault(true);
    Ok->SetModalResult(mrOk);
    Cancel->SetBounds(100, 50, 75, 25);
    Cancel->SetCaption("Cancel");
    Cancel->SetCancel(true);
    Cancel->SetModalResult(mrCancel);
    Other->SetBounds(190, 50, 75, 25);
    // A result of its own, so a test can tell this button's answer from that of the default
    // button.
    Other->SetModalResult(mrRetry);
  }
};

TEST(DialogKeys, ReturnAndEscapeFromATextField) {
  struct Case {
    int Key;
    const char* Text;
    TModalResult Expected;
  };
  for (const Case& c : {Case{Qt::Key_Return, "\r", mrOk}, Case{Qt::Key_Escape, "\x1b", mrCancel}}) {
    Dialog d;
    d.Form->Show();
    Flush();
    d.Edit->SetFocus();
    // Cleared after showing, so the result read below can only come from the key.
    d.Form->SetModalResult(mrNone);
    KeyTo(LineOf(d.Edit), c.Key, c.Text);
    EXPECT_EQ(d.Form->ModalResult(), c.Expected) << c.Text;
  }
}

TEST(DialogKeys, ShowModalEndsWithTheDefaultButton) {
  Dialog d;
  int okClicks = 0;
  d.Ok->OnClick = [&](TObject*) { ++okClicks; };
  // ShowModal does not return until the dialog ends, so the key is queued beforehand; the zero
  // timer fires once the event loop runs.
  QTimer::singleShot(0, [&] {
    d.Edit->SetFocus();
    KeyTo(LineOf(d.Edit), Qt::Key_Return, "\r");
  });
  EXPECT_EQ(d.Form->ShowModal(), mrOk);
  EXPECT_EQ(okClicks, 1);
  // The same form runs a second time, so the mrOk of the first run must not end it or remain as
  // its result.
  QTimer::singleShot(0, [&] { KeyTo(WidgetOf(d.Form.get()), Qt::Key_Escape, "\x1b"); });
  EXPECT_EQ(d.Form->ShowModal(), mrCancel);
}

TEST(DialogKeys, AFocusedButtonTakesReturnFromTheDefault) {
  Dialog d;
  d.Form->Show();
  Flush();
  EXPECT_TRUE(d.Ok->Active());
  d.Other->SetFocus();
  // Active follows the button that Return would click: focusing Other takes it from Ok, and
  // focusing the edit box below gives it back.
  EXPECT_FALSE(d.Ok->Active());
  EXPECT_TRUE(d.Other->Active());
  KeyTo(WidgetOf(d.Form.get()), Qt::Key_Return, "\r");
  EXPECT_EQ(d.Form->ModalResult(), mrRetry);
  // Back in the text field the default button answers again.
  d.Form->SetModalResult(mrNone);
  d.Edit->SetFocus();
  EXPECT_TRUE(d.Ok->Active());
  // A disabled default button does nothing.
  d.Ok->SetEnabled(false);
  KeyTo(LineOf(d.Edit), Qt::Key_Return, "\r");
  EXPECT_EQ(d.Form->ModalResult(), mrNone);
}

TEST(DialogKeys, AcceleratorAndSpaceClick) {
  Dialog d;
  d.Form->Show();
  Flush();
  int clicks = 0;
  d.Other->SetCaption("&Retry");
  d.Other->OnClick = [&](TObject*) { ++clicks; };
  // The focus starts on another button, so finding it on Other afterwards shows that Alt+R moves
  // it as well as clicking.
  d.Ok->SetFocus();
  KeyTo(WidgetOf(d.Form.get()), Qt::Key_R, "r", Qt::AltModifier);
  EXPECT_EQ(clicks, 1);
  EXPECT_TRUE(d.Other->Focused());
  KeyTo(WidgetOf(d.Form.get()), Qt::Key_Space, " ");
  EXPECT_EQ(clicks, 2);
  // A press that leaves the button before the release is no click.
  const TPoint in = d.Other->ClientToScreen(Point(5, 5)), out = d.Other->ClientToScreen(Point(-30, 5));
  test::SendMouse(d.Other, QEvent::MouseButtonPress, in, Qt::LeftButton, Qt::LeftButton);
  // A move has no changed button, hence NoButton, while the left button still counts as held. The
  // target is x = 190 - 30 = 160 on the form, which lies over Cancel (100 to 175).
  test::SendMouse(d.Other, QEvent::MouseMove, out, Qt::NoButton, Qt::LeftButton);
  test::SendMouse(d.Other, QEvent::MouseButtonRelease, out, Qt::LeftButton, Qt::NoButton);
  Flush();
  EXPECT_EQ(clicks, 2);
}

TEST(SpeedButtons, GroupDownAndAllUp) {
  auto form = test::ShownForm();
  std::vector<TSpeedButton*> b;
  std::vector<int> clicks(3, 0);
  for (int i = 0; i < 3; ++i) {
    auto* s = new TSpeedButton(form.get());
    s->SetParent(form.get());
    s->SetBounds(10 + i * 30, 10, 23, 22);
    // The shared group index ties the three together, so pressing one releases the one that was
    // down.
    s->SetGroupIndex(1);
    s->OnClick = [&clicks, i](TObject*) { ++clicks[static_cast<size_t>(i)]; };
    b.push_back(s);
  }
  b[0]->SetDown(true);
  EXPECT_EQ(clicks[0], 0);  // from code: no click
  ClickAt(b[1], 5, 5);
  EXPECT_FALSE(b[0]->Down());
  EXPECT_TRUE(b[1]->Down());
  EXPECT_EQ(clicks[1], 1);
  // Without AllowAllUp the down button stays down when clicked again.
  ClickAt(b[1], 5, 5);
  EXPECT_TRUE(b[1]->Down());
  // The click is reported even though the button's state did not change.
  EXPECT_EQ(clicks[1], 2);
  b[1]->SetDown(false);
  // Code is held to the same rule as the mouse: the group's last down button cannot be released.
  EXPECT_TRUE(b[1]->Down());
  // AllowAllUp is shared by the group.
  b[2]->SetAllowAllUp(true);
  EXPECT_TRUE(b[0]->AllowAllUp());
  ClickAt(b[1], 5, 5);
  EXPECT_FALSE(b[1]->Down());
  // Buttons without a group never stay down.
  auto* plain = new TSpeedButton(form.get());
  plain->SetParent(form.get());
  plain->SetDown(true);
  EXPECT_FALSE(plain->Down());
}

TEST(SpeedButtons, GlyphDrawsWithItsBottomLeftColourTransparent) {
  auto form = test::ShownForm();
  auto* s = new TSpeedButton(form.get());
  s->SetParent(form.get());
  s->SetBounds(10, 10, 30, 30);
  s->SetFlat(true);
  // With transparency off the button paints its own face, which is the colour expected around the
  // glyph below.
  s->SetTransparent(false);
  TBitmap glyph(8, 8);
  glyph.Canvas()->Brush()->SetColor(clFuchsia);
  glyph.Canvas()->FillRect(Rect(0, 0, 8, 8));
  glyph.Canvas()->Brush()->SetColor(clRed);
  glyph.Canvas()->FillRect(Rect(2, 2, 6, 6));
  s->SetGlyph(&glyph);
  TBitmap out;
  form->PaintTo(out);
  // The 8-pixel glyph is centred in the 30-pixel button, so it starts at 10 + 11 = 21 both ways.
  // Pixel 24 is the glyph's (3, 3), inside the red square from 2 to 6; pixel 21 is its (0, 0),
  // fuchsia like the bottom left corner, so the face must show through.
  const int32_t gx = 10 + (30 - 8) / 2, gy = 10 + (30 - 8) / 2;
  EXPECT_EQ(test::PixelOf(out, gx + 3, gy + 3) & 0xFFFFFF, ColorToRGB(clRed) & 0xFFFFFF);
  EXPECT_EQ(test::PixelOf(out, gx, gy) & 0xFFFFFF, ColorToRGB(clBtnFace) & 0xFFFFFF);
}

}  // namespace
}  // namespace plat
