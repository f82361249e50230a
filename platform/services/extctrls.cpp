/*
 * Implements controls that paint or arrange themselves in code. Property setters store a value and
 * then call Realign, Invalidate or a shared update method, so layout and painting stay in step
 * with the fields. TImage and TCustomRadioGroup hang a callback on the object they own (picture,
 * item list) and detach it in their destructors, before that object goes. TSplitter keeps its drag
 * state between mouse down and mouse up. TScrollBox keeps offsets that its children's positions
 * already include, so a change of offset must move the children by the same amount, which ScrollTo
 * does.
 */
#include "platform/services/extctrls.h"

#include <algorithm>

#include "platform/core/exceptions.h"
#include "platform/core/sysutils.h"
#include "platform/graphics/blit.h"
#include "platform/windowing/controlsupport.h"

namespace plat {

// ---------------------------------------------------------------------------
// TCustomPanel

TCustomPanel::TCustomPanel(TComponent* AOwner) : TCustomControl(AOwner) {
  SetControlStyle({csAcceptsControls, csCaptureMouse, csClickEvents, csSetCaption, csOpaque, csDoubleClicks});
  fColor = clBtnFace;
  // The panel keeps its own clBtnFace instead of following the parent's colour.
  fParentColor = false;
  fWidth = 185;
  fHeight = 41;
}

// Counts the same widths that Paint takes off, so aligned children begin inside the drawn frame. A
// bvSpace bevel counts although it draws nothing. With both bevels on, bevel width 2 and border
// width 3, the result is 3 + 2 + 2 = 7 on each side.
int32_t TCustomPanel::FrameWidth() const {
  int32_t w = fBorderWidth;
  if (fBevelOuter != bvNone) w += fBevelWidth;
  if (fBevelInner != bvNone) w += fBevelWidth;
  return w;
}

void TCustomPanel::SetBevelOuter(TBevelCut v) {
  fBevelOuter = v;
  // The bevel changes FrameWidth, so the children must be aligned again as well as the panel
  // repainted.
  Realign();
  Invalidate();
}

void TCustomPanel::SetBevelInner(TBevelCut v) {
  fBevelInner = v;
  Realign();
  Invalidate();
}

void TCustomPanel::SetBevelWidth(int32_t v) {
  fBevelWidth = std::max(v, 1);
  Realign();
  Invalidate();
}

void TCustomPanel::SetBorderWidth(int32_t v) {
  fBorderWidth = std::max(v, 0);
  Realign();
  Invalidate();
}

// Moves only the caption, not the room for children, so a repaint is enough.
void TCustomPanel::SetAlignment(TAlignment v) {
  fAlignment = v;
  Invalidate();
}

// Shrinks the rectangle before the base class lays the children out in it; this is what keeps
// aligned children off the bevels and the border.
void TCustomPanel::AlignControls(TControl* AControl, TRect& R) {
  const int32_t f = FrameWidth();
  Inflate(R, -f, -f);
  TCustomControl::AlignControls(AControl, R);
}

// Paint draws the caption, so a new text shows only after a repaint.
void TCustomPanel::CMTextChanged(TMessage& M) {
  (void)M;
  Invalidate();
}

// Works from the outside in: r starts as the whole client area and narrows through outer bevel,
// border and inner bevel, and the caption is laid out in what is left. The fill comes first
// because the bevels are drawn on top of it, and because csOpaque promises that the panel covers
// its whole area.
void TCustomPanel::Paint() {
  TCanvas* C = Canvas();
  TRect r = Rect(0, 0, ClientWidth(), ClientHeight());
  auto bevel = [&](TBevelCut cut) {
    if (cut == bvNone) return;
    // Takes the bevel's width off r without drawing, to match what FrameWidth counts.
    if (cut == bvSpace) {
      Inflate(r, -fBevelWidth, -fBevelWidth);
      return;
    }
    Frame3D(C, r, cut == bvLowered ? clBtnShadow : clBtnHighlight, cut == bvLowered ? clBtnHighlight : clBtnShadow,
            fBevelWidth);
  };
  C->Brush()->SetStyle(bsSolid);
  C->Brush()->SetColor(Color());
  C->FillRect(r);
  bevel(fBevelOuter);
  Inflate(r, -fBorderWidth, -fBorderWidth);
  bevel(fBevelInner);
  if (Caption().empty()) return;
  C->SetFont(Font());
  // A clear brush keeps the text from painting a background box over the fill.
  C->Brush()->SetStyle(bsClear);
  // With neither DT_CENTER nor DT_RIGHT added, the text is left-aligned.
  uint32_t flags = DT_SINGLELINE | DT_VCENTER | DT_EXPANDTABS;
  if (fAlignment == taCenter) flags |= DT_CENTER;
  if (fAlignment == taRightJustify) flags |= DT_RIGHT;
  // Must follow SetFont, or the control's own font colour would replace the grey.
  if (!Enabled()) C->Font()->SetColor(clGrayText);
  C->DrawText(Caption(), r, flags);
}

// ---------------------------------------------------------------------------
// TBevel

TBevel::TBevel(TComponent* AOwner) : TGraphicControl(AOwner) {
  SetControlStyle({csReplicatable});
  fWidth = 50;
  fHeight = 50;
}

void TBevel::SetShape(TBevelShape v) {
  fShape = v;
  Invalidate();
}

void TBevel::SetStyle(TBevelStyle v) {
  fStyle = v;
  Invalidate();
}

void TBevel::Paint() {
  TCanvas* C = Canvas();
  // c1 is the upper or left colour and c2 the lower or right one. Swapping shadow and highlight is
  // all that separates lowered from raised.
  const TColor c1 = fStyle == bsLowered ? clBtnShadow : clBtnHighlight;
  const TColor c2 = fStyle == bsLowered ? clBtnHighlight : clBtnShadow;
  const int32_t w = Width(), h = Height();
  C->Pen()->SetStyle(psSolid);
  C->Pen()->SetWidth(1);
  auto line = [&](TColor c, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    C->Pen()->SetColor(c);
    C->MoveTo(x1, y1);
    C->LineTo(x2, y2);
  };
  switch (fShape) {
    case bsBox: {
      TRect r = Rect(0, 0, w, h);
      Frame3D(C, r, c1, c2, 1);
      break;
    }
    // Two one-colour frames, the c2 one shifted one pixel right and down from the c1 one, give an
    // etched line. The c1 frame is drawn last and wins where they cross.
    case bsFrame: {
      TRect r = Rect(1, 1, w, h);
      Frame3D(C, r, c2, c2, 1);
      r = Rect(0, 0, w - 1, h - 1);
      Frame3D(C, r, c1, c1, 1);
      break;
    }
    case bsTopLine:
      line(c1, 0, 0, w, 0);
      line(c2, 0, 1, w, 1);
      break;
    // The pair of lines takes the last two rows: with h = 50, c1 is on row 48 and c2 on row 49.
    case bsBottomLine:
      line(c1, 0, h - 2, w, h - 2);
      line(c2, 0, h - 1, w, h - 1);
      break;
    case bsLeftLine:
      line(c1, 0, 0, 0, h);
      line(c2, 1, 0, 1, h);
      break;
    case bsRightLine:
      line(c1, w - 2, 0, w - 2, h);
      line(c2, w - 1, 0, w - 1, h);
      break;
    case bsSpacer: break;
  }
}

// ---------------------------------------------------------------------------
// TImage

TImage::TImage(TComponent* AOwner) : TGraphicControl(AOwner), fPicture(std::make_unique<TPicture>()) {
  SetControlStyle({csCaptureMouse, csClickEvents, csDoubleClicks, csReplicatable});
  fWidth = 105;
  fHeight = 105;
  // Changes made directly to the picture also come through PictureChanged, so the size and the
  // opaque flag follow them.
  fPicture->OnChange = [this](TObject*) { PictureChanged(); };
}

TImage::~TImage() { fPicture->OnChange = nullptr; }

// Brings the control in line with its picture. The size is settled first, because the opaque test
// compares the picture with the control's current bounds. An empty picture leaves the bounds
// alone, so an auto-sized image does not collapse to nothing.
void TImage::PictureChanged() {
  if (fAutoSize && fPicture->Width() > 0 && fPicture->Height() > 0)
    SetBounds(Left(), Top(), fPicture->Width(), fPicture->Height());
  TControlStyle s = ControlStyle();
  // An opaque picture covering the control lets the parent skip what lies
  // beneath it.
  const bool opaque = !fTransparent && fPicture->Graphic() != nullptr && !fPicture->Graphic()->Transparent() &&
                      fPicture->Width() >= Width() && fPicture->Height() >= Height();
  if (opaque)
    s.Include(csOpaque);
  else
    s.Exclude(csOpaque);
  SetControlStyle(s);
  Invalidate();
}

void TImage::SetStretch(bool v) {
  fStretch = v;
  PictureChanged();
}

// Centring changes only what DestRect returns, which Paint asks for each time.
void TImage::SetCenter(bool v) {
  fCenter = v;
  Invalidate();
}

void TImage::SetProportional(bool v) {
  fProportional = v;
  Invalidate();
}

void TImage::SetTransparent(bool v) {
  fTransparent = v;
  PictureChanged();
}

void TImage::SetAutoSize(bool v) {
  fAutoSize = v;
  PictureChanged();
}

// Proportional alone only shrinks a picture that is too large; together with Stretch it also
// enlarges a small one. An empty picture gives an empty rectangle, which also keeps the divisions
// below from dividing by zero.
TRect TImage::DestRect() const {
  int32_t w = fPicture->Width(), h = fPicture->Height();
  const int32_t cw = Width(), ch = Height();
  if (w <= 0 || h <= 0) return Rect(0, 0, 0, 0);
  if (fStretch || (fProportional && (w > cw || h > ch))) {
    // Comparing cw * h with ch * w finds the tighter side without fractions. A 200 x 100 picture
    // in a 100 x 100 control gives 10000 <= 20000, so the width is the limit: h = 100 * 100 / 200
    // = 50 and w = 100.
    if (fProportional) {
      // Fit inside, keeping the proportions (64-bit products).
      if (static_cast<int64_t>(cw) * h <= static_cast<int64_t>(ch) * w) {
        h = static_cast<int32_t>(static_cast<int64_t>(h) * cw / w);
        w = cw;
      } else {
        w = static_cast<int32_t>(static_cast<int64_t>(w) * ch / h);
        h = ch;
      }
    } else {
      w = cw;
      h = ch;
    }
  }
  TRect r = Rect(0, 0, w, h);
  // The offset is negative when the picture is larger than the control, so it is then cut about
  // equally on both sides. The 100 x 50 result above moves down by 25.
  if (fCenter) Offset(r, (cw - w) / 2, (ch - h) / 2);
  return r;
}

void TImage::Paint() {
  TCanvas* C = Canvas();
  TGraphic* g = fPicture->Graphic();
  if (g == nullptr || g->Empty()) return;
  // The graphic's own Transparent setting is borrowed for this one draw and put back afterwards,
  // so the control's property does not stay on the picture.
  const bool was = g->Transparent();
  if (fTransparent != was) g->SetTransparent(fTransparent);
  C->StretchDraw(DestRect(), g);
  if (fTransparent != was) g->SetTransparent(was);
}

// ---------------------------------------------------------------------------
// TSplitter

TSplitter::TSplitter(TComponent* AOwner) : TGraphicControl(AOwner) {
  // Capture keeps the mouse moves coming while the pointer is outside the narrow bar.
  SetControlStyle({csCaptureMouse});
  fWidth = 3;
  fHeight = 100;
  SetAlign(alLeft);
  SetCursor(crHSplit);
  fParentColor = true;
}

// Matches by exact edge: with alLeft, a control at 0 with width 100 is found by a splitter whose
// Left is 100. Hidden controls and other alignments are passed over, and a splitter with alNone or
// alClient has no side to resize.
TControl* TSplitter::FindControl() const {
  TWinControl* p = Parent();
  if (p == nullptr || Align() == alNone || Align() == alClient) return nullptr;
  // The control aligned the same way whose edge touches the splitter.
  for (int32_t i = 0; i < p->ControlCount(); ++i) {
    TControl* c = p->Controls(i);
    if (c == this || !c->Visible() || c->Align() != Align()) continue;
    switch (Align()) {
      case alLeft:
        if (c->Left() + c->Width() == Left()) return c;
        break;
      case alRight:
        if (c->Left() == Left() + Width()) return c;
        break;
      case alTop:
        if (c->Top() + c->Height() == Top()) return c;
        break;
      case alBottom:
        if (c->Top() == Top() + Height()) return c;
        break;
      default: break;
    }
  }
  return nullptr;
}

void TSplitter::Paint() {
  TCanvas* C = Canvas();
  C->Brush()->SetStyle(bsSolid);
  C->Brush()->SetColor(Color());
  C->FillRect(Rect(0, 0, Width(), Height()));
}

void TSplitter::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  TGraphicControl::MouseDown(Button, Shift, X, Y);
  if (Button != mbLeft) return;
  // A non-null fControl marks a drag in progress; MouseMove does nothing without it.
  fControl = FindControl();
  if (fControl == nullptr) return;
  // Kept in screen coordinates because the splitter itself moves as its neighbour is resized,
  // which would shift client coordinates during the drag.
  fDownPos = ClientToScreen(Point(X, Y));
  fStartSize = (Align() == alLeft || Align() == alRight) ? fControl->Width() : fControl->Height();
  fMoved = false;
}

