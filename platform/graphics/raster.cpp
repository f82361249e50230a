// Scan conversion and the span painter (see raster.h).
#include "platform/graphics/raster_p.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace plat::detail {

namespace {

// Absorbs rounding errors, so a coordinate that lands a hair beside a pixel centre counts as lying
// on it.
constexpr double kEps = 1e-9;

// Pixels whose centres lie in [xa, xb).
inline bool CentreRange(double xa, double xb, int32_t& x0, int32_t& x1) {
  // Pixel x has its centre at x + 0.5, so the first one is the ceiling of xa - 0.5. From 1.5 to
  // 4.5 this gives 1 and 4, that is pixels 1, 2 and 3. The half-open rule lets shapes that share
  // an edge meet without a gap or a pixel painted twice.
  const double a = std::ceil(xa - 0.5 - kEps);
  const double b = std::ceil(xb - 0.5 - kEps);
  // Written as a negation so that NaN fails as well. The clamps after it are needed because
  // converting a double outside the int32_t range is undefined.
  if (!(a < b)) return false;
  x0 = static_cast<int32_t>(std::clamp(a, -2147483648.0, 2147483647.0));
  x1 = static_cast<int32_t>(std::clamp(b, -2147483648.0, 2147483647.0));
  return x0 < x1;
}

// Merges intervals of one row, appending the merged ones to out.
void EmitRow(int32_t y, std::vector<std::pair<int32_t, int32_t>>& xs, SpanList& out) {
  // Sorts xs in place. The spans it appends are ascending and neither overlap nor touch, which
  // BoundarySpans depends on.
  if (xs.empty()) return;
  std::sort(xs.begin(), xs.end());
  int32_t a = xs[0].first, b = xs[0].second;
  for (size_t i = 1; i < xs.size(); ++i) {
    // Touching intervals merge too, since the ends are exclusive: [2, 5) and [5, 8) become [2, 8).
    if (xs[i].first <= b) {
      b = std::max(b, xs[i].second);
    } else {
      out.push_back({y, a, b});
      a = xs[i].first;
      b = xs[i].second;
    }
  }
  out.push_back({y, a, b});
}

// The shoelace sum, whose sign tells the direction of travel. The square (0,0), (1,0), (1,1),
// (0,1) gives +1, and the same points in reverse give -1.
double SignedArea(const Contour& c) {
  double s = 0;
  for (size_t i = 0, n = c.size(); i < n; ++i) {
    const DPoint& p = c[i];
    const DPoint& q = c[(i + 1) % n];
    s += p.x * q.y - q.x * p.y;
  }
  return s / 2;
}

// Gives the contour a non-negative area. StrokePath relies on this: where its pieces overlap,
// equal directions add up under WINDING, while opposite ones would cancel and leave holes.
void Orient(Contour& c) {
  if (SignedArea(c) < 0) std::reverse(c.begin(), c.end());
}

Contour Circle(DPoint c, double r) {
  // Clamped before the conversion: a huge radius would not fit an int.
  const double k = r * 4;
  // Four vertices per unit of radius, kept between 8 and 128: a radius of 5 gives 20. The negated
  // test sends NaN to 8.
  const int n = !(k > 8) ? 8 : k >= 128 ? 128 : static_cast<int>(std::ceil(k));
  Contour out;
  out.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    const double a = 2 * std::numbers::pi * i / n;
    out.push_back({c.x + r * std::cos(a), c.y + r * std::sin(a)});
  }
  return out;
}

}  // namespace

