// Byte-level helpers shared by the BMP and icon codecs: little-endian fields
// of a byte buffer, zero-filled reads, resolution units and bit fields.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#include "imaging/formats/codecframe.h"
#include "imaging/model/pixelformats.h"
#include "platform/core/streams.h"

namespace ie::bmpdetail {

using plat::TStream;

inline uint16_t GetU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t GetU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
inline int32_t GetI32(const uint8_t* p) { return static_cast<int32_t>(GetU32(p)); }
inline void PutU16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void PutU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Reads up to Count bytes (fewer at the end of the stream); the bytes not
// delivered are zero.
inline int64_t ReadZeroFilled(TStream* Stream, void* Buffer, int64_t Count) {
  return IECodecReadZeroFilled(Stream, Buffer, Count);
}
inline bool ReadExact(TStream* Stream, void* Buffer, int64_t Count) {
  return ReadZeroFilled(Stream, Buffer, Count) == Count;
}

// Bytes left from the position to the end, or -1 where the stream cannot tell.
inline int64_t BytesLeft(TStream* Stream) {
  const int64_t size = Stream->Size();
  const int64_t pos = Stream->Position();
  if (size < 0 || pos < 0) return -1;
  return size > pos ? size - pos : 0;
}

// Writes Count bytes unless the abort flag is already set; a short write
// sets it, so the writers' later writes are skipped.
inline void WriteChecked(TStream* Stream, TProgressRec& Progress, const void* Buffer, int64_t Count) {
  if (!IECodecAborting(Progress) && Count > 0) IECodecWrite(Stream, Buffer, Count, Progress);
}

// Pels per metre to dots per inch, rounded half to even (0 for 0).
inline int32_t PelsPerMetreToDpi(int32_t Ppm) { return static_cast<int32_t>(std::nearbyint(Ppm / 100.0 * 2.54)); }
// Dots per inch to pels per metre, rounded half to even.
inline int32_t DpiToPelsPerMetre(int32_t Dpi) { return static_cast<int32_t>(std::nearbyint(Dpi / 2.54 * 100.0)); }

// True when a 1-bit table of Count entries gives its colours: two entries
// that are not black and white (in either order), or a single entry (its
// colour for index 0; index 1, beyond the table, reads black as any index
// beyond a short table does). A black-and-white table leaves the picture
// black and white.
inline bool IEOneBitTableIsColour(const TRGB* Table, int32_t Count) {
  const auto blackOrWhite = [](const TRGB& c) { return c == TRGB{0, 0, 0} || c == TRGB{255, 255, 255}; };
  if (Count == 1) return true;
  return Count >= 2 && !(blackOrWhite(Table[0]) && blackOrWhite(Table[1]) && Table[0] != Table[1]);
}

// One channel out of a bit-field pixel: the bits of Mask, scaled to 8 bits
// with the field's top bits landing in the top bits of the byte and, below
// 8 bits, repeated into the low bits (a 5-bit field 0x1F gives 0xFF, 0x10
// gives 0x84), as other BMP readers widen them. A mask of 0 gives 0.
struct TBitField {
  uint32_t Mask = 0;
  int32_t Shift = 0;   // position of the lowest set bit
  int32_t Length = 0;  // consecutive set bits from there
  explicit TBitField(uint32_t m);
  // The field's value in 8 bits: a wider field keeps its top 8 bits, a
  // narrower one has its bits repeated below themselves (IECodecRepeatBits:
  // 5 bits abcde give abcdeabc), so its largest value is 255.
  uint8_t Extract(uint32_t Pixel) const {
    if (Length == 0) return 0;
    const uint32_t v = (Pixel >> Shift) & (Length >= 32 ? 0xFFFFFFFFu : ((1u << Length) - 1));
    if (Length >= 8) return static_cast<uint8_t>(v >> (Length - 8));
    return IECodecRepeatBits(v, Length);
  }
};

}  // namespace ie::bmpdetail
