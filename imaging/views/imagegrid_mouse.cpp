// Thumbnail grid: the mouse. Clicks select, drags select a range or a
// region and scroll at the edges (message 8029 keeps the scroll going while
// the button is held), the rubber band, the drag-and-drop scroll timer, and
// the mouse on an attached animation.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "imaging/model/iecanvas.h"
#include "imaging/views/imagegrid.h"
#include "imaging/views/imagegrid_guard_p.h"
#include "platform/windowing/cursors.h"
#include "platform/windowing/keys.h"

namespace ie {

namespace {

constexpr uint32_t kMsgAutoScroll = 8029;
constexpr uint32_t kDragScrollInterval = 250;
// The rubber band: its colour, filled at half transparency, outlined opaque.
constexpr TColor kMouseSelectionColor = static_cast<TColor>(0x85664F);

}  // namespace

// ---------------------------------------------------------------------------
// Press, move, release

void TRedarAzMView::WMLButtonDblClk(TMessage& Message) {
  fDoubleClicking = true;
  TIEView::WMLButtonDblClk(Message);
}

void TRedarAzMView::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  TIEView::MouseDown(Button, Shift, X, Y);
  if (fDoubleClicking) {
    fDoubleClicking = false;
    return;
  }
  TFlagGuard user(fUserAction, true);
  if (CanFocus()) SetFocus();
  fHSX1 = X;
  fHSY1 = Y;
  fHSVX1 = fViewX;
  fHSVY1 = fViewY;
  fHSIDX = ImageAtClick(X, Y);
  fLHSIDX = fHSIDX;
  FLastRegionIdx = -2;
  fHaveMultiselected = false;
  fMDown = true;
  fChangedSel = false;
  if (fAnimation && Button == mbLeft) {
    AnimationMouseDown(X, Y);
    return;
  }
  if (MultiSelectionOptions.Contains(iemoSelectOnMouseUp) || Button != mbLeft || !fMouseInteract.Contains(mmiSelect))
    return;
  const int32_t idx = fHSIDX;
  if (Shift.Contains(ssShift) && fEnableMultiSelect) {
    // The range from the anchor to the pressed image, alone.
    DeselectAll();
    SelectImageInternal(std::max(fHSIDX2, 0));
    TFlagGuard inclusive(fSelectInclusive, true);
    SelectAtPos(X, Y, {ssShift});
    fHaveMultiselected = true;
  } else if (idx >= 0 && IsSelected(idx)) {
    fHSIDX2 = idx;  // a press on the selection keeps it (it may be dragged)
  } else {
    fHSIDX2 = idx;
    SelectAtPos(X, Y, Shift);
  }
}

