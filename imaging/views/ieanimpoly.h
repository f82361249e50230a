// The animated polygons of an image view: the selection polygon (always the
// first record) and any further outline a program wants drawn over the
// image, each with two dash colours that march with the view's outline timer.
// Points are in the current layer's bitmap coordinates; a point whose X and Y
// are both IEAnimPolySeparator separates sub-polygons (never two in a row,
// never first).
#pragma once

#include <cstdint>
#include <vector>

#include "platform/core/types.h"

namespace ie {
using namespace plat;

inline constexpr int32_t IEAnimPolySeparator = 0xFFFFF;

inline bool IEIsSeparator(const TPoint& p) { return p.X == IEAnimPolySeparator && p.Y == IEAnimPolySeparator; }

struct TIEAnimPoly {
  std::vector<TPoint> Points;  // separators included
  TColor Color1 = 0;
  TColor Color2 = 0xFFFFFF;
  bool Animated = false;
  int32_t Phase = 0;        // 0 to 9
  int32_t DashCounter = 0;  // position in the 4 + 4 dash pattern while drawing
  int32_t X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;  // box of the points
  bool Enabled = true;
  bool Sizeable = false;
  int32_t Handle = 0;  // what the AnimPolygon* methods name it by

  int32_t Count() const { return static_cast<int32_t>(Points.size()); }
};

// How a loaded selection is fitted to the present image.
enum TIERSOptions : uint8_t { iersNone, iersMoveToAdapt, iersSyncLayers };

// True for exactly four points whose sides, taken cyclically starting with
// the closing side (fourth point to first), alternate strictly between
// vertical (same x, different y) and horizontal (same y, different x).
bool IEIsRectPolygon(const TPoint* Points, int32_t Count);

}  // namespace ie
