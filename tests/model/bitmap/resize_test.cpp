/*
 * Checks operations that change a bitmap's size, row alignment or content as a whole, and what
 * survives them. FillPattern gives the pixels colours that depend on their position, so HasPattern
 * and PatternColor can tell where an old pixel ended up. Several tests run twice, with a file
 * threshold of 1 << 30 for memory and of 0 for a temporary file, because both kinds of storage
 * must give the same result. The threshold is set before the storage is allocated. Alpha channels
 * are checked alongside the image, since they have to follow its size.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "bitmap_fixture.h"
#include "platform/core/exceptions.h"
#include "platform/graphics/colors.h"

namespace ie {
namespace {

using testing::BitmapTest;
using testing::FillPattern;
using testing::HasPattern;
using testing::PatternColor;

using ResizeTest = BitmapTest;

TEST_F(ResizeTest, WidthAndHeightKeepTheTopLeftAndTheAlphaChannel) {
  for (int64_t minFile : {int64_t(1) << 30, int64_t(0)}) {
    SCOPED_TRACE(minFile == 0 ? "file" : "memory");
    TIEBitmap b;
    b.SetMinFileSize(minFile);
    ASSERT_TRUE(b.Allocate(10, 10, ie24RGB));
    FillPattern(b);
    b.SetAlpha(3, 4, 17);
    b.SetAlpha(8, 4, 18);
    // Cutting to 5 columns drops the alpha value at x = 8 and must keep the one at x = 3.
    b.SetWidth(5);
    EXPECT_EQ(b.Width(), 5);
    EXPECT_TRUE(HasPattern(b));
    ASSERT_TRUE(b.HasAlphaChannel());
    EXPECT_EQ(b.AlphaChannel()->Width(), 5);
    EXPECT_EQ(b.GetAlpha(3, 4), 17);
    b.SetHeight(20);
    EXPECT_EQ(b.Height(), 20);
    EXPECT_EQ(b.AlphaChannel()->Height(), 20);
    // Only the ten old rows are compared; what the added rows 10 to 19 contain is not fixed here.
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 5; ++x) ASSERT_TRUE(b.GetPixels_ie24RGB(x, y) == PatternColor(x, y));
  }
  // A palette survives the size change.
  TIEBitmap p(4, 4, ie8p);
  p.SetPalette(3, TRGB{1, 2, 3});
  p.SetWidth(8);
  EXPECT_TRUE(p.GetPalette(3) == (TRGB{1, 2, 3}));
  // Without storage only the field changes.
  TIEBitmap e;
  e.SetWidth(7);
  EXPECT_EQ(e.Width(), 7);
}

// The operations that need new storage report no error to the caller here, so a failure shows only
// as an unchanged image. Old pixels may therefore be released only after the new block has been
// obtained.
TEST_F(ResizeTest, FailedReallocationKeepsTheImage) {
  TIEBitmap b(20, 20, ie24RGB);
  FillPattern(b);
  b.AlphaChannel()->SetPixels_ie8(1, 1, 5);
  IEFragmentedMemory = false;
  IEMemoryToFileFallback = false;
  // The limit comes after the image exists and is too small for its replacements: 40 columns need
  // 120 * 20 = 2400 bytes, and even packed rows at the old size need 60 * 20 = 1200. With both
  // fallback switches off, no other kind of storage can step in.
  detail::IESetAllocationLimitForTests(500);
  b.SetWidth(40);
  b.SetBitAlignment(8);
  b.SetLocation(ieFile);
  b.Resize(30, 30, 0, 255, iehLeft, ievTop);
  detail::IESetAllocationLimitForTests(-1);
  EXPECT_EQ(b.Width(), 20);
  EXPECT_EQ(b.BitAlignment(), 32);
  // 20 pixels take 60 bytes, already a multiple of 4, so the row length alone could not reveal a
  // changed alignment; that is why BitAlignment is checked too.
  EXPECT_EQ(b.RowLen(), 60);
  EXPECT_EQ(b.Location(), ieMemory);
  EXPECT_TRUE(HasPattern(b));
  EXPECT_EQ(b.GetAlpha(1, 1), 5);
}

TEST_F(ResizeTest, ResizePlacesTheOldContentByAlignment) {
  // Growing by 10 columns, centred: a 5-column strip of background on each
  // side, and alpha 255 there.
  TIEBitmap b(4, 3, ie24RGB);
  FillPattern(b);
  b.AlphaChannel()->Fill(9);
  // The spare width is 14 - 4 = 10, half of it on each side, so old column 0 moves to column 5.
  // New colour pixels take clWhite and new alpha pixels take 255, while the old alpha of 9 moves
  // with its pixels.
  b.Resize(14, 3, clWhite, 255, iehCenter, ievTop);
  ASSERT_EQ(b.Width(), 14);
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 5; ++x) {
      EXPECT_TRUE(b.GetPixels_ie24RGB(x, y) == (TRGB{255, 255, 255}));
      EXPECT_TRUE(b.GetPixels_ie24RGB(13 - x, y) == (TRGB{255, 255, 255}));
      EXPECT_EQ(b.GetAlpha(x, y), 255);
      EXPECT_EQ(b.GetAlpha(13 - x, y), 255);
    }
    for (int x = 0; x < 4; ++x) {
      EXPECT_TRUE(b.GetPixels_ie24RGB(5 + x, y) == PatternColor(x, y));
      EXPECT_EQ(b.GetAlpha(5 + x, y), 9);
    }
  }

  struct Case {
    TIEHAlign h;
    TIEVAlign v;
    int32_t newW, newH;
    int32_t shiftX, shiftY;  // new position of old pixel (0, 0); negative: cut
  };
  // Right and bottom alignment shift by the new size minus the old, and centring by half of that.
  // For 10x8 shrunk to 6x4 and centred, this is (6 - 10) / 2 = -2 and (4 - 8) / 2 = -2.
  const Case cases[] = {
      {iehRight, ievTop, 6, 8, -4, 0},       // shrink width, right: keeps the rightmost columns
      {iehCenter, ievCenter, 6, 4, -2, -2},  // shrink both, centred
      {iehLeft, ievBottom, 10, 12, 0, 4},    // grow height, bottom
      {iehRight, ievBottom, 13, 11, 3, 3},   // grow both
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << int(c.h) << "/" << int(c.v) << " " << c.newW << "x" << c.newH);
    for (int64_t minFile : {int64_t(1) << 30, int64_t(0)}) {
      TIEBitmap r;
      r.SetMinFileSize(minFile);
      ASSERT_TRUE(r.Allocate(10, 8, ie24RGB));
      FillPattern(r);
      r.AlphaChannel()->Fill(7);
      r.Resize(c.newW, c.newH, 0x00FF00, 100, c.h, c.v);
      ASSERT_EQ(r.Width(), c.newW);
      ASSERT_EQ(r.Height(), c.newH);
      for (int y = 0; y < c.newH; ++y)
        for (int x = 0; x < c.newW; ++x) {
          // Maps a new pixel back to its old place. With a shift of 3, new column 2 gives -1 and
          // is background, while column 3 gives old column 0; with a shift of -4, new column 0
          // shows old column 4.
          const int ox = x - c.shiftX, oy = y - c.shiftY;
          const bool old = ox >= 0 && ox < 10 && oy >= 0 && oy < 8;
          const TRGB want = old ? PatternColor(ox, oy) : TRGB{0, 255, 0};
          ASSERT_TRUE(r.GetPixels_ie24RGB(x, y) == want) << x << "," << y;
          ASSERT_EQ(r.GetAlpha(x, y), old ? 7 : 100) << x << "," << y;
        }
    }
  }
}

TEST_F(ResizeTest, SizeSettersAndResizeGiveAFormattedEmptyBitmapStorage) {
  // The second of the two setters finds the other side above 0 and
  // allocates, whichever comes first.
  for (bool widthFirst : {true, false}) {
    SCOPED_TRACE(widthFirst ? "width first" : "height first");
    TIEBitmap b;
    // The format has to be known before the second size setter, because that call allocates the
    // rows.
    b.SetPixelFormat(ie24RGB);
    if (widthFirst) {
      b.SetWidth(10);
      b.SetHeight(7);
    } else {
      b.SetHeight(7);
      b.SetWidth(10);
    }
    ASSERT_EQ(b.Width(), 10);
    ASSERT_EQ(b.Height(), 7);
    ASSERT_FALSE(b.IsEmpty());
    ASSERT_NE(b.GetScanLine(0), nullptr);
    ASSERT_NE(b.GetScanLine(6), nullptr);
    b.SetPixels_ie24RGB(9, 6, TRGB{1, 2, 3});
    EXPECT_TRUE(b.GetPixels_ie24RGB(9, 6) == (TRGB{1, 2, 3}));
  }
  // Resize of a formatted empty bitmap: every pixel is new and takes the
  // background, an alpha channel is not invented.
  TIEBitmap g;
  g.SetPixelFormat(ie8g);
  // There is no old content to centre, so the alignment has no effect and all 24 pixels become 77.
  g.Resize(6, 4, 77, 255, iehCenter, ievCenter);
  ASSERT_EQ(g.Width(), 6);
  ASSERT_EQ(g.Height(), 4);
  ASSERT_FALSE(g.IsEmpty());
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) ASSERT_EQ(g.GetPixels_ie8(x, y), 77) << x << "," << y;
  EXPECT_FALSE(g.HasAlphaChannel());
}

TEST_F(ResizeTest, ResizeFillsNewAreasAsFillRectDoes) {
  // FillRect stores the truncated value in float pixels (0.5 gives 0.0,
  // 1.0 stays 1.0); the old pixels are kept.
  for (double bg : {0.5, 1.0}) {
    TIEBitmap f(2, 2, ie32f);
    // Fill keeps the fraction where FillRect drops it, so 0.25 marks the old pixels: had Resize
    // refilled them, they would no longer read 0.25.
    f.Fill(0.25);
    f.Resize(4, 3, bg, 255, iehLeft, ievTop);
    TIEBitmap want(4, 3, ie32f);
    // Inclusive corners 3 and 2 cover the whole 4x3 image, which serves as the reference for the
    // new pixels.
    want.FillRect(0, 0, 3, 2, bg);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 4; ++x) {
        const bool old = x < 2 && y < 2;
        EXPECT_EQ(f.GetPixels_ie32f(x, y), old ? 0.25f : want.GetPixels_ie32f(x, y)) << bg << " " << x << "," << y;
      }
    // Pins the value itself, 0 for 0.5 and 1 for 1.0, so that Resize and FillRect cannot agree on
    // a wrong one.
    EXPECT_EQ(f.GetPixels_ie32f(3, 2), static_cast<float>(std::trunc(bg)));
  }
}

TEST_F(ResizeTest, MoveRegionHandlesOverlap) {
  TIEBitmap b(10, 10, ie24RGB);
  FillPattern(b);
  // The 6x6 block at columns and rows 0 to 5 moves to columns 2 to 7 and rows 3 to 8, overlapping
  // itself. Copying row 0 straight onto row 3 would destroy row 3 before it had been moved, so the
  // order or a buffer matters. The final true clears the part of the source that the target does
  // not cover.
  b.MoveRegion(0, 0, 5, 5, 2, 3, 0, true);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) {
      TRGB want = PatternColor(x, y);
      // The target is tested first because it wins in the overlap: (4, 5) lies in both areas and
      // must show old pixel (2, 2), whereas (0, 0) is only source and turns black.
      if (x >= 2 && x <= 7 && y >= 3 && y <= 8)
        want = PatternColor(x - 2, y - 3);
      else if (x <= 5 && y <= 5)
        want = TRGB{};
      ASSERT_TRUE(b.GetPixels_ie24RGB(x, y) == want) << x << "," << y;
    }
  // Partly outside: clipped, nothing written out of bounds.
  b.MoveRegion(-5, -5, 20, 20, 7, 7, 0, false);
  // Of this block, only old columns and rows 8 and 9 land inside, at 0 and 1. The result is not
  // compared; the call has to cope with the negative target.
  b.MoveRegion(0, 0, 9, 9, -8, -8, 0, false);

  TIEBitmap bits(20, 2, ie1g);
  bits.Fill(0);
  bits.SetPixels_ie1g(1, 0, true);
  bits.SetPixels_ie1g(3, 0, true);
  // Source pixels start at a byte boundary and the target starts three bits into a byte, so the
  // bits must be shifted. Pixels 1 and 3 arrive at 12 and 14, and pixel 16 lies just past the
  // moved run.
  bits.MoveRegion(0, 0, 4, 0, 11, 1, 0, false);
  EXPECT_TRUE(bits.GetPixels_ie1g(12, 1));
  EXPECT_FALSE(bits.GetPixels_ie1g(13, 1));
  EXPECT_TRUE(bits.GetPixels_ie1g(14, 1));
  EXPECT_FALSE(bits.GetPixels_ie1g(16, 1));
}

TEST_F(ResizeTest, BitAlignmentIsStoredAtEveryLocation) {
  // A new bitmap (location ieFile) asked for packed rows gets them.
  TIEBitmap b;
  // The alignment is stored on the empty bitmap and used by the later Allocate: three pixels take
  // 9 bytes instead of the 12 that 32-bit alignment would give.
  b.SetBitAlignment(8);
  ASSERT_TRUE(b.Allocate(3, 2, ie24RGB));
  EXPECT_EQ(b.RowLen(), 9);
  // The difference is positive because rows are stored bottom-up by default, so row 0 has the
  // higher address.
  EXPECT_EQ(static_cast<uint8_t*>(b.GetScanLine(0)) - static_cast<uint8_t*>(b.GetScanLine(1)), 9);

  for (int64_t minFile : {int64_t(1) << 30, int64_t(0)}) {
    TIEBitmap c;
    c.SetMinFileSize(minFile);
    ASSERT_TRUE(c.Allocate(5, 3, ie24RGB));
    FillPattern(c);
    // Changing the alignment of an existing image moves its rows: 5 pixels take 15 bytes packed
    // and 16 when padded to 32 bits.
    c.SetBitAlignment(8);
    EXPECT_EQ(c.RowLen(), 15);
    EXPECT_TRUE(HasPattern(c));
    c.SetBitAlignment(32);
    EXPECT_EQ(c.RowLen(), 16);
    EXPECT_TRUE(HasPattern(c));
  }
  // A refused alignment must throw before the field changes, so the 8 set earlier is still there
  // afterwards.
  EXPECT_THROW(b.SetBitAlignment(12), EInvalidArgument);
  EXPECT_THROW(b.SetBitAlignment(0), EInvalidArgument);
  EXPECT_EQ(b.BitAlignment(), 8);
}

TEST_F(ResizeTest, AssignCopiesEverythingAndAlphaRules) {
  TIEBitmap src(6, 4, ie8p);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) src.SetPixels_ie8(x, y, static_cast<uint8_t>(x + 10 * y));
  src.SetPalette(5, TRGB{1, 2, 3});
  src.SetDefaultDitherMethod(ieOrdered);
  src.SetAlpha(2, 2, 40);

  TIEBitmap dst(2, 2, ie24RGB);
  // The target takes over size, format, palette, dither method and alpha, whatever it held before.
  // Pixel (5, 3) was written as 5 + 10 * 3 = 35.
  dst.Assign(&src);
  EXPECT_EQ(dst.Width(), 6);
  EXPECT_EQ(dst.PixelFormat(), ie8p);
  EXPECT_EQ(dst.GetPixels_ie8(5, 3), 35);
  EXPECT_TRUE(dst.GetPalette(5) == (TRGB{1, 2, 3}));
  EXPECT_EQ(dst.DefaultDitherMethod(), ieOrdered);
  ASSERT_TRUE(dst.HasAlphaChannel());
  EXPECT_EQ(dst.GetAlpha(2, 2), 40);

  TIEBitmap plain(3, 3, ie8g);
  // Assign also removes what the source lacks: the palette and alpha channel from the previous
  // call must be gone.
  dst.Assign(&plain);
  EXPECT_FALSE(dst.HasAlphaChannel());
  EXPECT_EQ(dst.PaletteLength(), 0);

  // An alpha channel as the target never gets one of its own.
  auto alpha = TIEBitmap::CreateAsAlphaChannel(2, 2, ieMemory);
  TIEBitmap withAlpha(2, 2, ie8g);
  withAlpha.AlphaChannel();
  alpha->Assign(&withAlpha);
  EXPECT_FALSE(alpha->HasAlphaChannel());

  // From an empty bitmap: a memory bitmap empties.
  TIEBitmap empty;
  dst.Assign(&empty);
  EXPECT_TRUE(dst.IsEmpty());
  // Other objects are ignored.
  TObject other;
  dst.Assign(&other);

  // File to file keeps the location the size rule gives.
  TIEBitmap f1, f2;
  f1.SetMinFileSize(0);
  f2.SetMinFileSize(0);
  ASSERT_TRUE(f1.Allocate(30, 20, ie24RGB));
  FillPattern(f1);
  // The target's own threshold decides where the copy lives, not the source's location. With 0 it
  // goes to a file, while the bitmap below with the default threshold holds the same image in
  // memory.
  f2.Assign(&f1);
  EXPECT_EQ(f2.Location(), ieFile);
  EXPECT_TRUE(HasPattern(f2));
  TIEBitmap small;
  small.Assign(&f1);
  EXPECT_EQ(small.Location(), ieMemory);
  EXPECT_TRUE(HasPattern(small));
}

// AssignImage takes the pixels and format but not the source's alpha channel, unlike Assign. The
// target's own alpha stays only if its size matches the new image.
TEST_F(ResizeTest, AssignImageKeepsOnlyAFittingAlphaChannel) {
  TIEBitmap src(4, 4, ie24RGB);
  FillPattern(src);
  src.SetAlpha(0, 0, 1);

  TIEBitmap same(4, 4, ie8g);
  same.SetAlpha(1, 1, 50);
  same.AssignImage(&src);
  EXPECT_EQ(same.PixelFormat(), ie24RGB);
  EXPECT_TRUE(HasPattern(same));
  ASSERT_TRUE(same.HasAlphaChannel());
  EXPECT_EQ(same.GetAlpha(1, 1), 50);  // its own alpha, kept
  EXPECT_FALSE(same.Full());

  TIEBitmap other(9, 9, ie24RGB);
  other.SetAlpha(1, 1, 50);
  // The old 9x9 alpha cannot serve a 4x4 image, and the source's alpha does not replace it, so
  // none remains.
  other.AssignImage(&src);
  EXPECT_FALSE(other.HasAlphaChannel());  // of another size: dropped

  TIEBitmap untouched(2, 2, ie8g);
  untouched.Fill(3);
  TIEBitmap empty;
  // An empty source changes nothing here, whereas Assign from an empty bitmap empties a memory
  // target.
  untouched.AssignImage(&empty);
  EXPECT_EQ(untouched.GetPixels_ie8(1, 1), 3);
}

}  // namespace
}  // namespace ie
