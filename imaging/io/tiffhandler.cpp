// The TIFF editor: reading every page with its data, the page and tag
// operations, and writing a new file.
#include "imaging/io/tiffhandler.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <set>

#include "imaging/io/ioviewlink.h"
#include "imaging/io/makernote.h"
#include "imaging/io/redarazio.h"
#include "imaging/io/tiffcore.h"
#include "imaging/model/iebitmap.h"
#include "imaging/model/iostreams.h"
#include "imaging/model/strutils.h"
#include "platform/core/exceptions.h"
#include "platform/core/files.h"
#include "platform/core/filestreams.h"

namespace ie {

using TTag = TIETIFFHandler::TTag;
using TPage = TIETIFFHandler::TPage;
using TBlock = TIETIFFHandler::TBlock;

namespace {

constexpr int kMaxSubDepth = 4;
// The most bytes left between the end of what a file written has so far and
// a maker note kept where it was read from (the TIFF writer's bound).
constexpr int64_t kMaxNotePadding = 65536;
// The most directories the SubIFDs tag of one directory leads to.
constexpr size_t kMaxSubIFDs = 1024;

int64_t ElementSize(uint16_t Type) { return IETIFFFieldSize(Type); }
int64_t LengthOf(const TTag& T) { return int64_t(T.Count) * ElementSize(T.Type); }

uint32_t GetN(const uint8_t* p, int n, bool Big) {
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) v |= uint32_t(p[Big ? n - 1 - i : i]) << (8 * i);
  return v;
}
void PutN(uint8_t* p, uint32_t v, int n, bool Big) {
  for (int i = 0; i < n; ++i) p[Big ? n - 1 - i : i] = uint8_t(v >> (8 * i));
}

// The bytes of a tag's elements (inline or out of line).
const uint8_t* ElementBytes(const TTag& T) { return LengthOf(T) > 4 && T.Data ? T.Data->data() : T.Value; }

TBlock MakeBlock(std::vector<uint8_t> Bytes) { return std::make_shared<const std::vector<uint8_t>>(std::move(Bytes)); }

// A structure the editor does not read (a BigTIFF, directories that read
// the same bytes over and over): refused whole, with the reason.
struct TRefused {
  std::string Why;
};
[[noreturn]] void RefuseRead(const std::string& Why) { throw TRefused{Why}; }
[[noreturn]] void RefuseWrite(const std::string& Why) {
  throw EWriteError("The TIFF editor cannot write the file: " + Why);
}

// The stored entry of a tag among the entries of a directory as read.
const TIETIFFEntry* RawOf(const std::vector<TIETIFFEntry>& Raw, uint16_t Tag) {
  for (const TIETIFFEntry& e : Raw)
    if (e.Tag == Tag) return &e;
  return nullptr;
}

struct TReader;
void ReadPageData(TReader& R, TPage& P, const std::vector<TIETIFFEntry>& Raw);

// Reading, through the structure's reader the TIFF editors share (its
// bounds and budgets): the blocks and sub-directories read so far, each
// read once, whatever points at it again.
struct TReader {
  explicit TReader(const TIETIFFSource& Source) : Src(Source) {}
  const TIETIFFSource& Src;
  std::map<std::pair<int64_t, int64_t>, TBlock> Blocks;
  std::map<int64_t, std::shared_ptr<const TPage>> Dirs;

  // The block of Length bytes at Offset, read the first time it is asked
  // for; null when outside the stream.
  TBlock Block(int64_t Offset, int64_t Length) {
    if (Offset < 0 || Length < 0 || Offset > Src.Size || Length > Src.Size - Offset) return nullptr;
    const auto key = std::make_pair(Offset, Length);
    if (const auto it = Blocks.find(key); it != Blocks.end()) return it->second;
    std::vector<uint8_t> bytes(static_cast<size_t>(Length));
    if (!Src.Read(Offset, bytes.data(), Length)) return nullptr;
    return Blocks[key] = MakeBlock(std::move(bytes));
  }

  // The entries of the directory at Offset (sub-directories read into their
  // tags), and with Raw the stored entry of each tag kept (in the same
  // order); false when the directory is not inside the stream.
  bool ReadIFD(int64_t Offset, TPage& Tags, int Depth, std::set<int64_t>& Seen,
               std::vector<TIETIFFEntry>* Raw = nullptr) {
    uint8_t head[2];
    if (Offset < 0 || Offset > UINT32_MAX || !Src.Read(Offset, head, 2)) return false;
    const std::vector<TIETIFFEntry> entries = Src.ReadEntries(static_cast<uint32_t>(Offset));
    if (entries.empty() && Src.U(head, 2) != 0) return false;
    Tags.reserve(Tags.size() + entries.size());
    if (Raw != nullptr) Raw->clear();
    for (const TIETIFFEntry& e : entries) {
      TTag t;
      t.Code = e.Tag;
      t.Type = e.Type;
      t.Count = e.Count;
      std::memcpy(t.Value, e.Value, 4);
      const int64_t length = LengthOf(t);
      const int64_t at = Src.U(e.Value, 4);
      if (IETIFFIsSubDirectory(t.Code)) {
        // A directory nested too deep or seen before on the way here would
        // point nowhere once written: it is dropped.
        if (Depth >= kMaxSubDepth || Seen.count(at)) continue;
        Seen.insert(at);
        t.IsSub = true;
        t.Type = ttLong;
        t.Count = 1;
        t.Sub = SubDirectory(at, Depth + 1, Seen);
        // A pointer to nothing, or to a directory of no entries (readers
        // refuse it), is dropped.
        if (!t.Sub || t.Sub->empty()) continue;
      } else if (t.Code == kIETIFFSubIFDs && (t.Type == ttLong || t.Type == kIETIFFTypeIFD)) {
        // The directories with their data, relocated when written.
        if (Depth >= kMaxSubDepth || !ReadSubIFDs(t, e, Depth, Seen)) continue;
      } else if (length > 4) {
        // Data as long as the stream or longer end the directory's entries;
        // where the picture's layout (its size, samples, strips or tiles)
        // would go with them, a page's refuse the read: no page is written
        // that lost its picture.
        if (length >= Src.Size) {
          static constexpr uint16_t kLayout[] = {256, 257, 258, 259, 262, 273, 277, 278, 279, 324, 325};
          const bool picture = std::any_of(&e, entries.data() + entries.size(), [](const TIETIFFEntry& x) {
            return std::find(std::begin(kLayout), std::end(kLayout), x.Tag) != std::end(kLayout);
          });
          if (Depth == 0 && picture)
            RefuseRead("the directory at " + std::to_string(Offset) + " holds an entry (tag " +
                       std::to_string(t.Code) + ") whose data are longer than the file, before the picture's layout");
          break;
        }
        t.Data = Block(at, length);
        if (!t.Data) continue;  // data outside the stream: the entry is dropped
        if (t.Code == kIETIFFMakerNote && Depth > 0) t.Note = MakerNote(at, length);
      }
      Tags.push_back(std::move(t));
      if (Raw != nullptr) Raw->push_back(e);
    }
    return true;
  }

