/*
 * Gives a windowed control its Qt window, handle, children, focus, keys, scroll bars and painting.
 * CreateWnd makes the window on demand, parent before child, and DestroyWnd drops it while the
 * control's fields stay, so it can be made again. SetBounds places the window, and WM_SIZE leads
 * to Realign, which lays out the children inside ClientRect. Invalidation only adds to dirty
 * regions; PaintForWindow later paints them into a back buffer, and Compose lays overlays and the
 * caret over a copy. The caret is one state shared by the controls. The free functions at the end
 * look up a handle and forward to its control.
 */
#include "platform/windowing/wincontrol.h"

#include <QApplication>
#include <QThread>
#include <algorithm>
#include <cstring>

#include "platform/core/exceptions.h"
#include "platform/core/finally.h"
#include "platform/core/threads.h"
#include "platform/graphics/blit.h"
#include "platform/windowing/application.h"
#include "platform/windowing/forms.h"
#include "platform/windowing/qtbridge_p.h"

namespace plat {

namespace {

// Pixels that a visible scroll bar takes from the client area, in width for the vertical bar and
// in height for the horizontal one.
constexpr int32_t kScrollBarExtent = 17;

// An empty rectangle becomes the empty region, so that subtracting the area of a buffer with no
// width or height takes nothing away.
TRegion RectRegion(const TRect& r) { return r.IsEmpty() ? TRegion() : TRegion(r); }

// The caret: one for the application.
struct CaretState {
  // Null while no control has the caret. DestroyCaret and the owner's destructor clear it, so that
  // the blink callback does not reach a control that is gone.
  TWinControl* Owner = nullptr;
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t X = 0;
  int32_t Y = 0;
  // Counts nested hides: the caret can be drawn only at 0. The start value of 1 keeps a new caret
  // hidden until ShowCaret is called once.
  int32_t HideCount = 1;
  // The blink phase, flipped by the timer. Moving or showing the caret sets it to true, so the
  // caret is seen at once in its new place.
  bool BlinkOn = true;
  TimerHost Blink;
  TRect Rect() const { return Bounds(X, Y, Width, Height); }
};
CaretState& Caret() {
  // Allocated once and not freed, so a control destroyed late in the program's exit can still look
  // at the caret.
  static auto* c = new CaretState();
  return *c;
}

// Marks only the overlay as dirty, so a blink composes the window again without repainting its
// content. Code that moves the caret calls this before the change for the old place and after it
// for the new one.
void InvalidateCaret() {
  CaretState& c = Caret();
  if (c.Owner != nullptr) {
    TRect r = c.Rect();
    c.Owner->InvalidateOverlay(&r);
  }
}

// The rectangles and colours of a control's frame, outermost first.
struct FrameLine {
  TRect R;
  TColor Color;
};
// Width 0 gives no lines, 1 a plain frame and a larger value the two-pixel sunken edge. The caller
// fills the lines in list order, so a later line wins a shared corner: the top right pixel of the
// sunken edge is first shadow and ends as highlight.
std::vector<FrameLine> FrameLines(int32_t W, int32_t H, int32_t Width) {
  std::vector<FrameLine> out;
  if (Width <= 0 || W <= 0 || H <= 0) return out;
  if (Width == 1) {
    out.push_back({Rect(0, 0, W, 1), clWindowFrame});
    out.push_back({Rect(0, H - 1, W, H), clWindowFrame});
    out.push_back({Rect(0, 0, 1, H), clWindowFrame});
    out.push_back({Rect(W - 1, 0, W, H), clWindowFrame});
    return out;
  }
  // Sunken: shadow / highlight outside, dark shadow / light inside.
  out.push_back({Rect(0, 0, W, 1), clBtnShadow});
  out.push_back({Rect(0, 0, 1, H), clBtnShadow});
  out.push_back({Rect(0, H - 1, W, H), clBtnHighlight});
  out.push_back({Rect(W - 1, 0, W, H), clBtnHighlight});
  out.push_back({Rect(1, 1, W - 1, 2), cl3DDkShadow});
  out.push_back({Rect(1, 1, 2, H - 1), cl3DDkShadow});
  out.push_back({Rect(1, H - 2, W - 1, H - 1), cl3DLight});
  out.push_back({Rect(W - 2, 1, W - 1, H - 1), cl3DLight});
  return out;
}

}  // namespace

WinControlImpl* WindowingAccess::Impl(TWinControl* W) { return W ? W->fImpl.get() : nullptr; }
WinControlImpl* ImplOf(TWinControl* Control) { return WindowingAccess::Impl(Control); }

// ---------------------------------------------------------------------------
// Construction

TWinControl::TWinControl(TComponent* AOwner) : TControl(AOwner), fImpl(std::make_unique<WinControlImpl>(this)) {}

// Destroying comes first because RemoveControl tests csDestroying to skip realigning and
// destroying child windows one by one. Each child is unlinked before it is deleted, so its own
// destructor finds no parent to call back into, and the loop ends when the list is empty.
TWinControl::~TWinControl() {
  Destroying();
  WindowingAccess::ControlDestroying(this);
  if (fParent != nullptr) fParent->RemoveControl(this);
  // Child controls go with their parent.
  while (!fControls.empty()) {
    TControl* c = fControls.back();
    RemoveControl(c);
    delete c;
  }
  DestroyHandle();
  // The caret state outlives the control, so its timer is stopped and its owner cleared here
  // rather than left pointing at freed memory.
  if (Caret().Owner == this) {
    Caret().Blink.Stop();
    Caret().Owner = nullptr;
  }
  fImpl->Timers.clear();
  // The canvas draws on the back buffer, so it goes before that bitmap, which is freed with the
  // other members after this body.
  fBufferCanvas.reset();
}

// ---------------------------------------------------------------------------
// Window handle

HWND TWinControl::Handle() {
  // Asking for the handle creates the window on first use and can therefore throw as CreateWnd
  // does. Code that must not create one asks HandleAllocated first.
  if (fImpl->Handle.load() == 0) CreateWnd();
  return fImpl->Handle.load();
}

bool TWinControl::HandleAllocated() const { return fImpl->Handle.load() != 0; }

TWinControl* TWinControl::FindControl(HWND Handle) { return LookupWindowHandle(Handle); }

HWND GetDesktopWindow() { return 0x1000; }

// A window made for the old parent window is destroyed, and the next call of Handle makes one for
// the new. With a parent control the value is only stored, since CreateParams then takes the
// parent's handle instead.
void TWinControl::SetParentWindow(HWND v) {
  if (v == fParentWindow) return;
  if (fParent == nullptr && HandleAllocated()) DestroyHandle();
  fParentWindow = v;
}

// Without a handle there is nothing to rebuild: the next CreateWnd reads the changed properties
// anyway.
void TWinControl::RecreateWnd() {
  if (HandleAllocated()) Perform(CM_RECREATEWND, 0, 0);
}

void TWinControl::CMRecreateWnd(TMessage& M) {
  (void)M;
  // Focus and visibility are read before DestroyHandle, because they are lost with the Qt widget.
  // CreateWnd shows a child window by itself, so only a top-level window that was on screen needs
  // ShowTopLevel.
  const bool focused = Focused();
  const bool shownTopLevel = fParent == nullptr && fImpl->Widget && fImpl->Widget->isVisible();
  DestroyHandle();
  CreateWnd();
  if (shownTopLevel) WindowingAccess::ShowTopLevel(this);
  if (focused && fImpl->Widget) fImpl->Widget->setFocus();
}

void TWinControl::CreateParams(TCreateParams& P) {
  P.Caption = fText;
  P.Style = fParent != nullptr ? (WS_CHILD | WS_CLIPCHILDREN | WS_CLIPSIBLINGS) : 0;
  if (fVisible) P.Style |= WS_VISIBLE;
  if (!fEnabled) P.Style |= WS_DISABLED;
  if (fTabStop) P.Style |= WS_TABSTOP;
  if (fBorderStyle == bsSingle) {
    if (fCtl3D)
      P.ExStyle |= WS_EX_CLIENTEDGE;
    else
      P.Style |= WS_BORDER;
  }
  P.X = fLeft;
  P.Y = fTop;
  P.Width = fWidth;
  P.Height = fHeight;
  // The parent's handle is read only if it exists. BorderWidthNC also calls CreateParams, just to
  // measure, and that must not create the parent's window as a side effect.
  P.WndParent = fParent != nullptr ? (fParent->HandleAllocated() ? fParent->Handle() : 0) : fParentWindow;
  P.WindowClass.style = CS_DBLCLKS;
}

void TWinControl::CreateWnd() {
  if (HandleAllocated()) return;
  EnsureLoopHooks();
  if (QApplication::instance() == nullptr)
    throw EInvalidOperation("Control '" + Name() + "' cannot create a window: the application is not initialised");
  if (fParent != nullptr && !fParent->HandleAllocated()) {
    fParent->HandleNeeded();  // creates this window too
    if (HandleAllocated()) return;
  }
  TCreateParams p;
  CreateParams(p);
  const bool topLevel = fParent == nullptr;
  // A control without a parent gets a window only when it is a pop-up, has a foreign parent window
  // or is a form.
  if (topLevel && !(p.Style & WS_POPUP) && p.WndParent == 0 && dynamic_cast<TCustomForm*>(this) == nullptr)
    throw EInvalidOperation("Control '" + Name() + "' has no parent window");

  Qt::WindowFlags flags = Qt::Widget;
  if (topLevel) {
    flags = Qt::Window;
    // The first match decides: closing on an outside click goes before staying outside the window
    // manager, then come the tool window and dialog styles.
    if (p.ClosesOnClickOutside)
      flags = Qt::Popup;
    else if (p.OutsideWindowManager)
      // Never under the pointer either: the mouse reaches the window below.
      flags = Qt::ToolTip | Qt::WindowTransparentForInput;
    else if (p.ExStyle & WS_EX_TOOLWINDOW)
      flags = Qt::Tool;
    else if (p.ExStyle & WS_EX_DLGMODALFRAME)
      flags = Qt::Dialog;
    // The whole mask is compared because in the Windows styles WS_CAPTION includes the WS_BORDER
    // bit; a window with only a thin border would otherwise pass as captioned.
    if ((p.Style & WS_CAPTION) != WS_CAPTION) flags |= Qt::FramelessWindowHint;
    // A captioned window with a system menu gets exactly the buttons its
    // style names (the window manager's default would add the others).
    if ((p.Style & WS_CAPTION) == WS_CAPTION && (p.Style & WS_SYSMENU) && flags == Qt::Window) {
      flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
      if (p.Style & WS_MINIMIZEBOX) flags |= Qt::WindowMinimizeButtonHint;
      if (p.Style & WS_MAXIMIZEBOX) flags |= Qt::WindowMaximizeButtonHint;
    }
    // Added after the comparison with Qt::Window above, which an extra flag would make fail,
    // leaving a topmost window without the exact set of buttons.
    if (p.ExStyle & WS_EX_TOPMOST) flags |= Qt::WindowStaysOnTopHint;
    if (p.ExStyle & WS_EX_NOACTIVATE) flags |= Qt::WindowDoesNotAcceptFocus;
  }
  QWidget* parentWidget = topLevel ? nullptr : fParent->fImpl->Widget.data();
  auto* w = new TQtWindow(this, parentWidget, flags);
  if (topLevel && (p.ExStyle & WS_EX_NOACTIVATE)) w->setAttribute(Qt::WA_ShowWithoutActivating);
  fImpl->Widget = w;
  // From here on BorderWidthNC uses these stored parameters instead of calling CreateParams again,
  // so border and client size match the window that was really made until DestroyWnd invalidates
  // them.
  fImpl->Params = p;
  fImpl->ParamsValid = true;
  fImpl->Handle.store(RegisterWindowHandle(this));
  fImpl->BufferValid = false;
  if (topLevel) {
    w->setWindowTitle(QString::fromStdString(p.Caption));
    if (!(p.Style & WS_THICKFRAME)) w->setProperty("platFixedSize", true);
  }
  // The styles only switch bars on. A bar that was shown before the window was recreated stays
  // visible even when its style bit is missing, since DestroyWnd keeps the bar's state.
  if (p.Style & WS_HSCROLL) fImpl->Bars[SB_HORZ].Visible = true;
  if (p.Style & WS_VSCROLL) fImpl->Bars[SB_VERT].Visible = true;
  w->setEnabled(fEnabled);
  WindowingAccess::ApplyWindowGeometry(this);
  WindowingAccess::LayoutScrollBars(this);
  WindowingAccess::ApplyCursor(this);
  // Walks a copy of the list, because creating a child can run handlers that add, move or delete
  // controls. Each entry is therefore checked to be alive and still a child of this control.
  for (TControl* c : std::vector<TControl*>(fControls))
    if (auto* wc = dynamic_cast<TWinControl*>(c); wc && WindowingAccess::IsAlive(wc) && wc->fParent == this)
      wc->CreateWnd();
  WindowingAccess::Restack(this);
  // A child shows with its parent; a top-level pop-up shows when visible
  // (forms show through Show).
  if (!topLevel)
    w->setVisible(fVisible);
  else if (fVisible && dynamic_cast<TCustomForm*>(this) == nullptr)
    w->show();
  // Sent last, when the children have their windows, so that the alignment started by WMSize moves
  // real windows.
  const TRect cr = ClientRect();
  Perform(WM_SIZE, SIZE_RESTORED, MAKELPARAM(static_cast<uint16_t>(cr.Right), static_cast<uint16_t>(cr.Bottom)));
}

void TWinControl::DestroyWnd() {
  // Child windows go first, while the Qt widget that holds them still exists.
  for (TControl* c : std::vector<TControl*>(fControls))
    if (auto* wc = dynamic_cast<TWinControl*>(c)) wc->DestroyHandle();
  // The handle is swapped to zero in one atomic step, since other threads read it to queue
  // repaints. From then on HandleAllocated is false, and a second call has nothing to unregister.
  HWND h = fImpl->Handle.exchange(0);
  if (h != 0) UnregisterWindowHandle(h);
  fImpl->ParamsValid = false;
  // The bars go with the window; their state stays for the next one.
  fImpl->Bars[SB_HORZ].Bar = nullptr;
  fImpl->Bars[SB_VERT].Bar = nullptr;
  if (TQtWindow* w = fImpl->Widget.data()) {
    w->Detach();
    // The window may be in the middle of its own event: then it is freed
    // once that is over.
    WindowingAccess::DetachWindow(w);
  }
  fImpl->Widget = nullptr;
}

void TWinControl::DestroyHandle() {
  if (!HandleAllocated() && !fImpl->Widget) return;
  // The state flag is set for the length of the teardown and cleared by the Finally object, also
  // when DestroyWnd throws.
  fControlState.Include(csDestroyingHandle);
  Finally done([this] { fControlState.Exclude(csDestroyingHandle); });
  DestroyWnd();
}

// ---------------------------------------------------------------------------
// Children

TControl* TWinControl::Controls(int32_t Index) const {
  if (Index < 0 || Index >= ControlCount())
    throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
  return fControls[static_cast<size_t>(Index)];
}

TControl* TWinControl::ControlAtPos(const TPoint& P, bool AllowDisabled, bool AllowWinControls) const {
  // Searched from the end because PaintControls draws from the front, so the control found first
  // is the one painted last, on top.
  for (auto it = fControls.rbegin(); it != fControls.rend(); ++it) {
    TControl* c = *it;
    if (!AllowWinControls && dynamic_cast<TWinControl*>(c) != nullptr) continue;
    if (!c->Visible() || (!AllowDisabled && !c->Enabled())) continue;
    const TRect b = c->BoundsRect();
    // The right and bottom edges are outside: a control at Left 10 with Width 20 is hit from 10 to
    // 29.
    if (P.X >= b.Left && P.X < b.Right && P.Y >= b.Top && P.Y < b.Bottom) {
      // The control gets the point in its own coordinates and may answer 0, for example over a
      // part it does not draw; the search then goes on with the controls below it.
      if (c->Perform(CM_HITTEST, 0, PointToLParam(P.X - b.Left, P.Y - b.Top)) != 0) return c;
    }
  }
  return nullptr;
}

bool TWinControl::ContainsControl(const TControl* Control) const {
  // The control counts as containing itself, so InsertControl refuses a control as its own parent
  // as well as any of its ancestors.
  for (const TControl* c = Control; c != nullptr; c = c->Parent())
    if (c == this) return true;
  return false;
}

void TWinControl::InsertControl(TControl* AControl) {
  // Inserting a control twice into the same parent does nothing. The list of a former parent is
  // not touched here, so the control must have been removed from it before.
  if (AControl == nullptr || AControl->fParent == this) return;
  if (auto* w = dynamic_cast<TWinControl*>(AControl); w != nullptr && w->ContainsControl(this))
    throw EInvalidOperation("A control cannot be a parent of one of its parents");
  fControls.push_back(AControl);
  AControl->fParent = this;
  // Distances measured in a former parent mean nothing in this one. The rule is taken anew by
  // UpdateAnchorRule below, before any realignment can use it.
  AControl->fAnchorValid = false;
  if (auto* w = dynamic_cast<TWinControl*>(AControl)) {
    fImpl->TabList.push_back(w);
    if (w->fParentCtl3D) w->fCtl3D = fCtl3D;
    if (w->HandleAllocated()) {
      // Moves the window under the new parent, keeping its handle.
      if (HandleAllocated() && w->fImpl->Widget) {
        w->fImpl->Widget->setParent(fImpl->Widget.data(), Qt::Widget);
        WindowingAccess::ApplyWindowGeometry(w);
        w->fImpl->Widget->setVisible(w->fVisible);
      } else {
        // The child has a window but this parent has none to put it in. The child's window is
        // dropped and comes back when this parent's CreateWnd walks its children.
        w->DestroyHandle();
      }
    } else if (HandleAllocated()) {
      w->CreateWnd();
    }
  }
  WindowingAccess::UpdateAnchorRule(AControl);
  if (AControl->fAlign != alNone) Realign();
  AControl->Invalidate();
}

void TWinControl::RemoveControl(TControl* AControl) {
  auto it = std::find(fControls.begin(), fControls.end(), AControl);
  if (it == fControls.end()) return;
  if (AControl->fVisible) AControl->InvalidateControl(true, false);
  // The control leaves the list before the rest runs, so a realignment started by the steps below
  // does not place it again.
  fControls.erase(it);
  if (auto* w = dynamic_cast<TWinControl*>(AControl)) {
    auto& tl = fImpl->TabList;
    tl.erase(std::remove(tl.begin(), tl.end(), w), tl.end());
    // Focus inside the removed control leaves it.
    TWinControl*& f = WindowingAccess::FocusedControl();
    if (f != nullptr && w->ContainsControl(f)) WindowingAccess::ChangeFocus(nullptr);
    // The form keeps its active control as a plain pointer, so it is cleared too; the removed
    // control may be deleted next.
    if (TCustomForm* form = plat::GetParentForm(this))
      if (form->fActiveControl != nullptr && w->ContainsControl(form->fActiveControl)) form->fActiveControl = nullptr;
    // When this parent is itself being destroyed, the child is deleted right after this call and
    // its own destructor destroys the window.
    if (!(ComponentState().Contains(csDestroying))) w->DestroyHandle();
  }
  AControl->fParent = nullptr;
  if (AControl->fAlign != alNone && !ComponentState().Contains(csDestroying)) Realign();
}

void TWinControl::Broadcast(TMessage& Message) {
  // The first child that sets Result ends the round. The loop goes by index and reads the size
  // each time, because a handler may change the list.
  for (size_t i = 0; i < fControls.size(); ++i) {
    fControls[i]->WndProc(Message);
    if (Message.Result != 0) return;
  }
}

// ---------------------------------------------------------------------------
// Layout

void TWinControl::DisableAlign() { ++fAlignLevel; }

void TWinControl::EnableAlign() {
  // Calls nest, and only the last one realigns, and only if Realign was asked for in between. A
  // call without a matching DisableAlign is ignored.
  if (fAlignLevel > 0 && --fAlignLevel == 0 && fControlState.Contains(csAlignmentNeeded)) Realign();
}

void TWinControl::Realign() {
  // A request made while alignment is disabled is remembered for EnableAlign. One made during a
  // running alignment, such as from a child's resize, is dropped, which keeps SetBounds and
  // Realign from calling each other without end.
  if (fAlignLevel > 0 || fAligning) {
    if (fAlignLevel > 0) fControlState.Include(csAlignmentNeeded);
    return;
  }
  fControlState.Exclude(csAlignmentNeeded);
  TRect r = ClientRect();
  AlignControls(nullptr, r);
}

void TWinControl::AlignControls(TControl* AControl, TRect& R) {
  (void)AControl;
  // Top and bottom controls come first and so span the full width; left and right ones share the
  // height between them, and client controls get the rest. In a client area of 300 by 200, a top
  // of 20, a bottom of 30 and a left of 50 leave a client control at (50, 20) with 250 by 150.
  fAligning = true;
  Finally done([this] { fAligning = false; });
  auto placed = [&](TAlign a) {
    std::vector<TControl*> list;
    for (TControl* c : std::vector<TControl*>(fControls))
      if (c->fVisible && c->fAlign == a) list.push_back(c);
    // Controls of one alignment are ordered by where they are now, counted from their edge, so
    // moving a control past its neighbour swaps the two. The sort is stable: equal positions keep
    // the list order, and repeated layouts do not shuffle them.
    std::stable_sort(list.begin(), list.end(), [a](TControl* x, TControl* y) {
      switch (a) {
        case alTop: return x->fTop < y->fTop;
        case alBottom: return x->fTop + x->fHeight > y->fTop + y->fHeight;
        case alLeft: return x->fLeft < y->fLeft;
        case alRight: return x->fLeft + x->fWidth > y->fLeft + y->fWidth;
        default: return false;
      }
    });
    return list;
  };
  for (TControl* c : placed(alTop)) {
    c->SetBounds(R.Left, R.Top, R.Width(), c->fHeight);
    // The height is read again after SetBounds, so a control that took another height than asked
    // still leaves no gap and no overlap.
    R.Top += c->fHeight;
  }
  for (TControl* c : placed(alBottom)) {
    c->SetBounds(R.Left, R.Bottom - c->fHeight, R.Width(), c->fHeight);
    R.Bottom -= c->fHeight;
  }
  for (TControl* c : placed(alLeft)) {
    c->SetBounds(R.Left, R.Top, c->fWidth, R.Height());
    R.Left += c->fWidth;
  }
  for (TControl* c : placed(alRight)) {
    c->SetBounds(R.Right - c->fWidth, R.Top, c->fWidth, R.Height());
    R.Right -= c->fWidth;
  }
  for (TControl* c : placed(alClient)) c->SetBounds(R.Left, R.Top, R.Width(), R.Height());
  // Anchored controls keep their distances to the right and bottom edges.
  const TRect cr = ClientRect();
  // Anchors are measured against cr, the whole client area, not against what the aligned controls
  // left over in R.
  const std::vector<TControl*> children = fControls;  // handlers may change the list
  for (TControl* c : children) {
    if (!WindowingAccess::IsAlive(c) || c->fParent != this || c->fAlign != alNone) continue;
    if (!c->fAnchorValid) {
      // A control without a valid rule has its present distances recorded and stays where it is in
      // this round; it follows from the next size change on.
      WindowingAccess::UpdateAnchorRule(c);
      continue;
    }
    int32_t l = c->fLeft, t = c->fTop, w = c->fWidth, h = c->fHeight;
    // fAnchorRule.X is the distance from the control's right side to the client edge. A control at
    // 10 with width 80 in a client width of 100 has 10; when the client grows to 150 it becomes
    // 130 wide if it is also anchored left, else it moves to 60.
    if (c->fAnchors.Contains(akRight)) {
      if (c->fAnchors.Contains(akLeft))
        w = cr.Right - c->fAnchorRule.X - l;
      else
        l = cr.Right - c->fAnchorRule.X - w;
    }
    if (c->fAnchors.Contains(akBottom)) {
      if (c->fAnchors.Contains(akTop))
        h = cr.Bottom - c->fAnchorRule.Y - t;
      else
        t = cr.Bottom - c->fAnchorRule.Y - h;
    }
    if (l != c->fLeft || t != c->fTop || w != c->fWidth || h != c->fHeight) {
      c->SetBounds(l, t, w, h);
      // Whatever SetBounds did to the flag, the distances stored earlier stay the reference, so a
      // long series of resizes does not drift.
      c->fAnchorValid = true;
    }
  }
}

void TWinControl::RequestAlign() { TControl::RequestAlign(); }

// ---------------------------------------------------------------------------
// Border and client area

void TWinControl::SetBorderStyle(TBorderStyle v) {
  if (v == fBorderStyle) return;
  // Taken before the border changes, because ClientSizeMaybeChanged compares it with the client
  // area afterwards.
  const TRect before = ClientRect();
  fBorderStyle = v;
  RecreateWnd();
  WindowingAccess::ClientSizeMaybeChanged(this, before);
}

void TWinControl::SetCtl3D(bool v) {
  // An unchanged value still goes through when the control follows its parent, since an explicit
  // setting has to end the following.
  if (v == fCtl3D && !fParentCtl3D) return;
  const TRect before = ClientRect();
  fCtl3D = v;
  fParentCtl3D = false;
  for (TControl* c : std::vector<TControl*>(fControls))
    if (auto* w = dynamic_cast<TWinControl*>(c); w && w->fParentCtl3D) {
      w->SetCtl3D(v);
      // The call above cleared the child's flag as for an explicit setting. It is set again so
      // that the child keeps following this control.
      w->fParentCtl3D = true;
    }
  RecreateWnd();
  WindowingAccess::ClientSizeMaybeChanged(this, before);
}

void TWinControl::SetParentCtl3D(bool v) {
  fParentCtl3D = v;
  if (v && fParent != nullptr && fParent->fCtl3D != fCtl3D) {
    SetCtl3D(fParent->fCtl3D);
    // SetCtl3D clears the flag, so it has to be restored after the call.
    fParentCtl3D = true;
  }
}

int32_t TWinControl::BorderWidthNC() const {
  uint32_t style = 0, ex = 0;
  // Without a window CreateParams is asked what the border would be, so ClientRect and layout
  // already work before the handle exists. A subclass's CreateParams must therefore be free of
  // side effects.
  if (fImpl->ParamsValid) {
    style = fImpl->Params.Style;
    ex = fImpl->Params.ExStyle;
  } else {
    TCreateParams p;
    const_cast<TWinControl*>(this)->CreateParams(p);
    style = p.Style;
    ex = p.ExStyle;
  }
  // Top-level windows get their frame from the window system.
  if (fParent == nullptr) return 0;
  // A sunken edge takes two pixels on each side and a plain border one; these are the same widths
  // that FrameLines draws.
  if (ex & WS_EX_CLIENTEDGE) return 2;
  if (style & WS_BORDER) return 1;
  return 0;
}

TRect TWinControl::ClientRect() const {
  // The origin is (0, 0) and the size does not go below zero. A child of 200 by 100 with a sunken
  // edge and a visible vertical bar has a client area of 200 - 4 - 17 = 179 by 100 - 4 = 96.
  const int32_t b = BorderWidthNC();
  int32_t w = fWidth - 2 * b;
  int32_t h = fHeight - 2 * b;
  if (fImpl->Bars[SB_VERT].Visible) w -= kScrollBarExtent;
  if (fImpl->Bars[SB_HORZ].Visible) h -= kScrollBarExtent;
  return Rect(0, 0, std::max(w, 0), std::max(h, 0));
}

TPoint TWinControl::ClientOrigin() const {
  const int32_t b = BorderWidthNC();
  if (fParent == nullptr) {
    // A top-level window's client area is where the window system put it.
    if (fImpl->Widget) {
      const QPoint g = fImpl->Widget->mapToGlobal(QPoint(0, 0));
      return Point(g.x() + b, g.y() + b);
    }
    return Point(fLeft + b, fTop + b);
  }
  // Adds up the offsets through the parents to the top-level window: with the parent's client
  // origin at X 100, Left 10 and a border of 2 give 112.
  TPoint p = fParent->ClientOrigin();
  return Point(p.X + fLeft + b, p.Y + fTop + b);
}

void TWinControl::SetParent(TWinControl* AParent) { TControl::SetParent(AParent); }

void TWinControl::SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) {
  // The old client area and position are kept to find out what changed. The window and its bars
  // are placed before any message goes out, so handlers of WM_MOVE and WM_SIZE see the final
  // geometry.
  const TRect before = ClientRect();
  const int32_t oldL = fLeft, oldT = fTop;
  const bool sized = ChangeBounds(ALeft, ATop, AWidth, AHeight);
  if (!sized && oldL == fLeft && oldT == fTop) return;
  WindowingAccess::ApplyWindowGeometry(this);
  WindowingAccess::LayoutScrollBars(this);
  // The move message needs a window, while Resize below also runs for a control that has none yet.
  if (HandleAllocated() && (oldL != fLeft || oldT != fTop)) Perform(WM_MOVE, 0, PointToLParam(fLeft, fTop));
  WindowingAccess::ClientSizeMaybeChanged(this, before);
  // The resize handler sees the children aligned to the new size (what it
  // lays out beside them, or draws, fits the size the window has).
  if (sized) Resize();
}

