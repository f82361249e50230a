// What the DICOM reader's parts share: the parse state and the steps after
// decoding (rescale, window, stretch, inversion).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "imaging/formats/codecframe.h"
#include "imaging/formats/dicom/dicom.h"

namespace ie {

// A palette lookup table: descriptor (entries, first mapped value, bits per
// entry) and the entries as 16-bit values.
struct TDICOMLut {
  bool HasDescriptor = false;
  int64_t Entries = 0;
  int32_t First = 0;
  int32_t Bits = 16;
  std::vector<uint8_t> Data;  // the element's raw bytes
  std::vector<uint16_t> Table;
};

struct TDICOMContext {
  TStream* Stream = nullptr;
  TIOParamsVals* IOParams = nullptr;
  TIEBitmap* Bitmap = nullptr;
  TProgressRec* Progress = nullptr;
  int64_t End = 0;  // stream size
  bool LittleEndian = true;
  bool ImplicitSyntax = false;  // the transfer syntax says implicit VR
  std::string TransferSyntax;
  int32_t SamplesPerPixel = 1;
  std::string PhotometricInterpretation;  // trimmed, upper case
  int32_t PlanarConfiguration = 0;
  int32_t FrameCount = 1;
  int32_t PixelRepresentation = 0;
  int32_t Width = 0, Height = 0;
  int32_t BitsAllocated = 0, BitsStored = 0;
  std::array<TDICOMLut, 3> Luts;
  double WindowCenter = -1, WindowWidth = -1;
  double RescaleIntercept = 0, RescaleSlope = 1;
  // The inflated data set of a deflated file (Stream then reads it).
  std::unique_ptr<TMemoryStream> Inflated;
  // The Pixel Data value: start, and length (-1 undefined).
  int64_t PixelPos = -1, PixelLen = -1;

  bool Palette() const { return PhotometricInterpretation == "PALETTE COLOR"; }
  bool Signed() const { return PixelRepresentation == 1; }
};

// Builds the palette tables from their descriptors and data; false when a
// table is missing or does not match its descriptor.
bool IEDICOMBuildPalette(TDICOMContext& C);
// Maps an index through the palette: 16-bit red, green, blue.
void IEDICOMPaletteEntry(const TDICOMContext& C, int32_t Index, uint16_t& R, uint16_t& G, uint16_t& B);

// A stored sample to the value it means: masked to BitsStored and, for
// signed data, sign-extended (kept as a 16-bit pattern).
uint16_t IEDICOMStoredSample(const TDICOMContext& C, uint32_t Raw);

// One YBR_FULL sample (8 bits each) to RGB by the standard's full-range
// equations (Kr 0.299, Kb 0.114, chroma centred at 128), rounded half up
// and clamped to 0..255.
void IEDICOMYbrFullToRgb(int32_t Y, int32_t Cb, int32_t Cr, uint8_t& R, uint8_t& G, uint8_t& B);

// The steps after decoding a grey frame: rescale, window and stretch to the
// full range, then the MONOCHROME1 inversion. For ie8g and ie16g bitmaps.
void IEDICOMWindowAndInvert(const TDICOMContext& C, TIEBitmap* Bitmap);

// Decodes the frame of encapsulated pixel data (the value starts with an
// item tag) into C.Bitmap; failures set the abort flag.
void IEDICOMDecodeEncapsulated(TDICOMContext& C, int32_t Index);

// Rows of 8-bit or 16-bit (Wide) samples, Components (1 or 3) interleaved,
// into C.Bitmap in the layout the attributes give (grey, palette or RGB),
// then the grey steps.
void IEDICOMStoreSamples(TDICOMContext& C, const uint16_t* S, int32_t Components, bool Wide);

// The frame header of a JPEG stream: the start-of-frame marker (C0 to CF),
// sample precision, size and component count. False when Data holds no
// frame header before its first scan.
struct TDICOMJpegFrame {
  uint8_t Marker = 0;
  int32_t Precision = 0, Width = 0, Height = 0, Components = 0;
};
bool IEDICOMJpegFrameHeader(const uint8_t* Data, int64_t Size, TDICOMJpegFrame& Frame);

// A frame of 12-bit lossy JPEG (extended sequential or progressive): grey
// into ie16g (then the grey steps), colour into ie24RGB from the top 8 bits.
// A frame whose header disagrees with the attributes sets the abort flag.
void IEDICOMDecodeJpeg12(TDICOMContext& C, const std::vector<uint8_t>& F);

}  // namespace ie
