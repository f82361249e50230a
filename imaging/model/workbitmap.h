// TIEWorkBitmap: a bare pixel buffer for the image processor's resampling and
// filter passes, with typed row and pixel accessors. Rows are bottom-up and
// padded to 32 bits: row r (0 = top) starts at Bits + RowLen x (Height - 1 - r).
//
// Allocating again with the same width, height and bit count keeps the
// memory and its content, so a filter can reuse one buffer across passes.
// The accessors do not check their row and column: the caller keeps them
// inside the bitmap and picks the bit count that matches the accessor (8 for
// bytes, 24 for TRGB, 32 for Singles and integers, 64 for doubles, 1 for bits).
#pragma once

#include <cstdint>

#include "imaging/model/pixelformats.h"

namespace ie {

class TIEWorkBitmap : public TObject {
 public:
  // Allocates when width and height are both positive.
  TIEWorkBitmap(int32_t BmpWidth, int32_t BmpHeight, int32_t BmpBitCount);
  ~TIEWorkBitmap() override;

  // Nothing when the geometry is the current one and memory is held;
  // otherwise frees the memory and takes RowLen x Height new bytes,
  // zero-filled. When memory is short or the size cannot be held, Bits is
  // nullptr (no exception): callers test it.
  void AllocateBits(int32_t BmpWidth, int32_t BmpHeight, int32_t BmpBitCount);
  // Frees the memory; every field becomes 0.
  void FreeBits();

  int32_t Width() const { return fWidth; }
  int32_t Height() const { return fHeight; }
  int32_t BitCount() const { return fBitCount; }
  // Rowlen and GetScanline (lower-case l) are the work bitmap's own names;
  // the bitmap classes spell theirs RowLen and GetScanLine.
  int64_t Rowlen() const { return fRowLen; }
  void* Bits() const { return fBits; }

  // The start of row Row (nullptr when there is no memory).
  void* GetScanline(int32_t Row) const { return RowStart(Row); }
  uint8_t* GetPByte(int32_t Row, int32_t Col) const { return RowStart(Row) + Col; }
  PRGB GetPRGB(int32_t Row, int32_t Col) const {
    return reinterpret_cast<PRGB>(RowStart(Row) + 3 * static_cast<int64_t>(Col));
  }
  float* GetPSingle(int32_t Row, int32_t Col) const {
    return reinterpret_cast<float*>(RowStart(Row) + 4 * static_cast<int64_t>(Col));
  }
  int32_t* GetPInteger(int32_t Row, int32_t Col) const {
    return reinterpret_cast<int32_t*>(RowStart(Row) + 4 * static_cast<int64_t>(Col));
  }
  double* GetPDouble(int32_t Row, int32_t Col) const {
    return reinterpret_cast<double*>(RowStart(Row) + 8 * static_cast<int64_t>(Col));
  }
  // Sets (Value non-zero) or clears pixel Col of a 1-bit row, the leftmost
  // pixel of a byte being its most significant bit.
  void SetBit(int32_t Row, int32_t Col, int32_t Value);

 private:
  uint8_t* RowStart(int32_t Row) const {
    if (!fBits) return nullptr;
    return fBits + fRowLen * (static_cast<int64_t>(fHeight) - 1 - Row);
  }

  int32_t fWidth = 0;
  int32_t fHeight = 0;
  int32_t fBitCount = 0;
  int64_t fRowLen = 0;
  uint8_t* fBits = nullptr;  // owned; freed by FreeBits
};

}  // namespace ie
