// TIEBaseBitmap: the abstract interface of the library's bitmaps (TIEBitmap
// and TIEDibbitmap implement it). Code that only reads or writes rows -
// renderers, codecs, the DIB bridges - is written against it, so it works on
// either implementation.
#pragma once

#include <cstdint>

#include "imaging/model/pixelformats.h"

namespace ie {

class TIEBaseBitmap : public TObject {
 public:
  TIEBaseBitmap() = default;

  // Whether rows brought in from a temporary file are read and written back.
  // Operations that only read set {iedRead} while they run, those that only
  // write {iedWrite}, and restore it afterwards.
  TIEDataAccess Access() const { return fAccess; }
  void SetAccess(const TIEDataAccess& Value) { fAccess = Value; }

  // The thirteen virtual operations, in slot order. The bodies here raise the
  // abstract-method error; every implementation overrides them.

  // 0: the first byte of row Row; row 0 is the top row of the picture.
  virtual void* GetScanLine(int32_t Row);
  // 1-6: the read accessors of BitCount, Height, Width, PixelFormat, RowLen
  // (bytes per row) and PaletteBuffer (the palette entries, or nullptr).
  virtual int32_t BitCount();
  virtual int32_t Height();
  virtual int32_t Width();
  virtual TIEPixelFormat PixelFormat();
  virtual int64_t RowLen();
  virtual PIERGBPalette PaletteBuffer();
  // 7, 8: palette entry index.
  virtual TRGB GetPalette(int32_t index);
  virtual void SetPalette(int32_t index, TRGB Value);
  // 9: number of palette entries.
  virtual int32_t PaletteLength();
  // 10: makes room for an image of this size and format; true on success.
  virtual bool Allocate(int32_t ImageWidth, int32_t ImageHeight, TIEPixelFormat ImagePixelFormat);
  // 11: copies another bitmap.
  virtual void Assign(TObject* Source);
  // 12: gives Dest this bitmap's palette.
  virtual void CopyPaletteTo(TIEBaseBitmap* Dest);

 protected:
  TIEDataAccess fAccess{iedRead, iedWrite};
};

}  // namespace ie
