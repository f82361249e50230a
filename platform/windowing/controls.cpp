/*
 * Implements the base control of the windowing layer: geometry, parent-following properties,
 * message handling, mouse and drag events, and links to actions and pop-up menus. A property
 * setter stores its value and then usually calls Perform, which runs WndProc and Dispatch
 * synchronously, so the matching CM_ handler does the repaint or the copy from the parent. Input
 * takes the same road: a WM_ handler decodes the message, calls a method such as MouseDown or
 * Click, and that method fires the user's event. Controls have no drawing surface of their own
 * here, so invalidation, updating and alignment are passed to fParent. A process-wide set of live
 * controls, guarded by a mutex, lets code that has just run a user event find out whether the
 * control still exists.
 */
#include "platform/windowing/controls.h"

#include <algorithm>
#include <mutex>
#include <unordered_set>

#include "platform/core/exceptions.h"
#include "platform/core/finally.h"
#include "platform/windowing/application.h"
#include "platform/windowing/drag.h"
#include "platform/windowing/forms.h"
#include "platform/windowing/internal_p.h"
#include "platform/windowing/wincontrol.h"

namespace plat {

// ---------------------------------------------------------------------------
// TControl

namespace {
// Guards the set returned by Live(). It is not recursive, so nothing that calls IsAlive may run
// while it is held.
std::mutex gLiveMutex;
std::unordered_set<const TControl*>& Live() {
  // Allocated once and not deleted, so the set is still usable by controls destroyed during static
  // destruction.
  static auto* s = new std::unordered_set<const TControl*>();
  return *s;
}
}  // namespace

// The pointer is looked up as a value and not dereferenced, so a pointer to a control that has
// already been freed may be passed. Null gives false.
bool WindowingAccess::IsAlive(TControl* C) {
  std::lock_guard<std::mutex> lock(gLiveMutex);
  return C != nullptr && Live().count(C) != 0;
}

bool IsAlive(TControl* C) { return WindowingAccess::IsAlive(C); }

// Records how far the control's right and bottom edges lie from those of the parent's client area.
// With a 400 x 300 client area and a control at (10, 20) sized 100 x 50, the rule is (400 - 110,
// 300 - 70) = (290, 230). Without a parent the old rule is left as it was.
void WindowingAccess::UpdateAnchorRule(TControl* C) {
  if (C == nullptr || C->fParent == nullptr) return;
  const TRect cr = C->fParent->ClientRect();
  C->fAnchorRule = Point(cr.Right - (C->fLeft + C->fWidth), cr.Bottom - (C->fTop + C->fHeight));
  C->fAnchorValid = true;
}

namespace {
// Declared early because the destructor below needs it; the definition stands further down, beside
// SetActionLinkHooks.
TActionLinkHooks& ActionHooks();
}  // namespace

TControl::TControl(TComponent* AOwner) : TComponent(AOwner), fFont(std::make_unique<TFont>()) {
  // Changes made directly on the font object also arrive at FontChanged, so callers need not tell
  // the control. The lambda holds a raw this, which is sound because the control owns the font.
  fFont->OnChange = [this](TObject*) { FontChanged(); };
  std::lock_guard<std::mutex> lock(gLiveMutex);
  Live().insert(this);
}

TControl::~TControl() {
  {
    // The control leaves the live set before the rest of the teardown, so IsAlive already answers
    // false to whatever the following calls run. The inner block releases the mutex first, since
    // IsAlive called from them would otherwise lock it a second time.
    std::lock_guard<std::mutex> lock(gLiveMutex);
    Live().erase(this);
  }
  WindowingAccess::ControlDestroying(this);
  // Tells the action side to drop its link to this control while the pointer still refers to a
  // TControl.
  if (fAction != nullptr && ActionHooks().Link) ActionHooks().Link(fAction, this, false);
  if (fParent != nullptr) fParent->RemoveControl(this);
}

// Moves the control from its old parent to the new one; null just detaches it. The old parent lets
// go before the new one inserts, so the control is not in two child lists at once.
void TControl::SetParent(TWinControl* AParent) {
  if (AParent == fParent) return;
  if (AParent == this) throw EInvalidOperation("A control cannot have itself as its parent");
  if (fParent != nullptr) fParent->RemoveControl(this);
  if (AParent != nullptr) {
    AParent->InsertControl(this);
    // Properties still set to follow the parent are fetched again, because the new parent may have
    // another colour, font or hint setting. This has to come after InsertControl, as the handlers
    // read from fParent.
    if (fParentColor) Perform(CM_PARENTCOLORCHANGED, 0, 0);
    if (fParentFont) Perform(CM_PARENTFONTCHANGED, 0, 0);
    if (fParentShowHint) Perform(CM_PARENTSHOWHINTCHANGED, 0, 0);
  }
}

void TControl::SetConstraints(const TSizeConstraints& C) {
  fConstraints = C;
  // Sends the current bounds through ChangeBounds again so that the new limits act at once: a
  // control 50 wide given a MinWidth of 80 becomes 80 wide.
  SetBounds(fLeft, fTop, fWidth, fHeight);
  // A top-level window hands its limits to the window manager.
  if (auto* w = dynamic_cast<TWinControl*>(this)) WindowingAccess::ApplyWindowGeometry(w);
}

// Resize, and with it OnResize, runs when the width or height really changed; a pure move does not
// fire it.
void TControl::SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) {
  if (ChangeBounds(ALeft, ATop, AWidth, AHeight)) Resize();
}

