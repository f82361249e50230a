// TRedarAzProc::DoPreviews: the component's side of the processing preview
// dialog (the dialog itself is in the dialogs library, reached through
// IEProcPreviewsHook).
#include <memory>

#include "imaging/processing/previewshook.h"
#include "imaging/processing/proc.h"
#include "imaging/views/ieview.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/colors.h"

namespace ie {

THook<bool(TRedarAzProc& Proc, TIEProcPreviewsRequest& Request)> IEProcPreviewsHook(
    "The processing previews dialog (TRedarAzProc.DoPreviews)", "ie::IERegisterDialogsUnits()");

bool TRedarAzProc::DoPreviews(TPreviewEffects pe, bool IsResizeable, int32_t FormWidth, int32_t FormHeight,
                              int32_t FormLeft, int32_t FormTop) {
  // The attached view's canvas stays locked for the whole call, so the view
  // does not paint into it while the dialog runs; it is unlocked and the
  // finish notification raised on every path, refusal and cancel too.
  TCanvas* canvas = fRedarAzView != nullptr ? fRedarAzView->GetCanvas() : nullptr;
  if (canvas != nullptr) canvas->Lock();
  bool confirmed = false;
  try {
    confirmed = RunPreviews(pe, IsResizeable, FormWidth, FormHeight, FormLeft, FormTop);
  } catch (...) {
    if (canvas != nullptr) canvas->Unlock();
    DoFinishWork();
    throw;
  }
  if (canvas != nullptr) canvas->Unlock();
  DoFinishWork();
  return confirmed;
}

bool TRedarAzProc::RunPreviews(TPreviewEffects pe, bool IsResizeable, int32_t FormWidth, int32_t FormHeight,
                               int32_t FormLeft, int32_t FormTop) {
  if (!PrepareWorkBitmap({}) || (fIEBitmap->Width() < 2 && fIEBitmap->Height() < 2)) return false;
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0, polyCount = 0;
  TPoint* poly = nullptr;
  TIEMask* mask = nullptr;
  // A mask counts only while the view has a selection.
  if (!GetReSel(x1, y1, x2, y2, poly, polyCount, mask)) mask = nullptr;

  // The copy the dialog works on: the image, or the selection's box, with
  // its alpha channel, in 24-bit RGB.
  TIEBitmap copy;
  copy.SetLocation(ieMemory);
  copy.Allocate(x2 - x1, y2 - y1, fIEBitmap->PixelFormat());
  fIEBitmap->CopyPaletteTo(&copy);
  fIEBitmap->CopyRectTo(&copy, x1, y1, 0, 0, x2 - x1, y2 - y1);
  if (TIEBitmap* alpha = fIEBitmap->AlphaChannelOpt()) {
    alpha->CopyRectTo(copy.AlphaChannel(), x1, y1, 0, 0, x2 - x1, y2 - y1);
    copy.AlphaChannel()->SetFull(alpha->Full());
  }
  if (copy.PixelFormat() != ie24RGB) copy.SetPixelFormat(ie24RGB);

  TIEProcPreviewsRequest request;
  request.Effects = pe;
  request.IsResizeable = IsResizeable;
  request.FormWidth = FormWidth;
  request.FormHeight = FormHeight;
  request.FormLeft = FormLeft;
  request.FormTop = FormTop;
  request.Source = &copy;
  if (!IEProcPreviewsHook.Call(*this, request)) return false;

  if (request.DefaultLockPreview)
    fPreviewsParams.Include(prppDefaultLockPreview);
  else
    fPreviewsParams.Exclude(prppDefaultLockPreview);
  if (fAutoUndo) SaveUndoCaptioned(request.UndoCaption, ieuImage);
  PrepareWorkBitmap({ie24RGB});
  const int32_t w = fIEBitmap->Width(), h = fIEBitmap->Height();
  if (mask == nullptr || mask->IsEmpty() || (x1 <= 0 && y1 <= 0 && x2 > w && y2 > h)) {
    // The whole image: it takes the result's size (a turned image grows).
    fIEBitmap->Assign(&copy);
  } else {
    mask->CopyIEBitmap(fIEBitmap, &copy, false, true, false);
  }
  Update();
  return true;
}

}  // namespace ie
