// JPEG on libjpeg (interface 62): the reader and writer, and the stream tools
// that work on the markers without decoding (start search, length, ICC
// assembly, copies with a new IPTC or EXIF block). Follows the codec frame
// (codecframe.h): the reader never raises; the writer raises EIEJpegException
// with the library's message.
#pragma once

#include <cstdint>
#include <functional>

#include "imaging/formats/codecframe.h"
#include "platform/core/exceptions.h"

namespace ie {

class TIEIPTCInfoList;

// An error of libjpeg while writing (the reader contains its own).
class EIEJpegException : public plat::Exception {
 public:
  using plat::Exception::Exception;
};

// Reads one JPEG from the stream's position (searching the next 150 bytes for
// its start) and returns the number of rows delivered.
//   TableStream        nullptr, or a tables-only JPEG read first (TIFF)
//   RawYCbCr           deliver three components unconverted, as red, green
//                      and blue (TIFF pages of RGB)
//   ReadMetadata       IPTC, EXIF and XMP from the kept markers
//   InvertCMYK         CMYK samples are stored not inverted (TIFF)
//   ReleaseAppliedICC  after an ICC conversion drop the transform and the
//                      profile's APP2 markers
//   ReadICC            assemble the embedded profile into the input profile
//   MaxRows            stop after this many rows (-1: all)
//   NativePixelFormat  keep grey as ie8g and CMYK as ieCMYK
// IOParams.JPEG_Scale picks a scaled decode (1/2, 1/4, 1/8, or the largest
// reduction still at least IOParams' Width x Height for ioJPEG_AUTOCALC).
int32_t IEDecodeJpeg(TStream* Stream, TStream* TableStream, TIEBitmap* Bitmap, TIOParamsVals& IOParams,
                     TProgressRec& Progress, bool ParamsOnly, bool RawYCbCr, bool ReadMetadata, bool InvertCMYK,
                     bool ReleaseAppliedICC, bool ReadICC, int32_t MaxRows, bool NativePixelFormat);

// Writes Bitmap as a JPEG with the options of IOParams (colour space,
// quality, DCT method, smoothing, optimised Huffman tables, subsampling,
// progressive) and the markers of JPEG_MarkerList (all but APP14).
void IEEncodeJpeg(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress);

// Writes a JPEG of Components (1 to 4) samples a pixel exactly as Row gives
// them (the interleaved samples of row y), with no colour transform and no
// JFIF or Adobe marker naming a colour space, at Quality (1-100): the
// components a TIFF of RGB and alpha samples holds, which TIFF readers take
// as stored.
void IEEncodeJpegSamples(TStream* Stream, int32_t Width, int32_t Height, int32_t Components, int32_t Quality,
                         const std::function<const uint8_t*(int32_t Row)>& Row, TProgressRec& Progress);

// --- Stream tools ---------------------------------------------------------

// The absolute position of FF D8 FF at the stream's position or, with Search,
// within the next 150 bytes; -1 when absent. The position is restored.
// (Input/output reaches it through IEFindJpegStart, codechooks.h.)
int64_t IEJpegFindStart(TStream* Stream, bool Search);
// Bytes from the position up to and including the first end-of-image marker
// (or to the end of the stream). The position is restored.
int64_t IEGetJpegLength(TStream* InputStream);
// Assembles the ICC profile of the APP2 "ICC_PROFILE" chunks into
// IOParams.InputICCProfile; an incomplete or inconsistent set is ignored.
// The position is restored.
void IEReadJpegICC(TStream* Stream, TIOParamsVals& IOParams);
// Copies the JPEG with IPTC in its Photoshop block (APP13; the records take
// the place of those of the old block, read over all its segments, whose
// other resources stay; the block goes over as many segments as it needs,
// where the old one's first segment was; other programs' APP13 segments
// stay) or with IOParams' EXIF as its APP1 block, without recompression.
// False at a damaged marker, when no place for the block was found, or
// when the EXIF block does not fit a segment (65533 bytes): nothing is then
// written for the block. A read that fails raises its error.
bool IECopyJpegWithIPTC(TStream* InputStream, TStream* OutputStream, TIEIPTCInfoList* IPTC, TProgressRec& Progress);
// The EXIF block of IOParams (the TIFF unit's EXIF writer; without the
// thumbnail when it would not fit a segment).
bool IECopyJpegWithEXIF(TStream* InputStream, TStream* OutputStream, TIOParamsVals& IOParams, TProgressRec& Progress);
// The EXIF copy with a ready payload ("Exif", two zero bytes, the TIFF
// structure) as the new APP1 block.
bool IECopyJpegWithEXIFBlock(TStream* InputStream, TStream* OutputStream, const void* Block, int64_t Length,
                             TProgressRec& Progress);

// Installs the reader, writer and start finder into input/output's hooks, and
// removes them.
void IEInstallJPEGCodec();
void IERemoveJPEGCodec();

}  // namespace ie
