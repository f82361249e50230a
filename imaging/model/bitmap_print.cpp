// Printing a rectangle of a bitmap through a packed device-independent
// bitmap: the strip printer of RenderToCanvas draws each strip this way on a
// printer canvas. Its steps are written to the print log.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "imaging/model/iebitmap.h"
#include "imaging/model/upcalls.h"
#include "imaging/routines/dib.h"

namespace ie {

namespace {

// Resolution written into the DIB of a printed strip.
constexpr int32_t PrintDpi = 200;

}  // namespace

void PrintPict(TCanvas* Canvas, int32_t xDst, int32_t yDst, TIEBitmap* Bitmap, int32_t xSrc, int32_t ySrc,
               int32_t Width, int32_t Height) {
  if (!Canvas || !Bitmap || Width <= 0 || Height <= 0) return;
  // Keep the rectangle inside the bitmap; what is cut off at the left or top
  // moves the destination along, so every pixel lands where it was asked.
  int64_t x1 = xSrc, y1 = ySrc;
  int64_t x2 = static_cast<int64_t>(xSrc) + Width, y2 = static_cast<int64_t>(ySrc) + Height;
  int64_t dx = xDst, dy = yDst;
  if (x1 < 0) {
    dx -= x1;
    x1 = 0;
  }
  if (y1 < 0) {
    dy -= y1;
    y1 = 0;
  }
  x2 = std::min<int64_t>(x2, Bitmap->Width());
  y2 = std::min<int64_t>(y2, Bitmap->Height());
  if (x2 <= x1 || y2 <= y1 || dx > INT32_MAX || dy > INT32_MAX) return;
  const auto w = static_cast<int32_t>(x2 - x1);
  const auto h = static_cast<int32_t>(y2 - y1);
  IEWritePrintLogLine("PrintPict: calling _CopyBitmaptoDIBEx");
  const std::vector<uint8_t> dib =
      _CopyBitmaptoDIBEx(Bitmap, static_cast<int32_t>(x1), static_cast<int32_t>(y1), static_cast<int32_t>(x2),
                         static_cast<int32_t>(y2), PrintDpi, PrintDpi);
  if (dib.empty()) return;
  IEWritePrintLogLine("PrintPict: calling _DIBDrawTo");
  _DIBDrawTo(Canvas, dib.data(), static_cast<int64_t>(dib.size()), 0, 0, w, h, static_cast<int32_t>(dx),
             static_cast<int32_t>(dy), w, h);
  IEWritePrintLogLine("PrintPict: calling GlobalFree");
}

}  // namespace ie
