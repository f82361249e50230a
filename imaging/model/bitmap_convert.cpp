// TIEBitmap: pixel-format conversion (CopyAndConvertFormat and the
// PixelFormat setter) and the sRGB/CIELab pair.
//
// Every pair of formats has its own row loop (a template instantiated per
// pair, so there is no per-pixel dispatch). Pairs without a direct rule go
// through ie24RGB: the source is first converted into a temporary 24-bit copy
// (the caller's source is never changed), then the copy is converted.
//
// Values that do not fit the target (floats outside 0.0..1.0, stretched grey
// levels) are clamped to the target's range rather than wrapped.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <span>
#include <vector>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "imaging/model/bitmap_internal_p.h"
#include "imaging/model/cielab_p.h"
#include "imaging/model/iebitmap.h"
#include "imaging/model/threadpool.h"
#include "imaging/routines/bitmapcopy.h"
#include "imaging/routines/bwconvert.h"
#include "imaging/routines/convhelpers.h"
#include "imaging/routines/pixelhelpers.h"
#include "imaging/routines/quantizer.h"
#include "platform/core/exceptions.h"
#include "platform/graphics/bitmap.h"

namespace ie {

using namespace bitmap_internal;

namespace {

// ---------------------------------------------------------------------------
// Sample helpers

inline int32_t Gray16(uint32_t R, uint32_t G, uint32_t B) {
  return static_cast<int32_t>((212u * R + 713u * G + 75u * B) / 1000u);
}
inline float GrayF(uint32_t r, uint32_t g, uint32_t b) {
  return static_cast<float>((0.2126 * r + 0.7152 * g + 0.0722 * b) / 255.0);
}
inline float GrayF16(uint32_t R, uint32_t G, uint32_t B) {
  return static_cast<float>((0.2126 * R / 256.0 + 0.7152 * G / 256.0 + 0.0722 * B / 256.0) / 255.0);
}
// Trunc(f x 255) and Trunc(f x 65535) clamped to the target's range (NaN
// gives 0).
inline uint8_t T8(float f) {
  const double v = std::trunc(static_cast<double>(f) * 255.0);
  if (!(v > 0)) return 0;
  return v >= 255 ? 255 : static_cast<uint8_t>(v);
}
inline uint16_t T16(float f) {
  const double v = std::trunc(static_cast<double>(f) * 65535.0);
  if (!(v > 0)) return 0;
  return v >= 65535 ? 65535 : static_cast<uint16_t>(v);
}

// Ordered dithering of one 1-bit row: Level(x) gives 0..64 (IEOrderedLevel);
// a pixel is white when its level exceeds the matrix entry of its position.
template <typename LevelFn>
void OrderedRow(uint8_t* d, int32_t Width, int32_t y, LevelFn Level) {
  const int32_t bytes = (Width + 7) / 8;
  std::memset(d, 0, static_cast<size_t>(bytes));
  for (int32_t x = 0; x < Width; ++x) {
    if (Level(x) > IEBayerMatrix[x & 7][y & 7]) IESetBit(d, x, true);
  }
}

// Runs Pixel(source pixel, target pixel) over every pixel of every row.
template <int SrcBytes, int DstBytes, typename PixelFn>
void ForEachPixel(TIEBitmap* Src, TIEBitmap* Dst, PixelFn Pixel) {
  const int32_t W = Dst->Width(), H = Dst->Height();
  for (int32_t y = 0; y < H; ++y) {
    const auto* s = static_cast<const uint8_t*>(Src->GetScanLine(y));
    auto* d = static_cast<uint8_t*>(Dst->GetScanLine(y));
    if (!s || !d) continue;
    for (int32_t x = 0; x < W; ++x)
      Pixel(s + static_cast<int64_t>(x) * SrcBytes, d + static_cast<int64_t>(x) * DstBytes);
  }
}

// Runs Row(source row, target row, width) over every row. Large bitmaps
// whose rows stay put (not mapped from a file on access) are split into row
// bands on the processor cores; every row comes out the same either way.
// Cost is the work of one pixel in simple steps, for the choice of threads.
template <typename RowFn>
void ForEachRow(TIEBitmap* Src, TIEBitmap* Dst, int64_t Cost, RowFn Row) {
  const int32_t W = Dst->Width(), H = Dst->Height();
  const int32_t threads =
      Src->Location() == ieFile || Dst->Location() == ieFile ? 1 : IEBandThreads(static_cast<int64_t>(W) * H * Cost);
  if (threads <= 1) {
    for (int32_t y = 0; y < H; ++y) {
      const auto* s = static_cast<const uint8_t*>(Src->GetScanLine(y));
      auto* d = static_cast<uint8_t*>(Dst->GetScanLine(y));
      if (s && d) Row(s, d, W);
    }
    return;
  }
  std::vector<const uint8_t*> srcRows(static_cast<size_t>(H));
  std::vector<uint8_t*> dstRows(static_cast<size_t>(H));
  for (int32_t y = 0; y < H; ++y) {
    srcRows[static_cast<size_t>(y)] = static_cast<const uint8_t*>(Src->GetScanLine(y));
    dstRows[static_cast<size_t>(y)] = static_cast<uint8_t*>(Dst->GetScanLine(y));
  }
  IERunPieces(H, threads, 8 * threads, [&](int32_t First, int32_t Count) {
    for (int32_t y = First; y < First + Count; ++y) {
      const uint8_t* s = srcRows[static_cast<size_t>(y)];
      uint8_t* d = dstRows[static_cast<size_t>(y)];
      if (s && d) Row(s, d, W);
    }
  });
}

// ForEachPixel's work on row bands: Pixel must be free of shared state.
template <int SrcBytes, int DstBytes, typename PixelFn>
void ForEachPixelBands(TIEBitmap* Src, TIEBitmap* Dst, PixelFn Pixel) {
  ForEachRow(Src, Dst, 1, [Pixel](const uint8_t* s, uint8_t* d, int32_t W) {
    for (int32_t x = 0; x < W; ++x)
      Pixel(s + static_cast<int64_t>(x) * SrcBytes, d + static_cast<int64_t>(x) * DstBytes);
  });
}

// The same for a 1-bit source: Pixel(bit, target pixel).
template <int DstBytes, typename PixelFn>
void ForEachBit(TIEBitmap* Src, TIEBitmap* Dst, PixelFn Pixel) {
  const int32_t W = Dst->Width(), H = Dst->Height();
  for (int32_t y = 0; y < H; ++y) {
    const auto* s = static_cast<const uint8_t*>(Src->GetScanLine(y));
    auto* d = static_cast<uint8_t*>(Dst->GetScanLine(y));
    if (!s || !d) continue;
    for (int32_t x = 0; x < W; ++x) Pixel(IEGetBit(s, x), d + static_cast<int64_t>(x) * DstBytes);
  }
}

// A 1-bit target by ordered dithering: Level(source row, x) gives 0..64.
template <typename LevelFn>
void ToOrdered(TIEBitmap* Src, TIEBitmap* Dst, LevelFn Level) {
  const int32_t W = Dst->Width(), H = Dst->Height();
  for (int32_t y = 0; y < H; ++y) {
    const auto* s = static_cast<const uint8_t*>(Src->GetScanLine(y));
    auto* d = static_cast<uint8_t*>(Dst->GetScanLine(y));
    if (!s || !d) continue;
    OrderedRow(d, W, y, [&](int32_t x) { return Level(s, x); });
  }
}

inline void Put16(uint8_t* d, uint16_t v) { StoreAt<uint16_t>(d, v); }
inline uint16_t Get16(const uint8_t* s) { return LoadAt<uint16_t>(s); }
inline void PutF(uint8_t* d, float v) { StoreAt<float>(d, v); }
inline float GetF(const uint8_t* s) { return LoadAt<float>(s); }
inline void Put48(uint8_t* d, uint16_t r, uint16_t g, uint16_t b) { StoreAt<TRGB48>(d, IECreateRGB48(r, g, b)); }

void GrayRampPalette(TIEBitmap* Dst) {
  for (int32_t i = 0; i < 256; ++i) {
    const auto v = static_cast<uint8_t>(i);
    Dst->SetPalette(i, IECreateRGB(v, v, v));
  }
}

// The grey-to-24-bit stretch of BlackValue..WhiteValue onto 0..255. Returns
// false when there is no stretch (WhiteValue = BlackValue).
struct Stretch {
  double lo = 0, hi = 0, D = 0;
  explicit Stretch(TIEBitmap* Dst)
      : lo(std::trunc(Dst->BlackValue())),
        hi(std::trunc(Dst->WhiteValue())),
        D(Dst->WhiteValue() - Dst->BlackValue()) {}
  bool Active() const { return D != 0; }
  uint8_t operator()(double v) const {
    if (v <= lo)
      v = lo;
    else if (v >= hi)
      v = hi;
    const double r = std::trunc((v - lo) / D * 255.0);
    if (!(r > 0)) return 0;
    return r >= 255 ? 255 : static_cast<uint8_t>(r);
  }
};

void Threshold(TIEBitmap* Src, TIEBitmap* Dst) {
  TProgressRec Progress;
  IEThresholdTo1Bit(Src, Dst, -1, Progress);
}

// ---------------------------------------------------------------------------
// One function per source format. Each returns false when the pair has no
// direct rule (the caller then goes through ie24RGB).

bool From1g(TIEBitmap* S, TIEBitmap* D) {
  switch (D->PixelFormat()) {
    case ie8p:
      D->SetPalette(0, IECreateRGB(0, 0, 0));
      D->SetPalette(1, IECreateRGB(255, 255, 255));
      ForEachBit<1>(S, D, [](bool b, uint8_t* d) { *d = b ? 1 : 0; });
      return true;
    case ie8g: ForEachBit<1>(S, D, [](bool b, uint8_t* d) { *d = b ? 255 : 0; }); return true;
    case ie16g: ForEachBit<2>(S, D, [](bool b, uint8_t* d) { Put16(d, b ? 65535 : 0); }); return true;
    case ie24RGB: ForEachBit<3>(S, D, [](bool b, uint8_t* d) { d[0] = d[1] = d[2] = b ? 255 : 0; }); return true;
    case ie32f: ForEachBit<4>(S, D, [](bool b, uint8_t* d) { PutF(d, b ? 1.0f : 0.0f); }); return true;
    case ie48RGB:
      ForEachBit<6>(S, D, [](bool b, uint8_t* d) {
        const uint16_t v = b ? 65535 : 0;
        Put48(d, v, v, v);
      });
      return true;
    case ie32RGB:
      ForEachBit<4>(S, D, [](bool b, uint8_t* d) {
        d[0] = d[1] = d[2] = b ? 255 : 0;
        d[3] = 255;
      });
      return true;
    default: return false;
  }
}

bool From8p(TIEBitmap* S, TIEBitmap* D) {
  const TRGB* P = S->PaletteBuffer();
  if (!P) return true;  // no palette: nothing to read the colours from
  switch (D->PixelFormat()) {
    case ie1g:
      if (D->DefaultDitherMethod() == ieOrdered) {
        ToOrdered(S, D, [P](const uint8_t* s, int32_t x) {
          const TRGB& c = P[s[x]];
          return IEOrderedLevel(c.r, c.g, c.b);
        });
      } else {
        Threshold(S, D);
      }
      return true;
    case ie8g:
      ForEachPixel<1, 1>(S, D, [P](const uint8_t* s, uint8_t* d) {
        const TRGB& c = P[*s];
        *d = static_cast<uint8_t>(IEGrayLevel(c.r, c.g, c.b));
      });
      return true;
    case ie16g:
      ForEachPixel<1, 2>(S, D, [P](const uint8_t* s, uint8_t* d) {
        const TRGB& c = P[*s];
        Put16(d, static_cast<uint16_t>(Gray16(c.r * 257u, c.g * 257u, c.b * 257u)));
      });
      return true;
    case ie24RGB: ForEachPixel<1, 3>(S, D, [P](const uint8_t* s, uint8_t* d) { StoreAt<TRGB>(d, P[*s]); }); return true;
    case ie32f:
      ForEachPixel<1, 4>(S, D, [P](const uint8_t* s, uint8_t* d) {
        const TRGB& c = P[*s];
        PutF(d, GrayF(c.r, c.g, c.b));
      });
      return true;
    case ie48RGB:
      ForEachPixel<1, 6>(S, D, [P](const uint8_t* s, uint8_t* d) {
        const TRGB& c = P[*s];
        Put48(d, static_cast<uint16_t>(c.r * 257), static_cast<uint16_t>(c.g * 257), static_cast<uint16_t>(c.b * 257));
      });
      return true;
    case ie32RGB:
      ForEachPixel<1, 4>(S, D, [P](const uint8_t* s, uint8_t* d) {
        const TRGB& c = P[*s];
        StoreAt<TRGBA>(d, IECreateRGBA(c.r, c.g, c.b, 255));
      });
      return true;
    default: return false;
  }
}

bool From8g(TIEBitmap* S, TIEBitmap* D) {
  switch (D->PixelFormat()) {
    case ie1g:
      if (D->DefaultDitherMethod() == ieOrdered)
        ToOrdered(S, D, [](const uint8_t* s, int32_t x) { return IEOrderedGrayLevel(s[x]); });
      else
        Threshold(S, D);
      return true;
    case ie8p: {
      GrayRampPalette(D);
      const int64_t n = std::min(S->RowLen(), D->RowLen());
      for (int32_t y = 0; y < D->Height(); ++y) {
        const void* s = S->GetScanLine(y);
        void* d = D->GetScanLine(y);
        if (s && d && n > 0) std::memcpy(d, s, static_cast<size_t>(n));
      }
      return true;
    }
    case ie16g:
      ForEachPixel<1, 2>(S, D, [](const uint8_t* s, uint8_t* d) { Put16(d, static_cast<uint16_t>(*s * 257)); });
      return true;
    case ie24RGB: {
      const Stretch st(D);
      if (st.Active()) {
        ForEachPixel<1, 3>(S, D, [&st](const uint8_t* s, uint8_t* d) { d[0] = d[1] = d[2] = st(*s); });
        D->SetBlackValue(0);
        D->SetWhiteValue(0);
      } else {
        ForEachPixel<1, 3>(S, D, [](const uint8_t* s, uint8_t* d) { d[0] = d[1] = d[2] = *s; });
      }
      return true;
    }
    case ie32f:
      ForEachPixel<1, 4>(S, D, [](const uint8_t* s, uint8_t* d) { PutF(d, static_cast<float>(*s / 255.0)); });
      return true;
    case ie48RGB:
      ForEachPixel<1, 6>(S, D, [](const uint8_t* s, uint8_t* d) {
        const auto v = static_cast<uint16_t>(*s * 257);
        Put48(d, v, v, v);
      });
      return true;
    case ie32RGB:
      ForEachPixel<1, 4>(S, D, [](const uint8_t* s, uint8_t* d) {
        d[0] = d[1] = d[2] = *s;
        d[3] = 255;
      });
      return true;
    default: return false;
  }
}

bool From16g(TIEBitmap* S, TIEBitmap* D) {
  switch (D->PixelFormat()) {
    case ie1g:
      if (D->DefaultDitherMethod() == ieOrdered)
        ToOrdered(S, D, [](const uint8_t* s, int32_t x) {
          return IEOrderedGrayLevel(static_cast<uint8_t>(Get16(s + static_cast<int64_t>(x) * 2) >> 8));
        });
      else
        Threshold(S, D);
      return true;
    case ie8p:
      GrayRampPalette(D);
      ForEachPixel<2, 1>(S, D, [](const uint8_t* s, uint8_t* d) { *d = static_cast<uint8_t>(Get16(s) >> 8); });
      return true;
    case ie8g:
      ForEachPixel<2, 1>(S, D, [](const uint8_t* s, uint8_t* d) { *d = static_cast<uint8_t>(Get16(s) >> 8); });
      return true;
    case ie24RGB: {
      const Stretch st(D);
      if (st.Active()) {
        ForEachPixel<2, 3>(S, D, [&st](const uint8_t* s, uint8_t* d) { d[0] = d[1] = d[2] = st(Get16(s)); });
        D->SetBlackValue(0);
        D->SetWhiteValue(0);
      } else {
        ForEachPixel<2, 3>(
            S, D, [](const uint8_t* s, uint8_t* d) { d[0] = d[1] = d[2] = static_cast<uint8_t>(Get16(s) >> 8); });
      }
      return true;
    }
    case ie32f:
      ForEachPixel<2, 4>(S, D, [](const uint8_t* s, uint8_t* d) { PutF(d, static_cast<float>(Get16(s) / 65535.0)); });
      return true;
    case ie48RGB:
      ForEachPixel<2, 6>(S, D, [](const uint8_t* s, uint8_t* d) {
        const uint16_t v = Get16(s);
        Put48(d, v, v, v);
      });
      return true;
    case ie32RGB:
      ForEachPixel<2, 4>(S, D, [](const uint8_t* s, uint8_t* d) {
        d[0] = d[1] = d[2] = static_cast<uint8_t>(Get16(s) >> 8);
        d[3] = 255;
      });
      return true;
    default: return false;
  }
}

void Quantize(TIEBitmap* S, TIEBitmap* D) {
  TRGB map[256] = {};
  const int32_t ncol = std::clamp(D->PaletteUsed(), 1, 256);
  TIEQuantizer q(S, std::span<TRGB>(map, 256), ncol);
  for (int32_t i = 0; i < 256; ++i) D->SetPalette(i, map[i]);
  ForEachPixel<3, 1>(S, D, [&q](const uint8_t* s, uint8_t* d) {
    const int32_t idx = q.GetRGBIndex(LoadAt<TRGB>(s));
    *d = static_cast<uint8_t>(std::clamp(idx, 0, 255));
  });
}

#if defined(__x86_64__)
// One channel of 16 pixels from three loads of 16 bytes, each shuffled
// with its mask (-1 lanes give 0).
__attribute__((target("ssse3"))) inline __m128i Gather3(__m128i v0, __m128i v1, __m128i v2, __m128i m0, __m128i m1,
                                                        __m128i m2) {
  return _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(v0, m0), _mm_shuffle_epi8(v1, m1)), _mm_shuffle_epi8(v2, m2));
}

