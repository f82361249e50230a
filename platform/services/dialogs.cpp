// The common-dialog components, and the Qt implementation of the UI
// services (message boxes, file dialogs with hosted panels, folder browser,
// colour, font and printer set-up dialogs).
#include "platform/services/dialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFontDialog>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QLocale>
#include <QMessageBox>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QResizeEvent>
#include <QTranslator>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <map>
#include <utility>
#include <vector>

#include "platform/core/finally.h"
#include "platform/core/sysutils.h"
#include "platform/graphics/colors.h"
#include "platform/graphics/graphicsobjects.h"
#include "platform/services/printers.h"
#include "platform/windowing/application.h"
#include "platform/windowing/keys.h"
#include "platform/windowing/qtwindows.h"

namespace plat {

// ---------------------------------------------------------------------------
// Components

TCommonDialog::TCommonDialog(TComponent* AOwner) : TComponent(AOwner) {}
TCommonDialog::~TCommonDialog() = default;

TOpenDialog::TOpenDialog(TComponent* AOwner) : TCommonDialog(AOwner), fFiles(std::make_unique<TStringList>()) {}
TOpenDialog::~TOpenDialog() = default;

std::string TOpenDialog::FileName() const { return fSession != nullptr ? fSession->FilePath() : fFileName; }

int32_t TOpenDialog::FilterIndex() const { return fSession != nullptr ? fSession->FilterIndex() : fFilterIndex; }

void TOpenDialog::DoShow() {
  if (OnShow) OnShow(this);
}
void TOpenDialog::DoClose() {
  if (OnClose) OnClose(this);
}
bool TOpenDialog::CanClose() {
  bool ok = true;
  if (OnCanClose) OnCanClose(this, ok);
  return ok;
}
void TOpenDialog::SelectionChanged() {
  if (OnSelectionChange) OnSelectionChange(this);
}
void TOpenDialog::FolderChanged() {
  if (OnFolderChange) OnFolderChange(this);
}
void TOpenDialog::TypeChanged() {
  if (OnTypeChange) OnTypeChange(this);
}

bool TOpenDialog::Execute() { return DoExecute(fdkOpen); }

bool TOpenDialog::DoExecute(TFileDialogKind Kind) {
  TFileDialogRequest r;
  r.Kind = Kind;
  r.Title = fTitle;
  r.Filter = fFilter;
  r.FilterIndex = fFilterIndex < 1 ? 1 : fFilterIndex;
  r.InitialDir = fInitialDir;
  r.FileName = fFileName;
  r.DefaultExt = fDefaultExt;
  r.Options = fOptions;
  r.View = fView;
  r.ShowPlacesBar = fShowPlacesBar;
  r.SidePanel = fSidePanel;
  r.BottomPanel = fBottomPanel;
  // Each hook sees the running dialog through Session().
  auto with = [this](IFileDialogSession& s, auto&& fn) {
    IFileDialogSession* previous = fSession;
    fSession = &s;
    Finally restore([this, previous] { fSession = previous; });
    fn();
  };
  r.OnShow = [this, with](IFileDialogSession& s) { with(s, [this] { DoShow(); }); };
  r.OnClose = [this, with](IFileDialogSession& s) { with(s, [this] { DoClose(); }); };
  r.OnSelectionChange = [this, with](IFileDialogSession& s) { with(s, [this] { SelectionChanged(); }); };
  r.OnFolderChange = [this, with](IFileDialogSession& s) { with(s, [this] { FolderChanged(); }); };
  r.OnTypeChange = [this, with](IFileDialogSession& s) { with(s, [this] { TypeChanged(); }); };
  r.OnCanClose = [this, with](IFileDialogSession& s) {
    bool ok = true;
    with(s, [this, &ok] { ok = CanClose(); });
    return ok;
  };
  fFiles->Clear();
  TFileDialogResult result;
  if (!UIServices().FileDialog(r, result) || result.Files.empty()) return false;
  for (const std::string& f : result.Files) fFiles->Add(f);
  fFileName = result.Files.front();
  fFilterIndex = result.FilterIndex;
  fOptions -= TOpenOptions{ofReadOnly, ofExtensionDifferent};
  fOptions += result.Options * TOpenOptions{ofReadOnly, ofExtensionDifferent};
  return true;
}

TSaveDialog::TSaveDialog(TComponent* AOwner) : TOpenDialog(AOwner) {}
bool TSaveDialog::Execute() { return DoExecute(fdkSave); }

TColorDialog::TColorDialog(TComponent* AOwner) : TCommonDialog(AOwner) {}
bool TColorDialog::Execute() {
  TColor c = fColor;
  if (!UIServices().ColorDialog(c)) return false;
  fColor = c;
  return true;
}

TFontDialog::TFontDialog(TComponent* AOwner) : TCommonDialog(AOwner), fFont(std::make_unique<TFont>()) {}
TFontDialog::~TFontDialog() = default;
void TFontDialog::SetFont(TFont* v) { fFont->Assign(v); }
bool TFontDialog::Execute() {
  TFont f;
  f.Assign(fFont.get());
  if (!UIServices().FontDialog(f)) return false;
  fFont->Assign(&f);
  return true;
}

TPrinterSetupDialog::TPrinterSetupDialog(TComponent* AOwner) : TCommonDialog(AOwner) {}
bool TPrinterSetupDialog::Execute() { return UIServices().PrinterSetupDialog(*Printer()); }

// ---------------------------------------------------------------------------
// Qt services

namespace {

// The caption of an open dialog's read-only box in the language of the
// dialogs (the default locale LoadDialogTranslations sets): Qt's own
// translations have no such text.
QString ReadOnlyBoxCaption() {
  static const std::map<QLocale::Language, const char*> captions = {
      {QLocale::Czech, "Otevřít jen pro čtení"},
      {QLocale::Danish, "Åbn som skrivebeskyttet"},
      {QLocale::Dutch, "Openen als alleen-lezen"},
      {QLocale::Persian, "باز کردن به صورت فقط خواندنی"},
      {QLocale::Finnish, "Avaa vain luku -tilassa"},
      {QLocale::French, "Ouvrir en lecture seule"},
      {QLocale::German, "Schreibgeschützt öffnen"},
      {QLocale::Greek, "Άνοιγμα μόνο για ανάγνωση"},
      {QLocale::Hungarian, "Megnyitás csak olvasásra"},
      {QLocale::Italian, "Apri in sola lettura"},
      {QLocale::Japanese, "読み取り専用で開く"},
      {QLocale::Korean, "읽기 전용으로 열기"},
      {QLocale::Polish, "Otwórz tylko do odczytu"},
      {QLocale::Portuguese, "Abrir como somente leitura"},
      {QLocale::Russian, "Открыть только для чтения"},
      {QLocale::Spanish, "Abrir como de solo lectura"},
      {QLocale::Swedish, "Öppna som skrivskyddad"},
      {QLocale::Turkish, "Salt okunur olarak aç"},
  };
  const QLocale locale;
  if (locale.language() == QLocale::Chinese)
    return QString::fromUtf8(locale.script() == QLocale::TraditionalChineseScript ? "以唯讀方式開啟" : "以只读方式打开");
  const auto it = captions.find(locale.language());
  return it != captions.end() ? QString::fromUtf8(it->second) : QStringLiteral("Open as read-only");
}

// The language the message boxes' buttons speak: the one whose translations
// LoadDialogTranslations loaded last (English before and without them).
QLocale& MessageBoxLocale() {
  static QLocale locale(QLocale::English);
  return locale;
}

}  // namespace

std::string MsgDlgCaption(TMsgDlgType DlgType) {
  if (DlgType == mtCustom) return "";
  const int kind = DlgType == mtWarning ? 0 : DlgType == mtError ? 1 : DlgType == mtInformation ? 2 : 3;
  // Warning, Error, Information, Confirmation in the languages of the
  // dialogs' words (Qt's own translations have no such captions).
  using Captions = std::array<const char*, 4>;
  static const std::map<QLocale::Language, Captions> captions = {
      {QLocale::Czech, {"Varování", "Chyba", "Informace", "Potvrzení"}},
      {QLocale::Danish, {"Advarsel", "Fejl", "Information", "Bekræftelse"}},
      {QLocale::Dutch, {"Waarschuwing", "Fout", "Informatie", "Bevestiging"}},
      {QLocale::Persian, {"هشدار", "خطا", "اطلاعات", "تأیید"}},
      {QLocale::Finnish, {"Varoitus", "Virhe", "Tiedot", "Vahvistus"}},
      {QLocale::French, {"Avertissement", "Erreur", "Information", "Confirmation"}},
      {QLocale::German, {"Warnung", "Fehler", "Information", "Bestätigung"}},
      {QLocale::Greek, {"Προειδοποίηση", "Σφάλμα", "Πληροφορίες", "Επιβεβαίωση"}},
      {QLocale::Hungarian, {"Figyelmeztetés", "Hiba", "Információ", "Megerősítés"}},
      {QLocale::Italian, {"Avviso", "Errore", "Informazioni", "Conferma"}},
      {QLocale::Japanese, {"警告", "エラー", "情報", "確認"}},
      {QLocale::Korean, {"경고", "오류", "정보", "확인"}},
      {QLocale::Polish, {"Ostrzeżenie", "Błąd", "Informacja", "Potwierdzenie"}},
      {QLocale::Portuguese, {"Aviso", "Erro", "Informação", "Confirmação"}},
      {QLocale::Russian, {"Предупреждение", "Ошибка", "Информация", "Подтверждение"}},
      {QLocale::Spanish, {"Advertencia", "Error", "Información", "Confirmación"}},
      {QLocale::Swedish, {"Varning", "Fel", "Information", "Bekräftelse"}},
      {QLocale::Turkish, {"Uyarı", "Hata", "Bilgi", "Onay"}},
  };
  static const Captions english = {"Warning", "Error", "Information", "Confirmation"};
  static const Captions simplified = {"警告", "错误", "信息", "确认"};
  static const Captions traditional = {"警告", "錯誤", "資訊", "確認"};
  const QLocale& locale = MessageBoxLocale();
  const Captions* c = &english;
  if (locale.language() == QLocale::Chinese) {
    c = locale.script() == QLocale::TraditionalChineseScript ? &traditional : &simplified;
  } else if (const auto it = captions.find(locale.language()); it != captions.end()) {
    c = &it->second;
  }
  return (*c)[static_cast<size_t>(kind)];
}

namespace {

// The window dialogs belong to. Raises when there is no widget application
// to show them in, and on the offscreen platform (nobody could answer: a
// headless run that meets an unscripted dialog fails instead of hanging)
// unless the services were made to show dialogs there.
QWidget* DialogParent(bool ShowOffscreen, const std::string& What) {
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr)
    throw EInvalidOperation("Dialogs cannot be shown before the application is initialised: " + What);
  if (!ShowOffscreen && QGuiApplication::platformName() == QStringLiteral("offscreen"))
    throw EInvalidOperation("A dialog cannot be answered on the offscreen platform: " + What);
  return QApplication::activeWindow();
}

// For as long as a dialog of the window system's runs: the control of ours
// that holds the mouse (the press on a list that raised the question) lets
// it go, as it does before any modal window, and afterwards the buttons
// count as up, since their release went to the dialog. Otherwise the next
// press would still go to that control, and the click the user made
// elsewhere would be lost.
class TSystemDialogScope {
 public:
  TSystemDialogScope() { Mouse->SetCapture(nullptr); }
  ~TSystemDialogScope() {
    for (int32_t button : {VK_LBUTTON, VK_RBUTTON, VK_MBUTTON}) SetInputKeyState(button, false);
  }
  TSystemDialogScope(const TSystemDialogScope&) = delete;
  TSystemDialogScope& operator=(const TSystemDialogScope&) = delete;
};

// Runs Fn; an exception goes to the application's handler, as every entry
// from the window system into our code does.
template <typename F>
void Guarded(F&& Fn) {
  try {
    Fn();
  } catch (...) {
    Application->HandleException(nullptr);
  }
}

// Hosts a control of ours inside a Qt layout: the control's window becomes
// a child of the host and follows its size; Release gives it back.
class ControlHost : public QWidget {
 public:
  ControlHost(TWinControl* Control, QWidget* Parent) : QWidget(Parent), fControl(Control) {
    if (fControl->Parent() == nullptr && fControl->ParentWindow() == 0) fControl->SetParentWindow(GetDesktopWindow());
    fWidget = WidgetOf(fControl);
    fWasWindow = fWidget->isWindow();
    fWidget->setParent(this);
    fWidget->setProperty("platFixedSize", false);
    fWidget->setMinimumSize(0, 0);
    fWidget->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    setMinimumSize(std::max(fControl->Width(), 1), std::max(fControl->Height(), 1));
    fControl->SetBounds(0, 0, fControl->Width(), fControl->Height());
    fWidget->show();
  }
  ~ControlHost() override { Release(); }
  void Release() {
    if (!fWidget) return;
    fWidget->hide();
    fWidget->setParent(nullptr, fWasWindow ? Qt::Window : Qt::Widget);
    fWidget = nullptr;
  }

