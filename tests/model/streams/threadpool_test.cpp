#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "imaging/model/threadpool.h"
#include "platform/core/exceptions.h"

using namespace ie;

namespace {

// Fills its band of a shared row array; counts how many workers are alive.
class BandWorker : public TThread {
 public:
  BandWorker(std::vector<int>& rows, int first, int last, std::atomic<int>& alive, int delayMs = 0)
      : TThread(true), rows_(rows), first_(first), last_(last), alive_(alive), delayMs_(delayMs) {
    ++alive_;
  }
  ~BandWorker() override {
    // Execute uses this object's members: wait before they go.
    if (ThreadID() != 0) WaitFor();
    --alive_;
  }

 protected:
  void Execute() override {
    if (delayMs_) std::this_thread::sleep_for(std::chrono::milliseconds(delayMs_));
    for (int y = first_; y <= last_; ++y) rows_[static_cast<size_t>(y)] = y * 2;
    if (first_ < 0) throw std::runtime_error("worker failure");
  }

 private:
  std::vector<int>& rows_;
  int first_, last_;
  std::atomic<int>& alive_;
  int delayMs_;
};

// Asks the GUI thread for a value through Synchronize.
class SyncWorker : public TThread {
 public:
  explicit SyncWorker(std::atomic<int>& seen) : TThread(true), seen_(seen) {}

 protected:
  void Execute() override {
    Synchronize([this] {
      EXPECT_TRUE(IsGuiThread());
      ++seen_;
    });
  }

 private:
  std::atomic<int>& seen_;
};

}  // namespace

TEST(ThreadPool, BandsRunAndJoinFreesThem) {
  std::vector<int> rows(1000, -1);
  std::atomic<int> alive{0};
  TIEThreadPool pool;
  pool.Join();  // empty: returns at once
  const int n = 4;
  for (int i = 0; i < n; ++i)
    pool.Add(std::make_unique<BandWorker>(rows, i * 250, i * 250 + 249, alive, i == 0 ? 20 : 0));
  EXPECT_EQ(alive.load(), n);
  EXPECT_FALSE(pool.GetThreads(0)->Suspended());
  EXPECT_THROW(pool.GetThreads(n), EListError);
  pool.WaitFor();
  for (int i = 0; i < n; ++i) EXPECT_TRUE(pool.GetThreads(i)->Finished());
  EXPECT_EQ(alive.load(), n);  // kept
  pool.Join();                 // second wait returns at once; frees once
  EXPECT_EQ(alive.load(), 0);
  EXPECT_THROW(pool.GetThreads(0), EListError);
  for (int y = 0; y < 1000; ++y) ASSERT_EQ(rows[static_cast<size_t>(y)], y * 2);

  // The pool can take another batch.
  pool.Add(std::make_unique<BandWorker>(rows, 0, 0, alive));
  pool.Join();
  EXPECT_EQ(alive.load(), 0);
}

TEST(ThreadPool, DestroyWaitsForEveryThread) {
  std::vector<int> rows(100, -1);
  std::atomic<int> alive{0};
  {
    TIEThreadPool pool;
    pool.Add(std::make_unique<BandWorker>(rows, 0, 49, alive, 30));
    pool.Add(std::make_unique<BandWorker>(rows, 50, 99, alive, 10));
  }
  EXPECT_EQ(alive.load(), 0);
  for (int y = 0; y < 100; ++y) ASSERT_EQ(rows[static_cast<size_t>(y)], y * 2);
}

TEST(ThreadPool, AWorkerExceptionStaysInItsThread) {
  std::vector<int> rows(10, -1);
  std::atomic<int> alive{0};
  TIEThreadPool pool;
  pool.Add(std::make_unique<BandWorker>(rows, -1, -2, alive));  // raises in Execute
  pool.Add(std::make_unique<BandWorker>(rows, 0, 9, alive));
  EXPECT_NO_THROW(pool.WaitFor());
  EXPECT_TRUE(pool.GetThreads(0)->FatalException() != nullptr);
  EXPECT_TRUE(pool.GetThreads(1)->FatalException() == nullptr);
  EXPECT_NO_THROW(pool.Join());
  EXPECT_EQ(alive.load(), 0);
  EXPECT_EQ(rows[9], 18);
}

