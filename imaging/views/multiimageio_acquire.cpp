// TRedarAzMIO's acquisition: images from scanners, cameras and camera cards
// into the grid, one record each.
#include <algorithm>
#include <memory>

#include "imaging/io/ioutils.h"
#include "imaging/views/imagegrid.h"
#include "imaging/views/multiimageio.h"
#include "platform/windowing/wincontrol.h"

namespace ie {

bool TRedarAzMIO::WIAProgress(int32_t Percentage) {
  if (OnProgress) OnProgress(this, Percentage);
  return !Aborting();
}

bool TRedarAzMIO::Acquire() {
  TIEAcquireObjects* objects = AcquireObjects();
  if (objects->ModelessOpen()) return true;
  SetAborting(false);
  fAcquireError.clear();
  fTwainNextToInsert = InsertPosition();
  bool result = false;
  bool failedPage = false;
  try {
    const TIEProgressEvent progress = [this, objects](TObject*, int32_t per) {
      if (OnProgress) OnProgress(this, per);
      if (Aborting()) objects->Abort();
    };
    result = objects->Acquire(
        nullptr, nullptr,
        [this, &failedPage](TIEBitmap* Bitmap, TObject*& IOParams, int32_t DpiX, int32_t DpiY) {
          // A page that failed before any of it arrived comes without a
          // bitmap: the acquisition reports it as failed.
          if (!Bitmap) failedPage = true;
          DoAcquireBitmap(Bitmap, IOParams, DpiX, DpiY);
        },
        progress, fNativePixelFormat);
    if (failedPage) result = false;
  } catch (const std::exception& e) {
    // The images stored before the failure stay; the caller reads why.
    fAcquireError = e.what();
    result = false;
  }
  Update();
  return result;
}

void TRedarAzMIO::DoAcquireBitmap(TIEBitmap* ABitmap, TObject*& IOParams, int32_t ImDpiX, int32_t ImDpiY) {
  // A page that failed before any strip arrived (a hand scanner's read
  // error, a paper jam) has no picture: nothing is stored for it.
  if (!ABitmap) return;
  bool Handled = false;
  if (OnAcquireBitmap) OnAcquireBitmap(this, ABitmap, Handled);
  if (Handled || fRedarAzMView == nullptr) return;
  const int32_t pos = std::max(std::min(fTwainNextToInsert, fRedarAzMView->ImageCount()), 0);
  fTwainNextToInsert = pos;
  fRedarAzMView->InsertImageEx(pos);
  TIOParamsVals* record = Params(pos);
  IOParams = record;
  if (record && ImDpiX != 0 && ImDpiY != 0) {
    record->SetDpiX(ImDpiX);
    record->SetDpiY(ImDpiY);
  }
  TIEBitmap* image = ABitmap;
  if (fAutoAdjustDPI && record) {
    // The record's size is the image's until the layer fills the record.
    record->SetWidth(ABitmap->Width());
    record->SetHeight(ABitmap->Height());
    image = IEResampleToEqualDPI(ABitmap, record, fFilteredAdjustDPI);
  }
  std::unique_ptr<TIEBitmap> replacement(image != ABitmap ? image : nullptr);
  fRedarAzMView->SetIEBitmapEx(pos, image);
  fRedarAzMView->SetImageDelayTime(pos, 100);
  if (OnAfterAcquireBitmap) OnAfterAcquireBitmap(this, pos);
  ++fTwainNextToInsert;
}

bool TRedarAzMIO::TwainAcquireOpen() {
  TIEAcquireObjects* objects = AcquireObjects();
  if (objects->ModelessOpen() || fRedarAzMView == nullptr) return false;
  fTwainNextToInsert = InsertPosition();
  SetAborting(false);
  // The layer takes each image's parameters from the callback: the record
  // handed over here is only the call's.
  TIOParamsVals scratch;
  return objects->OpenModeless(
      &scratch, fNativePixelFormat, dynamic_cast<plat::TWinControl*>(fRedarAzMView),
      [this](TIEBitmap* Bitmap, TObject*& IOParams, int32_t DpiX, int32_t DpiY) {
        // A page that did not arrive sets Aborting; the pages around it
        // stay, and the TWAIN settings' LastErrorStr says which page it was
        // and how many of how many arrived (also when the source closes).
        if (!Bitmap) SetAborting(true);
        DoAcquireBitmap(Bitmap, IOParams, DpiX, DpiY);
      },
      [this] { DoAcquireClose(); });
}

void TRedarAzMIO::TwainAcquireClose() {
  if (TIEAcquireObjects* objects = AcquireObjectsIfMade()) objects->CloseModeless();
}

void TRedarAzMIO::DoAcquireClose() {
  if (OnAcquireClose) OnAcquireClose(this);
}

}  // namespace ie
