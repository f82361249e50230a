// Mouse interaction tests: a vector view of 300 x 200 pixels showing an
// image of the same size (so client and bitmap coordinates agree at 100 %),
// driven by real Qt mouse events sent to its window.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

#include "tests/vector/drawing/drawfixture.h"

namespace mousetest {

using namespace ie;
using namespace drawtest;

class TMouseFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    shown = std::make_unique<ShownVect>(300, 200, 300, 200);
    v = shown->view;
    ASSERT_EQ(v->XBmp2Scr(10), 10);
    ASSERT_EQ(v->YBmp2Scr(10), 10);
    PlainTemplate(*v);
  }
  void TearDown() override { shown.reset(); }

  // The Qt widget of the view's window: the one under its client origin.
  QWidget* ViewWidget() {
    const TPoint o = v->ClientToScreen(TPoint{0, 0});
    for (QWidget* top : QApplication::topLevelWidgets()) {
      if (!top->isVisible()) continue;
      if (QWidget* w = top->childAt(top->mapFromGlobal(QPoint(o.X, o.Y)))) return w;
    }
    return nullptr;
  }
  void Send(QEvent::Type Type, int32_t X, int32_t Y, Qt::MouseButton Button, Qt::MouseButtons Buttons,
            Qt::KeyboardModifiers Mods) {
    QWidget* w = ViewWidget();
    ASSERT_NE(w, nullptr);
    const TPoint s = v->ClientToScreen(TPoint{X, Y});
    const QPointF global(s.X, s.Y);
    QMouseEvent e(Type, w->mapFromGlobal(global), global, Button, Buttons, Mods);
    QApplication::sendEvent(w, &e);
  }
  void Press(int32_t X, int32_t Y, Qt::KeyboardModifiers Mods = Qt::NoModifier) {
    Send(QEvent::MouseButtonPress, X, Y, Qt::LeftButton, Qt::LeftButton, Mods);
  }
  void DoubleClick(int32_t X, int32_t Y, Qt::KeyboardModifiers Mods = Qt::NoModifier) {
    Send(QEvent::MouseButtonDblClick, X, Y, Qt::LeftButton, Qt::LeftButton, Mods);
  }
  // A move with the left button held (Held) or hovering.
  void Move(int32_t X, int32_t Y, bool Held = true, Qt::KeyboardModifiers Mods = Qt::NoModifier) {
    Send(QEvent::MouseMove, X, Y, Qt::NoButton, Held ? Qt::LeftButton : Qt::NoButton, Mods);
  }
  void Release(int32_t X, int32_t Y, Qt::KeyboardModifiers Mods = Qt::NoModifier) {
    Send(QEvent::MouseButtonRelease, X, Y, Qt::LeftButton, Qt::NoButton, Mods);
  }
  void Click(int32_t X, int32_t Y, Qt::KeyboardModifiers Mods = Qt::NoModifier) {
    Press(X, Y, Mods);
    Release(X, Y, Mods);
  }
  // Press, a few moves on the way, release.
  void Drag(int32_t X0, int32_t Y0, int32_t X1, int32_t Y1, Qt::KeyboardModifiers Mods = Qt::NoModifier) {
    Press(X0, Y0, Mods);
    for (int i = 1; i <= 4; ++i) Move(X0 + (X1 - X0) * i / 4, Y0 + (Y1 - Y0) * i / 4, true, Mods);
    Release(X1, Y1, Mods);
  }
  TRect Frame(int32_t h) {
    TRect r;
    v->GetObjRect(h, r);
    return r;
  }
  int32_t Top() { return v->GetObjFromIndex(v->ObjectsCount() - 1); }
  void Mode(std::initializer_list<TIEMouseInteractVtItems> Items) { v->SetMouseInteractVt(TIEMouseInteractVt(Items)); }

  std::unique_ptr<ShownVect> shown;
  TDrawVect* v = nullptr;
};

}  // namespace mousetest
