// Every dialog the program opens, closed each way it can be (its buttons,
// Escape, Return, the window's close request that a close box or Alt+F4
// sends), on a real X server with the keys and the pointer driven through
// the server (XTEST): afterwards the keyboard is where it was (the window
// that had it has it again, on the same control, and the next key reaches
// that control) and the next click works the first time. The questions a
// click in a list raises (another hairstyle) included, and the
// save-parameters window of the save dialog's "Advanced...", after which
// the keys go to the save dialog again. A window manager (openbox) runs, as
// on a desktop: it gives the keyboard back to the window under a dialog
// that closes. Each step waits for the event or the window state it needs,
// never for a time.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QPointer>
#include <QWidget>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/controls/jantracker.h"
#include "app/controls/lbbutton.h"
#include "app/controls/lbspeedbutton.h"
#include "imaging/dialogs/savedialog.h"
#include "imaging/views/imagegrid.h"
#include "imaging/views/redarazview.h"
#include "platform/services/printers.h"
#include "platform/windowing/application.h"
#include "platform/windowing/timers.h"
#include "tests/app/x11/screenshots.h"
#include "tests/app/x11/windowmanager.h"
#include "tests/app/x11/windowmanager.h"
#include "tests/support/guiloop.h"
#include "tests/support/hair_app_fixture.h"
#include "tests/support/xtestinput.h"

namespace hair::test {
namespace {

constexpr uint32_t kKeySymEscape = 0xff1b, kKeySymReturn = 0xff0d, kKeySymShift = 0xffe1, kKeySymA = 0x61;
// However loaded the machine, an event arrives well within a minute.
constexpr int kEventDeadlineMs = 60000;

// How a dialog is closed.
enum class TWay { Button, Escape, Return, CloseBox };
const char* WayName(TWay W) {
  switch (W) {
    case TWay::Button: return "its button";
    case TWay::Escape: return "Escape";
    case TWay::Return: return "Return";
    case TWay::CloseBox: return "the close box";
  }
  return "";
}

// A dialog of the table: how it is opened (a command of the main window,
// which returns once the dialog closed), the button that closes it (its
// caption), the ways it can be closed, and whether a letter is typed first
// (a name, so that Return confirms one).
struct TDialog {
  const char* Name;
  std::function<void()> Open;
  const char* Button;
  std::vector<TWay> Ways;
  bool TypeFirst = false;
};

class DialogsOnX : public HairAppFixture {
 protected:
  void SetUp() override {
    HairAppFixture::SetUp();
    qApp->installEventFilter(&received);
    // The window manager of the test's display, until the test ends.
    manager = std::make_unique<x11::Child>(std::vector<std::string>{"openbox", "--sm-disable"},
                                           std::vector<std::string>{});
    ASSERT_GT(manager->Pid(), 0) << "openbox cannot be started (tools/setup.sh installs it)";
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    ASSERT_EQ(xcb_connection_has_error(c), 0);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    EXPECT_TRUE(plat::test::ProcessUntil([&] { return x11::ManagerRunning(c, root); }, kEventDeadlineMs))
        << "the window manager did not come up";
    xcb_disconnect(c);
    std::vector<std::unique_ptr<TPrinterDevice>> list;
    list.push_back(std::make_unique<TMemoryPrinterDevice>("memory", 50));
    previousPrinter = plat::SetPrinter(std::make_unique<TPrinter>(std::move(list)));
  }
  void TearDown() override {
    qApp->removeEventFilter(&received);
    if (scriptedServices) plat::SetUIServices(std::move(scriptedServices));
    plat::SetPrinter(std::move(previousPrinter));
    HairAppFixture::TearDown();
    manager.reset();
  }

  // The sample data, the main window shown with the keyboard, the sample
  // photo opened; then the window system's own dialogs (no scripted
  // answers).
  void Ready() {
    ASSERT_EQ(keys.Error(), "");
    CopySampleData();
    Create();
    main->Show();
    main->Activate();
    ASSERT_TRUE(ShownWithKeyboard(MainWidget(), keys, kEventDeadlineMs));
    OpenPhoto(root / "Photos" / "Mold.JPG");
    ASSERT_EQ(main->Image1->LayersCount(), 2);
    scriptedServices = plat::SetUIServices(nullptr);
  }