// gray8 of 16 pixels at a time with SSSE3 byte shuffles, for weights that
// are not negative and keep 255 x (their sum) within 16 bits: the weighted
// sum in 16-bit lanes, the division by 100 as ((sum >> 2) x 5243) >> 17
// (sum div 4 div 25, exact for every 16-bit sum), and the low byte of the
// quotient. Returns the pixels
// done.
__attribute__((target("ssse3"))) int32_t GrayRowSSSE3(const uint8_t* s, uint8_t* d, int32_t W, int32_t wr, int32_t wg,
                                                      int32_t wb) {
  // Blue, green and red bytes of 16 pixels gathered from the three loads.
  const __m128i b0 = _mm_setr_epi8(0, 3, 6, 9, 12, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m128i b1 = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, 2, 5, 8, 11, 14, -1, -1, -1, -1, -1);
  const __m128i b2 = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 1, 4, 7, 10, 13);
  const __m128i g0 = _mm_setr_epi8(1, 4, 7, 10, 13, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m128i g1 = _mm_setr_epi8(-1, -1, -1, -1, -1, 0, 3, 6, 9, 12, 15, -1, -1, -1, -1, -1);
  const __m128i g2 = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 2, 5, 8, 11, 14);
  const __m128i r0 = _mm_setr_epi8(2, 5, 8, 11, 14, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m128i r1 = _mm_setr_epi8(-1, -1, -1, -1, -1, 1, 4, 7, 10, 13, -1, -1, -1, -1, -1, -1);
  const __m128i r2 = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 3, 6, 9, 12, 15);
  const __m128i vr = _mm_set1_epi16(static_cast<int16_t>(wr)), vg = _mm_set1_epi16(static_cast<int16_t>(wg)),
                vb = _mm_set1_epi16(static_cast<int16_t>(wb));
  const __m128i div = _mm_set1_epi16(5243), low = _mm_set1_epi16(0xFF), zero = _mm_setzero_si128();
  auto grey8 = [&](__m128i r, __m128i g, __m128i b) {
    const __m128i sum =
        _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(r, vr), _mm_mullo_epi16(g, vg)), _mm_mullo_epi16(b, vb));
    return _mm_and_si128(_mm_srli_epi16(_mm_mulhi_epu16(_mm_srli_epi16(sum, 2), div), 1), low);
  };
  int32_t x = 0;
  for (; x + 16 <= W; x += 16, s += 48) {
    const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16));
    const __m128i v2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 32));
    const __m128i b = Gather3(v0, v1, v2, b0, b1, b2), g = Gather3(v0, v1, v2, g0, g1, g2),
                  r = Gather3(v0, v1, v2, r0, r1, r2);
    const __m128i lo = grey8(_mm_unpacklo_epi8(r, zero), _mm_unpacklo_epi8(g, zero), _mm_unpacklo_epi8(b, zero));
    const __m128i hi = grey8(_mm_unpackhi_epi8(r, zero), _mm_unpackhi_epi8(g, zero), _mm_unpackhi_epi8(b, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x), _mm_packus_epi16(lo, hi));
  }
  return x;
}