// Clamps and stores new bounds, repaints the old and new areas and asks the parent to realign. The
// result is true for a change of size and false both for no change and for a pure move, though the
// move is still carried out.
bool TControl::ChangeBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) {
  AWidth = std::max(AWidth, 0);
  AHeight = std::max(AHeight, 0);
  // A limit of zero or less means no limit. The maximum is applied after the minimum, so it wins
  // when they conflict: MinWidth 100 with MaxWidth 80 gives 80.
  if (fConstraints.MinWidth > 0) AWidth = std::max(AWidth, fConstraints.MinWidth);
  if (fConstraints.MaxWidth > 0) AWidth = std::min(AWidth, fConstraints.MaxWidth);
  if (fConstraints.MinHeight > 0) AHeight = std::max(AHeight, fConstraints.MinHeight);
  if (fConstraints.MaxHeight > 0) AHeight = std::min(AHeight, fConstraints.MaxHeight);
  // The comparison uses the clamped values. Unchanged bounds stop here without a repaint or a
  // realign, so a parent that sets the same bounds again while aligning does not start another
  // round.
  if (ALeft == fLeft && ATop == fTop && AWidth == fWidth && AHeight == fHeight) return false;
  const bool sized = AWidth != fWidth || AHeight != fHeight;
  // The old area of the parent shows what lay under the control.
  if (fParent != nullptr && fVisible) InvalidateControl(true, false);
  fLeft = ALeft;
  fTop = ATop;
  fWidth = AWidth;
  fHeight = AHeight;
  // While the parent is aligning, the stored edge distances must stay as they are, since positions
  // set by that pass would otherwise replace the distances it works from.
  if (fParent != nullptr && !fParent->fAligning) WindowingAccess::UpdateAnchorRule(this);
  if (fParent != nullptr && fVisible) InvalidateControl(true, fControlStyle.Contains(csOpaque));
  // Must follow the assignments above, because the parent lays out its children from the new
  // values.
  RequestAlign();
  return sized;
}

TRect TControl::ClientRect() const { return Rect(0, 0, fWidth, fHeight); }

// Grows the outer width by the difference between the wanted and the present client width. With an
// outer width of 120 and a client width of 110, asking for 200 gives 120 - 110 + 200 = 210.
void TControl::SetClientWidth(int32_t v) { SetWidth(fWidth - ClientWidth() + v); }
void TControl::SetClientHeight(int32_t v) { SetHeight(fHeight - ClientHeight() + v); }
// Sets both dimensions in one SetBounds call, so the parent realigns and OnResize fires once at
// most for this request rather than once per dimension.
void TControl::SetClientSize(int32_t w, int32_t h) {
  SetBounds(fLeft, fTop, fWidth - ClientWidth() + w, fHeight - ClientHeight() + h);
}

// Adds up the offsets from the control to its topmost parent by recursion. Without a parent, the
// control's own Left and Top are taken as the screen position.
TPoint TControl::ClientOrigin() const {
  if (fParent == nullptr) return Point(fLeft, fTop);
  TPoint p = fParent->ClientOrigin();
  return Point(p.X + fLeft, p.Y + fTop);
}

TPoint TControl::ClientToScreen(const TPoint& P) const {
  TPoint o = ClientOrigin();
  return Point(P.X + o.X, P.Y + o.Y);
}

TPoint TControl::ScreenToClient(const TPoint& P) const {
  TPoint o = ClientOrigin();
  return Point(P.X - o.X, P.Y - o.Y);
}

// Walks up the parent chain, adding each control's offset until AParent is reached. A null AParent
// means the direct parent. For a control at (5, 5) in a panel at (10, 20), the point (1, 1)
// becomes (6, 6) in the panel and (16, 26) in the panel's parent.
TPoint TControl::ClientToParent(const TPoint& P, TWinControl* AParent) const {
  if (AParent == nullptr) AParent = fParent;
  if (AParent == nullptr) throw EInvalidOperation("Control '" + Name() + "' has no parent window");
  TPoint r = P;
  const TControl* c = this;
  while (c != AParent) {
    // The top of the chain was reached without meeting AParent, so no offset between the two
    // exists.
    if (c->fParent == nullptr) throw EInvalidOperation("'" + AParent->Name() + "' is not a parent of '" + Name() + "'");
    r.X += c->fLeft;
    r.Y += c->fTop;
    c = c->fParent;
  }
  return r;
}

// Maps the control's origin into AParent and subtracts it, so it throws in the same cases as
// ClientToParent.
TPoint TControl::ParentToClient(const TPoint& P, TWinControl* AParent) const {
  TPoint o = ClientToParent(Point(0, 0), AParent);
  return Point(P.X - o.X, P.Y - o.Y);
}

void TControl::SetAlign(TAlign v) {
  if (v == fAlign) return;
  fAlign = v;
  // The stored edge distances belong to the old alignment and are marked stale until
  // UpdateAnchorRule measures them again.
  fAnchorValid = false;
  RequestAlign();
}

void TControl::SetAnchors(TAnchors v) {
  fAnchors = v;
  // The distances are measured from the present position, so changing the anchors does not itself
  // move the control.
  WindowingAccess::UpdateAnchorRule(this);
}

