// On a real X server: the processing preview dialog opened by
// TRedarAzProc::DoPreviews on a photo, with the brightness raised and Lock
// Preview on, photographed from the screen and compared with the stored
// picture, then confirmed.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>

#include "imaging/dialogs/procpreviews.h"
#include "imaging/formats/registry.h"
#include "imaging/io/iounit.h"
#include "imaging/io/redarazio.h"
#include "imaging/model/iebitmap.h"
#include "imaging/model/messages.h"
#include "imaging/processing/proc.h"
#include "imaging/processing/procunit.h"
#include "imaging/routines/graphfilter.h"
#include "imaging/views/redarazview.h"
#include "platform/services/stdctrls.h"
#include "platform/services/uiservices.h"
#include "tests/dialogs/xserver/dialogs_x.h"
#include "tests/support/golden.h"
#include "tests/support/testdata.h"

namespace ie {
namespace {

TEST(ProcPreviewsOnX, OpensOnAPhotoAndLooksAsStored) {
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == 0 || QApplication::instance() == nullptr)
    FAIL() << "DISPLAY is not set: this test needs an X server (run it under Xvfb, e.g. xvfb-run)";
  IEInitializeRedarAzIO();
  IERegisterFormatCodecs();
  IERegisterProcessingUnits();
  IEFillDialogWords();
  IEInitFilterPresets();
  IEInstallProcPreviewsDialog();
  SetUIServices(nullptr);

  TIEBitmap photo;
  {
    TRedarAzIO io(nullptr);
    io.SetAttachedIEBitmap(&photo);
    io.LoadFromFile(testsupport::TestDataFile("photos/coffee_64x48.jpg"));
  }
  ASSERT_EQ(photo.Width(), 64);
  const TRGB before = photo.GetPixels_ie24RGB(32, 24);
  auto proc = TRedarAzProc::CreateFromBitmap(&photo);
  proc->SetMsgLanguage(msEnglish);

  TfPreviews* form = nullptr;
  proc->OnPreview = [&](TObject*, TObject* f) { form = dynamic_cast<TfPreviews*>(f); };
  QImage shot;
  int tries = 0;
  bool edited = false;
  std::function<void()> step = [&] {
    if (form == nullptr || !form->FormActivated()) {
      if (++tries < xtest::kStepTries) QTimer::singleShot(50, step);
      return;
    }
    if (!edited) {
      edited = true;
      form->chkLockPreview->SetChecked(true);
      form->Edit21->SetText("40");
    }
    // The client area as the X server shows it, grabbed again until the
    // window is mapped and both views are painted.
    shot = xtest::GrabClient(form);
    std::set<QRgb> source, result;
    for (int y = 30; y < std::min(shot.height(), 150); y += 3)
      for (int x = 20; x < std::min(shot.width(), 190); x += 3) {
        source.insert(shot.pixel(x, y) & 0xFFFFFF);
        if (x + 223 < shot.width()) result.insert(shot.pixel(x + 223, y) & 0xFFFFFF);
      }
    // The result view shows the unedited photo until the edit's preview is
    // drawn: on a busy machine the grab can come between the two.
    const bool previewShown = shot.width() > 233 + 95 && shot.height() > 23 + 67 &&
                              shot.pixelColor(233 + 95, 23 + 67).green() > shot.pixelColor(10 + 95, 23 + 67).green();
    if ((source.size() < 100 || result.size() < 100 || !previewShown) && ++tries < xtest::kStepTries) {
      QTimer::singleShot(50, step);
      return;
    }
    form->OkButton->Click();
  };
  QTimer::singleShot(200, step);
  EXPECT_TRUE(proc->DoPreviews(TPreviewEffects{peAll}));
  ASSERT_NE(form, nullptr) << "the dialog never showed";
  ASSERT_FALSE(shot.isNull());
  shot.save(QString::fromStdString((std::filesystem::temp_directory_path() / "procpreviews_dialog.png").string()));
  // The result view shows the photo brighter than the source view does.
  const QColor src = shot.pixelColor(10 + 95, 23 + 67), res = shot.pixelColor(233 + 95, 23 + 67);
  EXPECT_GT(res.green(), src.green());
  testsupport::ExpectScreenshotLooksAsStored(shot, "dialogs/procpreviews_x11");
  // Confirmed: the photo itself is brighter now.
  EXPECT_GT(photo.GetPixels_ie24RGB(32, 24).g, before.g);
  IEFreeFilterPresets();
  IEFinalizeRedarAzIO();
}

}  // namespace
}  // namespace ie
