// What the mouse-interaction sources of the image view share: the cursors
// of the gestures and the frame every mouse handler runs in.
#pragma once

#include "imaging/views/redarazview.h"

namespace ie {

// Cursors of the views (registered as 1778-1814, viewcursors.h).
inline constexpr TCursor kCursorHand = 1782;           // scrolling by drag
inline constexpr TCursor kCursorCross = 1785;          // selection cross
inline constexpr TCursor kCursorMoveDiagonal2 = 1786;  // top-left / bottom-right grip
inline constexpr TCursor kCursorMoveY = 1787;          // top / bottom grip
inline constexpr TCursor kCursorMoveDiagonal1 = 1788;  // top-right / bottom-left grip
inline constexpr TCursor kCursorMoveX = 1789;          // left / right grip
inline constexpr TCursor kCursorMove = 1790;           // something that can be moved
inline constexpr TCursor kCursorCrossAdd = 1791;       // selection cross while Shift adds
inline constexpr TCursor kCursorCross2 = 1793;         // second selection cross
inline constexpr TCursor kCursorCross2Add = 1794;      // and its adding form
inline constexpr TCursor kCursorRotate1 = 1811;        // left of and below the rotation centre
inline constexpr TCursor kCursorRotate2 = 1812;        // right and above
inline constexpr TCursor kCursorRotate3 = 1813;        // right and below
inline constexpr TCursor kCursorRotate4 = 1814;        // left and above

// The cursor shown over a grip.
TCursor IEGripCursor(TIEGrip Grip);

// SelectionBase is the client area while a handler runs (handlers nest:
// the vector view calls the view's from its own); restored also when the
// handler leaves by an exception.
struct TRedarAzView::TMouseHandlerScope {
  explicit TMouseHandlerScope(TRedarAzView* View);
  ~TMouseHandlerScope();
  TMouseHandlerScope(const TMouseHandlerScope&) = delete;
  TMouseHandlerScope& operator=(const TMouseHandlerScope&) = delete;
  TRedarAzView* v;
};

}  // namespace ie
