/*
 * Turns pictures into edge maps, sharpens them, and sounds a beep through a replaceable handler.
 * The larger edge search sends a padded grey plane through smoothing, zero crossings, a histogram
 * threshold and a stack-based trace, each stage working on planes filled by earlier ones. The
 * Sobel filter and the plain sharpener read from a copy taken beforehand, so their own output
 * never feeds back into the sums. The unsharp mask builds one TSharpenRule and applies it to each
 * row against its blurred counterpart. The only state kept between calls is the beep handler,
 * guarded by its mutex.
 */
#include "imaging/routines/edges.h"

#include <QApplication>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

#include "imaging/model/bitmapaccess.h"
#include "imaging/model/threadpool.h"
#include "imaging/routines/blur.h"
#include "imaging/routines/pixelhelpers.h"
#include "platform/core/sysutils.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ie {

namespace {

// Must stay larger than kExamined. The search starts 25 cells in and the picture 27 cells in, so
// two wrapped rows and columns on each side are searched too, and the c ± 1 and r ± 1 reads need
// no bounds check.
constexpr int32_t kBorder = 27;    // padding on every side of the grey plane
constexpr int32_t kExamined = 25;  // rows and columns kept out of the edge search

// A plane of W x H values, addressed (column, row).
template <typename T>
struct Plane {
  int32_t W = 0, H = 0;
  std::vector<T> v;
  // The values start at zero and the edge search relies on it: an unset gradient means no edge, an
  // unset label means not yet visited, and Laplacian cells outside the examined area count as 0.
  Plane(int32_t w, int32_t h) : W(w), H(h), v(static_cast<size_t>(w) * static_cast<size_t>(h)) {}
  // Rows lie one after another and nothing is range checked. Stepping down a column therefore
  // means a stride of W, which is what the column pass hands to SmoothLine.
  T& operator()(int32_t c, int32_t r) {
    return v[static_cast<size_t>(r) * static_cast<size_t>(W) + static_cast<size_t>(c)];
  }
};

// The remainder of a negative number is negative in C++, hence the correction: with n = 10, index
// -1 gives 9 and -27 gives -7, then 3. Pictures smaller than the border thus wrap several times.
int32_t WrapIndex(int32_t i, int32_t n) {
  const int32_t m = i % n;
  return m < 0 ? m + n : m;
}

// The two first-order recursive passes of the exponential filter over N
// values at stride Step: y(n) = r(n) + s(n + 1), y(N - 1) = r(N - 1).
void SmoothLine(float* p, int32_t N, size_t Step, float b, float a1, float a2, std::vector<float>& r,
                std::vector<float>& s) {
  // N must be at least 1, since the first and last elements are touched unconditionally. The
  // caller passes the same two buffers for every line so that they are not allocated anew each
  // time.
  r.resize(static_cast<size_t>(N));
  s.resize(static_cast<size_t>(N));
  r[0] = a1 * p[0];
  for (int32_t n = 1; n < N; ++n)
    r[static_cast<size_t>(n)] = a1 * p[Step * static_cast<size_t>(n)] + b * r[static_cast<size_t>(n - 1)];
  s[static_cast<size_t>(N - 1)] = a2 * p[Step * static_cast<size_t>(N - 1)];
  for (int32_t n = N - 2; n >= 0; --n)
    s[static_cast<size_t>(n)] = a2 * p[Step * static_cast<size_t>(n)] + b * s[static_cast<size_t>(n + 1)];
  // Both passes have finished reading p, so it can now be overwritten. Taking s from n + 1 keeps
  // the centre value from being counted twice, as r(n) already contains it.
  for (int32_t n = 0; n < N - 1; ++n)
    p[Step * static_cast<size_t>(n)] = r[static_cast<size_t>(n)] + s[static_cast<size_t>(n + 1)];
  p[Step * static_cast<size_t>(N - 1)] = r[static_cast<size_t>(N - 1)];
}

// The hysteresis trace, depth first in the order of the eight neighbours
// below, on an explicit stack: a pixel is labelled when entered (1 above the
// low threshold, 255 otherwise) and thinned away after its neighbours when
// one of them continued the chain and its depth is not a multiple of Thin.
void Trace(Plane<float>& grad, Plane<uint8_t>& label, int32_t c0, int32_t r0, float low, int32_t Thin) {
  // The order is right, left, lower right, below, lower left, upper left, above, upper right. It
  // decides the depth at which a pixel is reached, and depth decides thinning, so reordering the
  // pairs changes the resulting edges.
  static constexpr int32_t dx[8] = {1, -1, 1, 0, -1, -1, 0, 1};
  static constexpr int32_t dy[8] = {0, 0, 1, 1, 1, -1, -1, -1};
  struct Frame {
    int32_t c, r, depth;
    // The next neighbour to try, 0 to 7; at 8 the pixel is finished. It lets the loop resume a
    // pixel after the chain below it has been followed.
    int8_t next;
    bool any;
  };
  std::vector<Frame> stack;
  auto enter = [&](int32_t c, int32_t r, int32_t depth) {
    // A non-zero label marks a pixel as visited, whether it holds 1 or 255, so each pixel is
    // pushed at most once and the loop ends. Pixels at or below the low threshold are pushed as
    // well, so the trace goes on through them.
    if (c < 0 || r < 0 || c >= grad.W || r >= grad.H || label(c, r) != 0 || grad(c, r) == 0) return false;
    label(c, r) = grad(c, r) > low ? 1 : 255;
    stack.push_back(Frame{c, r, depth, 0, false});
    return true;
  };
  enter(c0, r0, 0);
  while (!stack.empty()) {
    const size_t top = stack.size() - 1;
    if (stack[top].next < 8) {
      const int k = stack[top].next++;
      // A copy is needed because enter may push and so move the vector's storage. The index top
      // stays valid across that, whereas a reference into the stack would not.
      const Frame f = stack[top];
      if (enter(f.c + dx[k], f.r + dy[k], f.depth + 1)) stack[top].any = true;
      continue;
    }
    const Frame f = stack[top];
    // With Thin = 3 a chain of depths 0 to 7 keeps 0, 3, 6 and its end 7, which has no
    // continuation; the others become 255. The starting pixel is never thinned, and a Thin of 0 or
    // less turns thinning off.
    if (f.any && f.depth > 0 && Thin > 0 && f.depth % Thin != 0) label(f.c, f.r) = 255;
    stack.pop_back();
  }
}

void Report(TProgressRec& Progress, int32_t Value) {
  if (Progress.fOnProgress) Progress.fOnProgress(Progress.Sender, Value);
}

// Clips x1, y1 (inclusive) and x2, y2 (exclusive) to the bitmap; false when
// nothing is left. lastX, lastY are the inclusive ends.
bool ClipRect(int32_t W, int32_t H, int32_t& x1, int32_t& y1, int32_t x2, int32_t y2, int32_t& lastX, int32_t& lastY) {
  // x1 and y1 are changed in place, even when the result is false. For a width of 100, x1 = -5 and
  // x2 = 120 become 0 and lastX = 99.
  x1 = std::max(x1, 0);
  y1 = std::max(y1, 0);
  lastX = std::min(x2, W) - 1;
  lastY = std::min(y2, H) - 1;
  return lastX >= x1 && lastY >= y1;
}

// The unsharp mask's rule for one channel value v and its blurred value b,
// d = v - b: where |2d| >= limit, IERoundClampByte(d x Amount + v), else v.
// It is read from a table of every (v, b) pair; amounts M / 2^s with small M
// and s go through 16-bit vector arithmetic instead (Round(t / 2^s) half to
// even for the integer t = d x M + v x 2^s), used only when it gives the
// table's byte for every pair.
class TSharpenRule {
 public:
  TSharpenRule(double Amount, double Threshold) : table_(65536) {
    // |2d| is at most 510, so a Threshold above 2 leaves every value alone. At 0.1 the limit is
    // 25.5, and a difference of 13 is the smallest that is sharpened.
    const double limit = Threshold * 255;
    for (int32_t v = 0; v < 256; ++v)
      for (int32_t b = 0; b < 256; ++b) {
        const int32_t d = v - b;
        table_[static_cast<size_t>(v << 8 | b)] =
            std::abs(2 * d) >= limit ? IERoundClampByte(d * Amount + v) : static_cast<uint8_t>(v);
      }
#if defined(__SSE2__)
    // Whole numbers compare the same against this rounded-up limit as against the fractional one:
    // 25.5 becomes 26. It stops at 511, which no |2d| reaches, also when the limit is not a
    // number.
    least_ = 0;
    while (least_ <= 510 && !(least_ >= limit)) ++least_;
    // Looks for the smallest shift that makes the amount whole: 1.5 gives shift 1 and multiplier
    // 3, while 0.7 never becomes whole and stays with the table.
    for (shift_ = 0; shift_ <= 6; ++shift_) {
      const double m = std::ldexp(Amount, shift_);
      if (std::trunc(m) != m) continue;
      // Keeps t inside 16 bits: |d| and v are at most 255, so |t| is at most 255 x 128 = 32640,
      // below 32767. Larger shifts only increase the sum, so the search ends here.
      if (std::fabs(m) + (1 << shift_) > 128) break;
      multiplier_ = static_cast<int16_t>(m);
      std::vector<uint8_t> v(65536), b(65536);
      for (size_t k = 0; k < 65536; ++k) {
        v[k] = static_cast<uint8_t>(k >> 8);
        b[k] = static_cast<uint8_t>(k);
      }
      // Runs every (v, b) pair through the vector code. It needs least_, shift_ and multiplier_
      // set already, and 65536 is a multiple of 16, so no pair is left over.
      VectorRun(v.data(), b.data(), 65536);
      vector_ = v == table_;
      break;
    }
#endif
  }

