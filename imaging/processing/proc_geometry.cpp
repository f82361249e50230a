// TRedarAzProc: resampling, rotation, canvas size, crops, tiles and flips.
// These work on the whole image (RoundImage excepted, which runs in the full
// frame) through the pixel-format guard with every format accepted.
#include <algorithm>
#include <limits>

#include "imaging/processing/proc_p.h"
#include "imaging/routines/canvasops.h"
#include "imaging/routines/pixelhelpers.h"
#include "imaging/routines/resample.h"
#include "imaging/routines/selectionfill.h"

namespace ie {

// --- Resampling -------------------------------------------------------------

namespace {

// What resampling Source to Width x Height asks of memory: the result (a
// 1-bit or palette picture comes out 24-bit through the kernel filters) and,
// for the filters that go through one, the intermediate image of the
// result's width and the source's height. Refused beyond the library's
// image limit.
void CheckResampleSize(const std::string& Operation, TIEBitmap* Source, int32_t Width, int32_t Height,
                       TResampleFilter Filter) {
  const TIEPixelFormat pf = Source->PixelFormat();
  const TIEPixelFormat out = IEBitsPerPixel[pf] < 24 && Filter != rfNone ? ie24RGB : pf;
  IERequireMadePicture(Operation, "the result", Width, Height, static_cast<int64_t>(Source->Width()) * Source->Height());
  IERequireImageSize(Operation, "the result", Width, Height, out, Source->HasAlphaChannel());
  if (Filter != rfNone && Source->Height() > Height)
    IERequireImageSize(Operation, "the intermediate image", Width, Source->Height(), out, Source->HasAlphaChannel());
}

// Target (its settings those of Source) allocated at Width x Height in
// Source's format with Source's palette, and an alpha channel when Source
// has one; raises with the reason when the room cannot be had.
void AllocateResampleTarget(const std::string& Operation, TIEBitmap* Source, TIEBitmap* Target, int32_t Width,
                            int32_t Height) {
  Target->Allocate(Width, Height, Source->PixelFormat());
  Source->CopyPaletteTo(Target);
  if (Source->HasAlphaChannel() && !Target->IsEmpty()) Target->AlphaChannel();
  IERequireAllocated(Operation, "the result", *Target, Width, Height, Source->HasAlphaChannel());
}

}  // namespace

void TRedarAzProc::ResampleTo(TIEBitmap* Target, int32_t TargetWidth, int32_t TargetHeight, TResampleFilter FilterType,
                              bool bMaintainAspectRatio) {
  if (!Target || !PrepareWorkBitmap({})) return;
  if (fIEBitmap->Width() == 0 || fIEBitmap->Height() == 0) return;
  int32_t w = 0, h = 0;
  if (!IECalcResampleSize(fIEBitmap->Width(), fIEBitmap->Height(), TargetWidth, TargetHeight, bMaintainAspectRatio, w,
                          h))
    return;
  CheckResampleSize("ResampleTo", fIEBitmap, w, h, FilterType);
  AllocateResampleTarget("ResampleTo", fIEBitmap, Target, w, h);
  IEResampleBitmap(fIEBitmap, Target, FilterType, OnProgress, this);
  DoFinishWork();
}

void TRedarAzProc::Resample(int32_t NewWidth, int32_t NewHeight, TResampleFilter FilterType,
                            bool bMaintainAspectRatio) {
  // A failure gives the picture back and keeps no step.
  UndoneOnFailure([&] {
    if (!PrepareWorkBitmap({})) return;
    if (fIEBitmap->Width() == 0 || fIEBitmap->Height() == 0) return;
    if (NewWidth == fIEBitmap->Width() && NewHeight == fIEBitmap->Height()) return;
    const std::string op = "Resample";
    int32_t w = 0, h = 0;
    const bool sized = IECalcResampleSize(fIEBitmap->Width(), fIEBitmap->Height(), NewWidth, NewHeight,
                                          bMaintainAspectRatio, w, h);
    // The result's room is had before anything is written (the undo step
    // included): a resample that cannot get it raises with the reason and
    // leaves the picture as it was.
    TIEBitmap result;
    result.SetMinFileSize(fIEBitmap->MinFileSize());
    result.SetMemoryAllocator(fIEBitmap->MemoryAllocator());
    result.SetBitAlignment(fIEBitmap->BitAlignment());
    result.SetOrigin(fIEBitmap->Origin());
    result.SetDefaultDitherMethod(fIEBitmap->DefaultDitherMethod());
    result.SetLocation(ieMemory);
    if (sized) {
      CheckResampleSize(op, fIEBitmap, w, h, FilterType);
      AllocateResampleTarget(op, fIEBitmap, &result, w, h);
    }
    if (fAutoUndo) SaveUndoCaptioned(Format("Resample %d, %d", {NewWidth, NewHeight}), ieuImage);
    if (sized) {
      IEResampleBitmap(fIEBitmap, &result, FilterType, OnProgress, this);
      // The routine may have made the result again in another format.
      IERequireAllocated(op, "the result", result, w, h, fIEBitmap->HasAlphaChannel());
      DoFinishWork();
      IETakeResult(op, fIEBitmap, result);
    }
    EndWhole();
  });
}

// --- Rotation -----------------------------------------------------------------

void TRedarAzProc::Rotate(double fangle, bool antialias, TIEAntialiasMode AntialiasMode, TColor BackgroundColor) {
  // A failure gives the picture back and keeps no step.
  UndoneOnFailure([&] {
    IERequireFinite("Rotate", "the angle", fangle);
    if (fangle == 0 || !PrepareWorkBitmap({})) return;
    if (fAutoUndo) SaveUndoCaptioned(Format("Rotate %f", {fangle}), ieuImage);
    if (BackgroundColor == -1) BackgroundColor = Background();
    IERotateImage(fIEBitmap, fangle, antialias, AntialiasMode, BackgroundColor, OnProgress, this);
    EndWhole();
  });
}

void TRedarAzProc::RotateAndCrop(double Angle, bool antialias, TIEAntialiasMode AntialiasMode) {
  IERequireFinite("RotateAndCrop", "the angle", Angle);
  // As for Rotate, an angle of 0 leaves the image untouched (no crop, no
  // undo step).
  if (Angle == 0) return;
  const uint64_t steps = fSaveSerial;
  if (!BeginWhole({}, "RotateAndCrop")) return;
  // The steps of Rotate and ImageResize follow the picture's own; a picture
  // too small for one (under 2 x 2) keeps none, or Undo would give back
  // the rotated intermediate.
  const bool autoUndo = fAutoUndo;
  if (fSaveSerial == steps) fAutoUndo = false;
  try {
    const int32_t w = fIEBitmap->Width();
    const int32_t h = fIEBitmap->Height();
    Rotate(Angle, antialias, AntialiasMode, -1);
    int32_t i = 0, k = 0;
    IERotateAndCropSize(w, h, Angle, i, k);
    ImageResize(i, k, iehCenter, ievCenter, 255);
  } catch (...) {
    fAutoUndo = autoUndo;
    throw;
  }
  fAutoUndo = autoUndo;
}

// --- Canvas size ----------------------------------------------------------------

void TRedarAzProc::Clear() {
  if (!BeginWhole({}, "Clear")) return;
  fIEBitmap->Fill(IEBitmapValueOfColor(fIEBitmap, Background()));
  EndWhole();
}

void TRedarAzProc::ImageResize(int32_t newWidth, int32_t newHeight, TIEHAlign HorizAlign, TIEVAlign VertAlign,
                               int32_t FillAlpha) {
  if (!PrepareWorkBitmap({})) return;
  if (newWidth <= 0 || newHeight <= 0) return;
  if (newWidth == fIEBitmap->Width() && newHeight == fIEBitmap->Height()) return;
  const bool alpha = fIEBitmap->HasAlphaChannel() || FillAlpha < 255;
  IERequireMadePicture("ImageResize", "the canvas", newWidth, newHeight,
                       static_cast<int64_t>(fIEBitmap->Width()) * fIEBitmap->Height());
  IERequireImageSize("ImageResize", "the canvas", newWidth, newHeight, fIEBitmap->PixelFormat(), alpha);
  if (fAutoUndo)
    SaveUndoCaptioned("ImageResize " + std::to_string(newWidth) + "," + std::to_string(newHeight), ieuImage);
  const double background = IEBitmapValueOfColor(fIEBitmap, Background());
  // An image of less than 2 x 2 pixels holds nothing worth keeping: it is
  // cleared to the background first.
  if (fIEBitmap->Width() < 2 && fIEBitmap->Height() < 2) fIEBitmap->Fill(background);
  if (FillAlpha < 255) fIEBitmap->AlphaChannel();
  fIEBitmap->Resize(newWidth, newHeight, background, std::clamp(FillAlpha, 0, 255), HorizAlign, VertAlign);
  // A canvas that could not get its room leaves the image as it was.
  IERequireAllocated("ImageResize", "the canvas", *fIEBitmap, newWidth, newHeight, alpha);
  EndWhole();
}

// --- Crops ------------------------------------------------------------------------

void TRedarAzProc::Crop(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  if (!PrepareWorkBitmap({})) return;
  const int32_t w = fIEBitmap->Width();
  const int32_t h = fIEBitmap->Height();
  const int32_t ox1 = x1, oy1 = y1, ox2 = x2, oy2 = y2;
  // Corners in any order, clipped to the image; nothing left, nothing done.
  IEOrderCorners(x1, y1, x2, y2);
  x1 = std::max(x1, 0);
  y1 = std::max(y1, 0);
  x2 = std::min(x2, w - 1);
  y2 = std::min(y2, h - 1);
  if (x1 > x2 || y1 > y2) return;
  if (x1 == 0 && y1 == 0 && x2 == w - 1 && y2 == h - 1) return;
  if (fAutoUndo) SaveUndoCaptioned(Format("Crop %d, %d, %d, %d", {ox1, oy1, ox2, oy2}), ieuImage);
  const int32_t cw = x2 - x1 + 1;
  const int32_t ch = y2 - y1 + 1;
  std::unique_ptr<TIEBitmap> alpha;
  if (TIEBitmap* a = fIEBitmap->AlphaChannelOpt()) {
    alpha = TIEBitmap::CreateAsAlphaChannel(cw, ch, ieMemory);
    a->CopyRectTo(alpha.get(), x1, y1, 0, 0, cw, ch);
    alpha->SetFull(a->Full());
  }
  TIEBitmap part;
  part.SetLocation(ieMemory);
  part.Allocate(cw, ch, fIEBitmap->PixelFormat());
  IERequireAllocated("Crop", "the cropped picture", part, cw, ch);
  fIEBitmap->CopyPaletteTo(&part);
  fIEBitmap->CopyRectTo(&part, x1, y1, 0, 0, cw, ch);
  fIEBitmap->AssignImage(&part);
  if (alpha) {
    alpha->SyncFull();
    fIEBitmap->SetAlphaChannel(std::move(alpha));
  }
  EndWhole();
}

void TRedarAzProc::Crop(const TRect& Rect) { Crop(Rect.Left, Rect.Top, Rect.Right, Rect.Bottom); }

bool TRedarAzProc::AutoCrop(int32_t Tolerance, TRGB Background, bool DoCrop, TRect& Result) {
  if (!PrepareWorkBitmap({})) return false;
  if (fIEBitmap->Width() < 1 || fIEBitmap->Height() < 1) return false;
  Result = IEAutoCropRect(fIEBitmap, Tolerance, Background);
  if (DoCrop) Crop(Result);
  return true;
}

bool TRedarAzProc::AutoCrop(int32_t Tolerance, TColor Background, bool DoCrop, TRect& Result) {
  return AutoCrop(Tolerance, IEColorToRGB(Background), DoCrop, Result);
}

bool TRedarAzProc::AutoCrop2(double BorderRate, bool DoCrop, TRect& Result) {
  IERequireFinite("AutoCrop2", "the border rate", BorderRate);
  if (!PrepareWorkBitmap({}) || !(BorderRate > 0)) return false;
  if (fIEBitmap->Width() < 1 || fIEBitmap->Height() < 1) return false;
  Result = IEAutoCropByProfiles(fIEBitmap, BorderRate);
  if (DoCrop) Crop(Result);
  return true;
}

void TRedarAzProc::CutTransparentBorder() {
  if (!PrepareWorkBitmap({})) return;
  TRect r;
  IEGetOpaqueRect(fIEBitmap, r);
  // Transparent everywhere: there is no opaque rectangle to keep.
  if (r.Right < r.Left || r.Bottom < r.Top) return;
  const bool autoUndo = fAutoUndo;
  fAutoUndo = false;
  try {
    Crop(r);
  } catch (...) {
    fAutoUndo = autoUndo;
    throw;
  }
  fAutoUndo = autoUndo;
}

// --- Rounded corners, tiles, flips ------------------------------------------------

void TRedarAzProc::RoundImage(int32_t RoundWidth, int32_t RoundHeight) {
  RunFrame({}, Format("RoundImage %d, %d", {RoundWidth, RoundHeight}),
           [&](TIEBitmap* bmp, int32_t, int32_t, int32_t, int32_t) {
             IEApplyRoundImage(bmp, RoundWidth, RoundHeight, this, OnProgress);
           });
}

void TRedarAzProc::MakeTile(int32_t columns, int32_t rows) {
  if (!PrepareWorkBitmap({})) return;
  const int32_t w = fIEBitmap->Width();
  const int32_t h = fIEBitmap->Height();
  if (columns < 1 || rows < 1 || w < 1 || h < 1) return;
  const int64_t tw = static_cast<int64_t>(columns) * w;
  const int64_t th = static_cast<int64_t>(rows) * h;
  IERequireMadePicture("MakeTile", "the tiled picture", tw, th, static_cast<int64_t>(w) * h);
  IERequireImageSize("MakeTile", "the tiled picture", tw, th, fIEBitmap->PixelFormat(), fIEBitmap->HasAlphaChannel());
  if (fAutoUndo) SaveUndoCaptioned(Format("MakeTile %d, %d", {columns, rows}), ieuImage);
  fIEBitmap->Resize(static_cast<int32_t>(tw), static_cast<int32_t>(th), 0, 255, iehLeft, ievTop);
  IERequireAllocated("MakeTile", "the tiled picture", *fIEBitmap, static_cast<int32_t>(tw), static_cast<int32_t>(th),
                     fIEBitmap->HasAlphaChannel());
  TIEBitmap* alpha = fIEBitmap->AlphaChannelOpt();
  for (int32_t r = 0; r < rows; ++r)
    for (int32_t c = 0; c < columns; ++c) {
      if (r == 0 && c == 0) continue;
      fIEBitmap->CopyRectTo(fIEBitmap, 0, 0, c * w, r * h, w, h);
      if (alpha) alpha->CopyRectTo(alpha, 0, 0, c * w, r * h, w, h);
    }
  EndWhole();
}

void TRedarAzProc::Flip(TFlipDir dir) {
  // A failure gives the picture back and keeps no step.
  UndoneOnFailure([&] {
    if (!BeginWhole({}, "Flip")) return;
    IEFlipBitmap(fIEBitmap, dir);
    EndWhole();
  });
}

}  // namespace ie
