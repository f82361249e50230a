// TRedarAzVect: the image view that carries editable vector objects over its
// image.
//
// The class is one declaration; its members are defined in files by topic:
//   redarazvect.cpp     construction, destruction, settings, notifications
//   vectstore.cpp       handles, the heap, z-order, selection, lookups
//   vectbitmaps.cpp     the shared bitmap table
//   vectprops.cpp       per-object properties
//   vectmeasure.cpp     units, coefficients and measurements
//   vectcoords.cpp      object coordinates through layers
//   vectdraw.cpp, vectruler.cpp          drawing, rulers and angles
//   vectmouse.cpp, vecthit.cpp           mouse and keys, hit testing
//   vectmemo.cpp                         text and memo objects, in-place editing
//   vectstream.cpp, vectclipboard.cpp    object streams, clipboard and copying
//   vectundo.cpp, vectpolygon.cpp, vectdxf.cpp   undo, polygon tools, DXF import
// A service not built yet raises ENotImplemented ("TRedarAzVect.X is not
// available in this build"); docs/architecture/vector.md lists them.
//
// Handles: an object handle is an index into the object heap. Every object
// ever added since the heap was last emptied keeps its entry; a removed
// object's handle is reused only when it was the last entry. -1 names the
// new-object template, -2 the last heap entry, -3 (and -4) all objects where
// an operation accepts it. A handle that names no object raises
// EIEVObjectHandle (vobject.h) and touches nothing.
//
// Per-object setters repaint (Update) unless the handle is -1 and fire no
// change notification; a change the user makes fires OnBeforeVectorialChanged
// once before and OnVectorialChanged after.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "imaging/model/iebitmap.h"
#include "imaging/vector/vecttypes.h"
#include "imaging/vector/vobject.h"
#include "imaging/views/redarazview.h"
#include "platform/graphics/graphicsobjects.h"
#include "platform/graphics/picture.h"
#include "platform/windowing/timers.h"

namespace ie {
using namespace plat;

class TIECanvas;
class TIEEdit;
class TIETextControl;
class TIEMemoEditCharInfo;

class TRedarAzVect : public TRedarAzView {
 public:
  // The view with every default below, an empty store and the template's
  // defaults (including its icon bitmap and the canvas font).
  explicit TRedarAzVect(TComponent* AOwner);
  ~TRedarAzVect() override;

  // ==== Object store (vectstore.cpp) =========================================
  // A copy of the template on top of the z-order; repaints.
  int32_t AddNewObject();
  // The same, then ObjKind, ObjRect and ObjPenColor of the new object.
  int32_t AddNewObject(TIEVObjectKind Kind, const TRect& Rect, TColor Color);
  // Removes a listed object: interactions end, the automatic undo snapshot is
  // taken, the object leaves the selection and the z-order, its resources are
  // freed, OnVectorialChanged fires and the view repaints.
  void RemoveObject(int32_t hobj);
  // Removes every object and empties heap, selection and bitmap table; the
  // template keeps a bitmap equal to the one it had.
  void RemoveAllObjects();
  int32_t ObjectsCount() const { return static_cast<int32_t>(fObj.size()); }
  // Handle at z-order position idx (0 = bottom); -1 outside.
  int32_t GetObjFromIndex(int32_t idx) const;
  // Z-order position of hobj; -1 when it is not listed.
  int32_t GetIndexFromObj(int32_t hobj) const;
  // The topmost listed object of that name (exact, case-sensitive); -1.
  int32_t GetObjFromName(const std::string& oName) const;
  int32_t GetObjFromID(int32_t oID) const;
  // Moves hobj just above refobj (to the top when refobj < 0); repaints.
  void SetObjFrontOf(int32_t hobj, int32_t refobj);
  // Moves hobj just below refobj (to the bottom when refobj < 0); repaints.
  void SetObjBackTo(int32_t hobj, int32_t refobj);
  // (0, 0, R, B): R the largest max(x1, x2) + 1, B the largest max(y1, y2) +
  // 1 over the listed objects, each at least 0.
  TRect ObjectsExtents() const;
  TRect GetObjectsExtents() const { return ObjectsExtents(); }
  bool AllObjectsHidden() const { return fAllObjectsHidden; }
  void SetAllObjectsHidden(bool Value);
  bool ZoomObjectsWidth() const { return fZoomObjectsWidth; }
  void SetZoomObjectsWidth(bool Value);
  // Whether equal bitmaps share one table entry.
  bool ShareBitmaps() const { return fShareBitmaps; }
  void SetShareBitmaps(bool Value) { fShareBitmaps = Value; }
  int32_t SelObjectsCount() const { return static_cast<int32_t>(fSelObj.size()); }
  // Handle at selection position idx; 0 outside.
  int32_t SelObjects(int32_t idx) const;
  // -2 stands for the last heap entry in the selection operations.
  bool IsSelObject(int32_t hobj) const;
  // Appends a selectable object not yet selected, fires OnSelectObject and
  // repaints.
  void AddSelObject(int32_t hobj);
  // Removes a selected object from the selection and fires OnSelectObject.
  void UnSelObject(int32_t hobj);
  // Selects every selectable listed object within (0, 0)-(1000000, 1000000).
  void SelAllObjects();
  void UnSelAllObjects();
  // The class name of the extension object new objects get (extobject.h).
  const std::string& ExtendedObjectToPut() const { return fExtendedObjectToPut; }
  void SetExtendedObjectToPut(const std::string& Value);
  // After every change of the selection list.
  TNotifyEvent OnSelectObject;
  TNotifyEvent OnBeforeVectorialChanged;
  TNotifyEvent OnVectorialChanged;

