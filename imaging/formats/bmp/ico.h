// Windows icons (ICO) and cursors (CUR): probes, the image counter, the
// readers of one directory entry, the writers, and the conversions of the
// platform's icon object.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "imaging/io/ioparams.h"
#include "imaging/model/iebitmap.h"
#include "imaging/model/iemask.h"
#include "imaging/model/pixelformats.h"

namespace plat {
class TIcon;
}

namespace ie {

// True when the stream at its position holds an icon (cursor) directory:
// reserved 0, type 1 (2), a non-zero count, and every entry with reserved
// byte 0, a non-zero byte count and image data after the entry. The position
// is left as it was.
bool IEDetectICO(TStream* Stream);
bool IEDetectCUR(TStream* Stream);
// The count field of the directory at the position (position kept).
int32_t IECountICOStreamImages(TStream* Stream);

// Reads entry ICO_ImageIndex (CUR_ImageIndex) of an icon (cursor) into Bitmap
// and IOParams; transparency comes back in AlphaMask (created when null)
// unless IgnoreAlpha; an icon's fully opaque mask is freed to null. An icon
// stream that begins with "BM" is read as a BMP file, a PNG entry through
// the installed PNG reader (which writes the bitmap's alpha channel itself).
// In resource mode (IOParams.IsResource) the stream holds one image without
// directory (a cursor's preceded by its hot spot). An index outside the
// directory returns without the abort flag; bad data sets it.
void IEDecodeICO(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, bool ParamsOnly, TProgressRec& Progress,
                 std::unique_ptr<TIEMask>& AlphaMask, bool IgnoreAlpha);
void IEDecodeCUR(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, bool ParamsOnly, TProgressRec& Progress,
                 std::unique_ptr<TIEMask>& AlphaMask, bool IgnoreAlpha);

// Writes Bitmap as an icon file of Sizes.size() entries, entry k resampled to
// Sizes[k] at the depth BitCounts[k] (0: from IOParams' samples and bits;
// 1, 4, 8, 32 as given; anything else 24). Sides above 256 are written at 256.
void IEEncodeICO(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress,
                 std::span<const TSize> Sizes, std::span<const int32_t> BitCounts);

// One image of a multi-image icon: its bitmap and parameters (the depth
// comes from SamplesPerPixel and BitsPerSample).
struct TIEICOImage {
  TIEBitmap* Bitmap = nullptr;
  TIOParamsVals* Params = nullptr;
};
// Writes one entry per image, in order, each at its own size and depth.
void IEEncodeICOImages(TStream* Stream, std::span<const TIEICOImage> Images, TProgressRec& Progress);

// The platform's icon object (colour bitmap and mask) as a one-entry icon
// file; false, nothing written, for an empty icon. Never raises.
bool IEIconToStream(TStream* Stream, const plat::TIcon* Icon);
// Bitmap (with an alpha channel where the icon is transparent) from the
// platform's icon object; an empty icon leaves the bitmap as it was, without
// alpha.
void IEIconToIEBitmap(const plat::TIcon* Icon, TIEBitmap* Bitmap);
// The desktop's icon for a file: the icon theme's picture of its type (found
// through the shared MIME database by name), else a built-in picture. A file
// that is not there leaves the bitmap as it was; raises plat::EInOutError,
// naming the file and the system's reason, when the system cannot tell
// whether the file (or a theme's picture) is there.
void IEGetFileShellIcon(const std::string& FileName, TIEBitmap* Bitmap);

}  // namespace ie
