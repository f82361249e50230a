// UI services: every modal interaction with the user goes through one
// process-wide, replaceable object, so that the program shows real dialogs
// while tests answer them from a script and never block.
//
//   message boxes      MessageDlg, ShowMessage, MessageBox (MB_ flags, ID results)
//   file dialogs       open and save, with filters, options, and an extension
//                      point that hosts a caller's panel beside the file list
//   folder browser     SelectDirectory / BrowseForFolder
//   colour, font and printer set-up dialogs
//
// UIServices() is the current implementation: the Qt one unless a test or
// the program installed another with SetUIServices. Installing (or first
// use) also routes the application's default exception handler to a message
// box of kind mtError.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/exceptions.h"
#include "platform/core/set.h"
#include "platform/core/types.h"
#include "platform/windowing/forms.h"

namespace plat {

class TFont;
class TPrinter;
class TWinControl;

// ---------------------------------------------------------------------------
// Message boxes

enum TMsgDlgType : uint8_t { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };
enum TMsgDlgBtn : uint8_t {
  mbYes,
  mbNo,
  mbOK,
  mbCancel,
  mbAbort,
  mbRetry,
  mbIgnore,
  mbAll,
  mbNoToAll,
  mbYesToAll,
  mbHelp,
  mbClose
};
using TMsgDlgButtons = TSet<TMsgDlgBtn, 12>;

// The usual button sets.
inline const TMsgDlgButtons mbYesNo{mbYes, mbNo};
inline const TMsgDlgButtons mbYesNoCancel{mbYes, mbNo, mbCancel};
inline const TMsgDlgButtons mbOKCancel{mbOK, mbCancel};
inline const TMsgDlgButtons mbAbortRetryIgnore{mbAbort, mbRetry, mbIgnore};
inline const TMsgDlgButtons mbAbortIgnore{mbAbort, mbIgnore};

// The modal result a button gives (mbHelp gives mrNone).
TModalResult ModalResultOfButton(TMsgDlgBtn Button);
// "Warning", "Error", "Information", "Confirmation", or "" for mtCustom: the
// caption a message dialog takes when the caller gives none, in the
// language of the translations LoadDialogTranslations loaded (the language
// of the boxes' buttons; English before and without them).
std::string MsgDlgCaption(TMsgDlgType DlgType);

// A message dialog as the services see it.
struct TMessageDlgRequest {
  std::string Caption;  // the window title ("" = by kind, else the application title)
  std::string Text;
  TMsgDlgType DlgType = mtInformation;
  TMsgDlgButtons Buttons;
  // The button that Return presses; mbHelp means "the first of the set".
  TMsgDlgBtn DefaultButton = mbHelp;
};

// MessageBox flags and results.
inline constexpr uint32_t MB_OK = 0x00000000;
inline constexpr uint32_t MB_OKCANCEL = 0x00000001;
inline constexpr uint32_t MB_ABORTRETRYIGNORE = 0x00000002;
inline constexpr uint32_t MB_YESNOCANCEL = 0x00000003;
inline constexpr uint32_t MB_YESNO = 0x00000004;
inline constexpr uint32_t MB_RETRYCANCEL = 0x00000005;
inline constexpr uint32_t MB_ICONHAND = 0x00000010;
inline constexpr uint32_t MB_ICONQUESTION = 0x00000020;
inline constexpr uint32_t MB_ICONEXCLAMATION = 0x00000030;
inline constexpr uint32_t MB_ICONASTERISK = 0x00000040;
inline constexpr uint32_t MB_ICONERROR = MB_ICONHAND;
inline constexpr uint32_t MB_ICONSTOP = MB_ICONHAND;
inline constexpr uint32_t MB_ICONWARNING = MB_ICONEXCLAMATION;
inline constexpr uint32_t MB_ICONINFORMATION = MB_ICONASTERISK;
inline constexpr uint32_t MB_DEFBUTTON1 = 0x00000000;
inline constexpr uint32_t MB_DEFBUTTON2 = 0x00000100;
inline constexpr uint32_t MB_DEFBUTTON3 = 0x00000200;
inline constexpr uint32_t MB_APPLMODAL = 0x00000000;
inline constexpr uint32_t MB_TASKMODAL = 0x00002000;
inline constexpr int32_t IDOK = 1;
inline constexpr int32_t IDCANCEL = 2;
inline constexpr int32_t IDABORT = 3;
inline constexpr int32_t IDRETRY = 4;
inline constexpr int32_t IDIGNORE = 5;
inline constexpr int32_t IDYES = 6;
inline constexpr int32_t IDNO = 7;

// ---------------------------------------------------------------------------
// File dialogs

enum TOpenOption : uint8_t {
  ofReadOnly,
  ofOverwritePrompt,
  ofHideReadOnly,
  ofNoChangeDir,
  ofShowHelp,
  ofNoValidate,
  ofAllowMultiSelect,
  ofExtensionDifferent,
  ofPathMustExist,
  ofFileMustExist,
  ofCreatePrompt,
  ofShareAware,
  ofNoReadOnlyReturn,
  ofNoTestFileCreate,
  ofNoNetworkButton,
  ofNoLongNames,
  ofOldStyleDialog,
  ofNoDereferenceLinks,
  ofEnableIncludeNotify,
  ofEnableSizing,
  ofDontAddToRecent,
  ofForceShowHidden
};
using TOpenOptions = TSet<TOpenOption, 22>;

enum TFileDialogKind : uint8_t { fdkOpen, fdkSave };
// How the file list shows its entries (fdvDefault leaves the dialog's own):
// names in columns, a table with size, type and date, icons of 16, 48, 96
// or 256 pixels with the name below, or tiles (48-pixel icons with the name
// beside them, in rows).
enum TFileDialogView : uint8_t {
  fdvDefault,
  fdvList,
  fdvDetails,
  fdvSmallIcons,
  fdvMediumIcons,
  fdvLargeIcons,
  fdvExtraLargeIcons,
  fdvTiles
};

// The running file dialog, as its hooks see it. Valid only inside a hook.
class IFileDialogSession {
 public:
  virtual ~IFileDialogSession() = default;
  // The full path of what is selected or typed now ("" when nothing).
  virtual std::string FilePath() const = 0;
  // The folder the dialog shows.
  virtual std::string Folder() const = 0;
  // The raw text of the name box (quoted names with multi-select).
  virtual std::string TypedText() const = 0;
  virtual void SetTypedText(const std::string& Text) = 0;
  // The 1-based index of the chosen filter entry.
  virtual int32_t FilterIndex() const = 0;
  // How the file list shows its entries now; SetView changes it.
  virtual TFileDialogView View() const = 0;
  virtual void SetView(TFileDialogView View) = 0;
  // The part of the dialog's window its own controls take (folder row,
  // file list, name and type rows, buttons; the hosted panels stand
  // outside it), in the window's client coordinates; empty when the dialog
  // has no window.
  virtual TRect ControlsRect() const = 0;
  // Gives the keyboard to the name box (after a window the caller opened
  // over the dialog, whose button took it); nothing for a dialog without a
  // window.
  virtual void FocusFileName() {}
};
using TFileDialogHook = std::function<void(IFileDialogSession& Session)>;
// Answers false to keep the dialog open when the user presses OK.
using TFileDialogCanClose = std::function<bool(IFileDialogSession& Session)>;

struct TFileDialogRequest {
  TFileDialogKind Kind = fdkOpen;
  std::string Title;
  // Pairs of description and patterns, all separated by "|"
  // ("JPEG (*.jpg)|*.jpg;*.jpeg|All files (*.*)|*.*").
  std::string Filter;
  int32_t FilterIndex = 1;  // 1-based
  std::string InitialDir;
  std::string FileName;
  // Appended (with a dot) to a chosen name that has no extension.
  std::string DefaultExt;
  TOpenOptions Options;
  TFileDialogView View = fdvDefault;
  // The side bar of places (home, drives ...).
  bool ShowPlacesBar = true;

