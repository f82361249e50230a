// TIEBitmap: the row loops of a draw into a 24-bit bitmap - the per-format
// row renderers, the pixel readers they draw through, and the combine and
// gather kernels of the plain 24- and 32-bit rows. RenderToTIEBitmap
// (bitmap_render.cpp) clips and builds the coordinate tables, then calls one
// renderer per layer on every repaint, so these loops only index tables and
// rows.
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "imaging/model/bitmap_internal_p.h"
#include "imaging/model/iebitmap.h"
#include "imaging/model/renderops.h"
#include "imaging/model/threadpool.h"
#include "imaging/routines/pixelhelpers.h"

namespace ie {

using namespace bitmap_internal;

namespace {

constexpr int32_t kNoOffsets[4] = {0, 0, 0, 0};

// What every row loop needs to know about the destination and the mapping.
struct RowJob {
  void** Rows;  // destination row table, or null
  TIEBitmap* Dest;
  const int32_t* XL;  // XL[x - X1]
  const int32_t* YL;  // YL[y - Y1]
  int32_t X1, Y1, X2, Y2;
  bool Solid;  // SolidBackground, and a row table to copy from

  uint8_t* DestRow(int32_t y) const { return static_cast<uint8_t*>(Rows ? Rows[y] : Dest->GetScanLine(y)); }
  // True when a memory bitmap's rows lie bottom-up: the row loops then walk
  // from Y2 to Y1, so that the rows they copy and combine follow one another
  // forward through memory, as the processor's prefetch expects.
  bool LastRowFirst() const { return Y2 > Y1 && Dest->Location() == ieMemory && DestRow(Y1 + 1) < DestRow(Y1); }
};

// Runs Draw(job) over the job's rows, in pieces on the library's threads
// when the rows hold enough work (BytesPerRow bytes moved per row) and the
// destination and the sources (Src, and Alpha when given) keep their rows in
// memory (a temporary file's rows are mapped one at a time). Rows are drawn
// independently of one another, so the bytes are those of one pass.
template <class F>
void InRowPieces(const RowJob& j, TIEBitmap* Src, TIEBitmap* Alpha, int64_t BytesPerRow, F Draw) {
  const int32_t count = j.Y2 - j.Y1 + 1;
  const bool inMemory =
      j.Dest->Location() != ieFile && Src->Location() != ieFile && (Alpha == nullptr || Alpha->Location() != ieFile);
  const int32_t threads = inMemory && count > 1 ? IEBandThreads(BytesPerRow * count) : 1;
  if (threads <= 1) {
    Draw(j);
    return;
  }
  IERunPieces(count, threads, threads * 4, [&](int32_t First, int32_t Number) {
    RowJob piece = j;
    piece.Y1 = j.Y1 + First;
    piece.Y2 = piece.Y1 + Number - 1;
    if (piece.YL) piece.YL = j.YL + First;
    Draw(piece);
  });
}

// Draws rows Y1..Y2 with an opaque store. F supplies source pixels: Begin(sy)
// (false: nothing to draw on this row) and At(sx). Put combines the source
// pixel into the destination pixel.
template <class F, class Put>
void DrawOpaqueRows(const RowJob& j, F& f, Put put, bool Duplicate) {
  const int64_t rowLen = j.Dest->RowLen();
  const int32_t n = j.X2 - j.X1 + 1;
  int32_t prevSrc = -1;
  uint8_t* prevDst = nullptr;
  for (int32_t y = j.Y1; y <= j.Y2; ++y) {
    const int32_t sy = j.YL[y - j.Y1];
    uint8_t* drow = j.DestRow(y);
    if (!drow) {
      prevDst = nullptr;
      continue;
    }
    if (Duplicate && j.Solid && prevDst && sy == prevSrc) {
      std::memcpy(drow, prevDst, static_cast<size_t>(rowLen));
      prevDst = drow;
      continue;
    }
    if (!f.Begin(sy)) {
      prevDst = nullptr;
      continue;
    }
    TRGB* d = reinterpret_cast<TRGB*>(drow) + j.X1;
    for (int32_t i = 0; i < n; ++i) put(d[i], f.At(j.XL[i]), y);
    prevSrc = sy;
    prevDst = drow;
  }
}

// Draws rows Y1..Y2 with the alpha-weighted combine: the weight of a pixel is
// min(Transparency, alpha) when Alpha is given, else Transparency.
template <class F, class Put>
void DrawAlphaRows(const RowJob& j, F& f, Put put, int32_t Transparency, TIEBitmap* Alpha, bool Duplicate) {
  const int64_t rowLen = j.Dest->RowLen();
  const int32_t n = j.X2 - j.X1 + 1;
  const int32_t T = std::clamp(Transparency, 0, 255);
  int32_t prevSrc = -1;
  uint8_t* prevDst = nullptr;
  for (int32_t y = j.Y1; y <= j.Y2; ++y) {
    const int32_t sy = j.YL[y - j.Y1];
    uint8_t* drow = j.DestRow(y);
    if (!drow) {
      prevDst = nullptr;
      continue;
    }
    if (Duplicate && j.Solid && prevDst && sy == prevSrc) {
      std::memcpy(drow, prevDst, static_cast<size_t>(rowLen));
      prevDst = drow;
      continue;
    }
    if (!f.Begin(sy)) {
      prevDst = nullptr;
      continue;
    }
    TRGB* d = reinterpret_cast<TRGB*>(drow) + j.X1;
    if (Alpha) {
      const uint8_t* arow = static_cast<const uint8_t*>(Alpha->GetScanLine(sy));
      if (!arow) {
        prevDst = nullptr;
        continue;
      }
      for (int32_t i = 0; i < n; ++i) {
        const int32_t sx = j.XL[i];
        const int32_t a = arow[sx];
        const int32_t w = a < T ? a : T;
        if (w == 0) continue;
        TRGB p = d[i];
        put(p, f.At(sx), y);
        IECombineRGB(&d[i], p, w);
      }
    } else if (T > 0) {
      for (int32_t i = 0; i < n; ++i) {
        TRGB p = d[i];
        put(p, f.At(j.XL[i]), y);
        IECombineRGB(&d[i], p, T);
      }
    }
    prevSrc = sy;
    prevDst = drow;
  }
}

// The alpha-weighted combine of one row run where consecutive destination
// pixels show consecutive source pixels (a one-to-one column mapping), the
// view's common case: Bpp-byte source pixels (3 or 4), weights min(T, alpha)
// or T. Written as plain loops over a block of weights so the compiler can
// vectorise them; blocks whose weights are all 0 are skipped.
template <int Bpp>
void CombineRunScalar(uint8_t* __restrict d, const uint8_t* __restrict s, const uint8_t* __restrict a, int32_t n,
                      int32_t T) {
  constexpr int32_t kBlock = 64;
  uint8_t w[kBlock];
  for (int32_t i0 = 0; i0 < n; i0 += kBlock) {
    const int32_t m = std::min(kBlock, n - i0);
    uint32_t any = 0;
    if (a) {
      for (int32_t i = 0; i < m; ++i) {
        const uint8_t v = a[i0 + i];
        w[i] = static_cast<uint8_t>(v < T ? v : T);
        any |= w[i];
      }
    } else {
      std::memset(w, T, static_cast<size_t>(m));
      any = static_cast<uint32_t>(T);
    }
    if (any == 0) continue;
    uint8_t* dp = d + static_cast<size_t>(i0) * 3;
    const uint8_t* sp = s + static_cast<size_t>(i0) * Bpp;
    // Weights and source channels laid out byte for byte like the
    // destination, so the combine is one contiguous loop.
    // Each step stores four bytes, the fourth overwritten by the next step
    // (one spare byte at the end).
    uint8_t wx[kBlock * 3 + 1];
    uint8_t sx[kBlock * 3 + 1];
    for (int32_t i = 0; i < m; ++i) {
      const uint32_t ww = w[i] * 0x01010101u;
      std::memcpy(wx + i * 3, &ww, 4);
    }
    const uint8_t* sc = sp;
    if constexpr (Bpp == 4) {
      for (int32_t i = 0; i < m; ++i) std::memcpy(sx + i * 3, sp + i * 4, 4);
      sc = sx;
    }
    const int32_t bytes = m * 3;
    for (int32_t k = 0; k < bytes; ++k) {
      const int16_t dv = dp[k];
      dp[k] = static_cast<uint8_t>(dv + static_cast<int16_t>((static_cast<int16_t>(sc[k] - dv) * wx[k]) >> 8));
    }
  }
}

#if defined(__x86_64__)
// Twelve bytes (four 3-byte pixels) into the low bytes of a register.
inline __m128i Load12(const uint8_t* p) {
  uint64_t lo;
  uint32_t hi;
  std::memcpy(&lo, p, 8);
  std::memcpy(&hi, p + 8, 4);
  return _mm_unpacklo_epi64(_mm_cvtsi64_si128(static_cast<int64_t>(lo)), _mm_cvtsi32_si128(static_cast<int>(hi)));
}

// The same four pixels at a time with SSSE3 byte shuffles: the 3-byte
// destination (and source) pixels are spread to 4-byte lanes, combined in
// 16-bit lanes and packed back. (s - d) x w >> 8 is taken as the high half
// of (2 (s - d)) x (w << 7), which floors like the scalar shift and keeps
// both factors inside 16 bits. Returns the number of pixels done.
template <int Bpp>
__attribute__((target("ssse3"))) int32_t CombineRunSSSE3(uint8_t* d, const uint8_t* s, const uint8_t* a, int32_t n,
                                                         int32_t T) {
  const __m128i spread3 = _mm_setr_epi8(0, 1, 2, -128, 3, 4, 5, -128, 6, 7, 8, -128, 9, 10, 11, -128);
  const __m128i spread4 = _mm_setr_epi8(0, 1, 2, -128, 4, 5, 6, -128, 8, 9, 10, -128, 12, 13, 14, -128);
  const __m128i spreadW = _mm_setr_epi8(0, 0, 0, -128, 1, 1, 1, -128, 2, 2, 2, -128, 3, 3, 3, -128);
  const __m128i pack = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -128, -128, -128, -128);
  const __m128i tv = _mm_set1_epi8(static_cast<char>(T));
  const __m128i zero = _mm_setzero_si128();
  int32_t i = 0;
  for (; i + 4 <= n; i += 4) {
    __m128i wv;
    if (a) {
      uint32_t a4;
      std::memcpy(&a4, a + i, 4);
      wv = _mm_min_epu8(_mm_cvtsi32_si128(static_cast<int>(a4)), tv);
    } else {
      wv = _mm_cvtsi32_si128(static_cast<int>(static_cast<uint32_t>(T) * 0x01010101u));
    }
    if (_mm_cvtsi128_si32(wv) == 0) continue;
    uint8_t* dp = d + static_cast<size_t>(i) * 3;
    const __m128i dv = _mm_shuffle_epi8(Load12(dp), spread3);
    __m128i sv;
    if constexpr (Bpp == 4)
      sv = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + static_cast<size_t>(i) * 4)), spread4);
    else
      sv = _mm_shuffle_epi8(Load12(s + static_cast<size_t>(i) * 3), spread3);
    const __m128i ww = _mm_shuffle_epi8(wv, spreadW);
    const __m128i dlo = _mm_unpacklo_epi8(dv, zero), dhi = _mm_unpackhi_epi8(dv, zero);
    const __m128i slo = _mm_unpacklo_epi8(sv, zero), shi = _mm_unpackhi_epi8(sv, zero);
    const __m128i wlo = _mm_slli_epi16(_mm_unpacklo_epi8(ww, zero), 7);
    const __m128i whi = _mm_slli_epi16(_mm_unpackhi_epi8(ww, zero), 7);
    const __m128i rlo = _mm_add_epi16(dlo, _mm_mulhi_epi16(_mm_slli_epi16(_mm_sub_epi16(slo, dlo), 1), wlo));
    const __m128i rhi = _mm_add_epi16(dhi, _mm_mulhi_epi16(_mm_slli_epi16(_mm_sub_epi16(shi, dhi), 1), whi));
    const __m128i r = _mm_shuffle_epi8(_mm_packus_epi16(rlo, rhi), pack);
    const int64_t lo = _mm_cvtsi128_si64(r);
    const int hi = _mm_cvtsi128_si32(_mm_srli_si128(r, 8));
    std::memcpy(dp, &lo, 8);
    std::memcpy(dp + 8, &hi, 4);
  }
  return i;
}

