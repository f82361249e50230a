// TRedarAzProc: construction, attachment and the operation frame.
#include "imaging/processing/proc.h"

#include <algorithm>
#include <memory>
#include <optional>

#include "imaging/model/libinit.h"
#include "imaging/processing/proc_p.h"
#include "imaging/views/prochook.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/graphicsobjects.h"
#include "platform/graphics/picture.h"
#include "platform/services/extctrls.h"

namespace ie {

namespace {

// The pixel-format guard's preference table: per current format, the
// formats tried in order (ienull ends a row).
constexpr TIEPixelFormat kPreferred[12][7] = {
    /* ienull    */ {ienull, ienull, ienull, ienull, ienull, ienull, ienull},
    /* ie1g      */ {ie8g, ie16g, ie32f, ie24RGB, ienull, ienull, ienull},
    /* ie8p      */ {ie24RGB, ieCMYK, ie48RGB, ieCIELab, ienull, ienull, ienull},
    /* ie8g      */ {ie16g, ie32f, ie24RGB, ieCMYK, ie48RGB, ienull, ienull},
    /* ie16g     */ {ie32f, ie8g, ie48RGB, ie24RGB, ieCMYK, ienull, ienull},
    /* ie24RGB   */ {ieCMYK, ieCIELab, ie48RGB, ie8p, ie16g, ie8g, ienull},
    /* ie32f     */ {ie16g, ie8g, ie24RGB, ie48RGB, ieCIELab, ienull, ienull},
    /* ieCMYK    */ {ie24RGB, ie48RGB, ieCIELab, ie8g, ienull, ienull, ienull},
    /* ie48RGB   */ {ie24RGB, ieCMYK, ieCIELab, ie16g, ienull, ienull, ienull},
    /* ieCIELab  */ {ie24RGB, ieCMYK, ie48RGB, ie8g, ienull, ienull, ienull},
    /* ie32RGB   */ {ie24RGB, ieCMYK, ie48RGB, ie8g, ienull, ienull, ienull},
    /* ieVirtual */ {ienull, ienull, ienull, ienull, ienull, ienull, ienull},
};

}  // namespace

TRedarAzProc::TRedarAzProc(TComponent* Owner) : TComponent(Owner) {
  fAutoUndo = Owner != nullptr;
  fPreviewFont = std::make_unique<TFont>();
  fPreviewsLog = std::make_unique<TStringList>();
  // Gives a new component an empty working bitmap, so fIEBitmap is not null before anything is
  // attached.
  NewOwnBitmap();
}

// The bitmap stays the caller's: only its address is kept, so it must outlive its use here. A null
// Bitmap leaves the processor with no working bitmap at all.
std::unique_ptr<TRedarAzProc> TRedarAzProc::CreateFromBitmap(TIEBitmap* Bitmap) {
  auto proc = std::make_unique<TRedarAzProc>(nullptr);
  proc->SetAttachedIEBitmap(Bitmap);
  return proc;
}

// Unlike the TIEBitmap form, the processor keeps its own working bitmap and wraps the platform
// bitmap in it. With null that own bitmap simply stays empty.
std::unique_ptr<TRedarAzProc> TRedarAzProc::CreateFromBitmap(TBitmap* Bitmap) {
  auto proc = std::make_unique<TRedarAzProc>(nullptr);
  proc->SetAttachedBitmap(Bitmap);
  return proc;
}

// The view's listener captures this, and the view and the TImage hold this component for free
// notifications, so these ties are cut before any member goes. ReleaseTBitmap comes before
// fOwnBitmap is destroyed, so that the wrapper has already let go of the platform bitmap.
TRedarAzProc::~TRedarAzProc() {
  RemoveViewListener();
  if (fRedarAzView) fRedarAzView->RemoveFreeNotification(this);
  if (fTImage) fTImage->RemoveFreeNotification(this);
  fUndo.clear();
  fRedo.clear();
  fWorkBitmaps.clear();
  ReleaseTBitmap();
}

// --- Attachment ---------------------------------------------------------------

IImageViewServices* TRedarAzProc::ViewServices() const { return dynamic_cast<IImageViewServices*>(fRedarAzView); }

// Afterwards fIEBitmap equals fOwnBitmap.get(), the test the other methods use to tell an own
// working bitmap from a borrowed one. A borrowed bitmap is only dropped, not deleted.
void TRedarAzProc::NewOwnBitmap() {
  FreeOwnBitmap();
  fOwnBitmap = std::make_unique<TIEBitmap>();
  fIEBitmap = fOwnBitmap.get();
}

void TRedarAzProc::FreeOwnBitmap() {
  if (!fOwnBitmap) return;
  // Compared before the reset, while the address is still valid. A borrowed fIEBitmap is left as
  // it is.
  if (fIEBitmap == fOwnBitmap.get()) fIEBitmap = nullptr;
  fOwnBitmap.reset();
}

void TRedarAzProc::ReleaseTBitmap() {
  // The platform bitmap belongs to the caller (or is already gone): the own
  // working bitmap lets go of it without touching it, and is left empty.
  if (fOwnBitmap && fOwnBitmap->EncapsulatedFromTBitmap()) fOwnBitmap->FreeImage(true);
  fBitmap = nullptr;
}

// Must run while fRedarAzView still points to the view that issued the handle, which is why the
// attachment setters call it first. Clearing the handle makes a second call harmless.
void TRedarAzProc::RemoveViewListener() {
  if (fRedarAzView && fRedarAzViewBitmapChangeHandle)
    fRedarAzView->RemoveBitmapChangeEvent(fRedarAzViewBitmapChangeHandle);
  fRedarAzViewBitmapChangeHandle = nullptr;
}

void TRedarAzProc::ForgetView() {
  // The view's bitmap goes with the view: work on an own empty bitmap until
  // something is attached again.
  fRedarAzViewBitmapChangeHandle = nullptr;
  // The listener is not unregistered here, because the view is on its way out; its pointer and
  // handle are only forgotten.
  fRedarAzView = nullptr;
  ReleaseTBitmap();
  // A working bitmap borrowed from the view is replaced. An own one that wrapped the view's
  // platform bitmap was emptied by ReleaseTBitmap and is kept.
  if (!fOwnBitmap || fIEBitmap != fOwnBitmap.get()) NewOwnBitmap();
}

void TRedarAzProc::SetAttachedRedarAz(TIEView* Value) {
  RemoveViewListener();
  if (fRedarAzView && fRedarAzView != Value) fRedarAzView->RemoveFreeNotification(this);
  fRedarAzView = Value;
  if (!Value) {
    fBitmap = nullptr;
    NewOwnBitmap();
    return;
  }
  FreeOwnBitmap();
  fBitmap = nullptr;
  fIEBitmap = Value->IEBitmap();
  // A view without a TIEBitmap is worked on through its platform bitmap, wrapped in an own bitmap.
  // If it has neither, the own bitmap stays empty.
  if (!fIEBitmap) {
    NewOwnBitmap();
    if (TBitmap* b = Value->Bitmap()) {
      fBitmap = b;
      fOwnBitmap->EncapsulateTBitmap(b, true);
    }
  }
  Value->FreeNotification(this);
  if (fTImage) fTImage->RemoveFreeNotification(this);
  fTImage = nullptr;
  // Registered last, so the callback finds the view and the working bitmap already set. The handle
  // is kept for RemoveViewListener.
  fRedarAzViewBitmapChangeHandle = Value->RegisterBitmapChangeEvent(
      [this](TObject* Sender, bool destroying) { ViewBitmapChanged(Sender, destroying); });
}

void TRedarAzProc::SetAttachedIEBitmap(TIEBitmap* Value) {
  // Null does not detach a view or a TImage; the call is then ignored. Without either, null leaves
  // fIEBitmap null, and the frame methods refuse until something is attached.
  if (!Value && (fRedarAzView || fTImage)) return;
  RemoveViewListener();
  ReleaseTBitmap();
  FreeOwnBitmap();
  fIEBitmap = Value;
  if (Value) {
    if (fRedarAzView) fRedarAzView->RemoveFreeNotification(this);
    if (fTImage) fTImage->RemoveFreeNotification(this);
    fRedarAzView = nullptr;
    fTImage = nullptr;
  }
}

void TRedarAzProc::SetAttachedBitmap(TBitmap* Value) {
  if (!Value && (fRedarAzView || fTImage)) return;
  RemoveViewListener();
  if (Value) {
    if (fRedarAzView) fRedarAzView->RemoveFreeNotification(this);
    if (fTImage) fTImage->RemoveFreeNotification(this);
    fRedarAzView = nullptr;
    fTImage = nullptr;
    // The platform bitmap is held by a working bitmap of the component's own:
    // a caller's TIEBitmap is never made to wrap it.
    if (!fOwnBitmap || fIEBitmap != fOwnBitmap.get()) NewOwnBitmap();
    // Remembered besides being wrapped, because RewrapTBitmap wraps it again before operations and
    // Update marks it modified.
    fBitmap = Value;
    fIEBitmap->EncapsulateTBitmap(Value, true);
  } else {
    ReleaseTBitmap();
    // An emptied own bitmap or a caller's TIEBitmap remains the working bitmap; a new one is made
    // only when there is none.
    if (!fIEBitmap) NewOwnBitmap();
  }
}

void TRedarAzProc::SetAttachedTImage(TImage* Value) {
  RemoveViewListener();
  if (fTImage && fTImage != Value) fTImage->RemoveFreeNotification(this);
  fTImage = Value;
  if (Value) {
    if (fRedarAzView) fRedarAzView->RemoveFreeNotification(this);
    fRedarAzView = nullptr;
    if (!fOwnBitmap || fIEBitmap != fOwnBitmap.get()) NewOwnBitmap();
    fBitmap = Value->Picture()->Bitmap();
    fIEBitmap->EncapsulateTBitmap(fBitmap, true);
    // Lets Notification drop fTImage and its picture bitmap when the TImage is destroyed first.
    Value->FreeNotification(this);
  } else {
    ReleaseTBitmap();
    if (fIEBitmap) fIEBitmap->FreeImage(true);
  }
}

void TRedarAzProc::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  if (Operation != opRemove) return;
  // The second test keeps a null AComponent from matching when no view is attached.
  if (AComponent == fRedarAzView && fRedarAzView) ForgetView();
  if (fTImage && AComponent == fTImage) {
    fTImage = nullptr;
    ReleaseTBitmap();
    if (!fOwnBitmap || fIEBitmap != fOwnBitmap.get()) NewOwnBitmap();
  }
}

