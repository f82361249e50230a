// TRedarAzProc: median and Wallis filters, morphology and the 1-bit noise
// filters.
#include "imaging/processing/morphology.h"
#include "imaging/processing/proc.h"
#include "imaging/processing/proc_p.h"
#include "imaging/processing/rankfilters.h"

namespace ie {

void TRedarAzProc::MedianFilter(int32_t WindowX, int32_t WindowY, int32_t Brightness, int32_t Contrast,
                                int32_t Multiplier, int32_t Threshold, TIEMedFilType MedianOp) {
  // The worker may capture by reference because RunFrame calls it before returning. The box
  // coordinates go unused: the filter is given the whole work bitmap.
  RunFrame({ie24RGB}, "MedianFilter", [&](TIEBitmap* bmp, int32_t, int32_t, int32_t, int32_t) {
    IEApplyMedianFilter(bmp, WindowX, WindowY, Brightness, Contrast, Multiplier, Threshold, MedianOp, OnProgress, this);
  });
}

void TRedarAzProc::WallisFilter(int32_t WinWidth, int32_t WinHeight, int32_t Mean, int32_t StDev, int32_t InGain,
                                int32_t Edge, int32_t Limit, bool Thresholding) {
  RunFrame({ie24RGB}, "WallisFilter", [&](TIEBitmap* bmp, int32_t, int32_t, int32_t, int32_t) {
    IEApplyWallisFilter(bmp, WinWidth, WinHeight, Mean, StDev, InGain, Edge, Limit, Thresholding, OnProgress, this);
  });
}

namespace {

// One row per operation, serving both pixel formats: kind drives the 24-bit filter, binary and
// passes the 1-bit one. The %d in caption receives the window size.
struct MorphOp {
  const char* caption;
  TIEMorphKind kind;
  TIEBinaryMorphKind binary;
  int32_t passes;
};

constexpr MorphOp kMaximum{"Maximum %d", iemMaximum, iebmDilate, 1};
constexpr MorphOp kMinimum{"Minimum %d", iemMinimum, iebmErode, 1};
// Opening erodes and then dilates, closing does the reverse, hence two passes. The order matters:
// a speck smaller than the window vanishes in the erosion, and the dilation has nothing left to
// grow back from.
constexpr MorphOp kOpening{"Opening %d", iemOpening, iebmErodeFirst, 2};
constexpr MorphOp kClosing{"Closing %d", iemClosing, iebmDilateFirst, 2};

// The worker of a morphology method: 1-bit images by words with black as
// the foreground, 24-bit ones by colour.
auto MorphWorker(TRedarAzProc* p, int32_t WindowSize, const MorphOp& op) {
  // Everything is captured by value because the lambda runs after this function has returned; a
  // reference to WindowSize would dangle by then.
  return [p, WindowSize, op](TIEBitmap* bmp, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    // The format is tested when the worker runs, on the bitmap the frame hands over, as the
    // callers allow both formats. The box reaches the colour filter alone.
    if (bmp->PixelFormat() == ie1g)
      IEApplyBinaryMorph(bmp, op.passes, op.binary, WindowSize, true, p->OnProgress, p);
    else
      IEApplyMorphFilter(bmp, WindowSize, op.kind, x1, y1, x2, y2, p->OnProgress, p);
  };
}

}  // namespace

// A WindowSize of 3 gives the caption "Maximum 3". Caption and worker must take the same table
// row, or the recorded step would name another operation; the three methods below follow the same
// pattern.
void TRedarAzProc::Maximum(int32_t WindowSize) {
  RunFrame({ie1g, ie24RGB}, Format(kMaximum.caption, {WindowSize}), MorphWorker(this, WindowSize, kMaximum));
}
void TRedarAzProc::Minimum(int32_t WindowSize) {
  RunFrame({ie1g, ie24RGB}, Format(kMinimum.caption, {WindowSize}), MorphWorker(this, WindowSize, kMinimum));
}
void TRedarAzProc::Opening(int32_t WindowSize) {
  RunFrame({ie1g, ie24RGB}, Format(kOpening.caption, {WindowSize}), MorphWorker(this, WindowSize, kOpening));
}
void TRedarAzProc::Closing(int32_t WindowSize) {
  RunFrame({ie1g, ie24RGB}, Format(kClosing.caption, {WindowSize}), MorphWorker(this, WindowSize, kClosing));
}

void TRedarAzProc::RemoveIsolatedPixels(int32_t NoiseColor, int32_t PixelsCount) {
  // Leaving before the frame means that a count of zero records no step and converts nothing.
  if (PixelsCount == 0) return;
  RunFrame({ie1g}, Format("RemoveIsolatedPixels %d, %d", {NoiseColor, PixelsCount}),
           [&](TIEBitmap* bmp, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
             // The count and the colour sit between the two corners of the box, and all of them
             // are plain integers, so a swapped pair would still compile.
             IERemoveIsolatedPixels(bmp, x1, y1, PixelsCount, NoiseColor, x2, y2);
           });
}

void TRedarAzProc::RemoveNoise(int32_t Iterations, bool InvertImage) {
  if (Iterations == 0 || !fIEBitmap) return;
  // Only a picture the guard can make 1-bit is filtered and recorded; the
  // frame's step holds it as it was, before the conversion.
  RewrapTBitmap();
  // Asking for the format beforehand keeps RunFrame from being entered for a picture that would
  // stay in another format.
  if (GuardFormat({ie1g}) != ie1g) return;
  RunFrame({ie1g}, "RemoveNoise", [&](TIEBitmap* bmp, int32_t, int32_t, int32_t, int32_t) {
    IERemoveNoise(bmp, true, true, InvertImage, 3, Iterations);
  });
}

}  // namespace ie
