#include "platform/windowing/qtbridge_p.h"

#include <QApplication>
#include <QBackingStore>
#include <QCloseEvent>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/core/finally.h"
#include "platform/core/largeblock.h"
#include "platform/windowing/application.h"
#include "platform/windowing/qtkeys.h"

namespace plat {

namespace {

TControl* gCapture = nullptr;
bool gCaptureImplicit = false;
TControl* gHover = nullptr;
TWinControl* gFocused = nullptr;

QColor QtColor(TColor c) {
  const TColorRef r = ColorToRGB(c);
  return QColor(GetRValue(r), GetGValue(r), GetBValue(r));
}

uint16_t KeysOf(Qt::MouseButtons b, Qt::KeyboardModifiers m) {
  uint16_t k = 0;
  if (b & Qt::LeftButton) k |= MK_LBUTTON;
  if (b & Qt::RightButton) k |= MK_RBUTTON;
  if (b & Qt::MiddleButton) k |= MK_MBUTTON;
  if (m & Qt::ShiftModifier) k |= MK_SHIFT;
  if (m & Qt::ControlModifier) k |= MK_CONTROL;
  return k;
}

bool IsDown(uint32_t m) {
  return m == WM_LBUTTONDOWN || m == WM_RBUTTONDOWN || m == WM_MBUTTONDOWN || m == WM_LBUTTONDBLCLK ||
         m == WM_RBUTTONDBLCLK || m == WM_MBUTTONDBLCLK;
}
bool IsUp(uint32_t m) { return m == WM_LBUTTONUP || m == WM_RBUTTONUP || m == WM_MBUTTONUP; }

TRegion ToClientRegion(const QRegion& r, int32_t border, const TRect& client) {
  std::vector<TRect> rects;
  for (const QRect& q : r) {
    TRect t = Bounds(q.x() - border, q.y() - border, q.width(), q.height());
    t = Rect(std::max(t.Left, client.Left), std::max(t.Top, client.Top), std::min(t.Right, client.Right),
             std::min(t.Bottom, client.Bottom));
    if (!t.IsEmpty()) rects.push_back(t);
  }
  return TRegion::FromRects(rects);
}

}  // namespace

// ---------------------------------------------------------------------------
// Global input state

TControl*& WindowingAccess::CaptureControl() { return gCapture; }
bool WindowingAccess::CaptureImplicit() { return gCaptureImplicit; }
TWinControl*& WindowingAccess::FocusedControl() { return gFocused; }
int& WindowingAccess::EventDepth() {
  static int depth = 0;
  return depth;
}

namespace {
using EventScope = WindowingAccess::EventScope;
}  // namespace

void WindowingAccess::DetachWindow(QWidget* W) {
  W->hide();
  W->deleteLater();
}

int& WindowingAccess::PaintDepth() {
  static int depth = 0;
  return depth;
}

void WindowingAccess::SetCaptureControl(TControl* C, bool Implicit) {
  TControl* old = gCapture;
  if (old == C) {
    gCaptureImplicit = Implicit;
    return;
  }
  gCapture = C;
  gCaptureImplicit = C != nullptr && Implicit;
  if (old != nullptr && IsAlive(old)) old->Perform(WM_CAPTURECHANGED, 0, 0);
}

void WindowingAccess::ChangeFocus(TWinControl* NewFocus) {
  TWinControl* old = gFocused;
  if (old == NewFocus) return;
  gFocused = NewFocus;
  auto handleOf = [](TWinControl* w) -> WPARAM { return (w && w->HandleAllocated()) ? w->Handle() : 0; };
  if (old != nullptr && IsAlive(old)) old->Perform(WM_KILLFOCUS, handleOf(NewFocus), 0);
  if (NewFocus != nullptr && gFocused == NewFocus) NewFocus->Perform(WM_SETFOCUS, handleOf(old), 0);
  if (old != nullptr && IsAlive(old)) old->Perform(CM_EXIT, 0, 0);
  if (NewFocus != nullptr && gFocused == NewFocus) {
    NewFocus->Perform(CM_ENTER, 0, 0);
    if (gFocused == NewFocus && NewFocus->fImpl->Widget) NewFocus->fImpl->Widget->setFocus(Qt::OtherFocusReason);
  }
  // The form's controls hear of the change (default buttons follow it).
  if (NewFocus != nullptr && gFocused == NewFocus)
    if (TCustomForm* form = GetParentForm(NewFocus))
      form->Perform(CM_FOCUSCHANGED, 0, reinterpret_cast<LPARAM>(NewFocus));
  if (Screen->OnActiveControlChange) Screen->OnActiveControlChange(Screen);
}

void WindowingAccess::ControlDestroying(TControl* C) {
  if (gCapture == C) {
    gCapture = nullptr;
    gCaptureImplicit = false;
  }
  if (gHover == C) gHover = nullptr;
  if (static_cast<TControl*>(gFocused) == C) gFocused = nullptr;
  for (TCustomForm* f : Forms())
    if (static_cast<TControl*>(f->fActiveControl) == C) f->fActiveControl = nullptr;
  DragControlDestroying(C);
  HintControlDestroying(C);
}

TControl* WindowingAccess::HitControl(TWinControl* W, const TPoint& ScreenPos) {
  const TPoint p = W->ScreenToClient(ScreenPos);
  const TRect cr = W->ClientRect();
  if (p.X >= 0 && p.Y >= 0 && p.X < cr.Right && p.Y < cr.Bottom)
    if (TControl* g = W->ControlAtPos(p, false, false)) return g;
  return W;
}

void WindowingAccess::UpdateHover(TControl* C) {
  if (C == gHover) return;
  TControl* old = gHover;
  gHover = C;
  if (old != nullptr && IsAlive(old)) old->Perform(CM_MOUSELEAVE, 0, 0);
  if (C != nullptr && gHover == C) C->Perform(CM_MOUSEENTER, 0, 0);
}

void WindowingAccess::ApplyCursor(TControl* C) {
  if (C == nullptr) return;
  TWinControl* host = dynamic_cast<TWinControl*>(C);
  if (host == nullptr) host = C->Parent();
  if (host == nullptr || !host->fImpl->Widget) return;
  // Set on every move: skip the work when the window shows it already.
  TQtWindow* w = host->fImpl->Widget.data();
  const HCURSOR h = Screen->Cursors(C->Cursor());
  const QVariant shown = w->property("platCursor");
  if (shown.isValid() && shown.toULongLong() == h) return;
  w->setProperty("platCursor", QVariant::fromValue<qulonglong>(h));
  w->setCursor(QtCursorOf(h));
}

// ---------------------------------------------------------------------------
// Routing

void WindowingAccess::RouteMouse(TWinControl* W, uint32_t Msg, uint16_t Keys, const TPoint& ScreenPos,
                                 int32_t WheelDelta) {
  NoteCursorPos(ScreenPos);
  switch (Msg) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: SetInputKeyState(VK_LBUTTON, true); break;
    case WM_LBUTTONUP: SetInputKeyState(VK_LBUTTON, false); break;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK: SetInputKeyState(VK_RBUTTON, true); break;
    case WM_RBUTTONUP: SetInputKeyState(VK_RBUTTON, false); break;
    case WM_MBUTTONDOWN:
    case WM_MBUTTONDBLCLK: SetInputKeyState(VK_MBUTTON, true); break;
    case WM_MBUTTONUP: SetInputKeyState(VK_MBUTTON, false); break;
    default: break;
  }
  const bool anyButton = (Keys & (MK_LBUTTON | MK_RBUTTON | MK_MBUTTON)) != 0;
  // A drag in progress takes the mouse.
  if (DragActive()) {
    if (Msg == WM_MOUSEMOVE && DragMouseMove(ScreenPos)) return;
    if (IsUp(Msg) && DragMouseUp(ScreenPos)) {
      if (!anyButton && gCaptureImplicit) SetCaptureControl(nullptr, false);
      return;
    }
  }
  TControl* hit = HitControl(W, ScreenPos);
  TControl* target = gCapture != nullptr ? gCapture : hit;
  // The control under the pointer changes only while nothing holds the
  // mouse: a captured control hears no leave in the middle of a drag.
  if ((Msg == WM_MOUSEMOVE || IsDown(Msg)) && gCapture == nullptr) UpdateHover(hit);
  if (!IsAlive(target)) return;
  if (gCapture == nullptr && !target->Enabled()) return;
  if (!target->ControlStyle().Contains(csDoubleClicks)) {
    if (Msg == WM_LBUTTONDBLCLK) Msg = WM_LBUTTONDOWN;
    if (Msg == WM_RBUTTONDBLCLK) Msg = WM_RBUTTONDOWN;
    if (Msg == WM_MBUTTONDBLCLK) Msg = WM_MBUTTONDOWN;
  }
  if (Msg == WM_MOUSEMOVE) {
    target->Perform(WM_SETCURSOR, 0, MAKELPARAM(1, static_cast<uint16_t>(Msg)));
    if (!anyButton && IsAlive(hit)) Application->HintMouseMessage(hit, ScreenPos);
  } else if (IsDown(Msg) || Msg == WM_MOUSEWHEEL) {
    Application->CancelHint();
  }
  if (Msg == WM_MOUSEWHEEL || Msg == WM_MOUSEHWHEEL) {
    target->Perform(Msg, MAKEWPARAM(Keys, static_cast<uint16_t>(static_cast<int16_t>(WheelDelta))),
                    PointToLParam(ScreenPos.X, ScreenPos.Y));
    return;
  }
  // The capture taken while a button is held ends with the last button,
  // before the control hears the release.
  if (IsUp(Msg) && !anyButton && gCaptureImplicit) SetCaptureControl(nullptr, false);
  const TPoint p = target->ScreenToClient(ScreenPos);
  target->Perform(Msg, Keys, PointToLParam(p.X, p.Y));
  // A right click asks for the context menu (screen position).
  if (Msg == WM_RBUTTONUP && IsAlive(target)) {
    WPARAM h = 0;
    if (auto* tw = dynamic_cast<TWinControl*>(target); tw && tw->HandleAllocated()) h = tw->Handle();
    target->Perform(WM_CONTEXTMENU, h, PointToLParam(ScreenPos.X, ScreenPos.Y));
  }
}

