// libvips as an in-process peer of the benchmarks that time the same work
// beside it: started once with its operation cache off, threads set per
// benchmark. libvips is linked only where pkg-config finds it (the bench
// build defines IE_BENCH_VIPS then); it is a peer for measuring only.
#pragma once

#ifdef IE_BENCH_VIPS
// glib names a member "signals", which Qt's headers define as a keyword.
#pragma push_macro("signals")
#undef signals
#include <vips/vips.h>
#pragma pop_macro("signals")

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>

#include "platform/core/system.h"

namespace ie_bench {

// Starts libvips once; false when it cannot start.
inline bool VipsStart() {
  static const bool ok = [] {
    if (VIPS_INIT("bench") != 0) return false;
    vips_cache_set_max(0);
    vips_cache_set_max_mem(0);
    return true;
  }();
  return ok;
}

// Threads of libvips' worker pool: 0 is every core, the count ours takes
// for it (the cores this process may run on, plat::PhysicalCoreCount), not
// the machine's: on a run pinned to three cores hardware_concurrency()
// would give libvips eight threads to ours' three.
inline void VipsThreads(int64_t n) {
  vips_concurrency_set(n > 0 ? static_cast<int>(n) : std::max(1, plat::PhysicalCoreCount()));
}

// A W x H image of Bands 8-bit bands over the caller's bytes (kept alive by
// the caller while the image lives).
inline VipsImage* VipsWrap(const void* Bytes, int W, int H, int Bands) {
  return vips_image_new_from_memory(Bytes, static_cast<size_t>(W) * H * Bands, W, H, Bands, VIPS_FORMAT_UCHAR);
}

// Evaluates Image into a fresh memory image (the finished result, as our
// routines give it) and unrefs Image; null on failure.
inline VipsImage* VipsFinish(VipsImage* Image) {
  if (!Image) return nullptr;
  VipsImage* mem = vips_image_new_memory();
  const int rc = vips_image_write(Image, mem);
  g_object_unref(Image);
  if (rc != 0) {
    g_object_unref(mem);
    return nullptr;
  }
  return mem;
}

// Times Op(In, &Out) (0 on success) on a W x H image of 3 bands over Bytes,
// every result finished into memory, with libvips' threads from the
// benchmark's first argument (1, or 0 for every core).
template <class Op>
void VipsTime(benchmark::State& state, const uint8_t* Bytes, int W, int H, Op Operation) {
  if (!VipsStart()) return state.SkipWithError("libvips");
  VipsThreads(state.range(0));
  for (auto _ : state) {
    VipsImage* in = VipsWrap(Bytes, W, H, 3);
    VipsImage* out = nullptr;
    const int rc = Operation(in, &out);
    g_object_unref(in);
    VipsImage* mem = rc == 0 ? VipsFinish(out) : nullptr;
    if (!mem) return state.SkipWithError(vips_error_buffer());
    benchmark::DoNotOptimize(VIPS_IMAGE_ADDR(mem, 0, 0));
    g_object_unref(mem);
  }
}

}  // namespace ie_bench
#endif
