#include "imaging/io/exifblocks.h"

#include <cstring>

#include "imaging/io/ioparams.h"
#include "imaging/model/iebitmap.h"

namespace ie {

bool IEIsEXIFHeader(const void* Data, int32_t Length) {
  // "Exif" and its terminating zero must lie inside the payload.
  static const char kHeader[5] = {'E', 'x', 'i', 'f', 0};
  return Data && Length >= 5 && std::memcmp(Data, kHeader, 5) == 0;
}

void IECopyEXIF(const TIOParamsVals* Source, TIOParamsVals* Dest, bool WithThumbnail) {
  if (!Source || !Dest || Source == Dest) return;
  Dest->fEXIF_Tags = Source->fEXIF_Tags;
  if (WithThumbnail) {
    Dest->fEXIF_Bitmap.reset();
    if (Source->fEXIF_Bitmap) Dest->fEXIF_Bitmap = std::make_unique<TIEBitmap>(Source->fEXIF_Bitmap.get());
  }
  // Fields with a side-effect setter go through it; the others are stored.
  for (const TIOParamsField& f : IEIOParamsFields()) {
    if (f.Family != iopfEXIF) continue;
    const bool viaSetter = f.Setter == iosMirrored || f.Setter == iosTagged;
    (viaSetter ? f.Set : f.Store)(*Dest, f.Get(*Source));
  }
  Dest->fEXIF_ImageDescription = Source->fTIFF_ImageDescription;
  Dest->fEXIF_WhitePoint = Source->fEXIF_WhitePoint;
  Dest->fEXIF_PrimaryChromaticities = Source->fEXIF_PrimaryChromaticities;
  Dest->fEXIF_YCbCrCoefficients = Source->fEXIF_YCbCrCoefficients;
  Dest->fEXIF_ReferenceBlackWhite = Source->fEXIF_ReferenceBlackWhite;
  Dest->fEXIF_ISOSpeedRatings = Source->fEXIF_ISOSpeedRatings;
  // The GPS tags of the source, not those the setters above marked.
  Dest->fEXIF_GPSTags = Source->fEXIF_GPSTags;
  Dest->fEXIF_OtherTags = Source->fEXIF_OtherTags;
  Dest->fEXIF_MakerNote->Assign(Source->fEXIF_MakerNote.get());
}

}  // namespace ie