void TRedarAzMView::MouseMove(TShiftState Shift, int32_t X, int32_t Y) {
  TIEView::MouseMove(Shift, X, Y);
  fLastMouseMoveX = X;
  fLastMouseMoveY = Y;
  TFlagGuard user(fUserAction, true);
  if (fAnimation && fAnimation->ShowScrollbar()) {
    SetCursor(fAnimation->IsInsideScrollbarSlider(X, Y) ? crHandPoint : crDefault);
    if (MouseCapture() && fSliderDragging) {
      fAnimation->MoveScrollbarSliderTo(X);
      SetSelectedImage(fAnimation->CurrentImage());
    }
    return;
  }
  if (!MouseCapture()) return;
  const bool select = fMouseInteract.Contains(mmiSelect) && fEnableMultiSelect;
  const bool scroll = fMouseInteract.Contains(mmiScroll);
  if (select) {
    const int32_t l = ImageAtPos(X, Y, false);
    const int32_t r = ImageAtPos(X, Y, true);
    if ((l != fLHSIDX && l != -1) || (MultiSelectionOptions.Contains(iemoRegion) && r != FLastRegionIdx)) {
      fLHSIDX = l;
      FLastRegionIdx = r;
      DeselectAll();
      SelectImageInternal(std::max(fHSIDX, 0));
      TFlagGuard inclusive(fSelectInclusive, true);
      SelectAtPos(X, Y, {ssShift});
      fHaveMultiselected = true;
    }
  }
  if (select && !scroll) {
    // Near or past an edge the grid scrolls, faster the farther out.
    const int32_t cw = GetClientWidth(), ch = GetClientHeight();
    int32_t v = Y < 0 ? std::max(-Y / 3, 10) : std::max(std::max(Y - ch, 0) / 2, 10);
    v = X < 0 ? std::max(-X / 3, v) : std::max(std::max(X - cw, 0) / 2, v);
    int32_t vx = fViewX, vy = fViewY;
    if (std::abs(Y - fHSY1) > 10) {
      if (Y < 20 && fViewY > 0)
        vy -= v;
      else if (Y > ch - 20 && ch < fVHeight && fViewY < fVHeight)
        vy += v;
    }
    if (std::abs(X - fHSX1) > 10) {
      if (X < 20 && fViewX > 0)
        vx -= v;
      else if (X > cw - 20 && cw < fVWidth && fViewX < fVWidth)
        vx += v;
    }
    const int32_t oldX = fViewX, oldY = fViewY;
    if (vx != oldX || vy != oldY) SetViewXY(vx, vy);
    // Only a scroll that moved the view goes on: at the end the loop stops.
    if (fViewX != oldX || fViewY != oldY) {
      DoViewChange(0);
      PostMessage(Handle(), kMsgAutoScroll, 0, 0);
      if (!TrackMouseSelection) PaintNow();
    }
  }
  if (TrackMouseSelection) {
    fDrawMouseSelection = true;
    PaintNow();
  }
  if (scroll && (X != fHSX1 || Y != fHSY1)) {
    SetViewXY(fHSVX1 + fHSX1 - X, fHSVY1 + fHSY1 - Y);
    DoViewChange(0);
  }
}

void TRedarAzMView::MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  [&] {
    TFlagGuard user(fUserAction, true);
    if (TrackMouseSelection) {
      fDrawMouseSelection = false;
      PaintNow();
    }
    if (!fMDown) return;
    fMDown = false;
    if (StillDragging() || fPlaying || Button != mbLeft) return;
    if (fAnimation) {
      fSliderDragging = false;
      return;
    }
    if (MultiSelectionOptions.Contains(iemoSelectOnMouseUp)) {
      if (!fHaveMultiselected && fMouseInteract.Contains(mmiSelect)) SelectAtPos(X, Y, Shift);
    } else if (!fChangedSel) {
      SelectAtPos(X, Y, Shift);
    }
    if (fMouseInteract.Contains(mmiScroll)) SetViewXY(fHSVX1 + fHSX1 - X, fHSVY1 + fHSY1 - Y);
  }();
  // OnMouseUp comes once the release's selection is made: a handler reads
  // the selection the click made, and what it selects stays.
  TIEView::MouseUp(Button, Shift, X, Y);
}

void TRedarAzMView::WMAutoScroll() {
  if (GetAsyncKeyState(VK_LBUTTON) >= 0) return;
  TPoint p;
  GetCursorPos(p);
  p = ScreenToClient(p);
  MouseMove({}, p.X, p.Y);
}

void TRedarAzMView::PaintNow() {
  Invalidate();
  TWinControl::Update();
}

void TRedarAzMView::DrawMouseSelection(TIEBitmap* Dest) {
  TBitmap* vb = Dest->VclBitmap();
  if (vb == nullptr) return;
  const int32_t x1 = fHSX1 + fHSVX1 - fViewX, y1 = fHSY1 + fHSVY1 - fViewY;
  TIECanvas c(vb->Canvas());
  c.Brush()->SetStyle(bsSolid);
  c.Brush()->SetColor(kMouseSelectionColor);
  c.Brush()->SetTransparency(128);
  c.Pen()->SetStyle(psSolid);
  c.Pen()->SetMode(pmCopy);
  c.Pen()->SetWidth(1);
  c.Pen()->SetColor(kMouseSelectionColor);
  c.Pen()->SetTransparency(255);
  c.Rectangle(std::min(x1, fLastMouseMoveX), std::min(y1, fLastMouseMoveY), std::max(x1, fLastMouseMoveX),
              std::max(y1, fLastMouseMoveY));
}

