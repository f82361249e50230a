// Every window of the program opens inside the screen with all its buttons
// reachable: the main window, each dialog and each preview, on a real X
// server under a window manager (openbox), as the server and the manager
// place them. A window counts once the manager has framed it and the
// program has taken the size the manager gave it (and, for a maximised
// one, the manager says so); then its frame lies within the screen, and
// each button it shows lies whole inside the window and inside every
// control that holds it. So it stays once the manager has given a window
// the user can size another size (a maximised one restored to its normal
// size, any other made smaller): the program lays it out again for the
// size the server shows. The table runs on the display the tests have,
// and again on servers of their own with a laptop's small screen
// (1024 x 600) and a desktop's (1280 x 800): the test program runs itself
// there. Each step waits for the event it needs, never for a time.
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QAbstractButton>
#include <QApplication>
#include <QPointer>
#include <QWidget>
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/controls/lbbutton.h"
#include "app/controls/lbspeedbutton.h"
#include "imaging/dialogs/printdialogs.h"
#include "imaging/dialogs/savedialog.h"
#include "platform/services/buttons.h"
#include "platform/services/printers.h"
#include "platform/services/stdctrls.h"
#include "platform/windowing/application.h"
#include "platform/windowing/timers.h"
#include "tests/app/x11/windowmanager.h"
#include "tests/support/guiloop.h"
#include "tests/support/hair_app_fixture.h"

namespace hair::test {
namespace {

// However loaded the machine, a window is framed well within this.
constexpr int kEventDeadlineMs = 60000;

// The server's view of the windows, on a connection of its own.
class Server {
 public:
  Server() : c(xcb_connect(nullptr, nullptr)) {
    if (xcb_connection_has_error(c) == 0) root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  }
  ~Server() { xcb_disconnect(c); }
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;
  bool Ok() const { return xcb_connection_has_error(c) == 0 && root != 0; }

  // The screen's rectangle (x, y, width, height).
  QRect Screen() const {
    QRect r;
    if (auto* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, root), nullptr)) {
      r = QRect(0, 0, g->width, g->height);
      std::free(g);
    }
    return r;
  }
  // Window W as the server has it, in screen coordinates.
  std::optional<QRect> Client(xcb_window_t W) const {
    auto* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, W), nullptr);
    if (g == nullptr) return std::nullopt;
    const int w = g->width, h = g->height;
    std::free(g);
    auto* t = xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, W, root, 0, 0), nullptr);
    if (t == nullptr) return std::nullopt;
    const QRect r(t->dst_x, t->dst_y, w, h);
    std::free(t);
    return r;
  }
  // The frame the window manager put around W (W's ancestor that is a child
  // of the root), in screen coordinates, once it has framed W (it then
  // tells W its frame's extents); nothing before.
  std::optional<QRect> Frame(xcb_window_t W) const {
    xcb_get_property_reply_t* p = xcb_get_property_reply(
        c, xcb_get_property(c, 0, W, x11::Atom(c, "_NET_FRAME_EXTENTS"), XCB_ATOM_CARDINAL, 0, 4), nullptr);
    const bool framed = p != nullptr && xcb_get_property_value_length(p) == 16;
    std::free(p);
    if (!framed) return std::nullopt;
    xcb_window_t top = W;
    for (;;) {
      auto* t = xcb_query_tree_reply(c, xcb_query_tree(c, top), nullptr);
      if (t == nullptr) return std::nullopt;
      const xcb_window_t parent = t->parent;
      std::free(t);
      if (parent == root || parent == 0) break;
      top = parent;
    }
    auto* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, top), nullptr);
    if (g == nullptr) return std::nullopt;
    const QRect r(g->x, g->y, g->width + 2 * g->border_width, g->height + 2 * g->border_width);
    std::free(g);
    return r;
  }
  // The window manager has W maximised (both ways).
  bool Maximized(xcb_window_t W) const {
    const xcb_atom_t v = x11::Atom(c, "_NET_WM_STATE_MAXIMIZED_VERT"), h = x11::Atom(c, "_NET_WM_STATE_MAXIMIZED_HORZ");
    xcb_get_property_reply_t* p =
        xcb_get_property_reply(c, xcb_get_property(c, 0, W, x11::Atom(c, "_NET_WM_STATE"), XCB_ATOM_ATOM, 0, 32), nullptr);
    bool vert = false, horz = false;
    if (p != nullptr) {
      const auto* a = static_cast<const xcb_atom_t*>(xcb_get_property_value(p));
      for (int i = 0; i < xcb_get_property_value_length(p) / 4; ++i) {
        vert = vert || a[i] == v;
        horz = horz || a[i] == h;
      }
    }
    std::free(p);
    return vert && horz;
  }
  // Asks the window manager, as a pager would, to restore the maximised W
  // to its normal size, or to give W the size Width x Height.
  void Restore(xcb_window_t W) const {
    Send(W, "_NET_WM_STATE",
         {0, x11::Atom(c, "_NET_WM_STATE_MAXIMIZED_VERT"), x11::Atom(c, "_NET_WM_STATE_MAXIMIZED_HORZ"), 2, 0});
  }
  void Resize(xcb_window_t W, int Width, int Height) const {
    // The window's own gravity, a width and a height, from a pager.
    Send(W, "_NET_MOVERESIZE_WINDOW",
         {(1u << 10) | (1u << 11) | (2u << 12), 0, 0, static_cast<uint32_t>(Width), static_cast<uint32_t>(Height)});
  }

  xcb_connection_t* c;
  xcb_window_t root = 0;

 private:
  void Send(xcb_window_t W, const char* Type, const std::array<uint32_t, 5>& Data) const {
    xcb_client_message_event_t e{};
    e.response_type = XCB_CLIENT_MESSAGE;
    e.format = 32;
    e.window = W;
    e.type = x11::Atom(c, Type);
    for (size_t i = 0; i < Data.size(); ++i) e.data.data32[i] = Data[i];
    xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&e));
    xcb_flush(c);
  }
};

