// The TIFF reader (see tiffread.h): directory selection, the tags of the
// page, EXIF and GPS directories into the parameters record, the choice of
// pixel format and alpha, and the hand-off to the strip and tile decoders.
#include "imaging/formats/tiff/tiffread.h"
#include "imaging/formats/tiff/tiffwrite.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "imaging/formats/codecframe.h"
#include "imaging/formats/tiff/ccitt.h"
#include "imaging/formats/tiff/tiffdecode_p.h"
#include "imaging/formats/tiff/tiffexif_p.h"
#include "imaging/formats/tiff/tiffifd.h"
#include "imaging/formats/tiff/tifflzw.h"
#include "imaging/io/codechooks.h"
#include "imaging/io/exifblocks.h"
#include "imaging/io/ioparamfields.h"
#include "imaging/io/ioparams.h"
#include "imaging/io/jpegmarkers.h"
#include "imaging/model/geometry.h"
#include "imaging/model/iebitmap.h"
#include "imaging/model/iemask.h"
#include "imaging/model/libinit.h"
#include "platform/core/codepages.h"

namespace ie {

namespace {

std::string Str(const TTIFFEnv& E, uint16_t Tag) {
  std::string s;
  IEGetTIFFString(E, Tag, true, s);
  return s;
}

std::string Mini(const TTIFFEnv& E, uint16_t Tag) {
  std::string s;
  IEGetTIFFMiniString(E, Tag, s);
  return s;
}

// A string of up to 4 bytes keeps its NUL bytes; a longer one is cut there.
std::string ExifStr(const TTIFFEnv& E, uint16_t Tag) {
  return IEGetTIFFTagLength(E, Tag) <= 4 ? Mini(E, Tag) : Str(E, Tag);
}

std::string Wide(const TTIFFEnv& E, uint16_t Tag) {
  std::u16string w;
  IEGetTIFFWideString(E, Tag, w);
  return plat::Utf16ToUtf8(w);
}

// Writes a field without its setter's side effects.
void StoreField(TIOParamsVals& P, const char* Name, double Value) {
  if (const TIOParamsField* f = IEIOParamsFieldByName(Name)) f->Store(P, TIOParamsValue(Value));
}

TIOTIFFCompression CompressionOf(int32_t Compression, int32_t T4Options) {
  switch (Compression) {
    case 1: return ioTIFF_UNCOMPRESSED;
    case 2: return ioTIFF_CCITT1D;
    case 3: return (T4Options & 1) ? ioTIFF_G3FAX2D : ioTIFF_G3FAX1D;
    case 4: return ioTIFF_G4FAX;
    case 5: return ioTIFF_LZW;
    case 6: return ioTIFF_OLDJPEG;
    case 7: return ioTIFF_JPEG;
    case 8: return ioTIFF_DEFLATE;
    case 32773: return ioTIFF_PACKBITS;
    case 32946: return ioTIFF_ZIP;
    default: return ioTIFF_UNKNOWN;
  }
}

void ReadExifDirectory(const TTIFFEnv& E, TIOParamsVals& P) {
  auto R = [&](uint16_t t, double d) { return IEGetTIFFRational(E, t, d); };
  auto I = [&](uint16_t t, int32_t d) { return IEGetTIFFInteger(E, t, d); };
  P.SetEXIF_ExposureTime(R(33434, -1));
  P.SetEXIF_FNumber(R(33437, -1));
  P.SetEXIF_ExposureProgram(I(34850, -1));
  P.SetEXIF_ISOSpeedRatings(0, IEGetTIFFIntegerIndexed(E, 34855, 0, 0));
  P.SetEXIF_ISOSpeedRatings(1, IEGetTIFFIntegerIndexed(E, 34855, 1, 0));
  P.SetEXIF_ExifVersion(Mini(E, 36864));
  P.SetEXIF_DateTimeOriginal(ExifStr(E, 36867));
  P.SetEXIF_DateTimeDigitized(ExifStr(E, 36868));
  P.SetEXIF_CompressedBitsPerPixel(R(37122, 0));
  P.SetEXIF_ShutterSpeedValue(R(37377, -1));
  P.SetEXIF_ApertureValue(R(37378, -1));
  P.SetEXIF_BrightnessValue(R(37379, -1000));
  P.SetEXIF_ExposureBiasValue(R(37380, -1000));
  P.SetEXIF_MaxApertureValue(R(37381, -1000));
  P.SetEXIF_SubjectDistance(R(37382, -1));
  P.SetEXIF_MeteringMode(I(37383, -1));
  P.SetEXIF_LightSource(I(37384, -1));
  P.SetEXIF_Flash(I(37385, -1));
  P.SetEXIF_FocalLength(R(37386, -1));
  // The maker note, parsed in its maker's layout (its offsets may count from
  // the TIFF header, so it needs its own offset).
  // It is read from the block, with what its offsets reach beyond it.
  if (TIETagsHandler* note = P.EXIF_MakerNote()) {
    note->Clear();
    const int32_t at = IEFindTIFFTag(37500, E);
    if (at >= 0 && E.IFD[static_cast<size_t>(at)].DataNum > 4) {
      TIEMakerNoteSource block;
      block.Size = std::max<int64_t>(E.Stream->Size() - E.StreamBase, 0);
      block.Read = [&E](int64_t Position, uint8_t* Out, int64_t Count) {
        return IETIFFReadAt(E, Position, Out, Count) == Count;
      };
      const TTIFFTAG& t = E.IFD[static_cast<size_t>(at)];
      note->ReadFromBlock(block, t.DataPos, t.DataNum, E.Intel);
    }
  }
  // The user comment: an 8-byte character code, then the text.
  std::vector<uint8_t> uc;
  if (IEGetTIFFRawData(E, 37510, uc) && uc.size() > 8) {
    std::string code(uc.begin(), uc.begin() + 8);
    P.SetEXIF_UserCommentCode(code);
    std::string text(uc.begin() + 8, uc.end());
    // The terminating zero that writers add is not part of the text.
    if (code == std::string("UNICODE\0", 8)) {
      if (text.size() & 1) text.push_back('\0');
      // UTF-16 in the block's byte order (or in the other one, where a
      // writer put it so), read as little-endian.
      auto* units = reinterpret_cast<uint8_t*>(text.data());
      if (!IEUnicodeCommentLittle(units, text.size(), E.Intel)) IESwapUnicodeText(units, text.size());
      while (text.size() >= 2 && text[text.size() - 1] == 0 && text[text.size() - 2] == 0) text.resize(text.size() - 2);
      P.SetEXIF_UserComment(plat::Utf16LEBytesToUtf8(text));
    } else {
      while (!text.empty() && text.back() == 0) text.pop_back();
      P.SetEXIF_UserComment(plat::AnsiToUtf8(text));
    }
  } else if (IEFindTIFFTag(37510, E) >= 0) {
    P.SetEXIF_UserCommentCode(std::string("UNICODE\0", 8));
    P.SetEXIF_UserComment("");
  }
  P.SetEXIF_SubsecTime(ExifStr(E, 37520));
  P.SetEXIF_SubsecTimeOriginal(ExifStr(E, 37521));
  P.SetEXIF_SubsecTimeDigitized(ExifStr(E, 37522));
  P.SetEXIF_FlashPixVersion(Mini(E, 40960));
  P.SetEXIF_ColorSpace(I(40961, -1));
  P.SetEXIF_ExifImageWidth(I(40962, 0));
  P.SetEXIF_ExifImageHeight(I(40963, 0));
  P.SetEXIF_RelatedSoundFile(ExifStr(E, 40964));
  P.SetEXIF_FocalPlaneXResolution(R(41486, -1));
  P.SetEXIF_FocalPlaneYResolution(R(41487, -1));
  P.SetEXIF_FocalPlaneResolutionUnit(I(41488, -1));
  P.SetEXIF_ExposureIndex(R(41493, -1));
  P.SetEXIF_SensingMethod(I(41495, -1));
  P.SetEXIF_FileSource(I(41728, -1));
  P.SetEXIF_SceneType(I(41729, -1));
  P.SetEXIF_ExposureMode(I(41986, -1));
  P.SetEXIF_WhiteBalance(I(41987, -1));
  P.SetEXIF_DigitalZoomRatio(R(41988, -1));
  P.SetEXIF_FocalLengthIn35mmFilm(I(41989, -1));
  P.SetEXIF_SceneCaptureType(I(41990, -1));
  P.SetEXIF_GainControl(I(41991, -1));
  P.SetEXIF_Contrast(I(41992, -1));
  P.SetEXIF_Saturation(I(41993, -1));
  P.SetEXIF_Sharpness(I(41994, -1));
  P.SetEXIF_SubjectDistanceRange(I(41996, -1));
  P.SetEXIF_ImageUniqueID(ExifStr(E, 42016));
}

void ReadGPSDirectory(const TTIFFEnv& E, TIOParamsVals& P) {
  // Only the tags the directory holds are set (each setter marks its tag,
  // and a save writes back those only); a directory without a version gets
  // 2.2.0.0, so that it is written back.
  auto has = [&](uint16_t t) { return IEFindTIFFTag(t, E) >= 0; };
  auto R = [&](uint16_t t, int32_t i) { return IEGetTIFFRationalIndexed(E, t, i, 0); };
  std::string version = "2.2.0.0";
  if (const int32_t at = IEFindTIFFTag(0, E); at >= 0) {
    version.clear();
    for (int32_t i = 0; i < 4; ++i)
      version += (i ? "." : "") + std::to_string(IEGetTIFFEntryIntegerIndexed(E, E.IFD[static_cast<size_t>(at)], i));
  }
  P.SetEXIF_GPSVersionID(version);
  using StrSetter = void (TIOParamsVals::*)(const std::string&);
  using NumSetter = void (TIOParamsVals::*)(double);
  const std::pair<uint16_t, StrSetter> refs[] = {
      {1, &TIOParamsVals::SetEXIF_GPSLatitudeRef},       {3, &TIOParamsVals::SetEXIF_GPSLongitudeRef},
      {9, &TIOParamsVals::SetEXIF_GPSStatus},            {10, &TIOParamsVals::SetEXIF_GPSMeasureMode},
      {12, &TIOParamsVals::SetEXIF_GPSSpeedRef},         {14, &TIOParamsVals::SetEXIF_GPSTrackRef},
      {16, &TIOParamsVals::SetEXIF_GPSImgDirectionRef},  {19, &TIOParamsVals::SetEXIF_GPSDestLatitudeRef},
      {21, &TIOParamsVals::SetEXIF_GPSDestLongitudeRef}, {23, &TIOParamsVals::SetEXIF_GPSDestBearingRef},
      {25, &TIOParamsVals::SetEXIF_GPSDestDistanceRef}};
  for (const auto& [tag, set] : refs)
    if (has(tag)) (P.*set)(Mini(E, tag));
  const std::pair<uint16_t, StrSetter> texts[] = {{8, &TIOParamsVals::SetEXIF_GPSSatellites},
                                                  {18, &TIOParamsVals::SetEXIF_GPSMapDatum},
                                                  {29, &TIOParamsVals::SetEXIF_GPSDateStamp}};
  for (const auto& [tag, set] : texts)
    if (has(tag)) (P.*set)(Str(E, tag));
  // Degrees, minutes and seconds (hour, minute and second for 7).
  const std::pair<uint16_t, std::array<NumSetter, 3>> triples[] = {
      {2,
       {&TIOParamsVals::SetEXIF_GPSLatitudeDegrees, &TIOParamsVals::SetEXIF_GPSLatitudeMinutes,
        &TIOParamsVals::SetEXIF_GPSLatitudeSeconds}},
      {4,
       {&TIOParamsVals::SetEXIF_GPSLongitudeDegrees, &TIOParamsVals::SetEXIF_GPSLongitudeMinutes,
        &TIOParamsVals::SetEXIF_GPSLongitudeSeconds}},
      {7,
       {&TIOParamsVals::SetEXIF_GPSTimeStampHour, &TIOParamsVals::SetEXIF_GPSTimeStampMinute,
        &TIOParamsVals::SetEXIF_GPSTimeStampSecond}},
      {20,
       {&TIOParamsVals::SetEXIF_GPSDestLatitudeDegrees, &TIOParamsVals::SetEXIF_GPSDestLatitudeMinutes,
        &TIOParamsVals::SetEXIF_GPSDestLatitudeSeconds}},
      {22,
       {&TIOParamsVals::SetEXIF_GPSDestLongitudeDegrees, &TIOParamsVals::SetEXIF_GPSDestLongitudeMinutes,
        &TIOParamsVals::SetEXIF_GPSDestLongitudeSeconds}}};
  for (const auto& [tag, set] : triples)
    if (has(tag))
      for (int32_t i = 0; i < 3; ++i) (P.*set[static_cast<size_t>(i)])(R(tag, i));
  const std::pair<uint16_t, NumSetter> numbers[] = {
      {6, &TIOParamsVals::SetEXIF_GPSAltitude},      {11, &TIOParamsVals::SetEXIF_GPSDOP},
      {13, &TIOParamsVals::SetEXIF_GPSSpeed},        {15, &TIOParamsVals::SetEXIF_GPSTrack},
      {17, &TIOParamsVals::SetEXIF_GPSImgDirection}, {24, &TIOParamsVals::SetEXIF_GPSDestBearing},
      {26, &TIOParamsVals::SetEXIF_GPSDestDistance}};
  for (const auto& [tag, set] : numbers)
    if (has(tag)) (P.*set)(IEGetTIFFRational(E, tag, 0));
  if (has(5)) P.SetEXIF_GPSAltitudeRef(std::to_string(IEGetTIFFInteger(E, 5, 0)));
}

// Reads the page tags into the state (the pixel-describing part).
bool ReadPageVars(const TTIFFEnv& E, TTIFFVars& V) {
  V.ImageWidth = IEGetTIFFInteger(E, 256, 0);
  V.ImageHeight = IEGetTIFFInteger(E, 257, 0);
  V.TileWidth = IEGetTIFFInteger(E, 322, -1);
  V.TileLength = IEGetTIFFInteger(E, 323, -1);
  V.SamplesPerPixel = IEGetTIFFInteger(E, 277, 1);
  std::vector<int32_t> bps = IEGetTIFFIntegerArray(E, 258);
  V.BitsPerSample = bps.empty() ? 1 : bps[0];
  for (int32_t b : bps)
    if (b != V.BitsPerSample) return false;
  V.RowsPerStrip = IEGetTIFFInteger(E, 278, V.ImageHeight);
  if (V.RowsPerStrip <= 0) V.RowsPerStrip = V.ImageHeight;
  V.RowsPerStrip = std::min(V.RowsPerStrip, V.ImageHeight);
  V.PhotometricInterpretation = IEGetTIFFInteger(E, 262, 2);
  V.PlanarConfiguration = IEGetTIFFInteger(E, 284, 1);
  V.Orientation = IEGetTIFFInteger(E, 274, 1);
  V.Compression = IEGetTIFFInteger(E, 259, 1);
  V.Predictor = IEGetTIFFInteger(E, 317, 1);
  V.ResolutionUnit = IEGetTIFFInteger(E, 296, 2);
  V.T4Options = IEGetTIFFInteger(E, 292, 0);
  V.T6Options = IEGetTIFFInteger(E, 293, 0);
  V.FillOrder = IEGetTIFFInteger(E, 266, 1);
  if (V.FillOrder != 1 && V.FillOrder != 2) V.FillOrder = 1;
  V.Software = Str(E, 305);
  V.YCbCrSubSampling[0] = IEGetTIFFIntegerIndexed(E, 530, 0, 2);
  V.YCbCrSubSampling[1] = IEGetTIFFIntegerIndexed(E, 530, 1, 2);
  for (int32_t& s : V.YCbCrSubSampling)
    if (s == 0) s = 2;
  V.StripOffsets = IEGetTIFFIntegerArray(E, 273);
  V.StripByteCounts = IEGetTIFFIntegerArray(E, 279);
  V.TileOffsets = IEGetTIFFIntegerArray(E, 324);
  V.TileByteCounts = IEGetTIFFIntegerArray(E, 325);
  V.ExtraSamples = IEGetTIFFInteger(E, 338, 0);
  V.ExtraSamplesCount = IEGetTIFFTagLength(E, 338);
  for (int32_t i = 0; i < std::min(V.ExtraSamplesCount, 10); ++i)
    V.ExtraSamplesVal[static_cast<size_t>(i)] = IEGetTIFFIntegerIndexed(E, 338, i, 0);
  IEGetTIFFRawData(E, 347, V.JPEGTables);
  V.JPEGProc = IEGetTIFFInteger(E, 512, 0);
  V.JPEGInterchangeFormat = IEGetTIFFInteger(E, 513, 0);
  V.JPEGInterchangeFormatLength = IEGetTIFFInteger(E, 514, 0);
  V.JPEGRestartInterval = IEGetTIFFInteger(E, 515, 0);
  V.InkSet = IEGetTIFFInteger(E, 332, 1);
  V.NumberOfInks = IEGetTIFFInteger(E, 334, 4);
  // The colour map: 2^bits entries of red, then green, then blue. A map
  // shorter than that is ignored.
  V.ColorMap.assign(256, TRGB{0, 0, 0});
  V.ColorMap_Num = 0;
  if (IEFindTIFFTag(320, E) >= 0 && V.BitsPerSample >= 1 && V.BitsPerSample <= 16) {
    int32_t n = 1 << V.BitsPerSample;
    std::vector<int32_t> map = IEGetTIFFIntegerArray(E, 320);
    if (static_cast<int64_t>(map.size()) >= 3 * static_cast<int64_t>(n)) {
      bool bytes = std::all_of(map.begin(), map.begin() + 3 * n, [](int32_t v) { return v >= 0 && v < 256; });
      auto at = [&](int32_t i) { return static_cast<uint8_t>(bytes ? map[static_cast<size_t>(i)] : (map[static_cast<size_t>(i)] >> 8) & 255); };
      V.ColorMap.resize(static_cast<size_t>(std::max(n, 256)));
      for (int32_t i = 0; i < n; ++i) V.ColorMap[static_cast<size_t>(i)] = TRGB{at(2 * n + i), at(n + i), at(i)};
      V.ColorMap_Num = n;
    }
  }
  return true;
}

// The sample that holds alpha. With an ExtraSamples tag, the first extra
// sample marked associated (1) or unassociated (2) alpha; one marked
// unspecified (0) is data of no given meaning, not alpha (the page reads
// opaque, as Pillow reads it, and libtiff too but for a guess of alpha in a
// fourth sample of RGB). Without the
// tag, the fourth sample of an RGB page and the second of a grey or palette
// page of two samples, which writers that leave the tag out mean as alpha.
void ChooseAlphaSample(TTIFFVars& V) {
  V.AlphaSample = -1;
  V.AlphaAssociated = false;
  const int32_t s = V.SamplesPerPixel, p = V.PhotometricInterpretation;
  const bool oneColour = p == 0 || p == 1 || p == 3 || p == 4;
  if (V.ExtraSamplesCount <= 0) {
    if ((p == 2 && s == 4) || (oneColour && s == 2 && (V.BitsPerSample == 8 || V.BitsPerSample == 16)))
      V.AlphaSample = s - 1;
    return;
  }
  // The extra samples follow the colour samples.
  // (In 64 bits: counts read from a damaged file may be anything.)
  const int64_t colours = oneColour ? 1 : p == 5 ? 4 : 3;
  const int64_t firstExtra = std::max(int64_t{s} - V.ExtraSamplesCount, colours);
  for (int32_t i = 0; i < std::min(V.ExtraSamplesCount, 10); ++i) {
    const int32_t kind = V.ExtraSamplesVal[static_cast<size_t>(i)];
    if (kind != 1 && kind != 2) continue;
    if (firstExtra + i < s) {
      V.AlphaSample = static_cast<int32_t>(firstExtra + i);
      V.AlphaAssociated = kind == 1;
    }
    return;
  }
}

TIEPixelFormat ChoosePixelFormat(const TTIFFVars& V, bool Native) {
  const int32_t b = V.BitsPerSample, s = V.SamplesPerPixel, p = V.PhotometricInterpretation;
  const bool grey = p == 0 || p == 1;
  if (b == 1 && s == 1 && p != 3) return ie1g;
  if (!Native) return ie24RGB;
  if (b == 8 && s == 1 && p == 3) return ie8p;
  if (b == 8 && s == 1 && grey) return ie8g;
  if ((b == 16 || b == 12) && s == 1 && grey) return ie16g;
  if (b == 8 && s >= 4 && p == 5) return ieCMYK;
  if (b == 16 && s == 4 && p == 5) return ieCMYK;
  if (b == 16 && s == 3 && p == 2) return ie48RGB;
  return ie24RGB;
}

bool SupportedLayout(const TTIFFVars& V) {
  const int32_t b = V.BitsPerSample;
  bool bitsOK = (b >= 1 && b <= 8) || b == 12 || b == 16;
  return bitsOK && V.SamplesPerPixel >= 1 && V.SamplesPerPixel <= 64;
}

void FillParams(const TTIFFEnv& E, TTIFFVars& V, TIOParamsVals& P) {
  P.SetWidth(V.ImageWidth);
  P.SetOriginalWidth(V.ImageWidth);
  P.SetHeight(V.ImageHeight);
  P.SetOriginalHeight(V.ImageHeight);
  P.SetSamplesPerPixel(V.SamplesPerPixel);
  P.SetBitsPerSample(V.BitsPerSample);
  int32_t ph = V.PhotometricInterpretation;
  if (ph >= 0 && ph <= 6) P.SetTIFF_PhotometInterpret(static_cast<TIOTIFFPhotometInterpret>(ph));
  else if (ph == 8)
    P.SetTIFF_PhotometInterpret(ioTIFF_CIELAB);
  P.SetTIFF_PlanarConf(V.PlanarConfiguration);
  P.SetTIFF_Orientation(V.Orientation);
  P.SetTIFF_Compression(CompressionOf(V.Compression, V.T4Options));
  // A JPEG page's colour space is its photometric interpretation's.
  if (V.Compression == 6 || V.Compression == 7)
    P.SetTIFF_JPEGColorSpace(ph == 1 || ph == 0 ? ioJPEG_GRAYLEV
                             : ph == 5          ? ioJPEG_CMYK
                             : ph == 6          ? ioJPEG_YCbCr
                                                : ioJPEG_RGB);
  P.SetEXIF_ResolutionUnit(V.ResolutionUnit);
  P.SetTIFF_FillOrder(V.FillOrder);
  double factor = V.ResolutionUnit == 3 ? 2.54 : 1.0;
  V.XPosition = IEGetTIFFRational(E, 286, 0);
  V.YPosition = IEGetTIFFRational(E, 287, 0);
  auto trunc = [](double v) {
    return std::isfinite(v) ? static_cast<int32_t>(std::clamp(std::trunc(v), -2147483647.0, 2147483647.0)) : 0;
  };
  P.SetTIFF_XPos(trunc(V.XPosition * factor));
  P.SetTIFF_YPos(trunc(V.YPosition * factor));
  P.SetTIFF_DocumentName(Str(E, 269));
  V.ImageDescription = Str(E, 270);
  P.SetTIFF_ImageDescription(V.ImageDescription);
  P.SetEXIF_ImageDescription(V.ImageDescription);
  P.SetTIFF_PageName(Str(E, 285));
  // A page without PageNumber has none (-1), so a save does not add one.
  const bool pageNumber = IEFindTIFFTag(297, E) >= 0;
  P.SetTIFF_PageNumber(pageNumber ? IEGetTIFFIntegerIndexed(E, 297, 0, 0) : -1);
  P.SetTIFF_PageCount(pageNumber ? IEGetTIFFIntegerIndexed(E, 297, 1, 0) : -1);
  P.SetEXIF_Software(V.Software);
  P.SetEXIF_Artist(Str(E, 315));
  P.SetEXIF_Make(Str(E, 271));
  P.SetEXIF_Model(Str(E, 272));
  P.SetEXIF_DateTime(Str(E, 306));
  P.SetEXIF_Copyright(Str(E, 33432));
  P.SetEXIF_XPRating(IEGetTIFFInteger(E, 18246, -1));
  P.SetEXIF_XPTitle(Wide(E, 40091));
  P.SetEXIF_XPComment(Wide(E, 40092));
  P.SetEXIF_XPAuthor(Wide(E, 40093));
  P.SetEXIF_XPKeywords(Wide(E, 40094));
  P.SetEXIF_XPSubject(Wide(E, 40095));
  for (int32_t i = 0; i < 2; ++i) P.SetEXIF_WhitePoint(i, IEGetTIFFRationalIndexed(E, 318, i, -1));
  for (int32_t i = 0; i < 6; ++i) P.SetEXIF_PrimaryChromaticities(i, IEGetTIFFRationalIndexed(E, 319, i, -1));
  for (int32_t i = 0; i < 3; ++i) P.SetEXIF_YCbCrCoefficients(i, IEGetTIFFRationalIndexed(E, 529, i, -1));
  P.SetEXIF_YCbCrPositioning(IEGetTIFFInteger(E, 531, -1));
  for (int32_t i = 0; i < 6; ++i) P.SetEXIF_ReferenceBlackWhite(i, IEGetTIFFRationalIndexed(E, 532, i, -1));
  // Metadata blocks.
  std::vector<uint8_t> data;
  const bool iptc = IEGetTIFFTypedData(E, 33723, data) && !data.empty();
  if (iptc) {
    P.IPTC_Info()->LoadFromStandardBuffer(data.data(), static_cast<int32_t>(data.size()));
  } else {
    // (Emptied by the reader, not changed by the caller.)
    P.IPTC_Info()->Clear();
    P.IPTC_Info()->SetUserChanged(false);
  }
  // Annotation marks (appended to what the record holds; a load starts
  // from an empty list).
  data.clear();
  if (IEGetTIFFRawData(E, 32932, data) && !data.empty())
    P.ImagingAnnot()->LoadFromStandardBuffer(data.data(), static_cast<int64_t>(data.size()));
  P.SetXMP_Info("");
  int32_t xmp = IEFindTIFFTag(700, E);
  if (xmp >= 0 && (E.IFD[static_cast<size_t>(xmp)].DataType == ieTIFFByte ||
                   E.IFD[static_cast<size_t>(xmp)].DataType == ieTIFFUndefined)) {
    data.clear();
    if (IEGetTIFFRawData(E, 700, data)) P.SetXMP_Info(std::string(data.begin(), data.end()));
  }
  // The image resources block, kept as stored for the writer.
  int32_t resources = IEFindTIFFTag(34377, E);
  data.clear();
  if (resources >= 0 && (E.IFD[static_cast<size_t>(resources)].DataType == ieTIFFByte ||
                         E.IFD[static_cast<size_t>(resources)].DataType == ieTIFFUndefined) &&
      IEGetTIFFRawData(E, 34377, data) && !data.empty())
    P.SetTIFF_ImageResources(data, E.IFD[static_cast<size_t>(resources)].DataType, iptc);
  else
    P.SetTIFF_ImageResources({}, 0);
  // A page without an IPTC tag whose records live in its image resources
  // alone: those are its records (the writer keeps them there).
  if (!iptc && !P.TIFF_ImageResources().empty()) IELoadIPTCOfImageResources(P.TIFF_ImageResources(), *P.IPTC_Info());
  data.clear();
  if (IEGetTIFFRawData(E, 34675, data) && !data.empty())
    P.InputICCProfile()->LoadFromBuffer(data.data(), static_cast<int32_t>(data.size()));
  // The colour map.
  P.FreeColorMap();
  if (V.ColorMap_Num > 0) P.SetColorMap(V.ColorMap.data(), V.ColorMap_Num);
  // Resolution: rounded into DpiX / DpiY, the exact values into the EXIF
  // fields.
  // (A missing tag gives the default resolution itself, whatever the unit.)
  double xr = IEFindTIFFTag(282, E) >= 0 ? IEGetTIFFRational(E, 282, 0) * factor : IEDefaultImageDpiX;
  double yr = IEFindTIFFTag(283, E) >= 0 ? IEGetTIFFRational(E, 283, 0) * factor : IEDefaultImageDpiY;
  IECodecSetReadDpi(P, trunc(std::round(xr)), trunc(std::round(yr)));
  StoreField(P, "EXIF_XResolution", xr);
  StoreField(P, "EXIF_YResolution", yr);
}

int64_t TypeBytes(uint16_t Type) {
  switch (Type) {
    case ieTIFFShort:
    case ieTIFFSShort: return 2;
    case ieTIFFLong:
    case ieTIFFSLong:
    case ieTIFFFloat: return 4;
    case ieTIFFRational:
    case ieTIFFSRational:
    case ieTIFFDouble: return 8;
    default: return 1;
  }
}

// How much of the page's strip or tile data the stream holds, and whether
// some of it lies past the stream's end (a file cut short). Bytes that
// several strips or tiles share count once: a page of many strips on one
// block holds no more data than the block.
struct TPageData {
  int64_t Held = 0;
  bool Cut = false;
};

TPageData PageData(const TTIFFEnv& E, const TTIFFVars& V) {
  TPageData d;
  const int64_t size = E.Stream->Size();
  std::vector<std::pair<int64_t, int64_t>> ranges;  // [begin, end) in the stream
  auto add = [&](int64_t Offset, int64_t Count) {
    const int64_t at = E.StreamBase + Offset;
    if (at < 0 || at >= size) {
      d.Cut = true;
      return;
    }
    const int64_t there = size - at;
    if (Count <= 0) {
      ranges.emplace_back(at, size);  // read to the stream's end
    } else {
      ranges.emplace_back(at, at + std::min(Count, there));
      if (Count > there) d.Cut = true;
    }
  };
  // The union of the ranges.
  auto held = [&] {
    std::sort(ranges.begin(), ranges.end());
    int64_t end = 0;
    for (const auto& [b, e] : ranges) {
      if (e <= end) continue;
      d.Held += e - std::max(b, end);
      end = e;
    }
  };
  const bool tiled = (V.TileWidth > 0 || V.TileLength > 0) && !V.TileOffsets.empty();
  const std::vector<int32_t>& offsets = tiled ? V.TileOffsets : V.StripOffsets;
  const std::vector<int32_t>& counts = tiled ? V.TileByteCounts : V.StripByteCounts;
  for (size_t i = 0; i < offsets.size(); ++i)
    add(static_cast<uint32_t>(offsets[i]), i < counts.size() ? static_cast<uint32_t>(counts[i]) : 0);
  if (V.JPEGInterchangeFormat != 0)
    add(static_cast<uint32_t>(V.JPEGInterchangeFormat), static_cast<uint32_t>(V.JPEGInterchangeFormatLength));
  held();
  // Values of the directory that lie past the stream's end (a file cut
  // short) were read as defaults: the page says it is incomplete, whatever
  // the values were (its pixels are still shown).
  for (const TTIFFTAG& t : E.IFD) {
    const int64_t bytes = static_cast<int64_t>(t.DataNum) * TypeBytes(t.DataType);
    if (bytes > 4 && E.StreamBase + static_cast<int64_t>(t.DataPos) + bytes > size) d.Cut = true;
  }
  return d;
}

// The most a byte of the page's compression decodes to (in stored sample
// bytes), with a margin.
int64_t ExpansionOf(const TTIFFVars& V) {
  switch (V.Compression) {
    case 1: return 1;
    case 32773: return 64;  // a two-byte run of 128
    case 2:
    case 3:
    case 4: {
      // A blank row takes at least a bit, and holds Width / 8 bytes (the
      // rows of tiles are as wide as a tile).
      const int64_t width = std::max<int64_t>(V.ImageWidth, V.TileWidth > 0 && V.TileLength > 0 ? V.TileWidth : 0);
      return std::max<int64_t>((width + 7) & ~int64_t{7}, 8);
    }
    case 8:
    case 32946: return 1100;  // Deflate's 1032 to 1
    default: return 2048;     // LZW (about 1400 to 1), JPEG (a bit per block)
  }
}

// Turns and flips an 8-bit alpha mask as IEApplyOrientation does the
// picture (through an 8-bit grey plane, the picture's own transforms), so
// that each alpha value stays with its pixel.
void OrientMask(TIEMask& Mask, int32_t Orientation) {
  if (Orientation < 2 || Orientation > 8 || Mask.Width() <= 0 || Mask.Height() <= 0 || Mask.BitsPerPixel() != 8) return;
  TIEBitmap plane;
  plane.CopyFromTIEMask(&Mask);
  if (plane.PixelFormat() != ie8g) return;
  IEApplyOrientation(&plane, Orientation);
  plane.CopyToTIEMask(&Mask);
  Mask.SetFull(false);
}

bool LoadDirectory(TTIFFEnv& Env, uint32_t Offset) {
  int32_t pages = 0;
  return IELoadTIFFIFD(0, Offset, Env, pages);
}

}  // namespace

void IEDecodeTIFF(TIEBitmap* Bitmap, plat::TStream* Stream, int32_t& PageCount, TIOParamsVals* IOParams,
                  TProgressRec& Progress, bool ParamsOnly, std::unique_ptr<TIEMask>& AlphaChannel, bool BaseAtPosition,
                  bool IgnoreAlpha, bool IsExifThumbnail, bool ExifRelative) {
  PageCount = 0;
  TIEICC* icc = nullptr;
  IECodecContain(Progress, [&] {
    TTIFFEnv env, exif, gps;
    TTIFFVars V;
    env.Stream = Stream;
    env.StreamBase = BaseAtPosition ? Stream->Position() : 0;
    TTIFFHeader h;
    if (Stream->Read(&h, 8) != 8 || (h.Id != 0x4949 && h.Id != 0x4D4D)) {
      IECodecFail(Progress, IEReasonNotFormat);
      return;
    }
    env.Intel = h.Id == 0x4949;
    uint32_t first = env.Intel ? h.PosIFD : IETIFFSwap32(h.PosIFD);
    if (first == 0) return;
    int32_t page = IOParams != nullptr ? IOParams->TIFF_ImageIndex() : -1;
    if (!IELoadTIFFIFD(page, first, env, PageCount)) {
      // A first directory the stream does not hold (a file cut short) is a
      // failure, and so is a page asked beyond a chain the stream cuts off;
      // a page beyond a whole chain is not.
      if (PageCount == 0 || (page >= 0 && env.ChainCut)) IECodecFail(Progress, IEReasonCut);
      return;
    }
    // The last page of a chain the stream cuts off: read, and said to be
    // the end of a cut file (the pages after it are lost).
    const bool lastOfCutChain = env.ChainCut && page == PageCount - 1;
    if (IOParams == nullptr) return;
    TIOParamsVals& P = *IOParams;
    // A sub-image of the page.
    int32_t sub = P.TIFF_SubIndex();
    if (sub >= 0 && sub < IEGetTIFFTagLength(env, 330)) {
      auto at = static_cast<uint32_t>(IEGetTIFFIntegerIndexed(env, 330, sub, 0));
      if (at != 0 && !LoadDirectory(env, at)) env.FreeIFD();
    }
    // EXIF and GPS directories.
    exif.Intel = gps.Intel = env.Intel;
    exif.Stream = gps.Stream = Stream;
    // Every offset of the block counts from its header, those of the EXIF
    // and GPS directories included.
    exif.StreamBase = gps.StreamBase = env.StreamBase;
    auto exifAt = static_cast<uint32_t>(IEGetTIFFInteger(env, 34665, 0));
    bool hasExif = false, hasGPS = false;
    if (exifAt != 0 && IEFindTIFFTag(34665, env) >= 0) {
      hasExif = LoadDirectory(exif, exifAt);
      P.SetEXIF_HasEXIFData(true);
      ReadExifDirectory(exif, P);
    } else if (ExifRelative) {
      ReadExifDirectory(env, P);
    }
    auto gpsAt = static_cast<uint32_t>(IEGetTIFFInteger(env, 34853, 0));
    if (gpsAt != 0 && IEFindTIFFTag(34853, env) >= 0 && LoadDirectory(gps, gpsAt)) {
      ReadGPSDirectory(gps, P);
      hasGPS = true;
      // A GPS directory is EXIF data of its own, written back with the rest.
      P.SetEXIF_HasEXIFData(true);
    }
    // A DNG keeps the camera's maker note in its first page's private data
    // (DNGPrivateData), where the note has no MakerNote tag of its own.
    if (page == 0 && sub < 0 && !ExifRelative && !IsExifThumbnail)
      if (TIETagsHandler* note = P.EXIF_MakerNote(); note != nullptr && !note->HasNote()) {
        std::vector<uint8_t> data;
        if (IEGetTIFFRawData(env, kIETIFFDNGPrivateData, data)) note->ReadFromDNGPrivateData(data.data(), std::ssize(data));
      }
    // The tags no field holds, kept to be written back.
    IEReadEXIFOtherTags(env, hasExif ? &exif : nullptr, hasGPS ? &gps : nullptr, P, ExifRelative);
    // The page.
    V.intel = env.Intel;
    V.RefParams = IOParams;
    V.IgnoreAlpha = IgnoreAlpha;
    V.GetTile = P.TIFF_GetTile();
    if (!ReadPageVars(env, V)) {
      IECodecFail(Progress, IEReasonDamaged);
      return;
    }
    if (V.SamplesPerPixel == 1 && V.BitsPerSample == 1 && V.Compression >= 1 && V.Compression <= 4 &&
        V.PhotometricInterpretation == 2)
      V.PhotometricInterpretation = 0;
    ChooseAlphaSample(V);
    P.SetTIFF_ByteOrder(env.Intel ? ioLittleEndian : ioBigEndian);
    P.SetImageCount(PageCount);
    FillParams(env, V, P);
    // The tags the fields now hold, as they were stored.
    const bool exifInPrimary = !hasExif && ExifRelative && IEFindTIFFTag(34665, env) < 0;
    IEReadEXIFStoredTags(env, hasExif ? &exif : exifInPrimary ? &env : nullptr, hasGPS ? &gps : nullptr, P,
                         ExifRelative);
    if (P.HasInputICCProfile()) icc = P.InputICCProfile();
    if ((V.ImageWidth <= 0 || V.ImageHeight <= 0) && !IsExifThumbnail) {
      IECodecFail(Progress, "The page has no size");
      return;
    }
    if (V.Compression == 5) {
      V.LZWDecompFunc = P.TIFF_LZWDecompFunc() != nullptr ? P.TIFF_LZWDecompFunc() : IETIFFLZWDecoderHook;
      if (V.LZWDecompFunc == nullptr) {
        IECodecFail(Progress, "No LZW decoder is installed");
        return;
      }
    }
    if (ParamsOnly || Bitmap == nullptr) return;
    if (!SupportedLayout(V)) {
      IECodecFail(Progress, IEReasonUnsupported);
      return;
    }
    if (IsExifThumbnail && (V.ImageWidth > 400 || V.ImageHeight > 400)) {
      IECodecFail(Progress, "The EXIF thumbnail is larger than a thumbnail");
      return;
    }
    // Memory and time in proportion to the data: a page whose strips the
    // stream does not hold, or whose data could not make the image it
    // declares, is refused before anything is allocated.
    // (Width below 2^31, at most 16 bits of 64 samples: the row fits 2^38
    // bytes; the products saturate.)
    auto product = [](int64_t A, int64_t B) {
      int64_t r;
      return __builtin_mul_overflow(A, B, &r) ? INT64_MAX : r;
    };
    auto rowBytesOf = [&](int64_t Width) { return (Width * V.BitsPerSample * V.SamplesPerPixel + 7) / 8; };
    int64_t storedBytes = product(rowBytesOf(V.ImageWidth), V.ImageHeight);
    const bool oldJpeg = (V.Compression == 6 || (V.JPEGInterchangeFormat != 0 && V.Compression != 5)) && V.JPEGProc < 2;
    if (!oldJpeg && V.TileWidth > 0 && V.TileLength > 0) {
      // Tiles decode rows of their own width: every column of the grid over
      // the image's rows, or the whole of the one tile asked for.
      const int64_t tileRow = rowBytesOf(V.TileWidth);
      const int64_t across = (static_cast<int64_t>(V.ImageWidth) + V.TileWidth - 1) / V.TileWidth;
      storedBytes = std::max(storedBytes, V.GetTile >= 0 ? product(tileRow, V.TileLength)
                                                         : product(product(tileRow, across), V.ImageHeight));
    }
    const TPageData data = PageData(env, V);
    if (data.Held == 0 || !IECodecDataCanHold(storedBytes, data.Held, ExpansionOf(V))) {
      IECodecFail(Progress, IEReasonTooLarge);
      return;
    }
    // A page cut short (before the read, or while it is read) keeps the
    // rows it has and says it is incomplete.
    struct CutReport {
      bool Cut;
      const TTIFFEnv& Env;
      TProgressRec& P;
      ~CutReport() {
        if (Cut || Env.ShortRead) IECodecFail(P, IEReasonCut);
      }
    } cutReport{data.Cut || PageCount <= page || lastOfCutChain, env, Progress};  // (a directory cut short is not counted)
    // Alpha.
    if (!IgnoreAlpha && V.AlphaSample >= 0) {
      if (!AlphaChannel) AlphaChannel = std::make_unique<TIEMask>();
    }
    if (AlphaChannel && !IgnoreAlpha) {
      if (!IECodecSizeOK(V.ImageWidth, V.ImageHeight, 8)) {
        IECodecFail(Progress, IEReasonTooLarge);
        return;
      }
      AlphaChannel->AllocateBits(V.ImageWidth, V.ImageHeight, 8);
      for (int32_t y = 0; y < V.ImageHeight; ++y)
        std::memset(AlphaChannel->GetScanLine(y), 255, static_cast<size_t>(V.ImageWidth));
      AlphaChannel->SetFull(false);
      V.AlphaChannel = AlphaChannel.get();
    } else {
      V.IgnoreAlpha = true;
    }
    TIEDataAccess access = Bitmap->Access();
    Bitmap->SetAccess(TIEDataAccess{iedWrite});
    struct Restore {
      TIEBitmap* B;
      TIEDataAccess A;
      ~Restore() { B->SetAccess(A); }
    } restore{Bitmap, access};
    if (oldJpeg) {
      IEDecodeTIFFOldJpeg(env, V, Bitmap, Progress);
    } else {
      int32_t w = V.ImageWidth, hgt = V.ImageHeight;
      if (V.GetTile >= 0) {
        w = V.TileWidth;
        hgt = V.TileLength;
      }
      TIEPixelFormat fmt = ChoosePixelFormat(V, P.IsNativePixelFormat());
      if (w <= 0 || hgt <= 0 || !IECodecAllocate(Bitmap, w, hgt, fmt)) {
        IECodecFail(Progress, IEReasonTooLarge);
        return;
      }
      if (IsExifThumbnail) Bitmap->Fill(0);
      if (fmt == ie8p)
        for (int32_t i = 0; i < 256; ++i) Bitmap->SetPalette(i, V.ColorMap[static_cast<size_t>(i)]);
      if (V.AlphaChannel != nullptr && V.GetTile >= 0) V.AlphaChannel->AllocateBits(w, hgt, 8);
      if (V.TileWidth > 0 || V.TileLength > 0) {
        if (V.TileOffsets.empty() && !V.StripOffsets.empty()) {
          V.TileOffsets = V.StripOffsets;
          V.TileByteCounts = V.StripByteCounts;
        }
        if (!V.TileOffsets.empty()) IEDecodeTIFFTiles(env, V, Bitmap, Progress);
      } else if (V.StripOffsets.empty()) {
        IECodecFail(Progress, "The page has no strips");
        return;
      } else {
        IEDecodeTIFFStrips(env, V, Bitmap, Progress);
      }
    }
    if (P.TIFF_EnableAdjustOrientation()) {
      IEApplyOrientation(Bitmap, V.Orientation);
      if (V.AlphaChannel != nullptr) OrientMask(*V.AlphaChannel, V.Orientation);
    }
  });
  if (icc != nullptr && icc->IsTransforming()) icc->FreeTransform();
}

int32_t IECountTIFFStreamPages(plat::TStream* Stream) {
  int32_t pages = 0;
  TProgressRec progress;
  std::unique_ptr<TIEMask> mask;
  int64_t pos = Stream->Position();
  IEDecodeTIFF(nullptr, Stream, pages, nullptr, progress, true, mask, true, true, false, false);
  Stream->SetPosition(pos);
  return pages;
}

bool IELoadEXIFFromBuffer(const void* Data, int32_t Length, TIOParamsVals& Params) {
  if (Data == nullptr || Length < 6 || !IEIsEXIFHeader(Data, Length)) return false;
  const auto* bytes = static_cast<const uint8_t*>(Data);
  if (std::memcmp(bytes, "Exif\0", 5) != 0) return false;
  plat::TMemoryStream block;
  block.Write(bytes + 6, Length - 6);
  TIOParamsVals temp(Params.RedarAzIO());
  if (Params.EXIF_Bitmap() == nullptr) Params.SetEXIF_Bitmap(std::make_unique<TIEBitmap>());
  Params.EXIF_Bitmap()->FreeImage(true);
  std::atomic<bool> abort{false};
  TProgressRec progress;
  progress.Aborting = &abort;
  std::unique_ptr<TIEMask> mask;
  int32_t pages = 0;
  block.SetPosition(0);
  IEDecodeTIFF(nullptr, &block, pages, &temp, progress, true, mask, true, true, false, true);
  IECopyEXIF(&temp, &Params, false);
  Params.SetEXIF_HasEXIFData(true);
  // IPTC records some programs keep in the block's first directory (the
  // TIFF tag 33723) are the image's where it has none of its own (a JPEG's
  // Photoshop block comes first): a JPEG save writes them where JPEG files
  // keep them, for the EXIF block written leaves that tag out. Beside a
  // Photoshop block's records, those it lacks join them (marked changed,
  // so that the save writes them there too).
  if (Params.IPTC_Info()->Count() == 0 && temp.IPTC_Info()->Count() > 0)
    Params.IPTC_Info()->Assign(temp.IPTC_Info());
  else if (temp.IPTC_Info()->Count() > 0)
    Params.IPTC_Info()->MergeFrom(*temp.IPTC_Info());
  // The thumbnail: page 1.
  temp.SetImageIndex(1);
  block.SetPosition(0);
  abort = false;
  IEDecodeTIFF(Params.EXIF_Bitmap(), &block, pages, &temp, progress, false, mask, true, true, true, false);
  if (abort || pages < 2) Params.EXIF_Bitmap()->FreeImage(true);
  else
    IEApplyOrientation(Params.EXIF_Bitmap(), Params.TIFF_Orientation());
  // The thumbnail directory's own tags and its JPEG bytes, kept as read.
  Params.SetEXIF_ThumbnailJpeg({}, 0);
  if (pages >= 2 && Length >= 14) {
    TTIFFEnv ifd1;
    ifd1.Stream = &block;
    ifd1.Intel = bytes[6] == 'I';
    uint32_t first = 0;
    std::memcpy(&first, bytes + 10, 4);
    if (!ifd1.Intel) first = IETIFFSwap32(first);
    int32_t n = 0;
    if (IELoadTIFFIFD(1, first, ifd1, n))
      IEReadEXIFThumbnailTags(ifd1, Params, IEEXIFThumbnailCheck(Params.EXIF_Bitmap()));
  }
  return true;
}

namespace {

void ReadTIFF(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress, bool Preview) {
  std::unique_ptr<TIEMask> mask;
  int32_t pages = 0;
  IEDecodeTIFF(Bitmap, Stream, pages, &IOParams, Progress, Preview, mask, true, false, false, false);
  if (mask && Bitmap != nullptr && !Preview && !IECodecAborting(Progress) && !Bitmap->IsEmpty()) {
    // The mask becomes the bitmap's alpha channel.
    TIEBitmap* alpha = Bitmap->AlphaChannel();
    int32_t w = std::min(Bitmap->Width(), mask->Width()), h = std::min(Bitmap->Height(), mask->Height());
    for (int32_t y = 0; y < h; ++y)
      std::memcpy(alpha->ScanLine(y), mask->GetScanLine(y), static_cast<size_t>(w));
    alpha->SyncFull();  // the rows were copied directly
  }
}

void WriteTIFF(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress) {
  IEEncodeTIFF(Stream, false, Bitmap, IOParams, Progress);
}

// The pages of a file read one after the other walk its directory chain
// once.
class TTIFFFrameReader final : public TIEFrameReader {
 public:
  explicit TTIFFFrameReader(TStream* Stream) : fStream(Stream), fStart(Stream->Position()) {}
  void Rebind(TStream* Stream) override {
    fStream = Stream;
    fStart = Stream->Position();
    fChain = TTIFFChain{};
  }
  void Read(TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress, bool Preview) override {
    fStream->SetPosition(fStart);
    const TTIFFChainScope scope(fChain, fStream);
    IEFormatRead(ioTIFF, fStream, Bitmap, IOParams, Progress, Preview);
  }

