/*
 * Exercises TIEWorkBitmap, a block of memory with bottom-up rows that can be addressed as bytes,
 * colour triples, integers, floats, doubles or single bits. Its geometry is fixed by the
 * constructor or AllocateBits, and the accessors derive their addresses from it. Asking for the
 * same geometry again keeps the content, whereas an unusable one releases the memory until a
 * usable request follows.
 */
#include "imaging/model/workbitmap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace ie {
namespace {

uint8_t* Bytes(const TIEWorkBitmap& w) { return static_cast<uint8_t*>(w.Bits()); }

TEST(WorkBitmapTest, RowsAreBottomUpAndPaddedTo32Bits) {
  TIEWorkBitmap w(3, 2, 24);
  ASSERT_NE(w.Bits(), nullptr);
  EXPECT_EQ(w.Width(), 3);
  EXPECT_EQ(w.Height(), 2);
  EXPECT_EQ(w.BitCount(), 24);
  EXPECT_EQ(w.Rowlen(), 12);
  EXPECT_EQ(w.GetScanline(0), Bytes(w) + 12);
  EXPECT_EQ(w.GetScanline(1), Bytes(w));
  // New memory starts zeroed; 24 bytes are the two rows of 12, padding included.
  for (int64_t i = 0; i < 24; ++i) EXPECT_EQ(Bytes(w)[i], 0) << i;
}

TEST(WorkBitmapTest, TypedAccessorsStepByTheirElementSize) {
  TIEWorkBitmap w(4, 3, 64);
  ASSERT_NE(w.Bits(), nullptr);
  // A row is 4 x 8 = 32 bytes, and the top one of three is stored last, 64 bytes in.
  uint8_t* top = Bytes(w) + 2 * w.Rowlen();
  EXPECT_EQ(w.GetPByte(0, 3), top + 3);
  // The column is scaled by the size of the type asked for, not by the bitmap's 64 bits per pixel:
  // column 3 is 9 bytes in for triples, 12 for floats and 24 for doubles.
  EXPECT_EQ(reinterpret_cast<uint8_t*>(w.GetPRGB(0, 3)), top + 9);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(w.GetPSingle(0, 3)), top + 12);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(w.GetPInteger(0, 3)), top + 12);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(w.GetPDouble(0, 3)), top + 24);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(w.GetPDouble(2, 1)), Bytes(w) + 8);
  // The wide accessors are usable as typed pointers (aligned storage).
  *w.GetPDouble(1, 2) = 2.5;
  *w.GetPSingle(1, 1) = 1.25f;
  EXPECT_EQ(*w.GetPDouble(1, 2), 2.5);
  EXPECT_EQ(*w.GetPSingle(1, 1), 1.25f);
}

TEST(WorkBitmapTest, SetBitWritesMostSignificantBitFirst) {
  TIEWorkBitmap w(16, 2, 1);
  ASSERT_NE(w.Bits(), nullptr);
  // Bit 9 is the second bit of byte 1, so the mask is 0x80 shifted right once, 64.
  w.SetBit(0, 9, 1);
  EXPECT_EQ(w.GetPByte(0, 1)[0], 64);
  EXPECT_EQ(w.GetPByte(0, 0)[0], 0);
  EXPECT_EQ(w.GetPByte(1, 1)[0], 0);  // the bottom row is untouched
  // Any nonzero value sets the bit, negative ones included.
  w.SetBit(0, 0, 7);
  w.SetBit(0, 15, -1);
  EXPECT_EQ(w.GetPByte(0, 0)[0], 0x80);
  EXPECT_EQ(w.GetPByte(0, 1)[0], 0x41);
  w.SetBit(0, 9, 0);
  EXPECT_EQ(w.GetPByte(0, 1)[0], 0x01);
}

TEST(WorkBitmapTest, SameGeometryKeepsTheContentAnotherReplacesIt) {
  TIEWorkBitmap w(5, 5, 8);
  *w.GetPByte(2, 2) = 99;
  void* before = w.Bits();
  w.AllocateBits(5, 5, 8);
  EXPECT_EQ(w.Bits(), before);
  EXPECT_EQ(*w.GetPByte(2, 2), 99);

  w.AllocateBits(5, 5, 32);
  ASSERT_NE(w.Bits(), nullptr);
  EXPECT_EQ(w.BitCount(), 32);
  EXPECT_EQ(w.Rowlen(), 20);
  EXPECT_EQ(*w.GetPInteger(2, 0), 0);
}

TEST(WorkBitmapTest, UnusableSizesLeaveNoMemory) {
  struct Case {
    int32_t w, h, bits;
  };
  const int32_t big = std::numeric_limits<int32_t>::max();
  const Case cases[] = {
      {big, big, 64},      // row length x height overflows 64 bits
      {big, 1 << 20, 64},  // fits 64 bits, but far beyond any memory
      {-4, 3, 8},         {4, -3, 8}, {4, 3, -8}, {4, 3, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << " x " << c.h << " x " << c.bits);
    // Starting with real memory shows that a failed request also gives up the old block, unlike
    // TIEDibbitmap, which keeps its picture.
    TIEWorkBitmap w(2, 2, 8);
    w.AllocateBits(c.w, c.h, c.bits);
    EXPECT_EQ(w.Bits(), nullptr);
    EXPECT_EQ(w.GetScanline(0), nullptr);
    w.SetBit(0, 0, 1);  // no memory: nothing happens
    // The same geometry asked again, then a usable one: memory comes back.
    w.AllocateBits(c.w, c.h, c.bits);
    // A repeat of the failed geometry must not be mistaken for one that is already allocated.
    EXPECT_EQ(w.Bits(), nullptr);
    w.AllocateBits(2, 2, 8);
    EXPECT_NE(w.Bits(), nullptr);
  }
}

TEST(WorkBitmapTest, ConstructionWithoutSizeAndFreeBitsLeaveEveryFieldZero) {
  // One zero dimension is enough to discard the other arguments: the height of 10 is not kept.
  TIEWorkBitmap none(0, 10, 24);
  EXPECT_EQ(none.Bits(), nullptr);
  EXPECT_EQ(none.Height(), 0);
  EXPECT_EQ(none.Rowlen(), 0);

  TIEWorkBitmap w(7, 3, 24);
  w.FreeBits();
  EXPECT_EQ(w.Bits(), nullptr);
  EXPECT_EQ(w.Width(), 0);
  EXPECT_EQ(w.Height(), 0);
  EXPECT_EQ(w.BitCount(), 0);
  EXPECT_EQ(w.Rowlen(), 0);
}

}  // namespace
}  // namespace ie
