// The dialogs on a real X server in English, German, Russian and Japanese:
// the processing preview dialog at its designed size with every page
// clicked through its tab (by the screen position, as a user clicks, with
// the row's arrows where a tab lies past them) and the open dialog with a
// photo previewed, each photographed from the screen into
// $TMPDIR/dialog_screens/ for a look; and the Chinese, Japanese and Korean
// words drawn with glyphs, not the empty boxes of a missing font.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QGuiApplication>
#include <QImage>
#include <QLocale>
#include <QMouseEvent>
#include <QPixmap>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "imaging/dialogs/dialogwords.h"
#include "imaging/dialogs/opendialog.h"
#include "imaging/dialogs/previewsdialog.h"
#include "imaging/dialogs/procpreviews.h"
#include "imaging/dialogs/savedialog.h"
#include "imaging/formats/registry.h"
#include "imaging/io/iounit.h"
#include "imaging/io/redarazio.h"
#include "imaging/model/iebitmap.h"
#include "imaging/model/libinit.h"
#include "imaging/model/messages.h"
#include "imaging/processing/proc.h"
#include "imaging/processing/procunit.h"
#include "imaging/routines/graphfilter.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"
#include "platform/services/comctrls.h"
#include "platform/services/stdctrls.h"
#include "platform/services/uiservices.h"
#include "platform/windowing/application.h"
#include "tests/dialogs/xserver/dialogs_x.h"
#include "tests/support/testdata.h"
#include "tests/support/xserver.h"