void TControl::SetVisible(bool v) {
  if (v == fVisible) return;
  // Passes true for visibility and false for opacity, so the parent also redraws what lies beneath
  // the control that is about to vanish.
  if (!v && fParent != nullptr) InvalidateControl(true, false);
  fVisible = v;
  // Sent after fVisible is stored, so handlers see the new state. WParam carries it too: 1 for
  // shown, 0 for hidden.
  Perform(CM_VISIBLECHANGED, v ? 1 : 0, 0);
  if (v && fParent != nullptr) InvalidateControl(true, fControlStyle.Contains(csOpaque));
  RequestAlign();
}

void TControl::SetEnabled(bool v) {
  if (v == fEnabled) return;
  fEnabled = v;
  Perform(CM_ENABLEDCHANGED, 0, 0);
}

void TControl::SetColor(TColor v) {
  // Setting the colour the control already has is still a change while it follows its parent,
  // because it must stop following.
  if (v == fColor && !fParentColor) return;
  fColor = v;
  fParentColor = false;
  Perform(CM_COLORCHANGED, 0, 0);
}

void TControl::SetParentColor(bool v) {
  if (v == fParentColor) return;
  fParentColor = v;
  // Switching this on copies the parent's colour at once. Switching it off keeps the present
  // colour.
  if (v && fParent != nullptr) Perform(CM_PARENTCOLORCHANGED, 0, 0);
}

void TControl::SetParentFont(bool v) {
  if (v == fParentFont) return;
  fParentFont = v;
  if (v && fParent != nullptr) Perform(CM_PARENTFONTCHANGED, 0, 0);
}

void TControl::FontChanged() {
  // A font set by hand (not copied from the parent) stops following it.
  if (!fInFontChange) fParentFont = false;
  Perform(CM_FONTCHANGED, 0, 0);
}

// Copies the parent's colour without going through SetColor, which would switch following off.
void TControl::ParentColorChanged() {
  if (fParentColor && fParent != nullptr) {
    fColor = fParent->Color();
    Perform(CM_COLORCHANGED, 0, 0);
    // Set again because a handler run by Perform may have called SetColor and so cleared the flag.
    fParentColor = true;
  }
}

void TControl::ParentFontChanged() {
  if (fParentFont && fParent != nullptr) {
    // Marks the change as coming from the parent, so that the OnChange raised by Assign does not
    // make FontChanged clear fParentFont. The Finally object resets the mark even if Assign
    // throws.
    fInFontChange = true;
    Finally done([this] { fInFontChange = false; });
    fFont->Assign(fParent->Font());
  }
}

void TControl::SetText(const std::string& v) {
  if (v == fText) return;
  fText = v;
  Perform(CM_TEXTCHANGED, 0, 0);
}

void TControl::SetShowHint(bool v) {
  // There is no early return for an equal value: an explicit setting detaches the control from its
  // parent's hint setting either way.
  fShowHint = v;
  fParentShowHint = false;
  Perform(CM_SHOWHINTCHANGED, 0, 0);
}

void TControl::SetParentShowHint(bool v) {
  if (v == fParentShowHint) return;
  fParentShowHint = v;
  if (v && fParent != nullptr) Perform(CM_PARENTSHOWHINTCHANGED, 0, 0);
}

void TControl::SetCursor(TCursor v) {
  if (v == fCursor) return;
  fCursor = v;
  Perform(CM_CURSORCHANGED, 0, 0);
}

void TControl::SetDesigning(bool v) {
  if (v)
    IncludeState(csDesigning);
  else
    ExcludeState(csDesigning);
}

void TControl::Invalidate() { InvalidateControl(fVisible, fControlStyle.Contains(csOpaque)); }

// Passes the control's rectangle, in the parent's coordinates, to the parent. An opaque control
// covers its whole area, so the parent is told not to erase under it.
void TControl::InvalidateControl(bool IsVisible, bool IsOpaque) {
  if (!IsVisible || fParent == nullptr) return;
  TRect r = BoundsRect();
  fParent->InvalidateRect(&r, !IsOpaque);
}

// Pending painting is carried out by the parent; a control without one does nothing.
void TControl::Update() {
  if (fParent != nullptr) fParent->Update();
}

void TControl::Repaint() {
  if (!fVisible || fParent == nullptr) return;
  // The area must be marked before Update, which deals with what is already pending.
  Invalidate();
  Update();
}

// ---- Messages

LRESULT TControl::Perform(uint32_t Msg, WPARAM WParam, LPARAM LParam) {
  TMessage m;
  m.Msg = Msg;
  m.WParam = WParam;
  m.LParam = LParam;
  WndProc(m);
  return m.Result;
}

void TControl::WndProc(TMessage& Message) { Dispatch(Message); }

// Leaves the message untouched, so Result keeps the value it had on arrival.
void TControl::DefaultHandler(TMessage& Message) { (void)Message; }

