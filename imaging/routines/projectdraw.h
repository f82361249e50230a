// Drawing a bitmap into a quadrilateral: the three-dimensional projection of
// a rectangle turned about two axes and seen from a given distance.
//
// IEPerspectiveDraw maps a source bitmap onto any four corners of another
// with a projective transform. IEProjectDraw computes the corners of a
// rotated, projected rectangle (Mode 0), draws Source through given corners
// (Mode 1) or both (Mode 2). IEApplyReflection adds a fading mirror image
// below a bitmap.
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

// Draws Source (ie24RGB; its alpha channel, opaque when absent, is read)
// onto Dest (ie24RGB) so that Source's top-left, top-right, bottom-right and
// bottom-left corners land on (x0, y0) .. (x3, y3). With mergeAlpha the
// pixels are blended by min(alpha, Transparency); otherwise they are copied
// and Dest's alpha channel (created when absent) takes the alpha. When
// alphaMin and alphaMax are both 0 or more the alpha follows a vertical ramp
// over the source rows clamped to [alphaMin, alphaMax]. Degenerate corners
// (x0 = x1, y0 = y2, nothing at or right/below of 0) or Transparency 0 draw
// nothing.
void IEPerspectiveDraw(TIEBitmap* Source, TIEBitmap* Dest, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2,
                       int32_t y2, int32_t x3, int32_t y3, int32_t alphaMin, int32_t alphaMax, bool mergeAlpha,
                       int32_t Transparency);

// Mode 0: Quad = IEProjectCorners(...). Modes 1 and 2 draw Source onto Dest
// through Quad with the mirror image below it when both specular alphas are
// 0 or more.
void IEProjectDraw(TIEBitmap* Source, TIEBitmap* Dest, int32_t centerDestX, int32_t centerDestY, int32_t Width,
                   int32_t Height, int32_t translateX, int32_t translateY, double depth, double rotateX, double rotateY,
                   int32_t specularAlphaMin, int32_t specularAlphaMax, TIEQuadCoords& Quad, int32_t Mode,
                   bool mergeAlpha, int32_t Transparency);

// Doubles the bitmap's height (ie24RGB) and fills the new lower half with the
// upper half upside down, its alpha fading from the image edge down to
// minAlpha: alpha = clamp(min(s, Trunc((r / h - (100 - percentage) / 100) x s)),
// minAlpha, maxAlpha) for source row r of h.
void IEApplyReflection(TIEBitmap* Bitmap, int32_t minAlpha, int32_t maxAlpha, int32_t percentage,
                       const TIEProgressEvent& OnProgress, TObject* Sender);

}  // namespace ie
