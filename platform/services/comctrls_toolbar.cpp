// Status bars, tool buttons and tool bars (declared in comctrls.h).
#include "platform/services/comctrls.h"

#include <algorithm>

#include "platform/core/exceptions.h"
#include "platform/core/sysutils.h"
#include "platform/graphics/blit.h"
#include "platform/services/controls_p.h"
#include "platform/windowing/controlsupport.h"

namespace plat {

using namespace ctrl_detail;

// ---------------------------------------------------------------------------
// TStatusBar

void TStatusPanel::SetText(const std::string& v) {
  fText = v;
  // The bar is known once AddPanel has set it; a panel outside a bar just stores its values.
  if (fBar != nullptr) fBar->Invalidate();
}

void TStatusPanel::SetWidth(int32_t v) {
  // A negative width would make the following panels overlap this one in PanelRect, which adds up
  // the widths.
  fWidth = std::max(v, 0);
  if (fBar != nullptr) fBar->Invalidate();
}

void TStatusPanel::SetAlignment(TAlignment v) {
  fAlignment = v;
  if (fBar != nullptr) fBar->Invalidate();
}

TStatusBar::TStatusBar(TComponent* AOwner) : TCustomControl(AOwner) {
  SetControlStyle({csCaptureMouse, csClickEvents, csDoubleClicks, csOpaque});
  fColor = clBtnFace;
  fHeight = 19;
  fWidth = 200;
  SetAlign(alBottom);
}

TStatusBar::~TStatusBar() = default;

// The bar owns its panels; the pointer is good until DeletePanel, ClearPanels or the bar's end. A
// bad index raises an error.
TStatusPanel* TStatusBar::Panels(int32_t Index) const {
  if (Index < 0 || Index >= PanelCount()) IndexError(Index);
  return fPanels[static_cast<size_t>(Index)].get();
}

TStatusPanel* TStatusBar::AddPanel() {
  // Each panel is allocated separately, so pointers handed out earlier stay valid when the vector
  // grows.
  fPanels.push_back(std::make_unique<TStatusPanel>());
  fPanels.back()->fBar = this;
  Invalidate();
  return fPanels.back().get();
}

void TStatusBar::DeletePanel(int32_t Index) {
  if (Index < 0 || Index >= PanelCount()) IndexError(Index);
  fPanels.erase(fPanels.begin() + Index);
  Invalidate();
}

void TStatusBar::ClearPanels() {
  fPanels.clear();
  Invalidate();
}

void TStatusBar::SetSimplePanel(bool v) {
  fSimplePanel = v;
  Invalidate();
}

void TStatusBar::SetSimpleText(const std::string& v) {
  fSimpleText = v;
  Invalidate();
}

void TStatusBar::SetSizeGrip(bool v) {
  fSizeGrip = v;
  Invalidate();
}

TRect TStatusBar::PanelRect(int32_t Index) const {
  if (Index < 0 || Index >= PanelCount()) return Rect(0, 0, 0, 0);
  int32_t x = 0;
  for (int32_t i = 0; i < Index; ++i) x += fPanels[static_cast<size_t>(i)]->Width();
  // The last panel ignores its own width and runs to the right edge. Three panels of 50 in a 200
  // pixel bar end at 50, 100 and 200.
  const int32_t right = Index == PanelCount() - 1 ? ClientWidth() : x + fPanels[static_cast<size_t>(Index)]->Width();
  // In a bar too narrow for its panels the last one shrinks to zero width rather than a negative
  // one.
  return Rect(x, 2, std::max(x, right), ClientHeight());
}

void TStatusBar::Paint() {
  TCanvas* C = Canvas();
  Fill(C, Rect(0, 0, ClientWidth(), ClientHeight()), Color());
  C->SetFont(Font());
  // Draws one sunken cell. BF_ADJUST shrinks e to the inside of the edge, so the text stays clear
  // of it; an ampersand shows as typed, and text that is too long ends in an ellipsis.
  auto text = [&](TRect r, const std::string& s, TAlignment a) {
    TRect e = r;
    DrawEdge(C, e, BDR_SUNKENOUTER, BF_RECT | BF_ADJUST);
    Inflate(e, -2, 0);
    C->Brush()->SetStyle(bsClear);
    C->DrawText(s, e,
                DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS |
                    (a == taCenter         ? DT_CENTER
                     : a == taRightJustify ? DT_RIGHT
                                           : 0u));
  };
  // Simple mode shows a single text across the whole bar. The panels are kept and return when the
  // mode is switched off.
  if (fSimplePanel) {
    text(Rect(0, 2, ClientWidth(), ClientHeight()), fSimpleText, taLeftJustify);
    return;
  }
  for (int32_t i = 0; i < PanelCount(); ++i) text(PanelRect(i), Panels(i)->Text(), Panels(i)->Alignment());
}

// ---------------------------------------------------------------------------
// TToolButton and TToolBar

TToolButton::TToolButton(TComponent* AOwner) : TGraphicControl(AOwner) {
  // Unlike the tool bar's style set, this one has no csClickEvents: MouseUp calls Click itself.
  SetControlStyle({csCaptureMouse, csSetCaption});
  fWidth = 23;
  fHeight = 22;
  fParentColor = true;
}

// Null when the button has no parent or sits on some other kind of control, so callers must check
// the result.
TToolBar* TToolButton::ToolBar() const { return dynamic_cast<TToolBar*>(Parent()); }

void TToolButton::SetStyle(TToolButtonStyle v) {
  fStyle = v;
  // Separators and dividers keep their own width in TToolBar::AlignControls, while other buttons
  // get the bar's common width, so they need a narrow one here.
  if (v == tbsSeparator || v == tbsDivider) SetWidth(8);
  if (TToolBar* tb = ToolBar()) tb->Realign();
  Invalidate();
}

void TToolButton::SetImageIndex(int32_t v) {
  fImageIndex = v;
  Invalidate();
}

void TToolButton::SetDown(bool v) {
  if (v == fDown) return;
  // A pressed button of a group cannot be released directly unless fAllowAllUp is set; it comes up
  // when a neighbour goes down.
  if (fStyle == tbsCheck && fGrouped && fDown && !v && !fAllowAllUp) return;
  fDown = v;
  Invalidate();
  if (!v || !fGrouped || fStyle != tbsCheck) return;
  // Grouped check buttons side by side act as one radio group.
  TToolBar* tb = ToolBar();
  if (tb == nullptr) return;
  std::vector<TToolButton*> row;
  // Buttons sorts by left edge, so neighbours in this list are the buttons next to each other,
  // whatever order they were created in.
  for (int32_t i = 0; i < tb->ButtonCount(); ++i) row.push_back(tb->Buttons(i));
  auto me = std::find(row.begin(), row.end(), this);
  if (me == row.end()) return;
  auto sameGroup = [](TToolButton* b) { return b->fStyle == tbsCheck && b->fGrouped; };
  // Walks outward both ways until a button that is not a grouped check button, such as a
  // separator, ends the group. fDown is written directly because SetDown would refuse to release a
  // grouped button.
  for (auto it = me; it != row.begin() && sameGroup(*(it - 1)); --it)
    (*(it - 1))->fDown = false, (*(it - 1))->Invalidate();
  for (auto it = me + 1; it != row.end() && sameGroup(*it); ++it) (*it)->fDown = false, (*it)->Invalidate();
}

void TToolButton::Click() {
  // The state changes before the inherited Click, so code run by the click already sees the new
  // state. In a group without fAllowAllUp, clicking the pressed button leaves it down.
  if (fStyle == tbsCheck) SetDown(!fDown);
  TGraphicControl::Click();
}

void TToolButton::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  TGraphicControl::MouseDown(Button, Shift, X, Y);
  // Separators and dividers never enter the pressed state, so MouseUp raises no click for them.
  if (Button == mbLeft && Enabled() && fStyle != tbsSeparator && fStyle != tbsDivider) {
    fPressing = true;
    Invalidate();
  }
}