  // The maker note of Length bytes at Offset, with what its offsets reach
  // (the file's offsets count from its TIFF header, where the note's do).
  std::shared_ptr<const TIETagsHandler> MakerNote(int64_t Offset, int64_t Length) {
    TIEMakerNoteSource block;
    block.Size = Src.Size;
    block.Read = [this](int64_t Position, uint8_t* Out, int64_t Count) { return Src.Read(Position, Out, Count); };
    block.WholeFile = true;
    auto note = std::make_shared<TIETagsHandler>();
    note->ReadFromBlock(block, Offset, Length, Src.Intel);
    return note;
  }

  // The EXIF, GPS or interoperability directory at Offset, read the first
  // time an entry points at it; null when it is not inside the stream.
  std::shared_ptr<const TPage> SubDirectory(int64_t Offset, int Depth, std::set<int64_t>& Seen) {
    if (const auto it = Dirs.find(Offset); it != Dirs.end()) return it->second;
    auto dir = std::make_shared<TPage>();
    if (!ReadIFD(Offset, *dir, Depth, Seen)) return nullptr;
    return Dirs[Offset] = std::move(dir);
  }

  // The directories of a SubIFDs tag: each element's directory and the
  // chain of next directories from it, every directory read once with its
  // image data. A directory met again (a loop, or one that the page's
  // other sub-directories hold) ends a chain. False when none is readable.
  bool ReadSubIFDs(TTag& T, const TIETIFFEntry& E, int Depth, std::set<int64_t>& Seen) {
    std::map<int64_t, int32_t> index;  // directory offset -> its place in SubIFDs
    for (const uint32_t first : Src.Values(E)) {
      int64_t at = first;
      int32_t previous = -1;
      while (at != 0 && T.SubIFDs.size() < kMaxSubIFDs) {
        const auto known = index.find(at);
        if (known != index.end()) {
          if (previous < 0) T.SubList.push_back(known->second);
          break;
        }
        if (Seen.count(at)) break;
        Seen.insert(at);
        TPage dir;
        std::vector<TIETIFFEntry> raw;
        if (!ReadIFD(at, dir, Depth + 1, Seen, &raw)) break;
        ReadPageData(*this, dir, raw);
        const auto k = static_cast<int32_t>(T.SubIFDs.size());
        T.SubIFDs.push_back(std::move(dir));
        T.SubNext.push_back(-1);
        index[at] = k;
        if (previous >= 0)
          T.SubNext[static_cast<size_t>(previous)] = k;
        else
          T.SubList.push_back(k);
        previous = k;
        at = Src.NextOf(static_cast<uint32_t>(at));
      }
    }
    if (T.SubList.empty()) return false;
    T.IsSub = true;
    T.Type = ttLong;
    T.Count = static_cast<uint32_t>(T.SubList.size());
    std::memset(T.Value, 0, 4);
    return true;
  }
};

TTag* FindIn(TPage& P, uint16_t Code) {
  for (TTag& t : P)
    if (t.Code == Code) return &t;
  return nullptr;
}

void EraseCode(TPage& P, uint16_t Code) {
  P.erase(std::remove_if(P.begin(), P.end(), [&](const TTag& t) { return t.Code == Code; }), P.end());
}

void SortPage(TPage& P) {
  std::stable_sort(P.begin(), P.end(),
                   [](const TTag& a, const TTag& b) { return IETIFFEntryBefore(a.Code, a.Type, b.Code, b.Type); });
}

// The image data of a page's offset tags into blocks, as the page copier
// takes them (the structure's reader gives the extents): each offset tag
// with its byte counts (blocks that run past the stream's end refuse the
// read); strips or tiles given without byte counts, of a page
// that has no other kind, at the lengths readers take for them (their
// offsets stay alone). Other offset tags without their counts are marked to
// be dropped (Count 0). Raw holds the stored entry of each of the page's
// tags.
void ReadImageData(TReader& R, TPage& P, const std::vector<TIETIFFEntry>& Raw) {
  const bool strips = RawOf(Raw, 273) != nullptr, tiles = RawOf(Raw, 324) != nullptr;
  for (const TIETIFFDataPair& pair : IETIFFDataPairs(R.Src.Version)) {
    const TIETIFFEntry* stored = RawOf(Raw, pair.Counts);
    TTag* counts = FindIn(P, pair.Counts);
    bool first = true;
    for (size_t i = 0; i < P.size(); ++i) {
      TTag* t = &P[i];
      if (t->Code != pair.Offsets || t->IsSub) continue;
      t->IsImageData = true;
      // An offset tag given twice: the first one counts.
      const bool estimated = stored == nullptr && pair.Offsets != 513 && strips != tiles;
      std::vector<TIETIFFExtent> extents;
      if (first && (estimated || counts != nullptr)) extents = R.Src.Extents(Raw, Raw[i], estimated ? nullptr : stored);
      first = false;
      if (extents.empty()) {
        t->Count = 0;  // unusable: dropped below
        continue;
      }
      // Image data that run past the file's end refuse the read, as a cut
      // directory does: a page written with them cut would say it holds a
      // picture it does not, and the file would stay unchanged anyway.
      if (!estimated) {
        const std::vector<uint32_t> was = R.Src.Values(*stored);
        for (size_t k = 0; k < extents.size(); ++k)
          if (extents[k].PastEnd || (k < was.size() && extents[k].Length != was[k]))
            RefuseRead("the image data of a page (tag " + std::to_string(pair.Offsets) + ", block " +
                       std::to_string(k) + ") run past the end of the file");
      }
      t->Blocks.clear();
      for (const TIETIFFExtent& e : extents) {
        TBlock block = R.Block(e.Offset, e.Length);
        t->Blocks.push_back(block ? std::move(block) : MakeBlock({}));
      }
      t->Count = static_cast<uint32_t>(extents.size());
      t->Type = ttLong;
      t->Data.reset();
      std::memset(t->Value, 0, 4);
    }
  }
}

// The JPEG tables of an old-style JPEG page (JPEGQTables, JPEGDCTables,
// JPEGACTables) into blocks, so that they move with the page; a table
// outside the stream marks the tag to be dropped.
void ReadJpegTables(TReader& R, TPage& P, const std::vector<TIETIFFEntry>& Raw) {
  for (size_t i = 0; i < P.size() && i < Raw.size(); ++i) {
    TTag& t = P[i];
    if ((t.Code != 519 && t.Code != 520 && t.Code != 521) || t.IsSub || (t.Type != ttShort && t.Type != ttLong)) continue;
    t.IsImageData = true;
    for (const uint32_t offset : R.Src.Values(Raw[i])) {
      const int64_t length = R.Src.JpegTableLength(t.Code, offset);
      TBlock table = length < 0 ? nullptr : R.Block(offset, length);
      if (!table) break;
      t.Blocks.push_back(std::move(table));
    }
    if (t.Blocks.size() != t.Count) t.Count = 0;  // dropped below
    t.Type = ttLong;
    t.Data.reset();
    std::memset(t.Value, 0, 4);
  }
}

// A page's image data, JPEG tables and, for strips that lie inside the page's
// JPEG interchange data (old-style JPEG), where in it they start.
void ReadPageData(TReader& R, TPage& P, const std::vector<TIETIFFEntry>& Raw) {
  std::vector<int64_t> inJpeg;
  const TTag *jif = FindIn(P, 513), *jifLength = FindIn(P, 514), *strips = FindIn(P, 273), *counts = FindIn(P, 279);
  if (jif && jifLength && strips && counts && !jif->IsSub && !strips->IsSub) {
    auto values = [&](uint16_t Tag) {
      const TIETIFFEntry* e = RawOf(Raw, Tag);
      return e != nullptr ? R.Src.Values(*e) : std::vector<uint32_t>{};
    };
    const std::vector<uint32_t> from = values(513), length = values(514), o = values(273), c = values(279);
    if (!from.empty() && !length.empty() && length[0] > 0 && !o.empty() && o.size() == c.size()) {
      for (size_t k = 0; k < o.size(); ++k) {
        if (o[k] < from[0] || int64_t{o[k]} + c[k] > int64_t{from[0]} + length[0]) break;
        inJpeg.push_back(int64_t{o[k]} - from[0]);
      }
      if (inJpeg.size() != o.size()) inJpeg.clear();
    }
  }
  // (Both mark what they drop, and it goes after both: the page's tags and
  // the entries stay parallel while they work.)
  ReadImageData(R, P, Raw);
  ReadJpegTables(R, P, Raw);
  P.erase(std::remove_if(P.begin(), P.end(), [](const TTag& t) { return t.IsImageData && t.Count == 0; }), P.end());
  // Strip and tile tags go in pairs: byte counts without their offsets are
  // dropped, but for the one strip of a page with JPEG interchange data,
  // whose offset is written pointing at the interchange data's scan.
  const bool haveStrips = FindIn(P, 273) != nullptr, haveTiles = FindIn(P, 324) != nullptr;
  const bool haveJpeg = FindIn(P, 513) != nullptr;
  P.erase(std::remove_if(P.begin(), P.end(),
                         [&](const TTag& t) {
                           return (t.Code == 279 && !haveStrips && !(haveJpeg && t.Count == 1)) ||
                                  (t.Code == 325 && !haveTiles);
                         }),
          P.end());
  if (TTag* s = FindIn(P, 273); s && s->IsImageData && !inJpeg.empty() && FindIn(P, 513))
    s->InJpeg.assign(inJpeg.begin(), inJpeg.end());
}

// --- Writing -------------------------------------------------------------------------

// The new file's bytes through the layout the TIFF editors share (its 4 GB
// limit refused with the reason).
struct TWriter {
  TWriter(bool Big, uint16_t Version) : B(!Big, UINT32_MAX, RefuseWrite), Big(Big), Version(Version) {}
  TIETIFFBuilder B;
  bool Big;
  uint16_t Version;
  // Where each shared block and sub-directory went: written once, pointed
  // at again.
  std::map<const void*, uint32_t> Placed;
  // Why a maker note was left out (empty while none was).
  std::string NoteLeftOut;

