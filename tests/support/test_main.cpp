#include <gtest/gtest.h>

#include "platform/core/threads.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  plat::SetGuiThread();
  return RUN_ALL_TESTS();
}
