/*
 * Checks the conversion between bitmaps and packed DIB blocks, which hold a 40-byte header, a
 * colour table or masks, and rows padded to four bytes. The writing tests look at the bytes from
 * _CopyBitmaptoDIBEx, then pass them to IEDIBToBitmap, the platform's loader and, where installed,
 * ImageMagick, so a mistake shared by writer and reader still shows. The reading tests assemble
 * their input by hand with MakeDIB and so do not depend on the writer. Malformed headers, in-place
 * gamma correction and masked copies follow. The tests share no state, only the small byte helpers
 * at the top.
 */
#include "imaging/routines/dib.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "imaging/model/dibbitmap.h"
#include "imaging/model/iebitmap.h"
#include "imaging/model/iemask.h"
#include "imaging/routines/bitmapcopy.h"
#include "imaging/routines/pixelhelpers.h"
#include "platform/graphics/bitmap.h"

namespace ie {
namespace {

TRGB C(uint8_t r, uint8_t g, uint8_t b) { return IECreateRGB(r, g, b); }

// The top byte is widened to unsigned before its shift; as a promoted int, a byte of 128 or more
// moved up by 24 would reach the sign bit. There is no bounds check, so at + 3 must lie inside the
// vector.
uint32_t U32(const std::vector<uint8_t>& d, size_t at) {
  return d[at] | (d[at + 1] << 8) | (d[at + 2] << 16) | (static_cast<uint32_t>(d[at + 3]) << 24);
}

// Stores the low byte first whatever the host's byte order: 300 becomes 2C 01 00 00. It overwrites
// four bytes that must already exist and does not grow the vector.
void Put32(std::vector<uint8_t>& d, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) d[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

// Puts the first character in the lowest byte, so that Put32 writes the code to memory in reading
// order. The step through uint8_t keeps a negative char from spreading its sign over the higher
// bytes.
constexpr uint32_t FourCC(const char* s) {
  return static_cast<uint32_t>(static_cast<uint8_t>(s[0])) | (static_cast<uint32_t>(static_cast<uint8_t>(s[1])) << 8) |
         (static_cast<uint32_t>(static_cast<uint8_t>(s[2])) << 16) |
         (static_cast<uint32_t>(static_cast<uint8_t>(s[3])) << 24);
}

// A packed DIB: header, the given table (or masks) bytes, then the rows.
std::vector<uint8_t> MakeDIB(int32_t w, int32_t h, uint16_t bits, uint32_t compression,
                             const std::vector<uint8_t>& table, const std::vector<uint8_t>& rows,
                             uint32_t clrUsed = 0) {
  // The header starts as zeros, so the fields not set below, such as image size and resolution,
  // stay 0.
  std::vector<uint8_t> d(40);
  Put32(d, 0, 40);
  Put32(d, 4, static_cast<uint32_t>(w));
  // The cast keeps the bit pattern of a negative height, which is how a test asks for top-down
  // rows: -2 is stored as FE FF FF FF.
  Put32(d, 8, static_cast<uint32_t>(h));
  d[12] = 1;
  // Only the low byte of the 16-bit field is written, which is enough for depths up to 255.
  d[14] = static_cast<uint8_t>(bits);
  Put32(d, 16, compression);
  Put32(d, 32, clrUsed);
  d.insert(d.end(), table.begin(), table.end());
  d.insert(d.end(), rows.begin(), rows.end());
  return d;
}

// Builds four-byte table entries in the DIB order of blue, green, red and a zero; C(10, 0, 0)
// becomes 0, 0, 10, 0.
std::vector<uint8_t> Entries(std::initializer_list<TRGB> colours) {
  std::vector<uint8_t> t;
  for (const TRGB& c : colours) t.insert(t.end(), {c.b, c.g, c.r, 0});
  return t;
}

// ---------------------------------------------------------------------------
// Writing

TEST(DibWriteTest, HeaderTableAndRowsByPixelFormat) {
  // 24 bits, 3 x 2: 12-byte rows, the bottom row first, 4 spare bytes.
  TIEBitmap b(3, 2, ie24RGB);
  // Red carries the column and green the row, so one byte of the result tells which source pixel
  // it came from.
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t x = 0; x < 3; ++x)
      b.SetPixels_ie24RGB(x, y, C(static_cast<uint8_t>(10 * x), static_cast<uint8_t>(y), 7));
  // Four zeros as the rectangle select the whole bitmap. The size is then 40 + 2 x 12 + 4 = 68,
  // because the 9 bytes of three pixels are padded to 12.
  std::vector<uint8_t> d = _CopyBitmaptoDIBEx(&b, 0, 0, 0, 0, 300, 72);
  ASSERT_EQ(d.size(), 68u);
  EXPECT_EQ(U32(d, 0), 40u);
  EXPECT_EQ(U32(d, 4), 3u);
  EXPECT_EQ(U32(d, 8), 2u);
  EXPECT_EQ(d[12], 1);
  EXPECT_EQ(d[14], 24);
  EXPECT_EQ(U32(d, 16), 0u);
  EXPECT_EQ(U32(d, 24), 11811u);  // Trunc(300 x 39.3700787)
  // 72 x 39.3700787 is about 2834.65, so this value shows the fraction being cut off; rounding
  // would give 2835.
  EXPECT_EQ(U32(d, 28), 2834u);
  EXPECT_EQ(d[40 + 3 + 1], 1);   // bottom row (y = 1) first: green 1
  EXPECT_EQ(d[40 + 12 + 1], 0);  // then the top row
  EXPECT_EQ(d[40 + 3 + 2], 10);  // red of pixel 1

  // 1 bit, 10 x 1: 4-byte rows, table black then four bytes 255.
  TIEBitmap m(10, 1, ie1g);
  // Pixels 0, 3, 6 and 9 are set. The leftmost pixel is the highest bit, which gives 1001 0010 and
  // then 01 at the top of the second byte.
  for (int32_t x = 0; x < 10; ++x) m.SetPixels_ie1g(x, 0, x % 3 == 0);
  d = _CopyBitmaptoDIBEx(&m, 0, 0, 0, 0, 96, 96);
  ASSERT_EQ(d.size(), 40u + 8 + 4 + 4);
  EXPECT_EQ(d[14], 1);
  EXPECT_EQ(U32(d, 40), 0u);
  EXPECT_EQ(U32(d, 44), 0xFFFFFFFFu);
  EXPECT_EQ(d[48], 0x92);  // 1001 0010
  // Only the two top bits belong to pixels 8 and 9; the other six are padding and are left out of
  // the comparison.
  EXPECT_EQ(d[49] & 0xC0, 0x40);

  // 8-bit grey and palette: a 256-entry table.
  TIEBitmap g(2, 1, ie8g);
  g.SetPixels_ie8(0, 0, 5);
  g.SetPixels_ie8(1, 0, 250);
  d = _CopyBitmaptoDIBEx(&g, 0, 0, 0, 0, 96, 96);
  ASSERT_EQ(d.size(), 40u + 1024 + 4 + 4);
  // In a grey table, entry i holds i in all three channels; 200 is C8 in hexadecimal.
  EXPECT_EQ(U32(d, 40 + 4 * 200), 0x00C8C8C8u);
  EXPECT_EQ(d[40 + 1024], 5);
  TIEBitmap p(1, 1, ie8p);
  p.SetPalette(3, C(1, 2, 3));
  p.SetPixels_ie8(0, 0, 3);
  d = _CopyBitmaptoDIBEx(&p, 0, 0, 0, 0, 96, 96);
  // Entry 3 starts 12 bytes into the table. Its bytes are 3, 2, 1, 0, blue first, and read as one
  // little-endian number they give 0x00010203.
  EXPECT_EQ(U32(d, 40 + 12), 0x00010203u);
  EXPECT_EQ(d[40 + 1024], 3);
}

TEST(DibWriteTest, RectanglesAndOtherFormats) {
  TIEBitmap b(5, 4, ie24RGB);
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 5; ++x) b.SetPixels_ie24RGB(x, y, C(static_cast<uint8_t>(x), static_cast<uint8_t>(y), 0));
  // Columns 1..3, rows 2..3.
  std::vector<uint8_t> d = _CopyBitmaptoDIBEx(&b, 1, 2, 4, 4, 96, 96);
  // The right and bottom edges are exclusive: columns 1 to 4 give a width of 3, rows 2 to 4 a
  // height of 2.
  ASSERT_EQ(U32(d, 4), 3u);
  ASSERT_EQ(U32(d, 8), 2u);
  TIEBitmap back;
  ASSERT_EQ(IEDIBToBitmap(d, &back), 24);
  // The copy's origin is source pixel (1, 2), and the colours encode source coordinates, so (0, 0)
  // must read C(1, 2, 0) and (2, 1) must read C(3, 3, 0).
  EXPECT_EQ(back.GetPixels_ie24RGB(0, 0), C(1, 2, 0));
  EXPECT_EQ(back.GetPixels_ie24RGB(2, 1), C(3, 3, 0));
  // A rectangle reaching outside is clipped.
  d = _CopyBitmaptoDIBEx(&b, 3, -5, 99, 99, 96, 96);
  // Of columns 3 to 99 only 3 and 4 exist, and of rows -5 to 99 only 0 to 3, hence 2 x 4.
  EXPECT_EQ(U32(d, 4), 2u);
  EXPECT_EQ(U32(d, 8), 4u);

