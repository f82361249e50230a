// TIEMask: the selection of an image. One value per pixel says how much of
// that pixel is selected, either one bit (selected or not) or one byte (0 to
// 255, a soft selection), plus a bounding box of the selected pixels that
// every consumer uses to restrict its work.
//
// Rows are stored bottom-up like a device-independent bitmap: row y (counted
// from the top) starts at Bits() + Rowlen() x (Height - 1 - y). In a 1-bit
// mask pixel x is bit 7 - (x mod 8) of byte x div 8; in an 8-bit mask it is
// byte x. The rows are allocated (zero-filled) on first use.
//
// The box is empty when X1 is MaxInt (stored as X1 = Y1 = MaxInt, X2 = Y2 =
// 0); a non-empty box lies inside the mask, corners inclusive. It grows while
// pixels are set and may be larger than the selected area; SyncRect makes it
// exact. Full says every pixel is selected at full strength; SyncFull makes
// it exact.
//
// The mask has no lock: one thread uses a given mask at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "imaging/model/pixelformats.h"
#include "platform/core/object.h"
#include "platform/core/types.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"

namespace ie {
using namespace plat;

class TIEBitmap;

// A point whose X is this value separates polygons in DrawPolygon's array.
inline constexpr int32_t IEPolygonSeparator = 0xFFFFF;

class TIEMask : public TObject {
 public:
  TIEMask();
  ~TIEMask() override;

  int32_t Width() const { return fWidth; }
  int32_t Height() const { return fHeight; }
  int32_t BitsPerPixel() const { return fBitsperpixel; }
  int32_t Rowlen() const { return fRowlen; }
  // The rows, allocated zero-filled on first use (null for a mask without size).
  uint8_t* Bits();
  bool HasBits() const { return !fBits.empty(); }

  int32_t X1() const { return fX1; }
  int32_t Y1() const { return fY1; }
  int32_t X2() const { return fX2; }
  int32_t Y2() const { return fY2; }
  void SetX1(int32_t Value) { fX1 = Value; }
  void SetY1(int32_t Value) { fY1 = Value; }
  void SetX2(int32_t Value) { fX2 = Value; }
  void SetY2(int32_t Value) { fY2 = Value; }
  bool Full() const { return fFull; }
  void SetFull(bool Value) { fFull = Value; }

  // Frees what the mask holds, then gives it a size and depth (1 or 8; any
  // other depth raises EInvalidArgument) with no rows yet, an empty box and
  // Full false. Negative sizes and masks whose rows do not fit 2 GB raise
  // EInvalidArgument.
  void AllocateBits(int32_t width, int32_t height, int32_t bitsperpixel);
  // Frees the rows and the drawing copy; the size becomes 0. The box stays.
  void FreeBits();
  // Row Row counted from the top. No range check.
  void* GetScanLine(int32_t Row);
  // Size, depth, rows (when Source has them), box and Full of Source.
  void Assign(TIEMask* Source);
  // A nearest-neighbour copy at a new size, same depth; the box is scaled.
  std::unique_ptr<TIEMask> CreateResampledMask(int32_t NewWidth, int32_t NewHeight);
  // Changes the size keeping each pixel at its position; new area unselected.
  void Resize(int32_t NewWidth, int32_t NewHeight);

  // Outside the mask: ignored. Non-zero Alpha selects and widens the box; a
  // zero Alpha never shrinks it.
  void SetPixel(int32_t x, int32_t y, int32_t Alpha);
  // 0 outside; the byte of an 8-bit mask; for a 1-bit mask the bit's weight
  // in its byte (128 shr (x mod 8)) when set. Compare with zero.
  int32_t GetPixel(int32_t x, int32_t y);
  bool IsPointInside(int32_t x, int32_t y);
  // Every byte of the rows (padding included) becomes the low byte of Alpha;
  // the box is left alone.
  void Fill(int32_t Alpha);
  void Empty();
  bool IsEmpty() const { return fX1 == MaxInt; }

  void SyncRect();
  void SyncFull();

