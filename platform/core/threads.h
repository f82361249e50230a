// Threads and synchronisation. This header starts with the GUI-thread queue:
// the one place where work from other threads (TThread::Synchronize and
// Queue, posted messages) is handed to the GUI thread. The windowing layer's
// message loop installs a wake-up hook and drains the queue; without a loop
// the GUI thread drains it itself (ProcessGuiQueue, or while it waits).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/core/object.h"

namespace plat {

// Marks the calling thread as the GUI thread (the one that runs the message
// loop and drains the GUI queue). Called once at start-up.
void SetGuiThread();
bool IsGuiThread();

// Appends fn to the GUI queue; callable from any thread. The wake-up hook, if
// one is installed, is called after the item is queued.
void QueueToGuiThread(std::function<void()> fn);
// Runs the items queued so far, in order, on the calling (GUI) thread. Items
// queued while it runs wait for the next call (their wake-up hook brings it
// in a loop), so an item that queues itself again cannot hold the GUI
// thread. Returns true when at least one item ran.
bool ProcessGuiQueue();
// True when items are waiting.
bool GuiQueuePending();
// Installs the hook the message loop uses to learn that the queue has work
// (it posts itself an event and then calls ProcessGuiQueue). An empty function
// removes the hook. Called from the GUI thread.
void SetGuiQueueWakeup(std::function<void()> wake);
// Blocks the GUI thread until the queue has work or timeoutMs passes; used by
// waits on the GUI thread that must keep serving Synchronize calls.
void WaitForGuiQueue(int timeoutMs);

// ---------------------------------------------------------------------------
// Threads and synchronisation objects.

// Waits without a time limit.
inline constexpr uint32_t INFINITE = 0xFFFFFFFFu;

// The kernel's id of a thread (what the system's thread listings show).
using TThreadID = uint32_t;
TThreadID GetCurrentThreadId();

enum TThreadPriority : uint8_t { tpIdle, tpLowest, tpLower, tpNormal, tpHigher, tpHighest, tpTimeCritical };

using TThreadMethod = std::function<void()>;

// A worker thread: derive, override Execute, create, Start.
//
// - Created suspended by default. A thread created running (CreateSuspended
//   false) starts in AfterConstruction: C++ runs no code after the most derived
//   constructor, so such a class calls AfterConstruction() as the last line of
//   its constructor (or its creator calls it right after construction).
// - An exception escaping Execute (or OnTerminate) is kept as FatalException;
//   the thread ends normally and WaitFor does not re-raise it.
// - After Execute, OnTerminate runs on the GUI thread (through Synchronize).
//   With FreeOnTerminate the object then deletes itself on its own thread;
//   nobody may touch it after Start (no WaitFor, no delete).
// - WaitFor called on the GUI thread keeps running the GUI queue, so a worker
//   blocked in Synchronize cannot deadlock the wait.
// - Suspend is cooperative (threads cannot be stopped safely at an arbitrary
//   point): the thread parks at its next safe point (end of Synchronize or
//   Queue, the member Sleep, CheckSuspended) until Resume or Terminate.
// - Deleting a started thread that has not ended terminates it and waits for
//   it. The derived part is already gone by then, so a class whose Execute
//   uses its own members calls Terminate(); WaitFor(); in its destructor.
class TThread : public TObject {
 public:
  explicit TThread(bool CreateSuspended = true);
  ~TThread() override;

  // Starts a thread created running (see above); does nothing otherwise.
  void AfterConstruction();
  // Starts a thread that was created suspended. Raises EThread when the
  // thread was already started.
  void Start();
  // Starts a never-started thread, or lets a suspended one continue.
  void Resume();
  // Asks the thread to park at its next safe point; called on the thread
  // itself it parks at once.
  void Suspend();
  // True before Start and while a suspension is asked for.
  bool Suspended() const;
  // A safe point for Suspend: called on this thread (Execute, or code it
  // calls, such as a progress callback), parks while a suspension is asked
  // for; elsewhere it does nothing.
  void CheckSuspended();

  // Sets Terminated and wakes the thread from the member Sleep and from a
  // suspension. Execute is expected to check Terminated and return.
  void Terminate();
  bool Terminated() const { return fTerminated.load(); }

  // Waits until the thread has ended (Execute and OnTerminate done) and
  // returns ReturnValue. Raises EThread on a thread that was never started,
  // on a FreeOnTerminate thread, and when called on the thread itself. On the
  // GUI thread an exception raised by a queued item run meanwhile leaves the
  // wait; calling WaitFor again goes on waiting.
  int32_t WaitFor();
  // True once Execute has returned (or raised).
  bool Finished() const { return fFinished.load(); }

