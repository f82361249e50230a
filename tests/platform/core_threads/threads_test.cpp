/*
 * Runs threads, critical sections and events against the GUI thread, which in these tests is the
 * thread running the test body. Workers hand calls to it through Synchronize (blocking) or Queue
 * (deferred), and those calls run only when the GUI thread serves its queue: in WaitFor on a
 * thread or an event, or in ProcessGuiQueue. That is why plain variables changed only inside such
 * calls need no lock. Most cases wrap a lambda in a thread, start it, wait for it and then read
 * what it recorded. Objects captured by reference must outlive the worker, so they are declared
 * before it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/core/exceptions.h"
#include "platform/core/system.h"
#include "platform/core/threads.h"

using namespace plat;

namespace {

// A thread whose body is a lambda; it waits for itself in its destructor so
// the body never outlives the members it uses.
class LambdaThread : public TThread {
 public:
  // The body is stored before AfterConstruction is called, so a thread created with
  // createSuspended false finds fBody ready when Execute runs.
  explicit LambdaThread(std::function<void(LambdaThread&)> body, bool createSuspended = true)
      : TThread(createSuspended), fBody(std::move(body)) {
    AfterConstruction();
  }
  // Waiting here, while fBody still exists, matters because members are destroyed before the base
  // destructor runs.
  ~LambdaThread() override {
    // Terminate comes before the wait, so a body that polls Terminated or sleeps without limit can
    // end; otherwise the wait could block forever.
    Terminate();
    // An ID of 0 means the thread was never started. WaitFor throws EThread on such a thread, and
    // an exception leaving a destructor would end the program.
    if (ThreadID() != 0) WaitFor();
  }
  using TThread::SetReturnValue;
  using TThread::Sleep;

 protected:
  // The body receives the thread itself, so a lambda can call Synchronize, Sleep or SetReturnValue
  // on it.
  void Execute() override { fBody(*this); }

 private:
  std::function<void(LambdaThread&)> fBody;
};

}  // namespace

// The GUI thread blocks in WaitFor while the worker blocks in Synchronize. The test finishes only
// because WaitFor runs the worker's calls in the meantime.
TEST(TThread, WaitForOnGuiThreadServesSynchronize) {
  ASSERT_TRUE(IsGuiThread());
  std::vector<bool> ranOnGui;
  TThreadID workerId = 0;
  TThread* current = nullptr;
  LambdaThread t([&](LambdaThread& self) {
    workerId = GetCurrentThreadId();
    current = TThread::CurrentThread();
    // Synchronize returns only after its call has run, so the three appends come one after another
    // and the loop's captures stay valid.
    for (int i = 0; i < 3; ++i) self.Synchronize([&] { ranOnGui.push_back(IsGuiThread()); });
    self.SetReturnValue(42);
  });
  EXPECT_TRUE(t.Suspended());
  t.Start();
  // WaitFor hands back the value the body passed to SetReturnValue.
  EXPECT_EQ(t.WaitFor(), 42);
  EXPECT_EQ(ranOnGui, (std::vector<bool>{true, true, true}));
  EXPECT_TRUE(t.Finished());
  EXPECT_EQ(current, &t);
  EXPECT_EQ(t.ThreadID(), workerId);
  EXPECT_NE(workerId, GetCurrentThreadId());
  // The GUI thread is not a TThread object, so it has no current thread to report.
  EXPECT_EQ(TThread::CurrentThread(), nullptr);
  EXPECT_EQ(t.FatalException(), nullptr);
}

// An exception thrown by a synchronised call crosses back and is rethrown in the worker, at the
// Synchronize line. It does not surface in WaitFor on the GUI thread.
TEST(TThread, SynchronizeCarriesExceptionBackToWorker) {
  std::string caught;
  LambdaThread t([&](LambdaThread& self) {
    try {
      self.Synchronize([] { throw EConvertError("bad value"); });
    } catch (const EConvertError& e) {
      caught = e.Message();
    }
  });
  t.Start();
  t.WaitFor();
  EXPECT_EQ(caught, "bad value");
  // The body caught the exception, so nothing escaped Execute and nothing is recorded as fatal.
  EXPECT_EQ(t.FatalException(), nullptr);
}

TEST(TThread, ExceptionInExecuteIsKeptAsFatalException) {
  // Platform exceptions, other standard ones and non-standard objects alike.
  struct Case {
    std::function<void()> raise;
    std::string message;
  };
  const Case cases[] = {
      {[] { throw EAbort("stopped"); }, "stopped"},
      {[] { throw std::runtime_error("runtime"); }, "runtime"},
      {[] { throw 7; }, ""},
  };
  for (const Case& c : cases) {
    bool onTerminateRan = false;
    LambdaThread t([&](LambdaThread&) { c.raise(); });
    // Both conditions are folded into one flag: the handler must run on the GUI thread and must
    // receive the thread object as its sender.
    t.OnTerminate = [&](TObject* sender) { onTerminateRan = IsGuiThread() && sender == &t; };
    t.Start();
    // An exception that escapes Execute is stored, not rethrown to the waiter.
    EXPECT_NO_THROW(t.WaitFor());
    EXPECT_TRUE(onTerminateRan);
    // This must stop the test on failure, because rethrowing a null exception pointer is
    // undefined.
    ASSERT_NE(t.FatalException(), nullptr);
    std::string message;
    try {
      std::rethrow_exception(t.FatalException());
    } catch (const std::exception& e) {
      // The thrown int 7 is not a std::exception, so it goes to the catch-all below and the
      // message stays empty, as its table row expects.
      message = e.what();
    } catch (...) {}
    EXPECT_EQ(message, c.message);
  }
}

// The body is empty, so the stored exception can only have come from the handler.
TEST(TThread, ExceptionInOnTerminateIsKeptToo) {
  LambdaThread t([](LambdaThread&) {});
  t.OnTerminate = [](TObject*) { throw EAbort("in handler"); };
  t.Start();
  EXPECT_NO_THROW(t.WaitFor());
  EXPECT_NE(t.FatalException(), nullptr);
}

TEST(TThread, FreeOnTerminateDeletesItselfAfterOnTerminate) {
  struct Log {
    // Lines arrive from both the worker and the GUI thread, so each append takes the lock.
    std::mutex lock;
    std::vector<std::string> lines;
    void Add(const std::string& s) {
      std::lock_guard<std::mutex> g(lock);
      lines.push_back(s);
    }
  };
  struct SelfFreeing : TThread {
    Log* log;
    TEvent* freed;
    // The flag is set during construction, before Start, so the thread cannot finish without it.
    SelfFreeing(Log* l, TEvent* f) : log(l), freed(f) { SetFreeOnTerminate(true); }
    // The line is logged before the event is set. Once the test wakes, the log is complete and can
    // be read without the lock.
    ~SelfFreeing() override {
      log->Add(IsGuiThread() ? "freed on gui" : "freed on worker");
      freed->SetEvent();
    }
    void Execute() override { log->Add("execute"); }
  };
  Log log;
  TEvent freed(true, false);
  // No delete follows: the thread owns itself once started, and the pointer must not be used after
  // Start because the object may already be gone.
  auto* t = new SelfFreeing(&log, &freed);
  t->OnTerminate = [&](TObject*) { log.Add("terminate"); };
  t->Start();
  // WaitFor is refused on a self-freeing thread; the event wait serves the
  // GUI queue, so OnTerminate can run.
  EXPECT_EQ(freed.WaitFor(INFINITE), wrSignaled);
  EXPECT_EQ(log.lines, (std::vector<std::string>{"execute", "terminate", "freed on worker"}));
}

TEST(TThread, WaitForIsRefusedOnSelfFreeingThread) {
  // Execute blocks until the test releases it, which keeps the object alive while WaitFor is tried
  // on it.
  struct Held : TThread {
    TEvent* release;
    TEvent* freed;
    Held(TEvent* r, TEvent* f) : release(r), freed(f) { SetFreeOnTerminate(true); }
    ~Held() override { freed->SetEvent(); }
    void Execute() override { release->WaitFor(INFINITE); }
  };
  TEvent release(true, false), freed(true, false);
  auto* t = new Held(&release, &freed);
  t->Start();
  EXPECT_THROW(t->WaitFor(), EThread);  // it would free itself under the waiter
  // From here the object may vanish at once, so the test waits on the separate event and not on
  // the thread.
  release.SetEvent();
  EXPECT_EQ(freed.WaitFor(INFINITE), wrSignaled);
}

TEST(TThread, TerminateIsObservedByExecute) {
  std::atomic<int> loops{0};
  LambdaThread t([&](LambdaThread& self) {
    while (!self.Terminated()) {
      ++loops;
      // Terminate may arrive just before this sleep or during it, and must end it in both cases.
      // The loop then runs exactly once, so the return value is 1.
      self.Sleep(INFINITE);  // only Terminate wakes it
    }
    self.SetReturnValue(loops);
  });
  t.Start();
  while (loops.load() == 0) Sleep(1);
  t.Terminate();
  EXPECT_TRUE(t.Terminated());
  EXPECT_EQ(t.WaitFor(), 1);
}

// Terminate before Start does not cancel the run: the thread still starts, skips Execute, calls
// OnTerminate and counts as finished.
TEST(TThread, TerminatedBeforeStartSkipsExecute) {
  bool ran = false;
  bool onTerminate = false;
  LambdaThread t([&](LambdaThread&) { ran = true; });
  t.OnTerminate = [&](TObject*) { onTerminate = true; };
  t.Terminate();
  t.Start();
  t.WaitFor();
  EXPECT_FALSE(ran);
  EXPECT_TRUE(onTerminate);
  EXPECT_TRUE(t.Finished());
}

TEST(TThread, CreatedRunningStartsAfterConstruction) {
  TEvent ran(true, false);
  LambdaThread t([&](LambdaThread&) { ran.SetEvent(); }, /*createSuspended=*/false);
  // No Start call was made, so the event can only be set if construction itself set the thread
  // going.
  EXPECT_EQ(ran.WaitFor(INFINITE), wrSignaled);
  t.WaitFor();
  // A thread can be started once, even after it has finished.
  EXPECT_THROW(t.Start(), EThread);
}