  void Apply(uint8_t* Row, const uint8_t* Blurred, int32_t n) const {
    int32_t i = 0;
#if defined(__SSE2__)
    if (vector_) i = VectorRun(Row, Blurred, n);
#endif
    // Finishes what the vector run left, or the whole row without it. Of 100 values the vector
    // code does 96 and the table the last 4; both give the same bytes.
    for (; i < n; ++i) Row[i] = table_[static_cast<size_t>(Row[i]) << 8 | Blurred[i]];
  }

 private:
#if defined(__SSE2__)
  // Sixteen values at a time; returns how many were done.
  int32_t VectorRun(uint8_t* Row, const uint8_t* Blurred, int32_t n) const {
    const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi16(1), m = _mm_set1_epi16(multiplier_);
    const __m128i count = _mm_cvtsi32_si128(shift_), below = _mm_set1_epi16(static_cast<int16_t>(least_ - 1));
    const __m128i mask = _mm_set1_epi16(static_cast<int16_t>((1 << shift_) - 1));
    const __m128i half = _mm_set1_epi16(static_cast<int16_t>(shift_ > 0 ? 1 << (shift_ - 1) : 0));
    auto eight = [&](__m128i v, __m128i b) {
      const __m128i d = _mm_sub_epi16(v, b);
      const __m128i t = _mm_add_epi16(_mm_mullo_epi16(d, m), _mm_sll_epi16(v, count));
      __m128i q = _mm_sra_epi16(t, count);
      // With a shift of 0 both the remainder and half are 0, so the tie test would hold everywhere
      // and add 1 to each odd value.
      if (shift_ > 0) {
        const __m128i rem = _mm_and_si128(t, mask);
        const __m128i odd = _mm_cmpeq_epi16(_mm_and_si128(q, one), one);
        // The arithmetic shift rounds down, also for negative t, and the comparison masks are -1,
        // so subtracting them adds 1. For amount 1.5, v = 103 and b = 100: t = 9 + 206 = 215, q =
        // 107, remainder 1 equals half and q is odd, giving 108.
        q = _mm_sub_epi16(q, _mm_or_si128(_mm_cmpgt_epi16(rem, half), _mm_and_si128(_mm_cmpeq_epi16(rem, half), odd)));
      }
      const __m128i twice = _mm_add_epi16(d, d);
      const __m128i apply = _mm_cmpgt_epi16(_mm_max_epi16(twice, _mm_sub_epi16(zero, twice)), below);
      return _mm_or_si128(_mm_and_si128(apply, q), _mm_andnot_si128(apply, v));
    };
    int32_t i = 0;
    for (; i + 16 <= n; i += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Row + i));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Blurred + i));
      const __m128i lo = eight(_mm_unpacklo_epi8(v, zero), _mm_unpacklo_epi8(b, zero));
      const __m128i hi = eight(_mm_unpackhi_epi8(v, zero), _mm_unpackhi_epi8(b, zero));
      // Packing saturates, which supplies the clamp to 0..255 that the table gets from
      // IERoundClampByte.
      _mm_storeu_si128(reinterpret_cast<__m128i*>(Row + i), _mm_packus_epi16(lo, hi));
    }
    return i;
  }
  int32_t least_ = 511;  // the least |2d| that changes a value
  int32_t shift_ = 0;
  int16_t multiplier_ = 0;
