// TIEThreadPool: runs a batch of worker threads and waits for all of them.
// The band-splitting image operations create one worker per processor core,
// Add each as soon as it is created (so it runs while the next is built),
// then Join. It is a list of started threads, not a set of idle ones.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/core/object.h"
#include "platform/core/threads.h"

namespace ie {

using namespace plat;

class TIEThreadPool : public TObject {
 public:
  TIEThreadPool() = default;
  // Joins: waits for and frees every thread still held.
  ~TIEThreadPool() override;

  // Takes the thread, appends it and starts it. The thread must have been
  // created suspended and must not free itself (a FreeOnTerminate thread is
  // refused with EThread and not kept). When it cannot start, the error is
  // raised and the thread stays in the list, where Join frees it.
  void Add(std::unique_ptr<TThread> Thread);
  // Waits for every thread in list order and keeps them. On the GUI thread
  // the wait keeps serving Synchronize calls. An exception inside a worker
  // stays in that thread (its FatalException) and is not raised here.
  void WaitFor();
  // Waits for every thread in list order, freeing each after its wait, and
  // leaves the pool empty and ready for another batch.
  void Join();
  // The thread at idx; EListError outside 0..count-1.
  TThread* GetThreads(int32_t idx) const;

 private:
  struct Entry {
    std::unique_ptr<TThread> thread;
    bool started = false;  // there is something to wait for
  };
  std::vector<Entry> fThreads;
};

// Row bands on the processor cores, for per-pixel loops whose rows (or
// column blocks) are independent, so that the result never depends on the
// number of threads.
//
// IEBandThreads(Work): threads for a loop of Work elementary steps: the
// processor cores (IEGetProcessorCoreCount), fewer when a thread would get
// less than the minimum work (a thread start costs about as much as a few
// hundred thousand simple pixel steps), at least 1.
int32_t IEBandThreads(int64_t Work);
// The minimum work per thread (tests lower it to get threads on small
// pictures; IERunPieces then splits without timing); 0 restores the default.
void IESetMinBandWork(int64_t Work);
// Splits Count items into Threads bands of consecutive items and runs
// Band(First, Number) once per band: the calling thread takes the first band,
// workers that stay started between calls take the others (while it waits
// the caller runs queued bands too, and on the GUI thread serves the GUI
// queue). Returns when every band is done, then raises the first exception
// a band ended with.
void IERunBands(int32_t Count, int32_t Threads, const std::function<void(int32_t First, int32_t Number)>& Band);
// The same work split into Pieces pieces of consecutive items (at least
// Threads), which the calling thread and up to Threads - 1 pool threads take
// in turn until none is left, so that a thread slowed by other work on the
// machine holds up no more than its piece. How many threads take part
// follows the measured cost of the work: the calling thread runs pieces and
// times them, and hands the rest to other threads only when that gives each
// at least about a millisecond of work (IEPieceThreads), so a split never
// costs more processor time than it saves (a small frame's copy stays on the
// calling thread). A minimum band work set with IESetMinBandWork skips the
// timing: Threads threads take the pieces from the start.
// Band(First, Number) runs once per piece, in any order and on any of the
// threads; after an exception no further piece starts, and the first
// exception is raised when all threads are done.
void IERunPieces(int32_t Count, int32_t Threads, int32_t Pieces,
                 const std::function<void(int32_t First, int32_t Number)>& Band);
// The split rule of IERunPieces: the threads (1 to Threads) for Left pieces
// still to run, each measured at PieceNs nanoseconds on one thread.
int32_t IEPieceThreads(int64_t PieceNs, int32_t Left, int32_t Threads);

}  // namespace ie
