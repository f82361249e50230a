#include "imaging/model/geometry.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>

#include "imaging/model/viewhelpers.h"
#include "imaging/routines/flip.h"
#include "imaging/routines/rotate.h"

namespace ie {

namespace {

constexpr double kPi = std::numbers::pi;

int32_t Sat32(int64_t v) {
  if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

// Trunc and Round (halves to even) into an int32, saturating; NaN gives 0.
int32_t TruncSat(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(std::trunc(v));
}
int32_t RoundSat(double v) { return std::isnan(v) ? 0 : TruncSat(std::nearbyint(v)); }

// The even-odd crossing test over vertices given by an accessor.
template <typename VertexAt>
bool EvenOdd(double X, double Y, int32_t Count, VertexAt at) {
  bool inside = false;
  if (Count <= 0) return false;
  for (int32_t i = 0, j = Count - 1; i < Count; j = i++) {
    const auto [xi, yi] = at(i);
    const auto [xj, yj] = at(j);
    if (((yi <= Y && Y < yj) || (yj <= Y && Y < yi)) && X < xi + (xj - xi) * (Y - yi) / (yj - yi)) inside = !inside;
  }
  return inside;
}

}  // namespace

void IERotatePoints(std::span<TPoint> Points, double Angle, int32_t CX, int32_t CY) {
  const double r = -Angle * kPi / 180.0;
  const double c = std::cos(r), s = std::sin(r);
  for (TPoint& p : Points) {
    const double dx = static_cast<double>(p.X) - CX;
    const double dy = static_cast<double>(p.Y) - CY;
    p.X = Sat32(int64_t{CX} + TruncSat(c * dx - s * dy));
    p.Y = Sat32(int64_t{CY} + TruncSat(s * dx + c * dy));
  }
}

void IEBezierPoints(const TPoint& P0, const TPoint& P1, const TPoint& P2, const TPoint& P3, TPoint* Points,
                    int32_t Count) {
  if (Points == nullptr || Count <= 0) return;
  const double step = 1.0 / Count;
  double t = 0;
  for (int32_t i = 0; i < Count; ++i) {
    t += step;
    const double u = 1 - t;
    const double a = u * u * u, b = 3 * t * u * u, c = 3 * t * t * u, d = t * t * t;
    Points[i].X = RoundSat(a * P0.X + b * P1.X + c * P2.X + d * P3.X);
    Points[i].Y = RoundSat(a * P0.Y + b * P1.Y + c * P2.Y + d * P3.Y);
  }
}

void IEAddPointToRect(TRect& R, int32_t X, int32_t Y) {
  R.Left = std::min(R.Left, X);
  R.Top = std::min(R.Top, Y);
  R.Right = std::max(R.Right, X);
  R.Bottom = std::max(R.Bottom, Y);
}

TIERectangle IEMakeRectangle(int32_t x, int32_t y, int32_t width, int32_t height) {
  return TIERectangle{x, y, width, height};
}

bool IEPointInPolygon(int32_t X, int32_t Y, std::span<const TPoint> Points) {
  if (Points.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) return false;
  return EvenOdd(X, Y, static_cast<int32_t>(Points.size()), [&](int32_t i) {
    const TPoint& p = Points[static_cast<size_t>(i)];
    return std::pair<double, double>(p.X, p.Y);
  });
}

bool IEPointInScaledPolygon(int32_t X, int32_t Y, const TPoint* Points, int32_t Count, double OriginX, double OriginY,
                            double OffsetX, double OffsetY, double ScaleX, double ScaleY) {
  if (Points == nullptr || Count <= 0) return false;
  return EvenOdd(X, Y, Count, [&](int32_t i) {
    return std::pair<double, double>((Points[i].X - OriginX) * ScaleX + OffsetX,
                                     (Points[i].Y - OriginY) * ScaleY + OffsetY);
  });
}

namespace {

// The distance from (X, Y) to the segment (ax, ay)-(bx, by) in doubles.
double SegmentDistance(double X, double Y, double ax, double ay, double bx, double by) {
  const double dx = bx - ax, dy = by - ay, l = dx * dx + dy * dy;
  const double t = l > 0 ? std::clamp(((X - ax) * dx + (Y - ay) * dy) / l, 0.0, 1.0) : 0.0;
  return std::hypot(X - (ax + t * dx), Y - (ay + t * dy));
}

// The whole number in [Lo, Hi] where F, convex, is least (ternary search).
template <typename F>
int64_t ConvexArgMin(int64_t Lo, int64_t Hi, F&& f) {
  while (Hi - Lo > 2) {
    const int64_t m1 = Lo + (Hi - Lo) / 3, m2 = Hi - (Hi - Lo) / 3;
    const double f1 = f(m1), f2 = f(m2);
    if (f1 < f2)
      Hi = m2 - 1;
    else if (f1 > f2)
      Lo = m1 + 1;
    else {
      Lo = m1;
      Hi = m2;
    }
  }
  int64_t best = Lo;
  for (int64_t k = Lo + 1; k <= Hi; ++k)
    if (f(k) < f(best)) best = k;
  return best;
}

}  // namespace

double IEDistPointToRectangle(int32_t X, int32_t Y, int32_t x1, int32_t y1, int32_t x2, int32_t y2, bool Filled,
                              int32_t PenWidth) {
  // The shifts run from (-PenWidth) div 2 to PenWidth div 2: none for a pen
  // below -1, only 0 for -1, 0 and 1.
  if (PenWidth < -1) return IENoDistance;
  const int64_t h = std::max(PenWidth, 0) / 2;
  // Inside a shifted rectangle: some s in -h .. h with x1 + s <= X <= x2 + s
  // and y1 + s <= Y <= y2 + s.
  if (Filled) {
    const int64_t lo = std::max({-h, int64_t{X} - x2, int64_t{Y} - y2});
    const int64_t hi = std::min({h, int64_t{X} - x1, int64_t{Y} - y1});
    if (lo <= hi) return 0;
  }
  // Each side, moved by (s, s), is a convex function of s: the shift where
  // it comes nearest is searched for, and the distance measured there and
  // beside it. A pen of any width costs a few dozen measures, not four a
  // shift.
  double result = IENoDistance;
  const double fx1 = x1, fy1 = y1, fx2 = x2, fy2 = y2;
  const std::array<std::array<double, 4>, 4> sides = {
      {{fx1, fy1, fx2, fy1}, {fx2, fy1, fx2, fy2}, {fx2, fy2, fx1, fy2}, {fx1, fy2, fx1, fy1}}};
  for (const auto& e : sides) {
    const int64_t at = ConvexArgMin(-h, h, [&](int64_t s) {
      const double d = static_cast<double>(s);
      return SegmentDistance(X, Y, e[0] + d, e[1] + d, e[2] + d, e[3] + d);
    });
    for (int64_t s = std::max(-h, at - 1); s <= std::min(h, at + 1); ++s)
      result = std::min(result, IEDistPointToSegment(
                                    X, Y, Sat32(static_cast<int64_t>(e[0]) + s), Sat32(static_cast<int64_t>(e[1]) + s),
                                    Sat32(static_cast<int64_t>(e[2]) + s), Sat32(static_cast<int64_t>(e[3]) + s)));
  }
  return result;
}

namespace {

thread_local int64_t gEllipseSteps = 0;

// The parameter s of the point of an ellipse nearest to (z0, z1) (the point
// over the semi-axes, outside or inside, not on the ellipse) by bisection:
// r0 = (a / b)^2 with a >= b > 0, g = z0^2 + z1^2 - 1 (after Eberly,
// "Distance from a Point to an Ellipse"). Halving a range of doubles until
// it stops shrinking takes at most about 1100 steps whatever the numbers.
double EllipseRoot(double r0, double z0, double z1, double g) {
  const double n0 = r0 * z0;
  double s0 = z1 - 1, s1 = g < 0 ? 0 : std::hypot(n0, z1) - 1;
  double s = 0;
  for (int i = 0; i < 2200; ++i) {
    ++gEllipseSteps;
    s = (s0 + s1) / 2;
    if (s == s0 || s == s1) break;
    const double q0 = n0 / (s + r0), q1 = z1 / (s + 1);
    g = q0 * q0 + q1 * q1 - 1;
    if (g > 0)
      s0 = s;
    else if (g < 0)
      s1 = s;
    else
      break;
  }
  return s;
}

// The distance from (x, y) to the outline of the ellipse centred at the
// origin with semi-axes a and b along x and y (both 0 or more; one of them
// 0: the segment along the other axis).
double EllipseDistance(double a, double b, double x, double y) {
  ++gEllipseSteps;
  x = std::abs(x);
  y = std::abs(y);
  if (a < b) {
    std::swap(a, b);
    std::swap(x, y);
  }
  if (b == 0) return std::hypot(std::max(x - a, 0.0), y);
  if (y > 0) {
    if (x == 0) return std::abs(y - b);
    const double z0 = x / a, z1 = y / b, g = z0 * z0 + z1 * z1 - 1;
    if (g == 0) return 0;
    const double r0 = (a / b) * (a / b);
    const double s = EllipseRoot(r0, z0, z1, g);
    return std::hypot(r0 * x / (s + r0) - x, y / (s + 1) - y);
  }
  // On the long axis: the nearest point is its end, or a point off the axis
  // for a point near the centre of a flat ellipse.
  const double n0 = a * x, d0 = a * a - b * b;
  if (n0 < d0) {
    const double q = n0 / d0;
    return std::hypot(a * q - x, b * std::sqrt(1 - q * q));
  }
  return std::abs(x - a);
}

bool InsideEllipse(double a, double b, double x, double y) {
  if (a <= 0 || b <= 0) return false;
  return (x / a) * (x / a) + (y / b) * (y / b) <= 1;
}

}  // namespace

int64_t IEEllipseDistanceSteps() { return gEllipseSteps; }

double IEDistPointToEllipse(int32_t X, int32_t Y, int32_t x1, int32_t y1, int32_t x2, int32_t y2, bool Filled,
                            int32_t PenWidth) {
  // The pen's shifts run from (-PenWidth) div 2 to PenWidth div 2: none for
  // a pen below -1.
  if (PenWidth < -1) return IENoDistance;
  const int64_t hw = (int64_t{x2} - x1) / 2, hh = (int64_t{y2} - y1) / 2;
  // The point relative to the centre.
  const double px = static_cast<double>(int64_t{X} - (int64_t{x1} + hw));
  const double py = static_cast<double>(int64_t{Y} - (int64_t{y1} + hh));
  // The pen's outlines lie one pixel apart from the innermost to the
  // outermost: a point between two of them is less than a pixel from one,
  // so the band between the two outer ones answers 0, and only they are
  // measured.
  const double h = std::max(PenWidth, 0) / 2;
  const double rx = std::abs(static_cast<double>(hw)), ry = std::abs(static_cast<double>(hh));
  const double ax = rx + h, ay = ry + h;  // the outermost outline
  const double ix = rx - h, iy = ry - h;  // the innermost one
  // A pen wider than the ellipse closes its middle.
  const bool solid = Filled || ix <= 0 || iy <= 0;
  double d;
  if (InsideEllipse(ax, ay, px, py)) {
    if (solid || !InsideEllipse(ix, iy, px, py)) return 0;
    d = EllipseDistance(ix, iy, px, py);
  } else {
    d = EllipseDistance(ax, ay, px, py);
  }
  return std::trunc(d);
}

void IEFitSize(int32_t Width, int32_t Height, int32_t MaxWidth, int32_t MaxHeight, int32_t& NewWidth,
               int32_t& NewHeight) {
  if (Width == 0 || Height == 0) return;
  const double s = std::min(static_cast<double>(MaxHeight) / Height, static_cast<double>(MaxWidth) / Width);
  NewWidth = std::max(1, TruncSat(Width * s));
  NewHeight = std::max(1, TruncSat(s * Height));
}

void IECalcFitRect(int32_t ImageWidth, int32_t ImageHeight, int32_t BoxWidth, int32_t BoxHeight, int32_t X, int32_t Y,
                   bool Enlarge, bool Shrink, bool CenterH, bool CenterV, int32_t Percent, bool Invert, TRect& R) {
  if (ImageWidth == 0 || ImageHeight == 0 || BoxWidth == 0 || BoxHeight == 0) {
    R = Rect(X, Y, 0, 0);
    return;
  }
  const double iw = ImageWidth, ih = ImageHeight, bw = BoxWidth, bh = BoxHeight;
  const double rw = iw / bw, rh = ih / bh;
  const bool widthLimited = Invert ? rw < rh : rw > rh;
  // The scale that fits one side (Image along Box), with the other side
  // (OtherImage along OtherBox) as the fallback when the percentage makes
  // it overflow. Percent 100 or more would scale without bound, which always
  // overflows: the fallback.
  auto fit = [&](double Image, double Box, double OtherImage, double OtherBox) {
    if (Percent <= 0) return Box / Image;
    if (Percent < 100) {
      const double s = Box / ((100 - Percent) * Image / 100);
      if (RoundSat(OtherImage * s) <= OtherBox) return s;
    }
    return OtherBox / OtherImage;
  };
  // Otherwise the image keeps its own size.
  int32_t w = ImageWidth, h = ImageHeight;
  const bool scale =
      widthLimited ? (ImageWidth > BoxWidth ? Shrink : Enlarge) : (ImageHeight > BoxHeight ? Shrink : Enlarge);
  if (scale) {
    const double s = widthLimited ? fit(iw, bw, ih, bh) : fit(ih, bh, iw, bw);
    w = RoundSat(iw * s);
    h = RoundSat(ih * s);
  }
  int64_t left = X, top = Y;
  if (CenterH) left += TruncSat(bw / 2 - static_cast<double>(w) / 2);
  if (CenterV) top += TruncSat(bh / 2 - static_cast<double>(h) / 2);
  R.Left = Sat32(left);
  R.Top = Sat32(top);
  R.Right = Sat32(int64_t{R.Left} + w);
  R.Bottom = Sat32(int64_t{R.Top} + h);
}

void IECalcFitSize(int32_t ImageWidth, int32_t ImageHeight, int32_t BoxWidth, int32_t BoxHeight, bool Enlarge,
                   bool Invert, TSize& Size) {
  TRect r;
  IECalcFitRect(ImageWidth, ImageHeight, BoxWidth, BoxHeight, 0, 0, Enlarge, true, false, false, 0, Invert, r);
  Size.cx = Sat32(int64_t{r.Right} - r.Left);
  Size.cy = Sat32(int64_t{r.Bottom} - r.Top);
}

void IEAspectCoverRect(const TRect& R, int32_t AspectWidth, int32_t AspectHeight, int32_t MaxWidth, int32_t MaxHeight,
                       TRect& Result) {
  const int64_t left = std::max(0, R.Left), top = std::max(0, R.Top);
  const int64_t W = std::min<int64_t>(MaxWidth, int64_t{R.Right} - R.Left);
  const int64_t H = std::min<int64_t>(MaxHeight, int64_t{R.Bottom} - R.Top);
  if (AspectWidth <= 0 || AspectHeight <= 0) {
    Result = Rect(Sat32(left), Sat32(top), Sat32(left + W), Sat32(top + H));
    return;
  }
  const double aw = AspectWidth, ah = AspectHeight;
  if (static_cast<double>(W) / aw >= static_cast<double>(H) / ah) {
    const int64_t h = RoundSat(static_cast<double>(W) * ah / aw);
    const int64_t t = top - (h - H) / 2;
    Result = Rect(Sat32(left), Sat32(t), Sat32(left + W), Sat32(t + h));
  } else {
    const int64_t w = RoundSat(static_cast<double>(H) * aw / ah);
    const int64_t l = left - (w - W) / 2;
    Result = Rect(Sat32(l), Sat32(top), Sat32(l + w), Sat32(top + H));
  }
}

double IEGetNextZoom(bool ZoomIn, double Current, double Fit) {
  if (!ZoomIn && Current < 6) return 1;
  auto trunc64 = [](double v) -> int64_t {
    if (std::isnan(v)) return 0;
    return static_cast<int64_t>(std::clamp(std::trunc(v), -1e15, 1e15));
  };
  const int64_t v = trunc64(ZoomIn ? Current + 1 : Current - 1);
  int64_t step;
  if (v < 26)
    step = 5;
  else if (v < 300)
    step = 25;
  else
    step = 100;
  int64_t result = v / step * step;
  if (ZoomIn) result += step;
  if (Fit > 0) {
    const int64_t tc = trunc64(Current);
    const int64_t tf = trunc64(Fit);
    if (tf != tc && Fit > static_cast<double>(std::min(tc, result)) && Fit < static_cast<double>(std::max(tc, result)))
      return Fit;
  }
  return static_cast<double>(result);
}

void IEApplyOrientation(TIEBitmap* Bitmap, int32_t Orientation) {
  if (Bitmap == nullptr) return;
  // A positive angle turns counter-clockwise as displayed.
  auto turn = [&](double Angle) { IERotateBitmap(Bitmap, false, nullptr, Angle, TRGB{}, {}); };
  switch (Orientation) {
    case 2: IEFlipBitmap(Bitmap, fdHorizontal); break;
    case 3:
      IEFlipBitmap(Bitmap, fdVertical);
      IEFlipBitmap(Bitmap, fdHorizontal);
      break;
    case 4: IEFlipBitmap(Bitmap, fdVertical); break;
    case 5:  // stored transposed: rows are the picture's columns
      turn(-90);
      IEFlipBitmap(Bitmap, fdHorizontal);
      break;
    case 6: turn(-90); break;
    case 7:  // stored transversed
      turn(90);
      IEFlipBitmap(Bitmap, fdHorizontal);
      break;
    case 8: turn(90); break;
    default: break;
  }
}

}  // namespace ie