#endif
  std::vector<uint8_t> table_;
  bool vector_ = false;
};

std::mutex gBeepLock;
std::function<void()> gBeepHandler;

}  // namespace

void IEShenCastanEdges(TIEBitmap* Source, TIEBitmap* Dest, int32_t WindowSize, double Ratio, double Smooth,
                       int32_t ThinFactor, bool DoHysteresis, TProgressRec& Progress) {
  if (!Source || !Dest || Source->IsEmpty() || Source->PixelFormat() != ie24RGB) return;
  const int32_t w = Source->Width(), h = Source->Height();
  const int32_t PW = w + 2 * kBorder, PH = h + 2 * kBorder;
  const double step = 100.0 / 6;
  // Stage 1: the grey plane, wrapped around into the border.
  std::vector<uint8_t> grey(static_cast<size_t>(w) * static_cast<size_t>(h));
  {
    // Source is not read after this scope. Everything later works from the grey copy.
    AccessScope access(Source, TIEDataAccess{iedRead, iedRead});
    for (int32_t y = 0; y < h; ++y) {
      const auto* row = static_cast<const TRGB*>(Source->GetRow(y));
      for (int32_t x = 0; x < w; ++x)
        grey[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)] =
            static_cast<uint8_t>(IERGBToGray(row[x]));
      Source->FreeRow(y);
    }
  }
  Plane<float> orig(PW, PH);
  for (int32_t r = 0; r < PH; ++r)
    for (int32_t c = 0; c < PW; ++c)
      orig(c, r) = grey[static_cast<size_t>(WrapIndex(r - kBorder, h)) * static_cast<size_t>(w) +
                        static_cast<size_t>(WrapIndex(c - kBorder, w))];
  Report(Progress, static_cast<int32_t>(step * 1));

  // Stage 2: smoothing, columns then rows.
  Plane<float> sm = orig;
  {
    // The weights sum to 1, so flat areas keep their level. With b = 0.5, a1 is 1/3 and a2 is 1/6:
    // a single value of 1 spreads as 1/3 in place, 1/6 on either side, then 1/12.
    const auto b = static_cast<float>(Smooth);
    const float a1 = (1 - b) / (1 + b), a2 = b * a1;
    std::vector<float> r, s;
    for (int32_t c = 0; c < PW; ++c) SmoothLine(&sm(c, 0), PH, static_cast<size_t>(PW), b, a1, a2, r, s);
    for (int32_t row = 0; row < PH; ++row) SmoothLine(&sm(0, row), PW, 1, b, a1, a2, r, s);
  }
  Report(Progress, static_cast<int32_t>(step * 2));

  // Stage 3: band-limited Laplacian.
  const int32_t e0 = kExamined, ec1 = PW - kExamined - 1, er1 = PH - kExamined - 1;
  Plane<uint8_t> lap(PW, PH);
  // 1 marks cells darker than their smoothed surroundings, 0 the rest. Edges are sought where the
  // two meet.
  for (int32_t r = e0; r <= er1; ++r)
    for (int32_t c = e0; c <= ec1; ++c) lap(c, r) = sm(c, r) - orig(c, r) > 0 ? 1 : 0;
  Report(Progress, static_cast<int32_t>(step * 3));

  // Stage 4: zero crossings with the adaptive gradient.
  Plane<float> grad(PW, PH);
  // The window is 2 x hw + 1 cells wide, so sizes 6 and 7 both give 7 x 7.
  const int32_t hw = std::max(WindowSize / 2, 0);
  for (int32_t r = e0; r <= er1; ++r)
    for (int32_t c = e0; c <= ec1; ++c) {
      if (lap(c, r) != 1) continue;
      bool cand = false;
      // Only the first neighbour found to be 0, tried below, right, above, left, is tested. The
      // smoothed values must rise towards it, as it lies on the bright side; a fall rejects the
      // cell without trying the others.
      if (lap(c, r + 1) == 0)
        cand = sm(c, r + 1) - sm(c, r - 1) > 0;
      else if (lap(c + 1, r) == 0)
        cand = sm(c + 1, r) - sm(c - 1, r) > 0;
      else if (lap(c, r - 1) == 0)
        cand = sm(c, r + 1) - sm(c, r - 1) < 0;
      else if (lap(c - 1, r) == 0)
        cand = sm(c + 1, r) - sm(c - 1, r) < 0;
      if (!cand) continue;
      double sum0 = 0, sum1 = 0;
      int64_t n0 = 0, n1 = 0;
      for (int32_t y = std::max(r - hw, 0); y <= std::min(r + hw, PH - 1); ++y)
        for (int32_t x = std::max(c - hw, 0); x <= std::min(c + hw, PW - 1); ++x)
          if (lap(x, y) == 0) {
            sum0 += sm(x, y);
            ++n0;
          } else {
            sum1 += sm(x, y);
            ++n1;
          }
      // Mean of the bright side minus mean of the dark side within the window, so a stronger step
      // gives a larger value. The zero checks avoid dividing by an empty side.
      grad(c, r) =
          static_cast<float>((n0 ? sum0 / static_cast<double>(n0) : 0) - (n1 ? sum1 / static_cast<double>(n1) : 0));
    }
  // Swapping with an empty vector releases the memory, which clear() would not. These planes must
  // not be indexed from here on.
  std::vector<float>().swap(sm.v);
  std::vector<float>().swap(orig.v);
  std::vector<uint8_t>().swap(lap.v);
  Report(Progress, static_cast<int32_t>(step * 4));

  // Stage 5: thresholds from the gradient histogram.
  double gmin = 0, gmax = 0;
  for (int32_t r = e0; r <= er1; ++r)
    for (int32_t c = e0; c <= ec1; ++c) {
      gmin = std::min(gmin, static_cast<double>(grad(c, r)));
      gmax = std::max(gmax, static_cast<double>(grad(c, r)));
    }
  // The added 1 avoids a division by zero on a flat picture and keeps the largest gradient below
  // bin 256. With gradients from 0 to 63 the scale is 4, and a gradient of 10 falls in bin 40.
  const double scale = 256.0 / (gmax - gmin + 1);
  int64_t hist[256] = {};
  for (int32_t r = e0; r <= er1; ++r)
    for (int32_t c = e0; c <= ec1; ++c) {
      // Odd smoothing coefficients can leave values that are not finite.
      const double bin = scale * (grad(c, r) - gmin);
      // The order of the tests matters: a value that is not a number fails both and lands in bin
      // 0, so it never reaches the cast.
      ++hist[bin >= 255 ? 255 : bin > 0 ? static_cast<int32_t>(bin) : 0];
    }
  // The share is taken of the whole padded plane, whereas the histogram holds only the examined
  // cells. For a 100 x 100 picture that is 154 x 154 against 104 x 104, so Ratio 0.1 asks for 2371
  // cells.
  const double wanted = static_cast<double>(PH) * Ratio * PW;
  const int64_t target = wanted > 0 ? static_cast<int64_t>(std::min(wanted, 9.0e18)) : 0;
  // Counts down from the strongest bin until the wanted number is reached. If the bins run out
  // first, k ends at -1 and the high threshold falls below gmin.
  int32_t k = 255;
  for (int64_t count = 0; k >= 0; --k) {
    count += hist[k];
    if (count >= target) break;
  }
  const double high = k / scale + gmin;
  const double low = DoHysteresis ? high / 2 : high;
  Report(Progress, static_cast<int32_t>(step * 5));

  // Stage 6: hysteresis, then the 1-bit result (edges black).
  Plane<uint8_t> label(PW, PH);
  for (int32_t r = e0; r <= er1; ++r)
    for (int32_t c = e0; c <= ec1; ++c)
      if (grad(c, r) > high) Trace(grad, label, c, r, static_cast<float>(low), ThinFactor);
  std::vector<float>().swap(grad.v);
  Dest->Allocate(w, h, ie1g);
  Dest->Fill(1);
  // Only label 1 turns black; unvisited (0) and weak or thinned (255) pixels become 1. The first
  // column and the last row are not visited and keep the fill.
  for (int32_t y = 0; y + 1 < h; ++y)
    for (int32_t x = 1; x < w; ++x) Dest->SetPixels_ie1g(x, y, label(x + kBorder, y + kBorder) != 1);
  Report(Progress, static_cast<int32_t>(step * 6));
}

