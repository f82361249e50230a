// The foreground window of an X display, whichever program it belongs to,
// read from the X server.
#pragma once

#include <cstdint>

namespace plat {

// Where a capture of the foreground window reads: the X window, the area in
// that window's coordinates (which may reach beyond the screen) and the
// screen position of the area's top-left corner.
struct TX11CaptureArea {
  uint32_t Window = 0;
  int32_t X = 0, Y = 0, Width = 0, Height = 0;
  int32_t ScreenX = 0, ScreenY = 0;
};

// The window that has the keyboard focus on the display named by DISPLAY
// (else the window manager's active window): with Client false its outermost
// window (the window manager's frame, when it has one) and with Client true
// the program's own top-level window inside it. A maximised window is read
// from the screen's edge: the parts of its frame left of and above the
// screen are skipped. False when there is no display or no viewable
// foreground window.
bool X11ForegroundArea(bool Client, TX11CaptureArea& Area);

}  // namespace plat
