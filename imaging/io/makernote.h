// TIETagsHandler: the maker note of an EXIF block (EXIF tag 37500), a
// directory of tags in a layout of the camera maker's.
//
// Reading recognises the maker's layout by the note's first bytes (the table
// in makernote.cpp: the signature, where the note's offsets count from,
// whether a TIFF header or a directory offset follows the signature, and the
// byte order; a maker's variants that differ after the bytes compared keep
// their own) and normalises the directory into Data(): a little-endian
// entry count, the 12-byte entries, then the out-of-line data of the entries
// back to back, each out-of-line value field holding the offset of its data
// in Data(). Multi-byte values are converted element by element, so the
// getters read every note the same way. A note of a maker not in the table
// that does not start with a directory has a layout that is not known.
//
// Writing: a note whose offsets count from its own start and whose byte
// order does not change is written back as read, every byte of it (what no
// entry points at, such as a maker's sub-directories, stays); others are
// produced again in their maker's layout and byte order, every offset
// recomputed for the place the note is written to. A note of unknown
// layout is carried over as it is.
//
// Untrusted notes: every length is computed in 64 bits and checked against
// the note; an entry whose data lies outside the note keeps count and value
// 0; a note that is too short, or whose directory has more than 256 entries
// or entries that do not fit, has no entries: it is kept as bytes when its
// offsets count from its own start, else the handler is left empty.
#pragma once

#include <cstdint>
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
// "MM" that stands 4 bytes before the signature's end).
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

class TIETagsHandler : public TObject {
 public:
  TIETagsHandler() = default;

  // Empties the handler.
  void Clear();
  // A copy of Source (the normalised directory, the raw note and the layout).
  void Assign(const TIETagsHandler* Source);

  // Reads a note of Size bytes at the stream's position. The stream's
  // positions are the offsets of the EXIF block (0 at its TIFF header), which
  // the notes that count from there need; LittleEndian is the EXIF block's
  // byte order. On any failure the handler is left empty.
  void ReadFromStream(TStream* Stream, int64_t Size, bool LittleEndian);
  // The same from bytes; NotePosition is the note's offset from the EXIF
  // block's TIFF header.
  void ReadFromBuffer(const uint8_t* Data, int64_t Size, bool LittleEndian, int64_t NotePosition);
  // Writes the note at the stream's position (an offset of the EXIF block
  // being written) for an EXIF block of that byte order; returns the bytes
  // written, or 0 (nothing written) for an empty handler or a note of more
  // than 65000 bytes.
  int32_t WriteToStream(TStream* Stream, bool LittleEndian = true) const;
  // The note's bytes for a note written at NotePosition; empty when
  // WriteToStream would write nothing.
  std::vector<uint8_t> WriteToBuffer(int64_t NotePosition, bool LittleEndian = true) const;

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
  // Reads the directory in the layout of fInfo; false when it cannot.
  bool Parse(const uint8_t* Note, int64_t Size, bool LittleEndian, int64_t NotePosition);
  // Whether the note's bytes are right wherever it goes (in an EXIF block
  // of that byte order).
  bool PlaceIndependent(bool ExifLittle) const;
  // The entry's bytes in fData (inline ones in the value field); nullptr
  // when they do not lie inside it.
  const uint8_t* Bytes(const Entry& E, int64_t& Length) const;

  std::vector<uint8_t> fUnparsed;
  std::vector<uint8_t> fData;
  std::vector<Entry> fEntries;
  TIEEXIFMakerNoteDeviceInfo fInfo;
  bool fBigEndian = false;
  int64_t fBase = 0;     // the base position B of notes with a TIFF header
  bool fOpaque = false;  // kept as bytes only (no directory read)
};

}  // namespace ie
