#include "imaging/routines/convolve.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "imaging/model/bitmapaccess.h"
#include "imaging/model/threadpool.h"
#include "imaging/routines/convolve_p.h"
#include "imaging/routines/pixelhelpers.h"
#include "platform/core/sysutils.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define IE_CONVOLVE_X86 1
#endif

namespace ie {

namespace convolve_detail {

namespace {
std::atomic<TConvolveRoute> gRoute{TConvolveRoute::Fastest};
}  // namespace

void SetConvolveRoute(TConvolveRoute Route) { gRoute = Route; }

}  // namespace convolve_detail

namespace {

using convolve_detail::TConvolveRoute;

// Channel values of an output row are summed in runs of this many, so the
// sums of a run stay in the first-level cache while every kernel tap adds
// to them.
constexpr int32_t kRun = 1536;

bool CpuHasAvx2() {
#ifdef IE_CONVOLVE_X86
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
#else
  return false;
#endif
}

const bool gCpuAvx2 = CpuHasAvx2();

// ---------------------------------------------------------------------------
// Integer kernels. When every tap times 2^Shift is an integer of at most
// 2^20 in size, the sums of doubles are exact: each product of a byte and a
// tap and each partial sum is an integer times 2^-Shift, below 2^53 in size.
// The double sum is then Sum x 2^-Shift for the integer sum Sum of the
// integer taps, in whatever order it is added, and Round(factor x sum)
// formed from Sum gives the same byte.

constexpr int32_t kMaxShift = 24;
constexpr double kMaxTap = 1 << 20;

struct TIntegerKernel {
  std::vector<int32_t> Taps;  // kernel order, times 2^Shift
  int32_t Shift = 0;
  int64_t Low = 0, High = 0;  // the least and the greatest possible Sum
};

bool MakeIntegerKernel(std::span<const double> kernel, int64_t ksize, TIntegerKernel& K) {
  // An integer times 2^s stays one for a larger s: the shift only grows.
  int32_t shift = 0;
  for (int64_t j = 0; j < ksize; ++j) {
    const double v = kernel[static_cast<size_t>(j)];
    if (!std::isfinite(v)) return false;
    for (double t = std::ldexp(v, shift); std::trunc(t) != t; t = std::ldexp(v, shift))
      if (++shift > kMaxShift) return false;
  }
  K.Shift = shift;
  K.Taps.resize(static_cast<size_t>(ksize));
  K.Low = K.High = 0;
  for (int64_t j = 0; j < ksize; ++j) {
    const double t = std::ldexp(kernel[static_cast<size_t>(j)], shift);
    if (std::fabs(t) > kMaxTap) return false;
    const auto tap = static_cast<int32_t>(t);
    K.Taps[static_cast<size_t>(j)] = tap;
    (tap < 0 ? K.Low : K.High) += int64_t{255} * tap;
  }
  // The vector and plain routes sum modulo 2^16 or 2^32 and place the result
  // in Low .. High.
  return K.High - K.Low < (int64_t{1} << 32);
}

// The output byte of an integer sum: IERoundClampByte(factor x Sum x
// 2^-Shift), the reference's own expression, read from a table over Low ..
// High when that is short.
class TFinish {
 public:
  TFinish(const TIntegerKernel& K, double factor, int64_t Outputs)
      : factor_(factor), scale_(std::ldexp(1.0, -K.Shift)), low_(K.Low) {
    const int64_t range = K.High - K.Low + 1;
    if (range <= std::max<int64_t>(65536, std::min<int64_t>(Outputs, int64_t{1} << 22))) {
      table_.resize(static_cast<size_t>(range));
      for (int64_t i = 0; i < range; ++i) table_[static_cast<size_t>(i)] = Exact(low_ + i);
    }
    // factor = 2^(e - 1): the result is Sum / 2^t rounded half to even.
    int e = 0;
    if (factor > 0 && std::frexp(factor, &e) == 0.5) {
      const int64_t t = K.Shift - (static_cast<int64_t>(e) - 1);
      if (t >= 0 && t <= 30) pow2_ = static_cast<int32_t>(t);
    }
  }
  uint8_t operator()(int64_t Sum) const {
    return table_.empty() ? Exact(Sum) : table_[static_cast<size_t>(Sum - low_)];
  }
  int64_t Low() const { return low_; }
  // t with factor x 2^-Shift = 2^-t (0 .. 30), or -1.
  int32_t Pow2() const { return pow2_; }
  // Entry Sum - Low; empty when the range is long.
  const uint8_t* Table() const { return table_.data(); }

