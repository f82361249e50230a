#include <gtest/gtest.h>

#include "platform/core/threads.h"
#include "tests/support/test_startup.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  plat::SetGuiThread();
  IETestRegisterUnits();
  return RUN_ALL_TESTS();
}