  // ---- The store's operations the services of the vector layer call
  // The record hobj resolves to: 0 or more a listed object, -1 the template,
  // -2 the last heap entry. Anything else raises EIEVObjectHandle.
  TIEVObject& GetObjRecord(int32_t hobj);
  const TIEVObject& GetObjRecord(int32_t hobj) const;
  // Whether GetObjRecord(hobj) would find a record.
  bool IsValidObj(int32_t hobj) const;
  // Whether hobj (or -2) names a listed object.
  bool IsListedObj(int32_t hobj) const;
  // Appends a deep copy of Source as a new listed object on top (user data
  // is not copied); no repaint, no event. Returns the new handle.
  int32_t AddObjectFrom(const TIEVObject& Source);
  // Frees every owned resource of a record and releases its bitmap.
  void FreeObjRecord(TIEVObject& Obj);
  // Appends to the selection when selectable and not yet selected; no event.
  void AppendSelObject(int32_t hobj);
  void AppendSelObjectNotify(int32_t hobj);
  // Empties the selection and fires OnSelectObject; no repaint.
  void ClearSelObjects();
  // Points the object at an entry holding a copy of Bitmap (shared with an
  // equal one when ShareBitmaps); nullptr unlinks. The caller keeps Bitmap.
  void LinkObjBitmap(int32_t hobj, TIEBitmap* Bitmap);
  // Points the object at entry Index (a private copy of it without
  // sharing); a negative Index unlinks.
  void LinkObjBitmapIdx(int32_t hobj, int32_t Index);
  // Drops one reference to an entry (the last frees its bitmap).
  void ReleaseSharedBitmap(int32_t Index);
  // The entry's bitmap and its alpha channel (made opaque on first access);
  // nullptr for a negative index or a free entry.
  TIEBitmap* GetSharedBitmap(int32_t Index);
  TIEBitmap* GetSharedBitmapAlpha(int32_t Index);
  // Packs the used entries in their order and renumbers every BitmapIdx.
  void CompactBitmaps();
  // Entries of the table (free ones included) and an entry's count.
  int32_t SharedBitmapsCount() const { return static_cast<int32_t>(fBitmaps.size()); }
  int32_t SharedBitmapRefCount(int32_t Index) const;
  // Appends a point to a polyline (a repeat of the last point is dropped);
  // the frame grows to hold it and becomes the base frame.
  void AddPolylinePoint(int32_t hobj, int32_t X, int32_t Y);
  // The frame of an angle from its points (P1 the vertex).
  static void GetAngleFrame(const std::array<TPoint, 3>& Points, int32_t& x1, int32_t& y1, int32_t& x2,
                            int32_t& y2);
  // Used heap entries (the next new handle).
  int32_t ObjHeapCount() const { return static_cast<int32_t>(fObjHeap.size()); }
  // The change notifications.
  virtual void DoVectorialChanged();
  virtual void DoBeforeVectorialChanged();

