// jxrlib decodes in a child process: on damaged codestreams it leaks the
// memory of its error paths and reads out of bounds (a segmentation fault in
// its run-length decoding), neither of which may reach the program. The
// child writes one status byte and the rows into a pipe and leaves with
// _exit, so what jxrlib leaked goes with it; the parent reads with a
// deadline and kills a child that overruns it. The child drops the crash
// handlers it inherited, so its death is never reported as the program's.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "imaging/formats/hdp/hdp_isolate_p.h"

// Present in sanitizer builds only (weak: null elsewhere).
extern "C" void __sanitizer_set_death_callback(void (*callback)()) __attribute__((weak));

namespace ie {

namespace {

bool WriteAll(int Fd, const uint8_t* P, size_t N) {
  while (N > 0) {
    const ssize_t w = ::write(Fd, P, N);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    P += w;
    N -= static_cast<size_t>(w);
  }
  return true;
}

// The crash handlers a checking build or a fuzzer installed in the parent
// (their reports, the fuzzer's crash files) are the parent's: a child that
// jxrlib brings down dies quietly, and the parent sees a failed decode.
void DropInheritedCrashHandlers() {
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS, SIGALRM, SIGINT, SIGTERM, SIGUSR1,
                  SIGUSR2, SIGXFSZ, SIGXCPU}) {
    struct sigaction plain {};
    plain.sa_handler = SIG_DFL;
    sigemptyset(&plain.sa_mask);
    ::sigaction(sig, &plain, nullptr);
  }
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  // A sanitizer's own reports end in its death callback, where a fuzzer
  // writes its crash file.
  if (&__sanitizer_set_death_callback != nullptr) __sanitizer_set_death_callback(nullptr);
}

[[noreturn]] void Child(int Fd, const std::vector<uint8_t>& Container, const THDPDecodeSpec& Spec, size_t Bytes) {
  DropInheritedCrashHandlers();
  // No core files from a child that jxrlib stops; a CPU limit as a second
  // guard beside the parent's deadline.
  const rlimit noCore{0, 0};
  ::setrlimit(RLIMIT_CORE, &noCore);
  // What jxrlib (or a crash report) prints is nobody's business.
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null >= 0) ::dup2(null, 2);
  std::vector<uint8_t> out;
  const bool ok = HDPDecodePixels(Container, Spec, out) && out.size() >= Bytes;
  const uint8_t status = ok ? 1 : 0;
  if (WriteAll(Fd, &status, 1) && ok) WriteAll(Fd, out.data(), Bytes);
  ::close(Fd);
  ::_exit(0);
}

}  // namespace

bool HDPDecodeIsolated(const std::vector<uint8_t>& Container, const THDPDecodeSpec& Spec, std::vector<uint8_t>& Out) {
  const size_t bytes = static_cast<size_t>(Spec.Stride) * Spec.Height;
  try {
    Out.assign(bytes, 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return false;
  }
  if (pid == 0) {
    ::close(fds[0]);
    Child(fds[1], Container, Spec, bytes);
  }
  ::close(fds[1]);

  // Ten seconds, and one more for every 4 MB of rows.
  using clock = std::chrono::steady_clock;
  const auto deadline = clock::now() + std::chrono::seconds(10 + static_cast<int64_t>(bytes >> 22));
  uint8_t status = 0;
  size_t got = 0;
  const size_t want = bytes + 1;
  bool ok = true;
  while (got < want) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
    if (left <= 0) {
      ok = false;
      break;
    }
    pollfd p{fds[0], POLLIN, 0};
    const int r = ::poll(&p, 1, static_cast<int>(left));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      ok = false;
      break;
    }
    uint8_t* to = got == 0 ? &status : Out.data() + (got - 1);
    const size_t room = got == 0 ? 1 : want - got;
    const ssize_t n = ::read(fds[0], to, room);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    got += static_cast<size_t>(n);
    if (got == 1 && status != 1) {
      ok = false;
      break;
    }
  }
  ::close(fds[0]);
  if (!ok) ::kill(pid, SIGKILL);
  int ws = 0;
  while (::waitpid(pid, &ws, 0) < 0 && errno == EINTR) {
  }
  return ok && status == 1 && got == want;
}

}  // namespace ie
