// The portable any-maps (PBM, PGM, PPM: magic P1 to P6, text and binary) and
// the wireless bitmap (WBMP type 0): readers, writers, the any-map probe and
// the codecs' install.
#pragma once

#include <string>

#include "imaging/io/ioparams.h"
#include "imaging/model/iebitmap.h"
#include "platform/core/streams.h"

namespace ie {

// One token of an any-map header: bytes up to an ASCII letter, digit or "#"
// are skipped; a token is that character and the letters and digits after
// it (the byte that ends it is consumed). "#" starts a comment, answered as
// "#" and the rest of its line, trimmed. Empty at the end of the stream.
std::string IEReadPXMToken(TStream* Stream);

// True when the stream holds an any-map header with a positive width and
// height within its first kPXMProbeBytes bytes (at most 501 tokens read);
// the position is restored.
inline constexpr int64_t kPXMProbeBytes = 65536;
bool IEDetectPXM(TStream* Stream);

// Reads an any-map. PXM_Comments gets the header's comments; P1 and P4 give
// ie1g, the others ie24RGB with samples scaled from maxval to 255, or with
// IsNativePixelFormat and maxval above 255 ie16g (P5) and ie48RGB (P6)
// scaled to 65535. Bad headers (no size, maxval 0 or above 65535), sizes
// the stream cannot fill and cut data set the abort flag (the rows read
// stay).
void IEDecodePXM(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress,
                 bool ParamsOnly);

// Writes a binary any-map: P4 for BitsPerSample 1 or an ie1g bitmap, P5 for
// 8-bit grey, P6 with maxval 65535 for 16/3 or an ie48RGB bitmap, P6 with
// maxval 255 otherwise. PXM_Comments become "# " lines after the magic.
// Other pixel formats are written from a converted private copy.
void IEEncodePXM(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress);

// Reads a WBMP of type 0 into an ie1g bitmap (bit 1 white). The header's
// integers are taken whole (at most 4 bytes each).
void IEDecodeWBMP(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress,
                  bool ParamsOnly);

// Writes a WBMP of type 0 from a 1-bit copy of the bitmap, at the bitmap's
// size.
void IEEncodeWBMP(TStream* Stream, TIEBitmap* Bitmap, TProgressRec& Progress);

// Installs and removes the any-map and WBMP codecs and the any-map probe.
void IEInstallPNMCodecs();
void IERemovePNMCodecs();

}  // namespace ie
