#include "imaging/routines/blur.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "imaging/model/threadpool.h"

namespace ie {

namespace {

// One pass over Count pixels of C bytes, Source and Dest with strides in
// bytes between pixels (Dest separate from Source).
template <int C>
void GaussLine(const TIEGaussKernel& K, const uint8_t* Source, int64_t sstep, uint8_t* Dest, int64_t dstep,
               int32_t Count) {
  const int32_t r = K.r;
  const int32_t* w = K.w + 100;
  for (int32_t x = 0; x < Count; ++x) {
    uint32_t acc[C];
    for (int c = 0; c < C; ++c) acc[c] = 0x8000;
    if (x - r >= 0 && x + r < Count) {
      const uint8_t* s = Source + static_cast<int64_t>(x - r) * sstep;
      for (int32_t k = -r; k <= r; ++k, s += sstep) {
        const uint32_t wk = static_cast<uint32_t>(w[k]);
        for (int c = 0; c < C; ++c) acc[c] += wk * s[c];
      }
    } else {
      for (int32_t k = -r; k <= r; ++k) {
        const int32_t p = std::clamp(x + k, 0, Count - 1);
        const uint8_t* s = Source + static_cast<int64_t>(p) * sstep;
        const uint32_t wk = static_cast<uint32_t>(w[k]);
        for (int c = 0; c < C; ++c) acc[c] += wk * s[c];
      }
    }
    uint8_t* d = Dest + static_cast<int64_t>(x) * dstep;
    for (int c = 0; c < C; ++c) d[c] = static_cast<uint8_t>(acc[c] >> 16);
  }
}

// The same pass for a contiguous line, summed tap by tap over the whole line
// (the sums are the same integers, in an order the compiler can vectorise).
// Pad and Acc are scratch buffers kept by the caller; Source is copied into
// Pad before anything is written, so Dest may be Source.
template <int C>
void GaussLineContiguous(const TIEGaussKernel& K, const uint8_t* Source, uint8_t* Dest, int32_t Count,
                         std::vector<uint8_t>& Pad, std::vector<uint32_t>& Acc) {
  const int32_t r = K.r;
  const int64_t n = static_cast<int64_t>(Count) * C;
  Pad.resize(static_cast<size_t>(n + 2 * static_cast<int64_t>(r) * C));
  Acc.assign(static_cast<size_t>(n), 0x8000u);
  // The border pixels repeated r times on each side.
  for (int32_t i = 0; i < r; ++i) {
    std::memcpy(Pad.data() + static_cast<int64_t>(i) * C, Source, C);
    std::memcpy(Pad.data() + n + static_cast<int64_t>(r + i) * C, Source + n - C, C);
  }
  std::memcpy(Pad.data() + static_cast<int64_t>(r) * C, Source, static_cast<size_t>(n));
  uint32_t* acc = Acc.data();
  for (int32_t k = -r; k <= r; ++k) {
    const uint32_t wk = static_cast<uint32_t>(K.w[100 + k]);
    if (wk == 0) continue;
    const uint8_t* s = Pad.data() + static_cast<int64_t>(k + r) * C;
    for (int64_t i = 0; i < n; ++i) acc[i] += wk * s[i];
  }
  for (int64_t i = 0; i < n; ++i) Dest[i] = static_cast<uint8_t>(acc[i] >> 16);
}

// ---------------------------------------------------------------------------
// The passes with SSE2: the kernel is symmetric (w(-k) = w(k)), so tap k
// and tap -k share one product of w(k) and the sum of their two samples
// (at most 510), and two such taps go through one multiply-add of 16-bit
// pairs into 32-bit sums. The sums are the integers of the plain passes, so
// the bytes are the same. Usable when every weight fits 15 bits (a sigma
// above about 0.4).

#if defined(__SSE2__)
constexpr bool kPairedPasses = true;
#else
constexpr bool kPairedPasses = false;
#endif

bool FitsPairedPasses(const TIEGaussKernel& K) {
  if (!kPairedPasses) return false;
  for (int32_t k = 0; k <= K.r; ++k)
    if (K.w[100 + k] < 0 || K.w[100 + k] > 32767 || K.w[100 + k] != K.w[100 - k]) return false;
  return true;
}

#if defined(__SSE2__)
// The weights of taps 2j and 2j + 1 (0 beyond r) as 16-bit pairs.
struct PairedWeights {
  int32_t Pairs = 0;
  __m128i W[51];
  explicit PairedWeights(const TIEGaussKernel& K) {
    Pairs = (K.r + 2) / 2;
    for (int32_t j = 0; j < Pairs; ++j) {
      const int32_t a = K.w[100 + 2 * j], b = 2 * j + 1 <= K.r ? K.w[100 + 2 * j + 1] : 0;
      W[j] = _mm_set1_epi32(a | b << 16);
    }
  }
};

// Eight results from Tap(k) (k = 0 .. r: the 16-bit sums of the two samples
// at distance k, the centre sample alone for k = 0), plus the rounding
// half, shifted right by 16, into eight bytes at out.
template <typename TapFn>
inline void PairedEight(const PairedWeights& PW, int32_t r, TapFn Tap, uint8_t* out) {
  __m128i lo = _mm_set1_epi32(0x8000), hi = lo;
  for (int32_t j = 0; j < PW.Pairs; ++j) {
    const __m128i a = Tap(2 * j), b = 2 * j + 1 <= r ? Tap(2 * j + 1) : _mm_setzero_si128();
    lo = _mm_add_epi32(lo, _mm_madd_epi16(_mm_unpacklo_epi16(a, b), PW.W[j]));
    hi = _mm_add_epi32(hi, _mm_madd_epi16(_mm_unpackhi_epi16(a, b), PW.W[j]));
  }
  const __m128i v = _mm_packs_epi32(_mm_srli_epi32(lo, 16), _mm_srli_epi32(hi, 16));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(v, v));
}

// One element of the same sums, for the ends of runs that do not fill eight.
template <typename SampleFn>
inline uint8_t PairedOne(const TIEGaussKernel& K, SampleFn Sample) {
  uint32_t acc = 0x8000u + static_cast<uint32_t>(K.w[100]) * Sample(0);
  for (int32_t k = 1; k <= K.r; ++k) acc += static_cast<uint32_t>(K.w[100 + k]) * (Sample(-k) + Sample(k));
  return static_cast<uint8_t>(acc >> 16);
}

#if defined(__x86_64__)
bool BlurHasAVX2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}