// Maps a message number to its handler method. A number without a case goes to DefaultHandler, and
// so do many of the handlers themselves, so a new message needs a case here before its handler is
// reached.
void TControl::Dispatch(TMessage& M) {
  switch (M.Msg) {
    case WM_PAINT: WMPaint(M); break;
    case WM_ERASEBKGND: WMEraseBkgnd(M); break;
    case WM_NCPAINT: WMNCPaint(M); break;
    case WM_SIZE: WMSize(M); break;
    case WM_MOVE: WMMove(M); break;
    case WM_SETFOCUS: WMSetFocus(M); break;
    case WM_KILLFOCUS: WMKillFocus(M); break;
    case WM_MOUSEMOVE: WMMouseMove(M); break;
    case WM_LBUTTONDOWN: WMLButtonDown(M); break;
    case WM_LBUTTONUP: WMLButtonUp(M); break;
    case WM_LBUTTONDBLCLK: WMLButtonDblClk(M); break;
    case WM_RBUTTONDOWN: WMRButtonDown(M); break;
    case WM_RBUTTONUP: WMRButtonUp(M); break;
    case WM_RBUTTONDBLCLK: WMRButtonDblClk(M); break;
    case WM_MBUTTONDOWN: WMMButtonDown(M); break;
    case WM_MBUTTONUP: WMMButtonUp(M); break;
    case WM_MBUTTONDBLCLK: WMMButtonDblClk(M); break;
    case WM_MOUSEWHEEL: WMMouseWheel(M); break;
    case WM_MOUSEHWHEEL: WMMouseHWheel(M); break;
    case WM_KEYDOWN: WMKeyDown(M); break;
    case WM_KEYUP: WMKeyUp(M); break;
    case WM_CHAR: WMChar(M); break;
    case WM_SYSKEYDOWN: WMSysKeyDown(M); break;
    case WM_SYSKEYUP: WMSysKeyUp(M); break;
    case WM_SYSCHAR: WMSysChar(M); break;
    case WM_HSCROLL: WMHScroll(M); break;
    case WM_VSCROLL: WMVScroll(M); break;
    case WM_TIMER: WMTimer(M); break;
    case WM_GETDLGCODE: WMGetDlgCode(M); break;
    case WM_CANCELMODE: WMCancelMode(M); break;
    case WM_CLOSE: WMClose(M); break;
    case WM_ACTIVATE: WMActivate(M); break;
    case WM_SETCURSOR: WMSetCursor(M); break;
    case WM_CONTEXTMENU: WMContextMenu(M); break;
    case WM_CAPTURECHANGED: WMCaptureChanged(M); break;
    case WM_PALETTECHANGED: WMPaletteChanged(M); break;
    case WM_QUERYNEWPALETTE: WMQueryNewPalette(M); break;
    case CM_MOUSEENTER: CMMouseEnter(M); break;
    case CM_MOUSELEAVE: CMMouseLeave(M); break;
    case CM_ENABLEDCHANGED: CMEnabledChanged(M); break;
    case CM_VISIBLECHANGED: CMVisibleChanged(M); break;
    case CM_COLORCHANGED: CMColorChanged(M); break;
    case CM_FONTCHANGED: CMFontChanged(M); break;
    case CM_TEXTCHANGED: CMTextChanged(M); break;
    case CM_PARENTCOLORCHANGED: CMParentColorChanged(M); break;
    case CM_PARENTFONTCHANGED: CMParentFontChanged(M); break;
    case CM_PARENTSHOWHINTCHANGED: CMParentShowHintChanged(M); break;
    case CM_CURSORCHANGED: CMCursorChanged(M); break;
    case CM_WANTSPECIALKEY: CMWantSpecialKey(M); break;
    case CM_DIALOGKEY: CMDialogKey(M); break;
    case CM_DIALOGCHAR: CMDialogChar(M); break;
    case CM_FOCUSCHANGED: CMFocusChanged(M); break;
    case CM_ENTER: CMEnter(M); break;
    case CM_EXIT: CMExit(M); break;
    case CM_HINTSHOW: CMHintShow(M); break;
    case CM_SYSCOLORCHANGE: CMSysColorChange(M); break;
    case CM_BUTTONPRESSED: CMButtonPressed(M); break;
    case CM_ACTIVATE: CMActivate(M); break;
    case CM_DEACTIVATE: CMDeactivate(M); break;
    case CM_SHOWINGCHANGED: CMShowingChanged(M); break;
    case CM_CANCELMODE: CMCancelMode(M); break;
    case CM_RELEASE: CMRelease(M); break;
    case CM_RECREATEWND: CMRecreateWnd(M); break;
    case CM_DRAG: CMDrag(M); break;
    case CM_HITTEST: CMHitTest(M); break;
    case CM_CHILDKEY: CMChildKey(M); break;
    case CN_KEYDOWN: CNKeyDown(M); break;
    case CN_KEYUP: CNKeyUp(M); break;
    case CN_CHAR: CNChar(M); break;
    case CN_SYSKEYDOWN: CNSysKeyDown(M); break;
    case CN_SYSCHAR: CNSysChar(M); break;
    default: DefaultHandler(M); break;
  }
}

// ---- Default message handling