void TRedarAzProc::ViewBitmapChanged(TObject* Sender, bool destroying) {
  if (destroying) {
    ForgetView();
    return;
  }
  if (!fRedarAzView) return;
  // Same preference as in SetAttachedRedarAz: the view's TIEBitmap is borrowed directly and the
  // own bitmap freed; otherwise its platform bitmap is wrapped in an own one.
  if (TIEBitmap* b = fRedarAzView->IEBitmap()) {
    ReleaseTBitmap();
    FreeOwnBitmap();
    fIEBitmap = b;
  } else if (TBitmap* tb = fRedarAzView->Bitmap()) {
    if (!fOwnBitmap || fIEBitmap != fOwnBitmap.get()) NewOwnBitmap();
    fBitmap = tb;
    fIEBitmap->EncapsulateTBitmap(tb, true);
  }
}

// Called before the format or size of the working bitmap is read. Does nothing unless a platform
// bitmap is attached, since fBitmap is null in the other cases.
void TRedarAzProc::RewrapTBitmap() {
  if (fBitmap && fIEBitmap) fIEBitmap->EncapsulateTBitmap(fBitmap, false);
}

// --- Properties ---------------------------------------------------------------

TColor TRedarAzProc::Background() const { return fRedarAzView ? fRedarAzView->Background() : fBackground; }