  // 48 bits become a 24-bit DIB of the high bytes.
  TIEBitmap w(2, 1, ie48RGB);
  w.SetPixels_ie48RGB(0, 0, IECreateRGB48(0x1234, 0xFF00, 0x0101));
  w.SetPixels_ie48RGB(1, 0, IECreateRGB48(0, 0, 0xFFFF));
  d = _CopyBitmaptoDIBEx(&w, 0, 0, 0, 0, 96, 96);
  ASSERT_EQ(d[14], 24);
  // The bytes run blue, green, red: 0x0101, 0xFF00 and 0x1234 shrink to 01, FF and 12. Byte 43 is
  // the blue of the second pixel.
  EXPECT_EQ(d[40], 0x01);
  EXPECT_EQ(d[41], 0xFF);
  EXPECT_EQ(d[42], 0x12);
  EXPECT_EQ(d[43], 0xFF);
}

// The widths are chosen so that each format needs row padding: 37 one-bit pixels take 5 bytes
// padded to 8, 7 grey pixels 7 padded to 8, and 7 colour pixels 21 padded to 24.
TEST(DibWriteTest, RoundTripsAtOneEightAndTwentyFourBits) {
  TIEBitmap one(37, 5, ie1g);
  TIEBitmap grey(7, 3, ie8g);
  TIEBitmap rgb(7, 3, ie24RGB);
  for (int32_t y = 0; y < 5; ++y)
    for (int32_t x = 0; x < 37; ++x) one.SetPixels_ie1g(x, y, (x * 7 + y * 3) % 5 < 2);
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 7; ++x) {
      grey.SetPixels_ie8(x, y, static_cast<uint8_t>(x * 30 + y));
      rgb.SetPixels_ie24RGB(x, y,
                            C(static_cast<uint8_t>(x * 30), static_cast<uint8_t>(y * 80), static_cast<uint8_t>(x + y)));
    }
  TIEBitmap back;
  ASSERT_EQ(IEDIBToBitmap(_CopyBitmaptoDIBEx(&one, 0, 0, 0, 0, 96, 96), &back), 1);
  EXPECT_EQ(back.PixelFormat(), ie1g);
  EXPECT_TRUE(IEBitmapsEqual(&one, &back));
  ASSERT_EQ(IEDIBToBitmap(_CopyBitmaptoDIBEx(&rgb, 0, 0, 0, 0, 96, 96), &back), 24);
  EXPECT_TRUE(IEBitmapsEqual(&rgb, &back));
  // An 8-bit block reports depth 8 but is expanded through its table into ie24RGB, so the result
  // can't be compared as a whole with the grey source and is checked pixel by pixel.
  ASSERT_EQ(IEDIBToBitmap(_CopyBitmaptoDIBEx(&grey, 0, 0, 0, 0, 96, 96), &back), 8);
  ASSERT_EQ(back.PixelFormat(), ie24RGB);
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 7; ++x) {
      const uint8_t v = grey.GetPixels_ie8(x, y);
      EXPECT_EQ(back.GetPixels_ie24RGB(x, y), C(v, v, v));
    }
}