  // A maker note of Count bytes with everything its offsets reach, at their
  // distances: where it was read from (its offsets true whatever they count
  // from) when the file written has not passed that place and it lies near,
  // else, when it may move, here, its offsets moved with it. Its position,
  // or -1 with the reason in NoteLeftOut when it can be neither (offsets
  // that no longer lead to its data would give other values).
  // With WhereRead only a note that goes where it was read from is written
  // (-1 otherwise, no reason given).
  int64_t PlaceNote(const TIETagsHandler& Note, uint32_t Count, bool WhereRead = false) {
    if (const auto it = Placed.find(&Note); it != Placed.end()) return it->second;
    if (!Note.HasNote() || Note.UnparsedDataLength() != int64_t{Count}) {
      if (!WhereRead)
        NoteLeftOut = "The maker note was left out: its directory cannot be read, and its offsets count from the file";
      return -1;
    }
    Align();
    std::string why;
    const int64_t lead = Note.CarriedLead();
    const int64_t at = Note.PlaceAt(Pos(), kMaxNotePadding, &why);
    if (WhereRead && at != Note.ReadPosition()) return -1;
    int64_t carriedLead = 0;
    const std::vector<uint8_t> bytes = at >= 0 ? Note.Carry(at, carriedLead) : std::vector<uint8_t>{};
    if (at < 0 || bytes.empty() || carriedLead != lead || at > UINT32_MAX || at - lead < int64_t{Pos()}) {
      NoteLeftOut = why.empty() ? "The maker note was left out: it cannot be carried to its place" : why;
      return -1;
    }
    B.AppendZeros(at - lead - Pos());
    B.Append(bytes.data(), static_cast<int64_t>(bytes.size()));
    Placed[&Note] = static_cast<uint32_t>(at);
    return at;
  }

  // The maker notes of the pages' EXIF directories that can stay where they
  // were read from, written there before the directories (which would
  // otherwise pass that place: cameras put the note near the file's start).
  void PlaceNotesWhereRead(const std::vector<const TPage*>& Pages) {
    std::vector<std::pair<const TIETagsHandler*, uint32_t>> notes;
    for (const TPage* p : Pages)
      for (const TTag& t : *p)
        if (t.IsSub && t.Sub)
          for (const TTag& s : *t.Sub)
            if (s.Note) notes.emplace_back(s.Note.get(), s.Count);
    std::sort(notes.begin(), notes.end(), [](const auto& a, const auto& b) {
      return a.first->ReadPosition() - a.first->CarriedLead() < b.first->ReadPosition() - b.first->CarriedLead();
    });
    for (const auto& [note, count] : notes) PlaceNote(*note, count, true);
  }

  // The position of Block, written here the first time (at an even
  // position when Aligned; a copy placed at an odd one is not used for a
  // value that must be aligned).
  uint32_t Place(const TBlock& Block, bool Aligned) {
    if (const auto it = Placed.find(Block.get()); it != Placed.end() && (!Aligned || it->second % 2 == 0))
      return it->second;
    if (Aligned) Align();
    const uint32_t at = Pos();
    B.Append(Block->data(), static_cast<int64_t>(Block->size()));
    Placed[Block.get()] = at;
    return at;
  }

  void Align() { B.Align(); }
  void Put(uint8_t* at, uint32_t v, int n) { PutN(at, v, n, Big); }
  uint32_t Pos() const { return B.Pos(); }
  // The 12-byte directory entry at Slot.
  void PutEntry(size_t Slot, uint16_t Code, uint16_t Type, uint32_t Count, const uint8_t* Value) {
    B.PutAt(static_cast<int64_t>(Slot), Code, 2);
    B.PutAt(static_cast<int64_t>(Slot) + 2, Type, 2);
    B.PutAt(static_cast<int64_t>(Slot) + 4, Count, 4);
    B.PutBytesAt(static_cast<int64_t>(Slot) + 8, Value, 4);
  }
  // The LONG offsets of an entry: none or one in its value field, more as
  // an array at the current (aligned) position that the field points at.
  void PutOffsets(const std::vector<uint32_t>& Offsets, uint8_t* Value) {
    if (Offsets.size() <= 1) {
      Put(Value, Offsets.empty() ? 0 : Offsets[0], 4);
      return;
    }
    Align();
    Put(Value, Pos(), 4);
    for (uint32_t o : Offsets) B.Put(o, 4);
  }

