// A query of a file's status.
#include <sys/stat.h>

bool Probe(const char* Name) {
  struct stat st {};
  return ::stat(Name, &st) == 0;  // flagged: stat
}
