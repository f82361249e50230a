#include "imaging/processing/transitionblit.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/graphics/bitmap.h"
#include "platform/graphics/blit.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/region.h"

namespace ie {
using namespace plat;

void IETransitionStretch(TBitmap* Dest, int32_t X, int32_t Y, int32_t W, int32_t H, TBitmap* Src, int32_t XSrc,
                         int32_t YSrc, int32_t WSrc, int32_t HSrc, bool Halftone) {
  if (W == 0 || H == 0 || WSrc == 0 || HSrc == 0) return;
  TCanvas* dc = Dest->Canvas();
  const bool plain = Dest != Src && W > 0 && H > 0 && WSrc > 0 && HSrc > 0 && !dc->HasClipRegion() &&
                     Dest->PixelFormat() == pf24bit && Src->PixelFormat() == pf24bit && XSrc >= 0 && YSrc >= 0 &&
                     int64_t{XSrc} + WSrc <= Src->Width() && int64_t{YSrc} + HSrc <= Src->Height();
  if (!plain) {
    const int32_t old = dc->SetStretchBltMode(Halftone ? HALFTONE : COLORONCOLOR);
    StretchBlt(dc, X, Y, W, H, Src->Canvas(), XSrc, YSrc, WSrc, HSrc, SRCCOPY);
    dc->SetStretchBltMode(old);
    return;
  }
  const int64_t x0 = std::max<int64_t>(X, 0), x1 = std::min<int64_t>(int64_t{X} + W, Dest->Width());
  const int64_t y0 = std::max<int64_t>(Y, 0), y1 = std::min<int64_t>(int64_t{Y} + H, Dest->Height());
  if (x0 >= x1 || y0 >= y1) return;
  const bool box = Halftone && (WSrc > W || HSrc > H);
  const size_t nx = static_cast<size_t>(x1 - x0);
  // Per destination column: the source box [bx0, bx1) or the nearest column.
  std::vector<int32_t> bx0(nx), bx1(nx);
  for (size_t i = 0; i < nx; ++i) {
    const int64_t d = static_cast<int64_t>(x0) + static_cast<int64_t>(i) - X;
    if (box) {
      int64_t b0 = d * WSrc / W, b1 = (d + 1) * WSrc / W;
      if (b1 <= b0) b1 = b0 + 1;
      bx0[i] = static_cast<int32_t>(XSrc + b0);
      bx1[i] = static_cast<int32_t>(XSrc + b1);
    } else {
      bx0[i] = static_cast<int32_t>(XSrc + (d * 2 + 1) * WSrc / (2 * W));
    }
  }
  if (!box) {
    for (int64_t y = y0; y < y1; ++y) {
      const int64_t sy = YSrc + ((y - Y) * 2 + 1) * HSrc / (2 * int64_t{H});
      const uint8_t* s = Src->ScanLine(static_cast<int32_t>(sy));
      uint8_t* d = Dest->ScanLine(static_cast<int32_t>(y)) + 3 * x0;
      for (size_t i = 0; i < nx; ++i, d += 3) {
        const uint8_t* p = s + 3 * static_cast<int64_t>(bx0[i]);
        d[0] = p[0], d[1] = p[1], d[2] = p[2];
      }
    }
    return;
  }
  // Column sums of the box rows, then the box of each destination column.
  // The rounded mean (sum + n / 2) / n is a multiplication by a reciprocal
  // of 40 bits, exact for sums below 256 n when n < 65536 (a division
  // otherwise); the reciprocals are kept for the last two row counts.
  const int32_t sl = bx0.front(), sr = bx1.back();
  std::vector<uint32_t> sums(static_cast<size_t>(3 * (sr - sl)));
  struct TRecip {
    uint32_t rows = 0;
    std::vector<uint64_t> m;  // 0: divide
  } recip[2];
  int which = 0;
  auto reciprocals = [&](uint32_t rows) -> const std::vector<uint64_t>& {
    for (TRecip& r : recip)
      if (r.rows == rows) return r.m;
    TRecip& r = recip[which];
    which ^= 1;
    r.rows = rows;
    r.m.resize(nx);
    for (size_t i = 0; i < nx; ++i) {
      const uint64_t n = uint64_t{rows} * static_cast<uint64_t>(bx1[i] - bx0[i]);
      r.m[i] = n < 65536 ? (uint64_t{1} << 40) / n + 1 : 0;
    }
    return r.m;
  };
  for (int64_t y = y0; y < y1; ++y) {
    const int64_t d = y - Y;
    int64_t b0 = d * HSrc / H, b1 = (d + 1) * HSrc / H;
    if (b1 <= b0) b1 = b0 + 1;
    const uint32_t* rowSums;
    const uint8_t* single = nullptr;
    if (b1 - b0 == 1) {
      single = Src->ScanLine(static_cast<int32_t>(YSrc + b0)) + 3 * static_cast<int64_t>(sl);
      rowSums = nullptr;
    } else {
      std::fill(sums.begin(), sums.end(), 0u);
      for (int64_t sy = YSrc + b0; sy < YSrc + b1; ++sy) {
        const uint8_t* s = Src->ScanLine(static_cast<int32_t>(sy)) + 3 * static_cast<int64_t>(sl);
        for (size_t k = 0; k < sums.size(); ++k) sums[k] += s[k];
      }
      rowSums = sums.data();
    }
    const uint32_t rows = static_cast<uint32_t>(b1 - b0);
    const std::vector<uint64_t>& m = reciprocals(rows);
    uint8_t* out = Dest->ScanLine(static_cast<int32_t>(y)) + 3 * x0;
    for (size_t i = 0; i < nx; ++i, out += 3) {
      uint32_t c[3] = {0, 0, 0};
      const size_t k0 = static_cast<size_t>(3 * (bx0[i] - sl)), k1 = static_cast<size_t>(3 * (bx1[i] - sl));
      if (single) {
        for (size_t k = k0; k < k1; k += 3) c[0] += single[k], c[1] += single[k + 1], c[2] += single[k + 2];
      } else {
        for (size_t k = k0; k < k1; k += 3) c[0] += rowSums[k], c[1] += rowSums[k + 1], c[2] += rowSums[k + 2];
      }
      const uint32_t n = rows * static_cast<uint32_t>(bx1[i] - bx0[i]);
      for (int ch = 0; ch < 3; ++ch) {
        const uint64_t x = uint64_t{c[ch]} + n / 2;
        out[ch] = static_cast<uint8_t>(m[i] != 0 ? (x * m[i]) >> 40 : x / n);
      }
    }
  }
}

void IETransitionPlg(TBitmap* Dest, const TPoint Points[3], TBitmap* Src, int32_t XSrc, int32_t YSrc, int32_t W,
                     int32_t H) {
  const bool plain = Dest != Src && W > 0 && H > 0 && !Dest->Canvas()->HasClipRegion() &&
                     Dest->PixelFormat() == pf24bit && Src->PixelFormat() == pf24bit && XSrc >= 0 && YSrc >= 0 &&
                     int64_t{XSrc} + W <= Src->Width() && int64_t{YSrc} + H <= Src->Height();
  if (!plain) {
    PlgBlt(Dest->Canvas(), Points, Src->Canvas(), XSrc, YSrc, W, H);
    return;
  }
  const double p0x = Points[0].X, p0y = Points[0].Y;
  const double ax = Points[1].X - p0x, ay = Points[1].Y - p0y;  // per source width
  const double bx = Points[2].X - p0x, by = Points[2].Y - p0y;  // per source height
  const double det = ax * by - ay * bx;
  if (std::fabs(det) < 1e-12) return;
  const TPoint corners[4] = {Points[0], Points[1],
                             TPoint{Points[1].X + Points[2].X - Points[0].X, Points[1].Y + Points[2].Y - Points[0].Y},
                             Points[2]};
  const TRegion area = CreatePolygonRgn(corners, WINDING);
  const int32_t DW = Dest->Width(), DH = Dest->Height();
  for (const TRect& r : area.Rects()) {
    const int32_t l = std::max(r.Left, 0), rt = std::min(r.Right, DW);
    for (int32_t y = std::max(r.Top, 0); y < std::min(r.Bottom, DH); ++y) {
      uint8_t* d = Dest->ScanLine(y);
      for (int32_t x = l; x < rt; ++x) {
        const double dx = x + 0.5 - p0x, dy = y + 0.5 - p0y;
        const double u = (dx * by - dy * bx) / det, v = (ax * dy - ay * dx) / det;
        const int64_t sx = static_cast<int64_t>(std::floor(u * W));
        const int64_t sy = static_cast<int64_t>(std::floor(v * H));
        if (sx < 0 || sx >= W || sy < 0 || sy >= H) continue;
        const uint8_t* s = Src->ScanLine(static_cast<int32_t>(YSrc + sy)) + 3 * (XSrc + sx);
        uint8_t* o = d + 3 * x;
        o[0] = s[0], o[1] = s[1], o[2] = s[2];
      }
    }
  }
}

}  // namespace ie
