// TRedarAzVect: the drawing of rulers (graduated scales and dimension lines)
// and angles, on a TIECanvas in target coordinates.
//
// A graduated ruler has a tick every tenth of its unit. When ticks fall
// closer than a pixel, the ticks that land on the same pixel are drawn once
// (the longest of them, with its number), so the work follows the ruler's
// length in pixels whatever the unit and the scale; a spacing that is not a
// finite number other than 0 draws no ticks. Only the ticks that can reach
// the canvas' clip rectangle are visited, so a ruler far longer than its
// target costs no more than one across it.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "imaging/model/geometry.h"
#include "imaging/model/geometry_angles.h"
#include "imaging/vector/redarazvect.h"
#include "imaging/vector/vectdraw_p.h"

namespace ie {

namespace {

constexpr double kPi = std::numbers::pi;

// The canvas font of rulers and angles: the record's face, a size in points
// of abs(height) / iZy (at least 3), the pen colour. Restores the canvas'
// font when it goes.
struct TMeasureFont {
  TFont* f;
  TFont saved;
  TMeasureFont(TIECanvas* c, const TLogFontA* Font, double iZy, TColor Colour) : f(c->Font()) {
    saved.Assign(f);
    const std::string face = Font ? LogFontFaceName(*Font) : std::string("Arial");
    const double h = Font ? std::abs(static_cast<double>(Font->lfHeight)) : 12.0;
    f->SetName(face.empty() ? std::string("Arial") : face);
    f->SetSize(std::max(3, VectTrunc(h / iZy)));
    f->SetColor(Colour);
  }
  ~TMeasureFont() { f->Assign(&saved); }
  TMeasureFont(const TMeasureFont&) = delete;
  TMeasureFont& operator=(const TMeasureFont&) = delete;
};

void SetMeasurePen(TIECanvas* c, TColor Colour, int32_t Width) {
  c->Pen()->SetMode(pmCopy);
  c->Pen()->SetWidth(static_cast<float>(Width));
  c->Pen()->SetStyle(psSolid);
  c->Pen()->SetColor(Colour);
  c->Brush()->SetStyle(bsClear);
}

void AddPoint(TRect& r, double x, double y) { IEAddPointToRect(r, VectTrunc(x), VectTrunc(y)); }

// Ticks share a base pixel along an axis stepping a pixels per tick while
// floor(i abs(a)) stays the same. Runs of ticks are found from either end
// with this one predicate, so a walk started inside the ruler cuts the
// ticks into the same runs as a walk from its start.
double RunKey(int64_t i, double m) { return std::floor(static_cast<double>(i) * m); }

// The index of the first tick after i whose base pixel differs from tick
// i's along an axis stepping a pixels per tick.
int64_t NextBaseChange(int64_t i, double a) {
  const double m = std::abs(a);
  if (m == 0) return INT64_MAX;
  const double key = RunKey(i, m);
  const double next = std::ceil((key + 1.0) / m);
  if (!(next < 9e18)) return INT64_MAX;
  int64_t k = std::max(i + 1, static_cast<int64_t>(next));
  while (k - 1 > i && RunKey(k - 1, m) != key) --k;
  while (RunKey(k, m) == key) ++k;
  return k;
}

// The first index of the run of ticks that share tick i's base pixel.
int64_t RunStart(int64_t i, double a) {
  const double m = std::abs(a);
  if (m == 0 || i <= 0) return 0;
  const double key = RunKey(i, m);
  int64_t s = std::clamp(static_cast<int64_t>(std::ceil(key / m)), int64_t{0}, i);
  while (s > 0 && RunKey(s - 1, m) == key) --s;
  while (s < i && RunKey(s, m) != key) ++s;
  return s;
}

// The range [From, To] of tick indexes whose base (X0 + i ax, Y0 + i ay)
// may lie in the rectangle (Left, Top)-(Right, Bottom), kept inside the
// range given; false when there is none. A pixel of slack on each side
// covers the truncation of the base.
bool TickRange(int32_t X0, int32_t Y0, double ax, double ay, int64_t Left, int64_t Top, int64_t Right, int64_t Bottom,
               int64_t& From, int64_t& To) {
  double lo = static_cast<double>(From), hi = static_cast<double>(To);
  auto axis = [&](double p0, double a, double min, double max) {
    if (a == 0) {
      if (p0 < min - 1 || p0 > max + 1) hi = -1;
      return;
    }
    double t1 = (min - 1 - p0) / a, t2 = (max + 1 - p0) / a;
    if (t1 > t2) std::swap(t1, t2);
    lo = std::max(lo, std::floor(t1));
    hi = std::min(hi, std::ceil(t2));
  };
  axis(X0, ax, static_cast<double>(Left), static_cast<double>(Right));
  axis(Y0, ay, static_cast<double>(Top), static_cast<double>(Bottom));
  if (!(lo <= hi)) return false;
  From = static_cast<int64_t>(lo);
  To = static_cast<int64_t>(hi);
  return true;
}

}  // namespace

void TRedarAzVect::DrawRulerObject(TIECanvas* Canvas, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, double Length,
                                   TIEUnits Unit, TIEVRulerType RulerType, TColor PenColor, int32_t PenWidth,
                                   double iZx, double iZy, TRect& Extent, const TLogFontA* Font) {
  if (!Canvas || (X1 == X2 && Y1 == Y2)) return;
  TIECanvas* c = Canvas;
  SetMeasurePen(c, PenColor, PenWidth);
  TMeasureFont font(c, Font, iZy, PenColor);
  const double dx = static_cast<double>(X2) - X1, dy = static_cast<double>(Y2) - Y1;
  const double L = std::hypot(dx, dy);
  c->MoveTo(X1, Y1);
  c->LineTo(X2, Y2);
  IEAddPointToRect(Extent, X1, Y1);
  IEAddPointToRect(Extent, X2, Y2);

  // Directions: u along the line, n its normal pointing up the screen (a
  // vertical line: to the right going down, to the left going up).
  const double ux = dx / L, uy = dy / L;
  double nx, ny;
  if (X1 == X2) {
    nx = Y2 > Y1 ? 1.0 : -1.0;
    ny = 0.0;
  } else if (ux > 0) {
    nx = uy;
    ny = -ux;
  } else {
    nx = -uy;
    ny = ux;
  }
  const bool F = (X1 < X2 && Y1 < Y2) || (X1 > X2 && Y1 > Y2);
  const double dir = IELineAngle(X1, Y1, X2, Y2);
  double a = 2 * kPi - dir;
  if (fObjRulerQuoteHorizon && a > kPi / 2 && a <= 3 * kPi / 2) a -= kPi;
  const bool G = !(fObjRulerQuoteHorizon && dir >= kPi / 2 - 0.000001 && dir <= 3 * kPi / 2);

  if (RulerType == iertRULER) {
    const int32_t T6 = VectTrunc(6 / iZy), T8 = VectTrunc(8 / iZy), T12 = VectTrunc(12 / iZy);
    double cx, cy;
    GetUnitCoefficients(Unit, cx, cy);
    const double kx = cx * iZx * 10, ky = cy * iZy * 10;
    if (kx == 0 || ky == 0) return;
    const double sx = 1 / kx, sy = 1 / ky;
    // Pixels per tick along x and y, and along the line.
    const double ax = sx * ux, ay = sy * uy;
    const double step = std::hypot(ax, ay);
    if (!std::isfinite(ax) || !std::isfinite(ay) || !(step > 0) || L / step > 1e15) return;
    const TRect box = TRect{std::min(X1, X2), std::min(Y1, Y2), std::max(X1, X2), std::max(Y1, Y2)};
    // The last tick: the first whose offset reaches the length.
    int64_t last = static_cast<int64_t>(std::ceil(L / step));
    while (last > 0 && std::trunc(static_cast<double>(last - 1) * step) >= L) --last;
    while (std::trunc(static_cast<double>(last) * step) < L) ++last;
    // Only the ticks whose base lies in the canvas' clip rectangle, widened
    // by what a tick and its number reach beyond their base, can show: the
    // others are not visited, so a ruler far longer than the target costs
    // no more than one across it.
    const std::string widest = std::to_string(last / 10);
    const int64_t reach = int64_t{std::abs(T12)} + 2 * int64_t{c->TextHeight(widest)} + c->TextWidth(widest) + 40;
    const TRect clip = c->GDICanvas()->ClipRect();
    int64_t from = 0, to = last;
    if (!TickRange(X1, Y1, ax, ay, int64_t{clip.Left} - reach, int64_t{clip.Top} - reach, int64_t{clip.Right} + reach,
                   int64_t{clip.Bottom} + reach, from, to))
      return;
    // Start where the run of ticks sharing the first visible tick's base
    // pixel starts, so the tick that stands for them is the one a walk
    // from the ruler's start would choose.
    from = std::max(RunStart(from, ax), RunStart(from, ay));
    to = std::min(to, last);
    for (int64_t i = from; i <= to;) {
      // The ticks from i to j - 1 share one base pixel: the longest of them
      // stands for all.
      const int64_t j = std::min({NextBaseChange(i, ax), NextBaseChange(i, ay), to + 1});
      int64_t k = i;
      int32_t T = T6;
      if (const int64_t t10 = (i + 9) / 10 * 10; t10 < j) {
        k = t10;
        T = T12;
      } else if (const int64_t t5 = (i + 4) / 5 * 5; t5 < j) {
        k = t5;
        T = T8;
      }
      const double ox = static_cast<double>(k) * ax, oy = static_cast<double>(k) * ay;
      const int32_t bx = X1 + VectTrunc(ox), by = Y1 + VectTrunc(oy);
      if (IEPointInRect(bx, by, box.Left, box.Top, box.Right, box.Bottom)) {
        const int32_t axp = X1 + VectTrunc(T * nx + ox), ayp = Y1 + VectTrunc(T * ny + oy);
        const int32_t bxp = X1 + VectTrunc(-T * nx + ox), byp = Y1 + VectTrunc(-T * ny + oy);
        c->MoveTo(axp, ayp);
        c->LineTo(bxp, byp);
        IEAddPointToRect(Extent, axp, ayp);
        IEAddPointToRect(Extent, bxp, byp);
        if (k % 10 == 0) {
          const std::string n = std::to_string(k / 10);
          const double th2 = 2.0 * c->TextHeight(n) + 1, tw2 = c->TextWidth(n) / 2;
          int32_t tx, ty;
          if (F) {
            tx = VectTrunc(axp + th2 * nx - 2 * tw2 * nx + tw2 * ny);
            ty = VectTrunc(ayp + th2 * ny - tw2 * nx) + 20;
          } else {
            tx = VectTrunc(axp + th2 * nx + tw2 * ny);
            ty = VectTrunc(ayp + th2 * ny + tw2 * nx) + 20;
          }
          c->TextOut(tx, ty, n);
          IEAddPointToRect(Extent, tx - 15, ty - 15);
          IEAddPointToRect(Extent, tx + 15, ty + 15);
        }
      }
      i = j;
    }
    return;
  }
  if (RulerType != iertQUOTEBEGIN && RulerType != iertQUOTECENTER && RulerType != iertQUOTEEND) return;

  // Dimension line: the end ticks, then the value along the line.
  const int32_t Kx = VectTrunc(9 / iZx), Ky = VectTrunc(9 / iZy);
  for (const TPoint& p : {TPoint{X1, Y1}, TPoint{X2, Y2}}) {
    const int32_t ex = VectTrunc(nx * Kx), ey = VectTrunc(ny * Ky);
    c->MoveTo(p.X + ex, p.Y + ey);
    c->LineTo(p.X - ex, p.Y - ey);
    IEAddPointToRect(Extent, p.X + ex, p.Y + ey);
    IEAddPointToRect(Extent, p.X - ex, p.Y - ey);
  }
  font.f->SetOrientation(VectTrunc(-a * 180 / kPi * 10));
  double V = Length;
  if (Length == -1) {
    double cx, cy;
    GetUnitCoefficients(Unit, cx, cy);
    V = std::hypot(std::abs(dx) * cx * iZx, std::abs(dy) * cy * iZy);
  }
  std::string text = MeasureLengthText(V, Unit);
  if (OnPresentMeasure) OnPresentMeasure(this, text, V, ievtLENGTH);
  const double tw = c->TextWidth(text), th = c->TextHeight(text);
  const double ca = std::cos(a), sa = std::sin(a);
  int32_t ox = 0, oy = 0;
  std::string shown = text;
  switch (RulerType) {
    case iertQUOTEBEGIN:
      shown = " " + text;
      ox = G ? X1 : X2;
      oy = G ? Y1 : Y2;
      break;
    case iertQUOTECENTER:
      if (G) {
        ox = X1 + VectTrunc(ca * (L - tw) / 2);
        oy = Y1 + VectTrunc(sa * (L - tw) / 2);
      } else {
        ox = X1 - VectTrunc(ca * (L + tw) / 2);
        oy = Y1 - VectTrunc(sa * (L + tw) / 2);
      }
      break;
    default:
      shown = text + " ";
      ox = (G ? X1 : X2) + VectTrunc(ca * (L - tw));
      oy = (G ? Y1 : Y2) + VectTrunc(sa * (L - tw));
      break;
  }
  c->TextOut(ox, oy, shown);
  const int32_t e1 = VectTrunc(ca * tw - sa * th), e2 = VectTrunc(sa * tw + ca * th);
  IEAddPointToRect(Extent, ox, oy);
  AddPoint(Extent, static_cast<double>(ox) + e1, static_cast<double>(oy) + e2);
  AddPoint(Extent, ox - 15.0, oy - 15.0);
  AddPoint(Extent, ox + 15.0, oy + 15.0);
  AddPoint(Extent, static_cast<double>(ox) + e1 + 15, static_cast<double>(oy) + e2 + 15);
  AddPoint(Extent, static_cast<double>(ox) + e1 - 15, static_cast<double>(oy) + e2 - 15);
}

void TRedarAzVect::DrawAngleObject(TIECanvas* Canvas, const std::array<TPoint, 3>& Points, int32_t Layer, bool UseView,
                                   int32_t Mult, double iZx, double iZy, TColor PenColor, int32_t PenWidth,
                                   TRect& Extent, const TLogFontA* Font) {
  (void)iZx;
  if (!Canvas || Points[0].X == IEVAngleUnset) return;
  TIECanvas* c = Canvas;
  SetMeasurePen(c, PenColor, PenWidth);
  TMeasureFont font(c, Font, iZy, PenColor);
  const int32_t n = AnglePointsCount(Points);
  std::array<TPoint, 3> t{};
  for (int32_t i = 0; i < n; ++i)
    t[i] = TPoint{TDrawState::TargetX(*this, Points[i].X, Layer, UseView, Mult),
                  TDrawState::TargetY(*this, Points[i].Y, Layer, UseView, Mult)};
  c->MoveTo(t[0].X, t[0].Y);
  IEAddPointToRect(Extent, t[0].X, t[0].Y);
  for (int32_t i = 1; i < n; ++i) {
    c->LineTo(t[i].X, t[i].Y);
    IEAddPointToRect(Extent, t[i].X, t[i].Y);
  }
  if (n < 3) return;
  const double deg =
      IEAngle3Points(Points[0].X, Points[0].Y, Points[1].X, Points[1].Y, Points[2].X, Points[2].Y) * 180 / kPi;
  const bool small = fObjAngleShowSmall && deg >= 180;
  const std::string text = MeasureAngleText(small ? 360 - deg : deg);
  const TPoint V = t[1];
  c->TextOut(V.X, V.Y, text);
  IEAddPointToRect(Extent, V.X, V.Y);
  AddPoint(Extent, static_cast<double>(V.X) + c->TextWidth(text), static_cast<double>(V.Y) + c->TextHeight(text));
  const int32_t r = std::min(VectTrunc(IEDistance(V.X, V.Y, t[2].X, t[2].Y)) / 4,
                             VectTrunc(IEDistance(V.X, V.Y, t[0].X, t[0].Y)) / 4);
  if (small)
    c->Arc(V.X - r, V.Y - r, V.X + r, V.Y + r, t[2].X, t[2].Y, t[0].X, t[0].Y);
  else
    c->Arc(V.X - r, V.Y - r, V.X + r, V.Y + r, t[0].X, t[0].Y, t[2].X, t[2].Y);
  IEAddPointToRect(Extent, V.X - r, V.Y - r);
  IEAddPointToRect(Extent, V.X + r, V.Y + r);
}

}  // namespace ie
