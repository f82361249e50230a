// A call a macro makes of the name it is given.
#include <unistd.h>

#define CALL_WITH(function, ...) function(__VA_ARGS__)

int Probe(const char* Name) {
  return CALL_WITH(unlink, Name);  // flagged: unlink
}
