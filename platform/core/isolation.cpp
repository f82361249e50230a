#include "platform/core/isolation.h"

#include "platform/core/exceptions.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <exception>
#include <string>
#include <thread>

// Present in sanitizer builds only (weak: null elsewhere).
extern "C" void __sanitizer_set_death_callback(void (*callback)()) __attribute__((weak));

namespace plat {

namespace {

// The crash handlers a checking build or a fuzzer installed in the parent
// (their reports, the fuzzer's crash files) are the parent's: a child that
// its code brings down dies quietly, and the parent sees a failed call.
void DropInheritedCrashHandlers() {
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS, SIGALRM, SIGINT, SIGTERM, SIGUSR1,
                  SIGUSR2, SIGXFSZ, SIGXCPU, SIGPIPE}) {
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

// Closes every descriptor from 3 on but KeepA and KeepB.
void CloseAllBut(int KeepA, int KeepB) {
  const auto closeFrom = [](unsigned First, unsigned Last) {
    if (First > Last) return;
    if (::close_range(First, Last, 0) == 0) return;
    const long most = ::sysconf(_SC_OPEN_MAX);
    for (long fd = First; fd <= static_cast<long>(Last) && fd < (most > 0 ? most : 65536); ++fd)
      ::close(static_cast<int>(fd));
  };
  const auto low = static_cast<unsigned>(std::min(KeepA, KeepB)), high = static_cast<unsigned>(std::max(KeepA, KeepB));
  closeFrom(3, low - 1);
  closeFrom(low + 1, high - 1);
  closeFrom(high + 1, ~0u);
}

// The status a child leaves with when its body raised (its message is on
// the error pipe).
constexpr int kBodyRaised = 70;

// Runs the child's body; whatever it raises ends here, its message sent to
// the parent. Answers the child's exit status.
int RunBody(const std::function<void(int Fd)>& Body, int Fd, int ErrorFd) {
  std::string why;
  try {
    Body(Fd);
    return 0;
  } catch (const std::exception& e) {
    why = e.what();
  } catch (...) {
    why = "an exception of an unknown kind";
  }
  if (why.empty()) why = "an exception without a message";
  // A pipe takes up to 4096 bytes at once without blocking.
  const char* p = why.data();
  for (size_t left = std::min<size_t>(why.size(), 4000); left > 0;) {
    const ssize_t n = ::write(ErrorFd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    p += n;
    left -= static_cast<size_t>(n);
  }
  return kBodyRaised;
}

int MillisecondsTo(TChildProcess::TDeadline Deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - std::chrono::steady_clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1 << 30));
}

}  // namespace

TChildProcess::~TChildProcess() { Kill(); }

bool TChildProcess::SilenceStandardError() {
  // open and dup2 are async-signal-safe: a forked child may call them.
  int null;
  do {
    null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  } while (null < 0 && errno == EINTR);
  if (null < 0) return false;
  int r;
  do {
    r = ::dup2(null, 2);
  } while (r < 0 && errno == EINTR);
  ::close(null);
  return r == 2;
}

bool TChildProcess::Start(const std::function<void(int Fd)>& Body, bool CloseOthers) {
  Kill();
  fFailure.clear();
  // A child that cannot be made says why (a descriptor limit, no memory
  // for another process): Failure() names the call and the system's reason.
  const auto cannot = [this](const char* Call, int Err) {
    fFailure = std::string("no child process could be made (") + Call + "): " + SysErrorMessage(Err);
    return false;
  };
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return cannot("socketpair", errno);
  int errors[2];
  if (::pipe2(errors, O_CLOEXEC) != 0) {
    const int err = errno;
    ::close(fds[0]);
    ::close(fds[1]);
    return cannot("pipe2", err);
  }
  const pid_t pid = ::fork();
  if (pid < 0) {
    const int err = errno;
    for (int fd : {fds[0], fds[1], errors[0], errors[1]}) ::close(fd);
    return cannot("fork", err);
  }
  if (pid == 0) {
    // The child always leaves here, with _exit: neither a return nor an
    // exception takes it back into the caller's code.
    ::close(fds[0]);
    ::close(errors[0]);
    DropInheritedCrashHandlers();
    if (CloseOthers) CloseAllBut(fds[1], errors[1]);
    ::_exit(RunBody(Body, fds[1], errors[1]));
  }
  ::close(fds[1]);
  ::close(errors[1]);
  ::fcntl(errors[0], F_SETFL, O_NONBLOCK);
  fPid = pid;
  fFd = fds[0];
  fErrorFd = errors[0];
  return true;
}

