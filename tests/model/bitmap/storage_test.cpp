#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "bitmap_fixture.h"
#include "platform/graphics/bitmap.h"

namespace ie {
namespace {

using testing::BitmapTest;
using testing::FillPattern;
using testing::HasPattern;

using StorageTest = BitmapTest;

TEST_F(StorageTest, SizeChoosesTheLocation) {
  TIEBitmap b;
  EXPECT_EQ(b.Location(), ieFile);
  EXPECT_TRUE(b.IsEmpty());
  ASSERT_TRUE(b.Allocate(100, 100, ie24RGB));
  EXPECT_EQ(b.Location(), ieMemory);
  EXPECT_EQ(b.RowLen(), 300);
  EXPECT_EQ(b.FragmentsCount(), 0);
  // Bottom-up block: row 0 (the top row) is the last row of the block.
  auto* top = static_cast<uint8_t*>(b.GetScanLine(0));
  auto* bottom = static_cast<uint8_t*>(b.GetScanLine(99));
  EXPECT_EQ(top - bottom, 300 * 99);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(bottom) % 64, 0u);

  TIEBitmap f;
  f.SetMinFileSize(1000);
  ASSERT_TRUE(f.Allocate(100, 100, ie24RGB));
  EXPECT_EQ(f.Location(), ieFile);
  FillPattern(f);
  f.SetLocation(ieMemory);  // 30000 bytes > MinFileSize: stays in the file
  EXPECT_EQ(f.Location(), ieFile);
  EXPECT_TRUE(HasPattern(f));
}

TEST_F(StorageTest, AllocateEdgeCases) {
  TIEBitmap b;
  EXPECT_FALSE(b.Allocate(0, 10, ie8g));
  EXPECT_EQ(b.Width(), 0);
  EXPECT_EQ(b.Height(), 0);
  EXPECT_FALSE(b.Allocate(-3, 10, ie8g));
  EXPECT_FALSE(b.Allocate(10, 10, ienull));
  EXPECT_FALSE(b.Allocate(10, 10, static_cast<TIEPixelFormat>(40)));
  // Sizes whose bytes do not fit are refused, not wrapped.
  EXPECT_FALSE(b.Allocate(INT32_MAX, INT32_MAX, ie48RGB));
  EXPECT_TRUE(b.IsEmpty());

  ASSERT_TRUE(b.Allocate(10, 10, ieVirtual));
  EXPECT_EQ(b.Location(), ieMemory);
  EXPECT_EQ(b.RowLen(), 0);
  EXPECT_TRUE(b.IsEmpty());
}

TEST_F(StorageTest, SameAllocationKeepsPixelsUnlessAFullReallocationIsDue) {
  TIEBitmap b;
  ASSERT_TRUE(b.Allocate(4, 4, ie8g));
  b.SetPixels_ie8(1, 1, 77);
  b.AlphaChannel()->SetPixels_ie8(0, 0, 9);
  ASSERT_TRUE(b.Allocate(4, 4, ie8g));
  EXPECT_EQ(b.GetPixels_ie8(1, 1), 77);
  EXPECT_TRUE(b.HasAlphaChannel());

  TIEBitmap src(4, 4, ie8g);
  src.Fill(5);
  b.Assign(&src);
  b.AlphaChannel();
  ASSERT_TRUE(b.Allocate(4, 4, ie8g));  // rebuilt after Assign: the alpha channel goes
  EXPECT_FALSE(b.HasAlphaChannel());
  b.SetPixels_ie8(2, 2, 79);
  ASSERT_TRUE(b.Allocate(4, 4, ie8g));
  EXPECT_EQ(b.GetPixels_ie8(2, 2), 79);
}

// Every kind of storage, in both row orders, reads back what was written.
TEST_F(StorageTest, RowsReadBackAtEveryLocationAndOrigin) {
  struct Case {
    const char* name;
    int64_t minFileSize;
    int64_t allocLimit;
    TIELocation location;
  };
  const Case cases[] = {
      {"block", 1 << 30, -1, ieMemory},
      {"fragments", 1 << 30, 1000, ieMemory},
      {"file", 0, -1, ieFile},
      {"platform bitmap", 1 << 30, -1, ieTBitmap},
  };
  for (const auto& c : cases) {
    for (TIEBitmapOrigin origin : {ieboBOTTOMLEFT, ieboTOPLEFT}) {
      SCOPED_TRACE(std::string(c.name) + (origin == ieboTOPLEFT ? " top-left" : " bottom-left"));
      TIEBitmap b;
      b.SetMinFileSize(c.minFileSize);
      b.SetOrigin(origin);
      b.SetLocation(c.location);
      detail::IESetAllocationLimitForTests(c.allocLimit);
      ASSERT_TRUE(b.Allocate(23, 17, ie24RGB));
      detail::IESetAllocationLimitForTests(-1);
      EXPECT_EQ(b.Location(), c.location);
      if (c.allocLimit > 0) {
        EXPECT_EQ(b.FragmentsCount(), 4);
      }
      FillPattern(b);
      EXPECT_TRUE(HasPattern(b));
      if (origin == ieboTOPLEFT && c.location == ieMemory && c.allocLimit < 0) {
        // Top-down block: row 0 is the first row of the block.
        EXPECT_EQ(static_cast<uint8_t*>(b.GetScanLine(1)) - static_cast<uint8_t*>(b.GetScanLine(0)), b.RowLen());
      }
      if (c.location != ieFile) {
        EXPECT_EQ(b.GetScanLine(0), b.GetRow(0));
      }
      EXPECT_EQ(b.GetScanLine(-1), nullptr);
      EXPECT_EQ(b.GetScanLine(17), nullptr);
    }
  }
}

TEST_F(StorageTest, FallsBackToAFileWhenMemoryCannotBeHad) {
  // Rows of 152 bytes can be mapped; neither the block nor fragments fit.
  detail::IESetAllocationLimitForTests(1000);
  TIEBitmap b;
  ASSERT_TRUE(b.Allocate(50, 50, ie24RGB));
  EXPECT_EQ(b.Location(), ieFile);
  FillPattern(b);
  EXPECT_TRUE(HasPattern(b));

  IEMemoryToFileFallback = false;
  TIEBitmap c;
  EXPECT_FALSE(c.Allocate(50, 50, ie24RGB));
  EXPECT_TRUE(c.IsEmpty());
}

TEST_F(StorageTest, FileRowsFromGetRowStayValidTogether) {
  TIEBitmap b;
  b.SetMinFileSize(0);
  ASSERT_TRUE(b.Allocate(8, 4, ie8g));
  ASSERT_EQ(b.Location(), ieFile);
  // A GetScanLine row is written back when the next row is brought in.
  std::memset(b.GetScanLine(0), 11, 8);
  std::memset(b.GetScanLine(1), 12, 8);
  EXPECT_EQ(static_cast<uint8_t*>(b.GetScanLine(0))[3], 11);
  auto* r0 = static_cast<uint8_t*>(b.GetRow(2));
  auto* r1 = static_cast<uint8_t*>(b.GetRow(3));
  ASSERT_NE(r0, r1);
  std::memset(r0, 21, 8);
  std::memset(r1, 22, 8);
  b.FreeRow(3);
  b.FreeRow(2);
  b.FreeRow(2);  // not held any more: nothing happens
  EXPECT_EQ(b.GetPixels_ie8(7, 2), 21);
  EXPECT_EQ(b.GetPixels_ie8(7, 3), 22);
  EXPECT_EQ(b.GetPixels_ie8(0, 1), 12);
}

TEST_F(StorageTest, PlatformBitmapLocationRefusesFormatsWithoutRaising) {
  for (TIEPixelFormat pf : {ie32f, ieCMYK, ie48RGB, ieCIELab, ieVirtual}) {
    TIEBitmap b;
    b.SetLocation(ieTBitmap);
    EXPECT_FALSE(b.Allocate(10, 10, pf)) << int(pf);
    EXPECT_TRUE(b.IsEmpty());
  }
  TIEBitmap g;
  g.SetLocation(ieTBitmap);
  ASSERT_TRUE(g.Allocate(10, 10, ie16g));
  EXPECT_EQ(g.PixelFormat(), ie8g);
  EXPECT_EQ(g.BitCount(), 8);
  ASSERT_NE(g.VclBitmap(), nullptr);
  EXPECT_EQ(g.VclBitmap()->PixelFormat(), pf8bit);
}

TEST_F(StorageTest, FailedLocationChangeKeepsThePixels) {
  TIEBitmap b(6, 5, ie48RGB);
  b.SetPixels_ie48RGB(2, 3, TRGB48{1, 2, 3});
  b.SetLocation(ieTBitmap);  // a platform bitmap cannot hold 48 bits
  EXPECT_EQ(b.Location(), ieMemory);
  EXPECT_EQ(b.Width(), 6);
  EXPECT_TRUE(b.GetPixels_ie48RGB(2, 3) == (TRGB48{1, 2, 3}));
  EXPECT_EQ(b.VclBitmap(), nullptr);
}

TEST_F(StorageTest, LocationChangesMoveEverything) {
  TIEBitmap b(9, 7, ie24RGB);
  FillPattern(b);
  b.AlphaChannel()->SetPixels_ie8(4, 4, 3);
  b.SetMinFileSize(0);
  b.SetLocation(ieFile);
  ASSERT_EQ(b.Location(), ieFile);
  EXPECT_TRUE(HasPattern(b));
  EXPECT_EQ(b.GetAlpha(4, 4), 3);
  b.SetLocation(ieTBitmap);
  ASSERT_EQ(b.Location(), ieTBitmap);
  EXPECT_TRUE(HasPattern(b));
  EXPECT_EQ(b.GetAlpha(4, 4), 3);
  b.SetMinFileSize(1 << 30);
  b.SetLocation(ieMemory);
  ASSERT_EQ(b.Location(), ieMemory);
  EXPECT_TRUE(HasPattern(b));
}

TEST_F(StorageTest, SixteenBitGreyKeepsItsHighBytesInAPlatformBitmap) {
  // Through the location setter and through the canvas, from memory and
  // from a temporary file: each 16-bit value becomes its high byte.
  const uint16_t values[] = {0x1234, 0xABCD, 0x00FF, 0xFF00, 0xFFFF};
  for (int way = 0; way < 3; ++way) {
    SCOPED_TRACE(way);
    TIEBitmap b(5, 3, ie16g);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 5; ++x) b.SetPixels_ie16g(x, y, static_cast<uint16_t>(values[x] ^ (y * 0x1111)));
    if (way == 2) {
      b.SetMinFileSize(0);
      b.SetLocation(ieFile);
      ASSERT_EQ(b.Location(), ieFile);
    }
    if (way == 1)
      ASSERT_NE(b.Canvas(), nullptr);
    else
      b.SetLocation(ieTBitmap);
    ASSERT_EQ(b.Location(), ieTBitmap);
    ASSERT_EQ(b.PixelFormat(), ie8g);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 5; ++x)
        ASSERT_EQ(b.GetPixels_ie8(x, y), static_cast<uint8_t>((values[x] ^ (y * 0x1111)) >> 8)) << x << "," << y;
  }
}