// What keeps the window W from counting as placed; empty once the manager
// has framed it, the program has the size and place the server has (it
// heard the last change), and a window the program maximised is maximised
// by the manager too.
std::string NotPlaced(const Server& S, QWidget* W) {
  if (W == nullptr || !W->isVisible()) return "no window shows";
  const auto id = static_cast<xcb_window_t>(W->winId());
  if (!S.Frame(id)) return "the window manager has not framed it";
  const auto client = S.Client(id);
  const QPoint at = W->mapToGlobal(QPoint(0, 0));
  if (!client || client->size() != W->size() || client->topLeft() != at) {
    std::ostringstream s;
    s << "the server has it at " << (client ? client->x() : 0) << "," << (client ? client->y() : 0) << " "
      << (client ? client->width() : 0) << "x" << (client ? client->height() : 0) << ", the program at " << at.x()
      << "," << at.y() << " " << W->width() << "x" << W->height();
    return s.str();
  }
  if ((W->windowState() & Qt::WindowMaximized) != 0 && !S.Maximized(id)) return "the manager has not maximised it";
  return {};
}

// What of the window Top lies outside the screen, or is cut off: its frame
// beyond the screen, a button of it not whole inside the window and inside
// every widget that holds it (a control of the program's, or one of the
// window system's dialogs). Empty when all of it is reachable.
std::vector<std::string> Unreachable(const Server& S, QWidget* Top) {
  std::vector<std::string> out;
  const QRect screen = S.Screen();
  const auto frame = S.Frame(static_cast<xcb_window_t>(Top->winId()));
  const auto describe = [](const QRect& R) {
    std::ostringstream s;
    s << R.width() << "x" << R.height() << " at " << R.x() << "," << R.y();
    return s.str();
  };
  if (!frame || !screen.contains(*frame))
    out.push_back("the frame, " + (frame ? describe(*frame) : std::string("none")) + ", on a screen of " +
                  describe(screen));
  // A rectangle of a widget (in its coordinates) as far as its ancestors up
  // to Top show it, in Top's coordinates.
  const auto shown = [Top](QWidget* W, QRect R) {
    for (QWidget* w = W; w != Top && w != nullptr; w = w->parentWidget()) {
      R &= w->rect();
      R.translate(w->pos());
    }
    return R & Top->rect();
  };
  const auto check = [&](const std::string& Name, QWidget* Holder, const QRect& R) {
    const QRect whole(Holder->mapTo(Top, R.topLeft()), R.size());
    if (shown(Holder, R) != whole)
      out.push_back("the button \"" + Name + "\", " + describe(whole) + " in a window of " + describe(Top->rect()) +
                    ", is cut off");
    else if (!screen.contains(whole.translated(Top->mapToGlobal(QPoint(0, 0)))))
      out.push_back("the button \"" + Name + "\" lies outside the screen");
  };
  // The window's area on the screen, as the server shows it.
  const QRect window(Top->mapToGlobal(QPoint(0, 0)), Top->size());
  const auto onScreen = [](TControl* C, int32_t W, int32_t H) {
    const TPoint at = C->ClientToScreen(TPoint{0, 0});
    return QRect(at.X, at.Y, W, H);
  };
  // The program's form of that window (its caption the window's title, in
  // the window's place).
  TCustomForm* form = nullptr;
  for (int32_t i = 0; i < Screen->FormCount(); ++i) {
    TCustomForm* f = Screen->Forms(i);
    if (f->Visible() && f->Caption() == Top->windowTitle().toStdString() &&
        onScreen(f, f->Width(), f->Height()).topLeft() == window.topLeft())
      form = f;
  }
  if (form != nullptr) {
    // The program's buttons: its push buttons, bitmap and speed buttons,
    // each whole inside every control that holds it and the window.
    std::function<void(TWinControl*)> walk = [&](TWinControl* P) {
      for (int32_t i = 0; i < P->ControlCount(); ++i) {
        TControl* c = P->Controls(i);
        if (!c->Visible()) continue;
        if (auto* w = dynamic_cast<TWinControl*>(c)) walk(w);
        const bool button = dynamic_cast<TButton*>(c) != nullptr || dynamic_cast<TSpeedButton*>(c) != nullptr ||
                            dynamic_cast<TLbButton*>(c) != nullptr || dynamic_cast<TLbSpeedButton*>(c) != nullptr;
        if (!button) continue;
        const std::string name = c->Caption().empty() ? c->Name() : c->Caption();
        const QRect whole = onScreen(c, c->Width(), c->Height());
        QRect shown = whole & window;
        for (TWinControl* h = P; h != nullptr; h = h->Parent()) shown &= onScreen(h, h->ClientWidth(), h->ClientHeight());
        if (shown != whole)
          out.push_back("the button \"" + name + "\", " + describe(whole) + ", is cut off (the window: " +
                        describe(window) + ")");
        else if (!screen.contains(whole))
          out.push_back("the button \"" + name + "\" lies outside the screen");
      }
    };
    walk(form);
  } else {
    for (QAbstractButton* b : Top->findChildren<QAbstractButton*>())
      if (b->isVisibleTo(Top)) check(b->text().toStdString(), b, b->rect());
  }
  return out;
}

