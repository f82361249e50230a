// The vector view's drawing, mouse and hit-testing state (private to this
// folder). The drawing, the mouse interaction and the hit testing keep their
// fields here and may add helpers as static members taking the view.
#pragma once

#include <memory>

#include "imaging/model/iebitmap.h"
#include "imaging/vector/redarazvect.h"
#include "platform/graphics/bitmap.h"

namespace ie {

struct TRedarAzVect::TDrawState {
  // ---- Drawing
  // The cache bitmap of objects drawn with transparency, shadow, highlight or
  // blending (re-made when the needed size changes).
  std::unique_ptr<TIEBitmap> fCacheBitmap;
  // True while the user drags (set by Paint, cleared by the mouse-stable timer).
  bool fFastDrawing = false;
  // Objects drawn by the last paint.
  int32_t fObjDrawed = 0;

  // ---- Mouse interaction (client coordinates unless said)
  // The kind being put, iekNONE when idle.
  TIEVObjectKind fInserting = iekNONE;
  int32_t fInsertingPolylineObject = -1;
  int32_t fInsertingPolylineLastX = 0, fInsertingPolylineLastY = 0;
  int32_t fInsertingAngleObject = -1;
  // Moving end of a rubber band.
  int32_t fVMoveX = 0, fVMoveY = 0;
  // Displacement already applied during a drag (bitmap pixels).
  int32_t flx = 0, fly = 0;
  // Last pointer position seen by MouseMove.
  int32_t fMovX = 0, fMovY = 0;
  int32_t fMouseDownLayer = 0;
  // Point being dragged and segment where a point is inserted (-1: none).
  int32_t fCurPolylineGrip = -1, fCurPolylineIntraGrip = -1;
  bool fDoubleClicking = false;
  bool fSelectOnMouseDown_WasSelected = false;
  // Object under the pointer for the extension objects' enter and leave.
  int32_t fMouseOver = -1;
  // The measure hint: shown, position, saved background, last value.
  bool fShowHint = false;
  int32_t fHintX = 0, fHintY = 0;
  std::unique_ptr<TBitmap> fHintSaveBitmap = std::make_unique<TBitmap>();
  double fLastHintValue = 0.0;
};

}  // namespace ie
