// Layers as input/output moves them between a layered file format (PSD) and
// the layers of the image view it is attached to. Input/output sits below
// both: the format fills and reads these records through the layered codec
// hooks below, and the view turns them into its own layers and back through
// its link (ioviewlink.h).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "imaging/io/ioparams.h"
#include "imaging/model/iebitmap.h"
#include "platform/core/streams.h"

namespace ie {

// One layer: its bitmap (alpha channel included), position on the canvas,
// opacity (0-255), name, visibility and flags. A mask (IsMask: 8-bit grey,
// hidden) belongs to the layer just before it.
struct TIEIOLayer {
  int32_t PosX = 0, PosY = 0;
  int32_t Transparency = 255;
  std::string Name;
  bool Visible = true;
  bool Cropped = true;
  bool IsMask = false;
  std::unique_ptr<TIEBitmap> Bitmap = std::make_unique<TIEBitmap>();
};

// A layered format's reader and writer. The reader decodes the merged image
// into Bitmap unless it appends layers to Layers (LoadLayers); the writer
// writes Bitmap as the merged image and Layers as the file's layers.
struct TIELayersCodec {
  std::function<void(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress,
                     bool LoadLayers, std::vector<TIEIOLayer>& Layers)>
      Read;
  std::function<void(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress,
                     const std::vector<TIEIOLayer>& Layers)>
      Write;
};
// Gives Image the alpha channel of a layer at (PosX, PosY): as it is when
// the sizes are equal, else placed at that position with 0 outside the layer
// (an opaque layer without alpha gives 255 over its own rectangle).
void IECopyLayerAlpha(TIEBitmap& Layer, int32_t PosX, int32_t PosY, TIEBitmap& Image);
// Installs (an empty codec removes) the layered codec of a file-type id.
void IESetLayersCodec(int32_t FileType, TIELayersCodec Codec);
// The installed layered codec of a file-type id, or nullptr.
const TIELayersCodec* IELayersCodec(int32_t FileType);

}  // namespace ie
