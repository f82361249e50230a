// Forms: top-level windows with a caption, a border style, a position rule,
// key preview, modal showing and close actions.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/windowing/wincontrol.h"

namespace plat {

using TModalResult = int32_t;
inline constexpr TModalResult mrNone = 0;
inline constexpr TModalResult mrOk = 1;
inline constexpr TModalResult mrCancel = 2;
inline constexpr TModalResult mrAbort = 3;
inline constexpr TModalResult mrRetry = 4;
inline constexpr TModalResult mrIgnore = 5;
inline constexpr TModalResult mrYes = 6;
inline constexpr TModalResult mrNo = 7;
inline constexpr TModalResult mrAll = 8;
inline constexpr TModalResult mrNoToAll = 9;
inline constexpr TModalResult mrYesToAll = 10;
inline constexpr TModalResult mrClose = 11;

enum TCloseAction : uint8_t { caNone, caHide, caFree, caMinimize };
enum TPosition : uint8_t {
  poDesigned,
  poDefault,
  poDefaultPosOnly,
  poDefaultSizeOnly,
  poScreenCenter,
  poDesktopCenter,
  poMainFormCenter,
  poOwnerFormCenter
};
enum TFormStyle : uint8_t { fsNormal, fsMDIChild, fsMDIForm, fsStayOnTop };
enum TWindowState : uint8_t { wsNormal, wsMinimized, wsMaximized };
enum TBorderIcon : uint8_t { biSystemMenu, biMinimize, biMaximize, biHelp };
using TBorderIcons = TSet<TBorderIcon, 4>;
enum TFormStateItem : uint8_t { fsCreating, fsVisible, fsShowing, fsModal, fsCreatedMDIChild, fsActivated };
using TFormState = TSet<TFormStateItem, 8>;

// The largest size a top-level window may be given within Area (the
// screen's free area) and still show whole once a window manager frames
// it: Area less room for a thin frame (10 pixels across) and a generous
// title bar (40 down), as the frame's real size is known only once the
// window is framed. Not positive where Area leaves no such room.
TSize FramedRoomIn(const TRect& Area);

using TCloseEvent = std::function<void(TObject* Sender, TCloseAction& Action)>;
using TCloseQueryEvent = std::function<void(TObject* Sender, bool& CanClose)>;

class TCustomForm : public TWinControl {
 public:
  // A form owned by AOwner (usually the Application) with no parent.
  explicit TCustomForm(TComponent* AOwner);
  ~TCustomForm() override;

  TFormBorderStyle BorderStyle() const { return fFormBorderStyle; }
  void SetBorderStyle(TFormBorderStyle v);
  TBorderIcons BorderIcons() const { return fBorderIcons; }
  void SetBorderIcons(TBorderIcons v);
  TPosition Position() const { return fPosition; }
  void SetPosition(TPosition v) { fPosition = v; }
  TFormStyle FormStyle() const { return fFormStyle; }
  void SetFormStyle(TFormStyle v);
  TWindowState WindowState() const { return fWindowState; }
  void SetWindowState(TWindowState v);
  bool KeyPreview() const { return fKeyPreview; }
  void SetKeyPreview(bool v) { fKeyPreview = v; }
  bool Scaled() const { return fScaled; }
  void SetScaled(bool v) { fScaled = v; }
  TFormState FormState() const { return fFormState; }

  // The focused control of this form (kept while the form is inactive).
  TWinControl* ActiveControl() const { return fActiveControl; }
  void SetActiveControl(TWinControl* v);
  bool Active() const { return fActive; }

  // A canvas on the form's back buffer (for OnPaint and palette work).
  TCanvas* Canvas() { return BufferCanvas(); }

  // ---- Showing and closing
  void Show();
  void Hide();
  // Asks OnCloseQuery, then OnClose decides: caHide hides, caFree frees the
  // form later (Release), caMinimize minimises, caNone keeps it. Closing the
  // main form ends the application. A modal form only sets ModalResult.
  void Close();
  bool CloseQuery();
  // Shows the form modally: the loop runs until ModalResult is set (a button,
  // Close, or code) and returns it. The other forms take no input meanwhile.
  virtual TModalResult ShowModal();
  TModalResult ModalResult() const { return fModalResult; }
  void SetModalResult(TModalResult v);
  // Frees the form once the messages in flight are handled.
  void Release();
  void BringToFront();
  // Gives the form the activation (OnActivate; the previous one deactivates).
  void Activate();
  // Gives Control the focus (when it can take it).
  void FocusControl(TWinControl* Control);

  TNotifyEvent OnCreate;
  TNotifyEvent OnDestroy;
  TNotifyEvent OnShow;
  TNotifyEvent OnHide;
  TNotifyEvent OnActivate;
  TNotifyEvent OnDeactivate;
  TNotifyEvent OnPaint;
  TCloseEvent OnClose;
  TCloseQueryEvent OnCloseQuery;

  // Runs OnCreate (CreateForm calls it after construction, as the end of
  // loading the form).
  void DoCreate();
  // Runs OnDestroy once. The base destructor calls it when nobody did; a
  // derived form whose OnDestroy handler uses the derived part calls it first
  // thing in its own destructor.
  void DoDestroy();

  void SetVisible(bool v) override;
  bool IsShowing() const override;

 protected:
  void CreateParams(TCreateParams& Params) override;
  void PaintWindow(TCanvas* ACanvas) override;
  virtual void Paint();
  virtual void DoShow();
  virtual void DoHide();
  virtual void DoClose(TCloseAction& Action);
  virtual void Activated();
  virtual void Deactivated();
  void WMClose(TMessage& Message) override;
  void WMActivate(TMessage& Message) override;
  void CMDialogKey(TMessage& Message) override;
  void CMRelease(TMessage& Message) override;
  void CMShowingChanged(TMessage& Message) override;
  void KeyDown(uint16_t& Key, TShiftState Shift) override;

 private:
  friend struct WindowingAccess;
  friend class TApplication;
  friend class TWinControl;
  void PlaceOnShow();
  TFormBorderStyle fFormBorderStyle = bsSizeable;
  TBorderIcons fBorderIcons{biSystemMenu, biMinimize, biMaximize};
  TPosition fPosition = poDesigned;
  TFormStyle fFormStyle = fsNormal;
  TWindowState fWindowState = wsNormal;
  bool fKeyPreview = false;
  bool fScaled = true;
  TFormState fFormState;
  TWinControl* fActiveControl = nullptr;
  bool fActive = false;
  TModalResult fModalResult = mrNone;
  void* fModalLoop = nullptr;
  bool fPlaced = false;
  bool fDestroyDone = false;
};

class TForm : public TCustomForm {
 public:
  explicit TForm(TComponent* AOwner) : TCustomForm(AOwner) {}
};

}  // namespace plat
