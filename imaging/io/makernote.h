// TIETagsHandler: the maker note of an EXIF block (EXIF tag 37500), a
// directory of tags in a layout of the camera maker's.
//
// Reading recognises the maker's layout by the note's first bytes (the table
// in makernote.cpp: the signature, where the note's offsets count from,
// whether a TIFF header or a directory offset follows the signature, and the
// byte order; a maker's variants that differ after the bytes compared keep
// their own), or, for a maker not in the table, finds the note's directory
// near its start and tells where its offsets count from by where they land.
// The directory is normalised into Data(): a little-endian entry count, the
// 12-byte entries, then the out-of-line data of the entries back to back,
// each out-of-line value field holding the offset of its data in Data().
// Multi-byte values are converted element by element, so the getters read
// every note the same way. A note whose byte order follows the EXIF block's
// is read in the other order when its directory reads only so (a note
// carried into a block of the other order, as writers that keep notes
// unchanged leave it).
//
// Carrying: a note's offsets may reach beyond its declared length (previews
// and the makers' sub-directories that cameras store after the note, or
// before it). Reading from the EXIF block keeps the note together with
// everything its offsets reach, at their distances, byte for byte; written
// elsewhere, that whole span moves as one and, where the offsets count from
// the EXIF block's header, every offset of the note and of the
// sub-directories and previews it points at is moved by the distance (a
// Canon note whose offsets count from a shifted base, as its trailing TIFF
// footer tells, is set right, its footer with it). A note is never turned
// into another byte order: a note whose entries follow the EXIF block's
// order reads right only in a block of its order, which BlockOrder names
// for the block writers. A note of unknown layout whose offsets cannot be
// told is carried over as it is. The pointers of a preview stored past the
// block (after a JPEG's end) leave the note, unless the caller names the
// bytes past the block the new file keeps (SetTrailer): they then lead to
// where the preview lands.
//
// Untrusted notes: every length is computed in 64 bits and checked against
// the block; an entry whose data lies outside the block keeps count and
// value 0 in Data(); a note that is too short, or whose directory has more
// than 256 entries or entries that do not fit, has no entries: it is kept as
// bytes when its offsets count from its own start, else the handler is left
// empty. The reading follows at most a few sub-directories, and the span
// kept is bounded.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/core/object.h"
#include "platform/core/streams.h"

namespace ie {
using namespace plat;

// What a maker note's offsets count from.
enum TIEMakerNoteBase : uint8_t { iemnAbsolute, iemnTIFFHeader };
// What follows the signature: nothing, an 8-byte TIFF header, or the 32-bit
// little-endian offset of the directory from the start of the note.
enum TIEMakerNoteHeader : uint8_t { iemnNONE, iemnTIFF, iemnIFDOFFSET };
// The byte order of the note's directory (ieboFromSignature: the "II" or
// "MM" the signature holds at its layout's place).
enum TIEMakerNoteByteOrder : uint8_t {
  ieboFromEXIF,
  ieboFromTIFFHeader,
  ieboLittleEndian,
  ieboBigEndian,
  ieboFromSignature
};

// One maker's layout.
struct TIEEXIFMakerNoteDeviceInfo {
  std::string signature;  // the bytes the note starts with
  TIEMakerNoteBase base = iemnAbsolute;
  TIEMakerNoteHeader headerType = iemnNONE;
  uint8_t TIFFHeader[8] = {};  // byte order, 42, directory offset
  TIEMakerNoteByteOrder byteOrder = ieboFromEXIF;
};

// The EXIF block a note is read from: Size bytes, of which Read delivers
// Count bytes at Position (offsets from the block's TIFF header); false
// when they do not lie inside it.
struct TIEMakerNoteSource {
  int64_t Size = 0;
  std::function<bool(int64_t Position, uint8_t* Out, int64_t Count)> Read;
  // Whether the block is the whole file (a TIFF's): nothing lies past it,
  // so an entry whose data its offset places outside holds none, and Carry
  // writes it with count and value 0, as it reads, rather than leading into
  // whatever bytes a new file has there.
  bool WholeFile = false;
};

// The bytes after a JPEG's image data that an injection copies unchanged
// (a preview a maker note points at past the EXIF block may lie there):
// Data reads the file being injected into, positions from the old EXIF
// block's header (as the note's offsets count); the bytes from From on are
// copied, and land By bytes further on as the new block's offsets count.
struct TIEMakerNoteTrailer {
  TIEMakerNoteSource Data;
  int64_t From = 0;
  int64_t By = 0;
};

class TIETagsHandler : public TObject {
 public:
  TIETagsHandler() = default;

