// Composing the frames of an animated GIF on a canvas (the logical screen),
// frame after frame, with the disposal each frame asks for: what the single-
// image load of a frame and the multi-image load of every frame share.
#pragma once

#include <cstdint>

#include "imaging/io/ioparamtypes.h"
#include "imaging/model/iebitmap.h"
#include "imaging/model/imagestore.h"

namespace ie {

// The logical screen a composer draws on: rows of 24-bit colour (blue,
// green, red) and of 8-bit alpha, reached one row at a time.
class TIEGIFCanvas {
 public:
  virtual ~TIEGIFCanvas() = default;
  virtual int32_t Width() const = 0;
  virtual int32_t Height() const = 0;
  // The colour and alpha bytes of row Y (0 the top row, inside the
  // canvas), valid until the next call.
  virtual void Row(int32_t Y, uint8_t*& Colour, uint8_t*& Alpha) = 0;
};

// A 24-bit bitmap and its alpha channel as the canvas.
class TIEGIFBitmapCanvas : public TIEGIFCanvas {
 public:
  explicit TIEGIFBitmapCanvas(TIEBitmap* Bitmap) : fBitmap(Bitmap), fAlpha(Bitmap->AlphaChannel()) {}
  int32_t Width() const override { return fBitmap->Width(); }
  int32_t Height() const override { return fBitmap->Height(); }
  void Row(int32_t Y, uint8_t*& Colour, uint8_t*& Alpha) override;

 private:
  TIEBitmap* fBitmap;
  TIEBitmap* fAlpha;
};

// An image of an image store (24-bit with alpha) as the canvas: its rows
// are mapped a band of about 1 MiB at a time with Access (see MapRows:
// without iedRead the rows start as zeros and must all be written; without
// iedWrite they must not be changed) and written back when the band moves
// on or the canvas is freed, so a screen of any size costs no more memory
// than a band. Raises EOutOfMemory when a band cannot be mapped.
class TIEGIFStoreCanvas : public TIEGIFCanvas {
 public:
  TIEGIFStoreCanvas(TIEVirtualImageList* Store, void* Image, TIEDataAccess Access);
  ~TIEGIFStoreCanvas() override;
  TIEGIFStoreCanvas(const TIEGIFStoreCanvas&) = delete;
  TIEGIFStoreCanvas& operator=(const TIEGIFStoreCanvas&) = delete;
  int32_t Width() const override { return fWidth; }
  int32_t Height() const override { return fHeight; }
  void Row(int32_t Y, uint8_t*& Colour, uint8_t*& Alpha) override;
  // Writes the band mapped back into the image.
  void Flush();

 private:
  TIEVirtualImageList* fStore;
  void* fImage;
  int32_t fWidth, fHeight;
  int64_t fColourRow, fAlphaRow;
  int32_t fBandRows;
  TIEDataAccess fAccess;
  // The band mapped: rows fFirst to fFirst + fCount - 1.
  int32_t fFirst = 0, fCount = 0;
  uint8_t* fColour = nullptr;
  uint8_t* fAlphaBand = nullptr;
};

class TIEGIFComposer {
 public:
  // Disposes of the frame drawn before (its rectangle filled with
  // Background and made transparent, or given back as it was before that
  // frame), then draws Frame at (X, Y), clipped to the canvas. The canvas is
  // 24-bit with an alpha channel and already holds the logical screen; Frame
  // is turned into 24-bit in place. A GIF pixel is opaque or transparent:
  // opaque pixels replace the canvas's colour exactly and make it opaque,
  // transparent ones leave it. Action is the disposal Frame asks for, done
  // by the next call.
  void Draw(TIEGIFCanvas& Canvas, TIEBitmap* Frame, int32_t X, int32_t Y, TIEGIFAction Action, double Background);
  // The same on a bitmap, whose alpha channel is then not full.
  void Draw(TIEBitmap* Canvas, TIEBitmap* Frame, int32_t X, int32_t Y, TIEGIFAction Action, double Background);

 private:
  TIEGIFAction fPrevAction = ioGIF_None;
  int32_t fPrevX = 0, fPrevY = 0, fPrevW = 0, fPrevH = 0;
  // The rectangle a frame disposed to the previous state covers, colour and
  // alpha, clipped to the canvas.
  int32_t fSavedX = 0, fSavedY = 0;
  TIEBitmap fSavedPixels, fSavedAlpha;
};

// Fills the rectangle of W x H pixels at (X, Y), clipped to the canvas,
// with Colour and Alpha.
void IEGIFFillCanvas(TIEGIFCanvas& Canvas, int32_t X, int32_t Y, int32_t W, int32_t H, TRGB Colour, uint8_t Alpha);

}  // namespace ie
