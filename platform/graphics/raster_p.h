// Internal to the drawing layer: scan conversion of polygons, ellipses and
// strokes into pixel spans, and the painter that writes spans onto a bitmap
// through the raster operation, the clip and the brush pattern.
//
// Coordinates here are target pixels with the pixel (x, y) covering the unit
// square from (x, y) to (x + 1, y + 1); a pixel belongs to a shape when its
// centre (x + 0.5, y + 0.5) does (on the boundary: the left and top edges
// belong, the right and bottom ones do not).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/pixelaccess_p.h"
#include "platform/graphics/region.h"

namespace plat::detail {

struct DPoint {
  double x = 0;
  double y = 0;
};
using Contour = std::vector<DPoint>;

// One row of pixels x0 <= x < x1.
struct Span {
  int32_t y;
  int32_t x0;
  int32_t x1;
};
using SpanList = std::vector<Span>;  // sorted by y, then x, not overlapping

// Rows limited to [yMin, yMax) (the target's height), spans sorted.
SpanList ScanPolygons(const std::vector<Contour>& contours, int32_t fillMode, int32_t yMin, int32_t yMax);
// The ellipse with centre (cx, cy) and radii rx, ry.
SpanList ScanEllipse(double cx, double cy, double rx, double ry, int32_t yMin, int32_t yMax);
// A rectangle [l, r) x [t, b) with corners rounded by ellipses of w x h.
SpanList ScanRoundRect(double l, double t, double r, double b, double w, double h, int32_t yMin, int32_t yMax);
// The edges of one row's intervals [x0, x1) of two shapes A and B: (x0, 1)
// and (x1, -1) for A, (x0, 2) and (x1, -2) for B, in any order.
using RowEdges = std::vector<std::pair<int32_t, int>>;
// Sorts the edges and calls emitRun(x0, x1) for each run, left to right, where
// Keep(inside A, inside B) holds.
// (The callback is not named "emit": Qt defines that word as a macro.)
template <typename Keep, typename Emit>
void CombineRowEdges(RowEdges& ev, Keep keep, Emit emitRun) {
  std::sort(ev.begin(), ev.end());
  int inA = 0, inB = 0;
  bool inside = false;
  int32_t start = 0;
  size_t k = 0;
  while (k < ev.size()) {
    const int32_t x = ev[k].first;
    while (k < ev.size() && ev[k].first == x) {
      switch (ev[k].second) {
        case 1: ++inA; break;
        case -1: --inA; break;
        case 2: ++inB; break;
        default: --inB; break;
      }
      ++k;
    }
    const bool now = keep(inA > 0, inB > 0);
    if (now && !inside)
      start = x;
    else if (!now && inside && start < x)
      emitRun(start, x);
    inside = now;
  }
}
// Set operations on span lists.
SpanList UnionSpans(const SpanList& a, const SpanList& b);
SpanList SubtractSpans(const SpanList& a, const SpanList& b);
// The pixels of a shape that touch a pixel outside it (4-neighbours): a
// one-pixel outline.
SpanList BoundarySpans(const SpanList& shape);
TRegion RegionFromSpans(const SpanList& spans);
SpanList SpansFromRegion(const TRegion& r);

// The outline of a path drawn with a pen of width w: segment bodies, caps
// and joins as contours of one orientation (fill them WINDING).
enum CapStyle { capRound, capSquare, capFlat };
enum JoinStyle { joinRound, joinBevel, joinMiter };
std::vector<Contour> StrokePath(const std::vector<DPoint>& pts, bool closed, double w, CapStyle cap, JoinStyle join);
// Flattens an elliptic arc from angle a0 sweeping a positive (counter-
// clockwise on screen) angle sweep, into points.
std::vector<DPoint> ArcPoints(double cx, double cy, double rx, double ry, double a0, double sweep);
// Flattens a cubic Bézier piece (without its first point).
void BezierPoints(DPoint p0, DPoint p1, DPoint p2, DPoint p3, std::vector<DPoint>& out);

// Cutting shapes to the part that can show, before they are rasterised: a
// shape far larger than the target then costs what its visible part costs,
// and coordinates stay small enough for exact pixel arithmetic.
struct DBox {
  double l = 0, t = 0, r = 0, b = 0;
  bool Contains(const DPoint& p) const { return p.x >= l && p.x <= r && p.y >= t && p.y <= b; }
};
// The part of a closed contour inside the box (Sutherland-Hodgman). Points
// inside the box keep their winding numbers, so fills inside it are the same
// under either fill mode; what is added runs along the box's edges.
Contour ClipContour(const Contour& c, const DBox& box);
// The pieces of a path (a closed one with its closing edge) that run inside
// the box, each an open path in order. False, with nothing in Pieces, when
// the whole path lies inside the box and needs no cutting.
bool CutPath(const std::vector<DPoint>& pts, bool closed, const DBox& box, std::vector<std::vector<DPoint>>& Pieces);

// Applies a binary raster operation (TPenMode) to source P and
// destination D, masked to the pixel bits.
inline uint32_t Rop2(TPenMode mode, uint32_t P, uint32_t D, uint32_t mask) {
  uint32_t r;
  switch (mode) {
    case pmBlack: r = 0; break;
    case pmWhite: r = ~0u; break;
    case pmNop: r = D; break;
    case pmNot: r = ~D; break;
    case pmCopy: r = P; break;
    case pmNotCopy: r = ~P; break;
    case pmMergePenNot: r = P | ~D; break;
    case pmMaskPenNot: r = P & ~D; break;
    case pmMergeNotPen: r = ~P | D; break;
    case pmMaskNotPen: r = ~P & D; break;
    case pmMerge: r = P | D; break;
    case pmNotMerge: r = ~(P | D); break;
    case pmMask: r = P & D; break;
    case pmNotMask: r = ~(P & D); break;
    case pmXor: r = P ^ D; break;
    default: r = ~(P ^ D); break;
  }
  return r & mask;
}

// Applies a ternary raster operation code (the high word's low byte of a
// ROP such as SRCCOPY) bit by bit: bit (P<<2 | S<<1 | D) of the code is the
// result.
inline uint32_t Rop3(uint8_t code, uint32_t P, uint32_t S, uint32_t D, uint32_t mask) {
  switch (code) {
    case 0xCC: return S & mask;
    case 0x66: return (S ^ D) & mask;
    case 0x88: return (S & D) & mask;
    case 0xEE: return (S | D) & mask;
    case 0x33: return ~S & mask;
    case 0x55: return ~D & mask;
    case 0x00: return 0;
    case 0xFF: return mask;
    case 0xF0: return P & mask;
    case 0x5A: return (P ^ D) & mask;
    default: break;
  }
  uint32_t r = 0;
  for (int b = 0; b < 32; ++b) {
    const uint32_t bit = 1u << b;
    if (!(mask & bit)) continue;
    const int idx = ((P & bit) ? 4 : 0) | ((S & bit) ? 2 : 0) | ((D & bit) ? 1 : 0);
    if ((code >> idx) & 1) r |= bit;
  }
  return r;
}

// What a span is painted with.
struct PaintSource {
  enum Kind { Solid, Hatch, Pattern, None } kind = Solid;
  uint32_t value = 0;    // Solid, Hatch foreground
  uint32_t bkValue = 0;  // Hatch background, mono pattern 1 bits
  uint32_t fgValue = 0;  // mono pattern 0 bits
  bool opaque = true;    // Hatch background drawn
  int hatch = 0;         // TBrushStyle of a hatch
  const TBitmap* pattern = nullptr;
  std::vector<uint32_t> patternValues;  // pattern pixels mapped to the target
  TPoint origin;                        // brush origin
  TPenMode mode = pmCopy;
};

// Writes spans onto a target bitmap inside the clip.
class Painter {
 public:
  Painter(TBitmap& target, const TRegion* clip);
  // Notes on the target what was drawn (TBitmap::PixelChanges).
  ~Painter();
  Painter(const Painter&) = delete;
  Painter& operator=(const Painter&) = delete;

