// UI services: the scripted services, the routines over them, the dialog
// components, the exception hook, and the Qt message box and file dialog
// driven by a timer.
#include "platform/services/uiservices.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QInputDialog>
#include <QLabel>
#include <QListView>
#include <QListWidget>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <clocale>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "platform/core/sysutils.h"
#include "platform/graphics/colors.h"
#include "platform/graphics/graphicsobjects.h"
#include "platform/services/dialogs.h"
#include "platform/services/printers.h"
#include "platform/windowing/application.h"
#include "platform/windowing/qtwindows.h"
#include "platform/windowing/wincontrol.h"
#include "tests/support/germanlocale.h"

using namespace plat;

namespace {

// Installs scripted services whose unexpected dialogs are collected (not
// thrown), and puts the Qt services back afterwards.
class ScriptedUI : public ::testing::Test {
 protected:
  void SetUp() override {
    // The handler captures the fixture, so the services must not outlive it; TearDown takes them
    // out before the fixture is destroyed.
    auto s = std::make_unique<TScriptedUIServices>([this](const std::string& d) { unexpected.push_back(d); });
    // Ownership moves to SetUIServices on the next line. This pointer is for queuing answers and
    // reading the record while the services live.
    ui = s.get();
    SetUIServices(std::move(s));
  }
  void TearDown() override { SetUIServices(nullptr); }
  TScriptedUIServices* ui = nullptr;
  std::vector<std::string> unexpected;
};

}  // namespace

TEST_F(ScriptedUI, QueuedAnswersAreReturnedInOrder) {
  // The calls chain, and answers are used first in, first out. The optional second argument is a
  // fragment that the text of the box must contain.
  ui->ExpectMessage(mrYes, "Reset to the default").ExpectMessage(mrNo).ExpectMessage(mrOk).ExpectMessage(mrCancel);
  EXPECT_EQ(MessageDlg("Reset to the default colors and options?", mtConfirmation, mbYesNo, 0), mrYes);
  // The flags are translated: MB_ICONQUESTION is recorded as mtConfirmation, and the queued mrNo
  // comes back as IDNO.
  EXPECT_EQ(MessageBox("Delete?", "Gallery", MB_YESNO | MB_ICONQUESTION), IDNO);
  ShowMessage("/photos/camera");
  EXPECT_EQ(MessageBox("Retry?", "Disk", MB_RETRYCANCEL), IDCANCEL);
  EXPECT_EQ(ui->Pending(), 0u);
  EXPECT_TRUE(unexpected.empty());

  const auto& shown = ui->Shown();
  ASSERT_EQ(shown.size(), 4u);
  EXPECT_EQ(shown[0].DlgType, mtConfirmation);
  // MessageDlg takes no caption, so it is derived from the dialog type; MessageBox passes its own.
  EXPECT_EQ(shown[0].Caption, "Confirmation");
  EXPECT_TRUE(shown[0].Buttons == mbYesNo);
  EXPECT_EQ(shown[1].Caption, "Gallery");
  EXPECT_EQ(shown[1].DlgType, mtConfirmation);
  EXPECT_EQ(shown[2].Text, "/photos/camera");
  EXPECT_TRUE(shown[2].Buttons == TMsgDlgButtons{mbOK});
  // The extra parentheses are needed because the comma between the braces would otherwise split
  // the macro's argument.
  EXPECT_TRUE((shown[3].Buttons == TMsgDlgButtons{mbRetry, mbCancel}));
}

TEST_F(ScriptedUI, UnexpectedMessageBoxIsReportedWithItsText) {
  // Nothing queued.
  EXPECT_EQ(MessageDlg("There is no image in the clipboard.", mtInformation, {mbOK}, 0), mrCancel);
  // The next answer wants another text.
  ui->ExpectMessage(mrYes, "DELETE");
  EXPECT_EQ(MessageDlg("Cannot remove directory Anna", mtWarning, mbYesNo, 0), mrNo);
  ASSERT_EQ(unexpected.size(), 2u);
  EXPECT_NE(unexpected[0].find("There is no image in the clipboard."), std::string::npos);
  // A mismatch reports both texts, the one shown and the one awaited, so the log tells which step
  // went wrong.
  EXPECT_NE(unexpected[1].find("Cannot remove directory Anna"), std::string::npos);
  EXPECT_NE(unexpected[1].find("DELETE"), std::string::npos);
  EXPECT_EQ(ui->Pending(), 1u);  // still waiting for its box
  EXPECT_FALSE(ui->Shown().back().Expected);
}

TEST(ScriptedUIServices, UnexpectedDialogThrowsWithoutAHandler) {
  // Built without a handler, the services raise on an unexpected dialog instead of collecting it.
  TScriptedUIServices ui;
  TMessageDlgRequest r;
  r.Text = "First click on a photo, then choose a hairstyle!";
  r.Buttons = {mbOK};
  try {
    ui.MessageDlg(r);
    FAIL() << "no exception";
  } catch (const EUnexpectedDialog& e) {
    EXPECT_NE(e.Message().find(r.Text), std::string::npos);
  }
  // A file dialog where a message box is queued is unexpected too.
  ui.ExpectMessage(mrOk);
  TFileDialogRequest fr;
  fr.Title = "Open Photo";
  TFileDialogResult res;
  EXPECT_THROW(ui.FileDialog(fr, res), EUnexpectedDialog);
  // The queued message answer is not used up by a dialog of another kind, so it still counts as
  // pending.
  EXPECT_EQ(ui.Pending(), 1u);
}