// The platform's own BMP/DIB reader, written separately from this one,
// reads our blocks as we mean them.
TEST(DibWriteTest, PlatformReaderAgrees) {
  TIEBitmap rgb(5, 3, ie24RGB);
  TIEBitmap one(11, 2, ie1g);
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 5; ++x)
      rgb.SetPixels_ie24RGB(x, y, C(static_cast<uint8_t>(40 * x), static_cast<uint8_t>(90 * y), 33));
  for (int32_t x = 0; x < 11; ++x) one.SetPixels_ie1g(x, 1, x % 2 == 1);
  for (TIEBitmap* src : {&rgb, &one}) {
    const std::vector<uint8_t> d = _CopyBitmaptoDIBEx(src, 0, 0, 0, 0, 96, 96);
    TBitmap pb;
    pb.LoadFromDIB(d.data(), static_cast<int64_t>(d.size()));
    ASSERT_EQ(pb.Width(), src->Width());
    ASSERT_EQ(pb.Height(), src->Height());
    for (int32_t y = 0; y < src->Height(); ++y)
      for (int32_t x = 0; x < src->Width(); ++x) {
        const TColor c = pb.Canvas()->Pixels(x, y);
        const TRGB e = src->GetPixels(x, y);
        // The mask removes the top byte of the platform colour, so that only the three channels
        // are compared.
        EXPECT_EQ(c & 0xFFFFFF, IERGBToColor(e)) << x << "," << y;
      }
  }
}

