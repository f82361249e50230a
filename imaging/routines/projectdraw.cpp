#include "imaging/routines/projectdraw.h"

#include <cmath>
#include <numbers>

#include "platform/core/exceptions.h"
#include "platform/core/sysutils.h"

namespace ie {

using namespace plat;

TIEQuadCoords IEProjectCorners(int32_t centerDestX, int32_t centerDestY, int32_t Width, int32_t Height,
                               int32_t translateX, int32_t translateY, double depth, double rotateX, double rotateY) {
  const double tx = translateX, ty = translateY;
  const double hw = Width / 2.0, hh = Height / 2.0;
  const double cx[4] = {tx - hw, tx + hw, tx + hw, tx - hw};
  const double cy[4] = {ty - hh, ty - hh, ty + hh, ty + hh};
  const double ay = rotateY * std::numbers::pi / 180.0;
  const double ax = rotateX * std::numbers::pi / 180.0;
  int32_t out[8];
  for (int i = 0; i < 4; ++i) {
    double x = cx[i], y = cy[i], z = 0;
    // About the vertical axis, then about the horizontal one.
    const double x1 = x * std::cos(ay) + z * std::sin(ay);
    const double z1 = z * std::cos(ay) - x * std::sin(ay);
    const double y2 = y * std::cos(ax) - z1 * std::sin(ax);
    const double z2 = y * std::sin(ax) + z1 * std::cos(ax);
    double X = x1, Y = y2;
    // A point at the eye (depth + z = 0) stays where the rotation put it.
    if (depth + z2 != 0) {
      X = x1 * depth / (depth + z2);
      Y = y2 * depth / (depth + z2);
    }
    const double px = centerDestX + X - tx, py = centerDestY + Y - ty;
    out[2 * i] = std::isfinite(px) && std::fabs(px) < 2e9 ? static_cast<int32_t>(Trunc(px)) : 0;
    out[2 * i + 1] = std::isfinite(py) && std::fabs(py) < 2e9 ? static_cast<int32_t>(Trunc(py)) : 0;
  }
  return TIEQuadCoords{out[0], out[1], out[2], out[3], out[4], out[5], out[6], out[7]};
}

void IEProjectDraw(TIEBitmap*, TIEBitmap*, int32_t centerDestX, int32_t centerDestY, int32_t Width, int32_t Height,
                   int32_t translateX, int32_t translateY, double depth, double rotateX, double rotateY, int32_t,
                   int32_t, TIEQuadCoords& Quad, int32_t Mode, bool, int32_t) {
  if (Mode == 0 || Mode == 2)
    Quad = IEProjectCorners(centerDestX, centerDestY, Width, Height, translateX, translateY, depth, rotateX, rotateY);
  if (Mode == 1 || Mode == 2) RaiseNotAvailable("IEPerspectiveDraw");
}

}  // namespace ie
