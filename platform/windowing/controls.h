// TControl, the base of every visual element, and TGraphicControl, a control
// without a window of its own that paints on its parent.
//
// A control sits in two trees: the owner tree of TComponent (who frees it)
// and the parent tree (where it shows). Left and Top are relative to the
// parent's client area. Messages reach a control through Perform: WndProc
// calls Dispatch, which calls the virtual handler of the message id (WMPaint,
// CMMouseEnter ...); a subclass overrides the handler and calls the base
// class's for the inherited handling, or overrides Dispatch for message ids
// of its own and passes the rest on. Unknown ids go to DefaultHandler.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/core/object.h"
#include "platform/core/set.h"
#include "platform/core/types.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/colors.h"
#include "platform/graphics/graphicsobjects.h"
#include "platform/windowing/cursors.h"
#include "platform/windowing/keys.h"
#include "platform/windowing/messages.h"

namespace plat {

class TWinControl;
class TCustomForm;
class TControl;
class TDragObject;

enum TAlign : uint8_t { alNone, alTop, alBottom, alLeft, alRight, alClient, alCustom };
enum TAnchorKind : uint8_t { akLeft, akTop, akRight, akBottom };
using TAnchors = TSet<TAnchorKind, 4>;

enum TControlStyleItem : uint8_t {
  csAcceptsControls,
  csCaptureMouse,
  csDesignInteractive,
  csClickEvents,
  csFramed,
  csSetCaption,
  csOpaque,
  csDoubleClicks,
  csFixedWidth,
  csFixedHeight,
  csNoDesignVisible,
  csReplicatable,
  csNoStdEvents,
  csDisplayDragImage,
  csReflector,
  csActionClient,
  csMenuEvents,
  csNeedsBorderPaint,
  csParentBackground
};
using TControlStyle = TSet<TControlStyleItem, 32>;

enum TControlStateItem : uint8_t {
  csLButtonDown,
  csClicked,
  csPalette,
  csReadingState,
  csAlignmentNeeded,
  csFocusing,
  csCreating,
  csPaintCopy,
  csCustomPaint,
  csDestroyingHandle,
  csDocking
};
using TControlState = TSet<TControlStateItem, 16>;

// Border styles of controls (bsNone, bsSingle) and forms (all).
enum TFormBorderStyle : uint8_t { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };
using TBorderStyle = TFormBorderStyle;

enum TDragMode : uint8_t { dmManual, dmAutomatic };
enum TDragState : uint8_t { dsDragEnter, dsDragLeave, dsDragMove };

using TMouseEvent = std::function<void(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y)>;
using TMouseMoveEvent = std::function<void(TObject* Sender, TShiftState Shift, int32_t X, int32_t Y)>;
using TMouseWheelEvent =
    std::function<void(TObject* Sender, TShiftState Shift, int32_t WheelDelta, TPoint MousePos, bool& Handled)>;
using TMouseWheelUpDownEvent = std::function<void(TObject* Sender, TShiftState Shift, TPoint MousePos, bool& Handled)>;
using TKeyEvent = std::function<void(TObject* Sender, uint16_t& Key, TShiftState Shift)>;
// Characters are Unicode code points; setting Key to 0 swallows the key.
using TKeyPressEvent = std::function<void(TObject* Sender, char32_t& Key)>;
using TDragOverEvent =
    std::function<void(TObject* Sender, TObject* Source, int32_t X, int32_t Y, TDragState State, bool& Accept)>;
using TDragDropEvent = std::function<void(TObject* Sender, TObject* Source, int32_t X, int32_t Y)>;
using TStartDragEvent = std::function<void(TObject* Sender, TDragObject*& DragObject)>;
// A context menu is asked for at MousePos (client coordinates; -1, -1 when
// it came from the keyboard). Setting Handled shows no pop-up menu.
using TContextPopupEvent = std::function<void(TObject* Sender, TPoint MousePos, bool& Handled)>;
using TEndDragEvent = std::function<void(TObject* Sender, TObject* Target, int32_t X, int32_t Y)>;

// Size limits of a control; 0 means no limit.
struct TSizeConstraints {
  int32_t MinWidth = 0;
  int32_t MinHeight = 0;
  int32_t MaxWidth = 0;
  int32_t MaxHeight = 0;
};

class TControl : public TComponent {
 public:
  explicit TControl(TComponent* AOwner);
  ~TControl() override;