void TWinControl::WMSize(TMessage& M) {
  (void)M;
  // The size carried by the message is not used; Realign asks ClientRect, which also knows the
  // scroll bars.
  Realign();
}

void TWinControl::SetVisible(bool v) {
  if (v == fVisible) return;
  if (!v) {
    // Focus is taken away while the control is still visible, so that keys do not go on to a
    // hidden window. This also covers focus in a control nested inside.
    TWinControl* f = WindowingAccess::FocusedControl();
    if (f != nullptr && ContainsControl(f)) WindowingAccess::ChangeFocus(nullptr);
  }
  TControl::SetVisible(v);
  if (fParent != nullptr) {
    if (fImpl->Widget) fImpl->Widget->setVisible(v);
  } else if (dynamic_cast<TCustomForm*>(this) == nullptr) {
    // A top-level pop-up window.
    if (v) {
      HandleNeeded();
      // A pop-up shown again starts with an invalid buffer and is painted as a whole, not with the
      // pixels from its last appearance.
      fImpl->BufferValid = false;
      if (fImpl->Widget) fImpl->Widget->show();
    } else if (fImpl->Widget) {
      fImpl->Widget->hide();
    }
  }
  Perform(CM_SHOWINGCHANGED, 0, 0);
}

void TWinControl::SetEnabled(bool v) {
  TControl::SetEnabled(v);
  if (fImpl->Widget) fImpl->Widget->setEnabled(v);
}

