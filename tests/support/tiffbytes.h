// A little-endian TIFF put together by hand, for tests of structures the
// writers of independent tools do not make (SubIFD chains, loops, old-style
// JPEG layouts).
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// Data blocks and directories in the order they are added, each returning
// its offset.
struct TTiffBytes {
  std::string B = std::string("II\x2a\0\0\0\0\0", 8);
  struct TEntry {
    uint16_t Tag, Type;
    uint32_t Count, Value;
  };
  uint32_t Add(const std::string& Data) {
    if (B.size() % 2) B += '\0';
    const auto at = static_cast<uint32_t>(B.size());
    B += Data;
    return at;
  }
  static std::string Le(uint32_t V, int N) {
    std::string s;
    for (int i = 0; i < N; ++i) s += char(V >> (8 * i));
    return s;
  }
  uint32_t Dir(std::vector<TEntry> E, uint32_t Next = 0) {
    std::sort(E.begin(), E.end(), [](const TEntry& a, const TEntry& b) { return a.Tag < b.Tag; });
    std::string d = Le(static_cast<uint32_t>(E.size()), 2);
    for (const TEntry& e : E) d += Le(e.Tag, 2) + Le(e.Type, 2) + Le(e.Count, 4) + Le(e.Value, 4);
    return Add(d + Le(Next, 4));
  }
  // The entries of an uncompressed 8-bit grey picture of W x H in one strip.
  static std::vector<TEntry> Grey(uint32_t W, uint32_t H, uint32_t Strip) {
    return {{256, 3, 1, W}, {257, 3, 1, H}, {258, 3, 1, 8},     {259, 3, 1, 1},
            {262, 3, 1, 1}, {273, 4, 1, Strip}, {277, 3, 1, 1}, {278, 3, 1, H}, {279, 4, 1, W * H}};
  }
  void First(uint32_t At) { B.replace(4, 4, Le(At, 4)); }
};

}  // namespace testsupport
