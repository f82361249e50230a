#include "imaging/routines/bwlocal.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "imaging/routines/pixelhelpers.h"

namespace ie {

void IEConvertToBWFloydSteinberg(TIEBitmap* Bitmap, const TIEProgressEvent& OnProgress, TObject* Sender) {
  if (!Bitmap || Bitmap->Width() < 1 || Bitmap->Height() < 1) return;
  const int32_t w = Bitmap->Width();
  const int32_t h = Bitmap->Height();
  TIEBitmap scratch;
  scratch.SetLocation(ieMemory);
  if (!scratch.Allocate(w, h, ie1g)) return;
  std::vector<double> cur(static_cast<size_t>(w), 0.0), next(static_cast<size_t>(w), 0.0);
  std::vector<uint8_t> grey(static_cast<size_t>(w));
  int32_t d = 1;
  for (int32_t y = 0; y < h; ++y) {
    std::fill(next.begin(), next.end(), 0.0);
    for (int32_t x = 0; x < w; ++x) {
      const TRGB p = Bitmap->GetPixels(x, y);
      grey[static_cast<size_t>(x)] = static_cast<uint8_t>(IEGrayLevel(p.r, p.g, p.b));
    }
    auto* out = static_cast<uint8_t*>(scratch.GetScanLine(y));
    std::memset(out, 0, static_cast<size_t>(scratch.RowLen()));
    for (int32_t i = 0; i < w; ++i) {
      const int32_t x = d > 0 ? i : w - 1 - i;
      const double v = grey[static_cast<size_t>(x)] + cur[static_cast<size_t>(x)];
      const double o = std::floor(v + 0.5) >= 128 ? 255.0 : 0.0;
      if (o == 255.0) IESetBit(out, x, true);
      const double e = v - o;
      next[static_cast<size_t>(x)] += e * 5 / 16;
      const int32_t ahead = x + d;
      if (ahead >= 0 && ahead < w) {
        cur[static_cast<size_t>(ahead)] += e * 7 / 16;
        next[static_cast<size_t>(ahead)] += e * 1 / 16;
      }
      const int32_t behind = x - d;
      if (behind >= 0 && behind < w) next[static_cast<size_t>(behind)] += e * 3 / 16;
    }
    if (OnProgress) OnProgress(Sender, static_cast<int32_t>(y * (100.0 / h)));
    std::swap(cur, next);
    d = -d;
  }
  Bitmap->Assign(&scratch);
}

void IEConvertToBWLocalThreshold(TIEBitmap* Source, TIEBitmap* Dest, int32_t WinSize,
                                 const TIEProgressEvent& OnProgress, TObject* Sender, int32_t Offset,
                                 TIEThreshMode Mode) {
  if (!Source || !Dest || Source->Width() < 1 || Source->Height() < 1) return;
  WinSize = std::max(WinSize, 2);
  const int32_t w = Source->Width();
  const int32_t h = Source->Height();
  TIEBitmap grey;
  grey.SetLocation(ieMemory);
  grey.Allocate(w, h, ie8g);
  grey.CopyAndConvertFormat(Source);
  if (grey.Width() != w || grey.Height() != h || grey.PixelFormat() != ie8g) return;
  std::vector<const uint8_t*> rows(static_cast<size_t>(h));
  for (int32_t y = 0; y < h; ++y) rows[static_cast<size_t>(y)] = static_cast<const uint8_t*>(grey.GetScanLine(y));
  TIEBitmap result;
  result.SetLocation(ieMemory);
  if (!result.Allocate(w, h, ie1g)) return;
  const int32_t half = WinSize / 2;
  std::vector<uint8_t> window(static_cast<size_t>(WinSize) * static_cast<size_t>(WinSize));
  int32_t lastReported = -1;
  for (int32_t y = 0; y < h; ++y) {
    const int32_t wy1 = std::max(0, y - half + 1), wy2 = std::min(h - 1, y + half);
    auto* out = static_cast<uint8_t*>(result.GetScanLine(y));
    std::memset(out, 0, static_cast<size_t>(result.RowLen()));
    for (int32_t x = 0; x < w; ++x) {
      const int32_t wx1 = std::max(0, x - half + 1), wx2 = std::min(w - 1, x + half);
      int32_t t = 0;
      if (Mode == ietMean) {
        int64_t sum = 0;
        for (int32_t yy = wy1; yy <= wy2; ++yy)
          for (int32_t xx = wx1; xx <= wx2; ++xx) sum += rows[static_cast<size_t>(yy)][xx];
        const int64_t count = static_cast<int64_t>(wy2 - wy1 + 1) * (wx2 - wx1 + 1);
        t = static_cast<int32_t>(sum / count) - Offset;
      } else if (Mode == ietMedian) {
        size_t n = 0;
        for (int32_t yy = wy1; yy <= wy2; ++yy)
          for (int32_t xx = wx1; xx <= wx2; ++xx) window[n++] = rows[static_cast<size_t>(yy)][xx];
        std::nth_element(window.begin(), window.begin() + static_cast<ptrdiff_t>(n / 2),
                         window.begin() + static_cast<ptrdiff_t>(n));
        t = window[n / 2] - Offset;
      } else {
        int32_t mn = 255, mx = 0;
        for (int32_t yy = wy1; yy <= wy2; ++yy)
          for (int32_t xx = wx1; xx <= wx2; ++xx) {
            const int32_t v = rows[static_cast<size_t>(yy)][xx];
            mn = std::min(mn, v);
            mx = std::max(mx, v);
          }
        t = ((mn + mx) >> 1) - Offset;
      }
      if (rows[static_cast<size_t>(y)][x] >= t) IESetBit(out, x, true);
    }
    if (OnProgress) {
      const int32_t p = static_cast<int32_t>(static_cast<double>(y) / h * 100);
      if (p != lastReported) {
        lastReported = p;
        OnProgress(Sender, p);
      }
    }
  }
  Dest->Assign(&result);
}

}  // namespace ie