  // ==== Object properties (vectprops.cpp) ====================================
  TIEVObjectKind ObjKind(int32_t hobj) const { return GetObjRecord(hobj).Kind; }
  void SetObjKind(int32_t hobj, TIEVObjectKind v);
  TColor ObjPenColor(int32_t hobj) const { return GetObjRecord(hobj).PenColor; }
  void SetObjPenColor(int32_t hobj, TColor v);
  TPenStyle ObjPenStyle(int32_t hobj) const { return GetObjRecord(hobj).PenStyle; }
  void SetObjPenStyle(int32_t hobj, TPenStyle v);
  int32_t ObjPenWidth(int32_t hobj) const { return GetObjRecord(hobj).PenWidth; }
  void SetObjPenWidth(int32_t hobj, int32_t v);
  TColor ObjBrushColor(int32_t hobj) const { return GetObjRecord(hobj).BrushColor; }
  void SetObjBrushColor(int32_t hobj, TColor v);
  TBrushStyle ObjBrushStyle(int32_t hobj) const { return GetObjRecord(hobj).BrushStyle; }
  void SetObjBrushStyle(int32_t hobj, TBrushStyle v);
  bool ObjBoxHighlight(int32_t hobj) const { return GetObjRecord(hobj).BoxHighlight; }
  void SetObjBoxHighlight(int32_t hobj, bool v);
  TColor ObjLabelBrushColor(int32_t hobj) const { return GetObjRecord(hobj).LabelBrushColor; }
  void SetObjLabelBrushColor(int32_t hobj, TColor v);
  TBrushStyle ObjLabelBrushStyle(int32_t hobj) const { return GetObjRecord(hobj).LabelBrushStyle; }
  void SetObjLabelBrushStyle(int32_t hobj, TBrushStyle v);
  // The shared table entry's bitmap (nullptr when none). Setting stores a
  // copy (shared with an equal bitmap under ShareBitmaps; nullptr unlinks).
  TIEBitmap* ObjBitmap(int32_t hobj);
  void SetObjBitmap(int32_t hobj, TIEBitmap* v);
  // The alpha channel of the object's shared bitmap (made opaque on first
  // access; every sharer shows it); nullptr and nothing set without bitmap.
  TIEBitmap* ObjBitmapAlpha(int32_t hobj);
  void SetObjBitmapAlpha(int32_t hobj, TIEBitmap* v);
  TIEShape ObjBeginShape(int32_t hobj) const { return GetObjRecord(hobj).BeginShape; }
  void SetObjBeginShape(int32_t hobj, TIEShape v);
  TIEShape ObjEndShape(int32_t hobj) const { return GetObjRecord(hobj).EndShape; }
  void SetObjEndShape(int32_t hobj, TIEShape v);
  int32_t ObjShapeWidth(int32_t hobj) const { return GetObjRecord(hobj).ShapeWidth; }
  void SetObjShapeWidth(int32_t hobj, int32_t v);
  int32_t ObjShapeHeight(int32_t hobj) const { return GetObjRecord(hobj).ShapeHeight; }
  void SetObjShapeHeight(int32_t hobj, int32_t v);
  TIELabelPos ObjLabelPosition(int32_t hobj) const { return GetObjRecord(hobj).LabelPosition; }
  void SetObjLabelPosition(int32_t hobj, TIELabelPos v);
  TIELabelBorder ObjLabelBorder(int32_t hobj) const { return GetObjRecord(hobj).LabelBorder; }
  void SetObjLabelBorder(int32_t hobj, TIELabelBorder v);
  // A copy of the text (empty when none). Setting drops a memo's character
  // formats and stores the value without carriage returns.
  std::string ObjText(int32_t hobj) const;
  void SetObjText(int32_t hobj, const std::string& v);
  bool ObjTextAutoSize(int32_t hobj) const { return GetObjRecord(hobj).TextAutoSize; }
  void SetObjTextAutoSize(int32_t hobj, bool v);
  // Degrees; stored in tenths, truncated toward zero.
  double ObjTextCurveCharRot(int32_t hobj) const;
  void SetObjTextCurveCharRot(int32_t hobj, double v);
  bool ObjTextEditable(int32_t hobj) const { return GetObjRecord(hobj).TextEditable; }
  void SetObjTextEditable(int32_t hobj, bool v);
  int32_t ObjMemoLineSpace(int32_t hobj) const { return GetObjRecord(hobj).LineSpace; }
  void SetObjMemoLineSpace(int32_t hobj, int32_t v);
  // The font accessors read 0 or empty and change nothing without a font
  // record (the setters still repaint).
  double ObjFontAngle(int32_t hobj) const;
  void SetObjFontAngle(int32_t hobj, double v);
  int32_t ObjFontHeight(int32_t hobj) const;
  void SetObjFontHeight(int32_t hobj, int32_t v);
  std::string ObjFontName(int32_t hobj) const;
  // Keeps the first 31 characters.
  void SetObjFontName(int32_t hobj, const std::string& v);
  TFontStyles ObjFontStyles(int32_t hobj) const;
  void SetObjFontStyles(int32_t hobj, TFontStyles v);
  TIEAlignment ObjTextAlign(int32_t hobj) const { return GetObjRecord(hobj).TextAlign; }
  void SetObjTextAlign(int32_t hobj, TIEAlignment v);
  int32_t ObjLeft(int32_t hobj) const { return GetObjRecord(hobj).x1; }
  // Moves horizontally.
  void SetObjLeft(int32_t hobj, int32_t v);
  int32_t ObjTop(int32_t hobj) const { return GetObjRecord(hobj).y1; }
  void SetObjTop(int32_t hobj, int32_t v);
  // abs(x2 - x1) + 1; setting makes x2 = x1 + v - 1.
  int32_t ObjWidth(int32_t hobj) const;
  void SetObjWidth(int32_t hobj, int32_t v);
  int32_t ObjHeight(int32_t hobj) const;
  void SetObjHeight(int32_t hobj, int32_t v);
  std::string ObjName(int32_t hobj) const;
  void SetObjName(int32_t hobj, const std::string& v);
  int32_t ObjID(int32_t hobj) const { return GetObjRecord(hobj).ID; }
  void SetObjID(int32_t hobj, int32_t v);
  TIEVStyle ObjStyle(int32_t hobj) const { return GetObjRecord(hobj).Style; }
  // A style without ievsSelectable first takes the object out of the selection.
  void SetObjStyle(int32_t hobj, TIEVStyle v);
  TIEUnits ObjRulerUnit(int32_t hobj) const { return GetObjRecord(hobj).RulerUnit; }
  void SetObjRulerUnit(int32_t hobj, TIEUnits v);
  TIEVRulerType ObjRulerType(int32_t hobj) const { return GetObjRecord(hobj).RulerType; }
  void SetObjRulerType(int32_t hobj, TIEVRulerType v);
  TIERenderOperation ObjBlendOperation(int32_t hobj) const { return GetObjRecord(hobj).BlendOperation; }
  void SetObjBlendOperation(int32_t hobj, TIERenderOperation v);
  int32_t ObjLayer(int32_t hobj) const { return GetObjRecord(hobj).Layer; }
  void SetObjLayer(int32_t hobj, int32_t v);
  int32_t ObjTransparency(int32_t hobj) const { return GetObjRecord(hobj).Transparency; }
  void SetObjTransparency(int32_t hobj, int32_t v);
  // Point index as shown (mapped from the base frame to the frame, rounded
  // half to even). An index outside the points raises EListError.
  TPoint ObjPolylinePoints(int32_t hobj, int32_t index) const;
  int32_t ObjPolylinePointsCount(int32_t hobj) const { return GetObjRecord(hobj).PolyPointsCount(); }
  bool ObjPolylineClosed(int32_t hobj) const { return GetObjRecord(hobj).PolyClosed; }
  void SetObjPolylineClosed(int32_t hobj, bool v);
  // The object's own shadow settings, changed in place by the caller.
  TIEVSoftShadow* ObjSoftShadow(int32_t hobj) { return GetObjSoftShadow(hobj); }
  TIEVSoftShadow* GetObjSoftShadow(int32_t hobj);
  bool ObjFontLocked(int32_t hobj) const { return GetObjRecord(hobj).FontLocked; }
  void SetObjFontLocked(int32_t hobj, bool v);
  TIEFontQuality ObjFontQuality(int32_t hobj) const { return GetObjRecord(hobj).FontQuality; }
  void SetObjFontQuality(int32_t hobj, TIEFontQuality v);
  TColor ObjMemoBorderColor(int32_t hobj) const { return GetObjRecord(hobj).MemoBorderColor; }
  void SetObjMemoBorderColor(int32_t hobj, TColor v);
  TPenStyle ObjMemoBorderStyle(int32_t hobj) const { return GetObjRecord(hobj).MemoBorderStyle; }
  void SetObjMemoBorderStyle(int32_t hobj, TPenStyle v);
  int32_t ObjMemoFixedHeight(int32_t hobj) const { return GetObjRecord(hobj).MemoFixedHeight; }
  // Does not repaint.
  void SetObjMemoFixedHeight(int32_t hobj, int32_t v);
  bool ObjMemoHasBitmap(int32_t hobj) const { return GetObjRecord(hobj).MemoHasBitmap; }
  void SetObjMemoHasBitmap(int32_t hobj, bool v);
  TBrushStyle ObjMemoCharsBrushStyle(int32_t hobj) const { return GetObjRecord(hobj).MemoCharsBrushStyle; }
  void SetObjMemoCharsBrushStyle(int32_t hobj, TBrushStyle v);
  double ObjMemoMarginLeft(int32_t hobj) const { return GetObjRecord(hobj).MemoMarginLeft; }
  void SetObjMemoMarginLeft(int32_t hobj, double v);
  double ObjMemoMarginTop(int32_t hobj) const { return GetObjRecord(hobj).MemoMarginTop; }
  void SetObjMemoMarginTop(int32_t hobj, double v);
  double ObjMemoMarginRight(int32_t hobj) const { return GetObjRecord(hobj).MemoMarginRight; }
  void SetObjMemoMarginRight(int32_t hobj, double v);
  double ObjMemoMarginBottom(int32_t hobj) const { return GetObjRecord(hobj).MemoMarginBottom; }
  void SetObjMemoMarginBottom(int32_t hobj, double v);
  bool ObjBitmapBorder(int32_t hobj) const { return GetObjRecord(hobj).BitmapBorder; }
  void SetObjBitmapBorder(int32_t hobj, bool v);
  double ObjArcStartingAngle(int32_t hobj) const { return GetObjRecord(hobj).a1; }
  void SetObjArcStartingAngle(int32_t hobj, double v);
  double ObjArcEndingAngle(int32_t hobj) const { return GetObjRecord(hobj).a2; }
  void SetObjArcEndingAngle(int32_t hobj, double v);
  // The pointer only. A new pointer frees a block the object owned before
  // (its length becomes 0).
  void* ObjUserData(int32_t hobj) const { return GetObjRecord(hobj).UserData; }
  void SetObjUserData(int32_t hobj, void* v);
  // A length above 0 makes the block at UserData the object's own: freed
  // with the object (std::free, so it must come from std::malloc) and
  // written by the object streams.
  int32_t ObjUserDataLength(int32_t hobj) const { return GetObjRecord(hobj).UserDataLength; }
  void SetObjUserDataLength(int32_t hobj, int32_t v);
  bool ObjAspectRatio(int32_t hobj) const { return GetObjRecord(hobj).AspectRatio; }
  void SetObjAspectRatio(int32_t hobj, bool v);
  // The extension object of an iekEXTENDED object, nullptr otherwise.
  TIEExtendedObject* ObjExtendedObject(int32_t hobj) { return GetObjExtendedObject(hobj); }
  TIEExtendedObject* GetObjExtendedObject(int32_t hobj);

