// TRedarAzView mouse interaction, part two: the pointer moving. With a
// button held it drives the gesture the press started (scrolling, a
// selection grip, moving the selection, drawing a rectangle, polygon, lasso
// or ellipse, the layer gestures); without one it picks the cursor, draws
// the rubber band of a polygon being clicked and scrolls in moving-scroll
// mode. Dragging outside the drawn image scrolls the view (MouseMoveScroll).
#include <algorithm>
#include <cmath>
#include <numbers>

#include "imaging/model/viewhelpers.h"
#include "imaging/views/redarazview.h"
#include "imaging/views/redarazview_mouse_p.h"
#include "platform/core/sysutils.h"
#include "platform/windowing/keys.h"

namespace ie {

namespace {

// Nearest integer, halves to even.
int32_t RoundEven(double v) { return static_cast<int32_t>(std::nearbyint(v)); }
int32_t TruncI(double v) { return static_cast<int32_t>(Trunc(v)); }

// The drag-scroll timer's interval (ms): the pace of scrolling while the
// pointer stays outside the image during a drag.
constexpr uint32_t DragScrollInterval = 30;

}  // namespace

// Runs for real pointer moves and for the ticks DragScrollStep feeds in. One gesture at most gets
// the move, picked by the state the press left; each step measures from the positions stored at
// the end of the previous call.
void TRedarAzView::MouseMove(TShiftState Shift, int32_t X, int32_t Y) {
  TIEView::MouseMove(Shift, X, Y);
  TMouseHandlerScope scope(this);
  // Selection gestures use this clamped point. The layer gestures take the raw X and Y, because
  // their steps are measured against fLastRawX and fLastRawY.
  const TPoint c = ClampToLayerBox(X, Y);
  // A press the view ignored starts no gesture.
  const bool captured = MouseCapture();
  if (captured && fMousePressed) {
    // Stays set when the pointer comes back to the press point; MouseUp clears it after using it
    // to tell a click from a drag.
    if (X != fMouseDownX || Y != fMouseDownY) fMouseMoved = true;
    const bool keepAspect = Shift.Contains(ssAlt) || fForceALTkey || fSelectionAspectRatio > 0;
    if (fMouseInteract.Contains(miScroll)) {
      // Measured from the press, not from the last move, so truncation never adds up. With a rate
      // of 1, a press at 100 with the view at 40 and the pointer now at 130 gives 10.
      SetViewXY(fPressViewX - TruncI((X - fMouseDownX) * fMouseScrollRate),
                fPressViewY - TruncI((Y - fMouseDownY) * fMouseScrollRate));
    } else if (fGripResizing != ieNone) {
      MouseMoveScroll();
      SelectionResize(fGripResizing, c.X, c.Y, keepAspect);
      RaiseSelectionChanging();
    } else if (fSelectMoving >= 0) {
      // A scroll also shifts fMMoveX and fMMoveY, so the step below includes the distance the
      // image travelled under a resting pointer.
      if (fSelectionOptions.Contains(iesoCanScroll)) MouseMoveScroll();
      const TIELayer* l = CurrentLayer();
      // Both ends are converted before subtracting. Converting the difference instead would lose
      // steps smaller than one bitmap pixel when zoomed in.
      MoveSelection(l->ConvXScr2Bmp(c.X) - l->ConvXScr2Bmp(fMMoveX), l->ConvYScr2Bmp(c.Y) - l->ConvYScr2Bmp(fMMoveY));
      RaiseSelectionChanging();
    } else if (fRectSelecting) {
      RectangleDrag(Shift, c.X, c.Y);
    } else if (fPolySelecting) {
      // Dragging adds points freehand.
      MouseMoveScroll();
      // The band ends at the polygon's last point, which the next call changes.
      HideRubberBand();
      AddSelPoint(c.X, c.Y);
      RaiseSelectionChanging();
    } else if (fCircleSelecting) {
      CircleDrag(Shift, c.X, c.Y);
    } else if (fMovingLayer >= 0) {
      LayerMoveStep(X, Y);
    } else if (fMovingRotationCenter >= 0) {
      RotationCenterStep(X, Y);
    } else if (fRotatingLayer >= 0) {
      LayerRotateStep(Shift, X, Y);
    } else if (fLayerResizing != ieNone && CurrentLayer() != nullptr && !CurrentLayer()->Locked) {
      // The lock is tested before this call because LayerResizeStep checks only for a missing
      // layer; the move and rotate steps test it themselves.
      LayerResizeStep(Shift, X, Y);
    }
  } else if (!captured) {
    HoverCursor(Shift, X, Y);
    if (fPolySelecting && !fLassoSelecting) PolygonRubberBand(Shift, c.X, c.Y);
    // A repeated message at the same position starts no new smooth scroll.
    if (fMouseInteract.Contains(miMovingScroll) && (X != fLastRawX || Y != fLastRawY)) MovingScroll(X, Y);
  }
  // Tested while dragging as well as hovering, and raised on every move inside the mask, not just
  // on entry.
  if (const TIELayer* l = CurrentLayer();
      l && fSelectionMask->IsPointInside(l->ConvXScr2Bmp(c.X), l->ConvYScr2Bmp(c.Y)) && OnMouseInSel)
    RaiseEvent([&] { OnMouseInSel(this); });
  // Has to come last: the gesture steps and the moving-scroll test above still need the previous
  // positions.
  fRubberX = fMMoveX = c.X;
  fRubberY = fMMoveY = c.Y;
  fLastRawX = X;
  fLastRawY = Y;
}

// ---------------------------------------------------------------------------
// Scrolling while dragging outside the image

void TRedarAzView::ShiftMousePositions(int32_t dx, int32_t dy) {
  for (int32_t* x : {&fRubberX, &fMMoveX, &fLastRawX}) *x -= dx;
  for (int32_t* y : {&fRubberY, &fMMoveY, &fLastRawY}) *y -= dy;
}

// Scrolls by as much as the pointer lies outside the drawn image and returns whether the view
// moved. Callers run it before using the anchor or the last positions, since it shifts them.
bool TRedarAzView::MouseMoveScroll() {
  TPoint p;
  GetCursorPos(p);
  p = ScreenToClient(p);
  // With fOffX 0 and fExtX 200, columns 0 to 199 give 0, column 200 gives 1, 205 gives 6 and -3
  // gives -3. The further out the pointer, the faster the scroll.
  const int32_t dx = p.X < fOffX ? p.X - fOffX : (p.X >= fOffX + fExtX ? p.X - (fOffX + fExtX - 1) : 0);
  const int32_t dy = p.Y < fOffY ? p.Y - fOffY : (p.Y >= fOffY + fExtY ? p.Y - (fOffY + fExtY - 1) : 0);
  bool scrolled = false;
  if (dx != 0 || dy != 0) {
    const int32_t oldX = fViewX, oldY = fViewY;
    // Done lowers the flag when this block is left, also when SetViewXY throws.
    fMouseMoveScrolling = true;
    struct Done {
      bool& f;
      ~Done() { f = false; }
    } done{fMouseMoveScrolling};
    SetViewXY(fViewX + dx, fViewY + dy);
    // The view may move less than asked, so the real step is read back; a zero step means an end
    // was reached and lets the timer stop.
    const int32_t ax = fViewX - oldX, ay = fViewY - oldY;
    if (ax != 0 || ay != 0) {
      scrolled = true;
      // The bitmap point under the press and the anchor moved on screen.
      for (int32_t* x : {&fHSX0, &fHSX1, &fSelAnchorX}) *x -= ax;
      // After a scroll of 6 an anchor at 50 goes to 44, so a shape drawn from it still starts at
      // the same image point.
      for (int32_t* y : {&fHSY0, &fHSY1, &fSelAnchorY}) *y -= ay;
      ShiftMousePositions(dx, dy);
    }
  }
  // The pointer stays where it is: the timer repeats the gesture there
  // while the view still scrolls.
  if (scrolled && MouseCapture()) {
    if (!fDragScrollTimer) {
      fDragScrollTimer = std::make_unique<TTimer>(nullptr);
      fDragScrollTimer->SetInterval(DragScrollInterval);
      fDragScrollTimer->OnTimer = [this](TObject*) { DragScrollStep(); };
    }
    fDragScrollTimer->SetEnabled(true);
  } else if (fDragScrollTimer) {
    // Switched off but kept: this can run inside the timer's own OnTimer, by way of DragScrollStep
    // and MouseMove.
    fDragScrollTimer->SetEnabled(false);
  }
  return scrolled;
}

// One timer tick: replays a move at the current pointer position. The gesture's own
// MouseMoveScroll call then decides whether the timer goes on; a lost capture ends it here.
void TRedarAzView::DragScrollStep() {
  if (!MouseCapture()) {
    if (fDragScrollTimer) fDragScrollTimer->SetEnabled(false);
    return;
  }
  TPoint p;
  GetCursorPos(p);
  p = ScreenToClient(p);
  TShiftState s = GetShiftState();
  if (IsPrimaryMouseButtonDown()) s.Include(ssLeft);
  MouseMove(s, p.X, p.Y);
}

// ---------------------------------------------------------------------------
// Shapes

void TRedarAzView::RectangleDrag(TShiftState Shift, int32_t x, int32_t y) {
  // Comes first because it moves fSelAnchorX and fSelAnchorY, which are read below.
  MouseMoveScroll();
  int32_t x2 = x, y2 = y;
  if (fSelectionAspectRatio == 0) {
    // A fixed size in bitmap pixels, centred on the pointer.
    const int32_t hw = RoundEven(fSelectionAbsWidth * fZoomX / 100) / 2;
    // A height of 100 at 50 % zoom takes 50 client pixels, so hh is 25 and the box runs from y -
    // 25 to y + 25.
    const int32_t hh = RoundEven(fSelectionAbsHeight * fZoomY / 100) / 2;
    fSelAnchorX = x - hw;
    fSelAnchorY = y - hh;
    // SelectionAbsWidth x SelectionAbsHeight: the far edges are exclusive.
    x2 = x + hw;
    y2 = y + hh;
  }
  TIESelOp op = iespReplace;
  if (Shift.Contains(ssShift) && fEnableShiftKey) {
    // More points than at the press means an earlier move of this drag already added its shape. It
    // is replaced, while the shapes from before the press stay.
    if (PolySelCount() > fPressPolyCount) RemoveLastSubPolygon();
    op = iespAdd;
  }
  SelectRectangle(fSelAnchorX, fSelAnchorY, x2, y2, op, Shift.Contains(ssAlt) || fForceALTkey,
                  !fSelectionOptions.Contains(iesoSizeable));
  ShowSelectionOutline();
  RaiseSelectionChanging();
}

// Builds the ellipse as a polygon: the anchor is the centre, and the pointer's distance from it on
// each axis gives the half axes.
void TRedarAzView::CircleDrag(TShiftState Shift, int32_t x, int32_t y) {
  MouseMoveScroll();
  if (fSelectionAspectRatio == 0) {
    // A fixed size: the centre follows the pointer.
    fSelAnchorX = x;
    fSelAnchorY = y;
    // Puts the point half a size away from the centre, so that dx and dy below come out as the
    // fixed half axes.
    x += RoundEven(fSelectionAbsWidth * fZoomX / 100) / 2;
    y += RoundEven(fSelectionAbsHeight * fZoomY / 100) / 2;
  }
  TIEAnimPoly* P = SelectionPolygon();
  if (Shift.Contains(ssShift) && fEnableShiftKey) {
    if (PolySelCount() > fPressPolyCount) RemoveLastSubPolygon();
    // The separator keeps the new ellipse apart from the shapes already there.
    AddSelBreak();
  } else {
    PolyClear(P);
  }
  const int32_t dx = std::abs(x - fSelAnchorX), dy = std::abs(y - fSelAnchorY);
  int32_t rh = dx, rv = dy;
  if ((Shift.Contains(ssAlt) || fForceALTkey) && fSelectionAspectRatio == -1) {
    // The longer distance wins: 30 by 50 becomes a circle of radius 50.
    rh = rv = std::max(dx, dy);
  } else if (fSelectionAspectRatio > 0) {
    rh = std::max(dx, dy);
    // The ratio is height over width: rh 50 with a ratio of 0.5 gives rv 25.
    rv = RoundEven(rh * fSelectionAspectRatio);
  }
  const int32_t rx = TruncI(rh * 100.0 / fZoomX), ry = TruncI(rv * 100.0 / fZoomY);
  const double twoPi = 2 * std::numbers::pi;
  // About one point per pixel around the smaller radius: 40 by 20 gives 125 points. The floor of
  // 50 keeps small ellipses round and n above zero for the division below.
  const int32_t n = std::max(TruncI(std::min(rx, ry) * twoPi), 50);
  const TIELayer* l = CurrentLayer();
  const int32_t cx = l->ConvXScr2Bmp(fSelAnchorX), cy = l->ConvYScr2Bmp(fSelAnchorY);
  const int32_t W = fIEBitmap->Width(), H = fIEBitmap->Height();
  for (int32_t k = 0; k < n; ++k) {
    const double angle = twoPi / n * k;
    // An ellipse reaching past the image is flattened along its border; W and H themselves are
    // allowed as coordinates.
    PolyAddPoint(P, std::clamp(RoundEven(std::cos(angle) * rx + cx), 0, W),
                 std::clamp(RoundEven(std::sin(angle) * ry + cy), 0, H));
  }
  ShowSelectionOutline();
  RaiseSelectionChanging();
}

// ---------------------------------------------------------------------------
// No button held

void TRedarAzView::HoverCursor(TShiftState Shift, int32_t X, int32_t Y) {
  const bool selecting = fMouseInteract.Contains(miSelect) || fMouseInteract.Contains(miSelectPolygon) ||
                         fMouseInteract.Contains(miSelectCircle) || fMouseInteract.Contains(miSelectMagicWand) ||
                         fMouseInteract.Contains(miSelectLasso);
  // While a polygon is being clicked, this branch is skipped and the cursor is left as it is.
  if (selecting && !(fPolySelecting && !fLassoSelecting)) {
    const TIEGrip grip = Shift.Contains(ssShift) ? ieNone : GetGripAt(X, Y);
    // Raised with ieNone too, so a handler also learns that the pointer is on no grip.
    if (OnMouseInResizingGrip) RaiseEvent([&] { OnMouseInResizingGrip(this, grip); });
    if (grip != ieNone) {
      SetTempCursor(IEGripCursor(grip));
    } else if (CanMoveSelectionAt(Shift, X, Y)) {
      SetTempCursor(kCursorMove);
    } else if (Shift.Contains(ssShift) && fEnableShiftKey && fCursor == kCursorCross) {
      SetTempCursor(kCursorCrossAdd);
    } else if (Shift.Contains(ssShift) && fEnableShiftKey && fCursor == kCursorCross2) {
      SetTempCursor(kCursorCross2Add);
    } else {
      RestoreCursor();
    }
  } else if (fMouseInteract.Contains(miRotateLayers)) {
    TIELayer* l = CurrentLayer();
    if (l == nullptr) return;
    if (IsPointInsideLayer(X, Y, fLayersCurrent)) {
      RestoreCursor();
      return;
    }
    // By the pointer's quadrant around the rotation centre.
    const int32_t cx = l->ConvXBmp2Scr(TruncI(l->RotateCenterX * l->Bitmap()->Width()));
    const int32_t cy = l->ConvYBmp2Scr(TruncI(l->RotateCenterY * l->Bitmap()->Height()));
    // The comparisons are strict: exactly on the centre's row or column none matches, and the
    // cursor set before stays.
    if (X < cx && Y < cy)
      SetTempCursor(kCursorRotate4);
    else if (X < cx && Y > cy)
      SetTempCursor(kCursorRotate1);
    else if (X > cx && Y < cy)
      SetTempCursor(kCursorRotate2);
    else if (X > cx && Y > cy)
      SetTempCursor(kCursorRotate3);
  } else if (fMouseInteract.Contains(miResizeLayers) || fMouseInteract.Contains(miMoveLayers)) {
    const TIELayer* cur = CurrentLayer();
    // Grips belong to the current layer and win over moving; a locked layer offers none.
    const TIEGrip grip = fMouseInteract.Contains(miResizeLayers) && cur && !cur->Locked ? FindLayerGrip(X, Y) : ieNone;
    if (grip != ieNone) {
      SetTempCursor(IEGripCursor(grip));
      return;
    }
    const int32_t idx = fMouseInteract.Contains(miMoveLayers) ? FindLayerAt(X, Y) : -1;
    if (idx >= 0 && !Layer(idx)->Locked)
      SetTempCursor(kCursorMove);
    else
      RestoreCursor();
  }
}

// The rubber band of a polygon being clicked: from the pointer (snapped with
// Alt) to the polygon's last point; drawn over the window in its paint.
void TRedarAzView::PolygonRubberBand(TShiftState Shift, int32_t x, int32_t y) {
  HideRubberBand();
  const TIEAnimPoly* P = SelectionPolygon();
  // A separator at the end means the next click starts a new sub-polygon, so there is no point to
  // join yet.
  if (P->Count() == 0 || IEIsSeparator(P->Points.back())) return;
  const TIELayer* l = CurrentLayer();
  const int32_t lx = l->ConvXBmp2Scr(P->Points.back().X), ly = l->ConvYBmp2Scr(P->Points.back().Y);
  if (Shift.Contains(ssAlt) || fForceALTkey) IESnapLineEnd(lx, ly, x, y);
  fRubberX = x;
  fRubberY = y;
  fRubberBandShown = true;
  fRubberBandFrom = Point(x, y);
  fRubberBandTo = Point(lx, ly);
  if (HandleAllocated()) Invalidate();
  RaiseSelectionChanging();
}

void TRedarAzView::HideRubberBand() {
  // Returning early spares a repaint on calls that have no band to remove.
  if (!fRubberBandShown) return;
  fRubberBandShown = false;
  if (HandleAllocated()) Invalidate();
}

void TRedarAzView::PaintRubberBand(TCanvas* ACanvas) {
  if (!fRubberBandShown || ACanvas == nullptr) return;
  TPen* pen = ACanvas->Pen();
  const TPenMode mode = pen->Mode();
  const TPenStyle style = pen->Style();
  const int32_t width = pen->Width();
  // Inverts the pixels under the line, so no pen colour has to be chosen.
  pen->SetMode(pmNot);
  pen->SetStyle(psSolid);
  pen->SetWidth(1);
  ACanvas->MoveTo(fRubberBandFrom.X, fRubberBandFrom.Y);
  ACanvas->LineTo(fRubberBandTo.X, fRubberBandTo.Y);
  // The same canvas goes on to OnDrawCanvas, which should find the pen as it was.
  pen->SetMode(mode);
  pen->SetStyle(style);
  pen->SetWidth(width);
}

void TRedarAzView::MovingScroll(int32_t X, int32_t Y) {
  const int32_t cw = GetClientWidth(), ch = GetClientHeight();
  // Guards the divisions below, and the clamps, whose upper bound must not fall under 0.
  if (cw <= 0 || ch <= 0) return;
  int32_t mx, my;
  GetMaxViewXY(mx, my);
  const double x = std::clamp(X, 0, cw - 1), y = std::clamp(Y, 0, ch - 1);
  // The pointer's place in the window maps to the whole scroll range, stretched a little. With cw
  // 1000 and mx 500, x = 20 gives 0 and x = 973 already passes 500, so both ends are reached
  // before the window's edge.
  SetViewXYSmooth(TruncI((x / cw - 0.02) * 1.05 * mx), TruncI((y / ch - 0.02) * 1.05 * my));
}

}  // namespace ie