constexpr int kMixed32 = 0, kFull32 = 1;

// The combine of 32 destination bytes dv with 32 source bytes sv at the
// weights ww (one a byte): d + ((s - d) x w >> 8) byte for byte, taken as
// the high half of (2 (s - d)) x (w << 7) in 16-bit lanes.
__attribute__((target("avx2"), always_inline)) inline __m256i CombineBytes32(__m256i dv, __m256i sv, __m256i ww) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i dlo = _mm256_unpacklo_epi8(dv, zero), dhi = _mm256_unpackhi_epi8(dv, zero);
  const __m256i slo = _mm256_unpacklo_epi8(sv, zero), shi = _mm256_unpackhi_epi8(sv, zero);
  const __m256i wlo = _mm256_slli_epi16(_mm256_unpacklo_epi8(ww, zero), 7);
  const __m256i whi = _mm256_slli_epi16(_mm256_unpackhi_epi8(ww, zero), 7);
  const __m256i rlo = _mm256_add_epi16(dlo, _mm256_mulhi_epi16(_mm256_slli_epi16(_mm256_sub_epi16(slo, dlo), 1), wlo));
  const __m256i rhi = _mm256_add_epi16(dhi, _mm256_mulhi_epi16(_mm256_slli_epi16(_mm256_sub_epi16(shi, dhi), 1), whi));
  return _mm256_packus_epi16(rlo, rhi);
}

// The same at weight 255 on every byte: s - 1 where s > d, s elsewhere.
__attribute__((target("avx2"), always_inline)) inline __m256i CombineFullBytes32(__m256i dv, __m256i sv) {
  const __m256i notAbove = _mm256_cmpeq_epi8(_mm256_max_epu8(sv, dv), dv);
  return _mm256_sub_epi8(sv, _mm256_andnot_si256(notAbove, _mm256_set1_epi8(1)));
}

// Eight pixels at weight 255: d + floor((s - d) x 255 / 256) is s - 1 where
// s > d and s elsewhere, byte by byte on the packed pixels. Reads 32 bytes
// at dp (and 32 source bytes), writes 24.
template <int Bpp>
__attribute__((target("avx2"), always_inline)) inline void CombineFull8(uint8_t* dp, const uint8_t* sp) {
  const __m256i dv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dp));
  __m256i sv;
  if constexpr (Bpp == 4)
    sv = _mm256_permutevar8x32_epi32(
        _mm256_shuffle_epi8(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sp)),
            _mm256_broadcastsi128_si256(_mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -128, -128, -128, -128))),
        _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7));
  else
    sv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sp));
  const __m256i r = CombineFullBytes32(dv, sv);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dp), _mm256_castsi256_si128(r));
  const int64_t tail = _mm_cvtsi128_si64(_mm256_extracti128_si256(r, 1));
  std::memcpy(dp + 16, &tail, 8);
}

