// Regions as y-x banded rectangle lists.
#include "platform/graphics/region.h"

#include <algorithm>
#include <cstring>

#include "platform/graphics/raster_p.h"

namespace plat {

namespace {

using Intervals = std::vector<std::pair<int32_t, int32_t>>;

// The x intervals of the band of rects that holds row y.
Intervals RowAt(const std::vector<TRect>& rects, int32_t y) {
  Intervals out;
  // Binary search for the first rectangle that ends below row y. It needs fRects in band order:
  // bands don't overlap, so bottoms never decrease along the list.
  size_t lo = 0, hi = rects.size();
  while (lo < hi) {
    const size_t mid = (lo + hi) / 2;
    if (rects[mid].Bottom <= y)
      lo = mid + 1;
    else
      hi = mid;
  }
  // Rectangles of one band share top and bottom, so the walk collects exactly that band, left to
  // right. If y falls in a gap between bands, the first candidate already starts below y and the
  // result is empty.
  for (size_t i = lo; i < rects.size() && rects[i].Top <= y; ++i) out.push_back({rects[i].Left, rects[i].Right});
  return out;
}

// Turns both interval lists into tagged edges and lets CombineRowEdges sweep them. With a = [0,
// 10) and b = [5, 15), RGN_XOR is true from 0, false at 5 and true again from 10 to 15, giving [0,
// 5) and [10, 15).
Intervals CombineRow(const Intervals& a, const Intervals& b, int32_t mode) {
  detail::RowEdges ev;
  for (auto& i : a) {
    ev.push_back({i.first, 1});
    ev.push_back({i.second, -1});
  }
  for (auto& i : b) {
    ev.push_back({i.first, 2});
    ev.push_back({i.second, -2});
  }
  Intervals out;
  detail::CombineRowEdges(
      ev,
      [mode](bool p, bool q) {
        switch (mode) {
          case RGN_AND: return p && q;
          case RGN_XOR: return p != q;
          case RGN_DIFF: return p && !q;
          case RGN_COPY: return p;
          // RGN_OR lands here, as does any mode without a case of its own.
          default: return p || q;
        }
      },
      [&](int32_t x0, int32_t x1) {
        out.push_back({x0, x1});
      });
  return out;
}

}  // namespace

// Empty rectangles are dropped, so an empty region is an empty list. The corners are taken as
// given; Rect is the entry that puts swapped ones in order.
TRegion::TRegion(const TRect& R) {
  if (!R.IsEmpty()) fRects.push_back(R);
}

TRegion TRegion::Rect(const TRect& R) {
  TRect n{std::min(R.Left, R.Right), std::min(R.Top, R.Bottom), std::max(R.Left, R.Right), std::max(R.Top, R.Bottom)};
  return TRegion(n);
}

TRegion TRegion::Ellipse(const TRect& R) {
  const TRect n = Rect(R).Bounds();
  if (n.IsEmpty()) return TRegion();
  // Halving in floating point keeps odd sizes centred: a box from 0 to 5 gets centre 2.5 and
  // radius 2.5, where integer division would give 2 for both.
  return detail::RegionFromSpans(detail::ScanEllipse((n.Left + n.Right) / 2.0, (n.Top + n.Bottom) / 2.0,
                                                     n.Width() / 2.0, n.Height() / 2.0, n.Top, n.Bottom));
}

TRegion TRegion::RoundRect(const TRect& R, int32_t CornerWidth, int32_t CornerHeight) {
  const TRect n = Rect(R).Bounds();
  if (n.IsEmpty()) return TRegion();
  return detail::RegionFromSpans(detail::ScanRoundRect(n.Left, n.Top, n.Right, n.Bottom, std::abs(CornerWidth),
                                                       std::abs(CornerHeight), n.Top, n.Bottom));
}

TRegion TRegion::Polygon(std::span<const TPoint> Points, int32_t FillMode) {
  // Fewer than three points enclose no area; this also guards the read of Points[0] below.
  if (Points.size() < 3) return TRegion();
  detail::Contour c;
  int32_t top = Points[0].Y, bottom = Points[0].Y;
  for (const TPoint& p : Points) {
    c.push_back({static_cast<double>(p.X), static_cast<double>(p.Y)});
    top = std::min(top, p.Y);
    bottom = std::max(bottom, p.Y);
  }
  // The lowest vertex works as an exclusive row limit, because row y is sampled at y + 0.5 and the
  // last centre above bottom is in row bottom - 1. Any fill mode other than WINDING counts as
  // ALTERNATE.
  return detail::RegionFromSpans(detail::ScanPolygons({c}, FillMode == WINDING ? WINDING : ALTERNATE, top, bottom));
}

TRegion TRegion::PolyPolygon(std::span<const std::vector<TPoint>> Contours, int32_t FillMode) {
  std::vector<detail::Contour> all;
  int32_t top = INT32_MAX, bottom = INT32_MIN;
  for (const std::vector<TPoint>& points : Contours) {
    if (points.size() < 3) continue;
    detail::Contour& c = all.emplace_back();
    for (const TPoint& p : points) {
      c.push_back({static_cast<double>(p.X), static_cast<double>(p.Y)});
      top = std::min(top, p.Y);
      bottom = std::max(bottom, p.Y);
    }
  }
  // Without a usable contour, top and bottom still hold their inverted start values, which must
  // not reach the scanner.
  if (all.empty()) return TRegion();
  // The contours are scanned together, not united one by one, so that under ALTERNATE a contour
  // nested in another cuts a hole.
  return detail::RegionFromSpans(detail::ScanPolygons(all, FillMode == WINDING ? WINDING : ALTERNATE, top, bottom));
}

TRegion TRegion::FromRects(std::span<const TRect> Rects) {
  TRegion r;
  // Adding one rectangle at a time through Combine lets the input be unsorted, overlapping or have
  // swapped corners, at the price of rebuilding the list for each one.
  for (const TRect& x : Rects) r = Combine(r, Rect(x), RGN_OR);
  return r;
}

int32_t TRegion::Kind() const {
  if (fRects.empty()) return NULLREGION;
  return fRects.size() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

TRect TRegion::Bounds() const {
  if (fRects.empty()) return TRect{};
  TRect b = fRects.front();
  for (const TRect& r : fRects) {
    b.Left = std::min(b.Left, r.Left);
    b.Right = std::max(b.Right, r.Right);
    b.Top = std::min(b.Top, r.Top);
    b.Bottom = std::max(b.Bottom, r.Bottom);
  }
  return b;
}

bool TRegion::Contains(int32_t X, int32_t Y) const {
  for (const auto& i : RowAt(fRects, Y))
    if (X >= i.first && X < i.second) return true;
  return false;
}

bool TRegion::Intersects(const TRect& R) const {
  // The strict comparisons mean that rectangles sharing only an edge do not intersect, and that an
  // R with no width or height meets nothing.
  for (const TRect& r : fRects)
    if (std::max(r.Left, R.Left) < std::min(r.Right, R.Right) && std::max(r.Top, R.Top) < std::min(r.Bottom, R.Bottom))
      return true;
  return false;
}

// Moving every rectangle by the same amount keeps the band order and the merging intact, so the
// list needs no rebuilding.
void TRegion::Offset(int32_t DX, int32_t DY) {
  for (TRect& r : fRects) {
    r.Left += DX;
    r.Right += DX;
    r.Top += DY;
    r.Bottom += DY;
  }
}

// Cuts the plane into strips at every top and bottom of both regions. Inside a strip neither
// region changes, so sampling its first row y0 settles all its rows. A on rows 0 to 10 and B on
// rows 5 to 15 give the strips 0-5, 5-10 and 10-15.
TRegion TRegion::Combine(const TRegion& A, const TRegion& B, int32_t Mode) {
  if (Mode == RGN_COPY) return A;
  std::vector<int32_t> ys;
  for (const TRect& r : A.fRects) {
    ys.push_back(r.Top);
    ys.push_back(r.Bottom);
  }
  for (const TRect& r : B.fRects) {
    ys.push_back(r.Top);
    ys.push_back(r.Bottom);
  }
  std::sort(ys.begin(), ys.end());
  ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
  std::vector<TRect> out;
  for (size_t i = 0; i + 1 < ys.size(); ++i) {
    const int32_t y0 = ys[i], y1 = ys[i + 1];
    for (const auto& iv : CombineRow(RowAt(A.fRects, y0), RowAt(B.fRects, y0), Mode))
      out.push_back(TRect{iv.first, y0, iv.second, y1});
  }
  return FromSortedRects(std::move(out));
}

// Expects rectangles sorted by top, then left, with those of one band sharing top and bottom, as
// Combine produces them.
TRegion TRegion::FromSortedRects(std::vector<TRect> Rects) {
  TRegion r;
  // Merge touching rectangles of a band, then bands with the same columns.
  std::vector<TRect> merged;
  for (const TRect& x : Rects) {
    if (x.IsEmpty()) continue;
    if (!merged.empty() && merged.back().Top == x.Top && merged.back().Bottom == x.Bottom &&
        merged.back().Right >= x.Left) {
      merged.back().Right = std::max(merged.back().Right, x.Right);
      continue;
    }
    merged.push_back(x);
  }
  size_t prevStart = 0, prevEnd = 0;  // the previous band in r.fRects
  size_t i = 0;
  while (i < merged.size()) {
    size_t j = i;
    while (j < merged.size() && merged[j].Top == merged[i].Top) ++j;
    // Bands join only if they touch vertically and hold the same number of rectangles; the loop
    // below then compares the columns.
    bool same = prevEnd > prevStart && r.fRects[prevStart].Bottom == merged[i].Top && prevEnd - prevStart == j - i;
    for (size_t k = 0; same && k < j - i; ++k)
      same = r.fRects[prevStart + k].Left == merged[i + k].Left && r.fRects[prevStart + k].Right == merged[i + k].Right;
    if (same) {
      // prevStart and prevEnd stay put, so a third matching band can extend the same rectangles
      // again.
      for (size_t k = prevStart; k < prevEnd; ++k) r.fRects[k].Bottom = merged[i].Bottom;
    } else {
      prevStart = r.fRects.size();
      r.fRects.insert(r.fRects.end(), merged.begin() + static_cast<std::ptrdiff_t>(i),
                      merged.begin() + static_cast<std::ptrdiff_t>(j));
      prevEnd = r.fRects.size();
    }
    i = j;
  }
  return r;
}

// ---------------------------------------------------------------------------

TRegion CreateRectRgn(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) { return TRegion::Rect(TRect{X1, Y1, X2, Y2}); }
TRegion CreateRectRgnIndirect(const TRect& R) { return TRegion::Rect(R); }
TRegion CreateEllipticRgn(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
  return TRegion::Ellipse(TRect{X1, Y1, X2, Y2});
}
TRegion CreateRoundRectRgn(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t W, int32_t H) {
  return TRegion::RoundRect(TRect{X1, Y1, X2, Y2}, W, H);
}
TRegion CreatePolygonRgn(std::span<const TPoint> Points, int32_t FillMode) {
  return TRegion::Polygon(Points, FillMode);
}

TRegion ExtCreateRegion(const void* Data, int64_t Size, bool* Ok) {
  if (Ok) *Ok = false;
  const auto* p = static_cast<const uint8_t*>(Data);
  // Copying the bytes means Data needs no particular alignment.
  auto u32 = [&](int64_t off) {
    uint32_t v;
    std::memcpy(&v, p + off, 4);
    return v;
  };
  if (!p || Size < 32) return TRegion();
  const uint32_t hdr = u32(0), type = u32(4), count = u32(8);
  if (hdr < 32 || type != 1 || hdr > Size) return TRegion();
  // Dividing the remaining bytes avoids overflow and bounds the reserve below: 64 bytes with a
  // 32-byte header allow at most 2 rectangles.
  if (static_cast<int64_t>(count) > (Size - hdr) / 16) return TRegion();
  std::vector<TRect> rects;
  rects.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    const int64_t o = hdr + int64_t{16} * i;
    rects.push_back(TRect{static_cast<int32_t>(u32(o)), static_cast<int32_t>(u32(o + 4)),
                          static_cast<int32_t>(u32(o + 8)), static_cast<int32_t>(u32(o + 12))});
  }
  if (Ok) *Ok = true;
  return TRegion::FromRects(rects);
}

int32_t CombineRgn(TRegion& Dest, const TRegion& Src1, const TRegion& Src2, int32_t Mode) {
  // Dest is left untouched when the mode is rejected.
  if (Mode < RGN_AND || Mode > RGN_COPY) return RGN_ERROR;
  // Combine builds a separate result before the assignment, so Dest may be the same object as Src1
  // or Src2.
  Dest = TRegion::Combine(Src1, Src2, Mode);
  return Dest.Kind();
}

int32_t OffsetRgn(TRegion& Rgn, int32_t DX, int32_t DY) {
  Rgn.Offset(DX, DY);
  return Rgn.Kind();
}

bool PtInRegion(const TRegion& Rgn, int32_t X, int32_t Y) { return Rgn.Contains(X, Y); }
bool RectInRegion(const TRegion& Rgn, const TRect& R) { return Rgn.Intersects(R); }

int32_t GetRgnBox(const TRegion& Rgn, TRect& R) {
  R = Rgn.Bounds();
  return Rgn.Kind();
}

bool EqualRgn(const TRegion& A, const TRegion& B) { return A == B; }

}  // namespace plat