TEST(TThread, MisuseRaisesEThread) {
  LambdaThread never([](LambdaThread&) {});
  // There is nothing to wait for before Start, so the wait is refused instead of blocking forever.
  EXPECT_THROW(never.WaitFor(), EThread);
  EXPECT_EQ(never.ThreadID(), 0u);

  std::string selfWait;
  LambdaThread t([&](LambdaThread& self) {
    try {
      // A thread waiting for itself could never finish, so the call throws. The body catches it
      // and passes the message out.
      self.WaitFor();
    } catch (const EThread& e) {
      selfWait = e.Message();
    }
  });
  t.Start();
  // The second Start must throw whether the worker is still running or already done, so the timing
  // does not matter.
  EXPECT_THROW(t.Start(), EThread);
  t.WaitFor();
  EXPECT_FALSE(selfWait.empty());
}

TEST(TThread, DestroyingRunningThreadTerminatesAndWaits) {
  // The body uses only base-class members, which stay alive until the base
  // destructor has waited for the thread.
  struct Looper : TThread {
    std::atomic<bool>* started;
    std::atomic<bool>* stopped;
    Looper(std::atomic<bool>* s, std::atomic<bool>* e) : started(s), stopped(e) {}
    void Execute() override {
      // Looper has no destructor that waits, so its own fields end before the base destructor
      // waits. Both pointers are copied to locals before started is set, since the test may
      // destroy the object right after that.
      TThread* self = this;
      std::atomic<bool>* stop = stopped;
      started->store(true);
      while (!self->Terminated()) plat::Sleep(1);
      stop->store(true);
    }
  };
  std::atomic<bool> started{false}, stopped{false};
  {
    auto t = std::make_unique<Looper>(&started, &stopped);
    t->Start();
    while (!started.load()) Sleep(1);
  }
  // This holds only if the destructor waited until Execute had stored its last value.
  EXPECT_TRUE(stopped.load());
}

