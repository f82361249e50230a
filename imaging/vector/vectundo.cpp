// TRedarAzVect: object undo: whole-set snapshots in the view's own list or
// in the image processor's undo.
// Not built yet (snapshots are object streams): taking and restoring a
// snapshot raise "not available"; the list itself and its counts work.
#include "imaging/vector/redarazvect.h"
#include "imaging/vector/vectnotavail_p.h"
#include "imaging/vector/vectundo_p.h"

namespace ie {

void TRedarAzVect::DoObjAutoUndo() {
  fSavedUndo = fObjAutoUndo;
  if (!fObjAutoUndo) return;
  // Separate snapshots with a limit of 0 save nothing.
  if (fObjUndoMode == ieumSeparated && fObjUndoLimit == 0) return;
  VectNotAvailable("ObjSaveUndo");
}

void TRedarAzVect::ObjSaveUndo() {
  if (fObjUndoLimit == 0) return;
  VectNotAvailable("ObjSaveUndo");
}

void TRedarAzVect::ObjUndo() { ObjUndoAt(0); }

void TRedarAzVect::ObjUndoAt(int32_t Position) {
  if (Position < 0 || Position >= ObjUndoCount()) return;
  VectNotAvailable("ObjUndoAt");
}

void TRedarAzVect::ObjClearUndo() {
  if (!fUndo->fObjUndoList.empty()) fUndo->fObjUndoList.pop_back();
}

void TRedarAzVect::ObjClearAllUndo() { fUndo->fObjUndoList.clear(); }

int32_t TRedarAzVect::ObjUndoCount() const { return static_cast<int32_t>(fUndo->fObjUndoList.size()); }

}  // namespace ie
