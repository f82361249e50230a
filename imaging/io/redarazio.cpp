#include "imaging/io/redarazio.h"

#include "imaging/io/docsession_p.h"
#include "platform/core/exceptions.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/graphicsobjects.h"
#include "platform/graphics/picture.h"
#include "platform/services/extctrls.h"

namespace ie {

// --- Life cycle -------------------------------------------------------------------------

TRedarAzIO::TRedarAzIO(TComponent* AOwner) : TComponent(AOwner) {
  fToken = std::make_shared<Token>();
  fToken->owner = this;
  NewOwnedImage();
  fParams = std::make_unique<TIOParamsVals>(this);
  fPreviewFont = std::make_unique<TFont>();
  // Auto-reset, not signalled: set when the last worker leaves the list.
  fAsyncThreadsFinishEvent = std::make_unique<TEvent>(false, false);
  fOnIntProgress = [this](TObject* Sender, int32_t per) { DoIntProgress(Sender, per); };
}

TRedarAzIO::~TRedarAzIO() {
  // Work queued to the GUI thread by the workers finds the component gone
  // from now on; the workers themselves finish first.
  fToken->owner = nullptr;
  ResumeThreads();
  WaitThreads(false);
  // The last worker may still be leaving the pause lock.
  { std::lock_guard l(fPauseLock); }
  // A modeless acquisition ends with the component, without telling it.
  FreeAcquireObjects();
  // The workers' queued ends find the component gone: the view is given its
  // image back here.
  if (IsGuiThread()) EndAllViewWork();
  RemoveViewListener();
  CloseDocFile(fPS_handle, true);
  CloseDocFile(fPDF_handle, true);
  CloseMediaFile();
  try {
    CloseAVIFile();  // finishes a file being written
  } catch (...) {
    // A destructor: a caller that needs the result calls CloseAVIFile, which raises.
  }
  fParams.reset();
  fOwnedImage.reset();
}

std::unique_ptr<TRedarAzIO> TRedarAzIO::CreateFromBitmap(TIEBitmap* Bitmap) {
  auto io = std::make_unique<TRedarAzIO>();
  io->SetAttachedIEBitmap(Bitmap);
  return io;
}

std::unique_ptr<TRedarAzIO> TRedarAzIO::CreateFromBitmap(TBitmap* Bitmap) {
  auto io = std::make_unique<TRedarAzIO>();
  io->SetAttachedBitmap(Bitmap);
  return io;
}

// --- The working image ------------------------------------------------------------------

void TRedarAzIO::FreeOwnedImage() {
  if (fIEBitmapCreated) fIEBitmap = nullptr;
  fOwnedImage.reset();
  fIEBitmapCreated = false;
}

void TRedarAzIO::NewOwnedImage() {
  FreeOwnedImage();
  fOwnedImage = std::make_unique<TIEBitmap>();
  fOwnedImage->SetDefaultDitherMethod(fDefaultDitherMethod);
  fIEBitmap = fOwnedImage.get();
  fIEBitmapCreated = true;
}

void TRedarAzIO::WrapBitmap(TBitmap* Value, bool DoFreeImage) {
  // A borrowed image (a view's) is never turned into a wrapper of another
  // bitmap: the wrapper is an image of the component's own.
  if (!fIEBitmapCreated) NewOwnedImage();
  fIEBitmap->EncapsulateTBitmap(Value, DoFreeImage);
}

void TRedarAzIO::SetIEBitmap(TIEBitmap* Value) {
  fBitmap = nullptr;
  FreeOwnedImage();
  fIEBitmap = Value;
}

void TRedarAzIO::SetAttachedIEBitmap(TIEBitmap* Value) {
  // Clearing while a view or image control is attached changes nothing: the
  // view keeps telling the component about the images it replaces.
  if (!Value && (fRedarAzView || fTImage)) return;
  RemoveViewListener();
  SetIEBitmap(Value);
  if (Value) {
    DetachView();
    DetachTImage();
  }
}

TBitmap* TRedarAzIO::Bitmap() {
  if (fIEBitmap && fIEBitmap->Location() == ieTBitmap) return fIEBitmap->VclBitmap();
  return fBitmap;
}

void TRedarAzIO::SetBitmap(TBitmap* Value) {
  fBitmap = Value;
  if (Value) WrapBitmap(Value, true);
}

void TRedarAzIO::SetAttachedBitmap(TBitmap* Value) {
  if (!Value && (fRedarAzView || fTImage)) return;
  RemoveViewListener();
  fBitmap = Value;
  if (!Value) return;
  WrapBitmap(Value, true);
  DetachView();
  DetachTImage();
}

void TRedarAzIO::RemoveViewListener() {
  if (fRedarAzView && fRedarAzViewBitmapChangeHandle)
    fRedarAzView->IOViewRemoveListener(fRedarAzViewBitmapChangeHandle);
  fRedarAzViewBitmapChangeHandle = nullptr;
}

void TRedarAzIO::DetachView() {
  if (!fRedarAzView) return;
  EndAllViewWork();
  RemoveViewListener();
  if (TComponent* c = fRedarAzView->IOViewComponent()) RemoveFreeNotification(c);
  fRedarAzView = nullptr;
}

void TRedarAzIO::DetachTImage() {
  if (!fTImage) return;
  RemoveFreeNotification(fTImage);
  fTImage = nullptr;
}

void TRedarAzIO::SetAttachedRedarAz(TIEIOView* Value) {
  RemoveViewListener();
  if (fRedarAzView && fRedarAzView != Value) DetachView();
  fRedarAzView = Value;
  if (!Value) {
    fBitmap = nullptr;
    NewOwnedImage();
    return;
  }
  FreeOwnedImage();
  fBitmap = Value->IOViewBitmap();
  fIEBitmap = Value->IOViewIEBitmap();
  if (fIEBitmap)
    fBitmap = nullptr;
  else if (fBitmap)
    WrapBitmap(fBitmap, true);
  else
    NewOwnedImage();  // a view with no image at all: an empty image of our own
  if (TComponent* c = Value->IOViewComponent()) FreeNotification(c);
  DetachTImage();
  fRedarAzViewBitmapChangeHandle =
      Value->IOViewAddListener([this](TObject* Sender, bool Destroying) { ViewBitmapChanged(Sender, Destroying); });
}

void TRedarAzIO::SetAttachedTImage(TImage* Value) {
  RemoveViewListener();
  if (fTImage && fTImage != Value) DetachTImage();
  fTImage = Value;
  if (Value) {
    fBitmap = Value->Picture()->Bitmap();
    WrapBitmap(fBitmap, true);
    FreeNotification(Value);
    DetachView();
  } else if (fIEBitmap) {
    // The former control's picture bitmap is remembered and wrapped again by
    // the next load or save.
    fIEBitmap->FreeImage(true);
  }
}

void TRedarAzIO::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  if (Operation != opRemove || !AComponent) return;
  if (fRedarAzView && AComponent == fRedarAzView->IOViewComponent()) {
    RemoveViewListener();
    fRedarAzView = nullptr;
    fViewWorks = 0;  // the view went with its locks
    // What the view displayed goes with it.
    fBitmap = nullptr;
    NewOwnedImage();
  } else if (AComponent == fTImage) {
    fTImage = nullptr;
    fBitmap = nullptr;
    NewOwnedImage();
  }
}

