// The TIFF writer: one image as a page of a new little-endian TIFF or a page
// inserted into an existing one, the metadata-only directory that EXIF blocks
// are made of, and the EXIF and GPS directory writers.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "imaging/formats/tiff/tiffifd.h"
#include "imaging/model/pixelformats.h"
#include "platform/core/streams.h"

namespace ie {

class TIEBitmap;
class TIOParamsVals;

// The entries of one directory while it is built: out-of-line data go to the
// stream as soon as an entry is added (at the word-aligned position), only the
// 12-byte entries are held. Offsets count from Base, the stream position of
// the TIFF header, so a TIFF written inside a larger stream reads back as
// embedded TIFFs are read. A tag is added once: the first addition stands
// and later ones of the same tag write nothing (so tags kept as a file
// stored them go in first and the values built from fields skip them).
// Values are given little-endian (numbers as the machine holds them, data
// of a type element by element); a big-endian writer (LittleEndian false)
// turns each element of the out-of-line data it writes, the entries and
// their inline values into its order (the IPTC records and image resources
// stay bytes whatever type they are stored under), while Write puts bytes
// as they are.
class TIETIFFTagWriter {
 public:
  TIETIFFTagWriter(TStream* Stream, std::atomic<bool>* Aborting, int64_t Base = 0, bool LittleEndian = true)
      : fStream(Stream), fAborting(Aborting), fBase(Base), fLittle(LittleEndian) {}

  void AddLong(uint16_t Tag, uint32_t Value);
  void AddShort(uint16_t Tag, uint16_t Value);
  void AddByte(uint16_t Tag, uint8_t Value);
  void AddUndefined(uint16_t Tag, uint8_t Value);
  void AddShorts(uint16_t Tag, const std::vector<uint16_t>& Values);
  void AddLongArray(uint16_t Tag, const std::vector<uint32_t>& Values);
  void AddRational(uint16_t Tag, double Value);
  void AddRationals(uint16_t Tag, const std::vector<double>& Values);
  // SRATIONAL: signed numerator and denominator.
  void AddSRational(uint16_t Tag, double Value);
  // Empty: nothing; 1 to 4 characters inline without NUL; longer: with NUL.
  void AddString(uint16_t Tag, const std::string& Text);
  // Count = length, the first 4 bytes inline (even for an empty text).
  void AddInlineAscii(uint16_t Tag, const std::string& Text);
  void AddInlineBytes(uint16_t Tag, const std::string& Bytes);
  // UTF-8 text stored as UTF-16 LE units and a zero unit, type BYTE.
  void AddWideString(uint16_t Tag, const std::string& Utf8);
  // Out-of-line data of the given type and count (inline when 4 bytes or
  // fewer).
  void AddData(uint16_t Tag, uint16_t Type, uint32_t Count, const void* Data, int64_t Length);
  // An entry whose data the caller has written already.
  void AddEntry(uint16_t Tag, uint16_t Type, uint32_t Count, uint32_t Value);

  // Whether an entry of the tag has been added.
  bool Has(uint16_t Tag) const;
  // Writes a zero byte when the position is odd; the (even) position.
  int64_t Align();
  // Writes the directory at the aligned position (count, entries in
  // IETIFFEntryBefore's order, Next); returns its offset from Base.
  uint32_t WriteDirectory(uint32_t Next);
  // A stream position as an offset of the TIFF (from Base).
  uint32_t OffsetOf(int64_t Position) const { return static_cast<uint32_t>(Position - fBase); }
  // Writes Length bytes; true when they were all written. A short write
  // sets the abort flag and raises the stream's write error (its file and
  // the cause), as a stream that raises does.
  bool Write(const void* Data, int64_t Length);
  bool Aborting() const { return fAborting != nullptr && fAborting->load(); }
  TStream* Stream() const { return fStream; }
  int64_t Base() const { return fBase; }
  bool LittleEndian() const { return fLittle; }
  // A 32-bit number in the writer's byte order (a header's directory
  // offset, a link written afterwards).
  void PutNumber(uint8_t* At, uint32_t Value) const;
  std::vector<TTIFFTAG>& Entries() { return fEntries; }

 private:
  // Writes Length bytes of data of the tag's type (little-endian) in the
  // writer's order.
  void WriteData(uint16_t Tag, uint16_t Type, const void* Data, int64_t Length);

