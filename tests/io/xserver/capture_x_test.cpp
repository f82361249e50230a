// Screen capture on a real X server: the whole screen, the active window and
// its client area, with and without the arrow cursor; the active window of
// another program (tests/support/x11_window.cpp), with a frame like a window
// manager's, maximised or partly off the screen.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QCursor>
#include <QScreen>
#include <QElapsedTimer>
#include <QWidget>
#include <QWindow>

#include <string>
#include <vector>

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
    // On the screen and active, however long that takes (a generous
    // deadline only keeps a broken run from hanging); then painted, the
    // painting copied to the server before the captures, which go over the
    // same connection.
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 120000 && !window->windowHandle()->isExposed())
      QApplication::processEvents(QEventLoop::AllEvents, 50);
    window->activateWindow();
    window->windowHandle()->requestActivate();
    while (t.elapsed() < 120000 && (!window->isActiveWindow() || QGuiApplication::focusWindow() == nullptr))
      QApplication::processEvents(QEventLoop::AllEvents, 50);
    window->repaint();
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
  // The capture looks for the active window on a connection of its own:
  // the window's unmapping must be done on the server first. A grab on the
  // program's connection answers only after every request before it.
  window->hide();
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < 120000 && QGuiApplication::focusWindow())
    QApplication::processEvents(QEventLoop::AllEvents, 50);
  QGuiApplication::primaryScreen()->grabWindow(0, 0, 0, 1, 1);
  const int32_t w = image.Width();
  finishes = 0;
  io->CaptureFromScreen(iecsForegroundWindowClient, crNone);
  EXPECT_TRUE(io->Aborting());
  EXPECT_EQ(image.Width(), w);
  EXPECT_EQ(finishes, 1);
}

// Another program's window: started with its geometry and colours, and
// gone when the object goes (its standard input closes).
class ForeignWindow {
 public:
  explicit ForeignWindow(std::vector<std::string> Args) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      close(in[1]);
      close(out[0]);
      std::vector<char*> argv{const_cast<char*>(IE_X11_WINDOW)};
      for (std::string& a : Args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(IE_X11_WINDOW, argv.data());
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    stdin_ = in[1];
    char line[16] = {0};
    ready_ = read(out[0], line, 6) == 6 && std::string(line, 5) == "ready";
    close(out[0]);
  }
  ~ForeignWindow() {
    if (stdin_ >= 0) close(stdin_);
    if (pid_ > 0) {
      int status = 0;
      for (int i = 0; i < 100 && waitpid(pid_, &status, WNOHANG) == 0; ++i) usleep(20000);
      if (waitpid(pid_, &status, WNOHANG) == 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
      }
    }
  }
  bool Ready() const { return ready_; }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  bool ready_ = false;
};

TEST_F(Capture, AnotherProgramsWindowAndItsClientArea) {
  auto frame = [](TRGB p) { return p.r == 0x20 && p.g == 0x90 && p.b == 0x30; };
  auto client = [](TRGB p) { return p.r == 0x10 && p.g == 0x30 && p.b == 0xC0; };
  struct Case {
    const char* name;
    std::vector<std::string> args;  // x y width height: frame 209030, client 1030C0, inset 4, title 20
    int32_t width, height;          // of the window capture
    TPoint framePixel, clientPixel;
    TPoint black;                   // a pixel beyond the screen; (-1, -1): none
  } cases[] = {
      {"on the screen", {"300", "200", "160", "90"}, 160, 90, {2, 2}, {10, 30}, {-1, -1}},
      // Maximised: its frame starts left of and above the screen, the capture
      // at the screen's edge, as wide as the screen.
      {"maximised", {"-10", "-6", "1044", "780", "max"}, 1024, 768, {0, 0}, {20, 20}, {-1, -1}},
      // Not maximised, partly off the screen: the whole window, black where
      // the screen ends.
      {"off the screen", {"-10", "-6", "160", "90"}, 160, 90, {12, 8}, {20, 30}, {5, 3}},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args(c.args.begin(), c.args.begin() + 4);
    args.insert(args.end(), {"209030", "1030C0", "4", "20"});
    if (c.args.size() > 4) args.push_back(c.args[4]);
    ForeignWindow other(args);
    ASSERT_TRUE(other.Ready()) << "the other program's window did not start";
    io->CaptureFromScreen(iecsForegroundWindowClient, crNone);
    ASSERT_FALSE(io->Aborting());
    EXPECT_EQ(image.Width(), std::stoi(c.args[2]) - 8);
    EXPECT_EQ(image.Height(), std::stoi(c.args[3]) - 24);
    EXPECT_TRUE(client(image.GetPixels_ie24RGB(image.Width() / 2, image.Height() / 2)));
    io->CaptureFromScreen(iecsForegroundWindow, crNone);
    ASSERT_FALSE(io->Aborting());
    EXPECT_EQ(image.Width(), c.width);
    EXPECT_EQ(image.Height(), c.height);
    EXPECT_TRUE(frame(image.GetPixels_ie24RGB(c.framePixel.X, c.framePixel.Y)));
    EXPECT_TRUE(client(image.GetPixels_ie24RGB(c.clientPixel.X, c.clientPixel.Y)));
    if (c.black.X >= 0) {
      EXPECT_EQ(image.GetPixels_ie24RGB(c.black.X, c.black.Y), (TRGB{0, 0, 0}));
    }
  }
}

}  // namespace