void TWinControl::CMEnabledChanged(TMessage& M) {
  if (!fEnabled) {
    // A disabled control cannot keep the focus, and neither can one nested in it, although the
    // nested control's own Enabled stays true.
    TWinControl* f = WindowingAccess::FocusedControl();
    if (f != nullptr && ContainsControl(f)) WindowingAccess::ChangeFocus(nullptr);
  }
  TControl::CMEnabledChanged(M);
}

void TWinControl::CMShowingChanged(TMessage& M) {
  DefaultHandler(M);
  // The controls inside show or hide with this one.
  BroadcastShowing(M);
}

void TWinControl::BroadcastShowing(TMessage& M) {
  for (TControl* c : std::vector<TControl*>(fControls))
    if (auto* wc = dynamic_cast<TWinControl*>(c);
        wc != nullptr && WindowingAccess::IsAlive(wc) && wc->fParent == this && wc->Visible()) {
      // Each child gets its own copy, so a Result set by one does not reach the next, and unlike
      // Broadcast no child can end the round. Hidden children are skipped with everything inside
      // them, because nothing changes on screen for them.
      TMessage m = M;
      wc->WndProc(m);
    }
}

bool TWinControl::IsShowing() const {
  // Stricter than Visible: each parent up the chain must be visible too, and the top-level window
  // must really be shown by Qt.
  if (!fVisible) return false;
  if (fParent != nullptr) return fParent->IsShowing();
  return fImpl->Widget && fImpl->Widget->isVisible();
}

