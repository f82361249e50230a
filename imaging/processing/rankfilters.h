// Local-statistics filters of 24-bit images: the median filter driven by a
// running histogram of grey levels, and the Wallis filter (local contrast
// normalisation of the lightness).
#pragma once

#include <cstdint>

#include "imaging/model/iebitmap.h"
#include "imaging/model/pixelformats.h"

namespace ie {

enum TIEMedFilType : uint8_t { mfMedianFilter, mfSharpen, mfEdgeExtract };

// The median filter of an ie24RGB bitmap (other formats are left alone).
// The window is WindowX x WindowY around each pixel (hx = WindowX div 2
// columns and hy = WindowY div 2 rows on each side); N = WindowX x WindowY
// is the count in every formula. The grey index of a pixel is
// (54 r + 182 g + 20 b) shr 8; P25, P50 and P75 are tracked by a histogram
// that slides one column at a time. Rows 0 .. hy - 1 and the last hy rows,
// columns 0 .. hx - 1 and the last hx + 1 columns keep their pixels (white
// for mfEdgeExtract). Modes:
//   mfMedianFilter  Threshold 0: every pixel becomes the neighbour nearest to
//                   the neighbourhood mean; otherwise a pixel whose channels
//                   all lie within P75 - P25 of P50 is kept, others become
//                   that neighbour (Threshold moves P25 and P75).
//   mfSharpen       each channel pushed away from the nearest-to-mean
//                   neighbour's (Multiplier), plus Brightness.
//   mfEdgeExtract   black where green stands above P50 by the Contrast and
//                   Threshold rule, white elsewhere.
// A window of fewer than two pixels (N <= 1) leaves the bitmap unchanged.
// Rows run on the processor cores; OnProgress is raised on the calling
// thread, in row order, with the same values for any thread count.
void IEApplyMedianFilter(TIEBitmap* Bitmap, int32_t WindowX, int32_t WindowY, int32_t Brightness, int32_t Contrast,
                         int32_t Multiplier, int32_t Threshold, TIEMedFilType MedianOp,
                         const TIEProgressEvent& OnProgress = {}, TObject* Sender = nullptr);

// The Wallis filter of an ie24RGB bitmap (other formats are left alone).
// Window sizes are WinWidth and WinHeight per cent of the shorter side plus
// 29, at least 21 pixels. The lightness L of each pixel becomes
// (L - m) r1 + r0 from the window's mean m and deviation, towards the target
// mean Mean / 100 and deviation StDev x 3 / 100 with gain InGain, edge weight
// Edge / 100 and deviation cap Limit x 6 / 100; hue and saturation are kept.
// With Thresholding the result is black (L' <= 0.5) or white. The image is
// read through a border of repeated edge pixels 15 pixels wide (wider when a
// window's half exceeds 15, so every pixel gets a computed value); the last
// column keeps its source pixels (white with Thresholding).
void IEApplyWallisFilter(TIEBitmap* Bitmap, int32_t WinWidth, int32_t WinHeight, int32_t Mean, int32_t StDev,
                         int32_t InGain, int32_t Edge, int32_t Limit, bool Thresholding,
                         const TIEProgressEvent& OnProgress = {}, TObject* Sender = nullptr);

}  // namespace ie
