/*
 * Checks how single pixels, fills and canvas drawing behave across the pixel formats. The tests
 * write through one route, such as Fill, FillRect, a typed setter, the generic SetPixels or a
 * canvas, and read back through another, so a channel order or bit offset that is wrong on one
 * side shows up. TRGB is written blue, green, red, while colour numbers hold red in the low byte:
 * 0x0000FF reads back as TRGB{0, 0, 255}. FillRect takes inclusive corners, whereas the canvas
 * TRect excludes its right and bottom edges.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "bitmap_fixture.h"
#include "platform/core/exceptions.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/colors.h"

namespace ie {
namespace {

using testing::BitmapTest;

using PixelsTest = BitmapTest;

// Full is a stored flag meaning that all pixels hold the maximum value. Fill recomputes it from
// the value, and one lower pixel written afterwards clears it.
TEST_F(PixelsTest, FullFlagRules) {
  TIEBitmap g(4, 4, ie8g);
  g.Fill(255);
  EXPECT_TRUE(g.Full());
  g.SetPixels_ie8(0, 0, 254);
  EXPECT_FALSE(g.Full());

  TIEBitmap b(4, 4, ie24RGB);
  TIEBitmap* a = b.AlphaChannel();
  EXPECT_TRUE(a->Full());
  // The flag is set by hand so that the next call has something to clear: an alpha of 254 must
  // reset it on the image as well as on the alpha channel.
  b.SetFull(true);
  b.SetAlpha(0, 0, 254);
  EXPECT_FALSE(b.Full());
  EXPECT_FALSE(a->Full());

  // Writers that cannot break Full leave it; the alpha byte of 32-bit pixels
  // does not count.
  TIEBitmap c(2, 2, ie32RGB);
  c.Fill(0xFFFFFF);
  EXPECT_TRUE(c.Full());
  c.SetPixels_ie32RGB(0, 0, TRGBA{255, 255, 255, 0});
  EXPECT_TRUE(c.Full());
  TIEBitmap f(2, 2, ie32f);
  f.Fill(1.0);
  EXPECT_TRUE(f.Full());
  f.SetPixels_ie32f(1, 1, 0.5f);
  EXPECT_FALSE(f.Full());
}

TEST_F(PixelsTest, FillReadsTheValueByFormat) {
  TIEBitmap rgb(3, 2, ie24RGB);
  rgb.Fill(0x0000FF);
  EXPECT_TRUE(rgb.GetPixels_ie24RGB(2, 1) == (TRGB{0, 0, 255}));
  EXPECT_FALSE(rgb.Full());
  // A system colour passed as a number is resolved.
  rgb.Fill(static_cast<double>(static_cast<uint32_t>(clBtnFace)));
  // ColorToRGB gives the expected colour, with red in bits 0 to 7 and blue in bits 16 to 23. The
  // cast through uint32_t above keeps the number passed to Fill non-negative.
  const TColor face = ColorToRGB(clBtnFace);
  EXPECT_EQ(rgb.GetPixels_ie24RGB(0, 0).r, face & 0xFF);
  EXPECT_EQ(rgb.GetPixels_ie24RGB(0, 0).b, (face >> 16) & 0xFF);

  TIEBitmap g16(3, 1, ie16g);
  // Only the low 16 bits are stored, so 0x12345 becomes 0x2345.
  g16.Fill(0x12345);
  EXPECT_EQ(g16.GetPixels_ie16g(2, 0), 0x2345);
  TIEBitmap bw(10, 2, ie1g);
  bw.Fill(3);
  // Pixel 9 lies in the second byte of its row, so this also covers the part of a row after the
  // first eight pixels.
  EXPECT_TRUE(bw.GetPixels_ie1g(9, 1));
  EXPECT_TRUE(bw.Full());
  bw.Fill(0);
  EXPECT_FALSE(bw.GetPixels_ie1g(9, 1));
  TIEBitmap w48(2, 1, ie48RGB);
  // Each 8-bit channel is widened to the full 16-bit range: 255 becomes 65535, not 255 or 65280.
  w48.Fill(0x00FF00);
  EXPECT_TRUE(w48.GetPixels_ie48RGB(1, 0) == (TRGB48{0, 65535, 0}));

  TIEBitmap f(10, 10, ie32f);
  f.Fill(0.5);
  EXPECT_FLOAT_EQ(f.GetPixels_ie32f(9, 9), 0.5f);
  f.FillRect(0, 0, 9, 9, 0.5);  // FillRect takes the truncated value
  EXPECT_FLOAT_EQ(f.GetPixels_ie32f(9, 9), 0.0f);

  // Out-of-range and NaN values do not fault.
  rgb.Fill(1e300);
  // The fill with 1e300 only has to return, as its result is not checked. NaN has to give black.
  rgb.Fill(std::nan(""));
  EXPECT_TRUE(rgb.GetPixels_ie24RGB(0, 0) == (TRGB{0, 0, 0}));
}

TEST_F(PixelsTest, FillOf32BitPixelsKeepsTheFourthByteEverywhere) {
  // The threshold must be set before Allocate, which picks the storage: 1 << 30 keeps this small
  // image in memory and 0 sends it to a file.
  for (int64_t minFile : {int64_t(1) << 30, int64_t(0)}) {
    SCOPED_TRACE(minFile == 0 ? "file" : "memory");
    TIEBitmap b;
    b.SetMinFileSize(minFile);
    ASSERT_TRUE(b.Allocate(3, 3, ie32RGB));
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 3; ++x) b.SetPixels_ie32RGB(x, y, TRGBA{0, 0, 0, static_cast<uint8_t>(10 * y + x)});
    // The number carries no fourth byte, so each pixel must keep its own 10 * y + x; for example,
    // pixel (2, 1) still has 12 there.
    b.Fill(0x102030);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 3; ++x) {
        const TRGBA p = b.GetPixels_ie32RGB(x, y);
        EXPECT_EQ(p.r, 0x30);
        EXPECT_EQ(p.b, 0x10);
        EXPECT_EQ(p.a, 10 * y + x);
      }
  }
}

// Multi-byte pixels: the rectangle gets the colour, the pixels around it
// keep theirs.
TEST_F(PixelsTest, FillRectOfWidePixelsStaysInside) {
  for (TIEPixelFormat pf : {ie24RGB, ie48RGB}) {
    TIEBitmap b(7, 5, pf);
    b.Fill(0x000000);
    // Both corners are inclusive, so this covers columns 2 to 4 and rows 1 to 3, nine pixels. The
    // number splits into blue 0xC0, green 0x80 and red 0x40.
    b.FillRect(2, 1, 4, 3, 0x00C08040);
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 7; ++x) {
        const bool inside = x >= 2 && x <= 4 && y >= 1 && y <= 3;
        EXPECT_TRUE(b.GetPixels(x, y) == (inside ? TRGB{0xC0, 0x80, 0x40} : TRGB{0, 0, 0}))
            << int(pf) << " at " << x << "," << y;
      }
  }
}

TEST_F(PixelsTest, FillRectClips) {
  TIEBitmap b(10, 10, ie8g);
  b.Fill(0);
  b.FillRect(-5, -5, 1000, 1000, 9);
  EXPECT_EQ(b.GetPixels_ie8(0, 0), 9);
  EXPECT_EQ(b.GetPixels_ie8(9, 9), 9);
  b.Fill(0);
  // Reversed corners are not swapped: x runs from 5 to 2 here and y from 8 to 5 in the next call,
  // and both draw nothing, like the rectangle wholly outside.
  b.FillRect(5, 5, 2, 8, 9);
  b.FillRect(2, 8, 5, 5, 9);
  b.FillRect(20, 20, 30, 30, 9);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) ASSERT_EQ(b.GetPixels_ie8(x, y), 0);
  b.FillRect(3, 4, 5, 4, 7);
  EXPECT_EQ(b.GetPixels_ie8(2, 4), 0);
  EXPECT_EQ(b.GetPixels_ie8(3, 4), 7);
  EXPECT_EQ(b.GetPixels_ie8(5, 4), 7);
  EXPECT_EQ(b.GetPixels_ie8(6, 4), 0);

  TIEBitmap bits(20, 2, ie1g);
  bits.Fill(0);
  // Pixels 6 to 9 straddle a byte boundary, since eight pixels share a byte. The neighbours 5 and
  // 10 and the row below must stay clear.
  bits.FillRect(6, 0, 9, 0, 1);
  EXPECT_FALSE(bits.GetPixels_ie1g(5, 0));
  EXPECT_TRUE(bits.GetPixels_ie1g(6, 0));
  EXPECT_TRUE(bits.GetPixels_ie1g(9, 0));
  EXPECT_FALSE(bits.GetPixels_ie1g(10, 0));
  EXPECT_FALSE(bits.GetPixels_ie1g(7, 1));
}

TEST_F(PixelsTest, AnyFormatAccessors) {
  TIEBitmap g16(1, 1, ie16g);
  g16.SetPixels_ie16g(0, 0, 0x1234);
  // A 16-bit grey is read through its high byte, so 0x1234 gives 0x12 in all three channels.
  EXPECT_TRUE(g16.GetPixels(0, 0) == (TRGB{0x12, 0x12, 0x12}));
  g16.SetPixels(0, 0, TRGB{255, 255, 255});
  EXPECT_EQ(g16.GetPixels_ie16g(0, 0), 65535);

  // Float values outside 0..1 clamp instead of wrapping.
  TIEBitmap f(3, 1, ie32f);
  f.SetPixels_ie32f(0, 0, 1.5f);
  f.SetPixels_ie32f(1, 0, -0.1f);
  f.SetPixels_ie32f(2, 0, 0.5f);
  EXPECT_EQ(f.GetPixels(0, 0).r, 255);
  EXPECT_EQ(f.GetPixels(1, 0).r, 0);
  // 0.5 * 255 is 127.5, and the fraction is dropped.
  EXPECT_EQ(f.GetPixels(2, 0).r, 127);

  TIEBitmap bw(9, 1, ie1g);
  bw.Fill(0);
  // A red of 1 is enough to set the bit, so there is no mid-grey threshold; only black clears it.
  bw.SetPixels(8, 0, TRGB{0, 0, 1});
  EXPECT_TRUE(bw.GetPixels_ie1g(8, 0));
  EXPECT_TRUE(bw.GetPixels(8, 0) == (TRGB{255, 255, 255}));
  bw.SetPixels(8, 0, TRGB{0, 0, 0});
  EXPECT_FALSE(bw.GetPixels_ie1g(8, 0));

  TIEBitmap g(1, 1, ie8g);
  g.SetPixels(0, 0, TRGB{0, 0, 255});  // pure red
  // The channels are weighted unequally: a plain average would give 255 / 3 = 85.
  EXPECT_EQ(g.GetPixels_ie8(0, 0), 53);

  TIEBitmap rgba(1, 1, ie32RGB);
  rgba.SetPixels(0, 0, TRGB{1, 2, 3});
  EXPECT_TRUE(rgba.GetPixels_ie32RGB(0, 0) == (TRGBA{1, 2, 3, 255}));

  // An index past a short palette reads black; other indexes are ignored.
  TIEBitmap p(2, 1, ie8p);
  EXPECT_EQ(p.PaletteLength(), 256);
  p.SetPalette(7, TRGB{9, 8, 7});
  // Index 300 is past the 256 entries, so the write is ignored and the read below returns a
  // default TRGB.
  p.SetPalette(300, TRGB{1, 1, 1});
  p.SetPixels_ie8(0, 0, 7);
  EXPECT_TRUE(p.GetPixels(0, 0) == (TRGB{9, 8, 7}));
  EXPECT_TRUE(p.GetPalette(300) == TRGB{});
  p.SetPixels(0, 0, TRGB{1, 2, 3});  // ie8p: nothing
  EXPECT_EQ(p.GetPixels_ie8(0, 0), 7);
}

TEST_F(PixelsTest, Draw3DFrame) {
  TBitmap bmp(12, 12, pf24bit);
  bmp.Canvas()->Brush()->SetColor(clBlack);
  bmp.Canvas()->FillRect(TRect{0, 0, 12, 12});
  // The end coordinate 10 is itself drawn on, so the frame is 11 pixels wide and high. The top
  // line stops at x = 9 and the right line starts at y = 1, which leaves the corner (10, 0) in the
  // background colour.
  IEDraw3DFrame(bmp.Canvas(), 0, 0, 10, 10, clWhite, clGray);
  TCanvas* c = bmp.Canvas();
  for (int y = 1; y <= 9; ++y) EXPECT_EQ(c->Pixels(0, y), clWhite) << y;
  for (int x = 0; x <= 9; ++x) EXPECT_EQ(c->Pixels(x, 0), clWhite) << x;
  for (int x = 0; x <= 9; ++x) EXPECT_EQ(c->Pixels(x, 10), clGray) << x;
  for (int y = 1; y <= 10; ++y) EXPECT_EQ(c->Pixels(10, y), clGray) << y;
  EXPECT_EQ(c->Pixels(10, 0), clBlack);
}

TEST_F(PixelsTest, CanvasDrawsInPictureCoordinates) {
  for (TIEBitmapOrigin origin : {ieboBOTTOMLEFT, ieboTOPLEFT}) {
    TIEBitmap b(8, 6, ie24RGB);
    b.SetOrigin(origin);
    b.Fill(0);
    // Asking for the canvas moves the pixels to ieTBitmap storage. Row 0 must stay the top row for
    // both origins, although their order in memory differs.
    TCanvas* c = b.Canvas();
    EXPECT_EQ(b.Location(), ieTBitmap);
    c->SetPixels(1, 0, clRed);
    c->Brush()->SetColor(clBlue);
    c->FillRect(TRect{0, 5, 8, 6});
    EXPECT_TRUE(b.GetPixels_ie24RGB(1, 0) == (TRGB{0, 0, 255})) << int(origin);
    EXPECT_TRUE(b.GetPixels_ie24RGB(7, 5) == (TRGB{255, 0, 0})) << int(origin);
    EXPECT_TRUE(b.GetPixels_ie24RGB(1, 1) == TRGB{});
  }
  // Drawing alpha values: shapes take the grey level given.
  auto a = TIEBitmap::CreateAsAlphaChannel(6, 4, ieMemory);
  a->SetCanvasCurrentAlpha(128);
  EXPECT_EQ(a->Location(), ieTBitmap);
  EXPECT_EQ(a->PixelFormat(), ie8g);
  // The right and bottom edges are excluded, so pixels 1 and 2 are drawn in each direction and (3,
  // 3) keeps the 255 that the new alpha channel started with.
  a->Canvas()->FillRect(TRect{1, 1, 3, 3});
  EXPECT_EQ(a->GetPixels_ie8(1, 1), 128);
  EXPECT_EQ(a->GetPixels_ie8(2, 2), 128);
  EXPECT_EQ(a->GetPixels_ie8(3, 3), 255);

  TIEBitmap f(2, 2, ie32f);
  // A float image has no canvas, and the refused call must leave its storage where it was.
  EXPECT_THROW(f.Canvas(), EInvalidOperation);
  EXPECT_EQ(f.Location(), ieMemory);
}

}  // namespace
}  // namespace ie
