// The acquisition objects of an input/output component (TRedarAzIO, and the
// grid's TRedarAzMIO): its acquisition front end, TWAIN settings and
// camera-card acquirer, its WIA component (made on first use) and its open
// modeless TWAIN acquisition.
//
// They live in the acquisition layer, above input/output and the views, so
// the components reach them through TIEAcquireObjects, made by the factory
// the acquisition layer installs at start-up (IERegisterAcquisitionUnits).
// A component makes its objects on first use; without the acquisition layer
// that use raises ENotImplemented.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "imaging/io/acquiretypes.h"
#include "imaging/io/ioparams.h"
#include "imaging/model/pixelformats.h"
#include "platform/core/hook.h"
#include "platform/core/object.h"

namespace plat {
class TWinControl;
}

namespace ie {

class TIEAcquireParams;
class TIETwainParams;
class TIEDcimAcquire;
class TIEWia;

class TIEAcquireObjects {
 public:
  virtual ~TIEAcquireObjects() = default;

  virtual TIEAcquireParams* AcquireParams() = 0;
  virtual TIETwainParams* TwainParams() = 0;
  virtual TIEDcimAcquire* DCIMParams() = 0;
  // Made on first use; its progress goes to the component's handler.
  virtual TIEWia* WIAParams() = 0;
  // The WIA component when it was made, else nullptr.
  virtual TIEWia* WIAParamsIfMade() const = 0;

  // Attaches the TWAIN settings and the card acquirer to the front end
  // and, with IncludeWIA, the WIA component (making it).
  virtual void InitializeAcquireSource(bool IncludeWIA) = 0;
  virtual bool SelectSource(TIEAcquireApis Apis) = 0;
  virtual bool SetSource(TIEAcquireApi Api, const TIEAcquireLocation& Location) = 0;
  virtual TIEAcquireSource SelectedSource() = 0;
  virtual TIEAcquireApi SelectedSourceApi() = 0;

  // One image into Dest and DestParams (OnGetImage empty), or every image
  // to OnGetImage, from the selected source.
  virtual bool Acquire(TIEBitmap* Dest, TIOParamsVals* DestParams, const TIEMultiCallBack& OnGetImage,
                       const TIEProgressEvent& OnProgress, bool NativePixelFormat) = 0;
  // Asks a running acquisition to stop after the image in hand.
  virtual void Abort() = 0;

  // The modeless TWAIN acquisition: Window is its owner control; each image
  // goes to OnImage, the end to OnClose (also when the source ends it).
  // False when one is open or the source could not be opened.
  virtual bool ModelessOpen() const = 0;
  virtual bool OpenModeless(TIOParamsVals* Params, bool NativePixelFormat, plat::TWinControl* Window,
                            const TIEMultiCallBack& OnImage, std::function<void()> OnClose) = 0;
  // Ends it from the program's side (OnClose runs); nothing when none is
  // open.
  virtual void CloseModeless() = 0;
};

// What the input/output components share of their acquisition: their
// objects, made on first use through IEAcquireObjectsHook, and the calls
// that only forward to them. The component names itself as the objects'
// owner and handles the WIA component's progress.
class TIEAcquireOwner {
 public:
  virtual ~TIEAcquireOwner() = default;

  TIEAcquireObjects* AcquireObjects();
  // The same, nullptr until they are made.
  TIEAcquireObjects* AcquireObjectsIfMade() const { return fAcquire.get(); }
  TIEAcquireParams* AcquireParams() { return AcquireObjects()->AcquireParams(); }
  TIETwainParams* TwainParams() { return AcquireObjects()->TwainParams(); }
  TIEDcimAcquire* DCIMParams() { return AcquireObjects()->DCIMParams(); }
  // Made on first read.
  virtual TIEWia* WIAParams() { return AcquireObjects()->WIAParams(); }
  TIEWia* GetWIAParams() { return WIAParams(); }
  // Points the front end at the component's TWAIN settings and card
  // acquirer and, with IncludeWIA, its WIA component.
  void InitializeAcquireSource(bool IncludeWIA) { AcquireObjects()->InitializeAcquireSource(IncludeWIA); }
  bool SelectAcquireSource(TIEAcquireApis Apis = {}) { return AcquireObjects()->SelectSource(Apis); }
  bool SetAcquireSource(TIEAcquireApi Api, const TIEAcquireLocation& Location) {
    return AcquireObjects()->SetSource(Api, Location);
  }
  TIEAcquireSource SelectedAcquireSource() { return AcquireObjects()->SelectedSource(); }
  bool TwainAcquireIsOpen() const { return fAcquire && fAcquire->ModelessOpen(); }
  // The WIA component's progress: true to go on.
  virtual bool WIAProgress(int32_t Percentage) = 0;

 protected:
  virtual plat::TComponent* AcquireOwnerComponent() = 0;
  // Ends a modeless acquisition without telling the component (its
  // destructor).
  void FreeAcquireObjects() { fAcquire.reset(); }

 private:
  std::unique_ptr<TIEAcquireObjects> fAcquire;
};

// (Owner, the owner's WIA progress handler: percentage in, true to go on).
using TIEWiaProgressHandler = std::function<bool(int32_t Percentage)>;
extern plat::THook<std::unique_ptr<TIEAcquireObjects>(plat::TComponent* Owner, TIEWiaProgressHandler WiaProgress)>
    IEAcquireObjectsHook;

}  // namespace ie
