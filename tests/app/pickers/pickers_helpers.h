// Helpers shared by the application kit's tests: a shown form to host the
// controls, pixel access, and golden pictures.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/graphics/bitmap.h"
#include "tests/platform/controls/controls_helpers.h"
#include "tests/support/golden.h"

namespace hair::test {

using namespace plat;
using namespace plat::test;

// The RGB colour (as a TColor, 0x00BBGGRR) of a pixel of a pf32bit bitmap.
inline TColor Px(TBitmap& B, int X, int Y) { return PixelOf(B, X, Y); }

// Compares a picture with its golden picture in tests/data/app/pickers/.
inline void ExpectGolden(TBitmap& B, const std::string& Name) { testsupport::ExpectGolden(B, "app/pickers/" + Name); }

// The bounding box of the pixels of one colour in a region (empty when none).
inline TRect BoxOf(TBitmap& B, TColor C, const TRect& Where) {
  TRect r = Rect(INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN);
  for (int y = Where.Top; y < Where.Bottom; ++y)
    for (int x = Where.Left; x < Where.Right; ++x)
      if (PixelOf(B, x, y) == C) {
        r.Left = std::min(r.Left, x);
        r.Top = std::min(r.Top, y);
        r.Right = std::max(r.Right, x + 1);
        r.Bottom = std::max(r.Bottom, y + 1);
      }
  if (r.Left == INT32_MAX) return Rect(0, 0, 0, 0);
  return r;
}

inline int CountOf(TBitmap& B, TColor C, const TRect& Where) {
  int n = 0;
  for (int y = Where.Top; y < Where.Bottom; ++y)
    for (int x = Where.Left; x < Where.Right; ++x) n += PixelOf(B, x, y) == C;
  return n;
}

inline TColor Rgb(TColor C) { return static_cast<TColor>(ColorToRGBValue(C)); }

}  // namespace hair::test
