// Editing TIFF streams: removing pages and injecting EXIF data. Both rebuild
// the file in memory, directory by directory, copying every piece of data a
// kept directory points at (strips, tiles, out-of-line values, JPEG
// interchange data and tables, EXIF, GPS and interoperability directories,
// sub-IFDs with their chains) and
// relocating its pointer; entries whose data cannot be copied are dropped
// rather than left pointing at garbage. Only the finished file is written.
#include <cstdio>
#include <cstring>
#include <map>
#include <set>

#include "imaging/formats/tiff/tiffwrite.h"
#include "imaging/io/ioparams.h"
#include "platform/core/exceptions.h"
#include "platform/core/filestreams.h"

namespace ie {

namespace {

int64_t TypeSize(uint16_t Type) {
  switch (Type) {
    case ieTIFFShort:
    case ieTIFFSShort: return 2;
    case ieTIFFLong:
    case ieTIFFSLong:
    case ieTIFFFloat:
    case 13: return 4;  // IFD
    case ieTIFFRational:
    case ieTIFFSRational:
    case ieTIFFDouble: return 8;
    default: return 1;
  }
}

// The element size that byte swapping works on (rationals are two LONGs).
int64_t SwapUnit(uint16_t Type) {
  const int64_t s = TypeSize(Type);
  return (Type == ieTIFFRational || Type == ieTIFFSRational) ? 4 : s;
}

bool IsOffsetTag(uint16_t Tag) { return Tag == 273 || Tag == 324; }
bool IsCountTag(uint16_t Tag) { return Tag == 279 || Tag == 325; }
bool IsIFDTag(uint16_t Tag) { return Tag == 34665 || Tag == 34853 || Tag == 40965; }

// A TIFF structure to copy from.
struct Source {
  TStream* S = nullptr;
  bool Intel = true;
  int64_t Base = 0;  // offsets count from here
  int64_t Size = 0;  // bytes from Base

  bool Read(int64_t Offset, void* Buffer, int64_t Count) const {
    if (Offset < 0 || Count < 0 || Offset + Count > Size) return false;
    S->SetPosition(Base + Offset);
    return S->Read(Buffer, Count) == Count;
  }
  uint32_t U(const uint8_t* p, int n) const {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) v |= static_cast<uint32_t>(p[Intel ? i : n - 1 - i]) << (8 * i);
    return v;
  }
};

struct Entry {
  uint16_t Tag = 0, Type = 0;
  uint32_t Count = 0;
  uint8_t Value[4] = {};  // as in the source
};

// The new file: bytes in the target byte order.
class Builder {
 public:
  explicit Builder(bool Intel) : fIntel(Intel) {}
  std::vector<uint8_t>& Bytes() { return fOut; }
  bool Intel() const { return fIntel; }
  int64_t Pos() const { return static_cast<int64_t>(fOut.size()); }
  void Align() {
    if (fOut.size() & 1) fOut.push_back(0);
  }
  void Put(uint32_t V, int N) {
    for (int i = 0; i < N; ++i) fOut.push_back(static_cast<uint8_t>(V >> (8 * (fIntel ? i : N - 1 - i))));
  }
  void PutAt(int64_t At, uint32_t V, int N) {
    for (int i = 0; i < N; ++i)
      fOut[static_cast<size_t>(At + i)] = static_cast<uint8_t>(V >> (8 * (fIntel ? i : N - 1 - i)));
  }
  void Append(const uint8_t* p, int64_t n) { fOut.insert(fOut.end(), p, p + n); }

 private:
  bool fIntel;
  std::vector<uint8_t> fOut;
};

// A directory entry ready for the new file: its value field in the target
// order.
struct OutEntry {
  uint16_t Tag = 0, Type = 0;
  uint32_t Count = 0;
  uint32_t Value = 0;  // numeric, written in the target order
  bool Raw = false;    // Value bytes are RawValue (inline data)
  uint8_t RawValue[4] = {};
};

class Copier {
 public:
  Copier(Builder& B) : fB(B) {}