// PairedEight sixteen results at a time with AVX2, for the runs of both
// passes: each 128-bit lane does what PairedEight does for eight results
// (the same multiply-adds of the same 16-bit pairs into the same 32-bit
// sums), so the bytes are the same. Sums(k) is the 16-bit sum of the two
// samples at distance k (the centre alone for k = 0) of the sixteen
// results; the sixteen bytes go to out.
#define IE_BLUR_AVX2 __attribute__((target("avx2"), always_inline)) inline
IE_BLUR_AVX2 void PairedStepAVX2(__m256i& lo, __m256i& hi, __m256i a, __m256i b, __m256i w) {
  lo = _mm256_add_epi32(lo, _mm256_madd_epi16(_mm256_unpacklo_epi16(a, b), w));
  hi = _mm256_add_epi32(hi, _mm256_madd_epi16(_mm256_unpackhi_epi16(a, b), w));
}
IE_BLUR_AVX2 void PairedStoreAVX2(__m256i lo, __m256i hi, uint8_t* out) {
  // In-lane packs put each lane's eight results back in order; the two
  // lanes' eight bytes are then joined.
  const __m256i v = _mm256_packs_epi32(_mm256_srli_epi32(lo, 16), _mm256_srli_epi32(hi, 16));
  const __m256i b = _mm256_permute4x64_epi64(_mm256_packus_epi16(v, v), 0x08);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(b));
}

