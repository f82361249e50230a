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
// Smaller blocks are calloc's own; large ones are 2 MB aligned. Free with
// std::free.
void* ZeroedBlock(size_t Bytes);

}  // namespace plat
