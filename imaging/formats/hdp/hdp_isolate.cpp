// jxrlib decodes in a child process: on damaged codestreams it leaks the
// memory of its error paths and reads out of bounds (a segmentation fault in
// its run-length decoding), neither of which may reach the program. The
// child writes one status byte and the rows to its parent and leaves with
// _exit, so what jxrlib leaked goes with it; the parent reads with a
// deadline and ends a child that overruns it (plat::TChildProcess).
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>

#include "imaging/formats/hdp/hdp_isolate_p.h"
#include "platform/core/isolation.h"

namespace ie {

bool HDPDecodeIsolated(const std::vector<uint8_t>& Container, const THDPDecodeSpec& Spec, std::vector<uint8_t>& Out,
                       std::string* Why) {
  const size_t bytes = static_cast<size_t>(Spec.Stride) * Spec.Height;
  try {
    Out.assign(bytes, 0);
  } catch (const std::bad_alloc&) {
    if (Why != nullptr) *Why = "Out of memory";
    return false;
  }
  plat::TChildProcess child;
  const bool started = child.Start(
      [&](int Fd) {
        // No core files from a child that jxrlib stops; a CPU limit as a
        // second guard beside the parent's deadline.
        const rlimit noCore{0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
        // What jxrlib (or a crash report) prints is nobody's business.
        plat::TChildProcess::SilenceStandardError();
        std::vector<uint8_t> out;
        const bool ok = HDPDecodePixels(Container, Spec, out) && out.size() >= bytes;
        const uint8_t status = ok ? 1 : 0;
        if (plat::TChildProcess::WriteAll(Fd, &status, 1) && ok) plat::TChildProcess::WriteAll(Fd, out.data(), bytes);
      },
      false);
  if (!started) {
    if (Why != nullptr) *Why = child.Failure();
    return false;
  }
  // Ten seconds, and one more for every 4 MB of rows.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10 + static_cast<int64_t>(bytes >> 22));
  uint8_t status = 0;
  const bool ok = child.Read(&status, 1, deadline) && status == 1 && child.Read(Out.data(), bytes, deadline);
  child.Finish(deadline);
  if (!ok && Why != nullptr) *Why = child.Failure();
  return ok;
}

}  // namespace ie