  // Writes a directory of Tags at the current position (the synthesised
  // StripOffsets when WithJpegStrip); returns its position and the place of
  // its next-directory field.
  uint32_t WriteIFD(const TPage& Tags, size_t& NextField) {
    TPage tags = Tags;
    SortPage(tags);
    // A page with JPEG interchange data and the byte count of its strip
    // but no strip offset gets a StripOffsets entry pointing at the
    // compressed data's scan. A directory without strips (a thumbnail's
    // interchange data alone) gets none: readers refuse or warn about an
    // offset tag without its byte counts. Nor does a tiled page: its data
    // are its tiles, and a page holding strips and tiles both reads back
    // without the tiles whose byte counts it lacks.
    const TTag* jif = nullptr;
    for (const TTag& t : tags)
      if (t.Code == 513) jif = &t;
    const TTag* counts = FindIn(tags, 279);
    const bool addStrip = jif != nullptr && FindIn(tags, 273) == nullptr && FindIn(tags, 324) == nullptr &&
                          FindIn(tags, 325) == nullptr && counts != nullptr && counts->Count == 1;
    if (addStrip) {
      TTag s;
      s.Code = 273;
      s.Type = ttLong;
      s.Count = 1;
      tags.push_back(s);
      SortPage(tags);
      jif = FindIn(tags, 513);
    }
    Align();
    const uint32_t q = Pos();
    const size_t n = tags.size();
    B.AppendZeros(static_cast<int64_t>(2 + 12 * n + 4));
    B.PutAt(q, static_cast<uint32_t>(n), 2);
    NextField = q + 2 + 12 * n;
    size_t stripSlot = 0;
    uint32_t jpegPos = 0, jpegScan = 0;
    bool haveJpeg = false;
    // Strips inside the JPEG interchange data: their entry, written once
    // the interchange data has its place (it comes after them).
    const TTag* inJpeg = nullptr;
    size_t inJpegSlot = 0;
    // The entries left out (a maker note that cannot go anywhere).
    std::vector<size_t> dropped;
    for (size_t i = 0; i < n; ++i) {
      const TTag& t = tags[i];
      const size_t slot = q + 2 + 12 * i;
      uint8_t value[4];
      std::memcpy(value, t.Value, 4);
      uint32_t count = t.Count;
      if (addStrip && t.Code == 273 && !t.IsImageData) {
        stripSlot = slot;
      } else if (t.IsImageData && !t.InJpeg.empty() && jif != nullptr && jif->IsImageData && !jif->Blocks.empty() &&
                 std::all_of(t.InJpeg.begin(), t.InJpeg.end(),
                             [&](uint32_t o) { return o < jif->Blocks[0]->size(); })) {
        inJpeg = &t;
        inJpegSlot = slot;
        continue;
      } else if (t.IsImageData) {
        std::vector<uint32_t> positions;
        for (const TBlock& b : t.Blocks) positions.push_back(Place(b, false));
        if (t.Code == 513 && !t.Blocks.empty()) {
          haveJpeg = true;
          jpegPos = positions[0];
          const auto& b = *t.Blocks[0];
          jpegScan = static_cast<uint32_t>(b.size());
          for (size_t k = 0; k + 1 < b.size(); ++k)
            if (b[k] == 0xFF && b[k + 1] == 0xDA) {
              jpegScan = static_cast<uint32_t>(k);
              break;
            }
        }
        count = static_cast<uint32_t>(positions.size());
        PutOffsets(positions, value);
      } else if (t.IsSub && !t.SubIFDs.empty()) {
        // Every directory, then their chains and the tag's elements.
        std::vector<uint32_t> at(t.SubIFDs.size());
        std::vector<size_t> next(t.SubIFDs.size());
        for (size_t k = 0; k < t.SubIFDs.size(); ++k) at[k] = WriteIFD(t.SubIFDs[k], next[k]);
        for (size_t k = 0; k < t.SubIFDs.size(); ++k)
          if (t.SubNext[k] >= 0) B.PutAt(static_cast<int64_t>(next[k]), at[static_cast<size_t>(t.SubNext[k])], 4);
        std::vector<uint32_t> elements;
        for (int32_t k : t.SubList) elements.push_back(at[static_cast<size_t>(k)]);
        count = static_cast<uint32_t>(elements.size());
        PutOffsets(elements, value);
      } else if (t.IsSub) {
        Put(value, PlaceDirectory(t.Sub), 4);
      } else if (t.Note) {
        const int64_t at = PlaceNote(*t.Note, t.Count);
        if (at < 0) {
          dropped.push_back(i);
          continue;
        }
        Put(value, static_cast<uint32_t>(at), 4);
      } else if (LengthOf(t) > 4 && t.Data) {
        Put(value, Place(t.Data, true), 4);
      }
      PutEntry(slot, t.Code, t.IsImageData || t.IsSub ? uint16_t(ttLong) : t.Type, count, value);
    }
    if (inJpeg != nullptr) {
      uint8_t value[4];
      std::vector<uint32_t> offsets;
      for (uint32_t o : inJpeg->InJpeg) offsets.push_back(jpegPos + o);
      PutOffsets(offsets, value);
      PutEntry(inJpegSlot, inJpeg->Code, ttLong, static_cast<uint32_t>(offsets.size()), value);
    }
    if (addStrip) {
      uint8_t value[4];
      Put(value, haveJpeg ? jpegPos + jpegScan : 0, 4);
      PutEntry(stripSlot, 273, ttLong, 1, value);
    }
    if (!dropped.empty()) {
      // The entries kept close up; the next-directory field follows them.
      std::vector<uint8_t> table;
      const std::vector<uint8_t>& bytes = B.Bytes();
      for (size_t i = 0; i < n; ++i)
        if (std::find(dropped.begin(), dropped.end(), i) == dropped.end())
          table.insert(table.end(), bytes.begin() + int64_t(q + 2 + 12 * i), bytes.begin() + int64_t(q + 14 + 12 * i));
      const size_t kept = table.size() / 12;
      table.resize(12 * n + 4, 0);
      B.PutBytesAt(q + 2, table.data(), static_cast<int64_t>(table.size()));
      B.PutAt(q, static_cast<uint32_t>(kept), 2);
      NextField = q + 2 + 12 * kept;
    }
    return q;
  }

