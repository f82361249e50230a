// TRedarAzView mouse interaction, part four: the release, which zooms on a
// click, finishes the selection a gesture drew or moved, ends the layer
// gestures and raises OnSelectionChange; and the ends of a polygon
// selection (double click, right button).
#include <algorithm>
#include <array>

#include "imaging/views/redarazview.h"
#include "imaging/views/redarazview_mouse_p.h"
#include "platform/windowing/keys.h"

namespace ie {

namespace {

// The click-zoom ladder below 100 %.
constexpr std::array<double, 8> kZoomSteps = {2, 5, 10, 25, 33, 50, 75, 100};

double NextZoomIn(double z) {
  if (z >= 100) return z + 100;
  for (double s : kZoomSteps)
    if (s > z) return s;
  return 100;
}

double NextZoomOut(double z) {
  if (z >= 200) return z - 100;
  double best = 2;
  for (double s : kZoomSteps)
    if (s < z) best = s;
  return best;
}

}  // namespace

void TRedarAzView::MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  TIEView::MouseUp(Button, Shift, X, Y);
  // The release of a right press that came while the left button was held.
  if (Button == mbRight && fIgnoreRightUp) {
    fIgnoreRightUp = false;
    return;
  }
  if (!fInteractionHint.empty()) {
    SetInteractionHint("", 0, 0, "");
    if (HandleAllocated()) Invalidate();
  }
  const TPoint c = ClampToLayerBox(X, Y);
  TMouseHandlerScope scope(this);
  if (fDragScrollTimer) fDragScrollTimer->SetEnabled(false);
  const bool adding = Shift.Contains(ssShift) && fEnableShiftKey;
  const bool left = Button == mbLeft;
  bool changed = false;
  // Finishing a drawn selection: the polygon filled into the mask, which is
  // emptied first unless Shift adds.
  auto finish = [&] {
    if (!adding) fSelectionMask->Empty();
    EndSelect();
  };
  auto selectionUpdated = [&] {
    fUpdateReason = ieurSelectionChanged;
    Update();
  };

  if (fMouseInteract.Contains(miZoom) && c.X == fHSX1 && c.Y == fHSY1 && !IsEmpty() && (left || Button == mbRight)) {
    // A click zooms in (left) or out (right), keeping the clicked point.
    double z = fZoomX;
    if (left) {
      if (fMouseInteract.Contains(miScroll)) RestoreCursor();
      z = NextZoomIn(fZoomX);
      if (OnZoomIn) RaiseEvent([&] { OnZoomIn(this, z); });
    } else {
      z = NextZoomOut(fZoomX);
      if (OnZoomOut) RaiseEvent([&] { OnZoomOut(this, z); });
    }
    if (z != fZoomX || z != fZoomY) ZoomAt(X, Y, z, false);
    fPolySelecting = fLassoSelecting = false;
    HideRubberBand();
  } else if (left && fMouseInteract.Contains(miScroll) && CanScroll()) {
    SetViewXY(fPressViewX - static_cast<int32_t>((X - fMouseDownX) * fMouseScrollRate),
              fPressViewY - static_cast<int32_t>((Y - fMouseDownY) * fMouseScrollRate));
    RestoreCursor();
  } else if (left && fMouseInteract.Contains(miSelectZoom)) {
    ZoomSelectionEx(fZoomSelectionAspectRatio, true);
    fRectSelecting = false;
    RestoreSelection(true, iersMoveToAdapt);
  } else if (left && fMouseInteract.Contains(miSelect)) {
    // A rectangle of fixed size is placed by the press itself.
    const bool placed = fRectSelecting && fSelectionAspectRatio == 0;
    if (fMouseMoved || placed || fGripResizing != ieNone || fSelectMoving >= 0) {
      if (fRectSelecting || fGripResizing != ieNone) finish();
      fRectSelecting = false;
      fGripResizing = ieNone;
      if (fIsNavigator) {
        if (HandleAllocated()) Invalidate();
      } else {
        selectionUpdated();
      }
      changed = true;
    } else if (fSel && !fSelectionOptions.Contains(iesoDisableOneClickDeselect)) {
      DeSelect();
      changed = true;
    }
  } else if (left && fMouseInteract.Contains(miSelectCircle)) {
    if (!fMouseMoved && fSelectMoving < 0 && fSelectionAspectRatio != 0) {
      DeSelect();
    } else if (fCircleSelecting) {
      finish();
      fCircleSelecting = false;
      selectionUpdated();
      changed = true;
    } else if (fSelectMoving >= 0 && fMouseMoved) {
      changed = true;
    }
  } else if (left && fMouseInteract.Contains(miSelectLasso)) {
    if (!fMouseMoved && fSelectMoving < 0) {
      DeSelect();
    } else if (fLassoSelecting) {
      finish();
      fLassoSelecting = fPolySelecting = false;
      selectionUpdated();
      changed = true;
    } else if (fSelectMoving >= 0) {
      changed = true;
    }
  } else if (left && fMouseInteract.Contains(miSelectPolygon)) {
    // The polygon goes on until a double click or the right button ends it.
    if (fSelectMoving >= 0) changed = true;
    selectionUpdated();
  } else if (left && fMouseInteract.Contains(miSelectMagicWand)) {
    if (fSelectMoving < 0) {
      SetTempCursor(crHourGlass);
      SelectMagicWand(c.X, c.Y, adding ? iespAdd : iespReplace);
      RestoreCursor();
    }
    selectionUpdated();
    changed = true;
  }

  if (left) {
    // A moved rectangle is filled into the mask again.
    if (fSelectMoving >= 0 && IEIsRectPolygon(PolySelPoints(), PolySelCount())) {
      fSelectionMask->Empty();
      EndSelect();
    }
    fRectSelecting = fCircleSelecting = fRectMoving = false;
    fGripResizing = ieNone;
    fSelectMoving = -1;
    if (fLassoSelecting) fLassoSelecting = fPolySelecting = false;
  }
  // The right button ends the layer gestures it started too.
  if (left || (Button == mbRight && fSelectionOptions.Contains(iesoRightButtonSelectLayers)))
    LayerGestureEnd(Button, X, Y);
  if (left && changed) RaiseSelectionChange();
  if (Button == mbRight && fSelectionOptions.Contains(iesoRightButtonTerminatePolySelect) && fPolySelecting)
    EndPolygonSelection(Shift);
  if (fZoomFilterSuspended) {
    fZoomFilterSuspended = false;
    if (fZoomFilter != fMouseZoomFilter) {
      fZoomFilter = fMouseZoomFilter;
      Update();
    }
  }
  fMouseMoved = false;
  if (!MouseCapture()) fMousePressed = false;
}

void TRedarAzView::EndPolygonSelection(TShiftState Shift) {
  HideRubberBand();
  if (!(Shift.Contains(ssShift) && fEnableShiftKey)) fSelectionMask->Empty();
  EndSelect();
  fPolySelecting = fLassoSelecting = false;
  fUpdateReason = ieurSelectionChanged;
  Update();
  RaiseSelectionChange();
}

void TRedarAzView::WMLButtonDblClk(TMessage& Message) {
  // The second press (handled inside) added a point: it goes again.
  TIEView::WMLButtonDblClk(Message);
  if (!fPolySelecting || fLassoSelecting) return;
  TMouseHandlerScope scope(this);
  RemoveLastSelPoint();
  EndPolygonSelection(KeysToShiftState(Message.WParamLo()));
}

}  // namespace ie