  // Extension point: controls of the caller placed beside (right of) and
  // below the file list while the dialog shows. They stay the caller's; the
  // dialog only hosts their windows and gives them back afterwards.
  TWinControl* SidePanel = nullptr;
  TWinControl* BottomPanel = nullptr;
  TFileDialogHook OnShow;             // laid out, before the user acts
  TFileDialogHook OnSelectionChange;  // the selected or typed file changed
  TFileDialogHook OnFolderChange;
  TFileDialogHook OnTypeChange;  // another filter entry was chosen
  TFileDialogHook OnClose;       // the dialog is closing (OK or cancel)
  TFileDialogCanClose OnCanClose;
  // The Help button (shown with ofShowHelp) was pressed.
  TFileDialogHook OnHelp;
};

struct TFileDialogResult {
  std::vector<std::string> Files;  // full paths; the first is "the" file name
  int32_t FilterIndex = 1;
  // ofReadOnly (the read-only box, which an open dialog shows unless
  // ofHideReadOnly; it starts checked with ofReadOnly) and
  // ofExtensionDifferent as the dialog returned them.
  TOpenOptions Options;
};

// Splits a "description|patterns|..." filter into its pairs; a trailing
// description without patterns is dropped.
std::vector<std::pair<std::string, std::string>> ParseDialogFilter(const std::string& Filter);
// Applies DefaultExt to a chosen name: a name whose last component has no
// extension gets "." + DefaultExt; others stay.
std::string ApplyDefaultExt(const std::string& FileName, const std::string& DefaultExt);
// The default extension of a save dialog once entry Index (1-based) of
// Filter is chosen: that entry's first extension ("*.png;*.x" gives "png"),
// as a system save dialog does; DefaultExt when it is empty (no extension
// is added at all) or the entry has none without wildcards.
std::string EntryDefaultExt(const std::string& Filter, int32_t Index, const std::string& DefaultExt);

// ---------------------------------------------------------------------------
// A choice of one entry from a list (OK and Cancel)

struct TListChoiceRequest {
  std::string Title;
  std::string Prompt;  // the text above the list
  std::vector<std::string> Items;
  int32_t ItemIndex = 0;  // the entry selected when the dialog opens
};
// The same request serves the choice of several entries; ItemIndex is then
// the entry selected when the dialog opens (-1: none).

// ---------------------------------------------------------------------------
// The services

class IUIServices {
 public:
  virtual ~IUIServices() = default;
  // Shows a message dialog; returns the modal result of the button pressed
  // (mrCancel, or mrNo without a Cancel button, when the box is closed).
  virtual TModalResult MessageDlg(const TMessageDlgRequest& Request) = 0;
  // Runs an open or save dialog; true with Result filled when the user chose.
  virtual bool FileDialog(const TFileDialogRequest& Request, TFileDialogResult& Result) = 0;
  // The folder browser: the chosen folder, or nothing.
  virtual std::optional<std::string> BrowseForFolder(const std::string& Title, const std::string& InitialDir) = 0;
  // The colour dialog: true and Color set when the user chose.
  virtual bool ColorDialog(TColor& Color) = 0;
  // The font dialog: true and Font changed (name, size, style, colour).
  virtual bool FontDialog(TFont& Font) = 0;
  // The printer set-up dialog: true when the user confirmed; the printer's
  // selection, copies and orientation follow the choice.
  virtual bool PrinterSetupDialog(TPrinter& Printer) = 0;
  // The list choice: true and Index (0-based) set when the user chose.
  virtual bool ListChoiceDialog(const TListChoiceRequest& Request, int32_t& Index) = 0;
  // The choice of several entries: true and Indices (0-based, in list
  // order) set when the user confirmed a selection of at least one entry.
  virtual bool ListMultiChoiceDialog(const TListChoiceRequest& Request, std::vector<int32_t>& Indices) = 0;
};

// The current services (the Qt ones until something else is installed).
IUIServices& UIServices();
// Installs Services (nullptr restores the Qt ones) and returns the previous
// installed object (nullptr when it was the built-in one).
std::unique_ptr<IUIServices> SetUIServices(std::unique_ptr<IUIServices> Services);
// The Qt implementation (new object). On the offscreen platform nobody can
// answer a dialog, so it raises EInvalidOperation naming the dialog instead
// of showing it, unless ShowOffscreen (tests that answer dialogs with
// timers).
std::unique_ptr<IUIServices> CreateQtUIServices(bool ShowOffscreen = false);
// Loads the window system's own translations (the texts of the standard
// file, print and message dialogs) for the language of Locale, a name such
// as "de_DE" ("" for the user's locale), replacing those loaded before, and
// makes Locale the default for the dialogs' numbers and its thousands
// separator the process-wide one (SetThousandSeparator; a separator that is
// no ASCII character becomes a space). False when there are no
// translations for that language (the dialogs then stay English).
bool LoadDialogTranslations(const std::string& Locale = "");
// Routes the application's default exception handler to an error message box
// of the current services. Called by UIServices() and SetUIServices(); the
// program may call it at start-up so the first exception already shows a box.
void InstallUIServices();

// ---------------------------------------------------------------------------
// Routines over the current services

// Caption from the kind; Buttons as given; the default button is the first
// of mbOK, mbYes, then the first button of the set.
TModalResult MessageDlg(const std::string& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons, int32_t HelpCtx = 0);
TModalResult MessageDlg(const std::string& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons, int32_t HelpCtx,
                        TMsgDlgBtn DefaultButton);
// An information-less box with OK, captioned with the application's title.
void ShowMessage(const std::string& Msg);
// MB_ flags in, ID results out (IDCANCEL when the box is closed).
int32_t MessageBox(const std::string& Text, const std::string& Caption, uint32_t Flags = MB_OK);
// The folder browser: true and Directory set when a folder was chosen.
// Directory also gives the folder it starts in.
bool SelectDirectory(const std::string& Caption, const std::string& Root, std::string& Directory);

// ---------------------------------------------------------------------------
// Scripted services for tests: answers are queued in the order the dialogs
// are expected. A dialog that finds no matching answer at the head of the
// queue is unexpected: it is reported (OnUnexpected, else an
// EUnexpectedDialog exception) with its text, and answered with a cancel.

class EUnexpectedDialog : public Exception {
 public:
  using Exception::Exception;
};

enum TScriptedDialogKind : uint8_t { sdkMessage, sdkFile, sdkFolder, sdkColor, sdkFont, sdkPrinterSetup, sdkListChoice,
                                     sdkListMultiChoice };

// What a scripted file dialog does: it reports the Selections one after the
// other to OnSelectionChange (FilePath answers each), sets the filter index
// (OnTypeChange when it differs from the request's), asks OnCanClose, and
// then returns Files (nothing means the user cancelled).
struct TScriptedFileAnswer {
  std::vector<std::string> Files;
  int32_t FilterIndex = 0;  // 0 keeps the request's
  std::vector<std::string> Selections;
  TOpenOptions Options;  // ofReadOnly / ofExtensionDifferent to return
  // Folders entered one after the other (OnFolderChange, Folder answering
  // each), before the selections.
  std::vector<std::string> Folders;
  // Presses of the Help button (OnHelp), after the selections.
  int32_t HelpPresses = 0;
};

// One dialog the scripted services showed.
struct TScriptedDialogRecord {
  TScriptedDialogKind Kind = sdkMessage;
  std::string Caption;  // message caption or dialog title
  std::string Text;     // message text (file dialogs: the filter)
  TMsgDlgType DlgType = mtInformation;
  TMsgDlgButtons Buttons;
  bool Expected = true;
  bool Refused = false;  // a file dialog whose OnCanClose refused OK
  // File dialogs: the folder and the file name the dialog was asked to start with.
  std::string InitialDir;
  std::string FileName;
  // File dialogs: the list's view as asked, and every change a hook made.
  std::vector<TFileDialogView> Views;
  // File dialogs: whether the read-only box and the Help button showed.
  bool ReadOnlyBox = false;
  bool HelpButton = false;
};

class TScriptedUIServices : public IUIServices {
 public:
  using TUnexpectedEvent = std::function<void(const std::string& Description)>;
  TScriptedUIServices() = default;
  explicit TScriptedUIServices(TUnexpectedEvent OnUnexpectedDialog) : OnUnexpected(std::move(OnUnexpectedDialog)) {}