  // Empties the handler.
  void Clear();
  // A copy of Source (the normalised directory, the raw note, what it
  // carries and the layout).
  void Assign(const TIETagsHandler* Source);

  // Reads the note of NoteSize bytes at NotePosition of Block;
  // LittleEndian is the EXIF block's byte order. On any failure the handler
  // is left empty.
  void ReadFromBlock(const TIEMakerNoteSource& Block, int64_t NotePosition, int64_t NoteSize, bool LittleEndian);
  // The note a DNG keeps in its private data (DNGPrivateData, the first
  // directory's tag 50740): "Adobe" and a zero byte, then chunks of a
  // 4-byte name and a big-endian 32-bit length; the "MakN" chunk holds the
  // camera file's byte order ("II" or "MM"), the note's offset in that
  // file's EXIF block (big-endian) and the note, read at that place so that
  // offsets counting from the block's header lead to its data. The handler
  // is read anew once such a chunk is met; true when it then holds a note,
  // which FromDNGPrivateData() then says.
  bool ReadFromDNGPrivateData(const uint8_t* Data, int64_t Size);
  // Whether the note was read from a DNG's private data: a TIFF page that
  // keeps that data keeps the note there, never beside it as a MakerNote
  // tag.
  bool FromDNGPrivateData() const { return fFromPrivateData; }
  // The same for a note of Size bytes at the stream's position: the
  // stream's positions are the offsets of the EXIF block (0 at its TIFF
  // header), which the notes that count from there need.
  void ReadFromStream(TStream* Stream, int64_t Size, bool LittleEndian);
  // The same from the note's bytes alone (nothing beyond them is known);
  // NotePosition is the note's offset from the EXIF block's TIFF header.
  void ReadFromBuffer(const uint8_t* Data, int64_t Size, bool LittleEndian, int64_t NotePosition);
  // The bytes to write for the note going to NotePosition of an EXIF block
  // (see Carrying): the note and what its offsets reach, Lead bytes of them
  // before the note's first byte, so that they go to NotePosition - Lead;
  // the entry's count stays UnparsedDataLength(). Empty for an empty
  // handler or a span beyond MaxCarried() bytes.
  std::vector<uint8_t> Carry(int64_t NotePosition, int64_t& Lead) const;
  // The note's bytes for a note written at NotePosition (what Carry gives
  // from the note's first byte on); empty when nothing is written or the
  // note passes 65000 bytes. LittleEndian (the block's order) does not
  // change them: a note keeps its own byte order.
  std::vector<uint8_t> WriteToBuffer(int64_t NotePosition, bool LittleEndian = true) const;
  // Writes WriteToBuffer's bytes at the stream's position (an offset of the
  // EXIF block being written); returns the bytes written, or 0.
  int32_t WriteToStream(TStream* Stream, bool LittleEndian = true) const;
  // The most bytes Carry gives, and how many of them come before the note.
  static int64_t MaxCarried();
  int64_t CarriedLead() const { return fNoteAt; }
  // The note's position in the block it was read from (an offset from its
  // TIFF header): where its offsets stay true whatever they count from.
  int64_t ReadPosition() const { return fReadAt; }
  // Whether Carry to another place keeps every offset of the note true: its
  // layout is known and every offset it holds was found (those of
  // sub-directories stored as UNDEFINED data included). A note of unknown
  // layout, or with data that read as a directory no pointer tag names,
  // is not: it goes back only where it was.
  bool Relocatable() const { return fRelocatable; }
  // Whether the note moves without any offset changing (its offsets count
  // from its own start or header, or it has none).
  bool MovesFreely() const { return fRelocatable && fFixups.empty() && fFooterAt < 0 && fShift == 0; }
  // Where the note goes in a block being written whose first free position
  // (from its header) is Earliest: a note that moves freely goes there (at
  // an even place); another at its read position while that lies no more
  // than MaxPadding bytes on (the bytes between left to the caller to fill);
  // else a relocatable one goes to Earliest. -1, with the reason in Why,
  // when none of these can be: the note is left out rather than written
  // with offsets that no longer lead to its data.
  int64_t PlaceAt(int64_t Earliest, int64_t MaxPadding, std::string* Why) const;
  // The entries of the note's own directory that Carry leaves out (the
  // pointers of a preview stored past the block).
  int32_t EntriesLeftOut() const;
  // Whether the note points at a preview past the block it was read from.
  bool PointsPastTheBlock() const { return !fPastTheBlock.empty(); }
  // The bytes past the block that the file written keeps (see
  // TIEMakerNoteTrailer; nullptr: none, the default): Carry then sets the
  // pointers of a preview that lies among them (a JPEG there, whole) to
  // where it lands instead of leaving them out. The caller keeps Trailer
  // alive until it sets nullptr again.
  void SetTrailer(const TIEMakerNoteTrailer* Trailer) { fTrailer = Trailer; }
  // Whether every preview the note points at past the block follows the
  // trailer set (none set: false), so Carry leaves no entry out.
  bool FollowsTheTrailer() const { return fTrailer != nullptr && Cleared().empty(); }
  // Keeps the bytes of each preview the note points at past the block that
  // File holds whole (a JPEG there; at most MaxCarried() bytes with the
  // rest): File reads the file the block came from (a JPEG's bytes after
  // its image data), positions as the block's offsets count. Carry then
  // writes them after what it carries and sets their pointers to where they
  // land, unless they follow a trailer set. Whether the note holds any.
  bool HoldPreviews(const TIEMakerNoteSource& File);
  bool HoldsPreviews() const;
  // The previews held, laid out as they lay in the file read: the bytes
  // from the first one's place (From, as the block's offsets count) to the
  // last one's end, zeros between them. A file that appends these bytes
  // where From then lands, set as the trailer (see TIEMakerNoteTrailer),
  // holds each preview where the note's pointers lead. Empty when none is
  // held or they lie more than MaxCarried() bytes apart.
  std::vector<uint8_t> HeldSpan(int64_t& From) const;
  // Holds, as HoldPreviews does, each preview the note points at inside
  // the block that ends what Carry gives (a JPEG, nothing else of the note
  // among its bytes; as a re-save writes one, after the rest): Carry then
  // gives the same bytes, while the preview can be set aside or placed
  // past the block like one held from there (a JPEG's EXIF segment too
  // small for it). Whether any was taken.
  bool HoldPreviewsWithin();
  // Whether Carry writes the previews held (true, the default); false
  // leaves them aside, their entries out, as for a preview not held (a
  // block that cannot hold them, or a first try at following a trailer).
  void SetCarryHeld(bool Carry) { fCarryHeld = Carry; }