// The same eight pixels at a time with AVX2: each 128-bit lane does what
// the SSSE3 loop does for four pixels (pixels 0-3 in the low lane, 4-7 in
// the high one), so the results are the same bytes.
template <int Bpp>
__attribute__((target("avx2"))) int32_t CombineRunAVX2(uint8_t* d, const uint8_t* s, const uint8_t* a, int32_t n,
                                                       int32_t T) {
  const __m256i spread3 =
      _mm256_broadcastsi128_si256(_mm_setr_epi8(0, 1, 2, -128, 3, 4, 5, -128, 6, 7, 8, -128, 9, 10, 11, -128));
  const __m256i spread4 =
      _mm256_broadcastsi128_si256(_mm_setr_epi8(0, 1, 2, -128, 4, 5, 6, -128, 8, 9, 10, -128, 12, 13, 14, -128));
  const __m256i spreadW = _mm256_setr_epi8(0, 0, 0, -128, 1, 1, 1, -128, 2, 2, 2, -128, 3, 3, 3, -128,  //
                                           4, 4, 4, -128, 5, 5, 5, -128, 6, 6, 6, -128, 7, 7, 7, -128);
  const __m256i pack =
      _mm256_broadcastsi128_si256(_mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -128, -128, -128, -128));
  const __m128i tv = _mm_set1_epi8(static_cast<char>(T));
  const __m256i toLanes = _mm256_setr_epi32(0, 1, 2, 3, 3, 4, 5, 6);
  const __m256i fromLanes = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7);
  int32_t i = 0;
  for (; i + 8 <= n; i += 8) {
    // At 32-pixel steps through the run, the next 32 weights when they are
    // all 0 (skipped) or all 255.
    int a32 = kMixed32;
    if (a && (i & 31) == 0 && i + 32 <= n) {
      const __m256i av = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i));
      if (_mm256_testz_si256(av, av)) {
        i += 24;
        continue;
      }
      if (T == 255 && _mm256_movemask_epi8(_mm256_cmpeq_epi8(av, _mm256_set1_epi8(-1))) == -1) a32 = kFull32;
    }
    __m128i w8;
    if (a) {
      uint64_t a8;
      std::memcpy(&a8, a + i, 8);
      w8 = _mm_min_epu8(_mm_cvtsi64_si128(static_cast<int64_t>(a8)), tv);
    } else {
      w8 = _mm_set1_epi8(static_cast<char>(T));
    }
    if (_mm_cvtsi128_si64(w8) == 0) continue;
    uint8_t* dp = d + static_cast<size_t>(i) * 3;
    // Both rows asked for ahead of their use: a view's layers come from
    // memory, read once a repaint.
    _mm_prefetch(reinterpret_cast<const char*>(dp + 384), _MM_HINT_T0);
    _mm_prefetch(reinterpret_cast<const char*>(s + static_cast<size_t>(i) * Bpp + 128 * Bpp), _MM_HINT_T0);
    // 32 weights of 255 (an opaque part of a layer): four packed steps.
    if (a32 == kFull32 && i + 35 <= n) {
      for (int k = 0; k < 4; ++k) CombineFull8<Bpp>(dp + 24 * k, s + static_cast<size_t>(i + 8 * k) * Bpp);
      i += 24;
      continue;
    }
    // With 32 readable bytes, one load: bytes 0-15 to the low lane and
    // 12-27 to the high one.
    const bool wide = i + 11 <= n;
    if (wide && _mm_cvtsi128_si64(w8) == -1) {
      CombineFull8<Bpp>(dp, s + static_cast<size_t>(i) * Bpp);
      continue;
    }
    const __m256i dl =
        wide ? _mm256_permutevar8x32_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(dp)), toLanes)
             : _mm256_setr_m128i(Load12(dp), Load12(dp + 12));
    const __m256i dv = _mm256_shuffle_epi8(dl, spread3);
    __m256i sv;
    if constexpr (Bpp == 4)
      sv = _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + static_cast<size_t>(i) * 4)),
                               spread4);
    else
      sv = _mm256_shuffle_epi8(
          _mm256_setr_m128i(Load12(s + static_cast<size_t>(i) * 3), Load12(s + static_cast<size_t>(i) * 3 + 12)),
          spread3);
    // Weights of pixels 0-3 spread in the low lane, 4-7 in the high lane.
    const __m256i ww = _mm256_shuffle_epi8(_mm256_broadcastsi128_si256(w8), spreadW);
    const __m256i r = _mm256_shuffle_epi8(CombineBytes32(dv, sv, ww), pack);
    // The two 12-byte halves side by side, stored as 16 and 8 bytes.
    const __m256i out = _mm256_permutevar8x32_epi32(r, fromLanes);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dp), _mm256_castsi256_si128(out));
    const int64_t tail = _mm_cvtsi128_si64(_mm256_extracti128_si256(out, 1));
    std::memcpy(dp + 16, &tail, 8);
  }
  return i;
}

// The combine of 3-byte source pixels 32 at a time with AVX2, byte for
// byte: source and destination share their layout, so their 96 bytes are
// combined where they lie, with no pixel moved, and only the weights are
// spread, each to the three bytes of its pixel (a byte shuffle of a window
// of the 32 weights for each 32-byte third). The arithmetic per byte is
// CombineRunSSSE3's, so the bytes are the same. Blocks of 32 weights of 0
// are skipped, blocks of 255 take the packed step of CombineFull8. Returns
// the pixels done.
__attribute__((target("avx2"))) int32_t CombineRun3BytewiseAVX2(uint8_t* d, const uint8_t* s, const uint8_t* a,
                                                                int32_t n, int32_t T) {
  // Third c of the 96 bytes takes weights w[W_c + m[j]] (window start W_c:
  // 0, 8 and 16; byte j of the third belongs to pixel (32 c + j) / 3).
  alignas(32) static constexpr int8_t kSpread[3][32] = {
      {0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9, 9, 10, 10},
      {2, 3, 3, 3, 4, 4, 4, 5, 5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9, 9, 10, 10, 10, 11, 11, 11, 12, 12, 12, 13},
      {5,  5,  6,  6,  6,  7,  7,  7,  8,  8,  8,  9,  9,  9,  10, 10,
       10, 11, 11, 11, 12, 12, 12, 13, 13, 13, 14, 14, 14, 15, 15, 15}};
  const __m256i tv = _mm256_set1_epi8(static_cast<char>(T));
  const __m256i m0 = _mm256_load_si256(reinterpret_cast<const __m256i*>(kSpread[0]));
  const __m256i m1 = _mm256_load_si256(reinterpret_cast<const __m256i*>(kSpread[1]));
  const __m256i m2 = _mm256_load_si256(reinterpret_cast<const __m256i*>(kSpread[2]));
  int32_t i = 0;
  for (; i + 32 <= n; i += 32) {
    const __m256i w = a ? _mm256_min_epu8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i)), tv) : tv;
    if (_mm256_testz_si256(w, w)) continue;
    uint8_t* dp = d + static_cast<size_t>(i) * 3;
    const uint8_t* sp = s + static_cast<size_t>(i) * 3;
    _mm_prefetch(reinterpret_cast<const char*>(dp + 384), _MM_HINT_T0);
    _mm_prefetch(reinterpret_cast<const char*>(sp + 384), _MM_HINT_T0);
    if (_mm256_movemask_epi8(_mm256_cmpeq_epi8(w, _mm256_set1_epi8(-1))) == -1) {
      // Weight 255: s - 1 where s > d, s elsewhere.
      for (int k = 0; k < 3; ++k)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dp + 32 * k),
                            CombineFullBytes32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(dp + 32 * k)),
                                               _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sp + 32 * k))));
      continue;
    }
    const __m128i lo = _mm256_castsi256_si128(w), hi = _mm256_extracti128_si256(w, 1);
    const __m256i win[3] = {_mm256_broadcastsi128_si256(lo), _mm256_broadcastsi128_si256(_mm_alignr_epi8(hi, lo, 8)),
                            _mm256_broadcastsi128_si256(hi)};
    const __m256i masks[3] = {m0, m1, m2};
    for (int k = 0; k < 3; ++k) {
      const __m256i dv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dp + 32 * k));
      const __m256i sv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sp + 32 * k));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(dp + 32 * k),
                          CombineBytes32(dv, sv, _mm256_shuffle_epi8(win[k], masks[k])));
    }
  }
  return i;
}

bool HasSSSE3() {
  static const bool has = __builtin_cpu_supports("ssse3");
  return has;
}

// A row copy in 32-byte moves, the last one ending at the row's end.
__attribute__((target("avx2"))) void CopyRowAVX2(uint8_t* d, const uint8_t* s, size_t n) {
  size_t i = 0;
  for (; i + 128 <= n; i += 128) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i + 32));
    const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i + 64));
    const __m256i e = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i + 96));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i), a);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i + 32), b);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i + 64), c);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i + 96), e);
  }
  for (; i + 32 <= n; i += 32)
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i), _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i)));
  if (i < n) std::memcpy(d + i, s + i, n - i);
}

bool HasAVX2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}
#endif

// Copies n bytes of a row. The C library's copy moves rows of a few
// kilobytes with its string instruction, which this processor runs at about
// half the speed of plain 32-byte moves when the source is not aligned (the
// rows of a 24-bit picture seldom are).
inline void CopyRow(uint8_t* d, const uint8_t* s, size_t n) {
#if defined(__x86_64__)
  if (HasAVX2()) return CopyRowAVX2(d, s, n);
#endif
  std::memcpy(d, s, n);
}

