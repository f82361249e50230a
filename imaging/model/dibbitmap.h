// TIEDibbitmap: a 1- or 24-bit bitmap whose rows are a device-independent
// bitmap the platform can draw on. The pixels live in a platform TBitmap
// (bottom-up rows padded to 32 bits); its canvas (HDC) draws straight into
// them, while the library reads and writes the rows through the
// TIEBaseBitmap interface like any other bitmap.
//
// Layout: Bits is the start of the block, which is the bottom row; row r
// (0 = top) starts at Bits + RowLen x (Height - 1 - r). In a 1-bit bitmap 0 is
// black and 1 white.
#pragma once

#include <cstdint>
#include <memory>

#include "imaging/model/basebitmap.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"

namespace ie {

class TIEDibbitmap : public TIEBaseBitmap {
 public:
  TIEDibbitmap();
  ~TIEDibbitmap() override;

  // TIEBaseBitmap, in slot order.
  void* GetScanLine(int32_t Row) override;
  int32_t BitCount() override { return static_cast<int32_t>(fBitCount); }
  int32_t Height() override { return static_cast<int32_t>(fHeight); }
  int32_t Width() override { return static_cast<int32_t>(fWidth); }
  // ie1g for 1 bit, ie24RGB for 24 bits, ienull otherwise.
  TIEPixelFormat PixelFormat() override;
  int64_t RowLen() override { return fRowLen; }
  // No palette: nullptr, black for every index, setting does nothing, 0
  // entries, nothing copied.
  PIERGBPalette PaletteBuffer() override { return nullptr; }
  TRGB GetPalette(int32_t index) override;
  void SetPalette(int32_t index, TRGB Value) override;
  int32_t PaletteLength() override { return 0; }
  // ie1g and ie24RGB allocate 1- and 24-bit rows; any other format returns
  // false and changes nothing.
  bool Allocate(int32_t ImageWidth, int32_t ImageHeight, TIEPixelFormat ImagePixelFormat) override;
  // Copies another TIEDibbitmap (size, bit count and rows); any other source
  // is ignored.
  void Assign(TObject* Source) override;
  void CopyPaletteTo(TIEBaseBitmap* Dest) override;

  // Replaces the pixels by a blank bitmap of this size and bit count (1 or
  // 24; the platform bitmap's other depths 4, 8, 16 and 32 are taken too).
  // False, without an exception, for a zero size (the bitmap is left as it
  // was), or when the bitmap cannot be created (then it is left empty).
  bool AllocateBits(uint32_t BmpWidth, uint32_t BmpHeight, uint32_t BmpBitCount);
  // Frees the pixels and the canvas; width, height and bit count become 0
  // (the row length is left).
  void FreeBits();
  // Dest becomes a pf1bit (black and white) or pf24bit copy of this bitmap.
  void CopyToTBitmap(TBitmap* Dest);

  // The canvas that draws into the pixels (nullptr when empty).
  TCanvas* HDC() const { return fHDC; }
  // The platform bitmap holding the pixels (nullptr when empty). Its size and
  // format belong to this object: draw on it, do not resize it.
  TBitmap* DIB() const { return fDIB.get(); }
  // The first byte of the block (the bottom row), nullptr when empty.
  uint8_t* Bits() const { return fDIB ? fDIB->Bits() : nullptr; }

 private:
  uint32_t fWidth = 0;
  uint32_t fHeight = 0;
  uint32_t fBitCount = 0;
  int64_t fRowLen = 0;
  TCanvas* fHDC = nullptr;  // fDIB's own canvas
  std::unique_ptr<TBitmap> fDIB;
  // The header the pixels were created from, with the 1-bit colour table
  // (0 black, 1 white).
  TBitmapInfoHeader256 fBitmapInfoHeader1;
};

}  // namespace ie
