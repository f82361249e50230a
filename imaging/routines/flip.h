// Mirroring a bitmap in place: left and right exchanged (fdHorizontal) or top
// and bottom exchanged (fdVertical). The image model calls IEFlipBitmap to
// bring EXIF-oriented images upright and to change the stored row order; the
// processor's Flip operation calls it on its image.
#pragma once

#include <cstdint>

#include "imaging/model/iebitmap.h"

namespace ie {

using namespace plat;

enum TFlipDir : uint8_t {
  fdHorizontal,  // left and right exchanged
  fdVertical     // top and bottom exchanged
};

// Mirrors Bitmap in place, then its alpha channel (when it has one) the same
// way. Every stored pixel format is handled: whole pixels are moved (1 bit,
// 1, 2, 3, 4 or 6 bytes), so multi-byte samples keep their byte order; the
// padding at the end of a row is left alone. Size, format and palette do not
// change. Empty and virtual bitmaps are left as they are.
void IEFlipBitmap(TIEBitmap* Bitmap, TFlipDir dir);

}  // namespace ie
