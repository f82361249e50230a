// Measurement: units and coefficients, the scale, the selection's and the
// objects' measurements, and measured values as text.
#include <gtest/gtest.h>

#include <cmath>

#include "imaging/vector/measure.h"
#include "platform/core/sysutils.h"
#include "vectfixture.h"

using namespace ie;
using namespace vecttest;

namespace {

// A view with a 1400 x 1000 image whose selection takes bitmap coordinates.
void PrepareSelection(TTestVect& v) {
  v.IEBitmap()->Allocate(1400, 1000, ie24RGB);
  v.Update();
  v.SetSelectionBase(iesbBitmap);
  v.DeSelect();
}

void AddPolygon(TTestVect& v, std::initializer_list<TPoint> pts) {
  if (v.PolySelCount() > 0) v.AddSelBreak();
  for (const TPoint& p : pts) v.AddSelPoint(p.X, p.Y);
}

int32_t AddPolyline(TTestVect& v, std::vector<TPoint> pts) {
  const int32_t h = v.AddNewObject();
  v.SetObjKind(h, iekPOLYLINE);
  v.SetObjPolylinePoints(h, pts);
  return h;
}

}  // namespace

TEST(VectMeasure, UnitNames) {
  const char* names[] = {"pixels", "inches", "km", "mt", "cm", "mm", "microns", "nanometers", "feet", "yards", "miles"};
  for (int u = 0; u < IEUnitsCount; ++u) EXPECT_EQ(IEMeasureUnitName(static_cast<TIEUnits>(u)), names[u]);
  EXPECT_EQ(IEMeasureUnitName(static_cast<TIEUnits>(11)), "");
}

TEST(VectMeasure, CoefficientsFollowUnitResolutionAndScale) {
  TTestVect v;
  EXPECT_EQ(v.MUnit(), ieuPIXELS);
  EXPECT_EQ(v.MeasureCoefX(), 1.0);
  EXPECT_EQ(v.FloatDigits(), 2);
  EXPECT_EQ(v.FloatPrecision(), 15);
  EXPECT_TRUE(v.MeasureTrack());
  v.SetDPIX(300);
  v.SetDPIY(150);
  v.SetMUnit(ieuCENTIMETERS);
  EXPECT_DOUBLE_EQ(v.MeasureCoefX(), 2.54 / 300);
  EXPECT_DOUBLE_EQ(v.MeasureCoefY(), 2.54 / 150);
  EXPECT_EQ(v.GetObjRecord(-1).RulerUnit, ieuCENTIMETERS);  // new rulers take the unit
  v.SetDPIX(600);  // a new resolution recomputes them
  EXPECT_DOUBLE_EQ(v.MeasureCoefX(), 2.54 / 600);
  v.updates = 0;
  v.SetScaleFactor(2.0);
  EXPECT_EQ(v.updates, 1);
  EXPECT_DOUBLE_EQ(v.MeasureCoefX(), 2 * 2.54 / 600);
  // Pixels ignore the resolution: the coefficients are the scale.
  v.SetMUnit(ieuPIXELS);
  EXPECT_EQ(v.MeasureCoefX(), 2.0);
  EXPECT_EQ(v.MeasureCoefY(), 2.0);
  double cx, cy;
  v.GetUnitCoefficients(ieuINCHES, cx, cy);
  EXPECT_DOUBLE_EQ(cx, 2.0 / 600);
  EXPECT_DOUBLE_EQ(cy, 2.0 / 150);
  EXPECT_EQ(IEUnitPixelLength(ieuMILLIMETERS, 0), 0.0);  // no resolution, no length
}

TEST(VectMeasure, ScaleFromPixels) {
  TTestVect v;
  v.SetScaleFromPixels(100, 5);
  EXPECT_DOUBLE_EQ(v.ScaleFactor(), 0.05);
  const int32_t h = AddPolyline(v, {{0, 0}, {100, 0}});
  EXPECT_DOUBLE_EQ(v.GetPolylineLen(h), 5.0);
  // 0 pixels would make the scale infinite: it is left as it was.
  v.SetScaleFromPixels(0, 5);
  EXPECT_DOUBLE_EQ(v.ScaleFactor(), 0.05);
  // From a scale of 0 (coefficients 0) a new scale can still be found.
  v.SetScaleFactor(0.0);
  v.SetMUnit(ieuMILLIMETERS);
  v.SetScaleFromPixels(300, 50.8);
  EXPECT_DOUBLE_EQ(v.ScaleFactor(), 2.0);
  EXPECT_DOUBLE_EQ(v.GetPolylineLen(h), 2 * 25.4 * 100 / 300);
  // From the selection's length in pixels: 300 pixels are 10 mm.
  PrepareSelection(v);
  AddPolygon(v, {{0, 0}, {100, 0}, {100, 50}, {0, 50}});
  v.SetScaleFromSelectionLen(10.0);
  EXPECT_DOUBLE_EQ(v.ScaleFactor(), 10.0 / 300 / (25.4 / 300));
  // A selection of no length leaves the scale alone.
  v.DeSelect();
  const double scale = v.ScaleFactor();
  v.SetScaleFromSelectionLen(10.0);
  EXPECT_EQ(v.ScaleFactor(), scale);
}

