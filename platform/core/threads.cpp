#include "platform/core/threads.h"

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "platform/core/exceptions.h"

namespace plat {

namespace {
std::atomic<std::thread::id> gGuiThread{};

struct GuiQueue {
  std::mutex lock;
  std::condition_variable cv;
  std::deque<std::function<void()>> items;
  std::function<void()> wake;
};

// Never destroyed: a free-running worker may still queue work (or wake a
// waiter) while the process is exiting, after static objects are gone.
GuiQueue& Queue() {
  static GuiQueue* q = new GuiQueue;
  return *q;
}
}  // namespace

void SetGuiThread() { gGuiThread = std::this_thread::get_id(); }
bool IsGuiThread() { return gGuiThread.load() == std::this_thread::get_id(); }

void QueueToGuiThread(std::function<void()> fn) {
  auto& q = Queue();
  std::function<void()> wake;
  {
    std::lock_guard<std::mutex> g(q.lock);
    q.items.push_back(std::move(fn));
    wake = q.wake;
  }
  q.cv.notify_all();
  if (wake) wake();
}

bool ProcessGuiQueue() {
  auto& q = Queue();
  size_t waiting = 0;
  {
    std::lock_guard<std::mutex> g(q.lock);
    waiting = q.items.size();
  }
  // Only the items waiting now: one that queues itself again (a message
  // that re-posts itself) runs once per call, so the loop's input and
  // painting come in between.
  bool ran = false;
  for (; waiting > 0; --waiting) {
    std::function<void()> fn;
    {
      std::lock_guard<std::mutex> g(q.lock);
      if (q.items.empty()) break;
      fn = std::move(q.items.front());
      q.items.pop_front();
    }
    fn();
    ran = true;
  }
  return ran;
}

bool GuiQueuePending() {
  auto& q = Queue();
  std::lock_guard<std::mutex> g(q.lock);
  return !q.items.empty();
}

void SetGuiQueueWakeup(std::function<void()> wake) {
  auto& q = Queue();
  std::lock_guard<std::mutex> g(q.lock);
  q.wake = std::move(wake);
}

void WaitForGuiQueue(int timeoutMs) {
  auto& q = Queue();
  std::unique_lock<std::mutex> g(q.lock);
  q.cv.wait_for(g, std::chrono::milliseconds(timeoutMs), [&] { return !q.items.empty(); });
}

// ---------------------------------------------------------------------------
// Waiting on the GUI thread

namespace {

using Clock = std::chrono::steady_clock;

// Runs the GUI queue until ready() holds or the deadline passes; returns
// whether ready() held. ready() is called without any queue lock held. The
// object waited for must queue an empty item (WakeGuiWaiter) when it becomes
// ready while a GUI waiter is registered, so WaitForGuiQueue returns at once.
// An exception raised by a queued item leaves the wait.
template <typename Ready>
bool ServeGuiUntil(Ready ready, std::optional<Clock::time_point> deadline) {
  for (;;) {
    if (ready()) return true;
    ProcessGuiQueue();
    if (ready()) return true;
    int waitMs = 1000;  // a bound only; the wake-up item normally ends the wait
    if (deadline) {
      auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
      if (left <= 0) return false;
      if (left < waitMs) waitMs = static_cast<int>(left);
    }
    WaitForGuiQueue(waitMs);
  }
}

void WakeGuiWaiter() {
  QueueToGuiThread([] {});
}

// Counts a GUI-thread waiter for the lifetime of the guard.
class GuiWaiterGuard {
 public:
  GuiWaiterGuard(std::mutex& lock, int& count) : fLock(lock), fCount(count) {
    std::lock_guard<std::mutex> g(fLock);
    ++fCount;
  }
  ~GuiWaiterGuard() {
    std::lock_guard<std::mutex> g(fLock);
    --fCount;
  }
  GuiWaiterGuard(const GuiWaiterGuard&) = delete;
  GuiWaiterGuard& operator=(const GuiWaiterGuard&) = delete;

