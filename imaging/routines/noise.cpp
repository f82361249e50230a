/*
 * Blurs a bitmap along a direction and fills a rectangle with normally distributed noise.
 * IEMotionBlur prepares one-sided Gaussian weights and a unit step from the angle, then hands them
 * to MotionBlurPlane for the picture and again for the alpha channel, so both are smeared alike.
 * The plane function computes a new bitmap from the unchanged pixels and assigns it to the
 * original at the end. IEFillRandomNormal writes in place and draws a fresh number from
 * IEGaussRandom for each channel value.
 */
#include "imaging/routines/noise.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "imaging/routines/pixelhelpers.h"
#include "platform/core/sysutils.h"

namespace ie {

namespace {

void MotionBlurPlane(TIEBitmap* Bitmap, int32_t Channels, const std::vector<double>& weight, double dx, double dy,
                     const TIEProgressEvent& OnProgress, TObject* Sender) {
  const int32_t w = Bitmap->Width();
  const int32_t h = Bitmap->Height();
  const int32_t count = static_cast<int32_t>(weight.size());
  TIEBitmap result;
  result.SetLocation(ieMemory);
  // A failed allocation leaves Bitmap as it was, since nothing is written to it before the end.
  if (!result.Allocate(w, h, Bitmap->PixelFormat())) return;
  Bitmap->CopyPaletteTo(&result);
  std::vector<const uint8_t*> rows(static_cast<size_t>(h));
  // Rows of a memory bitmap stay valid; a file-backed one is copied first.
  TIEBitmap source;
  TIEBitmap* src = Bitmap;
  if (Bitmap->Location() == ieFile) {
    source.SetLocation(ieMemory);
    source.Assign(Bitmap);
    src = &source;
  }
  for (int32_t y = 0; y < h; ++y) rows[static_cast<size_t>(y)] = static_cast<const uint8_t*>(src->GetScanLine(y));
  std::vector<double> sum(static_cast<size_t>(Channels));
  for (int32_t y = 0; y < h; ++y) {
    auto* out = static_cast<uint8_t*>(result.GetScanLine(y));
    for (int32_t x = 0; x < w; ++x) {
      std::fill(sum.begin(), sum.end(), 0.0);
      double wsum = 0;
      for (int32_t i = 0; i < count; ++i) {
        // Tap i lies i steps from the pixel in direction (dx, dy). Taps outside the image use the
        // nearest edge pixel and keep their weight, so the borders do not darken.
        const int32_t xx = std::clamp(static_cast<int32_t>(Round(x + i * dx)), 0, w - 1);
        const int32_t yy = std::clamp(static_cast<int32_t>(Round(y + i * dy)), 0, h - 1);
        const uint8_t* p = rows[static_cast<size_t>(yy)] + static_cast<int64_t>(xx) * Channels;
        for (int32_t c = 0; c < Channels; ++c) sum[static_cast<size_t>(c)] += weight[static_cast<size_t>(i)] * p[c];
        wsum += weight[static_cast<size_t>(i)];
      }
      for (int32_t c = 0; c < Channels; ++c) {
        const double v = std::fabs(wsum) <= 0.000001 ? sum[static_cast<size_t>(c)] : sum[static_cast<size_t>(c)] / wsum;
        out[static_cast<int64_t>(x) * Channels + c] =
            static_cast<uint8_t>(IEClampByte(static_cast<int32_t>(std::trunc(v))));
      }
    }
    // A one-row image reports 100 after its only row.
    if (OnProgress) OnProgress(Sender, h > 1 ? static_cast<int32_t>(static_cast<double>(y) / (h - 1) * 100) : 100);
  }
  Bitmap->AssignImage(&result);
}

}  // namespace

void IEMotionBlur(TIEBitmap* Bitmap, int32_t radius, int32_t sigma, double angle, const TIEProgressEvent& OnProgress,
                  TObject* Sender) {
  if (!Bitmap || sigma < 1 || Bitmap->Width() < 1 || Bitmap->Height() < 1) return;
  const TIEPixelFormat pf = Bitmap->PixelFormat();
  if (pf != ie24RGB && pf != ie8g) return;
  // A radius of 0 or below still gives 3 taps; the 64-bit product keeps a large radius from
  // overflowing.
  const int64_t taps = std::max<int64_t>(2 * static_cast<int64_t>(radius) + 1, 3);
  // Far beyond any image: the taps past the image edge all clamp to it.
  const int32_t count = static_cast<int32_t>(
      std::min<int64_t>(taps, 2 * static_cast<int64_t>(std::max(Bitmap->Width(), Bitmap->Height())) + 3));
  std::vector<double> weight(static_cast<size_t>(count), 0.0);
  const double norm = std::sqrt(2 * std::numbers::pi) * sigma;
  // Each weight adds three samples of the Gaussian a third of a pixel apart; hh counts thirds,
  // hence 18 sigma^2 = 2 (3 sigma)^2. With sigma 1, tap 0 gets (1 + 0.946 + 0.801) / 2.507, about
  // 1.096, before the division by the total brings the sum to 1.
  for (int64_t hh = 0; hh < 3 * static_cast<int64_t>(count); ++hh)
    weight[static_cast<size_t>(hh / 3)] += std::exp(-static_cast<double>(hh * hh) / (18.0 * sigma * sigma)) / norm;
  double total = 0;
  for (double v : weight) total += v;
  if (total > 0)
    for (double& v : weight) v /= total;
  // The same direction for an angle reduced into -360 .. 360 (a huge angle
  // would overflow the product).
  const double a = std::fmod(angle, 360.0) * std::numbers::pi / 180;
  if (!std::isfinite(a)) return;
  // Rounding snaps the direction to whole pixels over the length of the blur, and dividing by len
  // makes it a unit step. For 20 degrees and 5 taps, S = 2, C = 5 and len = 5.39, so dx = 0.93 and
  // dy = 0.37.
  const double S = Round(std::sin(a) * count);
  const double C = Round(std::cos(a) * count);
  const double len = std::sqrt(C * C + S * S);
  const double dx = len > 0 ? C / len : 0;
  const double dy = len > 0 ? S / len : 0;
  MotionBlurPlane(Bitmap, pf == ie24RGB ? 3 : 1, weight, dx, dy, OnProgress, Sender);
  if (TIEBitmap* alpha = Bitmap->AlphaChannelOpt()) MotionBlurPlane(alpha, 1, weight, dx, dy, {}, nullptr);
}

double IEGaussRandom(double mean, double stdDev) {
  double u = 0, v = 0, s = 0;
  // The polar method: points are drawn in a square until one falls inside the unit circle. s = 0
  // is refused too, because the logarithm and the division below have no finite result for it.
  do {
    u = 2 * Random() - 1;
    v = 2 * Random() - 1;
    s = u * u + v * v;
  } while (s >= 1 || s == 0);
  return u * std::sqrt(-2 * std::log(s) / s) * stdDev + mean;
}

void IEFillRandomNormal(TIEBitmap* Bitmap, int32_t x1, int32_t y1, double mean, double stdDev, int32_t x2, int32_t y2,
                        const TIEProgressEvent&, TObject*) {
  if (!Bitmap) return;
  const TIEPixelFormat pf = Bitmap->PixelFormat();
  if (pf != ie24RGB && pf != ie8g) return;
  const int32_t lastX = std::min(x2, Bitmap->Width()) - 1;
  const int32_t lastY = std::min(y2, Bitmap->Height()) - 1;
  x1 = std::max(x1, 0);
  y1 = std::max(y1, 0);
  // mean and stdDev are in units of the full byte range: a draw of 0.6 becomes 0.6 * 255 = 153.
  auto value = [&] {
    // Values beyond the byte's range clamp to it, however far (and NaN, from
    // a mean or deviation that is not a number, counts as 0).
    const double v = IEGaussRandom(mean, stdDev) * 255;
    return static_cast<uint8_t>(IEClampByte(static_cast<int32_t>(Round(v < 256 ? (v > -1 ? v : -1) : 256))));
  };
  for (int32_t y = y1; y <= lastY; ++y) {
    auto* row = static_cast<uint8_t*>(Bitmap->GetScanLine(y));
    for (int32_t x = x1; x <= lastX; ++x) {
      if (pf == ie24RGB) {
        uint8_t* p = row + static_cast<int64_t>(x) * 3;
        // The draw order is part of the result: swapping these lines would give other colours from
        // the same random sequence.
        p[2] = value();  // red
        p[1] = value();  // green
        p[0] = value();  // blue
      } else {
        row[x] = value();
      }
    }
  }
}

}  // namespace ie
