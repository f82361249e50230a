// The multi-image input/output component: attachment and the parameters list
// kept in step with the grid (see multiimageio.h).
#include "imaging/views/multiimageio.h"

#include <algorithm>

#include "imaging/views/imagegrid.h"
#include "platform/graphics/graphicsobjects.h"

namespace ie {

plat::THook<bool(TRedarAzMIO*, int32_t, TPreviewParams)> IEMIOPreviewsDialogHook(
    "The save-parameters dialog (TRedarAzMIO.DoPreviews)", "ie::IERegisterDialogsUnits()");

TRedarAzMIO::TRedarAzMIO(TComponent* AOwner) : TComponent(AOwner), fPreviewFont(std::make_unique<TFont>()) {}

void TRedarAzMIO::SetPreviewFont(TFont* Value) {
  if (Value != nullptr) fPreviewFont->Assign(Value);
}

bool TRedarAzMIO::DoPreviews(int32_t idx, TPreviewParams pp) {
  bool Handled = false;
  if (OnDoPreviews) OnDoPreviews(this, Handled);
  if (Handled) return true;
  if (fRedarAzMView == nullptr) return false;
  const bool ok = IEMIOPreviewsDialogHook.Call(this, idx, pp);
  Update();
  return ok;
}

TRedarAzMIO::~TRedarAzMIO() {
  // A modeless acquisition ends with the component, without telling it.
  FreeAcquireObjects();
  Detach();
  while (!fParams.empty()) fParams.pop_back();
}

void TRedarAzMIO::Detach() {
  if (fRedarAzMView == nullptr) return;
  fRedarAzMView->RemoveBitmapChangeEvent(fRedarAzMViewBitmapChangeHandle);
  fRedarAzMView->RemoveFreeNotification(this);
  fRedarAzMViewBitmapChangeHandle = nullptr;
  fRedarAzMView = nullptr;
}

void TRedarAzMIO::SetAttachedMView(TRedarAzMView* Value) {
  Detach();
  fRedarAzMView = Value;
  if (Value == nullptr) return;
  Value->FreeNotification(this);
  fRedarAzMViewBitmapChangeHandle = Value->RegisterBitmapChangeEvent(
      [this](TObject* Sender, bool Destroying) { MViewBitmapChanged(Sender, Destroying); });
  while (ParamsCount() < Value->ImageCount()) InsertParams(ParamsCount());
}

void TRedarAzMIO::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent != nullptr && AComponent == fRedarAzMView) {
    // The grid is going: its listener list goes with it.
    fRedarAzMViewBitmapChangeHandle = nullptr;
    fRedarAzMView = nullptr;
  }
}

TIOParamsVals* TRedarAzMIO::Params(int32_t idx) const {
  if (idx < 0 || idx >= ParamsCount()) return nullptr;
  return fParams[static_cast<size_t>(idx)].get();
}

void TRedarAzMIO::Update() {
  if (fRedarAzMView == nullptr) return;
  fRedarAzMView->Update();
  fRedarAzMView->ImageChange();
}

void TRedarAzMIO::DoFinishWork() {
  if (OnProgress) OnProgress(this, 100);
  if (OnFinishWork) OnFinishWork(this);
}

void TRedarAzMIO::MViewBitmapChanged(TObject* Sender, bool Destroying) {
  if (Destroying) {
    // The grid took the listener off its list before calling it.
    fRedarAzMViewBitmapChangeHandle = nullptr;
    fRedarAzMView = nullptr;
    return;
  }
  auto* grid = dynamic_cast<TRedarAzMView*>(Sender);
  if (grid == nullptr || grid != fRedarAzMView) return;
  const int32_t idx = grid->GetLastOpIdx(), p1 = grid->GetLastOpP1();
  switch (grid->GetLastOp()) {
    case IEMOpInsert: InsertParams(idx); break;
    case IEMOpDelete: DeleteParams(idx); break;
    case IEMOpMove: MoveParams(idx, p1); break;
    case IEMOpSwap: SwapParams(idx, p1); break;
    default: break;
  }
}

void TRedarAzMIO::InsertParams(int32_t Index) {
  auto p = std::make_unique<TIOParamsVals>();
  const int32_t count = ParamsCount();
  Index = std::max(Index, 0);
  // A new image inherits the encoding options of its neighbour, but not its
  // bits per sample, samples per pixel and TIFF photometric interpretation:
  // those describe the neighbour's pixels, and a colour page given a 1-bit
  // neighbour's depth, or its WhiteIsZero, would be saved black and white or
  // grey. The record keeps its own default, which lets the page's pixel
  // format decide when it is saved (multiimageio_save.cpp).
  if (count > 0) {
    const int32_t bits = p->BitsPerSample(), samples = p->SamplesPerPixel();
    const TIOTIFFPhotometInterpret photometric = p->TIFF_PhotometInterpret();
    p->AssignCompressionInfo(fParams[static_cast<size_t>(Index < count ? Index : count - 1)].get());
    p->SetBitsPerSample(bits);
    p->SetSamplesPerPixel(samples);
    p->SetTIFF_PhotometInterpret(photometric);
  }
  if (Index < count)
    fParams.insert(fParams.begin() + Index, std::move(p));
  else
    fParams.push_back(std::move(p));
}

void TRedarAzMIO::DeleteParams(int32_t Index) {
  if (Index >= 0 && Index < ParamsCount()) fParams.erase(fParams.begin() + Index);
}

void TRedarAzMIO::MoveParams(int32_t Index, int32_t NewIndex) {
  const int32_t count = ParamsCount();
  if (Index < 0 || Index >= count || NewIndex < 0 || Index == NewIndex) return;
  auto p = std::move(fParams[static_cast<size_t>(Index)]);
  fParams.erase(fParams.begin() + Index);
  if (NewIndex < count)
    fParams.insert(fParams.begin() + NewIndex, std::move(p));
  else
    fParams.push_back(std::move(p));
}

void TRedarAzMIO::SwapParams(int32_t Index, int32_t Index2) {
  const int32_t count = ParamsCount();
  if (Index < 0 || Index >= count || Index2 < 0 || Index2 >= count) return;
  std::swap(fParams[static_cast<size_t>(Index)], fParams[static_cast<size_t>(Index2)]);
}

}  // namespace ie