void TSplitter::MouseMove(TShiftState Shift, int32_t X, int32_t Y) {
  TGraphicControl::MouseMove(Shift, X, Y);
  if (fControl == nullptr || !Shift.Contains(ssLeft) || fResizeStyle == rsNone) return;
  const TPoint s = ClientToScreen(Point(X, Y));
  const bool horizontal = Align() == alLeft || Align() == alRight;
  int32_t delta = horizontal ? s.X - fDownPos.X : s.Y - fDownPos.Y;
  // A control on the right or bottom grows when the pointer moves left or up.
  if (Align() == alRight || Align() == alBottom) delta = -delta;
  // Room left for the rest of the parent: its client extent less every
  // other control aligned on either side.
  TWinControl* p = Parent();
  // The sum includes the resized control and the splitter itself. With extent 400, a control of
  // 100 and a splitter of 3, used is 103, so the largest size is 100 + 297 - 30 = 367, leaving 30
  // for the rest.
  int32_t used = 0;
  for (int32_t i = 0; i < p->ControlCount(); ++i) {
    TControl* c = p->Controls(i);
    if (!c->Visible()) continue;
    if (horizontal && (c->Align() == alLeft || c->Align() == alRight)) used += c->Width();
    if (!horizontal && (c->Align() == alTop || c->Align() == alBottom)) used += c->Height();
  }
  const int32_t extent = horizontal ? p->ClientWidth() : p->ClientHeight();
  const int32_t current = horizontal ? fControl->Width() : fControl->Height();
  // The outer max keeps the upper bound from falling below fMinSize in a cramped parent;
  // std::clamp requires its bounds in order.
  const int32_t maxSize = std::max(fMinSize, current + (extent - used) - fMinSize);
  int32_t size = std::clamp(fStartSize + delta, fMinSize, maxSize);
  bool accept = true;
  // The handler gets the size already clamped and may change it or refuse it; its value is then
  // used as it stands.
  if (OnCanResize) OnCanResize(this, size, accept);
  if (!accept || size == current) return;
  if (horizontal)
    fControl->SetWidth(size);
  else
    fControl->SetHeight(size);
  fMoved = true;
}

