// The dialogs on a real X server driven by the server's own key presses and
// pointer clicks (XTEST), as a user drives them: the save dialog's advanced
// button opens the page of the type chosen in the dialog; Ctrl+Tab,
// Ctrl+Shift+Tab and the arrows on the tab row change the page; the
// processing preview dialog given a smaller size than its controls need
// keeps that size.
#include <gtest/gtest.h>

#include <unistd.h>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QFileDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>
#include <QTreeView>
#include <QWidget>
#include <QWindow>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "imaging/dialogs/dialogwords.h"
#include "imaging/dialogs/previewsdialog.h"
#include "imaging/dialogs/procpreviews.h"
#include "imaging/dialogs/savedialog.h"
#include "imaging/formats/registry.h"
#include "imaging/io/iounit.h"
#include "imaging/io/redarazio.h"
#include "imaging/model/iebitmap.h"
#include "imaging/model/messages.h"
#include "imaging/processing/proc.h"
#include "imaging/processing/procunit.h"
#include "imaging/routines/graphfilter.h"
#include "platform/services/comctrls.h"
#include "platform/services/stdctrls.h"
#include "platform/services/uiservices.h"
#include "platform/windowing/application.h"
#include "tests/dialogs/xserver/dialogs_x.h"
#include "tests/dialogs/xserver/windowsizes_x.h"
#include "tests/support/guiloop.h"
#include "tests/support/testdata.h"
#include "tests/support/xserver.h"
#include "tests/support/xtestinput.h"

namespace ie {
namespace {

namespace fs = std::filesystem;
using testsupport::XTestInput;

constexpr uint32_t kKeySymTab = 0xff09, kKeySymLeft = 0xff51, kKeySymRight = 0xff53, kKeySymShift = 0xffe1;

// The screen point at the middle of a control of ours, or of a Qt widget.
QPoint MiddleOf(TControl* C) {
  const TPoint p = C->ClientToScreen(TPoint{C->Width() / 2, C->Height() / 2});
  return QPoint(p.X, p.Y);
}
QPoint MiddleOf(QWidget* W) { return W->mapToGlobal(W->rect().center()); }

// W is on the screen: its window is mapped and the program was told so
// (its first exposure), so a click there reaches it.
bool Exposed(QWidget* W) {
  return W != nullptr && W->isVisible() && W->window()->windowHandle() != nullptr &&
         W->window()->windowHandle()->isExposed();
}

// The visible top-level window titled Caption (a form's), once it is on
// the screen and has the keyboard.
QWidget* ShownAndActive(const std::string& Caption) {
  for (QWidget* t : QApplication::topLevelWidgets())
    if (t->isVisible() && t->windowTitle().toStdString() == Caption)
      return Exposed(t) && QApplication::activeWindow() == t ? t : nullptr;
  return nullptr;
}

bool ClickAt(XTestInput& X, QPoint P) { return X.Click(static_cast<int16_t>(P.x()), static_cast<int16_t>(P.y())); }

// Types Text (lower-case letters, digits and ".") key by key.
bool Type(XTestInput& X, const std::string& Text) {
  for (char c : Text)
    if (!X.Tap(static_cast<uint32_t>(static_cast<unsigned char>(c)))) return false;
  return true;
}

class DialogKeysOnX : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    IEInitializeRedarAzIO();
    IERegisterFormatCodecs();
    IERegisterProcessingUnits();
    IERegisterDialogWords(IEFillTranslatedWords);
    IEFillDialogWords();
    IEInitFilterPresets();
    IEInstallPreviewsDialog();
    IEInstallProcPreviewsDialog();
  }
  static void TearDownTestSuite() {
    IEFreeFilterPresets();
    IEFinalizeRedarAzIO();
  }
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(testsupport::RequireXServer());
    ASSERT_EQ(input.Error(), "");
    qApp->installEventFilter(&releases);
    SetUIServices(nullptr);  // the real dialogs
    TRedarAzIO io(nullptr);
    io.SetAttachedIEBitmap(&photo);
    io.LoadFromFile(testsupport::TestDataFile("photos/coffee_64x48.jpg"));
    ASSERT_EQ(photo.Width(), 64);
  }
  void TearDown() override {
    qApp->removeEventFilter(&releases);
    LoadDialogTranslations("C");
  }

  // The key releases Qt handed to the program's windows. The server
  // delivers a tap's presses and releases in order: once its last release
  // has arrived, the keys before it were handled.
  struct KeyReleases : QObject {
    int count = 0;
    bool eventFilter(QObject* O, QEvent* E) override {
      if (E->type() == QEvent::KeyRelease && O->isWindowType()) ++count;
      return false;
    }
  } releases;

  // Calls Step every 50 ms until it answers true. A step that waits for
  // an event (a window mapped, a size taken) waits as long as it takes up
  // to a generous deadline, however loaded the machine: then it fails and
  // the dialogs are ended rather than the test hanging.
  void Every50ms(std::function<bool()> Step) {
    fStep = std::move(Step);
    fDeadline = QDeadlineTimer(std::chrono::seconds(180));
    fTick = [this] {
      if (fDeadline.hasExpired()) {
        ADD_FAILURE() << "the dialogs never reached the step's end";
        for (int i = 0; i < 5; ++i)
          if (auto* f = dynamic_cast<TCustomForm*>(Screen->ActiveForm()); f != nullptr && f->Visible())
            f->SetModalResult(mrCancel);
        if (QWidget* m = QApplication::activeModalWidget()) m->close();
        return;
      }
      if (fStep()) return;
      QTimer::singleShot(50, &timers, fTick);
    };
    QTimer::singleShot(50, &timers, fTick);
  }

  XTestInput input;
  TIEBitmap photo;
  QObject timers;

 private:
  std::function<bool()> fStep;
  std::function<void()> fTick;
  QDeadlineTimer fDeadline;
};