TEST(VectMeasure, SelectionPolygons) {
  TTestVect v;
  PrepareSelection(v);
  AddPolygon(v, {{0, 0}, {10, 0}, {0, 10}});
  EXPECT_DOUBLE_EQ(v.GetSelectionLen(), 20 + std::sqrt(200.0));
  EXPECT_DOUBLE_EQ(v.GetSelectionArea(), 50.0);
  EXPECT_EQ(v.GetSelectionCentroid(), (TPoint{3, 3}));
  // At 300 DPI in centimetres: a 300-pixel segment measures 2.54.
  v.SetMUnit(ieuCENTIMETERS);
  EXPECT_DOUBLE_EQ(v.GetSelectionArea(), 50.0 * (2.54 / 300) * (2.54 / 300));
  v.SetMUnit(ieuPIXELS);
  // A second polygon: lengths and areas add up, the centroid stays the first's.
  AddPolygon(v, {{100, 100}, {130, 100}, {130, 140}, {100, 140}});
  EXPECT_DOUBLE_EQ(v.GetSelectionLen(), 20 + std::sqrt(200.0) + 140);
  EXPECT_DOUBLE_EQ(v.GetSelectionArea(), 50.0 + 1200.0);
  EXPECT_EQ(v.GetSelectionCentroid(), (TPoint{3, 3}));
  v.DeSelect();
  AddPolygon(v, {{0, 100}, {300, 100}});
  v.SetMUnit(ieuCENTIMETERS);
  EXPECT_DOUBLE_EQ(v.GetSelectionLen(), 2.54);
}

TEST(VectMeasure, SelectionBeingDrawnCountsTheSegmentToThePointer) {
  TTestVect v;
  PrepareSelection(v);
  AddPolygon(v, {{0, 0}, {40, 0}, {40, 30}});
  v.SetPolySelecting(true);
  // While drawn, the polygon is not closed; the pointer's segment is added.
  const TPoint client{25, 35};
  const TPoint screen = v.ClientToScreen(client);
  SetCursorPos(screen.X, screen.Y);
  const int32_t bx = v.Layer(0)->ConvXScr2Bmp(client.X), by = v.Layer(0)->ConvYScr2Bmp(client.Y);
  const double track = std::hypot(bx - 40.0, by - 30.0);
  EXPECT_DOUBLE_EQ(v.GetSelectionLen(), 70.0 + track);
  v.SetMeasureTrack(false);
  EXPECT_DOUBLE_EQ(v.GetSelectionLen(), 70.0);
  v.SetPolySelecting(false);
  EXPECT_DOUBLE_EQ(v.GetSelectionLen(), 120.0);
}

TEST(VectMeasure, SelectionMaskAreaAndCentroid) {
  TTestVect v;
  PrepareSelection(v);
  TIEMask* m = v.SelectionMask();
  m->AllocateBits(1400, 1000, 1);
  for (int y = 10; y < 14; ++y)
    for (int x = 20; x < 25; ++x) m->SetPixel(x, y, 1);
  m->SyncRect();
  v.SelectCustom();
  ASSERT_LT(v.PolySelCount(), 3);
  EXPECT_DOUBLE_EQ(v.GetSelectionArea(), 20.0);
  // The mean pixel plus one, rounded half to even: (22 + 1, 11.5 + 1 -> 12).
  EXPECT_EQ(v.GetSelectionCentroid(), (TPoint{23, 12}));
  // A box that holds no set pixel has no centroid: (0, 0), never a division by 0.
  for (int y = 10; y < 14; ++y)
    for (int x = 20; x < 25; ++x) m->SetPixel(x, y, 0);
  EXPECT_EQ(v.GetSelectionCentroid(), (TPoint{0, 0}));
  // An 8-bit mask measures no area.
  m->AllocateBits(1400, 1000, 8);
  m->SetPixel(3, 3, 255);
  m->SyncRect();
  EXPECT_EQ(v.GetSelectionArea(), 0.0);
  EXPECT_EQ(v.GetSelectionCentroid(), (TPoint{0, 0}));
}

