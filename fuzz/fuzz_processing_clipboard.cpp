// Puts arbitrary bytes on the clipboard, the way another program could, and
// pastes them with every paste of the processing component into a small
// image with an elliptical selection.
//
// Input: byte 0 chooses the format (0 the raw block, 1 a BMP file offered as
// image/bmp, 2 a packed DIB as the platform's DIB type, 3 a PNG file offered
// as image/png), byte 1 the paste options and the point of the
// point paste, the rest is the clipboard block. A paste either refuses (the
// image and the undo stack unchanged) or leaves an image of a known format.
#include <QByteArray>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/qtfuzz.h"
#include "imaging/formats/codecframe.h"
#include "imaging/formats/registry.h"
#include "imaging/model/hashstream.h"
#include "imaging/model/iebitmap.h"
#include "imaging/model/iemask.h"
#include "imaging/processing/proc.h"
#include "imaging/views/ieview.h"
#include "imaging/views/viewservices.h"
#include "platform/core/exceptions.h"
#include "platform/services/clipboard.h"

using namespace ie;

namespace {

// A view holding one image and a fixed elliptical selection.
class SelectionView : public TIEView, public IImageViewServices {
 public:
  SelectionView() : TIEView(nullptr) {}
  void Reset(bool soft) {
    fImage = std::make_unique<TIEBitmap>(24, 18, ie24RGB);
    for (int32_t y = 0; y < 18; ++y)
      for (int32_t x = 0; x < 24; ++x)
        fImage->SetPixels(x, y, TRGB{uint8_t(x * 9), uint8_t(y * 13), uint8_t(x * y)});
    fMask.AllocateBits(24, 18, soft ? 8 : 1);
    for (int32_t y = 0; y < 18; ++y)
      for (int32_t x = 0; x < 24; ++x) {
        const double dx = (x - 12) / 9.0, dy = (y - 9) / 6.0;
        if (dx * dx + dy * dy <= 1) fMask.SetPixel(x, y, soft ? 100 : 255);
      }
    fMask.SyncRect();
  }
  TIEBitmap* GetIEBitmap() override { return fImage.get(); }
  void Update() override {}
  void ImageChange() override {}
  bool Selected() override { return true; }
  TIEMask* SelectionMask() override { return &fMask; }
  TPoint* PolySelPoints() override { return nullptr; }
  int32_t PolySelCount() override { return 0; }
  void SaveSelectionToStream(TStream*) override {}
  bool LoadSelectionFromStream(TStream*, bool) override { return false; }
  int32_t LayersCurrent() override { return 0; }
  int32_t LayersCount() override { return 1; }
  TIEBitmap* LayerBitmap(int32_t) override { return fImage.get(); }
  TIELayerGUID LayerGUID(int32_t) override { return {}; }
  void LayerSaveInfo(int32_t, TStream*, bool) override {}
  void LayerLoadInfo(int32_t, TStream*) override {}
  void LayersSaveToStream(TStream*, int32_t) override {}
  bool LayersLoadFromStream(TStream*) override { return false; }
  void UpdateView() override {}

 private:
  std::unique_ptr<TIEBitmap> fImage;
  TIEMask fMask;
};

// Offers the block as another program would: raw blocks and BMP files as
// bytes of their formats; a DIB under the platform's own DIB type, which
// another program can offer as well, so the bytes reach our reader without
// the platform's check of the DIBs that we place ourselves.
void Offer(uint8_t kind, const std::vector<uint8_t>& block) {
  if (kind == 2) {
    auto* m = new QMimeData();
    m->setData(QStringLiteral("application/x-plat-dib"),
               QByteArray(reinterpret_cast<const char*>(block.data()), static_cast<qsizetype>(block.size())));
    QGuiApplication::clipboard()->setMimeData(m);
    return;
  }
  const char* name = kind == 0 ? "REDARAZ RAW FORMAT" : kind == 1 ? "image/bmp" : "PNG";
  SetClipboardData(RegisterClipboardFormat(name), block);
}

std::string Digest(TIEBitmap* b) {
  std::string h = b->GetHash(IE_CALG_SHA_256);
  if (TIEBitmap* a = b->AlphaChannelOpt()) h += a->GetHash(IE_CALG_SHA_256);
  return h + std::to_string(b->Width()) + "x" + std::to_string(b->Height()) + ":" + std::to_string(b->PixelFormat());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static int argc = 1;
  static char name[] = "fuzz_processing_clipboard";
  static char* argv[] = {name, nullptr};
  static auto* app = new QGuiApplication(argc, argv);
  (void)app;
  IERegisterFormatCodecs();
  IECodecMaxImageBytes = int64_t(1) << 26;  // a small PNG may announce any size
  return 0;
}

// The largest input this target takes (tools/fuzz.sh passes it as -max_len).
constexpr size_t kFuzzMaxLen = 1 << 20;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > kFuzzMaxLen) return 0;
  const std::vector<uint8_t> block(data + 2, data + size);
  const uint8_t kind = data[0] % 4;
  Offer(kind, block);

  const uint8_t options = data[1];
  static SelectionView view;
  view.Reset(options & 1);
  TRedarAzProc proc;
  proc.SetAttachedRedarAz(&view);
  proc.SetAutoUndo(true);
  proc.SetUndoLimit(1);
  int saves = 0;
  proc.OnSaveUndo = [&](TObject*, TIEUndoSource) { ++saves; };
  const bool merge = options & 2, aspect = options & 4;
  const int32_t px = (options >> 3) % 4 * 9 - 10, py = (options >> 5) * 5 - 8;
  for (int op = 0; op < 4; ++op) {
    const std::string before = Digest(view.GetIEBitmap());
    const int undo = saves;
    try {
      switch (op) {
        case 0: proc.PointPasteFromClip(px, py, merge); break;
        case 1: proc.SelPasteFromClipStretch(merge); break;
        case 2: proc.SelPasteFromClip(merge, aspect); break;
        default: proc.PasteFromClipboard(); break;
      }
    } catch (const ENotImplemented&) {
      // A conversion this build lacks (CMYK without colour profiles) refuses
      // the paste before anything changes.
      if (saves != undo || Digest(view.GetIEBitmap()) != before) std::abort();
      continue;
    }
    TIEBitmap* b = view.GetIEBitmap();
    // A refused paste changes nothing; an accepted one leaves an image the
    // library can write back to the clipboard.
    if (saves == undo && Digest(b) != before) std::abort();
    if (b->PixelFormat() == ieVirtual) std::abort();
    try {
      if (!b->IsEmpty() && !proc.CopyToClipboard(true)) std::abort();
    } catch (const ENotImplemented&) {
      // The DIB of a CMYK image needs the colour profiles' conversion.
    }
    Offer(kind, block);
  }
  return 0;
}
