// TRedarAzVect: polygon tools: polygons from a colour edge or the selection,
// a bitmap object from the selection, jagged-edge removal and point
// reduction (polytools.h).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "imaging/model/iemask.h"
#include "imaging/processing/objects.h"
#include "imaging/routines/colorregion.h"
#include "imaging/vector/polytools.h"
#include "imaging/vector/redarazvect.h"

namespace ie {

// ---- Point reduction -------------------------------------------------------------------

namespace {

double SqDist(const TPoint& a, const TPoint& b) {
  const double dx = static_cast<double>(a.X) - b.X, dy = static_cast<double>(a.Y) - b.Y;
  return dx * dx + dy * dy;
}

// Squared distance of p to the segment a-b, the projection clamped to it.
double SqSegDist(const TPoint& p, const TPoint& a, const TPoint& b) {
  double x = a.X, y = a.Y;
  const double dx = static_cast<double>(b.X) - x, dy = static_cast<double>(b.Y) - y;
  if (dx != 0 || dy != 0) {
    const double t = ((p.X - x) * dx + (p.Y - y) * dy) / (dx * dx + dy * dy);
    if (t > 1) {
      x = b.X;
      y = b.Y;
    } else if (t > 0) {
      x += dx * t;
      y += dy * t;
    }
  }
  const double ex = p.X - x, ey = p.Y - y;
  return ex * ex + ey * ey;
}

// The Douglas-Peucker marks; MinKept, when given, receives the smallest
// squared distance for which an inner point was kept (infinity when none).
std::vector<TPoint> DouglasPeucker(const std::vector<TPoint>& pts, double Tolerance, double* MinKept) {
  if (MinKept) *MinKept = std::numeric_limits<double>::infinity();
  const size_t n = pts.size();
  if (n <= 2) return pts;
  const double sqTol = Tolerance * Tolerance;
  std::vector<char> marked(n, 0);
  marked[0] = marked[n - 1] = 1;
  std::vector<std::pair<size_t, size_t>> stack{{0, n - 1}};
  while (!stack.empty()) {
    const auto [a, b] = stack.back();
    stack.pop_back();
    if (b - a < 2) continue;
    double maxSq = -1;
    size_t index = a;
    for (size_t i = a + 1; i < b; ++i) {
      const double d = SqSegDist(pts[i], pts[a], pts[b]);
      if (d > maxSq) {
        maxSq = d;
        index = i;
      }
    }
    if (maxSq > sqTol) {
      marked[index] = 1;
      if (MinKept) *MinKept = std::min(*MinKept, maxSq);
      stack.emplace_back(index, b);
      stack.emplace_back(a, index);
    }
  }
  std::vector<TPoint> out;
  for (size_t i = 0; i < n; ++i)
    if (marked[i]) out.push_back(pts[i]);
  return out;
}

std::vector<TPoint> RadialPass(const std::vector<TPoint>& pts, double Tolerance) {
  std::vector<TPoint> out;
  if (pts.empty()) return out;
  const double sqTol = Tolerance * Tolerance;
  out.push_back(pts[0]);
  bool lastKept = pts.size() == 1;
  for (size_t i = 1; i < pts.size(); ++i) {
    lastKept = SqDist(pts[i], out.back()) >= sqTol;
    if (lastKept) out.push_back(pts[i]);
  }
  if (!lastKept) out.push_back(pts.back());
  return out;
}

}  // namespace

std::vector<TPoint> IEDouglasPeucker(const std::vector<TPoint>& Points, double Tolerance) {
  return DouglasPeucker(Points, Tolerance, nullptr);
}

std::vector<TPoint> IEReducePolyline(const std::vector<TPoint>& Points, double Tolerance) {
  return DouglasPeucker(RadialPass(Points, Tolerance), Tolerance, nullptr);
}

namespace {

// The polyline's points as shown in bitmap coordinates.
std::vector<TPoint> ShownPoints(const TIEVObject& o) {
  std::vector<TPoint> pts;
  pts.reserve(o.PolyPoints.size());
  for (int32_t i = 0; i < o.PolyPointsCount(); ++i) pts.push_back(o.ShownPolyPoint(i));
  return pts;
}

}  // namespace

void TRedarAzVect::SimplifyPolygon(int32_t hobj, int32_t MaxPoints) {
  TIEVObject& o = GetObjRecord(hobj);
  if (o.Kind != iekPOLYLINE) return;
  // A polyline keeps at least 2 points (its ends), so fewer could never be
  // reached.
  MaxPoints = std::max(MaxPoints, 2);
  double t = 0.1;
  for (;;) {
    const std::vector<TPoint> pts = ShownPoints(o);
    double minKept = 0;
    const std::vector<TPoint> radial = RadialPass(pts, t);
    const std::vector<TPoint> reduced = DouglasPeucker(radial, t, &minKept);
    // SetObjPolylinePoints without its repaint: the view repaints once.
    o.ClearPolylinePoints();
    o.x1 = o.y1 = IEVFrameStart;
    o.x2 = o.y2 = -IEVFrameStart;
    for (const TPoint& p : reduced) AddPolylinePoint(hobj, p.X, p.Y);
    t += 0.1;
    if (o.PolyPointsCount() <= MaxPoints) break;
    if (reduced.size() == pts.size()) {
      // Nothing was dropped: rounds change nothing until the tolerance
      // reaches the smallest distance that decides a kept point (a
      // neighbour's distance in the radial pass, a split's in the second
      // pass). Far-apart points would need billions of rounds of 0.1, so the
      // tolerance moves on to just below that distance at once.
      double crit = std::sqrt(minKept);
      for (size_t i = 1; i < pts.size(); ++i) crit = std::min(crit, std::sqrt(SqDist(pts[i], pts[i - 1])));
      const double steps = std::floor((crit - t) / 0.1) - 2;
      if (steps > 0) t += steps * 0.1;
    }
  }
  Update();
}

// ---- Polygons from the image -----------------------------------------------------------

int32_t TRedarAzVect::CreatePolygonFromEdge(int32_t x, int32_t y, bool maxfilter, int32_t tolerance) {
  const int32_t bx = ObjXScr2Bmp(x, LayersCurrent()), by = ObjYScr2Bmp(y, LayersCurrent());
  int32_t count = 0;
  std::unique_ptr<TPoint[]> outline(IEMagicWandOutline(IEBitmap(), bx, by, maxfilter, tolerance, count));
  if (!outline || count < 1) return -1;
  const int32_t h = AddNewObject();
  SetObjKind(h, iekPOLYLINE);
  SetObjPolylinePoints(h, std::vector<TPoint>(outline.get(), outline.get() + count));
  // Closes the outline (a repeat of the last point is dropped).
  AddPolylinePoint(h, outline[0].X, outline[0].Y);
  Update();
  return h;
}

int32_t TRedarAzVect::CreatePolygonsFromSelection() {
  TIEMask* mask = SelectionMask();
  if (!Selected() || !mask || mask->IsEmpty()) return 0;
  const std::vector<TPoint> list = IEMaskToChainCodes(mask, mask->X1(), mask->Y1(), mask->X2(), mask->Y2(), 4);
  // Every contour becomes a polyline when at least 3 distinct points in a
  // row remain of it (a repeat of the previous point is dropped).
  int32_t made = 0;
  std::vector<TPoint> contour;
  auto flush = [&] {
    if (contour.size() >= 3) {
      const int32_t h = AddObjectFrom(GetObjRecord(-1));
      TIEVObject& o = GetObjRecord(h);
      o.Kind = iekPOLYLINE;
      o.ClearPolylinePoints();
      o.x1 = o.y1 = IEVFrameStart;
      o.x2 = o.y2 = -IEVFrameStart;
      for (const TPoint& p : contour) AddPolylinePoint(h, p.X, p.Y);
      ++made;
    }
    contour.clear();
  };
  for (const TPoint& p : list) {
    if (p == IEContourSeparator) {
      flush();
    } else if (contour.empty() || !(contour.back() == p)) {
      contour.push_back(p);
    }
  }
  flush();
  Update();
  return made;
}

int32_t TRedarAzVect::CreateImageFromSelectedArea(int32_t feather, bool smooth) {
  TIEMask* mask = SelectionMask();
  // Without a selection there is no area to cut.
  if (!Selected() || !mask || mask->IsEmpty()) return -1;
  auto bmp = std::make_unique<TIEBitmap>();
  CopySelectionToIEBitmap(bmp.get(), feather == 0 && !smooth);
  const int32_t w = bmp->Width(), hgt = bmp->Height();
  const int32_t sx = SelX1(), sy = SelY1();
  // The alpha values are worked on in one block in memory (a bitmap's rows
  // may live in a file, one row at a time), then copied in.
  const size_t stride = static_cast<size_t>(std::max(w, 0));
  std::vector<uint8_t> alpha(stride * static_cast<size_t>(std::max(hgt, 0)), 0);
  auto A = [&](int32_t x, int32_t y) -> uint8_t& { return alpha[static_cast<size_t>(y) * stride + x]; };
  for (int32_t i = 0; i < hgt; ++i)
    for (int32_t j = 0; j < w; ++j)
      if (mask->GetPixel(sx + j, sy + i) != 0) A(j, i) = 255;
  if (feather > 0 && w > 0 && hgt > 0) {
    // A feather wider than 256 pixels rises by 1 a pixel (256 / feather
    // would be 0 and leave every pixel transparent).
    const int32_t step = std::max(1, 256 / feather);
    // One walk along Count alpha values At(0) .. At(Count - 1): alpha rises
    // from the border by at most step a pixel.
    auto walk = [step](int32_t Count, auto&& At) {
      int32_t a = 0;
      for (int32_t k = 0; k < Count; ++k) {
        uint8_t& v = At(k);
        if (a < v) {
          a += step;
          if (a >= 256) a = 255;
          v = static_cast<uint8_t>(a);
        } else {
          a = v;
        }
      }
    };
    for (int32_t i = 0; i < hgt; ++i) {
      walk(w, [&](int32_t k) -> uint8_t& { return A(k, i); });
      walk(w, [&](int32_t k) -> uint8_t& { return A(w - 1 - k, i); });
    }
    for (int32_t j = 0; j < w; ++j) {
      walk(hgt, [&](int32_t k) -> uint8_t& { return A(j, k); });
      walk(hgt, [&](int32_t k) -> uint8_t& { return A(j, hgt - 1 - k); });
    }
  }
  if (smooth && w > 0 && hgt > 0) {
    // Neighbours clamped to the image; those already smoothed are used as
    // they now are.
    auto at = [&](int32_t x, int32_t y) -> int32_t { return A(std::clamp(x, 0, w - 1), std::clamp(y, 0, hgt - 1)); };
    for (int32_t i = 0; i < hgt; ++i)
      for (int32_t j = 0; j < w; ++j) {
        uint8_t& v = A(j, i);
        if (v != 0) v = static_cast<uint8_t>((at(j - 1, i) + at(j + 1, i) + at(j, i - 1) + at(j, i + 1)) / 4);
      }
  }
  TIEBitmap* alphaChannel = bmp->AlphaChannel();
  for (int32_t i = 0; i < hgt; ++i)
    if (w > 0) std::memcpy(alphaChannel->ScanLine(i), &A(0, i), stride);
  const int32_t h = AddNewObject();
  SetObjKind(h, iekBITMAP);
  SetObjBitmap(h, bmp.get());
  SetObjRect(h, TRect{sx, sy, SelX2(), SelY2()});
  return h;
}

// ---- Jagged-edge removal ---------------------------------------------------------------

namespace {

// Coordinates in 1/32 pixel.
struct V2 {
  int64_t x = 0, y = 0;
  V2 operator+(const V2& o) const { return {x + o.x, y + o.y}; }
  V2 operator-(const V2& o) const { return {x - o.x, y - o.y}; }
};

int64_t Cross(const V2& a, const V2& b) { return a.x * b.y - a.y * b.x; }

struct TCone {
  V2 L, R;
  bool NonEmpty() const { return Cross(L, R) > 0; }
  bool Contains(const V2& v) const { return Cross(L, v) > 0 && Cross(v, R) > 0; }
};

struct TEdge {
  int64_t x1, y1, x2, y2;
  int32_t dir;  // +1 / -1 horizontal, +2 / -2 vertical
  V2 M;         // midpoint
  bool Horizontal() const { return dir == 1 || dir == -1; }
};

// The most edges and cones one segment keeps.
constexpr int32_t kMaxSegmentEdges = 2000;

// Mapped coordinates beyond this many pixels are left alone: in 1/32 pixel
// their cross products would not fit 64 bits.
constexpr int32_t kMaxJaggedCoord = 1 << 24;

class TJaggedRun {
 public:
  explicit TJaggedRun(const std::vector<TPoint>& pts) : n(static_cast<int32_t>(pts.size())) {
    edges.reserve(pts.size());
    for (int32_t i = 0; i < n; ++i) {
      const TPoint& p = pts[static_cast<size_t>(i)];
      const TPoint& q = pts[static_cast<size_t>(i + 1 < n ? i + 1 : 0)];
      int32_t c;
      if (p.X == q.X)
        c = p.Y < q.Y ? 2 : -2;
      else
        c = p.X < q.X ? 1 : -1;
      TEdge e{};
      const int64_t X = p.X, Y = p.Y;
      if (c == 1 || c == -1) {
        e.y1 = e.y2 = 32 * Y + 16;
        e.x1 = 32 * X + (c <= 0 ? 16 : -16);
        e.x2 = c <= 0 ? e.x1 - 32 : e.x1 + 32;
      } else {
        e.x1 = e.x2 = 32 * X + 16;
        e.y1 = 32 * Y + (c <= 0 ? 16 : -16);
        e.y2 = c <= 0 ? e.y1 - 32 : e.y1 + 32;
      }
      e.dir = e.x1 != e.x2 ? static_cast<int32_t>((e.x2 - e.x1) / 32) : static_cast<int32_t>((e.y2 - e.y1) / 16);
      e.M = {(e.x1 + e.x2) / 2, (e.y1 + e.y2) / 2};
      edges.push_back(e);
    }
  }

