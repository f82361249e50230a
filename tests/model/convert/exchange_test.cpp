// Exchange with platform bitmaps, DIB-section bitmaps, masks and packed
// DIBs, and rectangle copies between bitmaps.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "imaging/model/dibbitmap.h"
#include "imaging/model/iebitmap.h"
#include "imaging/model/iemask.h"
#include "imaging/routines/pixelhelpers.h"
#include "platform/core/exceptions.h"
#include "platform/graphics/bitmap.h"

namespace ie {
namespace {

// ---------------------------------------------------------------------------
// CopyRectTo

TEST(CopyRectTest, ClipsAsPlainRectangleIntersection) {
  const struct {
    int sx, sy, dx, dy, w, h;
    // The default lets the rows above leave the flag out; the last three repeat earlier rectangles
    // with a file-backed destination.
    bool file = false;
  } cases[] = {
      {0, 0, -5, -5, 20, 20},  // negative destination corner shifts the source
      {-3, -2, 0, 0, 5, 5},    // negative source corner shifts the destination
      {8, 8, 0, 0, 5, 5},      // runs over the source's edge
      {0, 0, 7, 6, 5, 5},      // runs over the destination's edge
      {0, 0, 10, 0, 5, 5},     // destination corner just outside: nothing
      {0, 0, 3, 12, 5, 5},     // below the destination: nothing
      {10, 0, 0, 0, 5, 5},     // source corner outside: nothing
      {-20, -20, 0, 0, 5, 5},  // whole rectangle left of the source: nothing
      {2, 3, 1, 1, 0, 4},      // empty rectangle
      {2, 3, 4, 1, 3, 2},      // plain in-range copy
      {0, 0, -5, -5, 20, 20, true}, {-3, -2, 0, 0, 5, 5, true}, {2, 3, 4, 1, 3, 2, true},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(testing::Message() << k.sx << "," << k.sy << " -> " << k.dx << "," << k.dy << " " << k.w << "x"
                                    << k.h);
    TIEBitmap src(10, 10, ie8g), dst;
    // The threshold has to be set before Allocate. Zero sends the image to a file, and 2 to the
    // 40th is far above the 72 pixels needed here, which keeps it in memory.
    dst.SetMinFileSize(k.file ? 0 : int64_t(1) << 40);  // a file-backed destination holds one row at a time
    ASSERT_TRUE(dst.Allocate(9, 8, ie8g));
    ASSERT_EQ(dst.Location(), k.file ? ieFile : ieMemory);
    // The value y * 10 + x runs from 0 to 99 without repeats, so each copied pixel tells where it
    // came from, and the background 255 cannot be mistaken for one.
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 10; ++x) src.SetPixels_ie8(x, y, uint8_t(y * 10 + x));
    dst.Fill(255);
    // In the first case the corner (-5, -5) drops five columns and rows, so destination (0, 0)
    // receives source (5, 5), value 55. The source then ends after 5 x 5 pixels. In the second,
    // source (0, 0) lands on (3, 2) and 2 x 3 pixels are copied.
    src.CopyRectTo(&dst, k.sx, k.sy, k.dx, k.dy, k.w, k.h);
    // Reference: every rectangle pixel whose source and destination both
    // exist is copied, nothing else changes.
    std::vector<int> want(9 * 8, 255);
    // The reference tests pixel by pixel and does no clipping arithmetic of its own, so it cannot
    // share a mistake with the code under test.
    for (int j = 0; j < k.h; ++j)
      for (int i = 0; i < k.w; ++i) {
        const int sx = k.sx + i, sy = k.sy + j, dx = k.dx + i, dy = k.dy + j;
        if (sx >= 0 && sx < 10 && sy >= 0 && sy < 10 && dx >= 0 && dx < 9 && dy >= 0 && dy < 8)
          want[dy * 9 + dx] = sy * 10 + sx;
      }
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 9; ++x) ASSERT_EQ(dst.GetPixels_ie8(x, y), want[y * 9 + x]) << x << "," << y;
  }
  // An empty destination is never written (it used to get a pixel at -1).
  TIEBitmap src(4, 4, ie24RGB), empty;
  src.CopyRectTo(&empty, 0, 0, 0, 0, 4, 4);
  EXPECT_TRUE(empty.IsEmpty());
}