// Samples each row at its centre line: collects the edges that cross it, sorts the crossings by x
// and turns them into spans by the fill rule. Contours are closed implicitly from the last point
// to the first. The spans come out ordered by row, then by x.
SpanList ScanPolygons(const std::vector<Contour>& contours, int32_t fillMode, int32_t yMin, int32_t yMax) {
  struct Edge {
    double x0, y0, x1, y1;
    int dir;
  };
  std::vector<Edge> edges;
  double top = 1e300, bottom = -1e300;
  for (const Contour& c : contours) {
    const size_t n = c.size();
    if (n < 2) continue;
    for (size_t i = 0; i < n; ++i) {
      const DPoint& p = c[i];
      const DPoint& q = c[(i + 1) % n];
      // A horizontal edge never crosses a sampling line, and its zero height would divide by zero
      // below.
      if (p.y == q.y) continue;
      // Edges are stored from top to bottom so that the tests on y0 and y1 hold for both
      // directions; dir keeps the original direction for the winding count.
      if (p.y < q.y)
        edges.push_back({p.x, p.y, q.x, q.y, 1});
      else
        edges.push_back({q.x, q.y, p.x, p.y, -1});
      top = std::min(top, std::min(p.y, q.y));
      bottom = std::max(bottom, std::max(p.y, q.y));
    }
  }
  SpanList out;
  if (edges.empty()) return out;
  // Sorting by top lets next move forward only, so an edge joins the active list once.
  std::sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) { return a.y0 < b.y0; });
  const int32_t y0 = static_cast<int32_t>(std::max<double>(yMin, std::floor(top - 0.5)));
  const int32_t y1 = static_cast<int32_t>(std::min<double>(yMax, std::ceil(bottom + 0.5)));
  std::vector<std::pair<double, int>> hits;
  std::vector<std::pair<int32_t, int32_t>> row;
  std::vector<size_t> active;
  size_t next = 0;
  for (int32_t y = y0; y < y1; ++y) {
    const double yc = y + 0.5;
    while (next < edges.size() && edges[next].y0 <= yc) active.push_back(next++);
    hits.clear();
    size_t keep = 0;
    for (size_t k = 0; k < active.size(); ++k) {
      const Edge& e = edges[active[k]];
      // An edge covers its top but not its bottom. A vertex lying exactly on a centre line, where
      // one edge ends and the next goes on downwards, is therefore counted once instead of twice.
      if (e.y1 <= yc) continue;  // finished
      // Compacts the list in place; keep never runs ahead of k, so no unread entry is overwritten.
      active[keep++] = active[k];
      if (yc < e.y0) continue;
      const double x = e.x0 + (yc - e.y0) * (e.x1 - e.x0) / (e.y1 - e.y0);
      hits.push_back({x, e.dir});
    }
    active.resize(keep);
    if (hits.size() < 2) continue;
    std::sort(hits.begin(), hits.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    row.clear();
    int32_t a, b;
    // A span opens when the count leaves 0 and closes when it returns to 0. Two overlapping shapes
    // of the same direction count 1, 2, 1, 0 and give one span.
    if (fillMode == WINDING) {
      int wind = 0;
      double start = 0;
      for (const auto& h : hits) {
        const int before = wind;
        wind += h.second;
        if (before == 0 && wind != 0)
          start = h.first;
        else if (before != 0 && wind == 0 && CentreRange(start, h.first, a, b))
          row.push_back({a, b});
      }
    } else {
      // Alternate rule: crossings are taken in pairs, so a contour inside another leaves a hole
      // whatever its direction.
      for (size_t i = 0; i + 1 < hits.size(); i += 2)
        if (CentreRange(hits[i].first, hits[i + 1].first, a, b)) row.push_back({a, b});
    }
    // Spans that were apart in exact coordinates can touch after rounding to pixels, so they are
    // merged here.
    EmitRow(y, row, out);
  }
  return out;
}

SpanList ScanEllipse(double cx, double cy, double rx, double ry, int32_t yMin, int32_t yMax) {
  SpanList out;
  if (rx <= 0 || ry <= 0) return out;
  const int32_t y0 = static_cast<int32_t>(std::max<double>(yMin, std::floor(cy - ry - 1)));
  const int32_t y1 = static_cast<int32_t>(std::min<double>(yMax, std::ceil(cy + ry + 1)));
  for (int32_t y = y0; y < y1; ++y) {
    // Solves the ellipse equation at the row's centre for the half width hw. With centre 5 and
    // radii 5, row 0 has dy = -0.9 and hw = 2.18, which covers pixels 3 to 6.
    const double dy = (y + 0.5 - cy) / ry;
    const double t = 1 - dy * dy;
    // A value just below 0 is rounding at the very top or bottom and counts as 0, which the square
    // root needs.
    if (t < -kEps) continue;
    const double hw = rx * std::sqrt(std::max(0.0, t));
    // Pixels with |x + 0.5 - cx| <= hw.
    const double a = std::ceil(cx - hw - 0.5 - kEps);
    // Unlike CentreRange, a centre lying exactly on the right edge is included; the + 1 turns that
    // last pixel into an exclusive end.
    const double b = std::floor(cx + hw - 0.5 + kEps) + 1;
    if (a < b) out.push_back({y, static_cast<int32_t>(a), static_cast<int32_t>(b)});
  }
  return out;
}

