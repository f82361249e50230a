// TIEThreadPool: runs a batch of worker threads and waits for all of them.
// The band-splitting image operations create one worker per processor core,
// Add each as soon as it is created (so it runs while the next is built),
// then Join. It is a list of started threads, not a set of idle ones.
#pragma once

#include <cstdint>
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

}  // namespace ie
