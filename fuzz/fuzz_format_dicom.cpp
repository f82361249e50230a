// Feeds arbitrary bytes to the DICOM reader. The first byte chooses the flags
// (bit 0 parameters only, bits 1-3 the frame index); the rest is the file.
// Every run must end without a fault, and a decoding run that does not abort
// must leave a bitmap of the size the parameters give.
// Each input is read twice, and the two answers must agree (ReadTwice,
// fuzz/codecinput.h).
#include <cstddef>
#include <cstdint>

#include "fuzz/codecinput.h"
#include "imaging/formats/dicom/dicom.h"

using namespace ie;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  ReadTwice(data, size, [&](CodecRead& in) {
    in.Params.SetImageIndex((in.Flags >> 1) & 7);
    IEDecodeDICOM(&in.Stream, in.Params, &in.Bitmap, in.Progress, in.Flags & 1);
    if (!in.Abort && !(in.Flags & 1) && in.Bitmap.Width() != 0 &&
        (in.Bitmap.Width() != in.Params.Width() || in.Bitmap.Height() != in.Params.Height()))
      std::abort();
  });
  return 0;
}
