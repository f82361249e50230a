// The child process: a body that raises never runs on in the caller's code
// (the child always leaves with _exit), and the parent learns why a child
// ended before it was done.
#include "platform/core/isolation.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <new>
#include <stdexcept>
#include <string>

using plat::TChildProcess;

namespace {

TChildProcess::TDeadline Soon(int32_t Ms = 10000) {
  return std::chrono::steady_clock::now() + std::chrono::milliseconds(Ms);
}

}  // namespace

// A body that raises (an allocation that fails, a thread that cannot start,
// any error) ends the child there: it says so to the parent, whose read
// fails with the exception's message as the cause; the child never returns
// from Start into the test.
TEST(ChildProcess, ABodyThatRaisesEndsTheChildAndTheParentKnowsWhy) {
  const pid_t parent = ::getpid();
  const struct {
    const char* What;
    void (*Raise)();
    const char* Want;
  } cases[] = {
      {"an error", [] { throw std::runtime_error("the decoder ran out of rows"); }, "the decoder ran out of rows"},
      {"a failed allocation", [] { throw std::bad_alloc(); }, "std::bad_alloc"},
      {"something else", [] { throw 42; }, "an exception of an unknown kind"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    TChildProcess child;
    const bool started = child.Start([&](int) { c.Raise(); }, false);
    if (::getpid() != parent) ::_exit(99);  // the child ran on into the caller's code
    ASSERT_TRUE(started);
    uint8_t answer = 0;
    EXPECT_FALSE(child.Read(&answer, 1, Soon()));
    EXPECT_FALSE(child.Running());
    EXPECT_EQ(child.Failure(), c.Want);
  }
}

// How a child that gives no answer ended: a crash, a status of its own, a
// deadline it overran; a child that answers and leaves has no failure.
TEST(ChildProcess, TheParentTellsHowAChildEnded) {
  TChildProcess child;
  ASSERT_TRUE(child.Start([](int) { ::raise(SIGSEGV); }, false));
  uint8_t answer = 0;
  EXPECT_FALSE(child.Read(&answer, 1, Soon()));
  EXPECT_EQ(child.Failure().rfind("it was stopped by signal " + std::to_string(SIGSEGV), 0), 0u) << child.Failure();

  ASSERT_TRUE(child.Start([](int) { ::_exit(3); }, false));
  EXPECT_FALSE(child.Read(&answer, 1, Soon()));
  EXPECT_EQ(child.Failure(), "it left with status 3");

  ASSERT_TRUE(child.Start([](int) { ::pause(); }, false));
  EXPECT_FALSE(child.Read(&answer, 1, Soon(50)));
  EXPECT_EQ(child.Failure(), "it did not answer in time");

  ASSERT_TRUE(child.Start([](int Fd) {
    const uint8_t one = 1;
    TChildProcess::WriteAll(Fd, &one, 1);
  }, false));
  EXPECT_TRUE(child.Read(&answer, 1, Soon()));
  EXPECT_EQ(answer, 1);
  child.Finish(Soon());
  EXPECT_EQ(child.Failure(), "");
}

// A child that cannot be made (every descriptor of the process's limit in
// use, so the socket pair or the pipe of its errors cannot be had) says why:
// the caller can tell the user the limit, not that the data were bad.
TEST(ChildProcess, AChildThatCannotBeMadeSaysWhy) {
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
  // Descriptors until the limit is reached: the socket pair takes two, the
  // pipe two more; with one left, one of them fails.
  const int first = ::dup(0);
  ASSERT_GE(first, 0);
  ::close(first);
  const struct {
    const char* Call;
    rlim_t Limit;
  } cases[] = {
      {"socketpair", static_cast<rlim_t>(first)},
      {"pipe2", static_cast<rlim_t>(first) + 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Call);
    rlimit low = old;
    low.rlim_cur = c.Limit;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    TChildProcess child;
    const bool started = child.Start([](int) {}, false);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &old), 0);
    EXPECT_FALSE(started);
    EXPECT_EQ(child.Failure(), std::string("no child process could be made (") + c.Call + "): Too many open files");
  }
}
