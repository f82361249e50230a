// The C-library fault shim (tests/support/faultshim.c) from a test: whether
// this process runs under it, the program run again under it, and one
// armed fault at a time.
//
//   if (!testsupport::TFaultShim::Loaded())
//     return EXPECT_EQ(testsupport::TFaultShim::RunSelfUnderShim("Suite.Test"), 0);
//   { TFaultShim count(dir); ...run...; n = TFaultShim::Calls("read"); }
//   { TFaultShim one(dir, "read", 3, "error", EIO); ...run...; fired = TFaultShim::Fired(); }
//
// The build names the shim (IE_FAULT_SHIM) and, in a sanitizer build, the
// sanitizer's runtime (IE_ASAN_RUNTIME), which must come first in
// LD_PRELOAD.
#pragma once

#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

namespace testsupport {

class TFaultShim {
 public:
  // Counts every kind of call on the files below Folder, failing none.
  explicit TFaultShim(const std::string& Folder) : TFaultShim(Folder, "", -1, "error", EIO, true) {}
  // Fails call At (0 the first) of Kind ("open", "read", "write", "lseek",
  // "fsync", "close", "rename", "ftruncate", "opendir") on the files below
  // Folder with Fault: "error" (Errno), "short" (half the bytes of a read or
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

  // Runs this test program again under the shim with only the test named
  // Filter ("Suite.Name"), its output going where this one's goes. Its exit
  // status (0 when the test passed; -1 when it could not be started).
  static int RunSelfUnderShim(const std::string& Filter) {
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
  template <class F>
  static F Fn(const char* Name) {
    void* f = dlsym(RTLD_DEFAULT, Name);
    if (f == nullptr) std::abort();
    return reinterpret_cast<F>(f);
  }
};

}  // namespace testsupport
