/*
 * Replaces LibRaw's allocation function with one that returns zeroed memory, throws when none is
 * left and counts its successes separately for each thread.
 */
#include "imaging/formats/raw/rawalloc/rawallocmodule.h"

#include "imaging/formats/raw/rawalloc/librawheader.h"

namespace {
thread_local uint64_t tCleared = 0;
}

__attribute__((visibility("default"), no_sanitize("vptr"))) void* LibRaw::malloc(size_t t) {
  void* p = memmgr.calloc(t, 1);
  if (p == nullptr) throw LIBRAW_EXCEPTION_ALLOC;
  ++tCleared;
  return p;
}

extern "C" __attribute__((visibility("default"))) uint64_t ie_raw_cleared_allocations() { return tCleared; }
