/*
 * Frees a record's user data and maps polyline points from their base frame to the current frame.
 * Stored points stay unchanged, so moving or resizing the frame alone changes where they are
 * shown.
 */
#include "imaging/vector/vobject.h"

#include <cstdlib>

#include "imaging/vector/extobject.h"
#include "platform/core/sysutils.h"

namespace ie {

TIEVObject::TIEVObject() = default;

TIEVObject::~TIEVObject() { FreeUserData(); }

void TIEVObject::FreeUserData() {
  if (UserDataLength > 0) std::free(UserData);
  // Resetting both fields lets the destructor run after an explicit call without freeing twice.
  UserData = nullptr;
  UserDataLength = 0;
}

void TIEVObject::ClearPolylinePoints() {
  PolyPoints.clear();
  PolyPoints.shrink_to_fit();
  PolyBaseX1 = PolyBaseY1 = PolyBaseX2 = PolyBaseY2 = 0;
}

void TIEVObject::GetPolyScale(double& sx, double& sy) const {
  // Widened first, since the difference of two 32-bit corners can overflow.
  const int64_t bw = static_cast<int64_t>(PolyBaseX2) - PolyBaseX1;
  const int64_t bh = static_cast<int64_t>(PolyBaseY2) - PolyBaseY1;
  sx = bw != 0 ? (static_cast<double>(x2) - x1) / static_cast<double>(bw) : 1.0;
  sy = bh != 0 ? (static_cast<double>(y2) - y1) / static_cast<double>(bh) : 1.0;
}

TDPoint TIEVObject::ShownPolyPointD(int32_t i) const {
  double sx, sy;
  GetPolyScale(sx, sy);
  const TPoint& p = PolyPoints[static_cast<size_t>(i)];
  return {(static_cast<double>(p.X) - PolyBaseX1) * sx + x1, (static_cast<double>(p.Y) - PolyBaseY1) * sy + y1};
}

// With base x 0 to 100 and frame 11 to 61, point 25 gives 12.5, rounded to 12, plus 11 is 23;
// rounding the sum 23.5 would give 24.
TPoint TIEVObject::ShownPolyPoint(int32_t i) const {
  double sx, sy;
  GetPolyScale(sx, sy);
  const TPoint& p = PolyPoints[static_cast<size_t>(i)];
  // Round each mapped offset, then add the frame's corner.
  const int64_t x = Round((static_cast<double>(p.X) - PolyBaseX1) * sx) + x1;
  const int64_t y = Round((static_cast<double>(p.Y) - PolyBaseY1) * sy) + y1;
  return {static_cast<int32_t>(x), static_cast<int32_t>(y)};
}

}  // namespace ie
