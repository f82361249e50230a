// The pictures the writer matrices save: every pixel format of the image
// model, with and without transparency, made of a few colours (so that
// palettes and JPEG's blocks keep them apart), grey levels and inks, with
// alpha 0, 255 and half; and their 24-bit views.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "imaging/model/iebitmap.h"
#include "imaging/routines/pixelhelpers.h"

namespace matrixpictures {

using namespace ie;

struct TKind {
  TIEPixelFormat Format;
  bool Alpha;
};

// A 16-bit sample whose top byte is Level and whose low byte is not Level
// again (a reader that keeps 8 bits of it, by the top byte or by rounding,
// shows Level).
inline uint16_t Wide(uint8_t Level) { return static_cast<uint16_t>(Level * 257 + (Level < 128 ? 64 : -64)); }

// The pictures: per pixel a colour index of a few colours (so that
// palettes and JPEG's blocks keep them apart), grey levels, inks; alpha 0,
// 255 and half.
constexpr int32_t kColours = 12;
inline int32_t IndexAt(int32_t x, int32_t y) { return (x / 3 * 7 + y / 3 * 5) % kColours; }
inline TRGB ColourAt(int32_t i) {
  return TRGB{static_cast<uint8_t>((i * 97 + 40) % 256), static_cast<uint8_t>((i * 57 + 11) % 256),
              static_cast<uint8_t>((i * 151 + 200) % 256)};
}
inline uint8_t AlphaAt(int32_t x, int32_t y) {
  const int32_t k = (x / 2 + y / 2) % 4;
  return k == 0 ? 0 : k == 2 ? 128 : 255;
}

inline std::unique_ptr<TIEBitmap> MakePicture(const TKind& K, int32_t W, int32_t H) {
  auto b = std::make_unique<TIEBitmap>();
  b->Allocate(W, H, K.Format);
  if (K.Format == ie8p) {
    for (int32_t i = 0; i < 256; ++i) b->SetPalette(i, i < kColours ? ColourAt(i) : TRGB{});
    b->SetPaletteUsed(16);
  }
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x) {
      const int32_t i = IndexAt(x, y);
      const TRGB c = ColourAt(i);
      const auto level = static_cast<uint8_t>((x * 37 + y * 11) % 256);
      switch (K.Format) {
        case ie1g: b->SetPixels_ie1g(x, y, i % 2 == 1); break;
        case ie8p: b->SetPixels_ie8(x, y, static_cast<uint8_t>(i)); break;
        case ie8g: b->SetPixels_ie8(x, y, level); break;
        case ie16g: b->SetPixels_ie16g(x, y, Wide(level)); break;
        case ie32f: b->SetPixels_ie32f(x, y, static_cast<float>(level) / 255.0f); break;
        case ieCMYK:
          b->SetPixels_ieCMYK(x, y,
                              TCMYK{static_cast<uint8_t>(255 - (i * 71) % 256), static_cast<uint8_t>(255 - (i * 29 + 40)),
                                    static_cast<uint8_t>(255 - (i * 113) % 256), static_cast<uint8_t>(255 - i * 7)});
          break;
        case ie48RGB: b->SetPixels_ie48RGB(x, y, TRGB48{Wide(c.r), Wide(c.g), Wide(c.b)}); break;
        case ieCIELab: b->SetPixels_ieCIELab(x, y, IERGB2CIELab(c)); break;
        case ie32RGB: b->SetPixels_ie32RGB(x, y, TRGBA{c.b, c.g, c.r, 255}); break;
        default: b->SetPixels_ie24RGB(x, y, c);
      }
    }
  if (K.Alpha) {
    for (int32_t y = 0; y < H; ++y)
      for (int32_t x = 0; x < W; ++x) b->AlphaChannel()->SetPixels_ie8(x, y, AlphaAt(x, y));
    b->AlphaChannel()->SetFull(false);
  }
  return b;
}

inline constexpr TIEPixelFormat kFormats[] = {ie1g, ie8p, ie8g, ie16g, ie24RGB, ie32f, ieCMYK, ie48RGB, ieCIELab, ie32RGB};

// The picture's colours as a 24-bit view shows them, and its alpha (empty
// when it has none).
inline void Views(TIEBitmap& B, std::vector<TRGB>& Rgb, std::vector<uint8_t>& Alpha) {
  TIEBitmap rgb(&B);
  if (rgb.PixelFormat() != ie24RGB) rgb.SetPixelFormat(ie24RGB);
  const int32_t w = B.Width(), h = B.Height();
  Rgb.resize(static_cast<size_t>(w) * h);
  for (int32_t y = 0; y < h; ++y)
    std::memcpy(Rgb.data() + static_cast<size_t>(y) * w, rgb.ScanLine(y), static_cast<size_t>(w) * 3);
  Alpha.clear();
  if (!B.HasAlphaChannel()) return;
  Alpha.resize(Rgb.size());
  for (int32_t y = 0; y < h; ++y)
    std::memcpy(Alpha.data() + static_cast<size_t>(y) * w, B.AlphaChannel()->ScanLine(y), static_cast<size_t>(w));
}

}  // namespace matrixpictures
