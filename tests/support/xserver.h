// The tests of real windows: without an X server they fail, never skip.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

namespace testsupport {

// Fails the calling test when no X server is at hand; call it as
// ASSERT_NO_FATAL_FAILURE(testsupport::RequireXServer()).
inline void RequireXServer() {
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == 0 || QApplication::instance() == nullptr)
    FAIL() << "DISPLAY is not set: this test needs an X server (run it under Xvfb, e.g. xvfb-run)";
}

}  // namespace testsupport
