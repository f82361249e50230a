#include "imaging/model/threadpool.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <string>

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
std::atomic<int64_t> gMinBandWork{kDefaultMinBandWork};

class TBandThread : public TThread {
 public:
  TBandThread(const std::function<void(int32_t, int32_t)>& Band, int32_t First, int32_t Number)
      : TThread(true), fBand(Band), fFirst(First), fNumber(Number) {}
  ~TBandThread() override {
    // Execute uses this object's members: end it before they go.
    if (!Suspended() && !Finished()) {
      try {
        WaitFor();
      } catch (...) {}
    }
  }

 protected:
  void Execute() override { fBand(fFirst, fNumber); }

 private:
  const std::function<void(int32_t, int32_t)>& fBand;
  int32_t fFirst, fNumber;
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
  const int32_t size = Count / Threads, extra = Count % Threads;
  auto first = [&](int32_t k) { return k * size + std::min(k, extra); };
  std::exception_ptr error;
  {
    TIEThreadPool pool;
    for (int32_t k = 1; k < Threads; ++k)
      pool.Add(std::make_unique<TBandThread>(Band, first(k), first(k + 1) - first(k)));
    try {
      Band(0, first(1));
    } catch (...) {
      error = std::current_exception();
    }
    pool.WaitFor();
    for (int32_t k = 0; k < Threads - 1 && !error; ++k) error = pool.GetThreads(k)->FatalException();
    pool.Join();
  }
  if (error) std::rethrow_exception(error);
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
  IERunBands(Threads, Threads, [&](int32_t, int32_t) {
    for (int32_t k = next++; k < Pieces && !failed.load(std::memory_order_relaxed); k = next++) {
      try {
        Band(first(k), first(k + 1) - first(k));
      } catch (...) {
        failed = true;
        throw;
      }
    }
  });
}

}  // namespace ie