void TControl::WMPaint(TMessage& M) { DefaultHandler(M); }
// The one-line handlers from here on add nothing of their own and end in DefaultHandler; they give
// each message a named method to handle it.
void TControl::WMEraseBkgnd(TMessage& M) { DefaultHandler(M); }
void TControl::WMNCPaint(TMessage& M) { DefaultHandler(M); }
void TControl::WMSize(TMessage& M) { DefaultHandler(M); }
void TControl::WMMove(TMessage& M) { DefaultHandler(M); }
void TControl::WMSetFocus(TMessage& M) { DefaultHandler(M); }
void TControl::WMKillFocus(TMessage& M) { DefaultHandler(M); }
void TControl::WMKeyDown(TMessage& M) { DefaultHandler(M); }
void TControl::WMKeyUp(TMessage& M) { DefaultHandler(M); }
void TControl::WMChar(TMessage& M) { DefaultHandler(M); }
void TControl::WMSysKeyDown(TMessage& M) { DefaultHandler(M); }
void TControl::WMSysKeyUp(TMessage& M) { DefaultHandler(M); }
void TControl::WMSysChar(TMessage& M) { DefaultHandler(M); }
void TControl::WMHScroll(TMessage& M) { DefaultHandler(M); }
void TControl::WMVScroll(TMessage& M) { DefaultHandler(M); }
void TControl::WMTimer(TMessage& M) { DefaultHandler(M); }
void TControl::WMGetDlgCode(TMessage& M) { DefaultHandler(M); }
void TControl::WMClose(TMessage& M) { DefaultHandler(M); }
void TControl::WMActivate(TMessage& M) { DefaultHandler(M); }
void TControl::WMCaptureChanged(TMessage& M) { DefaultHandler(M); }
void TControl::WMPaletteChanged(TMessage& M) { DefaultHandler(M); }
void TControl::WMQueryNewPalette(TMessage& M) { DefaultHandler(M); }
void TControl::WMMouseHWheel(TMessage& M) { DefaultHandler(M); }
void TControl::CMWantSpecialKey(TMessage& M) { DefaultHandler(M); }
void TControl::CMDialogKey(TMessage& M) { DefaultHandler(M); }
void TControl::CMDialogChar(TMessage& M) { DefaultHandler(M); }
void TControl::CMFocusChanged(TMessage& M) { DefaultHandler(M); }
void TControl::CMEnter(TMessage& M) { DefaultHandler(M); }
void TControl::CMExit(TMessage& M) { DefaultHandler(M); }
void TControl::CMSysColorChange(TMessage& M) { DefaultHandler(M); }
void TControl::CMButtonPressed(TMessage& M) { DefaultHandler(M); }
void TControl::CMActivate(TMessage& M) { DefaultHandler(M); }
void TControl::CMDeactivate(TMessage& M) { DefaultHandler(M); }
void TControl::CMShowingChanged(TMessage& M) { DefaultHandler(M); }
void TControl::CMRelease(TMessage& M) { DefaultHandler(M); }
void TControl::CMRecreateWnd(TMessage& M) { DefaultHandler(M); }
void TControl::CMChildKey(TMessage& M) { DefaultHandler(M); }
void TControl::CNKeyDown(TMessage& M) { DefaultHandler(M); }
void TControl::CNKeyUp(TMessage& M) { DefaultHandler(M); }
void TControl::CNChar(TMessage& M) { DefaultHandler(M); }
void TControl::CNSysKeyDown(TMessage& M) { DefaultHandler(M); }
void TControl::CNSysChar(TMessage& M) { DefaultHandler(M); }

void TControl::WMCancelMode(TMessage& M) {
  // Capture is released if this control holds it; another control's capture is left alone.
  if (MouseCapture()) SetMouseCapture(false);
  DefaultHandler(M);
}

void TControl::CMCancelMode(TMessage& M) {
  if (MouseCapture()) SetMouseCapture(false);
  DefaultHandler(M);
}

void TControl::WMSetCursor(TMessage& M) {
  WindowingAccess::ApplyCursor(this);
  // A nonzero result reports that the cursor has been set, which in Win32 ends further processing
  // of the message.
  M.Result = 1;
}

void TControl::CMCursorChanged(TMessage& M) {
  (void)M;
  // A window shows its cursor at once; a graphic control's shows on its
  // parent's window while the pointer is over it.
  if (fMouseInClient || dynamic_cast<TWinControl*>(this) != nullptr) WindowingAccess::ApplyCursor(this);
}

// Answers 1 whatever the point, so the whole rectangle of the control counts as hit.
void TControl::CMHitTest(TMessage& M) { M.Result = 1; }

namespace {
TPopupMenuHook& PopupHook() {
  static auto* h = new TPopupMenuHook();
  return *h;
}
}  // namespace

// Installs the function that shows pop-up menus. Until it is set the hook is empty, and
// WMContextMenu passes requests to the parent instead.
void SetPopupMenuHook(TPopupMenuHook Hook) { PopupHook() = std::move(Hook); }

namespace {
TActionLinkHooks& ActionHooks() {
  static auto* h = new TActionLinkHooks();
  return *h;
}
}  // namespace

void SetActionLinkHooks(TActionLinkHooks Hooks) { ActionHooks() = std::move(Hooks); }

void TControl::SetAction(TComponent* v) {
  if (v == fAction) return;
  if (fAction != nullptr) {
    // The old action is unlinked while fAction still points to it; after the assignment below
    // there would be nothing left to unlink.
    if (ActionHooks().Link) ActionHooks().Link(fAction, this, false);
    RemoveFreeNotification(fAction);
  }
  fAction = v;
  if (v == nullptr) return;
  // An action exists only once its unit is in; without the hooks nothing
  // could keep the control in step with it.
  if (!ActionHooks().Link) throw EInvalidOperation("Actions are not available without the standard controls");
  FreeNotification(v);
  ActionHooks().Link(v, this, true);
  // Runs after linking and copies the action's state to the control through the Apply hook, with
  // CheckDefaults set.
  ActionChange(v, true);
}

