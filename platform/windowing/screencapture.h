// Reading the screen: the desktop, the active window or its client area,
// through the window system (Qt's screen grab), and the standard arrow
// cursor for captures that show the pointer.
//
// The active window is the window that has the keyboard focus. On an X
// display it is read from the X server, so it may belong to any program,
// and it is grabbed by its window id; on other window systems (which do not
// tell programs about other programs' windows) it is this program's.
#pragma once

#include <cstdint>

#include "platform/core/types.h"

namespace plat {

class TBitmap;
class TCanvas;

enum TScreenCaptureSource : uint8_t { scsScreen, scsActiveWindow, scsActiveWindowClient };

// The source's rectangle in screen coordinates: the whole virtual screen
// (all monitors), the active window with its frame, or its client area.
// Parts outside the virtual screen are cut off. False when there is no
// display or no active window.
bool ScreenCaptureRect(TScreenCaptureSource Source, TRect& R);
// Copies the screen's pixels of R (screen coordinates) into Dest, which
// becomes a pf24bit bitmap of R's size. False when the screen cannot be read.
bool GrabScreenRect(const TRect& R, TBitmap* Dest);
// Copies what the source shows into Dest (pf24bit) and gives the screen
// position of its top-left pixel: the whole virtual screen, the active
// window with its frame or its client area. A maximised window is read from
// the screen's edge (its frame's parts left of and above the screen are
// left out); parts of a window beyond the screen are black. False when
// there is no display, no active window or nothing to read.
bool GrabScreenSource(TScreenCaptureSource Source, TBitmap* Dest, TPoint& Origin);
// The pointer's position in screen coordinates.
TPoint ScreenCursorPos();
// Draws the standard arrow (white with a black outline) with its hot spot,
// the tip, at (X, Y).
void DrawArrowCursor(TCanvas* Canvas, int32_t X, int32_t Y);

}  // namespace plat
