// Small helpers shared by the sources of TIEBitmap in imaging/model (private
// to this folder; the scoped Access guard is public in bitmapaccess.h).
#pragma once

#include <cstdint>
#include <cstring>

#include "imaging/model/basebitmap.h"
#include "imaging/model/bitmapaccess.h"
#include "platform/graphics/bitmap.h"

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

}  // namespace ie::bitmap_internal
