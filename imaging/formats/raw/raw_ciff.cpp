// The Canon CIFF (CRW) heap walk: metadata and the embedded JPEG previews.
// A heap keeps its directory's offset in its last 4 bytes; directory
// entries point at data in the heap or hold up to 8 bytes themselves, and
// some entries are heaps of their own.
#include <algorithm>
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
  // Records that become maker-note entries: (tag, the record's bytes as
  // little-endian 16-bit words).
  std::vector<std::pair<uint16_t, std::vector<uint8_t>>> Notes;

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
        case 0x080B:
          if (Params) Params->SetEXIF_Software(Text(pos, len));
          break;
        case 0x102A:  // shot information: the maker note's tag 4
        case 0x102D:  // camera settings: tag 1
          if (Params && len >= 2 && Notes.size() < static_cast<size_t>(kMaxEntries)) {
            std::vector<uint8_t> words(static_cast<size_t>(std::min<int64_t>(len, 65000) & ~int64_t{1}));
            if (!Read(pos, words.data(), static_cast<int64_t>(words.size()))) break;
            if (!Little)
              for (size_t k = 0; k + 1 < words.size(); k += 2) std::swap(words[k], words[k + 1]);
            Notes.emplace_back((type & 0x3FFF) == 0x102A ? 4 : 1, std::move(words));
          }
          break;
        case 0x1810:
          if (Params && len >= 8 && Read(pos, b, 8)) {
            Params->SetEXIF_ExifImageWidth(static_cast<int32_t>(U32(b)));
            Params->SetEXIF_ExifImageHeight(static_cast<int32_t>(U32(b + 4)));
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

// The maker note of the collected records: a little-endian directory of
// SHORT entries (count = the record's bytes / 2) whose data follow the
// entries, offsets counted from the note's start; a record of 4 bytes or
// less sits in its entry.
void SetCIFFMakerNote(TIOParamsVals& IOParams, const std::vector<std::pair<uint16_t, std::vector<uint8_t>>>& Notes) {
  TIETagsHandler* note = IOParams.EXIF_MakerNote();
  if (note == nullptr) return;
  note->Clear();
  if (Notes.empty()) return;
  std::vector<uint8_t> b;
  auto u16 = [&b](size_t At, uint32_t v) { b[At] = uint8_t(v), b[At + 1] = uint8_t(v >> 8); };
  auto u32 = [&](size_t At, uint32_t v) { u16(At, v & 0xFFFF), u16(At + 2, v >> 16); };
  b.resize(2 + 12 * Notes.size() + 4, 0);  // the count, the entries, no next directory
  u16(0, static_cast<uint32_t>(Notes.size()));
  for (size_t i = 0; i < Notes.size(); ++i) {
    const std::vector<uint8_t>& d = Notes[i].second;
    const size_t e = 2 + 12 * i;
    u16(e, Notes[i].first);
    u16(e + 2, 3);
    u32(e + 4, static_cast<uint32_t>(d.size() / 2));
    if (d.size() <= 4) {
      std::copy(d.begin(), d.end(), b.begin() + static_cast<std::ptrdiff_t>(e + 8));
    } else {
      u32(e + 8, static_cast<uint32_t>(b.size()));
      b.insert(b.end(), d.begin(), d.end());
    }
  }
  note->ReadFromBuffer(b.data(), static_cast<int64_t>(b.size()), true, 0);
}

}  // namespace

bool IEReadCIFFInfo(TStream* Stream, TIOParamsVals& IOParams) {
  TIEStreamPositionKeeper keep(Stream);
  TCIFFWalk w;
  w.Params = &IOParams;
  if (!w.Start(Stream)) return false;
  SetCIFFMakerNote(IOParams, w.Notes);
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

void IEExtractRAWJpeg(TIEBitmap* Bitmap, TStream* Stream) {
  TIEStreamPositionKeeper keep(Stream);
  TCIFFWalk w;
  w.Largest = true;
  if (!w.Start(Stream) || w.JpegPos < 0) return;
  TIOParamsVals p;
  std::atomic<bool> abort{false};
  TProgressRec progress;
  progress.Aborting = &abort;
  Stream->SetPosition(w.Base + w.JpegPos);
  IEDecodeJpeg(Stream, nullptr, Bitmap, p, progress, false, false, false, false, true, false, -1, false);
}

}  // namespace ie
