// The two image operations the grid's batch operations need from the
// processing library, which sits above the views: the processing library
// installs them at start-up (IERegisterProcessingUnits). Called while nothing
// is installed they raise ENotImplemented.
#pragma once

#include <cstdint>

#include "imaging/model/iebitmap.h"
#include "platform/core/hook.h"

namespace ie {

// The share, in per cent, of the bitmap's most frequent colour (-1 for a
// pixel format the measure does not cover); the bitmap may be changed.
extern plat::THook<double(TIEBitmap* Bitmap)> IEDominantColorShareHook;
// Adds r, g and b to every pixel's channels (clamped), through a processor
// without undo.
extern plat::THook<void(TIEBitmap* Bitmap, int32_t r, int32_t g, int32_t b)> IEIntensityRGBAllHook;

}  // namespace ie
