// Feeds arbitrary bytes to the WBMP reader. The first byte chooses
// parameters-only; the rest is the file. Every run must end without a fault,
// and a run that neither aborts nor stops at the header must leave a 1-bit
// bitmap of the size the parameters give.
// Each input is read twice, and the two answers must agree (ReadTwice,
// fuzz/codecinput.h).
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz/codecinput.h"
#include "imaging/formats/pnm/pnm.h"

using namespace ie;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  ReadTwice(data, size, [&](CodecRead& in) {
    IEDecodeWBMP(&in.Stream, &in.Bitmap, in.Params, in.Progress, in.Flags & 1);
    in.CheckSize(in.Flags & 1);
    if (!in.Abort && !(in.Flags & 1) && in.Bitmap.PixelFormat() != ie1g) std::abort();
  });
  return 0;
}
