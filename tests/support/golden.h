// Golden pictures: a rendering compared pixel for pixel with a PNG of the
// test data, made once and checked by eye. With IE_UPDATE_GOLDEN=1 the PNG
// is written instead (look at it before committing it); a missing one fails
// the test and says how to make it.
#pragma once

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <algorithm>
#include <cstdlib>
#include <string>

#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"
#include "tests/support/testdata.h"

namespace testsupport {

// Compares B with tests/data/<Relative>.png (Relative: "app/buttons/lbfaces").
inline void ExpectGolden(plat::TBitmap& B, const std::string& Relative) {
  QImage got(B.Width(), B.Height(), QImage::Format_RGB888);
  for (int32_t y = 0; y < B.Height(); ++y)
    for (int32_t x = 0; x < B.Width(); ++x) {
      const plat::TColor c = B.Canvas()->Pixels(x, y);  // 0x00BBGGRR
      got.setPixel(x, y, qRgb(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF));
    }
  const QString path = QString::fromStdString(TestDataPath(Relative + ".png"));
  if (const char* u = std::getenv("IE_UPDATE_GOLDEN"); u != nullptr && std::string(u) == "1") {
    ASSERT_TRUE(got.save(path, "PNG")) << "cannot write " << path.toStdString();
    return;
  }
  QImage want(path);
  ASSERT_FALSE(want.isNull()) << "missing golden picture " << path.toStdString()
                              << " (run once with IE_UPDATE_GOLDEN=1 and check it)";
  want = want.convertToFormat(QImage::Format_RGB888);
  ASSERT_EQ(want.size(), got.size()) << Relative;
  int64_t differing = 0;
  std::string first;
  for (int32_t y = 0; y < got.height(); ++y)
    for (int32_t x = 0; x < got.width(); ++x)
      if (want.pixel(x, y) != got.pixel(x, y) && differing++ == 0)
        first = "(" + std::to_string(x) + ", " + std::to_string(y) + ")";
  EXPECT_EQ(differing, 0) << Relative << ": " << differing << " pixels differ, the first at " << first;
}

// A screenshot of a real window against tests/data/<Relative>.png: the
// window system's font rendering may move a few pixels, so the two are
// compared at a quarter of their size, allowing a small mean difference and
// few pixels far apart. IE_UPDATE_GOLDEN=1 writes the picture instead.
inline void ExpectScreenshotLooksAsStored(const QImage& Shot, const std::string& Relative) {
  const QImage got = Shot.convertToFormat(QImage::Format_RGB32)
                         .scaled(Shot.width() / 4, Shot.height() / 4, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  const QString path = QString::fromStdString(TestDataPath(Relative + ".png"));
  if (const char* u = std::getenv("IE_UPDATE_GOLDEN"); u != nullptr && std::string(u) == "1") {
    ASSERT_TRUE(got.save(path, "PNG")) << "cannot write " << path.toStdString();
    return;
  }
  QImage want(path);
  ASSERT_FALSE(want.isNull()) << "missing stored picture " << path.toStdString()
                              << " (run once with IE_UPDATE_GOLDEN=1 and check it)";
  want = want.convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(want.size(), got.size()) << Relative;
  int64_t sum = 0, far = 0;
  for (int32_t y = 0; y < got.height(); ++y)
    for (int32_t x = 0; x < got.width(); ++x) {
      const QColor a(want.pixel(x, y)), b(got.pixel(x, y));
      const int d = std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                              std::abs(a.blue() - b.blue())});
      sum += d;
      if (d > 48) ++far;
    }
  const double pixels = static_cast<double>(got.width()) * got.height();
  EXPECT_LT(sum / pixels, 6.0) << Relative << ": mean difference from the stored picture";
  EXPECT_LT(far / pixels, 0.03) << Relative << ": share of pixels far from the stored picture";
}

}  // namespace testsupport
