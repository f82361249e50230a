// The pixel hash of pixelhash.h: 64 independent lanes of four bytes a step,
// eight to a vector register. A view hashes a layer of several megabytes on
// every update that may have changed it, so the hash keeps up with the
// memory it reads (on one thread: the band threads, woken for a few hundred
// microseconds of reading, cost more than they save on a busy machine).
#include "imaging/model/pixelhash.h"

#include <cstring>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "imaging/model/bitmapaccess.h"

namespace ie {

namespace {

constexpr uint64_t kMul = 0x9E3779B97F4A7C15ull;
// The two odd multipliers of a lane's step (those of a well-known 32-bit
// hash round) and its turn.
constexpr uint32_t kWordMul = 0x85EBCA77u;
constexpr uint32_t kLaneMul = 0x9E3779B1u;
constexpr int kTurn = 13;
constexpr int kLanes = 64;

inline uint32_t Step(uint32_t lane, uint32_t word) {
  lane += word * kWordMul;
  lane = lane << kTurn | lane >> (32 - kTurn);
  return lane * kLaneMul;
}

inline uint32_t Load32(const uint8_t* p) {
  uint32_t w;
  std::memcpy(&w, p, 4);
  return w;
}

#if defined(__x86_64__)
bool HashHasAVX2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}

// The 256-byte blocks of Bytes eight lanes to a register, then the whole
// 32-byte runs of words after them; returns the bytes done.
// Step on eight lanes at once.
__attribute__((target("avx2"), always_inline)) inline __m256i StepAVX2(__m256i a, const __m256i* q) {
  a = _mm256_add_epi32(a, _mm256_mullo_epi32(_mm256_loadu_si256(q), _mm256_set1_epi32(static_cast<int>(kWordMul))));
  a = _mm256_or_si256(_mm256_slli_epi32(a, kTurn), _mm256_srli_epi32(a, 32 - kTurn));
  return _mm256_mullo_epi32(a, _mm256_set1_epi32(static_cast<int>(kLaneMul)));
}

__attribute__((target("avx2"))) size_t BlocksAVX2(uint32_t* lane, const uint8_t* p, size_t n) {
  __m256i a[kLanes / 8];
  for (int k = 0; k < kLanes / 8; ++k) a[k] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lane + 8 * k));
  size_t i = 0;
  for (; i + 4 * kLanes <= n; i += 4 * kLanes) {
    const auto* q = reinterpret_cast<const __m256i*>(p + i);
    // Eight chains of steps side by side: the multiplies of one wait for
    // each other, not for those of the others.
    a[0] = StepAVX2(a[0], q);
    a[1] = StepAVX2(a[1], q + 1);
    a[2] = StepAVX2(a[2], q + 2);
    a[3] = StepAVX2(a[3], q + 3);
    a[4] = StepAVX2(a[4], q + 4);
    a[5] = StepAVX2(a[5], q + 5);
    a[6] = StepAVX2(a[6], q + 6);
    a[7] = StepAVX2(a[7], q + 7);
  }
  for (int k = 0; k < kLanes / 8; ++k) _mm256_storeu_si256(reinterpret_cast<__m256i*>(lane + 8 * k), a[k]);
  // The words after the blocks, eight at a time, into the first lanes.
  for (int k = 0; i + 32 <= n; i += 32, k += 8) {
    const __m256i l = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lane + k));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(lane + k), StepAVX2(l, reinterpret_cast<const __m256i*>(p + i)));
  }
  return i;
}
#endif

// 64 lanes of 32 bits, each stepped by the words it meets (the bytes taken
// 256 at a time): the word times an odd number is added, the lane turned by
// 13 bits and multiplied by another odd number. For a given word the step is
// a one-to-one map of the lane, and for a given lane one of the word: a
// change of one word in a lane always changes the lane's end value, and the
// fold below (one to one in each lane) always changes the hash. The turn
// brings the top bits down into the low ones at every step, so a second
// change in the lane undoes the first only when it happens to meet the
// lane's whole state, not for a kind of edit: without it (lane x odd + word,
// modulo 2^32) a top bit only ever moved upwards and off, and two +128
// changes of top bytes in one lane, or two top bytes swapped, cancelled
// whatever the picture. The lanes are folded into 64 bits with a multiply
// and shift mix.
struct THashLanes {
  uint32_t lane[kLanes];
  THashLanes() {
    for (int k = 0; k < kLanes; ++k) lane[k] = static_cast<uint32_t>(k + 1);
  }
  void Bytes(const uint8_t* p, size_t n) {
    size_t i = 0;
    // The words after the blocks: the lane of each is its place after them
    // (the vector step may have taken the first of them, eight at a time).
    const size_t tail = n / (4 * kLanes) * (4 * kLanes);
#if defined(__x86_64__)
    if (HashHasAVX2()) i = BlocksAVX2(lane, p, n);
#endif
    for (; i + 4 * kLanes <= n; i += 4 * kLanes)
      for (int k = 0; k < kLanes; ++k) lane[k] = Step(lane[k], Load32(p + i + 4 * k));
    for (int k = static_cast<int>((i - tail) / 4); i + 4 <= n; i += 4, ++k) lane[k] = Step(lane[k], Load32(p + i));
    for (int k = 0; i < n; ++i, ++k) lane[k] = Step(lane[k], p[i]);
  }
  void Value(uint64_t v) {
    lane[kLanes - 1] = Step(lane[kLanes - 1], static_cast<uint32_t>(v));
    lane[kLanes - 1] = Step(lane[kLanes - 1], static_cast<uint32_t>(v >> 32));
  }
  uint64_t Sum() const {
    uint64_t s = 0;
    for (int k = 0; k < kLanes; ++k) {
      s = (s ^ lane[k]) * kMul;
      s ^= s >> 31;
    }
    return s;
  }
};

void HashPlane(TIEBitmap* B, THashLanes& H) {
  AccessScope access(B, TIEDataAccess{iedRead});
  const int32_t w = B->Width(), h = B->Height();
  H.Value(static_cast<uint64_t>(w) << 32 | static_cast<uint32_t>(h));
  H.Value(static_cast<uint64_t>(B->PixelFormat()));
  if (w <= 0 || h <= 0) return;
  const auto bytes = static_cast<size_t>((int64_t{w} * B->BitCount() + 7) / 8);
  // A memory bitmap's rows in the order of their addresses (bottom-up rows
  // from the last), so that the reads stream forward through memory.
  const bool lastFirst = B->Location() == ieMemory && h > 1 && B->ScanLine(1) < B->ScanLine(0);
  H.Value(lastFirst ? 1 : 0);
  for (int32_t r = 0; r < h; ++r) H.Bytes(static_cast<const uint8_t*>(B->ScanLine(lastFirst ? h - 1 - r : r)), bytes);
}

}  // namespace

uint64_t IEPixelsHash(TIEBitmap* Bitmap) {
  THashLanes h;
  HashPlane(Bitmap, h);
  h.Value(Bitmap->HasAlphaChannel() ? 1 : 0);
  if (Bitmap->HasAlphaChannel()) HashPlane(Bitmap->AlphaChannel(), h);
  return h.Sum();
}

}  // namespace ie