void IESobelEdges(TIEBitmap* Bitmap, TObject* Sender, const TIEProgressEvent& OnProgress) {
  if (!Bitmap || Bitmap->IsEmpty()) return;
  TIEBitmap grey;
  grey.SetLocation(ieMemory);
  // The grey copy has to exist before Bitmap is reallocated below, because the result replaces the
  // picture in the same object.
  grey.Assign(Bitmap);
  grey.SetPixelFormat(ie8g);
  const int32_t w = Bitmap->Width(), h = Bitmap->Height();
  const bool rgb = Bitmap->Location() == ieTBitmap;
  Bitmap->Allocate(w, h, rgb ? ie24RGB : ie8g);
  Bitmap->Fill(0);
  AccessScope access(Bitmap, TIEDataAccess{iedRead, iedWrite});
  // The outermost rows and columns lack a full 3 x 3 neighbourhood and stay 0 from the fill.
  for (int32_t y = 1; y + 1 < h; ++y) {
    const auto* a = static_cast<const uint8_t*>(grey.ScanLine(y - 1));
    const auto* m = static_cast<const uint8_t*>(grey.ScanLine(y));
    const auto* b = static_cast<const uint8_t*>(grey.ScanLine(y + 1));
    auto* o = static_cast<uint8_t*>(Bitmap->GetRow(y));
    for (int32_t x = 1; x + 1 < w; ++x) {
      const int32_t gx = a[x + 1] + 2 * m[x + 1] + b[x + 1] - a[x - 1] - 2 * m[x - 1] - b[x - 1];
      const int32_t gy = b[x - 1] + 2 * b[x] + b[x + 1] - a[x - 1] - 2 * a[x] - a[x + 1];
      // Dividing by 4 maps a straight step from 0 to 255, where gx = 1020, to exactly 255.
      // Diagonal steps can exceed that, hence the limit.
      const auto v = static_cast<uint8_t>(
          std::min(static_cast<int32_t>(std::sqrt(static_cast<double>(gx * gx + gy * gy)) / 4), 255));
      if (rgb)
        std::memset(o + 3 * x, v, 3);
      else
        o[x] = v;
    }
    Bitmap->FreeRow(y);
    if (OnProgress) OnProgress(Sender, static_cast<int32_t>(static_cast<double>(y) / h * 100));
  }
}

