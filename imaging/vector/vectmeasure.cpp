// Measurement: the units with their names and factors, the view's measure
// coefficients and scale, the measurements of the selection, of polylines,
// frames and angles, and measured values as text.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "imaging/model/geometry_angles.h"
#include "imaging/vector/measure.h"
#include "imaging/vector/redarazvect.h"
#include "imaging/views/ieanimpoly.h"
#include "platform/core/sysutils.h"

namespace ie {

// ---- Units -------------------------------------------------------------------------

const std::string& IEMeasureUnitName(TIEUnits Unit) {
  // The unit is the index, so the order must match TIEUnits. A value out of range gives the empty
  // string; both are static, so the returned reference stays valid.
  static const std::array<std::string, IEUnitsCount> names = {
      "pixels", "inches", "km", "mt", "cm", "mm", "microns", "nanometers", "feet", "yards", "miles"};
  static const std::string none;
  return Unit < IEUnitsCount ? names[Unit] : none;
}

double IEUnitPixelLength(TIEUnits Unit, double Dpi) {
  // Tested before the resolution, so pixels work even when the resolution is unknown.
  if (Unit == ieuPIXELS) return 1.0;
  // Written as a negation so that NaN is refused along with 0 and negative values.
  if (!(Dpi > 0.0)) return 0.0;
  constexpr long double cmPerInch = 2.54L;
  // At 100 dpi a pixel is 0.01 inch, which gives 0.0254 cm or 0.254 mm. Working in long double
  // leaves the rounding to double for the end.
  const long double inch = 1.0L / static_cast<long double>(Dpi);
  long double v;
  switch (Unit) {
    case ieuINCHES: v = inch; break;
    case ieuKM: v = inch * cmPerInch / 100000.0L; break;
    case ieuMETERS: v = inch * cmPerInch / 100.0L; break;
    case ieuCENTIMETERS: v = inch * cmPerInch; break;
    case ieuMILLIMETERS: v = inch * cmPerInch * 10.0L; break;
    case ieuMICRONS: v = inch * cmPerInch * 10000.0L; break;
    case ieuNANOMETERS: v = inch * cmPerInch * 10000000.0L; break;
    case ieuFEET: v = inch / 12.0L; break;
    case ieuYARDS: v = inch / 36.0L; break;
    case ieuMILES: v = inch / 63360.0L; break;
    default: return 0.0;
  }
  return static_cast<double>(v);
}

// ---- Coefficients and settings ----------------------------------------------------------

void TRedarAzVect::GetUnitCoefficients(TIEUnits Unit, double& cx, double& cy) const {
  // Each axis has its own resolution, so cx and cy can differ. The scale factor applies to every
  // unit, pixels included.
  cx = IEUnitPixelLength(Unit, DpiX()) * fScaleFactor;
  cy = IEUnitPixelLength(Unit, DpiY()) * fScaleFactor;
}

// The measurements read these stored coefficients, so each change of unit, scale or resolution has
// to end up here, before the hint is redrawn.
void TRedarAzVect::RecomputeMeasureCoefficients() { GetUnitCoefficients(fMUnit, fMeasureCoefX, fMeasureCoefY); }

void TRedarAzVect::SetMUnit(TIEUnits Value) {
  fMUnit = Value;
  // Rulers drawn from now on take the unit from the template object.
  fNewObj->RulerUnit = Value;
  RecomputeMeasureCoefficients();
  RedrawMeasureHint(IEVAngleUnset, IEVAngleUnset);
}

void TRedarAzVect::SetFloatDigits(int32_t Value) {
  // Stored as given; FixedText brings it into range when a text is made.
  fFloatDigits = Value;
  RedrawMeasureHint(IEVAngleUnset, IEVAngleUnset);
}

void TRedarAzVect::SetFloatPrecision(int32_t Value) {
  fFloatPrecision = Value;
  RedrawMeasureHint(IEVAngleUnset, IEVAngleUnset);
}

void TRedarAzVect::SetScaleFactor(double Value) {
  fScaleFactor = Value;
  RecomputeMeasureCoefficients();
  RedrawMeasureHint(IEVAngleUnset, IEVAngleUnset);
  Update();
}

void TRedarAzVect::SetDPIX(int32_t dpiX) {
  // The base class goes first, because the coefficients are computed from DpiX().
  TRedarAzView::SetDPIX(dpiX);
  RecomputeMeasureCoefficients();
  RedrawMeasureHint(IEVAngleUnset, IEVAngleUnset);
  Update();
}

void TRedarAzVect::SetDPIY(int32_t dpiY) {
  TRedarAzView::SetDPIY(dpiY);
  RecomputeMeasureCoefficients();
  RedrawMeasureHint(IEVAngleUnset, IEVAngleUnset);
  Update();
}

// The length mm is in the current unit, whatever that is. For 200 pixels given as 4 inches at 100
// dpi the scale is 4 / 200 / 0.01 = 2.
void TRedarAzVect::SetScaleFromPixels(int32_t px, double mm) {
  if (px == 0) return;
  // The length of one pixel along x in the unit without any scale.
  const double base = IEUnitPixelLength(fMUnit, DpiX());
  const double scale = mm / px / base;
  // With no resolution the base is 0 and the quotient is infinite or NaN; the old scale then
  // stays.
  if (!std::isfinite(scale)) return;
  SetScaleFactor(scale);
}

void TRedarAzVect::SetScaleFromSelectionLen(double mm) {
  const double cx = fMeasureCoefX, cy = fMeasureCoefY;
  // GetSelectionLen multiplies by these fields, so setting them to 1 makes it answer in pixels.
  // The old values must come back on every way out, including an exception.
  fMeasureCoefX = 1.0;
  fMeasureCoefY = 1.0;
  double len;
  try {
    len = GetSelectionLen();
  } catch (...) {
    fMeasureCoefX = cx;
    fMeasureCoefY = cy;
    throw;
  }
  fMeasureCoefX = cx;
  fMeasureCoefY = cy;
  // Tested before the cast, because converting a double out of range to an integer is undefined.
  if (!std::isfinite(len) || len > 2147483647.0) return;
  // A length that rounds to 0 changes nothing, since SetScaleFromPixels ignores 0 pixels.
  SetScaleFromPixels(static_cast<int32_t>(Round(len)), mm);
}

// ---- The view's selection -----------------------------------------------------------------

namespace {

// Only X marks a separator between polygons; Y is not looked at.
bool IsSep(const TPoint& p) { return p.X == IEAnimPolySeparator; }

double SegLen(const TPoint& a, const TPoint& b, double cx, double cy) {
  // Each axis is scaled before the root is taken, as the coefficients can differ. The difference
  // is formed in double, so distant points do not overflow.
  const double dx = std::abs(static_cast<double>(a.X) - b.X) * cx;
  const double dy = std::abs(static_cast<double>(a.Y) - b.Y) * cy;
  return std::sqrt(dx * dx + dy * dy);
}

// The centroid of one polygon by the shoelace sums, truncated; (0, 0) when
// the signed area is 0.
template <typename P>
TPoint PolygonCentroid(const std::vector<P>& pts) {
  if (pts.empty()) return {0, 0};
  double A = 0.0, Sx = 0.0, Sy = 0.0;
  // Starting from the last point brings in the closing edge.
  P prev = pts.back();
  for (const P& p : pts) {
    const double g = static_cast<double>(p.Y) * prev.X - static_cast<double>(p.X) * prev.Y;
    A += g;
    Sx += g * (static_cast<double>(p.X) + prev.X);
    Sy += g * (static_cast<double>(p.Y) + prev.Y);
    prev = p;
  }
  if (A == 0.0) return {0, 0};
  // A is twice the signed area, so the usual divisor of six areas is 3A. A square from 0 to 10 has
  // A = 200 and Sx = 3000, which gives 3000 / 600 = 5.
  const double cx = Sx / (3.0 * A), cy = Sy / (3.0 * A);
  if (!std::isfinite(cx) || !std::isfinite(cy)) return {0, 0};
  // Clamped before the cast, which would be undefined outside the 32-bit range.
  auto t = [](double v) { return static_cast<int32_t>(std::clamp(std::trunc(v), -2147483648.0, 2147483647.0)); };
  return {t(cx), t(cy)};
}

}  // namespace

// Adds up the outlines of all polygons in the selection, in the current unit. While the user is
// still drawing, the last polygon stays open.
double TRedarAzVect::GetSelectionLen() {
  const TPoint* pts = PolySelPoints();
  const int32_t n = PolySelCount();
  const double cx = fMeasureCoefX, cy = fMeasureCoefY;
  const bool drawing = fPolySelecting || fLassoSelecting;
  double len = 0.0;
  int32_t start = 0;
  if (n >= 2) {
    int32_t i = 0;
    while (i < n - 1) {
      // A separator met here, at the start or after another one, only moves the start of the next
      // polygon.
      if (IsSep(pts[i])) {
        start = ++i;
        continue;
      }
      if (IsSep(pts[i + 1])) {
        // The closing segment of this polygon; the next starts after the
        // separator.
        len += SegLen(pts[i], pts[start], cx, cy);
        i += 2;
        start = i;
        continue;
      }
      len += SegLen(pts[i], pts[i + 1], cx, cy);
      ++i;
    }
    // Closes the last polygon once drawing is over. The tests leave out a last polygon of one
    // point and a list that ends with a separator.
    if (!drawing && n > 2 && start < n - 1 && !IsSep(pts[n - 1])) len += SegLen(pts[n - 1], pts[start], cx, cy);
  }
  // While drawing, the stretch from the last point to the mouse is included, so the length follows
  // the cursor. If the cursor position cannot be had, it is left out.
  if (fMeasureTrack && drawing && n >= 1 && !IsSep(pts[n - 1])) {
    TPoint cursor;
    if (GetCursorPos(cursor)) {
      const TPoint c = ScreenToClient(cursor);
      TIELayer* L = CurrentLayer();
      // The mouse is converted by the current layer if there is one, so that it is in the same
      // units as the points.
      const TPoint m = L ? TPoint{L->ConvXScr2Bmp(c.X), L->ConvYScr2Bmp(c.Y)} : TPoint{XScr2Bmp(c.X), YScr2Bmp(c.Y)};
      len += SegLen(pts[n - 1], m, cx, cy);
    }
  }
  return len;
}

double TRedarAzVect::GetSelectionArea() {
  const TPoint* pts = PolySelPoints();
  const int32_t n = PolySelCount();
  const double cxy = fMeasureCoefX * fMeasureCoefY;
  // Too few points for a polygon, so the set pixels of a 1-bit mask are counted; each stands for
  // cx times cy.
  if (n < 3) {
    TIEMask* mask = SelectionMask();
    if (!mask || mask->IsEmpty() || mask->BitsPerPixel() != 1) return 0.0;
    int64_t count = 0;
    // The mask's box is cut to the mask's own size, so no pixel outside it is read. X2 and Y2 are
    // inclusive.
    const int32_t x1 = std::max(mask->X1(), 0), y1 = std::max(mask->Y1(), 0);
    const int32_t x2 = std::min(mask->X2(), mask->Width() - 1), y2 = std::min(mask->Y2(), mask->Height() - 1);
    for (int32_t y = y1; y <= y2; ++y)
      for (int32_t x = x1; x <= x2; ++x)
        if (mask->GetPixel(x, y) != 0) ++count;
    return static_cast<double>(count) * cxy;
  }
  double sum = 0.0;
  int32_t start = 0;
  for (int32_t i = 0; i < n; ++i) {
    if (IsSep(pts[i])) {
      start = i + 1;
      continue;
    }
    // The last point of a polygon is joined to that polygon's own start, not to the next polygon.
    const bool last = i == n - 1 || IsSep(pts[i + 1]);
    const TPoint& p = pts[i];
    const TPoint& q = last ? pts[start] : pts[i + 1];
    sum += (static_cast<double>(p.X) - q.X) * (static_cast<double>(q.Y) + p.Y);
  }
  // The sum is twice the signed area: a square of side 10 gives 200, hence 100. The sign is
  // dropped only here, so a polygon running the other way is subtracted from the others.
  return std::abs(sum * cxy) / 2.0;
}

TPoint TRedarAzVect::GetSelectionCentroid() {
  const TPoint* pts = PolySelPoints();
  const int32_t n = PolySelCount();
  if (n > 2) {
    std::vector<TPoint> first;
    // Only the first polygon counts. The result is in pixels; no coefficient is applied.
    for (int32_t i = 0; i < n && !IsSep(pts[i]); ++i) first.push_back(pts[i]);
    return PolygonCentroid(first);
  }
  TIEMask* mask = SelectionMask();
  if (!mask || mask->IsEmpty() || mask->BitsPerPixel() != 1) return {0, 0};
  int64_t count = 0;
  double sx = 0.0, sy = 0.0;
  const int32_t x1 = std::max(mask->X1(), 0), y1 = std::max(mask->Y1(), 0);
  const int32_t x2 = std::min(mask->X2(), mask->Width() - 1), y2 = std::min(mask->Y2(), mask->Height() - 1);
  for (int32_t y = y1; y <= y2; ++y)
    for (int32_t x = x1; x <= x2; ++x)
      if (mask->GetPixel(x, y) != 0) {
        ++count;
        sx += x;
        sy += y;
      }
  // A box without a set pixel has no centroid.
  if (count == 0) return {0, 0};
  return {static_cast<int32_t>(Round(sx / count + 1.0)), static_cast<int32_t>(Round(sy / count + 1.0))};
}

// ---- Objects --------------------------------------------------------------------------------

std::vector<TDPoint> TRedarAzVect::ShownPolyline(int32_t hobj) {
  const TIEVObject& o = GetObjRecord(hobj);
  std::vector<TDPoint> pts;
  // Other kinds give an empty list, which makes length and area 0 and the centroid (0, 0).
  if (o.Kind != iekPOLYLINE) return pts;
  pts.reserve(o.PolyPoints.size());
  for (int32_t i = 0; i < o.PolyPointsCount(); ++i) pts.push_back(o.ShownPolyPointD(i));
  return pts;
}

double TRedarAzVect::GetPolylineLen(int32_t hobj) {
  const std::vector<TDPoint> pts = ShownPolyline(hobj);
  double len = 0.0;
  // Starts at the second point, so an empty list or a single point gives 0.
  for (size_t i = 1; i < pts.size(); ++i) {
    const double dx = std::abs(pts[i].X - pts[i - 1].X) * fMeasureCoefX;
    const double dy = std::abs(pts[i].Y - pts[i - 1].Y) * fMeasureCoefY;
    len += std::sqrt(dx * dx + dy * dy);
  }
  return len;
}

double TRedarAzVect::GetPolylineArea(int32_t hobj) {
  const std::vector<TDPoint> pts = ShownPolyline(hobj);
  double sum = 0.0;
  for (size_t i = 0; i < pts.size(); ++i) {
    const TDPoint& p = pts[i];
    // The modulo joins the last point to the first, so the area is that of the closed outline even
    // for an open polyline.
    const TDPoint& q = pts[(i + 1) % pts.size()];
    sum += (p.X - q.X) * (p.Y + q.Y);
  }
  return std::abs(sum) * fMeasureCoefX * fMeasureCoefY / 2.0;
}

TPoint TRedarAzVect::GetPolylineCentroid(int32_t hobj) { return PolygonCentroid(ShownPolyline(hobj)); }

double TRedarAzVect::GetObjDiagLen(int32_t hobj) {
  const TIEVObject& o = GetObjRecord(hobj);
  // The frame's size in pixels, whichever way its corners run.
  const double w = std::abs(static_cast<double>(o.x2) - o.x1) + 1.0;
  const double h = std::abs(static_cast<double>(o.y2) - o.y1) + 1.0;
  return std::sqrt(w * fMeasureCoefX * w * fMeasureCoefX + h * fMeasureCoefY * h * fMeasureCoefY);
}

// Counts up to the first unset X, so the points must be filled in order from index 0.
int32_t TRedarAzVect::AnglePointsCount(const std::array<TPoint, 3>& Points) {
  int32_t n = 0;
  while (n < 3 && Points[static_cast<size_t>(n)].X != IEVAngleUnset) ++n;
  return n;
}

double TRedarAzVect::GetAngleValue(int32_t hobj) {
  const TIEVObject& o = GetObjRecord(hobj);
  // An angle not yet complete measures 0.
  if (AnglePointsCount(o.AnglePoints) < 3) return 0.0;
  const auto& p = o.AnglePoints;
  return IEAngle3Points(p[0].X, p[0].Y, p[1].X, p[1].Y, p[2].X, p[2].Y) * 180.0 / std::numbers::pi;
}

// ---- Text ---------------------------------------------------------------------------------------

namespace {

std::string FixedText(double Value, int32_t Precision, int32_t Digits) {
  // The setters accept any number, so the limits are applied here.
  return FloatToStrF(Value, ffFixed, std::clamp(Precision, 1, 18), std::clamp(Digits, 0, 18));
}

}  // namespace

// Value must already be in Unit; nothing is converted here.
std::string TRedarAzVect::MeasureLengthText(double Value, TIEUnits Unit) const {
  return FixedText(Value, fFloatPrecision, fFloatDigits) + " " + IEMeasureUnitName(Unit);
}

std::string TRedarAzVect::MeasureAreaText(double Value, TIEUnits Unit) const {
  return FixedText(Value, fFloatPrecision, fFloatDigits) + " " + IEMeasureUnitName(Unit) + "\u00B2";
}

std::string TRedarAzVect::MeasureAngleText(double Value) const {
  return FixedText(Value, fFloatPrecision, fFloatDigits) + "\u00B0";
}

}  // namespace ie