// With a view attached the stored colour is not touched, so the earlier fBackground shows again
// once the view is detached.
void TRedarAzProc::SetBackground(TColor Value) {
  if (fRedarAzView)
    fRedarAzView->SetBackground(Value);
  else
    fBackground = Value;
}

void TRedarAzProc::SetPreviewFont(TFont* Value) {
  if (Value) fPreviewFont->Assign(Value);
}

int32_t TRedarAzProc::GetDpiX() const { return fRedarAzView ? fRedarAzView->DpiX() : IEDefaultImageDpiX; }
int32_t TRedarAzProc::GetDpiY() const { return fRedarAzView ? fRedarAzView->DpiY() : IEDefaultImageDpiY; }

// --- Frame --------------------------------------------------------------------

std::optional<TIEPixelFormat> TRedarAzProc::GuardFormat(TIEPixelFormatSet allowed) const {
  // Requires a working bitmap; callers test fIEBitmap first.
  const TIEPixelFormat current = fIEBitmap->PixelFormat();
  // An empty set means that any format will do.
  if (allowed.Empty() || allowed.Contains(current)) return current;
  if (!fAutoConvertFormat) return std::nullopt;
  // Bounds the index into the 12 rows of kPreferred.
  if (current <= ieVirtual) {
    // For example, ie8g with ie24RGB and ieCMYK allowed passes over ie16g and ie32f and returns
    // ie24RGB.
    for (TIEPixelFormat f : kPreferred[current]) {
      if (f == ienull) break;
      if (allowed.Contains(f)) return f;
    }
  }
  // Takes what the row does not list, from the last format down. For ie1g with only ieCMYK
  // allowed, the row ends after ie24RGB and this loop finds ieCMYK.
  for (int f = ieVirtual; f >= ienull; --f)
    if (allowed.Contains(static_cast<TIEPixelFormat>(f))) return static_cast<TIEPixelFormat>(f);
  return std::nullopt;
}

