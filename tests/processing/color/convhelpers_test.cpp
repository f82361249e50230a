/*
 * Checks conversion of pixel rows and whole bitmaps between bit depths, the reduction of a
 * two-colour picture to 1 bit, and the inversion of 1-bit data. Small inputs with known bits go
 * through the library routines, and the output is compared with bytes written out by hand or with
 * pixels read back from the source. The bitmap test also feeds its library result into the check
 * of the platform bitmap route, so its second half relies on the first. Widths such as 19, 9, 11
 * and 20 end a row inside a byte, where packing mistakes would show.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "imaging/routines/convhelpers.h"
#include "imaging/routines/quantizer.h"
#include "platform/graphics/bitmap.h"
#include "tests/support/bitmap_patterns.h"

using namespace ie;
using namespace ie::test;

// Each byte value owns 24 table bytes, three equal ones per pixel. For 0xA5 (10100101) bit 2 is
// set, so bytes 6 to 8 are 255, while bit 1 is clear and bytes 3 to 5 are 0.
TEST(ExpansionTable, EntriesAreEightPixelsMostSignificantFirst) {
  for (int b : {0x00, 0xFF, 0x80, 0x01, 0xA5}) {
    for (int bit = 0; bit < 8; ++bit)
      for (int c = 0; c < 3; ++c)
        EXPECT_EQ(IEExpansionTable[static_cast<size_t>(b)][static_cast<size_t>(bit * 3 + c)],
                  (b & (0x80 >> bit)) ? 255 : 0);
  }
}

// Ten pixels take 30 bytes: 24 from the first byte and 6 from the top two
// bits of the second; nothing after them is written.
TEST(ExpandRow, TenPixelsTakeThirtyBytes) {
  const uint8_t src[2] = {0b10110010, 0b01111111};
  // The three spare bytes hold 0x55, which is neither 0 nor 255, so expanding an eleventh pixel
  // would change them whichever bit it came from.
  std::vector<uint8_t> dst(33, 0x55);
  IEExpand1BitRowTo24(src, reinterpret_cast<TRGB*>(dst.data()), 10);
  const bool expect[10] = {1, 0, 1, 1, 0, 0, 1, 0, 0, 1};
  for (int x = 0; x < 10; ++x)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(dst[static_cast<size_t>(x * 3 + c)], expect[x] ? 255 : 0) << x;
  for (size_t i = 30; i < 33; ++i) EXPECT_EQ(dst[i], 0x55);
}

TEST(ExpandBitmap, LibraryAndPlatformBitmaps) {
  auto one = Pattern(19, 4, ie1g);
  TIEBitmap out;
  std::vector<int> reported;
  TProgressRec p;
  p.fOnProgress = [&](TObject*, int32_t per) { reported.push_back(per); };
  IEExpand1BitTo24(one.get(), &out, p);
  ASSERT_EQ(out.PixelFormat(), ie24RGB);
  ASSERT_EQ(out.Width(), 19);
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 19; ++x) {
      const uint8_t v = one->GetPixels_ie1g(x, y) ? 255 : 0;
      ASSERT_EQ(out.GetPixels_ie24RGB(x, y), IECreateRGB(v, v, v));
    }
  // Four rows give four reports in steps of 22, so the last one is 88 and not 100.
  EXPECT_EQ(reported, (std::vector<int>{22, 44, 66, 88}));

  TBitmap src(19, 4, pf1bit);
  // 19 one-bit pixels need 3 bytes; the row padding is not copied.
  for (int32_t y = 0; y < 4; ++y) std::memcpy(src.ScanLine(y), one->GetScanLine(y), 3);
  // Starts with another size and format, so the checks below prove that the conversion sets both.
  TBitmap dst(2, 2, pf32bit);
  TProgressRec q;
  IEConvertTBitmap1To24(&src, &dst, q);
  ASSERT_EQ(dst.PixelFormat(), pf24bit);
  ASSERT_EQ(dst.Width(), 19);
  ASSERT_EQ(dst.Height(), 4);
  for (int32_t y = 0; y < 4; ++y) EXPECT_EQ(std::memcmp(dst.ScanLine(y), out.GetScanLine(y), 19 * 3), 0) << y;
}

TEST(ConvertRowBitDepth, TableOfConversions) {
  // The channels of the listed entries all differ, so a wrong index or a swapped channel changes
  // the expected bytes.
  const TRGB pal[16] = {IECreateRGB(1, 2, 3), IECreateRGB(4, 5, 6), IECreateRGB(7, 8, 9), IECreateRGB(10, 11, 12)};
  const uint8_t bits[1] = {0b10100000};     // 1, 0, 1, 0
  const uint8_t nibbles[2] = {0x12, 0x30};  // 1, 2, 3, 0
  const uint8_t bytes[4] = {1, 0, 3, 1};
  const uint8_t flags[4] = {1, 0, 0, 1};
  const uint8_t rgb32[8] = {10, 20, 30, 99, 40, 50, 60, 99};
  // The result is the row's length in bytes, rounded up: 3 pixels of 4 bits are 12 bits, hence 2.
  // A target depth of 16 returns 0.
  struct Case {
    const void* src;
    int32_t sbits, width, dbits, result;
    std::vector<uint8_t> expect;
  } cases[] = {
      {bits, 1, 4, 1, 1, {0b10100000}},
      {bits, 1, 4, 4, 2, {0x10, 0x10}},
      {bits, 1, 4, 8, 4, {1, 0, 1, 0}},
      {bits, 1, 2, 24, 6, {6, 5, 4, 3, 2, 1}},  // TRGB is blue, green, red
      {nibbles, 4, 4, 8, 4, {1, 2, 3, 0}},
      {nibbles, 4, 3, 4, 2, {0x12, 0x30}},
      {nibbles, 4, 2, 24, 6, {6, 5, 4, 9, 8, 7}},
      {flags, 8, 4, 1, 1, {0b10010000}},
      {bytes, 8, 2, 24, 6, {6, 5, 4, 3, 2, 1}},
      {bytes, 8, 4, 8, 4, {1, 0, 3, 1}},
      {rgb32, 32, 2, 24, 6, {10, 20, 30, 40, 50, 60}},
      {bytes, 8, 4, 4, 2, {0, 0}},  // not converted: left zeroed
      {bytes, 8, 4, 16, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sbits << " -> " << c.dbits);
    std::vector<uint8_t> d(16, 0);
    EXPECT_EQ(IEConvertRowBitDepth(c.src, d.data(), c.sbits, nullptr, pal, c.width, c.dbits), c.result);
    d.resize(c.expect.size());
    EXPECT_EQ(d, c.expect);
  }
}

TEST(ConvertRowBitDepth, TwentyFourBitsGoThroughTheQuantizer) {
  // The quantizer chooses the index order, so the test looks colours up through the map instead of
  // expecting fixed indices.
  auto b = Flat24(2, 1, IECreateRGB(200, 0, 0));
  b->SetPixels_ie24RGB(1, 0, IECreateRGB(0, 0, 200));
  std::vector<TRGB> map(4);
  TIEQuantizer q(b.get(), map, 4);
  const uint8_t* row = static_cast<const uint8_t*>(b->GetScanLine(0));
  uint8_t d8[2] = {0, 0};
  ASSERT_EQ(IEConvertRowBitDepth(row, d8, 24, &q, nullptr, 2, 8), 2);
  EXPECT_EQ(map[d8[0]], IECreateRGB(200, 0, 0));
  EXPECT_EQ(map[d8[1]], IECreateRGB(0, 0, 200));
  uint8_t d4[1] = {0};
  ASSERT_EQ(IEConvertRowBitDepth(row, d4, 24, &q, nullptr, 2, 4), 1);
  // Two pixels share a byte with the first in the high nibble: indices 1 and 2 would give 0x12.
  EXPECT_EQ(d4[0], (d8[0] << 4) | d8[1]);
}

TEST(TwoColors, DarkerColourIsBitZero) {
  // Both orders are tried because the result must depend on brightness, not on which colour is met
  // first.
  for (bool whiteFirst : {false, true}) {
    auto b = Flat24(9, 3, whiteFirst ? IECreateRGB(255, 255, 255) : IECreateRGB(0, 0, 0));
    const TRGB other = whiteFirst ? IECreateRGB(0, 0, 0) : IECreateRGB(255, 255, 255);
    b->SetPixels_ie24RGB(4, 1, other);
    // The ninth pixel of the last row falls in the second byte of its 1-bit row.
    b->SetPixels_ie24RGB(8, 2, other);
    TRGB c1, c2;
    auto r = IEConvertTwoColorsTo1Bit(b.get(), c1, c2);
    ASSERT_TRUE(r);
    EXPECT_EQ(c1, IECreateRGB(0, 0, 0));
    EXPECT_EQ(c2, IECreateRGB(255, 255, 255));
    for (int32_t y = 0; y < 3; ++y)
      for (int32_t x = 0; x < 9; ++x) EXPECT_EQ(r->GetPixels_ie1g(x, y), b->GetPixels_ie24RGB(x, y).r == 255);
  }
}

// A picture of one colour keeps it: every bit selects it (white as entry 1
// beside black, any other colour as entry 0 beside white).
TEST(TwoColors, OneColourIsKept) {
  struct TCase {
    TRGB Colour, Want1, Want2;
    bool Bit;
  };
  const TCase cases[] = {{IECreateRGB(9, 90, 200), IECreateRGB(9, 90, 200), IECreateRGB(255, 255, 255), false},
                         {IECreateRGB(0, 0, 0), IECreateRGB(0, 0, 0), IECreateRGB(255, 255, 255), false},
                         {IECreateRGB(255, 255, 255), IECreateRGB(0, 0, 0), IECreateRGB(255, 255, 255), true}};
  for (const TCase& c : cases) {
    TRGB c1, c2;
    auto one = Flat24(11, 3, c.Colour);
    auto r = IEConvertTwoColorsTo1Bit(one.get(), c1, c2);
    ASSERT_TRUE(r);
    EXPECT_EQ(c1, c.Want1);
    EXPECT_EQ(c2, c.Want2);
    for (int32_t y = 0; y < 3; ++y)
      for (int32_t x = 0; x < 11; ++x) EXPECT_EQ(r->GetPixels_ie1g(x, y), c.Bit);
  }
}

TEST(TwoColors, ThreeColoursGiveNothing) {
  TRGB c1, c2;
  auto three = Flat24(4, 4, IECreateRGB(9, 9, 9));
  three->SetPixels_ie24RGB(1, 0, IECreateRGB(1, 1, 1));
  // The third colour sits in the last row, so the scan has to get that far before it can return
  // null.
  three->SetPixels_ie24RGB(2, 3, IECreateRGB(2, 2, 2));
  EXPECT_EQ(IEConvertTwoColorsTo1Bit(three.get(), c1, c2), nullptr);
}

// With byte-aligned rows the row length can be odd; its last byte is
// complemented too.
TEST(InvertBitmapBits, ComplementsOddRowLengths) {
  TIEBitmap b;
  b.SetLocation(ieMemory);
  // Set before Allocate, which lays out the rows: 20 bits then take 3 bytes, where 32-bit
  // alignment would take 4.
  b.SetBitAlignment(8);
  b.Allocate(20, 2, ie1g);  // 3 bytes a row
  ASSERT_EQ(b.RowLen(), 3);
  b.Fill(0);
  IEInvertBitmapBits(&b);
  for (int32_t x = 0; x < 20; ++x) EXPECT_TRUE(b.GetPixels_ie1g(x, 1)) << x;
  uint8_t buf[3] = {0x0F, 0xF0, 0x00};
  IEInvertBytes(buf, 3);
  EXPECT_EQ(buf[0], 0xF0);
  EXPECT_EQ(buf[2], 0xFF);
}
