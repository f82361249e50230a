// Vector routes of the kernel resampler's inner loops (AVX2, chosen at run
// time). They compute the same integer sums as the plain loops and divide
// with the same float quotient, so both routes give identical bytes.
#include <atomic>
#include <cstring>

#include "imaging/routines/resample_internal_p.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
// Set only where the intrinsics header exists; without it the CPU test returns false and the plain
// bodies at the end are built under the same names.
#define IE_RESAMPLE_X86 1
#endif

namespace ie::resample_detail {

namespace {

// Runs while static objects are being set up, so the CPU data is initialised explicitly before it
// is queried.
bool CpuHasAvx2() {
#ifdef IE_RESAMPLE_X86
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
#else
  return false;
#endif
}

// Atomic so that one thread may switch the route while others read it. Relaxed reads suffice
// because the flag guards no other data.
std::atomic<bool> gSimdEnabled{true};
const bool gCpuAvx2 = CpuHasAvx2();

}  // namespace

// The row functions do not test this themselves. On x86 a caller must get true here first, since
// AVX2 code on a processor without it stops with an illegal instruction.
bool ResampleSimdAvailable() { return gCpuAvx2 && gSimdEnabled.load(std::memory_order_relaxed); }

void ResampleSetSimdEnabled(bool Enabled) { gSimdEnabled = Enabled; }

#ifdef IE_RESAMPLE_X86

// Each group covers 4 source pixels (12 bytes) and 16 weights. The second load of a group ends at
// p + 22, 10 bytes beyond the pixels it uses, so an entry may have groups only where those bytes
// are readable.
__attribute__((target("avx2"))) void HorizontalRowSimd3(const uint8_t* Src, uint8_t* Dst, const TDenseTable& T) {
  // Two pixels (6 bytes) per 128-bit lane spread to 16-bit pairs:
  // b0 b1 g0 g1 r0 r1 0 0, multiplied by w0 w1 w0 w1 w0 w1 0 0 and summed
  // pairwise into blue, green and red.
  const __m256i shuffle = _mm256_setr_epi8(0, -1, 3, -1, 1, -1, 4, -1, 2, -1, 5, -1, -1, -1, -1, -1,  //
                                           0, -1, 3, -1, 1, -1, 4, -1, 2, -1, 5, -1, -1, -1, -1, -1);
  const __m128 zero = _mm_setzero_ps();
  const __m128 top = _mm_set1_ps(255.0f);
  const size_t n = T.Entries.size();
  const int16_t* packed = T.Packed.data();
  for (size_t i = 0; i < n; ++i) {
    const TDenseEntry& e = T.Entries[i];
    uint8_t* o = Dst + 3 * i;
    // An entry without groups has no packed weights to run here, so the one-pixel routine computes
    // it.
    if (e.Groups == 0) {
      HorizontalPixel3(Src, T, e, o);
      continue;
    }
    const uint8_t* p = Src + 3 * static_cast<int64_t>(e.Start);
    const int16_t* w = packed + e.PackedOffset;
    __m256i acc0 = _mm256_setzero_si256();
    __m256i acc1 = _mm256_setzero_si256();
    int32_t g = 0;
    // Two groups a turn, in separate sums that need not wait for each other. With Groups = 5 the
    // turns start at g = 0 and 2, and group 4 is left for the step below.
    for (; g + 1 < e.Groups; g += 2, p += 24, w += 32) {
      const __m256i v0 =
          _mm256_shuffle_epi8(_mm256_setr_m128i(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)),
                                                _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 6))),
                              shuffle);
      const __m256i v1 =
          _mm256_shuffle_epi8(_mm256_setr_m128i(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 12)),
                                                _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 18))),
                              shuffle);
      acc0 = _mm256_add_epi32(acc0, _mm256_madd_epi16(v0, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w))));
      acc1 =
          _mm256_add_epi32(acc1, _mm256_madd_epi16(v1, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w + 16))));
    }
    if (g < e.Groups) {
      const __m256i v0 =
          _mm256_shuffle_epi8(_mm256_setr_m128i(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)),
                                                _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 6))),
                              shuffle);
      acc0 = _mm256_add_epi32(acc0, _mm256_madd_epi16(v0, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w))));
    }
    acc0 = _mm256_add_epi32(acc0, acc1);
    // Both lanes hold partial sums in the order blue, green, red, unused, so adding the halves
    // completes each channel.
    const __m128i sum = _mm_add_epi32(_mm256_castsi256_si128(acc0), _mm256_extracti128_si256(acc0, 1));
    __m128 q = _mm_mul_ps(_mm_add_ps(_mm_cvtepi32_ps(sum), _mm_set1_ps(e.Bias)), _mm_set1_ps(e.Inverse));
    // Clamping comes before the conversion, which truncates: 300.7 gives 255, -3.2 gives 0 and
    // 127.9 gives 127.
    q = _mm_min_ps(_mm_max_ps(q, zero), top);
    const __m128i iv = _mm_cvttps_epi32(q);
    const __m128i bytes = _mm_packus_epi16(_mm_packus_epi32(iv, iv), _mm_setzero_si128());
    const uint32_t word = static_cast<uint32_t>(_mm_cvtsi128_si32(bytes));
    // Only 3 bytes are copied; a fourth would overwrite the next pixel or run past the row's end.
    std::memcpy(o, &word, 3);
  }
}

