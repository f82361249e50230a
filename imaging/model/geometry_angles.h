// Angles and turn direction of points in the plane, on screen coordinates
// (x to the right, y downwards). The views, the vector objects and the
// anti-aliased canvas use them.
#pragma once

#include <cstdint>

#include "platform/core/types.h"

namespace ie {

using namespace plat;

// The arc cosine in 0..pi: 0 for X = 1 (or above), pi for X = -1 (or below);
// otherwise ArcTan2(Sqrt(1 - X * X), X).
long double IEArcCos(long double X);

// The angle, in 0..pi, between the vectors P1->P2 and P2->P3; 0 when either
// has length 0 or when the cosine comes out of -1..1.
double IEVectorsAngle(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3);

// The direction of the line P1->P2 in 0..2 pi, counter-clockwise as seen on
// screen: right is 0, up pi/2, left pi, down 3 pi/2. A zero-length line
// gives 0.
double IELineAngle(int32_t x1, int32_t y1, int32_t x2, int32_t y2);

// Which way P1 -> P2 -> P3 turns: with d1 = P2 - P1 and d2 = P3 - P1, +1 when
// d1.x * d2.y > d1.y * d2.x, -1 when smaller. Collinear points: -1 when P1
// lies between P2 and P3 (d1 and d2 point apart), +1 when P2 is nearer to P1
// than P3, else 0.
int32_t IETurnDirection(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3);

// The angle at P2 between the rays to P1 and P3 by the law of cosines, in
// 0..2 pi: the side is chosen by IETurnDirection(P1, P2, P3) (2 pi - t when it
// is -1). A side of length 0 counts as 1.
double IEAngle3Points(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3);

}  // namespace ie
