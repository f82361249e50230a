// Helpers shared by the windowing tests.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "platform/windowing/application.h"
#include "platform/windowing/controlsupport.h"
#include "platform/windowing/forms.h"
#include "platform/windowing/qtwindows.h"
#include "platform/windowing/wincontrol.h"
#include "tests/support/guiloop.h"

namespace plat::test {

// A form shown on the offscreen screen, freed at the end of the test.
inline std::unique_ptr<TForm> ShownForm(int W = 300, int H = 200) {
  auto f = std::make_unique<TForm>(nullptr);
  f->SetBounds(10, 10, W, H);
  f->Show();
  Flush();
  return f;
}

// Sends a mouse event to the window of a control at a client point of that
// control (or of any control: the point is converted through the screen).
inline void SendMouse(TWinControl* Window, QEvent::Type Type, TPoint ScreenPos, Qt::MouseButton Button,
                      Qt::MouseButtons Buttons, Qt::KeyboardModifiers Mods = Qt::NoModifier) {
  QWidget* w = WidgetOf(Window);
  const QPointF global(ScreenPos.X, ScreenPos.Y);
  const QPointF local = w->mapFromGlobal(global);
  QMouseEvent e(Type, local, global, Button, Buttons, Mods);
  QApplication::sendEvent(w, &e);
}

inline void SendKey(TWinControl* Window, QEvent::Type Type, int Key, const QString& Text = QString(),
                    Qt::KeyboardModifiers Mods = Qt::NoModifier) {
  QWidget* w = WidgetOf(Window);
  QKeyEvent e(Type, Key, Mods, Text);
  QApplication::sendEvent(w, &e);
}

// The colour (0x00RRGGBB as TColor is 0x00BBGGRR: returned as TColor) of a
// pixel of a pf32bit bitmap.
inline TColor PixelOf(TBitmap& B, int X, int Y) {
  const uint8_t* p = B.ScanLine(Y) + X * 4;
  return static_cast<TColor>(p[2] | (p[1] << 8) | (p[0] << 16));
}

}  // namespace plat::test
