// A codec library run in a child process made by fork (plat::TChildProcess):
// libraries that crash, corrupt their heap or leak when an allocation fails
// or the data are damaged do so in the child, and the caller sees a failed
// call with the reason. The child shares nothing with the caller after the
// fork: what it needs it finds in its copy of the caller's memory, what it
// makes it sends back as messages of a status byte and a block of bytes.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/core/isolation.h"

namespace ie {

class TIECodecChild {
 public:
  using TDeadline = plat::TChildProcess::TDeadline;

  // Forks a child that runs Body with its end of the socket; it makes no core
  // file and its standard error goes to the null device. False when no
  // child could be made (Failure() says why).
  bool Start(const std::function<void(int Fd)>& Body);
  // The parent's side of a message: a status byte, then a block of at most
  // MaxBytes bytes. False when the child did not deliver it whole before
  // Deadline (it crashed, raised, stopped answering or sent a larger block)
  // or the block could not be held; Failure() then says why.
  bool Receive(uint8_t& Status, std::vector<uint8_t>& Block, uint64_t MaxBytes, TDeadline Deadline);
  // The parent's side of a plain request: Bytes bytes.
  bool Send(const void* Data, size_t Bytes, TDeadline Deadline);
  // Waits for the child to leave (at most until Deadline), then ends it.
  void Finish(TDeadline Deadline) { fChild.Finish(Deadline); }
  // Ends the child now: once it has answered all, what it would still free
  // is nobody's business.
  void End() { fChild.Kill(); }
  // Why the child failed, as the reason of a failed load or save: "there is
  // not enough memory" when it ran out of memory, else how it ended.
  std::string Failure() const;
  // The memory for a block failed in the parent.
  bool OutOfMemory() const;

  // The child's side of a message (false when the parent is gone).
  static bool Reply(int Fd, uint8_t Status, const void* Data, uint64_t Bytes);
  // The child's side of a request.
  static bool Await(int Fd, void* Data, size_t Bytes) { return plat::TChildProcess::ReadAll(Fd, Data, Bytes); }

  // A deadline of Seconds from now, and one more second for every Per bytes
  // of Work (the data to code or the samples to make).
  static TDeadline DeadlineFor(int64_t Seconds, int64_t Work, int64_t Per);

 private:
  plat::TChildProcess fChild;
  std::string fParentFailure;
};

}  // namespace ie
