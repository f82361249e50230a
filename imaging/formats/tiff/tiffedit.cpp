// Editing TIFF streams: removing pages, inserting a page of another TIFF and
// injecting EXIF data. Each rebuilds the file in memory, directory by
// directory, copying every piece of data a kept directory points at (strips,
// tiles, out-of-line values, JPEG interchange data and tables, EXIF, GPS and
// interoperability directories, sub-IFDs with their chains) and relocating
// its pointer; entries whose data cannot be copied are dropped rather than
// left pointing at garbage. Image data that run past the end of the input
// are cut there and placed at the end of the new file, where readers meet
// the same end. Only classic TIFF structures (version 42) are edited, and
// only the finished file is written. The structure is read and the new file
// laid out by the core both TIFF editors share (imaging/io/tiffcore.h):
// header, directories, image-data extents, budgets and limits.
//
// The cost follows what the file holds, not how often it refers to it: a
// directory or block referred to again is copied once and pointed at again
// (so sub-directories shared at every level of a deep tree stay one copy
// each), the bytes read are bounded by a few times the input, and a new file
// larger than four times what went in (or past 4 GB, where 32-bit offsets
// end) is refused with EWriteError, the stream left as it was.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <tuple>

#include "imaging/formats/raw/raw.h"
#include "imaging/formats/tiff/tiffwrite.h"
#include "imaging/io/codechooks.h"
#include "imaging/io/ioparams.h"
#include "imaging/io/tiffcore.h"
#include "imaging/io/makernote.h"
#include "platform/core/exceptions.h"
#include "platform/core/filestreams.h"

namespace ie {

namespace {

// The new file may hold this many times the bytes of its inputs (directories
// that grow as SHORT arrays become LONG ones, strips that lie inside JPEG
// interchange data and are copied with it), and this much more.
constexpr int64_t kOutputFactor = 4;
constexpr int64_t kOutputSlack = 64 << 10;
// Directories nested inside one another, and directories of one SubIFDs
// chain.
constexpr int kMaxDepth = 64;
constexpr size_t kMaxChain = 1024;

[[noreturn]] void Refuse(const std::string& Why) { throw plat::EWriteError("TIFF edit refused: " + Why); }

// A file's read that the system failed, which a reader below took for the
// end of the data, raises here (the file and the reason).
void RaiseReadFailure(TStream* In) {
  if (const auto* h = dynamic_cast<const plat::THandleStream*>(In); h != nullptr && !h->ReadFailure().empty())
    throw EReadError(h->ReadFailure());
}

int64_t TypeSize(uint16_t Type) { return IETIFFFieldSize(Type); }

// The element size that byte swapping works on (rationals are two LONGs).
// IPTC records are bytes whatever type the tag declares (LONG, as
// most writers give it): they are copied as they stand.
int64_t SwapUnit(uint16_t Tag, uint16_t Type) {
  if (Tag == 33723) return 1;
  const int64_t s = TypeSize(Type);
  return (Type == ieTIFFRational || Type == ieTIFFSRational) ? 4 : s;
}

bool IsIFDTag(uint16_t Tag) { return IETIFFIsSubDirectory(Tag); }

constexpr uint16_t kMakerNote = kIETIFFMakerNote;

// The new places of a tag's blocks and their byte counts; for a block that
// reaches the end of its source, its offset there (it goes at the end of
// the new file, placed last), else -1.
struct Moved {
  std::vector<uint32_t> Offsets, Counts;
  std::vector<int64_t> AtEnd;
};

// A TIFF structure to copy from, its entries, and the new file (a refusal
// raises EWriteError).
using Source = TIETIFFSource;
using Entry = TIETIFFEntry;
struct Builder : TIETIFFBuilder {
  Builder(bool Intel, int64_t Limit) : TIETIFFBuilder(Intel, Limit, Refuse) {}
};

// A directory entry ready for the new file: its value field in the target
// order.
struct OutEntry {
  uint16_t Tag = 0, Type = 0;
  uint32_t Count = 0;
  uint32_t Value = 0;  // numeric, written in the target order
  bool Raw = false;    // Value bytes are RawValue (inline data)
  uint8_t RawValue[4] = {};
  const std::vector<int64_t>* AtEnd = nullptr;  // offsets of blocks placed last (Moved::AtEnd)
};

class Copier {
 public:
  explicit Copier(Builder& B) : fB(B) {}
  // Why a maker note was left out (empty while none was).
  std::string NoteLeftOut;

  // The entries of the directory at Offset; empty when they lie beyond the
  // source.
  std::vector<Entry> ReadEntries(const Source& S, uint32_t Offset) { return S.ReadEntries(Offset); }

