// TWinControl, a control with a window of its own (children, focus, keys,
// scroll bars, a back buffer), and TCustomControl, the windowed control a
// subclass paints itself.
//
// Painting. Nothing draws on the screen outside painting. A control paints
// into its back buffer (a pf32bit TBitmap the size of the client area) when
// a paint arrives for a region that was invalidated; the paint then copies
// the back buffer to a composing buffer, draws the overlays on top
// (PaintOverlay: selection outlines, rubber bands, grips, hint boxes, the
// caret) and shows the result. Timers and mouse handlers that change an
// overlay call InvalidateOverlay, which recomposes without running Paint and
// leaves the back buffer untouched.
//
// The window handle is created on demand (Handle) and gets a new identity
// when the window is re-created (RecreateWnd).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/region.h"
#include "platform/windowing/controls.h"
#include "platform/windowing/scrollbars.h"

namespace plat {

// Window styles.
inline constexpr uint32_t WS_OVERLAPPED = 0x00000000;
inline constexpr uint32_t WS_POPUP = 0x80000000;
inline constexpr uint32_t WS_CHILD = 0x40000000;
inline constexpr uint32_t WS_MINIMIZE = 0x20000000;
inline constexpr uint32_t WS_VISIBLE = 0x10000000;
inline constexpr uint32_t WS_DISABLED = 0x08000000;
inline constexpr uint32_t WS_CLIPSIBLINGS = 0x04000000;
inline constexpr uint32_t WS_CLIPCHILDREN = 0x02000000;
inline constexpr uint32_t WS_MAXIMIZE = 0x01000000;
inline constexpr uint32_t WS_CAPTION = 0x00C00000;
inline constexpr uint32_t WS_BORDER = 0x00800000;
inline constexpr uint32_t WS_DLGFRAME = 0x00400000;
inline constexpr uint32_t WS_VSCROLL = 0x00200000;
inline constexpr uint32_t WS_HSCROLL = 0x00100000;
inline constexpr uint32_t WS_SYSMENU = 0x00080000;
inline constexpr uint32_t WS_THICKFRAME = 0x00040000;
inline constexpr uint32_t WS_GROUP = 0x00020000;
inline constexpr uint32_t WS_TABSTOP = 0x00010000;
inline constexpr uint32_t WS_MINIMIZEBOX = 0x00020000;
inline constexpr uint32_t WS_MAXIMIZEBOX = 0x00010000;
inline constexpr uint32_t WS_EX_DLGMODALFRAME = 0x00000001;
inline constexpr uint32_t WS_EX_TOPMOST = 0x00000008;
inline constexpr uint32_t WS_EX_TRANSPARENT = 0x00000020;
inline constexpr uint32_t WS_EX_TOOLWINDOW = 0x00000080;
inline constexpr uint32_t WS_EX_WINDOWEDGE = 0x00000100;
inline constexpr uint32_t WS_EX_CLIENTEDGE = 0x00000200;
inline constexpr uint32_t WS_EX_STATICEDGE = 0x00020000;
inline constexpr uint32_t WS_EX_APPWINDOW = 0x00040000;
inline constexpr uint32_t WS_EX_NOACTIVATE = 0x08000000;
// Window-class styles.
inline constexpr uint32_t CS_VREDRAW = 0x0001;
inline constexpr uint32_t CS_HREDRAW = 0x0002;
inline constexpr uint32_t CS_DBLCLKS = 0x0008;
inline constexpr uint32_t CS_SAVEBITS = 0x0800;

// What a window is created with. CreateParams fills it; the platform honours
// WS_CHILD / WS_POPUP (a window without a parent control is top-level; it
// needs WS_POPUP, a form, or the desktop as its ParentWindow),
// WS_BORDER (1-pixel frame) and WS_EX_CLIENTEDGE (2-pixel sunken frame),
// WS_CAPTION / WS_THICKFRAME, WS_EX_TOPMOST, WS_EX_TOOLWINDOW,
// WS_EX_NOACTIVATE, WS_HSCROLL / WS_VSCROLL (bars shown at creation) and
// CS_HREDRAW / CS_VREDRAW (a resize repaints everything; without them only
// the uncovered area is painted).
struct TCreateParams {
  std::string Caption;
  uint32_t Style = 0;
  uint32_t ExStyle = 0;
  int32_t X = 0;
  int32_t Y = 0;
  int32_t Width = 0;
  int32_t Height = 0;
  HWND WndParent = 0;
  struct {
    uint32_t style = 0;
  } WindowClass;
  // A top-level pop-up that closes (WM_CLOSE) when the user clicks outside
  // it: it holds the mouse while it is shown.
  bool ClosesOnClickOutside = false;
  // A top-level window outside the window manager (a hint): it shows above
  // every other window, pop-ups included, where it is put, and takes no
  // mouse input (the window below it does).
  bool OutsideWindowManager = false;
};

// RedrawWindow flags.
inline constexpr uint32_t RDW_INVALIDATE = 0x0001;
inline constexpr uint32_t RDW_INTERNALPAINT = 0x0002;
inline constexpr uint32_t RDW_ERASE = 0x0004;
inline constexpr uint32_t RDW_VALIDATE = 0x0008;
inline constexpr uint32_t RDW_NOINTERNALPAINT = 0x0010;
inline constexpr uint32_t RDW_NOERASE = 0x0020;
inline constexpr uint32_t RDW_NOCHILDREN = 0x0040;
inline constexpr uint32_t RDW_ALLCHILDREN = 0x0080;
inline constexpr uint32_t RDW_UPDATENOW = 0x0100;
inline constexpr uint32_t RDW_ERASENOW = 0x0200;
inline constexpr uint32_t RDW_FRAME = 0x0400;
inline constexpr uint32_t RDW_NOFRAME = 0x0800;

// Overlay painters registered on a control (see TWinControl::AddOverlay).
using TOverlayPaintEvent = std::function<void(TObject* Sender, TCanvas* Canvas)>;

class TWinControl : public TControl {
 public:
  explicit TWinControl(TComponent* AOwner);
  ~TWinControl() override;

