// Drawing a picture turned by any angle without making the turned picture.
#pragma once

#include <cstdint>

#include "imaging/model/iebitmap.h"

namespace ie {

// Draws Source turned by Angle degrees into ABitmap as
// TIEBitmap::RenderToTIEBitmap (alpha channel in use, ielNormal) would draw
// the picture IERotateAnyFormat makes of it with an alpha channel (Source's,
// or opaque, turned alike; 0 in the uncovered corners), with the same bytes,
// without making that picture: the x/y/dx/dy rectangles are in the turned
// canvas, only the canvas pixels the drawn area shows are sampled, and
// colour and alpha are combined in one pass on the library's threads.
// Filters: rfNone and an rfFastLinear shrink (box means of the canvas,
// colour and alpha apart, as the resampler takes them). False, drawing
// nothing, for what it does not take (other formats and filters, an
// enlarging filter, a right-angle turn, display adjustments, a bitmap or
// target in a file): the caller then draws the turned picture itself.
bool IERenderTurned(TIEBitmap* Source, TIEBitmap* ABitmap, const TRect* UpdRect, double Angle, int32_t xDst,
                    int32_t yDst, int32_t dxDst, int32_t dyDst, int32_t xSrc, int32_t ySrc, int32_t dxSrc,
                    int32_t dySrc, int32_t Transparency, TResampleFilter Filter);

}  // namespace ie
