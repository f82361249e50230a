// EXIF blocks of the parameters record: recognising the EXIF header of an
// APP1 payload and copying the EXIF part of one record into another.
#pragma once

#include <cstdint>

namespace ie {

class TIOParamsVals;

// True when Data holds "Exif" followed by a zero byte within its Length
// bytes (the header of an EXIF APP1 payload).
bool IEIsEXIFHeader(const void* Data, int32_t Length);

// Dest's EXIF part becomes a copy of Source's: the tag list, the thumbnail
// (only WithThumbnail; Dest's own is dropped either way then), every EXIF and
// GPS field and the maker note. The fields with side-effect setters
// (orientation, resolutions, the tagged fields) are copied through them, so
// DpiX / DpiY and TIFF_Orientation follow; Dest's EXIF_ImageDescription takes
// Source's TIFF_ImageDescription.
void IECopyEXIF(const TIOParamsVals* Source, TIOParamsVals* Dest, bool WithThumbnail);

}  // namespace ie
