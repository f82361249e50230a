// Feeds arbitrary bytes to the JPEG 2000 reader (OpenJPEG underneath). The
// first byte's low bit asks for the parameters only, its second bit for a
// reduced decode (resolution levels left out down to a size of a few
// pixels, as a view's load asks); the rest is the JP2 file or J2K code
// stream. Every run must end without a fault, and a run that
// neither aborts nor stops at the header must leave a bitmap of the size the
// parameters give.
// Each input is read twice, and the two answers must agree (ReadTwice,
// fuzz/codecinput.h).
#include <cstddef>
#include <cstdint>

#include "fuzz/codecinput.h"
#include "imaging/formats/j2k/j2k.h"

using namespace ie;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  ReadTwice(data, size, [&](CodecRead& in) {
    if (in.Flags & 2) {
      in.Params.SetJPEG_Scale(ioJPEG_AUTOCALC);
      in.Params.SetWidth(1 + (in.Flags >> 4));
      in.Params.SetHeight(1 + (in.Flags >> 4));
    }
    IEDecodeJ2000(&in.Stream, &in.Bitmap, in.Params, in.Progress, in.Flags & 1);
    in.CheckSize(in.Flags & 1);
  });
  return 0;
}
