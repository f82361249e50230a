// Zero-filled blocks: large ones 2 MB aligned for huge pages, every one
// zero-filled end to end (also when the heap hands back memory just freed
// dirty), usable to its last byte, and still watched by the address
// sanitizer past its end.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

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

// Mapping a block's pages ahead of its first write: only the pages it
// covers whole (a fresh anonymous range shows which are resident), its
// bytes unchanged, nothing done for small or null blocks.
TEST(PrefaultForWrite, MapsTheBlocksWholePagesAndKeepsItsBytes) {
  const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  const size_t pages = 64;
  auto* range = static_cast<uint8_t*>(
      ::mmap(nullptr, pages * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(range, MAP_FAILED);
  auto resident = [&] {
    std::vector<unsigned char> v(pages);
    EXPECT_EQ(::mincore(range, pages * page, v.data()), 0);
    std::vector<bool> out;
    for (unsigned char c : v) out.push_back((c & 1) != 0);
    return out;
  };
  for (bool r : resident()) EXPECT_FALSE(r);
  // From the middle of the first page to the middle of the last: the 62
  // pages in between only.
  if (PrefaultForWrite(range + 100, pages * page - page)) {
    const std::vector<bool> r = resident();
    EXPECT_FALSE(r.front());
    EXPECT_FALSE(r.back());
    for (size_t i = 1; i + 1 < pages; ++i) EXPECT_TRUE(r[i]) << i;
  }
  EXPECT_TRUE(AllZero(range, pages * page));
  ::munmap(range, pages * page);

  // A written block keeps its bytes.
  std::vector<uint8_t> block(PrefaultMin * 3 + 77);
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i * 7 + 3);
  PrefaultForWrite(block.data(), block.size());
  for (size_t i = 0; i < block.size(); ++i) ASSERT_EQ(block[i], static_cast<uint8_t>(i * 7 + 3)) << i;

  EXPECT_FALSE(PrefaultForWrite(nullptr, PrefaultMin * 4));
  EXPECT_FALSE(PrefaultForWrite(block.data(), PrefaultMin - 1));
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