bool HasSSSE3() {
  static const bool has = __builtin_cpu_supports("ssse3");
  return has;
}

// 24 to 32 bits, 16 pixels (48 bytes read, 64 written) at a time: each
// quarter of the 48 bytes is brought to the low 12 bytes of a register,
// spread to four pixels of 4 bytes and given alpha 255. Returns the pixels
// done; nothing outside the W pixels of either row is read or written.
__attribute__((target("ssse3"))) int32_t Row24To32SSSE3(const uint8_t* s, uint8_t* d, int32_t W) {
  const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
  const __m128i alpha = _mm_set1_epi32(static_cast<int32_t>(0xFF000000u));
  int32_t x = 0;
  for (; x + 16 <= W; x += 16, s += 48, d += 64) {
    const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16));
    const __m128i v2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 32));
    const __m128i q0 = v0, q1 = _mm_alignr_epi8(v1, v0, 12), q2 = _mm_alignr_epi8(v2, v1, 8),
                  q3 = _mm_srli_si128(v2, 4);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_or_si128(_mm_shuffle_epi8(q0, spread), alpha));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 16), _mm_or_si128(_mm_shuffle_epi8(q1, spread), alpha));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 32), _mm_or_si128(_mm_shuffle_epi8(q2, spread), alpha));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 48), _mm_or_si128(_mm_shuffle_epi8(q3, spread), alpha));
  }
  return x;
}

