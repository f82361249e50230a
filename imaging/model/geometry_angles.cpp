/*
 * Measures angles and turns between integer points, widening coordinate differences first so that
 * no 32-bit subtraction overflows. IEVectorsAngle and IEAngle3Points reduce their points to a
 * cosine and pass it to IEArcCos; IELineAngle builds on the former, and IEAngle3Points takes its
 * side from IETurnDirection. The turn test is exact integer arithmetic, the rest is floating
 * point.
 */
#include "imaging/model/geometry_angles.h"

#include <cmath>
#include <numbers>

namespace ie {

namespace {

// Differences and products of 32-bit coordinates need 33 and 66 bits.
using Wide = __int128;

double Length(int64_t dx, int64_t dy) {
  const double x = static_cast<double>(dx);
  const double y = static_cast<double>(dy);
  return std::sqrt(x * x + y * y);
}

}  // namespace

long double IEArcCos(long double X) {
  // Rounding can push a computed cosine just past 1 or -1; these two exits keep the square root's
  // argument from going negative.
  if (X >= 1) return 0;
  if (X <= -1) return std::numbers::pi_v<long double>;
  return std::atan2(std::sqrt(1 - X * X), X);
}

double IEVectorsAngle(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3) {
  const int64_t ax = static_cast<int64_t>(x2) - x1, ay = static_cast<int64_t>(y2) - y1;
  const int64_t bx = static_cast<int64_t>(x3) - x2, by = static_cast<int64_t>(y3) - y2;
  const double l1 = Length(ax, ay);
  const double l2 = Length(bx, by);
  if (l1 == 0 || l2 == 0) return 0;
  const double dot =
      static_cast<double>(ax) * static_cast<double>(bx) + static_cast<double>(ay) * static_cast<double>(by);
  const double c = dot / (l1 * l2);
  if (std::fabs(c) > 1) return 0;
  return static_cast<double>(IEArcCos(c));
}

double IELineAngle(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  constexpr double pi = std::numbers::pi;
  if (x1 == x2) {
    if (y2 < y1) return pi / 2;
    if (y2 > y1) return 3 * pi / 2;
    return 0;
  }
  if (y1 == y2) return x2 < x1 ? pi : 0;
  if (x2 > x1 && y2 < y1) return pi - IEVectorsAngle(x2, y2, x1, y1, x2, y1);  // right and up
  // The first vector runs horizontally from x2 back to x1, so a is pi minus the slope when going
  // right. For (0,0) to (1,1), a is 3 pi/4 and the result 7 pi/4.
  const double a = IEVectorsAngle(x2, y1, x1, y1, x2, y2);
  if (x2 > x1) return pi + a;      // right and down
  if (y2 > y1) return 2 * pi - a;  // left and down
  return a;                        // left and up
}

int32_t IETurnDirection(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3) {
  const Wide d1x = static_cast<Wide>(x2) - x1, d1y = static_cast<Wide>(y2) - y1;
  const Wide d2x = static_cast<Wide>(x3) - x1, d2y = static_cast<Wide>(y3) - y1;
  const Wide a = d1x * d2y, b = d1y * d2x;
  if (a > b) return 1;
  if (a < b) return -1;
  if (d1x * d2x < 0 || d1y * d2y < 0) return -1;
  if (d1x * d1x + d1y * d1y < d2x * d2x + d2y * d2y) return 1;
  return 0;
}

double IEAngle3Points(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3) {
  auto side = [](int32_t ax, int32_t ay, int32_t bx, int32_t by) {
    const double l = Length(static_cast<int64_t>(bx) - ax, static_cast<int64_t>(by) - ay);
    return l == 0 ? 1.0 : l;
  };
  const long double a = side(x2, y2, x3, y3);
  const long double b = side(x1, y1, x3, y3);
  const long double c = side(x1, y1, x2, y2);
  // b lies opposite P2. With P1 (1,0), P2 (0,0), P3 (0,1) the cosine is 0 and t is pi/2; the turn
  // is -1, giving 3 pi/2. Swapping P1 and P3 gives pi/2.
  const double t = static_cast<double>(IEArcCos((a * a + c * c - b * b) / (2 * a * c)));
  if (IETurnDirection(x1, y1, x2, y2, x3, y3) == -1) return 2 * std::numbers::pi - t;
  return t;
}

}  // namespace ie
