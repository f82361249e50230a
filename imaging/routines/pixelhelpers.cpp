#include "imaging/routines/pixelhelpers.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "platform/core/sysutils.h"
#include "platform/graphics/colors.h"

namespace ie {

namespace {

// value x 255 rounded halves to even, limited to a byte. The callers keep
// value inside 0..1, so the product is finite; NaN gives 0.
uint8_t UnitToByte(double value) {
  const double x = value * 255.0;
  if (!(x >= 0.0)) return 0;
  if (x >= 255.0) return 255;
  // The default rounding mode goes to the nearest integer, halves to even,
  // as plat::Round does; inline, since the colour operations call this three
  // times per pixel.
  return static_cast<uint8_t>(std::nearbyint(x));
}

// Saturating conversion of an integral long double to int32.
int32_t ToInt32(long double x) {
  if (std::isnan(x)) return 0;
  if (x <= static_cast<long double>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  if (x >= static_cast<long double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(x);
}

// The channel of the HSL conversion for hue h (wrapped once).
double HueToChannel(double m1, double m2, double h) {
  if (h < 0) h += 1;
  if (h > 1) h -= 1;
  if (6 * h < 1) return m1 + (m2 - m1) * h * 6;
  if (2 * h < 1) return m2;
  if (3 * h < 2) return m1 + (m2 - m1) * (2.0 / 3.0 - h) * 6;
  return m1;
}

// The two roundings of the HSV conversion, built once: a byte's level
// byte / 255 x 99 and a level's byte level / 99 x 255, both rounded halves to
// even. The colour operations convert every pixel both ways.
struct THsvLevels {
  uint8_t ToLevel[256];
  uint8_t ToByte[100];
  THsvLevels() {
    for (int v = 0; v < 256; ++v) ToLevel[v] = static_cast<uint8_t>(plat::Round(v / 255.0 * 99.0));
    for (int c = 0; c < 100; ++c)
      ToByte[c] = static_cast<uint8_t>(IEClampByte(static_cast<int32_t>(plat::Round(c / 99.0 * 255.0))));
  }
};

const THsvLevels& HsvLevels() {
  static const THsvLevels levels;
  return levels;
}

}  // namespace

TRGB IEColorToRGB(TColor Color) {
  const TColorRef c = ColorToRGB(Color);
  return IECreateRGB(GetRValue(c), GetGValue(c), GetBValue(c));
}

TRGBA IEColorToRGBA(TColor Color, uint8_t Alpha) {
  const TColorRef c = ColorToRGB(Color);
  return IECreateRGBA(GetRValue(c), GetGValue(c), GetBValue(c), Alpha);
}

void IERGBToHSL(const TRGB& rgb, double& H, double& S, double& L) {
  const double R = rgb.r / 255.0;
  const double G = rgb.g / 255.0;
  const double B = rgb.b / 255.0;
  const double mx = IEMaxDouble(R, IEMaxDouble(G, B));
  const double mn = IEMinDouble(R, IEMinDouble(G, B));
  L = (mx + mn) / 2;
  if (mx == mn) {
    S = 0;
    H = 0;
    return;
  }
  const double d = mx - mn;
  S = L < 0.5 ? d / (mx + mn) : d / (2 - mx - mn);
  double h;
  if (R == mx)
    h = (G - B) / d;
  else if (G == mx)
    h = (B - R) / d + 2;
  else
    h = (R - G) / d + 4;
  h /= 6;
  if (h < 0) h += 1;
  H = h;
}

TRGB IEHSLToRGB(double H, double S, double L) {
  if (H < 0) H += 1;
  if (H > 1) H -= 1;
  // NaN fails both comparisons of a plain clamp and would reach the rounding;
  // it counts as 0.
  if (!(S > 0)) S = 0;
  if (S > 1) S = 1;
  if (!(L > 0)) L = 0;
  if (L > 1) L = 1;
  if (S == 0) {
    const uint8_t v = UnitToByte(L);
    return IECreateRGB(v, v, v);
  }
  const double m2 = L <= 0.5 ? L * (1 + S) : L + S - L * S;
  const double m1 = 2 * L - m2;
  return IECreateRGB(UnitToByte(HueToChannel(m1, m2, H + 1.0 / 3.0)), UnitToByte(HueToChannel(m1, m2, H)),
                     UnitToByte(HueToChannel(m1, m2, H - 1.0 / 3.0)));
}

void IERGBToHSV(const TRGB& rgb, int32_t& H, int32_t& S, int32_t& V) {
  const THsvLevels& levels = HsvLevels();
  const int32_t r = levels.ToLevel[rgb.r];
  const int32_t g = levels.ToLevel[rgb.g];
  const int32_t b = levels.ToLevel[rgb.b];
  const int32_t mx = IEMax(r, IEMax(g, b));
  const int32_t mn = IEMin(r, IEMin(g, b));
  const int32_t d = mx - mn;
  V = mx;
  S = mx == 0 ? 0 : (d * 99) / mx;
  if (S == 0) {
    H = 0;
    return;
  }
  int32_t h;
  if (r == mx)
    h = ((g - b) * 60) / d;
  else if (g == mx)
    h = ((b - r) * 60) / d + 120;
  else
    h = ((r - g) * 60) / d + 240;
  if (h < 0) h += 360;
  H = h;
}

TRGB IEHSVToRGB(int32_t H, int32_t S, int32_t V) {
  if (H < 0)
    H += 360;
  else if (H > 359)
    H -= 360;
  // Hues beyond the -360..719 the callers pass would select no sector; reduce
  // them into 0..359 (360 reads as 0 as well).
  if (H < 0 || H > 359) {
    H %= 360;
    if (H < 0) H += 360;
  }
  S = IEClamp(S, 0, 99);
  V = IEClamp(V, 0, 99);
  const uint8_t* toByte = HsvLevels().ToByte;
  if (S == 0) {
    const uint8_t v = toByte[V];
    return IECreateRGB(v, v, v);
  }
  const int32_t f = H % 60;
  const int32_t sector = H / 60;
  const int32_t p = V - (V * S) / 99;
  const int32_t q = V - (V * S * f) / 5940;
  const int32_t t = V - (V * S * (60 - f)) / 5940;
  int32_t r, g, b;
  switch (sector) {
    case 0:
      r = V;
      g = t;
      b = p;
      break;
    case 1:
      r = q;
      g = V;
      b = p;
      break;
    case 2:
      r = p;
      g = V;
      b = t;
      break;
    case 3:
      r = p;
      g = q;
      b = V;
      break;
    case 4:
      r = t;
      g = p;
      b = V;
      break;
    default:
      r = V;
      g = p;
      b = q;
      break;
  }
  return IECreateRGB(toByte[r], toByte[g], toByte[b]);
}

int32_t IENearestPaletteIndex(const TRGB* Palette, int32_t Count, const TRGB& Color) {
  int32_t best = 1000;
  int32_t result = 0;
  for (int32_t i = 0; i < Count; ++i) {
    const TRGB& e = Palette[i];
    const int32_t dist = std::abs(Color.r - e.r) + std::abs(Color.g - e.g) + std::abs(Color.b - e.b);
    if (dist < best) {
      best = dist;
      result = i;
    }
  }
  return result;
}

int32_t IECeil(long double x) {
  const long double t = std::trunc(x);
  return ToInt32(x - t > 0 ? t + 1 : t);
}

int32_t IEFloor(long double x) {
  const long double t = std::trunc(x);
  return ToInt32(x - t < 0 ? t - 1 : t);
}

void IECopyBitRun(void* Dest, const void* Source, int64_t DestBit, int64_t SourceBit, int64_t Count,
                  int64_t SourceBytes) {
  if (Count < 1 || DestBit < 0 || SourceBit < 0) return;
  uint8_t* dst = static_cast<uint8_t*>(Dest) + (DestBit >> 3);
  // (Source may be null when it holds no bytes: no offset is applied to it then.)
  const int64_t srcAvail = SourceBytes - (SourceBit >> 3);
  const int dOff = static_cast<int>(DestBit & 7);
  const int sOff = static_cast<int>(SourceBit & 7);
  // Count is at most 2^63 - 1; keep the byte counts from wrapping.
  const int64_t countBytes = Count / 8 + 1;
  const int64_t nd = countBytes + ((Count % 8 + dOff + 7) >> 3) - 1;
  const int64_t ns = countBytes + ((Count % 8 + sOff + 7) >> 3) - 1;

  // The source bytes of the run, read completely before anything is written
  // (so an overlapping Dest is safe), then 8 zero bytes; bytes past the
  // source limit read as zero too.
  constexpr int64_t kStackScratch = 4096;  // rows of up to 32k pixels
  uint8_t stackBuf[kStackScratch];
  std::unique_ptr<uint8_t[]> heapBuf;
  uint8_t* scratch = stackBuf;
  const int64_t scratchLen = ns + 8;
  if (scratchLen > kStackScratch) {
    heapBuf.reset(new uint8_t[static_cast<size_t>(scratchLen)]);
    scratch = heapBuf.get();
  }
  const int64_t copied = srcAvail <= 0 ? 0 : (srcAvail < ns ? srcAvail : ns);
  if (copied > 0)
    std::memcpy(scratch, static_cast<const uint8_t*>(Source) + (SourceBit >> 3), static_cast<size_t>(copied));
  std::memset(scratch + copied, 0, static_cast<size_t>(scratchLen - copied));

  // Run bits of the first and the last destination byte.
  const int endBits = static_cast<int>((dOff + Count % 8) & 7);
  const uint8_t headMask = static_cast<uint8_t>(0xFFu >> dOff);
  const uint8_t tailMask = endBits == 0 ? 0xFF : static_cast<uint8_t>(0xFFu << (8 - endBits));

  const int shift = sOff - dOff;  // -7..7
  for (int64_t j = 0; j < nd; ++j) {
    uint8_t v;
    if (shift == 0) {
      v = scratch[j];
    } else if (shift > 0) {
      v = static_cast<uint8_t>((scratch[j] << shift) | (scratch[j + 1] >> (8 - shift)));
    } else {
      const int r = -shift;
      const uint8_t prev = j > 0 ? scratch[j - 1] : 0;
      v = static_cast<uint8_t>((prev << (8 - r)) | (scratch[j] >> r));
    }
    uint8_t mask = 0xFF;
    if (j == 0) mask = headMask;
    if (j == nd - 1) mask = static_cast<uint8_t>(mask & tailMask);
    dst[j] = static_cast<uint8_t>((dst[j] & ~mask) | (v & mask));
  }
}

void IECopyBitByBit(void* Dest, const void* Source, int64_t DestBit, int64_t SourceBit, int64_t Count,
                    int64_t /*SourceBytes*/) {
  if (Count < 1 || DestBit < 0 || SourceBit < 0) return;
  for (int64_t i = 0; i < Count; ++i) IESetBit(Dest, DestBit + i, IEGetBit(Source, SourceBit + i));
}

namespace {

#if defined(__x86_64__) || defined(__i386__)
const bool gCpuSsse3 = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("ssse3") != 0;
}();

// Swaps red and blue of pixels [0, n) of Source into Dest (which may be
// Source itself) and returns n, by 16-byte blocks that start 5 pixels apart:
// a block swaps its 5 pixels and writes its 16th byte back as it read it,
// which the next block (or the caller, after the last) writes again. Four
// blocks are read before any is written, so that in place a store rarely
// holds up the next load.
__attribute__((target("ssse3"))) int64_t SwapRBBlocks(uint8_t* Dest, const uint8_t* Source, int64_t Count) {
  const __m128i order = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15);
  int64_t i = 0;
  // Four blocks reach 61 bytes (21 pixels), one 16 bytes (6 pixels).
  for (; i + 21 <= Count; i += 20) {
    const uint8_t* s = Source + 3 * i;
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 15));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 30));
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 45));
    uint8_t* o = Dest + 3 * i;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_shuffle_epi8(a, order));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 15), _mm_shuffle_epi8(b, order));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 30), _mm_shuffle_epi8(c, order));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 45), _mm_shuffle_epi8(d, order));
  }
  for (; i + 6 <= Count; i += 5) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Source + 3 * i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Dest + 3 * i), _mm_shuffle_epi8(a, order));
  }
  return i;
}
#endif

