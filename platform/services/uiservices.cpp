// The process-wide UI services, the routines over them, and the scripted
// services for tests.
#include "platform/services/uiservices.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <utility>

#include "platform/graphics/graphicsobjects.h"
#include "platform/services/printers.h"
#include "platform/windowing/application.h"

namespace plat {

// ---------------------------------------------------------------------------
// Button helpers

TModalResult ModalResultOfButton(TMsgDlgBtn Button) {
  // Buttons without a modal result of their own end at mrNone: mbHelp breaks out of the switch,
  // and a value outside the enumeration falls past it to the same return.
  switch (Button) {
    case mbYes: return mrYes;
    case mbNo: return mrNo;
    case mbOK: return mrOk;
    case mbCancel: return mrCancel;
    case mbAbort: return mrAbort;
    case mbRetry: return mrRetry;
    case mbIgnore: return mrIgnore;
    case mbAll: return mrAll;
    case mbNoToAll: return mrNoToAll;
    case mbYesToAll: return mrYesToAll;
    case mbClose: return mrClose;
    case mbHelp: break;
  }
  return mrNone;
}

// (MsgDlgCaption is in dialogs.cpp: it takes the dialogs' language.)

std::vector<std::pair<std::string, std::string>> ParseDialogFilter(const std::string& Filter) {
  // The text is first cut at every bar into parts, which are then taken two at a time. "A|*.a|B"
  // gives three parts but one pair, since "B" has no partner. "A|" gives the pair "A" and "",
  // because the piece after a final bar counts as an empty part. An empty filter gives no parts at
  // all.
  std::vector<std::string> parts;
  size_t start = 0;
  if (!Filter.empty()) {
    for (;;) {
      const size_t bar = Filter.find('|', start);
      parts.push_back(Filter.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
      if (bar == std::string::npos) break;
      start = bar + 1;
    }
  }
  std::vector<std::pair<std::string, std::string>> pairs;
  // The test i + 1 < parts.size() keeps the access to the second half of the pair in range when
  // the number of parts is odd.
  for (size_t i = 0; i + 1 < parts.size(); i += 2) pairs.emplace_back(parts[i], parts[i + 1]);
  return pairs;
}

std::string ApplyDefaultExt(const std::string& FileName, const std::string& DefaultExt) {
  if (FileName.empty() || DefaultExt.empty()) return FileName;
  // Only the last component is searched for a dot, so a dot in a folder name does not count:
  // "/a.b/name" with "png" becomes "/a.b/name.png". A name such as ".profile" has a dot and stays
  // as it is, and so does a path that ends in a slash.
  const size_t slash = FileName.find_last_of('/');
  const std::string last = slash == std::string::npos ? FileName : FileName.substr(slash + 1);
  if (last.empty() || last.find('.') != std::string::npos) return FileName;
  std::string ext = DefaultExt;
  // The extension may be given with or without its dot: ".txt" and "txt" both add ".txt".
  if (!ext.empty() && ext.front() == '.') ext.erase(0, 1);
  return FileName + "." + ext;
}

std::string EntryDefaultExt(const std::string& Filter, int32_t Index, const std::string& DefaultExt) {
  // An empty default turns extensions off altogether, so it is answered before the filter is
  // looked at.
  if (DefaultExt.empty()) return DefaultExt;
  const auto pairs = ParseDialogFilter(Filter);
  // The index is checked while still 1-based, so 0, negative values and values past the last pair
  // fall back to the default and never reach the subtraction below.
  if (Index < 1 || Index > static_cast<int32_t>(pairs.size())) return DefaultExt;
  std::string pat = pairs[static_cast<size_t>(Index - 1)].second;
  // Without a semicolon, find gives npos and substr keeps the whole text, so a single pattern
  // needs no case of its own.
  pat = pat.substr(0, pat.find(';'));
  // A usable pattern is "*." followed by at least one character and no further wildcard.
  // "*.tar.gz" gives "tar.gz", while "*.*", "*.jp?" and "*." keep the caller's default.
  if (pat.size() < 3 || pat.compare(0, 2, "*.") != 0 || pat.find_first_of("*?", 2) != std::string::npos)
    return DefaultExt;
  return pat.substr(2);
}

// ---------------------------------------------------------------------------
// The current services

namespace {

// Guards both service slots and the hook flag. It is not recursive, so no code that holds it may
// call UIServices, SetUIServices or InstallUIServices.
std::mutex gServicesMutex;

// The pointer is allocated once and never deleted, so the slot can still be used while other
// static objects are being destroyed at exit. It is empty while no replacement is installed.
std::unique_ptr<IUIServices>& Installed() {
  static auto* p = new std::unique_ptr<IUIServices>();
  return *p;
}

// Kept apart from the installed slot, so that replacing the services and restoring them later does
// not destroy or rebuild the built-in object.
std::unique_ptr<IUIServices>& BuiltIn() {
  static auto* p = new std::unique_ptr<IUIServices>();
  return *p;
}

// The box goes through UIServices like any other, so scripted services see an exception as a
// message of kind mtError and need an answer queued for it.
void ShowExceptionBox(const std::string& Message) {
  TMessageDlgRequest r;
  r.Caption = Application->Title();
  r.Text = Message;
  r.DlgType = mtError;
  r.Buttons = {mbOK};
  r.DefaultButton = mbOK;
  try {
    UIServices().MessageDlg(r);
  } catch (const std::exception& e) {
    // The handler of last resort must not throw back into the event loop.
    std::fprintf(stderr, "%s\n%s\n", Message.c_str(), e.what());
    std::fflush(stderr);
  }
}

// Read and written only with gServicesMutex held, which lets a single caller of InstallUIServices
// go on to set the hook.
bool& HookInstalled() {
  static bool installed = false;
  return installed;
}

}  // namespace

void InstallUIServices() {
  {
    std::lock_guard<std::mutex> lock(gServicesMutex);
    if (HookInstalled()) return;
    HookInstalled() = true;
  }
  // Runs after the inner block has released the mutex, so the lock is not held during a call into
  // the application code.
  SetShowExceptionHook(ShowExceptionBox);
}

IUIServices& UIServices() {
  // Must come before the lock below, since it takes the same mutex itself.
  InstallUIServices();
  std::lock_guard<std::mutex> lock(gServicesMutex);
  // An installed object wins. The built-in one is created on the first call that finds none, so a
  // program that installs its own services before any dialog never creates the Qt ones. The
  // reference is to an object that a later SetUIServices may hand to its caller, so fetch it anew
  // for each dialog.
  if (Installed()) return *Installed();
  if (!BuiltIn()) BuiltIn() = CreateQtUIServices();
  return *BuiltIn();
}

std::unique_ptr<IUIServices> SetUIServices(std::unique_ptr<IUIServices> Services) {
  InstallUIServices();
  std::lock_guard<std::mutex> lock(gServicesMutex);
  // The previous object is moved out before the slot is overwritten, and the caller becomes its
  // owner. Passing it back in later restores the former state, also when it is null.
  std::unique_ptr<IUIServices> old = std::move(Installed());
  Installed() = std::move(Services);
  return old;
}

// ---------------------------------------------------------------------------
// Routines

TModalResult MessageDlg(const std::string& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons, int32_t HelpCtx,
                        TMsgDlgBtn DefaultButton) {
  (void)HelpCtx;  // there is no help system
  TMessageDlgRequest r;
  r.Caption = MsgDlgCaption(DlgType);
  // Kinds without a caption of their own, such as mtCustom, take the application's title.
  if (r.Caption.empty()) r.Caption = Application->Title();
  r.Text = Msg;
  r.DlgType = DlgType;
  r.Buttons = Buttons;
  r.DefaultButton = DefaultButton;
  return UIServices().MessageDlg(r);
}

TModalResult MessageDlg(const std::string& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons, int32_t HelpCtx) {
  // mbHelp stands for "no preference" here and is passed on when the set has neither mbOK nor
  // mbYes. With mbYes and mbNo the default becomes mbYes; with mbAbort and mbIgnore it stays
  // mbHelp.
  TMsgDlgBtn def = mbHelp;
  if (Buttons.Contains(mbOK))
    def = mbOK;
  else if (Buttons.Contains(mbYes))
    def = mbYes;
  return MessageDlg(Msg, DlgType, Buttons, HelpCtx, def);
}

void ShowMessage(const std::string& Msg) {
  TMessageDlgRequest r;
  r.Caption = Application->Title();
  r.Text = Msg;
  r.DlgType = mtCustom;
  r.Buttons = {mbOK};
  r.DefaultButton = mbOK;
  UIServices().MessageDlg(r);
}

int32_t MessageBox(const std::string& Text, const std::string& Caption, uint32_t Flags) {
  TMessageDlgRequest r;
  r.Caption = Caption;
  r.Text = Text;
  // The request holds its buttons as a set, which has no positions, so this list keeps the order
  // that the default-button flag counts in.
  std::vector<TMsgDlgBtn> order;
  // The lowest four bits select the button set; MB_OK and values without a case give a lone OK
  // button.
  switch (Flags & 0x0F) {
    case MB_OKCANCEL: order = {mbOK, mbCancel}; break;
    case MB_ABORTRETRYIGNORE: order = {mbAbort, mbRetry, mbIgnore}; break;
    case MB_YESNOCANCEL: order = {mbYes, mbNo, mbCancel}; break;
    case MB_YESNO: order = {mbYes, mbNo}; break;
    case MB_RETRYCANCEL: order = {mbRetry, mbCancel}; break;
    default: order = {mbOK}; break;
  }
  for (TMsgDlgBtn b : order) r.Buttons.Include(b);
  // Bits 8 to 11 hold the 0-based position of the default button, limited to the last one.
  // MB_YESNO with MB_DEFBUTTON2 is 0x104, so position 1 picks mbNo; MB_DEFBUTTON3 on a lone OK
  // button is brought down from 2 to 0.
  const size_t defIndex = std::min<size_t>((Flags >> 8) & 0x0F, order.size() - 1);
  r.DefaultButton = order[defIndex];
  // The icon is compared as a whole value, not bit by bit: MB_ICONEXCLAMATION is 0x30, which
  // contains the bits of both MB_ICONHAND and MB_ICONQUESTION.
  switch (Flags & 0xF0) {
    case MB_ICONHAND: r.DlgType = mtError; break;
    case MB_ICONQUESTION: r.DlgType = mtConfirmation; break;
    case MB_ICONEXCLAMATION: r.DlgType = mtWarning; break;
    case MB_ICONASTERISK: r.DlgType = mtInformation; break;
    default: r.DlgType = mtCustom; break;
  }
  // Results without a case, mrCancel among them, become IDCANCEL. Closing a box that has only OK
  // therefore gives IDCANCEL, not IDOK.
  switch (UIServices().MessageDlg(r)) {
    case mrOk: return IDOK;
    case mrYes: return IDYES;
    case mrNo: return IDNO;
    case mrAbort: return IDABORT;
    case mrRetry: return IDRETRY;
    case mrIgnore: return IDIGNORE;
    default: return IDCANCEL;
  }
}

bool SelectDirectory(const std::string& Caption, const std::string& Root, std::string& Directory) {
  // Root is used only when Directory comes in empty. Directory is left alone unless a non-empty
  // folder comes back.
  const std::string start = Directory.empty() ? Root : Directory;
  std::optional<std::string> chosen = UIServices().BrowseForFolder(Caption, start);
  if (!chosen || chosen->empty()) return false;
  Directory = *chosen;
  return true;
}

// ---------------------------------------------------------------------------
// Scripted services

namespace {

const char* KindName(TScriptedDialogKind Kind) {
  // The names complete the sentences that Take builds for an unexpected dialog. The switch has no
  // default, so a new kind needs a case here or it is reported merely as "dialog".
  switch (Kind) {
    case sdkMessage: return "message box";
    case sdkFile: return "file dialog";
    case sdkFolder: return "folder browser";
    case sdkColor: return "colour dialog";
    case sdkFont: return "font dialog";
    case sdkPrinterSetup: return "printer set-up dialog";
    case sdkListChoice: return "list choice";
    case sdkListMultiChoice: return "choice of several entries";
  }
  return "dialog";
}

// A session over a scripted answer: FilePath follows the selections.
class ScriptedSession : public IFileDialogSession {
 public:
  std::string Path;
  std::string Typed;
  std::string EnteredFolder;  // while a scripted folder is entered
  int32_t Index = 1;
  TFileDialogView ListView = fdvDefault;
  // The dialog's record (by index: a hook may show further dialogs).
  std::vector<TScriptedDialogRecord>* Shown = nullptr;
  // Position of this dialog's record in Shown. An index stays right when a dialog opened by a hook
  // appends to the vector and moves its elements; a pointer to the record would not.
  size_t Record = 0;
  std::string FilePath() const override { return Path; }
  std::string Folder() const override {
    // A scripted folder takes precedence over the one derived from Path. "/tmp/a.txt" gives
    // "/tmp", "/a.txt" gives "/" because the root slash is kept, and a bare name gives an empty
    // folder.
    if (!EnteredFolder.empty()) return EnteredFolder;
    const size_t slash = Path.find_last_of('/');
    return slash == std::string::npos ? std::string() : Path.substr(0, slash == 0 ? 1 : slash);
  }
  std::string TypedText() const override { return Typed; }
  void SetTypedText(const std::string& Text) override { Typed = Text; }
  int32_t FilterIndex() const override { return Index; }
  TFileDialogView View() const override { return ListView; }
  void SetView(TFileDialogView V) override {
    ListView = V;
    // Each change is appended after the view the request asked for, so the record shows them in
    // order.
    if (Shown != nullptr) (*Shown)[Record].Views.push_back(V);
  }
  // A scripted dialog has no window.
  TRect ControlsRect() const override { return TRect{0, 0, 0, 0}; }
};

}  // namespace

std::optional<TScriptedUIServices::Answer> TScriptedUIServices::Take(TScriptedDialogKind Kind, const std::string& Text,
                                                                     TScriptedDialogRecord Record) {
  Record.Kind = Kind;
  // Only the head of the queue is considered, so answers are used strictly in the order queued.
  // The empty test comes first because front() needs an element. Only ExpectMessage sets
  // TextContains, so the other kinds match by kind alone.
  const bool matches =
      !fQueue.empty() && fQueue.front().Kind == Kind &&
      (fQueue.front().TextContains.empty() || Text.find(fQueue.front().TextContains) != std::string::npos);
  if (matches) {
    Answer a = std::move(fQueue.front());
    fQueue.pop_front();
    fShown.push_back(std::move(Record));
    return a;
  }
  // On a mismatch the head answer stays queued for a later dialog. The record is copied into the
  // list rather than moved, because its caption is still needed for the description.
  Record.Expected = false;
  fShown.push_back(Record);
  // The result reads, for example: Unexpected message box "Error": Disk full (the next answer is
  // for a file dialog).
  std::string description = std::string("Unexpected ") + KindName(Kind);
  if (!Record.Caption.empty()) description += " \"" + Record.Caption + "\"";
  if (!Text.empty()) description += ": " + Text;
  if (!fQueue.empty()) {
    description += std::string(" (the next answer is for a ") + KindName(fQueue.front().Kind);
    if (!fQueue.front().TextContains.empty()) description += " containing \"" + fQueue.front().TextContains + "\"";
    description += ")";
  }
  fUnexpected.push_back(description);
  // The dialog and its description are stored before this point, so they can be inspected even
  // when the exception leaves the function. With a handler that returns, the caller gets nothing
  // and treats the dialog as cancelled.
  if (OnUnexpected)
    OnUnexpected(description);
  else
    throw EUnexpectedDialog(description);
  return std::nullopt;
}

// Like the other Expect methods, this appends one answer and returns the object, so calls can be
// chained in the order the dialogs will appear.
TScriptedUIServices& TScriptedUIServices::ExpectMessage(TModalResult Result, const std::string& TextContains) {
  Answer a;
  a.Kind = sdkMessage;
  a.Result = Result;
  a.TextContains = TextContains;
  fQueue.push_back(std::move(a));
  return *this;
}

TScriptedUIServices& TScriptedUIServices::ExpectFileDialog(TScriptedFileAnswer File) {
  Answer a;
  a.Kind = sdkFile;
  a.File = std::move(File);
  fQueue.push_back(std::move(a));
  return *this;
}

// Nothing queued as the folder is a scripted cancel, which still uses up an answer; the colour,
// font and list answers work the same way.
TScriptedUIServices& TScriptedUIServices::ExpectFolder(std::optional<std::string> Folder) {
  Answer a;
  a.Kind = sdkFolder;
  a.Folder = std::move(Folder);
  fQueue.push_back(std::move(a));
  return *this;
}

TScriptedUIServices& TScriptedUIServices::ExpectColor(std::optional<TColor> Color) {
  Answer a;
  a.Kind = sdkColor;
  a.Color = Color;
  fQueue.push_back(std::move(a));
  return *this;
}

TScriptedUIServices& TScriptedUIServices::ExpectFont(std::optional<std::pair<std::string, int32_t>> Font) {
  Answer a;
  a.Kind = sdkFont;
  a.Font = std::move(Font);
  fQueue.push_back(std::move(a));
  return *this;
}

TScriptedUIServices& TScriptedUIServices::ExpectPrinterSetup(bool Confirm, int32_t PrinterIndex) {
  Answer a;
  a.Kind = sdkPrinterSetup;
  a.Confirm = Confirm;
  a.PrinterIndex = PrinterIndex;
  fQueue.push_back(std::move(a));
  return *this;
}

TScriptedUIServices& TScriptedUIServices::ExpectListChoice(std::optional<std::string> Item) {
  Answer a;
  a.Kind = sdkListChoice;
  a.Item = std::move(Item);
  fQueue.push_back(std::move(a));
  return *this;
}

TScriptedUIServices& TScriptedUIServices::ExpectListMultiChoice(std::optional<std::vector<std::string>> Items) {
  Answer a;
  a.Kind = sdkListMultiChoice;
  a.Items = std::move(Items);
  fQueue.push_back(std::move(a));
  return *this;
}

TModalResult TScriptedUIServices::MessageDlg(const TMessageDlgRequest& Request) {
  TScriptedDialogRecord rec;
  rec.Caption = Request.Caption;
  rec.Text = Request.Text;
  rec.DlgType = Request.DlgType;
  rec.Buttons = Request.Buttons;
  std::optional<Answer> a = Take(sdkMessage, Request.Text, rec);
  // Imitates closing the box: with mbYes and mbNo the result is mrNo, while a set that has
  // mbCancel, or lacks mbNo, gives mrCancel.
  if (!a) return Request.Buttons.Contains(mbCancel) || !Request.Buttons.Contains(mbNo) ? mrCancel : mrNo;
  return a->Result;
}

bool TScriptedUIServices::FileDialog(const TFileDialogRequest& Request, TFileDialogResult& Result) {
  TScriptedDialogRecord rec;
  rec.Caption = Request.Title;
  rec.Text = Request.Filter;
  rec.InitialDir = Request.InitialDir;
  rec.FileName = Request.FileName;
  rec.Views.push_back(Request.View);
  rec.ReadOnlyBox = Request.Kind == fdkOpen && !Request.Options.Contains(ofHideReadOnly);
  rec.HelpButton = Request.Options.Contains(ofShowHelp);
  // The title is what an unexpected dialog is reported with. The record is passed by value, so rec
  // can still be read further down.
  std::optional<Answer> a = Take(sdkFile, Request.Title, rec);
  // An unexpected dialog ends here, before any hook has run.
  if (!a) return false;
  const TScriptedFileAnswer& f = a->File;
  ScriptedSession s;
  s.Index = Request.FilterIndex;
  s.Path = Request.FileName;
  s.Typed = Request.FileName;
  s.ListView = Request.View;
  s.Shown = &fShown;
  // Take has just appended this dialog's record, so it is the last one; the position must be saved
  // before a hook can show another dialog.
  s.Record = fShown.size() - 1;
  if (Request.OnShow) Request.OnShow(s);
  for (const std::string& folder : f.Folders) {
    s.EnteredFolder = folder;
    if (Request.OnFolderChange) Request.OnFolderChange(s);
  }
  // Must be cleared before the selections, or Folder would go on naming the last entered folder
  // instead of that of the selected file.
  s.EnteredFolder.clear();
  for (const std::string& sel : f.Selections) {
    s.Path = sel;
    const size_t slash = sel.find_last_of('/');
    // The name box gets the last component only, while FilePath answers the full path.
    s.Typed = slash == std::string::npos ? sel : sel.substr(slash + 1);
    if (Request.OnSelectionChange) Request.OnSelectionChange(s);
  }
  for (int32_t i = 0; i < f.HelpPresses && rec.HelpButton; ++i)
    if (Request.OnHelp) Request.OnHelp(s);
  // A save dialog's default extension is the chosen entry's.
  std::string defaultExt =
      Request.Kind == fdkSave ? EntryDefaultExt(Request.Filter, s.Index, Request.DefaultExt) : Request.DefaultExt;
  // An answer of 0, or one equal to the current index, is no change and calls no hook. The index
  // and extension are set before OnTypeChange so that the hook sees the new entry. For a save with
  // "PNG|*.png|JPEG|*.jpg;*.jpeg", going from 1 to 2 turns the file "/t/pic" into "/t/pic.jpg".
  if (f.FilterIndex > 0 && f.FilterIndex != s.Index) {
    s.Index = f.FilterIndex;
    defaultExt = EntryDefaultExt(Request.Filter, s.Index, Request.DefaultExt);
    if (Request.OnTypeChange) Request.OnTypeChange(s);
  }
  bool accepted = !f.Files.empty();
  if (accepted) {
    // OnCanClose sees the first file as scripted, before a default extension is added. With no
    // files it is not asked at all.
    s.Path = f.Files.front();
    if (Request.OnCanClose && !Request.OnCanClose(s)) {
      // The real dialog would stay open; the script ends it as a cancel.
      accepted = false;
      fShown[s.Record].Refused = true;
    }
  }
  // Runs on acceptance, refusal and scripted cancel alike, so a caller can rely on it for clean-up
  // once its OnShow has run.
  if (Request.OnClose) Request.OnClose(s);
  if (!accepted) return false;
  // Result is touched only from here on, so a cancelled dialog leaves the caller's values as they
  // were.
  Result.Files.clear();
  for (const std::string& file : f.Files)
    Result.Files.push_back(Request.Kind == fdkSave ? ApplyDefaultExt(file, defaultExt) : file);
  Result.FilterIndex = s.Index;
  Result.Options = f.Options * TOpenOptions{ofReadOnly, ofExtensionDifferent};
  return true;
}

std::optional<std::string> TScriptedUIServices::BrowseForFolder(const std::string& Title,
                                                                const std::string& InitialDir) {
  (void)InitialDir;
  TScriptedDialogRecord rec;
  rec.Caption = Title;
  std::optional<Answer> a = Take(sdkFolder, Title, rec);
  if (!a) return std::nullopt;
  return a->Folder;
}

bool TScriptedUIServices::ColorDialog(TColor& Color) {
  std::optional<Answer> a = Take(sdkColor, "", TScriptedDialogRecord{});
  if (!a || !a->Color) return false;
  Color = *a->Color;
  return true;
}

bool TScriptedUIServices::FontDialog(TFont& Font) {
  std::optional<Answer> a = Take(sdkFont, "", TScriptedDialogRecord{});
  // Both an unexpected dialog and a scripted cancel leave the font unchanged.
  if (!a || !a->Font) return false;
  Font.SetName(a->Font->first);
  Font.SetSize(a->Font->second);
  return true;
}

bool TScriptedUIServices::PrinterSetupDialog(TPrinter& Printer) {
  std::optional<Answer> a = Take(sdkPrinterSetup, "", TScriptedDialogRecord{});
  if (!a || !a->Confirm) return false;
  // A negative index confirms the dialog while keeping the printer's current selection.
  if (a->PrinterIndex >= 0) Printer.SetPrinterIndex(a->PrinterIndex);
  return true;
}

bool TScriptedUIServices::ListChoiceDialog(const TListChoiceRequest& Request, int32_t& Index) {
  TScriptedDialogRecord rec;
  rec.Caption = Request.Title;
  rec.Text = Request.Prompt;
  std::optional<Answer> a = Take(sdkListChoice, Request.Prompt, rec);
  if (!a || !a->Item) return false;
  for (size_t i = 0; i < Request.Items.size(); ++i) {
    // The match is by part of the text and the first hit wins, so an item "Page 1" also picks
    // "Page 10" if that stands earlier in the list.
    if (Request.Items[i].find(*a->Item) != std::string::npos) {
      Index = static_cast<int32_t>(i);
      return true;
    }
  }
  NoSuchEntry(Request.Title, *a->Item);
  return false;
}

bool TScriptedUIServices::ListMultiChoiceDialog(const TListChoiceRequest& Request, std::vector<int32_t>& Indices) {
  TScriptedDialogRecord rec;
  rec.Caption = Request.Title;
  rec.Text = Request.Prompt;
  std::optional<Answer> a = Take(sdkListMultiChoice, Request.Prompt, rec);
  if (!a || !a->Items || a->Items->empty()) return false;
  // Positions are gathered in a local list, so Indices keeps its old content if a later item is
  // not found.
  std::vector<int32_t> chosen;
  for (const std::string& item : *a->Items) {
    size_t i = 0;
    while (i < Request.Items.size() && Request.Items[i].find(item) == std::string::npos) ++i;
    if (i == Request.Items.size()) {
      NoSuchEntry(Request.Title, item);
      return false;
    }
    chosen.push_back(static_cast<int32_t>(i));
  }
  // Sorting puts the positions in list order and brings equal ones together, which std::unique
  // needs to remove them. Items found at 2, 0 and 2 give 0 and 2.
  std::sort(chosen.begin(), chosen.end());
  chosen.erase(std::unique(chosen.begin(), chosen.end()), chosen.end());
  Indices = std::move(chosen);
  return true;
}

void TScriptedUIServices::NoSuchEntry(const std::string& Title, const std::string& Item) {
  const std::string description = "List choice \"" + Title + "\" has no entry \"" + Item + "\"";
  // Take had recorded this dialog as expected, since an answer of the right kind was queued. Its
  // record is still the last one, as no hook runs in between, so it can be corrected here.
  fShown.back().Expected = false;
  fUnexpected.push_back(description);
  // Without a handler the exception leaves the list dialog as well; the callers' return of false
  // is reached only when a handler returns.
  if (OnUnexpected)
    OnUnexpected(description);
  else
    throw EUnexpectedDialog(description);
}

}  // namespace plat
