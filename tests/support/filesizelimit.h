// A disk that fills up, for the writers' tests: a file-size limit on the
// process (writes past it fail with "File too large", as writes to a full
// disk fail with "No space left on device"), lifted again at the end of the
// scope.
#pragma once

#include <sys/resource.h>

#include <string>

#include "platform/core/files.h"

namespace testsupport {

class TFileSizeLimit {
 public:
  // The process must ignore SIGXFSZ, as every program on the library does
  // at start-up (plat::IgnoreFileSizeLimitSignal; the test mains do too):
  // the limit is not set for a process that does not, since its first
  // write past the limit would end it.
  explicit TFileSizeLimit(rlim_t Bytes) {
    if (!plat::FileSizeLimitSignalIgnored()) return;
    ok_ = ::getrlimit(RLIMIT_FSIZE, &old_) == 0;
    struct rlimit small = old_;
    small.rlim_cur = Bytes;
    ok_ = ok_ && ::setrlimit(RLIMIT_FSIZE, &small) == 0;
  }
  ~TFileSizeLimit() {
    if (ok_) ::setrlimit(RLIMIT_FSIZE, &old_);
  }
  TFileSizeLimit(const TFileSizeLimit&) = delete;
  TFileSizeLimit& operator=(const TFileSizeLimit&) = delete;
  // Whether the limit is in force.
  bool Ok() const { return ok_; }

 private:
  struct rlimit old_ {};
  bool ok_ = false;
};

// Runs Write with the files of the process limited to Bytes and gives the
// message of the Error it raised: empty when it raised none, and a note of
// its own when the limit could not be set (or the process does not ignore
// SIGXFSZ).
template <class Error, class Write>
std::string MessageOfWriteUnderLimit(rlim_t Bytes, Write&& W) {
  TFileSizeLimit limit(Bytes);
  if (!limit.Ok())
    return plat::FileSizeLimitSignalIgnored() ? "(the file-size limit could not be set)"
                                              : "(the process does not ignore SIGXFSZ: the limit would end it)";
  try {
    W();
  } catch (const Error& e) {
    return e.what();
  }
  return {};
}

}  // namespace testsupport
