// Black-and-white conversions by error diffusion and by a local threshold.
// Both leave a 1-bit (ie1g) image: a set bit is white.
#pragma once

#include <cstdint>

#include "imaging/model/iebitmap.h"
#include "imaging/model/pixelformats.h"

namespace ie {
using namespace plat;

// How the local threshold is taken from the grey values of the window.
enum TIEThreshMode : uint8_t {
  ietMean,       // (sum div count) - Offset
  ietMedian,     // the middle value - Offset
  ietMeanMinMax  // ((min + max) shr 1) - Offset
};

// Serpentine Floyd-Steinberg error diffusion of the grey levels (7/16 ahead,
// 3/16, 5/16, 1/16 on the next row); Bitmap becomes ie1g and keeps its alpha
// channel. Progress Trunc(row x 100 / Height) after each row.
void IEConvertToBWFloydSteinberg(TIEBitmap* Bitmap, const TIEProgressEvent& OnProgress, TObject* Sender);

// Dest becomes the 1-bit image of Source (the two may be the same bitmap):
// a pixel is black when its grey level is below the threshold of its window
// (columns x - half + 1 .. x + half and rows likewise, half = WinSize div 2,
// cut to the image). A WinSize below 2 is taken as 2, the smallest window
// that holds a pixel. The image keeps its alpha channel (a separate Dest takes
// Source's). A window larger than the picture costs what the picture does:
// the mean comes from a table of sums, the median and the extremes from a
// count of the grey levels kept up as the window moves along a row.
void IEConvertToBWLocalThreshold(TIEBitmap* Source, TIEBitmap* Dest, int32_t WinSize,
                                 const TIEProgressEvent& OnProgress, TObject* Sender, int32_t Offset,
                                 TIEThreshMode Mode);

}  // namespace ie