void TWinControl::CMColorChanged(TMessage& M) {
  TControl::CMColorChanged(M);
  TMessage pm;
  pm.Msg = CM_PARENTCOLORCHANGED;
  for (TControl* c : std::vector<TControl*>(fControls))
    if (WindowingAccess::IsAlive(c)) c->WndProc(pm);
}

void TWinControl::CMTextChanged(TMessage& M) {
  // A top-level window shows its text as its title.
  if (fParent == nullptr && fImpl->Widget) fImpl->Widget->setWindowTitle(QString::fromStdString(fText));
  TControl::CMTextChanged(M);
}

void TWinControl::CMFontChanged(TMessage& M) {
  TControl::CMFontChanged(M);
  TMessage pm;
  pm.Msg = CM_PARENTFONTCHANGED;
  for (TControl* c : std::vector<TControl*>(fControls))
    if (WindowingAccess::IsAlive(c)) c->WndProc(pm);
}

// ---------------------------------------------------------------------------
// Focus and tab order

bool TWinControl::CanFocus() const {
  const TCustomForm* form = plat::GetParentForm(this);
  if (form != nullptr && (!form->Visible() || !form->Enabled())) return false;
  // The form was tested above, so the walk stops there. A control without a form is tested up to
  // its outermost parent.
  for (const TControl* c = this; c != nullptr && c != form; c = c->Parent())
    if (!c->Visible() || !c->Enabled()) return false;
  return true;
}

bool TWinControl::Focused() const { return WindowingAccess::FocusedControl() == this; }

void TWinControl::SetFocus() {
  if (!CanFocus()) throw EInvalidOperation("Cannot focus a disabled or invisible window");
  TCustomForm* form = plat::GetParentForm(this);
  // Recorded before the form is activated, so that activation can already give the focus to this
  // control. If it does, the Focused test below ends the call, and the focus is not changed twice.
  if (form != nullptr && form != this) form->fActiveControl = this;
  if (form != nullptr && !form->Active()) {
    form->Activate();
    if (Focused()) return;
  }
  WindowingAccess::ChangeFocus(this);
}

int32_t TWinControl::TabOrder() const {
  if (fParent == nullptr) return -1;
  auto& tl = fParent->fImpl->TabList;
  auto it = std::find(tl.begin(), tl.end(), this);
  return it == tl.end() ? -1 : static_cast<int32_t>(it - tl.begin());
}

void TWinControl::SetTabOrder(int32_t v) {
  if (fParent == nullptr) return;
  auto& tl = fParent->fImpl->TabList;
  auto it = std::find(tl.begin(), tl.end(), this);
  if (it == tl.end()) return;
  tl.erase(it);
  // The limit is taken after the control was removed, so the highest value means the last place.
  // With A, B, C, moving A to 2 leaves B, C, allows 0 to 2 and gives B, C, A.
  v = std::clamp(v, 0, static_cast<int32_t>(tl.size()));
  tl.insert(tl.begin() + v, this);
}

void TWinControl::GetTabOrderList(std::vector<TWinControl*>& List) const {
  // Each control is followed at once by those inside it, which is the order in which the Tab key
  // walks through nested panels.
  for (TWinControl* c : fImpl->TabList) {
    List.push_back(c);
    c->GetTabOrderList(List);
  }
}

TWinControl* TWinControl::FindNextControl(TWinControl* CurControl, bool GoForward, bool CheckTabStop,
                                          bool CheckParent) const {
  std::vector<TWinControl*> list;
  GetTabOrderList(list);
  if (list.empty()) return nullptr;
  const auto n = static_cast<int64_t>(list.size());
  int64_t start = -1;
  for (int64_t i = 0; i < n; ++i)
    if (list[static_cast<size_t>(i)] == CurControl) start = i;
  // An unknown or null CurControl starts so that the first step lands on an end of the list:
  // forward from n - 1 wraps to 0, backward from 0 wraps to n - 1.
  if (start < 0) start = GoForward ? n - 1 : 0;
  int64_t i = start;
  for (int64_t k = 0; k < n; ++k) {
    i = GoForward ? (i + 1) % n : (i - 1 + n) % n;
    TWinControl* c = list[static_cast<size_t>(i)];
    // Back at the start after a full circle. CurControl itself is not offered, so the result is
    // null when no other control qualifies.
    if (c == CurControl) break;
    if ((!CheckTabStop || c->TabStop()) && (!CheckParent || c->Parent() == this) && c->CanFocus()) return c;
  }
  return nullptr;
}

void TWinControl::SelectNext(TWinControl* CurControl, bool GoForward, bool CheckTabStop) {
  // When tab stops count, controls at any depth qualify; when they do not, as for movement inside
  // a group, only direct children of this control do.
  TWinControl* next = FindNextControl(CurControl, GoForward, CheckTabStop, !CheckTabStop);
  if (next != nullptr) next->SetFocus();
}

TWinControl* FindFocusedControl() { return WindowingAccess::FocusedControl(); }

void TWinControl::WMSetFocus(TMessage& M) {
  // Compose draws the caret only while its owner has the focus, so its place is composed again
  // both when focus comes and when it goes.
  if (Caret().Owner == this) InvalidateCaret();
  DefaultHandler(M);
}

void TWinControl::WMKillFocus(TMessage& M) {
  if (Caret().Owner == this) InvalidateCaret();
  DefaultHandler(M);
}

void TWinControl::CMEnter(TMessage& M) {
  (void)M;
  DoEnter();
}

void TWinControl::CMExit(TMessage& M) {
  (void)M;
  DoExit();
}

void TWinControl::DoEnter() {
  if (OnEnter) OnEnter(this);
}

void TWinControl::DoExit() {
  if (OnExit) OnExit(this);
}

// ---------------------------------------------------------------------------
// Keys

void TWinControl::KeyDown(uint16_t& Key, TShiftState Shift) {
  if (OnKeyDown) OnKeyDown(this, Key, Shift);
}

void TWinControl::KeyUp(uint16_t& Key, TShiftState Shift) {
  if (OnKeyUp) OnKeyUp(this, Key, Shift);
}

void TWinControl::KeyPress(char32_t& Key) {
  if (OnKeyPress) OnKeyPress(this, Key);
}

bool TWinControl::DoKeyDown(TMessage& M) {
  TCustomForm* form = plat::GetParentForm(this);
  // With KeyPreview the form sees the key first. It works on the same message, so a key it
  // replaced is what this control gets, and a key it set to 0 ends here.
  if (form != nullptr && form != this && form->KeyPreview() && form->DoKeyDown(M)) return true;
  if (fControlStyle.Contains(csNoStdEvents)) return false;
  uint16_t key = static_cast<uint16_t>(M.WParam);
  KeyDown(key, KeyDataToShiftState(M.LParam));
  // The handler's changed key is written back so that DefaultHandler acts on the new one; 0 means
  // that the key is used up.
  M.WParam = key;
  return key == 0;
}

bool TWinControl::DoKeyUp(TMessage& M) {
  TCustomForm* form = plat::GetParentForm(this);
  if (form != nullptr && form != this && form->KeyPreview() && form->DoKeyUp(M)) return true;
  if (fControlStyle.Contains(csNoStdEvents)) return false;
  uint16_t key = static_cast<uint16_t>(M.WParam);
  KeyUp(key, KeyDataToShiftState(M.LParam));
  M.WParam = key;
  return key == 0;
}

bool TWinControl::DoKeyPress(TMessage& M) {
  TCustomForm* form = plat::GetParentForm(this);
  if (form != nullptr && form != this && form->KeyPreview() && form->DoKeyPress(M)) return true;
  if (fControlStyle.Contains(csNoStdEvents)) return false;
  char32_t ch = static_cast<char32_t>(M.WParam);
  KeyPress(ch);
  M.WParam = ch;
  return ch == 0;
}

void TWinControl::WMKeyDown(TMessage& M) {
  if (!DoKeyDown(M)) DefaultHandler(M);
}
void TWinControl::WMSysKeyDown(TMessage& M) {
  if (!DoKeyDown(M)) DefaultHandler(M);
}
void TWinControl::WMKeyUp(TMessage& M) {
  if (!DoKeyUp(M)) DefaultHandler(M);
}
void TWinControl::WMSysKeyUp(TMessage& M) {
  if (!DoKeyUp(M)) DefaultHandler(M);
}
void TWinControl::WMChar(TMessage& M) {
  if (!DoKeyPress(M)) DefaultHandler(M);
}
void TWinControl::WMSysChar(TMessage& M) { DefaultHandler(M); }

void TWinControl::CNKeyDown(TMessage& M) {
  // Result 1 tells the caller that the key was used for navigation and must not be delivered as an
  // ordinary key. Every path except the form's acceptance falls through to 0 at the end.
  M.Result = 1;
  if (!ComponentState().Contains(csDesigning)) {
    LRESULT mask = 0;
    switch (M.WParam) {
      case VK_TAB: mask = DLGC_WANTTAB; break;
      case VK_LEFT:
      case VK_RIGHT:
      case VK_UP:
      case VK_DOWN: mask = DLGC_WANTARROWS; break;
      case VK_RETURN:
      case VK_EXECUTE:
      case VK_ESCAPE:
      case VK_CANCEL: mask = DLGC_WANTALLKEYS; break;
      default: break;
    }
    // The control is asked twice whether it wants the key, once for this key and once for its
    // class of keys. A control that answers DLGC_WANTTAB keeps Tab for itself; otherwise the form
    // gets the key as CM_DIALOGKEY. Keys outside the switch have mask 0 and skip all this.
    if (mask != 0 && Perform(CM_WANTSPECIALKEY, M.WParam, M.LParam) == 0 &&
        (Perform(WM_GETDLGCODE, 0, 0) & mask) == 0) {
      TCustomForm* form = plat::GetParentForm(this);
      if (form != nullptr && form->Perform(CM_DIALOGKEY, M.WParam, M.LParam) != 0) return;
    }
  }
  M.Result = 0;
}

