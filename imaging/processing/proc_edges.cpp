// TRedarAzProc: edge detection, sharpening and deinterlacing.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "imaging/processing/proc.h"
#include "imaging/processing/proc_p.h"
#include "imaging/routines/edges.h"
#include "imaging/routines/pixelhelpers.h"

namespace ie {

// Runs edge detection, sharpening and deinterlacing on the current picture. The edge detectors and
// the line discard treat the whole image between BeginWhole and EndWhole, and return at once when
// BeginWhole refuses. Sharpening goes through RunFrame and passes on the box it receives.
// Deinterlacing in its other mode measures first and then calls itself to discard.
void TRedarAzProc::EdgeDetect_ShenCastan(double Ratio, double Smooth, int32_t WindowSize, int32_t ThinFactor,
                                         bool DoHysteresis) {
  IERequireFinite("EdgeDetect_ShenCastan", {{"the ratio", Ratio}, {"the smoothing", Smooth}});
  if (!BeginWhole({ie24RGB}, "EdgeDetect")) return;
  TProgressRec progress;
  progress.fOnProgress = OnProgress;
  progress.Sender = this;
  // The picture is both source and destination, so the edges replace it.
  IEShenCastanEdges(fIEBitmap, fIEBitmap, WindowSize, Ratio, Smooth, ThinFactor, DoHysteresis, progress);
  EndWhole();
}

void TRedarAzProc::EdgeDetect_Sobel() {
  // The empty list accepts every pixel format, so nothing is converted beforehand.
  if (!BeginWhole({}, "EdgeDetect_Sobel")) return;
  IESobelEdges(fIEBitmap, this, OnProgress);
  EndWhole();
}

void TRedarAzProc::Sharpen(int32_t Intensity, int32_t Neighbourhood) {
  RunFrame({ie24RGB}, Format("Sharpen %d, %d", {Intensity, Neighbourhood}),
           [&](TIEBitmap* bmp, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
             IEApplySharpen(bmp, x1, y1, x2, y2, Intensity, Neighbourhood, OnProgress, this);
           });
}

void TRedarAzProc::UnsharpMask(double Radius, double Amount, double Threshold) {
  IERequireFinite("UnsharpMask", {{"the radius", Radius}, {"the amount", Amount}, {"the threshold", Threshold}});
  RunFrame({ie24RGB}, Format("UnsharpMask %f, %f, %f", {Radius, Amount, Threshold}),
           [&](TIEBitmap* bmp, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
             IEApplyUnsharpMask(bmp, x1, y1, x2, y2, Radius, Amount, Threshold, OnProgress, this);
           });
}

void TRedarAzProc::Deinterlace(TIEDeinterlaceMode mode) {
  if (mode == iedDiscard) {
    if (!BeginWhole({ie24RGB}, "Deinterlace")) return;
    TIEBitmap* b = fIEBitmap;
    const size_t len = static_cast<size_t>(b->Width()) * 3;
    // Each pair's lower row overwrites the one above, working up from the bottom: with 6 rows, row
    // 5 goes over row 4 and row 3 over row 2. The height does not change.
    for (int32_t r = b->Height() - 1; r > 1; r -= 2) {
      const auto* from = static_cast<const uint8_t*>(b->GetRow(r));
      std::memcpy(b->GetRow(r - 1), from, len);
      b->FreeRow(r - 1);
      b->FreeRow(r);
    }
    EndWhole();
    return;
  }
  // The line-to-line difference decides; the discard records its own undo
  // step and finishes on its own.
  std::unique_ptr<TIEBitmap> copy;
  // A picture in another format is measured on a converted copy, which leaves the picture itself
  // alone.
  TIEBitmap* b = AnalysisBitmap({ie24RGB}, copy);
  if (!b) return;
  const int32_t w = b->Width(), h = b->Height();
  double sum = 0;
  for (int32_t i = 0; i < h - 2; i += 2) {
    const auto* p = static_cast<const TRGB*>(b->GetRow(i));
    const auto* q = static_cast<const TRGB*>(b->GetRow(i + 1));
    for (int32_t x = 0; x < w; ++x) sum += std::abs(IERGBToGray(p[x]) - IERGBToGray(q[x]));
    b->FreeRow(i + 1);
    b->FreeRow(i);
  }
  // The sum holds one difference per pixel of a row pair but is divided by all pixels, so the
  // limit of 5 means an average difference of about 10. At 100 x 100, 49 pairs give 4900
  // differences, which must add up to more than 50000.
  if (w > 0 && h > 0 && sum / (static_cast<double>(w) * h) > 5) {
    Deinterlace(iedDiscard);
    return;
  }
  IEBeep();
  EndWhole();
}

}  // namespace ie
