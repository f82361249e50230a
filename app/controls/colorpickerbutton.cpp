/*
 * Draws a button in two zones and turns mouse and key input into clicks, group toggling or opening
 * the colour popup. A left press is sorted by position: the drop zone opens the popup through
 * SetDroppedDown, while the main zone starts a drag that MouseMove tracks and MouseUp completes.
 * FState is the face being shown, FDown the lasting pressed state of a grouped button, and
 * FDropDownZone remembers which zone was pressed last; Paint reads all three. Buttons under one
 * parent keep a group exclusive by broadcasting CM_BUTTONPRESSED. Painting and IndicatorRect share
 * one layout routine, so both find the indicator by the same rules.
 */
#include "app/controls/colorpickerbutton.h"

#include <algorithm>

#include "app/controls/kit_p.h"
#include "platform/graphics/blit.h"
#include "platform/graphics/text.h"
#include "platform/services/stdctrls.h"

namespace hair {

using kit::Store;

namespace {

// The checkered face of a button held down in a group.
TBitmap* CheckeredPattern() {
  // Built on first use and kept for the life of the program, so all buttons share one bitmap.
  // Neighbouring pixels alternate: (0,0) is the face colour, (1,0) and (0,1) the highlight.
  static TBitmap* pattern = [] {
    auto* b = new TBitmap(8, 8, pf24bit);
    for (int32_t y = 0; y < 8; ++y)
      for (int32_t x = 0; x < 8; ++x) b->Canvas()->SetPixels(x, y, (x + y) % 2 ? clBtnHighlight : clBtnFace);
    return b;
  }();
  return pattern;
}

}  // namespace

TColorPickerButton::TColorPickerButton(TComponent* AOwner) : TGraphicControl(AOwner) {
  SetBounds(0, 0, 45, 22);
  // The platform never clicks this button on its own: it clicks itself on
  // a completed press of the main zone.
  SetControlStyle({csCaptureMouse, csDoubleClicks});
  SetParentFont(true);
  SetColor(clBtnFace);
  FGlyph = std::make_unique<TBitmap>();
  // The popup must exist before any popup-backed property is used, because those accessors
  // dereference FColorPopup without a check. The button is passed as its owner and does not delete
  // it itself.
  FColorPopup = new TColorPopup(this);
  FColorPopup->SetLeft(-1000);
}

TColorPickerButton::~TColorPickerButton() {
  Destroying();
  // Capture is given back while the popup can still be reached through FColorPopup.
  if (FColorPopup != nullptr && FColorPopup->MouseCapture()) FColorPopup->SetMouseCapture(false);
}

// ---- Popup-backed properties

const std::string& TColorPickerButton::CustomText() const { return FColorPopup->CustomText(); }
const std::string& TColorPickerButton::DefaultText() const { return FColorPopup->DefaultText(); }
bool TColorPickerButton::ShowSystemColors() const { return FColorPopup->ShowSysColors(); }
int32_t TColorPickerButton::PopupSpacing() const { return FColorPopup->Spacing(); }
void TColorPickerButton::SetPopupSpacing(int32_t v) { FColorPopup->SetSpacing(v); }

// The layout is redone even while the popup is closed, so the next opening finds it current;
// repainting and placing matter only when it is on screen.
void TColorPickerButton::PopupTextsChanged() {
  FColorPopup->LayoutPopup();
  if (FDroppedDown) {
    FColorPopup->Invalidate();
    FColorPopup->PlacePopup();
  }
}

void TColorPickerButton::SetCustomText(const std::string& v) {
  if (v == FColorPopup->CustomText()) return;
  FColorPopup->SetCustomText(v);
  PopupTextsChanged();
}

void TColorPickerButton::SetDefaultText(const std::string& v) {
  if (v == FColorPopup->DefaultText()) return;
  FColorPopup->SetDefaultText(v);
  PopupTextsChanged();
}

void TColorPickerButton::SetShowSystemColors(bool v) {
  if (v == FColorPopup->ShowSysColors()) return;
  FColorPopup->SetShowSysColors(v);
  PopupTextsChanged();
}

void TColorPickerButton::SetSelectionColor(TColor v) {
  // An unchanged colour stops here, so OnChange is raised only for a real change, whether it comes
  // from the popup or from program code.
  if (!Store(FSelectionColor, v)) return;
  Invalidate();
  if (FDroppedDown) {
    FColorPopup->FindColorIndex(v);
    FColorPopup->Invalidate();
  }
  if (OnChange) OnChange(this);
}

// Opens or closes the popup. OnDropChanging can refuse either direction, and a refusal leaves
// everything as it was, without OnDropChanged. FDroppedDown is updated before the popup is
// touched, so a nested call with the same value returns at once.
void TColorPickerButton::SetDroppedDown(bool v) {
  if (v == FDroppedDown) return;
  bool allowed = true;
  if (OnDropChanging) OnDropChanging(this, allowed);
  if (!allowed) return;
  FDroppedDown = v;
  if (v) {
    FState = bsDown;
    FColorPopup->SetSelectedColor(FSelectionColor);
    FColorPopup->PlacePopup();
    // The popup takes the mouse from here on: presses outside it close it.
    if (MouseCapture()) SetMouseCapture(false);
    // The press that opened the popup must not end as a click: with FDragging cleared, MouseUp
    // ignores the release.
    FDragging = false;
    FColorPopup->SetMouseCapture(true);
  } else {
    FState = bsUp;
    if (FColorPopup->MouseCapture()) FColorPopup->SetMouseCapture(false);
    FColorPopup->SetVisible(false);
  }
  if (OnDropChanged) OnDropChanged(this);
  Invalidate();
}

// ---- Button properties

void TColorPickerButton::SetDown(bool v) {
  if (FGroupIndex == 0) v = false;
  if (v == FDown) return;
  if (FDown && !FAllowAllUp) return;
  FDown = v;
  if (v) {
    if (FState == bsUp) Invalidate();
    FState = bsExclusive;
    // FDown has to be set before this broadcast, since the siblings read Down() of the sender to
    // decide whether to rise.
    UpdateExclusive();
  } else {
    FState = bsUp;
    Repaint();
  }
}

// Joining a group announces the button at once: if it is down, the siblings that are down rise,
// and they take over its AllowAllUp.
void TColorPickerButton::SetGroupIndex(int32_t v) {
  FGroupIndex = v;
  UpdateExclusive();
}

void TColorPickerButton::SetAllowAllUp(bool v) {
  FAllowAllUp = v;
  UpdateExclusive();
}

// Tells the siblings about this button's group, down state and AllowAllUp. Without a group or a
// parent there is nobody to tell.
void TColorPickerButton::UpdateExclusive() {
  if (FGroupIndex == 0 || Parent() == nullptr) return;
  TMessage m{};
  m.Msg = CM_BUTTONPRESSED;
  m.WParam = static_cast<WPARAM>(FGroupIndex);
  m.LParam = reinterpret_cast<LPARAM>(this);
  Parent()->Broadcast(m);
}

void TColorPickerButton::CMButtonPressed(TMessage& Message) {
  auto* sender = reinterpret_cast<TControl*>(Message.LParam);
  if (static_cast<int32_t>(Message.WParam) != FGroupIndex || FGroupIndex < 0 || sender == this) return;
  auto* other = dynamic_cast<TColorPickerButton*>(sender);
  if (other == nullptr) return;
  // FDown is written directly because SetDown would refuse to raise the button when AllowAllUp is
  // false. Example: A and B are in group 3 and B is down; A goes down and broadcasts, B rises, and
  // a button in group 4 ignores the message.
  if (other->Down() && FDown) {
    FDown = false;
    FState = bsUp;
    Invalidate();
  }
  FAllowAllUp = other->AllowAllUp();
}

void TColorPickerButton::SetFlat(bool v) {
  FFlat = v;
  SetSeeThrough(this, v);
}

void TColorPickerButton::SetTransparent(bool v) {
  FTransparent = v;
  SetSeeThrough(this, v);
}

void TColorPickerButton::SetLayout(TButtonLayout v) {
  if (Store(FLayout, v)) Invalidate();
}

void TColorPickerButton::SetMargin(int32_t v) {
  if (v < -1) return;
  if (Store(FMargin, v)) Invalidate();
}

void TColorPickerButton::SetSpacing(int32_t v) {
  if (Store(FSpacing, v)) Invalidate();
}

void TColorPickerButton::SetIndicatorBorder(TIndicatorBorder v) {
  if (Store(FIndicatorBorder, v)) Invalidate();
}

void TColorPickerButton::SetDropDownArrowColor(TColor v) {
  FDropDownArrowColor = v;
  Invalidate();
}

void TColorPickerButton::SetDropDownWidth(int32_t v) {
  FDropDownWidth = v;
  Invalidate();
}

void TColorPickerButton::SetNumGlyphs(int32_t v) {
  // The lower limit of 1 matters: the strip's width is divided by this count during layout.
  v = std::clamp(v, 1, 4);
  if (Store(FNumGlyphs, v)) Invalidate();
}

void TColorPickerButton::SetGlyph(TBitmap* v) {
  if (v == nullptr || v->Empty()) {
    FGlyph = std::make_unique<TBitmap>();
  } else {
    FGlyph = std::make_unique<TBitmap>();
    FGlyph->Assign(v);
    // A strip of square cells tells its own count.
    const int32_t w = FGlyph->Width(), h = FGlyph->Height();
    // A 64x16 strip gives 4 cells and a 16x16 picture 1. For 40x16 (not a multiple) or 80x16 (5
    // cells) the count set earlier stays. The test h > 0 comes first to protect the division.
    if (h > 0 && w % h == 0 && w / h >= 1 && w / h <= 4) FNumGlyphs = w / h;
  }
  Invalidate();
}

// ---- Events

void TColorPickerButton::Click() { TGraphicControl::Click(); }

void TColorPickerButton::ActionChange(TObject* Sender, bool CheckDefaults) {
  TGraphicControl::ActionChange(Sender, CheckDefaults);
  if (FGlyph->Empty() && kit::GlyphFromAction(Sender, *FGlyph)) Invalidate();
}

void TColorPickerButton::DoDefaultSelect() {
  if (OnDefaultSelect) OnDefaultSelect(this);
}

std::string TColorPickerButton::EntryHint(int32_t Cell) {
  std::string hint;
  if (OnHint) OnHint(this, Cell, hint);
  return hint;
}

// Works out the hot state from the real cursor position, because enter and leave messages are
// ignored while the button is disabled, and leave also during a drag.
void TColorPickerButton::UpdateTracking() {
  if (!Enabled()) return;
  TPoint p;
  GetCursorPos(p);
  const TPoint c = ScreenToClient(p);
  FMouseInControl = c.X >= 0 && c.Y >= 0 && c.X < Width() && c.Y < Height();
}

void TColorPickerButton::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  TGraphicControl::MouseDown(Button, Shift, X, Y);
  if (Button != mbLeft || !Enabled()) return;
  // With a width of 45 and a drop zone of 15, X from 31 on opens the popup, while 30 still belongs
  // to the main zone.
  FDropDownZone = X > Width() - FDropDownWidth;
  if (FDropDownZone) {
    Repaint();
    SetDroppedDown(true);
    return;
  }
  if (!FDown) {
    FState = bsDown;
    Invalidate();
  }
  FDragging = true;
}

