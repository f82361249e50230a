// A file system that fails under the code, without mounting one: the
// platform's FileCallFaultHook (platform/core/files.h) answers for the calls
// of the file writers on paths below one folder (or, for a path that is no
// folder, on that one file: a rename onto it).
//
//   TFailingFolder full(dir, {fcWrite, fcReserve});      // no room left: ENOSPC
//   TFailingFolder disk(dir, {fcWrite}, EIO);             // every write fails
//   TFailingFolder half(dir, {fcWrite}, ENOSPC, 4096);    // room for 4096 bytes
//   TFailingFolder second(dir, {fcRename}, EXDEV, 0, 1);  // the second rename fails
//
// Calls that add bytes (writes, reserved room) take from Room first and fail
// once it is used up; calls that add none (fsync, rename) fail after Skip of
// them went through. Calls on other paths and of other kinds go on. One
// folder at a time; the hook is removed when the object goes.
#pragma once

#include <cerrno>
#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <string>

#include "platform/core/files.h"
#include "tests/support/faultplace.h"

namespace testsupport {

class TFailingFolder {
 public:
  TFailingFolder(const std::string& Folder, std::initializer_list<plat::TFileCall> Calls, int Error = ENOSPC,
                 int64_t Room = 0, int32_t Skip = 0)
      : fScope(plat::FileCallFaultHook, &Answer) {
    std::lock_guard<std::mutex> lock(Mutex());
    State& s = Current();
    s = State{};
    s.Place = TFaultPlace(Folder);
    for (plat::TFileCall c : Calls) s.Calls |= 1u << c;
    s.Error = Error;
    s.Room = Room;
    s.Skip = Skip;
  }
  ~TFailingFolder() {
    std::lock_guard<std::mutex> lock(Mutex());
    Current() = State{};
  }
  TFailingFolder(const TFailingFolder&) = delete;
  TFailingFolder& operator=(const TFailingFolder&) = delete;

  // How many calls were failed so far.
  static int32_t Failed() {
    std::lock_guard<std::mutex> lock(Mutex());
    return Current().Failed;
  }

 private:
  struct State {
    TFaultPlace Place;  // one file, or a folder
    uint32_t Calls = 0;
    int Error = 0;
    int64_t Room = 0;
    int32_t Skip = 0;
    int32_t Failed = 0;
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
    if (Call == plat::fcWrite || Call == plat::fcReserve) {
      if (Bytes <= s.Room) {
        s.Room -= Bytes;
        return 0;
      }
      s.Room = 0;
    } else if (s.Skip > 0) {
      --s.Skip;
      return 0;
    }
    ++s.Failed;
    return s.Error;
  }

  plat::TScopedHook<int(plat::TFileCall, const char*, int64_t)> fScope;
};

}  // namespace testsupport
