// Small pictures for the transition tests: a source and a target of distinct
// patterns, pixel reads and a hash of a frame.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"

namespace transtest {

// Source: a diagonal colour ramp; target: a blue-yellow checkerboard with a
// red cross. Both 24-bit, W x H.
inline std::unique_ptr<plat::TBitmap> Picture(int32_t W, int32_t H, bool target) {
  auto b = std::make_unique<plat::TBitmap>(W, H, plat::pf24bit);
  for (int32_t y = 0; y < H; ++y) {
    uint8_t* row = b->ScanLine(y);
    for (int32_t x = 0; x < W; ++x) {
      uint8_t* p = row + 3 * x;
      if (!target) {
        p[0] = static_cast<uint8_t>(x * 255 / std::max(W - 1, 1));
        p[1] = static_cast<uint8_t>(y * 255 / std::max(H - 1, 1));
        p[2] = static_cast<uint8_t>(((x + y) * 3) & 0xFF);
      } else {
        const bool cell = ((x / 8) + (y / 8)) % 2 == 0;
        p[0] = cell ? 200 : 20;
        p[1] = cell ? 40 : 220;
        p[2] = cell ? 30 : 230;
        if (x == W / 3 || y == H / 3) p[0] = 0, p[1] = 0, p[2] = 255;
      }
    }
  }
  return b;
}

inline bool SamePixels(plat::TBitmap& a, plat::TBitmap& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
  for (int32_t y = 0; y < a.Height(); ++y)
    for (int32_t x = 0; x < 3 * a.Width(); ++x)
      if (a.ScanLine(y)[x] != b.ScanLine(y)[x]) return false;
  return true;
}

// 64-bit FNV-1a over the pixel bytes, row by row (padding left out).
inline uint64_t FrameHash(plat::TBitmap& b) {
  uint64_t h = 1469598103934665603ull;
  for (int32_t y = 0; y < b.Height(); ++y) {
    const uint8_t* row = b.ScanLine(y);
    for (int32_t x = 0; x < 3 * b.Width(); ++x) {
      h ^= row[x];
      h *= 1099511628211ull;
    }
  }
  return h;
}

// (b, g, r) of a pixel.
struct Px {
  uint8_t b, g, r;
  friend bool operator==(const Px&, const Px&) = default;
};
inline Px At(plat::TBitmap& bm, int32_t x, int32_t y) {
  const uint8_t* p = bm.ScanLine(y) + 3 * x;
  return Px{p[0], p[1], p[2]};
}

}  // namespace transtest
