/*
 * Draws labels, push buttons, check boxes, radio buttons, group boxes and scroll bars on a canvas,
 * and turns input into clicks and scroll events. In the button family the mouse, the space bar and
 * the caption's accelerator lead to UserClick, while fPressing and fMouseInside carry the press
 * state from the input methods to the Paint methods. Scroll bar input goes through DoScroll, which
 * lets the OnScroll handler adjust the new position before it is stored. A handler may free the
 * control that called it, so several paths test IsAlive before they touch the object again.
 */
#include "platform/services/stdctrls.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <algorithm>

#include "platform/core/exceptions.h"
#include "platform/core/sysutils.h"
#include "platform/graphics/blit.h"
#include "platform/services/controls_p.h"
#include "platform/services/textfield_p.h"
#include "platform/windowing/application.h"
#include "platform/windowing/controlsupport.h"
#include "platform/windowing/qtkeys.h"
#include "platform/windowing/qtwindows.h"

namespace plat {

using namespace ctrl_detail;

// Disabled text is drawn twice for an engraved look: a light copy one pixel down and right, then a
// dark copy over it. In the reverse order the light copy would cover the dark one. The canvas font
// keeps the last colour set here, so callers assign the font again before they draw.
void DrawControlText(TCanvas* C, const std::string& Text, TRect R, uint32_t Format, bool Enabled) {
  if (!Enabled) {
    TRect rr = R;
    Offset(rr, 1, 1);
    C->Font()->SetColor(clBtnHighlight);
    C->DrawText(Text, rr, Format);
    C->Font()->SetColor(clBtnShadow);
  }
  C->DrawText(Text, R, Format);
}

// Finds the first & that is not doubled and compares the character after it with Key, both passed
// through LowerAscii. A doubled && is a literal ampersand and is skipped as a pair, so in "A&&B
// &Copy" the key c matches and b does not. Later markers are not looked at.
bool IsAccel(char32_t Key, const std::string& Text) {
  for (size_t i = 0; i < Text.size();) {
    if (Text[i] != '&') {
      NextCodePoint(Text, i);
      continue;
    }
    ++i;
    // A trailing & marks no character.
    if (i >= Text.size()) return false;
    if (Text[i] == '&') {
      ++i;
      continue;
    }
    return LowerAscii(NextCodePoint(Text, i)) == LowerAscii(Key);
  }
  return false;
}

// Drops single markers and turns && into one &, so "Save && E&xit" becomes "Save & Exit". Going
// byte by byte works for UTF-8, where the byte of & does not occur inside a longer sequence.
std::string StripHotkey(const std::string& Text) {
  std::string r;
  for (size_t i = 0; i < Text.size(); ++i) {
    if (Text[i] == '&') {
      if (i + 1 < Text.size() && Text[i + 1] == '&') {
        r += '&';
        ++i;
      }
      continue;
    }
    r += Text[i];
  }
  return r;
}

// ---------------------------------------------------------------------------
// TCustomLabel

TCustomLabel::TCustomLabel(TComponent* AOwner) : TGraphicControl(AOwner) {
  SetControlStyle({csCaptureMouse, csClickEvents, csSetCaption, csOpaque, csReplicatable, csDoubleClicks});
  fParentColor = true;
  fColor = clBtnFace;
  fWidth = 65;
  fHeight = 17;
  EnsureKeyRouting();
}

// Both Paint and AdjustBounds use these flags, so the label is measured with the same wrapping and
// prefix rules it is drawn with. A flag added to only one of them would make the size and the text
// disagree.
uint32_t TCustomLabel::TextFlags() const {
  uint32_t f = DT_EXPANDTABS;
  if (fAlignment == taRightJustify) f |= DT_RIGHT;
  if (fAlignment == taCenter) f |= DT_CENTER;
  if (fWordWrap) f |= DT_WORDBREAK;
  if (!fShowAccelChar) f |= DT_NOPREFIX;
  return f;
}

void TCustomLabel::Paint() {
  TCanvas* c = Canvas();
  const TRect r0 = Rect(0, 0, Width(), Height());
  if (!Transparent()) {
    SetBrush(c, Color());
    c->FillRect(r0);
  }
  c->Brush()->SetStyle(bsClear);
  c->SetFont(Font());
  std::string text = Caption();
  if (text.empty()) return;
  TRect r = r0;
  uint32_t flags = TextFlags();
  if (fLayout != tlTop) {
    // Measures on a copy and then moves only the top edge. Text 20 high in a label 50 high starts
    // at 30 for tlBottom and at 15 for the centred case.
    TRect calc = r0;
    c->DrawText(text, calc, flags | DT_CALCRECT);
    const int32_t h = calc.Height();
    const int32_t off = fLayout == tlBottom ? r0.Height() - h : (r0.Height() - h) / 2;
    r.Top += off;
  }
  DrawControlText(c, text, r, flags, Enabled());
}

void TCustomLabel::SetParent(TWinControl* AParent) {
  TGraphicControl::SetParent(AParent);
  AdjustBounds();  // the parent's font may differ
}

// Resizes the label to its text when fAutoSize is on. The text is measured on a 1 by 1 scratch
// bitmap, so the label's own canvas is not needed.
void TCustomLabel::AdjustBounds() {
  if (!fAutoSize || ComponentState().Contains(csDestroying)) return;
  TBitmap scratch(1, 1);
  TCanvas* c = scratch.Canvas();
  c->SetFont(Font());
  // With wrapping the present width is the limit and only the height follows the text. Without it
  // the width starts at 0 and DT_CALCRECT widens it to fit.
  TRect r = Rect(0, 0, fWordWrap ? Width() : 0, 0);
  // A space stands in for an empty caption so that the label keeps the height of one line.
  std::string text = Caption().empty() ? std::string(" ") : Caption();
  c->DrawText(text, r, TextFlags() | DT_CALCRECT);
  int32_t left = Left();
  // Moves the left edge so that the aligned edge stays put: shrinking from 65 to 45 shifts a
  // right-justified label by 20 and a centred one by 10.
  if (!fWordWrap && fAlignment == taRightJustify) left += Width() - r.Width();
  if (!fWordWrap && fAlignment == taCenter) left += (Width() - r.Width()) / 2;
  SetBounds(left, Top(), r.Width(), r.Height());
}

void TCustomLabel::SetAlignment(TAlignment v) {
  if (v == fAlignment) return;
  fAlignment = v;
  Invalidate();
}

void TCustomLabel::SetAutoSize(bool v) {
  if (v == fAutoSize) return;
  fAutoSize = v;
  AdjustBounds();
}

void TCustomLabel::SetLayout(TTextLayout v) {
  if (v == fLayout) return;
  fLayout = v;
  Invalidate();
}

void TCustomLabel::SetWordWrap(bool v) {
  if (v == fWordWrap) return;
  fWordWrap = v;
  AdjustBounds();
  Invalidate();
}

// Transparency is stored as the absence of csOpaque in the control style, so the set is read,
// changed and written back whole to keep its other members.
void TCustomLabel::SetTransparent(bool v) {
  if (v == Transparent()) return;
  TControlStyle s = ControlStyle();
  if (v)
    s.Exclude(csOpaque);
  else
    s.Include(csOpaque);
  SetControlStyle(s);
  Invalidate();
}

void TCustomLabel::SetShowAccelChar(bool v) {
  if (v == fShowAccelChar) return;
  fShowAccelChar = v;
  AdjustBounds();
  Invalidate();
}

// The free notification lets Notification clear fFocusControl when that control goes away; without
// it CMDialogChar would use a dangling pointer. The old control is released first, and null just
// detaches.
void TCustomLabel::SetFocusControl(TWinControl* v) {
  if (fFocusControl != nullptr) RemoveFreeNotification(fFocusControl);
  fFocusControl = v;
  if (v != nullptr) FreeNotification(v);
}

void TCustomLabel::Notification(TComponent* AComponent, TOperation Operation) {
  TGraphicControl::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == fFocusControl) fFocusControl = nullptr;
}

