// The parameters record by keyword: GetProperty and SetProperty.
//
// A keyword names one field of the field table (usually its property name in
// upper case), one element of an EXIF array, a palette entry ("COLORMAPITEM"
// and an index) or one of a few computed texts. The keyword list below is the
// public vocabulary and stays as it is, spellings included
// ("TIFF_PHOTOMETINTEPRET"); the values go through the field descriptors of
// ioparamfields.h.
#include <cctype>
#include <cmath>
#include <cstring>
#include <ctime>
#include <unordered_map>

#include "imaging/io/ioparams.h"
#include "imaging/io/redarazio.h"
#include "imaging/model/strutils.h"

namespace ie {

namespace {

// How SetProperty writes a keyword's field.
enum TKeywordWrite : uint8_t {
  kwProperty,  // through the property, with its side effects
  kwStore,     // the field alone
  kwReadOnly   // not at all (the keyword is unknown to SetProperty)
};

// What a keyword names besides a field of the table.
enum TKeywordSpecial : uint8_t {
  // The default for a row: the value is reached through the field's descriptor. A new enumerator
  // after this one needs its own case in GetProperty, or it reads as invalid, and one in
  // SetProperty if it is to be writable.
  kwsField,
  kwsFileTypeStr,
  kwsColorMapCount,
  kwsAborting,
  kwsCompressionStr,
  kwsPhotometStr,
  kwsISOSpeed,       // EXIF_ISOSpeedRatings(Index)
  kwsWhitePoint,     // EXIF_WhitePoint(Index)
  kwsYCbCrCoeff      // EXIF_YCbCrCoefficients(Index)
};

// Rows are filled by position, so the order of these members is part of the table's format. A row
// that stops after its first two entries gets kwProperty, a Default of 0 and kwsField.
struct TKeyword {
  const char* Key;
  const char* Field;  // property name of the field, nullptr: Key's spelling
  TKeywordWrite Write = kwProperty;
  // Used for integer, enum and floating-point fields only; TextValue ignores it for the other
  // kinds. It is a double so that one column serves both 8 for BITSPERSAMPLE and 0.9 for
  // HDP_IMAGEQUALITY, and integer fields cut it to int32_t.
  double Default = 0;  // for a value that does not convert
  TKeywordSpecial Special = kwsField;
  // Element number within the EXIF array; it has a meaning only in the ISO speed, white point and
  // YCbCr coefficient rows.
  int32_t Index = 0;
};

// clang-format off
const TKeyword kKeywords[] = {
  // General
  {"FILENAME", "FileName", kwReadOnly},
  {"FILETYPESTR", nullptr, kwReadOnly, 0, kwsFileTypeStr},
  {"FILETYPE", "FileType", kwReadOnly},
  {"BITSPERSAMPLE", "BitsPerSample", kwProperty, 8},
  {"SAMPLESPERPIXEL", "SamplesPerPixel", kwProperty, 8},
  {"WIDTH", "Width", kwProperty, 1},
  {"HEIGHT", "Height", kwProperty, 1},
  {"DPIX", "DpiX", kwProperty, 1},
  {"DPIY", "DpiY", kwProperty, 1},
  {"COLORMAPCOUNT", nullptr, kwReadOnly, 0, kwsColorMapCount},
  {"ISNATIVEPIXELFORMAT", "IsNativePixelFormat"},
  {"ENABLEADJUSTORIENTATION", "EnableAdjustOrientation"},
  {"ABORTING", nullptr, kwProperty, 0, kwsAborting},
  {"ORIGINALWIDTH", "OriginalWidth"},
  {"ORIGINALHEIGHT", "OriginalHeight"},
  {"IMAGEINDEX", "ImageIndex"},
  {"IMAGECOUNT", "ImageCount"},
  {"GETTHUMBNAIL", "GetThumbnail"},
  {"ISRESOURCE", "IsResource"},
  // TIFF
  {"TIFF_COMPRESSIONSTR", nullptr, kwReadOnly, 0, kwsCompressionStr},
  {"TIFF_COMPRESSION", "TIFF_Compression"},
  {"TIFF_IMAGEINDEX", "TIFF_ImageIndex"},
  {"TIFF_SUBINDEX", "TIFF_SubIndex", kwStore},
  {"TIFF_IMAGECOUNT", "TIFF_ImageCount", kwReadOnly},
  {"TIFF_JPEGQUALITY", "TIFF_JPEGQuality"},
  {"TIFF_ZIPCOMPRESSION", "TIFF_ZIPCompression"},
  {"TIFF_PHOTOMETINTEPRETSTR", nullptr, kwReadOnly, 0, kwsPhotometStr},
  {"TIFF_PHOTOMETINTEPRET", "TIFF_PhotometInterpret"},
  {"TIFF_PLANARCONF", "TIFF_PlanarConf"},
  {"TIFF_XPOS", "TIFF_XPos"},
  {"TIFF_YPOS", "TIFF_YPos"},
  {"TIFF_GETTILE", "TIFF_GetTile", kwProperty, -1},
  {"TIFF_DOCUMENTNAME", "TIFF_DocumentName"},
  {"TIFF_IMAGEDESCRIPTION", "TIFF_ImageDescription"},
  {"TIFF_PAGENAME", "TIFF_PageName"},
  {"TIFF_PAGENUMBER", "TIFF_PageNumber"},
  {"TIFF_PAGECOUNT", "TIFF_PageCount"},
  {"TIFF_JPEGCOLORSPACE", "TIFF_JPEGColorSpace"},
  {"TIFF_FILLORDER", "TIFF_FillOrder", kwProperty, 1},
  {"TIFF_ORIENTATION", "TIFF_Orientation", kwProperty, 1},
  {"TIFF_ENABLEADJUSTORIENTATION", "TIFF_EnableAdjustOrientation"},
  {"TIFF_BYTEORDER", "TIFF_ByteOrder", kwProperty, 1},
  // DCX, AVI and media files
  {"DCX_IMAGEINDEX", "DCX_ImageIndex"},
  {"AVI_FRAMECOUNT", "AVI_FrameCount"},
  {"AVI_FRAMEDELAYTIME", "AVI_FrameDelayTime"},
  {"MEDIAFILE_FRAMECOUNT", "MEDIAFILE_FrameCount"},
  {"MEDIAFILE_FRAMEDELAYTIME", "MEDIAFILE_FrameDelayTime"},
  // GIF
  {"GIF_VERSION", "GIF_Version"},
  {"GIF_IMAGEINDEX", "GIF_ImageIndex"},
  {"GIF_IMAGECOUNT", "GIF_ImageCount", kwReadOnly},
  {"GIF_XPOS", "GIF_XPos"},
  {"GIF_YPOS", "GIF_YPos"},
  {"GIF_DELAYTIME", "GIF_DelayTime"},
  {"GIF_TRANSPARENT", "GIF_FlagTranspColor"},
  {"GIF_TRANSPCOLOR", "GIF_TranspColor"},
  {"GIF_INTERLACED", "GIF_Interlaced"},
  {"GIF_WINWIDTH", "GIF_WinWidth"},
  {"GIF_WINHEIGHT", "GIF_WinHeight"},
  {"GIF_BACKGROUND", "GIF_Background"},
  {"GIF_RATIO", "GIF_Ratio"},
  // JPEG
  {"JPEG_COLORSPACE", "JPEG_ColorSpace"},
  {"JPEG_QUALITY", "JPEG_Quality"},
  {"JPEG_DCTMETHOD", "JPEG_DCTMethod"},
  {"JPEG_OPTIMALHUFFMAN", "JPEG_OptimalHuffman"},
  {"JPEG_SMOOTH", "JPEG_Smooth"},
  {"JPEG_PROGRESSIVE", "JPEG_Progressive"},
  {"JPEG_SCALE_USED", "JPEG_Scale_Used"},
  {"JPEG_SCALE", "JPEG_Scale"},
  {"JPEG_ENABLEADJUSTORIENTATION", "JPEG_EnableAdjustOrientation"},
  {"JPEG_GETEXIFTHUMBNAIL", "JPEG_GetExifThumbnail"},
  {"JPEG_WARNINGTOT", "JPEG_WarningTot"},
  {"JPEG_WARNINGCODE", "JPEG_WarningCode"},
  {"JPEG_ORIGINALWIDTH", "OriginalWidth"},
  {"JPEG_ORIGINALHEIGHT", "OriginalHeight"},
  {"JPEG_CROMASUBSAMPLING", "JPEG_CromaSubsampling", kwProperty, 1},
  // PCX, BMP and raw pixels
  {"PCX_VERSION", "PCX_Version"},
  {"PCX_COMPRESSION", "PCX_Compression"},
  {"BMP_VERSION", "BMP_Version"},
  {"BMP_COMPRESSION", "BMP_Compression"},
  {"BMP_HANDLETRANSPARENCY", "BMP_HandleTransparency"},
  {"BMPRAW_CHANNELORDER", "BMPRAW_ChannelOrder"},
  {"BMPRAW_PLANES", "BMPRAW_Planes"},
  {"BMPRAW_ROWALIGN", "BMPRAW_RowAlign", kwProperty, 8},
  {"BMPRAW_HEADERSIZE", "BMPRAW_HeaderSize"},
  {"BMPRAW_DATAFORMAT", "BMPRAW_DataFormat"},
  // Icons, cursors and PNG
  {"ICO_IMAGEINDEX", "ICO_ImageIndex"},
  {"ICO_BACKGROUND", "ICO_Background"},
  {"CUR_IMAGEINDEX", "CUR_ImageIndex"},
  {"CUR_XHOTSPOT", "CUR_XHotSpot"},
  {"CUR_YHOTSPOT", "CUR_YHotSpot"},
  {"CUR_BACKGROUND", "CUR_Background"},
  {"PNG_INTERLACED", "PNG_Interlaced"},
  {"PNG_BACKGROUND", "PNG_Background"},
  {"PNG_FILTER", "PNG_Filter"},
  {"PNG_COMPRESSION", "PNG_Compression", kwProperty, 1},
  // PSD and HD Photo
  {"PSD_LOADLAYERS", "PSD_LoadLayers"},
  {"PSD_REPLACELAYERS", "PSD_ReplaceLayers"},
  {"PSD_HASPREMULTIPLIEDALPHA", "PSD_HasPremultipliedAlpha", kwReadOnly},
  {"HDP_IMAGEQUALITY", "HDP_ImageQuality", kwProperty, 0.9},
  {"HDP_LOSSLESS", "HDP_Lossless"},
  // TGA
  {"TGA_XPOS", "TGA_XPos"},
  {"TGA_YPOS", "TGA_YPos"},
  {"TGA_COMPRESSED", "TGA_Compressed"},
  {"TGA_DESCRIPTOR", "TGA_Descriptor"},
  {"TGA_AUTHOR", "TGA_Author"},
  {"TGA_DATE", "TGA_Date"},
  {"TGA_IMAGENAME", "TGA_ImageName"},
  {"TGA_BACKGROUND", "TGA_Background"},
  {"TGA_ASPECTRATIO", "TGA_AspectRatio"},
  {"TGA_GAMMA", "TGA_Gamma"},
  {"TGA_GRAYLEVEL", "TGA_GrayLevel"},
  // JPEG 2000
  {"J2000_COLORSPACE", "J2000_ColorSpace"},
  {"J2000_RATE", "J2000_Rate"},
  {"J2000_SCALABLEBY", "J2000_ScalableBy"},
  // PostScript and PDF
  {"PS_PAPERWIDTH", "PS_PaperWidth", kwProperty, 595},
  {"PS_PAPERHEIGHT", "PS_PaperHeight", kwProperty, 842},
  {"PS_COMPRESSION", "PS_Compression"},
  {"PS_TITLE", "PS_Title"},
  {"PDF_PAPERWIDTH", "PDF_PaperWidth", kwProperty, 595},
  {"PDF_PAPERHEIGHT", "PDF_PaperHeight", kwProperty, 842},
  {"PDF_COMPRESSION", "PDF_Compression"},
  {"PDF_TITLE", "PDF_Title"},
  {"PDF_AUTHOR", "PDF_Author"},
  {"PDF_SUBJECT", "PDF_Subject"},
  {"PDF_KEYWORDS", "PDF_Keywords"},
  {"PDF_CREATOR", "PDF_Creator"},
  {"PDF_PRODUCER", "PDF_Producer"},
  // EXIF
  {"EXIF_HASEXIF", "EXIF_HasEXIFData", kwStore},
  {"EXIF_IMAGEDESCRIPTION", "EXIF_ImageDescription"},
  {"EXIF_MAKE", "EXIF_Make"},
  {"EXIF_MODEL", "EXIF_Model"},
  {"EXIF_ORIENTATION", "EXIF_Orientation"},
  {"EXIF_XRESOLUTION", "EXIF_XResolution"},
  {"EXIF_YRESOLUTION", "EXIF_YResolution"},
  {"EXIF_RESOLUTIONUNIT", "EXIF_ResolutionUnit", kwStore},
  {"EXIF_SOFTWARE", "EXIF_Software"},
  {"EXIF_DATETIME", "EXIF_DateTime"},
  {"EXIF_COPYRIGHT", "EXIF_Copyright"},
  {"EXIF_EXPOSURETIME", "EXIF_ExposureTime"},
  {"EXIF_FNUMBER", "EXIF_FNumber", kwProperty, -1},
  {"EXIF_EXPOSUREPROGRAM", "EXIF_ExposureProgram", kwProperty, -1},
  {"EXIF_EXIFVERSION", "EXIF_ExifVersion"},
  {"EXIF_DATETIMEORIGINAL", "EXIF_DateTimeOriginal"},
  {"EXIF_DATETIMEDIGITIZED", "EXIF_DateTimeDigitized"},
  {"EXIF_COMPRESSEDBITSPERPIXEL", "EXIF_CompressedBitsPerPixel"},
  {"EXIF_SHUTTERSPEEDVALUE", "EXIF_ShutterSpeedValue", kwProperty, -1},
  {"EXIF_APERTUREVALUE", "EXIF_ApertureValue", kwProperty, -1},
  {"EXIF_BRIGHTNESSVALUE", "EXIF_BrightnessValue", kwProperty, -1000},
  {"EXIF_EXPOSUREBIASVALUE", "EXIF_ExposureBiasValue", kwProperty, -1000},
  {"EXIF_MAXAPERTUREVALUE", "EXIF_MaxApertureValue", kwProperty, -1000},
  {"EXIF_SUBJECTDISTANCE", "EXIF_SubjectDistance", kwProperty, -1},
  {"EXIF_METERINGMODE", "EXIF_MeteringMode", kwProperty, -1},
  {"EXIF_LIGHTSOURCE", "EXIF_LightSource", kwProperty, -1},
  {"EXIF_FLASH", "EXIF_Flash", kwProperty, -1},
  {"EXIF_FOCALLENGTH", "EXIF_FocalLength", kwProperty, -1},
  {"EXIF_SUBSECTIME", "EXIF_SubsecTime"},
  {"EXIF_SUBSECTIMEORIGINAL", "EXIF_SubsecTimeOriginal"},
  {"EXIF_SUBSECTIMEDIGITIZED", "EXIF_SubsecTimeDigitized"},
  {"EXIF_FLASHPIXVERSION", "EXIF_FlashPixVersion"},
  {"EXIF_COLORSPACE", "EXIF_ColorSpace", kwProperty, -1},
  {"EXIF_EXIFIMAGEWIDTH", "EXIF_ExifImageWidth"},
  {"EXIF_EXIFIMAGEHEIGHT", "EXIF_ExifImageHeight"},
  {"EXIF_RELATEDSOUNDFILE", "EXIF_RelatedSoundFile"},
  {"EXIF_FOCALPLANEXRESOLUTION", "EXIF_FocalPlaneXResolution", kwProperty, -1},
  {"EXIF_FOCALPLANEYRESOLUTION", "EXIF_FocalPlaneYResolution", kwProperty, -1},
  {"EXIF_FOCALPLANERESOLUTIONUNIT", "EXIF_FocalPlaneResolutionUnit", kwProperty, -1},
  {"EXIF_EXPOSUREINDEX", "EXIF_ExposureIndex", kwProperty, -1},
  {"EXIF_SENSINGMETHOD", "EXIF_SensingMethod", kwProperty, -1},
  {"EXIF_FILESOURCE", "EXIF_FileSource", kwProperty, -1},
  {"EXIF_SCENETYPE", "EXIF_SceneType", kwProperty, -1},
  {"EXIF_USERCOMMENT", "EXIF_UserComment"},
  {"EXIF_USERCOMMENTCODE", "EXIF_UserCommentCode"},
  {"EXIF_EXPOSUREMODE", "EXIF_ExposureMode", kwStore, -1},
  {"EXIF_WHITEBALANCE", "EXIF_WhiteBalance", kwStore, -1},
  {"EXIF_DIGITALZOOMRATIO", "EXIF_DigitalZoomRatio", kwStore, -1},
  {"EXIF_FOCALLENGTHIN35MMFILM", "EXIF_FocalLengthIn35mmFilm", kwStore, -1},
  {"EXIF_SCENECAPTURETYPE", "EXIF_SceneCaptureType", kwStore, -1},
  {"EXIF_GAINCONTROL", "EXIF_GainControl", kwStore, -1},
  {"EXIF_CONTRAST", "EXIF_Contrast", kwStore, -1},
  {"EXIF_SATURATION", "EXIF_Saturation", kwStore, -1},
  {"EXIF_SHARPNESS", "EXIF_Sharpness", kwStore, -1},
  {"EXIF_SUBJECTDISTANCERANGE", "EXIF_SubjectDistanceRange", kwStore, -1},
  {"EXIF_IMAGEUNIQUEID", "EXIF_ImageUniqueID"},
  {"EXIF_ARTIST", "EXIF_Artist"},
  {"EXIF_ISOSPEEDRATINGS0", nullptr, kwStore, 0, kwsISOSpeed, 0},
  {"EXIF_ISOSPEEDRATINGS1", nullptr, kwStore, 0, kwsISOSpeed, 1},
  {"EXIF_XPRATING", "EXIF_XPRating", kwStore, -1},
  {"EXIF_XPTITLE", "EXIF_XPTitle"},
  {"EXIF_XPCOMMENT", "EXIF_XPComment"},
  {"EXIF_XPAUTHOR", "EXIF_XPAuthor"},
  {"EXIF_XPKEYWORDS", "EXIF_XPKeywords"},
  {"EXIF_XPSUBJECT", "EXIF_XPSubject"},
  {"EXIF_WHITEPOINT0", nullptr, kwStore, 0, kwsWhitePoint, 0},
  {"EXIF_WHITEPOINT1", nullptr, kwStore, 0, kwsWhitePoint, 1},
  {"EXIF_YCBCRCOEFFICIENTS0", nullptr, kwStore, 0, kwsYCbCrCoeff, 0},
  {"EXIF_YCBCRCOEFFICIENTS1", nullptr, kwStore, 0, kwsYCbCrCoeff, 1},
  {"EXIF_YCBCRCOEFFICIENTS2", nullptr, kwStore, 0, kwsYCbCrCoeff, 2},
  {"EXIF_YCBCRPOSITIONING", "EXIF_YCbCrPositioning", kwStore},
  // GPS: through the properties, which mark the tag as given (so that a
  // value of 0 is written, as its reference is).
  {"EXIF_GPSVERSIONID", "EXIF_GPSVersionID"},
  {"EXIF_GPSLATITUDEREF", "EXIF_GPSLatitudeRef"},
  {"EXIF_GPSLATITUDEDEGREES", "EXIF_GPSLatitudeDegrees"},
  {"EXIF_GPSLATITUDEMINUTES", "EXIF_GPSLatitudeMinutes"},
  {"EXIF_GPSLATITUDESECONDS", "EXIF_GPSLatitudeSeconds"},
  {"EXIF_GPSLONGITUDEREF", "EXIF_GPSLongitudeRef"},
  {"EXIF_GPSLONGITUDEDEGREES", "EXIF_GPSLongitudeDegrees"},
  {"EXIF_GPSLONGITUDEMINUTES", "EXIF_GPSLongitudeMinutes"},
  {"EXIF_GPSLONGITUDESECONDS", "EXIF_GPSLongitudeSeconds"},
  {"EXIF_GPSALTITUDEREF", "EXIF_GPSAltitudeRef"},
  {"EXIF_GPSALTITUDE", "EXIF_GPSAltitude"},
  {"EXIF_GPSTIMESTAMPHOUR", "EXIF_GPSTimeStampHour"},
  {"EXIF_GPSTIMESTAMPMINUTE", "EXIF_GPSTimeStampMinute"},
  {"EXIF_GPSTIMESTAMPSECOND", "EXIF_GPSTimeStampSecond"},
  {"EXIF_GPSSATELLITES", "EXIF_GPSSatellites"},
  {"EXIF_GPSSTATUS", "EXIF_GPSStatus"},
  {"EXIF_GPSMEASUREMODE", "EXIF_GPSMeasureMode"},
  {"EXIF_GPSDOP", "EXIF_GPSDOP"},
  {"EXIF_GPSSPEEDREF", "EXIF_GPSSpeedRef"},
  {"EXIF_GPSSPEED", "EXIF_GPSSpeed"},
  {"EXIF_GPSTRACKREF", "EXIF_GPSTrackRef"},
  {"EXIF_GPSTRACK", "EXIF_GPSTrack"},
  {"EXIF_GPSIMGDIRECTIONREF", "EXIF_GPSImgDirectionRef"},
  {"EXIF_GPSIMGDIRECTION", "EXIF_GPSImgDirection"},
  {"EXIF_GPSMAPDATUM", "EXIF_GPSMapDatum"},
  {"EXIF_GPSDESTLATITUDEREF", "EXIF_GPSDestLatitudeRef"},
  {"EXIF_GPSDESTLATITUDEDEGREES", "EXIF_GPSDestLatitudeDegrees"},
  {"EXIF_GPSDESTLATITUDEMINUTES", "EXIF_GPSDestLatitudeMinutes"},
  {"EXIF_GPSDESTLATITUDESECONDS", "EXIF_GPSDestLatitudeSeconds"},
  {"EXIF_GPSDESTLONGITUDEREF", "EXIF_GPSDestLongitudeRef"},
  {"EXIF_GPSDESTLONGITUDEDEGREES", "EXIF_GPSDestLongitudeDegrees"},
  {"EXIF_GPSDESTLONGITUDEMINUTES", "EXIF_GPSDestLongitudeMinutes"},
  {"EXIF_GPSDESTLONGITUDESECONDS", "EXIF_GPSDestLongitudeSeconds"},
  {"EXIF_GPSDESTBEARINGREF", "EXIF_GPSDestBearingRef"},
  {"EXIF_GPSDESTBEARING", "EXIF_GPSDestBearing"},
  {"EXIF_GPSDESTDISTANCEREF", "EXIF_GPSDestDistanceRef"},
  {"EXIF_GPSDESTDISTANCE", "EXIF_GPSDestDistance"},
  {"EXIF_GPSDATESTAMP", "EXIF_GPSDateStamp"},
  // Camera RAW
  {"RAW_HALFSIZE", "RAW_HalfSize"},
  {"RAW_GAMMA", "RAW_Gamma"},
  {"RAW_BRIGHT", "RAW_Bright"},
  {"RAW_REDSCALE", "RAW_RedScale"},
  {"RAW_BLUESCALE", "RAW_BlueScale"},
  {"RAW_QUICKINTERPOLATE", "RAW_QuickInterpolate"},
  {"RAW_USEAUTOWB", "RAW_UseAutoWB"},
  {"RAW_USECAMERAWB", "RAW_UseCameraWB"},
  {"RAW_FOURCOLORRGB", "RAW_FourColorRGB"},
  {"RAW_CAMERA", "RAW_Camera"},
  {"RAW_GETEXIFTHUMBNAIL", "RAW_GetExifThumbnail"},
  {"RAW_AUTOADJUSTCOLORS", "RAW_AutoAdjustColors"},
  {"RAW_EXTRAPARAMS", "RAW_ExtraParams"},
  // XMP
  {"XMP_INFO", "XMP_Info"},
};
// clang-format on

const char* const kCompressionWords[] = {"UNCOMPRESSED", "CCITT1D", "G3FAX1D", "G3FAX2D", "G4FAX", "LZW",
                                         "OLDJPEG",      "JPEG",    "PACKBITS", "ZIP",    "DEFLATE"};
// The position of a word is the numeric value of fTIFF_PhotometInterpret that it stands for, so
// words may be added at the end but not reordered. The compression words above follow the same
// rule with fTIFF_Compression.
const char* const kPhotometWords[] = {"WB", "BW", "RGB", "RGBPAL", "TRANSPMASK", "CMYK", "YCBCR", "CIELAB"};

// GetProperty returns this as ordinary text, so it is the caller's only sign that a keyword or
// palette index was not found.
const char* const kInvalid = "INVALID PROPERTY";
// Must be upper case, because it is compared with keywords that Normalise has already put in upper
// case.
const char* const kColorMapItem = "COLORMAPITEM";

// The keyword after normalisation: control characters out, upper case.
std::string Normalise(const std::string& Prop) {
  std::string s = IERemoveControlCharsW(Prop);
  // The cast to unsigned char is needed because toupper is undefined for negative values other
  // than EOF, which a plain char can hold for bytes above 127.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The keyword row and its field descriptor (nullptr for the special rows).
struct TResolved {
  // Both pointers stay null for a keyword that is not in the table. Key set with a null Field is a
  // row without a descriptor, so callers have to test Key first and Field separately.
  const TKeyword* Key = nullptr;
  const TIOParamsField* Field = nullptr;
};

// Key must already be normalised, since the lookup is an exact match. The map is built on the
// first call, and the language guarantees a single initialisation even when several threads arrive
// together. Later calls cost one hash lookup. The Key pointers stay valid because kKeywords has
// static storage.
TResolved Resolve(const std::string& Key) {
  static const std::unordered_map<std::string, TResolved> table = [] {
    std::unordered_map<std::string, TResolved> m;
    for (const TKeyword& k : kKeywords) {
      // A row with a null field name gets no descriptor. Those rows are served by their Special
      // case instead.
      TResolved r{&k, k.Field ? IEIOParamsFieldByName(k.Field) : nullptr};
      // emplace keeps the first entry, so if a keyword were listed twice the earlier row would
      // win.
      m.emplace(k.Key, r);
    }
    return m;
  }();
  const auto it = table.find(Key);
  return it == table.end() ? TResolved{} : it->second;
}

// The palette index named by "COLORMAPITEM<n>", or -1 for another keyword.
int32_t ColorMapIndex(const std::string& Key) {
  // A key shorter than the prefix compares as unequal, so no length check is needed. COLORMAPCOUNT
  // differs from the prefix at its ninth letter and goes on to the keyword table.
  if (Key.compare(0, std::strlen(kColorMapItem), kColorMapItem) != 0) return -1;
  // "COLORMAPITEM12" gives 12. A suffix that does not convert falls back to 0, the first palette
  // entry.
  const int32_t i = IEStrToIntDefA(Key.substr(std::strlen(kColorMapItem)), 0);
  // Returning the negative number itself would look like "another keyword" to the callers.
  // INT32_MAX keeps them in their palette branch, where the test against fColorMapCount turns it
  // down: "COLORMAPITEM-3" becomes 2147483647, which is past the end of any palette.
  return i < 0 ? INT32_MAX : i;  // a negative index names no entry
}

// The date part of D in the locale's short date form, and back.
std::string DateToText(TDateTime D) {
  // Rounding down removes the time of day, for dates before day 0 as well: 25570.75 becomes 25570.
  const double days = std::floor(D);
  // Day 25569 is 1970-01-01, the start of Unix time. Day 25570 thus gives 1 * 86400 seconds, which
  // is 1970-01-02.
  const std::time_t t = static_cast<std::time_t>((days - 25569.0) * 86400.0);
  std::tm tm{};
  // The conversion stays in UTC to match timegm in TextToDate; a local-time conversion could move
  // midnight to the neighbouring day.
  gmtime_r(&t, &tm);
  char buf[64];
  // %x follows the LC_TIME locale of the process, so the text can be read back only under the same
  // date format. In the C locale day 25570 gives "01/02/70". Should the text not fit in buf,
  // strftime returns 0 and the result is empty.
  const size_t n = std::strftime(buf, sizeof buf, "%x", &tm);
  return std::string(buf, n);
}

// D is written only on success, so a caller's value survives a text that does not parse.
bool TextToDate(const std::string& S, TDateTime& D) {
  // The zeroed structure matters: strptime fills in just the parts that the format names, and
  // timegm also reads the hours, minutes and seconds.
  std::tm tm{};
  const char* end = strptime(S.c_str(), "%x", &tm);
  // The whole text has to be consumed. A valid date followed by anything else, such as a time, is
  // refused.
  if (end == nullptr || *end != '\0') return false;
  const std::time_t t = timegm(&tm);
  // The reverse of DateToText: 86400 seconds is 1 day, plus 25569 gives 25570.
  D = std::floor(static_cast<double>(t) / 86400.0) + 25569.0;
  return true;
}

// The cast gives nullptr when the record has no owner or when the owner is not a TRedarAzIO, so
// callers must test the result before using it.
TRedarAzIO* OwnerIO(const TIOParamsVals& P) { return dynamic_cast<TRedarAzIO*>(P.RedarAzIO()); }

// F.Kind decides which alternative of V is read: int64_t for booleans, integers and enums, double
// for floating-point values and dates, std::string for both string kinds, and TRGB for colours. A
// descriptor whose Get delivers another alternative than its Kind implies makes std::get throw
// std::bad_variant_access.
std::string ValueText(const TIOParamsField& F, const TIOParamsValue& V) {
  switch (F.Kind) {
    case iofkBoolean: return IEBoolToStrW(std::get<int64_t>(V) != 0);
    case iofkInteger:
    case iofkEnum: return IEIntToStrA(std::get<int64_t>(V));
    case iofkDouble: return IEFloatToStrW(std::get<double>(V));
    case iofkDateTime: return DateToText(std::get<double>(V));
    case iofkAnsiString:
    case iofkWideString: return std::get<std::string>(V);
    case iofkRGB: return IERGBToStrW(std::get<TRGB>(V));
  }
  // Reached only when Kind matches none of the cases above.
  return {};
}

// The value Text converts to for field F; false when it leaves the field as
// it is (a date that does not parse).
bool TextValue(const TIOParamsField& F, const std::string& Text, double Default, TIOParamsValue& V) {
  // V must receive the same alternative that ValueText reads for this kind, because the
  // descriptor's Set or Store gets it next. A new kind therefore needs a case in both functions.
  switch (F.Kind) {
    case iofkBoolean: V = int64_t(IEStrToBoolW(Text) ? 1 : 0); return true;
    case iofkInteger:
    // For TIFF_GETTILE, whose Default is -1, a text that is no number gives -1. The value is
    // widened to int64_t because integers, enums and booleans share that alternative.
    case iofkEnum: V = int64_t(IEStrToIntDefA(Text, static_cast<int32_t>(Default))); return true;
    case iofkDouble: V = IEStrToFloatDefW(Text, Default); return true;
    case iofkDateTime: {
      TDateTime d = 0;
      // This is the one kind that can refuse a text. There is no default date to fall back on, so
      // the field keeps its old value.
      if (!TextToDate(Text, d)) return false;
      V = d;
      return true;
    }
    case iofkAnsiString:
    case iofkWideString: V = Text; return true;
    case iofkRGB: {
      // Starting from black gives c a defined value even if the conversion does not fill it in.
      TRGB c{0, 0, 0};
      IEStrToRGBW(Text, c);
      V = c;
      return true;
    }
  }
  return false;
}

}  // namespace

// The keyword is normalised, tried as a palette entry, and then looked up in the table. Palette
// entries come first because their index is part of the keyword, so they cannot be rows of the
// table.
std::string TIOParamsVals::GetProperty(const std::string& Prop) {
  const std::string key = Normalise(Prop);
  if (const int32_t i = ColorMapIndex(key); i >= 0) {
    // Valid indexes run from 0 to fColorMapCount - 1: with 256 colours, COLORMAPITEM255 is the
    // last entry and COLORMAPITEM256 is invalid. This also catches the INT32_MAX that stands for a
    // negative index.
    if (fColorMap == nullptr || i >= fColorMapCount) return kInvalid;
    return IERGBToStrW(fColorMap[i]);
  }
  const TResolved r = Resolve(key);
  if (r.Key == nullptr) return kInvalid;
  switch (r.Key->Special) {
    // A row whose field name finds no descriptor reads as invalid instead of dereferencing a null
    // pointer.
    case kwsField: return r.Field ? ValueText(*r.Field, r.Field->Get(*this)) : kInvalid;
    case kwsFileTypeStr: return FileTypeStr();
    case kwsColorMapCount: return IEIntToStrA(fColorMapCount);
    case kwsAborting: {
      const TRedarAzIO* io = OwnerIO(*this);
      // Without a TRedarAzIO as owner there is nothing to abort, so the keyword reads as false.
      return IEBoolToStrW(io != nullptr && io->Aborting());
    }
    case kwsCompressionStr: {
      // Taking the value as unsigned lets one comparison cover both ends, since a negative number
      // turns into a very large one. 7 gives "JPEG" and 10 "DEFLATE", while 11 is past the list
      // and gives "UNKNOWN".
      const unsigned v = fTIFF_Compression;
      return v < std::size(kCompressionWords) ? kCompressionWords[v] : "UNKNOWN";
    }
    case kwsPhotometStr: {
      // The same unsigned check as for the compression: 5 gives "CMYK", and 8 is past the end and
      // gives "UNKNOWN".
      const unsigned v = fTIFF_PhotometInterpret;
      return v < std::size(kPhotometWords) ? kPhotometWords[v] : "UNKNOWN";
    }
    // An element that was never set reads as its unset value, 0 here and -1 for the two
    // floating-point arrays below, and not as an invalid property.
    case kwsISOSpeed: return IEIntToStrA(EXIF_ISOSpeedRatings(r.Key->Index));
    case kwsWhitePoint: return IEFloatToStrW(EXIF_WhitePoint(r.Key->Index));
    case kwsYCbCrCoeff: return IEFloatToStrW(EXIF_YCbCrCoefficients(r.Key->Index));
  }
  return kInvalid;
}

// Nothing is reported back. Unknown and read-only keywords, palette indexes out of range and dates
// that do not parse all leave the record unchanged.
void TIOParamsVals::SetProperty(const std::string& Prop, const std::string& Value) {
  const std::string key = Normalise(Prop);
  // The value is stripped in the same way as the keyword but keeps its case. String fields
  // therefore store the stripped text, not the exact Value.
  const std::string text = IERemoveControlCharsW(Value);
  if (const int32_t i = ColorMapIndex(key); i >= 0) {
    // Writing replaces existing entries only; it neither creates a palette nor makes it longer.
    if (fColorMap == nullptr || i >= fColorMapCount) return;
    TRGB c{0, 0, 0};
    IEStrToRGBW(text, c);
    fColorMap[i] = c;
    return;
  }
  const TResolved r = Resolve(key);
  // Key is tested first because an unknown keyword has no row whose Write could be read.
  if (r.Key == nullptr || r.Key->Write == kwReadOnly) return;
  switch (r.Key->Special) {
    case kwsField: {
      if (r.Field == nullptr) return;
      TIOParamsValue v;
      // The text is converted before anything is written, so a refused value leaves the field and
      // its side effects alone.
      if (!TextValue(*r.Field, text, r.Key->Default, v)) return;
      // EXIF_CONTRAST is a kwStore row and changes only the field, while EXIF_FLASH goes through
      // Set. A descriptor without a setter also uses Store, as calling its null Set would crash.
      if (r.Key->Write == kwStore || r.Field->Set == nullptr)
        r.Field->Store(*this, v);
      else
        r.Field->Set(*this, v);
      return;
    }
    case kwsAborting:
      if (TRedarAzIO* io = OwnerIO(*this)) io->SetAborting(IEStrToBoolW(text));
      return;
    // These array rows do not use their Default column: the fallback is the literal 0 in each
    // call. For the ISO speed this equals the unset value, so a text that does not convert clears
    // the element.
    case kwsISOSpeed: SetEXIF_ISOSpeedRatings(r.Key->Index, IEStrToIntDefA(text, 0)); return;
    // The unset value of this array is -1, so writing "-1" is what clears an element; 0 counts as
    // a value that was given.
    case kwsWhitePoint: SetEXIF_WhitePoint(r.Key->Index, IEStrToFloatDefW(text, 0)); return;
    case kwsYCbCrCoeff: SetEXIF_YCbCrCoefficients(r.Key->Index, IEStrToFloatDefW(text, 0)); return;
    // The remaining specials are computed texts and counts. Their rows are kwReadOnly, so the
    // check above has already returned for them.
    default: return;
  }
}

// With Settable true, the list leaves out the keywords that SetProperty ignores as read-only;
// otherwise it holds the whole table in table order.
std::vector<std::string> IEIOParamsKeywords(bool Settable) {
  // The palette keyword is no row of the table, so it is put in by hand. It appears without an
  // index, which the caller has to append.
  std::vector<std::string> out{kColorMapItem};
  for (const TKeyword& k : kKeywords)
    if (!Settable || k.Write != kwReadOnly) out.emplace_back(k.Key);
  return out;
}

}  // namespace ie
