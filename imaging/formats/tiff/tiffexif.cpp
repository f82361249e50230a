// The EXIF and GPS directory writers, EXIF blocks (JPEG APP1 payloads and
// camera files) and XMP blocks.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <sstream>

#include "imaging/formats/codecframe.h"
#include "imaging/formats/jpeg/jpeg.h"
#include "imaging/formats/tiff/tiffexif_p.h"
#include "imaging/formats/tiff/tiffread.h"
#include "imaging/formats/tiff/tiffwrite.h"
#include "imaging/io/exifblocks.h"
#include "imaging/io/iccprofile.h"
#include "imaging/io/ioparams.h"
#include "imaging/model/iebitmap.h"
#include "imaging/model/iemask.h"
#include "imaging/model/libinit.h"
#include "platform/core/codepages.h"

namespace ie {

namespace {

// Whether a directory goes into a TIFF structure (a page, or a block for one).
bool ForTIFF(TIEEXIFTarget Target) { return Target == ieetTIFF || Target == ieetTIFFBlock; }

bool Listed(const TIOParamsVals& P, int32_t Tag) {
  const auto& t = P.EXIF_Tags();
  return std::find(t.begin(), t.end(), Tag) != t.end();
}

// "2.2.0.0" as bytes.
std::string DottedToBytes(const std::string& Dotted) {
  std::string out;
  std::stringstream ss(Dotted);
  std::string part;
  while (std::getline(ss, part, '.')) {
    int v = 0;
    try {
      v = std::stoi(part);
    } catch (...) {
      v = 0;
    }
    out.push_back(static_cast<char>(v & 0xFF));
  }
  return out;
}

// The EXIF directory's tags that fields of the record hold (the reader's
// and the writer's), and those never kept: the directory pointers and the
// padding that describe a file's own layout.
constexpr uint16_t kEXIFFieldTags[] = {
    33434, 33437, 34665, 34850, 34853, 34855, 36864, 36867, 36868, 37122, 37377, 37378, 37379, 37380, 37381, 37382,
    37383, 37384, 37385, 37386, 37500, 37510, 37520, 37521, 37522, 40960, 40961, 40962, 40963, 40964, 40965, 41486,
    41487, 41488, 41493, 41495, 41728, 41729, 41986, 41987, 41988, 41989, 41990, 41991, 41992, 41993, 41994, 41996,
    42016, 0xEA1C};
// The first directory's tags that the EXIF fields hold.
constexpr uint16_t kPrimaryFieldTags[] = {270, 271, 272, 274, 282, 283, 296, 305,   306,   315,   318,   319,
                                          529, 531, 532, 18246, 33432, 40091, 40092, 40093, 40094, 40095};
// The first directory's tags that the fields of a TIFF page hold (its
// document and page names, place and number) and the tags of the page's
// metadata blocks (XMP, annotations, IPTC, image resources, colour profile,
// vector objects): a TIFF page's fields, kept as read only from an EXIF
// block, where they are tags like any other.
constexpr uint16_t kPageFieldTags[] = {269, 285, 286, 287, 297, 700, 32932, 33723, 34377, 34675, 40101};
// The tags that say how a page's picture is coded and laid out (its size,
// samples, compression, colours, strips or tiles): a TIFF writer gives them
// for the picture it writes. An EXIF block keeps them as read, and they go
// back into a JPEG's block only while the picture is not coded anew (an
// injection).
constexpr uint16_t kPageCodingTags[] = {254, 255, 256, 257, 258, 259, 262, 266, 277, 278, 284, 292, 293, 317,
                                        320, 322, 323, 338, 339, 347, 512, 515, 517, 518, 519, 520, 521, 530};
// The tags that hold offsets into the file (its strips, tiles, free space,
// thumbnail, sub-directories and padding an editor reserved), pointers to
// the other directories, a maker note outside the EXIF directory and an
// editor's layer data of the picture: a file's own layout, never kept.
constexpr uint16_t kLayoutTags[] = {273,   279,   288,   289,   324,   325,   330,   513,   514,
                                    34665, 34853, 37500, 37724, 40965, 0xEA1C, 0xEA1D};
// Tags of JPEG files only, left out of a TIFF page's EXIF directories: the
// components configuration, and the interoperability index (a DCF rule).
constexpr uint16_t kComponentsConfiguration = 37121;
constexpr uint16_t kInteropIndex = 1;

template <size_t N>
bool In(const uint16_t (&Tags)[N], uint16_t Tag) {
  return std::find(std::begin(Tags), std::end(Tags), Tag) != std::end(Tags);
}

// Whether a first-directory tag is kept as read: every tag but those of
// the file's layout and those fields hold (in an EXIF block, the fields of
// a TIFF page are not there to hold theirs, and the picture's coding is
// kept too, since it describes no picture of the file's).
bool KeptInPrimary(uint16_t Tag, bool ExifBlock) {
  if (In(kLayoutTags, Tag) || In(kPrimaryFieldTags, Tag)) return false;
  return ExifBlock || (!In(kPageFieldTags, Tag) && !In(kPageCodingTags, Tag));
}

// The size of one element of a field type, 0 for a type that is not kept
// (unknown ones, and IFD, an offset), and of the unit whose bytes turn with
// the byte order (a rational is two 32-bit numbers).
int64_t ElementBytes(uint16_t Type) { return IETIFFTypeSize(Type); }
int64_t SwapBytes(uint16_t Type) {
  return Type == ieTIFFRational || Type == ieTIFFSRational ? 4 : ElementBytes(Type);
}

constexpr int64_t kMaxOtherTagBytes = 65536;
// An EXIF thumbnail kept as read: what one JPEG segment can carry.
constexpr uint32_t kMaxThumbnailBytes = 65536;
// The tags of a thumbnail directory that say where its data lie and how
// they are coded: the writer gives them for the thumbnail it writes.
constexpr uint16_t kThumbnailLayoutTags[] = {254, 256, 257, 258, 259, 262, 273, 277, 278,
                                             279, 284, 513, 514, 530};

// The data of an entry of a known type as the kept tags hold them
// (little-endian), when they are inside the stream and within Budget, which
// they then take from.
bool ReadKeptData(const TTIFFEnv& E, const TTIFFTAG& T, int64_t& Budget, std::vector<uint8_t>& Data) {
  const int64_t unit = ElementBytes(T.DataType);
  const int64_t bytes = unit * int64_t{T.DataNum};
  if (unit == 0 || bytes > kMaxOtherTagBytes || bytes > Budget) return false;
  if (!IEGetTIFFTypedData(E, T.IdTag, Data) || std::ssize(Data) != bytes) return false;
  if (!E.Intel) {
    const int64_t swap = SwapBytes(T.DataType);
    for (int64_t i = 0; swap > 1 && i + swap <= bytes; i += swap) std::reverse(Data.begin() + i, Data.begin() + i + swap);
  }
  Budget -= bytes;
  return true;
}

// The colour filter pattern of the EXIF directory: UNDEFINED data that
// begin with the pattern's columns and rows, two SHORTs in the block's byte
// order (kept little-endian like the numbers).
constexpr uint16_t kCFAPattern = 41730;
void SwapCFARepeat(std::vector<uint8_t>& Data) {
  if (Data.size() < 4) return;
  std::swap(Data[0], Data[1]);
  std::swap(Data[2], Data[3]);
}

// Whether Out holds the tag of the directory already (only the first of a
// tag a directory repeats is kept).
template <typename T>
bool Holds(const std::vector<T>& Out, TIEEXIFDirectory Dir, uint16_t Tag) {
  return std::any_of(Out.begin(), Out.end(), [&](const T& o) { return o.Directory == Dir && o.Tag == Tag; });
}

// Appends the tags of one directory that Keep accepts, their data
// little-endian; Budget is what the stream still allows.
template <typename F>
void KeepOtherTags(const TTIFFEnv& E, TIEEXIFDirectory Dir, F Keep, int64_t& Budget,
                   std::vector<TIEEXIFOtherTag>& Out, bool ExifBlock) {
  for (const TTIFFTAG& t : E.IFD) {
    std::vector<uint8_t> data;
    if (!Keep(t.IdTag) || Holds(Out, Dir, t.IdTag) || !ReadKeptData(E, t, Budget, data)) continue;
    if (!E.Intel && Dir == iexdEXIF && t.IdTag == kCFAPattern) SwapCFARepeat(data);
    Out.push_back(TIEEXIFOtherTag{Dir, t.IdTag, t.DataType, t.DataNum, std::move(data), ExifBlock});
  }
}

bool IsUnicodeComment(const std::vector<uint8_t>& Data) {
  return Data.size() > 8 && std::memcmp(Data.data(), "UNICODE\0", 8) == 0;
}

// Whether the field of a TIFF page that holds a first-directory tag gives
// a value (the writer of a page then gives the tag from it).
bool PageFieldGiven(const TIOParamsVals& P, uint16_t Tag) {
  switch (Tag) {
    case 269: return !P.TIFF_DocumentName().empty();
    case 285: return !P.TIFF_PageName().empty();
    case 286: return P.TIFF_XPos() != 0;
    case 287: return P.TIFF_YPos() != 0;
    case 297: return P.TIFF_PageNumber() >= 0 || P.TIFF_PageCount() >= 0;
    default: return false;
  }
}

// Whether a first-directory tag kept as read goes into a directory written
// for Target: never one of the file's layout or one a field holds; the
// picture's coding only into a JPEG's block whose picture is not coded anew
// (PixelsKept); a TIFF page's own (its metadata blocks, and its names,
// place and number where its fields give them) not into a TIFF structure
// or the stored record, where the page's fields give them. IPTC records
// a JPEG's block held (33723) never go back into one: they were read into
// the IPTC fields, which a JPEG carries in its Photoshop block, and a copy
// left in the block would disagree with them after an edit.
bool PrimaryTagGoes(const TIOParamsVals& P, const TIEEXIFOtherTag& T, TIEEXIFTarget Target, bool PixelsKept) {
  if (In(kLayoutTags, T.Tag) || In(kPrimaryFieldTags, T.Tag)) return false;
  if (T.Tag == 33723 && Target == ieetJPEG) return false;
  // A DNG's private data whose maker note the record read goes into no
  // JPEG's block: JPEG readers read a note from its MakerNote tag, where
  // the block then holds it, and nothing else of that data describes a JPEG.
  if (T.Tag == kIETIFFDNGPrivateData && Target == ieetJPEG && P.EXIF_MakerNote() != nullptr &&
      P.EXIF_MakerNote()->FromDNGPrivateData())
    return false;
  // A TIFF page's XMP packet goes into a JPEG's XMP segment (XMP_Info), not
  // into its EXIF block beside it.
  if (T.Tag == 700 && Target == ieetJPEG && !T.FromExifBlock) return false;
  if (In(kPageCodingTags, T.Tag)) return Target == ieetJPEG && PixelsKept;
  if (In(kPageFieldTags, T.Tag) && Target != ieetJPEG) return T.Tag < 700 && !PageFieldGiven(P, T.Tag);
  return true;
}

// Adds the other tags of one directory to W, but those W holds already and
// those whose data do not match their type and count, and the first
// directory's by PrimaryTagGoes. The tags of JPEG files only that an EXIF
// block held stay out of a TIFF structure.
void WriteOtherTags(TIETIFFTagWriter& W, const TIOParamsVals& P, TIEEXIFDirectory Dir, TIEEXIFTarget Target,
                    bool (*Skip)(uint16_t) = nullptr, bool PixelsKept = false, bool Little = true) {
  for (const TIEEXIFOtherTag& t : P.EXIF_OtherTags()) {
    if (t.Directory != Dir || (Skip != nullptr && Skip(t.Tag))) continue;
    if (Dir == iexdPrimary && !PrimaryTagGoes(P, t, Target, PixelsKept)) continue;
    if (ForTIFF(Target) && t.FromExifBlock &&
        ((Dir == iexdEXIF && t.Tag == kComponentsConfiguration) || (Dir == iexdInterop && t.Tag == kInteropIndex)))
      continue;
    if (ElementBytes(t.Type) == 0 || std::ssize(t.Data) != ElementBytes(t.Type) * int64_t{t.Count}) continue;
    const auto& entries = W.Entries();
    if (std::any_of(entries.begin(), entries.end(), [&](const TTIFFTAG& e) { return e.IdTag == t.Tag; })) continue;
    if (!Little && Dir == iexdEXIF && t.Tag == kCFAPattern) {
      std::vector<uint8_t> data = t.Data;
      SwapCFARepeat(data);
      W.AddData(t.Tag, t.Type, t.Count, data.data(), std::ssize(data));
      continue;
    }
    W.AddData(t.Tag, t.Type, t.Count, t.Data.data(), std::ssize(t.Data));
  }
}

bool HasOtherTags(const TIOParamsVals& P, TIEEXIFDirectory Dir, int32_t Tag = -1) {
  const auto& o = P.EXIF_OtherTags();
  return std::any_of(o.begin(), o.end(),
                     [&](const TIEEXIFOtherTag& t) { return t.Directory == Dir && (Tag < 0 || t.Tag == Tag); });
}

// The EXIF directory's tags that only a JPEG's EXIF block holds: the
// pixel dimensions and the compressed bits per pixel of the JPEG stream
// (libtiff and exiftool refuse them in a TIFF page).
constexpr uint16_t kJpegOnlyEXIFTags[] = {37122, 40962, 40963};

// The stored form of a tag as read (TIEEXIFStoredTag) whose fields still
// print the same, or nullptr.
const TIEEXIFStoredTag* StoredAsRead(const TIOParamsVals& P, TIEEXIFDirectory Dir, uint16_t Tag) {
  for (const TIEEXIFStoredTag& t : P.EXIF_StoredTags())
    if (t.Directory == Dir && t.Tag == Tag)
      return ElementBytes(t.Type) != 0 && std::ssize(t.Data) == ElementBytes(t.Type) * int64_t{t.Count} &&
                     IEEXIFFieldPrint(P, Dir, Tag) == t.Print
                 ? &t
                 : nullptr;
  return nullptr;
}

// Adds the tags of one directory that are still as read, as they were
// stored, but those Skip names; the values the fields give for them later
// are left out (the writer keeps the first of a tag). A UNICODE user
// comment's text goes in the byte order the text of the block takes.
template <typename F>
void WriteStoredTags(TIETIFFTagWriter& W, const TIOParamsVals& P, TIEEXIFDirectory Dir, bool LittleText, F Skip) {
  for (const TIEEXIFStoredTag& t : P.EXIF_StoredTags()) {
    if (t.Directory != Dir || Skip(t.Tag) || StoredAsRead(P, Dir, t.Tag) != &t) continue;
    if (Dir == iexdEXIF && t.Tag == 37510 && !LittleText && IsUnicodeComment(t.Data)) {
      std::vector<uint8_t> data = t.Data;
      IESwapUnicodeText(data.data() + 8, data.size() - 8);
      W.AddData(t.Tag, t.Type, t.Count, data.data(), std::ssize(data));
      continue;
    }
    W.AddData(t.Tag, t.Type, t.Count, t.Data.data(), std::ssize(t.Data));
  }
}

// An ASCII field's text up to its first NUL (a short one read keeps the
// NULs of its value field; the writer adds the one terminator).
std::string Text(const std::string& S) { return S.substr(0, S.find('\0')); }

// The resolution a page or block states: the EXIF fields, unless a TIFF
// page's picture has another resolution (DpiX / DpiY: a JPEG's JFIF
// header's, or one set since) or the fields give none.
struct TResolution {
  double X, Y;
  bool Fields;  // the EXIF fields' (else DpiX / DpiY, in inches)
};
TResolution ResolutionOf(const TIOParamsVals& P, TIEEXIFTarget Target) {
  const double x = P.EXIF_XResolution(), y = P.EXIF_YResolution();
  const bool agree = std::fabs(x - P.DpiX()) < 1 && std::fabs(y - P.DpiY()) < 1;
  // A page stored in no unit below 2 (1/1 "none") has the library default
  // as its working resolution only (the load's stand-in): the page written
  // states what was stored.
  const bool standIn = P.EXIF_ResolutionUnit() == 1 && x > 0 && x < 2 && y > 0 && y < 2 &&
                       P.DpiX() == IEDefaultImageDpiX && P.DpiY() == IEDefaultImageDpiY;
  if (Target == ieetTIFFBlock || (x != 0 && y != 0 && (Target != ieetTIFF || agree || standIn))) return {x, y, true};
  return {static_cast<double>(IECodecWriteDpiX(P.DpiX())), static_cast<double>(IECodecWriteDpiY(P.DpiY())), false};
}

}  // namespace

bool IEEXIFPageCodingTag(uint16_t Tag) { return In(kPageCodingTags, Tag); }

void IESwapUnicodeText(uint8_t* Text, size_t N) {
  for (size_t i = 0; i + 2 <= N; i += 2) std::swap(Text[i], Text[i + 1]);
}

bool IEUnicodeCommentLittle(const uint8_t* Text, size_t N, bool BlockLittle) {
  // Text of the Latin range has its high bytes zero: at the odd positions
  // when little-endian, at the even ones when big-endian.
  size_t evenZero = 0, oddZero = 0;
  for (size_t i = 0; i + 1 < N; i += 2) {
    evenZero += Text[i] == 0 && Text[i + 1] != 0;
    oddZero += Text[i + 1] == 0 && Text[i] != 0;
  }
  if (BlockLittle) return !(evenZero > oddZero);
  return oddZero > evenZero;
}

void IEReadEXIFStoredTags(const TTIFFEnv& Primary, const TTIFFEnv* Exif, const TTIFFEnv* GPS, TIOParamsVals& P,
                          bool ExifBlock) {
  std::vector<TIEEXIFStoredTag> out;
  int64_t budget = std::max<int64_t>(Primary.Stream != nullptr ? Primary.Stream->Size() : 0, 0);
  auto keep = [&](const TTIFFEnv& E, TIEEXIFDirectory Dir) {
    for (const TTIFFTAG& t : E.IFD) {
      // (An EXIF block's tags of a TIFF page's fields are other tags: the
      // EXIF part of the record does not take those fields.)
      if (ExifBlock && Dir == iexdPrimary && In(kPageFieldTags, t.IdTag)) continue;
      std::string print = IEEXIFFieldPrint(P, Dir, t.IdTag);
      std::vector<uint8_t> data;
      if (print.empty() || Holds(out, Dir, t.IdTag) || !ReadKeptData(E, t, budget, data)) continue;
      // A UNICODE comment's text is kept little-endian like the numbers.
      if (Dir == iexdEXIF && t.IdTag == 37510 && IsUnicodeComment(data) &&
          !IEUnicodeCommentLittle(data.data() + 8, data.size() - 8, E.Intel))
        IESwapUnicodeText(data.data() + 8, data.size() - 8);
      TIEEXIFStoredTag stored;
      static_cast<TIEEXIFOtherTag&>(stored) =
          TIEEXIFOtherTag{Dir, t.IdTag, t.DataType, t.DataNum, std::move(data), ExifBlock};
      stored.Print = std::move(print);
      out.push_back(std::move(stored));
    }
  };
  keep(Primary, iexdPrimary);
  if (Exif != nullptr) keep(*Exif, iexdEXIF);
  if (GPS != nullptr) keep(*GPS, iexdGPS);
  P.SetEXIF_StoredTags(std::move(out));
}

void IEReadEXIFThumbnailTags(const TTIFFEnv& E, TIOParamsVals& P, uint64_t Check) {
  std::vector<TIEEXIFOtherTag> tags;
  for (const TIEEXIFOtherTag& t : P.EXIF_OtherTags())
    if (t.Directory != iexdThumbnail) tags.push_back(t);
  int64_t budget = std::max<int64_t>(E.Stream != nullptr ? E.Stream->Size() : 0, 0);
  std::vector<uint8_t> data;
  const auto at = static_cast<uint32_t>(IEGetTIFFInteger(E, 513, 0));
  const auto stated = static_cast<uint32_t>(IEGetTIFFInteger(E, 514, 0));
  // A length that runs past the block is cut where the block ends, as
  // readers cut it (cameras state one byte more than they store).
  const int64_t there = E.Stream->Size() - E.StreamBase - int64_t{at};
  const auto length = static_cast<uint32_t>(std::clamp<int64_t>(std::min<int64_t>(stated, there), 0, stated));
  if (IEFindTIFFTag(513, E) >= 0 && IEFindTIFFTag(514, E) >= 0 && length > 0 && length <= kMaxThumbnailBytes) {
    data.resize(length);
    if (IETIFFReadAt(E, at, data.data(), length) != length) data.clear();
  }
  // IFD 1 of an EXIF block points at a JPEG; some cameras store the
  // thumbnail's pixels in strips instead, as a TIFF page, and those are
  // kept too, with the tags that describe them.
  // Bytes there that are no JPEG (a camera's placeholder of a few bytes)
  // are kept as they are too: a save writes them back where they stood
  // rather than leave out what it cannot decode.
  const bool jpeg = data.size() >= 4 && data[0] == 0xFF && data[1] == 0xD8;
  bool strips = false;
  if (!jpeg && data.empty()) {
    data.clear();
    const int32_t n = IEGetTIFFTagLength(E, 273);
    strips = n > 0 && n == IEGetTIFFTagLength(E, 279) && IEFindTIFFTag(513, E) < 0;
    for (int32_t k = 0; strips && k < n; ++k) {
      const auto offset = static_cast<uint32_t>(IEGetTIFFIntegerIndexed(E, 273, k, 0));
      const auto count = static_cast<uint32_t>(IEGetTIFFIntegerIndexed(E, 279, k, 0));
      const size_t from = data.size();
      if (int64_t{count} > int64_t{kMaxThumbnailBytes} - static_cast<int64_t>(from) ||
          E.StreamBase + int64_t{offset} + int64_t{count} > E.Stream->Size()) {
        strips = false;
        break;
      }
      data.resize(from + count);
      if (IETIFFReadAt(E, offset, data.data() + from, count) != count) strips = false;
    }
    if (!strips) data.clear();
  }
  // The tags that say where the data lie are the writer's to give; those
  // that say how they are coded and how large the thumbnail is stay with
  // the data as read (a camera's compression 1 beside JPEG data included;
  // the writer gives them only with the thumbnail as read), and so do those
  // of a directory without a thumbnail.
  KeepOtherTags(
      E, iexdThumbnail, [&](uint16_t t) { return t != 273 && t != 513 && t != 514 && (strips || t != 279); }, budget,
      tags, true);
  P.SetEXIF_OtherTags(std::move(tags));
  P.SetEXIF_ThumbnailJpeg(std::move(data), Check);
}

void IEReadEXIFOtherTags(const TTIFFEnv& Primary, const TTIFFEnv* Exif, const TTIFFEnv* GPS, TIOParamsVals& P,
                         bool ExifBlock) {
  std::vector<TIEEXIFOtherTag> out;
  int64_t budget = std::max<int64_t>(Primary.Stream != nullptr ? Primary.Stream->Size() : 0, 0);
  // (Where the EXIF fields were read from the primary directory, its tags
  // that fields hold are not others.)
  KeepOtherTags(
      Primary, iexdPrimary,
      [&](uint16_t t) { return KeptInPrimary(t, ExifBlock) && (Exif != nullptr || !In(kEXIFFieldTags, t)); }, budget,
      out, ExifBlock);
  if (Exif != nullptr) {
    KeepOtherTags(*Exif, iexdEXIF, [](uint16_t t) { return !In(kEXIFFieldTags, t); }, budget, out, ExifBlock);
    const auto interopAt = static_cast<uint32_t>(IEGetTIFFInteger(*Exif, 40965, 0));
    if (interopAt != 0 && IEFindTIFFTag(40965, *Exif) >= 0) {
      TTIFFEnv interop;
      interop.Intel = Exif->Intel;
      interop.Stream = Exif->Stream;
      interop.StreamBase = Exif->StreamBase;
      int32_t pages = 0;
      // A pointer that leads back to a directory read already (a camera's
      // that names the first directory) holds no interoperability tags:
      // kept, that directory would go back as a copy of the other, its
      // offsets leading nowhere.
      auto same = [&](const TTIFFEnv* Other) {
        return Other != nullptr && Other->IFD.size() == interop.IFD.size() &&
               std::equal(interop.IFD.begin(), interop.IFD.end(), Other->IFD.begin(), [](const TTIFFTAG& a, const TTIFFTAG& b) {
                 return a.IdTag == b.IdTag && a.DataType == b.DataType && a.DataNum == b.DataNum && a.DataPos == b.DataPos;
               });
      };
      if (IELoadTIFFIFD(0, interopAt, interop, pages) && !same(&Primary) && !same(Exif) && !same(GPS))
        KeepOtherTags(interop, iexdInterop, [](uint16_t) { return true; }, budget, out, ExifBlock);
    }
  }
  // GPS tags 0 to 26 and 29 are fields.
  if (GPS != nullptr)
    KeepOtherTags(*GPS, iexdGPS, [](uint16_t t) { return t > 29 || t == 27 || t == 28; }, budget, out, ExifBlock);
  P.SetEXIF_OtherTags(std::move(out));
}

void IEWriteTIFFPrimaryTags(TIETIFFTagWriter& T, TIOParamsVals& P, TIEEXIFTarget Target, bool Exif) {
  const TResolution r = ResolutionOf(P, Target);
  // The resolutions and their unit go back as stored together or not at
  // all (the fields hold them in inches whatever unit was read).
  const bool unitStored = std::any_of(P.EXIF_StoredTags().begin(), P.EXIF_StoredTags().end(),
                                      [](const TIEEXIFStoredTag& t) { return t.Directory == iexdPrimary && t.Tag == 296; });
  const bool resolutionStored = r.Fields && StoredAsRead(P, iexdPrimary, 282) && StoredAsRead(P, iexdPrimary, 283) &&
                                (!unitStored || StoredAsRead(P, iexdPrimary, 296));
  // A description other than the EXIF field's (the page's) is not the one
  // stored.
  const std::string description = Exif ? P.EXIF_ImageDescription() : P.TIFF_ImageDescription();
  WriteStoredTags(T, P, iexdPrimary, true, [&](uint16_t Tag) {
    return ((Tag == 282 || Tag == 283 || Tag == 296) && !resolutionStored) ||
           (Tag == 270 && description != P.EXIF_ImageDescription()) ||
           // A place measured in centimetres goes in the unit written.
           ((Tag == 286 || Tag == 287) && !resolutionStored && P.EXIF_ResolutionUnit() == 3) ||
           // Outside EXIF the orientation is the page's and the chroma
           // positioning its coding's.
           (!Exif && (Tag == 274 || Tag == 531));
  });
  // (A block for another file's page gives the fields' resolution only.)
  if (r.X != 0 && r.Y != 0) {
    T.AddRational(282, r.X);
    T.AddRational(283, r.Y);
    T.AddShort(296, 2);
  }
  T.AddString(270, description);
  // A page without EXIF keeps the orientation it stated, or one set.
  const bool orientationStored =
      std::any_of(P.EXIF_StoredTags().begin(), P.EXIF_StoredTags().end(),
                  [](const TIEEXIFStoredTag& t) { return t.Directory == iexdPrimary && t.Tag == 274; });
  if (Exif || (Target == ieetTIFF && (orientationStored || P.TIFF_Orientation() > 1)))
    T.AddShort(274, static_cast<uint16_t>(P.TIFF_Orientation()));
  T.AddString(305, P.EXIF_Software());
  T.AddString(315, P.EXIF_Artist());
  T.AddString(271, P.EXIF_Make());
  T.AddString(272, P.EXIF_Model());
  T.AddString(306, P.EXIF_DateTime());
  T.AddString(33432, P.EXIF_Copyright());
  if (P.EXIF_XPRating() >= 0) T.AddShort(18246, static_cast<uint16_t>(P.EXIF_XPRating()));
  const std::pair<uint16_t, std::string> xp[] = {{40091, P.EXIF_XPTitle()},
                                                 {40092, P.EXIF_XPComment()},
                                                 {40093, P.EXIF_XPAuthor()},
                                                 {40094, P.EXIF_XPKeywords()},
                                                 {40095, P.EXIF_XPSubject()}};
  for (const auto& [tag, text] : xp)
    if (!text.empty()) T.AddWideString(tag, text);
  auto array = [&](uint16_t Tag, int32_t N, double (TIOParamsVals::*Get)(int32_t) const) {
    std::vector<double> v;
    bool any = false;
    for (int32_t i = 0; i < N; ++i) {
      v.push_back((P.*Get)(i));
      any = any || v.back() != -1;
    }
    if (any) T.AddRationals(Tag, v);
  };
  array(318, 2, &TIOParamsVals::EXIF_WhitePoint);
  // A JPEG's EXIF block says where the chroma samples sit (centred when
  // nobody said).
  if (Exif && P.EXIF_YCbCrPositioning() > 0)
    T.AddShort(531, static_cast<uint16_t>(P.EXIF_YCbCrPositioning()));
  else if (Target == ieetJPEG)
    T.AddShort(531, 1);
  array(319, 6, &TIOParamsVals::EXIF_PrimaryChromaticities);
  array(529, 3, &TIOParamsVals::EXIF_YCbCrCoefficients);
  array(532, 6, &TIOParamsVals::EXIF_ReferenceBlackWhite);
  WriteOtherTags(T, P, iexdPrimary, Target);
}

bool IEMakerNoteStaysInPrivateData(const TIOParamsVals& P, TIEEXIFTarget Target) {
  const TIETagsHandler* note = P.EXIF_MakerNote();
  if (note == nullptr || !note->HasNote() || !note->FromDNGPrivateData()) return false;
  const auto& o = P.EXIF_OtherTags();
  return std::any_of(o.begin(), o.end(), [&](const TIEEXIFOtherTag& t) {
    return t.Directory == iexdPrimary && t.Tag == kIETIFFDNGPrivateData && PrimaryTagGoes(P, t, Target, false);
  });
}

void IEWriteTIFFEXIFDir(TIETIFFTagWriter& T, TIOParamsVals& P, TIEEXIFTarget Target, bool LittleText,
                        bool WithMakerNote, int64_t NoteAt) {
  if (IEMakerNoteStaysInPrivateData(P, Target)) WithMakerNote = false;
  const bool file = Target != ieetStore, jpeg = Target == ieetJPEG;
  IEWriteTIFFPrimaryTags(T, P, Target, true);

  // The EXIF directory: first the tags still as read, then the fields.
  TIETIFFTagWriter E(T.Stream(), nullptr, T.Base(), T.LittleEndian());
  auto jpegOnly = [&](uint16_t Tag) { return ForTIFF(Target) && In(kJpegOnlyEXIFTags, Tag); };
  WriteStoredTags(E, P, iexdEXIF, LittleText, jpegOnly);
  auto rat = [&](uint16_t Tag, double v) {
    if (Listed(P, Tag) && !jpegOnly(Tag)) E.AddRational(Tag, v);
  };
  auto sh = [&](uint16_t Tag, int32_t v) {
    if (Listed(P, Tag) && !jpegOnly(Tag)) E.AddShort(Tag, static_cast<uint16_t>(v));
  };
  auto shSet = [&](uint16_t Tag, int32_t v) {
    if (v != -1) E.AddShort(Tag, static_cast<uint16_t>(v));
  };
  rat(33434, P.EXIF_ExposureTime());
  rat(33437, P.EXIF_FNumber());
  sh(34850, P.EXIF_ExposureProgram());
  if (P.EXIF_ISOSpeedRatings(1) != 0)
    E.AddShorts(34855,
                {static_cast<uint16_t>(P.EXIF_ISOSpeedRatings(0)), static_cast<uint16_t>(P.EXIF_ISOSpeedRatings(1))});
  else if (P.EXIF_ISOSpeedRatings(0) != 0)
    E.AddShort(34855, static_cast<uint16_t>(P.EXIF_ISOSpeedRatings(0)));
  // An empty version is left out of the stored form: an entry of no bytes
  // is malformed (readers expect four) and libtiff drops it with a warning.
  // A file needs one: 2.3 when none was given.
  const std::string exifVersion = P.EXIF_ExifVersion().empty() && file ? "0230" : P.EXIF_ExifVersion();
  if (!exifVersion.empty())
    E.AddData(36864, ieTIFFUndefined, static_cast<uint32_t>(std::min<size_t>(exifVersion.size(), 4)),
              exifVersion.data(), std::min<int64_t>(std::ssize(exifVersion), 4));
  // A JPEG's EXIF block says how its components are ordered: Y, Cb, Cr.
  if (jpeg && !HasOtherTags(P, iexdEXIF, kComponentsConfiguration)) {
    const uint8_t ycc[4] = {1, 2, 3, 0};
    E.AddData(kComponentsConfiguration, ieTIFFUndefined, 4, ycc, 4);
  }
  E.AddString(36867, Text(P.EXIF_DateTimeOriginal()));
  E.AddString(36868, Text(P.EXIF_DateTimeDigitized()));
  rat(37122, P.EXIF_CompressedBitsPerPixel());
  // Shutter speed, brightness and exposure bias are signed (APEX values).
  auto srat = [&](uint16_t Tag, double v) {
    if (Listed(P, Tag)) E.AddSRational(Tag, v);
  };
  srat(37377, P.EXIF_ShutterSpeedValue());
  rat(37378, P.EXIF_ApertureValue());
  srat(37379, P.EXIF_BrightnessValue());
  srat(37380, P.EXIF_ExposureBiasValue());
  rat(37381, P.EXIF_MaxApertureValue());
  rat(37382, P.EXIF_SubjectDistance());
  sh(37383, P.EXIF_MeteringMode());
  sh(37384, P.EXIF_LightSource());
  sh(37385, P.EXIF_Flash());
  rat(37386, P.EXIF_FocalLength());
  E.AddString(37520, Text(P.EXIF_SubsecTime()));
  E.AddString(37521, Text(P.EXIF_SubsecTimeOriginal()));
  E.AddString(37522, Text(P.EXIF_SubsecTimeDigitized()));
  // Flashpix 1.0 and the colour space when a file's block had none: sRGB,
  // or uncalibrated when the file carries its own profile.
  const std::string flashPix = P.EXIF_FlashPixVersion().empty() && file ? "0100" : P.EXIF_FlashPixVersion();
  if (!flashPix.empty())
    E.AddData(40960, ieTIFFUndefined, static_cast<uint32_t>(std::min<size_t>(flashPix.size(), 4)), flashPix.data(),
              std::min<int64_t>(std::ssize(flashPix), 4));
  if (Listed(P, 40961))
    E.AddShort(40961, static_cast<uint16_t>(P.EXIF_ColorSpace()));
  else if (file)
    E.AddShort(40961, IEProfileToWrite(P) != nullptr ? 0xFFFF : 1);
  sh(40962, P.EXIF_ExifImageWidth() & 0xFFFF);
  sh(40963, P.EXIF_ExifImageHeight() & 0xFFFF);
  E.AddString(40964, Text(P.EXIF_RelatedSoundFile()));
  rat(41486, P.EXIF_FocalPlaneXResolution());
  rat(41487, P.EXIF_FocalPlaneYResolution());
  rat(41493, P.EXIF_ExposureIndex());
  sh(41488, P.EXIF_FocalPlaneResolutionUnit());
  sh(41495, P.EXIF_SensingMethod());
  if (Listed(P, 41728)) E.AddUndefined(41728, static_cast<uint8_t>(P.EXIF_FileSource()));
  if (Listed(P, 41729)) E.AddUndefined(41729, static_cast<uint8_t>(P.EXIF_SceneType()));
  shSet(41986, P.EXIF_ExposureMode());
  shSet(41987, P.EXIF_WhiteBalance());
  shSet(41989, P.EXIF_FocalLengthIn35mmFilm());
  shSet(41990, P.EXIF_SceneCaptureType());
  shSet(41991, P.EXIF_GainControl());
  shSet(41992, P.EXIF_Contrast());
  shSet(41993, P.EXIF_Saturation());
  shSet(41994, P.EXIF_Sharpness());
  shSet(41996, P.EXIF_SubjectDistanceRange());
  if (P.EXIF_DigitalZoomRatio() != -1) E.AddRational(41988, P.EXIF_DigitalZoomRatio());
  E.AddString(42016, Text(P.EXIF_ImageUniqueID()));
  // The user comment: an 8-byte character code, then the text: UTF-16 in
  // the block's order under UNICODE, 8-bit text under ASCII and under the
  // undefined code (eight zero bytes, which cameras use for plain text).
  // Text beyond ASCII goes under UNICODE whatever code was read (other
  // readers take 8-bit text under those codes as ASCII or Latin-1), and
  // plain text read under a code of another character set (JIS, or a
  // camera's eight spaces) under ASCII.
  const std::string& comment = P.EXIF_UserComment();
  const std::string unicode("UNICODE\0", 8), ascii("ASCII\0\0\0", 8), undefined(8, '\0');
  std::string code = P.EXIF_UserCommentCode();
  if (code.empty() || std::any_of(comment.begin(), comment.end(), [](char c) { return (c & 0x80) != 0; }))
    code = unicode;
  else if (code != unicode && code != undefined)
    code = ascii;
  // A comment read empty (its code kept) is written back empty.
  if (!comment.empty() || !P.EXIF_UserCommentCode().empty()) {
    std::string data = code;
    if (code == unicode) {
      std::string text = plat::Utf8ToUtf16LEBytes(comment);
      if (!LittleText) IESwapUnicodeText(reinterpret_cast<uint8_t*>(text.data()), text.size());
      data += text;
      data.append(2, '\0');
    } else {
      data += comment;
      if (code == ascii) data.push_back('\0');
    }
    E.AddData(37510, ieTIFFUndefined, static_cast<uint32_t>(data.size()), data.data(), std::ssize(data));
  }
  // The maker note with what its offsets reach, at their distances: where a
  // block writer placed it first, else here when it may move (its offsets
  // moved where they count from the block's header); one beyond 65000 bytes
  // or that cannot be placed is left out, with the reason.
  P.SetEXIF_MakerNoteLeftOut("");
  if (const TIETagsHandler* note = P.EXIF_MakerNote(); WithMakerNote && note != nullptr && note->HasNote()) {
    const auto count = static_cast<uint32_t>(note->UnparsedDataLength());
    std::string why;
    if (note->UnparsedDataLength() > 65000) {
      P.SetEXIF_MakerNoteLeftOut("The maker note was left out: it is longer than 65000 bytes");
    } else if (NoteAt >= 0) {
      E.AddEntry(37500, ieTIFFUndefined, count, static_cast<uint32_t>(NoteAt));
    } else {
      const int64_t start = E.Align();
      const int64_t lead = note->CarriedLead();
      const int64_t at = note->PlaceAt(E.OffsetOf(start), 1, &why);
      int64_t carriedLead = 0;
      const std::vector<uint8_t> bytes = at >= 0 ? note->Carry(at, carriedLead) : std::vector<uint8_t>{};
      if (at < 0 || bytes.empty() || carriedLead != lead || at > UINT32_MAX) {
        P.SetEXIF_MakerNoteLeftOut(why.empty() ? "The maker note was left out: it cannot be carried to its place" : why);
      } else {
        // (At most the one byte that makes the place even.)
        const uint8_t zero = 0;
        for (int64_t p = E.OffsetOf(start); p < at - lead; ++p) E.Write(&zero, 1);
        E.Write(bytes.data(), std::ssize(bytes));
        E.AddEntry(37500, ieTIFFUndefined, count, static_cast<uint32_t>(at));
      }
    }
    // A preview the note points at outside the block, which the file
    // written holds nothing of: its entries left the note, and the loss is
    // said.
    if (P.EXIF_MakerNoteLeftOut().empty() && note->EntriesLeftOut() > 0)
      P.SetEXIF_MakerNoteLeftOut(
          "The maker note's preview was left out: it lies outside the EXIF block, where the file written holds "
          "nothing of it; its start and length entries went with it");
  }
  WriteOtherTags(E, P, iexdEXIF, Target, nullptr, false, LittleText);
  // The interoperability directory, as read.
  if (HasOtherTags(P, iexdInterop)) {
    TIETIFFTagWriter I(T.Stream(), nullptr, T.Base(), T.LittleEndian());
    WriteOtherTags(I, P, iexdInterop, Target);
    if (!I.Entries().empty()) E.AddLong(40965, I.WriteDirectory(0));
  }
  const uint32_t exifPos = E.WriteDirectory(0);
  T.AddLong(34665, exifPos);
  // GPS: a directory that was read (it has its version then) or fields set.
  if (IEEXIFGPSTagsGiven(P) != 0 || HasOtherTags(P, iexdGPS)) IEWriteTIFFGPSDir(T, P);
}

int64_t IEPlaceMakerNote(TIETIFFTagWriter& T, const TIOParamsVals& P, int64_t MaxPadding) {
  const TIETagsHandler* note = P.EXIF_MakerNote();
  if (note == nullptr || !note->HasNote() || note->MovesFreely() || note->UnparsedDataLength() > 65000) return -1;
  const int64_t here = T.OffsetOf(T.Stream()->Position());
  const int64_t at = note->PlaceAt(here, MaxPadding, nullptr);
  if (at != note->ReadPosition() || at > UINT32_MAX) return -1;
  int64_t lead = 0;
  const std::vector<uint8_t> bytes = note->Carry(at, lead);
  if (bytes.empty() || at - lead < here) return -1;
  const std::vector<uint8_t> padding(static_cast<size_t>(at - lead - here), 0);
  if (!padding.empty() && !T.Write(padding.data(), std::ssize(padding))) return -1;
  if (!T.Write(bytes.data(), std::ssize(bytes))) return -1;
  return at;
}

void IEWriteTIFFGPSDir(TIETIFFTagWriter& T, TIOParamsVals& P) {
  // The tags that were read or set, and no other: a field never given is
  // not written at its default (but a latitude of 0 that was given is a
  // place on the equator). Tags still as read go back as stored (an
  // undefined 0/0 stays undefined).
  const uint32_t tags = IEEXIFGPSTagsGiven(P);
  auto has = [&](uint16_t Tag) { return (tags & (uint32_t{1} << Tag)) != 0; };
  TIETIFFTagWriter G(T.Stream(), nullptr, T.Base(), T.LittleEndian());
  WriteStoredTags(G, P, iexdGPS, true, [](uint16_t) { return false; });
  // A directory needs its version; 2.2 when none was given.
  const std::string version = P.EXIF_GPSVersionID().empty() ? "2.2.0.0" : P.EXIF_GPSVersionID();
  G.AddInlineBytes(0, DottedToBytes(version));
  const std::pair<uint16_t, std::string> refs[] = {
      {1, P.EXIF_GPSLatitudeRef()},      {3, P.EXIF_GPSLongitudeRef()},     {9, P.EXIF_GPSStatus()},
      {10, P.EXIF_GPSMeasureMode()},     {12, P.EXIF_GPSSpeedRef()},        {14, P.EXIF_GPSTrackRef()},
      {16, P.EXIF_GPSImgDirectionRef()}, {19, P.EXIF_GPSDestLatitudeRef()}, {21, P.EXIF_GPSDestLongitudeRef()},
      {23, P.EXIF_GPSDestBearingRef()},  {25, P.EXIF_GPSDestDistanceRef()}};
  // A reference is one letter and its NUL (kept as read from a file, or
  // added); empty ones are left out.
  for (const auto& [tag, text] : refs) {
    std::string v = text.substr(0, text.find('\0'));
    if (!v.empty()) G.AddInlineAscii(tag, v.substr(0, 3) + '\0');
  }
  const std::pair<uint16_t, std::vector<double>> triples[] = {
      {2, {P.EXIF_GPSLatitudeDegrees(), P.EXIF_GPSLatitudeMinutes(), P.EXIF_GPSLatitudeSeconds()}},
      {4, {P.EXIF_GPSLongitudeDegrees(), P.EXIF_GPSLongitudeMinutes(), P.EXIF_GPSLongitudeSeconds()}},
      {7, {P.EXIF_GPSTimeStampHour(), P.EXIF_GPSTimeStampMinute(), P.EXIF_GPSTimeStampSecond()}},
      {20, {P.EXIF_GPSDestLatitudeDegrees(), P.EXIF_GPSDestLatitudeMinutes(), P.EXIF_GPSDestLatitudeSeconds()}},
      {22, {P.EXIF_GPSDestLongitudeDegrees(), P.EXIF_GPSDestLongitudeMinutes(), P.EXIF_GPSDestLongitudeSeconds()}}};
  for (const auto& [tag, values] : triples)
    if (has(tag)) G.AddRationals(tag, values);
  if (has(5)) {
    int32_t altRef = 0;
    try {
      altRef = std::stoi(P.EXIF_GPSAltitudeRef());
    } catch (...) {
      altRef = 0;
    }
    G.AddByte(5, static_cast<uint8_t>(altRef));
  }
  const std::pair<uint16_t, double> numbers[] = {{6, P.EXIF_GPSAltitude()},      {11, P.EXIF_GPSDOP()},
                                                 {13, P.EXIF_GPSSpeed()},        {15, P.EXIF_GPSTrack()},
                                                 {17, P.EXIF_GPSImgDirection()}, {24, P.EXIF_GPSDestBearing()},
                                                 {26, P.EXIF_GPSDestDistance()}};
  for (const auto& [tag, value] : numbers)
    if (has(tag)) G.AddRational(tag, value);
  const std::pair<uint16_t, std::string> texts[] = {
      {8, P.EXIF_GPSSatellites()}, {18, P.EXIF_GPSMapDatum()}, {29, P.EXIF_GPSDateStamp()}};
  for (const auto& [tag, text] : texts) G.AddString(tag, text);
  WriteOtherTags(G, P, iexdGPS, ieetStore);
  T.AddLong(34853, G.WriteDirectory(0));
}

// --- EXIF blocks -----------------------------------------------------------------

namespace {

// What goes into an EXIF block besides the tags.
struct TBlockOptions {
  bool WithHeader = true;
  bool WithThumbnail = true;
  TIEEXIFTarget Target = ieetTIFF;
  bool LittleText = true;  // the byte order of a UNICODE user comment's text
  bool WithMakerNote = true;
  // The maker note at the place it was read from where that can be (else
  // beside its directory, moved with its offsets where it can be).
  bool NoteInPlace = true;
  bool PixelsKept = false;  // a JPEG's picture not coded anew (an injection)
  // The block in the byte order the maker note needs (TIETagsHandler::
  // BlockOrder), its UNICODE comment's text too; else little-endian.
  bool NoteOrder = false;
};

// The thumbnail's JPEG bytes: those read while the thumbnail is still the
// one read from them (and the picture's orientation still the one read,
// which a viewer turns the thumbnail by), else EXIF_Bitmap coded anew;
// empty for none. Read tells which.
std::vector<uint8_t> ThumbnailJpeg(TIOParamsVals& P, bool& Read) {
  Read = false;
  TIEBitmap* thumb = P.EXIF_Bitmap();
  const auto& stored = P.EXIF_StoredTags();
  const bool orientationAsRead =
      std::none_of(stored.begin(), stored.end(),
                   [](const TIEEXIFStoredTag& t) { return t.Directory == iexdPrimary && t.Tag == 274; }) ||
      StoredAsRead(P, iexdPrimary, 274) != nullptr;
  if (!P.EXIF_ThumbnailJpeg().empty() && orientationAsRead &&
      IEEXIFThumbnailCheck(thumb) == P.EXIF_ThumbnailCheck()) {
    Read = true;
    return P.EXIF_ThumbnailJpeg();
  }
  if (thumb == nullptr || thumb->IsEmpty()) return {};
  plat::TMemoryStream jpeg;
  TIOParamsVals jp;
  std::atomic<bool> abort{false};
  TProgressRec progress;
  progress.Aborting = &abort;
  IEEncodeJpeg(&jpeg, thumb, jp, progress);
  if (abort || jpeg.Size() <= 0) return {};
  const auto* b = static_cast<const uint8_t*>(jpeg.Memory());
  return std::vector<uint8_t>(b, b + jpeg.Size());
}

// The byte counts of a thumbnail's strips as read (tag 279 among its other
// tags, little-endian), empty when there is none.
std::vector<uint32_t> ThumbnailStripCounts(const TIOParamsVals& P) {
  std::vector<uint32_t> out;
  for (const TIEEXIFOtherTag& t : P.EXIF_OtherTags()) {
    if (t.Directory != iexdThumbnail || t.Tag != 279) continue;
    const int64_t unit = t.Type == ieTIFFShort ? 2 : t.Type == ieTIFFLong ? 4 : 0;
    for (int64_t i = 0; unit != 0 && (i + 1) * unit <= std::ssize(t.Data); ++i) {
      uint32_t v = 0;
      for (int64_t b = 0; b < unit; ++b) v |= uint32_t{t.Data[static_cast<size_t>(i * unit + b)]} << (8 * b);
      out.push_back(v);
    }
  }
  return out;
}

// The EXIF block: the TIFF header, IFD 0 with the EXIF and GPS directories
// and, with a thumbnail, IFD 1 as EXIF describes a JPEG thumbnail: its
// compression (6) and where its JPEG data lie, with the other tags the block
// read had there (a new thumbnail's directory says 72 dpi). A thumbnail
// still as read goes back as it was coded: its JPEG data with the directory's
// compression tag as read, or the pixels of a camera's uncompressed
// thumbnail in its strips with the tags that describe them.
std::vector<uint8_t> SaveEXIFBlock(TIOParamsVals& Params, const TBlockOptions& Options) {
  TBlockOptions O = Options;
  if (IEMakerNoteStaysInPrivateData(Params, O.Target)) O.WithMakerNote = false;
  const bool little = !(O.NoteOrder && O.WithMakerNote && Params.EXIF_MakerNote() != nullptr &&
                        Params.EXIF_MakerNote()->BlockOrder() == ieboBigEndian);
  if (!little) O.LittleText = false;
  plat::TMemoryStream mem;
  std::atomic<bool> abort{false};
  const uint8_t header[8] = {uint8_t(little ? 'I' : 'M'), uint8_t(little ? 'I' : 'M'), uint8_t(little ? 42 : 0),
                             uint8_t(little ? 0 : 42), 0, 0, 0, 0};
  mem.WriteBuffer(header, 8);
  // The maker note first, at the place it was read from, where that is
  // near enough for a segment (notes that move freely go with the EXIF
  // directory's data).
  int64_t noteAt = -1;
  if (O.WithMakerNote && O.NoteInPlace) {
    TIETIFFTagWriter N(&mem, &abort, 0, little);
    noteAt = IEPlaceMakerNote(N, Params, IEMaxMakerNotePadding);
  }
  uint32_t ifd1 = 0;
  bool read = false;
  const std::vector<uint8_t> jpeg = O.WithThumbnail ? ThumbnailJpeg(Params, read) : std::vector<uint8_t>{};
  const bool coded = jpeg.size() >= 2 && jpeg[0] == 0xFF && jpeg[1] == 0xD8;
  std::vector<uint32_t> counts = coded ? std::vector<uint32_t>{} : ThumbnailStripCounts(Params);
  uint64_t sum = 0;
  for (uint32_t c : counts) sum += c;
  // (Bytes read at the JPEG thumbnail's place that are no JPEG, without
  // strips: a camera's placeholder, back where it stood as it was.)
  const bool placeholder = read && !coded && counts.empty();
  if (!jpeg.empty() && (coded || placeholder || (read && sum == jpeg.size()))) {
    TIETIFFTagWriter T1(&mem, &abort, 0, little);
    const int64_t at = T1.Align();
    T1.Write(jpeg.data(), std::ssize(jpeg));
    if (coded || placeholder) {
      if (coded && (!read || !HasOtherTags(Params, iexdThumbnail, 259))) T1.AddShort(259, 6);
      T1.AddLong(513, T1.OffsetOf(at));
      T1.AddLong(514, static_cast<uint32_t>(jpeg.size()));
    } else {
      std::vector<uint32_t> offsets;
      uint32_t offset = T1.OffsetOf(at);
      for (uint32_t c : counts) {
        offsets.push_back(offset);
        offset += c;
      }
      if (offsets.size() == 1)
        T1.AddLong(273, offsets[0]);
      else
        T1.AddLongArray(273, offsets);
    }
    if (!read && !HasOtherTags(Params, iexdThumbnail)) {
      T1.AddRational(282, 72);
      T1.AddRational(283, 72);
      T1.AddShort(296, 2);
    }
    // (The coding tags of the thumbnail read describe a new one no more.)
    WriteOtherTags(T1, Params, iexdThumbnail, O.Target,
                   read ? nullptr : +[](uint16_t Tag) { return In(kThumbnailLayoutTags, Tag); });
    ifd1 = T1.WriteDirectory(0);
    abort = false;
  } else if (O.WithThumbnail && jpeg.empty() && Params.EXIF_ThumbnailJpeg().empty() &&
             HasOtherTags(Params, iexdThumbnail)) {
    // A thumbnail directory read without a thumbnail: its tags as read.
    TIETIFFTagWriter T1(&mem, &abort, 0, little);
    WriteOtherTags(T1, Params, iexdThumbnail, O.Target);
    ifd1 = T1.WriteDirectory(0);
    abort = false;
  }
  TIETIFFTagWriter T(&mem, &abort, 0, little);
  // A JPEG's block carries the first-directory tags of a file without EXIF
  // (its artist, copyright ...) in a whole EXIF block, as JPEG readers
  // expect one.
  if (Params.EXIF_HasEXIFData() || IEHasEXIFDirectoryFields(Params) ||
      (O.Target == ieetJPEG && IEHasPrimaryEXIFTags(Params)))
    IEWriteTIFFEXIFDir(T, Params, O.Target, O.LittleText, O.WithMakerNote, noteAt);
  else
    IEWriteTIFFPrimaryTags(T, Params, O.Target, false);
  if (O.PixelsKept)
    WriteOtherTags(
        T, Params, iexdPrimary, O.Target, +[](uint16_t Tag) { return !In(kPageCodingTags, Tag); }, true);
  uint8_t ifd0[4];
  T.PutNumber(ifd0, T.WriteDirectory(ifd1));
  mem.SetPosition(4);
  mem.WriteBuffer(ifd0, 4);
  // One allocation of the whole size, then the bytes: GCC 12 reads the
  // range insert after the six header bytes as an overread
  // (-Wstringop-overread), wrongly.
  const auto* data = static_cast<const uint8_t*>(mem.Memory());
  const size_t lead = O.WithHeader ? 6 : 0;
  std::vector<uint8_t> out(lead + static_cast<size_t>(mem.Size()));
  if (O.WithHeader) std::memcpy(out.data(), "Exif\0\0", 6);
  if (mem.Size() > 0) std::memcpy(out.data() + lead, data, static_cast<size_t>(mem.Size()));
  return out;
}

}  // namespace

std::vector<uint8_t> IESaveEXIFToBuffer(TIOParamsVals& Params, bool WithHeader, bool LittleText) {
  // The block goes into TIFF structures (a TIFF page, an HD Photo file);
  // JPEG saves take theirs from IESaveEXIFToMarkerPayload.
  TBlockOptions o;
  o.WithHeader = WithHeader;
  o.LittleText = LittleText;
  o.Target = ieetTIFFBlock;
  return SaveEXIFBlock(Params, o);
}

bool IELoadEXIFFromTIFFStream(TStream* Stream, TIOParamsVals& Params) {
  TIEStreamPositionKeeper keep(Stream);
  if (Params.EXIF_Bitmap() == nullptr) Params.SetEXIF_Bitmap(std::make_unique<TIEBitmap>());
  Params.EXIF_Bitmap()->FreeImage(true);
  std::atomic<bool> abort{false};
  TProgressRec progress;
  progress.Aborting = &abort;
  std::string why;
  progress.FailReason = &why;
  std::unique_ptr<TIEMask> mask;
  int32_t pages = 0;
  IEDecodeTIFF(nullptr, Stream, pages, &Params, progress, true, mask, true, true, false, false);
  // Tags read only in part for want of memory are not what the page says:
  // whoever writes them back would change the page.
  if (abort && (why == IEReasonNoMemory || why == msg::OutOfMemory)) throw EOutOfMemory(msg::OutOfMemory);
  return true;
}

bool IELoadRAWEXIF(TStream* Stream, TIOParamsVals& Params) {
  TIEStreamPositionKeeper keep(Stream);
  const int64_t p0 = Stream->Position();
  TIOParamsVals temp(Params.RedarAzIO());
  if (Params.EXIF_Bitmap() == nullptr) Params.SetEXIF_Bitmap(std::make_unique<TIEBitmap>());
  Params.EXIF_Bitmap()->FreeImage(true);
  std::atomic<bool> abort{false};
  TProgressRec progress;
  progress.Aborting = &abort;
  std::unique_ptr<TIEMask> mask;
  int32_t pages = 0;
  IEDecodeTIFF(nullptr, Stream, pages, &temp, progress, true, mask, true, true, false, true);
  IECopyEXIF(&temp, &Params, false);
  Params.SetEXIF_HasEXIFData(true);
  // The file's other metadata blocks go with its EXIF, where the record
  // holds none of its own: its XMP packet, IPTC records and colour profile.
  if (Params.XMP_Info().empty()) Params.SetXMP_Info(temp.XMP_Info());
  if (Params.IPTC_Info()->Count() == 0) Params.IPTC_Info()->Assign(temp.IPTC_Info());
  if (temp.HasInputICCProfile() && temp.InputICCProfile()->Raw() != nullptr &&
      (!Params.HasInputICCProfile() || Params.InputICCProfile()->Raw() == nullptr))
    Params.InputICCProfile()->Assign(temp.InputICCProfile());
  TIEBitmap a, b;
  auto decode = [&](TIEBitmap& Into, int32_t Index) {
    temp.SetImageIndex(Index);
    Stream->SetPosition(p0);
    abort = false;
    mask.reset();
    IEDecodeTIFF(&Into, Stream, pages, &temp, progress, false, mask, true, true, true, false);
    if (abort) Into.FreeImage(true);
  };
  decode(a, 0);
  decode(b, 1);
  const int32_t wa = a.IsEmpty() ? 0 : a.Width(), wb = b.IsEmpty() ? 0 : b.Width();
  if (wa > 0 && (wa < wb || wb == 0) && !a.IsAllBlack())
    Params.EXIF_Bitmap()->Assign(&a);
  else if (wb > 0 && (wb < wa || wa == 0) && !b.IsAllBlack())
    Params.EXIF_Bitmap()->Assign(&b);
  return true;
}

int64_t IEFindTIFFHeader(TStream* Stream) {
  TIEStreamPositionKeeper keep(Stream);
  const int64_t size = Stream->Size();
  // At most 128 KB, and no more than the stream holds.
  std::vector<uint8_t> buf(static_cast<size_t>(std::clamp<int64_t>(size - Stream->Position(), 0, 131072)));
  const int64_t got = std::max<int64_t>(Stream->Read(buf.data(), static_cast<int64_t>(buf.size())), 0);
  for (int64_t i = 0; i + 8 <= got; ++i) {
    const uint8_t* p = buf.data() + i;
    const bool ii = p[0] == 'I' && p[1] == 'I', mm = p[0] == 'M' && p[1] == 'M';
    if (!ii && !mm) continue;
    const uint32_t ver = ii ? (p[2] | p[3] << 8) : (p[2] << 8 | p[3]);
    const uint32_t ifd = ii ? (p[4] | p[5] << 8 | p[6] << 16 | static_cast<uint32_t>(p[7]) << 24)
                            : (static_cast<uint32_t>(p[4]) << 24 | p[5] << 16 | p[6] << 8 | p[7]);
    if (static_cast<int64_t>(ifd) < size && (ver == 42 || ver == 0x4F52 || ver == 0x5352)) return i;
  }
  return -1;
}

// --- XMP blocks --------------------------------------------------------------------

const char kIEXMPHeader[29] = "http://ns.adobe.com/xap/1.0/";

const uint8_t* IEFindXMPPacket(const void* Data, int32_t Length) {
  if (Data == nullptr || Length < 30) return nullptr;
  const auto* d = static_cast<const uint8_t*>(Data);
  if (std::memcmp(d, kIEXMPHeader, 24) != 0) return nullptr;
  const void* zero = std::memchr(d, 0, static_cast<size_t>(Length));
  if (zero == nullptr) return nullptr;
  return static_cast<const uint8_t*>(zero) + 1;
}

bool IELoadXMPFromBuffer(const void* Data, int32_t Length, TIOParamsVals& Params) {
  const uint8_t* packet = IEFindXMPPacket(Data, Length);
  if (packet == nullptr) return false;
  const auto* d = static_cast<const uint8_t*>(Data);
  Params.SetXMP_Info(std::string(reinterpret_cast<const char*>(packet), static_cast<size_t>(d + Length - packet)));
  return true;
}

std::vector<uint8_t> IESaveXMPToBuffer(TIOParamsVals& Params) {
  // The header and the packet copied into one allocation (GCC 12 takes the
  // header's range constructor for an access past its end, wrongly).
  const std::string& packet = Params.XMP_Info();
  std::vector<uint8_t> out(sizeof(kIEXMPHeader) + packet.size());
  std::memcpy(out.data(), kIEXMPHeader, sizeof(kIEXMPHeader));
  if (!packet.empty()) std::memcpy(out.data() + sizeof(kIEXMPHeader), packet.data(), packet.size());
  return out;
}

namespace {
constexpr int64_t kMaxMarkerPayload = 65533;
}

std::vector<uint8_t> IESaveEXIFToMarkerPayload(TIOParamsVals& Params, bool PixelsKept) {
  Params.SetEXIF_ThumbnailLeftOut("");
  TBlockOptions o;
  o.Target = ieetJPEG;
  o.PixelsKept = PixelsKept;
  o.NoteOrder = true;
  // A note kept where it was read from leaves the space before it to the
  // directories, which may not fill it: one that can move goes beside its
  // directory when that is what lets the block fit a marker.
  const TIETagsHandler* note = Params.EXIF_MakerNote();
  const bool movable = note != nullptr && note->HasNote() && note->Relocatable() && !note->MovesFreely();
  auto fitting = [&](std::vector<uint8_t>& Block) {
    Block = SaveEXIFBlock(Params, o);
    if (std::ssize(Block) <= kMaxMarkerPayload) return true;
    if (!movable) return false;
    o.NoteInPlace = false;
    Block = SaveEXIFBlock(Params, o);
    o.NoteInPlace = true;
    return std::ssize(Block) <= kMaxMarkerPayload;
  };
  std::vector<uint8_t> block;
  if (fitting(block)) return block;
  // A preview the note holds from past the block (after the JPEG's end it
  // was read from) that makes the block too large for a marker is left out,
  // and its entries with it, before anything else is; so is one inside the
  // block read that ends what the note carries (as a save as TIFF wrote
  // it), held from there: a save may still place it after the JPEG's end.
  if (note != nullptr) Params.EXIF_MakerNote()->HoldPreviewsWithin();
  std::optional<TIEHeldPreviewsAside> aside;
  const char* const kPreviewLeftOut =
      "The maker note's preview was left out: with it the EXIF data do not fit a JPEG segment; its start and length "
      "entries went with it";
  if (note != nullptr && note->HoldsPreviews()) {
    aside.emplace(Params.EXIF_MakerNote());
    if (fitting(block)) {
      Params.SetEXIF_MakerNoteLeftOut(kPreviewLeftOut);
      return block;
    }
  }
  // Too large for one marker with the thumbnail: the tags alone.
  const bool thumbnail = !Params.EXIF_ThumbnailJpeg().empty() ||
                         (Params.EXIF_Bitmap() != nullptr && !Params.EXIF_Bitmap()->IsEmpty());
  o.WithThumbnail = false;
  if (!fitting(block)) {
    // Still too large: without the maker note (and what it carries).
    o.WithMakerNote = false;
    block = SaveEXIFBlock(Params, o);
    if (std::ssize(block) > kMaxMarkerPayload) return {};
    if (Params.EXIF_MakerNote() != nullptr && Params.EXIF_MakerNote()->HasNote())
      Params.SetEXIF_MakerNoteLeftOut("The maker note was left out: with it the EXIF data do not fit a JPEG segment");
  }
  if (thumbnail)
    Params.SetEXIF_ThumbnailLeftOut("The EXIF thumbnail was left out: with it the EXIF data do not fit a JPEG segment");
  if (aside && Params.EXIF_MakerNoteLeftOut().find("The maker note was left out") == std::string::npos)
    Params.SetEXIF_MakerNoteLeftOut(kPreviewLeftOut);
  return block;
}

}  // namespace ie
