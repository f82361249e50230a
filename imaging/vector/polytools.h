// The point reduction behind TRedarAzVect::SimplifyPolygon, on plain point
// lists (real arithmetic on the integer coordinates).
#pragma once

#include <vector>

#include "platform/core/types.h"

namespace ie {
using namespace plat;

// Douglas-Peucker: the first and the last point are kept; for a span from a
// to b with points between, the first point of greatest distance to the
// segment a-b (a point whose projection falls outside the segment measured
// to the nearer end) is kept when its distance is greater than Tolerance,
// and both halves are handled alike. The kept points, in order. Works with
// an explicit stack, so long lists cost no deep recursion.
std::vector<TPoint> IEDouglasPeucker(const std::vector<TPoint>& Points, double Tolerance);

// One reduction round: the radial pass (the first point, then every point at
// least Tolerance away from the last kept one, then the last point when it
// was not kept), then IEDouglasPeucker of what it kept.
std::vector<TPoint> IEReducePolyline(const std::vector<TPoint>& Points, double Tolerance);

}  // namespace ie