template <int Bpp>
void CombineRun(uint8_t* d, const uint8_t* s, const uint8_t* a, int32_t n, int32_t T) {
  int32_t done = 0;
#if defined(__x86_64__)
  if (HasAVX2()) {
    if constexpr (Bpp == 3) done = CombineRun3BytewiseAVX2(d, s, a, n, T);
    done += CombineRunAVX2<Bpp>(d + static_cast<size_t>(done) * 3, s + static_cast<size_t>(done) * Bpp,
                                a ? a + done : nullptr, n - done, T);
  }
  if (HasSSSE3() && done < n)
    done += CombineRunSSSE3<Bpp>(d + static_cast<size_t>(done) * 3, s + static_cast<size_t>(done) * Bpp,
                                 a ? a + done : nullptr, n - done, T);
#endif
  if (done < n)
    CombineRunScalar<Bpp>(d + static_cast<size_t>(done) * 3, s + static_cast<size_t>(done) * Bpp,
                          a ? a + done : nullptr, n - done, T);
}

// True when XL[i] = XL[0] + i over the run of n entries.
bool IsOneToOne(const int32_t* XL, int32_t n) {
  for (int32_t i = 1; i < n; ++i)
    if (XL[i] != XL[0] + i) return false;
  return true;
}

// K when XL[i] = XL[0] + K i over the run of n entries for K 2, 3 or 4 (a
// view at 50, 33 or 25 % of the picture's size), else 0.
int32_t StepOf(const int32_t* XL, int32_t n) {
  if (n < 2) return 0;
  const int32_t k = XL[1] - XL[0];
  if (k < 2 || k > 4) return 0;
  for (int32_t i = 2; i < n; ++i)
    if (XL[i] != XL[0] + k * i) return 0;
  return k;
}

#if defined(__x86_64__)
// Stores the 24 bytes of eight pixels (12 in each lane) at o, writing 28.
__attribute__((target("avx2"))) inline void StoreEightPixels(uint8_t* o, __m256i px) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm256_castsi256_si128(px));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 12), _mm256_extracti128_si256(px, 1));
}

// GatherRow of 3-byte pixels for a run that takes every second source pixel
// (XL[i] = XL[0] + 2 i), eight at a time with AVX2 and no gather: each
// 128-bit lane loads the 21 bytes of its four source pixels as two
// overlapping 16-byte pieces and picks the pixels out with byte shuffles.
// Nothing past the run's last source pixel is read. Each step writes 28
// bytes at d + 3i like GatherRowAVX2 (the last four belong to pixels the next
// step or the plain loop writes again), so steps stop while ten pixels
// remain. Returns the pixels done.
__attribute__((target("avx2"))) int32_t GatherStepTwoAVX2(uint8_t* d, const uint8_t* srow, int32_t x0, int32_t n) {
  // Lane bytes 0-15 hold source pixels 0 and 2 at 0 and 6, bytes 5-20 pixels
  // 4 and 6 at 7 and 13 (of the lane's first pixel).
  const __m256i first =
      _mm256_broadcastsi128_si256(_mm_setr_epi8(0, 1, 2, 6, 7, 8, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1));
  const __m256i second =
      _mm256_broadcastsi128_si256(_mm_setr_epi8(-1, -1, -1, -1, -1, -1, 7, 8, 9, 13, 14, 15, -1, -1, -1, -1));
  int32_t i = 0;
  for (; i + 10 <= n; i += 8) {
    const uint8_t* s = srow + (static_cast<size_t>(x0) + 2 * static_cast<size_t>(i)) * 3;
    const __m256i a = _mm256_setr_m128i(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s)),
                                        _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 24)));
    const __m256i b = _mm256_setr_m128i(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 5)),
                                        _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 29)));
    const __m256i px = _mm256_or_si256(_mm256_shuffle_epi8(a, first), _mm256_shuffle_epi8(b, second));
    StoreEightPixels(d + static_cast<size_t>(i) * 3, px);
  }
  return i;
}

// GatherRow of 3-byte pixels for a run that takes every K-th source pixel
// (K 3 or 4), eight at a time with AVX2 and no gather: the 16 bytes loaded
// at a pixel hold it and the next one taken (3 K bytes on), so each 128-bit
// lane picks its four pixels out of two loads with byte shuffles. The loads
// stay before the run's pixel i + 8, which exists while ten remain; each
// step writes 28 bytes at d + 3i, so steps stop there. Returns the pixels
// done.
// The eight 3-byte pixels at s, s + 3K, ..., s + 21K (K 3 or 4), picked
// out of four 16-byte loads that end before s + 24K, into the low 24 bytes
// of both lanes (12 each).
template <int K>
__attribute__((target("avx2"))) inline __m256i StepPixelsAVX2(const uint8_t* s) {
  static_assert(K == 3 || K == 4);
  const __m256i first = _mm256_broadcastsi128_si256(
      _mm_setr_epi8(0, 1, 2, 3 * K, 3 * K + 1, 3 * K + 2, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1));
  const __m256i second = _mm256_broadcastsi128_si256(
      _mm_setr_epi8(-1, -1, -1, -1, -1, -1, 0, 1, 2, 3 * K, 3 * K + 1, 3 * K + 2, -1, -1, -1, -1));
  const __m256i a = _mm256_setr_m128i(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s)),
                                      _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 12 * K)));
  const __m256i b = _mm256_setr_m128i(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 6 * K)),
                                      _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 18 * K)));
  return _mm256_or_si256(_mm256_shuffle_epi8(a, first), _mm256_shuffle_epi8(b, second));
}

template <int K>
__attribute__((target("avx2"))) int32_t GatherStepAVX2(uint8_t* d, const uint8_t* srow, int32_t x0, int32_t n) {
  int32_t i = 0;
  for (; i + 10 <= n; i += 8)
    StoreEightPixels(d + static_cast<size_t>(i) * 3,
                     StepPixelsAVX2<K>(srow + (static_cast<size_t>(x0) + K * static_cast<size_t>(i)) * 3));
  return i;
}

// Every second byte from a + x0 on into n bytes at d, 16 at a time with
// AVX2 while the 32 bytes a step loads lie inside the Width bytes at a.
// Returns the bytes done.
__attribute__((target("avx2"))) int32_t GatherBytesStepTwoAVX2(uint8_t* d, const uint8_t* a, int32_t x0, int32_t n,
                                                               int32_t Width) {
  const __m256i low = _mm256_set1_epi16(0xFF);
  int32_t i = 0;
  for (; i + 16 <= n && static_cast<int64_t>(x0) + 2 * static_cast<int64_t>(i) + 32 <= Width; i += 16) {
    const __m256i v = _mm256_and_si256(
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + x0 + 2 * static_cast<size_t>(i))), low);
    const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(v, v), 0x08);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), _mm256_castsi256_si128(packed));
  }
  return i;
}

// GatherRow eight pixels at a time with AVX2: four bytes gathered from each
// source pixel and their first three packed into 24 bytes. Each step writes
// 28 bytes at d + 3i (the last four belong to pixels the next step or the
// plain loop writes again), so steps stop while ten pixels remain; a step
// whose pixels would read four bytes past the source row stops the run too.
// Eight 3-byte pixels that lie three source pixels apart (most of a row
// drawn at a little under a third of its size, where the table's step is
// not a whole number) are picked out of four loads by byte shuffles as in
// GatherStepAVX2<3>, which costs this processor less than the gather; the
// loads end before the source pixel XL[i + 8] (24 or more on), which
// exists. Returns the pixels done.
template <int Bpp>
__attribute__((target("avx2"))) int32_t GatherRowAVX2(uint8_t* d, const uint8_t* srow, const int32_t* XL, int32_t n,
                                                      int64_t srcRowLen) {
  if (srcRowLen < 4 || (srcRowLen - 4) / Bpp >= std::numeric_limits<int32_t>::max()) return 0;
  const __m256i safe = _mm256_set1_epi32(static_cast<int32_t>((srcRowLen - 4) / Bpp));
  const __m256i pack = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, 0, 1, 2, 4, 5, 6, 8, 9,
                                        10, 12, 13, 14, -1, -1, -1, -1);
  const __m256i all = _mm256_set1_epi32(-1);
  const __m256i thirds = _mm256_setr_epi32(0, 3, 6, 9, 12, 15, 18, 21);
  int32_t i = 0;
  for (; i + 10 <= n; i += 8) {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(XL + i));
    if (Bpp == 3 && XL[i + 8] - XL[i] >= 24 &&
        _mm256_movemask_epi8(_mm256_cmpeq_epi32(x, _mm256_add_epi32(_mm256_set1_epi32(XL[i]), thirds))) == -1) {
      StoreEightPixels(d + static_cast<size_t>(i) * 3, StepPixelsAVX2<3>(srow + static_cast<size_t>(XL[i]) * 3));
      continue;
    }
    if (_mm256_movemask_epi8(
            _mm256_or_si256(_mm256_cmpgt_epi32(x, safe), _mm256_cmpgt_epi32(_mm256_setzero_si256(), x))))
      break;
    const __m256i off = Bpp == 4 ? _mm256_slli_epi32(x, 2) : _mm256_add_epi32(_mm256_add_epi32(x, x), x);
    const __m256i px = _mm256_shuffle_epi8(
        _mm256_mask_i32gather_epi32(_mm256_setzero_si256(), reinterpret_cast<const int*>(srow), off, all, 1), pack);
    StoreEightPixels(d + static_cast<size_t>(i) * 3, px);
  }
  return i;
}
#endif

