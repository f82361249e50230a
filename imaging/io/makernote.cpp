// The maker-note directory: recognising the makers' layouts, normalising the
// directory, and carrying the note with what its offsets reach to a new
// place.
#include "imaging/io/makernote.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ie {

namespace {

constexpr int64_t kMaxWritten = 65000;
constexpr int64_t kMaxEntries = 256;
// The most bytes a note carries with what it reaches (a preview or two).
constexpr int64_t kMaxCarried = int64_t{4} << 20;
// The most sub-directories followed, and how deep.
constexpr int kMaxDirectories = 16;
constexpr int kMaxDepth = 3;

struct TLayout {
  const char* Signature;
  size_t Match;   // the bytes compared (a maker's variants differ after them)
  size_t Length;  // the signature's bytes, kept as the note has them
  TIEMakerNoteBase Base;
  TIEMakerNoteHeader Header;
  TIEMakerNoteByteOrder Order;
  size_t OrderAt = 0;  // ieboFromSignature: where "II" or "MM" stands
};

// Tried in this order; a note that matches none has the default layout
// (offsets from the EXIF block's TIFF header, no header, the EXIF byte order)
// when a directory starts it; else its layout is unknown.
const TLayout kLayouts[] = {
    {"SONY CAM \0\0\0", 12, 12, iemnAbsolute, iemnNONE, ieboFromEXIF},
    {"SONY DSC \0\0\0", 12, 12, iemnAbsolute, iemnNONE, ieboFromEXIF},
    // Sony's phones: the same layout behind their own signature.
    {"SONY MOBILE\0", 12, 12, iemnAbsolute, iemnNONE, ieboFromEXIF},
    {"VHAB     \0", 10, 12, iemnAbsolute, iemnNONE, ieboFromEXIF},
    // Sony Ericsson: 12 bytes, then a TIFF header its offsets count from.
    {"SEMC MS\0", 8, 12, iemnTIFFHeader, iemnTIFF, ieboFromTIFFHeader},
    // "Nikon", 0, a version (2.00, 2.10, 2.11 ...), 0, 0, then a TIFF header.
    {"Nikon\0\x02", 7, 10, iemnTIFFHeader, iemnTIFF, ieboFromTIFFHeader},
    {"QVC\0\0\0", 6, 6, iemnAbsolute, iemnNONE, ieboBigEndian},
    {"DCI\0\0\0", 6, 6, iemnAbsolute, iemnNONE, ieboFromEXIF},
    {"EPSON\0\x01\0", 8, 8, iemnAbsolute, iemnNONE, ieboFromEXIF},
    {"Nikon\0\x01\0", 8, 8, iemnAbsolute, iemnNONE, ieboFromEXIF},
    {"Panasonic\0\0\0", 12, 12, iemnAbsolute, iemnNONE, ieboFromEXIF},
    {"FUJIFILM", 8, 8, iemnTIFFHeader, iemnIFDOFFSET, ieboLittleEndian},
    {"GENERALE", 8, 8, iemnTIFFHeader, iemnIFDOFFSET, ieboLittleEndian},
    {"LEICA\0\0\0", 8, 8, iemnTIFFHeader, iemnNONE, ieboFromEXIF},
    // "SIGMA" or "FOVEON" and zeros to 8 bytes, a 2-byte version, then the
    // directory; offsets from the EXIF block's header (its preview lies in
    // the block, after the note).
    {"SIGMA\0\0\0", 8, 10, iemnAbsolute, iemnNONE, ieboFromEXIF},
    {"FOVEON\0\0", 8, 10, iemnAbsolute, iemnNONE, ieboFromEXIF},
    // Olympus: the first layout ("OLYMP", 0, a version, 0) counts from the
    // EXIF block's header, and so do Minolta's of that form; the later
    // ones ("OLYMPUS", 0 or "OM SYSTEM" and three zeros, then "II" or "MM"
    // and a version) from the note's start, in the byte order they name.
    {"OLYMP\0", 6, 8, iemnAbsolute, iemnNONE, ieboFromEXIF},
    {"MINOL\0", 6, 8, iemnAbsolute, iemnNONE, ieboFromEXIF},
    {"CAMER\0", 6, 8, iemnAbsolute, iemnNONE, ieboFromEXIF},
    {"OLYMPUS\0", 8, 12, iemnTIFFHeader, iemnNONE, ieboFromSignature, 8},
    {"OM SYSTEM\0\0\0", 12, 16, iemnTIFFHeader, iemnNONE, ieboFromSignature, 12},
    // Pentax: "AOC", 0 and the byte order ("II", "MM", or two spaces for
    // the EXIF block's), offsets from the EXIF block's header; the later
    // "PENTAX ", 0 and the byte order, offsets from the note's start.
    {"AOC\0", 4, 6, iemnAbsolute, iemnNONE, ieboFromSignature, 4},
    {"PENTAX \0", 8, 10, iemnTIFFHeader, iemnNONE, ieboFromSignature, 8},
    // Apple: "Apple iOS", 0, a version and the byte order; offsets from
    // the note's start.
    {"Apple iOS\0", 10, 14, iemnTIFFHeader, iemnNONE, ieboFromSignature, 12},
};

// The makers' tags of a preview's start and length (Minolta's and Olympus'
// first layouts, Olympus' camera settings, the preview directories, Olympus'
// later start, Pentax', Sigma's); a tag paired with itself holds the preview
// as its UNDEFINED data (Minolta's, which may lie after the JPEG's end).
constexpr std::pair<uint16_t, uint16_t> kPreviewTags[] = {{0x0088, 0x0089}, {0x0101, 0x0102}, {0x0201, 0x0202},
                                                          {0x1036, 0x1037}, {0x0004, 0x0003}, {0x0081, 0x0081},
                                                          {0x001A, 0x001B}};

bool PreviewTags(int32_t Start, int32_t Length) {
  return std::any_of(std::begin(kPreviewTags), std::end(kPreviewTags),
                     [&](const auto& p) { return p.first == Start && p.second == Length; });
}

// Whether two bytes begin a JPEG: FF D8, or, for a preview of the makers'
// pointer tags, 00 D8 (Minolta's cameras write the preview's first byte as
// 0).
bool JpegStart(const uint8_t* Two, bool MakersPreview) {
  return (Two[0] == 0xFF || (MakersPreview && Two[0] == 0x00)) && Two[1] == 0xD8;
}

// Sub-directory pointers of the makers' notes (a preview's directory,
// Olympus' equipment, camera settings ... directories); a pointer of the
// IFD type is one whatever its tag.
constexpr uint16_t kSubDirectoryTags[] = {0x0011, 0x0035, 0x0e10, 0x2010, 0x2020, 0x2030, 0x2031,
                                          0x2040, 0x2050, 0x3000, 0x4000, 0x5000};

int64_t ElementSize(uint16_t Type) {
  static const int8_t sizes[14] = {1, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};
  return Type <= 13 ? sizes[Type] : 1;
}
// The unit that byte order applies to (a rational is two 32-bit numbers).
int64_t SwapUnit(uint16_t Type) {
  if (Type == 5 || Type == 10) return 4;
  return ElementSize(Type);
}

uint32_t Get(const uint8_t* p, int n, bool Little) {
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) v |= uint32_t(p[Little ? i : n - 1 - i]) << (8 * i);
  return v;
}
void Put(uint8_t* p, uint32_t v, int n, bool Little) {
  for (int i = 0; i < n; ++i) p[Little ? i : n - 1 - i] = uint8_t(v >> (8 * i));
}

