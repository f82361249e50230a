// The vector view's drawing, mouse and hit-testing state (private to this
// folder), with the routines the three topics share: the conversions of
// object coordinates to a drawing target, the drawing of one object, the
// grips, and the checked number conversions.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "imaging/model/iebitmap.h"
#include "imaging/model/iecanvas.h"
#include "imaging/vector/extobject.h"
#include "imaging/vector/redarazvect.h"
#include "platform/graphics/bitmap.h"

namespace ie {

// Doubles to integers without undefined behaviour: NaN gives 0, values
// beyond +-2^30 are held there (coordinates stay addable and doubled).
inline int32_t VectClampInt(double v) {
  constexpr double lim = 1073741824.0;
  if (!(v == v)) return 0;
  if (v > lim) return static_cast<int32_t>(lim);
  if (v < -lim) return static_cast<int32_t>(-lim);
  return static_cast<int32_t>(v);
}
// Toward zero.
inline int32_t VectTrunc(double v) { return VectClampInt(std::trunc(v)); }
// To nearest, halves to even.
inline int32_t VectRound(double v) { return VectClampInt(std::nearbyint(v)); }
// An integer held in +-2^30.
inline int32_t VectClamp64(int64_t v) {
  constexpr int64_t lim = int64_t{1} << 30;
  return static_cast<int32_t>(v > lim ? lim : (v < -lim ? -lim : v));
}

struct TRedarAzVect::TDrawState {
  // ---- Drawing
  // The cache bitmap of objects drawn with transparency, shadow, highlight or
  // blending (re-made when the needed size changes): ie24RGB in a platform
  // bitmap, with an ie8g alpha channel in a platform bitmap.
  std::unique_ptr<TIEBitmap> fCacheBitmap;
  // The part of the cache whose alpha may be above 0 (right and bottom
  // excluded); outside it every alpha value is 0.
  TRect fCacheDirty{0, 0, 0, 0};
  // True while the user drags (set by Paint, cleared by the mouse-stable timer).
  bool fFastDrawing = false;
  // Objects drawn by the last paint.
  int32_t fObjDrawed = 0;

  // ---- Mouse interaction (client coordinates unless said)
  // The kind being put, iekNONE when idle.
  TIEVObjectKind fInserting = iekNONE;
  int32_t fInsertingPolylineObject = -1;
  int32_t fInsertingPolylineLastX = 0, fInsertingPolylineLastY = 0;
  int32_t fInsertingAngleObject = -1;
  // Moving end of a rubber band.
  int32_t fVMoveX = 0, fVMoveY = 0;
  // Displacement already applied during a drag (bitmap pixels).
  int32_t flx = 0, fly = 0;
  // Last pointer position seen by MouseMove.
  int32_t fMovX = 0, fMovY = 0;
  int32_t fMouseDownLayer = 0;
  // Point being dragged and segment where a point is inserted (-1: none).
  int32_t fCurPolylineGrip = -1, fCurPolylineIntraGrip = -1;
  bool fDoubleClicking = false;
  bool fSelectOnMouseDown_WasSelected = false;
  // Object under the pointer for the extension objects' enter and leave.
  int32_t fMouseOver = -1;
  // The measure hint: shown, position, saved background, last value, and
  // the text the overlay draws (empty box when none).
  bool fShowHint = false;
  int32_t fHintX = 0, fHintY = 0;
  std::unique_ptr<TBitmap> fHintSaveBitmap = std::make_unique<TBitmap>();
  double fLastHintValue = 0.0;
  std::string fHintText;
  // The hint box was placed by DrawMeasureHint and is drawn by the overlay.
  bool fHintDrawn = false;
  // The rubber band the overlay draws (from (fHSX0, fHSY0) to (fVMoveX,
  // fVMoveY)), and its client rectangle as last drawn.
  enum TRubber : uint8_t { rbNone, rbLine, rbBox, rbEllipse, rbRuler, rbAngle };
  TRubber fRubber = rbNone;
  TRect fRubberRect{0, 0, 0, 0};

