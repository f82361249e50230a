// The enumerations, sets, small records and event types of the vector
// objects: what the object record, the vector view and its services share.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/core/object.h"
#include "platform/core/set.h"
#include "platform/core/types.h"
#include "platform/windowing/keys.h"

namespace plat {
class TBitmap;
class TWinControl;
}  // namespace plat

namespace ie {
using namespace plat;

// ---- The object record's enumerations (ordinals are stored in object streams)

enum TIEVObjectKind : uint8_t {
  iekNONE,
  iekLINE,
  iekBOX,
  iekELLIPSE,
  iekARC,
  iekBITMAP,
  iekTEXT,
  iekRULER,
  iekPOLYLINE,
  iekANGLE,
  iekMEMO,
  iekLINELABEL,
  iekEXTENDED
};
inline constexpr uint8_t IEVObjectKindLast = iekEXTENDED;

enum TIEVStyleItem : uint8_t { ievsSelectable, ievsMoveable, ievsSizeable, ievsVisible, ievsHideGrips };
// Stored as the bits 0 to 4 of one byte.
using TIEVStyle = TSet<TIEVStyleItem, 8>;
uint8_t IEVStyleToByte(const TIEVStyle& Style);
// Bits above 4 are dropped.
TIEVStyle IEVStyleFromByte(uint8_t Bits);

// Arrow at a line end.
enum TIEShape : uint8_t { iesNONE, iesINARROW, iesOUTARROW };
enum TIELabelPos : uint8_t { ielBegin, ielEnd };
enum TIELabelBorder : uint8_t { ielNone, ielRectangle, ielRoundRect, ielEllipse };
enum TIEFontQuality : uint8_t {
  iefqAntialiased,
  iefqClearType,
  iefqClearTypeNatural,
  iefqDefault,
  iefqDraft,
  iefqNonAntialiased,
  iefqProof
};
// The platform's font quality code of each value (the LOGFONT quality byte).
uint8_t IEFontQualityCode(TIEFontQuality Quality);
enum TIEAlignment : uint8_t { iejLeft, iejRight, iejCenter, iejJustify };
// Measure units, in the order of their names and factors (measure.h).
enum TIEUnits : uint8_t {
  ieuPIXELS,
  ieuINCHES,
  ieuKM,
  ieuMETERS,
  ieuCENTIMETERS,
  ieuMILLIMETERS,
  ieuMICRONS,
  ieuNANOMETERS,
  ieuFEET,
  ieuYARDS,
  ieuMILES
};
inline constexpr int IEUnitsCount = 11;
enum TIEVRulerType : uint8_t { iertRULER, iertQUOTEBEGIN, iertQUOTECENTER, iertQUOTEEND };

// A point of a text curve, in fractions of the object's box.
struct TDPoint {
  double X = 0.0;
  double Y = 0.0;
  friend bool operator==(const TDPoint&, const TDPoint&) = default;
};

// ---- Interaction

// The vector view's interaction modes (bit n of the stored 32 bits is the
// mode of ordinal n).
enum TIEMouseInteractVtItems : uint8_t {
  miArea,
  miLineLen,
  miPutLine,
  miPutBox,
  miPutEllipse,
  miPutBitmap,
  miPutText,
  miObjectSelect,
  miDragLen,
  miPutRuler,
  miPutPolyLine,
  miPutAngle,
  miPutMemo,
  miPutLineLabel,
  miEditPolyline,
  miUnStampMode,
  miPutExtendedObject
};
using TIEMouseInteractVt = TSet<TIEMouseInteractVtItems, 32>;

enum TIEPolylineEndingMode : uint8_t { ieemDoubleClick, ieemManual, ieemMouseUp };

// The grip being dragged.
enum TIEVGripping : uint8_t {
  iegrNone,
  iegrTopLeft,
  iegrBottomRight,
  iegrTranslation,
  iegrTopRight,
  iegrBottomLeft,
  iegrLeft,
  iegrRight,
  iegrUpper,
  iegrBottom,
  iegrAngle0,
  iegrAngle1,
  iegrAngle2
};

// What a measured value is.
enum TIEVValType : uint8_t { ievtAREA, ievtLENGTH };

// Text curves and rotation centres.
enum TIECurve : uint8_t { iecNone, iecEllipse, iecCosine, iecVertical, iecHorizontal, iecArc };
enum TIERotateCenter : uint8_t { ierObject, ierImage };

// Where object undo snapshots go.
enum TIEVUndoMode : uint8_t { ieumSeparated, ieumShared };

// ---- Events of the vector view

// (view, hobj, destination, destination rectangle, drawing the alpha pass,
// var handled).
using TIEDrawObjectEvent = std::function<void(TObject* Sender, int32_t hobj, TBitmap* Destination,
                                              const TRect& DestRect, bool DrawingAlpha, bool& Handled)>;
// (view, hobj, grip ordinal, var offset x, var offset y).
using TIEVObjectMoveResizeEvent =
    std::function<void(TObject* Sender, int32_t hobj, int32_t Grip, int32_t& OffsetX, int32_t& OffsetY)>;
using TIEVObjectClickEvent = std::function<void(TObject* Sender, int32_t hobj)>;
using TIEVNewObject = std::function<void(TObject* Sender, int32_t hobj)>;
using TIEUserSelectObject = std::function<void(TObject* Sender, int32_t hobj)>;
using TIEVMeasureHintEvent = std::function<void(TObject* Sender, std::string& Text, double Value)>;
using TIEOnPresentMeasure =
    std::function<void(TObject* Sender, std::string& Text, double Value, TIEVValType ValType)>;
using TIEVDragLenEndEvent = std::function<void(TObject* Sender, double Value)>;
// The in-place editors: (view, edit control, var key, shift state).
using TIEVTextKeyDownEvent =
    std::function<void(TObject* Sender, TWinControl* Edit, uint16_t& Key, TShiftState Shift)>;
// (view, hobj, edit control) when in-place editing starts.
using TIEVTextEditEvent = std::function<void(TObject* Sender, int32_t hobj, TWinControl* Edit)>;

}  // namespace ie