  // (x1, y1, x2, y2) as stored; setting stores them unordered.
  void GetObjRect(int32_t hobj, TRect& Rect) const;
  void SetObjRect(int32_t hobj, const TRect& Rect);
  // The font's 8-bit logical font into the object's font record (made when
  // missing); PenColor becomes the font's colour.
  void SetObjFont(int32_t hobj, TFont* v);
  // Replaces the points (repeats dropped); frame and base frame become their
  // bounding box. Repaints always.
  void SetObjPolylinePoints(int32_t hobj, const std::vector<TPoint>& Points);
  static void ClearPolylinePoints(TIEVObject& Obj) { Obj.ClearPolylinePoints(); }
  // A copy of a platform bitmap becomes the object's bitmap.
  void ObjSetTBitmap(int32_t hobj, TBitmap* bmp);
  // The system icon ico drawn into a 24-bit iwidth x iheight bitmap.
  void SetObjBitmapICO(int32_t hobj, int32_t ico, int32_t iwidth, int32_t iheight);
  // Loads an image file (or a stream in FileFormat) as the object's bitmap.
  // The bitmap stays unchanged when the load fails: false for no such
  // regular file or a stream that holds no picture; a file that is there but
  // cannot be opened raises EFOpenError, and a file that was opened and
  // could not be loaded, and a stream whose file failed a read, raise
  // EReadError with the load's error (the file and the reason). No repaint.
  bool SetObjBitmapFromFile(int32_t hobj, const std::string& FileName);
  bool SetObjBitmapFromStream(int32_t hobj, TStream* Stream, int32_t FileFormat);

  // ==== Measurement (vectmeasure.cpp, measure.h) ==============================
  TIEUnits MUnit() const { return fMUnit; }
  // Also the template's RulerUnit; recomputes the coefficients, no repaint.
  void SetMUnit(TIEUnits Value);
  int32_t FloatDigits() const { return fFloatDigits; }
  void SetFloatDigits(int32_t Value);
  int32_t FloatPrecision() const { return fFloatPrecision; }
  void SetFloatPrecision(int32_t Value);
  double ScaleFactor() const { return fScaleFactor; }
  void SetScaleFactor(double Value);
  bool MeasureTrack() const { return fMeasureTrack; }
  void SetMeasureTrack(bool Value) { fMeasureTrack = Value; }
  // Length of one pixel along x and y in MUnit, scale included.
  double MeasureCoefX() const { return fMeasureCoefX; }
  double MeasureCoefY() const { return fMeasureCoefY; }
  void SetDPIX(int32_t dpiX) override;
  void SetDPIY(int32_t dpiY) override;
  // ScaleFactor such that px pixels along x measure mm in the current unit.
  // px 0, or a result that is not finite, leaves the scale as it is.
  void SetScaleFromPixels(int32_t px, double mm);
  void SetScaleFromSelectionLen(double mm);
  double GetSelectionLen();
  double GetSelectionArea();
  TPoint GetSelectionCentroid();
  double GetPolylineLen(int32_t hobj);
  double GetPolylineArea(int32_t hobj);
  TPoint GetPolylineCentroid(int32_t hobj);
  double GetObjDiagLen(int32_t hobj);
  // Degrees, 0 unless all three points are placed.
  double GetAngleValue(int32_t hobj);
  // One bitmap pixel in Unit along x and y, scale included.
  void GetUnitCoefficients(TIEUnits Unit, double& cx, double& cy) const;
  // Placed leading points of an angle (x not -1000000).
  static int32_t AnglePointsCount(const std::array<TPoint, 3>& Points);
  // A measured value as text: fixed-point with FloatPrecision significant
  // digits and FloatDigits decimals and the platform's decimal separator,
  // then " " and the unit's name (a length), the name and "²" (an area), or
  // "°" (an angle).
  std::string MeasureLengthText(double Value, TIEUnits Unit) const;
  std::string MeasureAreaText(double Value, TIEUnits Unit) const;
  std::string MeasureAngleText(double Value) const;

