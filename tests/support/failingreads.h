// Reads that fail under the code, without a failing disk: the platform's
// FileReadFaultHook (platform/core/files.h) answers for the reads of the
// files below one folder (or of one file), temporary files made there
// included.
//
//   TFailingReads count(dir);                        // counts the reads, fails none
//   TFailingReads eio(dir, 3);                       // the 3rd read fails with EIO
//   TFailingReads half(dir, 3, TFailingReads::Short); // the 3rd read gives half it asked
//   TFailingReads less(dir, 3, TFailingReads::OneShort); // the 3rd read gives one byte less
//
// A short read moves at least one byte and fewer than asked, as a signal
// or a slow device may make it; a reader must go on reading, for the file
// has not ended. A read of one byte cannot be cut: Asked() tells what the
// chosen read asked, so a caller can tell a fault that did not fire from
// one that could not. One folder at a time; the hook goes with the object.
#pragma once

#include <cerrno>
#include <cstdint>
#include <mutex>
#include <string>

#include "platform/core/files.h"
#include "platform/core/hook.h"
#include "tests/support/faultplace.h"

namespace testsupport {

class TFailingReads {
 public:
  enum TKind { Error, Short, OneShort };

  explicit TFailingReads(const std::string& Folder, int64_t FailAt = 0, TKind Kind = Error, int Errno = EIO)
      : fScope(plat::FileReadFaultHook, &Answer) {
    std::lock_guard<std::mutex> lock(Mutex());
    State& s = Current();
    s = State{};
    s.Place = TFaultPlace(Folder);
    s.FailAt = FailAt;
    s.Kind = Kind;
    s.Errno = Errno;
  }
  ~TFailingReads() {
    std::lock_guard<std::mutex> lock(Mutex());
    Current() = State{};
  }
  TFailingReads(const TFailingReads&) = delete;
  TFailingReads& operator=(const TFailingReads&) = delete;

  // The reads of the folder's files asked so far, and how many were failed
  // or cut short.
  static int64_t Reads() {
    std::lock_guard<std::mutex> lock(Mutex());
    return Current().Reads;
  }
  static int64_t Failed() {
    std::lock_guard<std::mutex> lock(Mutex());
    return Current().Failed;
  }
  // The bytes the FailAt-th read asked for; -1 while it has not come.
  static int64_t Asked() {
    std::lock_guard<std::mutex> lock(Mutex());
    return Current().Asked;
  }

 private:
  struct State {
    TFaultPlace Place;
    int64_t FailAt = 0;
    TKind Kind = Error;
    int Errno = EIO;
    int64_t Reads = 0;
    int64_t Failed = 0;
    int64_t Asked = -1;
  };
  static std::mutex& Mutex() {
    static std::mutex m;
    return m;
  }
  static State& Current() {
    static State s;
    return s;
  }
  static int64_t Answer(const char* Path, int64_t Count) {
    std::lock_guard<std::mutex> lock(Mutex());
    State& s = Current();
    if (!s.Place.Holds(Path)) return Count;
    if (++s.Reads != s.FailAt) return Count;
    s.Asked = Count;
    if (s.Kind != Error && Count < 2) return Count;  // a byte cannot be cut
    ++s.Failed;
    if (s.Kind == Error) return -int64_t{s.Errno};
    return s.Kind == Short ? Count / 2 : Count - 1;
  }

  plat::TScopedHook<int64_t(const char*, int64_t)> fScope;
};

}  // namespace testsupport
