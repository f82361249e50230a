#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

#include "platform/core/files.h"
#include "platform/core/threads.h"
#include "tests/support/test_startup.h"

// Tests that draw text or create windows run inside a Qt application on the
// offscreen platform, so they need no display.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // As every program on the library does: a write past a file-size limit
  // fails with EFBIG instead of ending the process.
  plat::IgnoreFileSizeLimitSignal();
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  plat::SetGuiThread();
  IETestRegisterUnits();
  return RUN_ALL_TESTS();
}