// Reverses each Unit-byte element of Length bytes (a byte-order change).
void SwapElements(uint8_t* p, int64_t Length, int64_t Unit) {
  if (Unit <= 1) return;
  for (int64_t i = 0; i + Unit <= Length; i += Unit) std::reverse(p + i, p + i + Unit);
}

void Append16(std::vector<uint8_t>& v, uint16_t x) {
  v.push_back(uint8_t(x));
  v.push_back(uint8_t(x >> 8));
}
void Append32(std::vector<uint8_t>& v, uint32_t x) {
  for (int i = 0; i < 4; ++i) v.push_back(uint8_t(x >> (8 * i)));
}

// Count bytes of the block at Position; empty when they are not inside it.
// The bytes are read a piece at a time, so that a count the block's Size
// admits but its source does not hold (a note kept apart from the block it
// came from, whose positions start at its old place) costs no more memory
// than the bytes the source has.
std::vector<uint8_t> ReadBlock(const TIEMakerNoteSource& B, int64_t Position, int64_t Count) {
  constexpr int64_t kPiece = int64_t{64} << 10;
  std::vector<uint8_t> out;
  if (Position < 0 || Count < 0 || Position > B.Size || Count > B.Size - Position) return out;
  for (int64_t done = 0; done < Count;) {
    const int64_t n = std::min(kPiece, Count - done);
    out.resize(static_cast<size_t>(done + n));
    if (!B.Read(Position + done, out.data() + done, n)) return {};
    done += n;
  }
  return out;
}

// A source over bytes held in memory, the first of them at Base.
TIEMakerNoteSource MemorySource(const uint8_t* Data, int64_t Size, int64_t Base) {
  TIEMakerNoteSource s;
  s.Size = Base + Size;
  s.Read = [=](int64_t Position, uint8_t* Out, int64_t Count) {
    if (Position < Base || Count < 0 || Position - Base > Size || Count > Size - (Position - Base)) return false;
    if (Count > 0) std::memcpy(Out, Data + (Position - Base), static_cast<size_t>(Count));
    return true;
  };
  return s;
}

// How well the bytes at Position read as a directory in that byte order:
// the number of its entries of a known type, -1 when its count is 0, above
// 256 or its entries do not fit.
int64_t DirectoryScore(const TIEMakerNoteSource& B, int64_t Position, bool Little) {
  const std::vector<uint8_t> c = ReadBlock(B, Position, 2);
  if (c.empty()) return -1;
  const int64_t n = Get(c.data(), 2, Little);
  if (n < 1 || n > kMaxEntries) return -1;
  const std::vector<uint8_t> e = ReadBlock(B, Position + 2, 12 * n);
  if (e.empty()) return -1;
  int64_t known = 0;
  for (int64_t k = 0; k < n; ++k) {
    const uint32_t type = Get(e.data() + 12 * k + 2, 2, Little);
    known += type >= 1 && type <= 13;
  }
  return known;
}

bool Plausible(int64_t Score, int64_t Count) { return Score >= 1 && 4 * Score >= 3 * Count; }

// Whether the bytes at Position read as a directory in that byte order: a
// count of 1 to 256 whose entries fit, three in four of a known type.
bool DirectoryAt(const TIEMakerNoteSource& B, int64_t Position, bool Little) {
  const std::vector<uint8_t> c = ReadBlock(B, Position, 2);
  return !c.empty() && Plausible(DirectoryScore(B, Position, Little), Get(c.data(), 2, Little));
}

// One directory of the note as read: its position and its entries.
struct TDir {
  int64_t At;
  std::vector<uint8_t> Raw;  // count and entries as stored
  int64_t Count;
};

// Takes the entries Drop out of the directory of Count entries at Dir (its
// count, entries and next-directory field in Little's order): the entries
// after them move up, the next-directory field follows, and the bytes freed
// at the end are zero (no data moves, so no offset changes).
void LeaveOut(uint8_t* Dir, int64_t Count, const std::vector<int64_t>& Drop, bool Little) {
  std::vector<uint8_t> kept;
  for (int64_t k = 0; k < Count; ++k)
    if (std::find(Drop.begin(), Drop.end(), k) == Drop.end()) kept.insert(kept.end(), Dir + 2 + 12 * k, Dir + 2 + 12 * k + 12);
  const int64_t left = std::ssize(kept) / 12;
  kept.insert(kept.end(), Dir + 2 + 12 * Count, Dir + 2 + 12 * Count + 4);
  kept.resize(static_cast<size_t>(12 * Count + 4), 0);
  Put(Dir, static_cast<uint32_t>(left), 2, Little);
  std::copy(kept.begin(), kept.end(), Dir + 2);
}

}  // namespace

int64_t TIETagsHandler::MaxCarried() { return kMaxCarried; }

void TIETagsHandler::Clear() {
  fUnparsed.clear();
  fData.clear();
  fEntries.clear();
  fInfo = TIEEXIFMakerNoteDeviceInfo{};
  fBigEndian = false;
  fFollowsBlock = false;
  fReadLittle = true;
  fCarried.clear();
  fNoteAt = 0;
  fFixups.clear();
  fFixupsLittle = true;
  fReadAt = 0;
  fShift = 0;
  fFooterAt = -1;
  fRelocatable = false;
  fCleared.clear();
  fMainDirAt = -1;
  fPastTheBlock.clear();
  fWithin.clear();
  fHeld.clear();
  fCarryHeld = true;
  fBase = 0;
  fTrailer = nullptr;
  fFromPrivateData = false;
}

