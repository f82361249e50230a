// TRedarAzView mouse interaction, part three: the layer gestures - moving a
// layer, moving its rotation centre, rotating it and resizing it by a grip -
// with their hints, undo steps and layer notifications.
#include <algorithm>
#include <cmath>
#include <string>

#include "imaging/model/strutils.h"
#include "imaging/views/prochook.h"
#include "imaging/views/redarazview.h"
#include "imaging/views/redarazview_mouse_p.h"
#include "platform/core/sysutils.h"

namespace ie {

namespace {

int32_t TruncI(double v) { return static_cast<int32_t>(Trunc(v)); }

}  // namespace

// The first move of a layer gesture saves its undo step (with
// LayersAutoUndo) and marks the gesture begun.
void TRedarAzView::LayerGestureUndo(TIEUndoSource Source) {
  if (fMovResRotLayerStarted) return;
  fMovResRotLayerStarted = true;
  if (fLayersAutoUndo) IESaveViewProcUndo(GetProc(), Source);
}

void TRedarAzView::LayerMoveStep(int32_t X, int32_t Y) {
  TIELayer* l = Layer(fMovingLayer);
  if (l == nullptr || l->Locked) return;
  LayerGestureUndo(ieuLayer);
  MouseMoveScroll();
  // Layer positions are layer-0 pixels: the pointer's step through the
  // view's tables.
  const int32_t dx = XScr2Bmp(X) - XScr2Bmp(fLastRawX);
  const int32_t dy = YScr2Bmp(Y) - YScr2Bmp(fLastRawY);
  l->PosX += dx;
  l->PosY += dy;
  if (dx != 0 || dy != 0) fLayerMoved = true;
  SetInteractionHint("X=" + std::to_string(l->PosX) + " Y=" + std::to_string(l->PosY), X, Y, "X=000 Y=000");
  fUpdate_MaskCache = fMovingLayer;
  Update();
  LayerNotify(fMovingLayer, ielMoving);
}

void TRedarAzView::RotationCenterStep(int32_t X, int32_t Y) {
  TIELayer* l = Layer(fMovingRotationCenter);
  if (l == nullptr) return;
  TIEBitmap* b = l->Bitmap();
  if (b->Width() > 0) l->RotateCenterX = static_cast<double>(l->ConvXScr2Bmp(X)) / b->Width();
  if (b->Height() > 0) l->RotateCenterY = static_cast<double>(l->ConvYScr2Bmp(Y)) / b->Height();
  SetInteractionHint("X=" + std::to_string(TruncI(l->Width() * l->RotateCenterX)) +
                         " Y=" + std::to_string(TruncI(l->Height() * l->RotateCenterY)),
                     X, Y, "X=000 Y=000");
  fUpdate_MaskCache = fMovingRotationCenter;
  Update();
}

void TRedarAzView::LayerRotateStep(TShiftState Shift, int32_t X, int32_t Y) {
  TIELayer* l = Layer(fRotatingLayer);
  if (l == nullptr || l->Locked) return;
  LayerGestureUndo(ieuFullLayer);
  // A quarter of a degree per bitmap pixel of pointer travel; the sense
  // follows the pointer's side of the rotation centre.
  double dx = (XScr2Bmp(X) - XScr2Bmp(fLastRawX)) / 4.0;
  double dy = (YScr2Bmp(Y) - YScr2Bmp(fLastRawY)) / 4.0;
  const int32_t cx = l->ConvXBmp2Scr(TruncI(l->RotateCenterX * l->Bitmap()->Width()));
  const int32_t cy = l->ConvYBmp2Scr(TruncI(l->RotateCenterY * l->Bitmap()->Height()));
  if (X > cx) dy = -dy;
  if (Y < cy) dx = -dx;
  fRotatingLayerValue += dx + dy;
  // A step of 0 or less would divide by zero: no snapping then.
  if (Shift.Contains(ssShift) && fLayersRotateStep > 0)
    l->SetRotate(Trunc(fRotatingLayerValue / fLayersRotateStep) * fLayersRotateStep);
  else
    l->SetRotate(fRotatingLayerValue);
  SetInteractionHint(IEFloatToStr(l->Rotate()) + "\u00B0", X, Y, "0000\u00B0");
  fUpdate_MaskCache = fRotatingLayer;
  Update();
  LayerNotify(fRotatingLayer, ielRotating);
}

void TRedarAzView::LayerResizeStep(TShiftState Shift, int32_t X, int32_t Y) {
  TIELayer* l = CurrentLayer();
  if (l == nullptr) return;
  const int32_t W = l->Width(), H = l->Height();
  if (!fMovResRotLayerStarted) fLayerResizeRatio = W > 0 ? static_cast<double>(H) / W : 1.0;
  LayerGestureUndo(ieuLayer);
  MouseMoveScroll();
  TIEGrip grip = fLayerResizing;
  const bool corner = grip == ieTopLeft || grip == ieTopRight || grip == ieBottomRight || grip == ieBottomLeft;
  bool keep = false;
  switch (fLayersResizeAspectRatio) {
    case iearALTKey: keep = Shift.Contains(ssAlt) || fForceALTkey; break;
    case iearAlways: keep = true; break;
    case iearAlwaysOnCornerGrip: keep = corner; break;
    case iearDisabled: break;
  }
  const TRect& B = fLayerResizeBox;
  const double r = fLayerResizeRatio;
  int32_t x = XScr2Bmp(X), y = YScr2Bmp(Y);
  const int32_t px = XScr2Bmp(fLastRawX), py = YScr2Bmp(fLastRawY);
  if (keep) {
    // The free coordinate follows the pointer through the kept ratio; the
    // sides act as the corner they lead to.
    switch (grip) {
      case ieTopLeft:
      case ieBottomRight: y = YScr2Bmp(TruncI((X - B.Left) * r) + B.Top); break;
      case ieTopRight: y = YScr2Bmp(TruncI(r * (B.Right - X)) + B.Top); break;
      case ieBottomLeft:
      case ieLeftSide:
        y = YScr2Bmp(TruncI(r * (B.Left - X)) + B.Bottom);
        grip = ieBottomLeft;
        break;
      case ieRightSide:
        y = YScr2Bmp(TruncI((X - B.Left) * r) + B.Top);
        grip = ieBottomRight;
        break;
      case ieTopSide:
      case ieBottomSide:
        if (r != 0) x = XScr2Bmp(TruncI((Y - B.Top) / r) + B.Left);
        grip = grip == ieTopSide ? ieTopLeft : ieBottomRight;
        break;
      default: break;
    }
  }
  int32_t width = W, height = H;
  // A position follows only while the size stays above one pixel.
  auto setWidth = [&](int32_t w, auto&& place) {
    if (w > 1) place();
    width = std::max(w, 1);
  };
  auto setHeight = [&](int32_t h, auto&& place) {
    if (h > 1) place();
    height = std::max(h, 1);
  };
  auto none = [] {};
  switch (grip) {
    case ieTopLeft:
      setWidth(l->PosX + W - x, [&] { l->PosX = x; });
      setHeight(l->PosY + H - y, [&] { l->PosY = y; });
      break;
    case ieTopRight:
      setWidth(x - l->PosX, none);
      setHeight(l->PosY + H - y, [&] { l->PosY = y; });
      break;
    case ieBottomRight:
      setWidth(x - XScr2Bmp(B.Left), none);
      setHeight(y - YScr2Bmp(B.Top), none);
      break;
    case ieBottomLeft:
      setWidth(l->PosX + W - x, [&] { l->PosX = x; });
      setHeight(y - YScr2Bmp(B.Top), none);
      break;
    case ieLeftSide: setWidth(W + px - x, [&] { l->PosX += x - px; }); break;
    case ieRightSide: setWidth(x - XScr2Bmp(B.Left), none); break;
    case ieTopSide: setHeight(l->PosY + H - y, [&] { l->PosY = y; }); break;
    case ieBottomSide: setHeight(H + y - py, none); break;
    default: return;
  }
  l->ResizedWidth = width;
  l->ResizedHeight = height;
  if (!keep) fLayerResizeRatio = static_cast<double>(height) / width;
  SetInteractionHint(std::to_string(width) + " x " + std::to_string(height), X, Y, "0000 x 0000");
  fUpdate_MaskCache = fLayersCurrent;
  Update();
  LayerNotify(fLayersCurrent, ielResizing);
}

// The release of a layer gesture (left button, or right button selecting
// layers).
void TRedarAzView::LayerGestureEnd(TMouseButton Button, int32_t X, int32_t Y) {
  if (fMovingLayer >= 0) {
    const int32_t idx = fMovingLayer;
    fMovingLayer = -1;
    RestoreCursor();
    if (fLayerMoved) LayerNotify(idx, ielMoved);
    if (HandleAllocated()) Invalidate();
  }
  if (fRotatingLayer >= 0) {
    const int32_t idx = fRotatingLayer;
    fRotatingLayer = -1;
    if (fMouseMoved) LayerNotify(idx, ielRotated);
    if (HandleAllocated()) Invalidate();
  } else if (fMovingRotationCenter >= 0) {
    fMovingRotationCenter = -1;
  }
  if (Button == mbLeft && fMouseInteract.Contains(miRotateLayers) && !fMouseMoved) {
    // A plain click selects the layer under it.
    const int32_t idx = FindLayerAt(X, Y);
    if (idx >= 0) {
      SetLayersCurrent(idx);
      LayerNotify(fLayersCurrent, ielSelected);
    }
  }
  if (fLayerResizing != ieNone) {
    fLayerResizing = ieNone;
    if (fMouseMoved) LayerNotify(fLayersCurrent, ielResized);
    Update();
  }
  fLayerMoved = false;
  fMovResRotLayerStarted = false;
}

}  // namespace ie