// 32 to 24 bits, 16 pixels (64 bytes read, 48 written) at a time: each
// 16-byte load loses its alpha bytes into its low 12 bytes, and the four
// 12-byte runs are joined into three stores. Returns the pixels done.
__attribute__((target("ssse3"))) int32_t Row32To24SSSE3(const uint8_t* s, uint8_t* d, int32_t W) {
  const __m128i pack = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  int32_t x = 0;
  for (; x + 16 <= W; x += 16, s += 64, d += 48) {
    const __m128i a = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s)), pack);
    const __m128i b = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16)), pack);
    const __m128i c = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 32)), pack);
    const __m128i e = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 48)), pack);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_or_si128(a, _mm_slli_si128(b, 12)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 16), _mm_or_si128(_mm_srli_si128(b, 4), _mm_slli_si128(c, 8)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 32), _mm_or_si128(_mm_srli_si128(c, 8), _mm_slli_si128(e, 4)));
  }
  return x;
}
#endif

// A row of 24-bit pixels to 32 bits (alpha byte 255), and back (the alpha
// byte dropped): by 16 pixels with SSSE3 where the processor has it, the
// rest pixel by pixel.
void Row24To32(const uint8_t* s, uint8_t* d, int32_t W) {
  int32_t x = 0;
#if defined(__x86_64__)
  if (HasSSSE3()) x = Row24To32SSSE3(s, d, W);
#endif
  for (s += static_cast<int64_t>(x) * 3, d += static_cast<int64_t>(x) * 4; x < W; ++x, s += 3, d += 4) {
    d[0] = s[0];
    d[1] = s[1];
    d[2] = s[2];
    d[3] = 255;
  }
}