TEST(TThread, QueueRunsOnGuiThreadInOrder) {
  std::vector<int> order;
  LambdaThread t([&](LambdaThread& self) {
    // i is captured by value because the item may run after the loop has moved on. A call on the
    // wrong thread would show up as -1.
    for (int i = 0; i < 5; ++i) self.Queue([&order, i] { order.push_back(IsGuiThread() ? i : -1); });
  });
  t.Start();
  t.WaitFor();
  // WaitFor may have run some of the items already; this runs whatever is left.
  ProcessGuiQueue();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
  // On the GUI thread Queue runs at once.
  bool now = false;
  TThread::Queue(nullptr, [&] { now = true; });
  EXPECT_TRUE(now);
}

TEST(GuiQueue, AnItemThatQueuesItselfRunsOncePerRound) {
  int runs = 0, other = 0;
  std::function<void()> again = [&] {
    // The item queues itself again on runs 1 to 4 and stops at run 5.
    if (++runs < 5) QueueToGuiThread(again);
  };
  QueueToGuiThread(again);
  QueueToGuiThread([&] { ++other; });  // queued before the round: runs in it
  // A round takes only what was queued when it began, so the item requeued during it waits for the
  // next one.
  EXPECT_TRUE(ProcessGuiQueue());
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(other, 1);
  int rounds = 0;
  while (ProcessGuiQueue()) ++rounds;
  EXPECT_EQ(runs, 5);
  // Runs 2 to 5 take four more rounds, then the empty queue returns false and ends the loop.
  EXPECT_EQ(rounds, 4);
}

