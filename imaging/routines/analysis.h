// Measurements of an image that change nothing: channel means, colour
// histogram, distinct colours, density profiles, similarity of two images.
// Rectangles are half-open (x2, y2 exclusive) and cut to the bitmap.
#pragma once

#include <cstdint>

#include "imaging/model/iebitmap.h"
#include "imaging/model/iemask.h"
#include "imaging/model/pixelformats.h"

namespace ie {
using namespace plat;

// One level of the colour histogram: counts of red, green, blue and gray.
struct THistogramItem {
  uint32_t r = 0;
  uint32_t g = 0;
  uint32_t b = 0;
  uint32_t Gray = 0;
};
static_assert(sizeof(THistogramItem) == 16);
using THistogram = THistogramItem[256];

enum TIECmpMode : uint8_t { iecmpRMSE, iecmpHamming, iecmpCovariance };

// Integer means of the three channels over the whole bitmap, any format,
// on the 0..255 scale (each row's sum divided by the width, the row means
// summed and divided by the height). A row that a file-backed bitmap's
// temporary file cannot give raises EReadError with the reason.
void IECalcChannelAverages(TIEBitmap* Bitmap, int32_t& red, int32_t& green, int32_t& blue);
// ie24RGB only (other formats leave Hist untouched): clears Hist and counts
// the rectangle's pixels inside Mask (no mask or an empty mask: all).
void IECalcHistogram(TIEBitmap* Bitmap, THistogramItem* Hist, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                     TIEMask* Mask);
// Distinct colours of the rectangle (ie24RGB; other formats 0).
int32_t IECountColors(TIEBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
// Row (VertHist) and column (HorizHist) sums of gray levels (ie24RGB) or
// set bits (ie1g), scaled so that the largest becomes norm_vert/norm_horiz.
void IECalcDensityHistogram(TIEBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t norm_vert,
                            int32_t norm_horiz, int32_t* VertHist, int32_t* HorizHist,
                            const TIEProgressEvent& OnProgress, TObject* Sender);
// Similarity 0..1 of the gray levels of two ie24RGB images over their common
// area (0 otherwise); an ie8g or ie8p DiffBitmap receives |difference|.
double IECompareImages(TIEBitmap* Bitmap, TIEBitmap* SecondImage, TIEBitmap* DiffBitmap);

}  // namespace ie
