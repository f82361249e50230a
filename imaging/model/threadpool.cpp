#include "imaging/model/threadpool.h"

#include <string>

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
    } catch (...) {
    }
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

}  // namespace ie