TEST(CopyRectTest, PerFormatMoves) {
  // 1-bit runs keep the destination's neighbouring bits.
  TIEBitmap b1(20, 2, ie1g), d1(20, 2, ie1g);
  b1.Fill(0);
  d1.Fill(1);
  b1.SetPixels_ie1g(4, 1, true);
  // Source pixels 3 to 5 go to 9 to 11, from bit 3 of one byte to bit 1 of another, so the run has
  // to be shifted. Just source pixel 4 is white, hence destination pixel 10; the pixels around the
  // run keep their 1.
  b1.CopyRectTo(&d1, 3, 1, 9, 0, 3, 1);
  for (int x = 0; x < 20; ++x) EXPECT_EQ(d1.GetPixels_ie1g(x, 0), x < 9 || x > 11 || x == 10) << x;
  EXPECT_TRUE(d1.GetPixels_ie1g(0, 1));

  // 1 bit into 24 bits: black and white.
  TIEBitmap d24(4, 1, ie24RGB);
  // Fill takes red from the lowest byte: 0x123456 is red 0x56, green 0x34, blue 0x12.
  d24.Fill(0x123456);
  // Two pixels are copied, source 3 (black) and 4 (white), to 1 and 2. Pixel 0 must keep the fill
  // colour.
  b1.CopyRectTo(&d24, 3, 1, 1, 0, 2, 1);
  EXPECT_EQ(d24.GetPixels_ie24RGB(0, 0), IECreateRGB(0x56, 0x34, 0x12));
  EXPECT_EQ(d24.GetPixels_ie24RGB(1, 0), IECreateRGB(0, 0, 0));
  EXPECT_EQ(d24.GetPixels_ie24RGB(2, 0), IECreateRGB(255, 255, 255));

  // 32-bit copies move the alpha bytes too.
  TIEBitmap s32(3, 1, ie32RGB), d32(3, 1, ie32RGB);
  s32.SetPixels_ie32RGB(1, 0, IECreateRGBA(1, 2, 3, 4));
  d32.SetPixels_ie32RGB(0, 0, IECreateRGBA(9, 9, 9, 9));
  s32.CopyRectTo(&d32, 1, 0, 0, 0, 1, 1);
  EXPECT_EQ(d32.GetPixels_ie32RGB(0, 0), IECreateRGBA(1, 2, 3, 4));

  // Other format pairs copy nothing.
  TIEBitmap g(3, 1, ie8g), c(3, 1, ie24RGB);
  g.Fill(200);
  c.Fill(0);
  g.CopyRectTo(&c, 0, 0, 0, 0, 3, 1);
  EXPECT_EQ(c.GetPixels_ie24RGB(1, 0), IECreateRGB(0, 0, 0));

  // Inside one bitmap, overlapping rectangles move like a copy of the source.
  for (bool file : {false, true}) {
    TIEBitmap one;
    one.SetMinFileSize(file ? 0 : int64_t(1) << 40);
    ASSERT_TRUE(one.Allocate(6, 2, ie8g));
    for (int x = 0; x < 6; ++x) one.SetPixels_ie8(x, 0, uint8_t(x));
    for (int x = 0; x < 6; ++x) one.SetPixels_ie8(x, 1, uint8_t(10 + x));
    // Source pixels 0 to 3 go to 2 to 5 of the same row. A plain loop from left to right would
    // read pixels it had already overwritten and end with 10, 11, 10, 11, 10, 11.
    one.CopyRectTo(&one, 0, 1, 2, 1, 4, 1);  // overlapping: moves like a copy of the source
    const int want[] = {10, 11, 10, 11, 12, 13};
    for (int x = 0; x < 6; ++x) EXPECT_EQ(one.GetPixels_ie8(x, 1), want[x]) << file;
    // Row 0 is not part of the rectangle and must stay as it was, in the file-backed case too.
    EXPECT_EQ(one.GetPixels_ie8(5, 0), 5);
  }
}

