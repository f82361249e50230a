#include "imaging/model/geometry_angles.h"

#include <gtest/gtest.h>

#include <numbers>

using namespace ie;

namespace {

constexpr double pi = std::numbers::pi;

TEST(GeometryAngles, LineAngleRunsCounterClockwiseOnScreen) {
  struct Case {
    int32_t x1, y1, x2, y2;
    double expected;
  } cases[] = {
      {0, 0, 10, 0, 0},                // right
      {0, 0, 0, -10, pi / 2},          // up (y grows downwards)
      {0, 0, -10, 0, pi},              // left
      {0, 0, 0, 10, 3 * pi / 2},       // down
      {0, 0, 0, 0, 0},                 // no length
      {0, 0, 10, -10, pi / 4},         // right and up
      {0, 0, -10, -10, 3 * pi / 4},    // left and up
      {0, 0, -10, 10, 5 * pi / 4},     // left and down
      {0, 0, 10, 10, 7 * pi / 4},      // right and down
      {5, 5, 5 + 17, 5 - 10, 0.5317},  // atan(10 / 17)
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(IELineAngle(c.x1, c.y1, c.x2, c.y2), c.expected, 1e-4) << c.x2 << "," << c.y2;
  }
}

TEST(GeometryAngles, AngleAtMiddlePointTakesTheTurnIntoAccount) {
  // Around the centre (0, 0): from the right ray to the upper ray is a
  // quarter turn one way and three quarters the other way.
  EXPECT_NEAR(IEAngle3Points(10, 0, 0, 0, 0, -10), pi / 2, 1e-9);
  EXPECT_NEAR(IEAngle3Points(0, -10, 0, 0, 10, 0), 3 * pi / 2, 1e-9);
  // A straight angle is half a turn, not nothing.
  EXPECT_NEAR(IEAngle3Points(10, 0, 0, 0, -10, 0), pi, 1e-9);
  EXPECT_NEAR(IEAngle3Points(-10, 0, 0, 0, 10, 0), pi, 1e-9);
  // Coinciding points count as length 1 and give a finite angle.
  const double a = IEAngle3Points(0, 0, 0, 0, 0, 0);
  EXPECT_TRUE(a >= 0 && a <= 2 * pi);
}

TEST(GeometryAngles, ArcCosCoversTheWholeRange) {
  EXPECT_EQ(IEArcCos(1), 0);
  EXPECT_NEAR(static_cast<double>(IEArcCos(-1)), pi, 1e-12);
  EXPECT_NEAR(static_cast<double>(IEArcCos(0)), pi / 2, 1e-12);
  EXPECT_NEAR(static_cast<double>(IEArcCos(1.0000001L)), 0, 1e-12);
  EXPECT_NEAR(static_cast<double>(IEArcCos(-1.0000001L)), pi, 1e-12);
  EXPECT_NEAR(IEVectorsAngle(0, 0, 10, 0, 20, 0), 0, 1e-12);  // same direction
  EXPECT_NEAR(IEVectorsAngle(0, 0, 10, 0, 0, 0), pi, 1e-12);  // back the other way
  EXPECT_NEAR(IEVectorsAngle(0, 0, 10, 0, 10, 5), pi / 2, 1e-12);
  EXPECT_EQ(IEVectorsAngle(0, 0, 0, 0, 10, 5), 0);  // no length
}

TEST(GeometryAngles, TurnDirection) {
  struct Case {
    int32_t x1, y1, x2, y2, x3, y3;
    int32_t expected;
  } cases[] = {
      {0, 0, 10, 0, 10, 10, 1},  // clockwise on screen
      {0, 0, 10, 0, 10, -10, -1},
      {0, 0, 10, 0, 20, 0, 1},    // collinear, P2 nearer than P3
      {0, 0, 20, 0, 10, 0, 0},    // collinear, P3 nearer than P2
      {0, 0, 10, 0, -10, 0, -1},  // collinear, P1 between the others
      {0, 0, 0, 10, 0, -10, -1},
      // Extreme coordinates do not overflow the products.
      {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MIN, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IETurnDirection(c.x1, c.y1, c.x2, c.y2, c.x3, c.y3), c.expected)
        << c.x2 << "," << c.y2 << " " << c.x3 << "," << c.y3;
  }
}

}  // namespace