  // ---- Window
  // The window handle; creates the window (and its parents') when needed.
  HWND Handle();
  bool HandleAllocated() const;
  void HandleNeeded() { (void)Handle(); }
  // Destroys the window and creates a new one at once when it existed; the
  // new window has a new handle.
  void RecreateWnd();
  // The window control of a handle, or nullptr.
  static TWinControl* FindControl(HWND Handle);
  // The window a control without a parent control belongs to: 0 (none), or
  // GetDesktopWindow() for a top-level window of child style (pop-ups that
  // manage themselves).
  HWND ParentWindow() const { return fParentWindow; }
  void SetParentWindow(HWND v);

  // ---- Children
  int32_t ControlCount() const { return static_cast<int32_t>(fControls.size()); }
  TControl* Controls(int32_t Index) const;
  // The visible child under P (client coordinates); the topmost wins.
  TControl* ControlAtPos(const TPoint& P, bool AllowDisabled, bool AllowWinControls = false) const;
  bool ContainsControl(const TControl* Control) const;
  void InsertControl(TControl* AControl);
  void RemoveControl(TControl* AControl);
  // Sends Message to every child until one sets a non-zero result.
  void Broadcast(TMessage& Message);

  // ---- Layout
  void DisableAlign();
  void EnableAlign();
  void Realign();
  bool AlignDisabled() const { return fAlignLevel > 0; }

