/*
 * Stores a byte sequence in the lowest bits of the colour bytes of a 24-bit bitmap and reads it
 * back. The writer and the reader walk the rows with the same two counters, i within the row and
 * bit across the payload, so a change of order in one must be made in the other. The size
 * functions tell how much fits, and IEHiddenHeaderLength decides whether 8 bytes form a usable
 * header.
 */
#include "imaging/routines/hiddendata.h"

#include <algorithm>
#include <limits>

#include "imaging/model/bitmapaccess.h"

namespace ie {

uint64_t IEHiddenCarrierBytes(TIEBitmap* Bitmap) {
  if (!Bitmap || Bitmap->Width() <= 0 || Bitmap->Height() <= 0) return 0;
  // Below 2^31 x 2^31 x 3 < 2^64.
  return static_cast<uint64_t>(Bitmap->Width()) * static_cast<uint64_t>(Bitmap->Height()) * 3;
}

int32_t IEHiddenDataSpace(TIEBitmap* Bitmap) {
  // A 10 x 10 image has 300 carrier bytes: 300 / 8 = 37, less 8 leaves 29. The subtraction is
  // signed so that a 1 x 1 image gives -8.
  const int64_t space = static_cast<int64_t>(IEHiddenCarrierBytes(Bitmap) / 8) - IEHiddenHeaderSize;
  return static_cast<int32_t>(std::min<int64_t>(space, std::numeric_limits<int32_t>::max()));
}

void IEWriteHiddenPayload(TIEBitmap* Bitmap, const uint8_t* Payload, int64_t Size) {
  if (!Bitmap || !Payload || Size <= 0 || Bitmap->PixelFormat() != ie24RGB) return;
  const int64_t rowBytes = static_cast<int64_t>(Bitmap->Width()) * 3;
  const int64_t bits = Size * 8;
  int64_t bit = 0;
  for (int32_t y = 0; y < Bitmap->Height() && bit < bits; ++y) {
    auto* row = static_cast<uint8_t*>(Bitmap->GetScanLine(y));
    // bit runs on from row to row, so a payload byte may straddle two: at width 3 a row holds 9
    // bits.
    const int64_t n = std::min(rowBytes, bits - bit);
    for (int64_t i = 0; i < n; ++i, ++bit) {
      const uint8_t v = (Payload[bit >> 3] >> (bit & 7)) & 1;
      uint8_t& c = row[i];
      // Move by one to the value with the wanted lowest bit: up, unless 255.
      if ((c & 1) != v) c = c == 255 ? 254 : static_cast<uint8_t>(c + 1);
    }
  }
}

int64_t IEReadHiddenPayload(TIEBitmap* Bitmap, uint8_t* Payload, int64_t Size) {
  if (!Bitmap || !Payload || Size <= 0 || Bitmap->PixelFormat() != ie24RGB) return 0;
  AccessScope access(Bitmap, TIEDataAccess{iedRead});
  const int64_t rowBytes = static_cast<int64_t>(Bitmap->Width()) * 3;
  const int64_t bits = Size * 8;
  int64_t bit = 0;
  // The bits are merged in by or, so the buffer has to start at zero.
  std::fill_n(Payload, Size, uint8_t{0});
  for (int32_t y = 0; y < Bitmap->Height() && bit < bits; ++y) {
    const auto* row = static_cast<const uint8_t*>(Bitmap->GetScanLine(y));
    const int64_t n = std::min(rowBytes, bits - bit);
    for (int64_t i = 0; i < n; ++i, ++bit) Payload[bit >> 3] |= static_cast<uint8_t>((row[i] & 1) << (bit & 7));
  }
  // Bits of an unfinished last byte are in Payload but not counted.
  return bit / 8;
}

int32_t IEHiddenHeaderLength(const uint8_t (&Header)[IEHiddenHeaderSize], uint64_t CarrierBytes) {
  if (Header[0] || Header[1] || Header[2] || Header[3]) return -1;
  const auto length =
      static_cast<int32_t>(Header[4] | Header[5] << 8 | Header[6] << 16 | static_cast<uint32_t>(Header[7]) << 24);
  // A negative length would be handed to callers as a size.
  if (length < 0 || static_cast<uint64_t>(length) >= CarrierBytes) return -1;
  return length;
}

}  // namespace ie
