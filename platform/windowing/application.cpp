/*
 * Runs the GUI loop and routes what happens in it: queued work, escaped exceptions, hints and
 * activation. Initialize makes the Qt application and must come before Run, which alternates
 * between draining the GUI queue and Qt's event loop until Terminate sets a flag. Callbacks from
 * Qt and the queue go through GuardedCall, so an exception ends in HandleException instead of
 * unwinding into Qt. Hints follow one path: HintMouseMessage picks the control and starts a timer,
 * ActivateHint fills and places the window, and HideHint or CancelHint ends it, with
 * TApplication::Impl holding the shared state. Screen and mouse queries fall back to fixed values
 * or shared window state.
 */
#include "platform/windowing/application.h"

#include <QApplication>
#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <clocale>
#include <cstdio>
#include <mutex>

#include "platform/core/exceptions.h"
#include "platform/core/threads.h"
#include "platform/graphics/text.h"
#include "platform/windowing/qtbridge_p.h"

namespace plat {

// Built during static initialisation, in this order. The Qt application is made separately, in
// Initialize, so functions that need it test QCoreApplication::instance() first.
TApplication* const Application = new TApplication(nullptr);
TScreen* const Screen = new TScreen(nullptr);
TMouse* const Mouse = new TMouse();

namespace {

// Guards the function returned by ShowHook; hold it for each read or write of that function.
std::mutex gHookMutex;
// Made on first use, so it works whatever the order of static initialisation, and never destroyed,
// so a message shown during exit can still read it.
TShowExceptionHook& ShowHook() {
  static auto* h = new TShowExceptionHook();
  return *h;
}

void DefaultShowException(const std::string& Message) {
  std::fprintf(stderr, "%s\n", Message.c_str());
  std::fflush(stderr);
}

// A hint holds two texts split at the first bar: "Open|Opens a file" gives "Open" here and "Opens
// a file" from LongHint. Without a bar both return the whole text. "|Opens a file" has an empty
// short part, so no hint window shows, yet the long part still reaches Application's Hint.
std::string ShortHint(const std::string& h) {
  const auto bar = h.find('|');
  return bar == std::string::npos ? h : h.substr(0, bar);
}

std::string LongHint(const std::string& h) {
  const auto bar = h.find('|');
  return bar == std::string::npos ? h : h.substr(bar + 1);
}

// Climbs while a control defers to its parent, and stops at the first one with its own setting or
// at the topmost one, whose ShowHint decides. Null answers false.
bool EffectiveShowHint(const TControl* c) {
  while (c != nullptr && c->ParentShowHint() && c->Parent() != nullptr) c = c->Parent();
  return c != nullptr && c->ShowHint();
}

}  // namespace

void SetShowExceptionHook(TShowExceptionHook Hook) {
  std::lock_guard<std::mutex> lock(gHookMutex);
  ShowHook() = std::move(Hook);
}

// HandleException reads the exception through std::current_exception, so it has to be called from
// inside the catch block.
void GuardedCall(TObject* Sender, const std::function<void()>& fn) {
  try {
    fn();
  } catch (...) {
    Application->HandleException(Sender);
  }
}

void EnsureLoopHooks() {
  static bool installed = false;
  // The flag stays false while there is no Qt application, so an early call does nothing and a
  // later one still installs the hooks. That is why each loop entry point calls this again.
  if (installed || QCoreApplication::instance() == nullptr) return;
  installed = true;
  auto wake = [] {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) return;
    // The queued connection posts the work to the thread the Qt application lives in, so a wake-up
    // from another thread never runs queue items on that thread.
    QMetaObject::invokeMethod(
        app, [] { GuardedCall(Application, [] { ProcessGuiQueue(); }); }, Qt::QueuedConnection);
  };
  SetGuiQueueWakeup(wake);
  // Items queued before the hook existed are served too.
  wake();
  // A plain QCoreApplication has no activation state, so only a GUI application is connected.
  if (auto* g = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    QObject::connect(g, &QGuiApplication::applicationStateChanged, g, [](Qt::ApplicationState s) {
      GuardedCall(Application, [s] { Application->SetActive(s == Qt::ApplicationActive); });
    });
  }
}

// ---------------------------------------------------------------------------
// Access helpers

std::vector<TCustomForm*>& WindowingAccess::Forms() { return Screen->fForms; }

