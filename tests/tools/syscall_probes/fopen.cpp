// A C library stream over a file.
#include <cstdio>

bool Probe(const char* Name) {
  std::FILE* f = std::fopen(Name, "rb");  // flagged: fopen
  return f != nullptr;
}
