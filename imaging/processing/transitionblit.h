// A fast scaled copy between 24-bit platform bitmaps for the transitions'
// frames, giving the same pixels as the platform's StretchBlt (SRCCOPY, no
// clip region, no mirroring): with HALFTONE and a shrink along either axis,
// the rounded mean of the source box under each destination pixel (boxes
// [i * s / d, (i + 1) * s / d), at least one pixel); otherwise the nearest
// source pixel. Destination pixels outside Dest are left out. Anything else
// (mirroring, a clip region, other formats) goes to StretchBlt.
#pragma once

#include <cstdint>

#include "platform/core/types.h"

namespace plat {
class TBitmap;
}

namespace ie {

void IETransitionStretch(plat::TBitmap* Dest, int32_t X, int32_t Y, int32_t W, int32_t H, plat::TBitmap* Src,
                         int32_t XSrc, int32_t YSrc, int32_t WSrc, int32_t HSrc, bool Halftone);

// The same for the parallelogram transfer (PlgBlt: the source rectangle
// onto the parallelogram of the upper-left, upper-right and lower-left
// corners Points): the platform's pixels, drawn on raw rows.
void IETransitionPlg(plat::TBitmap* Dest, const plat::TPoint Points[3], plat::TBitmap* Src, int32_t XSrc, int32_t YSrc,
                     int32_t W, int32_t H);

}  // namespace ie
