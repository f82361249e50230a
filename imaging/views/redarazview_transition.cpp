// The image view's transitions: the engine (from the processing library,
// through IECreateTransitionEffectsHook) gets the view as it was and as it
// is after the caller's change, rendered by PaintToEx, and animates between
// them; or computes single frames from two bitmaps.
#include "imaging/views/redarazview.h"

namespace ie {

// The engine is made on first use and then kept, so settings and events given to it last from one
// transition to the next.
TIETransitionEffects* TRedarAzView::Transition() {
  if (!fTransition) fTransition = IECreateTransitionEffectsHook.Call(this);
  return fTransition.get();
}

namespace {

// Renders the view with background and gadgets into a 24-bit platform bitmap.
void RenderInto(TRedarAzView* View, TBitmap* Shot) {
  // The wrapper lets PaintToEx draw straight into Shot, with no copy back afterwards.
  TIEBitmap b;
  b.EncapsulateTBitmap(Shot, false);
  View->PaintToEx(&b, nullptr, nullptr, true, true);
}

}  // namespace

// To be called before the caller changes the view: it captures the starting picture, and
// RunTransition later captures the end picture.
void TRedarAzView::PrepareTransition() {
  const int32_t cw = GetClientWidth(), ch = GetClientHeight();
  if (cw == 0 || ch == 0) return;
  TIETransitionEffects* t = Transition();
  // The sizes are set before the source shot is requested and drawn into.
  t->SetSizes(cw, ch);
  RenderInto(this, t->SourceShot());
}

// Takes the view as it is now for the target and plays from the shot made by PrepareTransition. A
// client area without width or height makes both calls do nothing.
void TRedarAzView::RunTransition(TIETransitionType Effect, int32_t Duration) {
  const int32_t cw = GetClientWidth(), ch = GetClientHeight();
  if (cw == 0 || ch == 0) return;
  TIETransitionEffects* t = Transition();
  fTransitionEffect = Effect;
  // Durations below 1 are raised to 1, so 0 and negative values never reach the engine.
  fTransitionDuration = Duration < 1 ? 1 : Duration;
  t->SetTransition(Effect);
  t->SetDuration(fTransitionDuration);
  t->SetBackground(Background());
  RenderInto(this, t->TargetShot());
  t->SetFullImage(fIEBitmap);
  t->Run(true);
  // Pan and zoom ends on a part of the image, so the view is moved to that rectangle to match the
  // last frame.
  if (Effect == iettPanZoom) DisplayImageRect(t->EndRect());
  // The field names an effect only while Run is working; it is back to none afterwards.
  fTransitionEffect = iettNone;
}

// Sets the rectangles on the shared engine first, then hands over to the shorter overload, which
// leaves them as they are. With bMaintainAspectRatio both go through AdjustTransitionRect.
void TRedarAzView::RunTransition(TIETransitionType Effect, int32_t Duration, const TRect& StartRect,
                                 const TRect& EndRect, bool bMaintainAspectRatio) {
  TIETransitionEffects* t = Transition();
  t->SetStartRect(bMaintainAspectRatio ? AdjustTransitionRect(StartRect) : StartRect);
  t->SetEndRect(bMaintainAspectRatio ? AdjustTransitionRect(EndRect) : EndRect);
  RunTransition(Effect, Duration);
}

void TRedarAzView::PrepareTransitionBitmaps(TBitmap* OriginalBitmap, TBitmap* TargetBitmap,
                                            TIETransitionType Effect) {
  TIETransitionEffects* t = Transition();
  t->SetTransition(Effect);
  t->SetFullImage(fIEBitmap);
  t->SetBackground(Background());
  // Pan and zoom moves within a single picture, so TargetBitmap is ignored and OriginalBitmap
  // serves as both ends. This also replaces the view's own image with OriginalBitmap.
  if (Effect == iettPanZoom) {
    fIEBitmap->CopyFromTBitmap(OriginalBitmap);
    t->PrepareBitmap(OriginalBitmap, OriginalBitmap);
  } else {
    t->PrepareBitmap(OriginalBitmap, TargetBitmap);
  }
}

void TRedarAzView::PrepareTransitionBitmaps(TBitmap* OriginalBitmap, TBitmap* TargetBitmap,
                                            TIETransitionType Effect, const TRect& StartRect, const TRect& EndRect,
                                            bool bMaintainAspectRatio) {
  TIETransitionEffects* t = Transition();
  t->SetStartRect(bMaintainAspectRatio ? AdjustTransitionRect(StartRect) : StartRect);
  t->SetEndRect(bMaintainAspectRatio ? AdjustTransitionRect(EndRect) : EndRect);
  PrepareTransitionBitmaps(OriginalBitmap, TargetBitmap, Effect);
}

// Depends on an earlier PrepareTransitionBitmaps, which gives the engine its two pictures and the
// effect.
void TRedarAzView::CreateTransitionBitmap(float TransitionProgress, TBitmap* DestBitmap) {
  Transition()->CreateBitmap(TransitionProgress, DestBitmap);
}

// Without an engine there is nothing to stop, and none is created just for this.
void TRedarAzView::AbortTransition() {
  if (fTransition) fTransition->Stop();
}

bool TRedarAzView::TransitionRunning() const { return fTransition && fTransition->Running(); }

TIETransitionTiming TRedarAzView::TransitionTiming() { return Transition()->Timing(); }
void TRedarAzView::SetTransitionTiming(TIETransitionTiming Value) { Transition()->SetTiming(Value); }

// The event getters are const and do not create the engine; they return an empty event until one
// exists. The setters do create it, because the handler is stored there.
TNotifyEvent TRedarAzView::OnTransitionStop() const {
  return fTransition ? fTransition->OnTransitionStop : TNotifyEvent{};
}
void TRedarAzView::SetOnTransitionStop(TNotifyEvent Value) { Transition()->OnTransitionStop = std::move(Value); }
TIETransitionStepEvent TRedarAzView::OnTransitionStep() const {
  return fTransition ? fTransition->OnTransitionStep : TIETransitionStepEvent{};
}
void TRedarAzView::SetOnTransitionStep(TIETransitionStepEvent Value) {
  Transition()->OnTransitionStep = std::move(Value);
}
TIEOnTransitionPaint TRedarAzView::OnTransitionPaint() const {
  return fTransition ? fTransition->OnTransitionPaint : TIEOnTransitionPaint{};
}
void TRedarAzView::SetOnTransitionPaint(TIEOnTransitionPaint Value) {
  Transition()->OnTransitionPaint = std::move(Value);
}

}  // namespace ie
