// The C-library fault shim (tests/support/faultshim.c) from a test: whether
// this process runs under it, the program run again under it, and one
// armed fault at a time.
//
//   if (!testsupport::TFaultShim::Loaded())
//     return EXPECT_EQ(testsupport::TFaultShim::RunSelfUnderShim("Suite.Test"), 0);
//   { TFaultShim count(dir); ...run...; n = TFaultShim::Calls("read"); }
//   { TFaultShim one(dir, "read", 3, "error", EIO); ...run...; fired = TFaultShim::Fired(); }
//   { TNamedFault stat("stat", file, 1, EIO); ...run...; }  // the second stat of the file
//
// The build names the shim (IE_FAULT_SHIM) and, in a sanitizer build with
// GCC, the sanitizer's shared runtime (IE_ASAN_RUNTIME), which must come
// first in LD_PRELOAD (clang links the runtime into the program itself,
// whose interceptors then come before the shim as well).
#pragma once

#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace testsupport {

class TFaultShim {
 public:
  // Counts every kind of call on the files below Folder, failing none.
  explicit TFaultShim(const std::string& Folder) : TFaultShim(Folder, "", -1, "error", EIO, true) {}
  // Fails call At (0 the first) of Kind (Kinds(): "open", "read", "write",
  // "lseek", "fsync", "close", "rename", "ftruncate", "opendir", "stat",
  // "access", "chmod", "chown", "mkdir", ...) on the files below Folder
  // with Fault: "error" (Errno), "short" (half the bytes of a read or
  // write) or "interrupt" (EINTR); with Once false every later call of the
  // kind fails too.
  TFaultShim(const std::string& Folder, const std::string& Kind, long At, const std::string& Fault, int Errno,
             bool Once = true) {
    const std::string place = Folder.empty() || Folder.back() == '/' ? Folder : Folder + "/";
    Fn<void (*)(const char*)>("iefault_place")(place.c_str());
    if (Fn<int (*)(const char*, long, const char*, int, int)>("iefault_arm")(Kind.c_str(), At, Fault.c_str(), Errno,
                                                                           Once ? 1 : 0) != 0)
      std::abort();
  }
  ~TFaultShim() {
    Fn<void (*)()>("iefault_disarm")();
    Fn<void (*)(const char*)>("iefault_place")("");
  }
  TFaultShim(const TFaultShim&) = delete;
  TFaultShim& operator=(const TFaultShim&) = delete;

  // The calls of Kind on the place since the object was made, and the
  // faults the shim made.
  static long Calls(const std::string& Kind) { return Fn<long (*)(const char*)>("iefault_calls")(Kind.c_str()); }
  static long Fired() { return Fn<long (*)()>("iefault_fired")(); }

  // Whether this process runs under the shim.
  static bool Loaded() { return dlsym(RTLD_DEFAULT, "iefault_arm") != nullptr; }

  // The kinds of call the shim fails, and the kind of the C library's call
  // Name ("" for a call the shim does not stand in for).
  static std::vector<std::string> Kinds() {
    std::vector<std::string> kinds;
    const auto kind = Fn<const char* (*)(int)>("iefault_kind");
    for (int i = 0; kind(i) != nullptr; ++i) kinds.emplace_back(kind(i));
    return kinds;
  }
  static std::string KindOf(const std::string& Name) {
    return Fn<const char* (*)(const char*)>("iefault_kind_of")(Name.c_str());
  }

  // Runs this test program again under the shim with only the test named
  // Filter ("Suite.Name"), its output going where this one's goes. Its exit
  // status (0 when the test passed; -1 when it could not be started).
  static int RunSelfUnderShim(const std::string& Filter) {
    std::fflush(stdout);  // what this process wrote comes before the child's
    std::string preload;
#ifdef IE_ASAN_RUNTIME
    preload = std::string(IE_ASAN_RUNTIME) + ":";
#endif
#ifdef IE_FAULT_SHIM
    preload += IE_FAULT_SHIM;
#else
    return -1;
#endif
    // Everything the child needs is made before the fork: between fork and
    // exec it may make only async-signal-safe calls.
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return -1;
    self[n] = '\0';
    const std::string filter = "--gtest_filter=" + Filter;
    // The child runs the one test whole, reporting to its parent alone.
    std::vector<std::string> env{"LD_PRELOAD=" + preload};
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string v = *e;
      if (v.rfind("LD_PRELOAD=", 0) == 0 || v.rfind("GTEST_TOTAL_SHARDS=", 0) == 0 ||
          v.rfind("GTEST_SHARD_INDEX=", 0) == 0 || v.rfind("GTEST_OUTPUT=", 0) == 0)
        continue;
      env.push_back(v);
    }
    std::vector<char*> envp;
    for (std::string& v : env) envp.push_back(v.data());
    envp.push_back(nullptr);
    char* argv[] = {self, const_cast<char*>(filter.c_str()), nullptr};
    const pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
      ::execve(self, argv, envp.data());
      ::_exit(127);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
      if (errno != EINTR) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

 private:
  friend class TNamedFault;
  friend class TShimPaused;
  template <class F>
  static F Fn(const char* Name) {
    void* f = dlsym(RTLD_DEFAULT, Name);
    if (f == nullptr) std::abort();
    return reinterpret_cast<F>(f);
  }
};

// The shim paused for a scope (nothing when the process is not under it):
// a test's own checks of a run's result (reading the file the run wrote)
// are no calls of the run, and meet no fault.
class TShimPaused {
 public:
  TShimPaused() : fOn(TFaultShim::Loaded()) {
    if (fOn) TFaultShim::Fn<void (*)(int)>("iefault_pause")(1);
  }
  ~TShimPaused() {
    if (fOn) TFaultShim::Fn<void (*)(int)>("iefault_pause")(0);
  }
  TShimPaused(const TShimPaused&) = delete;
  TShimPaused& operator=(const TShimPaused&) = delete;

 private:
  bool fOn;
};

// One fault placed by the call's name and the file's path: call At (0 the
// first; -1 only counts) of Call (a call of the C library the shim stands
// in for, such as "stat", "fstatat", "fchmod", "lseek"; or a kind, as
// TFaultShim takes) on the file Path (a folder ending in "/": every file
// below it) fails once with Errno. Relative names and descriptors are
// resolved to the files they name. One at a time; disarmed when it goes.
class TNamedFault {
 public:
  TNamedFault(const std::string& Call, const std::string& Path, long At, int Errno) {
    if (TFaultShim::Fn<int (*)(const char*, const char*, long, int)>("iefault_arm_call")(Call.c_str(), Path.c_str(),
                                                                                        At, Errno) != 0)
      std::abort();
  }
  ~TNamedFault() { TFaultShim::Fn<void (*)()>("iefault_disarm_call")(); }
  TNamedFault(const TNamedFault&) = delete;
  TNamedFault& operator=(const TNamedFault&) = delete;

  // The calls that matched so far, and whether the fault fired.
  static long Matched() { return TFaultShim::Fn<long (*)()>("iefault_named_calls")(); }
  static bool Fired() { return TFaultShim::Fired() > 0; }
};

}  // namespace testsupport
