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

}  // namespace ie
