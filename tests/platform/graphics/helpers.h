// Small helpers of the drawing tests: bitmaps filled with one colour, and
// pictures of pixels as text ('#' = the colour asked for, '.' = anything else).
#pragma once

#include <string>
#include <vector>

#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/colors.h"

namespace gtest_graphics {

using namespace plat;

inline std::unique_ptr<TBitmap> MakeBitmap(int w, int h, TPixelFormat f = pf32bit, TColor fill = clWhite) {
  auto b = std::make_unique<TBitmap>(w, h, f);
  b->Canvas()->Brush()->SetColor(fill);
  b->Canvas()->FillRect(Rect(0, 0, w, h));
  return b;
}

inline std::vector<std::string> Picture(TBitmap& b, TColor ink) {
  std::vector<std::string> rows;
  for (int y = 0; y < b.Height(); ++y) {
    std::string r;
    for (int x = 0; x < b.Width(); ++x) r += b.Canvas()->Pixels(x, y) == ink ? '#' : '.';
    rows.push_back(r);
  }
  return rows;
}

inline int Count(TBitmap& b, TColor ink) {
  int n = 0;
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) n += b.Canvas()->Pixels(x, y) == ink;
  return n;
}

}  // namespace gtest_graphics