  // ---- Parent tree
  TWinControl* Parent() const { return fParent; }
  virtual void SetParent(TWinControl* AParent);

  // ---- Geometry (Left and Top in the parent's client coordinates)
  int32_t Left() const { return fLeft; }
  int32_t Top() const { return fTop; }
  int32_t Width() const { return fWidth; }
  int32_t Height() const { return fHeight; }
  void SetLeft(int32_t v) { SetBounds(v, fTop, fWidth, fHeight); }
  void SetTop(int32_t v) { SetBounds(fLeft, v, fWidth, fHeight); }
  void SetWidth(int32_t v) { SetBounds(fLeft, fTop, v, fHeight); }
  void SetHeight(int32_t v) { SetBounds(fLeft, fTop, fWidth, v); }
  // Moves and sizes the control; negative sizes count as 0 and the size is
  // kept within the constraints.
  virtual void SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight);
  TRect BoundsRect() const { return Bounds(fLeft, fTop, fWidth, fHeight); }
  void SetBoundsRect(const TRect& R) { SetBounds(R.Left, R.Top, R.Width(), R.Height()); }
  const TSizeConstraints& Constraints() const { return fConstraints; }
  void SetConstraints(const TSizeConstraints& C);

  // The client area: (0, 0) to the client size. A windowed control's client
  // area leaves out its border and its visible scroll bars.
  virtual TRect ClientRect() const;
  int32_t ClientWidth() const { return ClientRect().Right; }
  int32_t ClientHeight() const { return ClientRect().Bottom; }
  void SetClientWidth(int32_t v);
  void SetClientHeight(int32_t v);
  void SetClientSize(int32_t w, int32_t h);
  // Screen position of the client area's origin.
  virtual TPoint ClientOrigin() const;
  TPoint ClientToScreen(const TPoint& P) const;
  TPoint ScreenToClient(const TPoint& P) const;
  TPoint ClientToParent(const TPoint& P, TWinControl* AParent = nullptr) const;
  TPoint ParentToClient(const TPoint& P, TWinControl* AParent = nullptr) const;

  TAlign Align() const { return fAlign; }
  void SetAlign(TAlign v);
  TAnchors Anchors() const { return fAnchors; }
  void SetAnchors(TAnchors v);

  // ---- State
  bool Visible() const { return fVisible; }
  virtual void SetVisible(bool v);
  void Show() { SetVisible(true); }
  void Hide() { SetVisible(false); }
  bool Enabled() const { return fEnabled; }
  virtual void SetEnabled(bool v);

  TColor Color() const { return fColor; }
  void SetColor(TColor v);
  bool ParentColor() const { return fParentColor; }
  void SetParentColor(bool v);
  TFont* Font() const { return fFont.get(); }
  void SetFont(TFont* v) { fFont->Assign(v); }
  bool ParentFont() const { return fParentFont; }
  void SetParentFont(bool v);

  const std::string& Caption() const { return fText; }
  void SetCaption(const std::string& v) { SetText(v); }
  const std::string& Text() const { return fText; }
  void SetText(const std::string& v);

  const std::string& Hint() const { return fHint; }
  void SetHint(const std::string& v) { fHint = v; }
  bool ShowHint() const { return fShowHint; }
  void SetShowHint(bool v);
  bool ParentShowHint() const { return fParentShowHint; }
  void SetParentShowHint(bool v);

  // The pop-up menu shown on a right click (a menu component of the
  // platform's standard controls; not owned). Without one the request goes
  // to the parent.
  TComponent* PopupMenu() const { return fPopupMenu; }
  void SetPopupMenu(TComponent* v);

  // The action linked to the control (a TBasicAction of the standard
  // controls' actnlist.h; not owned), or nil. Linking takes the action's
  // caption, enabled state, hint and visibility where the control still has
  // its defaults; later changes of the action are taken over whole. A click
  // without an OnClick handler runs the action.
  TComponent* Action() const { return fAction; }
  void SetAction(TComponent* v);
  // Called by the linked action when its properties change.
  void ActionChanged() { ActionChange(fAction, false); }

