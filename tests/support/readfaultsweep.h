// Every read of a file failing once, for entry points that answer a result
// or an error: Run gives the result, or "!" and the error. The fault-free
// run counts the reads below Folder; then, for every N up to that count,
// the N-th read fails with EIO: each answer is the fault-free one, or an
// error that names File and says "Input/output error" - never another
// result without an error. An entry point that keeps no error text answers
// Untold ("!Aborting"), which passes as an error.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "tests/support/failingreads.h"

namespace testsupport {

inline void ExpectEveryReadFailureReported(const std::string& Folder, const std::string& File,
                                           const std::function<std::string()>& Run, const std::string& Untold = "") {
  std::string expected;
  int64_t reads = 0;
  {
    TFailingReads count(Folder);
    expected = Run();
    reads = TFailingReads::Reads();
  }
  ASSERT_FALSE(expected.empty());
  ASSERT_NE(expected[0], '!') << expected;
  // The reads go through the library's file streams, so the fault reaches them.
  ASSERT_GT(reads, 1);
  for (int64_t at = 1; at <= reads; ++at) {
    SCOPED_TRACE("read " + std::to_string(at) + " of " + std::to_string(reads) + " fails");
    TFailingReads eio(Folder, at);
    const std::string got = Run();
    ASSERT_EQ(TFailingReads::Failed(), 1);
    if (got == expected) continue;
    ASSERT_FALSE(got.empty());
    ASSERT_EQ(got[0], '!') << "a different answer without an error";
    if (!Untold.empty() && got == Untold) continue;
    EXPECT_NE(got.find("Input/output error"), std::string::npos) << got;
    EXPECT_NE(got.find(File), std::string::npos) << got;
  }
}

}  // namespace testsupport
