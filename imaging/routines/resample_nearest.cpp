// The resampling routes that do not run the kernel resampler: nearest
// neighbour, fast linear (17-bit fractions, box means when reducing), the
// 1-bit routes and the black-wins / white-wins projections.
//
// Positions such as Trunc(i x (W / w)) take the ratio as a double and the
// product in extended precision, so that 3 x (1/3) stays just below 1 and
// truncates to 0, as the tables of these routes expect.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <tmmintrin.h>
#include <xmmintrin.h>
#include <immintrin.h>
#endif

#include "imaging/model/threadpool.h"
#include "imaging/routines/pixelhelpers.h"
#include "imaging/routines/resample.h"
#include "imaging/routines/resample_internal_p.h"
#include "platform/core/exceptions.h"

namespace ie {

using namespace resample_detail;

namespace {

constexpr int32_t kFracOne = 131072;  // 17-bit fractions
constexpr int32_t kFracHalf = kFracOne / 2;  // rounds an interpolated value to the nearest level

// Off: short-run shrinks take the running sums and 24-bit enlargements
// the plain body (tests compare the two).
std::atomic<bool> gRowKernelsOff{false};

int32_t TruncLD(long double v) { return static_cast<int32_t>(v); }

// Trunc(i x Ratio) for i = 0 .. Count - 1, clamped to 0 .. Limit - 1.
std::vector<int32_t> PositionTable(int32_t Count, double Ratio, int32_t Limit) {
  std::vector<int32_t> t(static_cast<size_t>(std::max(Count, 0)));
  for (int32_t i = 0; i < Count; ++i)
    t[static_cast<size_t>(i)] = std::clamp(TruncLD(static_cast<long double>(i) * Ratio), 0, Limit - 1);
  return t;
}

class TProgress {
 public:
  TProgress(const TIEProgressEvent& ev, TObject* sender, bool onChange)
      : fEv(ev), fSender(sender), fOnChange(onChange) {}
  void Report(int32_t p) {
    if (!fEv) return;
    if (fOnChange && p == fLast) return;
    fLast = p;
    fEv(fSender, p);
  }

 private:
  const TIEProgressEvent& fEv;
  TObject* fSender;
  bool fOnChange;
  int32_t fLast = -1;
};

// Division of a sum of n bytes by n through a multiplication. Up to 16
// bytes: with m = ceil(2^16 / n) = (2^16 + e) / n, 0 <= e < n, the quotient
// floor(x * m / 2^16) equals floor(x / n) for every x <= 255 n because
// x e < 2^16 (255 n (n - 1) < 2^16 for n <= 16), and the product stays inside
// 32 bits. Longer runs: m = floor(2^40 / n) + 1 in 64 bits, exact while
// 255 n^2 < 2^40.
//
// The mean is rounded to the nearest level as floor((x + h) / n) with
// h = n / 2 (a floored mean lost half a level a pass: a photo came out a
// level darker); the same holds for x + h <= 255.5 n (255.5 n (n - 1) < 2^16
// for n <= 16; 255.5 n^2 < 2^40), and x + h stays inside 16 bits for the
// vector routes, which add h before the multiply.
struct TByteMeanDivisor {
  uint64_t m = 0;
  uint32_t m16 = 0;
  uint32_t n = 1;
  uint32_t h = 0;  // n / 2, added to each sum
  explicit TByteMeanDivisor(int32_t Count) : n(static_cast<uint32_t>(std::max(Count, 1))), h(n / 2) {
    if (n <= 16)
      m16 = (65536 + n - 1) / n;
    else if (n < 65536)
      m = (uint64_t{1} << 40) / n + 1;
  }
  uint8_t operator()(int32_t Sum) const {
    const uint32_t x = static_cast<uint32_t>(Sum) + h;
    if (m16) return static_cast<uint8_t>((x * m16) >> 16);
    return static_cast<uint8_t>(m ? (static_cast<uint64_t>(x) * m) >> 40 : x / n);
  }
};

// The three channel sums of N consecutive 3-byte pixels.
template <int N>
inline void SumPixels3(const uint8_t* p, int32_t& s0, int32_t& s1, int32_t& s2) {
  for (int k = 0; k < N; ++k) {
    s0 += p[3 * k];
    s1 += p[3 * k + 1];
    s2 += p[3 * k + 2];
  }
}

// The same for a run of n pixels, with fixed-length code for short runs.
inline void SumRun3(const uint8_t* p, int32_t n, int32_t& s0, int32_t& s1, int32_t& s2) {
  switch (n) {
    case 1: SumPixels3<1>(p, s0, s1, s2); return;
    case 2: SumPixels3<2>(p, s0, s1, s2); return;
    case 3: SumPixels3<3>(p, s0, s1, s2); return;
    case 4: SumPixels3<4>(p, s0, s1, s2); return;
    case 5: SumPixels3<5>(p, s0, s1, s2); return;
    case 6: SumPixels3<6>(p, s0, s1, s2); return;
    case 7: SumPixels3<7>(p, s0, s1, s2); return;
    case 8: SumPixels3<8>(p, s0, s1, s2); return;
    default: break;
  }
  for (; n >= 8; n -= 8, p += 24) SumPixels3<8>(p, s0, s1, s2);
  for (; n > 0; --n, p += 3) SumPixels3<1>(p, s0, s1, s2);
}

// The sum of n consecutive bytes.
inline int32_t SumRun1(const uint8_t* p, int32_t n) {
  int32_t s = 0;
  for (int32_t k = 0; k < n; ++k) s += p[k];
  return s;
}

// One shrunk row: output i is the mean of source pixels q[i] .. last[i]
// (Channels 3 or 1).
#if defined(__SSE2__)
// A shrunk 24-bit row through running sums: Sums[3 + j] is the sum, modulo
// 2^16, of bytes j, j - 3, j - 6 ... of the row (one channel each; Sums[0..2]
// are 0), so a run's channel sum is the difference of two entries, exact
// while it stays below 2^16 (runs of up to 257 pixels). Outputs whose runs
// hold 2 to 16 pixels take the short divisor as the high half of a 16-bit
// product; the others sum their pixels. Sums needs 3 W + 16 entries.
void ShrinkRow3Sums(const uint8_t* __restrict src, uint8_t* __restrict dst, const int32_t* __restrict q,
                    const int32_t* __restrict last, const TByteMeanDivisor* __restrict means, int32_t w, int32_t W,
                    uint16_t* __restrict Sums) {
  const __m128i zero = _mm_setzero_si128();
  const int32_t bytes = 3 * W;
  Sums[0] = Sums[1] = Sums[2] = 0;
  // Eight entries at a time: the sums inside the block (steps of 3 and 6
  // entries), then the block's carry, the last three entries before it,
  // spread as 5 6 7 5 6 7 5 6. The carry makes each block wait for the one
  // before, so the row is summed as two halves at once (the second from
  // zero, split at a multiple of 24 bytes), and the first half's last sums
  // are added to the second's afterwards. The sums wrap at 16 bits; only
  // differences of runs of at most 16 pixels are read, which the wrap keeps.
  auto block = [zero](const uint8_t* s, __m128i prev) {
    __m128i x = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(s)), zero);
    x = _mm_add_epi16(x, _mm_slli_si128(x, 6));
    x = _mm_add_epi16(x, _mm_slli_si128(x, 12));
    const __m128i t = _mm_srli_si128(prev, 10);
    return _mm_add_epi16(x, _mm_or_si128(_mm_or_si128(t, _mm_slli_si128(t, 6)), _mm_slli_si128(t, 12)));
  };
  const int32_t mid = bytes / 48 * 24;  // the first half: a multiple of 24, no longer than the second
  __m128i prevA = zero, prevB = zero;
  int32_t j = 0;
  for (; j < mid; j += 8) {
    prevA = block(src + j, prevA);
    prevB = block(src + mid + j, prevB);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Sums + 3 + j), prevA);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Sums + 3 + mid + j), prevB);
  }
  for (j += mid; j + 8 <= bytes; j += 8) {
    prevB = block(src + j, prevB);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Sums + 3 + j), prevB);
  }
  for (; j < bytes; ++j) Sums[3 + j] = static_cast<uint16_t>(Sums[j] + src[j]);
  if (mid > 0) {
    // Entry 3 + k (k >= mid) is of channel (k - mid) mod 3; the first half
    // ends with that channel's sum at mid + (k - mid) mod 3.
    const uint16_t c0 = Sums[mid], c1 = Sums[mid + 1], c2 = Sums[mid + 2];
    const __m128i p0 = _mm_setr_epi16(c0, c1, c2, c0, c1, c2, c0, c1);
    const __m128i p1 = _mm_setr_epi16(c2, c0, c1, c2, c0, c1, c2, c0);
    const __m128i p2 = _mm_setr_epi16(c1, c2, c0, c1, c2, c0, c1, c2);
    uint16_t* at = Sums + 3 + mid;
    const int32_t n = bytes - mid;
    int32_t k = 0;
    for (; k + 24 <= n; k += 24) {
      __m128i* v = reinterpret_cast<__m128i*>(at + k);
      _mm_storeu_si128(v, _mm_add_epi16(_mm_loadu_si128(v), p0));
      _mm_storeu_si128(v + 1, _mm_add_epi16(_mm_loadu_si128(v + 1), p1));
      _mm_storeu_si128(v + 2, _mm_add_epi16(_mm_loadu_si128(v + 2), p2));
    }
    const uint16_t c[3] = {c0, c1, c2};
    for (; k < n; ++k) at[k] = static_cast<uint16_t>(at[k] + c[k % 3]);
  }
  for (int32_t i = 0; i < w; ++i) {
    const int32_t qi = q[i], e = last[i], n = e - qi + 1;
    const TByteMeanDivisor& d = means[i];
    uint8_t* o = dst + static_cast<size_t>(i) * 3;
    if (n >= 2 && n <= 16) {
      const __m128i hi = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(Sums + 3 * static_cast<size_t>(e) + 3));
      const __m128i lo = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(Sums + 3 * static_cast<size_t>(qi)));
      const __m128i sum = _mm_add_epi16(_mm_sub_epi16(hi, lo), _mm_set1_epi16(static_cast<int16_t>(d.h)));
      const __m128i v = _mm_mulhi_epu16(sum, _mm_set1_epi16(static_cast<int16_t>(d.m16)));
      const uint32_t px = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(v, zero)));
      // Four bytes stored, the fourth being the next output's, except at
      // the end of the row.
      if (i + 1 < w)
        std::memcpy(o, &px, 4);
      else
        std::memcpy(o, &px, 3);
    } else {
      int32_t s0 = 0, s1 = 0, s2 = 0;
      SumRun3(src + static_cast<size_t>(qi) * 3, n, s0, s1, s2);
      o[0] = d(s0);
      o[1] = d(s1);
      o[2] = d(s2);
    }
  }
}
#endif