void TToolButton::MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  TGraphicControl::MouseUp(Button, Shift, X, Y);
  if (Button != mbLeft || !fPressing) return;
  fPressing = false;
  Invalidate();
  // Releasing outside the button cancels the click. Click comes last because its handler may free
  // the button; no member is used after it.
  if (X >= 0 && Y >= 0 && X < Width() && Y < Height()) Click();
}

void TToolButton::CMMouseEnter(TMessage& M) {
  TGraphicControl::CMMouseEnter(M);
  fHot = true;
  Invalidate();
}

void TToolButton::CMMouseLeave(TMessage& M) {
  TGraphicControl::CMMouseLeave(M);
  fHot = false;
  Invalidate();
}

void TToolButton::CMTextChanged(TMessage& M) {
  (void)M;
  Invalidate();
}

void TToolButton::Paint() {
  TCanvas* C = Canvas();
  TRect r = Rect(0, 0, Width(), Height());
  TToolBar* tb = ToolBar();
  if (fStyle == tbsSeparator) return;
  if (fStyle == tbsDivider) {
    TRect d = Rect(Width() / 2 - 1, 0, Width() / 2 + 1, Height());
    DrawEdge(C, d, EDGE_ETCHED, BF_LEFT);
    return;
  }
  // A flat button shows a raised edge only while the mouse is over it and it is enabled. A button
  // without a tool bar is treated as flat.
  const bool flat = tb == nullptr || tb->Flat();
  const bool pushed = fPressing || fDown;
  if (pushed)
    DrawEdge(C, r, BDR_SUNKENOUTER, BF_RECT);
  else if (!flat || (fHot && Enabled()))
    DrawEdge(C, r, BDR_RAISEDINNER, BF_RECT);
  TCustomImageList* images = tb != nullptr ? tb->Images() : nullptr;
  // Image and caption move one pixel right and down while the button is pressed or down.
  const int32_t off = pushed ? 1 : 0;
  int32_t textTop = 2;
  if (images != nullptr && fImageIndex >= 0) {
    const bool showCaptions = tb != nullptr && tb->ShowCaptions();
    const int32_t x = (Width() - images->Width()) / 2 + off;
    // With captions the image sits near the top to leave room for the text; otherwise it is
    // centered. A 16 pixel image in a 23 by 22 button lands at 3, 3.
    const int32_t y = (showCaptions ? 3 : (Height() - images->Height()) / 2) + off;
    TCustomImageList* il =
        !Enabled() && tb != nullptr && tb->DisabledImages() != nullptr ? tb->DisabledImages() : images;
    // Pictures from the separate disabled list are drawn as they are; if the normal list has to
    // serve for a disabled button, it is told to draw the disabled look.
    il->Draw(C, x, y, fImageIndex, Enabled() || il != images);
    textTop = y + images->Height() + 1;
  }
  if (tb != nullptr && tb->ShowCaptions() && !Caption().empty()) {
    C->SetFont(Font());
    C->Brush()->SetStyle(bsClear);
    if (!Enabled()) C->Font()->SetColor(clGrayText);
    TRect t = Rect(off, textTop, Width() + off, Height());
    C->DrawText(Caption(), t, DT_CENTER | DT_SINGLELINE);
  }
}