  // The new points in 1/32 pixel, or false when the run fails.
  bool Run(std::vector<V2>& out) {
    out.clear();
    std::vector<V2> candidates;
    const TEdge& e0 = edges[0];
    for (int64_t m = 1; m <= 15; ++m)
      candidates.push_back(e0.Horizontal() ? V2{e0.M.x - m, e0.M.y} : V2{e0.M.x, e0.M.y + m});
    int32_t current = 0;
    for (;;) {
      int32_t bestReach = -1;
      V2 bestStart{};
      int32_t bestGrowEnd = current, bestEnd = current;
      std::vector<V2> bestCandidates;
      for (const V2& S : candidates) {
        TAttempt a = Grow(S, current, bestReach);
        if (a.reach > bestReach) {
          bestReach = a.reach;
          bestStart = S;
          bestGrowEnd = a.growEnd;
          bestEnd = a.end;
          bestCandidates = std::move(a.candidates);
        }
      }
      out.push_back(bestStart);
      if (static_cast<int32_t>(out.size()) >= n) return false;
      if (bestGrowEnd >= n - 1) {
        out.push_back(bestCandidates.front());
        return static_cast<int32_t>(out.size()) < n;
      }
      candidates = std::move(bestCandidates);
      current = bestEnd;
    }
  }