#if !defined(__SSE2__)
// One shrunk row: output i is the mean of source pixels q[i] .. last[i].
void ShrinkRow3(const uint8_t* __restrict src, uint8_t* __restrict dst, const int32_t* __restrict q,
                const int32_t* __restrict last, const TByteMeanDivisor* __restrict means, int32_t w) {
  for (int32_t i = 0; i < w; ++i) {
    int32_t s0 = 0, s1 = 0, s2 = 0;
    SumRun3(src + static_cast<size_t>(q[i]) * 3, last[i] - q[i] + 1, s0, s1, s2);
    uint8_t* o = dst + static_cast<size_t>(i) * 3;
    o[0] = means[i](s0);
    o[1] = means[i](s1);
    o[2] = means[i](s2);
  }
}
#endif

#if defined(__x86_64__)
// A shrunk 24-bit row whose runs all hold 1 to 5 pixels: an output's run
// lies in the 16 bytes from its first pixel, whose channels a byte shuffle
// gathers (the pixels past the run dropped) and a sum of absolute
// differences against zero adds up. The sums are divided as the short
// divisor does, so the bytes are those of ShrinkRow3. Outputs whose 16
// bytes would pass the row's end are summed one by one.
bool UseSSSE3() {
  static const bool has = __builtin_cpu_supports("ssse3");
  return has;
}

constexpr int32_t kShortRunPrefetch = 1024;

struct TShortRunMasks {
  // [n]: channels 0 and 2 of n pixels in the low and high halves, and
  // channel 1 in the low half (-128: a zero byte).
  alignas(16) int8_t C02[6][16];
  alignas(16) int8_t C1[6][16];
  TShortRunMasks() {
    for (int n = 0; n <= 5; ++n)
      for (int k = 0; k < 8; ++k) {
        const bool in = k < n;
        C02[n][k] = in ? static_cast<int8_t>(3 * k) : int8_t{-128};
        C02[n][8 + k] = in ? static_cast<int8_t>(3 * k + 2) : int8_t{-128};
        C1[n][k] = in ? static_cast<int8_t>(3 * k + 1) : int8_t{-128};
        C1[n][8 + k] = -128;
      }
  }
};

// The 16 bytes at a in the low lane, those at b in the high one.
__attribute__((target("avx2"), always_inline)) inline __m256i Lanes(const void* a, const void* b) {
  return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(static_cast<const __m128i*>(a))),
                                 _mm_loadu_si128(static_cast<const __m128i*>(b)), 1);
}

// Output i of ShrinkRow3Short.
__attribute__((target("ssse3"), always_inline)) inline void ShortRunOne(const uint8_t* __restrict src,
                                                                        uint8_t* __restrict dst,
                                                                        const int32_t* __restrict q,
                                                                        const int32_t* __restrict last,
                                                                        const TByteMeanDivisor* __restrict means,
                                                                        int32_t i, int32_t w, int64_t lastLoad) {
  static const TShortRunMasks masks;
  const __m128i zero = _mm_setzero_si128();
  const int32_t qi = q[i], n = last[i] - qi + 1;
  const uint8_t* p = src + static_cast<size_t>(qi) * 3;
  uint8_t* o = dst + static_cast<size_t>(i) * 3;
  if (n == 1) {
    o[0] = p[0];
    o[1] = p[1];
    o[2] = p[2];
    return;
  }
  if (3 * static_cast<int64_t>(qi) > lastLoad) {
    int32_t s0 = 0, s1 = 0, s2 = 0;
    SumRun3(p, n, s0, s1, s2);
    o[0] = means[i](s0);
    o[1] = means[i](s1);
    o[2] = means[i](s2);
    return;
  }
  // The row is read once, from memory: asked for ahead of its use.
  if ((i & 3) == 0) _mm_prefetch(reinterpret_cast<const char*>(p) + kShortRunPrefetch, _MM_HINT_T0);
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i s02 = _mm_sad_epu8(_mm_shuffle_epi8(v, _mm_load_si128(reinterpret_cast<const __m128i*>(masks.C02[n]))), zero);
  const __m128i s1 = _mm_sad_epu8(_mm_shuffle_epi8(v, _mm_load_si128(reinterpret_cast<const __m128i*>(masks.C1[n]))), zero);
  // Words: s0 s1 0 0 s2 0 0 0, then s2 moved down to word 2.
  __m128i t = _mm_or_si128(s02, _mm_slli_si128(s1, 2));
  t = _mm_or_si128(t, _mm_srli_si128(t, 4));
  t = _mm_add_epi16(t, _mm_set1_epi16(static_cast<int16_t>(means[i].h)));
  t = _mm_mulhi_epu16(t, _mm_set1_epi16(static_cast<int16_t>(means[i].m16)));
  const uint32_t px = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(t, zero)));
  // Four bytes stored, the fourth being the next output's, except at the
  // end of the row.
  if (i + 1 < w)
    std::memcpy(o, &px, 4);
  else
    std::memcpy(o, &px, 3);
}

__attribute__((target("ssse3"))) void ShrinkRow3Short(const uint8_t* __restrict src, uint8_t* __restrict dst,
                                                      const int32_t* __restrict q, const int32_t* __restrict last,
                                                      const TByteMeanDivisor* __restrict means, int32_t w,
                                                      int32_t W) {
  const int64_t lastLoad = 3 * static_cast<int64_t>(W) - 16;  // the last byte a 16-byte load may start at
  for (int32_t i = 0; i < w; ++i) ShortRunOne(src, dst, q, last, means, i, w, lastLoad);
}

// The halving kernel's gathering of channel c of a pair of outputs: the
// first output's (bytes c, c + 3, c + 6) in the low half of a lane, the
// second's (c + 6, c + 9, c + 12) in the high half.
__attribute__((target("avx2"), always_inline)) inline __m256i HalvingChannel(int8_t c) {
  const auto k = [c](int d) { return static_cast<char>(c + d); };
  constexpr char z = -128;
  return _mm256_setr_epi8(k(0), k(3), k(6), z, z, z, z, z, k(6), k(9), k(12), z, z, z, z, z,  //
                          k(0), k(3), k(6), z, z, z, z, z, k(6), k(9), k(12), z, z, z, z, z);
}

// ShrinkRow3Short with AVX2 for a halving: where four outputs in a row
// each take three pixels, each run starting two pixels after the one
// before (a shrink to one half), the two runs of a pair lie in the 16
// bytes from the first one's start: one load serves two outputs, one
// shuffle per channel gathers the channel of both (one in each 8-byte
// half, summed apart by a sum of absolute differences), and two pairs go
// in the two 128-bit lanes. The sums are divided by the short divisor, so
// the bytes are those of ShrinkRow3Short; other outputs take its body.
__attribute__((target("avx2"))) void ShrinkRow3ShortAVX2(const uint8_t* __restrict src, uint8_t* __restrict dst,
                                                         const int32_t* __restrict q, const int32_t* __restrict last,
                                                         const TByteMeanDivisor* __restrict means, int32_t w,
                                                         int32_t W) {
  const int64_t lastLoad = 3 * static_cast<int64_t>(W) - 16;
  // Channel c of the pair's first output (bytes c, c + 3, c + 6) in the low
  // half, of its second (c + 6, c + 9, c + 12) in the high half.
  const __m256i m0 = HalvingChannel(0), m1 = HalvingChannel(1), m2 = HalvingChannel(2);
  // Per lane: the words c0 c1 c2 0 of each output packed to 3 + 3 bytes.
  const __m256i pack = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128,
                                        0, 1, 2, 4, 5, 6, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128);
  const __m256i zero = _mm256_setzero_si256();
  const __m256i m16 = _mm256_set1_epi16(static_cast<int16_t>(TByteMeanDivisor(3).m16));
  int32_t i = 0;
  while (i < w) {
    if (i + 4 < w && last[i] - q[i] == 2 && q[i + 1] == q[i] + 2 && last[i + 1] == q[i] + 4 &&
        q[i + 2] == q[i] + 4 && last[i + 2] == q[i] + 6 && q[i + 3] == q[i] + 6 && last[i + 3] == q[i] + 8 &&
        3 * static_cast<int64_t>(q[i + 2]) <= lastLoad) {
      const uint8_t* p = src + static_cast<size_t>(q[i]) * 3;
      _mm_prefetch(reinterpret_cast<const char*>(p) + kShortRunPrefetch, _MM_HINT_T0);
      const __m256i v = Lanes(p, p + 12);
      const __m256i s0 = _mm256_sad_epu8(_mm256_shuffle_epi8(v, m0), zero);
      const __m256i s1 = _mm256_sad_epu8(_mm256_shuffle_epi8(v, m1), zero);
      const __m256i s2 = _mm256_sad_epu8(_mm256_shuffle_epi8(v, m2), zero);
      // Each 64-bit lane: the words c0 c1 c2 0 of one output.
      const __m256i t = _mm256_add_epi16(
          _mm256_or_si256(_mm256_or_si256(s0, _mm256_slli_epi64(s1, 16)), _mm256_slli_epi64(s2, 32)),
          _mm256_set1_epi16(static_cast<int16_t>(means[i].h)));
      const __m256i r = _mm256_shuffle_epi8(_mm256_packus_epi16(_mm256_mulhi_epu16(t, m16), zero), pack);
      // 8 bytes stored for each pair, the last two being the next output's
      // (written next; an output follows the block).
      uint8_t* o = dst + static_cast<size_t>(i) * 3;
      _mm_storel_epi64(reinterpret_cast<__m128i*>(o), _mm256_castsi256_si128(r));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(o + 6), _mm256_extracti128_si256(r, 1));
      i += 4;
      continue;
    }
    ShortRunOne(src, dst, q, last, means, i, w, lastLoad);
    ++i;
  }
}
#endif