void TSplitter::MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  TGraphicControl::MouseUp(Button, Shift, X, Y);
  if (Button != mbLeft) return;
  // The drag state is cleared before OnMoved runs, so the handler sees a finished drag. A click
  // that resized nothing does not fire the event.
  const bool moved = fMoved;
  fControl = nullptr;
  fMoved = false;
  if (moved && OnMoved) OnMoved(this);
}

// ---------------------------------------------------------------------------
// TCustomRadioGroup

TCustomRadioGroup::TCustomRadioGroup(TComponent* AOwner) : TCustomGroupBox(AOwner) {
  fItems = std::make_unique<TStringList>();
  fItems->OnChange = [this](TObject*) { UpdateButtons(); };
}

TCustomRadioGroup::~TCustomRadioGroup() {
  // Sets csDestroying, which makes UpdateButtons return at once if an item change still arrives
  // during destruction.
  Destroying();
  fItems->OnChange = nullptr;
}

TRadioButton* TCustomRadioGroup::Buttons(int32_t Index) const {
  if (Index < 0 || Index >= static_cast<int32_t>(fButtons.size()))
    throw EListError(Format(msg::ListIndexError, {Index}));
  return fButtons[static_cast<size_t>(Index)];
}

// Makes the buttons match the items, adding or deleting at the end, so a surviving button keeps
// its position and only takes on a new caption. fUpdating is held throughout so that SetChecked
// here is not taken for a choice in ButtonClicked. An index past the new end becomes -1.
void TCustomRadioGroup::UpdateButtons() {
  if (ComponentState().Contains(csDestroying)) return;
  fUpdating = true;
  const size_t n = static_cast<size_t>(fItems->Count());
  while (fButtons.size() > n) {
    delete fButtons.back();
    fButtons.pop_back();
  }
  while (fButtons.size() < n) {
    auto* b = new TRadioButton(this);
    b->SetParent(this);
    b->OnClick = [this, b](TObject*) { ButtonClicked(b); };
    fButtons.push_back(b);
  }
  for (size_t i = 0; i < n; ++i) {
    fButtons[i]->SetCaption(fItems->Strings(static_cast<int>(i)));
    fButtons[i]->SetEnabled(Enabled());
    fButtons[i]->SetChecked(static_cast<int32_t>(i) == fItemIndex);
  }
  if (fItemIndex >= static_cast<int32_t>(n)) fItemIndex = -1;
  fUpdating = false;
  ArrangeButtons();
}