// The 16-bit sums of the samples at distance k of sixteen results: along a
// padded 16-bit line (c the first result's value, step one pixel), and down
// the rows of a column block (Centre[k] + i).
IE_BLUR_AVX2 __m256i LineTapAVX2(const uint16_t* c, int32_t k, int64_t step) {
  const __m256i right = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c + k * step));
  if (k == 0) return right;
  return _mm256_add_epi16(right, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c - k * step)));
}
IE_BLUR_AVX2 __m256i ColumnTapAVX2(const uint8_t* const* Centre, int32_t i, int32_t k) {
  const __m256i below = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(Centre[k] + i)));
  if (k == 0) return below;
  return _mm256_add_epi16(below,
                          _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(Centre[-k] + i))));
}

// PairedLine's runs of sixteen over the padded 16-bit line (centre is the
// line's first value, step the distance of one pixel in values); returns the
// values done.
__attribute__((target("avx2"))) int64_t PairedLineAVX2(const PairedWeights& PW, int32_t r, const uint16_t* centre,
                                                       int64_t step, int64_t n, uint8_t* Dest) {
  __m256i w[51];
  for (int32_t j = 0; j < PW.Pairs; ++j) w[j] = _mm256_broadcastsi128_si256(PW.W[j]);
  int64_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const uint16_t* c = centre + i;
    __m256i lo = _mm256_set1_epi32(0x8000), hi = lo;
    for (int32_t j = 0; j < PW.Pairs; ++j)
      PairedStepAVX2(lo, hi, LineTapAVX2(c, 2 * j, step),
                     2 * j + 1 <= r ? LineTapAVX2(c, 2 * j + 1, step) : _mm256_setzero_si256(), w[j]);
    PairedStoreAVX2(lo, hi, Dest + i);
  }
  return i;
}

// PairedColumnRow's runs of sixteen bytes; returns the bytes done.
__attribute__((target("avx2"))) int32_t PairedColumnRowAVX2(const PairedWeights& PW, int32_t r,
                                                            const uint8_t* const* Centre, int32_t n, uint8_t* Out) {
  __m256i w[51];
  for (int32_t j = 0; j < PW.Pairs; ++j) w[j] = _mm256_broadcastsi128_si256(PW.W[j]);
  int32_t i = 0;
  for (; i + 16 <= n; i += 16) {
    __m256i lo = _mm256_set1_epi32(0x8000), hi = lo;
    for (int32_t j = 0; j < PW.Pairs; ++j)
      PairedStepAVX2(lo, hi, ColumnTapAVX2(Centre, i, 2 * j),
                     2 * j + 1 <= r ? ColumnTapAVX2(Centre, i, 2 * j + 1) : _mm256_setzero_si256(), w[j]);
    PairedStoreAVX2(lo, hi, Out + i);
  }
  return i;
}
#undef IE_BLUR_AVX2
#endif

// A contiguous line of Count pixels of C bytes, filtered into Dest (which
// may be Source). Pad is scratch: the line widened to 16 bits with its border
// pixels repeated r times on each side.
template <int C>
void PairedLine(const TIEGaussKernel& K, const PairedWeights& PW, const uint8_t* Source, uint8_t* Dest, int32_t Count,
                std::vector<uint16_t>& Pad) {
  const int32_t r = K.r;
  const int64_t n = static_cast<int64_t>(Count) * C, edge = static_cast<int64_t>(r) * C;
  Pad.resize(static_cast<size_t>(n + 2 * edge));
  uint16_t* p = Pad.data();
  for (int64_t i = 0; i < edge; ++i) {
    p[i] = Source[i % C];
    p[edge + n + i] = Source[n - C + i % C];
  }
  for (int64_t i = 0; i < n; ++i) p[edge + i] = Source[i];
  const uint16_t* centre = p + edge;
  int64_t i = 0;
#if defined(__x86_64__)
  if (BlurHasAVX2()) i = PairedLineAVX2(PW, r, centre, C, n, Dest);
#endif
  for (; i + 8 <= n; i += 8) {
    const uint16_t* c = centre + i;
    PairedEight(
        PW, r,
        [c](int32_t k) {
          const __m128i right = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + static_cast<int64_t>(k) * C));
          if (k == 0) return right;
          return _mm_add_epi16(right,
                               _mm_loadu_si128(reinterpret_cast<const __m128i*>(c - static_cast<int64_t>(k) * C)));
        },
        Dest + i);
  }
  for (; i < n; ++i) {
    const uint16_t* c = centre + i;
    Dest[i] = PairedOne(K, [c](int32_t k) { return static_cast<uint32_t>(c[static_cast<int64_t>(k) * C]); });
  }
}

