/*
 * Checks what TIEBitmap works out from its samples, palette and stored rows, on pictures small
 * enough to verify by hand. Black and white values link two of the calls: AutoCalcBWValues sets
 * them from the samples, and StretchValues uses them as its input range. The stretch cases set
 * that range by hand, so they don't depend on the automatic calculation. Each test runs on
 * BitmapTest, which restores the process-wide storage settings afterwards.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "bitmap_fixture.h"

namespace ie {
namespace {

using testing::BitmapTest;
using testing::FillPattern;
using testing::HasPattern;

using AnalysisTest = BitmapTest;

TEST_F(AnalysisTest, ScansLookAtPixelBytesOnly) {
  auto a = TIEBitmap::CreateAsAlphaChannel(5, 3, ieMemory);  // rows of 8 bytes, 3 of padding
  for (int y = 0; y < 3; ++y) std::memset(static_cast<uint8_t*>(a->GetScanLine(y)) + 5, 0, 3);
  // The flag is set to the wrong answer before each SyncFull, so the expectation holds only if
  // SyncFull recomputes it from the pixels.
  a->SetFull(false);
  a->SyncFull();
  EXPECT_TRUE(a->Full());
  a->SetPixels_ie8(4, 2, 254);
  a->SetFull(true);
  a->SyncFull();
  EXPECT_FALSE(a->Full());

  TIEBitmap black(5, 3, ie8g);
  black.Fill(0);
  // Nonzero padding beside black pixels: a scan over all 8 bytes of a row would wrongly report the
  // picture as not black.
  for (int y = 0; y < 3; ++y) std::memset(static_cast<uint8_t*>(black.GetScanLine(y)) + 5, 9, 3);
  EXPECT_TRUE(black.IsAllBlack());
  black.SetPixels_ie8(2, 1, 1);
  EXPECT_FALSE(black.IsAllBlack());
}

TEST_F(AnalysisTest, IsGrayScaleByFormat) {
  for (TIEPixelFormat pf : {ie8g, ie1g, ieCMYK, ie32f}) {
    TIEBitmap b(2, 2, pf);
    EXPECT_TRUE(b.IsGrayScale()) << int(pf);
  }
  TIEBitmap rgb(3, 2, ie24RGB);
  rgb.Fill(0x808080);
  EXPECT_TRUE(rgb.IsGrayScale());
  // One unequal channel in the last column of the last row is enough, so the scan can't stop
  // early.
  rgb.SetPixels_ie24RGB(2, 1, TRGB{1, 1, 2});
  EXPECT_FALSE(rgb.IsGrayScale());
  TIEBitmap rgba(2, 1, ie32RGB);
  // The fourth components differ (99 and 1) and must not count; only r, g and b are compared.
  rgba.SetPixels_ie32RGB(0, 0, TRGBA{5, 5, 5, 99});
  rgba.SetPixels_ie32RGB(1, 0, TRGBA{6, 6, 6, 1});
  EXPECT_TRUE(rgba.IsGrayScale());
  TIEBitmap w(1, 1, ie48RGB);
  w.SetPixels_ie48RGB(0, 0, TRGB48{300, 300, 301});
  EXPECT_FALSE(w.IsGrayScale());
  TIEBitmap p(1, 1, ie8p);
  for (int i = 0; i < 256; ++i) p.SetPalette(i, TRGB{uint8_t(i), uint8_t(i), uint8_t(i)});
  EXPECT_TRUE(p.IsGrayScale());
  // No pixel is ever set here, so changing entry 255 shows that the palette decides the answer,
  // not the indices in use.
  p.SetPalette(255, TRGB{0, 0, 1});
  EXPECT_FALSE(p.IsGrayScale());
}

TEST_F(AnalysisTest, AutoCalcAndStretch) {
  TIEBitmap rgb(2, 2, ie24RGB);
  rgb.Fill(0x808080);
  // The extremes sit in different channels of different pixels: 3 is a red, 250 a green. Both
  // values therefore range over all channels together.
  rgb.SetPixels_ie24RGB(0, 0, TRGB{3, 100, 100});
  rgb.SetPixels_ie24RGB(1, 1, TRGB{100, 250, 100});
  rgb.AutoCalcBWValues();
  EXPECT_EQ(rgb.BlackValue(), 3);
  EXPECT_EQ(rgb.WhiteValue(), 250);

  TIEBitmap empty;
  empty.Allocate(0, 0, ie16g);
  empty.AutoCalcBWValues();
  EXPECT_EQ(empty.BlackValue(), 65535);  // no samples: the starting values
  EXPECT_EQ(empty.WhiteValue(), -65535);
  TIEBitmap g16(1, 1, ie16g);
  g16.SetPixels_ie16g(0, 0, 1000);
  g16.AutoCalcBWValues();
  EXPECT_EQ(g16.BlackValue(), 1000);
  EXPECT_EQ(g16.WhiteValue(), 1000);

  TIEBitmap g(3, 1, ie8g);
  g.SetPixels_ie8(0, 0, 100);
  g.SetPixels_ie8(1, 0, 20);
  g.SetPixels_ie8(2, 0, 200);
  g.SetBlackValue(0);
  g.SetWhiteValue(0);
  g.StretchValues();  // no range: nothing changes
  EXPECT_EQ(g.GetPixels_ie8(0, 0), 100);
  // With range 50 to 150, 100 becomes (100 - 50) * 255 / 100 = 127.5, cut to 127. 20 falls below
  // the range and 200 above it, so they clamp to 0 and 255. The stretch then resets both values to
  // 0.
  g.SetBlackValue(50);
  g.SetWhiteValue(150);
  g.StretchValues();
  EXPECT_EQ(g.GetPixels_ie8(0, 0), 127);
  EXPECT_EQ(g.GetPixels_ie8(1, 0), 0);
  EXPECT_EQ(g.GetPixels_ie8(2, 0), 255);
  EXPECT_EQ(g.BlackValue(), 0);
  EXPECT_EQ(g.WhiteValue(), 0);

  // A fractional range must not wrap white round to black.
  TIEBitmap h(1, 1, ie8g);
  h.SetPixels_ie8(0, 0, 255);
  // Scaled linearly, 255 gives (255 - 50.5) * 255 / 49.5, about 1053, which must be clamped before
  // it is narrowed to a byte.
  h.SetBlackValue(50.5);
  h.SetWhiteValue(100);
  h.StretchValues();
  EXPECT_EQ(h.GetPixels_ie8(0, 0), 255);

  TIEBitmap f(2, 1, ie32f);
  f.SetPixels_ie32f(0, 0, 0.25f);
  f.SetPixels_ie32f(1, 0, 2.0f);
  // Float samples stretch to 0..1: 0.25 / 0.5 = 0.5, while 2.0 / 0.5 = 4 clamps to 1.
  f.SetBlackValue(0.0);
  f.SetWhiteValue(0.5);
  f.StretchValues();
  EXPECT_FLOAT_EQ(f.GetPixels_ie32f(0, 0), 0.5f);
  EXPECT_FLOAT_EQ(f.GetPixels_ie32f(1, 0), 1.0f);
}

TEST_F(AnalysisTest, PaletteCopy) {
  TIEBitmap none(1, 1, ie24RGB);
  TIEBitmap dst(1, 1, ie8p);
  // A count other than 256, so that the reset made by copying from a bitmap without a palette
  // shows.
  dst.SetPaletteUsed(16);
  none.CopyPaletteTo(&dst);
  EXPECT_EQ(dst.PaletteLength(), 0);
  EXPECT_EQ(dst.PaletteBuffer(), nullptr);
  EXPECT_EQ(dst.PaletteUsed(), 256);

  TIEBitmap src(1, 1, ie8p);
  src.SetPalette(1, TRGB{4, 5, 6});
  src.SetPaletteUsed(8);
  src.CopyPaletteTo(&dst);
  EXPECT_EQ(dst.PaletteLength(), 256);
  EXPECT_TRUE(dst.GetPalette(1) == (TRGB{4, 5, 6}));
  EXPECT_EQ(dst.PaletteUsed(), 8);
}

TEST_F(AnalysisTest, OriginChangesStorageNotThePicture) {
  // The first threshold keeps the rows in memory; 0 sends them to a file.
  for (int64_t minFile : {int64_t(1) << 30, int64_t(0)}) {
    TIEBitmap b;
    b.SetMinFileSize(minFile);
    ASSERT_TRUE(b.Allocate(6, 5, ie24RGB));
    FillPattern(b);
    // Row 0 lies off the middle of five rows, so alpha that was not mirrored along with the
    // colours would be read from the wrong row.
    b.SetAlpha(1, 0, 10);
    b.SetOrigin(ieboTOPLEFT);
    EXPECT_TRUE(HasPattern(b));
    EXPECT_EQ(b.GetAlpha(1, 0), 10);
    b.SetOrigin(ieboTOPLEFT);  // twice: mirrored once
    EXPECT_TRUE(HasPattern(b));
    if (minFile != 0) {
      // Top-down block now: row 0 comes first.
      EXPECT_GT(static_cast<uint8_t*>(b.GetScanLine(1)), static_cast<uint8_t*>(b.GetScanLine(0)));
    }
    b.SetOrigin(ieboBOTTOMLEFT);
    EXPECT_TRUE(HasPattern(b));
    EXPECT_EQ(b.GetAlpha(1, 0), 10);
  }
}

TEST_F(AnalysisTest, VisionPluginAbsentGivesNoImage) {
  TIEBitmap b(4, 4, ie8p);
  EXPECT_EQ(b.GetVEDezavoImage(), nullptr);
  EXPECT_EQ(b.PixelFormat(), ie8p);  // untouched when there is no plug-in
  EXPECT_EQ(b.Origin(), ieboBOTTOMLEFT);
}

}  // namespace
}  // namespace ie