void Row32To24(const uint8_t* s, uint8_t* d, int32_t W) {
  int32_t x = 0;
#if defined(__x86_64__)
  if (HasSSSE3()) x = Row32To24SSSE3(s, d, W);
#endif
  for (s += static_cast<int64_t>(x) * 4, d += static_cast<int64_t>(x) * 3; x < W; ++x, s += 4, d += 3) {
    d[0] = s[0];
    d[1] = s[1];
    d[2] = s[2];
  }
}

// gray8 of a row of 24-bit pixels.
void GrayRow(const uint8_t* s, uint8_t* d, int32_t W) {
  const int32_t wr = IEGrayWeightRed, wg = IEGrayWeightGreen, wb = IEGrayWeightBlue;
  int32_t x = 0;
#if defined(__x86_64__)
  if (HasSSSE3() && wr >= 0 && wg >= 0 && wb >= 0 && 255 * (int64_t{wr} + wg + wb) <= 65535)
    x = GrayRowSSSE3(s, d, W, wr, wg, wb);
#endif
  for (s += static_cast<int64_t>(x) * 3; x < W; ++x, s += 3)
    d[x] = static_cast<uint8_t>((s[2] * wr + s[1] * wg + s[0] * wb) / 100);
}

bool From24(TIEBitmap* S, TIEBitmap* D) {
  // TRGB is blue, green, red in memory.
  switch (D->PixelFormat()) {
    case ie1g:
      if (D->DefaultDitherMethod() == ieOrdered) {
        ToOrdered(S, D, [](const uint8_t* s, int32_t x) {
          const uint8_t* p = s + static_cast<int64_t>(x) * 3;
          return IEOrderedLevel(p[2], p[1], p[0]);
        });
      } else {
        Threshold(S, D);
      }
      return true;
    case ie8p: Quantize(S, D); return true;
    case ie8g: ForEachRow(S, D, 1, GrayRow); return true;
    case ie16g:
      ForEachPixel<3, 2>(S, D, [](const uint8_t* s, uint8_t* d) {
        Put16(d, static_cast<uint16_t>(Gray16(s[2] * 257u, s[1] * 257u, s[0] * 257u)));
      });
      return true;
    case ie32f:
      ForEachPixel<3, 4>(S, D, [](const uint8_t* s, uint8_t* d) { PutF(d, GrayF(s[2], s[1], s[0])); });
      return true;
    case ieCMYK:
      ForEachPixel<3, 4>(S, D, [](const uint8_t* s, uint8_t* d) { StoreAt<TCMYK>(d, IERGBToCMYK(LoadAt<TRGB>(s))); });
      return true;
    case ie48RGB:
      ForEachPixel<3, 6>(S, D, [](const uint8_t* s, uint8_t* d) {
        Put48(d, static_cast<uint16_t>(s[2] * 257), static_cast<uint16_t>(s[1] * 257),
              static_cast<uint16_t>(s[0] * 257));
      });
      return true;
    case ieCIELab: ForEachRow(S, D, 40, cielab_detail::RGBRowToLab); return true;
    case ie32RGB: ForEachRow(S, D, 1, Row24To32); return true;
    default: return false;
  }
}