  // ==== Coordinates of objects (vectcoords.cpp) ===============================
  // Through layer Layer when ObjAnchorToLayers and Layer is a valid index,
  // else through the view.
  int32_t ObjXScr2Bmp(int32_t x, int32_t Layer);
  int32_t ObjYScr2Bmp(int32_t y, int32_t Layer);
  int32_t ObjXBmp2Scr(int32_t x, int32_t Layer);
  int32_t ObjYBmp2Scr(int32_t y, int32_t Layer);
  // The layer under a client point (FindLayerAt over all layers), 0 when none.
  int32_t LayerIndexAt(int32_t x, int32_t y);
  // The client rectangle objects of Layer are drawn into (right and bottom
  // exclusive): the layer's drawing rectangle when anchored to a valid
  // layer, else the view's image offset and extent.
  TRect GetObjDrawArea(int32_t Layer);

  // ==== Drawing (vectdraw.cpp, vectruler.cpp) ==================================
  void DrawObjectsToBitmap(TIEBitmap* Target, bool Antialias, bool MergeAlpha);
  void DrawOneObjectToBitmap(int32_t hobj, TIEBitmap* Target, bool Antialias, bool MergeAlpha);
  void CopyObjectsToBack(bool Antialias, bool MergeAlpha);
  void CopyObjectToBack(int32_t hobj, bool Antialias, bool MergeAlpha);
  bool ObjIsVisible(int32_t hobj);
  // Objects drawn by the last paint.
  int32_t ObjDrawed() const;
  bool ObjAntialias() const { return fObjAntialias; }
  // Repaints when the value changes.
  void SetObjAntialias(bool Value);
  bool ObjGraphicRender() const { return fObjGraphicRender; }
  virtual void SetObjGraphicRender(bool Value);
  TResampleFilter BitmapResampleFilter() const { return fBitmapResampleFilter; }
  void SetBitmapResampleFilter(TResampleFilter Value);
  bool ObjEnableFastDrawing() const { return fObjEnableFastDrawing; }
  void SetObjEnableFastDrawing(bool Value) { fObjEnableFastDrawing = Value; }
  bool ObjAnchorToLayers() const { return fObjAnchorToLayers; }
  void SetObjAnchorToLayers(bool Value);
  bool ObjBitmapHandleTransparencyOnSel() const { return fObjBitmapHandleTransparencyOnSel; }
  void SetObjBitmapHandleTransparencyOnSel(bool Value) { fObjBitmapHandleTransparencyOnSel = Value; }
  bool ObjRulerQuoteHorizon() const { return fObjRulerQuoteHorizon; }
  void SetObjRulerQuoteHorizon(bool Value);
  bool ObjAngleShowSmall() const { return fObjAngleShowSmall; }
  void SetObjAngleShowSmall(bool Value);
  int32_t ObjGripSize() const { return fObjGripSize; }
  void SetObjGripSize(int32_t Value) { fObjGripSize = Value; }
  TIEGripShape ObjGripShape() const { return fObjGripShape; }
  void SetObjGripShape(TIEGripShape Value) { fObjGripShape = Value; }
  TPen* ObjGripPen() const { return fObjGripPen.get(); }
  TBrush* ObjGripBrush() const { return fObjGripBrush.get(); }
  TPicture* ObjGripImage() const { return fObjGripImage.get(); }
  // Assigns the picture; with a graphic ObjGripSize becomes
  // max(width, height) div 2.
  void SetObjGripImage(TPicture* Value);
  bool UseCentralGrip() const { return fUseCentralGrip; }
  void SetUseCentralGrip(bool Value) { fUseCentralGrip = Value; }
  TIEDrawObjectEvent OnBeforeDrawObject;
  TIEDrawObjectEvent OnAfterDrawObject;
  void Paint() override;
  void PaintToEx(TIEBitmap* ABitmap, void** ABitmapScanline, const TRect* UpdRect, bool drawBackground,
                 bool drawGadgets) override;
  void AfterDrawLayer(int32_t idx, TIEBitmap* dest, const TRect* UpdRect) override;