// One output row of a block of n bytes, vertically: Centre[k] (k = -r .. r)
// is the block's start in the row k rows below the output row (the rows
// beyond the first and the last repeating them). The results go to Out.
void PairedColumnRow(const TIEGaussKernel& K, const PairedWeights& PW, const uint8_t* const* Centre, int32_t n,
                     uint8_t* Out) {
  const int32_t r = K.r;
  const __m128i zero = _mm_setzero_si128();
  int32_t i = 0;
#if defined(__x86_64__)
  if (BlurHasAVX2()) i = PairedColumnRowAVX2(PW, r, Centre, n, Out);
#endif
  for (; i + 8 <= n; i += 8) {
    PairedEight(
        PW, r,
        [Centre, i, zero](int32_t k) {
          const __m128i below =
              _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(Centre[k] + i)), zero);
          if (k == 0) return below;
          return _mm_add_epi16(
              below, _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(Centre[-k] + i)), zero));
        },
        Out + i);
  }
  for (; i < n; ++i) Out[i] = PairedOne(K, [Centre, i](int32_t k) { return static_cast<uint32_t>(Centre[k][i]); });
}
#endif

// Every row of a bitmap held at once, with read and write access.
class HeldRows {
 public:
  explicit HeldRows(TIEBitmap* b) : b_(b), saved_(b->Access()) {
    b_->SetAccess(TIEDataAccess{iedRead, iedWrite});
    rows_.resize(static_cast<size_t>(b_->Height()));
    for (int32_t r = 0; r < b_->Height(); ++r) rows_[static_cast<size_t>(r)] = static_cast<uint8_t*>(b_->GetRow(r));
  }
  ~HeldRows() {
    for (size_t r = rows_.size(); r-- > 0;) b_->FreeRow(static_cast<int32_t>(r));
    b_->SetAccess(saved_);
  }
  HeldRows(const HeldRows&) = delete;
  HeldRows& operator=(const HeldRows&) = delete;
  uint8_t* operator[](int32_t r) const { return rows_[static_cast<size_t>(r)]; }
  bool ok() const {
    return std::all_of(rows_.begin(), rows_.end(), [](uint8_t* p) { return p != nullptr; });
  }

 private:
  TIEBitmap* b_;
  TIEDataAccess saved_;
  std::vector<uint8_t*> rows_;
};

// Reports progress on the calling thread for the lines the band threads
// have finished: Report(i) for i = 0, 1, ... in order, once each, whatever
// the order the lines were done in - the calls a run on one thread makes.
template <typename ReportFn>
class LineProgress {
 public:
  explicit LineProgress(ReportFn Report) : report_(Report) {}
  void Done(int32_t Lines) { done_.fetch_add(Lines, std::memory_order_relaxed); }
  void CatchUp() {
    for (const int32_t done = done_.load(std::memory_order_relaxed); reported_ < done; ++reported_) report_(reported_);
  }

 private:
  ReportFn report_;
  std::atomic<int32_t> done_{0};
  int32_t reported_ = 0;
};

