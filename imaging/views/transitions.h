// The transition engine as the views drive it. The engine (the effects that
// turn one picture into another over a time) belongs to the processing
// library, which sits above the views: a view reaches it only through the
// factory hook below, which the processing library installs at start-up.
// While nothing is installed, asking for an engine raises ENotImplemented
// ("The transition engine is not available in this build").
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "imaging/model/pixelformats.h"
#include "platform/core/hook.h"
#include "platform/core/object.h"
#include "platform/core/types.h"
#include "platform/graphics/colors.h"

namespace plat {
class TBitmap;
}

namespace ie {
using namespace plat;

class TIEView;
class TIEBitmap;
class TIETransitionEffects;

// The effects, 0 to 227. Values 1 to 226 are the engine's effects, in the
// order of the rows of the engine's effect table (value n is row n - 1, which
// holds its display name and category); 227 pans and zooms over FullImage
// from StartRect to EndRect.
enum TIETransitionType : uint8_t {
  iettNone = 0,
  iettCrossDissolve,  // 1
  iettFadeOut,
  iettFadeIn,
  iettFadeOutIn,
  iettLeftRight1,
  iettLeftRight2,
  iettRightLeft1,
  iettRightLeft2,
  iettUpDown1,
  iettUpDown2,  // 10
  iettDownUp1,
  iettDownUp2,
  iettFromUpLeft,
  iettFromUpRight,
  iettFromBottomLeft,
  iettFromBottomRight,
  iettMoveLeftRight1,
  iettMoveLeftRight2,
  iettMoveRightLeft1,
  iettMoveRightLeft2,  // 20
  iettMoveUpDown1,
  iettMoveUpDown2,
  iettMoveDownUp1,
  iettMoveDownUp2,
  iettRandomPoints,
  iettRandomBoxes,
  iettCenter1,
  iettCenter2,
  iettCenterZoom1,
  iettCenterZoom2,  // 30
  iettExpandFromLeft,
  iettExpandFromRight,
  iettExpandFromTop,
  iettExpandFromBottom,
  iettExpandFromTopLeft,
  iettExpandFromTopRight,
  iettExpandFromBottomLeft,
  iettExpandFromBottomRight,
  iettExpandInFromLeft,
  iettExpandInFromRight,  // 40
  iettExpandInFromTop,
  iettExpandInFromBottom,
  iettExpandInToVerticalCenter,
  iettExpandInToHorizon,
  iettExpandInFromSides,
  iettExpandInFromTopAndBottom,
  iettExpandOutFromHorizon,
  iettExpandOutFromVerticalCenter,
  iettWipeFromTopLeft,
  iettWipeFromTopRight,  // 50
  iettWipeFromBottomLeft,
  iettWipeFromBottomRight,
  iettWipeInFromTopAndBottom,
  iettWipeFromHorizon,
  iettWipeInFromSides,
  iettWipeOutFromVerticalCenter,
  iettBuildUpFromLeft,
  iettBuildUpFromRight,
  iettBuildUpFromTop,
  iettBuildUpFromBottom,  // 60
  iettUnrollFromLeft,
  iettUnrollFromRight,
  iettUnrollFromTop,
  iettUnrollFromBottom,
  iettSlideInFromLeft,
  iettSlideInFromRight,
  iettSlideInFromTop,
  iettSlideInFromBottom,
  iettShrinkToTopLeft,
  iettShrinkToTopRight,  // 70
  iettShrinkToBottomLeft,
  iettShrinkToBottomRight,
  iettShrinkToCenter,
  iettQuartersWipeInToCenter,
  iettQuartersExpandToCenter,
  iettQuartersSlideInToCenter,
  iettCurvedWipeFromLeft,
  iettCurvedWipeFromRight,
  iettCurvedWipeFromTop,
  iettCurvedWipeFromBottom,  // 80
  iettCurvedWipeFromTopLeft,
  iettCurvedWipeFromTopRight,
  iettCurvedWipeFromBottomLeft,
  iettCurvedWipeFromBottomRight,
  iettBarsInFromLeft,
  iettBarsInFromRight,
  iettBarsFromTop,
  iettBarsFromBottom,
  iettBarsLeftThenRight,
  iettBarsRightThenLeft,  // 90
  iettBarsTopThenBottom,
  iettBarsBottomThenTop,
  iettBarsFrombothSides,
  iettBarsFromTopAndBottom,
  iettShreddedFromLeft,
  iettShreddedFromRight,
  iettShreddedFromTop,
  iettShreddedFromBottom,
  iettShreddedFromTopAndLeft,
  iettShreddedFromTopAndRight,  // 100
  iettShreddedFromBottomAndLeft,
  iettShreddedFromBottomAndRight,
  iettShreddedFromHorizonAndLeft,
  iettShreddedFromHorizonAndRight,
  iettShreddedFromTopAndVerticalCenter,
  iettShreddedFromBottomAndVerticalCenter,
  iettShreddedFromCenter,
  iettShreddedToCenter,
  iettShreddedInToHorizon,
  iettShreddedInToVerticalCenter,  // 110
  iettShreddedOutFromHorizon,
  iettShreddedOutFromVerticalCenter,
  iettExpandingRectangles,
  iettExpandingTriangles,
  iettExpandingCircles,
  iettExpandingDiamonds,
  iettCircularWipeFromCenter,
  iettCircularWipeToCenter,
  iettCrisscrossWipeFromTopLeft,
  iettCrisscrossWipeFromTopRight,  // 120
  iettCrisscrossWipeFromBottomLeft,
  iettCrisscrossWipeFromBottomRight,
  iettCrisscrossWipeBounceFromTopLeft,
  iettCrisscrossWipeBounceFromTopRight,
  iettCrisscrossWipeBounceFromBottomLeft,
  iettCrisscrossWipeBounceFromBottomRight,
  iettCrisscrossWipeFromLeftRightAndTop,
  iettCrisscrossWipeFromLeftRightAndBottom,
  iettCrisscrossWipeFromLeftTopAndBottom,
  iettCrisscrossWipeFromTopLeftRightAndBottom,  // 130
  iettCrisscrossWipeFromRightTopAndBottom,
  iettCrisscrossWipeFromBottomLeftTopRight,
  iettWipeDiagonalFromTopLeft,
  iettWipeDiagonalFromTopRight,
  iettWipeDiagonalFromBottomLeft,
  iettWipeDiagonalFromBottomRight,
  iettDiagonalSweepClockwise,
  iettDiagonalSweepCounterClockwise,
  iettSweepClockwise,
  iettSweepCounterClockwise,  // 140
  iettStarburstClockwiseFromCenter,
  iettStarburstCounterClockwiseFromCenter,
  iettRotationalRectangle,
  iettRotationalRectangleCounterClockwise,
  iettRotationalStar,
  iettRotationalStarCounterClockwise,
  iettSpeckledWipeFromLeft,
  iettSpeckledWipeFromRight,
  iettSpeckledWipeFromTop,
  iettSpeckledWipeFromBottom,  // 150
  iettPushLeftAndSlideOut,
  iettPushRightAndSlideOut,
  iettPushUpAndSlideOut,
  iettPushDownAndSlideOut,
  iettPushAndSqueezeLeft,
  iettPushAndSqueezeRight,
  iettPushAndSqueezeUp,
  iettPushAndSqueezeDown,
  iettHorizontalBlinds,
  iettVerticalBlinds,  // 160
  iettUnevenBlindsFromLeft,
  iettUnevenBlindsFromRight,
  iettUnevenBlindsFromTop,
  iettUnevenBlindsFromBottom,
  iettRectanglesFromTheLeft,
  iettRectanglesFromTheRight,
  iettRectanglesFromTheTop,
  iettRectanglesFromTheBottom,
  iettSpirallingRectangleClockwise,
  iettSpirallingRectangleCounterClockwise,  // 170
  iettArrowWipeFromLeft,
  iettArrowWipeFromRight,
  iettArrowWipeFromTop,
  iettArrowWipeFromBottom,
  iettHorizontalBowTieWipe,
  iettVerticalBowTieWipe,
  iettDiagonalCrossFromCenter,
  iettDiagonalCrossToCenter,
  iettZigzagWipeFromHorizon,
  iettZigzagWipeFromVerticalCenter,  // 180
  iettDiamondWipeFromCenter,
  iettDiamondWipeToCenter,
  iettDiagonalBoxWipe,
  iettTriangularWipeEffect,
  iettRandomBigBoxesEffect,
  iettPageFlipEffect,
  iettPageFlipEffect2,
  iettReversePageFlip,
  iettReversePageFlip2,
  iettZigzagWipeToHorizon,  // 190
  iettZigzagWipeToVerticalCenter,
  iettRandomHearts,
  iettRandomStar5s,
  iettRandomStar6s,
  iettRandomExplosions,
  iettExpandingHearts,
  iettExpandingStar5,
  iettExpandingStar6,
  iettExpandingExplosions,
  iettExpandingLightningBolts,  // 200
  iettHeartWipeOut,
  iettHeartWipeIn,
  iettStar5WipeOut,
  iettStar5WipeIn,
  iettStar6WipeOut,
  iettStar6WipeIn,
  iettExplosionWipeOut,
  iettExplosionWipeIn,
  iettCrossWipeOut,
  iettCrossWipeIn,  // 210
  iettHeartWipeInAndOut,
  iettStar5WipeInAndOut,
  iettStar6WipeInAndOut,
  iettExplosionWipeInAndOut,
  iettCubeRotateFromLeft,
  iettCubeRotateFromRight,
  iettCubeRotateFromTop,
  iettCubeRotateFromBottom,
  iettSoftWipeFromLeft,
  iettSoftWipeFromRight,  // 220
  iettSoftWipeFromTop,
  iettSoftWipeFromBottom,
  iettAngledTwistIn,
  iettAngledTwistOut,
  iettMultipleAngledTwistIn,
  iettMultipleAngledTwistOut,
  iettPanZoom  // 227
};
static_assert(iettPanZoom == 227 && iettMultipleAngledTwistOut == 226 && iettTriangularWipeEffect == 184);
enum TIETransitionTiming : uint8_t { iettLinear, iettExponential, iettLogarithmic };

// (Sender, step 0..1024) before each animated frame.
using TIETransitionStepEvent = std::function<void(TObject* Sender, int32_t step)>;
// (Sender, the frame drawn, the engine, its step) after each frame.
using TIEOnTransitionPaint =
    std::function<void(TObject* Sender, TBitmap* Bitmap, TIETransitionEffects* Transition, int32_t Step)>;

// What a view uses of the engine. SourceShot and TargetShot are 24-bit
// platform bitmaps of the size given to SetSizes: the view renders the
// picture being replaced and the incoming one into them, then calls Run,
// which animates the change for Duration milliseconds: each timer tick draws
// the next frame into CurrentView and invalidates the owner, whose paint
// handler shows it (TIEView::PaintTransitionFrame) while the owner's own
// painting is locked. With UpdateOnStop the owner repaints at the end.
// PrepareBitmap and CreateBitmap render single frames off screen.
class TIETransitionEffects : public TObject {
 public:
  ~TIETransitionEffects() override = default;
  virtual void SetSizes(int32_t Width, int32_t Height) = 0;
  virtual TBitmap* SourceShot() = 0;
  virtual TBitmap* TargetShot() = 0;
  // The frame under construction (what the owner shows during a run).
  virtual TBitmap* CurrentView() = 0;
  virtual TIETransitionType Transition() const = 0;
  virtual void SetTransition(TIETransitionType Value) = 0;
  virtual int32_t Duration() const = 0;
  virtual void SetDuration(int32_t Value) = 0;
  virtual TColor Background() const = 0;
  virtual void SetBackground(TColor Value) = 0;
  virtual TIETransitionTiming Timing() const = 0;
  virtual void SetTiming(TIETransitionTiming Value) = 0;
  // The image pan-zoom crops from (not owned) and its two rectangles.
  virtual TIEBitmap* FullImage() const = 0;
  virtual void SetFullImage(TIEBitmap* Value) = 0;
  virtual TRect StartRect() const = 0;
  virtual void SetStartRect(const TRect& Value) = 0;
  virtual TRect EndRect() const = 0;
  virtual void SetEndRect(const TRect& Value) = 0;
  virtual bool Running() const = 0;
  virtual void Run(bool UpdateOnStop) = 0;
  virtual void Stop() = 0;
  // Single frames: two 24-bit bitmaps of one size, then frames at a progress
  // of 0..100 per cent, in increasing order (frames build on each other).
  virtual void PrepareBitmap(TBitmap* OriginalBitmap, TBitmap* TargetBitmap) = 0;
  virtual void CreateBitmap(float TransitionProgress, TBitmap* DestBitmap) = 0;

