// The most heap memory a piece of work holds at once, for tests that a small
// file never costs more than its data can justify, and all it allocates
// (for tests that work done again and again does not take its memory anew
// each time, whose pages cost more than the work). Measured through the
// AddressSanitizer's allocation hooks (the debug preset, which CI runs):
// every allocation and release of every thread counts while the work runs.
// Builds without the sanitizer cannot measure and answer -1.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>

#if defined(__SANITIZE_ADDRESS__)
#define IE_TEST_HEAP_HOOKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define IE_TEST_HEAP_HOOKS 1
#endif
#endif

#ifdef IE_TEST_HEAP_HOOKS
// The sanitizer runtime's allocation interface (its header is not installed
// with every compiler).
extern "C" {
int __sanitizer_install_malloc_and_free_hooks(void (*MallocHook)(const volatile void*, size_t),
                                              void (*FreeHook)(const volatile void*));
size_t __sanitizer_get_allocated_size(const volatile void* Ptr);
}
#endif

namespace testsupport {

namespace heappeak_detail {
inline std::atomic<bool> gOn{false};
inline std::atomic<int64_t> gNow{0};
inline std::atomic<int64_t> gPeak{0};
inline std::atomic<int64_t> gTotal{0};
#ifdef IE_TEST_HEAP_HOOKS
inline void OnMalloc(const volatile void*, size_t Size) {
  if (!gOn.load(std::memory_order_relaxed)) return;
  gTotal.fetch_add(static_cast<int64_t>(Size), std::memory_order_relaxed);
  const int64_t now = gNow.fetch_add(static_cast<int64_t>(Size), std::memory_order_relaxed) + static_cast<int64_t>(Size);
  int64_t peak = gPeak.load(std::memory_order_relaxed);
  while (now > peak && !gPeak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
  }
}
inline void OnFree(const volatile void* Ptr) {
  if (!gOn.load(std::memory_order_relaxed) || Ptr == nullptr) return;
  gNow.fetch_sub(static_cast<int64_t>(__sanitizer_get_allocated_size(Ptr)), std::memory_order_relaxed);
}
#endif
}  // namespace heappeak_detail

// The peak of heap bytes allocated and not yet released while Body runs
// (memory released that was taken before it began does not lower the
// count below 0), or -1 when the build cannot measure it.
inline int64_t PeakHeapDuring(const std::function<void()>& Body) {
  using namespace heappeak_detail;
#ifdef IE_TEST_HEAP_HOOKS
  static const bool installed = __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree) != 0;
  gNow = 0;
  gPeak = 0;
  gTotal = 0;
  gOn = installed;
  Body();
  gOn = false;
  return installed ? std::max<int64_t>(gPeak.load(), 0) : -1;
#else
  Body();
  return -1;
#endif
}

// The heap bytes allocated while Body runs, all added up (released or
// not), or -1 when the build cannot measure it.
inline int64_t HeapAllocatedDuring(const std::function<void()>& Body) {
  const int64_t peak = PeakHeapDuring(Body);
  return peak < 0 ? -1 : heappeak_detail::gTotal.load();
}

// True when Body's peak stays within Bytes, or when it cannot be measured.
inline bool HeapStaysWithin(int64_t Bytes, const std::function<void()>& Body) {
  const int64_t peak = PeakHeapDuring(Body);
  return peak < 0 || peak <= Bytes;
}

}  // namespace testsupport