void WindowingAccess::SetActiveForm(TCustomForm* F) {
  // Setting the same form again raises no event. The field changes before the event, so a handler
  // that reads ActiveForm sees the new form.
  if (Screen->fActiveForm == F) return;
  Screen->fActiveForm = F;
  if (Screen->OnActiveFormChange) Screen->OnActiveFormChange(Screen);
}

void WindowingAccess::ShowTopLevel(TWinControl* W) {
  // The handle and geometry come before show(), so the window appears at its place instead of
  // moving there afterwards.
  W->HandleNeeded();
  WinControlImpl* im = ImplOf(W);
  im->BufferValid = false;
  ApplyWindowGeometry(W);
  if (im->Widget) im->Widget->show();
}

// ---------------------------------------------------------------------------
// THintWindow

THintWindow::THintWindow(TComponent* AOwner) : TCustomControl(AOwner) {
  fVisible = false;
  fColor = clInfoBk;
  fFont->SetColor(clInfoText);
  fControlStyle.Include(csOpaque);
}

void THintWindow::CreateParams(TCreateParams& Params) {
  TCustomControl::CreateParams(Params);
  // Assigned, not combined: the inherited style bits are dropped. The class style below is
  // combined and keeps its inherited bits.
  Params.Style = WS_POPUP;
  Params.ExStyle = WS_EX_TOOLWINDOW | WS_EX_TOPMOST | WS_EX_NOACTIVATE;
  Params.WindowClass.style |= CS_SAVEBITS;
  // Above everything, pop-ups included: a window manager would stack a
  // managed hint under a pop-up's window (the colour names of the colour
  // picker's pop-up never showed).
  Params.OutsideWindowManager = true;
}

TRect THintWindow::CalcHintRect(int32_t MaxWidth, const std::string& AHint) {
  // A one-pixel bitmap supplies a canvas to measure on, so the size is known before the hint
  // window has a handle. DT_CALCRECT only adjusts the rectangle and draws nothing.
  TBitmap probe(1, 1, pf32bit);
  TCanvas* c = probe.Canvas();
  c->Font()->Assign(Font());
  TRect r = Rect(0, 0, MaxWidth > 0 ? MaxWidth : 10000, 0);
  c->DrawText(AHint, r, DT_CALCRECT | DT_LEFT | DT_WORDBREAK | DT_NOPREFIX);
  // Adds the margins that Paint takes off again: 4 at each side, 2 above and below. Text of 100 by
  // 13 gives 108 by 17, and Paint draws it in (4, 2)-(104, 15). The origin is 0, 0; the caller
  // places the box.
  return Rect(0, 0, r.Right + 8, r.Bottom + 4);
}

void THintWindow::ActivateHint(const TRect& R, const std::string& AHint) {
  // Text and bounds are set before the window shows. Invalidate then covers a window that was
  // already visible, whose new text needs a repaint.
  SetText(AHint);
  SetBounds(R.Left, R.Top, R.Width(), R.Height());
  SetVisible(true);
  Invalidate();
}

void THintWindow::ReleaseHandle() {
  SetVisible(false);
  DestroyHandle();
}

void THintWindow::Paint() {
  TCanvas* c = Canvas();
  const TRect r = ClientRect();
  c->Brush()->SetColor(fColor);
  c->Brush()->SetStyle(bsSolid);
  c->FillRect(r);
  // FrameRect draws with the brush, not the pen, so the brush takes the text colour for the
  // border.
  c->Brush()->SetColor(clInfoText);
  c->FrameRect(r);
  c->Font()->Assign(Font());
  // A clear brush keeps the text from painting a background over the fill.
  c->Brush()->SetStyle(bsClear);
  TRect tr = Rect(4, 2, r.Right - 4, r.Bottom - 2);
  c->DrawText(Text(), tr, DT_LEFT | DT_WORDBREAK | DT_NOPREFIX);
}

// ---------------------------------------------------------------------------
// TApplication

struct TApplication::Impl {
  TimerHost ShowTimer;
  TimerHost HideTimer;
  // The control the pointer is on, set even when no hint shows for it. HintMouseMessage compares
  // against it to ignore moves within one control.
  TControl* HintControl = nullptr;
  // The control whose hint is on the screen; null while none shows.
  TControl* ShownFor = nullptr;
  // Made by the first hint that shows, reused afterwards and deleted by the destructor.
  THintWindow* Window = nullptr;
  // Updated on each mouse message, so the hint appears where the pointer is when the timer fires,
  // not where it entered the control.
  TPoint LastPos;
  bool RecentlyShown = false;
};

