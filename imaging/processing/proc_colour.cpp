// TRedarAzProc: pixel-format conversions, colour reduction, black-and-white
// conversions (whole image), and blur and noise (in the operation frame).
#include <algorithm>
#include <memory>

#include "imaging/processing/proc_p.h"
#include "imaging/routines/bwlocal.h"
#include "imaging/routines/convhelpers.h"
#include "imaging/routines/noise.h"
#include "imaging/routines/quantize.h"
#include "platform/graphics/bitmap.h"

namespace ie {

namespace {
// Progress after each row: per1 = 100 / (rows + 0.5).
TProgressRec RowProgress(TIEBitmap* Bitmap, const TIEProgressEvent& OnProgress, TObject* Sender) {
  TProgressRec rec;
  rec.fOnProgress = OnProgress;
  rec.Sender = Sender;
  // The half added to the row count keeps the divisor above zero for a bitmap without rows and the
  // total just under 100: 200 rows give about 0.49875 each, 99.75 after the last one.
  rec.per1 = 100.0 / (Bitmap->Height() + 0.5);
  return rec;
}

// Reducing to fewer than three colours means black and white.
void ConvertToBW(TIEBitmap* Bitmap, TIEDitherMethod DitherMethod, const TIEProgressEvent& OnProgress, TObject* Sender) {
  TProgressRec rec = RowProgress(Bitmap, OnProgress, Sender);
  // Only ieOrdered selects the ordered conversion; every other dither method falls to the
  // threshold routine, which gets -1 in place of a caller's level.
  if (DitherMethod == ieOrdered)
    IEConvertToBWOrdered(Bitmap, rec);
  else
    IEConvertToBWThreshold(Bitmap, -1, rec);
}
}  // namespace

// --- Colour reduction -------------------------------------------------------

void TRedarAzProc::ConvertTo(int32_t NumColors, TIEDitherMethod DitherMethod) {
  // A failure gives the picture back and keeps no step.
  UndoneOnFailure([&] {
    // This return leaves only the lambda, so when BeginWhole refuses, both the reduction and
    // EndWhole are skipped.
    if (!BeginWhole({ie24RGB}, Format("ConvertTo %d", {NumColors}))) return;
    if (NumColors < 3)
      ConvertToBW(fIEBitmap, DitherMethod, OnProgress, this);
    else if (NumColors <= 1024)
      IEQuantizeBitmap(fIEBitmap, NumColors, nullptr, OnProgress, this);
    // Counts above 1024 match neither branch: no reduction runs, but the operation begun above
    // still has to be closed here.
    EndWhole();
  });
}

// Palette may be null in the black-and-white branch; otherwise it needs room for NumColors
// entries. A count of zero leaves before BeginWhole, so nothing is started, while a negative count
// converts to black and white and writes no entry.
void TRedarAzProc::ConvertToPalette(int32_t NumColors, TRGB* Palette, TIEDitherMethod DitherMethod) {
  if (NumColors == 0) return;
  if (!BeginWhole({ie24RGB}, "ConvertToPalette")) return;
  if (NumColors < 3) {
    ConvertToBW(fIEBitmap, DitherMethod, OnProgress, this);
    // Black then white, as far as the caller's palette reaches.
    if (Palette && NumColors >= 1) Palette[0] = TRGB{0, 0, 0};
    // With NumColors 1 only entry 0 is written; entry 1 needs a count of 2.
    if (Palette && NumColors >= 2) Palette[1] = TRGB{255, 255, 255};
  } else if (NumColors <= 1024) {
    IEQuantizeBitmap(fIEBitmap, NumColors, Palette, OnProgress, this);
  }
  EndWhole();
}

// Acts on ie1g bitmaps only. The format test stands before the undo step, so a call on any other
// format records nothing. BeginWhole is not used here, which is why the null check and the undo
// step are written out.
void TRedarAzProc::ConvertTo24Bit() {
  if (!fIEBitmap) return;
  RewrapTBitmap();
  if (fIEBitmap->PixelFormat() != ie1g) return;
  if (fAutoUndo) SaveUndoCaptioned("ConvertTo24Bit", ieuImage);
  // The expansion reads from this copy while it writes its result to fIEBitmap, so the 1-bit
  // pixels must be saved before it starts.
  TIEBitmap copy;
  copy.SetLocation(ieMemory);
  copy.Assign(fIEBitmap);
  TProgressRec rec = RowProgress(fIEBitmap, OnProgress, this);
  IEExpand1BitTo24(&copy, fIEBitmap, rec);
  EndWhole();
}

void TRedarAzProc::CalcImagePalette(TRGB* palette, int32_t NumColors) {
  std::unique_ptr<TIEBitmap> copy;
  // A null palette or a count below 1 skips the analysis altogether. The copy is declared outside
  // this expression because b may point into it and is still used on the next line.
  TIEBitmap* b = palette && NumColors >= 1 ? AnalysisBitmap({ie24RGB}, copy) : nullptr;
  if (b) IECalcImagePalette(b, palette, NumColors);
}

// --- Black and white ------------------------------------------------------------

void TRedarAzProc::ConvertToBWOrdered() {
  if (!BeginWhole({ie24RGB}, "ConvertToBWOrdered")) return;
  TProgressRec rec = RowProgress(fIEBitmap, OnProgress, this);
  IEConvertToBWOrdered(fIEBitmap, rec);
  EndWhole();
}

void TRedarAzProc::ConvertToBWThreshold(int32_t Threshold) {
  if (!BeginWhole({ie24RGB}, Format("ConvertToBWThreshold %d", {Threshold}))) return;
  TProgressRec rec = RowProgress(fIEBitmap, OnProgress, this);
  // The caller's threshold is handed on unchanged, with no range check at this level.
  IEConvertToBWThreshold(fIEBitmap, Threshold, rec);
  EndWhole();
}

void TRedarAzProc::ConvertToBW_FloydSteinberg() {
  if (!BeginWhole({ie24RGB}, "ConvertToBW_FloydSteinberg")) return;
  IEConvertToBWFloydSteinberg(fIEBitmap, OnProgress, this);
  EndWhole();
}

void TRedarAzProc::ConvertToBWLocalThreshold(int32_t WinSize, TIEThreshMode Mode, int32_t Offset) {
  if (!BeginWhole({ie24RGB}, "ConvertToBWLocalThreshold")) return;
  // The working bitmap is both source and destination of this call.
  IEConvertToBWLocalThreshold(fIEBitmap, fIEBitmap, WinSize, OnProgress, this, Offset, Mode);
  EndWhole();
}

// --- Blur and noise ---------------------------------------------------------------

void TRedarAzProc::Blur(double radius) {
  IERequireFinite("Blur", "the radius", radius);
  // The caption is made before the frame: its failure is the operation's too.
  UndoneOnFailure([&] {
    // The blur ignores the box coordinates and works on the whole bitmap that RunFrame hands it.
    RunFrame({ie8g, ie24RGB}, Format("Blur %f", {radius}),
             [&](TIEBitmap* bmp, int32_t, int32_t, int32_t, int32_t) { IEGaussianBlur(bmp, radius, OnProgress, this); });
  });
}

void TRedarAzProc::MotionBlur(double angle, int32_t radius, int32_t sigma) {
  IERequireFinite("MotionBlur", "the angle", angle);
  RunFrame({ie8g, ie24RGB}, Format("MotionBlur %f, %d, %d", {angle, radius, sigma}),
           [&](TIEBitmap* bmp, int32_t, int32_t, int32_t, int32_t) {
             // The routine takes the angle last, whereas this method and its caption put it first.
             IEMotionBlur(bmp, radius, sigma, angle, OnProgress, this);
           });
}

void TRedarAzProc::Random(double mean, double stdDev) {
  IERequireFinite("Random", "the mean", mean);
  IERequireFinite("Random", "the standard deviation", stdDev);
  RunFrame({ie8g, ie24RGB}, Format("Random %f, %f", {mean, stdDev}),
           [&](TIEBitmap* bmp, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
             // Mean and deviation sit between the two corners of the box in this argument list, so
             // take care when reordering.
             IEFillRandomNormal(bmp, x1, y1, mean, stdDev, x2, y2, OnProgress, this);
           });
}

}  // namespace ie