  // The main window's top-level widget.
  QWidget* MainWidget() {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isVisible() && w->windowTitle() == QString::fromStdString(main->Caption())) return w;
    ADD_FAILURE() << "no visible window titled " << main->Caption();
    return nullptr;
  }

  // The modal window on the screen, nullptr while none shows.
  static QWidget* Modal() {
    QWidget* m = QApplication::activeModalWidget();
    return m != nullptr && Exposed(m) ? m : nullptr;
  }
  // W's window has the keyboard: the server gives it the keys.
  bool HasKeyboard(QWidget* W) { return W != nullptr && keys.FocusWindow() == static_cast<uint32_t>(W->winId()); }

  // The screen point of the middle of W.
  static TPoint Middle(QWidget* W) {
    const QPoint p = W->mapToGlobal(QPoint(W->width() / 2, W->height() / 2));
    return {p.x(), p.y()};
  }
  static TPoint Middle(TControl* C) { return C->ClientToScreen(TPoint{C->Width() / 2, C->Height() / 2}); }
  static std::string Plain(std::string S) {
    std::erase(S, '&');
    return S;
  }
  // The button captioned Caption in the modal window Dialog: a button of the
  // window system's dialogs, or a control of one of ours.
  std::optional<TPoint> ButtonOf(QWidget* Dialog, const std::string& Caption) {
    for (QAbstractButton* b : Dialog->findChildren<QAbstractButton*>())
      if (b->isVisible() && Plain(b->text().toStdString()) == Caption) return Middle(b);
    // (One of ours is the active form while it shows modally.)
    if (TWinControl* form = Screen->ActiveForm()) {
      std::function<std::optional<TPoint>(TWinControl*)> search = [&](TWinControl* P) -> std::optional<TPoint> {
        for (int32_t i = 0; i < P->ControlCount(); ++i) {
          TControl* c = P->Controls(i);
          if (!c->Visible()) continue;
          if (Plain(c->Caption()) == Caption) return Middle(c);
          if (auto* w = dynamic_cast<TWinControl*>(c))
            if (auto found = search(w)) return found;
        }
        return std::nullopt;
      };
      return search(form);
    }
    return std::nullopt;
  }
  void Click(TPoint P) {
    ASSERT_TRUE(keys.MovePointer(static_cast<int16_t>(P.X + 3), static_cast<int16_t>(P.Y + 3)));
    ASSERT_TRUE(keys.Click(static_cast<int16_t>(P.X), static_cast<int16_t>(P.Y)));
  }
  void Close(QWidget* Dialog, TWay Way, const char* Button) {
    switch (Way) {
      case TWay::Button: {
        const auto at = ButtonOf(Dialog, Button);
        ASSERT_TRUE(at.has_value()) << "no button " << Button << " in " << Dialog->windowTitle().toStdString();
        Click(*at);
        break;
      }
      case TWay::Escape: ASSERT_TRUE(keys.Tap(kKeySymEscape)); break;
      case TWay::Return: ASSERT_TRUE(keys.Tap(kKeySymReturn)); break;
      case TWay::CloseBox: ASSERT_TRUE(keys.RequestClose(static_cast<uint32_t>(Dialog->winId()))); break;
    }
  }