void WindowingAccess::MouseLeftWindow(TWinControl* W) {
  if (gCapture != nullptr) return;
  if (gHover != nullptr && (gHover == W || W->ContainsControl(gHover))) {
    UpdateHover(nullptr);
    Application->HintMouseMessage(nullptr, Point(0, 0));
  }
}

void WindowingAccess::RouteKey(TWinControl* W, bool Down, uint16_t VK, uint32_t KeyData, const std::u32string& Text) {
  if (VK != 0) SetInputKeyState(VK, Down);
  // The focused control gets the key when it lives in this window; a
  // window without it (a pop-up) gets the key itself.
  TWinControl* top = W;
  while (top->Parent() != nullptr) top = top->Parent();
  TWinControl* target = (gFocused != nullptr && top->ContainsControl(gFocused)) ? gFocused : W;
  if (Down) {
    if (VK == VK_ESCAPE && DragActive()) {
      CancelDrag();
      return;
    }
    Application->CancelHint();
    const bool alt = (KeyData & KF_ALTDOWN_BIT) != 0;
    if (VK != 0) {
      if (target->Perform(alt ? CN_SYSKEYDOWN : CN_KEYDOWN, VK, static_cast<LPARAM>(KeyData)) != 0) return;
      if (!IsAlive(target)) return;
      target->Perform(alt ? WM_SYSKEYDOWN : WM_KEYDOWN, VK, static_cast<LPARAM>(KeyData));
    }
    for (char32_t ch : Text) {
      if (!IsAlive(target)) return;
      if (target->Perform(alt ? CN_SYSCHAR : CN_CHAR, ch, static_cast<LPARAM>(KeyData)) != 0) continue;
      if (!IsAlive(target)) return;
      target->Perform(alt ? WM_SYSCHAR : WM_CHAR, ch, static_cast<LPARAM>(KeyData));
    }
  } else if (VK != 0) {
    const bool alt = (KeyData & KF_ALTDOWN_BIT) != 0;
    const LPARAM data = static_cast<LPARAM>(KeyData | KF_REPEAT_BIT | KF_UP_BIT);
    if (target->Perform(CN_KEYUP, VK, data) != 0) return;
    if (!IsAlive(target)) return;
    target->Perform(alt ? WM_SYSKEYUP : WM_KEYUP, VK, data);
  }
}

