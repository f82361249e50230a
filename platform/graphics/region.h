// Regions: sets of pixels made of rectangles, as clip regions and for hit
// tests. A region is a value: copy it freely. It is kept as y-x bands of
// non-overlapping rectangles (right and bottom exclusive).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/core/types.h"

namespace plat {

// Fill modes of polygons.
enum : int32_t { ALTERNATE = 1, WINDING = 2 };

// CombineRgn modes.
enum : int32_t { RGN_AND = 1, RGN_OR = 2, RGN_XOR = 3, RGN_DIFF = 4, RGN_COPY = 5 };

// Region kinds returned by CombineRgn, OffsetRgn, GetRgnBox.
enum : int32_t { RGN_ERROR = 0, NULLREGION = 1, SIMPLEREGION = 2, COMPLEXREGION = 3 };

class TRegion {
 public:
  TRegion() = default;
  explicit TRegion(const TRect& R);

  static TRegion Rect(const TRect& R);
  // The ellipse inscribed in R (right and bottom exclusive), the same pixels
  // as Ellipse draws with a clear pen.
  static TRegion Ellipse(const TRect& R);
  // A rectangle with corners rounded by ellipses of CornerWidth x CornerHeight
  // (clamped to the rectangle's size).
  static TRegion RoundRect(const TRect& R, int32_t CornerWidth, int32_t CornerHeight);
  static TRegion Polygon(std::span<const TPoint> Points, int32_t FillMode);
  // Several closed contours filled as one shape: with WINDING a point is in
  // when the contours wind round it a non-zero number of times in all (an
  // inner contour running the other way leaves a hole), with ALTERNATE
  // when an odd number of edges lies on either side.
  static TRegion PolyPolygon(std::span<const std::vector<TPoint>> Contours, int32_t FillMode);
  // The union of a list of rectangles in any order, overlapping or not.
  static TRegion FromRects(std::span<const TRect> Rects);

  bool Empty() const { return fRects.empty(); }
  // NULLREGION, SIMPLEREGION or COMPLEXREGION.
  int32_t Kind() const;
  TRect Bounds() const;
  const std::vector<TRect>& Rects() const { return fRects; }

  bool Contains(int32_t X, int32_t Y) const;
  // True when some pixel of R is in the region.
  bool Intersects(const TRect& R) const;
  void Offset(int32_t DX, int32_t DY);

  static TRegion Combine(const TRegion& A, const TRegion& B, int32_t Mode);
  TRegion operator|(const TRegion& o) const { return Combine(*this, o, RGN_OR); }
  TRegion operator&(const TRegion& o) const { return Combine(*this, o, RGN_AND); }
  TRegion operator^(const TRegion& o) const { return Combine(*this, o, RGN_XOR); }
  TRegion operator-(const TRegion& o) const { return Combine(*this, o, RGN_DIFF); }
  friend bool operator==(const TRegion&, const TRegion&) = default;

  // Builds a region from sorted spans of one row band at a time (internal use
  // of the rasteriser; spans must be sorted by y then x and not overlap).
  static TRegion FromSortedRects(std::vector<TRect> Rects);

 private:
  std::vector<TRect> fRects;  // y-x banded, coalesced
};

// The GDI-style calls over regions. CombineRgn stores the result in Dest and
// returns its kind.
TRegion CreateRectRgn(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2);
TRegion CreateRectRgnIndirect(const TRect& R);
TRegion CreateEllipticRgn(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2);
TRegion CreateRoundRectRgn(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t W, int32_t H);
TRegion CreatePolygonRgn(std::span<const TPoint> Points, int32_t FillMode);
// A region from RGNDATA bytes: a 32-byte header (dwSize 32, iType 1 =
// RDH_RECTANGLES, nCount, nRgnSize, rcBound) then nCount rectangles of 16
// bytes. Size is the byte count available; a short or malformed block gives
// an empty region and *Ok false.
TRegion ExtCreateRegion(const void* Data, int64_t Size, bool* Ok = nullptr);
int32_t CombineRgn(TRegion& Dest, const TRegion& Src1, const TRegion& Src2, int32_t Mode);
int32_t OffsetRgn(TRegion& Rgn, int32_t DX, int32_t DY);
bool PtInRegion(const TRegion& Rgn, int32_t X, int32_t Y);
bool RectInRegion(const TRegion& Rgn, const TRect& R);
int32_t GetRgnBox(const TRegion& Rgn, TRect& R);
bool EqualRgn(const TRegion& A, const TRegion& B);

}  // namespace plat
