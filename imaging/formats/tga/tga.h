// Targa (TGA) images: colour-mapped, true-colour and grey, raw or run-length
// coded, with the extension area (author, date, job name, key colour, pixel
// aspect ratio, gamma) and the footer that marks it.
#pragma once

#include <memory>

#include "imaging/io/ioparams.h"
#include "imaging/model/iebitmap.h"
#include "imaging/model/iemask.h"
#include "platform/core/streams.h"

namespace ie {

// True when the 18 bytes at the position are a header this reader takes
// (image type 1-3 or 9-11, depth 1, 4, 8, 16, 24 or 32, colour-map type 0 or
// 1, a non-zero size); position restored.
bool IEDetectTGA(TStream* Stream);

// Reads the image at the stream's position: depth 1 gives ie1g, the others
// ie24RGB. Rows go up unless descriptor bit 5 says top-down; bit 4 mirrors
// them. Alpha (32-bit pixels or colour-map entries, 8-bit grey with alpha)
// comes back in AlphaMask (created when null) unless IgnoreAlpha; a mask
// that is all 0 is dropped. A header it does not take, and data that end
// before the image, set the abort flag (the rows read stay).
void IEDecodeTGA(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress,
                 bool ParamsOnly, std::unique_ptr<TIEMask>& AlphaMask, bool IgnoreAlpha);

// Writes the bitmap (another format than ie24RGB or ie1g from a 24-bit
// copy): 1 or 4 bits (never compressed), 8 bits (colour-mapped, or grey with
// TGA_GrayLevel), 24 bits, or 32 bits (never compressed) when AlphaMask is
// given; TGA_Compressed chooses run-length rows; then the extension area
// and the footer.
void IEEncodeTGA(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress,
                 TIEMask* AlphaMask);

void IEInstallTGACodec();
void IERemoveTGACodec();

}  // namespace ie