// Blurs the rectangle of w x h pixels at (x0, y0): each row over its w
// pixels, then each column over its h pixels. afterRow(d) and afterColumn(c)
// run on the calling thread after row d and column c, in order. Rows of the
// first pass and blocks of columns of the second are split into pieces
// that the processor cores take in turn (IERunPieces) when the bitmap's rows
// stay put; each line's sums are the same whichever thread forms them.
template <int C, typename RowDone, typename ColDone>
void BlurRect(TIEBitmap* B, int32_t x0, int32_t y0, int32_t w, int32_t h, const TIEGaussKernel& K, RowDone afterRow,
              ColDone afterColumn) {
  HeldRows rows(B);
  if (!rows.ok()) return;
  const int32_t r = K.r;
  const bool mapped = B->Location() == ieFile;
  const bool paired = FitsPairedPasses(K);
#if defined(__SSE2__)
  const std::unique_ptr<PairedWeights> pw = paired ? std::make_unique<PairedWeights>(K) : nullptr;
#endif
  auto threadsFor = [&](int64_t lines, int64_t length) {
    return mapped ? 1 : IEBandThreads(lines * length * C * (2 * r + 1));
  };
  // Progress is reported by the thread that called, after each of its own
  // lines and after the bands are joined.
  const std::thread::id caller = std::this_thread::get_id();

  LineProgress rowProgress(afterRow);
  const int32_t rowThreads = threadsFor(h, w);
  IERunPieces(h, rowThreads, 8 * rowThreads, [&](int32_t First, int32_t Count) {
    const bool reporter = std::this_thread::get_id() == caller;
    std::vector<uint8_t> pad;
    std::vector<uint16_t> pad16;
    std::vector<uint32_t> lineAcc;
    for (int32_t d = First; d < First + Count; ++d) {
      // Both line filters read a padded copy of the row, so they write their
      // results straight back into it.
      uint8_t* row = rows[y0 + d] + static_cast<int64_t>(x0) * C;
#if defined(__SSE2__)
      if (paired)
        PairedLine<C>(K, *pw, row, row, w, pad16);
      else
#endif
        GaussLineContiguous<C>(K, row, row, w, pad, lineAcc);
      rowProgress.Done(1);
      if (reporter) rowProgress.CatchUp();
    }
  });
  rowProgress.CatchUp();

  // Columns in blocks of 128 bytes: each block's rows are read along short
  // contiguous runs, with the same sums as one column at a time. The block's
  // original rows around the output row are kept in a ring of 2r + 1 copies,
  // so each result goes straight into the bitmap's row.
  constexpr int32_t kBlock = 128 / C;
  const int32_t* wt = K.w + 100;
  const int32_t blocks = (w + kBlock - 1) / kBlock;
  const int32_t span = 2 * r + 1;
  LineProgress colProgress(afterColumn);
  const int32_t columnThreads = threadsFor(w, h);
  IERunPieces(blocks, columnThreads, 8 * columnThreads, [&](int32_t First, int32_t Count) {
    const bool reporter = std::this_thread::get_id() == caller;
    std::vector<uint8_t> ring(static_cast<size_t>(span) * kBlock * C);
    // Slot i of the ring at entries i and i + span, so that the rows around
    // any output row are 2r + 1 consecutive entries.
    std::vector<uint8_t*> slots(2 * static_cast<size_t>(span));
    std::vector<uint32_t> acc(static_cast<size_t>(kBlock) * C);
    for (int32_t blk = First; blk < First + Count; ++blk) {
      const int32_t c0 = blk * kBlock;
      const int32_t bw = std::min(kBlock, w - c0);
      const int32_t n = bw * C;
      const int64_t off = static_cast<int64_t>(x0 + c0) * C;
      for (int32_t i = 0; i < span; ++i)
        slots[static_cast<size_t>(i)] = slots[static_cast<size_t>(i + span)] =
            ring.data() + static_cast<size_t>(i) * static_cast<size_t>(n);
      // The virtual row j (-r .. h - 1 + r) lives in slot (j + r) mod span and
      // holds the block of row clamp(j, 0, h - 1) as it was before this pass.
      auto load = [&](int32_t j, int32_t slot) {
        std::memcpy(slots[static_cast<size_t>(slot)], rows[y0 + std::clamp(j, 0, h - 1)] + off, static_cast<size_t>(n));
      };
      for (int32_t j = -r; j <= r; ++j) load(j, j + r);
      for (int32_t y = 0, first = 0; y < h; ++y) {
        // first = y mod span: the slot of virtual row y - r.
        const uint8_t* const* centre = slots.data() + first + r;
        uint8_t* o = rows[y0 + y] + off;
#if defined(__SSE2__)
        if (paired) {
          PairedColumnRow(K, *pw, centre, n, o);
        } else
#endif
        {
          std::fill(acc.begin(), acc.begin() + n, 0x8000u);
          for (int32_t k = -r; k <= r; ++k) {
            const uint32_t wk = static_cast<uint32_t>(wt[k]);
            if (wk == 0) continue;
            const uint8_t* s = centre[k];
            for (int32_t i = 0; i < n; ++i) acc[static_cast<size_t>(i)] += wk * s[i];
          }
          for (int32_t i = 0; i < n; ++i) o[i] = static_cast<uint8_t>(acc[static_cast<size_t>(i)] >> 16);
        }
        // Row y + r + 1 takes the slot of row y - r; it lies below row y, so
        // the bitmap still holds it as it was (the last rows repeat row
        // h - 1, which is read before it is written).
        if (y + 1 < h) load(y + r + 1, first);
        if (++first == span) first = 0;
      }
      colProgress.Done(bw);
      if (reporter) colProgress.CatchUp();
    }
  });
  colProgress.CatchUp();
}