  // One entry with its data copied; false to drop it.
  bool CopyEntry(const Source& S, const Entry& E, OutEntry& O) {
    O.Tag = E.Tag;
    O.Type = E.Type;
    O.Count = E.Count;
    if (IsIFDTag(E.Tag)) {
      std::vector<uint32_t> v = Values(S, E);
      // A directory of no entries is none (readers refuse it): the pointer
      // goes.
      uint8_t n[2];
      if (v.empty() || !S.Read(v[0], n, 2) || S.U(n, 2) == 0) return false;
      const uint32_t at = CopyShared(S, v[0], fSingle);
      if (at == 0) return false;
      O.Type = ieTIFFLong;
      O.Count = 1;
      O.Value = at;
      return true;
    }
    if (E.Tag == 330) {  // SubIFDs: each element's directory and the chain of next directories from it
      std::vector<uint32_t> moved;
      for (uint32_t off : Values(S, E))
        if (const uint32_t at = CopyChain(S, off); at != 0) moved.push_back(at);
      return PutLongs(moved, O);
    }
    if (E.Tag == 519 || E.Tag == 520 || E.Tag == 521) {  // old-style JPEG tables: moved with the page
      std::vector<uint32_t> moved;
      for (uint32_t off : Values(S, E)) {
        const int64_t length = S.JpegTableLength(E.Tag, off);
        if (length < 0) return false;
        uint32_t at = 0;
        if (!CopyBlock(S, off, length, 1, false, at)) return false;
        moved.push_back(at);
      }
      return PutLongs(moved, O);
    }
    const int64_t length = TypeSize(E.Type) * static_cast<int64_t>(E.Count);
    // A maker note goes with what its offsets reach, its offsets true.
    if (E.Tag == kMakerNote && length > 4) return CopyMakerNote(S, E, O);
    if (length <= 4) {
      // Inline: the value field's bytes, element by element in the target
      // order.
      O.Raw = true;
      std::memcpy(O.RawValue, E.Value, static_cast<size_t>(length));
      const int64_t unit = SwapUnit(E.Tag, E.Type);
      if (S.Intel != fB.Intel() && unit > 1)
        for (int64_t i = 0; i + unit <= length; i += unit) std::reverse(O.RawValue + i, O.RawValue + i + unit);
      return true;
    }
    return CopyBlock(S, S.U(E.Value, 4), length, SwapUnit(E.Tag, E.Type), true, O.Value);
  }

  // The directory at Offset with everything it points at, written with the
  // given extra entries replacing its own of the same tags; returns its new
  // position (0 on failure). Its next-directory field is written as 0 and
  // its position is in LastNextField. Each call makes a new copy (the pages
  // of the file); the directories pages point at are shared (below).
  uint32_t CopyIFD(const Source& S, uint32_t Offset, const std::vector<OutEntry>* Replace = nullptr,
                   const std::set<uint16_t>* Remove = nullptr) {
    const Key key{&S, Offset};
    // A directory inside itself (a loop), or nested too deep.
    if (Offset == 0 || fDepth >= kMaxDepth || !fActive.insert(key).second) return 0;
    ++fDepth;
    uint32_t at = 0;
    try {
      at = WriteIFD(S, Offset, Replace, Remove);
    } catch (...) {
      --fDepth;
      fActive.erase(key);
      throw;
    }
    --fDepth;
    fActive.erase(key);
    return at;
  }

  int64_t LastNextField = 0;

 private:
  using Key = std::pair<const Source*, uint32_t>;

  uint32_t WriteIFD(const Source& S, uint32_t Offset, const std::vector<OutEntry>* Replace,
                    const std::set<uint16_t>* Remove) {
    // No directory is written from one that could not be read whole: what
    // its lost entries held (the picture's size and strips, its metadata)
    // would be lost with them.
    uint8_t c[2];
    if (!S.Read(Offset, c, 2)) return 0;
    std::vector<Entry> entries = ReadEntries(S, Offset);
    if (entries.size() != S.U(c, 2)) {
      RaiseReadFailure(S.S);
      throw EIETIFFDamaged("TIFF edit refused: the directory at " + std::to_string(Offset) + " holds " +
                           std::to_string(S.U(c, 2)) + " entries, which run past the end of the file");
    }
    auto find = [&](uint16_t Tag) -> const Entry* {
      for (const Entry& e : entries)
        if (e.Tag == Tag) return &e;
      return nullptr;
    };
    // Strips, tiles and JPEG interchange data: each offset tag goes with its
    // own byte-count tag, both or neither; the strips or tiles of a page
    // that has no other kind, given without their counts, are copied at the
    // lengths readers take for them and keep their offsets alone (a stray
    // offset tag beside the other kind goes).
    const int64_t unit = SampleUnit(S, entries);
    const bool strips = find(273) != nullptr, tiles = find(324) != nullptr;
    // The directories the page points at (EXIF, GPS, interoperability) go
    // before its image data: a maker note among them whose offsets cannot
    // move may then still land where it was read from (the image data of
    // files laid out as cameras and tools lay them out follow it).
    std::map<size_t, std::optional<OutEntry>> early;
    for (size_t i = 0; i < entries.size(); ++i) {
      const Entry& e = entries[i];
      if (!IsIFDTag(e.Tag) || (Remove != nullptr && Remove->count(e.Tag))) continue;
      OutEntry o;
      early[i] = CopyEntry(S, e, o) ? std::optional<OutEntry>(o) : std::nullopt;
    }
    std::map<uint16_t, Moved> moved;
    for (const TIETIFFDataPair& p : IETIFFDataPairs(S.Version)) {
      const Entry* offs = find(p.Offsets);
      const Entry* cnts = find(p.Counts);
      const int64_t u = p.Offsets == 513 ? 1 : unit;
      if (offs != nullptr && (cnts != nullptr || (p.Offsets != 513 && strips != tiles)))
        moved[p.Offsets] = CopyBlocks(S, S.Extents(entries, *offs, cnts), u);
    }
    auto pairOf = [&S](uint16_t Tag) { return IETIFFDataPairOf(Tag, S.Version); };
    std::vector<OutEntry> out;
    for (size_t i = 0; i < entries.size(); ++i) {
      const Entry& e = entries[i];
      if (Remove != nullptr && Remove->count(e.Tag)) continue;
      OutEntry o;
      o.Tag = e.Tag;
      if (const auto it = early.find(i); it != early.end()) {
        if (!it->second) continue;
        o = *it->second;
      } else if (const TIETIFFDataPair* p = pairOf(e.Tag)) {
        const Moved& blocks = moved[p->Offsets];
        if (blocks.Offsets.empty()) continue;
        if (e.Tag == p->Offsets) {
          PutLongs(blocks.Offsets, o);
          o.AtEnd = &blocks.AtEnd;
        } else if (!PutCounts(blocks.Counts, e.Type, o)) {
          continue;
        }
      } else if (!CopyEntry(S, e, o)) {
        continue;
      }
      out.push_back(o);
    }
    if (Replace != nullptr) out.insert(out.end(), Replace->begin(), Replace->end());
    std::stable_sort(out.begin(), out.end(), [](const OutEntry& a, const OutEntry& b) {
      return IETIFFEntryBefore(a.Tag, a.Type, b.Tag, b.Type);
    });
    fB.Align();
    const uint32_t at = fB.Pos();
    fB.Put(static_cast<uint32_t>(out.size()), 2);
    for (const OutEntry& o : out) {
      // Offsets of blocks placed last: where they go is filled in then.
      if (o.AtEnd != nullptr)
        for (size_t k = 0; k < o.AtEnd->size(); ++k)
          if ((*o.AtEnd)[k] >= 0)
            fAtEnd.push_back(
                {&S, (*o.AtEnd)[k], o.Count == 1 ? int64_t{fB.Pos()} + 8 : int64_t{o.Value} + 4 * int64_t(k)});
      fB.Put(o.Tag, 2);
      fB.Put(o.Type, 2);
      fB.Put(o.Count, 4);
      if (o.Raw)
        fB.Append(o.RawValue, 4);
      else if (TypeSize(o.Type) == 2 && o.Count <= 2 && o.Value <= 0xFFFF)
        // An inline SHORT sits first in the field whatever the byte order.
        fB.Put(o.Value, 2), fB.Put(0, 2);
      else
        fB.Put(o.Value, 4);
    }
    LastNextField = fB.Pos();
    fB.Put(0, 4);
    return at;
  }