TEST(TThread, QueuedExceptionLeavesWaitForWhichCanBeRepeated) {
  std::atomic<bool> queued{false};
  LambdaThread t([&](LambdaThread& self) {
    self.Queue([] { throw EAbort("queued failure"); });
    // Set after Queue, so the GUI thread cannot begin its wait before the failing item is in the
    // queue.
    queued = true;
    self.Sleep(INFINITE);  // still running while the GUI thread waits
  });
  t.Start();
  while (!queued.load()) Sleep(1);
  // The queued call throws on the GUI thread, so the exception leaves WaitFor while the worker is
  // still asleep. The thread itself is unaffected and can be waited for again.
  EXPECT_THROW(t.WaitFor(), EAbort);
  t.Terminate();
  EXPECT_NO_THROW(t.WaitFor());
  EXPECT_TRUE(t.Finished());
}

TEST(TThread, WorkerWaitingForWorkerWhileBothSynchronize) {
  // Outer waits (off the GUI thread) for inner, which synchronises while the
  // GUI thread is itself waiting for outer.
  int innerCalls = 0, outerCalls = 0;
  LambdaThread outer([&](LambdaThread& self) {
    // Inner needs the GUI thread, not outer, to run its call. If outer's wait held up the GUI
    // queue, all three threads would be stuck.
    LambdaThread inner([&](LambdaThread& in) { in.Synchronize([&] { ++innerCalls; }); });
    inner.Start();
    self.Synchronize([&] { ++outerCalls; });
    inner.WaitFor();
    self.Synchronize([&] { ++outerCalls; });
  });
  outer.Start();
  outer.WaitFor();
  EXPECT_EQ(innerCalls, 1);
  EXPECT_EQ(outerCalls, 2);
}

TEST(TThread, CooperativeSuspendAndResume) {
  // The fade-thread pattern: the GUI step suspends the worker from inside a
  // synchronised call; the worker parks when that call returns.
  int steps = 0;
  std::atomic<bool> resumedOnce{false};
  LambdaThread t([&](LambdaThread& self) {
    while (!self.Terminated()) {
      self.Synchronize([&] {
        ++steps;
        // Suspend is called from the GUI thread here, so it only takes effect on the worker once
        // this call has returned.
        if (steps == 3 && !resumedOnce) self.Suspend();
      });
    }
  });
  t.Start();
  // The queue is pumped by hand because WaitFor would not return while the worker is parked.
  while (!(steps == 3 && t.Suspended())) {
    ProcessGuiQueue();
    WaitForGuiQueue(5);
  }
  // Parked: no further step arrives.
  Sleep(50);
  ProcessGuiQueue();
  EXPECT_EQ(steps, 3);
  resumedOnce = true;
  t.Resume();
  EXPECT_FALSE(t.Suspended());
  while (steps < 6) {
    ProcessGuiQueue();
    WaitForGuiQueue(5);
  }
  // Stop it the owner's way: Terminate, then WaitFor serves the last calls.
  t.Terminate();
  t.WaitFor();
  // The worker may have been inside one more Synchronize when Terminate came, so the count can
  // pass 6.
  EXPECT_GE(steps, 6);
}

TEST(TThread, TerminateWakesParkedThread) {
  LambdaThread t([](LambdaThread& self) {
    self.Suspend();  // parks at once on its own thread
    // A result of 1 shows that the parked thread woke up and already saw the terminated flag.
    self.SetReturnValue(self.Terminated() ? 1 : 0);
  });
  t.Start();
  while (!t.Suspended()) Sleep(1);
  t.Terminate();
  EXPECT_EQ(t.WaitFor(), 1);
}