 protected:
  void resizeEvent(QResizeEvent* e) override {
    QWidget::resizeEvent(e);
    if (fWidget) Guarded([&] { fControl->SetBounds(0, 0, width(), height()); });
  }

 private:
  TWinControl* fControl;
  QPointer<QWidget> fWidget;
  bool fWasWindow = true;
};

class QtFileDialog;

class QtFileSession : public IFileDialogSession {
 public:
  explicit QtFileSession(QtFileDialog* Dialog) : fDialog(Dialog) {}
  std::string FilePath() const override;
  std::string Folder() const override;
  std::string TypedText() const override;
  void SetTypedText(const std::string& Text) override;
  int32_t FilterIndex() const override;
  TFileDialogView View() const override;
  void SetView(TFileDialogView View) override;
  TRect ControlsRect() const override;
  void FocusFileName() override;

 private:
  QtFileDialog* fDialog;
};

class QtFileDialog : public QFileDialog {
 public:
  QtFileDialog(const TFileDialogRequest& Request, QWidget* Parent)
      : QFileDialog(Parent), fRequest(Request), fSession(this) {}
  QStringList NameFilters;
  const TFileDialogRequest& Request() const { return fRequest; }
  QtFileSession& Session() { return fSession; }
  QLineEdit* NameEdit() const { return findChild<QLineEdit*>(QStringLiteral("fileNameEdit")); }
  // The entry becoming current, while the change is reported.
  bool Changing = false;
  QString ChangingTo;
  // The list's view as last set, and the panels of the caller.
  TFileDialogView ListView = fdvDefault;
  std::vector<QWidget*> Hosts;

