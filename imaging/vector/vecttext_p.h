// The vector view's text-object and in-place editing state (private to this
// folder).
#pragma once

#include <string>

#include "imaging/vector/redarazvect.h"

namespace ie {

struct TRedarAzVect::TTextState {
  // The object whose line-broken text the memo drawing collects, or none.
  TIEVObject* fMemoWriteFormattedString = nullptr;
  // What the memo drawing collected.
  std::string fMemoFormattedString;
};

}  // namespace ie
