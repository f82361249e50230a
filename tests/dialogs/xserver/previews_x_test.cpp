// On a real X server: the save-parameters dialog opened through
// TRedarAzIO::DoPreviews on a photo, photographed from the screen, and
// confirmed with OK.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>

#include "imaging/dialogs/previewsdialog.h"
#include "imaging/formats/registry.h"
#include "imaging/io/ioparams.h"
#include "imaging/io/iounit.h"
#include "imaging/io/redarazio.h"
#include "imaging/model/iebitmap.h"
#include "imaging/model/messages.h"
#include "imaging/views/redarazview.h"
#include "platform/services/comctrls.h"
#include "platform/services/stdctrls.h"
#include "platform/services/uiservices.h"
#include "platform/windowing/application.h"
#include "tests/dialogs/xserver/dialogs_x.h"
#include "tests/support/testdata.h"
#include "tests/support/xserver.h"

namespace ie {
namespace {

TEST(PreviewsDialogOnX, OpensOnAPhotoAndShowsSourceAndResult) {
  ASSERT_NO_FATAL_FAILURE(testsupport::RequireXServer());

  IEInitializeRedarAzIO();
  IERegisterFormatCodecs();
  IEFillDialogWords();
  IEInstallPreviewsDialog();
  SetUIServices(nullptr);

  TIEBitmap photo;
  TRedarAzIO io(nullptr);
  io.SetAttachedIEBitmap(&photo);
  io.LoadFromFile(testsupport::TestDataFile("photos/coffee_64x48.jpg"));
  ASSERT_EQ(photo.Width(), 64);
  io.SetMsgLanguage(msEnglish);
  io.SetSimplifiedParamsDialogs(false);
  io.Params().SetFileType(ioJPEG);

  QImage shot;
  int tries = 0;
  TfIOPreviews* seen = nullptr;
  std::function<void()> step = [&] {
    auto* form = dynamic_cast<TfIOPreviews*>(Screen->ActiveForm());
    if (form == nullptr || !form->Initialized()) {
      if (++tries < xtest::kStepTries) QTimer::singleShot(50, step);
      return;
    }
    seen = form;
    // The form's client area, as the X server shows it; grabbed again until
    // the window is on the screen with its views painted (a loaded machine
    // maps and paints late).
    shot = xtest::GrabClient(form);
    std::set<QRgb> seenColours;
    for (int y = 23; y < std::min(shot.height(), 158); y += 3)
      for (int x = 10; x < std::min(shot.width(), 201); x += 3) seenColours.insert(shot.pixel(x, y) & 0xFFFFFF);
    if (seenColours.size() < 20 && ++tries < xtest::kStepTries) {
      QTimer::singleShot(50, step);
      return;
    }
    form->TrackBar13->SetPosition(42);
    form->Button1->Click();
  };
  QTimer::singleShot(300, step);
  EXPECT_TRUE(io.DoPreviews(TPreviewParams{ppAUTO}));
  ASSERT_NE(seen, nullptr) << "the dialog never showed";
  ASSERT_FALSE(shot.isNull());
  shot.save(QString::fromStdString((std::filesystem::temp_directory_path() / "previews_dialog.png").string()));
  EXPECT_EQ(io.Params().JPEG_Quality(), 42);
  EXPECT_EQ(io.Params().FileType(), ioJPEG);
  // Both views show the photo: the source's and the result's areas hold
  // many colours, close to each other at their centres.
  auto colours = [&shot](int x0, int y0, int w, int h) {
    std::set<QRgb> c;
    for (int y = y0; y < y0 + h; ++y)
      for (int x = x0; x < x0 + w; ++x) c.insert(shot.pixel(x, y) & 0xFFFFFF);
    return c.size();
  };
  EXPECT_GT(colours(10, 23, 191, 135), 200u);
  EXPECT_GT(colours(227, 23, 191, 135), 200u);
  const QColor a = shot.pixelColor(10 + 95, 23 + 67), b = shot.pixelColor(227 + 95, 23 + 67);
  EXPECT_NEAR(a.red(), b.red(), 40);
  EXPECT_NEAR(a.green(), b.green(), 40);
  EXPECT_NEAR(a.blue(), b.blue(), 40);
  IEFinalizeRedarAzIO();
}

}  // namespace
}  // namespace ie