// Gathers the pixels srow[XL[i]] (Bpp bytes each) of a source row into n
// three-byte pixels at d. Pixels move as four-byte words whose fourth byte
// the next pixel overwrites; the last pixel, and a source pixel that ends its
// row, move as three bytes so nothing outside either run is touched.
// Step: XL takes every Step-th source pixel (StepOf), 0 for other tables.
template <int Bpp>
inline void GatherRow(uint8_t* d, const uint8_t* srow, const int32_t* XL, int32_t n, int64_t srcRowLen, int32_t Step) {
  int32_t i = 0;
#if defined(__x86_64__)
  if (HasAVX2()) {
    if (Bpp == 3 && Step == 2)
      i = GatherStepTwoAVX2(d, srow, XL[0], n);
    else if (Bpp == 3 && Step == 3)
      i = GatherStepAVX2<3>(d, srow, XL[0], n);
    else if (Bpp == 3 && Step == 4)
      i = GatherStepAVX2<4>(d, srow, XL[0], n);
    else
      i = GatherRowAVX2<Bpp>(d, srow, XL, n, srcRowLen);
  }
#else
  (void)Step;
#endif
  for (; i < n - 1; ++i) {
    const int64_t off = static_cast<int64_t>(XL[i]) * Bpp;
    if (Bpp == 4 || off + 4 <= srcRowLen) {
      uint32_t v;
      std::memcpy(&v, srow + off, 4);
      std::memcpy(d + static_cast<size_t>(i) * 3, &v, 4);
    } else {
      std::memcpy(d + static_cast<size_t>(i) * 3, srow + off, 3);
    }
  }
  if (n > 0) std::memcpy(d + static_cast<size_t>(n - 1) * 3, srow + static_cast<int64_t>(XL[n - 1]) * Bpp, 3);
}

// The alpha bytes arow[XL[i]] of a run into n bytes at d (Width: the alpha
// row's bytes).
inline void GatherAlpha(uint8_t* d, const uint8_t* arow, const int32_t* XL, int32_t n, int32_t Width, int32_t Step) {
  int32_t i = 0;
#if defined(__x86_64__)
  if (Step == 2 && HasAVX2()) i = GatherBytesStepTwoAVX2(d, arow, XL[0], n, Width);
#else
  (void)Step;
  (void)Width;
#endif
  for (; i < n; ++i) d[i] = arow[XL[i]];
}

// Rows of a 24- or 32-bit source without adjustment or operation (the
// layers of a view): each source row is gathered once through the column
// table into a contiguous run (or read in place when the mapping is one to
// one) and combined with CombineRun. Enlarged rows that repeat the previous
// source row reuse the gathered run.
template <int Bpp>
void DrawAlphaRowsPlain(const RowJob& j, TIEBaseBitmap* Src, int32_t Transparency, TIEBitmap* Alpha) {
  const int32_t n = j.X2 - j.X1 + 1;
  const int32_t T = std::clamp(Transparency, 0, 255);
  const bool oneToOne = IsOneToOne(j.XL, n);
  const int32_t step = oneToOne ? 0 : StepOf(j.XL, n);
  const int32_t sx0 = j.XL[0];
  const int64_t srcRowLen = Src->RowLen();
  std::vector<uint8_t> sbuf, abuf;
  if (!oneToOne) {
    sbuf.resize(static_cast<size_t>(n) * 3);
    if (Alpha) abuf.resize(static_cast<size_t>(n));
  }
  const int64_t rowLen = j.Dest->RowLen();
  int32_t gathered = -1;  // source row held in sbuf/abuf
  int32_t prevSrc = -1;
  uint8_t* prevDst = nullptr;
  const bool lastFirst = j.LastRowFirst();
  for (int32_t r = 0; r <= j.Y2 - j.Y1; ++r) {
    const int32_t y = lastFirst ? j.Y2 - r : j.Y1 + r;
    const int32_t sy = j.YL[y - j.Y1];
    uint8_t* drow = j.DestRow(y);
    if (!drow) {
      prevDst = nullptr;
      continue;
    }
    if (j.Solid && prevDst && sy == prevSrc) {
      std::memcpy(drow, prevDst, static_cast<size_t>(rowLen));
      prevDst = drow;
      continue;
    }
    const uint8_t* sp;
    const uint8_t* ap = nullptr;
    if (oneToOne) {
      const uint8_t* srow = static_cast<const uint8_t*>(Src->GetScanLine(sy));
      const uint8_t* arow = Alpha ? static_cast<const uint8_t*>(Alpha->GetScanLine(sy)) : nullptr;
      if (!srow || (Alpha && !arow)) {
        prevDst = nullptr;
        continue;
      }
      sp = srow + static_cast<size_t>(sx0) * Bpp;
      if (arow) ap = arow + sx0;
      CombineRun<Bpp>(drow + static_cast<size_t>(j.X1) * 3, sp, ap, n, T);
    } else {
      if (sy != gathered) {
        const uint8_t* srow = static_cast<const uint8_t*>(Src->GetScanLine(sy));
        if (!srow) {
          prevDst = nullptr;
          continue;
        }
        GatherRow<Bpp>(sbuf.data(), srow, j.XL, n, srcRowLen, step);
        if (Alpha) {
          const uint8_t* arow = static_cast<const uint8_t*>(Alpha->GetScanLine(sy));
          if (!arow) {
            prevDst = nullptr;
            continue;
          }
          GatherAlpha(abuf.data(), arow, j.XL, n, Alpha->Width(), step);
        }
        gathered = sy;
      }
      CombineRun<3>(drow + static_cast<size_t>(j.X1) * 3, sbuf.data(), Alpha ? abuf.data() : nullptr, n, T);
    }
    prevSrc = sy;
    prevDst = drow;
  }
}

// The opaque store of the same sources: rows gathered straight into the
// destination; a row that repeats the previous source row copies the drawn
// segment of the previous destination row (or the whole row over a solid
// background).
template <int Bpp>
void DrawOpaqueRowsPlain(const RowJob& j, TIEBaseBitmap* Src) {
  const int32_t n = j.X2 - j.X1 + 1;
  const bool oneToOne = IsOneToOne(j.XL, n);
  const int32_t step = oneToOne ? 0 : StepOf(j.XL, n);
  const int32_t sx0 = j.XL[0];
  const int64_t rowLen = j.Dest->RowLen();
  const int64_t srcRowLen = Src->RowLen();
  int32_t prevSrc = -1;
  uint8_t* prevDst = nullptr;
  const bool lastFirst = j.LastRowFirst();
  for (int32_t r = 0; r <= j.Y2 - j.Y1; ++r) {
    const int32_t y = lastFirst ? j.Y2 - r : j.Y1 + r;
    const int32_t sy = j.YL[y - j.Y1];
    uint8_t* drow = j.DestRow(y);
    if (!drow) {
      prevDst = nullptr;
      continue;
    }
    uint8_t* d = drow + static_cast<size_t>(j.X1) * 3;
    // Previous rows stay addressable only through a row table.
    if (j.Rows && prevDst && sy == prevSrc) {
      if (j.Solid)
        std::memcpy(drow, prevDst, static_cast<size_t>(rowLen));
      else
        std::memcpy(d, prevDst + static_cast<size_t>(j.X1) * 3, static_cast<size_t>(n) * 3);
      prevDst = drow;
      continue;
    }
    const uint8_t* srow = static_cast<const uint8_t*>(Src->GetScanLine(sy));
    if (!srow) {
      prevDst = nullptr;
      continue;
    }
    if (oneToOne && Bpp == 3) {
      CopyRow(d, srow + static_cast<size_t>(sx0) * 3, static_cast<size_t>(n) * 3);
    } else {
      GatherRow<Bpp>(d, srow, j.XL, n, srcRowLen, step);
    }
    prevSrc = sy;
    prevDst = drow;
  }
}