// ---------------------------------------------------------------------------
// Window-system side of a control

void WindowingAccess::ApplyWindowGeometry(TWinControl* W) {
  TQtWindow* w = W->fImpl->Widget.data();
  if (w == nullptr || w->fApplyingGeometry) return;
  w->fApplyingGeometry = true;
  if (W->Parent() == nullptr) {
    w->move(W->Left(), W->Top());
    if (w->property("platFixedSize").toBool()) {
      w->setFixedSize(std::max(W->Width(), 0), std::max(W->Height(), 0));
    } else {
      // The size limits become the window's size hints, so the window
      // manager keeps a resizable window within them while the user drags
      // its frame.
      const TSizeConstraints& c = W->Constraints();
      w->setMinimumSize(std::max(c.MinWidth, 0), std::max(c.MinHeight, 0));
      w->setMaximumSize(c.MaxWidth > 0 ? c.MaxWidth : QWIDGETSIZE_MAX, c.MaxHeight > 0 ? c.MaxHeight : QWIDGETSIZE_MAX);
    }
    w->resize(std::max(W->Width(), 0), std::max(W->Height(), 0));
  } else {
    const int32_t b = W->Parent()->BorderWidthNC();
    w->setGeometry(W->Left() + b, W->Top() + b, std::max(W->Width(), 0), std::max(W->Height(), 0));
  }
  w->fApplyingGeometry = false;
}

