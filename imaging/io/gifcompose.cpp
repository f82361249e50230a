// The GIF frame composer (gifcompose.h).
#include "imaging/io/gifcompose.h"

#include <algorithm>
#include <cstring>

namespace ie {

namespace {

struct TGIFClip {
  int64_t x0, y0, x1, y1;
  bool Empty() const { return x1 <= x0 || y1 <= y0; }
};

TGIFClip GIFClip(TIEBitmap* Canvas, int32_t X, int32_t Y, int32_t W, int32_t H) {
  return TGIFClip{std::max<int64_t>(0, X), std::max<int64_t>(0, Y),
               std::min<int64_t>(Canvas->Width(), int64_t{X} + W), std::min<int64_t>(Canvas->Height(), int64_t{Y} + H)};
}

}  // namespace

void TIEGIFComposer::Draw(TIEBitmap* Canvas, TIEBitmap* Frame, int32_t X, int32_t Y, TIEGIFAction Action,
                          double Background) {
  TIEBitmap* canvasAlpha = Canvas->AlphaChannel();
  if (fPrevAction == ioGIF_DrawBackground && fPrevW > 0 && fPrevH > 0) {
    Canvas->FillRect(fPrevX, fPrevY, fPrevX + fPrevW - 1, fPrevY + fPrevH - 1, Background);
    canvasAlpha->FillRect(fPrevX, fPrevY, fPrevX + fPrevW - 1, fPrevY + fPrevH - 1, 0);
  } else if (fPrevAction == ioGIF_RestorePrev) {
    for (int32_t r = 0; r < fSavedPixels.Height(); ++r) {
      std::memcpy(static_cast<uint8_t*>(Canvas->ScanLine(fSavedY + r)) + 3 * int64_t{fSavedX},
                  fSavedPixels.ScanLine(r), static_cast<size_t>(3 * fSavedPixels.Width()));
      std::memcpy(static_cast<uint8_t*>(canvasAlpha->ScanLine(fSavedY + r)) + fSavedX, fSavedAlpha.ScanLine(r),
                  static_cast<size_t>(fSavedPixels.Width()));
    }
  }
  if (Frame->PixelFormat() != ie24RGB) Frame->SetPixelFormat(ie24RGB);
  const int32_t fw = Frame->Width(), fh = Frame->Height();
  const TGIFClip c = GIFClip(Canvas, X, Y, fw, fh);
  if (Action == ioGIF_RestorePrev) {
    fSavedPixels.FreeImage(true);
    fSavedAlpha.FreeImage(true);
    const auto w = static_cast<int32_t>(c.x1 - c.x0), h = static_cast<int32_t>(c.y1 - c.y0);
    if (!c.Empty() && fSavedPixels.Allocate(w, h, ie24RGB) && fSavedAlpha.Allocate(w, h, ie8g)) {
      fSavedX = static_cast<int32_t>(c.x0);
      fSavedY = static_cast<int32_t>(c.y0);
      for (int32_t r = 0; r < h; ++r) {
        std::memcpy(fSavedPixels.ScanLine(r), static_cast<const uint8_t*>(Canvas->ScanLine(fSavedY + r)) + 3 * c.x0,
                    static_cast<size_t>(3 * w));
        std::memcpy(fSavedAlpha.ScanLine(r), static_cast<const uint8_t*>(canvasAlpha->ScanLine(fSavedY + r)) + c.x0,
                    static_cast<size_t>(w));
      }
    } else {
      fSavedPixels.FreeImage(true);
    }
  }
  TIEBitmap* frameAlpha = Frame->HasAlphaChannel() ? Frame->AlphaChannel() : nullptr;
  // A frame wholly outside the canvas (a file may place one there) draws
  // nothing; its clip is empty in x even where its rows meet the canvas.
  for (int64_t y = c.y0; y < c.y1 && !c.Empty(); ++y) {
    const auto fy = static_cast<int32_t>(y - Y);
    const auto* src = static_cast<const uint8_t*>(Frame->ScanLine(fy)) + 3 * (c.x0 - X);
    auto* dst = static_cast<uint8_t*>(Canvas->ScanLine(static_cast<int32_t>(y))) + 3 * c.x0;
    auto* dstAlpha = static_cast<uint8_t*>(canvasAlpha->ScanLine(static_cast<int32_t>(y))) + c.x0;
    const int64_t n = c.x1 - c.x0;
    if (!frameAlpha) {
      std::memcpy(dst, src, static_cast<size_t>(3 * n));
      std::memset(dstAlpha, 255, static_cast<size_t>(n));
      continue;
    }
    const auto* srcAlpha = static_cast<const uint8_t*>(frameAlpha->ScanLine(fy)) + (c.x0 - X);
    for (int64_t x = 0; x < n; ++x) {
      if (srcAlpha[x] == 0) continue;
      std::memcpy(dst + 3 * x, src + 3 * x, 3);
      dstAlpha[x] = 255;
    }
  }
  canvasAlpha->SetFull(false);
  fPrevAction = Action;
  fPrevX = X, fPrevY = Y, fPrevW = fw, fPrevH = fh;
}

}  // namespace ie
