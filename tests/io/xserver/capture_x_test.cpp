// Screen capture on a real X server: the whole screen, the active window and
// its client area, with and without the arrow cursor.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QScreen>
#include <QElapsedTimer>
#include <QWidget>
#include <QWindow>

#include "imaging/io/iounit.h"
#include "imaging/io/redarazio.h"
#include "imaging/model/libinit.h"

using namespace ie;

namespace {

class Capture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(qApp, nullptr) << "no X display (DISPLAY): tools/test.sh starts one";
    IEInitializeRedarAzIO();
    io = TRedarAzIO::CreateFromBitmap(&image);
    io->OnFinishWork = [this](TObject*) { ++finishes; };
    window = std::make_unique<QWidget>();
    window->setWindowFlags(Qt::FramelessWindowHint);
    window->setStyleSheet("background-color: rgb(200, 30, 40);");
    window->setAutoFillBackground(true);
    window->setGeometry(60, 70, 120, 80);
    window->show();
    window->activateWindow();
    window->windowHandle()->requestActivate();
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 5000 && (!window->isActiveWindow() || QGuiApplication::focusWindow() == nullptr))
      QApplication::processEvents(QEventLoop::AllEvents, 50);
    for (int i = 0; i < 20; ++i) QApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  void TearDown() override {
    window.reset();
    io.reset();
    IEFinalizeRedarAzIO();
  }
  static bool Red(TRGB p) { return p.r == 200 && p.g == 30 && p.b == 40; }
  TIEBitmap image;
  std::unique_ptr<TRedarAzIO> io;
  std::unique_ptr<QWidget> window;
  int finishes = 0;
};

TEST_F(Capture, ScreenWithAndWithoutTheArrow) {
  QCursor::setPos(20, 20);
  QApplication::processEvents();
  io->CaptureFromScreen(iecsScreen, crNone);
  ASSERT_FALSE(io->Aborting());
  const QRect screen = QGuiApplication::primaryScreen()->virtualGeometry();
  EXPECT_EQ(image.Width(), screen.width());
  EXPECT_EQ(image.Height(), screen.height());
  EXPECT_EQ(image.PixelFormat(), ie24RGB);
  EXPECT_EQ(io->Params().DpiX(), IEScreenDpiX);
  EXPECT_TRUE(Red(image.GetPixels_ie24RGB(100, 100)));
  const TRGB under = image.GetPixels_ie24RGB(21, 25);
  EXPECT_EQ(finishes, 1);
  // The arrow: its black tip at the pointer, white inside.
  io->CaptureFromScreen(iecsScreen, 0);
  const TRGB tip = image.GetPixels_ie24RGB(20, 20), inside = image.GetPixels_ie24RGB(21, 25);
  EXPECT_EQ(tip, (TRGB{0, 0, 0}));
  EXPECT_EQ(inside, (TRGB{255, 255, 255}));
  EXPECT_NE(inside, under);
}

TEST_F(Capture, ActiveWindowAndItsClientArea) {
  ASSERT_NE(QGuiApplication::focusWindow(), nullptr) << "the test window did not become active";
  io->CaptureFromScreen(iecsForegroundWindowClient, crNone);
  ASSERT_FALSE(io->Aborting());
  EXPECT_EQ(image.Width(), 120);
  EXPECT_EQ(image.Height(), 80);
  EXPECT_TRUE(Red(image.GetPixels_ie24RGB(0, 0)));
  EXPECT_TRUE(Red(image.GetPixels_ie24RGB(119, 79)));
  io->CaptureFromScreen(iecsForegroundWindow, crNone);
  EXPECT_GE(image.Width(), 120);
  // Without an active window nothing is captured and the image stays.
  window->hide();
  for (int i = 0; i < 20 && QGuiApplication::focusWindow(); ++i) QApplication::processEvents(QEventLoop::AllEvents, 20);
  const int32_t w = image.Width();
  finishes = 0;
  io->CaptureFromScreen(iecsForegroundWindowClient, crNone);
  EXPECT_TRUE(io->Aborting());
  EXPECT_EQ(image.Width(), w);
  EXPECT_EQ(finishes, 1);
}

}  // namespace
