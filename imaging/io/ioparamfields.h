// The field table of the I/O parameters record: every value field of
// TIOParamsVals once, in declaration order, with its family, type, default and
// how its property writes. The record's declarations, its defaults, its copies
// and the descriptor list below are all generated from this one table, so the
// stored stream of the record and its access by keyword use the same list.
//
// Row macros (each table is expanded with four macros of the caller's):
//   F(Family, Type, Name, Default, Flags)        field fName, property Name;
//                                                the write stores the value
//   C(Family, Type, Name, Default, Flags)        the same, but the write
//                                                accessor is written by hand
//                                                (it mirrors other fields)
//   R(Family, Type, Name, Default, Flags)        read-only property
//   T(Family, Type, Name, Unset, Flags, Code)    an EXIF field whose write
//                                                keeps Code in EXIF_Tags
// Default is what SetDefaultParams (ResetEXIF for the EXIF family) gives,
// unless Flags holds iofKept. Owned objects, the colour map, the icon tables,
// the EXIF arrays and the LZW coder hooks are not value fields: the record
// declares them itself.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "imaging/io/exiffields.h"
#include "imaging/io/ioparamtypes.h"
#include "imaging/model/pixelformats.h"

namespace ie {

// The families of fields: the groups that the record's resets and copies
// treat one step at a time.
enum TIOParamsFamily : uint8_t {
  iopfGeneral,
  iopfTIFF,
  iopfDCX,
  iopfGIF,
  iopfJPEG,
  iopfJ2000,
  iopfPCX,
  iopfBMP,
  iopfICO,
  iopfCUR,
  iopfPNG,
  iopfTGA,
  iopfEXIF,    // EXIF and GPS values
  iopfFrames,  // video and media-file frames
  iopfPS,
  iopfPDF,
  iopfRAW,
  iopfBMPRAW,
  iopfPSD,
  iopfHDP,
  iopfXMP,
  iopfPublic  // public fields without a property of their own
};

// Flags of a row.
enum : uint32_t {
  iofKept = 1,      // the resets leave the field as it is
  iofNoAssign = 2,  // Assign does not copy the field
  iofWide = 4,      // text stored as UTF-16 (else 8-bit text)
  iofDate = 8       // a TDateTime
};

// clang-format off
#define IE_IOPARAMS_FIELDS(F, C, R, T) \
  F(iopfGeneral, int32_t, BitsPerSample, 8, 0) \
  F(iopfGeneral, WideString, FileName, "", iofWide) \
  F(iopfGeneral, int32_t, SamplesPerPixel, 3, 0) \
  F(iopfGeneral, int32_t, Width, 0, iofKept) \
  F(iopfGeneral, int32_t, Height, 0, iofKept) \
  C(iopfGeneral, int32_t, DpiX, 0, iofKept) \
  C(iopfGeneral, int32_t, DpiY, 0, iofKept) \
  F(iopfGeneral, int32_t, FileType, 0, 0) \
  C(iopfGeneral, int32_t, ImageIndex, 0, 0) \
  C(iopfGeneral, int32_t, ImageCount, 0, 0) \
  C(iopfGeneral, bool, GetThumbnail, false, 0) \
  F(iopfGeneral, bool, IsResource, false, 0) \
  C(iopfGeneral, bool, EnableAdjustOrientation, false, 0) \
  F(iopfGeneral, int32_t, OriginalWidth, 0, 0) \
  F(iopfGeneral, int32_t, OriginalHeight, 0, 0) \
  F(iopfTIFF, TIOTIFFCompression, TIFF_Compression, ioTIFF_UNCOMPRESSED, 0) \
  C(iopfTIFF, int32_t, TIFF_ImageIndex, 0, 0) \
  F(iopfTIFF, int32_t, TIFF_SubIndex, -1, 0) \
  F(iopfTIFF, TIOTIFFPhotometInterpret, TIFF_PhotometInterpret, ioTIFF_RGB, 0) \
  F(iopfTIFF, int32_t, TIFF_PlanarConf, 1, 0) \
  F(iopfTIFF, int32_t, TIFF_XPos, 0, 0) \
  F(iopfTIFF, int32_t, TIFF_YPos, 0, 0) \
  F(iopfTIFF, int32_t, TIFF_GetTile, -1, 0) \
  F(iopfTIFF, AnsiString, TIFF_DocumentName, "", 0) \
  F(iopfTIFF, AnsiString, TIFF_ImageDescription, "", 0) \
  F(iopfTIFF, AnsiString, TIFF_PageName, "", 0) \
  F(iopfTIFF, int32_t, TIFF_PageNumber, -1, 0) \
  F(iopfTIFF, int32_t, TIFF_PageCount, -1, 0) \
  C(iopfTIFF, int32_t, TIFF_Orientation, 1, 0) \
  F(iopfTIFF, bool, TIFF_EnableAdjustOrientation, false, 0) \
  F(iopfTIFF, int32_t, TIFF_JPEGQuality, 80, 0) \
  F(iopfTIFF, TIOJPEGColorspace, TIFF_JPEGColorSpace, ioJPEG_YCbCr, 0) \
  F(iopfTIFF, int32_t, TIFF_ZIPCompression, 1, 0) \
  C(iopfTIFF, int32_t, TIFF_ImageCount, 0, 0) \
  F(iopfTIFF, int32_t, TIFF_FillOrder, 1, 0) \
  F(iopfTIFF, TIOByteOrder, TIFF_ByteOrder, ioLittleEndian, 0) \
  C(iopfDCX, int32_t, DCX_ImageIndex, 0, 0) \
  F(iopfGIF, AnsiString, GIF_Version, "GIF89a", 0) \
  C(iopfGIF, int32_t, GIF_ImageIndex, 0, 0) \
  F(iopfGIF, int32_t, GIF_XPos, 0, 0) \
  F(iopfGIF, int32_t, GIF_YPos, 0, 0) \
  F(iopfGIF, int32_t, GIF_DelayTime, 0, 0) \
  F(iopfGIF, bool, GIF_FlagTranspColor, false, 0) \
  F(iopfGIF, TRGB, GIF_TranspColor, (TRGB{0, 0, 0}), 0) \
  F(iopfGIF, bool, GIF_Interlaced, false, 0) \
  F(iopfGIF, int32_t, GIF_WinWidth, 0, 0) \
  F(iopfGIF, int32_t, GIF_WinHeight, 0, 0) \
  F(iopfGIF, TRGB, GIF_Background, (TRGB{0, 0, 0}), 0) \
  F(iopfGIF, int32_t, GIF_Ratio, 0, 0) \
  F(iopfGIF, TIEGIFAction, GIF_Action, ioGIF_DrawBackground, 0) \
  C(iopfGIF, int32_t, GIF_ImageCount, 0, 0) \
  F(iopfJPEG, TIOJPEGColorspace, JPEG_ColorSpace, ioJPEG_YCbCr, 0) \
  F(iopfJPEG, int32_t, JPEG_Quality, 80, 0) \
  F(iopfJPEG, TIOJPEGDctMethod, JPEG_DCTMethod, ioJPEG_ISLOW, 0) \
  F(iopfJPEG, TIOJPEGCromaSubsampling, JPEG_CromaSubsampling, ioJPEG_HIGH, 0) \
  F(iopfJPEG, bool, JPEG_OptimalHuffman, false, 0) \
  F(iopfJPEG, int32_t, JPEG_Smooth, 0, 0) \
  F(iopfJPEG, bool, JPEG_Progressive, false, 0) \
  F(iopfJPEG, TIOJPEGScale, JPEG_Scale, ioJPEG_FULLSIZE, 0) \
  F(iopfJPEG, int32_t, JPEG_Scale_Used, 1, 0) \
  F(iopfJPEG, int32_t, JPEG_WarningTot, 0, iofKept | iofNoAssign) \
  F(iopfJPEG, int32_t, JPEG_WarningCode, 0, iofKept | iofNoAssign) \
  F(iopfJPEG, bool, JPEG_EnableAdjustOrientation, false, 0) \
  C(iopfJPEG, bool, JPEG_GetExifThumbnail, false, 0) \
  F(iopfJ2000, TIOJ2000ColorSpace, J2000_ColorSpace, ioJ2000_RGB, 0) \
  F(iopfJ2000, double, J2000_Rate, 1.0, 0) \
  F(iopfJ2000, TIOJ2000ScalableBy, J2000_ScalableBy, ioJ2000_Rate, 0) \
  F(iopfPCX, int32_t, PCX_Version, 5, 0) \
  F(iopfPCX, TIOPCXCompression, PCX_Compression, ioPCX_RLE, 0) \
  F(iopfBMP, TIOBMPVersion, BMP_Version, ioBMP_BM3, 0) \
  F(iopfBMP, TIOBMPCompression, BMP_Compression, ioBMP_UNCOMPRESSED, 0) \
  F(iopfBMP, bool, BMP_HandleTransparency, false, 0) \
  C(iopfICO, int32_t, ICO_ImageIndex, 0, 0) \
  F(iopfICO, TRGB, ICO_Background, (TRGB{255, 255, 255}), 0) \
  C(iopfCUR, int32_t, CUR_ImageIndex, 0, 0) \
  F(iopfCUR, int32_t, CUR_XHotSpot, 0, 0) \
  F(iopfCUR, int32_t, CUR_YHotSpot, 0, 0) \
  F(iopfCUR, TRGB, CUR_Background, (TRGB{255, 255, 255}), 0) \
  F(iopfPNG, bool, PNG_Interlaced, false, 0) \
  F(iopfPNG, TRGB, PNG_Background, (TRGB{0, 0, 0}), 0) \
  F(iopfPNG, TIOPNGFilter, PNG_Filter, ioPNG_FILTER_NONE, 0) \
  F(iopfPNG, int32_t, PNG_Compression, 5, 0) \
  F(iopfTGA, int32_t, TGA_XPos, 0, 0) \
  F(iopfTGA, int32_t, TGA_YPos, 0, 0) \
  F(iopfTGA, bool, TGA_Compressed, true, 0) \
  F(iopfTGA, AnsiString, TGA_Descriptor, "", 0) \
  F(iopfTGA, AnsiString, TGA_Author, "", 0) \
  F(iopfTGA, TDateTime, TGA_Date, IEDate(), iofDate) \
  F(iopfTGA, AnsiString, TGA_ImageName, "", 0) \
  F(iopfTGA, TRGB, TGA_Background, (TRGB{0, 0, 0}), 0) \
  F(iopfTGA, double, TGA_AspectRatio, 1.0, 0) \
  F(iopfTGA, double, TGA_Gamma, 2.2, 0) \
  F(iopfTGA, bool, TGA_GrayLevel, false, 0) \
  IE_IOPARAMS_EXIF_FIELDS(F, C, R, T) \
  C(iopfFrames, int32_t, AVI_FrameCount, 0, 0) \
  F(iopfFrames, double, AVI_FrameDelayTime, 0.0, 0) \
  C(iopfFrames, int32_t, MEDIAFILE_FrameCount, 0, 0) \
  F(iopfFrames, double, MEDIAFILE_FrameDelayTime, 0.0, iofKept | iofNoAssign) \
  F(iopfPS, int32_t, PS_PaperWidth, 595, 0) \
  F(iopfPS, int32_t, PS_PaperHeight, 842, 0) \
  F(iopfPS, TIOPSCompression, PS_Compression, ioPS_G4FAX, 0) \
  F(iopfPS, AnsiString, PS_Title, "No Title", 0) \
  F(iopfPDF, int32_t, PDF_PaperWidth, 595, 0) \
  F(iopfPDF, int32_t, PDF_PaperHeight, 842, 0) \
  F(iopfPDF, TIOPDFCompression, PDF_Compression, ioPDF_G4FAX, 0) \
  F(iopfPDF, AnsiString, PDF_Title, "", 0) \
  F(iopfPDF, AnsiString, PDF_Author, "", 0) \
  F(iopfPDF, AnsiString, PDF_Subject, "", 0) \
  F(iopfPDF, AnsiString, PDF_Keywords, "", 0) \
  F(iopfPDF, AnsiString, PDF_Creator, "", 0) \
  F(iopfPDF, AnsiString, PDF_Producer, "", 0) \
  F(iopfRAW, bool, RAW_HalfSize, false, 0) \
  F(iopfRAW, double, RAW_Gamma, 0.6, 0) \
  F(iopfRAW, double, RAW_Bright, 1.0, 0) \
  F(iopfRAW, double, RAW_RedScale, 1.0, 0) \
  F(iopfRAW, double, RAW_BlueScale, 1.0, 0) \
  F(iopfRAW, bool, RAW_QuickInterpolate, true, 0) \
  F(iopfRAW, bool, RAW_UseAutoWB, false, 0) \
  F(iopfRAW, bool, RAW_UseCameraWB, false, 0) \
  F(iopfRAW, bool, RAW_FourColorRGB, false, 0) \
  F(iopfRAW, AnsiString, RAW_Camera, "", 0) \
  F(iopfRAW, bool, RAW_GetExifThumbnail, false, 0) \
  F(iopfRAW, bool, RAW_AutoAdjustColors, false, 0) \
  F(iopfRAW, AnsiString, RAW_ExtraParams, "", 0) \
  F(iopfBMPRAW, TIOBMPRAWChannelOrder, BMPRAW_ChannelOrder, coRGB, 0) \
  F(iopfBMPRAW, TIOBMPRAWPlanes, BMPRAW_Planes, plInterleaved, 0) \
  F(iopfBMPRAW, int32_t, BMPRAW_RowAlign, 8, 0) \
  F(iopfBMPRAW, int32_t, BMPRAW_HeaderSize, 0, 0) \
  F(iopfBMPRAW, TIOBMPRAWDataFormat, BMPRAW_DataFormat, dfBinary, 0) \
  F(iopfPSD, bool, PSD_LoadLayers, false, 0) \
  F(iopfPSD, bool, PSD_ReplaceLayers, true, 0) \
  R(iopfPSD, bool, PSD_HasPremultipliedAlpha, false, 0) \
  F(iopfHDP, double, HDP_ImageQuality, 0.9, 0) \
  F(iopfHDP, bool, HDP_Lossless, false, 0) \
  F(iopfXMP, AnsiString, XMP_Info, "", 0) \
  F(iopfPublic, bool, IsNativePixelFormat, false, 0)
// clang-format on

class TIOParamsVals;

// The kinds of value a field holds, as the stored forms see them.
enum TIOParamsFieldKind : uint8_t {
  iofkInteger,  // 32-bit signed
  iofkBoolean,
  iofkDouble,
  iofkDateTime,  // a Double holding a TDateTime
  iofkEnum,      // the ordinal of a one-byte enumeration
  iofkAnsiString,
  iofkWideString,
  iofkRGB
};

// What a field's property does when written.
enum TIOParamsSetter : uint8_t {
  iosPlain,     // stores the value
  iosMirrored,  // stores it and changes other fields (or the attached view)
  iosTagged,    // stores it and keeps its code in EXIF_Tags
  iosReadOnly   // no write through the property
};

// One field's value, whatever its kind: integers, Booleans and enumeration
// ordinals as int64_t, Doubles and dates as double, texts as UTF-8.
using TIOParamsValue = std::variant<int64_t, double, std::string, TRGB>;

// The descriptor of one value field. Get reads the field; Store writes the
// field alone (as a stream load does); Set writes through the property, with
// its side effects (nullptr for a read-only property).
struct TIOParamsField {
  const char* Name;  // the property name: "DpiX", "EXIF_FNumber"
  TIOParamsFieldKind Kind;
  TIOParamsFamily Family;
  uint32_t Flags;  // iofKept ...
  TIOParamsSetter Setter;
  int32_t EXIFTag;  // the code kept in EXIF_Tags, or 0
  TIOParamsValue (*Get)(const TIOParamsVals& Params);
  void (*Store)(TIOParamsVals& Params, const TIOParamsValue& Value);
  void (*Set)(TIOParamsVals& Params, const TIOParamsValue& Value);
};

// Every value field of the record, in declaration order.
const std::vector<TIOParamsField>& IEIOParamsFields();
// The field of that property name (exact case), or nullptr.
const TIOParamsField* IEIOParamsFieldByName(const std::string& Name);
// The keywords of TIOParamsVals::GetProperty (with Settable, only those
// SetProperty takes), "COLORMAPITEM" standing for the palette entries.
std::vector<std::string> IEIOParamsKeywords(bool Settable);

}  // namespace ie
