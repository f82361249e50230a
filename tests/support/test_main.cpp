#include <gtest/gtest.h>

#include "platform/core/files.h"
#include "platform/core/threads.h"
#include "tests/support/test_startup.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // As every program on the library does: a write past a file-size limit
  // fails with EFBIG instead of ending the process.
  plat::IgnoreFileSizeLimitSignal();
  plat::SetGuiThread();
  IETestRegisterUnits();
  return RUN_ALL_TESTS();
}