void TControl::ActionChange(TObject* Sender, bool CheckDefaults) {
  // A null sender, or one that is not a component, gives null here and is ignored.
  auto* action = dynamic_cast<TComponent*>(Sender);
  if (action != nullptr && ActionHooks().Apply) ActionHooks().Apply(action, this, CheckDefaults);
}

void TControl::SetPopupMenu(TComponent* v) {
  if (v == fPopupMenu) return;
  if (fPopupMenu != nullptr) RemoveFreeNotification(fPopupMenu);
  fPopupMenu = v;
  // Asks to be told when the menu is destroyed, so that Notification can clear the pointer.
  if (v != nullptr) FreeNotification(v);
}

void TControl::DoContextPopup(TPoint MousePos, bool& Handled) {
  if (OnContextPopup) OnContextPopup(this, MousePos, Handled);
}

void TControl::WMContextMenu(TMessage& M) {
  // A nonzero result means the request has already been answered.
  if (M.Result != 0) return;
  // The event first, at the client point (-1, -1 from the keyboard); a
  // handled request shows no menu and goes no further.
  const TPoint screen = Point(M.XPos(), M.YPos());
  // The keyboard marker (-1, -1) is kept as it is; converting it would give an ordinary point that
  // handlers could not recognise.
  const TPoint client = screen.X == -1 && screen.Y == -1 ? Point(-1, -1) : ScreenToClient(screen);
  bool handled = false;
  DoContextPopup(client, handled);
  // The event handler may have freed the control, so no member may be read before this test.
  if (!IsAlive(this)) return;
  if (handled) {
    M.Result = 1;
    return;
  }
  if (fPopupMenu != nullptr && PopupHook()) {
    PopupHook()(fPopupMenu, this, Point(M.XPos(), M.YPos()));
    M.Result = 1;
    return;
  }
  // The parent gets the original parameters, still in screen coordinates, and converts them to its
  // own client area.
  if (fParent != nullptr) M.Result = fParent->Perform(WM_CONTEXTMENU, M.WParam, M.LParam);
}

void TControl::DoMouseDown(TMessage& M, TMouseButton Button, TShiftState Shift) {
  if (fControlStyle.Contains(csNoStdEvents)) return;
  // The keys come from the low word of WParam; Shift adds what the caller knows, such as ssDouble.
  MouseDown(Button, KeysToShiftState(M.WParamLo()) + Shift, M.XPos(), M.YPos());
}

void TControl::DoMouseUp(TMessage& M, TMouseButton Button) {
  if (fControlStyle.Contains(csNoStdEvents)) return;
  MouseUp(Button, KeysToShiftState(M.WParamLo()), M.XPos(), M.YPos());
}

void TControl::WMMouseMove(TMessage& M) {
  if (!fControlStyle.Contains(csNoStdEvents)) MouseMove(KeysToShiftState(M.WParamLo()), M.XPos(), M.YPos());
}

void TControl::WMLButtonDown(TMessage& M) {
  if (fControlStyle.Contains(csCaptureMouse)) SetMouseCapture(true);
  // Remembers that a press began here. WMLButtonUp turns it into a click if the release also falls
  // inside the control.
  if (fControlStyle.Contains(csClickEvents)) fControlState.Include(csClicked);
  fControlState.Include(csLButtonDown);
  // The drag is begun before the mouse-down event is sent, so OnMouseDown runs with an automatic
  // drag already requested.
  if (fDragMode == dmAutomatic) BeginDrag(Mouse->DragImmediate(), Mouse->DragThreshold());
  DoMouseDown(M, mbLeft, {});
}

void TControl::WMLButtonDblClk(TMessage& M) {
  if (fControlStyle.Contains(csCaptureMouse)) SetMouseCapture(true);
  fControlState.Include(csLButtonDown);
  // csClicked is not set here, unlike in WMLButtonDown, so the release after a double-click does
  // not produce another Click.
  if (fControlStyle.Contains(csClickEvents)) {
    DblClick();
    if (!WindowingAccess::IsAlive(this)) return;
  }
  DoMouseDown(M, mbLeft, {ssDouble});
}

void TControl::WMLButtonUp(TMessage& M) {
  fControlState.Exclude(csLButtonDown);
  if (fControlState.Contains(csClicked)) {
    // Cleared before Click runs, so a handler that pumps messages cannot have the same press
    // counted twice.
    fControlState.Exclude(csClicked);
    // With capture the release may lie outside the control, and then it is no click. The far edges
    // are excluded: at a width of 100, X = 99 clicks and X = 100 does not. The mouse-up event
    // follows in both cases.
    if (M.XPos() >= 0 && M.YPos() >= 0 && M.XPos() < fWidth && M.YPos() < fHeight) {
      Click();
      // A click may free the control (a pop-up closing itself).
      if (!WindowingAccess::IsAlive(this)) return;
    }
  }
  DoMouseUp(M, mbLeft);
}