 private:
  std::mutex& fLock;
  int& fCount;
};

thread_local TThread* tCurrentThread = nullptr;

}  // namespace

TThreadID GetCurrentThreadId() { return static_cast<TThreadID>(::gettid()); }

// ---------------------------------------------------------------------------
// TThread

TThread::TThread(bool CreateSuspended) : fCreateSuspended(CreateSuspended) {}

TThread::~TThread() {
  // Freed by its own thread (FreeOnTerminate): nothing to wait for.
  if (fHandle.get_id() == std::this_thread::get_id()) {
    fHandle.detach();
    return;
  }
  bool started;
  {
    std::lock_guard<std::mutex> g(fLock);
    started = fStarted;
  }
  if (!started) return;
  fTerminated = true;
  {
    std::unique_lock<std::mutex> g(fLock);
    fSuspendRequested = false;
    fCond.notify_all();
  }
  // A destructor cannot pass on an exception from a queued item; the wait goes
  // on so the thread never runs over a freed object.
  WaitUntilDone(/*ignoreQueueErrors=*/true);
}

void TThread::WaitUntilDone(bool ignoreQueueErrors) {
  if (IsGuiThread()) {
    GuiWaiterGuard waiter(fLock, fGuiWaiters);
    auto done = [this] {
      std::lock_guard<std::mutex> g(fLock);
      return fDone;
    };
    for (;;) {
      try {
        ServeGuiUntil(done, std::nullopt);
        break;
      } catch (...) {
        if (!ignoreQueueErrors) throw;
      }
    }
  } else {
    std::unique_lock<std::mutex> g(fLock);
    fCond.wait(g, [this] { return fDone; });
  }
  std::lock_guard<std::mutex> j(fJoinLock);
  if (fHandle.joinable()) fHandle.join();
}

void TThread::AfterConstruction() {
  if (fCreateSuspended) return;
  {
    std::lock_guard<std::mutex> g(fLock);
    if (fStarted) return;
  }
  Start();
}

void TThread::Start() {
  std::lock_guard<std::mutex> g(fLock);
  if (fStarted) throw EThread("Cannot call Start on a running or suspended thread");
  try {
    fHandle = std::thread(&TThread::ThreadProc, this);
  } catch (const std::system_error& e) {
    throw EThread(std::string("Thread creation error: ") + e.what());
  }
  fStarted = true;
  fSuspendRequested = false;
  fLaunched = true;
  fCond.notify_all();
  // Nothing touches this object after the lock is released: a thread that
  // frees itself may be gone by then.
}

void TThread::ThreadProc(TThread* self) {
  tCurrentThread = self;
  {
    std::unique_lock<std::mutex> g(self->fLock);
    self->fCond.wait(g, [self] { return self->fLaunched; });
    self->fThreadID = GetCurrentThreadId();
    self->fCond.notify_all();
  }
  self->ApplyPriority();

  std::exception_ptr fatal;
  try {
    if (!self->Terminated()) self->Execute();
  } catch (...) {
    fatal = std::current_exception();
  }
  {
    std::lock_guard<std::mutex> g(self->fLock);
    self->fFatalException = fatal;
  }
  const bool freeThread = self->FreeOnTerminate();
  self->fFinished = true;
  try {
    self->DoTerminate();
  } catch (...) {
    std::lock_guard<std::mutex> g(self->fLock);
    if (!self->fFatalException) self->fFatalException = std::current_exception();
  }
  bool wakeGui;
  {
    std::lock_guard<std::mutex> g(self->fLock);
    self->fDone = true;
    wakeGui = self->fGuiWaiters > 0;
    self->fCond.notify_all();
  }
  // The queue's wake-up hook is foreign code: call it outside our lock. The
  // object may already be freed by its waiter here; the queue is global.
  if (wakeGui) WakeGuiWaiter();
  if (freeThread) delete self;
  tCurrentThread = nullptr;
}

void TThread::DoTerminate() {
  if (OnTerminate) Synchronize([this] { OnTerminate(this); });
}

void TThread::Resume() {
  {
    std::lock_guard<std::mutex> g(fLock);
    if (fStarted) {
      fSuspendRequested = false;
      fCond.notify_all();
      return;
    }
  }
  Start();
}

void TThread::Suspend() {
  {
    std::lock_guard<std::mutex> g(fLock);
    if (!fStarted || fDone) return;
    fSuspendRequested = true;
  }
  if (tCurrentThread == this) ParkIfSuspended();
}

bool TThread::Suspended() const {
  std::lock_guard<std::mutex> g(fLock);
  return !fStarted || (fSuspendRequested && !fDone);
}

void TThread::Terminate() {
  fTerminated = true;
  std::lock_guard<std::mutex> g(fLock);
  fCond.notify_all();
}

int32_t TThread::WaitFor() {
  {
    std::lock_guard<std::mutex> g(fLock);
    if (!fStarted) throw EThread("Cannot wait for a thread that was never started");
  }
  if (tCurrentThread == this) throw EThread("A thread cannot wait for itself");
  if (FreeOnTerminate()) throw EThread("Cannot wait for a thread that frees itself");
  WaitUntilDone(/*ignoreQueueErrors=*/false);
  return fReturnValue.load();
}

TThreadID TThread::ThreadID() const {
  std::unique_lock<std::mutex> g(fLock);
  if (!fStarted) return 0;
  // The new thread publishes its id before it runs anything else.
  fCond.wait(g, [this] { return fThreadID.load() != 0; });
  return fThreadID.load();
}

void TThread::SetPriority(TThreadPriority p) {
  fPriority = p;
  // Only while the thread runs: the kernel reuses the id of an ended thread.
  std::lock_guard<std::mutex> g(fLock);
  if (fThreadID.load() != 0 && !fDone) ApplyPriority();
}

void TThread::ApplyPriority() {
  int nice;
  switch (fPriority.load()) {
    case tpIdle: nice = 19; break;
    case tpLowest: nice = 10; break;
    case tpLower: nice = 5; break;
    default: return;
  }
  const TThreadID tid = fThreadID.load();
  if (tid == 0) return;
  // Best effort: the thread may have ended, or the system may refuse.
  (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice);
}

std::exception_ptr TThread::FatalException() const {
  std::lock_guard<std::mutex> g(fLock);
  return fFatalException;
}

TThread* TThread::CurrentThread() { return tCurrentThread; }

void TThread::Synchronize(TThreadMethod Method) { Synchronize(this, std::move(Method)); }

void TThread::Synchronize(TThread* AThread, TThreadMethod Method) {
  if (!Method) return;
  if (IsGuiThread()) {
    Method();
    return;
  }
  struct Call {
    std::mutex lock;
    std::condition_variable cv;
    bool done = false;
    std::exception_ptr error;
    TThreadMethod method;
  };
  auto call = std::make_shared<Call>();
  call->method = std::move(Method);
  QueueToGuiThread([call] {
    try {
      call->method();
    } catch (...) {
      call->error = std::current_exception();
    }
    std::lock_guard<std::mutex> g(call->lock);
    call->done = true;
    call->cv.notify_all();
  });
  std::exception_ptr error;
  {
    std::unique_lock<std::mutex> g(call->lock);
    call->cv.wait(g, [&] { return call->done; });
    // Taken over here, so the exception lives and dies on this thread.
    error = std::move(call->error);
  }
  if (AThread && AThread == tCurrentThread) AThread->ParkIfSuspended();
  if (error) std::rethrow_exception(error);
}

void TThread::Queue(TThreadMethod Method) { Queue(this, std::move(Method)); }

void TThread::Queue(TThread* AThread, TThreadMethod Method) {
  if (!Method) return;
  if (IsGuiThread()) {
    Method();
    return;
  }
  QueueToGuiThread(std::move(Method));
  if (AThread && AThread == tCurrentThread) AThread->ParkIfSuspended();
}

bool TThread::Sleep(uint32_t ms) {
  {
    std::unique_lock<std::mutex> g(fLock);
    auto stop = [this] { return fTerminated.load(); };
    if (ms == INFINITE)
      fCond.wait(g, stop);
    else
      fCond.wait_for(g, std::chrono::milliseconds(ms), stop);
  }
  ParkIfSuspended();
  return Terminated();
}

void TThread::CheckSuspended() { ParkIfSuspended(); }

void TThread::ParkIfSuspended() {
  if (tCurrentThread != this) return;
  std::unique_lock<std::mutex> g(fLock);
  fCond.wait(g, [this] { return !fSuspendRequested || fTerminated.load(); });
}

// ---------------------------------------------------------------------------
// TEvent

TEvent::TEvent(bool ManualReset, bool InitialState) : fManualReset(ManualReset), fSignaled(InitialState) {}

void TEvent::SetEvent() {
  bool wakeGui;
  {
    std::lock_guard<std::mutex> g(fLock);
    fSignaled = true;
    wakeGui = fGuiWaiters > 0;
    fCond.notify_all();
  }
  if (wakeGui) WakeGuiWaiter();
}

void TEvent::ResetEvent() {
  std::lock_guard<std::mutex> g(fLock);
  fSignaled = false;
}

bool TEvent::TakeSignal() {
  if (!fSignaled) return false;
  if (!fManualReset) fSignaled = false;
  return true;
}

TWaitResult TEvent::WaitFor(uint32_t Timeout) {
  std::optional<Clock::time_point> deadline;
  if (Timeout != INFINITE) deadline = Clock::now() + std::chrono::milliseconds(Timeout);
  if (IsGuiThread()) {
    GuiWaiterGuard waiter(fLock, fGuiWaiters);
    const bool ok = ServeGuiUntil(
        [this] {
          std::lock_guard<std::mutex> g(fLock);
          return TakeSignal();
        },
        deadline);
    return ok ? wrSignaled : wrTimeout;
  }
  std::unique_lock<std::mutex> g(fLock);
  auto take = [this] { return TakeSignal(); };
  if (!deadline) {
    fCond.wait(g, take);
    return wrSignaled;
  }
  return fCond.wait_until(g, *deadline, take) ? wrSignaled : wrTimeout;
}

}  // namespace plat
