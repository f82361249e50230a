// Keys typed while a file dialog of the program is open, on a real X server:
// the keys are pressed through the server (XTEST), so they reach the
// program as a keyboard's do. A modal dialog takes every key: the main
// window's shortcuts (Ctrl+O, Ctrl+S) open no second dialog over it, and
// the dialog keeps its preview panel and its information lines.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <chrono>
#include <thread>

#include "imaging/dialogs/opendialog.h"
#include "imaging/dialogs/savedialog.h"
#include "platform/services/extctrls.h"
#include "platform/windowing/application.h"
#include "platform/windowing/timers.h"
#include "tests/support/guiloop.h"
#include "tests/support/hair_app_fixture.h"
#include "tests/support/xtestinput.h"

namespace hair::test {
namespace {

constexpr uint32_t kKeySymO = 0x6f, kKeySymS = 0x73, kKeySymX = 0x78, kKeySymY = 0x79;

using DialogKeysOnX = HairAppFixture;

TEST_F(DialogKeysOnX, ShortcutsOfTheMainWindowDoNotRunUnderItsFileDialogs) {
  testsupport::XTestInput keys;
  ASSERT_EQ(keys.Error(), "");
  CopySampleData();
  struct Case {
    const char* dialog;
    uint32_t key;  // pressed with Ctrl
  };
  for (const Case c :
       {Case{"open", kKeySymO}, Case{"open", kKeySymS}, Case{"save", kKeySymS}, Case{"save", kKeySymO}}) {
    SCOPED_TRACE(std::string(c.dialog) + " with Ctrl+" + static_cast<char>(c.key));
    // Fresh windows for each case, a photo on screen (so Save is enabled
    // as well as Open), then the real dialogs.
    Create();
    main->Show();
    main->Activate();
    OpenPhoto(root / "Photos" / "Mold.JPG");
    ASSERT_TRUE(main->Salvarcomo1->Enabled());
    ASSERT_TRUE(main->AbrirFoto1->Enabled());
    auto scriptedServices = plat::SetUIServices(nullptr);
    QFileDialog* outer = nullptr;
    // Ticks of 50 ms: the guards against a stuck step are generous, so a
    // loaded machine never reaches them.
    int stage = 0, ticks = 0, nested = 0;
    bool typed = false, panelsShown = false;
    TTimer t(nullptr);
    t.SetInterval(50);
    t.OnTimer = [&](TObject*) {
      ++ticks;
      auto* fd = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (outer == nullptr) {
        if (fd != nullptr && fd->isVisible()) {
          outer = fd;
          ticks = 0;
        } else if (ticks > 2400) {
          ADD_FAILURE() << "the dialog did not open";
          t.SetEnabled(false);
        }
        return;
      }
      if (fd != outer) {
        // A second dialog over the first: counted and closed.
        if (fd != nullptr) {
          ++nested;
          fd->reject();
        } else if (QApplication::activeModalWidget() != nullptr) {
          ADD_FAILURE() << "another modal window opened over the dialog: "
                        << QApplication::activeModalWidget()->metaObject()->className();
          QApplication::activeModalWidget()->close();
        }
        return;
      }
      auto* name = outer->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      switch (stage) {
        case 0:
          // The keyboard reaches the dialog: an "x" typed into its name.
          if (!outer->isActiveWindow() || name == nullptr) break;
          name->setFocus();
          name->clear();
          EXPECT_TRUE(keys.Tap(kKeySymX));
          stage = 1;
          ticks = 0;
          return;
        case 1:
          if (name != nullptr && name->text() == "x") {
            typed = true;
            // The shortcut, then a "y": the keys come in order, so once the
            // "y" is in the name the shortcut was handled.
            EXPECT_TRUE(keys.Tap(c.key, {testsupport::kKeySymControl}));
            EXPECT_TRUE(keys.Tap(kKeySymY));
            stage = 2;
            ticks = 0;
            return;
          }
          break;
        case 2:
          if (name == nullptr || name->text() != "xy") break;
          // The dialog as it was: its preview panel and information lines.
          if (main->OpenDialog1 != nullptr && std::string(c.dialog) == "open")
            panelsShown = main->OpenDialog1->PicturePanel()->Showing() && main->OpenDialog1->InfoPanel()->Showing();
          if (main->SD_SALVAR != nullptr && std::string(c.dialog) == "save")
            panelsShown = main->SD_SALVAR->PicturePanel()->Showing() && main->SD_SALVAR->InfoPanel()->Showing();
          outer->reject();
          t.SetEnabled(false);
          return;
        default: return;
      }
      if (ticks > 2400) {
        ADD_FAILURE() << "stuck at stage " << stage;
        outer->reject();
        t.SetEnabled(false);
      }
    };
    if (std::string(c.dialog) == "open")
      main->BT_ABRIRClick(main.get());
    else
      main->Salvarcomo1Click(main.get());
    t.SetEnabled(false);
    EXPECT_NE(outer, nullptr);
    EXPECT_TRUE(typed) << "the typed key did not reach the dialog";
    EXPECT_EQ(nested, 0) << "the shortcut opened a dialog over the dialog";
    EXPECT_TRUE(panelsShown) << "the dialog lost its preview or information panel";
    plat::test::ProcessFor(100);
    plat::SetUIServices(std::move(scriptedServices));
    side.reset();
    prefs.reset();
    about.reset();
    main.reset();
  }
}

}  // namespace
}  // namespace hair::test