void TWinControl::CNKeyUp(TMessage& M) { M.Result = 0; }

void TWinControl::CNChar(TMessage& M) {
  M.Result = 0;
  // A control that takes typed characters keeps them. For others, such as a button, a plain letter
  // is first offered to the form as an accelerator.
  if ((Perform(WM_GETDLGCODE, 0, 0) & DLGC_WANTCHARS) == 0) {
    TCustomForm* form = plat::GetParentForm(this);
    if (form != nullptr && form->Perform(CM_DIALOGCHAR, M.WParam, M.LParam) != 0) M.Result = 1;
  }
}

void TWinControl::CNSysKeyDown(TMessage& M) { M.Result = 0; }
void TWinControl::CNSysChar(TMessage& M) {
  // Alt plus a character: an accelerator of the form's controls.
  M.Result = 0;
  TCustomForm* form = plat::GetParentForm(this);
  if (form != nullptr && form->Perform(CM_DIALOGCHAR, M.WParam, M.LParam) != 0) M.Result = 1;
}

// These messages go down the tree: a windowed child receiving one broadcasts it to its own
// children in turn, until some control sets Result.
void TWinControl::CMDialogKey(TMessage& M) { Broadcast(M); }
void TWinControl::CMFocusChanged(TMessage& M) { Broadcast(M); }
void TWinControl::CMDialogChar(TMessage& M) { Broadcast(M); }

void TWinControl::WMClose(TMessage& M) {
  (void)M;
  SetVisible(false);
}

// ---------------------------------------------------------------------------
// Painting

TCanvas* TWinControl::BufferCanvas() {
  // The buffer must exist before the canvas is bound to it. Later size changes resize the same
  // bitmap object, so the canvas made once stays usable.
  WindowingAccess::SyncBufferSize(this);
  if (!fBufferCanvas) fBufferCanvas = std::make_unique<TCanvas>(fBackBuffer.get());
  return fBufferCanvas.get();
}

namespace {
// True on the thread that runs the Qt loop (or when there is none yet).
bool OnLoopThread() {
  QCoreApplication* app = QCoreApplication::instance();
  return app == nullptr || app->thread() == QThread::currentThread();
}
}  // namespace

void TWinControl::InvalidateRect(const TRect* R, bool Erase) {
  if (!OnLoopThread()) {
    // Invalidation from a worker is handed to the GUI thread; a window gone
    // by then needs no painting.
    const HWND h = fImpl->Handle.load();
    if (h == 0) return;
    const bool whole = R == nullptr;
    // Copied because this call returns before the queued work runs, and the caller's rectangle may
    // be gone by then.
    const TRect r = whole ? TRect{} : *R;
    QueueToGuiThread([h, whole, r, Erase] {
      if (TWinControl* c = LookupWindowHandle(h)) c->InvalidateRect(whole ? nullptr : &r, Erase);
    });
    return;
  }
  const TRect client = ClientRect();
  const TRect r = R != nullptr ? Intersect(*R, client) : client;
  if (r.IsEmpty()) return;
  if (!fImpl->BufferValid) {
    // Nothing painted yet: the first paint paints and erases the whole
    // client area whatever was invalidated, so the dirty area is that one
    // rectangle. Building a form invalidates its windows once per control
    // placed; combining each rectangle into a region cost more than all of
    // the form's other work.
    const TRegion all(client);
    fImpl->ContentDirty = all;
    fImpl->EraseDirty = all;
    fImpl->Validated = TRegion();
    WindowingAccess::ScheduleWidgetUpdate(this, r);
    return;
  }
  // An invalidated area has to leave Validated, or PaintForWindow could not tell it from an area
  // whose painting was called off. Erasing is tracked apart, so an area can be painted again
  // without its background being filled.
  const TRegion rg(r);
  fImpl->ContentDirty = fImpl->ContentDirty | rg;
  if (Erase) fImpl->EraseDirty = fImpl->EraseDirty | rg;
  fImpl->Validated = fImpl->Validated - rg;
  WindowingAccess::ScheduleWidgetUpdate(this, r);
}

void TWinControl::ValidateRect(const TRect* R) {
  const TRect client = ClientRect();
  const TRect r = R != nullptr ? Intersect(*R, client) : client;
  if (r.IsEmpty()) return;
  const TRegion rg(r);
  fImpl->ContentDirty = fImpl->ContentDirty - rg;
  fImpl->EraseDirty = fImpl->EraseDirty - rg;
  // Remembered only while the buffer has content. The window system may still deliver the update
  // scheduled earlier, and PaintForWindow would take that for an expose and paint the area after
  // all.
  if (fImpl->BufferValid) fImpl->Validated = fImpl->Validated | rg;
}

void TWinControl::InvalidateOverlay(const TRect* R) {
  if (!OnLoopThread()) {
    const HWND h = fImpl->Handle.load();
    if (h == 0) return;
    const bool whole = R == nullptr;
    const TRect r = whole ? TRect{} : *R;
    QueueToGuiThread([h, whole, r] {
      if (TWinControl* c = LookupWindowHandle(h)) c->InvalidateOverlay(whole ? nullptr : &r);
    });
    return;
  }
  const TRect client = ClientRect();
  const TRect r = R != nullptr ? Intersect(*R, client) : client;
  if (r.IsEmpty()) return;
  // The content stays clean: the next paint takes it from the back buffer and only draws the
  // overlays again.
  fImpl->OverlayDirty = fImpl->OverlayDirty | TRegion(r);
  WindowingAccess::ScheduleWidgetUpdate(this, r);
}

void TWinControl::Invalidate() {
  // An opaque control covers its whole area itself, so the background is not erased first, which
  // saves a fill.
  if (fParent == nullptr || fVisible || HandleAllocated()) InvalidateRect(nullptr, !fControlStyle.Contains(csOpaque));
}

void TWinControl::InvalidateControl(bool IsVisible, bool IsOpaque) {
  // A window repaints itself; only the parent's area under a hidden window
  // needs painting.
  if (!IsVisible && fParent != nullptr) TControl::InvalidateControl(true, IsOpaque);
}

void TWinControl::Update() {
  if (!OnLoopThread()) {
    const HWND h = fImpl->Handle.load();
    if (h != 0)
      QueueToGuiThread([h] {
        if (TWinControl* c = LookupWindowHandle(h)) c->Update();
      });
    return;
  }
  // EraseDirty need not be added, because an area marked for erasing is put into ContentDirty as
  // well.
  const TRegion pending = fImpl->ContentDirty | fImpl->OverlayDirty;
  if (pending.Empty()) return;
  WindowingAccess::RepaintWidgetNow(this, pending);
}

void TWinControl::Repaint() {
  Invalidate();
  Update();
}

void TWinControl::EraseBackground(TCanvas* ACanvas, const TRect& R) {
  TBrush saved;
  // The brush is put back afterwards, so that the paint code that follows finds the one it had
  // set.
  saved.Assign(ACanvas->Brush());
  ACanvas->Brush()->SetColor(fColor);
  ACanvas->Brush()->SetStyle(bsSolid);
  ACanvas->FillRect(R);
  ACanvas->Brush()->Assign(&saved);
}

void TWinControl::WMEraseBkgnd(TMessage& M) {
  // WParam carries a pointer to the canvas, not a device context. The fill is limited to the clip
  // rectangle that PaintContent set up, and Result 1 reports the background as done.
  auto* canvas = reinterpret_cast<TCanvas*>(M.WParam);
  if (canvas != nullptr) EraseBackground(canvas, canvas->ClipRect());
  M.Result = 1;
}

void TWinControl::WMPaint(TMessage& M) {
  auto* canvas = reinterpret_cast<TCanvas*>(M.WParam);
  if (canvas == nullptr) {
    // A paint asked for outside the pipeline: paint what is pending.
    Update();
    return;
  }
  // The control's own content goes first and its graphic children are drawn over it. Windowed
  // children are not drawn here, as they have buffers of their own.
  PaintWindow(canvas);
  PaintControls(canvas, nullptr);
}

void TWinControl::PaintWindow(TCanvas* ACanvas) {
  (void)ACanvas;
  TMessage m;
  m.Msg = WM_PAINT;
  DefaultHandler(m);
}

void TWinControl::PaintControls(TCanvas* ACanvas, TControl* First) {
  (void)ACanvas;
  size_t i = 0;
  if (First != nullptr)
    i = static_cast<size_t>(std::find(fControls.begin(), fControls.end(), First) - fControls.begin());
  // By index: a child's paint may change the list.
  for (; i < fControls.size(); ++i) {
    // Graphic children have no window and draw straight into this control's back buffer. If First
    // is not in the list, the index equals its size and nothing is painted.
    auto* g = dynamic_cast<TGraphicControl*>(fControls[i]);
    if (g == nullptr || !g->Visible()) continue;
    const TRect b = g->BoundsRect();
    if (b.IsEmpty() || !fPaintRegion.Intersects(b)) continue;
    TCanvas* c = g->fCanvas.get();
    c->SetTarget(fBackBuffer.get());
    // The clip is set while it still counts in this control's coordinates. Then the origin moves
    // to the child's corner, and the clip is narrowed to the child's size, so the child draws from
    // (0, 0) and cannot spill onto its neighbours.
    c->SelectClipRgn(&fPaintRegion);
    c->SetViewportOrg(Point(b.Left, b.Top));
    c->IntersectClipRect(Rect(0, 0, b.Width(), b.Height()));
    g->Perform(WM_PAINT, reinterpret_cast<WPARAM>(c), 0);
  }
}

void TWinControl::PaintOverlay(TCanvas* ACanvas) { (void)ACanvas; }

void TWinControl::AddOverlay(TObject* Key, TOverlayPaintEvent Painter) {
  // A key has one painter at most. Adding it again replaces the old one and puts it at the end,
  // where it is drawn over the others.
  RemoveOverlay(Key);
  fImpl->Overlays.emplace_back(Key, std::move(Painter));
  InvalidateOverlay(nullptr);
}

void TWinControl::RemoveOverlay(TObject* Key) {
  auto& o = fImpl->Overlays;
  const auto before = o.size();
  o.erase(std::remove_if(o.begin(), o.end(), [Key](const auto& p) { return p.first == Key; }), o.end());
  if (o.size() != before) InvalidateOverlay(nullptr);
}

