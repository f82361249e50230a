#include "imaging/model/geometry.h"

#include <algorithm>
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

double IEDistPointToRectangle(int32_t X, int32_t Y, int32_t x1, int32_t y1, int32_t x2, int32_t y2, bool Filled,
                              int32_t PenWidth) {
  double result = IENoDistance;
  for (int32_t s = -PenWidth / 2; s <= PenWidth / 2; ++s) {
    const int32_t a1 = Sat32(int64_t{x1} + s), b1 = Sat32(int64_t{y1} + s);
    const int32_t a2 = Sat32(int64_t{x2} + s), b2 = Sat32(int64_t{y2} + s);
    if (Filled && IEPointInRect(X, Y, a1, b1, a2, b2)) return 0;
    result = std::min({result, IEDistPointToSegment(X, Y, a1, b1, a2, b1), IEDistPointToSegment(X, Y, a2, b1, a2, b2),
                       IEDistPointToSegment(X, Y, a2, b2, a1, b2), IEDistPointToSegment(X, Y, a1, b2, a1, b1)});
  }
  return result;
}

double IEDistPointToEllipse(int32_t X, int32_t Y, int32_t x1, int32_t y1, int32_t x2, int32_t y2, bool Filled,
                            int32_t PenWidth) {
  constexpr int64_t kMaxPieces = int64_t{1} << 24;
  const int64_t hw = (int64_t{x2} - x1) / 2, hh = (int64_t{y2} - y1) / 2;
  // The point relative to the centre.
  const int32_t px = Sat32(int64_t{X} - (int64_t{x1} + hw));
  const int32_t py = Sat32(int64_t{Y} - (int64_t{y1} + hh));
  double result = IENoDistance;
  for (int32_t s = -PenWidth / 2; s <= PenWidth / 2; ++s) {
    const int64_t rx = hw + s, ry = hh + s;
    double pieces = std::trunc(2 * kPi * static_cast<double>(std::min(rx, ry)));
    if (!Filled) pieces = std::trunc(pieces / 8);
    const int64_t n = std::clamp<int64_t>(static_cast<int64_t>(std::clamp(pieces, -1.0, 1e18)), 2, kMaxPieces);
    auto outline = [&](int64_t k) {
      const double a = 2 * kPi * static_cast<double>(k % n) / static_cast<double>(n);
      return TPoint{TruncSat(static_cast<double>(rx) * std::cos(a)), TruncSat(static_cast<double>(ry) * std::sin(a))};
    };
    TPoint prev = outline(0);
    for (int64_t k = 1; k <= n; ++k) {
      const TPoint cur = outline(k);  // k = n is point 0 again: the closing piece
      const double d = Filled ? IEDistPointToSegment(px, py, 0, 0, cur.X, cur.Y)
                              : IEDistPointToSegment(px, py, prev.X, prev.Y, cur.X, cur.Y);
      result = std::min(result, std::trunc(d));
      prev = cur;
    }
  }
  return result;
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