  // The position of a sub-directory, written here the first time.
  uint32_t PlaceDirectory(const std::shared_ptr<const TPage>& Dir) {
    if (const auto it = Placed.find(Dir.get()); it != Placed.end()) return it->second;
    size_t next = 0;
    const uint32_t at = WriteIFD(*Dir, next);
    Placed[Dir.get()] = at;
    return at;
  }
};

// Copies a tag from one editor into a page of another (deep).
TTag CopyOf(const TTag& T) { return T; }

const char* DescriptionOf(int32_t Code) {
  struct D {
    int32_t c;
    const char* n;
  };
  static const D names[] = {
      {254, "NewSubfileType"}, {255, "SubfileType"}, {256, "ImageWidth"}, {257, "ImageLength"},
      {258, "BitsPerSample"}, {259, "Compression"}, {262, "PhotometricInterpretation"}, {263, "Thresholding"},
      {264, "CellWidth"}, {265, "CellHeight"}, {266, "FillOrder"}, {269, "DocumentName"},
      {270, "ImageDescription"}, {271, "Manufacturer"}, {272, "Model"}, {273, "StripOffsets"},
      {274, "Orientation"}, {277, "SamplesPerPixel"}, {278, "RowsPerStrip"}, {279, "StripByteCounts"},
      {280, "MinSampleValue"}, {281, "MaxSampleValue"}, {282, "XResolution"}, {283, "YResolution"},
      {284, "PlanarConfiguration"}, {285, "PageName"}, {286, "XPosition"}, {287, "YPosition"},
      {288, "FreeOffsets"}, {289, "FreeByteCounts"}, {290, "GratResponseUnit"}, {291, "GrayResponseCurve"},
      {292, "T4Options"}, {293, "T6Options"}, {296, "ResolutionUnit"}, {297, "PageNumber"},
      {301, "TransferFunction"}, {305, "Software"}, {306, "DateTime"}, {315, "Artist"},
      {316, "HostComputer"}, {317, "Predictor"}, {318, "WhitePoint"}, {319, "PrimaryChromaticities"},
      {320, "ColorMap"}, {321, "HalftoneHints"}, {322, "TileWidth"}, {323, "TileLength"},
      {324, "TileOffsets"}, {325, "TileByteCounts"}, {326, "BadFaxLines"}, {327, "CleanFaxData"},
      {328, "ConsecutiveBadFaxLines"}, {330, "SubIFDs"}, {332, "InkSet"}, {333, "InkNames"},
      {334, "NumberOfInks"}, {336, "DotRange"}, {337, "TargetPrinter"}, {338, "ExtraSamples"},
      {339, "SampleFormat"}, {340, "SMinSampleValue"}, {341, "SMaxSampleValue"}, {342, "TransferRange"},
      {347, "JPEGTables"}, {512, "JPEGProc"}, {513, "JPEGInterchangeFormat"},
      {514, "JPEGInterchangeFormatLength"}, {515, "JPEGRestartInterval"}, {517, "JPEGLosslessPredictors"},
      {518, "JPEGPointTransforms"}, {519, "JPEGQTables"}, {520, "JPEGDCTables"}, {521, "JPEGACTables"},
      {529, "YCbCrCoefficients"}, {530, "YCbCrSubSampling"}, {531, "YCbCrPositioning"},
      {532, "ReferenceBlackWhite"}, {700, "XMP"}, {32932, "Imaging Wang annot."}, {33432, "Copyright"},
      {33723, "IPTC info"}, {34377, "PhotoshopTags"}, {34665, "Sub EXIF"}, {34675, "ICC Color Profile"},
      {34853, "GPS IFD"}, {37398, "EP Standard"}, {40965, "Interoperability IFD"}, {50706, "DNGVersion"},
  };
  for (const D& d : names)
    if (d.c == Code) return d.n;
  return "Unknown";
}

}  // namespace

// --- Construction and reading ---------------------------------------------------------

TIETIFFHandler::TIETIFFHandler() = default;
TIETIFFHandler::TIETIFFHandler(const std::string& FileName) { ReadFile(FileName); }
TIETIFFHandler::TIETIFFHandler(TStream* Stream) { ReadStream(Stream); }
TIETIFFHandler::~TIETIFFHandler() = default;

void TIETIFFHandler::FreeData() {
  fPages.clear();
  fCameraRaw = false;
  fRawPage = nullptr;
}

bool TIETIFFHandler::ReadFile(const std::string& FileName) {
  if (!plat::RegularFileExists(FileName)) return false;  // missing; a query that fails raises
  TIEWideFileStream f(FileName, fmOpenRead | fmShareDenyWrite);
  FreeData();
  return ReadPages(&f, 0, false, FileName);
}

bool TIETIFFHandler::ReadStream(TStream* Stream) {
  FreeData();
  return ReadPages(Stream, 0, false, "");
}

bool TIETIFFHandler::InsertTIFFStream(TStream* Stream, int32_t PageIndex) {
  return ReadPages(Stream, PageIndex, true, "");
}

bool TIETIFFHandler::InsertTIFFFile(const std::string& FileName, int32_t PageIndex) {
  if (!plat::RegularFileExists(FileName)) return false;  // missing; a query that fails raises
  TIEWideFileStream f(FileName, fmOpenRead | fmShareDenyWrite);
  return ReadPages(&f, PageIndex, true, FileName);
}

bool TIETIFFHandler::ReadPages(TStream* Stream, int32_t PageIndex, bool Insert, const std::string& Name) {
  // The structure as the TIFF editors read it: a classic TIFF or an HD Photo
  // file (another, a BigTIFF's 64-bit offsets, would be read as garbage and
  // written as a file no reader opens), within budgets set by its size.
  TIETIFFSource source;
  const TPage* rawPage = nullptr;
  std::vector<std::unique_ptr<TPage>> pages;
  try {
    if (!source.Open(Stream, RefuseRead, true)) return false;
    // Pages of the other byte order would be read in the wrong one.
    if (Insert && !fPages.empty() && source.Intel == fBigEndian) return false;
    TReader r(source);
    for (const uint32_t at : source.Pages()) {
      auto page = std::make_unique<TPage>();
      if (!Insert && source.CameraRaw && at == source.RawIFD) rawPage = page.get();
      // A sub-directory that leads back to its page is not read again.
      std::set<int64_t> subSeen{at};
      std::vector<TIETIFFEntry> raw;
      if (!r.ReadIFD(at, *page, 0, subSeen, &raw)) break;
      // Old-style JPEG pages keep their strips, interchange data and tables
      // alike: readers differ in which they decode from.
      ReadPageData(r, *page, raw);
      SortPage(*page);
      pages.push_back(std::move(page));
    }
  } catch (const TRefused& r) {
    // Refused whole (not read in part), saying why.
    throw EReadError((Name.empty() ? std::string("The TIFF editor does not read the stream")
                                   : "The TIFF editor does not read \"" + Name + "\"") +
                     ": " + r.Why);
  }
  // An insertion that found no page to read inserts nothing: refused, not
  // answered as done.
  if (Insert && pages.empty())
    throw EReadError((Name.empty() ? std::string("The TIFF editor reads no page from the stream")
                                   : "The TIFF editor reads no page from \"" + Name + "\"") +
                     ": it holds no directory that can be read");
  fBigEndian = !source.Intel;
  fVersion = source.Version;
  if (!Insert && source.CameraRaw) {
    fCameraRaw = true;
    std::memcpy(fRawMark, source.RawMark, 4);
    fRawPage = rawPage;
  }
  const int32_t index = std::clamp<int32_t>(PageIndex, 0, GetPagesCount());
  fPages.insert(fPages.begin() + index, std::make_move_iterator(pages.begin()), std::make_move_iterator(pages.end()));
  return true;
}

