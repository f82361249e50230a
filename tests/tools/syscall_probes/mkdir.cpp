// A folder made by the C library.
#include <sys/stat.h>

int Probe(const char* Name) {
  return mkdir(Name, 0755);  // flagged: mkdir
}