TApplication::TApplication(TComponent* AOwner) : TComponent(AOwner), fImpl(std::make_unique<Impl>()) {}

TApplication::~TApplication() { delete fImpl->Window; }

void TApplication::Initialize() {
  if (QCoreApplication::instance() == nullptr) {
    // Static because QApplication keeps a reference to argc and uses argv for as long as it lives.
    static int argc = 1;
    static char arg0[] = "application";
    static char* argv[] = {arg0, nullptr};
    new QApplication(argc, argv);
  }
  // Qt's application object sets the C library's locale from the user's
  // (setlocale(LC_ALL, "")); numbers are then written and read with a
  // decimal comma in German by printf, strtod and the like. Numbers in files
  // and protocols must not depend on where the user lives, so their category
  // goes back to "C". What the user sees is unaffected: the dialogs take
  // their separators from Qt's locale (LoadDialogTranslations).
  std::setlocale(LC_NUMERIC, "C");
  // Closing the last window does not end the event loop; Terminate does.
  if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) app->setQuitOnLastWindowClosed(false);
  SetGuiThread();
  EnsureLoopHooks();
}

std::string TApplication::ExeName() const {
  if (QCoreApplication::instance() == nullptr) return std::string();
  return QCoreApplication::applicationFilePath().toStdString();
}

void TApplication::FormCreated(TCustomForm* Form) {
  // Set before DoCreate, so code run by it already finds the form through MainForm().
  if (fMainForm == nullptr) fMainForm = Form;
  Form->DoCreate();
}

void TApplication::Run() {
  EnsureLoopHooks();
  fRunning = true;
  // A destructor resets the flags, so this happens on each way out of Run, an exception included.
  struct Done {
    TApplication* A;
    ~Done() {
      A->fRunning = false;
      // The loop is over; a later Run (tests) starts afresh.
      A->fTerminated = false;
    }
  } done{this};
  // After a Terminate that came before Run, the form is not shown and the loop is not entered.
  if (fMainForm != nullptr && !fTerminated) {
    GuardedCall(this, [this] { fMainForm->Show(); });
  }
  while (!fTerminated) {
    GuardedCall(this, [] { ProcessGuiQueue(); });
    // Tested again because a queue item may have called Terminate. QCoreApplication::exit has no
    // effect while no event loop runs, so exec would then start and not stop.
    if (fTerminated || QCoreApplication::instance() == nullptr) break;
    // If exec returns without Terminate having been called, the loop starts it again.
    QCoreApplication::exec();
  }
}

void TApplication::ProcessMessages() {
  EnsureLoopHooks();
  // Handles what is pending without waiting. The GUI queue is drained afterwards even when there
  // is no Qt application.
  if (QCoreApplication::instance() != nullptr) {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
  }
  GuardedCall(this, [] { ProcessGuiQueue(); });
}

void TApplication::HandleMessage() {
  EnsureLoopHooks();
  // Blocks until an event arrives if none is pending; without a Qt application it goes straight on
  // to the queue.
  if (QCoreApplication::instance() != nullptr) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  GuardedCall(this, [] { ProcessGuiQueue(); });
  if (OnIdle) {
    bool done = true;
    GuardedCall(this, [&] { OnIdle(this, done); });
  }
}

bool TApplication::HelpContext(int32_t Context) {
  if (!OnHelp) return false;
  bool callHelp = true;
  return OnHelp(HELP_CONTEXT, static_cast<intptr_t>(Context), callHelp);
}

void TApplication::Terminate() {
  // Both steps are needed: exit makes a running exec return, and the flag keeps Run from starting
  // it again.
  fTerminated = true;
  if (QCoreApplication::instance() != nullptr) QCoreApplication::exit(0);
}

