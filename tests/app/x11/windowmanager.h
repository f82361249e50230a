// Processes the real-window tests start beside the program (an X server of
// their own, a window manager) and what they read of the server's windows
// to know that a window manager runs.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace hair::test::x11 {

// A process started with Env added to this one's environment; ended (and
// waited for) with the object.
class Child {
 public:
  // (The descriptors of this process are inherited: Xvfb writes its display
  // number into a pipe's.)
  Child(const std::vector<std::string>& Argv, const std::vector<std::string>& Env) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string var = *e;
      bool replaced = false;
      for (const std::string& mine : Env)
        if (var.compare(0, var.find('=') + 1, mine, 0, mine.find('=') + 1) == 0) replaced = true;
      if (!replaced) env.push_back(var);
    }
    env.insert(env.end(), Env.begin(), Env.end());
    std::vector<char*> argv, envp;
    for (const std::string& a : Argv) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Quiet: the program's and the server's own messages are not the test's.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (posix_spawnp(&fPid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) fPid = 0;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Child() {
    if (fPid <= 0) return;
    kill(fPid, SIGTERM);
    int status = 0;
    waitpid(fPid, &status, 0);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  pid_t Pid() const { return fPid; }

 private:
  pid_t fPid = 0;
};

// The server's atom named Name (XCB_NONE when it cannot say).
inline xcb_atom_t Atom(xcb_connection_t* C, const char* Name) {
  xcb_intern_atom_reply_t* r =
      xcb_intern_atom_reply(C, xcb_intern_atom(C, 0, static_cast<uint16_t>(std::strlen(Name)), Name), nullptr);
  const xcb_atom_t a = r != nullptr ? r->atom : XCB_NONE;
  std::free(r);
  return a;
}

// The first 32-bit value of Window's property Name (Type), or 0.
inline uint32_t Card(xcb_connection_t* C, xcb_window_t Window, xcb_atom_t Name, xcb_atom_t Type) {
  uint32_t v = 0;
  xcb_get_property_reply_t* p = xcb_get_property_reply(C, xcb_get_property(C, 0, Window, Name, Type, 0, 1), nullptr);
  if (p != nullptr && xcb_get_property_value_length(p) >= 4) v = *static_cast<const uint32_t*>(xcb_get_property_value(p));
  std::free(p);
  return v;
}

// A window manager announces itself on the root (_NET_SUPPORTING_WM_CHECK
// naming a window that names itself).
inline bool ManagerRunning(xcb_connection_t* C, xcb_window_t Root) {
  const xcb_atom_t check = Atom(C, "_NET_SUPPORTING_WM_CHECK");
  const uint32_t w = Card(C, Root, check, XCB_ATOM_WINDOW);
  return w != 0 && Card(C, w, check, XCB_ATOM_WINDOW) == w;
}

}  // namespace hair::test::x11