void TCustomRadioGroup::ArrangeButtons() {
  const int32_t n = static_cast<int32_t>(fButtons.size());
  if (n == 0) return;
  // A throwaway bitmap supplies a canvas for measuring the font, so the control's own canvas is
  // not needed.
  TBitmap scratch(1, 1);
  scratch.Canvas()->SetFont(Font());
  const int32_t th = scratch.Canvas()->TextHeight("0");
  const int32_t cols = std::max(1, fColumns);
  // Rounds up, and items then fill one column before the next. Five items in two columns give (5 +
  // 1) / 2 = 3 rows, so item 3 lands in column 1, row 0.
  const int32_t rows = (n + cols - 1) / cols;
  const int32_t left = 8, top = th + 2;
  const int32_t colW = std::max(1, (ClientWidth() - 10) / cols);
  const int32_t rowH = std::max(1, (ClientHeight() - top - 4) / std::max(rows, 1));
  for (int32_t i = 0; i < n; ++i) {
    const int32_t c = i / rows, r = i % rows;
    fButtons[static_cast<size_t>(i)]->SetBounds(left + c * colW, top + r * rowH + (rowH - th - 4) / 2, colW - 4,
                                                th + 4);
  }
}

void TCustomRadioGroup::ButtonClicked(TRadioButton* B) {
  // Unchecking a button may also report here; only the one now checked counts as the choice.
  if (fUpdating || !B->Checked()) return;
  auto it = std::find(fButtons.begin(), fButtons.end(), B);
  if (it == fButtons.end()) return;
  fItemIndex = static_cast<int32_t>(it - fButtons.begin());
  Click();
}