// ImageMagick, when installed, reads a BMP file made of a file header and
// our DIB with the colours we wrote.
TEST(DibWriteTest, ImageMagickReadsOurDIBs) {
  // The status of the pipeline is that of grep, so the test is skipped both when convert is
  // missing and when another program goes by that name.
  if (std::system("convert -version 2>/dev/null | grep -q ImageMagick") != 0)
    GTEST_SKIP() << "ImageMagick is not installed";
  TIEBitmap rgb(3, 2, ie24RGB);
  rgb.SetPixels_ie24RGB(0, 0, C(255, 0, 0));
  rgb.SetPixels_ie24RGB(1, 0, C(0, 255, 0));
  rgb.SetPixels_ie24RGB(2, 0, C(0, 0, 255));
  rgb.SetPixels_ie24RGB(0, 1, C(1, 2, 3));
  rgb.SetPixels_ie24RGB(1, 1, C(255, 255, 255));
  rgb.SetPixels_ie24RGB(2, 1, C(0, 0, 0));
  TIEBitmap grey(3, 2, ie8g);
  TIEBitmap one(3, 2, ie1g);
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t x = 0; x < 3; ++x) {
      grey.SetPixels_ie8(x, y, static_cast<uint8_t>(x * 100 + y));
      one.SetPixels_ie1g(x, y, (x + y) % 2 == 0);
    }
  const std::string dir = ::testing::TempDir();
  for (TIEBitmap* src : {&rgb, &grey, &one}) {
    const std::vector<uint8_t> d = _CopyBitmaptoDIBEx(src, 0, 0, 0, 0, 96, 96);
    // The table length must be known to say where the rows begin: 256 entries of 4 bytes are 1024,
    // two entries are 8, and 24 bits have none.
    const uint32_t table = d[14] == 24 ? 0 : (d[14] == 8 ? 1024 : 8);
    std::vector<uint8_t> file(14, 0);
    file[0] = 'B';
    file[1] = 'M';
    Put32(file, 2, static_cast<uint32_t>(14 + d.size()));
    // Offset of the pixel rows from the start of the file: 54 at 24 bits, 1078 at 8 bits and 62 at
    // 1 bit. A wrong value would make the reader take table bytes for pixels.
    Put32(file, 10, 14 + 40 + table);
    file.insert(file.end(), d.begin(), d.end());
    // The process id keeps parallel runs apart, and the bit count keeps the three files of one run
    // apart.
    const std::string bmp = dir + "/quantdib_" + std::to_string(getpid()) + "_" + std::to_string(d[14]) + ".bmp";
    const std::string txt = bmp + ".txt";
    {
      // The stream lives in its own block so that it is flushed and closed before convert opens
      // the file.
      std::ofstream f(bmp, std::ios::binary);
      f.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    }
    // Forcing TrueColor at depth 8 makes the text output list three values from 0 to 255 even for
    // the grey and one-bit images, which the scan below relies on.
    ASSERT_EQ(std::system(("convert '" + bmp + "' -type TrueColor -depth 8 'txt:" + txt + "' 2>/dev/null").c_str()), 0);
    std::ifstream in(txt);
    std::string line;
    int32_t seen = 0;
    while (std::getline(in, line)) {
      int x, y, r, g, b;
      // Lines that don't hold a position and three channel values, such as the leading comment of
      // the text format, are passed over.
      if (std::sscanf(line.c_str(), "%d,%d: (%d,%d,%d", &x, &y, &r, &g, &b) != 5) continue;
      const TRGB e = src->GetPixels(x, y);
      EXPECT_EQ(C(static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b)), e)
          << int(d[14]) << " bits at " << x << "," << y << ": " << line;
      ++seen;
    }
    // Without this count the test would pass when no line could be parsed, since the comparisons
    // above would not run at all.
    EXPECT_EQ(seen, 6) << int(d[14]) << " bits";
    std::remove(bmp.c_str());
    std::remove(txt.c_str());
  }
}

// ---------------------------------------------------------------------------
// Reading

TEST(DibReadTest, PalettedAndPackedLayouts) {
  TIEBitmap b;
  // 4 bits, 5 wide: three bytes a row, the low nibble of the third ignored.
  std::vector<uint8_t> d =
      MakeDIB(5, 1, 4, BI_RGB, Entries({C(0, 0, 0), C(10, 0, 0), C(0, 20, 0), C(0, 0, 30)}), {0x12, 0x30, 0x2F, 0}, 4);
  // The high nibble comes first, so 12 30 2F holds the indexes 1, 2, 3, 0, 2. The returned number
  // is the depth of the block, not of the bitmap, whose pixels are read as ie24RGB.
  ASSERT_EQ(IEDIBToBitmap(d, &b), 4);
  EXPECT_EQ(b.GetPixels_ie24RGB(0, 0), C(10, 0, 0));
  EXPECT_EQ(b.GetPixels_ie24RGB(1, 0), C(0, 20, 0));
  EXPECT_EQ(b.GetPixels_ie24RGB(2, 0), C(0, 0, 30));
  EXPECT_EQ(b.GetPixels_ie24RGB(3, 0), C(0, 0, 0));
  EXPECT_EQ(b.GetPixels_ie24RGB(4, 0), C(0, 20, 0));

  // 8 bits with a short table: indexes past it read black.
  d = MakeDIB(2, 1, 8, BI_RGB, Entries({C(1, 2, 3)}), {0, 200, 0, 0}, 1);
  ASSERT_EQ(IEDIBToBitmap(d, &b), 8);
  EXPECT_EQ(b.GetPixels_ie24RGB(0, 0), C(1, 2, 3));
  EXPECT_EQ(b.GetPixels_ie24RGB(1, 0), C(0, 0, 0));

  // 16 bits 5-5-5, and 5-6-5 bit fields.
  d = MakeDIB(2, 1, 16, BI_RGB, {}, {0xFF, 0x7F, 0x00, 0x7C});
  ASSERT_EQ(IEDIBToBitmap(d, &b), 16);
  // The word is 0x7FFF, with 31 in each channel. Five bits are widened by a shift of 3, so full
  // intensity is 31 x 8 = 248, not 255.
  EXPECT_EQ(b.GetPixels_ie24RGB(0, 0), C(248, 248, 248));
  EXPECT_EQ(b.GetPixels_ie24RGB(1, 0), C(248, 0, 0));
  // The masks are three 32-bit words for red, green and blue, placed between header and rows where
  // a colour table would be.
  std::vector<uint8_t> masks(12);
  Put32(masks, 0, 0xF800);
  Put32(masks, 4, 0x07E0);
  Put32(masks, 8, 0x001F);
  d = MakeDIB(2, 1, 16, BI_BITFIELDS, masks, {0xFF, 0xFF, 0xE0, 0x07});
  ASSERT_EQ(IEDIBToBitmap(d, &b), 16);
  // Green has six bits here and is shifted by 2 only: 63 x 4 = 252, beside 248 for the five-bit
  // channels.
  EXPECT_EQ(b.GetPixels_ie24RGB(0, 0), C(248, 252, 248));
  EXPECT_EQ(b.GetPixels_ie24RGB(1, 0), C(0, 252, 0));

  // 32 bits: the fourth byte is dropped, with or without bit fields.
  Put32(masks, 0, 0xFF0000);
  Put32(masks, 4, 0xFF00);
  Put32(masks, 8, 0xFF);
  // These masks spell out the layout that BI_RGB implies at 32 bits, so both blocks must give the
  // same pixel although one has 12 more bytes before its rows.
  for (uint32_t comp : {BI_RGB, BI_BITFIELDS}) {
    d = MakeDIB(1, 1, 32, comp, comp == BI_BITFIELDS ? masks : std::vector<uint8_t>{}, {3, 2, 1, 77});
    ASSERT_EQ(IEDIBToBitmap(d, &b), 32);
    EXPECT_EQ(b.GetPixels_ie24RGB(0, 0), C(1, 2, 3));
  }
}

