// Raw pixel buffers: pixels without a header, laid out as the bitmap the
// caller allocated (its size and pixel format) and the BMPRAW_ settings of
// the parameters describe; and the signature probes of the two metafile
// formats.
#pragma once

#include "imaging/io/ioparams.h"
#include "imaging/model/iebitmap.h"
#include "platform/core/streams.h"

namespace ie {

// Fills the caller's bitmap from the stream: BMPRAW_HeaderSize bytes are
// skipped; binary rows are IEBitmapRowLen(width, bits, BMPRAW_RowAlign) bytes
// (alignment 8, 16, 32 or 64 bits), or text samples (decimal or upper-case
// hexadecimal, any other character separating them; 1-bit pixels one sample
// each, 0 black and anything else white); channels interleaved, or one plane
// after the other for ie24RGB, ieCMYK and ie48RGB; BMPRAW_ChannelOrder for
// the colour channels. ie1g, ie8p, ie8g, ie16g, ie32f, ie24RGB, ieCMYK and
// ie48RGB are read; other formats, other alignments and data that end early
// set the abort flag (the rows read stay). Hexadecimal text for ie32f raises
// Exception "Format unsupported". Of the parameters only ImageCount is set
// (1, once the layout is accepted).
void IEDecodeBMPRAW(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress);

// Writes the bitmap by the same settings (no header; a longer stored row is
// padded with zeros). Text samples end with a line feed each; float samples
// are always decimal. The bitmap is not changed.
void IEEncodeBMPRAW(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress);

// The metafile signatures, read at the stream's position (restored). A
// stream too short for the bytes tested answers false.
bool IEDetectEMF(TStream* Stream);
bool IEDetectWMF(TStream* Stream);

void IEInstallRawPixelCodec();
void IERemoveRawPixelCodec();

}  // namespace ie
