// File utilities of input/output: counting and removing the images of
// multi-image files, the file type of an extension, making the two
// resolutions of an image equal, and the resolution block of the Photoshop
// image resources a JPEG file may carry.
#pragma once

#include <cstdint>
#include <string>

namespace ie {

class TIEBitmap;
class TIOParamsVals;
class TIEMarkerList;

// The file-type id registered for the extension (with or without its dot,
// any case); 0 when none.
int32_t IEFileTypeOfExtension(const std::string& Extension);

// The number of images in the file, by its extension: the page or frame
// count for TIFF, GIF, ICO, DCX, DICOM and HD Photo, 1 for another
// registered format (the file is not opened). A video or unregistered
// extension: the frames of the file opened as a media file, 0 when it is
// none.
int32_t IECountImagesInFile(const std::string& FileName);
// 0 for no such regular file, or one that holds no GIF or a damaged one;
// raises EFOpenError or EReadError (the file and the system's reason) when
// a file that is there cannot be opened or a read fails.
int32_t IECountGIFImages(const std::string& FileName);
// These raise when the file cannot be opened or read, also when the
// format's counter stopped at the failed read: never the pages before it.
int32_t IECountTIFFPages(const std::string& FileName);
int32_t IECountDCXPages(const std::string& FileName);
int32_t IECountICOImages(const std::string& FileName);

// Remove one frame or page from a file and return the pages or frames kept.
// The file is rewritten through a temporary file that replaces it only when
// the removal succeeded and left a page. A removal the format refuses
// (the only page; for GIF also a frame the file does not have, damage, no
// GIF) raises EWriteError naming the file and why; one without a reason
// (no TIFF) answers -1. The file stays as it was.
int32_t IERemoveGIFFileFrameW(const std::string& FileName, int32_t Index);
int32_t IERemoveTIFFFilePage(const std::string& FileName, int32_t Index);

// Releases the external format plug-ins (none is loaded in this build: the
// list is emptied and their registry entries removed).
void IEFreePlugins();

// The library default (IEDefaultImageDpiX / Y) for a resolution below 2
// dpi, which a file gives as "none": it becomes the image's working
// resolution only. EXIF fields that hold what the file stores in no unit
// (1/1 of unit "none", an aspect ratio) keep it, so an injection or a save
// of the same fields writes it back as it was.
void IEEnsureDefaultDPI(TIOParamsVals& Params);

// A new image (owned by the caller) whose resolutions are equal: the shorter
// side of Params' size follows the other side's resolution, and DpiX / DpiY
// are set through their setters. Filtered resamples into ie24RGB (Bitmap is
// converted to ie24RGB first when it is not), else nearest neighbour in
// Bitmap's format; the alpha channel is not carried over. Returns Bitmap
// itself when the resolutions are already equal, one of them is not
// positive or Bitmap is empty.
TIEBitmap* IEResampleToEqualDPI(TIEBitmap* Bitmap, TIOParamsVals* Params, bool Filtered);

// Writes DpiX / DpiY into the resolution resource (1005) of the Photoshop
// block of the APP13 markers (over as many segments as it takes, its
// resources walked by their sizes), in 16.16 fixed point with inch units,
// the segments keeping their sizes. Every step is bounds-checked: a damaged
// block is left as it is. True when the block was written.
bool IEUpdateAPP13Resolution(TIEMarkerList* Markers, int32_t DpiX, int32_t DpiY);

// Prepares JPEG_MarkerList of Params for a JPEG save, in this order: a TIFF
// page's image resources become the Photoshop block when the markers hold
// none; the Photoshop resolution block follows DpiX / DpiY; edited IPTC
// records (or records of a file without markers) replace the IPTC resource
// of the Photoshop block, whose other resources stay (the block over as
// many APP13 segments as it needs, as Photoshop splits it; other programs'
// APP13 segments stay); the input colour profile, when the image
// carries one (IEProfileToWrite) and the markers hold none, is added in
// APP2 chunks; with EXIF_HasEXIFData the first EXIF APP1 marker is replaced
// by a block of the fields (the installed EXIF writer's; none:
// ENotImplemented), Width and Height (the image's size; 0: unknown) standing
// for pixel dimensions the fields do not give; the first XMP APP1 marker is
// replaced by XMP_Info's packet (removed when XMP_Info is empty), split
// into a standard and an extended packet when it does not fit a segment
// (IEXMPJpegPayloads; the file's extension segments then replaced by the
// new ones). An EXIF block too large for a segment is left out, so the
// file stays valid; an XMP packet that cannot be split gives
// the reason (empty: all went in). The one place a JPEG save's metadata is
// prepared.
std::string IEPrepareJpegSaveMarkers(TIOParamsVals& Params, int32_t Width = 0, int32_t Height = 0);

// The alpha channel of a PSD layer placed on the merged image: Image's alpha
// channel becomes Image's size, 0 everywhere but where LayerAlpha lands with
// its top-left corner at (PosX, PosY). Offsets may be negative (a layer that
// starts left of or above the canvas): the part outside is cut off.
void IEPlaceLayerAlpha(TIEBitmap* Image, TIEBitmap* LayerAlpha, int32_t PosX, int32_t PosY);

}  // namespace ie
