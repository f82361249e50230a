// Helpers of the control-kit tests: pixel access, fixtures and golden
// images.
#pragma once

#include <gtest/gtest.h>

#include <QImage>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/controls/lbbuttons.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"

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

inline std::string GoldenPath(const std::string& Name) {
  const char* dir = std::getenv("IE_TEST_DATA");
  return std::string(dir != nullptr ? dir : "tests/data") + "/app/buttons/" + Name + ".png";
}

// Compares a bitmap with its golden PNG. With IE_UPDATE_GOLDEN set the
// golden is written instead (look at it before committing it).
inline void ExpectGolden(TBitmap& B, const std::string& Name) {
  QImage img(B.Width(), B.Height(), QImage::Format_RGB888);
  for (int32_t y = 0; y < B.Height(); ++y)
    for (int32_t x = 0; x < B.Width(); ++x) {
      const TColor c = Px(B, x, y);
      img.setPixel(x, y, qRgb(GetRValue(c), GetGValue(c), GetBValue(c)));
    }
  const QString path = QString::fromStdString(GoldenPath(Name));
  if (std::getenv("IE_UPDATE_GOLDEN") != nullptr) {
    ASSERT_TRUE(img.save(path, "PNG")) << path.toStdString();
    return;
  }
  QImage golden(path);
  ASSERT_FALSE(golden.isNull()) << "missing golden " << path.toStdString();
  golden = golden.convertToFormat(QImage::Format_RGB888);
  ASSERT_EQ(golden.size(), img.size()) << Name;
  int64_t differing = 0;
  std::string first;
  for (int32_t y = 0; y < img.height(); ++y)
    for (int32_t x = 0; x < img.width(); ++x)
      if (golden.pixel(x, y) != img.pixel(x, y) && differing++ == 0)
        first = "(" + std::to_string(x) + ", " + std::to_string(y) + ")";
  EXPECT_EQ(differing, 0) << Name << ": first difference at " << first;
}

}  // namespace hair::test