void TApplication::HandleException(TObject* Sender) {
  // Works only while an exception is being handled; called at any other time it returns without
  // effect. The pointer keeps the exception alive for the queued case below.
  std::exception_ptr ep = std::current_exception();
  if (!ep) return;
  // Raised while a window paints: showing it (a message box runs a loop)
  // waits until the paint is over.
  if (WindowingAccess::PaintDepth() > 0) {
    // The rethrow makes the exception current again, which the nested call relies on. Sender is
    // passed as null, so the queued item holds no pointer to an object that may be gone by then.
    // If a paint is in progress at that time, it is queued once more.
    QueueToGuiThread([ep] {
      try {
        std::rethrow_exception(ep);
      } catch (...) {
        Application->HandleException(nullptr);
      }
    });
    return;
  }
  try {
    try {
      std::rethrow_exception(ep);
    } catch (const EAbort&) {
      // Silent by design.
    } catch (const std::exception& e) {
      if (OnException)
        OnException(Sender, e);
      else
        ShowException(e);
    } catch (...) {
      // OnException and ShowException take a std::exception, so anything else thrown is wrapped in
      // one.
      const Exception e("Unknown exception");
      if (OnException)
        OnException(Sender, e);
      else
        ShowException(e);
    }
  } catch (const std::exception& e) {
    // The handler itself failed: the message still reaches someone.
    DefaultShowException(e.what());
  } catch (...) {
    DefaultShowException("Unknown exception");
  }
}

void TApplication::ShowException(const std::exception& E) {
  std::string msg = E.what();
  // Ends the message as a sentence: "File not found" becomes "File not found.", while "Retry?" and
  // an empty message stay as they are.
  if (!msg.empty() && msg.back() != '.' && msg.back() != '!' && msg.back() != '?') msg += '.';
  // The hook is copied under the lock and called after its release. A hook that shows another
  // exception or sets a new hook would otherwise lock the mutex a second time and hang.
  TShowExceptionHook hook;
  {
    std::lock_guard<std::mutex> lock(gHookMutex);
    hook = ShowHook();
  }
  if (hook)
    hook(msg);
  else
    DefaultShowException(msg);
}

void TApplication::SetShowHint(bool v) {
  fShowHint = v;
  if (!v) CancelHint();
}

void TApplication::SetHint(const std::string& v) {
  if (v == fHint) return;
  fHint = v;
  if (OnHint) OnHint(this);
}

void TApplication::SetActive(bool v) {
  if (v == fActive) return;
  fActive = v;
  if (!v) CancelHint();
  // Forms are told first, then the other top-level windows; the dynamic_cast leaves forms out of
  // the second pass so they do not get the message twice. The application's own event comes last.
  for (TCustomForm* f : WindowingAccess::Forms())
    if (WindowingAccess::IsAlive(f)) f->Perform(WM_ACTIVATEAPP, v ? 1 : 0, 0);
  for (TWinControl* w : TopLevelWindows())
    if (dynamic_cast<TCustomForm*>(w) == nullptr && WindowingAccess::IsAlive(w))
      w->Perform(WM_ACTIVATEAPP, v ? 1 : 0, 0);
  if (v) {
    if (OnActivate) OnActivate(this);
  } else if (OnDeactivate) {
    OnDeactivate(this);
  }
}

void TApplication::HintMouseMessage(TControl* Control, const TPoint& ScreenPos) {
  Impl& im = *fImpl;
  im.LastPos = ScreenPos;
  if (Control == im.HintControl) return;
  // Read before HideHint, which clears ShownFor.
  const bool wasShown = im.ShownFor != nullptr;
  HideHint();
  im.HintControl = Control;
  im.ShowTimer.Stop();
  // The long text is published at once, even for a control whose hint window will not show;
  // leaving all controls clears it.
  SetHint(Control != nullptr ? LongHint(Control->Hint()) : std::string());
  if (Control == nullptr || !fShowHint || !EffectiveShowHint(Control) || ShortHint(Control->Hint()).empty()) return;
  // Moving on from a control whose hint was showing uses the short pause, by default 50 ms instead
  // of 500. A pause of zero or less becomes 1 ms, which also keeps the unsigned conversion in
  // range.
  const int32_t pause = wasShown ? fHintShortPause : fHintPause;
  im.ShowTimer.Start(static_cast<uint32_t>(std::max(pause, 1)), [this] {
    // Stopped first, so one Start leads to one hint.
    fImpl->ShowTimer.Stop();
    GuardedCall(this, [this] { ActivateHint(fImpl->LastPos); });
  });
}