void ShrinkRow1(const uint8_t* __restrict src, uint8_t* __restrict dst, const int32_t* __restrict q,
                const int32_t* __restrict last, const TByteMeanDivisor* __restrict means, int32_t w) {
  for (int32_t i = 0; i < w; ++i) dst[i] = means[i](SumRun1(src + q[i], last[i] - q[i] + 1));
}

#if defined(__x86_64__)
// Shrunk 24-bit rows whose runs hold up to 16 pixels, two outputs at a time
// (one in each 128-bit lane): a run is read as 16-byte loads 15 bytes (five
// pixels) apart, each gathered and summed as ShrinkRow3Short does (the
// pixels past the run dropped), and the sums divided by the short divisor,
// so the bytes are those of ShrinkRow3Sums and ShrinkRow3. Outputs with
// runs of one pixel or of more than 16, or whose loads would pass the
// row's end, are formed one by one.
__attribute__((target("avx2"))) void ShrinkRow3Pairs(const uint8_t* __restrict src, uint8_t* __restrict dst,
                                                     const int32_t* __restrict q, const int32_t* __restrict last,
                                                     const TByteMeanDivisor* __restrict means, int32_t w, int32_t W) {
  // [ka][kb]: the shuffling masks of a chunk of ka pixels in the low lane
  // and kb in the high one, ready to load.
  alignas(32) static const struct TPairMasks {
    int8_t C02[6][6][32], C1[6][6][32];
    TPairMasks() {
      const TShortRunMasks m;
      for (int a = 0; a <= 5; ++a)
        for (int b = 0; b <= 5; ++b) {
          std::memcpy(C02[a][b], m.C02[a], 16);
          std::memcpy(C02[a][b] + 16, m.C02[b], 16);
          std::memcpy(C1[a][b], m.C1[a], 16);
          std::memcpy(C1[a][b] + 16, m.C1[b], 16);
        }
    }
  } masks;
  const __m256i zero = _mm256_setzero_si256();
  const int64_t rowBytes = 3 * static_cast<int64_t>(W);
  auto fits = [rowBytes](int32_t qi, int32_t n) {
    return n >= 2 && n <= 16 && 3 * static_cast<int64_t>(qi) + 15 * ((n + 4) / 5 - 1) + 16 <= rowBytes;
  };
  auto single = [&](int32_t i) {
    const int32_t qi = q[i], n = last[i] - qi + 1;
    const uint8_t* p = src + static_cast<size_t>(qi) * 3;
    uint8_t* o = dst + static_cast<size_t>(i) * 3;
    int32_t s0 = 0, s1 = 0, s2 = 0;
    SumRun3(p, n, s0, s1, s2);
    o[0] = means[i](s0);
    o[1] = means[i](s1);
    o[2] = means[i](s2);
  };
  int32_t i = 0;
  for (; i + 1 < w; i += 2) {
    const int32_t qa = q[i], na = last[i] - qa + 1, qb = q[i + 1], nb = last[i + 1] - qb + 1;
    if (!fits(qa, na) || !fits(qb, nb)) {
      single(i);
      single(i + 1);
      continue;
    }
    const uint8_t* pa = src + static_cast<size_t>(qa) * 3;
    const uint8_t* pb = src + static_cast<size_t>(qb) * 3;
    // The row is read once, from memory: asked for ahead of its use.
    _mm_prefetch(reinterpret_cast<const char*>(pb) + kShortRunPrefetch, _MM_HINT_T0);
    __m256i s02 = zero, s1 = zero;
    const int32_t chunks = (std::max(na, nb) + 4) / 5;
    for (int32_t k = 0; k < chunks; ++k) {
      // A lane whose run has ended reads its first chunk again, masked out.
      const int32_t ka = std::clamp(na - 5 * k, 0, 5), kb = std::clamp(nb - 5 * k, 0, 5);
      const __m256i v = Lanes(pa + (ka > 0 ? 15 * k : 0), pb + (kb > 0 ? 15 * k : 0));
      const auto* m02 = reinterpret_cast<const __m256i*>(masks.C02[ka][kb]);
      const auto* m1 = reinterpret_cast<const __m256i*>(masks.C1[ka][kb]);
      s02 = _mm256_add_epi64(s02, _mm256_sad_epu8(_mm256_shuffle_epi8(v, _mm256_load_si256(m02)), zero));
      s1 = _mm256_add_epi64(s1, _mm256_sad_epu8(_mm256_shuffle_epi8(v, _mm256_load_si256(m1)), zero));
    }
    // Words of each lane: s0 s1 0 0 s2 0 0 0, then s2 moved down to word 2.
    __m256i t = _mm256_or_si256(s02, _mm256_slli_si256(s1, 2));
    t = _mm256_or_si256(t, _mm256_srli_si256(t, 4));
    t = _mm256_add_epi16(t, _mm256_inserti128_si256(_mm256_set1_epi16(static_cast<int16_t>(means[i].h)),
                                                    _mm_set1_epi16(static_cast<int16_t>(means[i + 1].h)), 1));
    const __m256i m = _mm256_inserti128_si256(_mm256_set1_epi16(static_cast<int16_t>(means[i].m16)),
                                              _mm_set1_epi16(static_cast<int16_t>(means[i + 1].m16)), 1);
    const __m256i packed = _mm256_packus_epi16(_mm256_mulhi_epu16(t, m), zero);
    const auto a = static_cast<uint32_t>(_mm256_cvtsi256_si32(packed));
    const auto b = static_cast<uint32_t>(_mm256_extract_epi32(packed, 4));
    uint8_t* o = dst + static_cast<size_t>(i) * 3;
    // Four bytes stored, the fourth being the next output's (written next),
    // except at the end of the row.
    std::memcpy(o, &a, 4);
    if (i + 2 < w)
      std::memcpy(o + 3, &b, 4);
    else
      std::memcpy(o + 3, &b, 3);
  }
  if (i < w) single(i);
}

// Shrunk 8-bit rows whose runs hold up to 16 bytes, two outputs at a time:
// the 16 bytes from a run's first byte, those past the run masked off,
// summed by a sum of absolute differences against zero and divided by the
// short divisor (the bytes of ShrinkRow1). Outputs with runs of one byte or
// of more than 16, or whose load would pass the row's end, take ShrinkRow1.
__attribute__((target("avx2"))) void ShrinkRow1Pairs(const uint8_t* __restrict src, uint8_t* __restrict dst,
                                                     const int32_t* __restrict q, const int32_t* __restrict last,
                                                     const TByteMeanDivisor* __restrict means, int32_t w, int32_t W) {
  alignas(32) static const struct TMasks {
    uint8_t m[17][16];
    TMasks() {
      for (int n = 0; n <= 16; ++n)
        for (int k = 0; k < 16; ++k) m[n][k] = k < n ? 0xFF : 0;
    }
  } masks;
  const __m256i zero = _mm256_setzero_si256();
  auto fits = [W](int32_t qi, int32_t n) { return n >= 2 && n <= 16 && static_cast<int64_t>(qi) + 16 <= W; };
  int32_t i = 0;
  for (; i + 1 < w; i += 2) {
    const int32_t qa = q[i], na = last[i] - qa + 1, qb = q[i + 1], nb = last[i + 1] - qb + 1;
    if (!fits(qa, na) || !fits(qb, nb)) {
      ShrinkRow1(src, dst + i, q + i, last + i, means + i, 2);
      continue;
    }
    const __m256i v = _mm256_and_si256(Lanes(src + qa, src + qb), Lanes(masks.m[na], masks.m[nb]));
    const __m256i m = _mm256_inserti128_si256(_mm256_set1_epi16(static_cast<int16_t>(means[i].m16)),
                                              _mm_set1_epi16(static_cast<int16_t>(means[i + 1].m16)), 1);
    // The sums of each lane's two halves, added.
    const __m256i sad = _mm256_sad_epu8(v, zero);
    const __m256i h = _mm256_inserti128_si256(_mm256_set1_epi16(static_cast<int16_t>(means[i].h)),
                                              _mm_set1_epi16(static_cast<int16_t>(means[i + 1].h)), 1);
    const __m256i t = _mm256_mulhi_epu16(_mm256_add_epi16(_mm256_add_epi64(sad, _mm256_srli_si256(sad, 8)), h), m);
    dst[i] = static_cast<uint8_t>(_mm256_extract_epi16(t, 0));
    dst[i + 1] = static_cast<uint8_t>(_mm256_extract_epi16(t, 8));
  }
  if (i < w) ShrinkRow1(src, dst + i, q + i, last + i, means + i, 1);
}
#endif

