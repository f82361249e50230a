// A disk that fills up, for the writers' tests: a file-size limit on the
// process (writes past it fail with "File too large", as writes to a full
// disk fail with "No space left on device"), lifted again at the end of the
// scope.
#pragma once

#include <sys/resource.h>

#include <csignal>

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

}  // namespace testsupport