// How a source pixel reaches the destination pixel.
struct PutStore {
  void operator()(TRGB& d, const TRGB& s, int32_t) const { d = s; }
};
struct PutBlend {
  TIERenderOperation Op;
  void operator()(TRGB& d, const TRGB& s, int32_t y) const { IEBlendRGB(&s, &d, Op, y); }
};

// Source pixel readers, one per format. Row pointers are re-read for every
// destination row (a bitmap in a temporary file keeps one row mapped).
struct Fetch24 {
  TIEBitmap* Src;
  const TRGB* Row = nullptr;
  bool Begin(int32_t sy) {
    Row = static_cast<const TRGB*>(Src->GetScanLine(sy));
    return Row != nullptr;
  }
  TRGB At(int32_t sx) const { return Row[sx]; }
};

struct Fetch32 {
  TIEBitmap* Src;
  const uint8_t* Row = nullptr;
  bool Begin(int32_t sy) {
    Row = static_cast<const uint8_t*>(Src->GetScanLine(sy));
    return Row != nullptr;
  }
  TRGB At(int32_t sx) const {
    TRGB c;
    std::memcpy(&c, Row + static_cast<size_t>(sx) * 4, 3);
    return c;
  }
};

// Applies the 8-bit display adjustment tables to another reader's pixels.
template <class F>
struct Adjusted {
  F Inner;
  const TIEAdjustTables* Tables;
  bool Begin(int32_t sy) { return Inner.Begin(sy); }
  TRGB At(int32_t sx) const { return Tables->Apply(Inner.At(sx)); }
};

struct Fetch1 {
  TIEBitmap* Src;
  const uint8_t* Row = nullptr;
  bool Begin(int32_t sy) {
    Row = static_cast<const uint8_t*>(Src->GetScanLine(sy));
    return Row != nullptr;
  }
  TRGB At(int32_t sx) const {
    const uint8_t v = IEGetBit(Row, sx) ? 255 : 0;
    return IECreateRGB(v, v, v);
  }
};

// Grey bytes through a 256-entry table (identity, or the black and white
// stretch).
struct Fetch8g {
  TIEBitmap* Src;
  const uint8_t* Map;
  const uint8_t* Row = nullptr;
  bool Begin(int32_t sy) {
    Row = static_cast<const uint8_t*>(Src->GetScanLine(sy));
    return Row != nullptr;
  }
  TRGB At(int32_t sx) const {
    const uint8_t v = Map[Row[sx]];
    return IECreateRGB(v, v, v);
  }
};

struct Fetch8p {
  TIEBitmap* Src;
  const TRGB* Palette;
  const uint8_t* Row = nullptr;
  bool Begin(int32_t sy) {
    Row = static_cast<const uint8_t*>(Src->GetScanLine(sy));
    return Row != nullptr;
  }
  TRGB At(int32_t sx) const { return Palette[Row[sx]]; }
};

struct Fetch16g {
  TIEBitmap* Src;
  bool Stretch;
  double Black, White;
  const uint8_t* Row = nullptr;
  bool Begin(int32_t sy) {
    Row = static_cast<const uint8_t*>(Src->GetScanLine(sy));
    return Row != nullptr;
  }
  TRGB At(int32_t sx) const {
    const uint16_t w = LoadAt<uint16_t>(Row + static_cast<size_t>(sx) * 2);
    const uint8_t v = Stretch ? IEStretchValue(w, Black, White) : static_cast<uint8_t>(w >> 8);
    return IECreateRGB(v, v, v);
  }
};

struct Fetch32f {
  TIEBitmap* Src;
  bool Stretch;
  double Black, White;
  const uint8_t* Row = nullptr;
  bool Begin(int32_t sy) {
    Row = static_cast<const uint8_t*>(Src->GetScanLine(sy));
    return Row != nullptr;
  }
  TRGB At(int32_t sx) const {
    const float f = LoadAt<float>(Row + static_cast<size_t>(sx) * 4);
    const uint8_t v = Stretch ? IEStretchFloat(f, Black, White) : IEFloatToByte(f);
    return IECreateRGB(v, v, v);
  }
};

struct FetchCMYK {
  TIEBitmap* Src;
  const uint8_t* Row = nullptr;
  bool Begin(int32_t sy) {
    Row = static_cast<const uint8_t*>(Src->GetScanLine(sy));
    return Row != nullptr;
  }
  TRGB At(int32_t sx) const { return IECMYKToRGB(LoadAt<TCMYK>(Row + static_cast<size_t>(sx) * 4)); }
};

struct FetchLab {
  TIEBitmap* Src;
  const uint8_t* Row = nullptr;
  bool Begin(int32_t sy) {
    Row = static_cast<const uint8_t*>(Src->GetScanLine(sy));
    return Row != nullptr;
  }
  TRGB At(int32_t sx) const { return IECIELab2RGB(LoadAt<TCIELab>(Row + static_cast<size_t>(sx) * 3)); }
};

struct Fetch48 {
  TIEBitmap* Src;
  bool Adjust;
  int32_t Offset[3];  // red, green, blue in 16-bit units
  double Factor;
  const uint8_t* Row = nullptr;
  bool Begin(int32_t sy) {
    Row = static_cast<const uint8_t*>(Src->GetScanLine(sy));
    return Row != nullptr;
  }
  TRGB At(int32_t sx) const {
    const TRGB48 p = LoadAt<TRGB48>(Row + static_cast<size_t>(sx) * 6);
    if (!Adjust) return IECreateRGB(p.r >> 8, p.g >> 8, p.b >> 8);
    return IECreateRGB(IEAdjustChannel16(p.r, Offset[0], Factor), IEAdjustChannel16(p.g, Offset[1], Factor),
                       IEAdjustChannel16(p.b, Offset[2], Factor));
  }
};

struct FetchVirtual {
  TIEBitmap* Src;
  const TIERenderVirtualPixel* Handler;
  const TIEAdjustTables* Tables;  // null: no adjustment
  int32_t Row = 0;
  bool Begin(int32_t sy) {
    Row = sy;
    return true;
  }
  TRGB At(int32_t sx) const {
    TRGB c;
    (*Handler)(Src, sx, Row, c);
    return Tables ? Tables->Apply(c) : c;
  }
};

// The grey map of ie8g: identity, or the black and white stretch.
void BuildGrayMap(uint8_t (&map)[256], bool Stretch, double Black, double White) {
  for (int32_t v = 0; v < 256; ++v) map[v] = Stretch ? IEStretchValue(v, Black, White) : static_cast<uint8_t>(v);
}

// Draws with the operation when it is not ielNormal.
template <class F>
void DrawOpOpaque(const RowJob& j, F& f, TIERenderOperation op, bool Duplicate) {
  if (op == ielNormal)
    DrawOpaqueRows(j, f, PutStore{}, Duplicate);
  else
    DrawOpaqueRows(j, f, PutBlend{op}, Duplicate);
}

template <class F>
void DrawOpAlpha(const RowJob& j, F& f, TIERenderOperation op, int32_t T, TIEBitmap* Alpha, bool Duplicate) {
  if (op == ielNormal)
    DrawAlphaRows(j, f, PutStore{}, T, Alpha, Duplicate);
  else
    DrawAlphaRows(j, f, PutBlend{op}, T, Alpha, Duplicate);
}

// The weight of the alpha-weighted combine: min(Transparency, alpha) with
// the alpha channel Alpha, else Transparency.
struct TAlphaWeight {
  int32_t Transparency;
  TIEBitmap* Alpha;
};