// Converts the working bitmap in place. On false it is unchanged.
bool TRedarAzProc::CheckPixelFormat(TIEPixelFormatSet allowed) {
  const std::optional<TIEPixelFormat> f = GuardFormat(allowed);
  if (!f) return false;
  if (*f != fIEBitmap->PixelFormat()) fIEBitmap->SetPixelFormat(*f);
  return true;
}

bool TRedarAzProc::PrepareWorkBitmap(TIEPixelFormatSet allowed) {
  if (!fIEBitmap) return false;
  RewrapTBitmap();
  return CheckPixelFormat(allowed);
}

bool TRedarAzProc::GetReSel(int32_t& fsX1, int32_t& fsY1, int32_t& fsX2, int32_t& fsY2, TPoint*& PolySel,
                            int32_t& PolySelCount, TIEMask*& mask) {
  RewrapTBitmap();
  PolySelCount = 0;
  PolySel = nullptr;
  mask = nullptr;
  fsX1 = 0;
  fsY1 = 0;
  fsX2 = fIEBitmap ? fIEBitmap->Width() : 0;
  fsY2 = fIEBitmap ? fIEBitmap->Height() : 0;
  IImageViewServices* view = ViewServices();
  if (!view) return false;
  // Set even when nothing is selected and the result is false, so SelectRegion goes by the mask
  // and not by the return value.
  mask = view->SelectionMask();
  if (!view->Selected()) return false;
  // The mask's corners are inclusive, the returned second corner is not: X1 = 10 and X2 = 19 give
  // 10 and 20. An active selection with an empty mask keeps the whole image and still returns
  // true.
  if (mask && !mask->IsEmpty()) {
    fsX1 = mask->X1();
    fsY1 = mask->Y1();
    fsX2 = mask->X2() + 1;
    fsY2 = mask->Y2() + 1;
  }
  PolySel = view->PolySelPoints();
  PolySelCount = view->PolySelCount();
  return true;
}

namespace {
// The selection's box of Source as a new bitmap (alpha too when asked).
std::unique_ptr<TIEBitmap> CopySelectionBox(TIEBitmap* Source, TIEMask* mask, bool WithAlpha) {
  // Copies the full box, unselected pixels included; the shape of the selection counts only when
  // EndImageProcessing writes back through the mask.
  const int32_t w = mask->X2() - mask->X1() + 1;
  const int32_t h = mask->Y2() - mask->Y1() + 1;
  auto box = std::make_unique<TIEBitmap>();
  box->SetLocation(ieMemory);
  box->Allocate(w, h, Source->PixelFormat());
  Source->CopyPaletteTo(box.get());
  Source->CopyRectTo(box.get(), mask->X1(), mask->Y1(), 0, 0, w, h);
  if (WithAlpha && Source->HasAlphaChannel())
    Source->AlphaChannel()->CopyRectTo(box->AlphaChannel(), mask->X1(), mask->Y1(), 0, 0, w, h);
  return box;
}
}  // namespace

bool TRedarAzProc::SelectRegion(bool WithAlpha, std::unique_ptr<TIEBitmap> Converted, int32_t& x1, int32_t& y1,
                                int32_t& x2, int32_t& y2, TIEBitmap*& ProcBitmap, TIEMask*& mask) {
  TPoint* poly = nullptr;
  int32_t polyCount = 0;
  GetReSel(x1, y1, x2, y2, poly, polyCount, mask);
  if (!mask || mask->IsEmpty()) {
    // With no selection and no converted copy the worker gets the working bitmap itself, so its
    // changes land in place.
    if (!Converted) {
      ProcBitmap = fIEBitmap;
      return true;
    }
    // ProcBitmap is a raw pointer, so the bitmap is kept alive in fWorkBitmaps. The list holds
    // unique_ptrs, so its growth does not move bitmaps already handed out.
    fWorkBitmaps.push_back(std::move(Converted));
  } else {
    fWorkBitmaps.push_back(CopySelectionBox(Converted ? Converted.get() : fIEBitmap, mask, WithAlpha));
  }
  ProcBitmap = fWorkBitmaps.back().get();
  // From here the coordinates are those of the work bitmap, while mask stays in those of the
  // working bitmap: a box from 10 to 19 becomes 0 to 10.
  x1 = 0;
  y1 = 0;
  x2 = ProcBitmap->Width();
  y2 = ProcBitmap->Height();
  return true;
}