 private:
  uint8_t Exact(int64_t Sum) const { return IERoundClampByte(factor_ * (static_cast<double>(Sum) * scale_)); }
  double factor_, scale_;
  int64_t low_;
  int32_t pow2_ = -1;
  std::vector<uint8_t> table_;
};

// The sum of one channel value over the taps, in 64 bits.
inline int64_t TapSum(const uint8_t* const* Src, const int32_t* W, int32_t Taps, int32_t i) {
  int64_t s = 0;
  for (int32_t j = 0; j < Taps; ++j) s += static_cast<int64_t>(W[j]) * Src[j][i];
  return s;
}

// The plain integer route over n channel values: value i sums W[j] x
// Src[j][i] over the taps modulo 2^32, tap by tap along runs.
void PlainIntegerRun(const uint8_t* const* Src, const int32_t* W, int32_t Taps, int32_t n, const TFinish& F,
                     uint8_t* Out, uint32_t* Acc) {
  const auto low = static_cast<uint32_t>(F.Low());
  for (int32_t i0 = 0; i0 < n; i0 += kRun) {
    const int32_t m = std::min(kRun, n - i0);
    std::fill(Acc, Acc + m, 0u);
    for (int32_t j = 0; j < Taps; ++j) {
      const auto w = static_cast<uint32_t>(W[j]);
      const uint8_t* s = Src[j] + i0;
      for (int32_t i = 0; i < m; ++i) Acc[i] += w * s[i];
    }
    for (int32_t i = 0; i < m; ++i) Out[i0 + i] = F(F.Low() + static_cast<int64_t>(Acc[i] - low));
  }
}

#ifdef IE_CONVOLVE_X86
// The vector route for sums that span fewer than 2^16 values: sixteen
// 16-bit sums a register, kept modulo 2^16 (the true sum is Low plus the
// sum minus Low taken modulo 2^16).

// Sum - Low of 16 channel values from i, as 16-bit lanes.
__attribute__((target("avx2"))) inline __m256i NarrowSums(const uint8_t* const* Src, const int16_t* W, int32_t Taps,
                                                          int32_t i, __m256i Low) {
  __m256i a = _mm256_setzero_si256();
  for (int32_t j = 0; j < Taps; ++j) {
    const __m256i v = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(Src[j] + i)));
    a = _mm256_add_epi16(a, _mm256_mullo_epi16(v, _mm256_set1_epi16(W[j])));
  }
  return _mm256_sub_epi16(a, Low);
}

// Round(Sum / 2^t) half to even, eight 32-bit lanes, from Sum - Low.
__attribute__((target("avx2"))) inline __m256i HalfEvenShift(__m256i Offset, __m256i Low, int32_t t) {
  const __m256i v = _mm256_add_epi32(Offset, Low);
  if (t == 0) return v;
  const __m256i one = _mm256_set1_epi32(1), half = _mm256_set1_epi32(1 << (t - 1));
  const __m256i q = _mm256_sra_epi32(v, _mm_cvtsi32_si128(t));
  const __m256i rem = _mm256_and_si256(v, _mm256_set1_epi32(static_cast<int32_t>((uint32_t{1} << t) - 1)));
  const __m256i odd = _mm256_cmpeq_epi32(_mm256_and_si256(q, one), one);
  const __m256i up =
      _mm256_or_si256(_mm256_cmpgt_epi32(rem, half), _mm256_and_si256(_mm256_cmpeq_epi32(rem, half), odd));
  return _mm256_sub_epi32(q, up);  // up is -1 where the quotient rounds up
}

// Two registers of 16 results (values 0-15 and 16-31) as 16-bit lanes in
// order, each clamped to -32768 .. 32767.
__attribute__((target("avx2"))) inline __m256i HalfEvenShift16(__m256i Offsets, __m256i Low32, int32_t t) {
  const __m256i a = HalfEvenShift(_mm256_cvtepu16_epi32(_mm256_castsi256_si128(Offsets)), Low32, t);
  const __m256i b = HalfEvenShift(_mm256_cvtepu16_epi32(_mm256_extracti128_si256(Offsets, 1)), Low32, t);
  // packs interleaves the 128-bit halves: a0-3 b0-3 | a4-7 b4-7.
  return _mm256_permute4x64_epi64(_mm256_packs_epi32(a, b), 0xD8);
}

