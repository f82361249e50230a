#include "imaging/processing/transitionblit.h"

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <vector>

#include "imaging/model/threadpool.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/blit.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/region.h"

namespace ie {
using namespace plat;

namespace {

// One destination row of the box filter: the rounded mean of the columns
// [bx0[i], bx1[i]) of Row (pixels or column sums of Rows source rows, from
// column Left on), by the reciprocals M (0: a division), each byte then
// mapped through Lut when there is one.
template <class T, bool kLut>
void BoxRow(const T* Row, const int32_t* bx0, const int32_t* bx1, int32_t Left, size_t nx, uint32_t Rows,
            const uint64_t* M, const TIETransitionLut* Lut, uint8_t* Out) {
  for (size_t i = 0; i < nx; ++i, Out += 3) {
    uint32_t c0 = 0, c1 = 0, c2 = 0;
    const T* p = Row + 3 * static_cast<size_t>(bx0[i] - Left);
    const T* e = Row + 3 * static_cast<size_t>(bx1[i] - Left);
    for (; p < e; p += 3) c0 += p[0], c1 += p[1], c2 += p[2];
    const uint32_t n = Rows * static_cast<uint32_t>(bx1[i] - bx0[i]);
    const uint64_t m = M[i];
    uint8_t o0, o1, o2;
    if (m != 0) {
      o0 = static_cast<uint8_t>(((uint64_t{c0} + n / 2) * m) >> 40);
      o1 = static_cast<uint8_t>(((uint64_t{c1} + n / 2) * m) >> 40);
      o2 = static_cast<uint8_t>(((uint64_t{c2} + n / 2) * m) >> 40);
    } else {
      o0 = static_cast<uint8_t>((uint64_t{c0} + n / 2) / n);
      o1 = static_cast<uint8_t>((uint64_t{c1} + n / 2) / n);
      o2 = static_cast<uint8_t>((uint64_t{c2} + n / 2) / n);
    }
    if constexpr (kLut) o0 = (*Lut)[0][o0], o1 = (*Lut)[1][o1], o2 = (*Lut)[2][o2];
    Out[0] = o0, Out[1] = o1, Out[2] = o2;
  }
}

}  // namespace

bool TIETransitionStretcher::Prepare(TBitmap* Dest, int32_t X, int32_t Y, int32_t W, int32_t H, TBitmap* Src,
                                     int32_t XSrc, int32_t YSrc, int32_t WSrc, int32_t HSrc, bool Halftone) {
  fDest = Dest, fSrc = Src, fY = Y, fH = H, fYSrc = YSrc, fHSrc = HSrc;
  fY0 = fY1 = 0;
  fMinBox = fMaxBox = 0;
  fMeans.clear();
  if (W == 0 || H == 0 || WSrc == 0 || HSrc == 0) return true;
  const bool plain = Dest != Src && W > 0 && H > 0 && WSrc > 0 && HSrc > 0 && !Dest->Canvas()->HasClipRegion() &&
                     Dest->PixelFormat() == pf24bit && Src->PixelFormat() == pf24bit && XSrc >= 0 && YSrc >= 0 &&
                     int64_t{XSrc} + WSrc <= Src->Width() && int64_t{YSrc} + HSrc <= Src->Height();
  if (!plain) return false;
  const int64_t x0 = std::max<int64_t>(X, 0), x1 = std::min<int64_t>(int64_t{X} + W, Dest->Width());
  const int64_t y0 = std::max<int64_t>(Y, 0), y1 = std::min<int64_t>(int64_t{Y} + H, Dest->Height());
  if (x0 >= x1 || y0 >= y1) return true;
  fX0 = static_cast<int32_t>(x0);
  fY0 = static_cast<int32_t>(y0), fY1 = static_cast<int32_t>(y1);
  fBox = Halftone && (WSrc > W || HSrc > H);
  const size_t nx = static_cast<size_t>(x1 - x0);
  // Per destination column: the source box [bx0, bx1) or the nearest column.
  fBx0.assign(nx, 0);
  fBx1.assign(nx, 0);
  for (size_t i = 0; i < nx; ++i) {
    const int64_t d = static_cast<int64_t>(x0) + static_cast<int64_t>(i) - X;
    if (fBox) {
      int64_t b0 = d * WSrc / W, b1 = (d + 1) * WSrc / W;
      if (b1 <= b0) b1 = b0 + 1;
      fBx0[i] = static_cast<int32_t>(XSrc + b0);
      fBx1[i] = static_cast<int32_t>(XSrc + b1);
      fMaxBox = std::max(fMaxBox, static_cast<int32_t>(b1 - b0));
      fMinBox = i == 0 ? static_cast<int32_t>(b1 - b0) : std::min(fMinBox, static_cast<int32_t>(b1 - b0));
    } else {
      fBx0[i] = static_cast<int32_t>(XSrc + (d * 2 + 1) * WSrc / (2 * W));
    }
  }
  fWork = static_cast<int64_t>(nx) * (y1 - y0) *
          (fBox ? std::max<int64_t>(WSrc / W, 1) * std::max<int64_t>(HSrc / H, 1) : 1);
  return true;
}

// The box filter keeps column sums of the box rows, then takes the box of
// each destination column. The rounded mean (sum + n / 2) / n is a
// multiplication by a reciprocal of 40 bits, exact for sums below 256 n when
// n < 65536 (a division otherwise); the reciprocals are kept for the last
// two (stretcher, row count) pairs.
const std::vector<uint64_t>& TIETransitionStretcher::TScratch::Reciprocals(const TIETransitionStretcher& S,
                                                                           uint32_t BoxRows) {
  for (TRecip& r : Recip)
    if (r.Owner == &S && r.Rows == BoxRows) return r.M;
  TRecip& r = Recip[Which];
  Which ^= 1;
  r.Owner = &S;
  r.Rows = BoxRows;
  r.M.resize(S.fBx0.size());
  for (size_t i = 0; i < r.M.size(); ++i) {
    const uint64_t n = uint64_t{BoxRows} * static_cast<uint64_t>(S.fBx1[i] - S.fBx0[i]);
    r.M[i] = n < 65536 ? (uint64_t{1} << 40) / n + 1 : 0;
  }
  return r.M;
}

void TIETransitionStretcher::PrepareMeans(const TIETransitionLut* Lut) {
  fMeansLut = Lut;
  fMeans.clear();
  fMeansOffset.assign(static_cast<size_t>(kMaxTableBox) + 1, 0);
  if (!fBox || fMaxBox > kMaxTableBox) return;
  for (int32_t k = fMinBox; k <= fMaxBox; ++k) {
    fMeansOffset[static_cast<size_t>(k)] = fMeans.size();
    for (int ch = 0; ch < 3; ++ch)
      for (uint32_t c = 0; c <= 255u * static_cast<uint32_t>(k); ++c) {
        const uint8_t v = static_cast<uint8_t>((c + static_cast<uint32_t>(k) / 2) / static_cast<uint32_t>(k));
        fMeans.push_back(Lut ? (*Lut)[ch][v] : v);
      }
  }
}

void TIETransitionStretcher::Row(int32_t y, TScratch& Scratch, const TIETransitionLut* Lut) const {
  if (y < fY0 || y >= fY1) return;
  const size_t nx = fBx0.size();
  uint8_t* out = fDest->ScanLine(y) + 3 * int64_t{fX0};
  if (!fBox) {
    const int64_t sy = fYSrc + ((int64_t{y} - fY) * 2 + 1) * fHSrc / (2 * int64_t{fH});
    const uint8_t* s = fSrc->ScanLine(static_cast<int32_t>(sy));
    for (size_t i = 0; i < nx; ++i, out += 3) {
      const uint8_t* p = s + 3 * static_cast<int64_t>(fBx0[i]);
      if (Lut)
        out[0] = (*Lut)[0][p[0]], out[1] = (*Lut)[1][p[1]], out[2] = (*Lut)[2][p[2]];
      else
        out[0] = p[0], out[1] = p[1], out[2] = p[2];
    }
    return;
  }
  const int64_t d = int64_t{y} - fY;
  int64_t b0 = d * fHSrc / fH, b1 = (d + 1) * fHSrc / fH;
  if (b1 <= b0) b1 = b0 + 1;
  const uint32_t boxRows = static_cast<uint32_t>(b1 - b0);
  const uint64_t* m = Scratch.Reciprocals(*this, boxRows).data();
  const int32_t sl = fBx0.front();
  auto emit = [&](const auto* row) {
    if (Lut)
      BoxRow<std::remove_cvref_t<decltype(*row)>, true>(row, fBx0.data(), fBx1.data(), sl, nx, boxRows, m, Lut, out);
    else
      BoxRow<std::remove_cvref_t<decltype(*row)>, false>(row, fBx0.data(), fBx1.data(), sl, nx, boxRows, m, Lut,
                                                         out);
  };
  if (boxRows == 1) {
    const uint8_t* row = fSrc->ScanLine(static_cast<int32_t>(fYSrc + b0)) + 3 * static_cast<int64_t>(sl);
    if (!fMeans.empty() && fMeansLut == Lut) {
      // Narrow boxes of one row: the (shaded) mean of each possible sum
      // from a table (the same values: the mean is exact, see above).
      for (size_t i = 0; i < nx; ++i, out += 3) {
        const int32_t k = fBx1[i] - fBx0[i];
        const uint8_t* p = row + 3 * static_cast<size_t>(fBx0[i] - sl);
        const uint8_t* e = p + 3 * static_cast<size_t>(k);
        uint32_t c0 = 0, c1 = 0, c2 = 0;
        for (; p < e; p += 3) c0 += p[0], c1 += p[1], c2 += p[2];
        const uint8_t* tab = fMeans.data() + fMeansOffset[static_cast<size_t>(k)];
        const size_t span = 255 * static_cast<size_t>(k) + 1;
        out[0] = tab[c0], out[1] = tab[span + c1], out[2] = tab[2 * span + c2];
      }
      return;
    }
    emit(row);
    return;
  }
  Scratch.Sums.assign(static_cast<size_t>(3 * (fBx1.back() - sl)), 0u);
  uint32_t* sums = Scratch.Sums.data();
  const size_t ns = Scratch.Sums.size();
  for (int64_t sy = fYSrc + b0; sy < fYSrc + b1; ++sy) {
    const uint8_t* s = fSrc->ScanLine(static_cast<int32_t>(sy)) + 3 * static_cast<int64_t>(sl);
    for (size_t k = 0; k < ns; ++k) sums[k] += s[k];
  }
  emit(static_cast<const uint32_t*>(sums));
}

void IETransitionStretch(TBitmap* Dest, int32_t X, int32_t Y, int32_t W, int32_t H, TBitmap* Src, int32_t XSrc,
                         int32_t YSrc, int32_t WSrc, int32_t HSrc, bool Halftone) {
  TIETransitionStretcher s;
  if (!s.Prepare(Dest, X, Y, W, H, Src, XSrc, YSrc, WSrc, HSrc, Halftone)) {
    TCanvas* dc = Dest->Canvas();
    const int32_t old = dc->SetStretchBltMode(Halftone ? HALFTONE : COLORONCOLOR);
    StretchBlt(dc, X, Y, W, H, Src->Canvas(), XSrc, YSrc, WSrc, HSrc, SRCCOPY);
    dc->SetStretchBltMode(old);
    return;
  }
  // Destination rows are independent: pieces of rows go to the processor
  // cores, each piece with its own sums, so the pixels do not depend on the
  // number of threads.
  s.PrepareMeans(nullptr);
  const int32_t threads = IEBandThreads(s.Work());
  IERunPieces(s.RowTo() - s.RowFrom(), threads, 4 * threads, [&](int32_t First, int32_t Number) {
    TIETransitionStretcher::TScratch scratch;
    for (int32_t y = s.RowFrom() + First; y < s.RowFrom() + First + Number; ++y) s.Row(y, scratch);
  });
}

bool TIETransitionPlgCopy::Prepare(TBitmap* Dest, const TPoint Points[3], TBitmap* Src, int32_t XSrc, int32_t YSrc,
                                   int32_t W, int32_t H) {
  fDest = Dest, fW = W, fH = H;
  fTop = fBottom = 0;
  fRects.clear();
  const bool plain = Dest != Src && W > 0 && H > 0 && !Dest->Canvas()->HasClipRegion() &&
                     Dest->PixelFormat() == pf24bit && Src->PixelFormat() == pf24bit && XSrc >= 0 && YSrc >= 0 &&
                     int64_t{XSrc} + W <= Src->Width() && int64_t{YSrc} + H <= Src->Height();
  if (!plain) return false;
  fP0x = Points[0].X, fP0y = Points[0].Y;
  fAx = Points[1].X - fP0x, fAy = Points[1].Y - fP0y;  // per source width
  fBx = Points[2].X - fP0x, fBy = Points[2].Y - fP0y;  // per source height
  fDet = fAx * fBy - fAy * fBx;
  if (std::fabs(fDet) < 1e-12) return true;
  const TPoint corners[4] = {Points[0], Points[1],
                             TPoint{Points[1].X + Points[2].X - Points[0].X, Points[1].Y + Points[2].Y - Points[0].Y},
                             Points[2]};
  const TRegion area = CreatePolygonRgn(corners, WINDING);
  const int32_t DW = Dest->Width(), DH = Dest->Height();
  // The region's rectangles (they do not overlap) cut to the frame.
  int32_t top = DH, bottom = 0;
  for (const TRect& r : area.Rects()) {
    const TRect c{std::max(r.Left, 0), std::max(r.Top, 0), std::min(r.Right, DW), std::min(r.Bottom, DH)};
    if (c.Left >= c.Right || c.Top >= c.Bottom) continue;
    fRects.push_back(c);
    top = std::min(top, c.Top), bottom = std::max(bottom, c.Bottom);
  }
  if (fRects.empty()) return true;
  fTop = top, fBottom = bottom;
  fSrcRows.resize(static_cast<size_t>(H));
  for (int32_t i = 0; i < H; ++i) fSrcRows[static_cast<size_t>(i)] = Src->ScanLine(YSrc + i) + 3 * int64_t{XSrc};
  return true;
}

void TIETransitionPlgCopy::Rows(int32_t RowFrom, int32_t RowTo) const {
  const int32_t r0 = std::max(RowFrom, fTop), r1 = std::min(RowTo, fBottom);
  if (r0 >= r1) return;
  std::vector<double> fu, fv;
  for (const TRect& r : fRects) {
    if (r.Bottom <= r0 || r.Top >= r1) continue;
    const int32_t l = r.Left;
    const size_t n = static_cast<size_t>(r.Right - r.Left);
    fu.resize(n), fv.resize(n);
    for (int32_t y = std::max(r.Top, r0); y < std::min(r.Bottom, r1); ++y) {
      // The source position of each pixel centre first (a loop without
      // branches the compiler turns into vector divisions), then the copy.
      const double dy = y + 0.5 - fP0y;
      for (size_t i = 0; i < n; ++i) {
        const double dx = static_cast<double>(l + static_cast<int32_t>(i)) + 0.5 - fP0x;
        fu[i] = (dx * fBy - dy * fBx) / fDet * fW;
        fv[i] = (fAx * dy - fAy * dx) / fDet * fH;
      }
      uint8_t* o = fDest->ScanLine(y) + 3 * int64_t{l};
      for (size_t i = 0; i < n; ++i, o += 3) {
        // floor(u W) lies in [0, W) exactly when u W does, and there the
        // truncation is the floor (no call into the maths library).
        const double u = fu[i], v = fv[i];
        if (!(u >= 0 && u < fW && v >= 0 && v < fH)) continue;
        const uint8_t* sp = fSrcRows[static_cast<size_t>(v)] + 3 * static_cast<int64_t>(u);
        o[0] = sp[0], o[1] = sp[1], o[2] = sp[2];
      }
    }
  }
}

void IETransitionPlg(TBitmap* Dest, const TPoint Points[3], TBitmap* Src, int32_t XSrc, int32_t YSrc, int32_t W,
                     int32_t H) {
  TIETransitionPlgCopy c;
  if (!c.Prepare(Dest, Points, Src, XSrc, YSrc, W, H)) {
    PlgBlt(Dest->Canvas(), Points, Src->Canvas(), XSrc, YSrc, W, H);
    return;
  }
  // Rows go to the processor cores in pieces.
  const int32_t threads = IEBandThreads(c.Work());
  IERunPieces(c.RowTo() - c.RowFrom(), threads, 4 * threads, [&](int32_t First, int32_t Number) {
    c.Rows(c.RowFrom() + First, c.RowFrom() + First + Number);
  });
}

}  // namespace ie
