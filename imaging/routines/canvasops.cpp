#include "imaging/routines/canvasops.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>
#include <vector>

#include "platform/core/sysutils.h"

namespace ie {

bool IEIsBackgroundPixel(const TRGB& Pixel, const TRGB& Background, int32_t Tolerance) {
  return std::abs(Pixel.r - Background.r) <= Tolerance && std::abs(Pixel.g - Background.g) <= Tolerance &&
         std::abs(Pixel.b - Background.b) <= Tolerance;
}

TRect IEAutoCropRect(TIEBitmap* Bitmap, int32_t Tolerance, const TRGB& Background) {
  const int32_t w = Bitmap->Width();
  const int32_t h = Bitmap->Height();
  auto fg = [&](int32_t x, int32_t y) { return !IEIsBackgroundPixel(Bitmap->GetPixels(x, y), Background, Tolerance); };
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = h - 1;
  bool found = false;
  for (int32_t y = 0; y < h && !found; ++y)
    for (int32_t x = 0; x < w; ++x)
      if (fg(x, y)) {
        y1 = y;
        x1 = x;
        found = true;
        break;
      }
  if (!found) return TRect{0, 0, 0, h - 1};
  for (int32_t y = y1; y < h; ++y)
    for (int32_t x = 0; x < x1; ++x)
      if (fg(x, y)) {
        x1 = x;
        break;
      }
  x2 = x1;
  for (int32_t y = y1; y < h; ++y)
    for (int32_t x = w - 1; x > x2; --x)
      if (fg(x, y)) {
        x2 = x;
        break;
      }
  for (int32_t y = h - 1; y >= 0; --y) {
    bool any = false;
    for (int32_t x = 0; x < w && !any; ++x) any = fg(x, y);
    if (any) {
      y2 = y;
      break;
    }
  }
  return TRect{x1, y1, x2, y2};
}

TRect IEAutoCropByProfiles(TIEBitmap* Bitmap, double BorderRate) {
  const int32_t w = Bitmap->Width();
  const int32_t h = Bitmap->Height();
  std::vector<double> rows(static_cast<size_t>(h), 0.0), cols(static_cast<size_t>(w), 0.0);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const TRGB p = Bitmap->GetPixels(x, y);
      const int32_t v = (p.r + p.g + p.b) / 3;
      rows[static_cast<size_t>(y)] += v;
      cols[static_cast<size_t>(x)] += v;
    }
  auto mean = [](const std::vector<double>& v) {
    double s = 0;
    for (double d : v) s += d;
    return v.empty() ? 0.0 : s / static_cast<double>(v.size());
  };
  // First index from the front (and from the back) where two neighbours lie
  // within mean / BorderRate of the mean.
  auto edges = [&](const std::vector<double>& prof, int32_t& first, int32_t& last) {
    const int32_t n = static_cast<int32_t>(prof.size());
    const double m = mean(prof);
    const double tol = m / BorderRate;
    auto near = [&](int32_t i) { return std::fabs(prof[static_cast<size_t>(i)] - m) < tol; };
    first = n - 1;
    for (int32_t i = 0; i <= n - 2; ++i)
      if (near(i) && near(i + 1)) {
        first = i;
        break;
      }
    last = 0;
    for (int32_t i = n - 1; i >= 1; --i)
      if (near(i) && near(i - 1)) {
        last = i;
        break;
      }
  };
  TRect r{};
  edges(cols, r.Left, r.Right);
  edges(rows, r.Top, r.Bottom);
  return r;
}

void IEGetOpaqueRect(TIEBitmap* Bitmap, TRect& Rect) {
  const int32_t w = Bitmap->Width();
  const int32_t h = Bitmap->Height();
  Rect = TRect{0, 0, w - 1, h - 1};
  TIEBitmap* a = Bitmap->AlphaChannelOpt();
  if (!a) return;
  auto colClear = [&](int32_t x) {
    for (int32_t y = 0; y < h; ++y)
      if (static_cast<const uint8_t*>(a->GetScanLine(y))[x] != 0) return false;
    return true;
  };
  auto rowClear = [&](int32_t y) {
    const auto* row = static_cast<const uint8_t*>(a->GetScanLine(y));
    return std::all_of(row, row + w, [](uint8_t v) { return v == 0; });
  };
  while (Rect.Left < w && colClear(Rect.Left)) ++Rect.Left;
  while (Rect.Right >= 0 && colClear(Rect.Right)) --Rect.Right;
  while (Rect.Top < h && rowClear(Rect.Top)) ++Rect.Top;
  while (Rect.Bottom >= 0 && rowClear(Rect.Bottom)) --Rect.Bottom;
}