  // ==== Mouse and keys (vectmouse.cpp) and hit testing (vecthit.cpp) =========
  TIEMouseInteractVt MouseInteractVt() const { return fMouseInteractVt; }
  void SetMouseInteractVt(TIEMouseInteractVt Value);
  // Clears the vector modes a view mode cannot share the mouse with.
  void SetMouseInteract(TIEMouseInteract Value) override;
  // Ends every interaction and the in-place editing.
  void CancelInteracts();
  TIEVGripping ObjGripping() const { return fGripping; }
  bool SelectOnMouseDown() const { return fSelectOnMouseDown; }
  void SetSelectOnMouseDown(bool Value) { fSelectOnMouseDown = Value; }
  bool EnableRangeObjectsSelection() const { return fEnableRangeObjectsSelection; }
  void SetEnableRangeObjectsSelection(bool Value) { fEnableRangeObjectsSelection = Value; }
  bool ObjBoxInnerSelectable() const { return fObjBoxInnerSelectable; }
  void SetObjBoxInnerSelectable(bool Value) { fObjBoxInnerSelectable = Value; }
  int32_t MaxSelectionDistance() const { return fMaxSelectionDistance; }
  void SetMaxSelectionDistance(int32_t Value) { fMaxSelectionDistance = Value; }
  int32_t MaxMovingDistance() const { return fMaxMovingDistance; }
  void SetMaxMovingDistance(int32_t Value) { fMaxMovingDistance = Value; }
  bool AllowOutOfBitmapMoving() const { return fAllowOutOfBitmapMoving; }
  void SetAllowOutOfBitmapMoving(bool Value) { fAllowOutOfBitmapMoving = Value; }
  bool AllowOutOfBitmapPolylines() const { return fAllowOutOfBitmapPolylines; }
  void SetAllowOutOfBitmapPolylines(bool Value) { fAllowOutOfBitmapPolylines = Value; }
  bool CenterNewObjects() const { return fCenterNewObjects; }
  void SetCenterNewObjects(bool Value) { fCenterNewObjects = Value; }
  TIEPolylineEndingMode PolylineEndingMode() const { return fPolylineEndingMode; }
  void SetPolylineEndingMode(TIEPolylineEndingMode Value) { fPolylineEndingMode = Value; }
  TPen* InsertingPen() const { return fInsertingPen.get(); }
  TFont* MeasureHintFont() const { return fMeasureHintFont.get(); }
  TBrush* MeasureHintBrush() const { return fMeasureHintBrush.get(); }
  TColor MeasureHintBorder1() const { return fMeasureHintBorder1; }
  void SetMeasureHintBorder1(TColor Value) { fMeasureHintBorder1 = Value; }
  TColor MeasureHintBorder2() const { return fMeasureHintBorder2; }
  void SetMeasureHintBorder2(TColor Value) { fMeasureHintBorder2 = Value; }
  TIEVObjectMoveResizeEvent OnObjectMoveResize;
  TIEVObjectClickEvent OnObjectClick;
  TIEVObjectClickEvent OnObjectDblClick;
  TIEVObjectClickEvent OnObjectOver;
  TIEVNewObject OnNewObject;
  TIEUserSelectObject OnUserSelectObject;
  TIEUserSelectObject OnUserDeselectObject;
  TIEVMeasureHintEvent OnMeasureHint;
  TIEOnPresentMeasure OnPresentMeasure;
  TIEVDragLenEndEvent OnDragLenEnd;
  void Select(int32_t x1, int32_t y1, int32_t x2, int32_t y2, TIESelOp Op = iespReplace) override;
  void AddSelPoint(int32_t x, int32_t y) override;
  // The measure hint (x or y -1000000: the last position).
  void DrawMeasureHint(int32_t x, int32_t y);
  void EraseMeasureHint();
  void RedrawMeasureHint(int32_t x, int32_t y);
  // The nearest visible object to a client point (-3 when none qualifies).
  int32_t FindObjectAt(int32_t x, int32_t y, double& Distance);
  int32_t FindNearestObject(int32_t x, int32_t y, bool SelectablesOnly, double& Distance);
  double ObjDistance(const TIEVObject& Obj, int32_t bx, int32_t by);
  double BitmapObjDistance(const TIEVObject& Obj, int32_t bx, int32_t by);
  bool PointInGrip(int32_t gx, int32_t gy, int32_t px, int32_t py) const;
  // Index in the selection of the object whose grip is at the point; -4.
  int32_t GripAt(int32_t x, int32_t y, TIEVGripping& grip);
  int32_t PolylinePointAt(int32_t x, int32_t y);
  int32_t PolylineSegmentAt(int32_t x, int32_t y);
  void SelectAt(TShiftState Shift, int32_t x, int32_t y, bool AtPress);
  void SelectInRect(int32_t hobj, int32_t x1, int32_t y1, int32_t x2, int32_t y2);

  // ==== Text and memo objects, in-place editing (vectmemo.cpp) =================
  std::string GetMemoFormattedString(int32_t hobj);
  void StretchTextRect(int32_t hobj);
  void SetObjTextCurve(int32_t hobj, double x, double y);
  void SetObjTextCurveShape(int32_t hobj, TIECurve shape, int32_t phase, bool dforward);
  void SetObjTextCurveFromPolyline(int32_t hobj, int32_t source);
  bool IsEditMode() const { return fTextEditing >= 0; }
  int32_t ObjTextEditMode() const { return fTextEditing; }
  void SetObjTextEditMode(int32_t hobj);
  std::unique_ptr<TIEMemoEditCharInfo> MemoEditingGetCharInfo();
  void MemoEditingSetCharInfo(TIEMemoEditCharInfo* info);
  TNotifyEvent OnTextEditCursorMoved() const;
  void SetOnTextEditCursorMoved(TNotifyEvent Value);
  void RotateObject(int32_t hobj, double angle, TIERotateCenter center);
  void RotateAllObjects(double angle, TIERotateCenter center);
  void ObjLockPaint() { ++fObjLockPaint; }
  void ObjUnLockPaint() {
    if (fObjLockPaint > 0) --fObjLockPaint;
  }
  int32_t ObjLockPaintCount() const { return fObjLockPaint; }
  bool ObjEditOnNewText() const { return fObjEditOnNewText; }
  void SetObjEditOnNewText(bool Value) { fObjEditOnNewText = Value; }
  // The memo editor laid over an edited memo (hidden while none is edited).
  TIETextControl* MemoEdit() const { return fMemoEdit; }
  TIEVTextKeyDownEvent OnTextKeyDown;
  TNotifyEvent OnActivateTextEdit;
  TIEVTextEditEvent OnTextEdit;
  TNotifyEvent OnDeactivateTextEdit;

