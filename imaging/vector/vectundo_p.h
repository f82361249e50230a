// The vector view's object undo state (private to this folder).
#pragma once

#include <memory>
#include <vector>

#include "imaging/vector/redarazvect.h"
#include "platform/core/streams.h"

namespace ie {

struct TRedarAzVect::TUndoState {
  // The snapshots, oldest first (object streams of all objects).
  std::vector<std::unique_ptr<TMemoryStream>> fObjUndoList;
};

// Switches the automatic undo snapshot off for a scope: one snapshot stands
// for a whole cut, paste or restore, not one per object removed.
class TIEAutoUndoOff {
 public:
  explicit TIEAutoUndoOff(TRedarAzVect* View) : fView(View), fWas(View->ObjAutoUndo()) {
    View->SetObjAutoUndo(false);
  }
  ~TIEAutoUndoOff() { fView->SetObjAutoUndo(fWas); }
  TIEAutoUndoOff(const TIEAutoUndoOff&) = delete;
  TIEAutoUndoOff& operator=(const TIEAutoUndoOff&) = delete;

 private:
  TRedarAzVect* fView;
  bool fWas;
};

}  // namespace ie
