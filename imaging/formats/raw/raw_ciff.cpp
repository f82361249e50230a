// The Canon CIFF (CRW) heap walk: metadata and the embedded JPEG previews.
// A heap keeps its directory's offset in its last 4 bytes; directory
// entries point at data in the heap or hold up to 8 bytes themselves, and
// some entries are heaps of their own.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "imaging/formats/codecframe.h"
#include "imaging/formats/jpeg/jpeg.h"
#include "imaging/formats/raw/raw.h"
#include "imaging/io/makernote.h"

namespace ie {

namespace {

constexpr int kMaxDepth = 8;
constexpr int kMaxEntries = 256;
constexpr int64_t kEntryBudget = 1 << 16;  // entries a whole walk may visit
constexpr uint16_t kASCII = 2, kSHORT = 3, kLONG = 4;

// A maker-note entry made of a record: its tag, type and data (elements
// little-endian).
struct TCIFFNote {
  uint16_t Tag = 0, Type = 0;
  std::vector<uint8_t> Data;
};

// "YYYY:MM:DD HH:MM:SS" of a count of seconds since 1970-01-01 00:00:00
// (the camera's clock, without a time zone).
std::string EXIFDateOf(uint32_t Seconds) {
  const int64_t days = Seconds / 86400, rest = Seconds % 86400;
  // Civil date of a day count (proleptic Gregorian calendar, eras of 400 years).
  const int64_t z = days + 719468, era = z / 146097, doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100), mp = (5 * doy + 2) / 153;
  const int64_t d = doy - (153 * mp + 2) / 5 + 1, m = mp < 10 ? mp + 3 : mp - 9;
  const int64_t y = yoe + era * 400 + (m <= 2 ? 1 : 0);
  char out[32];
  std::snprintf(out, sizeof out, "%04d:%02d:%02d %02d:%02d:%02d", static_cast<int>(y), static_cast<int>(m),
                static_cast<int>(d), static_cast<int>(rest / 3600), static_cast<int>(rest / 60 % 60),
                static_cast<int>(rest % 60));
  return out;
}

struct TCIFFWalk {
  TStream* S = nullptr;
  int64_t Base = 0, Size = 0;  // the file's start and its length
  bool Little = true;
  TIOParamsVals* Params = nullptr;  // metadata wanted (else previews only)
  bool Largest = false;             // which preview to keep
  int64_t JpegPos = -1;
  int32_t JpegW = 0, JpegH = 0;
  int64_t Budget = kEntryBudget;
  std::set<std::pair<int64_t, int64_t>> Seen;
  // Records that become maker-note entries (the first record of a tag).
  std::vector<TCIFFNote> Notes;
  std::string Owner;   // the owner's name, for the EXIF directory
  bool Timed = false;  // whether the time of the shot was met

  bool Read(int64_t Pos, void* Buf, int64_t N) {
    if (Pos < 0 || N < 0 || Pos + N > Size) return false;
    S->SetPosition(Base + Pos);
    return IECodecReadZeroFilled(S, Buf, N) == N;
  }
  uint32_t U32(const uint8_t* p) const {
    return Little ? uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24
                  : uint32_t(p[3]) | uint32_t(p[2]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[0]) << 24;
  }
  uint16_t U16(const uint8_t* p) const { return Little ? uint16_t(p[0] | p[1] << 8) : uint16_t(p[0] << 8 | p[1]); }

  // Texts of an entry's data: zero-terminated pieces.
  std::string Text(int64_t Pos, int64_t N, int64_t Skip = 0) {
    std::string s(static_cast<size_t>(std::min<int64_t>(N, 4096)), '\0');
    if (!Read(Pos, s.data(), static_cast<int64_t>(s.size()))) return {};
    size_t at = 0;
    for (int64_t i = 0; i < Skip; ++i) {
      const size_t z = s.find('\0', at);
      if (z == std::string::npos) return {};
      at = z + 1;
    }
    return s.substr(at, s.find('\0', at) == std::string::npos ? std::string::npos : s.find('\0', at) - at);
  }

