// A disk that fills up, for the writers' tests: a file-size limit on the
// process (writes past it fail with "File too large", as writes to a full
// disk fail with "No space left on device"), lifted again at the end of the
// scope.
#pragma once

#include <sys/resource.h>

#include <csignal>
#include <string>

namespace testsupport {

class TFileSizeLimit {
 public:
  explicit TFileSizeLimit(rlim_t Bytes) {
    ok_ = ::getrlimit(RLIMIT_FSIZE, &old_) == 0;
    // Without the signal a write past the limit fails instead of ending the
    // process.
    oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old_;
    small.rlim_cur = Bytes;
    ok_ = ok_ && ::setrlimit(RLIMIT_FSIZE, &small) == 0;
  }
  ~TFileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, oldHandler_);
  }
  TFileSizeLimit(const TFileSizeLimit&) = delete;
  TFileSizeLimit& operator=(const TFileSizeLimit&) = delete;
  // Whether the limit is in force.
  bool Ok() const { return ok_; }

 private:
  struct rlimit old_ {};
  void (*oldHandler_)(int) = SIG_DFL;
  bool ok_ = false;
};

// Runs Write with the files of the process limited to Bytes and gives the
// message of the Error it raised: empty when it raised none, and a note of
// its own when the limit could not be set.
template <class Error, class Write>
std::string MessageOfWriteUnderLimit(rlim_t Bytes, Write&& W) {
  TFileSizeLimit limit(Bytes);
  if (!limit.Ok()) return "(the file-size limit could not be set)";
  try {
    W();
  } catch (const Error& e) {
    return e.what();
  }
  return {};
}

}  // namespace testsupport