  // Queue answers. TextContains, when not empty, must occur in the message
  // text for the answer to match.
  TScriptedUIServices& ExpectMessage(TModalResult Answer, const std::string& TextContains = "");
  TScriptedUIServices& ExpectFileDialog(TScriptedFileAnswer Answer);
  TScriptedUIServices& ExpectFolder(std::optional<std::string> Answer);
  TScriptedUIServices& ExpectColor(std::optional<TColor> Answer);
  // Font: applied when given (name and size; the rest stays).
  TScriptedUIServices& ExpectFont(std::optional<std::pair<std::string, int32_t>> Answer);
  // Printer set-up: select the printer of that index (-1 keeps it) and
  // confirm, or cancel.
  TScriptedUIServices& ExpectPrinterSetup(bool Confirm, int32_t PrinterIndex = -1);
  // List choice: the first entry that contains Item, or cancel. An Item no
  // entry contains is reported as unexpected (and cancels).
  TScriptedUIServices& ExpectListChoice(std::optional<std::string> Item);
  // Choice of several entries: for each of Items the first entry that
  // contains it (an empty list or nothing cancels); reported in list order.
  // An item no entry contains is reported as unexpected (and cancels).
  TScriptedUIServices& ExpectListMultiChoice(std::optional<std::vector<std::string>> Items);