void TCustomLabel::CMTextChanged(TMessage& M) {
  (void)M;
  AdjustBounds();
  // Needed even after AdjustBounds, which returns early when fAutoSize is off.
  Invalidate();
}

void TCustomLabel::CMFontChanged(TMessage& M) {
  TGraphicControl::CMFontChanged(M);
  AdjustBounds();
  Invalidate();
}

// The label's accelerator acts for fFocusControl, since a label takes no focus itself. M.Result is
// set only when the focus is passed on.
void TCustomLabel::CMDialogChar(TMessage& M) {
  if (fFocusControl != nullptr && Enabled() && fShowAccelChar && IsAccel(static_cast<char32_t>(M.WParam), Caption()) &&
      fFocusControl->CanFocus()) {
    fFocusControl->SetFocus();
    M.Result = 1;
  }
}

// ---------------------------------------------------------------------------
// TButtonControl

TButtonControl::TButtonControl(TComponent* AOwner) : TCustomControl(AOwner) {
  SetControlStyle({csCaptureMouse, csSetCaption, csDoubleClicks, csOpaque});
  fColor = clBtnFace;
  SetTabStop(true);
  EnsureKeyRouting();
}

void TButtonControl::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  if (Button == mbLeft && Enabled()) {
    if (CanFocus() && !Focused()) SetFocus();
    fPressing = true;
    fMouseInside = true;
    Invalidate();
  }
  TCustomControl::MouseDown(Button, Shift, X, Y);
}

