// TRedarAzVect: the per-object properties. A getter resolves the handle and
// returns the field; a setter stores the value and repaints unless the
// handle is -1 (the template), firing no change notification.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "imaging/io/redarazio.h"
#include "imaging/model/iostreams.h"
#include "imaging/vector/redarazvect.h"
#include "platform/core/exceptions.h"
#include "platform/core/files.h"
#include "platform/core/filestreams.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/sysicons.h"

namespace ie {

namespace {

// Trunc of a stored tenth or degree count, kept inside the 32-bit range.
int32_t TruncClamped(double v) {
  // NaN is handled first because both range tests below are false for it, and converting NaN to an
  // integer is undefined.
  if (std::isnan(v)) return 0;
  const double t = std::trunc(v);
  // The range is tested on the double, before the cast, since casting an out-of-range double is
  // undefined. So 3e9 gives 2147483647, while 12.9 gives 12 and -12.9 gives -12.
  if (t <= static_cast<double>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  if (t >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(t);
}

// Callers do their sums in 64 bits and narrow them here, so a corner at 2147483647 moved right by
// 10 stays at 2147483647 instead of wrapping to a negative value.
int32_t ClampToInt32(int64_t v) {
  return static_cast<int32_t>(
      std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

}  // namespace

// The plain setters: store, then repaint unless hobj is -1.
#define IE_VECT_SETTER(Name, Field, Type)                 \
  void TRedarAzVect::SetObj##Name(int32_t hobj, Type v) { \
    GetObjRecord(hobj).Field = v;                         \
    RepaintFor(hobj);                                     \
  }

// The first name forms the method name and the second is the record field written. They differ for
// MemoLineSpace, PolylineClosed and the two arc angles, so check both when adding a line. Values
// are stored as given, with no range check.
IE_VECT_SETTER(PenColor, PenColor, TColor)
IE_VECT_SETTER(PenStyle, PenStyle, TPenStyle)
IE_VECT_SETTER(PenWidth, PenWidth, int32_t)
IE_VECT_SETTER(BrushColor, BrushColor, TColor)
IE_VECT_SETTER(BrushStyle, BrushStyle, TBrushStyle)
IE_VECT_SETTER(BoxHighlight, BoxHighlight, bool)
IE_VECT_SETTER(LabelBrushColor, LabelBrushColor, TColor)
IE_VECT_SETTER(LabelBrushStyle, LabelBrushStyle, TBrushStyle)
IE_VECT_SETTER(BeginShape, BeginShape, TIEShape)
IE_VECT_SETTER(EndShape, EndShape, TIEShape)
IE_VECT_SETTER(ShapeWidth, ShapeWidth, int32_t)
IE_VECT_SETTER(ShapeHeight, ShapeHeight, int32_t)
IE_VECT_SETTER(LabelPosition, LabelPosition, TIELabelPos)
IE_VECT_SETTER(LabelBorder, LabelBorder, TIELabelBorder)
IE_VECT_SETTER(TextAutoSize, TextAutoSize, bool)
IE_VECT_SETTER(TextEditable, TextEditable, bool)
IE_VECT_SETTER(MemoLineSpace, LineSpace, int32_t)
IE_VECT_SETTER(TextAlign, TextAlign, TIEAlignment)
IE_VECT_SETTER(ID, ID, int32_t)
IE_VECT_SETTER(RulerUnit, RulerUnit, TIEUnits)
IE_VECT_SETTER(RulerType, RulerType, TIEVRulerType)
IE_VECT_SETTER(BlendOperation, BlendOperation, TIERenderOperation)
IE_VECT_SETTER(Layer, Layer, int32_t)
IE_VECT_SETTER(Transparency, Transparency, int32_t)
IE_VECT_SETTER(PolylineClosed, PolyClosed, bool)
IE_VECT_SETTER(FontLocked, FontLocked, bool)
IE_VECT_SETTER(FontQuality, FontQuality, TIEFontQuality)
IE_VECT_SETTER(MemoBorderColor, MemoBorderColor, TColor)
IE_VECT_SETTER(MemoBorderStyle, MemoBorderStyle, TPenStyle)
IE_VECT_SETTER(MemoHasBitmap, MemoHasBitmap, bool)
IE_VECT_SETTER(MemoCharsBrushStyle, MemoCharsBrushStyle, TBrushStyle)
IE_VECT_SETTER(MemoMarginLeft, MemoMarginLeft, double)
IE_VECT_SETTER(MemoMarginTop, MemoMarginTop, double)
IE_VECT_SETTER(MemoMarginRight, MemoMarginRight, double)
IE_VECT_SETTER(MemoMarginBottom, MemoMarginBottom, double)
IE_VECT_SETTER(BitmapBorder, BitmapBorder, bool)
IE_VECT_SETTER(ArcStartingAngle, a1, double)
IE_VECT_SETTER(ArcEndingAngle, a2, double)
IE_VECT_SETTER(AspectRatio, AspectRatio, bool)

#undef IE_VECT_SETTER

void TRedarAzVect::SetObjMemoFixedHeight(int32_t hobj, int32_t v) { GetObjRecord(hobj).MemoFixedHeight = v; }

// Fills in what the new kind needs before switching to it. Text, line label and extended objects
// get the template's font and an empty text; rulers, angles and memos get the font only. A font or
// text already present is kept, and nothing is removed, so a text object turned into another kind
// and back still has its text.
void TRedarAzVect::SetObjKind(int32_t hobj, TIEVObjectKind v) {
  TIEVObject& o = GetObjRecord(hobj);
  const TIEVObject& t = *fNewObj;
  switch (v) {
    case iekTEXT:
    case iekLINELABEL:
    case iekEXTENDED:
      if (!o.LogFont) o.LogFont = t.LogFont;
      if (!o.Text) o.Text = std::string();
      break;
    case iekRULER:
    case iekANGLE:
    case iekMEMO:
      if (!o.LogFont) o.LogFont = t.LogFont;
      break;
    default:
      break;
  }
  // The kind changes only after the font and text are in place, so the repaint sees a complete
  // object.
  o.Kind = v;
  RepaintFor(hobj);
}

// ---- Bitmaps ---------------------------------------------------------------------

TIEBitmap* TRedarAzVect::ObjBitmap(int32_t hobj) { return GetSharedBitmap(GetObjRecord(hobj).BitmapIdx); }

// The bitmap passed in may be a local of the caller, as in ObjSetTBitmap and the two loaders, so
// LinkObjBitmap must not hold on to this pointer after it returns.
void TRedarAzVect::SetObjBitmap(int32_t hobj, TIEBitmap* v) {
  LinkObjBitmap(hobj, v);
  RepaintFor(hobj);
}

TIEBitmap* TRedarAzVect::ObjBitmapAlpha(int32_t hobj) { return GetSharedBitmapAlpha(GetObjRecord(hobj).BitmapIdx); }

// Writes into the existing channel rather than replacing it. The channel is found through the
// object's bitmap index, so objects with the same index resolve to the same one.
void TRedarAzVect::SetObjBitmapAlpha(int32_t hobj, TIEBitmap* v) {
  TIEBitmap* alpha = ObjBitmapAlpha(hobj);
  // With no channel or a null v nothing is copied, yet the repaint still runs. A bitmap of the
  // wrong size or format raises before Assign, leaving the channel as it was.
  if (alpha && v) {
    // The alpha channel keeps the picture's size and its 8-bit form.
    if (v->Width() != alpha->Width() || v->Height() != alpha->Height() || v->PixelFormat() != ie8g)
      throw EInvalidArgument("The alpha channel must be an 8-bit grey bitmap of the picture's size (" +
                             std::to_string(alpha->Width()) + " x " + std::to_string(alpha->Height()) + ")");
    alpha->Assign(v);
  }
  RepaintFor(hobj);
}

// The wrapper exists only during this call. A null bmp is passed on as a null bitmap instead of an
// empty wrapper.
void TRedarAzVect::ObjSetTBitmap(int32_t hobj, TBitmap* bmp) {
  TIEBitmap wrapper;
  if (bmp) wrapper.EncapsulateTBitmap(bmp, false);
  SetObjBitmap(hobj, bmp ? &wrapper : nullptr);
}

void TRedarAzVect::SetObjBitmapICO(int32_t hobj, int32_t ico, int32_t iwidth, int32_t iheight) {
  // Sizes below 1 are raised to 1, so a request for 0 x 32 makes a 1 x 32 bitmap. The icon is then
  // loaded and drawn at the bitmap's own size, not the requested one.
  TBitmap bmp(std::max(iwidth, 1), std::max(iheight, 1), pf24bit);
  if (std::unique_ptr<TIcon> icon = LoadSystemIcon(ico, bmp.Width(), bmp.Height()))
    DrawIconEx(bmp.Canvas(), 0, 0, icon.get(), bmp.Width(), bmp.Height(), DI_NORMAL);
  // Runs even when no icon was found; the object then gets the bitmap with nothing drawn on it.
  ObjSetTBitmap(hobj, &bmp);
}

bool TRedarAzVect::SetObjBitmapFromFile(int32_t hobj, const std::string& FileName) {
  // The result is not needed: this resolves the handle before the file is touched.
  GetObjRecord(hobj);
  // Declared before io so that it is destroyed after it; io never outlives the bitmap attached to
  // it.
  TIEBitmap bmp;
  TRedarAzIO io;
  io.SetAttachedIEBitmap(&bmp);
  try {
    io.LoadFromFile(FileName);
  } catch (const EFOpenError&) {
    // No such file is nothing to read; one that is there and could not be
    // opened (a failing disk) raises with the file and the reason.
    if (plat::RegularFileExists(FileName)) throw;
    return false;
  }
  // A file that was opened and not loaded: the load's error (the file and
  // the reason) goes to the caller.
  if (io.Aborting()) throw EReadError(io.LoadError());
  // Reached only after a complete load, so every failure above leaves the object's present bitmap
  // linked.
  LinkObjBitmap(hobj, &bmp);
  return true;
}

// Unlike the file version, a stream that holds no readable picture gives false; only a failed read
// of the underlying file raises.
bool TRedarAzVect::SetObjBitmapFromStream(int32_t hobj, TStream* Stream, int32_t FileFormat) {
  GetObjRecord(hobj);
  TIEBitmap bmp;
  TRedarAzIO io;
  io.SetAttachedIEBitmap(&bmp);
  // A read of the stream's file that failed is no picture it does not
  // hold: it raises with the file and the reason.
  const THandleStream* file = IEUnfailedFileOf(Stream);
  // Evaluated after the load, when the failure text may have been set. With no file behind the
  // stream it is false, so each load failure handled below then gives false.
  const auto readFailed = [file] { return file != nullptr && !file->ReadFailure().empty(); };
  try {
    io.LoadFromStreamFormat(Stream, FileFormat);
  } catch (const Exception&) {
    // A bare throw passes on the original exception with its own type.
    if (readFailed()) throw;
    return false;
  }
  // A load can also fail without an exception, leaving only the aborting flag, so the same
  // distinction is made again here.
  if (io.Aborting()) {
    if (readFailed()) throw EReadError(io.LoadError());
    return false;
  }
  LinkObjBitmap(hobj, &bmp);
  return true;
}

// ---- Text ----------------------------------------------------------------------------

std::string TRedarAzVect::ObjText(int32_t hobj) const {
  const TIEVObject& o = GetObjRecord(hobj);
  // An unset text and an empty one both come back as an empty string.
  return o.Text ? *o.Text : std::string();
}

// Carriage returns are removed, so line ends are stored as a single line feed: "a\r\nb" becomes
// "a\nb". A carriage return on its own vanishes too, and "a\rb" becomes "ab".
void TRedarAzVect::SetObjText(int32_t hobj, const std::string& v) {
  TIEVObject& o = GetObjRecord(hobj);
  std::string t;
  t.reserve(v.size());
  for (char c : v)
    if (c != '\r') t.push_back(c);
  // Both format fields are cleared so that formatting set for the old text is not applied to the
  // new characters.
  o.TextFormatRef.reset();
  o.TextFormat.reset();
  o.Text = std::move(t);
  RepaintFor(hobj);
}

double TRedarAzVect::ObjTextCurveCharRot(int32_t hobj) const { return GetObjRecord(hobj).CurvedCharRot / 10.0; }

void TRedarAzVect::SetObjTextCurveCharRot(int32_t hobj, double v) {
  // Stored in whole tenths, cut toward zero: 12.39 is stored as 123 and read back as 12.3.
  GetObjRecord(hobj).CurvedCharRot = TruncClamped(v * 10.0);
  RepaintFor(hobj);
}

std::string TRedarAzVect::ObjName(int32_t hobj) const {
  const TIEVObject& o = GetObjRecord(hobj);
  return o.Name ? *o.Name : std::string();
}

void TRedarAzVect::SetObjName(int32_t hobj, const std::string& v) {
  GetObjRecord(hobj).Name = v;
  RepaintFor(hobj);
}

// ---- Fonts ------------------------------------------------------------------------------

double TRedarAzVect::ObjFontAngle(int32_t hobj) const {
  const TIEVObject& o = GetObjRecord(hobj);
  // lfEscapement counts tenths of a degree, so 455 reads as 45.5.
  return o.LogFont ? o.LogFont->lfEscapement / 10.0 : 0.0;
}

void TRedarAzVect::SetObjFontAngle(int32_t hobj, double v) {
  TIEVObject& o = GetObjRecord(hobj);
  // An object without a font is left without one. This setter and those for height, name and
  // styles change only an existing font; SetObjKind or SetObjFont supplies it.
  if (o.LogFont) o.LogFont->lfEscapement = TruncClamped(v * 10.0);
  RepaintFor(hobj);
}

int32_t TRedarAzVect::ObjFontHeight(int32_t hobj) const {
  const TIEVObject& o = GetObjRecord(hobj);
  // The raw lfHeight, sign included: in a LOGFONT a negative value is a character height and a
  // positive one a cell height.
  return o.LogFont ? o.LogFont->lfHeight : 0;
}

void TRedarAzVect::SetObjFontHeight(int32_t hobj, int32_t v) {
  TIEVObject& o = GetObjRecord(hobj);
  if (o.LogFont) o.LogFont->lfHeight = v;
  RepaintFor(hobj);
}

std::string TRedarAzVect::ObjFontName(int32_t hobj) const {
  const TIEVObject& o = GetObjRecord(hobj);
  return o.LogFont ? LogFontFaceName(*o.LogFont) : std::string();
}

void TRedarAzVect::SetObjFontName(int32_t hobj, const std::string& v) {
  TIEVObject& o = GetObjRecord(hobj);
  if (o.LogFont) SetLogFontFaceName(*o.LogFont, v);
  RepaintFor(hobj);
}

TFontStyles TRedarAzVect::ObjFontStyles(int32_t hobj) const {
  const TIEVObject& o = GetObjRecord(hobj);
  TFontStyles s;
  if (!o.LogFont) return s;
  // Any weight from FW_BOLD (700) up counts as bold; 600 does not.
  if (o.LogFont->lfWeight >= FW_BOLD) s.Include(fsBold);
  if (o.LogFont->lfItalic) s.Include(fsItalic);
  if (o.LogFont->lfUnderline) s.Include(fsUnderline);
  if (o.LogFont->lfStrikeOut) s.Include(fsStrikeOut);
  return s;
}

void TRedarAzVect::SetObjFontStyles(int32_t hobj, TFontStyles v) {
  TIEVObject& o = GetObjRecord(hobj);
  if (o.LogFont) {
    // Only two weights are written, so reading the styles and setting them back can change the
    // weight: 900 becomes 700, and 600 becomes 400.
    o.LogFont->lfWeight = v.Contains(fsBold) ? FW_BOLD : FW_NORMAL;
    o.LogFont->lfItalic = v.Contains(fsItalic) ? 1 : 0;
    o.LogFont->lfUnderline = v.Contains(fsUnderline) ? 1 : 0;
    o.LogFont->lfStrikeOut = v.Contains(fsStrikeOut) ? 1 : 0;
  }
  RepaintFor(hobj);
}

void TRedarAzVect::SetObjFont(int32_t hobj, TFont* v) {
  TIEVObject& o = GetObjRecord(hobj);
  // Raised before anything is stored, so a null font leaves the object unchanged.
  if (!v) throw EInvalidArgument("SetObjFont needs a font");
  o.LogFont = v->GetLogFont();
  // A LOGFONT has no colour, so the font's colour goes into the pen colour and replaces the one
  // set before.
  o.PenColor = v->Color();
  RepaintFor(hobj);
}

// ---- Geometry ---------------------------------------------------------------------------

void TRedarAzVect::SetObjLeft(int32_t hobj, int32_t v) {
  TIEVObject& o = GetObjRecord(hobj);
  // Moves the object with its width kept, and must come before x1 is overwritten because it needs
  // the old value. With x1 = 10, x2 = 29 and v = 100, x2 becomes 29 + 100 - 10 = 119. If the
  // result is clamped, the width changes.
  o.x2 = ClampToInt32(static_cast<int64_t>(o.x2) + v - o.x1);
  o.x1 = v;
  RepaintFor(hobj);
}

void TRedarAzVect::SetObjTop(int32_t hobj, int32_t v) {
  TIEVObject& o = GetObjRecord(hobj);
  // As in SetObjLeft, y2 is worked out from the old y1, so these two lines cannot be swapped.
  o.y2 = ClampToInt32(static_cast<int64_t>(o.y2) + v - o.y1);
  o.y1 = v;
  RepaintFor(hobj);
}

int32_t TRedarAzVect::ObjWidth(int32_t hobj) const {
  const TIEVObject& o = GetObjRecord(hobj);
  // Both corners belong to the object, hence the + 1: 10 to 29 is 20 wide. The corners may be in
  // either order.
  return ClampToInt32(std::abs(static_cast<int64_t>(o.x2) - o.x1) + 1);
}

void TRedarAzVect::SetObjWidth(int32_t hobj, int32_t v) {
  TIEVObject& o = GetObjRecord(hobj);
  // The inverse of ObjWidth for positive widths: x1 = 10 and v = 20 give x2 = 29. x1 stays fixed.
  o.x2 = ClampToInt32(static_cast<int64_t>(o.x1) + v - 1);
  RepaintFor(hobj);
}

int32_t TRedarAzVect::ObjHeight(int32_t hobj) const {
  const TIEVObject& o = GetObjRecord(hobj);
  return ClampToInt32(std::abs(static_cast<int64_t>(o.y2) - o.y1) + 1);
}

void TRedarAzVect::SetObjHeight(int32_t hobj, int32_t v) {
  TIEVObject& o = GetObjRecord(hobj);
  o.y2 = ClampToInt32(static_cast<int64_t>(o.y1) + v - 1);
  RepaintFor(hobj);
}

void TRedarAzVect::GetObjRect(int32_t hobj, TRect& Rect) const {
  const TIEVObject& o = GetObjRecord(hobj);
  // Corners are copied unsorted, and Right and Bottom are inclusive, so for sorted corners Right -
  // Left is one less than ObjWidth.
  Rect = TRect{o.x1, o.y1, o.x2, o.y2};
}

void TRedarAzVect::SetObjRect(int32_t hobj, const TRect& Rect) {
  TIEVObject& o = GetObjRecord(hobj);
  o.x1 = Rect.Left;
  o.y1 = Rect.Top;
  o.x2 = Rect.Right;
  o.y2 = Rect.Bottom;
  RepaintFor(hobj);
}

void TRedarAzVect::SetObjStyle(int32_t hobj, TIEVStyle v) {
  TIEVObject& o = GetObjRecord(hobj);
  // An object that can no longer be selected must not stay in the selection. It is taken out while
  // its old style is still set; the template is skipped.
  if (!v.Contains(ievsSelectable) && hobj != -1) UnSelObject(hobj);
  o.Style = v;
  RepaintFor(hobj);
}

// ---- Polylines -----------------------------------------------------------------------

TPoint TRedarAzVect::ObjPolylinePoints(int32_t hobj, int32_t index) const {
  const TIEVObject& o = GetObjRecord(hobj);
  if (index < 0 || index >= o.PolyPointsCount())
    throw EListError("Polyline point index " + std::to_string(index) + " out of bounds (" +
                     std::to_string(o.PolyPointsCount()) + " points)");
  // Gives the point as shown, in bitmap coordinates, which may differ from the value stored in
  // PolyPoints.
  return o.ShownPolyPoint(index);
}

void TRedarAzVect::SetObjPolylinePoints(int32_t hobj, const std::vector<TPoint>& Points) {
  TIEVObject& o = GetObjRecord(hobj);
  o.ClearPolylinePoints();
  // The frame returns to its start values before points are added, as SimplifyPolygon and
  // CreatePolygonsFromSelection also do. An empty list leaves it at these values.
  o.x1 = IEVFrameStart;
  o.y1 = IEVFrameStart;
  o.x2 = -IEVFrameStart;
  o.y2 = -IEVFrameStart;
  // An upper bound: AddPolylinePoint drops a repeat of the last point, so fewer may be stored.
  o.PolyPoints.reserve(Points.size());
  for (const TPoint& p : Points) AddPolylinePoint(hobj, p.X, p.Y);
  // One update after all points, made for the template as well, unlike RepaintFor.
  Update();
}

// ---- User data, shadow and extension ------------------------------------------------

void TRedarAzVect::SetObjUserData(int32_t hobj, void* v) {
  // A length above 0 marks the held block as owned. Passing the same pointer again frees nothing,
  // so it is still valid when stored.
  TIEVObject& o = GetObjRecord(hobj);
  // A block the object owned is not left behind unowned.
  if (o.UserDataLength > 0 && o.UserData != v) o.FreeUserData();
  o.UserData = v;
  RepaintFor(hobj);
}

void TRedarAzVect::SetObjUserDataLength(int32_t hobj, int32_t v) {
  // Set the pointer first and the length second: with a length above 0, SetObjUserData frees the
  // block held when given a different pointer. Negative lengths become 0, meaning not owned.
  GetObjRecord(hobj).UserDataLength = std::max(v, 0);
  RepaintFor(hobj);
}

// The record keeps ownership; the pointer is null when there is no shadow.
TIEVSoftShadow* TRedarAzVect::GetObjSoftShadow(int32_t hobj) { return GetObjRecord(hobj).softShadow.get(); }

TIEExtendedObject* TRedarAzVect::GetObjExtendedObject(int32_t hobj) {
  TIEVObject& o = GetObjRecord(hobj);
  // The kind decides, not the pointer: SetObjKind does not clear extendedObject, so one may remain
  // after the kind has changed.
  return o.Kind == iekEXTENDED ? o.extendedObject.get() : nullptr;
}

}  // namespace ie
