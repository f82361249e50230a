// Bilinear and bicubic area-coverage resampling. Source and target pixels are
// squares; each target pixel is covered exactly by the pieces of source
// pixels inside it (the segments where both pixel grids' boundaries are
// merged). A piece is valued at its right/lower end: the source pixel itself
// on an axis that reduces, a linear or cubic interpolation inside the source
// pixel on an axis that enlarges. Bands of target rows run on the library's
// threads, each through its own window of four source rows.
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "imaging/model/threadpool.h"
#include "imaging/routines/resample.h"
#include "imaging/routines/resample_internal_p.h"

namespace ie {

using namespace resample_detail;

namespace {

constexpr double kTolerance = 0.0001;

// std::nearbyint in the default rounding mode (to nearest, ties to even),
// without the library call: below 2^52, adding 2^52 leaves no fraction
// bits, so the sum is rounded as nearbyint rounds, and taking 2^52 off again
// is exact.
inline double RoundEven(double x) {
  constexpr double kShift = 4503599627370496.0;  // 2^52
  if (x >= 0) return x < kShift ? (x + kShift) - kShift : x;
  return x > -kShift ? -((-x + kShift) - kShift) : x;
}

// Keys cubic convolution kernel with a = -1.
inline double KeysKernel(double x) {
  const double a = std::fabs(x);
  if (a <= 1.0) return a * a * a - 2.0 * a * a + 1.0;
  if (a <= 2.0) return -a * a * a + 5.0 * a * a - 8.0 * a + 4.0;
  return 0.0;
}

struct TCubicWeights {
  double k0, k1, k2, k3;  // for the samples at -1, 0, 1 and 2
};

inline TCubicWeights CubicWeights(double t) {
  return {KeysKernel(t + 1.0), KeysKernel(t), KeysKernel(t - 1.0), KeysKernel(t - 2.0)};
}

// The same sum, in the same order, as IECubicInterpolate.
inline double Cubic(const TCubicWeights& k, double pm1, double p0, double p1, double p2, double Maximum) {
  double v = pm1 * k.k0 + p0 * k.k1 + p1 * k.k2 + p2 * k.k3;
  if (v < 0.0) v = 0.0;
  if (v > Maximum) v = Maximum;
  return v;
}

// One step along the row: a segment of source column s.
struct TSegment {
  int32_t s, prev, next, after;  // source columns
  double length;                 // share of the segment in the row
  double fx;                     // fraction inside column s at the segment's end
  TCubicWeights k;               // cubic weights at fx
  bool completes;                // the segment ends a target column
};

// The breakpoints of both grids along one axis: Count source pixels, target
// pixels of Ratio source pixels each.
std::vector<double> SegmentLengths(int32_t Src, int32_t Dst, double Ratio) {
  std::vector<double> len(static_cast<size_t>(Src) + Dst);
  double d = 0, tb = 0;
  int64_t s = 0;
  for (double& l : len) {
    if (static_cast<double>(s) + 1 + kTolerance >= tb + Ratio) {
      tb += Ratio;
      l = tb - d;
    } else {
      ++s;
      l = static_cast<double>(s) - d;
    }
    d += l;
  }
  return len;
}

std::vector<TSegment> RowPlan(int32_t W, int32_t w, double xr) {
  const std::vector<double> len = SegmentLengths(W, w, xr);
  std::vector<TSegment> plan;
  plan.reserve(len.size());
  int32_t s = 0, col = 0;
  double xtb = 0;
  size_t k = 0;
  while (col < w && k < len.size()) {
    TSegment g{};
    if (static_cast<double>(s) + 1 + kTolerance >= xtb + xr || s >= W - 1) {
      xtb += xr;
      g.fx = xtb - s;
      g.completes = true;
    } else {
      g.fx = 1.0;
      g.completes = false;
    }
    g.s = s;
    g.prev = s == 0 ? s : s - 1;
    g.next = s == W - 1 ? s : s + 1;
    g.after = s + 1 >= W - 1 ? g.next : s + 2;
    g.length = len[k++];
    g.k = CubicWeights(g.fx);
    plan.push_back(g);
    if (g.completes)
      ++col;
    else
      ++s;
  }
  return plan;
}

// The enlargement on both axes, row by row, in four-lane vectors where the
// processor has them: the same operations in the same order as the scalar
// walk (no fused multiply-add), so the same doubles and the same bytes.
#if defined(__x86_64__) || defined(__i386__)
const bool gCpuAvx2 = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
}();

// Out[3 k .. 3 k + 2] = the rounded horizontal cubic of segment k over the
// row Px (doubles, three a pixel, one more readable past the end); Out has
// one more writable double.
__attribute__((target("avx2"))) void HorizontalCubic3AVX2(double* Out, const double* Px, const TSegment* Plan,
                                                          size_t Count, double Maximum) {
  const __m256d zero = _mm256_setzero_pd(), top = _mm256_set1_pd(Maximum);
  const __m256d shift = _mm256_set1_pd(4503599627370496.0);  // 2^52, as RoundEven
  for (size_t k = 0; k < Count; ++k) {
    const TSegment& g = Plan[k];
    __m256d v = _mm256_mul_pd(_mm256_loadu_pd(Px + 3 * static_cast<size_t>(g.prev)), _mm256_set1_pd(g.k.k0));
    v = _mm256_add_pd(v, _mm256_mul_pd(_mm256_loadu_pd(Px + 3 * static_cast<size_t>(g.s)), _mm256_set1_pd(g.k.k1)));
    v = _mm256_add_pd(v, _mm256_mul_pd(_mm256_loadu_pd(Px + 3 * static_cast<size_t>(g.next)), _mm256_set1_pd(g.k.k2)));
    v = _mm256_add_pd(v, _mm256_mul_pd(_mm256_loadu_pd(Px + 3 * static_cast<size_t>(g.after)), _mm256_set1_pd(g.k.k3)));
    v = _mm256_blendv_pd(v, zero, _mm256_cmp_pd(v, zero, _CMP_LT_OQ));
    v = _mm256_blendv_pd(v, top, _mm256_cmp_pd(v, top, _CMP_GT_OQ));
    // Between 0 and Maximum: RoundEven's positive branch.
    _mm256_storeu_pd(Out + 3 * k, _mm256_sub_pd(_mm256_add_pd(v, shift), shift));
  }
}

// Acc[i] += Cubic(K, P[i], C[i], N[i], A[i]) * (Len[i] * Height), i < Count;
// Fresh: Acc is taken as all 0 (not read), as a cleared row would be.
__attribute__((target("avx2"))) void VerticalCubicAVX2(double* Acc, const double* P, const double* C, const double* N,
                                                       const double* A, const double* Len, const TCubicWeights& K,
                                                       double Height, double Maximum, size_t Count, bool Fresh) {
  const __m256d zero = _mm256_setzero_pd(), top = _mm256_set1_pd(Maximum), height = _mm256_set1_pd(Height);
  const __m256d k0 = _mm256_set1_pd(K.k0), k1 = _mm256_set1_pd(K.k1), k2 = _mm256_set1_pd(K.k2),
                k3 = _mm256_set1_pd(K.k3);
  size_t i = 0;
  for (; i + 4 <= Count; i += 4) {
    __m256d v = _mm256_mul_pd(_mm256_loadu_pd(P + i), k0);
    v = _mm256_add_pd(v, _mm256_mul_pd(_mm256_loadu_pd(C + i), k1));
    v = _mm256_add_pd(v, _mm256_mul_pd(_mm256_loadu_pd(N + i), k2));
    v = _mm256_add_pd(v, _mm256_mul_pd(_mm256_loadu_pd(A + i), k3));
    v = _mm256_blendv_pd(v, zero, _mm256_cmp_pd(v, zero, _CMP_LT_OQ));
    v = _mm256_blendv_pd(v, top, _mm256_cmp_pd(v, top, _CMP_GT_OQ));
    const __m256d weight = _mm256_mul_pd(_mm256_loadu_pd(Len + i), height);
    const __m256d before = Fresh ? zero : _mm256_loadu_pd(Acc + i);
    _mm256_storeu_pd(Acc + i, _mm256_add_pd(before, _mm256_mul_pd(v, weight)));
  }
  for (; i < Count; ++i)
    Acc[i] = (Fresh ? 0.0 : Acc[i]) + Cubic(K, P[i], C[i], N[i], A[i], Maximum) * (Len[i] * Height);
}

// Four values of Acc times Norm, rounded as RoundEven and clamped to
// 0 .. 255, as 32-bit integers.
__attribute__((target("avx2"), always_inline)) inline __m128i FourRounded(const double* Acc, __m256d Norm) {
  const __m256d zero = _mm256_setzero_pd(), top = _mm256_set1_pd(255.0);
  const __m256d shift = _mm256_set1_pd(4503599627370496.0);
  __m256d x = _mm256_mul_pd(_mm256_loadu_pd(Acc), Norm);
  // Below zero rounds to zero or less, which the clamp makes 0.
  x = _mm256_blendv_pd(x, zero, _mm256_cmp_pd(x, zero, _CMP_LT_OQ));
  x = _mm256_sub_pd(_mm256_add_pd(x, shift), shift);
  x = _mm256_blendv_pd(x, top, _mm256_cmp_pd(x, top, _CMP_GT_OQ));
  return _mm256_cvttpd_epi32(x);
}

// Out[i] = the byte of RoundEven(Acc[i] * Norm) clamped to 0 .. 255, for i
// below the returned count (a multiple of 16 up to Count).
__attribute__((target("avx2"))) size_t StoreBytesAVX2(uint8_t* Out, const double* Acc, double Norm, size_t Count) {
  const __m256d norm = _mm256_set1_pd(Norm);
  size_t i = 0;
  for (; i + 16 <= Count; i += 16) {
    const __m128i lo = _mm_packs_epi32(FourRounded(Acc + i, norm), FourRounded(Acc + i + 4, norm));
    const __m128i hi = _mm_packs_epi32(FourRounded(Acc + i + 8, norm), FourRounded(Acc + i + 12, norm));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Out + i), _mm_packus_epi16(lo, hi));
  }
  return i;
}
#else
constexpr bool gCpuAvx2 = false;
#endif