void WindowingAccess::LayoutScrollBars(TWinControl* W) {
  TQtWindow* w = W->fImpl->Widget.data();
  if (w == nullptr) return;
  const int32_t b = W->BorderWidthNC();
  const int32_t ext = GetSystemMetrics(SM_CXVSCROLL);
  ScrollBarState* bars = W->fImpl->Bars;
  for (int32_t bar = SB_HORZ; bar <= SB_VERT; ++bar) {
    ScrollBarState& s = bars[bar];
    if (!s.Visible) {
      if (s.Bar) s.Bar->hide();
      continue;
    }
    if (!s.Bar) {
      auto* sb = new QScrollBar(bar == SB_HORZ ? Qt::Horizontal : Qt::Vertical, w);
      sb->setFocusPolicy(Qt::NoFocus);
      s.Bar = sb;
      QObject::connect(sb, &QAbstractSlider::actionTriggered, sb, [W, bar, sb](int action) {
        if (!IsAlive(W)) return;
        uint16_t code = SB_ENDSCROLL;
        int32_t pos = 0;
        switch (action) {
          case QAbstractSlider::SliderSingleStepAdd: code = SB_LINEDOWN; break;
          case QAbstractSlider::SliderSingleStepSub: code = SB_LINEUP; break;
          case QAbstractSlider::SliderPageStepAdd: code = SB_PAGEDOWN; break;
          case QAbstractSlider::SliderPageStepSub: code = SB_PAGEUP; break;
          case QAbstractSlider::SliderToMinimum: code = SB_TOP; break;
          case QAbstractSlider::SliderToMaximum: code = SB_BOTTOM; break;
          case QAbstractSlider::SliderMove:
            code = SB_THUMBTRACK;
            pos = sb->sliderPosition();
            break;
          default: return;
        }
        // The window's bar moves only when the control sets its position.
        if (code != SB_THUMBTRACK) sb->setSliderPosition(W->fImpl->Bars[bar].Pos);
        ScrollAction(W, bar, code, pos);
      });
      QObject::connect(sb, &QAbstractSlider::sliderReleased, sb, [W, bar, sb] {
        if (!IsAlive(W)) return;
        ScrollAction(W, bar, SB_THUMBPOSITION, sb->sliderPosition());
        if (IsAlive(W)) ScrollAction(W, bar, SB_ENDSCROLL, 0);
        // The thumb shows the position the control set (or returns).
        if (IsAlive(W)) SyncScrollBarWidget(W, bar);
      });
    }
    const bool both = bars[SB_HORZ].Visible && bars[SB_VERT].Visible;
    if (bar == SB_VERT)
      s.Bar->setGeometry(W->Width() - b - ext, b, ext, std::max(W->Height() - 2 * b - (both ? ext : 0), 0));
    else
      s.Bar->setGeometry(b, W->Height() - b - ext, std::max(W->Width() - 2 * b - (both ? ext : 0), 0), ext);
    SyncScrollBarWidget(W, bar);
    s.Bar->show();
  }
}

void WindowingAccess::SyncScrollBarWidget(TWinControl* W, int32_t Bar) {
  ScrollBarState& s = W->fImpl->Bars[Bar];
  if (!s.Bar) return;
  const QSignalBlocker block(s.Bar.data());
  const int32_t page = static_cast<int32_t>(std::min<uint32_t>(std::max<uint32_t>(s.Page, 1), 0x7FFFFFFF));
  const int64_t top = std::max<int64_t>(s.Min, static_cast<int64_t>(s.Max) - page + 1);
  s.Bar->setRange(s.Min, static_cast<int32_t>(top));
  s.Bar->setPageStep(page);
  s.Bar->setValue(s.Pos);
  s.Bar->setEnabled(s.Arrows != ESB_DISABLE_BOTH && W->Enabled());
}

void WindowingAccess::SetBarVisible(TWinControl* W, int32_t Bar, bool Visible) {
  ScrollBarState& s = W->fImpl->Bars[Bar];
  if (s.Visible == Visible) return;
  const TRect before = W->ClientRect();
  s.Visible = Visible;
  LayoutScrollBars(W);
  ClientSizeMaybeChanged(W, before);
}