bool TIETIFFHandler::InsertTIFFBytes(TStream* Tiff, int32_t PageIndex) {
  Tiff->SetPosition(0);
  return InsertTIFFStream(Tiff, PageIndex);
}

bool TIETIFFHandler::SavePage(TRedarAzIO& IO, TStream* Tiff) const {
  if (fBigEndian) {
    // The page goes into an empty big-endian TIFF, which the TIFF writer
    // builds in that byte order, samples wider than a byte included.
    static const uint8_t kEmpty[8] = {'M', 'M', 0, 42, 0, 0, 0, 0};
    Tiff->WriteBuffer(kEmpty, 8);
    Tiff->SetPosition(0);
    IO.InsertToStreamTIFF(Tiff);
  } else {
    IO.SaveToStreamTIFF(Tiff);
  }
  return !IO.Aborting();
}

bool TIETIFFHandler::InsertPageAsStream(TStream* Stream, int32_t PageIndex) {
  TIEBitmap image;
  auto io = TRedarAzIO::CreateFromBitmap(&image);
  io->LoadFromStream(Stream);
  // A picture that cannot be loaded raises with the cause: a read of the
  // stream's file that failed (the file and the system's reason, which a
  // reader may have taken for the end of its data), else the load's error.
  if (const auto* file = dynamic_cast<const THandleStream*>(Stream); file != nullptr && !file->ReadFailure().empty())
    throw EReadError(file->ReadFailure());
  if (io->Aborting()) throw EReadError(io->LoadError());
  if (io->Params().FileType() == ioJPEG) io->Params().SetTIFF_Compression(ioTIFF_JPEG);
  TMemoryStream tiff;
  return SavePage(*io, &tiff) && InsertTIFFBytes(&tiff, PageIndex);
}

bool TIETIFFHandler::InsertPageAsFile(const std::string& FileName, int32_t PageIndex) {
  if (!plat::RegularFileExists(FileName)) return false;  // missing; a query that fails raises
  TIEWideFileStream f(FileName, fmOpenRead | fmShareDenyWrite);
  return InsertPageAsStream(&f, PageIndex);
}

bool TIETIFFHandler::InsertPageAsImage(TObject* Viewer, int32_t PageIndex) {
  TMemoryStream tiff;
  if (auto* io = dynamic_cast<TRedarAzIO*>(Viewer)) {
    if (!SavePage(*io, &tiff)) return false;
  } else if (auto* view = dynamic_cast<TIEIOView*>(Viewer)) {
    // An image view: its image at its resolution.
    TIEBitmap* image = view->IOViewIEBitmap();
    if (image == nullptr || image->IsEmpty()) return false;
    auto io = TRedarAzIO::CreateFromBitmap(image);
    io->Params().SetDpiX(view->IOViewDpiX());
    io->Params().SetDpiY(view->IOViewDpiY());
    if (!SavePage(*io, &tiff)) return false;
  } else {
    return false;
  }
  return InsertTIFFBytes(&tiff, PageIndex);
}

// --- Pages -----------------------------------------------------------------------------

TPage& TIETIFFHandler::PageAt(int32_t PageIndex) {
  if (PageIndex < 0 || PageIndex >= GetPagesCount())
    throw EListError("List index out of bounds (" + std::to_string(PageIndex) + ")");
  return *fPages[static_cast<size_t>(PageIndex)];
}

const TPage* TIETIFFHandler::PageOrNull(int32_t PageIndex) const {
  if (PageIndex < 0) throw EListError("List index out of bounds (" + std::to_string(PageIndex) + ")");
  return PageIndex < GetPagesCount() ? fPages[static_cast<size_t>(PageIndex)].get() : nullptr;
}

const TTag* TIETIFFHandler::TagOrNull(int32_t PageIndex, int32_t TagIndex) const {
  const TPage* p = PageOrNull(PageIndex);
  if (p == nullptr) return nullptr;
  if (TagIndex < 0 || TagIndex >= static_cast<int32_t>(p->size()))
    throw EListError("List index out of bounds (" + std::to_string(TagIndex) + ")");
  return &(*p)[static_cast<size_t>(TagIndex)];
}

int32_t TIETIFFHandler::InsertPage(int32_t PageIndex) {
  if (PageIndex < 0 || PageIndex >= GetPagesCount()) PageIndex = GetPagesCount();
  fPages.insert(fPages.begin() + PageIndex, std::make_unique<TPage>());
  return PageIndex;
}

int32_t TIETIFFHandler::InsertPage(int32_t PageIndex, TIETIFFHandler* Source, int32_t SourcePage) {
  // Tags of the other byte order would be copied as nothing (CopyTag takes
  // none of them): no page rather than an empty one. An empty editor takes
  // the source's order.
  if (Source != nullptr && Source->fBigEndian != fBigEndian) {
    if (!fPages.empty()) return -1;
    fBigEndian = Source->fBigEndian;
    fVersion = Source->fVersion;
  }
  const int32_t at = InsertPage(PageIndex);
  if (Source != nullptr && SourcePage >= 0 && SourcePage < Source->GetPagesCount())
    for (int32_t i = 0; i < Source->GetTagsCount(SourcePage); ++i) CopyTag(SourcePage, i, Source, at);
  return at;
}

void TIETIFFHandler::DeletePage(int32_t PageIndex) {
  if (&PageAt(PageIndex) == fRawPage) fRawPage = nullptr;
  fPages.erase(fPages.begin() + PageIndex);
}

void TIETIFFHandler::ExchangePage(int32_t Index1, int32_t Index2) {
  PageAt(Index1);
  PageAt(Index2);
  std::swap(fPages[static_cast<size_t>(Index1)], fPages[static_cast<size_t>(Index2)]);
}

void TIETIFFHandler::MovePage(int32_t CurIndex, int32_t NewIndex) {
  PageAt(CurIndex);
  PageAt(NewIndex);
  auto page = std::move(fPages[static_cast<size_t>(CurIndex)]);
  fPages.erase(fPages.begin() + CurIndex);
  fPages.insert(fPages.begin() + NewIndex, std::move(page));
}

// --- Tags ------------------------------------------------------------------------------

int32_t TIETIFFHandler::GetTagsCount(int32_t PageIndex) const {
  const TPage* p = PageOrNull(PageIndex);
  return p ? static_cast<int32_t>(p->size()) : 0;
}

int32_t TIETIFFHandler::GetTagCode(int32_t PageIndex, int32_t TagIndex) const {
  const TTag* t = TagOrNull(PageIndex, TagIndex);
  return t ? t->Code : -1;
}

