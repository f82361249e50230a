// The TIFF structure both TIFF editors read and lay out again (see
// tiffcore.h).
#include "imaging/io/tiffcore.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace ie {

namespace {

// Every byte of a file may be read this many times over (a directory's
// offsets and counts are read more than once), and this much more.
constexpr int64_t kReadFactor = 8;
constexpr int64_t kReadSlack = 1 << 20;
// Entries the directories of a file may hold beyond what its size can (a
// directory is 12 bytes an entry).
constexpr int64_t kEntrySlack = 4096;

}  // namespace

int64_t IETIFFTypeBytes(uint16_t Type) {
  switch (Type) {
    case 1:   // BYTE
    case 2:   // ASCII
    case 6:   // SBYTE
    case 7: return 1;  // UNDEFINED
    case 3:   // SHORT
    case 8: return 2;  // SSHORT
    case 4:   // LONG
    case 9:   // SLONG
    case 11:  // FLOAT
    case kIETIFFTypeIFD: return 4;
    case 5:   // RATIONAL
    case 10:  // SRATIONAL
    case 12:  // DOUBLE
    case 16:  // LONG8
    case 17:  // SLONG8
    case 18: return 8;  // IFD8
    default: return 0;
  }
}

int64_t IETIFFFieldSize(uint16_t Type) { return std::max<int64_t>(IETIFFTypeBytes(Type), 1); }

bool IETIFFIsSubDirectory(uint16_t Tag) { return Tag == 34665 || Tag == 34853 || Tag == 40965; }

bool IETIFFEntryBefore(uint16_t TagA, uint16_t TypeA, uint16_t TagB, uint16_t TypeB) {
  const bool knownA = TypeA >= 1 && TypeA <= 13, knownB = TypeB >= 1 && TypeB <= 13;
  if (knownA != knownB) return knownA;
  return knownA && TagA < TagB;
}

const std::vector<TIETIFFDataPair>& IETIFFDataPairs(uint16_t Version) {
  static const std::vector<TIETIFFDataPair> tiff{{273, 279}, {324, 325}, {513, 514}};
  static const std::vector<TIETIFFDataPair> hdPhoto{{273, 279}, {324, 325}, {513, 514}, {48320, 48321}, {48322, 48323}};
  return Version == 444 ? hdPhoto : tiff;
}

const TIETIFFDataPair* IETIFFDataPairOf(uint16_t Tag, uint16_t Version) {
  for (const TIETIFFDataPair& p : IETIFFDataPairs(Version))
    if (p.Offsets == Tag || p.Counts == Tag) return &p;
  return nullptr;
}

std::string IETIFFVersionRefusal(uint32_t Version, bool HDPhoto) {
  if (Version == 42 || (HDPhoto && Version == 444)) return {};
  // A BigTIFF's 64-bit offsets, or any other structure, would be rebuilt
  // from misread fields.
  if (Version == 43) return "it is a BigTIFF file (version 43), whose 64-bit structure is not edited";
  return "its header gives version " + std::to_string(Version) + ", not the 42 of a TIFF";
}

// --- Reading -----------------------------------------------------------------------------

bool TIETIFFSource::Open(TStream* Stream, TIETIFFRefuse Refuse, bool HDPhoto) {
  S = Stream;
  fRefuse = Refuse;
  Base = Stream->Position();
  Size = std::max<int64_t>(Stream->Size() - Base, 0);
  fBudget = kReadFactor * Size + kReadSlack;
  fEntries = Size / 12 + kEntrySlack;
  fDirectories.clear();
  uint8_t h[8];
  if (!Read(0, h, 8)) return false;
  if (h[0] == 'I' && h[1] == 'I')
    Intel = true;
  else if (h[0] == 'M' && h[1] == 'M')
    Intel = false;
  else
    return false;
  Version = static_cast<uint16_t>(U(h + 2, 2));
  if (const std::string why = IETIFFVersionRefusal(Version, HDPhoto); !why.empty()) Refuse(why);
  FirstIFD = U(h + 4, 4);
  // A CR2's header goes on after the TIFF's: "CR", its version and the
  // offset of its raw page.
  uint8_t more[8];
  CameraRaw = Version == 42 && Read(8, more, 8) && more[0] == 'C' && more[1] == 'R';
  if (CameraRaw) {
    std::memcpy(RawMark, more, 4);
    RawIFD = U(more + 4, 4);
  }
  return true;
}

void TIETIFFSource::Refuse(const std::string& Why) const {
  if (fRefuse != nullptr) fRefuse(Why);
  throw std::logic_error("a TIFF refusal without an editor's error: " + Why);
}