void TRedarAzIO::ViewBitmapChanged(TObject* Sender, bool Destroying) {
  if (Destroying) {
    // The view is going: its listener list forgets this registration itself.
    fRedarAzViewBitmapChangeHandle = nullptr;
    if (fRedarAzView) {
      if (TComponent* c = fRedarAzView->IOViewComponent()) RemoveFreeNotification(c);
      fRedarAzView = nullptr;
      fViewWorks = 0;  // the view went with its locks
      fBitmap = nullptr;
      NewOwnedImage();
    }
    return;
  }
  if (!fRedarAzView) return;
  if (TIEBitmap* img = fRedarAzView->IOViewIEBitmap()) {
    FreeOwnedImage();
    fIEBitmap = img;
    fBitmap = nullptr;
  } else if (TBitmap* bmp = fRedarAzView->IOViewBitmap()) {
    fBitmap = bmp;
    WrapBitmap(bmp, true);
  }
  fParams->SetDpiX(fRedarAzView->IOViewDpiX());
  fParams->SetDpiY(fRedarAzView->IOViewDpiY());
}

bool TRedarAzIO::PrepareBitmap(const TIEPixelFormatSet& AllowedFormats) {
  if (!fIEBitmap) return false;
  // A platform bitmap changed behind the component's back is seen as it is.
  if (fBitmap) fIEBitmap->EncapsulateTBitmap(fBitmap, false);
  if (AllowedFormats.Empty()) return true;
  return AllowedFormats.Contains(fIEBitmap->PixelFormat());
}

