// The TIFF reader: one page of a TIFF-structured stream into a bitmap and
// the parameters record (TIFF, EXIF, GPS, IPTC, XMP and ICC data of the
// page), and the EXIF blocks of camera files, which are TIFF structures too.
#pragma once

#include <cstdint>
#include <memory>

#include "imaging/model/pixelformats.h"
#include "platform/core/streams.h"

namespace ie {

class TIEBitmap;
class TIEMask;
class TIOParamsVals;

// Reads page IOParams.TIFF_ImageIndex (sub-image TIFF_SubIndex, tile
// TIFF_GetTile) of the TIFF structure at the stream's position.
//   Bitmap        the image; nullptr in parameters-only mode
//   PageCount     the number of directories of the chain
//   IOParams      nullptr: only the chain is walked (the page counter)
//   ParamsOnly    fill IOParams, decode nothing
//   AlphaChannel  a mask the caller gives, or empty: the reader creates one
//                 when the page has alpha, fills it and hands it back
//   BaseAtPosition  offsets count from the stream's position (else from 0)
//   IgnoreAlpha   no mask is created or filled
//   IsExifThumbnail  the page is an EXIF thumbnail: above 400 x 400 pixels
//                 it is refused, and the bitmap is cleared to black first
//   ExifRelative  the EXIF and GPS directories count from the page's base,
//                 and a page without an EXIF pointer is itself read as the
//                 EXIF directory (the EXIF block of a camera file)
// Failures set the abort flag of Progress; a first-directory offset of 0 and
// a page index outside the chain return without it. Never raises.
void IEDecodeTIFF(TIEBitmap* Bitmap, plat::TStream* Stream, int32_t& PageCount, TIOParamsVals* IOParams,
                  TProgressRec& Progress, bool ParamsOnly, std::unique_ptr<TIEMask>& AlphaChannel, bool BaseAtPosition,
                  bool IgnoreAlpha, bool IsExifThumbnail, bool ExifRelative);

// The number of pages of the TIFF structure at the stream's position.
int32_t IECountTIFFStreamPages(plat::TStream* Stream);

// Reads the EXIF block of an APP1 payload ("Exif", 0, 0, then a TIFF
// structure) into Params: the EXIF and GPS fields of IFD 0 (IFD 0 itself read
// as the EXIF directory when it has no EXIF pointer), EXIF_HasEXIFData, and
// the thumbnail of IFD 1 in EXIF_Bitmap, turned upright for the orientation,
// and, where Params holds no IPTC records, those of IFD 0's tag 33723.
// False, Params unchanged, unless Data begins with "Exif" and a zero byte.
bool IELoadEXIFFromBuffer(const void* Data, int32_t Length, TIOParamsVals& Params);

// The reader and probes installed into input/output's hooks.
void IEInstallTIFFCodec();
void IERemoveTIFFCodec();

}  // namespace ie