TEST_F(ScriptedUI, DefaultExceptionHandlerShowsAnErrorBox) {
  ui->ExpectMessage(mrOk, "Cannot open file");
  Application->ShowException(EFOpenError("Cannot open file \"x.jpg\""));
  ASSERT_EQ(ui->Shown().size(), 1u);
  EXPECT_EQ(ui->Shown()[0].DlgType, mtError);
  // The handler ends the message with a full stop, which the exception's own text lacks.
  EXPECT_EQ(ui->Shown()[0].Text, "Cannot open file \"x.jpg\".");
  // An unexpected box inside the handler is reported, never thrown back.
  auto throwing = std::make_unique<TScriptedUIServices>();
  // SetUIServices hands back the services it replaces. Holding them keeps the fixture's pointer
  // valid until they are installed again below.
  auto previous = SetUIServices(std::move(throwing));
  EXPECT_NO_THROW(Application->ShowException(Exception("late")));
  SetUIServices(std::move(previous));
}

TEST(DialogHelpers, FilterPairsAndDefaultExtension) {
  // The text is split at the bars and read in pairs of description and pattern. Five parts make
  // two pairs, and the fifth, which has no pattern, is dropped.
  const auto pairs = ParseDialogFilter("JPEG (*.jpg)|*.jpg;*.jpeg|All files|*.*|dangling");
  ASSERT_EQ(pairs.size(), 2u);
  EXPECT_EQ(pairs[0].first, "JPEG (*.jpg)");
  EXPECT_EQ(pairs[0].second, "*.jpg;*.jpeg");
  EXPECT_EQ(pairs[1].second, "*.*");
  EXPECT_TRUE(ParseDialogFilter("").empty());

  // The extension may come with or without its dot and keeps its case. A name that already has one
  // is left alone, and an empty name stays empty.
  struct Case {
    const char* name;
    const char* ext;
    const char* want;
  } cases[] = {
      {"/a/photo", "JPG", "/a/photo.JPG"},
      {"/a/photo", ".png", "/a/photo.png"},
      {"/a/photo.tif", "JPG", "/a/photo.tif"},
      {"/a.d/photo", "jpg", "/a.d/photo.jpg"},  // a dot in the folder is no extension
      {"/a/photo", "", "/a/photo"},
      {"", "jpg", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ApplyDefaultExt(c.name, c.ext), c.want) << c.name << " + " << c.ext;
}

TEST_F(ScriptedUI, OpenDialogHearsSelectionsAndCanRefuse) {
  TOpenDialog dlg(nullptr);
  dlg.SetFilter("All|*.*|JPEG|*.jpg|PNG|*.png");
  dlg.SetFilterIndex(2);
  std::vector<std::string> seen;
  std::vector<int32_t> types;
  // FileName is read inside the event, so during a session it answers the current selection,
  // before the dialog has been accepted.
  dlg.OnSelectionChange = [&](TObject*) { seen.push_back(dlg.FileName()); };
  dlg.OnTypeChange = [&](TObject*) { types.push_back(dlg.FilterIndex()); };
  // Captured by reference, so the same handler refuses the first run and lets the second one
  // through.
  bool refuse = true;
  dlg.OnCanClose = [&](TObject*, bool& ok) { ok = !refuse; };

  // Plays a user who clicks a.jpg, then b.png, switches from type 2 to type 3 and presses OK with
  // b.png.
  TScriptedFileAnswer a;
  a.Selections = {"/p/a.jpg", "/p/b.png"};
  a.FilterIndex = 3;
  a.Files = {"/p/b.png"};
  // Queued twice because a refused run uses up its answer as well.
  ui->ExpectFileDialog(a).ExpectFileDialog(a);

  EXPECT_FALSE(dlg.Execute());  // OnCanClose refused OK
  // A refused OK leaves the dialog's file list untouched, though the events have already been
  // raised.
  EXPECT_EQ(dlg.Files()->Count(), 0);
  EXPECT_TRUE(ui->Shown().back().Refused);
  EXPECT_EQ(seen, (std::vector<std::string>{"/p/a.jpg", "/p/b.png"}));
  EXPECT_EQ(types, (std::vector<int32_t>{3}));

  refuse = false;
  ASSERT_TRUE(dlg.Execute());
  EXPECT_EQ(dlg.FileName(), "/p/b.png");
  EXPECT_EQ(dlg.FilterIndex(), 3);
  ASSERT_EQ(dlg.Files()->Count(), 1);
  EXPECT_EQ(dlg.Files()->Strings(0), "/p/b.png");
  // The session exists just while the dialog is open, so event handlers must not keep it.
  EXPECT_EQ(dlg.Session(), nullptr);
  EXPECT_TRUE(unexpected.empty());
}

TEST_F(ScriptedUI, SaveDialogAddsTheDefaultExtensionAndMultiSelectKeepsAll) {
  TSaveDialog save(nullptr);
  save.SetDefaultExt("JPG");
  // The first field holds the files and the fourth the options that come back. The name has no
  // extension, so DefaultExt is added as written, in capitals.
  ui->ExpectFileDialog({{"/p/portrait"}, 0, {}, {ofExtensionDifferent}, {}, 0});
  ASSERT_TRUE(save.Execute());
  EXPECT_EQ(save.FileName(), "/p/portrait.JPG");
  EXPECT_TRUE(save.Options().Contains(ofExtensionDifferent));

  TOpenDialog open(nullptr);
  open.SetOptions({ofAllowMultiSelect});
  ui->ExpectFileDialog({{"/p/1.jpg", "/p/2.jpg"}, 0, {}, {}, {}, 0});
  ASSERT_TRUE(open.Execute());
  ASSERT_EQ(open.Files()->Count(), 2);
  // With several files chosen, FileName is the first of them and Files holds the whole list.
  EXPECT_EQ(open.FileName(), "/p/1.jpg");
  EXPECT_EQ(open.Files()->Strings(1), "/p/2.jpg");

  // An answer without files stands for cancel.
  ui->ExpectFileDialog({});  // cancel
  EXPECT_FALSE(open.Execute());
  EXPECT_EQ(open.FileName(), "/p/1.jpg");  // kept on cancel
}

TEST_F(ScriptedUI, FolderColourFontAndPrinterSetup) {
  // A value answers the dialog and nullopt cancels it; the colour dialog below follows the same
  // rule.
  ui->ExpectFolder(std::string("/media/card/DCIM")).ExpectFolder(std::nullopt);
  std::string dir;
  ASSERT_TRUE(SelectDirectory("Choose a camera folder to display the photos.", "", dir));
  EXPECT_EQ(dir, "/media/card/DCIM");
  EXPECT_FALSE(SelectDirectory("Choose a camera folder to display the photos.", "", dir));
  // Cancelling leaves the caller's string as it was, so the earlier folder is still there.
  EXPECT_EQ(dir, "/media/card/DCIM");
  EXPECT_EQ(ui->Shown()[0].Caption, "Choose a camera folder to display the photos.");

  TColorDialog cd(nullptr);
  cd.SetColor(clRed);
  ui->ExpectColor(std::nullopt).ExpectColor(clBlue);
  EXPECT_FALSE(cd.Execute());
  EXPECT_EQ(cd.Color(), clRed);
  EXPECT_TRUE(cd.Execute());
  EXPECT_EQ(cd.Color(), clBlue);

  TFontDialog fd(nullptr);
  // The pair is the font's name and its size in points; both are written into the dialog's font on
  // OK.
  ui->ExpectFont(std::make_pair(std::string("DejaVu Sans"), 12));
  ASSERT_TRUE(fd.Execute());
  EXPECT_EQ(fd.Font()->Name(), "DejaVu Sans");
  EXPECT_EQ(fd.Font()->Size(), 12);

  std::vector<std::unique_ptr<TPrinterDevice>> devs;
  devs.push_back(std::make_unique<TMemoryPrinterDevice>("First"));
  devs.push_back(std::make_unique<TMemoryPrinterDevice>("Second"));
  // Replaces the printer of the whole process and keeps the old one, which has to be put back at
  // the end for later tests.
  auto old = SetPrinter(std::make_unique<TPrinter>(std::move(devs)));
  TPrinterSetupDialog ps(nullptr);
  // The arguments are whether the dialog is accepted and which printer is picked. The second run
  // is cancelled, so its index 0 is not applied and printer 1 stays selected.
  ui->ExpectPrinterSetup(true, 1).ExpectPrinterSetup(false, 0);
  EXPECT_TRUE(ps.Execute());
  EXPECT_EQ(Printer()->PrinterIndex(), 1);
  EXPECT_FALSE(ps.Execute());
  EXPECT_EQ(Printer()->PrinterIndex(), 1);
  SetPrinter(std::move(old));
  EXPECT_TRUE(unexpected.empty());
}

// The list choice answers with the first entry containing the scripted
// text; no text cancels; a text no entry holds is reported and cancels.
TEST_F(ScriptedUI, ListChoicePicksTheEntryHoldingTheText) {
  TListChoiceRequest r;
  r.Title = "Video Compression";
  r.Prompt = "Compressor:";
  r.Items = {"Full frames (uncompressed) [DIB]", "FFmpeg video codec #1 [FFV1]", "MJPEG [MJPG]"};
  // The three answers cover a match, a cancel and a text without an entry. "[FFV1]" is found
  // inside the second item, giving index 1.
  ui->ExpectListChoice(std::string("[FFV1]")).ExpectListChoice(std::nullopt).ExpectListChoice(std::string("H265"));
  int32_t index = -1;
  EXPECT_TRUE(UIServices().ListChoiceDialog(r, index));
  EXPECT_EQ(index, 1);
  EXPECT_FALSE(UIServices().ListChoiceDialog(r, index));
  // Checked before the third call, to show that a scripted cancel is not reported as unexpected.
  EXPECT_TRUE(unexpected.empty());
  EXPECT_FALSE(UIServices().ListChoiceDialog(r, index));
  // Neither the cancel nor the failed match writes to index, which still holds the first answer.
  EXPECT_EQ(index, 1);
  ASSERT_EQ(unexpected.size(), 1u);
  EXPECT_NE(unexpected[0].find("H265"), std::string::npos);
  ASSERT_EQ(ui->Shown().size(), 3u);
  EXPECT_EQ(ui->Shown()[0].Caption, "Video Compression");
  EXPECT_FALSE(ui->Shown()[2].Expected);
}

// Several entries: each scripted text picks its first entry, reported in
// list order; nothing or an empty list cancels; an unknown text is reported
// and cancels without touching the indices.
TEST_F(ScriptedUI, ListMultiChoicePicksTheEntriesInListOrder) {
  TListChoiceRequest r;
  r.Title = "Pictures";
  r.Prompt = "Pictures to bring in:";
  r.Items = {"PICT0001", "PICT0002", "PICT0003"};
  // The texts find entries 2, 0 and 0 again. The repeated entry is reported once and the result is
  // sorted, giving 0 and 2.
  ui->ExpectListMultiChoice(std::vector<std::string>{"0003", "0001", "PICT0001"})
      .ExpectListMultiChoice(std::nullopt)
      .ExpectListMultiChoice(std::vector<std::string>{})
      .ExpectListMultiChoice(std::vector<std::string>{"0002", "0009"});
  std::vector<int32_t> indices;
  EXPECT_TRUE(UIServices().ListMultiChoiceDialog(r, indices));
  EXPECT_EQ(indices, (std::vector<int32_t>{0, 2}));
  EXPECT_FALSE(UIServices().ListMultiChoiceDialog(r, indices));
  EXPECT_FALSE(UIServices().ListMultiChoiceDialog(r, indices));
  EXPECT_TRUE(unexpected.empty());
  // "0002" has an entry, but one unknown text cancels the whole choice, so no partial result is
  // given.
  EXPECT_FALSE(UIServices().ListMultiChoiceDialog(r, indices));
  EXPECT_EQ(indices, (std::vector<int32_t>{0, 2}));
  ASSERT_EQ(unexpected.size(), 1u);
  EXPECT_NE(unexpected[0].find("0009"), std::string::npos);
  // A single choice is not answered by a multiple one.
  ui->ExpectListMultiChoice(std::vector<std::string>{"0001"});
  int32_t index = -1;
  EXPECT_FALSE(UIServices().ListChoiceDialog(r, index));
  EXPECT_EQ(unexpected.size(), 2u);
}

// ---------------------------------------------------------------------------
// The Qt services, answered by a timer that acts on the modal dialog.

namespace {

// Runs Act on the modal widget once it shows (polling, bounded).
void WhenModal(std::function<void(QWidget*)> Act, int Tries = 200) {
  QTimer::singleShot(10, [Act, Tries] {
    if (QWidget* w = QApplication::activeModalWidget()) {
      Act(w);
    } else if (Tries > 0) {
      WhenModal(Act, Tries - 1);
    }
  });
}

}  // namespace

TEST(QtUIServices, UnansweredDialogsFailOnTheOffscreenPlatform) {
  // Without an argument the services refuse to open a modal dialog on the offscreen platform,
  // where a test would otherwise wait for a user; passing true, as later tests do, allows it.
  auto qt = CreateQtUIServices();
  TMessageDlgRequest r;
  r.Text = "Do you really want to permanently DELETE the selected photo(s)?";
  r.Buttons = mbYesNo;
  try {
    qt->MessageDlg(r);
    FAIL() << "no exception";
  } catch (const EInvalidOperation& e) {
    EXPECT_NE(e.Message().find(r.Text), std::string::npos);
  }
  TColor c = clRed;
  EXPECT_THROW(qt->ColorDialog(c), EInvalidOperation);
}

TEST(QtUIServices, ListChoiceShowsTheEntriesAndReportsTheChosenOne) {
  TListChoiceRequest r;
  r.Title = "Video Compression";
  r.Prompt = "Compressor:";
  r.Items = {"Full frames (uncompressed) [DIB]", "FFmpeg video codec #1 [FFV1]", "MJPEG [MJPG]"};
  int32_t index = -1;
  // The refusal holds for the list dialog too. It is raised on a temporary object, so the services
  // made below start fresh.
  EXPECT_THROW(CreateQtUIServices()->ListChoiceDialog(r, index), EInvalidOperation);
  auto qt = CreateQtUIServices(true);
  std::string title, label;
  WhenModal([&](QWidget* w) {
    auto* dlg = qobject_cast<QInputDialog*>(w);
    // An ASSERT inside a lambda leaves the lambda and not the test, so the checks after the dialog
    // call still run.
    ASSERT_NE(dlg, nullptr);
    title = dlg->windowTitle().toStdString();
    label = dlg->labelText().toStdString();
    // Setting the text picks the matching entry; its place in Items, 2, is what the service
    // reports.
    dlg->setTextValue(QStringLiteral("MJPEG [MJPG]"));
    dlg->accept();
  });
  EXPECT_TRUE(qt->ListChoiceDialog(r, index));
  EXPECT_EQ(index, 2);
  EXPECT_EQ(title, "Video Compression");
  EXPECT_EQ(label, "Compressor:");
  // Closing the window counts as cancel, and the index keeps the 2 from the run before.
  WhenModal([](QWidget* w) { w->close(); });
  EXPECT_FALSE(qt->ListChoiceDialog(r, index));
  EXPECT_EQ(index, 2);
}

TEST(QtUIServices, ListMultiChoiceReportsTheSelectedEntriesInListOrder) {
  TListChoiceRequest r;
  r.Title = "Pictures";
  r.Prompt = "Pictures to bring in:";
  r.Items = {"PICT0001", "PICT0002", "PICT0003"};
  // No entry is selected at the start, which is why OK is expected to be disabled until one is
  // picked.
  r.ItemIndex = -1;
  std::vector<int32_t> indices;
  EXPECT_THROW(CreateQtUIServices()->ListMultiChoiceDialog(r, indices), EInvalidOperation);
  auto qt = CreateQtUIServices(true);
  std::string title, label;
  // Starts as true, so the check below fails if the lambda did not get as far as reading the
  // button.
  bool okBeforeSelection = true;
  WhenModal([&](QWidget* w) {
    auto* dlg = qobject_cast<QDialog*>(w);
    ASSERT_NE(dlg, nullptr);
    title = dlg->windowTitle().toStdString();
    auto* list = dlg->findChild<QListWidget*>();
    auto* buttons = dlg->findChild<QDialogButtonBox*>();
    ASSERT_NE(list, nullptr);
    ASSERT_NE(buttons, nullptr);
    label = dlg->findChild<QLabel*>()->text().toStdString();
    okBeforeSelection = buttons->button(QDialogButtonBox::Ok)->isEnabled();
    // The last entry is selected before the first, to show that the result follows the list and
    // not the order of picking.
    list->item(2)->setSelected(true);
    list->item(0)->setSelected(true);
    // A click on a disabled button does nothing in Qt, so this also shows that the selection
    // enabled OK.
    buttons->button(QDialogButtonBox::Ok)->click();
  });
  EXPECT_TRUE(qt->ListMultiChoiceDialog(r, indices));
  EXPECT_EQ(indices, (std::vector<int32_t>{0, 2}));
  EXPECT_EQ(title, "Pictures");
  EXPECT_EQ(label, "Pictures to bring in:");
  EXPECT_FALSE(okBeforeSelection);  // OK needs a selection
  WhenModal([](QWidget* w) { w->close(); });
  EXPECT_FALSE(qt->ListMultiChoiceDialog(r, indices));
  EXPECT_EQ(indices, (std::vector<int32_t>{0, 2}));
}

TEST(QtUIServices, MessageBoxButtonsAndEscape) {
  auto qt = CreateQtUIServices(true);
  TMessageDlgRequest r;
  r.Caption = "Gallery";
  r.Text = "Do you really want to DELETE the selected gallery photo?";
  r.DlgType = mtConfirmation;
  r.Buttons = mbYesNo;
  r.DefaultButton = mbYes;

  std::string title, text;
  WhenModal([&](QWidget* w) {
    auto* box = qobject_cast<QMessageBox*>(w);
    ASSERT_NE(box, nullptr);
    title = box->windowTitle().toStdString();
    text = box->text().toStdString();
    box->button(QMessageBox::No)->click();
  });
  EXPECT_EQ(qt->MessageDlg(r), mrNo);
  EXPECT_EQ(title, "Gallery");
  EXPECT_EQ(text, r.Text);

  // With a Cancel button present, closing the window has a button to stand for it and answers
  // mrCancel.
  r.Buttons = mbYesNoCancel;
  WhenModal([](QWidget* w) { w->close(); });  // closing is the escape button
  EXPECT_EQ(qt->MessageDlg(r), mrCancel);
}

TEST(QtUIServices, FileDialogHostsThePanelAndReportsTheChoice) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("uiservices_fd_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path file = dir / "photo.jpg";
  std::ofstream(file) << "x";

  auto qt = CreateQtUIServices(true);
  // The panel is created without a parent and stays the test's own; the dialog borrows it while it
  // is open.
  TCustomControl panel(nullptr);
  panel.SetBounds(0, 0, 120, 90);
  TFileDialogRequest r;
  r.Title = "Open Photo";
  r.Filter = "All|*.*|JPEG (*.jpg)|*.jpg";
  r.FilterIndex = 2;
  r.InitialDir = dir.string();
  r.SidePanel = &panel;
  r.View = fdvDetails;
  r.ShowPlacesBar = false;
  bool panelInside = false, shown = false, canCloseAsked = false;
  std::vector<std::string> selections;
  r.OnSelectionChange = [&](IFileDialogSession& s) { selections.push_back(s.FilePath()); };
  r.OnShow = [&](IFileDialogSession& s) {
    shown = true;
    // Filter indices count from 1, so 2 is the JPEG entry.
    EXPECT_EQ(s.FilterIndex(), 2);
  };
  r.OnCanClose = [&](IFileDialogSession& s) {
    canCloseAsked = true;
    EXPECT_EQ(s.FilePath(), file.string());
    // Returning true lets the dialog close; the flag set above shows that the question was asked.
    return true;
  };
  // Once the folder is listed, pick the file (as a click in the list does)
  // and press OK.
  std::function<void(QFileDialog*, int)> pick = [&](QFileDialog* fd, int tries) {
    // Found by the object name that Qt gives the list in its own file dialog.
    auto* list = fd->findChild<QListView*>(QStringLiteral("listView"));
    // Qt reads the folder in the background, so the list can be empty at first. Rows are counted
    // under the root index, which stands for the folder shown.
    const bool listed = list != nullptr && list->model()->rowCount(list->rootIndex()) > 0;
    if (!listed && tries > 0) {
      QTimer::singleShot(10, [&, fd, tries] { pick(fd, tries - 1); });
      return;
    }
    if (list != nullptr)
      for (int row = 0; row < list->model()->rowCount(list->rootIndex()); ++row) {
        const QModelIndex i = list->model()->index(row, 0, list->rootIndex());
        if (i.data().toString() == QStringLiteral("photo.jpg")) list->setCurrentIndex(i);
      }
    // QFileDialog declares accept as protected. Through QDialog it is public, and being virtual it
    // still runs the file dialog's own version.
    static_cast<QDialog*>(fd)->accept();
  };
  WhenModal([&](QWidget* w) {
    auto* fd = qobject_cast<QFileDialog*>(w);
    ASSERT_NE(fd, nullptr);
    QWidget* pw = WidgetOf(&panel);
    // The flag needs both: the panel's widget lies somewhere inside the dialog and is really
    // visible there.
    panelInside = fd->isAncestorOf(pw) && pw->isVisible();
    EXPECT_EQ(fd->viewMode(), QFileDialog::Detail);
    EXPECT_TRUE(fd->sidebarUrls().isEmpty());
    // Picking starts from here because the dialog has to exist before its list can be searched;
    // 300 tries of 10 ms allow about three seconds for the listing.
    pick(fd, 300);
  });
  TFileDialogResult res;
  ASSERT_TRUE(qt->FileDialog(r, res));
  EXPECT_TRUE(shown);
  EXPECT_TRUE(panelInside);
  EXPECT_TRUE(canCloseAsked);
  ASSERT_FALSE(selections.empty());
  // Selections may be reported more than once, so the last one is compared.
  EXPECT_EQ(selections.back(), file.string());
  ASSERT_EQ(res.Files.size(), 1u);
  EXPECT_EQ(res.Files[0], file.string());
  EXPECT_EQ(res.FilterIndex, 2);
  // The panel's window is given back.
  EXPECT_EQ(WidgetOf(&panel)->parentWidget(), nullptr);
  fs::remove_all(dir);
}

// The file dialog's own parts: the read-only box (open, without
// ofHideReadOnly) comes back as ofReadOnly, the Help button reaches
// OnHelp, the list takes the forms asked for, and the session tells the
// rectangle of the dialog's own controls.
TEST(QtUIServices, FileDialogReadOnlyBoxHelpButtonAndListForms) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("uiservices_ro_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path file = dir / "photo.jpg";
  std::ofstream(file) << "x";
  auto qt = CreateQtUIServices(true);
  TFileDialogRequest r;
  r.Filter = "JPEG (*.jpg)|*.jpg";
  r.InitialDir = dir.string();
  // The file is named in advance, so the dialog can be accepted without waiting for the listing.
  r.FileName = file.string();
  // ofReadOnly on the way in ticks the box, and on the way out it tells whether the box was still
  // ticked.
  r.Options = TOpenOptions{ofShowHelp, ofReadOnly};
  r.View = fdvLargeIcons;
  int helps = 0;
  TFileDialogView viewAfter = fdvDefault;
  TRect controls{0, 0, 0, 0};
  // The handler runs while the dialog is open, so it can switch the view and measure the controls
  // through the session.
  r.OnHelp = [&](IFileDialogSession& s) {
    ++helps;
    EXPECT_EQ(s.View(), fdvLargeIcons);
    s.SetView(fdvDetails);
    viewAfter = s.View();
    controls = s.ControlsRect();
  };
  bool boxChecked = false, iconMode = false;
  int iconSide = 0;
  WhenModal([&](QWidget* w) {
    auto* fd = qobject_cast<QFileDialog*>(w);
    ASSERT_NE(fd, nullptr);
    auto* list = fd->findChild<QListView*>(QStringLiteral("listView"));
    ASSERT_NE(list, nullptr);
    // The view and the icon size are read before Help is clicked, because the handler changes the
    // view.
    iconMode = list->viewMode() == QListView::IconMode;
    iconSide = list->iconSize().width();
    auto* box = fd->findChild<QCheckBox*>(QStringLiteral("readOnlyCheck"));
    ASSERT_NE(box, nullptr);
    boxChecked = box->isChecked();
    auto* buttons = fd->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    ASSERT_NE(buttons, nullptr);
    ASSERT_NE(buttons->button(QDialogButtonBox::Help), nullptr);
    // The click runs OnHelp before it returns, so the view can be checked on the next line.
    buttons->button(QDialogButtonBox::Help)->click();
    EXPECT_EQ(fd->viewMode(), QFileDialog::Detail);
    static_cast<QDialog*>(fd)->accept();
  });
  TFileDialogResult res;
  ASSERT_TRUE(qt->FileDialog(r, res));
  EXPECT_TRUE(iconMode);
  EXPECT_EQ(iconSide, 96);
  EXPECT_TRUE(boxChecked);
  EXPECT_TRUE(res.Options.Contains(ofReadOnly));
  EXPECT_EQ(helps, 1);
  EXPECT_EQ(viewAfter, fdvDetails);
  // The exact size depends on style and fonts, so just a plausible minimum is asked for; the
  // rectangle started as zero.
  EXPECT_GT(controls.Width(), 100);
  EXPECT_GT(controls.Height(), 100);

  // Unticked, ofReadOnly does not come back; with ofHideReadOnly there is
  // no box, and without ofShowHelp no Help button.
  WhenModal([&](QWidget* w) {
    auto* fd = qobject_cast<QFileDialog*>(w);
    ASSERT_NE(fd, nullptr);
    if (auto* box = fd->findChild<QCheckBox*>(QStringLiteral("readOnlyCheck"))) box->setChecked(false);
    static_cast<QDialog*>(fd)->accept();
  });
  // The same request is used again, still with ofReadOnly set, so its absence from the result
  // comes from the cleared box.
  ASSERT_TRUE(qt->FileDialog(r, res));
  EXPECT_FALSE(res.Options.Contains(ofReadOnly));
  r.Options = TOpenOptions{ofHideReadOnly};
  // Both start as true and the lambda has to clear them, so a lambda that did not run cannot pass
  // for a missing control.
  bool box = true, help = true;
  WhenModal([&](QWidget* w) {
    auto* fd = qobject_cast<QFileDialog*>(w);
    ASSERT_NE(fd, nullptr);
    box = fd->findChild<QCheckBox*>(QStringLiteral("readOnlyCheck")) != nullptr;
    auto* buttons = fd->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    help = buttons != nullptr && buttons->button(QDialogButtonBox::Help) != nullptr;
    fd->reject();
  });
  EXPECT_FALSE(qt->FileDialog(r, res));
  EXPECT_FALSE(box);
  EXPECT_FALSE(help);
  fs::remove_all(dir);
}

// A save dialog adds the extension of the entry shown first to a bare
// name, not DefaultExt (the TIFF entry saves TIFF).
TEST(QtUIServices, SaveDialogTakesTheFirstEntrysExtension) {
  auto qt = CreateQtUIServices(true);
  TFileDialogRequest r;
  r.Kind = fdkSave;
  r.Filter = "JPEG (*.jpg)|*.jpg|TIFF (*.tif)|*.tif";
  // The second entry's pattern "*.tif" gives the suffix "tif", which wins over the "JPG" in
  // DefaultExt.
  r.FilterIndex = 2;
  r.DefaultExt = "JPG";
  std::string suffix;
  WhenModal([&](QWidget* w) {
    auto* fd = qobject_cast<QFileDialog*>(w);
    ASSERT_NE(fd, nullptr);
    // Qt adds this suffix to a typed name that has none, so reading it shows the outcome without
    // saving a file.
    suffix = fd->defaultSuffix().toStdString();
    fd->reject();
  });
  TFileDialogResult res;
  EXPECT_FALSE(qt->FileDialog(r, res));
  EXPECT_EQ(suffix, "tif");
}

// The entry the user picks in the type box (which shows the descriptions
// without their patterns) is the one the hooks and the result report, and
// a save dialog's default extension follows it.
TEST(QtUIServices, TheTypeEntryPickedIsReported) {
  auto qt = CreateQtUIServices(true);
  TFileDialogRequest r;
  r.Kind = fdkSave;
  r.Filter = "JPEG Bitmap (*.jpg)|*.jpg|TIFF Bitmap (*.tif)|*.tif|Portable Network Graphics (*.png)|*.png";
  r.FilterIndex = 1;
  r.DefaultExt = "JPG";
  r.InitialDir = std::filesystem::temp_directory_path().string();
  std::vector<int32_t> reported;
  r.OnTypeChange = [&](IFileDialogSession& s) { reported.push_back(s.FilterIndex()); };
  std::string suffix;
  WhenModal([&](QWidget* w) {
    auto* fd = qobject_cast<QFileDialog*>(w);
    ASSERT_NE(fd, nullptr);
    auto* types = fd->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    ASSERT_NE(types, nullptr);
    // As a pick in the list does it.
    for (int i : {2, 1}) {
      // The box counts from 0 and the filter from 1, so picks 2 and 1 are reported as 3 and 2.
      types->setCurrentIndex(i);
      // Qt sends the activated signals for a choice by the user and not for setCurrentIndex, so
      // they are sent by hand.
      Q_EMIT types->activated(i);
      Q_EMIT types->textActivated(types->itemText(i));
    }
    suffix = fd->defaultSuffix().toStdString();
    // The name has no extension; the result is "picked.tif" because the last pick was the TIFF
    // entry.
    fd->selectFile(QStringLiteral("picked"));
    static_cast<QDialog*>(fd)->accept();
  });
  TFileDialogResult res;
  ASSERT_TRUE(qt->FileDialog(r, res));
  EXPECT_EQ(reported, (std::vector<int32_t>{3, 2}));
  EXPECT_EQ(suffix, "tif");
  EXPECT_EQ(res.FilterIndex, 2);
  ASSERT_EQ(res.Files.size(), 1u);
  EXPECT_EQ(std::filesystem::path(res.Files[0]).filename(), "picked.tif");
}

// In German the file dialogs are titled in German, the folder box shows a
// short path whole (not "/ro...tos" nor only its icon) and the type box
// its longest entry whole, in the open and the save dialog with the
// library's panels beside and under the list; grouped numbers take the
// German separator.
TEST(DialogTranslations, GermanFileDialogsShowTitlesAndBoxesWhole) {
  namespace fs = std::filesystem;
  // The translations and number separators loaded here hold for the whole process, so the end of
  // the test has to undo them.
  ASSERT_TRUE(plat::LoadDialogTranslations("de_DE")) << "Qt's translations are missing (qt6-translations-l10n)";
  EXPECT_EQ(ThousandSeparator(), '.');
  // 16777216 has eight digits, so it shows two separators.
  EXPECT_EQ(Format("%.0n", {16777216.0}), "16.777.216");
  // The inner folder has a fixed short name, which the folder box is expected to show in full; the
  // id keeps the outer one unique.
  const fs::path dir = fs::temp_directory_path() / ("uiservices_de_" + std::to_string(::getpid())) / "photos";
  fs::create_directories(dir);
  auto qt = CreateQtUIServices(true);
  // Both dialogs use the same two panels, so the second run relies on the first having given them
  // back.
  TCustomControl side(nullptr), bottom(nullptr);
  side.SetBounds(0, 0, 250, 330);
  bottom.SetBounds(0, 0, 330, 58);
  for (TFileDialogKind kind : {fdkOpen, fdkSave}) {
    TFileDialogRequest r;
    r.Kind = kind;
    // The library's entries name their patterns too; the box shows the
    // description.
    r.Filter = kind == fdkOpen ? "Gängige Grafikdateien (*.jpg;*.png;*.tif)|*.jpg;*.png;*.tif|Alle Dateien|*.*"
                               : "Tagged Image File Format (TIFF)|*.tif|Portable Network Graphics|*.png";
    r.InitialDir = dir.string();
    r.SidePanel = &side;
    r.BottomPanel = &bottom;
    std::string title, lookInText, typeText, readOnlyText;
    // Both start as false, so a lambda that stops early makes the checks fail.
    bool lookInWhole = false, typeWhole = false;
    WhenModal([&](QWidget* w) {
      auto* fd = qobject_cast<QFileDialog*>(w);
      ASSERT_NE(fd, nullptr);
      title = fd->windowTitle().toStdString();
      if (auto* box = fd->findChild<QCheckBox*>(QStringLiteral("readOnlyCheck")))
        readOnlyText = box->text().toStdString();
      // What a combo box shows of its text: the edit field less the icon
      // (the folder box elides in the middle to that width).
      auto shown = [](QComboBox* c, QString& text) {
        QStyleOptionComboBox opt;
        opt.initFrom(c);
        opt.editable = c->isEditable();
        // The style is asked for the edit field, since the frame and the arrow take up part of the
        // box in a way that differs between styles.
        const QRect edit = c->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, c);
        text = c->currentText();
        const int icon = c->itemIcon(c->currentIndex()).isNull() ? 0 : c->iconSize().width() + 4;
        return c->fontMetrics().horizontalAdvance(text) <= edit.width() - icon;
      };
      QString t;
      auto* lookIn = fd->findChild<QComboBox*>(QStringLiteral("lookInCombo"));
      ASSERT_NE(lookIn, nullptr);
      lookInWhole = shown(lookIn, t);
      lookInText = t.toStdString();
      auto* types = fd->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
      ASSERT_NE(types, nullptr);
      typeWhole = shown(types, t);
      typeText = t.toStdString();
      fd->reject();
    });
    TFileDialogResult res;
    EXPECT_FALSE(qt->FileDialog(r, res));
    // The request sets no title, so the translated default for the kind of dialog is shown.
    EXPECT_EQ(title, kind == fdkOpen ? "Öffnen" : "Speichern unter");
    EXPECT_TRUE(lookInWhole) << lookInText;
    EXPECT_NE(lookInText.find("photos"), std::string::npos) << lookInText;
    EXPECT_TRUE(typeWhole) << typeText;
    // The read-only box is checked for the open dialog alone, and the type text is compared there
    // with the pattern list left off.
    if (kind == fdkOpen) {
      EXPECT_EQ(typeText, "Gängige Grafikdateien");
      EXPECT_EQ(readOnlyText, "Schreibgeschützt öffnen");
    }
  }
  // "C" has no translations, so the call answers false, but it still puts the separators back.
  EXPECT_FALSE(plat::LoadDialogTranslations("C"));
  EXPECT_EQ(ThousandSeparator(), ',');
  // Qt's default locale is reset separately, so that later tests do not format numbers the German
  // way.
  QLocale::setDefault(QLocale::c());
  // The parent is removed, since the folder used is one level inside the one made for this test.
  fs::remove_all(dir.parent_path());
}