// IEGaussianBlurRows for pixels of C bytes: each band of output rows keeps
// the row-blurred rows around its current row in a ring of 2r + 1 rows and
// forms each output row from them with the column pass's sums, so the
// bytes are those of the two whole passes.
template <int C>
void BlurRowsStreamed(TIEBitmap* B, const TIEGaussKernel& K, int32_t First, int32_t Last,
                      const std::function<void(int32_t y, const uint8_t* Blurred)>& Emit,
                      const std::function<void(int32_t i)>& Progress) {
  HeldRows rows(B);
  if (!rows.ok()) return;
  const int32_t W = B->Width(), H = B->Height(), r = K.r, span = 2 * r + 1;
  const int32_t count = Last - First + 1;
  const int64_t n = static_cast<int64_t>(W) * C;
  const bool paired = FitsPairedPasses(K);
#if defined(__SSE2__)
  const std::unique_ptr<PairedWeights> pw = paired ? std::make_unique<PairedWeights>(K) : nullptr;
#endif
  const int32_t bands = std::min(count, IEBandThreads(static_cast<int64_t>(count) * n * 2 * span));
  auto bandStart = [&](int32_t b) { return First + static_cast<int32_t>(static_cast<int64_t>(count) * b / bands); };
  // The rows a band reads that another band writes, as they were: r rows on
  // each side of every band, copied before any band starts.
  std::vector<std::vector<uint8_t>> kept(static_cast<size_t>(bands));
  auto keptRow = [&](int32_t b, int32_t y) -> int64_t {
    // The index of row y among band b's kept rows: r rows above, r below.
    const int32_t a = bandStart(b), e = bandStart(b + 1);
    return y < a ? y - (a - r) : r + (y - e);
  };
  auto foreign = [&](int32_t b, int32_t y) {
    return y >= First && y <= Last && (y < bandStart(b) || y >= bandStart(b + 1));
  };
  if (bands > 1)
    for (int32_t b = 0; b < bands; ++b) {
      kept[static_cast<size_t>(b)].resize(static_cast<size_t>(2 * r * n));
      const int32_t a = bandStart(b), e = bandStart(b + 1);
      for (int32_t j = a - r; j < e + r; ++j) {
        if (j == a) j = e;
        const int32_t y = std::clamp(j, 0, H - 1);
        if (foreign(b, y))
          std::memcpy(kept[static_cast<size_t>(b)].data() + keptRow(b, j) * n, rows[y], static_cast<size_t>(n));
      }
    }

  const std::thread::id caller = std::this_thread::get_id();
  LineProgress progress(Progress);
  IERunBands(bands, bands, [&](int32_t FirstBand, int32_t Bands) {
    const bool reporter = std::this_thread::get_id() == caller;
    std::vector<uint8_t> ring(static_cast<size_t>(span * n)), out(static_cast<size_t>(n));
    std::vector<uint8_t*> slots(2 * static_cast<size_t>(span));
    std::vector<uint8_t> pad;
    std::vector<uint16_t> pad16;
    std::vector<uint32_t> acc;
    for (int32_t i = 0; i < span; ++i)
      slots[static_cast<size_t>(i)] = slots[static_cast<size_t>(i + span)] = ring.data() + i * n;
    for (int32_t b = FirstBand; b < FirstBand + Bands; ++b) {
      const int32_t a = bandStart(b), e = bandStart(b + 1);
      // Virtual row j (a - r .. e - 1 + r) row-blurred into slot (j - a + r)
      // mod span, from the bitmap row clamp(j, 0, H - 1) as it was.
      auto load = [&](int32_t j, int32_t slot) {
        const int32_t y = std::clamp(j, 0, H - 1);
        const uint8_t* src = foreign(b, y) ? kept[static_cast<size_t>(b)].data() + keptRow(b, j) * n : rows[y];
        uint8_t* dst = slots[static_cast<size_t>(slot)];
#if defined(__SSE2__)
        if (paired) {
          PairedLine<C>(K, *pw, src, dst, W, pad16);
          return;
        }
#endif
        GaussLineContiguous<C>(K, src, dst, W, pad, acc);
      };
      for (int32_t j = a - r; j <= a + r; ++j) load(j, j - a + r);
      for (int32_t y = a, slot = 0; y < e; ++y) {
        // slot: the ring slot of virtual row y - r.
        const uint8_t* const* centre = slots.data() + slot + r;
#if defined(__SSE2__)
        if (paired) {
          PairedColumnRow(K, *pw, centre, static_cast<int32_t>(n), out.data());
        } else
#endif
        {
          acc.assign(static_cast<size_t>(n), 0x8000u);
          for (int32_t k = -r; k <= r; ++k) {
            const auto wk = static_cast<uint32_t>(K.w[100 + k]);
            if (wk == 0) continue;
            const uint8_t* s = centre[k];
            for (int64_t i = 0; i < n; ++i) acc[static_cast<size_t>(i)] += wk * s[i];
          }
          for (int64_t i = 0; i < n; ++i)
            out[static_cast<size_t>(i)] = static_cast<uint8_t>(acc[static_cast<size_t>(i)] >> 16);
        }
        Emit(y, out.data());
        // Row y + r + 1 takes the slot of row y - r; row y, which Emit may
        // have changed, is not read again.
        if (y + 1 < e) load(y + r + 1, slot);
        if (++slot == span) slot = 0;
        progress.Done(1);
        if (reporter) progress.CatchUp();
      }
    }
  });
  progress.CatchUp();
}

}  // namespace