TEST(CopyRectTest, MergeAlphaKeepsTheLarger) {
  TIEBitmap src(4, 4, ie24RGB), dst(4, 4, ie24RGB);
  src.AlphaChannel()->Fill(0);
  src.AlphaChannel()->SetPixels_ie8(1, 1, 100);
  // The destination has no alpha channel yet. Merging creates one that is opaque throughout, and
  // as 255 is the larger value against both 0 and 100, nothing drops below it.
  src.MergeAlphaRectTo(&dst, 0, 0, 0, 0, 4, 4);
  ASSERT_TRUE(dst.HasAlphaChannel());
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(dst.AlphaChannel()->GetPixels_ie8(x, y), 255);

  dst.AlphaChannel()->Fill(50);
  // The rectangle is moved by (1, 2) and runs over the destination's edges. Source (1, 1) with 100
  // lands on (2, 3) and beats 50; source (0, 0) with 0 lands on (1, 2) and loses to it.
  src.MergeAlphaRectTo(&dst, 0, 0, 1, 2, 4, 4);
  EXPECT_EQ(dst.AlphaChannel()->GetPixels_ie8(2, 3), 100);
  EXPECT_EQ(dst.AlphaChannel()->GetPixels_ie8(1, 2), 50);
}

// ---------------------------------------------------------------------------
// Platform bitmaps

// The colour of pixel (x, y) of a platform bitmap, decoded independently.
TRGB PlatformColor(plat::TBitmap& b, int x, int y) {
  const uint8_t* r = b.ScanLine(y);
  auto entry = [&](int i) {
    // The random pixels may hold an index beyond the colour table. Such an index reads as black
    // here instead of running past the table.
    const plat::TRGBQuad q = i < b.ColorTableSize() ? b.ColorTable()[size_t(i)] : plat::TRGBQuad{};
    return IECreateRGB(q.rgbRed, q.rgbGreen, q.rgbBlue);
  };
  switch (b.PixelFormat()) {
    // The leftmost pixel is the top bit of its byte: x = 3 shifts byte 0 right by 4.
    case plat::pf1bit: return entry((r[x / 8] >> (7 - x % 8)) & 1);
    case plat::pf4bit: return entry(x % 2 ? r[x / 2] & 15 : r[x / 2] >> 4);
    case plat::pf8bit: return entry(r[x]);
    case plat::pf15bit: {
      // The 16-bit word is put together from its bytes, low byte first, so the decoding does not
      // depend on alignment or on the machine's byte order.
      const int w = r[2 * x] | r[2 * x + 1] << 8;
      // Five bits are widened by multiplying by 8, without repeating the high bits, so a full
      // channel reads as 248 and not 255.
      return IECreateRGB(uint8_t((w >> 10 & 31) * 8), uint8_t((w >> 5 & 31) * 8), uint8_t((w & 31) * 8));
    }
    case plat::pf16bit: {
      const int w = r[2 * x] | r[2 * x + 1] << 8;
      // Green has six bits in this format and is multiplied by 4, so its maximum is 252.
      return IECreateRGB(uint8_t((w >> 11) * 8), uint8_t((w >> 5 & 63) * 4), uint8_t((w & 31) * 8));
    }
    // Platform rows store blue first, the reverse of the argument order of IECreateRGB.
    case plat::pf24bit: return IECreateRGB(r[3 * x + 2], r[3 * x + 1], r[3 * x]);
    case plat::pf32bit: return IECreateRGB(r[4 * x + 2], r[4 * x + 1], r[4 * x]);
    default: return TRGB{};
  }
}