void TColorPickerButton::MouseMove(TShiftState Shift, int32_t X, int32_t Y) {
  TGraphicControl::MouseMove(Shift, X, Y);
  if (!FDragging) return;
  const bool inside = X >= 0 && X < ClientWidth() && Y >= 0 && Y <= ClientHeight();
  // Dragging out of the button lifts its face and dragging back presses it again, but a grouped
  // button that is down keeps its exclusive face.
  const TButtonState s = FDown ? bsExclusive : inside ? bsDown : bsUp;
  if (s != FState) {
    FState = s;
    Invalidate();
  }
}

// Completes a main-zone press; without FDragging the release is ignored. The new state is settled
// before Click, so a click handler already sees the final Down value, and tracking is refreshed
// last.
void TColorPickerButton::MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  TGraphicControl::MouseUp(Button, Shift, X, Y);
  if (Button != mbLeft || !FDragging) return;
  FDragging = false;
  const bool inside = X >= 0 && X < ClientWidth() && Y >= 0 && Y <= ClientHeight();
  if (FGroupIndex == 0) {
    FState = bsUp;
    FMouseInControl = false;
    if (inside) Invalidate();
  } else if (inside) {
    SetDown(!FDown);
    // SetDown doesn't invalidate when the face was bsDown, as it is after a press, so the change
    // to the exclusive face is painted here. This also covers a button that refused to rise.
    if (FDown) Repaint();
  } else {
    if (FDown) FState = bsExclusive;
    Repaint();
  }
  if (inside) Click();
  UpdateTracking();
}