// The enlarging steps: output bytes between two source bytes, weighted by
// 17-bit fractions, as rows of bytes (between two work rows) and as rows of
// pixels (between two neighbouring source pixels).
inline __attribute__((always_inline)) void LerpBytesBody(const uint8_t* __restrict r0, const uint8_t* __restrict r1,
                                                         uint8_t* __restrict dst, size_t bytes, int32_t f) {
  for (size_t x = 0; x < bytes; ++x) dst[x] = static_cast<uint8_t>(r0[x] + (((r1[x] - r0[x]) * f + kFracHalf) >> 17));
}

template <int Channels>
inline __attribute__((always_inline)) void LerpPixelsBody(const uint8_t* __restrict src, uint8_t* __restrict dst,
                                                          const int32_t* __restrict q, const int32_t* __restrict frac,
                                                          int32_t w, int32_t W) {
  for (int32_t i = 0; i < w; ++i) {
    const int32_t qi = q[i];
    const int32_t q1 = std::min(qi + 1, W - 1);
    const int32_t f = frac[i];
    for (int32_t k = 0; k < Channels; ++k) {
      const int32_t s0 = src[static_cast<size_t>(qi) * Channels + k];
      const int32_t s1 = src[static_cast<size_t>(q1) * Channels + k];
      dst[static_cast<size_t>(i) * Channels + k] = static_cast<uint8_t>(s0 + (((s1 - s0) * f + kFracHalf) >> 17));
    }
  }
}

// The same bodies compiled for AVX2 (32-bit multiplies in wide lanes) and
// for the baseline, chosen at run time; the arithmetic is the same.
#if defined(__x86_64__)
__attribute__((target("avx2"))) void LerpBytesAVX2(const uint8_t* r0, const uint8_t* r1, uint8_t* dst, size_t bytes,
                                                   int32_t f) {
  LerpBytesBody(r0, r1, dst, bytes, f);
}
template <int Channels>
__attribute__((target("avx2"))) void LerpPixelsAVX2(const uint8_t* src, uint8_t* dst, const int32_t* q,
                                                    const int32_t* frac, int32_t w, int32_t W) {
  LerpPixelsBody<Channels>(src, dst, q, frac, w, W);
}
bool UseAVX2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}
#endif

#if defined(__x86_64__)
// Rows of bytes between two work rows, 16 bytes at a time in 16-bit lanes:
// with f = 4 f2 + e (f2 < 2^15, e < 4), d f = d e + 4 d f2 is one
// multiply-add of the pairs (d, 4 d) and (e, f2), exact in 32 bits, shifted
// as LerpBytesBody shifts it.
__attribute__((target("avx2"))) void LerpBytesPairs(const uint8_t* __restrict r0, const uint8_t* __restrict r1,
                                                    uint8_t* __restrict dst, size_t bytes, int32_t f) {
  const __m256i ef = _mm256_set1_epi32(static_cast<int32_t>((static_cast<uint32_t>(f >> 2) << 16) | (f & 3)));
  const __m256i half = _mm256_set1_epi32(kFracHalf);
  size_t x = 0;
  for (; x + 16 <= bytes; x += 16) {
    const __m256i a = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(r0 + x)));
    const __m256i b = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(r1 + x)));
    const __m256i d = _mm256_sub_epi16(b, a), d4 = _mm256_slli_epi16(d, 2);
    const __m256i lo = _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(d, d4), ef), half), 17);
    const __m256i hi = _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(d, d4), ef), half), 17);
    const __m256i v = _mm256_add_epi16(a, _mm256_packs_epi32(lo, hi));
    const __m256i p = _mm256_permute4x64_epi64(_mm256_packus_epi16(v, v), 0x08);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x), _mm256_castsi256_si128(p));
  }
  LerpBytesBody(r0 + x, r1 + x, dst + x, bytes - x, f);
}
#endif

void LerpBytes(const uint8_t* r0, const uint8_t* r1, uint8_t* dst, size_t bytes, int32_t f) {
#if defined(__x86_64__)
  if (UseAVX2() && !gRowKernelsOff) return LerpBytesPairs(r0, r1, dst, bytes, f);
  if (UseAVX2()) return LerpBytesAVX2(r0, r1, dst, bytes, f);
#endif
  LerpBytesBody(r0, r1, dst, bytes, f);
}

#if defined(__x86_64__)
// Enlarged 24-bit rows two outputs at a time: the eight bytes from each
// output's pixel (it and its right neighbour) in one register, both halves
// spread to 32-bit lanes by byte shuffles, then the same 17-bit
// interpolation as LerpPixelsBody. Outputs whose load would pass the row's
// end (the neighbour clamped there) take the plain body.
__attribute__((target("avx2"))) void LerpPixels3Pairs(const uint8_t* __restrict src, uint8_t* __restrict dst,
                                                      const int32_t* __restrict q, const int32_t* __restrict frac,
                                                      int32_t w, int32_t W) {
  // Outputs whose pixel is at most W - 3 read 8 bytes inside the row.
  int32_t n = w;
  while (n > 0 && q[n - 1] > W - 3) --n;
  const __m256i pick0 = _mm256_setr_epi8(0, -1, -1, -1, 1, -1, -1, -1, 2, -1, -1, -1, -1, -1, -1, -1, 8, -1, -1, -1, 9,
                                         -1, -1, -1, 10, -1, -1, -1, -1, -1, -1, -1);
  const __m256i pick1 = _mm256_setr_epi8(3, -1, -1, -1, 4, -1, -1, -1, 5, -1, -1, -1, -1, -1, -1, -1, 11, -1, -1, -1,
                                         12, -1, -1, -1, 13, -1, -1, -1, -1, -1, -1, -1);
  const __m256i low = _mm256_setr_epi8(0, 4, 8, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 4, 8, -1, -1,
                                       -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  int32_t i = 0;
  // Pairs while a whole 8-byte store stays inside the row.
  for (; i + 2 < n; i += 2) {
    const __m128i a = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + static_cast<size_t>(q[i]) * 3));
    const __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + static_cast<size_t>(q[i + 1]) * 3));
    const __m256i y = _mm256_broadcastsi128_si256(_mm_unpacklo_epi64(a, b));
    const __m256i p0 = _mm256_shuffle_epi8(y, pick0), p1 = _mm256_shuffle_epi8(y, pick1);
    const __m256i f = _mm256_setr_m128i(_mm_set1_epi32(frac[i]), _mm_set1_epi32(frac[i + 1]));
    const __m256i r = _mm256_add_epi32(
        p0, _mm256_srai_epi32(_mm256_add_epi32(_mm256_mullo_epi32(_mm256_sub_epi32(p1, p0), f), _mm256_set1_epi32(kFracHalf)),
                              17));
    const __m256i bytes = _mm256_shuffle_epi8(r, low);
    const __m128i out =
        _mm_or_si128(_mm256_castsi256_si128(bytes), _mm_slli_si128(_mm256_extracti128_si256(bytes, 1), 3));
    // Eight bytes stored, the last two being the next output's.
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + static_cast<size_t>(i) * 3), out);
  }
  LerpPixelsBody<3>(src, dst + static_cast<size_t>(i) * 3, q + i, frac + i, w - i, W);
}
#endif

template <int Channels>
void LerpPixels(const uint8_t* src, uint8_t* dst, const int32_t* q, const int32_t* frac, int32_t w, int32_t W) {
#if defined(__x86_64__)
  if (Channels == 3 && UseAVX2() && !gRowKernelsOff) return LerpPixels3Pairs(src, dst, q, frac, w, W);
  if (UseAVX2()) return LerpPixelsAVX2<Channels>(src, dst, q, frac, w, W);
#endif
  LerpPixelsBody<Channels>(src, dst, q, frac, w, W);
}

#if defined(__x86_64__)
// Halving segments: outputs First .. End - 1 of a row each take three
// pixels, each run starting two pixels after the one before (a shrink to
// one half; the runs of the view's 50 % zoom). The sums are divided by the
// short divisor of 3 as ShrinkRow3Short and ShrinkRow1 divide them, so the
// bytes are theirs. Each returns the outputs done from First on (a multiple
// of its step, within the segment, never reading past the row's W pixels);
// the rest of the segment is left to the other kernels.

// 24-bit: eight outputs a step. Each 128-bit lane forms four outputs: the
// 16 bytes from its first output's run (pixels 0-4) give outputs 0 and 1,
// the 16 bytes from the third output's run (pixels 4-8) outputs 2 and 3; a
// byte shuffle spreads the first, second and third pixel of each output to
// 16-bit words (channels 0-2 of one output in words 0-2, of the other in
// words 4-6), and two additions make the sums. A step stores 28 bytes (the
// last four belong to outputs a later step or kernel writes again), so
// steps stop while ten outputs of the segment remain.
// The shuffle of HalvingRow3AVX2 that spreads pixel Pixel (0, 1 or 2) of
// the runs of two outputs, whose first runs from byte 0 of the lane.
__attribute__((target("avx2"), always_inline)) inline __m256i HalvingSpread(int Pixel) {
  const auto b = [Pixel](int output, int c) { return static_cast<char>(3 * (Pixel + 2 * output) + c); };
  constexpr char z = -128;
  return _mm256_setr_epi8(b(0, 0), z, b(0, 1), z, b(0, 2), z, z, z, b(1, 0), z, b(1, 1), z, b(1, 2), z, z, z,  //
                          b(0, 0), z, b(0, 1), z, b(0, 2), z, z, z, b(1, 0), z, b(1, 1), z, b(1, 2), z, z, z);
}

