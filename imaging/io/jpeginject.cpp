// Metadata injection into JPEG files (see jpeginject.h), and the I/O
// component's entry points for it.
#include "imaging/io/jpeginject.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "imaging/io/codechooks.h"
#include "imaging/io/exifblocks.h"
#include "imaging/io/iccprofile.h"
#include "imaging/io/jpegmarkers.h"
#include "imaging/io/makernote.h"
#include "imaging/io/redarazio.h"
#include "imaging/io/xmppacket.h"
#include "platform/core/exceptions.h"
#include "platform/core/filestreams.h"

namespace ie {

namespace {

constexpr int64_t kMaxPayload = 65533;
constexpr char kExif[6] = {'E', 'x', 'i', 'f', 0, 0};
constexpr char kXMP[] = "http://ns.adobe.com/xap/1.0/";  // with its zero byte
constexpr char kICC[] = "ICC_PROFILE";                   // with its zero byte
constexpr char kPhotoshop[] = "Photoshop 3.0";           // with its zero byte

uint8_t CodeOf(TIEJpegMetaKind Kind) {
  switch (Kind) {
    case iejmIPTC: return 0xED;
    case iejmICC: return 0xE2;
    default: return 0xE1;
  }
}

bool StartsWith(const std::vector<uint8_t>& p, const char* s, size_t n) {
  return p.size() >= n && std::memcmp(p.data(), s, n) == 0;
}

bool IsKind(TIEJpegMetaKind Kind, uint8_t code, const std::vector<uint8_t>& p) {
  if (code != CodeOf(Kind)) return false;
  switch (Kind) {
    case iejmEXIF: return StartsWith(p, kExif, sizeof kExif);
    case iejmXMP: return StartsWith(p, kXMP, sizeof kXMP);
    case iejmICC: return StartsWith(p, kICC, sizeof kICC);
    case iejmIPTC: return StartsWith(p, kPhotoshop, sizeof kPhotoshop);
  }
  return false;
}

void WriteSegment(TStream* Out, uint8_t code, const std::vector<uint8_t>& p) {
  const uint8_t head[4] = {0xFF, code, static_cast<uint8_t>((p.size() + 2) >> 8),
                           static_cast<uint8_t>((p.size() + 2) & 0xFF)};
  Out->WriteBuffer(head, 4);
  if (!p.empty()) Out->WriteBuffer(p.data(), static_cast<int64_t>(p.size()));
}

// Reads exactly n bytes; false at the end of the data.
bool ReadExact(TStream* In, void* buf, int64_t n) { return n == 0 || In->Read(buf, n) == n; }

}  // namespace

namespace {

enum class TSegmentRead { Bad, Scan, Bare, Segment };

// The next marker of a JPEG's header part at In's position: its code, and
// its payload when it has a length (Segment); Scan at the start of the scan
// or the end of the image, Bare for a marker without a length, Bad where
// the data end or are no marker.
TSegmentRead ReadSegment(TStream* In, uint8_t& Code, std::vector<uint8_t>& Payload) {
  uint8_t m[2];
  if (!ReadExact(In, m, 2) || m[0] != 0xFF) return TSegmentRead::Bad;
  Code = m[1];
  while (Code == 0xFF) {  // fill bytes before a marker
    if (!ReadExact(In, &Code, 1)) return TSegmentRead::Bad;
  }
  if (Code == 0xDA || Code == 0xD9) return TSegmentRead::Scan;
  if ((Code >= 0xD0 && Code <= 0xD7) || Code == 0x01) return TSegmentRead::Bare;
  uint8_t lb[2];
  if (!ReadExact(In, lb, 2)) return TSegmentRead::Bad;
  const int64_t len = (int64_t{lb[0]} << 8) | lb[1];
  if (len < 2) return TSegmentRead::Bad;
  Payload.resize(static_cast<size_t>(len - 2));
  return ReadExact(In, Payload.data(), len - 2) ? TSegmentRead::Segment : TSegmentRead::Bad;
}

// Whether the payloads of Kind replace a segment (an XMP packet replaces
// the file's extension segments too, but for those it names, KeptChunks).
bool Replaced(TIEJpegMetaKind Kind, uint8_t Code, const std::vector<uint8_t>& Payload, const std::string& KeptChunks) {
  return IsKind(Kind, Code, Payload) ||
         (Kind == iejmXMP && Code == 0xE1 && IEIsXMPExtensionChunk(Payload.data(), std::ssize(Payload)) &&
          IEXMPChunkGUID(Payload.data(), std::ssize(Payload)) != KeptChunks);
}

// Whether the JPEG after its start at In's position holds a segment the
// payloads of Kind replace (In's position kept).
bool HoldsReplaced(TStream* In, TIEJpegMetaKind Kind, const std::string& KeptChunks) {
  const int64_t at = In->Position();
  uint8_t code = 0;
  std::vector<uint8_t> payload;
  bool held = false;
  for (TSegmentRead r; !held && (r = ReadSegment(In, code, payload)) != TSegmentRead::Bad && r != TSegmentRead::Scan;)
    held = r == TSegmentRead::Segment && Replaced(Kind, code, payload, KeptChunks);
  In->SetPosition(at);
  return held;
}

}  // namespace

bool IECopyJpegWithSegments(TStream* In, TStream* Out, TIEJpegMetaKind Kind,
                            const std::vector<std::vector<uint8_t>>& Payloads, TIEJpegCopyMap* Map) {
  TIEJpegCopyMap map;
  for (const auto& p : Payloads)
    if (static_cast<int64_t>(p.size()) > kMaxPayload) return false;
  // The file's extension chunks stay only beside a packet that names them
  // and brings none of its own.
  const std::string keptChunks = Kind == iejmXMP ? IEXMPGUIDKept(Payloads) : std::string();
  uint8_t soi[2];
  if (!ReadExact(In, soi, 2) || soi[0] != 0xFF || soi[1] != 0xD8) return false;
  Out->WriteBuffer(soi, 2);
  // New metadata goes where the old was; metadata the file has none of
  // after the leading APP0 (JFIF) segments, and other than EXIF after the
  // EXIF segment, which leads the rest.
  const bool held = HoldsReplaced(In, Kind, keptChunks);
  bool inserted = false;
  auto insert = [&] {
    if (inserted) return;
    if (!Payloads.empty()) map.NewAt = Out->Position() + 4;
    for (const auto& p : Payloads) WriteSegment(Out, CodeOf(Kind), p);
    inserted = true;
  };
  std::vector<uint8_t> payload;
  for (;;) {
    uint8_t code = 0;
    const TSegmentRead r = ReadSegment(In, code, payload);
    if (r == TSegmentRead::Bad) return false;
    if (r == TSegmentRead::Scan) {
      // The scan and everything after it, byte for byte.
      insert();
      const uint8_t mk[2] = {0xFF, code};
      Out->WriteBuffer(mk, 2);
      map.TailIn = In->Position();
      map.TailOut = Out->Position();
      const int64_t rest = In->Size() - In->Position();
      if (rest > 0) Out->CopyFrom(In, rest);
      if (Map != nullptr) *Map = map;
      return true;
    }
    if (r == TSegmentRead::Bare) {
      const uint8_t mk[2] = {0xFF, code};
      Out->WriteBuffer(mk, 2);
      continue;
    }
    if (Replaced(Kind, code, payload, keptChunks)) {
      if (map.OldAt < 0) map.OldAt = In->Position() - std::ssize(payload);
      insert();
      continue;
    }
    const bool exif = code == 0xE1 && StartsWith(payload, kExif, sizeof kExif);
    if (!held && code != 0xE0 && !(exif && Kind != iejmEXIF)) insert();
    if (exif) {
      if (map.KeptExifIn < 0) {
        map.KeptExifIn = In->Position() - std::ssize(payload);
        map.KeptExifOut = Out->Position() + 4;
      }
      // (The new records leave no old copy in the EXIF block.)
      if (Kind == iejmIPTC) IEDropIPTCOfExifPayload(payload);
    }
    WriteSegment(Out, code, payload);
  }
}

bool IEIsJpegICCChunk(const TIEMarkerList& Markers, int32_t Index) {
  return Markers.GetMarkerType(Index) == CodeOf(iejmICC) && Markers.GetMarkerLength(Index) >= int64_t{sizeof kICC} &&
         std::memcmp(Markers.GetMarkerData(Index), kICC, sizeof kICC) == 0;
}

std::vector<std::vector<uint8_t>> IEJpegICCChunks(const TIEICC& Profile, std::string* Refusal) {
  std::vector<std::vector<uint8_t>> out;
  const int64_t n = Profile.RawLength();
  if (n <= 0) return out;
  constexpr int64_t kChunk = kMaxPayload - 14;
  const int64_t count = (n + kChunk - 1) / kChunk;
  if (count > 255) {
    if (Refusal != nullptr)
      *Refusal = "The colour profile (" + std::to_string(n) + " bytes) does not fit the 255 segments a JPEG holds";
    return out;
  }
  for (int64_t i = 0; i < count; ++i) {
    std::vector<uint8_t> p(kICC, kICC + sizeof kICC);
    p.push_back(static_cast<uint8_t>(i + 1));
    p.push_back(static_cast<uint8_t>(count));
    const int64_t from = i * kChunk, to = std::min(n, from + kChunk);
    p.insert(p.end(), Profile.Raw() + from, Profile.Raw() + to);
    out.push_back(std::move(p));
  }
  return out;
}

std::vector<std::vector<uint8_t>> IEJpegMetaPayloads(TIEJpegMetaKind Kind, TIOParamsVals& Params, TStream* In,
                                                     std::string* Refusal) {
  std::vector<std::vector<uint8_t>> out;
  auto refuse = [&](const std::string& Why) {
    if (Refusal != nullptr) *Refusal = Why;
    out.clear();
  };
  switch (Kind) {
    case iejmIPTC: {
      // The records take the place of those in the file's Photoshop block
      // (over as many segments as it takes); its other resources stay, and
      // the block goes over as many segments as it needs.
      const std::vector<uint8_t> old = In ? IEFindJpegPhotoshopBlock(In) : std::vector<uint8_t>{};
      out = IEPhotoshopSegments(IEPhotoshopBlockWithIPTC(old.data(), std::ssize(old), *Params.IPTC_Info()));
      break;
    }
    case iejmEXIF: {
      // A record without EXIF of any kind (read from a file that had none)
      // writes none: the file gets no block it did not have.
      if (!IEHasEXIFToWrite(Params)) break;
      // The block is never empty: none means it does not fit a segment.
      // (The picture stays as it is: the block keeps what the camera
      // stated of its coding.)
      std::vector<uint8_t> p = IEEXIFMarkerPayload(Params, true);
      if (p.empty())
        refuse("The EXIF data do not fit a JPEG segment (65533 bytes), even without the thumbnail and the maker note");
      else
        out.push_back(std::move(p));
      break;
    }
    case iejmXMP: {
      // A packet too large for a segment goes as a standard and an extended
      // packet (merged first with the extension it named, when the
      // parameters' markers hold it).
      std::string x = Params.XMP_Info();
      if (static_cast<int64_t>(x.size() + sizeof kXMP) > kMaxPayload && Params.JPEG_MarkerList() != nullptr)
        x = IEXMPMergedFromMarkers(x, *Params.JPEG_MarkerList());
      std::string why;
      out = IEXMPJpegPayloads(x, &why);
      if (!x.empty() && out.empty()) refuse(why);
      break;
    }
    case iejmICC:
      if (Params.HasInputICCProfile()) out = IEJpegICCChunks(*Params.InputICCProfile(), Refusal);
      break;
  }
  return out;
}

TIEMakerNoteTrailer IEJpegTrailer(TStream* In, int64_t OldHeader, int64_t NewHeader, int64_t TailIn,
                                  int64_t TailOut) {
  TIEMakerNoteTrailer trailer;
  trailer.Data.Size = In->Size() - OldHeader;
  trailer.Data.Read = [In, OldHeader](int64_t Position, uint8_t* Out, int64_t Count) {
    In->SetPosition(OldHeader + Position);
    return In->Read(Out, Count) == Count;
  };
  trailer.From = TailIn - OldHeader;
  trailer.By = (TailOut - NewHeader) - (TailIn - OldHeader);
  return trailer;
}

std::vector<uint8_t> IEEXIFPayloadFollowing(TIOParamsVals& Params, const TIEMakerNoteTrailer& Trailer, size_t Size,
                                            const std::function<std::vector<uint8_t>()>& Build) {
  TIETagsHandler* note = Params.EXIF_MakerNote();
  if (note == nullptr || !note->PointsPastTheBlock()) return {};
  std::vector<uint8_t> again;
  note->SetTrailer(&Trailer);
  try {
    again = Build();
  } catch (...) {
    note->SetTrailer(nullptr);
    throw;
  }
  note->SetTrailer(nullptr);
  // (The pointers' values change, never the block's size.)
  if (again.size() != Size) again.clear();
  return again;
}

bool IEJpegWithPreviewsAfterEnd(TIOParamsVals& Params, uint8_t* Jpeg, int64_t Size, std::vector<uint8_t>& Tail,
                                const std::function<std::vector<uint8_t>()>& Build) {
  Tail.clear();
  const TIETagsHandler* note = Params.EXIF_MakerNote();
  if (note == nullptr || !note->HoldsPreviews() || Size < 4 || Jpeg[0] != 0xFF || Jpeg[1] != 0xD8) return false;
  int64_t from = 0;
  std::vector<uint8_t> span = note->HeldSpan(from);
  if (span.empty()) return false;
  // The EXIF segment among those before the scan.
  int64_t payload = -1, length = 0;
  for (int64_t at = 2; payload < 0 && at + 4 <= Size && Jpeg[at] == 0xFF;) {
    const uint8_t code = Jpeg[at + 1];
    if (code == 0xDA || code == 0xD9) break;
    const int64_t n = int64_t{Jpeg[at + 2]} << 8 | Jpeg[at + 3];
    if (n < 2 || at + 2 + n > Size) break;
    if (code == 0xE1 && n - 2 > std::ssize(kExif) && std::memcmp(Jpeg + at + 4, kExif, sizeof kExif) == 0) {
      payload = at + 4;
      length = n - 2;
    }
    at += 2 + n;
  }
  if (payload < 0) return false;
  // The previews land right after the JPEG's end, as the new block's
  // offsets count (from its header).
  const int64_t header = payload + std::ssize(kExif);
  TIEMakerNoteTrailer trailer;
  trailer.Data.Size = from + std::ssize(span);
  trailer.Data.Read = [&span, from](int64_t Position, uint8_t* Out, int64_t Count) {
    if (Position < from || Count < 0 || Position - from > std::ssize(span) - Count) return false;
    std::memcpy(Out, span.data() + (Position - from), static_cast<size_t>(Count));
    return true;
  };
  trailer.From = from;
  trailer.By = (Size - header) - from;
  const std::string noteLeftOut = Params.EXIF_MakerNoteLeftOut(), thumbnailLeftOut = Params.EXIF_ThumbnailLeftOut();
  const std::vector<uint8_t> again = IEEXIFPayloadFollowing(Params, trailer, static_cast<size_t>(length), Build);
  if (again.empty()) {
    Params.SetEXIF_MakerNoteLeftOut(noteLeftOut);
    Params.SetEXIF_ThumbnailLeftOut(thumbnailLeftOut);
    return false;
  }
  std::memcpy(Jpeg + payload, again.data(), again.size());
  Tail = std::move(span);
  return true;
}

namespace {

// The TIFF structure of an EXIF block (N bytes at B) read in place: its
// byte order, numbers, and the entries of its directories.
struct TExifBlockView {
  const uint8_t* B;
  int64_t N;
  bool Little = true;
  // False when the block does not begin with a TIFF byte order.
  bool Open() {
    if (N < 8 || !((B[0] == 'I' && B[1] == 'I') || (B[0] == 'M' && B[1] == 'M'))) return false;
    Little = B[0] == 'I';
    return true;
  }
  int64_t Get(int64_t P, int Bytes) const {
    uint32_t v = 0;
    for (int k = 0; k < Bytes; ++k) v |= uint32_t{B[P + (Little ? k : Bytes - 1 - k)]} << (8 * k);
    return int64_t{v};
  }
  // The entry of Tag in the directory at Dir; -1 when absent.
  int64_t Entry(int64_t Dir, uint16_t Tag) const {
    if (Dir < 0 || Dir > N - 2) return -1;
    const int64_t count = Get(Dir, 2);
    for (int64_t k = 0; k < count && Dir + 2 + 12 * (k + 1) <= N; ++k)
      if (Get(Dir + 2 + 12 * k, 2) == Tag) return Dir + 2 + 12 * k;
    return -1;
  }
  // The bytes of IFD0's entry of Tag (in its value field, or where it
  // points); empty when absent or outside the block.
  std::vector<uint8_t> IFD0Bytes(uint16_t Tag) const {
    const int64_t e = Entry(Get(4, 4), Tag);
    if (e < 0) return {};
    static const int kSize[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};
    const int64_t type = Get(e + 2, 2), count = Get(e + 4, 4);
    if (type < 1 || type > 12) return {};
    const int64_t size = count * kSize[type];
    const int64_t at = size <= 4 ? e + 8 : Get(e + 8, 4);
    if (size <= 0 || at < 0 || at > N - size) return {};
    return std::vector<uint8_t>(B + at, B + at + size);
  }
};

}  // namespace

bool IEDropIPTCOfExifPayload(std::vector<uint8_t>& Payload) {
  const int64_t header = std::ssize(kExif);
  if (std::ssize(Payload) <= header || !StartsWith(Payload, kExif, sizeof kExif)) return false;
  uint8_t* b = Payload.data() + header;
  TExifBlockView v{b, std::ssize(Payload) - header};
  if (!v.Open()) return false;
  const int64_t dir = v.Get(4, 4), entry = v.Entry(dir, 33723);
  if (entry < 0) return false;
  const int64_t count = v.Get(dir, 2), end = dir + 2 + 12 * count + 4;  // past the next-directory pointer
  if (end > v.N) return false;
  // The records' bytes, where the entry points past itself.
  const std::vector<uint8_t> sets = v.IFD0Bytes(33723);
  if (sets.size() > 4) std::memset(b + v.Get(entry + 8, 4), 0, sets.size());
  std::memmove(b + entry, b + entry + 12, static_cast<size_t>(end - entry - 12));
  std::memset(b + end - 12, 0, 12);
  const auto left = static_cast<uint16_t>(count - 1);
  b[dir + (v.Little ? 0 : 1)] = static_cast<uint8_t>(left);
  b[dir + (v.Little ? 1 : 0)] = static_cast<uint8_t>(left >> 8);
  return true;
}

namespace {

// Where the maker note lies in an EXIF block (the TIFF structure of N
// bytes at B): IFD0's pointer to the EXIF directory, its entry 37500.
// False when there is none or it does not lie inside the block.
bool NoteOfBlock(const uint8_t* B, int64_t N, bool& Little, int64_t& At, int64_t& Size) {
  TExifBlockView v{B, N};
  if (!v.Open()) return false;
  Little = v.Little;
  const int64_t exif = v.Entry(v.Get(4, 4), 34665);
  if (exif < 0) return false;
  const int64_t note = v.Entry(v.Get(exif + 8, 4), 37500);
  if (note < 0) return false;
  Size = v.Get(note + 4, 4);
  At = v.Get(note + 8, 4);
  return Size > 4 && At >= 0 && At <= N - Size;
}

// Reads the maker note of an EXIF payload ("Exif", two zero bytes, the
// block) into Note; false when it has none.
bool ReadNoteOfPayload(const std::vector<uint8_t>& Payload, TIETagsHandler& Note) {
  const int64_t header = std::ssize(kExif), n = std::ssize(Payload) - header;
  bool little = true;
  int64_t at = 0, size = 0;
  if (n <= 0 || !NoteOfBlock(Payload.data() + header, n, little, at, size)) return false;
  const uint8_t* block = Payload.data() + header;
  TIEMakerNoteSource source;
  source.Size = n;
  source.Read = [block, n](int64_t Position, uint8_t* Out, int64_t Count) {
    if (Position < 0 || Count < 0 || Position > n - Count) return false;
    std::memcpy(Out, block + Position, static_cast<size_t>(Count));
    return true;
  };
  Note.ReadFromBlock(source, at, size, little);
  return Note.HasNote();
}

}  // namespace

bool IEFollowTrailerInPlace(std::vector<uint8_t>& Payload, const TIEMakerNoteTrailer& Trailer) {
  TIETagsHandler note;
  if (!ReadNoteOfPayload(Payload, note) || !note.PointsPastTheBlock()) return false;
  note.SetTrailer(&Trailer);
  int64_t lead = 0;
  std::vector<uint8_t> carried;
  if (note.FollowsTheTrailer()) carried = note.Carry(note.ReadPosition(), lead);
  note.SetTrailer(nullptr);
  // The note and what it reaches go back where they were read from.
  const int64_t header = std::ssize(kExif), from = note.ReadPosition() - lead;
  if (carried.empty() || from < 0 || from > std::ssize(Payload) - header - std::ssize(carried)) return false;
  std::memcpy(Payload.data() + header + from, carried.data(), carried.size());
  return true;
}

namespace {

// The EXIF payload again for a maker note that points at a preview past
// its block (after the JPEG's end, as some cameras store it): the bytes
// after the image data are copied as they are, so the note's pointers lead
// to where the preview lands rather than being left out. A trial copy
// tells where the old block's header stood, where the new one goes and how
// far the bytes after the image data move. Payloads unchanged when the
// copy does not tell (the note's reader then leaves the pointers out).
void FollowTheTrailer(TStream* In, TIOParamsVals& Params, std::vector<std::vector<uint8_t>>& Payloads) {
  TIETagsHandler* note = Params.EXIF_MakerNote();
  if (note == nullptr || !note->PointsPastTheBlock() || Payloads.size() != 1) return;
  const int64_t start = In->Position();
  auto build = [&] {
    const std::vector<std::vector<uint8_t>> p = IEJpegMetaPayloads(iejmEXIF, Params, In, nullptr);
    In->SetPosition(start);
    return p.size() == 1 ? p[0] : std::vector<uint8_t>{};
  };
  // (Previews the note holds are left aside for the trial: where they
  // follow the copy they stay where they are; else they go inside the
  // block, as built first.)
  std::vector<std::vector<uint8_t>> bare = Payloads;
  if (note->HoldsPreviews()) {
    TIEHeldPreviewsAside aside(note);
    bare = {build()};
  }
  TMemoryStream trial;
  TIEJpegCopyMap map;
  const bool copied = !bare[0].empty() && IECopyJpegWithSegments(In, &trial, iejmEXIF, bare, &map);
  In->SetPosition(start);
  if (!copied || map.OldAt < 0 || map.NewAt < 0 || map.TailIn < 0) return;
  const TIEMakerNoteTrailer trailer = IEJpegTrailer(In, map.OldAt + std::ssize(kExif), map.NewAt + std::ssize(kExif),
                                                    map.TailIn, map.TailOut);
  std::vector<uint8_t> again = IEEXIFPayloadFollowing(Params, trailer, bare[0].size(), build);
  In->SetPosition(start);
  if (!again.empty())
    Payloads[0] = std::move(again);
  else if (std::vector<uint8_t> first = note->HoldsPreviews() ? build() : std::vector<uint8_t>{}; !first.empty())
    Payloads = {std::move(first)};  // (the reasons of the block as built first)
}

// Copies In to Out with Payloads of Kind (not EXIF): the EXIF segment is
// copied as it is, and where its maker note points at a preview after the
// image data that the copy moves, the copy goes through memory and the
// note's pointers there are set to follow it (in place: the segment's size
// stays).
bool CopyKeepingTheExif(TStream* In, TStream* Out, TIEJpegMetaKind Kind,
                        const std::vector<std::vector<uint8_t>>& Payloads) {
  const int64_t start = In->Position();
  std::vector<uint8_t> exif = IEFindJpegSegment(In, 0xE1, kExif, sizeof kExif);
  In->SetPosition(start);
  TIETagsHandler note;
  TMemoryStream copy;
  TIEJpegCopyMap map;
  if (!ReadNoteOfPayload(exif, note) || !note.PointsPastTheBlock() ||
      !IECopyJpegWithSegments(In, &copy, Kind, Payloads, &map) || map.KeptExifIn < 0 || map.TailIn < 0) {
    In->SetPosition(start);
    return IECopyJpegWithSegments(In, Out, Kind, Payloads);
  }
  const TIEMakerNoteTrailer trailer = IEJpegTrailer(In, map.KeptExifIn + std::ssize(kExif),
                                                    map.KeptExifOut + std::ssize(kExif), map.TailIn, map.TailOut);
  if (Kind == iejmIPTC) IEDropIPTCOfExifPayload(exif);  // as the copy did
  if (IEFollowTrailerInPlace(exif, trailer)) {
    copy.SetPosition(map.KeptExifOut);
    copy.WriteBuffer(exif.data(), std::ssize(exif));
  }
  Out->WriteBuffer(copy.Memory(), copy.Size());
  return true;
}

// The IPTC segments that keep the records some programs store in a JPEG's
// EXIF block (IFD0's tag 33723), which an EXIF block written anew leaves
// out: the file's Photoshop block with those records, or with its own and
// those of the EXIF block it lacks (In's position kept). None when there is
// nothing to keep.
std::vector<std::vector<uint8_t>> IPTCOfTheExifBlock(TStream* In) {
  const int64_t start = In->Position();
  const std::vector<uint8_t> exif = IEFindJpegSegment(In, 0xE1, kExif, sizeof kExif);
  In->SetPosition(start);
  if (exif.size() <= sizeof kExif) return {};
  TExifBlockView view{exif.data() + sizeof kExif, std::ssize(exif) - std::ssize(kExif)};
  if (!view.Open()) return {};
  const std::vector<uint8_t> sets = view.IFD0Bytes(33723);
  TIEIPTCInfoList records;
  if (sets.empty() || sets.size() > size_t{INT32_MAX} ||
      !records.LoadFromStandardBuffer(sets.data(), static_cast<int32_t>(sets.size())))
    return {};
  const std::vector<uint8_t> block = IEFindJpegPhotoshopBlock(In);
  TIEIPTCInfoList own;
  if (block.size() <= size_t{INT32_MAX} && own.LoadFromStandardBuffer(block.data(), static_cast<int32_t>(block.size()))) {
    if (own.MergeFrom(records) == 0) return {};
    return IEPhotoshopSegments(IEPhotoshopBlockWithIPTC(block.data(), std::ssize(block), own));
  }
  return IEPhotoshopSegments(IEPhotoshopBlockWithIPTC(block.data(), std::ssize(block), records));
}

// Copies In to Out with Params' metadata of one kind; false, nothing
// written, when it cannot go into a JPEG (Refusal says why).
bool CopyWithMeta(TStream* In, TStream* Out, TIEJpegMetaKind Kind, TIOParamsVals& Params, std::string& Refusal) {
  Refusal.clear();
  // An EXIF block written anew leaves the IPTC records of the old one's
  // IFD0 out: they go to the Photoshop block first, where JPEG files keep
  // them (the maker note's preview is then followed in that copy).
  TMemoryStream moved;
  if (Kind == iejmEXIF) {
    const int64_t at = In->Position();
    const std::vector<std::vector<uint8_t>> iptc = IPTCOfTheExifBlock(In);
    if (!iptc.empty() && IECopyJpegWithSegments(In, &moved, iejmIPTC, iptc)) {
      moved.SetPosition(0);
      In = &moved;
    } else {
      In->SetPosition(at);
    }
  }
  const int64_t start = In->Position();
  std::vector<std::vector<uint8_t>> payloads = IEJpegMetaPayloads(Kind, Params, In, &Refusal);
  if (!Refusal.empty()) return false;
  In->SetPosition(start);
  if (Kind == iejmEXIF) FollowTheTrailer(In, Params, payloads);
  if (Kind == iejmEXIF ? IECopyJpegWithSegments(In, Out, Kind, payloads)
                       : CopyKeepingTheExif(In, Out, Kind, payloads))
    return true;
  Refusal = "The data are not a JPEG, or its markers are damaged or cut short before the image data";
  return false;
}

}  // namespace

bool IECopyJpegWithIPTC(TStream* In, TStream* Out, TIOParamsVals& Params) {
  std::string refusal;
  return CopyWithMeta(In, Out, iejmIPTC, Params, refusal);
}

bool IECopyJpegWithEXIF(TStream* In, TStream* Out, TIOParamsVals& Params) {
  std::string refusal;
  return CopyWithMeta(In, Out, iejmEXIF, Params, refusal);
}

// --- The component ---------------------------------------------------------------------------

bool TRedarAzIO::RefuseUnreadMetadata() {
  if (fParams->MetadataUnread().empty()) return false;
  fInjectionError = "The metadata to inject were never read: " + fParams->MetadataUnread();
  SetAborting(true);
  return true;
}

bool TRedarAzIO::InjectJpegMeta(const std::string& FileName, TIEJpegMetaKind Kind) {
  SetAborting(false);
  fInjectionError.clear();
  if (RefuseUnreadMetadata()) {
    DoFinishWork();
    return false;
  }
  bool ok = false;
  try {
    TMemoryStream in;
    in.LoadFromFile(FileName);
    TMemoryStream out;
    out.SetSize(in.Size());
    out.SetPosition(0);
    ok = CopyWithMeta(&in, &out, Kind, *fParams, fInjectionError);
    out.SetSize(out.Position());
    // The file is replaced through a temporary file, and only on success.
    if (ok) WriteFileAtomic(FileName, out.Memory(), out.Size());
  } catch (...) {
    // A file that cannot be read or written: the error says which and why.
    SetAborting(true);
    DoFinishWork();
    throw;
  }
  if (!ok) SetAborting(true);
  DoFinishWork();
  return ok;
}

bool TRedarAzIO::InjectJpegMetaStream(TStream* InputStream, TStream* OutputStream, TIEJpegMetaKind Kind) {
  fInjectionError.clear();
  if (RefuseUnreadMetadata()) return false;
  return CopyWithMeta(InputStream, OutputStream, Kind, *fParams, fInjectionError);
}

bool TRedarAzIO::InjectJpegIPTC(const std::string& FileName) { return InjectJpegMeta(FileName, iejmIPTC); }
bool TRedarAzIO::InjectJpegIPTCStream(TStream* InputStream, TStream* OutputStream) {
  return InjectJpegMetaStream(InputStream, OutputStream, iejmIPTC);
}
bool TRedarAzIO::InjectJpegEXIF(const std::string& FileName) { return InjectJpegMeta(FileName, iejmEXIF); }
bool TRedarAzIO::InjectJpegEXIFStream(TStream* InputStream, TStream* OutputStream) {
  return InjectJpegMetaStream(InputStream, OutputStream, iejmEXIF);
}

// The TIFF forms rewrite the file through the TIFF codec's editor: every
// page, strip and tag is copied and only the EXIF tags of one page change.
bool TRedarAzIO::InjectTIFFEXIF(const std::string& FileName, int32_t pageIndex) {
  return InjectTIFFEXIF(FileName, FileName, pageIndex);
}
namespace {
// Runs Inject (a TIFF EXIF injection) for IO: Aborting set and the reason
// in Refusal when it answers false (Input, "the input" for a stream, is no
// TIFF or has no such page), when the input cannot be opened or holds a
// directory that cannot be read whole (false too, with the error's
// message), or when it raises (an input
// that cannot be read, a target that cannot be written: the error names it
// and the cause, and goes on to the caller).
template <class F>
bool InjectTIFFEXIFWith(TRedarAzIO* IO, std::string& Refusal, const std::string& Input, int32_t Page, F Inject) {
  IO->SetAborting(false);
  Refusal.clear();
  bool ok = false;
  try {
    ok = Inject();
  } catch (const EFOpenError& e) {
    IO->SetAborting(true);
    Refusal = e.Message();
    return false;
  } catch (const EIETIFFDamaged& e) {
    // A file the editor could not read whole: it stays as it was.
    IO->SetAborting(true);
    Refusal = e.Message();
    return false;
  } catch (const std::exception& e) {
    IO->SetAborting(true);
    Refusal = e.what();
    throw;
  } catch (...) {
    IO->SetAborting(true);
    throw;
  }
  if (!ok) {
    IO->SetAborting(true);
    Refusal = (Input.empty() ? std::string("The input") : "\"" + Input + "\"") + " is no TIFF or has no page " +
              std::to_string(Page);
  }
  return ok;
}
}  // namespace

bool TRedarAzIO::InjectTIFFEXIF(const std::string& InputFileName, const std::string& OutputFileName,
                                int32_t pageIndex) {
  fInjectionError.clear();
  if (RefuseUnreadMetadata()) return false;
  return InjectTIFFEXIFWith(this, fInjectionError, InputFileName, pageIndex, [&] {
    return IEInjectTIFFEXIFHook(nullptr, nullptr, InputFileName, OutputFileName, pageIndex, *fParams);
  });
}
bool TRedarAzIO::InjectTIFFEXIF(TStream* InputStream, TStream* OutputStream, int32_t pageIndex) {
  fInjectionError.clear();
  if (RefuseUnreadMetadata()) return false;
  if (!InputStream || !OutputStream) {
    SetAborting(true);
    fInjectionError = "No stream to read or to write";
    return false;
  }
  return InjectTIFFEXIFWith(this, fInjectionError, "", pageIndex, [&] {
    return IEInjectTIFFEXIFHook(InputStream, OutputStream, "", "", pageIndex, *fParams);
  });
}

}  // namespace ie
