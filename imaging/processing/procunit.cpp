/*
 * Connects the views to the processing component by installing lambdas in their hooks. Some create
 * objects that outlast the call, others act on a processor the view passes in as a plain
 * TComponent, and the rest build a short-lived processor around a bitmap for a single operation.
 * The lambdas capture nothing, so they depend on no state from registration.
 */
#include "imaging/processing/procunit.h"

#include "imaging/processing/proc.h"
#include "imaging/processing/transitionengine.h"
#include "imaging/views/gridbatchhook.h"
#include "imaging/views/prochook.h"
#include "imaging/views/transitions.h"

namespace ie {

void IERegisterProcessingUnits() {
  // A view asks for its processor through this factory.
  IESetProcFactory([](TIEView* View, const TIEProcEvents& Events) -> TComponent* {
    // The caller receives a raw pointer and no copy is kept here.
    auto* proc = new TRedarAzProc(View);
    proc->SetAttachedRedarAz(View);
    proc->OnProgress = Events.OnProgress;
    proc->OnFinishWork = Events.OnFinishWork;
    proc->OnSaveUndo = Events.OnSaveUndo;
    return proc;
  });
  IESetProcEventsSetter([](TComponent* Proc, const TIEProgressEvent& OnProgress, const TNotifyEvent& OnFinishWork) {
    // A null pointer or a component of another type fails the cast and is ignored. OnSaveUndo
    // keeps the value the factory gave it.
    if (auto* proc = dynamic_cast<TRedarAzProc*>(Proc)) {
      proc->OnProgress = OnProgress;
      proc->OnFinishWork = OnFinishWork;
    }
  });
  IESetProcUndoClearer([](TComponent* Proc) {
    if (auto* proc = dynamic_cast<TRedarAzProc*>(Proc)) {
      // Removes only the newest entry of each stack, not the whole history.
      proc->ClearUndo();
      proc->ClearRedo();
    }
  });
  IESetProcUndoSaver([](TComponent* Proc, TIEUndoSource Source) {
    if (auto* proc = dynamic_cast<TRedarAzProc*>(Proc)) proc->SaveUndo(Source);
  });
  IESetClipboardPaster([](TIEBitmap* Bitmap) {
    // A temporary processor: automatic undo is off.
    auto proc = TRedarAzProc::CreateFromBitmap(Bitmap);
    proc->PasteFromClipboard();
  });
  // The views' transition engine, and the grid's transition frames through
  // its processor.
  IECreateTransitionEffectsHook.Install([](TIEView* Owner) -> std::unique_ptr<TIETransitionEffects> {
    // This engine belongs to the caller and knows its view, unlike the processor's own, which is
    // built with a null owner.
    return std::make_unique<TIETransitionEngine>(Owner);
  });
  IEProcPrepareTransitionHook.Install(
      [](TComponent* Proc, TBitmap* Start, TBitmap* End, const TIETransitionPrepareArgs& a) {
        if (auto* proc = dynamic_cast<TRedarAzProc*>(Proc))
          proc->PrepareTransitionBitmapsEx(Start, End, a.Effect, a.StartRect, a.EndRect, a.RectMaintainAspectRatio,
                                           a.Width, a.Height, a.StretchSmall, a.BackgroundColor, a.ResamplingFilter,
                                           a.Timing);
      });
  IEProcCreateTransitionBitmapHook.Install([](TComponent* Proc, float Progress, TBitmap* Dest) {
    if (auto* proc = dynamic_cast<TRedarAzProc*>(Proc)) proc->CreateTransitionBitmap(Progress, Dest);
  });
  // The grid's batch operations measure and tint bitmaps through these.
  IEDominantColorShareHook.Install([](TIEBitmap* Bitmap) {
    // The colour is required by the call but dropped; only the returned value goes back.
    TRGB c{};
    return TRedarAzProc::CreateFromBitmap(Bitmap)->GetDominantColor(c);
  });
  IEIntensityRGBAllHook.Install([](TIEBitmap* Bitmap, int32_t r, int32_t g, int32_t b) {
    TRedarAzProc::CreateFromBitmap(Bitmap)->IntensityRGBAll(r, g, b);
  });
}

}  // namespace ie