 private:
  struct TAttempt {
    int32_t reach = -1;
    int32_t growEnd = 0;  // the edge the growth ended on
    int32_t end = 0;      // the edge the end candidates lie on
    std::vector<V2> candidates;
  };

  // The window of edge e seen from S, for a horizontal or vertical dominant.
  void Window(const TEdge& e, const V2& S, bool horizontal, TCone& W, V2& A, V2& B) const {
    const V2 M = e.M - S;
    if (horizontal) {
      W = {{M.x, M.y - 16}, {M.x, M.y + 16}};
      A = {M.x, M.y + 15};
      B = {M.x, M.y - 15};
    } else {
      W = {{M.x - 16, M.y}, {M.x + 16, M.y}};
      A = {M.x + 15, M.y};
      B = {M.x - 15, M.y};
    }
    if (Cross(W.L, W.R) <= 0) {
      std::swap(W.L, W.R);
      std::swap(A, B);
    }
  }

  TAttempt Grow(const V2& S, int32_t start, int32_t bestReach) {
    TAttempt at;
    std::vector<int32_t> dirs{edges[static_cast<size_t>(start)].dir};
    std::vector<TCone> cones;  // cones[k]: the cone after edge coneStart + k
    int32_t coneStart = -1;
    int32_t dominant = 0, secondary = 0;
    int32_t endEdge = start;
    for (int32_t k = start + 1;; ++k) {
      if (k > n - 1 || k - start + 1 > kMaxSegmentEdges) break;
      const TEdge& E = edges[static_cast<size_t>(k)];
      if (dirs.size() < 3) {
        if (std::find(dirs.begin(), dirs.end(), -E.dir) != dirs.end()) break;
        if (dirs.size() == 2 && E.dir == dirs[0] && E.dir == dirs[1]) {
          endEdge = k;
          continue;
        }
        dirs.push_back(E.dir);
        if (dirs.size() == 3) {
          const int32_t d0 = dirs[0], d1 = dirs[1], d2 = dirs[2];
          V2 P1, P2;
          if (d0 == d1) {
            dominant = d0;
            secondary = d2;
            if (dominant == 1 || dominant == -1) {
              P1 = {E.x1 + (dominant > 0 ? -16 : 16) - S.x, E.M.y - S.y};
              P2 = P1 + V2{dominant > 0 ? 32 : -32, 0};
            } else {
              P1 = {E.M.x - S.x, E.y1 + (dominant > 0 ? -16 : 16) - S.y};
              P2 = P1 + V2{0, dominant > 0 ? 32 : -32};
            }
          } else if (d1 == d2) {
            dominant = d2;
            secondary = d0;
            if (dominant == 1 || dominant == -1) {
              P1 = {E.M.x - S.x, E.y1 - 16 - S.y};
              P2 = P1 + V2{0, 32};
            } else {
              P1 = {E.x1 - 16 - S.x, E.M.y - S.y};
              P2 = P1 + V2{32, 0};
            }
          } else {
            dominant = d2;
            secondary = d1;
            if (dominant == 1 || dominant == -1) {
              P2 = {E.M.x - S.x, E.M.y + 16 - S.y};
              P1 = P2 - V2{0, 32};
            } else {
              P2 = {E.M.x + 16 - S.x, E.M.y - S.y};
              P1 = P2 - V2{32, 0};
            }
          }
          cones.push_back(Cross(P1, P2) < 0 ? TCone{P2, P1} : TCone{P1, P2});
          coneStart = k;
        }
        endEdge = k;
        continue;
      }
      const bool horizontal = dominant == 1 || dominant == -1;
      TCone W;
      V2 A, B;
      Window(E, S, horizontal, W, A, B);
      TCone cone = cones.back();
      bool low = !fHigh;
      if (Cross(W.R, cone.R) > 0) {
        cone.R = W.R;
        fHigh = true;
      }
      if (Cross(cone.L, W.L) > 0) {
        cone.L = W.L;
        low = true;
      }
      const int32_t prevDir = edges[static_cast<size_t>(k - 1)].dir;
      const bool extends = (E.dir == dominant || E.dir == secondary) && !(E.dir == secondary && prevDir == secondary) &&
                           cone.NonEmpty() && (!low || cone.Contains(A)) && (!fHigh || cone.Contains(B));
      if (!extends) break;
      cones.push_back(cone);
      endEdge = k;
    }
    at.growEnd = endEdge;
    at.end = endEdge;
    at.reach = endEdge - start;
    if (at.reach <= bestReach) return at;
    // End candidates on the end edge, moving back while none lies in the cone.
    const V2 D = (dominant == 1 || dominant == -1) ? V2{0, 1} : V2{1, 0};
    for (;;) {
      const V2 P = edges[static_cast<size_t>(at.end)].M;
      const int32_t coneIndex = coneStart < 0 ? -1 : at.end - coneStart;
      if (coneIndex < 0) {
        at.candidates.push_back(P);
        return at;
      }
      const TCone& cone = cones[static_cast<size_t>(coneIndex)];
      if (cone.Contains(P - S)) at.candidates.push_back(P);
      for (int64_t i = 1; i <= 15; ++i) {
        const V2 step{D.x * i, D.y * i};
        if (cone.Contains(P + step - S))
          at.candidates.push_back(P + step);
        else if (cone.Contains(P - step - S))
          at.candidates.push_back(P - step);
      }
      if (!at.candidates.empty()) return at;
      --at.end;
    }
  }