  // The cursor shown over the control; a change shows at once.
  TCursor Cursor() const { return fCursor; }
  void SetCursor(TCursor v);

  TControlStyle ControlStyle() const { return fControlStyle; }
  void SetControlStyle(TControlStyle v) { fControlStyle = v; }
  TControlState ControlState() const { return fControlState; }
  void SetControlState(TControlState v) { fControlState = v; }

  // Sets csDesigning in ComponentState. Nothing here designs; the flag only
  // exists so code that tests for it can be exercised.
  void SetDesigning(bool v);

  // ---- Painting
  // Schedules a repaint of the whole control.
  virtual void Invalidate();
  // Paints what is scheduled now.
  virtual void Update();
  // Invalidate followed by Update.
  virtual void Repaint();
  void Refresh() { Repaint(); }

  // ---- Messages
  LRESULT Perform(uint32_t Msg, WPARAM WParam = 0, LPARAM LParam = 0);
  virtual void WndProc(TMessage& Message);
  virtual void Dispatch(TMessage& Message);
  virtual void DefaultHandler(TMessage& Message);

  // ---- Mouse
  // Holds the mouse: every mouse message goes to this control until released.
  bool MouseCapture() const;
  void SetMouseCapture(bool v);
  bool MouseInClient() const { return fMouseInClient; }

  // ---- Drag and drop inside the application
  TDragMode DragMode() const { return fDragMode; }
  void SetDragMode(TDragMode v) { fDragMode = v; }
  TCursor DragCursor() const { return fDragCursor; }
  void SetDragCursor(TCursor v) { fDragCursor = v; }
  // Starts dragging this control: at once, or once the pointer has moved
  // Threshold pixels (negative = the Mouse's DragThreshold) with the button
  // held.
  void BeginDrag(bool Immediate, int32_t Threshold = -1);
  // Ends the drag: with Drop the target under the pointer (if it accepts)
  // gets DragDrop; the source always gets EndDrag.
  void EndDrag(bool Drop);
  bool Dragging() const;

  void BringToFront();
  void SendToBack();
  virtual void Click();
  virtual void DblClick();

  // ---- Events
  TNotifyEvent OnClick;
  TNotifyEvent OnDblClick;
  TNotifyEvent OnResize;
  TMouseEvent OnMouseDown;
  TMouseMoveEvent OnMouseMove;
  TMouseEvent OnMouseUp;
  TMouseWheelEvent OnMouseWheel;
  TMouseWheelUpDownEvent OnMouseWheelDown;
  TMouseWheelUpDownEvent OnMouseWheelUp;
  TNotifyEvent OnMouseEnter;
  TNotifyEvent OnMouseLeave;
  TDragOverEvent OnDragOver;
  TDragDropEvent OnDragDrop;
  TStartDragEvent OnStartDrag;
  TEndDragEvent OnEndDrag;
  // Before the pop-up menu shows (a right click, the menu key).
  TContextPopupEvent OnContextPopup;

  // Drag-manager entry points (also reachable through CM_DRAG).
  virtual void DragOver(TObject* Source, int32_t X, int32_t Y, TDragState State, bool& Accept);
  virtual void DragDrop(TObject* Source, int32_t X, int32_t Y);

  // The form this control lives on (nullptr when none).
  TCustomForm* GetParentForm() const;
  // True while the control and all its parents are visible (and, for the
  // top, shown on screen).
  virtual bool IsShowing() const;

 protected:
  friend class TWinControl;
  friend struct WindowingAccess;

