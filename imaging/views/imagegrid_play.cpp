// Thumbnail grid: the slide show (Playing) on window timer 1, frame changes
// with transitions, and the attached animation.
#include <algorithm>
#include <cmath>
#include <filesystem>

#include "imaging/model/drawhelpers.h"
#include "imaging/views/imagegrid.h"
#include "platform/windowing/scrollbars.h"
#include "platform/windowing/timers.h"

namespace ie {

namespace {
constexpr uintptr_t kPlayTimerId = 1;
}  // namespace

// Ignores an index out of range and the frame already shown. With a transition, the frame changes
// between two renderings of the grid, and Run then plays from the first shot to the second.
void TRedarAzMView::SetVisibleFrame(int32_t Value) {
  if (Value < 0 || Value >= ImageCount() || Value == fVisibleFrame) return;
  if (TransitionEffect == iettNone) {
    StoreRepaint(fVisibleFrame, Value);
    return;
  }
  if (!fTransition) fTransition = IECreateTransitionEffectsHook.Call(this);
  fTransition->SetTransition(TransitionEffect);
  fTransition->SetDuration(TransitionDuration);
  fTransition->SetSizes(fThumbWidth, fThumbHeight);
  // The grid as it is, then as it will be, rendered into the two shots.
  auto render = [this](TBitmap* shot) {
    TIEBitmap b;
    b.EncapsulateTBitmap(shot, true);
    PaintTo(&b);
  };
  render(fTransition->SourceShot());
  // Set between the two renderings: earlier, both shots would show the new frame; later, both the
  // old one.
  fVisibleFrame = Value;
  render(fTransition->TargetShot());
  fTransition->Run(true);
}

bool TRedarAzMView::TransitionRunning() const { return fTransition && fTransition->Running(); }

void TRedarAzMView::SetPlaying(bool Value) {
  if (Value == fPlaying) return;
  if (Value) {
    fSavedDisplayMode = fDisplayMode;
    // Kept before Deselect, which sets fSelectedImage to -1.
    fSaveSel = fSelectedImage;
    Deselect();
    fPlaying = true;
    PlayNextFrame();
    return;
  }
  // Cleared before the selection is restored, because SetSelectedImage returns at once while
  // fPlaying is set.
  fPlaying = false;
  if (fPlayInterval != 0) {
    KillTimer(kPlayTimerId);
    fPlayInterval = 0;
  }
  SetDisplayMode(fSavedDisplayMode);
  SetSelectedImage(fSaveSel);
}

uint32_t TRedarAzMView::PlayInterval() const { return fPlayInterval; }

void TRedarAzMView::WMTimer(TMessage& Message) {
  TIEView::WMTimer(Message);
  PlayNextFrame();
}

// Shows one frame and arms the timer for the next. The timer is killed on entry and set again only
// at the end, so the time spent in OnPlayFrame and painting is not taken from the frame's delay.
void TRedarAzMView::PlayNextFrame() {
  if (fTimerInProgress || fDestroying) return;
  fTimerInProgress = true;
  // Clears the flag on every way out, an exception from OnPlayFrame included; left set, it would
  // block all later frames.
  struct Done {
    bool& flag;
    ~Done() { flag = false; }
  } done{fTimerInProgress};
  if (fPlayInterval != 0) {
    KillTimer(kPlayTimerId);
    fPlayInterval = 0;
  }
  const int32_t n = ImageCount();
  if (!fPlaying || n == 0) return;
  if (fDisplayMode != mdSingle) {
    fDisplayMode = mdSingle;
    Update();
  }
  // Images may have been removed since the last tick: frame 9 of a grid now holding 4 becomes
  // frame 3.
  fVisibleFrame = std::min(fVisibleFrame, n - 1);
  // Kept because fVisibleFrame moves on below, while the delay must be that of the image just
  // painted.
  const int32_t shown = fVisibleFrame;
  if (OnPlayFrame) OnPlayFrame(this, shown);
  PaintNow();
  if (HandleAllocated()) plat::ValidateRect(Handle(), nullptr);
  if (shown >= n - 1) {
    fVisibleFrame = 0;
    CallBitmapChangeEvents();
    if (!PlayLoop) {
      fPlaying = false;
      return;
    }
  } else {
    ++fVisibleFrame;
  }
  // Rounded to the nearest millisecond, halves to even.
  const double r = std::nearbyint(ImageDelayTime(shown));
  // At least 10 ms, so a delay of 0 still gives a running timer, and a nonzero fPlayInterval can
  // stand for an armed one.
  fPlayInterval = static_cast<uint32_t>(std::max(r, 10.0));
  SetTimer(kPlayTimerId, fPlayInterval);
}

// Takes ownership of the animation; null detaches the current one and leaves the repaint timer
// off.
void TRedarAzMView::SetAnimation(std::unique_ptr<TIEAnimation> Value) {
  if (fAnimationTimer) fAnimationTimer->SetEnabled(false);
  fAnimation = std::move(Value);
  if (fAnimation) {
    if (HandleAllocated()) {
      IEShowScrollBar(Handle(), SB_HORZ, false, fFlatScrollBars);
      IEShowScrollBar(Handle(), SB_VERT, false, fFlatScrollBars);
      fHScrollBarShown = fVScrollBarShown = false;
    }
    Update();
    auto bare = [this](int32_t idx) { return std::filesystem::path(ImageFileName(idx)).filename().string(); };
    // The callbacks capture this grid, so it must outlive the animation's use of them.
    fAnimation->SetupEvents(
        [this, bare](TObject*, int32_t idx, TIEBitmap*& image, std::string& text) {
          image = GetTIEBitmap(idx);
          text = bare(idx);
        },
        [this](TObject*, int32_t idx, TIEBitmap*&) { ReleaseBitmap(idx, false); },
        [this, bare](TObject*, int32_t idx, bool isVisible, int32_t& w, int32_t& h, std::string& text) {
          w = ImageWidth(idx);
          h = ImageHeight(idx);
          // An image of unknown size is loaded only when visible; a hidden one gets the cell size.
          // Width and height are read before ReleaseBitmap gives the bitmap up.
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
    // Made once and reused by later animations.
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
