// The camera tab: choosing a camera or scanner, its pictures as thumbnails,
// and a picture brought in as the customer photo with a click.
//
// Without hardware, IE_FAKE_DEVICES=1 offers a fake camera with a few
// generated pictures (docs/architecture/acquisition.md).
#include "app/hourglass.h"
#include "app/mainform.h"
#include "imaging/acquisition/wia.h"
#include "imaging/views/imagegrid.h"
#include "imaging/views/redarazview.h"

namespace hair {

void TF_HAIR::BT_CAMERAClick(TObject*) {
  if (!Wia) Wia = std::make_shared<ie::TIEWia>(this);
  if (!Wia->ConnectToUsingDialog_() || Wia->Device() == nullptr) {
    ShowLabel(Label5, mtInformation, {mbOK});
    return;
  }
  jvPageControl1->SetActivePage(TabSheet6);
  IEMV_Camera->Clear();
  CameraItems.clear();
  {
    ScopedHourGlass hourglass;
    for (const auto& item : Wia->Device()->Children) {
      if (!item->ItemType.Contains(ie::witImage)) continue;
      const int32_t idx = IEMV_Camera->AppendImage(1, 1, ie::ie24RGB);
      if (ie::TIEBitmap* thumb = IEMV_Camera->GetTIEBitmap(idx)) {
        Wia->GetItemThumbnail(item.get(), thumb);  // a device without thumbnails leaves the blank one
        IEMV_Camera->ReleaseBitmap(idx, true);
      }
      // The strip's items stay alive here as long as their thumbnails.
      IEMV_Camera->SetImageUserPointer(idx, item.get());
      CameraItems.push_back(item);
    }
    IEMV_Camera->Update();
  }
}

void TF_HAIR::CapturaTWAIN1Click(TObject* Sender) { BT_CAMERAClick(Sender); }

void TF_HAIR::IEMV_CameraImageSelect(TObject*, int32_t Index) {
  auto* item = static_cast<ie::TIEWiaItem*>(IEMV_Camera->ImageUserPointer(Index));
  if (!Wia || item == nullptr) return;
  // The picture arrives in a bitmap of its own: a device that fails or goes
  // away midway leaves the photo on screen as it was.
  ie::TIEBitmap picture;
  bool ok = false;
  {
    ScopedHourGlass hourglass;
    Wia->ProcessingBitmap = &picture;
    ok = Wia->Transfer(item, false);
    Wia->ProcessingBitmap = nullptr;
  }
  if (!ok) {
    MessageDlg(Wia->LastError(), mtError, {mbOK});
    return;
  }
  {
    ScopedHourGlass hourglass;
    HABILITAMENU(true);
    PlacePhoto(picture, nullptr);
    KeepPhotoCopy();
    // The zoom factors keep their values.
    FitPhotoToViewWidth();
    Image1->Update();
  }
  ApplyHairstyle(FirstStyleFile());
}

}  // namespace hair
