/*
 * Turns a few numbers (a box, a shape code, or how far an effect has advanced) into pixel regions
 * for transition frames. Outline shapes come from point tables in unit coordinates that are
 * mirrored, scaled and filled as polygons; the cross and the heart are put together from simpler
 * regions. The bar, shred and speckle builders share one path: they add loose, overlapping
 * rectangles to a TComplexRegion, whose CreateRegion merges them in the sweep of IEUnionOfRects.
 * Shreds and specks also draw from the caller's generator, so the order of their loops and calls
 * decides which pattern a given seed produces.
 */
#include "imaging/processing/transitionshapes.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <numbers>

#include "platform/core/sysutils.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/blit.h"
#include "platform/graphics/canvas.h"

namespace ie {

namespace {

// A point as a fraction of the box: (0, 0) is the top left corner, (1, 1) the bottom right, y
// growing downwards.
struct TFrac {
  double x, y;
};

constexpr TFrac kStar5[] = {{0.5, 0},    {0.62, 0.36}, {1, 0.36},    {0.7, 0.59}, {0.81, 0.95}, {0.5, 0.73},
                            {0.19, 0.95}, {0.31, 0.59}, {0, 0.36},   {0.39, 0.36}, {0.5, 0}};
constexpr TFrac kStar6[] = {{0.5, 0},     {0.625, 0.25}, {0.9, 0.25}, {0.75, 0.5},  {0.9, 0.75},
                            {0.625, 0.75}, {0.5, 1},      {0.375, 0.75}, {0.1, 0.75}, {0.25, 0.5},
                            {0.1, 0.25},  {0.375, 0.25}, {0.5, 0}};
// The tip lies at (0, 0), so the unmirrored table points to the top left; the other three
// directions come from the mirror flags of Outline.
constexpr TFrac kArrow[] = {{0, 0}, {0.4, 0}, {0.3, 0.1}, {1, 0.8}, {0.8, 1}, {0.1, 0.3}, {0, 0.4}, {0, 0}};
constexpr TFrac kLightning[] = {{1, 0.19},    {0.61, 0.01}, {0.41, 0.29}, {0.49, 0.31}, {0.23, 0.55}, {0.33, 0.6},
                                {0, 1},       {0.51, 0.69}, {0.46, 0.65}, {0.78, 0.45}, {0.66, 0.39}, {1, 0.19}};
constexpr TFrac kExplosion[] = {{0.33, 0},    {0.5, 0.26},  {0.62, 0.11}, {0.67, 0.28}, {0.99, 0.1},
                                {0.78, 0.35}, {1, 0.39},    {0.84, 0.54}, {0.99, 0.66}, {0.75, 0.64},
                                {0.78, 0.81}, {0.65, 0.71}, {0.61, 1},    {0.51, 0.69}, {0.38, 0.89},
                                {0.35, 0.66}, {0.17, 0.83}, {0.22, 0.59}, {0, 0.61},    {0.19, 0.48},
                                {0.04, 0.37}, {0.22, 0.34}, {0.16, 0.2},  {0.35, 0.25}, {0.33, 0.01}};
constexpr TFrac kFeathered[] = {
    {0.85, 1},      {0.8, 0.95},    {0.8, 0.85},   {0.775, 0.825}, {0.775, 0.925}, {0.725, 0.875}, {0.725, 0.775},
    {0.7, 0.75},    {0.7, 0.85},    {0.65, 0.8},   {0.65, 0.7},    {0.15, 0.2},    {0.15, 0.3},    {0, 0.15},
    {0, 0},         {0.15, 0},      {0.3, 0.15},   {0.2, 0.15},    {0.7, 0.65},    {0.8, 0.65},    {0.85, 0.7},
    {0.75, 0.7},    {0.775, 0.725}, {0.875, 0.725}, {0.925, 0.775}, {0.825, 0.775}, {0.85, 0.8},    {0.95, 0.8},
    {1, 0.85},      {0.85, 0.85},   {0.85, 1}};

int32_t Rnd(double v) { return static_cast<int32_t>(std::nearbyint(v)); }

// Scales by W - 1 and H - 1 so that the fraction 1 lands on the last pixel of the box and not one
// past it. With X = 10 and W = 101, 0.5 becomes 60 and 1 becomes 110. Mirroring happens in unit
// coordinates, before scaling, so a mirrored shape stays inside the same box.
TRegion Outline(std::span<const TFrac> pts, int32_t X, int32_t Y, int32_t W, int32_t H, bool mirrorH, bool mirrorV) {
  std::vector<TPoint> p;
  p.reserve(pts.size());
  for (const TFrac& f : pts) {
    const double tx = mirrorH ? 1 - f.x : f.x, ty = mirrorV ? 1 - f.y : f.y;
    p.push_back(TPoint{Rnd((W - 1) * tx) + X, Rnd((H - 1) * ty) + Y});
  }
  return CreatePolygonRgn(p, WINDING);
}

}  // namespace

TPoint PolarPoint(const TPoint& Center, uint16_t Radius, double Angle) {
  // Subtracting 90 turns the mathematical zero (pointing right) into up; as y grows downwards,
  // larger angles then go clockwise. Angle 90 gives a = 0, the point Radius pixels right of
  // Center.
  const double a = (Angle - 90) * std::numbers::pi / 180;
  return TPoint{Rnd(std::cos(a) * Radius + Center.X), Rnd(std::sin(a) * Radius + Center.Y)};
}

namespace {

// The heart in the box (X, Y, S, S): two discs, the point and the fill
// between them.
std::vector<TRegion> HeartParts(int32_t X, int32_t Y, int32_t S) {
  // For S = 100: half = 50, quarter = 25, d = 52, r = 26. The discs span 0..52 and 48..100, so
  // they overlap by four columns in the middle and leave no gap there.
  const int32_t half = S / 2, quarter = S / 4, d = half + 2, r = d / 2;
  // The radius is unsigned, so a box too small for a disc must give 0 here; a negative value would
  // wrap to a huge one.
  const uint16_t rr = static_cast<uint16_t>(std::max(0, r - 1));
  // A and B are the points on the outer lower side of the discs where the straight edges take
  // over. For S = 100 they are (5, 40) and (95, 40), and the triangle runs from them down to (50,
  // 100).
  const TPoint A = PolarPoint(TPoint{quarter, quarter}, rr, 233.14);
  const TPoint B = PolarPoint(TPoint{S - quarter, quarter}, rr, 126.86);
  const TPoint tri[3] = {{X + A.X, Y + A.Y}, {X + B.X, Y + B.Y}, {X + half, Y + S}};
  std::vector<TRegion> parts;
  parts.push_back(CreateEllipticRgn(X, Y, X + d, Y + d));
  parts.push_back(CreateEllipticRgn(X + S - d, Y, X + S, Y + d));
  parts.push_back(CreatePolygonRgn(tri, WINDING));
  // Fills the hollow below the point where the discs part and above the triangle, from the disc
  // centres down to the disc bottoms: (26, 26)..(74, 52) for S = 100.
  parts.push_back(CreateRectRgn(X + r, Y + r, X + S - r, Y + d));
  return parts;
}

}  // namespace

std::vector<TRegion> CreateShapePieces(uint8_t Shape, const TRect& R) {
  // The heart is centred in a square with the same arithmetic as in CreateCanvasShapeRegion. Both
  // must change together, or the pieces would no longer add up to the region built there.
  if (Shape == rsHeart) {
    const int32_t m = std::min(R.Right - R.Left, R.Bottom - R.Top);
    return HeartParts(R.Left + (R.Right - R.Left - m) / 2, R.Top + (R.Bottom - R.Top - m) / 2, m);
  }
  std::vector<TRegion> one;
  one.push_back(CreateShapeRegion(Shape, R));
  return one;
}

// Fits the box to the shape first, then builds it. The range tests rely on the order of
// TRegionShape: stars and arrows come first, feathered arrows and the heart last, and these get a
// centred square. A 200 x 100 box at X = 0 becomes 100 x 100 at X = 50. The explosion is stretched
// to the box as given.
TRegion CreateCanvasShapeRegion(uint8_t Shape, int32_t X, int32_t Y, int32_t Width, int32_t Height) {
  if (Shape > rsHeart) return {};
  const bool squared = Shape <= rsArrowBottomRight || Shape >= rsFeatheredArrowTopLeft;
  if (squared) {
    const int32_t m = std::min(Width, Height);
    X += (Width - m) / 2;
    Y += (Height - m) / 2;
    Width = Height = m;
  } else if ((Shape == rsLightning || Shape == rsLightningMirrored) && Width > Height) {
    // Lightning is narrowed only when the box is wider than high; in a tall box it stretches to
    // the full height.
    X += (Width - Height) / 2;
    Width = Height;
  }
  switch (Shape) {
    case rsStar5: return Outline(kStar5, X, Y, Width, Height, false, false);
    case rsStar6: return Outline(kStar6, X, Y, Width, Height, false, false);
    case rsArrowTopLeft:
    case rsArrowTopRight:
    case rsArrowBottomLeft:
    case rsArrowBottomRight:
      return Outline(kArrow, X, Y, Width, Height, Shape == rsArrowTopRight || Shape == rsArrowBottomRight,
                     Shape == rsArrowBottomLeft || Shape == rsArrowBottomRight);
    case rsLightning:
    case rsLightningMirrored: return Outline(kLightning, X, Y, Width, Height, Shape == rsLightningMirrored, false);
    case rsExplosion:
    case rsExplosionRotated: {
      // Mirroring both axes is a turn by 180 degrees, so one flag serves for both.
      const bool m = Shape == rsExplosionRotated;
      return Outline(kExplosion, X, Y, Width, Height, m, m);
    }
    case rsCross: {
      // The cross is at most three quarters as wide as high. In a 200 x 100 box at (0, 0), w3 = 75
      // and X = 62; the arms are t = min(15, 22) = 15 thick, the upright starts at column 92, and
      // the crossbar at row 28, a third of the way down the free height.
      const int32_t w3 = Rnd(0.75 * Height);
      if (Width > w3) {
        X += (Width - w3) / 2;
        Width = w3;
      }
      const int32_t t = std::min(Rnd(Width * 0.2), Rnd(Height * 0.22));
      const int32_t vx = X + (Width - t) / 2;
      const int32_t y0 = Y + Rnd((Height - t) * 0.33);
      return CreateRectRgn(vx, Y, vx + t, Y + Height) | CreateRectRgn(X, y0, X + Width, y0 + t);
    }
    case rsHeart: {
      const std::vector<TRegion> p = HeartParts(X, Y, Width);
      return ((p[0] | p[1]) | p[2]) | p[3];
    }
    // Just the four feathered arrows arrive here: codes above rsHeart have returned already and
    // the other shapes have their own cases.
    default:
      return Outline(kFeathered, X, Y, Width, Height,
                     Shape == rsFeatheredArrowTopRight || Shape == rsFeatheredArrowBottomRight,
                     Shape == rsFeatheredArrowBottomLeft || Shape == rsFeatheredArrowBottomRight);
  }
}

TRegion CreateShapeRegion(uint8_t Shape, const TRect& R) {
  return CreateCanvasShapeRegion(Shape, R.Left, R.Top, R.Right - R.Left, R.Bottom - R.Top);
}

void TComplexRegion::Clear() {
  fRects.clear();
  fRects.shrink_to_fit();
  fCapacity = 0;
  // Inverted bounds let the first AddRect set all four sides through min and max. Until then
  // Bounds() returns this inverted rectangle, not an empty one at the origin.
  fBounds = TRect{INT_MAX, INT_MAX, -INT_MAX, -INT_MAX};
}

// Stores the rectangle unchecked, so one without area still counts in Count() and widens fBounds;
// it is dropped when the region is made. Room grows in steps of 500: the 501st rectangle raises
// fCapacity to 1000.
void TComplexRegion::AddRect(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom) {
  if (static_cast<int32_t>(fRects.size()) == fCapacity) {
    fCapacity += 500;
    fRects.reserve(static_cast<size_t>(fCapacity));
  }
  fRects.push_back(TRect{Left, Top, Right, Bottom});
  fBounds.Left = std::min(fBounds.Left, Left);
  fBounds.Top = std::min(fBounds.Top, Top);
  fBounds.Right = std::max(fBounds.Right, Right);
  fBounds.Bottom = std::max(fBounds.Bottom, Bottom);
}

// Cuts the plane at each distinct top and bottom, then merges the horizontal spans inside each
// band. (0, 0, 10, 10) and (5, 5, 15, 15) give the cuts 0, 5, 10, 15 and three rectangles: columns
// 0..10, then 0..15, then 5..15.
TRegion IEUnionOfRects(std::vector<TRect> Rects) {
  // Must come first: an inverted rectangle would add false cuts and spans whose end lies before
  // their start.
  std::erase_if(Rects, [](const TRect& r) { return r.Right <= r.Left || r.Bottom <= r.Top; });
  if (Rects.empty()) return {};
  std::vector<int32_t> ys;
  ys.reserve(2 * Rects.size());
  for (const TRect& r : Rects) {
    ys.push_back(r.Top);
    ys.push_back(r.Bottom);
  }
  std::sort(ys.begin(), ys.end());
  ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
  // With tops ascending, next moves forward once through the list and no rectangle is looked at
  // again before it starts.
  std::sort(Rects.begin(), Rects.end(), [](const TRect& a, const TRect& b) { return a.Top < b.Top; });
  std::vector<TRect> out, active;
  std::vector<std::pair<int32_t, int32_t>> spans;
  size_t next = 0;
  for (size_t i = 0; i + 1 < ys.size(); ++i) {
    const int32_t y0 = ys[i], y1 = ys[i + 1];
    // Since all tops and bottoms are cuts, a rectangle still active here covers the band y0..y1 in
    // full height, so its left and right edges are all that matter.
    std::erase_if(active, [y0](const TRect& r) { return r.Bottom <= y0; });
    while (next < Rects.size() && Rects[next].Top <= y0) active.push_back(Rects[next++]);
    spans.clear();
    for (const TRect& r : active) spans.emplace_back(r.Left, r.Right);
    std::sort(spans.begin(), spans.end());
    for (size_t k = 0; k < spans.size();) {
      int32_t l = spans[k].first, r = spans[k].second;
      // The test is <=, so spans that merely touch are joined as well: 0..5 and 5..9 become 0..9.
      // Taking the maximum keeps a long span from being cut short by one nested in it.
      for (++k; k < spans.size() && spans[k].first <= r; ++k) r = std::max(r, spans[k].second);
      out.push_back(TRect{l, y0, r, y1});
    }
  }
  // The bands were visited from top to bottom and their spans from left to right, so out is
  // already sorted and free of overlaps, as this call needs.
  return TRegion::FromSortedRects(std::move(out));
}

TRegion IEUnionOfRegions(std::span<const TRegion> Regions) {
  std::vector<TRect> all;
  for (const TRegion& r : Regions) all.insert(all.end(), r.Rects().begin(), r.Rects().end());
  return IEUnionOfRects(std::move(all));
}

// IEUnionOfRects takes its list by value, so it works on a copy; the collected rectangles remain
// and more can be added afterwards.
TRegion TComplexRegion::CreateRegion() const { return IEUnionOfRects(fRects); }

TRegion CreatePolygonRegion(std::span<const int32_t> Coords) {
  std::vector<TPoint> p;
  // A last coordinate without a partner is ignored: five values give two points.
  for (size_t i = 0; i + 1 < Coords.size(); i += 2) p.push_back(TPoint{Coords[i], Coords[i + 1]});
  return CreatePolygonRgn(p, WINDING);
}

// A positive Angle turns clockwise on the screen, y growing downwards: (10, 0) about the origin by
// pi / 2 becomes (0, 10). Each call rounds to whole pixels, so repeated small turns add up their
// errors; rotate from the original points instead.
void RotatePolygon(std::span<TPoint> Points, int32_t CX, int32_t CY, double Angle) {
  const double s = std::sin(Angle), c = std::cos(Angle);
  for (TPoint& p : Points) {
    const double dx = p.X - CX, dy = p.Y - CY;
    p = TPoint{Rnd(dx * c - dy * s) + CX, Rnd(dx * s + dy * c) + CY};
  }
}

TRegion CreateFanRegion(int32_t CX, int32_t CY, int32_t Radius, double StartAngle, double EndAngle, int32_t Count) {
  Count = std::max(Count, 1);
  std::vector<TPoint> p;
  p.reserve(static_cast<size_t>(Count) + 1);
  p.push_back(TPoint{CX, CY});
  for (int32_t k = 0; k < Count; ++k) {
    // Dividing by Count, not Count - 1, leaves EndAngle itself out: from 0 to 90 degrees with
    // Count = 3 the points lie at 0, 30 and 60 degrees.
    const double a = StartAngle + k * (EndAngle - StartAngle) / Count;
    p.push_back(TPoint{Rnd(Radius * std::cos(a)) + CX, Rnd(Radius * std::sin(a)) + CY});
  }
  return CreatePolygonRgn(p, WINDING);
}

namespace {

// Adds a rectangle given along the band axis: Across is the band's
// position (rows for horizontal bands), Along the extent along the band.
void AddBand(TComplexRegion& cr, bool horizontal, int32_t a0, int32_t a1, int32_t b0, int32_t b1) {
  // a0 and a1 bound the rectangle along the band, b0 and b1 across it. Swapping the pairs here
  // lets the callers write one geometry for both directions.
  if (horizontal)
    cr.AddRect(a0, b0, a1, b1);
  else
    cr.AddRect(b0, a0, b1, a1);
}

// Fills alternate bands while A goes from 0 to W, then the gaps between them from W to 2 * W.
// Kinds 1 and 2 use the same edge in both phases, the far and the near one; 4 starts at the near
// edge and 5 at the far edge, and each changes sides for the gaps. Kind 3 moves neighbouring bands
// against each other and covers the frame at A = W.
void AddBars(TComplexRegion& cr, bool horizontal, int32_t A, int32_t W, int32_t H, int32_t Kind, int32_t n) {
  // W is the extent along the bands, H across them.
  if (A <= W) {
    for (int32_t b = 0; b < H + n; b += 2 * n) {
      if (Kind == 1 || Kind == 5) AddBand(cr, horizontal, W - A, W, b, b + n);
      if (Kind == 2 || Kind == 4) AddBand(cr, horizontal, 0, A, b, b + n);
      if (Kind == 3) {
        AddBand(cr, horizontal, W - A, W, b, b + n);
        AddBand(cr, horizontal, 0, A, b + n, b + 2 * n);
      }
    }
  } else {
    // The bands of the first phase stay full at b - n..b while the gaps after them fill. With W =
    // 100 and A = 130, kinds 1 and 4 cover 70..100 of a gap, kinds 2 and 5 cover 0..30.
    for (int32_t b = n; b < H + n; b += 2 * n) {
      AddBand(cr, horizontal, 0, W, b - n, b);
      if (Kind == 1 || Kind == 4) AddBand(cr, horizontal, 2 * W - A, W, b, b + n);
      if (Kind == 2 || Kind == 5) AddBand(cr, horizontal, 0, A - W, b, b + n);
    }
  }
}

}  // namespace

// Bands are a fiftieth of the shorter side plus one pixel thick: 9 for 500 x 400. The vertical
// call passes H and W swapped, because AddBars expects the extent along the bands first.
TRegion CreateBarsRegion(int32_t A, int32_t B, int32_t W, int32_t H, int32_t KindH, int32_t KindV) {
  const int32_t n = std::min(W, H) / 50 + 1;
  TComplexRegion cr;
  if (KindH != 0) AddBars(cr, true, A, W, H, KindH, n);
  if (KindV != 0) AddBars(cr, false, B, H, W, KindV, n);
  return cr.CreateRegion();
}

namespace {

void AddShreds(TComplexRegion& cr, bool horizontal, int32_t A, int32_t W, int32_t H, int32_t Kind, int32_t n,
               TIETransitionRandom& rand) {
  const int32_t rem = H % n;
  // While the front is inside the frame, each shred ends up to a tenth of W before or behind it: W
  // = 200 and A = 100 give L from 80 to 119. From A = W on, f is 0 and the edge is straight, so
  // the frame is fully covered.
  const int32_t f = A < W ? W / 10 : 0;
  for (int32_t t = 0; t < H; t += n) {
    // One draw per band, even when f is 0, as Next advances the seed for an empty range too. L can
    // be negative near the start; the rectangle is then inverted and the union drops it.
    const int32_t L = rand.Next(2 * f) + A - f;
    // Each band reaches rem rows into the next, so both can cover the shared rows.
    const int32_t b0 = t, b1 = t + n + rem;
    switch (Kind) {
      case 1: AddBand(cr, horizontal, W - L, W, b0, b1); break;
      case 2: AddBand(cr, horizontal, 0, L, b0, b1); break;
      case 3: AddBand(cr, horizontal, W / 2 - L / 2, W / 2 + L / 2, b0, b1); break;
      default:
        AddBand(cr, horizontal, 0, L / 2, b0, b1);
        AddBand(cr, horizontal, W - L / 2, W, b0, b1);
        break;
    }
  }
}

}  // namespace

TRegion CreateShredsRegion(int32_t A, int32_t B, int32_t W, int32_t H, int32_t KindH, int32_t KindV,
                           TIETransitionRandom& Rand) {
  const int32_t n = std::min(W, H) / 200 + 1;
  TComplexRegion cr;
  if (KindH != 0) AddShreds(cr, true, A, W, H, KindH, n, Rand);
  if (KindV != 0) AddShreds(cr, false, B, H, W, KindV, n, Rand);
  return cr.CreateRegion();
}

namespace {

// A solid part up to A with loose specks ahead of it, in a fringe a tenth of W deep. For W = 1000:
// c = 100, specks of d = 5 pixels, count = 20 positions per row, e = 15, and rows 2 pixels apart,
// so specks overlap across the band. Once A reaches W, count is 0 and nothing is drawn from rand.
void AddSpecks(TComplexRegion& cr, bool horizontal, int32_t A, int32_t W, int32_t H, int32_t Kind,
               TIETransitionRandom& rand) {
  const int32_t c = A < W ? W / 10 : 0;
  const int32_t d = std::max(c / 20, 2);
  const int32_t count = c / d;
  const int32_t e = (3 * c) / (4 * d);
  const int32_t stepAcross = std::max(d / 2, 1);
  for (int32_t t = 0; t < H; t += stepAcross) {
    if (Kind == 1) {
      AddBand(cr, horizontal, W - A, W, t, t + d);
      // r is the distance from the front in specks. Up to e the chance is 2 in r, beyond it 1 in
      // r, so the fringe thins out: certain at r = 1 and 2, one in five at 10, one in twenty at
      // 20.
      for (int32_t r = count; r >= 1; --r)
        if (rand.Next(r) <= (r <= e ? 1 : 0)) AddBand(cr, horizontal, W - A - r * d, W - A - r * d + d, t, t + d);
    } else {
      AddBand(cr, horizontal, 0, A, t, t + d);
      for (int32_t r = count; r >= 1; --r)
        if (rand.Next(r) <= (r <= e ? 1 : 0)) AddBand(cr, horizontal, A + (r - 1) * d, A + r * d, t, t + d);
    }
  }
}

}  // namespace

TRegion CreateSpeckledRegion(int32_t A, int32_t B, int32_t W, int32_t H, int32_t KindH, int32_t KindV,
                             TIETransitionRandom& Rand) {
  TComplexRegion cr;
  if (KindH != 0) AddSpecks(cr, true, A, W, H, KindH, Rand);
  if (KindV != 0) AddSpecks(cr, false, B, H, W, KindV, Rand);
  return cr.CreateRegion();
}

void MirrorStretchDraw(TCanvas* Canvas, TRect Dest, TBitmap* Bitmap, TRect Src, bool MirrorH, bool MirrorV) {
  // Src is cut to the bitmap but Dest is not reduced to match, so what is left of Src is stretched
  // over the whole of Dest.
  Src.Left = std::max(Src.Left, 0);
  Src.Top = std::max(Src.Top, 0);
  Src.Right = std::min(Src.Right, Bitmap->Width());
  Src.Bottom = std::min(Src.Bottom, Bitmap->Height());
  // For columns 10..110 this gives Left = 109 and Right = 9, hence a width of -100 in the call
  // below.
  if (MirrorH) Dest = TRect{Dest.Right - 1, Dest.Top, Dest.Left - 1, Dest.Bottom};
  if (MirrorV) Dest = TRect{Dest.Left, Dest.Bottom - 1, Dest.Right, Dest.Top - 1};
  Canvas->SetStretchBltMode(HALFTONE);
  StretchBlt(Canvas, Dest.Left, Dest.Top, Dest.Right - Dest.Left, Dest.Bottom - Dest.Top, Bitmap->Canvas(), Src.Left,
             Src.Top, Src.Right - Src.Left, Src.Bottom - Src.Top, SRCCOPY);
}

// Output names differ only in case: W and H are the full size, w and h the scaled one. The longer
// side is scaled first and the other derived from it: 200 x 100 at 50 gives 100 x 50. The zero
// tests keep an empty ARect from becoming a divisor.
void CalcProgressSize(const TRect& ARect, int32_t Progress, int32_t& W, int32_t& H, int32_t& w, int32_t& h) {
  W = ARect.Right - ARect.Left;
  H = ARect.Bottom - ARect.Top;
  if (W >= H) {
    w = MulDiv(W, Progress, 100);
    h = W != 0 ? MulDiv(w, H, W) : 0;
  } else {
    h = MulDiv(H, Progress, 100);
    w = H != 0 ? MulDiv(h, W, H) : 0;
  }
}

}  // namespace ie
