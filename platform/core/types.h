// Basic value types of the platform layer: fixed-size integers under their
// platform names, points, rectangles and sizes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace plat {

using Byte = uint8_t;
using ShortInt = int8_t;
using Word = uint16_t;
using SmallInt = int16_t;
using Integer = int32_t;
using Cardinal = uint32_t;
using DWORD = uint32_t;
using LongWord = uint32_t;
using Int64 = int64_t;
using UInt64 = uint64_t;
using Single = float;

// A platform colour: red in the low byte, then green and blue; the top byte
// selects the kind (0 RGB, 1 palette index, 2 palette-relative RGB; negative
// values, 0xFF000000 and up, are system colours). Constants and ColorToRGB are
// in platform/graphics/colors.h.
using TColor = int32_t;

// Pixel formats of the platform bitmap (TBitmap in platform/graphics).
enum TPixelFormat : uint8_t { pfDevice, pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit, pfCustom };

struct TPoint {
  int32_t X = 0;
  int32_t Y = 0;
  friend bool operator==(const TPoint&, const TPoint&) = default;
};

struct TSize {
  int32_t cx = 0;
  int32_t cy = 0;
  friend bool operator==(const TSize&, const TSize&) = default;
};

// A rectangle whose right and bottom edges are exclusive, as the platform's are.
struct TRect {
  int32_t Left = 0;
  int32_t Top = 0;
  int32_t Right = 0;
  int32_t Bottom = 0;
  int32_t Width() const { return Right - Left; }
  int32_t Height() const { return Bottom - Top; }
  bool IsEmpty() const { return Right <= Left || Bottom <= Top; }
  friend bool operator==(const TRect&, const TRect&) = default;
};

inline TPoint Point(int32_t x, int32_t y) { return TPoint{x, y}; }
inline TRect Rect(int32_t l, int32_t t, int32_t r, int32_t b) { return TRect{l, t, r, b}; }
inline TRect Bounds(int32_t l, int32_t t, int32_t w, int32_t h) { return TRect{l, t, l + w, t + h}; }

// Rectangle helpers (right and bottom edges exclusive, as in TRect).
// Moves every edge DX, DY outwards (inwards for negative values).
inline void Inflate(TRect& R, int32_t DX, int32_t DY) {
  R.Left -= DX;
  R.Top -= DY;
  R.Right += DX;
  R.Bottom += DY;
}
// Moves the rectangle by DX, DY.
inline void Offset(TRect& R, int32_t DX, int32_t DY) {
  R.Left += DX;
  R.Top += DY;
  R.Right += DX;
  R.Bottom += DY;
}
// Whether the pixel P lies inside R.
inline bool Contains(const TRect& R, const TPoint& P) {
  return P.X >= R.Left && P.Y >= R.Top && P.X < R.Right && P.Y < R.Bottom;
}
// The common part of A and B; the empty rectangle (0, 0, 0, 0) when none.
inline TRect Intersect(const TRect& A, const TRect& B) {
  const TRect r{A.Left > B.Left ? A.Left : B.Left, A.Top > B.Top ? A.Top : B.Top, A.Right < B.Right ? A.Right : B.Right,
                A.Bottom < B.Bottom ? A.Bottom : B.Bottom};
  return r.IsEmpty() ? TRect{} : r;
}

}  // namespace plat