namespace ie {
namespace {

namespace fs = std::filesystem;

struct Language {
  TMsgLanguage lang;
  const char* locale;
  const char* name;
};
const Language kLanguages[] = {{msEnglish, "en_US", "en"},
                               {msGerman, "de_DE", "de"},
                               {msRussian, "ru_RU", "ru"},
                               {msJapanese, "ja_JP", "ja"}};

fs::path ScreensDir() {
  const fs::path d = fs::temp_directory_path() / "dialog_screens";
  fs::create_directories(d);
  return d;
}

// A left click at a client point of C, given to the widget the screen
// shows at that point (as the X server would).
void ClickOnScreen(TControl* C, TPoint At) {
  const TPoint s = C->ClientToScreen(At);
  const QPoint global(s.X, s.Y);
  QWidget* w = QApplication::widgetAt(global);
  ASSERT_NE(w, nullptr) << "nothing on screen at " << s.X << "," << s.Y;
  const QPointF local = w->mapFromGlobal(QPointF(global));
  QMouseEvent press(QEvent::MouseButtonPress, local, QPointF(global), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(w, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, local, QPointF(global), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(w, &release);
}

TPoint Centre(const TRect& r) { return TPoint{(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2}; }

class DialogsOnX : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    IEInitializeRedarAzIO();
    IERegisterFormatCodecs();
    IERegisterProcessingUnits();
    IERegisterDialogWords(IEFillTranslatedWords);
    IEFillDialogWords();
    IEInitFilterPresets();
    IEInstallProcPreviewsDialog();
  }
  static void TearDownTestSuite() {
    IEFreeFilterPresets();
    IEFinalizeRedarAzIO();
  }
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(testsupport::RequireXServer());
    SetUIServices(nullptr);  // the real dialogs
  }
  void TearDown() override {
    LoadDialogTranslations("C");
    QLocale::setDefault(QLocale::c());
  }
};

// Each word's characters drawn in the dialog font one by one: none may
// come out as the picture of a character no installed font has.
TEST_F(DialogsOnX, ChineseJapaneseAndKoreanWordsDrawGlyphs) {
  TBitmap b;
  b.SetSize(40, 40);
  TCanvas* c = b.Canvas();
  c->Font()->Assign(IEGetDialogFont());
  c->Font()->SetHeight(-20);
  const auto picture = [&](const std::string& ch) {
    c->Brush()->SetColor(clWhite);
    c->FillRect(TRect{0, 0, 40, 40});
    c->TextOut(4, 4, ch);
    std::vector<uint32_t> px;
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 40; ++x) px.push_back(static_cast<uint32_t>(c->Pixels(x, y)));
    return px;
  };
  // Private-use characters of plane 15: no font has them.
  const auto missing = picture("\xF3\xB0\x80\x80");
  const auto missing2 = picture("\xF3\xB0\x80\x81");
  ASSERT_EQ(missing, missing2) << "the missing-character picture is not one picture";
  for (TMsgLanguage l : {msJapanese, msChinese, msChineseTraditional, msKorean}) {
    std::set<std::string> seen;
    int drawn = 0;
    for (int w : {0, 3, 4, 7, 8, 23, 35, 86, 133, 134}) {
      const std::string word = IEGetLanguageMessage(static_cast<uint8_t>(w), l);
      // One UTF-8 character at a time; the CJK blocks and Hangul (three
      // bytes from U+2E80 on).
      for (size_t i = 0; i < word.size();) {
        const auto lead = static_cast<unsigned char>(word[i]);
        const size_t n = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        const std::string one = word.substr(i, n);
        i += n;
        if (n < 3 || (n == 3 && one < "\xE2\xBA\x80") || !seen.insert(one).second) continue;
        const auto p = picture(one);
        EXPECT_NE(p, missing) << "language " << int(l) << ", word " << w << ": \"" << one
                              << "\" draws as an empty box";
        ++drawn;
      }
    }
    EXPECT_GT(drawn, 5) << "language " << int(l);
  }
}

// The preview dialog at its designed size, every page reached by clicking
// its tab on the screen, in four languages.
TEST_F(DialogsOnX, PreviewDialogEveryTabReachableAndPhotographed) {
  TIEBitmap photo;
  {
    TRedarAzIO io(nullptr);
    io.SetAttachedIEBitmap(&photo);
    io.LoadFromFile(testsupport::TestDataFile("photos/coffee_64x48.jpg"));
  }
  const fs::path out = ScreensDir();
  for (const Language& L : kLanguages) {
    auto proc = TRedarAzProc::CreateFromBitmap(&photo);
    proc->SetMsgLanguage(L.lang);
    TfPreviews* form = nullptr;
    proc->OnPreview = [&](TObject*, TObject* f) { form = dynamic_cast<TfPreviews*>(f); };
    QObject timers;
    int tries = 0, tab = 0, arrows = 0, settle = 0;
    std::vector<int> reached;
    std::function<void()> step = [&] {
      if (++tries > xtest::kStepTries) {
        if (form != nullptr) form->CancelButton->Click();
        return;
      }
      if (form == nullptr || !form->FormActivated() || ++settle < 3) {
        QTimer::singleShot(50, &timers, step);
        return;
      }
      TPageControl* pc = form->PageControl1;
      if (tab >= pc->PageCount()) {
        form->CancelButton->Click();
        return;
      }
      TTabSheet* want = pc->Pages(tab);
      if (pc->ActivePage() != want) {
        // Past the arrows: the forward arrow until the tab shows whole.
        const TRect r = pc->TabRect(tab);
        const TRect fwd = pc->ScrollButtonRect(true);
        const int32_t limit = fwd.IsEmpty() ? pc->ClientWidth() : pc->ScrollButtonRect(false).Left;
        if ((r.Right > limit || r.Left < 0) && arrows < 20) {
          ++arrows;
          ClickOnScreen(pc, Centre(r.Left < 0 ? pc->ScrollButtonRect(false) : fwd));
        } else {
          ClickOnScreen(pc, Centre(r));
        }
        settle = 0;
        QTimer::singleShot(60, &timers, step);
        return;
      }
      // Shown: photographed once painted.
      if (settle < 3) {
        QTimer::singleShot(60, &timers, step);
        return;
      }
      reached.push_back(tab);
      xtest::GrabClient(form).save(QString::fromStdString(
          (out / ("previews_" + std::string(L.name) + "_" + (tab < 9 ? "0" : "") + std::to_string(tab + 1) + ".png"))
              .string()));
      ++tab;
      arrows = 0;
      settle = 0;
      QTimer::singleShot(10, &timers, step);
    };
    QTimer::singleShot(100, &timers, step);
    EXPECT_FALSE(proc->DoPreviews(TPreviewEffects{peAll}));
    ASSERT_NE(form, nullptr) << L.name;
    EXPECT_EQ(reached.size(), 14u) << L.name << ": a tab could not be reached by the mouse";
  }
  std::printf("screenshots in %s\n", out.string().c_str());
}

// The save-parameters dialog with every full page, in English, German and
// Japanese: each page shown by its tab and photographed from the screen
// (its captions whole, measured by the previews tests in every language).
TEST_F(DialogsOnX, SaveParametersPagesPhotographed) {
  TIEBitmap photo;
  {
    TRedarAzIO io(nullptr);
    io.SetAttachedIEBitmap(&photo);
    io.LoadFromFile(testsupport::TestDataFile("photos/coffee_64x48.jpg"));
  }
  IEInstallPreviewsDialog();
  const fs::path out = ScreensDir();
  for (const Language& L : {kLanguages[0], kLanguages[1], kLanguages[3]}) {
    TRedarAzIO io(nullptr);
    io.SetAttachedIEBitmap(&photo);
    io.SetMsgLanguage(L.lang);
    io.SetSimplifiedParamsDialogs(false);
    io.Params().SetFileType(ioJPEG);
    QObject timers;
    int tries = 0, page = 0, settle = 0, shots = 0;
    std::function<void()> step = [&] {
      auto* form = dynamic_cast<TfIOPreviews*>(Screen->ActiveForm());
      if (++tries > xtest::kStepTries) {
        if (form != nullptr) form->Button2->Click();
        return;
      }
      if (form == nullptr || !form->Initialized() || ++settle < 4) {
        QTimer::singleShot(50, &timers, step);
        return;
      }
      TPageControl* pc = form->PageControl1;
      while (page < pc->PageCount() && !pc->Pages(page)->TabVisible()) ++page;
      if (page >= pc->PageCount()) {
        form->Button2->Click();
        return;
      }
      if (pc->ActivePage() != pc->Pages(page)) {
        pc->SetActivePage(pc->Pages(page));
        form->PageControl1Change();
        settle = 0;
        QTimer::singleShot(50, &timers, step);
        return;
      }
      const std::string name = pc->Pages(page)->Caption();
      xtest::GrabClient(form).save(
          QString::fromStdString((out / ("saveparams_" + std::string(L.name) + "_" + name + ".png")).string()));
      ++shots;
      ++page;
      settle = 0;
      QTimer::singleShot(10, &timers, step);
    };
    QTimer::singleShot(100, &timers, step);
    EXPECT_FALSE(io.DoPreviews(TPreviewParams{ppALL}));
    EXPECT_GE(shots, 6) << L.name;
  }
  std::printf("screenshots in %s\n", out.string().c_str());
}

// What a run of a file dialog showed.
struct FileDialogSeen {
  bool previewed = false, boxesWhole = false;
  std::string title, cut;
};

// Runs Dlg (open or save) with the photo selected in its list (Select;
// a save dialog starting on the TIFF entry lists no JPEG file); once the
// preview shows, or at once, checks the boxes and photographs the dialog
// into Shot.
FileDialogSeen RunFileDialog(TOpenRedarAzDialog& Dlg, const std::string& Photo, bool Select, const fs::path& Shot) {
  FileDialogSeen seen;
  seen.previewed = !Select;
  QObject timers;
  int tries = 0;
  std::function<void()> step = [&] {
    QFileDialog* fd = xtest::RunningFileDialog(tries);
    if (fd == nullptr) return;
    if (!seen.previewed) {
      xtest::SelectFileEntry(fd, Photo);
      QTimer::singleShot(50, &timers, step);
      return;
    }
    seen.title = fd->windowTitle().toStdString();
    seen.boxesWhole = true;
    // The folder and type boxes: their text within the edit field less
    // the icon (the folder box elides in the middle to that width).
    for (const char* name : {"lookInCombo", "fileTypeCombo"}) {
      auto* c = fd->findChild<QComboBox*>(QString::fromLatin1(name));
      if (c == nullptr) continue;
      QStyleOptionComboBox opt;
      opt.initFrom(c);
      const QRect edit = c->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, c);
      const int icon = c->itemIcon(c->currentIndex()).isNull() ? 0 : c->iconSize().width() + 4;
      if (c->fontMetrics().horizontalAdvance(c->currentText()) > edit.width() - icon) {
        seen.boxesWhole = false;
        seen.cut += std::string(name) + " \"" + c->currentText().toStdString() + "\" ";
      }
    }
    // The zoom box of the picture panel shows its entries whole.
    TBitmap m(1, 1);
    m.Canvas()->SetFont(Dlg.ZoomCombo()->Font());
    for (int32_t i = 0; i < Dlg.ZoomCombo()->Items()->Count(); ++i)
      if (m.Canvas()->TextWidth(Dlg.ZoomCombo()->Items()->Strings(i)) + 20 > Dlg.ZoomCombo()->Width()) {
        seen.boxesWhole = false;
        seen.cut += "zoom \"" + Dlg.ZoomCombo()->Items()->Strings(i) + "\" ";
      }
    const QRect g = fd->frameGeometry();
    QGuiApplication::primaryScreen()
        ->grabWindow(0, g.x(), g.y(), g.width(), g.height())
        .save(QString::fromStdString(Shot.string()));
    fd->reject();
  };
  Dlg.OnSelectionChange = [&](TObject*) {
    if (!seen.previewed && Dlg.PreviewView()->IEBitmap()->Width() == 64) {
      seen.previewed = true;
      QTimer::singleShot(400, &timers, step);
    }
  };
  Dlg.OnShow = [&](TObject*) { QTimer::singleShot(Select ? 100 : 400, &timers, step); };
  EXPECT_FALSE(Dlg.Execute());
  return seen;
}