  // ==== Object streams (vectstream.cpp) ========================================
  void SaveToStreamIEV(TStream* Stream, int32_t hobj = -3);
  bool LoadFromStreamIEV(TStream* Stream, bool AppendObjects = false);
  void SaveToFileIEV(const std::string& FileName, int32_t hobj = -3);
  bool LoadFromFileIEV(const std::string& FileName, bool AppendObjects = false);
  void SaveToStreamAll(TStream* Stream, int32_t imageCompression);
  bool LoadFromStreamAll(TStream* Stream);
  void SaveToFileAll(const std::string& fileName, int32_t imageCompression);
  // False, the view as it was, for a file cut short or damaged; a read of
  // the file that failed raises EReadError (the file and the system's
  // reason), the view as it was.
  bool LoadFromFileAll(const std::string& fileName);
  void SaveObjectsToTIFF(const std::string& fileName, int32_t pageIndex);
  void LoadObjectsFromTIFF(const std::string& fileName, int32_t pageIndex);
  // What attached components use of the objects (viewservices.h).
  bool HasObjects() override { return true; }
  void SaveObjectsToStream(TStream* Stream) override;
  void LoadObjectsFromStream(TStream* Stream) override;
  void SaveAllToStream(TStream* Stream) override;
  void LoadAllFromStream(TStream* Stream) override;

  // ==== Clipboard and copying between views (vectclipboard.cpp) ==============
  void ObjCopyToClipboard();
  void ObjCutToClipboard();
  void ObjPasteFromClipboard(int32_t OffsetX, int32_t OffsetY);
  bool ObjIsClipboardAvailable();
  int32_t CopyObjectTo(int32_t hobj, TRedarAzVect* Dest);
  void CopyAllObjectsTo(TRedarAzVect* Dest);
  void CopySelectedObjectsTo(TRedarAzVect* Dest);
  // The view's Assign; nil removes every object, another vector view's
  // objects and scale are copied.
  void Assign(TPersistent* Source) override;

  // ==== Object undo (vectundo.cpp) ==============================================
  int32_t ObjUndoLimit() const { return fObjUndoLimit; }
  void SetObjUndoLimit(int32_t Value) { fObjUndoLimit = Value; }
  bool ObjAutoUndo() const { return fObjAutoUndo; }
  void SetObjAutoUndo(bool Value) { fObjAutoUndo = Value; }
  TIEVUndoMode ObjUndoMode() const { return fObjUndoMode; }
  void SetObjUndoMode(TIEVUndoMode Value) { fObjUndoMode = Value; }
  void ObjSaveUndo();
  void ObjUndo();
  void ObjUndoAt(int32_t Position);
  void ObjClearUndo();
  void ObjClearAllUndo();
  bool ObjCanUndo() const { return ObjUndoCount() > 0; }
  int32_t ObjUndoCount() const;

  // ==== Polygon tools (vectpolygon.cpp) and DXF import (vectdxf.cpp) ==========
  int32_t CreatePolygonFromEdge(int32_t x, int32_t y, bool maxfilter, int32_t tolerance);
  int32_t CreatePolygonsFromSelection();
  int32_t CreateImageFromSelectedArea(int32_t feather, bool smooth);
  bool RemovePolygonJaggedEdges(int32_t hobj);
  void SimplifyPolygon(int32_t hobj, int32_t MaxPoints);
  // False for no such regular file or a drawing that cannot be read to its
  // end; a file that is there but cannot be opened, or a read of it that
  // failed, raises EFOpenError or EReadError (the file and the system's
  // reason) and adds nothing.
  bool ImportDXF(const std::string& FileName);

  // The view's repaint, then the in-place editor over the edited object.
  void Update() override;

 protected:
  // ---- Virtual operations of the vector view, in their order
  // Rubber bands of a line, a box, an ellipse, a ruler and an angle being put.
  virtual void DrawRubberLine(bool Erase);
  virtual void DrawRubberBox(bool Erase);
  virtual void DrawRubberEllipse(bool Erase);
  virtual void DrawRubberRuler();
  virtual void DrawRubberAngle();
  // (DoVectorialChanged is public above.)
  // Lays the in-place editor over the edited object.
  virtual void PlaceTextEditor();
  virtual void FireObjectMoveResize(int32_t hobj, TIEVGripping Grip, int32_t& dx, int32_t& dy);
  virtual void FireObjectClick(int32_t hobj);
  virtual void FireObjectDblClick(int32_t hobj);
  virtual void FireObjectOver(int32_t hobj);
  // (SetObjGraphicRender and DoBeforeVectorialChanged are public above.)
  virtual void FireNewObject(int32_t hobj);
  virtual void FireUserSelectObject(int32_t hobj);
  virtual void FireUserDeselectObject(int32_t hobj);

