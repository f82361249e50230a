// Small helpers shared by the sources of TIEBitmap in imaging/model (private
// to this folder; the scoped Access guard is public in bitmapaccess.h).
#pragma once

#include <cstdint>
#include <cstring>

#include "imaging/model/basebitmap.h"
#include "imaging/model/bitmapaccess.h"
#include "platform/graphics/bitmap.h"

namespace ie {
class TIEBitmap;
}

namespace ie::bitmap_internal {

// Unaligned loads and stores of samples (rows of 8-bit alignment put 16- and
// 32-bit samples at any address).
template <typename T>
T LoadAt(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof(T));
  return v;
}

template <typename T>
void StoreAt(uint8_t* p, const T& v) {
  std::memcpy(p, &v, sizeof(T));
}

// The platform format that holds an image format with the same row layout,
// or pfCustom when none does (ie16g is held as 8-bit grey).
inline TPixelFormat PlatformFormatOf(TIEPixelFormat pf) {
  switch (pf) {
    case ie1g: return pf1bit;
    case ie8p:
    case ie8g:
    case ie16g: return pf8bit;
    case ie24RGB: return pf24bit;
    case ie32RGB: return pf32bit;
    default: return pfCustom;
  }
}

// Gives a platform bitmap of 8 bits the grey ramp (entry i = (i, i, i)).
inline void SetGrayColorTable(TBitmap& bmp) {
  TRGBQuad table[256];
  for (int i = 0; i < 256; ++i) {
    table[i].rgbBlue = table[i].rgbGreen = table[i].rgbRed = static_cast<uint8_t>(i);
    table[i].rgbReserved = 0;
  }
  bmp.SetDIBColorTable(0, 256, table);
}

// Whether every colour-table entry i is (i, i, i).
inline bool HasGrayColorTable(const TBitmap& bmp) {
  const auto& table = bmp.ColorTable();
  for (size_t i = 0; i < table.size(); ++i) {
    const TRGBQuad& q = table[i];
    if (q.rgbRed != i || q.rgbGreen != i || q.rgbBlue != i) return false;
  }
  return true;
}

// The renderer's geometry (bitmap_render.cpp), shared with the turned
// layer's renderer.
// A render's destination and source rectangles, clipped to the destination
// (W x H) and the source (sW x sH), and the scales taken from the
// rectangles as passed (not recomputed after clipping).
struct TRenderPlace {
  int32_t xDst, yDst, dxDst, dyDst, xSrc, ySrc, dxSrc, dySrc;
  double xs = 0, ys = 0;
};

// Clips p in place; false when nothing is left to draw.
bool ClipRender(TRenderPlace& p, int32_t W, int32_t H, int32_t sW, int32_t sH);

// The destination pixels the unfiltered path draws (X1..X2, Y1..Y2,
// inclusive) and the size of the tables it builds.
struct TRenderArea {
  int32_t X1, Y1, X2, Y2, TableW, TableH;
};

// False when the area is empty.
bool DrawnArea(const TRenderPlace& p, int32_t W, int32_t H, int32_t sW, int32_t sH, const TRect* UpdRect,
               const int32_t* XLUT, const int32_t* YLUT, TRenderArea& a);

// Entry i of a table the unfiltered path builds: the source column (row) of
// destination column (row) i from the clipped destination origin.
int32_t RenderTableEntry(int32_t i, double Scale, int32_t First, int32_t Size);

// The alpha-weighted combine of n 3-byte source pixels over n destination
// pixels: d += (s - d) min(T, a) >> 8 (a null: weight T).
void CombineRun24(uint8_t* d, const uint8_t* s, const uint8_t* a, int32_t n, int32_t T);

// Dest's rows 0..H-1, columns 0..W-1 (24-bit, in memory) from the pixels of
// a 24-bit Src at the columns XTable and the rows YTable (inside Src), in
// row pieces on the library's threads (BytesPerRow: the work of a row);
// with Alpha, Dest's alpha channel from Alpha's bytes at the same places.
void GatherTables24(TIEBitmap* Src, TIEBitmap* Alpha, TIEBitmap* Dest, const int32_t* XTable, const int32_t* YTable,
                    int32_t W, int32_t H, int64_t BytesPerRow);

// The filtered path of a 24-bit bitmap's RenderToTIEBitmap with the fast
// linear filter shrinking on both axes (place clipped, ielNormal, the
// destination in memory): the shown rectangle shrunk by box means and
// drawn one to one, as resampling it (colour, and the alpha channel when
// EnableAlpha) and drawing the result would, with the same bytes, without
// forming the result; rows in pieces on the library's threads. False,
// drawing nothing, for what it does not take (adjustments, rows in a file,
// an enlarging axis).
bool RenderBoxShrunk(TIEBitmap* Source, TIEBitmap* ABitmap, const TRect* UpdRect, const TRenderPlace& place,
                     bool EnableAlpha, int32_t Transparency);

}  // namespace ie::bitmap_internal