// A window of the table: how it is opened (a command of the main window,
// which returns once the window closed), and, for a window opened from
// another one, how that one is then asked to open it.
struct TWindow {
  const char* Name;
  std::function<void()> Open;
  std::function<void()> Then;  // run (queued) once the first window is placed
};

class WindowsOnScreen : public HairAppFixture {
 protected:
  void SetUp() override {
    HairAppFixture::SetUp();
    manager = std::make_unique<x11::Child>(std::vector<std::string>{"openbox", "--sm-disable"},
                                           std::vector<std::string>{});
    ASSERT_GT(manager->Pid(), 0) << "openbox cannot be started (tools/setup.sh installs it)";
    ASSERT_TRUE(server.Ok()) << "no X server";
    EXPECT_TRUE(plat::test::ProcessUntil([&] { return x11::ManagerRunning(server.c, server.root); }, kEventDeadlineMs))
        << "the window manager did not come up";
    std::vector<std::unique_ptr<TPrinterDevice>> list;
    list.push_back(std::make_unique<TMemoryPrinterDevice>("memory", 50));
    previousPrinter = plat::SetPrinter(std::make_unique<TPrinter>(std::move(list)));
  }
  void TearDown() override {
    if (scriptedServices) plat::SetUIServices(std::move(scriptedServices));
    plat::SetPrinter(std::move(previousPrinter));
    HairAppFixture::TearDown();
    manager.reset();
  }