  // ---- Overrides of the view
  void NotifyViewChange(int32_t Change) override;
  void ShiftMousePositions(int32_t dx, int32_t dy) override;
  void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseMove(TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void KeyDown(uint16_t& Key, TShiftState Shift) override;
  void WMKeyDown(TMessage& Message) override;
  void WMGetDlgCode(TMessage& Message) override;
  void WMSize(TMessage& Message) override;
  // The rubber band of an object being put and the measure hint, drawn over
  // the window's content when it is composed (vectmouse.cpp).
  void PaintOverlay(TCanvas* ACanvas) override;
  // In-place editing: the focus the view gains goes on to the editor
  // (textinplace.cpp).
  void WMSetFocus(TMessage& Message) override;

  // ---- Seams into the services by topic (each defined in its topic file)
  // The in-place editors' creation (vectmemo.cpp), run by the constructor.
  void CreateTextEditors();
  // Ends in-place editing (nothing when none runs); ViewDestroying from the
  // destructor (vectmemo.cpp).
  void DoEndTextEdit(bool ViewDestroying);
  // The automatic undo snapshot point: fSavedUndo = ObjAutoUndo, then a
  // snapshot when it is on (vectundo.cpp).
  void DoObjAutoUndo();
  // The mouse-stable timer's tick (vectdraw.cpp).
  void MouseStableTimerTick();
  // The ruler and angle drawing routines (vectruler.cpp).
  void DrawRulerObject(TIECanvas* Canvas, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, double Length,
                       TIEUnits Unit, TIEVRulerType RulerType, TColor PenColor, int32_t PenWidth, double iZx,
                       double iZy, TRect& Extent, const TLogFontA* Font);
  void DrawAngleObject(TIECanvas* Canvas, const std::array<TPoint, 3>& Points, int32_t Layer, bool UseView,
                       int32_t Mult, double iZx, double iZy, TColor PenColor, int32_t PenWidth, TRect& Extent,
                       const TLogFontA* Font);

  // ---- State of the services by topic. Each struct is defined in its topic's
  // private header and may grow there without touching this declaration; as
  // nested classes they reach every member of the view.
  struct TDrawState;  // vectdraw_p.h: drawing, mouse and hit testing
  struct TTextState;  // vecttext_p.h: text objects and in-place editing
  struct TUndoState;  // vectundo_p.h: object undo
  std::unique_ptr<TDrawState> fDraw;
  std::unique_ptr<TTextState> fText;
  std::unique_ptr<TUndoState> fUndo;

  // ---- State shared by several topics
  // Set by DoVectorialChanged and by the mouse code after a new object.
  bool fVectorialChanged = false;
  // True between DoBeforeVectorialChanged and the next DoVectorialChanged.
  bool fVectorialChanging = false;
  // The object edited in place, -1 when none.
  int32_t fTextEditing = -1;
  // Above 0 while objects are dragged or put.
  int32_t fVStable = 0;
  // The grip being dragged.
  TIEVGripping fGripping = iegrNone;
  // The last automatic snapshot point saved.
  bool fSavedUndo = false;
  // While above 0 the paint does not draw the objects.
  int32_t fObjLockPaint = 0;
  TIEMouseInteractVt fMouseInteractVt;
  // The in-place editors (owned by the view as components).
  TIEEdit* fTextEdit = nullptr;
  TIETextControl* fMemoEdit = nullptr;

 private:
  // A heap entry: the record and whether it is listed (in the z-order).
  struct THeapEntry {
    std::unique_ptr<TIEVObject> Obj;
    bool Listed = false;
  };
  // The record of a listed object or of -2, else raises.
  TIEVObject& ListedRecord(int32_t hobj);
  // -2 turned into the last heap entry.
  int32_t ResolveSelHandle(int32_t hobj) const { return hobj == -2 ? ObjHeapCount() - 1 : hobj; }
  // Repaints unless hobj is -1 (the template).
  void RepaintFor(int32_t hobj) {
    if (hobj != -1) Update();
  }
  void InitNewObject();
  void RecomputeMeasureCoefficients();
  // The first free entry of the bitmap table (the table grows by one when
  // none is free).
  int32_t FreeBitmapEntry();
  // Removes hobj from the z-order list (no other change).
  void UnlistFromZOrder(int32_t hobj);
  // Frees every object, the selection, the heap and the bitmap table except
  // the template's bitmap, which is taken out and linked again.
  void ClearStore();
  // Polyline points as shown (unrounded), or empty for another kind.
  std::vector<TDPoint> ShownPolyline(int32_t hobj);

  // ---- The store
  std::vector<THeapEntry> fObjHeap;
  std::vector<int32_t> fObj;     // z-order, bottom first
  std::vector<int32_t> fSelObj;  // selection, in selection order
  std::vector<TIEVBitmap> fBitmaps;
  std::unique_ptr<TIEVObject> fNewObj;
  bool fShareBitmaps = true;
  std::string fExtendedObjectToPut;

  // ---- Settings
  bool fAllObjectsHidden = false;
  bool fZoomObjectsWidth = true;
  TResampleFilter fBitmapResampleFilter = rfNone;
  bool fObjAntialias = true;
  bool fObjGraphicRender = false;
  bool fObjEnableFastDrawing = true;
  bool fObjAnchorToLayers = true;
  bool fObjRulerQuoteHorizon = true;
  bool fObjAngleShowSmall = false;
  int32_t fObjGripSize = 5;
  TIEGripShape fObjGripShape = iegsCircle;
  bool fUseCentralGrip = false;
  std::unique_ptr<TPen> fObjGripPen;
  std::unique_ptr<TBrush> fObjGripBrush;
  std::unique_ptr<TPicture> fObjGripImage;
  std::unique_ptr<TPen> fInsertingPen;
  bool fSelectOnMouseDown = true;
  bool fEnableRangeObjectsSelection = true;
  bool fObjBoxInnerSelectable = false;
  int32_t fMaxSelectionDistance = -1;
  int32_t fMaxMovingDistance = 1;
  bool fAllowOutOfBitmapMoving = true;
  bool fAllowOutOfBitmapPolylines = false;
  bool fObjBitmapHandleTransparencyOnSel = true;
  bool fCenterNewObjects = false;
  TIEPolylineEndingMode fPolylineEndingMode = ieemDoubleClick;
  std::unique_ptr<TFont> fMeasureHintFont;
  std::unique_ptr<TBrush> fMeasureHintBrush;
  TColor fMeasureHintBorder1 = 0xFFFFFF;
  TColor fMeasureHintBorder2 = 0x808080;
  bool fObjEditOnNewText = true;
  int32_t fObjUndoLimit = 1;
  bool fObjAutoUndo = false;
  TIEVUndoMode fObjUndoMode = ieumSeparated;
  std::unique_ptr<TTimer> fMouseStableTimer;

  // ---- Measurement
  TIEUnits fMUnit = ieuPIXELS;
  int32_t fFloatDigits = 2;
  int32_t fFloatPrecision = 15;
  double fScaleFactor = 1.0;
  bool fMeasureTrack = true;
  double fMeasureCoefX = 1.0;
  double fMeasureCoefY = 1.0;

  // ---- Object streams (vectstream.cpp): puts a block read into the store.
  friend class TIEVStreamCommit;
};

// A probe of an object stream and of a combined layers-and-objects stream at
// the stream's position (the position is restored) (vectstream.cpp).
bool IEIsIEVStream(TStream* Stream);
bool IEIsVectAllStream(TStream* Stream);

}  // namespace ie
