// Feeds arbitrary bytes to the lossless JPEG decoder of DICOM pixel data (the
// first byte is ignored, for the common seed format). A decoded image must
// hold exactly width x height x components samples.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "imaging/formats/dicom/dicom.h"

using namespace ie;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  TIELosslessJpegImage img;
  const bool ok = IEDecodeLosslessJpeg(data + 1, static_cast<int64_t>(size - 1), img, int64_t{1} << 22);
  if (ok && img.Lossless &&
      img.Samples.size() != static_cast<size_t>(img.Width) * static_cast<size_t>(img.Height) *
                                static_cast<size_t>(img.Components))
    std::abort();
  return 0;
}
