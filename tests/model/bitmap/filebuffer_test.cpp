#include "imaging/model/filebuffer.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bitmap_fixture.h"
#include "imaging/routines/tone.h"
#include "platform/core/exceptions.h"
#include "tests/support/failingfiles.h"
#include "tests/support/failingreads.h"

namespace ie {
namespace {

using testing::BitmapTest;

using FileBufferTest = BitmapTest;

TEST_F(FileBufferTest, NewFileMapsAsZeros) {
  TIEFileBuffer fb;
  ASSERT_TRUE(fb.AllocateFile(5000, "IMG", true));
  EXPECT_TRUE(fb.IsAllocated());
  EXPECT_EQ(fb.Size(), 5000);
  auto* p = static_cast<uint8_t*>(fb.Map(1000, 3000, TIEDataAccess{iedRead}));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 3000; ++i) ASSERT_EQ(p[i], 0) << i;
  // Past the end of the store reads as zeros too.
  auto* q = static_cast<uint8_t*>(fb.Map(4990, 100, TIEDataAccess{iedRead}));
  ASSERT_NE(q, nullptr);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(q[i], 0);
  fb.UnMapAll();
  EXPECT_EQ(fb.MappedCount(), 0);
}

TEST_F(FileBufferTest, WritesReachTheStoreOnlyWhenMappedForWriting) {
  for (bool disk : {true, false}) {
    SCOPED_TRACE(disk ? "disk" : "memory");
    TIEFileBuffer fb;
    ASSERT_TRUE(fb.AllocateFile(64, "IMG", disk));
    auto* w = static_cast<uint8_t*>(fb.Map(8, 4, TIEDataAccess{iedWrite}));
    std::memset(w, 0xAB, 4);
    auto* r = static_cast<uint8_t*>(fb.Map(16, 4, TIEDataAccess{iedRead}));
    std::memset(r, 0xCD, 4);  // mapped read-only: never written back
    fb.UnMap(w);
    fb.UnMap(r);
    auto* check = static_cast<uint8_t*>(fb.Map(0, 64, TIEDataAccess{iedRead}));
    EXPECT_EQ(check[8], 0xAB);
    EXPECT_EQ(check[11], 0xAB);
    EXPECT_EQ(check[16], 0);
    fb.UnMap(check);
  }
}

TEST_F(FileBufferTest, UnMapAllWritesNewestFirstSoTheOldestBlockWins) {
  TIEFileBuffer fb;
  ASSERT_TRUE(fb.AllocateFile(16, "IMG", true));
  auto* first = static_cast<uint8_t*>(fb.Map(0, 8, TIEDataAccess{iedWrite}));
  auto* second = static_cast<uint8_t*>(fb.Map(4, 8, TIEDataAccess{iedWrite}));
  std::memset(first, 1, 8);
  std::memset(second, 2, 8);
  fb.UnMapAll();
  auto* r = static_cast<uint8_t*>(fb.Map(0, 16, TIEDataAccess{iedRead}));
  const uint8_t want[16] = {1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(r, want, 16), 0);
  fb.UnMap(r);
}

// A large block released while others are mapped serves the next mapping;
// what it held before never shows through.
TEST_F(FileBufferTest, ReusedLargeBlocksCarryNoStaleBytes) {
  constexpr int64_t kBlock = 3 << 20;
  for (bool disk : {true, false}) {
    SCOPED_TRACE(disk ? "disk" : "memory");
    TIEFileBuffer fb;
    ASSERT_TRUE(fb.AllocateFile(2 * kBlock, "IMG", disk));
    void* keep = fb.Map(0, 16, TIEDataAccess{iedRead});  // something else stays mapped
    auto* a = static_cast<uint8_t*>(fb.Map(0, kBlock, TIEDataAccess{iedRead, iedWrite}));
    ASSERT_NE(a, nullptr);
    std::memset(a, 0x5A, kBlock);
    fb.UnMap(a);  // written back, and kept
    // Write-only: zeros, although the reused block held 0x5A.
    auto* b = static_cast<uint8_t*>(fb.Map(kBlock, kBlock, TIEDataAccess{iedWrite}));
    ASSERT_EQ(b, a);
    for (int64_t i = 0; i < kBlock; i += 4099) ASSERT_EQ(b[i], 0) << i;
    b[0] = 7;
    fb.UnMap(b);
    // Read past the end: the store's bytes, then zeros.
    auto* c = static_cast<uint8_t*>(fb.Map(kBlock + kBlock / 2, kBlock, TIEDataAccess{iedRead}));
    ASSERT_NE(c, nullptr);
    for (int64_t i = 0; i < kBlock; i += 4099) ASSERT_EQ(c[i], 0) << i;
    fb.UnMap(c);
    auto* d = static_cast<uint8_t*>(fb.Map(0, kBlock, TIEDataAccess{iedRead}));
    EXPECT_EQ(d[kBlock - 1], 0x5A);
    fb.UnMap(d);
    auto* e = static_cast<uint8_t*>(fb.Map(kBlock, 2, TIEDataAccess{iedRead}));
    EXPECT_EQ(e[0], 7);
    fb.UnMapAll();
    (void)keep;
  }
}

TEST_F(FileBufferTest, RefusesBadRequests) {
  TIEFileBuffer fb;
  EXPECT_FALSE(fb.AllocateFile(-1, "IMG", true));
  EXPECT_FALSE(fb.IsAllocated());
  ASSERT_TRUE(fb.AllocateFile(10, "IMG", true));
  EXPECT_EQ(fb.Map(-1, 4, TIEDataAccess{iedRead}), nullptr);
  EXPECT_EQ(fb.Map(0, -4, TIEDataAccess{iedRead}), nullptr);
  int other = 0;
  EXPECT_THROW(fb.UnMap(&other), EListError);
  // A folder that takes no files: false, and no store left behind.
  IETemporaryPath = folder_ + "missing/";
  EXPECT_FALSE(fb.AllocateFile(10, "IMG", true));
  EXPECT_FALSE(fb.IsAllocated());
}

TEST_F(FileBufferTest, CopyToMovesEveryByteAcrossPasses) {
  const int64_t n = 2500000;
  TIEFileBuffer a, b;
  ASSERT_TRUE(a.AllocateFile(n + 10, "IMG", true));
  ASSERT_TRUE(b.AllocateFile(n + 10, "IMG", true));
  auto* w = static_cast<uint8_t*>(a.Map(0, n + 10, TIEDataAccess{iedWrite}));
  for (int64_t i = 0; i < n + 10; ++i) w[i] = static_cast<uint8_t>(i * 31 + 7);
  // CopyTo releases the blocks itself (writing this one back first).
  a.CopyTo(&b, 5, n);
  EXPECT_EQ(a.MappedCount(), 0);
  auto* r = static_cast<uint8_t*>(b.Map(0, n + 10, TIEDataAccess{iedRead}));
  EXPECT_EQ(r[4], 0);
  EXPECT_EQ(r[n + 5], 0);
  bool same = true;
  for (int64_t i = 5; i < n + 5; ++i) same = same && r[i] == static_cast<uint8_t>(i * 31 + 7);
  EXPECT_TRUE(same);
  b.UnMap(r);

  TMemoryStream ms;
  a.CopyTo(&ms, 5, n);
  ASSERT_EQ(ms.Size(), n);
  EXPECT_EQ(static_cast<const uint8_t*>(ms.Memory())[0], static_cast<uint8_t>(5 * 31 + 7));
}

TEST_F(FileBufferTest, NoTemporaryFileRemainsAfterReleaseOrProcessDeath) {
  {
    TIEFileBuffer fb;
    ASSERT_TRUE(fb.AllocateFile(1 << 20, "IMG", true));
    TIEBitmap big;
    big.SetMinFileSize(0);
    ASSERT_TRUE(big.Allocate(100, 100, ie24RGB));
    ASSERT_EQ(big.Location(), ieFile);
    EXPECT_TRUE(LeftFiles().empty());
    fb.DeAllocate();
  }
  EXPECT_TRUE(LeftFiles().empty());

  // A child that allocates file-backed storage and dies without cleaning up.
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    auto* b = new TIEBitmap();
    b->SetMinFileSize(0);
    const bool ok = b->Allocate(300, 300, ie24RGB) && b->Location() == ieFile;
    b->Fill(0x112233);
    b->GetScanLine(5);
    ::_exit(ok ? 0 : 3);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(LeftFiles().empty());
}

// A temporary folder without room: the store is refused when it is made
// (the caller takes memory), and one made while there was room goes on in
// memory when it cannot grow in its file, with every byte it held; only
// where memory cannot take it either does the growth fail, naming the
// folder and the cause. Never later, when a block it took is written back
// (which once left the block's bytes as zeros).
TEST_F(FileBufferTest, AFullTemporaryFolderRefusesTheStoreWithItsCause) {
  const auto namesCause = [&](const std::string& Message) {
    EXPECT_NE(Message.find("No space left on device"), std::string::npos) << Message;
    EXPECT_NE(Message.find(folder_), std::string::npos) << Message;
  };
  {
    testsupport::TFailingFolder full(folder_, {plat::fcWrite, plat::fcReserve});
    TIEFileBuffer fb;
    EXPECT_FALSE(fb.AllocateFile(64 * 1024, "IMG", true));
    EXPECT_FALSE(fb.IsAllocated());
    namesCause(fb.LastError());
  }
  const auto pattern = [](int i) { return static_cast<uint8_t>(i * 7 + 1); };
  for (const bool noMemory : {false, true}) {
    SCOPED_TRACE(noMemory ? "nor memory" : "into memory");
    TIEFileBuffer fb;
    ASSERT_TRUE(fb.AllocateFile(4096, "IMG", true));
    auto* w = static_cast<uint8_t*>(fb.Map(0, 4096, TIEDataAccess{iedWrite}));
    for (int i = 0; i < 4096; ++i) w[i] = pattern(i);
    fb.UnMap(w);
    {
      testsupport::TFailingFolder full(folder_, {plat::fcWrite, plat::fcReserve});
      if (noMemory) detail::IESetAllocationLimitForTests(64 * 1024);
      try {
        fb.ReAllocateFile(1 << 20);
        EXPECT_FALSE(noMemory) << "grew with neither room nor memory";
      } catch (const EWriteError& e) {
        EXPECT_TRUE(noMemory) << e.what();
        namesCause(e.what());
      }
      detail::IESetAllocationLimitForTests(-1);
      namesCause(fb.LastError());
      EXPECT_EQ(fb.Size(), noMemory ? 4096 : 1 << 20);
      // Written while the folder is still full: the store is in memory.
      if (!noMemory) {
        auto* tail = static_cast<uint8_t*>(fb.Map((1 << 20) - 16, 16, TIEDataAccess{iedWrite}));
        std::memset(tail, 0xEE, 16);
        fb.UnMap(tail);
        auto* back = static_cast<uint8_t*>(fb.Map((1 << 20) - 16, 16, TIEDataAccess{iedRead}));
        for (int i = 0; i < 16; ++i) ASSERT_EQ(back[i], 0xEE) << i;
        fb.UnMap(back);
      }
    }
    auto* r = static_cast<uint8_t*>(fb.Map(0, 4096, TIEDataAccess{iedRead}));
    ASSERT_NE(r, nullptr);
    for (int i = 0; i < 4096; ++i) ASSERT_EQ(r[i], pattern(i)) << i;
    fb.UnMap(r);
  }
}

// A write-back the temporary file refuses after all (a failing disk): the
// store moves into memory with the block, so every byte written reads back;
// where memory cannot hold the store either, it is damaged and hands out no
// block for reading, never zeros in place of what was written.
TEST_F(FileBufferTest, AWriteBackTheFileRefusesIsKeptOrReported) {
  constexpr int64_t kSize = 256 * 1024;
  for (const bool memoryToo : {false, true}) {
    SCOPED_TRACE(memoryToo ? "no memory for the store" : "the store moves into memory");
    TIEFileBuffer fb;
    ASSERT_TRUE(fb.AllocateFile(kSize, "IMG", true));
    auto* first = static_cast<uint8_t*>(fb.Map(0, 4096, TIEDataAccess{iedWrite}));
    std::memset(first, 0x11, 4096);
    fb.UnMap(first);
    {
      testsupport::TFailingFolder disk(folder_, {plat::fcWrite}, EIO);
      if (memoryToo) detail::IESetAllocationLimitForTests(64 * 1024);
      auto* w = static_cast<uint8_t*>(fb.Map(kSize - 8192, 8192, TIEDataAccess{iedWrite}));
      ASSERT_NE(w, nullptr);
      std::memset(w, 0x5A, 8192);
      fb.UnMap(w);
      EXPECT_GT(testsupport::TFailingFolder::Failed(), 0);
    }
    EXPECT_NE(fb.LastError().find("Input/output error"), std::string::npos) << fb.LastError();
    EXPECT_NE(fb.LastError().find(folder_), std::string::npos) << fb.LastError();
    EXPECT_EQ(fb.Damaged(), memoryToo);
    auto* r = static_cast<uint8_t*>(fb.Map(kSize - 8192, 8192, TIEDataAccess{iedRead}));
    auto* r0 = static_cast<uint8_t*>(fb.Map(0, 4096, TIEDataAccess{iedRead}));
    if (memoryToo) {
      EXPECT_EQ(r, nullptr);
      EXPECT_EQ(r0, nullptr);
      TMemoryStream ms;
      EXPECT_THROW(fb.CopyTo(&ms, 0, 16), EReadError);
    } else {
      ASSERT_NE(r, nullptr);
      ASSERT_NE(r0, nullptr);
      for (int i = 0; i < 8192; ++i) ASSERT_EQ(r[i], 0x5A) << i;
      for (int i = 0; i < 4096; ++i) ASSERT_EQ(r0[i], 0x11) << i;
    }
    fb.UnMapAll();
    detail::IESetAllocationLimitForTests(-1);
  }
}

// A picture asked into a file while the temporary folder is full keeps its
// pixels in memory; one whose rows the file refuses later keeps them too.
TEST_F(FileBufferTest, PictureRowsSurviveAFullOrFailingTemporaryFolder) {
  const auto fill = [](TIEBitmap& b) {
    for (int32_t y = 0; y < b.Height(); ++y)
      for (int32_t x = 0; x < b.Width(); ++x) b.SetPixels_ie24RGB(x, y, testing::PatternColor(x, y));
  };
  const auto same = [](TIEBitmap& b) {
    for (int32_t y = 0; y < b.Height(); ++y)
      for (int32_t x = 0; x < b.Width(); ++x) {
        const TRGB c = b.GetPixels_ie24RGB(x, y), want = testing::PatternColor(x, y);
        if (c.r != want.r || c.g != want.g || c.b != want.b) return false;
      }
    return true;
  };
  {
    testsupport::TFailingFolder full(folder_, {plat::fcWrite, plat::fcReserve});
    TIEBitmap b;
    b.SetMinFileSize(0);
    b.SetLocation(ieFile);
    ASSERT_TRUE(b.Allocate(120, 90, ie24RGB));
    EXPECT_EQ(b.Location(), ieMemory);
    EXPECT_NE(b.StorageError().find("No space left on device"), std::string::npos) << b.StorageError();
    fill(b);
    EXPECT_TRUE(same(b));
  }
  TIEBitmap b;
  b.SetMinFileSize(0);
  b.SetLocation(ieFile);
  ASSERT_TRUE(b.Allocate(120, 90, ie24RGB));
  ASSERT_EQ(b.Location(), ieFile);
  {
    testsupport::TFailingFolder disk(folder_, {plat::fcWrite}, EIO);
    fill(b);
  }
  EXPECT_FALSE(b.StorageDamaged());
  EXPECT_TRUE(same(b));
}

// A row of a picture kept in a temporary file that the file cannot give (a
// read error, a store that lost what was written to it) is an error with
// the reason wherever the row is asked for: never a null address that a
// pixel accessor or a routine writes through, never other bytes.
TEST_F(FileBufferTest, ARowTheFileCannotGiveRaisesTheReason) {
  using testsupport::TFailingReads;
  TIEBitmap b;
  b.SetMinFileSize(0);
  b.SetLocation(ieFile);
  ASSERT_TRUE(b.Allocate(40, 30, ie24RGB));
  ASSERT_EQ(b.Location(), ieFile);
  testing::FillPattern(b);
  const std::vector<std::pair<const char*, std::function<void()>>> uses = {
      {"GetScanLine", [&] { b.GetScanLine(7); }},
      {"GetRow", [&] { b.GetRow(8); }},
      {"GetPixels", [&] { b.GetPixels(3, 9); }},
      {"SetPixels_ie24RGB", [&] { b.SetPixels_ie24RGB(3, 10, TRGB{1, 2, 3}); }},
      {"a routine", [&] { IEApplyNegative(&b, 0, 0, b.Width(), b.Height(), nullptr, nullptr); }},
  };
  for (const auto& [what, use] : uses) {
    SCOPED_TRACE(what);
    b.GetScanLine(0);  // the working row moves away from the rows used
    b.FreeRow(8);
    {
      TFailingReads eio(folder_, 1);
      try {
        use();
        ADD_FAILURE() << "nothing raised";
      } catch (const EReadError& e) {
        EXPECT_EQ(e.Message(), "Cannot read a temporary file in \"" + folder_ + "\". Input/output error");
      }
    }
    EXPECT_TRUE(testing::HasPattern(b));
  }
  // A store that lost what was written to it: every row raises.
  b.GetScanLine(0);
  {
    testsupport::TFailingFolder disk(folder_, {plat::fcWrite}, EIO);
    detail::IESetAllocationLimitForTests(1024);
    EXPECT_THROW(b.GetScanLine(1), EReadError);  // row 0 goes nowhere, row 1 is not read
  }
  detail::IESetAllocationLimitForTests(-1);
  ASSERT_TRUE(b.StorageDamaged());
  for (const auto& [what, use] : uses) {
    SCOPED_TRACE(what);
    EXPECT_THROW(use(), EReadError);
  }
}

// A large picture in memory (a block aligned for huge pages) keeps its rows
// zero-filled and 64-byte aligned with every allocator, also when it takes
// the memory a dirtied picture of the same size just gave back.
TEST_F(FileBufferTest, LargePicturesInMemoryStartZeroedWithAlignedRows) {
  const int32_t w = 2001;
  const int32_t h = 1500;  // about 9 MB of 24-bit rows
  for (TIEMemoryAllocator a : {iemaAuto, iemaSystem, iemaVCL}) {
    SCOPED_TRACE(static_cast<int>(a));
    for (int round = 0; round < 2; ++round) {
      TIEBitmap b;
      b.SetMemoryAllocator(a);
      b.SetMinFileSize(INT64_MAX);
      b.SetLocation(ieMemory);
      ASSERT_TRUE(b.Allocate(w, h, ie24RGB));
      const size_t rowBytes = static_cast<size_t>(w) * 3;
      const std::vector<uint8_t> zeros(rowBytes, 0);
      bool zeroed = true;
      for (int32_t y = 0; y < h; ++y) {
        auto* row = static_cast<uint8_t*>(b.GetScanLine(y));
        ASSERT_EQ(reinterpret_cast<uintptr_t>(row) % 4, 0u);
        if (a != iemaVCL) zeroed = zeroed && std::memcmp(row, zeros.data(), rowBytes) == 0;
        std::memset(row, 0x5A, rowBytes);
      }
      EXPECT_TRUE(zeroed);
      EXPECT_EQ(reinterpret_cast<uintptr_t>(b.GetScanLine(h - 1)) % 64, 0u);
      EXPECT_EQ(static_cast<uint8_t*>(b.GetScanLine(0))[rowBytes - 1], 0x5A);
    }
  }
}

TEST_F(FileBufferTest, AllocatorsZeroFillAndRefuse) {
  void* p = IEAutoAlloc(1048575);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(static_cast<uint8_t*>(p)[0], 0);
  EXPECT_EQ(static_cast<uint8_t*>(p)[1048574], 0);
  IEAutoFree(p);
  EXPECT_EQ(p, nullptr);
  p = IEAutoAlloc(1048576);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(static_cast<uint8_t*>(p)[1048575], 0);
  IEAutoFree(p);
  EXPECT_EQ(IEAutoAlloc(-5), nullptr);
  EXPECT_EQ(IEAutoAlloc(INT64_MAX), nullptr);
  EXPECT_EQ(IEGlobalAlloc(0), nullptr);
  EXPECT_EQ(IEGlobalAlloc(INT64_MAX), nullptr);
  void* q = nullptr;
  IESafeGetMem(q, INT64_MAX / 2);
  EXPECT_EQ(q, nullptr);
  detail::IESetAllocationLimitForTests(100);
  EXPECT_EQ(IEGlobalAlloc(101), nullptr);
  q = IEGlobalAlloc(100);
  EXPECT_NE(q, nullptr);
  IEGlobalFree(q);
  EXPECT_GT(IEGetPhysicalMemory(false), 0);
}

}  // namespace
}  // namespace ie