void TApplication::ActivateHint(const TPoint& CursorPos) {
  Impl& im = *fImpl;
  // The timer path has a control already. A direct call may not, and then the one under the given
  // position is looked up.
  TControl* c = im.HintControl != nullptr ? im.HintControl : FindDragTarget(CursorPos, false);
  if (c == nullptr) return;
  im.HintControl = c;
  THintInfo info;
  info.HintControl = c;
  // 20 pixels below the pointer position, so the pointer does not cover the text.
  info.HintPos = Point(CursorPos.X, CursorPos.Y + 20);
  info.HintMaxWidth = Screen->Width();
  info.HintColor = fHintColor;
  info.CursorRect = c->ClientRect();
  info.CursorPos = c->ScreenToClient(CursorPos);
  info.HideTimeout = fHintHidePause;
  info.HintStr = ShortHint(c->Hint());
  // The control may change info or refuse with a nonzero result; OnShowHint is asked only if it
  // agreed, and has the last word. The pointer is to a local, valid only during the call.
  bool canShow = c->Perform(CM_HINTSHOW, 0, reinterpret_cast<LPARAM>(&info)) == 0;
  if (canShow && OnShowHint) OnShowHint(info.HintStr, canShow, info);
  if (!canShow || info.HintStr.empty()) return;
  if (im.Window == nullptr) im.Window = new THintWindow(nullptr);
  im.Window->SetColor(info.HintColor);
  TRect r = im.Window->CalcHintRect(info.HintMaxWidth, info.HintStr);
  // CalcHintRect gave only a size; the position comes from info, as the control or OnShowHint left
  // it.
  r = Bounds(info.HintPos.X, info.HintPos.Y, r.Width(), r.Height());
  // Kept on the screen: moved left at the right edge, above the pointer at
  // the bottom.
  const TRect screen = Screen->WorkAreaRect();
  // With a right edge of 1920, a box 200 wide at 1800 moves to 1720. The max keeps the left edge
  // in view when the box is wider than the area.
  if (r.Right > screen.Right) r = Bounds(std::max(screen.Left, screen.Right - r.Width()), r.Top, r.Width(), r.Height());
  // With a bottom edge of 1040 and the pointer at 1030, a box 17 high would end at 1067, so its
  // top moves to 1013.
  if (r.Bottom > screen.Bottom)
    r = Bounds(r.Left, std::max(screen.Top, CursorPos.Y - r.Height()), r.Width(), r.Height());
  im.Window->ActivateHint(r, info.HintStr);
  im.ShownFor = c;
  // With a timeout of zero or less the hint stays until something else hides it.
  if (info.HideTimeout > 0) im.HideTimer.Start(static_cast<uint32_t>(info.HideTimeout), [this] { HideHint(); });
}

// Also forgets the control, so the next mouse message over it starts the pause anew. HideHint
// alone keeps it, so a hint that timed out does not return while the pointer stays on the same
// control.
void TApplication::CancelHint() {
  fImpl->ShowTimer.Stop();
  HideHint();
  fImpl->HintControl = nullptr;
}

void TApplication::HideHint() {
  Impl& im = *fImpl;
  im.HideTimer.Stop();
  if (im.Window != nullptr && im.Window->Visible()) im.Window->SetVisible(false);
  im.ShownFor = nullptr;
}

THintWindow* TApplication::HintWindow() const {
  return (fImpl->Window != nullptr && fImpl->Window->Visible()) ? fImpl->Window : nullptr;
}

// Has to run before the control's memory goes: the show timer would otherwise call ActivateHint
// with a dangling pointer.
void HintControlDestroying(TControl* C) {
  auto* im = WindowingAccess::AppImpl();
  if (im == nullptr) return;
  if (im->HintControl == C) {
    im->HintControl = nullptr;
    im->ShowTimer.Stop();
  }
  if (im->ShownFor == C) Application->HideHint();
}

// Null until static initialisation has built Application, so callers have to test the result.
TApplication::Impl* WindowingAccess::AppImpl() { return Application != nullptr ? Application->fImpl.get() : nullptr; }

// ---------------------------------------------------------------------------
// TScreen

TScreen::TScreen(TComponent* AOwner) : TComponent(AOwner) {}
TScreen::~TScreen() = default;

void TScreen::SetCursor(TCursor v) {
  if (v == fCursor) return;
  fCursor = v;
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) return;
  // Qt keeps override cursors on a stack. Default empties it; any other value replaces the top
  // entry if there is one, so repeated calls do not make it deeper.
  if (v == crDefault) {
    while (QGuiApplication::overrideCursor() != nullptr) QGuiApplication::restoreOverrideCursor();
  } else if (QGuiApplication::overrideCursor() != nullptr) {
    QGuiApplication::changeOverrideCursor(QtCursorOf(Cursors(v)));
  } else {
    QGuiApplication::setOverrideCursor(QtCursorOf(Cursors(v)));
  }
}