void TColorPickerButton::WMLButtonDblClk(TMessage& Message) {
  TGraphicControl::WMLButtonDblClk(Message);
  if (FDown && OnDblClick) OnDblClick(this);
}

void TColorPickerButton::CMMouseEnter(TMessage& Message) {
  TGraphicControl::CMMouseEnter(Message);
  if (!Enabled()) return;
  FMouseInControl = true;
  if (FFlat) Repaint();
}

void TColorPickerButton::CMMouseLeave(TMessage& Message) {
  TGraphicControl::CMMouseLeave(Message);
  if (!Enabled() || FDragging) return;
  FMouseInControl = false;
  if (FFlat) Invalidate();
}

void TColorPickerButton::CMEnabledChanged(TMessage& Message) {
  TGraphicControl::CMEnabledChanged(Message);
  UpdateTracking();
  Repaint();
}

void TColorPickerButton::CMFontChanged(TMessage& Message) {
  TGraphicControl::CMFontChanged(Message);
  Invalidate();
}

void TColorPickerButton::CMTextChanged(TMessage& Message) {
  TGraphicControl::CMTextChanged(Message);
  Invalidate();
}

void TColorPickerButton::CMDialogChar(TMessage& Message) {
  const auto key = static_cast<char32_t>(Message.WParam);
  if (IsAccel(key, Caption()) && Enabled() && Visible() && Parent() != nullptr && Parent()->Showing()) {
    // The accelerator goes straight to Click without SetDown, so it doesn't toggle a grouped
    // button. Result 1 marks the key as handled.
    Click();
    Message.Result = 1;
    return;
  }
  TGraphicControl::CMDialogChar(Message);
}