TEST_F(StorageTest, SwitchToMovesTheImageAndLeavesTheSourceEmpty) {
  TIEBitmap a(5, 4, ie24RGB);
  FillPattern(a);
  a.AlphaChannel();
  TIEBitmap t(2, 2, ie8g);
  a.SwitchTo(&t);
  EXPECT_EQ(a.Width(), 0);
  EXPECT_EQ(a.Location(), ieMemory);
  EXPECT_EQ(a.PixelFormat(), ienull);
  EXPECT_FALSE(a.HasAlphaChannel());
  EXPECT_EQ(t.Width(), 5);
  EXPECT_TRUE(HasPattern(t));
  EXPECT_TRUE(t.HasAlphaChannel());
}

TEST_F(StorageTest, AlphaChannels) {
  auto a = TIEBitmap::CreateAsAlphaChannel(5, 5, ieTBitmap);
  EXPECT_EQ(a->PixelFormat(), ie8g);
  EXPECT_EQ(a->Location(), ieMemory);
  EXPECT_TRUE(a->Full());
  EXPECT_EQ(a->GetPixels_ie8(4, 4), 255);
  EXPECT_EQ(a->AlphaChannel(), nullptr);  // an alpha channel has none of its own

  TIEBitmap b(2, 1, ie24RGB);
  b.SetPixels_ie24RGB(0, 0, TRGB{255, 255, 255});
  b.SetPixels_ie24RGB(1, 0, TRGB{255, 255, 255});
  b.SetAlpha(0, 0, 255);
  b.SetAlpha(1, 0, 0);
  b.RemoveAlphaChannel(true, clBlack);
  EXPECT_FALSE(b.HasAlphaChannel());
  EXPECT_EQ(b.GetPixels_ie24RGB(0, 0).r, 254);  // the >> 8 weighting
  EXPECT_EQ(b.GetPixels_ie24RGB(1, 0).g, 0);

  // Putting a temporary alpha channel in place hands the old one back.
  TIEBitmap c(3, 3, ie24RGB);
  TIEBitmap* original = c.AlphaChannel();
  auto old = c.SetAlphaChannel(TIEBitmap::CreateAsAlphaChannel(3, 3, ieMemory));
  EXPECT_EQ(old.get(), original);
  EXPECT_NE(c.AlphaChannel(), original);
  c.SetAlphaChannel(std::move(old));
  EXPECT_EQ(c.AlphaChannel(), original);
}

