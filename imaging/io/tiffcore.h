// The TIFF structure as both TIFF editors read it and lay it out again: the
// page editor of the TIFF codec (imaging/formats/tiff/tiffedit.cpp), which
// rebuilds a file directory by directory, and TIETIFFHandler
// (tiffhandler.h), which holds every page in memory. One rule for each
// part, so a rule mended once holds in both:
//
// - the header: byte order, the structures edited (classic TIFF, and HD
//   Photo for the handler; a BigTIFF is refused with the reason) and the
//   mark a camera raw file (CR2) adds after it;
// - directories: their entries read only where the file holds them, every
//   read counted against a budget of a few times the file's size and every
//   entry against what the file can hold, so that directories pointing at
//   the same bytes over and over are refused rather than read on and on;
//   the chain of pages, each directory once;
// - image data: each offset tag with its byte-count tag, the blocks cut
//   where the file ends (as readers cut them) and, for strips or tiles given
//   without byte counts, the lengths readers take for them; old-style JPEG
//   tables;
// - the new file's bytes, in its byte order, never past a limit (at most
//   4 GB, where 32-bit offsets end).
//
// A refusal calls the editor's own function (TIETIFFRefuse), which raises
// the editor's error with the reason.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "platform/core/streams.h"

namespace ie {
using namespace plat;

// The IFD field type: a LONG offset of a directory.
inline constexpr uint16_t kIETIFFTypeIFD = 13;
inline constexpr uint16_t kIETIFFSubIFDs = 330;
inline constexpr uint16_t kIETIFFMakerNote = 37500;

// Bytes of one element of a field type: the one table of the TIFF readers
// and editors (TIFF, EXIF blocks, HD Photo containers). 0 for a type none
// of them knows (a reader cannot place its values).
int64_t IETIFFTypeBytes(uint16_t Type);
// The same for the editors, which copy an entry of an unknown type as bytes:
// 1 for the unknown ones.
int64_t IETIFFFieldSize(uint16_t Type);
// The EXIF, GPS and interoperability directory pointers.
bool IETIFFIsSubDirectory(uint16_t Tag);
// The order of the entries of a directory written: by ascending tag, and
// the entries of a type classic TIFF readers do not know (0, as cameras pad
// their directories with zeroed entries, or above 13) after all the
// others, in the order they came: such an entry first makes readers take
// the whole directory for corrupt. For a stable sort.
bool IETIFFEntryBefore(uint16_t TagA, uint16_t TypeA, uint16_t TagB, uint16_t TypeB);

// An image-data offset tag and its byte-count tag.
struct TIETIFFDataPair {
  uint16_t Offsets, Counts;
};
// Those of a structure of Version: strips, tiles, JPEG interchange data;
// for HD Photo (444) also its image and alpha planes.
const std::vector<TIETIFFDataPair>& IETIFFDataPairs(uint16_t Version);
// The pair Tag belongs to (as offsets or counts); nullptr for none.
const TIETIFFDataPair* IETIFFDataPairOf(uint16_t Tag, uint16_t Version);

// Empty when Version is a structure the editors rebuild (42, and 444 with
// HDPhoto), else why not.
std::string IETIFFVersionRefusal(uint32_t Version, bool HDPhoto = false);

// Raises the editor's error with Why; never returns.
using TIETIFFRefuse = void (*)(const std::string& Why);

// A directory entry as stored: the value field's bytes in the file's order.
struct TIETIFFEntry {
  uint16_t Tag = 0, Type = 0;
  uint32_t Count = 0;
  uint8_t Value[4] = {};
};

// A block of image data (a strip, tile, JPEG interchange data): its offset,
// its length cut to what the file holds, and whether it ran past the end.
struct TIETIFFExtent {
  uint32_t Offset = 0;
  uint32_t Length = 0;
  bool PastEnd = false;
};

// A TIFF to read: the stream from the header's position to its end.
class TIETIFFSource {
 public:
  // The header at Stream's position: false when it is not "II" or "MM" (the
  // stream's position is then undefined). A version the editors do not
  // rebuild (see IETIFFVersionRefusal) is refused.
  bool Open(TStream* Stream, TIETIFFRefuse Refuse, bool HDPhoto = false);

