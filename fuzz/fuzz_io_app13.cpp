// The Photoshop resolution block rewritten in a JPEG's APP13 marker: any
// marker payload, never a read or write outside it.
#include <cstddef>
#include <cstdint>

#include "imaging/io/ioutils.h"
#include "imaging/io/jpegmarkers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  ie::TIEMarkerList markers;
  if (markers.AddMarker(0xED, Data, static_cast<int64_t>(Size)) < 0) return 0;
  ie::IEUpdateAPP13Resolution(&markers, 300, 150);
  return 0;
}