void TCustomRadioGroup::SetItemIndex(int32_t v) {
  if (v < -1 || v >= fItems->Count()) throw EListError(Format(msg::ListIndexError, {v}));
  if (v == fItemIndex) return;
  if (v < 0) {
    // Clearing is silent: the flag holds ButtonClicked back and fItemIndex is set by hand, so
    // Click is not called.
    fUpdating = true;
    if (fItemIndex >= 0) fButtons[static_cast<size_t>(fItemIndex)]->SetChecked(false);
    fUpdating = false;
    fItemIndex = -1;
    return;
  }
  // Checking the button reports through ButtonClicked, which fires OnClick.
  fButtons[static_cast<size_t>(v)]->SetChecked(true);
}

void TCustomRadioGroup::SetColumns(int32_t v) {
  fColumns = std::clamp(v, 1, 16);
  ArrangeButtons();
}

void TCustomRadioGroup::WMSize(TMessage& M) {
  TCustomGroupBox::WMSize(M);
  ArrangeButtons();
}

void TCustomRadioGroup::CMEnabledChanged(TMessage& M) {
  TCustomGroupBox::CMEnabledChanged(M);
  for (TRadioButton* b : fButtons) b->SetEnabled(Enabled());
}

void TCustomRadioGroup::CMFontChanged(TMessage& M) {
  TCustomGroupBox::CMFontChanged(M);
  ArrangeButtons();
}