// The program's way: the save dialog starts on JPEG with an empty name and
// the photo's component attached; the user picks a type in the dialog's
// type box, or types a name with an extension, then clicks "Advanced...".
// The save-parameters dialog shows the page of that type.
TEST_F(DialogKeysOnX, SaveDialogAdvancedOpensThePageOfTheChosenType) {
  const fs::path dir = fs::temp_directory_path() / "advanced_x";
  fs::create_directories(dir);
  struct Case {
    const char* how;   // "type:" + entry text, or "name:" + typed name
    TPreviewParam page;
  } const cases[] = {
      {"type:TIFF Bitmap", ppTIFF},
      {"name:photo.tif", ppTIFF},
      {"type:Portable Network Graphics", ppPNG},
      {"name:photo.bmp", ppBMP},
  };
  for (const char* locale : {"en_US", "de_DE"}) {
    LoadDialogTranslations(locale);
    for (const Case& c : cases) {
      const std::string what = std::string(locale) + " " + c.how;
      TRedarAzIO io(nullptr);
      io.SetAttachedIEBitmap(&photo);
      io.SetMsgLanguage(std::string(locale) == "de_DE" ? msGerman : msEnglish);
      io.SetSimplifiedParamsDialogs(false);
      TSaveRedarAzDialog dlg(nullptr);
      dlg.SetDefaultExt("JPG");
      dlg.SetFilterDefault(ioJPEG);
      dlg.SetInitialDir(dir.string());
      dlg.SetFileName("");
      dlg.SetAttachedRedarAzIO(&io);
      const std::string how = c.how;
      enum { kChoose, kPickEntry, kAdvanced, kWaitPreviews, kDone } stage = kChoose;
      TPreviewParam shown = ppALL;
      bool previewsSeen = false;
      std::string chosen;
      Every50ms([&] {
        auto* fd = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        switch (stage) {
          case kChoose: {
            if (!Exposed(fd)) return false;
            if (how.rfind("type:", 0) == 0) {
              auto* types = fd->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
              if (types == nullptr) return true;
              ClickAt(input, MiddleOf(types));
              stage = kPickEntry;
            } else {
              QLineEdit* name = fd->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
              if (name == nullptr) return true;
              ClickAt(input, MiddleOf(name));
              input.Tap('a', {testsupport::kKeySymControl});
              Type(input, how.substr(5));
              stage = kAdvanced;
            }
            return false;
          }
          case kPickEntry: {
            auto* types = fd != nullptr ? fd->findChild<QComboBox*>(QStringLiteral("fileTypeCombo")) : nullptr;
            if (types == nullptr || !Exposed(types->view())) return false;
            const int i = types->findText(QString::fromStdString(how.substr(5)), Qt::MatchStartsWith);
            if (i < 0) {
              ADD_FAILURE() << what << ": no such entry";
              fd->reject();
              return true;
            }
            QAbstractItemView* list = types->view();
            const QModelIndex entry = types->model()->index(i, 0);
            list->scrollTo(entry);
            ClickAt(input, list->viewport()->mapToGlobal(list->visualRect(entry).center()));
            stage = kAdvanced;
            return false;
          }
          case kAdvanced: {
            if (fd == nullptr) return false;
            // The pick or the typed name taken by the dialog (the entry's
            // list closed) before the button is clicked.
            if (how.rfind("type:", 0) == 0) {
              auto* types = fd->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
              if (types->view()->isVisible() ||
                  !types->currentText().startsWith(QString::fromStdString(how.substr(5))))
                return false;
            } else {
              QLineEdit* name = fd->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
              if (name->text().toStdString() != how.substr(5)) return false;
            }
            chosen = fd->selectedNameFilter().toStdString() + " | " + dlg.FileName() + " | " + std::to_string(dlg.FilterIndex()) + " | " + (dlg.Session() ? dlg.Session()->TypedText() : "-") + " | " + dlg.Filter().substr(0, 80);
            ClickAt(input, MiddleOf(dlg.AdvancedButton()));
            stage = kWaitPreviews;
            return false;
          }
          case kWaitPreviews: {
            auto* form = dynamic_cast<TfIOPreviews*>(Screen->ActiveForm());
            if (form == nullptr || !form->Initialized()) return false;
            previewsSeen = true;
            shown = form->ActivePageKind();
            form->Button2->Click();
            stage = kDone;
            return false;
          }
          case kDone:
            if (dynamic_cast<TfIOPreviews*>(Screen->ActiveForm()) != nullptr) return false;
            if (fd != nullptr) fd->reject();
            return true;
        }
        return true;
      });
      EXPECT_FALSE(dlg.Execute()) << what;
      EXPECT_TRUE(previewsSeen) << what << ": the save-parameters dialog did not open";
      EXPECT_EQ(static_cast<int>(shown), static_cast<int>(c.page)) << what << " (" << chosen << ")";
    }
  }
}

