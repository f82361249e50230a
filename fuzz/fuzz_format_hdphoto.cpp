// Feeds arbitrary bytes to the HD Photo reader. The first byte chooses the
// flags (bit 0: parameters only; bit 1: native pixel formats); the rest is
// the file. Every run must end without a fault, a leak or a bitmap of
// another size than the parameters say.
// Each input is read twice, and the two answers must agree (ReadTwice,
// fuzz/codecinput.h).
#include <cstddef>
#include <cstdint>

#include "fuzz/codecinput.h"
#include "imaging/formats/hdp/hdp.h"

using namespace ie;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  ReadTwice(data, size, [&](CodecRead& in) {
    in.Params.SetIsNativePixelFormat(in.Flags & 2);
    IEDecodeHDP(&in.Stream, &in.Bitmap, in.Params, in.Progress, in.Flags & 1);
    in.CheckSize(in.Flags & 1);
    IEDetectHDPhoto(&in.Stream);
    IECountHDPFrames(&in.Stream);
  });
  return 0;
}
