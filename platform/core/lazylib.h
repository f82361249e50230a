// Optional shared libraries (codecs, devices, the network, camera RAW) that
// are loaded when first used instead of when the program starts: a run maps
// only what it needs, and a library that is not installed takes away its
// features with a clear error instead of stopping the program from starting.
//
// The user lists the functions it calls and gets a table of pointers typed
// from the library's own declarations (its headers are included; the
// library is not linked):
//
//   #define IE_CURL_FUNCS(X) X(curl_easy_init) X(curl_easy_cleanup)
//   struct CurlApi { IE_CURL_FUNCS(PLAT_LAZY_DECLARE) };
//   void FillCurl(plat::TLazyLibrary& Lib, CurlApi& Api) {
//     IE_CURL_FUNCS(PLAT_LAZY_RESOLVE)
//   }
//   plat::TLazyApi<CurlApi> gCurl("libcurl", {"libcurl.so.4"}, FillCurl);
//   ... gCurl.Get().curl_easy_init() ...   // raises ELibraryNotAvailable
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "platform/core/exceptions.h"

namespace plat {

// An optional library (or one of its functions) is missing; the message
// names the library and says why.
class ELibraryNotAvailable : public Exception {
 public:
  using Exception::Exception;
};

// A pointer member of an API table, typed from the library's declaration.
#define PLAT_LAZY_DECLARE(f) decltype(&::f) f = nullptr;
// Fills that member from the library, inside a fill function whose
// parameters are named Lib (the TLazyLibrary) and Api (the table).
#define PLAT_LAZY_RESOLVE(f) Lib.Resolve(#f, Api.f);

// One library, tried under each of its names in turn (the versioned soname
// first). Not thread-safe by itself: TLazyApi loads it once under a lock.
class TLazyLibrary {
 public:
  TLazyLibrary(std::string what, std::vector<std::string> names);
  ~TLazyLibrary();
  TLazyLibrary(const TLazyLibrary&) = delete;
  TLazyLibrary& operator=(const TLazyLibrary&) = delete;

  // Loads the first name that loads; false (and Error() says why) when none does.
  bool Load();
  bool Loaded() const { return fHandle != nullptr; }
  // Stores the symbol's address in fn; a missing symbol leaves fn null and
  // is recorded, so Missing() can fail the whole table.
  template <typename F>
  void Resolve(const char* name, F& fn) {
    fn = reinterpret_cast<F>(Symbol(name));
  }
  void* Symbol(const char* name);
  // The missing symbols, comma separated; empty when all resolved.
  const std::string& Missing() const { return fMissing; }
  const std::string& What() const { return fWhat; }
  const std::string& Error() const { return fError; }
  // The last Load failed for want of memory (the system's loader could not
  // allocate): no reason to think the library missing.
  bool OutOfMemory() const { return fOutOfMemory; }

 private:
  std::string fWhat;
  std::vector<std::string> fNames;
  void* fHandle = nullptr;
  std::string fError;
  std::string fMissing;
  bool fOutOfMemory = false;
};

// A table of functions of one optional library, loaded and filled on the
// first use from any thread. The library stays loaded for the process's
// life (its code may be running in other threads). A missing library or
// function is remembered: later calls fail the same way without trying
// again. A failure for memory (the loader could not allocate, or
// std::bad_alloc, which goes on to the caller) is not: the next call tries
// again.
template <typename Api>
class TLazyApi {
 public:
  using Fill = void (*)(TLazyLibrary&, Api&);
  TLazyApi(std::string what, std::vector<std::string> names, Fill fill)
      : fLibrary(std::move(what), std::move(names)), fFill(fill) {}

  // The table, or null when the library or one of its functions is missing.
  const Api* TryGet() {
    if (fDone.load(std::memory_order_acquire)) return fOk ? &fApi : nullptr;
    std::lock_guard guard(fLock);
    if (!fDone.load(std::memory_order_relaxed)) {
      bool retry = false;
      Init(retry);
      if (!retry) fDone.store(true, std::memory_order_release);
    }
    return fOk ? &fApi : nullptr;
  }
  // The table; raises ELibraryNotAvailable when it cannot be had.
  const Api& Get() {
    if (const Api* api = TryGet()) return *api;
    throw ELibraryNotAvailable(fError);
  }
  bool Available() { return TryGet() != nullptr; }
  // Why the table is not available ("" when it is, or before the first use).
  std::string Error() {
    TryGet();
    std::lock_guard guard(fLock);
    return fError;
  }

 private:
  // Under fLock. Retry: the failure was one of memory.
  void Init(bool& Retry) {
    if (!fLibrary.Load()) {
      fError = fLibrary.Error();
      Retry = fLibrary.OutOfMemory();
      return;
    }
    fFill(fLibrary, fApi);
    if (!fLibrary.Missing().empty()) {
      fError = fLibrary.What() + " is not available: missing " + fLibrary.Missing();
      fApi = Api{};
      return;
    }
    fOk = true;
  }

  TLazyLibrary fLibrary;
  Fill fFill;
  Api fApi{};
  std::mutex fLock;
  std::atomic<bool> fDone{false};  // fOk and fApi are final
  bool fOk = false;
  std::string fError;
};

}  // namespace plat
