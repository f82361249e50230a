// The selection mask: copying pixels through the mask and the views' drawing
// (inverted selection, marching ants, shaded outer area).
#include <algorithm>
#include <cmath>
#include <cstring>

#include "imaging/model/iebitmap.h"
#include "imaging/model/iemask.h"
#include "imaging/routines/pixelhelpers.h"
#include "platform/graphics/blit.h"
#include "platform/graphics/graphicsobjects.h"

namespace ie {

namespace {

// d + floor((s - d) x m / 256).
inline uint8_t Blend(int s, int d, int m) { return static_cast<uint8_t>(d + (((s - d) * m) >> 8)); }

// The part of the box that both bitmaps cover at their offsets: rows and
// columns of the mask. False when nothing is left.
struct TCopyRange {
  int32_t x1, y1, x2, y2;  // mask coordinates, inclusive
  int32_t sx, sy, dx, dy;  // subtracted to reach Source and Dest
};

// Starts from the mask's bounding box, applies an offset for each flag that is set, then clips the
// box to both bitmaps. The copy loops index scan lines without further checks, so they depend on
// the range returned here.
bool CopyRange(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t sw, int32_t sh, int32_t dw, int32_t dh,
               bool dstonlymask, bool srconlymask, TCopyRange& r) {
  if (X2 < X1 && Y2 < Y1) return false;
  if (X1 == 2147483647) return false;
  // With a flag set, pixel (0,0) of that bitmap stands for the box corner (X1,Y1); without it the
  // bitmap is addressed at the mask's own coordinates. For X1 = 10 with srconlymask, mask column
  // 12 is read from source column 2.
  r.sx = srconlymask ? X1 : 0;
  r.sy = srconlymask ? Y1 : 0;
  r.dx = dstonlymask ? X1 : 0;
  r.dy = dstonlymask ? Y1 : 0;
  r.x1 = X1;
  r.y1 = Y1;
  r.x2 = X2;
  r.y2 = Y2;
  if (srconlymask) {
    // The ends are inclusive, hence the sizes minus one: a box of columns 10..19 with a source 5
    // wide ends at 10 + 4 = 14.
    r.x2 = X1 + std::min({X2 - X1, sw - 1, dw - 1});
    r.y2 = Y1 + std::min({Y2 - Y1, sh - 1, dh - 1});
  }
  // Whatever the flags, no pixel is read or written outside a bitmap.
  r.x1 = std::max({r.x1, r.sx, r.dx});
  r.y1 = std::max({r.y1, r.sy, r.dy});
  // Summed in 64 bits because offset plus width can exceed int32; the minimum with r.x2 brings the
  // value back into range before the cast.
  r.x2 = static_cast<int32_t>(std::min<int64_t>({r.x2, int64_t{r.sx} + sw - 1, int64_t{r.dx} + dw - 1}));
  r.y2 = static_cast<int32_t>(std::min<int64_t>({r.y2, int64_t{r.sy} + sh - 1, int64_t{r.dy} + dh - 1}));
  // A bitmap of width 0 gives an x2 of sx - 1, which lies below x1 and is refused here, as is a
  // box that misses either bitmap.
  return r.x1 <= r.x2 && r.y1 <= r.y2;
}

}  // namespace

// ---------------------------------------------------------------- copies

void TIEMask::CopyIEBitmap(TIEBitmap* Dest, TIEBitmap* Source, bool dstonlymask, bool srconlymask,
                           bool UseAlphaChannel) {
  if (!Dest || !Source) return;
  // Has to come before fBits and Row() are used. fBits may still be empty afterwards, so it is
  // tested as well.
  EnsureBits();
  const TIEPixelFormat pf = Source->PixelFormat();
  TCopyRange r;
  // The loops move raw samples without conversion, so both formats must be equal. A mismatch or an
  // empty range skips just the colour copy; the alpha copy at the end is still attempted.
  if (!fBits.empty() && pf == Dest->PixelFormat() && pf != ie32RGB && pf != ieVirtual && pf != ienull &&
      CopyRange(fX1, fY1, fX2, fY2, Source->Width(), Source->Height(), Dest->Width(), Dest->Height(), dstonlymask,
                srconlymask, r)) {
    const bool eight = fBitsperpixel == 8;
    const bool typed = pf == ie16g || pf == ie32f || pf == ieCMYK || pf == ie48RGB || pf == ieCIELab;
    // An 8-bit mask needs Blend, which works on bytes, so the typed formats are left uncopied
    // under such a mask. This also means that the typed branch can read the mask with IEGetBit,
    // since it runs with bit masks alone.
    const bool supported = !eight || pf == ie24RGB || pf == ie8g || pf == ie8p || pf == ie1g;
    for (int32_t y = r.y1; supported && y <= r.y2; ++y) {
      const uint8_t* m = Row(y);
      if (typed) {
        for (int32_t x = r.x1; x <= r.x2; ++x) {
          if (!IEGetBit(m, x)) continue;
          const int32_t sx = x - r.sx, sy = y - r.sy, dx = x - r.dx, dy = y - r.dy;
          switch (pf) {
            case ie16g: Dest->SetPixels_ie16g(dx, dy, Source->GetPixels_ie16g(sx, sy)); break;
            case ie32f: Dest->SetPixels_ie32f(dx, dy, Source->GetPixels_ie32f(sx, sy)); break;
            case ieCMYK: Dest->SetPixels_ieCMYK(dx, dy, Source->GetPixels_ieCMYK(sx, sy)); break;
            case ie48RGB: Dest->SetPixels_ie48RGB(dx, dy, Source->GetPixels_ie48RGB(sx, sy)); break;
            case ieCIELab: Dest->SetPixels_ieCIELab(dx, dy, Source->GetPixels_ieCIELab(sx, sy)); break;
            default: break;
          }
        }
        continue;
      }
      const auto* s = static_cast<const uint8_t*>(Source->GetScanLine(y - r.sy));
      auto* d = static_cast<uint8_t*>(Dest->GetScanLine(y - r.dy));
      for (int32_t x = r.x1; x <= r.x2; ++x) {
        // Brings both mask depths to one weight from 0 to 255; weight 0 leaves the destination
        // pixel as it is.
        const int v = eight ? m[x] : (IEGetBit(m, x) ? 255 : 0);
        if (v == 0) continue;
        const int64_t sx = x - r.sx, dx = x - r.dx;
        switch (pf) {
          case ie24RGB:
            // A bit mask copies the bytes exactly. Blend would not: at weight 255, 200 over 100
            // gives 100 + (100 x 255 >> 8) = 199.
            if (!eight) {
              std::memcpy(d + dx * 3, s + sx * 3, 3);
            } else {
              for (int k = 0; k < 3; ++k) d[dx * 3 + k] = Blend(s[sx * 3 + k], d[dx * 3 + k], v);
            }
            break;
          case ie8g:
          case ie8p: d[dx] = eight ? Blend(s[sx], d[dx], v) : s[sx]; break;
          // A single bit cannot be blended, so a nonzero weight copies it whole.
          case ie1g: IESetBit(d, dx, IEGetBit(s, sx)); break;
          default: break;
        }
      }
    }
  }
  if (UseAlphaChannel) CopyIEBitmapAlpha(Dest, Source, dstonlymask, srconlymask);
}

// Unlike the colour copy, this also writes where the mask is not selected: inside the copied range
// those alpha values become 0, while selected ones take the source's alpha. Alpha outside the
// range is kept.
void TIEMask::CopyIEBitmapAlpha(TIEBitmap* Dest, TIEBitmap* Source, bool dstonlymask, bool srconlymask) {
  if (!Dest || !Source) return;
  EnsureBits();
  TCopyRange r;
  if (fBits.empty() || !CopyRange(fX1, fY1, fX2, fY2, Source->Width(), Source->Height(), Dest->Width(), Dest->Height(),
                                  dstonlymask, srconlymask, r))
    return;
  TIEBitmap* da = Dest->AlphaChannel();
  if (!da) return;
  TIEBitmap* sa = Source->AlphaChannelOpt();
  // Used as each source row when the source has no alpha channel, which makes it count as opaque.
  // One source width is enough, because CopyRange keeps x - r.sx below it.
  std::vector<uint8_t> opaque(static_cast<size_t>(std::max(Source->Width(), 1)), 255);
  for (int32_t y = r.y1; y <= r.y2; ++y) {
    const uint8_t* m = Row(y);
    const uint8_t* s = sa ? static_cast<const uint8_t*>(sa->GetScanLine(y - r.sy)) : opaque.data();
    auto* d = static_cast<uint8_t*>(da->GetScanLine(y - r.dy));
    for (int32_t x = r.x1; x <= r.x2; ++x) {
      const uint8_t a = s[x - r.sx];
      // The mask weight acts as a ceiling, not a factor: source alpha 200 becomes 120 under weight
      // 120 and stays 200 under weight 255.
      if (fBitsperpixel == 8)
        d[x - r.dx] = m[x] ? std::min(a, m[x]) : 0;
      else
        d[x - r.dx] = IEGetBit(m, x) ? a : 0;
    }
  }
  // The rows may now hold values below 255. If the channel stayed marked full, TIEVirtualImageList
  // would store that flag and FillBitmap would then ignore the alpha rows.
  da->SetFull(false);
}

// The TBitmap counterpart of CopyIEBitmap, with the same range and weights but no alpha step. It
// does nothing unless both bitmaps are 24-bit or both are 1-bit.
void TIEMask::CopyBitmap(TBitmap* Dest, TBitmap* Source, bool dstonlymask, bool srconlymask) {
  if (!Dest || !Source) return;
  EnsureBits();
  const TPixelFormat pf = Source->PixelFormat();
  if (pf != Dest->PixelFormat() || (pf != pf24bit && pf != pf1bit)) return;
  TCopyRange r;
  if (fBits.empty() || !CopyRange(fX1, fY1, fX2, fY2, Source->Width(), Source->Height(), Dest->Width(), Dest->Height(),
                                  dstonlymask, srconlymask, r))
    return;
  for (int32_t y = r.y1; y <= r.y2; ++y) {
    const uint8_t* m = Row(y);
    const uint8_t* s = Source->ScanLine(y - r.sy);
    uint8_t* d = Dest->ScanLine(y - r.dy);
    for (int32_t x = r.x1; x <= r.x2; ++x) {
      const int v = fBitsperpixel == 8 ? m[x] : (IEGetBit(m, x) ? 255 : 0);
      if (v == 0) continue;
      const int64_t sx = x - r.sx, dx = x - r.dx;
      if (pf == pf1bit) {
        IESetBit(d, dx, IEGetBit(s, sx));
      } else if (fBitsperpixel == 1) {
        std::memcpy(d + dx * 3, s + sx * 3, 3);
      } else {
        for (int k = 0; k < 3; ++k) d[dx * 3 + k] = Blend(s[sx * 3 + k], d[dx * 3 + k], v);
      }
    }
  }
}

// ---------------------------------------------------------------- drawing

namespace {

// 14-bit fixed-point step of a mask extent over a destination extent; at
// least 1, so that an extreme zoom (more than 16384 destination pixels per
// mask pixel) neither divides by zero nor stops.
inline int64_t Step14(int32_t dMask, int32_t dDst) {
  // Mask pixels advanced per destination pixel, times 16384. A mask extent of 100 over 400
  // destination pixels gives 4096, so destination column 10 reads mask column 4096 x 10 >> 14 = 2.
  return std::max<int64_t>(static_cast<int64_t>(static_cast<double>(dMask) / dDst * 16384.0), 1);
}

// Trunc(color x a + old x (1 - a)), kept within a byte for weights outside 0..1.
inline uint8_t Mix(uint8_t color, uint8_t old, double a) {
  // The clamp must precede the cast, because converting a double outside the byte range to uint8_t
  // is undefined.
  return static_cast<uint8_t>(std::clamp(std::trunc(color * a + old * (1 - a)), 0.0, 255.0));
}

}  // namespace

// Reads the copy left by the last StretchMaskRect call, with coordinates counted from the
// destination corner. Positions outside the copy count as unselected, so neighbour tests at its
// border need no bounds checks of their own.
bool TIEMask::TmpPixel(int32_t row, int32_t col) const {
  if (row < 0 || col < 0 || row >= fTmpBmpHeight || col >= fTmpBmpWidth) return false;
  const uint8_t* r = fTmpBmp.data() + static_cast<int64_t>(fTmpBmpRowlen) * row;
  return fBitsperpixel == 8 ? r[col] != 0 : IEGetBit(r, col);
}

// Fills fTmpBmp with a nearest-pixel copy of a mask rectangle at destination size, cut to capW by
// capH. The scale comes from the full extents, so the cut does not shift pixels. Returns false for
// unusable extents; an empty mask gives true and a copy of zeros.
bool TIEMask::StretchMaskRect(int32_t dxDst, int32_t dyDst, int32_t xMask, int32_t yMask, int32_t dxMask,
                              int32_t dyMask, int64_t capW, int64_t capH) {
  if (dxDst < 1 || dyDst < 1 || dxMask < 1 || dyMask < 1 || fWidth < 1 || fHeight < 1) return false;
  const int32_t bpp = fBitsperpixel == 8 ? 8 : 1;
  // A huge zoom may ask for a destination far larger than anything shown:
  // only the part that can be drawn is kept.
  const int32_t cw = static_cast<int32_t>(std::clamp<int64_t>(capW, 1, dxDst));
  const int32_t ch = static_cast<int32_t>(std::clamp<int64_t>(capH, 1, dyDst));
  if (cw != fTmpBmpWidth || ch != fTmpBmpHeight || fTmpBmp.empty()) {
    const int64_t rl = IEBitmapRowLen(cw, bpp, 32);
    // Gives the old buffer back before the new one is allocated, so that two large copies are not
    // held at once.
    std::vector<uint8_t>().swap(fTmpBmp);
    try {
      fTmpBmp.assign(static_cast<size_t>(rl * ch), 0);
    } catch (const std::bad_alloc&) {
      // With the sizes at 0, TmpPixel answers false and the next call allocates again instead of
      // trusting a buffer that is gone.
      fTmpBmpWidth = fTmpBmpHeight = fTmpBmpRowlen = 0;
      throw EOutOfMemory("Out of memory");
    }
    fTmpBmpWidth = cw;
    fTmpBmpHeight = ch;
    fTmpBmpRowlen = static_cast<int32_t>(rl);
  } else {
    // The loops below write just the area of the selection box, so pixels from the previous call
    // would otherwise remain.
    std::fill(fTmpBmp.begin(), fTmpBmp.end(), 0);
  }
  if (fBits.empty() || IsEmpty()) return true;
  const int64_t xs = Step14(dxMask, dxDst);
  const int64_t ys = Step14(dyMask, dyDst);
  const double zx = static_cast<double>(dxDst) / dxMask;
  const double zy = static_cast<double>(dyDst) / dyMask;
  // Limits the work to the destination rows and columns where the selection box lands. A box
  // starting at mask row 10, with yMask 0 and zoom 2, starts at row 20.
  const int64_t r0 = std::max<int64_t>(static_cast<int64_t>((fY1 - int64_t{yMask}) * zy), 0);
  const int64_t r1 = std::min<int64_t>(static_cast<int64_t>((fY2 - int64_t{yMask} + 1) * zy), ch - 1);
  const int64_t c0 = std::max<int64_t>(static_cast<int64_t>((fX1 - int64_t{xMask}) * zx), 0);
  const int64_t c1 = std::min<int64_t>(static_cast<int64_t>((fX2 - int64_t{xMask} + 1) * zx), cw - 1);
  if (c1 < c0) return true;
  // Source column of each destination column; -1 outside the mask.
  std::vector<int32_t> col(static_cast<size_t>(c1 - c0 + 1));
  for (int64_t c = c0; c <= c1; ++c) {
    const int64_t sx = xMask + ((xs * c) >> 14);
    col[static_cast<size_t>(c - c0)] = (sx >= 0 && sx < fWidth) ? static_cast<int32_t>(sx) : -1;
  }
  for (int64_t r = r0; r <= r1; ++r) {
    // The range can reach one mask row past the selection, which is fHeight when the selection
    // touches the bottom; the minimum keeps Row() inside the mask.
    const int64_t sy = std::min<int64_t>(fHeight - 1, yMask + ((ys * r) >> 14));
    if (sy < 0) continue;
    const uint8_t* s = Row(static_cast<int32_t>(sy));
    uint8_t* d = fTmpBmp.data() + static_cast<int64_t>(fTmpBmpRowlen) * r;
    for (int64_t c = c0; c <= c1; ++c) {
      const int32_t sx = col[static_cast<size_t>(c - c0)];
      if (sx < 0) continue;
      if (bpp == 8)
        d[c] = s[sx];
      else if (IEGetBit(s, sx))
        IESetBit(d, c, true);
    }
  }
  return true;
}

void TIEMask::InvertCanvas(TCanvas* Dest, int32_t xDst, int32_t yDst, int32_t dxDst, int32_t dyDst, int32_t xMask,
                           int32_t yMask, int32_t dxMask, int32_t dyMask) {
  if (!Dest || fBitsperpixel != 1 || IsEmpty()) return;
  EnsureBits();
  if (fBits.empty()) return;
  fBitmapInfoHeader1.biWidth = fWidth;
  fBitmapInfoHeader1.biHeight = fHeight;
  // The source row is counted from the bottom, since a DIB of positive height stores its bottom
  // row first: with fHeight 100, yMask 10 and dyMask 20 it is 70. SRCINVERT XORs, so repeating the
  // call with an unchanged mask restores the canvas.
  StretchDIBits(Dest, xDst, yDst, dxDst, dyDst, xMask, fHeight - dyMask - yMask, dxMask, dyMask, fBits.data(),
                static_cast<int64_t>(fBits.size()), &fBitmapInfoHeader1, sizeof(fBitmapInfoHeader1), DIB_RGB_COLORS,
                SRCINVERT);
}

// Stretches the mask to destination size, then paints the selected pixels that have an unselected
// neighbour. The line therefore lies on the inside of the selection and stays one destination
// pixel wide at any zoom.
void TIEMask::DrawOutline(TCanvas* Dest, int32_t xDst, int32_t yDst, int32_t dxDst, int32_t dyDst, int32_t xMask,
                          int32_t yMask, int32_t dxMask, int32_t dyMask, int32_t AniCounter, TColor Color1,
                          TColor Color2, TRect* actualRect) {
  if (!Dest || dxDst < 1 || dyDst < 1 || fX1 == MaxInt || fY1 == MaxInt) return;
  // A mask rectangle without extent shows nothing (and would divide by zero).
  if (dxMask < 1 || dyMask < 1) return;
  EnsureBits();
  const TColor c1 = IERGBToColor(IEColorToRGB(Color1));
  const TColor c2 = IERGBToColor(IEColorToRGB(Color2));
  const int64_t xs = Step14(dxMask, dxDst);
  const int64_t ys = Step14(dyMask, dyDst);
  // Maps the selection box to destination rows by dividing by the same step the stretch multiplies
  // with. At zoom 4 the step is 4096, so mask row 10 lands on 10 x 16384 / 4096 = 40.
  const int64_t row0 = std::max<int64_t>(((fY1 - int64_t{yMask}) * 16384) / ys, 0);
  const int64_t row1 = std::min<int64_t>(((fY2 - int64_t{yMask} + 1) * 16384) / ys + 1, dyDst - 1);
  const int64_t col0 = std::max<int64_t>(((fX1 - int64_t{xMask}) * 16384) / xs, 0);
  const int64_t col1 = std::min<int64_t>(((fX2 - int64_t{xMask} + 1) * 16384) / xs + 1, dxDst - 1);
  // Set before the canvas limits are tested, so the caller receives it even when nothing falls on
  // the canvas. The returns above leave it unchanged.
  if (actualRect)
    *actualRect = TRect{static_cast<int32_t>(xDst + col0 + 1), static_cast<int32_t>(yDst + row0 + 1),
                        static_cast<int32_t>(xDst + col1 - 1), static_cast<int32_t>(yDst + row1 - 1)};
  // Columns and rows beyond the canvas (plus one, for the neighbour test of
  // the last visible ones) are not needed.
  int64_t capW = dxDst, capH = dyDst;
  if (TBitmap* t = Dest->Target()) {
    // For a target 800 wide, viewport origin 0 and xDst 100 this gives 701. Without the extra
    // column, the last visible one would find an unselected neighbour beyond the copy and be
    // painted as an edge.
    capW = int64_t{t->Width()} - Dest->ViewportOrg().X - xDst + 1;
    capH = int64_t{t->Height()} - Dest->ViewportOrg().Y - yDst + 1;
    if (capW < 1 || capH < 1) return;
  }
  if (!StretchMaskRect(dxDst, dyDst, xMask, yMask, dxMask, dyMask, capW, capH)) return;
  Dest->Pen()->SetStyle(psSolid);
  Dest->Pen()->SetMode(pmCopy);
  // At the border of the view the neighbours are unknown, so these four flags tell whether the
  // selection ends there or continues out of sight. In the latter case no line is drawn along that
  // border.
  const bool rightInView = xMask + ((col1 * xs) >> 14) >= fX2 || dxMask == fWidth;
  const bool bottomInView = yMask + ((row1 * ys) >> 14) >= fY2 || dyMask == fHeight;
  const bool leftInView = xMask <= fX1;
  const bool topInView = yMask <= fY1;
  // The loops stop at the end of the copy, while row1 and col1 keep their values for the border
  // tests. A copy cut by the canvas is thus not mistaken for the selection's own last row or
  // column.
  const int64_t rowEnd = std::min<int64_t>(row1, fTmpBmpHeight - 1);
  const int64_t colEnd = std::min<int64_t>(col1, fTmpBmpWidth - 1);
  for (int64_t i = row0; i <= rowEnd; ++i) {
    for (int64_t j = col0; j <= colEnd; ++j) {
      if (!TmpPixel(static_cast<int32_t>(i), static_cast<int32_t>(j))) continue;
      bool draw;
      // The first matching border decides, so a corner pixel follows its column. Column 0 must be
      // handled here, because the neighbour test would read column -1 as unselected.
      if (j == 0) {
        draw = leftInView;
      } else if (j == col1) {
        draw = rightInView;
      } else if (i == 0) {
        draw = topInView;
      } else if (i == row1) {
        draw = bottomInView;
      } else {
        draw = false;
        const int64_t ia = std::max<int64_t>(i - 1, 0);
        const int64_t ib = std::min<int64_t>(i + 1, dyDst - 1);
        // Looks at the 3 x 3 block around the pixel and stops at the first unselected one;
        // diagonal neighbours count too.
        for (int64_t ii = ia; ii <= ib && !draw; ++ii)
          for (int64_t jj = j - 1; jj <= j + 1; ++jj)
            if (!TmpPixel(static_cast<int32_t>(ii), static_cast<int32_t>(jj))) {
              draw = true;
              break;
            }
      }
      if (!draw) continue;
      const int64_t X = xDst + j;
      const int64_t Y = yDst + i;
      // Diagonal stripes with a period of 8: with AniCounter 0, sums X + Y of 0..3 take Color2 and
      // 4..7 take Color1. Raising AniCounter by one moves the stripes by one pixel, and after 8
      // steps the pattern repeats.
      const bool second = ((X + Y + AniCounter) & 7) < 4;
      Dest->SetPixels(static_cast<int32_t>(X), static_cast<int32_t>(Y), second ? c2 : c1);
    }
  }
}

// Shades the unselected pixels of the mask's area directly in a 24-bit bitmap and leaves selected
// ones untouched. An AlphaBlend of -1 selects a grey dot pattern; other values mix in Color.
void TIEMask::DrawOuter(TBitmap* Dest, int32_t xDst, int32_t yDst, int32_t dxDst, int32_t dyDst, int32_t xMask,
                        int32_t yMask, int32_t dxMask, int32_t dyMask, int32_t AlphaBlend, TColor Color) {
  if (!Dest || dxDst < 1 || dyDst < 1 || fX1 == MaxInt || fY1 == MaxInt) return;
  if (dxMask < 1 || dyMask < 1 || Dest->PixelFormat() != pf24bit) return;
  EnsureBits();
  // A destination that starts above or left of Dest: move the start into the
  // mask keeping the scale.
  if (yDst < 0) {
    const int64_t k = std::llround(-static_cast<double>(yDst) * dyMask / dyDst);
    yMask = static_cast<int32_t>(std::clamp<int64_t>(yMask + k, INT32_MIN, INT32_MAX));
    dyMask = static_cast<int32_t>(std::clamp<int64_t>(dyMask + k, 1, INT32_MAX));
    dyDst = static_cast<int32_t>(std::clamp<int64_t>(int64_t{dyDst} - yDst, 1, INT32_MAX));
    yDst = 0;
  }
  if (xDst < 0) {
    const int64_t k = std::llround(-static_cast<double>(xDst) * dxMask / dxDst);
    xMask = static_cast<int32_t>(std::clamp<int64_t>(xMask + k, INT32_MIN, INT32_MAX));
    dxMask = static_cast<int32_t>(std::clamp<int64_t>(dxMask + k, 1, INT32_MAX));
    dxDst = static_cast<int32_t>(std::clamp<int64_t>(int64_t{dxDst} - xDst, 1, INT32_MAX));
    xDst = 0;
  }
  const int32_t dw = Dest->Width();
  const int32_t dh = Dest->Height();
  if (dw < 1 || dh < 1) return;
  // Only the part of the copy that lands on Dest is needed; the copy keeps
  // the full extent so that its scale is the caller's.
  if (xDst >= dw || yDst >= dh) return;
  // No extra row or column is requested here, since each pixel is judged without its neighbours.
  if (!StretchMaskRect(dxDst, dyDst, xMask, yMask, dxMask, dyMask, int64_t{dw} - xDst, int64_t{dh} - yDst)) return;
  const int64_t xs = Step14(dxMask, dxDst);
  const int64_t ys = Step14(dyMask, dyDst);
  // The range spans the whole mask, not the selection box as in DrawOutline, because the area
  // outside the selection is what gets painted. With yMask -10 at zoom 2 (step 8192) the mask
  // begins at row 10 x 16384 / 8192 = 20.
  const int64_t row0 = std::max<int64_t>((-int64_t{yMask} * 16384) / ys, 0);
  const int64_t row1 = std::min<int64_t>({((fHeight - int64_t{yMask}) * 16384) / ys + 1, dyDst - 1, dh - 1});
  const int64_t col0 = std::max<int64_t>((-int64_t{xMask} * 16384) / xs, 0);
  const int64_t col1 = std::min<int64_t>({((fWidth - int64_t{xMask}) * 16384) / xs + 1, dxDst - 1, dw - 1});
  const TRGB c = IEColorToRGB(Color);
  const double a = AlphaBlend / 255.0;
  for (int64_t i = row0; i <= row1; ++i) {
    const int64_t y = yDst + i;
    // row1 is limited by dh - 1 without regard to yDst, so with yDst above 0 the last rows could
    // lie below the bitmap.
    if (y >= dh) break;
    uint8_t* d = Dest->ScanLine(static_cast<int32_t>(y));
    for (int64_t j = col0; j <= col1; ++j) {
      const int64_t x = xDst + j;
      if (x >= dw) break;
      if (TmpPixel(static_cast<int32_t>(i), static_cast<int32_t>(j))) continue;
      uint8_t* p = d + x * 3;
      if (AlphaBlend == -1) {
        // Paints a checkerboard: pixels with an even i + j turn grey and the others keep their
        // colour. It is counted from the destination corner, so it moves along with the image.
        if (((i + j) & 1) == 0) p[0] = p[1] = p[2] = 97;
      } else {
        // The bytes of a pixel lie in the order blue, green, red. AlphaBlend 255 replaces the old
        // value, 0 keeps it, and 127 with black turns 200 into 100.
        p[0] = Mix(c.b, p[0], a);
        p[1] = Mix(c.g, p[1], a);
        p[2] = Mix(c.r, p[2], a);
      }
    }
  }
}

}  // namespace ie
