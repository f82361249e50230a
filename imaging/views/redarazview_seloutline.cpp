// TRedarAzView outlines: the animated polygons, the grips and grid of a
// rectangular selection, and the marching ants of a closed selection's mask.
// They are drawn only inside the window's paint, over the copied back
// buffer; the outline timer moves the dashes on and asks for a repaint.
#include <algorithm>
#include <chrono>
#include <cmath>

#include "imaging/model/iecanvas.h"
#include "imaging/views/redarazview.h"
#include "platform/graphics/blit.h"

namespace ie {

namespace {

// In milliseconds. It is both the default interval and the shortest one the time limit in
// PaintSelectionOverlay can set.
constexpr int32_t OutlineTimerInterval = 210;
constexpr TColor SelectionGridColor = 0xA0A0A0;

}  // namespace

double TRedarAzView::OutlineClockMs() {
  using namespace std::chrono;
  // The steady clock is not affected by changes of the system time. Only differences between two
  // readings mean anything.
  return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

// Creates the timer on first need and does nothing afterwards, so it can be called freely. The
// timer starts disabled; the caller enables it.
void TRedarAzView::EnsureOutlineTimer() {
  if (fAnimPolyTimer) return;
  fAnimPolyTimer = std::make_unique<TTimer>(nullptr);
  fAnimPolyTimer->SetEnabled(false);
  fAnimPolyTimer->SetInterval(fDelayTimer > 0 ? fDelayTimer : OutlineTimerInterval);
  fAnimPolyTimer->OnTimer = [this](TObject*) { OutlineTimerTick(); };
}

bool TRedarAzView::AnyAnimatedPolygon() const {
  return std::any_of(fAnimPolys.begin(), fAnimPolys.end(), [](const auto& p) {
    // The second condition covers selections that exist only in the mask: their polygon has no
    // points, yet their outline must move.
    return p->Enabled && p->Animated && (p->Count() > 0);
  }) || (fSel && SelectionPolygon()->Enabled && SelectionPolygon()->Animated);
}

// Restarts the timer if something is animated, as OutlineTimerTick switches it off when idle. It
// draws nothing itself, and while painting is locked it does neither.
void TRedarAzView::RepaintOutlines() {
  if (fLockPaint > 0) return;
  if (AnyAnimatedPolygon() && !ComponentState().Contains(csDesigning)) {
    EnsureOutlineTimer();
    fAnimPolyTimer->SetEnabled(true);
  }
  if (HandleAllocated()) Invalidate();
}

void TRedarAzView::OutlineTimerTick() {
  if (fVisibleSelection && !GestureRunning()) {
    for (const auto& p : fAnimPolys) {
      if (!p->Enabled || !p->Animated) continue;
      p->Phase = (p->Phase + 1) % 10;
      ++fAniCounter;
    }
  }
  if (fVisibleSelection && fLockPaint == 0 && HandleAllocated()) Invalidate();
  // The timer stays on while something moves or one of the two counters is above zero; otherwise
  // it stops itself until it is enabled again.
  const bool keep = AnyAnimatedPolygon() || fStable > 0 || fStable2 > 0;
  StableTick();
  if (fAnimPolyTimer) fAnimPolyTimer->SetEnabled(keep);
}

void TRedarAzView::PaintSelectionOverlay(TCanvas* ACanvas) {
  if (!ACanvas || !fVisibleSelection || fLockPaint > 0 || fMouseMoveScrolling) return;
  const TRect clip = ACanvas->ClipRect();
  if (clip.Right <= clip.Left || clip.Bottom <= clip.Top) return;
  for (int32_t i = 0; i < AnimPolygonsCount(); ++i) {
    TIEAnimPoly* P = fAnimPolys[i].get();
    if (!P->Enabled) continue;
    const bool rect = IEIsRectPolygon(P->Points.data(), P->Count());
    // The grips come before the outline, so the dashes run over them.
    if (P->Sizeable && rect && !fRectSelecting && !fRectMoving) DrawSelectionGrips(ACanvas, P);
    // The mask's outline is used only once the mask is settled. During a gesture the mask is out
    // of date or empty, so the polygon is drawn instead.
    const bool maskOutline = P == SelectionPolygon() && !fSelectionMask->IsEmpty() && fGripResizing == ieNone &&
                             !fRectSelecting && !fCircleSelecting && !fPolySelecting && !fRectMoving;
    if (maskOutline) {
      if (fDelayDisplaySelection && fStable2 > 0) continue;
      const TIEDrawingInfo& di = CurrentLayer()->DrawingInfo;
      const double t0 = OutlineClockMs();
      fSelectionMask->DrawOutline(ACanvas, di.XDst, di.YDst, di.WidthDst, di.HeightDst, di.XSrc, di.YSrc,
                                  di.WidthSrc, di.HeightSrc, fAniCounter, fSelColor1, fSelColor2, nullptr);
      fLastOutlineMs = OutlineClockMs() - t0;
      // The outline may take at most -DelayTimer per cent of the time.
      if (fDelayTimer < 0 && fAnimPolyTimer) {
        // With fDelayTimer at -20, an outline that took 60 ms gives an interval of 300 ms. One of
        // 30 ms gives 150, which is raised to the 210 minimum; the upper limit is ten minutes.
        const double stretched = std::trunc(fLastOutlineMs * 100.0 / -fDelayTimer);
        fAnimPolyTimer->SetInterval(
            static_cast<uint32_t>(std::clamp(stretched, double{OutlineTimerInterval}, 600000.0)));
      }
    } else {
      DrawDashedPolygon(ACanvas, i, P);
    }
  }
}

void TRedarAzView::DrawDashedPolygon(TCanvas* ACanvas, int32_t Index, TIEAnimPoly* P) {
  const int32_t n = P->Count();
  if (n == 0) return;
  const TIELayer* L = CurrentLayer();
  const TColor c1 = P->Color1, c2 = P->Color2;
  // The counter is set once per polygon and carried from segment to segment, so the dash pattern
  // runs on round the corners.
  P->DashCounter = P->Phase;
  // Four pixels of each colour; LineDDA leaves out the segment's last pixel.
  const auto segment = [&](int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    LineDDA(x1, y1, x2, y2, [&](int32_t x, int32_t y) {
      ACanvas->SetPixels(x, y, P->DashCounter < 4 ? c1 : c2);
      if (++P->DashCounter > 7) P->DashCounter = 0;
    });
  };
  const auto notify = [&](int32_t pointIndex, int32_t x, int32_t y) {
    if (OnDrawPolygon) OnDrawPolygon(this, Index, pointIndex, ACanvas, x, y);
  };
  if (IEIsRectPolygon(P->Points.data(), n)) {
    // Drawn from the box, not the points. The -1 puts the right and lower lines on the last pixel
    // inside the exclusive edges.
    const int32_t x1 = L->ConvXBmp2Scr(P->X1), y1 = L->ConvYBmp2Scr(P->Y1);
    const int32_t x2 = L->ConvXBmp2Scr(P->X2) - 1, y2 = L->ConvYBmp2Scr(P->Y2) - 1;
    segment(x1, y1, x2, y1);
    notify(1, x2, y1);
    segment(x2, y1, x2, y2);
    notify(2, x2, y2);
    segment(x2, y2, x1, y2);
    notify(3, x1, y2);
    segment(x1, y2, x1, y1);
    notify(0, x1, y1);
    // Kept in client coordinates, and updated only when the selection is drawn as a dashed
    // rectangle.
    if (P == SelectionPolygon()) fNavigatorActualRect = Rect(x1, y1, x2, y2);
    return;
  }
  const auto client = [&](const TPoint& q) { return TPoint{L->ConvXBmp2Scr(q.X), L->ConvYBmp2Scr(q.Y)}; };
  int32_t first = 0;
  for (int32_t i = 0; i < n; ++i) {
    // The end of the list is tested first, so the look-ahead never reads past the last point.
    const bool lastOfSub = i + 1 == n || IEIsSeparator(P->Points[i + 1]);
    if (IEIsSeparator(P->Points[i])) {
      first = i + 1;
      continue;
    }
    const TPoint a = client(P->Points[i]);
    TPoint b;
    if (!lastOfSub) {
      // For A B | C D, point B closes to A, the separator moves first to C, and D closes to C.
      // Only the selection's last sub-polygon stays open, while a polygon or lasso is being drawn.
      b = client(P->Points[i + 1]);
    } else if (i + 1 < n || !(fPolySelecting || fLassoSelecting) || P != SelectionPolygon()) {
      b = client(P->Points[first]);  // closes the sub-polygon
    } else {
      continue;  // the user is still drawing it
    }
    segment(a.X, a.Y, b.X, b.Y);
    notify(i, a.X, a.Y);
  }
}

void TRedarAzView::DrawSelectionGrips(TCanvas* ACanvas, TIEAnimPoly* P) {
  const TIELayer* L = CurrentLayer();
  const int32_t x1 = L->ConvXBmp2Scr(P->X1), y1 = L->ConvYBmp2Scr(P->Y1);
  const int32_t x2 = L->ConvXBmp2Scr(P->X2), y2 = L->ConvYBmp2Scr(P->Y2);
  // Grips go through the anti-aliasing canvas; the grid below is plain.
  TIECanvas ic(ACanvas);
  ic.Pen()->SetStyle(psSolid);
  ic.Pen()->SetMode(pmCopy);
  ic.Pen()->SetColor(fGripColor1);
  ic.Pen()->SetWidth(1);
  ic.Brush()->SetColor(fGripColor2);
  ic.Brush()->SetStyle(fGripBrushStyle);
  const auto grip = [&](int32_t x, int32_t y) {
    // The rectangle's right and lower edges are exclusive, so a grip size of 5 gives 11 pixels
    // centred on the point, the same reach GetGripAt tests for corners.
    const TRect r = Rect(x - fGripSize, y - fGripSize, x + fGripSize + 1, y + fGripSize + 1);
    if (fGripShape == iegsCircle) {
      ic.Ellipse(r);
    } else {
      ic.Rectangle(r);
    }
  };
  for (const TPoint& q : P->Points) grip(L->ConvXBmp2Scr(q.X), L->ConvYBmp2Scr(q.Y));
  // These only mark the middle of the sides; GetGripAt accepts a drag anywhere along a side even
  // when they are hidden.
  if (fExtendedGrips) {
    grip((x1 + x2) / 2, y1);
    grip(x2, (y1 + y2) / 2);
    grip((x1 + x2) / 2, y2);
    grip(x1, (y1 + y2) / 2);
  }
  const int32_t rows = fSelectionGridHeight, cols = fSelectionGridWidth;
  if (rows > 1 || cols > 1) {
    ACanvas->Pen()->SetStyle(psSolid);
    ACanvas->Pen()->SetMode(pmCopy);
    ACanvas->Pen()->SetWidth(1);
    ACanvas->Pen()->SetColor(SelectionGridColor);
    // A grid of n rows needs n-1 inner lines, so a size of 1 or less draws none.
    for (int32_t i = 1; i < rows; ++i) {
      // Multiplying before dividing spreads the rounding: a height of 100 in 3 rows puts lines at
      // 33 and 66. The product is taken in 64 bits against overflow at high zoom.
      const int32_t y = y1 + static_cast<int32_t>(static_cast<int64_t>(i) * (y2 - y1) / rows);
      ACanvas->MoveTo(x1, y);
      ACanvas->LineTo(x2, y);
    }
    for (int32_t i = 1; i < cols; ++i) {
      const int32_t x = x1 + static_cast<int32_t>(static_cast<int64_t>(i) * (x2 - x1) / cols);
      ACanvas->MoveTo(x, y1);
      ACanvas->LineTo(x, y2);
    }
  }
}

}  // namespace ie