void TWinControl::PaintTo(TCanvas* ACanvas, int32_t X, int32_t Y) {
  TBitmap whole(std::max(fWidth, 0), std::max(fHeight, 0), pf32bit);
  if (fWidth <= 0 || fHeight <= 0) return;
  const TRect client = ClientRect();
  TBitmap* composed = nullptr;
  if (!client.IsEmpty()) {
    const TRegion all(client);
    // The whole client area is painted regardless of the dirty regions, so the picture is complete
    // even for a control that has not been on screen.
    WindowingAccess::PaintContent(this, all, all);
    composed = WindowingAccess::Compose(this, all);
  }
  TCanvas* wc = whole.Canvas();
  wc->Brush()->SetColor(clBtnFace);
  wc->Brush()->SetStyle(bsSolid);
  wc->FillRect(Rect(0, 0, fWidth, fHeight));
  const int32_t b = BorderWidthNC();
  for (const auto& line : FrameLines(fWidth, fHeight, b)) {
    wc->Brush()->SetColor(line.Color);
    wc->FillRect(line.R);
  }
  // Placed inside the frame. The strips of visible scroll bars are not part of the client area and
  // keep the button face colour.
  if (composed != nullptr) BitBlt(wc, b, b, client.Right, client.Bottom, composed->Canvas(), 0, 0, SRCCOPY);
  for (TControl* c : std::vector<TControl*>(fControls)) {
    auto* w = dynamic_cast<TWinControl*>(c);
    if (w == nullptr || !w->Visible()) continue;
    // Windowed children are missing from the composed picture and add themselves, frame included.
    // Their positions count from the client area, hence the border offset.
    w->PaintTo(wc, b + w->Left(), b + w->Top());
  }
  ACanvas->Draw(X, Y, &whole);
}

void TWinControl::PaintTo(TBitmap& Bitmap) {
  Bitmap.SetPixelFormat(pf32bit);
  Bitmap.SetSize(fWidth, fHeight);
  PaintTo(Bitmap.Canvas(), 0, 0);
}

// ---------------------------------------------------------------------------
// Caret

void TWinControl::CreateCaret(int32_t Width, int32_t Height) {
  CaretState& c = Caret();
  // The caret may belong to another control; its old place is marked before the owner changes, so
  // it does not stay drawn there. The position is left as it was until SetCaretPos.
  InvalidateCaret();
  c.Blink.Stop();
  c.Owner = this;
  c.Width = std::max(Width, 1);
  c.Height = std::max(Height, 1);
  c.HideCount = 1;
  c.BlinkOn = true;
}

void TWinControl::SetCaretPos(int32_t X, int32_t Y) {
  CaretState& c = Caret();
  // Another control may have taken the caret since; its position is then not this control's to
  // change.
  if (c.Owner != this) return;
  InvalidateCaret();
  c.X = X;
  c.Y = Y;
  c.BlinkOn = true;
  InvalidateCaret();
}

void TWinControl::ShowCaret() {
  CaretState& c = Caret();
  // Showing a visible caret is not counted, so one HideCaret hides it again. Hides do add up:
  // after two of them two calls of ShowCaret are needed.
  if (c.Owner != this || c.HideCount == 0) return;
  if (--c.HideCount == 0) {
    c.BlinkOn = true;
    c.Blink.Start(GetCaretBlinkTime(), [] {
      CaretState& k = Caret();
      k.BlinkOn = !k.BlinkOn;
      InvalidateCaret();
    });
    InvalidateCaret();
  }
}

void TWinControl::HideCaret() {
  CaretState& c = Caret();
  if (c.Owner != this) return;
  // Only the first hide changes what is seen; further ones just raise the count that ShowCaret has
  // to bring down.
  if (c.HideCount++ == 0) {
    c.Blink.Stop();
    InvalidateCaret();
  }
}

void TWinControl::DestroyCaret() {
  CaretState& c = Caret();
  if (c.Owner != this) return;
  // Done while the owner is still set, since InvalidateCaret does nothing without one.
  InvalidateCaret();
  c.Blink.Stop();
  c.Owner = nullptr;
  c.HideCount = 1;
}

bool TWinControl::CaretVisible() const {
  const CaretState& c = Caret();
  // The blink phase and the focus are left out, so this can be true at a moment when nothing is
  // drawn.
  return c.Owner == this && c.HideCount == 0;
}

// ---------------------------------------------------------------------------
// Window timers

void TWinControl::SetTimer(uintptr_t Id, uint32_t Elapse) {
  // Identifiers belong to one control. Setting an existing one starts the same host again with the
  // new time, and a time of 0 is raised to one millisecond.
  auto& host = fImpl->Timers[Id];
  if (!host) host = std::make_unique<TimerHost>();
  host->Start(std::max<uint32_t>(Elapse, 1), [this, Id] { GuardedCall(this, [&] { Perform(WM_TIMER, Id, 0); }); });
}

bool TWinControl::KillTimer(uintptr_t Id) {
  auto it = fImpl->Timers.find(Id);
  if (it == fImpl->Timers.end()) return false;
  // The host is stopped but stays in the map, so a WM_TIMER handler can end its own timer without
  // freeing the callback that is still running.
  it->second->Stop();
  return true;
}

// ---------------------------------------------------------------------------
// Scroll bars

int32_t TWinControl::SetScrollInfo(int32_t Bar, const TScrollInfo& Info, bool Redraw) {
  (void)Redraw;
  if (Bar != SB_HORZ && Bar != SB_VERT) return 0;
  ScrollBarState& s = fImpl->Bars[Bar];
  if (Info.fMask & SIF_RANGE) {
    s.Min = Info.nMin;
    s.Max = Info.nMax;
  }
  if (Info.fMask & SIF_PAGE) s.Page = Info.nPage;
  if (Info.fMask & SIF_POS) s.Pos = Info.nPos;
  // Counted in 64 bits, because a range over all 32-bit values would overflow.
  const int64_t span = static_cast<int64_t>(s.Max) - s.Min + 1;
  // The last position still shows a full page: range 0 to 99 with page 10 gives 99 - 10 + 1 = 90.
  // Page 0 counts as 1 and gives 99. A page larger than the range would fall below Min, so Min is
  // the lower limit, which also keeps the clamp's bounds in order.
  const int64_t maxPos = std::max<int64_t>(s.Min, static_cast<int64_t>(s.Max) - std::max<int64_t>(s.Page, 1) + 1);
  s.Pos = static_cast<int32_t>(std::clamp<int64_t>(s.Pos, s.Min, maxPos));
  if (Info.fMask & (SIF_RANGE | SIF_PAGE)) {
    // The content fits when the page covers the span, such as page 100 for 0 to 99, or when the
    // range is empty. Page 0 means that no page is set and does not count as fitting. A call that
    // only sets the position does not come here and leaves the bar shown or hidden.
    const bool fits = s.Max <= s.Min || (s.Page != 0 && static_cast<int64_t>(s.Page) >= span);
    if (fits) {
      if (Info.fMask & SIF_DISABLENOSCROLL)
        s.Arrows = ESB_DISABLE_BOTH;
      else
        WindowingAccess::SetBarVisible(this, Bar, false);
    } else {
      // The arrows are enabled again only for callers that use this flag, so a state set through
      // EnableScrollBar is not undone by a plain range update.
      if (Info.fMask & SIF_DISABLENOSCROLL) s.Arrows = ESB_ENABLE_BOTH;
      WindowingAccess::SetBarVisible(this, Bar, true);
    }
  }
  WindowingAccess::SyncScrollBarWidget(this, Bar);
  // The position after clamping, which may differ from the one asked for.
  return s.Pos;
}

bool TWinControl::GetScrollInfo(int32_t Bar, TScrollInfo& Info) const {
  if (Bar != SB_HORZ && Bar != SB_VERT) return false;
  const ScrollBarState& s = fImpl->Bars[Bar];
  // All fields are filled in whatever Info.fMask asks for, and the mask itself is left alone.
  Info.nMin = s.Min;
  Info.nMax = s.Max;
  Info.nPage = s.Page;
  Info.nPos = s.Pos;
  Info.nTrackPos = s.TrackPos;
  return true;
}

bool TWinControl::ShowScrollBar(int32_t Bar, bool Show) {
  if (Bar == SB_BOTH) {
    // Both at once, so the client size changes in one step.
    const TRect before = ClientRect();
    fImpl->Bars[SB_HORZ].Visible = Show;
    fImpl->Bars[SB_VERT].Visible = Show;
    WindowingAccess::LayoutScrollBars(this);
    WindowingAccess::ClientSizeMaybeChanged(this, before);
    return true;
  }
  if (Bar != SB_HORZ && Bar != SB_VERT) return false;
  WindowingAccess::SetBarVisible(this, Bar, Show);
  return true;
}

bool TWinControl::EnableScrollBar(int32_t Bar, uint32_t Arrows) {
  if (Bar == SB_BOTH) return EnableScrollBar(SB_HORZ, Arrows) && EnableScrollBar(SB_VERT, Arrows);
  if (Bar != SB_HORZ && Bar != SB_VERT) return false;
  fImpl->Bars[Bar].Arrows = Arrows;
  WindowingAccess::SyncScrollBarWidget(this, Bar);
  return true;
}

bool TWinControl::ScrollBarVisible(int32_t Bar) const {
  if (Bar != SB_HORZ && Bar != SB_VERT) return false;
  return fImpl->Bars[Bar].Visible;
}

// ---------------------------------------------------------------------------
// The paint pipeline

