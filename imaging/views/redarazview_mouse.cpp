// TRedarAzView mouse interaction, part one: the mode set and its
// consistency rule, cursors, the events the gestures raise, and the button
// press that starts every gesture. The moves are in redarazview_mousemove.cpp,
// the layer gestures in redarazview_mouselayers.cpp, the release in
// redarazview_mouseup.cpp.
//
// While a handler runs, SelectionBase is the client area (the gestures work
// in client coordinates); RaiseEvent gives the caller's own value back for
// the length of each event.
#include <algorithm>

#include "imaging/model/viewhelpers.h"
#include "imaging/views/redarazview.h"
#include "imaging/views/redarazview_mouse_p.h"
#include "platform/windowing/forms.h"

namespace ie {

namespace {

uint16_t Bits(const TIEMouseInteract& s) {
  uint16_t v = 0;
  for (int i = 0; i < 16; ++i)
    if (s.Contains(static_cast<TIEMouseInteractItems>(i))) v = static_cast<uint16_t>(v | (1u << i));
  return v;
}

TIEMouseInteract FromBits(uint16_t v) {
  TIEMouseInteract s;
  for (int i = 0; i < 16; ++i)
    if (v & (1u << i)) s.Include(static_cast<TIEMouseInteractItems>(i));
  return s;
}

constexpr uint16_t Bit(TIEMouseInteractItems i) { return static_cast<uint16_t>(1u << i); }

}  // namespace

// ---------------------------------------------------------------------------
// The mode set

void TRedarAzView::SetMouseInteract(TIEMouseInteract Value) {
  if (Value == fMouseInteract) return;
  // A polygon being clicked ends with the point its last click added gone.
  if (fPolySelecting && fMouseInteract.Contains(miSelectPolygon)) {
    RemoveLastSelPoint();
    fSelectionMask->Empty();
    EndSelect();
    fPolySelecting = fLassoSelecting = false;
    HideRubberBand();
    if (HandleAllocated()) Invalidate();
  }
  const uint16_t oldBits = Bits(fMouseInteract);
  uint16_t v = Bits(Value);
  const uint16_t added = static_cast<uint16_t>(v & ~oldBits);
  // The first rule that holds decides what stays; items 11 and above always
  // stay.
  struct Rule {
    bool newlyAdded;
    TIEMouseInteractItems item;
    uint16_t keep;
  };
  static constexpr Rule rules[] = {
      {true, miScroll, 0xF803},        {true, miSelect, 0xF805},          {true, miSelectPolygon, 0xF808},
      {true, miSelectCircle, 0xF811},  {true, miSelectLasso, 0xF881},     {true, miSelectZoom, 0xF821},
      {true, miZoom, 0xF8B7},          {true, miSelectMagicWand, 0xF840}, {false, miRotateLayers, 0xFD00},
      {false, miResizeLayers, 0xFB00}, {false, miMoveLayers, 0xFF00},
  };
  for (const Rule& r : rules) {
    if ((r.newlyAdded ? added : v) & Bit(r.item)) {
      v &= r.keep;
      break;
    }
  }
  const TIEMouseInteract result = FromBits(v);
  if (!result.Contains(miRotateLayers))
    LayersFixRotations(-1);
  else if (fAutoFixRotationBorders)
    LayersFixBorders(-1);
  fMouseInteract = result;
  Update();
}

// ---------------------------------------------------------------------------
// Cursors

void TRedarAzView::SetViewCursor(TCursor Value) {
  if (OnSetCursor) RaiseEvent([&] { OnSetCursor(this, Value); });
  fCursor = Value;
  fLCursor = Value;
  SetCursor(Value);
}

void TRedarAzView::SetTempCursor(TCursor Cursor) {
  if (OnSetCursor) RaiseEvent([&] { OnSetCursor(this, Cursor); });
  if (!fAutoCursors) return;
  fLCursor = Cursor;
  SetCursor(Cursor);
}

void TRedarAzView::RestoreCursor() { SetTempCursor(fCursor); }

TCursor IEGripCursor(TIEGrip Grip) {
  switch (Grip) {
    case ieTopRight:
    case ieBottomLeft: return kCursorMoveDiagonal1;
    case ieLeftSide:
    case ieRightSide: return kCursorMoveX;
    case ieTopSide:
    case ieBottomSide: return kCursorMoveY;
    default: return kCursorMoveDiagonal2;
  }
}

// ---------------------------------------------------------------------------
// Events

void TRedarAzView::RaiseSelectionChanging() {
  if (OnSelectionChanging) RaiseEvent([&] { OnSelectionChanging(this); });
}

void TRedarAzView::RaiseBeforeSelectionChange() {
  if (OnBeforeSelectionChange) RaiseEvent([&] { OnBeforeSelectionChange(this); });
}

void TRedarAzView::RaiseSelectionChange() {
  if (OnSelectionChange) RaiseEvent([&] { OnSelectionChange(this); });
}

void TRedarAzView::LayerNotify(int32_t layer, TIELayerEvent event) {
  if (OnLayerNotify) RaiseEvent([&] { OnLayerNotify(this, layer, event); });
}

// ---------------------------------------------------------------------------
// Handler frame

TRedarAzView::TMouseHandlerScope::TMouseHandlerScope(TRedarAzView* View) : v(View) {
  if (v->fMouseHandlerDepth++ == 0) {
    v->fSavedSelectionBase = v->fSelectionBase;
    v->fSelectionBase = iesbClientArea;
  }
}

TRedarAzView::TMouseHandlerScope::~TMouseHandlerScope() {
  if (--v->fMouseHandlerDepth == 0) v->fSelectionBase = v->fSavedSelectionBase;
}

TPoint TRedarAzView::ClampToLayerBox(int32_t X, int32_t Y) const {
  const TIELayer* l = CurrentLayer();
  if (l == nullptr) return Point(X, Y);
  const TRect& b = l->ClientAreaBox;
  return Point(std::clamp(X, b.Left, std::max(b.Left, b.Right)), std::clamp(Y, b.Top, std::max(b.Top, b.Bottom)));
}

// The selection can be moved from (x, y): no Shift, a selection in the mask,
// no shape being drawn, the point selected and iesoMoveable set.
bool TRedarAzView::CanMoveSelectionAt(TShiftState Shift, int32_t x, int32_t y) {
  if (Shift.Contains(ssShift) || fSelectionMask->IsEmpty() || fPolySelecting || fRectSelecting || fCircleSelecting)
    return false;
  return IsPointInsideSelection(x, y) && fSelectionOptions.Contains(iesoMoveable);
}

// The move test at a press: starts moving the selection when it can be moved.
bool TRedarAzView::SelectionMoveTest(TShiftState Shift, int32_t x, int32_t y) {
  fSelectMoving = CanMoveSelectionAt(Shift, x, y) ? 0 : -1;
  return fSelectMoving >= 0;
}

// ---------------------------------------------------------------------------
// Button down

void TRedarAzView::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  TIEView::MouseDown(Button, Shift, X, Y);
  if (TCustomForm* form = GetParentForm(); form && form->Visible() && CanFocus()) SetFocus();
  // A right press while the left button is held does nothing; other buttons
  // than the left one need the zoom mode (or the right button selecting
  // layers).
  if (Button == mbRight && Shift.Contains(ssLeft)) {
    fIgnoreRightUp = true;
    return;
  }
  if (Button != mbLeft && !fMouseInteract.Contains(miZoom) &&
      !(Button == mbRight && fSelectionOptions.Contains(iesoRightButtonSelectLayers)))
    return;
  TMouseHandlerScope scope(this);
  fMousePressed = true;
  fMouseMoved = false;
  if (!fMouseInteract.Contains(miScroll) && fDelayZoomFilter && !fZoomFilterSuspended) {
    fMouseZoomFilter = fZoomFilter;
    fZoomFilterSuspended = true;
    fZoomFilter = rfNone;
  }

