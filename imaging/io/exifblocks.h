// EXIF blocks of the parameters record: recognising the EXIF header of an
// APP1 payload, the tags kept as read that no field holds, and copying the
// EXIF part of one record into another.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ie {

class TIOParamsVals;
class TIEBitmap;

// The directories of an EXIF block.
enum TIEEXIFDirectory : uint8_t {
  iexdPrimary,  // IFD 0, the primary image's
  iexdEXIF,     // the EXIF sub-directory (tag 34665)
  iexdGPS,      // the GPS directory (tag 34853)
  iexdInterop,  // the interoperability directory (tag 40965 of the EXIF one)
  iexdThumbnail  // IFD 1, the thumbnail's
};

// A tag of an EXIF block that no field of the parameters record holds (the
// interoperability index and version, the components configuration, the
// sensitivity type, PrintIM data ...), kept as the file had it so that a
// save writes it back: its type and count, and its Count x type-size bytes
// in little-endian order (multi-byte elements turned when the block was
// big-endian).
struct TIEEXIFOtherTag {
  TIEEXIFDirectory Directory = iexdEXIF;
  uint16_t Tag = 0;
  uint16_t Type = 0;
  uint32_t Count = 0;
  std::vector<uint8_t> Data;
  // Read from an EXIF block (a JPEG's or a camera file's) rather than from
  // a TIFF page's directories.
  bool FromExifBlock = false;
  bool operator==(const TIEEXIFOtherTag&) const = default;
};

// A tag that a field of the parameters record holds, as the block read
// stored it (type, count and bytes, little-endian as TIEEXIFOtherTag's, and
// the text of a UNICODE user comment too), with Print, what its fields held
// once read (IEEXIFFieldPrint). While the fields still print the same, a
// save writes the tag back as it was stored: an undefined rational 0/0, an
// unsigned rational of 2^31 or more, a rational stored as LONGs, a string
// of the count the camera gave come back as they were.
struct TIEEXIFStoredTag : TIEEXIFOtherTag {
  std::string Print;
  bool operator==(const TIEEXIFStoredTag&) const = default;
};

// What the fields that hold a tag of the directory say now, as text that
// two readings compare by; empty for a tag no field holds.
std::string IEEXIFFieldPrint(const TIOParamsVals& P, TIEEXIFDirectory Directory, uint16_t Tag);
// The GPS tags to write: those read or set through the setters, and those
// whose fields hold other than their unset value (stored without a setter);
// bit n for GPS tag n.
uint32_t IEEXIFGPSTagsGiven(const TIOParamsVals& P);
// Whether the GPS fields say something else than the GPS directory read
// (a tag changed, added or dropped), so that other copies of the position
// (XMP's) no longer agree with them.
bool IEEXIFGPSChanged(const TIOParamsVals& P);
// The XMP packet to save with P's EXIF: XMP_Info, without its exif:GPS
// properties once the GPS fields changed (IEEXIFGPSChanged). WithExtension
// (a file that holds XMP in one piece): merged first with the extended
// packet XMP_Info names when JPEG_MarkerList holds it whole
// (IEXMPMergedFromMarkers).
std::string IEXMPPacketForSave(const TIOParamsVals& P, bool WithExtension = false);
// Whether P holds first-directory EXIF tags (make, model, software, artist,
// date, copyright, chromaticities, Windows texts and rating, an orientation
// other than the usual): a file that has them but no EXIF directory gives
// them to the files saved from it.
bool IEHasPrimaryEXIFTags(const TIOParamsVals& P);
// Whether P holds values of the EXIF or GPS directory whatever its
// EXIF_HasEXIFData says (a comment, a GPS position, a listed tag, the dates
// of the picture, set on a record read from a file without EXIF): the
// blocks written from it then have those directories.
bool IEHasEXIFDirectoryFields(const TIOParamsVals& P);
// Whether an EXIF block written from P holds anything of P's: EXIF data, the
// fields above, first-directory tags or tags kept as read. An injection of
// a record without any leaves a file without an EXIF block.
bool IEHasEXIFToWrite(const TIOParamsVals& P);
// A digest of a bitmap's size, format and pixels (0 for none or an empty
// one): whether the EXIF thumbnail is still the one read.
uint64_t IEEXIFThumbnailCheck(TIEBitmap* Bitmap);

// True when Data holds "Exif" followed by a zero byte within its Length
// bytes (the header of an EXIF APP1 payload).
bool IEIsEXIFHeader(const void* Data, int32_t Length);

// Dest's EXIF part becomes a copy of Source's: the tag list, the GPS tags,
// the thumbnail (only WithThumbnail; Dest's own is dropped either way then,
// and the JPEG bytes read with it go with it), every EXIF and GPS field, the
// other tags kept, the tags as stored and the maker note. The fields with side-effect setters
// (orientation, resolutions, the tagged fields) are copied through them, so
// DpiX / DpiY and TIFF_Orientation follow. Each field comes from the same
// field of Source (a TIFF page's description reaches EXIF_ImageDescription
// through the TIFF reader, which stores tag 270 in both).
void IECopyEXIF(const TIOParamsVals* Source, TIOParamsVals* Dest, bool WithThumbnail);

}  // namespace ie
