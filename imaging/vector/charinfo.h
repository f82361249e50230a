// TIECharInfo: the format record of one or more memo characters. Memo
// objects keep a list of them with one index per character; object streams
// and the memo clipboard store the 280 bytes exactly as laid out here
// (little-endian, the padding included), so the layout is fixed.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/graphics/colors.h"

namespace ie {
using namespace plat;

#pragma pack(push, 1)
struct TIECharInfo {
  // Characters whose format index names this record.
  int32_t refcount = 0;
  // Font face as a short string: a length byte, then that many 8-bit
  // characters; the bytes after the name are undefined.
  uint8_t name[256] = {};
  // Font height in the platform font's Height convention (negative: the
  // character height, positive: the cell height).
  int32_t height = 0;
  // Bit 0 fsBold, 1 fsItalic, 2 fsUnderline, 3 fsStrikeOut.
  uint8_t style = 0;
  uint8_t padding1[3] = {};
  TColor color = 0;
  TColor brushColor = 0;
  // TBrushStyle of the character cells.
  uint8_t brushStyle = 0;
  // TIEAlignment of the paragraph.
  uint8_t align = 0;
  uint8_t padding2[2] = {};

  // The face name (at most 255 characters).
  std::string Name() const { return std::string(reinterpret_cast<const char*>(name + 1), name[0]); }
  // Stores the first 255 characters of Value; the bytes after it become 0.
  void SetName(const std::string& Value) {
    const size_t n = Value.size() < 255 ? Value.size() : 255;
    std::memset(name, 0, sizeof(name));
    name[0] = static_cast<uint8_t>(n);
    std::memcpy(name + 1, Value.data(), n);
  }
  // Equal formats: every field but refcount (the name up to its length).
  bool SameFormat(const TIECharInfo& o) const {
    return name[0] == o.name[0] && std::memcmp(name + 1, o.name + 1, name[0]) == 0 && height == o.height &&
           style == o.style && color == o.color && brushColor == o.brushColor && brushStyle == o.brushStyle &&
           align == o.align;
  }
};
#pragma pack(pop)
static_assert(sizeof(TIECharInfo) == 280);
static_assert(offsetof(TIECharInfo, name) == 4);
static_assert(offsetof(TIECharInfo, height) == 260);
static_assert(offsetof(TIECharInfo, style) == 264);
static_assert(offsetof(TIECharInfo, color) == 268);
static_assert(offsetof(TIECharInfo, brushColor) == 272);
static_assert(offsetof(TIECharInfo, brushStyle) == 276);
static_assert(offsetof(TIECharInfo, align) == 277);
// The record is stored as it lies in memory.
static_assert(std::endian::native == std::endian::little);

// The format list of a memo (the records, owned by the list).
using TIECharInfoList = std::vector<TIECharInfo>;

}  // namespace ie
