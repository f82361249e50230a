// What a program reads and sets of the memo being edited in place.
#pragma once

#include <memory>

#include "imaging/vector/vecttypes.h"
#include "platform/graphics/graphicsobjects.h"

namespace ie {
using namespace plat;

// The format of the memo being edited: a font (created with the object,
// freed with it) and the paragraph alignment.
class TIEMemoEditCharInfo : public TObject {
 public:
  TIEMemoEditCharInfo() : Font(std::make_unique<TFont>()) {}
  std::unique_ptr<TFont> Font;
  TIEAlignment Align = iejLeft;
};

}  // namespace ie
