// The multi-image print dialog on a real X server: a sheet of four coloured
// images is previewed, and a screenshot of the preview taken from the screen
// shows the four colours.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QLineEdit>
#include <QTimer>
#include <cstdlib>
#include <filesystem>

#include "imaging/dialogs/dialogsunit.h"
#include "imaging/dialogs/multiprintdialog.h"
#include "imaging/io/iounit.h"
#include "imaging/model/iebitmap.h"
#include "imaging/views/imagegrid.h"
#include "imaging/views/redarazview.h"
#include "platform/services/printers.h"
#include "platform/services/uiservices.h"
#include "platform/windowing/application.h"
#include "tests/dialogs/xserver/dialogs_x.h"
#include "tests/support/xserver.h"

namespace ie {
namespace {

// Both tests drive a modal dialog from inside: the call that opens it returns only when it closes,
// so a single-shot timer set beforehand runs a step function that re-arms itself until the dialog
// is ready, acts on it and closes it. The step writes its findings into locals of the test, which
// are checked once the call is back. Each test puts a printer with its own device in place through
// SetPrinter and hands the previous one back at the end.
TEST(PrintDialogOnX, TheSheetPreviewShowsTheImagesOnScreen) {
  ASSERT_NO_FATAL_FAILURE(testsupport::RequireXServer());
  IEInitializeRedarAzIO();
  IERegisterDialogsUnits();
  IEFillDialogWords();
  std::vector<std::unique_ptr<TPrinterDevice>> devices;
  devices.push_back(std::make_unique<TMemoryPrinterDevice>("memory", 50));
  auto previousPrinter = SetPrinter(std::make_unique<TPrinter>(std::move(devices)));

  const TRGB colours[4] = {{0, 0, 220}, {0, 200, 0}, {220, 0, 0}, {0, 220, 220}};  // b, g, r
  TRedarAzMView grid(nullptr);
  TRedarAzMIO mio;
  mio.SetAttachedMView(&grid);
  mio.SetMsgLanguage(msEnglish);
  for (const TRGB& c : colours) {
    TIEBitmap b(80, 60, ie24RGB);
    for (int y = 0; y < 60; ++y)
      for (int x = 0; x < 80; ++x) b.SetPixels_ie24RGB(x, y, c);
    grid.AppendImage(&b);
  }
  // Two columns by two rows hold the four images on a single sheet, which is why the caption is
  // expected to say page 1 of 1.
  TIOPrintPreviewParams& pp = mio.PrintPreviewParams();
  pp.ThumbnailColumns = 2;
  pp.ThumbnailRows = 2;
  pp.ThumbnailStyle = ptFlat;

  QImage shot;
  std::string caption;
  int tries = 0;
  std::function<void()> step = [&] {
    auto* f = dynamic_cast<TfiePrnForm3*>(Screen->ActiveForm());
    // Every pass counts here, whether it waits for the form, draws the preview or takes the
    // picture.
    if (++tries > xtest::kStepTries) return;
    if (f == nullptr || f->RedarAzMView1->ImageCount() != 4) {
      QTimer::singleShot(50, step);
      return;
    }
    // An empty caption marks the first pass with the form ready: the preview is made now, and the
    // picture is left to the next pass, 50 ms later.
    if (caption.empty()) {
      f->PrintPreview(f->tmrUpdatePreview);
      caption = f->Caption();
      QTimer::singleShot(50, step);  // GrabClient paints the preview
      return;
    }
    shot = xtest::GrabClient(f->RedarAzView1);
    // Closing with mrCancel ends the modal call, and makes it return the false expected below.
    f->SetModalResult(mrCancel);
  };
  QTimer::singleShot(100, step);
  EXPECT_FALSE(mio.DoPrintPreviewDialog("x", false, "", true));

  EXPECT_EQ(caption, "Print (Page 1 of 1)");
  ASSERT_FALSE(shot.isNull()) << "no screenshot was taken";
  shot.save(QString::fromStdString((std::filesystem::temp_directory_path() / "printdialog_preview.png").string()));
  // Each image's colour covers a good part of the screenshot.
  for (const TRGB& c : colours) {
    int n = 0;
    for (int y = 0; y < shot.height(); ++y)
      for (int x = 0; x < shot.width(); ++x) {
        const QColor q = shot.pixelColor(x, y);
        // Any two of the four colours differ by at least 200 in some channel, so with a tolerance
        // of 30 no pixel counts for two of them: red and yellow, for instance, are 0 and 220 in
        // green.
        if (std::abs(q.red() - c.r) < 30 && std::abs(q.green() - c.g) < 30 && std::abs(q.blue() - c.b) < 30) ++n;
      }
    // One fortieth of the area: a 400 x 300 picture needs more than 3000 pixels of each colour.
    EXPECT_GT(n, shot.width() * shot.height() / 40) << int(c.r) << "," << int(c.g) << "," << int(c.b);
  }
  mio.SetAttachedMView(nullptr);
  SetPrinter(std::move(previousPrinter));
  IEFinalizeRedarAzIO();
}

// The set-up dialog of the window system: a PDF file named there is where
// the PDF printer's next print goes.
TEST(PrinterSetupOnX, TheFileNamedInTheSetUpTakesTheNextPdfPrint) {
  ASSERT_NO_FATAL_FAILURE(testsupport::RequireXServer());
  std::vector<std::unique_ptr<TPrinterDevice>> devices;
  auto pdf = std::make_unique<TPdfPrinterDevice>(72);
  // The printer takes ownership of the device below; this plain pointer serves to read the chosen
  // file, before the previous printer is put back.
  TPdfPrinterDevice* device = pdf.get();
  devices.push_back(std::move(pdf));
  auto previousPrinter = SetPrinter(std::make_unique<TPrinter>(std::move(devices)));
  auto previousServices = SetUIServices(nullptr);  // the real dialogs
  const std::string file = (std::filesystem::temp_directory_path() / "setup_chosen.pdf").string();
  bool named = false;
  int tries = 0;
  std::function<void()> step = [&] {
    auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (d == nullptr && ++tries < xtest::kStepTries) {
      QTimer::singleShot(50, step);
      return;
    }
    if (d == nullptr) return;
    if (auto* name = d->findChild<QLineEdit*>(QStringLiteral("filename")); name != nullptr && name->isEnabled()) {
      name->setText(QString::fromStdString(file));
      named = true;
      d->accept();
    } else {
      // Without an enabled file name field the dialog is still closed, so the modal call returns
      // and the expectation on named reports it.
      d->reject();
    }
  };
  QTimer::singleShot(100, step);
  const bool confirmed = UIServices().PrinterSetupDialog(*Printer());
  SetUIServices(std::move(previousServices));
  EXPECT_TRUE(named) << "the set-up dialog offered no file name for the PDF printer";
  EXPECT_TRUE(confirmed);
  EXPECT_EQ(device->OutputFile(), file);
  SetPrinter(std::move(previousPrinter));
}

}  // namespace
}  // namespace ie
