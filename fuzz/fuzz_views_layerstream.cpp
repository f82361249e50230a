// Feeds arbitrary bytes to the image view's layers stream reader. A stream
// that was refused must leave the view as it was; one that was read must
// write back to a stream that reads into the same layers.
#include <QApplication>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/qtfuzz.h"
#include "imaging/views/redarazview.h"
#include "platform/core/exceptions.h"
#include "platform/core/streams.h"

using namespace ie;

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  static QApplication app(*argc, *argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TMemoryStream in;
  in.WriteBuffer(data, static_cast<int64_t>(size));
  in.SetPosition(0);
  TRedarAzView view(nullptr);
  view.IEBitmap()->Allocate(6, 4, ie24RGB);
  view.Layer(0)->Name = "before";
  view.LayersAdd(3, 3, ie8g, 1, 1);
  view.Update();
  bool ok = false;
  try {
    ok = view.LayersLoadFromStream(&in);
  } catch (const ENotImplemented&) {
    // A file type whose codec is not linked here.
  } catch (const EOutOfMemory&) {
    return 0;
  }
  if (!ok) {
    if (view.LayersCount() != 2 || view.Layer(0)->Name != "before" || view.Layer(0)->Bitmap()->Width() != 6 ||
        view.Layer(1)->Bitmap()->PixelFormat() != ie8g)
      std::abort();
    return 0;
  }
  TMemoryStream out;
  view.LayersSaveToStream(&out, -2);
  out.SetPosition(0);
  TRedarAzView again(nullptr);
  if (!again.LayersLoadFromStream(&out) || again.LayersCount() != view.LayersCount()) std::abort();
  for (int32_t i = 0; i < view.LayersCount(); ++i) {
    TIELayer* a = view.Layer(i);
    TIELayer* b = again.Layer(i);
    if (a->Name != b->Name || a->PosX != b->PosX || a->Transparency != b->Transparency ||
        a->Bitmap()->Width() != b->Bitmap()->Width() || a->Bitmap()->PixelFormat() != b->Bitmap()->PixelFormat() ||
        a->UserDataLen != b->UserDataLen)
      std::abort();
  }
  return 0;
}
