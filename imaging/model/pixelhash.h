// A fast 64-bit hash of a bitmap's pixels, for caches that must notice when
// an image they were made from has changed (not a digest: see
// TIEBitmap::GetHash for those).
#pragma once

#include <cstdint>

#include "imaging/model/iebitmap.h"

namespace ie {

// Size, pixel format and every pixel byte of each row (not the row padding),
// and the alpha channel's the same way when the bitmap has one. A memory
// bitmap's rows go in the order they lie in memory: the value is that of the
// bitmap as it is stored, for comparing it with itself later.
uint64_t IEPixelsHash(TIEBitmap* Bitmap);

}  // namespace ie
