// The background loader of a thumbnail grid.
//
// Requests and loads are identified by the record's serial number, never by
// its index, so inserts, removals, moves and sorts on the GUI thread cannot
// send a result to the wrong image: a delivery looks the serial up and drops
// the result when the record is gone.
//
// Threads: the GUI thread queues requests and publishes the set of records
// it wants (the visible and look-ahead ones of the last paint pass); the
// starter thread drops requests outside that set, starts up to PoolSize
// workers and joins finished ones; a worker decodes its file into a reduced
// bitmap and queues the delivery to the GUI thread, which stores the image,
// draws placeholders and calls listeners. The starter sleeps on a condition
// variable whenever it has nothing it can start. Every worker is joined
// before its job is freed, at shut-down too.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "imaging/io/ioparams.h"
#include "imaging/model/iebitmap.h"
#include "imaging/routines/resample.h"
#include "imaging/views/imagegrid.h"

namespace ie {

// What a worker needs to load one file, taken on the GUI thread.
struct TIEGridLoadRequest {
  uint64_t serial = 0;
  std::string fileName;
  TColor background = 0;
  bool thumb = false;         // StoreType is ietThumb
  bool resampleMinor = true;  // images smaller than the cell are enlarged too
  int32_t thumbWidth = 100, thumbHeight = 100;
  bool exifThumbnail = false;
  bool adjustOrientation = false;
  TResampleFilter filter = rfNone;
};

class TIEGridLoader : public std::enable_shared_from_this<TIEGridLoader> {
 public:
  explicit TIEGridLoader(TRedarAzMView* grid) : fGrid(grid) {}
  ~TIEGridLoader();
  void Start();
  // Aborts everything and joins the starter and every worker.
  void Shutdown();

  // GUI thread. Position < 0 appends; true when queued or running.
  bool Queue(const TIEGridLoadRequest& r, int32_t position);
  bool IsPending(uint64_t serial);
  void Abort(uint64_t serial);
  // Drops every request and cancels every running load, then waits at most
  // `wait` for the cancelled loads to end.
  void CancelAll(std::chrono::milliseconds wait = std::chrono::milliseconds(0));
  // The records the last paint pass wanted (visible: those on screen, which
  // the starter takes before any other request); all = keep every request.
  void Publish(std::unordered_set<uint64_t> wanted, std::unordered_set<uint64_t> visible, bool all);
  void SetPoolSize(int32_t n);
  int32_t Running();
  int32_t Waiting();
  // Stores finished results into the grid (GUI thread).
  int32_t Deliver();

 private:
  struct TJob {
    TIEGridLoadRequest req;
    std::thread thread;
    std::atomic<bool> aborted{false};
    std::atomic<bool> finished{false};
    // Results, read after finished.
    std::unique_ptr<TIEBitmap> bitmap;
    std::unique_ptr<TIOParamsVals> params;  // what the reader found
    bool failed = false;
    std::string error;  // why it failed
    int32_t originalWidth = 0, originalHeight = 0;
    bool joined = false;
  };
  void Run();
  void Work(TJob* job);
  void PurgeLocked();

  TRedarAzMView* fGrid;
  std::mutex fMutex;
  std::condition_variable fWake;
  std::deque<TIEGridLoadRequest> fQueue;
  std::list<std::unique_ptr<TJob>> fPool;
  std::unordered_set<uint64_t> fWanted;
  std::unordered_set<uint64_t> fVisible;
  bool fWantAll = true;
  bool fTerminated = false;
  int32_t fPoolSize = 5;
  std::thread fStarter;
};

// A page name "file::n" names page n (0 when n does not parse) of a
// multi-page file; a name that is an existing file is a plain name. Raises
// plat::EInOutError when the system cannot tell whether it is one.
bool IEGridPageName(const std::string& Name, std::string& FileName, int32_t& Page);
// Names ending in ".emf" or ".wmf" (any case): metafiles, rendered at the
// cell width.
bool IEGridIsMetafileName(const std::string& Name);

// Sets the thumbnail options of r on a loading component: reduced JPEG
// decoding (and EXIF thumbnails for small cells) for thumbnail stores, full
// size otherwise; orientation and background.
void IEGridApplyOptions(TRedarAzIO* io, const TIEGridLoadRequest& r);

// Why a grid load of Name through io failed: the reader's error, else the
// message of the error the load raised (Caught), else that it gave no
// picture; always naming what was loaded (Name, empty for a stream).
std::string IEGridLoadFailure(const TRedarAzIO& io, const std::string& Caught, const std::string& Name);

// Decodes fileName with req's thumbnail options into a bitmap reduced for the
// grid (reduction outside any lock), and the reader's parameters into params
// (when given). Returns false when the file could not be read (why in error,
// when given) or aborted became true (the reader stops at its next progress
// report).
bool IEGridDecode(const TIEGridLoadRequest& req, TIEBitmap& out, int32_t& origW, int32_t& origH,
                  TIOParamsVals* params = nullptr, const std::atomic<bool>* aborted = nullptr,
                  std::string* error = nullptr);

}  // namespace ie
