/*
 * Copies the screen or a window, with or without its frame, into a pf24bit bitmap, and supplies
 * the cursor position and an arrow drawing. GrabScreenSource chooses the path: on the xcb
 * platform, window sources go through X11ForegroundArea and GrabX11Area; otherwise
 * ScreenCaptureRect finds the rectangle and GrabScreenRect copies it. Both paths report the copied
 * area's top left in screen coordinates.
 */
#include "platform/windowing/screencapture.h"

#include <QCursor>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QWindow>
#include <algorithm>
#include <cstring>

#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"
#include "platform/windowing/screencapture_x11_p.h"

namespace plat {

namespace {

// An empty rectangle means there is no GUI application or no screen; callers test for that before
// using the primary screen.
QRect VirtualScreen() {
  QScreen* s = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::primaryScreen() : nullptr;
  return s ? s->virtualGeometry() : QRect();
}

}  // namespace

bool ScreenCaptureRect(TScreenCaptureSource Source, TRect& R) {
  const QRect all = VirtualScreen();
  if (all.isEmpty()) return false;
  QRect r = all;
  if (Source != scsScreen) {
    // focusWindow knows only this application's windows, so the call fails while another program
    // has the focus.
    QWindow* w = QGuiApplication::focusWindow();
    if (!w || !w->isVisible()) return false;
    r = Source == scsActiveWindow ? w->frameGeometry() : w->geometry();
    // A window wholly off the screen leaves an empty rectangle and still returns true;
    // GrabScreenRect then refuses it.
    r = r.intersected(all);
  }
  // Right and Bottom are exclusive: x 10 with width 100 gives Right 110, where QRect::right()
  // would give 109.
  R = TRect{r.x(), r.y(), r.x() + r.width(), r.y() + r.height()};
  return true;
}

bool GrabScreenRect(const TRect& R, TBitmap* Dest) {
  const QRect all = VirtualScreen();
  const int32_t w = R.Right - R.Left, h = R.Bottom - R.Top;
  if (all.isEmpty() || !Dest || w <= 0 || h <= 0) return false;
  QScreen* s = QGuiApplication::primaryScreen();
  // grabWindow counts from the screen's own corner, while R is in virtual desktop coordinates.
  // With the primary screen at x 1920, a Left of 2000 becomes 80.
  const QPixmap pm = s->grabWindow(0, R.Left - s->geometry().x(), R.Top - s->geometry().y(), w, h);
  if (pm.isNull()) return false;
  const QImage img = pm.toImage().convertToFormat(QImage::Format_RGB888);
  Dest->SetPixelFormat(pf24bit);
  Dest->SetSize(w, h);
  // The grabbed image can differ in size from the request, so the copy stays within both; what it
  // doesn't cover keeps the black set below.
  const int32_t cw = std::min(w, img.width()), ch = std::min(h, img.height());
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* d = Dest->ScanLine(y);
    std::memset(d, 0, static_cast<size_t>(w) * 3);
    if (y >= ch) continue;
    const uchar* src = img.constScanLine(y);
    for (int32_t x = 0; x < cw; ++x) {
      // RGB888 stores red first and the bitmap row takes blue first, so bytes 0 and 2 change
      // places.
      d[x * 3] = src[x * 3 + 2];
      d[x * 3 + 1] = src[x * 3 + 1];
      d[x * 3 + 2] = src[x * 3];
    }
  }
  return true;
}

namespace {

// The pixels of area (X, Y, W, H) of X window Id into Dest (W x H, pf24bit);
// what lies beyond the screen stays black.
bool GrabX11Area(const TX11CaptureArea& A, TBitmap* Dest) {
  QScreen* s = QGuiApplication::primaryScreen();
  if (s == nullptr || A.Width <= 0 || A.Height <= 0) return false;
  const QRect screen = s->virtualGeometry();
  const QRect want(A.ScreenX, A.ScreenY, A.Width, A.Height);
  // Only the on-screen part is grabbed. A 200 wide area at ScreenX -50 on a screen starting at 0
  // gives a part 150 wide and dx 50: reading starts at A.X + 50 and writing at column 50.
  const QRect part = want.intersected(screen);
  Dest->SetPixelFormat(pf24bit);
  Dest->SetSize(A.Width, A.Height);
  for (int32_t y = 0; y < A.Height; ++y) std::memset(Dest->ScanLine(y), 0, static_cast<size_t>(A.Width) * 3);
  // An area wholly off the screen counts as success and yields a black bitmap.
  if (part.isEmpty()) return true;
  const int32_t dx = part.x() - want.x(), dy = part.y() - want.y();
  const QPixmap pm =
      s->grabWindow(static_cast<WId>(A.Window), A.X + dx, A.Y + dy, part.width(), part.height());
  if (pm.isNull()) return false;
  const QImage img = pm.toImage().convertToFormat(QImage::Format_RGB888);
  const int32_t cw = std::min(part.width(), img.width()), ch = std::min(part.height(), img.height());
  for (int32_t y = 0; y < ch; ++y) {
    uint8_t* d = Dest->ScanLine(dy + y) + 3 * dx;
    const uchar* src = img.constScanLine(y);
    for (int32_t x = 0; x < cw; ++x) {
      d[x * 3] = src[x * 3 + 2];
      d[x * 3 + 1] = src[x * 3 + 1];
      d[x * 3 + 2] = src[x * 3];
    }
  }
  return true;
}

}  // namespace

bool GrabScreenSource(TScreenCaptureSource Source, TBitmap* Dest, TPoint& Origin) {
  if (Dest == nullptr) return false;
  if (Source != scsScreen && QGuiApplication::platformName() == QLatin1String("xcb")) {
    TX11CaptureArea a;
    // Origin is set only after a successful grab, but Dest may already be resized and cleared when
    // this fails.
    if (!X11ForegroundArea(Source == scsActiveWindowClient, a) || !GrabX11Area(a, Dest)) return false;
    Origin = TPoint{a.ScreenX, a.ScreenY};
    return true;
  }
  TRect r;
  if (!ScreenCaptureRect(Source, r) || !GrabScreenRect(r, Dest)) return false;
  Origin = TPoint{r.Left, r.Top};
  return true;
}

TPoint ScreenCursorPos() {
  const QPoint p = QCursor::pos();
  return TPoint{p.x(), p.y()};
}

void DrawArrowCursor(TCanvas* Canvas, int32_t X, int32_t Y) {
  // The first point is the tip, so (X, Y) is the hot spot and the arrow extends 11 to the right
  // and 18 down.
  static constexpr TPoint kArrow[] = {{0, 0}, {0, 16}, {4, 12}, {7, 18}, {9, 17}, {6, 11}, {11, 11}};
  TPoint pts[std::size(kArrow)];
  for (size_t i = 0; i < std::size(kArrow); ++i) pts[i] = TPoint{X + kArrow[i].X, Y + kArrow[i].Y};
  // Pen() and Brush() are the canvas's live objects, so their settings are copied before the
  // changes and put back after drawing.
  TPen old;
  old.Assign(Canvas->Pen());
  TBrush oldBrush;
  oldBrush.Assign(Canvas->Brush());
  Canvas->Pen()->SetColor(0x000000);
  Canvas->Pen()->SetWidth(1);
  Canvas->Pen()->SetStyle(psSolid);
  Canvas->Brush()->SetColor(0xFFFFFF);
  Canvas->Brush()->SetStyle(bsSolid);
  Canvas->Polygon(pts);
  Canvas->SetPen(&old);
  Canvas->SetBrush(&oldBrush);
}

}  // namespace plat
