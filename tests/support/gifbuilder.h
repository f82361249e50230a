// GIF files made byte by byte for tests: animations of 1 x 1 frames on a
// logical screen of any size, the smallest files that ask for a large
// composition.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// One 1 x 1 frame: its place and its colour's index in the table.
struct TGifDot {
  int X = 0, Y = 0, Index = 0;
};

// The colours of the four-entry table, red, green, blue each.
inline const uint8_t kGifDotColours[4][3] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};

// A GIF89a of Width x Height logical screen, a four-colour global table (or
// with BlackAndWhite a table of black and white, which readers give as
// bilevel frames) and one frame a dot, each frame left in place (disposal
// "none").
inline std::string GifOfDots(int Width, int Height, const std::vector<TGifDot>& Dots, bool BlackAndWhite = false) {
  std::string g = "GIF89a";
  auto u16 = [&g](int v) { g += static_cast<char>(v & 0xFF), g += static_cast<char>((v >> 8) & 0xFF); };
  u16(Width), u16(Height);
  // A global table of 4 (or 2) entries, background 0.
  g += BlackAndWhite ? '\x80' : '\x81', g += '\0', g += '\0';
  if (BlackAndWhite)
    g.append("\0\0\0\xFF\xFF\xFF", 6);
  else
    for (const auto& c : kGifDotColours) g.append(reinterpret_cast<const char*>(c), 3);
  for (const TGifDot& d : Dots) {
    g += std::string("\x21\xF9\x04\x04\0\0\0\0", 8);
    g += '\x2C';
    u16(d.X), u16(d.Y), u16(1), u16(1);
    g += '\0';
    // LZW of 2-bit codes: clear (4), the index, end (5) in 3-bit codes.
    g += '\x02', g += '\x02';
    g += static_cast<char>(4 | (d.Index << 3) | (1 << 6)), g += '\x01';
    g += '\0';
  }
  g += '\x3B';
  return g;
}

}  // namespace testsupport
