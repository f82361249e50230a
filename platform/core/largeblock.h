// Zero-filled pixel blocks that the kernel backs with 2 MB pages.
//
// On a virtual machine a page fault costs microseconds, and a fresh 36 MB
// bitmap takes about 9,000 of them on its first touch. With transparent huge
// pages in "madvise" mode the kernel faults an advised range in 2 MB at a
// time, so a block of LargeBlockMin bytes or more is aligned to 2 MB and
// advised with MADV_HUGEPAGE. The block still comes from the C allocator
// (posix_memalign), so the address sanitizer tracks it as any other heap
// block, and it is freed with std::free.
#pragma once

#include <cstddef>

namespace plat {

// Blocks from this size on are aligned to LargeBlockAlignment and advised.
constexpr size_t LargeBlockMin = size_t{4} << 20;
constexpr size_t LargeBlockAlignment = size_t{2} << 20;

// Like std::calloc(Bytes, 1): a zero-filled block of Bytes bytes, or null.
// Smaller blocks are calloc's own; large ones are 2 MB aligned and advised
// (unless a TSmallPages lives on the calling thread). Free with std::free.
void* ZeroedBlock(size_t Bytes);

// While one lives on a thread, the blocks ZeroedBlock gives that thread are
// calloc's own at every size (4 KB pages): for a block written once, row by
// row, at the end of a long decode (a JPEG 2000 picture). Where the kernel
// hands free 2 MB blocks back to a virtual machine's host (free page
// reporting, a couple of seconds after they were freed), a 2 MB page taken
// from one is first faulted in by the host while it is zeroed: a target
// taken a second or more after the memory of the decode before was freed
// costs more in 2 MB pages than in 4 KB ones (docs/performance.md, "JPEG
// 2000"). Scopes nest.
class TSmallPages {
 public:
  TSmallPages();
  ~TSmallPages();
  TSmallPages(const TSmallPages&) = delete;
  TSmallPages& operator=(const TSmallPages&) = delete;
};

// Blocks from this size on are worth one call into the kernel.
constexpr size_t PrefaultMin = size_t{64} << 10;

// Maps the whole pages inside [Block, Block + Bytes) writable now, in one
// call (MADV_POPULATE_WRITE), for a block that is about to be written end
// to end (a window's buffer before its first paint): the kernel fills the
// page tables in one pass instead of taking a fault on each page's first
// touch, which on a virtual machine costs several microseconds a page. The
// contents do not change. True when the kernel did so; false for blocks
// under PrefaultMin, where the kernel lacks the call, or on any error
// (then the pages fault in as before).
bool PrefaultForWrite(void* Block, size_t Bytes);

}  // namespace plat