  // The press point: clamped to the drawn image, clamped to the current
  // layer's client box, and raw.
  fHSX0 = std::clamp(X, fOffX, std::max(fOffX, fOffX + fExtX - 1));
  fHSY0 = std::clamp(Y, fOffY, std::max(fOffY, fOffY + fExtY - 1));
  const TPoint c = ClampToLayerBox(X, Y);
  fHSX1 = c.X;
  fHSY1 = c.Y;
  fMouseDownX = fLastRawX = X;
  fMouseDownY = fLastRawY = Y;
  fMMoveX = fRubberX = fSelAnchorX = c.X;
  fMMoveY = fRubberY = fSelAnchorY = c.Y;
  fPressViewX = fViewX;
  fPressViewY = fViewY;
  fPressPolyCount = PolySelCount();

  bool selectionMode = false;
  if (Button == mbLeft) {
    selectionMode = true;
    if (fMouseInteract.Contains(miSelectPolygon) || fMouseInteract.Contains(miSelectLasso)) {
      LayersFixRotations(-1);
      RaiseBeforeSelectionChange();
      if (!SelectionMoveTest(Shift, X, Y)) PolygonPress(Shift, c.X, c.Y);
    } else if (fMouseInteract.Contains(miSelect)) {
      LayersFixRotations(-1);
      RaiseBeforeSelectionChange();
      const TIEGrip grip = Shift.Contains(ssShift) ? ieNone : GetGripAt(X, Y);
      if (grip != ieNone) {
        BeginSelectionResize(grip);
      } else if (!SelectionMoveTest(Shift, X, Y)) {
        fRectSelecting = true;
        if (fSelectionAspectRatio == 0) RectangleDrag(Shift, c.X, c.Y);
        RaiseSelectionChanging();
      }
    } else if (fMouseInteract.Contains(miSelectZoom)) {
      fRectSelecting = true;
      RaiseSelectionChanging();
      SaveSelection();
    } else if (fMouseInteract.Contains(miSelectCircle)) {
      LayersFixRotations(-1);
      RaiseBeforeSelectionChange();
      if (!SelectionMoveTest(Shift, X, Y)) {
        fCircleSelecting = true;
        SelectionPolygon()->Enabled = true;
        if (fSelectionAspectRatio == 0) CircleDrag(Shift, c.X, c.Y);
        RaiseSelectionChanging();
      }
    } else if (fMouseInteract.Contains(miSelectMagicWand)) {
      LayersFixRotations(-1);
      RaiseBeforeSelectionChange();
      SelectionMoveTest(Shift, X, Y);
    } else {
      selectionMode = false;
    }
  }
  if (!selectionMode &&
      (Button == mbLeft || (Button == mbRight && fSelectionOptions.Contains(iesoRightButtonSelectLayers))) &&
      (fMouseInteract.Contains(miMoveLayers) || fMouseInteract.Contains(miResizeLayers) ||
       fMouseInteract.Contains(miRotateLayers)))
    LayerPress(X, Y);
  if (Button == mbLeft && fMouseInteract.Contains(miScroll) && CanScroll()) SetTempCursor(kCursorHand);
}