TEST(PlatformBitmapTest, RoundTripsEveryPlatformFormat) {
  const struct {
    plat::TPixelFormat pf;
    TIEPixelFormat want;
  } cases[] = {{plat::pf1bit, ie1g},     {plat::pf4bit, ie8p},     {plat::pf8bit, ie8p},    {plat::pf15bit, ie24RGB},
               {plat::pf16bit, ie24RGB}, {plat::pf24bit, ie24RGB}, {plat::pf32bit, ie32RGB}};
  // The fixed seed gives the same tables and pixels on each run, so a failure can be repeated.
  std::mt19937 rng(7);
  for (const auto& k : cases) {
    SCOPED_TRACE(int(k.pf));
    plat::TBitmap src;
    src.SetPixelFormat(k.pf);
    // Width 13 is not a multiple of 8 and is odd, so the 1-bit and 4-bit rows both end inside a
    // byte.
    src.SetSize(13, 5);
    if (k.pf == plat::pf1bit) src.SetMonochrome(true);
    if (k.pf == plat::pf4bit || k.pf == plat::pf8bit) {
      std::vector<plat::TRGBQuad> table(k.pf == plat::pf4bit ? 16 : 256);
      for (auto& q : table) {
        q.rgbRed = uint8_t(rng());
        q.rgbGreen = uint8_t(rng());
        q.rgbBlue = uint8_t(rng());
      }
      src.SetDIBColorTable(0, int32_t(table.size()), table.data());
    }
    for (int y = 0; y < 5; ++y)
      for (int64_t i = 0; i < src.RowLength(); ++i) src.ScanLine(y)[i] = uint8_t(rng());

    TIEBitmap ie;
    // From here to the end of the loop body, ie names this bitmap and hides the namespace.
    ie.CopyFromTBitmap(&src);
    ASSERT_EQ(ie.PixelFormat(), k.want);
    ASSERT_EQ(ie.Width(), 13);
    ASSERT_EQ(ie.Height(), 5);
    plat::TBitmap back;
    ie.CopyToTBitmap(&back);
    ASSERT_EQ(back.Width(), 13);
    ASSERT_EQ(back.Height(), 5);
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 13; ++x) {
        // The way back is compared by colour and not by format, since the platform format may
        // change: a 15-bit source, for instance, is held as ie24RGB in between.
        ASSERT_EQ(ie.GetPixels(x, y), PlatformColor(src, x, y)) << x << "," << y;
        ASSERT_EQ(PlatformColor(back, x, y), PlatformColor(src, x, y)) << x << "," << y;
      }
  }
}

