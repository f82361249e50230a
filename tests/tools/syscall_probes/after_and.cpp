// A call after "&&".
#include <unistd.h>

bool Probe(bool Ready, int Fd, const char* Data) {
  return Ready && write(Fd, Data, 4) == 4;  // flagged: write
}
