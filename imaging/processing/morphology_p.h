// The noise filter with its first ON stamp chosen (254 in IERemoveNoise), so
// that tests can make the pass stamps run out after a few passes.
#pragma once

#include <cstdint>

#include "imaging/model/iebitmap.h"

namespace ie {

void IERemoveNoiseStamps(TIEBitmap* Bitmap, bool ConnectivityCheck, bool StrictOffFill, bool Invert,
                         int32_t MaxWindow, int32_t Iterations, int32_t FirstOnStamp);

}  // namespace ie