  // A step of a dialog's run: once Ready holds, Act.
  struct TStep {
    std::string What;
    std::function<bool()> Ready;
    std::function<void()> Act;
  };
  // Runs Open, which returns once its modal windows closed, while a timer
  // works through Steps inside their loops; a step whose condition does not
  // come within the deadline fails the test and closes the modal windows
  // left, so nothing hangs. The tables stop at their first failure: a
  // display where one wait is stuck (another X server, no window manager)
  // would make every later case wait out its deadline too.
  void RunModal(const std::function<void()>& Open, std::vector<TStep> Steps) {
    size_t at = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kEventDeadlineMs);
    TTimer t(nullptr);
    t.SetInterval(20);
    t.OnTimer = [&](TObject*) {
      if (at >= Steps.size()) return;
      if (Steps[at].Ready()) {
        Steps[at].Act();
        ++at;
        deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kEventDeadlineMs);
        return;
      }
      if (std::chrono::steady_clock::now() < deadline) return;
      ADD_FAILURE() << "stuck waiting for: " << Steps[at].What;
      at = Steps.size();
      while (QWidget* m = QApplication::activeModalWidget()) m->close();
    };
    t.SetEnabled(true);
    Open();
    if (!HasFailure()) {
      EXPECT_TRUE(plat::test::ProcessUntil([&] { return at >= Steps.size(); }, kEventDeadlineMs))
          << "stuck waiting for: " << (at < Steps.size() ? Steps[at].What : "");
    }
    t.SetEnabled(false);
  }
  // The modal window shows and has the keyboard (the test server has no
  // window manager to give it one: it is activated until it has it).
  bool DialogUp(QPointer<QWidget>& Dialog, QWidget* Not = nullptr) {
    QWidget* m = Modal();
    if (m == nullptr || m == Not) return false;
    Dialog = m;
    if (HasKeyboard(m)) return true;
    m->activateWindow();
    return false;
  }

  // After the dialog: the main window has the keyboard again, on the
  // control that had it (Target), the next key reaches that control, and a
  // click on another tab of the side panel chooses it the first time.
  void CheckNextKeyAndClick(TWinControl* Target) {
    EXPECT_TRUE(plat::test::ProcessUntil(
        [&] { return Modal() == nullptr && HasKeyboard(MainWidget()) && plat::FindFocusedControl() == Target; },
        kEventDeadlineMs))
        << "the keyboard did not come back to " << Target->Name() << " (it is on "
        << (plat::FindFocusedControl() != nullptr ? plat::FindFocusedControl()->Name() : std::string("nothing"))
        << ")";
    int reached = 0;
    const TKeyEvent before = Target->OnKeyDown;
    Target->OnKeyDown = [&](TObject* S, uint16_t& K, TShiftState Sh) {
      ++reached;
      if (before) before(S, K, Sh);
    };
    const int presses = received.KeyPresses;
    ASSERT_TRUE(keys.Tap(kKeySymShift));
    EXPECT_TRUE(plat::test::ProcessUntil([&] { return received.KeyPresses > presses; }, kEventDeadlineMs))
        << "the next key went nowhere";
    Target->OnKeyDown = before;
    EXPECT_EQ(reached, 1) << "the next key did not reach " << Target->Name();
    TSidePanel* panel = main->jvPageControl1;
    const int32_t other = panel->ActivePage() == main->TabSheet1 ? 1 : 0;
    const TRect tab = panel->TabRect(other);
    const int releases = received.Releases;
    Click(panel->ClientToScreen(TPoint{(tab.Left + tab.Right) / 2, (tab.Top + tab.Bottom) / 2}));
    EXPECT_TRUE(plat::test::ProcessUntil([&] { return received.Releases > releases; }, kEventDeadlineMs))
        << "the click's release never arrived";
    EXPECT_EQ(panel->ActivePage(), panel->Pages(other)) << "the first click after the dialog was lost";
  }

  // The key presses (each as it reaches the widget with the keyboard, before
  // any parent hears of it) and the button releases the program's widgets
  // received.
  struct Received : QObject {
    int KeyPresses = 0, Releases = 0;
    bool eventFilter(QObject* O, QEvent* E) override {
      if (!O->isWidgetType()) return false;
      if (E->type() == QEvent::KeyPress && O == QApplication::focusWidget()) ++KeyPresses;
      if (E->type() == QEvent::MouseButtonRelease) ++Releases;
      return false;
    }
  } received;

  testsupport::XTestInput keys;
  std::unique_ptr<x11::Child> manager;
  std::unique_ptr<plat::IUIServices> scriptedServices;
  std::unique_ptr<TPrinter> previousPrinter;
};

