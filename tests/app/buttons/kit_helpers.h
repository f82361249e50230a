// Helpers of the control-kit tests: pixel access, fixtures and golden
// images.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "app/controls/lbbuttons.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"
#include "tests/support/golden.h"

namespace hair::test {

inline TColor Px(TBitmap& B, int32_t X, int32_t Y) { return B.Canvas()->Pixels(X, Y); }

inline std::unique_ptr<TBitmap> Filled(int32_t W, int32_t H, TColor C, TPixelFormat F = pf24bit) {
  auto b = std::make_unique<TBitmap>(W, H, F);
  b->Canvas()->Brush()->SetColor(C);
  b->Canvas()->FillRect(Rect(0, 0, W, H));
  return b;
}

// The colours of the glyph fixture's cells: normal, disabled, down, hot.
inline constexpr TColor kCellColors[] = {0x00A000, 0x808080, 0x0000C0, 0xC00000};
// The fixture's background (its bottom-left pixel, so transparent).
inline constexpr TColor kGlyphBack = 0x808000;

// A strip of Cells cells, each 10 x 10: a 6 x 6 square of the cell's colour
// centred on the background colour.
inline std::unique_ptr<TBitmap> GlyphStrip(int32_t Cells) {
  auto b = Filled(10 * Cells, 10, kGlyphBack);
  for (int32_t i = 0; i < Cells; ++i) {
    b->Canvas()->Brush()->SetColor(kCellColors[i % 4]);
    b->Canvas()->FillRect(Rect(i * 10 + 2, 2, i * 10 + 8, 8));
  }
  return b;
}

// Draws one face the way the buttons do: on a fresh bitmap, first filled
// with the key colour for the keyed styles.
inline std::unique_ptr<TBitmap> Face(const TLbFaceParams& P) {
  const bool keyed = P.Style == bsModern || P.Style == bsShape || P.Style == bsQuicken || P.Transparent;
  auto b = Filled(P.Width, P.Height, keyed ? clLbFaceKey : clBlack);
  DrawLbButtonFace(b->Canvas(), P);
  return b;
}

// The bounding box of the pixels that differ from Back inside Area.
inline TRect InkBox(TBitmap& B, const TRect& Area, TColor Back) {
  TRect r = Rect(INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN);
  for (int32_t y = Area.Top; y < Area.Bottom; ++y)
    for (int32_t x = Area.Left; x < Area.Right; ++x)
      if (Px(B, x, y) != Back) {
        r.Left = std::min(r.Left, x);
        r.Top = std::min(r.Top, y);
        r.Right = std::max(r.Right, x + 1);
        r.Bottom = std::max(r.Bottom, y + 1);
      }
  return r;
}

// Compares a bitmap with its golden picture in tests/data/app/buttons/.
inline void ExpectGolden(TBitmap& B, const std::string& Name) { testsupport::ExpectGolden(B, "app/buttons/" + Name); }

}  // namespace hair::test