// The program's save dialog (an empty name, the list on TIFF) in the
// window system: choosing a type leaves the empty name box empty and keeps
// a typed name's stem; a name that is only an extension is refused with a
// message and the dialog stays; the details' size, type and date columns
// are as wide as their texts.
TEST_F(DialogKeysOnX, SaveDialogTypeKeepsTheStemAndRefusesABareExtension) {
  const fs::path dir = fs::temp_directory_path() / ("stem_x_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  {
    // A file of some 47 KiB the TIFF entry lists, for the size column.
    std::ofstream f(dir / "portrait.tif", std::ios::binary);
    f << std::string(48500, 'x');
  }
  for (const char* locale : {"en_US", "de_DE"}) {
    SCOPED_TRACE(locale);
    const bool german = std::string(locale) == "de_DE";
    LoadDialogTranslations(locale);
    TSaveRedarAzDialog dlg(nullptr);
    dlg.SetMsgLanguage(german ? msGerman : msEnglish);
    dlg.SetDefaultExt("JPG");
    dlg.SetFilterDefault(ioTIFF);
    dlg.SetInitialDir(dir.string());
    dlg.SetFileName("");
    dlg.SetFileView(iedvDetails);
    enum {
      kListed,
      kPickPng,
      kPngChosen,
      kTypeBare,
      kMessage,
      kTypeName,
      kPickPng2,
      kNameChosen,
      kReadName
    } stage = kListed;
    std::string afterType = "-", afterName = "-", message, cut;
    bool stayed = false;
    QFileDialog* fd = nullptr;
    const auto pickPng = [&] {
      auto* types = fd->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
      if (types == nullptr || !Exposed(types->view())) return false;
      const int i = types->findText(QStringLiteral("Portable Network Graphics"), Qt::MatchStartsWith);
      if (i < 0) return false;
      QAbstractItemView* list = types->view();
      const QModelIndex entry = types->model()->index(i, 0);
      list->scrollTo(entry);
      ClickAt(input, list->viewport()->mapToGlobal(list->visualRect(entry).center()));
      return true;
    };
    const auto nameBox = [&] { return fd->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")); };
    // Text typed into the name box in place of what it holds.
    const auto typeName = [&](const std::string& Text) {
      ClickAt(input, MiddleOf(nameBox()));
      input.Tap('a', {testsupport::kKeySymControl});
      Type(input, Text);
    };
    const auto types = [&] { return fd->findChild<QComboBox*>(QStringLiteral("fileTypeCombo")); };
    Every50ms([&] {
      if (stage == kMessage) {
        // The refusal: a message box over the file dialog.
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) return false;
        message = box->text().toStdString();
        box->accept();
        stage = kTypeName;
        return false;
      }
      fd = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (!Exposed(fd)) return false;
      switch (stage) {
        case kListed: {
          // The file listed in the details, every column as wide as its
          // text.
          auto* tree = fd->findChild<QTreeView*>(QStringLiteral("treeView"));
          if (tree == nullptr || !tree->isVisible() || tree->model() == nullptr) return false;
          QAbstractItemView* view = tree;
          if (tree->model()->rowCount(tree->rootIndex()) < 1 || view->sizeHintForColumn(1) <= 0) return false;
          for (int c = 1; c <= 3; ++c)
            if (tree->header()->sectionSize(c) < view->sizeHintForColumn(c))
              cut += " column " + std::to_string(c) + ": " + std::to_string(tree->header()->sectionSize(c)) + " < " +
                     std::to_string(view->sizeHintForColumn(c));
          ClickAt(input, MiddleOf(types()));
          stage = kPickPng;
          return false;
        }
        case kPickPng:
          if (pickPng()) stage = kPngChosen;
          return false;
        case kPngChosen:
          if (types()->view()->isVisible() || !types()->currentText().startsWith(QStringLiteral("Portable")))
            return false;
          afterType = nameBox()->text().toStdString();
          typeName(".png");
          stage = kTypeBare;
          return false;
        case kTypeBare:
          if (nameBox()->text() != QStringLiteral(".png")) return false;
          input.Tap(0xff0d);  // Return
          stage = kMessage;
          return false;
        case kTypeName:
          stayed = fd->isVisible();
          typeName("smith.jpg");
          stage = kPickPng2;
          return false;
        case kPickPng2:
          if (nameBox()->text() != QStringLiteral("smith.jpg")) return false;
          // Another entry first, then PNG again: the type changes.
          types()->setCurrentIndex(0);
          ClickAt(input, MiddleOf(types()));
          stage = kNameChosen;
          return false;
        case kNameChosen:
          if (pickPng()) stage = kReadName;
          return false;
        case kReadName:
          // The type's change reaches the name box.
          if (types()->view()->isVisible() || nameBox()->text() == QStringLiteral("smith.jpg")) return false;
          afterName = nameBox()->text().toStdString();
          fd->reject();
          return true;
        default: return true;
      }
    });
    EXPECT_FALSE(dlg.Execute());
    EXPECT_EQ(cut, "") << "a column of the details is cut";
    EXPECT_EQ(afterType, "") << "choosing a type filled the empty name box";
    EXPECT_EQ(message, IEExtensionOnlyNameMessage(".png", german ? msGerman : msEnglish));
    EXPECT_TRUE(stayed) << "the dialog closed on a bare extension";
    EXPECT_EQ(afterName, "smith.png");
    EXPECT_FALSE(fs::exists(dir / ".png"));
  }
  fs::remove_all(dir);
}