__attribute__((target("avx2"))) int32_t HalvingRow3AVX2(const uint8_t* __restrict src, uint8_t* __restrict dst,
                                                        int32_t q0, int32_t First, int32_t End, int32_t W,
                                                        int16_t H) {
  const __m256i h = _mm256_set1_epi16(H);
  const __m256i p0 = HalvingSpread(0), p1 = HalvingSpread(1), p2 = HalvingSpread(2);
  // Words c0 c1 c2 0 of four outputs per lane (two from each source vector)
  // packed to 12 bytes.
  const __m256i pack = _mm256_broadcastsi128_si256(_mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -128, -128, -128, -128));
  const __m256i m16 = _mm256_set1_epi16(static_cast<int16_t>(TByteMeanDivisor(3).m16));
  const int64_t rowBytes = 3 * static_cast<int64_t>(W);
  int32_t k = 0;
  for (; First + k + 10 <= End; k += 8) {
    // Source pixels q0 + 2k .. q0 + 2k + 16; the loads reach byte 51.
    const int64_t at = 3 * (static_cast<int64_t>(q0) + 2 * static_cast<int64_t>(k));
    if (at + 52 > rowBytes) break;
    const uint8_t* p = src + at;
    _mm_prefetch(reinterpret_cast<const char*>(p) + 1024, _MM_HINT_T0);
    // Outputs 0, 1 | 4, 5 and 2, 3 | 6, 7.
    const __m256i u = _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
                                              _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 24)), 1);
    const __m256i v = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 12))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 36)), 1);
    const __m256i su = _mm256_add_epi16(
        _mm256_add_epi16(_mm256_add_epi16(_mm256_shuffle_epi8(u, p0), _mm256_shuffle_epi8(u, p1)),
                         _mm256_shuffle_epi8(u, p2)),
        h);
    const __m256i sv = _mm256_add_epi16(
        _mm256_add_epi16(_mm256_add_epi16(_mm256_shuffle_epi8(v, p0), _mm256_shuffle_epi8(v, p1)),
                         _mm256_shuffle_epi8(v, p2)),
        h);
    const __m256i r = _mm256_shuffle_epi8(
        _mm256_packus_epi16(_mm256_mulhi_epu16(su, m16), _mm256_mulhi_epu16(sv, m16)), pack);
    uint8_t* o = dst + 3 * static_cast<size_t>(First + k);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm256_castsi256_si128(r));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 12), _mm256_extracti128_si256(r, 1));
  }
  return k;
}

// 8-bit: sixteen outputs a step, from the 32 bytes at the run's start (its
// even and odd bytes) and the 32 bytes two further on (the even ones).
__attribute__((target("avx2"))) int32_t HalvingRow1AVX2(const uint8_t* __restrict src, uint8_t* __restrict dst,
                                                        int32_t q0, int32_t First, int32_t End, int32_t W,
                                                        int16_t H) {
  const __m256i h = _mm256_set1_epi16(H);
  const __m256i low = _mm256_set1_epi16(0xFF);
  const __m256i m16 = _mm256_set1_epi16(static_cast<int16_t>(TByteMeanDivisor(3).m16));
  int32_t k = 0;
  for (; First + k + 16 <= End; k += 16) {
    const int64_t at = static_cast<int64_t>(q0) + 2 * static_cast<int64_t>(k);
    if (at + 34 > W) break;
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + at));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + at + 2));
    const __m256i sum =
        _mm256_add_epi16(_mm256_add_epi16(_mm256_and_si256(a, low), _mm256_srli_epi16(a, 8)), _mm256_and_si256(b, low));
    const __m256i t = _mm256_mulhi_epu16(_mm256_add_epi16(sum, h), m16);
    const __m256i r = _mm256_permute4x64_epi64(_mm256_packus_epi16(t, t), 0x08);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + First + k), _mm256_castsi256_si128(r));
  }
  return k;
}
#endif

// The horizontal step of a shrink: output i of a row is the rounded mean of
// the source pixels q[i] .. last[i] (Channels 1 or 3 bytes a pixel) of a
// row of W pixels, through the row kernel the runs' lengths allow (chosen
// once); every kernel gives the same bytes.
struct TShrinkRuns {
  std::vector<int32_t> q, last;
  std::vector<TByteMeanDivisor> means;
  int32_t W = 0, Channels = 3;
  bool shortRuns = false, pairs = false;
  TShrinkRuns() = default;
  TShrinkRuns(std::vector<int32_t> First, std::vector<int32_t> Last, int32_t SourceWidth, int32_t BytesPerPixel)
      : q(std::move(First)), last(std::move(Last)), W(SourceWidth), Channels(BytesPerPixel) {
    int32_t longestRun = 0;
    means.reserve(q.size());
    for (size_t i = 0; i < q.size(); ++i) {
      const int32_t n = last[i] - q[i] + 1;
      means.emplace_back(n);
      longestRun = std::max(longestRun, n);
    }
#if defined(__x86_64__)
    // Runs of up to five pixels take the shuffling row kernel; with AVX2,
    // 8-bit runs of up to 16 pixels and 24-bit ones of 6 to 16 take the
    // two-output kernels (shorter 24-bit runs are served as well by the
    // shuffling kernel's single loads).
    shortRuns = Channels == 3 && longestRun <= 5 && UseSSSE3() && !gRowKernelsOff;
    pairs = longestRun <= 16 && (Channels == 1 || longestRun > 5) && UseAVX2() && !gRowKernelsOff;
    // Halving segments of at least 16 outputs, where the kernel chosen
    // above would take them one or two at a time.
    if (UseAVX2() && ((Channels == 3 && shortRuns) || (Channels == 1 && pairs))) {
      const auto w = static_cast<int32_t>(q.size());
      for (int32_t i = 0; i < w;) {
        int32_t e = i;
        while (e < w && last[e] == q[e] + 2 && (e == i || q[e] == q[e - 1] + 2)) ++e;
        if (e - i >= 16) halving.emplace_back(i, e);
        i = std::max(e, i + 1);
      }
    }
#endif
  }
  // Outputs First .. End - 1 through the kernel chosen for the row.
  void Part(const uint8_t* src, uint8_t* dst, int32_t First, int32_t End, std::vector<uint16_t>& sums) const {
    const int32_t n = End - First;
    if (n <= 0) return;
    const int32_t* qs = q.data() + First;
    const int32_t* ls = last.data() + First;
    const TByteMeanDivisor* ms = means.data() + First;
    if (Channels == 3) {
      uint8_t* d = dst + 3 * static_cast<size_t>(First);
#if defined(__x86_64__)
      if (pairs) return ShrinkRow3Pairs(src, d, qs, ls, ms, n, W);
      if (shortRuns && UseAVX2()) return ShrinkRow3ShortAVX2(src, d, qs, ls, ms, n, W);
      if (shortRuns) return ShrinkRow3Short(src, d, qs, ls, ms, n, W);
#endif
#if defined(__SSE2__)
      sums.resize(3 * static_cast<size_t>(W) + 16);
      ShrinkRow3Sums(src, d, qs, ls, ms, n, W, sums.data());
#else
      (void)sums;
      ShrinkRow3(src, d, qs, ls, ms, n);
#endif
      return;
    }
#if defined(__x86_64__)
    if (pairs) return ShrinkRow1Pairs(src, dst + First, qs, ls, ms, n, W);
#endif
    ShrinkRow1(src, dst + First, qs, ls, ms, n);
  }
  // sums: room for the running sums of the plain 24-bit route.
  void Row(const uint8_t* src, uint8_t* dst, std::vector<uint16_t>& sums) const {
    const auto w = static_cast<int32_t>(q.size());
    int32_t i = 0;
#if defined(__x86_64__)
    // In order, so that what a kernel stores past its last output is
    // written again by the next one.
    for (const auto& [first, end] : halving) {
      Part(src, dst, i, first, sums);
      const int32_t q0 = q[static_cast<size_t>(first)];
      const auto h = static_cast<int16_t>(means[static_cast<size_t>(first)].h);
      const int32_t done = Channels == 3 ? HalvingRow3AVX2(src, dst, q0, first, end, W, h)
                                         : HalvingRow1AVX2(src, dst, q0, first, end, W, h);
      i = first + done;
      Part(src, dst, i, end, sums);
      i = end;
    }
#endif
    Part(src, dst, i, w, sums);
  }
#if defined(__x86_64__)
  std::vector<std::pair<int32_t, int32_t>> halving;  // [first, end) of each halving segment
#endif
};

#if defined(__x86_64__)
// MeanOfRows of 2 to 16 rows 32 bytes at a time: the sums in 16-bit lanes
// divided as the short divisor divides them. Returns the bytes done.
__attribute__((target("avx2"))) size_t MeanOfRowsAVX2(const uint8_t* const* rows, int32_t n, uint32_t m16,
                                                      uint32_t h, uint8_t* __restrict dst, size_t bytes) {
  const __m256i m = _mm256_set1_epi16(static_cast<int16_t>(m16));
  const __m256i zero = _mm256_setzero_si256(), bias = _mm256_set1_epi16(static_cast<int16_t>(h));
  size_t x = 0;
  for (; x + 32 <= bytes; x += 32) {
    __m256i lo = bias, hi = bias;
    for (int32_t r = 0; r < n; ++r) {
      const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[r] + x));
      lo = _mm256_add_epi16(lo, _mm256_unpacklo_epi8(v, zero));
      hi = _mm256_add_epi16(hi, _mm256_unpackhi_epi8(v, zero));
    }
    // The unpacking and the packing both work within 128-bit lanes, so the
    // bytes come back in their order.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + x),
                        _mm256_packus_epi16(_mm256_mulhi_epu16(lo, m), _mm256_mulhi_epu16(hi, m)));
  }
  return x;
}
#endif