  // Whether the handler holds a note (with entries, or kept as bytes).
  bool HasNote() const { return !fUnparsed.empty() || !fData.empty(); }
  // The note exactly as read (empty when none).
  const uint8_t* UnparsedData() const { return fUnparsed.empty() ? nullptr : fUnparsed.data(); }
  int64_t UnparsedDataLength() const { return static_cast<int64_t>(fUnparsed.size()); }
  // The normalised directory (see above); empty when nothing was read.
  const std::vector<uint8_t>& Data() const { return fData; }
  // The layout recognised for the note.
  const TIEEXIFMakerNoteDeviceInfo& MakerInfo() const { return fInfo; }
  // Whether the note was read big-endian.
  bool ReadBigEndian() const { return fBigEndian; }
  // The byte order the EXIF block a note goes into must have for the note
  // to read as stored: for a note whose entries follow the block's order
  // (a layout that names none of its own, or one not known), the order its
  // directory was read in, or, where no directory was read, that of the
  // block it came from (ieboLittleEndian or ieboBigEndian); ieboFromEXIF
  // (any order) for a note that names its own order, and for none.
  TIEMakerNoteByteOrder BlockOrder() const;
  // Rebuilds the entry list from Data().
  void Update();

  // The entries (the getters answer 0, empty or the default when the tag is
  // absent or the index outside the entry).
  int32_t TagsCount() const { return static_cast<int32_t>(fEntries.size()); }
  bool TagExists(int32_t Tag) const { return Find(Tag) != nullptr; }
  // The entry's element count.
  int32_t TagLength(int32_t Tag) const;
  // The first element as an integer (BYTE, SHORT, LONG and their signed
  // forms; rationals truncated).
  int32_t GetInteger(int32_t Tag) const { return GetIntegerIndexed(Tag, 0); }
  int32_t GetIntegerIndexed(int32_t Tag, int32_t Index) const;
  // Numerator over denominator (a denominator 0 counts as 1).
  double GetRational(int32_t Tag, double DefaultValue) const { return GetRationalIndexed(Tag, 0, DefaultValue); }
  double GetRationalIndexed(int32_t Tag, int32_t Index, double DefaultValue) const;
  std::vector<int32_t> GetIntegerArray(int32_t Tag) const;
  // The entry's bytes (count x element size).
  std::vector<uint8_t> GetRawData(int32_t Tag) const;
  // The text, cut at its first zero byte.
  std::string GetString(int32_t Tag) const;
  // The text held in the value field (up to 4 bytes), cut at its first zero.
  std::string GetMiniString(int32_t Tag) const;