  std::vector<Entry> ReadEntries(const Source& S, uint32_t Offset) {
    std::vector<Entry> out;
    uint8_t c[2];
    if (!S.Read(Offset, c, 2)) return out;
    const uint32_t n = S.U(c, 2);
    std::vector<uint8_t> raw(static_cast<size_t>(n) * 12);
    if (!S.Read(Offset + 2, raw.data(), static_cast<int64_t>(raw.size()))) return out;
    for (uint32_t i = 0; i < n; ++i) {
      const uint8_t* p = raw.data() + 12 * i;
      Entry e;
      e.Tag = static_cast<uint16_t>(S.U(p, 2));
      e.Type = static_cast<uint16_t>(S.U(p + 2, 2));
      e.Count = S.U(p + 4, 4);
      std::memcpy(e.Value, p + 8, 4);
      out.push_back(e);
    }
    return out;
  }

  // The element values of an entry (offsets, counts) as numbers.
  std::vector<uint32_t> Values(const Source& S, const Entry& E) {
    std::vector<uint32_t> v;
    const int64_t size = TypeSize(E.Type);
    if (size != 2 && size != 4) return v;
    const int64_t length = size * E.Count;
    // A count that promises more than the file holds is refused before
    // anything is allocated for it.
    if (length == 0 || length > S.Size) return v;
    std::vector<uint8_t> data(static_cast<size_t>(length));
    if (length <= 4)
      std::memcpy(data.data(), E.Value, static_cast<size_t>(length));
    else if (!S.Read(S.U(E.Value, 4), data.data(), length))
      return {};
    for (uint32_t i = 0; i < E.Count; ++i) v.push_back(S.U(data.data() + size * i, static_cast<int>(size)));
    return v;
  }

  // The data of an entry in the target order, or false when it lies beyond
  // the source.
  bool Data(const Source& S, const Entry& E, std::vector<uint8_t>& Out) {
    const int64_t length = TypeSize(E.Type) * static_cast<int64_t>(E.Count);
    if (length > S.Size) return false;
    Out.resize(static_cast<size_t>(length));
    if (length == 0) return true;
    if (length <= 4)
      std::memcpy(Out.data(), E.Value, static_cast<size_t>(length));
    else if (!S.Read(S.U(E.Value, 4), Out.data(), length))
      return false;
    const int64_t unit = SwapUnit(E.Type);
    if (S.Intel != fB.Intel() && unit > 1)
      for (int64_t i = 0; i + unit <= length; i += unit) std::reverse(Out.begin() + i, Out.begin() + i + unit);
    return true;
  }

