// Photoshop documents (PSD, version 1): the probe and the reader of the
// header, the colour mode data, the image resources, the layers and the
// merged image.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "imaging/io/iolayers.h"
#include "imaging/io/ioparams.h"
#include "imaging/model/iebitmap.h"
#include "platform/core/streams.h"

namespace ie {

// One layer as the file gives it; input/output turns these into the view's
// layers. A user mask follows its layer as a layer of its own (IsMask, not
// visible, 8-bit grey).
using TIEPSDLayer = TIEIOLayer;

// "8BPS", version 1, 1 to 24 channels, depth 1 to 16, a mode below 10;
// position restored.
bool IEDetectPSD(TStream* Stream);

// Reads the PSD at the stream's position. With a null Bitmap only the header
// and the resources are read (resolution, IPTC, ICC profile, XMP, the
// thumbnail into EXIF_Bitmap). With a list, the layers are appended to
// Layers (empty ones left out) when LoadLayers is set or the file has a
// single layer; with LoadLayers and at least one layer read, the merged
// image is not decoded (Bitmap keeps its content). A layer whose records or data are damaged
// is left out (with the layers after it when the records lose their step);
// the merged image is still read. Unless IsNativePixelFormat, bitmaps other
// than ie1g and masks become ie24RGB. A refused header, a mode and depth that
// are not decoded, or merged data cut short set the abort flag.
void IEDecodePSD(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress,
                 bool LoadLayers, std::vector<TIEPSDLayer>* Layers);

// Writes Bitmap as the merged image of a PSD at the stream's position, and
// Layers (when given) as the layer records: each layer in the merged image's
// format with an alpha channel (opaque when it has none), a mask layer as
// the user mask of the layer before it (as 8-bit grey). The caller's layers
// are not changed. Every channel is PackBits-coded. An ie8p bitmap whose
// alpha channel is not full writes its transparent pixels as index 255,
// named by resource 1047. ie32RGB is written as ie24RGB; other formats
// without a mode (ie32f ...) set the abort flag and write nothing.
void IEEncodePSD(TStream* Stream, TIOParamsVals& IOParams, TProgressRec& Progress, TIEBitmap* Bitmap,
                 const std::vector<TIEPSDLayer>* Layers);

void IEInstallPSDCodec();
void IERemovePSDCodec();

}  // namespace ie
