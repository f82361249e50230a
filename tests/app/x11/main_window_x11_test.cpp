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

#include "app/controls/lbspeedbutton.h"
#include "imaging/views/imagegrid.h"
#include "imaging/views/redarazview.h"
#include "platform/core/threads.h"
#include "platform/windowing/application.h"
#include "tests/app/x11/screenshots.h"
#include "tests/support/guiloop.h"
#include "tests/support/hair_app_fixture.h"

namespace hair::test {
namespace {

using MainWindowOnX = HairAppFixture;

// However loaded the machine, a window maps and a strip loads well within
// this.
constexpr int kDeadlineMs = 120000;

QWidget* TopLevelTitled(const QString& Title) {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && w->windowTitle() == Title) return w;
  return nullptr;
}

QWidget* ExposedTitled(const QString& Title) {
  QWidget* w = TopLevelTitled(Title);
  return Exposed(w) ? w : nullptr;
}

QColor Expected(TColor C) { return QColor(C & 0xFF, (C >> 8) & 0xFF, (C >> 16) & 0xFF); }

TEST_F(MainWindowOnX, MapsPaintsItsTabsAndLooksAsStored) {
  WriteSampleData();
  Create();
  main->Show();
  main->Activate();
  // The window on the screen, its first activation done and both strips
  // loaded, however long that takes.
  const auto idle = [&] {
    return main->IEMV_Fotos->JobsRunning() == 0 && main->IEMV_Fotos->JobsWaiting() == 0 &&
           main->IEMV_Styles->JobsRunning() == 0 && main->IEMV_Styles->JobsWaiting() == 0;
  };
  plat::test::ProcessUntil(
      [&] { return ExposedTitled("  Plexaro 7.1") != nullptr && !main->State().UM_ACTIVATE && idle(); }, kDeadlineMs);
  EXPECT_FALSE(main->State().UM_ACTIVATE) << "the first activation did not happen";
  EXPECT_TRUE(idle()) << "the strips are still loading";
  QWidget* w = TopLevelTitled("  Plexaro 7.1");
  ASSERT_NE(w, nullptr) << "no visible top-level window titled like the main window";
  ASSERT_NE(w->windowHandle(), nullptr);
  EXPECT_TRUE(w->windowHandle()->isExposed()) << "the window is not mapped";

  // What the X server shows of the window.
  const QImage shot = Screenshot(w);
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
  const std::string stored = StoredAppPicture("main_window_x11.png");
  if (const char* out = std::getenv("HAIR_WRITE_SCREENSHOT")) {
    small.save(QString::fromLocal8Bit(out));
    shot.save(QString::fromLocal8Bit(out) + ".full.png");
    GTEST_SKIP() << "screenshot written to " << out;
  }
  ExpectLooksAsStored(small, stored);
}

// On the X server: open the sample photo, lay style 1, drag the style with
// the mouse, and read back from the screen that the hair is where the drag
// put it and that the photo shows where the hair was.
TEST_F(MainWindowOnX, DraggedStyleShowsWhereTheDragPutIt) {
  CopySampleData();
  Create();
  main->Show();
  main->Activate();
  ASSERT_TRUE(plat::test::ProcessUntil(
      [&] { return ExposedTitled(QString::fromStdString(main->Caption())) != nullptr; }, kDeadlineMs))
      << "the window never showed";
  OpenPhoto(root / "Photos" / "Mold.JPG");
  ASSERT_EQ(main->Image1->LayersCount(), 2);
  ASSERT_EQ(main->Image1->ZoomX(), 100);
  main->BT_SCROLLClick(main->BT_SCROLL);
  ie::TIELayer* style = main->Image1->Layer(1);
  ie::TIEBitmap* hair = style->Bitmap();
  ie::TIEBitmap* photo = main->Image1->Layer(0)->Bitmap();
  // Press on the hair (the first opaque pixel of the middle column).
  TPoint grab{hair->Width() / 2, 0};
  while (grab.Y < hair->Height() && hair->GetAlpha(grab.X, grab.Y) != 255) ++grab.Y;
  ASSERT_LT(grab.Y, hair->Height());
  const TPoint move{170, 90};
  // The view shows the photo at 100 %, centred: bitmap points to the
  // view's client points.
  const auto client = [&](int x, int y) { return TPoint{main->Image1->XBmp2Scr(x), main->Image1->YBmp2Scr(y)}; };
  {
    ViewMouse mouse(main->Image1);
    mouse.Drag({client(grab.X, grab.Y), client(grab.X + move.X / 2, grab.Y + move.Y / 2),
                client(grab.X + move.X, grab.Y + move.Y)});
  }
  ASSERT_EQ(style->PosX, move.X);
  ASSERT_EQ(style->PosY, move.Y);
  main->Image1->Invalidate();

  QWidget* w = TopLevelTitled(QString::fromStdString(main->Caption()));
  ASSERT_NE(w, nullptr) << "no visible window titled " << main->Caption();
  const QImage shot = Screenshot(w);
  const QPoint origin = w->mapToGlobal(QPoint(0, 0));
  const TPoint view = main->Image1->ClientToScreen({0, 0});
  auto screen = [&](int x, int y) {
    const TPoint c = client(x, y);
    return QColor(shot.pixel(view.X - origin.x() + c.X, view.Y - origin.y() + c.Y));
  };
  auto near = [](const QColor& a, const ie::TRGB& b) {
    return std::abs(a.red() - b.r) <= 3 && std::abs(a.green() - b.g) <= 3 && std::abs(a.blue() - b.b) <= 3;
  };
  // Points of the hair at its new place show the hair; the same points at
  // the old place, now outside the style, show the photo.
  int hairChecked = 0, photoChecked = 0;
  for (int y = 0; y < hair->Height(); y += 23)
    for (int x = 0; x < hair->Width(); x += 19) {
      if (hair->GetAlpha(x, y) != 255) continue;
      EXPECT_TRUE(near(screen(move.X + x, move.Y + y), hair->GetPixels(x, y))) << "hair " << x << "," << y;
      ++hairChecked;
      // Not where the style's box and grips are drawn, nor under its hair.
      const int bx = x - move.X, by = y - move.Y, bw = hair->Width(), bh = hair->Height();
      const bool nearBox = bx > -8 && by > -8 && bx < bw + 8 && by < bh + 8 &&
                           !(bx > 8 && by > 8 && bx < bw - 8 && by < bh - 8);
      if (nearBox || (bx >= 0 && by >= 0 && bx < bw && by < bh && hair->GetAlpha(bx, by) != 0)) continue;
      EXPECT_TRUE(near(screen(x, y), photo->GetPixels(x, y))) << "photo " << x << "," << y;
      ++photoChecked;
    }
  EXPECT_GT(hairChecked, 20);
  EXPECT_GT(photoChecked, 10);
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
