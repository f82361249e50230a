// A test of camera photos: input/output started (the test main installs the
// codecs), the outside tools checked (exiftool, the judge, and ImageMagick,
// which makes small pictures), and a temporary folder for the files written.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "imaging/io/iounit.h"
#include "tests/support/externaltools.h"

// A JPEG segment of Code holding Payload (its length field included).
inline std::string JpegSegment(uint8_t Code, const std::string& Payload) {
  const size_t n = Payload.size() + 2;
  return std::string{'\xFF', static_cast<char>(Code), static_cast<char>(n >> 8), static_cast<char>(n & 0xFF)} +
         Payload;
}

class WithCameraTools : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testsupport::HasTool("exiftool -ver") || !testsupport::HasTool("convert -version"))
      GTEST_SKIP() << "exiftool and ImageMagick are needed (tools/setup.sh installs them)";
    ie::IEInitializeRedarAzIO();
  }
  void TearDown() override {
    if (IsSkipped()) return;
    ie::IEFinalizeRedarAzIO();
  }
  testsupport::TempDir dir;
};