// --- Notices to the attachment ----------------------------------------------------------

bool TRedarAzIO::ViewTakesMessages() const { return fRedarAzView && fRedarAzView->IOViewHasParent(); }

void TRedarAzIO::QueueGui(std::function<void(TRedarAzIO*)> fn) {
  std::shared_ptr<Token> token = fToken;
  QueueToGuiThread([token, fn = std::move(fn)] {
    if (token->owner) fn(token->owner);
  });
}

void TRedarAzIO::PostToView(uint32_t Msg, WPARAM wParam) {
  // On the GUI thread: the window is created when it does not exist yet.
  PostMessage(fRedarAzView->IOViewHandle(), Msg, wParam, 0);
}

void TRedarAzIO::Update() {
  if (fBitmap && fIEBitmap) fIEBitmap->RemoveAlphaChannel(false, clWhite);
  if (InsideOwnThread()) {
    // The view and the platform bitmap are GUI objects: they hear of the
    // change on the GUI thread, in this order.
    QueueGui([](TRedarAzIO* io) {
      if (io->fRedarAzView) {
        if (io->ViewTakesMessages()) io->PostToView(IEM_UPDATE, 0);
        io->QueueGui([view = io->fRedarAzView](TRedarAzIO* io2) {
          if (io2->fRedarAzView == view) view->IOViewImageChange();
        });
      } else if (io->fBitmap) {
        io->fBitmap->SetModified(true);
      }
    });
    return;
  }
  if (fRedarAzView) {
    fRedarAzView->IOViewUpdate();
    fRedarAzView->IOViewImageChange();
  } else if (fBitmap) {
    fBitmap->SetModified(true);
  }
}

TIEViewResolution* TRedarAzIO::ViewResolution() const {
  return fRedarAzView ? dynamic_cast<TIEViewResolution*>(fRedarAzView->IOViewComponent()) : nullptr;
}

void TRedarAzIO::ToViewResolution(std::function<void(TIEViewResolution*)> Fn) {
  // The view is a GUI object: a worker's change reaches it on the GUI thread.
  if (InsideOwnThread()) {
    QueueGui([Fn = std::move(Fn)](TRedarAzIO* io) {
      if (TIEViewResolution* r = io->ViewResolution()) Fn(r);
    });
  } else if (TIEViewResolution* r = ViewResolution()) {
    Fn(r);
  }
}

void TRedarAzIO::GiveViewDPI(char Axis, int32_t Value) {
  ToViewResolution([Axis, Value](TIEViewResolution* r) {
    r->LockUpdate();
    if (Axis == 'X')
      r->SetDPIX(Value);
    else
      r->SetDPIY(Value);
    r->UnLockUpdateEx();
  });
}

void TRedarAzIO::UpdateViewDPI() {
  ToViewResolution([x = fParams->DpiX(), y = fParams->DpiY()](TIEViewResolution* r) {
    r->LockUpdate();
    r->SetDPIX(x);
    r->SetDPIY(y);
    r->UnLockUpdateEx();
  });
}

TProgressRec TRedarAzIO::MakeProgressRec(bool WithProgress) {
  TProgressRec rec;
  if (WithProgress) {
    rec.fOnProgress = fOnIntProgress;
    rec.Sender = this;
  }
  rec.Aborting = &fAborting;
  rec.FailReason = &fLoadReason;
  return rec;
}

void TRedarAzIO::DoIntProgress(TObject* Sender, int32_t per) {
  if (InsideOwnThread()) {
    // A worker's progress report is where it pauses when asked to.
    PausePoint();
    if (!OnProgress) return;
    QueueGui([Sender, per](TRedarAzIO* io) {
      if (io->ViewTakesMessages())
        io->PostToView(IEM_PROGRESS, static_cast<WPARAM>(per));
      else if (io->OnProgress)
        io->OnProgress(Sender, per);
    });
    return;
  }
  if (OnProgress) OnProgress(Sender, per);
}