  TStream* fStream;
  std::atomic<bool>* fAborting;
  int64_t fBase;
  bool fLittle;
  std::vector<TTIFFTAG> fEntries;
};

// Writes Bitmap (or, with nullptr, a directory of metadata only) as a page.
// Not inserting: a new file at the stream's position; result 1. Inserting:
// the page goes before page IOParams.TIFF_ImageIndex (after the last page for
// an index beyond them or a negative one) of the TIFF at the stream's
// position; result the pages afterwards, 0 and the abort flag when the
// stream holds no TIFF. A little-endian file takes the page at its end; a
// big-endian one is rebuilt in its own byte order with the page (its samples
// written big-endian) among the others (IEInsertTIFFPage). Offsets count
// from the TIFF's header (the stream's position on entry). An empty bitmap
// is refused (abort flag and reason, nothing written), and so is a stream
// that raises and a page IETIFFPageRefusal names.
// The settings are resolved as docs/architecture/formats.md says (the
// TIFF writer's rules), and IOParams says afterwards what the page holds as
// a reader of it finds it: compression, photometric interpretation, bits
// and samples (the alpha sample counted), fill order, planar
// configuration, byte order and a JPEG page's colour space.
int32_t IEEncodeTIFF(TStream* Stream, bool Insert, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress);
// Why the writer does not make the page IOParams ask of Bitmap (a
// transparency mask page), or "".
std::string IETIFFPageRefusal(TIEBitmap* Bitmap, const TIOParamsVals& IOParams);

// What an EXIF directory is written for: the record's stored form (the
// fields as they are), a JPEG's EXIF block, a TIFF page or an EXIF block
// that goes into a TIFF structure of another's (an injection into a page,
// an HD Photo file). A file's gets the tags its kind requires when the
// fields give none (the EXIF and Flashpix versions and the colour space;
// for JPEG also the components configuration and the chroma positioning)
// and a TIFF's leaves out what only JPEG files hold (the components
// configuration, the interoperability index, the pixel dimensions and the
// compressed bits per pixel). A page and a JPEG block state a resolution
// (the picture's where the fields give none); a TIFF block only the
// fields'.
enum TIEEXIFTarget : uint8_t { ieetStore, ieetJPEG, ieetTIFF, ieetTIFFBlock };

// Whether a first-directory tag says how a page's picture is coded and laid
// out (its size, samples, compression, colours, strips or tiles): one kept
// as read goes back into a JPEG's block only while the picture is not coded
// anew (an injection), and never into a TIFF structure.
bool IEEXIFPageCodingTag(uint16_t Tag);

// The first-directory EXIF tags into List, the EXIF directory (with the
// interoperability directory of the other tags kept) and the GPS directory
// (when GPS tags were read or set), with their pointer tags. The other tags
// kept (TIEEXIFOtherTag) go back to their directories.
// LittleText: a UNICODE user comment's text little-endian (else big-endian,
// for a block that goes into a big-endian file). Tags still as read
// (TIEEXIFStoredTag) go in as they were stored; a TIFF page's directory
// leaves out what only a JPEG's holds (the pixel dimensions, the
// compressed bits per pixel).
// The maker note goes where IEPlaceMakerNote put it (NoteAt, its position
// from the TIFF header), else where TIETagsHandler::PlaceAt allows in the
// directory's data; a note it cannot place is left out, the reason in
// IOParams' EXIF_MakerNoteLeftOut.
void IEWriteTIFFEXIFDir(TIETIFFTagWriter& List, TIOParamsVals& IOParams, TIEEXIFTarget Target = ieetStore,
                        bool LittleText = true, bool WithMakerNote = true, int64_t NoteAt = -1);
// Whether IOParams' maker note stays in the DNG private data it was read
// from (that data goes into the directories written for Target as read):
// it is then written nowhere else, so that readers find it once.
bool IEMakerNoteStaysInPrivateData(const TIOParamsVals& IOParams, TIEEXIFTarget Target);
// Writes IOParams' maker note at List's stream position or up to MaxPadding
// zero bytes later, at the very place it was read from (from the TIFF
// header), where every offset it holds stays true whatever it counts from;
// a block writer calls it first, before anything takes that place. Returns
// the note's position, or -1 when it is not placed so (a note that moves
// freely, none, or a place already passed or too far).
int64_t IEPlaceMakerNote(TIETIFFTagWriter& List, const TIOParamsVals& IOParams, int64_t MaxPadding);
// The most zero bytes a writer puts in front of a maker note to keep it at
// the place it was read from.
constexpr int64_t IEMaxMakerNotePadding = 65536;
// The first-directory tags of the EXIF fields: those still as read as
// stored, then the resolution (the EXIF fields', or DpiX / DpiY where a
// TIFF page's picture has another or the fields none) and its unit, the
// description (Exif: the EXIF field's, else the page's), the orientation
// and chroma positioning (Exif only), make, model, software, artist, date,
// copyright, rating, Windows texts and chromaticities where given, and the
// other tags kept. Without EXIF a TIFF page and an EXIF block carry these.
void IEWriteTIFFPrimaryTags(TIETIFFTagWriter& List, TIOParamsVals& IOParams, TIEEXIFTarget Target, bool Exif);
// The GPS directory: the version (2.2 when none is given) and the GPS tags
// read or set (EXIF_GPSTags, and the fields holding other than their unset
// value), nothing at a default.
void IEWriteTIFFGPSDir(TIETIFFTagWriter& List, TIOParamsVals& IOParams);

// One row of PackBits into Out (appended).
void IEPackBitsEncodeRow(const uint8_t* Row, int64_t Length, std::vector<uint8_t>& Out);

// --- Editing TIFF streams ----------------------------------------------------
//
// The editors rebuild the file in memory and write it only when it is whole.
// A directory or block that several entries point at is copied once; a new
// file that would take more than four times the bytes of what went into it
// (64 KiB more), or pass 4 GB, is refused with plat::EWriteError naming the
// cause, the stream left as it was. So is an edit that would rebuild a camera
// raw file (CR2), whose header a TIFF's would replace; pages may be copied
// out of one.

// The most bytes an edit may write from inputs of InputBytes (the TIFF, and
// the page or EXIF block that goes into it).
int64_t IETIFFEditOutputLimit(int64_t InputBytes);
// Refuses (plat::EWriteError with the reason) to edit a TIFF whose header
// ("II" or "MM") gives a version other than 42: a BigTIFF (43) or another
// structure, which the editors would rebuild from misread fields.
void IECheckTIFFEditVersion(uint32_t Version);

// Removes the pages at the ascending Indices; the stream is rebuilt at its
// position with every kept page's strips, tiles, out-of-line data, EXIF, GPS
// and interoperability directories, sub-IFDs and JPEG interchange data
// relocated (strips and tiles whose byte counts run past the end of the
// stream cut there, as readers cut them; strips or tiles given without byte
// counts copied at the lengths readers take for them). Returns the pages
// kept; 0, stream unchanged, for no TIFF. Removing every page is refused.
int32_t IERemoveTIFFPages(TStream* Stream, const std::vector<int32_t>& Indices);
int32_t IERemoveTIFFPage(TStream* Stream, int32_t Index);

// Inserts the first page of the TIFF at Page's position (of either byte
// order) before page Index of the TIFF at Stream's position (after the last
// for an index beyond them or a negative one), rebuilding that TIFF in its
// own byte order with every page's data relocated. Uncompressed samples of
// 16, 24, 32 or 64 bits of the other byte order are swapped into Stream's;
// compressed ones are refused, unless SamplesInStreamOrder says the page was
// written with them in Stream's order already (copied as they are). Returns
// the pages afterwards; 0, streams unchanged, when either holds no TIFF.
int32_t IEInsertTIFFPage(TStream* Stream, TStream* Page, int32_t Index, bool SamplesInStreamOrder = false);

// Copies the EXIF fields of IOParams into page PageIndex of a TIFF (those of
// the 23 first-directory tags and the EXIF and GPS directories that the
// fields give; the page keeps the others of the 23, and its resolution unit
// when the fields give no resolution) and writes the whole file: from
// InStream to OutStream (either may be the other), or from the file
// InFileName to OutFileName through a temporary file renamed over it.
// False, nothing written, when the input is no TIFF or has no such page; an
// input that cannot be opened or read, and an output that cannot be written
// (a full disk, a read-only file), raise the error that names it and the
// cause.
bool IEInjectEXIFIntoTIFF(TStream* InStream, TStream* OutStream, const std::string& InFileName,
                          const std::string& OutFileName, int32_t PageIndex, TIOParamsVals& IOParams);

// --- EXIF and XMP blocks -------------------------------------------------------

// The EXIF block of Params (IFD 0, the EXIF and GPS directories, the
// thumbnail as IFD 1: a JPEG with its compression and place, as EXIF
// describes thumbnails, and the other tags IFD 1 had when read; the JPEG
// bytes read while the thumbnail is the one read), with the "Exif" 0 0
// header when WithHeader; its directories are those of a TIFF page
// (ieetTIFF), a UNICODE user comment in the order LittleText says.
std::vector<uint8_t> IESaveEXIFToBuffer(TIOParamsVals& Params, bool WithHeader, bool LittleText = true);
// The EXIF tags of the camera file at the stream's position and its smaller
// embedded image as the thumbnail. Always true; position kept.
bool IELoadRAWEXIF(TStream* Stream, TIOParamsVals& Params);
// The tags of page TIFF_ImageIndex of the TIFF structure at the stream's
// position; no thumbnail. Always true; position kept. Raises EOutOfMemory
// when memory ran out while the tags were read (what was read is partial).
bool IELoadEXIFFromTIFFStream(TStream* Stream, TIOParamsVals& Params);
// Offset from the position of the first TIFF header within 128 KB, or -1.
int64_t IEFindTIFFHeader(TStream* Stream);

// The EXIF block with header for a JPEG APP1 marker (directories of a JPEG,
// ieetJPEG): without the thumbnail when it would pass the marker's 65533
// bytes, then without the maker note too, empty when still too large.
// PixelsKept: for a JPEG whose picture stays as it is (an injection), whose
// primary directory then keeps the tags a camera stated of that picture's
// coding (YCbCrSubSampling), true of it still.
std::vector<uint8_t> IESaveEXIFToMarkerPayload(TIOParamsVals& Params, bool PixelsKept = false);

// The namespace identifier of XMP APP1 payloads (28 characters and a NUL).
extern const char kIEXMPHeader[29];
// The XMP packet inside an APP1 payload, or nullptr.
const uint8_t* IEFindXMPPacket(const void* Data, int32_t Length);
bool IELoadXMPFromBuffer(const void* Data, int32_t Length, TIOParamsVals& Params);
std::vector<uint8_t> IESaveXMPToBuffer(TIOParamsVals& Params);

}  // namespace ie