TEST(PlatformBitmapTest, FixedPixelsAndRefusedFormats) {
  plat::TBitmap s16;
  s16.SetPixelFormat(plat::pf16bit);
  s16.SetSize(1, 1);
  // With all 16 bits set the channels hold 31, 63 and 31, which widen to 31 * 8 = 248 and 63 * 4 =
  // 252.
  s16.ScanLine(0)[0] = 0xFF;
  s16.ScanLine(0)[1] = 0xFF;
  TIEBitmap ie;
  ie.CopyFromTBitmap(&s16);
  EXPECT_EQ(ie.GetPixels_ie24RGB(0, 0), IECreateRGB(248, 252, 248));

  // Width 3 at 4 bits: high and low nibble of byte 0, high nibble of byte 1.
  plat::TBitmap s4;
  s4.SetPixelFormat(plat::pf4bit);
  s4.SetSize(3, 1);
  // 0x5A holds pixels 5 and 10, and the high half of 0xC3 holds 12. The low half, 3, lies beyond
  // the width and must be ignored.
  s4.ScanLine(0)[0] = 0x5A;
  s4.ScanLine(0)[1] = 0xC3;
  TIEBitmap p;
  p.CopyFromTBitmap(&s4);
  EXPECT_EQ(p.GetPixels_ie8(0, 0), 5);
  EXPECT_EQ(p.GetPixels_ie8(1, 0), 10);
  EXPECT_EQ(p.GetPixels_ie8(2, 0), 12);

  const struct {
    TIEPixelFormat pf;
    const char* msg;
  } refused[] = {
      {ieCMYK, "CMYK to TBitmap not supported"},
      {ie48RGB, "RGB48 to TBitmap not supported"},
      {ieCIELab, "CIELab to TBitmap not supported"},
  };
  for (const auto& k : refused) {
    TIEBitmap b(4, 4, k.pf);
    // The starting size of 7 x 7 makes the effect of a refusal visible: besides raising,
    // CopyToTBitmap leaves the destination at 1 x 1, so its earlier contents are gone.
    plat::TBitmap dest(7, 7, plat::pf24bit);
    try {
      b.CopyToTBitmap(&dest);
      // Reached when nothing was raised, which would otherwise pass unnoticed.
      ADD_FAILURE() << k.msg;
    } catch (const plat::Exception& e) {
      EXPECT_EQ(e.Message(), k.msg);
    }
    EXPECT_EQ(dest.Width(), 1);
    EXPECT_EQ(dest.Height(), 1);
  }

  // Grey and float images become 8-bit grey; floats clamp.
  TIEBitmap f(3, 1, ie32f);
  // 1.5 ends at 255, -0.2 at 0, and 0.5 * 255 = 127.5 is cut to 127.
  f.SetPixels_ie32f(0, 0, 1.5f);
  f.SetPixels_ie32f(1, 0, -0.2f);
  f.SetPixels_ie32f(2, 0, 0.5f);
  plat::TBitmap fd;
  f.CopyToTBitmap(&fd);
  EXPECT_EQ(fd.PixelFormat(), plat::pf8bit);
  EXPECT_EQ(fd.ScanLine(0)[0], 255);
  EXPECT_EQ(fd.ScanLine(0)[1], 0);
  EXPECT_EQ(fd.ScanLine(0)[2], 127);
  TIEBitmap w(2, 1, ie16g);
  w.SetPixels_ie16g(1, 0, 0xAB12);
  // The target still holds the 3 x 1 image from above, so this also replaces a used bitmap. The
  // 16-bit sample keeps its high byte, 0xAB.
  w.CopyToTBitmap(&fd);
  EXPECT_EQ(fd.ScanLine(0)[1], 0xAB);
  // Decoding through the colour table shows that a grey ramp came with the indices.
  EXPECT_EQ(PlatformColor(fd, 1, 0), IECreateRGB(0xAB, 0xAB, 0xAB));
}

TEST(PlatformBitmapTest, PlatformLocationTakesACopy) {
  plat::TBitmap src;
  src.SetPixelFormat(plat::pf8bit);
  src.SetSize(3, 2);
  plat::TRGBQuad q{};
  q.rgbRed = 200;
  q.rgbGreen = 100;
  q.rgbBlue = 50;
  // Sets one entry, number 5, which the pixel at (2, 1) then uses.
  src.SetDIBColorTable(5, 1, &q);
  src.ScanLine(1)[2] = 5;
  TIEBitmap b;
  b.SetLocation(ieTBitmap);
  b.CopyFromTBitmap(&src);
  // A palette platform bitmap is first made 24-bit, then copied.
  EXPECT_EQ(src.PixelFormat(), plat::pf24bit);
  ASSERT_EQ(b.Location(), ieTBitmap);
  ASSERT_EQ(b.PixelFormat(), ie24RGB);
  ASSERT_EQ(b.Width(), 3);
  EXPECT_EQ(b.GetPixels_ie24RGB(2, 1), IECreateRGB(200, 100, 50));
  // The bitmap keeps an object of its own and does not hold on to the caller's.
  ASSERT_NE(b.VclBitmap(), &src);
}

// ---------------------------------------------------------------------------
// Masks, DIB-section bitmaps, packed DIBs