void WindowingAccess::ScrollAction(TWinControl* W, int32_t Bar, uint16_t Code, int32_t Pos) {
  EventScope scope;  // the scroll bar's own event is on the stack
  if (Code == SB_THUMBTRACK) W->fImpl->Bars[Bar].TrackPos = Pos;
  GuardedCall(W, [&] {
    W->Perform(Bar == SB_HORZ ? WM_HSCROLL : WM_VSCROLL, MAKEWPARAM(Code, static_cast<uint16_t>(Pos)), 0);
  });
}

void WindowingAccess::ClientSizeMaybeChanged(TWinControl* W, const TRect& Before) {
  const TRect after = W->ClientRect();
  if (after.Right == Before.Right && after.Bottom == Before.Bottom) return;
  if (W->HandleAllocated())
    W->Perform(WM_SIZE, SIZE_RESTORED,
               MAKELPARAM(static_cast<uint16_t>(after.Right), static_cast<uint16_t>(after.Bottom)));
  else
    W->Realign();
}

void WindowingAccess::ScheduleWidgetUpdate(TWinControl* W, const TRect& R) {
  TQtWindow* w = W->fImpl->Widget.data();
  if (w == nullptr) return;
  const int32_t b = W->BorderWidthNC();
  w->update(QRect(R.Left + b, R.Top + b, R.Width(), R.Height()));
}

void WindowingAccess::ScheduleFrameUpdate(TWinControl* W) {
  if (TQtWindow* w = W->fImpl->Widget.data()) w->update();
}

void WindowingAccess::RepaintWidgetNow(TWinControl* W, const TRegion& R) {
  TQtWindow* w = W->fImpl->Widget.data();
  if (w == nullptr || !w->isVisible()) return;
  const int32_t b = W->BorderWidthNC();
  QRegion q;
  for (const TRect& r : R.Rects()) q += QRect(r.Left + b, r.Top + b, r.Width(), r.Height());
  // Asked from inside a paint (a size change in Paint, say): Qt cannot
  // paint again while it paints, so the paint follows right after.
  if (PaintDepth() > 0)
    w->update(q);
  else
    w->repaint(q);
}

void WindowingAccess::SetStayOnTop(TWinControl* W, bool OnTop) {
  TQtWindow* w = W->fImpl->Widget.data();
  if (w == nullptr) return;
  if (((w->windowFlags() & Qt::WindowStaysOnTopHint) != 0) == OnTop) return;
  const bool shown = w->isVisible();
  w->setWindowFlag(Qt::WindowStaysOnTopHint, OnTop);  // hides the window
  if (shown) w->show();
}

void WindowingAccess::Restack(TWinControl* Parent) {
  for (int32_t i = 0; i < Parent->ControlCount(); ++i)
    if (auto* w = dynamic_cast<TWinControl*>(Parent->Controls(i)))
      if (TQtWindow* q = w->fImpl->Widget.data()) q->raise();
}

void WindowingAccess::WindowGeometryChanged(TWinControl* W, const TRect& S) {
  TQtWindow* w = W->fImpl->Widget.data();
  if (w == nullptr) return;
  {
    w->fApplyingGeometry = true;
    Finally done([w] { w->fApplyingGeometry = false; });
    W->SetBounds(S.Left, S.Top, S.Width(), S.Height());
  }
  // The control kept another size (its limits, or a form that sized itself
  // back from its resize handler): the window follows on the next turn of
  // the loop, so window and control agree.
  if (W->Parent() == nullptr && (W->Width() != S.Width() || W->Height() != S.Height())) {
    QPointer<TQtWindow> later(w);
    QMetaObject::invokeMethod(
        w,
        [later] {
          if (later && later->Control() != nullptr) ApplyWindowGeometry(later->Control());
        },
        Qt::QueuedConnection);
  }
}

void WindowingAccess::WindowActivated(TWinControl* W, bool Active) {
  auto* f = dynamic_cast<TCustomForm*>(W);
  if (f == nullptr || !Active || !f->Visible()) return;
  if (!f->Active()) {
    f->Activate();
    return;
  }
  // The form kept its activation while a dialog of the window system's over
  // it had the keyboard; when that dialog's controls of ours (a file
  // dialog's panels) had it last, it comes back to the form's control.
  if (gFocused == nullptr || !f->ContainsControl(gFocused)) {
    TWinControl* target = f->ActiveControl();
    if (target != nullptr && target->CanFocus()) ChangeFocus(target);
  }
}

