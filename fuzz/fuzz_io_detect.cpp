// Content detection over arbitrary bytes, from the start and from an offset
// the input chooses, with the probes of every codec in the build installed:
// it must never fail and always put the position back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "imaging/formats/registry.h"
#include "imaging/io/detect.h"
#include "imaging/io/formatregistry.h"
#include "imaging/io/iounit.h"
#include "platform/core/streams.h"

using namespace ie;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool built = [] {
    IEInitializeRedarAzIO();
    IERegisterFormatCodecs();
    return true;
  }();
  (void)built;
  plat::TMemoryStream s;
  if (size) s.WriteBuffer(data, static_cast<int64_t>(size));
  // The first byte picks the position detection starts at.
  const int64_t pos = size ? static_cast<int64_t>(data[0] % (size + 1)) : 0;
  for (int64_t p : {int64_t{0}, pos}) {
    s.SetPosition(p);
    const int32_t id = IEDetectStreamFormat(&s);
    if (s.Position() != p || id < 0 || id > 29) std::abort();
    IEDetectAVI(&s);
    if (s.Position() != p) std::abort();
  }
  return 0;
}