  // A directory that entries point at: copied the first time, pointed at
  // again afterwards (Copies remembers it). A directory being copied (one
  // that contains the reference, or a chain the reference hangs off) is not
  // entered again.
  uint32_t CopyShared(const Source& S, uint32_t Offset, std::map<Key, uint32_t>& Copies, bool* Known = nullptr) {
    const Key key{&S, Offset};
    if (fActive.count(key)) return 0;
    if (const auto it = Copies.find(key); it != Copies.end()) {
      if (Known != nullptr) *Known = true;
      return it->second;
    }
    const uint32_t at = CopyIFD(S, Offset);
    if (at != 0) Copies[key] = at;
    return at;
  }

  // The directory at First and the chain of next directories from it; the
  // new position of the first (0 when it cannot be copied). A directory met
  // again links the chain to its copy, whose own chain was copied with it; a
  // chain that comes back into itself ends there.
  uint32_t CopyChain(const Source& S, uint32_t First) {
    uint32_t head = 0;
    int64_t link = -1;  // the next-directory field of the chain's last copy
    std::vector<Key> members;
    try {
      for (uint32_t at = First; at != 0 && members.size() < kMaxChain;) {
        bool known = false;
        const uint32_t to = CopyShared(S, at, fChained, &known);
        if (to == 0) break;
        if (link < 0)
          head = to;
        else
          fB.PutAt(link, to, 4);
        if (known) break;
        link = LastNextField;
        fActive.insert({&S, at});
        members.push_back({&S, at});
        at = NextOf(S, at);
      }
    } catch (...) {
      for (const Key& k : members) fActive.erase(k);
      throw;
    }
    for (const Key& k : members) fActive.erase(k);
    return head;
  }

  // A maker note (the EXIF tag 37500) carried with everything its offsets
  // reach, at their distances: where it was read from (the place its
  // offsets count for, whatever they count from), when the new file has
  // not passed it and it lies near, or, when it may move, to the next
  // place of the new file, its offsets moved where they count from the TIFF
  // header. False, the reason in NoteLeftOut, when it can be neither (the
  // entry is dropped: offsets that no longer lead to the note's data would
  // give other values).
  bool CopyMakerNote(const Source& S, const Entry& E, OutEntry& O) {
    TIEMakerNoteSource block;
    block.Size = S.Size;
    block.Read = [&S](int64_t Position, uint8_t* Out, int64_t Count) { return S.Read(Position, Out, Count); };
    block.WholeFile = true;
    // The bytes the entry claims (a note of a type other than UNDEFINED
    // claims its elements' bytes): all of them go, or the entry does.
    const int64_t length = TypeSize(E.Type) * static_cast<int64_t>(E.Count);
    const int64_t offset = S.U(E.Value, 4);
    // A note copied before (a directory that holds the entry twice) is
    // pointed at again: a second copy could not stand where the first
    // does, and the entries would no longer say the same.
    const auto key = std::make_tuple(&S, offset, length);
    if (const auto it = fNotes.find(key); it != fNotes.end()) {
      O.Value = it->second;
      return true;
    }
    if (offset + length > S.Size) {
      NoteLeftOut = "The maker note was left out: its data lie past the end of the file";
      return false;
    }
    TIETagsHandler note;
    note.ReadFromBlock(block, offset, length, S.Intel);
    if (!note.HasNote() || note.UnparsedDataLength() != length) {
      NoteLeftOut = "The maker note was left out: its directory cannot be read, and its offsets count from the file";
      return false;
    }
    const int64_t lead = note.CarriedLead();
    fB.Align();
    std::string why;
    const int64_t at = note.PlaceAt(fB.Pos(), IEMaxMakerNotePadding, &why);
    int64_t carriedLead = 0;
    const std::vector<uint8_t> bytes = at >= 0 ? note.Carry(at, carriedLead) : std::vector<uint8_t>{};
    if (at < 0 || bytes.empty() || carriedLead != lead || at > UINT32_MAX || at - lead < fB.Pos()) {
      NoteLeftOut = why.empty() ? "The maker note was left out: it cannot be carried to its place" : why;
      return false;
    }
    while (fB.Pos() < at - lead) fB.Append(reinterpret_cast<const uint8_t*>(""), 1);
    fB.Append(bytes.data(), static_cast<int64_t>(bytes.size()));
    O.Value = static_cast<uint32_t>(at);
    fNotes[key] = O.Value;
    return true;
  }

