// Point reduction against shapely (tools/make_simplify_reference.py): the
// Douglas-Peucker step keeps the vertices shapely's simplify keeps at the
// same tolerance, and SimplifyPolygon's rounds of growing tolerance end on
// the points the script's model of them ends on.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "imaging/vector/polytools.h"
#include "tests/support/testdata.h"
#include "tests/vector/objects/vectfixture.h"

using namespace ie;
using namespace vecttest;

namespace {

std::vector<TPoint> ReadPoints(std::istream& s) {
  size_t n = 0;
  s >> n;
  std::vector<TPoint> p(n);
  for (TPoint& q : p) s >> q.X >> q.Y;
  return p;
}

struct TCase {
  double param = 0;
  std::vector<TPoint> input, expected;
};

std::vector<TCase> Cases(const std::string& kind) {
  std::ifstream in(testsupport::TestDataFile("vector/simplify_reference.txt"));
  std::vector<TCase> cases;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream s(line);
    std::string k, bar;
    s >> k;
    if (k != kind) continue;
    TCase c;
    s >> c.param;
    c.input = ReadPoints(s);
    s >> bar;
    c.expected = ReadPoints(s);
    cases.push_back(std::move(c));
  }
  return cases;
}

}  // namespace

TEST(VectSimplifyReference, DouglasPeuckerKeepsShapelysVertices) {
  const std::vector<TCase> cases = Cases("dp");
  ASSERT_EQ(cases.size(), 120u);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.param);
    EXPECT_EQ(IEDouglasPeucker(c.input, c.param), c.expected);
    // Every tolerance here is below the shortest step, so the radial pass
    // keeps everything and a whole round is the same.
    EXPECT_EQ(IEReducePolyline(c.input, c.param), c.expected);
  }
}

TEST(VectSimplifyReference, SimplifyPolygonEndsWhereTheModelEnds) {
  const std::vector<TCase> cases = Cases("loop");
  ASSERT_EQ(cases.size(), 25u);
  TTestVect v;
  const int32_t h = v.AddNewObject(iekPOLYLINE, TRect{0, 0, 1, 1}, 0);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.param);
    v.SetObjPolylinePoints(h, c.input);
    v.SimplifyPolygon(h, static_cast<int32_t>(c.param));
    std::vector<TPoint> got;
    for (int32_t i = 0; i < v.ObjPolylinePointsCount(h); ++i) got.push_back(v.ObjPolylinePoints(h, i));
    EXPECT_EQ(got, c.expected);
    EXPECT_LE(got.size(), static_cast<size_t>(c.param));
  }
}