// Dragging off a pressed button raises its face and dragging back lowers it. fPressing stays set
// meanwhile, so a release back inside still clicks, and a repaint is asked for only when the edge
// is crossed.
void TButtonControl::MouseMove(TShiftState Shift, int32_t X, int32_t Y) {
  if (fPressing) {
    const bool inside = X >= 0 && Y >= 0 && X < Width() && Y < Height();
    if (inside != fMouseInside) {
      fMouseInside = inside;
      Invalidate();
    }
  }
  TCustomControl::MouseMove(Shift, X, Y);
}

void TButtonControl::MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  // Worked out before fPressing is cleared below. The far edges are exclusive: on a control 75
  // wide, X of 74 clicks and 75 does not.
  const bool click = Button == mbLeft && fPressing && X >= 0 && Y >= 0 && X < Width() && Y < Height();
  if (Button == mbLeft && fPressing) {
    fPressing = false;
    Invalidate();
  }
  if (click) UserClick();
  // UserClick may have freed this control.
  if (IsAlive(this)) TCustomControl::MouseUp(Button, Shift, X, Y);
}

void TButtonControl::KeyDown(uint16_t& Key, TShiftState Shift) {
  // The inherited call comes first and takes Key by reference, so if it sets Key to 0 the space
  // test below fails and no press starts.
  TCustomControl::KeyDown(Key, Shift);
  if (Key == VK_SPACE && Shift.Empty()) {
    fSpaceDown = true;
    fPressing = true;
    // Paint shows the pushed look only when fPressing and fMouseInside are both set, wherever the
    // mouse really is.
    fMouseInside = true;
    Invalidate();
  }
}

void TButtonControl::KeyUp(uint16_t& Key, TShiftState Shift) {
  TCustomControl::KeyUp(Key, Shift);
  // fSpaceDown shows that the key went down here, so a space pressed in another control and
  // released in this one does not click.
  if (Key == VK_SPACE && fSpaceDown) {
    fSpaceDown = false;
    fPressing = false;
    Invalidate();
    Key = 0;  // handled (and the click may free this control)
    UserClick();
  }
}

// Losing the focus cancels a space press, and the later key release then finds fSpaceDown false. A
// mouse press survives while the mouse is captured, because MouseUp can still end it.
void TButtonControl::WMKillFocus(TMessage& M) {
  fSpaceDown = false;
  if (fPressing && !MouseCapture()) fPressing = false;
  Invalidate();
  TCustomControl::WMKillFocus(M);
}

void TButtonControl::CMEnabledChanged(TMessage& M) {
  TCustomControl::CMEnabledChanged(M);
  // Drops a press in progress, so that a later MouseUp does not click.
  fPressing = false;
  Invalidate();
}

void TButtonControl::CMTextChanged(TMessage& M) {
  (void)M;
  Invalidate();
}

void TButtonControl::CMDialogChar(TMessage& M) {
  if (IsAccel(static_cast<char32_t>(M.WParam), Caption()) && CanFocus()) {
    SetFocus();
    // Moving the focus can run handlers that free the button. M is not part of the control, so its
    // Result can be written either way.
    if (IsAlive(this)) UserClick();
    M.Result = 1;
  }
}

// ---------------------------------------------------------------------------
// TButton

TButton::TButton(TComponent* AOwner) : TButtonControl(AOwner) {
  fWidth = 75;
  fHeight = 25;
}

void TButton::SetDefault(bool v) {
  if (v == fDefault) return;
  fDefault = v;
  // Return goes to the default button unless another button has the focus.
  TWinControl* f = FindFocusedControl();
  // A focused TButton takes the active role from the default one. Making one button the default
  // while another has the focus therefore leaves fActive false here until CMFocusChanged sees the
  // focus move.
  fActive = (f != nullptr && dynamic_cast<TButton*>(f) != nullptr) ? f == this : v;
  Invalidate();
}

// The form's modal result is set before the inherited click, so code run by that click can still
// replace it.
void TButton::Click() {
  if (TCustomForm* form = plat::GetParentForm(this)) form->SetModalResult(fModalResult);
  TButtonControl::Click();
}

