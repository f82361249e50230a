// Filling the selected part of a bitmap with one colour, and the value a
// colour takes in a bitmap's pixel format.
#pragma once

#include "imaging/model/iebitmap.h"
#include "imaging/model/iemask.h"
#include "platform/graphics/colors.h"

namespace ie {

using namespace plat;

// The value TIEBitmap::Fill and FillRect take for Color in Bitmap's pixel
// format: the colour itself for colour formats, its grey level for grey
// formats (0 or 1 for ie1g, 0..65535 for ie16g, 0..1 for ie32f) and the
// nearest palette entry for ie8p. System colours are resolved first.
double IEBitmapValueOfColor(TIEBitmap* Bitmap, TColor Color);

// The selected pixels of Bitmap take Color: a bitmap of the mask's box filled
// with the colour goes back through the mask, so an 8-bit mask blends the
// colour in by its value. The alpha channel is left alone. Nothing happens
// for an empty mask, a mask of another size than Bitmap, or a format the
// mask copy does not handle.
void IEFillMasked(TIEBitmap* Bitmap, TIEMask* Mask, TColor Color);

}  // namespace ie
