// Small whole-bitmap helpers: a block copy and clone of platform bitmaps,
// copies of polygon-shaped areas between platform bitmaps (the views copy
// and paste polygon selections with them), and an exact equality test of two
// library bitmaps. Stateless; they run on the caller's thread and raise only
// what the platform's canvas and region calls raise.
#pragma once

#include <cstdint>
#include <memory>

#include "imaging/model/iebitmap.h"
#include "imaging/model/iemask.h"  // IEPolygonSeparator
#include "platform/graphics/bitmap.h"

namespace ie {

using namespace plat;

// Dest takes Source's size and pixel format (and colour table), then Source's
// pixel memory in one block. An empty Source makes Dest 1 x 1 in Source's
// pixel format.
void IECopyTBitmap(TBitmap* Source, TBitmap* Dest);
// A new copy of Source (the caller owns it).
std::unique_ptr<TBitmap> IECloneTBitmap(TBitmap* Source);

// Copies the pixels of Source inside the polygons of Points (Count points,
// polygons separated by a point whose X is IEPolygonSeparator, even-odd fill)
// into Dest, so that the polygons' bounding box lands at Origin. Dest grows
// (never shrinks) to hold it. Nothing happens for fewer than 3 points.
void IECopyFromPolygonRgn(TBitmap* Source, const TPoint* Points, int32_t Count, TBitmap* Dest, TPoint Origin);
// The reverse: the box-sized area of Source at Origin goes back inside the
// polygons, at their own place in Dest, which grows to reach the box.
void IECopyToPolygonRgn(TBitmap* Source, const TPoint* Points, int32_t Count, TPoint Origin, TBitmap* Dest);

// True when a and b have the same size, pixel format, palette (ie8p) and
// pixels, and either both lack an alpha channel or both have equal ones.
// Only pixel bits are compared, never the padding at the ends of rows.
bool IEBitmapsEqual(TIEBitmap* a, TIEBitmap* b);

}  // namespace ie
