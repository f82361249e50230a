#include "imaging/routines/bitmapcopy.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "imaging/model/iebitmap.h"
#include "imaging/routines/pixelhelpers.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"

namespace ie {
namespace {

TRGB Rgb(uint8_t r, uint8_t g, uint8_t b) { return IECreateRGB(r, g, b); }

TEST(CopyTBitmapTest, SizeFormatPaletteAndPixels) {
  // An empty source leaves a 1 x 1 destination in its format.
  TBitmap empty;
  empty.SetPixelFormat(pf8bit);
  TBitmap d(7, 7, pf24bit);
  IECopyTBitmap(&empty, &d);
  EXPECT_EQ(d.Width(), 1);
  EXPECT_EQ(d.Height(), 1);
  EXPECT_EQ(d.PixelFormat(), pf8bit);

  // 24-bit 10 x 10 into a 32-bit 5 x 5.
  TBitmap s(10, 10, pf24bit);
  for (int32_t y = 0; y < 10; ++y)
    for (int32_t x = 0; x < 10; ++x)
      s.Canvas()->SetPixels(x, y, static_cast<TColor>(x * 20 + (y * 20 << 8) + (77 << 16)));
  TBitmap t(5, 5, pf32bit);
  IECopyTBitmap(&s, &t);
  ASSERT_EQ(t.Width(), 10);
  ASSERT_EQ(t.Height(), 10);
  ASSERT_EQ(t.PixelFormat(), pf24bit);
  for (int32_t y = 0; y < 10; ++y)
    for (int32_t x = 0; x < 10; ++x) EXPECT_EQ(t.Canvas()->Pixels(x, y), s.Canvas()->Pixels(x, y)) << x << "," << y;

  // A palette bitmap keeps its colours, not only its indexes.
  TBitmap p(2, 1, pf8bit);
  TRGBQuad q{};
  q.rgbRed = 9;
  q.rgbGreen = 99;
  q.rgbBlue = 199;
  p.SetDIBColorTable(5, 1, &q);
  p.ScanLine(0)[1] = 5;
  std::unique_ptr<TBitmap> c = IECloneTBitmap(&p);
  ASSERT_EQ(c->PixelFormat(), pf8bit);
  EXPECT_EQ(c->ScanLine(0)[1], 5);
  EXPECT_EQ(c->Canvas()->Pixels(1, 0), p.Canvas()->Pixels(1, 0));
}

// A white 30 x 20 source with a red pixel at every (x, y) = colour index.
std::unique_ptr<TBitmap> Source() {
  auto s = std::make_unique<TBitmap>(30, 20, pf24bit);
  for (int32_t y = 0; y < 20; ++y)
    for (int32_t x = 0; x < 30; ++x) s->Canvas()->SetPixels(x, y, static_cast<TColor>(x + (y << 8) + (200 << 16)));
  return s;
}

TEST(PolygonCopyTest, SeparatedPolygonsCopyTheirInsidesOnly) {
  std::unique_ptr<TBitmap> s = Source();
  // Two triangles (left one in x 0..10, right one in x 20..30) and a
  // separator between them.
  const TPoint pts[] = {{0, 0},   {10, 0},  {0, 10}, {IEPolygonSeparator, IEPolygonSeparator},
                        {20, 10}, {30, 10}, {30, 20}};
  TBitmap d(2, 2, pf24bit);
  d.Canvas()->Brush()->SetColor(clBlack);
  d.Canvas()->FillRect(Rect(0, 0, 2, 2));
  IECopyFromPolygonRgn(s.get(), pts, 7, &d, Point(5, 5));
  // The box is (0, 0)-(30, 20), placed at (5, 5): the destination grows.
  ASSERT_GE(d.Width(), 35);
  ASSERT_GE(d.Height(), 25);
  auto src = [&](int32_t x, int32_t y) { return s->Canvas()->Pixels(x, y); };
  auto dst = [&](int32_t x, int32_t y) { return d.Canvas()->Pixels(x + 5, y + 5); };
  EXPECT_EQ(dst(1, 1), src(1, 1));      // inside the first triangle
  EXPECT_EQ(dst(28, 18), src(28, 18));  // inside the second
  EXPECT_NE(dst(15, 5), src(15, 5));    // between them: not copied
  EXPECT_NE(dst(8, 8), src(8, 8));      // beyond the first triangle's edge
  EXPECT_NE(dst(21, 18), src(21, 18));  // beyond the second's

  // And back: the copied area returns to the polygons' own place.
  TBitmap back(1, 1, pf24bit);
  IECopyToPolygonRgn(&d, pts, 7, Point(5, 5), &back);
  ASSERT_GE(back.Width(), 30);
  ASSERT_GE(back.Height(), 20);
  EXPECT_EQ(back.Canvas()->Pixels(1, 1), src(1, 1));
  EXPECT_EQ(back.Canvas()->Pixels(28, 18), src(28, 18));
  EXPECT_NE(back.Canvas()->Pixels(15, 5), src(15, 5));
}

TEST(PolygonCopyTest, FewerThanThreePointsCopyNothing) {
  std::unique_ptr<TBitmap> s = Source();
  const TPoint pts[] = {{0, 0}, {10, 10}};
  TBitmap d(3, 3, pf24bit);
  const std::vector<uint8_t> before(d.Bits(), d.Bits() + d.ImageSize());
  IECopyFromPolygonRgn(s.get(), pts, 2, &d, Point(0, 0));
  IECopyToPolygonRgn(s.get(), pts, 2, Point(0, 0), &d);
  EXPECT_EQ(d.Width(), 3);
  EXPECT_EQ(std::vector<uint8_t>(d.Bits(), d.Bits() + d.ImageSize()), before);
}

TEST(BitmapsEqualTest, ComparesSizeFormatPaletteAlphaAndPixels) {
  auto make = [](TIEPixelFormat pf, int32_t w, int32_t h) {
    auto b = std::make_unique<TIEBitmap>(w, h, pf);
    b->Fill(0);
    return b;
  };
  struct Case {
    const char* what;
    std::function<void(TIEBitmap&, TIEBitmap&)> change;
    bool equal;
  };
  const Case cases[] = {
      {"same", [](TIEBitmap&, TIEBitmap&) {}, true},
      {"one pixel", [](TIEBitmap&, TIEBitmap& b) { b.SetPixels_ie24RGB(3, 2, Rgb(0, 0, 1)); }, false},
      {"alpha on one only", [](TIEBitmap&, TIEBitmap& b) { b.AlphaChannel(); }, false},
      {"equal alpha",
       [](TIEBitmap& a, TIEBitmap& b) {
         a.AlphaChannel();
         b.AlphaChannel();
       },
       true},
      {"different alpha",
       [](TIEBitmap& a, TIEBitmap& b) {
         a.AlphaChannel();
         b.SetAlpha(1, 1, 7);
       },
       false},
      {"padding only", [](TIEBitmap&, TIEBitmap& b) { static_cast<uint8_t*>(b.GetScanLine(1))[5 * 3] = 0xEE; }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto a = make(ie24RGB, 5, 3);
    auto b = make(ie24RGB, 5, 3);
    c.change(*a, *b);
    EXPECT_EQ(IEBitmapsEqual(a.get(), b.get()), c.equal);
    EXPECT_EQ(IEBitmapsEqual(b.get(), a.get()), c.equal);
  }

  // Same size, different formats (rows of different lengths): not equal,
  // and no row is read past its end.
  auto g = make(ie8g, 64, 4);
  auto r = make(ie24RGB, 64, 4);
  EXPECT_FALSE(IEBitmapsEqual(g.get(), r.get()));
  EXPECT_FALSE(IEBitmapsEqual(r.get(), g.get()));

  // 1 bit: only the bits of the pixels count.
  auto m1 = make(ie1g, 3, 1);
  auto m2 = make(ie1g, 3, 1);
  static_cast<uint8_t*>(m2->GetScanLine(0))[0] |= 0x1F;  // bits past x = 2
  EXPECT_TRUE(IEBitmapsEqual(m1.get(), m2.get()));
  m2->SetPixels_ie1g(2, 0, true);
  EXPECT_FALSE(IEBitmapsEqual(m1.get(), m2.get()));

  // Palettes: equal indexes showing different colours differ.
  auto p1 = make(ie8p, 2, 2);
  auto p2 = make(ie8p, 2, 2);
  for (int32_t i = 0; i < 256; ++i) {
    p1->SetPalette(i, Rgb(static_cast<uint8_t>(i), 0, 0));
    p2->SetPalette(i, Rgb(static_cast<uint8_t>(i), 0, 0));
  }
  EXPECT_TRUE(IEBitmapsEqual(p1.get(), p2.get()));
  p2->SetPalette(0, Rgb(1, 1, 1));
  EXPECT_FALSE(IEBitmapsEqual(p1.get(), p2.get()));
}

}  // namespace
}  // namespace ie
