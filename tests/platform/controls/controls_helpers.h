// Helpers for the standard-control tests: user input through the windowing
// layer's input path (Qt events sent to the controls' windows).
#pragma once

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>

#include "tests/platform/windowing/helpers.h"

namespace plat::test {

// The window a control's mouse input arrives through (its own, or its
// parent's for a windowless control).
inline TWinControl* InputWindow(TControl* C) {
  if (auto* w = dynamic_cast<TWinControl*>(C)) return w;
  return C->Parent();
}

// A left click (press and release) at a client point of a control.
inline void ClickAt(TControl* C, int32_t X, int32_t Y) {
  const TPoint s = C->ClientToScreen(Point(X, Y));
  TWinControl* w = InputWindow(C);
  SendMouse(w, QEvent::MouseButtonPress, s, Qt::LeftButton, Qt::LeftButton);
  SendMouse(w, QEvent::MouseButtonRelease, s, Qt::LeftButton, Qt::NoButton);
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