// Source and Dest the same or apart (not overlapping otherwise).
void SwapRBInto(uint8_t* Dest, const uint8_t* Source, int64_t Count) {
  int64_t i = 0;
#if defined(__x86_64__) || defined(__i386__)
  if (gCpuSsse3) i = SwapRBBlocks(Dest, Source, Count);
#endif
  for (; i < Count; ++i) {
    const uint8_t r = Source[3 * i], g = Source[3 * i + 1], b = Source[3 * i + 2];
    Dest[3 * i] = b;
    Dest[3 * i + 1] = g;
    Dest[3 * i + 2] = r;
  }
}

}  // namespace

void IESwapRB(void* Pixels, int64_t Count) {
  SwapRBInto(static_cast<uint8_t*>(Pixels), static_cast<const uint8_t*>(Pixels), Count);
}

void IECopySwapRB(void* Dest, const void* Source, int64_t Count) {
  SwapRBInto(static_cast<uint8_t*>(Dest), static_cast<const uint8_t*>(Source), Count);
}

void IESwapRB48(void* Pixels, int64_t Count) {
  uint8_t* p = static_cast<uint8_t*>(Pixels);
  for (int64_t i = 0; i < Count; ++i, p += 6) {
    // Words may be unaligned: swap the byte pairs.
    IESwapByte(p[0], p[4]);
    IESwapByte(p[1], p[5]);
  }
}

void IESwapRBPalette(void* Palette, int32_t /*Unused*/, int64_t Count) { IESwapRB(Palette, Count); }

}  // namespace ie
