/*
 * Checks in-place mirroring by reading pixels back and comparing them with the source pixel at the
 * mirrored position. The reference is a second pattern built with the same arguments, so the tests
 * rely on equal arguments giving equal pictures. Alpha, row padding and file storage are checked
 * separately.
 */
#include <gtest/gtest.h>

#include "imaging/routines/flip.h"
#include "tests/support/bitmap_patterns.h"

using namespace ie;
using namespace ie::test;

// Every stored format, at widths that are and are not multiples of 8 bits:
// each pixel lands at its mirrored place with all its bytes in order.
TEST(FlipBitmap, MirrorsEveryFormatExactly) {
  for (TIEPixelFormat pf : kAllFormats) {
    for (int32_t W : {1, 7, 10, 16}) {
      SCOPED_TRACE(testing::Message() << "format " << int(pf) << " width " << W);
      const int32_t H = 5;
      auto src = Pattern(W, H, pf);
      for (TFlipDir dir : {fdHorizontal, fdVertical}) {
        auto b = Pattern(W, H, pf);
        IEFlipBitmap(b.get(), dir);
        ASSERT_EQ(b->Width(), W);
        ASSERT_EQ(b->PixelFormat(), pf);
        for (int32_t y = 0; y < H; ++y)
          for (int32_t x = 0; x < W; ++x) {
            // Width 7 pairs x = 0 with source column 6, and the middle column 3 with itself.
            const int32_t sx = dir == fdHorizontal ? W - 1 - x : x;
            const int32_t sy = dir == fdVertical ? H - 1 - y : y;
            ASSERT_EQ(Px(b.get(), x, y), Px(src.get(), sx, sy)) << "at " << x << "," << y;
          }
        if (pf == ie8p) {
          EXPECT_EQ(b->GetPalette(5), src->GetPalette(5));
        }
        // A mirror is its own inverse, so the same flip again must restore the source.
        IEFlipBitmap(b.get(), dir);
        for (int32_t y = 0; y < H; ++y)
          for (int32_t x = 0; x < W; ++x) ASSERT_EQ(Px(b.get(), x, y), Px(src.get(), x, y));
      }
    }
  }
}

TEST(FlipBitmap, FlipsTheAlphaChannelToo) {
  auto b = Pattern(6, 4, ie24RGB);
  b->SetAlpha(0, 0, 10);
  b->SetAlpha(5, 3, 20);
  // Width 6 sends the 10 from (0, 0) to (5, 0); the vertical flip then takes it to (5, 3), as the
  // height is 4.
  IEFlipBitmap(b.get(), fdHorizontal);
  EXPECT_EQ(b->GetAlpha(5, 0), 10);
  EXPECT_EQ(b->GetAlpha(0, 3), 20);
  IEFlipBitmap(b.get(), fdVertical);
  EXPECT_EQ(b->GetAlpha(5, 3), 10);
  EXPECT_EQ(b->GetAlpha(0, 0), 20);
  EXPECT_EQ(b->GetAlpha(2, 2), 255);
}

// A 1-bit row keeps the padding bits after its last pixel.
TEST(FlipBitmap, OneBitRowKeepsItsPadding) {
  TIEBitmap b;
  b.SetLocation(ieMemory);
  b.Allocate(10, 1, ie1g);
  auto* row = static_cast<uint8_t*>(b.GetScanLine(0));
  // Ten pixels fill one byte and the top two bits of the next, leaving six padding bits.
  row[0] = 0b10000000;  // pixel 0 white
  row[1] = 0b00111111;  // pixels 8, 9 black; padding set
  IEFlipBitmap(&b, fdHorizontal);
  EXPECT_TRUE(b.GetPixels_ie1g(9, 0));
  for (int x = 0; x < 9; ++x) EXPECT_FALSE(b.GetPixels_ie1g(x, 0)) << x;
  EXPECT_EQ(row[1] & 0x3F, 0x3F);
}

TEST(FlipBitmap, FileBackedBitmap) {
  auto ref = Pattern(9, 7, ie24RGB);
  TIEBitmap b;
  // Set before Assign, so that the copy goes to a file.
  b.SetMinFileSize(0);
  b.Assign(ref.get());
  ASSERT_EQ(b.Location(), ieFile);
  // Both flips together make a half turn, hence 8 - x and 6 - y below.
  IEFlipBitmap(&b, fdVertical);
  IEFlipBitmap(&b, fdHorizontal);
  for (int32_t y = 0; y < 7; ++y)
    for (int32_t x = 0; x < 9; ++x) ASSERT_EQ(Px(&b, x, y), Px(ref.get(), 8 - x, 6 - y));
}
