#include "imaging/model/threadpool.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <new>
#include <string>
#include <thread>

#include "imaging/model/libinit.h"
#include "platform/core/exceptions.h"

namespace ie {

TIEThreadPool::~TIEThreadPool() {
  // A queued GUI item that raises while the GUI thread waits leaves the wait;
  // a destructor cannot pass that on, so it goes on waiting: freeing a
  // running worker would pull its object from under it. A thread that cannot
  // be waited for at all (it was made to free itself after Add) is let go.
  while (!fThreads.empty()) {
    try {
      Join();
    } catch (const EThread&) {
      (void)fThreads.front().thread.release();
      fThreads.erase(fThreads.begin());
    } catch (...) {}
  }
}

void TIEThreadPool::Add(std::unique_ptr<TThread> Thread) {
  if (!Thread) throw EInvalidArgument("TIEThreadPool.Add needs a thread");
  if (Thread->FreeOnTerminate()) throw EThread("TIEThreadPool cannot hold a thread that frees itself");
  fThreads.push_back(Entry{std::move(Thread), false});
  Entry& e = fThreads.back();
  try {
    e.thread->Start();
    e.started = true;
  } catch (...) {
    // A thread started before it was added still runs and must be waited for.
    e.started = e.thread->ThreadID() != 0;
    throw;
  }
}

void TIEThreadPool::WaitFor() {
  for (Entry& e : fThreads)
    if (e.started) e.thread->WaitFor();
}

void TIEThreadPool::Join() {
  while (!fThreads.empty()) {
    Entry& e = fThreads.front();
    if (e.started) e.thread->WaitFor();
    fThreads.erase(fThreads.begin());
  }
}

TThread* TIEThreadPool::GetThreads(int32_t idx) const {
  if (idx < 0 || static_cast<size_t>(idx) >= fThreads.size())
    throw EListError("List index out of bounds (" + std::to_string(idx) + ")");
  return fThreads[static_cast<size_t>(idx)].thread.get();
}

// ---------------------------------------------------------------------------
// Row bands

namespace {

constexpr int64_t kDefaultMinBandWork = 1000000;
// The least time of work (on one thread) that another thread takes: waking a
// worker, its switches and its cold caches, and the caller's wait cost tens
// of microseconds of processor time on a virtual machine, a few per cent of
// this.
constexpr int64_t kMinThreadNs = 1000000;
std::atomic<int64_t> gMinBandWork{kDefaultMinBandWork};

// Workers that stay started between calls: starting a thread per band on
// every call cost more than a frame's work when the machine was busy. Bands
// are tasks in one queue; the workers and every caller waiting for its own
// bands take tasks from it, so a band that runs bands itself (or a process
// whose workers did not survive a fork) never waits on a worker that is not
// there.
struct TBandBatch {
  int32_t Left = 0;             // bands not finished yet (under the pool's lock)
  std::exception_ptr Error;     // the first exception a pool band ended with
};

struct TBandTask {
  TBandBatch* Batch;
  const std::function<void(int32_t, int32_t)>* Band;
  int32_t First, Number;
};

class TBandPool {
 public:
  // Never destroyed: workers may still wait on it while the process ends.
  static TBandPool& Get() {
    static TBandPool* pool = [] {
      auto* p = new TBandPool();
      pthread_atfork([] { Get().fLock.lock(); }, [] { Get().fLock.unlock(); },
                     [] {
                       // The child has only the forking thread: no workers,
                       // and none of the parent's queued bands (their
                       // callers are not here). The condition variables are
                       // made anew without being destroyed: their state
                       // counts the parent's waiting workers, and waking
                       // them would wait for threads the child does not
                       // have.
                       TBandPool& q = Get();
                       q.fWorkers = 0;
                       q.fQueue.clear();
                       new (&q.fWork) std::condition_variable();
                       new (&q.fDone) std::condition_variable();
                       q.fLock.unlock();
                     });
      return p;
    }();
    return *pool;
  }

  void Run(int32_t Count, int32_t Threads, const std::function<void(int32_t, int32_t)>& Band) {
    const int32_t size = Count / Threads, extra = Count % Threads;
    auto first = [&](int32_t k) { return k * size + std::min(k, extra); };
    TBandBatch batch;
    {
      std::lock_guard<std::mutex> g(fLock);
      AddWorkers(Threads - 1);
      for (int32_t k = 1; k < Threads; ++k) fQueue.push_back(TBandTask{&batch, &Band, first(k), first(k + 1) - first(k)});
      batch.Left = Threads - 1;
    }
    fWork.notify_all();
    std::exception_ptr error;
    try {
      Band(0, first(1));
    } catch (...) {
      error = std::current_exception();
    }
    Wait(batch);
    if (!error) error = batch.Error;
    if (error) std::rethrow_exception(error);
  }

 private:
  // Called under the lock. A worker that cannot be started is no fault:
  // waiting callers run the queued bands themselves.
  void AddWorkers(int32_t Wanted) {
    Wanted = std::min(Wanted, kMaxWorkers);
    while (fWorkers < Wanted) {
      try {
        std::thread([this] { Work(); }).detach();
      } catch (...) {
        return;  // no thread to be had: the waiting callers run the bands themselves
      }
      ++fWorkers;
    }
  }

