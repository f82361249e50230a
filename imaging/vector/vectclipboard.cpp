// TRedarAzVect: objects on the clipboard ("REDARAZ VECT") and copied from
// one view to another.
// Not built yet: the clipboard and the copies raise "not available";
// Assign handles the sources that need no copying of objects.
#include "imaging/vector/redarazvect.h"
#include "imaging/vector/vectnotavail_p.h"

namespace ie {

void TRedarAzVect::ObjCopyToClipboard() { VectNotAvailable("ObjCopyToClipboard"); }

void TRedarAzVect::ObjCutToClipboard() { VectNotAvailable("ObjCutToClipboard"); }

void TRedarAzVect::ObjPasteFromClipboard(int32_t, int32_t) { VectNotAvailable("ObjPasteFromClipboard"); }

bool TRedarAzVect::ObjIsClipboardAvailable() { VectNotAvailable("ObjIsClipboardAvailable"); }

int32_t TRedarAzVect::CopyObjectTo(int32_t, TRedarAzVect*) { VectNotAvailable("CopyObjectTo"); }

void TRedarAzVect::CopyAllObjectsTo(TRedarAzVect*) { VectNotAvailable("CopyAllObjectsTo"); }

void TRedarAzVect::CopySelectedObjectsTo(TRedarAzVect*) { VectNotAvailable("CopySelectedObjectsTo"); }

void TRedarAzVect::Assign(TPersistent* Source) {
  // Another vector view's objects cannot be copied yet: refused before
  // anything changes.
  if (Source && dynamic_cast<TRedarAzVect*>(Source)) VectNotAvailable("Assign from a vector view");
  TRedarAzView::Assign(Source);
  if (!Source) {
    CancelInteracts();
    RemoveAllObjects();
  }
}

}  // namespace ie