  // ---- Border
  // bsSingle draws a frame: 2 pixels sunken with Ctl3D, 1 pixel without.
  TBorderStyle BorderStyle() const { return fBorderStyle; }
  void SetBorderStyle(TBorderStyle v);
  bool Ctl3D() const { return fCtl3D; }
  void SetCtl3D(bool v);
  bool ParentCtl3D() const { return fParentCtl3D; }
  void SetParentCtl3D(bool v);
  // The frame width on each side, from the creation parameters.
  int32_t BorderWidthNC() const;
  TRect ClientRect() const override;
  TPoint ClientOrigin() const override;

  // ---- Focus and tab order
  bool CanFocus() const;
  bool Focused() const;
  virtual void SetFocus();
  bool TabStop() const { return fTabStop; }
  void SetTabStop(bool v) { fTabStop = v; }
  int32_t TabOrder() const;
  void SetTabOrder(int32_t v);
  void GetTabOrderList(std::vector<TWinControl*>& List) const;
  TWinControl* FindNextControl(TWinControl* CurControl, bool GoForward, bool CheckTabStop, bool CheckParent) const;
  void SelectNext(TWinControl* CurControl, bool GoForward, bool CheckTabStop);

  // ---- Painting
  void Invalidate() override;
  void Update() override;
  void Repaint() override;
  // Schedules Rect (client coordinates; nullptr = all) to be painted again.
  // Erase asks for WM_ERASEBKGND first.
  void InvalidateRect(const TRect* Rect, bool Erase);
  // Drops the scheduled painting of Rect (nullptr = all).
  void ValidateRect(const TRect* Rect);
  // Schedules recomposing the overlays over Rect (nullptr = all) without
  // painting the content again.
  void InvalidateOverlay(const TRect* Rect = nullptr);
  // The back buffer Paint draws on (client size, pf32bit); nullptr until
  // the first paint.
  TBitmap* BackBuffer() const { return fBackBuffer.get(); }
  // The update region of the paint in progress (client coordinates), and
  // its bounding rectangle.
  const TRegion& PaintRegion() const { return fPaintRegion; }
  TRect PaintRect() const { return fPaintRegion.Bounds(); }
  bool Painting() const { return fPainting; }
  // A canvas on the back buffer (the buffer is made the client size first).
  TCanvas* BufferCanvas();
  // Paints the whole control (border, content, overlays and windowed
  // children) onto ACanvas with its top-left corner at (X, Y).
  void PaintTo(TCanvas* ACanvas, int32_t X, int32_t Y);
  // The same onto a bitmap, which is given the control's size and pf32bit.
  void PaintTo(TBitmap& Bitmap);

  // Overlay painters run after PaintOverlay, in the order added.
  void AddOverlay(TObject* Key, TOverlayPaintEvent Painter);
  void RemoveOverlay(TObject* Key);

  // ---- Caret (one per application, shown in the focused control's paint)
  void CreateCaret(int32_t Width, int32_t Height);
  void SetCaretPos(int32_t X, int32_t Y);
  void ShowCaret();
  void HideCaret();
  void DestroyCaret();
  bool CaretVisible() const;

  // ---- Window timers (WM_TIMER with the id in WParam)
  void SetTimer(uintptr_t Id, uint32_t Elapse);
  bool KillTimer(uintptr_t Id);

  // ---- Scroll bars (see scrollbars.h for the handle-based calls)
  int32_t SetScrollInfo(int32_t Bar, const TScrollInfo& Info, bool Redraw);
  bool GetScrollInfo(int32_t Bar, TScrollInfo& Info) const;
  bool ShowScrollBar(int32_t Bar, bool Show);
  bool EnableScrollBar(int32_t Bar, uint32_t Arrows);
  bool ScrollBarVisible(int32_t Bar) const;
  bool FlatScrollBars() const { return fFlatScrollBars; }
  void SetFlatScrollBars(bool v) { fFlatScrollBars = v; }
  // Whether THUMBTRACK is sent while the thumb is dragged (else only
  // THUMBPOSITION at the end).
  void SetScrollTracking(int32_t Bar, bool Tracking);