TToolBar::TToolBar(TComponent* AOwner) : TCustomControl(AOwner) {
  SetControlStyle({csAcceptsControls, csCaptureMouse, csClickEvents, csDoubleClicks, csOpaque});
  fColor = clBtnFace;
  fWidth = 150;
  fHeight = 29;
  SetAlign(alTop);
}

void TToolBar::SetImages(TCustomImageList* v) {
  if (fImages != nullptr) RemoveFreeNotification(fImages);
  fImages = v;
  if (v != nullptr) FreeNotification(v);
  Invalidate();
}

void TToolBar::SetDisabledImages(TCustomImageList* v) {
  if (fDisabledImages != nullptr) RemoveFreeNotification(fDisabledImages);
  fDisabledImages = v;
  if (v != nullptr) FreeNotification(v);
  Invalidate();
}

void TToolBar::Notification(TComponent* AComponent, TOperation Operation) {
  TCustomControl::Notification(AComponent, Operation);
  if (Operation != opRemove) return;
  // Two separate tests, since one list may serve both roles and then both pointers must be
  // cleared.
  if (AComponent == fImages) fImages = nullptr;
  if (AComponent == fDisabledImages) fDisabledImages = nullptr;
}

void TToolBar::SetButtonWidth(int32_t v) {
  fButtonWidth = std::max(v, 1);
  Realign();
}

void TToolBar::SetButtonHeight(int32_t v) {
  fButtonHeight = std::max(v, 1);
  Realign();
}

void TToolBar::SetFlat(bool v) {
  fFlat = v;
  Invalidate();
}

void TToolBar::SetShowCaptions(bool v) {
  fShowCaptions = v;
  Invalidate();
}

void TToolBar::SetIndent(int32_t v) {
  fIndent = std::max(v, 0);
  Realign();
}

