// Real key presses and pointer moves on the X server through its XTEST
// extension: they reach the program as a keyboard's and a mouse's do (the
// server, then Qt's xcb platform, to the window that has the input focus or
// lies under the pointer), not as events handed to a widget. Each press,
// release and move, and each look at the server's windows, first waits
// until the server has done what the program asked of it (a round trip on
// Qt's own connection), so it meets the windows as the program last left
// them: a window it showed is mapped, a pop-up it closed is gone. Needs
// DISPLAY; link xcb and xcb-xtest.
#pragma once

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <QGuiApplication>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

// Key symbols the tests press.
inline constexpr uint32_t kKeySymControl = 0xffe3;  // Control_L

class XTestInput {
 public:
  XTestInput() {
    fConn = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(fConn) != 0) {
      fError = "cannot connect to the X server";
      return;
    }
    xcb_test_get_version_reply_t* version =
        xcb_test_get_version_reply(fConn, xcb_test_get_version(fConn, 2, 2), nullptr);
    if (version == nullptr) {
      fError = "the X server has no XTEST extension";
      return;
    }
    std::free(version);
    const xcb_setup_t* setup = xcb_get_setup(fConn);
    fMinCode = setup->min_keycode;
    const int count = setup->max_keycode - setup->min_keycode + 1;
    xcb_get_keyboard_mapping_reply_t* map =
        xcb_get_keyboard_mapping_reply(fConn, xcb_get_keyboard_mapping(fConn, fMinCode, count), nullptr);
    if (map == nullptr) {
      fError = "the X server gave no keyboard mapping";
      return;
    }
    fPerCode = map->keysyms_per_keycode;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
    fSyms.assign(syms, syms + xcb_get_keyboard_mapping_keysyms_length(map));
    std::free(map);
  }
  ~XTestInput() {
    if (fConn != nullptr) xcb_disconnect(fConn);
  }
  XTestInput(const XTestInput&) = delete;
  XTestInput& operator=(const XTestInput&) = delete;

  // "" when the keyboard can type, else why not.
  const std::string& Error() const { return fError; }

  // The key code that types KeySym unshifted (0 when no key does).
  xcb_keycode_t Code(uint32_t KeySym) const {
    if (fPerCode == 0) return 0;
    for (size_t i = 0; i < fSyms.size(); i += fPerCode)
      if (fSyms[i] == KeySym) return static_cast<xcb_keycode_t>(fMinCode + i / fPerCode);
    return 0;
  }

  // Holds the modifiers, presses and releases the key, lets the modifiers
  // go; returns once the server has handled it all. False when a key is
  // missing from the keyboard.
  bool Tap(uint32_t KeySym, std::initializer_list<uint32_t> Modifiers = {}) {
    if (!fError.empty()) return false;
    std::vector<xcb_keycode_t> mods;
    for (uint32_t m : Modifiers) {
      mods.push_back(Code(m));
      if (mods.back() == 0) return false;
    }
    const xcb_keycode_t key = Code(KeySym);
    if (key == 0) return false;
    ProgramsRequestsDone();
    for (xcb_keycode_t m : mods) Fake(XCB_KEY_PRESS, m);
    Fake(XCB_KEY_PRESS, key);
    Fake(XCB_KEY_RELEASE, key);
    for (auto it = mods.rbegin(); it != mods.rend(); ++it) Fake(XCB_KEY_RELEASE, *it);
    Sync();
    return true;
  }

  // Moves the pointer to the screen point (X, Y).
  bool MovePointer(int16_t X, int16_t Y) {
    if (!fError.empty()) return false;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(fConn)).data->root;
    ProgramsRequestsDone();
    xcb_test_fake_input(fConn, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, X, Y, 0);
    Sync();
    return true;
  }

  // Presses (Press) or releases button Button (1 left, 2 middle, 3 right)
  // where the pointer is.
  bool Button(uint8_t Number, bool Press) {
    if (!fError.empty()) return false;
    ProgramsRequestsDone();
    xcb_test_fake_input(fConn, Press ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, Number, XCB_CURRENT_TIME, XCB_NONE, 0,
                        0, 0);
    Sync();
    return true;
  }

  // Asks the top-level window to close as a window manager does for its
  // close box or Alt+F4: the WM_DELETE_WINDOW message of WM_PROTOCOLS.
  bool RequestClose(uint32_t Window) {
    if (!fError.empty()) return false;
    const xcb_atom_t protocols = Atom("WM_PROTOCOLS"), del = Atom("WM_DELETE_WINDOW");
    if (protocols == XCB_NONE || del == XCB_NONE) return false;
    xcb_client_message_event_t e{};
    e.response_type = XCB_CLIENT_MESSAGE;
    e.format = 32;
    e.window = Window;
    e.type = protocols;
    e.data.data32[0] = del;
    e.data.data32[1] = XCB_CURRENT_TIME;
    ProgramsRequestsDone();
    xcb_send_event(fConn, 0, Window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&e));
    Sync();
    return true;
  }

  // Presses (Down) or releases the left button where the pointer is.
  bool LeftButton(bool Down) { return Button(1, Down); }

  // A left click at the screen point (X, Y).
  bool Click(int16_t X, int16_t Y) { return MovePointer(X, Y) && LeftButton(true) && LeftButton(false); }

  // The window the server gives the keyboard to (0 for none, 1 for the
  // window under the pointer).
  uint32_t FocusWindow() {
    ProgramsRequestsDone();
    xcb_get_input_focus_reply_t* f = xcb_get_input_focus_reply(fConn, xcb_get_input_focus(fConn), nullptr);
    const uint32_t w = f != nullptr ? f->focus : 0;
    std::free(f);
    return w;
  }

  // The root window's children, from the bottom of the stack to the top.
  std::vector<uint32_t> StackedWindows() {
    ProgramsRequestsDone();
    std::vector<uint32_t> out;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(fConn)).data->root;
    xcb_query_tree_reply_t* t = xcb_query_tree_reply(fConn, xcb_query_tree(fConn, root), nullptr);
    if (t == nullptr) return out;
    const xcb_window_t* c = xcb_query_tree_children(t);
    out.assign(c, c + xcb_query_tree_children_length(t));
    std::free(t);
    return out;
  }

  // The window's override-redirect attribute: true for a window the
  // window manager leaves alone (menus, pop-ups, hints); nullopt when the
  // window is unknown.
  std::optional<bool> OverrideRedirect(uint32_t Window) {
    ProgramsRequestsDone();
    xcb_get_window_attributes_reply_t* a =
        xcb_get_window_attributes_reply(fConn, xcb_get_window_attributes(fConn, Window), nullptr);
    if (a == nullptr) return std::nullopt;
    const bool r = a->override_redirect != 0;
    std::free(a);
    return r;
  }

 private:
  void Fake(uint8_t Type, xcb_keycode_t Code) {
    xcb_test_fake_input(fConn, Type, Code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  }
  xcb_atom_t Atom(const char* Name) {
    xcb_intern_atom_reply_t* r =
        xcb_intern_atom_reply(fConn, xcb_intern_atom(fConn, 0, static_cast<uint16_t>(std::strlen(Name)), Name), nullptr);
    if (r == nullptr) return XCB_NONE;
    const xcb_atom_t a = r->atom;
    std::free(r);
    return a;
  }
  // A round trip on the program's own connection (Qt's, when the program
  // runs on the xcb platform): the server has done every request the
  // program made before it.
  static void ProgramsRequestsDone() {
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    auto* x11 = app != nullptr ? app->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (x11 == nullptr || x11->connection() == nullptr) return;
    xcb_connection_t* c = x11->connection();
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  }
  // A round trip: the server has taken every request before it.
  void Sync() { std::free(xcb_get_input_focus_reply(fConn, xcb_get_input_focus(fConn), nullptr)); }

  xcb_connection_t* fConn = nullptr;
  std::string fError;
  xcb_keycode_t fMinCode = 0;
  size_t fPerCode = 0;
  std::vector<xcb_keysym_t> fSyms;
};

}  // namespace testsupport
