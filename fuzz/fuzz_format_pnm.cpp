// Feeds arbitrary bytes to the any-map reader. The first byte chooses the
// flags (native 16-bit samples, parameters only); the rest is the file. Every
// run must end without a fault, and a run that neither aborts nor stops at
// the header must leave a bitmap of the size the parameters give.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz/codecinput.h"
#include "imaging/formats/pnm/pnm.h"

using namespace ie;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  CodecInput in(data, size);
  TIEBitmap bitmap;
  TIOParamsVals params;
  params.SetIsNativePixelFormat(in.Flags & 1);
  const bool paramsOnly = in.Flags & 2;
  IEDetectPXM(&in.Stream);
  in.Stream.SetPosition(0);
  IEDecodePXM(&in.Stream, &bitmap, params, in.Progress, paramsOnly);
  if (!in.Abort && !paramsOnly && (bitmap.Width() != params.Width() || bitmap.Height() != params.Height()))
    std::abort();
  return 0;
}