SpanList ScanRoundRect(double l, double t, double r, double b, double w, double h, int32_t yMin, int32_t yMax) {
  SpanList out;
  if (r <= l || b <= t) return out;
  // w and h are the full axes of the corner ellipse. They are limited to half the rectangle so
  // that opposite corners cannot overlap: a width of 20 with w = 30 gives rx = 10.
  const double rx = std::clamp(w / 2, 0.0, (r - l) / 2);
  const double ry = std::clamp(h / 2, 0.0, (b - t) / 2);
  const int32_t y0 = static_cast<int32_t>(std::max<double>(yMin, std::floor(t)));
  const int32_t y1 = static_cast<int32_t>(std::min<double>(yMax, std::ceil(b)));
  for (int32_t y = y0; y < y1; ++y) {
    const double yc = y + 0.5;
    if (yc < t || yc >= b) continue;
    // The inset is how far the corner curve pushes both ends inwards on this row, and stays 0
    // between the corners. With t = 0 and radii of 4, row 0 has dy = 0.875 and an inset of 2.06,
    // so the row begins 2 pixels in.
    double inset = 0;
    double dy = 0;
    if (ry > 0 && yc < t + ry)
      dy = (t + ry - yc) / ry;
    else if (ry > 0 && yc > b - ry)
      dy = (yc - (b - ry)) / ry;
    if (dy > 0) {
      const double s = 1 - dy * dy;
      if (s < -kEps) continue;
      inset = rx - rx * std::sqrt(std::max(0.0, s));
    }
    int32_t a, c;
    if (CentreRange(l + inset, r - inset, a, c)) out.push_back({y, a, c});
  }
  return out;
}

namespace {

// Walks both lists row by row and lets op decide, from membership in a and in b, which pixels
// stay. Both lists must be ordered by y, or parts of one row would be handled as separate rows.
template <typename Op>
SpanList Combine(const SpanList& a, const SpanList& b, Op op) {
  SpanList out;
  size_t i = 0, j = 0;
  RowEdges ev;
  while (i < a.size() || j < b.size()) {
    int32_t y;
    // Takes the smaller of the two next rows, so rows present in one list alone are also passed
    // through op.
    if (i < a.size() && (j >= b.size() || a[i].y <= b[j].y))
      y = a[i].y;
    else
      y = b[j].y;
    ev.clear();
    while (i < a.size() && a[i].y == y) {
      // The value 1 marks an edge of a and 2 an edge of b, positive where a span starts and
      // negative where it ends, so one list can carry both.
      ev.push_back({a[i].x0, 1});
      ev.push_back({a[i].x1, -1});
      ++i;
    }
    while (j < b.size() && b[j].y == y) {
      ev.push_back({b[j].x0, 2});
      ev.push_back({b[j].x1, -2});
      ++j;
    }
    CombineRowEdges(ev, op, [&](int32_t x0, int32_t x1) { out.push_back({y, x0, x1}); });
  }
  return out;
}

}  // namespace

SpanList UnionSpans(const SpanList& a, const SpanList& b) {
  return Combine(a, b, [](bool p, bool q) { return p || q; });
}

SpanList SubtractSpans(const SpanList& a, const SpanList& b) {
  return Combine(a, b, [](bool p, bool q) { return p && !q; });
}