// The open and save dialogs with the photo previewed, in four languages:
// titled in the language, the folder, type and zoom boxes whole.
TEST_F(DialogsOnX, OpenAndSaveDialogsInFourLanguages) {
  // The path as the dialog's list knows it (no "..").
  const std::string photo = fs::canonical(testsupport::TestDataFile("photos/coffee_64x48.jpg")).string();
  const fs::path out = ScreensDir();
  for (const Language& L : kLanguages) {
    LoadDialogTranslations(L.locale);
    for (bool save : {false, true}) {
      std::unique_ptr<TOpenRedarAzDialog> dlg;
      TRedarAzIO io(nullptr);
      if (save) {
        // As the program sets up its save dialog.
        auto s = std::make_unique<TSaveRedarAzDialog>(nullptr);
        s->SetDefaultExt("JPG");
        s->SetFilterDefault(ioTIFF);
        s->SetAttachedRedarAzIO(&io);
        dlg = std::move(s);
      } else {
        dlg = std::make_unique<TOpenRedarAzDialog>(nullptr);
      }
      dlg->SetMsgLanguage(L.lang);
      dlg->SetInitialDir(fs::path(photo).parent_path().string());
      const std::string kind = save ? "save" : "open";
      const FileDialogSeen seen = RunFileDialog(*dlg, photo, !save, out / (kind + "_" + L.name + ".png"));
      EXPECT_TRUE(seen.previewed) << kind << " " << L.name;
      EXPECT_TRUE(seen.boxesWhole) << kind << " " << L.name << ": " << seen.cut;
      if (L.lang != msEnglish) {
        EXPECT_NE(seen.title, save ? "Save As" : "Open") << kind << " " << L.name;
      }
    }
  }
}

}  // namespace
}  // namespace ie
