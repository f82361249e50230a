// The TIFF reader's part of the EXIF tags that no field of the parameters
// record holds (tiffexif.cpp writes them back).
#pragma once

#include "imaging/formats/tiff/tiffifd.h"

namespace ie {

class TIOParamsVals;

// Replaces IOParams' other EXIF tags (TIEEXIFOtherTag) with those of the
// directories read that no field holds: the primary directory's (but those
// of the file's layout and, in a TIFF page rather than an EXIF block
// (ExifBlock), those the page's fields hold and those of its picture's
// coding), the EXIF and GPS directories', and the whole interoperability
// directory the EXIF directory points at (unless that pointer leads back to
// a directory read). Exif or GPS is nullptr when the block has no such
// directory. Each tag is kept up to 64 KiB, and all of them up to the size
// of the stream.
void IEReadEXIFOtherTags(const TTIFFEnv& Primary, const TTIFFEnv* Exif, const TTIFFEnv* GPS, TIOParamsVals& IOParams,
                         bool ExifBlock);

// Replaces IOParams' tags as stored (TIEEXIFStoredTag) with the tags of the
// directories read that its fields hold, each with what the fields hold now
// (call it once the fields are filled). Exif is the directory the EXIF
// fields were read from (the primary one of an EXIF block without an EXIF
// directory), nullptr when none; GPS likewise. ExifBlock: the directories
// of an EXIF block, whose tags of a TIFF page's fields are other tags.
void IEReadEXIFStoredTags(const TTIFFEnv& Primary, const TTIFFEnv* Exif, const TTIFFEnv* GPS, TIOParamsVals& IOParams,
                          bool ExifBlock);

// The tags of an EXIF block's thumbnail directory (IFD 1) that describe the
// thumbnail rather than hold it, kept as other tags of iexdThumbnail, and
// its JPEG bytes (513 and 514) into IOParams' thumbnail as read, with Check
// the digest of what was decoded from them (0 for nothing).
void IEReadEXIFThumbnailTags(const TTIFFEnv& Thumbnail, TIOParamsVals& IOParams, uint64_t Check);

// Whether a UNICODE user comment's text of N bytes is little-endian UTF-16:
// the block's order, unless the other order reads plainly better (writers
// that put little-endian text into big-endian blocks).
bool IEUnicodeCommentLittle(const uint8_t* Text, size_t N, bool BlockLittle);
// Turns N bytes of UTF-16 text into the other byte order.
void IESwapUnicodeText(uint8_t* Text, size_t N);

}  // namespace ie
