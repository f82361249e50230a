// The application object (message loop, main form, exceptions, hints,
// activation), the screen (forms, cursors, size) and the mouse.
//
// The loop runs on the GUI thread. It also drains the GUI queue of
// platform/core/threads.h, so TThread::Synchronize calls and posted messages
// run inside it; Run installs the queue's wake-up hook.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/object.h"
#include "platform/windowing/cursors.h"
#include "platform/windowing/forms.h"

namespace plat {

// What a hint shows; CM_HINTSHOW's LParam points to one, and the control (or
// Application.OnShowHint) may change it.
struct THintInfo {
  TControl* HintControl = nullptr;
  TPoint HintPos;  // screen position of the hint box
  int32_t HintMaxWidth = 0;
  TColor HintColor = clInfoBk;
  TRect CursorRect;  // client rectangle where the hint stays valid
  TPoint CursorPos;  // client position of the pointer
  int32_t ReshowTimeout = 0;
  int32_t HideTimeout = 0;
  std::string HintStr;
};

using TExceptionEvent = std::function<void(TObject* Sender, const std::exception& E)>;
using TShowHintEvent = std::function<void(std::string& HintStr, bool& CanShow, THintInfo& HintInfo)>;
using TIdleEvent = std::function<void(TObject* Sender, bool& Done)>;
// A request for help: Command (HELP_CONTEXT) and its Data (the topic); the
// handler answers true when it showed help (CallHelp is kept for callers
// that distinguish a handled request from the help system's).
using THelpEvent = std::function<bool(uint16_t Command, intptr_t Data, bool& CallHelp)>;
inline constexpr uint16_t HELP_CONTEXT = 0x0001;

// How the default exception handler shows a message. A replaceable hook
// (the UI services install their message box); the default writes the text to
// standard error. Setting an empty function restores the default.
using TShowExceptionHook = std::function<void(const std::string& Message)>;
void SetShowExceptionHook(TShowExceptionHook Hook);

// The hint window: a small top-level window showing a text.
class THintWindow : public TCustomControl {
 public:
  explicit THintWindow(TComponent* AOwner);
  // The rectangle (screen) a text needs, at most MaxWidth wide (0 = any).
  virtual TRect CalcHintRect(int32_t MaxWidth, const std::string& AHint);
  // Shows the text in Rect (screen coordinates).
  virtual void ActivateHint(const TRect& Rect, const std::string& AHint);
  void ReleaseHandle();

 protected:
  void CreateParams(TCreateParams& Params) override;
  void Paint() override;
};

class TApplication : public TComponent {
 public:
  explicit TApplication(TComponent* AOwner = nullptr);
  ~TApplication() override;

  // Creates the Qt application when the process has none yet, and keeps
  // the C library's numbers in the C locale (LC_NUMERIC "C"; Qt sets every
  // category from the user's locale), so file text never depends on it.
  void Initialize();
  // Creates a form owned by the application and runs its OnCreate; the first
  // form created becomes the main form.
  template <typename T>
  T* CreateForm() {
    T* f = new T(this);
    FormCreated(f);
    return f;
  }
  void FormCreated(TCustomForm* Form);
  // Shows the main form and runs the loop until Terminate or until the main
  // form closes.
  void Run();
  // Handles every waiting message and GUI-queue item, then returns.
  void ProcessMessages();
  // Waits for one message (or queue item), handles it and runs OnIdle.
  void HandleMessage();
  void Terminate();
  bool Terminated() const { return fTerminated; }

  TCustomForm* MainForm() const { return fMainForm; }
  void SetMainForm(TCustomForm* f) { fMainForm = f; }
  const std::string& Title() const { return fTitle; }
  void SetTitle(const std::string& v) { fTitle = v; }
  std::string ExeName() const;
  bool Active() const { return fActive; }

  // Exceptions escaping an event handler arrive here: OnException when
  // assigned, else ShowException. The loop goes on either way.
  void HandleException(TObject* Sender);
  void ShowException(const std::exception& E);
  TExceptionEvent OnException;

  // ---- Hints
  bool ShowHint() const { return fShowHint; }
  void SetShowHint(bool v);
  const std::string& Hint() const { return fHint; }
  void SetHint(const std::string& v);
  int32_t HintPause() const { return fHintPause; }
  void SetHintPause(int32_t v) { fHintPause = v; }
  int32_t HintHidePause() const { return fHintHidePause; }
  void SetHintHidePause(int32_t v) { fHintHidePause = v; }
  int32_t HintShortPause() const { return fHintShortPause; }
  void SetHintShortPause(int32_t v) { fHintShortPause = v; }
  TColor HintColor() const { return fHintColor; }
  void SetHintColor(TColor v) { fHintColor = v; }
  // Shows the hint of the control under the pointer now (no pause).
  void ActivateHint(const TPoint& CursorPos);
  void CancelHint();
  void HideHint();
  // The hint window while a hint shows, else nullptr.
  THintWindow* HintWindow() const;
  TNotifyEvent OnHint;
  TShowHintEvent OnShowHint;

