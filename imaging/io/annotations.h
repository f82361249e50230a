// TIEImagingAnnot: the imaging annotations (marks drawn over a TIFF page) of
// one image, as the parameters record keeps them.
//
// This build holds no marks yet: the annotation block reader and writer and
// the conversion to vector objects are not part of it. The object exists so
// that the record can create, copy and free it.
#pragma once

#include "platform/core/object.h"
#include "platform/core/streams.h"

namespace ie {
using namespace plat;

class TIEImagingAnnot : public TObject {
 public:
  TIEImagingAnnot() = default;
  // The parameters record the annotations belong to (not owned).
  TObject* Parent() const { return fParent; }
  void SetParent(TObject* Value) { fParent = Value; }
  // A copy of Source's marks (the parent is kept).
  void Assign(const TIEImagingAnnot* Source) {}
  // Removes every mark.
  void Clear() {}
  // The parameters stream keeps no marks: both do nothing.
  void SaveToStream(TStream*) const {}
  void LoadFromStream(TStream*) {}

 private:
  TObject* fParent = nullptr;
};

}  // namespace ie