TIETagType TIETIFFHandler::GetTagType(int32_t PageIndex, int32_t TagIndex) const {
  const TTag* t = TagOrNull(PageIndex, TagIndex);
  return t && t->Type <= 12 ? static_cast<TIETagType>(t->Type) : ttUnknown;
}

int32_t TIETIFFHandler::GetTagLength(int32_t PageIndex, int32_t TagIndex) const {
  const TTag* t = TagOrNull(PageIndex, TagIndex);
  return t ? static_cast<int32_t>(t->Count) : 0;
}

int32_t TIETIFFHandler::GetTagLengthInBytes(int32_t PageIndex, int32_t TagIndex) const {
  const TTag* t = TagOrNull(PageIndex, TagIndex);
  return t ? static_cast<int32_t>(std::min<int64_t>(LengthOf(*t), INT32_MAX)) : 0;
}

int32_t TIETIFFHandler::FindTag(int32_t PageIndex, int32_t TagCode) const {
  const TPage* p = PageOrNull(PageIndex);
  if (p == nullptr) return -1;
  for (size_t i = 0; i < p->size(); ++i)
    if ((*p)[i].Code == TagCode) return static_cast<int32_t>(i);
  return -1;
}

std::string TIETIFFHandler::GetTagDescription(int32_t PageIndex, int32_t TagIndex) const {
  return DescriptionOf(GetTagCode(PageIndex, TagIndex));
}

void TIETIFFHandler::DeleteTag(int32_t PageIndex, int32_t TagIndex) {
  TPage& p = PageAt(PageIndex);
  TagOrNull(PageIndex, TagIndex);
  p.erase(p.begin() + TagIndex);
}

void TIETIFFHandler::ChangeTagCode(int32_t PageIndex, int32_t TagIndex, int32_t NewCode) {
  TagOrNull(PageIndex, TagIndex);
  TTag& t = PageAt(PageIndex)[static_cast<size_t>(TagIndex)];
  if (t.IsSub || t.IsImageData) return;
  t.Code = static_cast<uint16_t>(NewCode);
}

int32_t TIETIFFHandler::GetInteger(int32_t PageIndex, int32_t TagIndex, int32_t ArrayIndex) const {
  const TTag* t = TagOrNull(PageIndex, TagIndex);
  if (t == nullptr || ArrayIndex < 0 || uint32_t(ArrayIndex) >= t->Count || t->IsImageData || t->IsSub) return 0;
  const uint8_t* p = ElementBytes(*t) + int64_t(ArrayIndex) * ElementSize(t->Type);
  switch (t->Type) {
    case ttByte:
    case ttAscii:
    case ttUndefined: return p[0];
    case ttSByte: return static_cast<int8_t>(p[0]);
    case ttShort:
    case ttSShort: return static_cast<uint16_t>(GetN(p, 2, fBigEndian));
    case ttLong:
    case ttSLong: return static_cast<int32_t>(GetN(p, 4, fBigEndian));
    default: return 0;
  }
}

double TIETIFFHandler::GetFloat(int32_t PageIndex, int32_t TagIndex, int32_t ArrayIndex) const {
  const TTag* t = TagOrNull(PageIndex, TagIndex);
  if (t == nullptr || ArrayIndex < 0 || uint32_t(ArrayIndex) >= t->Count || t->IsImageData || t->IsSub) return 0;
  const uint8_t* p = ElementBytes(*t) + int64_t(ArrayIndex) * ElementSize(t->Type);
  switch (t->Type) {
    case ttRational: {
      const uint32_t n = GetN(p, 4, fBigEndian), d = GetN(p + 4, 4, fBigEndian);
      return double(n) / (d == 0 ? 1.0 : double(d));
    }
    case ttSRational: {
      const auto n = static_cast<int32_t>(GetN(p, 4, fBigEndian)), d = static_cast<int32_t>(GetN(p + 4, 4, fBigEndian));
      return double(n) / (d == 0 ? 1.0 : double(d));
    }
    case ttFloat: {
      const uint32_t u = GetN(p, 4, fBigEndian);
      float f;
      std::memcpy(&f, &u, 4);
      return f;
    }
    case ttDouble: {
      const uint64_t lo = GetN(p + (fBigEndian ? 4 : 0), 4, fBigEndian), hi = GetN(p + (fBigEndian ? 0 : 4), 4, fBigEndian);
      const uint64_t u = hi << 32 | lo;
      double d;
      std::memcpy(&d, &u, 8);
      return d;
    }
    default: return 0;
  }
}

std::string TIETIFFHandler::GetString(int32_t PageIndex, int32_t TagIndex) const {
  if (TagIndex < 0) return {};
  const TTag* t = TagOrNull(PageIndex, TagIndex);
  if (t == nullptr || t->IsImageData || t->IsSub) return {};
  const int64_t n = LengthOf(*t);
  const uint8_t* p = ElementBytes(*t);
  std::string s(reinterpret_cast<const char*>(p),
                static_cast<size_t>(std::min<int64_t>(n, n > 4 ? (t->Data ? int64_t(t->Data->size()) : 0) : 4)));
  while (!s.empty() && s.back() == '\0') s.pop_back();
  return s;
}

TIETagValue TIETIFFHandler::GetValue(int32_t PageIndex, int32_t TagIndex, int32_t ArrayIndex) const {
  switch (GetTagType(PageIndex, TagIndex)) {
    case ttAscii: return GetString(PageIndex, TagIndex);
    case ttRational:
    case ttSRational:
    case ttFloat:
    case ttDouble: return GetFloat(PageIndex, TagIndex, ArrayIndex);
    case ttUnknown: return std::monostate{};
    default: return int64_t(GetInteger(PageIndex, TagIndex, ArrayIndex));
  }
}

const uint8_t* TIETIFFHandler::GetValueRAW(int32_t PageIndex, int32_t TagIndex, int32_t ArrayIndex) const {
  const TTag* t = TagOrNull(PageIndex, TagIndex);
  if (t == nullptr || ArrayIndex < 0 || uint32_t(ArrayIndex) >= t->Count || t->IsImageData || t->IsSub)
    return nullptr;
  return ElementBytes(*t) + int64_t(ArrayIndex) * ElementSize(t->Type);
}

void TIETIFFHandler::SetValueRAW(int32_t PageIndex, int32_t TagCode, TIETagType TagType, int32_t DataNum,
                                 const void* Buffer) {
  TPage& p = PageAt(PageIndex);
  EraseCode(p, static_cast<uint16_t>(TagCode));
  TTag t;
  t.Code = static_cast<uint16_t>(TagCode);
  t.Type = TagType;
  t.Count = static_cast<uint32_t>(std::max(DataNum, 0));
  const int64_t n = LengthOf(t);
  if (n > 4) {
    std::vector<uint8_t> data(static_cast<size_t>(n), 0);
    if (Buffer != nullptr) std::memcpy(data.data(), Buffer, static_cast<size_t>(n));
    t.Data = MakeBlock(std::move(data));
  } else if (Buffer != nullptr && n > 0) {
    std::memcpy(t.Value, Buffer, static_cast<size_t>(n));
  }
  p.push_back(std::move(t));
}

