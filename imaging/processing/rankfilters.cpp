// Median and Wallis filters.
#include "imaging/processing/rankfilters.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

#include "imaging/model/threadpool.h"
#include "imaging/routines/pixelhelpers.h"
#include "platform/core/sysutils.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace ie {

namespace {

// IEClampByte(Trunc(v)) for any double, NaN and infinities included (NaN
// and -inf give 0, +inf 255).
inline uint8_t ClampTrunc(double v) {
  // The negated test also catches NaN, for which a comparison is false. Both tests come before the
  // cast because converting an out-of-range double to uint8_t is undefined.
  if (!(v > 0)) return 0;
  if (v >= 255) return 255;
  return static_cast<uint8_t>(v);
}

constexpr int kLanes = 16;   // pixels of one nearest-to-mean batch
constexpr size_t kPad = 64;  // bytes after each plane, so batches may read past a row's end

// Reports Trunc(y / height x 100) + 1 for the rows that ask for it, in row
// order, as rows are finished; only the calling thread reports.
class RankRowProgress {
 public:
  // Remembers the constructing thread as the one that reports, so the object has to be built on
  // the thread that should receive the events.
  RankRowProgress(const TIEProgressEvent& ev, TObject* sender, int32_t h, int32_t hy)
      : fEv(ev), fSender(sender), fH(h), fHy(hy), fDone(static_cast<size_t>(h)), fCaller(std::this_thread::get_id()) {}
  // The release store pairs with the acquire load in Flush, so a row seen as finished there has
  // its pixels written.
  void Finish(int32_t y) { fDone[static_cast<size_t>(y)].store(true, std::memory_order_release); }
  // Reports every row up to the first unfinished one (calling thread only).
  void Flush() {
    // Workers call Flush as well and leave here. fNext is therefore touched by one thread and
    // needs no atomic.
    if (std::this_thread::get_id() != fCaller) return;
    // A row finished ahead of its predecessors waits here until the gap closes, which keeps the
    // reports in row order for any thread count.
    while (fNext < fH && fDone[static_cast<size_t>(fNext)].load(std::memory_order_acquire)) {
      const int32_t y = fNext++;
      const bool edgeRow = y < fHy || y >= fH - fHy;
      // Border rows report one by one, the others every tenth row. With fH = 200, row 50 gives 50
      // / 200 x 100 + 1 = 26.
      if (fEv && (edgeRow || y % 10 == 0))
        fEv(fSender, static_cast<int32_t>(Trunc(static_cast<double>(y) / fH * 100)) + 1);
    }
  }