  // The modal window on the screen (the innermost), nullptr while none.
  static QWidget* Modal() {
    QWidget* m = QApplication::activeModalWidget();
    return m != nullptr && m->isVisible() ? m : nullptr;
  }

  // Opens the window (the first of Window.Open, or the one Then opens from
  // it), waits until it is placed, and gives what of it is out of reach;
  // then the window manager gives a window the user can size another size,
  // as the user would (a maximised one restored to its normal size, any
  // other made smaller, down to its least size), and what of it is then out
  // of reach follows; then it closes what it opened.
  std::vector<std::string> Measure(const TWindow& Window) {
    std::vector<std::string> found;
    bool done = false, stuck = false;
    std::string last;
    QPointer<QWidget> first, resized;
    QSize before;
    std::string how;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kEventDeadlineMs);
    TTimer t(nullptr);
    t.SetInterval(20);
    // Once done, the windows opened close, the innermost first (each asked
    // once: a window goes when its loop has ended).
    std::vector<QPointer<QWidget>> closed;
    const auto closeNext = [&] {
      QWidget* m = QApplication::activeModalWidget();
      if (m == nullptr || std::find(closed.begin(), closed.end(), m) != closed.end()) return;
      closed.emplace_back(m);
      m->close();
    };
    t.OnTimer = [&](TObject*) {
      if (done) {
        closeNext();
        return;
      }
      QWidget* m = Modal();
      if (std::chrono::steady_clock::now() > deadline) {
        stuck = done = true;
        closeNext();
        return;
      }
      if (!(last = NotPlaced(server, m)).empty()) return;
      if (first.isNull() && Window.Then) {
        // The window to open it from: then the one it opens.
        first = m;
        QMetaObject::invokeMethod(qApp, Window.Then, Qt::QueuedConnection);
        deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kEventDeadlineMs);
        return;
      }
      if (m == first) return;
      if (resized.isNull()) {
        found = Unreachable(server, m);
        const auto id = static_cast<xcb_window_t>(m->winId());
        const QSize least = m->minimumSize().expandedTo(m->size() * 3 / 4);
        if ((m->windowState() & Qt::WindowMaximized) != 0) {
          server.Restore(id);
          how = "restored from maximised";
        } else if (m->minimumSize() != m->maximumSize() && least != m->size()) {
          server.Resize(id, least.width(), least.height());
          how = "made " + std::to_string(least.width()) + "x" + std::to_string(least.height());
        } else {
          done = true;
          closeNext();
          return;
        }
        resized = m;
        before = m->size();
        deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kEventDeadlineMs);
        return;
      }
      // Placed again, at the size the manager gave.
      if (m != resized || m->size() == before) {
        last = "the window manager has not given it another size";
        return;
      }
      for (const std::string& what : Unreachable(server, m)) found.push_back(how + ": " + what);
      done = true;
      closeNext();
    };
    t.SetEnabled(true);
    Window.Open();
    EXPECT_TRUE(plat::test::ProcessUntil([&] { return done && Modal() == nullptr; }, kEventDeadlineMs));
    t.SetEnabled(false);
    if (stuck) found.push_back("it was never placed on the screen: " + last);
    return found;
  }

  Server server;
  std::unique_ptr<x11::Child> manager;
  std::unique_ptr<plat::IUIServices> scriptedServices;
  std::unique_ptr<TPrinter> previousPrinter;
};