void TIETagsHandler::Assign(const TIETagsHandler* Source) {
  if (Source == nullptr || Source == this) return;
  Clear();
  fData = Source->fData;
  Update();
  fUnparsed = Source->fUnparsed;
  fInfo = Source->fInfo;
  fBigEndian = Source->fBigEndian;
  fFollowsBlock = Source->fFollowsBlock;
  fReadLittle = Source->fReadLittle;
  fCarried = Source->fCarried;
  fNoteAt = Source->fNoteAt;
  fFixups = Source->fFixups;
  fFixupsLittle = Source->fFixupsLittle;
  fReadAt = Source->fReadAt;
  fShift = Source->fShift;
  fFooterAt = Source->fFooterAt;
  fRelocatable = Source->fRelocatable;
  fCleared = Source->fCleared;
  fMainDirAt = Source->fMainDirAt;
  fPastTheBlock = Source->fPastTheBlock;
  fWithin = Source->fWithin;
  fHeld = Source->fHeld;
  fBase = Source->fBase;
  fFromPrivateData = Source->fFromPrivateData;
}

void TIETagsHandler::ReadFromStream(TStream* Stream, int64_t Size, bool LittleEndian) {
  Clear();
  if (Size <= 1) return;
  const int64_t p0 = Stream->Position();
  const int64_t size = Stream->Size();
  if (p0 < 0 || size - p0 < Size) return;
  TIEMakerNoteSource block;
  block.Size = size;
  block.Read = [Stream](int64_t Position, uint8_t* Out, int64_t Count) {
    Stream->SetPosition(Position);
    return Stream->Read(Out, Count) == Count;
  };
  ReadFromBlock(block, p0, Size, LittleEndian);
  Stream->SetPosition(p0 + Size);
}

void TIETagsHandler::ReadFromBuffer(const uint8_t* Note, int64_t Size, bool LittleEndian, int64_t P0) {
  Clear();
  if (Note == nullptr || Size <= 1 || P0 < 0) return;
  ReadFromBlock(MemorySource(Note, Size, P0), P0, Size, LittleEndian);
}

namespace {

uint32_t BigEndian32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

}  // namespace

bool TIETagsHandler::ReadFromDNGPrivateData(const uint8_t* Data, int64_t Size) {
  if (Data == nullptr || Size < 6 || std::memcmp(Data, "Adobe", 6) != 0) return false;
  for (int64_t at = 6; Size - at >= 8;) {
    const int64_t length = BigEndian32(Data + at + 4), body = at + 8;
    if (length > Size - body) return false;
    if (std::memcmp(Data + at, "MakN", 4) == 0) {
      Clear();
      if (length < 6) return false;
      const uint8_t* p = Data + body;
      const bool ii = p[0] == 'I' && p[1] == 'I', mm = p[0] == 'M' && p[1] == 'M';
      if (!ii && !mm) return false;
      // The note stands at its original place of a block that holds nothing
      // else: offsets that count from that block's header still lead to its
      // data, and those that lead elsewhere find none.
      const int64_t origin = BigEndian32(p + 2), bytes = length - 6;
      const uint8_t* note = p + 6;
      TIEMakerNoteSource block;
      block.Size = origin + bytes;
      block.Read = [origin, bytes, note](int64_t Position, uint8_t* Out, int64_t Count) {
        if (Position < origin || Count < 0 || Count > bytes || Position - origin > bytes - Count) return false;
        if (Count > 0) std::memcpy(Out, note + (Position - origin), static_cast<size_t>(Count));
        return true;
      };
      ReadFromBlock(block, origin, bytes, ii);
      fFromPrivateData = HasNote();
      return fFromPrivateData;
    }
    at = body + length;
  }
  return false;
}

void TIETagsHandler::ReadFromBlock(const TIEMakerNoteSource& Block, int64_t NoteAt, int64_t Size, bool LittleEndian) {
  Clear();
  if (Size <= 1 || !Block.Read) return;
  fUnparsed = ReadBlock(Block, NoteAt, Size);
  if (fUnparsed.empty()) return;
  // Until more is known the note carries itself alone, and follows the
  // block's byte order.
  fCarried = fUnparsed;
  fReadAt = NoteAt;
  fReadLittle = LittleEndian;
  fFollowsBlock = true;
  const uint8_t* note = fUnparsed.data();
  // The maker's layout.
  const TLayout* layout = nullptr;
  for (const TLayout& l : kLayouts) {
    const size_t n = std::min<size_t>(l.Match, static_cast<size_t>(Size));
    if (std::memcmp(note, l.Signature, n) == 0) {
      layout = &l;
      break;
    }
  }
  if (layout != nullptr) {
    fInfo.signature.assign(reinterpret_cast<const char*>(note), std::min<size_t>(layout->Length, static_cast<size_t>(Size)));
    fInfo.base = layout->Base;
    fInfo.headerType = layout->Header;
    fInfo.byteOrder = layout->Order;
  } else if (!DirectoryAt(Block, NoteAt, LittleEndian) && !DirectoryAt(Block, NoteAt, !LittleEndian)) {
    // A maker not in the table whose note does not start with a directory:
    // its layout is unknown, and it is carried over as it is (no offset in
    // it can be told), only to where it was.
    return;
  }
  const size_t orderAt = layout != nullptr ? layout->OrderAt : 0;
  if (!Parse(Block, NoteAt, LittleEndian) ||
      (fInfo.byteOrder == ieboFromSignature && orderAt + 2 > fInfo.signature.size())) {
    // A note that cannot be read is still carried over as it is where its
    // offsets do not depend on its place (they count from its own start);
    // one whose offsets count from the EXIF block's header is dropped.
    const bool relative = fInfo.base == iemnTIFFHeader;
    std::vector<uint8_t> raw = std::move(fUnparsed);
    TIEEXIFMakerNoteDeviceInfo info = fInfo;
    Clear();
    if (relative) {
      fUnparsed = raw;
      fCarried = std::move(raw);
      fReadAt = NoteAt;
      fReadLittle = LittleEndian;
      // (Unread, a note whose layout may take the block's order keeps it.)
      fFollowsBlock = info.byteOrder == ieboFromEXIF || info.byteOrder == ieboFromSignature;
      fInfo = std::move(info);
      fRelocatable = true;
    }
  }
}

