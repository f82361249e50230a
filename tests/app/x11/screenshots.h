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

#include "tests/support/testdata.h"

namespace hair::test {

// Small against the stored picture Stored: a mean difference under 6 and
// under 3 % of the pixels off by more than 48 in a channel.
inline void ExpectLooksAsStored(const QImage& Small, const std::string& Stored) {
  QImage ref(QString::fromStdString(Stored));
  ASSERT_FALSE(ref.isNull()) << Stored << ": the stored picture is missing or unreadable";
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

// The stored picture Name of tests/data/app, found as all test data are
// (tests/support/testdata.h). Its path, whether or not it exists yet: a
// missing picture fails ExpectLooksAsStored, which names it, and a new one
// can still be written there.
inline std::string StoredAppPicture(const std::string& Name) { return testsupport::TestDataPath("app/" + Name); }

}  // namespace hair::test
