// A stream over a command's output.
#include <stdio.h>

bool Probe(const char* Command) {
  FILE* f = popen(Command, "r");  // flagged: popen
  return f != nullptr;
}