// Target bytes from the sums of n work rows (acc: room for the sums), each
// the rounded mean.
void MeanOfRows(const uint8_t* const* rows, int32_t n, int32_t* __restrict acc, uint8_t* __restrict dst, size_t bytes) {
  const TByteMeanDivisor d(n);
  size_t x0 = 0;
#if defined(__x86_64__)
  if (n >= 2 && d.m16 != 0 && UseAVX2() && !gRowKernelsOff) x0 = MeanOfRowsAVX2(rows, n, d.m16, d.h, dst, bytes);
#endif
#if defined(__SSE2__)
  if (n >= 2 && d.m16 != 0) {
    // Up to 16 rows the sums fit 16 bits and the short divisor's
    // (x m) >> 16 is the high half of a 16-bit product: 16 bytes at a time,
    // the rows summed in registers.
    const __m128i m = _mm_set1_epi16(static_cast<int16_t>(d.m16));
    const __m128i zero = _mm_setzero_si128(), bias = _mm_set1_epi16(static_cast<int16_t>(d.h));
    for (; x0 + 16 <= bytes; x0 += 16) {
      __m128i lo = bias, hi = bias;
      for (int32_t r = 0; r < n; ++r) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[r] + x0));
        lo = _mm_add_epi16(lo, _mm_unpacklo_epi8(v, zero));
        hi = _mm_add_epi16(hi, _mm_unpackhi_epi8(v, zero));
      }
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x0),
                       _mm_packus_epi16(_mm_mulhi_epu16(lo, m), _mm_mulhi_epu16(hi, m)));
    }
  }
#endif
  std::fill(acc + x0, acc + bytes, 0);
  for (int32_t r = 0; r < n; ++r) {
    const uint8_t* __restrict row = rows[r];
    for (size_t x = x0; x < bytes; ++x) acc[x] += row[x];
  }
  for (size_t x = x0; x < bytes; ++x) dst[x] = d(acc[x]);
}

// Fast linear resampling of Channels bytes per pixel (1 or 3): each source
// row through the column tables into a work row of the target's width, then
// each target row from its work rows. Both passes run in pieces of rows on
// the processor cores when both bitmaps' rows stay put and nobody waits for
// progress; every row's bytes are the same whichever thread forms them.
void FastLinear(TIEBaseBitmap* Source, TIEBaseBitmap* Target, int32_t Channels, TObject* Sender,
                const TIEProgressEvent& OnProgress) {
  const int32_t W = Source->Width(), H = Source->Height(), w = Target->Width(), h = Target->Height();
  if (W <= 0 || H <= 0 || w <= 0 || h <= 0) return;
  if (Source->BitCount() != 8 * Channels || Target->BitCount() != 8 * Channels) return;
  const double a = static_cast<double>(w) / W;
  const double b = static_cast<double>(h) / H;
  if (a == 1.0 && b == 1.0) {
    Target->Assign(Source);
    return;
  }
  TAccessGuard guard(Source, Target);
  std::vector<int32_t> q(static_cast<size_t>(w)), frac(static_cast<size_t>(w)), last(static_cast<size_t>(w));
  for (int32_t i = 0; i < w; ++i) {
    const long double pos = static_cast<long double>(i) / a;
    const int32_t qi = std::clamp(TruncLD(pos), 0, W - 1);
    q[static_cast<size_t>(i)] = qi;
    frac[static_cast<size_t>(i)] = TruncLD((pos - qi) * kFracOne);
    last[static_cast<size_t>(i)] =
        std::clamp(TruncLD(static_cast<long double>(std::min(i + 1, w - 1)) / a + 1e-10L), qi, W - 1);
  }
  const TShrinkRuns shrink = a <= 1.0 ? TShrinkRuns(q, last, W, Channels) : TShrinkRuns();
  const double c = 100.0 / (H + h + 0.5);
  TProgress progress(OnProgress, Sender, false);
  const std::vector<uint8_t*> srcRows = OnProgress ? std::vector<uint8_t*>{} : RowTable(Source);
  const std::vector<uint8_t*> dstRows = srcRows.empty() ? std::vector<uint8_t*>{} : RowTable(Target);
  const bool shared = !srcRows.empty() && !dstRows.empty();
  // The work rows (the horizontal pass's result): all of them at once when
  // the rows come one by one, where a missing source row leaves its work
  // row zero; else each piece of target rows makes the work rows it reads
  // in a buffer of its own (WorkFirst: the work row at its start).
  const size_t rowBytes = static_cast<size_t>(w) * Channels;
  auto allocate = [](size_t Bytes, bool Zeroed) {
    try {
      return Zeroed ? std::make_unique<uint8_t[]>(Bytes) : std::make_unique_for_overwrite<uint8_t[]>(Bytes);
    } catch (const std::bad_alloc&) {
      throw EOutOfMemory("Out of memory");
    }
  };
  // Work rows side by side from row First on, or (Ring > 0) a ring of Ring
  // rows, row y at y mod Ring.
  struct TWork {
    uint8_t* Bytes;
    int32_t First;
    int32_t Ring = 0;
  };
  auto workRow = [&](const TWork& Work, int32_t y) {
    return Work.Bytes + rowBytes * static_cast<size_t>(Work.Ring > 0 ? y % Work.Ring : y - Work.First);
  };

  // One work row from source row y (false: the source row is missing).
  auto horizontal = [&](const TWork& Work, int32_t y, std::vector<uint16_t>& sums) {
    const auto* src = shared ? srcRows[static_cast<size_t>(y)] : static_cast<const uint8_t*>(Source->GetScanLine(y));
    uint8_t* dst = workRow(Work, y);
    if (!src) return false;
    if (a <= 1.0) {
      // Shrinking: a run's channels summed together, divided by a multiply.
      shrink.Row(src, dst, sums);
      return true;
    }
    // Enlarging: each output between two source pixels. The span of the
    // next source row that is read is asked for while this one is formed
    // (a view shows a small part of a large picture: its rows come from
    // memory, one short run each).
    if (shared && y + 1 < H) {
      const uint8_t* next = srcRows[static_cast<size_t>(y) + 1];
      const size_t from = static_cast<size_t>(q.front()) * Channels;
      const size_t to = static_cast<size_t>(std::min(q.back() + 1, W - 1)) * Channels + Channels;
      for (size_t k = from; k < to; k += 64) __builtin_prefetch(next + k);
      __builtin_prefetch(next + to - 1);
    }
    if (Channels == 3)
      LerpPixels<3>(src, dst, q.data(), frac.data(), w, W);
    else
      LerpPixels<1>(src, dst, q.data(), frac.data(), w, W);
    return true;
  };
  // Room for the sums of a target row and its work rows' addresses.
  struct TRoom {
    std::vector<int32_t> Sums;
    std::vector<const uint8_t*> Rows;
    explicit TRoom(size_t Bytes) : Sums(Bytes) {}
  };
  // The work rows target row j reads: first and last.
  auto rowsOf = [&](int32_t j) -> std::pair<int32_t, int32_t> {
    if (b > 1.0) {
      const int32_t r = std::clamp(TruncLD(static_cast<long double>(j) / b), 0, H - 1);
      return {r, std::min(r + 1, H - 1)};
    }
    const int32_t r0 = std::clamp(TruncLD(static_cast<long double>(j) / b), 0, H - 1);
    return {r0, std::clamp(TruncLD(static_cast<long double>(std::min(j + 1, h - 1)) / b), r0, H - 1)};
  };
  // Target row j from its work rows r0 .. r1 (rowsOf(j)).
  auto vertical = [&](const TWork& Work, int32_t j, int32_t r0, int32_t r1, TRoom& acc) {
    auto* dst = shared ? dstRows[static_cast<size_t>(j)] : static_cast<uint8_t*>(Target->GetScanLine(j));
    if (!dst) return;
    if (b > 1.0) {
      const long double pos = static_cast<long double>(j) / b;
      const int32_t f = TruncLD((pos - r0) * kFracOne);
      LerpBytes(workRow(Work, r0), workRow(Work, r1), dst, rowBytes, f);
    } else {
      std::vector<const uint8_t*>& rows = acc.Rows;
      rows.clear();
      for (int32_t r = r0; r <= r1; ++r) rows.push_back(workRow(Work, r));
      MeanOfRows(rows.data(), r1 - r0 + 1, acc.Sums.data(), dst, rowBytes);
    }
  };

  if (!shared) {
    const std::unique_ptr<uint8_t[]> bytes = allocate(rowBytes * static_cast<size_t>(H), true);
    const TWork work{bytes.get(), 0};
    std::vector<uint16_t> sums;
    for (int32_t y = 0; y < H; ++y) {
      if (horizontal(work, y, sums)) progress.Report(static_cast<int32_t>(c * y));
    }
    TRoom acc(rowBytes);
    for (int32_t j = 0; j < h; ++j) {
      const auto [r0, r1] = rowsOf(j);
      vertical(work, j, r0, r1, acc);
      progress.Report(static_cast<int32_t>(c * (H + j)));
    }
    return;
  }
  // Pieces of target rows, each making the work rows it reads as its
  // target rows come to need them, in a ring of as many rows as one target
  // row reads: both ends of a target row's work rows only grow with the
  // row, so each is made once and read at once, from the first level of
  // the cache (a piece's whole run of work rows, 1.5 MB at a view's 50 %,
  // was written out to a far cache and read back). Neighbouring pieces may
  // both make the row they share.
  const int64_t perRow = static_cast<int64_t>(std::max(W, w)) * Channels;
  const int32_t threads = PassThreads(perRow * H + static_cast<int64_t>(rowBytes) * std::max(H, h));
  IERunPieces(h, threads, 8 * threads, [&](int32_t First, int32_t Count) {
    std::vector<std::pair<int32_t, int32_t>> reads(static_cast<size_t>(Count));
    int32_t ring = 1;
    for (int32_t k = 0; k < Count; ++k) {
      reads[static_cast<size_t>(k)] = rowsOf(First + k);
      ring = std::max(ring, reads[static_cast<size_t>(k)].second - reads[static_cast<size_t>(k)].first + 1);
    }
    const std::unique_ptr<uint8_t[]> bytes = allocate(rowBytes * static_cast<size_t>(ring), false);
    const TWork work{bytes.get(), 0, ring};
    std::vector<uint16_t> sums;
    TRoom acc(rowBytes);
    int32_t made = reads.front().first - 1;  // the last work row made
    for (int32_t k = 0; k < Count; ++k) {
      const auto [r0, r1] = reads[static_cast<size_t>(k)];
      for (int32_t y = std::max(made + 1, r0); y <= r1; ++y) horizontal(work, y, sums);
      made = std::max(made, r1);
      vertical(work, First + k, r0, r1, acc);
    }
  });
}

}  // namespace