// Return goes to the button with fActive, which need not be the default one, and Escape to the one
// with fCancel. Either key with a shift state falls through to the inherited handling. After Click
// the method returns without using its fields, as the handler may have freed the button.
void TButton::CMDialogKey(TMessage& M) {
  const uint16_t key = static_cast<uint16_t>(M.WParam);
  if (((key == VK_RETURN && fActive) || (key == VK_ESCAPE && fCancel)) && KeyDataToShiftState(M.LParam).Empty() &&
      CanFocus()) {
    Click();
    M.Result = 1;
    return;
  }
  TButtonControl::CMDialogKey(M);
}

// M.LParam carries the newly focused control as a pointer and may be null. When the focus is on
// something other than a TButton, such as a check box, fActive falls back to fDefault.
void TButton::CMFocusChanged(TMessage& M) {
  auto* focused = reinterpret_cast<TWinControl*>(M.LParam);
  const bool active = (focused != nullptr && dynamic_cast<TButton*>(focused) != nullptr) ? focused == this : fDefault;
  if (active != fActive) {
    fActive = active;
    Invalidate();
  }
  TButtonControl::CMFocusChanged(M);
}

void TButton::DrawFace(TCanvas* C, const TRect& Rect, bool Pushed) {
  TRect r = Rect;
  if (Pushed) Offset(r, 1, 1);
  C->Brush()->SetStyle(bsClear);
  C->SetFont(Font());
  DrawControlText(C, Caption(), r, DT_CENTER | DT_VCENTER | DT_SINGLELINE, Enabled());
}

void TButton::Paint() {
  TCanvas* C = Canvas();
  TRect r = Rect(0, 0, ClientWidth(), ClientHeight());
  SetBrush(C, Color());
  C->FillRect(r);
  const bool pushed = fPressing && fMouseInside;
  if (fActive || Focused()) {
    // The default (or focused) button wears a dark outer frame.
    C->Brush()->SetColor(clWindowFrame);
    C->FrameRect(r);
    // The frame takes one pixel on each side, so a 75 by 25 button leaves 73 by 23 for the face.
    Inflate(r, -1, -1);
  }
  TRect face = r;
  // DFCS_ADJUSTRECT shrinks face to the area inside the border, where the caption is centred. The
  // focus rectangle below is measured from r, which stays as it was.
  DrawFrameControl(C, face, DFC_BUTTON, DFCS_BUTTONPUSH | (pushed ? DFCS_PUSHED : 0u) | DFCS_ADJUSTRECT);
  DrawFace(C, face, pushed);
  if (Focused()) {
    TRect fr = r;
    Inflate(fr, -4, -4);
    DrawFocusRect(C, fr);
  }
}

// ---------------------------------------------------------------------------
// Check boxes and radio buttons

namespace {

constexpr int32_t kBoxSize = 13;

// Where the box and the text of a check or radio control go.
void CheckLayout(const TRect& Client, TLeftRight Alignment, TRect& Box, TRect& Text) {
  // A client 17 high puts the box at top 2. lrRightJustify describes the text: the box sits at the
  // left and the text starts at 17. Otherwise the box is flush right and the text area ends 4
  // pixels before it.
  const int32_t top = (Client.Height() - kBoxSize) / 2;
  if (Alignment == lrRightJustify) {
    Box = Bounds(0, top, kBoxSize, kBoxSize);
    Text = Rect(kBoxSize + 4, 0, Client.Right, Client.Bottom);
  } else {
    Box = Bounds(Client.Right - kBoxSize, top, kBoxSize, kBoxSize);
    Text = Rect(0, 0, Client.Right - kBoxSize - 4, Client.Bottom);
  }
}

void DrawCaption(TCanvas* C, TControl* Control, TRect R, bool Focused) {
  C->Brush()->SetStyle(bsClear);
  C->SetFont(Control->Font());
  if (!Control->Enabled()) C->Font()->SetColor(clGrayText);
  // DT_CALCRECT changes the rectangle it gets, so the text is measured on a copy, whose size is
  // used for the focus frame alone.
  TRect calc = R;
  C->DrawText(Control->Caption(), calc, DT_SINGLELINE | DT_VCENTER | DT_CALCRECT);
  C->DrawText(Control->Caption(), R, DT_SINGLELINE | DT_VCENTER);
  if (Focused && !Control->Caption().empty()) {
    const int32_t h = calc.Height();
    // Fits the frame to the text, one pixel outside it. With R from 0 to 17 and text 13 high, it
    // runs from 1 to 16.
    TRect fr =
        Rect(R.Left - 1, (R.Top + R.Bottom - h) / 2 - 1, R.Left + calc.Width() + 1, (R.Top + R.Bottom + h) / 2 + 1);
    DrawFocusRect(C, fr);
  }
}

}  // namespace

