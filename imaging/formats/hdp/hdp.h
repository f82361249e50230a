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

#include <cstddef>
#include <cstdint>
#include <string>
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

// The encoder's settings. ImageQuality (0..1; below 0: the encoder's own 0.9)
// chooses the quantizer from a table, 1 coding losslessly; Lossless codes
// losslessly whatever the rest says (full-resolution colour, quantizer 1).
// With UseCodecOptions the quantizer is Quality (1..255, 1 lossless), and
// Overlap (0 none, 1 one level, 2 two levels) and Subsampling (0 luma only,
// 1 4:2:0, 2 4:2:2, 3 4:4:4) choose the transform's overlap and the colour
// resolution; without it they keep one level and 4:4:4. The image is cut into
// HorizontalTileSlices + 1 rows and VerticalTileSlices + 1 columns of tiles of
// equal size (0..4095, at most one a 16-pixel macroblock). FrequencyOrder
// arranges the codestream by frequency band, else by tile position.
// CompressionQuality is not used by this encoder. A value out of its range
// keeps the default, as an encoder ignores an option it refuses.
struct TIEHDPEncoderOptions {
  double ImageQuality = 0;
  double CompressionQuality = -1;
  bool Lossless = false;
  bool UseCodecOptions = false;
  int32_t Quality = 1;
  int32_t Overlap = 1;
  int32_t Subsampling = 3;
  int32_t HorizontalTileSlices = 0;
  int32_t VerticalTileSlices = 0;
  bool FrequencyOrder = true;
};

// Writes Bitmap at the stream's position: ie1g as black and white, ie8g and
// ie16g as grey, ie48RGB as 48-bit RGB, ieCMYK as 32-bit CMYK, every other
// format as 24-bit BGR; an alpha channel that is not full as 32-bit BGRA (or
// 64-bit RGBA for ie48RGB). The encoder options are the defaults above with
// ImageQuality and Lossless from HDP_ImageQuality and HDP_Lossless.
// IOParams' EXIF fields are written into the container. A coding failure
// sets the abort flag and writes nothing.
void IEEncodeHDP(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress);

// Test hook: later reads and writes load jxrlib under these names (none: the
// usual name again). Without the library both fail with "... is not
// available: ..."; files are still detected.
void IESetHDPLibraryNamesForTest(std::vector<std::string> Names);
// Test hooks of the writer: the most bytes the encoder's output buffer may
// grow to (SIZE_MAX: no limit), as if more could not be allocated; and a
// function the coding process runs before it codes (nullptr: none), where a
// test makes it crash.
void IESetHDPWriteBufferLimitForTest(size_t Bytes);
void IESetHDPEncoderFaultForTest(void (*Fault)());

// The same with every encoder option given (IOParams gives the resolution and
// the EXIF fields only).
void IEEncodeHDPWith(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress,
                     const TIEHDPEncoderOptions& Options);

// The quantizer (1..255) a quality of 0..1 chooses; 1 (lossless) at 1.
int32_t IEHDPQualityToQuantizer(double Quality);

// 1 for an HD Photo file at the stream's position whose container checks
// out, else 0.
int32_t IECountHDPFrames(TStream* Stream);

void IEInstallHDPCodec();
void IERemoveHDPCodec();

}  // namespace ie