TEST_F(StorageTest, AdoptedStorage) {
  uint8_t mem[2 * 8] = {};  // 2 rows of 5 grey pixels, 32-bit rows
  mem[8 + 1] = 42;          // second stored row = top row (bottom-up)
  TIEBitmap b;
  b.EncapsulateMemory(mem, 5, 2, ie8g, false, ieboBOTTOMLEFT);
  EXPECT_EQ(b.GetPixels_ie8(1, 0), 42);
  b.SetPixels_ie8(0, 1, 7);
  EXPECT_EQ(mem[0], 7);
  b.FreeImage(true);  // forgets the block, does not free it
  EXPECT_EQ(mem[0], 7);

  // A source row longer than ours is cut to our row length.
  std::vector<uint8_t> src(3 * 100, 9);
  TIEBitmap c;
  c.CopyFromMemory(src.data(), 5, 3, ie8g, ieboTOPLEFT, 100);
  EXPECT_EQ(c.RowLen(), 8);
  EXPECT_EQ(c.GetPixels_ie8(4, 2), 9);

  TBitmap platform(4, 3, pf24bit);
  TIEBitmap d;
  d.EncapsulateTBitmap(&platform, false);
  EXPECT_EQ(d.Location(), ieTBitmap);
  EXPECT_EQ(d.PixelFormat(), ie24RGB);
  d.SetPixels_ie24RGB(1, 2, TRGB{1, 2, 3});
  EXPECT_EQ(platform.ScanLine(2)[3], 1);
  // Changes made directly to the platform bitmap are picked up, and the
  // alpha channel follows the new size.
  d.AlphaChannel();
  platform.SetWidth(9);
  EXPECT_EQ(d.Width(), 9);
  EXPECT_EQ(d.AlphaChannel()->Width(), 9);
  // A platform format without an image format of the same layout is turned
  // into 24 bits rather than read with the wrong row length.
  platform.SetPixelFormat(pf16bit);
  EXPECT_EQ(d.PixelFormat(), ie24RGB);
  EXPECT_EQ(platform.PixelFormat(), pf24bit);
  EXPECT_EQ(d.GetScanLine(0), platform.ScanLine(0));
  d.FreeImage(true);
  EXPECT_EQ(platform.Width(), 9);
}

}  // namespace
}  // namespace ie