// The rows of a format drawn through the reader f with a plain store:
// opaque (Weight null) or with the alpha-weighted combine; nothing without
// both tables. Duplicate: a row that repeats the previous source row may
// copy it.
template <class F>
void DrawStored(const RowJob& j, F f, bool Duplicate, const TAlphaWeight* Weight) {
  if (!j.XL || !j.YL) return;
  if (Weight)
    DrawAlphaRows(j, f, PutStore{}, Weight->Transparency, Weight->Alpha, Duplicate);
  else
    DrawOpaqueRows(j, f, PutStore{}, Duplicate);
}

}  // namespace

namespace bitmap_internal {

void CombineRun24(uint8_t* d, const uint8_t* s, const uint8_t* a, int32_t n, int32_t T) {
  CombineRun<3>(d, s, a, n, T);
}

void GatherTables24(TIEBitmap* Src, TIEBitmap* Alpha, TIEBitmap* Dest, const int32_t* XTable, const int32_t* YTable,
                    int32_t W, int32_t H, int64_t BytesPerRow) {
  const RowJob all{nullptr, Dest, XTable, YTable, 0, 0, W - 1, H - 1, false};
  InRowPieces(all, Src, nullptr, BytesPerRow, [Src](const RowJob& piece) { DrawOpaqueRowsPlain<3>(piece, Src); });
  if (!Alpha) return;
  const int32_t step = StepOf(XTable, W);
  for (int32_t v = 0; v < H; ++v)
    GatherAlpha(static_cast<uint8_t*>(Dest->AlphaChannel()->GetScanLine(v)),
                static_cast<const uint8_t*>(Alpha->GetScanLine(YTable[static_cast<size_t>(v)])), XTable, W,
                Alpha->Width(), step);
}

}  // namespace bitmap_internal

// ---------------------------------------------------------------------------
// Row renderers

void TIEBitmap::Render_ie24RGB(void** ABitmapScanline, TIEBitmap* ABitmap, const int32_t* XLUT, const int32_t* YLUT,
                               int32_t xSrc, int32_t ySrc, int32_t xDst, int32_t yDst, int32_t x1, int32_t y1,
                               int32_t x2, int32_t y2, int32_t, int32_t, bool SolidBackground,
                               TIERenderOperation RenderOperation) {
  if (!XLUT || !YLUT) {
    // One to one: whole row segments, in the order of their addresses.
    const size_t bytes = static_cast<size_t>(x2 - x1 + 1) * 3;
    const RowJob all{ABitmapScanline, ABitmap, nullptr, nullptr, x1, y1, x2, y2, false};
    InRowPieces(all, this, nullptr, static_cast<int64_t>(bytes), [&](const RowJob& j) {
      const bool lastFirst = j.LastRowFirst();
      for (int32_t r = 0; r <= j.Y2 - j.Y1; ++r) {
        const int32_t y = lastFirst ? j.Y2 - r : j.Y1 + r;
        const uint8_t* s = static_cast<const uint8_t*>(GetScanLine(y - yDst + ySrc));
        uint8_t* d = j.DestRow(y);
        if (s && d) CopyRow(d + static_cast<size_t>(x1) * 3, s + static_cast<size_t>(x1 - xDst + xSrc) * 3, bytes);
      }
    });
    return;
  }
  const RowJob j{ABitmapScanline, ABitmap, XLUT, YLUT, x1, y1, x2, y2, SolidBackground && ABitmapScanline};
  const bool stretch = fWhiteValue - fBlackValue != 0;
  Fetch24 f{this};
  if (fEnableChannelOffset || fContrast != 0 || RenderOperation != ielNormal || stretch) {
    TIEAdjustTables t;
    t.Build(fEnableChannelOffset ? fChannelOffset : kNoOffsets, fContrast, stretch, fBlackValue, fWhiteValue);
    Adjusted<Fetch24> af{f, &t};
    DrawOpOpaque(j, af, RenderOperation, !stretch);
  } else {
    InRowPieces(j, this, nullptr, int64_t{x2 - x1 + 1} * 3,
                [this](const RowJob& piece) { DrawOpaqueRowsPlain<3>(piece, this); });
  }
}

void TIEBitmap::RenderAlpha_ie24RGB(void** ABitmapScanline, TIEBitmap* ABitmap, int32_t Transparency, bool UseAlpha,
                                    const uint8_t*, const int32_t* XLUT, const int32_t* YLUT, int32_t, int32_t, int32_t,
                                    int32_t, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t, int32_t,
                                    bool SolidBackground, TIERenderOperation RenderOperation) {
  if (!XLUT || !YLUT) return;
  const RowJob j{ABitmapScanline, ABitmap, XLUT, YLUT, x1, y1, x2, y2, SolidBackground && ABitmapScanline};
  TIEBitmap* alpha = UseAlpha ? fAlphaChannel.get() : nullptr;
  Fetch24 f{this};
  if (fEnableChannelOffset || fContrast != 0 || RenderOperation != ielNormal) {
    TIEAdjustTables t;
    t.Build(fEnableChannelOffset ? fChannelOffset : kNoOffsets, fContrast, false, 0, 0);
    Adjusted<Fetch24> af{f, &t};
    DrawOpAlpha(j, af, RenderOperation, Transparency, alpha, true);
  } else {
    InRowPieces(j, this, alpha, int64_t{x2 - x1 + 1} * 4,
                [&](const RowJob& piece) { DrawAlphaRowsPlain<3>(piece, this, Transparency, alpha); });
  }
}

void TIEBitmap::Render_ie32RGB(void** ABitmapScanline, TIEBitmap* ABitmap, const int32_t* XLUT, const int32_t* YLUT,
                               int32_t, int32_t, int32_t, int32_t, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                               int32_t, int32_t, bool SolidBackground, TIERenderOperation RenderOperation) {
  if (!XLUT || !YLUT) return;
  const RowJob j{ABitmapScanline, ABitmap, XLUT, YLUT, x1, y1, x2, y2, SolidBackground && ABitmapScanline};
  Fetch32 f{this};
  if (fEnableChannelOffset || fContrast != 0 || RenderOperation != ielNormal) {
    TIEAdjustTables t;
    t.Build(fEnableChannelOffset ? fChannelOffset : kNoOffsets, fContrast, false, 0, 0);
    Adjusted<Fetch32> af{f, &t};
    DrawOpOpaque(j, af, RenderOperation, true);
  } else {
    DrawOpaqueRowsPlain<4>(j, this);
  }
}

void TIEBitmap::RenderAlpha_ie32RGB(void** ABitmapScanline, TIEBitmap* ABitmap, int32_t Transparency, bool UseAlpha,
                                    const uint8_t*, const int32_t* XLUT, const int32_t* YLUT, int32_t, int32_t, int32_t,
                                    int32_t, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t, int32_t,
                                    bool SolidBackground, TIERenderOperation RenderOperation) {
  if (!XLUT || !YLUT) return;
  const RowJob j{ABitmapScanline, ABitmap, XLUT, YLUT, x1, y1, x2, y2, SolidBackground && ABitmapScanline};
  TIEBitmap* alpha = UseAlpha ? fAlphaChannel.get() : nullptr;
  Fetch32 f{this};
  if (fEnableChannelOffset || fContrast != 0 || RenderOperation != ielNormal) {
    TIEAdjustTables t;
    t.Build(fEnableChannelOffset ? fChannelOffset : kNoOffsets, fContrast, false, 0, 0);
    Adjusted<Fetch32> af{f, &t};
    DrawOpAlpha(j, af, RenderOperation, Transparency, alpha, true);
  } else {
    DrawAlphaRowsPlain<4>(j, this, Transparency, alpha);
  }
}

#define IE_RENDER_ARGS                                                                                             \
  void **ABitmapScanline, TIEBitmap *ABitmap, const int32_t *XLUT, const int32_t *YLUT, int32_t, int32_t, int32_t, \
      int32_t, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t, int32_t, bool SolidBackground
#define IE_RENDER_ALPHA_ARGS                                                                                \
  void **ABitmapScanline, TIEBitmap *ABitmap, int32_t Transparency, bool UseAlpha, const uint8_t *,         \
      const int32_t *XLUT, const int32_t *YLUT, int32_t, int32_t, int32_t, int32_t, int32_t x1, int32_t y1, \
      int32_t x2, int32_t y2, int32_t, int32_t, bool SolidBackground
#define IE_RENDER_JOB(Solid) \
  RowJob { ABitmapScanline, ABitmap, XLUT, YLUT, x1, y1, x2, y2, Solid }
