// EXIF blocks of the parameters record: recognising the EXIF header of an
// APP1 payload, the tags kept as read that no field holds, and copying the
// EXIF part of one record into another.
#pragma once

#include <cstdint>
#include <vector>

namespace ie {

class TIOParamsVals;

// The directories of an EXIF block.
enum TIEEXIFDirectory : uint8_t {
  iexdPrimary,  // IFD 0, the primary image's
  iexdEXIF,     // the EXIF sub-directory (tag 34665)
  iexdGPS,      // the GPS directory (tag 34853)
  iexdInterop   // the interoperability directory (tag 40965 of the EXIF one)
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
  bool operator==(const TIEEXIFOtherTag&) const = default;
};

// True when Data holds "Exif" followed by a zero byte within its Length
// bytes (the header of an EXIF APP1 payload).
bool IEIsEXIFHeader(const void* Data, int32_t Length);

// Dest's EXIF part becomes a copy of Source's: the tag list, the GPS tags,
// the thumbnail (only WithThumbnail; Dest's own is dropped either way then),
// every EXIF and GPS field, the other tags kept and the maker note. The fields with side-effect setters
// (orientation, resolutions, the tagged fields) are copied through them, so
// DpiX / DpiY and TIFF_Orientation follow; Dest's EXIF_ImageDescription takes
// Source's TIFF_ImageDescription.
void IECopyEXIF(const TIOParamsVals* Source, TIOParamsVals* Dest, bool WithThumbnail);

}  // namespace ie