bool TIETagsHandler::Parse(const TIEMakerNoteSource& Block, int64_t NoteAt, bool LittleEndian) {
  const int64_t size = static_cast<int64_t>(fUnparsed.size());
  const uint8_t* note = fUnparsed.data();
  int64_t i = static_cast<int64_t>(fInfo.signature.size());
  int64_t base = 0;  // what relative offsets count from, from the note's start
  if (fInfo.headerType == iemnTIFF) {
    if (i + 8 > size) return false;
    base = i;
    std::memcpy(fInfo.TIFFHeader, note + i, 8);
    i += 8;
  } else if (fInfo.headerType == iemnIFDOFFSET) {
    if (i + 4 > size) return false;
    i = Get(note + i, 4, true);
  }
  if (i >= size) return false;
  bool little = LittleEndian;
  bool fixed = true;  // the order is the note's own, not to be guessed
  switch (fInfo.byteOrder) {
    case ieboFromTIFFHeader: little = fInfo.TIFFHeader[0] == 'I' && fInfo.TIFFHeader[1] == 'I'; break;
    case ieboLittleEndian:
      little = true;
      fixed = false;
      break;
    case ieboBigEndian:
      little = false;
      fixed = false;
      break;
    case ieboFromSignature: {
      // "II" or "MM" in the signature (another mark: the EXIF block's).
      const std::string& s = fInfo.signature;
      size_t at = 0;
      for (const TLayout& l : kLayouts)
        if (l.Order == ieboFromSignature && s.compare(0, l.Match, l.Signature, l.Match) == 0) at = l.OrderAt;
      if (at + 2 > s.size()) return false;
      if (s[at] == 'I' && s[at + 1] == 'I')
        little = true;
      else if (s[at] == 'M' && s[at + 1] == 'M')
        little = false;
      else
        fixed = false;
      break;
    }
    case ieboFromEXIF: fixed = false; break;
  }
  // (Fujifilm's and Casio's orders are their layouts', whatever the block's.)
  fFollowsBlock = fInfo.byteOrder == ieboFromEXIF || (fInfo.byteOrder == ieboFromSignature && !fixed);
  // An order that is not the note's own is the one its directory reads in
  // (a note kept unchanged in a block of the other order).
  // A signature's "II" or "MM" is what its writer meant, not always what
  // it did: entries that read only in the other order are read in that one
  // (the note keeps its own order, whatever the block's).
  const bool preferred = little;
  if ((!fixed || fInfo.byteOrder == ieboFromSignature) && !DirectoryAt(Block, NoteAt + i, little) &&
      DirectoryAt(Block, NoteAt + i, !little))
    little = !little;
  if (i + 2 > size) return false;
  const int64_t count = Get(note + i, 2, little);
  if (count > kMaxEntries || count * 12 > size) return false;

  // Where an offset of the note points in the block.
  auto target = [&](uint32_t Value) -> int64_t {
    return fInfo.base == iemnAbsolute ? int64_t{Value} + fShift : NoteAt + base + int64_t{Value};
  };
  // A Canon-style footer (a note of the default layout that ends with a
  // TIFF header naming the position its offsets were written for): where
  // the note stands elsewhere, its offsets are off by the difference.
  if (fInfo.base == iemnAbsolute && fInfo.signature.empty() && size >= 8 + 2 + 12 &&
      std::memcmp(note + size - 8, little ? "II\x2a\0" : "MM\0\x2a", 4) == 0) {
    fFooterAt = size - 4;  // in the note, for now
    fShift = NoteAt - int64_t{Get(note + size - 4, 4, little)};
  }

  // The directories: the note's, then the sub-directories it points at;
  // the block ranges its offsets reach and the positions of the offsets
  // that move with the note.
  std::vector<TDir> dirs;
  std::vector<std::pair<int64_t, int64_t>> reach;
  std::vector<int64_t> fixups;
  int64_t outside = 0;  // out-of-line values the offsets place outside the block
  std::vector<int64_t> empty;  // entries (their count fields) of those data in a whole file
  bool uncertain = false;  // data that may hold offsets no rule finds
  std::vector<std::pair<int64_t, int64_t>> dangling;  // directory, entry: pointers to data past the block
  std::vector<TPastTheBlock> previews;                // the previews they lead to
  std::vector<TPastTheBlock> within;                  // previews inside the block
  const bool moves = fInfo.base == iemnAbsolute;
  auto readDir = [&](int64_t At, int64_t Count) {
    TDir d{At, ReadBlock(Block, At, 2 + 12 * Count), Count};
    if (d.Raw.empty()) return false;
    dirs.push_back(std::move(d));
    return true;
  };
  // Whether a directory of Count entries at At lies apart from those read
  // (one that overlaps another is not one: its offsets would be moved
  // twice, or move the other's fields).
  auto apart = [&](int64_t At, int64_t Count) {
    return std::all_of(dirs.begin(), dirs.end(), [&](const TDir& o) {
      return At + 2 + 12 * Count + 4 <= o.At || o.At + 2 + 12 * o.Count + 4 <= At;
    });
  };
  auto walk = [&] {
    dirs.clear();
    reach.clear();
    fixups.clear();
    outside = 0;
    empty.clear();
    uncertain = false;
    dangling.clear();
    previews.clear();
    within.clear();
    if (readDir(NoteAt + i, count)) {
      // (A directory whose entries run past the note's declared end goes
      // with it whole.)
      reach.push_back({NoteAt + i, std::min(NoteAt + i + 2 + 12 * count + 4, Block.Size)});
    } else {
      // Entries cut by the end of the block: those that fit.
      dirs.push_back(TDir{NoteAt + i, std::vector<uint8_t>(note + i, note + size), count});
    }
    std::vector<std::pair<size_t, int>> pending{{0, 0}};  // directory, depth
    for (size_t next = 0; next < pending.size(); ++next) {
      const size_t index = pending[next].first;
      const int depth = pending[next].second;
      const int64_t held = std::min<int64_t>(dirs[index].Count, (static_cast<int64_t>(dirs[index].Raw.size()) - 2) / 12);
      for (int64_t k = 0; k < held; ++k) {
        const TDir& d = dirs[index];  // (readDir below may move it)
        const uint8_t* e = d.Raw.data() + 2 + 12 * k;
        const uint16_t tag = static_cast<uint16_t>(Get(e, 2, little));
        const uint16_t type = static_cast<uint16_t>(Get(e + 2, 2, little));
        const uint32_t n = Get(e + 4, 4, little), value = Get(e + 8, 4, little);
        const int64_t length = int64_t{n} * ElementSize(type);
        const int64_t field = d.At + 2 + 12 * k + 8;
        const int64_t at = target(value);
        if (length > 4) {
          const bool inside = at >= 0 && length <= Block.Size && at <= Block.Size - length;
          // A preview held as the entry's data, stored past the block: as
          // one of a start and a length (below).
          if (!inside && type == 7 && PreviewTags(tag, tag)) {
            dangling.push_back({d.At, k});
            previews.push_back({d.At, k, k, at, length});
            continue;
          }
          if (inside) {
            reach.push_back({at, at + length});
            if (type == 7 && PreviewTags(tag, tag)) within.push_back({d.At, k, k, at, length});
          } else {
            ++outside;
            if (Block.WholeFile) {
              empty.push_back(field - 4);
              continue;
            }
          }
          // (An offset that leads outside the block moves too: it keeps
          // leading where it did from the note.)
          if (moves) fixups.push_back(field);
          // Data that read as a directory: a sub-directory stored as
          // UNDEFINED bytes (Olympus' equipment, camera settings ...), whose
          // offsets count from where the note's do. Under a pointer tag it is
          // followed; under another tag its offsets cannot be told apart
          // from data, and the note stays where it was.
          if (inside && (type == 7 || type == 1)) {
            const std::vector<uint8_t> c = ReadBlock(Block, at, 2);
            const int64_t subCount = c.empty() ? 0 : Get(c.data(), 2, little);
            if (2 + 12 * subCount <= length && DirectoryAt(Block, at, little)) {
              const bool pointer = std::find(std::begin(kSubDirectoryTags), std::end(kSubDirectoryTags), tag) !=
                                   std::end(kSubDirectoryTags);
              if (pointer && depth < kMaxDepth && static_cast<int>(dirs.size()) < kMaxDirectories &&
                  apart(at, subCount) && readDir(at, subCount))
                pending.push_back({dirs.size() - 1, depth + 1});
              else if (moves)
                uncertain = true;
            }
          }
          continue;
        }
        if (n != 1 || (type != 4 && type != 13)) continue;
        // A sub-directory.
        const bool pointer = type == 13 || std::find(std::begin(kSubDirectoryTags), std::end(kSubDirectoryTags),
                                                     tag) != std::end(kSubDirectoryTags);
        const std::vector<uint8_t> c = ReadBlock(Block, at, 2);
        const int64_t subCount = c.empty() ? 0 : Get(c.data(), 2, little);
        if (pointer && depth < kMaxDepth && static_cast<int>(dirs.size()) < kMaxDirectories &&
            apart(at, subCount)) {
          if (DirectoryAt(Block, at, little) && readDir(at, subCount)) {
            reach.push_back({at, at + 2 + 12 * subCount + 4});
            if (moves) fixups.push_back(field);
            pending.push_back({dirs.size() - 1, depth + 1});
            continue;
          }
          // An empty directory (Nikon's scan directory): its count and its
          // next-directory field go with the note.
          const std::vector<uint8_t> empty = ReadBlock(Block, at, 6);
          if (!c.empty() && subCount == 0 && empty.size() == 6 && Get(empty.data() + 2, 4, little) == 0) {
            reach.push_back({at, at + 6});
            if (moves) fixups.push_back(field);
            continue;
          }
        }
        // A preview: its start, beside the entry of its length (the tag
        // before or after), a JPEG.
        const TDir& again = dirs[index];
        for (int64_t m = 0; m < held; ++m) {
          const uint8_t* f = again.Raw.data() + 2 + 12 * m;
          const int32_t other = static_cast<int32_t>(Get(f, 2, little));
          const uint16_t otherType = static_cast<uint16_t>(Get(f + 2, 2, little));
          if (std::abs(other - tag) != 1 || Get(f + 4, 4, little) != 1 || (otherType != 3 && otherType != 4))
            continue;
          const int64_t len = otherType == 3 ? Get(f + 8, 2, little) : Get(f + 8, 4, little);
          const std::vector<uint8_t> soi = ReadBlock(Block, at, 2);
          if (len > 2 && len <= Block.Size && at >= 0 && at <= Block.Size - len && soi.size() == 2 &&
              JpegStart(soi.data(), PreviewTags(tag, other))) {
            reach.push_back({at, at + len});
            within.push_back({again.At, k, m, at, len});
            if (moves) fixups.push_back(field);
            break;
          }
          // A preview of the makers' pointer tags stored past the block (after
          // a JPEG's end, where a new file has no such data): its two
          // entries go with it rather than lead past the new file's end.
          if (PreviewTags(tag, other) && len > 0 && (at < 0 || at + len > Block.Size)) {
            dangling.push_back({again.At, k});
            dangling.push_back({again.At, m});
            previews.push_back({again.At, k, m, at, len});
            break;
          }
        }
      }
    }
  };
  walk();
  // A footer is one where it puts every value inside the block; else it is
  // not one (the note's last bytes only look like it).
  if (fShift != 0 && outside > 0) {
    fShift = 0;
    fFooterAt = -1;
    walk();
  }
  // A footer left behind by a writer that moved the note and set its
  // offsets right without it (the last value then ends where the footer
  // begins): the offsets stand as they are (the footer is still set to the
  // note's new place when it moves).
  if (fShift != 0 && !reach.empty()) {
    int64_t last = 0;
    for (const auto& r : reach) last = std::max(last, r.second - fShift);
    const int64_t end = NoteAt + size - 8;
    if (last == end || last + 1 == end) {
      fShift = 0;
      walk();
    }
  }

  // The normalised directory of the note's own entries: count, entries,
  // then the data.
  const TDir& main = dirs[0];
  const int64_t held = std::min<int64_t>(count, (static_cast<int64_t>(main.Raw.size()) - 2) / 12);
  std::vector<uint8_t> entries;
  std::vector<uint8_t> data;
  const int64_t dataStart = 2 + count * 12;
  int64_t written = 0;
  for (int64_t k = 0; k < held; ++k) {
    const uint8_t* e = main.Raw.data() + 2 + 12 * k;
    const uint16_t tag = static_cast<uint16_t>(Get(e, 2, little));
    const uint16_t type = static_cast<uint16_t>(Get(e + 2, 2, little));
    uint32_t n = Get(e + 4, 4, little);
    const int64_t length = int64_t(n) * ElementSize(type);
    uint32_t value = 0;
    if (length > 4) {
      const std::vector<uint8_t> bytes = ReadBlock(Block, target(Get(e + 8, 4, little)), length);
      if (bytes.empty() || static_cast<int64_t>(data.size()) + length > kMaxCarried) {
        n = 0;
      } else {
        value = static_cast<uint32_t>(dataStart + static_cast<int64_t>(data.size()));
        const size_t from = data.size();
        data.insert(data.end(), bytes.begin(), bytes.end());
        if (!little) SwapElements(data.data() + from, length, SwapUnit(type));
      }
    } else {
      uint8_t inl[4];
      std::memcpy(inl, e + 8, 4);
      if (!little) SwapElements(inl, std::max<int64_t>(length, 0), SwapUnit(type));
      value = Get(inl, 4, true);
    }
    Append16(entries, tag);
    Append16(entries, type);
    Append32(entries, n);
    Append32(entries, value);
    ++written;
  }
  // Entries that did not fit were not written: the data offsets assumed the
  // full count, so the directory keeps room for it (zero entries).
  entries.resize(static_cast<size_t>(count * 12), 0);
  Append16(fData, static_cast<uint16_t>(written));
  fData.insert(fData.end(), entries.begin(), entries.end());
  fData.insert(fData.end(), data.begin(), data.end());
  fBigEndian = !little;
  Update();

  // What is carried: the note and everything its offsets reach, while that
  // stays within bounds (else the note alone, with the offsets into it).
  int64_t lo = NoteAt, hi = NoteAt + size;
  for (const auto& r : reach) {
    lo = std::min(lo, r.first);
    hi = std::max(hi, std::min(r.second, Block.Size));  // (a directory's next offset may be cut)
  }
  if (hi - lo > kMaxCarried) {
    lo = NoteAt;
    hi = NoteAt + size;
  }
  std::vector<uint8_t> span = ReadBlock(Block, lo, hi - lo);
  if (span.empty()) {
    lo = NoteAt;
    span = fUnparsed;
  }
  fCarried = std::move(span);
  fNoteAt = NoteAt - lo;
  fFixupsLittle = little;
  std::sort(fixups.begin(), fixups.end());
  fixups.erase(std::unique(fixups.begin(), fixups.end()), fixups.end());
  for (int64_t f : fixups)
    if (f >= lo && f + 4 <= lo + static_cast<int64_t>(fCarried.size())) fFixups.push_back(f - lo);
  for (int64_t f : empty)
    if (f >= lo && f + 8 <= lo + static_cast<int64_t>(fCarried.size()))
      std::fill_n(fCarried.begin() + (f - lo), 8, uint8_t{0});
  if (fFooterAt >= 0) fFooterAt += fNoteAt;
  for (const auto& [d, k] : dangling)
    if (d >= lo && d + 2 <= lo + static_cast<int64_t>(fCarried.size())) fCleared.push_back({d - lo, k});
  fMainDirAt = NoteAt + i - lo;
  std::sort(fCleared.begin(), fCleared.end());
  fCleared.erase(std::unique(fCleared.begin(), fCleared.end()), fCleared.end());
  // Entries leave a directory only where it is then still read as it was:
  // in its byte order (the note's own, chosen again by how its directory
  // reads) and as a directory at all. Else (a directory that held little
  // more than the preview, or one cut by the span) they stay.
  for (size_t g = 0; g < fCleared.size();) {
    const int64_t d = fCleared[g].first;
    size_t end = g;
    std::vector<int64_t> drop;
    for (; end < fCleared.size() && fCleared[end].first == d; ++end) drop.push_back(fCleared[end].second);
    const int64_t n = Get(fCarried.data() + d, 2, little);
    bool keep = d + 2 + 12 * n + 4 <= std::ssize(fCarried);
    if (keep) {
      std::vector<uint8_t> dir(fCarried.begin() + d, fCarried.begin() + d + 2 + 12 * n + 4);
      LeaveOut(dir.data(), n, drop, little);
      const TIEMakerNoteSource after = MemorySource(dir.data(), std::ssize(dir), 0);
      keep = DirectoryAt(after, 0, little) && (d != fMainDirAt || fixed || little == preferred || !DirectoryAt(after, 0, !little));
    }
    if (keep)
      g = end;
    else
      fCleared.erase(fCleared.begin() + static_cast<std::ptrdiff_t>(g), fCleared.begin() + static_cast<std::ptrdiff_t>(end));
  }
  // The previews whose entries leave (those that stay lead where they did).
  for (TPastTheBlock p : previews) {
    p.Dir -= lo;
    if (std::binary_search(fCleared.begin(), fCleared.end(), std::pair{p.Dir, p.Start})) fPastTheBlock.push_back(p);
  }
  // The previews inside the block whose bytes nothing else reaches.
  for (TPastTheBlock p : within) {
    const bool alone = std::none_of(reach.begin(), reach.end(), [&](const auto& r) {
      return r != std::pair{p.At, p.At + p.Bytes} && r.first < p.At + p.Bytes && p.At < r.second;
    });
    p.Dir -= lo;
    if (alone && p.Dir >= 0 && p.At >= lo && p.At - lo <= std::ssize(fCarried) - p.Bytes) fWithin.push_back(p);
  }
  fBase = fInfo.base == iemnAbsolute ? 0 : base;
  fRelocatable = !uncertain;
  return true;
}

