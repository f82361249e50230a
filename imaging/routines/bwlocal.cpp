#include "imaging/routines/bwlocal.h"

#include <algorithm>
#include <array>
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
  // The pixels become 1-bit; an alpha channel stays, as with the other
  // conversions to black and white.
  Bitmap->AssignImage(&scratch);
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
  // The window of (x, y) is x - half + 1 .. x + half by y - half + 1 ..
  // y + half, cut to the picture: a window wider than the picture sees the
  // whole of it, so its size costs nothing beyond the picture's. Each mode
  // reads the window's values through sums over it: the mean from a table
  // of sums over the rectangles from the top-left corner, the median and
  // the middle of the extremes from a count of each grey level, kept for
  // the window as it moves along the row (the columns that enter added,
  // those that leave taken away). Sums and counts are those of the values
  // in the window, so the thresholds are those of reading every pixel of it.
  const int64_t half = WinSize / 2;
  std::vector<int64_t> sums;
  if (Mode == ietMean) {
    sums.assign(static_cast<size_t>(w + 1) * static_cast<size_t>(h + 1), 0);
    for (int32_t y = 0; y < h; ++y) {
      int64_t across = 0;
      for (int32_t x = 0; x < w; ++x) {
        across += rows[static_cast<size_t>(y)][x];
        sums[static_cast<size_t>(y + 1) * static_cast<size_t>(w + 1) + static_cast<size_t>(x + 1)] =
            sums[static_cast<size_t>(y) * static_cast<size_t>(w + 1) + static_cast<size_t>(x + 1)] + across;
      }
    }
  }
  auto sumAt = [&](int64_t x, int64_t y) {
    return sums[static_cast<size_t>(y) * static_cast<size_t>(w + 1) + static_cast<size_t>(x)];
  };
  std::array<int64_t, 256> counts{};
  auto addColumn = [&](int64_t x, int64_t y1, int64_t y2, int64_t by) {
    for (int64_t yy = y1; yy <= y2; ++yy) counts[rows[static_cast<size_t>(yy)][x]] += by;
  };
  int32_t lastReported = -1;
  for (int32_t y = 0; y < h; ++y) {
    const int64_t wy1 = std::max<int64_t>(0, y - half + 1), wy2 = std::min<int64_t>(h - 1, y + half);
    auto* out = static_cast<uint8_t*>(result.GetScanLine(y));
    std::memset(out, 0, static_cast<size_t>(result.RowLen()));
    int64_t haveX1 = 0, haveX2 = -1;  // the columns counted in counts
    if (Mode != ietMean) counts.fill(0);
    for (int32_t x = 0; x < w; ++x) {
      const int64_t wx1 = std::max<int64_t>(0, x - half + 1), wx2 = std::min<int64_t>(w - 1, x + half);
      int64_t t = 0;
      if (Mode == ietMean) {
        const int64_t sum = sumAt(wx2 + 1, wy2 + 1) - sumAt(wx1, wy2 + 1) - sumAt(wx2 + 1, wy1) + sumAt(wx1, wy1);
        const int64_t count = (wy2 - wy1 + 1) * (wx2 - wx1 + 1);
        t = sum / count - Offset;
      } else {
        while (haveX2 < wx2) addColumn(++haveX2, wy1, wy2, 1);
        while (haveX1 < wx1) addColumn(haveX1++, wy1, wy2, -1);
        const int64_t n = (wy2 - wy1 + 1) * (wx2 - wx1 + 1);
        if (Mode == ietMedian) {
          // The value at position n div 2 of the window's values in order.
          int64_t seen = 0;
          int32_t v = 0;
          while (seen + counts[static_cast<size_t>(v)] <= n / 2) seen += counts[static_cast<size_t>(v++)];
          t = v - static_cast<int64_t>(Offset);
        } else {
          int32_t mn = 0, mx = 255;
          while (counts[static_cast<size_t>(mn)] == 0) ++mn;
          while (counts[static_cast<size_t>(mx)] == 0) --mx;
          t = ((mn + mx) >> 1) - static_cast<int64_t>(Offset);
        }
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
  // The pixels become 1-bit; an alpha channel stays, as with the other
  // conversions to black and white (a separate Dest takes Source's).
  if (Dest == Source) {
    Dest->AssignImage(&result);
  } else {
    Dest->Assign(&result);
    if (TIEBitmap* a = Source->AlphaChannelOpt()) Dest->AlphaChannel()->Assign(a);
  }
}

}  // namespace ie
