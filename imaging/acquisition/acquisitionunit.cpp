// The acquisition objects of the input/output components (the front end's
// and the video capture object) and the layer's start-up.
#include "imaging/acquisition/acquisitionunit.h"

#include <memory>

#include "imaging/acquisition/dcim.h"
#include "imaging/acquisition/directshow.h"
#include "imaging/acquisition/twainparams.h"
#include "imaging/acquisition/twainsources.h"
#include "imaging/acquisition/wia.h"
#include "imaging/io/ioacquire.h"
#include "imaging/io/ioviewlink.h"
#include "imaging/io/redarazio.h"

namespace ie {

namespace {

// Holds one component's acquisition objects and forwards the component's calls to them. The TWAIN
// and camera-card objects live as long as this one, while the WIA object is made on first demand.
// It also keeps at most one modeless TWAIN session, tracked by fGrec.
class TIEOwnerAcquisition final : public TIEAcquireObjects {
 public:
  TIEOwnerAcquisition(plat::TComponent* Owner, TIEWiaProgressHandler WiaProgress)
      : fOwner(Owner),
        fWiaProgress(std::move(WiaProgress)),
        fAcquireParams(Owner),
        fTwainParams(Owner),
        fDcimParams(Owner) {}
  ~TIEOwnerAcquisition() override {
    // The component is going: the end of its modeless acquisition is not
    // reported to it.
    fOnClose = nullptr;
    // Must happen in the destructor's body: the open session was given pointers to fTwainParams
    // and its TwainShared, and members are destroyed only after the body ends.
    CloseModeless();
  }

  TIEAcquireParams* AcquireParams() override { return &fAcquireParams; }
  TIETwainParams* TwainParams() override { return &fTwainParams; }
  TIEDcimAcquire* DCIMParams() override { return &fDcimParams; }
  // Creates the WIA object on the first call and returns the same one afterwards; this object
  // keeps ownership. Callers that must not create it use WIAParamsIfMade().
  TIEWia* WIAParams() override {
    if (!fWia) {
      fWia = std::make_unique<TIEWia>(fOwner);
      // fWiaProgress is looked up at each report, and without a handler the answer is true.
      fWia->OnProgress = [this](int32_t Percentage) { return fWiaProgress ? fWiaProgress(Percentage) : true; };
    }
    return fWia.get();
  }
  TIEWia* WIAParamsIfMade() const override { return fWia.get(); }

  // Without IncludeWIA nothing is created, so the WIA pointer attached may be null.
  // SelectedSource() goes through here first; SelectSource(), SetSource() and Acquire() forward
  // without attaching anything.
  void InitializeAcquireSource(bool IncludeWIA) override {
    // A WIA component made earlier stays attached: the front end reads its
    // connection when WIA is selected.
    fAcquireParams.Attach(&fTwainParams, &fDcimParams, IncludeWIA ? WIAParams() : fWia.get());
  }
  bool SelectSource(TIEAcquireApis Apis) override { return fAcquireParams.SelectSource(Apis); }
  bool SetSource(TIEAcquireApi Api, const TIEAcquireLocation& Location) override {
    return fAcquireParams.SetSource(Api, Location);
  }
  TIEAcquireSource SelectedSource() override {
    InitializeAcquireSource(false);
    return fAcquireParams.SelectedSource();
  }
  TIEAcquireApi SelectedSourceApi() override { return fAcquireParams.SelectedSourceApi(); }

  bool Acquire(TIEBitmap* Dest, TIOParamsVals* DestParams, const TIEMultiCallBack& OnGetImage,
               const TIEProgressEvent& OnProgress, bool NativePixelFormat) override {
    fDcimParams.SetAborting(false);
    // A callback takes precedence: Dest and DestParams are then left unused.
    if (OnGetImage) return fAcquireParams.Acquire(OnGetImage, OnProgress, NativePixelFormat);
    return fAcquireParams.Acquire(Dest, DestParams, OnProgress, NativePixelFormat);
  }
  void Abort() override {
    fAcquireParams.SetAborting(true);
    // The camera-card loop tests this flag after each file, so the file in progress is still
    // finished.
    fDcimParams.SetAborting(true);
  }