  // Answers still queued, and every dialog shown so far.
  size_t Pending() const { return fQueue.size(); }
  const std::vector<TScriptedDialogRecord>& Shown() const { return fShown; }
  // Descriptions of the unexpected dialogs (also given to OnUnexpected).
  const std::vector<std::string>& Unexpected() const { return fUnexpected; }
  void Clear() { fQueue.clear(); }

  TModalResult MessageDlg(const TMessageDlgRequest& Request) override;
  bool FileDialog(const TFileDialogRequest& Request, TFileDialogResult& Result) override;
  std::optional<std::string> BrowseForFolder(const std::string& Title, const std::string& InitialDir) override;
  bool ColorDialog(TColor& Color) override;
  bool FontDialog(TFont& Font) override;
  bool PrinterSetupDialog(TPrinter& Printer) override;
  bool ListChoiceDialog(const TListChoiceRequest& Request, int32_t& Index) override;
  bool ListMultiChoiceDialog(const TListChoiceRequest& Request, std::vector<int32_t>& Indices) override;

  TUnexpectedEvent OnUnexpected;

 private:
  struct Answer {
    TScriptedDialogKind Kind = sdkMessage;
    TModalResult Result = mrNone;
    std::string TextContains;
    TScriptedFileAnswer File;
    std::optional<std::string> Folder;
    std::optional<TColor> Color;
    std::optional<std::pair<std::string, int32_t>> Font;
    bool Confirm = false;
    int32_t PrinterIndex = -1;
    std::optional<std::string> Item;
    std::optional<std::vector<std::string>> Items;
  };
  // The head answer when it is of Kind and matches Text; else reports.
  std::optional<Answer> Take(TScriptedDialogKind Kind, const std::string& Text, TScriptedDialogRecord Record);
  // Reports a list answer that names no entry of the list.
  void NoSuchEntry(const std::string& Title, const std::string& Item);
  std::deque<Answer> fQueue;
  std::vector<TScriptedDialogRecord> fShown;
  std::vector<std::string> fUnexpected;
};

}  // namespace plat