TEST(DibReadTest, RowOrderAndOneBitPalettes) {
  // Two 24-bit rows, first in memory red then blue: bottom-up by default,
  // top-down with a negative height.
  const std::vector<uint8_t> rows = {0, 0, 255, 0, 255, 0, 0, 0};
  TIEBitmap b;
  ASSERT_EQ(IEDIBToBitmap(MakeDIB(1, 2, 24, BI_RGB, {}, rows), &b), 24);
  EXPECT_EQ(b.GetPixels_ie24RGB(0, 1), C(255, 0, 0));
  EXPECT_EQ(b.GetPixels_ie24RGB(0, 0), C(0, 0, 255));
  ASSERT_EQ(IEDIBToBitmap(MakeDIB(1, -2, 24, BI_RGB, {}, rows), &b), 24);
  // The sign only sets the row order; the bitmap gets the absolute height.
  EXPECT_EQ(b.Height(), 2);
  EXPECT_EQ(b.GetPixels_ie24RGB(0, 0), C(255, 0, 0));
  EXPECT_EQ(b.GetPixels_ie24RGB(0, 1), C(0, 0, 255));

  // 1 bit: set bits are white as ie1g has them, whichever way the table runs.
  struct Case {
    TRGB e0, e1;
    // The expected reading of a pixel whose bit is 0; a pixel whose bit is 1 must read as the
    // opposite.
    bool bit0White;
  };
  // The last table has neither black nor white in it: dark blue must read as black and yellow, the
  // brighter entry, as white.
  const Case cases[] = {
      {C(0, 0, 0), C(255, 255, 255), false},
      {C(255, 255, 255), C(0, 0, 0), true},  // inverted table
      {C(0, 0, 128), C(255, 255, 0), false},
  };
  for (const Case& c : cases) {
    // 0x40 is 0100 0000, so pixel 0 uses the first table entry and pixel 1 the second.
    ASSERT_EQ(IEDIBToBitmap(MakeDIB(3, 1, 1, BI_RGB, Entries({c.e0, c.e1}), {0x40, 0, 0, 0}), &b), 1);
    ASSERT_EQ(b.PixelFormat(), ie1g);
    EXPECT_EQ(b.GetPixels_ie1g(0, 0), c.bit0White);
    EXPECT_EQ(b.GetPixels_ie1g(1, 0), !c.bit0White);
  }
}

