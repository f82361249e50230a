#include "imaging/io/exifblocks.h"

#include <cctype>
#include <cstring>
#include <string>

#include "imaging/io/ioparams.h"
#include "imaging/io/xmppacket.h"
#include "imaging/model/iebitmap.h"

namespace ie {

bool IEIsEXIFHeader(const void* Data, int32_t Length) {
  // "Exif" and its terminating zero must lie inside the payload.
  static const char kHeader[5] = {'E', 'x', 'i', 'f', 0};
  return Data && Length >= 5 && std::memcmp(Data, kHeader, 5) == 0;
}

namespace {

// Appends a field's value to a print: numbers by their bits, texts as they
// are, each closed by a separator no value holds in that form.
void PutNumber(std::string& S, double V) {
  uint64_t bits;
  std::memcpy(&bits, &V, 8);
  S += std::to_string(bits);
  S += ';';
}
void PutNumber(std::string& S, int64_t V) {
  S += std::to_string(V);
  S += ';';
}
void PutText(std::string& S, const std::string& V) {
  S += std::to_string(V.size());
  S += ':';
  S += V;
}

}  // namespace

std::string IEEXIFFieldPrint(const TIOParamsVals& P, TIEEXIFDirectory Directory, uint16_t Tag) {
  std::string s = "=";
  auto num = [&](double V) { PutNumber(s, V); };
  auto integer = [&](int64_t V) { PutNumber(s, V); };
  auto text = [&](const std::string& V) { PutText(s, V); };
  auto array = [&](int32_t N, double (TIOParamsVals::*Get)(int32_t) const) {
    for (int32_t i = 0; i < N; ++i) num((P.*Get)(i));
  };
  switch (Directory) {
    case iexdPrimary:
      switch (Tag) {
        // A TIFF page's names, place and number (an EXIF block's are other
        // tags); the place goes with the unit it counts in.
        case 269: text(P.TIFF_DocumentName()); return s;
        case 285: text(P.TIFF_PageName()); return s;
        case 286:
        case 287:
          integer(Tag == 286 ? P.TIFF_XPos() : P.TIFF_YPos());
          integer(P.EXIF_ResolutionUnit());
          return s;
        case 297:
          integer(P.TIFF_PageNumber());
          integer(P.TIFF_PageCount());
          return s;
        case 270: text(P.EXIF_ImageDescription()); return s;
        case 271: text(P.EXIF_Make()); return s;
        case 272: text(P.EXIF_Model()); return s;
        case 274: integer(P.TIFF_Orientation()); return s;
        case 282: num(P.EXIF_XResolution()); return s;
        case 283: num(P.EXIF_YResolution()); return s;
        // The unit goes with the resolutions it measures.
        case 296:
          integer(P.EXIF_ResolutionUnit());
          num(P.EXIF_XResolution());
          num(P.EXIF_YResolution());
          return s;
        case 305: text(P.EXIF_Software()); return s;
        case 306: text(P.EXIF_DateTime()); return s;
        case 315: text(P.EXIF_Artist()); return s;
        case 318: array(2, &TIOParamsVals::EXIF_WhitePoint); return s;
        case 319: array(6, &TIOParamsVals::EXIF_PrimaryChromaticities); return s;
        case 529: array(3, &TIOParamsVals::EXIF_YCbCrCoefficients); return s;
        case 531: integer(P.EXIF_YCbCrPositioning()); return s;
        case 532: array(6, &TIOParamsVals::EXIF_ReferenceBlackWhite); return s;
        case 33432: text(P.EXIF_Copyright()); return s;
        case 18246: integer(P.EXIF_XPRating()); return s;
        case 40091: text(P.EXIF_XPTitle()); return s;
        case 40092: text(P.EXIF_XPComment()); return s;
        case 40093: text(P.EXIF_XPAuthor()); return s;
        case 40094: text(P.EXIF_XPKeywords()); return s;
        case 40095: text(P.EXIF_XPSubject()); return s;
        default: return {};
      }
    case iexdEXIF:
      switch (Tag) {
        case 33434: num(P.EXIF_ExposureTime()); return s;
        case 33437: num(P.EXIF_FNumber()); return s;
        case 34850: integer(P.EXIF_ExposureProgram()); return s;
        case 34855:
          integer(P.EXIF_ISOSpeedRatings(0));
          integer(P.EXIF_ISOSpeedRatings(1));
          return s;
        case 36864: text(P.EXIF_ExifVersion()); return s;
        case 36867: text(P.EXIF_DateTimeOriginal()); return s;
        case 36868: text(P.EXIF_DateTimeDigitized()); return s;
        case 37122: num(P.EXIF_CompressedBitsPerPixel()); return s;
        case 37377: num(P.EXIF_ShutterSpeedValue()); return s;
        case 37378: num(P.EXIF_ApertureValue()); return s;
        case 37379: num(P.EXIF_BrightnessValue()); return s;
        case 37380: num(P.EXIF_ExposureBiasValue()); return s;
        case 37381: num(P.EXIF_MaxApertureValue()); return s;
        case 37382: num(P.EXIF_SubjectDistance()); return s;
        case 37383: integer(P.EXIF_MeteringMode()); return s;
        case 37384: integer(P.EXIF_LightSource()); return s;
        case 37385: integer(P.EXIF_Flash()); return s;
        case 37386: num(P.EXIF_FocalLength()); return s;
        case 37510:
          text(P.EXIF_UserCommentCode());
          text(P.EXIF_UserComment());
          return s;
        case 37520: text(P.EXIF_SubsecTime()); return s;
        case 37521: text(P.EXIF_SubsecTimeOriginal()); return s;
        case 37522: text(P.EXIF_SubsecTimeDigitized()); return s;
        case 40960: text(P.EXIF_FlashPixVersion()); return s;
        case 40961: integer(P.EXIF_ColorSpace()); return s;
        case 40962: integer(P.EXIF_ExifImageWidth()); return s;
        case 40963: integer(P.EXIF_ExifImageHeight()); return s;
        case 40964: text(P.EXIF_RelatedSoundFile()); return s;
        case 41486: num(P.EXIF_FocalPlaneXResolution()); return s;
        case 41487: num(P.EXIF_FocalPlaneYResolution()); return s;
        case 41488: integer(P.EXIF_FocalPlaneResolutionUnit()); return s;
        case 41493: num(P.EXIF_ExposureIndex()); return s;
        case 41495: integer(P.EXIF_SensingMethod()); return s;
        case 41728: integer(P.EXIF_FileSource()); return s;
        case 41729: integer(P.EXIF_SceneType()); return s;
        case 41986: integer(P.EXIF_ExposureMode()); return s;
        case 41987: integer(P.EXIF_WhiteBalance()); return s;
        case 41988: num(P.EXIF_DigitalZoomRatio()); return s;
        case 41989: integer(P.EXIF_FocalLengthIn35mmFilm()); return s;
        case 41990: integer(P.EXIF_SceneCaptureType()); return s;
        case 41991: integer(P.EXIF_GainControl()); return s;
        case 41992: integer(P.EXIF_Contrast()); return s;
        case 41993: integer(P.EXIF_Saturation()); return s;
        case 41994: integer(P.EXIF_Sharpness()); return s;
        case 41996: integer(P.EXIF_SubjectDistanceRange()); return s;
        case 42016: text(P.EXIF_ImageUniqueID()); return s;
        default: return {};
      }
    case iexdGPS: {
      bool any = false;
#define IE_GPS_PRINT(Name, GPSTag) \
  if ((GPSTag) == Tag) {           \
    any = true;                    \
    Put(s, P.Name());              \
  }
      struct {
        void operator()(std::string& S, double V) const { PutNumber(S, V); }
        void operator()(std::string& S, const std::string& V) const { PutText(S, V); }
      } Put;
      IE_IOPARAMS_GPS_TAGS(IE_GPS_PRINT)
#undef IE_GPS_PRINT
      return any ? s : std::string();
    }
    default: return {};
  }
}

uint32_t IEEXIFGPSTagsGiven(const TIOParamsVals& P) {
  uint32_t tags = P.EXIF_GPSTags();
  struct {
    bool operator()(double v) const { return v != 0; }
    bool operator()(const std::string& v) const { return !v.empty(); }
  } given;
#define IE_GPS_GIVEN(Name, Tag) \
  if (given(P.Name())) tags |= uint32_t{1} << (Tag);
  IE_IOPARAMS_GPS_TAGS(IE_GPS_GIVEN)
#undef IE_GPS_GIVEN
  return tags;
}

bool IEEXIFGPSChanged(const TIOParamsVals& P) {
  uint32_t stored = 0;
  for (const TIEEXIFStoredTag& t : P.EXIF_StoredTags()) {
    if (t.Directory != iexdGPS || t.Tag > 31) continue;
    stored |= uint32_t{1} << t.Tag;
    if (IEEXIFFieldPrint(P, iexdGPS, t.Tag) != t.Print) return true;
  }
  // The version is written whenever there is a directory; any other tag
  // given that was not read is new.
  return ((IEEXIFGPSTagsGiven(P) & ~uint32_t{1}) & ~stored) != 0;
}

namespace {

bool IsNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.'; }

// The prefix the packet binds to the EXIF namespace ("exif" mostly); empty
// when it binds none.
std::string EXIFPrefix(const std::string& X) {
  static const std::string kNamespace = "http://ns.adobe.com/exif/1.0/";
  for (size_t at = X.find(kNamespace); at != std::string::npos; at = X.find(kNamespace, at + 1)) {
    // xmlns:prefix="namespace" (or with single quotes).
    if (at < 2 || (X[at - 1] != '"' && X[at - 1] != '\'') || X[at - 2] != '=') continue;
    const size_t end = at - 2;
    size_t b = end;
    while (b > 0 && IsNameChar(X[b - 1])) --b;
    if (b >= 6 && b < end && X.compare(b - 6, 6, "xmlns:") == 0) return X.substr(b, end - b);
  }
  return {};
}

}  // namespace

std::string IEXMPPacketForSave(const TIOParamsVals& P, bool WithExtension) {
  std::string x = WithExtension && P.JPEG_MarkerList() != nullptr
                      ? IEXMPMergedFromMarkers(P.XMP_Info(), *P.JPEG_MarkerList())
                      : P.XMP_Info();
  if (x.empty() || !IEEXIFGPSChanged(P)) return x;
  const std::string prefix = EXIFPrefix(x);
  if (prefix.empty()) return x;
  const std::string gps = prefix + ":GPS";
  for (size_t at = x.find(gps); at != std::string::npos; at = x.find(gps, at)) {
    size_t end = at + gps.size();
    while (end < x.size() && IsNameChar(x[end])) ++end;
    const std::string name = x.substr(at, end - at);
    if (at > 0 && x[at - 1] == '<') {
      // An element: to the end of its start tag, then (unless it closes
      // itself) to its end tag.
      const size_t close = x.find('>', end);
      if (close == std::string::npos) break;
      size_t stop = close + 1;
      if (x[close - 1] != '/') {
        const size_t endTag = x.find("</" + name + ">", close);
        if (endTag == std::string::npos) {
          at = end;
          continue;
        }
        stop = endTag + name.size() + 3;
      }
      x.erase(at - 1, stop - (at - 1));
      at = at - 1;
    } else if (at > 0 && std::isspace(static_cast<unsigned char>(x[at - 1]))) {
      // An attribute: name="value" or name='value'.
      size_t v = end;
      while (v < x.size() && std::isspace(static_cast<unsigned char>(x[v]))) ++v;
      if (v >= x.size() || x[v] != '=') {
        at = end;
        continue;
      }
      ++v;
      while (v < x.size() && std::isspace(static_cast<unsigned char>(x[v]))) ++v;
      if (v >= x.size() || (x[v] != '"' && x[v] != '\'')) {
        at = end;
        continue;
      }
      const size_t q = x.find(x[v], v + 1);
      if (q == std::string::npos) break;
      x.erase(at - 1, q + 1 - (at - 1));
      at = at - 1;
    } else {
      at = end;
    }
  }
  return x;
}

bool IEHasPrimaryEXIFTags(const TIOParamsVals& P) {
  for (const std::string* s : {&P.EXIF_Make(), &P.EXIF_Model(), &P.EXIF_Software(), &P.EXIF_Artist(),
                               &P.EXIF_DateTime(), &P.EXIF_Copyright(), &P.EXIF_XPTitle(), &P.EXIF_XPComment(),
                               &P.EXIF_XPAuthor(), &P.EXIF_XPKeywords(), &P.EXIF_XPSubject()})
    if (!s->empty()) return true;
  if (P.EXIF_XPRating() >= 0 || P.TIFF_Orientation() > 1) return true;
  for (int32_t i = 0; i < 6; ++i)
    if ((i < 2 && P.EXIF_WhitePoint(i) != -1) || P.EXIF_PrimaryChromaticities(i) != -1 ||
        (i < 3 && P.EXIF_YCbCrCoefficients(i) != -1) || P.EXIF_ReferenceBlackWhite(i) != -1)
      return true;
  return false;
}

bool IEHasEXIFDirectoryFields(const TIOParamsVals& P) {
  return !P.EXIF_UserComment().empty() || IEEXIFGPSTagsGiven(P) != 0 || !P.EXIF_Tags().empty() ||
         !P.EXIF_DateTimeOriginal().empty() || !P.EXIF_DateTimeDigitized().empty();
}

bool IEHasEXIFToWrite(const TIOParamsVals& P) {
  return P.EXIF_HasEXIFData() || IEHasEXIFDirectoryFields(P) || IEHasPrimaryEXIFTags(P) ||
         !P.EXIF_StoredTags().empty() || !P.EXIF_OtherTags().empty();
}

uint64_t IEEXIFThumbnailCheck(TIEBitmap* Bitmap) {
  if (Bitmap == nullptr || Bitmap->IsEmpty()) return 0;
  // FNV-1a over the size, the format and the rows' pixel bytes.
  uint64_t h = 1469598103934665603ull;
  auto add = [&](const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
  };
  const int32_t head[4] = {Bitmap->Width(), Bitmap->Height(), static_cast<int32_t>(Bitmap->PixelFormat()),
                           Bitmap->BitCount()};
  add(reinterpret_cast<const uint8_t*>(head), sizeof head);
  const size_t row = (static_cast<size_t>(Bitmap->Width()) * static_cast<size_t>(Bitmap->BitCount()) + 7) / 8;
  for (int32_t y = 0; y < Bitmap->Height(); ++y) add(static_cast<const uint8_t*>(Bitmap->ScanLine(y)), row);
  return h == 0 ? 1 : h;
}

void IECopyEXIF(const TIOParamsVals* Source, TIOParamsVals* Dest, bool WithThumbnail) {
  if (!Source || !Dest || Source == Dest) return;
  Dest->fEXIF_Tags = Source->fEXIF_Tags;
  if (WithThumbnail) {
    Dest->fEXIF_Bitmap.reset();
    if (Source->fEXIF_Bitmap) Dest->fEXIF_Bitmap = std::make_unique<TIEBitmap>(Source->fEXIF_Bitmap.get());
    Dest->fEXIF_ThumbnailJpeg = Source->fEXIF_ThumbnailJpeg;
    Dest->fEXIF_ThumbnailCheck = Source->fEXIF_ThumbnailCheck;
  }
  // Fields with a side-effect setter go through it; the others are stored.
  for (const TIOParamsField& f : IEIOParamsFields()) {
    if (f.Family != iopfEXIF) continue;
    const bool viaSetter = f.Setter == iosMirrored || f.Setter == iosTagged;
    (viaSetter ? f.Set : f.Store)(*Dest, f.Get(*Source));
  }
  Dest->fEXIF_WhitePoint = Source->fEXIF_WhitePoint;
  Dest->fEXIF_PrimaryChromaticities = Source->fEXIF_PrimaryChromaticities;
  Dest->fEXIF_YCbCrCoefficients = Source->fEXIF_YCbCrCoefficients;
  Dest->fEXIF_ReferenceBlackWhite = Source->fEXIF_ReferenceBlackWhite;
  Dest->fEXIF_ISOSpeedRatings = Source->fEXIF_ISOSpeedRatings;
  // The GPS tags of the source, not those the setters above marked.
  Dest->fEXIF_GPSTags = Source->fEXIF_GPSTags;
  Dest->fEXIF_OtherTags = Source->fEXIF_OtherTags;
  Dest->fEXIF_StoredTags = Source->fEXIF_StoredTags;
  Dest->fEXIF_MakerNote->Assign(Source->fEXIF_MakerNote.get());
}

}  // namespace ie