  // Shows the file list as View asks: Qt's list and details pages, the
  // list page in icon mode for the icon sizes, and in rows of 48-pixel
  // icons with the names beside them for tiles.
  void ApplyView(TFileDialogView View) {
    ListView = View;
    if (View == fdvDefault) return;
    setViewMode(View == fdvDetails ? QFileDialog::Detail : QFileDialog::List);
    auto* list = findChild<QListView*>(QStringLiteral("listView"));
    if (list == nullptr || View == fdvDetails) return;
    int icon = 16;
    switch (View) {
      case fdvMediumIcons: icon = 48; break;
      case fdvLargeIcons: icon = 96; break;
      case fdvExtraLargeIcons: icon = 256; break;
      case fdvTiles: icon = 48; break;
      default: break;
    }
    const bool iconMode = View == fdvMediumIcons || View == fdvLargeIcons || View == fdvExtraLargeIcons;
    list->setViewMode(iconMode ? QListView::IconMode : QListView::ListMode);
    list->setIconSize(QSize(icon, icon));
    list->setFlow(iconMode || View == fdvTiles ? QListView::LeftToRight : QListView::TopToBottom);
    list->setWrapping(true);
    list->setResizeMode(QListView::Adjust);
    list->setMovement(QListView::Static);
    list->setWordWrap(iconMode);
    list->setGridSize(View == fdvTiles ? QSize(240, 56) : iconMode ? QSize(icon + 64, icon + 40) : QSize());
  }

