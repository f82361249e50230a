// Bitmaps for the tests of the image model and its routines: any pixel
// format filled with a position-dependent byte pattern, one-colour bitmaps,
// and access to the raw bytes of one pixel.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "imaging/model/iebitmap.h"
#include "imaging/routines/pixelhelpers.h"

namespace ie::test {

inline const TIEPixelFormat kAllFormats[] = {ie1g,  ie8p,   ie8g,    ie16g,    ie24RGB,
                                             ie32f, ieCMYK, ie48RGB, ieCIELab, ie32RGB};

// A W x H bitmap in memory whose pixel bytes are a function of position
// (bits for ie1g); ie8p gets a palette of distinct entries.
inline std::unique_ptr<TIEBitmap> Pattern(int32_t W, int32_t H, TIEPixelFormat pf, uint32_t seed = 1) {
  auto b = std::make_unique<TIEBitmap>();
  b->SetLocation(ieMemory);
  b->Allocate(W, H, pf);
  const int32_t bits = IEBitsPerPixel[pf];
  for (int32_t y = 0; y < H; ++y) {
    auto* row = static_cast<uint8_t*>(b->GetScanLine(y));
    for (int32_t x = 0; x < W; ++x) {
      uint32_t v = (static_cast<uint32_t>(x) * 73856093u) ^ (static_cast<uint32_t>(y) * 19349663u) ^ (seed * 83492791u);
      v ^= v >> 13;
      if (bits == 1) {
        IESetBit(row, x, (v & 1) != 0);
      } else {
        for (int32_t i = 0; i < bits / 8; ++i)
          row[static_cast<int64_t>(x) * (bits / 8) + i] = static_cast<uint8_t>(v >> (i * 3));
      }
    }
  }
  if (pf == ie8p)
    for (int i = 0; i < 256; ++i)
      b->SetPalette(i, IECreateRGB(static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), 7));
  return b;
}

// The bytes of pixel (x, y) (one byte 0 or 1 for ie1g).
inline std::vector<uint8_t> Px(TIEBitmap* b, int32_t x, int32_t y) {
  const int32_t bits = IEBitsPerPixel[b->PixelFormat()];
  const auto* row = static_cast<const uint8_t*>(b->GetScanLine(y));
  if (bits == 1) return {static_cast<uint8_t>(IEGetBit(row, x) ? 1 : 0)};
  const int32_t n = bits / 8;
  return std::vector<uint8_t>(row + static_cast<int64_t>(x) * n, row + static_cast<int64_t>(x + 1) * n);
}

// The same size and the same red, green and blue at every pixel (alpha and
// pixel format aside).
inline bool SameColours(TIEBitmap& A, TIEBitmap& B) {
  if (A.Width() != B.Width() || A.Height() != B.Height()) return false;
  for (int32_t y = 0; y < A.Height(); ++y)
    for (int32_t x = 0; x < A.Width(); ++x) {
      const TRGB a = A.GetPixels(x, y), b = B.GetPixels(x, y);
      if (a.r != b.r || a.g != b.g || a.b != b.b) return false;
    }
  return true;
}

// An ie24RGB bitmap of one colour.
inline std::unique_ptr<TIEBitmap> Flat24(int32_t W, int32_t H, TRGB c) {
  auto b = std::make_unique<TIEBitmap>();
  b->SetLocation(ieMemory);
  b->Allocate(W, H, ie24RGB);
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x) b->SetPixels_ie24RGB(x, y, c);
  return b;
}

}  // namespace ie::test