  // ---- Drawing routines (vectdraw.cpp)
  // An object coordinate on the drawing target: through the object's layer
  // or the view when UseView, unchanged otherwise; times Mult.
  static int32_t TargetX(TRedarAzVect& v, int32_t x, int32_t Layer, bool UseView, int32_t Mult);
  static int32_t TargetY(TRedarAzVect& v, int32_t y, int32_t Layer, bool UseView, int32_t Mult);
  // The frame on the target (X1, Y1, X2, Y2 as Left, Top, Right, Bottom, not
  // ordered) as drawing computes it: a bitmap object at a zoom other than
  // 100 % with ZoomObjectsWidth covers whole image pixels.
  static TRect TargetFrame(TRedarAzVect& v, const TIEVObject& o, bool UseView, int32_t Mult, double zx, double zy);
  // The client frame (view zoom, Mult 1).
  static TRect ClientFrame(TRedarAzVect& v, const TIEVObject& o);
  // The drawing zoom (1 when not drawing for the view), times Mult.
  static void DrawZoom(const TRedarAzVect& v, bool UseView, int32_t Mult, double& zx, double& zy);
  // The pen width of the drawing of o.
  static int32_t DrawPenWidth(const TRedarAzVect& v, const TIEVObject& o, double zx, double zy);
  // Whether the objects draw without anti-aliasing, composition or shadows.
  static bool Fast(const TRedarAzVect& v) { return v.fDraw->fFastDrawing && v.fObjEnableFastDrawing; }
  // Draws one object on Dest (TargetIE: the cache when drawing through it).
  // Opaque: pens and brushes opaque (the alpha plane carries the
  // transparency). True when the object was drawn.
  static bool DrawObject(TRedarAzVect& v, TIEVObject& o, int32_t hobj, int32_t LayerIndex, bool DrawingAlpha,
                         int32_t Mult, TIEBitmap* TargetIE, bool UseView, bool Clip, TBitmap* Dest, bool Opaque);
  static void DrawObjects(TRedarAzVect& v, bool ToBitmap, TBitmap* Dest, bool Antialias, int32_t hobj,
                          int32_t LayerIndex, TIEBitmap* MergeTarget);
  static void DrawObjectsToLayerBitmap(TRedarAzVect& v, TIEBitmap* Target, bool Antialias, bool MergeAlpha,
                                       int32_t LayerIndex, int32_t hobj);
  // One object through the cache: colour and alpha passes, shadow, blend.
  static void DrawThroughCache(TRedarAzVect& v, TIEVObject& o, int32_t hobj, int32_t LayerIndex, int32_t Mult,
                               bool Super, bool FillColour, bool UseView, bool Clip, TBitmap* Dest,
                               TIEBitmap* MergeTarget, std::unique_ptr<void*[]>& Rows);
  static void PaintObjects(TRedarAzVect& v, TBitmap* Bitmap);
  // The arrow at line end P whose other end is Q (SW, SL zoomed).
  static void DrawLineShape(TIECanvas& c, int32_t px, int32_t py, int32_t qx, int32_t qy, TIEShape Shape, int32_t SW,
                            int32_t SL, TRect& Extent);
  // ANDs the rectangle's pixels (corners included) with Colour on a 24-bit
  // bitmap, sets them to its red on an 8-bit one.
  static void DrawBoxHighlight(TBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, TColor Colour);
  static void DrawBitmapObject(TRedarAzVect& v, TIECanvas& c, const TIEVObject& o, int32_t X1, int32_t Y1, int32_t X2,
                               int32_t Y2, int32_t W, TIEBitmap* TargetIE, TBitmap* Dest);
  static void DrawLineLabel(TRedarAzVect& v, TIECanvas& c, TIEVObject& o, int32_t X1, int32_t Y1, int32_t X2,
                            int32_t Y2, double zy, bool UseView, int32_t Mult);
  static void DrawPolyline(TRedarAzVect& v, TIECanvas& c, TIEVObject& o, bool UseView, int32_t Mult);
  // The grips of the selected objects, and of one object.
  static void DrawSelectionGrips(TRedarAzVect& v, TCanvas* Canvas);
  static void DrawObjectGrips(TRedarAzVect& v, TCanvas* Canvas, const TIEVObject& o);
  static void DrawGrip(TRedarAzVect& v, TCanvas* Canvas, TIECanvas& c, int32_t x, int32_t y, bool Central);
  static void DrawPolylinePointDots(TRedarAzVect& v, TCanvas* Canvas);

  // ---- Overlays and mouse helpers (vectmouse.cpp)
  // The rubber band and the measure hint over the window.
  static void PaintRubber(TRedarAzVect& v, TCanvas* Canvas);
  static void PaintHint(TRedarAzVect& v, TCanvas* Canvas);
  // Shows (Kind) or hides (rbNone) the rubber band; the overlay repaints.
  static void SetRubber(TRedarAzVect& v, TRubber Kind);
  static void InvalidateOverlays(TRedarAzVect& v);
  // (X, Y) held inside the drawing area of Layer (right and bottom edges
  // minus one).
  static TPoint ClampToDrawArea(TRedarAzVect& v, int32_t X, int32_t Y, int32_t Layer);
  // The press of each mode, and the steps of a drag.
  static void PressAngle(TRedarAzVect& v, TShiftState Shift, int32_t X, int32_t Y);
  static void PressPolyline(TRedarAzVect& v, TShiftState Shift, int32_t X, int32_t Y);
  static void PressObjectSelect(TRedarAzVect& v, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y,
                                int32_t& StartEdit);
  static void MoveInserting(TRedarAzVect& v, TShiftState Shift, int32_t X, int32_t Y);
  static void DragGrips(TRedarAzVect& v, TShiftState Shift, int32_t X, int32_t Y);
  static void DragPolylinePoint(TRedarAzVect& v, int32_t X, int32_t Y);
  static void RangeSelect(TRedarAzVect& v, TShiftState Shift, int32_t X, int32_t Y);
  static void Hover(TRedarAzVect& v, TShiftState Shift, int32_t X, int32_t Y);
  // The bounding box of the selected objects' frames, started from (image
  // width, image height, 0, 0).
  static TRect SelectionBounds(TRedarAzVect& v);
  static void ResizeObjectByGrip(TIEVObject& o, TIEVGripping Grip, int32_t dx, int32_t dy, bool KeepAspect);
  static void MoveObjectBy(TIEVObject& o, int32_t dx, int32_t dy);
  // A polyline's frame becomes the bounding box of its shown points, its
  // base frame that of its stored points.
  static void RefitPolylineFrame(TIEVObject& o);
  // The polyline being edited: the one selected object when it is a
  // polyline, else nullptr.
  static TIEVObject* EditedPolyline(TRedarAzVect& v);
  // Withdraws the automatic undo snapshot of a press that changed nothing.
  static void WithdrawUndo(TRedarAzVect& v);
  // The extension object under (X, Y) (distance 0), or nullptr.
  static TIEExtendedObject* ExtensionAt(TRedarAzVect& v, int32_t X, int32_t Y);
};

}  // namespace ie
