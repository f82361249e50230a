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