  // ---- Keys
  TKeyEvent OnKeyDown;
  TKeyPressEvent OnKeyPress;
  TKeyEvent OnKeyUp;
  TNotifyEvent OnEnter;
  TNotifyEvent OnExit;

  bool IsShowing() const override;
  bool Showing() const { return IsShowing(); }
  // Painting is always buffered here; the flag is kept for code that sets it.
  bool DoubleBuffered() const { return fDoubleBuffered; }
  void SetDoubleBuffered(bool v) { fDoubleBuffered = v; }
  void SetParent(TWinControl* AParent) override;
  void SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) override;
  void SetVisible(bool v) override;
  void SetEnabled(bool v) override;

 protected:
  friend class TControl;
  friend struct WindowingAccess;

  virtual void CreateParams(TCreateParams& Params);
  virtual void CreateWnd();
  virtual void DestroyWnd();
  void DestroyHandle();
  virtual void AlignControls(TControl* AControl, TRect& Rect);
  // Erases Rect of the back buffer with the control's colour.
  virtual void EraseBackground(TCanvas* ACanvas, const TRect& Rect);
  // Paints the content: the window's own painting (TCustomControl::Paint)
  // and then the graphic children.
  virtual void PaintWindow(TCanvas* ACanvas);
  void PaintControls(TCanvas* ACanvas, TControl* First);
  // Draws the overlays over the composed picture (client coordinates).
  virtual void PaintOverlay(TCanvas* ACanvas);

  virtual void KeyDown(uint16_t& Key, TShiftState Shift);
  virtual void KeyUp(uint16_t& Key, TShiftState Shift);
  virtual void KeyPress(char32_t& Key);
  bool DoKeyDown(TMessage& Message);
  bool DoKeyUp(TMessage& Message);
  bool DoKeyPress(TMessage& Message);
  virtual void DoEnter();
  virtual void DoExit();
  void RequestAlign() override;
  void InvalidateControl(bool IsVisible, bool IsOpaque) override;

  void WMPaint(TMessage& Message) override;
  void WMEraseBkgnd(TMessage& Message) override;
  void WMSize(TMessage& Message) override;
  void WMSetFocus(TMessage& Message) override;
  void WMKillFocus(TMessage& Message) override;
  void WMKeyDown(TMessage& Message) override;
  void WMKeyUp(TMessage& Message) override;
  void WMChar(TMessage& Message) override;
  void WMSysKeyDown(TMessage& Message) override;
  void WMSysKeyUp(TMessage& Message) override;
  void WMSysChar(TMessage& Message) override;
  void WMClose(TMessage& Message) override;
  void CMDialogKey(TMessage& Message) override;
  void CMDialogChar(TMessage& Message) override;
  void CMFocusChanged(TMessage& Message) override;
  void CMEnter(TMessage& Message) override;
  void CMExit(TMessage& Message) override;
  void CMColorChanged(TMessage& Message) override;
  void CMFontChanged(TMessage& Message) override;
  void CMTextChanged(TMessage& Message) override;
  void CMEnabledChanged(TMessage& Message) override;
  void CMShowingChanged(TMessage& Message) override;
  // Hands CM_SHOWINGCHANGED on to the visible windowed controls inside.
  void BroadcastShowing(TMessage& Message);
  void CMRecreateWnd(TMessage& Message) override;
  void CNKeyDown(TMessage& Message) override;
  void CNKeyUp(TMessage& Message) override;
  void CNChar(TMessage& Message) override;
  void CNSysKeyDown(TMessage& Message) override;
  void CNSysChar(TMessage& Message) override;

 private:
  friend struct WinControlImpl;
  std::unique_ptr<struct WinControlImpl> fImpl;
  std::vector<TControl*> fControls;  // z-order, bottom first
  std::unique_ptr<TBitmap> fBackBuffer;
  std::unique_ptr<TCanvas> fBufferCanvas;
  TRegion fPaintRegion;
  bool fPainting = false;
  int32_t fAlignLevel = 0;
  bool fAligning = false;
  TBorderStyle fBorderStyle = bsNone;
  bool fCtl3D = true;
  bool fParentCtl3D = true;
  bool fTabStop = false;
  bool fFlatScrollBars = false;
  HWND fParentWindow = 0;
  bool fDoubleBuffered = false;
};