void WindowingAccess::WindowCloseRequested(TWinControl* W, bool& Accept) {
  // The platform decides what closing does (OnClose, close actions); Qt's
  // own close is always refused, so the window and our state agree.
  Accept = false;
  W->Perform(WM_CLOSE, 0, 0);
}

// ---------------------------------------------------------------------------
// TQtWindow

TQtWindow::TQtWindow(TWinControl* Control, QWidget* Parent, Qt::WindowFlags Flags)
    : QWidget(Parent, Flags), fControl(Control) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAttribute(Qt::WA_NoSystemBackground);
  setAttribute(Qt::WA_StaticContents);
  setMouseTracking(true);
  setFocusPolicy(Qt::NoFocus);
}

TQtWindow::~TQtWindow() = default;

bool TQtWindow::event(QEvent* e) {
  EventScope scope;
  switch (e->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
      if (fControl == nullptr) return true;
      // A control of ours inside a dialog of the window system's (a panel
      // of a file dialog) leaves Escape to that dialog, which cancels, as
      // a dialog does whichever of its controls has the keyboard.
      if (static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape && !isWindow() &&
          dynamic_cast<TQtWindow*>(window()) == nullptr) {
        e->ignore();
        return false;
      }
      const TQtKey key = TakeQtKey(*static_cast<QKeyEvent*>(e));
      TWinControl* c = fControl;
      GuardedCall(c, [&] { WindowingAccess::RouteKey(c, key.Down, key.VK, key.KeyData, key.Text); });
      e->accept();
      return true;
    }
    case QEvent::WindowActivate:
      if (fControl != nullptr && isWindow()) {
        TWinControl* c = fControl;
        GuardedCall(c, [&] { WindowingAccess::WindowActivated(c, true); });
      }
      break;
    default: break;
  }
  return QWidget::event(e);
}

namespace {
// Pixels of one strip of the paint event's output (256 KB).
constexpr int32_t kPaintStripPixels = 65536;
// Rows of one strip at most: Qt's raster engine hands a draw of 96 spans or
// more to the threads of its pool, which it starts at the first such draw
// (the program's first paint started eight); copying a window's strips of
// 16 rows on the GUI thread costs less than starting them.
constexpr int32_t kPaintStripMaxRows = 16;
}  // namespace

// Qt draws every window into its top-level window's backing store, an
// image of the whole window made afresh when the window is shown or sized:
// its first paint touches every page of it. Those pages are mapped in one
// call before, rather than faulted in one by one (each costs microseconds
// on a virtual machine; a 1000 x 720 window has 700 of them).
void TQtWindow::PrefaultBackingStore() {
  auto* top = dynamic_cast<TQtWindow*>(window());
  QBackingStore* store = backingStore();
  if (top == nullptr || store == nullptr) return;
  // Valid while a paint is under way, as now.
  QPaintDevice* device = store->paintDevice();
  if (device == nullptr || device->devType() != QInternal::Image) return;
  const auto& image = *static_cast<const QImage*>(device);
  const uchar* bits = image.constBits();
  if (bits == nullptr || bits == top->fPrefaultedStore) return;
  top->fPrefaultedStore = bits;
  PrefaultForWrite(const_cast<uchar*>(bits), static_cast<size_t>(image.sizeInBytes()));
}