TEST(DibReadTest, YUVFrames) {
  // Luma runs from 16 for black to 235 for white, and chroma 128 is neutral. Fixing these values
  // first lets the later checks use IEYUVToRGB itself for their expected colours.
  EXPECT_EQ(IEYUVToRGB(16, 128, 128), C(0, 0, 0));
  EXPECT_EQ(IEYUVToRGB(235, 128, 128), C(255, 255, 255));
  EXPECT_EQ(IEYUVToRGB(81, 90, 240), C(254, 0, 0));  // BT.601 red

  TIEBitmap b;
  const TRGB white = C(255, 255, 255), black = C(0, 0, 0);
  // Makes a header with the code as its compression and nothing behind it; the pixels go to
  // IEDIBToBitmap as a separate buffer with its own length.
  auto frame = [](int32_t w, int32_t h, const char* code) { return MakeDIB(w, h, 16, FourCC(code), {}, {}); };
  // UYVY, 4 x 2: row 0 (first in memory) white then black, row 1 all black.
  std::vector<uint8_t> px = {128, 235, 128, 235, 128, 16, 128, 16, 128, 16, 128, 16, 128, 16, 128, 16};
  std::vector<uint8_t> hdr = frame(4, 2, "UYVY");
  // Four bytes U, Y, V, Y describe two pixels that share their chroma, so 128, 235, 128, 235 is a
  // white pair and 128, 16, 128, 16 a black one.
  ASSERT_EQ(IEDIBToBitmap(hdr.data(), static_cast<int64_t>(hdr.size()), &b, px.data(), static_cast<int64_t>(px.size())),
            16);
  EXPECT_EQ(b.GetPixels_ie24RGB(0, 0), white);
  EXPECT_EQ(b.GetPixels_ie24RGB(1, 0), white);
  EXPECT_EQ(b.GetPixels_ie24RGB(2, 0), black);
  EXPECT_EQ(b.GetPixels_ie24RGB(3, 0), black);
  EXPECT_EQ(b.GetPixels_ie24RGB(0, 1), black);
  // "cyuv" has the same layout, bottom-up.
  hdr = frame(4, 2, "cyuv");
  ASSERT_EQ(IEDIBToBitmap(hdr.data(), static_cast<int64_t>(hdr.size()), &b, px.data(), static_cast<int64_t>(px.size())),
            16);
  EXPECT_EQ(b.GetPixels_ie24RGB(0, 1), white);
  EXPECT_EQ(b.GetPixels_ie24RGB(0, 0), black);
  // YUY2, 3 wide: the second block is incomplete and only its first pixel is
  // inside the row.
  px = {235, 128, 16, 128, 16, 128, 235, 128};
  hdr = frame(3, 1, "YUY2");
  // The blocks run Y, U, Y, V. The last luma, 235, belongs to a fourth pixel outside the width, so
  // white at x = 2 would mean that the wrong luma was taken.
  ASSERT_EQ(IEDIBToBitmap(hdr.data(), static_cast<int64_t>(hdr.size()), &b, px.data(), static_cast<int64_t>(px.size())),
            16);
  EXPECT_EQ(b.GetPixels_ie24RGB(0, 0), white);
  EXPECT_EQ(b.GetPixels_ie24RGB(1, 0), black);
  EXPECT_EQ(b.GetPixels_ie24RGB(2, 0), black);
  // I420 and YV12 2 x 2: a Y plane and one U and one V sample (which plane is
  // U differs).
  px = {235, 16, 16, 235, 90, 240};
  for (const char* code : {"I420", "YV12"}) {
    hdr = frame(2, 2, code);
    ASSERT_EQ(
        IEDIBToBitmap(hdr.data(), static_cast<int64_t>(hdr.size()), &b, px.data(), static_cast<int64_t>(px.size())),
        16);
    // The last two bytes are 90 and 240. I420 stores U first, so U is 90 and V is 240; YV12 stores
    // V first, which swaps them.
    const TRGB expect = std::string(code) == "I420" ? IEYUVToRGB(235, 90, 240) : IEYUVToRGB(235, 240, 90);
    EXPECT_EQ(b.GetPixels_ie24RGB(0, 0), expect) << code;
    EXPECT_EQ(b.GetPixels_ie24RGB(1, 1), expect) << code;
  }
  // Odd planar sizes share the last chroma sample; a 1 x 1 frame has none.
  px = std::vector<uint8_t>(9 + 2, 128);
  // The chroma planes are sized by halving without the remainder: 3 / 2 is 1, so one U and one V
  // follow the nine lumas, 11 bytes in all. Rounding up would ask for 17.
  hdr = frame(3, 3, "I420");
  EXPECT_EQ(IEDIBToBitmap(hdr.data(), static_cast<int64_t>(hdr.size()), &b, px.data(), static_cast<int64_t>(px.size())),
            16);
  // Here 1 / 2 is 0, so a single luma byte is the complete frame, and the white result shows that
  // absent chroma counts as neutral.
  px = {235};
  hdr = frame(1, 1, "YV12");
  ASSERT_EQ(IEDIBToBitmap(hdr.data(), static_cast<int64_t>(hdr.size()), &b, px.data(), 1), 16);
  EXPECT_EQ(b.GetPixels_ie24RGB(0, 0), white);
  // CLJR: one word of four 5-bit lumas and 6-bit chroma, taken unscaled.
  const uint32_t word = (31u << 12) | (0u << 17) | (31u << 22) | (0u << 27) | (32u << 6) | 32u;
  px = {static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word >> 16),
        static_cast<uint8_t>(word >> 24)};
  hdr = frame(4, 1, "CLJR");
  ASSERT_EQ(IEDIBToBitmap(hdr.data(), static_cast<int64_t>(hdr.size()), &b, px.data(), 4), 16);
  EXPECT_EQ(b.GetPixels_ie24RGB(0, 0), IEYUVToRGB(31, 32, 32));
  EXPECT_EQ(b.GetPixels_ie24RGB(1, 0), IEYUVToRGB(0, 32, 32));
}

