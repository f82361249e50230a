// Feeds arbitrary bytes to the PSD reader. The first byte chooses the flags
// (bit 0: no bitmap, the header and resources only; bit 1: load the layers;
// bit 2: native pixel formats); the rest is the document. Every run must end
// without a fault; every layer delivered has a bitmap of its own, and a
// single layer's transparency goes onto the image.
// Each input is read twice, and the two answers must agree (ReadTwice,
// fuzz/codecinput.h).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz/codecinput.h"
#include "imaging/formats/psd/psd.h"

using namespace ie;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  ReadTwice(data, size, [&](CodecRead& in) {
    in.Params.SetIsNativePixelFormat(in.Flags & 4);
    std::vector<TIEPSDLayer> layers;
    IEDecodePSD(&in.Stream, (in.Flags & 1) ? nullptr : &in.Bitmap, in.Params, in.Progress, in.Flags & 2, &layers);
    for (const TIEPSDLayer& l : layers)
      if (l.Bitmap == nullptr || l.Bitmap->Width() <= 0 || l.Bitmap->Height() <= 0) std::abort();
    // A single layer's transparency placed on the image, as input/output does.
    if (layers.size() == 1 && !(in.Flags & 1))
      IECopyLayerAlpha(*layers[0].Bitmap, layers[0].PosX, layers[0].PosY, in.Bitmap);
  });
  return 0;
}
