// What the PCX reader, writer and the DCX container share.
#pragma once

#include <cstdint>

namespace ie::pcxdetail {

constexpr int64_t kHeaderSize = 128;
constexpr uint32_t kDCXMagic = 0x3ADE68B1;
constexpr int32_t kDCXMaxPages = 1024;

inline uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline void PutLe16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

}  // namespace ie::pcxdetail