HCURSOR TScreen::Cursors(int32_t Index) const {
  auto it = fCursors.find(Index);
  // A registered handle wins, even for an id in the built-in range.
  if (it != fCursors.end()) return it->second;
  // Only ids from -32768 to 0 can answer a built-in cursor; the rest, and ids without one, get the
  // default.
  if (HCURSOR h = LoadBuiltinCursor(static_cast<TCursor>(Index)); h != 0 && Index >= -32768 && Index <= 0) return h;
  return LoadBuiltinCursor(crDefault);
}

void TScreen::SetCursors(int32_t Index, HCURSOR Handle) {
  auto it = fCursors.find(Index);
  if (it != fCursors.end()) {
    // Registering the same handle again must stop here, or the handle would be destroyed and then
    // stored.
    if (it->second == Handle) return;
    DestroyCursor(it->second);
    fCursors.erase(it);
  }
  // A zero handle just removes the registration.
  if (Handle != 0) fCursors[Index] = Handle;
}

bool TScreen::CursorRegistered(int32_t Index) const { return fCursors.count(Index) != 0; }

int32_t TScreen::Width() const {
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr)
    if (QScreen* s = QGuiApplication::primaryScreen()) return s->geometry().width();
  // Used without a GUI application or a primary screen; with Height's 768 it also makes up the
  // fallback work area.
  return 1024;
}

int32_t TScreen::Height() const {
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr)
    if (QScreen* s = QGuiApplication::primaryScreen()) return s->geometry().height();
  return 768;
}

int32_t TScreen::PixelsPerInch() const { return 96; }

TRect TScreen::WorkAreaRect() const {
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr)
    if (QScreen* s = QGuiApplication::primaryScreen()) {
      const QRect r = s->availableGeometry();
      return Bounds(r.x(), r.y(), r.width(), r.height());
    }
  return Rect(0, 0, Width(), Height());
}

TWinControl* TScreen::ActiveControl() const { return WindowingAccess::FocusedControl(); }

// ---------------------------------------------------------------------------
// TMouse

TPoint TMouse::CursorPos() const {
  TPoint p;
  GetCursorPos(p);
  return p;
}

// The plat:: prefix is needed: inside the class the plain name finds this method, not the free
// function.
void TMouse::SetCursorPos(const TPoint& P) { plat::SetCursorPos(P.X, P.Y); }

TControl* TMouse::Capture() const { return WindowingAccess::CaptureControl(); }

// Null releases the capture from whichever control holds it, and does nothing if none does.
void TMouse::SetCapture(TControl* Control) {
  if (Control != nullptr)
    Control->SetMouseCapture(true);
  else if (TControl* c = WindowingAccess::CaptureControl())
    c->SetMouseCapture(false);
}

bool TMouse::IsDragging() const { return CurrentDragObject() != nullptr; }

// ---------------------------------------------------------------------------
// System metrics

int32_t GetSystemMetrics(int32_t Index) {
  // Only the screen size is looked up; the other metrics are fixed and do not follow the user's
  // desktop settings.
  switch (Index) {
    case SM_CXSCREEN: return Screen->Width();
    case SM_CYSCREEN: return Screen->Height();
    case SM_CXVSCROLL:
    case SM_CYHSCROLL: return 17;
    case SM_CYCAPTION: return 19;
    case SM_CXBORDER:
    case SM_CYBORDER: return 1;
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME: return 3;
    case SM_CXICON:
    case SM_CYICON:
    case SM_CXCURSOR:
    case SM_CYCURSOR: return 32;
    case SM_CXDOUBLECLK:
    case SM_CYDOUBLECLK:
    case SM_CXDRAG:
    case SM_CYDRAG: return 4;
    case SM_CXEDGE:
    case SM_CYEDGE: return 2;
    case SM_SWAPBUTTON:
    case SM_REMOTESESSION:
    default: return 0;
  }
}

// Fixed as well, in milliseconds, as is the double-click time.
uint32_t GetCaretBlinkTime() { return 530; }
uint32_t GetDoubleClickTime() { return 500; }

}  // namespace plat
