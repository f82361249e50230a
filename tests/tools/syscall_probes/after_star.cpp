// A call after "*".
#include <unistd.h>

long Probe(int Fd, char* Buffer) {
  return 2 * read(Fd, Buffer, 8);  // flagged: read
}