// Ctrl+Tab, Ctrl+Shift+Tab and, on the tab row, Right and Left change the
// page of the processing preview dialog and of the save-parameters dialog.
TEST_F(DialogKeysOnX, CtrlTabAndArrowsChangeThePage) {
  // The pages reached from the first one: Ctrl+Tab (from a control on the
  // page), Ctrl+Shift+Tab, then Right and Left on the tab row.
  // (The pages' names: the dialog is gone when they are compared.)
  struct Reached {
    std::string first, next, afterCtrlTab, afterCtrlShiftTab, afterRight, afterLeft;
    bool rowFocused = false;
  };
  const auto drive = [this](TPageControl* Pages, TControl* OnPage) {
    // The server's events reach the program a moment later: the loop runs
    // until the tap's last release (Releases of them) has arrived, then the
    // page is read.
    const auto after = [this, Pages](const std::function<void()>& Press, int Releases) {
      const int before = releases.count;
      Press();
      EXPECT_TRUE(plat::test::ProcessUntil([&] { return releases.count >= before + Releases; }, 60000))
          << "the keys never arrived";
      Application->ProcessMessages();
      return Pages->ActivePage()->Name();
    };
    Reached r;
    r.first = Pages->ActivePage()->Name();
    r.next = Pages->FindNextPage(Pages->ActivePage(), true, true)->Name();
    ClickAt(input, MiddleOf(OnPage));  // the focus on a control of the page
    r.afterCtrlTab = after([&] { input.Tap(kKeySymTab, {testsupport::kKeySymControl}); }, 2);
    r.afterCtrlShiftTab = after([&] { input.Tap(kKeySymTab, {testsupport::kKeySymControl, kKeySymShift}); }, 3);
    // On the tab row: a click on the current tab, then the arrows.
    const TRect t = Pages->TabRect(Pages->ActivePage()->TabIndex());
    const TPoint p = Pages->ClientToScreen(TPoint{(t.Left + t.Right) / 2, (t.Top + t.Bottom) / 2});
    ClickAt(input, QPoint(p.X, p.Y));
    r.afterRight = after([&] { input.Tap(kKeySymRight); }, 1);
    r.afterLeft = after([&] { input.Tap(kKeySymLeft); }, 1);
    r.rowFocused = Pages->Focused();
    return r;
  };
  const auto expect = [](const Reached& r, const char* what) {
    ASSERT_NE(r.next, r.first) << what;
    EXPECT_EQ(r.afterCtrlTab, r.next) << what << ": Ctrl+Tab";
    EXPECT_EQ(r.afterCtrlShiftTab, r.first) << what << ": Ctrl+Shift+Tab";
    EXPECT_EQ(r.afterRight, r.next) << what << ": Right on the tab row";
    EXPECT_EQ(r.afterLeft, r.first) << what << ": Left on the tab row";
    EXPECT_TRUE(r.rowFocused) << what << ": the arrows moved the focus off the tab row";
  };

  // The processing preview dialog, on its first page (contrast).
  {
    auto proc = TRedarAzProc::CreateFromBitmap(&photo);
    proc->SetMsgLanguage(msEnglish);
    TfPreviews* form = nullptr;
    proc->OnPreview = [&](TObject*, TObject* f) { form = dynamic_cast<TfPreviews*>(f); };
    Reached r;
    Every50ms([&] {
      if (form == nullptr || !form->FormActivated() || ShownAndActive(form->Caption()) == nullptr) return false;
      TWinControl* page = form->PageControl1->ActivePage();
      TControl* first = page->FindNextControl(nullptr, true, true, false);
      r = drive(form->PageControl1, first != nullptr ? static_cast<TControl*>(first) : page);
      form->CancelButton->Click();
      return true;
    });
    proc->DoPreviews(TPreviewEffects{peAll});
    expect(r, "processing preview");
  }
  // The save-parameters dialog with all its pages, on the JPEG page.
  {
    TRedarAzIO io(nullptr);
    io.SetAttachedIEBitmap(&photo);
    io.SetMsgLanguage(msEnglish);
    io.SetSimplifiedParamsDialogs(false);
    io.Params().SetFileType(ioJPEG);
    Reached r;
    Every50ms([&] {
      auto* form = dynamic_cast<TfIOPreviews*>(Screen->ActiveForm());
      if (form == nullptr || !form->Initialized() || ShownAndActive(form->Caption()) == nullptr) return false;
      r = drive(form->PageControl1, form->Edit22);
      form->Button2->Click();
      return true;
    });
    io.DoPreviews(TPreviewParams{ppALL});
    expect(r, "save parameters");
  }
}

