// Plane geometry on integer points for the views, the vector objects, the
// dialogs and the processing code: rotating points, Bezier points,
// point-in-polygon tests, hit-test distances to rectangles and ellipses,
// fitting an image into a box, the aspect rectangle that covers a box, the
// zoom steps of the views, and bringing an EXIF-oriented image upright.
//
// Coordinates are screen coordinates: x to the right, y downwards. "Trunc"
// below cuts toward zero, "Round" rounds halves to the even neighbour and
// "div" is integer division toward zero. The routines never raise;
// degenerate input gives 0, 2147483647 or an empty rectangle as each says.
// (The angle routines are in geometry_angles.h, the integer tests and
// segment distances in viewhelpers.h.)
#pragma once

#include <cstdint>
#include <span>

#include "imaging/model/iebitmap.h"
#include "imaging/model/pixelformats.h"
#include "platform/core/types.h"

namespace ie {

using namespace plat;

// The distance the outline hit tests start from (and return when nothing was
// measured).
inline constexpr double IENoDistance = 2147483647.0;

// Turns every point by Angle degrees around (CX, CY), counter-clockwise as
// seen on screen: with r = -Angle * pi / 180 and (dx, dy) the offset from the
// centre, the point becomes CX + Trunc(cos r dx - sin r dy),
// CY + Trunc(sin r dx + cos r dy).
void IERotatePoints(std::span<TPoint> Points, double Angle, int32_t CX, int32_t CY);

// Count points of the cubic Bezier curve P0 P1 P2 P3 at t = 1/Count,
// 2/Count, ... 1 (t accumulated), each coordinate rounded; P0 itself is not
// emitted. Points must hold Count entries.
void IEBezierPoints(const TPoint& P0, const TPoint& P1, const TPoint& P2, const TPoint& P3, TPoint* Points,
                    int32_t Count);

// Widens R (its edges taken as inclusive) to contain (X, Y).
void IEAddPointToRect(TRect& R, int32_t X, int32_t Y);

TIERectangle IEMakeRectangle(int32_t x, int32_t y, int32_t width, int32_t height);

// Even-odd test: an edge from vertex j to vertex i counts when
// min(yi, yj) <= Y < max(yi, yj) and X lies left of the edge at height Y.
// So points on a left or top edge are inside, on a right or bottom edge
// outside. No points: false.
bool IEPointInPolygon(int32_t X, int32_t Y, std::span<const TPoint> Points);

// The same test after mapping each vertex to ((x - OriginX) * ScaleX +
// OffsetX, (y - OriginY) * ScaleY + OffsetY), in doubles.
bool IEPointInScaledPolygon(int32_t X, int32_t Y, const TPoint* Points, int32_t Count, double OriginX, double OriginY,
                            double OffsetX, double OffsetY, double ScaleX, double ScaleY);

// Hit-test distance from (X, Y) to the outline of the rectangle
// (x1, y1)-(x2, y2) drawn with a pen: for every shift s from (-PenWidth) div 2
// to PenWidth div 2 the rectangle moved by (s, s) contributes the distances
// to its four sides; when Filled and the point lies inside a shifted
// rectangle (borders included) the result is 0. The least distance,
// IENoDistance when no shift applies (a PenWidth below -1). Each side's
// distance is a convex function of s, so the shift where it is least is
// searched for: the cost hardly grows with the pen width.
double IEDistPointToRectangle(int32_t X, int32_t Y, int32_t x1, int32_t y1, int32_t x2, int32_t y2, bool Filled,
                              int32_t PenWidth);

// Hit-test distance from (X, Y) to the ellipse in the box (x1, y1)-(x2, y2),
// centred at (x1 + (x2 - x1) div 2, y1 + (y2 - y1) div 2) with semi-axes
// abs((x2 - x1) div 2) and abs((y2 - y1) div 2), drawn with a pen of
// PenWidth: the pen's outlines have the semi-axes plus s for every shift s
// from -(PenWidth div 2) to PenWidth div 2. The distance to the nearest
// outline, truncated to a whole number: 0 between the innermost and the
// outermost outline, and everywhere inside when Filled or when the pen
// reaches the centre on an axis. IENoDistance for a PenWidth below -1. The
// distance is exact (not measured to straight pieces of the outline) and
// its cost does not depend on the pen width or the radii.
double IEDistPointToEllipse(int32_t X, int32_t Y, int32_t x1, int32_t y1, int32_t x2, int32_t y2, bool Filled,
                            int32_t PenWidth);
// The steps IEDistPointToEllipse has taken on this thread (outlines measured
// and root-finding iterations): a figure for tests, which check that one
// call costs the same however wide its pen and however large its radii.
int64_t IEEllipseDistanceSteps();

// Scales Width x Height to fit MaxWidth x MaxHeight keeping its aspect
// (enlarging as well as shrinking), each side at least 1. Nothing when Width
// or Height is 0.
void IEFitSize(int32_t Width, int32_t Height, int32_t MaxWidth, int32_t MaxHeight, int32_t& NewWidth,
               int32_t& NewHeight);

// The rectangle an ImageWidth x ImageHeight image takes in a BoxWidth x
// BoxHeight box placed at (X, Y):
//  - any size 0: (X, Y, 0, 0);
//  - the limiting side is the one whose image/box ratio is larger (smaller
//    when Invert: the image then covers the box instead of fitting in it);
//  - along it, an image larger than the box is fitted when Shrink, a smaller
//    one when Enlarge, otherwise the image keeps its size;
//  - fitting with Percent > 0 scales so that (100 - Percent) per cent of the
//    image fills the box, falling back to fitting the other side when that
//    side would overflow; Percent 100 or more takes that fallback at once;
//  - CenterH, CenterV centre the result in the box.
void IECalcFitRect(int32_t ImageWidth, int32_t ImageHeight, int32_t BoxWidth, int32_t BoxHeight, int32_t X, int32_t Y,
                   bool Enlarge, bool Shrink, bool CenterH, bool CenterV, int32_t Percent, bool Invert, TRect& R);

// The size IECalcFitRect gives at (0, 0) with Shrink, no centring and
// Percent 0.
void IECalcFitSize(int32_t ImageWidth, int32_t ImageHeight, int32_t BoxWidth, int32_t BoxHeight, bool Enlarge,
                   bool Invert, TSize& Size);

// The smallest rectangle of the aspect AspectWidth : AspectHeight that covers
// the box starting at (max(0, R.Left), max(0, R.Top)) with width
// min(MaxWidth, R width) and height min(MaxHeight, R height), centred on it.
// A non-positive aspect gives the box itself.
void IEAspectCoverRect(const TRect& R, int32_t AspectWidth, int32_t AspectHeight, int32_t MaxWidth, int32_t MaxHeight,
                       TRect& Result);

// The zoom (per cent) a view steps to from Current: steps of 5 below 26,
// of 25 below 300 and of 100 above; zooming out from below 6 gives 1. A fit
// zoom (Fit > 0) that lies strictly between the current zoom and the step
// is taken instead.
double IEGetNextZoom(bool ZoomIn, double Current, double Fit);

// Brings an image stored with an EXIF orientation into normal orientation:
// 2 mirror left-right; 3 turn by 180 degrees; 4 mirror top-bottom;
// 5 transpose (turn clockwise, then mirror left-right); 6 turn clockwise;
// 7 transverse (turn counter-clockwise, then mirror left-right); 8 turn
// counter-clockwise. Turns fill nothing (90-degree turns are exact). Other
// values, and nullptr, change nothing.
void IEApplyOrientation(TIEBitmap* Bitmap, int32_t Orientation);

}  // namespace ie