// ---- Painting

TRect TColorPickerButton::DrawGlyphAndCaption(TCanvas* C, TRect Client, TPoint Offset, bool Draw) {
  // With Draw false this only measures, which is how IndicatorRect uses it. Offset moves glyph and
  // caption after the layout, and the returned rectangle follows where it derives from them.
  const bool hasGlyph = FGlyph != nullptr && !FGlyph->Empty();
  const int32_t cellW = hasGlyph ? FGlyph->Width() / FNumGlyphs : 0;
  const int32_t cellH = hasGlyph ? FGlyph->Height() : 0;
  // Glyph and caption share the main zone: the client less the drop zone.
  TRect area = Client;
  area.Right -= FDropDownWidth;
  TPoint glyphPos;
  TRect textRect;
  C->SetFont(Font());
  LayoutButtonFace(C, area, Caption(), cellW, cellH, FLayout, FMargin, FSpacing, glyphPos, textRect);
  glyphPos.X += Offset.X;
  glyphPos.Y += Offset.Y;
  plat::Offset(textRect, Offset.X, Offset.Y);
  if (Draw) {
    if (hasGlyph) {
      int32_t cell = 0;
      switch (FState) {
        case bsDisabled: cell = 1; break;
        case bsDown: cell = 2; break;
        case bsExclusive: cell = 3; break;
        default: cell = 0; break;
      }
      // A strip may hold fewer cells than there are states, and the missing ones fall back to the
      // first. With 2 cells, disabled uses cell 1, but down (2) and exclusive (3) use cell 0.
      if (cell >= FNumGlyphs) cell = 0;
      DrawButtonGlyph(C, FGlyph.get(), FNumGlyphs, cell, glyphPos.X, glyphPos.Y, FState != bsDisabled);
    }
    if (!Caption().empty()) {
      C->Brush()->SetStyle(bsClear);
      // The text is drawn through a copy, so textRect stays as laid out for the indicator computed
      // below.
      TRect r = textRect;
      DrawControlText(C, Caption(), r, DT_CENTER | DT_VCENTER | DT_SINGLELINE, FState != bsDisabled);
    }
  }
  const TRect full = Rect(0, 0, Width(), Height());
  // Under a caption the indicator is a strip of at most 6 pixels that stops 2 above the button's
  // bottom. With height 22 and text ending at 15, it runs from 15 to min(21, 20) = 20.
  if (!Caption().empty())
    return Rect(textRect.Left, textRect.Bottom, textRect.Right, std::min(textRect.Bottom + 6, full.Bottom - 2));
  // Without a caption the indicator starts as the whole main zone: a 45x22 button with a drop zone
  // of 15 gives (2, 2, 26, 20).
  TRect r = Rect(full.Left + 2, full.Top + 2, full.Right - (FDropDownWidth + 2) - 2, full.Bottom - 2);
  if (hasGlyph) {
    const int32_t bw = FGlyph->Width(), bh = FGlyph->Height();
    switch (FLayout) {
      case blGlyphLeft:
        r.Left = glyphPos.X + bw + 4;
        r.Top = glyphPos.Y;
        r.Bottom = glyphPos.Y + bh;
        break;
      case blGlyphRight:
        r.Right = glyphPos.X - 4;
        r.Top = glyphPos.Y;
        r.Bottom = glyphPos.Y + bh;
        break;
      case blGlyphTop: r.Top = glyphPos.Y + bh + 4; break;
      case blGlyphBottom: r.Bottom = glyphPos.Y - 4; break;
    }
  }
  return r;
}

