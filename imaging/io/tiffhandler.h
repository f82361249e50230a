// TIETIFFHandler: a TIFF file editor. It loads every page (directory) of a
// TIFF with all its tags and all the data they point at (strips, tiles, JPEG
// interchange data, out-of-line values, and the EXIF, GPS and
// interoperability directories as nested tag lists), lets the caller insert,
// delete, exchange and move pages, read, add, change, copy and delete tags,
// and writes a complete new TIFF without decoding or re-encoding any image.
//
// Tags keep the byte order of the file they came from (GetValueRAW hands out
// the bytes as stored) and a page's image data is kept per element of its
// offset tag (StripOffsets with StripByteCounts, TileOffsets with
// TileByteCounts, JPEGInterchangeFormat with its length, and the two image
// planes of an HD Photo file), so writing only has to lay the blocks out
// again and point the offsets at them.
//
// Reading untrusted files goes through the structure reader the page
// editor of the TIFF codec uses too (tiffcore.h), so both follow one rule:
// every offset and length is checked against the stream in 64 bits (data
// beyond the stream is dropped or cut, and the paired byte counts follow),
// an offset tag and its byte-count tag must have the same number of
// elements (strips or tiles given without byte counts take the lengths
// readers take for them), and the chain of directories stops at any
// directory seen before. A block of data or a sub-directory that several
// entries or pages point at is read once and held once (and written once,
// every entry pointing at it); the bytes read and the directory entries held
// are limited by the stream's size, and a stream that would pass either
// limit is refused whole rather than read in part, with EReadError saying
// why. Only classic TIFF (version 42) and HD Photo (444) structures are
// read: a BigTIFF (43) is refused so too. Pages of the other byte order are
// not mixed into an editor: inserting them answers false.
//
// Page and tag indexes count from 0. A page index beyond the last gives the
// value in brackets in the comments below; a negative one raises EListError.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "platform/core/object.h"
#include "platform/core/streams.h"

namespace ie {
using namespace plat;

class TRedarAzIO;
class TIETagsHandler;

// TIFF field types.
enum TIETagType : uint8_t {
  ttUnknown,
  ttByte,
  ttAscii,
  ttShort,
  ttLong,
  ttRational,
  ttSByte,
  ttUndefined,
  ttSShort,
  ttSLong,
  ttSRational,
  ttFloat,
  ttDouble
};

// A tag's value: nothing (an unknown type), an integer, a float or a text.
using TIETagValue = std::variant<std::monostate, int64_t, double, std::string>;

class TIETIFFHandler : public TObject {
 public:
  // An empty editor: little-endian, version 42.
  TIETIFFHandler();
  // Then ReadFile / ReadStream.
  explicit TIETIFFHandler(const std::string& FileName);
  explicit TIETIFFHandler(TStream* Stream);
  ~TIETIFFHandler() override;

  // Deletes every page.
  void FreeData();
  // False when the file does not exist or is no TIFF; raises as ReadStream
  // (the message naming the file).
  bool ReadFile(const std::string& FileName);
  // FreeData, then the pages of the TIFF at the stream's position (its
  // offsets count from there); false, no page held, unless it starts with
  // "II" or "MM". A version the editor does not read and a structure that
  // would pass the reading limits raise EReadError with the reason, no page
  // held.
  bool ReadStream(TStream* Stream);
  // The pages of another TIFF inserted from PageIndex on (appended for an
  // index at or beyond the count); false or EReadError, nothing inserted, as
  // for ReadStream, and false when the other file's byte order differs from
  // that of the pages held.
  bool InsertTIFFStream(TStream* Stream, int32_t PageIndex);
  bool InsertTIFFFile(const std::string& FileName, int32_t PageIndex);
  // An image of any readable format, loaded through an input/output
  // component and saved as a one-page TIFF in the editor's byte order (a
  // JPEG keeps JPEG compression), inserted at PageIndex. A missing file
  // answers false; a picture that cannot be loaded raises EReadError with
  // the cause (a failed read: the file and the system's reason; else the
  // load's error), nothing inserted.
  bool InsertPageAsStream(TStream* Stream, int32_t PageIndex);
  bool InsertPageAsFile(const std::string& FileName, int32_t PageIndex);
  // The image of an input/output component or of an image view (false for
  // any other object, or a view without an image), saved as a one-page TIFF
  // and inserted at PageIndex.
  bool InsertPageAsImage(TObject* Viewer, int32_t PageIndex);
  // An empty page at PageIndex (appended when outside the pages); its index.
  int32_t InsertPage(int32_t PageIndex = -1);
  // The same, with every tag of SourcePage of Source copied into it. A
  // source of the other byte order gives no page (-1) to an editor holding
  // pages; an empty editor takes the source's byte order.
  int32_t InsertPage(int32_t PageIndex, TIETIFFHandler* Source, int32_t SourcePage);
  void DeletePage(int32_t PageIndex);
  void ExchangePage(int32_t Index1, int32_t Index2);
  void MovePage(int32_t CurIndex, int32_t NewIndex);