  // One entry with its data copied; false to drop it.
  bool CopyEntry(const Source& S, const Entry& E, OutEntry& O) {
    O.Tag = E.Tag;
    O.Type = E.Type;
    O.Count = E.Count;
    if (IsIFDTag(E.Tag)) {
      std::vector<uint32_t> v = Values(S, E);
      if (v.empty()) return false;
      const uint32_t at = CopyIFD(S, v[0]);
      if (at == 0) return false;
      O.Type = ieTIFFLong;
      O.Count = 1;
      O.Value = at;
      return true;
    }
    if (E.Tag == 330) {  // SubIFDs: each element's directory and the chain of next directories from it
      std::vector<uint32_t> moved;
      std::map<uint32_t, uint32_t> copied;  // source offset -> new offset
      for (uint32_t off : Values(S, E)) {
        if (const auto known = copied.find(off); known != copied.end()) {
          moved.push_back(known->second);
          continue;
        }
        int64_t link = -1;  // the next-directory field of the chain's last copy
        for (uint32_t at = off; at != 0 && !copied.count(at) && copied.size() < 1024;) {
          const uint32_t to = CopyIFD(S, at);
          if (to == 0) break;
          copied[at] = to;
          if (link < 0)
            moved.push_back(to);
          else
            fB.PutAt(link, to, 4);
          link = LastNextField;
          at = NextOf(S, at);
        }
      }
      return PutLongs(moved, O);
    }
    if (E.Tag == 519 || E.Tag == 520 || E.Tag == 521) {  // old-style JPEG tables: moved with the page
      std::vector<uint32_t> moved;
      for (uint32_t off : Values(S, E)) {
        int64_t length = 64;
        uint8_t counts[16];
        if (E.Tag != 519) {
          if (!S.Read(off, counts, 16)) return false;
          length = 16;
          for (uint8_t c : counts) length += c;
        }
        std::vector<uint8_t> table(static_cast<size_t>(length));
        if (!S.Read(off, table.data(), length)) return false;
        moved.push_back(static_cast<uint32_t>(fB.Pos()));
        fB.Append(table.data(), length);
      }
      return PutLongs(moved, O);
    }
    std::vector<uint8_t> data;
    if (!Data(S, E, data)) return false;
    if (data.size() <= 4) {
      O.Raw = true;
      if (!data.empty()) std::memcpy(O.RawValue, data.data(), data.size());
      return true;
    }
    fB.Align();
    O.Value = static_cast<uint32_t>(fB.Pos());
    fB.Append(data.data(), static_cast<int64_t>(data.size()));
    return true;
  }

  // The next-directory field of the directory at Offset (0 when unreadable).
  static uint32_t NextOf(const Source& S, uint32_t Offset) {
    uint8_t c[2], n[4];
    if (!S.Read(Offset, c, 2) || !S.Read(static_cast<int64_t>(Offset) + 2 + 12 * int64_t{S.U(c, 2)}, n, 4)) return 0;
    return S.U(n, 4);
  }

  bool PutLongs(const std::vector<uint32_t>& V, OutEntry& O) {
    if (V.empty()) return false;
    O.Type = ieTIFFLong;
    O.Count = static_cast<uint32_t>(V.size());
    if (V.size() == 1) {
      O.Value = V[0];
      return true;
    }
    fB.Align();
    O.Value = static_cast<uint32_t>(fB.Pos());
    for (uint32_t v : V) fB.Put(v, 4);
    return true;
  }

  // Copies the blocks that Offsets/Counts point at; their new offsets.
  std::vector<uint32_t> CopyBlocks(const Source& S, const std::vector<uint32_t>& Offsets,
                                   const std::vector<uint32_t>& Counts) {
    std::vector<uint32_t> moved;
    if (Offsets.size() != Counts.size()) return moved;
    std::vector<uint8_t> buf;
    for (size_t i = 0; i < Offsets.size(); ++i) {
      if (static_cast<int64_t>(Offsets[i]) + Counts[i] > S.Size) return {};
      buf.resize(Counts[i]);
      if (!S.Read(Offsets[i], buf.data(), Counts[i])) return {};
      moved.push_back(static_cast<uint32_t>(fB.Pos()));
      fB.Append(buf.data(), Counts[i]);
    }
    return moved;
  }

