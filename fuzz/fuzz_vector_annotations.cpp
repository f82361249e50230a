// Feeds arbitrary bytes to the annotation block reader and turns the marks
// into the objects of a vector view, draws them onto a small bitmap and
// turns the objects back into marks. Every object stays inside the bounded
// coordinates, and every object made from a mark makes a mark again.
#include <QApplication>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz/qtfuzz.h"
#include "imaging/io/annotations.h"
#include "imaging/model/iebitmap.h"
#include "imaging/vector/redarazvect.h"
#include "imaging/vector/vectannot.h"
#include "platform/core/exceptions.h"

using namespace ie;

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  static QApplication app(*argc, *argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const bool antialias = (data[0] & 1) != 0;
  TIEImagingAnnot marks;
  marks.LoadFromStandardBuffer(data + 1, static_cast<int64_t>(size - 1));
  TRedarAzVect view(nullptr);
  view.IEBitmap()->Allocate(32, 24, ie24RGB);
  try {
    IEAnnotCopyToVect(marks, &view);
  } catch (const EOutOfMemory&) {
    return 0;
  }
  if (view.ObjectsCount() > marks.ObjectsCount()) std::abort();
  for (int32_t i = 0; i < view.ObjectsCount(); ++i) {
    const TIEVObject& o = view.GetObjRecord(view.GetObjFromIndex(i));
    for (int32_t c : {o.x1, o.y1, o.x2, o.y2})
      if (c < -IEAnnotMaxCoord || c > IEAnnotMaxCoord) std::abort();
    if (o.PenWidth < 0 || o.PenWidth > IEAnnotMaxPenWidth) std::abort();
  }
  TIEBitmap target(32, 24, ie24RGB);
  target.Fill(0xFFFFFF);
  view.DrawObjectsToBitmap(&target, antialias, true);
  TIEImagingAnnot back;
  IEAnnotCopyFromVect(back, &view);
  if (back.ObjectsCount() != view.ObjectsCount()) std::abort();
  return 0;
}
