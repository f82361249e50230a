// Internal state shared by the windowing sources (private to
// platform/windowing; controlsupport.h has what control code elsewhere may
// use). No Qt here; the Qt side is in qtbridge_p.h.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/windowing/application.h"
#include "platform/windowing/controls.h"
#include "platform/windowing/controlsupport.h"
#include "platform/windowing/drag.h"
#include "platform/windowing/forms.h"
#include "platform/windowing/scrollbars.h"
#include "platform/windowing/wincontrol.h"

namespace plat {

struct WinControlImpl;
}  // namespace plat
class QWidget;
namespace plat {

// Reaches the protected parts of the controls for the platform's own code.
struct WindowingAccess {
  // Input routing (qtbridge.cpp): a mouse message for the window of W at a
  // screen position; the capture, graphic children, enter/leave, the drag
  // manager and hints are handled here.
  static void RouteMouse(TWinControl* W, uint32_t Msg, uint16_t Keys, const TPoint& ScreenPos, int32_t WheelDelta);
  static void MouseLeftWindow(TWinControl* W);
  // A key from the window system for the focused control (or W). Text is
  // the characters the key produced (UTF-32).
  static void RouteKey(TWinControl* W, bool Down, uint16_t VK, uint32_t KeyData, const std::u32string& Text);

  // Painting (wincontrol.cpp): runs the paint pipeline for Region (client
  // coordinates) and returns the composed buffer, or nullptr.
  static TBitmap* PaintForWindow(TWinControl* W, const TRegion& Region);
  // Called when the window system resized or moved a top-level window.
  static void WindowGeometryChanged(TWinControl* W, const TRect& Screen);
  static void WindowActivated(TWinControl* W, bool Active);
  static void WindowCloseRequested(TWinControl* W, bool& Accept);
  static void ScrollAction(TWinControl* W, int32_t Bar, uint16_t Code, int32_t Pos);

  // Steps of the paint pipeline (wincontrol.cpp).
  static void SyncBufferSize(TWinControl* W);
  static void PaintContent(TWinControl* W, const TRegion& Content, const TRegion& Erase);
  static TBitmap* Compose(TWinControl* W, const TRegion& Region);
  static bool PaintsOverlay(TWinControl* W);
  static void CopyParentPixels(TWinControl* W, const TRegion& Content);
  // Changes the stay-on-top state of a top-level window (qtbridge.cpp).
  static void SetStayOnTop(TWinControl* W, bool OnTop);

  // Window-system side of a control (qtbridge.cpp); all do nothing while the
  // control has no window.
  static void ApplyWindowGeometry(TWinControl* W);
  static void LayoutScrollBars(TWinControl* W);
  static void SyncScrollBarWidget(TWinControl* W, int32_t Bar);
  static void SetBarVisible(TWinControl* W, int32_t Bar, bool Visible);
  static void ScheduleWidgetUpdate(TWinControl* W, const TRect& ClientRect);
  static void ScheduleFrameUpdate(TWinControl* W);
  static void RepaintWidgetNow(TWinControl* W, const TRegion& ClientRegion);
  // Sends WM_SIZE (with a window) and realigns when the client size differs
  // from Before.
  static void ClientSizeMaybeChanged(TWinControl* W, const TRect& Before);
  // Records the distances a control's right and bottom anchors keep.
  static void UpdateAnchorRule(TControl* C);
  // See plat::IsAlive (controlsupport.h).
  static bool IsAlive(TControl* C);
  // Paints in progress (Qt paint events being handled).
  static int& PaintDepth();
  // Window-system events being handled by our windows (and scroll bars).
  static int& EventDepth();
  // Hides a window that no control uses any more and frees it once the
  // events in progress (its own, maybe) are over (Qt's deferred delete,
  // which also waits for nested loops to return).
  static void DetachWindow(QWidget* W);
  // Marks a window-system event being handled (RAII).
  struct EventScope {
    EventScope() { ++EventDepth(); }
    ~EventScope() { --EventDepth(); }
    EventScope(const EventScope&) = delete;
    EventScope& operator=(const EventScope&) = delete;
  };
  static WinControlImpl* Impl(TWinControl* W);
  static TControl* HitControl(TWinControl* W, const TPoint& ScreenPos);
  static void UpdateHover(TControl* C);

  // Lifetime: clears every global reference to a control going away.
  static void ControlDestroying(TControl* C);
  static void CallMouseDown(TControl* C, TMouseButton B, TShiftState S, int32_t X, int32_t Y) {
    C->MouseDown(B, S, X, Y);
  }
  static void CallDragOver(TControl* C, TObject* Source, int32_t X, int32_t Y, TDragState St, bool& Accept) {
    C->DragOver(Source, X, Y, St, Accept);
  }
  static void CallDoEndDrag(TControl* C, TObject* Target, int32_t X, int32_t Y) { C->DoEndDrag(Target, X, Y); }
  static void CallDoStartDrag(TControl* C, TDragObject*& D) { C->DoStartDrag(D); }
  static void ApplyCursor(TControl* C);
  // Puts the child windows of Parent in the order of its control list.
  static void Restack(TWinControl* Parent);
  static std::vector<TCustomForm*>& Forms();
  // Creates a top-level window if needed and shows it.
  static void ShowTopLevel(TWinControl* W);
  static TApplication::Impl* AppImpl();
  static void SetActiveForm(TCustomForm* F);
  static TControl*& CaptureControl();
  static bool CaptureImplicit();
  static void SetCaptureControl(TControl* C, bool Implicit);
  static TWinControl*& FocusedControl();
  static void ChangeFocus(TWinControl* NewFocus);
};

// Handle registry (messages.cpp), guarded for PostMessage from any thread.
HWND RegisterWindowHandle(TWinControl* C);
void UnregisterWindowHandle(HWND H);
TWinControl* LookupWindowHandle(HWND H);
// Every window without a parent control (forms and pop-ups).
std::vector<TWinControl*> TopLevelWindows();

// Installs the GUI-queue wake-up hook once (application.cpp).
void EnsureLoopHooks();

// Drag manager hooks (drag.cpp).
bool DragActive();                            // a drag started or pending
bool DragMouseMove(const TPoint& ScreenPos);  // true: consumed
bool DragMouseUp(const TPoint& ScreenPos);    // true: consumed
void DragControlDestroying(TControl* C);

// Hint hooks (application.cpp).
void HintControlDestroying(TControl* C);

// Live input state (keys.cpp).
void NoteCursorPos(const TPoint& P);
void NoteModifiers(bool Shift, bool Ctrl, bool Alt);

}  // namespace plat
