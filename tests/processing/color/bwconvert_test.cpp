/*
 * Checks the reduction of images to one bit per pixel, by ordered dither and by threshold, on
 * small synthetic bitmaps whose result can be worked out by hand. The two converters change the
 * bitmap they are given in place, while IEThresholdTo1Bit writes to a separate destination. A
 * threshold of -1 means the mean grey and -2 maximum entropy; other values are compared directly,
 * and a pixel turns white when its grey is at or above them.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "imaging/routines/bwconvert.h"
#include "platform/graphics/bitmap.h"
#include "tests/support/bitmap_patterns.h"

using namespace ie;
using namespace ie::test;

namespace {

// Valid once the bitmap is ie1g. It stays within the width and height, so padding bits at the end
// of a row are not counted.
int CountWhite(TIEBitmap* b) {
  int n = 0;
  for (int32_t y = 0; y < b->Height(); ++y)
    for (int32_t x = 0; x < b->Width(); ++x) n += b->GetPixels_ie1g(x, y) ? 1 : 0;
  return n;
}

}  // namespace

// Grey 128 is level 32: exactly the matrix positions holding 0..31 turn
// white, 32 in every 8 x 8 tile.
TEST(ConvertToBWOrdered, FlatGreyGivesTheMatrixPattern) {
  auto b = Flat24(16, 16, IECreateRGB(128, 128, 128));
  std::vector<int> reported;
  TProgressRec p;
  p.fOnProgress = [&](TObject*, int32_t per) { reported.push_back(per); };
  IEConvertToBWOrdered(b.get(), p);
  ASSERT_EQ(b->PixelFormat(), ie1g);
  ASSERT_EQ(b->Width(), 16);
  // The matrix is indexed column first and repeats every 8 pixels in both directions.
  for (int32_t y = 0; y < 16; ++y)
    for (int32_t x = 0; x < 16; ++x)
      EXPECT_EQ(b->GetPixels_ie1g(x, y), IEBayerMatrix[x % 8][y % 8] < 32) << x << "," << y;
  EXPECT_EQ(CountWhite(b.get()), 4 * 32);
  // A 16-row image gives 16 reports and the last is below 100, so a progress bar must not wait for
  // 100 to know the work is done.
  ASSERT_EQ(reported.size(), 16u);
  EXPECT_EQ(reported.front(), 6);  // Trunc(1 x 100 / 16.5)
  EXPECT_EQ(reported.back(), 96);  // Trunc(16 x 100 / 16.5)
}

TEST(ConvertToBWOrdered, ExtremesAndUnsupportedFormats) {
  // Level 64 exceeds all 64 matrix values, so the tile is fully white; one level less leaves a
  // single black pixel. The last case expects 63 although two channels are 255: a luminance
  // weighting would give about 254, above the 251 that already yields 64.
  struct Case {
    TRGB c;
    int white;
  } cases[] = {{IECreateRGB(0, 0, 0), 0}, {IECreateRGB(251, 251, 251), 64}, {IECreateRGB(250, 255, 255), 63}};
  for (const Case& c : cases) {
    auto b = Flat24(8, 8, c.c);
    TProgressRec p;
    IEConvertToBWOrdered(b.get(), p);
    EXPECT_EQ(CountWhite(b.get()), c.white);
  }
  // An ie8g source is left in its format by both converters.
  auto g = Pattern(8, 8, ie8g);
  TProgressRec p;
  IEConvertToBWOrdered(g.get(), p);
  IEConvertToBWThreshold(g.get(), 100, p);
  EXPECT_EQ(g->PixelFormat(), ie8g);
}

TEST(ConvertToBWThreshold, GivenThresholdBoundary) {
  // Equality counts as white. 256 lies above every grey, so even 255 turns black, and -3 is an
  // ordinary threshold below every grey, not a request for an automatic one.
  struct Case {
    uint8_t grey;
    int32_t threshold;
    bool white;
  } cases[] = {{127, 128, false}, {128, 128, true}, {0, 0, true}, {255, 256, false}, {10, -3, true}};
  for (const Case& c : cases) {
    auto b = Flat24(5, 3, IECreateRGB(c.grey, c.grey, c.grey));
    TProgressRec p;
    IEConvertToBWThreshold(b.get(), c.threshold, p);
    ASSERT_EQ(b->PixelFormat(), ie1g);
    EXPECT_EQ(CountWhite(b.get()), c.white ? 15 : 0) << int(c.grey) << " at " << c.threshold;
  }
}

TEST(ConvertToBWThreshold, MeanGreyKeepsBlackAndWhiteHalves) {
  // Half the pixels are 0 and half 255, so the mean is 127.5 and rounding it either way still
  // separates the halves.
  auto b = Flat24(10, 4, IECreateRGB(0, 0, 0));
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 5; x < 10; ++x) b->SetPixels_ie24RGB(x, y, IECreateRGB(255, 255, 255));
  TProgressRec p;
  IEConvertToBWThreshold(b.get(), -1, p);
  for (int32_t x = 0; x < 10; ++x) EXPECT_EQ(b->GetPixels_ie1g(x, 2), x >= 5) << x;
}

TEST(ConvertToBWThreshold, MaximumEntropyPicksALevelInsideTheImage) {
  // A gradient 40..199: the threshold lies inside, so both colours appear and
  // every pixel is white exactly from some column on.
  auto b = Flat24(160, 2, TRGB{});
  for (int32_t x = 0; x < 160; ++x)
    for (int32_t y = 0; y < 2; ++y) b->SetPixels_ie24RGB(x, y, IECreateRGB(40 + x, 40 + x, 40 + x));
  TProgressRec p;
  IEConvertToBWThreshold(b.get(), -2, p);
  // Staying at -1 would mean an all-black row, and 0 an all-white one; the assertion below rejects
  // both.
  int first = -1;
  for (int32_t x = 0; x < 160; ++x)
    if (b->GetPixels_ie1g(x, 0) && first < 0) first = x;
  ASSERT_GT(first, 0);
  for (int32_t x = 0; x < 160; ++x) EXPECT_EQ(b->GetPixels_ie1g(x, 1), x >= first);
}

// With two grey levels every score is 0; the picture keeps both levels
// rather than turning all white.
TEST(ConvertToBWThreshold, MaximumEntropyOfTwoLevelsKeepsBoth) {
  auto b = Flat24(8, 8, IECreateRGB(20, 20, 20));
  for (int32_t x = 0; x < 8; ++x) b->SetPixels_ie24RGB(x, 3, IECreateRGB(220, 220, 220));
  TProgressRec p;
  IEConvertToBWThreshold(b.get(), -2, p);
  // Row 3 holds the 8 bright pixels, so any threshold from 21 to 220 gives this count.
  EXPECT_EQ(CountWhite(b.get()), 8);
  EXPECT_TRUE(b->GetPixels_ie1g(4, 3));
}

TEST(ThresholdTo1Bit, ReadsEveryGreyFormatAndCopiesOneBit) {
  // 8-bit grey, 16-bit grey (high byte), float and paletted sources.
  auto g8 = Pattern(6, 2, ie8g);
  // Greys 0, 50, 100, 150, 200, 250: column 2 sits exactly on the threshold of 100 and must be
  // white.
  for (int32_t x = 0; x < 6; ++x) g8->SetPixels_ie8(x, 0, static_cast<uint8_t>(x * 50));
  auto g16 = Pattern(6, 2, ie16g);
  for (int32_t x = 0; x < 6; ++x) g16->SetPixels_ie16g(x, 0, static_cast<uint16_t>(x * 50 * 256 + 255));
  auto f = Pattern(6, 2, ie32f);
  // The small offset keeps 100 / 255 from scaling back to just under 100, which would turn column
  // 2 black.
  for (int32_t x = 0; x < 6; ++x) f->SetPixels_ie32f(x, 0, x * 50 / 255.0f + 0.001f);
  for (TIEBitmap* src : {g8.get(), g16.get(), f.get()}) {
    TIEBitmap d;
    TProgressRec p;
    IEThresholdTo1Bit(src, &d, 100, p);
    ASSERT_EQ(d.PixelFormat(), ie1g);
    for (int32_t x = 0; x < 6; ++x) EXPECT_EQ(d.GetPixels_ie1g(x, 0), x >= 2) << int(src->PixelFormat()) << " " << x;
  }
  // A width of 13 ends five bits into the second byte, so the copy is also checked on a partly
  // used byte.
  auto one = Pattern(13, 3, ie1g);
  TIEBitmap d;
  TProgressRec p;
  IEThresholdTo1Bit(one.get(), &d, 100, p);
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 13; ++x) EXPECT_EQ(Px(&d, x, y), Px(one.get(), x, y));
}

TEST(GrayFrequencyTable, CountsOneBitAndGreyPixels) {
  // Left uninitialised, so the counts are right only if the function clears the table itself.
  int32_t t[256];
  auto one = Pattern(10, 3, ie1g);
  IEGrayFrequencyTable(one.get(), t);
  int white = 0;
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 10; ++x) white += one->GetPixels_ie1g(x, y) ? 1 : 0;
  // One-bit pixels are counted at indices 0 and 1, not at 0 and 255.
  EXPECT_EQ(t[1], white);
  EXPECT_EQ(t[0], 30 - white);
  auto c = Flat24(4, 4, IECreateRGB(255, 0, 0));
  IEGrayFrequencyTable(c.get(), t);
  // Pure red counts as grey 53, about a fifth of 255, for all 16 pixels.
  EXPECT_EQ(t[53], 16);
}

// The image model converts a platform bitmap it has adopted: the platform
// bitmap itself becomes 1-bit.
TEST(ConvertToBWThreshold, AdoptedPlatformBitmapBecomesOneBit) {
  TBitmap bmp(12, 3, pf24bit);
  for (int32_t y = 0; y < 3; ++y) {
    uint8_t* row = bmp.ScanLine(y);
    for (int32_t x = 0; x < 12; ++x) std::memset(row + 3 * x, x < 6 ? 10 : 240, 3);
  }
  {
    // The inner scope destroys the wrapper before bmp is read again, so the result must be held by
    // bmp itself.
    TIEBitmap b;
    b.EncapsulateTBitmap(&bmp, true);
    TProgressRec p;
    IEConvertToBWThreshold(&b, -1, p);
    EXPECT_EQ(b.PixelFormat(), ie1g);
  }
  ASSERT_EQ(bmp.PixelFormat(), pf1bit);
  EXPECT_EQ(bmp.Width(), 12);
  // The leftmost pixel is the highest bit: columns 0 to 5 are black and 6 and 7 white, giving
  // 00000011.
  EXPECT_EQ(bmp.ScanLine(1)[0], 0x03);
  // Columns 8 to 11 fill the high four bits; the low four lie beyond the width of 12 and are
  // masked out.
  EXPECT_EQ(bmp.ScanLine(1)[1] & 0xF0, 0xF0);
}