TIEMakerNoteByteOrder TIETagsHandler::BlockOrder() const {
  if (!HasNote() || !fFollowsBlock) return ieboFromEXIF;
  const bool little = fData.empty() ? fReadLittle : !fBigEndian;
  return little ? ieboLittleEndian : ieboBigEndian;
}

void TIETagsHandler::Update() {
  fEntries.clear();
  if (fData.size() < 2) return;
  const int64_t n = Get(fData.data(), 2, true);
  for (int64_t k = 0; k < n && 2 + (k + 1) * 12 <= static_cast<int64_t>(fData.size()); ++k) {
    const uint8_t* e = fData.data() + 2 + k * 12;
    fEntries.push_back(Entry{static_cast<uint16_t>(Get(e, 2, true)), static_cast<uint16_t>(Get(e + 2, 2, true)),
                             Get(e + 4, 4, true), Get(e + 8, 4, true)});
  }
}

std::vector<uint8_t> TIETagsHandler::Carry(int64_t NotePosition, int64_t& Lead) const {
  Lead = 0;
  if (fCarried.empty() || static_cast<int64_t>(fCarried.size()) > kMaxCarried || NotePosition < fNoteAt) return {};
  std::vector<uint8_t> out = fCarried;
  Lead = fNoteAt;
  // Every offset that counts from the EXIF block's header moves with the
  // note (and is set right where its base was shifted).
  const int64_t by = NotePosition - fReadAt + fShift;
  for (int64_t f : fFixups) {
    // (One that would leave the 32-bit range led nowhere and stays.)
    const int64_t v = int64_t{Get(out.data() + f, 4, fFixupsLittle)} + by;
    if (v >= 0 && v <= UINT32_MAX) Put(out.data() + f, static_cast<uint32_t>(v), 4, fFixupsLittle);
  }
  // A preview past the block among the bytes the file written keeps: its
  // start leads to where it lands. One held goes after the rest (at an even
  // place), its start set there.
  for (size_t j = 0; j < fPastTheBlock.size(); ++j) {
    const TPastTheBlock& p = fPastTheBlock[j];
    int64_t at = 0;
    if (Follows(p)) {
      at = p.At + fTrailer->By;
    } else if (Carried(j)) {
      if (out.size() & 1) out.push_back(0);
      at = NotePosition - Lead + std::ssize(out);
      out.insert(out.end(), fHeld[j].begin(), fHeld[j].end());
    } else {
      continue;
    }
    const int64_t to = at - (fInfo.base == iemnAbsolute ? 0 : NotePosition + fBase);
    if (to >= 0 && to <= UINT32_MAX)
      Put(out.data() + p.Dir + 2 + 12 * p.Start + 8, static_cast<uint32_t>(to), 4, fFixupsLittle);
  }
  // Entries that lead past the block otherwise leave their directories
  // (those kept whole in the span, checked when read).
  const std::vector<std::pair<int64_t, int64_t>> cleared = Cleared();
  for (size_t i = 0; i < cleared.size();) {
    const int64_t d = cleared[i].first;
    std::vector<int64_t> drop;
    for (; i < cleared.size() && cleared[i].first == d; ++i) drop.push_back(cleared[i].second);
    const int64_t count = Get(out.data() + d, 2, fFixupsLittle);
    if (d + 2 + 12 * count + 4 <= std::ssize(out)) LeaveOut(out.data() + d, count, drop, fFixupsLittle);
  }
  if (fFooterAt >= 0) {
    if (NotePosition > UINT32_MAX) return {};
    Put(out.data() + fFooterAt, static_cast<uint32_t>(NotePosition), 4, fFixupsLittle);
  }
  return out;
}