  bool FreeOnTerminate() const { return fFreeOnTerminate.load(); }
  void SetFreeOnTerminate(bool v) { fFreeOnTerminate = v; }
  int32_t ReturnValue() const { return fReturnValue.load(); }
  // 0 until the thread has started running.
  TThreadID ThreadID() const;
  // The priority is kept and applied where the system allows it: the lower
  // priorities raise the thread's nice value; tpNormal and above leave it
  // alone (raising it needs privileges).
  TThreadPriority Priority() const { return fPriority.load(); }
  void SetPriority(TThreadPriority p);
  // The exception that ended Execute, or null. Read it after WaitFor.
  std::exception_ptr FatalException() const;

  // Called on the GUI thread after Execute, with this thread as Sender.
  TNotifyEvent OnTerminate;

  // The TThread running the calling code, or null on a thread not created by
  // TThread (the GUI thread included).
  static TThread* CurrentThread();

  // Runs Method on the GUI thread and returns when it is done; an exception
  // it raises is re-raised here. On the GUI thread it runs at once. Nothing
  // runs it until the GUI thread drains its queue (message loop, WaitFor).
  void Synchronize(TThreadMethod Method);
  static void Synchronize(TThread* AThread, TThreadMethod Method);
  // Hands Method to the GUI thread and returns at once (on the GUI thread it
  // runs at once). An exception it raises surfaces on the GUI thread.
  void Queue(TThreadMethod Method);
  static void Queue(TThread* AThread, TThreadMethod Method);

 protected:
  virtual void Execute() = 0;
  // Calls OnTerminate through Synchronize when it is assigned.
  virtual void DoTerminate();
  void SetReturnValue(int32_t v) { fReturnValue = v; }
  // Sleeps up to ms milliseconds, waking early when the thread is
  // terminated; a safe point for Suspend. Returns Terminated().
  bool Sleep(uint32_t ms);

 private:
  static void ThreadProc(TThread* self);
  // Waits for the end of the thread function (serving the GUI queue on the
  // GUI thread) and joins it.
  void WaitUntilDone(bool ignoreQueueErrors);
  void ApplyPriority();
  void ParkIfSuspended();

  std::thread fHandle;
  std::mutex fJoinLock;  // serialises the join of fHandle
  mutable std::mutex fLock;
  mutable std::condition_variable fCond;
  bool fCreateSuspended;
  bool fStarted = false;
  bool fLaunched = false;  // fHandle assigned; the thread may run
  bool fDone = false;      // the thread function has ended
  bool fSuspendRequested = false;
  int fGuiWaiters = 0;
  std::exception_ptr fFatalException;
  std::atomic<bool> fTerminated{false};
  std::atomic<bool> fFinished{false};
  std::atomic<bool> fFreeOnTerminate{false};
  std::atomic<int32_t> fReturnValue{0};
  std::atomic<TThreadID> fThreadID{0};
  std::atomic<TThreadPriority> fPriority{tpNormal};
};

// A critical section: a lock the owning thread may enter again (each Enter
// needs its Leave).
class TCriticalSection : public TObject {
 public:
  void Enter() { fMutex.lock(); }
  void Leave() { fMutex.unlock(); }
  bool TryEnter() { return fMutex.try_lock(); }
  void Acquire() { Enter(); }
  void Release() { Leave(); }
  // Lockable, so std::lock_guard and std::unique_lock work too.
  void lock() { Enter(); }
  void unlock() { Leave(); }
  bool try_lock() { return TryEnter(); }

 private:
  std::recursive_mutex fMutex;
};

// Holds a critical section for the lifetime of the guard.
class TCriticalSectionGuard {
 public:
  explicit TCriticalSectionGuard(TCriticalSection& cs) : fCS(cs) { fCS.Enter(); }
  ~TCriticalSectionGuard() { fCS.Leave(); }
  TCriticalSectionGuard(const TCriticalSectionGuard&) = delete;
  TCriticalSectionGuard& operator=(const TCriticalSectionGuard&) = delete;

 private:
  TCriticalSection& fCS;
};

enum TWaitResult : uint8_t { wrSignaled, wrTimeout, wrAbandoned, wrError, wrIOCompletion };

// An event. A manual-reset event stays signalled until ResetEvent and releases
// every waiter; an auto-reset event releases one waiter and resets itself.
// WaitFor on the GUI thread keeps running the GUI queue while it waits.
class TEvent : public TObject {
 public:
  explicit TEvent(bool ManualReset = true, bool InitialState = false);

  void SetEvent();
  void ResetEvent();
  // Waits up to Timeout milliseconds (INFINITE: no limit). wrSignaled or
  // wrTimeout; wrAbandoned and wrError do not occur with this implementation.
  TWaitResult WaitFor(uint32_t Timeout = INFINITE);
  bool ManualReset() const { return fManualReset; }

 private:
  bool TakeSignal();  // under fLock

  std::mutex fLock;
  std::condition_variable fCond;
  bool fManualReset;
  bool fSignaled;
  int fGuiWaiters = 0;
};

}  // namespace plat