bool TIETIFFSource::Read(int64_t Offset, void* Buffer, int64_t Count) const {
  if (Offset < 0 || Count < 0 || Offset > Size || Count > Size - Offset) return false;
  if (Count > fBudget) Refuse("its directories read the same data over and over");
  fBudget -= Count;
  if (Count == 0) return true;
  S->SetPosition(Base + Offset);
  return S->Read(Buffer, Count) == Count;
}

uint32_t TIETIFFSource::U(const uint8_t* p, int N) const {
  uint32_t v = 0;
  for (int i = 0; i < N; ++i) v |= static_cast<uint32_t>(p[Intel ? i : N - 1 - i]) << (8 * i);
  return v;
}

std::vector<TIETIFFEntry> TIETIFFSource::ReadEntries(uint32_t Offset) const {
  std::vector<TIETIFFEntry> out;
  uint8_t c[2];
  if (!Read(Offset, c, 2)) return out;
  const uint32_t n = U(c, 2);
  const int64_t bytes = int64_t{12} * n;
  if (bytes > Size - Offset - 2) return out;
  // Directories that overlap (each a few bytes on from the last) could
  // make a small file hold millions of entries.
  if (fDirectories.insert(Offset).second) {
    fEntries -= n;
    if (fEntries < 0) Refuse("its directories hold more entries than its size can, overlapping one another");
  }
  std::vector<uint8_t> raw(static_cast<size_t>(bytes));
  if (!Read(int64_t{Offset} + 2, raw.data(), bytes)) return out;
  out.reserve(n);
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t* p = raw.data() + 12 * i;
    TIETIFFEntry e;
    e.Tag = static_cast<uint16_t>(U(p, 2));
    e.Type = static_cast<uint16_t>(U(p + 2, 2));
    e.Count = U(p + 4, 4);
    std::memcpy(e.Value, p + 8, 4);
    out.push_back(e);
  }
  return out;
}

uint32_t TIETIFFSource::NextOf(uint32_t Offset) const {
  uint8_t c[2], n[4];
  if (!Read(Offset, c, 2) || !Read(static_cast<int64_t>(Offset) + 2 + 12 * int64_t{U(c, 2)}, n, 4)) return 0;
  return U(n, 4);
}

std::vector<uint32_t> TIETIFFSource::Values(const TIETIFFEntry& E) const {
  std::vector<uint32_t> v;
  const int64_t size = IETIFFFieldSize(E.Type);
  if (size != 2 && size != 4) return v;
  const int64_t length = size * E.Count;
  // A count that promises more than the file holds is refused before
  // anything is allocated for it.
  if (length == 0 || length > Size) return v;
  std::vector<uint8_t> data(static_cast<size_t>(length));
  if (length <= 4)
    std::memcpy(data.data(), E.Value, static_cast<size_t>(length));
  else if (!Read(U(E.Value, 4), data.data(), length))
    return {};
  v.reserve(E.Count);
  for (uint32_t i = 0; i < E.Count; ++i) v.push_back(U(data.data() + size * i, static_cast<int>(size)));
  return v;
}

std::vector<uint32_t> TIETIFFSource::Pages() const {
  std::vector<uint32_t> pages;
  std::set<uint32_t> seen;
  for (uint32_t off = FirstIFD; off != 0 && seen.insert(off).second;) {
    uint8_t c[2];
    if (!Read(off, c, 2)) break;
    pages.push_back(off);
    uint8_t n[4];
    if (!Read(static_cast<int64_t>(off) + 2 + 12 * static_cast<int64_t>(U(c, 2)), n, 4)) break;
    off = U(n, 4);
  }
  return pages;
}

