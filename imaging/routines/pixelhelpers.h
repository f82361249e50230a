// Small, stateless helpers called per pixel all over the library: building
// and converting the pixel records, integer and floating minimum, maximum,
// clamping and swapping, ceiling and floor, the grey level of a colour, the
// HSL (reals in 0..1) and HSV (integers, 0..99) colour spaces, bit access in
// packed 1-bit rows and copying runs of bits between them, ordering the
// corners of a rectangle, swapping red and blue, and the nearest palette
// entry.
//
// None of them raises or reports errors: out-of-range arguments are clamped
// or wrapped as each routine says. Pointer arguments are not bounds-checked
// (except where a routine takes a size); callers keep indexes inside their
// buffers. The rounding rules below (halves to the even neighbour) are relied
// on by the colour operations and must not change.
#pragma once

#include <cstdint>

#include "imaging/model/pixelformats.h"
#include "platform/core/types.h"

namespace ie {

using namespace plat;

// ---------------------------------------------------------------------------
// Record builders and colour conversions

// A TRGB of the given channels (stored blue, green, red).
inline TRGB IECreateRGB(uint8_t r, uint8_t g, uint8_t b) {
  TRGB c;
  c.r = r;
  c.g = g;
  c.b = b;
  return c;
}

inline TRGBA IECreateRGBA(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  TRGBA c;
  c.r = r;
  c.g = g;
  c.b = b;
  c.a = a;
  return c;
}

inline TRGB48 IECreateRGB48(uint16_t r, uint16_t g, uint16_t b) {
  TRGB48 c;
  c.r = r;
  c.g = g;
  c.b = b;
  return c;
}

inline TCMYK IECreateCMYK(uint8_t c, uint8_t m, uint8_t y, uint8_t k) {
  TCMYK v;
  v.c = c;
  v.m = m;
  v.y = y;
  v.k = k;
  return v;
}

// r + g x 256 + b x 65536 (top byte 0).
inline TColor IERGBToColor(const TRGB& rgb) {
  return static_cast<TColor>(rgb.r) | (static_cast<TColor>(rgb.g) << 8) | (static_cast<TColor>(rgb.b) << 16);
}

// The colour with system colours resolved (the platform's ColorToRGB); red
// from the low byte, green from the next, blue from the third.
TRGB IEColorToRGB(TColor Color);

// As IEColorToRGB, with the given alpha. Read as a little-endian 32-bit value
// the record is 0xAARRGGBB.
TRGBA IEColorToRGBA(TColor Color, uint8_t Alpha);

// Grey level by the library's grey weights (21, 71, 8 after start-up):
// (r x 21 + g x 71 + b x 8) div 100.
inline int32_t IERGBToGray(const TRGB& rgb) { return IEGrayLevel(rgb.r, rgb.g, rgb.b); }

// True when red, green and blue are all equal.
inline bool IERGBEquals(const TRGB& a, const TRGB& b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

// Hue, saturation and lightness, each in 0..1. A grey colour has hue and
// saturation 0.
void IERGBToHSL(const TRGB& rgb, double& H, double& S, double& L);

// The colour of hue, saturation and lightness. H is wrapped once into 0..1
// (1 added when negative, 1 taken off when above 1); S and L are clamped to
// 0..1 (NaN counts as 0). Channels are rounded halves to even.
TRGB IEHSLToRGB(double H, double S, double L);

// Hue in degrees 0..359, saturation and value 0..99, in integer arithmetic.
void IERGBToHSV(const TRGB& rgb, int32_t& H, int32_t& S, int32_t& V);

// The colour of hue (degrees), saturation and value (0..99). Callers pass hues
// in -360..719 (wrapped once by 360); any other hue is reduced modulo 360. S and
// V are clamped to 0..99.
TRGB IEHSVToRGB(int32_t H, int32_t S, int32_t V);

// Index of the palette entry nearest to Color by the sum of the absolute
// channel differences, among the first Count entries; the first of equally
// near entries wins. 0 when Count < 1.
int32_t IENearestPaletteIndex(const TRGB* Palette, int32_t Count, const TRGB& Color);

// ---------------------------------------------------------------------------
// Numbers

inline int32_t IEMin(int32_t a, int32_t b) { return a < b ? a : b; }
inline int32_t IEMax(int32_t a, int32_t b) { return a > b ? a : b; }
// The second argument when the two compare equal (or either is NaN).
inline double IEMinDouble(double a, double b) { return a < b ? a : b; }
inline double IEMaxDouble(double a, double b) { return a > b ? a : b; }
inline uint64_t IEMin64(uint64_t a, uint64_t b) { return a < b ? a : b; }

// Low when Value <= Low, else High when Value >= High, else Value. The low
// bound is tested first, so IEClamp(5, 10, 3) is 10.
inline int32_t IEClamp(int32_t Value, int32_t Low, int32_t High) {
  if (Value <= Low) return Low;
  if (Value >= High) return High;
  return Value;
}

// 0 for negatives, 255 above 255, else the value.
inline int32_t IEClampByte(int32_t Value) {
  if (Value < 0) return 0;
  if (Value > 255) return 255;
  return Value;
}

// IEClampByte(Round(v)) with Round's halves to even, written out for the
// byte range so that pixel loops do not call Round: 0 for NaN and v <= 0,
// 255 for v >= 255.
inline uint8_t IERoundClampByte(double v) {
  if (!(v > 0)) return 0;
  if (v >= 255) return 255;
  const int32_t t = static_cast<int32_t>(v);  // floor, as v > 0
  const double diff = v - t;                  // exact
  return static_cast<uint8_t>(t + (diff > 0.5 || (diff == 0.5 && (t & 1) != 0)));
}

// Smallest integer not below x, largest integer not above x. Results outside
// the 32-bit range saturate at its ends; NaN gives 0.
int32_t IECeil(long double x);
int32_t IEFloor(long double x);

inline void IESwapInt(int32_t& a, int32_t& b) {
  const int32_t t = a;
  a = b;
  b = t;
}
inline void IESwapByte(uint8_t& a, uint8_t& b) {
  const uint8_t t = a;
  a = b;
  b = t;
}
inline void IESwapDouble(double& a, double& b) {
  const double t = a;
  a = b;
  b = t;
}

// Swaps x1 and x2 when x1 > x2, and y1 and y2 when y1 > y2.
inline void IEOrderCorners(int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2) {
  if (x1 > x2) IESwapInt(x1, x2);
  if (y1 > y2) IESwapInt(y1, y2);
}

// ---------------------------------------------------------------------------
// Bits and channel order. Bit rows are packed most significant bit first:
// bit i is in byte i shr 3 under the mask 0x80 shr (i and 7). In the three
// below Buffer is a row (or any packed bit run) and Index the pixel's x; they
// inline to the plain shift and mask, so pixel loops call them rather than
// writing the expression out.

// The weight of bit Index in its byte: 0x80 shr (Index and 7).
inline uint8_t IEBitWeight(int64_t Index) { return static_cast<uint8_t>(0x80u >> (Index & 7)); }

inline bool IEGetBit(const void* Buffer, int64_t Index) {
  return (static_cast<const uint8_t*>(Buffer)[Index >> 3] & IEBitWeight(Index)) != 0;
}

// Sets (Value true) or clears bit Index. With a constant true it is the bare
// OR, which loops filling a cleared row use behind their own test.
inline void IESetBit(void* Buffer, int64_t Index, bool Value) {
  uint8_t& byte = static_cast<uint8_t*>(Buffer)[Index >> 3];
  const uint8_t mask = IEBitWeight(Index);
  if (Value)
    byte = static_cast<uint8_t>(byte | mask);
  else
    byte = static_cast<uint8_t>(byte & ~mask);
}

// Copies Count bits from bit SourceBit of Source to bit DestBit of Dest; every
// other bit of Dest keeps its value. At most SourceBytes bytes of Source are
// read, counted from Source itself (not from the byte holding SourceBit);
// run bits beyond that limit are written as 0. Source and Dest may overlap
// (the run is read completely before it is written). Nothing happens when
// Count < 1 or an offset is negative.
void IECopyBitRun(void* Dest, const void* Source, int64_t DestBit, int64_t SourceBit, int64_t Count,
                  int64_t SourceBytes);

// Copies Count bits one at a time (IEGetBit/IESetBit), in ascending order.
// SourceBytes is accepted for call compatibility and not used. Nothing happens
// when Count < 1 or an index is negative.
void IECopyBitByBit(void* Dest, const void* Source, int64_t DestBit, int64_t SourceBit, int64_t Count,
                    int64_t SourceBytes = 0);

// Swaps the first and third byte of Count 3-byte pixels in place.
void IESwapRB(void* Pixels, int64_t Count);
// Copies Count 3-byte pixels from Source to Dest (which must not overlap),
// swapping the first and third byte of each copy.
void IECopySwapRB(void* Dest, const void* Source, int64_t Count);
// Swaps the first and third 16-bit word of Count 6-byte pixels in place.
void IESwapRB48(void* Pixels, int64_t Count);
// Swaps red and blue of Count TRGB palette entries in place. The second
// argument is accepted for call compatibility and not used.
void IESwapRBPalette(void* Palette, int32_t Unused, int64_t Count);

}  // namespace ie