  TBitmap& Target() { return bmp_; }
  TPixelMap& Map() { return map_; }
  int Bpp() const { return bpp_; }
  uint32_t Mask() const { return mask_; }
  const TRect& Bounds() const { return bounds_; }
  // The clipped pieces of a row segment.
  template <typename F>
  void ForClipped(int32_t y, int32_t x0, int32_t x1, F&& f) const;
  bool Visible(int32_t x, int32_t y) const;

  void Fill(const SpanList& spans, const PaintSource& src);
  void FillSpan(int32_t y, int32_t x0, int32_t x1, const PaintSource& src);
  void Plot(int32_t x, int32_t y, uint32_t value, TPenMode mode);
  uint32_t Get(int32_t x, int32_t y) const { return GetPixelValue(rowPtr(y), x, bpp_); }
  void Set(int32_t x, int32_t y, uint32_t v) {
    Touch(TRect{x, y, x + 1, y + 1});
    SetPixelValue(rowPtr(y), x, bpp_, v);
  }
  // A target row; code that writes through it says where with Touch.
  uint8_t* rowPtr(int32_t y) const { return base_ - static_cast<int64_t>(y) * rowLen_; }
  // The pixels of R are (about to be) written: the painter's end notes
  // their bounds as changed on the target.
  void Touch(const TRect& R) {
    if (R.IsEmpty()) return;
    if (touched_.IsEmpty()) {
      touched_ = R;
      return;
    }
    touched_.Left = std::min(touched_.Left, R.Left);
    touched_.Top = std::min(touched_.Top, R.Top);
    touched_.Right = std::max(touched_.Right, R.Right);
    touched_.Bottom = std::max(touched_.Bottom, R.Bottom);
  }
  // The brush or pen value at a pixel; skip is set where nothing is drawn.
  uint32_t SourceAt(const PaintSource& src, int32_t x, int32_t y, bool& skip) const;
  bool HasClip() const { return hasClip_; }

