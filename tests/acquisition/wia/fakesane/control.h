// What the tests ask the stand-in for SANE's library (module.cpp) once SANE
// has loaded it: its exported test functions, and scanimage's batch scan of
// it, each page a file of its own.
#pragma once

#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/support/externaltools.h"

namespace fakesane {

// The stand-in's function Name (nullptr while SANE has not loaded it).
template <class F>
F* Function(const char* Name) {
  void* library = ::dlopen(FAKE_SANE_FOLDER "/libsane.so.1", RTLD_NOW | RTLD_NOLOAD);
  if (!library) return nullptr;
  auto* f = reinterpret_cast<F*>(::dlsym(library, Name));
  ::dlclose(library);
  return f;
}

inline int Call(const char* Name) {
  auto* f = Function<int()>(Name);
  return f ? f() : -1;
}

// Runs Scan while the stand-in holds its reads (hang-read) and gives what
// it returned; HeldAtReturn receives how many reads were still held when
// it returned. Should Scan wait for the backend after all, a watchdog lets
// the reads go after a minute, so the test fails instead of hanging.
template <class F>
auto WhileReadsHeld(F&& Scan, int& HeldAtReturn) {
  auto* hold = Function<void()>("fake_sane_hold_reads");
  auto* release = Function<void()>("fake_sane_release_reads");
  if (hold) hold();
  std::atomic<bool> returned{false};
  std::thread watchdog([&] {
    for (int i = 0; i < 600 && !returned; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (release) release();
  });
  const auto result = Scan();
  HeldAtReturn = Call("fake_sane_held_reads");
  returned = true;
  watchdog.join();
  return result;
}

// Waits (a minute at most) until the stand-in's SANE session has ended.
inline void WaitUntilSaneStopped() {
  for (int i = 0; i < 1200 && Call("fake_sane_sessions") > 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

// scanimage's batch from the stand-in's feeder with Script, grey at its
// default resolution, into Folder as p1.pnm, p2.pnm ...
inline void ScanimageBatch(const std::string& Script, const std::filesystem::path& Folder) {
  std::filesystem::remove_all(Folder);
  std::filesystem::create_directories(Folder);
  testsupport::Capture("LD_LIBRARY_PATH='" FAKE_SANE_FOLDER "' IE_FAKE_SANE='" + Script +
                       "' timeout 60 scanimage -d fake --source 'Automatic Document Feeder' --mode Gray "
                       "--format=pnm --batch=" +
                       (Folder / "p%d.pnm").string() + " 2>/dev/null");
}

}  // namespace fakesane