std::vector<TIETIFFExtent> TIETIFFSource::Extents(const std::vector<TIETIFFEntry>& Dir, const TIETIFFEntry& Offsets,
                                                  const TIETIFFEntry* Counts) const {
  const std::vector<uint32_t> offsets = Values(Offsets);
  std::vector<uint32_t> counts;
  if (Counts != nullptr) {
    counts = Values(*Counts);
  } else {
    // The lengths readers take for strips or tiles without byte counts.
    auto value = [&](uint16_t T, int64_t Default) -> int64_t {
      for (const TIETIFFEntry& e : Dir)
        if (e.Tag == T) {
          const std::vector<uint32_t> v = Values(e);
          return v.empty() ? Default : v[0];
        }
      return Default;
    };
    const int64_t width = value(256, 0), height = value(257, 0), bits = value(258, 1), samples = value(277, 1);
    const bool planar = value(284, 1) == 2;
    const bool tiled = Offsets.Tag == 324;
    const int64_t across = tiled ? value(322, 0) : width;
    const int64_t rows = tiled ? value(323, 0) : std::min(value(278, height), height);
    // (Each factor is below 2^32, 64 or 2^16: the row's bytes stay below
    // 2^51, and the chunk is taken no further than past the file.)
    int64_t chunk = -1;
    if (value(259, 1) == 1 && across > 0 && rows > 0 && bits > 0 && bits <= 64 && samples > 0 && samples <= 0xFFFF) {
      const int64_t row = (across * bits * (planar ? 1 : samples) + 7) / 8;
      chunk = rows > Size / row ? Size + 1 : row * rows;
    }
    std::vector<uint32_t> sorted(offsets);
    std::sort(sorted.begin(), sorted.end());
    counts.reserve(offsets.size());
    for (uint32_t o : offsets) {
      int64_t length = chunk;
      if (chunk < 0) {
        const auto next = std::upper_bound(sorted.begin(), sorted.end(), o);
        length = next != sorted.end() ? int64_t{*next} - o : Size + 1 - o;
      }
      counts.push_back(static_cast<uint32_t>(std::clamp<int64_t>(length, 0, UINT32_MAX)));
    }
  }
  std::vector<TIETIFFExtent> extents;
  if (offsets.size() != counts.size()) return extents;
  extents.reserve(offsets.size());
  for (size_t i = 0; i < offsets.size(); ++i) {
    // Cut to what the file holds, as readers cut it (a block that starts
    // past the end has nothing).
    const int64_t there = std::max<int64_t>(Size - offsets[i], 0);
    const int64_t length = std::clamp<int64_t>(counts[i], 0, there);
    extents.push_back(TIETIFFExtent{offsets[i], static_cast<uint32_t>(length), length > 0 && counts[i] > there});
  }
  return extents;
}

int64_t TIETIFFSource::JpegTableLength(uint16_t Tag, uint32_t Offset) const {
  if (Tag == 519) return 64;
  uint8_t counts[16];
  if (!Read(Offset, counts, 16)) return -1;
  int64_t length = 16;
  for (uint8_t c : counts) length += c;
  return length;
}

// --- Writing -----------------------------------------------------------------------------

TIETIFFBuilder::TIETIFFBuilder(bool Intel, int64_t Limit, TIETIFFRefuse Refuse)
    : fIntel(Intel), fLimit(std::min<int64_t>(Limit, UINT32_MAX)), fRefuse(Refuse) {}

void TIETIFFBuilder::Align() {
  if (fOut.size() & 1) AppendZeros(1);
}

void TIETIFFBuilder::Put(uint32_t V, int N) {
  uint8_t b[4];
  for (int i = 0; i < N; ++i) b[i] = static_cast<uint8_t>(V >> (8 * (fIntel ? i : N - 1 - i)));
  Append(b, N);
}

void TIETIFFBuilder::PutAt(int64_t At, uint32_t V, int N) {
  for (int i = 0; i < N; ++i) fOut[static_cast<size_t>(At + i)] = static_cast<uint8_t>(V >> (8 * (fIntel ? i : N - 1 - i)));
}

void TIETIFFBuilder::PutBytesAt(int64_t At, const uint8_t* p, int64_t n) {
  if (n > 0) std::memcpy(fOut.data() + At, p, static_cast<size_t>(n));
}

void TIETIFFBuilder::Room(int64_t n) const {
  if (n <= fLimit - static_cast<int64_t>(fOut.size())) return;
  const std::string why = fLimit == UINT32_MAX
                              ? "the new file would pass 4 GB, beyond what TIFF offsets reach"
                              : "the new file would pass " + std::to_string(fLimit) +
                                    " bytes, more than the input holds: its directories refer to the same data "
                                    "over and over";
  if (fRefuse != nullptr) fRefuse(why);
  throw std::logic_error("a TIFF refusal without an editor's error: " + why);
}

void TIETIFFBuilder::Append(const uint8_t* p, int64_t n) {
  Room(n);
  fOut.insert(fOut.end(), p, p + n);
}

void TIETIFFBuilder::AppendZeros(int64_t n) {
  Room(n);
  fOut.resize(fOut.size() + static_cast<size_t>(n), 0);
}

int64_t TIETIFFBuilder::PutHeader() {
  // Byte by byte: GCC 12 takes a two-byte range insert into the empty
  // vector for an overflow (-Wstringop-overflow), wrongly.
  const uint8_t order = fIntel ? 'I' : 'M';
  Put(order, 1);
  Put(order, 1);
  Put(42, 2);
  const int64_t link = Pos();
  Put(0, 4);
  return link;
}

}  // namespace ie