TEST_F(WindowsOnScreen, EveryWindowOpensInsideTheScreenWithItsButtonsReachable) {
  const QRect screen = server.Screen();
  SCOPED_TRACE("a screen of " + std::to_string(screen.width()) + " x " + std::to_string(screen.height()));
  CopySampleData();
  // The program as it starts: fitted to the screen.
  Create(true);
  main->Show();
  main->Activate();
  QWidget* top = nullptr;
  for (QWidget* q : QApplication::topLevelWidgets())
    if (q->isVisible() && q->windowTitle().toStdString() == main->Caption()) top = q;
  ASSERT_NE(top, nullptr);
  std::string last;
  EXPECT_TRUE(plat::test::ProcessUntil([&] { return (last = NotPlaced(server, top)).empty(); }, kEventDeadlineMs))
      << "the main window was never placed: " << last;
  {
    SCOPED_TRACE("the main window");
    for (const std::string& what : Unreachable(server, top)) ADD_FAILURE() << what;
  }
  OpenPhoto(root / "Photos" / "Mold.JPG");
  ASSERT_EQ(main->Image1->LayersCount(), 2);
  // The window system's own dialogs from here on.
  scriptedServices = plat::SetUIServices(nullptr);

  TF_HAIR* w = main.get();
  const TWindow windows[] = {
      {"the print preview", [w] { w->Imprimir1->Click(); }, {}},
      {"the thumbnail sheet", [w] { w->BT_PrintPhotos->Click(); }, {}},
      {"the printer set-up of the print preview", [w] { w->Imprimir1->Click(); },
       [] {
         if (auto* f = dynamic_cast<ie::TfiePrnForm1*>(Screen->ActiveForm())) f->btnSetup->Click();
       }},
      {"the save dialog", [w] { w->Salvarcomo1->Click(); }, {}},
      {"the save options", [w] { w->Salvarcomo1->Click(); }, [w] { w->SD_SALVAR->AdvancedButton()->Click(); }},
      {"the open dialog", [w] { w->AbrirFoto1->Click(); }, {}},
      {"the new-folder dialog", [w] { w->BT_FOLDER->Click(); }, {}},
      {"the preferences", [w] { w->Opcoes1->Click(); }, {}},
      {"the about window", [w] { w->SobreoPrograma1->Click(); }, {}},
      {"the printer set-up", [w] { w->ConfigurarImpressora1->Click(); }, {}},
      // Ctrl+G without a person: the information box.
      {"a message box", [w] { w->AddtoGallery1->Click(); }, {}},
  };
  for (const TWindow& window : windows) {
    SCOPED_TRACE(window.Name);
    for (const std::string& what : Measure(window)) ADD_FAILURE() << what;
  }
}

// The same table on a laptop's small screen and a desktop's: the test
// program runs itself on an X server of its own of each size, and what it
// found there is reported here.
TEST(ScreenSizes, EveryWindowOpensInsideA1024x600AndA1280x800Screen) {
  char self[4096] = {};
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  for (const auto& [w, h] : {std::pair{1024, 600}, std::pair{1280, 800}}) {
    const std::string size = std::to_string(w) + " x " + std::to_string(h);
    SCOPED_TRACE(size);
    x11::PrivateServer server(w, h);
    ASSERT_NE(server.Display(), "") << "Xvfb did not start";
    char tmpl[] = "/tmp/hairtable_XXXXXX";
    const int fd = mkstemp(tmpl);
    ASSERT_GE(fd, 0);
    // Its report goes to a file; its exit status says whether it passed.
    x11::Child run({self, "--gtest_filter=WindowsOnScreen.*", "--gtest_brief=1"},
                   {"DISPLAY=" + server.Display(), "IE_X11_DISPLAY=" + server.Display(), "GTEST_OUTPUT="},
                   fd);
    close(fd);
    const int status = run.Wait();
    std::ifstream report(tmpl);
    const std::string said((std::istreambuf_iterator<char>(report)), {});
    unlink(tmpl);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "on a screen of " << size << ":\n" << said;
    EXPECT_NE(said.find("PASSED"), std::string::npos) << said;
  }
}

}  // namespace
}  // namespace hair::test
