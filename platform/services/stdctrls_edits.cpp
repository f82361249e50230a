// Edit boxes and memos (the classes are declared in stdctrls.h).
#include "platform/services/stdctrls.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <algorithm>

#include "platform/core/exceptions.h"
#include "platform/core/sysutils.h"
#include "platform/graphics/blit.h"
#include "platform/services/controls_p.h"
#include "platform/services/textfield_p.h"
#include "platform/windowing/application.h"
#include "platform/windowing/controlsupport.h"
#include "platform/windowing/qtkeys.h"
#include "platform/windowing/qtwindows.h"

namespace plat {

using namespace ctrl_detail;

// ---------------------------------------------------------------------------
// TCustomEdit

TCustomEdit::TCustomEdit(TComponent* AOwner) : TWinControl(AOwner) {
  // The host object lives as long as the control, but its Qt widget exists only between CreateWnd
  // and DestroyWnd, so the methods below test Exists(), Line or Plain. It is made before the
  // setters run because handlers such as CMFontChanged use fField with no null check.
  fField = std::make_unique<TextFieldHost>(this);
  SetControlStyle({csCaptureMouse, csClickEvents, csSetCaption, csDoubleClicks, csFixedHeight});
  fColor = clWindow;
  fWidth = 121;
  fHeight = 21;
  SetTabStop(true);
  SetBorderStyle(bsSingle);
  // Runs after the user has changed the field. Until SetText at the end, Text() still holds the
  // text from before the edit, which is what lets the limit check compare old with new and put the
  // old text back.
  fField->OnUserEdit = [this] {
    std::string t = fField->StdText();
    // The length limit stops typing; it never cuts what is there.
    if (fMaxLength > 0 && CodePointCount(t) > static_cast<size_t>(fMaxLength) &&
        CodePointCount(t) > CodePointCount(Text())) {
      // The edit is refused as a whole, not cut to fit. Text already over the limit can still be
      // shortened, since only a result longer than the old text gets here.
      int32_t s = 0, l = 0;
      fField->GetSel(s, l);
      fField->SetText(Text());
      // Moves the caret back by the number of characters refused. With a limit of 5 and "abcde",
      // typing x after "ab" gives 6 characters with the caret at 3; back is 1, so the caret
      // returns to 2.
      const int32_t back = static_cast<int32_t>(CodePointCount(t) - CodePointCount(Text()));
      fField->SetSel(std::max(0, s - back), 0);
      return;
    }
    if (fCharCase != ecNormal) {
      const QString q = QString::fromStdString(t);
      const std::string c = (fCharCase == ecUpperCase ? q.toUpper() : q.toLower()).toStdString();
      // The field is rewritten only when the case really differs, and the selection is read before
      // and set again after, so typing in the middle of the text does not lose its place.
      if (c != t) {
        int32_t s = 0, l = 0;
        fField->GetSel(s, l);
        fField->SetText(c);
        fField->SetSel(s, l);
        t = c;
      }
    }
    // Set before SetText, so that an OnChange handler run by the change already sees Modified() as
    // true.
    fModified = true;
    SetText(t);
  };
}

TCustomEdit::~TCustomEdit() {
  Destroying();
  // The callback captures this, so it is dropped before the field is released; nothing that
  // happens during the release can then call into a control being destroyed.
  fField->OnUserEdit = nullptr;
  fField->Release();
}

void TCustomEdit::CreateParams(TCreateParams& Params) { TWinControl::CreateParams(Params); }

void TCustomEdit::CreateWnd() {
  TWinControl::CreateWnd();
  QWidget* host = ExistingWidgetOf(this);
  if (host == nullptr) return;
  // MultiLine() is virtual and is asked here rather than in the constructor, where a memo's
  // override would not be in effect yet. It decides between the single-line and the multi-line
  // field.
  fField->Create(host, MultiLine());
  fField->SetText(Text());
  fField->ApplyLook(this);
  if (fField->Line) {
    fField->Line->setReadOnly(fReadOnly);
    fField->Line->setEchoMode(fPasswordChar != 0 ? QLineEdit::Password : QLineEdit::Normal);
  }
  if (fField->Plain) fField->Plain->setReadOnly(fReadOnly);
  fField->Place(FieldRect(this, ClientRect()));
  // The selection goes in after the text because its positions refer to that text. It is the one
  // DestroyWnd saved, or one set from code while there was no field.
  fField->SetSel(fSelStart, fSelLength);
  ApplyFormatRect();
}

void TCustomEdit::DestroyWnd() {
  // Keeps the live selection for the next CreateWnd. The field is released before the inherited
  // call because it sits inside the window that call takes down.
  if (fField->Exists()) fField->GetSel(fSelStart, fSelLength);
  fField->Release();
  TWinControl::DestroyWnd();
}

void TCustomEdit::WMSize(TMessage& M) {
  TWinControl::WMSize(M);
  fField->Place(FieldRect(this, ClientRect()));
}

// Arrows and characters are claimed, but Return and Tab are not, so these remain dialog keys in a
// single-line box.
void TCustomEdit::WMGetDlgCode(TMessage& M) { M.Result = DLGC_WANTARROWS | DLGC_WANTCHARS | DLGC_HASSETSEL; }

void TCustomEdit::DefaultHandler(TMessage& M) {
  fField->NoteDefault(M);
  switch (M.Msg) {
    case WM_CUT: CutToClipboard(); return;
    case WM_COPY: CopyToClipboard(); return;
    case WM_PASTE: PasteFromClipboard(); return;
    case WM_CLEAR: ClearSelection(); return;
    case WM_UNDO:
    case EM_UNDO: Undo(); return;
    case EM_SETRECTNP:
      if (M.LParam != 0) {
        // The rectangle is copied, so the sender's pointer need only be valid during the message.
        // A zero LParam leaves the earlier rectangle in force.
        fFormatRect = *reinterpret_cast<const TRect*>(M.LParam);
        fHasFormatRect = true;
        ApplyFormatRect();
      }
      return;
    default: break;
  }
  TWinControl::DefaultHandler(M);
}

void TCustomEdit::ApplyFormatRect() {
  if (!fHasFormatRect || !fField->Line) return;
  const TRect c = ClientRect();
  // Turns the rectangle into distances from the client edges. In a client area of 100 by 20, the
  // rectangle (4, 2, 90, 18) gives margins of 4, 2, 10 and 2; an edge outside the client area
  // gives 0.
  fField->Line->setTextMargins(std::max(fFormatRect.Left, 0), std::max(fFormatRect.Top, 0),
                               std::max(c.Right - fFormatRect.Right, 0), std::max(c.Bottom - fFormatRect.Bottom, 0));
}

void TCustomEdit::DoEnter() {
  // Selecting comes before the inherited call, so whatever that runs finds the text already
  // selected and may change it. A memo is left out even with AutoSelect on.
  if (fAutoSelect && !MultiLine()) SelectAll();
  TWinControl::DoEnter();
}

void TCustomEdit::Change() {
  if (OnChange) OnChange(this);
}

void TCustomEdit::CMTextChanged(TMessage& M) {
  (void)M;
  if (fField->Exists()) {
    // After a user's edit the field already holds this text. The comparison avoids writing it
    // back, which would disturb the caret while typing.
    if (fField->Text().toStdString() != Text()) fField->SetText(Text());
  } else {
    // With no field to ask, the stored start is pulled back inside the new text and the stored
    // length is dropped.
    fSelStart = std::min<int32_t>(fSelStart, static_cast<int32_t>(CodePointCount(Text())));
    fSelLength = 0;
  }
  Change();
}

void TCustomEdit::CMEnabledChanged(TMessage& M) {
  TWinControl::CMEnabledChanged(M);
  fField->ApplyLook(this);
}

void TCustomEdit::CMFontChanged(TMessage& M) {
  TWinControl::CMFontChanged(M);
  fField->ApplyLook(this);
}

void TCustomEdit::CMColorChanged(TMessage& M) {
  TWinControl::CMColorChanged(M);
  fField->ApplyLook(this);
}

// A negative limit becomes 0, meaning none. The present text is not checked; the limit is applied
// in OnUserEdit.
void TCustomEdit::SetMaxLength(int32_t v) { fMaxLength = std::max(v, 0); }

void TCustomEdit::SetReadOnly(bool v) {
  fReadOnly = v;
  if (fField->Line) fField->Line->setReadOnly(v);
  if (fField->Plain) fField->Plain->setReadOnly(v);
}

void TCustomEdit::SetPasswordChar(char32_t v) {
  fPasswordChar = v;
  if (fField->Line) fField->Line->setEchoMode(v != 0 ? QLineEdit::Password : QLineEdit::Normal);
}

void TCustomEdit::SetCharCase(TEditCharCase v) {
  fCharCase = v;
  if (v == ecNormal) return;
  const QString q = QString::fromStdString(Text());
  // Converts the present text once; what is typed later is converted in OnUserEdit.
  SetText((v == ecUpperCase ? q.toUpper() : q.toLower()).toStdString());
}

int32_t TCustomEdit::SelStart() const {
  // While the field exists its own selection counts, as the user can move it without fSelStart
  // being updated.
  if (!fField->Exists()) return fSelStart;
  int32_t s = 0, l = 0;
  fField->GetSel(s, l);
  return s;
}

int32_t TCustomEdit::SelLength() const {
  if (!fField->Exists()) return fSelLength;
  int32_t s = 0, l = 0;
  fField->GetSel(s, l);
  return l;
}

void TCustomEdit::SetSelStart(int32_t v) {
  const int32_t n = static_cast<int32_t>(CodePointCount(Text()));
  fSelStart = std::clamp(v, 0, n);
  // Setting the start collapses the selection, so code that selects a range must set SelStart
  // first and SelLength second.
  fSelLength = 0;
  if (fField->Exists()) fField->SetSel(fSelStart, 0);
}

void TCustomEdit::SetSelLength(int32_t v) {
  const int32_t n = static_cast<int32_t>(CodePointCount(Text()));
  const int32_t s = SelStart();
  fSelStart = s;
  // The length stops at the end of the text: in "hello" with the start at 3, asking for 10 selects
  // 2.
  fSelLength = std::clamp(v, 0, n - s);
  if (fField->Exists()) fField->SetSel(fSelStart, fSelLength);
}

std::string TCustomEdit::SelText() const {
  const int32_t s = SelStart(), l = SelLength();
  // Positions count code points while Text is UTF-8, where "é" takes two bytes, so the cut is made
  // on a UTF-32 copy.
  const std::u32string u = QString::fromStdString(Text()).toStdU32String();
  if (s >= static_cast<int32_t>(u.size())) return {};
  return QString::fromStdU32String(u.substr(static_cast<size_t>(s), static_cast<size_t>(l))).toStdString();
}

void TCustomEdit::SetSelText(const std::string& v) {
  // The selection is read first because SetText may change it. In "hello" with start 1 and length
  // 3, inserting "ipp" gives "hippo" and leaves the caret at 4, behind the insertion.
  const int32_t s = SelStart(), l = SelLength();
  std::u32string u = QString::fromStdString(Text()).toStdU32String();
  const std::u32string ins = QString::fromStdString(v).toStdU32String();
  const size_t at = std::min(static_cast<size_t>(s), u.size());
  u.replace(at, std::min(static_cast<size_t>(l), u.size() - at), ins);
  SetText(QString::fromStdU32String(u).toStdString());
  SetSelStart(static_cast<int32_t>(at + ins.size()));
}

void TCustomEdit::SelectAll() {
  fSelStart = 0;
  fSelLength = static_cast<int32_t>(CodePointCount(Text()));
  if (fField->Exists()) fField->SetSel(fSelStart, fSelLength);
}

void TCustomEdit::ClearSelection() { SetSelText(""); }

void TCustomEdit::CopyToClipboard() {
  if (fField->Line) fField->Line->copy();
  if (fField->Plain) fField->Plain->copy();
}

void TCustomEdit::CutToClipboard() {
  if (fReadOnly) return;
  // Copying must come first, since clearing removes the selection. The deletion goes through
  // SetText rather than Qt's own cut, so it is handled like any other text change.
  CopyToClipboard();
  ClearSelection();
}

void TCustomEdit::PasteFromClipboard() {
  if (fReadOnly || !fField->Exists()) return;
  // Syncing is up only while Qt pastes; the finished result is then reported in one UserEdited()
  // call.
  fField->Syncing = true;
  if (fField->Line) fField->Line->paste();
  if (fField->Plain) fField->Plain->paste();
  fField->Syncing = false;
  // As if typed: the length limit and the character case apply.
  fField->UserEdited();
}

void TCustomEdit::Undo() {
  if (fReadOnly || !fField->Exists()) return;
  fField->Syncing = true;
  if (fField->Line) fField->Line->undo();
  if (fField->Plain) fField->Plain->undo();
  fField->Syncing = false;
  // Unlike a paste, the restored text skips OnUserEdit, so neither the limit nor the character
  // case is applied to it. CMTextChanged finds field and text equal and does not rewrite the
  // field.
  SetText(fField->StdText());
}

// ---------------------------------------------------------------------------
// TCustomMemo

namespace {

// The memo's lines: a view of its text, split at line feeds.
class TMemoStrings : public TStrings {
 public:
  // No lines are stored here: each read splits the memo's text again, and each change goes back
  // through SetText. A loop over all lines therefore splits the whole text at every step.
  explicit TMemoStrings(TCustomMemo* M) : fMemo(M) {}
  void Insert(int Index, const std::string& S) override {
    auto l = Split();
    // An Index equal to the count is allowed and appends; Delete, Get and Put need an existing
    // line.
    if (Index < 0 || Index > static_cast<int>(l.size())) throw EStringListError(Format(msg::ListIndexError, {Index}));
    l.insert(l.begin() + Index, S);
    Join(l);
  }
  void Delete(int Index) override {
    auto l = Split();
    if (Index < 0 || Index >= static_cast<int>(l.size())) throw EStringListError(Format(msg::ListIndexError, {Index}));
    l.erase(l.begin() + Index);
    Join(l);
  }
  void Clear() override { fMemo->SetText(""); }