  static uint32_t NextOf(const Source& S, uint32_t Offset) { return S.NextOf(Offset); }
  static std::vector<uint32_t> Values(const Source& S, const Entry& E) { return S.Values(E); }

  bool PutLongs(const std::vector<uint32_t>& V, OutEntry& O) {
    if (V.empty()) return false;
    O.Type = ieTIFFLong;
    O.Count = static_cast<uint32_t>(V.size());
    if (V.size() == 1) {
      O.Value = V[0];
      return true;
    }
    fB.Align();
    O.Value = fB.Pos();
    for (uint32_t v : V) fB.Put(v, 4);
    return true;
  }

  // Length bytes at Offset of the source into the new file (swapped by Unit
  // when the byte orders differ, at an even position when Aligned); At their
  // new offset. A block copied before is pointed at again.
  bool CopyBlock(const Source& S, int64_t Offset, int64_t Length, int64_t Unit, bool Aligned, uint32_t& At) {
    if (Offset < 0 || Length < 0 || Offset > S.Size || Length > S.Size - Offset) return false;
    const auto key = std::make_tuple(&S, Offset, Length, Unit, Aligned);
    if (const auto it = fBlocks.find(key); it != fBlocks.end()) {
      At = it->second;
      return true;
    }
    fBuffer.resize(static_cast<size_t>(Length));
    if (!S.Read(Offset, fBuffer.data(), Length)) return false;
    if (S.Intel != fB.Intel() && Unit > 1)
      for (int64_t i = 0; i + Unit <= Length; i += Unit) std::reverse(fBuffer.begin() + i, fBuffer.begin() + i + Unit);
    if (Aligned) fB.Align();
    At = fB.Pos();
    fB.Append(fBuffer.data(), Length);
    fBlocks[key] = At;
    return true;
  }

  // Copies the blocks of Extents (swapped by Unit when the byte orders
  // differ); their new offsets and their counts, cut to what the source
  // holds. A block that runs past the end goes at the end of the new file
  // (PlaceAtEnd), so that readers meet the same end. None when there are
  // none (an offset tag and byte counts of different numbers).
  Moved CopyBlocks(const Source& S, const std::vector<TIETIFFExtent>& Extents, int64_t Unit) {
    Moved moved;
    for (const TIETIFFExtent& e : Extents) {
      uint32_t at = fB.Pos();
      if (e.PastEnd && fEndUnit.try_emplace(&S, Unit).first->second != Unit)
        Refuse("blocks of samples of different sizes run past the end of the file");
      if (e.Length > 0 && !e.PastEnd && !CopyBlock(S, e.Offset, e.Length, Unit, false, at)) return {};
      moved.Offsets.push_back(e.PastEnd ? 0 : at);
      moved.Counts.push_back(e.Length);
      moved.AtEnd.push_back(e.PastEnd ? int64_t{e.Offset} : -1);
    }
    return moved;
  }

 public:
  // Writes the blocks that ran past the end of their source at the end of
  // the new file, each source's from the first of them to its end (the
  // others lie inside that), and points their offsets there. Called once,
  // after the last directory.
  void PlaceAtEnd() {
    std::map<const Source*, int64_t> from;
    for (const AtEndRef& r : fAtEnd) {
      const auto it = from.find(r.S);
      if (it == from.end() || r.Offset < it->second) from[r.S] = r.Offset;
    }
    std::map<const Source*, uint32_t> placed;
    for (const auto& [source, offset] : from) {
      const int64_t length = source->Size - offset;
      fBuffer.resize(static_cast<size_t>(length));
      if (!source->Read(offset, fBuffer.data(), length)) Refuse("its data could not be read again");
      if (const int64_t unit = fEndUnit[source]; source->Intel != fB.Intel() && unit > 1)
        for (int64_t i = 0; i + unit <= length; i += unit)
          std::reverse(fBuffer.begin() + i, fBuffer.begin() + i + unit);
      placed[source] = fB.Pos();
      fB.Append(fBuffer.data(), length);
    }
    for (const AtEndRef& r : fAtEnd) fB.PutAt(r.At, static_cast<uint32_t>(placed[r.S] + (r.Offset - from[r.S])), 4);
    fAtEnd.clear();
  }

