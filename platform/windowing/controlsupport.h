// What the platform's own control code (the standard controls of
// platform/services and the controls built on them) needs of the windowing
// layer beyond the control classes: the liveness test, the guard at entries
// from the window system, key delivery and the scroll-request arithmetic.
// No Qt here; qtwindows.h has the Qt side.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/windowing/controls.h"
#include "platform/windowing/messages.h"
#include "platform/windowing/wincontrol.h"

namespace plat {

// Whether C is a control that exists now (constructed and not yet
// destroyed). Event handlers may free the control that raised the event, or
// its form: code that calls a handler, runs a nested loop or reaches a
// control through a pointer kept from an earlier event (a Qt signal, a timer,
// a queued call) tests this before touching the control again. Safe from any
// thread.
bool IsAlive(TControl* C);

// Runs fn and hands any exception to the application's exception handler:
// the guard at every entry from the window system and the loop.
void GuardedCall(TObject* Sender, const std::function<void()>& fn);

// Delivers a key from the window system to the focused control (or W), as
// the windowing layer does for its own windows: WM_KEYDOWN / WM_KEYUP and,
// for Text, WM_CHAR (Text holds the characters the key produced, UTF-32).
void DeliverKey(TWinControl* W, bool Down, uint16_t VK, uint32_t KeyData, const std::u32string& Text);

// Delivers a mouse message from the window system to window W, as the
// windowing layer does for its own windows: the live pointer and button
// state follow, a press captures the mouse until the last button goes up,
// and the control under the pointer (or the one holding the mouse) hears
// the message in its client coordinates. Msg: WM_MOUSEMOVE or a
// WM_?BUTTONDOWN / UP / DBLCLK; Keys: the MK_ flags after the event.
void DeliverMouse(TWinControl* W, uint32_t Msg, uint16_t Keys, const TPoint& ScreenPos);

// Where a WM_HSCROLL / WM_VSCROLL (its WParam) asks a scrolled view to start,
// from its first row or pixel Pos: a Line or a Page before or after, the
// thumb's position, 0 (SB_TOP) or Bottom (SB_BOTTOM). Codes that move
// nothing (SB_ENDSCROLL) answer nullopt. The caller clamps.
inline std::optional<int32_t> ScrollRequestPos(WPARAM WParam, int32_t Pos, int32_t Line, int32_t Page, int32_t Bottom) {
  switch (LOWORD(WParam)) {
    case SB_LINEUP: return Pos - Line;
    case SB_LINEDOWN: return Pos + Line;
    case SB_PAGEUP: return Pos - Page;
    case SB_PAGEDOWN: return Pos + Page;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: return static_cast<int32_t>(HIWORD(WParam));
    case SB_TOP: return 0;
    case SB_BOTTOM: return Bottom;
    default: return std::nullopt;
  }
}

}  // namespace plat