__attribute__((target("avx2"))) void NarrowRunAvx2(const uint8_t* const* Src, const int16_t* W, const int32_t* W32,
                                                   int32_t Taps, int32_t n, const TFinish& F, uint8_t* Out) {
  const __m256i low16 = _mm256_set1_epi16(static_cast<int16_t>(static_cast<uint16_t>(F.Low())));
  const __m256i low32 = _mm256_set1_epi32(static_cast<int32_t>(F.Low()));
  const int32_t t = F.Pow2();
  const uint8_t* table = F.Table();
  alignas(32) uint16_t offsets[16];
  int32_t i = 0;
  for (; i + 32 <= n; i += 32) {
    const __m256i a = NarrowSums(Src, W, Taps, i, low16), b = NarrowSums(Src, W, Taps, i + 16, low16);
    if (t >= 0) {
      // packus interleaves the 64-bit quarters: a0-7 b0-7 | a8-15 b8-15.
      const __m256i bytes = _mm256_packus_epi16(HalfEvenShift16(a, low32, t), HalfEvenShift16(b, low32, t));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(Out + i), _mm256_permute4x64_epi64(bytes, 0xD8));
    } else {
      _mm256_store_si256(reinterpret_cast<__m256i*>(offsets), a);
      for (int32_t k = 0; k < 16; ++k) Out[i + k] = table[offsets[k]];
      _mm256_store_si256(reinterpret_cast<__m256i*>(offsets), b);
      for (int32_t k = 0; k < 16; ++k) Out[i + 16 + k] = table[offsets[k]];
    }
  }
  for (; i + 16 <= n; i += 16) {
    const __m256i a = NarrowSums(Src, W, Taps, i, low16);
    if (t >= 0) {
      const __m256i r = HalfEvenShift16(a, low32, t);
      const __m128i bytes = _mm_packus_epi16(_mm256_castsi256_si128(r), _mm256_extracti128_si256(r, 1));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(Out + i), bytes);
    } else {
      _mm256_store_si256(reinterpret_cast<__m256i*>(offsets), a);
      for (int32_t k = 0; k < 16; ++k) Out[i + k] = table[offsets[k]];
    }
  }
  for (; i < n; ++i) Out[i] = F(TapSum(Src, W32, Taps, i));
}
#endif

// The source rows of one band of output rows, clamped into the bitmap:
// Row(y) for y in First - hh .. Last + hh.
struct TBandRows {
  int32_t First = 0;
  std::vector<const uint8_t*> Rows;
  std::vector<std::vector<uint8_t>> Copies;
  const uint8_t* Row(int32_t y) const { return Rows[static_cast<size_t>(y - First)]; }
};

}  // namespace

