// Comparing a screenshot of the program with a stored picture: the tests on
// a real X server share the tolerance (fonts and anti-aliasing of the
// server may differ a little, a layout change may not).
#pragma once

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace hair::test {

// Small against the stored picture Stored: a mean difference under 6 and
// under 3 % of the pixels off by more than 48 in a channel.
inline void ExpectLooksAsStored(const QImage& Small, const std::string& Stored) {
  QImage ref(QString::fromStdString(Stored));
  ASSERT_FALSE(ref.isNull()) << Stored;
  ref = ref.convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(ref.size(), Small.size()) << Stored;
  int64_t sum = 0, far = 0;
  for (int y = 0; y < ref.height(); ++y)
    for (int x = 0; x < ref.width(); ++x) {
      const QColor a(ref.pixel(x, y)), b(Small.pixel(x, y));
      const int d = std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                              std::abs(a.blue() - b.blue())});
      sum += d;
      if (d > 48) ++far;
    }
  const double pixels = static_cast<double>(ref.width()) * ref.height();
  EXPECT_LT(sum / pixels, 6.0) << Stored << ": mean difference from the stored picture";
  EXPECT_LT(far / pixels, 0.03) << Stored << ": share of pixels far from the stored picture";
}

// The stored picture Name of tests/data/app ($IE_TEST_DATA when set).
inline std::string StoredAppPicture(const std::string& Name) {
  const char* data = std::getenv("IE_TEST_DATA");
  return std::string(data != nullptr ? data : "tests/data") + "/app/" + Name;
}

}  // namespace hair::test