  int32_t GetPagesCount() const { return static_cast<int32_t>(fPages.size()); }
  int32_t GetTagsCount(int32_t PageIndex) const;  // (0)
  int32_t GetTagCode(int32_t PageIndex, int32_t TagIndex) const;  // (-1)
  TIETagType GetTagType(int32_t PageIndex, int32_t TagIndex) const;  // (ttUnknown)
  int32_t GetTagLength(int32_t PageIndex, int32_t TagIndex) const;  // element count (0)
  int32_t GetTagLengthInBytes(int32_t PageIndex, int32_t TagIndex) const;  // (0)
  // The index of the first tag with that code; -1 when none.
  int32_t FindTag(int32_t PageIndex, int32_t TagCode) const;
  // The English name of the tag's code, "Unknown" for codes without one.
  std::string GetTagDescription(int32_t PageIndex, int32_t TagIndex) const;
  // Removes the tag with all its data.
  void DeleteTag(int32_t PageIndex, int32_t TagIndex);
  // Changes the code; sub-directory and image-data offset tags keep theirs.
  void ChangeTagCode(int32_t PageIndex, int32_t TagIndex, int32_t NewCode);

  // Element ArrayIndex: BYTE, ASCII and UNDEFINED unsigned 8-bit, SHORT and
  // SSHORT unsigned 16-bit, LONG and SLONG 32-bit, SBYTE signed 8-bit, 0 for
  // other types (and for an element outside the tag).
  int32_t GetInteger(int32_t PageIndex, int32_t TagIndex, int32_t ArrayIndex) const;
  // RATIONAL and SRATIONAL (a denominator 0 counts as 1), FLOAT, DOUBLE; 0
  // otherwise.
  double GetFloat(int32_t PageIndex, int32_t TagIndex, int32_t ArrayIndex) const;
  // The tag's bytes as text, ending at its last non-zero byte.
  std::string GetString(int32_t PageIndex, int32_t TagIndex) const;
  TIETagValue GetValue(int32_t PageIndex, int32_t TagIndex, int32_t ArrayIndex) const;
  // The stored bytes of element ArrayIndex, in the file's byte order;
  // nullptr outside the tag.
  const uint8_t* GetValueRAW(int32_t PageIndex, int32_t TagIndex, int32_t ArrayIndex) const;
  // Replaces (or adds) the tag with one value: integers of the type's size,
  // rationals as value x 10000 / 10000, floats, or (ttAscii) the text with a
  // terminating zero. ttUnknown and ttUndefined take an integer as one byte.
  // Numbers given as text ("72.5", also "72,5") and numbers stored as text
  // (1.5 as "1.5") do not depend on the C library's locale.
  void SetValue(int32_t PageIndex, int32_t TagCode, TIETagType TagType, const TIETagValue& Value);
  // Replaces (or adds) the tag with DataNum elements from Buffer, which is in
  // the file's byte order (nullptr: zeros).
  void SetValueRAW(int32_t PageIndex, int32_t TagCode, TIETagType TagType, int32_t DataNum, const void* Buffer);
  // Copies a tag with all its data from another editor of the same byte
  // order; nothing otherwise, or when an index is out of range.
  void CopyTag(int32_t SrcPageIndex, int32_t SrcTagIndex, TIETIFFHandler* Source, int32_t DstPageIndex);
  // Writes the tag's data alone into a new file (a sub-directory as a
  // directory at the start of the file).
  void SaveTagToFile(int32_t PageIndex, int32_t TagIndex, const std::string& FileName) const;