namespace {
struct TCurvePoint {
  int64_t X, Y;
};

// Point t of the cubic Bezier curve p0..p3, each coordinate rounded.
TCurvePoint Bezier(double t, const double (&px)[4], const double (&py)[4]) {
  const double u = 1 - t;
  const double b0 = u * u * u, b1 = 3 * u * u * t, b2 = 3 * u * t * t, b3 = t * t * t;
  return TCurvePoint{Round(b0 * px[0] + b1 * px[1] + b2 * px[2] + b3 * px[3]),
                     Round(b0 * py[0] + b1 * py[1] + b2 * py[2] + b3 * py[3])};
}

// Calls Visit(Key(i)) once for each run of equal keys among i = 1 .. n, at
// the run's first point. A key is a point's coordinates clamped to what the
// picture can show; along the corner curves each coordinate only grows or
// only shrinks, so equal keys lie in one run, whose end is found by galloping
// and halving instead of by walking it. The work goes with the number of
// runs (at most the picture's width plus height, and a few) times log n,
// not with n: radii of any size cost what the picture does.
template <class KeyF, class VisitF>
void ForEachRun(int64_t n, KeyF Key, VisitF Visit) {
  int64_t i = 1;
  while (i <= n) {
    const auto k = Key(i);
    Visit(k);
    int64_t lo = i, hi = n + 1, step = 1;
    for (;;) {
      const int64_t j = lo + step;
      if (j > n) break;
      if (Key(j) != k) {
        hi = j;
        break;
      }
      lo = j;
      step *= 2;
    }
    while (hi - lo > 1) {
      const int64_t mid = lo + (hi - lo) / 2;
      if (Key(mid) == k)
        lo = mid;
      else
        hi = mid;
    }
    i = hi;
  }
}
}  // namespace

void IEApplyRoundImage(TIEBitmap* Bitmap, int32_t RoundWidth, int32_t RoundHeight, TObject*, const TIEProgressEvent&) {
  if (!Bitmap || Bitmap->Width() < 1 || Bitmap->Height() < 1 || RoundWidth == 0 || RoundHeight == 0) return;
  const int32_t W = Bitmap->Width();
  const int32_t H = Bitmap->Height();
  const double a = RoundWidth, b = RoundHeight;
  TIEBitmap* alpha = Bitmap->AlphaChannel();
  auto clearRun = [&](int32_t y, int32_t fromX, int32_t toX) {
    auto* row = static_cast<uint8_t*>(alpha->GetScanLine(y));
    fromX = std::max(fromX, 0);
    toX = std::min(toX, W - 1);
    for (int32_t x = fromX; x <= toX; ++x) {
      row[x] = 0;
      row[W - 1 - x] = 0;
    }
  };
  const int64_t n = std::llabs(static_cast<int64_t>(RoundWidth)) + std::llabs(static_cast<int64_t>(RoundHeight));
  const double tx[4] = {0, 0, a, a};
  const double ty[4] = {b, 0, 0, 0};
  const double bx[4] = {static_cast<double>(W), static_cast<double>(W), W - a, W - a};
  const double by[4] = {H - b, static_cast<double>(H), static_cast<double>(H), static_cast<double>(H)};
  auto at = [n](int64_t i) { return static_cast<double>(i) / static_cast<double>(n); };
  // Each curve point clears a corner rectangle; per row, the widest one wins:
  // topX[y] is the last column cleared from the left in row y (-1: none),
  // bottomX[y] the first column cleared from the right (W: none). A top point
  // left of or above the picture clears nothing (key -1), one beyond it
  // clears to its edge; a bottom point right of or below it clears nothing
  // (key W or H).
  std::vector<int32_t> topX(static_cast<size_t>(H), -1), bottomX(static_cast<size_t>(H), W);
  using TKey = std::pair<int32_t, int32_t>;
  ForEachRun(
      n,
      [&](int64_t i) {
        const TCurvePoint p = Bezier(at(i), tx, ty);
        return TKey{p.X < 0 ? -1 : static_cast<int32_t>(std::min<int64_t>(p.X, W - 1)),
                    p.Y < 0 ? -1 : static_cast<int32_t>(std::min<int64_t>(p.Y, H - 1))};
      },
      [&](TKey k) {
        if (k.first < 0 || k.second < 0) return;
        int32_t& v = topX[static_cast<size_t>(k.second)];
        v = std::max(v, k.first);
      });
  ForEachRun(
      n,
      [&](int64_t i) {
        const TCurvePoint p = Bezier(at(i), bx, by);
        return TKey{p.X > W - 1 ? W : static_cast<int32_t>(std::max<int64_t>(p.X, 0)),
                    p.Y > H - 1 ? H : static_cast<int32_t>(std::max<int64_t>(p.Y, 0))};
      },
      [&](TKey k) {
        if (k.first > W - 1 || k.second > H - 1) return;
        int32_t& v = bottomX[static_cast<size_t>(k.second)];
        v = std::min(v, k.first);
      });
  for (int32_t y = H - 2; y >= 0; --y)
    topX[static_cast<size_t>(y)] = std::max(topX[static_cast<size_t>(y)], topX[static_cast<size_t>(y) + 1]);
  for (int32_t y = 1; y < H; ++y)
    bottomX[static_cast<size_t>(y)] = std::min(bottomX[static_cast<size_t>(y)], bottomX[static_cast<size_t>(y) - 1]);
  for (int32_t y = 0; y < H; ++y) {
    if (topX[static_cast<size_t>(y)] >= 0) clearRun(y, 0, topX[static_cast<size_t>(y)]);
    if (bottomX[static_cast<size_t>(y)] < W) clearRun(y, bottomX[static_cast<size_t>(y)], W - 1);
  }
  alpha->SyncFull();
}

}  // namespace ie
