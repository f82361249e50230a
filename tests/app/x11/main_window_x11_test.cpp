// The program's main window on a real X server: it maps, its side panel
// paints its tabs, and a screenshot of it matches the stored picture within a
// tolerance. Needs DISPLAY (tools/test.sh starts a virtual X server).
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "imaging/views/imagegrid.h"
#include "imaging/views/redarazview.h"
#include "platform/core/threads.h"
#include "platform/windowing/application.h"
#include "tests/support/hair_app_fixture.h"

namespace hair::test {
namespace {

using MainWindowOnX = HairAppFixture;

// Handles messages for about Ms milliseconds.
void Pump(int Ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(Ms);
  while (std::chrono::steady_clock::now() < end) {
    Application->ProcessMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

QWidget* TopLevelTitled(const QString& Title) {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && w->windowTitle() == Title) return w;
  return nullptr;
}

QColor Expected(TColor C) { return QColor(C & 0xFF, (C >> 8) & 0xFF, (C >> 16) & 0xFF); }

TEST_F(MainWindowOnX, MapsPaintsItsTabsAndLooksAsStored) {
  WriteSampleData();
  Create();
  main->Show();
  main->Activate();
  Pump(300);
  for (int i = 0; i < 200 && (main->IEMV_Fotos->JobsRunning() > 0 || main->IEMV_Fotos->JobsWaiting() > 0 ||
                              main->IEMV_Styles->JobsRunning() > 0 || main->IEMV_Styles->JobsWaiting() > 0);
       ++i)
    Pump(20);
  Pump(300);
  EXPECT_FALSE(main->State().UM_ACTIVATE) << "the first activation did not happen";
  QWidget* w = TopLevelTitled("  Plexaro 7.1");
  ASSERT_NE(w, nullptr) << "no visible top-level window titled like the main window";
  ASSERT_NE(w->windowHandle(), nullptr);
  EXPECT_TRUE(w->windowHandle()->isExposed()) << "the window is not mapped";

  // What the X server shows of the window.
  const QImage shot = w->screen()->grabWindow(w->winId()).toImage().convertToFormat(QImage::Format_RGB32);
  ASSERT_FALSE(shot.isNull());
  ASSERT_GE(shot.width(), main->ClientWidth());
  TSidePanel* pc = main->jvPageControl1;
  auto at = [&](const TRect& Tab, int Dx, int Dy) {
    return QColor(shot.pixel(pc->Left() + Tab.Right + Dx, pc->Top() + Tab.Bottom + Dy));
  };
  EXPECT_EQ(at(pc->TabRect(0), -6, -3), Expected(kPanelGreen)) << "active tab";
  for (int tab = 1; tab < 6; ++tab) EXPECT_EQ(at(pc->TabRect(tab), -6, -3), Expected(kMoneyGreen)) << "tab " << tab;
  EXPECT_EQ(QColor(shot.pixel(main->Image1->Left() + 5, main->Image1->Top() + 5)), Expected(kMoneyGreen));

  // Against the stored picture, at a quarter of the size.
  const QImage small = shot.copy(0, 0, main->ClientWidth(), main->ClientHeight())
                           .scaled(main->ClientWidth() / 4, main->ClientHeight() / 4, Qt::IgnoreAspectRatio,
                                   Qt::SmoothTransformation);
  const std::string stored = std::string(std::getenv("IE_TEST_DATA") ? std::getenv("IE_TEST_DATA") : "tests/data") +
                             "/app/main_window_x11.png";
  if (const char* out = std::getenv("HAIR_WRITE_SCREENSHOT")) {
    small.save(QString::fromLocal8Bit(out));
    shot.save(QString::fromLocal8Bit(out) + ".full.png");
    GTEST_SKIP() << "screenshot written to " << out;
  }
  QImage ref(QString::fromStdString(stored));
  ASSERT_FALSE(ref.isNull()) << stored;
  ref = ref.convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(ref.size(), small.size());
  int64_t sum = 0, far = 0;
  for (int y = 0; y < ref.height(); ++y)
    for (int x = 0; x < ref.width(); ++x) {
      const QColor a(ref.pixel(x, y)), b(small.pixel(x, y));
      const int d = std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                              std::abs(a.blue() - b.blue())});
      sum += d;
      if (d > 48) ++far;
    }
  const double pixels = static_cast<double>(ref.width()) * ref.height();
  EXPECT_LT(sum / pixels, 6.0) << "mean difference from the stored picture";
  EXPECT_LT(far / pixels, 0.03) << "share of pixels far from the stored picture";
}

}  // namespace
}  // namespace hair::test

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == '\0') {
    std::fprintf(stderr,
                 "test_app_x11: DISPLAY is not set; this test needs an X server (tools/test.sh starts Xvfb, "
                 "or run it under xvfb-run -a)\n");
    return 1;
  }
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  QApplication app(argc, argv);
  plat::SetGuiThread();
  return RUN_ALL_TESTS();
}