// The dialogs a command opens, each closed every way it can be; the side
// panel's tabs have the keyboard before.
TEST_F(DialogsOnX, EveryDialogClosedEveryWayLeavesTheKeyboardAndTheNextClick) {
  Ready();
  TF_HAIR* w = main.get();
  const std::vector<TWay> all = {TWay::Button, TWay::Escape, TWay::Return, TWay::CloseBox};
  const std::vector<TWay> noReturn = {TWay::Button, TWay::Escape, TWay::CloseBox};
  const TDialog dialogs[] = {
      // Ctrl+G without a person: the information box.
      {"the information box", [w] { w->AddtoGallery1->Click(); }, "OK", all},
      {"the open dialog", [w] { w->AbrirFoto1->Click(); }, "Cancel", noReturn},
      {"the save dialog", [w] { w->Salvarcomo1->Click(); }, "Cancel", noReturn},
      {"the new-folder dialog", [w] { w->BT_FOLDER->Click(); }, "Cancel", all, true},
      {"the preferences", [w] { w->Opcoes1->Click(); }, "Cancel", noReturn},
      {"the about window", [w] { w->SobreoPrograma1->Click(); }, "OK", noReturn},
      {"the print preview", [w] { w->Imprimir1->Click(); }, "Cancel", noReturn},
      {"the thumbnail sheet", [w] { w->BT_PrintPhotos->Click(); }, "Cancel", noReturn},
      {"the printer set-up", [w] { w->ConfigurarImpressora1->Click(); }, "Cancel", noReturn},
  };
  int cases = 0;
  const auto start = std::chrono::steady_clock::now();
  for (const TDialog& d : dialogs)
    for (TWay way : d.Ways) {
      SCOPED_TRACE(std::string(d.Name) + ", closed by " + WayName(way));
      main->jvPageControl1->SetFocus();
      ASSERT_TRUE(plat::test::ProcessUntil([&] { return plat::FindFocusedControl() == main->jvPageControl1; }));
      QPointer<QWidget> dialog;
      RunModal(d.Open, {{std::string("the dialog with the keyboard"), [&] { return DialogUp(dialog); },
                         [&] {
                           if (d.TypeFirst) {
                             ASSERT_TRUE(keys.Tap(kKeySymA));
                           }
                           Close(dialog, way, d.Button);
                         }}});
      if (HasFailure()) return;
      CheckNextKeyAndClick(main->jvPageControl1);
      if (HasFailure()) return;
      ++cases;
    }
  std::printf("dialogs closed: %d cases in %.1f s\n", cases,
              std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
}

// The question a click on another style raises over a recoloured style,
// answered every way (Return is Yes: the save dialog, then cancelled): the
// list keeps the keyboard and the next click after it works the first time.
TEST_F(DialogsOnX, TheQuestionOfAStyleClickLeavesTheNextClickWorking) {
  Ready();
  main->jvPageControl1->SetActivePage(main->TabSheet2);
  main->jvPageControl1Change(main->jvPageControl1);
  ie::TRedarAzMView* styles = main->IEMV_Styles;
  ASSERT_GE(styles->ImageCount(), 3);
  const auto thumbnail = [&](int32_t Idx) {
    for (int y = 0; y < styles->ClientHeight(); y += 4)
      for (int x = 0; x < styles->ClientWidth(); x += 4)
        if (styles->ImageAtPos(x, y, true) == Idx) return styles->ClientToScreen(TPoint{x + 2, y + 2});
    ADD_FAILURE() << "style " << Idx << " is not in the list";
    return TPoint{0, 0};
  };
  const std::vector<std::pair<TWay, const char*>> ways = {
      {TWay::Button, "No"}, {TWay::Button, "Cancel"}, {TWay::Escape, ""}, {TWay::Return, ""}, {TWay::CloseBox, ""}};
  int next = 1;
  for (const auto& entry : ways) {
    // Named references: clang 14 cannot capture a structured binding in a
    // lambda.
    const TWay way = entry.first;
    const char* const button = entry.second;
    SCOPED_TRACE(std::string("closed by ") + WayName(way) + " " + button);
    // A recoloured style: another one asks.
    main->BlueDial->SetValue(main->BlueDial->Value() == 140 ? 120 : 140);
    main->BlueDial->onChangedValue(main->BlueDial, main->BlueDial->Value());
    ASSERT_TRUE(main->StyleHoldsWork());
    QPointer<QWidget> question, save;
    std::vector<TStep> steps = {{"the question with the keyboard", [&] { return DialogUp(question); },
                                 [&] { Close(question, way, button); }}};
    // Return answers Yes: the save dialog comes, Escape cancels it.
    if (way == TWay::Return)
      steps.push_back({"the save dialog", [&] { return DialogUp(save, question); },
                       [&] { ASSERT_TRUE(keys.Tap(kKeySymEscape)); }});
    const TPoint at = thumbnail(next);
    RunModal([&] { Click(at); }, steps);
    if (HasFailure()) return;
    // The list took the keyboard with the click.
    CheckNextKeyAndClick(styles);
    if (HasFailure()) return;
    main->jvPageControl1->SetActivePage(main->TabSheet2);
    main->jvPageControl1Change(main->jvPageControl1);
    next = next == 1 ? 2 : 1;
  }
}

// "Advanced..." in the save dialog, its window closed every way: the keys
// go to the save dialog's name again (a letter typed there shows) and
// Escape then cancels the save dialog.
TEST_F(DialogsOnX, TheSaveDialogKeepsTheKeyboardAfterItsAdvancedWindow) {
  Ready();
  for (TWay way : {TWay::Button, TWay::Escape, TWay::Return, TWay::CloseBox}) {
    SCOPED_TRACE(std::string("closed by ") + WayName(way));
    main->jvPageControl1->SetFocus();
    QPointer<QWidget> save, advanced;
    QLineEdit* name = nullptr;
    RunModal([&] { main->Salvarcomo1->Click(); },
             {{"the save dialog", [&] { return DialogUp(save); },
               [&] {
                 name = save->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                 ASSERT_NE(name, nullptr);
                 name->setFocus();
                 ASSERT_NE(main->SD_SALVAR, nullptr);
                 ASSERT_TRUE(main->SD_SALVAR->AdvancedButton()->Enabled());
                 Click(Middle(main->SD_SALVAR->AdvancedButton()));
               }},
              {"the save-parameters window", [&] { return DialogUp(advanced, save); },
               [&] { Close(advanced, way, "Cancel"); }},
              // Not activated by the test: the program gives the keyboard back.
              {"the save dialog with the keyboard on its name",
               [&] {
                 return Modal() == save && HasKeyboard(save) && QApplication::focusWidget() == name;
               },
               [&] {
                 name->clear();
                 ASSERT_TRUE(keys.Tap(kKeySymA));
               }},
              {"the letter typed in the name", [&] { return name->text() == QStringLiteral("a"); },
               [&] { ASSERT_TRUE(keys.Tap(kKeySymEscape)); }},
              {"the save dialog cancelled by Escape", [&] { return save.isNull() || !save->isVisible(); }, [] {}}});
    if (HasFailure()) return;
    CheckNextKeyAndClick(main->jvPageControl1);
    if (HasFailure()) return;
  }
  // Escape cancels the save dialog also while a control of the program in
  // it (the "Advanced..." button) has the keyboard.
  main->jvPageControl1->SetFocus();
  QPointer<QWidget> save;
  RunModal([&] { main->Salvarcomo1->Click(); },
           {{"the save dialog", [&] { return DialogUp(save); },
             [&] {
               main->SD_SALVAR->AdvancedButton()->SetFocus();
               ASSERT_EQ(plat::FindFocusedControl(), main->SD_SALVAR->AdvancedButton());
               ASSERT_TRUE(keys.Tap(kKeySymEscape));
             }},
            {"the save dialog cancelled by Escape", [&] { return save.isNull() || !save->isVisible(); }, [] {}}});
  CheckNextKeyAndClick(main->jvPageControl1);
}

}  // namespace
}  // namespace hair::test