// The processing preview dialog keeps the size its buttons and pages need:
// its window tells the window manager that minimum (WM_NORMAL_HINTS, read
// from the server), and a smaller size given to the window (a configure
// request, as a window manager sends while the user drags the frame) is
// taken back to it, the window and the form agreeing.
TEST_F(DialogKeysOnX, PreviewDialogGivenASmallerSizeKeepsItsMinimum) {
  // The request must reach the window itself, which no window manager
  // lets happen (the test's server has none).
  ASSERT_FALSE(xtest::WindowManagerRuns()) << "a window manager runs on this display: it would answer the "
                                              "configure request in the window's place";
  auto proc = TRedarAzProc::CreateFromBitmap(&photo);
  proc->SetMsgLanguage(msEnglish);
  TfPreviews* form = nullptr;
  proc->OnPreview = [&](TObject*, TObject* f) { form = dynamic_cast<TfPreviews*>(f); };
  const QSize smaller(325, 229);
  QSize minimum, window, formSize;
  bool given = false, inside = false;
  QWidget* w = nullptr;
  std::unique_ptr<xtest::ConfigureSeen> seen;
  Every50ms([&] {
    if (form == nullptr || !form->FormActivated()) return false;
    if (w == nullptr)
      for (QWidget* t : QApplication::topLevelWidgets())
        if (t->isVisible() && t->windowTitle().toStdString() == form->Caption()) w = t;
    if (w == nullptr || w->windowHandle() == nullptr || !w->windowHandle()->isExposed()) return false;
    const auto id = static_cast<uint32_t>(w->winId());
    // The window, the server and the form at one size: nothing is on its
    // way.
    const QSize onServer = xtest::ServerSize(id), formNow(form->Width(), form->Height());
    if (onServer != w->size() || formNow != onServer) return false;
    if (seen == nullptr) {
      minimum = xtest::NormalHintsMinimum(id);
      seen = std::make_unique<xtest::ConfigureSeen>(id, smaller);
      qApp->installNativeEventFilter(seen.get());
      given = xtest::GiveSize(id, smaller);
      return !given;
    }
    // The program has been told of the smaller size, and what it made of
    // it reached the server.
    if (!seen->Seen()) return false;
    window = onServer;
    formSize = formNow;
    const QRect client = w->rect();
    inside = true;
    for (TControl* c : std::vector<TControl*>{form->OkButton, form->CancelButton, form->PreviewButton,
                                              form->ResetButton, form->PageControl1})
      if (c->Visible() && !client.contains(QRect(c->Left(), c->Top(), c->Width(), c->Height()))) inside = false;
    form->CancelButton->Click();
    return true;
  });
  proc->DoPreviews(TPreviewEffects{peAll}, true);
  if (seen != nullptr) qApp->removeNativeEventFilter(seen.get());
  ASSERT_NE(form, nullptr);
  ASSERT_TRUE(given) << "the server refused the configure request";
  EXPECT_EQ(minimum, QSize(530, 401)) << "the window manager is told another minimum";
  EXPECT_GE(window.width(), 530);
  EXPECT_GE(window.height(), 401);
  EXPECT_EQ(window, formSize) << "the window and the form disagree";
  EXPECT_TRUE(inside) << "a button or the pages lie outside the window";
}

}  // namespace
}  // namespace ie
