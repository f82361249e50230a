/*
 * Turns mouse presses, accelerator keys and property changes into changes of one pressed flag,
 * FDown, and repaints after them. The mouse handlers call the base class first and then SetDown,
 * which also releases the other buttons of a group. The accelerator path sets the flag directly
 * around Click. Drawing is left to the base's PaintFace.
 */
#include "app/controls/lbspeedbutton.h"

#include "platform/services/menus.h"
#include "platform/services/stdctrls.h"

namespace hair {

TLbSpeedButton::TLbSpeedButton(TComponent* AOwner) : TLbButtonBase<TGraphicControl>(AOwner) {
  FAlignment = taLeftJustify;
  FShadowColor = clBlack;
}

TLbSpeedButton::~TLbSpeedButton() = default;

// A transparent face shows the parent through, so it is invalidated rather than repainted on its
// own.
void TLbSpeedButton::RepaintFace() {
  if (FTransparent)
    Invalidate();
  else
    Repaint();
}

// The early return also ends the recursion: a button being released runs this same loop and calls
// back into the one being pressed, which is still up.
void TLbSpeedButton::SetDown(bool v) {
  if (v == FDown) return;
  if (FGroupIndex != 0 && Parent() != nullptr) {
    for (int32_t i = 0; i < Parent()->ControlCount(); ++i) {
      auto* other = dynamic_cast<TLbSpeedButton*>(Parent()->Controls(i));
      if (other != nullptr && other != this && other->FGroupIndex == FGroupIndex) other->SetDown(false);
    }
  }
  // Stored after the loop on purpose. Were it set earlier, the released button's own loop would
  // find this one down and try to release it.
  FDown = v;
  RepaintFace();
}

void TLbSpeedButton::SetGroupIndex(int32_t v) {
  if (v == FGroupIndex) return;
  FGroupIndex = v;
  RepaintFace();
}

void TLbSpeedButton::SetTransparent(bool v) {
  if (v == FTransparent) return;
  FTransparent = v;
  if (v)
    Invalidate();
  else
    Repaint();
}

void TLbSpeedButton::SetColorWhenDown(TColor v) {
  if (v == FColorWhenDown) return;
  FColorWhenDown = v;
  RepaintFace();
}

void TLbSpeedButton::SetStyle(TLbButtonStyle v) {
  // The gradient of bsModern would need a display of more than 8 bits per
  // pixel; every display this runs on has that, so the style is kept.
  TLbButtonBase<TGraphicControl>::SetStyle(v);
}

void TLbSpeedButton::Paint() {
  if (!Visible() || ComponentState().Contains(csLoading)) return;
  PaintFace(Canvas());
}

void TLbSpeedButton::Click() {
  if (auto* menu = dynamic_cast<TPopupMenu*>(PopupMenu())) {
    // The client point (0, Height) is the bottom-left corner: a button 24 high at screen (100, 50)
    // opens its menu at (100, 74).
    const TPoint p = ClientToScreen(Point(0, Height()));
    menu->Popup(p.X, p.Y);
  }
  TLbButtonBase<TGraphicControl>::Click();
}

void TLbSpeedButton::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  TLbButtonBase<TGraphicControl>::MouseDown(Button, Shift, X, Y);
  if (Button != mbLeft) return;
  // An ungrouped button, or a grouped one that is up, goes down. A grouped button that is already
  // down comes up only with FAllowAllUp; otherwise the press changes nothing.
  if (FGroupIndex == 0 || !FDown)
    SetDown(true);
  else if (FAllowAllUp)
    SetDown(false);
}

void TLbSpeedButton::MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  TLbButtonBase<TGraphicControl>::MouseUp(Button, Shift, X, Y);
  // An ungrouped button springs back after its click.
  if (FGroupIndex == 0) SetDown(false);
}

void TLbSpeedButton::CMDialogChar(TMessage& M) {
  if (IsAccel(static_cast<char32_t>(M.WParam), Caption()) && Enabled() && Visible() && Parent() != nullptr &&
      Parent()->IsShowing()) {
    // Shown pressed for the click, then back to the state it had.
    const bool old = FDown;
    // Written directly, not through SetDown, so the other buttons of the group keep their state
    // during the click.
    FDown = true;
    RepaintFace();
    Click();
    FDown = old;
    RepaintFace();
    // Marks the key as handled; a key that does not match goes on to the base class.
    M.Result = 1;
    return;
  }
  TLbButtonBase<TGraphicControl>::CMDialogChar(M);
}

void TLbSpeedButton::CMEnabledChanged(TMessage& M) {
  TLbButtonBase<TGraphicControl>::CMEnabledChanged(M);
  RepaintFace();
}

}  // namespace hair
