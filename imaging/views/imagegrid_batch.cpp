// Operations of the grid over many images at once: removal of blank pages,
// the preset thumbnail frames, and the transition frames (rendered by the
// grid's image processor through the transition hooks).
#include <memory>

#include "imaging/io/redarazio.h"
#include "imaging/views/gridbatchhook.h"
#include "imaging/views/imagegrid.h"
#include "imaging/views/presetframes.h"
#include "platform/core/exceptions.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/colors.h"

namespace ie {

plat::THook<double(TIEBitmap*)> IEDominantColorShareHook("the dominant colour measure",
                                                         "ie::IERegisterProcessingUnits()");
plat::THook<void(TIEBitmap*, int32_t, int32_t, int32_t)> IEIntensityRGBAllHook("the intensity adjustment",
                                                                               "ie::IERegisterProcessingUnits()");

int32_t TRedarAzMView::RemoveBlankPages(double Tolerance, bool Complete, bool LeftToRight) {
  int32_t removed = 0;
  int32_t i = LeftToRight ? 0 : ImageCount() - 1;
  while (i >= 0 && i < ImageCount()) {
    // The measure works on a copy: the stored image is handed back unchanged.
    TIEBitmap copy;
    CopyToIEBitmap(i, &copy);
    const double share = copy.Width() > 0 && copy.Height() > 0 ? IEDominantColorShareHook.Call(&copy) : -1;
    const double d = share / 100;
    if (1 - d < Tolerance) {
      DeleteImage(i);
      ++removed;
      if (!LeftToRight) --i;  // left to right the next image moved to i
      continue;
    }
    if (!Complete) break;
    i += LeftToRight ? 1 : -1;
  }
  return removed;
}

void TRedarAzMView::SetPresetThumbnailFrame(int32_t PresetIndex, TColor UnSelectedColor, TColor SelectedColor) {
  const auto& presets = IEPresetImages();
  if (PresetIndex < 0 || PresetIndex >= static_cast<int32_t>(presets.size())) return;
  const TIEPresetImage* preset = presets[static_cast<size_t>(PresetIndex)].get();
  SetEnableAlphaChannel(true);
  SetFillThumbnail(false);
  SetSelectionWidth(0);
  SetShowText(false);
  SetStyle(iemsFlat);
  SetDrawImageBackground(false);
  auto frame = std::make_unique<TIEBitmap>();
  {
    TRedarAzIO io;
    io.SetAttachedIEBitmap(frame.get());
    io.LoadFromBuffer(preset->Data, preset->Size, preset->FileFormat);
  }
  auto selected = std::make_unique<TIEBitmap>(frame.get());
  // Tints: white parts of the frame take the colour.
  auto tint = [](TIEBitmap* b, TColor c) {
    const uint32_t v = ColorToRGBValue(c);  // 0x00BBGGRR
    const auto r = static_cast<int32_t>(v & 0xFF), g = static_cast<int32_t>((v >> 8) & 0xFF),
               bl = static_cast<int32_t>((v >> 16) & 0xFF);
    IEIntensityRGBAllHook.Call(b, r - 255, g - 255, bl - 255);
  };
  tint(selected.get(), SelectedColor);
  tint(frame.get(), UnSelectedColor);
  fThumbnailFrame = std::move(frame);
  fThumbnailFrameSelected = std::move(selected);
  ThumbnailFrameRect = preset->ThumbRect;
  SetThumbWidth(fThumbnailFrame->Width());
  SetThumbHeight(fThumbnailFrame->Height());
  Update();
}

void TRedarAzMView::InsertTransitionFrames(int32_t Idx, int32_t iFrameCount, TIETransitionType Effect, int32_t iWidth,
                                           int32_t iHeight, TColor BackgroundColor, TResampleFilter ResamplingFilter) {
  InsertTransitionFramesEx(Idx, iFrameCount, Effect, TRect{}, TRect{}, true, iWidth, iHeight, false, BackgroundColor,
                           ResamplingFilter, iettLinear);
}

void TRedarAzMView::InsertTransitionFramesEx(int32_t Idx, int32_t iFrameCount, TIETransitionType Effect,
                                             const TRect& StartRect, const TRect& EndRect,
                                             bool RectMaintainAspectRatio, int32_t iWidth, int32_t iHeight,
                                             bool bStretchSmall, TColor BackgroundColor,
                                             TResampleFilter ResamplingFilter, TIETransitionTiming Timing) {
  if (iFrameCount < 1) return;
  // An empty grid has no image 0 to start or end at.
  if (Idx < 0 || Idx > ImageCount() || ImageCount() == 0) throw Exception("Invalid Index");
  if (Idx == 0 && Effect == iettPanZoom) throw Exception("Invalid index for iettPanZoom");
  // Pan and zoom runs from 0 to 100 per cent inclusive: one frame has no step.
  if (Effect == iettPanZoom && iFrameCount < 2) return;
  LockPaint();
  struct Unlock {
    TRedarAzMView* v;
    ~Unlock() { v->UnLockPaint(); }
  } unlock{this};
  const TColor colour = BackgroundColor == static_cast<TColor>(-1) ? Background() : BackgroundColor;
  const bool startBlank = Idx == 0, endBlank = Idx == ImageCount();
  auto picture = [this](int32_t i) {
    auto b = std::make_unique<TBitmap>();
    TIEBitmap ie;
    CopyToIEBitmap(i, &ie);
    ie.CopyToTBitmap(b.get());
    return b;
  };
  // A blank picture is iWidth x iHeight, or the other picture's size.
  auto blank = [&](const TBitmap* other) {
    const bool own = iWidth >= 0 && iHeight >= 0;
    auto b = std::make_unique<TBitmap>(own ? iWidth : other->Width(), own ? iHeight : other->Height(), pf24bit);
    b->Canvas()->Brush()->SetStyle(bsSolid);
    b->Canvas()->Brush()->SetColor(colour);
    b->Canvas()->FillRect(TRect{0, 0, b->Width(), b->Height()});
    return b;
  };
  std::unique_ptr<TBitmap> start, end;
  if (startBlank) {
    end = picture(0);
    start = blank(end.get());
  } else if (endBlank) {
    start = picture(Idx - 1);
    end = blank(start.get());
  } else {
    start = picture(Idx - 1);
    end = picture(Idx);
  }
  TIETransitionPrepareArgs args;
  args.Effect = Effect;
  args.StartRect = StartRect;
  args.EndRect = EndRect;
  args.RectMaintainAspectRatio = RectMaintainAspectRatio;
  args.Width = iWidth;
  args.Height = iHeight;
  args.StretchSmall = bStretchSmall;
  args.BackgroundColor = BackgroundColor;
  args.ResamplingFilter = ResamplingFilter;
  args.Timing = Timing;
  TComponent* proc = Proc();
  IEProcPrepareTransitionHook.Call(proc, start.get(), end.get(), args);
  // Frames between two images leave out both ends; a blank start is the
  // first frame, a blank end the last; pan-zoom includes both ends.
  const int32_t s = (startBlank || Effect == iettPanZoom) ? 1 : 0;
  const int32_t e = (endBlank || Effect == iettPanZoom) ? 1 : 0;
  const float step = 100.0f / static_cast<float>(iFrameCount + 1 - s - e);
  for (int32_t j = 1; j <= iFrameCount; ++j) {
    const float pct = static_cast<float>(s == 1 ? j - 1 : j) * step;
    TBitmap frame;
    IEProcCreateTransitionBitmapHook.Call(proc, pct, &frame);
    InsertImage(Idx + j - 1, &frame);
  }
}

plat::THook<void(TRedarAzMView*, TRedarAzVect*, TRedarAzVect*, int32_t)> IEMorphingSequenceHook(
    "The morphing sequence", "ie::IERegisterVectorUnits()");

void TRedarAzMView::CreateMorphingSequence(TRedarAzVect* Source, TRedarAzVect* Target, int32_t FramesCount) {
  IEMorphingSequenceHook.Call(this, Source, Target, FramesCount);
}

}  // namespace ie