bool TRedarAzProc::BeginImageProcessing(TIEPixelFormatSet allowedFormats, int32_t& x1, int32_t& y1, int32_t& x2,
                                        int32_t& y2, const std::string& OpName, TIEBitmap*& ProcBitmap,
                                        TIEMask*& mask) {
  // The guard converts in place and the worker may write straight to the working bitmap, so the
  // snapshot must come before both.
  if (fAutoUndo) SaveUndoCaptioned(OpName, ieuImage);
  if (!PrepareWorkBitmap(allowedFormats)) return false;
  return SelectRegion(true, nullptr, x1, y1, x2, y2, ProcBitmap, mask);
}

// Pairs with a successful BeginImageProcessing and takes the ProcBitmap and mask it gave.
// DoFinishWork is left to the caller.
void TRedarAzProc::EndImageProcessing(TIEBitmap* ProcBitmap, TIEMask* mask) {
  if (ProcBitmap && ProcBitmap != fIEBitmap) {
    if (mask) {
      mask->CopyIEBitmap(fIEBitmap, ProcBitmap, false, true, false);
      // Alpha is written back only when the work bitmap has a channel not marked full. The working
      // bitmap's channel then loses its full mark, since it may now hold transparent pixels.
      if (TIEBitmap* pa = ProcBitmap->AlphaChannelOpt(); pa && !pa->Full()) {
        TIEBitmap* wa = fIEBitmap->AlphaChannel();
        mask->CopyIEBitmap(wa, pa, false, true, false);
        wa->SetFull(false);
      }
    }
    // Destroys the work bitmap, so it must follow the copies above.
    EndImageAnalysis(ProcBitmap);
  }
  Update();
}

bool TRedarAzProc::BeginImageAnalysis(TIEPixelFormatSet allowedFormats, int32_t& x1, int32_t& y1, int32_t& x2,
                                      int32_t& y2, TIEBitmap*& ProcBitmap, TIEMask*& mask) {
  std::unique_ptr<TIEBitmap> converted;
  // Only null means refusal. When converted stays empty, SelectRegion reads the working bitmap
  // itself.
  if (!AnalysisBitmap(allowedFormats, converted)) return false;
  return SelectRegion(false, std::move(converted), x1, y1, x2, y2, ProcBitmap, mask);
}

// Deletes the work bitmap by its address, after which ProcBitmap must not be used. Null and the
// working bitmap are ignored, so each successful BeginImageAnalysis can be closed the same way.
void TRedarAzProc::EndImageAnalysis(TIEBitmap* ProcBitmap) {
  if (ProcBitmap && ProcBitmap != fIEBitmap)
    std::erase_if(fWorkBitmaps, [&](const auto& b) { return b.get() == ProcBitmap; });
}

void TRedarAzProc::Update() {
  if (fBitmap && fIEBitmap) fIEBitmap->RemoveAlphaChannel(false, clWhite);
  if (fRedarAzView) {
    fRedarAzView->Update();
    fRedarAzView->ImageChange();
  } else if (fBitmap) {
    fBitmap->SetModified(true);
  }
}

void TRedarAzProc::DoFinishWork() {
  if (OnProgress) OnProgress(this, 100);
  if (OnFinishWork) OnFinishWork(this);
}

TIEBitmap* TRedarAzProc::AnalysisBitmap(TIEPixelFormatSet allowed, std::unique_ptr<TIEBitmap>& Copy) {
  // An empty Copy beside a non-null result tells the caller that it holds the working bitmap
  // itself and must not change it.
  Copy.reset();
  if (!fIEBitmap) return nullptr;
  RewrapTBitmap();
  const std::optional<TIEPixelFormat> f = GuardFormat(allowed);
  if (!f) return nullptr;
  if (*f == fIEBitmap->PixelFormat()) return fIEBitmap;
  Copy = std::make_unique<TIEBitmap>();
  Copy->SetLocation(ieMemory);
  Copy->Assign(fIEBitmap);
  Copy->SetPixelFormat(*f);
  // Lives only as long as Copy does.
  return Copy.get();
}

bool TRedarAzProc::BeginWhole(TIEPixelFormatSet allowed, const std::string& Caption) {
  if (!fIEBitmap) return false;
  RewrapTBitmap();
  // Tested without converting, so a refusal leaves neither an undo step nor a changed picture.
  if (!GuardFormat(allowed)) return false;
  // The step holds the picture in its own format: it is taken before the
  // guard converts it.
  if (fAutoUndo) SaveUndoCaptioned(Caption, ieuImage);
  return CheckPixelFormat(allowed);
}

void TRedarAzProc::EndWhole() {
  Update();
  DoFinishWork();
}

}  // namespace ie
