// The rules of the save-parameters dialog that need no window: the working
// copy of the parameters it edits, how it is filled from and written back
// to a parameters record page by page, the TIFF compression list, the
// coupling of the TIFF photometric and colour entries, the size texts and
// the number of palette entries the colour picker may show.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "imaging/io/formatregistry.h"
#include "imaging/io/ioparamtypes.h"
#include "imaging/model/messages.h"
#include "imaging/model/pixelformats.h"

namespace ie {

class TIOParamsVals;

// The working copy the dialog edits; written into the caller's record only
// by OK or Apply, and then only the fields of the page shown.
struct TIEPreviewsWork {
  int32_t JPEG_Quality = 80;
  int32_t JPEG_Photometric = ioJPEG_YCbCr;
  int32_t JPEG_DCTMethod = ioJPEG_ISLOW;
  bool JPEG_OptimalHuffman = false;
  int32_t JPEG_Smooth = 0;
  bool JPEG_Progressive = false;
  double J2000_Rate = 1.0;
  int32_t J2000_ColorSpace = ioJ2000_RGB;
  int32_t TIFF_Compression = ioTIFF_UNCOMPRESSED;
  int32_t TIFF_ImageIndex = 0;
  int32_t TIFF_PhotometInterpret = ioTIFF_RGB;
  int32_t TIFF_XPos = 0, TIFF_YPos = 0;
  std::string TIFF_DocumentName, TIFF_ImageDescription, TIFF_PageName;
  int32_t TIFF_PageNumber = 0, TIFF_PageCount = 0;
  int32_t TIFF_BitsPerSample = 8, TIFF_SamplesPerPixel = 3;
  bool TIFF_HasLZW = false;  // the TIFF LZW compressor is installed
  int32_t GIF_ImageIndex = 0, GIF_XPos = 0, GIF_YPos = 0, GIF_DelayTime = 0;
  bool GIF_FlagTranspColor = false;
  TRGB GIF_TranspColor{0, 0, 0};
  bool GIF_Interlaced = false;
  TRGB GIF_Background{0, 0, 0};
  int32_t GIF_BitsPerSample = 8;  // 1 to 8
  int32_t BMP_Compression = ioBMP_UNCOMPRESSED;
  int32_t BMP_BitsPerPixel = 3;  // entry: B/W, 16, 256, 16M, 16M (32bit)
  int32_t PCX_Compression = ioPCX_RLE;
  int32_t PCX_BitsPerPixel = 3;  // entry: B/W, 16, 256, 16M
  int32_t PNG_Colors = 2;        // entry: B/W, 256, 16M
  bool PNG_Interlaced = false;
  TRGB PNG_Background{0, 0, 0};
  int32_t PNG_Filter = 0;       // entry: None, Sub, Paeth
  int32_t PNG_Compression = 5;  // 0 to 9
  int32_t TGA_Colors = 2;
  TRGB TGA_Background{0, 0, 0};
  bool TGA_Compressed = false;
  std::string TGA_Name, TGA_Description;
};

// The working copy of Params. Values a control cannot show are brought into
// its range (GIF colours 1 to 8 bits, combo entries within their lists).
TIEPreviewsWork IEPreviewsWorkFrom(const TIOParamsVals& Params);
// OK/Apply: writes the fields of Page (ppJPEG ... ppJ2000) and its file type
// into Params; every other field stays.
void IEPreviewsWriteBack(TPreviewParam Page, const TIEPreviewsWork& W, TIOParamsVals& Params);
// The pages to show for Pages and a record of FileType (ppAUTO adds the
// type's own page); false when nothing is left to show.
bool IEPreviewsPages(TPreviewParams Pages, int32_t FileType, TPreviewParams& Shown);

// The TIFF compression entries; LZW only when its compressor is installed.
std::vector<std::string> IETIFFCompressionItems(bool WithLZW);
int32_t IETIFFCompressionToIndex(int32_t Compression, bool WithLZW);
int32_t IETIFFIndexToCompression(int32_t Index, bool WithLZW);

// (samples, bits) of the colour entries of the pages.
struct TIESamplesBits {
  int32_t Samples, Bits;
  bool operator==(const TIESamplesBits&) const = default;
};
// TIFF: B/W, 16, 256, 65,536, 16M; the CMYK photometric gives 4 x 8 bits.
TIESamplesBits IETIFFColors(int32_t Entry, int32_t Photometric);
// The TIFF colour entry of samples and bits (-1 when none fits).
int32_t IETIFFColorEntry(int32_t Samples, int32_t Bits);
// The colour entry the photometric entry allows: CMYK, YCbCr and CIELab
// need 16M; RGB, palette and mask refuse B/W; the grey ones take B/W for 1
// bit per sample and 256 otherwise.
int32_t IETIFFCoupleColors(int32_t Photometric, int32_t ColorEntry, int32_t Bits);
// BMP: B/W, 16, 256, 16M, 16M (32bit), both 16M entries 3 x 8 bits;
// PCX: the first four of these.
TIESamplesBits IEBMPColors(int32_t Entry);
// PNG and TGA: B/W, 256, 16M.
TIESamplesBits IEPNGColors(int32_t Entry);
// The simplified TIFF page: 2, 16, 256, 16M.
TIESamplesBits IETIFFSimpleColors(int32_t Entry);
int32_t IETIFFSimpleColorEntry(int32_t Samples, int32_t Bits);

// A size as the dialog writes it in Language: "30,000 bytes" below 102400,
// else the number of KB ("146 KB"); thousands grouped.
std::string IEPreviewSizeText(int64_t Bytes, TMsgLanguage Language = msEnglish);
// The entries the colour picker may show of a colour map of MapCount
// entries when the page asks for Wanted: never past the map.
int32_t IEPalettePickerEntries(int64_t Wanted, int32_t MapCount);

}  // namespace ie
