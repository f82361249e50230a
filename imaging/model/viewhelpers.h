// Small pieces the views, the vector objects, the acquisition layer and the
// dialogs share: integer geometry tests and distances (line snapping while
// dragging, rectangle and segment tests, hit-test distances), the three
// box-shadow painters of the image view, a few platform probes, and the
// settings records of a view's scroll bars and mouse wheel.
//
// Coordinates are screen coordinates: x to the right, y downwards. The
// geometry routines are pure functions usable from any thread; the painters
// and the platform probes belong to the GUI thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "platform/core/object.h"
#include "platform/core/types.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"
#include "platform/windowing/messages.h"

namespace ie {

using namespace plat;

// The distance the hit-test routines report for what is out of reach or
// cannot be computed.
inline constexpr double IEFarDistance = 1000000.0;

// ---------------------------------------------------------------------------
// Geometry

// Snaps the end point (X2, Y2) of a line dragged from (X1, Y1) to the
// vertical, the horizontal or a diagonal: vertical when the height exceeds
// the width by more than 30, horizontal when the width exceeds the height by
// more than 30, otherwise the shorter side is made equal to the longer one
// (right-below, left-not-above, right-or-level-above) or the longer to the
// shorter (left-above).
void IESnapLineEnd(int32_t X1, int32_t Y1, int32_t& X2, int32_t& Y2);

// Whether the rectangle spanned by (x1, y1) and (x2, y2), corners in either
// order, overlaps the ordered rectangle rx1..rx2 x ry1..ry2, borders included.
bool IERectIntersectsRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t rx1, int32_t ry1, int32_t rx2,
                          int32_t ry2);

// How the segment A-B relates to the ordered rectangle x1..x2 x y1..y2,
// judged from the end points axis by axis: 1 when exactly one end is inside
// on one axis while some end is inside on the other, 2 when both ends are
// inside, 0 otherwise (also for a segment that crosses the rectangle with
// both ends outside on opposite sides).
int32_t IELineRectRelation(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t ax, int32_t ay, int32_t bx,
                           int32_t by);

// x1 <= X <= x2 and y1 <= Y <= y2 (the rectangle given ordered).
bool IEPointInRect(int32_t X, int32_t Y, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
// The same after ordering the corners.
bool IEPointInRectNormalized(int32_t X, int32_t Y, int32_t x1, int32_t y1, int32_t x2, int32_t y2);

// Euclidean distance between two points. Differences and squares are formed
// in 64 bits and floating point, so no coordinate pair overflows.
double IEDistance(int32_t x1, int32_t y1, int32_t x2, int32_t y2);

// Distance from (x, y) to the infinite line through (x1, y1) and (x2, y2);
// IEFarDistance when the two points coincide (they define no line).
double IEDistPointToLine(int32_t x, int32_t y, int32_t x1, int32_t y1, int32_t x2, int32_t y2);

// Distance from (x, y) to the segment (x1, y1)-(x2, y2): to the line when the
// foot of the perpendicular lies on the segment, else to the nearer end point
// (IEFarDistance when the point is more than 45000 away from that end on
// either axis: the callers only ask about points near an object).
double IEDistPointToSegment(int32_t x, int32_t y, int32_t x1, int32_t y1, int32_t x2, int32_t y2);

// Hit-test distance from (x, y) to a polyline drawn with a pen: each point p
// is mapped to the screen as Round((p - Offset) * Scale + Add) (halves to
// even); each segment (and the closing one when Closed) counts with
// IEDistPointToSegment, also shifted by (e, g) for e in -(PenWidth div 2) ..
// PenWidth div 2 and g in 2 .. PenWidth div 2 when PenWidth > 1. The least
// distance, IEFarDistance for no points.
double IEDistPointToPolyline(int32_t x, int32_t y, const TPoint* Points, int32_t Count, int32_t OffsetX,
                             int32_t OffsetY, int32_t AddX, int32_t AddY, double ScaleX, double ScaleY,
                             int32_t PenWidth, bool Closed);

// ---------------------------------------------------------------------------
// Shadows of the image view's box
//
// The view passes its canvas, its 24-bit back buffer (or nullptr), the
// strip's corners (inclusive) and a kind: 1 a solid strip in the canvas brush,
// 2 a drop shadow that darkens what is there, 3 a grey ramp; other kinds draw
// nothing. Pixels inside a pf24bit Bitmap are changed in its rows; others go
// through the canvas's pixel access (pixels the canvas cannot reach are
// skipped).

// The vertical strip x1..x2 x y1..y2 to the right of a box.
void IEDrawRightShadow(TCanvas* Canvas, TBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint8_t Kind);
// The horizontal strip x1..x2 x y1..y2 below a box.
void IEDrawBottomShadow(TCanvas* Canvas, TBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint8_t Kind);
// A soft shadow, 5 pixels wide, all around the rectangle (x1, y1)-(x2, y2) of
// a pf24bit Bitmap: the pixels around it are darkened by a blurred mask of
// the rectangle; the rectangle itself is left alone. Other formats and
// nullptr are left alone.
void IEDrawSoftShadowAround(TBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2);

// ---------------------------------------------------------------------------
// Platform probes

// Size in bytes of the file found by a folder search for FileName (any
// attributes); 0 when nothing is found.
int64_t IEGetFileSize(const std::string& FileName);

// The window of the first windowed control on the chain of owners from
// Component (itself included), when that control already has a window; 0
// otherwise (also for nullptr). Used as the parent of device dialogs.
HWND IEGetOwnerWindowHandle(TComponent* Component);

// (2 ^ BitsPerSample) ^ SamplesPerPixel by repeated multiplication, 1 when
// SamplesPerPixel <= 0. Saturates at INT32_MAX instead of overflowing.
int32_t IEColorCount(int32_t BitsPerSample, int32_t SamplesPerPixel);

// Whether the processor has the MMX instructions (always false on
// processors other than x86).
bool IEHasMMX();

// ---------------------------------------------------------------------------
// View settings records

// Scroll-bar settings of an image view; -1 lets the view choose the step.
class TIEScrollBarParams : public TObject {
 public:
  TIEScrollBarParams() = default;

  int32_t LineStep() const { return fLineStep; }
  void SetLineStep(int32_t Value) { fLineStep = Value; }
  int32_t PageStep() const { return fPageStep; }
  void SetPageStep(int32_t Value) { fPageStep = Value; }
  bool Tracking() const { return fTracking; }
  void SetTracking(bool Value) { fTracking = Value; }

 private:
  int32_t fLineStep = -1;
  int32_t fPageStep = -1;
  bool fTracking = true;
};

enum TIEMouseWheelParamsAction : uint8_t { iemwNone, iemwVScroll, iemwZoom };
enum TIEMouseWheelParamsVariation : uint8_t { iemwAbsolute, iemwPercentage };
enum TIEMouseWheelParamsZoomPosition : uint8_t { iemwCenter, iemwMouse };

// Mouse-wheel settings of an image view (the view interprets them).
class TIEMouseWheelParams : public TObject {
 public:
  TIEMouseWheelParams() = default;

  bool InvertDirection = false;
  TIEMouseWheelParamsAction Action = iemwZoom;
  TIEMouseWheelParamsVariation Variation = iemwPercentage;
  int32_t Value = 8;
  TIEMouseWheelParamsZoomPosition ZoomPosition = iemwCenter;
};

}  // namespace ie
