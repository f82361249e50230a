// TIETransitionEngine: the transition engine behind TIETransitionEffects.
// Three 24-bit working bitmaps (the picture being replaced, the incoming one
// and the frame under construction); every frame is a function of the step,
// 0 (only the old picture) to 1024 (only the new one). The engine draws the
// fades, wipes, slides, pushes, random effects, centre effects, page flips,
// cube rotations, soft wipes and pan-zoom itself; every other effect comes
// from the effect table (transitioneffects.h).
//
// Animated runs tick on a platform timer of 1 ms: each tick computes the
// frame for the step into CurrentView and invalidates the owner, whose paint
// handler shows it. Frames build on the previous one (random effects draw
// only the new points; several effects draw only what changed), so single
// frames are asked for in increasing order after one PrepareBitmap.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "imaging/processing/transitionshapes.h"
#include "imaging/views/transitions.h"

namespace plat {
class TTimer;
}

namespace ie {

// The step (0..1024) after Elapsed of Duration milliseconds on a timing
// curve. Duration below 1 counts as 1; the result is limited to 0..1024
// (the logarithmic curve starts below zero and is undefined at 0).
int32_t IETransitionStep(TIETransitionTiming Timing, uint32_t Elapsed, int32_t Duration);

class TIETransitionEngine : public TIETransitionEffects {
 public:
  explicit TIETransitionEngine(TIEView* Owner);
  ~TIETransitionEngine() override;

  void SetSizes(int32_t Width, int32_t Height) override;
  TBitmap* SourceShot() override { return fSourceShot.get(); }
  TBitmap* TargetShot() override { return fTargetShot.get(); }
  TBitmap* CurrentView() override { return fCurrentView.get(); }
  TIETransitionType Transition() const override { return fTransition; }
  void SetTransition(TIETransitionType Value) override { fTransition = Value; }
  int32_t Duration() const override { return fDuration; }
  void SetDuration(int32_t Value) override { fDuration = Value; }
  TColor Background() const override { return fBackground; }
  void SetBackground(TColor Value) override { fBackground = Value; }
  TIETransitionTiming Timing() const override { return fTiming; }
  void SetTiming(TIETransitionTiming Value) override { fTiming = Value; }
  TIEBitmap* FullImage() const override { return fFullImage; }
  void SetFullImage(TIEBitmap* Value) override { fFullImage = Value; }
  TRect StartRect() const override { return fStartRect; }
  void SetStartRect(const TRect& Value) override { fStartRect = Value; }
  TRect EndRect() const override { return fEndRect; }
  void SetEndRect(const TRect& Value) override { fEndRect = Value; }
  bool Running() const override { return fRunning; }
  void Run(bool UpdateOnStop) override;
  void Stop() override;
  void PrepareBitmap(TBitmap* OriginalBitmap, TBitmap* TargetBitmap) override;
  void CreateBitmap(float TransitionProgress, TBitmap* DestBitmap) override;

  // One timer tick (what the 1 ms timer calls).
  void StepTimer();
  // The millisecond clock the timing reads (GetTickCount unless replaced,
  // as tests do).
  void SetClock(std::function<uint32_t()> Clock) { fClock = std::move(Clock); }
  int32_t Step() const { return fStep; }
  int32_t Frames() const { return fFrames; }
  TTimer* Timer() const { return fTimer; }
  // Draws the frame for Step into CurrentView (what a tick and CreateBitmap
  // do before copying it).
  void DrawFrame(int32_t Step);

 private:
  bool Prepared() const;
  bool FirstFrame() const { return fStep == 0 || fFirstStep; }
  uint8_t* SrcRow(int32_t y);
  void ForRows(int64_t PerRow, const std::function<void(int32_t y)>& Row);
  void ShadeTables(int32_t Before, int32_t After, uint8_t (*Lut)[3][256]) const;
  uint8_t* TgtRow(int32_t y);
  uint8_t* CurRow(int32_t y);
  void DrawSource();
  void DrawBuiltIn(int32_t s);
  void DrawExtraEffect(int32_t s);
  void DrawPanZoom(int32_t s);
  void Blend(int32_t s, int32_t mode);
  void Wipe(int32_t value, int32_t s);
  void CornerSlide(int32_t value, int32_t s);
  void Push(int32_t value, int32_t s);
  void RandomPoints(int32_t s);
  void RandomBoxes(int32_t s);
  void Center(int32_t value, int32_t s);
  void PageFlip(bool forward, int32_t s);
  void Shade(int32_t edge, bool columns, int32_t before, int32_t after);
  void CubeRotate(int32_t value, int32_t s);
  void SoftWipe(bool rows, bool flag, int32_t s);

  TIEView* fOwner;
  std::unique_ptr<TBitmap> fSourceShot, fTargetShot, fCurrentView;
  TIEBitmap* fFullImage = nullptr;
  int32_t fWidth = 0, fHeight = 0;
  bool fRunning = false;
  bool fOwnerLocked = false;
  TTimer* fTimer = nullptr;  // owned by the owner view when there is one
  std::unique_ptr<TTimer> fOwnTimer;
  int32_t fStep = 0;
  bool fFirstStep = true;
  int32_t fAccum1 = 0;
  TIETransitionType fTransition = iettNone;
  int32_t fDuration = 1000;
  uint32_t fStartTick = 0;
  bool fUpdateOnStop = false;
  TRect fStartRect{}, fEndRect{};
  TIETransitionTiming fTiming = iettLinear;
  TColor fBackground = 0;
  int32_t fMinLeft = 0, fMaxLeft = 0, fMinTop = 0, fMaxTop = 0, fMinBottom = 0, fMaxBottom = 0, fMinRight = 0,
          fMaxRight = 0;
  int32_t fFrames = 0;
  TIETransitionRandom fRandom;
  uint32_t fGridSeed = 0;
  std::function<uint32_t()> fClock;
};

}  // namespace ie

namespace ie {

// Makes Bitmap a Width x Height 24-bit picture: the picture fitted inside
// (aspect kept, shrunk when larger, enlarged only with bStretchSmall,
// resampled with ResamplingFilter), centred on BackgroundColor.
void IEPrepareTransitionBitmap(TBitmap* Bitmap, int32_t Width, int32_t Height, bool bStretchSmall,
                               TColor BackgroundColor, TResampleFilter ResamplingFilter);

}  // namespace ie
