// Feeds arbitrary bytes to the image view's state reader. The layers stream
// inside is a four-byte placeholder here (the layers reader has its own
// target), so that every field around it is reached. A state that was not
// accepted must leave the view as it was; one that was must write back to a
// state that is accepted.
#include <QApplication>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "fuzz/qtfuzz.h"
#include "imaging/views/redarazview.h"
#include "platform/core/exceptions.h"
#include "platform/core/streams.h"

using namespace ie;

namespace {

class StateView : public TRedarAzView {
 public:
  using TRedarAzView::TRedarAzView;
  void LayersSaveToStream(TStream* Stream, int32_t) override { Stream->WriteValue<int32_t>(0x4C415952); }
  bool LayersLoadFromStream(TStream* Stream) override {
    int32_t tag = 0;
    return Stream->Read(&tag, 4) == 4 && tag == 0x4C415952;
  }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  static QApplication app(*argc, *argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TMemoryStream in;
  in.WriteBuffer(data, static_cast<int64_t>(size));
  in.SetPosition(0);
  StateView view(nullptr);
  view.IEBitmap()->Allocate(40, 30, ie24RGB);
  view.Update();
  view.SetSelectionBase(iesbBitmap);
  view.Select(2, 2, 10, 10);
  const double zoom = view.ZoomX();
  const int32_t n = view.PolySelCount();
  bool ok = false;
  try {
    ok = view.LoadState(&in);
  } catch (const Exception&) {
    return 0;
  }
  if (!ok && (view.ZoomX() != zoom || view.PolySelCount() != n || view.SavedSelectionsCount() != 0)) std::abort();
  if (ok) {
    TMemoryStream out;
    view.SaveState(&out);
    out.SetPosition(0);
    StateView again(nullptr);
    again.IEBitmap()->Allocate(40, 30, ie24RGB);
    again.Update();
    // The writer's stream is one the reader accepts (the values may settle
    // differently: automatic fitting re-zooms as the fields are applied).
    if (!again.LoadState(&out)) std::abort();
  }
  return 0;
}
