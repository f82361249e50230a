// PSD files and the layers of the attached image view: loading builds the
// view's layers from the file's, saving writes the view's layers and their
// merge. The layered codec hooks let the PSD codec (in the formats library)
// and the view (in the views library) meet here without either being known.
#include <map>
#include <memory>

#include "imaging/io/codechooks.h"
#include "imaging/io/iolayers.h"
#include "imaging/io/ioviewlink.h"
#include "imaging/io/redarazio.h"
#include "imaging/model/iebitmap.h"

namespace ie {

namespace {

std::map<int32_t, TIELayersCodec>& LayersCodecs() {
  static std::map<int32_t, TIELayersCodec> codecs;
  return codecs;
}

}  // namespace

void IECopyLayerAlpha(TIEBitmap& Layer, int32_t PosX, int32_t PosY, TIEBitmap& Image) {
  const int32_t w = Image.Width(), h = Image.Height();
  if (w <= 0 || h <= 0) return;
  TIEBitmap* from = Layer.AlphaChannel();  // opaque when the layer has none
  TIEBitmap* to = Image.AlphaChannel();
  const int32_t lw = from->Width(), lh = from->Height();
  // The same size: the alpha as it is. Else placed at the layer's position,
  // 0 outside the layer.
  const bool same = lw == w && lh == h;
  const int32_t dx = same ? 0 : PosX, dy = same ? 0 : PosY;
  for (int32_t y = 0; y < h; ++y) {
    auto* out = static_cast<uint8_t*>(to->GetScanLine(y));
    const int64_t sy = int64_t{y} - dy;
    const uint8_t* in = sy >= 0 && sy < lh ? static_cast<const uint8_t*>(from->GetScanLine(static_cast<int32_t>(sy))) : nullptr;
    for (int32_t x = 0; x < w; ++x) {
      const int64_t sx = int64_t{x} - dx;
      out[x] = in != nullptr && sx >= 0 && sx < lw ? in[sx] : 0;
    }
  }
  to->SetFull(false);
  to->SyncFull();
}

void IESetLayersCodec(int32_t FileType, TIELayersCodec Codec) {
  if (!Codec.Read && !Codec.Write)
    LayersCodecs().erase(FileType);
  else
    LayersCodecs()[FileType] = std::move(Codec);
}

const TIELayersCodec* IELayersCodec(int32_t FileType) {
  const auto it = LayersCodecs().find(FileType);
  return it == LayersCodecs().end() ? nullptr : &it->second;
}

int32_t TRedarAzIO::DecodePSD(TStream* Stream) {
  const TIELayersCodec* codec = IELayersCodec(ioPSD);
  TIEIOView* view = fRedarAzView;
  // Layers are read only for a view that can take them; otherwise the
  // merged image is what the file gives.
  const bool layers = fParams->PSD_LoadLayers() && view != nullptr && view->IOViewHasLayers() && codec->Read;
  const bool replace = fParams->PSD_ReplaceLayers();
  const bool worker = InsideOwnThread();
  // Loaded layers replace the view's: back to its base layer first, so the
  // merged image of a file without layers lands there. A worker thread
  // leaves the view alone until the GUI thread takes the layers.
  if (layers && replace && !worker) view->IOViewClearLayers();
  fIEBitmap->RemoveAlphaChannel(false, static_cast<TColor>(0xFFFFFF));
  TProgressRec progress = MakeProgressRec();
  auto list = std::make_shared<std::vector<TIEIOLayer>>();
  if (codec->Read)
    codec->Read(Stream, fIEBitmap, *fParams, progress, layers, *list);
  else
    IEFormatRead(ioPSD, Stream, fIEBitmap, *fParams, progress, false);
  // A file of a single layer that is not loaded as a view layer: its
  // transparency, placed at the layer's position, is the image's.
  if (!(layers && !list->empty()) && list->size() == 1 && !fParams->GetThumbnail() && !Aborting())
    IECopyLayerAlpha(*list->front().Bitmap, list->front().PosX, list->front().PosY, *fIEBitmap);
  EnsureDPI();
  if (fAutoAdjustDPI) AdjustDPI();
  if (layers && !list->empty() && !Aborting()) {
    const int32_t w = fParams->Width(), h = fParams->Height();
    if (worker) {
      QueueGui([list, replace, w, h](TRedarAzIO* io) {
        if (io->fRedarAzView && io->fRedarAzView->IOViewHasLayers())
          io->fRedarAzView->IOViewLoadLayers(*list, replace, w, h);
      });
    } else {
      view->IOViewLoadLayers(*list, replace, w, h);
    }
  }
  fParams->SetFileName("");
  fParams->SetFileType(ioPSD);
  UpdateViewDPI();
  Update();
  return 0;
}

bool TRedarAzIO::EncodePSDLayers(TStream* Stream, TProgressRec& Progress) {
  const TIELayersCodec* codec = IELayersCodec(ioPSD);
  if (codec == nullptr || !codec->Write || fRedarAzView == nullptr || !fRedarAzView->IOViewHasLayers()) return false;
  std::vector<TIEIOLayer> list;
  TIEBitmap merged;
  if (!fRedarAzView->IOViewSaveLayers(list, merged)) return false;
  codec->Write(Stream, &merged, *fParams, Progress, list);
  return true;
}

}  // namespace ie