template <typename T>
struct TRowBuffer {
  int32_t row = -1;           // source row held, -1 for none
  std::vector<T> px;          // W x channels values
  std::vector<double> alpha;  // W alpha values (byte / 255), or all 1
  std::vector<double> hcub;   // bicubic of both axes: each segment's rounded horizontal cubic
  std::vector<double> pxd;    // the row as doubles, for the vector horizontal cubic
};

// One step down the columns: a segment of source row r.
struct TRowSegment {
  int32_t r;
  double height;   // share of the segment in the column
  double fy;       // fraction inside row r at the segment's end
  bool completes;  // the segment ends a target row
};

// The vertical steps, in order, with the same arithmetic as the horizontal
// plan; First[j] .. First[j + 1] are the steps of target row j.
std::vector<TRowSegment> ColumnPlan(int32_t H, int32_t h, double yr, std::vector<size_t>& First) {
  std::vector<TRowSegment> plan;
  plan.reserve(static_cast<size_t>(H) + h);
  First.assign(1, 0);
  int32_t r = 0, written = 0;
  double yd = 0, ytb = 0;
  while (written < h) {
    TRowSegment g{};
    g.r = r;
    if (static_cast<double>(r) + 1 + kTolerance >= ytb + yr || r >= H - 1) {
      ytb += yr;
      g.height = ytb - yd;
      g.fy = ytb - r;
      g.completes = true;
    } else {
      g.height = r + 1 - yd;
      g.fy = 1.0;
      g.completes = false;
    }
    yd += g.height;
    plan.push_back(g);
    if (g.completes) {
      ++written;
      First.push_back(plan.size());
    } else {
      ++r;
    }
  }
  return plan;
}

