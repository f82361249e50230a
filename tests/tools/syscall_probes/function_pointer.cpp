// A call through a function pointer.
#include <unistd.h>

int Probe(const char* Name) {
  int (*remove_name)(const char*) = &::unlink;  // flagged: unlink
  return remove_name(Name);
}