TCustomCheckBox::TCustomCheckBox(TComponent* AOwner) : TButtonControl(AOwner) {
  fWidth = 97;
  fHeight = 17;
}

// A real change ends in Click, whether it comes from code or from the user, while setting the same
// state again does nothing. Click is last, so handlers see the new state.
void TCustomCheckBox::SetState(TCheckBoxState v) {
  if (v == fState) return;
  fState = v;
  Invalidate();
  Click();
}

void TCustomCheckBox::SetAlignment(TLeftRight v) {
  if (v == fAlignment) return;
  fAlignment = v;
  Invalidate();
}

// With fAllowGrayed the cycle is unchecked, grayed, checked, unchecked; without it the grayed step
// is skipped. A box that is already grayed moves to checked in both cases.
void TCustomCheckBox::Toggle() {
  switch (fState) {
    case cbUnchecked: SetState(fAllowGrayed ? cbGrayed : cbChecked); break;
    case cbChecked: SetState(cbUnchecked); break;
    case cbGrayed: SetState(cbChecked); break;
  }
}

void TCustomCheckBox::Paint() {
  TCanvas* C = Canvas();
  const TRect client = Rect(0, 0, ClientWidth(), ClientHeight());
  SetBrush(C, Color());
  C->FillRect(client);
  TRect box, text;
  CheckLayout(client, fAlignment, box, text);
  TRect b = box;
  DrawEdge(C, b, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
  // DrawEdge has shrunk b to the inside of the edge, so this fill leaves the edge intact.
  SetBrush(C, (fPressing && fMouseInside) || !Enabled() ? clBtnFace : clWindow);
  C->FillRect(b);
  if (fState != cbUnchecked) {
    C->Pen()->SetStyle(psSolid);
    C->Pen()->SetWidth(1);
    C->Pen()->SetColor(fState == cbGrayed || !Enabled() ? clGrayText : clWindowText);
    // A tick: three pixels thick, from the left middle down and up right.
    const int32_t x = b.Left + 1, y = b.Top + 3;
    for (int32_t k = 0; k < 3; ++k) {
      C->MoveTo(x, y + 2 + k);
      C->LineTo(x + 2, y + 4 + k);
      C->LineTo(x + 7, y - 1 + k);
    }
  }
  DrawCaption(C, this, text, Focused());
}

TRadioButton::TRadioButton(TComponent* AOwner) : TButtonControl(AOwner) {
  fWidth = 113;
  fHeight = 17;
}

// Checking one radio button unchecks the others under the same parent, so the parent defines the
// group. The tab stop follows fChecked, which lets Tab land on the chosen button.
void TRadioButton::SetChecked(bool v) {
  if (v == fChecked) return;
  fChecked = v;
  SetTabStop(v);
  Invalidate();
  // Unchecking stops here, which keeps the loop below from recursing through the siblings and
  // keeps them from sending clicks of their own.
  if (!v) return;
  if (TWinControl* p = Parent()) {
    for (int32_t i = 0; i < p->ControlCount(); ++i)
      if (auto* r = dynamic_cast<TRadioButton*>(p->Controls(i)); r != nullptr && r != this) r->SetChecked(false);
  }
  // Runs after the siblings are cleared, so a handler finds the group already settled.
  Click();
}

void TRadioButton::SetAlignment(TLeftRight v) {
  if (v == fAlignment) return;
  fAlignment = v;
  Invalidate();
}

void TRadioButton::Paint() {
  TCanvas* C = Canvas();
  const TRect client = Rect(0, 0, ClientWidth(), ClientHeight());
  SetBrush(C, Color());
  C->FillRect(client);
  TRect box, text;
  CheckLayout(client, fAlignment, box, text);
  C->Pen()->SetStyle(psSolid);
  C->Pen()->SetWidth(1);
  C->Pen()->SetColor(clBtnShadow);
  SetBrush(C, (fPressing && fMouseInside) || !Enabled() ? clBtnFace : clWindow);
  C->Ellipse(box);
  if (fChecked) {
    C->Pen()->SetColor(Enabled() ? clWindowText : clGrayText);
    SetBrush(C, Enabled() ? clWindowText : clGrayText);
    TRect dot = box;
    // Taking 4 pixels off each side of the 13 pixel box leaves a dot 5 pixels across.
    Inflate(dot, -4, -4);
    C->Ellipse(dot);
  }
  DrawCaption(C, this, text, Focused());
}

// ---------------------------------------------------------------------------
// TCustomGroupBox

TCustomGroupBox::TCustomGroupBox(TComponent* AOwner) : TCustomControl(AOwner) {
  SetControlStyle({csAcceptsControls, csCaptureMouse, csClickEvents, csSetCaption, csDoubleClicks, csOpaque});
  fColor = clBtnFace;
  fParentColor = true;
  fWidth = 185;
  fHeight = 105;
  EnsureKeyRouting();
}

void TCustomGroupBox::Paint() {
  TCanvas* C = Canvas();
  const TRect client = Rect(0, 0, ClientWidth(), ClientHeight());
  SetBrush(C, Color());
  C->FillRect(client);
  C->SetFont(Font());
  const int32_t h = C->TextHeight("0");
  // The frame's top edge runs through the middle of the caption line: a text height of 13 puts it
  // at 5.
  TRect frame = Rect(0, h / 2 - 1, client.Right, client.Bottom);
  DrawEdge(C, frame, EDGE_ETCHED, BF_RECT);
  if (Caption().empty()) return;
  TRect t = Rect(8, 0, 0, h);
  C->DrawText(Caption(), t, DT_SINGLELINE | DT_CALCRECT);
  t.Left -= 1;
  t.Right += 1;
  SetBrush(C, Color());
  // Erases the stretch of frame behind the caption, one pixel wider than the text on both sides.
  // It must come after DrawEdge and before the text.
  C->FillRect(t);
  C->Brush()->SetStyle(bsClear);
  if (!Enabled()) C->Font()->SetColor(clGrayText);
  C->DrawText(Caption(), t, DT_SINGLELINE | DT_CENTER);
}

void TCustomGroupBox::AlignControls(TControl* AControl, TRect& R) {
  // Children align inside the frame, below the caption.
  R.Top += FontLineHeight(Font());
  // Two pixels on each side keep children off the etched edge.
  Inflate(R, -2, -2);
  TCustomControl::AlignControls(AControl, R);
}

void TCustomGroupBox::CMTextChanged(TMessage& M) {
  (void)M;
  Invalidate();
}

void TCustomGroupBox::CMDialogChar(TMessage& M) {
  if (IsAccel(static_cast<char32_t>(M.WParam), Caption()) && CanFocus()) {
    // A group box hands the focus to the first control that FindNextControl returns. The key
    // counts as handled even if there is none.
    if (TWinControl* first = FindNextControl(nullptr, true, true, false)) first->SetFocus();
    M.Result = 1;
    return;
  }
  TCustomControl::CMDialogChar(M);
}

// ---------------------------------------------------------------------------
// TScrollBar

TScrollBar::TScrollBar(TComponent* AOwner) : TCustomControl(AOwner) {
  SetControlStyle({csCaptureMouse, csDoubleClicks, csOpaque});
  fColor = clBtnFace;
  fWidth = 121;
  fHeight = GetSystemMetrics(SM_CYHSCROLL);
  SetTabStop(true);
}

void TScrollBar::SetKind(TScrollBarKind v) {
  if (v == fKind) return;
  fKind = v;
  // Swaps width and height, so a 121 by 17 bar becomes 17 by 121 at the same corner.
  SetBounds(Left(), Top(), Height(), Width());
  Invalidate();
}

void TScrollBar::SetParams(int32_t APosition, int32_t AMin, int32_t AMax) {
  // Tested before anything is stored, so a refused range leaves the bar unchanged. Equal bounds
  // are allowed.
  if (AMax < AMin) throw EInvalidOperation("Scroll bar property out of range");
  fMin = AMin;
  fMax = AMax;
  fPageSize = std::min(fPageSize, AMax - AMin + 1);
  // The highest position is the one where the last page ends at AMax: for 0..99 with a page of 10
  // it is 90. A page size of 0 or 1 allows AMax itself.
  const int32_t top = AMax - std::max(fPageSize - 1, 0);
  const int32_t p = std::clamp(APosition, AMin, std::max(AMin, top));
  Invalidate();
  // Change runs only for a new position, and last, so that OnChange sees the range, page and
  // position already updated.
  if (p != fPosition) {
    fPosition = p;
    Change();
  }
}

void TScrollBar::SetPageSize(int32_t v) {
  fPageSize = std::clamp(v, 0, fMax - fMin + 1);
  // A larger page lowers the highest position, so the current one is fitted again. On 0..99, going
  // from page 10 to 20 moves position 90 to 80 and fires Change.
  SetParams(fPosition, fMin, fMax);
}

void TScrollBar::Change() {
  if (OnChange) OnChange(this);
}

void TScrollBar::Scroll(TScrollCode ScrollCode, int32_t& ScrollPos) {
  if (OnScroll) OnScroll(this, ScrollCode, ScrollPos);
}

// Arrows are square until the bar is shorter than two of them, then each takes half the length. At
// 121 by 17 they are 17 long and leave a track of 87.
int32_t TScrollBar::ArrowSize() const {
  return fKind == sbHorizontal ? std::min(Height(), Width() / 2) : std::min(Width(), Height() / 2);
}

int32_t TScrollBar::TrackLength() const {
  return std::max(0, (fKind == sbHorizontal ? Width() : Height()) - 2 * ArrowSize());
}

TRect TScrollBar::ThumbRect() const {
  const int32_t track = TrackLength(), a = ArrowSize();
  const int32_t span = fMax - fMin + 1;
  // The thumb covers the share of the track that a page covers of the range, or is square without
  // a page size. It is at least 8 pixels long unless the track is shorter. The 64-bit product
  // avoids overflow.
  int32_t len = fPageSize > 0 ? static_cast<int32_t>(static_cast<int64_t>(track) * fPageSize / span)
                              : std::min(track, fKind == sbHorizontal ? Height() : Width());
  len = std::min(track, std::max(len, 8));
  const int32_t range = fMax - fMin - std::max(fPageSize - 1, 0);
  // Spreads the reachable positions over the free track. With a track of 87, a thumb of 8, range
  // 0..99 and page 10, position 45 gives 45 * 79 / 90 = 39 pixels.
  const int32_t off =
      range > 0 ? static_cast<int32_t>(static_cast<int64_t>(fPosition - fMin) * (track - len) / range) : 0;
  if (fKind == sbHorizontal) return Rect(a + off, 0, a + off + len, Height());
  return Rect(0, a + off, Width(), a + off + len);
}

// Reverses ThumbRect's mapping: takes the thumb's offset within the track and returns a position.
// Adding half of free rounds to the nearest, so offset 40 of 79 over a range of 90 gives (3600 +
// 39) / 79 = 46.
int32_t TScrollBar::PosFromOffset(int32_t Offset) const {
  const TRect t = ThumbRect();
  const int32_t len = fKind == sbHorizontal ? t.Width() : t.Height();
  const int32_t free = TrackLength() - len;
  const int32_t range = fMax - fMin - std::max(fPageSize - 1, 0);
  // When the thumb fills the track or one position is reachable, dragging has no meaning, and this
  // also avoids dividing by zero.
  if (free <= 0 || range <= 0) return fMin;
  return fMin + static_cast<int32_t>((static_cast<int64_t>(std::clamp(Offset, 0, free)) * range + free / 2) / free);
}

// Pos counts only for scPosition and scTrack; the other codes work from the current position.
// Scroll takes p by reference, so what is stored is the handler's value.
void TScrollBar::DoScroll(TScrollCode Code, int32_t Pos) {
  int32_t p = fPosition;
  switch (Code) {
    case scLineUp: p -= fSmallChange; break;
    case scLineDown: p += fSmallChange; break;
    case scPageUp: p -= fLargeChange; break;
    case scPageDown: p += fLargeChange; break;
    case scPosition:
    case scTrack: p = Pos; break;
    case scTop: p = fMin; break;
    case scBottom: p = fMax; break;
    case scEndScroll: break;
  }
  Scroll(Code, p);
  // scEndScroll only announces the end of the gesture and stores nothing.
  if (Code != scEndScroll && IsAlive(this)) SetPosition(p);
}

void TScrollBar::Paint() {
  TCanvas* C = Canvas();
  const TRect client = Rect(0, 0, ClientWidth(), ClientHeight());
  SetBrush(C, clScrollBar);
  C->FillRect(client);
  const int32_t a = ArrowSize();
  TRect first = fKind == sbHorizontal ? Rect(0, 0, a, client.Bottom) : Rect(0, 0, client.Right, a);
  TRect second = fKind == sbHorizontal ? Rect(client.Right - a, 0, client.Right, client.Bottom)
                                       : Rect(0, client.Bottom - a, client.Right, client.Bottom);
  for (TRect* r : {&first, &second}) {
    TRect b = *r;
    DrawFrameControl(C, b, DFC_BUTTON, DFCS_BUTTONPUSH | (Enabled() ? 0u : DFCS_INACTIVE));
    const int32_t cx = (r->Left + r->Right) / 2, cy = (r->Top + r->Bottom) / 2;
    const bool back = r == &first;
    C->Pen()->SetStyle(psSolid);
    C->Pen()->SetColor(Enabled() ? clBtnText : clGrayText);
    // Builds each arrow from four lines of 1, 3, 5 and 7 pixels. LineTo leaves out its end point,
    // hence the + 1. The first arrow widens away from its tip as k grows, and the second is its
    // mirror image.
    for (int32_t k = 0; k < 4; ++k) {
      if (fKind == sbHorizontal) {
        const int32_t x = back ? cx - 2 + k : cx + 1 - k;
        C->MoveTo(x, cy - k);
        C->LineTo(x, cy + k + 1);
      } else {
        const int32_t y = back ? cy - 2 + k : cy + 1 - k;
        C->MoveTo(cx - k, y);
        C->LineTo(cx + k + 1, y);
      }
    }
  }
  // A disabled bar or a range of one value shows no thumb.
  if (Enabled() && fMax > fMin) {
    TRect t = ThumbRect();
    DrawFrameControl(C, t, DFC_BUTTON, DFCS_BUTTONPUSH);
  }
}

void TScrollBar::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  TCustomControl::MouseDown(Button, Shift, X, Y);
  if (Button != mbLeft || !Enabled() || !IsAlive(this)) return;
  if (CanFocus() && !Focused() && TabStop()) SetFocus();
  const int32_t v = fKind == sbHorizontal ? X : Y;
  const int32_t len = fKind == sbHorizontal ? Width() : Height();
  const int32_t a = ArrowSize();
  const TRect t = ThumbRect();
  const int32_t t0 = fKind == sbHorizontal ? t.Left : t.Top, t1 = fKind == sbHorizontal ? t.Right : t.Bottom;
  // The parts are tested from the outside in: arrows first, then the track before and after the
  // thumb. What is left is the thumb itself.
  if (v < a) {
    DoScroll(scLineUp, 0);
  } else if (v >= len - a) {
    DoScroll(scLineDown, 0);
  } else if (v < t0) {
    DoScroll(scPageUp, 0);
  } else if (v >= t1) {
    DoScroll(scPageDown, 0);
  } else {
    fDragging = true;
    // Remembers where the thumb was gripped, so it does not jump to the pointer on the first move.
    fDragOffset = v - t0;
  }
}

