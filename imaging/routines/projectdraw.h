// Drawing a bitmap into a quadrilateral: the three-dimensional projection of
// a rectangle turned about two axes and seen from a given distance.
//
// IEProjectDraw computes the quadrilateral's corners (Mode 0), draws Source
// through given corners (Mode 1) or both (Mode 2). The corners are computed
// here; the perspective drawing itself belongs to the perspective routines,
// which this build does not hold yet: Modes 1 and 2 raise ENotImplemented.
#pragma once

#include <cstdint>

#include "imaging/model/pixelformats.h"

namespace ie {

class TIEBitmap;

// The corners of a Width x Height rectangle centred on (centerDestX,
// centerDestY), moved by (translateX, translateY), turned by rotateY degrees
// about the vertical axis and then rotateX degrees about the horizontal axis,
// projected from distance depth; corners 0..3 are top-left, top-right,
// bottom-right, bottom-left, each truncated to whole pixels.
TIEQuadCoords IEProjectCorners(int32_t centerDestX, int32_t centerDestY, int32_t Width, int32_t Height,
                               int32_t translateX, int32_t translateY, double depth, double rotateX, double rotateY);

// Mode 0: Quad = IEProjectCorners(...). Modes 1 and 2 draw Source onto Dest
// through Quad with the mirror image below it when both specular alphas are
// 0 or more.
void IEProjectDraw(TIEBitmap* Source, TIEBitmap* Dest, int32_t centerDestX, int32_t centerDestY, int32_t Width,
                   int32_t Height, int32_t translateX, int32_t translateY, double depth, double rotateX,
                   double rotateY, int32_t specularAlphaMin, int32_t specularAlphaMax, TIEQuadCoords& Quad,
                   int32_t Mode, bool mergeAlpha, int32_t Transparency);

}  // namespace ie
