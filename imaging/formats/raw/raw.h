// Camera RAW files: LibRaw decodes the camera's data; this codec sets its
// options, turns its linear 16-bit RGB into a bitmap through our tone curve,
// straightens Fuji's diagonal sensors, reads the metadata of TIFF-based and
// Canon CIFF files and can deliver the embedded preview instead.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "imaging/io/ioparams.h"
#include "imaging/model/iebitmap.h"
#include "platform/core/streams.h"

namespace ie {

// True when LibRaw identifies the camera file at the stream's position from
// its first kRAWProbeBytes bytes (the whole of any camera file LibRaw knows
// by its size alone); the position is restored.
inline constexpr int64_t kRAWProbeBytes = int64_t{64} << 20;
bool IEDetectRAW(TStream* Stream);

// Reads the camera file at the stream's position with the RAW_ options of
// IOParams. IsNativePixelFormat gives ie48RGB, otherwise ie24RGB. With
// RAW_GetExifThumbnail the embedded preview is delivered when there is one.
// With JPEG_Scale ioJPEG_AUTOCALC and Width x Height (a reduced load) the
// largest embedded preview is delivered, stored as it stands, when it
// covers that size, is smaller than the decode and has its shape
// (OriginalWidth and OriginalHeight say the decode's size).
// An unknown camera sets the abort flag.
void IEDecodeRAW(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress,
                 bool ParamsOnly);

// The CIFF (Canon CRW) metadata walk from the stream's position: description,
// make, model, firmware, owner, focal length, time of the shot, image size
// and rotation into the EXIF fields (EXIF_HasEXIFData set), the camera's
// records (settings, shot, focal length, sensor, serial number, firmware,
// owner) as the maker note, and the smallest embedded JPEG as the EXIF
// thumbnail. Heaps nest at most 8 deep; every directory, entry and text
// is checked against its heap and the stream. False (nothing changed) when
// the header is no CIFF header.
bool IEReadCIFFInfo(TStream* Stream, TIOParamsVals& IOParams);

// The camera's maker note that a DNG keeps in its private data
// (DNGPrivateData, IFD 0's tag 50740, of the TIFF structure at the stream's
// position) into EXIF_MakerNote: read at its place in the camera's own file
// and in that file's byte order, so that offsets counting from there lead
// to its data. True when there was one (EXIF_MakerNote untouched
// otherwise); the position is kept.
bool IEReadDNGMakerNote(TStream* Stream, TIOParamsVals& IOParams);
// The same from the private data's bytes: Note is read anew once a "MakN"
// chunk is met; true when it then holds a note.
bool IEReadDNGMakerNote(const uint8_t* Data, int64_t Size, TIETagsHandler& Note);

// Loads the largest JPEG a CIFF file embeds into Bitmap; true when one was
// decoded whole. Bitmap is not touched when there is none (or the file is
// no CIFF file).
bool IEExtractRAWJpeg(TIEBitmap* Bitmap, TStream* Stream);

// Straightens the diagonal image of a Fuji SuperCCD sensor in place (ie24RGB
// and ie48RGB). A first row without a non-black pixel, or one whose extent
// gives no output, leaves the bitmap as it is (false).
bool IEUnrotateFuji(TIEBitmap* Bitmap);

// Test hook: later loads of LibRaw use these names (none: the usual name
// again). Without the library no file is detected as a camera file and a
// read fails with "... is not available: ...".
void IESetRAWLibraryNamesForTest(std::vector<std::string> Names);

void IEInstallRAWCodec();
void IERemoveRAWCodec();

}  // namespace ie
