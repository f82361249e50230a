// The vector view's text-object and in-place editing state (private to this
// folder).
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "imaging/vector/redarazvect.h"

namespace ie {

struct TRedarAzVect::TTextState {
  // The object whose line-broken text the memo drawing collects, or none.
  TIEVObject* fMemoWriteFormattedString = nullptr;
  // What the memo drawing collected.
  std::string fMemoFormattedString;

  // Draws a text or memo object (vectmemo.cpp). The object drawing calls it
  // with the canvas holding the object's pen and, as brush, its BrushColor
  // and BrushStyle; (x1, y1, x2, y2) are the object's corners on the target,
  // zx and zy the drawing zoom, DrawingAlpha true in the alpha pass; every
  // point drawn enlarges Extent.
  static void DrawTextObject(TRedarAzVect& v, TIECanvas* Canvas, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                             double zx, double zy, int32_t hobj, bool DrawingAlpha, TIEVObject& Obj, TRect& Extent);
  // Starts the in-place editor over the object fTextEditing names (the mouse
  // and keys call it after setting fTextEditing): a text the user may not
  // edit sets fTextEditing back to -1 and starts nothing (vectmemo.cpp).
  static void StartEditor(TRedarAzVect& v);

  // ---- Text objects (vectmemo.cpp)
  static void DrawSingleLineText(TRedarAzVect& v, TIECanvas& c, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                                 double zx, double zy, int32_t hobj, TIEVObject& Obj, TRect& Extent);
  // The object's font record (made when missing) with its quality byte set
  // from FontQuality, which the record keeps.
  static TLogFontA ObjectLogFont(TIEVObject& Obj);
  // The memo settings of an object given to a memo control (all but Zoom,
  // the alpha flags and the formatted-string request).
  static void SetupMemoControl(TIETextControl& t, const TIEVObject& Obj);
  // A memo's text, format indexes and formats moved into the control, and
  // back (formats the control made stay with the object).
  static void LendMemo(TIETextControl& t, TIEVObject& Obj);
  static void TakeMemo(TIETextControl& t, TIEVObject& Obj);
  // The extent of a UTF-8 text in Font, measured on a scratch canvas.
  static TSize MeasureText(TFont* Font, const std::string& Utf8);
  // Turns one object; Turned maps the bitmap entries a pass over all
  // objects has turned to the entry their users now share.
  static void RotateOne(TRedarAzVect& v, int32_t hobj, double angle, TIERotateCenter center,
                        std::map<int32_t, int32_t>* Turned);
  static void RotateObjectBitmap(TRedarAzVect& v, int32_t hobj, double angle, std::map<int32_t, int32_t>* Turned);

  // ---- In-place editing (textinplace.cpp)
  static void ApplySystemCharset(TRedarAzVect& v);
  static void TextEditKeyDown(TRedarAzVect& v, uint16_t& Key, TShiftState Shift);
  static void MemoEditKeyDown(TRedarAzVect& v, uint16_t& Key, TShiftState Shift);
  static void TextEditChange(TRedarAzVect& v);
  // Whether a memo is being edited in MemoEdit.
  static bool MemoEditing(const TRedarAzVect& v);
};

}  // namespace ie
