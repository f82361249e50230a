// Automatic enhancement: colour equalisation of a subsampled copy carried
// back to full size, and edge-weighted sharpening.
#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <vector>

#include "imaging/model/threadpool.h"
#include "imaging/processing/enhance.h"
#include "imaging/routines/blur.h"
#include "imaging/routines/edges.h"
#include "imaging/routines/resample.h"
#include "platform/core/sysutils.h"

namespace ie {

namespace {

bool Is24(TIEBitmap* b) { return b && b->PixelFormat() == ie24RGB && b->Width() > 0 && b->Height() > 0; }

inline uint8_t ClampRound(double v) {
  return static_cast<uint8_t>(!(v > 0) ? 0 : v >= 255 ? 255 : std::clamp<int64_t>(Round(v), 0, 255));
}

// The enhanced copy E of S (both ws x hs): every pixel compared with every
// other, per channel, weighted by the inverse distance.
void EqualizeSubsampled(TIEBitmap* S, TIEBitmap* E, int32_t Slope, int32_t Cut, TObject* Sender,
                        const TIEProgressEvent& OnProgress) {
  const int32_t ws = S->Width(), hs = S->Height();
  const int64_t n = static_cast<int64_t>(ws) * hs;
  const double k = std::tan(Slope * std::numbers::pi / 180);
  const double c = Cut / 100.0 * 255 * k;
  std::vector<float> D(static_cast<size_t>(n));
  for (int32_t y = 0; y < hs; ++y)
    for (int32_t x = 0; x < ws; ++x)
      D[static_cast<int64_t>(y) * ws + x] = static_cast<float>(std::sqrt(static_cast<double>(x) * x + y * y));
  D[0] = 1000000;
  std::vector<std::array<uint8_t, 3>> px(static_cast<size_t>(n));
  for (int32_t y = 0; y < hs; ++y) {
    const auto* row = static_cast<const uint8_t*>(S->ScanLine(y));
    for (int32_t x = 0; x < ws; ++x)
      for (int ch = 0; ch < 3; ++ch) px[static_cast<int64_t>(y) * ws + x][ch] = row[3 * x + ch];
  }
  std::vector<float> R(static_cast<size_t>(3 * n));
  std::vector<double> invD(D.size());
  for (size_t i = 0; i < D.size(); ++i) invD[i] = 1 / static_cast<double>(D[i]);
  auto equalizeRow = [&](int32_t yp) {
    for (int32_t xp = 0; xp < ws; ++xp) {
      const int64_t p = static_cast<int64_t>(yp) * ws + xp;
      std::array<double, 3> sum{}, rmax{};
      double dsum = 0;  // sum of 1 / d_j, shared by the three channels' norms
      for (int32_t yj = 0; yj < hs; ++yj) {
        const int64_t drow = static_cast<int64_t>(std::abs(yp - yj)) * ws;
        const auto* pj = px.data() + static_cast<int64_t>(yj) * ws;
        for (int32_t xj = 0; xj < ws; ++xj) {
          const int64_t di = drow + std::abs(xp - xj);
          const double d = D[di];
          for (int ch = 0; ch < 3; ++ch) {
            const double r = std::clamp((static_cast<int32_t>(px[p][ch]) - pj[xj][ch]) * k, -c, c);
            sum[ch] += r / d;
            rmax[ch] = std::max(rmax[ch], std::abs(r));
          }
          dsum += invD[di];
        }
      }
      for (int ch = 0; ch < 3; ++ch) {
        // norm = sum of rmax / d_j = rmax x sum of 1 / d_j.
        double norm = rmax[ch] * dsum;
        if (norm == 0) norm = 1;
        R[3 * p + ch] = static_cast<float>(sum[ch] / norm);
      }
    }
  };
  // Rows are independent: without a progress event they run in pieces on the
  // processor cores (the same values on any thread count); with one, on the
  // calling thread with progress after each row.
  if (OnProgress) {
    for (int32_t yp = 0; yp < hs; ++yp) {
      equalizeRow(yp);
      OnProgress(Sender, static_cast<int32_t>(Trunc(static_cast<double>(yp) / hs * 50)));
    }
  } else {
    const int32_t threads = IEBandThreads(n * n * 3);
    IERunPieces(hs, threads, std::min(hs, threads * 8), [&](int32_t first, int32_t count) {
      for (int32_t yp = first; yp < first + count; ++yp) equalizeRow(yp);
    });
  }
  std::array<double, 3> mn{100000, 100000, 100000}, mx{-100000, -100000, -100000};
  for (int64_t p = 0; p < n; ++p)
    for (int ch = 0; ch < 3; ++ch) {
      const float v = R[3 * p + ch];
      if (v < mn[ch]) mn[ch] = v;
      if (v > mx[ch]) mx[ch] = v;
    }
  E->Allocate(ws, hs, ie24RGB);
  for (int32_t y = 0; y < hs; ++y) {
    auto* row = static_cast<uint8_t*>(E->ScanLine(y));
    for (int32_t x = 0; x < ws; ++x)
      for (int ch = 0; ch < 3; ++ch) {
        const double scale = mx[ch] == mn[ch] ? 255 : 255 / (mx[ch] - mn[ch]);
        row[3 * x + ch] = ClampRound(scale * (R[3 * (static_cast<int64_t>(y) * ws + x) + ch] - mn[ch]));
      }
  }
}

}  // namespace

void IEAutoEnhanceEqualize(TIEBitmap* Bitmap, int32_t SubsampledSize, int32_t Slope, int32_t Cut, int32_t Neightbour,
                           TObject* Sender, const TIEProgressEvent& OnProgress) {
  // The slope is an angle strictly between 0 and 90 degrees (its tangent
  // the gain) and the cut a share of it; outside them nothing is done.
  if (!Is24(Bitmap) || SubsampledSize < 1 || Slope <= 0 || Slope >= 90 || Cut < 0) return;
  const int32_t W = Bitmap->Width(), H = Bitmap->Height();
  const int32_t g = std::max(1, W / SubsampledSize);
  // A copy at least one pixel high even when the image is lower than g.
  const int32_t ws = std::max(1, W / g), hs = std::max(1, H / g);
  TIEBitmap S, E;
  S.SetLocation(ieMemory);
  E.SetLocation(ieMemory);
  S.Allocate(ws, hs, ie24RGB);
  IEResampleBitmap(Bitmap, &S, rfNone);
  EqualizeSubsampled(&S, &E, Slope, Cut, Sender, OnProgress);

  const double b = static_cast<double>(W) / ws;
  // A neighbourhood wider than the copy sees all of it, as the copy's width
  // does (so its cost stays the copy's).
  const int32_t nb = std::clamp(Neightbour, 0, ws);
  auto transferRow = [&](int32_t y) {
    auto* row = static_cast<uint8_t*>(Bitmap->ScanLine(y));
    const int32_t sy = static_cast<int32_t>(Trunc(y / b));
    const int32_t r0 = std::max(0, sy - 1), r1 = std::min(hs - 1, sy + 1);
    for (int32_t x = 0; x < W; ++x) {
      const int32_t sx = static_cast<int32_t>(Trunc(x / b));
      const int32_t c0 = std::max(0, sx - nb), c1 = std::min(ws - 1, sx + nb);
      for (int ch = 0; ch < 3; ++ch) {
        const int32_t v = row[3 * x + ch];
        int32_t su = 255, eu = 255, sl = 0, el = 0;
        int32_t bestUp = 256, bestLow = 256;  // distances found so far
        for (int32_t ry = r0; ry <= r1; ++ry) {
          const auto* srow = static_cast<const uint8_t*>(S.ScanLine(ry));
          const auto* erow = static_cast<const uint8_t*>(E.ScanLine(ry));
          for (int32_t rx = c0; rx <= c1; ++rx) {
            const int32_t s = srow[3 * rx + ch];
            if (s >= v && s - v < bestUp) {
              bestUp = s - v;
              su = s;
              eu = erow[3 * rx + ch];
            }
            if (s <= v && v - s < bestLow) {
              bestLow = v - s;
              sl = s;
              el = erow[3 * rx + ch];
            }
          }
        }
        row[3 * x + ch] = ClampRound(static_cast<double>(eu - el) * (v - sl) / std::max(1, su - sl) + el);
      }
    }
  };
  // Rows are independent: in pieces on the processor cores when nobody
  // waits for progress and the rows stay put in memory.
  if (OnProgress || Bitmap->Location() != ieMemory) {
    int32_t last = -1;
    for (int32_t y = 0; y < H; ++y) {
      transferRow(y);
      const int32_t per = static_cast<int32_t>(Trunc(static_cast<double>(y) / H * 50 + 50));
      if (per != last && OnProgress) OnProgress(Sender, per);
      last = per;
    }
  } else {
    const int32_t threads = IEBandThreads(static_cast<int64_t>(W) * H * 3 * 3 * (2 * nb + 1));
    IERunPieces(H, threads, std::min(H, threads * 8), [&](int32_t first, int32_t count) {
      for (int32_t y = first; y < first + count; ++y) transferRow(y);
    });
  }
}

void IEAutoSharpen(TIEBitmap* Bitmap, int32_t Intensity, double rate, TObject* Sender,
                   const TIEProgressEvent& OnProgress) {
  if (!Is24(Bitmap)) return;
  const int32_t W = Bitmap->Width(), H = Bitmap->Height();
  // The edge map: black edges on white, as grey levels, blurred.
  TIEBitmap edges, map;
  edges.SetLocation(ieMemory);
  map.SetLocation(ieMemory);
  TProgressRec none;
  IEShenCastanEdges(Bitmap, &edges, 7, rate, 0.9, 0, true, none);
  map.Allocate(W, H, ie8g);
  for (int32_t y = 0; y < H; ++y) {
    auto* m = static_cast<uint8_t*>(map.ScanLine(y));
    for (int32_t x = 0; x < W; ++x) m[x] = edges.Width() == W && edges.GetPixels_ie1g(x, y) ? 255 : 0;
  }
  edges.FreeImage(true);
  IEGaussianBlur(&map, 4, {}, nullptr);

  TIEBitmap result;
  result.SetLocation(ieMemory);
  result.Allocate(W, H, ie24RGB);
  // Row y of the result. The window's sum without row y and column x is the
  // sum of the window's column sums, less row y's part and column x's part,
  // plus the centre that both took away (whole numbers, so the same sums).
  auto sharpenRow = [&](int32_t y, std::vector<int64_t>& colSum) {
    const int32_t y0 = std::max(0, y - 2), y1 = std::min(H - 1, y + 2);
    const auto* m = static_cast<const uint8_t*>(map.ScanLine(y));
    const auto* src = static_cast<const uint8_t*>(Bitmap->ScanLine(y));
    auto* dst = static_cast<uint8_t*>(result.ScanLine(y));
    colSum.assign(static_cast<size_t>(3) * W, 0);
    for (int32_t yy = y0; yy <= y1; ++yy) {
      const auto* r = static_cast<const uint8_t*>(Bitmap->ScanLine(yy));
      for (int64_t i = 0; i < 3 * static_cast<int64_t>(W); ++i) colSum[i] += r[i];
    }
    for (int32_t x = 0; x < W; ++x) {
      const int32_t x0 = std::max(0, x - 2), x1 = std::min(W - 1, x + 2);
      const int64_t strength = Round((255 - m[x]) / 255.0 * Intensity);
      const int64_t div = static_cast<int64_t>(x1 - x0) * (y1 - y0);  // (columns - 1) x (rows - 1)
      for (int ch = 0; ch < 3; ++ch) {
        int64_t window = 0, row = 0;
        for (int32_t xx = x0; xx <= x1; ++xx) {
          window += colSum[3 * xx + ch];
          row += src[3 * xx + ch];
        }
        const int32_t c = src[3 * x + ch];
        const int64_t sum = window - row - colSum[3 * x + ch] + c;
        const int64_t mean = div ? sum / div : sum;
        const double v = c + static_cast<double>(c - mean) * strength / 10;
        dst[3 * x + ch] = static_cast<uint8_t>(!(v > 0) ? 0 : v >= 255 ? 255 : static_cast<int32_t>(Trunc(v)));
      }
    }
  };
  // In pieces on the processor cores when nobody waits for progress and the
  // picture's rows stay in memory; else row by row with progress.
  if (OnProgress || Bitmap->Location() != ieMemory) {
    std::vector<int64_t> colSum;
    for (int32_t y = 0; y < H; ++y) {
      sharpenRow(y, colSum);
      if (OnProgress) OnProgress(Sender, static_cast<int32_t>(Trunc(100.0 * y / H)));
    }
  } else {
    const int32_t threads = IEBandThreads(static_cast<int64_t>(W) * H * 40);
    IERunPieces(H, threads, std::min(H, threads * 8), [&](int32_t first, int32_t count) {
      std::vector<int64_t> colSum;
      for (int32_t y = first; y < first + count; ++y) sharpenRow(y, colSum);
    });
  }
  result.CopyRectTo(Bitmap, 0, 0, 0, 0, W, H);
}

}  // namespace ie
