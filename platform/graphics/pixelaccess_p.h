// Internal to the drawing layer: reading and writing pixel values of the
// bitmap layout, and mapping colours to a bitmap's pixel values.
//
// A pixel value is what the format stores: the index for 1/4/8-bit, the
// 16-bit word for 15/16-bit, and 0x00RRGGBB (B in the low byte, as stored)
// for 24/32-bit. Raster operations work on these values.
#pragma once

#include <cstdint>
#include <cstring>

#include "platform/graphics/bitmap.h"
#include "platform/graphics/colors.h"

namespace plat::detail {

inline uint32_t PixelValueMask(int bpp) {
  return bpp >= 24 ? 0x00FFFFFFu : bpp == 16 ? 0xFFFFu : bpp == 15 ? 0x7FFFu : (1u << bpp) - 1u;
}

// bpp here is the storage: 1, 4, 8, 16 (15- and 16-bit), 24, 32.
inline uint32_t GetPixelValue(const uint8_t* row, int64_t x, int bpp) {
  switch (bpp) {
    case 1: return (row[x >> 3] >> (7 - (x & 7))) & 1u;
    case 4: return (x & 1) ? (row[x >> 1] & 0x0Fu) : (row[x >> 1] >> 4);
    case 8: return row[x];
    case 15:
    case 16: return static_cast<uint32_t>(row[x * 2]) | (static_cast<uint32_t>(row[x * 2 + 1]) << 8);
    case 24: {
      const uint8_t* p = row + x * 3;
      return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16);
    }
    default: {
      const uint8_t* p = row + x * 4;
      return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16);
    }
  }
}

inline void SetPixelValue(uint8_t* row, int64_t x, int bpp, uint32_t v) {
  switch (bpp) {
    case 1: {
      const uint8_t bit = static_cast<uint8_t>(0x80u >> (x & 7));
      if (v & 1)
        row[x >> 3] |= bit;
      else
        row[x >> 3] &= static_cast<uint8_t>(~bit);
      break;
    }
    case 4: {
      uint8_t& b = row[x >> 1];
      if (x & 1)
        b = static_cast<uint8_t>((b & 0xF0) | (v & 0x0F));
      else
        b = static_cast<uint8_t>((b & 0x0F) | ((v & 0x0F) << 4));
      break;
    }
    case 8: row[x] = static_cast<uint8_t>(v); break;
    case 15:
    case 16:
      row[x * 2] = static_cast<uint8_t>(v);
      row[x * 2 + 1] = static_cast<uint8_t>(v >> 8);
      break;
    case 24: {
      uint8_t* p = row + x * 3;
      p[0] = static_cast<uint8_t>(v);
      p[1] = static_cast<uint8_t>(v >> 8);
      p[2] = static_cast<uint8_t>(v >> 16);
      break;
    }
    default: {
      uint8_t* p = row + x * 4;
      p[0] = static_cast<uint8_t>(v);
      p[1] = static_cast<uint8_t>(v >> 8);
      p[2] = static_cast<uint8_t>(v >> 16);
      p[3] = 0;
      break;
    }
  }
}

// 0x00BBGGRR (a TColorRef without tag) to the stored 0x00RRGGBB order and back.
inline uint32_t SwapRB(uint32_t c) { return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF); }

// Maps RGB colours to one bitmap's pixel values and back. Built once per
// drawing call; the palette search is cached for the last colour.
class TPixelMap {
 public:
  explicit TPixelMap(const TBitmap& bmp) : bmp_(bmp), bpp_(bmp.FormatBits()) {}

  int Bpp() const { return bpp_; }

  // An RGB colour 0x00BBGGRR to the pixel value.
  uint32_t FromRGB(uint32_t rgb) {
    rgb &= 0x00FFFFFFu;
    switch (bpp_) {
      case 1:
      case 4:
      case 8:
        if (rgb != lastRgb_) {
          lastRgb_ = rgb;
          lastIndex_ = static_cast<uint32_t>(bmp_.NearestColorIndex(rgb));
        }
        return lastIndex_;
      case 15: return ((GetRValue(rgb) >> 3) << 10) | ((GetGValue(rgb) >> 3) << 5) | (GetBValue(rgb) >> 3);
      case 16: return ((GetRValue(rgb) >> 3) << 11) | ((GetGValue(rgb) >> 2) << 5) | (GetBValue(rgb) >> 3);
      default: return SwapRB(rgb);
    }
  }

  // A TColor (system, palette-index and palette-relative forms) to the value.
  uint32_t FromColor(TColor c) {
    const TColorRef ref = ColorToRGB(c);
    const uint32_t tag = ref >> 24;
    if (tag == 1) {
      const uint32_t index = ref & 0xFFFFu;
      if (bpp_ <= 8) {
        const uint32_t n = static_cast<uint32_t>(bmp_.ColorTableSize());
        return index < n ? index : 0;
      }
      return FromRGB(0);
    }
    return FromRGB(ref & 0x00FFFFFFu);
  }

  // A pixel value to 0x00BBGGRR.
  uint32_t ToRGB(uint32_t v) const {
    switch (bpp_) {
      case 1:
      case 4:
      case 8: {
        const auto& t = bmp_.ColorTable();
        if (v >= t.size()) return 0;
        return RGB(t[v].rgbRed, t[v].rgbGreen, t[v].rgbBlue);
      }
      case 15: {
        const uint32_t r = (v >> 10) & 31, g = (v >> 5) & 31, b = v & 31;
        return RGB(static_cast<uint8_t>((r << 3) | (r >> 2)), static_cast<uint8_t>((g << 3) | (g >> 2)),
                   static_cast<uint8_t>((b << 3) | (b >> 2)));
      }
      case 16: {
        const uint32_t r = (v >> 11) & 31, g = (v >> 5) & 63, b = v & 31;
        return RGB(static_cast<uint8_t>((r << 3) | (r >> 2)), static_cast<uint8_t>((g << 2) | (g >> 4)),
                   static_cast<uint8_t>((b << 3) | (b >> 2)));
      }
      default: return SwapRB(v & 0x00FFFFFFu);
    }
  }

 private:
  const TBitmap& bmp_;
  int bpp_;
  uint32_t lastRgb_ = 0xFFFFFFFFu;
  uint32_t lastIndex_ = 0;
};

}  // namespace plat::detail
