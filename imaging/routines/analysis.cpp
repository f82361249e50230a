/*
 * Reduces pixel rows to figures: channel means, level counts, a count of distinct colours, row and
 * column profiles, or one similarity score. The channel means read their pixels through PixelRGB,
 * which brings each format it knows onto a 0..255 scale; the other measurements handle ie24RGB
 * directly, and the density profile also takes ie1g. Functions that take a rectangle pass it
 * through CutRect first, so their loops can index rows without further bounds tests. Results go
 * into arrays or variables owned by the caller, and no state is kept between calls.
 */
#include "imaging/routines/analysis.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <unordered_set>

#include "imaging/routines/pixelhelpers.h"
#include "platform/core/exceptions.h"
#include "platform/core/sysutils.h"

namespace ie {

namespace {

// Changes the caller's corners in place and returns false when nothing remains. Reversed corners
// are not swapped, so they count as empty. On a bitmap 8 wide, x1 = -5 and x2 = 10 become 0 and 8.
bool CutRect(TIEBitmap* b, int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2) {
  x1 = std::max(x1, 0);
  y1 = std::max(y1, 0);
  x2 = std::min(x2, b->Width());
  y2 = std::min(y2, b->Height());
  return x2 > x1 && y2 > y1;
}

// Truncates instead of rounding, so only 65535 reaches 255: 65534 gives 254, and 32768 (127.50...)
// gives 127.
inline int32_t Scale16(uint32_t v) { return static_cast<int32_t>(Trunc(v / 65535.0 * 255.0)); }

// The pixel on the 0..255 scale, for the formats whose channels can be averaged.
bool PixelRGB(TIEBitmap* b, TIEPixelFormat pf, const void* row, int32_t x, int32_t y, int32_t& r, int32_t& g,
              int32_t& bl) {
  // Formats read straight from memory use row, which must be scan line y; ie1g, ieCMYK and
  // ieCIELab ask the bitmap by coordinates and ignore it. When the result is false, r, g and bl
  // have not been set.
  switch (pf) {
    case ie1g: r = g = bl = b->GetPixels_ie1g(x, y) ? 255 : 0; return true;
    case ie8p: {
      const TRGB c = b->GetPalette(static_cast<const uint8_t*>(row)[x]);
      r = c.r, g = c.g, bl = c.b;
      return true;
    }
    case ie8g: r = g = bl = static_cast<const uint8_t*>(row)[x]; return true;
    case ie16g: r = g = bl = Scale16(static_cast<const uint16_t*>(row)[x]); return true;
    case ie24RGB: {
      const TRGB c = static_cast<const TRGB*>(row)[x];
      r = c.r, g = c.g, bl = c.b;
      return true;
    }
    case ie32RGB: {
      const uint8_t* p = static_cast<const uint8_t*>(row) + static_cast<size_t>(x) * 4;
      bl = p[0], g = p[1], r = p[2];
      return true;
    }
    // Full scale is 1.0 here, so 0.5 gives 127 (127.5 truncated).
    case ie32f: r = g = bl = static_cast<int32_t>(Trunc(static_cast<const float*>(row)[x] * 255.0)); return true;
    case ie48RGB: {
      const uint16_t* p = static_cast<const uint16_t*>(row) + static_cast<size_t>(x) * 3;
      // The 48-bit pixel stores red first, the reverse of the 32-bit case above.
      r = Scale16(p[0]), g = Scale16(p[1]), bl = Scale16(p[2]);
      return true;
    }
    case ieCMYK:
    case ieCIELab: {
      const TRGB c = pf == ieCMYK ? IECMYKToRGB(b->GetPixels_ieCMYK(x, y)) : IECIELab2RGB(b->GetPixels_ieCIELab(x, y));
      r = c.r, g = c.g, bl = c.b;
      return true;
    }
    default: return false;
  }
}

}  // namespace

void IECalcChannelAverages(TIEBitmap* Bitmap, int32_t& red, int32_t& green, int32_t& blue) {
  // Zeros are set before any test, so a null or empty bitmap, or a format PixelRGB rejects,
  // reports 0 for all three.
  red = green = blue = 0;
  if (!Bitmap || Bitmap->Width() <= 0 || Bitmap->Height() <= 0) return;
  const TIEPixelFormat pf = Bitmap->PixelFormat();
  const int32_t w = Bitmap->Width(), h = Bitmap->Height();
  int64_t tr = 0, tg = 0, tb = 0;
  try {
    for (int32_t y = 0; y < h; ++y) {
      const void* row = Bitmap->ScanLine(y);
      int64_t sr = 0, sg = 0, sb = 0;
      for (int32_t x = 0; x < w; ++x) {
        int32_t r, g, b;
        if (!PixelRGB(Bitmap, pf, row, x, y, r, g, b)) return;
        sr += r, sg += g, sb += b;
      }
      // Both divisions drop their remainder, so the result can fall below the true mean. With a
      // width of 2, rows summing to 1 and 3 add 0 and 1, and 1 / 2 rows gives 0, although the four
      // pixels average 1.
      tr += sr / w, tg += sg / w, tb += sb / w;
    }
  } catch (const EStreamError&) {
    throw;  // a row its temporary file cannot give: the reason, never mid-grey
  } catch (const Exception&) {
    // Any other library exception ends in mid-grey for all three channels, and the partial sums
    // are discarded.
    red = green = blue = 128;
    return;
  }
  red = static_cast<int32_t>(tr / h);
  green = static_cast<int32_t>(tg / h);
  blue = static_cast<int32_t>(tb / h);
}

void IECalcHistogram(TIEBitmap* Bitmap, THistogramItem* Hist, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                     TIEMask* Mask) {
  if (!Bitmap || !Hist || Bitmap->PixelFormat() != ie24RGB) return;
  // Clearing comes before the rectangle test, so an empty rectangle leaves zeros and not the
  // counts of an earlier call. Hist must have room for 256 items.
  std::fill_n(Hist, 256, THistogramItem{});
  if (!CutRect(Bitmap, x1, y1, x2, y2)) return;
  const bool useMask = Mask && !Mask->IsEmpty();
  for (int32_t y = y1; y < y2; ++y) {
    const TRGB* p = static_cast<const TRGB*>(Bitmap->ScanLine(y));
    for (int32_t x = x1; x < x2; ++x) {
      if (useMask && Mask->GetPixel(x, y) == 0) continue;
      ++Hist[p[x].r].r;
      ++Hist[p[x].g].g;
      ++Hist[p[x].b].b;
      ++Hist[IERGBToGray(p[x])].Gray;
    }
  }
}

int32_t IECountColors(TIEBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  if (!Bitmap || Bitmap->PixelFormat() != ie24RGB || !CutRect(Bitmap, x1, y1, x2, y2)) return 0;
  // Each colour becomes one 0xRRGGBB key, so the set's size is the answer; memory grows with the
  // number of distinct colours, not with the area.
  std::unordered_set<uint32_t> colours;
  colours.reserve(1 << 13);
  for (int32_t y = y1; y < y2; ++y) {
    const TRGB* p = static_cast<const TRGB*>(Bitmap->ScanLine(y));
    for (int32_t x = x1; x < x2; ++x) colours.insert((uint32_t(p[x].r) << 16) | (uint32_t(p[x].g) << 8) | p[x].b);
  }
  return static_cast<int32_t>(colours.size());
}

void IECalcDensityHistogram(TIEBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t norm_vert,
                            int32_t norm_horiz, int32_t* VertHist, int32_t* HorizHist,
                            const TIEProgressEvent& OnProgress, TObject* Sender) {
  if (!Bitmap || !VertHist || !HorizHist) return;
  const TIEPixelFormat pf = Bitmap->PixelFormat();
  if ((pf != ie24RGB && pf != ie1g) || !CutRect(Bitmap, x1, y1, x2, y2)) return;
  const int32_t cols = x2 - x1, rows = y2 - y1;
  // Every row adds to all the columns, so HorizHist has to be zeroed beforehand, while each
  // VertHist entry is reset when its row begins. The arrays need one entry per column and per row
  // of the cut rectangle, and index 0 is its left or top edge.
  std::fill_n(HorizHist, cols, 0);
  const double per = 100.0 / ((y2 - 1) - y1 + 0.5);
  for (int32_t y = y1; y < y2; ++y) {
    int32_t& v = VertHist[y - y1];
    v = 0;
    for (int32_t x = x1; x < x2; ++x) {
      int32_t d = 0;
      if (pf == ie24RGB)
        d = IERGBToGray(static_cast<const TRGB*>(Bitmap->ScanLine(y))[x]);
      else
        d = Bitmap->GetPixels_ie1g(x, y) ? 1 : 0;
      v += d;
      HorizHist[x - x1] += d;
    }
    if (OnProgress) OnProgress(Sender, static_cast<int32_t>(Trunc((y - y1 + 1) * per)));
  }
  // Scales in place against the largest entry: with a maximum of 200 and norm 100, an entry of 50
  // becomes 25. An all-zero profile is left alone, which avoids dividing by zero.
  auto normalise = [](int32_t* a, int32_t n, int32_t norm) {
    const int32_t mx = *std::max_element(a, a + n);
    if (mx == 0) return;
    for (int32_t i = 0; i < n; ++i) a[i] = static_cast<int32_t>(Trunc(static_cast<double>(a[i]) / mx * norm));
  };
  normalise(VertHist, rows, norm_vert);
  normalise(HorizHist, cols, norm_horiz);
}

double IECompareImages(TIEBitmap* Bitmap, TIEBitmap* SecondImage, TIEBitmap* DiffBitmap) {
  if (!Bitmap || !SecondImage || Bitmap->PixelFormat() != ie24RGB || SecondImage->PixelFormat() != ie24RGB) return 0;
  const int32_t w = std::min(Bitmap->Width(), SecondImage->Width());
  const int32_t h = std::min(Bitmap->Height(), SecondImage->Height());
  // A difference bitmap in another format is ignored, and the score is still computed.
  if (DiffBitmap && DiffBitmap->PixelFormat() != ie8g && DiffBitmap->PixelFormat() != ie8p) DiffBitmap = nullptr;
  if (DiffBitmap) {
    DiffBitmap->Allocate(w, h, DiffBitmap->PixelFormat());
    DiffBitmap->Fill(255);
  }
  if (w <= 0 || h <= 0) return 0;
  double sum = 0;
  for (int32_t y = 0; y < h; ++y) {
    const TRGB* a = static_cast<const TRGB*>(Bitmap->ScanLine(y));
    const TRGB* b = static_cast<const TRGB*>(SecondImage->ScanLine(y));
    uint8_t* d = DiffBitmap ? static_cast<uint8_t*>(DiffBitmap->ScanLine(y)) : nullptr;
    for (int32_t x = 0; x < w; ++x) {
      // Only gray levels are compared, so two different colours with the same gray count as equal.
      const int32_t diff = std::abs(IERGBToGray(a[x]) - IERGBToGray(b[x]));
      sum += diff / 255.0;
      if (d) d[x] = static_cast<uint8_t>(diff);
    }
  }
  // The score is one minus the mean difference. Two pixels differing by 0 and 51 sum to 0.2, which
  // gives 1 - 0.2 / 2 = 0.9.
  return 1.0 - sum / (static_cast<double>(w) * h);
}

}  // namespace ie
