// What the GIF reader, writer and editing share: byte reads, sub-block walks,
// the coders in effect, and the frame the writers prepare (work image, colour
// table, index array).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "imaging/formats/codecframe.h"
#include "imaging/io/formatregistry.h"
#include "imaging/io/ioparams.h"
#include "imaging/model/iebitmap.h"
#include "platform/core/streams.h"

namespace ie::gifdetail {

using plat::TStream;

inline uint16_t GetU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline void PutU16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

// One byte; false at the end of the stream.
inline bool ReadByte(TStream* Stream, uint8_t& B) { return Stream->Read(&B, 1) == 1; }
// Exactly Count bytes (the rest zeroed when fewer are there); false when short.
inline bool ReadFull(TStream* Stream, void* Buffer, int64_t Count) {
  return IECodecReadZeroFilled(Stream, Buffer, Count) == Count;
}

// Skips sub-blocks up to and including the zero length byte. False when a
// sub-block runs past the end of the stream or the stream ends before the
// zero byte (the position is then at the end).
bool SkipSubBlocks(TStream* Stream);
// Copies sub-blocks up to and including the zero length byte to Out. False
// when the input ends first; the bytes that were there are copied.
bool CopySubBlocks(TStream* In, TStream* Out);

// The coders in effect: IOParams' own, else the process-wide hooks.
inline TGIFLZWDecompFunc DecoderOf(const TIOParamsVals& P) {
  return P.GIF_LZWDecompFunc() ? P.GIF_LZWDecompFunc() : IEGIFLZWDecoderHook;
}
inline TGIFLZWCompFunc EncoderOf(const TIOParamsVals& P) {
  return P.GIF_LZWCompFunc() ? P.GIF_LZWCompFunc() : IEGIFLZWEncoderHook;
}

// A frame ready to code: Bits per pixel, the table (Bits entries in red,
// green, blue order), the index array (Width x Height plus 9 spare bytes)
// and the transparent index written in the control extension.
struct TGIFFrame {
  int32_t Bits = 8;
  int32_t Width = 0, Height = 0;
  uint8_t Table[256 * 3] = {};
  std::vector<uint8_t> Indices;
  int32_t TranspIndex = 0;
  int32_t BackgroundIndex = 0;
};

// Prepares Bitmap as a frame at IOParams.BitsPerSample bits. A bitmap with
// alpha sets IOParams.GIF_FlagTranspColor. ForInsert keeps a many-coloured
// image at 8 bits when 1 bit is asked for (the single-frame writer converts
// it to black and white). False (abort flag set) when the image is empty or
// too large.
bool PrepareFrame(TIEBitmap* Bitmap, TIOParamsVals& IOParams, bool ForInsert, TProgressRec& Progress,
                  TGIFFrame& Frame);

// The graphic control extension of a prepared frame (8 bytes).
void PutControlExtension(const TGIFFrame& Frame, const TIOParamsVals& IOParams, uint8_t* Out);
// The image descriptor of a prepared frame (10 bytes) with the packed byte.
void PutDescriptor(const TGIFFrame& Frame, const TIOParamsVals& IOParams, uint8_t Packed, uint8_t* Out);

}  // namespace ie::gifdetail