// ---------------------------------------------------------------------------
// The attached animation

void TRedarAzMView::AnimationMouseDown(int32_t X, int32_t Y) {
  const int32_t i = fAnimation->FindImageAt(X, Y);
  if (i >= 0) {
    fAnimation->SetCurrentImage(i);
    SetSelectedImage(i);
  }
  if (!fAnimation->ShowScrollbar()) return;
  if (fAnimation->IsInsideScrollbarSlider(X, Y)) {
    fSliderDragging = true;
  } else if (fAnimation->IsInsideScrollbar(X, Y)) {
    fAnimation->MoveScrollbarSliderTo(X);
    SetSelectedImage(fAnimation->CurrentImage());
  }
}

// ---------------------------------------------------------------------------
// Drag and drop

bool TRedarAzMView::StillDragging() {
  // A drag the platform ended without IEEndDrag (a drop it handled, Escape)
  // is over for the grid too.
  if (fDragging && !Dragging()) fDragging = false;
  return fDragging;
}

void TRedarAzMView::IEBeginDrag(bool Immediate, int32_t Threshold) {
  fDragging = true;
  BeginDrag(Immediate, Threshold);
  fDragging = Dragging();
  if (!FDragScrollTimer) {
    FDragScrollTimer = std::make_unique<TTimer>();
    FDragScrollTimer->OnTimer = [this](TObject*) { DragScrollTick(); };
  }
  FDragScrollCount = 0;
  FDragScrollTimer->SetInterval(kDragScrollInterval);
  FDragScrollTimer->SetEnabled(true);
}

void TRedarAzMView::IEEndDrag() {
  EndDrag(true);
  fDragging = false;
  if (FDragScrollTimer) FDragScrollTimer->SetEnabled(false);
}

void TRedarAzMView::DragScrollTick() {
  if (!FDragScrollTimer) return;
  if (!StillDragging()) {
    FDragScrollTimer->SetEnabled(false);
    return;
  }
  // A drag is the user's action: the view changes are reported.
  TFlagGuard user(fUserAction, true);
  TPoint p;
  GetCursorPos(p);
  p = ScreenToClient(p);
  const int32_t w = Width(), h = Height();
  const bool vert = fGridWidth != 0 && GetClientHeight() < fVHeight;
  const bool horz = fGridWidth != -1 && GetClientWidth() < fVWidth;
  const int32_t oldX = fViewX, oldY = fViewY;
  if (vert && p.X > 0 && p.X < w) {
    const int32_t step =
        fVScrollBarParams->LineStep() == -1 ? fThumbHeight - fVertBorder : fVScrollBarParams->LineStep();
    if (p.Y <= 24)
      SetViewY(fViewY - step);
    else if (p.Y > h - 25)
      SetViewY(fViewY + step);
  } else if (horz && p.Y > 0 && p.Y < h) {
    const int32_t step =
        fHScrollBarParams->LineStep() == -1 ? fThumbWidth - fHorizBorder : fHScrollBarParams->LineStep();
    if (p.X <= 24)
      SetViewX(fViewX - step);
    else if (p.X > w - 25)
      SetViewX(fViewX + step);
  }
  if (fViewX == oldX && fViewY == oldY) {
    FDragScrollCount = 0;
    FDragScrollTimer->SetInterval(kDragScrollInterval);
    return;
  }
  DoViewChange(0);
  if (FDragScrollCount < 50) {
    ++FDragScrollCount;
    // Three quarters, to the nearest millisecond (halves away from zero).
    if (FDragScrollCount % 5 == 0)
      FDragScrollTimer->SetInterval(static_cast<uint32_t>(std::lround(FDragScrollTimer->Interval() * 3 / 4.0)));
  }
}

}  // namespace ie
