// JPEG 2000: JP2 files and bare J2K code streams, coded by OpenJPEG. The
// reader delivers grey, RGB and YCbCr images in 8 bits a sample (ie1g for a
// 1-bit grey image), the writer grey or RGB with an optional opacity
// component at a rate and progression order.
#pragma once

#include <cstdint>

#include "imaging/io/ioparams.h"
#include "imaging/model/iebitmap.h"
#include "platform/core/streams.h"

namespace ie {

// The JP2 signature box (12, "jP  ", 0D 0A 87 0A); position restored.
bool IEDetectJP2(TStream* Stream);
// A code stream's start: FF4F (start of code stream) then FF51 (image and
// tile size); position restored.
bool IEDetectJ2K(TStream* Stream);

// The most a byte of a JPEG 2000 stream expands to in decoded 32-bit
// samples (OpenJPEG holds every component so; a flat lossless image codes
// to almost nothing): the ratio readers of JPEG 2000 data give
// IECodecDataCanHold before they decode.
inline constexpr int64_t IEJ2KMaxRatio = 4096;

// What the image and tile size marker (SIZ) of a JPEG 2000 code stream
// declares, read before OpenJPEG sees the data: OpenJPEG's header reading
// sets up bookkeeping for every tile and component (about 2 KB each), so a
// few bytes declaring a large tile grid would cost it gigabytes.
struct TJ2KSize {
  int64_t Width = 0, Height = 0;  // of the image area (Xsiz - XOsiz, Ysiz - YOsiz)
  int64_t Tiles = 0;
  int32_t Components = 0;
  // Every component's samples over its own grid, 4 bytes each (OpenJPEG's
  // 32-bit samples).
  int64_t SampleBytes = 0;
  // Bytes from the start of the code stream to the end of the data.
  int64_t CodestreamBytes = 0;
  // The default progression order of the coding style marker (0 layer,
  // 1 resolution, 2 resolution-position, 3 position, 4 component first), -1
  // when the main header has none.
  int32_t Progression = -1;
};

// Reads the SIZ marker of the JP2 file (its contiguous code stream box) or
// bare code stream at the stream's position, which is kept. False when there
// is none or it breaks the rules of the standard (sizes, offsets, tile grid,
// 1 to 16384 components of 1 to 38 bits with subsampling 1 to 255).
bool IEReadJ2KSize(TStream* Stream, TJ2KSize& Size);
// The same over Length bytes in memory.
bool IEReadJ2KSize(const uint8_t* Data, int64_t Length, TJ2KSize& Size);

// Why a code stream must not be handed to OpenJPEG, or nullptr when it may:
// more than the standard's 65535 tiles, more tiles than the data can hold
// (every tile has a tile-part of at least 14 bytes), or a grid of tiles and
// components whose bookkeeping would pass the image size limit
// (IECodecMaxImageBytes). With Decoding, also an image or samples beyond
// that limit, or samples the data cannot code (IEJ2KMaxRatio).
const char* IEJ2KSizeRefusal(const TJ2KSize& Size, bool Decoding);

// Reads the JP2 or J2K image at the stream's position. Samples of any
// precision (signed ones offset to unsigned) keep their top 8 bits; YCbCr is
// converted to RGB; subsampled components are spread over their grid. A
// component flagged as opacity (or, in a bare code stream, the one after the
// colour components) becomes the alpha channel. Anything that is not JPEG
// 2000, cannot be decoded, or has no grey, RGB or YCbCr reading sets the
// abort flag with the bitmap untouched.
void IEDecodeJ2000(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress,
                   bool ParamsOnly);

// Writes Bitmap at the stream's position: Format 0 a JP2 file, 1 a J2K code
// stream. ie1g is written as 1-bit grey; other bitmaps as ie24RGB at
// BitsPerSample bits a sample, grey when J2000_ColorSpace is
// ioJ2000_GRAYLEV, else RGB plus an opacity component when the alpha
// channel is not full. J2000_Rate below 1 is the fraction of the raw size to
// aim at (1 or more, or 0, is lossless); J2000_ScalableBy chooses layer or
// resolution progression. A coding failure sets the abort flag.
void IEEncodeJ2000(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress,
                   int32_t Format);

// Test hook: a function the process that runs OpenJPEG (a child of the
// caller's) runs before it decodes or codes (nullptr: none), where a test
// makes it crash or raise.
void IESetJ2KChildFaultForTest(void (*Fault)());

void IEInstallJ2000Codecs();
void IERemoveJ2000Codecs();

}  // namespace ie
