// Running the message loop in tests that use windows: until a condition
// holds, or a few rounds to let queued work arrive.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

#include "platform/windowing/application.h"

namespace plat::test {

// Runs the loop until Done() holds or a generous bound passes; returns
// Done(). The bound only keeps a broken test from hanging: two minutes, so
// a sanitized build on a loaded machine never meets it.
inline bool ProcessUntil(const std::function<bool()>& Done, int MaxMs = 120000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(MaxMs);
  while (!Done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    Application->ProcessMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Runs the loop for Ms milliseconds: for work that gives no condition to
// wait on (a window manager's answer, a timer, another program's reply).
inline void ProcessFor(int Ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(Ms);
  while (std::chrono::steady_clock::now() < end) {
    Application->ProcessMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

inline void Flush() {
  for (int i = 0; i < 3; ++i) Application->ProcessMessages();
}

}  // namespace plat::test
