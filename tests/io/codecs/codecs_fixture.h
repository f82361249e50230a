// A test with input/output started and every codec of the formats library
// installed, and a temporary folder for the files it writes.
#pragma once

#include <gtest/gtest.h>

#include "imaging/formats/registry.h"
#include "imaging/io/iounit.h"
#include "tests/support/externaltools.h"

class WithCodecs : public ::testing::Test {
 protected:
  void SetUp() override {
    ie::IEInitializeRedarAzIO();
    ie::IERegisterFormatCodecs();
  }
  void TearDown() override {
    ie::IEUnregisterFormatCodecs();
    ie::IEFinalizeRedarAzIO();
  }
  testsupport::TempDir dir;
};