SpanList BoundarySpans(const SpanList& shape) {
  // Interior = pixels whose four neighbours are in the shape: the row eroded
  // by one pixel on each side, intersected with the rows above and below.
  auto rowOf = [&](int32_t y) {
    // The binary search needs shape ordered by y.
    SpanList r;
    auto it = std::lower_bound(shape.begin(), shape.end(), y, [](const Span& s, int32_t v) { return s.y < v; });
    for (; it != shape.end() && it->y == y; ++it) r.push_back(*it);
    return r;
  };
  // Combine pairs spans of equal y, so a neighbouring row has to be relabelled before it can be
  // intersected with this one.
  auto shift = [](SpanList r, int32_t y) {
    for (Span& s : r) s.y = y;
    return r;
  };
  auto intersect = [](const SpanList& a, const SpanList& b) {
    return Combine(a, b, [](bool p, bool q) { return p && q; });
  };
  SpanList interior;
  size_t i = 0;
  while (i < shape.size()) {
    const int32_t y = shape[i].y;
    SpanList row;
    while (i < shape.size() && shape[i].y == y) {
      // A span loses one pixel at each end: [3, 7) leaves [4, 6), and a width of 2 or less leaves
      // nothing. Touching spans must already be merged, or their seam would be taken for a
      // boundary.
      if (shape[i].x1 - shape[i].x0 > 2) row.push_back({y, shape[i].x0 + 1, shape[i].x1 - 1});
      ++i;
    }
    row = intersect(row, shift(rowOf(y - 1), y));
    row = intersect(row, shift(rowOf(y + 1), y));
    interior.insert(interior.end(), row.begin(), row.end());
  }
  // The top and bottom rows have an empty neighbour row, so they have no interior and stay in the
  // result whole.
  return SubtractSpans(shape, interior);
}

TRegion RegionFromSpans(const SpanList& spans) {
  std::vector<TRect> rects;
  rects.reserve(spans.size());
  // Each span becomes a rectangle one row high, in the order of the list, so the spans must arrive
  // sorted by row and then x.
  for (const Span& s : spans) rects.push_back(TRect{s.x0, s.y, s.x1, s.y + 1});
  return TRegion::FromSortedRects(std::move(rects));
}

SpanList SpansFromRegion(const TRegion& r) {
  SpanList out;
  const auto& rects = r.Rects();
  size_t i = 0;
  while (i < rects.size()) {
    // Rectangles with the same Top form a band and are taken to share the Bottom of the first one.
    // The rows are the outer loop below, so two rectangles over rows 10 and 11 give both spans of
    // row 10 before those of row 11.
    size_t j = i;
    while (j < rects.size() && rects[j].Top == rects[i].Top) ++j;
    for (int32_t y = rects[i].Top; y < rects[i].Bottom; ++y)
      for (size_t k = i; k < j; ++k) out.push_back({y, rects[k].Left, rects[k].Right});
    i = j;
  }
  return out;
}