void IEApplySharpen(TIEBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t Intensity,
                    int32_t Neighbourhood, const TIEProgressEvent& OnProgress, TObject* Sender) {
  if (!Bitmap || Bitmap->IsEmpty() || Bitmap->PixelFormat() != ie24RGB) return;
  const int32_t W = Bitmap->Width(), H = Bitmap->Height();
  int32_t lastX = 0, lastY = 0;
  if (!ClipRect(W, H, x1, y1, x2, y2, lastX, lastY)) return;
  const double k = Intensity / 10.0;
  const int32_t hn = std::max(Neighbourhood / 2, 0);
  const double per = 100.0 / ((lastY - y1) + 0.5);
  AccessScope access(Bitmap, TIEDataAccess{iedRead, iedWrite});
  const size_t stride = static_cast<size_t>(W) * 3;
  // The whole picture is copied, not just the rectangle, since neighbourhoods reach beyond its
  // sides.
  std::vector<uint8_t> src(stride * static_cast<size_t>(H));
  for (int32_t r = 0; r < H; ++r) {
    std::memcpy(src.data() + stride * static_cast<size_t>(r), Bitmap->GetRow(r), stride);
    Bitmap->FreeRow(r);
  }
  auto at = [&](int32_t x, int32_t y) {
    return src.data() + stride * static_cast<size_t>(y) + 3 * static_cast<size_t>(x);
  };
  std::vector<uint8_t> out(static_cast<size_t>(lastX - x1 + 1) * 3);
  for (int32_t y = y1; y <= lastY; ++y) {
    const int32_t ya = std::max(y - hn, 0), yb = std::min(y + hn, H - 1);
    for (int32_t x = x1; x <= lastX; ++x) {
      const int32_t xa = std::max(x - hn, 0), xb = std::min(x + hn, W - 1);
      // The pixel's own row and column are skipped below, so (columns - 1) x (rows - 1) values are
      // summed. A Neighbourhood of 3 uses the four diagonal neighbours, or one in a picture
      // corner.
      const int64_t count = static_cast<int64_t>(xb - xa) * (yb - ya);
      int64_t sum[3] = {0, 0, 0};
      if (count > 0)
        for (int32_t yy = ya; yy <= yb; ++yy) {
          if (yy == y) continue;
          for (int32_t xx = xa; xx <= xb; ++xx) {
            if (xx == x) continue;
            const uint8_t* p = at(xx, yy);
            for (int ch = 0; ch < 3; ++ch) sum[ch] += p[ch];
          }
        }
      const uint8_t* v = at(x, y);
      uint8_t* o = out.data() + 3 * static_cast<size_t>(x - x1);
      for (int ch = 0; ch < 3; ++ch) {
        const int64_t mean = count > 0 ? sum[ch] / count : 0;
        // Intensity 5 gives k = 0.5: a value of 101 over a mean of 90 becomes 106.5, cut to 106.
        const double t = std::trunc(static_cast<double>(v[ch] - mean) * k + v[ch]);
        o[ch] = static_cast<uint8_t>(std::clamp(t, 0.0, 255.0));
      }
    }
    auto* row = static_cast<uint8_t*>(Bitmap->GetRow(y));
    std::memcpy(row + 3 * static_cast<size_t>(x1), out.data(), out.size());
    Bitmap->FreeRow(y);
    if (OnProgress) OnProgress(Sender, static_cast<int32_t>((y - y1 + 1) * per));
  }
}

