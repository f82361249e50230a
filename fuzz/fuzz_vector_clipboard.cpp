// Puts arbitrary bytes on the clipboard under the vector objects' format, as
// another program could, and pastes them into a vector view holding one
// selected object. A paste either ends with a read error that leaves that
// object as it was, selected, or replaces it with what it read; what it
// selected copies and pastes again to the same number of objects.
#include <QApplication>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz/qtfuzz.h"
#include "imaging/formats/registry.h"
#include "imaging/io/iounit.h"
#include "imaging/model/libinit.h"
#include "imaging/vector/redarazvect.h"
#include "imaging/vector/vectorunit.h"
#include "platform/core/exceptions.h"
#include "platform/core/threads.h"
#include "platform/services/clipboard.h"

using namespace ie;

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  static QApplication app(*argc, *argv);
  SetGuiThread();
  // Pictures are read and written by the input/output component.
  IERegisterIOUnits();
  IERegisterFormatCodecs();
  IERegisterVectorUnits();
  IELibraryInitialize();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const TClipboardFormat format = RegisterClipboardFormat("REDARAZ VECT");
  OpenClipboard();
  EmptyClipboard();
  SetClipboardData(format, std::vector<uint8_t>(data, data + size));
  CloseClipboard();
  // The views live across runs (making one costs more than a run): each run
  // starts from one selected box.
  static TRedarAzVect& view = *new TRedarAzVect(nullptr);
  static TRedarAzVect& again = *new TRedarAzVect(nullptr);
  if (view.IEBitmap()->IsEmpty()) view.IEBitmap()->Allocate(16, 16, ie24RGB);
  view.RemoveAllObjects();
  view.CompactBitmaps();
  const int32_t box = view.AddNewObject(iekBOX, TRect{1, 1, 5, 5}, clRed);
  view.AppendSelObject(box);
  try {
    view.ObjPasteFromClipboard(3, -2);
  } catch (const EStreamError&) {
    // Cut short or sizes that do not fit: nothing changed.
    if (view.ObjectsCount() != 1 || view.SelObjectsCount() != 1 || view.SelObjects(0) != box ||
        view.ObjKind(box) != iekBOX || view.ObjPenColor(box) != clRed)
      std::abort();
    return 0;
  } catch (const EOutOfMemory&) {
    return 0;
  }
  if (view.SelObjectsCount() > view.ObjectsCount()) std::abort();
  view.Update();
  const int32_t pasted = view.SelObjectsCount();
  view.ObjCopyToClipboard();
  again.RemoveAllObjects();
  again.CompactBitmaps();
  again.ObjPasteFromClipboard(0, 0);
  if (again.ObjectsCount() != pasted) std::abort();
  return 0;
}