TEST(TThread, PriorityIsKept) {
  LambdaThread t([](LambdaThread&) {});
  t.SetPriority(tpLower);
  t.Start();
  t.WaitFor();
  EXPECT_EQ(t.Priority(), tpLower);
}

TEST(TCriticalSection, ReentrantUnderContention) {
  TCriticalSection cs;
  long counter = 0;  // guarded by cs only
  constexpr int kThreads = 4, kRounds = 20000;
  std::vector<std::unique_ptr<LambdaThread>> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.push_back(std::make_unique<LambdaThread>([&](LambdaThread&) {
      for (int r = 0; r < kRounds; ++r) {
        TCriticalSectionGuard outer(cs);
        // The guard holds the first entry and this is the second. The Leave below undoes only the
        // second, so the section stays held until the guard ends with the round.
        cs.Enter();  // the owner enters again
        ++counter;
        cs.Leave();
      }
    }));
  }
  for (auto& t : threads) t->Start();
  for (auto& t : threads) t->WaitFor();
  // 4 threads times 20000 rounds gives 80000; a lost update would leave the count lower.
  EXPECT_EQ(counter, long(kThreads) * kRounds);

  // Held by this thread: others cannot enter, this one can.
  cs.Acquire();
  // This thread now holds two entries; one Leave brings it back to one, so the section is still
  // owned while the other thread tries.
  EXPECT_TRUE(cs.TryEnter());
  cs.Leave();
  bool otherGot = true;
  LambdaThread other([&](LambdaThread&) {
    // TryEnter must fail at once. Blocking would deadlock, as the owner is waiting for this thread
    // to finish.
    otherGot = cs.TryEnter();
    if (otherGot) cs.Leave();
  });
  other.Start();
  other.WaitFor();
  EXPECT_FALSE(otherGot);
  cs.Release();
}

TEST(TEvent, AutoResetVersusManualReset) {
  // Second is the result of a second wait after one SetEvent: a manual event stays set, an
  // automatic one was used up by the first wait.
  struct Case {
    bool manual;
    TWaitResult second;
  };
  for (Case c : {Case{true, wrSignaled}, Case{false, wrTimeout}}) {
    SCOPED_TRACE(c.manual ? "manual" : "auto");
    TEvent e(c.manual, false);
    EXPECT_EQ(e.WaitFor(0), wrTimeout);
    e.SetEvent();
    EXPECT_EQ(e.WaitFor(0), wrSignaled);
    EXPECT_EQ(e.WaitFor(0), c.second);
    e.SetEvent();
    e.ResetEvent();
    EXPECT_EQ(e.WaitFor(0), wrTimeout);
  }
  TEvent initially(false, true);
  EXPECT_EQ(initially.WaitFor(0), wrSignaled);
  EXPECT_EQ(initially.WaitFor(0), wrTimeout);
}

TEST(TEvent, AutoResetReleasesOneWaiterManualResetAll) {
  for (bool manual : {false, true}) {
    SCOPED_TRACE(manual ? "manual" : "auto");
    TEvent e(manual, false);
    std::atomic<int> signaled{0}, waiting{0};
    auto body = [&](LambdaThread&) {
      ++waiting;
      // The wait is limited because an automatic event releases one waiter only; the other has to
      // time out for its thread to end.
      if (e.WaitFor(1000) == wrSignaled) ++signaled;
    };
    LambdaThread a(body), b(body);
    a.Start();
    b.Start();
    while (waiting.load() < 2) Sleep(1);
    // A worker counted as waiting may not have reached its wait yet. That does no harm, since the
    // event stays set until a waiter takes it or, if manual, until it is reset.
    e.SetEvent();
    a.WaitFor();
    b.WaitFor();
    EXPECT_EQ(signaled.load(), manual ? 2 : 1);
  }
}

TEST(TEvent, WaitOnGuiThreadServesSynchronize) {
  // The worker synchronises before it sets the event the GUI thread waits on.
  TEvent done(false, false);
  bool synced = false;
  LambdaThread t([&](LambdaThread& self) {
    self.Synchronize([&] { synced = IsGuiThread(); });
    done.SetEvent();
  });
  t.Start();
  // The worker cannot reach SetEvent until its synchronised call has run, so an event wait that
  // ignored the GUI queue would never end.
  EXPECT_EQ(done.WaitFor(INFINITE), wrSignaled);
  EXPECT_TRUE(synced);
  t.WaitFor();
}
