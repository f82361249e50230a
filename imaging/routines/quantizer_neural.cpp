// The network quantizer: n neurons (colours scaled by 16 while learning)
// trained on a subsample of the pixels visited in steps of a prime, so that
// the sample spreads over the whole image; then sorted by green with an index
// of the first neuron of each green level, which bounds the search.
#include <cmath>
#include <cstdlib>

#include "imaging/routines/pixelhelpers.h"
#include "imaging/routines/quantizer.h"

namespace ie::detail {

namespace {

constexpr int32_t kInitAlpha = 1024;       // 1 << 10
constexpr int32_t kRadBias = 256;          // 1 << 8
// Equals kInitAlpha x kRadBias, the scale of the fRadPower entries that AlterNeigh divides out
// again.
constexpr int64_t kAlphaRadBias = 262144;  // 1 << 18
constexpr int32_t kRadiusDec = 30;
constexpr int32_t kCycles = 100;

}  // namespace

// Learn visits about one pixel in f. Automatic: 150000 pixels give 13 + 2 = 15. By quality: 100
// gives 1, 50 gives Trunc(14.5) + 1 = 15, and 0 gives 30.
int32_t TIENeuralQuantizer::SamplingFactor(int64_t P, int32_t Quality) {
  int32_t f;
  if (Quality == -1) {
    if (P < 2000)
      f = 1;
    else {
      const double v = std::nearbyint(static_cast<double>(P - 2000) * 13.0 / 148000.0 + 2.0);
      f = v >= 30.0 ? 30 : static_cast<int32_t>(v);
    }
  } else {
    f = static_cast<int32_t>((100.0 - Quality) / 100.0 * 29.0) + 1;
  }
  // A quality above 100 would give 0 or less, and the sample count divides
  // by the factor.
  return IEClamp(f, 1, 30);
}

TIENeuralQuantizer::TIENeuralQuantizer(TIEBitmap* Src, int32_t n, int32_t Quality, std::span<TRGB> ColorMap) {
  fNetSize = n;
  fNetwork.resize(static_cast<size_t>(n) * 4);
  fBias.assign(static_cast<size_t>(n), 0);
  fFreq.assign(static_cast<size_t>(n), 65536 / n);
  for (int32_t i = 0; i < n; ++i) {
    // The neurons start evenly spaced on the grey diagonal in the scaled range 0..4095: with 256
    // of them, neuron 1 starts at 16, which is grey level 1.
    const int32_t v = static_cast<int32_t>(static_cast<int64_t>(i) * 4096 / n);
    int32_t* p = &fNetwork[static_cast<size_t>(i) * 4];
    p[0] = p[1] = p[2] = v;
    p[3] = 0;
  }
  // Learn starts with a radius of at most n / 8 and fills that many entries, so this size must
  // follow the starting radius there.
  fRadPower.assign(static_cast<size_t>(std::max(1, n / 8)), 0);
  const int64_t P = static_cast<int64_t>(Src->Width()) * Src->Height();
  Learn(Src, SamplingFactor(P, Quality));
  UnbiasAndBuildIndex(ColorMap);
}

// Finds two winners by the sum of channel differences: the nearest neuron, which is charged for
// the win, and the nearest after the bias is taken off, which is returned for training. Neurons
// that seldom win gain bias and so get their turn. For each neuron fBias stays 1024 x (starting
// frequency - fFreq), so both must change together.
int32_t TIENeuralQuantizer::Contest(int32_t b, int32_t g, int32_t r) {
  int32_t bestd = INT32_MAX, bestbiasd = INT32_MAX;
  int32_t bestpos = -1, bestbiaspos = -1;
  for (int32_t i = 0; i < fNetSize; ++i) {
    const int32_t* n = &fNetwork[static_cast<size_t>(i) * 4];
    const int32_t dist = std::abs(n[0] - b) + std::abs(n[1] - g) + std::abs(n[2] - r);
    if (dist < bestd) {
      bestd = dist;
      bestpos = i;
    }
    const int32_t biasdist = dist - (fBias[static_cast<size_t>(i)] >> 12);
    if (biasdist < bestbiasd) {
      bestbiasd = biasdist;
      bestbiaspos = i;
    }
    const int32_t betafreq = fFreq[static_cast<size_t>(i)] >> 10;
    fFreq[static_cast<size_t>(i)] -= betafreq;
    fBias[static_cast<size_t>(i)] += betafreq * 1024;
  }
  // The charge of 65536 is 64 x 1024, matching the frequency step. After the shift by 12 it adds
  // 16 to the neuron's biased distance, one 8-bit colour level.
  fFreq[static_cast<size_t>(bestpos)] += 64;
  fBias[static_cast<size_t>(bestpos)] -= 65536;
  return bestbiaspos;
}

// Moves neuron i towards the colour by alpha / 1024 of the difference: 1024 lands on it, 512 goes
// half way. The product is taken in 64 bits before the division.
void TIENeuralQuantizer::AlterSingle(int32_t alpha, int32_t i, int32_t b, int32_t g, int32_t r) {
  int32_t* n = &fNetwork[static_cast<size_t>(i) * 4];
  n[0] -= static_cast<int32_t>(static_cast<int64_t>(n[0] - b) * alpha / kInitAlpha);
  n[1] -= static_cast<int32_t>(static_cast<int64_t>(n[1] - g) * alpha / kInitAlpha);
  n[2] -= static_cast<int32_t>(static_cast<int64_t>(n[2] - r) * alpha / kInitAlpha);
}

void TIENeuralQuantizer::AlterNeigh(int32_t rad, int32_t i, int32_t b, int32_t g, int32_t r) {
  // Both bounds are exclusive, so the walk reaches distances 1 to rad - 1 and stays inside the
  // network and inside the filled part of fRadPower. m starts at 1 because AlterSingle has already
  // moved neuron i itself.
  const int32_t lo = std::max(i - rad, -1);
  const int32_t hi = std::min(i + rad, fNetSize);
  int32_t j = i + 1, k = i - 1, m = 1;
  auto move = [&](int32_t idx, int64_t a) {
    int32_t* n = &fNetwork[static_cast<size_t>(idx) * 4];
    n[0] -= static_cast<int32_t>(static_cast<int64_t>(n[0] - b) * a / kAlphaRadBias);
    n[1] -= static_cast<int32_t>(static_cast<int64_t>(n[1] - g) * a / kAlphaRadBias);
    n[2] -= static_cast<int32_t>(static_cast<int64_t>(n[2] - r) * a / kAlphaRadBias);
  };
  while (j < hi || k > lo) {
    const int64_t a = fRadPower[static_cast<size_t>(m++)];
    if (j < hi) move(j++, a);
    if (k > lo) move(k--, a);
  }
}

void TIENeuralQuantizer::Learn(TIEBitmap* Src, int32_t samplefac) {
  const int32_t width = Src->Width(), height = Src->Height();
  const int64_t P = static_cast<int64_t>(width) * height;
  if (P <= 0) return;
  const int64_t lengthcount = P * 3;
  const int32_t alphadec = 30 + (samplefac - 1) / 3;
  const int64_t samplepixels = lengthcount / (3 * static_cast<int64_t>(samplefac));
  // Alpha and radius shrink about 100 times over the run. With fewer than 100 samples delta would
  // be 0 and the modulo below would divide by zero, so they shrink after every sample.
  int64_t delta = samplepixels / kCycles;
  if (delta == 0) delta = 1;
  int32_t alpha = kInitAlpha;
  // The radius carries 6 fraction bits: 256 neurons start at 32 x 64 = 2048, a rad of 32. Below
  // 128 rad becomes 0 and neighbours are no longer moved.
  int32_t radius = (fNetSize / 8) * 64;
  auto radFor = [](int32_t radiusValue) { return radiusValue >= 128 ? radiusValue >> 6 : 0; };
  int32_t rad = radFor(radius);
  // The pull falls off as a parabola with distance i: at rad 4, i = 2 and alpha 1024 it is 1024 x
  // 192, or 0.75 once divided by kAlphaRadBias. With rad 0 the loop does not run, so rr is never a
  // zero divisor.
  auto fillRadPower = [&]() {
    const int64_t rr = static_cast<int64_t>(rad) * rad;
    for (int32_t i = 0; i < rad; ++i)
      fRadPower[static_cast<size_t>(i)] =
          static_cast<int32_t>(alpha * (((rr - static_cast<int64_t>(i) * i) * kRadBias) / rr));
  };
  fillRadPower();

  // A prime that does not divide the pixel count makes the walk reach every pixel before it
  // repeats one.
  int64_t step;
  if (lengthcount % 499 != 0)
    step = 499;
  else if (lengthcount % 491 != 0)
    step = 491;
  else if (lengthcount % 487 != 0)
    step = 487;
  else
    step = 503;

  int64_t pos = 0;
  for (int64_t i = 0; i < samplepixels;) {
    // When the image has fewer pixels than step, the single subtraction below leaves pos beyond P;
    // the modulo by height still gives a valid row.
    const auto row = static_cast<int32_t>((pos / width) % height);
    const auto col = static_cast<int32_t>(pos % width);
    const auto* line = static_cast<const TRGB*>(Src->GetScanLine(row));
    TRGB px;
    if (line) px = line[col];
    const int32_t b = px.b << 4, g = px.g << 4, r = px.r << 4;
    const int32_t j = Contest(b, g, r);
    AlterSingle(alpha, j, b, g, r);
    if (rad > 0) AlterNeigh(rad, j, b, g, r);
    pos += step;
    if (pos >= P) pos -= P;
    ++i;
    if (i % delta == 0) {
      // The integer division yields 0 once alpha is below alphadec, so alpha never reaches 0.
      // fRadPower depends on both alpha and rad and must be refilled after they change.
      alpha -= alpha / alphadec;
      radius -= radius / kRadiusDec;
      rad = radFor(radius);
      fillRadPower();
    }
  }
}

void TIENeuralQuantizer::UnbiasAndBuildIndex(std::span<TRGB> ColorMap) {
  const int32_t n = fNetSize;
  for (int32_t i = 0; i < n; ++i) {
    int32_t* p = &fNetwork[static_cast<size_t>(i) * 4];
    // Rounds back to 8 bits. The cap is needed because a value such as 4092 would round to 256.
    for (int32_t c = 0; c < 3; ++c) p[c] = std::min((p[c] + 8) >> 4, 255);
    // The palette position is stored before the sort and travels with the neuron, so Search can
    // return an index into ColorMap.
    p[3] = i;
    TRGB& e = ColorMap[static_cast<size_t>(i)];
    e.b = static_cast<uint8_t>(std::max(p[0], 0));
    e.g = static_cast<uint8_t>(std::max(p[1], 0));
    e.r = static_cast<uint8_t>(std::max(p[2], 0));
  }
  // Sort by green (selection sort, the first of equal greens first) and index
  // the green levels.
  const int32_t maxnetpos = n - 1;
  int32_t previous = 0, start = 0;
  for (int32_t i = 0; i < n; ++i) {
    int32_t smallpos = i;
    int32_t smallval = fNetwork[static_cast<size_t>(i) * 4 + 1];
    for (int32_t j = i + 1; j < n; ++j) {
      const int32_t gj = fNetwork[static_cast<size_t>(j) * 4 + 1];
      if (gj < smallval) {
        smallpos = j;
        smallval = gj;
      }
    }
    if (smallpos != i)
      for (int32_t c = 0; c < 4; ++c)
        std::swap(fNetwork[static_cast<size_t>(i) * 4 + c], fNetwork[static_cast<size_t>(smallpos) * 4 + c]);
    // Greens are 0..255 after unbiasing, so they index the table directly.
    smallval = IEClamp(smallval, 0, 255);
    // Closes the run of the previous green at its middle and points absent levels at the next run.
    // Greens 10, 10, 10, 20 give entry 10 = (0 + 3) >> 1 = 1 and entries 11..20 = 3.
    if (smallval != previous) {
      fNetIndex[previous] = (start + i) >> 1;
      for (int32_t v = previous + 1; v < smallval; ++v) fNetIndex[v] = i;
      previous = smallval;
      start = i;
    }
  }
  fNetIndex[previous] = (start + maxnetpos) >> 1;
  for (int32_t v = previous + 1; v < 256; ++v) fNetIndex[v] = maxnetpos;
}

// Walks outwards from the indexed green in both directions and returns the palette position of the
// nearest neuron. The starting 1000 exceeds the largest possible distance of 3 x 255 = 765, so the
// first neuron visited is accepted.
int32_t TIENeuralQuantizer::Search(int32_t b, int32_t g, int32_t r) const {
  int32_t bestd = 1000, best = -1;
  const int32_t n = fNetSize;
  int32_t i = fNetIndex[IEClamp(g, 0, 255)];
  int32_t j = i - 1;
  // One step on one side: greenDist is the signed green distance in the
  // direction walked; false when that side is done.
  auto visit = [&](int32_t at, int32_t greenDist) {
    // Neurons are sorted by green, so once the green distance alone reaches the best total,
    // nothing further on this side can be nearer. A neuron still short of g gives a negative
    // distance and does not stop the walk.
    if (greenDist >= bestd) return false;
    const int32_t* p = &fNetwork[static_cast<size_t>(at) * 4];
    int32_t dist = std::abs(greenDist) + std::abs(p[0] - b);
    if (dist < bestd) {
      dist += std::abs(p[2] - r);
      if (dist < bestd) {
        bestd = dist;
        best = p[3];
      }
    }
    return true;
  };
  while (i < n || j >= 0) {
    if (i < n) {
      if (visit(i, fNetwork[static_cast<size_t>(i) * 4 + 1] - g))
        ++i;
      else
        i = n;
    }
    if (j >= 0) {
      if (visit(j, g - fNetwork[static_cast<size_t>(j) * 4 + 1]))
        --j;
      else
        j = -1;
    }
  }
  return best;
}

}  // namespace ie::detail