TEST(ThreadPool, WaitingOnTheGuiThreadServesSynchronize) {
  ASSERT_TRUE(IsGuiThread());
  std::atomic<int> seen{0};
  TIEThreadPool pool;
  for (int i = 0; i < 3; ++i) pool.Add(std::make_unique<SyncWorker>(seen));
  pool.Join();  // would deadlock if the wait did not run the queued calls
  EXPECT_EQ(seen.load(), 3);
}

TEST(ThreadPool, RefusesBadThreads) {
  std::vector<int> rows(10, -1);
  std::atomic<int> alive{0};
  TIEThreadPool pool;
  EXPECT_THROW(pool.Add(nullptr), EInvalidArgument);

  auto selfFreeing = std::make_unique<BandWorker>(rows, 0, 0, alive);
  selfFreeing->SetFreeOnTerminate(true);
  EXPECT_THROW(pool.Add(std::move(selfFreeing)), EThread);
  EXPECT_EQ(alive.load(), 0);  // not kept, never started
  EXPECT_THROW(pool.GetThreads(0), EListError);

  // A thread started before Add cannot start again: the error is raised and
  // the thread stays in the pool, which still waits for it.
  auto running = std::make_unique<BandWorker>(rows, 0, 9, alive, 10);
  running->Start();
  EXPECT_THROW(pool.Add(std::move(running)), EThread);
  EXPECT_NE(pool.GetThreads(0), nullptr);
  pool.Join();
  EXPECT_EQ(alive.load(), 0);
  EXPECT_EQ(rows[9], 18);
}

// Pieces cover every item once whatever the threads and pieces asked for;
// an exception stops further pieces and comes out once every thread is done.
TEST(ThreadPool, PiecesCoverEveryItemOnceAndPassAnExceptionOn) {
  struct Case {
    int32_t count, threads, pieces;
  } cases[] = {{1000, 4, 32}, {1000, 8, 3}, {7, 8, 100}, {5, 1, 5}, {0, 4, 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.count << " items, " << c.threads << " threads, " << c.pieces << " pieces");
    std::vector<std::atomic<int>> seen(static_cast<size_t>(c.count));
    IERunPieces(c.count, c.threads, c.pieces, [&](int32_t First, int32_t Number) {
      EXPECT_GT(Number, 0);
      for (int32_t i = First; i < First + Number; ++i) ++seen[static_cast<size_t>(i)];
    });
    for (int32_t i = 0; i < c.count; ++i) ASSERT_EQ(seen[static_cast<size_t>(i)].load(), 1) << "item " << i;
  }
  std::atomic<int> started{0};
  EXPECT_THROW(IERunPieces(64, 4, 64,
                           [&](int32_t First, int32_t) {
                             ++started;
                             if (First == 0) throw std::runtime_error("piece 0");
                             std::this_thread::sleep_for(std::chrono::milliseconds(5));
                           }),
               std::runtime_error);
  EXPECT_LT(started.load(), 64);
}

