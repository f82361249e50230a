// Feeds arbitrary bytes to the Targa reader. The first byte chooses the flags
// (parameters only, alpha ignored); the rest is the file. Every run must end
// without a fault, and a run that neither aborts nor stops at the header
// must leave a bitmap (and any mask) of the size the parameters give.
// Each input is read twice, and the two answers must agree (ReadTwice,
// fuzz/codecinput.h).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "fuzz/codecinput.h"
#include "imaging/formats/tga/tga.h"

using namespace ie;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  ReadTwice(data, size, [&](CodecRead& in) {
    std::unique_ptr<TIEMask> mask;
    IEDetectTGA(&in.Stream);
    IEDecodeTGA(&in.Stream, &in.Bitmap, in.Params, in.Progress, in.Flags & 1, mask, in.Flags & 2);
    in.CheckSize(in.Flags & 1);
    if (mask && !in.Abort && (mask->Width() != in.Bitmap.Width() || mask->Height() != in.Bitmap.Height())) std::abort();
  });
  return 0;
}
