/*
 * Exercises TIEDibbitmap as a pixel store shared between raw rows and a drawing canvas, so a write
 * through one must be visible through the other. The tests first settle which sizes and formats
 * Allocate and AllocateBits accept, then check row order, canvas drawing and the missing palette.
 * The later ones cover moving pixels out, by Assign to another TIEDibbitmap and by CopyToTBitmap
 * to a platform bitmap. Refused requests and unsuitable Assign sources must leave an existing
 * picture untouched, while FreeBits drops it.
 */
#include "imaging/model/dibbitmap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "imaging/model/iebitmap.h"
#include "imaging/model/workbitmap.h"

namespace ie {
namespace {

// Row numbers count from the top of the picture, whatever the order in memory.
uint8_t* Row(TIEDibbitmap& b, int32_t r) { return static_cast<uint8_t*>(b.GetScanLine(r)); }

TEST(DibbitmapTest, AllocateTakesOneAndTwentyFourBitsOnly) {
  struct Case {
    TIEPixelFormat format;
    int32_t width;
    bool ok;
    int32_t bits;
    int64_t rowLen;
  };
  // Rows are padded to a multiple of 32 bits: 33 one-bit pixels need 64 bits, so 8 bytes, while a
  // single pixel still takes 4.
  const Case cases[] = {
      {ie24RGB, 3, true, 24, 12},  // 9 bytes padded to 12
      {ie24RGB, 4, true, 24, 12}, {ie1g, 1, true, 1, 4},     {ie1g, 33, true, 1, 8},
      {ie8g, 3, false, 0, 0},     {ie32RGB, 3, false, 0, 0}, {ienull, 3, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.format));
    TIEDibbitmap b;
    EXPECT_EQ(b.Allocate(c.width, 2, c.format), c.ok);
    EXPECT_EQ(b.BitCount(), c.bits);
    EXPECT_EQ(b.RowLen(), c.rowLen);
    EXPECT_EQ(b.PixelFormat(), c.ok ? c.format : ienull);
    EXPECT_EQ(b.HDC() != nullptr, c.ok);
    EXPECT_EQ(b.Bits() != nullptr, c.ok);
  }
}

TEST(DibbitmapTest, RefusedAllocationsLeaveTheBitmapAsItWas) {
  TIEDibbitmap b;
  ASSERT_TRUE(b.Allocate(3, 2, ie24RGB));
  Row(b, 0)[0] = 0x5A;
  // Comparing this address afterwards shows that a refused request neither frees nor moves the
  // block; the marker byte shows that it was not cleared.
  uint8_t* bits = b.Bits();
  EXPECT_FALSE(b.Allocate(5, 5, ie8g));
  EXPECT_FALSE(b.Allocate(0, 5, ie24RGB));
  EXPECT_FALSE(b.Allocate(-1, 5, ie24RGB));
  EXPECT_FALSE(b.AllocateBits(5, 0, 24));
  EXPECT_EQ(b.Bits(), bits);
  EXPECT_EQ(b.Width(), 3);
  EXPECT_EQ(b.Height(), 2);
  EXPECT_EQ(Row(b, 0)[0], 0x5A);
}

TEST(DibbitmapTest, ImpossibleSizesFailWithoutABitmap) {
  TIEDibbitmap b;
  // Wider than the platform bitmap holds, a depth no bitmap has, and a block
  // far beyond any memory: all plain false.
  EXPECT_FALSE(b.AllocateBits(0x80000000u, 1, 24));
  EXPECT_FALSE(b.AllocateBits(10, 10, 7));
  // A row here takes about 6.4 billion bytes, and times the height that is about 1.4e19, more than
  // a signed 64-bit size can hold.
  EXPECT_FALSE(b.AllocateBits(0x7FFFFFFFu, 0x7FFFFFFFu, 24));
  EXPECT_EQ(b.Bits(), nullptr);
  EXPECT_EQ(b.HDC(), nullptr);
  // With no rows the answer has to be null, not an offset worked out from a null base.
  EXPECT_EQ(b.GetScanLine(0), nullptr);
}

TEST(DibbitmapTest, RowsAreStoredBottomUp) {
  TIEDibbitmap b;
  ASSERT_TRUE(b.Allocate(3, 2, ie24RGB));
  EXPECT_EQ(Row(b, 0), b.Bits() + b.RowLen());
  EXPECT_EQ(Row(b, 1), b.Bits());
  // The same rows as the platform bitmap's own (top-down) scan lines.
  EXPECT_EQ(Row(b, 0), b.DIB()->ScanLine(0));
  EXPECT_EQ(Row(b, 1), b.DIB()->ScanLine(1));
}

TEST(DibbitmapTest, DrawingOnTheCanvasWritesTheRows) {
  TIEDibbitmap b;
  ASSERT_TRUE(b.Allocate(4, 3, ie24RGB));
  b.HDC()->Brush()->SetColor(RGB(255, 0, 0));
  b.HDC()->FillRect(Rect(1, 0, 3, 1));  // right and bottom edges excluded
  // The initialisers run blue, green, red, so 255 in the last place is red.
  const TRGB red{0, 0, 255}, black{0, 0, 0};
  auto px = [&](int32_t r, int32_t c) { return reinterpret_cast<TRGB*>(Row(b, r))[c]; };
  EXPECT_EQ(px(0, 0), black);
  EXPECT_EQ(px(0, 1), red);
  EXPECT_EQ(px(0, 2), red);
  EXPECT_EQ(px(0, 3), black);
  EXPECT_EQ(px(1, 1), black);
  // And the other way: a pixel written in the rows reads through the canvas.
  reinterpret_cast<TRGB*>(Row(b, 2))[3] = TRGB{255, 0, 0};
  EXPECT_EQ(b.HDC()->Pixels(3, 2), RGB(0, 0, 255));
}

TEST(DibbitmapTest, OneBitShowsZeroAsBlackAndOneAsWhite) {
  TIEDibbitmap b;
  ASSERT_TRUE(b.Allocate(10, 2, ie1g));
  b.HDC()->Brush()->SetColor(clWhite);
  // Nine of the ten pixels in row 1 are filled: eight make up the first byte and the ninth is the
  // top bit of the second.
  b.HDC()->FillRect(Rect(0, 1, 9, 2));
  EXPECT_EQ(Row(b, 0)[0], 0x00);
  EXPECT_EQ(Row(b, 1)[0], 0xFF);
  // The mask keeps pixels 8 and 9 only, as the lower six bits lie beyond the width of 10 and are
  // padding.
  EXPECT_EQ(Row(b, 1)[1] & 0xC0, 0x80);  // pixel 8 white, pixel 9 left black
  Row(b, 0)[0] = 0x80;
  EXPECT_EQ(b.HDC()->Pixels(0, 0), clWhite);
  EXPECT_EQ(b.HDC()->Pixels(1, 0), clBlack);
}

TEST(DibbitmapTest, HasNoPalette) {
  TIEDibbitmap b;
  ASSERT_TRUE(b.Allocate(2, 2, ie1g));
  // Setting an entry is accepted but has no effect, so reading it back gives black.
  b.SetPalette(1, TRGB{1, 2, 3});
  EXPECT_EQ(b.GetPalette(1), (TRGB{0, 0, 0}));
  EXPECT_EQ(b.PaletteLength(), 0);
  EXPECT_EQ(b.PaletteBuffer(), nullptr);
}

TEST(DibbitmapTest, AssignCopiesOnlyAnotherDibbitmap) {
  TIEDibbitmap src;
  ASSERT_TRUE(src.Allocate(5, 3, ie24RGB));
  // With i at most 14, the factor 16 makes every byte of the picture different, so a swapped or
  // shifted row would show. The 15 bytes are five pixels of three; the padding byte is left out.
  for (int32_t r = 0; r < 3; ++r)
    for (int64_t i = 0; i < 15; ++i) Row(src, r)[i] = static_cast<uint8_t>(r * 16 + i);

  TIEDibbitmap dst;
  // The target starts with another size and format, so Assign has to reshape it as well as copy.
  ASSERT_TRUE(dst.Allocate(2, 2, ie1g));
  dst.Assign(&src);
  EXPECT_EQ(dst.Width(), 5);
  EXPECT_EQ(dst.Height(), 3);
  EXPECT_EQ(dst.PixelFormat(), ie24RGB);
  EXPECT_NE(dst.Bits(), src.Bits());
  for (int32_t r = 0; r < 3; ++r) EXPECT_EQ(std::memcmp(Row(dst, r), Row(src, r), 15), 0) << r;

  // Another kind of object, even another bitmap, is ignored.
  TIEWorkBitmap other(4, 4, 24);
  dst.Assign(&other);
  TIEBitmap image(7, 7, ie24RGB);
  dst.Assign(&image);
  dst.Assign(nullptr);
  EXPECT_EQ(dst.Width(), 5);
  EXPECT_EQ(Row(dst, 2)[4], 2 * 16 + 4);

  // Assigning to itself keeps the rows it would copy from.
  dst.Assign(&dst);
  EXPECT_EQ(dst.Width(), 5);
  EXPECT_EQ(Row(dst, 2)[4], 2 * 16 + 4);

  // An empty source empties nothing either.
  TIEDibbitmap empty;
  dst.Assign(&empty);
  EXPECT_EQ(dst.Width(), 5);
}

TEST(DibbitmapTest, FreeBitsEmptiesButKeepsTheRowLength) {
  TIEDibbitmap b;
  ASSERT_TRUE(b.Allocate(3, 2, ie24RGB));
  b.FreeBits();
  EXPECT_EQ(b.Width(), 0);
  EXPECT_EQ(b.Height(), 0);
  EXPECT_EQ(b.BitCount(), 0);
  // The row length outlives the pixels, so it can't be used to tell whether a bitmap is allocated;
  // Bits or the width can.
  EXPECT_EQ(b.RowLen(), 12);
  EXPECT_EQ(b.HDC(), nullptr);
  EXPECT_EQ(b.DIB(), nullptr);
  EXPECT_EQ(b.Bits(), nullptr);
  EXPECT_EQ(b.PixelFormat(), ienull);
}

TEST(DibbitmapTest, CopyToTBitmapCopiesEveryRow) {
  for (const TIEPixelFormat format : {ie1g, ie24RGB}) {
    SCOPED_TRACE(static_cast<int>(format));
    TIEDibbitmap b;
    ASSERT_TRUE(b.Allocate(13, 4, format));
    for (int32_t r = 0; r < 4; ++r)
      for (int64_t i = 0; i < b.RowLen(); ++i) Row(b, r)[i] = static_cast<uint8_t>(r * 37 + i * 5 + 1);

    TBitmap dest(50, 50, pf8bit);
    b.CopyToTBitmap(&dest);
    EXPECT_EQ(dest.PixelFormat(), format == ie1g ? pf1bit : pf24bit);
    EXPECT_EQ(dest.Width(), 13);
    EXPECT_EQ(dest.Height(), 4);
    // This must hold before the comparison below, which reads that many bytes from both rows,
    // padding included.
    ASSERT_EQ(dest.RowLength(), b.RowLen());
    for (int32_t r = 0; r < 4; ++r)
      EXPECT_EQ(std::memcmp(dest.ScanLine(r), Row(b, r), static_cast<size_t>(b.RowLen())), 0) << r;
    if (format == ie1g) {
      // The copy shows the pixels as the DIB does: 0 black, 1 white.
      ASSERT_EQ(dest.ColorTableSize(), 2);
      EXPECT_EQ(dest.ColorTable()[0], (TRGBQuad{0, 0, 0, 0}));
      EXPECT_EQ(dest.ColorTable()[1], (TRGBQuad{255, 255, 255, 0}));
    }
  }
  // A 1-bit copy over a 1-bit bitmap with another colour table.
  TIEDibbitmap b;
  ASSERT_TRUE(b.Allocate(8, 1, ie1g));
  TBitmap dest(8, 1, pf1bit);
  const TRGBQuad odd[2] = {{0, 0, 255, 0}, {0, 255, 0, 0}};
  // Size and format already match here, so the copy must replace the colour table even when
  // nothing needs reshaping.
  dest.SetDIBColorTable(0, 2, odd);
  b.CopyToTBitmap(&dest);
  EXPECT_EQ(dest.ColorTable()[0], (TRGBQuad{0, 0, 0, 0}));
  EXPECT_EQ(dest.ColorTable()[1], (TRGBQuad{255, 255, 255, 0}));
}

}  // namespace
}  // namespace ie
