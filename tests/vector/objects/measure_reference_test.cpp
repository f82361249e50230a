// Measurements against independent references: the length of a pixel in
// every unit at several resolutions (numpy), and lengths, areas and
// centroids of random polylines and selection polygons (shapely), written
// by tools/make_measure_reference.py into tests/data/vector.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "tests/support/testdata.h"
#include "vectfixture.h"

using namespace ie;
using namespace vecttest;

namespace {

// Keeps the lines whose first word is exactly kind and strips that word and its space, so "poly 1
// 300" comes back as "1 300". A file that can't be opened gives an empty vector, which the size
// assertion at the top of each test turns into a failure.
std::vector<std::string> ReferenceLines(const std::string& kind) {
  std::ifstream in(testsupport::TestDataFile("vector/measure_reference.txt"));
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(kind + " ", 0) == 0) lines.push_back(line.substr(kind.size() + 1));
  return lines;
}

// Relative agreement (the coefficients of small units are tiny numbers).
void ExpectClose(double ours, double ref, const std::string& what) {
  // The tiny absolute term only matters for a reference of 0, where the relative tolerance
  // vanishes.
  EXPECT_LE(std::abs(ours - ref), 1e-11 * std::abs(ref) + 1e-300) << what << ": " << ours << " vs " << ref;
}

// Our centroid truncates toward zero; the reference is exact.
void ExpectTruncated(int32_t ours, double ref, const std::string& what) {
  // Rounding noise can put an exact 3 at 2.9999999, which truncates to 2, so near an integer a
  // difference of 1 is accepted.
  if (std::abs(ref - std::round(ref)) < 1e-6)
    EXPECT_LE(std::abs(ours - ref), 1.0) << what;  // on an integer: either side
  else
    EXPECT_EQ(ours, static_cast<int32_t>(std::trunc(ref))) << what << " " << ref;
}

}  // namespace

TEST(VectMeasureReference, CoefficientsOfEveryUnit) {
  const auto lines = ReferenceLines("coef");
  // 198 lines; an exact count also keeps an empty list from passing with nothing checked.
  ASSERT_EQ(lines.size(), 11u * 6 * 3);
  TTestVect v;
  for (const std::string& l : lines) {
    std::istringstream s(l);
    int unit, dpix, dpiy;
    double scale, cx, cy;
    s >> unit >> dpix >> dpiy >> scale >> cx >> cy;
    // The view is reused, so every line sets all four inputs of the coefficients and inherits none
    // from the line before.
    v.SetDPIX(dpix);
    v.SetDPIY(dpiy);
    v.SetScaleFactor(scale);
    v.SetMUnit(static_cast<TIEUnits>(unit));
    ExpectClose(v.MeasureCoefX(), cx, l);
    ExpectClose(v.MeasureCoefY(), cy, l);
  }
}

TEST(VectMeasureReference, PolylinesShownInOtherFrames) {
  const auto lines = ReferenceLines("poly");
  ASSERT_GE(lines.size(), 50u);
  TTestVect v;
  for (const std::string& l : lines) {
    std::istringstream s(l);
    int unit, dpix, dpiy, n;
    s >> unit >> dpix >> dpiy >> n;
    std::vector<TPoint> pts(static_cast<size_t>(n));
    for (TPoint& p : pts) s >> p.X >> p.Y;
    TRect frame;
    double len, area, cenx, ceny;
    s >> frame.Left >> frame.Top >> frame.Right >> frame.Bottom >> len >> area >> cenx >> ceny;
    v.SetDPIX(dpix);
    v.SetDPIY(dpiy);
    v.SetMUnit(static_cast<TIEUnits>(unit));
    const int32_t h = v.AddNewObject();
    v.SetObjKind(h, iekPOLYLINE);
    v.SetObjPolylinePoints(h, pts);
    // Confirms that no point was dropped or merged before anything is measured.
    ASSERT_EQ(v.ObjPolylinePointsCount(h), n);
    // Setting the frame after the points stretches the polyline, and the measurements follow the
    // shown shape: doubling both sides doubles the length and quadruples the area.
    v.SetObjRect(h, frame);
    ExpectClose(v.GetPolylineLen(h), len, "length " + l);
    ExpectClose(v.GetPolylineArea(h), area, "area " + l);
    const TPoint c = v.GetPolylineCentroid(h);
    ExpectTruncated(c.X, cenx, "centroid x " + l);
    ExpectTruncated(c.Y, ceny, "centroid y " + l);
  }
}

TEST(VectMeasureReference, SelectionPolygons) {
  const auto lines = ReferenceLines("sel");
  ASSERT_GE(lines.size(), 30u);
  TTestVect v;
  v.IEBitmap()->Allocate(1400, 1000, ie24RGB);
  v.Update();
  v.SetSelectionBase(iesbBitmap);
  for (const std::string& l : lines) {
    std::istringstream s(l);
    int unit, dpix, dpiy, count;
    s >> unit >> dpix >> dpiy >> count;
    // Without this the previous line's polygons would stay and add to the sums.
    v.DeSelect();
    for (int k = 0; k < count; ++k) {
      int n;
      s >> n;
      // A break only separates polygons: three of them need two breaks.
      if (k > 0) v.AddSelBreak();
      for (int i = 0; i < n; ++i) {
        int x, y;
        s >> x >> y;
        v.AddSelPoint(x, y);
      }
    }
    double len, area, cenx, ceny;
    s >> len >> area >> cenx >> ceny;
    v.SetDPIX(dpix);
    v.SetDPIY(dpiy);
    v.SetMUnit(static_cast<TIEUnits>(unit));
    ExpectClose(v.GetSelectionLen(), len, "length " + l);
    ExpectClose(v.GetSelectionArea(), area, "area " + l);
    // Length and area sum over all the polygons, but the centroid is that of the first one alone.
    const TPoint c = v.GetSelectionCentroid();
    ExpectTruncated(c.X, cenx, "centroid x " + l);
    ExpectTruncated(c.Y, ceny, "centroid y " + l);
  }
}
