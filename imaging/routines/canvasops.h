// Canvas helpers of the crop operations: the background test and the profile
// crop, the opaque rectangle of an alpha channel and the rounded corners.
// Rectangles are inclusive: (x1, y1) the first and (x2, y2) the last column
// and row kept.
#pragma once

#include <cstdint>

#include "imaging/model/iebitmap.h"
#include "imaging/model/pixelformats.h"
#include "platform/core/types.h"

namespace ie {
using namespace plat;

// Each of red, green and blue within Tolerance of Background's.
bool IEIsBackgroundPixel(const TRGB& Pixel, const TRGB& Background, int32_t Tolerance);

// The rectangle of what is not background, scanned as the auto-crop does
// (top, left, right, bottom); an image of background only gives
// (0, 0, 0, height - 1).
TRect IEAutoCropRect(TIEBitmap* Bitmap, int32_t Tolerance, const TRGB& Background);

// The rectangle inside the borders whose brightness profile stays within
// mean / BorderRate of the mean (BorderRate > 0).
TRect IEAutoCropByProfiles(TIEBitmap* Bitmap, double BorderRate);

// The rectangle inside the fully transparent border columns and rows; the
// whole image without an alpha channel. An image transparent everywhere
// gives an empty rectangle (Right < Left).
void IEGetOpaqueRect(TIEBitmap* Bitmap, TRect& Rect);

// Transparent corners along cubic Bezier arcs of RoundWidth x RoundHeight;
// the alpha channel is created when missing. The progress arguments are not
// used.
void IEApplyRoundImage(TIEBitmap* Bitmap, int32_t RoundWidth, int32_t RoundHeight, TObject* Sender = nullptr,
                       const TIEProgressEvent& OnProgress = {});

}  // namespace ie
