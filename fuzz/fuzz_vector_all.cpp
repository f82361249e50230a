// Feeds arbitrary bytes to the vector view's layers-and-objects stream
// reader. A stream that fails to read must leave the objects as they were;
// one that was read must write back to a stream that reads into as many
// layers and objects.
#include <QApplication>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz/qtfuzz.h"
#include "imaging/formats/registry.h"
#include "imaging/io/iounit.h"
#include "imaging/model/libinit.h"
#include "imaging/processing/procunit.h"
#include "imaging/vector/redarazvect.h"
#include "imaging/vector/vectorunit.h"
#include "imaging/views/viewsunit.h"
#include "platform/core/exceptions.h"
#include "platform/core/streams.h"

using namespace ie;

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  static QApplication app(*argc, *argv);
  IERegisterIOUnits();
  IERegisterFormatCodecs();
  IERegisterViewsUnits();
  IERegisterProcessingUnits();
  IERegisterVectorUnits();
  IELibraryInitialize();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TMemoryStream in;
  in.WriteBuffer(data, static_cast<int64_t>(size));
  in.SetPosition(0);
  const bool probe = IEIsVectAllStream(&in);
  if (in.Position() != 0) std::abort();
  // The views live across runs (making one costs more than a run): each run
  // starts from one layer and one line.
  static TRedarAzVect& view = *new TRedarAzVect(nullptr);
  static TRedarAzVect& again = *new TRedarAzVect(nullptr);
  view.LayersClear();
  view.RemoveAllObjects();
  view.IEBitmap()->Allocate(6, 4, ie24RGB);
  view.AddNewObject(iekLINE, Rect(1, 2, 3, 4), 0);
  bool ok = false;
  try {
    ok = view.LoadFromStreamAll(&in);
  } catch (const ENotImplemented&) {
    return 0;  // a layer image of a file type whose codec is not linked here
  } catch (const Exception&) {
    if (view.ObjectsCount() != 1 || view.ObjKind(view.GetObjFromIndex(0)) != iekLINE) std::abort();
    return 0;
  }
  if (!ok) {
    if (view.ObjectsCount() != 1) std::abort();
    return 0;
  }
  (void)probe;
  TMemoryStream out;
  view.SaveToStreamAll(&out, -1);
  out.SetPosition(0);
  if (!again.LoadFromStreamAll(&out) || again.ObjectsCount() != view.ObjectsCount() ||
      again.LayersCount() != view.LayersCount())
    std::abort();
  return 0;
}