TEST(DibReadTest, HostileHeadersAreRefusedAndLeaveTheBitmapAlone) {
  const std::vector<uint8_t> good = MakeDIB(2, 2, 24, BI_RGB, {}, std::vector<uint8_t>(16, 9));
  struct Case {
    const char* what;
    std::vector<uint8_t> dib;
    int64_t size;  // -1: the vector's size
  };
  auto with = [&](size_t at, uint32_t v) {
    std::vector<uint8_t> d = good;
    Put32(d, at, v);
    return d;
  };
  // The bit count at offset 14 is two bytes wide; Put32 there would also overwrite half of the
  // compression field at 16.
  auto with16 = [&](size_t at, uint16_t v) {
    std::vector<uint8_t> d = good;
    d[at] = static_cast<uint8_t>(v);
    d[at + 1] = static_cast<uint8_t>(v >> 8);
    return d;
  };
  // Most entries change one field of the good block. The cut is 3 bytes because a row is 6 pixel
  // bytes and 2 of padding, so one real byte is lost. 0x80000000 is the one negative height that
  // can't be negated in 32 bits.
  const Case cases[] = {
      {"shorter than a header", good, 39},
      {"header size below 40", with(0, 12), -1},
      {"header size past the block", with(0, 200), -1},
      {"width 0", with(4, 0), -1},
      {"negative width", with(4, static_cast<uint32_t>(-2)), -1},
      {"height 0", with(8, 0), -1},
      {"smallest height", with(8, 0x80000000u), -1},
      {"bit count 7", with16(14, 7), -1},
      {"bit count 0", with16(14, 0), -1},
      {"rows cut short", good, static_cast<int64_t>(good.size()) - 3},  // the last row lacks pixel bytes
      {"huge width", with(4, 0x7FFFFFFF), -1},
      {"huge width and height",
       [&] {
         // Each side fits an int32, but 3 bytes times both sides is about 1.4 x 10^19, more than a
         // signed 64-bit product can hold, so a wrapped size must not pass for a small one.
         auto d = with(4, 0x7FFFFFFF);
         Put32(d, 8, 0x7FFFFFFF);
         return d;
       }(),
       -1},
      {"run-length 8", MakeDIB(2, 2, 8, BI_RLE8, Entries({C(1, 1, 1)}), std::vector<uint8_t>(16, 0), 1), -1},
      {"run-length 4", MakeDIB(2, 2, 4, BI_RLE4, Entries({C(1, 1, 1)}), std::vector<uint8_t>(16, 0), 1), -1},
      {"unknown compression", with(16, 77), -1},
      {"YUV without pixels", MakeDIB(2, 2, 16, FourCC("YUY2"), {}, std::vector<uint8_t>(64, 0)), -1},
      {"bit fields at 24 bits", with(16, BI_BITFIELDS), -1},
      {"more colours than 8 bits hold", MakeDIB(1, 1, 8, BI_RGB, std::vector<uint8_t>(4 * 300, 0), {0, 0, 0, 0}, 300),
       -1},
      {"colour table past the block", MakeDIB(1, 1, 8, BI_RGB, {}, {0, 0, 0, 0}, 256), -1},
      {"bit-field masks past the block", MakeDIB(1, 1, 16, BI_BITFIELDS, {}, {}), -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The target gets a size, format and pixel unlike those of the blocks, so even a partial
    // change before the refusal would show.
    TIEBitmap b(3, 1, ie8g);
    b.SetPixels_ie8(0, 0, 42);
    const int64_t size = c.size < 0 ? static_cast<int64_t>(c.dib.size()) : c.size;
    EXPECT_EQ(IEDIBToBitmap(c.dib.data(), size, &b), 0);
    EXPECT_EQ(b.Width(), 3);
    EXPECT_EQ(b.PixelFormat(), ie8g);
    EXPECT_EQ(b.GetPixels_ie8(0, 0), 42);
    TIEDibbitmap t;
    EXPECT_EQ(IEDIBToDibBitmap(c.dib.data(), size, &t), 0);
    EXPECT_EQ(t.Width(), 0);
  }
  // YUV pixels shorter than the frame.
  const std::vector<uint8_t> hdr = MakeDIB(4, 2, 16, FourCC("UYVY"), {}, {});
  const std::vector<uint8_t> px(15, 128);
  TIEBitmap b;
  // A 4 x 2 frame at two bytes per pixel needs 16 bytes, one more than is given.
  EXPECT_EQ(IEDIBToBitmap(hdr.data(), static_cast<int64_t>(hdr.size()), &b, px.data(), 15), 0);
  EXPECT_EQ(IEDIBToBitmap(nullptr, 0, &b), 0);
}

TEST(DibReadTest, DibBitmapTargets) {
  TIEDibbitmap t;
  // 8 bits become 24.
  std::vector<uint8_t> d = MakeDIB(2, 1, 8, BI_RGB, Entries({C(1, 2, 3), C(200, 100, 50)}), {1, 0, 0, 0}, 2);
  ASSERT_EQ(IEDIBToDibBitmap(d.data(), static_cast<int64_t>(d.size()), &t), 8);
  ASSERT_EQ(t.BitCount(), 24);
  const auto* row = static_cast<const uint8_t*>(t.GetScanLine(0));
  // Scan lines hold blue, green, red. Index 1 comes first, so byte 0 is the 50 and byte 2 the 200
  // of C(200, 100, 50); byte 5 is the red of entry 0.
  EXPECT_EQ(row[0], 50);
  EXPECT_EQ(row[2], 200);
  EXPECT_EQ(row[5], 1);
  // 1 bit stays 1 bit.
  d = MakeDIB(9, 1, 1, BI_RGB, Entries({C(0, 0, 0), C(255, 255, 255)}), {0x81, 0x80, 0, 0});
  ASSERT_EQ(IEDIBToDibBitmap(d.data(), static_cast<int64_t>(d.size()), &t), 1);
  ASSERT_EQ(t.BitCount(), 1);
  // The row pointer is fetched again because t now holds a different image.
  row = static_cast<const uint8_t*>(t.GetScanLine(0));
  EXPECT_EQ(row[0], 0x81);
  // Nine pixels need one bit of the second byte; the other seven are padding and are not compared.
  EXPECT_EQ(row[1] & 0x80, 0x80);
}

TEST(DibGammaTest, CorrectsUncompressed24BitOnly) {
  const std::vector<uint8_t> rows = {0, 64, 255, 0};
  std::vector<uint8_t> d = MakeDIB(1, 1, 24, BI_RGB, {}, rows);
  std::vector<uint8_t> same = d;
  IEGammaCorrectDIB(same, 1.0);
  EXPECT_EQ(same, d);
  for (double bad : {0.0, -1.0}) {
    // Zero and negative gammas can't be used as an exponent's divisor in a meaningful way, so the
    // block must come back unchanged, as with 1.0.
    IEGammaCorrectDIB(same, bad);
    EXPECT_EQ(same, d) << bad;
  }
  IEGammaCorrectDIB(d, 2.0);
  EXPECT_EQ(d[40], 0);
  // The exponent is 1 / gamma: 255 x (64 / 255)^0.5 is about 127.75, which rounds to 128. The ends
  // 0 and 255 map to themselves.
  EXPECT_EQ(d[41], 128);
  EXPECT_EQ(d[42], 255);
  EXPECT_EQ(d[43], 0);  // padding untouched

  std::vector<uint8_t> eight = MakeDIB(1, 1, 8, BI_RGB, Entries({C(64, 64, 64)}), {0, 64, 0, 0}, 1);
  const std::vector<uint8_t> before = eight;
  IEGammaCorrectDIB(eight, 2.0);
  // The whole block is compared, so neither the indexes nor the colour table may have been
  // corrected.
  EXPECT_EQ(eight, before);
  // A truncated block is left alone.
  std::vector<uint8_t> cut = MakeDIB(2, 2, 24, BI_RGB, {}, {64, 64});
  // The header promises two rows of 8 bytes but only 2 bytes follow; correcting by the header
  // alone would run past the vector.
  const std::vector<uint8_t> cutBefore = cut;
  IEGammaCorrectDIB(cut, 2.0);
  EXPECT_EQ(cut, cutBefore);
}

TEST(DibMaskTest, MaskedCopyTakesTheBoxWithTheBackgroundOutside) {
  TIEBitmap b(4, 4, ie24RGB);
  b.Fill(static_cast<double>(clRed));
  TIEMask m;
  m.AllocateBits(4, 4, 1);
  // An empty mask gives an empty vector, not a header with zero sizes, so callers can test for it
  // with empty().
  EXPECT_TRUE(IECopyMaskedToDIB(&b, &m, clBlue, 96, 96).empty());  // nothing selected
  // The three points span columns 1 to 2 and rows 1 to 2, hence a 2 x 2 result. Point (1, 2) is
  // inside that box but not selected, so it appears as background blue at (0, 1).
  m.SetPixel(1, 1, 1);
  m.SetPixel(2, 1, 1);
  m.SetPixel(2, 2, 1);
  const std::vector<uint8_t> d = IECopyMaskedToDIB(&b, &m, clBlue, 96, 96);
  TIEBitmap back;
  ASSERT_EQ(IEDIBToBitmap(d, &back), 24);
  ASSERT_EQ(back.Width(), 2);
  ASSERT_EQ(back.Height(), 2);
  EXPECT_EQ(back.GetPixels_ie24RGB(0, 0), C(255, 0, 0));
  EXPECT_EQ(back.GetPixels_ie24RGB(1, 0), C(255, 0, 0));
  EXPECT_EQ(back.GetPixels_ie24RGB(0, 1), C(0, 0, 255));
  EXPECT_EQ(back.GetPixels_ie24RGB(1, 1), C(255, 0, 0));
}

}  // namespace
}  // namespace ie