TRect TColorPickerButton::IndicatorRect() {
  // Measuring the caption needs a canvas, and this one-pixel bitmap supplies it without touching
  // the screen.
  TBitmap probe(1, 1, pf24bit);
  const bool pressed = FState == bsDown || FState == bsExclusive;
  const TPoint offset = pressed && !FDropDownZone ? Point(1, 1) : Point(0, 0);
  TRect client = Rect(0, 0, Width(), Height());
  plat::Inflate(client, -(FFlat ? 1 : 2), -(FFlat ? 1 : 2));
  return DrawGlyphAndCaption(probe.Canvas(), client, offset, false);
}

// Draws a shadow line with a highlight line to its right at the zone border. For width 45 and drop
// zone 15 they lie at x = 29 and 30, or 30 and 31 when pressed. LineTo leaves out its end point,
// hence y2 + 1.
void TColorPickerButton::DrawSeparator(TCanvas* C, bool Pressed) {
  const int32_t x = Width() - FDropDownWidth, h = Height();
  C->Pen()->SetStyle(psSolid);
  C->Pen()->SetWidth(1);
  const int32_t d = Pressed ? 1 : 0;
  const int32_t y1 = Pressed ? 2 : 1, y2 = Pressed ? h - 3 : h - 2;
  C->Pen()->SetColor(clBtnHighlight);
  C->MoveTo(x + d, y1);
  C->LineTo(x + d, y2 + 1);
  C->Pen()->SetColor(clBtnShadow);
  C->MoveTo(x - 1 + d, y1);
  C->LineTo(x - 1 + d, y2 + 1);
}

