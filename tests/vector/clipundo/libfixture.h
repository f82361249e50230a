// Pictures travel as PNG images and undo snapshots are object streams: the
// tests run with the library started.
#pragma once

#include <gtest/gtest.h>

#include "imaging/model/libinit.h"

namespace vecttest {

class VectLibTest : public ::testing::Test {
 protected:
  void SetUp() override { ie::IELibraryInitialize(); }
  void TearDown() override { ie::IELibraryFinalize(); }
};

}  // namespace vecttest
