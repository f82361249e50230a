// Mouse input for the view tests, delivered as the window system delivers
// it (live pointer and button state, capture while a button is held, the
// control under the pointer), with the view rendered after every event so
// that the layers' client boxes are those of the last drawing.
#pragma once

#include <memory>
#include <vector>

#include "platform/windowing/controlsupport.h"
#include "platform/windowing/keys.h"
#include "viewfixture.h"

namespace viewtest {

struct MouseDriver {
  TRedarAzView* v;
  bool shift = false, alt = false;
  bool left = false, right = false;
  TIEBitmap scratch;

  explicit MouseDriver(TRedarAzView* View) : v(View) {
    ResetInputState();
    Render();
  }
  ~MouseDriver() { ResetInputState(); }
  MouseDriver(const MouseDriver&) = delete;
  MouseDriver& operator=(const MouseDriver&) = delete;

  uint16_t Keys() const {
    return static_cast<uint16_t>((left ? MK_LBUTTON : 0) | (right ? MK_RBUTTON : 0) | (shift ? MK_SHIFT : 0));
  }
  void Render() {
    scratch.Allocate(v->GetClientWidth(), v->GetClientHeight(), ie24RGB);
    v->PaintToEx(&scratch, nullptr, nullptr, true, false);
  }
  void Send(uint32_t Msg, TPoint p) {
    SetInputKeyState(VK_SHIFT, shift);
    SetInputKeyState(VK_MENU, alt);
    DeliverMouse(v, Msg, Keys(), v->ClientToScreen(p));
    Render();
  }
  void Press(TPoint p) {
    left = true;
    Send(WM_LBUTTONDOWN, p);
  }
  void Move(TPoint p) { Send(WM_MOUSEMOVE, p); }
  void Release(TPoint p) {
    left = false;
    Send(WM_LBUTTONUP, p);
  }
  // Press at the first point, move through the others, release at the last.
  void Drag(const std::vector<TPoint>& Path) {
    Press(Path.front());
    for (size_t i = 1; i < Path.size(); ++i) Move(Path[i]);
    Release(Path.back());
  }
  void Click(TPoint p) {
    Press(p);
    Release(p);
  }
  void RightClick(TPoint p) {
    right = true;
    Send(WM_RBUTTONDOWN, p);
    right = false;
    Send(WM_RBUTTONUP, p);
  }
  // The second click of a double click.
  void DoubleClick(TPoint p) {
    left = true;
    Send(WM_LBUTTONDBLCLK, p);
    left = false;
    Send(WM_LBUTTONUP, p);
  }
};

}  // namespace viewtest