void WindowingAccess::SyncBufferSize(TWinControl* W) {
  const TRect client = W->ClientRect();
  if (!W->fBackBuffer) {
    W->fBackBuffer = std::make_unique<TBitmap>(client.Right, client.Bottom, pf32bit);
    W->fImpl->BufferValid = false;
    return;
  }
  TBitmap& b = *W->fBackBuffer;
  if (b.Width() == client.Right && b.Height() == client.Bottom) return;
  const int32_t oldW = b.Width(), oldH = b.Height();
  b.SetSize(client.Right, client.Bottom);
  const uint32_t cls = W->fImpl->ParamsValid ? W->fImpl->Params.WindowClass.style : 0;
  // With a redraw class style any change of size makes the whole picture stale, as for content
  // that is centred or stretched.
  if (cls & (CS_HREDRAW | CS_VREDRAW)) {
    W->fImpl->BufferValid = false;
  } else {
    // Only the uncovered area is painted again, as without the redraw
    // class styles.
    TRegion fresh = TRegion(client) - RectRegion(Rect(0, 0, oldW, oldH));
    // Growing from 100 by 50 to 120 by 50 adds just the strip from 100 to 120. When the window
    // shrinks, fresh is empty and nothing is painted again.
    W->fImpl->ContentDirty = W->fImpl->ContentDirty | fresh;
    W->fImpl->EraseDirty = W->fImpl->EraseDirty | fresh;
  }
  // After shrinking, parts of the pending regions may lie outside the window; they are cut off so
  // that they do not stay dirty for good.
  const TRegion clip(client);
  W->fImpl->ContentDirty = W->fImpl->ContentDirty & clip;
  W->fImpl->EraseDirty = W->fImpl->EraseDirty & clip;
  W->fImpl->OverlayDirty = W->fImpl->OverlayDirty & clip;
  W->fImpl->Validated = W->fImpl->Validated & clip;
}

void WindowingAccess::PaintContent(TWinControl* W, const TRegion& Content, const TRegion& Erase) {
  if (Content.Empty()) return;
  TCanvas* canvas = W->BufferCanvas();
  // PaintControls reads this region to skip the graphic children that lie outside it.
  W->fPaintRegion = Content;
  W->fPainting = true;
  // Undoes the painting state when the function ends, also when a paint handler throws; otherwise
  // fPainting would stay set and the canvas would stay clipped.
  struct Restore {
    TWinControl* W;
    TCanvas* C;
    ~Restore() {
      W->fPainting = false;
      W->fPaintRegion = TRegion();
      C->SetViewportOrg(Point(0, 0));
      C->SelectClipRgn(nullptr);
    }
  } restore{W, canvas};
  canvas->SetViewportOrg(Point(0, 0));
  canvas->SelectClipRgn(&Content);
  // The parent's pixels come first, so that the erase and paint steps draw on top of them.
  if (W->fImpl->ParamsValid && (W->fImpl->Params.ExStyle & WS_EX_TRANSPARENT) != 0) CopyParentPixels(W, Content);
  if (!Erase.Empty()) W->Perform(WM_ERASEBKGND, reinterpret_cast<WPARAM>(canvas), 0);
  // Selected again because an erase handler is free to change the clip of the shared canvas.
  canvas->SelectClipRgn(&Content);
  W->Perform(WM_PAINT, reinterpret_cast<WPARAM>(canvas), 0);
  // Reached only when painting did not throw. A failed first paint leaves the buffer invalid, so
  // the next one covers the whole area again.
  W->fImpl->BufferValid = true;
}

void WindowingAccess::CopyParentPixels(TWinControl* W, const TRegion& Content) {
  // A transparent window starts from what its parent painted under it.
  TWinControl* parent = W->Parent();
  if (parent == nullptr) return;
  if (!parent->fBackBuffer || !parent->fImpl->BufferValid) {
    const TRect pc = parent->ClientRect();
    // A parent in the middle of its own painting is not entered a second time; nothing is copied
    // then.
    if (pc.IsEmpty() || parent->fPainting) return;
    // The parent has no usable pixels yet, so it is painted completely before they are read.
    PaintContent(parent, TRegion(pc), TRegion(pc));
  }
  TBitmap& from = *parent->fBackBuffer;
  TBitmap& to = *W->fBackBuffer;
  // The offset from this client area to the parent's: at Left 30 with a border of 2, the pixel at
  // x 0 comes from the parent's x 32.
  const int32_t dx = W->Left() + W->BorderWidthNC(), dy = W->Top() + W->BorderWidthNC();
  const TRect b = Content.Bounds();
  for (int32_t y = std::max(b.Top, 0); y < std::min(b.Bottom, to.Height()); ++y) {
    const int32_t py = y + dy;
    if (py < 0 || py >= from.Height()) continue;
    // Both ends are limited to pixels that exist in the two bitmaps. With dx at -10 the first ten
    // columns lie left of the parent, so copying starts at x 10. Each pixel takes four bytes, as
    // both buffers are pf32bit.
    const int32_t x0 = std::max({b.Left, 0, -dx});
    const int32_t x1 = std::min({b.Right, to.Width(), from.Width() - dx});
    if (x1 <= x0) continue;
    std::memcpy(to.ScanLine(y) + static_cast<ptrdiff_t>(x0) * 4,
                from.ScanLine(py) + static_cast<ptrdiff_t>(x0 + dx) * 4, static_cast<size_t>(x1 - x0) * 4);
  }
}

// Whether the window's class paints an overlay of its own (overrides
// PaintOverlay). Where the compiler cannot tell, every class is taken to.
bool WindowingAccess::PaintsOverlay(TWinControl* W) {
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpmf-conversions"
  using Fn = void (*)(TWinControl*, TCanvas*);
  // GCC can turn a member function bound to an object into the plain address that a virtual call
  // would reach. An address other than the base version's means that the class overrides
  // PaintOverlay.
  static const Fn base = reinterpret_cast<Fn>(&TWinControl::PaintOverlay);
  return reinterpret_cast<Fn>(W->*(&TWinControl::PaintOverlay)) != base;
#pragma GCC diagnostic pop
#else
  (void)W;
  return true;
#endif
}

TBitmap* WindowingAccess::Compose(TWinControl* W, const TRegion& Region) {
  // The returned bitmap belongs to the control, and only the part inside Region is sure to be up
  // to date.
  WinControlImpl& im = *W->fImpl;
  TBitmap& back = *W->fBackBuffer;
  const CaretState& caret = Caret();
  // A window that draws nothing over its content hands on its back buffer:
  // the compose buffer, as large again, exists only while something (an
  // overlay, the caret) is drawn over it.
  if (im.Overlays.empty() && caret.Owner != W && !PaintsOverlay(W)) {
    im.ComposeCanvas.reset();
    im.Compose.reset();
    return &back;
  }
  if (!im.Compose) {
    im.Compose = std::make_unique<TBitmap>(back.Width(), back.Height(), pf32bit);
    im.ComposeCanvas = std::make_unique<TCanvas>(im.Compose.get());
  } else if (im.Compose->Width() != back.Width() || im.Compose->Height() != back.Height()) {
    im.Compose->SetSize(back.Width(), back.Height());
  }
  const TRect b = Intersect(Region.Bounds(), Rect(0, 0, back.Width(), back.Height()));
  if (b.IsEmpty()) return im.Compose.get();
  // Fresh content is copied over the region first. This wipes what overlays and caret left there,
  // so moving them needs no painting of the content.
  for (int32_t y = b.Top; y < b.Bottom; ++y)
    std::memcpy(im.Compose->ScanLine(y) + static_cast<ptrdiff_t>(b.Left) * 4,
                back.ScanLine(y) + static_cast<ptrdiff_t>(b.Left) * 4, static_cast<size_t>(b.Width()) * 4);
  TCanvas* c = im.ComposeCanvas.get();
  c->SetViewportOrg(Point(0, 0));
  c->SelectClipRgn(&Region);
  W->PaintOverlay(c);
  for (size_t i = 0; i < im.Overlays.size(); ++i) {
    // The painter is copied before the call because it may add or remove overlays, which would
    // move or destroy the entry being run.
    auto painter = im.Overlays[i].second;
    if (painter) painter(W, c);
  }
  // Drawn last, over the overlays, by inverting the pixels. As the copy above restored them, a
  // second pass does not invert the caret away.
  if (caret.Owner == W && caret.HideCount == 0 && caret.BlinkOn && W->Focused()) InvertRect(c, caret.Rect());
  c->SetViewportOrg(Point(0, 0));
  c->SelectClipRgn(nullptr);
  return im.Compose.get();
}

TBitmap* WindowingAccess::PaintForWindow(TWinControl* W, const TRegion& Request) {
  SyncBufferSize(W);
  WinControlImpl& im = *W->fImpl;
  const TRect client = W->ClientRect();
  if (client.IsEmpty()) return nullptr;
  const TRegion req = Request & TRegion(client);
  if (req.Empty()) return nullptr;
  TRegion content, erase;
  // The first paint covers the whole client area even if less was requested, because BufferValid
  // speaks for the entire buffer.
  if (!im.BufferValid) {
    content = TRegion(client);
    erase = content;
    im.ContentDirty = TRegion();
    im.EraseDirty = TRegion();
  } else {
    // What the request covers beyond the overlay-only and validated areas
    // came from the window system (an expose): it is painted too.
    const TRegion unexplained = req - (im.OverlayDirty | im.Validated | im.ContentDirty);
    // When only the caret blinked, the request lies within OverlayDirty and both regions come out
    // empty. PaintContent then returns at once, and Compose alone does the work.
    content = (req & im.ContentDirty) | unexplained;
    erase = (req & im.EraseDirty) | unexplained;
    // Only the requested part is taken off; the rest waits for its own paint. This happens before
    // painting, so an area that a paint handler invalidates is kept for the next round and not
    // lost.
    im.ContentDirty = im.ContentDirty - req;
    im.EraseDirty = im.EraseDirty - req;
  }
  im.OverlayDirty = im.OverlayDirty - req;
  im.Validated = im.Validated - req;
  PaintContent(W, content, erase);
  return Compose(W, req);
}

// ---------------------------------------------------------------------------
// TCustomControl

TCustomControl::TCustomControl(TComponent* AOwner) : TWinControl(AOwner) {}
TCustomControl::~TCustomControl() = default;

// Empty here: a subclass draws its content in this method, which PaintWindow calls in place of the
// default handling.
void TCustomControl::Paint() {}

void TCustomControl::PaintWindow(TCanvas* ACanvas) {
  (void)ACanvas;
  Paint();
}

// ---------------------------------------------------------------------------
// Handle-based calls

bool InvalidateRect(HWND hWnd, const TRect* Rect, bool Erase) {
  // A handle that is unknown or whose window has been destroyed finds no control, and the call
  // reports failure. The other handle-based calls rest on the same lookup.
  TWinControl* c = LookupWindowHandle(hWnd);
  if (c == nullptr) return false;
  c->InvalidateRect(Rect, Erase);
  return true;
}

bool ValidateRect(HWND hWnd, const TRect* Rect) {
  TWinControl* c = LookupWindowHandle(hWnd);
  if (c == nullptr) return false;
  c->ValidateRect(Rect);
  return true;
}

bool UpdateWindow(HWND hWnd) {
  TWinControl* c = LookupWindowHandle(hWnd);
  if (c == nullptr) return false;
  c->Update();
  return true;
}

