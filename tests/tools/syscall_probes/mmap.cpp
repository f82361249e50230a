// A file's bytes mapped into memory.
#include <sys/mman.h>

void* Probe(int Fd, unsigned long Size) {
  return mmap(nullptr, Size, PROT_READ, MAP_PRIVATE, Fd, 0);  // flagged: mmap
}