int64_t TIETagsHandler::PlaceAt(int64_t Earliest, int64_t MaxPadding, std::string* Why) const {
  auto refuse = [&](const char* Reason) {
    if (Why != nullptr) *Why = Reason;
    return int64_t{-1};
  };
  if (!HasNote() || fCarried.empty()) return refuse("there is no maker note");
  const int64_t lead = fNoteAt;
  const int64_t relocated = Earliest + lead + ((Earliest + lead) & 1);
  if (MovesFreely()) return relocated;
  if (fReadAt - lead >= Earliest && fReadAt - lead - Earliest <= MaxPadding) return fReadAt;
  if (fRelocatable) return relocated;
  return refuse(
      "The maker note was left out: its layout is not known well enough to move its offsets, and the place they "
      "count from could not be kept");
}

bool TIETagsHandler::Follows(const TPastTheBlock& P) const {
  if (fTrailer == nullptr || !fTrailer->Data.Read || P.At < fTrailer->From || P.Bytes <= 2 ||
      P.Bytes > fTrailer->Data.Size || P.At > fTrailer->Data.Size - P.Bytes)
    return false;
  uint8_t soi[2];
  return fTrailer->Data.Read(P.At, soi, 2) && JpegStart(soi, true);
}

bool TIETagsHandler::Carried(size_t Index) const {
  return fCarryHeld && Index < fHeld.size() && !fHeld[Index].empty();
}

