// The reader of drawing-exchange (DXF) text behind TRedarAzVect::ImportDXF:
// lines, circles and arcs of the ENTITIES section, mapped into an image.
//
// The text is a sequence of pairs of lines, a group code (an integer,
// leading and trailing blanks allowed; -1 when the line is not one) and a
// value, compared as a whole line, case-sensitive. Lines end with LF, CR LF
// or CR. Numbers are read with "." as the decimal separator whatever the
// process locale; infinities and NaN are not numbers.
//
// Mapping: with the drawing's extent (minX, minY)-(maxX, maxY) (the header's
// $EXTMIN and $EXTMAX, (0, 0)-(1000, 1000) until $EXTMAX is read) and an
// image of Width x Height, s = min(Width / (maxX - minX + 1), Height / (maxY
// - minY + 1)), and a point (x, y) lands on pixel (trunc((x - minX) s),
// trunc((maxY - minY) s) - trunc((y - minY) s)): the extent's top-left
// corner on the image's, the y axis flipped. A $EXTMAX below $EXTMIN on
// either axis (writers mark an extent they never computed so) is no extent:
// the one in force before holds. An extent side whose denominator is not a
// positive number takes no part in s; with neither side left s is 1.
// Pixel coordinates are clamped to the 32-bit range.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "imaging/vector/vecttypes.h"
#include "platform/core/types.h"

namespace ie {
using namespace plat;

// One entity of the drawing, in pixels. Lines: P1 the start, P2 the end.
// Circles and arcs: the mapped corners of the circle's bounding square
// (P1 from (cx - r, cy - r), P2 from (cx + r, cy + r)); arcs also carry
// A1 = 2 pi - start degrees in radians and A2 likewise of the end.
struct TIEDXFEntity {
  TIEVObjectKind Kind = iekLINE;  // iekLINE, iekELLIPSE or iekARC
  TPoint P1, P2;
  double A1 = 0.0, A2 = 0.0;
};

// Reads Text and hands every LINE, CIRCLE and ARC of the ENTITIES section to
// Add, in file order. True when the text was read to its end; false when a
// coordinate, radius or angle is not a number, or the text ends inside an
// entity before all its values were read (that entity is not handed on).
// Entities handed on before a failure stay handed on. Time and memory are in
// proportion to the text.
bool IEReadDXF(std::string_view Text, int32_t Width, int32_t Height,
               const std::function<void(const TIEDXFEntity&)>& Add);

}  // namespace ie