// A windowed control with a canvas on its back buffer; subclasses override
// Paint.
class TCustomControl : public TWinControl {
 public:
  explicit TCustomControl(TComponent* AOwner);
  ~TCustomControl() override;

  // The canvas on the back buffer; during painting it is clipped to the
  // update region (its ClipRect is the update rectangle).
  TCanvas* Canvas() { return BufferCanvas(); }

 protected:
  virtual void Paint();
  void PaintWindow(TCanvas* ACanvas) override;
};

// Handle-based painting calls (GUI thread). Rectangles are in client
// coordinates; nullptr means the whole client area.
bool InvalidateRect(HWND hWnd, const TRect* Rect, bool Erase);
bool ValidateRect(HWND hWnd, const TRect* Rect);
bool UpdateWindow(HWND hWnd);
bool RedrawWindow(HWND hWnd, const TRect* Rect, uint32_t Flags);
// Capture by window handle: the control of hWnd receives every mouse message.
HWND SetCapture(HWND hWnd);
bool ReleaseCapture();
HWND GetCapture();
HWND GetFocus();
uintptr_t SetTimer(HWND hWnd, uintptr_t Id, uint32_t Elapse);
bool KillTimer(HWND hWnd, uintptr_t Id);

// The windowed control that holds the focus, or nullptr.
TWinControl* FindFocusedControl();

// The desktop as a parent window (SetParentWindow); it names no control.
HWND GetDesktopWindow();

// SetWindowPos insert-after values and flags.
inline constexpr HWND HWND_TOP = 0;
inline constexpr HWND HWND_BOTTOM = 1;
inline constexpr HWND HWND_TOPMOST = static_cast<HWND>(-1);
inline constexpr HWND HWND_NOTOPMOST = static_cast<HWND>(-2);
inline constexpr uint32_t SWP_NOSIZE = 0x0001;
inline constexpr uint32_t SWP_NOMOVE = 0x0002;
inline constexpr uint32_t SWP_NOZORDER = 0x0004;
inline constexpr uint32_t SWP_NOREDRAW = 0x0008;
inline constexpr uint32_t SWP_NOACTIVATE = 0x0010;
inline constexpr uint32_t SWP_SHOWWINDOW = 0x0040;
inline constexpr uint32_t SWP_HIDEWINDOW = 0x0080;
// ShowWindow commands.
inline constexpr int32_t SW_HIDE = 0;
inline constexpr int32_t SW_SHOWNORMAL = 1;
inline constexpr int32_t SW_SHOWMINIMIZED = 2;
inline constexpr int32_t SW_SHOWMAXIMIZED = 3;
inline constexpr int32_t SW_SHOWNOACTIVATE = 4;
inline constexpr int32_t SW_SHOW = 5;
inline constexpr int32_t SW_SHOWNA = 8;

// Moves, sizes, shows or hides a window (bounds in its parent's client
// coordinates, or the screen's for a top-level window). HWND_TOPMOST and
// HWND_NOTOPMOST change the stay-on-top state of a top-level window.
bool SetWindowPos(HWND hWnd, HWND InsertAfter, int32_t X, int32_t Y, int32_t cx, int32_t cy, uint32_t Flags);
bool ShowWindow(HWND hWnd, int32_t Cmd);
bool IsWindowVisible(HWND hWnd);
// The client rectangle (origin 0, 0) and the window rectangle on the screen.
bool GetClientRect(HWND hWnd, TRect& Rect);
bool GetWindowRect(HWND hWnd, TRect& Rect);

}  // namespace plat
