// Bytes written to a descriptor.
#include <unistd.h>

long Probe(int Fd, const char* Data) {
  return ::write(Fd, Data, 4);  // flagged: write
}