  TStream* S = nullptr;
  bool Intel = true;
  int64_t Base = 0;  // offsets count from here
  int64_t Size = 0;  // bytes from Base
  uint16_t Version = 42;
  uint32_t FirstIFD = 0;
  // A camera raw file (CR2): the four bytes after the TIFF header ("CR" and
  // a version) and the offset of its raw page.
  bool CameraRaw = false;
  uint8_t RawMark[4] = {};
  uint32_t RawIFD = 0;
  // The samples of its strips are in the other byte order already (the
  // byte order of the file they go into).
  bool SamplesSwapped = false;

  // Count bytes at Offset; false when they lie outside the file. Reads past
  // the budget are refused.
  bool Read(int64_t Offset, void* Buffer, int64_t Count) const;
  // An unsigned number of N bytes in the file's byte order.
  uint32_t U(const uint8_t* p, int N) const;
  // The entries of the directory at Offset; none when they lie outside the
  // file. A directory read again costs its entries once.
  std::vector<TIETIFFEntry> ReadEntries(uint32_t Offset) const;
  // The next-directory field of the directory at Offset (0 when unreadable).
  uint32_t NextOf(uint32_t Offset) const;
  // The elements of a SHORT, LONG or IFD entry as numbers (read where they
  // lie); none for another type or data outside the file.
  std::vector<uint32_t> Values(const TIETIFFEntry& E) const;
  // The chain of pages from the header, each directory once, ending at one
  // that does not start inside the file.
  std::vector<uint32_t> Pages() const;
  // The blocks an image-data offset tag points at: with its byte counts (of
  // as many elements; none otherwise), cut where the file ends; without
  // them (Counts null), the lengths readers take: uncompressed, the rows
  // (or the tile) the directory's size and samples make, compressed, up to
  // the tag's next block, the last to the file's end.
  std::vector<TIETIFFExtent> Extents(const std::vector<TIETIFFEntry>& Dir, const TIETIFFEntry& Offsets,
                                     const TIETIFFEntry* Counts) const;
  // The length of an old-style JPEG table (519 quantisation: 64 bytes; 520,
  // 521 Huffman: 16 counts and their values) at Offset; -1 when unreadable.
  int64_t JpegTableLength(uint16_t Tag, uint32_t Offset) const;
  [[noreturn]] void Refuse(const std::string& Why) const;

 private:
  TIETIFFRefuse fRefuse = nullptr;
  mutable int64_t fBudget = 0;   // bytes still to be read
  mutable int64_t fEntries = 0;  // directory entries still to be read
  mutable std::set<uint32_t> fDirectories;
};

// The new file's bytes in its byte order, never more than a limit.
class TIETIFFBuilder {
 public:
  TIETIFFBuilder(bool Intel, int64_t Limit, TIETIFFRefuse Refuse);
  std::vector<uint8_t>& Bytes() { return fOut; }
  bool Intel() const { return fIntel; }
  // The position of the next byte: an offset of the new file (below 4 GB,
  // as the limit keeps it).
  uint32_t Pos() const { return static_cast<uint32_t>(fOut.size()); }
  // A zero byte when the position is odd.
  void Align();
  void Put(uint32_t V, int N);
  void PutAt(int64_t At, uint32_t V, int N);
  void PutBytesAt(int64_t At, const uint8_t* p, int64_t n);
  void Append(const uint8_t* p, int64_t n);
  void AppendZeros(int64_t n);
  // The header: byte order, version 42, a first-directory field of 0 whose
  // position is answered.
  int64_t PutHeader();

 private:
  // Refuses n more bytes past the limit.
  void Room(int64_t n) const;

  bool fIntel;
  int64_t fLimit;
  TIETIFFRefuse fRefuse;
  std::vector<uint8_t> fOut;
};

}  // namespace ie
