// The vector view's text-object and in-place editing state (private to this
// folder).
#pragma once

#include <cstdint>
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
};

}  // namespace ie
