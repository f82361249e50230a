// Motion blur and normally distributed noise.
#pragma once

#include <cstdint>

#include "imaging/model/iebitmap.h"
#include "imaging/model/pixelformats.h"

namespace ie {
using namespace plat;

// A one-sided Gaussian smear along angle degrees (0 = towards higher
// columns, 90 = towards higher rows): max(2 radius + 1, 3) taps weighted by a
// Gaussian of sigma taps, tap 0 on the pixel itself, taps clamped to the
// image. ie24RGB and ie8g only; sigma < 1 does nothing. The alpha channel is
// smeared the same way.
void IEMotionBlur(TIEBitmap* Bitmap, int32_t radius, int32_t sigma, double angle, const TIEProgressEvent& OnProgress,
                  TObject* Sender);

// One normally distributed value (polar method over the platform's uniform
// generator).
double IEGaussRandom(double mean, double stdDev);

// Replaces every channel of the rectangle x1..x2 - 1, y1..y2 - 1 by
// ClampByte(Round(IEGaussRandom(mean, stdDev) x 255)); mean and stdDev are on
// a 0..1 scale. ie24RGB (red, green, blue in turn) and ie8g only. OnProgress
// is not called.
void IEFillRandomNormal(TIEBitmap* Bitmap, int32_t x1, int32_t y1, double mean, double stdDev, int32_t x2, int32_t y2,
                        const TIEProgressEvent& OnProgress, TObject* Sender);

}  // namespace ie