bool IEGaussianBlurRows(TIEBitmap* Bitmap, double radius, int32_t First, int32_t Last,
                        const std::function<void(int32_t y, const uint8_t* Blurred)>& Row,
                        const std::function<void(int32_t i)>& Progress) {
  if (!Bitmap || Bitmap->IsEmpty() || !(radius > 0) || Bitmap->Location() == ieFile) return false;
  const TIEPixelFormat pf = Bitmap->PixelFormat();
  if (pf != ie8g && pf != ie24RGB) return false;
  First = std::max(First, 0);
  Last = std::min(Last, Bitmap->Height() - 1);
  if (Last < First) return true;
  TIEGaussKernel K;
  IEBuildGaussianKernel(K, radius);
  const std::function<void(int32_t)> progress = Progress ? Progress : [](int32_t) {};
  if (pf == ie24RGB)
    BlurRowsStreamed<3>(Bitmap, K, First, Last, Row, progress);
  else
    BlurRowsStreamed<1>(Bitmap, K, First, Last, Row, progress);
  return true;
}

void IEBuildGaussianKernel(TIEGaussKernel& Kernel, double sigma) {
  if (!(sigma > 0) || !std::isfinite(sigma)) {
    // No spread: the pixel itself.
    Kernel = TIEGaussKernel{};
    Kernel.r = 1;
    Kernel.g[100] = 1;
    Kernel.w[100] = 65536;
    return;
  }
  double S = 0;
  for (int k = -100; k <= 100; ++k) {
    const double q = k / sigma;
    Kernel.g[k + 100] = std::exp(-q * q / 2);
    S += Kernel.g[k + 100];
  }
  for (int k = -100; k <= 100; ++k)
    Kernel.w[k + 100] = static_cast<int32_t>(std::nearbyint(Kernel.g[k + 100] * 65536 / S));
  int r = 100;
  while (r > 1 && Kernel.w[100 + r] == 0 && Kernel.w[100 - r] == 0) --r;
  Kernel.r = static_cast<uint8_t>(r);
}

