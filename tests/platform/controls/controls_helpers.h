// Helpers for the standard-control tests: user input through the windowing
// layer's input path (Qt events sent to the controls' windows).
#pragma once

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>

#include "tests/platform/windowing/helpers.h"

namespace plat::test {

// The window a control's mouse input arrives through (its own, or its
// parent's for a windowless control).
inline TWinControl* InputWindow(TControl* C) {
  if (auto* w = dynamic_cast<TWinControl*>(C)) return w;
  return C->Parent();
}

// A left click (press and release) at a client point of a control. The
// release goes to the same window even when the press freed the control.
inline void ClickAt(TControl* C, int32_t X, int32_t Y) {
  const TPoint s = C->ClientToScreen(Point(X, Y));
  QPointer<QWidget> w = WidgetOf(InputWindow(C));
  const QPointF global(s.X, s.Y);
  const QPointF local = w->mapFromGlobal(global);
  QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(w, &press);
  if (w) {
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &release);
  }
  Flush();
}

// A key press and release sent to a Qt widget.
inline void KeyTo(QWidget* W, int Key, const QString& Text = QString(), Qt::KeyboardModifiers Mods = Qt::NoModifier) {
  QKeyEvent down(QEvent::KeyPress, Key, Mods, Text);
  QApplication::sendEvent(W, &down);
  QKeyEvent up(QEvent::KeyRelease, Key, Mods, Text);
  QApplication::sendEvent(W, &up);
  Flush();
}

// The Qt text field inside an edit box or combo box.
inline QLineEdit* LineOf(TWinControl* C) { return WidgetOf(C)->findChild<QLineEdit*>(); }
inline QPlainTextEdit* PlainOf(TWinControl* C) { return WidgetOf(C)->findChild<QPlainTextEdit*>(); }

// Types text into a widget, one key per character.
inline void TypeInto(QWidget* W, const QString& Text) {
  for (QChar ch : Text)
    KeyTo(W, ch.isLetter() ? Qt::Key_A + (ch.toUpper().unicode() - 'A') : ch.unicode(), QString(ch));
}

}  // namespace plat::test
