// Skew of scanned text: a Hough vote over the black pixels of a 1-bit edge
// image, and a fine search by rotating a reduced copy.
#include <algorithm>
#include <cmath>
#include <vector>

#include "imaging/processing/enhance.h"
#include "imaging/routines/analysis.h"
#include "imaging/routines/convhelpers.h"
#include "imaging/routines/edges.h"
#include "imaging/routines/pixelhelpers.h"
#include "imaging/routines/resample.h"
#include "imaging/routines/rotate.h"
#include "platform/core/sysutils.h"

namespace ie {

namespace {

// v / 131072 rounded to the nearest integer, halves away from zero.
inline int32_t Fix17(int64_t v) {
  return static_cast<int32_t>(v >= 0 ? (v + 65536) >> 17 : -((-v + 65536) >> 17));
}

// Source's Shen-Castan edges (black on white) into Dest.
void Edges(TIEBitmap* Source, TIEBitmap* Dest) {
  TProgressRec none;
  IEShenCastanEdges(Source, Dest, 7, 0.99, 0.9, 0, true, none);
}

}  // namespace

double IESkewHough(TIEBitmap* Bitmap, TProgressRec& Progress, int32_t AngleRange, double Precision) {
  if (!Bitmap || Bitmap->PixelFormat() != ie1g) return 0;
  // Only 0.1 .. 1.09... survive the truncation to one decimal; NaN and huge
  // values are out before it.
  if (!(Precision > 0 && Precision < 2)) return 0;
  const double p = Trunc(Precision * 10) / 10.0;
  if (!(p >= 0.1 && p <= 1) || AngleRange < 0 || AngleRange > 180) return 0;
  const int32_t W = Bitmap->Width(), H = Bitmap->Height();
  const int32_t e = static_cast<int32_t>(Round(1 / p));
  const int32_t d = static_cast<int32_t>(Trunc(std::sqrt(static_cast<double>(W) * W + static_cast<double>(H) * H) / 2));
  const int32_t n = AngleRange * e / 2;
  const int32_t first = 90 * e - n, rows = 2 * n;  // angle rows first .. first + rows - 1
  const int32_t cols = 2 * d + 1;
  std::vector<int32_t> sinT(1800), cosT(1800);
  const double s = 0.017453292519444445 / e;
  for (int i = 0; i < 1800; ++i) {
    sinT[i] = static_cast<int32_t>(Trunc(std::sin(i * s) * 131072));
    cosT[i] = static_cast<int32_t>(Trunc(std::cos(i * s) * 131072));
  }
  std::vector<uint32_t> acc(static_cast<size_t>(rows) * cols, 0);
  std::vector<int32_t> sinTerm(static_cast<size_t>(rows));
  const int64_t fullBytes = W / 8;
  for (int32_t y = 0; y < H && rows > 0; ++y) {
    const auto* line = static_cast<const uint8_t*>(Bitmap->ScanLine(y));
    for (int32_t l = 0; l < rows; ++l) sinTerm[l] = Fix17(static_cast<int64_t>(sinT[first + l]) * (y - H / 2));
    for (int32_t x = 0; x < W; ++x) {
      if ((x & 7) == 0 && x / 8 < fullBytes && line[x >> 3] == 255) {
        x += 7;  // eight white pixels
        continue;
      }
      if (IEGetBit(line, x)) continue;
      const int64_t dx = x - W / 2;
      uint32_t* a = acc.data();
      for (int32_t l = 0; l < rows; ++l, a += cols) {
        // Two separately rounded terms can reach past half the diagonal;
        // such votes fall outside the accumulator and are dropped.
        const int32_t c = sinTerm[l] + Fix17(cosT[first + l] * dx) + d;
        if (static_cast<uint32_t>(c) < static_cast<uint32_t>(cols)) ++a[c];
      }
    }
    if (Progress.fOnProgress) Progress.fOnProgress(Progress.Sender, static_cast<int32_t>(Trunc(y * 100.0 / H)));
  }
  int32_t bestRow = 0;
  uint32_t best = 0;
  for (int32_t l = 0; l < rows; ++l)
    for (int32_t c = 0; c < cols; ++c)
      if (acc[static_cast<size_t>(l) * cols + c] > best) {
        best = acc[static_cast<size_t>(l) * cols + c];
        bestRow = first + l;
      }
  return static_cast<double>(bestRow) / e - 90;
}

double IESkewDetect(TIEBitmap* Bitmap, int32_t ResampleWidth, int32_t AngleRange, TObject* Sender,
                    const TIEProgressEvent& OnProgress, bool EdgeDetect, double Precision) {
  if (!Bitmap || Bitmap->Width() <= 0 || Bitmap->Height() <= 0) return 0;
  const TIEPixelFormat pf = Bitmap->PixelFormat();
  if (pf != ie1g && pf != ie24RGB) return 0;
  const int32_t W = Bitmap->Width(), H = Bitmap->Height();
  TIEBitmap copy, edges;
  copy.SetLocation(ieMemory);
  edges.SetLocation(ieMemory);
  TIEBitmap* measure = Bitmap;
  TIEBitmap* colour = nullptr;  // a 24-bit image whose edges are measured
  if (ResampleWidth < 1 || ResampleWidth == W) {
    if (pf == ie24RGB) {
      colour = Bitmap;
    } else if (EdgeDetect) {
      TProgressRec none;
      IEExpand1BitTo24(Bitmap, &copy, none);
      colour = &copy;
    }
  } else {
    const int32_t h = std::max<int32_t>(1, static_cast<int32_t>(static_cast<int64_t>(ResampleWidth) * H / W));
    if (pf == ie24RGB) {
      copy.Allocate(ResampleWidth, h, ie24RGB);
      IEResampleFiltered(Bitmap, &copy, nullptr, rfFastLinear);
      colour = &copy;
    } else if (EdgeDetect) {
      copy.Allocate(ResampleWidth, h, ie24RGB);
      IEResample1Bit(Bitmap, &copy, rfFastLinear);
      colour = &copy;
    } else {
      copy.Allocate(ResampleWidth, h, ie1g);
      IEStretchNearest(Bitmap, &copy);
      measure = &copy;
    }
  }
  if (colour) {
    Edges(colour, &edges);
    measure = &edges;
  }
  TProgressRec progress;
  progress.fOnProgress = OnProgress;
  progress.Sender = Sender;
  return IESkewHough(measure, progress, AngleRange, Precision);
}

int64_t IERowProfileVariation(TIEBitmap* Bitmap) {
  if (!Bitmap || Bitmap->Width() <= 0 || Bitmap->Height() <= 0) return 0;
  const int32_t W = Bitmap->Width(), H = Bitmap->Height();
  std::vector<int32_t> rows(static_cast<size_t>(H)), cols(static_cast<size_t>(W));
  IECalcDensityHistogram(Bitmap, 0, 0, W, H, 1000, 1000, rows.data(), cols.data(), {}, nullptr);
  double sum = 0;
  for (int32_t y = 0; y + 1 < H; ++y) {
    const double dv = rows[y + 1] - rows[y];
    sum += dv * dv;
  }
  return static_cast<int64_t>(Trunc(sum));
}

int64_t IESkewFineSteps(double resolution, int32_t range) {
  // A step that is not positive would never leave the range.
  if (!(resolution > 0) || range <= 0) return 0;
  // Offsets k x resolution with |k x resolution| < half: k = 0 and each side
  // up to the last k below half / resolution.
  const double half = range / 2.0;
  const double perSide = half / resolution;
  if (!(perSide <= static_cast<double>(IESkewFineMaxSteps))) return IESkewFineMaxSteps + 1;
  // The largest k on a side, as the search's own test finds it.
  int64_t k = std::max<int64_t>(0, static_cast<int64_t>(std::ceil(perSide)) - 1);
  while (std::abs((k + 1) * resolution) < half) ++k;
  while (k > 0 && !(std::abs(k * resolution) < half)) --k;
  return std::min<int64_t>(1 + 2 * k, IESkewFineMaxSteps + 1);
}

double IESkewDetectFine(TIEBitmap* Bitmap, int32_t range, bool maxQuality, double resolution, double StartingAngle) {
  if (!Bitmap || Bitmap->Width() <= 0 || Bitmap->Height() <= 0) return StartingAngle;
  const TIEPixelFormat pf = Bitmap->PixelFormat();
  if (pf != ie1g && pf != ie24RGB) return StartingAngle;
  const int64_t steps = IESkewFineSteps(resolution, range);
  if (steps == 0 || steps > IESkewFineMaxSteps || !std::isfinite(StartingAngle)) return StartingAngle;
  const int32_t W = Bitmap->Width(), H = Bitmap->Height();
  TIEBitmap work;
  work.SetLocation(ieMemory);
  if (maxQuality) {
    work.Assign(Bitmap);
  } else {
    // An eighth of the width, at least 256 pixels, never wider than the page:
    // widening a narrow page adds nothing to measure and would make a tall
    // thin one cost memory out of proportion (1 x 9 became 256 x 2304).
    const int32_t D = std::min(W, std::max(W / 8, 256));
    const int32_t h = std::max<int32_t>(1, static_cast<int32_t>(Trunc(static_cast<double>(H) / W * D)));
    work.Allocate(D, h, ie24RGB);
    if (pf == ie1g)
      IEResample1Bit(Bitmap, &work, rfFastLinear);
    else
      IEResampleFiltered(Bitmap, &work, nullptr, rfFastLinear);
  }
  const double half = range / 2.0;
  double bestOffset = 0;
  int64_t bestScore = 0;
  auto attempt = [&](double o) {
    TIEBitmap rotated;
    rotated.SetLocation(ieMemory);
    rotated.Assign(&work);
    IERotateBitmap(&rotated, false, nullptr, StartingAngle + o, TRGB{0, 0, 0}, {});
    const int64_t score = IERowProfileVariation(&rotated);
    if (score > bestScore) {
      bestScore = score;
      bestOffset = o;
    }
  };
  for (int64_t k = 0; std::abs(k * resolution) < half; ++k) attempt(-k * resolution);
  for (int64_t k = 1; std::abs(k * resolution) < half; ++k) attempt(k * resolution);
  return StartingAngle + bestOffset;
}

}  // namespace ie