  TNotifyEvent OnActivate;
  TNotifyEvent OnDeactivate;
  TIdleEvent OnIdle;

  // ---- Help
  // Asks for help topic Context (a dialog's Help button, F1): OnHelp with
  // HELP_CONTEXT shows it. There is no help viewer of the platform's own,
  // so without a handler the answer is false.
  bool HelpContext(int32_t Context);
  THelpEvent OnHelp;

  // Called by the platform when the pointer rests on or leaves a control
  // (hint timing); not for general use.
  void HintMouseMessage(TControl* Control, const TPoint& ScreenPos);
  // Called by the platform when the application gains or loses activation.
  void SetActive(bool v);

 private:
  friend struct WindowingAccess;
  struct Impl;
  std::unique_ptr<Impl> fImpl;
  TCustomForm* fMainForm = nullptr;
  std::string fTitle;
  bool fTerminated = false;
  bool fRunning = false;
  bool fActive = false;
  bool fShowHint = true;
  std::string fHint;
  int32_t fHintPause = 500;
  int32_t fHintHidePause = 2500;
  int32_t fHintShortPause = 50;
  TColor fHintColor = clInfoBk;
};

class TScreen : public TComponent {
 public:
  explicit TScreen(TComponent* AOwner = nullptr);
  ~TScreen() override;

  // The global cursor: crDefault lets each control show its own. It is a
  // value, not a stack: setting it twice and back once restores it.
  TCursor Cursor() const { return fCursor; }
  void SetCursor(TCursor v);
  // The cursor registry: built-in ids answer their built-in cursor; other
  // ids answer what was registered, else the default cursor.
  HCURSOR Cursors(int32_t Index) const;
  // Registers (or replaces, freeing the old image cursor) a cursor id.
  void SetCursors(int32_t Index, HCURSOR Handle);
  bool CursorRegistered(int32_t Index) const;

  int32_t Width() const;
  int32_t Height() const;
  int32_t PixelsPerInch() const;
  int32_t FormCount() const { return static_cast<int32_t>(fForms.size()); }
  TCustomForm* Forms(int32_t Index) const { return fForms.at(static_cast<size_t>(Index)); }
  TCustomForm* ActiveForm() const { return fActiveForm; }
  TWinControl* ActiveControl() const;
  TRect WorkAreaRect() const;

  TNotifyEvent OnActiveFormChange;
  TNotifyEvent OnActiveControlChange;

 private:
  friend struct WindowingAccess;
  TCursor fCursor = crDefault;
  std::map<int32_t, HCURSOR> fCursors;
  std::vector<TCustomForm*> fForms;
  TCustomForm* fActiveForm = nullptr;
};

class TMouse {
 public:
  TPoint CursorPos() const;
  void SetCursorPos(const TPoint& P);
  // The control holding the mouse capture, or nullptr.
  TControl* Capture() const;
  void SetCapture(TControl* Control);
  bool IsDragging() const;
  int32_t DragThreshold() const { return fDragThreshold; }
  void SetDragThreshold(int32_t v) { fDragThreshold = v; }
  bool DragImmediate() const { return fDragImmediate; }
  void SetDragImmediate(bool v) { fDragImmediate = v; }
  int32_t WheelScrollLines() const { return 3; }
  bool MousePresent() const { return true; }

 private:
  int32_t fDragThreshold = 5;
  bool fDragImmediate = true;
};

// The process's application, screen and mouse objects (never freed).
extern TApplication* const Application;
extern TScreen* const Screen;
extern TMouse* const Mouse;

// System metrics the library asks for.
inline constexpr int32_t SM_CXSCREEN = 0;
inline constexpr int32_t SM_CYSCREEN = 1;
inline constexpr int32_t SM_CXVSCROLL = 2;
inline constexpr int32_t SM_CYHSCROLL = 3;
inline constexpr int32_t SM_CYCAPTION = 4;
inline constexpr int32_t SM_CXBORDER = 5;
inline constexpr int32_t SM_CYBORDER = 6;
inline constexpr int32_t SM_CXDLGFRAME = 7;
inline constexpr int32_t SM_CYDLGFRAME = 8;
inline constexpr int32_t SM_CXICON = 11;
inline constexpr int32_t SM_CYICON = 12;
inline constexpr int32_t SM_CXCURSOR = 13;
inline constexpr int32_t SM_CYCURSOR = 14;
inline constexpr int32_t SM_SWAPBUTTON = 23;
inline constexpr int32_t SM_CXDOUBLECLK = 36;
inline constexpr int32_t SM_CYDOUBLECLK = 37;
inline constexpr int32_t SM_CXEDGE = 45;
inline constexpr int32_t SM_CYEDGE = 46;
inline constexpr int32_t SM_CXDRAG = 68;
inline constexpr int32_t SM_CYDRAG = 69;
inline constexpr int32_t SM_REMOTESESSION = 0x1000;
// The metric's value; unknown indexes answer 0.
int32_t GetSystemMetrics(int32_t Index);
// Milliseconds a caret shows before it blinks.
uint32_t GetCaretBlinkTime();
uint32_t GetDoubleClickTime();

}  // namespace plat
