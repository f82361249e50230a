// Background work of TRedarAzIO: the workers, their list, waiting for them
// and pausing them.
#include "imaging/io/redarazio.h"

#include <algorithm>
#include <exception>
#include <string>

namespace ie {

// --- Workers ----------------------------------------------------------------------------

TIEIOThread::TIEIOThread(TRedarAzIO* Owner, TIEIOMethodTypes MethodType, std::function<void()> Call, bool ViewWork)
    : TThread(false), fOwner(Owner), fMethodType(MethodType), fCall(std::move(Call)), fViewWork(ViewWork) {
  SetFreeOnTerminate(true);
  fOwner->RegisterThread(this);
  AfterConstruction();
}

void TIEIOThread::Execute() {
  fThreadID = std::this_thread::get_id();
  // Nothing escapes a worker: the call's exception becomes Aborting, its
  // message the owner's AsyncError.
  try {
    fCall();
  } catch (const std::exception& e) {
    fOwner->SetAsyncError(e.what());
    fOwner->SetAborting(true);
  } catch (...) {
    fOwner->SetAsyncError("The background work ended with an error that gives no message");
    fOwner->SetAborting(true);
  }
  fCall = nullptr;
  // The view may show its image again.
  if (fViewWork) fOwner->QueueGui([](TRedarAzIO* io) { io->EndViewWork(); });
  // The last touch of the owner: once the list is empty it may be freed.
  fOwner->UnregisterThread(this);
}

void TRedarAzIO::RegisterThread(TIEIOThread* t) {
  std::lock_guard l(fAsyncThreadsCS);
  fAsyncThreads.push_back(t);
  fAsyncThreadsFinishEvent->ResetEvent();
}

void TRedarAzIO::UnregisterThread(TIEIOThread* t) {
  // Locks in the order SuspendThreads takes them. The destructor takes the
  // pause lock once more after its wait, so it never frees it under us.
  std::lock_guard p(fPauseLock);
  {
    std::lock_guard l(fAsyncThreadsCS);
    fAsyncThreads.erase(std::remove(fAsyncThreads.begin(), fAsyncThreads.end(), t), fAsyncThreads.end());
    // Its call has ended: cancels count again (for the next call).
    std::lock_guard c(fCancelLock);
    if (fCommitter == t->WorkerID()) fCommitter = {};
    if (fAsyncThreads.empty()) fAsyncThreadsFinishEvent->SetEvent();
  }
  // A pause waiting for this worker stops counting it.
  fPauseCond.notify_all();
}

bool TRedarAzIO::TryAsync(TIEIOMethodTypes Kind, std::function<void()> Call) {
  if (fIEBitmapCreated || !fAsyncMode || InsideOwnThread()) return false;
  SetAsyncError("");
  {
    // A cancel given before this call stopped the calls before it; one
    // given from now on stops this one, however soon its worker starts.
    std::lock_guard l(fAsyncThreadsCS);
    std::lock_guard c(fCancelLock);
    if (fAsyncThreads.empty()) fCancelGiven = false;
  }
  // The attached view leaves its image to the worker until it ends.
  const bool viewWork = BeginViewWork();
  new TIEIOThread(this, Kind, std::move(Call), viewWork);  // frees itself when done
  return true;
}

bool TRedarAzIO::BeginViewWork() {
  // The view is told on the GUI thread only; work started elsewhere is the
  // caller's to keep apart from the view.
  if (!fRedarAzView || !IsGuiThread()) return false;
  ++fViewWorks;
  fRedarAzView->IOViewBeginBackgroundWork();
  return true;
}

void TRedarAzIO::EndViewWork() {
  if (fViewWorks <= 0) return;
  --fViewWorks;
  if (fRedarAzView) fRedarAzView->IOViewEndBackgroundWork();
}

void TRedarAzIO::EndAllViewWork() {
  while (fViewWorks > 0) EndViewWork();
}

bool TRedarAzIO::InsideOwnThread() const {
  const std::thread::id me = std::this_thread::get_id();
  std::lock_guard l(fAsyncThreadsCS);
  for (const TIEIOThread* t : fAsyncThreads)
    if (t->WorkerID() == me) return true;
  return false;
}

void TRedarAzIO::SetAsyncError(const std::string& Message) {
  std::lock_guard<std::mutex> lock(fLoadErrorLock);
  fAsyncError = Message;
}

void TRedarAzIO::StoreAborting(bool v, bool FromWorker) {
  std::lock_guard l(fCancelLock);
  if (FromWorker) {
    // A worker starts by clearing Aborting; a cancel given meanwhile stays.
    if (!v && fCancelGiven) v = true;
  } else {
    // A worker past its commit point has written the file: too late.
    if (v && fCommitter != std::thread::id()) return;
    fCancelGiven = v;
  }
  fAborting = v;
}

bool TRedarAzIO::PassCommitPoint() {
  const bool worker = InsideOwnThread();
  std::lock_guard l(fCancelLock);
  if (fAborting) return false;
  if (worker) fCommitter = std::this_thread::get_id();
  return true;
}

std::string TRedarAzIO::AsyncError() const {
  std::lock_guard<std::mutex> lock(fLoadErrorLock);
  return fAsyncError;
}

int32_t TRedarAzIO::ThreadsCount() const {
  std::lock_guard l(fAsyncThreadsCS);
  return static_cast<int32_t>(fAsyncThreads.size());
}

void TRedarAzIO::WaitThreads(bool Aborts) {
  // A worker cannot wait for itself.
  if (InsideOwnThread()) return;
  for (;;) {
    size_t n;
    {
      // Only a worker still listed is asked to stop: a call that has ended
      // keeps the outcome it reported (a save that replaced its file is no
      // cancelled save).
      std::lock_guard l(fAsyncThreadsCS);
      n = fAsyncThreads.size();
      if (Aborts && n > 0) StoreAborting(true, false);
    }
    if (n == 0) return;
    // On the GUI thread the wait keeps running the GUI queue, so work the
    // workers hand to the GUI thread meanwhile is done.
    fAsyncThreadsFinishEvent->WaitFor(INFINITE);
  }
}

// --- Pausing ----------------------------------------------------------------------------

void TRedarAzIO::PausePoint() {
  std::unique_lock l(fPauseLock);
  if (!fPauseRequested) return;
  ++fPausedCount;
  fPauseCond.notify_all();
  fPauseCond.wait(l, [this] { return !fPauseRequested; });
  --fPausedCount;
}

void TRedarAzIO::SuspendThreads() {
  if (InsideOwnThread()) return;
  std::unique_lock l(fPauseLock);
  fPauseRequested = true;
  // Every worker still running has parked at a progress report (a worker
  // that ends meanwhile no longer counts).
  fPauseCond.wait(l, [this] { return fPausedCount >= ThreadsCount(); });
}

void TRedarAzIO::ResumeThreads() {
  std::lock_guard l(fPauseLock);
  fPauseRequested = false;
  fPauseCond.notify_all();
}

void TRedarAzIO::SyncGetHandle() {
  if (fRedarAzView) fRedarAzView->IOViewHandle();
}

}  // namespace ie
