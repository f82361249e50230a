// The box-splitting quantizer: a 32 x 32 x 32 histogram of the image's
// colours (5 bits per channel), cut into boxes by repeatedly splitting the
// box of largest variance on the channel and at the position that separate
// its two halves best. Each box gives its mean colour; every histogram cell
// maps to the box that holds it. Counts and sums are 64-bit, so images of any
// size are counted exactly.
#include <cmath>

#include "imaging/routines/quantizer.h"

namespace ie::detail {

namespace {

// The score of a channel that cannot be split; a split scoring at least this
// is never taken.
constexpr double kNoSplit = 17523.6;

inline int32_t Cell(int32_t r5, int32_t g5, int32_t b5) { return (r5 << 10) | (g5 << 5) | b5; }

}  // namespace

TIEBoxQuantizer::TIEBoxQuantizer(TIEBitmap* Src, int32_t NCol, std::span<TRGB> ColorMap)
    : fHist(32768, 0), fInverse(32768, 0) {
  const int32_t w = Src->Width(), h = Src->Height();
  fN = static_cast<int64_t>(w) * h;
  fBoxes.resize(256);
  Box& root = fBoxes[0];
  for (int32_t y = 0; y < h; ++y) {
    const auto* row = static_cast<const TRGB*>(Src->GetScanLine(y));
    if (!row) continue;
    for (int32_t x = 0; x < w; ++x) {
      const int32_t r5 = row[x].r >> 3, g5 = row[x].g >> 3, b5 = row[x].b >> 3;
      ++fHist[static_cast<size_t>(Cell(r5, g5, b5))];
      ++root.hist[0][r5];
      ++root.hist[1][g5];
      ++root.hist[2][b5];
    }
  }
  root.count = fN;
  Stats(root);

  const int32_t limit = std::min(NCol, 256);
  fBoxCount = 1;
  while (fBoxCount < limit) {
    int32_t best = -1;
    double bestScore = 0;
    for (int32_t i = 0; i < fBoxCount; ++i)
      if (fBoxes[static_cast<size_t>(i)].score > bestScore) {
        bestScore = fBoxes[static_cast<size_t>(i)].score;
        best = i;
      }
    if (best < 0) break;
    if (!Split(best)) fBoxes[static_cast<size_t>(best)].score = 0;
  }

  for (int32_t i = 0; i < fBoxCount; ++i) {
    const Box& b = fBoxes[static_cast<size_t>(i)];
    TRGB& e = ColorMap[static_cast<size_t>(i)];
    e.r = static_cast<uint8_t>(std::nearbyint(b.mean[0]) * 8);
    e.g = static_cast<uint8_t>(std::nearbyint(b.mean[1]) * 8);
    e.b = static_cast<uint8_t>(std::nearbyint(b.mean[2]) * 8);
    for (int32_t r = b.lo[0]; r < b.hi[0]; ++r)
      for (int32_t g = b.lo[1]; g < b.hi[1]; ++g)
        for (int32_t bl = b.lo[2]; bl < b.hi[2]; ++bl)
          fInverse[static_cast<size_t>(Cell(r, g, bl))] = static_cast<uint8_t>(i);
  }
}

void TIEBoxQuantizer::Stats(Box& box) const {
  if (box.count == 0) {
    box.score = 0;
    return;
  }
  double sum = 0;
  for (int32_t c = 0; c < 3; ++c) {
    double s1 = 0, s2 = 0;
    for (int32_t j = box.lo[c]; j < box.hi[c]; ++j) {
      const double hj = static_cast<double>(box.hist[c][j]);
      s1 += j * hj;
      s2 += static_cast<double>(j) * j * hj;
    }
    const double mean = s1 / static_cast<double>(box.count);
    box.mean[c] = mean;
    sum += s2 - static_cast<double>(box.count) * mean * mean;
  }
  box.score = fN > 0 ? sum / static_cast<double>(fN) : 0;
}

bool TIEBoxQuantizer::SplitChannel(const Box& box, int32_t c, Box& lower, Box& upper) const {
  const int32_t lo = box.lo[c], hi = box.hi[c];
  if (lo + 1 >= hi) return false;
  const double m = box.mean[c];
  const int32_t start = static_cast<int32_t>(std::nearbyint((lo + m) * 0.5));
  const int32_t end = std::min(static_cast<int32_t>(std::nearbyint((m + hi) * 0.5)), 31);
  const int64_t count = box.count;
  int64_t s = 0;
  for (int32_t j = lo; j < start; ++j) s += box.hist[c][j];
  int32_t best = start;
  int64_t bestCount = count;
  double bestScore = -1, mu = 0;
  for (int32_t e = start; e <= end; ++e) {
    s += box.hist[c][e];
    if (s == count) break;
    mu += static_cast<double>(box.hist[c][e]) * e / static_cast<double>(count);
    const double v = static_cast<double>(s) / static_cast<double>(count - s) * (m - mu) * (m - mu);
    if (v > bestScore) {
      bestScore = v;
      best = e;
      bestCount = s;
    }
  }
  const int32_t cut = best + 1;
  if (bestCount <= 0 || count - bestCount <= 0) return false;

  lower = box;
  upper = box;
  lower.hi[c] = cut;
  lower.count = bestCount;
  upper.lo[c] = cut;
  upper.count = count - bestCount;
  // Recount the lower half's marginals from the cells inside it; the upper
  // half keeps the rest.
  for (int32_t k = 0; k < 3; ++k)
    for (int32_t j = 0; j < 32; ++j) lower.hist[k][j] = 0;
  for (int32_t r = lower.lo[0]; r < lower.hi[0]; ++r)
    for (int32_t g = lower.lo[1]; g < lower.hi[1]; ++g)
      for (int32_t b = lower.lo[2]; b < lower.hi[2]; ++b) {
        const int64_t v = fHist[static_cast<size_t>(Cell(r, g, b))];
        if (!v) continue;
        lower.hist[0][r] += v;
        lower.hist[1][g] += v;
        lower.hist[2][b] += v;
      }
  for (int32_t k = 0; k < 3; ++k)
    for (int32_t j = 0; j < 32; ++j) upper.hist[k][j] -= lower.hist[k][j];
  // Shrink both halves to their occupied ranges.
  for (Box* half : {&lower, &upper}) {
    for (int32_t k = 0; k < 3; ++k) {
      int32_t first = 32, last = 0;
      for (int32_t j = 0; j < 32; ++j)
        if (half->hist[k][j] != 0) {
          if (first == 32) first = j;
          last = j;
        }
      half->lo[k] = first;
      half->hi[k] = first == 32 ? 1 : last + 1;
    }
    Stats(*half);
  }
  return true;
}

bool TIEBoxQuantizer::Split(int32_t index) {
  const Box& box = fBoxes[static_cast<size_t>(index)];
  if (box.score == 0 || box.count == 0) return false;
  Box lowers[3], uppers[3];
  double scores[3];
  for (int32_t c = 0; c < 3; ++c)
    scores[c] = SplitChannel(box, c, lowers[c], uppers[c]) ? lowers[c].score + uppers[c].score : kNoSplit;
  int32_t chosen;
  if (scores[0] < kNoSplit && scores[0] <= scores[1] && scores[0] <= scores[2])
    chosen = 0;
  else if (scores[1] < kNoSplit && scores[1] <= scores[0] && scores[1] <= scores[2])
    chosen = 1;
  else if (scores[2] < kNoSplit)
    chosen = 2;
  else
    return false;
  fBoxes[static_cast<size_t>(fBoxCount)] = uppers[chosen];
  fBoxes[static_cast<size_t>(index)] = lowers[chosen];
  ++fBoxCount;
  return true;
}

}  // namespace ie::detail
