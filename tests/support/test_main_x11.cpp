// main() of the tests that run on a real X server ($DISPLAY, for example an
// Xvfb): a Qt application on the xcb platform. Without a display no
// application is made, and the tests fail saying so.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/core/files.h"
#include "platform/core/threads.h"

// The X platform's accessibility bus keeps a buffer until the process ends.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

int main(int argc, char** argv) {
  bool listing = false;
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--gtest_list_tests") == 0) listing = true;
  ::testing::InitGoogleTest(&argc, argv);
  // As every program on the library does: a write past a file-size limit
  // fails with EFBIG instead of ending the process.
  plat::IgnoreFileSizeLimitSignal();
  std::unique_ptr<QApplication> app;
  const char* display = std::getenv("DISPLAY");
  if (!listing && display != nullptr && *display != 0) {
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    app = std::make_unique<QApplication>(argc, argv);
  }
  plat::SetGuiThread();
  return RUN_ALL_TESTS();
}
