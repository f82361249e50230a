// Multi-scale retinex with colour restoration over recursive Gaussian blurs.
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "imaging/model/drawhelpers.h"
#include "imaging/model/threadpool.h"
#include "imaging/processing/enhance.h"
#include "platform/core/sysutils.h"

namespace ie {

namespace {

// Coefficients of the third-order recursive Gaussian for one sigma.
struct TRetinexCoefs {
  float a1 = 0, a2 = 0, a3 = 0, B = 1;
};

TRetinexCoefs RetinexCoefs(float sigma) {
  float q;
  if (sigma >= 2.5f)
    q = static_cast<float>(0.98711 * sigma - 0.96330);
  else if (sigma >= 0.5f)
    q = static_cast<float>(3.97156 - 4.14554 * std::sqrt(1 - 0.26891 * sigma));
  else
    q = 0.1147705f;
  const float q2 = q * q, q3 = q2 * q;
  const float b0 = static_cast<float>(1.57825 + 2.44413 * q + 1.4281 * q2 + 0.422205 * q3);
  const float b1 = static_cast<float>(2.44413 * q + 2.85619 * q2 + 1.26661 * q3);
  const float b2 = static_cast<float>(-(1.4281 * q2 + 1.26661 * q3));
  const float b3 = static_cast<float>(0.422205 * q3);
  TRetinexCoefs c;
  c.a1 = b1 / b0;
  c.a2 = b2 / b0;
  c.a3 = b3 / b0;
  c.B = 1 - (c.a1 + c.a2 + c.a3);
  return c;
}

// Filters Lanes interleaved lines of n samples at once: sample i of lane j is
// at In[i * InStride + j] and its result goes to Out[i * OutStride + j]. Each
// line is extended to 3n samples (reversed, itself, reversed), filtered
// forward over all of them and backward down to sample n; the middle third is
// the result. Work holds 3n x Lanes floats. Every lane sees the same float
// operations in the same order as a single line would.
void FilterLines(const float* In, int64_t InStride, float* Out, int64_t OutStride, int32_t n, int32_t Lanes,
                 const TRetinexCoefs& c, std::vector<float>& Work) {
  const int64_t L = Lanes;
  Work.resize(static_cast<size_t>(3 * static_cast<int64_t>(n) * L));
  float* w = Work.data();
  auto src = [&](int32_t k) {
    const int32_t i = k < n ? n - 1 - k : k < 2 * n ? k - n : 3 * n - 1 - k;
    return In + i * InStride;
  };
  for (int32_t k = 0; k < 3 * n; ++k) {
    const float* u = src(k);
    float* wk = w + k * L;
    const float* w1 = k >= 1 ? wk - L : nullptr;
    const float* w2 = k >= 2 ? wk - 2 * L : nullptr;
    const float* w3 = k >= 3 ? wk - 3 * L : nullptr;
    for (int64_t j = 0; j < L; ++j) {
      float v = c.B * u[j];
      v = v + c.a1 * (w1 ? w1[j] : 0.0f);
      v = v + c.a2 * (w2 ? w2[j] : 0.0f);
      v = v + c.a3 * (w3 ? w3[j] : 0.0f);
      wk[j] = v;
    }
  }
  // Backward, in place: entry k becomes y[k] once entries k + 1.. are y.
  const int32_t last = 3 * n - 1;
  for (int32_t k = last; k >= n; --k) {
    float* yk = w + k * L;
    const float* y1 = k + 1 <= last ? yk + L : nullptr;
    const float* y2 = k + 2 <= last ? yk + 2 * L : nullptr;
    const float* y3 = k + 3 <= last ? yk + 3 * L : nullptr;
    for (int64_t j = 0; j < L; ++j) {
      float v = c.B * yk[j];
      v = v + c.a1 * (y1 ? y1[j] : 0.0f);
      v = v + c.a2 * (y2 ? y2[j] : 0.0f);
      v = v + c.a3 * (y3 ? y3[j] : 0.0f);
      yk[j] = v;
    }
  }
  for (int32_t i = 0; i < n; ++i) std::copy_n(w + (n + i) * L, L, Out + i * OutStride);
}

// Rows, then blocks of neighbouring columns filtered side by side; rows and
// blocks are independent, so pieces of them run on the processor cores and
// the result does not depend on the thread count.
void BlurPlane(const float* P, float* G, int32_t W, int32_t H, const TRetinexCoefs& c) {
  const int32_t rowThreads = IEBandThreads(static_cast<int64_t>(W) * H * 8);
  IERunPieces(H, rowThreads, std::min(H, rowThreads * 8), [&](int32_t first, int32_t count) {
    std::vector<float> work;
    for (int32_t y = first; y < first + count; ++y) {
      const int64_t o = static_cast<int64_t>(y) * W;
      FilterLines(P + o, 1, G + o, 1, W, 1, c, work);
    }
  });
  constexpr int32_t kBlock = 32;
  const int32_t blocks = (W + kBlock - 1) / kBlock;
  const int32_t colThreads = IEBandThreads(static_cast<int64_t>(W) * H * 8);
  IERunPieces(blocks, colThreads, std::min(blocks, colThreads * 8), [&](int32_t first, int32_t count) {
    std::vector<float> work;
    for (int32_t b = first; b < first + count; ++b) {
      const int32_t x = b * kBlock;
      FilterLines(G + x, W, G + x, W, H, std::min(kBlock, W - x), c, work);
    }
  });
}

inline double SafeLn(float v) {
  return v > 0 ? std::log(static_cast<double>(v)) : -744.4400719213812;  // ln 2^-1074
}

}  // namespace

void IERetinexBlur(const float* Source, float* Dest, int32_t Width, int32_t Height, float Sigma) {
  if (Width <= 0 || Height <= 0) return;
  BlurPlane(Source, Dest, Width, Height, RetinexCoefs(Sigma));
}

void IEMultiScaleRetinex(TIEBitmap* Bitmap, int32_t ScaleCount, int32_t ScaleCurve, float Variance, int32_t ScaleHigh,
                         bool Luminance, const TIEProgressEvent& OnProgress, TObject* Sender) {
  if (!Bitmap || Bitmap->PixelFormat() != ie24RGB || Bitmap->Width() <= 0 || Bitmap->Height() <= 0) return;
  if (ScaleCount > IERetinexMaxScales) return;
  auto report = [&](int32_t per) {
    if (OnProgress) OnProgress(Sender, per);
  };
  report(0);
  const int32_t W = Bitmap->Width(), H = Bitmap->Height();
  const int64_t N = static_cast<int64_t>(W) * H;
  const int32_t planes = Luminance ? 1 : 3;
  const int32_t n = std::max(0, ScaleCount);

  // Input planes (channel value + 1) and the accumulators.
  std::vector<std::vector<float>> I(planes, std::vector<float>(static_cast<size_t>(N)));
  std::vector<std::vector<float>> A(planes, std::vector<float>(static_cast<size_t>(N), 0.0f));
  for (int32_t y = 0; y < H; ++y) {
    const auto* p = static_cast<const TRGB*>(Bitmap->ScanLine(y));
    const int64_t o = static_cast<int64_t>(y) * W;
    for (int32_t x = 0; x < W; ++x) {
      if (Luminance) {
        uint8_t Y, Cb, Cr;
        IERGB2YCbCr(p[x], Y, Cb, Cr);
        I[0][o + x] = Y + 1.0f;
      } else {
        I[0][o + x] = p[x].b + 1.0f;
        I[1][o + x] = p[x].g + 1.0f;
        I[2][o + x] = p[x].r + 1.0f;
      }
    }
  }
  report(10);

  // Scales.
  std::vector<float> sigma(static_cast<size_t>(n) + 1, 0.0f);
  sigma[0] = ScaleHigh / 2.0f;
  if (n >= 1) sigma[1] = static_cast<float>(ScaleHigh);
  if (n > 2) {
    const int32_t curve = ScaleCurve >= 0 && ScaleCurve <= 2 ? ScaleCurve : 2;
    const double S = curve == 2 ? ScaleHigh : std::max(3, ScaleHigh);
    for (int32_t i = 0; i < n; ++i) {
      const double pw = std::pow(10.0, i * std::log(S - 2) / n / std::log(10.0));
      sigma[i] = static_cast<float>(curve == 0 ? pw + 2 : curve == 1 ? S - pw : S / n * i + 2);
    }
  }

  // The inputs are whole numbers up to 256 (their sums up to 768, times 128
  // up to 32768): their logarithms come from a table.
  std::vector<double> lnInt(32769);
  lnInt[0] = SafeLn(0);
  for (size_t i = 1; i < lnInt.size(); ++i) lnInt[i] = std::log(static_cast<double>(i));
  auto lnOf = [&](float v) { return lnInt[static_cast<size_t>(v)]; };

  std::vector<float> G(static_cast<size_t>(N));
  const int32_t threads = IEBandThreads(N * 4);
  const float inv = n > 0 ? 1.0f / static_cast<float>(n) : 0.0f;
  for (int32_t i = 0; i < n; ++i) {
    report(static_cast<int32_t>(Trunc(static_cast<double>(i) / n * 50 + 20)));
    const TRetinexCoefs c = RetinexCoefs(sigma[i]);
    for (int32_t p = 0; p < planes; ++p) {
      BlurPlane(I[p].data(), G.data(), W, H, c);
      float* a = A[p].data();
      const float* in = I[p].data();
      IERunPieces(H, threads, std::min(H, threads * 8), [&](int32_t first, int32_t count) {
        const int64_t end = static_cast<int64_t>(first + count) * W;
        for (int64_t k = static_cast<int64_t>(first) * W; k < end; ++k)
          a[k] = static_cast<float>(a[k] + inv * (lnOf(in[k]) - SafeLn(G[k])));
      });
    }
  }
  report(80);

  // Colour restoration.
  for (int64_t k = 0; k < N; ++k) {
    if (Luminance) {
      A[0][k] = static_cast<float>(A[0][k] * (lnOf(128.0f * I[0][k]) - lnOf(I[0][k])));
    } else {
      const float T = I[0][k] + I[1][k] + I[2][k];
      for (int32_t p = 0; p < 3; ++p) A[p][k] = static_cast<float>(A[p][k] * (lnOf(128.0f * I[p][k]) - lnOf(T)));
    }
  }

  // Stretch around the mean. The sums run in double (a single-precision
  // running sum over millions of values would drift); the mean and the
  // deviation are kept as singles.
  double sum = 0, sum2 = 0;
  for (int32_t p = 0; p < planes; ++p)
    for (int64_t k = 0; k < N; ++k) {
      sum += A[p][k];
      sum2 += static_cast<double>(A[p][k]) * A[p][k];
    }
  const double count = static_cast<double>(N) * planes;
  const float m = static_cast<float>(sum / count);
  const float s = static_cast<float>(std::sqrt(std::max(0.0, sum2 / count - static_cast<double>(m) * m)));
  const float lo = m - Variance * s;
  float range = (m + Variance * s) - lo;
  if (range == 0 || !std::isfinite(range)) range = 1;
  report(90);
  auto out = [&](float a) -> uint8_t {
    const double v = (static_cast<double>(a) - lo) * 255 / range;
    return static_cast<uint8_t>(!(v > 0) ? 0 : v >= 255 ? 255 : static_cast<int32_t>(Trunc(v)));
  };
  for (int32_t y = 0; y < H; ++y) {
    auto* p = static_cast<TRGB*>(Bitmap->ScanLine(y));
    const int64_t o = static_cast<int64_t>(y) * W;
    for (int32_t x = 0; x < W; ++x) {
      if (Luminance) {
        uint8_t Y, Cb, Cr;
        IERGB2YCbCr(p[x], Y, Cb, Cr);
        IEYCbCr2RGB(p[x], out(A[0][o + x]), Cb, Cr);
      } else {
        p[x].b = out(A[0][o + x]);
        p[x].g = out(A[1][o + x]);
        p[x].r = out(A[2][o + x]);
      }
    }
  }
  report(100);
}

}  // namespace ie