void TToolBar::SetWrapable(bool v) {
  fWrapable = v;
  Realign();
}

void TToolBar::SetDrawingStyle(TTBDrawingStyle v) {
  fDrawingStyle = v;
  Invalidate();
}

void TToolBar::SetGradientStartColor(TColor v) {
  fGradientStart = v;
  Invalidate();
}

void TToolBar::SetGradientEndColor(TColor v) {
  fGradientEnd = v;
  Invalidate();
}

// Counts tool buttons only, hidden ones included; other controls on the bar are skipped. Valid
// indexes for Buttons run from 0 to this count less one.
int32_t TToolBar::ButtonCount() const {
  int32_t n = 0;
  for (int32_t i = 0; i < ControlCount(); ++i)
    if (dynamic_cast<TToolButton*>(Controls(i)) != nullptr) ++n;
  return n;
}

TToolButton* TToolBar::Buttons(int32_t Index) const {
  std::vector<TToolButton*> list;
  for (int32_t i = 0; i < ControlCount(); ++i)
    if (auto* b = dynamic_cast<TToolButton*>(Controls(i))) list.push_back(b);
  // The list is rebuilt and sorted on each call, so an index follows the button's position and may
  // mean another button after a move. Equal left edges keep the order of the child list.
  std::stable_sort(list.begin(), list.end(), [](TToolButton* a, TToolButton* b) { return a->Left() < b->Left(); });
  if (Index < 0 || Index >= static_cast<int32_t>(list.size())) IndexError(Index);
  return list[static_cast<size_t>(Index)];
}

void TToolBar::AlignControls(TControl* AControl, TRect& R) {
  (void)AControl;
  std::vector<TControl*> list;
  // Hidden controls take no room, and those with an alignment of their own are not placed here.
  for (int32_t i = 0; i < ControlCount(); ++i)
    if (Controls(i)->Visible() && Controls(i)->Align() == alNone) list.push_back(Controls(i));
  std::stable_sort(list.begin(), list.end(), [](TControl* a, TControl* b) { return a->Left() < b->Left(); });
  int32_t x = R.Left + fIndent, y = R.Top, rowH = 0;
  for (TControl* c : list) {
    auto* tb = dynamic_cast<TToolButton*>(c);
    int32_t w = c->Width(), h = c->Height();
    // Ordinary buttons get the common size, separators and dividers keep their width but take the
    // common height, and other controls keep their own size.
    if (tb != nullptr && tb->Style() != tbsSeparator && tb->Style() != tbsDivider) {
      w = fButtonWidth;
      h = fButtonHeight;
    } else if (tb != nullptr) {
      h = fButtonHeight;
    }
    // The first control of a row never wraps, however wide it is. In a row of 150 without indent,
    // six buttons of 23 reach 138; the seventh would end at 161 and starts a new row.
    if (fWrapable && x > R.Left + fIndent && x + w > R.Right) {
      x = R.Left + fIndent;
      y += rowH;
      rowH = 0;
    }
    c->SetBounds(x, y, w, h);
    x += w;
    // The tallest control decides where the next row begins.
    rowH = std::max(rowH, h);
  }
}

void TToolBar::Paint() {
  TCanvas* C = Canvas();
  const TRect client = Rect(0, 0, ClientWidth(), ClientHeight());
  // A gradient needs at least two columns, since the mix below divides by the width less one.
  if (fDrawingStyle != tbdsGradient || client.Width() <= 1) {
    Fill(C, client, Color());
    return;
  }
  // Left to right, one column at a time.
  const TColorRef a = ColorToRGB(fGradientStart), b = ColorToRGB(fGradientEnd);
  const int32_t w = client.Width();
  for (int32_t x = 0; x < w; ++x) {
    auto mix = [&](uint8_t p, uint8_t q) {
      // The difference is taken with signed numbers so that a channel can also fall. From 0 to 200
      // over 101 columns, column 50 gets 100, and the last column gets the end color exactly.
      return static_cast<uint8_t>(p + (static_cast<int32_t>(q) - p) * x / (w - 1));
    };
    const TColor c = static_cast<TColor>(
        RGB(mix(GetRValue(a), GetRValue(b)), mix(GetGValue(a), GetGValue(b)), mix(GetBValue(a), GetBValue(b))));
    Fill(C, Rect(x, 0, x + 1, client.Bottom), c);
  }
}

}  // namespace plat
