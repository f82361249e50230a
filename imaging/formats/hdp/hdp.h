// HD Photo (JPEG XR in its TIFF-like container), coded by jxrlib.
//
// The reader checks the container itself before the library sees a byte:
// the header, every directory entry's type, count and data against the file,
// the image and alpha planes inside the file and the codestreams' own sizes.
// It then hands jxrlib a container of its own making that holds only the
// entries decoding needs, so the library never parses the file's directory.
// The codestream is decoded in a child process (see hdp_isolate_p.h), since
// jxrlib crashes and leaks on some damaged codestreams.
#pragma once

#include <cstdint>
#include <vector>

#include "imaging/io/ioparams.h"
#include "imaging/model/iebitmap.h"
#include "platform/core/streams.h"

namespace ie {

// A little-endian header with the HD Photo version word (49 49 BC 01) and a
// first directory holding width, height, pixel format, image offset and image
// byte count; position restored.
bool IEDetectHDPhoto(TStream* Stream);

// Reads the HD Photo image at the stream's position. With IsNativePixelFormat
// the file's format is kept where the bitmap has one (black-and-white ie1g,
// grey ie8g and ie16g, 24-bit ie24RGB, 48-bit ie48RGB, 32-bit CMYK ieCMYK
// inverted); otherwise, and for every other format, the image is ie24RGB (ie1g
// for black and white). Formats with alpha give the bitmap an alpha channel.
// EXIF and GPS fields of the container go into IOParams. A damaged or
// unsupported file sets the abort flag and leaves the bitmap untouched.
void IEDecodeHDP(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress,
                 bool ParamsOnly);

// Writes Bitmap at the stream's position: ie1g as black and white, ie8g and
// ie16g as grey, ie48RGB as 48-bit RGB, ieCMYK as 32-bit CMYK, every other
// format as 24-bit BGR; an alpha channel that is not full as 32-bit BGRA (or
// 64-bit RGBA for ie48RGB). HDP_Lossless (or HDP_ImageQuality 1 or more)
// codes losslessly, else HDP_ImageQuality (0..1) chooses the quantizer.
// IOParams' EXIF fields are written into the container. A coding failure
// sets the abort flag.
void IEEncodeHDP(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress);

// 1 for an HD Photo file at the stream's position whose container checks
// out, else 0.
int32_t IECountHDPFrames(TStream* Stream);

void IEInstallHDPCodec();
void IERemoveHDPCodec();

}  // namespace ie