  virtual void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  virtual void MouseMove(TShiftState Shift, int32_t X, int32_t Y);
  virtual void MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  // Wheel: OnMouseWheel, then DoMouseWheelDown / Up; true when handled.
  virtual bool DoMouseWheel(TShiftState Shift, int32_t WheelDelta, TPoint MousePos);
  virtual bool DoMouseWheelDown(TShiftState Shift, TPoint MousePos);
  virtual bool DoMouseWheelUp(TShiftState Shift, TPoint MousePos);
  virtual void Resize();
  // SetBounds without the OnResize: true when the size changed. A windowed
  // control calls Resize once its children are aligned to the new size.
  bool ChangeBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight);
  virtual void DoStartDrag(TDragObject*& DragObject);
  virtual void DoEndDrag(TObject* Target, int32_t X, int32_t Y);
  // Called when the client size changed (after the bounds are set).
  virtual void RequestAlign();
  // Paints the part of the control under Rect of the parent (graphic
  // controls), or schedules it (windowed controls).
  virtual void InvalidateControl(bool IsVisible, bool IsOpaque);
  virtual void ParentColorChanged();
  virtual void ParentFontChanged();
  virtual void FontChanged();
  // The linked action (Sender) was linked (CheckDefaults true) or changed.
  // The platform's handling copies its caption, enabled state, hint and
  // visibility; controls that show more of an action extend it.
  virtual void ActionChange(TObject* Sender, bool CheckDefaults);

  // ---- Message handlers (inherited handling: call the base class's)
  virtual void WMPaint(TMessage& Message);
  virtual void WMEraseBkgnd(TMessage& Message);
  virtual void WMNCPaint(TMessage& Message);
  virtual void WMSize(TMessage& Message);
  virtual void WMMove(TMessage& Message);
  virtual void WMSetFocus(TMessage& Message);
  virtual void WMKillFocus(TMessage& Message);
  virtual void WMMouseMove(TMessage& Message);
  virtual void WMLButtonDown(TMessage& Message);
  virtual void WMLButtonUp(TMessage& Message);
  virtual void WMLButtonDblClk(TMessage& Message);
  virtual void WMRButtonDown(TMessage& Message);
  virtual void WMRButtonUp(TMessage& Message);
  virtual void WMRButtonDblClk(TMessage& Message);
  virtual void WMMButtonDown(TMessage& Message);
  virtual void WMMButtonUp(TMessage& Message);
  virtual void WMMButtonDblClk(TMessage& Message);
  virtual void WMMouseWheel(TMessage& Message);
  virtual void WMMouseHWheel(TMessage& Message);
  virtual void WMKeyDown(TMessage& Message);
  virtual void WMKeyUp(TMessage& Message);
  virtual void WMChar(TMessage& Message);
  virtual void WMSysKeyDown(TMessage& Message);
  virtual void WMSysKeyUp(TMessage& Message);
  virtual void WMSysChar(TMessage& Message);
  virtual void WMHScroll(TMessage& Message);
  virtual void WMVScroll(TMessage& Message);
  virtual void WMTimer(TMessage& Message);
  virtual void WMGetDlgCode(TMessage& Message);
  virtual void WMCancelMode(TMessage& Message);
  virtual void WMClose(TMessage& Message);
  virtual void WMActivate(TMessage& Message);
  virtual void WMSetCursor(TMessage& Message);
  virtual void WMContextMenu(TMessage& Message);
  // Raises OnContextPopup.
  virtual void DoContextPopup(TPoint MousePos, bool& Handled);
  virtual void WMCaptureChanged(TMessage& Message);
  virtual void WMPaletteChanged(TMessage& Message);
  virtual void WMQueryNewPalette(TMessage& Message);
  virtual void CMMouseEnter(TMessage& Message);
  virtual void CMMouseLeave(TMessage& Message);
  virtual void CMEnabledChanged(TMessage& Message);
  virtual void CMVisibleChanged(TMessage& Message);
  virtual void CMColorChanged(TMessage& Message);
  virtual void CMFontChanged(TMessage& Message);
  virtual void CMTextChanged(TMessage& Message);
  virtual void CMParentColorChanged(TMessage& Message);
  virtual void CMParentFontChanged(TMessage& Message);
  virtual void CMParentShowHintChanged(TMessage& Message);
  virtual void CMCursorChanged(TMessage& Message);
  virtual void CMWantSpecialKey(TMessage& Message);
  virtual void CMDialogKey(TMessage& Message);
  virtual void CMDialogChar(TMessage& Message);
  virtual void CMFocusChanged(TMessage& Message);
  virtual void CMEnter(TMessage& Message);
  virtual void CMExit(TMessage& Message);
  virtual void CMHintShow(TMessage& Message);
  virtual void CMSysColorChange(TMessage& Message);
  virtual void CMButtonPressed(TMessage& Message);
  virtual void CMActivate(TMessage& Message);
  virtual void CMDeactivate(TMessage& Message);
  virtual void CMShowingChanged(TMessage& Message);
  virtual void CMCancelMode(TMessage& Message);
  virtual void CMRelease(TMessage& Message);
  virtual void CMRecreateWnd(TMessage& Message);
  virtual void CMDrag(TMessage& Message);
  virtual void CMHitTest(TMessage& Message);
  virtual void CMChildKey(TMessage& Message);
  virtual void CNKeyDown(TMessage& Message);
  virtual void CNKeyUp(TMessage& Message);
  virtual void CNChar(TMessage& Message);
  virtual void CNSysKeyDown(TMessage& Message);
  virtual void CNSysChar(TMessage& Message);

  void Notification(TComponent* AComponent, TOperation Operation) override;

  // Mouse messages to MouseDown/MouseUp with the button and shift state.
  void DoMouseDown(TMessage& Message, TMouseButton Button, TShiftState Shift);
  void DoMouseUp(TMessage& Message, TMouseButton Button);

  TWinControl* fParent = nullptr;
  int32_t fLeft = 0;
  int32_t fTop = 0;
  int32_t fWidth = 0;
  int32_t fHeight = 0;
  TAlign fAlign = alNone;
  TAnchors fAnchors{akLeft, akTop};
  TSizeConstraints fConstraints;
  // Distances kept by right and bottom anchors: the parent's client size and
  // this control's right/bottom edge when the anchors were last fixed.
  TPoint fAnchorOrigin;
  TPoint fAnchorRule;
  bool fAnchorValid = false;
  bool fVisible = true;
  bool fEnabled = true;
  TColor fColor = clWindow;
  bool fParentColor = false;
  std::unique_ptr<TFont> fFont;
  bool fParentFont = true;
  bool fInFontChange = false;
  std::string fText;
  std::string fHint;
  bool fShowHint = false;
  bool fParentShowHint = true;
  TCursor fCursor = crDefault;
  TComponent* fPopupMenu = nullptr;
  TComponent* fAction = nullptr;
  TControlStyle fControlStyle{csCaptureMouse, csClickEvents, csSetCaption, csDoubleClicks};
  TControlState fControlState;
  TDragMode fDragMode = dmManual;
  TCursor fDragCursor = crDrag;
  bool fMouseInClient = false;
};

