// One failing call of the platform's file writers, chosen by its place: the
// platform's FileCallFaultHook (platform/core/files.h) counts the calls of
// the kinds asked for on paths below a folder, in the order they come, and
// fails the one at position FailAt (0 the first) with Error. Once, the calls
// after it go on (a disk that failed for a moment); otherwise every call of
// those kinds from then on fails too (a disk that stays full). FailAt -1
// only counts: a dry run tells how many positions a write has.
//
//   { TCallFault count(dir, kAllWriteCalls); Save(); n = TCallFault::Calls(); }
//   for (int32_t i = 0; i < n; ++i) { TCallFault one(dir, kAllWriteCalls, i, EIO, true); Save(); ... }
//
// One object at a time; the hook is removed when it goes.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <string>
#include <vector>

#include "platform/core/files.h"
#include "tests/support/faultplace.h"

namespace testsupport {

// Every call of the writers a test can fail.
inline const std::initializer_list<plat::TFileCall> kAllWriteCalls = {
    plat::fcWrite, plat::fcReserve, plat::fcSync, plat::fcClose, plat::fcRename, plat::fcTruncate};

class TCallFault {
 public:
  TCallFault(const std::string& Folder, std::initializer_list<plat::TFileCall> Calls, int32_t FailAt = -1,
             int Error = 0, bool Once = true)
      : fScope(plat::FileCallFaultHook, &Answer) {
    std::lock_guard<std::mutex> lock(Mutex());
    State& s = Current();
    s = State{};
    s.Place = TFaultPlace(Folder);
    for (plat::TFileCall c : Calls) s.Calls |= 1u << c;
    s.FailAt = FailAt;
    s.Error = Error;
    s.Once = Once;
  }
  ~TCallFault() {
    std::lock_guard<std::mutex> lock(Mutex());
    Current() = State{};
  }
  TCallFault(const TCallFault&) = delete;
  TCallFault& operator=(const TCallFault&) = delete;

  // The calls counted so far, and how many of them were failed.
  static int32_t Calls() {
    std::lock_guard<std::mutex> lock(Mutex());
    return Current().Seen;
  }
  static int32_t Failed() {
    std::lock_guard<std::mutex> lock(Mutex());
    return Current().Failed;
  }
  // The kind of each call counted so far, in order.
  static std::vector<plat::TFileCall> Kinds() {
    std::lock_guard<std::mutex> lock(Mutex());
    return Current().Kinds;
  }

 private:
  struct State {
    TFaultPlace Place;
    uint32_t Calls = 0;
    int32_t FailAt = -1;
    int Error = 0;
    bool Once = true;
    int32_t Seen = 0;
    int32_t Failed = 0;
    std::vector<plat::TFileCall> Kinds;
  };
  static std::mutex& Mutex() {
    static std::mutex m;
    return m;
  }
  static State& Current() {
    static State s;
    return s;
  }
  static int Answer(plat::TFileCall Call, const char* Path, int64_t Bytes) {
    std::lock_guard<std::mutex> lock(Mutex());
    State& s = Current();
    if ((s.Calls & (1u << Call)) == 0 || !s.Place.Holds(Path)) return 0;
    // Room taken for nothing is no call a disk can refuse.
    if (Call == plat::fcReserve && Bytes <= 0) return 0;
    const int32_t at = s.Seen++;
    s.Kinds.push_back(Call);
    if (s.FailAt < 0 || at < s.FailAt || (s.Once && at > s.FailAt)) return 0;
    ++s.Failed;
    return s.Error;
  }

  plat::TScopedHook<int(plat::TFileCall, const char*, int64_t)> fScope;
};

}  // namespace testsupport
