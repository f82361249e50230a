// The record of one vector object (TIEVObject), the entry of the shared
// bitmap table (TIEVBitmap) and the error raised for a handle that names no
// object.
//
// A record owns its blocks: the text, the name, the font record, the text
// curve, the memo's format list and index array, the polyline points, the
// drawing cache, the soft shadow, the extension object and, when
// UserDataLength is above 0, the user data block. They go with the record.
// The one reference a record holds that it cannot free itself is BitmapIdx:
// an entry of the view's shared bitmap table, released by the view
// (TRedarAzVect::FreeObjRecord) before the record goes.
//
// The plain fields live in TIEVObjectFields, so a copy of "every other field"
// is one assignment of that base (TRedarAzVect::AddObjectFrom).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "imaging/model/iebitmap.h"
#include "imaging/model/renderops.h"
#include "imaging/vector/charinfo.h"
#include "imaging/vector/vecttypes.h"
#include "imaging/views/imagegrid.h"
#include "platform/core/exceptions.h"
#include "platform/graphics/graphicsobjects.h"

namespace ie {
using namespace plat;

class TIEExtendedObject;

// An angle point that is not placed yet has this x (and y).
inline constexpr int32_t IEVAngleUnset = -1000000;
// The frame a new polyline or angle starts from, before its first point.
inline constexpr int32_t IEVFrameStart = 1000000;

// Raised for a handle that resolves to no object (a handle past the heap, an
// object already removed, -3 or -4 where one object is needed). The message
// names the handle; no memory is touched.
class EIEVObjectHandle : public EInvalidArgument {
 public:
  using EInvalidArgument::EInvalidArgument;
};

// The plain fields of an object record, in declaration order. Coordinates
// are bitmap pixels of the layer the object belongs to.
struct TIEVObjectFields {
  // Frame corners; start and end for lines, rulers, labelled lines and
  // polylines (order matters), ordered (x1 <= x2, y1 <= y2) for the other
  // kinds once added.
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  TIEVObjectKind Kind = iekNONE;
  // 0 invisible to 255 opaque.
  int32_t Transparency = 255;
  // Keep the aspect ratio while the user resizes.
  bool AspectRatio = false;
  TIERenderOperation BlendOperation = ielNormal;
  // Index of the view layer the object belongs to.
  int32_t Layer = 0;
  TIEShape BeginShape = iesNONE, EndShape = iesNONE;
  int32_t ShapeWidth = 0, ShapeHeight = 0;
  TColor LabelBrushColor = 0;
  TBrushStyle LabelBrushStyle = bsSolid;
  TIELabelPos LabelPosition = ielBegin;
  TIELabelBorder LabelBorder = ielNone;
  // Label box as last drawn (bitmap coordinates).
  TRect DrawnLabelBox;
  // Outline and line colour; also the text colour.
  TColor PenColor = 0;
  TPenStyle PenStyle = psSolid;
  int32_t PenWidth = 1;
  TColor BrushColor = 0;
  TBrushStyle BrushStyle = bsSolid;
  bool BoxHighlight = false;
  // Arc start and end angle, radians.
  double a1 = 0.0, a2 = 0.0;
  // Entry of the view's shared bitmap table; -1 for none.
  int32_t BitmapIdx = -1;
  bool BitmapBorder = false;
  TIEFontQuality FontQuality = iefqAntialiased;
  TIEAlignment TextAlign = iejLeft;
  bool TextAutoSize = false;
  bool FontLocked = false;
  // Rotation of curved characters in tenths of a degree (-10: follow the curve).
  int32_t CurvedCharRot = -10;
  bool TextEditable = true;
  int32_t LineSpace = 0;
  TColor MemoBorderColor = 0;
  TPenStyle MemoBorderStyle = psSolid;
  int32_t MemoFixedHeight = 0;
  bool MemoHasBitmap = false;
  double MemoMarginLeft = 0.0, MemoMarginTop = 0.0, MemoMarginRight = 0.0, MemoMarginBottom = 0.0;
  TBrushStyle MemoCharsBrushStyle = bsSolid;
  // Application identifier.
  int32_t ID = 0;
  TIEVStyle Style;
  TIEUnits RulerUnit = ieuPIXELS;
  TIEVRulerType RulerType = iertRULER;
  // Base frame: the bounding box of the polyline's points when they were
  // given; the points are shown scaled from it to the frame.
  int32_t PolyBaseX1 = 0, PolyBaseY1 = 0, PolyBaseX2 = 0, PolyBaseY2 = 0;
  bool PolyClosed = false;
  // The points of an angle; the vertex is the second.
  std::array<TPoint, 3> AnglePoints{};
  // The frame when the current drag began.
  int32_t lx1 = 0, ly1 = 0, lx2 = 0, ly2 = 0;
  // Extent and pen width of the last drawing.
  TRect plim;
  int32_t pwidth = 0;
};

class TIEVObject : public TIEVObjectFields {
 public:
  TIEVObject();
  ~TIEVObject();
  TIEVObject(const TIEVObject&) = delete;
  TIEVObject& operator=(const TIEVObject&) = delete;

