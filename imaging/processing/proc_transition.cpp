// The processing component's transition frames: both pictures fitted to the
// frame size, the engine prepared from them, then single frames.
#include <algorithm>

#include "imaging/model/geometry.h"
#include "imaging/processing/proc.h"
#include "imaging/processing/proc_p.h"
#include "imaging/processing/transitionengine.h"
#include "imaging/routines/resample.h"
#include "platform/core/exceptions.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/blit.h"
#include "platform/graphics/canvas.h"

namespace ie {

// Turns two pictures into equally sized 24-bit frames and has a transition engine blend them on
// request. PrepareTransition settles the frame size, checks it, configures the engine and then
// fits the pictures with IEPrepareTransitionBitmap, which overwrites the bitmaps it is given. A
// pan and zoom uses the start picture alone and keeps a full-size copy of it in
// fTransitionFullBitmap. The engine stays in fTransition between calls, so preparation must come
// before CreateTransitionBitmap, which can then be called repeatedly with different progress
// values.
void IEPrepareTransitionBitmap(TBitmap* Bitmap, int32_t Width, int32_t Height, bool bStretchSmall,
                               TColor BackgroundColor, TResampleFilter ResamplingFilter) {
  // A picture already at the frame size needs no border or resampling, only the 24-bit format.
  if (Bitmap->Width() == Width && Bitmap->Height() == Height && Bitmap->PixelFormat() != pf1bit) {
    Bitmap->SetPixelFormat(pf24bit);
    return;
  }
  // A 1-bit picture becomes 24-bit RGB through its colour table.
  Bitmap->SetPixelFormat(pf24bit);
  // Negative sizes are raised to 0 so that the box is never asked for a negative extent.
  TBitmap box(std::max(Width, 0), std::max(Height, 0), pf24bit);
  box.Canvas()->Brush()->SetStyle(bsSolid);
  box.Canvas()->Brush()->SetColor(BackgroundColor);
  box.Canvas()->FillRect(TRect{0, 0, box.Width(), box.Height()});
  TRect fit{};
  IECalcFitRect(Bitmap->Width(), Bitmap->Height(), Width, Height, 0, 0, bStretchSmall, true, true, true, 0, false, fit);
  const int32_t fw = fit.Right - fit.Left, fh = fit.Bottom - fit.Top;
  // Resampling is skipped when the fitted size equals the picture's own, which avoids two copies
  // and any softening by the filter.
  if (fw > 0 && fh > 0 && (fw != Bitmap->Width() || fh != Bitmap->Height())) {
    TIEBitmap src, dst;
    src.CopyFromTBitmap(Bitmap);
    if (src.PixelFormat() != ie24RGB) src.SetPixelFormat(ie24RGB);
    dst.Allocate(fw, fh, ie24RGB);
    IEResampleBitmap(&src, &dst, ResamplingFilter);
    dst.CopyToTBitmap(Bitmap);
    Bitmap->SetPixelFormat(pf24bit);
  }
  // Bitmap now has its fitted size, so its own width and height describe the source area. What it
  // leaves uncovered in the box keeps the background colour.
  BitBlt(box.Canvas(), fit.Left, fit.Top, Bitmap->Width(), Bitmap->Height(), Bitmap->Canvas(), 0, 0, SRCCOPY);
  Bitmap->Assign(&box);
}

void TRedarAzProc::PrepareTransitionBitmapsEx(TBitmap* StartBitmap, TBitmap* EndBitmap, TIETransitionType Effect,
                                              const TRect& StartRect, const TRect& EndRect,
                                              bool RectMaintainAspectRatio, int32_t iWidth, int32_t iHeight,
                                              bool bStretchSmall, TColor BackgroundColor,
                                              TResampleFilter ResamplingFilter, TIETransitionTiming Timing) {
  // Passes its own name on, so that a size error names the method the caller used.
  PrepareTransition("PrepareTransitionBitmapsEx", StartBitmap, EndBitmap, Effect, StartRect, EndRect,
                    RectMaintainAspectRatio, iWidth, iHeight, bStretchSmall, BackgroundColor, ResamplingFilter, Timing);
}

void TRedarAzProc::PrepareTransition(const std::string& Operation, TBitmap* StartBitmap, TBitmap* EndBitmap,
                                     TIETransitionType Effect, const TRect& StartRect, const TRect& EndRect,
                                     bool RectMaintainAspectRatio, int32_t iWidth, int32_t iHeight, bool bStretchSmall,
                                     TColor BackgroundColor, TResampleFilter ResamplingFilter,
                                     TIETransitionTiming Timing) {
  int32_t frameW = iWidth, frameH = iHeight;
  // One negative dimension discards both: 640 by -1 takes its size from the pictures. For 800x600
  // and 600x800 the frame becomes 800x800. EndBitmap is not read for a pan and zoom, so it may be
  // null there.
  if (iWidth < 0 || iHeight < 0) {
    frameW = std::max(StartBitmap->Width(), Effect == iettPanZoom ? 0 : EndBitmap->Width());
    frameH = std::max(StartBitmap->Height(), Effect == iettPanZoom ? 0 : EndBitmap->Height());
  }
  // Both pictures are fitted to the frame and the engine keeps three frames
  // of that size: the library's image limit bounds it, checked before either
  // picture changes. A frame at the pictures' own size (the box holding
  // both: a landscape and a portrait photo make a square) is theirs; one
  // asked for is bounded by a screen's worth or the larger picture.
  const int64_t own = (iWidth < 0 || iHeight < 0)
                          ? static_cast<int64_t>(frameW) * frameH
                          : std::max(static_cast<int64_t>(StartBitmap->Width()) * StartBitmap->Height(),
                                     EndBitmap ? static_cast<int64_t>(EndBitmap->Width()) * EndBitmap->Height() : 0);
  IERequireScreenPicture(Operation, "the frame", frameW, frameH, own);
  IERequireImageSize(Operation, "the frame", frameW, frameH, ie24RGB);
  if (!fTransition) fTransition = std::make_unique<TIETransitionEngine>(nullptr);
  // The value -1 stands for the component's own background. It is resolved before use so that the
  // engine and the borders of both pictures get the same colour.
  if (BackgroundColor == static_cast<TColor>(-1)) BackgroundColor = Background();
  fTransition->SetTransition(Effect);
  fTransition->SetTiming(Timing);
  fTransition->SetBackground(BackgroundColor);
  const bool panZoom = Effect == iettPanZoom;
  // Repeats the rule used for frameW and frameH, so the pictures are fitted to the very size that
  // was checked.
  if (iWidth < 0 || iHeight < 0) {
    iWidth = StartBitmap->Width();
    iHeight = StartBitmap->Height();
    if (!panZoom) {
      iWidth = std::max(iWidth, EndBitmap->Width());
      iHeight = std::max(iHeight, EndBitmap->Height());
    }
  }
  if (panZoom) {
    if (!fTransitionFullBitmap) fTransitionFullBitmap = std::make_unique<TIEBitmap>();
    // Must precede the fitting below, which shrinks or pads StartBitmap in place; afterwards the
    // full detail would be gone.
    fTransitionFullBitmap->CopyFromTBitmap(StartBitmap);
    if (RectMaintainAspectRatio) {
      TRect s{}, e{};
      // Both rectangles are adapted to the frame's proportions against the full picture, not the
      // fitted one, because the engine is given the full picture to go with them.
      IEAspectCoverRect(StartRect, iWidth, iHeight, fTransitionFullBitmap->Width(), fTransitionFullBitmap->Height(), s);
      IEAspectCoverRect(EndRect, iWidth, iHeight, fTransitionFullBitmap->Width(), fTransitionFullBitmap->Height(), e);
      fTransition->SetStartRect(s);
      fTransition->SetEndRect(e);
    } else {
      fTransition->SetStartRect(StartRect);
      fTransition->SetEndRect(EndRect);
    }
  }
  IEPrepareTransitionBitmap(StartBitmap, iWidth, iHeight, bStretchSmall, BackgroundColor, ResamplingFilter);
  if (!panZoom) IEPrepareTransitionBitmap(EndBitmap, iWidth, iHeight, bStretchSmall, BackgroundColor, ResamplingFilter);
  if (panZoom) {
    // The engine receives a plain pointer while the member keeps ownership, so the copy has to
    // stay alive as long as the engine may read it.
    fTransition->SetFullImage(fTransitionFullBitmap.get());
    fTransition->PrepareBitmap(StartBitmap, StartBitmap);
  } else {
    fTransition->PrepareBitmap(StartBitmap, EndBitmap);
  }
}

void TRedarAzProc::PrepareTransitionBitmaps(TBitmap* StartBitmap, TBitmap* EndBitmap, TIETransitionType Effect,
                                            int32_t iWidth, int32_t iHeight, TColor BackgroundColor,
                                            TResampleFilter ResamplingFilter) {
  // Supplies fixed choices: empty rectangles, aspect ratio kept, small pictures not stretched and
  // linear timing.
  PrepareTransition("PrepareTransitionBitmaps", StartBitmap, EndBitmap, Effect, TRect{}, TRect{}, true, iWidth,
                    iHeight, false, BackgroundColor, ResamplingFilter, iettLinear);
}

void TRedarAzProc::CreateTransitionBitmap(float TransitionProgress, TBitmap* DestBitmap) {
  IERequireFinite("CreateTransitionBitmap", "the progress", TransitionProgress);
  // The engine is created in PrepareTransition only after its size checks pass, so a first
  // preparation that fails there still ends in this exception.
  if (!fTransition) throw Exception("Transition has not been prepared!");
  fTransition->CreateBitmap(TransitionProgress, DestBitmap);
}

}  // namespace ie