// A control without a window: it paints on its parent's back buffer inside
// the parent's paint, clipped to its bounds, and receives the mouse messages
// the parent routes to it.
class TGraphicControl : public TControl {
 public:
  explicit TGraphicControl(TComponent* AOwner);
  ~TGraphicControl() override;

  // The canvas Paint draws on: the parent's buffer, moved to this control's
  // origin and clipped to it, while painting; outside painting a canvas on
  // the parent's buffer set up the same way.
  TCanvas* Canvas();

 protected:
  friend class TWinControl;
  virtual void Paint();
  void WMPaint(TMessage& Message) override;

 private:
  std::unique_ptr<TCanvas> fCanvas;
};

// The form a control lives on (nullptr when none).
TCustomForm* GetParentForm(const TControl* Control);

// Shows a control's pop-up menu at a screen point; installed by the layer
// that implements menus. Without a hook a right click shows nothing.
using TPopupMenuHook = std::function<void(TComponent* Menu, TControl* Control, const TPoint& ScreenPos)>;
void SetPopupMenuHook(TPopupMenuHook Hook);

// What the action unit of the standard controls installs so that controls
// can be linked to actions without this layer knowing the action classes.
struct TActionLinkHooks {
  // Adds (Link true) or removes a control from the action's clients.
  std::function<void(TComponent* Action, TControl* Client, bool Link)> Link;
  // Copies the action's caption, enabled state, hint and visibility to the
  // control; with CheckDefaults only where the control has its default.
  std::function<void(TComponent* Action, TControl* Client, bool CheckDefaults)> Apply;
  // Runs the action for Sender; false when it had nothing to run.
  std::function<bool(TComponent* Action, TControl* Sender)> Execute;
};
void SetActionLinkHooks(TActionLinkHooks Hooks);

// Controls draw in the current style (always true here; kept for code that
// tests it).
inline constexpr bool NewStyleControls = true;

}  // namespace plat
