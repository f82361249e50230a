// What the tests ask the stand-in for SANE's library (module.cpp): its
// script and what it reports, in the file both map (state.h; SANE runs in
// a scanner process of its own), and scanimage's batch scan of it, each
// page a file of its own.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/acquisition/wia/fakesane/state.h"
#include "tests/support/externaltools.h"

namespace fakesane {

// The shared state, made (and named in IE_FAKE_SANE_STATE) on first use: a
// scanner process started afterwards finds it. Call before SANE is started
// with the stand-in.
inline TState& State() {
  static TState* state = [] {
    std::string name = (std::filesystem::temp_directory_path() / "fakesaneXXXXXX").string();
    const int fd = ::mkstemp(name.data());
    if (fd < 0 || ::ftruncate(fd, sizeof(TState)) != 0) std::abort();
    void* map = ::mmap(nullptr, sizeof(TState), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    if (map == MAP_FAILED) std::abort();
    ::setenv("IE_FAKE_SANE_STATE", name.c_str(), 1);
    auto* s = static_cast<TState*>(map);
    s->ReaderType = -1;
    return s;
  }();
  return *state;
}

// Sets the scanner's script (module.cpp's words, comma-separated; "" none):
// it applies from the next scan on.
inline void Script(const char* Words) {
  TState& s = State();
  std::memset(s.Script, 0, sizeof s.Script);
  std::strncpy(s.Script, Words, sizeof s.Script - 1);
}

// Whether the scanner process that started SANE with the stand-in last has
// ended (and was reaped).
inline bool ScannerProcessGone() {
  const int pid = State().ScannerProcess.load();
  return pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH;
}

// Runs Scan while the stand-in holds its reads (hang-read) and gives what
// it returned; HeldAtReturn receives how many reads were still held when
// it returned. Should Scan wait for the backend after all, a watchdog lets
// the reads go after a minute, so the test fails instead of hanging.
template <class F>
auto WhileReadsHeld(F&& Scan, int& HeldAtReturn) {
  // (A scanner process ended in a read leaves its count behind.)
  State().HeldReads = 0;
  State().Released = 0;
  std::atomic<bool> returned{false};
  std::thread watchdog([&] {
    for (int i = 0; i < 600 && !returned; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    State().Released = 1;
  });
  const auto result = Scan();
  HeldAtReturn = State().HeldReads.load();
  returned = true;
  watchdog.join();
  return result;
}

// scanimage's batch from the stand-in's feeder with Script, grey at its
// default resolution, into Folder as p1.pnm, p2.pnm ... (the stand-in of
// scanimage's process keeps its state to itself).
inline void ScanimageBatch(const std::string& Script, const std::filesystem::path& Folder) {
  std::filesystem::remove_all(Folder);
  std::filesystem::create_directories(Folder);
  testsupport::Capture("LD_LIBRARY_PATH='" FAKE_SANE_FOLDER "' IE_FAKE_SANE_STATE= IE_FAKE_SANE='" + Script +
                       "' timeout 60 scanimage -d fake --source 'Automatic Document Feeder' --mode Gray "
                       "--format=pnm --batch=" +
                       (Folder / "p%d.pnm").string() + " 2>/dev/null");
}

}  // namespace fakesane
