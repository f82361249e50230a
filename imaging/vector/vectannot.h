// A TIFF page's imaging annotations (imaging/io/annotations.h) as vector
// objects: the marks turned into objects of a vector view, objects turned
// back into marks, and the marks painted onto a bitmap through a temporary
// view.
//
// The input/output layer reaches these through the hooks of annotations.h,
// which IERegisterVectorUnits installs; the layers above (the dialogs) call
// them directly.
//
// The marks come from files: coordinates are clamped to +-IEAnnotMaxCoord
// (so sums and the drawing's zoom arithmetic stay inside 32 bits) and pen
// widths to 0..IEAnnotMaxPenWidth before they reach the view.
#pragma once

#include <cstdint>

#include "imaging/io/annotations.h"

namespace ie {

class TIEBitmap;
class TRedarAzVect;

inline constexpr int32_t IEAnnotMaxCoord = 1 << 24;
inline constexpr int32_t IEAnnotMaxPenWidth = 4096;

// Adds one vector object for every mark of a known type (embedded image,
// straight and freehand line, hollow and filled rectangle, the four text
// kinds); other types add nothing. The view repaints once at the end.
void IEAnnotCopyToVect(const TIEImagingAnnot& Annot, TRedarAzVect* Target);
// Replaces the marks by marks made from the view's lines, boxes, bitmaps,
// texts, memos and polylines (in z-order); other kinds make no mark.
void IEAnnotCopyFromVect(TIEImagingAnnot& Annot, TRedarAzVect* Target);
// Paints the marks onto Target (objects drawn through the graphic renderer,
// alpha merged).
void IEAnnotDrawToBitmap(const TIEImagingAnnot& Annot, TIEBitmap* Target, bool Antialias);

// The vector view a hook call works on: Target, or with nullptr the view
// attached to the input/output component of the annotations' parameters
// record. Raises EInvalidCast when that is not a vector view.
TRedarAzVect* IEAnnotTargetView(TIEImagingAnnot& Annot, TObject* Target);

// Whether the parameters hold marks (without creating the annotation
// object), and their marks on a view's image, rendered into it as the print
// dialogs merge them: the image becomes 24-bit RGB, the objects are drawn
// into it (no antialiasing, alpha merged) and removed again. Nothing happens
// without marks.
class TIOParamsVals;
bool IEHasAnnotations(const TIOParamsVals& Params);
void IEMergeAnnotations(const TIEImagingAnnot& Annot, TRedarAzVect* View);

}  // namespace ie