 private:
  TStream* fStream;
  int64_t fStart;
  TTIFFChain fChain;
};

}  // namespace

void IEInstallTIFFCodec() {
  IEBuildCCITTTrees();
  IESetFormatCodec(ioTIFF, TIEFormatCodec{ReadTIFF, WriteTIFF});
  IESetFormatProbe(iepTIFF, IEDetectTIFF);
  IESetFormatProbe(iepTIFFCameraRaw, IEDetectTIFFCameraRaw);
  IESetFormatProbe(iepHDP, IEDetectHDP);
  IETIFFLZWDecoderHook = IEDecompressTIFFLZW;
  IETIFFLZWEncoderHook = IECompressTIFFLZW;
  // The page operations of multi-page files: inserting (an empty stream
  // makes a new file), removing and counting pages.
  TIEFormatPages pages;
  pages.Insert = [](TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress) {
    const bool empty = Stream->Size() - Stream->Position() <= 0;
    return IEEncodeTIFF(Stream, !empty, Bitmap, IOParams, Progress);
  };
  pages.Remove = IERemoveTIFFPage;
  pages.Count = IECountTIFFStreamPages;
  pages.Frames = [](TStream* Stream) -> std::unique_ptr<TIEFrameReader> {
    return std::make_unique<TTIFFFrameReader>(Stream);
  };
  IESetFormatPages(ioTIFF, pages);
  // The EXIF blocks of JPEG saves are TIFF structures this codec writes.
  IESetEXIFMarkerWriter(IESaveEXIFToMarkerPayload);
  // EXIF injection into existing TIFF files (the I/O component's entry points).
  IESetInjectTIFFEXIF(IEInjectEXIFIntoTIFF);
}

void IERemoveTIFFCodec() {
  IESetFormatCodec(ioTIFF, TIEFormatCodec{});
  IESetFormatProbe(iepTIFF, nullptr);
  IESetFormatProbe(iepTIFFCameraRaw, nullptr);
  IESetFormatProbe(iepHDP, nullptr);
  IETIFFLZWDecoderHook = nullptr;
  IETIFFLZWEncoderHook = nullptr;
  IESetFormatPages(ioTIFF, {});
  IESetEXIFMarkerWriter({});
  IESetInjectTIFFEXIF({});
}

}  // namespace ie