 private:
  // Held by reference, so the event must outlive this object.
  const TIEProgressEvent& fEv;
  TObject* fSender;
  int32_t fH, fHy;
  std::vector<std::atomic<bool>> fDone;
  std::thread::id fCaller;
  int32_t fNext = 0;
};

// One tracked rank of the running histogram: the level and the count of
// values strictly below it.
struct Level {
  int32_t rank = 0;
  int32_t level = 0;
  int32_t below = 0;
  // The smallest level at which more than rank values lie at or below it.
  void Find(const int32_t* hist) {
    int32_t cum = 0;
    level = 255;
    below = 0;
    // With rank 2, two values at level 10 and three at level 20, level 10 fails (0 + 2 > 2 is
    // false) and level 20 is found with below = 2. A rank of -1 stops at level 0 at once.
    for (int32_t l = 0; l < 256; ++l) {
      if (cum + hist[l] > rank) {
        level = l;
        below = cum;
        return;
      }
      cum += hist[l];
    }
    // Reached when rank is not less than the number of values: level stays 255, and cum, now the
    // total, loses the values at 255 itself.
    below = cum - hist[255];
  }
  // Remove and Add keep below exact while level stands still. A value equal to level changes the
  // histogram but not below.
  void Remove(int32_t g) {
    if (g < level) --below;
  }
  void Add(int32_t g) {
    if (g < level) ++below;
  }
  // Walks from the previous level instead of scanning 256 bins, carrying below along with each
  // step. The histogram and below must already describe the same window, so it runs after the
  // Remove and Add calls of a column step.
  void Move(const int32_t* hist) {
    while (level < 255 && hist[level] + below < rank) below += hist[level++];
    while (level > 0 && below >= rank) below -= hist[--level];
  }
};

// Parameters shared by the threads. They are filled in before the rows run and then only read; the
// pixels behind out are written, with each computed row belonging to one MedianRow call.
struct MedianJob {
  int32_t w = 0, h = 0, hx = 0, hy = 0, N = 0;
  TIEMedFilType op = mfMedianFilter;
  int32_t T = 0;
  double bright = 0, A = 0, C = 0;
  int32_t q1 = 0, q2 = 0, q3 = 0;
  bool levels = false;   // P25/P50/P75 needed
  bool nearest = false;  // nearest-to-mean needed
  // Not owned: these point into vectors of IEApplyMedianFilter and need kPad readable bytes after
  // the last pixel.
  const uint8_t *R = nullptr, *G = nullptr, *B = nullptr, *Gi = nullptr;
  TRGB* out = nullptr;
  std::vector<int32_t> offDx, offDy;  // window offsets in scan order, centre left out
};

// Per-thread state of a band of rows: the window's column sums of the three
// channels (kept from row to row) and the row buffers.
struct MedianScratch {
  std::vector<int32_t> colR, colG, colB;
  // The row whose window the column sums hold; none yet (not -1, which row 0
  // of a one-row window would take for its predecessor).
  int32_t sumsRow = std::numeric_limits<int32_t>::min();
  std::vector<uint8_t> mR, mG, mB;
  std::vector<int32_t> best;     // index of the nearest offset per column
  std::vector<uint16_t> best16;  // the same from the 16-bit lanes
};

// Makes the column sums cover rows y - hy .. y + hy. The caller must keep that range inside the
// image.
void ColumnSums(const MedianJob& j, MedianScratch& s, int32_t y) {
  const int32_t w = j.w;
  // Moving down one row needs just the row that enters and the one that leaves: with hy = 2, going
  // from row 9 to row 10 adds row 12 and takes away row 7. Any other jump sums the window's rows
  // afresh.
  if (s.sumsRow == y - 1) {
    const size_t o = static_cast<size_t>(y - j.hy - 1) * w, n = static_cast<size_t>(y + j.hy) * w;
    for (int32_t x = 0; x < w; ++x) {
      s.colR[x] += j.R[n + x] - j.R[o + x];
      s.colG[x] += j.G[n + x] - j.G[o + x];
      s.colB[x] += j.B[n + x] - j.B[o + x];
    }
  } else {
    std::fill(s.colR.begin(), s.colR.end(), 0);
    std::fill(s.colG.begin(), s.colG.end(), 0);
    std::fill(s.colB.begin(), s.colB.end(), 0);
    for (int32_t r = y - j.hy; r <= y + j.hy; ++r) {
      const size_t o = static_cast<size_t>(r) * w;
      for (int32_t x = 0; x < w; ++x) {
        s.colR[x] += j.R[o + x];
        s.colG[x] += j.G[o + x];
        s.colB[x] += j.B[o + x];
      }
    }
  }
  s.sumsRow = y;
}

#ifdef __SSE2__
void NearestIndicesSSE2(const MedianJob& j, MedianScratch& s, int32_t y, int32_t x0, int32_t x1);
#endif

// For each computed pixel x0 .. x1 - 1 of row y, the index (into offDx/offDy)
// of the first window pixel, centre left out, nearest to the means mR/mG/mB
// by the sum of absolute differences.
void NearestIndices(const MedianJob& j, MedianScratch& s, int32_t y, int32_t x0, int32_t x1) {
  const int32_t w = j.w;
  const int32_t K = static_cast<int32_t>(j.offDx.size());
#ifdef __SSE2__
  if (K <= 32767) {  // offsets fit the 16-bit lanes
    NearestIndicesSSE2(j, s, y, x0, x1);
    return;
  }
#endif
  for (int32_t x = x0; x < x1; ++x) {
    int32_t best = 0x7fffffff, idx = 0;
    // The strict comparison below lets the first offset win a tie, and a distance of 0 ends the
    // search since nothing can be nearer.
    for (int32_t k = 0; k < K && best > 0; ++k) {
      const size_t o =
          static_cast<size_t>(y + j.offDy[static_cast<size_t>(k)]) * w + x + j.offDx[static_cast<size_t>(k)];
      const int32_t d = std::abs(j.R[o] - s.mR[static_cast<size_t>(x)]) +
                        std::abs(j.G[o] - s.mG[static_cast<size_t>(x)]) +
                        std::abs(j.B[o] - s.mB[static_cast<size_t>(x)]);
      if (d < best) best = d, idx = k;
    }
    s.best[static_cast<size_t>(x)] = idx;
  }
}

#ifdef __SSE2__
// Gives the same indices as the scalar loop, 16 pixels at a time: for one offset, all lanes
// compare their own neighbour with their own mean. There is no early exit, because lanes reach
// their best at different offsets.
void NearestIndicesSSE2(const MedianJob& j, MedianScratch& s, int32_t y, int32_t x0, int32_t x1) {
  const int32_t w = j.w;
  const int32_t K = static_cast<int32_t>(j.offDx.size());
  const __m128i zero = _mm_setzero_si128();
  std::vector<uint16_t>& idx16 = s.best16;
  // The last batch may run past x1. The padding of the planes, the means and best16 absorbs the
  // extra lanes, so kPad must not drop below kLanes.
  for (int32_t x = x0; x < x1; x += kLanes) {
    const __m128i mr = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&s.mR[static_cast<size_t>(x)]));
    const __m128i mg = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&s.mG[static_cast<size_t>(x)]));
    const __m128i mb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&s.mB[static_cast<size_t>(x)]));
    // Larger than the greatest possible distance, 3 x 255 = 765, so the first offset is taken in
    // every lane.
    __m128i bestLo = _mm_set1_epi16(0x7fff), bestHi = bestLo;
    __m128i idxLo = zero, idxHi = zero;
    for (int32_t k = 0; k < K; ++k) {
      const size_t o =
          static_cast<size_t>(y + j.offDy[static_cast<size_t>(k)]) * w + x + j.offDx[static_cast<size_t>(k)];
      const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(j.R + o));
      const __m128i g = _mm_loadu_si128(reinterpret_cast<const __m128i*>(j.G + o));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(j.B + o));
      // Absolute difference of unsigned bytes: one of the two saturating subtractions is 0, so the
      // OR leaves the other. For 10 and 14 it is 0 | 4 = 4.
      const __m128i dr = _mm_or_si128(_mm_subs_epu8(r, mr), _mm_subs_epu8(mr, r));
      const __m128i dg = _mm_or_si128(_mm_subs_epu8(g, mg), _mm_subs_epu8(mg, g));
      const __m128i db = _mm_or_si128(_mm_subs_epu8(b, mb), _mm_subs_epu8(mb, b));
      // Widened to 16 bits before adding, since the sum of three differences can exceed 255.
      const __m128i dLo = _mm_add_epi16(_mm_add_epi16(_mm_unpacklo_epi8(dr, zero), _mm_unpacklo_epi8(dg, zero)),
                                        _mm_unpacklo_epi8(db, zero));
      const __m128i dHi = _mm_add_epi16(_mm_add_epi16(_mm_unpackhi_epi8(dr, zero), _mm_unpackhi_epi8(dg, zero)),
                                        _mm_unpackhi_epi8(db, zero));
      const __m128i kk = _mm_set1_epi16(static_cast<int16_t>(k));
      // Strictly less, so an equal distance keeps the earlier index, as in the scalar loop. The
      // signed compare is valid because distances stay below 0x7fff.
      const __m128i ltLo = _mm_cmplt_epi16(dLo, bestLo), ltHi = _mm_cmplt_epi16(dHi, bestHi);
      bestLo = _mm_min_epi16(dLo, bestLo);
      bestHi = _mm_min_epi16(dHi, bestHi);
      // Blend by mask: lanes that improved take k, the others keep their index.
      idxLo = _mm_or_si128(_mm_and_si128(ltLo, kk), _mm_andnot_si128(ltLo, idxLo));
      idxHi = _mm_or_si128(_mm_and_si128(ltHi, kk), _mm_andnot_si128(ltHi, idxHi));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&idx16[static_cast<size_t>(x)]), idxLo);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&idx16[static_cast<size_t>(x) + 8]), idxHi);
  }
  // Copies just the computed columns; the surplus lanes of the last batch are dropped.
  for (int32_t x = x0; x < x1; ++x) s.best[static_cast<size_t>(x)] = idx16[static_cast<size_t>(x)];
}
#endif

