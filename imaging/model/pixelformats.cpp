/*
 * Holds the shared arithmetic of the image model: grey weights, padded row lengths, pixel format
 * mapping, bit and byte reordering, and powers. The helpers are independent except where one
 * builds on another, as the platform row length does on IEBitmapRowLen. Only the grey weights and
 * the preview background are mutable state here.
 */
#include "imaging/model/pixelformats.h"

#include <array>
#include <cmath>
#include <cstring>

#include "platform/core/files.h"
#include "platform/graphics/bitmap.h"

namespace ie {

int32_t IEGrayWeightRed = 21;
int32_t IEGrayWeightGreen = 71;
int32_t IEGrayWeightBlue = 8;
uint8_t IEDialogPreviewBackground = 0;

// The weights must sum to 100, the divisor in IEGrayLevel, for white to stay 255.
void IEInitSharedDefinitions() {
  IEGrayWeightRed = 21;
  IEGrayWeightGreen = 71;
  IEGrayWeightBlue = 8;
}

int64_t IEBitmapRowLen(int32_t Width, int32_t BitCount, int32_t BitAlignment) {
  if (Width < 0 || BitCount < 0 || BitAlignment < 8) return 0;
  // Both factors are below 2^31, so the product and the rounding below stay
  // far inside int64_t.
  const int64_t bits = static_cast<int64_t>(Width) * BitCount;
  // Ten 24-bit pixels take 240 bits: (240 + 31) / 32 = 8 units, so 32 bytes.
  if (BitAlignment == 32) return ((bits + 31) / 32) * 4;
  const int64_t a = BitAlignment;
  return ((bits + a - 1) / a) * (a / 8);
}

int32_t IEVclPixelFormatToBitCount(TPixelFormat pf) {
  // The device format has no fixed depth here (the platform's bitmaps store
  // it as 32 bits).
  return pf == pfDevice ? 0 : PixelFormatBits(pf);
}

TIEPixelFormat IEVclPixelFormatToIEPixelFormat(TPixelFormat pf) {
  switch (pf) {
    case pf1bit: return ie1g;
    case pf4bit:
    case pf8bit: return ie8p;
    // Every other format, pfDevice included, maps to 24-bit colour.
    default: return ie24RGB;
  }
}

int64_t IEVclBitmapRowLen(int32_t Width, TPixelFormat pf) {
  return IEBitmapRowLen(Width, IEVclPixelFormatToBitCount(pf), 32);
}

int32_t IEBitMaskLength(uint32_t Mask) {
  // The lowest set bit among 0..30, or 31 when none is set there.
  int i = 0;
  while (i < 31 && !(Mask & (1u << i))) ++i;
  int32_t n = 0;
  // The i < 32 test must come first, since shifting by 32 is undefined. For 0xF800 counting starts
  // at bit 11 and gives 5.
  while (i < 32 && (Mask & (1u << i))) {
    ++n;
    ++i;
  }
  return n;
}

int32_t IECeilLog2(int32_t Value) {
  const uint32_t v = static_cast<uint32_t>(Value);
  int32_t result = -1;
  // Any set bit above the first rounds the result up: 4 gives 2, while 5 gives 0 at bit 0, then 3
  // at bit 2.
  for (int i = 0; i < 32; ++i)
    if (v & (1u << i)) result = (result == -1) ? i : i + 1;
  return result;
}

namespace {

constexpr std::array<uint8_t, 256> MakeReverseTable() {
  std::array<uint8_t, 256> t{};
  for (int i = 0; i < 256; ++i) {
    uint8_t r = 0;
    for (int b = 0; b < 8; ++b)
      if (i & (1 << b)) r = static_cast<uint8_t>(r | (0x80 >> b));
    t[i] = r;
  }
  return t;
}

constexpr std::array<uint8_t, 256> kReverseBits = MakeReverseTable();

}  // namespace

void IEReverseBits8(uint8_t& B) { B = kReverseBits[B]; }

void IEReverseBits32(uint32_t& V) {
  // Swapping the bytes first leaves only the order inside each byte to reverse, done by exchanging
  // neighbouring bits, then pairs, then nibbles. For 1 the steps are 0x01000000, 0x02000000,
  // 0x08000000, 0x80000000.
  uint32_t v = IESwapDWord(V);
  v = ((v >> 1) & 0x55555555u) | ((v & 0x55555555u) << 1);
  v = ((v >> 2) & 0x33333333u) | ((v & 0x33333333u) << 2);
  v = ((v >> 4) & 0x0F0F0F0Fu) | ((v & 0x0F0F0F0Fu) << 4);
  V = v;
}

int32_t IESwapWord(int32_t V) {
  const uint32_t u = static_cast<uint32_t>(V);
  return static_cast<int32_t>((u & 0xFFFF0000u) | ((u & 0xFFu) << 8) | ((u >> 8) & 0xFFu));
}

uint16_t* IESwapWords(uint16_t* P, int32_t Count) {
  if (Count <= 0) return P;
  // Byte access: callers pass word pointers into byte buffers that need not
  // be aligned.
  auto* bytes = reinterpret_cast<unsigned char*>(P);
  // The 64-bit index keeps 2 * i from overflowing for large counts.
  for (int64_t i = 0; i < Count; ++i) {
    unsigned char t = bytes[2 * i];
    bytes[2 * i] = bytes[2 * i + 1];
    bytes[2 * i + 1] = t;
  }
  return P + Count;
}

uint32_t IESwapDWord(uint32_t V) { return (V >> 24) | ((V >> 8) & 0x0000FF00u) | ((V << 8) & 0x00FF0000u) | (V << 24); }

long double IEPower(double Base, double Exponent) {
  const long double base = Base;
  // The bound keeps the conversion to an integer in range; NaN fails the test too and takes the
  // logarithm path at the end.
  if (std::fabs(Exponent) < 2147483647.0) {
    const double rounded = std::nearbyint(Exponent);
    if (rounded == Exponent) {
      const int64_t n = static_cast<int64_t>(rounded);
      if (Base == 0) return n == 0 ? 1.0L : 0.0L;
      switch (n) {
        case 0: return 1.0L;
        case 1: return base;
        case 2: return base * base;
        case -1: return 1.0L / base;
        case -2: return 1.0L / (base * base);
        default: break;
      }
      uint64_t e = static_cast<uint64_t>(n < 0 ? -n : n);
      long double result = 1.0L;
      long double square = base;
      // For 3 to the 5th, the set bits of 5 multiply in 3 and then 81, giving 243.
      while (e != 0) {
        if (e & 1) result *= square;
        e >>= 1;
        if (e != 0) square *= square;
      }
      return n < 0 ? 1.0L / result : result;
    }
    // Fractional exponents go through the logarithm, so a negative base gives NaN here.
    return std::exp(static_cast<long double>(Exponent) * std::log(base));
  }
  if (Base == 0) return 0.0L;
  return std::exp(static_cast<long double>(Exponent) * std::log(base));
}

// A query that fails otherwise than "nothing there" raises with the reason.
bool IEDirectoryExists(const std::string& Name) { return plat::DirectoryExists(Name); }

}  // namespace ie