bool From32f(TIEBitmap* S, TIEBitmap* D) {
  switch (D->PixelFormat()) {
    case ie1g:
      if (D->DefaultDitherMethod() == ieOrdered)
        ToOrdered(S, D, [](const uint8_t* s, int32_t x) {
          return IEOrderedGrayLevel(T8(GetF(s + static_cast<int64_t>(x) * 4)));
        });
      else
        Threshold(S, D);
      return true;
    case ie8p:
      GrayRampPalette(D);
      ForEachPixel<4, 1>(S, D, [](const uint8_t* s, uint8_t* d) { *d = T8(GetF(s)); });
      return true;
    case ie8g: ForEachPixel<4, 1>(S, D, [](const uint8_t* s, uint8_t* d) { *d = T8(GetF(s)); }); return true;
    case ie16g: ForEachPixel<4, 2>(S, D, [](const uint8_t* s, uint8_t* d) { Put16(d, T16(GetF(s))); }); return true;
    case ie24RGB:
      ForEachPixel<4, 3>(S, D, [](const uint8_t* s, uint8_t* d) { d[0] = d[1] = d[2] = T8(GetF(s)); });
      return true;
    case ie48RGB:
      ForEachPixel<4, 6>(S, D, [](const uint8_t* s, uint8_t* d) {
        const uint16_t v = T16(GetF(s));
        Put48(d, v, v, v);
      });
      return true;
    case ie32RGB:
      ForEachPixel<4, 4>(S, D, [](const uint8_t* s, uint8_t* d) {
        d[0] = d[1] = d[2] = T8(GetF(s));
        d[3] = 255;
      });
      return true;
    default: return false;
  }
}

