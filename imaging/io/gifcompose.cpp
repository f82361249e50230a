// The GIF frame composer (gifcompose.h).
#include "imaging/io/gifcompose.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "imaging/routines/pixelhelpers.h"
#include "platform/core/exceptions.h"

namespace ie {

namespace {

// A half-open rectangle in canvas pixels. When the frame lies outside, x1 may be less than x0, so
// test Empty before using a width or height.
struct TGIFClip {
  int64_t x0, y0, x1, y1;
  bool Empty() const { return x1 <= x0 || y1 <= y0; }
};

// The sums are 64-bit so that a large offset cannot wrap. On a canvas 100 wide, X = -10 and W = 30
// give columns 0 to 19; X = 120 gives x0 = 120 and x1 = 100, which is empty.
TGIFClip GIFClip(const TIEGIFCanvas& Canvas, int32_t X, int32_t Y, int32_t W, int32_t H) {
  return TGIFClip{std::max<int64_t>(0, X), std::max<int64_t>(0, Y),
                  std::min<int64_t>(Canvas.Width(), int64_t{X} + W),
                  std::min<int64_t>(Canvas.Height(), int64_t{Y} + H)};
}

// The colour of a background given as a TColor in a double.
TRGB BackgroundRGB(double Background) {
  // NaN and infinity become colour 0, since converting them to an integer is undefined.
  return IEColorToRGB(std::isfinite(Background) ? static_cast<TColor>(static_cast<int64_t>(Background)) : 0);
}

// Fills the part of rows y0 to y1 - 1 from x0 to x1 - 1 with c and Alpha.
void FillRows(TIEGIFCanvas& Canvas, const TGIFClip& r, const TRGB& c, uint8_t Alpha) {
  // Must precede the cast below, where a negative width would turn into a huge size.
  if (r.Empty()) return;
  const auto n = static_cast<size_t>(r.x1 - r.x0);
  std::vector<uint8_t> pattern(3 * n);
  for (size_t x = 0; x < n; ++x) std::memcpy(pattern.data() + 3 * x, &c, 3);
  for (int64_t y = r.y0; y < r.y1; ++y) {
    uint8_t *colour, *alpha;
    Canvas.Row(static_cast<int32_t>(y), colour, alpha);
    std::memcpy(colour + 3 * r.x0, pattern.data(), pattern.size());
    std::memset(alpha + r.x0, Alpha, n);
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Canvases

void TIEGIFBitmapCanvas::Row(int32_t Y, uint8_t*& Colour, uint8_t*& Alpha) {
  Colour = static_cast<uint8_t*>(fBitmap->ScanLine(Y));
  Alpha = static_cast<uint8_t*>(fAlpha->ScanLine(Y));
}

// ---------------------------------------------------------------------------
// Composing

void TIEGIFComposer::Draw(TIEBitmap* Canvas, TIEBitmap* Frame, int32_t X, int32_t Y, TIEGIFAction Action,
                          double Background) {
  TIEGIFBitmapCanvas canvas(Canvas);
  Draw(canvas, Frame, X, Y, Action, Background);
  // The alpha rows were written through raw pointers, so the flag is set here, to false even if
  // every pixel ended at 255.
  Canvas->AlphaChannel()->SetFull(false);
}

// Undoes the previous frame as its action asks, saves what this frame will cover if it must be
// undone later, draws it, then remembers its place and action. The frames of one animation
// therefore go in order through one composer and onto one canvas.
void TIEGIFComposer::Draw(TIEGIFCanvas& Canvas, TIEBitmap* Frame, int32_t X, int32_t Y, TIEGIFAction Action,
                          double Background) {
  uint8_t *colour, *alpha;
  if (fPrevAction == ioGIF_DrawBackground && fPrevW > 0 && fPrevH > 0) {
    // Alpha 0 leaves the cleared area transparent, though it holds the background colour.
    FillRows(Canvas, GIFClip(Canvas, fPrevX, fPrevY, fPrevW, fPrevH), BackgroundRGB(Background), 0);
  } else if (fPrevAction == ioGIF_RestorePrev) {
    for (int32_t r = 0; r < fSavedPixels.Height(); ++r) {
      Canvas.Row(fSavedY + r, colour, alpha);
      std::memcpy(colour + 3 * int64_t{fSavedX}, fSavedPixels.ScanLine(r), static_cast<size_t>(3 * fSavedPixels.Width()));
      std::memcpy(alpha + fSavedX, fSavedAlpha.ScanLine(r), static_cast<size_t>(fSavedPixels.Width()));
    }
  }
  // Converts the caller's frame in place; the row arithmetic below counts three bytes per pixel.
  if (Frame->PixelFormat() != ie24RGB) Frame->SetPixelFormat(ie24RGB);
  const int32_t fw = Frame->Width(), fh = Frame->Height();
  const TGIFClip c = GIFClip(Canvas, X, Y, fw, fh);
  // Done after the undo and before drawing, so the copy holds exactly what lies beneath this
  // frame.
  if (Action == ioGIF_RestorePrev) {
    fSavedPixels.FreeImage(true);
    fSavedAlpha.FreeImage(true);
    const auto w = static_cast<int32_t>(c.x1 - c.x0), h = static_cast<int32_t>(c.y1 - c.y0);
    if (!c.Empty() && fSavedPixels.Allocate(w, h, ie24RGB) && fSavedAlpha.Allocate(w, h, ie8g)) {
      fSavedX = static_cast<int32_t>(c.x0);
      fSavedY = static_cast<int32_t>(c.y0);
      for (int32_t r = 0; r < h; ++r) {
        Canvas.Row(fSavedY + r, colour, alpha);
        std::memcpy(fSavedPixels.ScanLine(r), colour + 3 * c.x0, static_cast<size_t>(3 * w));
        std::memcpy(fSavedAlpha.ScanLine(r), alpha + c.x0, static_cast<size_t>(w));
      }
    } else {
      // The restore loop goes by the height of fSavedPixels, so freeing it turns the restore off,
      // even when only the alpha allocation failed.
      fSavedPixels.FreeImage(true);
    }
  }
  TIEBitmap* frameAlpha = Frame->HasAlphaChannel() ? Frame->AlphaChannel() : nullptr;
  // A frame wholly outside the canvas (a file may place one there) draws
  // nothing; its clip is empty in x even where its rows meet the canvas.
  for (int64_t y = c.y0; y < c.y1 && !c.Empty(); ++y) {
    const auto fy = static_cast<int32_t>(y - Y);
    // Skips the columns cut off at the left: with X = -10, x0 is 0 and reading starts at frame
    // column 10.
    const auto* src = static_cast<const uint8_t*>(Frame->ScanLine(fy)) + 3 * (c.x0 - X);
    Canvas.Row(static_cast<int32_t>(y), colour, alpha);
    uint8_t* dst = colour + 3 * c.x0;
    uint8_t* dstAlpha = alpha + c.x0;
    const int64_t n = c.x1 - c.x0;
    if (!frameAlpha) {
      std::memcpy(dst, src, static_cast<size_t>(3 * n));
      std::memset(dstAlpha, 255, static_cast<size_t>(n));
      continue;
    }
    const auto* srcAlpha = static_cast<const uint8_t*>(frameAlpha->ScanLine(fy)) + (c.x0 - X);
    for (int64_t x = 0; x < n; ++x) {
      // Nothing is blended: alpha 0 keeps the canvas pixel and its alpha, while any other value
      // copies the colour and makes it opaque.
      if (srcAlpha[x] == 0) continue;
      std::memcpy(dst + 3 * x, src + 3 * x, 3);
      dstAlpha[x] = 255;
    }
  }
  fPrevAction = Action;
  // Stored unclipped; the next call clips it against its canvas before filling.
  fPrevX = X, fPrevY = Y, fPrevW = fw, fPrevH = fh;
}

}  // namespace ie
