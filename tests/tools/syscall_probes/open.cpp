// A descriptor opened by the C library.
#include <fcntl.h>

int Probe(const char* Name) {
  return open(Name, O_RDONLY);  // flagged: open
}
