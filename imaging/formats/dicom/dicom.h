// DICOM (medical images): the probe, the frame counter and the reader, with
// the decoders of compressed pixel data (RLE, lossless JPEG) that no library
// of the build provides. Baseline JPEG goes through the JPEG codec,
// JPEG-LS through CharLS and JPEG 2000 through OpenJPEG.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "imaging/io/ioparams.h"
#include "imaging/model/iebitmap.h"
#include "platform/core/streams.h"

namespace ie {

// True when the 4 bytes 128 bytes after the position read "DICM". The
// position is restored.
bool IEDetectDICOM(TStream* Stream);

// The number of frames of the file at the stream's position (parameters-only
// parse); 0 when the parse failed. The position is restored.
int32_t IECountDICOMStreamImages(TStream* Stream);
// The same for a file; a file that cannot be opened or read raises (the
// file and the system's reason), never a smaller count.
int32_t IECountDICOMFileImages(const std::string& FileName);

// Reads frame IOParams.ImageIndex (limited to the last frame) of the file at
// the stream's position. Every data element met goes to IOParams.DICOM_Tags
// (cleared first). Grey images pass through the rescale, the window (when the
// file has one) and a stretch to the full range: ie8g for up to 8 stored
// bits, ie16g for more; MONOCHROME1 is inverted. Colour gives ie24RGB,
// palette colour ie24RGB (8-bit indices) or ie48RGB (16-bit). Damaged or
// unsupported data sets the abort flag; the rows decoded stay.
void IEDecodeDICOM(TStream* Stream, TIOParamsVals& IOParams, TIEBitmap* Bitmap, TProgressRec& Progress,
                   bool ParamsOnly);

// The value representation the data dictionary gives an element: two
// letters, "xs" when it varies or the element is not listed, "!!" for the
// item and delimiter elements.
std::string IEDICOMDictionaryVR(uint16_t Group, uint16_t Element);

// Decodes one PackBits segment of DICOM RLE from Src (SrcLen bytes) into
// Dest until Count bytes are written or the source ends; runs are cut at
// Count. Returns the bytes written.
int64_t IEDecodeDICOMRLE(const uint8_t* Src, int64_t SrcLen, uint8_t* Dest, int64_t Count);

// A lossless JPEG (process 14, SOF3) frame decoded by IEDecodeLosslessJpeg.
struct TIELosslessJpegImage {
  int32_t Width = 0, Height = 0, Components = 0, Precision = 0;
  // Rows top first, components interleaved, each sample shifted left by the
  // point transform.
  std::vector<uint16_t> Samples;
  // True when the data held a lossless frame header (SOF3).
  bool Lossless = false;
};

// Decodes a lossless JPEG stream. False for a stream of 31 bytes or fewer,
// damaged markers or tables, and data that ends before the last row (the rows
// decoded stay in Image). True without samples when the frame is not
// lossless. MaxSamples caps the image the header may declare.
bool IEDecodeLosslessJpeg(const uint8_t* Data, int64_t Length, TIELosslessJpegImage& Image, int64_t MaxSamples);

// Test hook: later 12-bit JPEG frames load the decoder module
// (libie_dicom_jpeg12.so) from these paths (none: the usual places again).
// Without it such a frame fails with "... is not available: ...".
void IESetDICOMJpeg12ModuleNamesForTest(std::vector<std::string> Names);

void IEInstallDICOMCodec();
void IERemoveDICOMCodec();

}  // namespace ie