void IEApplyUnsharpMask(TIEBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, double Radius, double Amount,
                        double Threshold, const TIEProgressEvent& OnProgress, TObject* Sender) {
  if (!Bitmap || Bitmap->IsEmpty() || Bitmap->PixelFormat() != ie24RGB) return;
  const int32_t W = Bitmap->Width(), H = Bitmap->Height();
  int32_t lastX = 0, lastY = 0;
  if (!ClipRect(W, H, x1, y1, x2, y2, lastX, lastY)) return;
  AccessScope access(Bitmap, TIEDataAccess{iedRead, iedWrite});
  const TSharpenRule rule(Amount, Threshold);
  // Byte offsets within a row: x1 = 2 and lastX = 4 give 6 to 15, three pixels of three channels.
  // The rule treats each channel byte alone.
  const int32_t from = 3 * x1, to = 3 * (lastX + 1);
  // In memory, each blurred row is formed on row bands as the rule needs it
  // and the row is changed at once: no blurred copy of the picture.
  const double per = 100.0 / (lastY - y1 + 1);
  if (IEGaussianBlurRows(
          Bitmap, Radius, y1, lastY,
          [&](int32_t y, const uint8_t* Blurred) {
            rule.Apply(static_cast<uint8_t*>(Bitmap->GetRow(y)) + from, Blurred + from, to - from);
          },
          [&](int32_t i) {
            if (OnProgress) OnProgress(Sender, static_cast<int32_t>((i + 1) * per));
          }))
    return;
  // Rows in a temporary file (of the picture or of its blurred copy) are
  // mapped one at a time on this thread.
  TIEBitmap blurred;
  blurred.SetLocation(ieMemory);
  if (!blurred.Allocate(W, H, ie24RGB)) return;
  const bool inFile = Bitmap->Location() == ieFile || blurred.Location() == ieFile;
  const size_t stride = static_cast<size_t>(W) * 3;
  IERunBands(H, inFile ? 1 : IEBandThreads(static_cast<int64_t>(H) * W), [&](int32_t First, int32_t Count) {
    for (int32_t y = First; y < First + Count; ++y) {
      std::memcpy(blurred.GetRow(y), Bitmap->GetRow(y), stride);
      Bitmap->FreeRow(y);
      blurred.FreeRow(y);
    }
  });
  // The full picture is blurred, so pixels outside the rectangle still influence its edges. This
  // must finish before any row of Bitmap is changed below.
  IEGaussianBlur(&blurred, Radius, OnProgress, Sender);

  const int32_t rows = lastY - y1 + 1;
  IERunBands(rows, inFile ? 1 : IEBandThreads(static_cast<int64_t>(rows) * (to - from)),
             [&](int32_t First, int32_t Count) {
               for (int32_t y = y1 + First; y < y1 + First + Count; ++y) {
                 auto* row = static_cast<uint8_t*>(Bitmap->GetRow(y));
                 rule.Apply(row + from, static_cast<const uint8_t*>(blurred.GetRow(y)) + from, to - from);
                 blurred.FreeRow(y);
                 Bitmap->FreeRow(y);
               }
             });
}

void IEBeep() {
  std::function<void()> handler;
  {
    std::lock_guard<std::mutex> hold(gBeepLock);
    // The handler is copied under the lock and called after it is released, so it may itself call
    // IESetBeepHandler or IEBeep without deadlocking.
    handler = gBeepHandler;
  }
  if (handler)
    handler();
  else if (QApplication::instance())
    QApplication::beep();
}

void IESetBeepHandler(std::function<void()> Handler) {
  std::lock_guard<std::mutex> hold(gBeepLock);
  // An empty Handler brings back the application's own beep.
  gBeepHandler = std::move(Handler);
}

}  // namespace ie