void TChildProcess::Reaped(int Status) {
  std::string raised;
  if (fErrorFd >= 0) {
    char buf[512];
    for (;;) {
      const ssize_t n = ::read(fErrorFd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      raised.append(buf, static_cast<size_t>(n));
    }
    ::close(fErrorFd);
    fErrorFd = -1;
  }
  fPid = -1;
  if (WIFEXITED(Status) && WEXITSTATUS(Status) == kBodyRaised && !raised.empty()) {
    fFailure = raised;
    return;
  }
  if (!fFailure.empty()) return;  // the reason the parent ended it (a deadline)
  if (WIFSIGNALED(Status))
    fFailure = "it was stopped by signal " + std::to_string(WTERMSIG(Status)) + " (" + ::strsignal(WTERMSIG(Status)) + ")";
  else if (WIFEXITED(Status) && WEXITSTATUS(Status) != 0)
    fFailure = "it left with status " + std::to_string(WEXITSTATUS(Status));
}

bool TChildProcess::Write(const void* Data, size_t Bytes, TDeadline Deadline) {
  return Transfer(const_cast<void*>(Data), Bytes, Deadline, true);
}

bool TChildProcess::Read(void* Data, size_t Bytes, TDeadline Deadline) {
  return Transfer(Data, Bytes, Deadline, false);
}

// Sends or receives Bytes whole before Deadline; a child that stops, a
// broken socket or the deadline ends the child.
bool TChildProcess::Transfer(void* Data, size_t Bytes, TDeadline Deadline, bool Send) {
  auto* p = static_cast<uint8_t*>(Data);
  while (Running() && Bytes > 0) {
    pollfd w{fFd, static_cast<short>(Send ? POLLOUT : POLLIN), 0};
    const int ready = ::poll(&w, 1, MillisecondsTo(Deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    const ssize_t n = Send ? ::send(fFd, p, Bytes, MSG_NOSIGNAL | MSG_DONTWAIT) : ::recv(fFd, p, Bytes, MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) break;
    p += n;
    Bytes -= static_cast<size_t>(n);
  }
  if (Bytes == 0 && Running()) return true;
  if (Running()) {
    if (MillisecondsTo(Deadline) == 0) {
      fFailure = "it did not answer in time";
    } else {
      // The child closed its end: it is leaving (or gone); how it ended is
      // the failure.
      Finish(Deadline);
      if (fFailure.empty()) fFailure = "it ended without an answer";
      return false;
    }
  }
  Kill();
  return false;
}

void TChildProcess::Finish(TDeadline Deadline) {
  if (!Running()) return;
  ::close(fFd);
  fFd = -1;
  for (;;) {
    int status = 0;
    const pid_t r = ::waitpid(fPid, &status, WNOHANG);
    if (r == fPid || (r < 0 && errno != EINTR)) {
      Reaped(r == fPid ? status : 0);
      return;
    }
    if (std::chrono::steady_clock::now() >= Deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  fFailure = "it did not answer in time";
  Kill();
}

void TChildProcess::Kill() {
  if (fPid > 0) {
    int status = 0;
    // A child that already left tells how; one still running is ended.
    pid_t r = ::waitpid(fPid, &status, WNOHANG);
    if (r == 0) {
      ::kill(fPid, SIGKILL);
      if (fFailure.empty()) fFailure = "it was ended by the program";
      while ((r = ::waitpid(fPid, &status, 0)) < 0 && errno == EINTR) {
      }
    }
    Reaped(r == fPid ? status : 0);
  }
  fPid = -1;
  if (fFd >= 0) ::close(fFd);
  fFd = -1;
  if (fErrorFd >= 0) ::close(fErrorFd);
  fErrorFd = -1;
}

bool TChildProcess::WriteAll(int Fd, const void* Data, size_t Bytes) {
  const auto* p = static_cast<const uint8_t*>(Data);
  while (Bytes > 0) {
    const ssize_t n = ::send(Fd, p, Bytes, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    Bytes -= static_cast<size_t>(n);
  }
  return true;
}

bool TChildProcess::ReadAll(int Fd, void* Data, size_t Bytes) {
  auto* p = static_cast<uint8_t*>(Data);
  while (Bytes > 0) {
    const ssize_t n = ::recv(Fd, p, Bytes, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    Bytes -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace plat