bool FromCMYK(TIEBitmap* S, TIEBitmap* D) {
  switch (D->PixelFormat()) {
    case ie24RGB:
      ForEachPixel<4, 3>(S, D, [](const uint8_t* s, uint8_t* d) { StoreAt<TRGB>(d, IECMYKToRGB(LoadAt<TCMYK>(s))); });
      return true;
    case ie32RGB:
      ForEachPixel<4, 4>(S, D, [](const uint8_t* s, uint8_t* d) {
        const TRGB c = IECMYKToRGB(LoadAt<TCMYK>(s));
        StoreAt<TRGBA>(d, IECreateRGBA(c.r, c.g, c.b, 255));
      });
      return true;
    default: return false;
  }
}

bool From48(TIEBitmap* S, TIEBitmap* D) {
  // TRGB48 is red, green, blue words.
  switch (D->PixelFormat()) {
    case ie1g:
      if (D->DefaultDitherMethod() != ieOrdered) return false;  // threshold through ie24RGB
      ToOrdered(S, D, [](const uint8_t* s, int32_t x) {
        const TRGB48 c = LoadAt<TRGB48>(s + static_cast<int64_t>(x) * 6);
        return IEOrderedLevel(static_cast<uint8_t>(c.r >> 8), static_cast<uint8_t>(c.g >> 8),
                              static_cast<uint8_t>(c.b >> 8));
      });
      return true;
    case ie8g:
      ForEachPixel<6, 1>(S, D, [](const uint8_t* s, uint8_t* d) {
        const TRGB48 c = LoadAt<TRGB48>(s);
        *d = static_cast<uint8_t>(IEGrayLevel(static_cast<uint8_t>(c.r >> 8), static_cast<uint8_t>(c.g >> 8),
                                              static_cast<uint8_t>(c.b >> 8)));
      });
      return true;
    case ie16g:
      ForEachPixel<6, 2>(S, D, [](const uint8_t* s, uint8_t* d) {
        const TRGB48 c = LoadAt<TRGB48>(s);
        Put16(d, static_cast<uint16_t>(Gray16(c.r, c.g, c.b)));
      });
      return true;
    case ie24RGB:
      ForEachPixelBands<6, 3>(S, D, [](const uint8_t* s, uint8_t* d) {
        const TRGB48 c = LoadAt<TRGB48>(s);
        StoreAt<TRGB>(d, IECreateRGB(static_cast<uint8_t>(c.r >> 8), static_cast<uint8_t>(c.g >> 8),
                                     static_cast<uint8_t>(c.b >> 8)));
      });
      return true;
    case ie32f:
      ForEachPixel<6, 4>(S, D, [](const uint8_t* s, uint8_t* d) {
        const TRGB48 c = LoadAt<TRGB48>(s);
        PutF(d, GrayF16(c.r, c.g, c.b));
      });
      return true;
    case ie32RGB:
      ForEachPixel<6, 4>(S, D, [](const uint8_t* s, uint8_t* d) {
        const TRGB48 c = LoadAt<TRGB48>(s);
        StoreAt<TRGBA>(d, IECreateRGBA(static_cast<uint8_t>(c.r >> 8), static_cast<uint8_t>(c.g >> 8),
                                       static_cast<uint8_t>(c.b >> 8), 255));
      });
      return true;
    default: return false;
  }
}

bool FromCIELab(TIEBitmap* S, TIEBitmap* D) {
  switch (D->PixelFormat()) {
    case ie24RGB:
      ForEachRow(S, D, 20, [](const uint8_t* s, uint8_t* d, int32_t W) { cielab_detail::LabRowToRGB(s, d, 3, W); });
      return true;
    case ie32RGB:
      ForEachRow(S, D, 20, [](const uint8_t* s, uint8_t* d, int32_t W) { cielab_detail::LabRowToRGB(s, d, 4, W); });
      return true;
    default: return false;
  }
}

bool From32RGB(TIEBitmap* S, TIEBitmap* D) {
  if (D->PixelFormat() != ie24RGB) return false;
  ForEachRow(S, D, 1, Row32To24);
  return true;
}

// Converts the pixels of S into D (same size, other format). Returns false
// when the pair has no direct rule.
bool ConvertDirect(TIEBitmap* S, TIEBitmap* D) {
  switch (S->PixelFormat()) {
    case ie1g: return From1g(S, D);
    case ie8p: return From8p(S, D);
    case ie8g: return From8g(S, D);
    case ie16g: return From16g(S, D);
    case ie24RGB: return From24(S, D);
    case ie32f: return From32f(S, D);
    case ieCMYK: return FromCMYK(S, D);
    case ie48RGB: return From48(S, D);
    case ieCIELab: return FromCIELab(S, D);
    case ie32RGB: return From32RGB(S, D);
    default: return false;
  }
}