// Computes one output row from the source planes: means and nearest neighbours for the whole row
// first, then a sliding histogram, then the operation per pixel. Row y needs hy rows above and
// below it.
void MedianRow(const MedianJob& j, MedianScratch& s, int32_t y) {
  const int32_t w = j.w, hx = j.hx, hy = j.hy;
  // With w = 10 and hx = 1 the computed columns are 1 .. 7; columns 0, 8 and 9 keep what out was
  // filled with.
  const int32_t x0 = hx, x1 = w - hx - 1;  // computed columns x0 .. x1 - 1
  if (x1 <= x0) return;
  const size_t row = static_cast<size_t>(y) * w;
  TRGB* out = j.out + row;
  if (j.nearest) {
    ColumnSums(j, s, y);
    int64_t sr = 0, sg = 0, sb = 0;
    for (int32_t x = x0 - hx; x <= x0 + hx; ++x) sr += s.colR[x], sg += s.colG[x], sb += s.colB[x];
    // Not zero, because IEApplyMedianFilter rejects N <= 1.
    const int64_t d = j.N - 1;
    for (int32_t x = x0; x < x1; ++x) {
      if (x > x0) {
        sr += s.colR[x + hx] - s.colR[x - hx - 1];
        sg += s.colG[x + hx] - s.colG[x - hx - 1];
        sb += s.colB[x + hx] - s.colB[x - hx - 1];
      }
      // The mean leaves the centre pixel out: a 3 x 3 sum of 900 with centre 100 gives 800 / 8 =
      // 100. An even window size spans 2 hx + 1 columns while N counts WindowX, so the quotient
      // can pass 255 and is capped before the cast.
      s.mR[static_cast<size_t>(x)] = static_cast<uint8_t>(std::min<int64_t>((sr - j.R[row + x]) / d, 255));
      s.mG[static_cast<size_t>(x)] = static_cast<uint8_t>(std::min<int64_t>((sg - j.G[row + x]) / d, 255));
      s.mB[static_cast<size_t>(x)] = static_cast<uint8_t>(std::min<int64_t>((sb - j.B[row + x]) / d, 255));
    }
    NearestIndices(j, s, y, x0, x1);
  }
  // Reads the source planes, not out, so pixels already filtered do not influence later ones.
  auto nearestOf = [&](int32_t x) {
    const size_t k = s.best[static_cast<size_t>(x)];
    const size_t o = static_cast<size_t>(y + j.offDy[k]) * w + x + j.offDx[k];
    return TRGB{j.B[o], j.G[o], j.R[o]};
  };
  int32_t hist[256];
  Level p25, p50, p75;
  p25.rank = j.q1;
  p50.rank = j.q2;
  p75.rank = j.q3;
  // The histogram slides along columns only, so it is rebuilt at the start of each row.
  if (j.levels) {
    std::memset(hist, 0, sizeof hist);
    for (int32_t r = y - hy; r <= y + hy; ++r)
      for (int32_t x = x0 - hx; x <= x0 + hx; ++x) ++hist[j.Gi[static_cast<size_t>(r) * w + x]];
    p25.Find(hist);
    p50.Find(hist);
    p75.Find(hist);
  }
  for (int32_t x = x0; x < x1; ++x) {
    // The window of x0 is already counted by the setup above.
    if (j.levels && x > x0) {
      for (int32_t r = y - hy; r <= y + hy; ++r) {
        const size_t o = static_cast<size_t>(r) * w;
        const int32_t gOut = j.Gi[o + x - hx - 1], gIn = j.Gi[o + x + hx];
        --hist[gOut];
        p25.Remove(gOut), p50.Remove(gOut), p75.Remove(gOut);
        ++hist[gIn];
        p25.Add(gIn), p50.Add(gIn), p75.Add(gIn);
      }
      // Moved once after the whole column is exchanged, when the histogram again holds a full
      // window.
      p25.Move(hist), p50.Move(hist), p75.Move(hist);
    }
    const int32_t R = j.R[row + x], G = j.G[row + x], B = j.B[row + x];
    switch (j.op) {
      case mfMedianFilter: {
        const int32_t spread = p75.level - p25.level;
        const int32_t m = p50.level;
        // The grey levels P25 = 90, P50 = 110 and P75 = 130 give a spread of 40, so a pixel is
        // kept when its three channels lie in 71 .. 149. In a flat window the spread is 0 and the
        // strict test replaces the pixel.
        if (j.T != 0 && std::abs(G - m) < spread && std::abs(R - m) < spread && std::abs(B - m) < spread)
          out[x] = TRGB{static_cast<uint8_t>(B), static_cast<uint8_t>(G), static_cast<uint8_t>(R)};
        else
          out[x] = nearestOf(x);
        break;
      }
      case mfSharpen: {
        const TRGB n = nearestOf(x);
        // Equals v + (v - nv) x N / (A - N) + bright, so a channel equal to its neighbour's
        // changes by brightness alone. With N = 9 and Multiplier 50, A is 27.88, and v = 100
        // against nv = 90 gives 104.77, cut to 104.
        auto ch = [&](int32_t v, int32_t nv) { return ClampTrunc((v * j.A - nv * j.N) * j.C + j.bright); };
        out[x] = TRGB{ch(B, n.b), ch(G, n.g), ch(R, n.r)};
        break;
      }
      case mfEdgeExtract: {
        // With N = 9, Contrast 50 and bright 0, C is 3.125. Green one level above P50 gives 28,
        // ten levels above gives 281, held to 255.
        const int32_t e = ClampTrunc((G * j.A - p50.level * static_cast<double>(j.N)) * j.C + j.bright);
        // For T = 128 the two examples give 255 - 28 = 227, white, and 255 - 255 = 0, black.
        const uint8_t v = 255 - e < j.T ? 0 : 255;
        out[x] = TRGB{v, v, v};
        break;
      }
    }
  }
}

}  // namespace

