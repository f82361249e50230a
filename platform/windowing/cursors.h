// Cursors: the cursor ids controls use, and the cursor handles the screen's
// registry maps them to (TScreen::Cursors, platform/windowing/application.h).
//
// Negative ids and 0 are the built-in cursors. Positive ids are free for the
// library and the application, which register cursors made from images they
// draw (CreateCursorFromBitmap).
#pragma once

#include <cstdint>

namespace plat {

class TBitmap;

using TCursor = int16_t;

inline constexpr TCursor crDefault = 0;
inline constexpr TCursor crNone = -1;
inline constexpr TCursor crArrow = -2;
inline constexpr TCursor crCross = -3;
inline constexpr TCursor crIBeam = -4;
inline constexpr TCursor crSize = -22;
inline constexpr TCursor crSizeNESW = -6;
inline constexpr TCursor crSizeNS = -7;
inline constexpr TCursor crSizeNWSE = -8;
inline constexpr TCursor crSizeWE = -9;
inline constexpr TCursor crUpArrow = -10;
inline constexpr TCursor crHourGlass = -11;
inline constexpr TCursor crDrag = -12;
inline constexpr TCursor crNoDrop = -13;
inline constexpr TCursor crHSplit = -14;
inline constexpr TCursor crVSplit = -15;
inline constexpr TCursor crMultiDrag = -16;
inline constexpr TCursor crSQLWait = -17;
inline constexpr TCursor crNo = -18;
inline constexpr TCursor crAppStart = -19;
inline constexpr TCursor crHelp = -20;
inline constexpr TCursor crHandPoint = -21;
inline constexpr TCursor crSizeAll = -22;

// A cursor handle: 0 is none. Handles of the built-in cursors are fixed;
// handles made from images are never reused.
using HCURSOR = uintptr_t;

// The handle of a built-in cursor id (crDefault .. crHandPoint); 0 for other ids.
HCURSOR LoadBuiltinCursor(TCursor Id);
// Makes a cursor from an image: a pf32bit bitmap's fourth byte is its alpha,
// other formats are opaque except pixels of the bitmap's transparent colour
// when Transparent() is set. The hot spot is clamped into the image. Raises
// EInvalidArgument for an empty image.
HCURSOR CreateCursorFromBitmap(const TBitmap& Image, int32_t HotX, int32_t HotY);
// Frees a cursor made from an image (built-in handles are ignored).
void DestroyCursor(HCURSOR Cursor);
// The image and hot spot of a cursor made from an image; false for built-ins.
bool GetCursorImage(HCURSOR Cursor, TBitmap& Image, int32_t& HotX, int32_t& HotY);

}  // namespace plat
