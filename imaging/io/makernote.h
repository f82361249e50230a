// TIETagsHandler: the maker note of an EXIF block (a manufacturer-specific
// tag directory), as the parameters record keeps it.
//
// This build holds no entries yet: recognising and parsing the makers'
// layouts and writing them back are not part of it. The object exists so that
// the record can clear and copy it.
#pragma once

#include "platform/core/object.h"

namespace ie {
using namespace plat;

class TIETagsHandler : public TObject {
 public:
  TIETagsHandler() = default;
  // A copy of Source's entries.
  void Assign(const TIETagsHandler* Source) {}
  // Removes every entry.
  void Clear() {}
};

}  // namespace ie