// ---------------------------------------------------------------------------
// TScrollBox

TScrollBox::TScrollBox(TComponent* AOwner) : TCustomControl(AOwner) {
  SetControlStyle({csAcceptsControls, csCaptureMouse, csClickEvents, csSetCaption, csDoubleClicks});
  fColor = clBtnFace;
  fWidth = 185;
  fHeight = 41;
  SetBorderStyle(bsSingle);
}

void TScrollBox::AlignControls(TControl* AControl, TRect& R) {
  TCustomControl::AlignControls(AControl, R);
  UpdateScrollBars();
}

void TScrollBox::UpdateScrollBars() {
  if (!HandleAllocated() || fUpdatingBars) return;
  // Setting a bar can show or hide it, which changes the client size and leads back here through
  // WMSize; the flag stops that recursion.
  fUpdatingBars = true;
  int32_t right = 0, bottom = 0;
  for (int32_t i = 0; i < ControlCount(); ++i) {
    TControl* c = Controls(i);
    if (!c->Visible() || c->Align() != alNone) continue;
    // Child positions already have the scroll offset taken off, so it is added back to get content
    // coordinates: Left 150, width 200 and offset 50 give 400.
    right = std::max(right, c->Left() + c->Width() + fScrollX);
    bottom = std::max(bottom, c->Top() + c->Height() + fScrollY);
  }
  // A bar that appears in the first pass takes room from the other direction, so the second pass
  // sets both again with the new client size.
  for (int pass = 0; pass < 2; ++pass) {
    TScrollInfo h;
    h.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    // nMax is the last position included, hence right - 1.
    h.nMax = std::max(0, right - 1);
    h.nPage = static_cast<uint32_t>(std::max(0, ClientWidth()));
    h.nPos = fScrollX;
    SetScrollInfo(SB_HORZ, h, true);
    TScrollInfo v;
    v.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    v.nMax = std::max(0, bottom - 1);
    v.nPage = static_cast<uint32_t>(std::max(0, ClientHeight()));
    v.nPos = fScrollY;
    SetScrollInfo(SB_VERT, v, true);
  }
  fUpdatingBars = false;
  // Content that now fits moves back.
  ScrollTo(std::clamp(fScrollX, 0, std::max(0, right - ClientWidth())),
           std::clamp(fScrollY, 0, std::max(0, bottom - ClientHeight())));
}