  int32_t n;
  std::vector<TEdge> edges;
  // The high-border flag: false at the start of the run, set for good once
  // a window's high border narrows a cone.
  bool fHigh = false;
};

}  // namespace

bool TRedarAzVect::RemovePolygonJaggedEdges(int32_t hobj) {
  TIEVObject& o = GetObjRecord(hobj);
  bool replaced = false;
  if (o.Kind == iekPOLYLINE && o.PolyPointsCount() > 3) {
    const std::vector<TPoint> pts = ShownPoints(o);
    const bool inRange = std::all_of(pts.begin(), pts.end(), [](const TPoint& p) {
      return std::abs(static_cast<int64_t>(p.X)) <= kMaxJaggedCoord &&
             std::abs(static_cast<int64_t>(p.Y)) <= kMaxJaggedCoord;
    });
    std::vector<V2> out;
    if (inRange && TJaggedRun(pts).Run(out) && out.size() > 2) {
      std::vector<TPoint> np;
      np.reserve(out.size());
      for (const V2& p : out) np.push_back({static_cast<int32_t>(p.x / 32), static_cast<int32_t>(p.y / 32)});
      SetObjPolylinePoints(hobj, np);
      replaced = true;
    }
  }
  Update();
  return replaced;
}

}  // namespace ie
