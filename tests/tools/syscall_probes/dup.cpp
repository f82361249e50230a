// A copy of a descriptor.
#include <unistd.h>

int Probe(int Fd) {
  return dup(Fd);  // flagged: dup
}
