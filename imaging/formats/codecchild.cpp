/*
 * Frames the traffic with a forked codec child: a message is nine header bytes, a status and a
 * 64-bit length, then the block. Start comes first; the parent then uses Send and Receive while
 * Body answers through Reply. Reasons found on the parent's side stay in fParentFailure, which
 * Failure prefers to the child's own.
 */
#include "imaging/formats/codecchild.h"

#include <sys/resource.h>

#include <algorithm>
#include <new>

#include "imaging/formats/codecframe.h"

namespace ie {

bool TIECodecChild::Start(const std::function<void(int Fd)>& Body) {
  fParentFailure.clear();
  const bool started = fChild.Start(
      [&](int Fd) {
        // No core files from a child its library stops.
        const rlimit noCore{0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
        // What the library (or a crash report) prints is nobody's business.
        plat::TChildProcess::SilenceStandardError();
        Body(Fd);
      },
      false);
  if (!started) fParentFailure = "no process could be made for it";
  return started;
}

bool TIECodecChild::Receive(uint8_t& Status, std::vector<uint8_t>& Block, uint64_t MaxBytes, TDeadline Deadline) {
  uint8_t head[9];
  if (!fChild.Read(head, sizeof head, Deadline)) return false;
  Status = head[0];
  uint64_t bytes = 0;
  // The length travels lowest byte first, as Reply writes it: 2C 01 and six zeros give 0x2C +
  // (0x01 << 8) = 300.
  for (int i = 0; i < 8; ++i) bytes |= uint64_t{head[1 + i]} << (8 * i);
  // Tested before the resize, so a damaged child's length cannot make the parent allocate it.
  if (bytes > MaxBytes) {
    fParentFailure = "it answered with more data than it could have made";
    fChild.Kill();
    return false;
  }
  try {
    Block.resize(static_cast<size_t>(bytes));
  } catch (const std::bad_alloc&) {
    fParentFailure = IEReasonNoMemory;
    fChild.Kill();
    return false;
  }
  return bytes == 0 || fChild.Read(Block.data(), static_cast<size_t>(bytes), Deadline);
}

bool TIECodecChild::Send(const void* Data, size_t Bytes, TDeadline Deadline) {
  return fChild.Write(Data, Bytes, Deadline);
}

bool TIECodecChild::OutOfMemory() const {
  // A child whose own code ran out raised std::bad_alloc.
  return fParentFailure == IEReasonNoMemory || fChild.Failure() == std::bad_alloc().what();
}

std::string TIECodecChild::Failure() const {
  if (OutOfMemory()) return IEReasonNoMemory;
  return !fParentFailure.empty() ? fParentFailure : fChild.Failure();
}

bool TIECodecChild::Reply(int Fd, uint8_t Status, const void* Data, uint64_t Bytes) {
  uint8_t head[9];
  head[0] = Status;
  for (int i = 0; i < 8; ++i) head[1 + i] = static_cast<uint8_t>(Bytes >> (8 * i));
  return plat::TChildProcess::WriteAll(Fd, head, sizeof head) &&
         (Bytes == 0 || plat::TChildProcess::WriteAll(Fd, Data, static_cast<size_t>(Bytes)));
}

TIECodecChild::TDeadline TIECodecChild::DeadlineFor(int64_t Seconds, int64_t Work, int64_t Per) {
  // With Seconds 10, Work 5,000,000 and Per 1,000,000 the deadline is 15 seconds away. Negative
  // Work adds nothing, and the cap of 1,048,576 extra seconds keeps huge Work within the clock's
  // range.
  const int64_t extra = Per > 0 ? std::max<int64_t>(0, Work) / Per : 0;
  return std::chrono::steady_clock::now() + std::chrono::seconds(Seconds + std::min<int64_t>(extra, 1 << 20));
}

}  // namespace ie
