// The PSD codec's convention for the merged image of a document with
// transparency: its colours are stored composited over white, as the
// format's own writer stores them (readers that show the merged image divide
// them out again); the layers hold the exact colours.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "imaging/model/iebitmap.h"

namespace ie {

// Calls Change(value, white, alpha) for every colour sample of B's pixels of
// alpha below 255 and stores its answer, held to the sample's range. White
// is the sample's value for white: the largest, 0 for the signed a and b of
// CIELab. Formats other than grey, RGB, CMYK (inverted inks: 255 is no ink)
// and CIELab are left alone.
template <class F>
void IEPSDEachSampleUnderAlpha(TIEBitmap& B, F Change) {
  if (!B.HasAlphaChannel() || B.AlphaChannel()->Full()) return;
  const TIEPixelFormat f = B.PixelFormat();
  int n = 0;
  switch (f) {
    case ie8g:
    case ie16g: n = 1; break;
    case ie24RGB:
    case ie48RGB:
    case ieCIELab: n = 3; break;
    case ieCMYK: n = 4; break;
    default: return;
  }
  const bool wide = f == ie16g || f == ie48RGB;
  TIEBitmap* alpha = B.AlphaChannel();
  for (int32_t y = 0; y < B.Height(); ++y) {
    const auto* a = static_cast<const uint8_t*>(alpha->GetScanLine(y));
    auto* p = static_cast<uint8_t*>(B.GetScanLine(y));
    for (int32_t x = 0; x < B.Width(); ++x) {
      if (a[x] == 255) continue;
      for (int c = 0; c < n; ++c) {
        const int64_t i = int64_t{x} * n + c;
        if (wide) {
          auto* v = reinterpret_cast<uint16_t*>(p) + i;
          *v = static_cast<uint16_t>(std::clamp<int64_t>(Change(int64_t{*v}, 65535, a[x]), 0, 65535));
        } else if (f == ieCIELab && c > 0) {
          const int64_t v = static_cast<int8_t>(p[i]);
          p[i] = static_cast<uint8_t>(static_cast<int8_t>(std::clamp<int64_t>(Change(v, 0, a[x]), -128, 127)));
        } else {
          p[i] = static_cast<uint8_t>(std::clamp<int64_t>(Change(int64_t{p[i]}, 255, a[x]), 0, 255));
        }
      }
    }
  }
}

// A sample of alpha A composited over white, and back (a transparent
// sample keeps what it holds: nothing of its colour is left).
inline int64_t IEPSDOverWhite(int64_t V, int64_t White, int64_t A) {
  return std::llround((static_cast<double>(V) * A + static_cast<double>(White) * (255 - A)) / 255.0);
}
inline int64_t IEPSDFromWhite(int64_t V, int64_t White, int64_t A) {
  if (A <= 0) return V;
  return std::llround((static_cast<double>(V) * 255 - static_cast<double>(White) * (255 - A)) / static_cast<double>(A));
}

}  // namespace ie
