// Feeds arbitrary bytes to the Targa reader. The first byte chooses the flags
// (parameters only, alpha ignored); the rest is the file. Every run must end
// without a fault, and a run that neither aborts nor stops at the header
// must leave a bitmap (and any mask) of the size the parameters give.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "fuzz/codecinput.h"
#include "imaging/formats/tga/tga.h"

using namespace ie;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  CodecInput in(data, size);
  TIEBitmap bitmap;
  TIOParamsVals params;
  std::unique_ptr<TIEMask> mask;
  const bool paramsOnly = in.Flags & 1;
  IEDetectTGA(&in.Stream);
  IEDecodeTGA(&in.Stream, &bitmap, params, in.Progress, paramsOnly, mask, in.Flags & 2);
  if (!in.Abort && !paramsOnly) {
    if (bitmap.Width() != params.Width() || bitmap.Height() != params.Height()) std::abort();
    if (mask && (mask->Width() != bitmap.Width() || mask->Height() != bitmap.Height())) std::abort();
  }
  return 0;
}
