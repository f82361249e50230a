// Zero-filled blocks: large ones 2 MB aligned for huge pages, every one
// zero-filled end to end (also when the heap hands back memory just freed
// dirty), usable to its last byte, and still watched by the address
// sanitizer past its end.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/core/largeblock.h"

#if defined(__SANITIZE_ADDRESS__)
#define IE_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define IE_TEST_ASAN 1
#endif
#endif

namespace plat {
namespace {

bool AllZero(const uint8_t* p, size_t n) {
  // Compared a page at a time against a zero page.
  static const std::vector<uint8_t> zeros(65536, 0);
  for (size_t at = 0; at < n; at += zeros.size()) {
    const size_t len = std::min(zeros.size(), n - at);
    if (std::memcmp(p + at, zeros.data(), len) != 0) return false;
  }
  return true;
}

TEST(ZeroedBlock, ZeroFilledAlignedAndUsableToTheLastByteAtEverySize) {
  const size_t sizes[] = {1,
                          4095,
                          LargeBlockMin - 1,
                          LargeBlockMin,
                          LargeBlockMin + 1,
                          LargeBlockMin + 4095,
                          size_t{36} * 1048576 + 12345,
                          size_t{48} * 1048576};
  for (size_t n : sizes) {
    SCOPED_TRACE(n);
    // Three rounds: the later ones may be handed the memory the round
    // before left dirty.
    for (int round = 0; round < 3; ++round) {
      auto* p = static_cast<uint8_t*>(ZeroedBlock(n));
      ASSERT_NE(p, nullptr);
      if (n >= LargeBlockMin) {
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % LargeBlockAlignment, 0u);
      }
      EXPECT_TRUE(AllZero(p, n));
      std::memset(p, 0xA5, n);
      EXPECT_EQ(p[0], 0xA5);
      EXPECT_EQ(p[n - 1], 0xA5);
      std::free(p);
    }
  }
}

#ifdef IE_TEST_ASAN
TEST(ZeroedBlockDeathTest, AWriteOnePastALargeBlockIsReported) {
  ::testing::FLAGS_gtest_death_test_style = "threadsafe";
  const size_t n = LargeBlockMin + 100;
  EXPECT_DEATH(
      {
        auto* volatile p = static_cast<uint8_t*>(ZeroedBlock(n));
        p[n] = 1;
        std::free(p);
      },
      "heap-buffer-overflow");
}
#endif

}  // namespace
}  // namespace plat
