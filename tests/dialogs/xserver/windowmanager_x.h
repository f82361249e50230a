// A window manager on the test's X server, as on a desktop: frames that
// the user drags, size hints that hold. Started (openbox) for as long as the
// object lives when the server has none; one already running is used as it
// is. Waits are for the event they need (the manager announced, the pointer
// taken, a window framed), up to a generous deadline.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

extern char** environ;

namespace ie::xtest {

class WindowManager {
 public:
  WindowManager() {
    if (Running()) return;
    const char* argv[] = {"openbox", "--sm-disable", nullptr};
    if (posix_spawnp(&fPid, "openbox", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0) {
      fPid = 0;
      fError = "openbox, the tests' window manager, cannot be started (tools/setup.sh installs it)";
      return;
    }
    // However loaded the machine, it comes up well within a minute.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!Running() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    if (!Running()) fError = "the window manager did not come up";
  }
  ~WindowManager() {
    if (fPid <= 0) return;
    kill(fPid, SIGTERM);
    int status = 0;
    waitpid(fPid, &status, 0);
  }
  WindowManager(const WindowManager&) = delete;
  WindowManager& operator=(const WindowManager&) = delete;

  // "" when a window manager runs, else why not.
  const std::string& Error() const { return fError; }

  // Asks the window manager to start sizing Window from its bottom-right
  // corner with the pointer at the screen point (X, Y) and the left button
  // held, as a press on the frame's corner does (_NET_WM_MOVERESIZE); the
  // pointer's moves then size the window until the button is let go.
  static void StartCornerResize(uint32_t Window, int X, int Y) {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c) == 0) {
      const char* name = "_NET_WM_MOVERESIZE";
      xcb_intern_atom_reply_t* atom =
          xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
      if (atom != nullptr) {
        xcb_client_message_event_t e{};
        e.response_type = XCB_CLIENT_MESSAGE;
        e.format = 32;
        e.window = Window;
        e.type = atom->atom;
        e.data.data32[0] = static_cast<uint32_t>(X);
        e.data.data32[1] = static_cast<uint32_t>(Y);
        e.data.data32[2] = 4;  // the bottom-right corner
        e.data.data32[3] = 1;  // the left button
        e.data.data32[4] = 1;  // asked by an application
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&e));
        xcb_flush(c);
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
      }
      std::free(atom);
    }
    xcb_disconnect(c);
  }

  // Waits until another client (the window manager sizing or moving a
  // window) holds the pointer, as long as it takes up to Deadline; false
  // when nobody took it by then.
  static bool WaitForPointerGrab(std::chrono::milliseconds Deadline) {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    bool held = false;
    if (xcb_connection_has_error(c) == 0) {
      const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
      const auto end = std::chrono::steady_clock::now() + Deadline;
      while (!held && std::chrono::steady_clock::now() < end) {
        xcb_grab_pointer_reply_t* r =
            xcb_grab_pointer_reply(c,
                                   xcb_grab_pointer(c, 0, root, 0, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, XCB_NONE,
                                                    XCB_NONE, XCB_CURRENT_TIME),
                                   nullptr);
        if (r != nullptr && r->status == XCB_GRAB_STATUS_SUCCESS) {
          // Nobody holds it yet: let go and look again.
          xcb_ungrab_pointer(c, XCB_CURRENT_TIME);
          xcb_flush(c);
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        } else if (r != nullptr && r->status == XCB_GRAB_STATUS_ALREADY_GRABBED) {
          held = true;
        }
        std::free(r);
      }
    }
    xcb_disconnect(c);
    return held;
  }

  // The window manager framed Window: its parent is no longer the root.
  static bool Framed(uint32_t Window) {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    bool framed = false;
    if (xcb_connection_has_error(c) == 0) {
      const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
      if (xcb_query_tree_reply_t* t = xcb_query_tree_reply(c, xcb_query_tree(c, Window), nullptr)) {
        framed = t->parent != root && t->parent != XCB_NONE;
        std::free(t);
      }
    }
    xcb_disconnect(c);
    return framed;
  }

  // A window manager announces itself on the root window
  // (_NET_SUPPORTING_WM_CHECK naming a window of its own that names itself
  // the same way). The root's property outlives a window manager that was
  // stopped: only a named window that still exists counts, so a run after
  // one that stopped its window manager starts a new one.
  static bool Running() {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    bool found = false;
    if (xcb_connection_has_error(c) == 0) {
      const char* name = "_NET_SUPPORTING_WM_CHECK";
      xcb_intern_atom_reply_t* atom =
          xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
      // The window Window's property names, XCB_NONE when it has none (or
      // Window is gone).
      const auto named = [&](xcb_window_t Window) {
        xcb_window_t w = XCB_NONE;
        xcb_get_property_reply_t* p =
            xcb_get_property_reply(c, xcb_get_property(c, 0, Window, atom->atom, XCB_ATOM_WINDOW, 0, 1), nullptr);
        if (p != nullptr && xcb_get_property_value_length(p) >= 4)
          w = *static_cast<const xcb_window_t*>(xcb_get_property_value(p));
        std::free(p);
        return w;
      };
      if (atom != nullptr && atom->atom != XCB_NONE) {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        const xcb_window_t check = named(root);
        found = check != XCB_NONE && named(check) == check;
      }
      std::free(atom);
    }
    xcb_disconnect(c);
    return found;
  }

 private:
  pid_t fPid = 0;
  std::string fError;
};

}  // namespace ie::xtest