 protected:
  std::string Get(int Index) const override {
    auto l = Split();
    if (Index < 0 || Index >= static_cast<int>(l.size())) throw EStringListError(Format(msg::ListIndexError, {Index}));
    return l[static_cast<size_t>(Index)];
  }
  int GetCount() const override { return static_cast<int>(Split().size()); }
  void Put(int Index, const std::string& S) override {
    auto l = Split();
    if (Index < 0 || Index >= static_cast<int>(l.size())) throw EStringListError(Format(msg::ListIndexError, {Index}));
    l[static_cast<size_t>(Index)] = S;
    Join(l);
  }
  std::string GetTextStr() const override {
    std::string r;
    // Each line gets a line feed here, the last one too, whereas Join puts them only between
    // lines. SetTextStr strips breaks at the end, so "a\nb" read as "a\nb\n" is stored as "a\nb"
    // again.
    for (const auto& s : Split()) r += s + "\n";
    return r;
  }
  void SetTextStr(const std::string& Value) override {
    std::string t = Value;
    while (!t.empty() && (t.back() == '\n' || t.back() == '\r')) t.pop_back();
    std::string out;
    for (char c : t)
      if (c != '\r') out += c;
    fMemo->SetText(out);
  }

 private:
  std::vector<std::string> Split() const {
    std::vector<std::string> l;
    const std::string& t = fMemo->Text();
    // Empty text counts as no lines, not as one empty line.
    if (t.empty()) return l;
    size_t start = 0;
    for (;;) {
      const size_t nl = t.find('\n', start);
      std::string line = t.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      l.push_back(line);
      // The last piece is added before the loop ends, so text ending in a line feed has a final
      // empty line: "a\nb\n" gives "a", "b" and "".
      if (nl == std::string::npos) break;
      start = nl + 1;
    }
    return l;
  }
  void Join(const std::vector<std::string>& l) {
    std::string t;
    for (size_t i = 0; i < l.size(); ++i) {
      if (i > 0) t += '\n';
      t += l[i];
    }
    fMemo->SetText(t);
  }
  // Not owned: the memo owns this object through fLines and so outlives it.
  TCustomMemo* fMemo;
};

}  // namespace

TCustomMemo::TCustomMemo(TComponent* AOwner) : TCustomEdit(AOwner) {
  fLines = std::make_unique<TMemoStrings>(this);
  // Sets the edit box's style again without csFixedHeight.
  SetControlStyle({csCaptureMouse, csClickEvents, csSetCaption, csDoubleClicks});
  fWidth = 185;
  fHeight = 89;
  fAutoSelect = false;
}

TCustomMemo::~TCustomMemo() = default;

void TCustomMemo::SetWordWrap(bool v) {
  fWordWrap = v;
  if (fField->Plain) fField->Plain->setLineWrapMode(v ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
}

void TCustomMemo::SetScrollBars(TScrollStyle v) {
  fScrollBars = v;
  if (fField->Plain) {
    const bool h = v == ssHorizontal || v == ssBoth, vv = v == ssVertical || v == ssBoth;
    // A bar is either always shown or always hidden; none appears just because the text outgrows
    // the memo.
    fField->Plain->setHorizontalScrollBarPolicy(h ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    fField->Plain->setVerticalScrollBarPolicy(vv ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
  }
}

void TCustomMemo::SetAlignment(TAlignment v) {
  fAlignment = v;
  if (fField->Plain) {
    // The document's option is read, changed and set back so that its other settings are kept.
    QTextOption o = fField->Plain->document()->defaultTextOption();
    o.setAlignment(v == taCenter ? Qt::AlignHCenter : v == taRightJustify ? Qt::AlignRight : Qt::AlignLeft);
    fField->Plain->document()->setDefaultTextOption(o);
  }
}

void TCustomMemo::WMGetDlgCode(TMessage& M) {
  M.Result = DLGC_WANTARROWS | DLGC_WANTCHARS | DLGC_HASSETSEL;
  // The flags are read at each query, so changing WantReturns or WantTabs takes effect without
  // recreating the window.
  if (fWantReturns) M.Result |= DLGC_WANTALLKEYS;
  if (fWantTabs) M.Result |= DLGC_WANTTAB;
}

void TCustomMemo::CreateWnd() {
  TCustomEdit::CreateWnd();
  // The setters only store their value while there is no field, so the stored values are applied
  // again once the inherited call has made one.
  SetWordWrap(fWordWrap);
  SetScrollBars(fScrollBars);
  SetAlignment(fAlignment);
}

}  // namespace plat
