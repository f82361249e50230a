#include "platform/core/largeblock.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace plat {

namespace {

size_t PageSize() {
  static const size_t page = [] {
    const long v = ::sysconf(_SC_PAGESIZE);
    return v > 0 ? static_cast<size_t>(v) : size_t{4096};
  }();
  return page;
}

thread_local int tSmallPages = 0;

}  // namespace

TSmallPages::TSmallPages() { ++tSmallPages; }
TSmallPages::~TSmallPages() { --tSmallPages; }

void* ZeroedBlock(size_t Bytes) {
  if (Bytes < LargeBlockMin || tSmallPages > 0) return std::calloc(Bytes, 1);
  void* p = nullptr;
  if (::posix_memalign(&p, LargeBlockAlignment, Bytes) != 0) return nullptr;
  const size_t page = PageSize();
  // The block starts on a page; its whole pages end at `whole`. The page the
  // block ends in may hold the allocator's next chunk, so it is left alone.
  const size_t whole = Bytes / page * page;
#ifdef MADV_HUGEPAGE
  // Only advice: without huge pages the block works the same.
  (void)::madvise(p, whole, MADV_HUGEPAGE);
#endif
  // Like calloc's fresh blocks, the block is zero pages until written rather
  // than written here: dropping the whole pages of a private anonymous range
  // makes them read as zero. Reused heap memory is dropped the same way.
  if (::madvise(p, whole, MADV_DONTNEED) != 0) {
    std::memset(p, 0, whole);
  }
  std::memset(static_cast<uint8_t*>(p) + whole, 0, Bytes - whole);
  return p;
}

bool PrefaultForWrite(void* Block, size_t Bytes) {
  if (Block == nullptr || Bytes < PrefaultMin) return false;
  const size_t page = PageSize();
  const uintptr_t start = reinterpret_cast<uintptr_t>(Block);
  if (start > UINTPTR_MAX - Bytes) return false;
  // Only the pages the block covers whole: the pages at its ends may hold
  // other allocations, which need nothing from us.
  const uintptr_t first = (start + page - 1) / page * page;
  const uintptr_t end = (start + Bytes) / page * page;
  if (end <= first) return false;
#ifdef MADV_POPULATE_WRITE
  constexpr int kPopulateWrite = MADV_POPULATE_WRITE;
#else
  constexpr int kPopulateWrite = 23;  // Linux 5.14 on; older kernels say EINVAL
#endif
  return ::madvise(reinterpret_cast<void*>(first), end - first, kPopulateWrite) == 0;
}

}  // namespace plat
