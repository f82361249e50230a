// Reading the screen: the desktop, the program's active window or its
// client area, through the window system (Qt's screen grab), and the
// standard arrow cursor for captures that show the pointer.
//
// The active window is the one of this program that has the focus (the
// window system does not tell programs about other programs' windows on
// every platform).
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
// The pointer's position in screen coordinates.
TPoint ScreenCursorPos();
// Draws the standard arrow (white with a black outline) with its hot spot,
// the tip, at (X, Y).
void DrawArrowCursor(TCanvas* Canvas, int32_t X, int32_t Y);

}  // namespace plat