// Builds the outline as overlapping pieces: a rectangle for each segment, a wedge or circle at the
// joins, and caps at the ends. The pieces share one direction and are meant to be filled together
// with WINDING; the alternate rule would punch holes where they overlap.
std::vector<Contour> StrokePath(const std::vector<DPoint>& ptsIn, bool closed, double w, CapStyle cap, JoinStyle join) {
  std::vector<Contour> out;
  // Drop repeated points.
  std::vector<DPoint> pts;
  for (const DPoint& p : ptsIn)
    if (pts.empty() || std::hypot(p.x - pts.back().x, p.y - pts.back().y) > kEps) pts.push_back(p);
  // The closing segment is implied, so an end point equal to the first is dropped. Like the
  // repeated points above, it would give a segment of length 0, and the lengths are divided by
  // below.
  if (closed && pts.size() > 1 && std::hypot(pts[0].x - pts.back().x, pts[0].y - pts.back().y) <= kEps) pts.pop_back();
  const double hw = w / 2;
  // A path that shrinks to one point has no direction, so it is drawn as a dot for round caps, an
  // upright square for square caps and nothing otherwise.
  if (pts.size() == 1) {
    if (cap == capRound)
      out.push_back(Circle(pts[0], hw));
    else if (cap == capSquare)
      out.push_back({{pts[0].x - hw, pts[0].y - hw},
                     {pts[0].x + hw, pts[0].y - hw},
                     {pts[0].x + hw, pts[0].y + hw},
                     {pts[0].x - hw, pts[0].y + hw}});
    return out;
  }
  const size_t n = pts.size();
  const size_t segs = closed ? n : n - 1;
  for (size_t i = 0; i < segs; ++i) {
    DPoint a = pts[i], b = pts[(i + 1) % n];
    const double len = std::hypot(b.x - a.x, b.y - a.y);
    const double ux = (b.x - a.x) / len, uy = (b.y - a.y) / len;
    // A square cap lengthens the first and last segment by half the width; inner ends stay put
    // because the joins cover them.
    if (!closed && cap == capSquare) {
      if (i == 0) a = {a.x - ux * hw, a.y - uy * hw};
      if (i == segs - 1) b = {b.x + ux * hw, b.y + uy * hw};
    }
    // The normal scaled to half the width. From (0,0) to (10,0) with w = 4 it is (0, 2), so the
    // rectangle spans y from -2 to 2.
    const double nx = -uy * hw, ny = ux * hw;
    Contour q = {{a.x + nx, a.y + ny}, {b.x + nx, b.y + ny}, {b.x - nx, b.y - ny}, {a.x - nx, a.y - ny}};
    Orient(q);
    out.push_back(std::move(q));
  }
  // Joins at interior vertices (every vertex of a closed path).
  for (size_t i = closed ? 0 : 1; i < (closed ? n : n - 1); ++i) {
    const DPoint& p = pts[i];
    const DPoint& prev = pts[(i + n - 1) % n];
    const DPoint& next = pts[(i + 1) % n];
    // A full circle serves for every angle; the part inside the two segments is absorbed by the
    // winding fill.
    if (join == joinRound) {
      Contour c = Circle(p, hw);
      Orient(c);
      out.push_back(std::move(c));
      continue;
    }
    const double l1 = std::hypot(p.x - prev.x, p.y - prev.y), l2 = std::hypot(next.x - p.x, next.y - p.y);
    const double u1x = (p.x - prev.x) / l1, u1y = (p.y - prev.y) / l1;
    const double u2x = (next.x - p.x) / l2, u2y = (next.y - p.y) / l2;
    const double cross = u1x * u2y - u1y * u2x;
    // Parallel segments have no outer side to fill, so they get no join.
    if (std::fabs(cross) < kEps) continue;
    // The outer side is opposite to the turn.
    const double s = cross > 0 ? -1 : 1;
    // The outer corners of the two segments at p. Going right and then down through (10,0) with w
    // = 4, cross is 1, o1 is (10,-2) and o2 is (12,0).
    const DPoint o1{p.x - u1y * hw * s, p.y + u1x * hw * s};
    const DPoint o2{p.x - u2y * hw * s, p.y + u2x * hw * s};
    Contour c;
    if (join == joinMiter) {
      const double cosTheta = u1x * u2x + u1y * u2y;
      // The distance from p to the tip is hw over the cosine of half the turning angle; for the
      // right angle above it is 2.83, which puts the tip at (12,-2). The lower bound keeps a near
      // reversal from dividing by 0.
      const double miterLen = hw / std::sqrt(std::max(kEps, (1 + cosTheta) / 2));
      if (miterLen <= 5 * w) {
        // The tip lies along the bisector of the two outer normals.
        double bx = (o1.x - p.x) + (o2.x - p.x), by = (o1.y - p.y) + (o2.y - p.y);
        const double bl = std::hypot(bx, by);
        if (bl > kEps) {
          bx /= bl;
          by /= bl;
          c = {p, o1, {p.x + bx * miterLen, p.y + by * miterLen}, o2};
        }
      }
    }
    // The plain triangle serves for bevel joins and for a miter whose tip would lie more than 5
    // widths away.
    if (c.empty()) {
      c.push_back(p);
      c.push_back(o1);
      c.push_back(o2);
    }
    Orient(c);
    out.push_back(std::move(c));
  }
  if (!closed && cap == capRound) {
    Contour c0 = Circle(pts.front(), hw), c1 = Circle(pts.back(), hw);
    Orient(c0);
    Orient(c1);
    out.push_back(std::move(c0));
    out.push_back(std::move(c1));
  }
  return out;
}

std::vector<DPoint> ArcPoints(double cx, double cy, double rx, double ry, double a0, double sweep) {
  std::vector<DPoint> out;
  const double r = std::max(rx, ry);
  // Aims at steps of about 2 units along the larger radius: radius 10 over half a turn gives 16
  // steps. Both ends are included, so the result has n + 1 points.
  const int n = std::clamp(static_cast<int>(std::ceil(std::fabs(sweep) * std::max(r, 1.0) / 2)), 2, 2048);
  for (int i = 0; i <= n; ++i) {
    // Each angle is computed from i and not added up, so no error accumulates along the arc. A
    // negative sweep runs clockwise.
    const double a = a0 + sweep * i / n;
    // Angles are counter-clockwise on screen (y down).
    out.push_back({cx + rx * std::cos(a), cy - ry * std::sin(a)});
  }
  return out;
}