void IEGaussianRow24(const TIEGaussKernel& Kernel, const uint8_t* Source, uint8_t* Dest, int32_t Count) {
  if (Count > 0) GaussLine<3>(Kernel, Source, 3, Dest, 3, Count);
}

void IEGaussianRow8(const TIEGaussKernel& Kernel, const uint8_t* Source, uint8_t* Dest, int32_t Count) {
  if (Count > 0) GaussLine<1>(Kernel, Source, 1, Dest, 1, Count);
}

void IEGaussianBlur(TIEBitmap* Bitmap, double radius, const TIEProgressEvent& OnProgress, TObject* Sender) {
  if (!Bitmap || Bitmap->IsEmpty() || !(radius > 0)) return;
  const TIEPixelFormat pf = Bitmap->PixelFormat();
  if (pf != ie8g && pf != ie24RGB) return;
  const int32_t W = Bitmap->Width(), H = Bitmap->Height();
  const double per = 100.0 / (static_cast<double>(H) + W);
  TIEGaussKernel K;
  IEBuildGaussianKernel(K, radius);
  auto afterRow = [&](int32_t d) {
    if (OnProgress) OnProgress(Sender, static_cast<int32_t>(d * per));
  };
  auto afterCol = [&](int32_t c) {
    if (OnProgress) OnProgress(Sender, static_cast<int32_t>((static_cast<double>(H) + c) * per));
  };
  if (pf == ie24RGB)
    BlurRect<3>(Bitmap, 0, 0, W, H, K, afterRow, afterCol);
  else
    BlurRect<1>(Bitmap, 0, 0, W, H, K, afterRow, afterCol);
}

void IEBlurGray8(TIEBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, double radius) {
  if (!Bitmap || Bitmap->IsEmpty() || Bitmap->PixelFormat() != ie8g || !(radius > 0)) return;
  const int32_t W = Bitmap->Width(), H = Bitmap->Height();
  x1 = std::clamp(x1, 0, W - 1);
  x2 = std::clamp(x2, 0, W - 1);
  y1 = std::clamp(y1, 0, H - 1);
  y2 = std::clamp(y2, 0, H - 1);
  if (x2 < x1 || y2 < y1) return;
  TIEGaussKernel K;
  IEBuildGaussianKernel(K, radius);
  BlurRect<1>(
      Bitmap, x1, y1, x2 - x1 + 1, y2 - y1 + 1, K, [](int32_t) {}, [](int32_t) {});
}

}  // namespace ie
