// The coders of a GIF frame's image data: the decoder and two encoders, a
// string-table LZW encoder and a run-length encoder that emits a valid code
// stream from runs of equal pixels without a string table. They fit the hook
// types TGIFLZWDecompFunc and TGIFLZWCompFunc that input/output declares, and
// the GIF reader and writers reach them only through those hooks.
//
// All three work on an index array of Width x Height bytes, rows top to
// bottom in image order (an interlaced frame's rows are coded in the four
// passes 0, 8, 16 ...; 4, 12 ...; 2, 6 ...; 1, 3 ...), and read or write the
// "image data" block: the initial code size byte, data sub-blocks (a length
// byte 1-255 and that many bytes) and a zero length byte. Codes are packed
// least significant bit first, 3 to 12 bits wide.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/core/streams.h"

namespace ie {

// Reads the image data block at the stream's position into FData (Width x
// Height bytes). Success leaves the stream after the block's zero length
// byte; a rejected block (code size outside 2..9, a code beyond the next free
// code, an end code right after a clear code with data left) leaves it where
// it was, which is how callers see the failure. Pixels decoded before the
// failure stay. A stream that goes on coding with a full table keeps the
// table until a clear code (a "deferred clear"). Data that end early leave
// the pixels they never reach at 0; decoding stops once the frame is full.
void IEDecompressGIFLZW(plat::TStream* Stream, int32_t Height, int32_t Width, bool Interlaced, char* FData);

// The decoder over code bytes already gathered from their sub-blocks: the
// result of IEDecompressGIFLZW without the stream (true when accepted).
bool IEDecodeGIFLZWCodes(const uint8_t* Data, size_t Size, int32_t CodeSize, int32_t Height, int32_t Width,
                         bool Interlaced, uint8_t* FData);

// The string-table encoder: code size BitsPerPixel (2 for 1), a hash table of
// 5003 slots, a clear code when the table's 4096 codes are used.
void IECompressGIFLZW(plat::TStream* Stream, int32_t Height, int32_t Width, bool Interlaced, char* FData,
                      int32_t BitsPerPixel);

// The run-length encoder: each run of equal pixels becomes literal codes and
// codes of runs the decoder's table holds at that moment; its state is a few
// integers. The application writes every GIF with it.
void IECompressGIFRLE(plat::TStream* Stream, int32_t Height, int32_t Width, bool Interlaced, char* FData,
                      int32_t BitsPerPixel);

}  // namespace ie