// Appends the curve's points without p0, so chained curves do not repeat the point they share. The
// caller has to supply the very first one.
void BezierPoints(DPoint p0, DPoint p1, DPoint p2, DPoint p3, std::vector<DPoint>& out) {
  const double len = std::hypot(p1.x - p0.x, p1.y - p0.y) + std::hypot(p2.x - p1.x, p2.y - p1.y) +
                     std::hypot(p3.x - p2.x, p3.y - p2.y);
  // The control polygon is at least as long as the curve, so a step covers about 2 units or less
  // until the limit of 1024 is reached.
  const int n = std::clamp(static_cast<int>(std::ceil(len / 2)), 1, 1024);
  for (int i = 1; i <= n; ++i) {
    const double t = static_cast<double>(i) / n, u = 1 - t;
    const double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
    out.push_back({a * p0.x + b * p1.x + c * p2.x + d * p3.x, a * p0.y + b * p1.y + c * p2.y + d * p3.y});
  }
}

// ---------------------------------------------------------------------------
// Painter

Painter::Painter(TBitmap& target, const TRegion* clip)
    : bmp_(target), map_(target), bpp_(target.FormatBits()), mask_(PixelValueMask(target.FormatBits())) {
  bounds_ = TRect{0, 0, target.Width(), target.Height()};
  if (!target.Empty()) {
    // Read through the const form: what is drawn is noted by Touch.
    base_ = const_cast<uint8_t*>(std::as_const(target).ScanLine(0));
    rowLen_ = target.RowLength();
  } else {
    bounds_ = TRect{};
  }
  if (clip) {
    // An empty clip region still counts as a clip; a null pointer means there is none. The
    // rectangles are not copied, so the region must outlive the painter and stay unchanged.
    hasClip_ = true;
    clip_ = &clip->Rects();
  }
}

Painter::~Painter() {
  // The touched area is reported once, when the painter is destroyed, instead of for each span.
  if (!touched_.IsEmpty()) bmp_.PixelChanges().NoteChanged(touched_);
}

bool Painter::Visible(int32_t x, int32_t y) const {
  bool v = false;
  // Uses the same clipping as FillSpan, on a run of one pixel, so both agree on what may be
  // painted.
  ForClipped(y, x, x + 1, [&](int32_t, int32_t) { v = true; });
  return v;
}

namespace {

// 8 x 8 hatch patterns, most significant bit on the left.
constexpr uint8_t kHatch[6][8] = {
    {0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00, 0x00},  // horizontal
    {0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08},  // vertical
    {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01},  // forward diagonal (\)
    {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80},  // backward diagonal (/)
    {0x08, 0x08, 0x08, 0xFF, 0x08, 0x08, 0x08, 0x08},  // cross
    {0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81},  // diagonal cross
};

// The % operator keeps the sign of a, so -1 % 8 is -1; adding m gives 7 and lets patterns repeat
// evenly left of and above their origin.
inline int32_t Mod(int64_t a, int32_t m) {
  const int64_t r = a % m;
  return static_cast<int32_t>(r < 0 ? r + m : r);
}

}  // namespace

// Sets skip but does not clear it, so the caller must pass it in as false for each pixel.
uint32_t Painter::SourceAt(const PaintSource& src, int32_t x, int32_t y, bool& skip) const {
  switch (src.kind) {
    case PaintSource::Solid: return src.value;
    case PaintSource::Hatch: {
      const int32_t px = Mod(static_cast<int64_t>(x) - src.origin.X, 8);
      const int32_t py = Mod(static_cast<int64_t>(y) - src.origin.Y, 8);
      // The hatch styles must be consecutive from bsHorizontal on and in the same order as the
      // rows of kHatch.
      const bool on = (kHatch[src.hatch - bsHorizontal][py] >> (7 - px)) & 1;
      if (on) return src.value;
      if (!src.opaque) skip = true;
      return src.bkValue;
    }
    case PaintSource::Pattern: {
      const int32_t w = src.pattern->Width(), h = src.pattern->Height();
      const int32_t px = Mod(static_cast<int64_t>(x) - src.origin.X, w);
      const int32_t py = Mod(static_cast<int64_t>(y) - src.origin.Y, h);
      // The values are stored row by row and go to the target unconverted, so they must already be
      // in its pixel format.
      return src.patternValues[static_cast<size_t>(py) * static_cast<size_t>(w) + static_cast<size_t>(px)];
    }
    default: skip = true; return 0;
  }
}