  void Work() {
    std::unique_lock<std::mutex> g(fLock);
    for (;;) {
      fWork.wait(g, [&] { return !fQueue.empty(); });
      RunOne(g);
    }
  }

  // Takes the first queued band, runs it without the lock, and counts it.
  void RunOne(std::unique_lock<std::mutex>& g) {
    const TBandTask t = fQueue.front();
    fQueue.pop_front();
    g.unlock();
    std::exception_ptr error;
    try {
      (*t.Band)(t.First, t.Number);
    } catch (...) {
      error = std::current_exception();
    }
    g.lock();
    if (error && !t.Batch->Error) t.Batch->Error = error;
    if (--t.Batch->Left == 0) fDone.notify_all();
  }

  // Until every band of the batch is done: runs queued bands (of any batch)
  // meanwhile; on the GUI thread also serves the GUI queue, so a band that
  // hands work to the GUI thread cannot stall the wait.
  void Wait(TBandBatch& batch) {
    const bool gui = IsGuiThread();
    std::unique_lock<std::mutex> g(fLock);
    while (batch.Left > 0) {
      if (!fQueue.empty()) {
        RunOne(g);
        continue;
      }
      if (gui) {
        g.unlock();
        ProcessGuiQueue();
        g.lock();
        if (batch.Left > 0 && fQueue.empty()) fDone.wait_for(g, std::chrono::milliseconds(2));
      } else {
        fDone.wait(g);
      }
    }
  }

  static constexpr int32_t kMaxWorkers = 256;
  std::mutex fLock;
  std::condition_variable fWork, fDone;
  std::deque<TBandTask> fQueue;
  int32_t fWorkers = 0;
};

}  // namespace

int32_t IEBandThreads(int64_t Work) {
  const int64_t cores = std::max<int32_t>(1, IEGetProcessorCoreCount());
  return static_cast<int32_t>(std::clamp<int64_t>(Work / gMinBandWork.load(), 1, cores));
}

void IESetMinBandWork(int64_t Work) { gMinBandWork = Work > 0 ? Work : kDefaultMinBandWork; }

void IERunBands(int32_t Count, int32_t Threads, const std::function<void(int32_t First, int32_t Number)>& Band) {
  if (Count <= 0) return;
  Threads = std::clamp(Threads, 1, Count);
  if (Threads == 1) {
    Band(0, Count);
    return;
  }
  TBandPool::Get().Run(Count, Threads, Band);
}

int32_t IEPieceThreads(int64_t PieceNs, int32_t Left, int32_t Threads) {
  if (PieceNs <= 0 || Left <= 0 || Threads <= 1) return 1;
  // The time the pieces left would take on one thread; each thread must get
  // at least kMinThreadNs of it.
  const double n = std::floor(static_cast<double>(PieceNs) * Left / static_cast<double>(kMinThreadNs));
  return static_cast<int32_t>(std::clamp(n, 1.0, static_cast<double>(std::min(Threads, Left))));
}

void IERunPieces(int32_t Count, int32_t Threads, int32_t Pieces,
                 const std::function<void(int32_t First, int32_t Number)>& Band) {
  if (Count <= 0) return;
  Threads = std::clamp(Threads, 1, Count);
  if (Threads == 1) {
    Band(0, Count);
    return;
  }
  Pieces = std::clamp(Pieces, Threads, Count);
  const int32_t size = Count / Pieces, extra = Count % Pieces;
  auto first = [&](int32_t k) { return k * size + std::min(k, extra); };
  std::atomic<int32_t> next{0};
  std::atomic<bool> failed{false};
  auto take = [&](int32_t, int32_t) {
    for (int32_t k = next++; k < Pieces && !failed.load(std::memory_order_relaxed); k = next++) {
      try {
        Band(first(k), first(k + 1) - first(k));
      } catch (...) {
        failed = true;
        throw;
      }
    }
  };
  if (gMinBandWork.load() != kDefaultMinBandWork) {
    // A minimum set by the caller (tests) splits as asked.
    IERunBands(Threads, Threads, take);
    return;
  }
  // The calling thread runs pieces and times each until the pieces left are
  // worth other threads; work too small for that never leaves it. A piece's
  // time counts by the cheaper of it and the piece before (a piece the
  // system interrupted or descheduled does not decide alone), except a first
  // piece that took a thread's share by itself.
  using Clock = std::chrono::steady_clock;
  auto mark = Clock::now();
  int64_t before = 0;
  for (int32_t done = 1;; ++done) {
    const int32_t k = next++;
    Band(first(k), first(k + 1) - first(k));
    if (done == Pieces) return;
    const auto now = Clock::now();
    const int64_t piece = std::chrono::duration_cast<std::chrono::nanoseconds>(now - mark).count();
    mark = now;
    const int64_t cost = done == 1 ? (piece >= kMinThreadNs ? piece : 0) : std::min(before, piece);
    before = piece;
    const int32_t threads = IEPieceThreads(cost, Pieces - done, Threads);
    if (threads > 1) {
      IERunBands(threads, threads, take);
      return;
    }
  }
}

}  // namespace ie
