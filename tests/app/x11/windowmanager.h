// Processes the real-window tests start beside the program (an X server of
// their own, a window manager, the test program itself on such a server)
// and what they read of the server's windows to know that a window manager
// runs.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

extern char** environ;

namespace hair::test::x11 {

// A process started with Env added to this one's environment; ended (and
// waited for) with the object unless Wait saw it end.
class Child {
 public:
  // (The descriptors of this process are inherited: Xvfb writes its display
  // number into a pipe's.) Its output goes to Output when given (both
  // streams), else nowhere.
  Child(const std::vector<std::string>& Argv, const std::vector<std::string>& Env, int Output = -1) {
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
    if (Output >= 0) {
      posix_spawn_file_actions_adddup2(&actions, Output, 1);
      posix_spawn_file_actions_adddup2(&actions, Output, 2);
    } else {
      // Quiet: the program's and the server's own messages are not the test's.
      posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
      posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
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
  // Waits until the process ends; its wait status (-1 when none ran).
  int Wait() {
    if (fPid <= 0) return -1;
    int status = 0;
    if (waitpid(fPid, &status, 0) != fPid) status = -1;
    fPid = 0;
    return status;
  }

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

// An X server of its own (Xvfb) with one screen of W x H; ended with the
// object.
class PrivateServer {
 public:
  PrivateServer(int W, int H) {
    int fds[2];
    if (pipe(fds) != 0) return;
    const std::string size = std::to_string(W) + "x" + std::to_string(H) + "x24";
    // The server writes its display number to the pipe once it listens.
    fServer = std::make_unique<Child>(
        std::vector<std::string>{"Xvfb", "-displayfd", std::to_string(fds[1]), "-nolisten", "tcp", "-screen", "0", size},
        std::vector<std::string>{});
    close(fds[1]);
    std::string number;
    // Only a guard against a server that never answers: it answers within
    // seconds, also on a loaded machine.
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    while (std::chrono::steady_clock::now() < end) {
      pollfd p{fds[0], POLLIN, 0};
      if (poll(&p, 1, 1000) <= 0) continue;
      char c = 0;
      if (read(fds[0], &c, 1) != 1 || c == '\n') break;
      number += c;
    }
    close(fds[0]);
    if (!number.empty()) fDisplay = ":" + number;
  }
  // ":N", or "" when the server did not start.
  const std::string& Display() const { return fDisplay; }

 private:
  std::unique_ptr<Child> fServer;
  std::string fDisplay;
};

}  // namespace hair::test::x11
