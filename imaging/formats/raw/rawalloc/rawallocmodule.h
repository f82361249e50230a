// LibRaw's allocator as a loadable module of its own (libie_raw_alloc.so,
// next to our libraries), linked with LibRaw: the camera RAW reader loads
// LibRaw through it. Loading the module loads LibRaw as its dependency, and
// LibRaw's calls of its allocator (LibRaw::malloc, which it makes through its
// library's symbol table) then find the module's definition before its own:
// the same tracked allocation, cleared. LibRaw's decoders take the buffer of
// the sensor's values from that allocator without clearing it, and one that
// meets missing or damaged data stops early and leaves the rest as the heap
// had it. The module needs no help from the program (no exported symbol, no
// link option): a program that links the reader statically, or loads it as
// a plug-in of its own, gets the cleared buffers as well.
#pragma once

#include <cstdint>

extern "C" {

// The module's count of the allocations it cleared on the calling thread:
// the reader compares it before and after an unpack, and refuses the file
// when LibRaw reached an allocator other than the module's.
uint64_t ie_raw_cleared_allocations();
}
