// General convolution of ie24RGB bitmaps with a kernel of doubles, on row
// bands. Pixels outside the bitmap repeat its border pixels.
#pragma once

#include <cstdint>
#include <span>

#include "imaging/model/iebitmap.h"
#include "imaging/model/pixelformats.h"

namespace ie {

using namespace plat;

// Convolves the rectangle x1..x2-1, y1..y2-1 of an ie24RGB bitmap: each
// channel of pixel (x, y) becomes IEClampByte(Round(factor x sum)) with sum
// over j = 0 .. kWidth x kHeight - 1 of kernel[j] x the channel at
// (x + c, y + r), where kernel entry j sits at row r = j div kWidth -
// kHeight div 2 and column c = j mod kWidth - kWidth div 2 (the first value is
// the top-left corner of the window; the kernel is not flipped) and the
// coordinates are clamped into the bitmap. Every result is computed from the
// bitmap as it was before the call, so the result does not depend on the
// number of threads. Progress Trunc(y / (last row of the first band) x 100)
// after each row of the first band, on the calling thread.
// Nothing changes for another pixel format, factor 0, an even or non-positive
// kernel width or height, or a kernel with fewer than kWidth x kHeight values.
void IEConvolve(TIEBitmap* Bitmap, std::span<const double> kernel, int32_t kWidth, int32_t kHeight, double factor,
                int32_t x1, int32_t y1, int32_t x2, int32_t y2, const TIEProgressEvent& OnProgress, TObject* Sender);

}  // namespace ie