void TColorPickerButton::Paint() {
  // The disabled face is entered and left only here, in step with Enabled(). Disabling also drops
  // a running drag, so a later release doesn't click; enabling brings back the exclusive face of a
  // grouped button that is down.
  if (Enabled()) {
    if (FState == bsDisabled) FState = (FDown && FGroupIndex != 0) ? bsExclusive : bsUp;
  } else {
    FState = bsDisabled;
    FDragging = false;
  }
  TCanvas* C = Canvas();
  C->SetFont(Font());
  const int32_t W = Width(), H = Height();
  TRect client = Rect(0, 0, W, H);
  TRect drop = Rect(W - FDropDownWidth, 0, W, H);
  const bool pressed = FState == bsDown || FState == bsExclusive;
  const bool hot = FMouseInControl && FState != bsDisabled;
  // BF_MIDDLE makes DrawEdge fill the interior; leaving it out lets the background show through.
  const uint32_t middle = FTransparent ? 0 : BF_MIDDLE;

  if (FFlat) {
    if (pressed || hot || ComponentState().Contains(csDesigning)) {
      TRect r = client;
      if (!FDropDownZone) {
        DrawEdge(C, r, pressed ? BDR_SUNKENOUTER : BDR_RAISEDINNER, BF_RECT | middle);
        DrawSeparator(C, pressed);
      } else if (FDroppedDown) {
        DrawEdge(C, r, BDR_RAISEDINNER, BF_RECT | middle);
        TRect d = drop;
        DrawEdge(C, d, BDR_SUNKENOUTER, BF_RECT | middle);
      } else {
        DrawEdge(C, r, BDR_RAISEDINNER, BF_RECT | middle);
        TRect d = drop;
        DrawEdge(C, d, BDR_RAISEDINNER, BF_RECT | middle);
        DrawSeparator(C, false);
      }
    } else if (!FTransparent) {
      C->Brush()->SetStyle(bsSolid);
      C->Brush()->SetColor(Color());
      C->FillRect(client);
    }
    // The inset applies whether or not a border was drawn, so the contents don't jump when the
    // button becomes hot.
    plat::Inflate(client, -1, -1);
  } else {
    if (FDropDownZone) {
      TRect r = client;
      // DFCS_ADJUSTRECT shrinks r to the area inside the frame, which then becomes the client area
      // for glyph and caption.
      DrawFrameControl(C, r, DFC_BUTTON, DFCS_BUTTONPUSH | DFCS_ADJUSTRECT);
      TRect d = drop;
      if (FDroppedDown) {
        DrawFrameControl(C, d, DFC_BUTTON, DFCS_BUTTONPUSH | DFCS_PUSHED);
      } else {
        DrawFrameControl(C, d, DFC_BUTTON, DFCS_BUTTONPUSH);
        DrawSeparator(C, false);
      }
      client = r;
    } else {
      TRect r = client;
      DrawFrameControl(C, r, DFC_BUTTON, DFCS_BUTTONPUSH | DFCS_ADJUSTRECT | (pressed ? DFCS_PUSHED : 0u));
      DrawSeparator(C, pressed);
      client = r;
    }
  }

  TPoint offset = Point(0, 0);
  if (pressed && !FDropDownZone) {
    offset = Point(1, 1);
    if (FState == bsExclusive && !(FFlat && hot)) {
      TRect face = client;
      // The pattern stops short of the separator: with width 45 and drop zone 15 the right limit
      // is 29, which FillRect leaves out.
      face.Right = std::min(face.Right, W - FDropDownWidth - 1);
      C->Brush()->SetBitmap(CheckeredPattern());
      C->FillRect(face);
      // Detaches the shared pattern, so that later fills use the brush colour again.
      C->Brush()->SetBitmap(nullptr);
    }
  }

  TRect r = DrawGlyphAndCaption(C, client, offset, true);
  // Drawing a caption leaves the brush clear, so it must be made solid again before the indicator
  // is filled.
  C->Brush()->SetStyle(bsSolid);
  C->Brush()->SetColor(FSelectionColor);
  switch (FIndicatorBorder) {
    case ibNone: C->FillRect(r); break;
    case ibFlat:
      C->Pen()->SetStyle(psSolid);
      C->Pen()->SetWidth(1);
      C->Pen()->SetColor(clBtnShadow);
      C->Rectangle(r);
      break;
    case ibSunken:
    case ibRaised: {
      TRect e = r;
      DrawEdge(C, e, FIndicatorBorder == ibSunken ? BDR_SUNKENOUTER : BDR_RAISEDINNER, BF_RECT);
      // The edge takes the outermost pixel on each side, and the colour fills only what lies
      // inside it.
      plat::Inflate(r, -1, -1);
      C->Brush()->SetStyle(bsSolid);
      C->Brush()->SetColor(FSelectionColor);
      C->FillRect(r);
      break;
    }
  }

  // The arrow of the drop zone.
  int32_t x = W + (FDropDownWidth + 5) / 2 - FDropDownWidth - 6;
  int32_t y = H / 2;
  // The arrow shifts by one pixel together with the part that looks pressed: the drop zone while
  // the popup is open, or the whole button on a main-zone press.
  if ((FDroppedDown && FDropDownZone) || (pressed && !FDropDownZone)) {
    ++x;
    ++y;
  }
  // For a 45x22 button with a drop zone of 15, x is 45 + 10 - 15 - 6 = 34 and y is 11, giving a
  // triangle from (34, 11) to (40, 11) with its tip at (37, 14), the middle of the zone.
  const TPoint arrow[3] = {Point(x, y), Point(x + 6, y), Point(x + 3, y + 3)};
  C->Brush()->SetStyle(bsSolid);
  if (!Enabled()) {
    C->Pen()->SetStyle(psClear);
    C->Brush()->SetColor(clBtnShadow);
  } else {
    C->Pen()->SetStyle(psSolid);
    C->Pen()->SetWidth(1);
    C->Pen()->SetColor(FDropDownArrowColor);
    C->Brush()->SetColor(FDropDownArrowColor);
  }
  C->Polygon(arrow);
  // Undoes the clear pen of the disabled case, so it doesn't carry over to later drawing on this
  // canvas.
  C->Pen()->SetStyle(psSolid);
}

}  // namespace hair
