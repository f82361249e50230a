// Bytes read from a descriptor.
#include <unistd.h>

long Probe(int Fd, char* Buffer) {
  return read(Fd, Buffer, 16);  // flagged: read
}