bool TIETagsHandler::HoldsPreviews() const {
  return std::any_of(fHeld.begin(), fHeld.end(), [](const auto& H) { return !H.empty(); });
}

bool TIETagsHandler::HoldPreviews(const TIEMakerNoteSource& File) {
  fHeld.resize(fPastTheBlock.size());
  int64_t total = std::ssize(fCarried);
  for (const std::vector<uint8_t>& h : fHeld) total += std::ssize(h) + 1;
  for (size_t j = 0; j < fPastTheBlock.size() && File.Read; ++j) {
    const TPastTheBlock& p = fPastTheBlock[j];
    if (!fHeld[j].empty() || p.Bytes <= 2 || p.At < 0 || p.Bytes > File.Size || p.At > File.Size - p.Bytes ||
        total + p.Bytes + 1 > kMaxCarried)
      continue;
    std::vector<uint8_t> bytes = ReadBlock(File, p.At, p.Bytes);
    if (std::ssize(bytes) != p.Bytes || !JpegStart(bytes.data(), true)) continue;
    total += p.Bytes + 1;
    fHeld[j] = std::move(bytes);
  }
  return HoldsPreviews();
}

bool TIETagsHandler::HoldPreviewsWithin() {
  const int64_t lo = fReadAt - fNoteAt;  // where fCarried starts in the block read
  bool taken = false;
  for (size_t j = 0; j < fWithin.size();) {
    const TPastTheBlock p = fWithin[j];
    const int64_t cut = p.At - lo, count = p.Dir + 2 <= cut ? int64_t{Get(fCarried.data() + p.Dir, 2, fFixupsLittle)} : 0;
    // The preview ends the span, after the note, its directories and every
    // offset that moves; its entries leave their directory readable.
    bool last = p.Bytes > 2 && cut + p.Bytes == std::ssize(fCarried) && cut >= fNoteAt + UnparsedDataLength() &&
                p.Dir + 2 + 12 * count + 4 <= cut && fMainDirAt < cut && fFooterAt < cut &&
                std::all_of(fFixups.begin(), fFixups.end(), [&](int64_t f) { return f + 4 <= cut; }) &&
                JpegStart(fCarried.data() + cut, true);
    if (last) {
      std::vector<uint8_t> dir(fCarried.begin() + p.Dir, fCarried.begin() + p.Dir + 2 + 12 * count + 4);
      LeaveOut(dir.data(), count, {p.Start, p.Length}, fFixupsLittle);
      last = DirectoryAt(MemorySource(dir.data(), std::ssize(dir), 0), 0, fFixupsLittle);
    }
    if (!last) {
      ++j;
      continue;
    }
    fHeld.resize(fPastTheBlock.size());
    fHeld.emplace_back(fCarried.begin() + cut, fCarried.end());
    fCarried.resize(static_cast<size_t>(cut));
    fPastTheBlock.push_back(p);
    fCleared.push_back({p.Dir, p.Start});
    fCleared.push_back({p.Dir, p.Length});
    std::sort(fCleared.begin(), fCleared.end());
    fCleared.erase(std::unique(fCleared.begin(), fCleared.end()), fCleared.end());
    fWithin.erase(fWithin.begin() + static_cast<std::ptrdiff_t>(j));
    taken = true;
    j = 0;  // (the one before it may end the span now)
  }
  return taken;
}

