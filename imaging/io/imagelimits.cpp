#include "imaging/io/imagelimits.h"

#include <limits>

namespace ie {

std::atomic<int64_t> IECodecMaxImageBytes{IECodecDefaultMaxImageBytes};

bool IECodecSizeOK(int64_t Width, int64_t Height, int64_t BitsPerPixel) {
  constexpr int64_t maxSide = std::numeric_limits<int32_t>::max();
  if (Width <= 0 || Height <= 0 || BitsPerPixel <= 0 || Width > maxSide || Height > maxSide || BitsPerPixel > 256)
    return false;
  // Each factor is below 2^31 and the bits at most 2^8: the row in bits fits
  // 2^39, so only the last product can overflow, and it is checked by division.
  const int64_t rowBytes = (Width * BitsPerPixel + 7) / 8;
  const int64_t limit = IECodecMaxImageBytes.load(std::memory_order_relaxed);
  return rowBytes <= limit / Height;
}

}  // namespace ie