TEST(ExchangeTest, MaskWithoutMaskFillsOpaque) {
  TIEBitmap b(5, 3, ie8g);
  b.Fill(3);
  // A null mask means everything is selected: the bitmap keeps its size and is filled with 255,
  // replacing the 3 from before.
  b.CopyFromTIEMask(nullptr);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) EXPECT_EQ(b.GetPixels_ie8(x, y), 255);
}

TEST(ExchangeTest, MaskCopiesBothWays) {
  for (int bits : {1, 8}) {
    SCOPED_TRACE(bits);
    TIEMask m;
    m.AllocateBits(12, 4, bits);
    // A 1-bit mask can store 200 just as a set bit, which is why the pixel reads as 255 further
    // down, while the 8-bit mask returns 200.
    m.SetPixel(5, 2, 200);
    TIEBitmap b;
    b.CopyFromTIEMask(&m);
    ASSERT_EQ(b.PixelFormat(), bits == 1 ? ie1g : ie8g);
    ASSERT_EQ(b.Width(), 12);
    ASSERT_EQ(b.Height(), 4);
    EXPECT_EQ(b.GetPixels(5, 2).r, bits == 1 ? 255 : 200);
    EXPECT_EQ(b.GetPixels(4, 2).r, 0);
    // One selected pixel among 48 is not a full mask, so the flag has to be false after the copy.
    EXPECT_FALSE(b.Full());

    TIEMask back;
    b.CopyToTIEMask(&back);
    ASSERT_EQ(back.BitsPerPixel(), bits);
    EXPECT_NE(back.GetPixel(5, 2), 0);
    EXPECT_EQ(back.GetPixel(6, 2), 0);
    EXPECT_FALSE(back.IsEmpty());
    // The mask's bounds are worked out by the copy. With the single pixel (5, 2) set, the left
    // edge is 5 and the bottom edge is 2, so the lower bound is inclusive.
    EXPECT_EQ(back.X1(), 5);
    EXPECT_EQ(back.Y2(), 2);
  }
  TIEBitmap c(3, 1, ie24RGB);
  c.Fill(0);
  c.SetPixels_ie24RGB(1, 0, IECreateRGB(255, 0, 0));
  TIEMask g;
  // A colour image becomes an 8-bit mask through its grey level, so pure red selects with strength
  // 53 and not 255.
  c.CopyToTIEMask(&g);
  ASSERT_EQ(g.BitsPerPixel(), 8);
  EXPECT_EQ(g.GetPixel(1, 0), 53);
  EXPECT_EQ(g.GetPixel(0, 0), 0);
}

TEST(ExchangeTest, DibBitmapCopies) {
  TIEDibbitmap dib;
  ASSERT_TRUE(dib.AllocateBits(5, 3, 24));
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) static_cast<TRGB*>(dib.GetScanLine(y))[x] = IECreateRGB(uint8_t(x), uint8_t(y), 9);
  TIEBitmap b;
  b.CopyFromTDibBitmap(&dib);
  ASSERT_EQ(b.PixelFormat(), ie24RGB);
  EXPECT_EQ(b.GetPixels_ie24RGB(4, 2), IECreateRGB(4, 2, 9));

  TIEBitmap big(8, 8, ie24RGB);
  big.Fill(0);
  // Columns 6 and 7 and row 7 are all that is left of the 5 x 3 source, so (7, 7) receives its
  // pixel (1, 0).
  big.MergeFromTDibBitmap(&dib, 6, 7);  // clipped to 2 x 1
  EXPECT_EQ(big.GetPixels_ie24RGB(7, 7), IECreateRGB(1, 0, 9));
  EXPECT_EQ(big.GetPixels_ie24RGB(5, 7), IECreateRGB(0, 0, 0));
  // A negative corner makes the call do nothing, unlike CopyRectTo, which clips it.
  big.MergeFromTDibBitmap(&dib, -1, 0);  // refused
  EXPECT_EQ(big.GetPixels_ie24RGB(0, 0), IECreateRGB(0, 0, 0));

  TIEDibbitmap out;
  ASSERT_TRUE(out.AllocateBits(4, 4, 24));
  big.SetPixels_ie24RGB(6, 6, IECreateRGB(1, 2, 3));
  // From (5, 5) the 8 x 8 image has three columns and rows left, so the 4 x 4 request shrinks.
  // Pixel (6, 6) arrives at (1, 1).
  big.CopyToTDibBitmap(&out, 5, 5, 4, 4);  // kept inside big: 3 x 3
  EXPECT_EQ(static_cast<TRGB*>(out.GetScanLine(1))[1], IECreateRGB(1, 2, 3));
}