void TControl::WMRButtonDown(TMessage& M) {
  if (fControlStyle.Contains(csCaptureMouse)) SetMouseCapture(true);
  DoMouseDown(M, mbRight, {});
}
void TControl::WMRButtonDblClk(TMessage& M) {
  if (fControlStyle.Contains(csCaptureMouse)) SetMouseCapture(true);
  DoMouseDown(M, mbRight, {ssDouble});
}
void TControl::WMRButtonUp(TMessage& M) { DoMouseUp(M, mbRight); }
void TControl::WMMButtonDown(TMessage& M) {
  if (fControlStyle.Contains(csCaptureMouse)) SetMouseCapture(true);
  DoMouseDown(M, mbMiddle, {});
}
void TControl::WMMButtonDblClk(TMessage& M) {
  if (fControlStyle.Contains(csCaptureMouse)) SetMouseCapture(true);
  DoMouseDown(M, mbMiddle, {ssDouble});
}
void TControl::WMMButtonUp(TMessage& M) { DoMouseUp(M, mbMiddle); }

void TControl::WMMouseWheel(TMessage& M) {
  const TShiftState shift = KeysToShiftState(M.WParamLo());
  const TPoint pos = Point(M.XPos(), M.YPos());
  // The delta is the signed high word of WParam: 120 is one notch up and -120 one notch down.
  if (DoMouseWheel(shift, GET_WHEEL_DELTA_WPARAM(M.WParam), pos)) {
    M.Result = 1;
  } else if (fParent != nullptr) {
    // An unhandled turn climbs the parent chain, so a scrolling parent can react while the pointer
    // is over a child. The position needs no conversion because Win32 gives it in screen
    // coordinates.
    M.Result = fParent->Perform(WM_MOUSEWHEEL, M.WParam, M.LParam);
  }
}

// OnMouseWheel is asked first. If it leaves the turn unhandled, the sign of the delta picks the
// down or up event; a delta of zero calls neither.
bool TControl::DoMouseWheel(TShiftState Shift, int32_t WheelDelta, TPoint MousePos) {
  bool handled = false;
  if (OnMouseWheel) OnMouseWheel(this, Shift, WheelDelta, MousePos, handled);
  if (!handled) {
    if (WheelDelta < 0)
      handled = DoMouseWheelDown(Shift, MousePos);
    else if (WheelDelta > 0)
      handled = DoMouseWheelUp(Shift, MousePos);
  }
  return handled;
}

bool TControl::DoMouseWheelDown(TShiftState Shift, TPoint MousePos) {
  bool handled = false;
  if (OnMouseWheelDown) OnMouseWheelDown(this, Shift, MousePos, handled);
  return handled;
}

bool TControl::DoMouseWheelUp(TShiftState Shift, TPoint MousePos) {
  bool handled = false;
  if (OnMouseWheelUp) OnMouseWheelUp(this, Shift, MousePos, handled);
  return handled;
}

void TControl::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  if (OnMouseDown) OnMouseDown(this, Button, Shift, X, Y);
}
void TControl::MouseMove(TShiftState Shift, int32_t X, int32_t Y) {
  if (OnMouseMove) OnMouseMove(this, Shift, X, Y);
}
void TControl::MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  if (OnMouseUp) OnMouseUp(this, Button, Shift, X, Y);
}

void TControl::CMMouseEnter(TMessage& M) {
  fMouseInClient = true;
  // The flag is updated in any case, but the event fires just when LParam is zero. CMMouseLeave
  // follows the same rule.
  if (M.LParam == 0 && OnMouseEnter) OnMouseEnter(this);
}

void TControl::CMMouseLeave(TMessage& M) {
  fMouseInClient = false;
  if (M.LParam == 0 && OnMouseLeave) OnMouseLeave(this);
}

void TControl::CMEnabledChanged(TMessage& M) {
  (void)M;
  Invalidate();
}

void TControl::CMVisibleChanged(TMessage& M) { DefaultHandler(M); }

void TControl::CMColorChanged(TMessage& M) {
  (void)M;
  Invalidate();
}

void TControl::CMFontChanged(TMessage& M) {
  (void)M;
  Invalidate();
}

void TControl::CMTextChanged(TMessage& M) {
  (void)M;
  Invalidate();
}

void TControl::CMParentColorChanged(TMessage& M) {
  (void)M;
  ParentColorChanged();
}

void TControl::CMParentFontChanged(TMessage& M) {
  (void)M;
  ParentFontChanged();
}

void TControl::CMParentShowHintChanged(TMessage& M) {
  (void)M;
  // Writes the field directly, because SetShowHint would clear fParentShowHint and end the
  // following.
  if (fParentShowHint && fParent != nullptr) fShowHint = fParent->ShowHint();
}

void TControl::CMHintShow(TMessage& M) { DefaultHandler(M); }

void TControl::CMDrag(TMessage& M) {
  // WParam: TDragMessage; LParam: the drag object. Answers 1 when accepted.
  auto* obj = reinterpret_cast<TDragObject*>(M.LParam);
  if (obj == nullptr) return;
  TObject* source = obj;
  // When a control is being dragged, the events receive that control as their source and not the
  // drag object that wraps it.
  if (auto* co = dynamic_cast<TDragControlObject*>(obj)) source = co->Control();
  const TPoint p = ScreenToClient(obj->DragPos());
  switch (static_cast<TDragMessage>(M.WParam)) {
    case dmDragEnter:
    case dmDragLeave:
    case dmDragMove: {
      bool accept = false;
      // Enter, leave and move share one path; the state tells DragOver which of them it is. The
      // pointer leaving also asks for acceptance.
      const TDragState st = M.WParam == dmDragEnter ? dsDragEnter : M.WParam == dmDragLeave ? dsDragLeave : dsDragMove;
      DragOver(source, p.X, p.Y, st, accept);
      M.Result = accept ? 1 : 0;
      break;
    }
    case dmDragDrop: DragDrop(source, p.X, p.Y); break;
    default: break;
  }
}