void TScrollBar::MouseMove(TShiftState Shift, int32_t X, int32_t Y) {
  // Taking off the grip offset and the arrow gives the thumb's offset in the track: a pointer at
  // 60, gripped 3 pixels in, with a 17 pixel arrow gives 40.
  if (fDragging) DoScroll(scTrack, PosFromOffset((fKind == sbHorizontal ? X : Y) - fDragOffset - ArrowSize()));
  if (IsAlive(this)) TCustomControl::MouseMove(Shift, X, Y);
}

void TScrollBar::MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  if (Button == mbLeft) {
    if (fDragging) {
      // Cleared before the handlers run, so a mouse move during them does not go on dragging.
      fDragging = false;
      DoScroll(scPosition, PosFromOffset((fKind == sbHorizontal ? X : Y) - fDragOffset - ArrowSize()));
    }
    // Follows every left release while the control is alive, after scPosition when a drag has just
    // ended.
    if (IsAlive(this)) DoScroll(scEndScroll, fPosition);
  }
  if (IsAlive(this)) TCustomControl::MouseUp(Button, Shift, X, Y);
}

void TScrollBar::KeyDown(uint16_t& Key, TShiftState Shift) {
  TCustomControl::KeyDown(Key, Shift);
  const bool h = fKind == sbHorizontal;
  switch (Key) {
    case VK_LEFT:
      if (h)
        DoScroll(scLineUp, 0);
      else
        return;
      break;
    case VK_RIGHT:
      if (h)
        DoScroll(scLineDown, 0);
      else
        return;
      break;
    case VK_UP:
      if (!h)
        DoScroll(scLineUp, 0);
      else
        return;
      break;
    case VK_DOWN:
      if (!h)
        DoScroll(scLineDown, 0);
      else
        return;
      break;
    case VK_PRIOR: DoScroll(scPageUp, 0); break;
    case VK_NEXT: DoScroll(scPageDown, 0); break;
    case VK_HOME: DoScroll(scTop, 0); break;
    case VK_END: DoScroll(scBottom, 0); break;
    default: return;
  }
  // Marks the key as handled. Key belongs to the caller, so it can be written even if DoScroll's
  // handlers freed the bar.
  Key = 0;
}

// Asks for the arrow keys, which dialog navigation would otherwise take before KeyDown sees them.
void TScrollBar::WMGetDlgCode(TMessage& M) { M.Result = DLGC_WANTARROWS; }

}  // namespace plat
