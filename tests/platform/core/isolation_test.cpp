// The child process: a body that raises never runs on in the caller's code
// (the child always leaves with _exit), and the parent learns why a child
// ended before it was done.
#include "platform/core/isolation.h"

#include <gtest/gtest.h>
#include <signal.h>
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
