// Windows and OS/2 bitmaps (BMP): the reader (also of headerless DIBs), the
// writer, and the run-length coders they use.
#pragma once

#include <cstdint>
#include <memory>

#include "imaging/io/ioparams.h"
#include "imaging/model/iebitmap.h"
#include "imaging/model/iemask.h"
#include "imaging/model/pixelformats.h"

namespace ie {

// Reads a bitmap from the stream's position into Bitmap and IOParams.
// BlockSize: bytes the bitmap occupies from the position (0 or less: not
// known; the file header's size is used then); it bounds run-length data.
// IsDIB (or IOParams.IsResource): no file header, the info header is at the
// position. A 32-bit image's alpha comes back in AlphaMask (created when
// null, freed and set to null when every alpha byte is 0 or 255) unless
// IgnoreAlpha. Never raises for bad data: it sets the abort flag.
void IEDecodeBMP(TStream* Stream, TIEBitmap* Bitmap, int64_t BlockSize, TIOParamsVals& IOParams, TProgressRec& Progress,
                 bool ParamsOnly, bool IsDIB, std::unique_ptr<TIEMask>& AlphaMask, bool IgnoreAlpha);

// Run-length decoders of DataSize bytes of BI_RLE4 / BI_RLE8 data into an
// allocated Bitmap (ie24RGB for the ...ToRGB forms, ie8p for the ...ToIndex
// forms). ColorMap holds 256 entries (the ...ToIndex forms do not use it).
// Flip is 0 for bottom-up data and Height - 1 for top-down data. The codes are
// expanded by the platform's run-length decoder (plat::DecodeRunLengthDIB:
// reads bounded by the data, pixels past a row's end dropped, skipped pixels
// index 0, decoding ends at the end-of-bitmap code, at the end of the data or
// where a code would leave the picture); rows it does not reach keep the
// allocated content. After each row but the last, Progress.fOnProgress gets
// Trunc((n + 2) x Progress.per1) for stored row n (per1 is set by the caller)
// and a set abort flag ends decoding.
void IEDecodeRLE4ToRGB(TIEBitmap* Bitmap, const uint8_t* Data, int64_t DataSize, const TRGB* ColorMap,
                       TProgressRec& Progress, int32_t Flip);
void IEDecodeRLE8ToRGB(TIEBitmap* Bitmap, const uint8_t* Data, int64_t DataSize, const TRGB* ColorMap,
                       TProgressRec& Progress, int32_t Flip);
void IEDecodeRLE4ToIndex(TIEBitmap* Bitmap, const uint8_t* Data, int64_t DataSize, const TRGB* ColorMap,
                         TProgressRec& Progress, int32_t Flip);
void IEDecodeRLE8ToIndex(TIEBitmap* Bitmap, const uint8_t* Data, int64_t DataSize, const TRGB* ColorMap,
                         TProgressRec& Progress, int32_t Flip);

// Writes Bitmap as a BMP file at the stream's position: bit count from
// IOParams (BitsPerSample 1 or 4, SamplesPerPixel 1 gives 8, an alpha channel
// 32, else 24), header by BMP_Version, RLE4/RLE8 rows when BMP_Compression is
// ioBMP_RLE. SaveAlpha writes the alpha channel into 32-bit pixels (255
// otherwise). A short write sets the abort flag.
void IEEncodeBMP(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress, bool SaveAlpha);

// Code one row of Count palette indices (one per byte) as BI_RLE4 / BI_RLE8
// data ending with the end-of-line code; returns the bytes written. Output
// must hold 2 x Count + 4 bytes.
int32_t IEEncodeRLE4Row(const uint8_t* Data, int32_t Count, uint8_t* Output);
int32_t IEEncodeRLE8Row(const uint8_t* Data, int32_t Count, uint8_t* Output);

}  // namespace ie