void TControl::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  // Clears pointers to a menu or an action that is being destroyed, so that later clicks and
  // context requests do not use them.
  if (Operation == opRemove && AComponent == fPopupMenu) fPopupMenu = nullptr;
  if (Operation == opRemove && AComponent == fAction) fAction = nullptr;
}

void TControl::Resize() {
  if (OnResize) OnResize(this);
}

void TControl::RequestAlign() {
  // The parent lays out all its children again, since one child's change can move its siblings.
  if (fParent != nullptr) fParent->Realign();
}

void TControl::Click() {
  // An assigned OnClick takes precedence, and the action is then not executed from here.
  if (OnClick)
    OnClick(this);
  else if (fAction != nullptr && ActionHooks().Execute)
    ActionHooks().Execute(fAction, this);
}

void TControl::DblClick() {
  if (OnDblClick) OnDblClick(this);
}

void TControl::DragOver(TObject* Source, int32_t X, int32_t Y, TDragState State, bool& Accept) {
  // Without a handler the drop is refused. With one, acceptance starts as true, so a handler that
  // merely exists accepts and must set Accept to false to refuse.
  Accept = false;
  if (OnDragOver) {
    Accept = true;
    OnDragOver(this, Source, X, Y, State, Accept);
  }
}

void TControl::DragDrop(TObject* Source, int32_t X, int32_t Y) {
  if (OnDragDrop) OnDragDrop(this, Source, X, Y);
}

void TControl::DoStartDrag(TDragObject*& DragObject) {
  if (OnStartDrag) OnStartDrag(this, DragObject);
}

void TControl::DoEndDrag(TObject* Target, int32_t X, int32_t Y) {
  if (OnEndDrag) OnEndDrag(this, Target, X, Y);
}

bool TControl::MouseCapture() const { return WindowingAccess::CaptureControl() == this; }

void TControl::SetMouseCapture(bool v) {
  // Also keeps a control that does not hold the capture from releasing someone else's.
  if (v == MouseCapture()) return;
  if (v)
    WindowingAccess::SetCaptureControl(
        this, IsPrimaryMouseButtonDown() || GetKeyState(VK_RBUTTON) < 0 || GetKeyState(VK_MBUTTON) < 0);
  else
    WindowingAccess::SetCaptureControl(nullptr, false);
}

void TControl::BringToFront() {
  if (fParent == nullptr) return;
  auto& list = fParent->fControls;
  auto it = std::find(list.begin(), list.end(), this);
  if (it == list.end()) return;
  list.erase(it);
  // The end of the parent's list is the front of the stacking order and its beginning is the back,
  // so SendToBack inserts at the start. Restack then applies the list order.
  list.push_back(this);
  WindowingAccess::Restack(fParent);
  Invalidate();
}

void TControl::SendToBack() {
  if (fParent == nullptr) return;
  auto& list = fParent->fControls;
  auto it = std::find(list.begin(), list.end(), this);
  if (it == list.end()) return;
  list.erase(it);
  list.insert(list.begin(), this);
  WindowingAccess::Restack(fParent);
  Invalidate();
}

TCustomForm* TControl::GetParentForm() const { return plat::GetParentForm(this); }

// Recurses upwards, so one hidden ancestor is enough to make the result false, as is a missing
// parent.
bool TControl::IsShowing() const { return fVisible && fParent != nullptr && fParent->IsShowing(); }

// Climbs to the topmost control and returns it if it is a form, which may be the given control
// itself. The result is null if the top of the chain is something else.
TCustomForm* GetParentForm(const TControl* Control) {
  if (Control == nullptr) return nullptr;
  const TControl* c = Control;
  while (c->Parent() != nullptr) c = c->Parent();
  return dynamic_cast<TCustomForm*>(const_cast<TControl*>(c));
}

// ---------------------------------------------------------------------------
// TGraphicControl

TGraphicControl::TGraphicControl(TComponent* AOwner) : TControl(AOwner), fCanvas(std::make_unique<TCanvas>()) {}

TGraphicControl::~TGraphicControl() = default;

TCanvas* TGraphicControl::Canvas() {
  // Outside painting: a canvas on the parent's buffer at this control's
  // origin, clipped to it.
  if (fParent != nullptr && !fParent->Painting()) {
    fCanvas->SetTarget(fParent->BufferCanvas()->Target());
    // The old clip region is dropped first, because IntersectClipRect can only shrink the region
    // and leftovers from an earlier call would pile up. The origin is set before clipping so that
    // the rectangle can be given in the control's own coordinates.
    fCanvas->SelectClipRgn(nullptr);
    fCanvas->SetViewportOrg(Point(fLeft, fTop));
    fCanvas->IntersectClipRect(Rect(0, 0, fWidth, fHeight));
  }
  return fCanvas.get();
}

void TGraphicControl::Paint() {}

void TGraphicControl::WMPaint(TMessage& M) {
  (void)M;
  Paint();
}

}  // namespace plat
