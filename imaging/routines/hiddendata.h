// Hidden data in pixels: a payload kept in the least significant bits of the
// colour bytes of a 24-bit image.
//
// Layout (fixed, stored gallery pictures depend on it):
//   carrier bytes  the Width x 3 colour bytes of every row in memory order
//                  (blue, green, red of each pixel), row 0 (the top row)
//                  first; the row padding is not used;
//   payload        an 8-byte header, then the data: four tag bytes (zero when
//                  data is present) and the data length as a signed 32-bit
//                  little-endian integer; eight 255 bytes (length -1) is the
//                  cleared state;
//   bits           payload byte k lives in carrier bytes 8k .. 8k + 7, its
//                  least significant bit first.
// Writing a bit moves a carrier byte by at most one: a byte whose lowest bit
// differs becomes byte + 1, except 255, which becomes 254.
#pragma once

#include <cstdint>

#include "imaging/model/iebitmap.h"

namespace ie {

inline constexpr int32_t IEHiddenHeaderSize = 8;

// Width x Height x 3 (64-bit, no overflow for any bitmap size).
uint64_t IEHiddenCarrierBytes(TIEBitmap* Bitmap);

// (carrier bytes div 8) - 8: the number of data bytes that fit after the
// header; negative for an image too small to hold the header. Clamped to
// the int32 range.
int32_t IEHiddenDataSpace(TIEBitmap* Bitmap);

// Lays Size payload bytes into the carrier bytes of an ie24RGB bitmap,
// stopping at the last carrier byte. Other formats are left alone.
void IEWriteHiddenPayload(TIEBitmap* Bitmap, const uint8_t* Payload, int64_t Size);

// Reads up to Size payload bytes from an ie24RGB bitmap into Payload; the
// result is the number of whole bytes read (fewer when the carrier bytes
// run out, 0 for other formats).
int64_t IEReadHiddenPayload(TIEBitmap* Bitmap, uint8_t* Payload, int64_t Size);

// The data length of a valid header, else -1. A header is valid when its tag
// bytes are zero and its length is at least 0 and below the number of
// carrier bytes.
int32_t IEHiddenHeaderLength(const uint8_t (&Header)[IEHiddenHeaderSize], uint64_t CarrierBytes);

}  // namespace ie
