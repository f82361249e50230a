// Adaptive tone mapping: the luminance adapts to a recursive-Gaussian
// surround twice, the colours follow through gamma tables.
#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "imaging/model/drawhelpers.h"
#include "imaging/processing/enhance.h"
#include "imaging/routines/adjust.h"
#include "platform/core/sysutils.h"

namespace ie {

namespace {

// Third-order recursive Gaussian with the boundary values of the
// infinite-line solution at the right end.
struct TToneFilter {
  // With q the filter's one parameter, B equals 1 - a1 - a2 - a3 up to the rounding of the
  // constants. A flat line of value v therefore becomes v / B in the causal pass, and the B * B
  // factor of the backward pass brings it back to v.
  double a1 = 0, a2 = 0, a3 = 0, B = 1;
  double M[3][3] = {};
  explicit TToneFilter(double sigma) {
    // The two sigmas used here both take the first branch: 3 gives q = 1.9833 and 1.5 gives q =
    // 0.7370.
    const double q =
        sigma < 3.556 ? 0.0561 * sigma * sigma + 0.5784 * sigma - 0.2568 : 0.9804 * (sigma - 3.556) + 2.5091;
    const double scale = (q + 1.1668) * (q * q + 2.21566 * q + 3.2037296485);
    a1 = q * (5.7889617365 + 6.76492 * q + 3 * q * q) / scale;
    a2 = -q * q * (3.38246 + 3 * q) / scale;
    a3 = q * q * q / scale;
    B = 3.7381117538698 / scale;
    const double K = 1 / ((1 + a1 - a2 + a3) * (1 - a1 - a2 - a3) * (1 + a2 + a3 * (a1 - a3)));
    M[0][0] = K * (1 - a1 * a3 - a3 * a3 - a2);
    M[0][1] = K * (a1 + a3) * (a2 + a1 * a3);
    M[0][2] = K * a3 * (a1 + a2 * a3);
    M[1][0] = K * (a1 + a2 * a3);
    M[1][1] = -K * (a2 - 1) * (a2 + a1 * a3);
    M[1][2] = -K * a3 * (a2 + a3 * a3 + a1 * a3 - 1);
    M[2][0] = K * (a2 + a1 * a3 + a1 * a1 - a2 * a2);
    M[2][1] = K * (a3 + a1 * a2 + a2 * a2 * a3 - a1 * a3 * a3 - a3 * a3 * a3 - a2 * a3);
    M[2][2] = M[0][2];
  }
  // z[n - 1], z[n], z[n + 1] from the last input x and the last three causal
  // values y[n - 1], y[n - 2], y[n - 3].
  void Boundary(double x, double y1, double y2, double y3, double z[3]) const {
    // u is the level the causal pass would settle at if the last input x went on forever, and v
    // the level the backward pass would then settle at. M turns the distances of the last three
    // causal values from u into corrections, so a flat line has d = 0 and ends exactly on x.
    const double den = 1 - a1 - a2 - a3;
    const double u = x / den, v = u / den;
    const double d[3] = {y1 - u, y2 - u, y3 - u};
    for (int r = 0; r < 3; ++r) z[r] = B * B * (v + M[r][0] * d[0] + M[r][1] * d[1] + M[r][2] * d[2]);
  }
};

using TPlane = std::vector<float>;

// Progress of the eleven stages of 9 percent.
struct TToneProgress {
  // Held by reference, so the caller's event must outlive this object.
  const TIEProgressEvent& OnProgress;
  TObject* Sender;
  int32_t total = 0;
  void Row(int32_t row, int32_t rows) const {
    // Adds 0 to 9 to the finished stages: row 50 of 101 gives 4.5, truncated to 4. The maximum
    // keeps a single row from dividing by zero.
    if (OnProgress) OnProgress(Sender, total + static_cast<int32_t>(Trunc(0.09 * row / std::max(1, rows - 1) * 100)));
  }
  void StageDone() { total += 9; }
};

// Needs w and h of at least 2, or the divisor is zero; the 8 pixels of padding added by the caller
// ensure that.
double HalfMean(const TPlane& p, int32_t w, int32_t h) {
  double sum = 0;
  for (float v : p) sum += v;
  return 0.5 * sum / (static_cast<double>(w - 1) * (h - 1));
}

// Every row of In filtered into Out.
void RowFilter(const TToneFilter& f, const TPlane& In, TPlane& Out, int32_t w, int32_t h, TToneProgress& pr) {
  std::vector<double> y(static_cast<size_t>(w) + 3), z(static_cast<size_t>(w) + 2);
  for (int32_t r = 0; r < h; ++r) {
    const float* x = In.data() + static_cast<int64_t>(r) * w;
    double* Y = y.data() + 3;  // Y[-3..-1] hold the start values
    // The settled causal value for a line that repeats its first pixel to the left, which keeps
    // the left edge from darkening.
    Y[-1] = Y[-2] = Y[-3] = x[0] / f.B;
    for (int32_t k = 0; k < w; ++k) Y[k] = x[k] + f.a1 * Y[k - 1] + f.a2 * Y[k - 2] + f.a3 * Y[k - 3];
    double b[3];
    f.Boundary(x[w - 1], Y[w - 1], Y[w - 2], Y[w - 3], b);
    z[w - 1] = b[0];
    z[w] = b[1];
    z[w + 1] = b[2];
    // Runs right to left and starts from the three boundary values, since k = w - 2 already reads
    // z[w + 1].
    for (int32_t k = w - 2; k >= 0; --k) z[k] = f.B * f.B * Y[k] + f.a1 * z[k + 1] + f.a2 * z[k + 2] + f.a3 * z[k + 3];
    float* o = Out.data() + static_cast<int64_t>(r) * w;
    for (int32_t k = 0; k < w; ++k) o[k] = static_cast<float>(z[k]);
    pr.Row(r, h);
  }
  pr.StageDone();
}

// Every column of In filtered into Out (the causal pass, then the
// anti-causal pass in place), plus Half.
void ColumnFilter(const TToneFilter& f, const TPlane& In, TPlane& Out, int32_t w, int32_t h, double Half,
                  TToneProgress& pr) {
  auto row = [w](const TPlane& p, int32_t r) { return p.data() + static_cast<int64_t>(r) * w; };
  // The last three causal values of each column, kept as doubles. All columns advance together one
  // row at a time, so memory is read in row order.
  std::vector<double> h1(w), h2(w), h3(w);
  for (int32_t x = 0; x < w; ++x) h1[x] = h2[x] = h3[x] = In[x] / f.B;
  for (int32_t r = 0; r < h; ++r) {
    const float* in = row(In, r);
    float* out = Out.data() + static_cast<int64_t>(r) * w;
    for (int32_t x = 0; x < w; ++x) {
      const double v = in[x] + f.a1 * h1[x] + f.a2 * h2[x] + f.a3 * h3[x];
      // The history shifts oldest first; another order would overwrite a value before it is passed
      // on.
      h3[x] = h2[x];
      h2[x] = h1[x];
      h1[x] = v;
      out[x] = static_cast<float>(v);
    }
    pr.Row(r, h);
  }
  pr.StageDone();
  // The causal values of the last three rows (the start values above the
  // first row when the image is shorter).
  auto causal = [&](int32_t r, int32_t x) -> double { return r >= 0 ? row(Out, r)[x] : In[x] / f.B; };
  std::vector<double> z1(w), z2(w), z3(w);
  const float* lastIn = row(In, h - 1);
  for (int32_t x = 0; x < w; ++x) {
    double b[3];
    // Reads the causal values of the bottom rows from Out, so it has to come before the bottom row
    // is replaced below.
    f.Boundary(lastIn[x], causal(h - 1, x), causal(h - 2, x), causal(h - 3, x), b);
    z1[x] = b[0];  // z[n - 1]
    z2[x] = b[1];  // z[n]
    z3[x] = b[2];  // z[n + 1]
  }
  float* bottom = Out.data() + static_cast<int64_t>(h - 1) * w;
  // Half goes only into the stored plane. z1 to z3 stay without it, otherwise the offset would
  // feed back through the recursion.
  for (int32_t x = 0; x < w; ++x) bottom[x] = static_cast<float>(z1[x] + Half);
  pr.Row(0, h);
  for (int32_t r = h - 2, i = 1; r >= 0; --r, ++i) {
    float* out = Out.data() + static_cast<int64_t>(r) * w;
    for (int32_t x = 0; x < w; ++x) {
      // out[x] still holds the causal value here and is replaced by the final one four lines on.
      const double z = f.B * f.B * out[x] + f.a1 * z1[x] + f.a2 * z2[x] + f.a3 * z3[x];
      z3[x] = z2[x];
      z2[x] = z1[x];
      z1[x] = z;
      out[x] = static_cast<float>(z + Half);
    }
    pr.Row(i, h);
  }
  pr.StageDone();
}

// Y adapted to its surround at sigma; Half is Y's half mean on entry and
// the new plane's on return.
TPlane Adapt(const TPlane& Y, double sigma, double& Half, int32_t w, int32_t h, TToneProgress& pr) {
  const TToneFilter f(sigma);
  TPlane rows(Y.size()), S(Y.size());
  RowFilter(f, Y, rows, w, h, pr);
  ColumnFilter(f, rows, S, w, h, Half, pr);
  // Frees the intermediate plane before the output plane is allocated, to keep peak memory down.
  rows.clear();
  rows.shrink_to_fit();
  TPlane out(Y.size(), 0.0f);
  for (int32_t r = 0; r < h; ++r) {
    const int64_t o = static_cast<int64_t>(r) * w;
    for (int32_t x = 0; x < w; ++x) {
      const double y = Y[o + x], s = S[o + x];
      // Black stays 0 and white stays 1, while values between rise more in dark surroundings: y =
      // 0.2 becomes 0.52 with s = 0.3 but 0.36 with s = 0.8. When y + s is 0 the pixel keeps its
      // initial 0 instead of dividing by zero.
      if (y + s > 0) out[o + x] = static_cast<float>(y * (s + 1) / (y + s));
    }
    pr.Row(r, h);
  }
  pr.StageDone();
  Half = HalfMean(out, w, h);
  return out;
}

// Maps 0 to 0 and 255 to 255 and brightens between them when gamma is above 1: with 2.2, entry 64
// is 136.
std::array<uint8_t, 256> GammaTable(double gamma) {
  std::array<uint8_t, 256> t{};
  for (int i = 0; i < 256; ++i)
    t[i] = static_cast<uint8_t>(std::clamp<int64_t>(Round(255 * std::pow(i / 255.0, 1 / gamma)), 0, 255));
  return t;
}

}  // namespace

// All work happens on a padded copy; Bitmap is written only by the final copy.
void IEAdaptiveToneMap(TIEBitmap* Bitmap, int32_t Saturation, TObject* Sender, double Gamma,
                       const TIEProgressEvent& OnProgress) {
  if (!Bitmap || Bitmap->PixelFormat() != ie24RGB || Bitmap->Width() <= 0 || Bitmap->Height() <= 0) return;
  // The negated comparison also rejects a Gamma that is not a number.
  if (!(Gamma > 0) || !std::isfinite(Gamma)) return;
  const int32_t W0 = Bitmap->Width(), H0 = Bitmap->Height();
  // An 8-pixel black border on the left and at the bottom.
  TIEBitmap padded;
  padded.SetLocation(ieMemory);
  padded.Allocate(W0, H0, ie24RGB);
  Bitmap->CopyRectTo(&padded, 0, 0, 0, 0, W0, H0);
  padded.Resize(W0 + 8, H0 + 8, 0.5, 255, iehRight, ievTop);
  const int32_t w = padded.Width(), h = padded.Height();
  const int64_t N = static_cast<int64_t>(w) * h;
  TToneProgress pr{OnProgress, Sender};

  TPlane Y0(static_cast<size_t>(N));
  for (int32_t r = 0; r < h; ++r) {
    const auto* p = static_cast<const TRGB*>(padded.ScanLine(r));
    for (int32_t x = 0; x < w; ++x) {
      uint8_t Y, Cb, Cr;
      IERGB2YCbCr(p[x], Y, Cb, Cr);
      // Scaled to 0..1 because the adaptation formula takes 1 as white.
      Y0[static_cast<int64_t>(r) * w + x] = static_cast<float>(Y * (1.0 / 255));
    }
    pr.Row(r, h);
  }
  pr.StageDone();
  double half = HalfMean(Y0, w, h);
  TPlane Y2;
  {
    // The first call leaves the half mean of Y1 in half, which the second call needs, so their
    // order matters.
    const TPlane Y1 = Adapt(Y0, 3, half, w, h, pr);
    Y2 = Adapt(Y1, 1.5, half, w, h, pr);
  }

  std::array<uint8_t, 256> T22 = GammaTable(2.2);
  // T22 is a divisor below, and entry 0 would otherwise be zero for black pixels.
  T22[0] = 1;
  const std::array<uint8_t, 256> TG = GammaTable(Gamma);
  for (int32_t r = 0; r < h; ++r) {
    auto* p = static_cast<TRGB*>(padded.ScanLine(r));
    const int64_t o = static_cast<int64_t>(r) * w;
    for (int32_t x = 0; x < w; ++x) {
      const int32_t li = std::clamp<int32_t>(static_cast<int32_t>(Trunc(static_cast<double>(Y0[o + x]) * 255)), 0, 255);
      // One ratio serves all three channels. With li = 64 (T22 gives 136) and Y2 = 0.6 it is 153 /
      // 136 = 1.125, so a channel of 64 looks up TG[153] and one of 128 (T22 gives 186) looks up
      // TG[209].
      const double ratio = static_cast<double>(Y2[o + x]) * 255 / T22[li];
      auto map = [&](uint8_t& c) {
        const double v = T22[c] * ratio;
        c = TG[!(v > 0) ? 0 : v >= 255 ? 255 : static_cast<int32_t>(Trunc(v))];
      };
      map(p[x].b);
      map(p[x].g);
      map(p[x].r);
    }
    pr.Row(r, h);
  }
  pr.StageDone();
  // Both luminance planes are finished with, so their memory is released before the saturation
  // step.
  Y0 = {};
  Y2 = {};

  // Ten stages are done by now, so base is 90 and the saturation step's own 0..100 adds up to 9
  // more.
  const int32_t base = pr.total;
  // Saturation / 100 as the saturation step's amount (factor (amount + 100) / 100).
  const int32_t amount = std::clamp(Saturation, -1000000, 1000000) - 100;
  IEApplySaturation(&padded, amount, Sender, [&](TObject* s, int32_t per) {
    if (OnProgress) OnProgress(s, base + static_cast<int32_t>(Trunc(0.09 * per)));
  });
  // Starts at column 8 and row 0 because the padding lies on the left and at the bottom.
  padded.CopyRectTo(Bitmap, 8, 0, 0, 0, W0, H0);
}

}  // namespace ie