TEST(ExchangeTest, CreateDIBIsAReadablePackedBitmap) {
  TIEBitmap b(3, 2, ie24RGB);
  b.SetPixels_ie24RGB(0, 0, IECreateRGB(1, 2, 3));
  b.SetPixels_ie24RGB(2, 0, IECreateRGB(4, 5, 6));
  b.SetPixels_ie24RGB(0, 1, IECreateRGB(7, 8, 9));
  b.SetPixels_ie24RGB(1, 1, IECreateRGB(10, 11, 12));
  b.SetPixels_ie24RGB(2, 1, IECreateRGB(13, 14, 15));
  b.SetPixels_ie24RGB(1, 0, IECreateRGB(16, 17, 18));
  const std::vector<uint8_t> dib = b.CreateDIB();
  // A row of 3 pixels takes 9 bytes and is padded to 12, so two rows need 24 bytes after the
  // 40-byte header.
  ASSERT_GE(dib.size(), 40u + 24u);
  auto le32 = [&](size_t o) {
    // The top byte is made unsigned before the shift by 24, as a value of 128 or more would not
    // fit a signed int.
    return int32_t(dib[o] | dib[o + 1] << 8 | dib[o + 2] << 16 | uint32_t(dib[o + 3]) << 24);
  };
  EXPECT_EQ(le32(0), 40);                 // header size
  EXPECT_EQ(le32(4), 3);                  // width
  EXPECT_EQ(le32(8), 2);                  // height: bottom-up rows
  EXPECT_EQ(dib[12] | dib[13] << 8, 1);   // planes
  EXPECT_EQ(dib[14] | dib[15] << 8, 24);  // bits
  EXPECT_EQ(le32(16), 0);                 // uncompressed
  EXPECT_EQ(le32(24), 11811);             // 300 DPI in pels per metre
  EXPECT_EQ(le32(28), 11811);
  // The bottom row first, blue green red, padded to 12 bytes.
  const uint8_t rows[24] = {9, 8, 7, 12, 11, 10, 15, 14, 13, 0, 0, 0, 3, 2, 1, 18, 17, 16, 6, 5, 4, 0, 0, 0};
  EXPECT_EQ(std::vector<uint8_t>(dib.begin() + 40, dib.begin() + 64), std::vector<uint8_t>(rows, rows + 24));

  // The four arguments are two corners with the second one excluded, not a corner and a size: 5 -
  // 2 = 3 columns and 6 - 2 = 4 rows. The sizes are small enough for the lowest byte of each
  // header field to show them.
  const std::vector<uint8_t> part = TIEBitmap(10, 10, ie24RGB).CreateDIB(2, 2, 5, 6);
  ASSERT_GE(part.size(), 40u);
  EXPECT_EQ(part[4], 3);
  EXPECT_EQ(part[8], 4);

  TIEBitmap back;
  back.CopyFromDIB(dib.data(), int64_t(dib.size()));
  ASSERT_EQ(back.PixelFormat(), ie24RGB);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(back.GetPixels_ie24RGB(x, y), b.GetPixels_ie24RGB(x, y));
  TIEBitmap parts;
  // The header and the pixels can also be passed as two separate blocks, each with its length.
  parts.CopyFromDIB(dib.data(), 40, dib.data() + 40, 24);
  EXPECT_EQ(parts.GetPixels_ie24RGB(1, 0), IECreateRGB(16, 17, 18));
}

}  // namespace
}  // namespace ie
