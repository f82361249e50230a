// PNG on libpng: every colour type and bit depth read into a TIEBitmap (with
// transparency in the bitmap's alpha channel), written as 1-bit grey,
// palette, grey or true colour with alpha from a mask. Follows the codec
// frame (codecframe.h): the reader never raises (failures set the abort
// flag); the writer raises EInvalidGraphic "Error on creating PNG" when
// libpng refuses what it is asked to write.
#pragma once

#include "imaging/formats/codecframe.h"

namespace ie {

class TIEMask;

// Reads one PNG at the stream's position. Fills IOParams (size, bits and
// samples, resolution from pHYs, palette, interlace, text chunks, bKGD, the
// embedded ICC profile as the input profile); with ParamsOnly it leaves the
// bitmap alone. IOParams.IsNativePixelFormat keeps 8-bit palette (ie8p) and
// 8/16-bit grey (ie8g, ie16g); otherwise the image becomes ie24RGB (or ie1g
// for 1-bit grey) with an alpha channel when the file has transparency.
void IEDecodePNG(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress, bool ParamsOnly);

// Writes Bitmap as a PNG at the stream's position, the kind chosen by
// IOParams.SamplesPerPixel and BitsPerSample (see docs/architecture/formats.md);
// AlphaMask (8-bit, 255 opaque), when given and not all opaque, becomes the
// alpha channel or a transparent palette entry.
void IEEncodePNG(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress,
                 TIEMask* AlphaMask);

// True when the stream's next bytes start with the PNG signature (its first
// four bytes are compared); the position is unchanged.
bool IEDetectPNG(TStream* Stream);

// Installs the reader, writer and probe into input/output's hooks, and
// removes them.
void IEInstallPNGCodec();
void IERemovePNGCodec();

}  // namespace ie
