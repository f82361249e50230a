#include "platform/windowing/forms.h"

#include <QApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QScreen>
#include <algorithm>

#include "platform/core/exceptions.h"
#include "platform/core/threads.h"
#include "platform/windowing/application.h"
#include "platform/windowing/qtbridge_p.h"

namespace plat {

namespace {

// A modal window of the window system's own (a file dialog) that is left
// over the forms once Closing hides: it keeps the keyboard, with the focus
// on the widget it had (Qt gives an activated window its last focus
// widget); nullptr when the modal window left is a form, or there is none.
QWidget* ForeignModalWindow(TCustomForm* Closing) {
  QWidget* modal = QApplication::activeModalWidget();
  if (modal == nullptr || !modal->isVisible()) return nullptr;
  for (TCustomForm* f : WindowingAccess::Forms())
    if (f != Closing && ImplOf(f)->Widget.data() == modal) return nullptr;
  if (ImplOf(Closing)->Widget.data() == modal) return nullptr;
  return modal;
}

}  // namespace

TSize FramedRoomIn(const TRect& Area) {
  constexpr int32_t kFrameWidth = 10, kFrameHeight = 40;
  return TSize{Area.Width() - kFrameWidth, Area.Height() - kFrameHeight};
}

TCustomForm::TCustomForm(TComponent* AOwner) : TWinControl(AOwner) {
  fVisible = false;
  fColor = clBtnFace;
  fParentFont = false;
  fControlStyle = {csAcceptsControls, csCaptureMouse, csClickEvents, csSetCaption, csDoubleClicks};
  fWidth = 320;
  fHeight = 240;
  WindowingAccess::Forms().push_back(this);
}

TCustomForm::~TCustomForm() {
  Destroying();
  if (fModalLoop != nullptr) static_cast<QEventLoop*>(fModalLoop)->quit();
  try {
    DoDestroy();
  } catch (...) {
    Application->HandleException(this);
  }
  auto& forms = WindowingAccess::Forms();
  forms.erase(std::remove(forms.begin(), forms.end(), this), forms.end());
  if (Screen->ActiveForm() == this) WindowingAccess::SetActiveForm(nullptr);
  if (Application->MainForm() == this) Application->SetMainForm(nullptr);
}

void TCustomForm::DoDestroy() {
  if (fDestroyDone) return;
  fDestroyDone = true;
  if (OnDestroy) OnDestroy(this);
}

void TCustomForm::DoCreate() {
  if (OnCreate) OnCreate(this);
}

void TCustomForm::CreateParams(TCreateParams& P) {
  TWinControl::CreateParams(P);
  P.Style &= ~(WS_CHILD | WS_BORDER);
  P.ExStyle &= ~WS_EX_CLIENTEDGE;
  switch (fFormBorderStyle) {
    case bsNone: P.Style |= WS_POPUP; break;
    case bsSingle: P.Style |= WS_CAPTION; break;
    case bsSizeable: P.Style |= WS_CAPTION | WS_THICKFRAME; break;
    case bsDialog:
      P.Style |= WS_CAPTION;
      P.ExStyle |= WS_EX_DLGMODALFRAME;
      break;
    case bsToolWindow:
      P.Style |= WS_CAPTION;
      P.ExStyle |= WS_EX_TOOLWINDOW;
      break;
    case bsSizeToolWin:
      P.Style |= WS_CAPTION | WS_THICKFRAME;
      P.ExStyle |= WS_EX_TOOLWINDOW;
      break;
  }
  if (fBorderIcons.Contains(biSystemMenu) && fFormBorderStyle != bsNone) {
    P.Style |= WS_SYSMENU;
    // Minimise and maximise boxes on the frames that have them.
    const bool boxes = fFormBorderStyle == bsSingle || fFormBorderStyle == bsSizeable;
    if (boxes && fBorderIcons.Contains(biMinimize)) P.Style |= WS_MINIMIZEBOX;
    if (boxes && fBorderIcons.Contains(biMaximize)) P.Style |= WS_MAXIMIZEBOX;
  }
  if (fFormStyle == fsStayOnTop) P.ExStyle |= WS_EX_TOPMOST;
}

void TCustomForm::SetBorderStyle(TFormBorderStyle v) {
  if (v == fFormBorderStyle) return;
  fFormBorderStyle = v;
  RecreateWnd();
}

void TCustomForm::SetBorderIcons(TBorderIcons v) {
  fBorderIcons = v;
  RecreateWnd();
}

void TCustomForm::SetFormStyle(TFormStyle v) {
  if (v == fFormStyle) return;
  fFormStyle = v;
  RecreateWnd();
}

void TCustomForm::SetWindowState(TWindowState v) {
  fWindowState = v;
  if (QWidget* w = ImplOf(this)->Widget.data()) {
    if (v == wsMinimized)
      w->setWindowState(Qt::WindowMinimized);
    else if (v == wsMaximized)
      w->setWindowState(Qt::WindowMaximized);
    else
      w->setWindowState(Qt::WindowNoState);
  }
}

void TCustomForm::SetActiveControl(TWinControl* v) {
  if (v == fActiveControl) return;
  if (v != nullptr && (!ContainsControl(v) || v == this))
    throw EInvalidOperation("Invalid control for the form's active control");
  fActiveControl = v;
  if (fActive && v != nullptr && v->CanFocus()) WindowingAccess::ChangeFocus(v);
}

void TCustomForm::FocusControl(TWinControl* Control) {
  if (Control != nullptr && Control->CanFocus()) Control->SetFocus();
}

bool TCustomForm::IsShowing() const { return fVisible; }

void TCustomForm::PlaceOnShow() {
  if (fPlaced) return;
  fPlaced = true;
  auto centreOn = [this](const TRect& r) {
    SetBounds(r.Left + (r.Width() - fWidth) / 2, r.Top + (r.Height() - fHeight) / 2, fWidth, fHeight);
  };
  switch (fPosition) {
    case poScreenCenter:
    case poDesktopCenter: centreOn(Rect(0, 0, Screen->Width(), Screen->Height())); break;
    case poMainFormCenter:
    case poOwnerFormCenter: {
      TCustomForm* ref = fPosition == poOwnerFormCenter ? dynamic_cast<TCustomForm*>(Owner()) : nullptr;
      if (ref == nullptr) ref = Application->MainForm();
      if (ref != nullptr && ref != this)
        centreOn(ref->BoundsRect());
      else
        centreOn(Rect(0, 0, Screen->Width(), Screen->Height()));
      break;
    }
    case poDefault:
    case poDefaultPosOnly: {
      // Cascade from the top-left corner, as the window system's default.
      static int32_t cascade = 0;
      const int32_t off = 24 * (cascade++ % 8);
      SetBounds(off, off, fWidth, fHeight);
      break;
    }
    default: break;
  }
}

void TCustomForm::SetVisible(bool v) {
  if (v == fVisible) return;
  if (v) {
    PlaceOnShow();
    // A maximised form is maximised by the window manager, which sizes it
    // to the free area less its frame and title bar (the form follows the
    // size it gives). Its own bounds stay what a restore gives: kept within
    // the free area with room for a frame, as the frame's size is known
    // only once the manager has framed the window.
    if (fWindowState == wsMaximized) {
      const TRect area = Screen->WorkAreaRect();
      const TSize room = FramedRoomIn(area);
      if (room.cx > 0 && room.cy > 0) {
        const int32_t w = std::min(fWidth, room.cx);
        const int32_t h = std::min(fHeight, room.cy);
        SetBounds(std::clamp(fLeft, area.Left, area.Left + room.cx - w),
                  std::clamp(fTop, area.Top, area.Top + room.cy - h), w, h);
      }
    }
    TControl::SetVisible(true);
    WindowingAccess::ShowTopLevel(this);
    if (fWindowState != wsNormal) SetWindowState(fWindowState);
    Perform(CM_SHOWINGCHANGED, 1, 0);
  } else {
    TWinControl* f = WindowingAccess::FocusedControl();
    if (f != nullptr && ContainsControl(f)) WindowingAccess::ChangeFocus(nullptr);
    TControl::SetVisible(false);
    if (QWidget* w = ImplOf(this)->Widget.data()) w->hide();
    Perform(CM_SHOWINGCHANGED, 0, 0);
    if (fActive) {
      Deactivated();
      WindowingAccess::SetActiveForm(nullptr);
      if (QWidget* modal = ForeignModalWindow(this)) {
        // A form shown over a file dialog (its "Advanced..." window) gives
        // the keyboard back to that dialog: the forms under it are blocked.
        modal->activateWindow();
      } else {
        // Another visible form takes the activation.
        for (TCustomForm* other : WindowingAccess::Forms())
          if (other != this && other->Visible()) {
            other->Activate();
            break;
          }
      }
    }
  }
}

void TCustomForm::CMShowingChanged(TMessage& M) {
  if (M.WParam != 0)
    DoShow();
  else
    DoHide();
  BroadcastShowing(M);
}

void TCustomForm::Show() {
  SetVisible(true);
  BringToFront();
}

void TCustomForm::Hide() { SetVisible(false); }

void TCustomForm::BringToFront() {
  // The offscreen platform keeps no stacking order (and says so on raise).
  if (QWidget* w = ImplOf(this)->Widget.data(); w && QGuiApplication::platformName() != "offscreen") w->raise();
  // A window that shows without activating (WS_EX_NOACTIVATE) leaves the
  // keyboard with the active form.
  TCreateParams p;
  CreateParams(p);
  if (fVisible && !fActive && !(p.ExStyle & WS_EX_NOACTIVATE)) Activate();
}

void TCustomForm::DoShow() {
  if (OnShow) OnShow(this);
}

void TCustomForm::DoHide() {
  if (OnHide) OnHide(this);
}

void TCustomForm::Activate() {
  if (!fVisible || fActive) return;
  TCustomForm* prev = Screen->ActiveForm();
  if (prev != nullptr && prev != this && prev->fActive) prev->Deactivated();
  WindowingAccess::SetActiveForm(this);
  Activated();
}

void TCustomForm::Activated() {
  fActive = true;
  fFormState.Include(fsActivated);
  if (QWidget* w = ImplOf(this)->Widget.data()) w->activateWindow();
  Perform(CM_ACTIVATE, 0, 0);
  // Focus returns to the control that had it, else the first in tab order.
  TWinControl* target = fActiveControl;
  if (target == nullptr || !target->CanFocus()) {
    target = FindNextControl(nullptr, true, true, false);
    if (target != nullptr) fActiveControl = target;
  }
  if (fActive && target != nullptr && target->CanFocus()) WindowingAccess::ChangeFocus(target);
  if (fActive && OnActivate) OnActivate(this);
}

void TCustomForm::Deactivated() {
  fActive = false;
  Perform(CM_DEACTIVATE, 0, 0);
  TWinControl* f = WindowingAccess::FocusedControl();
  if (f != nullptr && ContainsControl(f)) WindowingAccess::ChangeFocus(nullptr);
  if (OnDeactivate) OnDeactivate(this);
}

void TCustomForm::WMActivate(TMessage& M) {
  if (M.WParamLo() != WA_INACTIVE)
    Activate();
  else if (fActive)
    Deactivated();
}

bool TCustomForm::CloseQuery() {
  bool can = true;
  if (OnCloseQuery) OnCloseQuery(this, can);
  return can;
}

void TCustomForm::DoClose(TCloseAction& Action) {
  if (OnClose) OnClose(this, Action);
}

void TCustomForm::Close() {
  if (fFormState.Contains(fsModal)) {
    SetModalResult(mrCancel);
    return;
  }
  if (!CloseQuery()) return;
  TCloseAction action = caHide;
  DoClose(action);
  if (action == caNone) return;
  if (Application->MainForm() == this) {
    Application->Terminate();
    if (action == caFree) {
      Release();
    } else {
      Hide();
    }
    return;
  }
  switch (action) {
    case caHide: Hide(); break;
    case caMinimize: SetWindowState(wsMinimized); break;
    case caFree: Release(); break;
    default: break;
  }
}

void TCustomForm::WMClose(TMessage& M) {
  (void)M;
  Close();
}

void TCustomForm::Release() {
  // Freed from the loop once the messages in flight are handled; the form
  // is hidden meanwhile.
  Hide();
  HWND h = Handle();
  PostMessage(h, CM_RELEASE, 0, 0);
}

void TCustomForm::CMRelease(TMessage& M) {
  (void)M;
  delete this;
}

void TCustomForm::SetModalResult(TModalResult v) {
  fModalResult = v;
  if (v != mrNone && fModalLoop != nullptr) static_cast<QEventLoop*>(fModalLoop)->quit();
}

TModalResult TCustomForm::ShowModal() {
  if (fVisible || fFormState.Contains(fsModal)) throw EInvalidOperation("Cannot make a visible window modal");
  EnsureLoopHooks();
  Application->CancelHint();
  TControl* capture = WindowingAccess::CaptureControl();
  if (capture != nullptr) capture->SetMouseCapture(false);
  fFormState.Include(fsModal);
  fModalResult = mrNone;
  HandleNeeded();
  if (QWidget* w = ImplOf(this)->Widget.data()) w->setWindowModality(Qt::ApplicationModal);
  TCustomForm* previous = Screen->ActiveForm();
  struct Cleanup {
    TCustomForm* F;
    ~Cleanup() {
      if (F == nullptr) return;
      F->fModalLoop = nullptr;
      F->fFormState.Exclude(fsModal);
      if (QWidget* w = ImplOf(F)->Widget.data()) w->setWindowModality(Qt::NonModal);
    }
  } cleanup{this};
  Show();
  QEventLoop loop;
  fModalLoop = &loop;
  for (;;) {
    if (fModalResult == mrNone) {
      ProcessGuiQueue();
      if (!WindowingAccess::IsAlive(this)) break;
      if (fModalResult == mrNone && !Application->Terminated()) loop.exec();
    }
    // The form may have been freed by a handler meanwhile.
    if (!WindowingAccess::IsAlive(this)) break;
    if (Application->Terminated() && fModalResult == mrNone) fModalResult = mrCancel;
    if (fModalResult == mrNone) continue;
    // A form may refuse to close: OnCloseQuery / OnClose with caNone keep
    // it open.
    if (!CloseQuery()) {
      fModalResult = mrNone;
      continue;
    }
    TCloseAction action = caHide;
    DoClose(action);
    if (action == caNone) {
      fModalResult = mrNone;
      continue;
    }
    break;
  }
  if (!WindowingAccess::IsAlive(this)) {
    cleanup.F = nullptr;
    return mrCancel;
  }
  fModalLoop = nullptr;
  Hide();
  // The window that had the keyboard gets it back: the form it came from,
  // or a file dialog of the window system's that it was opened over.
  if (QWidget* modal = ForeignModalWindow(this))
    modal->activateWindow();
  else if (previous != nullptr && previous != this && previous->Visible())
    previous->Activate();
  return fModalResult;
}

void TCustomForm::PaintWindow(TCanvas* ACanvas) {
  (void)ACanvas;
  Paint();
}

void TCustomForm::Paint() {
  if (OnPaint) OnPaint(this);
}

void TCustomForm::CMDialogKey(TMessage& M) {
  if (GetKeyState(VK_MENU) >= 0) {
    switch (M.WParam) {
      case VK_TAB:
        if (GetKeyState(VK_CONTROL) >= 0) {
          SelectNext(fActiveControl, GetKeyState(VK_SHIFT) >= 0, true);
          M.Result = 1;
          return;
        }
        break;
      case VK_LEFT:
      case VK_RIGHT:
      case VK_UP:
      case VK_DOWN:
        if (fActiveControl != nullptr && fActiveControl->Parent() != nullptr) {
          fActiveControl->Parent()->SelectNext(fActiveControl, M.WParam == VK_RIGHT || M.WParam == VK_DOWN, false);
          M.Result = 1;
        }
        return;
      default: break;
    }
  }
  TWinControl::CMDialogKey(M);
}

void TCustomForm::KeyDown(uint16_t& Key, TShiftState Shift) { TWinControl::KeyDown(Key, Shift); }

}  // namespace plat
