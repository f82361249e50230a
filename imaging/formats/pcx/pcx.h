// PCX images (reader and writer) and DCX, the multi-page container of PCX
// pages (probe, page count, page reader, page insertion).
#pragma once

#include <cstdint>

#include "imaging/io/ioparams.h"
#include "imaging/model/iebitmap.h"
#include "platform/core/streams.h"

namespace ie {

// Reads the PCX image of Size bytes (header included) at the stream's
// position: 1, 2, 4 or 8 bits a pixel in one plane, 1 bit in 2 to 4 planes
// (palette indices), 8 bits in 3 planes (red, green, blue) or 4 (and alpha,
// into the bitmap's alpha channel); raw or run-length lines, a run going on
// into the next line. 1 bit in one plane gives ie1g, the others ie24RGB.
// A refused header (not PCX, an unknown layout, a line shorter than the
// width needs, an empty window) or data that end before the image set the
// abort flag; the rows decoded stay.
void IEDecodePCX(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, int64_t Size, TProgressRec& Progress,
                 bool ParamsOnly);

// Writes a PCX image of 1 bit (BitsPerSample 1 or a two-colour image), 4 or
// 8 bits (palettes from the quantizer) or 24 bits in three planes, by
// BitsPerSample x SamplesPerPixel; PCX_Compression chooses run-length lines.
void IEEncodePCX(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress);

// True when the stream holds the DCX magic and every page offset of its
// table lies inside the stream; position restored.
bool IEDetectDCX(TStream* Stream);
// The number of pages in the table (the magic is not tested); position
// restored.
int32_t IECountDCXStreamPages(TStream* Stream);
// Reads page DCX_ImageIndex (clamped to the pages; ImageIndex becomes the
// page read, ImageCount the number of pages). A stream that is not DCX or has
// no page sets the abort flag.
void IEDecodeDCX(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress,
                 bool ParamsOnly);
// Rebuilds the DCX held by the stream (from its start; an empty stream makes
// a new one) with the bitmap as a new page before page DCX_ImageIndex (after
// the last page for an index beyond them or a negative one). Answers the
// pages afterwards; 0 and the abort flag when the stream is not DCX or the
// page cannot be written (the stream is then left as it was).
int32_t IEInsertDCXPage(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress);

void IEInstallPCXCodecs();
void IERemovePCXCodecs();

}  // namespace ie
