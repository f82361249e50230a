// The memo editor in a shown form: selecting with the mouse (press, drag,
// Shift+press, double-click), the font and colour dialogs through scripted
// UI services, the locked font, and the see-through background.
#include <gtest/gtest.h>

#include <memory>

#include "imaging/vector/textcontrol.h"
#include "imaging/vector/vectorunit.h"
#include "platform/graphics/bitmap.h"
#include "platform/services/uiservices.h"
#include "platform/windowing/forms.h"
#include "platform/windowing/messages.h"
#include "tests/support/guiloop.h"

using namespace ie;
using namespace plat;

namespace {

// The vector unit's start-up makes the memo shortcuts.
const bool kUnitStarted = (IEInitVectorUnit(), true);

// The editor with its key handling open to the tests.
struct Editor : TIETextControl {
  using TIETextControl::KeyDown;
  using TIETextControl::TIETextControl;
};

struct ShownEditor {
  std::unique_ptr<TForm> form;
  Editor* e = nullptr;
  explicit ShownEditor(const std::string& Text) {
    form = std::make_unique<TForm>(nullptr);
    form->SetBounds(0, 0, 300, 200);
    e = new Editor(form.get());
    e->SetParent(form.get());
    e->SetBounds(10, 10, 200, 100);
    e->DefaultFont()->SetName("DejaVu Sans");
    e->DefaultFont()->SetHeight(-12);
    e->LendText(Text, {}, {});
    e->Init();
    form->Show();
    test::Flush();
    Paint();
  }
  void Paint() {
    TBitmap b;
    e->PaintTo(b);
  }
  // A client point on the left edge of character i.
  LPARAM At(int i) { return PointToLParam(e->PosX(i), e->PosY(i) + 3); }
};

struct ScriptedUI {
  TScriptedUIServices* Services;
  std::unique_ptr<IUIServices> Saved;
  ScriptedUI() {
    auto s = std::make_unique<TScriptedUIServices>();
    Services = s.get();
    Saved = SetUIServices(std::move(s));
  }
  ~ScriptedUI() { SetUIServices(std::move(Saved)); }
};

}  // namespace

TEST(TextMouse, PressDragShiftPressAndDoubleClickSelect) {
  ShownEditor s("alpha beta gamma");
  int moved = 0;
  s.e->OnCursorMoved = [&](TObject*) { ++moved; };
  s.e->Perform(WM_LBUTTONDOWN, MK_LBUTTON, s.At(1));
  EXPECT_EQ(s.e->InsertPos(), 1);
  s.Paint();
  s.e->Perform(WM_MOUSEMOVE, MK_LBUTTON, s.At(4));
  s.e->Perform(WM_LBUTTONUP, 0, s.At(4));
  EXPECT_EQ(s.e->SelStart(), 1);
  EXPECT_EQ(s.e->SelStop(), 4);
  EXPECT_EQ(moved, 2);
  s.Paint();
  s.e->Perform(WM_LBUTTONDOWN, MK_LBUTTON | MK_SHIFT, s.At(8));
  s.e->Perform(WM_LBUTTONUP, MK_SHIFT, s.At(8));
  EXPECT_EQ(s.e->SelStart(), 1);
  EXPECT_EQ(s.e->SelStop(), 8);

  s.Paint();
  s.e->Perform(WM_LBUTTONDOWN, MK_LBUTTON, s.At(8));
  s.e->Perform(WM_LBUTTONUP, 0, s.At(8));
  s.Paint();
  s.e->Perform(WM_LBUTTONDBLCLK, MK_LBUTTON, s.At(8));
  s.e->Perform(WM_LBUTTONUP, 0, s.At(8));
  EXPECT_EQ(s.e->SelStart(), 6);
  EXPECT_EQ(s.e->SelStop(), 10);
}

TEST(TextMouse, DialogsChangeTheSelectionUnlessTheFontIsLocked) {
  ShownEditor s("abc");
  ScriptedUI ui;
  s.e->SetSelection(0, 2);
  ui.Services->ExpectFont(std::make_pair(std::string("DejaVu Serif"), 20)).ExpectColor(clRed);
  s.e->Perform(WM_KEYDOWN, 'F', 0);  // no Ctrl: no dialog
  uint16_t f = 'F', g = 'G';
  // Ctrl+F and Ctrl+G through the control's key handling.
  s.e->KeyDown(f, TShiftState{ssCtrl});
  s.e->KeyDown(g, TShiftState{ssCtrl});
  const auto& fm = s.e->TextFormat();
  const auto& r = s.e->TextFormatRef();
  EXPECT_EQ(fm[r[0]].Name(), "DejaVu Serif");
  EXPECT_EQ(fm[r[1]].brushColor, clRed);
  EXPECT_EQ(fm[r[2]].Name(), "DejaVu Sans");

  // Locked: no dialog opens (the scripted services would fail on one).
  s.e->SetIsFontLocked(true);
  s.e->KeyDown(f, TShiftState{ssCtrl});
  s.e->KeyDown(g, TShiftState{ssCtrl});
  EXPECT_EQ(ui.Services->Shown().size(), 2u);
}

TEST(TextMouse, ClearBrushShowsThePictureBelowAndHatchDrawsOverIt) {
  ShownEditor s("");
  TBitmap under;
  under.SetPixelFormat(pf24bit);
  under.SetSize(300, 200);
  under.Canvas()->Brush()->SetColor(clLime);
  under.Canvas()->FillRect(TRect{0, 0, 300, 200});
  s.e->UnderBuffer = &under;
  s.e->BorderPen()->SetStyle(psClear);
  struct Case {
    TBrushStyle style;
    bool limeShows;
    bool blueShows;
  };
  for (const Case c : {Case{bsSolid, false, true}, Case{bsClear, true, false}, Case{bsCross, true, true}}) {
    s.e->Brush()->SetColor(clBlue);
    s.e->Brush()->SetStyle(c.style);
    TBitmap shot;
    s.e->PaintTo(shot);
    bool lime = false, blue = false;
    for (int y = 20; y < 80; ++y)
      for (int x = 20; x < 180; ++x) {
        const TColor p = shot.Canvas()->Pixels(x, y);
        lime |= p == clLime;
        blue |= p == clBlue;
      }
    EXPECT_EQ(lime, c.limeShows) << int(c.style);
    EXPECT_EQ(blue, c.blueShows) << int(c.style);
  }
}