  bool ModelessOpen() const override { return fGrec != nullptr; }
  bool OpenModeless(TIOParamsVals* Params, bool NativePixelFormat, plat::TWinControl* Window,
                    const TIEMultiCallBack& OnImage, std::function<void()> OnClose) override {
    // A second session is refused while one is open, and the running one keeps its close handler
    // because nothing has been changed yet.
    if (fGrec || !Window) return false;
    fTwainParams.FreeResources();
    // Clears the previous error so that it cannot be mistaken for one from this session.
    fTwainParams.LastError = 0;
    fTwainParams.LastErrorStr.clear();
    fOnClose = std::move(OnClose);
    fGrec = IETWAINAcquireOpen(&fTwainParams, &fTwainParams.TwainShared, Params, NativePixelFormat, Window, OnImage,
                               [this] {
                                 // Cleared before the handler runs, so a handler that asks
                                 // ModelessOpen() already gets false.
                                 fGrec = nullptr;
                                 if (fOnClose) fOnClose();
                               });
    return fGrec != nullptr;
  }
  // Does nothing when no session is open. The handle is cleared here as well, so the state is
  // right whether or not the close ran the lambda given to OpenModeless().
  void CloseModeless() override {
    if (fGrec) IETWAINAcquireClose(fGrec);
    fGrec = nullptr;
  }

 private:
  plat::TComponent* fOwner;
  TIEWiaProgressHandler fWiaProgress;
  TIEAcquireParams fAcquireParams;
  TIETwainParams fTwainParams;
  TIEDcimAcquire fDcimParams;
  std::unique_ptr<TIEWia> fWia;
  // Non-null exactly while a modeless session counts as open.
  pgrec fGrec = nullptr;
  std::function<void()> fOnClose;
};

std::unique_ptr<TIEAcquireObjects> MakeOwnerAcquisition(plat::TComponent* Owner, TIEWiaProgressHandler WiaProgress) {
  return std::make_unique<TIEOwnerAcquisition>(Owner, std::move(WiaProgress));
}

void TwainSelection(plat::TComponent* Owner) { IEOwnerSelectsApi(Owner, ieaTwain); }

// Holder receives ownership but knows the object only as a TObject, so the typed pointer is
// returned beside it; it stays valid only as long as Holder keeps the object. It is taken before
// the move, which leaves d empty.
TIEDirectShow* NewDShowParams(std::unique_ptr<TObject>& Holder) {
  auto d = std::make_unique<TIEDirectShow>();
  TIEDirectShow* p = d.get();
  Holder = std::move(d);
  return p;
}

void DShowParamsNotify(TIEDirectShow* DShow, HWND Window) {
  // Sets the window only when it differs from the current one, so repeated calls with the same
  // window change nothing.
  if (DShow && DShow->NotifyWindow() != Window) DShow->SetNotifyWindow(Window, IEM_NEWFRAME, IEM_EVENT);
}

}  // namespace

TIEAcquireParams* IEOwnerAcquireParams(plat::TComponent* Owner) {
  // The cast gives null for a null owner or one of another kind, and each later step passes that
  // null on.
  auto* owner = dynamic_cast<TIEAcquireOwner*>(Owner);
  TIEAcquireObjects* objects = owner ? owner->AcquireObjectsIfMade() : nullptr;
  return objects ? objects->AcquireParams() : nullptr;
}

// TIEDcimAcquire::SetSelectedSource() calls this with ieaDCIM once a card was found, which keeps
// the front end's selected interface in step with the choice.
void IEOwnerSelectsApi(plat::TComponent* Owner, TIEAcquireApi Api) {
  if (TIEAcquireParams* front = IEOwnerAcquireParams(Owner)) front->SetSelectedSourceApi(Api);
}

// The installed functions are local to this source file, so other code reaches them only through
// these hooks.
void IERegisterAcquisitionUnits() {
  IEAcquireObjectsHook.Install(MakeOwnerAcquisition);
  IETwainSelectsTwainApi.Install(TwainSelection);
  IENewDShowParams.Install(NewDShowParams);
  IEDShowParamsNotify.Install(DShowParamsNotify);
}

}  // namespace ie
