// Feeds arbitrary bytes to the BMP reader. The first byte chooses the flags
// (headerless DIB, palette indices, alpha ignored, parameters only, a block
// size from the input's length); the rest is the file. Every run must end
// without a fault, and a run that neither aborts nor stops at the header must
// leave a bitmap of the size the parameters give.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz/codecinput.h"
#include "imaging/formats/bmp/bmp.h"

using namespace ie;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  CodecInput in(data, size);
  const uint8_t flags = in.Flags;
  TIEBitmap bitmap;
  TIOParamsVals params;
  params.SetIsNativePixelFormat(flags & 2);
  std::unique_ptr<TIEMask> mask;
  const bool paramsOnly = flags & 8;
  IEDecodeBMP(&in.Stream, &bitmap, (flags & 16) ? static_cast<int64_t>(size - 1) : 0, params, in.Progress, paramsOnly,
              flags & 1, mask, flags & 4);
  if (!in.Abort && !paramsOnly && !bitmap.IsEmpty()) {
    if (bitmap.Width() != params.Width() || bitmap.Height() != params.Height()) std::abort();
    if (mask && (mask->Width() != bitmap.Width() || mask->Height() != bitmap.Height())) std::abort();
  }
  return 0;
}
