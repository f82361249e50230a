// The program's windows on a real X server: shown (and given the keyboard)
// once the server shows them, screenshots taken once the window shows what
// it holds, and compared with a stored picture: the tests share the
// tolerance (fonts and anti-aliasing of the server may differ a little, a
// layout change may not).
#pragma once

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tests/support/guiloop.h"
#include "tests/support/testdata.h"
#include "tests/support/xtestinput.h"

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

// W's window is on the screen: the server mapped it and the program heard
// of it (its first exposure).
inline bool Exposed(QWidget* W) {
  return W != nullptr && W->isVisible() && W->window()->windowHandle() != nullptr &&
         W->window()->windowHandle()->isExposed();
}

// Waits until W's window is on the screen and then, activating it until
// the server gives it the keyboard (the test server has no window manager
// to give it), until keys pressed through the server (Keys) reach it; each
// as long as it takes, up to DeadlineMs.
inline ::testing::AssertionResult ShownWithKeyboard(QWidget* W, testsupport::XTestInput& Keys, int DeadlineMs) {
  if (W == nullptr) return ::testing::AssertionFailure() << "no window";
  if (!plat::test::ProcessUntil([&] { return Exposed(W); }, DeadlineMs))
    return ::testing::AssertionFailure() << "the window never showed";
  QWidget* top = W->window();
  if (!plat::test::ProcessUntil(
          [&] {
            if (Keys.FocusWindow() == static_cast<uint32_t>(top->winId())) return true;
            top->activateWindow();
            return false;
          },
          DeadlineMs))
    return ::testing::AssertionFailure() << "the window never got the keyboard";
  return ::testing::AssertionSuccess();
}

// The window W as the X server shows it, painted anew first: the painting
// and its copy to the server are done before the grab, which goes over the
// same connection, so the picture holds what the window holds now.
inline QImage Screenshot(QWidget* W) {
  W->repaint();
  return W->screen()->grabWindow(W->winId()).toImage().convertToFormat(QImage::Format_RGB32);
}

}  // namespace hair::test