void Painter::FillSpan(int32_t y, int32_t x0, int32_t x1, const PaintSource& src) {
  if (src.kind == PaintSource::None) return;
  ForClipped(y, x0, x1, [&](int32_t a, int32_t b) {
    Touch(TRect{a, y, b, y + 1});
    uint8_t* row = rowPtr(y);
    if (src.kind == PaintSource::Solid && src.mode == pmCopy) {
      if (bpp_ == 8) {
        std::memset(row + a, static_cast<int>(src.value & 0xFF), static_cast<size_t>(b - a));
        // This leaves the lambda for one visible run, not FillSpan, so the remaining runs of the
        // span are still painted.
        return;
      }
      if (bpp_ % 8 == 0) {
        // Whole bytes a pixel: the first pixel, then the filled part copied
        // onto the rest, doubling each time (memory speed for any width).
        const size_t px = static_cast<size_t>(bpp_ / 8);
        uint8_t* p = row + static_cast<int64_t>(a) * static_cast<int64_t>(px);
        SetPixelValue(p, 0, bpp_, bpp_ == 32 ? (src.value & 0x00FFFFFFu) : src.value);
        const size_t total = static_cast<size_t>(b - a) * px;
        for (size_t done = px; done < total;) {
          // No more is copied than is already filled, so source and target never overlap, as
          // memcpy requires. For 10 pixels of 3 bytes the filled part grows 3, 6, 12, 24, 30.
          const size_t n = std::min(done, total - done);
          std::memcpy(p + done, p, n);
          done += n;
        }
        return;
      }
      // Pixels smaller than a byte share one with their neighbours and 15 bits is no multiple of
      // 8, so these formats are written pixel by pixel.
      for (int32_t x = a; x < b; ++x) SetPixelValue(row, x, bpp_, src.value);
      return;
    }
    for (int32_t x = a; x < b; ++x) {
      bool skip = false;
      const uint32_t s = SourceAt(src, x, y, skip);
      if (skip) continue;
      // A plain copy does not depend on the destination, so the read is spared.
      const uint32_t d = src.mode == pmCopy ? 0 : GetPixelValue(row, x, bpp_);
      SetPixelValue(row, x, bpp_, Rop2(src.mode, s, d, mask_));
    }
  });
}

// The spans should not overlap: in modes that read the destination, such as an inversion, a pixel
// painted twice would change twice.
void Painter::Fill(const SpanList& spans, const PaintSource& src) {
  for (const Span& s : spans) FillSpan(s.y, s.x0, s.x1, src);
}

void Painter::Plot(int32_t x, int32_t y, uint32_t value, TPenMode mode) {
  if (!Visible(x, y)) return;
  Touch(TRect{x, y, x + 1, y + 1});
  uint8_t* row = rowPtr(y);
  const uint32_t d = mode == pmCopy ? 0 : GetPixelValue(row, x, bpp_);
  SetPixelValue(row, x, bpp_, Rop2(mode, value, d, mask_));
}

// Sutherland-Hodgman clipping: each pass cuts the polygon at one side of the box and hands its
// result to the next. Points exactly on a side count as inside.
Contour ClipContour(const Contour& c, const DBox& box) {
  Contour out = c;
  // One edge of the box at a time: inside(p) and the crossing of segment
  // a-b with the edge's line.
  auto pass = [&](auto inside, auto cross) {
    if (out.empty()) return;
    Contour in;
    in.swap(out);
    // Starting from the last point makes the closing edge the first one tested.
    DPoint prev = in.back();
    bool prevIn = inside(prev);
    for (const DPoint& p : in) {
      const bool pIn = inside(p);
      // The crossing goes in before the point itself, which keeps the vertices in order when the
      // outline re-enters.
      if (pIn != prevIn) out.push_back(cross(prev, p));
      if (pIn) out.push_back(p);
      prev = p;
      prevIn = pIn;
    }
  };
  // Called for segments with one end on each side of the line, so b.x and a.x differ. From (-5,0)
  // to (5,10) at x = 0 it gives (0,5).
  auto atX = [](const DPoint& a, const DPoint& b, double x) {
    return DPoint{x, a.y + (b.y - a.y) * (x - a.x) / (b.x - a.x)};
  };
  auto atY = [](const DPoint& a, const DPoint& b, double y) {
    return DPoint{a.x + (b.x - a.x) * (y - a.y) / (b.y - a.y), y};
  };
  pass([&](const DPoint& p) { return p.x >= box.l; }, [&](const DPoint& a, const DPoint& b) { return atX(a, b, box.l); });
  pass([&](const DPoint& p) { return p.x <= box.r; }, [&](const DPoint& a, const DPoint& b) { return atX(a, b, box.r); });
  pass([&](const DPoint& p) { return p.y >= box.t; }, [&](const DPoint& a, const DPoint& b) { return atY(a, b, box.t); });
  pass([&](const DPoint& p) { return p.y <= box.b; }, [&](const DPoint& a, const DPoint& b) { return atY(a, b, box.b); });
  return out;
}

