// The camera tab: choosing a camera or scanner, its pictures as thumbnails,
// and a picture brought in as the customer photo with a click. The device is
// chosen and read through the camera strip's multi-image component: its
// acquisition front end picks among WIA devices, and its WIA component lists
// the pictures, reads their thumbnails and transfers them.
//
// Without hardware, IE_FAKE_DEVICES=1 offers a fake camera with a few
// generated pictures (docs/architecture/acquisition.md).
#include "app/controls/lbspeedbutton.h"
#include "app/hourglass.h"
#include "app/mainform.h"
#include "imaging/acquisition/wia.h"
#include "imaging/io/ioacquire.h"
#include "imaging/views/imagegrid.h"
#include "imaging/views/multiimageio.h"
#include "imaging/views/redarazview.h"

namespace hair {

void TF_HAIR::BT_CAMERAClick(TObject*) {
  ie::TRedarAzMIO* mio = IEMV_Camera->MIO();
  // Only WIA devices are offered; a cancelled choice keeps the device (and
  // the strip) as they were.
  if (!mio->SelectAcquireSource({ie::ieaWIA}) || mio->WIAParams()->Device() == nullptr) {
    ShowLabel(Label5, mtInformation, {mbOK});
    return;
  }
  ie::TIEWia* wia = mio->WIAParams();
  jvPageControl1->SetActivePage(TabSheet6);
  IEMV_Camera->Clear();
  CameraItems.clear();
  {
    ScopedHourGlass hourglass;
    for (const auto& item : wia->Device()->Children) {
      if (!item->ItemType.Contains(ie::witImage)) continue;
      const int32_t idx = IEMV_Camera->AppendImage(1, 1, ie::ie24RGB);
      if (ie::TIEBitmap* thumb = IEMV_Camera->GetTIEBitmap(idx)) {
        wia->GetItemThumbnail(item.get(), thumb);  // a device without thumbnails leaves the blank one
        IEMV_Camera->ReleaseBitmap(idx, true);
      }
      // The strip's items stay alive here as long as their thumbnails.
      IEMV_Camera->SetImageUserPointer(idx, item.get());
      CameraItems.push_back(item);
    }
    IEMV_Camera->Update();
    UpdateListTabStops();
  }
}

void TF_HAIR::CapturaTWAIN1Click(TObject* Sender) { BT_CAMERAClick(Sender); }

void TF_HAIR::IEMV_CameraImageSelect(TObject*, int32_t Index) {
  auto* item = static_cast<ie::TIEWiaItem*>(IEMV_Camera->ImageUserPointer(Index));
  if (item == nullptr) return;
  ie::TIEWia* wia = IEMV_Camera->MIO()->WIAParams();
  // The picture arrives in a bitmap of its own: a device that fails or goes
  // away midway leaves the photo on screen as it was. The component's
  // processing bitmap is put back afterwards, so it never points at it.
  TPhotoSource picture;
  bool ok = false;
  {
    ScopedHourGlass hourglass;
    struct RestoreProcessingBitmap {
      ie::TIEWia* wia;
      ie::TIEBitmap* previous;
      ~RestoreProcessingBitmap() { wia->ProcessingBitmap = previous; }
    } restore{wia, wia->ProcessingBitmap};
    wia->ProcessingBitmap = picture.Bitmap.get();
    ok = wia->Transfer(item, false);
  }
  if (!ok) {
    MessageDlg(wia->LastError(), mtError, {mbOK});
    return;
  }
  if (!MayReplaceWork(TReplaced::Photo)) return;
  {
    ScopedHourGlass hourglass;
    HABILITAMENU(true);
    // Fitted into the view as an opened photo (the zoom factors keep their
    // values); the restore base is the picture as shown.
    picture.TakeWholeFromBitmap();
    PlaceFittedPhoto(picture, nullptr);
  }
  ApplyHairstyle(FirstStyleFile());
  // As after the other photo paths: the first drag places the style,
  // whatever tool the last photo was retouched with.
  BT_SCROLL->Click();
}

}  // namespace hair