bool RedrawWindow(HWND hWnd, const TRect* Rect, uint32_t Flags) {
  TWinControl* c = LookupWindowHandle(hWnd);
  if (c == nullptr) return false;
  std::function<void(TWinControl*, bool)> apply = [&](TWinControl* w, bool top) {
    // Rect is in the coordinates of the named window, so it applies there only; children are
    // invalidated or validated as a whole.
    if (Flags & RDW_INVALIDATE) w->InvalidateRect(top ? Rect : nullptr, (Flags & RDW_ERASE) != 0);
    if (Flags & RDW_VALIDATE) w->ValidateRect(top ? Rect : nullptr);
    if (Flags & RDW_FRAME) WindowingAccess::ScheduleFrameUpdate(w);
    if (Flags & RDW_ALLCHILDREN)
      for (int32_t i = 0; i < w->ControlCount(); ++i)
        if (auto* cw = dynamic_cast<TWinControl*>(w->Controls(i)); cw && cw->HandleAllocated()) apply(cw, false);
    // Comes after the walk through the children, so everything is marked, and the children are
    // updated, before the parent paints.
    if (Flags & (RDW_UPDATENOW | RDW_ERASENOW)) w->Update();
  };
  apply(c, true);
  return true;
}

HWND SetCapture(HWND hWnd) {
  TControl* old = WindowingAccess::CaptureControl();
  HWND prev = 0;
  // Read before the capture moves, since the previous holder is the result. An unknown new handle
  // leaves the capture where it is.
  if (auto* ow = dynamic_cast<TWinControl*>(old); ow && ow->HandleAllocated()) prev = ow->Handle();
  TWinControl* c = LookupWindowHandle(hWnd);
  if (c != nullptr) c->SetMouseCapture(true);
  return prev;
}

bool ReleaseCapture() {
  if (TControl* c = WindowingAccess::CaptureControl()) c->SetMouseCapture(false);
  return true;
}

HWND GetCapture() {
  // A graphic control can hold the capture but has no handle, so its nearest windowed parent is
  // reported.
  TControl* c = WindowingAccess::CaptureControl();
  while (c != nullptr && dynamic_cast<TWinControl*>(c) == nullptr) c = c->Parent();
  auto* w = dynamic_cast<TWinControl*>(c);
  return (w != nullptr && w->HandleAllocated()) ? w->Handle() : 0;
}

HWND GetFocus() {
  TWinControl* f = WindowingAccess::FocusedControl();
  return (f != nullptr && f->HandleAllocated()) ? f->Handle() : 0;
}

uintptr_t SetTimer(HWND hWnd, uintptr_t Id, uint32_t Elapse) {
  TWinControl* c = LookupWindowHandle(hWnd);
  if (c == nullptr) return 0;
  c->SetTimer(Id, Elapse);
  // Zero reports failure, so success with Id 0 is answered with 1.
  return Id == 0 ? 1 : Id;
}

bool KillTimer(HWND hWnd, uintptr_t Id) {
  TWinControl* c = LookupWindowHandle(hWnd);
  return c != nullptr && c->KillTimer(Id);
}

int32_t SetScrollInfo(HWND hWnd, int32_t Bar, const TScrollInfo& Info, bool Redraw) {
  TWinControl* c = LookupWindowHandle(hWnd);
  return c != nullptr ? c->SetScrollInfo(Bar, Info, Redraw) : 0;
}
bool GetScrollInfo(HWND hWnd, int32_t Bar, TScrollInfo& Info) {
  TWinControl* c = LookupWindowHandle(hWnd);
  return c != nullptr && c->GetScrollInfo(Bar, Info);
}
int32_t SetScrollPos(HWND hWnd, int32_t Bar, int32_t Pos, bool Redraw) {
  TWinControl* c = LookupWindowHandle(hWnd);
  if (c == nullptr) return 0;
  TScrollInfo info;
  c->GetScrollInfo(Bar, info);
  const int32_t old = info.nPos;
  // Only the position is set: range, page and visibility stay as they are. For an unknown bar the
  // fresh record above still holds 0, which is then returned.
  TScrollInfo set;
  set.fMask = SIF_POS;
  set.nPos = Pos;
  c->SetScrollInfo(Bar, set, Redraw);
  return old;
}
int32_t GetScrollPos(HWND hWnd, int32_t Bar) {
  TScrollInfo info;
  return GetScrollInfo(hWnd, Bar, info) ? info.nPos : 0;
}
bool SetScrollRange(HWND hWnd, int32_t Bar, int32_t Min, int32_t Max, bool Redraw) {
  TWinControl* c = LookupWindowHandle(hWnd);
  if (c == nullptr) return false;
  TScrollInfo set;
  // The page is kept, and the position is clamped to the new range, so narrowing the range can
  // move the thumb.
  set.fMask = SIF_RANGE;
  set.nMin = Min;
  set.nMax = Max;
  c->SetScrollInfo(Bar, set, Redraw);
  return true;
}
bool GetScrollRange(HWND hWnd, int32_t Bar, int32_t& Min, int32_t& Max) {
  TScrollInfo info;
  if (!GetScrollInfo(hWnd, Bar, info)) return false;
  Min = info.nMin;
  Max = info.nMax;
  return true;
}
bool ShowScrollBar(HWND hWnd, int32_t Bar, bool Show) {
  TWinControl* c = LookupWindowHandle(hWnd);
  return c != nullptr && c->ShowScrollBar(Bar, Show);
}
bool EnableScrollBar(HWND hWnd, int32_t Bar, uint32_t Arrows) {
  TWinControl* c = LookupWindowHandle(hWnd);
  return c != nullptr && c->EnableScrollBar(Bar, Arrows);
}
bool InitializeFlatSB(HWND hWnd) {
  TWinControl* c = LookupWindowHandle(hWnd);
  if (c == nullptr) return false;
  c->SetFlatScrollBars(true);
  return true;
}
void UninitializeFlatSB(HWND hWnd) {
  if (TWinControl* c = LookupWindowHandle(hWnd)) c->SetFlatScrollBars(false);
}
int32_t FlatSB_SetScrollInfo(HWND hWnd, int32_t Bar, const TScrollInfo& Info, bool Redraw) {
  return SetScrollInfo(hWnd, Bar, Info, Redraw);
}
bool FlatSB_GetScrollInfo(HWND hWnd, int32_t Bar, TScrollInfo& Info) { return GetScrollInfo(hWnd, Bar, Info); }
int32_t FlatSB_SetScrollPos(HWND hWnd, int32_t Bar, int32_t Pos, bool Redraw) {
  return SetScrollPos(hWnd, Bar, Pos, Redraw);
}
bool FlatSB_ShowScrollBar(HWND hWnd, int32_t Bar, bool Show) { return ShowScrollBar(hWnd, Bar, Show); }
bool FlatSB_EnableScrollBar(HWND hWnd, int32_t Bar, uint32_t Arrows) { return EnableScrollBar(hWnd, Bar, Arrows); }

}  // namespace plat

namespace plat {

bool SetWindowPos(HWND hWnd, HWND InsertAfter, int32_t X, int32_t Y, int32_t cx, int32_t cy, uint32_t Flags) {
  TWinControl* c = LookupWindowHandle(hWnd);
  if (c == nullptr) return false;
  int32_t l = c->Left(), t = c->Top(), w = c->Width(), h = c->Height();
  if (!(Flags & SWP_NOMOVE)) {
    l = X;
    t = Y;
  }
  if (!(Flags & SWP_NOSIZE)) {
    w = cx;
    h = cy;
  }
  // Bounds are set before the window is shown below, so it appears in its final place and does not
  // jump there.
  c->SetBounds(l, t, w, h);
  if (!(Flags & SWP_NOZORDER)) {
    // Staying on top applies to top-level windows. A child given one of these values is simply
    // brought to the front of its siblings.
    if ((InsertAfter == HWND_TOPMOST || InsertAfter == HWND_NOTOPMOST) && c->Parent() == nullptr) {
      WindowingAccess::SetStayOnTop(c, InsertAfter == HWND_TOPMOST);
    } else if (InsertAfter == HWND_BOTTOM) {
      c->SendToBack();
    } else {
      c->BringToFront();
    }
  }
  if (Flags & SWP_SHOWWINDOW) c->SetVisible(true);
  if (Flags & SWP_HIDEWINDOW) c->SetVisible(false);
  // Only a visible form is activated. Hiding rules it out even when SWP_NOACTIVATE is missing.
  if (!(Flags & (SWP_NOACTIVATE | SWP_HIDEWINDOW)))
    if (auto* f = dynamic_cast<TCustomForm*>(c); f && f->Visible()) f->Activate();
  return true;
}

bool ShowWindow(HWND hWnd, int32_t Cmd) {
  TWinControl* c = LookupWindowHandle(hWnd);
  if (c == nullptr) return false;
  // The result is the visibility before the call, not success, so false also comes back for a
  // window that was hidden and is now shown.
  const bool was = c->Visible();
  auto* f = dynamic_cast<TCustomForm*>(c);
  switch (Cmd) {
    case SW_HIDE: c->SetVisible(false); break;
    case SW_SHOWNOACTIVATE:
    case SW_SHOWNA: c->SetVisible(true); break;
    case SW_SHOWMINIMIZED:
    case SW_SHOWMAXIMIZED:
      c->SetVisible(true);
      if (f != nullptr) f->SetWindowState(Cmd == SW_SHOWMINIMIZED ? wsMinimized : wsMaximized);
      break;
    // Any other command shows the window and activates it if it is a form.
    default:
      c->SetVisible(true);
      if (f != nullptr) f->Activate();
      break;
  }
  return was;
}

bool IsWindowVisible(HWND hWnd) {
  TWinControl* c = LookupWindowHandle(hWnd);
  return c != nullptr && c->IsShowing();
}

bool GetClientRect(HWND hWnd, TRect& Rect) {
  TWinControl* c = LookupWindowHandle(hWnd);
  if (c == nullptr) return false;
  Rect = c->ClientRect();
  return true;
}

bool GetWindowRect(HWND hWnd, TRect& Rect) {
  TWinControl* c = LookupWindowHandle(hWnd);
  if (c == nullptr) return false;
  const TPoint o = c->ClientOrigin();
  // Takes off the border that ClientOrigin added. For a top-level window it is 0, so the frame
  // drawn by the window system is not part of the rectangle.
  const int32_t b = c->BorderWidthNC();
  Rect = Bounds(o.X - b, o.Y - b, c->Width(), c->Height());
  return true;
}

}  // namespace plat