  // Zero-terminated 8-bit text of texts, labelled lines, extension objects and
  // memos; none for the other kinds.
  std::optional<std::string> Text;
  // The 60-byte font record of texts, rulers, angles, memos, labelled lines
  // and extension objects; none when the object has no font.
  std::optional<TLogFontA> LogFont;
  // Character positions of a text laid on a curve (empty: straight text).
  std::vector<TDPoint> CurvedPos;
  // A memo's format index of each character, and its format list.
  std::optional<std::vector<int32_t>> TextFormatRef;
  std::optional<TIECharInfoList> TextFormat;
  // Every listed object has a name, empty at least; the template has none.
  std::optional<std::string> Name;
  // The polyline's points in the coordinates they had when they were given.
  std::vector<TPoint> PolyPoints;
  // The polyline as last drawn (client coordinates).
  std::vector<TPoint> DrawnPoints;
  // The object's shadow settings (never null for a listed object or the
  // template).
  std::unique_ptr<TIEVSoftShadow> softShadow;
  // The extension object of an iekEXTENDED object.
  std::unique_ptr<TIEExtendedObject> extendedObject;
  // Application data. With UserDataLength above 0 the record owns the block
  // (allocated with std::malloc, freed with std::free); otherwise UserData
  // is the caller's pointer, neither freed nor saved.
  void* UserData = nullptr;
  int32_t UserDataLength = 0;

  int32_t CurvedLen() const { return static_cast<int32_t>(CurvedPos.size()); }
  int32_t PolyPointsCount() const { return static_cast<int32_t>(PolyPoints.size()); }
  int32_t DrawnPointsCount() const { return static_cast<int32_t>(DrawnPoints.size()); }

  // Frees the user data when owned (UserData nil and length 0 afterwards).
  void FreeUserData();
  // Frees the polyline points and sets the base frame to 0.
  void ClearPolylinePoints();

  // The factors from the base frame to the frame: (x2 - x1) / (PolyBaseX2 -
  // PolyBaseX1), and likewise for y; 1.0 on an axis whose base extent is 0.
  void GetPolyScale(double& sx, double& sy) const;
  // Polyline point i as shown, before rounding: (P.x - PolyBaseX1) * sx + x1,
  // (P.y - PolyBaseY1) * sy + y1. Index must be 0 .. PolyPointsCount - 1.
  TDPoint ShownPolyPointD(int32_t i) const;
  // The same rounded to nearest, halves to even.
  TPoint ShownPolyPoint(int32_t i) const;
};

// An entry of the shared bitmap table: the bitmap (nullptr in a free entry)
// and the number of objects, template included, that use it.
struct TIEVBitmap {
  std::unique_ptr<TIEBitmap> fBitmap;
  int32_t fRefCount = 0;
};

}  // namespace ie
