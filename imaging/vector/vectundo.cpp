// TRedarAzVect: object undo: whole-set snapshots in the view's own list or
// in the image processor's undo.
//
// A snapshot is an object stream of every object (SaveToStreamIEV with -3):
// restoring one replaces the objects through LoadFromStreamIEV. Snapshots
// hold no image, layers, selection or interaction state, and nothing keeps a
// redo history.
#include <memory>

#include "imaging/vector/redarazvect.h"
#include "imaging/vector/vectundo_p.h"
#include "imaging/views/prochook.h"

namespace ie {

void TRedarAzVect::DoObjAutoUndo() {
  fSavedUndo = fObjAutoUndo;
  if (!fObjAutoUndo) return;
  if (fObjUndoMode == ieumShared)
    // The processor (made on first use) keeps the same all-objects stream in
    // its own list, under its own limit, and restores it by its undo.
    IESaveViewProcUndo(GetProc(), ieuObject);
  else
    ObjSaveUndo();
}

void TRedarAzVect::ObjSaveUndo() {
  if (fObjUndoLimit <= 0) return;
  // The snapshot is complete before the list changes, so a failing save
  // leaves the older snapshots in place.
  auto snapshot = std::make_unique<TMemoryStream>();
  SaveToStreamIEV(snapshot.get(), -3);
  auto& list = fUndo->fObjUndoList;
  while (!list.empty() && static_cast<int32_t>(list.size()) >= fObjUndoLimit) list.erase(list.begin());
  list.push_back(std::move(snapshot));
  if (fOnSaveUndo) fOnSaveUndo(this, ieuObject);
}

void TRedarAzVect::ObjUndo() { ObjUndoAt(0); }

void TRedarAzVect::ObjUndoAt(int32_t Position) {
  auto& list = fUndo->fObjUndoList;
  if (Position < 0 || Position >= ObjUndoCount()) return;
  TMemoryStream* s = list[list.size() - 1 - static_cast<size_t>(Position)].get();
  s->SetPosition(0);
  // The load removes the objects first; a snapshot taken then would drop
  // the one being read.
  TIEAutoUndoOff off(this);
  LoadFromStreamIEV(s, false);
}

void TRedarAzVect::ObjClearUndo() {
  if (!fUndo->fObjUndoList.empty()) fUndo->fObjUndoList.pop_back();
}

void TRedarAzVect::ObjClearAllUndo() { fUndo->fObjUndoList.clear(); }

int32_t TRedarAzVect::ObjUndoCount() const { return static_cast<int32_t>(fUndo->fObjUndoList.size()); }

}  // namespace ie