 private:
  // The element size that samples of the directory's strips and tiles are
  // swapped by when the byte orders differ: 1 when they need none (no
  // difference, bytes, bits, JPEG). Samples of 16, 24, 32 or 64 bits in
  // compressed data would have to be decoded to be swapped: refused.
  int64_t SampleUnit(const Source& S, const std::vector<Entry>& Entries) {
    if (S.Intel == fB.Intel() || S.SamplesSwapped) return 1;
    std::vector<uint32_t> bits;
    int64_t compression = 1;
    for (const Entry& e : Entries) {
      if (e.Tag == 258) bits = Values(S, e);
      if (e.Tag == 259) {
        const std::vector<uint32_t> v = Values(S, e);
        if (!v.empty()) compression = v[0];
      }
    }
    int64_t unit = 1;
    for (uint32_t b : bits)
      if (b == 16 || b == 24 || b == 32 || b == 64) unit = std::max<int64_t>(unit, b / 8);
    if (unit == 1 || compression == 6 || compression == 7) return 1;
    if (compression != 1 || std::any_of(bits.begin(), bits.end(), [&](uint32_t b) { return b != bits[0]; }))
      Refuse("its samples of " + std::to_string(unit * 8) +
             " bits are compressed in the other byte order, which only decoding them could change");
    return unit;
  }

  // Byte counts in the type they had (SHORT while they fit), else LONG.
  bool PutCounts(const std::vector<uint32_t>& V, uint16_t Type, OutEntry& O) {
    if (Type != ieTIFFShort || std::any_of(V.begin(), V.end(), [](uint32_t v) { return v > 0xFFFF; }))
      return PutLongs(V, O);
    if (V.empty()) return false;
    O.Type = ieTIFFShort;
    O.Count = static_cast<uint32_t>(V.size());
    if (V.size() <= 2) {
      O.Raw = true;
      for (size_t i = 0; i < V.size() && i < 2; ++i) {
        uint8_t* p = O.RawValue + 2 * i;
        p[fB.Intel() ? 0 : 1] = static_cast<uint8_t>(V[i]);
        p[fB.Intel() ? 1 : 0] = static_cast<uint8_t>(V[i] >> 8);
      }
      return true;
    }
    fB.Align();
    O.Value = fB.Pos();
    for (uint32_t v : V) fB.Put(v, 2);
    return true;
  }