TEST(VectMeasure, Polylines) {
  TTestVect v;
  const int32_t h = AddPolyline(v, {{0, 0}, {3, 4}, {3, 10}});
  EXPECT_DOUBLE_EQ(v.GetPolylineLen(h), 11.0);
  v.SetObjPolylineClosed(h, true);
  EXPECT_DOUBLE_EQ(v.GetPolylineLen(h), 11.0);  // never closed for the length
  EXPECT_DOUBLE_EQ(v.GetPolylineArea(h), 9.0);   // always closed for the area
  EXPECT_EQ(v.GetPolylineCentroid(h), (TPoint{2, 4}));
  // Measured as shown: doubled frame, four times the area.
  v.SetObjRect(h, Rect(0, 0, 6, 20));
  EXPECT_DOUBLE_EQ(v.GetPolylineArea(h), 36.0);
  EXPECT_DOUBLE_EQ(v.GetPolylineLen(h), 22.0);
  // Other kinds and empty polylines measure 0.
  const int32_t b = v.AddNewObject(iekBOX, Rect(0, 0, 10, 10), 0);
  EXPECT_EQ(v.GetPolylineLen(b), 0.0);
  EXPECT_EQ(v.GetPolylineArea(b), 0.0);
  EXPECT_EQ(v.GetPolylineCentroid(b), (TPoint{0, 0}));
  EXPECT_EQ(v.GetPolylineLen(AddPolyline(v, {})), 0.0);
}

TEST(VectMeasure, DiagonalDoesNotDependOnTheDrawingDirection) {
  TTestVect v;
  const int32_t a = v.AddNewObject(iekLINE, Rect(0, 0, 2, 3), 0);
  const int32_t b = v.AddNewObject(iekLINE, Rect(2, 3, 0, 0), 0);
  EXPECT_DOUBLE_EQ(v.GetObjDiagLen(a), 5.0);
  EXPECT_DOUBLE_EQ(v.GetObjDiagLen(b), 5.0);
  v.SetMUnit(ieuINCHES);
  EXPECT_DOUBLE_EQ(v.GetObjDiagLen(b), 5.0 / 300);
}

TEST(VectMeasure, Angles) {
  TTestVect v;
  const int32_t h = v.AddNewObject();
  v.SetObjKind(h, iekANGLE);
  TIEVObject& o = v.GetObjRecord(h);
  o.AnglePoints = {TPoint{10, 0}, TPoint{0, 0}, TPoint{0, 10}};
  const double a = v.GetAngleValue(h);
  o.AnglePoints = {TPoint{0, 10}, TPoint{0, 0}, TPoint{10, 0}};
  const double b = v.GetAngleValue(h);
  EXPECT_NEAR(std::min(a, b), 90.0, 1e-9);
  EXPECT_NEAR(std::max(a, b), 270.0, 1e-9);
  o.AnglePoints[2] = TPoint{IEVAngleUnset, IEVAngleUnset};
  EXPECT_EQ(TRedarAzVect::AnglePointsCount(o.AnglePoints), 2);
  EXPECT_EQ(v.GetAngleValue(h), 0.0);
  o.AnglePoints[0].X = IEVAngleUnset;
  EXPECT_EQ(TRedarAzVect::AnglePointsCount(o.AnglePoints), 0);
}

TEST(VectMeasure, ValuesAsText) {
  TTestVect v;
  EXPECT_EQ(v.MeasureLengthText(12.3456, ieuCENTIMETERS), "12.35 cm");
  EXPECT_EQ(v.MeasureAreaText(2.5, ieuMILLIMETERS), "2.50 mm\u00B2");
  EXPECT_EQ(v.MeasureAngleText(90), "90.00\u00B0");
  v.SetFloatDigits(0);
  EXPECT_EQ(v.MeasureLengthText(7.5, ieuPIXELS), "8 pixels");
  v.SetFloatDigits(3);
  const char sep = DecimalSeparator();
  SetDecimalSeparator(',');
  EXPECT_EQ(v.MeasureLengthText(1.0 / 3, ieuINCHES), "0,333 inches");
  SetDecimalSeparator(sep);
}
