// Feeds arbitrary bytes to the image view's selection stream readers (load
// with each fitting option, and merge). A selection that was read must write
// back to a stream that reads again into the same selection.
#include <QApplication>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "fuzz/qtfuzz.h"
#include "imaging/views/redarazview.h"
#include "platform/core/exceptions.h"
#include "platform/core/streams.h"

using namespace ie;

namespace {

std::vector<uint8_t> MaskBytes(TIEMask* m) {
  std::vector<uint8_t> out;
  for (int32_t y = 0; y < m->Height(); ++y)
    for (int32_t x = 0; x < m->Width(); ++x) out.push_back(m->GetPixel(x, y) != 0);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  static QApplication app(*argc, *argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t mode = data[0] % 4;
  TMemoryStream in;
  in.WriteBuffer(data + 1, static_cast<int64_t>(size - 1));
  in.SetPosition(0);
  static std::unique_ptr<TRedarAzView> view;
  if (!view) {
    view = std::make_unique<TRedarAzView>(nullptr);
    view->IEBitmap()->Allocate(64, 48, ie24RGB);
    view->Update();
    view->SetSelectionBase(iesbBitmap);
  }
  view->Select(3, 3, 20, 20);
  bool ok;
  if (mode == 3) {
    ok = view->MergeSelectionFromStream(&in);
  } else {
    ok = view->LoadSelectionFromStream(&in, static_cast<TIERSOptions>(mode));
  }
  if (!ok) return 0;
  TIEMask* m = view->SelectionMask();
  if (!m->IsEmpty() && (m->X1() < 0 || m->X2() >= m->Width() || m->Y1() < 0 || m->Y2() >= m->Height()))
    std::abort();
  // What was read writes and reads back unchanged.
  TMemoryStream out;
  view->SaveSelectionToStream(&out);
  const std::vector<uint8_t> before = MaskBytes(m);
  const int32_t count = view->PolySelCount();
  out.SetPosition(0);
  if (!view->LoadSelectionFromStream(&out, iersNone)) std::abort();
  if (MaskBytes(view->SelectionMask()) != before || view->PolySelCount() != count) std::abort();
  return 0;
}