// The pieces split by the time the work measures: threads only where each
// gets about a millisecond of it. A frame's worth of small pieces runs wholly
// on the calling thread whatever threads it may take; long pieces still go
// to other threads.
TEST(ThreadPool, PiecesSplitOnlyWorkWorthAThread) {
  struct Case {
    int64_t pieceNs;
    int32_t left, threads, want;
  } cases[] = {
      {20000, 11, 3, 1},       // 0.2 ms left: the caller alone
      {200000, 11, 3, 2},      // 2.2 ms: two threads
      {1000000, 11, 3, 3},     // 11 ms: every thread asked for
      {5000000, 1, 8, 1},      // no more threads than pieces left
      {5000000, 2, 8, 2},      // two pieces, two threads
      {0, 100, 8, 1},          // not measured
      {-5, 10, 4, 1},          // a clock that went back
      {1000000000, 0, 4, 1},   // nothing left
      {1000000000, 10, 1, 1},  // one thread asked for
  };
  for (const Case& c : cases)
    EXPECT_EQ(IEPieceThreads(c.pieceNs, c.left, c.threads), c.want)
        << c.pieceNs << " ns a piece, " << c.left << " left, " << c.threads << " threads";

  // Pieces that take PieceUs each, on 3 threads at most: the threads that
  // ran them.
  auto threadsThatRan = [](int32_t pieces, int32_t pieceUs) {
    std::mutex m;
    std::set<std::thread::id> ids;
    IERunPieces(pieces, 3, pieces, [&](int32_t, int32_t) {
      const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(pieceUs);
      while (std::chrono::steady_clock::now() < until) {}
      std::lock_guard<std::mutex> g(m);
      ids.insert(std::this_thread::get_id());
    });
    return ids;
  };
  EXPECT_GT(threadsThatRan(12, 2000).size(), 1u);  // 24 ms
  const auto small = threadsThatRan(48, 15);       // 0.72 ms in all, the workers awake
  EXPECT_EQ(small.size(), 1u);
  EXPECT_EQ(small.count(std::this_thread::get_id()), 1u);
}

// Bands run on workers that stay started: bands that run bands themselves,
// several callers at once, an exception from any band, a band that hands
// work to the GUI thread while the GUI thread waits, and a forked child
// (whose workers did not come along) all finish.
TEST(ThreadPool, BandsOnKeptWorkersNestAndShareAndFinishAfterAFork) {
  auto cover = [](int32_t count, int32_t threads) {
    std::vector<std::atomic<int>> seen(static_cast<size_t>(count));
    IERunBands(count, threads, [&](int32_t First, int32_t Number) {
      for (int32_t i = First; i < First + Number; ++i) ++seen[static_cast<size_t>(i)];
    });
    for (auto& s : seen)
      if (s.load() != 1) return false;
    return true;
  };
  // Nested: every outer band splits its items again.
  std::atomic<int> nestedOk{0};
  IERunBands(8, 8, [&](int32_t, int32_t) { nestedOk += cover(100, 8) ? 1 : 0; });
  EXPECT_EQ(nestedOk.load(), 8);

  // Callers on several threads at once.
  std::vector<std::thread> callers;
  std::atomic<int> callersOk{0};
  for (int t = 0; t < 6; ++t)
    callers.emplace_back([&] {
      for (int round = 0; round < 50; ++round) callersOk += cover(64 + round, 4) ? 1 : 0;
    });
  for (auto& c : callers) c.join();
  EXPECT_EQ(callersOk.load(), 300);

  // The first band's exception, and a worker band's.
  for (int32_t failing : {0, 3}) {
    std::atomic<int> ran{0};
    EXPECT_THROW(IERunBands(4, 4,
                            [&](int32_t First, int32_t) {
                              ++ran;
                              if (First == failing) throw std::runtime_error("band");
                            }),
                 std::runtime_error);
    EXPECT_EQ(ran.load(), 4) << "every band runs before the exception comes out";
    EXPECT_TRUE(cover(50, 4)) << "the workers are usable afterwards";
  }

  // On the GUI thread the wait serves the GUI queue.
  ASSERT_TRUE(IsGuiThread());
  std::atomic<int> served{0};
  IERunBands(4, 4, [&](int32_t First, int32_t) {
    if (First == 0) return;
    TThread::Synchronize(nullptr, [&] {
      EXPECT_TRUE(IsGuiThread());
      ++served;
    });
  });
  EXPECT_EQ(served.load(), 3);

  // A forked child runs its bands on its only thread, also when the fork
  // comes while the workers are still waking from the last bands (the
  // child's wake-up must not wait for the parent's workers).
  for (int round = 0; round < 30; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(cover(64, 8));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(cover(1000, 8) ? 0 : 1);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
}