// ---------------------------------------------------------------------------

void resample_detail::ResampleSetRowKernels(bool On) { gRowKernelsOff = !On; }

struct TIEBoxMeanRuns::TImpl {
  TShrinkRuns Runs;
};

TIEBoxMeanRuns::TIEBoxMeanRuns(std::vector<int32_t> First, std::vector<int32_t> Last, int32_t SourceWidth,
                               int32_t Channels)
    : fImpl(std::make_unique<TImpl>(TImpl{TShrinkRuns(std::move(First), std::move(Last), SourceWidth, Channels)})) {}

TIEBoxMeanRuns::~TIEBoxMeanRuns() = default;

void TIEBoxMeanRuns::Row(const uint8_t* Source, uint8_t* Target) const {
  thread_local std::vector<uint16_t> sums;
  fImpl->Runs.Row(Source, Target, sums);
}

void IEMeanOfRows(const uint8_t* const* Rows, int32_t Count, uint8_t* Target, size_t Bytes) {
  thread_local std::vector<int32_t> acc;
  if (acc.size() < Bytes) acc.resize(Bytes);
  MeanOfRows(Rows, Count, acc.data(), Target, Bytes);
}

void IEStretchNearest(TIEBaseBitmap* Source, TIEBaseBitmap* Target, TObject* Sender,
                      const TIEProgressEvent& OnProgress) {
  if (!Source || !Target) return;
  const int32_t w = Target->Width(), h = Target->Height();
  if (w <= 0 || h <= 0) return;
  const int32_t W = Source->Width(), H = Source->Height();
  if (W <= 0 || H <= 0) return;
  const int32_t bits = Source->BitCount();
  // A target of another layout would be written past its rows.
  if (Target->BitCount() != bits || bits <= 0) return;
  TAccessGuard guard(Source, Target);
  const std::vector<int32_t> cols = PositionTable(w, static_cast<double>(W) / w, W);
  const double rowRatio = static_cast<double>(H) / h;
  const size_t bpp = static_cast<size_t>(bits / 8);
  TProgress progress(OnProgress, Sender, true);
  for (int32_t j = 0; j < h; ++j) {
    const int32_t sy = std::clamp(TruncLD(static_cast<long double>(j) * rowRatio), 0, H - 1);
    const auto* src = static_cast<const uint8_t*>(Source->GetScanLine(sy));
    auto* dst = static_cast<uint8_t*>(Target->GetScanLine(j));
    if (src && dst) {
      if (bits == 1) {
        for (int32_t i = 0; i < w; ++i) IESetBit(dst, i, IEGetBit(src, cols[static_cast<size_t>(i)]));
      } else if (bpp == 3) {
        for (int32_t i = 0; i < w; ++i)
          std::memcpy(dst + 3 * static_cast<size_t>(i), src + 3 * static_cast<size_t>(cols[static_cast<size_t>(i)]), 3);
      } else if (bpp == 1) {
        for (int32_t i = 0; i < w; ++i) dst[i] = src[cols[static_cast<size_t>(i)]];
      } else {
        for (int32_t i = 0; i < w; ++i)
          std::memcpy(dst + bpp * static_cast<size_t>(i), src + bpp * static_cast<size_t>(cols[static_cast<size_t>(i)]),
                      bpp);
      }
    }
    progress.Report(static_cast<int32_t>(j * 100 / (h + 0.5)));
  }
  if (Source->PixelFormat() == ie8p) Source->CopyPaletteTo(Target);
}

void IEResampleFastLinear24(TIEBaseBitmap* Source, TIEBaseBitmap* Target, TObject* Sender,
                            const TIEProgressEvent& OnProgress) {
  if (!Source || !Target) return;
  FastLinear(Source, Target, 3, Sender, OnProgress);
}

void IEResampleFastLinear8(TIEBaseBitmap* Source, TIEBaseBitmap* Target, TObject* Sender,
                           const TIEProgressEvent& OnProgress) {
  if (!Source || !Target) return;
  FastLinear(Source, Target, 1, Sender, OnProgress);
}

void IEResample1Bit(TIEBitmap* Source, TIEBitmap* Target, TResampleFilter Filter) {
  if (!Source || !Target || Source->PixelFormat() != ie1g) return;
  switch (Filter) {
    case rfFastLinear:
    case rfBilinear:
    case rfBicubic: IEResample1BitLinear(Source, Target); return;
    case rfProjectBW: IEProject1Bit(Source, Target, true); return;
    case rfProjectWB: IEProject1Bit(Source, Target, false); return;
    default: break;
  }
  const int32_t W = Source->Width(), H = Source->Height(), w = Target->Width(), h = Target->Height();
  if (W <= 0 || H <= 0 || w <= 0 || h <= 0) return;
  if (Filter == rfNone) {
    if (Target->PixelFormat() == ie1g) {
      IEStretchNearest(Source, Target);
      return;
    }
    if (Target->BitCount() != 24) return;
    TAccessGuard guard(Source, Target);
    const std::vector<int32_t> cols = PositionTable(w, static_cast<double>(W) / w, W);
    const double rowRatio = static_cast<double>(H) / h;
    for (int32_t j = 0; j < h; ++j) {
      const auto* src = static_cast<const uint8_t*>(
          Source->GetScanLine(std::clamp(TruncLD(static_cast<long double>(j) * rowRatio), 0, H - 1)));
      auto* dst = static_cast<uint8_t*>(Target->GetScanLine(j));
      if (!src || !dst) continue;
      for (int32_t i = 0; i < w; ++i)
        std::memset(dst + 3 * static_cast<size_t>(i), IEGetBit(src, cols[static_cast<size_t>(i)]) ? 255 : 0, 3);
    }
    return;
  }
  if (Target->BitCount() != 24) return;
  if (W < 2 && H < 2) {
    FillFromSinglePixel(Source, Target);
    return;
  }
  TAccessGuard guard(Source, Target);
  TKernelJob job;
  job.SrcWidth = W;
  job.SrcHeight = H;
  job.DstWidth = w;
  job.DstHeight = h;
  job.Channels = 1;
  job.Filter = Filter;
  job.MaxThreads = 1;
  job.GetSrcRow = [Source, W](int32_t y, uint8_t* scratch) -> const uint8_t* {
    const auto* row = static_cast<const uint8_t*>(Source->GetScanLine(y));
    if (!row) {
      std::memset(scratch, 0, static_cast<size_t>(W));
      return scratch;
    }
    for (int32_t x = 0; x < W; ++x) scratch[x] = IEGetBit(row, x) ? 255 : 0;
    return scratch;
  };
  job.PutDstRow = [Target, w](int32_t y, const uint8_t* data) {
    auto* row = static_cast<uint8_t*>(Target->GetScanLine(y));
    if (!row) return;
    for (int32_t x = 0; x < w; ++x) std::memset(row + 3 * static_cast<size_t>(x), data[x], 3);
  };
  KernelResample(job);
}