void TScrollBox::ScrollTo(int32_t X, int32_t Y) {
  const int32_t dx = fScrollX - X, dy = fScrollY - Y;
  if (dx == 0 && dy == 0) return;
  fScrollX = X;
  fScrollY = Y;
  // Holds alignment back until every child has moved; otherwise each SetBounds could start a
  // layout, and with it UpdateScrollBars, on half-moved children.
  DisableAlign();
  for (int32_t i = 0; i < ControlCount(); ++i) {
    TControl* c = Controls(i);
    // Hidden children move too, so they are in the right place when shown again.
    if (c->Align() == alNone) c->SetBounds(c->Left() + dx, c->Top() + dy, c->Width(), c->Height());
  }
  EnableAlign();
  if (HandleAllocated()) {
    TScrollInfo si;
    si.fMask = SIF_POS;
    si.nPos = fScrollX;
    SetScrollInfo(SB_HORZ, si, true);
    si.nPos = fScrollY;
    SetScrollInfo(SB_VERT, si, true);
  }
  Invalidate();
}

void TScrollBox::ScrollBy(int32_t DeltaX, int32_t DeltaY) {
  TScrollInfo h, v;
  h.fMask = v.fMask = SIF_ALL;
  // Without a window there is no range to ask for, so only the lower limit of 0 applies. With one,
  // 300 pixels of content in a client width of 200 give 299 - 200 + 1 = 100 as the last position.
  int32_t maxX = fScrollX + DeltaX, maxY = fScrollY + DeltaY;
  if (HandleAllocated() && GetScrollInfo(SB_HORZ, h)) maxX = std::max(0, h.nMax - static_cast<int32_t>(h.nPage) + 1);
  if (HandleAllocated() && GetScrollInfo(SB_VERT, v)) maxY = std::max(0, v.nMax - static_cast<int32_t>(v.nPage) + 1);
  ScrollTo(std::clamp(fScrollX + DeltaX, 0, std::max(0, maxX)), std::clamp(fScrollY + DeltaY, 0, std::max(0, maxY)));
}

void TScrollBox::ScrollInView(TControl* AControl) {
  // Only direct children qualify, since Left and Top are used as coordinates in this box.
  if (AControl == nullptr || AControl->Parent() != this) return;
  // For a child too large to fit, the std::min stops at its left or top edge. With Left 40, width
  // 150 and a client width of 100, the overflow is 90 but dx is 40, which brings the left edge to
  // 0.
  int32_t dx = 0, dy = 0;
  if (AControl->Left() < 0)
    dx = AControl->Left();
  else if (AControl->Left() + AControl->Width() > ClientWidth())
    dx = std::min(AControl->Left(), AControl->Left() + AControl->Width() - ClientWidth());
  if (AControl->Top() < 0)
    dy = AControl->Top();
  else if (AControl->Top() + AControl->Height() > ClientHeight())
    dy = std::min(AControl->Top(), AControl->Top() + AControl->Height() - ClientHeight());
  ScrollBy(dx, dy);
}

namespace {
// Far past the end: ScrollBy stops at the last position.
constexpr int32_t kScrollToEnd = 1 << 30;
// A request that yields no position returns Pos, which the callers turn into a move of 0.
int32_t ScrollTarget(const TMessage& M, int32_t Pos, int32_t Page) {
  return ScrollRequestPos(M.WParam, Pos, 8, Page, kScrollToEnd).value_or(Pos);
}
}  // namespace

void TScrollBox::WMHScroll(TMessage& M) { ScrollBy(ScrollTarget(M, fScrollX, ClientWidth()) - fScrollX, 0); }

void TScrollBox::WMVScroll(TMessage& M) { ScrollBy(0, ScrollTarget(M, fScrollY, ClientHeight()) - fScrollY); }

void TScrollBox::WMSize(TMessage& M) {
  TCustomControl::WMSize(M);
  UpdateScrollBars();
}

bool TScrollBox::DoMouseWheel(TShiftState Shift, int32_t WheelDelta, TPoint MousePos) {
  if (TCustomControl::DoMouseWheel(Shift, WheelDelta, MousePos)) return true;
  // Turning the wheel up gives a positive delta and so a smaller offset: one notch of WHEEL_DELTA
  // moves the content down by 24 pixels.
  ScrollBy(0, -WheelDelta / WHEEL_DELTA * 24);
  return true;
}

}  // namespace plat
