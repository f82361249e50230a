// Scroll bars of a windowed control: each window has a horizontal and a
// vertical bar with a range, a page and a position. Showing or hiding a bar
// changes the control's client size at once (and sends WM_SIZE), so code that
// lays out by client size may re-run at once.
//
// User actions on a bar arrive as WM_HSCROLL / WM_VSCROLL: the low word of
// WParam is the code (SB_*), the high word the thumb position for
// SB_THUMBTRACK and SB_THUMBPOSITION, LParam 0.
#pragma once

#include <cstdint>

#include "platform/windowing/messages.h"

namespace plat {

// Bars.
inline constexpr int32_t SB_HORZ = 0;
inline constexpr int32_t SB_VERT = 1;
inline constexpr int32_t SB_CTL = 2;
inline constexpr int32_t SB_BOTH = 3;

// Scroll codes.
inline constexpr uint16_t SB_LINEUP = 0;
inline constexpr uint16_t SB_LINELEFT = 0;
inline constexpr uint16_t SB_LINEDOWN = 1;
inline constexpr uint16_t SB_LINERIGHT = 1;
inline constexpr uint16_t SB_PAGEUP = 2;
inline constexpr uint16_t SB_PAGELEFT = 2;
inline constexpr uint16_t SB_PAGEDOWN = 3;
inline constexpr uint16_t SB_PAGERIGHT = 3;
inline constexpr uint16_t SB_THUMBPOSITION = 4;
inline constexpr uint16_t SB_THUMBTRACK = 5;
inline constexpr uint16_t SB_TOP = 6;
inline constexpr uint16_t SB_LEFT = 6;
inline constexpr uint16_t SB_BOTTOM = 7;
inline constexpr uint16_t SB_RIGHT = 7;
inline constexpr uint16_t SB_ENDSCROLL = 8;

// TScrollInfo mask bits.
inline constexpr uint32_t SIF_RANGE = 0x0001;
inline constexpr uint32_t SIF_PAGE = 0x0002;
inline constexpr uint32_t SIF_POS = 0x0004;
inline constexpr uint32_t SIF_DISABLENOSCROLL = 0x0008;
inline constexpr uint32_t SIF_TRACKPOS = 0x0010;
inline constexpr uint32_t SIF_ALL = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_TRACKPOS;

// EnableScrollBar arrows.
inline constexpr uint32_t ESB_ENABLE_BOTH = 0;
inline constexpr uint32_t ESB_DISABLE_LTUP = 1;
inline constexpr uint32_t ESB_DISABLE_RTDN = 2;
inline constexpr uint32_t ESB_DISABLE_BOTH = 3;

enum TScrollStyle : uint8_t { ssNone, ssHorizontal, ssVertical, ssBoth };
enum TScrollCode : uint8_t {
  scLineUp,
  scLineDown,
  scPageUp,
  scPageDown,
  scPosition,
  scTrack,
  scTop,
  scBottom,
  scEndScroll
};

// The scroll-bar record. cbSize is kept for callers that set it; it is not
// checked.
struct TScrollInfo {
  uint32_t cbSize = 28;
  uint32_t fMask = 0;
  int32_t nMin = 0;
  int32_t nMax = 0;
  uint32_t nPage = 0;
  int32_t nPos = 0;
  int32_t nTrackPos = 0;
};
using SCROLLINFO = TScrollInfo;

// The bar functions take the control's window (GUI thread). Positions are
// clamped to nMin..nMax - max(nPage - 1, 0). They return false (0) for an
// unknown window or bar. A range of nMin >= nMax with SIF_DISABLENOSCROLL
// disables the bar; without it the bar is hidden, as for any bar whose
// content fits.
int32_t SetScrollInfo(HWND hWnd, int32_t Bar, const TScrollInfo& Info, bool Redraw);
bool GetScrollInfo(HWND hWnd, int32_t Bar, TScrollInfo& Info);
// Returns the previous position.
int32_t SetScrollPos(HWND hWnd, int32_t Bar, int32_t Pos, bool Redraw);
int32_t GetScrollPos(HWND hWnd, int32_t Bar);
bool SetScrollRange(HWND hWnd, int32_t Bar, int32_t Min, int32_t Max, bool Redraw);
bool GetScrollRange(HWND hWnd, int32_t Bar, int32_t& Min, int32_t& Max);
// Bar may be SB_HORZ, SB_VERT or SB_BOTH.
bool ShowScrollBar(HWND hWnd, int32_t Bar, bool Show);
bool EnableScrollBar(HWND hWnd, int32_t Bar, uint32_t Arrows);

// The flat variants behave as the plain ones; InitializeFlatSB marks the
// window as using flat bars (a drawing style only).
bool InitializeFlatSB(HWND hWnd);
void UninitializeFlatSB(HWND hWnd);
int32_t FlatSB_SetScrollInfo(HWND hWnd, int32_t Bar, const TScrollInfo& Info, bool Redraw);
bool FlatSB_GetScrollInfo(HWND hWnd, int32_t Bar, TScrollInfo& Info);
int32_t FlatSB_SetScrollPos(HWND hWnd, int32_t Bar, int32_t Pos, bool Redraw);
bool FlatSB_ShowScrollBar(HWND hWnd, int32_t Bar, bool Show);
bool FlatSB_EnableScrollBar(HWND hWnd, int32_t Bar, uint32_t Arrows);

}  // namespace plat