 private:
  struct Entry {
    uint16_t Tag;
    uint16_t Type;
    uint32_t Count;
    uint32_t Value;  // inline bytes (little-endian) or offset in fData
  };
  const Entry* Find(int32_t Tag) const;
  // Reads the note's directory from Block (fInfo and fUnparsed set); false
  // when it cannot.
  bool Parse(const TIEMakerNoteSource& Block, int64_t NoteAt, bool LittleEndian);
  // The entry's bytes in fData (inline ones in the value field); nullptr
  // when they do not lie inside it.
  const uint8_t* Bytes(const Entry& E, int64_t& Length) const;

  std::vector<uint8_t> fUnparsed;
  std::vector<uint8_t> fData;
  std::vector<Entry> fEntries;
  TIEEXIFMakerNoteDeviceInfo fInfo;
  bool fBigEndian = false;
  // Whether the note's entries follow the block's byte order, and that
  // order in the block read.
  bool fFollowsBlock = false;
  bool fReadLittle = true;
  // What is carried (see Carrying): the span of the EXIF block read, where
  // the note starts in it, the positions in it of the 32-bit offsets that
  // move with the note (in the note's byte order), the note's position
  // when read, what its offsets were off by (a shifted base), and the
  // position of a Canon footer's offset (-1: none).
  std::vector<uint8_t> fCarried;
  int64_t fNoteAt = 0;
  std::vector<int64_t> fFixups;
  bool fFixupsLittle = true;
  int64_t fReadAt = 0;
  int64_t fShift = 0;
  int64_t fFooterAt = -1;
  bool fRelocatable = false;
  // The directories (their positions in fCarried) and entries of pointers
  // to a preview stored past the block (after a JPEG's end), left out.
  std::vector<std::pair<int64_t, int64_t>> fCleared;
  int64_t fMainDirAt = -1;  // the note's directory in fCarried
  // Those previews: the directory and entries (start, length: the same
  // entry where it holds the preview as its data) in fCarried, the
  // preview's place in the block read and its length.
  struct TPastTheBlock {
    int64_t Dir, Start, Length, At, Bytes;
  };
  std::vector<TPastTheBlock> fPastTheBlock;
  // The previews the note points at inside the block (the directory in
  // fCarried; At and Bytes as for those past it), whose bytes no other
  // value of the note shares.
  std::vector<TPastTheBlock> fWithin;
  // Their bytes where HoldPreviews kept them (one item each; empty: not
  // held), and whether Carry writes them.
  std::vector<std::vector<uint8_t>> fHeld;
  bool fCarryHeld = true;
  // Whether Carry writes the preview of fPastTheBlock[Index] held.
  bool Carried(size_t Index) const;
  // Whether the preview lies whole among the trailer's bytes (a JPEG).
  bool Follows(const TPastTheBlock& P) const;
  // fCleared without the entries of the previews that follow the trailer.
  std::vector<std::pair<int64_t, int64_t>> Cleared() const;
  int64_t fBase = 0;  // what a relative note's offsets count from, from its start
  const TIEMakerNoteTrailer* fTrailer = nullptr;
  bool fFromPrivateData = false;
};

// Leaves a note's held previews aside (SetCarryHeld(false)) while it lives.
class TIEHeldPreviewsAside {
 public:
  explicit TIEHeldPreviewsAside(TIETagsHandler* Note) : fNote(Note) {
    if (fNote != nullptr) fNote->SetCarryHeld(false);
  }
  ~TIEHeldPreviewsAside() {
    if (fNote != nullptr) fNote->SetCarryHeld(true);
  }
  TIEHeldPreviewsAside(const TIEHeldPreviewsAside&) = delete;
  TIEHeldPreviewsAside& operator=(const TIEHeldPreviewsAside&) = delete;

 private:
  TIETagsHandler* fNote;
};

}  // namespace ie