  bool Noted(uint16_t Tag) const {
    return std::any_of(Notes.begin(), Notes.end(), [Tag](const TCIFFNote& n) { return n.Tag == Tag; });
  }
  // A record of Len bytes at Pos as the maker note's entry Tag: elements of
  // Type (SHORT, LONG), put little-endian.
  void Note(uint16_t Tag, uint16_t Type, int64_t Pos, int64_t Len) {
    const int64_t unit = Type == kLONG ? 4 : 2;
    if (Params == nullptr || Len < unit || Noted(Tag) || Notes.size() >= static_cast<size_t>(kMaxEntries)) return;
    TCIFFNote n{Tag, Type, std::vector<uint8_t>(static_cast<size_t>(std::min<int64_t>(Len, 65000) / unit * unit))};
    if (!Read(Pos, n.Data.data(), static_cast<int64_t>(n.Data.size()))) return;
    if (!Little)
      for (size_t k = 0; k + static_cast<size_t>(unit) <= n.Data.size(); k += static_cast<size_t>(unit))
        std::reverse(n.Data.begin() + static_cast<std::ptrdiff_t>(k),
                     n.Data.begin() + static_cast<std::ptrdiff_t>(k + static_cast<size_t>(unit)));
    Notes.push_back(std::move(n));
  }
  void TextNote(uint16_t Tag, const std::string& Text) {
    if (Text.empty() || Noted(Tag) || Notes.size() >= static_cast<size_t>(kMaxEntries)) return;
    TCIFFNote n{Tag, kASCII, std::vector<uint8_t>(Text.begin(), Text.end())};
    n.Data.push_back(0);
    Notes.push_back(std::move(n));
  }

  void Jpeg(int64_t Pos) {
    TIOParamsVals p;
    std::atomic<bool> abort{false};
    TProgressRec progress;
    progress.Aborting = &abort;
    S->SetPosition(Base + Pos);
    TIEBitmap none;
    IEDecodeJpeg(S, nullptr, &none, p, progress, true, false, false, false, false, false, -1, true);
    if (abort || p.Width() <= 0 || p.Height() <= 0) return;
    const bool better = JpegPos < 0 || (Largest ? (p.Width() > JpegW && p.Height() > JpegH)
                                                : (p.Width() < JpegW && p.Height() < JpegH));
    if (better) JpegPos = Pos, JpegW = p.Width(), JpegH = p.Height();
  }