namespace {

// Liang-Barsky: the part of segment a-b inside the box as parameters
// [t0, t1] of a + t (b - a); false when none.
bool ClipSegment(const DPoint& a, const DPoint& b, const DBox& box, double& t0, double& t1) {
  t0 = 0;
  t1 = 1;
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double p[4] = {-dx, dx, -dy, dy};
  // A negative p means the segment heads into that side's half-plane and can raise t0; a positive
  // one means it heads out and can lower t1. From x = -5 to 15 in a box from 0 to 10 the result is
  // 0.25 to 0.75.
  const double q[4] = {a.x - box.l, box.r - a.x, a.y - box.t, box.b - a.y};
  for (int i = 0; i < 4; ++i) {
    // A segment parallel to this side is either outside it for its whole length or not limited by
    // it.
    if (p[i] == 0) {
      if (q[i] < 0) return false;
      continue;
    }
    const double r = q[i] / p[i];
    if (p[i] < 0) {
      if (r > t1) return false;
      t0 = std::max(t0, r);
    } else {
      if (r < t0) return false;
      t1 = std::min(t1, r);
    }
  }
  return t0 <= t1;
}

}  // namespace

// Returns false, with Pieces empty, when every point lies inside and the path can be used as it
// is. True means the open pieces replace it, and there may be none when the path misses the box.
bool CutPath(const std::vector<DPoint>& pts, bool closed, const DBox& box, std::vector<std::vector<DPoint>>& Pieces) {
  Pieces.clear();
  const size_t n = pts.size();
  size_t outside = n;
  for (size_t i = 0; i < n; ++i)
    if (!box.Contains(pts[i])) {
      outside = i;
      break;
    }
  if (outside == n) return false;
  // A closed path starts at a point outside, so no piece runs across its
  // start; an open one is taken as it is.
  std::vector<DPoint> path;
  const size_t start = closed ? outside : 0;
  for (size_t k = 0; k < n; ++k) path.push_back(pts[(start + k) % n]);
  // The start is repeated at the end so that the closing segment is cut like the others.
  if (closed) path.push_back(pts[start]);
  std::vector<DPoint> piece;
  auto flush = [&] {
    // A single point is no line and is dropped. The clear afterwards is needed because a
    // moved-from vector has unspecified content.
    if (piece.size() >= 2) Pieces.push_back(std::move(piece));
    piece.clear();
  };
  for (size_t i = 0; i + 1 < path.size(); ++i) {
    const DPoint& a = path[i];
    const DPoint& b = path[i + 1];
    double t0 = 0, t1 = 0;
    if (!ClipSegment(a, b, box, t0, t1)) {
      flush();
      continue;
    }
    const DPoint s{a.x + (b.x - a.x) * t0, a.y + (b.y - a.y) * t0};
    const DPoint e{a.x + (b.x - a.x) * t1, a.y + (b.y - a.y) * t1};
    if (t0 > 0) flush();  // the segment comes in from outside
    // A piece being continued already ends at this segment's start, so s is added to a new piece
    // only.
    if (piece.empty()) piece.push_back(s);
    piece.push_back(e);
    if (t1 < 1) flush();  // and leaves again
  }
  // A path that ends inside the box has its last piece still open here.
  flush();
  return true;
}

}  // namespace plat::detail
