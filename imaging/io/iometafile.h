// Metafiles in input/output: the parameter-only read of a WMF or EMF and the
// size rules that ImportMetaFile and MergeMetafile share.
#pragma once

#include <cstdint>

#include "imaging/io/ioparams.h"
#include "platform/core/streams.h"

namespace ie {
using namespace plat;

// Reads the metafile at the stream's position into Params: FileType 10 for
// an enhanced metafile, else 9; 8 bits x 3 samples; the picture's own size;
// the default image resolution; no colour map. Raises EInvalidGraphic for
// data that is not a metafile.
void IEReadMetafileParams(TStream* Stream, TIOParamsVals& Params);

// The size a metafile of W x H is drawn at for the requested Width and
// Height (positive: pixels; negative: follows the other side's aspect; both
// negative: the picture's own size), then capped so that neither side
// exceeds MaxSide. Integer arithmetic in 64 bits, truncating.
void IEMetafileTargetSize(int64_t& W, int64_t& H, int32_t Width, int32_t Height, int64_t MaxSide);

}  // namespace ie