// Target rows are independent: each is the sum of its vertical steps, each
// step reading source rows r - 1 .. r + 2 (clamped to the picture). Bands of
// target rows therefore run on the library's threads, each band with its own
// window of source rows, and give the bytes of a run on one thread.
template <typename T>
void Run(TIEBaseBitmap* Source, TIEBaseBitmap* Target, TIEBitmap* SourceAlpha, int32_t C, double Maximum, int32_t Mode,
         TObject* Sender, const TIEProgressEvent& OnProgress) {
  const int32_t W = Source->Width(), H = Source->Height(), w = Target->Width(), h = Target->Height();
  if (W <= 0 || H <= 0 || w <= 0 || h <= 0) return;
  if (SourceAlpha && (SourceAlpha->Width() != W || SourceAlpha->Height() != H || SourceAlpha->BitCount() != 8))
    SourceAlpha = nullptr;
  TAccessGuard guard(Source, Target);
  TIEDataAccess alphaAccess;
  if (SourceAlpha) {
    alphaAccess = SourceAlpha->Access();
    SourceAlpha->SetAccess(TIEDataAccess{iedRead});
  }
  struct TRestoreAlpha {
    TIEBitmap* a;
    TIEDataAccess access;
    ~TRestoreAlpha() {
      if (a) a->SetAccess(access);
    }
  } restoreAlpha{SourceAlpha, alphaAccess};

  const double xr = static_cast<double>(W) / w;
  const double yr = static_cast<double>(H) / h;
  const int32_t axisCase = (xr < 1 && yr < 1) ? 0 : (xr < 1) ? 1 : (yr < 1) ? 2 : 3;
  const bool bicubic = Mode == IEResampleModeBicubic;
  const bool alphaRule = !bicubic && axisCase == 0 && C == 3 && sizeof(T) == 1;
  const std::vector<TSegment> plan = RowPlan(W, w, xr);
  const size_t nseg = plan.size();
  const bool cacheCubic = bicubic && axisCase == 0;
  // Vector rows: the vertical cubic of every segment, and where each segment
  // is a whole target column (x2, x3 ...) its weighted sum in the same pass.
  const bool vectorCubic = gCpuAvx2 && cacheCubic;
  const bool vectorRows = vectorCubic && C == 3;
  const bool wholeColumns = std::all_of(plan.begin(), plan.end(), [](const TSegment& g) { return g.completes; });
  std::vector<double> lengths;
  if (vectorCubic) {
    lengths.resize(nseg * C);
    for (size_t k = 0; k < nseg; ++k)
      for (int32_t c = 0; c < C; ++c) lengths[k * C + c] = plan[k].length;
  }
  std::vector<size_t> firstStep;
  const std::vector<TRowSegment> column = ColumnPlan(H, h, yr, firstStep);

  // Rows reached through a table of stable addresses may be shared by
  // threads; rows mapped on access are read on the calling thread only.
  const std::vector<uint8_t*> srcRows = RowTable(Source);
  const std::vector<uint8_t*> dstRows = RowTable(Target);
  const std::vector<uint8_t*> alphaRows = SourceAlpha ? RowTable(SourceAlpha) : std::vector<uint8_t*>{};
  const bool shared = !srcRows.empty() && !dstRows.empty() && (!SourceAlpha || !alphaRows.empty());
  auto srcRow = [&](int32_t y) -> const void* {
    return srcRows.empty() ? Source->GetScanLine(y) : srcRows[static_cast<size_t>(y)];
  };
  auto alphaRow = [&](int32_t y) -> const uint8_t* {
    return static_cast<const uint8_t*>(alphaRows.empty() ? SourceAlpha->GetScanLine(y)
                                                         : alphaRows[static_cast<size_t>(y)]);
  };
  auto dstRow = [&](int32_t y) -> void* {
    return dstRows.empty() ? Target->GetScanLine(y) : dstRows[static_cast<size_t>(y)];
  };

  const double norm = 1.0 / (xr * yr);
  const auto caller = std::this_thread::get_id();
  std::atomic<int32_t> rowsDone{0};
  int32_t reported = 0;
  auto catchUp = [&](int32_t done) {
    for (; reported < done; ++reported)
      OnProgress(Sender, static_cast<int32_t>(static_cast<double>(reported + 1) / h * 100));
  };

  auto band = [&](int32_t First, int32_t Number) {
    TRowBuffer<T> buffers[4];
    for (auto& b : buffers) {
      b.px.assign(static_cast<size_t>(W) * C, 0);
      b.alpha.assign(static_cast<size_t>(W), 1.0);
      if (cacheCubic) b.hcub.assign(nseg * C + 1, 0.0);
      if (vectorRows) b.pxd.assign(static_cast<size_t>(W) * C + 1, 0.0);
    }
    // Four consecutive rows never share a slot.
    auto rowBuffer = [&](int32_t y) -> const TRowBuffer<T>& {
      TRowBuffer<T>& b = buffers[y & 3];
      if (b.row == y) return b;
      b.row = y;
      if (const void* row = srcRow(y)) std::memcpy(b.px.data(), row, b.px.size() * sizeof(T));
      if (SourceAlpha) {
        if (const uint8_t* a = alphaRow(y))
          for (int32_t x = 0; x < W; ++x) b.alpha[static_cast<size_t>(x)] = a[x] / 255.0;
      }
      if (vectorRows) {
#if defined(__x86_64__) || defined(__i386__)
        const T* p = b.px.data();
        for (size_t i = 0; i < b.px.size(); ++i) b.pxd[i] = p[i];
        HorizontalCubic3AVX2(b.hcub.data(), b.pxd.data(), plan.data(), nseg, Maximum);
#endif
      } else if (cacheCubic) {
        const T* p = b.px.data();
        for (size_t k = 0; k < nseg; ++k) {
          const TSegment& g = plan[k];
          for (int32_t c = 0; c < C; ++c)
            b.hcub[k * C + c] = RoundEven(
                Cubic(g.k, p[g.prev * C + c], p[g.s * C + c], p[g.next * C + c], p[g.after * C + c], Maximum));
        }
      }
      return b;
    };
    std::vector<double> acc(static_cast<size_t>(w) * C, 0.0);
    std::vector<double> weighted(vectorCubic && !wholeColumns ? nseg * C : 0);
    std::vector<T> out(static_cast<size_t>(w) * C);
    const bool reporter = OnProgress && std::this_thread::get_id() == caller;

    for (int32_t j = First; j < First + Number; ++j) {
      // (The vector rows of whole columns write the sums of their first step
      // as a cleared row would hold them.)
      if (!(vectorCubic && wholeColumns)) std::fill(acc.begin(), acc.end(), 0.0);
      for (size_t step = firstStep[static_cast<size_t>(j)]; step < firstStep[static_cast<size_t>(j) + 1]; ++step) {
        const TRowSegment& ys = column[step];
        const int32_t r = ys.r;
        const double height = ys.height, fy = ys.fy;
        const TRowBuffer<T>& rp = rowBuffer(r == 0 ? 0 : r - 1);
        const TRowBuffer<T>& rc = rowBuffer(r);
        const TRowBuffer<T>& rn = rowBuffer(r < H - 1 ? r + 1 : r);
        const TRowBuffer<T>& ra = rowBuffer(r + 1 < H - 1 ? r + 2 : rn.row);
        const TCubicWeights ky = CubicWeights(fy);
        const T* pc = rc.px.data();
        const T* pn = rn.px.data();

        // Adds every segment's value times its weight to the accumulator of
        // its target pixel; one loop per axis case, so the case is not tested
        // per segment.
        auto sweep = [&](auto&& value) {
          double* a = acc.data();
          for (size_t k = 0; k < nseg; ++k) {
            const TSegment& g = plan[k];
            const double weight = g.length * height;
            const size_t is = static_cast<size_t>(g.s) * C, in = static_cast<size_t>(g.next) * C;
            for (int32_t c = 0; c < C; ++c) a[c] += value(g, k, is + c, in + c, c) * weight;
            if (g.completes) a += C;
          }
        };
        const T* pp = rp.px.data();
        const T* pa = ra.px.data();
        if (axisCase == 3) {
          sweep([&](const TSegment&, size_t, size_t is, size_t, int32_t) { return static_cast<double>(pc[is]); });
        } else if (axisCase == 1 && bicubic) {
          sweep([&](const TSegment& g, size_t, size_t is, size_t in, int32_t c) {
            return Cubic(g.k, pc[static_cast<size_t>(g.prev) * C + c], pc[is], pc[in],
                         pc[static_cast<size_t>(g.after) * C + c], Maximum);
          });
        } else if (axisCase == 1) {
          sweep([&](const TSegment& g, size_t, size_t is, size_t in, int32_t) {
            return (1 - g.fx) * pc[is] + g.fx * pc[in];
          });
        } else if (axisCase == 2 && bicubic) {
          sweep([&](const TSegment&, size_t, size_t is, size_t, int32_t) {
            return Cubic(ky, pp[is], pc[is], pn[is], pa[is], Maximum);
          });
        } else if (axisCase == 2) {
          sweep([&](const TSegment&, size_t, size_t is, size_t, int32_t) { return (1 - fy) * pc[is] + fy * pn[is]; });
        } else if (bicubic) {
          // Enlarging on both axes: the rows' horizontal cubics were taken
          // when the rows were loaded.
          const double* hp = rp.hcub.data();
          const double* hc = rc.hcub.data();
          const double* hn = rn.hcub.data();
          const double* ha = ra.hcub.data();
#if defined(__x86_64__) || defined(__i386__)
          if (vectorCubic && wholeColumns) {
            VerticalCubicAVX2(acc.data(), hp, hc, hn, ha, lengths.data(), ky, height, Maximum, nseg * C,
                              step == firstStep[static_cast<size_t>(j)]);
            continue;
          }
          if (vectorCubic) {
            // Each segment's value times its weight (0 + x is x), then added
            // to its column in the walk's order.
            VerticalCubicAVX2(weighted.data(), hp, hc, hn, ha, lengths.data(), ky, height, Maximum, nseg * C, true);
            double* a = acc.data();
            for (size_t k = 0; k < nseg; ++k) {
              for (int32_t c = 0; c < C; ++c) a[c] += weighted[k * C + c];
              if (plan[k].completes) a += C;
            }
            continue;
          }
#endif
          sweep([&](const TSegment&, size_t k, size_t, size_t, int32_t c) {
            const size_t ik = k * C + c;
            return Cubic(ky, hp[ik], hc[ik], hn[ik], ha[ik], Maximum);
          });
        } else {
          double* a = acc.data();
          for (size_t k = 0; k < nseg; ++k) {
            const TSegment& g = plan[k];
            const double weight = g.length * height;
            const size_t is = static_cast<size_t>(g.s) * C, in = static_cast<size_t>(g.next) * C;
            int32_t corner = -1;
            if (alphaRule) {
              // Differing alphas: the colour of the last corner (current row
              // s, s + 1, next row s, s + 1) more opaque than some other
              // corner.
              const double al[4] = {rc.alpha[static_cast<size_t>(g.s)], rc.alpha[static_cast<size_t>(g.next)],
                                    rn.alpha[static_cast<size_t>(g.s)], rn.alpha[static_cast<size_t>(g.next)]};
              if (!(al[0] == al[1] && al[1] == al[2] && al[2] == al[3])) {
                for (int32_t q = 0; q < 4; ++q)
                  for (int32_t m = 0; m < 4; ++m)
                    if (al[q] > al[m]) {
                      corner = q;
                      break;
                    }
              }
            }
            if (corner >= 0) {
              const T* src = corner < 2 ? pc : pn;
              const size_t ix = (corner & 1) ? in : is;
              for (int32_t c = 0; c < C; ++c) a[c] += src[ix + c] * weight;
            } else {
              for (int32_t c = 0; c < C; ++c) {
                const double top = (1 - g.fx) * pc[is + c] + g.fx * pc[in + c];
                const double bottom = (1 - g.fx) * pn[is + c] + g.fx * pn[in + c];
                a[c] += ((1 - fy) * top + fy * bottom) * weight;
              }
            }
            if (g.completes) a += C;
          }
        }
      }

      // Straight into the target row where its address stays put.
      T* o = dstRows.empty() ? out.data() : reinterpret_cast<T*>(dstRows[static_cast<size_t>(j)]);
      size_t x = 0;
#if defined(__x86_64__) || defined(__i386__)
      if constexpr (sizeof(T) == 1) {
        if (gCpuAvx2) x = StoreBytesAVX2(reinterpret_cast<uint8_t*>(o), acc.data(), norm, acc.size());
      }
#endif
      for (; x < acc.size(); ++x) {
        double v = RoundEven(acc[x] * norm);
        if (v < 0) v = 0;
        if (v > Maximum) v = Maximum;
        o[x] = static_cast<T>(v);
      }
      if (dstRows.empty()) {
        if (void* row = dstRow(j)) std::memcpy(row, out.data(), out.size() * sizeof(T));
      }
      const int32_t done = rowsDone.fetch_add(1, std::memory_order_relaxed) + 1;
      if (reporter) catchUp(done);
    }
  };

  // About four multiply-adds per segment and channel; pieces of a quarter of
  // a thread's share keep the rows read twice (at the pieces' edges) few.
  const int32_t threads =
      shared ? PassThreads(static_cast<int64_t>(column.size()) * static_cast<int64_t>(nseg) * C * 4) : 1;
  IERunPieces(h, threads, threads * 4, band);
  if (OnProgress) catchUp(h);
}

}  // namespace

