// Hit-test distances against shapely: random lines (some wide), boxes with
// and without their inside, ellipses and polylines scaled from their points'
// bounding box into another frame, written by tools/make_hit_reference.py
// into tests/data/vector/hit_reference.txt.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/testdata.h"
#include "tests/vector/drawing/drawfixture.h"

using namespace ie;
using namespace drawtest;

namespace {

// One line of the reference file. The numbers in v start with the shape's own values, laid out by
// kind, and end with the point's x, its y and the expected distance.
struct RefCase {
  std::string kind;
  std::vector<double> v;
  std::string line;
};

std::vector<RefCase> Cases() {
  std::ifstream in(testsupport::TestDataFile("vector/hit_reference.txt"));
  std::vector<RefCase> out;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream s(line);
    RefCase c;
    c.line = line;
    s >> c.kind;
    // Stops at the first token that is not a number; whatever follows it on the line is dropped
    // without an error.
    for (double d; s >> d;) c.v.push_back(d);
    out.push_back(c);
  }
  return out;
}

int32_t I(double d) { return static_cast<int32_t>(d); }

}  // namespace

TEST(VectHitReference, DistancesAgreeWithShapely) {
  const std::vector<RefCase> cases = Cases();
  // A file that cannot be opened yields an empty list, not an error, so this check is what stops
  // the test from passing on no data.
  ASSERT_GT(cases.size(), 150u);
  int seen[4] = {};
  for (const RefCase& c : cases) {
    SCOPED_TRACE(c.line);
    TDrawVect v;
    const double expected = c.v.back();
    // Counted from the end because a polyline's length varies: a box has 8 values, so the point is
    // at 5 and 6 and the distance at 7.
    const int32_t px = I(c.v[c.v.size() - 3]), py = I(c.v[c.v.size() - 2]);
    if (c.kind == "line") {
      const int32_t h = v.AddNewObject(iekLINE, Rect(0, 0, 1, 1), 0);
      TIEVObject& o = v.GetObjRecord(h);
      o.x1 = I(c.v[0]), o.y1 = I(c.v[1]), o.x2 = I(c.v[2]), o.y2 = I(c.v[3]);
      o.PenWidth = I(c.v[4]);
      EXPECT_NEAR(v.ObjDistance(o, px, py), expected, 1e-9);
      // A ruler over the same segment ignores its pen width.
      o.Kind = iekRULER;
      // The expected distance runs to the pen's edge, so half the width is added back to reach the
      // axis: width 5 and distance 3 give 5.5. At distance 0 the point may be anywhere within the
      // pen, the axis distance is unknown, and -1 skips the check.
      const double axis = c.v[4] > 1 ? (expected > 0 ? expected + c.v[4] / 2 : -1) : expected;
      if (axis >= 0) {
        EXPECT_NEAR(v.ObjDistance(o, px, py), axis, 1e-9);
      }
      ++seen[0];
    } else if (c.kind == "box") {
      const int32_t h = v.AddNewObject(iekBOX, Rect(0, 0, 1, 1), 0);
      TIEVObject& o = v.GetObjRecord(h);
      o.x1 = I(c.v[0]), o.y1 = I(c.v[1]), o.x2 = I(c.v[2]), o.y2 = I(c.v[3]);
      o.PenWidth = 1;
      o.BrushStyle = c.v[4] != 0 ? bsSolid : bsClear;
      EXPECT_NEAR(v.ObjDistance(o, px, py), expected, 1e-9);
      // A clear box answers for its inside too when asked to.
      if (c.v[4] == 0) {
        v.SetObjBoxInnerSelectable(true);
        // The corners may come in either order, hence min and max; points on the border count as
        // inside.
        const bool inside = std::min(o.x1, o.x2) <= px && px <= std::max(o.x1, o.x2) && std::min(o.y1, o.y2) <= py &&
                            py <= std::max(o.y1, o.y2);
        if (inside) {
          EXPECT_EQ(v.ObjDistance(o, px, py), 0.0);
        }
      }
      ++seen[1];
    } else if (c.kind == "ellipse") {
      const int32_t h = v.AddNewObject(iekELLIPSE, Rect(0, 0, 1, 1), 0);
      TIEVObject& o = v.GetObjRecord(h);
      o.x1 = I(c.v[0]), o.y1 = I(c.v[1]), o.x2 = I(c.v[2]), o.y2 = I(c.v[3]);
      o.PenWidth = 1;
      o.BrushStyle = c.v[4] != 0 ? bsSolid : bsClear;
      // Straight pieces and whole-number distances: within two pixels.
      EXPECT_NEAR(v.ObjDistance(o, px, py), expected, 2.0);
      ++seen[2];
    } else if (c.kind == "poly") {
      const bool closed = c.v[0] != 0;
      const int32_t n = I(c.v[5]);
      std::vector<TPoint> pts;
      // The points follow the closed flag, the frame and the count: with n = 3 they fill v[6] to
      // v[11], and the tested point starts at v[12].
      for (int32_t i = 0; i < n; ++i) pts.push_back(TPoint{I(c.v[6 + 2 * i]), I(c.v[7 + 2 * i])});
      const int32_t h = v.AddNewObject(iekPOLYLINE, Rect(0, 0, 1, 1), 0);
      v.SetObjPolylinePoints(h, pts);
      TIEVObject& o = v.GetObjRecord(h);
      // Set after the points, so that the frame measured is the one from the file.
      o.x1 = I(c.v[1]), o.y1 = I(c.v[2]), o.x2 = I(c.v[3]), o.y2 = I(c.v[4]);
      o.PenWidth = 1;
      o.PolyClosed = closed;
      o.BrushStyle = closed ? bsSolid : bsClear;
      EXPECT_NEAR(v.ObjDistance(o, px, py), expected, 1e-9);
      ++seen[3];
    } else {
      ADD_FAILURE() << "unknown case";
    }
  }
  // Fails when a kind is missing or rare in the file, which the total alone would not show.
  for (int k = 0; k < 4; ++k) EXPECT_GT(seen[k], 10) << k;
}
