// What the stand-in for SANE's library (module.cpp) shares with the tests:
// SANE runs in a scanner process of its own, so the test and the stand-in
// meet in a file both map (named by IE_FAKE_SANE_STATE): the script of the
// scanner, and what the tests read back.
#pragma once

#include <atomic>

namespace fakesane {

struct TState {
  char Script[256];                 // the words of IE_FAKE_SANE (module.cpp's header)
  std::atomic<int> Released;        // reads held by hang-read may answer
  std::atomic<int> HeldReads;       // reads hang-read holds now
  std::atomic<int> OpenHandles;     // scanners open now
  std::atomic<int> Sessions;        // sane_init calls not yet followed by sane_exit
  std::atomic<int> ScannerProcess;  // the process that called sane_init last
  std::atomic<int> ReaderType;      // the cancellation type the last reader thread ran with (-1: none ran)
  std::atomic<int> LocksLeftHeld;   // reader threads stopped holding their lock
  std::atomic<int> OptionCounts;    // reads of the count of options (option 0), each look-up's start
};
static_assert(std::atomic<int>::is_always_lock_free);

}  // namespace fakesane