  // Writes every page (Page outside the pages) or only Page as a new TIFF;
  // the file is written to a temporary name and renamed over FileName, so a
  // failure leaves an existing file as it was. An editor without pages
  // writes nothing (EWriteError): a TIFF holds at least one directory.
  // Every page of a camera raw file read (CR2) is written with its header's
  // raw mark and the new place of the page that header points at; once that
  // page is deleted the file is a plain TIFF and the mark goes too.
  // A maker note goes as the EXIF injection takes it: with everything its
  // offsets reach, kept where it was read from or moved with its offsets
  // set right; one that can be neither is left out (its offsets would lead
  // elsewhere), the reason in MakerNoteLeftOut.
  void WriteFile(const std::string& FileName, int32_t Page = -1) const;
  void WriteStream(TStream* Stream, int32_t Page = -1) const;
  // Why the last write left a maker note out (empty when none was).
  const std::string& MakerNoteLeftOut() const { return fNoteLeftOut; }

  bool LittleEndian() const { return !fBigEndian; }
  uint16_t Version() const { return fVersion; }
  void SetVersion(uint16_t v) { fVersion = v; }

  struct TTag;
  using TPage = std::vector<TTag>;
  // Bytes that entries share: read once, never changed, written once.
  using TBlock = std::shared_ptr<const std::vector<uint8_t>>;

 private:
  // Name: the file's, for a refusal's message ("" for a stream).
  bool ReadPages(TStream* Stream, int32_t PageIndex, bool Insert, const std::string& Name);
  TPage& PageAt(int32_t PageIndex);
  const TPage* PageOrNull(int32_t PageIndex) const;
  const TTag* TagOrNull(int32_t PageIndex, int32_t TagIndex) const;
  bool InsertTIFFBytes(TStream* Tiff, int32_t PageIndex);
  bool SavePage(TRedarAzIO& IO, TStream* Tiff) const;

  bool fBigEndian = false;
  uint16_t fVersion = 42;
  std::vector<std::unique_ptr<TPage>> fPages;
  // A camera raw file (CR2) read: the four bytes its header adds after the
  // TIFF's ("CR" and a version) and the page its header points at (nullptr
  // once deleted). Writing every page keeps them, so the file stays one.
  bool fCameraRaw = false;
  uint8_t fRawMark[4] = {};
  const TPage* fRawPage = nullptr;
  mutable std::string fNoteLeftOut;
};

// One tag: the entry (code, type, count and the 4 value bytes as stored) and
// what it points at.
struct TIETIFFHandler::TTag {
  uint16_t Code = 0;
  uint16_t Type = 0;
  uint32_t Count = 0;
  uint8_t Value[4] = {};
  TBlock Data;                               // out-of-line data (count x size bytes)
  bool IsSub = false;                        // a sub-directory (or the SubIFDs)
  std::shared_ptr<const TPage> Sub;          // its tags (shared by the entries pointing at it)
  // SubIFDs (tag 330): every directory its elements and their chains of
  // next directories lead to, each once; the directory each one's
  // next-directory field leads to (-1: none); and the directory of each
  // element of the tag.
  std::vector<std::vector<TTag>> SubIFDs;
  std::vector<int32_t> SubNext, SubList;
  bool IsImageData = false;                  // an image-data offset tag
  std::vector<TBlock> Blocks;                // its blocks, one per element
  // Strips of an old-style JPEG page that lie inside its JPEG interchange
  // data: their offsets from its start, so that they are written pointing
  // into it rather than as copies (empty otherwise).
  std::vector<uint32_t> InJpeg;
  // The maker note (EXIF tag 37500) as read from the file, with what its
  // offsets reach: written where its offsets stay true (see WriteStream).
  std::shared_ptr<const TIETagsHandler> Note;
};

}  // namespace ie
