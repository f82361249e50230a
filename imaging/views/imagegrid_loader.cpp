// Background loading of the thumbnail grid (see imagegrid_loader_p.h).
#include "imaging/views/imagegrid_loader_p.h"

#include <algorithm>

#include "imaging/io/redarazio.h"
#include "imaging/model/geometry.h"
#include "imaging/views/multiimageio.h"
#include "platform/core/threads.h"

namespace ie {

// Turns load requests into stored grid images: the free functions decode one file into a bitmap,
// and the loader runs them on threads of its own. A request waits in fQueue until Run moves it
// into a job in fPool and gives that job a thread. Work decodes, hands its results over and marks
// the job finished. Run then joins the thread and posts Deliver to the GUI thread, which takes the
// job out of the pool and fills the record. fMutex guards the queue, the pool and the published
// sets, and fWake serves both the starter and CancelAll. The loader must be owned by a shared_ptr,
// because the posted delivery reaches it through weak_from_this.
void IEGridApplyOptions(TRedarAzIO* io, const TIEGridLoadRequest& r) {
  TIOParamsVals& p = io->Params();
  if (r.thumb) {
    p.SetJPEG_Scale(ioJPEG_AUTOCALC);
    p.SetJPEG_DCTMethod(ioJPEG_IFAST);
    p.SetWidth(r.thumbWidth);
    p.SetHeight(r.thumbHeight);
    p.SetJPEG_GetExifThumbnail(r.exifThumbnail);
    p.SetRAW_GetExifThumbnail(r.exifThumbnail);
  } else {
    p.SetJPEG_Scale(ioJPEG_FULLSIZE);
  }
  p.SetEnableAdjustOrientation(r.adjustOrientation);
  io->SetBackground(r.background);
}

std::string IEGridLoadFailure(const TRedarAzIO& io, const std::string& Caught, const std::string& Name) {
  std::string why = io.LoadError();
  if (why.empty()) why = Caught;
  if (why.empty())
    why = (Name.empty() ? std::string("Cannot load the image.") : "Cannot load \"" + Name + "\".") +
          " The reader gave no picture.";
  return why;
}

bool IEGridDecode(const TIEGridLoadRequest& req, TIEBitmap& out, int32_t& origW, int32_t& origH, TIOParamsVals* params,
                  const std::atomic<bool>* aborted, std::string* error) {
  TIEBitmap loaded;
  bool failed = false;
  std::string caught;
  int32_t ow = 0, oh = 0;
  {
    // The reader lives only in this block, so its error, sizes and parameters are copied out
    // before it ends. The bitmap is declared outside and outlives it.
    TRedarAzIO io;
    io.SetAttachedIEBitmap(&loaded);
    IEGridApplyOptions(&io, req);
    // A cancelled load stops at the reader's next progress report.
    if (aborted != nullptr)
      io.OnProgress = [&io, aborted](TObject*, int32_t) {
        if (aborted->load()) io.SetAborting(true);
      };
    // On a worker, an exception leaving the thread function would end the program, so it becomes a
    // failure with its message kept.
    try {
      if (IEGridIsMetafileName(req.fileName))
        io.ImportMetafile(req.fileName, req.thumbWidth, -1, true);
      else
        io.LoadFromFileAuto(req.fileName);
      // The flag is read once more because it may be set after the last progress report; even a
      // complete picture is then dropped.
      failed = io.Aborting() || (aborted != nullptr && aborted->load());
    } catch (const std::exception& e) {
      failed = true;
      caught = e.what();
    }
    if ((failed || loaded.Width() <= 0 || loaded.Height() <= 0) && error != nullptr)
      *error = IEGridLoadFailure(io, caught, req.fileName);
    ow = io.Params().OriginalWidth();
    oh = io.Params().OriginalHeight();
    if (params != nullptr) params->Assign(&io.Params());
    io.SetAttachedIEBitmap(nullptr);
  }
  if (failed || loaded.Width() <= 0 || loaded.Height() <= 0) return false;
  // The loaded bitmap may already be a reduced decode, so the size the reader reports is preferred
  // and the bitmap's own is the fallback.
  origW = ow > 0 ? ow : loaded.Width();
  origH = oh > 0 ? oh : loaded.Height();
  // The reduction runs here, on the worker, so the grid only stores.
  int32_t tw = loaded.Width(), th = loaded.Height();
  // With a 100x100 cell, a 400x300 picture goes to IEFitSize; an 80x60 one does so only when
  // resampleMinor is set, and otherwise keeps its size.
  const bool fits = tw <= req.thumbWidth && th <= req.thumbHeight;
  if (req.thumb && (req.resampleMinor || !fits))
    IEFitSize(loaded.Width(), loaded.Height(), req.thumbWidth, req.thumbHeight, tw, th);
  if (tw == loaded.Width() && th == loaded.Height()) {
    out.Assign(&loaded);
    return true;
  }
  const bool filtered = req.filter != rfNone;
  // A filtered result is ie24RGB unless the source is ie1g; without a filter the source's format
  // is kept.
  out.Allocate(tw, th, filtered && loaded.PixelFormat() != ie1g ? ie24RGB : loaded.PixelFormat());
  IEResampleBitmap(&loaded, &out, req.filter);
  return true;
}

TIEGridLoader::~TIEGridLoader() { Shutdown(); }

void TIEGridLoader::Start() {
  fStarter = std::thread([this] { Run(); });
}

void TIEGridLoader::Shutdown() {
  {
    std::lock_guard<std::mutex> g(fMutex);
    // Set under the mutex, so the starter cannot miss it between testing its wait condition and
    // going to sleep.
    fTerminated = true;
    fQueue.clear();
    for (auto& j : fPool) j->aborted = true;
  }
  fWake.notify_all();
  // Joined without holding fMutex, which the starter and the workers need in order to end. Jobs
  // the starter has already joined are skipped below, and a second call finds nothing left to
  // join.
  if (fStarter.joinable()) fStarter.join();
  // The starter has ended: join the workers it left.
  for (auto& j : fPool)
    if (j->thread.joinable()) j->thread.join();
  fPool.clear();
}

bool TIEGridLoader::Queue(const TIEGridLoadRequest& r, int32_t position) {
  bool result = true;
  {
    std::lock_guard<std::mutex> g(fMutex);
    if (fTerminated) return false;
    auto it = std::find_if(fQueue.begin(), fQueue.end(), [&](const auto& q) { return q.serial == r.serial; });
    if (it == fQueue.end()) {
      // An aborted load does not count, so the same record can be queued again while its old load
      // is still stopping.
      const bool running = std::any_of(fPool.begin(), fPool.end(), [&](const auto& j) {
        return j->req.serial == r.serial && !j->aborted;
      });
      if (!running) {
        // Without this, PurgeLocked could drop the new request before the next Publish names its
        // record.
        fWanted.insert(r.serial);
        if (position < 0 || position >= static_cast<int32_t>(fQueue.size()))
          fQueue.push_back(r);
        else
          fQueue.insert(fQueue.begin() + position, r);
      }
    } else if (position >= 0) {
      // A request already queued moves with the options it was queued with. It is copied because
      // the erase destroys it, and the position is clamped afterwards: in a queue of 3, position 3
      // becomes 2, the new end.
      TIEGridLoadRequest keep = *it;
      fQueue.erase(it);
      position = std::min(position, static_cast<int32_t>(fQueue.size()));
      fQueue.insert(fQueue.begin() + position, keep);
    }
  }
  fWake.notify_all();
  return result;
}

bool TIEGridLoader::IsPending(uint64_t serial) {
  std::lock_guard<std::mutex> g(fMutex);
  for (const auto& q : fQueue)
    if (q.serial == serial) return true;
  // A finished load stays pending until Deliver takes it from the pool, although Running no longer
  // counts it once joined.
  for (const auto& j : fPool)
    if (j->req.serial == serial && !j->aborted) return true;
  return false;
}

void TIEGridLoader::Abort(uint64_t serial) {
  std::lock_guard<std::mutex> g(fMutex);
  std::erase_if(fQueue, [&](const auto& q) { return q.serial == serial; });
  fWanted.erase(serial);
  for (auto& j : fPool)
    if (j->req.serial == serial) j->aborted = true;
}

// Waiting releases fMutex, which the workers need to finish and the starter needs to join them.
// The condition tests joined, which Run sets, so it depends on the starter running. An empty pool
// returns at once.
void TIEGridLoader::CancelAll(std::chrono::milliseconds wait) {
  std::unique_lock<std::mutex> lock(fMutex);
  fQueue.clear();
  fWanted.clear();
  for (auto& j : fPool) j->aborted = true;
  fWake.notify_all();
  // The cancelled loads stop at their reader's next progress report.
  fWake.wait_for(lock, wait,
                 [&] { return std::all_of(fPool.begin(), fPool.end(), [](const auto& j) { return j->joined; }); });
}

void TIEGridLoader::Publish(std::unordered_set<uint64_t> wanted, std::unordered_set<uint64_t> visible, bool all) {
  {
    std::lock_guard<std::mutex> g(fMutex);
    fWanted = std::move(wanted);
    fVisible = std::move(visible);
    fWantAll = all;
  }
  fWake.notify_all();
}

void TIEGridLoader::SetPoolSize(int32_t n) {
  {
    std::lock_guard<std::mutex> g(fMutex);
    // With 0 no new load starts. Lowering the size does not stop loads already running.
    fPoolSize = std::max(n, 0);
  }
  fWake.notify_all();
}

int32_t TIEGridLoader::Running() {
  std::lock_guard<std::mutex> g(fMutex);
  // Finished loads waiting for their delivery no longer count.
  return static_cast<int32_t>(std::count_if(fPool.begin(), fPool.end(), [](const auto& j) { return !j->joined; }));
}

int32_t TIEGridLoader::Waiting() {
  std::lock_guard<std::mutex> g(fMutex);
  return static_cast<int32_t>(fQueue.size());
}

// Drops requests and aborts running loads of records the grid no longer
// wants (out of view and not looked ahead). Uses only the published set.
void TIEGridLoader::PurgeLocked() {
  // True from the start, so nothing is purged before the first Publish.
  if (fWantAll) return;
  std::erase_if(fQueue, [&](const auto& q) { return !fWanted.contains(q.serial); });
  for (auto& j : fPool)
    if (!fWanted.contains(j->req.serial)) j->aborted = true;
}

// Holds fMutex for the whole pass and gives it up only while waiting.
void TIEGridLoader::Run() {
  std::unique_lock<std::mutex> lock(fMutex);
  while (!fTerminated) {
    PurgeLocked();
    bool joinedAny = false;
    for (auto& j : fPool) {
      // Joining under the mutex cannot deadlock: finished is set inside Work's locked block, so a
      // worker seen as finished here has already released fMutex.
      if (j->finished && !j->joined) {
        // Joined before it can be freed: the worker may still be returning.
        j->thread.join();
        j->joined = true;
        joinedAny = true;
        fWake.notify_all();  // CancelAll may be waiting
      }
    }
    // An aborted load keeps its slot until it is joined, so the number of live workers stays
    // within the limit when loads are cancelled and replaced.
    auto running = std::count_if(fPool.begin(), fPool.end(), [](const auto& j) { return !j->joined; });
    while (!fQueue.empty() && running < fPoolSize) {
      // An image on screen first, whatever look-ahead requests stand before
      // it (the paint pass may be reordering the queue meanwhile).
      auto next =
          std::find_if(fQueue.begin(), fQueue.end(), [&](const auto& q) { return fVisible.contains(q.serial); });
      if (next == fQueue.end()) next = fQueue.begin();
      auto job = std::make_unique<TJob>();
      job->req = std::move(*next);
      fQueue.erase(next);
      // The pool holds jobs by pointer, so this address stays valid while other jobs are added or
      // removed.
      TJob* raw = job.get();
      fPool.push_back(std::move(job));
      raw->thread = std::thread([this, raw] { Work(raw); });
      ++running;
    }
    if (joinedAny) {
      // The posted call may run after the loader is gone, and then does nothing. One call serves
      // all the jobs joined in this pass.
      std::weak_ptr<TIEGridLoader> self = weak_from_this();
      plat::QueueToGuiThread([self] {
        if (auto l = self.lock()) l->Deliver();
      });
    }
    // The condition mirrors the work done above and is tested before sleeping, so a notification
    // sent during the pass is not lost.
    fWake.wait(lock, [&] {
      if (fTerminated) return true;
      for (const auto& j : fPool)
        if (j->finished && !j->joined) return true;
      const auto busy = std::count_if(fPool.begin(), fPool.end(), [](const auto& j) { return !j->joined; });
      return !fQueue.empty() && busy < fPoolSize;
    });
  }
}

void TIEGridLoader::Work(TJob* job) {
  auto out = std::make_unique<TIEBitmap>();
  auto params = std::make_unique<TIOParamsVals>();
  int32_t ow = 0, oh = 0;
  bool ok = false;
  std::string error;
  // A job aborted before it began skips decoding but still reaches finished below, without which
  // the starter would not join it.
  if (!job->aborted) ok = IEGridDecode(job->req, *out, ow, oh, params.get(), &job->aborted, &error);
  {
    std::lock_guard<std::mutex> g(fMutex);
    job->bitmap = std::move(out);
    job->params = std::move(params);
    job->failed = !ok;
    job->error = std::move(error);
    job->originalWidth = ow;
    job->originalHeight = oh;
    job->finished = true;
  }
  fWake.notify_all();
}

int32_t TIEGridLoader::Deliver() {
  // Joined jobs are moved out first so that storing runs without fMutex: DoWrongImage calls a user
  // handler, which may queue or abort loads and so lock it again.
  std::vector<std::unique_ptr<TJob>> done;
  {
    std::lock_guard<std::mutex> g(fMutex);
    for (auto it = fPool.begin(); it != fPool.end();) {
      if ((*it)->joined) {
        done.push_back(std::move(*it));
        it = fPool.erase(it);
      } else {
        ++it;
      }
    }
  }
  fWake.notify_all();
  int32_t stored = 0;
  for (auto& j : done) {
    // The result of a cancelled load is discarded without drawing a placeholder.
    if (j->aborted) continue;
    const int32_t idx = fGrid->IndexOfSerial(j->req.serial);
    if (idx < 0) continue;  // the record is gone
    TCriticalSectionGuard lock(fGrid->ThreadCS());
    TIEMRedarAztry* rec = fGrid->Entry(idx);
    if (rec->StoreImage != nullptr) continue;  // stored meanwhile by a synchronous load
    // The placeholder replaces whatever the failed decode left, and is stored like a picture.
    if (j->failed) {
      j->bitmap = std::make_unique<TIEBitmap>();
      fGrid->DoWrongImage(j->bitmap.get(), idx);
    }
    if (TIOParamsVals* p = fGrid->MIO()->Params(idx)) p->Assign(j->params.get());
    rec->Background = j->req.background;
    fGrid->SetIEBitmapEx(idx, j->bitmap.get());
    // Set after the store, as LoadFileSync does, to mark the stored bitmap as a placeholder.
    if (j->failed) rec->LoadError = j->error;
    if (rec->StoreImage != nullptr && !j->failed) {
      fGrid->ImageList()->SetImageOriginalWidth(rec->StoreImage, j->originalWidth);
      fGrid->ImageList()->SetImageOriginalHeight(rec->StoreImage, j->originalHeight);
    }
    ++stored;
    // An image out of view (looked ahead) changes nothing on screen; one in
    // view changes its cell alone.
    if (fGrid->IsVisible(idx)) fGrid->InvalidateCell(idx);
  }
  return stored;
}

}  // namespace ie
