// Feeds arbitrary bytes to the DCX container: the probe, the page count and
// the page reader. The first byte chooses the page; the rest is the file.
// Every run must end without a fault, with the stream's position kept by the
// probe and the count.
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
    IEDetectDCX(&in.Stream);
    const int32_t pages = IECountDCXStreamPages(&in.Stream);
    if (in.Stream.Position() != 0 || pages < 0 || pages > 1024) std::abort();
    in.Params.SetDCX_ImageIndex(in.Flags & 7);
    IEDecodeDCX(&in.Stream, &in.Bitmap, in.Params, in.Progress, in.Flags & 8);
  });
  return 0;
}
