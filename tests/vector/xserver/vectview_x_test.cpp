// A vector view in a real window on the X server: a box put with the mouse
// (a drag in the box mode), selected with its grips shown, beside a line
// with an arrow and a half transparent ellipse. A screenshot of the view
// taken from the screen is compared with a stored picture
// (tests/data/vector/xview.png; IE_UPDATE_GOLDEN=1 writes it).
#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPixmap>
#include <QScreen>
#include <QThread>
#include <QWidget>
#include <QWindow>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "imaging/vector/redarazvect.h"
#include "platform/windowing/application.h"
#include "platform/windowing/forms.h"
#include "tests/support/guiloop.h"
#include "tests/support/testdata.h"

namespace ie {
namespace {

void Flush() {
  for (int i = 0; i < 20; ++i) {
    Application->ProcessMessages();
    QThread::msleep(10);
  }
}

// The Qt widget of a control's window: the one under its client origin.
QWidget* WidgetAt(TControl* c) {
  const TPoint o = c->ClientToScreen(TPoint{0, 0});
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (!top->isVisible()) continue;
    if (QWidget* w = top->childAt(top->mapFromGlobal(QPoint(o.X, o.Y)))) return w;
  }
  return nullptr;
}

void SendMouse(TControl* c, QEvent::Type t, int x, int y, Qt::MouseButtons held) {
  QWidget* w = WidgetAt(c);
  ASSERT_NE(w, nullptr);
  const TPoint s = c->ClientToScreen(TPoint{x, y});
  const QPoint global(s.X, s.Y);
  // The pointer of the X server goes there too, as a user's would.
  QCursor::setPos(global);
  QMouseEvent e(t, QPointF(w->mapFromGlobal(global)), QPointF(global),
                t == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, held, Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}

TEST(VectViewOnX, ObjectsAndGripsOnTheScreen) {
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == 0 || QApplication::instance() == nullptr)
    FAIL() << "DISPLAY is not set: this test needs an X server (run it under Xvfb, e.g. xvfb-run)";

  auto form = std::make_unique<TForm>(nullptr);
  form->SetBounds(40, 40, 260, 200);
  auto* view = new TRedarAzVect(form.get());
  view->SetBorderStyle(bsNone);
  view->SetParent(form.get());
  view->SetBounds(0, 0, 200, 140);
  view->SetBackground(0x808080);
  form->Show();
  // The window on the screen: the server mapped it and the program heard of
  // it (its first exposure).
  QWidget* window = nullptr;
  ASSERT_TRUE(plat::test::ProcessUntil(
      [&] {
        QWidget* w = WidgetAt(form.get());
        window = w != nullptr ? w->window() : nullptr;
        return window != nullptr && window->windowHandle() != nullptr && window->windowHandle()->isExposed();
      },
      120000))
      << "the window never showed";
  Flush();
  view->IEBitmap()->Allocate(200, 140, ie24RGB);
  view->IEBitmap()->Fill(0xE0F0FF);
  view->Update();
  Flush();
  // The image fills the client at 100 %: client and image coordinates agree.
  ASSERT_EQ(view->XBmp2Scr(10), 10);
  ASSERT_EQ(view->YBmp2Scr(10), 10);

  view->SetObjPenColor(-1, 0x000000);
  view->SetObjBrushStyle(-1, bsClear);
  const int32_t line = view->AddNewObject(iekLINE, Rect(10, 120, 90, 20), 0x800000);
  view->SetObjPenWidth(line, 3);
  view->SetObjEndShape(line, iesOUTARROW);
  const int32_t ellipse = view->AddNewObject(iekELLIPSE, Rect(60, 50, 180, 130), 0x0000C0);
  view->SetObjBrushStyle(ellipse, bsSolid);
  view->SetObjBrushColor(ellipse, 0x00C000);
  view->SetObjTransparency(ellipse, 128);
  view->SetMouseInteractVt(TIEMouseInteractVt{miPutBox});
  SendMouse(view, QEvent::MouseButtonPress, 110, 15, Qt::LeftButton);
  for (int i = 1; i <= 5; ++i) SendMouse(view, QEvent::MouseMove, 110 + 12 * i, 15 + 8 * i, Qt::LeftButton);
  SendMouse(view, QEvent::MouseButtonRelease, 170, 55, Qt::NoButton);
  ASSERT_EQ(view->ObjectsCount(), 3);
  ASSERT_EQ(view->SelObjectsCount(), 1);
  TRect box;
  view->GetObjRect(view->SelObjects(0), box);
  EXPECT_EQ(box, Rect(110, 15, 170, 55));
  view->Update();
  Flush();
  // Painted anew: the painting and its copy to the server are done before
  // the grab, which goes over the same connection.
  window->repaint();

  const TPoint p = view->ClientToScreen(TPoint{0, 0});
  QImage shot = QGuiApplication::primaryScreen()
                    ->grabWindow(0, p.X, p.Y, view->ClientWidth(), view->ClientHeight())
                    .toImage()
                    .convertToFormat(QImage::Format_RGB888);
  ASSERT_EQ(shot.width(), 200);
  shot.save(QString::fromStdString((std::filesystem::temp_directory_path() / "vectview_x.png").string()));
  const QString golden = QString::fromStdString(testsupport::TestDataPath("vector/xview.png"));
  if (const char* u = std::getenv("IE_UPDATE_GOLDEN"); u != nullptr && std::string(u) == "1") {
    ASSERT_TRUE(shot.save(golden, "PNG"));
    return;
  }
  QImage want(golden);
  ASSERT_FALSE(want.isNull()) << "missing " << golden.toStdString() << " (run once with IE_UPDATE_GOLDEN=1)";
  want = want.convertToFormat(QImage::Format_RGB888);
  ASSERT_EQ(want.size(), shot.size());
  // Smoothing may differ by a step of rounding: count pixels off by more.
  int differing = 0;
  for (int y = 0; y < shot.height(); ++y)
    for (int x = 0; x < shot.width(); ++x) {
      const QColor a = shot.pixelColor(x, y), b = want.pixelColor(x, y);
      if (std::abs(a.red() - b.red()) > 8 || std::abs(a.green() - b.green()) > 8 || std::abs(a.blue() - b.blue()) > 8)
        ++differing;
    }
  EXPECT_EQ(differing, 0);
}

}  // namespace
}  // namespace ie