void TQtWindow::paintEvent(QPaintEvent* e) {
  TWinControl* c = fControl;
  if (c == nullptr) return;
  struct Depth {
    Depth() { ++WindowingAccess::PaintDepth(); }
    ~Depth() { --WindowingAccess::PaintDepth(); }
  } depth;
  PrefaultBackingStore();
  QPainter p(this);
  p.setClipRegion(e->region());
  const int32_t b = c->BorderWidthNC();
  const TRect client = c->ClientRect();
  const int32_t W = width(), H = height();
  // Frame.
  if (b == 1) {
    p.setPen(Qt::NoPen);
    p.fillRect(QRect(0, 0, W, 1), QtColor(clWindowFrame));
    p.fillRect(QRect(0, H - 1, W, 1), QtColor(clWindowFrame));
    p.fillRect(QRect(0, 0, 1, H), QtColor(clWindowFrame));
    p.fillRect(QRect(W - 1, 0, 1, H), QtColor(clWindowFrame));
  } else if (b >= 2) {
    p.fillRect(QRect(0, 0, W, 1), QtColor(clBtnShadow));
    p.fillRect(QRect(0, 0, 1, H), QtColor(clBtnShadow));
    p.fillRect(QRect(0, H - 1, W, 1), QtColor(clBtnHighlight));
    p.fillRect(QRect(W - 1, 0, 1, H), QtColor(clBtnHighlight));
    p.fillRect(QRect(1, 1, W - 2, 1), QtColor(cl3DDkShadow));
    p.fillRect(QRect(1, 1, 1, H - 2), QtColor(cl3DDkShadow));
    p.fillRect(QRect(1, H - 2, W - 2, 1), QtColor(cl3DLight));
    p.fillRect(QRect(W - 2, 1, 1, H - 2), QtColor(cl3DLight));
  }
  // The corner between two bars.
  if (c->ScrollBarVisible(SB_HORZ) && c->ScrollBarVisible(SB_VERT)) {
    const int32_t ext = GetSystemMetrics(SM_CXVSCROLL);
    p.fillRect(QRect(W - b - ext, H - b - ext, ext, ext), QtColor(clBtnFace));
  }
  TBitmap* composed = nullptr;
  const TRegion region = ToClientRegion(e->region(), b, client);
  GuardedCall(c, [&] { composed = WindowingAccess::PaintForWindow(c, region); });
  if (composed == nullptr || fControl == nullptr) return;
  const TRect bb = region.Bounds();
  const TRect r = Rect(bb.Left, bb.Top, std::min(bb.Right, composed->Width()), std::min(bb.Bottom, composed->Height()));
  if (r.IsEmpty()) return;
  // The pixels go out with their alpha byte set, through a strip of rows
  // at a time rather than a copy of the whole area.
  const int32_t stripRows = std::clamp(kPaintStripPixels / r.Width(), 1, std::min(r.Height(), kPaintStripMaxRows));
  // One strip buffer for every paint of the thread (at most a strip's
  // pixels, or one row of a wider window): a buffer per paint would be fresh
  // memory each time (an mmap, a page fault per page, an munmap), which cost
  // more than the copy through it on the first paint of a window.
  thread_local std::vector<uint32_t> strip;
  const size_t stripPixels = static_cast<size_t>(r.Width()) * static_cast<size_t>(stripRows);
  if (strip.size() < stripPixels) strip.resize(stripPixels);
  QImage img(reinterpret_cast<uchar*>(strip.data()), r.Width(), stripRows, r.Width() * 4, QImage::Format_RGB32);
  for (int32_t top = r.Top; top < r.Bottom; top += stripRows) {
    const int32_t rows = std::min(stripRows, r.Bottom - top);
    for (int32_t y = 0; y < rows; ++y) {
      const auto* src = reinterpret_cast<const uint32_t*>(composed->ScanLine(top + y)) + r.Left;
      auto* dst = reinterpret_cast<uint32_t*>(img.scanLine(y));
      for (int32_t x = 0; x < r.Width(); ++x) dst[x] = src[x] | 0xFF000000u;
    }
    p.drawImage(QPoint(r.Left + b, top + b), img, QRect(0, 0, r.Width(), rows));
  }
}

void TQtWindow::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  if (fControl == nullptr || fApplyingGeometry || !isWindow()) return;
  TWinControl* c = fControl;
  const QPoint pos = this->pos();
  GuardedCall(c, [&] { WindowingAccess::WindowGeometryChanged(c, Bounds(pos.x(), pos.y(), width(), height())); });
}

void TQtWindow::moveEvent(QMoveEvent* e) {
  QWidget::moveEvent(e);
  if (fControl == nullptr || fApplyingGeometry || !isWindow()) return;
  TWinControl* c = fControl;
  const QPoint pos = this->pos();
  GuardedCall(c, [&] { WindowingAccess::WindowGeometryChanged(c, Bounds(pos.x(), pos.y(), width(), height())); });
}

void TQtWindow::Mouse(QMouseEvent* e, uint32_t Msg) {
  if (fControl == nullptr) return;
  TWinControl* c = fControl;
  const QPointF g = mapToGlobal(e->position());
  const TPoint sp = Point(static_cast<int32_t>(std::floor(g.x())), static_cast<int32_t>(std::floor(g.y())));
  NoteQtModifiers(e->modifiers());
  const uint16_t keys = KeysOf(e->buttons(), e->modifiers());
  GuardedCall(c, [&] { WindowingAccess::RouteMouse(c, Msg, keys, sp, 0); });
  e->accept();
}

static uint32_t ButtonMsg(Qt::MouseButton b, uint32_t l, uint32_t r, uint32_t m) {
  switch (b) {
    case Qt::LeftButton: return l;
    case Qt::RightButton: return r;
    case Qt::MiddleButton: return m;
    default: return 0;
  }
}

