// TRedarAzIO's acquisition: the component's acquisition objects, one-shot
// acquisition into the working image and the modeless TWAIN acquisition.
#include "imaging/io/ioacquire.h"

#include "imaging/io/redarazio.h"
#include "platform/windowing/wincontrol.h"

namespace ie {

plat::THook<std::unique_ptr<TIEAcquireObjects>(plat::TComponent*, TIEWiaProgressHandler)> IEAcquireObjectsHook(
    "Acquisition (the acquisition objects of an input/output component)", "ie::IERegisterAcquisitionUnits()");

// The objects are made on the first call and reused after it. The progress handler captures this,
// so the objects must not outlive their owner.
TIEAcquireObjects* TIEAcquireOwner::AcquireObjects() {
  if (!fAcquire)
    fAcquire = IEAcquireObjectsHook.Call(AcquireOwnerComponent(),
                                         [this](int32_t Percentage) { return WIAProgress(Percentage); });
  return fAcquire.get();
}

bool TRedarAzIO::WIAProgress(int32_t Percentage) {
  DoIntProgress(this, Percentage);
  return !Aborting();
}

bool TRedarAzIO::Acquire(bool ResetParams) {
  TIEAcquireObjects* objects = AcquireObjects();
  // With a modeless acquisition open, this returns true at once: nothing is acquired here and
  // ResetParams has no effect.
  if (objects->ModelessOpen()) return true;
  // When TryAsync takes the call, true only means it was handed over; the outcome of the
  // acquisition itself is not returned.
  if (TryAsync(ieAcquire, [this, ResetParams] { Acquire(ResetParams); })) return true;
  SetAborting(false);
  if (!PrepareBitmap()) {
    DoFinishWork();
    return false;
  }
  bool result = false;
  try {
    if (ResetParams) fParams->SetDefaultParams();
    // The public progress event; setting Aborting from it stops the
    // acquisition after the image in hand.
    const TIEProgressEvent progress = [this, objects](TObject*, int32_t per) {
      // The event runs before the test, so an Aborting set inside it reaches Abort in the same
      // progress step.
      if (OnProgress) OnProgress(this, per);
      if (Aborting()) objects->Abort();
    };
    result = objects->Acquire(fIEBitmap, fParams.get(), nullptr, progress, NativePixelFormat());
    // Only a successful TWAIN acquisition adjusts the DPI here; Update below runs even when result
    // is false.
    if (result && objects->SelectedSourceApi() == ieaTwain) {
      if (fAutoAdjustDPI) AdjustDPI();
      UpdateViewDPI();
    }
    Update();
  } catch (...) {
    DoFinishWork();
    throw;
  }
  DoFinishWork();
  return result;
}

bool TRedarAzIO::TwainAcquireOpen() {
  TIEAcquireObjects* objects = AcquireObjects();
  // Unlike Acquire, an acquisition already open gives false here.
  if (objects->ModelessOpen() || !fRedarAzView) return false;
  auto* window = dynamic_cast<plat::TWinControl*>(fRedarAzView->IOViewComponent());
  if (!window) return false;
  SetAborting(false);
  return objects->OpenModeless(
      fParams.get(), NativePixelFormat(), window,
      [this](TIEBitmap* Bitmap, TObject*& IOParams, int32_t DpiX, int32_t DpiY) {
        // The callback's IOParams is a TObject*&, which cannot bind to a TIOParamsVals*&, so a
        // typed local takes the pointer and is copied back.
        TIOParamsVals* params = nullptr;
        ReceiveAcquiredBitmap(Bitmap, params, DpiX, DpiY);
        IOParams = params;
      },
      [this] { AcquireClosed(); });
}

void TRedarAzIO::TwainAcquireClose() {
  // Closing must not create the objects, which would raise when no acquisition layer is installed.
  if (TIEAcquireObjects* objects = AcquireObjectsIfMade()) objects->CloseModeless();
}

}  // namespace ie
