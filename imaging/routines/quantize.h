// Colour reduction of a 24-bit image in place, and its palette.
#pragma once

#include <cstdint>

#include "imaging/model/iebitmap.h"
#include "imaging/model/pixelformats.h"

namespace ie {
using namespace plat;

// ie24RGB only: every pixel becomes its entry of the quantizer's palette of
// at most NumColors colours (1..1024); the image stays 24-bit. The palette is
// written to Palette (NumColors entries) when it is not null. Progress
// Trunc(100 / (Height + 0.5) x rows done) after each row.
void IEQuantizeBitmap(TIEBitmap* Bitmap, int32_t NumColors, TRGB* Palette, const TIEProgressEvent& OnProgress,
                      TObject* Sender);

// ie24RGB only: the quantizer's palette of the image into
// Palette[0 .. NumColors - 1]; the image is unchanged.
void IECalcImagePalette(TIEBitmap* Bitmap, TRGB* Palette, int32_t NumColors);

}  // namespace ie
