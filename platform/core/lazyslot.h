// An optional library's function table (platform/core/lazylib.h) as a
// layer holds it: with a check of the loaded library against the headers we
// were built with, and a test hook that points later uses at other names.
//
//   plat::TLazyApiSlot<CurlApi>& Curl() {
//     static plat::TLazyApiSlot<CurlApi> slot("the network library libcurl", {"libcurl.so.4"}, FillCurl,
//                                             CheckCurlVersion);
//     return slot;
//   }
//   ... Curl().Get().curl_easy_init() ...   // raises ELibraryNotAvailable
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/lazylib.h"

namespace plat {

template <typename Api>
class TLazyApiSlot {
 public:
  using Fill = typename TLazyApi<Api>::Fill;
  // "" when the loaded library is one the program can use, else why not
  // (a version the headers do not describe).
  using Check = std::string (*)(const Api&);

  TLazyApiSlot(std::string What, std::vector<std::string> Names, Fill F, Check C = nullptr)
      : fWhat(std::move(What)), fNames(std::move(Names)), fFill(F), fCheck(C) {}
  TLazyApiSlot(const TLazyApiSlot&) = delete;
  TLazyApiSlot& operator=(const TLazyApiSlot&) = delete;

  // The table, loaded on the first use; null when the library is missing,
  // lacks a function or fails the check.
  const Api* TryGet() {
    TEntry& e = Current();
    const Api* api = e.Table.TryGet();
    if (api == nullptr) return nullptr;
    std::call_once(e.Checked, [&] {
      if (fCheck == nullptr) return;
      const std::string why = fCheck(*api);
      if (!why.empty()) e.Mismatch = fWhat + " is not available: " + why;
    });
    if (!e.Mismatch.empty()) return nullptr;
    fLoaded.store(api, std::memory_order_release);
    return api;
  }
  // The table; raises ELibraryNotAvailable ("<what> is not available: <why>").
  const Api& Get() {
    if (const Api* api = TryGet()) return *api;
    throw ELibraryNotAvailable(Error());
  }
  bool Available() { return TryGet() != nullptr; }
  // The table of the last load that succeeded, read without a lock: for
  // code that runs only once the library was found (an open device, a
  // child process made by fork), which keeps the library it started with
  // while a test points later loads elsewhere. Raises like Get before any
  // load succeeded.
  const Api& Loaded() {
    if (const Api* api = fLoaded.load(std::memory_order_acquire)) return *api;
    return Get();
  }
  // Why the table is not available ("" when it is).
  std::string Error() {
    if (TryGet() != nullptr) return "";
    TEntry& e = Current();
    return e.Mismatch.empty() ? e.Table.Error() : e.Mismatch;
  }

  // Test hook: later uses load the library under these names (no names:
  // the usual ones again), as if for the first time. Tables handed out
  // before stay valid.
  void SetNamesForTest(std::vector<std::string> Names) {
    std::lock_guard guard(fLock);
    fEntries.push_back(std::make_unique<TEntry>(fWhat, Names.empty() ? fNames : std::move(Names), fFill));
  }

 private:
  struct TEntry {
    TEntry(const std::string& What, std::vector<std::string> Names, Fill F) : Table(What, std::move(Names), F) {}
    TLazyApi<Api> Table;
    std::once_flag Checked;
    std::string Mismatch;
  };
  TEntry& Current() {
    std::lock_guard guard(fLock);
    if (fEntries.empty()) fEntries.push_back(std::make_unique<TEntry>(fWhat, fNames, fFill));
    return *fEntries.back();
  }

  std::string fWhat;
  std::vector<std::string> fNames;
  Fill fFill;
  Check fCheck;
  std::mutex fLock;
  std::vector<std::unique_ptr<TEntry>> fEntries;
  std::atomic<const Api*> fLoaded{nullptr};
};

}  // namespace plat