double IECubicInterpolate(double pm1, double p0, double p1, double Maximum, double Minimum, double p2, double t) {
  double v = pm1 * KeysKernel(t + 1.0) + p0 * KeysKernel(t) + p1 * KeysKernel(t - 1.0) + p2 * KeysKernel(t - 2.0);
  if (v < Minimum) v = Minimum;
  if (v > Maximum) v = Maximum;
  return v;
}

void IEResampleBilinearBicubic(TIEBaseBitmap* Source, TIEBaseBitmap* Target, TIEBitmap* SourceAlpha, TObject* Sender,
                               const TIEProgressEvent& OnProgress, int32_t Mode) {
  if (!Source || !Target) return;
  const TIEPixelFormat pf = Source->PixelFormat();
  if ((pf != ie24RGB && pf != ie8g) || Target->PixelFormat() != pf) return;
  Run<uint8_t>(Source, Target, SourceAlpha, pf == ie24RGB ? 3 : 1, 255.0, Mode, Sender, OnProgress);
}

void IEResampleBilinearBicubic16(TIEBaseBitmap* Source, TIEBaseBitmap* Target, int32_t Mode, TObject* Sender,
                                 const TIEProgressEvent& OnProgress) {
  if (!Source || !Target) return;
  const TIEPixelFormat pf = Source->PixelFormat();
  if ((pf != ie48RGB && pf != ie16g) || Target->PixelFormat() != pf) return;
  Run<uint16_t>(Source, Target, nullptr, pf == ie48RGB ? 3 : 1, 65535.0, Mode, Sender, OnProgress);
}

}  // namespace ie
