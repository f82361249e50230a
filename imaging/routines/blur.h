// Separable Gaussian blur in 16.16 fixed point: the kernel, its two
// one-dimensional passes, the whole-bitmap blur (ie8g and ie24RGB, with
// progress) used by the blur operation, the unsharp mask, the shadows and
// automatic sharpening, and the rectangle blur of ie8g planes (object
// shadows, selection feathering, alpha smoothing). Border pixels repeat for
// missing neighbours. The results do not depend on how the work is split.
#pragma once

#include <cstdint>
#include <functional>

#include "imaging/model/iebitmap.h"
#include "imaging/model/pixelformats.h"

namespace ie {

using namespace plat;

// Weights for offsets -100 .. 100 (index k + 100).
struct TIEGaussKernel {
  uint8_t r = 1;        // the largest offset that carries weight, 1..100
  double g[201] = {};   // exp(-(k / sigma)^2 / 2)
  int32_t w[201] = {};  // Round(g(k) x 65536 / sum of g), summing to about 65536
};

// Fills Kernel for sigma (> 0; other values give the one-tap kernel of
// weight 65536).
void IEBuildGaussianKernel(TIEGaussKernel& Kernel, double sigma);

// One pass over Count pixels from Source into a separate Dest: for each x the
// sum, from 32768, of w(k) x the value at x + k clamped to 0 .. Count - 1, shr
// 16. 24 works per byte of 3-byte pixels, 8 on bytes.
void IEGaussianRow24(const TIEGaussKernel& Kernel, const uint8_t* Source, uint8_t* Dest, int32_t Count);
void IEGaussianRow8(const TIEGaussKernel& Kernel, const uint8_t* Source, uint8_t* Dest, int32_t Count);

// Blurs the whole bitmap (ie8g or ie24RGB) with sigma = radius: rows, then
// columns. Progress Trunc(d x per) after row d and Trunc((Height + c) x per)
// after column c, per = 100 / (Height + Width). Nothing for radius <= 0 or
// another pixel format.
void IEGaussianBlur(TIEBitmap* Bitmap, double radius, const TIEProgressEvent& OnProgress, TObject* Sender);

// The rows First..Last (clamped into the bitmap) of IEGaussianBlur's result
// for an ie24RGB or ie8g bitmap in memory, without a blurred copy of the
// whole picture: Row(y, blurred) gets each blurred row (the full width) once,
// on row bands that run on the processor cores, and may change row y of
// the bitmap: the blur has read every pixel it needs of that row by then
// (the rows it reads of a neighbouring band are copied before the bands
// start). Progress(i) runs on the calling thread for i = 0, 1, ... in
// order, once per row done. Returns false (and does nothing) for radius <= 0,
// another pixel format or rows in a file.
bool IEGaussianBlurRows(TIEBitmap* Bitmap, double radius, int32_t First, int32_t Last,
                        const std::function<void(int32_t y, const uint8_t* Blurred)>& Row,
                        const std::function<void(int32_t i)>& Progress);

// Blurs the rectangle x1..x2, y1..y2 (all inclusive, each clamped into the
// bitmap) of an ie8g bitmap; the rectangle's border is its image border.
// Nothing for another format or radius <= 0.
void IEBlurGray8(TIEBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, double radius);

}  // namespace ie