void TQtWindow::mousePressEvent(QMouseEvent* e) {
  if (uint32_t m = ButtonMsg(e->button(), WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MBUTTONDOWN)) Mouse(e, m);
}
void TQtWindow::mouseReleaseEvent(QMouseEvent* e) {
  if (uint32_t m = ButtonMsg(e->button(), WM_LBUTTONUP, WM_RBUTTONUP, WM_MBUTTONUP)) Mouse(e, m);
}
void TQtWindow::mouseDoubleClickEvent(QMouseEvent* e) {
  if (uint32_t m = ButtonMsg(e->button(), WM_LBUTTONDBLCLK, WM_RBUTTONDBLCLK, WM_MBUTTONDBLCLK)) Mouse(e, m);
}
void TQtWindow::mouseMoveEvent(QMouseEvent* e) { Mouse(e, WM_MOUSEMOVE); }

void TQtWindow::wheelEvent(QWheelEvent* e) {
  if (fControl == nullptr) return;
  TWinControl* c = fControl;
  const QPointF g = mapToGlobal(e->position());
  const TPoint sp = Point(static_cast<int32_t>(std::floor(g.x())), static_cast<int32_t>(std::floor(g.y())));
  const uint16_t keys = KeysOf(e->buttons(), e->modifiers());
  const QPoint d = e->angleDelta();
  GuardedCall(c, [&] {
    if (d.y() != 0) WindowingAccess::RouteMouse(c, WM_MOUSEWHEEL, keys, sp, d.y());
    if (d.x() != 0 && WindowingAccess::IsAlive(c)) WindowingAccess::RouteMouse(c, WM_MOUSEHWHEEL, keys, sp, d.x());
  });
  e->accept();
}

void TQtWindow::leaveEvent(QEvent* e) {
  QWidget::leaveEvent(e);
  if (fControl == nullptr) return;
  TWinControl* c = fControl;
  GuardedCall(c, [&] { WindowingAccess::MouseLeftWindow(c); });
}

void TQtWindow::closeEvent(QCloseEvent* e) {
  if (fControl == nullptr) {
    e->accept();
    return;
  }
  TWinControl* c = fControl;
  bool accept = false;
  GuardedCall(c, [&] { WindowingAccess::WindowCloseRequested(c, accept); });
  e->setAccepted(accept);
}

// ---------------------------------------------------------------------------
// Lookups

QWidget* WidgetOf(TWinControl* Control) {
  if (Control == nullptr) return nullptr;
  Control->HandleNeeded();
  return ImplOf(Control)->Widget.data();
}

TWinControl* ControlOfWidget(QWidget* Widget) {
  for (QWidget* w = Widget; w != nullptr; w = w->parentWidget())
    if (auto* q = dynamic_cast<TQtWindow*>(w)) return q->Control();
  return nullptr;
}

QWidget* ExistingWidgetOf(TWinControl* Control) {
  return Control != nullptr ? ImplOf(Control)->Widget.data() : nullptr;
}

bool IsControlWindow(QWidget* Widget) { return dynamic_cast<TQtWindow*>(Widget) != nullptr; }

void DeliverKey(TWinControl* W, bool Down, uint16_t VK, uint32_t KeyData, const std::u32string& Text) {
  WindowingAccess::RouteKey(W, Down, VK, KeyData, Text);
}

void DeliverMouse(TWinControl* W, uint32_t Msg, uint16_t Keys, const TPoint& ScreenPos) {
  WindowingAccess::RouteMouse(W, Msg, Keys, ScreenPos, 0);
}

// ---------------------------------------------------------------------------
// TimerHost

TimerHost::~TimerHost() {
  *fAlive = false;
  if (fTimer != nullptr) {
    fTimer->stop();
    QObject::disconnect(fTimer, nullptr, nullptr, nullptr);
    if (fInTick)
      fTimer->deleteLater();
    else
      delete fTimer;
  }
}

void TimerHost::Start(uint32_t Ms, std::function<void()> Tick) {
  fTick = std::move(Tick);
  if (fTimer == nullptr) {
    fTimer = new QTimer();
    std::shared_ptr<bool> alive = fAlive;
    QObject::connect(fTimer, &QTimer::timeout, fTimer, [this, alive] {
      if (!*alive) return;
      fInTick = true;
      std::function<void()> fn = fTick;
      fn();
      if (*alive) fInTick = false;
    });
  }
  fTimer->start(static_cast<int>(std::min<uint32_t>(Ms, 0x7FFFFFFF)));
}

void TimerHost::Stop() {
  if (fTimer != nullptr) fTimer->stop();
}

bool TimerHost::Active() const { return fTimer != nullptr && fTimer->isActive(); }

}  // namespace plat