void TIETIFFHandler::SetValue(int32_t PageIndex, int32_t TagCode, TIETagType TagType, const TIETagValue& Value) {
  const bool big = fBigEndian;
  auto asInt = [&]() -> int64_t {
    if (const int64_t* i = std::get_if<int64_t>(&Value)) return *i;
    if (const double* d = std::get_if<double>(&Value))
      return std::isfinite(*d) ? static_cast<int64_t>(std::clamp(*d, -9.0e18, 9.0e18)) : 0;
    if (const std::string* s = std::get_if<std::string>(&Value)) return std::atoll(s->c_str());
    return 0;
  };
  auto asFloat = [&]() -> double {
    if (const double* d = std::get_if<double>(&Value)) return *d;
    if (const int64_t* i = std::get_if<int64_t>(&Value)) return static_cast<double>(*i);
    // Text in the C notation (a decimal comma is taken too), whatever the
    // C library's locale.
    if (const std::string* s = std::get_if<std::string>(&Value)) return IEStrToFloatDefA(*s, 0);
    return 0;
  };
  uint8_t buf[8] = {};
  switch (TagType) {
    case ttAscii: {
      std::string text;
      if (const std::string* s = std::get_if<std::string>(&Value))
        text = *s;
      else if (std::holds_alternative<double>(Value))
        text = IEFloatToStrA(std::get<double>(Value));  // "1.5", whatever the locale
      else if (std::holds_alternative<int64_t>(Value))
        text = std::to_string(std::get<int64_t>(Value));
      text = text.substr(0, strnlen(text.c_str(), text.size()));
      SetValueRAW(PageIndex, TagCode, ttAscii, static_cast<int32_t>(text.size() + 1), text.c_str());
      return;
    }
    case ttShort:
    case ttSShort: PutN(buf, static_cast<uint32_t>(asInt()), 2, big); break;
    case ttLong:
    case ttSLong: PutN(buf, static_cast<uint32_t>(asInt()), 4, big); break;
    case ttRational:
    case ttSRational: {
      const double v = std::trunc(asFloat() * 10000);
      PutN(buf, static_cast<uint32_t>(static_cast<int64_t>(std::clamp(v, -2147483648.0, 4294967295.0))), 4, big);
      PutN(buf + 4, 10000, 4, big);
      break;
    }
    case ttFloat: {
      const float f = static_cast<float>(asFloat());
      uint32_t u;
      std::memcpy(&u, &f, 4);
      PutN(buf, u, 4, big);
      break;
    }
    case ttDouble: {
      const double d = asFloat();
      uint64_t u;
      std::memcpy(&u, &d, 8);
      PutN(buf + (big ? 4 : 0), static_cast<uint32_t>(u), 4, big);
      PutN(buf + (big ? 0 : 4), static_cast<uint32_t>(u >> 32), 4, big);
      break;
    }
    default: buf[0] = static_cast<uint8_t>(asInt()); break;
  }
  SetValueRAW(PageIndex, TagCode, TagType, 1, buf);
}

void TIETIFFHandler::CopyTag(int32_t SrcPageIndex, int32_t SrcTagIndex, TIETIFFHandler* Source, int32_t DstPageIndex) {
  if (Source == nullptr || SrcPageIndex < 0 || SrcPageIndex >= Source->GetPagesCount() || DstPageIndex < 0 ||
      DstPageIndex >= GetPagesCount() || SrcTagIndex < 0 || Source->fBigEndian != fBigEndian)
    return;
  const TPage& src = *Source->fPages[static_cast<size_t>(SrcPageIndex)];
  if (SrcTagIndex >= static_cast<int32_t>(src.size())) return;
  TTag copy = CopyOf(src[static_cast<size_t>(SrcTagIndex)]);
  TPage& dst = PageAt(DstPageIndex);
  EraseCode(dst, copy.Code);
  dst.push_back(std::move(copy));
}

void TIETIFFHandler::SaveTagToFile(int32_t PageIndex, int32_t TagIndex, const std::string& FileName) const {
  if (TagIndex < 0) return;
  const TTag* t = TagOrNull(PageIndex, TagIndex);
  if (t == nullptr) return;
  std::vector<uint8_t> out;
  if (t->IsImageData) {
    for (const TBlock& b : t->Blocks) out.insert(out.end(), b->begin(), b->end());
  } else if (t->IsSub) {
    TWriter w(fBigEndian, fVersion);
    size_t next = 0;
    // SubIFDs: the directory of the first element.
    w.WriteIFD(t->SubIFDs.empty() ? *t->Sub : t->SubIFDs[static_cast<size_t>(t->SubList[0])], next);
    out = std::move(w.B.Bytes());
  } else if (LengthOf(*t) > 4) {
    if (t->Data) out = *t->Data;
  } else {
    out.assign(t->Value, t->Value + LengthOf(*t));
  }
  TAtomicFileStream f(FileName);
  if (!out.empty()) f.WriteBuffer(out.data(), static_cast<int64_t>(out.size()));
  f.Commit();
}

// --- Writing ---------------------------------------------------------------------------

void TIETIFFHandler::WriteStream(TStream* Stream, int32_t Page) const {
  fNoteLeftOut.clear();
  if (fPages.empty()) throw EWriteError("The TIFF editor holds no page to write: a TIFF file needs one");
  TWriter w(fBigEndian, fVersion);
  const uint8_t order = fBigEndian ? 'M' : 'I';
  w.B.Put(order, 1);
  w.B.Put(order, 1);
  w.B.Put(fVersion, 2);
  w.B.Put(0, 4);
  std::vector<const TPage*> pages;
  if (Page < 0 || Page >= GetPagesCount())
    for (const auto& p : fPages) pages.push_back(p.get());
  else
    pages.push_back(fPages[static_cast<size_t>(Page)].get());
  // The camera raw mark goes with the raw page it points at: written with
  // every page while that page is there, left out (a plain TIFF's header)
  // once it was deleted.
  const bool cameraRaw = fCameraRaw && fRawPage != nullptr && pages.size() == fPages.size();
  if (cameraRaw) {
    w.B.Append(fRawMark, 4);
    w.B.Put(0, 4);
  }
  w.PlaceNotesWhereRead(pages);
  size_t link = 4;  // the header's first-directory field
  for (const TPage* p : pages) {
    size_t next = 0;
    const uint32_t at = w.WriteIFD(*p, next);
    w.B.PutAt(static_cast<int64_t>(link), at, 4);
    if (cameraRaw && p == fRawPage) w.B.PutAt(12, at, 4);
    link = next;
  }
  fNoteLeftOut = w.NoteLeftOut;
  const std::vector<uint8_t>& out = w.B.Bytes();
  Stream->WriteBuffer(out.data(), static_cast<int64_t>(out.size()));
}

void TIETIFFHandler::WriteFile(const std::string& FileName, int32_t Page) const {
  TAtomicFileStream f(FileName);
  WriteStream(&f, Page);
  f.Commit();
}

}  // namespace ie
