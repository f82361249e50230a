// TIETextControl: painting through the back buffer (with the see-through
// background), the caret, the mouse, the font and colour dialogs and the
// window messages of the editor.
#include <cmath>

#include "imaging/model/iecanvas.h"
#include "imaging/vector/textcontrol.h"
#include "imaging/vector/textcontrol_p.h"
#include "platform/graphics/bitmap.h"
#include "platform/services/uiservices.h"
#include "platform/windowing/keys.h"
#include "platform/windowing/messages.h"

namespace ie {

void TIETextControl::Paint() {
  if (!Visible() || !Parent()) return;
  DestroyCaret();
  TCanvas* cv = Canvas();
  const int32_t w = ClientWidth(), h = ClientHeight();
  const TRect all{0, 0, w, h};
  if (fBrush->Style() != bsSolid && UnderBuffer)
    cv->CopyRect(all, UnderBuffer->Canvas(), TRect{Left(), Top(), Left() + w, Top() + h});
  if (fBrush->Style() != bsClear) {
    cv->Brush()->SetColor(fBrush->Color());
    cv->Brush()->SetStyle(fBrush->Style());
    cv->FillRect(all);
  }
  {
    TIECanvas c(cv, false, true);
    PaintTo(&c, 0, 0, static_cast<int32_t>(std::trunc(w / Zoom)), static_cast<int32_t>(std::trunc(h / Zoom)));
  }
  CreateCaret(1, fCaretH);
  SetCaretPos(fCaretX, fCaretY);
  ShowCaret();
}

// The caret goes from the press anchor to (X, Y), the selection spanning
// the move.
void TIETextControl::SelectFromAnchor(int32_t X, int32_t Y) {
  HitTest(fMouseDownX, fMouseDownY);
  const int32_t old = fInsertPos;
  HitTest(X, Y);
  if (fInsertPos == old) return;
  FollowSelection(old, fInsertPos, true);
  Update();
}

void TIETextControl::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  TCustomControl::MouseDown(Button, Shift, X, Y);
  if (!Focused() && CanFocus()) SetFocus();
  if (Shift.Contains(ssShift)) {
    SelectFromAnchor(X, Y);
  } else {
    fSelStart = fSelStop = 0;
    HitTest(X, Y);
  }
  fMouseDownX = X;
  fMouseDownY = Y;
  Update();
  if (OnCursorMoved) OnCursorMoved(this);
}

void TIETextControl::MouseMove(TShiftState Shift, int32_t X, int32_t Y) {
  TCustomControl::MouseMove(Shift, X, Y);
  if (!Shift.Contains(ssLeft)) return;
  fSelStart = fSelStop = 0;
  SelectFromAnchor(X, Y);
  if (OnCursorMoved) OnCursorMoved(this);
}

// After the platform's own handling of the double-click (which presses the
// button once more and so clears the selection), the word at the caret is
// selected.
void TIETextControl::SelectWord() {
  const int32_t n = TextLength();
  if (n == 0) return;
  fSelStart = fSelStop = 0;
  const int32_t start = WordLeft(fInsertPos);
  int32_t end = WordRight(fInsertPos);
  while (end > 0 && static_cast<uint8_t>(fText[static_cast<size_t>(end)]) <= 32) --end;
  ++end;
  fInsertPos = end;
  TakeFormatBeforeCaret();
  SetSelection(start, end);
  Update();
}

void TIETextControl::ChooseFont() {
  if (fIsFontLocked) return;
  TFont f;
  f.SetName(InsertingCharInfo.Name());
  f.SetHeight(InsertingCharInfo.height);
  f.SetStyle(TextStylesOf(InsertingCharInfo.style));
  f.SetColor(InsertingCharInfo.color);
  if (UIServices().FontDialog(f)) SetXFont(&f);
  Update();
}

void TIETextControl::ChooseBackColor() {
  if (fIsFontLocked) return;
  TColor c = InsertingCharInfo.brushColor;
  if (UIServices().ColorDialog(c)) SetXBackColor(c);
  Update();
}

void TIETextControl::WndProc(TMessage& Message) {
  switch (Message.Msg) {
    case WM_ERASEBKGND:
      Message.Result = 0;
      return;
    case WM_CUT:
    case WM_COPY:
    case WM_PASTE: {
      uint16_t key = Message.Msg == WM_CUT ? 'X' : Message.Msg == WM_COPY ? 'C' : 'V';
      KeyDown(key, TShiftState{ssCtrl});
      return;
    }
    case CM_WANTSPECIALKEY: {
      TCustomControl::WndProc(Message);
      if (TextEditorWantsKey(Message.WParam)) {
        Message.Result = 1;
        // The key-up handling only fires OnKeyUp.
        uint16_t key = static_cast<uint16_t>(Message.WParam);
        KeyUp(key, KeyDataToShiftState(Message.LParam));
      }
      return;
    }
    default:
      break;
  }
  TCustomControl::WndProc(Message);
  if (Message.Msg == WM_LBUTTONDBLCLK) SelectWord();
  if (Message.Msg == WM_SIZE) Update();
  if (Message.Msg == WM_KILLFOCUS) DestroyCaret();
}

}  // namespace ie