 public:
  void accept() override {
    if (fRequest.OnCanClose) {
      bool ok = true;
      Guarded([&] { ok = fRequest.OnCanClose(fSession); });
      if (!ok) return;
    }
    QFileDialog::accept();
  }

 protected:
  void showEvent(QShowEvent* e) override {
    QFileDialog::showEvent(e);
    if (!fShown && fRequest.OnShow) {
      fShown = true;
      Guarded([&] { fRequest.OnShow(fSession); });
    }
  }

 private:
  const TFileDialogRequest& fRequest;
  QtFileSession fSession;
  bool fShown = false;
};

std::string QtFileSession::FilePath() const {
  // While the current file changes, the selection still names the one
  // before (a click makes the file current first and selects it after).
  if (fDialog->Changing) return fDialog->ChangingTo.toStdString();
  const QStringList sel = fDialog->selectedFiles();
  if (!sel.isEmpty()) return sel.front().toStdString();
  return "";
}
std::string QtFileSession::Folder() const { return fDialog->directory().absolutePath().toStdString(); }
std::string QtFileSession::TypedText() const {
  QLineEdit* e = fDialog->NameEdit();
  return e != nullptr ? e->text().toStdString() : std::string();
}
void QtFileSession::SetTypedText(const std::string& Text) {
  if (QLineEdit* e = fDialog->NameEdit()) e->setText(QString::fromStdString(Text));
}
int32_t QtFileSession::FilterIndex() const {
  // The type box's entry: with the patterns hidden, the selected filter's
  // text is the description alone, which names no entry of the list.
  if (auto* types = fDialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo")))
    if (types->currentIndex() >= 0 && types->currentIndex() < fDialog->NameFilters.size())
      return static_cast<int32_t>(types->currentIndex()) + 1;
  const qsizetype i = fDialog->NameFilters.indexOf(fDialog->selectedNameFilter());
  return i < 0 ? fDialog->Request().FilterIndex : static_cast<int32_t>(i) + 1;
}
TFileDialogView QtFileSession::View() const {
  if (fDialog->ListView != fdvDefault) return fDialog->ListView;
  return fDialog->viewMode() == QFileDialog::Detail ? fdvDetails : fdvList;
}
void QtFileSession::SetView(TFileDialogView View) { fDialog->ApplyView(View); }
void QtFileSession::FocusFileName() {
  if (QLineEdit* e = fDialog->NameEdit()) e->setFocus(Qt::OtherFocusReason);
}
TRect QtFileSession::ControlsRect() const {
  // The union of the cells of the dialog's layout, without the hosted
  // panels (the size grip in the corner is no cell).
  QRect r;
  if (QLayout* layout = fDialog->layout())
    for (int i = 0; i < layout->count(); ++i) {
      QLayoutItem* item = layout->itemAt(i);
      QWidget* w = item->widget();
      if (w != nullptr && (!w->isVisible() ||
                           std::find(fDialog->Hosts.begin(), fDialog->Hosts.end(), w) != fDialog->Hosts.end()))
        continue;
      if (!item->isEmpty()) r = r.united(item->geometry());
    }
  if (r.isEmpty()) return TRect{0, 0, 0, 0};
  return TRect{r.left(), r.top(), r.right() + 1, r.bottom() + 1};
}

// "Description (*.a *.b)" for Qt, which shows the description alone
// (HideNameFilterDetails). A description that ends with its patterns in
// brackets, separated by ";" or blanks ("JPEG (*.jpg;*.jpeg)"), loses them
// first: the entry shows "JPEG", never a list of dozens of patterns cut at
// the box's edge.
QString QtNameFilter(const std::string& Description, const std::string& Patterns) {
  const auto normal = [](QString p) {
    p.replace(QLatin1Char(';'), QLatin1Char(' '));
    return p.simplified();
  };
  const QString pats = normal(QString::fromStdString(Patterns));
  QString desc = QString::fromStdString(Description).trimmed();
  const qsizetype open = desc.lastIndexOf(QLatin1Char('('));
  if (open > 0 && desc.endsWith(QLatin1Char(')')) &&
      normal(desc.mid(open + 1, desc.size() - open - 2)) == pats)
    desc = desc.left(open).trimmed();
  return desc + QStringLiteral(" (") + pats + QStringLiteral(")");
}

QColor QtColorOf(TColor c) {
  const uint32_t rgb = ColorToRGBValue(c);
  return QColor(static_cast<int>(rgb & 0xFF), static_cast<int>((rgb >> 8) & 0xFF),
                static_cast<int>((rgb >> 16) & 0xFF));
}

class QtUIServices : public IUIServices {
 public:
  explicit QtUIServices(bool ShowOffscreen) : fShowOffscreen(ShowOffscreen) {}
  TModalResult MessageDlg(const TMessageDlgRequest& Request) override {
    TSystemDialogScope scope;
    QMessageBox box(DialogParent(fShowOffscreen, "message box \"" + Request.Text + "\""));
    switch (Request.DlgType) {
      case mtWarning: box.setIcon(QMessageBox::Warning); break;
      case mtError: box.setIcon(QMessageBox::Critical); break;
      case mtInformation: box.setIcon(QMessageBox::Information); break;
      case mtConfirmation: box.setIcon(QMessageBox::Question); break;
      case mtCustom: box.setIcon(QMessageBox::NoIcon); break;
    }
    std::string caption = Request.Caption;
    if (caption.empty()) caption = Application->Title();
    box.setWindowTitle(QString::fromStdString(caption));
    box.setText(QString::fromStdString(Request.Text));
    std::map<QAbstractButton*, TMsgDlgBtn> buttons;
    static const std::pair<TMsgDlgBtn, QMessageBox::StandardButton> kStandard[] = {
        {mbYes, QMessageBox::Yes},           {mbNo, QMessageBox::No},        {mbOK, QMessageBox::Ok},
        {mbCancel, QMessageBox::Cancel},     {mbAbort, QMessageBox::Abort},  {mbRetry, QMessageBox::Retry},
        {mbIgnore, QMessageBox::Ignore},     {mbAll, QMessageBox::NoButton}, {mbNoToAll, QMessageBox::NoToAll},
        {mbYesToAll, QMessageBox::YesToAll}, {mbHelp, QMessageBox::Help},    {mbClose, QMessageBox::Close}};
    TMsgDlgButtons set = Request.Buttons;
    if (set.Empty()) set.Include(mbOK);
    QAbstractButton* first = nullptr;
    QAbstractButton* def = nullptr;
    for (const auto& [b, qtb] : kStandard) {
      if (!set.Contains(b)) continue;
      QAbstractButton* qb =
          qtb != QMessageBox::NoButton
              ? static_cast<QAbstractButton*>(box.addButton(qtb))
              : static_cast<QAbstractButton*>(box.addButton(QStringLiteral("All"), QMessageBox::AcceptRole));
      buttons[qb] = b;
      if (first == nullptr) first = qb;
      if (b == Request.DefaultButton) def = qb;
    }
    box.setDefaultButton(qobject_cast<QPushButton*>(def != nullptr ? def : first));
    for (TMsgDlgBtn esc : {mbCancel, mbNo, mbOK, mbClose})
      if (set.Contains(esc)) {
        for (auto& [qb, b] : buttons)
          if (b == esc) box.setEscapeButton(qb);
        break;
      }
    box.exec();
    auto it = buttons.find(box.clickedButton());
    if (it == buttons.end()) return set.Contains(mbCancel) || !set.Contains(mbNo) ? mrCancel : mrNo;
    return ModalResultOfButton(it->second);
  }

  bool FileDialog(const TFileDialogRequest& Request, TFileDialogResult& Result) override {
    TSystemDialogScope scope;
    QtFileDialog dlg(Request, DialogParent(fShowOffscreen, "file dialog \"" + Request.Title + "\""));
    dlg.setOption(QFileDialog::DontUseNativeDialog, true);
    // Filter entries show their description as given, without the patterns.
    dlg.setOption(QFileDialog::HideNameFilterDetails, true);
    // Without a title the dialog's own, in the language of the loaded
    // translations ("Öffnen", "Speichern unter").
    dlg.setWindowTitle(!Request.Title.empty() ? QString::fromStdString(Request.Title)
                       : Request.Kind == fdkSave ? QFileDialog::tr("Save As")
                                                 : QFileDialog::tr("Open"));
    const TOpenOptions o = Request.Options;
    if (Request.Kind == fdkSave) {
      dlg.setAcceptMode(QFileDialog::AcceptSave);
      dlg.setFileMode(QFileDialog::AnyFile);
      dlg.setOption(QFileDialog::DontConfirmOverwrite, !o.Contains(ofOverwritePrompt));
    } else {
      dlg.setAcceptMode(QFileDialog::AcceptOpen);
      dlg.setFileMode(o.Contains(ofAllowMultiSelect) ? QFileDialog::ExistingFiles
                      : o.Contains(ofFileMustExist)  ? QFileDialog::ExistingFile
                                                     : QFileDialog::AnyFile);
    }
    if (o.Contains(ofNoDereferenceLinks)) dlg.setOption(QFileDialog::DontResolveSymlinks, true);
    if (o.Contains(ofForceShowHidden)) dlg.setFilter(dlg.filter() | QDir::Hidden);
    for (const auto& [desc, pats] : ParseDialogFilter(Request.Filter)) dlg.NameFilters << QtNameFilter(desc, pats);
    if (!dlg.NameFilters.isEmpty()) {
      dlg.setNameFilters(dlg.NameFilters);
      const qsizetype idx = std::clamp<qsizetype>(Request.FilterIndex, 1, dlg.NameFilters.size()) - 1;
      dlg.selectNameFilter(dlg.NameFilters[idx]);
    }
    std::string baseExt = Request.DefaultExt;
    if (!baseExt.empty() && baseExt.front() == '.') baseExt.erase(0, 1);
    // A save dialog adds the chosen entry's extension to a bare name, from
    // the first entry shown on (as after a change of entry).
    std::string ext = baseExt;
    if (Request.Kind == fdkSave && !ext.empty()) ext = EntryDefaultExt(Request.Filter, Request.FilterIndex, baseExt);
    if (!ext.empty()) dlg.setDefaultSuffix(QString::fromStdString(ext));
    if (Request.View != fdvDefault) dlg.ApplyView(Request.View);
    // The details' size, type and date columns as wide as their texts (the
    // design widths cut "47.3 KiB" to "47....KiB"); the name takes the rest.
    if (auto* tree = dlg.findChild<QTreeView*>(QStringLiteral("treeView"))) {
      QHeaderView* header = tree->header();
      header->setStretchLastSection(false);
      header->setSectionResizeMode(0, QHeaderView::Stretch);
      for (int c = 1; c < header->count(); ++c) header->setSectionResizeMode(c, QHeaderView::ResizeToContents);
    }
    if (!Request.ShowPlacesBar) dlg.setSidebarUrls({});
    if (!Request.InitialDir.empty()) dlg.setDirectory(QString::fromStdString(Request.InitialDir));
    if (!Request.FileName.empty()) dlg.selectFile(QString::fromStdString(Request.FileName));

    // The folder box shows a path of 40 characters whole (it elides
    // longer ones in the middle), and the type box its longest entry: the
    // dialog widens for them, in any language, rather than cutting them.
    if (auto* lookIn = dlg.findChild<QComboBox*>(QStringLiteral("lookInCombo"))) {
      const QFontMetrics fm(lookIn->font());
      lookIn->setMinimumWidth(fm.horizontalAdvance(QString(40, QLatin1Char('x'))) + lookIn->iconSize().width() + 40);
    }
    if (auto* types = dlg.findChild<QComboBox*>(QStringLiteral("fileTypeCombo")))
      types->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // The Help button, and the read-only box of an open dialog.
    if (o.Contains(ofShowHelp))
      if (auto* box = dlg.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"))) {
        box->addButton(QDialogButtonBox::Help);
        QObject::connect(box, &QDialogButtonBox::helpRequested, &dlg, [&] {
          if (Request.OnHelp) Guarded([&] { Request.OnHelp(dlg.Session()); });
        });
      }
    QCheckBox* readOnly = nullptr;
    if (Request.Kind == fdkOpen && !o.Contains(ofHideReadOnly)) {
      readOnly = new QCheckBox(ReadOnlyBoxCaption(), &dlg);
      readOnly->setObjectName(QStringLiteral("readOnlyCheck"));
      readOnly->setChecked(o.Contains(ofReadOnly));
      if (auto* grid = qobject_cast<QGridLayout*>(dlg.layout())) grid->addWidget(readOnly, grid->rowCount(), 1);
    }

    // Hosted panels: right of everything, and under everything.
    std::vector<ControlHost*> hosts;
    if (auto* grid = qobject_cast<QGridLayout*>(dlg.layout())) {
      const int rows = grid->rowCount();
      const int cols = grid->columnCount();
      if (Request.SidePanel != nullptr) {
        // Beside the list, below the row of the folder box and its buttons
        // (that row keeps its own height and width).
        hosts.push_back(new ControlHost(Request.SidePanel, &dlg));
        grid->addWidget(hosts.back(), 1, cols, std::max(1, rows - 1), 1);
      }
      if (Request.BottomPanel != nullptr) {
        hosts.push_back(new ControlHost(Request.BottomPanel, &dlg));
        grid->addWidget(hosts.back(), rows, 0, 1, cols + (Request.SidePanel != nullptr ? 1 : 0));
      }
    }
    for (ControlHost* h : hosts) dlg.Hosts.push_back(h);
    QObject::connect(&dlg, &QFileDialog::currentChanged, [&](const QString& Path) {
      if (!Request.OnSelectionChange) return;
      // The handler sees the entry that became current.
      dlg.Changing = true;
      dlg.ChangingTo = Path;
      Guarded([&] { Request.OnSelectionChange(dlg.Session()); });
      dlg.Changing = false;
    });
    QObject::connect(&dlg, &QFileDialog::directoryEntered, [&](const QString&) {
      if (Request.OnFolderChange) Guarded([&] { Request.OnFolderChange(dlg.Session()); });
    });
    QObject::connect(&dlg, &QFileDialog::filterSelected, [&](const QString&) {
      // A save dialog adds the chosen entry's extension to a bare name.
      if (Request.Kind == fdkSave && !ext.empty()) {
        ext = EntryDefaultExt(Request.Filter, dlg.Session().FilterIndex(), baseExt);
        dlg.setDefaultSuffix(QString::fromStdString(ext));
      }
      if (Request.OnTypeChange) Guarded([&] { Request.OnTypeChange(dlg.Session()); });
    });

    const bool ok = dlg.exec() == QDialog::Accepted;
    if (Request.OnClose) Guarded([&] { Request.OnClose(dlg.Session()); });
    const int32_t index = dlg.Session().FilterIndex();
    for (ControlHost* h : hosts) h->Release();
    if (!ok) return false;
    Result.Files.clear();
    for (const QString& f : dlg.selectedFiles()) Result.Files.push_back(f.toStdString());
    if (Result.Files.empty()) return false;
    Result.FilterIndex = index;
    Result.Options = TOpenOptions();
    if (readOnly != nullptr && readOnly->isChecked()) Result.Options.Include(ofReadOnly);
    if (!ext.empty()) {
      const QString suffix = QFileInfo(QString::fromStdString(Result.Files.front())).suffix();
      if (suffix.compare(QString::fromStdString(ext), Qt::CaseInsensitive) != 0)
        Result.Options.Include(ofExtensionDifferent);
    }
    return true;
  }

  std::optional<std::string> BrowseForFolder(const std::string& Title, const std::string& InitialDir) override {
    TSystemDialogScope scope;
    const QString dir = QFileDialog::getExistingDirectory(
        DialogParent(fShowOffscreen, "folder browser \"" + Title + "\""), QString::fromStdString(Title),
        QString::fromStdString(InitialDir), QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
    if (dir.isEmpty()) return std::nullopt;
    return dir.toStdString();
  }

  bool ColorDialog(TColor& Color) override {
    TSystemDialogScope scope;
    const QColor c = QColorDialog::getColor(QtColorOf(Color), DialogParent(fShowOffscreen, "colour dialog"), QString(),
                                            QColorDialog::DontUseNativeDialog);
    if (!c.isValid()) return false;
    Color = static_cast<TColor>(static_cast<uint32_t>(c.red()) | (static_cast<uint32_t>(c.green()) << 8) |
                                (static_cast<uint32_t>(c.blue()) << 16));
    return true;
  }

  bool FontDialog(TFont& Font) override {
    TSystemDialogScope scope;
    QFont initial(QString::fromStdString(Font.Name()));
    if (Font.Size() > 0) initial.setPointSize(Font.Size());
    const TFontStyles st = Font.Style();
    initial.setBold(st.Contains(fsBold));
    initial.setItalic(st.Contains(fsItalic));
    initial.setUnderline(st.Contains(fsUnderline));
    initial.setStrikeOut(st.Contains(fsStrikeOut));
    bool ok = false;
    const QFont f = QFontDialog::getFont(&ok, initial, DialogParent(fShowOffscreen, "font dialog"), QString(),
                                         QFontDialog::DontUseNativeDialog);
    if (!ok) return false;
    Font.SetName(f.family().toStdString());
    if (f.pointSize() > 0) Font.SetSize(f.pointSize());
    TFontStyles s;
    if (f.bold()) s.Include(fsBold);
    if (f.italic()) s.Include(fsItalic);
    if (f.underline()) s.Include(fsUnderline);
    if (f.strikeOut()) s.Include(fsStrikeOut);
    Font.SetStyle(s);
    return true;
  }

  bool ListChoiceDialog(const TListChoiceRequest& Request, int32_t& Index) override {
    TSystemDialogScope scope;
    QInputDialog dlg(DialogParent(fShowOffscreen, "list \"" + Request.Title + "\""));
    dlg.setWindowTitle(QString::fromStdString(Request.Title));
    dlg.setLabelText(QString::fromStdString(Request.Prompt));
    QStringList items;
    for (const std::string& item : Request.Items) items << QString::fromStdString(item);
    dlg.setComboBoxItems(items);
    dlg.setOption(QInputDialog::UseListViewForComboBoxItems, true);
    if (Request.ItemIndex >= 0 && Request.ItemIndex < items.size()) dlg.setTextValue(items[Request.ItemIndex]);
    if (items.isEmpty() || dlg.exec() != QDialog::Accepted) return false;
    const qsizetype chosen = items.indexOf(dlg.textValue());
    if (chosen < 0) return false;
    Index = static_cast<int32_t>(chosen);
    return true;
  }

  bool ListMultiChoiceDialog(const TListChoiceRequest& Request, std::vector<int32_t>& Indices) override {
    TSystemDialogScope scope;
    QWidget* parent = DialogParent(fShowOffscreen, "list \"" + Request.Title + "\"");
    if (Request.Items.empty()) return false;
    QDialog dlg(parent);
    dlg.setWindowTitle(QString::fromStdString(Request.Title));
    auto* layout = new QVBoxLayout(&dlg);
    layout->addWidget(new QLabel(QString::fromStdString(Request.Prompt), &dlg));
    auto* list = new QListWidget(&dlg);
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    for (const std::string& item : Request.Items) list->addItem(QString::fromStdString(item));
    if (Request.ItemIndex >= 0 && Request.ItemIndex < list->count()) list->setCurrentRow(Request.ItemIndex);
    layout->addWidget(list);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dlg);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
    // OK needs at least one entry.
    QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
    ok->setEnabled(!list->selectedItems().isEmpty());
    QObject::connect(list, &QListWidget::itemSelectionChanged, ok,
                     [list, ok] { ok->setEnabled(!list->selectedItems().isEmpty()); });
    layout->addWidget(buttons);
    if (dlg.exec() != QDialog::Accepted) return false;
    std::vector<int32_t> chosen;
    for (int row = 0; row < list->count(); ++row)
      if (list->item(row)->isSelected()) chosen.push_back(row);
    if (chosen.empty()) return false;
    Indices = std::move(chosen);
    return true;
  }

  bool PrinterSetupDialog(TPrinter& Printer) override {
    TSystemDialogScope scope;
    QWidget* parent = DialogParent(fShowOffscreen, "printer set-up dialog");
    QPrinter qp;
    if (Printer.PrinterIndex() >= 0) {
      const QString name = QString::fromStdString(Printer.Device().Name());
      if (QPrinterInfo::availablePrinterNames().contains(name))
        qp.setPrinterName(name);
      else
        qp.setOutputFormat(QPrinter::PdfFormat);
      // The PDF printer proposes the file its next print goes to (not a
      // name of the dialog's own).
      if (auto* pdf = dynamic_cast<TPdfPrinterDevice*>(&Printer.Device()))
        qp.setOutputFileName(QString::fromStdString(pdf->NextFile(Printer.Title())));
    }
    qp.setCopyCount(Printer.Copies());
    qp.setPageOrientation(Printer.Orientation() == poLandscape ? QPageLayout::Landscape : QPageLayout::Portrait);
    QPrintDialog dlg(&qp, parent);
    dlg.setOption(QAbstractPrintDialog::PrintToFile, true);
    if (dlg.exec() != QDialog::Accepted) return false;
    // The device the user chose: a system printer by name, else the PDF file.
    const std::string chosen = qp.outputFormat() == QPrinter::PdfFormat ? "PDF file" : qp.printerName().toStdString();
    for (int32_t i = 0; i < Printer.DeviceCount(); ++i)
      if (Printer.Devices(i)->Name() == chosen) {
        if (i != Printer.PrinterIndex()) Printer.SetPrinterIndex(i);
        // A file named in the dialog is where the PDF prints go.
        if (auto* pdf = dynamic_cast<TPdfPrinterDevice*>(Printer.Devices(i));
            pdf != nullptr && !qp.outputFileName().isEmpty())
          pdf->SetOutputFile(qp.outputFileName().toStdString());
        break;
      }
    Printer.SetCopies(qp.copyCount());
    Printer.SetOrientation(qp.pageLayout().orientation() == QPageLayout::Landscape ? poLandscape : poPortrait);
    return true;
  }

 private:
  bool fShowOffscreen;
};

}  // namespace

bool LoadDialogTranslations(const std::string& Locale) {
  static QTranslator* loaded = nullptr;
  if (QCoreApplication::instance() == nullptr) return false;
  const QLocale locale = Locale.empty() ? QLocale::system() : QLocale(QString::fromStdString(Locale));
  QLocale::setDefault(locale);
  // Grouped numbers of our own texts (file and colour counts, sizes) take
  // the language's thousands separator: "16.777.216" in German. One that is
  // no ASCII character (a narrow or no-break space) becomes a space.
  const QString group = locale.groupSeparator();
  if (group.isEmpty())
    SetThousandSeparator('\0');
  else
    SetThousandSeparator(group.size() == 1 && group[0].unicode() < 0x80 ? static_cast<char>(group[0].unicode()) : ' ');
  // And its decimal separator ("6,267" in German, where "6.267" reads as
  // six thousand); files are written with their own fixed point.
  const QString point = locale.decimalPoint();
  SetDecimalSeparator(point.size() == 1 && (point[0] == QLatin1Char(',') || point[0] == QLatin1Char('.'))
                          ? static_cast<char>(point[0].unicode())
                          : '.');
  if (loaded != nullptr) {
    QCoreApplication::removeTranslator(loaded);
    delete loaded;
    loaded = nullptr;
  }
  MessageBoxLocale() = QLocale(QLocale::English);
  auto t = std::make_unique<QTranslator>();
  if (!t->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
               QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    return false;
  loaded = t.release();
  QCoreApplication::installTranslator(loaded);
  // The boxes' captions in the language of their buttons.
  MessageBoxLocale() = locale;
  return true;
}

std::unique_ptr<IUIServices> CreateQtUIServices(bool ShowOffscreen) {
  return std::make_unique<QtUIServices>(ShowOffscreen);
}

}  // namespace plat