// A press in polygon or lasso mode that does not move the selection.
void TRedarAzView::PolygonPress(TShiftState Shift, int32_t x, int32_t y) {
  TIEAnimPoly* P = SelectionPolygon();
  if (Shift.Contains(ssAlt) || fForceALTkey) {
    if (P->Count() > 0 && !IEIsSeparator(P->Points.back())) {
      const TIELayer* l = CurrentLayer();
      IESnapLineEnd(l->ConvXBmp2Scr(P->Points.back().X), l->ConvYBmp2Scr(P->Points.back().Y), x, y);
    }
  }
  if (!fPolySelecting) {
    if (Shift.Contains(ssShift) && fEnableShiftKey)
      AddSelBreak();
    else
      DeSelect();
  }
  AddSelPoint(x, y);
  fPolySelecting = true;
  fLassoSelecting = fMouseInteract.Contains(miSelectLasso);
  RaiseSelectionChanging();
}

// A press in a layer mode: a grip of the current layer resizes it; else the
// rotation centre moves, the layer rotates (pressed outside it) or the
// topmost selectable layer under the pointer starts moving.
void TRedarAzView::LayerPress(int32_t X, int32_t Y) {
  fMovResRotLayerStarted = false;
  fLayerMoved = false;
  if (fMouseInteract.Contains(miResizeLayers)) {
    const TIEGrip grip = FindLayerGrip(X, Y);
    if (grip != ieNone && grip != ieRotationCenter) {
      LayersFixRotations(-1);
      if (TIELayer* l = CurrentLayer()) {
        fLayerResizing = grip;
        fLayerResizeBox = l->ClientAreaBox;
        fLayerResizeCorners = l->DrawingInfo.RotatedDest;
        LayerNotify(fLayersCurrent, ielBeginResizing);
      }
      return;
    }
  }
  if (!fMouseInteract.Contains(miMoveLayers) && !fMouseInteract.Contains(miRotateLayers)) return;
  const bool rotate = fMouseInteract.Contains(miRotateLayers);
  if (rotate && FindLayerGrip(X, Y) == ieRotationCenter) {
    fMovingRotationCenter = fLayersCurrent;
  } else if (rotate && CurrentLayer() != nullptr && !IsPointInsideLayer(X, Y, fLayersCurrent)) {
    fRotatingLayer = fLayersCurrent;
    fRotatingLayerValue = CurrentLayer()->Rotate();
  } else {
    const int32_t idx = FindLayerAt(X, Y);
    if (idx < 0) return;
    SetLayersCurrent(idx);
    fMovingLayer = fLayersCurrent;
    LayerNotify(fMovingLayer, ielSelected);
    LayerNotify(fMovingLayer, ielBeginMoving);
    if (!Layer(fMovingLayer)->Locked) SetTempCursor(kCursorMove);
  }
}

}  // namespace ie
