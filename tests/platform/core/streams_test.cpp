/*
 * Tests memory streams at their edges: reading past the end, copying a whole source, and writing
 * or seeking outside the current size.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/core/exceptions.h"
#include "platform/core/filestreams.h"
#include "platform/core/streams.h"

using namespace plat;

TEST(MemoryStream, ShortReadRaisesAndCopyFromZeroCopiesAll) {
  TMemoryStream src;
  src.WriteBuffer("abcdef", 6);
  char buf[8] = {};
  src.SetPosition(4);
  // Only 2 of the 6 bytes remain after position 4, so asking for 3 raises instead of returning a
  // short count.
  EXPECT_THROW(src.ReadBuffer(buf, 3), EReadError);

  src.SetPosition(3);  // CopyFrom(…, 0) starts from the beginning regardless
  TMemoryStream dst;
  EXPECT_EQ(dst.CopyFrom(&src, 0), 6);
  ASSERT_EQ(dst.Size(), 6);
  EXPECT_EQ(std::memcmp(dst.Memory(), "abcdef", 6), 0);
}

TEST(MemoryStream, WritingPastTheEndZeroFills) {
  TMemoryStream s;
  s.Seek(4, soBeginning);
  s.WriteBuffer("x", 1);
  ASSERT_EQ(s.Size(), 5);
  const auto* p = static_cast<const uint8_t*>(s.Memory());
  for (int i = 0; i < 4; ++i) EXPECT_EQ(p[i], 0);
  EXPECT_EQ(p[4], 'x');
  EXPECT_EQ(s.Seek(-1, soBeginning), -1);
}
