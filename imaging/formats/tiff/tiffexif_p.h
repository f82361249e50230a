// The TIFF reader's part of the EXIF tags that no field of the parameters
// record holds (tiffexif.cpp writes them back).
#pragma once

#include "imaging/formats/tiff/tiffifd.h"

namespace ie {

class TIOParamsVals;

// Replaces IOParams' other EXIF tags (TIEEXIFOtherTag) with those of the
// directories read: PrintIM from the primary directory, the tags of the EXIF
// directory and of the GPS directory that no field holds, and the whole
// interoperability directory the EXIF directory points at. Exif or GPS is
// nullptr when the block has no such directory. Each tag is kept up to 64
// KiB, and all of them up to the size of the stream.
void IEReadEXIFOtherTags(const TTIFFEnv& Primary, const TTIFFEnv* Exif, const TTIFFEnv* GPS, TIOParamsVals& IOParams);

}  // namespace ie