  void Heap(int64_t Offset, int64_t Length, int Depth) {
    if (Depth > kMaxDepth || Length < 6 || Offset < 0 || Offset + Length > Size) return;
    if (!Seen.insert({Offset, Length}).second) return;  // a heap met before (a loop)
    uint8_t b[10];
    if (!Read(Offset + Length - 4, b, 4)) return;
    const int64_t dir = Offset + U32(b);
    if (dir < Offset || dir + 2 > Offset + Length - 4) return;
    if (!Read(dir, b, 2)) return;
    int64_t count = std::min<int64_t>(U16(b), kMaxEntries);
    count = std::min<int64_t>(count, (Offset + Length - 4 - dir - 2) / 10);
    for (int64_t i = 0; i < count && Budget-- > 0; ++i) {
      const int64_t entry = dir + 2 + 10 * i;
      if (!Read(entry, b, 10)) return;
      const uint16_t type = U16(b);
      const int64_t size = U32(b + 2), off = U32(b + 6);
      const bool inEntry = (type >> 14) == 1;
      const int64_t pos = inEntry ? entry + 2 : Offset + off;
      const int64_t len = inEntry ? 8 : size;
      if (pos + len > Offset + Length) continue;  // data outside its heap
      switch (type & 0x3FFF) {
        case 0x0805:
          if (Params) Params->SetEXIF_ImageDescription(Text(pos, len));
          break;
        case 0x080A:
          if (Params) {
            Params->SetEXIF_Make(Text(pos, len));
            Params->SetEXIF_Model(Text(pos, len, 1));
          }
          break;
        case 0x080B:  // the firmware's name: the software, and the maker note's tag 7
          if (Params) {
            const std::string firmware = Text(pos, len);
            Params->SetEXIF_Software(firmware);
            TextNote(7, firmware);
          }
          break;
        case 0x0810:  // the owner's name: the EXIF camera owner, and the maker note's tag 9
          if (Params && !Noted(9)) {
            Owner = Text(pos, len);
            TextNote(9, Owner);
          }
          break;
        case 0x1029:  // focal length: type, millimetres, focal plane size: the maker note's tag 2
          if (Params && len >= 4 && Read(pos, b, 4) && U16(b + 2) > 0)
            Params->SetEXIF_FocalLength(U16(b + 2));
          Note(2, kSHORT, pos, len);
          break;
        case 0x102A:  // shot information: the maker note's tag 4
          Note(4, kSHORT, pos, len);
          break;
        case 0x102D:  // camera settings: tag 1
          Note(1, kSHORT, pos, len);
          break;
        case 0x1031:  // sensor information: tag 0xE0
          Note(0xE0, kSHORT, pos, len);
          break;
        case 0x180B:  // the body's serial number: tag 0x0C
          Note(0x0C, kLONG, pos, std::min<int64_t>(len, 4));
          break;
        case 0x180E:  // the time of the shot, in seconds since 1970 on the camera's clock
          if (Params && !Timed && len >= 4 && Read(pos, b, 4)) {
            Timed = true;
            const std::string when = EXIFDateOf(U32(b));
            Params->SetEXIF_DateTimeOriginal(when);
            Params->SetEXIF_DateTimeDigitized(when);
            Params->SetEXIF_DateTime(when);
          }
          break;
        case 0x1810:  // width, height, pixel aspect ratio, rotation (degrees clockwise)
          if (Params && len >= 8 && Read(pos, b, 8)) {
            Params->SetEXIF_ExifImageWidth(static_cast<int32_t>(U32(b)));
            Params->SetEXIF_ExifImageHeight(static_cast<int32_t>(U32(b + 4)));
            if (len >= 16 && Read(pos + 12, b, 4)) {
              const int64_t turn = ((static_cast<int64_t>(static_cast<int32_t>(U32(b))) % 360) + 360) % 360;
              if (turn == 90) Params->SetEXIF_Orientation(6);
              if (turn == 180) Params->SetEXIF_Orientation(3);
              if (turn == 270) Params->SetEXIF_Orientation(8);
            }
          }
          break;
        case 0x2007:
        case 0x2008:
          if (!inEntry) Jpeg(pos);
          break;
        case 0x2800: case 0x2807: case 0x3000: case 0x3002: case 0x3003: case 0x3004: case 0x300A: case 0x300B:
          if (!inEntry) Heap(pos, len, Depth + 1);
          break;
        default:
          break;
      }
    }
  }

  // The header; false when it is no CIFF header.
  bool Start(TStream* Stream) {
    S = Stream;
    Base = Stream->Position();
    Size = Stream->Size() - Base;
    uint8_t h[14];
    if (!Read(0, h, 14)) return false;
    if (!((h[0] == 'I' && h[1] == 'I') || (h[0] == 'M' && h[1] == 'M')) || std::memcmp(h + 6, "HEAPCCDR", 8) != 0)
      return false;
    Little = h[0] == 'I';
    const int64_t header = U32(h + 2);
    Heap(header, Size - header, 0);
    return true;
  }
};

}  // namespace

