// TfIOPreviews: the modal "Parameters preview" form where the user chooses
// how an image is saved in JPEG, TIFF, GIF, BMP, PCX, PNG, TGA or JPEG 2000
// while seeing the source beside the result of those parameters and the
// uncompressed and compressed sizes. It edits a working copy
// (previewrules.h) and writes the caller's record only on OK or Apply.
#pragma once

#include <cstdint>

#include "imaging/io/formatregistry.h"

namespace ie {

class TRedarAzIO;
class TRedarAzMIO;

// The save-parameters dialog of a multi-image component: image Index (-1:
// image 0, the result going to every image) shown with Pages; true when
// confirmed.
bool IEDoPreviewsOfMIO(TRedarAzMIO& MIO, int32_t Index, TPreviewParams Pages);

}  // namespace ie