bool IsRealFormat(TIEPixelFormat pf) { return pf != ienull && pf != ieVirtual && pf < IEPixelFormatCount; }

void ConvertPixels(TIEBitmap* S, TIEBitmap* D) {
  const TIEPixelFormat sf = S->PixelFormat(), df = D->PixelFormat();
  if (sf == df || !IsRealFormat(sf) || !IsRealFormat(df)) return;
  {
    AccessScope sa(S, TIEDataAccess{iedRead});
    AccessScope da(D, TIEDataAccess{iedWrite});
    if (ConvertDirect(S, D)) return;
  }
  if (sf == ie24RGB) return;  // every pair from ie24RGB has a rule
  // Through a temporary 24-bit copy; the caller's source stays as it is.
  TIEBitmap T;
  T.SetLocation(D->Location() == ieTBitmap ? ieMemory : D->Location());
  if (!T.Allocate(S->Width(), S->Height(), ie24RGB)) return;
  {
    AccessScope sa(S, TIEDataAccess{iedRead});
    AccessScope ta(&T, TIEDataAccess{iedWrite});
    ConvertDirect(S, &T);
  }
  AccessScope ta(&T, TIEDataAccess{iedRead});
  AccessScope da(D, TIEDataAccess{iedWrite});
  ConvertDirect(&T, D);
}

}  // namespace

// ---------------------------------------------------------------------------
// CopyAndConvertFormat

void TIEBitmap::CopyAndConvertFormat(TIEBitmap* Source) {
  if (!Source || Source == this) return;
  if (fLocation == ieTBitmap) return;
  if (Width() != Source->Width() || Height() != Source->Height()) return;
  if (Source->PixelFormat() != ienull) ConvertPixels(Source, this);
  if (Source->HasAlphaChannel()) {
    if (TIEBitmap* a = AlphaChannel()) a->Assign(Source->AlphaChannelOpt());
  }
}

// ---------------------------------------------------------------------------
// PixelFormat setter

void TIEBitmap::SetPixelFormat(TIEPixelFormat Value) {
  if (Value == PixelFormat()) return;
  if (fLocation != ieTBitmap) {
    TIEBitmap T;
    const TIEBitmapOrigin origin = fOrigin;
    const TIERenderVirtualPixel onRender = OnRenderVirtualPixel;
    SwitchTo(&T);
    fOrigin = origin;
    OnRenderVirtualPixel = onRender;
    fFullReallocate = true;
    Allocate(T.fWidth, T.fHeight, Value);  // a failure leaves the image empty
    try {
      // The pixels are converted; the alpha channel, which a new format
      // does not change, is handed over rather than copied, so the peak is
      // the two pixel buffers and one alpha channel.
      if (T.fPixelFormat != ienull && !IsEmpty()) {
        ConvertPixels(&T, this);
        if (T.fAlphaChannel) fAlphaChannel = std::move(T.fAlphaChannel);
      }
    } catch (...) {
      // A converter that raises (one that is not available) leaves the
      // image as it was: the old pixels come back, the new storage goes.
      T.SwitchTo(this);
      throw;
    }
    return;
  }

  // A platform bitmap is converted in place, and only for three cases.
  if (fBitmap && fBitmap->Width() > 0 && fBitmap->Height() > 0) {
    const TPixelFormat pf = fBitmap->PixelFormat();
    if (pf == pf1bit && Value == ie24RGB) {
      std::unique_ptr<TBitmap> copy = IECloneTBitmap(fBitmap);
      TProgressRec Progress;
      IEConvertTBitmap1To24(copy.get(), fBitmap, Progress);
    } else if (pf == pf24bit && Value == ie1g) {
      TIEBitmap T;
      T.EncapsulateTBitmap(fBitmap, true);
      TProgressRec Progress;
      if (fDefaultDitherMethod == ieOrdered)
        IEConvertToBWOrdered(&T, Progress);
      else
        IEConvertToBWThreshold(&T, -1, Progress);
    } else if (pf == pf24bit && Value == ie8g) {
      TIEBitmap T;
      T.AssignImage(this);
      T.SetPixelFormat(ie8g);
      AssignImage(&T);
    }
  } else if (fBitmap) {
    if (Value == ie1g)
      fBitmap->SetPixelFormat(pf1bit);
    else if (Value == ie24RGB)
      fBitmap->SetPixelFormat(pf24bit);
  }
  fPixelFormat = Value;
  fBitCount = IEBitsPerPixel[Value];
  fChannelCount = IEChannelsPerPixel[Value];
  fRowLen = IEBitmapRowLen(fWidth, fBitCount, fBitAlignment);
  if (fBitmap) fRowLen = std::min(fRowLen, fBitmap->RowLength());
  BuildBitmapScanlines();
}

}  // namespace ie