void IEConvolve(TIEBitmap* Bitmap, std::span<const double> kernel, int32_t kWidth, int32_t kHeight, double factor,
                int32_t x1, int32_t y1, int32_t x2, int32_t y2, const TIEProgressEvent& OnProgress, TObject* Sender) {
  if (!Bitmap || Bitmap->IsEmpty() || Bitmap->PixelFormat() != ie24RGB || factor == 0) return;
  if (kWidth < 1 || kHeight < 1 || kWidth % 2 == 0 || kHeight % 2 == 0) return;
  const int64_t ksize = static_cast<int64_t>(kWidth) * kHeight;
  if (static_cast<int64_t>(kernel.size()) < ksize) return;
  const int32_t W = Bitmap->Width(), H = Bitmap->Height();
  x1 = std::max(x1, 0);
  y1 = std::max(y1, 0);
  const int32_t lastX = std::min(x2, W) - 1, lastY = std::min(y2, H) - 1;
  if (lastX < x1 || lastY < y1) return;
  const int32_t rw = lastX - x1 + 1, rh = lastY - y1 + 1;
  AccessScope access(Bitmap, TIEDataAccess{iedRead, iedWrite});
  const int32_t hw = kWidth / 2, hh = kHeight / 2;
  const size_t stride = static_cast<size_t>(W) * 3;

  // The route: integer sums where they are exact, sums of doubles for the
  // rest (and for the columns near the left and right edges).
  const TConvolveRoute route = convolve_detail::gRoute.load();
  TIntegerKernel ik;
  const bool integer = route != TConvolveRoute::Exact && MakeIntegerKernel(kernel, ksize, ik);
  [[maybe_unused]] const bool narrow =
      integer && route == TConvolveRoute::Fastest && gCpuAvx2 && ik.High - ik.Low < 65536;
  std::optional<TFinish> finish;
  if (integer) finish.emplace(ik, factor, static_cast<int64_t>(rw) * rh * 3);
  // The taps that are not 0, with their rows and columns.
  std::vector<int32_t> tapRow, tapCol, w32;
  std::vector<int16_t> w16;
  if (integer)
    for (int64_t j = 0; j < ksize; ++j)
      if (const int32_t tap = ik.Taps[static_cast<size_t>(j)]; tap != 0) {
        tapRow.push_back(static_cast<int32_t>(j / kWidth));
        tapCol.push_back(static_cast<int32_t>(j % kWidth));
        w32.push_back(tap);
        w16.push_back(static_cast<int16_t>(tap));
      }
  const auto taps = static_cast<int32_t>(w32.size());

  // Rows living in a temporary file are mapped one at a time on one thread
  // and read from a copy of the rows the rectangle reads. Rows in memory are
  // reached through their addresses from any band, each band writing its
  // own rows and keeping a copy of the rows of other bands it reads.
  const bool inFile = Bitmap->Location() == ieFile;
  const int32_t bands = std::min(inFile ? 1 : IEBandThreads(static_cast<int64_t>(rw) * rh * ksize * 3), rh);
  const int32_t bandSize = rh / bands, bandExtra = rh % bands;
  auto bandFirst = [&](int32_t k) { return y1 + k * bandSize + std::min(k, bandExtra); };
  std::vector<TBandRows> bandRows(static_cast<size_t>(bands));
  for (int32_t k = 0; k < bands; ++k) {
    TBandRows& br = bandRows[static_cast<size_t>(k)];
    const int32_t first = bandFirst(k), last = bandFirst(k + 1) - 1;
    br.First = first - hh;
    int32_t previous = -1;
    for (int32_t y = first - hh; y <= last + hh; ++y) {
      const int32_t yy = std::clamp(y, 0, H - 1);
      if (yy == previous) {  // a border row repeated
        br.Rows.push_back(br.Rows.back());
        continue;
      }
      previous = yy;
      const bool own = yy >= first && yy <= last, unchanged = yy < y1 || yy > lastY;
      if (!inFile && (own || unchanged)) {
        br.Rows.push_back(static_cast<const uint8_t*>(Bitmap->GetScanLine(yy)));
        continue;
      }
      const auto* row = static_cast<const uint8_t*>(inFile ? Bitmap->GetRow(yy) : Bitmap->GetScanLine(yy));
      br.Copies.emplace_back(row, row + stride);
      if (inFile) Bitmap->FreeRow(yy);
      br.Rows.push_back(br.Copies.back().data());
    }
  }

  // Column of each kernel column for every output column, clamped.
  std::vector<int32_t> colIndex(static_cast<size_t>(rw) * static_cast<size_t>(kWidth));
  for (int32_t x = 0; x < rw; ++x)
    for (int32_t c = 0; c < kWidth; ++c)
      colIndex[static_cast<size_t>(x) * static_cast<size_t>(kWidth) + static_cast<size_t>(c)] =
          3 * std::clamp(x1 + x + c - hw, 0, W - 1);
  // Output columns whose window lies inside the bitmap.
  const int32_t inFirst = std::clamp(hw - x1, 0, rw), inLast = std::clamp(W - 1 - hw - x1, inFirst - 1, rw - 1);
  const int32_t from = inFirst * 3, to = (inLast + 1) * 3;

  const std::thread::id caller = std::this_thread::get_id();
  IERunBands(bands, bands, [&](int32_t FirstBand, int32_t BandCount) {
    for (int32_t band = FirstBand; band < FirstBand + BandCount; ++band) {
      const TBandRows& br = bandRows[static_cast<size_t>(band)];
      const int32_t First = bandFirst(band) - y1, Count = bandFirst(band + 1) - y1 - First;
      const bool reporter = OnProgress && std::this_thread::get_id() == caller;
      std::vector<const uint8_t*> krow(static_cast<size_t>(kHeight)), tapSrc(static_cast<size_t>(taps));
      std::vector<double> sum(static_cast<size_t>(std::min(kRun, std::max(to - from, 0))));
      std::vector<uint32_t> acc(integer ? static_cast<size_t>(kRun) : 0);
      // Rows in memory are written back hh rows late, once no later row of
      // the band reads them; those in a file at once.
      const int32_t delay = inFile ? 0 : hh;
      std::vector<std::vector<uint8_t>> lines(static_cast<size_t>(delay) + 1,
                                              std::vector<uint8_t>(static_cast<size_t>(rw) * 3));
      auto writeBack = [&](int32_t d) {
        const int32_t y = y1 + d;
        uint8_t* dst = static_cast<uint8_t*>(inFile ? Bitmap->GetRow(y) : Bitmap->GetScanLine(y));
        const std::vector<uint8_t>& line = lines[static_cast<size_t>((d - First) % (delay + 1))];
        std::memcpy(dst + static_cast<size_t>(x1) * 3, line.data(), line.size());
        if (inFile) Bitmap->FreeRow(y);
      };
      int32_t last = -1;
      for (int32_t d = First; d < First + Count; ++d) {
        const int32_t y = y1 + d;
        for (int32_t r = 0; r < kHeight; ++r) krow[static_cast<size_t>(r)] = br.Row(y + r - hh);
        uint8_t* line = lines[static_cast<size_t>((d - First) % (delay + 1))].data();
        // Columns with the window inside the bitmap.
        if (to > from && integer) {
          for (int32_t j = 0; j < taps; ++j)
            tapSrc[static_cast<size_t>(j)] = krow[static_cast<size_t>(tapRow[static_cast<size_t>(j)])] +
                                             static_cast<ptrdiff_t>(x1 - hw + tapCol[static_cast<size_t>(j)]) * 3 +
                                             from;
#ifdef IE_CONVOLVE_X86
          if (narrow)
            NarrowRunAvx2(tapSrc.data(), w16.data(), w32.data(), taps, to - from, *finish, line + from);
          else
#endif
            PlainIntegerRun(tapSrc.data(), w32.data(), taps, to - from, *finish, line + from, acc.data());
        } else if (to > from) {
          // Tap by tap over runs of consecutive channel values, each sum
          // adding the taps in kernel order from 0.
          for (int32_t i0 = from; i0 < to; i0 += kRun) {
            const int32_t n = std::min(kRun, to - i0);
            double* s = sum.data();
            std::fill(s, s + n, 0.0);
            const double* k = kernel.data();
            for (int32_t r = 0; r < kHeight; ++r) {
              const uint8_t* p = krow[static_cast<size_t>(r)] + static_cast<ptrdiff_t>(x1 - hw) * 3 + i0;
              for (int32_t c = 0; c < kWidth; ++c, ++k, p += 3) {
                const double kv = *k;
                for (int32_t i = 0; i < n; ++i) s[i] += p[i] * kv;
              }
            }
            for (int32_t i = 0; i < n; ++i) line[i0 + i] = IERoundClampByte(factor * s[i]);
          }
        }
        // Columns near the left and right edges, with clamped columns.
        for (int32_t x = 0; x < rw; ++x) {
          if (x == inFirst && inLast >= inFirst) x = inLast + 1;
          if (x >= rw) break;
          double s[3] = {0, 0, 0};
          const double* k = kernel.data();
          const int32_t* ci = colIndex.data() + static_cast<size_t>(x) * static_cast<size_t>(kWidth);
          for (int32_t r = 0; r < kHeight; ++r) {
            const uint8_t* row = krow[static_cast<size_t>(r)];
            for (int32_t c = 0; c < kWidth; ++c, ++k) {
              const uint8_t* p = row + ci[c];
              s[0] += p[0] * *k;
              s[1] += p[1] * *k;
              s[2] += p[2] * *k;
            }
          }
          for (int32_t ch = 0; ch < 3; ++ch) line[x * 3 + ch] = IERoundClampByte(factor * s[ch]);
        }
        if (d - delay >= First) writeBack(d - delay);
        if (reporter) {
          // A band of one row has nothing to divide by: it is done at once.
          const int32_t span = Count - 1;
          const int32_t p = span > 0 ? static_cast<int32_t>(static_cast<int64_t>(d - First) * 100 / span) : 100;
          if (p != last) {
            last = p;
            OnProgress(Sender, p);
          }
        }
      }
      for (int32_t d = std::max(First + Count - delay, First); d < First + Count; ++d) writeBack(d);
    }
  });
}

}  // namespace ie
