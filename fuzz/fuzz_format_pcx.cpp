// Feeds arbitrary bytes to the PCX reader. The first byte chooses the flags
// (parameters only, an image size shorter than the data); the rest is the
// file. Every run must end without a fault, and a run that neither aborts nor
// stops at the header must leave a bitmap of the size the parameters give.
// Each input is read twice, and the two answers must agree (ReadTwice,
// fuzz/codecinput.h).
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz/codecinput.h"
#include "imaging/formats/pcx/pcx.h"

using namespace ie;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  ReadTwice(data, size, [&](CodecRead& in) {
    int64_t imageSize = static_cast<int64_t>(size - 1);
    if (in.Flags & 2) imageSize = imageSize * (in.Flags >> 2) / 64;
    IEDecodePCX(&in.Stream, &in.Bitmap, in.Params, imageSize, in.Progress, in.Flags & 1);
    in.CheckSize(in.Flags & 1);
  });
  return 0;
}