std::vector<uint8_t> TIETagsHandler::HeldSpan(int64_t& From) const {
  int64_t lo = -1, hi = -1;
  for (size_t j = 0; j < fPastTheBlock.size() && j < fHeld.size(); ++j) {
    if (fHeld[j].empty()) continue;
    const TPastTheBlock& p = fPastTheBlock[j];
    lo = lo < 0 ? p.At : std::min(lo, p.At);
    hi = std::max(hi, p.At + std::ssize(fHeld[j]));
  }
  From = lo;
  if (lo < 0 || hi - lo > kMaxCarried) return {};
  std::vector<uint8_t> out(static_cast<size_t>(hi - lo), 0);
  for (size_t j = 0; j < fPastTheBlock.size() && j < fHeld.size(); ++j)
    if (!fHeld[j].empty()) std::copy(fHeld[j].begin(), fHeld[j].end(), out.begin() + (fPastTheBlock[j].At - lo));
  return out;
}

std::vector<std::pair<int64_t, int64_t>> TIETagsHandler::Cleared() const {
  std::vector<std::pair<int64_t, int64_t>> cleared = fCleared;
  for (size_t j = 0; j < fPastTheBlock.size(); ++j)
    if (const TPastTheBlock& p = fPastTheBlock[j]; Follows(p) || Carried(j))
      std::erase_if(cleared,
                    [&](const auto& c) { return c.first == p.Dir && (c.second == p.Start || c.second == p.Length); });
  return cleared;
}

int32_t TIETagsHandler::EntriesLeftOut() const {
  const std::vector<std::pair<int64_t, int64_t>> cleared = Cleared();
  return static_cast<int32_t>(
      std::count_if(cleared.begin(), cleared.end(), [&](const auto& c) { return c.first == fMainDirAt; }));
}

std::vector<uint8_t> TIETagsHandler::WriteToBuffer(int64_t P0, bool) const {
  int64_t lead = 0;
  std::vector<uint8_t> out = Carry(P0, lead);
  out.erase(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(std::min<int64_t>(lead, std::ssize(out))));
  if (static_cast<int64_t>(out.size()) > kMaxWritten) return {};
  return out;
}

int32_t TIETagsHandler::WriteToStream(TStream* Stream, bool LittleEndian) const {
  const std::vector<uint8_t> bytes = WriteToBuffer(Stream->Position(), LittleEndian);
  if (bytes.empty()) return 0;
  Stream->WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  return static_cast<int32_t>(bytes.size());
}

// --- Getters ----------------------------------------------------------------------

const TIETagsHandler::Entry* TIETagsHandler::Find(int32_t Tag) const {
  for (const Entry& e : fEntries)
    if (e.Tag == Tag) return &e;
  return nullptr;
}

const uint8_t* TIETagsHandler::Bytes(const Entry& E, int64_t& Length) const {
  Length = int64_t(E.Count) * ElementSize(E.Type);
  if (Length <= 4) return nullptr;
  if (int64_t(E.Value) + Length > static_cast<int64_t>(fData.size())) return nullptr;
  return fData.data() + E.Value;
}

int32_t TIETagsHandler::TagLength(int32_t Tag) const {
  const Entry* e = Find(Tag);
  return e ? static_cast<int32_t>(e->Count) : 0;
}

int32_t TIETagsHandler::GetIntegerIndexed(int32_t Tag, int32_t Index) const {
  const Entry* e = Find(Tag);
  if (e == nullptr || Index < 0 || uint32_t(Index) >= e->Count) return 0;
  const int64_t size = ElementSize(e->Type);
  uint8_t inl[4];
  int64_t length = 0;
  const uint8_t* p = Bytes(*e, length);
  if (p == nullptr) {
    if (length > 4) return 0;
    Put(inl, e->Value, 4, true);
    p = inl;
  }
  const uint8_t* x = p + int64_t(Index) * size;
  switch (e->Type) {
    case 1:
    case 2:
    case 7: return x[0];
    case 6: return static_cast<int8_t>(x[0]);
    case 3: return static_cast<uint16_t>(Get(x, 2, true));
    case 8: return static_cast<int16_t>(Get(x, 2, true));
    case 4:
    case 9: return static_cast<int32_t>(Get(x, 4, true));
    case 5:
    case 10: {
      // Truncated toward zero, saturated at the 32-bit range.
      const double v = GetRationalIndexed(Tag, Index, 0);
      return static_cast<int32_t>(std::clamp(std::trunc(v), -2147483648.0, 2147483647.0));
    }
    default: return 0;
  }
}

double TIETagsHandler::GetRationalIndexed(int32_t Tag, int32_t Index, double DefaultValue) const {
  const Entry* e = Find(Tag);
  if (e == nullptr || (e->Type != 5 && e->Type != 10) || Index < 0 || uint32_t(Index) >= e->Count)
    return DefaultValue;
  int64_t length = 0;
  const uint8_t* p = Bytes(*e, length);
  if (p == nullptr) return DefaultValue;
  const uint32_t num = Get(p + int64_t(Index) * 8, 4, true), den = Get(p + int64_t(Index) * 8 + 4, 4, true);
  if (e->Type == 10) return double(int32_t(num)) / (den == 0 ? 1.0 : double(int32_t(den)));
  return double(num) / (den == 0 ? 1.0 : double(den));
}

std::vector<int32_t> TIETagsHandler::GetIntegerArray(int32_t Tag) const {
  std::vector<int32_t> out;
  const Entry* e = Find(Tag);
  if (e == nullptr) return out;
  int64_t length = 0;
  if (Bytes(*e, length) == nullptr && length > 4) return out;
  for (uint32_t i = 0; i < e->Count; ++i) out.push_back(GetIntegerIndexed(Tag, static_cast<int32_t>(i)));
  return out;
}

std::vector<uint8_t> TIETagsHandler::GetRawData(int32_t Tag) const {
  const Entry* e = Find(Tag);
  if (e == nullptr) return {};
  int64_t length = 0;
  if (const uint8_t* p = Bytes(*e, length)) return {p, p + length};
  if (length > 4) return {};
  uint8_t inl[4];
  Put(inl, e->Value, 4, true);
  return {inl, inl + length};
}

std::string TIETagsHandler::GetString(int32_t Tag) const {
  const std::vector<uint8_t> raw = GetRawData(Tag);
  std::string s(raw.begin(), raw.end());
  const size_t z = s.find('\0');
  return z == std::string::npos ? s : s.substr(0, z);
}

std::string TIETagsHandler::GetMiniString(int32_t Tag) const {
  const Entry* e = Find(Tag);
  if (e == nullptr) return {};
  uint8_t inl[4];
  Put(inl, e->Value, 4, true);
  std::string s(reinterpret_cast<const char*>(inl), std::min<uint32_t>(e->Count, 4));
  const size_t z = s.find('\0');
  return z == std::string::npos ? s : s.substr(0, z);
}

}  // namespace ie
