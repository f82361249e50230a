// What the TGA reader and writer share: the record sizes, the signature and
// the calendar conversions of the extension area's date.
#pragma once

#include <cstdint>

#include "imaging/io/ioparamtypes.h"

namespace ie::tgadetail {

constexpr int64_t kHeaderSize = 18;
constexpr int64_t kFooterSize = 26;
constexpr int64_t kExtensionSize = 495;
constexpr char kSignature[18] = "TRUEVISION-XFILE.";  // with its 0 byte

inline uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0] | p[1] << 8 | p[2] << 16 | uint32_t{p[3]} << 24);
}
inline void PutLe16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void PutLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

struct TDateParts {
  int32_t Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0;
};
// The date and time as a TDateTime (days since 1899-12-30); false for a date
// or time that does not exist.
bool EncodeDateParts(const TDateParts& D, TDateTime& Value);
// The parts of a TDateTime (to the second).
TDateParts DecodeDateParts(TDateTime Value);

}  // namespace ie::tgadetail