  // A block placed last: its source, its offset there, and where in the new
  // file its new offset goes.
  struct AtEndRef {
    const Source* S;
    int64_t Offset;
    int64_t At;
  };
  Builder& fB;
  std::vector<AtEndRef> fAtEnd;
  std::map<const Source*, int64_t> fEndUnit;  // the sample swap of blocks placed last
  std::set<Key> fActive;  // directories being copied, and chains being walked
  int fDepth = 0;
  std::map<Key, uint32_t> fSingle;   // EXIF, GPS and interoperability directories copied
  std::map<Key, uint32_t> fChained;  // sub-IFDs copied with their chains
  std::map<std::tuple<const Source*, int64_t, int64_t, int64_t, bool>, uint32_t> fBlocks;
  std::map<std::tuple<const Source*, int64_t, int64_t>, uint32_t> fNotes;  // maker notes copied
  std::vector<uint8_t> fBuffer;
};

// The header and page offsets of the TIFF at Stream's position. Rewritten
// says whether the edit rebuilds this file or only copies pages out of it:
// a camera raw file (CR2), whose header says more than a TIFF's ("CR", its
// version and where its raw directory lies), is not rebuilt, since a new
// file has a TIFF's header only and readers would no longer take it for
// what it is.
bool OpenSource(TStream* Stream, Source& S, std::vector<uint32_t>& Pages, bool Rewritten) {
  if (!S.Open(Stream, Refuse)) return false;
  if (Rewritten && S.CameraRaw) Refuse("the file is a camera raw file (CR2), whose header a rebuilt TIFF would lose");
  Pages = S.Pages();
  return true;
}

// The header of the new file; the position of its first-directory field.
int64_t PutHeader(Builder& B) { return B.PutHeader(); }

// Copies the pages of S that Keep says, chained from Link; page Special takes
// the replacement entries. Returns the pages written; Link becomes the last
// page's next-directory field.
int32_t CopyPages(const Source& S, const std::vector<uint32_t>& Pages, const std::vector<bool>& Keep, int64_t& Link,
                  int32_t Special, const std::vector<OutEntry>* Replace, const std::set<uint16_t>* Remove, Builder& B,
                  Copier& C) {
  int32_t written = 0;
  for (size_t i = 0; i < Pages.size(); ++i) {
    if (!Keep[i]) continue;
    const bool special = static_cast<int32_t>(i) == Special;
    const uint32_t at = C.CopyIFD(S, Pages[i], special ? Replace : nullptr, special ? Remove : nullptr);
    if (at == 0) continue;
    B.PutAt(Link, at, 4);
    Link = C.LastNextField;
    ++written;
  }
  return written;
}

// Replaces what follows Position in Stream with Data.
void Rewrite(TStream* Stream, int64_t Position, const std::vector<uint8_t>& Data) {
  Stream->SetPosition(Position);
  Stream->SetSize(Position);
  if (Stream->Write(Data.data(), static_cast<int64_t>(Data.size())) != static_cast<int64_t>(Data.size()))
    Stream->RaiseWriteError();
}

}  // namespace

int64_t IETIFFEditOutputLimit(int64_t InputBytes) { return kOutputFactor * InputBytes + kOutputSlack; }

void IECheckTIFFEditVersion(uint32_t Version) {
  if (const std::string why = IETIFFVersionRefusal(Version); !why.empty()) Refuse(why);
}

int32_t IERemoveTIFFPages(TStream* Stream, const std::vector<int32_t>& Indices) {
  const int64_t p0 = Stream->Position();
  Source S;
  std::vector<uint32_t> pages;
  std::vector<uint8_t> out;
  int32_t kept = 0;
  try {
    if (!OpenSource(Stream, S, pages, true)) {
      Stream->SetPosition(p0);
      return 0;
    }
    std::vector<bool> keep(pages.size(), true);
    for (int32_t i : Indices)
      if (i >= 0 && static_cast<size_t>(i) < keep.size()) keep[static_cast<size_t>(i)] = false;
    Builder B(S.Intel, IETIFFEditOutputLimit(S.Size));
    Copier C(B);
    int64_t link = PutHeader(B);
    kept = CopyPages(S, pages, keep, link, -1, nullptr, nullptr, B, C);
    if (kept == 0 && !pages.empty()) Refuse("it would leave the file without a page");
    C.PlaceAtEnd();
    out = std::move(B.Bytes());
  } catch (...) {
    Stream->SetPosition(p0);
    throw;
  }
  Rewrite(Stream, p0, out);
  return kept;
}

int32_t IERemoveTIFFPage(TStream* Stream, int32_t Index) { return IERemoveTIFFPages(Stream, {Index}); }

int32_t IEInsertTIFFPage(TStream* Stream, TStream* Page, int32_t Index, bool SamplesInStreamOrder) {
  const int64_t p0 = Stream->Position(), q0 = Page->Position();
  Source S, P;
  P.SamplesSwapped = SamplesInStreamOrder;
  std::vector<uint32_t> pages, newPages;
  std::vector<uint8_t> out;
  int32_t written = 0;
  try {
    if (!OpenSource(Stream, S, pages, true) || !OpenSource(Page, P, newPages, false) || newPages.empty()) {
      Stream->SetPosition(p0);
      Page->SetPosition(q0);
      return 0;
    }
    const size_t before = Index < 0 ? pages.size() : std::min(pages.size(), static_cast<size_t>(Index));
    Builder B(S.Intel, IETIFFEditOutputLimit(S.Size + P.Size));
    Copier C(B);
    int64_t link = PutHeader(B);
    std::vector<bool> keep(pages.size(), false);
    std::fill(keep.begin(), keep.begin() + static_cast<std::ptrdiff_t>(before), true);
    written = CopyPages(S, pages, keep, link, -1, nullptr, nullptr, B, C);
    const uint32_t at = C.CopyIFD(P, newPages[0]);
    if (at == 0) {
      Stream->SetPosition(p0);
      Page->SetPosition(q0);
      return 0;
    }
    B.PutAt(link, at, 4);
    link = C.LastNextField;
    ++written;
    keep.flip();
    written += CopyPages(S, pages, keep, link, -1, nullptr, nullptr, B, C);
    C.PlaceAtEnd();
    out = std::move(B.Bytes());
  } catch (...) {
    Stream->SetPosition(p0);
    Page->SetPosition(q0);
    throw;
  }
  Page->SetPosition(q0);
  Rewrite(Stream, p0, out);
  return written;
}

namespace {

// An entry of a directory of an EXIF block with its data (count x type
// bytes as stored).
struct TBlockEntry {
  Entry E;
  std::vector<uint8_t> Data;
};
using TBlockDir = std::map<uint16_t, TBlockEntry>;

TBlockDir ReadBlockDir(Copier& C, const Source& B, uint32_t Offset) {
  TBlockDir out;
  if (Offset == 0) return out;
  for (const Entry& e : C.ReadEntries(B, Offset)) {
    TBlockEntry b{e, {}};
    const int64_t length = TypeSize(e.Type) * static_cast<int64_t>(e.Count);
    if (length <= 4) {
      b.Data.assign(e.Value, e.Value + std::max<int64_t>(length, 0));
    } else if (length <= B.Size) {
      b.Data.resize(static_cast<size_t>(length));
      if (!B.Read(B.U(e.Value, 4), b.Data.data(), length)) b.Data.clear();
    }
    out.emplace(e.Tag, std::move(b));
  }
  return out;
}

// Whether two blocks' entries say the same: their types, counts and bytes,
// and for directory pointers the directories they point at.
bool SameEntry(Copier& C, const Source& A, const TBlockEntry* a, const Source& B, const TBlockEntry* b, int Depth = 0) {
  if (a == nullptr || b == nullptr) return a == b;
  if (IsIFDTag(a->E.Tag)) {
    if (Depth > 2) return false;
    const TBlockDir x = ReadBlockDir(C, A, A.U(a->E.Value, 4)), y = ReadBlockDir(C, B, B.U(b->E.Value, 4));
    if (x.size() != y.size()) return false;
    for (const auto& [tag, e] : x) {
      const auto it = y.find(tag);
      if (it == y.end() || !SameEntry(C, A, &e, B, &it->second, Depth + 1)) return false;
    }
    return true;
  }
  return a->E.Type == b->E.Type && a->E.Count == b->E.Count && a->Data == b->Data;
}

const TBlockEntry* Find(const TBlockDir& D, uint16_t Tag) {
  const auto it = D.find(Tag);
  return it == D.end() ? nullptr : &it->second;
}

// The maker notes two records hold are the same note.
bool SameMakerNote(const TIOParamsVals& A, const TIOParamsVals& B) {
  const TIETagsHandler* a = A.EXIF_MakerNote();
  const TIETagsHandler* b = B.EXIF_MakerNote();
  const int64_t n = a != nullptr ? a->UnparsedDataLength() : 0;
  if (n != (b != nullptr ? b->UnparsedDataLength() : 0)) return false;
  return n == 0 || std::memcmp(a->UnparsedData(), b->UnparsedData(), static_cast<size_t>(n)) == 0;
}

// The first-directory text tags of the EXIF fields, which a caller clears
// by setting the field empty: description, make, model, software, date,
// artist, copyright, the Windows texts.
constexpr uint16_t kClearableTags[] = {270, 271, 272, 305, 306, 315, 33432, 40091, 40092, 40093, 40094, 40095};

// An EXIF block written in memory, opened as a source.
struct TEXIFBlock {
  plat::TMemoryStream Stream;
  Source S;
  std::vector<uint32_t> Pages;
  bool Open(const std::vector<uint8_t>& Bytes) {
    Stream.WriteBuffer(Bytes.data(), static_cast<int64_t>(Bytes.size()));
    Stream.SetPosition(0);
    return OpenSource(&Stream, S, Pages, false) && !Pages.empty();
  }
};

// The byte order a file injected with Params' EXIF needs (Intel: its
// own): that of a maker note that goes in (not the one the page keeps) and
// whose entries follow the EXIF block's order, never turned, so that it
// reads as stored.
bool InjectedOrder(const TIOParamsVals& Params, const TIOParamsVals& Read, bool Intel) {
  const TIETagsHandler* note = Params.EXIF_MakerNote();
  if (note == nullptr || SameMakerNote(Params, Read)) return Intel;
  const TIEMakerNoteByteOrder order = note->BlockOrder();
  return order == ieboFromEXIF ? Intel : order == ieboLittleEndian;
}

// The TIFF of Bytes rebuilt in the other byte order, every page with what
// it points at; Bytes as they are when a page or the maker note would not
// come along (samples of 16 bits or more compressed in the file's order,
// which only decoding them could turn).
std::vector<uint8_t> InOtherOrder(std::vector<uint8_t> Bytes) {
  TEXIFBlock file;
  if (!file.Open(Bytes)) return Bytes;
  try {
    Builder B(!file.S.Intel, IETIFFEditOutputLimit(file.S.Size));
    Copier C(B);
    int64_t link = PutHeader(B);
    const int32_t written =
        CopyPages(file.S, file.Pages, std::vector<bool>(file.Pages.size(), true), link, -1, nullptr, nullptr, B, C);
    C.PlaceAtEnd();
    if (written != std::ssize(file.Pages) || !C.NoteLeftOut.empty()) return Bytes;
    return std::move(B.Bytes());
  } catch (const plat::EWriteError&) {
    return Bytes;
  }
}

}  // namespace

bool IEInjectEXIFIntoTIFF(TStream* InStream, TStream* OutStream, const std::string& InFileName,
                          const std::string& OutFileName, int32_t PageIndex, TIOParamsVals& IOParams) {
  // The target.
  std::unique_ptr<plat::TFileStream> file;
  TStream* in = InStream;
  if (in == nullptr) {
    // An input that cannot be opened raises with its name and the reason.
    file = std::make_unique<plat::TFileStream>(InFileName, plat::fmOpenRead);
    in = file.get();
  }
  const int64_t p0 = in->Position();
  Source S;
  std::vector<uint32_t> pages;
  std::vector<uint8_t> out;
  try {
    if (!OpenSource(in, S, pages, true) || PageIndex < 0 || static_cast<size_t>(PageIndex) >= pages.size()) {
      in->SetPosition(p0);
      return false;
    }
    // What the page says now, as the fields read it, and what the fields
    // say: both as EXIF blocks of the same writer (a UNICODE comment's text
    // in the file's byte order). A tag of both that reads the same is one
    // the caller did not change: the page keeps it as it stored it (type,
    // count, bytes, its maker note with what the note reaches). The others
    // the block's replace; a tag of the EXIF or GPS directory the fields no
    // longer give goes, while a first-directory tag they do not give (the
    // resolution, colour values of a page whose fields hold none) stays.
    TIOParamsVals read(IOParams.RedarAzIO());
    read.SetImageIndex(PageIndex);
    in->SetPosition(p0);
    IELoadEXIFFromTIFFStream(in, read);
    // A DNG keeps the camera's note in its first page's private data, where
    // the record read it from: the same note is one the page holds already.
    if (PageIndex == 0 && !read.EXIF_MakerNote()->HasNote()) {
      in->SetPosition(p0);
      IEReadDNGMakerNote(in, read);
    }
    // The tag reader takes a failed read for the end of the page's tags: what
    // it gives then is not what the page says, and comparing with it would
    // write tags the caller never changed.
    RaiseReadFailure(in);
    // (A maker note that goes in may want the file in the other order.)
    const bool intel = InjectedOrder(IOParams, read, S.Intel);
    TEXIFBlock now, was;
    if (!now.Open(IESaveEXIFToBuffer(IOParams, false, intel)) || !was.Open(IESaveEXIFToBuffer(read, false, intel))) {
      in->SetPosition(p0);
      return false;
    }
    Builder B(S.Intel, IETIFFEditOutputLimit(S.Size + now.S.Size));
    Copier C(B);
    // The replacing entries are copied into the new file first (their data
    // land before the pages), then the pages with page PageIndex taking
    // them.
    int64_t link = PutHeader(B);
    const TBlockDir page = ReadBlockDir(C, S, pages[static_cast<size_t>(PageIndex)]);
    const TBlockDir nowPrimary = ReadBlockDir(C, now.S, now.Pages[0]), wasPrimary = ReadBlockDir(C, was.S, was.Pages[0]);
    std::vector<OutEntry> replace;
    std::set<uint16_t> remove;
    auto take = [&](const Source& From, const TBlockEntry& E, std::vector<OutEntry>& Replace, std::set<uint16_t>& Remove) {
      OutEntry o;
      if (C.CopyEntry(From, E.E, o)) Replace.push_back(o);
      Remove.insert(E.E.Tag);
    };
    std::set<uint16_t> tags;
    for (const auto& d : {&nowPrimary, &wasPrimary})
      for (const auto& [tag, e] : *d) tags.insert(tag);
    for (uint16_t tag : tags) {
      const TBlockEntry* n = Find(nowPrimary, tag);
      if (tag == 34665 || tag == 34853 || SameEntry(C, now.S, n, was.S, Find(wasPrimary, tag))) continue;
      // A text field the record read (it holds the tag as stored) and the
      // caller cleared goes from the page; other first-directory tags the
      // fields do not give stay, and so does what the record never read.
      if (n == nullptr) {
        const auto& stored = IOParams.EXIF_StoredTags();
        if (std::find(std::begin(kClearableTags), std::end(kClearableTags), tag) != std::end(kClearableTags) &&
            std::any_of(stored.begin(), stored.end(),
                        [&](const TIEEXIFStoredTag& t) { return t.Directory == iexdPrimary && t.Tag == tag; }))
          remove.insert(tag);
        continue;
      }
      take(now.S, *n, replace, remove);
    }
    // The EXIF and GPS directories: the page's with the changed tags
    // replaced (or the block's where the page has none).
    for (const uint16_t pointer : {uint16_t{34665}, uint16_t{34853}}) {
      const TBlockEntry* n = Find(nowPrimary, pointer);
      const TBlockEntry* w = Find(wasPrimary, pointer);
      const TBlockDir nowDir = n != nullptr ? ReadBlockDir(C, now.S, now.S.U(n->E.Value, 4)) : TBlockDir{};
      const TBlockDir wasDir = w != nullptr ? ReadBlockDir(C, was.S, was.S.U(w->E.Value, 4)) : TBlockDir{};
      std::vector<OutEntry> dirReplace;
      std::set<uint16_t> dirRemove;
      std::set<uint16_t> dirTags;
      for (const auto& d : {&nowDir, &wasDir})
        for (const auto& [tag, e] : *d) dirTags.insert(tag);
      for (uint16_t tag : dirTags) {
        const TBlockEntry* a = Find(nowDir, tag);
        const bool same = tag == kMakerNote ? SameMakerNote(IOParams, read)
                                            : SameEntry(C, now.S, a, was.S, Find(wasDir, tag));
        if (same) continue;
        if (a != nullptr)
          take(now.S, *a, dirReplace, dirRemove);
        else
          dirRemove.insert(tag);
      }
      if (dirReplace.empty() && dirRemove.empty()) continue;
      // A record that holds no EXIF (read from nothing, or from a file its
      // reader could not read) removes no directory it never read.
      if (n == nullptr && !IOParams.EXIF_HasEXIFData()) continue;
      remove.insert(pointer);
      if (n == nullptr) continue;  // the fields give no such directory now
      const TBlockEntry* mine = Find(page, pointer);
      uint32_t at = 0;
      if (mine != nullptr && S.U(mine->E.Value, 4) != 0)
        at = C.CopyIFD(S, S.U(mine->E.Value, 4), &dirReplace, &dirRemove);
      else
        at = C.CopyIFD(now.S, now.S.U(n->E.Value, 4));
      if (at != 0) {
        OutEntry o;
        o.Tag = pointer;
        o.Type = ieTIFFLong;
        o.Count = 1;
        o.Value = at;
        replace.push_back(o);
      }
    }
    CopyPages(S, pages, std::vector<bool>(pages.size(), true), link, PageIndex, &replace, &remove, B, C);
    C.PlaceAtEnd();
    RaiseReadFailure(in);
    out = std::move(B.Bytes());
    if (!C.NoteLeftOut.empty()) IOParams.SetEXIF_MakerNoteLeftOut(C.NoteLeftOut);
    else if (intel != S.Intel) out = InOtherOrder(std::move(out));
  } catch (...) {
    in->SetPosition(p0);
    throw;
  }
  if (OutStream != nullptr) {
    if (OutStream == in) {
      Rewrite(OutStream, p0, out);
      return true;
    }
    // A stream that takes fewer bytes raises its own error (with the file
    // and the cause where it writes one).
    OutStream->WriteBuffer(out.data(), static_cast<int64_t>(out.size()));
    return true;
  }
  file.reset();
  // A file: written whole under a temporary name, then renamed over the
  // target, so an interrupted edit leaves the old file as it was; a target
  // that cannot be written raises, naming it and the cause.
  plat::WriteFileAtomic(OutFileName, out.data(), static_cast<int64_t>(out.size()));
  return true;
}

}  // namespace ie
