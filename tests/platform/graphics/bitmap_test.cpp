// The platform bitmap: row layout of every format, ScanLine order, size and
// format changes, palettes, BMP round trips.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/core/streams.h"
#include "tests/platform/graphics/helpers.h"

using namespace plat;
using namespace gtest_graphics;

namespace {

// Rows are padded to a multiple of 4 bytes. Five pixels at 24 bits are 15 bytes, stored as 16; at
// 16 bits they are 10 bytes, stored as 12; at 1 bit they are 5 bits, stored as 4 bytes.
TEST(Bitmap, RowLengthOfEveryFormatAndBottomUpRows) {
  struct {
    TPixelFormat format;
    int bits;
    int64_t rowFor5;
  } cases[] = {{pf1bit, 1, 4},    {pf4bit, 4, 4},    {pf8bit, 8, 8},    {pf15bit, 16, 12},
               {pf16bit, 16, 12}, {pf24bit, 24, 16}, {pf32bit, 32, 20}, {pfDevice, 32, 20}};
  for (auto& c : cases) {
    TBitmap b(5, 3, c.format);
    EXPECT_EQ(b.PixelFormat(), c.format);
    EXPECT_EQ(b.BitsPerPixel(), c.bits);
    EXPECT_EQ(b.RowLength(), c.rowFor5) << int(c.format);
    EXPECT_EQ(b.RowLength(), BytesPerScanline(5, c.bits, 32));
    // Row 0 is the top row and the last row of the block.
    EXPECT_EQ(b.ScanLine(0), b.Bits() + 2 * b.RowLength());
    EXPECT_EQ(b.ScanLine(2), b.Bits());
    // Moving down the picture moves backwards in memory, so code that steps from row to row must
    // use a negative stride.
    EXPECT_EQ(b.ScanLine(1) - b.ScanLine(0), -b.RowLength());
  }
  EXPECT_EQ(BytesPerScanline(0, 24), 0);
  // 2^62 pixels of 32 bits are 2^67 bits, more than 64 bits can hold, so the size is refused and
  // not wrapped.
  EXPECT_THROW(BytesPerScanline(int64_t{1} << 62, 32), EInvalidGraphic);
  TBitmap b(2, 2);
  EXPECT_THROW(b.ScanLine(2), EInvalidGraphic);
  EXPECT_THROW(b.ScanLine(-1), EInvalidGraphic);
  EXPECT_THROW(b.SetPixelFormat(pfCustom), EInvalidGraphic);
  EXPECT_THROW(b.SetWidth(-1), EInvalidGraphic);
}

// Bytes are stored blue, green, red, so red in the second 24-bit pixel is the sixth byte. The
// 16-bit formats store the low byte first: red is 0xF800 with 5-6-5 bits and 0x7C00 with 5-5-5,
// which puts F8 or 7C last.
TEST(Bitmap, PixelLayoutOfEachFormat) {
  // Red drawn at (1, 0) lands where the layout says.
  struct {
    TPixelFormat format;
    std::vector<uint8_t> firstBytes;
  } cases[] = {
      {pf24bit, {0, 0, 0, 0, 0, 255}},
      {pf32bit, {0, 0, 0, 0, 0, 0, 255, 0}},
      {pf16bit, {0, 0, 0x00, 0xF8}},
      {pf15bit, {0, 0, 0x00, 0x7C}},
  };
  for (auto& c : cases) {
    auto b = MakeBitmap(2, 1, c.format, clBlack);
    b->Canvas()->SetPixels(1, 0, clRed);
    EXPECT_EQ(std::vector<uint8_t>(b->ScanLine(0), b->ScanLine(0) + c.firstBytes.size()), c.firstBytes)
        << int(c.format);
    EXPECT_EQ(b->Canvas()->Pixels(1, 0), clRed);
  }
  // 1-bit: most significant bit first.
  auto m = MakeBitmap(9, 1, pf1bit, clBlack);
  m->Canvas()->SetPixels(0, 0, clWhite);
  // Pixel 8 is the first pixel of the second byte, so it sets that byte's top bit.
  m->Canvas()->SetPixels(8, 0, clWhite);
  EXPECT_EQ(m->ScanLine(0)[0], 0x80);
  EXPECT_EQ(m->ScanLine(0)[1], 0x80);
  // 4-bit: high nibble first.
  auto f = MakeBitmap(2, 1, pf4bit, clBlack);
  // Pixel 1 is the low nibble, and white is palette index 15, which gives 0x0F.
  f->Canvas()->SetPixels(1, 0, clWhite);
  EXPECT_EQ(f->ScanLine(0)[0], 0x0F);
}

TEST(Bitmap, SizeChangesKeepTheContent) {
  for (TPixelFormat f : {pf1bit, pf4bit, pf8bit, pf16bit, pf24bit, pf32bit}) {
    auto b = MakeBitmap(5, 4, f, clBlack);
    // One mark sits in the last column and one in the last row, so each later cut removes a known
    // mark.
    b->Canvas()->SetPixels(4, 0, clWhite);
    b->Canvas()->SetPixels(0, 3, clWhite);
    b->SetWidth(11);
    EXPECT_EQ(b->Canvas()->Pixels(4, 0), clWhite) << int(f);
    EXPECT_EQ(b->Canvas()->Pixels(0, 3), clWhite) << int(f);
    EXPECT_EQ(b->Canvas()->Pixels(10, 0), clBlack) << int(f);
    // Dropping to two rows cuts off row 3 and its white mark; the mark in row 0 stays.
    b->SetHeight(2);
    EXPECT_EQ(b->Canvas()->Pixels(4, 0), clWhite) << int(f);
    // Three columns cut off the mark at x = 4. No white is left, and the rows added below must not
    // bring any.
    b->SetSize(3, 6);
    EXPECT_EQ(b->Canvas()->Pixels(2, 0), clBlack) << int(f);
    EXPECT_EQ(Count(*b, clWhite), 0) << int(f);
  }
  // Resizing to no columns keeps the rows and touches no pixels.
  auto z = MakeBitmap(4, 3, pf24bit, clWhite);
  // At width 0 every pixel is lost, so widening again gives new pixels that are not white.
  z->SetWidth(0);
  EXPECT_EQ(z->Height(), 3);
  z->SetWidth(2);
  EXPECT_EQ(Count(*z, clWhite), 0);
  // The 1-bit device-dependent idiom: switch, resize, switch back.
  auto m = MakeBitmap(3, 3, pf1bit, clBlack);
  m->Canvas()->SetPixels(1, 1, clWhite);
  m->SetHandleType(bmDDB);
  EXPECT_EQ(m->PixelFormat(), pf1bit);  // monochrome stays 1-bit
  m->SetWidth(6);
  m->SetHandleType(bmDIB);
  EXPECT_EQ(m->Canvas()->Pixels(1, 1), clWhite);
  EXPECT_TRUE(m->Monochrome());
}

TEST(Bitmap, EightBitDrawingPicksTheNearestPaletteIndex) {
  auto b = MakeBitmap(4, 1, pf8bit, clBlack);
  std::vector<TRGBQuad> grey(256);
  // Entry i is grey level i, so the stored byte can be read directly as the level that was chosen.
  for (int i = 0; i < 256; ++i) grey[i] = TRGBQuad{uint8_t(i), uint8_t(i), uint8_t(i), 0};
  ASSERT_EQ(b->SetDIBColorTable(0, 256, grey.data()), 256);
  // Index 110 is nearest: its squared distance is 100 + 0 + 100 = 200, against 203 for both 109
  // and 111.
  b->Canvas()->SetPixels(0, 0, static_cast<TColor>(RGB(100, 110, 120)));
  EXPECT_EQ(b->ScanLine(0)[0], 110);
  b->Canvas()->SetPixels(1, 0, static_cast<TColor>(PALETTERGB(37, 37, 37)));
  EXPECT_EQ(b->ScanLine(0)[1], 37);
  // A palette index colour is stored as it is, without a search for the nearest entry.
  b->Canvas()->SetPixels(2, 0, static_cast<TColor>(PALETTEINDEX(200)));
  EXPECT_EQ(b->ScanLine(0)[2], 200);
  // Filling shapes maps the brush the same way.
  b->Canvas()->Brush()->SetColor(static_cast<TColor>(RGB(250, 251, 252)));
  b->Canvas()->FillRect(Rect(3, 0, 4, 1));
  EXPECT_EQ(b->ScanLine(0)[3], 251);
  // Palette view: missing entries read black.
  TPaletteEntry e[2];
  // Two entries are requested from index 255, but only one exists there, so the call returns 1.
  EXPECT_EQ(b->GetPaletteEntries(255, 2, e), 1);
  EXPECT_EQ(e[0], (TPaletteEntry{255, 255, 255, 0}));
}

TEST(Bitmap, FormatChangeConvertsColoursAndPaletteRoundTrips) {
  auto b = MakeBitmap(3, 1, pf24bit, clBlack);
  b->Canvas()->SetPixels(0, 0, clRed);
  b->Canvas()->SetPixels(1, 0, clWhite);
  b->SetPixelFormat(pf8bit);
  EXPECT_EQ(b->Canvas()->Pixels(0, 0), clRed);
  EXPECT_EQ(b->Canvas()->Pixels(1, 0), clWhite);
  // White and black survive the step to two colours. The red pixel has no exact match left, so it
  // is not checked.
  b->SetPixelFormat(pf1bit);
  EXPECT_TRUE(b->Monochrome());
  EXPECT_EQ(b->Canvas()->Pixels(1, 0), clWhite);
  EXPECT_EQ(b->Canvas()->Pixels(2, 0), clBlack);
  TBitmap fresh;
  EXPECT_EQ(fresh.PixelFormat(), pfDevice);
  TBitmap d(1, 1, pfDevice);
  EXPECT_EQ(d.HandleType(), bmDDB);
  // A device bitmap has no fixed format of its own; turning it into a DIB settles it as 32-bit.
  d.SetHandleType(bmDIB);
  EXPECT_EQ(d.PixelFormat(), pf32bit);
}

TEST(Bitmap, BmpStreamRoundTripAndCorruptInput) {
  for (TPixelFormat f : {pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit}) {
    auto b = MakeBitmap(7, 5, f, clWhite);
    b->Canvas()->Pen()->SetColor(clBlack);
    b->Canvas()->MoveTo(0, 0);
    b->Canvas()->LineTo(7, 5);
    TMemoryStream s;
    b->SaveToStream(s);
    // Saving leaves the position at the end, so the stream must be rewound before loading.
    s.SetPosition(0);
    TBitmap c;
    c.LoadFromStream(s);
    EXPECT_EQ(c.PixelFormat(), f);
    EXPECT_EQ(c.Width(), 7);
    EXPECT_EQ(c.Height(), 5);
    // The whole pixel block is compared, row padding included.
    EXPECT_EQ(std::memcmp(c.Bits(), b->Bits(), static_cast<size_t>(b->ImageSize())), 0) << int(f);
  }
  auto b = MakeBitmap(8, 8, pf24bit);
  TMemoryStream s;
  b->SaveToStream(s);
  // Truncated pixels, and a width that does not fit the data.
  for (int cut : {1, 100}) {
    TMemoryStream t;
    t.WriteBuffer(s.Memory(), s.Size() - cut);
    t.SetPosition(0);
    TBitmap c;
    EXPECT_THROW(c.LoadFromStream(t), EInvalidGraphic);
  }
  std::vector<uint8_t> bytes(static_cast<const uint8_t*>(s.Memory()),
                             static_cast<const uint8_t*>(s.Memory()) + s.Size());
  const int32_t huge = 0x7FFFFFFF;
  // The file header is 14 bytes and the width lies 4 bytes into the info header after it.
  // LoadFromDIB starts at the info header, so the same 14 bytes are skipped below.
  std::memcpy(bytes.data() + 14 + 4, &huge, 4);
  TBitmap c;
  EXPECT_THROW(c.LoadFromDIB(bytes.data() + 14, static_cast<int64_t>(bytes.size()) - 14), EInvalidGraphic);
}

TEST(Bitmap, AssignCopiesAndModifiedTracksDrawing) {
  auto b = MakeBitmap(3, 2, pf8bit, clRed);
  b->SetTransparent(true);
  TBitmap c;
  c.Assign(b.get());
  EXPECT_EQ(c.PixelFormat(), pf8bit);
  EXPECT_EQ(c.ColorTable(), b->ColorTable());
  EXPECT_TRUE(c.Transparent());
  EXPECT_EQ(c.Canvas()->Pixels(2, 1), clRed);
  // Equal content at different addresses: drawing on the copy must not change the source.
  EXPECT_NE(c.Bits(), b->Bits());
  // Cleared after Assign, so that only the drawing below can set the flag.
  c.SetModified(false);
  int changes = 0;
  c.OnChange = [&](TObject*) { ++changes; };
  c.Canvas()->SetPixels(0, 0, clBlue);
  EXPECT_TRUE(c.Modified());
  EXPECT_GE(changes, 1);
  // Transparent colour: bottom-left pixel unless fixed.
  c.Canvas()->SetPixels(0, 1, clLime);
  EXPECT_EQ(c.TransparentColor(), clLime);
  c.SetTransparentColor(clRed);
  EXPECT_EQ(c.TransparentMode(), tmFixed);
  EXPECT_EQ(c.TransparentColor(), clRed);
}

}  // namespace