void IEApplyMedianFilter(TIEBitmap* Bitmap, int32_t WindowX, int32_t WindowY, int32_t Brightness, int32_t Contrast,
                         int32_t Multiplier, int32_t Threshold, TIEMedFilType MedianOp,
                         const TIEProgressEvent& OnProgress, TObject* Sender) {
  if (!Bitmap || Bitmap->PixelFormat() != ie24RGB || WindowX < 1 || WindowY < 1) return;
  // Multiplied in 64 bits so that huge window sizes cannot overflow before the limit is checked.
  const int64_t N64 = static_cast<int64_t>(WindowX) * WindowY;
  const int32_t w = Bitmap->Width(), h = Bitmap->Height();
  if (N64 <= 1 || N64 > (1 << 20) || w <= 0 || h <= 0) return;
  MedianJob j;
  j.w = w;
  j.h = h;
  j.hx = WindowX / 2;
  j.hy = WindowY / 2;
  j.N = static_cast<int32_t>(N64);
  j.op = MedianOp;
  // Maps 0 .. 100 to -255 .. 255, with 50 neutral.
  j.bright = (Brightness - 50.0) * 5.1;
  // Threshold 50 becomes 128. The median mode only asks whether T is zero; the edge mode uses it
  // as a cut-off.
  j.T = static_cast<int32_t>(Trunc(Threshold * 2.56));
  const int32_t N = j.N, n4 = N / 4;
  j.q1 = n4;
  j.q2 = N / 2;
  j.q3 = 3 * n4;
  if (MedianOp == mfMedianFilter) {
    // Runs from -1 at Threshold 0 to 1 at Threshold 100; at 50 the quartile ranks stay where they
    // are.
    const double k = (Threshold - 50.0) * 0.02;
    // Ranks beyond the window's values read its darkest or lightest level,
    // however far: they are held to -1 .. N.
    auto rank = [N](double v) { return static_cast<int32_t>(std::clamp<double>(std::trunc(v), -1, N)); };
    j.q1 = rank(n4 - std::trunc(k * n4));
    // Uses q1 as just moved, so the order of these two lines matters. For N = 25 and Threshold 75,
    // k is 0.5, q1 becomes 6 - 3 = 3 and q3 becomes 18 + 1 = 19.
    j.q3 = rank(3.0 * n4 + std::trunc(k * j.q1));
  }
  if (MedianOp == mfSharpen) {
    const double m = 6.36 - (Multiplier * 0.04 + 1);
    j.A = (N - 1) * m + 1;
    // Scales the difference so that the weights A and -N add up to 1, which keeps flat areas at
    // their level.
    j.C = 1 / (j.A - N);
  } else if (MedianOp == mfEdgeExtract) {
    j.A = N;
    j.C = Contrast * 0.5 / (N - 1);
  }
  j.levels = MedianOp == mfEdgeExtract || (MedianOp == mfMedianFilter && j.T != 0);
  j.nearest = MedianOp != mfEdgeExtract;
  // Row by row, left to right: this order decides which of several equally near neighbours is
  // chosen.
  for (int32_t dy = -j.hy; dy <= j.hy; ++dy)
    for (int32_t dx = -j.hx; dx <= j.hx; ++dx)
      if (dx != 0 || dy != 0) {
        j.offDx.push_back(dx);
        j.offDy.push_back(dy);
      }

  // Planes of the source, and the result (a copy, or white for the edges).
  const size_t px = static_cast<size_t>(w) * static_cast<size_t>(h);
  std::vector<uint8_t> R(px + kPad), G(px + kPad), B(px + kPad), Gi(px + kPad);
  // Kept apart from the source planes, so rows can be computed in parallel while others still read
  // their neighbours.
  std::vector<TRGB> out(px);
  const bool white = MedianOp == mfEdgeExtract;
  for (int32_t y = 0; y < h; ++y) {
    const auto* s = static_cast<const TRGB*>(Bitmap->GetRow(y));
    const size_t o = static_cast<size_t>(y) * w;
    for (int32_t x = 0; x < w; ++x) {
      const TRGB p = s[x];
      R[o + x] = p.r, G[o + x] = p.g, B[o + x] = p.b;
      // The weights add up to 256, so white gives exactly 255 and the index fits the histogram.
      // For (100, 150, 50), 33700 >> 8 = 131.
      Gi[o + x] = static_cast<uint8_t>((54 * p.r + 182 * p.g + 20 * p.b) >> 8);
      out[o + x] = white ? TRGB{255, 255, 255} : p;
    }
    Bitmap->FreeRow(y);
  }
  j.R = R.data(), j.G = G.data(), j.B = B.data(), j.Gi = Gi.data();
  j.out = out.data();

  RankRowProgress progress(OnProgress, Sender, h, j.hy);
  const int32_t first = j.hy, last = h - j.hy;  // computed rows first .. last - 1
  // Rows without a full window are marked beforehand; otherwise Flush would wait at row 0 for
  // good. For an image shorter than the window, the two loops together mark every row: h = 3 and
  // hy = 2 give rows 0 and 1, then row 2.
  for (int32_t y = 0; y < std::min(first, h); ++y) progress.Finish(y);
  for (int32_t y = std::max(last, first); y < h; ++y) progress.Finish(y);
  if (last > first) {
    const int64_t work = static_cast<int64_t>(last - first) * w * (N + 16);
    const int32_t threads = IEBandThreads(work);
    IERunPieces(last - first, threads, threads == 1 ? 1 : 8 * threads, [&](int32_t First, int32_t Count) {
      // Scratch belongs to one piece of consecutive rows: its first row builds the column sums,
      // the following ones update them.
      MedianScratch s;
      s.colR.resize(static_cast<size_t>(w));
      s.colG.resize(static_cast<size_t>(w));
      s.colB.resize(static_cast<size_t>(w));
      s.mR.assign(static_cast<size_t>(w) + kPad, 0);
      s.mG.assign(static_cast<size_t>(w) + kPad, 0);
      s.mB.assign(static_cast<size_t>(w) + kPad, 0);
      s.best.assign(static_cast<size_t>(w) + kPad, 0);
      s.best16.assign(static_cast<size_t>(w) + kPad, 0);
      for (int32_t y = first + First; y < first + First + Count; ++y) {
        MedianRow(j, s, y);
        progress.Finish(y);
        progress.Flush();
      }
    });
  }
  // Reports rows that other threads finished after the calling thread's last Flush.
  progress.Flush();

  for (int32_t y = 0; y < h; ++y) {
    std::memcpy(Bitmap->GetRow(y), out.data() + static_cast<size_t>(y) * w, static_cast<size_t>(w) * sizeof(TRGB));
    Bitmap->FreeRow(y);
  }
}