void IEResample1BitLinear(TIEBitmap* Source, TIEBitmap* Target, TObject* Sender, const TIEProgressEvent& OnProgress) {
  if (!Source || !Target || Source->PixelFormat() != ie1g) return;
  const int32_t W = Source->Width(), H = Source->Height(), w = Target->Width(), h = Target->Height();
  if (W <= 0 || H <= 0 || w <= 0 || h <= 0) return;
  const double a = static_cast<double>(w) / W;
  const double b = static_cast<double>(h) / H;
  if (a == 1.0 && b == 1.0) {
    Target->Assign(Source);
    return;
  }
  if (a < 1.0 && b < 1.0) {
    IEProject1BitToGray(Source, 0, 0, W - 1, H - 1, Target);
    return;
  }
  if (Target->BitCount() != 24) return;
  TAccessGuard guard(Source, Target);
  std::vector<int32_t> q(static_cast<size_t>(w)), frac(static_cast<size_t>(w));
  for (int32_t i = 0; i < w; ++i) {
    const long double pos = static_cast<long double>(i) / a;
    q[static_cast<size_t>(i)] = std::clamp(TruncLD(pos), 0, W - 1);
    frac[static_cast<size_t>(i)] = TruncLD((pos - q[static_cast<size_t>(i)]) * kFracOne);
  }
  // One grey byte per pixel is enough in between: the three channels agree.
  TIEWorkBitmap work(w, H, 8);
  if (!work.Bits()) throw EOutOfMemory("Out of memory");
  const double c = 100.0 / (H + h + 0.5);
  TProgress progress(OnProgress, Sender, false);
  for (int32_t y = 0; y < H; ++y) {
    const auto* src = static_cast<const uint8_t*>(Source->GetScanLine(y));
    auto* dst = static_cast<uint8_t*>(work.GetScanline(y));
    if (src) {
      for (int32_t i = 0; i < w; ++i) {
        const int32_t qi = q[static_cast<size_t>(i)];
        const int32_t s0 = IEGetBit(src, qi) ? 255 : 0;
        const int32_t s1 = IEGetBit(src, std::min(qi + 1, W - 1)) ? 255 : 0;
        dst[i] = static_cast<uint8_t>(s0 + (((s1 - s0) * frac[static_cast<size_t>(i)]) >> 17));
      }
    }
    progress.Report(static_cast<int32_t>(c * y));
  }
  for (int32_t j = 0; j < h; ++j) {
    auto* dst = static_cast<uint8_t*>(Target->GetScanLine(j));
    if (dst) {
      const long double pos = static_cast<long double>(j) / b;
      const int32_t r = std::clamp(TruncLD(pos), 0, H - 1);
      const int32_t f = TruncLD((pos - r) * kFracOne);
      const auto* r0 = static_cast<const uint8_t*>(work.GetScanline(r));
      const auto* r1 = static_cast<const uint8_t*>(work.GetScanline(std::min(r + 1, H - 1)));
      for (int32_t x = 0; x < w; ++x)
        std::memset(dst + 3 * static_cast<size_t>(x), static_cast<uint8_t>(r0[x] + (((r1[x] - r0[x]) * f) >> 17)), 3);
    }
    progress.Report(static_cast<int32_t>(c * (H + j)));
  }
}

void IEProject1BitToGray(TIEBaseBitmap* Source, int32_t x1, int32_t y1, int32_t x2, int32_t y2, TIEBaseBitmap* Target) {
  if (!Source || !Target) return;
  const int32_t W = Source->Width(), H = Source->Height(), w = Target->Width(), h = Target->Height();
  if (W <= 0 || H <= 0 || w <= 0 || h <= 0) return;
  if (Source->BitCount() != 1 || Target->BitCount() != 24) return;
  if (x2 < x1 || y2 < y1) return;
  TAccessGuard guard(Source, Target);
  const double e = (static_cast<double>(y2) - y1 + 1) / h;
  const double g = (static_cast<double>(x2) - x1 + 1) / w;
  // Column cells, clamped into the source (a rectangle reaching past it reads
  // its last column).
  std::vector<int32_t> c0(static_cast<size_t>(w)), c1(static_cast<size_t>(w));
  for (int32_t j = 0; j < w; ++j) {
    c0[static_cast<size_t>(j)] = std::clamp(x1 + TruncLD(j * g - g / 2), 0, W - 1);
    c1[static_cast<size_t>(j)] = std::clamp(x1 + TruncLD(j * g + g / 2), c0[static_cast<size_t>(j)], W - 1);
  }
  std::vector<int32_t> colSum(static_cast<size_t>(W) + 1);
  const double te = static_cast<double>(TruncLD(e));
  for (int32_t i = 0; i < h; ++i) {
    const int32_t ra = std::clamp(TruncLD(i * e - e / 2), 0, H - 1);
    const int32_t rb = std::clamp(TruncLD(i * e + te / 2), 0, H - 1);
    const int32_t r0 = std::clamp(y1 + ra, 0, H - 1);
    const int32_t r1 = std::clamp(y1 + rb, r0, H - 1);
    // Per-column counts of set bits over the cell's rows, then prefix sums.
    std::fill(colSum.begin(), colSum.end(), 0);
    for (int32_t r = r0; r <= r1; ++r) {
      const auto* row = static_cast<const uint8_t*>(Source->GetScanLine(r));
      if (!row) continue;
      for (int32_t x = 0; x < W; ++x) colSum[static_cast<size_t>(x) + 1] += IEGetBit(row, x) ? 1 : 0;
    }
    for (int32_t x = 0; x < W; ++x) colSum[static_cast<size_t>(x) + 1] += colSum[static_cast<size_t>(x)];
    auto* dst = static_cast<uint8_t*>(Target->GetScanLine(i));
    if (!dst) continue;
    const int64_t rows = r1 - r0 + 1;
    for (int32_t j = 0; j < w; ++j) {
      const int32_t a0 = c0[static_cast<size_t>(j)], a1 = c1[static_cast<size_t>(j)];
      const int64_t set = colSum[static_cast<size_t>(a1) + 1] - colSum[static_cast<size_t>(a0)];
      const int64_t total = rows * (a1 - a0 + 1);
      std::memset(dst + 3 * static_cast<size_t>(j), static_cast<int>(255 * set / total), 3);
    }
  }
}

namespace {

// Both projections: Hit(row, x) tells whether source pixel x of a row wins.
template <typename HitFn>
void Project(TIEBaseBitmap* Source, TIEBaseBitmap* Target, bool BlackWins, TObject* Sender,
             const TIEProgressEvent& OnProgress, HitFn Hit) {
  const int32_t W = Source->Width(), H = Source->Height();
  const int32_t w = Target->Width(), h = Target->Height();
  if (W <= 0 || H <= 0 || w <= 0 || h <= 0) return;
  if (Target->PixelFormat() != ie1g && !Target->Allocate(w, h, ie1g)) return;
  TAccessGuard guard(Source, Target);
  const std::vector<int32_t> q = PositionTable(w, static_cast<double>(W) / w, W);
  const double r = static_cast<double>(H) / h;
  std::vector<int32_t> hits(static_cast<size_t>(W) + 1);
  TProgress progress(OnProgress, Sender, false);
  for (int32_t j = 0; j < h; ++j) {
    const int32_t r0 = j == 0 ? 0 : std::clamp(TruncLD(static_cast<long double>(r) * (j - 1)), 0, H - 1);
    const int32_t r1 = j == 0 ? 0 : std::clamp(TruncLD(static_cast<long double>(r) * j), r0, H - 1);
    std::fill(hits.begin(), hits.end(), 0);
    for (int32_t y = r0; y <= r1; ++y) {
      const auto* row = static_cast<const uint8_t*>(Source->GetScanLine(y));
      if (!row) continue;
      for (int32_t x = 0; x < W; ++x)
        if (Hit(row, x)) hits[static_cast<size_t>(x) + 1] = 1;
    }
    for (int32_t x = 0; x < W; ++x) hits[static_cast<size_t>(x) + 1] += hits[static_cast<size_t>(x)];
    auto* dst = static_cast<uint8_t*>(Target->GetScanLine(j));
    if (dst) {
      std::memset(dst, BlackWins ? 0xFF : 0x00, static_cast<size_t>((w + 7) / 8));
      for (int32_t k = 0; k < w; ++k) {
        const int32_t a0 = k == 0 ? 0 : q[static_cast<size_t>(k) - 1];
        const int32_t a1 = k == 0 ? 0 : std::max(q[static_cast<size_t>(k)], a0);
        if (hits[static_cast<size_t>(a1) + 1] - hits[static_cast<size_t>(a0)] > 0) IESetBit(dst, k, !BlackWins);
      }
    }
    progress.Report(static_cast<int32_t>(j * 100 / (h + 0.5)));
  }
}

}  // namespace

void IEProject1Bit(TIEBaseBitmap* Source, TIEBaseBitmap* Target, bool BlackWins, TObject* Sender,
                   const TIEProgressEvent& OnProgress) {
  if (!Source || !Target || Source->BitCount() != 1) return;
  if (BlackWins)
    Project(Source, Target, true, Sender, OnProgress, [](const uint8_t* row, int32_t x) { return !IEGetBit(row, x); });
  else
    Project(Source, Target, false, Sender, OnProgress, [](const uint8_t* row, int32_t x) { return IEGetBit(row, x); });
}

void IEProject24ToBW(TIEBaseBitmap* Source, TIEBaseBitmap* Target, bool BlackWins, TObject* Sender,
                     const TIEProgressEvent& OnProgress) {
  if (!Source || !Target || Source->BitCount() != 24) return;
  if (BlackWins)
    Project(Source, Target, true, Sender, OnProgress, [](const uint8_t* row, int32_t x) {
      const uint8_t* p = row + 3 * static_cast<size_t>(x);
      return p[0] < 128 && p[1] < 128 && p[2] < 128;
    });
  else
    Project(Source, Target, false, Sender, OnProgress, [](const uint8_t* row, int32_t x) {
      const uint8_t* p = row + 3 * static_cast<size_t>(x);
      return p[0] > 128 && p[1] > 128 && p[2] > 128;
    });
}

void IEFillTransparentPixels(TIEBitmap* Bitmap, TRGB Color) {
  if (!Bitmap || Bitmap->PixelFormat() != ie24RGB) return;
  TIEBitmap* alpha = Bitmap->AlphaChannel();
  if (!alpha) return;
  const int32_t W = Bitmap->Width(), H = Bitmap->Height();
  for (int32_t y = 0; y < H; ++y) {
    for (int32_t x = 0; x < W; ++x)
      if (alpha->GetPixels_ie8(x, y) == 0) Bitmap->SetPixels_ie24RGB(x, y, Color);
  }
}

}  // namespace ie
