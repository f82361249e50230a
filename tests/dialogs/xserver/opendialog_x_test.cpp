// The open dialog on a real X server: the platform's file dialog opens with
// the picture panel beside the list, a photo is selected in it, and a
// screenshot of the preview panel taken from the screen shows the photo.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QListView>
#include <QMouseEvent>
#include <QObject>
#include <QImage>
#include <QLabel>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <vector>

#include "imaging/dialogs/opendialog.h"
#include "imaging/formats/registry.h"
#include "imaging/io/iounit.h"
#include "imaging/io/redarazio.h"
#include "imaging/model/iebitmap.h"
#include "imaging/model/messages.h"
#include "imaging/vector/redarazvect.h"
#include "imaging/views/redarazview.h"
#include "platform/services/extctrls.h"
#include "tests/dialogs/xserver/dialogs_x.h"
#include "tests/support/annotfixture.h"
#include "tests/support/testdata.h"
#include "tests/support/xserver.h"

namespace ie {
namespace {

// The dialogs' start-up on a real X server.
class OpenDialogOnX : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(testsupport::RequireXServer());
    IEInitializeRedarAzIO();
    IERegisterFormatCodecs();
    IEFillDialogWords();
  }
  void TearDown() override { IEFinalizeRedarAzIO(); }
};

TEST_F(OpenDialogOnX, SelectingAPhotoShowsItInThePreviewPanel) {
  const std::string photo = testsupport::TestDataFile("photos/coffee_64x48.jpg");
  // What the photo looks like, read on its own.
  TRedarAzIO reader(nullptr);
  TIEBitmap original;
  reader.SetAttachedIEBitmap(&original);
  reader.LoadFromFile(photo);
  ASSERT_EQ(original.Width(), 64);

  SetUIServices(nullptr);  // the real dialogs
  TOpenRedarAzDialog dlg(nullptr);
  dlg.SetMsgLanguage(msEnglish);
  dlg.SetInitialDir(std::filesystem::path(photo).parent_path().string());

  QImage shot;
  bool previewed = false;
  int tries = 0;
  // Drives the running dialog: select the photo (again, until the folder's
  // listing is ready), wait for the preview, take the screenshot, close.
  // Pending steps die with the test: a later test's dialog never runs them.
  QObject timers;
  std::function<void()> step = [&] {
    QFileDialog* fd = xtest::RunningFileDialog(tries);
    if (fd == nullptr) return;
    if (!previewed) {
      // Click the photo in the list, once the folder's listing has it.
      xtest::SelectFileEntry(fd, photo);
      QTimer::singleShot(50, &timers, step);
      return;
    }
    // The preview view's area of the screen, as the X server shows it.
    shot = xtest::GrabClient(dlg.PreviewView());
    fd->reject();
  };
  dlg.OnSelectionChange = [&](TObject*) {
    if (dlg.PreviewView()->IEBitmap()->Width() == 64) {
      previewed = true;
      QTimer::singleShot(0, &timers, step);  // GrabClient paints the panel
    }
  };
  dlg.OnShow = [&](TObject*) { QTimer::singleShot(100, &timers, step); };
  EXPECT_FALSE(dlg.Execute());  // closed with Cancel after the screenshot

  ASSERT_TRUE(previewed) << "the photo was never previewed";
  ASSERT_FALSE(shot.isNull());
  shot.save(QString::fromStdString((std::filesystem::temp_directory_path() / "opendialog_preview.png").string()));
  ASSERT_GT(shot.width(), 100);
  // The panel shows the photo zoomed to fit: many colours, and the centre
  // of the screenshot has the colour of the photo's centre.
  std::set<QRgb> colours;
  for (int y = 0; y < shot.height(); ++y)
    for (int x = 0; x < shot.width(); ++x) colours.insert(shot.pixel(x, y) & 0xFFFFFF);
  EXPECT_GT(colours.size(), 200u);
  const QColor centre = shot.pixelColor(shot.width() / 2, shot.height() / 2);
  const TRGB want = original.GetPixels_ie24RGB(32, 24);
  EXPECT_NEAR(centre.red(), want.r, 40);
  EXPECT_NEAR(centre.green(), want.g, 40);
  EXPECT_NEAR(centre.blue(), want.b, 40);
}