// ---------------------------------------------------------------------------
// Wallis

void IEApplyWallisFilter(TIEBitmap* Bitmap, int32_t WinWidth, int32_t WinHeight, int32_t Mean, int32_t StDev,
                         int32_t InGain, int32_t Edge, int32_t Limit, bool Thresholding,
                         const TIEProgressEvent& OnProgress, TObject* Sender) {
  if (!Bitmap || Bitmap->PixelFormat() != ie24RGB) return;
  const int32_t w = Bitmap->Width(), h = Bitmap->Height();
  if (w <= 0 || h <= 0) return;
  const double Md = Mean / 100.0, Dd = StDev * 3.0 / 100.0, A = InGain, alpha = Edge / 100.0,
               sdMax = Limit * 6.0 / 100.0;
  const double s = std::min(w, h) + 29;
  auto winSize = [&](int32_t pc) {
    const double v = pc / 100.0 * s;
    // The upper limit is applied before the cast so that it cannot overflow. For a 400 x 300 image
    // s is 329: 10 per cent gives 32, and 5 per cent gives 16, raised to 21.
    return v > 1e6 ? 1000000 : IEMax(static_cast<int32_t>(Trunc(v)), 21);
  };
  // A window wider than twice the picture and its border sees only repeated
  // border pixels beyond that; the cap bounds the work of huge percentages.
  const int32_t cap = 2 * std::max(w, h) + 61;
  const int32_t wx = std::min(winSize(WinWidth), cap), wy = std::min(winSize(WinHeight), cap);
  const int32_t hx = (wx + 1) / 2, hy = (wy + 1) / 2;
  // The border: 15 pixels, or as much as a window's half so that every image
  // row and column is the centre of a window.
  const int32_t P = std::max({15, hx, hy});
  const int32_t pw = w + 2 * P, ph = h + 2 * P;

  std::vector<TRGB> src(static_cast<size_t>(w) * h);
  for (int32_t y = 0; y < h; ++y) {
    std::memcpy(src.data() + static_cast<size_t>(y) * w, Bitmap->GetRow(y), static_cast<size_t>(w) * sizeof(TRGB));
    Bitmap->FreeRow(y);
  }
  std::vector<TRGB> res = src;                     // every pixel gets a value below; the copy is a safe start
  // Border positions clamp to the nearest edge pixel, also when writing to res. Several padded
  // positions then share one pixel and the last write wins, so the loop order below matters.
  auto at = [&](int32_t i, int32_t j) -> size_t {  // padded column i, row j
    return static_cast<size_t>(std::clamp(j - P, 0, h - 1)) * w + static_cast<size_t>(std::clamp(i - P, 0, w - 1));
  };
  auto lightness = [](const TRGB& p) {
    const int32_t mx = std::max({p.r, p.g, p.b}), mn = std::min({p.r, p.g, p.b});
    return (mx / 255.0 + mn / 255.0) / 2;
  };
  const int32_t cols = pw - 1;  // padded columns 0 .. pw - 2 carry sums
  // Sums of lightness and of its square per padded column. They gain and lose rows without being
  // rebuilt, so rounding errors add up; long double limits this where it is wider than double.
  std::vector<long double> cs(static_cast<size_t>(cols)), css(static_cast<size_t>(cols));
  auto addRow = [&](int32_t j, int sign) {
    for (int32_t i = 0; i < cols; ++i) {
      const long double l = lightness(src[at(i, j)]);
      cs[static_cast<size_t>(i)] += sign * l;
      css[static_cast<size_t>(i)] += sign * l * l;
    }
  };
  // The window of the first computed row, y = hy, starts at padded row 0.
  for (int32_t j = 0; j < wy; ++j) addRow(j, 1);
  const long double area = static_cast<long double>(wx) * wy;
  const TRGB whitePx{255, 255, 255}, blackPx{0, 0, 0};
  for (int32_t y = 0; y < ph; ++y) {
    if (OnProgress) OnProgress(Sender, static_cast<int32_t>(Trunc(static_cast<double>(y) / ph * 100)) + 1);
    // Skipped rows report progress but leave the column sums alone, which keeps the sums in step
    // with y.
    if (y - hy < 0 || y + hy > ph - 1) continue;
    for (int32_t i = 0; i < hx; ++i) res[at(i, y)] = Thresholding ? whitePx : src[at(i, y)];
    long double S = 0, SS = 0;
    for (int32_t i = 0; i < wx; ++i) S += cs[static_cast<size_t>(i)], SS += css[static_cast<size_t>(i)];
    for (int32_t i = hx; i <= pw - 1 - hx; ++i) {
      const long double m = S / area;
      // The 1 under the root gives a flat window a deviation of 1 and keeps rounding from making
      // the argument negative. Lightness lies in 0 .. 1, so its variance is at most 0.25 and the
      // root about 1.118.
      long double sd = std::sqrt(SS / area - m * m + 1);
      if (sd > sdMax) sd = sdMax;
      // The small constant avoids 0 / 0 when gain and target deviation are both zero. InGain 5,
      // StDev 50 and sd = 1 give 7.5 / 6.5, about 1.154.
      const long double r1 = A * Dd / (A * sd + Dd + 0.00001);
      // Edge 0 keeps the local mean, Edge 100 imposes the target. With Edge 40, m = 0.3 and Mean
      // 50 it is 0.18 + 0.2 = 0.38, and L = 0.5 then becomes about 0.611.
      const long double r0 = (1 - alpha) * m + alpha * Md;
      const TRGB p = src[at(i, y)];
      double H, Sat, L;
      IERGBToHSL(p, H, Sat, L);
      double L2 = static_cast<double>((L - m) * r1 + r0);
      L2 = std::clamp(L2, 0.0, 1.0);
      if (Thresholding)
        res[at(i, y)] = L2 > 0.5 ? whitePx : blackPx;
      else
        res[at(i, y)] = IEHSLToRGB(H, Sat, L2);
      const int32_t out = i - hx, in = i - hx + wx;
      // For an even wx the last step would enter column pw - 1, which has no sums. No further
      // pixel uses S and SS then, so the update is skipped.
      if (in < cols)
        S += cs[static_cast<size_t>(in)] - cs[static_cast<size_t>(out)],
            SS += css[static_cast<size_t>(in)] - css[static_cast<size_t>(out)];
    }
    // These positions clamp to the last image column and overwrite the values computed for it, so
    // this loop has to follow the main one.
    for (int32_t i = pw - hx; i < pw; ++i) res[at(i, y)] = Thresholding ? whitePx : src[at(i, y)];
    // Shifts the window down one row for the next y. With wy = 21 and hy = 11 it covers rows y -
    // 11 .. y + 9, so row y - 11 leaves and row y + 10 enters.
    addRow(y - hy, -1);
    addRow(y - hy + wy, 1);
  }
  for (int32_t y = 0; y < h; ++y) {
    std::memcpy(Bitmap->GetRow(y), res.data() + static_cast<size_t>(y) * w, static_cast<size_t>(w) * sizeof(TRGB));
    Bitmap->FreeRow(y);
  }
}

}  // namespace ie