#define IE_RENDER_ALPHA \
  TAlphaWeight { Transparency, UseAlpha ? fAlphaChannel.get() : nullptr }

void TIEBitmap::Render_ie1g(IE_RENDER_ARGS) {
  DrawStored(IE_RENDER_JOB(SolidBackground && ABitmapScanline), Fetch1{this}, true, nullptr);
}

void TIEBitmap::RenderAlpha_ie1g(IE_RENDER_ALPHA_ARGS) {
  const TAlphaWeight a = IE_RENDER_ALPHA;
  DrawStored(IE_RENDER_JOB(SolidBackground && ABitmapScanline), Fetch1{this}, true, &a);
}

void TIEBitmap::Render_ie8g(IE_RENDER_ARGS) {
  uint8_t map[256];
  BuildGrayMap(map, fWhiteValue - fBlackValue != 0, fBlackValue, fWhiteValue);
  DrawStored(IE_RENDER_JOB(false), Fetch8g{this, map}, false, nullptr);
}

void TIEBitmap::RenderAlpha_ie8g(IE_RENDER_ALPHA_ARGS) {
  uint8_t map[256];
  BuildGrayMap(map, fWhiteValue - fBlackValue != 0, fBlackValue, fWhiteValue);
  const TAlphaWeight a = IE_RENDER_ALPHA;
  DrawStored(IE_RENDER_JOB(false), Fetch8g{this, map}, false, &a);
}

void TIEBitmap::Render_ie8p(IE_RENDER_ARGS) {
  if (fRGBPalette && fRGBPaletteLen != 0)
    DrawStored(IE_RENDER_JOB(false), Fetch8p{this, fRGBPalette.get()}, false, nullptr);
}

void TIEBitmap::RenderAlpha_ie8p(IE_RENDER_ALPHA_ARGS) {
  const TAlphaWeight a = IE_RENDER_ALPHA;
  if (fRGBPalette && fRGBPaletteLen != 0) DrawStored(IE_RENDER_JOB(false), Fetch8p{this, fRGBPalette.get()}, false, &a);
}

void TIEBitmap::Render_ie16g(IE_RENDER_ARGS) {
  DrawStored(IE_RENDER_JOB(false), Fetch16g{this, fWhiteValue - fBlackValue != 0, fBlackValue, fWhiteValue}, false,
             nullptr);
}

void TIEBitmap::RenderAlpha_ie16g(IE_RENDER_ALPHA_ARGS) {
  const TAlphaWeight a = IE_RENDER_ALPHA;
  DrawStored(IE_RENDER_JOB(false), Fetch16g{this, fWhiteValue - fBlackValue != 0, fBlackValue, fWhiteValue}, false, &a);
}

void TIEBitmap::Render_ie32f(IE_RENDER_ARGS) {
  DrawStored(IE_RENDER_JOB(false), Fetch32f{this, fWhiteValue - fBlackValue != 0, fBlackValue, fWhiteValue}, false,
             nullptr);
}

void TIEBitmap::RenderAlpha_ie32f(IE_RENDER_ALPHA_ARGS) {
  const TAlphaWeight a = IE_RENDER_ALPHA;
  DrawStored(IE_RENDER_JOB(false), Fetch32f{this, fWhiteValue - fBlackValue != 0, fBlackValue, fWhiteValue}, false, &a);
}

void TIEBitmap::Render_ieCMYK(IE_RENDER_ARGS) { DrawStored(IE_RENDER_JOB(false), FetchCMYK{this}, false, nullptr); }

void TIEBitmap::RenderAlpha_ieCMYK(IE_RENDER_ALPHA_ARGS) {
  const TAlphaWeight a = IE_RENDER_ALPHA;
  DrawStored(IE_RENDER_JOB(false), FetchCMYK{this}, false, &a);
}

void TIEBitmap::Render_ieCIELab(IE_RENDER_ARGS) { DrawStored(IE_RENDER_JOB(false), FetchLab{this}, false, nullptr); }

void TIEBitmap::RenderAlpha_ieCIELab(IE_RENDER_ALPHA_ARGS) {
  const TAlphaWeight a = IE_RENDER_ALPHA;
  DrawStored(IE_RENDER_JOB(false), FetchLab{this}, false, &a);
}

#undef IE_RENDER_ARGS
#undef IE_RENDER_ALPHA_ARGS
#undef IE_RENDER_JOB
#undef IE_RENDER_ALPHA

void TIEBitmap::Render_ie48RGB(void** ABitmapScanline, TIEBitmap* ABitmap, const int32_t* XLUT, const int32_t* YLUT,
                               int32_t, int32_t, int32_t, int32_t, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                               int32_t, int32_t, bool, TIERenderOperation RenderOperation) {
  if (!XLUT || !YLUT) return;
  const RowJob j{ABitmapScanline, ABitmap, XLUT, YLUT, x1, y1, x2, y2, false};
  const bool adjust = fEnableChannelOffset || fContrast != 0 || RenderOperation != ielNormal;
  Fetch48 f{this, adjust, {0, 0, 0}, IEContrastFactor(fContrast)};
  if (fEnableChannelOffset)
    for (int32_t i = 0; i < 3; ++i) f.Offset[i] = fChannelOffset[i];
  DrawOpOpaque(j, f, RenderOperation, false);
}

void TIEBitmap::RenderAlpha_ie48RGB(void** ABitmapScanline, TIEBitmap* ABitmap, int32_t Transparency, bool UseAlpha,
                                    const uint8_t*, const int32_t* XLUT, const int32_t* YLUT, int32_t, int32_t, int32_t,
                                    int32_t, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t, int32_t, bool,
                                    TIERenderOperation RenderOperation) {
  if (!XLUT || !YLUT) return;
  const RowJob j{ABitmapScanline, ABitmap, XLUT, YLUT, x1, y1, x2, y2, false};
  const bool adjust = fEnableChannelOffset || fContrast != 0 || RenderOperation != ielNormal;
  Fetch48 f{this, adjust, {0, 0, 0}, IEContrastFactor(fContrast)};
  if (fEnableChannelOffset)
    for (int32_t i = 0; i < 3; ++i) f.Offset[i] = fChannelOffset[i];
  DrawOpAlpha(j, f, RenderOperation, Transparency, UseAlpha ? fAlphaChannel.get() : nullptr, false);
}

void TIEBitmap::Render_ieVirtual(void** ABitmapScanline, TIEBitmap* ABitmap, const int32_t* XLUT, const int32_t* YLUT,
                                 int32_t, int32_t, int32_t, int32_t, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                                 int32_t, int32_t, bool, TIERenderOperation RenderOperation) {
  if (!XLUT || !YLUT || !OnRenderVirtualPixel) return;
  const RowJob j{ABitmapScanline, ABitmap, XLUT, YLUT, x1, y1, x2, y2, false};
  TIEAdjustTables t;
  const bool adjust = fEnableChannelOffset || fContrast != 0 || RenderOperation != ielNormal;
  if (adjust) t.Build(fEnableChannelOffset ? fChannelOffset : kNoOffsets, fContrast, false, 0, 0);
  FetchVirtual f{this, &OnRenderVirtualPixel, adjust ? &t : nullptr};
  DrawOpOpaque(j, f, RenderOperation, false);
}

void TIEBitmap::RenderAlpha_ieVirtual(void** ABitmapScanline, TIEBitmap* ABitmap, int32_t Transparency, bool UseAlpha,
                                      const uint8_t*, const int32_t* XLUT, const int32_t* YLUT, int32_t, int32_t,
                                      int32_t, int32_t, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t,
                                      int32_t, bool, TIERenderOperation RenderOperation) {
  if (!XLUT || !YLUT || !OnRenderVirtualPixel) return;
  const RowJob j{ABitmapScanline, ABitmap, XLUT, YLUT, x1, y1, x2, y2, false};
  TIEAdjustTables t;
  const bool adjust = fEnableChannelOffset || fContrast != 0 || RenderOperation != ielNormal;
  if (adjust) t.Build(fEnableChannelOffset ? fChannelOffset : kNoOffsets, fContrast, false, 0, 0);
  FetchVirtual f{this, &OnRenderVirtualPixel, adjust ? &t : nullptr};
  DrawOpAlpha(j, f, RenderOperation, Transparency, UseAlpha ? fAlphaChannel.get() : nullptr, false);
}

}  // namespace ie