  // Sender of the three events is the owner view.
  TNotifyEvent OnTransitionStop;
  TIETransitionStepEvent OnTransitionStep;
  TIEOnTransitionPaint OnTransitionPaint;
};

// Makes the engine of Owner (owned by the caller; Owner may be null).
extern THook<std::unique_ptr<TIETransitionEffects>(TIEView* Owner)> IECreateTransitionEffectsHook;

// What the grid's transition frames need of its image processor (Proc):
// fitting both pictures to the frame size and preparing the engine, then one
// frame at a progress in per cent. Installed by the processing library.
struct TIETransitionPrepareArgs {
  TIETransitionType Effect = iettNone;
  TRect StartRect{};
  TRect EndRect{};
  bool RectMaintainAspectRatio = true;
  int32_t Width = -1;
  int32_t Height = -1;
  bool StretchSmall = false;
  TColor BackgroundColor = -1;
  TResampleFilter ResamplingFilter = rfNone;
  TIETransitionTiming Timing = iettLinear;
};
extern THook<void(TComponent* Proc, TBitmap* StartBitmap, TBitmap* EndBitmap, const TIETransitionPrepareArgs& Args)>
    IEProcPrepareTransitionHook;
extern THook<void(TComponent* Proc, float TransitionProgress, TBitmap* DestBitmap)> IEProcCreateTransitionBitmapHook;

}  // namespace ie