// Started in a German session, the application keeps the C library's
// numbers in the C locale (printf writes "2.5", what files get) while the
// rest of the user's locale stays, and the dialogs still show the user's
// decimal comma.
TEST(DialogTranslations, TheApplicationKeepsNumbersInTheCLocaleAndDialogsInTheUsers) {
  testsupport::TGermanLocale german;
  // The German locale has to be installed on the system; without it the test is skipped rather
  // than failed.
  if (!german.Ok()) GTEST_SKIP() << testsupport::kNoGermanLocale;
  Application->Initialize();
  // A null second argument asks for the current locale without changing it.
  EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
  EXPECT_STRNE(std::setlocale(LC_CTYPE, nullptr), "C");
  char buf[16];
  std::snprintf(buf, sizeof buf, "%.1f", 2.5);
  EXPECT_STREQ(buf, "2.5");
  ASSERT_TRUE(plat::LoadDialogTranslations("de_DE")) << "Qt's translations are missing (qt6-translations-l10n)";
  EXPECT_EQ(DecimalSeparator(), ',');
  // Files and screen part ways here: snprintf above writes a point, while FloatToStr and QLocale
  // write the user's comma.
  EXPECT_EQ(FloatToStr(2.5), "2,5");
  EXPECT_EQ(QLocale().toString(2.5).toStdString(), "2,5");
  EXPECT_FALSE(plat::LoadDialogTranslations("C"));
  QLocale::setDefault(QLocale::c());
  // The separator is back to a point, the state that the tests after this one start from.
  EXPECT_EQ(DecimalSeparator(), '.');
}

