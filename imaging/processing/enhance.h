// The pixel work behind TRedarAzProc's automatic enhancement and skew
// detection: multi-scale retinex, adaptive tone mapping, the colour
// equalisation of a subsampled copy, edge-weighted sharpening, the Hough
// skew measure and its fine search. Each worker takes the bitmap it works
// on whole (the operation frame hands it the selection's box).
#pragma once

#include <cstdint>

#include "imaging/model/iebitmap.h"

namespace ie {

// --- Multi-scale retinex (enhance_retinex.cpp) -------------------------------
// ie24RGB in place: the log ratio of each channel (or, with Luminance, of Y
// alone) to Gaussian blurs at ScaleCount scales up to ScaleHigh (spaced by
// ScaleCurve: 0 toward the small end, 1 toward the large end, 2 evenly),
// weighted by colour restoration and stretched to 0..255 over mean +-
// Variance standard deviations. ScaleCount < 0 counts as 0 (the image turns
// black); with more than two scales an unknown curve counts as 2 and
// ScaleHigh below 3 as 3 for curves 0 and 1; more than IERetinexMaxScales
// scales (each a blur of every plane) leave the image as it was. Progress 0,
// 10, 20 + 50 i / n before scale i, 80, 90, 100.
inline constexpr int32_t IERetinexMaxScales = 256;
void IEMultiScaleRetinex(TIEBitmap* Bitmap, int32_t ScaleCount, int32_t ScaleCurve, float Variance, int32_t ScaleHigh,
                         bool Luminance, const TIEProgressEvent& OnProgress, TObject* Sender);

// The recursive Gaussian of the retinex for sigma on a plane of floats
// (row-major, width x height): rows, then columns, each line mirrored on both
// sides. Exposed for the tests.
void IERetinexBlur(const float* Source, float* Dest, int32_t Width, int32_t Height, float Sigma);

// --- Adaptive tone mapping (enhance_tonemap.cpp) ------------------------------
// ie24RGB in place: the luminance adapts twice to its blurred surroundings
// (sigma 3, then 1.5), the colours follow through gamma tables (2.2 and
// Gamma), then the saturation is scaled by Saturation / 100. Gamma <= 0
// changes nothing. Eleven progress stages of 9 percent.
void IEAdaptiveToneMap(TIEBitmap* Bitmap, int32_t Saturation, TObject* Sender, double Gamma,
                       const TIEProgressEvent& OnProgress);

// --- Automatic enhancement (enhance_auto.cpp) ---------------------------------
// ie24RGB in place: colour equalisation of a copy at most SubsampledSize
// wide (each pixel against every other, weighted by distance; cost grows
// with the square of the copy's pixel count), carried back to full size by
// interpolating between the nearest darker and brighter copy pixels within
// one row and Neightbour columns. SubsampledSize < 1, a Slope outside
// 1..89 degrees or a negative Cut changes nothing.
void IEAutoEnhanceEqualize(TIEBitmap* Bitmap, int32_t SubsampledSize, int32_t Slope, int32_t Cut, int32_t Neightbour,
                           TObject* Sender, const TIEProgressEvent& OnProgress);
// ie24RGB in place: each channel pushed away from the mean of its 5 x 5
// neighbourhood (without its own row and column) by a strength that follows
// the blurred Shen-Castan edge map of ratio rate, up to Intensity / 10.
void IEAutoSharpen(TIEBitmap* Bitmap, int32_t Intensity, double rate, TObject* Sender,
                   const TIEProgressEvent& OnProgress);

// --- Skew detection (skew.cpp) -------------------------------------------------
// The tilt in degrees of the text lines of an ie1g or ie24RGB bitmap (the
// Hough angle of its strongest line minus 90): measured on a copy
// ResampleWidth wide unless that is below 1 or the width itself; 24-bit
// images, and 1-bit ones with EdgeDetect, are measured on their Shen-Castan
// edges. AngleRange (0..180 degrees around the horizontal) and Precision
// (0.1..1, truncated to one decimal) bound the search; outside them 0.
double IESkewDetect(TIEBitmap* Bitmap, int32_t ResampleWidth, int32_t AngleRange, TObject* Sender,
                    const TIEProgressEvent& OnProgress, bool EdgeDetect, double Precision);
// The Hough vote over the black pixels of an ie1g bitmap; 0 for another
// format or a parameter out of range, -90 when nothing votes.
double IESkewHough(TIEBitmap* Bitmap, TProgressRec& Progress, int32_t AngleRange, double Precision);
// Refines StartingAngle: rotations by StartingAngle + k x resolution with
// |k x resolution| < range / 2 (0 first, then the negative, then the positive
// offsets) of a copy about an eighth as wide (at least 256 pixels; the
// bitmap itself with maxQuality); the one whose rows differ most wins.
// resolution <= 0 or range <= 0 returns StartingAngle, as do more than
// IESkewFineMaxSteps rotations and a starting angle that is not a number.
double IESkewDetectFine(TIEBitmap* Bitmap, int32_t range, bool maxQuality, double resolution, double StartingAngle);
// The rotations the fine search tries for resolution and range (0 when it
// tries none), at most IESkewFineMaxSteps + 1 (more than the search takes).
inline constexpr int64_t IESkewFineMaxSteps = 3600;
int64_t IESkewFineSteps(double resolution, int32_t range);
// Sum of the squared differences of neighbouring rows of the row density
// profile (normalised to 1000) of an ie1g or ie24RGB bitmap, truncated.
int64_t IERowProfileVariation(TIEBitmap* Bitmap);

}  // namespace ie