// A TIFF page with stored annotations: the screenshot of the preview panel
// shows the marks over the page where the page has them.
TEST_F(OpenDialogOnX, ATiffsAnnotationsShowInThePreviewPanel) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "opendialog_annotations";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const std::string tif = (dir / "annotated.tif").string();
  annottest::WriteAnnotatedTIFF(tif);

  SetUIServices(nullptr);  // the real dialogs
  TOpenRedarAzDialog dlg(nullptr);
  dlg.SetMsgLanguage(msEnglish);
  dlg.SetShowAllFrames(false);
  dlg.SetInitialDir(dir.string());

  QImage shot;
  TPoint filled, hollow, empty;
  bool previewed = false;
  int tries = 0;
  // Pending steps die with the test: a later test's dialog never runs them.
  QObject timers;
  std::function<void()> step = [&] {
    QFileDialog* fd = xtest::RunningFileDialog(tries);
    if (fd == nullptr) return;
    if (!previewed) {
      xtest::SelectFileEntry(fd, tif);
      QTimer::singleShot(50, &timers, step);
      return;
    }
    TRedarAzVect* view = dlg.PreviewView();
    // Where the view shows the middle of the filled box, a point of the
    // hollow box's left side and a point of the page with no mark.
    filled = TPoint{view->XBmp2Scr(60), view->YBmp2Scr(20)};
    hollow = TPoint{view->XBmp2Scr(10), view->YBmp2Scr(20)};
    empty = TPoint{view->XBmp2Scr(95), view->YBmp2Scr(5)};
    shot = xtest::GrabClient(view);
    fd->reject();
  };
  dlg.OnSelectionChange = [&](TObject*) {
    if (dlg.PreviewView()->IEBitmap()->Width() == annottest::kPageWidth) {
      previewed = true;
      QTimer::singleShot(0, &timers, step);  // GrabClient paints the panel
    }
  };
  dlg.OnShow = [&](TObject*) { QTimer::singleShot(100, &timers, step); };
  EXPECT_FALSE(dlg.Execute());
  std::filesystem::remove_all(dir);

  ASSERT_TRUE(previewed) << "the page was never previewed";
  ASSERT_FALSE(shot.isNull());
  shot.save(QString::fromStdString((std::filesystem::temp_directory_path() / "opendialog_annotations.png").string()));
  const auto colourNear = [&](const TPoint& at, int r, int g, int b) {
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) {
        const QPoint q(at.X + dx, at.Y + dy);
        if (!shot.valid(q)) continue;
        const QColor c = shot.pixelColor(q);
        if (std::abs(c.red() - r) < 60 && std::abs(c.green() - g) < 60 && std::abs(c.blue() - b) < 60) return true;
      }
    return false;
  };
  EXPECT_TRUE(colourNear(filled, 0, 0, 255)) << filled.X << "," << filled.Y;
  EXPECT_TRUE(colourNear(hollow, 255, 0, 0)) << hollow.X << "," << hollow.Y;
  EXPECT_TRUE(colourNear(empty, 255, 255, 255)) << empty.X << "," << empty.Y;
}

// Clicked with the mouse, as a user picks files: each click previews the
// file clicked (the list makes a clicked entry current before it selects
// it), the first one too.
TEST_F(OpenDialogOnX, EachClickedFilePreviewsThatFile) {
  // Two pictures of different sizes in a folder of their own.
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "opendialog_clicks";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const std::vector<std::pair<std::string, QSize>> files = {{"a_red.png", {64, 48}}, {"b_blue.png", {40, 70}}};
  for (const auto& [name, size] : files) {
    QImage img(size, QImage::Format_RGB32);
    img.fill(name[2] == 'r' ? Qt::red : Qt::blue);
    ASSERT_TRUE(img.save(QString::fromStdString((dir / name).string())));
  }

  SetUIServices(nullptr);  // the real dialogs
  TOpenRedarAzDialog dlg(nullptr);
  dlg.SetMsgLanguage(msEnglish);
  dlg.SetInitialDir(dir.string());
  std::vector<int32_t> previewedWidths;  // the preview after each click
  bool lookInWhole = false;
  int lookInHeight = -1000;
  size_t next = 0;
  int tries = 0;
  // Pending steps die with the test: a later test's dialog never runs them.
  QObject timers;
  std::function<void()> step = [&] {
    QFileDialog* fd = xtest::RunningFileDialog(tries);
    if (fd == nullptr) return;
    if (next == files.size()) {
      // The folder row beside the preview panel: "Look in:" whole, its box
      // no taller than it wants (no empty band).
      if (auto* label = fd->findChild<QLabel*>(QStringLiteral("lookInLabel")))
        lookInWhole = label->width() >= label->sizeHint().width();
      if (auto* combo = fd->findChild<QWidget*>(QStringLiteral("lookInCombo")))
        lookInHeight = combo->height() - combo->sizeHint().height();
      fd->reject();
      return;
    }
    auto* list = fd->findChild<QListView*>(QStringLiteral("listView"));
    auto* model = fd->findChild<QFileSystemModel*>();
    const QModelIndex i =
        model != nullptr ? model->index(QString::fromStdString((dir / files[next].first).string())) : QModelIndex();
    const QRect r = list != nullptr && i.isValid() ? list->visualRect(i) : QRect();
    if (r.isEmpty()) {
      QTimer::singleShot(50, &timers, step);  // the listing is not ready yet
      return;
    }
    // A press and a release on the entry, as from the X server.
    QWidget* vp = list->viewport();
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(r.center()), QPointF(vp->mapToGlobal(r.center())),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(vp, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(r.center()), QPointF(vp->mapToGlobal(r.center())),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(vp, &release);
    previewedWidths.push_back(dlg.PreviewView()->IEBitmap()->Width());
    ++next;
    QTimer::singleShot(100, &timers, step);
  };
  dlg.OnShow = [&](TObject*) { QTimer::singleShot(100, &timers, step); };
  EXPECT_FALSE(dlg.Execute());
  std::filesystem::remove_all(dir);
  ASSERT_EQ(previewedWidths.size(), files.size()) << "the entries were not all clicked";
  for (size_t k = 0; k < files.size(); ++k)
    EXPECT_EQ(previewedWidths[k], files[k].second.width()) << "after clicking " << files[k].first;
  EXPECT_TRUE(lookInWhole) << "\"Look in:\" is cut";
  EXPECT_LE(lookInHeight, 2) << "the folder row is stretched by the preview panel";
  EXPECT_GE(lookInHeight, -2);
}

}  // namespace
}  // namespace ie
