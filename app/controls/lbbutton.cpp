/*
 * Turns mouse, keyboard, accelerator and dialog-key input into clicks of the push button and
 * paints its face. The handlers mark a press in bDown and end in Click, which has ClickAction use
 * up the press, raise OnClick, pass the modal result to the form and open the pop-up menu. Paint
 * reads the same bDown through FaceDown, so the face and the click logic share one state. Return
 * and Space on the focused button also need fKeyDown, which ties a key's release to its press.
 */
#include "app/controls/lbbutton.h"

#include <cctype>

#include "app/controls/lbresources_p.h"
#include "platform/services/menus.h"
#include "platform/services/stdctrls.h"

namespace hair {

namespace {

// A ModalResult of 0 makes ClickAction leave the form alone, so the help and close kinds end no
// dialog by themselves.
struct KindEntry {
  TModalResult ModalResult;
  const char* Resource;
  const char* Caption;
};

// Indexed by TLbButtonKind (bkCustom has no entry of its own).
constexpr KindEntry kKinds[] = {
    {0, "", ""},
    {1, "LBOK", "OK"},
    {2, "LBCANCEL", "Abbrechen"},
    {0, "LBHELP", "Hilfe"},
    {6, "LBYES", "Ja"},
    {7, "LBNO", "Nein"},
    {0, "LBCLOSE", "Schließen"},
    {3, "LBABORT", "Abbrechen"},
    {4, "LBRETRY", "Wiederholen"},
    {5, "LBIGNORE", "Ignorieren"},
    {12, "LBALL", "Alle"},
};

// The first form up the owner chain.
TCustomForm* OwningForm(const TComponent* C) {
  // The walk starts at the owner, so C itself is not considered; without a form above it the
  // result is null.
  for (TComponent* o = C->Owner(); o != nullptr; o = o->Owner())
    if (auto* f = dynamic_cast<TCustomForm*>(o)) return f;
  return nullptr;
}

// Judges by class name, ignoring case: a name like TLbButton counts, TRadioButton does not, so a
// focused radio button does not stop the default and cancel buttons.
bool IsButtonClass(const TControl* C) {
  std::string name = C->ClassName();
  for (char& ch : name) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return name.find("BUTTON") != std::string::npos && name.find("RADIOBUTTON") == std::string::npos;
}

}  // namespace

TLbButton::TLbButton(TComponent* AOwner) : TLbButtonBase<TCustomControl>(AOwner) {
  SetControlStyle({csCaptureMouse, csSetCaption});
  SetTabStop(true);
  SetColor(clBtnFace);
  FAlignment = taCenter;
  FShadowColor = clGray;
  CreateFadeThread();
}

TLbButton::~TLbButton() = default;

void TLbButton::SetKind(TLbButtonKind v) {
  if (v == FKind) return;
  FKind = v;
  if (v == bkCustom || v > bkAll) return;
  const KindEntry& k = kKinds[v];
  // The fields are written directly because SetGlyph and SetModalResult would turn the kind back
  // into bkCustom. For example bkRetry, value 8, loads LBRETRY, sets modal result 4 and the
  // caption Wiederholen.
  FGlyph = LbResourceBitmap(k.Resource);
  FNumGlyphs = 2;
  FModalResult = k.ModalResult;
  SetCaption(k.Caption);
  Invalidate();
}

void TLbButton::SetModalResult(TModalResult v) {
  FModalResult = v;
  FKind = bkCustom;
}

void TLbButton::SetGlyph(TBitmap* v) {
  TLbButtonBase<TCustomControl>::SetGlyph(v);
  FKind = bkCustom;
}

void TLbButton::SetStyle(TLbButtonStyle v) {
  if (v == FStyle) return;
  FStyle = v;
  // The transparent extended style follows the style; a window not made
  // yet gets it when it is created.
  if (HandleAllocated()) RecreateWnd();
  Invalidate();
}

void TLbButton::CreateParams(TCreateParams& Params) {
  TLbButtonBase<TCustomControl>::CreateParams(Params);
  Params.ExStyle = SeeThrough() ? WS_EX_TRANSPARENT : 0;
}

void TLbButton::WMEraseBkgnd(TMessage& M) {
  // A see-through face starts from the parent's pixels: erasing would
  // cover them.
  if (SeeThrough()) {
    // A result of 1 tells Windows that the background has been dealt with.
    M.Result = 1;
    return;
  }
  TLbButtonBase<TCustomControl>::WMEraseBkgnd(M);
}

void TLbButton::SetEnabled(bool v) {
  TLbButtonBase<TCustomControl>::SetEnabled(v);
  FEnabled = v;
  // Dropping the press keeps a button that is disabled while held down from clicking when the
  // mouse button or key comes up.
  bDown = false;
  fKeyDown = false;
  Repaint();
}

// Focus counts as hot, so a focused flat face shows its border and the hot font and glyph cell can
// apply; the hot colour follows FHotTrackStep instead.
bool TLbButton::FaceHot() const { return bCursorOnButton || Focused(); }

void TLbButton::Paint() {
  if (!Visible() || ComponentState().Contains(csLoading) || ComponentState().Contains(csDestroying)) return;
  const int32_t W = Width(), H = Height();
  if (FStyle == bsOld && Focused()) {
    // The focused old-style face sits inside a black frame.
    std::unique_ptr<TBitmap> bmp = NewFaceBitmap();
    // The face is drawn two pixels smaller, shifted by one and then framed: at W = 100 it fills
    // columns 1 to 98 and the frame takes 0 and 99.
    TLbFaceParams p = FaceParams(W - 2, H - 2);
    if (bDown) p.LightColor = FShadowColor;
    TCanvas* bc = bmp->Canvas();
    DrawLbButtonFace(bc, p);
    bc->CopyRect(Rect(1, 1, W, H), bc, Rect(0, 0, W - 1, H - 1));
    // DrawLbButtonFace leaves the brush clear, and the frame needs a solid one.
    bc->Brush()->SetStyle(bsSolid);
    bc->Brush()->SetColor(clBlack);
    bc->FrameRect(Rect(0, 0, W, H));
    Canvas()->Draw(0, 0, bmp.get());
  } else {
    PaintFace(Canvas());
  }
  if (Focused() && Enabled() && FStyle != bsShape) Canvas()->DrawFocusRect(Rect(4, 4, W - 4, H - 4));
}

void TLbButton::ClickAction() {
  if (!Visible() || !Enabled() || !bDown) return;
  // The press is used up before OnClick runs, so the button does not count as held down while a
  // handler shows a dialog. FModalResult is read after OnClick, which may therefore change it.
  bDown = false;
  if (OnClick) OnClick(this);
  if (FModalResult != 0)
    if (TCustomForm* form = GetParentForm()) form->SetModalResult(FModalResult);
  if (auto* menu = dynamic_cast<TPopupMenu*>(PopupMenu())) {
    const TPoint p = ClientToScreen(Point(0, Height()));
    menu->Popup(p.X, p.Y);
  }
}

void TLbButton::Click() {
  // ClickAction ignores a button that is not down, so a click from code has to mark the press
  // itself.
  bDown = true;
  ClickAction();
  TLbButtonBase<TCustomControl>::Click();
}

void TLbButton::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  if (Button == mbLeft && Enabled()) {
    // Set before SetFocus, since the focus change repaints the face.
    bDown = true;
    if (CanFocus()) SetFocus();
    Repaint();
  }
  TLbButtonBase<TCustomControl>::MouseDown(Button, Shift, X, Y);
}