void TRedarAzIO::DoFinishWork() {
  fOnIntProgress(this, 100);
  if (!OnFinishWork) return;
  if (InsideOwnThread()) {
    QueueGui([](TRedarAzIO* io) {
      if (io->ViewTakesMessages())
        io->PostToView(IEM_FINISHWORK, 0);
      else if (io->OnFinishWork)
        io->OnFinishWork(io);
    });
    return;
  }
  OnFinishWork(this);
}

// --- Acquisition hand-over --------------------------------------------------------------

void TRedarAzIO::ReceiveAcquiredBitmap(TIEBitmap* ABitmap, TIOParamsVals*& IOParams, int32_t, int32_t) {
  // A page that did not arrive (failed, cancelled) brings nothing and sets
  // Aborting; the TWAIN settings' LastErrorStr says which page it was and
  // how many of how many arrived, also when the acquisition closes.
  if (!ABitmap) {
    SetAborting(true);
    return;
  }
  if (!PrepareBitmap()) return;
  bool Handled = false;
  DoAcquireBitmap(ABitmap, Handled);
  if (Handled) return;
  IOParams = fParams.get();
  fIEBitmap->Assign(ABitmap);
  if (fAutoAdjustDPI) AdjustDPI();
  Update();
}

void TRedarAzIO::AcquireClosed() {
  if (OnAcquireClose) OnAcquireClose(this);
}

void TRedarAzIO::DoAcquireBitmap(TIEBitmap* ABitmap, bool& Handled) {
  if (OnAcquireBitmap) OnAcquireBitmap(this, ABitmap, Handled);
}

// --- Properties -------------------------------------------------------------------------

TColor TRedarAzIO::Background() const { return fRedarAzView ? fRedarAzView->IOViewBackground() : fBackground; }

void TRedarAzIO::SetBackground(TColor Value) {
  if (fRedarAzView && InsideOwnThread()) {
    // The view's background changes on the GUI thread.
    QueueGui([Value](TRedarAzIO* io) { io->SetBackground(Value); });
    return;
  }
  if (!fRedarAzView)
    fBackground = Value;
  else if (!fRedarAzView->IOViewIsMultiImage() && fChangeBackground)
    fRedarAzView->IOViewSetBackground(Value);
}

void TRedarAzIO::SetPreviewFont(TFont* Value) {
  if (Value) fPreviewFont->Assign(Value);
}

namespace {
TIEPreviewsDialogHook& PreviewsDialogHook() {
  static TIEPreviewsDialogHook hook;
  return hook;
}
}  // namespace

void IESetPreviewsDialogHook(TIEPreviewsDialogHook Hook) { PreviewsDialogHook() = std::move(Hook); }

bool TRedarAzIO::DoPreviews(TPreviewParams pp) {
  bool Handled = false;
  if (OnDoPreviews) OnDoPreviews(this, Handled);
  if (Handled) return true;
  if (!PrepareBitmap()) return false;
  if (!PreviewsDialogHook()) RaiseNotAvailable("The save-parameters preview dialog (TRedarAzIO.DoPreviews)");
  const bool ok = PreviewsDialogHook()(*this, pp);
  Update();
  return ok;
}

void TRedarAzIO::SetDefaultDitherMethod(TIEDitherMethod v) {
  fDefaultDitherMethod = v;
  if (fIEBitmap) fIEBitmap->SetDefaultDitherMethod(v);
}

void TRedarAzIO::SetAborting(bool v) {
  StoreAborting(v, InsideOwnThread());
  // The acquisition parameters' abort flags join here when acquisition is
  // built.
}

TBitmap* TRedarAzIO::ParamsPlatformBitmap() { return Bitmap(); }

TObject* TRedarAzIO::ParamsAttachedView() {
  if (!fRedarAzView) return nullptr;
  if (InsideOwnThread()) return &fViewRelay;
  return fRedarAzView->IOViewComponent();
}

}  // namespace ie
