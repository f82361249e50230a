// TRedarAzVect: the vector interaction modes, the mouse and keys, rubber
// bands and the measure hint.
//
// Not built yet: setting MouseInteractVt and drawing rubber bands raise "not
// available"; the mouse handlers run the view's own handling only (no vector
// mode can be set), and the measure hint is never shown. The interaction
// reset, the key and size messages and the view-mode override are complete.
#include "imaging/vector/extobject.h"
#include "imaging/vector/redarazvect.h"
#include "imaging/vector/vectdraw_p.h"
#include "imaging/vector/vectnotavail_p.h"

namespace ie {

void TRedarAzVect::SetMouseInteractVt(TIEMouseInteractVt) { VectNotAvailable("MouseInteractVt"); }

void TRedarAzVect::SetMouseInteract(TIEMouseInteract Value) {
  TRedarAzView::SetMouseInteract(Value);
  if (!Value.Empty()) fMouseInteractVt = fMouseInteractVt * TIEMouseInteractVt{miArea, miLineLen, miUnStampMode};
  CancelInteracts();
}

void TRedarAzVect::CancelInteracts() {
  fDraw->fMouseOver = -1;
  fDraw->fInserting = iekNONE;
  fGripping = iegrNone;
  DoEndTextEdit(false);
  if (fTextEditing >= 0) {
    fTextEditing = -1;
    Update();
  }
}

void TRedarAzVect::DrawMeasureHint(int32_t, int32_t) {
  if (!fDraw->fShowHint) return;
  VectNotAvailable("DrawMeasureHint");
}

void TRedarAzVect::EraseMeasureHint() {
  if (!fDraw->fShowHint) return;
  VectNotAvailable("EraseMeasureHint");
}

void TRedarAzVect::RedrawMeasureHint(int32_t x, int32_t y) {
  EraseMeasureHint();
  DrawMeasureHint(x, y);
}

void TRedarAzVect::Select(int32_t x1, int32_t y1, int32_t x2, int32_t y2, TIESelOp Op) {
  TRedarAzView::Select(x1, y1, x2, y2, Op);
}

void TRedarAzVect::AddSelPoint(int32_t x, int32_t y) { TRedarAzView::AddSelPoint(x, y); }

void TRedarAzVect::DrawRubberLine(bool) { VectNotAvailable("DrawRubberLine"); }

void TRedarAzVect::DrawRubberBox(bool) { VectNotAvailable("DrawRubberBox"); }

void TRedarAzVect::DrawRubberEllipse(bool) { VectNotAvailable("DrawRubberEllipse"); }

void TRedarAzVect::DrawRubberRuler() { VectNotAvailable("DrawRubberRuler"); }

void TRedarAzVect::DrawRubberAngle() { VectNotAvailable("DrawRubberAngle"); }

void TRedarAzVect::ShiftMousePositions(int32_t dx, int32_t dy) {
  TRedarAzView::ShiftMousePositions(dx, dy);
  fDraw->fVMoveX -= dx;
  fDraw->fVMoveY -= dy;
}

void TRedarAzVect::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  TRedarAzView::MouseDown(Button, Shift, X, Y);
}

void TRedarAzVect::MouseMove(TShiftState Shift, int32_t X, int32_t Y) { TRedarAzView::MouseMove(Shift, X, Y); }

void TRedarAzVect::MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  TRedarAzView::MouseUp(Button, Shift, X, Y);
}

void TRedarAzVect::KeyDown(uint16_t& Key, TShiftState Shift) { TRedarAzView::KeyDown(Key, Shift); }

// The key goes on to the one selected object when it is an extension object.
void TRedarAzVect::WMKeyDown(TMessage& Message) {
  TRedarAzView::WMKeyDown(Message);
  if (SelObjectsCount() != 1) return;
  const int32_t h = SelObjects(0);
  if (!IsListedObj(h)) return;
  TIEVObject& o = GetObjRecord(h);
  if (o.Kind == iekEXTENDED && o.extendedObject)
    o.extendedObject->KeyDown(static_cast<uint16_t>(Message.WParam), KeyDataToShiftState(Message.LParam));
}

// Arrow keys and characters reach the view inside dialogs too
// (DLGC_WANTARROWS | DLGC_WANTCHARS).
void TRedarAzVect::WMGetDlgCode(TMessage& Message) { Message.Result = 129; }

void TRedarAzVect::WMSize(TMessage& Message) {
  TRedarAzView::WMSize(Message);
  CancelInteracts();
  Update();
}

}  // namespace ie