 private:
  TBitmap& bmp_;
  TPixelMap map_;
  int bpp_;
  uint32_t mask_;
  TRect bounds_;
  bool hasClip_ = false;
  const std::vector<TRect>* clip_ = nullptr;
  uint8_t* base_ = nullptr;  // row 0
  int64_t rowLen_ = 0;
  TRect touched_{0, 0, 0, 0};
};

template <typename F>
void Painter::ForClipped(int32_t y, int32_t x0, int32_t x1, F&& f) const {
  if (y < bounds_.Top || y >= bounds_.Bottom) return;
  if (x0 < bounds_.Left) x0 = bounds_.Left;
  if (x1 > bounds_.Right) x1 = bounds_.Right;
  if (x0 >= x1) return;
  if (!hasClip_) {
    f(x0, x1);
    return;
  }
  // Bands are sorted by top and do not overlap, so bottoms are sorted too.
  const std::vector<TRect>& clip = *clip_;
  size_t lo = 0, hi = clip.size();
  while (lo < hi) {
    const size_t mid = (lo + hi) / 2;
    if (clip[mid].Bottom <= y)
      lo = mid + 1;
    else
      hi = mid;
  }
  for (size_t i = lo; i < clip.size() && clip[i].Top <= y; ++i) {
    const TRect& c = clip[i];
    const int32_t a = std::max(x0, c.Left), b = std::min(x1, c.Right);
    if (a < b) f(a, b);
  }
}

// The pixels of a one-pixel line from (x0, y0) towards (x1, y1), the end
// point left out. With a window, steps whose major coordinate lies outside
// [lo, hi) of that axis are skipped without being walked (so a line with far
// away end points costs no more than the window), and *skipped receives the
// number of steps skipped at the start (for dash phases).
template <typename F>
void LinePixels(int32_t x0, int32_t y0, int32_t x1, int32_t y1, F&& plot, const TRect* window = nullptr,
                int64_t* skipped = nullptr) {
  const int64_t dx = static_cast<int64_t>(x1) - x0, dy = static_cast<int64_t>(y1) - y0;
  const int64_t adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
  const int32_t sx = dx < 0 ? -1 : 1, sy = dy < 0 ? -1 : 1;
  const bool xMajor = adx >= ady;
  const int64_t major = xMajor ? adx : ady, minor = xMajor ? ady : adx;
  const int32_t sMajor = xMajor ? sx : sy;
  // Bresenham: minor steps after step j when e > 0 (e >= 0 walking
  // backwards), which gives k(i) minor steps before step i in closed form.
  const bool tieSteps = sMajor < 0;
  int64_t first = 0, last = major;  // steps [first, last)
  if (window && major > 0) {
    const int64_t m0 = xMajor ? x0 : y0;
    const int64_t lo = (xMajor ? window->Left : window->Top) - 1, hi = (xMajor ? window->Right : window->Bottom) + 1;
    // Step i has major coordinate m0 + sMajor * i.
    int64_t a, b;
    if (sMajor > 0) {
      a = lo - m0;
      b = hi - m0;
    } else {
      a = m0 - hi + 1;
      b = m0 - lo + 1;
    }
    first = std::max<int64_t>(0, a);
    last = std::min<int64_t>(major, b);
    if (first >= last) {
      if (skipped) *skipped = major;
      return;
    }
  }
  if (skipped) *skipped = first;
  auto stepsBefore = [&](int64_t i) -> int64_t {
    if (major == 0) return 0;
    const int64_t num = 2 * i * minor + major - (tieSteps ? 0 : 1);
    return num / (2 * major);
  };
  const int64_t k = stepsBefore(first);
  int64_t e = 2 * minor - major + 2 * minor * first - 2 * major * k;
  int64_t x = x0, y = y0;
  if (xMajor) {
    x += sx * first;
    y += sy * k;
  } else {
    y += sy * first;
    x += sx * k;
  }
  for (int64_t i = first; i < last; ++i) {
    plot(static_cast<int32_t>(x), static_cast<int32_t>(y));
    if (e > 0 || (e == 0 && tieSteps)) {
      if (xMajor)
        y += sy;
      else
        x += sx;
      e -= 2 * major;
    }
    e += 2 * minor;
    if (xMajor)
      x += sx;
    else
      y += sy;
  }
}

// The canvas's internals for the drawing code of this layer.
struct CanvasAccess {
  // The target, creating it through CreateHandle; raises when there is none.
  static TBitmap& RequireTarget(TCanvas& c);
  static const TRegion* Clip(TCanvas& c) { return c.fHasClip ? &c.fClip : nullptr; }
  static bool HasTransform(const TCanvas& c) { return c.fGraphicsMode == GM_ADVANCED && !(c.fXForm == TXForm{}); }
  // Logical to device, for pixel centres (integers) and for corner space.
  static DPoint MapCentre(const TCanvas& c, double x, double y);
  static DPoint MapCorner(const TCanvas& c, double x, double y);
  // The brush as a paint source for a target.
  static PaintSource BrushSource(TCanvas& c, Painter& p, bool useRop);
  static PaintSource PenSource(TCanvas& c, Painter& p);
  static void Changed(TCanvas& c) {
    c.Changed();
    if (c.fTarget) c.fTarget->Changed();
  }
  static void Changing(TCanvas& c) { c.Changing(); }
};

// A coordinate rounded to the nearest pixel, clamped to the range the
// raster code works in.
inline int32_t RoundCoord(double v) {
  return static_cast<int32_t>(std::clamp(std::floor(v + 0.5), -1073741824.0, 1073741823.0));
}

// Whether the canvas maps shapes without rotating or shearing them (no
// world transform, or one that keeps the axes).
inline bool AxisAligned(const TCanvas& c) {
  if (!CanvasAccess::HasTransform(c)) return true;
  const TXForm x = c.WorldTransform();
  return x.eM12 == 0 && x.eM21 == 0;
}

}  // namespace plat::detail