namespace {

// The maker note of the collected records: a little-endian directory,
// sorted by tag, whose data (each at an even place) follow the entries,
// offsets counted from the note's start; data of 4 bytes or less sit in
// their entry.
void SetCIFFMakerNote(TIOParamsVals& IOParams, std::vector<TCIFFNote> Notes) {
  TIETagsHandler* note = IOParams.EXIF_MakerNote();
  if (note == nullptr) return;
  note->Clear();
  if (Notes.empty()) return;
  std::stable_sort(Notes.begin(), Notes.end(), [](const TCIFFNote& a, const TCIFFNote& b) { return a.Tag < b.Tag; });
  std::vector<uint8_t> b;
  auto u16 = [&b](size_t At, uint32_t v) { b[At] = uint8_t(v), b[At + 1] = uint8_t(v >> 8); };
  auto u32 = [&](size_t At, uint32_t v) { u16(At, v & 0xFFFF), u16(At + 2, v >> 16); };
  b.resize(2 + 12 * Notes.size() + 4, 0);  // the count, the entries, no next directory
  u16(0, static_cast<uint32_t>(Notes.size()));
  for (size_t i = 0; i < Notes.size(); ++i) {
    const std::vector<uint8_t>& d = Notes[i].Data;
    const size_t e = 2 + 12 * i, unit = Notes[i].Type == kLONG ? 4 : Notes[i].Type == kSHORT ? 2 : 1;
    u16(e, Notes[i].Tag);
    u16(e + 2, Notes[i].Type);
    u32(e + 4, static_cast<uint32_t>(d.size() / unit));
    if (d.size() <= 4) {
      std::copy(d.begin(), d.end(), b.begin() + static_cast<std::ptrdiff_t>(e + 8));
    } else {
      if (b.size() % 2) b.push_back(0);
      u32(e + 8, static_cast<uint32_t>(b.size()));
      b.insert(b.end(), d.begin(), d.end());
    }
  }
  note->ReadFromBuffer(b.data(), static_cast<int64_t>(b.size()), true, 0);
}

// The owner's name as the EXIF directory's camera owner (tag 0xA430), in
// place of one the record held.
void SetCIFFOwner(TIOParamsVals& IOParams, const std::string& Owner) {
  std::vector<TIEEXIFOtherTag> tags = IOParams.EXIF_OtherTags();
  std::erase_if(tags, [](const TIEEXIFOtherTag& t) { return t.Directory == iexdEXIF && t.Tag == 0xA430; });
  if (!Owner.empty()) {
    TIEEXIFOtherTag t;
    t.Tag = 0xA430;
    t.Type = kASCII;
    t.Data.assign(Owner.begin(), Owner.end());
    t.Data.push_back(0);
    t.Count = static_cast<uint32_t>(t.Data.size());
    tags.push_back(std::move(t));
  }
  IOParams.SetEXIF_OtherTags(std::move(tags));
}

}  // namespace

bool IEReadCIFFInfo(TStream* Stream, TIOParamsVals& IOParams) {
  TIEStreamPositionKeeper keep(Stream);
  TCIFFWalk w;
  w.Params = &IOParams;
  if (!w.Start(Stream)) return false;
  // The file's metadata are what a camera's EXIF block holds.
  IOParams.SetEXIF_HasEXIFData(true);
  SetCIFFMakerNote(IOParams, std::move(w.Notes));
  SetCIFFOwner(IOParams, w.Owner);
  if (!IOParams.EXIF_Bitmap()) IOParams.SetEXIF_Bitmap(std::make_unique<TIEBitmap>());
  IOParams.EXIF_Bitmap()->FreeImage(true);
  if (w.JpegPos >= 0) {
    TIOParamsVals p;
    std::atomic<bool> abort{false};
    TProgressRec progress;
    progress.Aborting = &abort;
    Stream->SetPosition(w.Base + w.JpegPos);
    IEDecodeJpeg(Stream, nullptr, IOParams.EXIF_Bitmap(), p, progress, false, false, false, false, true, false, -1,
                 false);
  }
  return true;
}

bool IEExtractRAWJpeg(TIEBitmap* Bitmap, TStream* Stream) {
  TIEStreamPositionKeeper keep(Stream);
  TCIFFWalk w;
  w.Largest = true;
  if (!w.Start(Stream) || w.JpegPos < 0) return false;
  TIOParamsVals p;
  std::atomic<bool> abort{false};
  TProgressRec progress;
  progress.Aborting = &abort;
  Stream->SetPosition(w.Base + w.JpegPos);
  IEDecodeJpeg(Stream, nullptr, Bitmap, p, progress, false, false, false, false, true, false, -1, false);
  return !abort && Bitmap->Width() > 0 && Bitmap->Height() > 0;
}

}  // namespace ie