// Each byte column is summed on its own, so the pixel layout does not matter. Weights must fit in
// 16 signed bits: the vector part keeps only their low halves, while the tail loop multiplies the
// full values.
__attribute__((target("avx2"))) void VerticalRowSimd(const uint8_t* const* Rows, const int32_t* Weights, int32_t Count,
                                                     float Bias, float Inverse, uint8_t* Dst, int32_t Bytes) {
  const __m256 bias = _mm256_set1_ps(Bias);
  const __m256 zero = _mm256_setzero_ps();
  const __m256 top = _mm256_set1_ps(255.0f);
  const __m256 inv = _mm256_set1_ps(Inverse);
  int32_t x = 0;
  for (; x + 16 <= Bytes; x += 16) {
    __m256i acc0 = _mm256_setzero_si256();
    __m256i acc1 = _mm256_setzero_si256();
    int32_t t = 0;
    for (; t + 1 < Count; t += 2) {
      const __m256i a = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(Rows[t] + x)));
      const __m256i b = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(Rows[t + 1] + x)));
      // Two weights share one 32-bit lane, the earlier row in the low half. The mask keeps a
      // negative low weight's sign bits out of the high half: -3 and 5 give 0x0005FFFD.
      const __m256i wp = _mm256_set1_epi32(static_cast<int32_t>((static_cast<uint32_t>(Weights[t + 1]) << 16) |
                                                                (static_cast<uint32_t>(Weights[t]) & 0xFFFFu)));
      acc0 = _mm256_add_epi32(acc0, _mm256_madd_epi16(_mm256_unpacklo_epi16(a, b), wp));
      acc1 = _mm256_add_epi32(acc1, _mm256_madd_epi16(_mm256_unpackhi_epi16(a, b), wp));
    }
    // An odd last row is paired with zeros, so its products pass through the same multiply-add.
    if (t < Count) {
      const __m256i a = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(Rows[t] + x)));
      const __m256i b = _mm256_setzero_si256();
      const __m256i wp = _mm256_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(Weights[t]) & 0xFFFFu));
      acc0 = _mm256_add_epi32(acc0, _mm256_madd_epi16(_mm256_unpacklo_epi16(a, b), wp));
      acc1 = _mm256_add_epi32(acc1, _mm256_madd_epi16(_mm256_unpackhi_epi16(a, b), wp));
    }
    // acc0 holds bytes x+0..3 and x+8..11, acc1 x+4..7 and x+12..15.
    __m256 q0 = _mm256_mul_ps(_mm256_add_ps(_mm256_cvtepi32_ps(acc0), bias), inv);
    __m256 q1 = _mm256_mul_ps(_mm256_add_ps(_mm256_cvtepi32_ps(acc1), bias), inv);
    q0 = _mm256_min_ps(_mm256_max_ps(q0, zero), top);
    q1 = _mm256_min_ps(_mm256_max_ps(q1, zero), top);
    // Packing works per 128-bit lane, which undoes the split made by the unpacking: the words are
    // again in order x+0..15.
    const __m256i words = _mm256_packs_epi32(_mm256_cvttps_epi32(q0), _mm256_cvttps_epi32(q1));
    // The pack leaves bytes 0..7 twice in the low lane and 8..15 twice in the high one; 0x08 picks
    // quarters 0 and 2 to join them.
    const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(words, words), 0x08);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Dst + x), _mm256_castsi256_si128(bytes));
  }
  // Finishes the last Bytes % 16 bytes without touching memory past the row: for 100 bytes, the
  // vectors cover 0..95 and this loop 96..99.
  for (; x < Bytes; ++x) {
    int32_t s = 0;
    for (int32_t t = 0; t < Count; ++t) s += Weights[t] * Rows[t][x];
    Dst[x] = DivideFast(s, Bias, Inverse);
  }
}

#else

// Keeps callers free of platform checks by passing the work to the plain loop with 3 channels.
void HorizontalRowSimd3(const uint8_t* Src, uint8_t* Dst, const TDenseTable& T) { HorizontalRow(Src, Dst, T, 3); }

void VerticalRowSimd(const uint8_t* const* Rows, const int32_t* Weights, int32_t Count, float Bias, float Inverse,
                     uint8_t* Dst, int32_t Bytes) {
  for (int32_t x = 0; x < Bytes; ++x) {
    int32_t s = 0;
    for (int32_t t = 0; t < Count; ++t) s += Weights[t] * Rows[t][x];
    Dst[x] = DivideFast(s, Bias, Inverse);
  }
}

#endif

}  // namespace ie::resample_detail
