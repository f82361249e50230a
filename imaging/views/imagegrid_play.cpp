// Thumbnail grid: the slide show (Playing), frame changes and the attached
// animation.
#include <algorithm>
#include <cmath>
#include <filesystem>

#include "imaging/views/imagegrid.h"
#include "platform/windowing/timers.h"

namespace ie {

void TRedarAzMView::SetVisibleFrame(int32_t Value) {
  if (Value < 0 || Value >= ImageCount() || Value == fVisibleFrame) return;
  StoreRepaint(fVisibleFrame, Value);
}

void TRedarAzMView::SetPlaying(bool Value) {
  if (Value == fPlaying) return;
  if (Value) {
    fSavedDisplayMode = fDisplayMode;
    fSaveSel = fSelectedImage;
    Deselect();
    fPlaying = true;
    PlayNextFrame();
    return;
  }
  fPlaying = false;
  if (fPlayTimer) fPlayTimer->SetEnabled(false);
  SetDisplayMode(fSavedDisplayMode);
  SetSelectedImage(fSaveSel);
}

uint32_t TRedarAzMView::PlayInterval() const {
  return fPlayTimer && fPlayTimer->Running() ? fPlayTimer->Interval() : 0;
}

void TRedarAzMView::PlayNextFrame() {
  if (fTimerInProgress || fDestroying) return;
  fTimerInProgress = true;
  if (fPlayTimer) fPlayTimer->SetEnabled(false);
  const int32_t n = ImageCount();
  if (fPlaying && n > 0) {
    if (fDisplayMode != mdSingle) {
      fDisplayMode = mdSingle;
      Update();
    }
    fVisibleFrame = std::min(fVisibleFrame, n - 1);
    const int32_t shown = fVisibleFrame;
    if (OnPlayFrame) OnPlayFrame(this, shown);
    Repaint();
    bool arm = true;
    if (shown >= n - 1) {
      fVisibleFrame = 0;
      CallBitmapChangeEvents();
      if (!PlayLoop) {
        fPlaying = false;
        arm = false;
      }
    } else {
      ++fVisibleFrame;
    }
    if (arm) {
      if (!fPlayTimer) {
        fPlayTimer = std::make_unique<TTimer>();
        fPlayTimer->OnTimer = [this](TObject*) { PlayNextFrame(); };
      }
      // Rounded to the nearest millisecond, halves to even.
      const double r = std::nearbyint(ImageDelayTime(shown));
      fPlayTimer->SetInterval(static_cast<uint32_t>(std::max(r, 10.0)));
      fPlayTimer->SetEnabled(true);
    }
  }
  fTimerInProgress = false;
}

void TRedarAzMView::SetAnimation(std::unique_ptr<TIEAnimation> Value) {
  if (fAnimationTimer) fAnimationTimer->SetEnabled(false);
  fAnimation = std::move(Value);
  if (fAnimation) {
    Update();  // the scroll bars go while an animation is attached
    auto bare = [this](int32_t idx) { return std::filesystem::path(ImageFileName(idx)).filename().string(); };
    fAnimation->SetupEvents(
        [this, bare](TObject*, int32_t idx, TIEBitmap*& image, std::string& text) {
          image = GetTIEBitmap(idx);
          text = bare(idx);
        },
        [this](TObject*, int32_t idx, TIEBitmap*&) { ReleaseBitmap(idx, false); },
        [this, bare](TObject*, int32_t idx, bool isVisible, int32_t& w, int32_t& h, std::string& text) {
          w = ImageOriginalWidth(idx);
          h = ImageOriginalHeight(idx);
          if (w == 0 || h == 0) {
            w = fThumbWidth;
            h = fThumbHeight;
            if (isVisible) {
              if (TIEBitmap* b = GetTIEBitmap(idx)) {
                w = b->Width();
                h = b->Height();
              }
              ReleaseBitmap(idx, false);
            }
          }
          text = bare(idx);
        });
    fAnimation->SetViewWidth(GetClientWidth());
    fAnimation->SetViewHeight(GetClientHeight());
    fAnimation->SetImageCount(ImageCount());
    if (!fAnimationTimer) {
      fAnimationTimer = std::make_unique<TTimer>();
      fAnimationTimer->OnTimer = [this](TObject*) { Invalidate(); };
    }
    fAnimationTimer->SetInterval(10);
    fAnimationTimer->SetEnabled(true);
  }
  Update();
}

}  // namespace ie
