// Composing the frames of an animated GIF on a canvas (the logical screen),
// frame after frame, with the disposal each frame asks for: what the single-
// image load of a frame and the multi-image load of every frame share.
#pragma once

#include <cstdint>

#include "imaging/io/ioparamtypes.h"
#include "imaging/model/iebitmap.h"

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

}  // namespace ie
