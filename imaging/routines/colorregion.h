// Selecting pixels by their similarity to the colour under a seed point:
// a 4-connected scan-line flood fill, its outline as polygon vertices, and
// the matching pixels of the whole bitmap. A pixel matches when each of its
// red, green and blue differs from the seed's by at most Tolerance; pixels
// are read through TIEBitmap::GetPixels, so any format it reads works. A
// negative Tolerance counts as 0 (the seed colour only).
#pragma once

#include <cstdint>

#include "imaging/model/iebitmap.h"
#include "imaging/model/iemask.h"
#include "platform/core/types.h"

namespace ie {
using namespace plat;

// The outline of the region around (X, Y) (with MaxFilter dilated by one
// pixel), as Count vertices in pixel coordinates, in a new[]-allocated array
// the caller frees with delete[]. Null with Count 0 for a seed outside the
// bitmap.
TPoint* IEMagicWandOutline(TIEBitmap* Bitmap, int32_t X, int32_t Y, bool MaxFilter, int32_t Tolerance, int32_t& Count);
// Sets every pixel of the region (with MaxFilter also its 3 x 3
// neighbourhood) to Intensity in Mask; other pixels keep their value.
void IEFloodFillToMask(TIEBitmap* Bitmap, int32_t X, int32_t Y, bool MaxFilter, int32_t Tolerance, TIEMask* Mask,
                       int32_t Intensity);
// Sets every matching pixel of the bitmap, connected or not, to Intensity.
// Nothing for a seed outside the bitmap.
void IEColorRangeToMask(TIEBitmap* Bitmap, int32_t X, int32_t Y, int32_t Tolerance, TIEMask* Mask, int32_t Intensity);

}  // namespace ie
