// Feeds arbitrary bytes to the vector view's object stream reader. A block
// that fails to read must leave the objects as they were; one that was read
// is drawn into a small picture and every object's distance to a point is
// measured (a few bytes must not make either run for long), and it must
// write back to a block that reads into as many objects.
#include <QApplication>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz/qtfuzz.h"
#include "imaging/formats/registry.h"
#include "imaging/io/iounit.h"
#include "imaging/model/iebitmap.h"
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
  // The first text drawn loads the fonts (a few hundred milliseconds): done
  // here once, not in the first input's run.
  TRedarAzVect warm(nullptr);
  const int32_t text = warm.AddNewObject(iekTEXT, Rect(0, 0, 40, 20), 0);
  warm.SetObjText(text, "Aa");
  TIEBitmap target(48, 32, ie24RGB);
  warm.DrawObjectsToBitmap(&target, false, false);
  return 0;
}

namespace {

std::vector<uint8_t> Saved(TRedarAzVect& v) {
  TMemoryStream s;
  v.SaveToStreamIEV(&s, -3);
  const auto* p = static_cast<const uint8_t*>(s.Memory());
  return std::vector<uint8_t>(p, p + s.Size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TMemoryStream in;
  in.WriteBuffer(data, static_cast<int64_t>(size));
  in.SetPosition(0);
  // The views live across runs (making one costs more than a run): each run
  // starts from one box.
  static TRedarAzVect& view = *new TRedarAzVect(nullptr);
  static TRedarAzVect& again = *new TRedarAzVect(nullptr);
  view.RemoveAllObjects();
  view.CompactBitmaps();
  view.AddNewObject(iekBOX, Rect(1, 2, 30, 40), 0x123456);
  view.SetObjName(view.GetObjFromIndex(0), "before");
  const std::vector<uint8_t> before = Saved(view);
  bool ok = false;
  try {
    ok = view.LoadFromStreamIEV(&in, size > 0 && (data[0] & 1) != 0);
  } catch (const Exception&) {
    if (Saved(view) != before) std::abort();
    return 0;
  }
  if (!ok) {
    if (Saved(view) != before) std::abort();
    return 0;
  }
  static TIEBitmap& target = *new TIEBitmap(48, 32, ie24RGB);
  view.DrawObjectsToBitmap(&target, (data[size - 1] & 2) != 0, false);
  for (int32_t i = 0; i < view.ObjectsCount(); ++i)
    view.ObjDistance(view.GetObjRecord(view.GetObjFromIndex(i)), 20, 12);
  TMemoryStream out;
  view.SaveToStreamIEV(&out, -3);
  out.SetPosition(0);
  if (!again.LoadFromStreamIEV(&out, false) || again.ObjectsCount() != view.ObjectsCount()) std::abort();
  return 0;
}
