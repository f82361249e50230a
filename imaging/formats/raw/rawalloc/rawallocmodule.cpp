#include "imaging/formats/raw/rawalloc/rawallocmodule.h"

// LibRaw's inline members are compiled here; under clang the
// undefined-behaviour sanitizer's type checks in them would need LibRaw's
// type information, which only the library holds.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((no_sanitize("vptr"))), apply_to = function)
#endif
#include <libraw/libraw.h>
#if defined(__clang__)
#pragma clang attribute pop
#endif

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