void TLbButton::MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  TLbButtonBase<TCustomControl>::MouseUp(Button, Shift, X, Y);
  // A press that began on the button clicks it wherever it is released.
  if (bDown) Click();
  // ClickAction returns without clearing bDown on a hidden or disabled button, so it is cleared
  // here as well.
  bDown = false;
  Repaint();
}

void TLbButton::KeyDown(uint16_t& Key, TShiftState Shift) {
  TLbButtonBase<TCustomControl>::KeyDown(Key, Shift);
  if ((Key == VK_RETURN || Key == VK_SPACE) && Enabled()) {
    bDown = true;
    fKeyDown = true;
    Repaint();
  }
}

void TLbButton::KeyUp(uint16_t& Key, TShiftState Shift) {
  TLbButtonBase<TCustomControl>::KeyUp(Key, Shift);
  // Only a key that went down on the button clicks it: the release of the
  // Return that closed the dialog this button opened is no click.
  if ((Key == VK_RETURN || Key == VK_SPACE) && fKeyDown) {
    // Cleared before Click, because OnClick may run a dialog and a further release must not click
    // again.
    fKeyDown = false;
    Click();
  }
  Repaint();
}

void TLbButton::CMDialogChar(TMessage& M) {
  if (IsAccel(static_cast<char32_t>(M.WParam), Caption()) && Visible() && Enabled() && Parent() != nullptr &&
      Parent()->IsShowing()) {
    bDown = true;
    Click();
    M.Result = 1;
    return;
  }
  TLbButtonBase<TCustomControl>::CMDialogChar(M);
}

void TLbButton::CMDialogKey(TMessage& M) {
  const uint16_t key = static_cast<uint16_t>(M.WParam);
  if (((key == VK_RETURN && FDefault) || (key == VK_ESCAPE && FCancel)) && KeyDataToShiftState(M.LParam).Empty() &&
      Visible() && Enabled()) {
    const TCustomForm* form = OwningForm(this);
    const TWinControl* active = form != nullptr ? form->ActiveControl() : nullptr;
    // While another button has the focus the key goes to the base handling; with no owning form or
    // no active control the click goes ahead.
    if (active == nullptr || !IsButtonClass(active)) {
      bDown = true;
      Click();
      M.Result = 1;
      return;
    }
  }
  TLbButtonBase<TCustomControl>::CMDialogKey(M);
}

void TLbButton::CMFocusChanged(TMessage& M) {
  TLbButtonBase<TCustomControl>::CMFocusChanged(M);
  Repaint();
}

}  // namespace hair