  // Fills the polygons of SelPoly (separated by points whose X is
  // IEPolygonSeparator) with Alpha, even-odd, right and bottom edges
  // exclusive; then SyncFull.
  void DrawPolygon(int32_t Alpha, const TPoint* SelPoly, int32_t SelPolyCount);
  // Unselected pixels become MaxVal, selected ones 0. Nothing for an empty box.
  void Negative(int32_t MaxVal);
  // Clears every value of the box outside x1..x2, y1..y2, then SyncRect and SyncFull.
  void Intersect(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
  // Restricts the selection by an ie8g/ie8p alpha channel laid at (ox, oy).
  void CombineWithAlpha(TIEBitmap* SourceAlpha, int32_t ox, int32_t oy, bool SynchronizeBoundingRect);
  // Moves the selected area by (ox, oy). CutSel cuts what leaves the mask;
  // otherwise the offsets are changed so that the whole box stays inside.
  void TranslateBitmap(int32_t& ox, int32_t& oy, bool CutSel);

  // Copies the selected pixels of the box from Source to Dest. A bitmap
  // flagged "only mask" holds just the box (its (0, 0) is the box's corner).
  void CopyIEBitmap(TIEBitmap* Dest, TIEBitmap* Source, bool dstonlymask, bool srconlymask, bool UseAlphaChannel);
  void CopyIEBitmapAlpha(TIEBitmap* Dest, TIEBitmap* Source, bool dstonlymask, bool srconlymask);
  void CopyBitmap(TBitmap* Dest, TBitmap* Source, bool dstonlymask, bool srconlymask);

  // Drawing for views: the mask rectangle (xMask, yMask, dxMask, dyMask) is
  // shown at the canvas rectangle (xDst, yDst, dxDst, dyDst).
  // XORs a non-empty 1-bit mask onto the canvas (selected pixels invert it).
  void InvertCanvas(TCanvas* Dest, int32_t xDst, int32_t yDst, int32_t dxDst, int32_t dyDst, int32_t xMask,
                    int32_t yMask, int32_t dxMask, int32_t dyMask);
  // The marching ants: the selection's border in dashes of Color1 and Color2
  // that move with AniCounter. actualRect (optional) receives the covered
  // rectangle.
  void DrawOutline(TCanvas* Dest, int32_t xDst, int32_t yDst, int32_t dxDst, int32_t dyDst, int32_t xMask,
                   int32_t yMask, int32_t dxMask, int32_t dyMask, int32_t AniCounter, TColor Color1, TColor Color2,
                   TRect* actualRect);
  // Shades the unselected area of a 24-bit bitmap: AlphaBlend -1 draws a grey
  // checkerboard, otherwise Color is blended in with weight AlphaBlend / 255.
  void DrawOuter(TBitmap* Dest, int32_t xDst, int32_t yDst, int32_t dxDst, int32_t dyDst, int32_t xMask, int32_t yMask,
                 int32_t dxMask, int32_t dyMask, int32_t AlphaBlend, TColor Color);

 private:
  static constexpr int32_t MaxInt = 2147483647;
  void EnsureBits();
  uint8_t* Row(int32_t y) { return fBits.data() + static_cast<int64_t>(fRowlen) * (fHeight - 1 - y); }
  void EmptyBox();
  void ClampBox();
  void GrowBox(int32_t x, int32_t y);
  // Writes the span x1..x2 of row y (clipped); returns the pixels written.
  int64_t WriteSpan(int32_t y, int32_t x1, int32_t x2, int32_t Alpha);
  // The scaled drawing copy for a destination of dxDst x dyDst, of which
  // only the first capW columns and capH rows are kept (the part that can
  // land on the destination); false when nothing can be drawn.
  bool StretchMaskRect(int32_t dxDst, int32_t dyDst, int32_t xMask, int32_t yMask, int32_t dxMask, int32_t dyMask,
                       int64_t capW, int64_t capH);
  bool TmpPixel(int32_t row, int32_t col) const;

  int32_t fWidth = 0;
  int32_t fHeight = 0;
  int32_t fBitsperpixel = 0;
  int32_t fRowlen = 0;
  std::vector<uint8_t> fBits;
  int32_t fX1 = MaxInt;
  int32_t fY1 = MaxInt;
  int32_t fX2 = 0;
  int32_t fY2 = 0;
  TBitmapInfoHeader256 fBitmapInfoHeader1{};
  std::vector<uint8_t> fTmpBmp;
  int32_t fTmpBmpWidth = 0;
  int32_t fTmpBmpHeight = 0;
  int32_t fTmpBmpRowlen = 0;
  bool fFull = false;
};

}  // namespace ie
