// A rename by the C library.
#include <cstdio>

int Probe(const char* From, const char* To) {
  return std::rename(From, To);  // flagged: rename
}