// The standard dialogs' own texts come in the user's language (German
// here), and back in English for a language without translations.
TEST(DialogTranslations, GermanDialogTextsAndBackToEnglish) {
  ASSERT_TRUE(plat::LoadDialogTranslations("de_DE")) << "Qt's translations are missing (qt6-translations-l10n)";
  // The lookup goes by Qt's class name and English source text, so both must match Qt's own
  // strings exactly.
  EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Look in:").toStdString(), "Suchen in:");
  EXPECT_EQ(QCoreApplication::translate("QPrintDialog", "Print").toStdString(), "Drucken");
  EXPECT_EQ(QLocale().toString(1234567).toStdString(), "1.234.567");
  // Our numbers too: grouped with a point, decimals after a comma.
  EXPECT_EQ(ThousandSeparator(), '.');
  EXPECT_EQ(DecimalSeparator(), ',');
  // 6.267 has four significant digits, the precision asked for, so nothing is rounded and just the
  // separator changes.
  EXPECT_EQ(FloatToStrF(6.267, ffGeneral, 4, 0), "6,267");
  // The message boxes' captions with their buttons.
  EXPECT_EQ(MsgDlgCaption(mtConfirmation), "Bestätigung");
  EXPECT_EQ(MsgDlgCaption(mtWarning), "Warnung");
  EXPECT_FALSE(plat::LoadDialogTranslations("C"));
  EXPECT_EQ(DecimalSeparator(), '.');
  // With no translation loaded, Qt answers the source text itself, which is the English one.
  EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Look in:").toStdString(), "Look in:");
  EXPECT_EQ(MsgDlgCaption(mtConfirmation), "Confirmation");
  QLocale::setDefault(QLocale::c());
}
