// A fast scaled copy between 24-bit platform bitmaps for the transitions'
// frames, giving the same pixels as the platform's StretchBlt (SRCCOPY, no
// clip region, no mirroring): with HALFTONE and a shrink along either axis,
// the rounded mean of the source box under each destination pixel (boxes
// [i * s / d, (i + 1) * s / d), at least one pixel); otherwise the nearest
// source pixel. Destination pixels outside Dest are left out. Anything else
// (mirroring, a clip region, other formats) goes to StretchBlt.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/core/types.h"

namespace plat {
class TBitmap;
}

namespace ie {

void IETransitionStretch(plat::TBitmap* Dest, int32_t X, int32_t Y, int32_t W, int32_t H, plat::TBitmap* Src,
                         int32_t XSrc, int32_t YSrc, int32_t WSrc, int32_t HSrc, bool Halftone);

// Tables mapping each byte of a pixel (blue, green, red) to another.
using TIETransitionLut = uint8_t[3][256];

// The same scaled copy prepared once and drawn a destination row at a time,
// so that an effect can draw several copies and shade them in one pass over
// the rows (rows on the processor cores).
class TIETransitionStretcher {
 public:
  // Per-thread working memory of Row (may serve several stretchers).
  struct TScratch {
    struct TRecip {
      const TIETransitionStretcher* Owner = nullptr;
      uint32_t Rows = 0;
      std::vector<uint64_t> M;  // 0: divide
    } Recip[2];
    int Which = 0;
    std::vector<uint32_t> Sums;
    const std::vector<uint64_t>& Reciprocals(const TIETransitionStretcher& S, uint32_t BoxRows);
  };
  // False when the copy needs the platform's StretchBlt (see above); true
  // otherwise, also when nothing is drawn (then RowFrom() == RowTo()).
  bool Prepare(plat::TBitmap* Dest, int32_t X, int32_t Y, int32_t W, int32_t H, plat::TBitmap* Src, int32_t XSrc,
               int32_t YSrc, int32_t WSrc, int32_t HSrc, bool Halftone);
  // The destination rows drawn, [RowFrom, RowTo).
  int32_t RowFrom() const { return fY0; }
  int32_t RowTo() const { return fY1; }
  // Elementary steps of the whole copy (to choose a number of threads).
  int64_t Work() const { return fWork; }
  // Boxes of one row and at most kMaxTableBox columns take their means,
  // mapped through Lut, from tables made here (for the rows drawn with the
  // same Lut): for k columns, three tables (blue, green, red) of the
  // 255 k + 1 sums. Call before drawing the rows on several threads.
  static constexpr int32_t kMaxTableBox = 8;
  void PrepareMeans(const TIETransitionLut* Lut);
  // Draws destination row y (nothing outside the rows drawn), each byte
  // mapped through Lut when there is one.
  void Row(int32_t y, TScratch& Scratch, const TIETransitionLut* Lut = nullptr) const;

 private:
  plat::TBitmap* fDest = nullptr;
  plat::TBitmap* fSrc = nullptr;
  int32_t fY = 0, fH = 0, fYSrc = 0, fHSrc = 0, fX0 = 0, fY0 = 0, fY1 = 0;
  bool fBox = false;
  int32_t fMinBox = 0, fMaxBox = 0;  // the narrowest and widest boxes (columns)
  const TIETransitionLut* fMeansLut = nullptr;
  std::vector<uint8_t> fMeans;
  std::vector<size_t> fMeansOffset;
  int64_t fWork = 0;
  std::vector<int32_t> fBx0, fBx1;
};

// The same for the parallelogram transfer (PlgBlt: the source rectangle
// onto the parallelogram of the upper-left, upper-right and lower-left
// corners Points): the platform's pixels, drawn on raw rows.
void IETransitionPlg(plat::TBitmap* Dest, const plat::TPoint Points[3], plat::TBitmap* Src, int32_t XSrc, int32_t YSrc,
                     int32_t W, int32_t H);

// The same parallelogram transfer prepared once and drawn a band of rows at
// a time, so that several transfers whose parallelograms overlap can share
// one pass over the rows (each band draws them in order).
class TIETransitionPlgCopy {
 public:
  // False when the transfer needs the platform's PlgBlt; true otherwise,
  // also when nothing is drawn (then RowFrom() == RowTo()).
  bool Prepare(plat::TBitmap* Dest, const plat::TPoint Points[3], plat::TBitmap* Src, int32_t XSrc, int32_t YSrc,
               int32_t W, int32_t H);
  int32_t RowFrom() const { return fTop; }
  int32_t RowTo() const { return fBottom; }
  // Elementary steps of the whole transfer (to choose a number of threads).
  int64_t Work() const { return 4 * static_cast<int64_t>(fDet < 0 ? -fDet : fDet); }
  // Draws the destination rows [RowFrom, RowTo) of the transfer.
  void Rows(int32_t RowFrom, int32_t RowTo) const;

 private:
  plat::TBitmap* fDest = nullptr;
  int32_t fW = 0, fH = 0, fTop = 0, fBottom = 0;
  double fP0x = 0, fP0y = 0, fAx = 0, fAy = 0, fBx = 0, fBy = 0, fDet = 0;
  std::vector<plat::TRect> fRects;
  std::vector<const uint8_t*> fSrcRows;
};

}  // namespace ie