  // The directory at Offset with everything it points at, written with the
  // given extra entries replacing its own of the same tags; returns its new
  // position (0 on failure). Its next-directory field is written as 0 and
  // its position is in LastNextField.
  uint32_t CopyIFD(const Source& S, uint32_t Offset, const std::vector<OutEntry>* Replace = nullptr,
                   const std::set<uint16_t>* Remove = nullptr) {
    if (Offset == 0 || !fActive.insert(Offset).second || fActive.size() > 64) return 0;
    std::vector<Entry> entries = ReadEntries(S, Offset);
    std::vector<OutEntry> out;
    // Strips/tiles with their counts; JPEG interchange data.
    auto find = [&](auto pred) -> const Entry* {
      for (const Entry& e : entries)
        if (pred(e.Tag)) return &e;
      return nullptr;
    };
    const Entry* offs = find(IsOffsetTag);
    const Entry* cnts = find(IsCountTag);
    std::vector<uint32_t> moved;
    if (offs != nullptr && cnts != nullptr) moved = CopyBlocks(S, Values(S, *offs), Values(S, *cnts));
    const Entry* jif = find([](uint16_t t) { return t == 513; });
    const Entry* jifLen = find([](uint16_t t) { return t == 514; });
    std::vector<uint32_t> jifMoved;
    if (jif != nullptr && jifLen != nullptr) jifMoved = CopyBlocks(S, Values(S, *jif), Values(S, *jifLen));
    for (const Entry& e : entries) {
      if (Remove != nullptr && Remove->count(e.Tag)) continue;
      OutEntry o;
      o.Tag = e.Tag;
      if (IsOffsetTag(e.Tag)) {
        if (!PutLongs(moved, o)) continue;
      } else if (IsCountTag(e.Tag)) {
        if (moved.empty()) continue;
        if (!PutLongs(Values(S, e), o)) continue;
      } else if (e.Tag == 513) {
        if (!PutLongs(jifMoved, o)) continue;
      } else if (e.Tag == 514) {
        if (jifMoved.empty() || !PutLongs(Values(S, e), o)) continue;
      } else if (!CopyEntry(S, e, o)) {
        continue;
      }
      out.push_back(o);
    }
    if (Replace != nullptr) out.insert(out.end(), Replace->begin(), Replace->end());
    std::stable_sort(out.begin(), out.end(), [](const OutEntry& a, const OutEntry& b) { return a.Tag < b.Tag; });
    fB.Align();
    const auto at = static_cast<uint32_t>(fB.Pos());
    fB.Put(static_cast<uint32_t>(out.size()), 2);
    for (const OutEntry& o : out) {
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
    fActive.erase(Offset);
    return at;
  }

  int64_t LastNextField = 0;

 private:
  Builder& fB;
  std::set<uint32_t> fActive;  // directories being copied (cycles)
};

// The header and page offsets of the TIFF at Stream's position.
bool OpenSource(TStream* Stream, Source& S, std::vector<uint32_t>& Pages) {
  S.S = Stream;
  S.Base = Stream->Position();
  S.Size = Stream->Size() - S.Base;
  uint8_t h[8];
  if (!S.Read(0, h, 8)) return false;
  if (h[0] == 'I' && h[1] == 'I')
    S.Intel = true;
  else if (h[0] == 'M' && h[1] == 'M')
    S.Intel = false;
  else
    return false;
  uint32_t off = S.U(h + 4, 4);
  std::set<uint32_t> seen;
  while (off != 0 && seen.insert(off).second) {
    uint8_t c[2];
    if (!S.Read(off, c, 2)) break;
    Pages.push_back(off);
    uint8_t n[4];
    if (!S.Read(static_cast<int64_t>(off) + 2 + 12 * static_cast<int64_t>(S.U(c, 2)), n, 4)) break;
    off = S.U(n, 4);
  }
  return true;
}

// The header of the new file; the position of its first-directory field.
int64_t PutHeader(Builder& B) {
  // Byte by byte: GCC 12 takes a two-byte range insert into the empty
  // vector for an overflow (-Wstringop-overflow), wrongly.
  const uint8_t order = B.Intel() ? 'I' : 'M';
  B.Put(order, 1);
  B.Put(order, 1);
  B.Put(42, 2);
  const int64_t link = B.Pos();
  B.Put(0, 4);
  return link;
}

// Copies the pages of S that Keep says, chained from Link; page Special takes
// the replacement entries. Returns the pages written.
int32_t CopyPages(const Source& S, const std::vector<uint32_t>& Pages, const std::vector<bool>& Keep, int64_t Link,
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

bool WriteAll(TStream* Stream, const std::vector<uint8_t>& Data) {
  return Stream->Write(Data.data(), static_cast<int64_t>(Data.size())) == static_cast<int64_t>(Data.size());
}

}  // namespace

int32_t IERemoveTIFFPages(TStream* Stream, const std::vector<int32_t>& Indices) {
  const int64_t p0 = Stream->Position();
  Source S;
  std::vector<uint32_t> pages;
  if (!OpenSource(Stream, S, pages)) {
    Stream->SetPosition(p0);
    return 0;
  }
  std::vector<bool> keep(pages.size(), true);
  for (int32_t i : Indices)
    if (i >= 0 && static_cast<size_t>(i) < keep.size()) keep[static_cast<size_t>(i)] = false;
  Builder B(S.Intel);
  Copier C(B);
  const int32_t kept = CopyPages(S, pages, keep, PutHeader(B), -1, nullptr, nullptr, B, C);
  Stream->SetPosition(p0);
  Stream->SetSize(p0);
  WriteAll(Stream, B.Bytes());
  return kept;
}

int32_t IERemoveTIFFPage(TStream* Stream, int32_t Index) { return IERemoveTIFFPages(Stream, {Index}); }

bool IEInjectEXIFIntoTIFF(TStream* InStream, TStream* OutStream, const std::string& InFileName,
                          const std::string& OutFileName, int32_t PageIndex, TIOParamsVals& IOParams) {
  // The EXIF block of the parameters.
  const std::vector<uint8_t> block = IESaveEXIFToBuffer(IOParams, false);
  plat::TMemoryStream blockStream;
  blockStream.WriteBuffer(block.data(), static_cast<int64_t>(block.size()));
  blockStream.SetPosition(0);
  Source E;
  std::vector<uint32_t> blockPages;
  if (!OpenSource(&blockStream, E, blockPages) || blockPages.empty()) return false;
  // The target.
  std::unique_ptr<plat::TFileStream> file;
  TStream* in = InStream;
  if (in == nullptr) {
    try {
      file = std::make_unique<plat::TFileStream>(InFileName, plat::fmOpenRead);
    } catch (...) {
      return false;
    }
    in = file.get();
  }
  const int64_t p0 = in->Position();
  Source S;
  std::vector<uint32_t> pages;
  if (!OpenSource(in, S, pages) || PageIndex < 0 || static_cast<size_t>(PageIndex) >= pages.size()) {
    in->SetPosition(p0);
    return false;
  }
  static const uint16_t kTags[] = {271, 272, 306,   274,   282,   283,   296,   305,   315,   318,   531,  319,
                                   529, 532, 33432, 18246, 40091, 40092, 40093, 40094, 40095, 34665, 34853};
  const std::set<uint16_t> remove(std::begin(kTags), std::end(kTags));
  Builder B(S.Intel);
  Copier C(B);
  // The block's entries are copied into the new file first (their data land
  // before the pages), then the pages with page PageIndex taking them.
  const int64_t firstLink = PutHeader(B);
  std::vector<OutEntry> replace;
  for (const Entry& e : C.ReadEntries(E, blockPages[0])) {
    if (!remove.count(e.Tag)) continue;
    OutEntry o;
    if (C.CopyEntry(E, e, o)) replace.push_back(o);
  }
  CopyPages(S, pages, std::vector<bool>(pages.size(), true), firstLink, PageIndex, &replace, &remove, B, C);
  const std::vector<uint8_t>& out = B.Bytes();
  if (OutStream != nullptr) {
    if (OutStream == in) {
      OutStream->SetPosition(p0);
      OutStream->SetSize(p0);
    }
    return WriteAll(OutStream, out);
  }
  file.reset();
  // A file: written whole under a temporary name, then renamed over the
  // target, so an interrupted edit leaves the old file as it was.
  try {
    plat::WriteFileAtomic(OutFileName, out.data(), static_cast<int64_t>(out.size()));
  } catch (const plat::Exception&) {
    return false;
  }
  return true;
}

}  // namespace ie
