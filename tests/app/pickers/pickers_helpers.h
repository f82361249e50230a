// Helpers shared by the application kit's tests: a shown form to host the
// controls, pixel access, and golden pictures.
#pragma once

#include <gtest/gtest.h>

#include <QImage>
#include <cstdlib>
#include <string>

#include "platform/graphics/bitmap.h"
#include "tests/platform/controls/controls_helpers.h"

namespace hair::test {

using namespace plat;
using namespace plat::test;

// The RGB colour (as a TColor, 0x00BBGGRR) of a pixel of a pf32bit bitmap.
inline TColor Px(TBitmap& B, int X, int Y) { return PixelOf(B, X, Y); }

inline QImage ToImage(TBitmap& B) {
  QImage img(B.Width(), B.Height(), QImage::Format_RGB32);
  for (int y = 0; y < B.Height(); ++y)
    for (int x = 0; x < B.Width(); ++x) {
      const TColor c = PixelOf(B, x, y);
      img.setPixel(x, y, qRgb(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF));
    }
  return img;
}

// Compares a picture with golden/<Name>.png of the test folder. The golden
// pictures are made once (IE_UPDATE_GOLDEN=1 writes them) and checked by
// eye; afterwards every run must reproduce them exactly.
inline void ExpectGolden(TBitmap& B, const std::string& Name) {
  const QString path = QString::fromStdString("golden/" + Name + ".png");
  const QImage got = ToImage(B);
  if (const char* u = std::getenv("IE_UPDATE_GOLDEN"); u != nullptr && std::string(u) == "1") {
    ASSERT_TRUE(got.save(path)) << "cannot write " << path.toStdString();
    return;
  }
  QImage want(path);
  ASSERT_FALSE(want.isNull()) << "missing golden picture " << path.toStdString()
                              << " (run once with IE_UPDATE_GOLDEN=1 and check it)";
  want = want.convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(want.size(), got.size()) << Name;
  int diff = 0, firstX = -1, firstY = -1;
  for (int y = 0; y < got.height(); ++y)
    for (int x = 0; x < got.width(); ++x)
      if (want.pixel(x, y) != got.pixel(x, y)) {
        if (diff++ == 0) {
          firstX = x;
          firstY = y;
        }
      }
  EXPECT_EQ(diff, 0) << Name << ": " << diff << " pixels differ, the first at (" << firstX << ", " << firstY << ")";
}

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
