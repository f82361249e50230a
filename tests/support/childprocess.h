// Runs a piece of work in a child process of its own: a call that never
// returns (a read that blocks on a pipe, or runs on without end) ends the
// child at a deadline and fails the test instead of hanging it, and the
// memory the work takes is measured as the child's peak resident set, the
// operating system's count, whatever allocated it.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace testsupport {

struct TChildResult {
  bool Returned = false;       // the work ended (and answered) before the deadline
  std::string Output;          // what the work answered
  int64_t PeakGrowthKiB = -1;  // the child's peak resident set above the one it began with
};

// --- The peak resident set -------------------------------------------------

namespace childprocess_detail {
// A line of /proc/self/status in KiB ("VmHWM:", "VmRSS:"), -1 when missing.
inline int64_t StatusKiB(const char* Key) {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind(Key, 0) == 0) return std::strtoll(line.c_str() + std::strlen(Key), nullptr, 10);
  return -1;
}
}  // namespace childprocess_detail

// Resets the peak resident set to the present one ("5" to clear_refs).
inline void StartPeakMeasure() { std::ofstream("/proc/self/clear_refs") << "5"; }
inline int64_t ResidentKiB() { return childprocess_detail::StatusKiB("VmRSS:"); }
// The peak resident set since StartPeakMeasure above Baseline (the
// ResidentKiB read just after it), in KiB; -1 when it cannot be read.
inline int64_t PeakSinceKiB(int64_t BaselineKiB) {
  const int64_t peak = childprocess_detail::StatusKiB("VmHWM:");
  return peak >= 0 && BaselineKiB >= 0 ? peak - BaselineKiB : -1;
}

namespace childprocess_detail {

inline void WriteAll(int Fd, const std::string& S) {
  size_t done = 0;
  while (done < S.size()) {
    const ssize_t n = ::write(Fd, S.data() + done, S.size() - done);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

// Reads what child Pid writes to Fd until it closes the pipe, at most until
// the deadline (a guard against a hang, far beyond what the work needs; not
// a measure of its speed), when the child is killed; then waits for it.
// True when the pipe closed in time and the child exited with status 0.
inline bool Collect(pid_t Pid, int Fd, int DeadlineSeconds, std::string& Data) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(DeadlineSeconds);
  bool ended = false;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{Fd, POLLIN, 0};
    const int n = ::poll(&p, 1, static_cast<int>(left.count()));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    char buf[4096];
    const ssize_t got = ::read(Fd, buf, sizeof buf);
    if (got <= 0) {
      ended = true;
      break;
    }
    Data.append(buf, static_cast<size_t>(got));
  }
  ::close(Fd);
  if (!ended) ::kill(Pid, SIGKILL);
  int status = 0;
  ::waitpid(Pid, &status, 0);
  return ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Forks a child that runs Child with the writing end of a pipe (Child must
// end the process itself); the parent gets the reading end in ReadFd. The
// child's pid, or -1 when no child could be made.
inline pid_t ForkWithPipe(const std::function<void(int WriteFd)>& Child, int& ReadFd) {
  int fds[2];
  if (::pipe(fds) != 0) return -1;
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    Child(fds[1]);
    ::_exit(127);
  }
  ::close(fds[1]);
  if (pid < 0) ::close(fds[0]);
  ReadFd = fds[0];
  return pid;
}

}  // namespace childprocess_detail

// --- Work in a forked child -------------------------------------------------

// Runs Work in a forked child and waits for it at most DeadlineSeconds. The
// peak is the child's, from its resident set when the work begins (which
// includes the parent's pages it shares).
inline TChildResult RunInChild(const std::function<std::string()>& Work, int DeadlineSeconds = 60) {
  using namespace childprocess_detail;
  TChildResult r;
  int fd = -1;
  const pid_t pid = ForkWithPipe(
      [&](int Out) {
        StartPeakMeasure();
        const int64_t before = ResidentKiB();
        std::string out;
        try {
          out = Work();
        } catch (const std::exception& e) {
          out = std::string("raised: ") + e.what();
        } catch (...) {
          out = "raised";
        }
        WriteAll(Out, std::to_string(PeakSinceKiB(before)) + "\n" + out);
        ::close(Out);
        ::_exit(0);
      },
      fd);
  if (pid < 0) return r;
  std::string data;
  r.Returned = Collect(pid, fd, DeadlineSeconds, data);
  const size_t nl = data.find('\n');
  if (r.Returned && nl != std::string::npos) {
    r.PeakGrowthKiB = std::strtoll(data.substr(0, nl).c_str(), nullptr, 10);
    r.Output = data.substr(nl + 1);
  } else {
    r.Returned = false;
  }
  return r;
}

// --- The current test in a fresh process -----------------------------------
//
// A forked child shares the parent's memory at the start, and under the
// address sanitizer memory freed stays in its quarantine (up to 256 MiB),
// which a measure of a process's peak would count. For such measures the
// current test runs again in a new process of this program, the sanitizer's
// quarantine off: the test's body asks InFreshProcess() and, there, does the
// work and answers with AnswerParent.

inline bool InFreshProcess() { return std::getenv("IE_TEST_FRESH_PROCESS") != nullptr; }

// In the fresh process: the answer the parent's RunTestInFreshProcess gets.
inline void AnswerParent(const std::string& Text) {
  std::printf("\n@@answer@@%s@@end@@\n", Text.c_str());
  std::fflush(stdout);
}

// Runs Suite.Test (the test running now when empty) in a new process of
// this program and returns its answer, or Returned false when it did not
// end before the deadline (or answered nothing).
inline TChildResult RunTestInFreshProcess(int DeadlineSeconds = 120, std::string Test = "") {
  TChildResult r;
  if (Test.empty()) {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    Test = std::string(info->test_suite_name()) + "." + info->name();
  }
  // The child's environment: the parent's, without the sharding and report
  // settings of the test runner, with the sanitizer's quarantine off.
  std::vector<std::string> env;
  std::string asan = "quarantine_size_mb=0:detect_leaks=0";
  for (char** e = environ; *e; ++e) {
    const std::string v = *e;
    if (v.rfind("GTEST_", 0) == 0 || v.rfind("IE_TEST_FRESH_PROCESS=", 0) == 0) continue;
    if (v.rfind("ASAN_OPTIONS=", 0) == 0) {
      asan = v.substr(13) + ":" + asan;
      continue;
    }
    env.push_back(v);
  }
  env.push_back("ASAN_OPTIONS=" + asan);
  env.push_back("IE_TEST_FRESH_PROCESS=1");
  std::string filter = "--gtest_filter=" + Test;
  std::vector<char*> envp;
  for (std::string& v : env) envp.push_back(v.data());
  envp.push_back(nullptr);
  int fd = -1;
  const pid_t pid = childprocess_detail::ForkWithPipe(
      [&](int Out) {
        ::dup2(Out, 1);
        ::close(Out);
        char exe[] = "/proc/self/exe";
        char* argv[] = {exe, filter.data(), nullptr};
        ::execve(exe, argv, envp.data());
      },
      fd);
  if (pid < 0) return r;
  std::string out;
  const bool ended = childprocess_detail::Collect(pid, fd, DeadlineSeconds, out);
  const size_t a = out.find("@@answer@@"), b = out.find("@@end@@");
  r.Returned = ended && a != std::string::npos && b != std::string::npos && b > a;
  if (r.Returned) r.Output = out.substr(a + 10, b - a - 10);
  return r;
}

}  // namespace testsupport
