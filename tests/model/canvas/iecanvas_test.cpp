/*
 * Paints small bitmaps through the wrapper canvas and reads single pixels back. The wrapper's
 * second constructor argument turns smoothing on, the third asks for the anti-aliased path, and
 * false there gives the plain path that hands the drawing to the wrapped canvas. Many tests run
 * the same drawing on two white bitmaps, one per path or per argument order, and compare them
 * pixel by pixel. Expected values come from coverage: integer coordinates are pixel centres on the
 * anti-aliased path, so shapes may half-cover their edge pixels. The load count and the library
 * switch are global, so the fixture sets them up around each test.
 */
#include "imaging/model/iecanvas.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "imaging/model/libinit.h"
#include "platform/core/exceptions.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"

using namespace ie;

namespace {

// Red sits in the low byte and blue in the third, so 0x0000FF is red and 0xFF0000 is blue, the
// reverse of the usual RGB notation.
constexpr TColor kWhite = 0xFFFFFF;
constexpr TColor kBlack = 0x000000;
constexpr TColor kRed = 0x0000FF;
constexpr TColor kBlue = 0xFF0000;

// A bitmap filled with white.
std::unique_ptr<TBitmap> WhiteBitmap(int32_t w = 60, int32_t h = 60, TPixelFormat pf = pf24bit) {
  auto bmp = std::make_unique<TBitmap>(w, h, pf);
  // The white solid brush stays selected on the bitmap's canvas after the return, so tests start
  // from it.
  bmp->Canvas()->Brush()->SetColor(kWhite);
  bmp->Canvas()->Brush()->SetStyle(bsSolid);
  bmp->Canvas()->FillRect(TRect{0, 0, w, h});
  return bmp;
}

// Each helper shifts its channel down to 0..255: for 0xFF8040, R gives 64, G gives 128 and B gives
// 255.
int R(TColor c) { return c & 0xFF; }
int G(TColor c) { return (c >> 8) & 0xFF; }
int B(TColor c) { return (c >> 16) & 0xFF; }

// Every pixel of a and b within Tolerance per channel.
::testing::AssertionResult SamePixels(TBitmap& a, TBitmap& b, int Tolerance = 0) {
  // The loops run over a's size, so b must be at least as large. Extra rows or columns of a larger
  // b go unread.
  for (int32_t y = 0; y < a.Height(); ++y) {
    for (int32_t x = 0; x < a.Width(); ++x) {
      const TColor p = a.Canvas()->Pixels(x, y), q = b.Canvas()->Pixels(x, y);
      if (std::abs(R(p) - R(q)) > Tolerance || std::abs(G(p) - G(q)) > Tolerance || std::abs(B(p) - B(q)) > Tolerance) {
        // Stops at the first difference. The position is written before std::hex takes effect, so
        // it prints in decimal and the two colours in hexadecimal.
        return ::testing::AssertionFailure() << "pixel " << x << "," << y << ": " << std::hex << p << " vs " << q;
      }
    }
  }
  return ::testing::AssertionSuccess();
}

// The comparison is exact, so even a faint blend at an edge counts as painted.
bool IsWhite(TBitmap& b, int32_t x, int32_t y) { return b.Canvas()->Pixels(x, y) == kWhite; }

// Runs the start-up step on both sides of a test. A failed ASSERT leaves the test body early, and
// TearDown still runs then, so a changed switch or load count does not reach the next test.
class IECanvasTest : public ::testing::Test {
 protected:
  void SetUp() override { IEInitGDIPlus(); }
  void TearDown() override { IEInitGDIPlus(); }
};

TEST_F(IECanvasTest, LoadsAreCountedAndTheSwitchSelectsThePlainPath) {
  // The library's start-up runs this unit's step.
  ASSERT_TRUE(static_cast<bool>(IEGetLibraryUnit(ieuGDIPlus).Startup));
  EXPECT_EQ(IEGDIPlusLoadCount(), 0);
  IEGDIPlusLoad();
  IEGDIPlusLoad();
  IEGDIPlusUnload();
  // Two loads less one unload leave 1, so the library has to stay loaded until the second unload.
  EXPECT_EQ(IEGDIPlusLoadCount(), 1);
  EXPECT_TRUE(IEGDIPlusLoaded());
  IEGDIPlusUnload();
  IEGDIPlusUnload();  // unmatched: the count stays at 0
  EXPECT_EQ(IEGDIPlusLoadCount(), 0);
  EXPECT_TRUE(IEGDIPlusAvailable());

  // With the switch off, loads are still counted but the library reports itself as unavailable,
  // and a canvas that asks for anti-aliasing ends up on the plain path.
  IEUseGDIPlus = false;
  IEGDIPlusLoad();
  EXPECT_EQ(IEGDIPlusLoadCount(), 1);
  EXPECT_FALSE(IEGDIPlusAvailable());
  auto bmp = WhiteBitmap();
  TIECanvas c(bmp->Canvas(), true, true);
  EXPECT_FALSE(c.UseGDIPlus());
  c.Brush()->SetColor(kRed);
  c.FillRect(TRect{10, 10, 20, 20});
  // The plain path fills up to the right and bottom edge, fully opaque.
  EXPECT_EQ(bmp->Canvas()->Pixels(19, 19), kRed);
  EXPECT_TRUE(IsWhite(*bmp, 20, 20));

  // The start-up step turns the switch on again and clears the load still counted from above,
  // without a matching unload.
  IEGetLibraryUnit(ieuGDIPlus).Startup();
  EXPECT_TRUE(IEUseGDIPlus);
  EXPECT_EQ(IEGDIPlusLoadCount(), 0);
}

TEST_F(IECanvasTest, CanvasesThatCannotDrawAreRefused) {
  // A try block is used because the message is compared as well as the type. FAIL is reached only
  // if the constructor returns.
  try {
    TIECanvas c(nullptr);
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Cannot create TIECanvas. GdipCreateFromHDC failed.");
  }
  // The anti-aliased path needs the canvas' target at once; the plain path
  // meets the missing target when it draws.
  TCanvas bare;
  EXPECT_THROW(TIECanvas(&bare, true, true), EInvalidOperation);
  // Construction has to succeed here, since an exception outside EXPECT_THROW would fail the test.
  // The missing target shows up in the fill below.
  TIECanvas plain(&bare, true, false);
  EXPECT_THROW(plain.FillRect(TRect{0, 0, 5, 5}), EInvalidOperation);
}

TEST_F(IECanvasTest, ShapesFarOutsideTheTargetAreCut) {
  auto bmp = WhiteBitmap();
  TIECanvas c(bmp->Canvas());
  c.Pen()->SetColor(kBlack);
  c.Pen()->SetWidth(3);
  c.Brush()->SetStyle(bsClear);
  // The box is 4,000,000,000 wide, more than an int32_t can hold. Its outline lies far outside the
  // bitmap and the clear brush leaves the inside unpainted.
  c.Ellipse(-2000000000, -2000000000, 2000000000, 2000000000);
  c.Brush()->SetColor(kRed);
  c.Brush()->SetStyle(bsSolid);
  c.DrawLine(-2000000000, 20, 2000000000, 20);
  c.FillRect(TRect{INT32_MIN, 40, INT32_MAX, 50});
  // 1e300 fits a double but is far beyond the largest float, about 3.4e38.
  c.Translate(1e300, 0);
  c.FillRect(TRect{0, 0, 10, 10});
  c.ResetTransform();
  // A rotation by NaN leaves no usable position for the next rectangle. The transform must be
  // reset before later drawing. The pixels read below belong to the line and the band drawn before
  // these calls.
  c.Rotate(std::nan(""));
  c.FillRect(TRect{0, 0, 10, 10});
  EXPECT_EQ(bmp->Canvas()->Pixels(30, 20), kBlack);
  EXPECT_EQ(bmp->Canvas()->Pixels(30, 45), kRed);
  // Absurd pen widths are cut too.
  c.ResetTransform();
  // A huge, a negative and a NaN width. No pixels are compared, the calls only have to return.
  for (float w : {1e30f, -5.0f, std::nanf("")}) {
    c.Pen()->SetWidth(w);
    c.Ellipse(20, 20, 30, 30);
    c.DrawLine(0, 0, 10, 10);
  }
}

TEST_F(IECanvasTest, EllipseSpansTheBoxLessItsRightAndBottomEdge) {
  for (float width : {1.0f, 3.0f}) {
    auto bmp = WhiteBitmap();
    TIECanvas c(bmp->Canvas());
    c.Pen()->SetColor(kBlack);
    c.Pen()->SetWidth(width);
    c.Brush()->SetColor(kRed);
    c.Ellipse(10, 10, 51, 31);  // centre lines 10..50 and 10..30
    // The outline's pixels at the ends of the axes (the curve leaves a
    // little of them uncovered).
    EXPECT_LT(G(bmp->Canvas()->Pixels(10, 20)), 70) << width;
    EXPECT_LT(G(bmp->Canvas()->Pixels(50, 20)), 70) << width;
    EXPECT_LT(G(bmp->Canvas()->Pixels(30, 30)), 70) << width;
    EXPECT_EQ(bmp->Canvas()->Pixels(30, 20), kRed) << width;
    // Distance from the centre line to the first clean pixel. Width 3 covers 8.5..11.5 around
    // column 10, so column 9 is painted and 8 is white. Width 1 covers 9.5..10.5, so 9 is already
    // white.
    const int32_t out = width > 1 ? 2 : 1;
    EXPECT_TRUE(IsWhite(*bmp, 10 - out, 20)) << width;
    EXPECT_TRUE(IsWhite(*bmp, 50 + out, 20)) << width;
    EXPECT_TRUE(IsWhite(*bmp, 30, 30 + out)) << width;
    EXPECT_TRUE(IsWhite(*bmp, 11, 11)) << width;
  }
}

TEST_F(IECanvasTest, LinesPathIsForTheAntiAliasedPathOnly) {
  const TIE2DPoint pts[] = {{5, 10}, {30.0, 10}, {30, 40.5}};
  auto aa = WhiteBitmap();
  auto plain = WhiteBitmap();
  for (TBitmap* bmp : {aa.get(), plain.get()}) {
    // The comparison serves as the third argument, so the same calls run anti-aliased on the first
    // bitmap and plain on the second.
    TIECanvas c(bmp->Canvas(), true, bmp == aa.get());
    c.Pen()->SetColor(kBlack);
    c.DrawLinesPath(pts);
  }
  EXPECT_EQ(aa->Canvas()->Pixels(20, 10), kBlack);
  EXPECT_EQ(aa->Canvas()->Pixels(30, 25), kBlack);
  EXPECT_TRUE(IsWhite(*aa, 20, 20));
  // An untouched bitmap is the reference: on the plain path the call must paint nothing at all.
  auto white = WhiteBitmap();
  EXPECT_TRUE(SamePixels(*plain, *white));
}

// The plain path draws exactly what the wrapped canvas draws.
TEST_F(IECanvasTest, PlainPathGivesTheCanvasPixels) {
  // Holds the same drawing twice, once for the wrapper and once for a bare canvas, to be run on
  // separate bitmaps and compared exactly.
  struct Case {
    const char* name;
    std::function<void(TIECanvas&)> wrapped;
    std::function<void(TCanvas&)> direct;
  } cases[] = {
      {"Rectangle", [](TIECanvas& c) { c.Rectangle(5, 6, 30, 20); }, [](TCanvas& c) { c.Rectangle(5, 6, 30, 20); }},
      {"FillRect",
       [](TIECanvas& c) {
         // Left and right as well as top and bottom are swapped, so the plain path must treat a
         // reversed rectangle just as the canvas does.
         c.FillRect(TRect{30, 20, 5, 6});
       },
       [](TCanvas& c) {
         c.FillRect(TRect{30, 20, 5, 6});
       }},
      {"Ellipse", [](TIECanvas& c) { c.Ellipse(3, 4, 40, 31); }, [](TCanvas& c) { c.Ellipse(3, 4, 40, 31); }},
      {"RoundRect", [](TIECanvas& c) { c.RoundRect(3, 4, 40, 31, 12, 8); },
       [](TCanvas& c) { c.RoundRect(3, 4, 40, 31, 12, 8); }},
      {"Arc", [](TIECanvas& c) { c.Arc(3, 4, 40, 31, 40, 10, 3, 10); },
       [](TCanvas& c) { c.Arc(3, 4, 40, 31, 40, 10, 3, 10); }},
      {"LineTo",
       [](TIECanvas& c) {
         c.MoveTo(2, 3);
         c.LineTo(40, 25);
         // Starts where the previous line ended, at (40, 25), so this also depends on the pen
         // position being carried along.
         c.LineTo(10, 50);
       },
       [](TCanvas& c) {
         c.MoveTo(2, 3);
         c.LineTo(40, 25);
         c.LineTo(10, 50);
       }},
      {"Polygon",
       [](TIECanvas& c) {
         const TPoint p[] = {{5, 5}, {50, 12}, {20, 45}};
         c.Polygon(p);
       },
       [](TCanvas& c) {
         const TPoint p[] = {{5, 5}, {50, 12}, {20, 45}};
         c.Polygon(p);
       }},
      // A line apart from the pen position is a two-point polygon: both
      // ends are painted.
      {"DrawLine", [](TIECanvas& c) { c.DrawLine(4, 4, 30, 17); },
       [](TCanvas& c) {
         const TPoint p[] = {{4, 4}, {30, 17}};
         c.Polygon(p);
       }},
  };
  for (const Case& k : cases) {
    auto a = WhiteBitmap();
    auto b = WhiteBitmap();
    for (TBitmap* bmp : {a.get(), b.get()}) {
      // Pen and brush are set on the canvases before the wrapper exists, which means the wrapper
      // has to draw with the tools it finds there.
      bmp->Canvas()->Pen()->SetColor(kBlue);
      bmp->Canvas()->Pen()->SetWidth(2);
      bmp->Canvas()->Brush()->SetColor(kRed);
    }
    {
      TIECanvas c(a->Canvas(), true, false);
      EXPECT_FALSE(c.UseGDIPlus());
      // If the plain path took the transparency into account, the colours would blend with white
      // and differ from the direct drawing.
      c.Pen()->SetTransparency(128);  // the plain path paints fully opaque
      c.Brush()->SetTransparency(128);
      k.wrapped(c);
    }
    k.direct(*b->Canvas());
    EXPECT_TRUE(SamePixels(*a, *b)) << k.name;
  }
}

TEST_F(IECanvasTest, PenPositionFollowsLinesOnBothPaths) {
  for (bool aa : {false, true}) {
    auto bmp = WhiteBitmap();
    TIECanvas c(bmp->Canvas(), true, aa);
    c.MoveTo(1, 2);
    c.LineTo(30, 40);
    EXPECT_EQ(c.PenPos(), (TPoint{30, 40})) << aa;
    c.SetPenPos(TPoint{5, 6});
    EXPECT_EQ(c.PenPos(), (TPoint{5, 6}));
    // On the plain path the wrapped canvas must have moved its own pen too. For the anti-aliased
    // path only the wrapper's answer is checked.
    if (!aa) {
      EXPECT_EQ(bmp->Canvas()->PenPos(), (TPoint{5, 6}));
    }
  }
}

// The anti-aliased rectangle spans Left..Right - 1 centre to centre: one
// pixel less than the plain path's, with half-covered edge pixels.
TEST_F(IECanvasTest, AntiAliasedFillRectIsOnePixelSmaller) {
  auto bmp = WhiteBitmap();
  auto reversed = WhiteBitmap();
  {
    TIECanvas c(bmp->Canvas());
    ASSERT_TRUE(c.UseGDIPlus());
    c.Brush()->SetColor(kRed);
    c.FillRect(TRect{10, 10, 20, 20});
    TIECanvas d(reversed->Canvas());
    d.Brush()->SetColor(kRed);
    d.FillRect(TRect{20, 20, 10, 10});
  }
  // Left 10 and right 20 span 10..19 from centre to centre. Pixels 11..18 are therefore covered in
  // full, while 10 and 19 are covered by half.
  for (int32_t i = 11; i <= 18; ++i) {
    EXPECT_EQ(bmp->Canvas()->Pixels(i, 15), kRed) << i;
    EXPECT_EQ(bmp->Canvas()->Pixels(15, i), kRed) << i;
  }
  for (int32_t edge : {10, 19}) {
    const TColor h = bmp->Canvas()->Pixels(edge, 15), v = bmp->Canvas()->Pixels(15, edge);
    // Red and white both have full red, so that channel stays at 255. Half coverage brings green
    // from 255 down to about 128.
    EXPECT_EQ(R(h), 255);
    EXPECT_NEAR(G(h), 128, 12) << edge;
    EXPECT_NEAR(G(v), 128, 12) << edge;
  }
  for (int32_t outside : {9, 20}) {
    EXPECT_TRUE(IsWhite(*bmp, outside, 15)) << outside;
    EXPECT_TRUE(IsWhite(*bmp, 15, outside)) << outside;
  }
  EXPECT_TRUE(SamePixels(*bmp, *reversed));
}

// With a one-pixel pen the anti-aliased rectangle's outline lies on the same
// pixels as the plain path's.
TEST_F(IECanvasTest, AntiAliasedRectangleOutlineMatchesThePlainPath) {
  auto aa = WhiteBitmap();
  auto plain = WhiteBitmap();
  for (TBitmap* bmp : {aa.get(), plain.get()}) {
    TIECanvas c(bmp->Canvas(), true, bmp == aa.get());
    c.Pen()->SetColor(kBlack);
    c.Pen()->SetWidth(1);
    c.Brush()->SetColor(kRed);
    c.Rectangle(10, 12, 40, 30);
  }
  // Round joins leave about a quarter of the outer corner pixels uncovered.
  EXPECT_TRUE(SamePixels(*aa, *plain, 70));
  EXPECT_EQ(aa->Canvas()->Pixels(25, 12), kBlack);
  // The right edge is exclusive: with 40 given, the outline runs down column 39.
  EXPECT_EQ(aa->Canvas()->Pixels(39, 20), kBlack);
  EXPECT_EQ(aa->Canvas()->Pixels(25, 20), kRed);
}

TEST_F(IECanvasTest, TransparencyIsTheAlphaOfThePaint) {
  auto aa = WhiteBitmap();
  auto plain = WhiteBitmap();
  for (TBitmap* bmp : {aa.get(), plain.get()}) {
    TIECanvas c(bmp->Canvas(), true, bmp == aa.get());
    c.Pen()->SetColor(kRed);
    // The value works as alpha, from 0 for invisible to 255 for opaque. Red at 128 over white
    // leaves green and blue at 255 - 128 = 127. Blue at 64 leaves red at 255 - 64 = 191.
    c.Pen()->SetTransparency(128);
    c.MoveTo(0, 5);
    c.LineTo(40, 5);
    c.Brush()->SetColor(kBlue);
    c.Brush()->SetTransparency(64);
    c.FillRect(TRect{10, 20, 30, 40});
  }
  const TColor line = aa->Canvas()->Pixels(20, 5);
  EXPECT_EQ(R(line), 255);
  EXPECT_NEAR(G(line), 127, 3);
  EXPECT_NEAR(B(line), 127, 3);
  // The line is centred on row 5, so its one-pixel width must not spill into the rows on either
  // side.
  EXPECT_TRUE(IsWhite(*aa, 20, 4));
  EXPECT_TRUE(IsWhite(*aa, 20, 6));
  const TColor fill = aa->Canvas()->Pixels(20, 30);
  EXPECT_EQ(B(fill), 255);
  EXPECT_NEAR(R(fill), 191, 3);
  // The plain path has no transparency.
  EXPECT_EQ(plain->Canvas()->Pixels(20, 5), kRed);
  EXPECT_EQ(plain->Canvas()->Pixels(20, 30), kBlue);
}

// Integer coordinates are pixel centres: odd widths cover whole rows, even
// widths half-cover the outer ones.
TEST_F(IECanvasTest, PenWidthsAcrossRows) {
  // Width 4 on row 20 covers 18..22. Rows 19 to 21 lie wholly inside, which gives full = 1, and
  // rows 18 and 22 reach in by half a pixel. Width 3 covers 18.5..21.5, which ends exactly on row
  // borders, so no row is half covered.
  struct Case {
    float width;
    int full;  // rows 20 - full .. 20 + full are fully covered
    bool halfOutside;
  } cases[] = {{1, 0, false}, {2, 0, true}, {3, 1, false}, {4, 1, true}, {5, 2, false}};
  for (const Case& k : cases) {
    auto bmp = WhiteBitmap();
    TIECanvas c(bmp->Canvas());
    c.Pen()->SetColor(kBlack);
    c.Pen()->SetWidth(k.width);
    c.DrawLine(5, 20, 50, 20);
    for (int32_t y = 20 - k.full; y <= 20 + k.full; ++y) EXPECT_EQ(bmp->Canvas()->Pixels(30, y), kBlack) << k.width;
    // The first row beyond the full ones on either side, either half covered or untouched.
    for (int32_t y : {20 - k.full - 1, 20 + k.full + 1}) {
      const TColor p = bmp->Canvas()->Pixels(30, y);
      if (k.halfOutside) {
        EXPECT_NEAR(G(p), 128, 12) << k.width << " row " << y;
      } else {
        EXPECT_EQ(p, kWhite) << k.width << " row " << y;
      }
    }
    EXPECT_TRUE(IsWhite(*bmp, 30, 20 - k.full - 2));
    EXPECT_TRUE(IsWhite(*bmp, 30, 20 + k.full + 2));
  }
}

// A pen set to clear and back to solid paints again (the transparency is not
// lost on the way).
TEST_F(IECanvasTest, ClearThenSolidPenIsVisible) {
  auto bmp = WhiteBitmap();
  TIECanvas c(bmp->Canvas());
  c.Pen()->SetColor(kBlack);
  // Black at 200 leaves 255 - 200 = 55 of the white. Had the clear style reset the value to 0, the
  // pixel would read 255, and with a reset to 255 it would read 0, so both losses would show.
  c.Pen()->SetTransparency(200);
  c.Pen()->SetStyle(psClear);
  c.DrawLine(5, 10, 50, 10);
  EXPECT_TRUE(IsWhite(*bmp, 30, 10));
  c.Pen()->SetStyle(psSolid);
  c.DrawLine(5, 10, 50, 10);
  EXPECT_NEAR(G(bmp->Canvas()->Pixels(30, 10)), 255 - 200, 3);

  // The same round trip for the brush, whose transparency is left as it starts, so the fill comes
  // back in pure red.
  c.Brush()->SetColor(kRed);
  c.Brush()->SetStyle(bsClear);
  c.FillRect(TRect{5, 20, 50, 40});
  EXPECT_TRUE(IsWhite(*bmp, 30, 30));
  c.Brush()->SetStyle(bsSolid);
  c.FillRect(TRect{5, 20, 50, 40});
  EXPECT_EQ(bmp->Canvas()->Pixels(30, 30), kRed);
}

// A corner ellipse larger than the rectangle takes the rectangle's size.
TEST_F(IECanvasTest, RoundRectClampsTheCorners) {
  auto big = WhiteBitmap();
  auto fitted = WhiteBitmap();
  for (TBitmap* bmp : {big.get(), fitted.get()}) {
    TIECanvas c(bmp->Canvas());
    c.Pen()->SetColor(kBlack);
    c.Brush()->SetColor(kRed);
    // The rectangle is 40 wide and 20 high, so a corner of 500 by 300 must give the same pixels as
    // one of 40 by 20.
    if (bmp == big.get())
      c.RoundRect(10, 10, 50, 30, 500, 300);
    else
      c.RoundRect(10, 10, 50, 30, 40, 20);
  }
  EXPECT_TRUE(SamePixels(*big, *fitted));
  // Nothing outside the rectangle's outline, rounded corners, painted middle.
  for (int32_t y = 0; y < 60; ++y) {
    for (int32_t x = 0; x < 60; ++x) {
      // The rectangle's edges are at 10, 50 and 10, 30. One pixel of slack around them leaves room
      // for the outline.
      if (x < 9 || x > 51 || y < 9 || y > 31) {
        ASSERT_TRUE(IsWhite(*big, x, y)) << x << "," << y;
      }
    }
  }
  // With corners of the full size the shape is an ellipse around (30, 20) with radii 20 and 10.
  // For (11, 11) that gives 0.95² + 0.9² = 1.71, more than 1, so the point lies outside.
  EXPECT_TRUE(IsWhite(*big, 11, 11));
  EXPECT_EQ(big->Canvas()->Pixels(30, 20), kRed);
  EXPECT_NE(big->Canvas()->Pixels(30, 10), kWhite);

  // No corner at all is a plain rectangle.
  auto square = WhiteBitmap();
  TIECanvas c(square->Canvas());
  c.Pen()->SetColor(kBlack);
  c.RoundRect(10, 10, 50, 30, 0, 0);
  // This pixel is painted only if the corner is square: with the large corners above, even (11,
  // 11) stayed white. The limit allows for a join that does not cover the pixel in full.
  EXPECT_LT(G(square->Canvas()->Pixels(10, 10)), 80);
  EXPECT_EQ(square->Canvas()->Pixels(10, 20), kBlack);
}

TEST_F(IECanvasTest, PolygonFillCoversTheInnerHalfOfTheOutline) {
  auto bmp = WhiteBitmap();
  TIECanvas c(bmp->Canvas());
  c.Pen()->SetColor(kBlue);
  // Six pixels centred on the edge at row 10 cover 7..13. Row 8 is in the outer half and stays
  // blue, row 12 is in the inner half and is hidden by the fill, and row 6 is beyond the outline.
  c.Pen()->SetWidth(6);
  c.Brush()->SetColor(kRed);
  const TPoint p[] = {{10, 10}, {40, 10}, {40, 40}, {10, 40}};
  c.Polygon(p);
  EXPECT_EQ(bmp->Canvas()->Pixels(25, 8), kBlue);  // outer half of the outline
  EXPECT_EQ(bmp->Canvas()->Pixels(25, 12), kRed);  // inner half, under the fill
  EXPECT_EQ(bmp->Canvas()->Pixels(42, 25), kBlue);
  EXPECT_TRUE(IsWhite(*bmp, 25, 6));
}

TEST_F(IECanvasTest, HatchBrushPaintsItsBackgroundWithItsOwnAlpha) {
  // Background alpha 0 lets the white bitmap show between the hatch lines, 255 paints blue there.
  for (int32_t back : {0, 255}) {
    auto bmp = WhiteBitmap();
    TIECanvas c(bmp->Canvas());
    c.Brush()->SetColor(kBlack);
    c.Brush()->SetStyle(bsCross);
    c.Brush()->SetBackColor(kBlue);
    c.Brush()->SetBackTransparency(back);
    c.FillRect(TRect{10, 10, 42, 42});
    int black = 0, white = 0, blue = 0;
    // Counts from 12 to 39, which is 28 by 28 pixels, to stay clear of the half-covered edges at
    // 10 and 41.
    for (int32_t y = 12; y < 40; ++y) {
      for (int32_t x = 12; x < 40; ++x) {
        const TColor p = bmp->Canvas()->Pixels(x, y);
        black += p == kBlack;
        white += p == kWhite;
        blue += p == kBlue;
      }
    }
    EXPECT_GT(black, 0);
    // The sum matches only if no pixel has a mixed colour, so hatch lines and background must not
    // be blended into each other.
    EXPECT_EQ(black + white + blue, 28 * 28);
    if (back == 0) {
      EXPECT_EQ(blue, 0);
    } else {
      EXPECT_EQ(white, 0);
    }
    // Hatch lines have to cover less than a third of the 784 pixels, which a solid black fill
    // would not pass.
    EXPECT_LT(black, 28 * 28 / 3);
  }
}

TEST_F(IECanvasTest, SmoothingModeSelectsPartialPixels) {
  auto count = [](TIECanvasSmoothingMode mode) {
    auto bmp = WhiteBitmap();
    TIECanvas c(bmp->Canvas());
    c.SetSmoothingMode(mode);
    EXPECT_EQ(c.SmoothingMode(), mode);
    c.Pen()->SetColor(kBlack);
    // The line goes 52 across and 32 down. Being neither straight nor diagonal, it crosses many
    // pixels off centre, and smoothing has to show as partly covered ones.
    c.DrawLine(3, 5, 55, 37);
    int partial = 0, black = 0;
    for (int32_t y = 0; y < 60; ++y) {
      for (int32_t x = 0; x < 60; ++x) {
        const TColor p = bmp->Canvas()->Pixels(x, y);
        partial += p != kWhite && p != kBlack;
        black += p == kBlack;
      }
    }
    return std::pair<int, int>{partial, black};
  };
  EXPECT_GT(count(iesmAntialias).first, 20);
  EXPECT_GT(count(iesmBestRenderingQuality).first, 20);
  for (TIECanvasSmoothingMode m : {iesmNone, iesmBestPerformance, iesmDefault}) {
    const auto [partial, black] = count(m);
    EXPECT_EQ(partial, 0) << int(m);
    // Without smoothing the line takes about one pixel for each of its 52 columns, so more than 40
    // black pixels show that it was really drawn.
    EXPECT_GT(black, 40) << int(m);
  }
  auto bmp = WhiteBitmap();
  // Smoothing is turned off by the second argument while the anti-aliased path stays selected.
  TIECanvas c(bmp->Canvas(), false, true);
  EXPECT_EQ(c.SmoothingMode(), iesmBestPerformance);
}

TEST_F(IECanvasTest, OtherPixelFormatsTakeTheBlend) {
  for (TPixelFormat pf : {pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf32bit}) {
    auto bmp = WhiteBitmap(40, 40, pf);
    TIECanvas c(bmp->Canvas());
    c.Brush()->SetColor(kBlack);
    c.FillRect(TRect{5, 5, 30, 30});
    // Black and white can be stored exactly in these formats, even with 1 bit, so no tolerance is
    // needed. The blended edge pixels are not compared.
    EXPECT_EQ(bmp->Canvas()->Pixels(15, 15), kBlack) << int(pf);
    EXPECT_TRUE(IsWhite(*bmp, 35, 35)) << int(pf);
    EXPECT_TRUE(IsWhite(*bmp, 15, 30)) << int(pf);
  }
  // Half-transparent red on a 16-bit target: within the format's precision.
  auto bmp = WhiteBitmap(20, 20, pf16bit);
  TIECanvas c(bmp->Canvas());
  c.Brush()->SetColor(kRed);
  c.Brush()->SetTransparency(128);
  c.FillRect(TRect{0, 0, 20, 20});
  const TColor p = bmp->Canvas()->Pixels(5, 5);
  // With 5 bits a channel moves in steps of about 8, hence the tolerance below, and full red may
  // read back as 31 * 8 = 248 rather than 255.
  EXPECT_GE(R(p), 240);
  EXPECT_NEAR(G(p), 127, 8);
  EXPECT_NEAR(B(p), 127, 8);
}

TEST_F(IECanvasTest, ClipViewportAndTransformsPlaceTheDrawing) {
  auto bmp = WhiteBitmap();
  // The clip is set while the origin is still at 0, so it ends at target column 25. The origin
  // then shifts the rectangle by 5, from 10..40 to 15..45.
  bmp->Canvas()->IntersectClipRect(TRect{0, 0, 25, 60});
  bmp->Canvas()->SetViewportOrg(TPoint{5, 0});
  TIECanvas c(bmp->Canvas());
  c.Brush()->SetColor(kRed);
  c.FillRect(TRect{10, 10, 40, 20});  // target columns 15.5 .. 44.5, clipped at 25
  // Origin and clip are put back first, because the reads below go through this same canvas and
  // mean target pixels.
  bmp->Canvas()->SetViewportOrg(TPoint{0, 0});
  bmp->Canvas()->SelectClipRgn(nullptr);
  EXPECT_TRUE(IsWhite(*bmp, 14, 15));
  EXPECT_EQ(bmp->Canvas()->Pixels(16, 15), kRed);
  EXPECT_EQ(bmp->Canvas()->Pixels(24, 15), kRed);
  EXPECT_TRUE(IsWhite(*bmp, 25, 15));

  auto moved = WhiteBitmap();
  auto direct = WhiteBitmap();
  {
    TIECanvas m(moved->Canvas());
    m.Brush()->SetColor(kRed);
    m.Translate(10, 20);
    m.FillRect(TRect{0, 0, 10, 10});
    m.ResetTransform();
    m.FillRect(TRect{40, 40, 50, 50});
    // A quarter turn clockwise about the origin, then moved into view.
    m.Translate(30, 0);
    // The later call acts on the points first: (x, y) turns into (-y, x) and then moves by 30. The
    // rectangle spans 0..10 by 0..5 between centres, so it lands on columns 25..30 and rows 0..10,
    // which is the third direct rectangle.
    m.Rotate(90);
    m.FillRect(TRect{0, 0, 11, 6});
    TIECanvas d(direct->Canvas());
    d.Brush()->SetColor(kRed);
    d.FillRect(TRect{10, 20, 20, 30});
    d.FillRect(TRect{40, 40, 50, 50});
    d.FillRect(TRect{25, 0, 31, 11});
  }
  EXPECT_TRUE(SamePixels(*moved, *direct, 2));
}

// Counter-clockwise from the start ray to the end ray, also for half turns.
TEST_F(IECanvasTest, ArcFollowsTheRays) {
  auto top = WhiteBitmap();
  auto bottom = WhiteBitmap();
  for (TBitmap* bmp : {top.get(), bottom.get()}) {
    TIECanvas c(bmp->Canvas());
    c.Pen()->SetColor(kBlack);
    c.Pen()->SetWidth(2);
    // The first pair of coordinates gives the start ray, the second the end ray. From right to
    // left counter-clockwise passes over the top, and with the rays swapped the arc passes through
    // the bottom.
    if (bmp == top.get())
      c.Arc(10, 10, 50, 50, 50, 30, 10, 30);
    else
      c.Arc(10, 10, 50, 50, 10, 30, 50, 30);
  }
  EXPECT_NE(top->Canvas()->Pixels(30, 10), kWhite);
  EXPECT_TRUE(IsWhite(*top, 30, 50));
  EXPECT_NE(bottom->Canvas()->Pixels(30, 50), kWhite);
  EXPECT_TRUE(IsWhite(*bottom, 30, 10));

  // The same ray twice is the whole ellipse, on both paths, wherever the
  // two points lie on it. (The anti-aliased arc's box reaches to X2 + 1 and
  // Y2 + 1, the plain one's to X2 - 1 and Y2 - 1.)
  for (bool aa : {true, false}) {
    // The end point lies on the same side as the start point at 60, twice nearer and once farther
    // out. Only its direction may count, not its distance.
    for (int32_t far : {50, 55, 70}) {
      auto whole = WhiteBitmap();
      TIECanvas c(whole->Canvas(), true, aa);
      c.Pen()->SetColor(kBlack);
      c.Pen()->SetWidth(2);
      c.Arc(10, 10, 50, 50, 60, 30, far, 30);
      const int32_t end = aa ? 51 : 49;
      for (TPoint p : {TPoint{30, 10}, TPoint{30, end}, TPoint{10, 30}, TPoint{end, 30}}) {
        EXPECT_NE(whole->Canvas()->Pixels(p.X, p.Y), kWhite) << aa << " " << far << " " << p.X << "," << p.Y;
      }
    }
  }

  // A quarter: from the right ray up to the top.
  auto quarter = WhiteBitmap();
  TIECanvas c(quarter->Canvas());
  c.Pen()->SetColor(kBlack);
  c.Pen()->SetWidth(2);
  // At 45 degrees a circle of radius 20 around (30, 30) is about 14 pixels away on both axes,
  // which gives (44, 16). The mirrored points (16, 16) and (44, 44) belong to other quarters and
  // must stay white.
  c.Arc(10, 10, 50, 50, 60, 30, 30, 0);
  EXPECT_NE(quarter->Canvas()->Pixels(44, 16), kWhite);
  EXPECT_TRUE(IsWhite(*quarter, 16, 16));
  EXPECT_TRUE(IsWhite(*quarter, 44, 44));
}

TEST_F(IECanvasTest, SavedHintBoxKeepsInsideTheBoundsAndSavesTheArea) {
  auto bmp = WhiteBitmap(200, 100);
  bmp->Canvas()->Brush()->SetColor(kBlue);
  bmp->Canvas()->FillRect(TRect{0, 0, 200, 100});
  TFont font;
  font.SetName("DejaVu Sans");
  font.SetHeight(-12);
  TBrush brush;
  brush.SetColor(kWhite);
  // The font has to be selected before measuring, as the expected box width is the text width plus
  // 12.
  const int32_t w = [&] {
    bmp->Canvas()->SetFont(&font);
    return bmp->Canvas()->TextWidth("Caption") + 12;
  }();
  struct Case {
    // In the last case the result is w - 10 - 1 - w = -11. Staying inside the bound therefore wins
    // over raising the position to 0.
    int32_t x, bound, expected;
  } cases[] = {
      {-5, 200, 0},                  // raised to 0
      {190, 200, 200 - 1 - w},       // kept inside the bounds
      {-5, w - 10, w - 10 - 1 - w},  // box wider than the room: the smaller
  };
  for (const Case& k : cases) {
    int32_t x = k.x, y = 10;
    std::unique_ptr<TBitmap> saved;
    // The bitmap is painted blue again because the previous case left its box on it.
    bmp->Canvas()->Brush()->SetColor(kBlue);
    bmp->Canvas()->FillRect(TRect{0, 0, 200, 100});
    IEDrawHintBoxSaved(bmp->Canvas(), x, y, "Caption", &font, &brush, saved, k.bound, 100, kWhite, kBlack);
    EXPECT_EQ(x, k.expected) << k.x << " " << k.bound;
    EXPECT_EQ(y, 10);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->Width(), w);
    EXPECT_EQ(saved->PixelFormat(), pf24bit);
    // With x at -11 part of the box lies off the bitmap, so the pixels are compared only for the
    // other cases.
    if (x >= 0) {
      // The same spot is read in both bitmaps: the saved copy starts at (x, y) and still has the
      // blue from before the box was drawn.
      EXPECT_EQ(saved->Canvas()->Pixels(w - 2, 8), kBlue);
      EXPECT_EQ(bmp->Canvas()->Pixels(x + w - 2, y + 8), kWhite);  // the box
    }
  }
}

TEST_F(IECanvasTest, TranslucentHintBoxBlendsOverTheBackground) {
  auto bmp = WhiteBitmap(200, 100);
  int32_t x = -20, y = -3;
  IEDrawHintBoxTranslucent(bmp->Canvas(), x, y, "Size", "A much longer size text");
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
  // Inside the box, left of the text: light yellow at half strength.
  TCanvas* cv = bmp->Canvas();
  // Selects a font to measure with, so that the box size can be worked out here: text size plus 12
  // each way, with the width taken from the longer text.
  cv->Font()->SetName("Arial");
  cv->Font()->SetSize(9);
  const int32_t h = cv->TextHeight("Size") + 12;
  const int32_t w = cv->TextWidth("A much longer size text") + 12;
  const TColor p = cv->Pixels(7, h - 3);
  EXPECT_EQ(R(p), 255);
  EXPECT_EQ(G(p), 255);
  // Yellow over white lowers blue alone, so this channel shows the strength of the blend.
  EXPECT_NEAR(B(p), 175, 6);
  // The wide text widens the box past the short caption.
  EXPECT_NE(cv->Pixels(w - 3, h - 3), kWhite);
  EXPECT_TRUE(IsWhite(*bmp, w + 1, h - 3));
}

}  // namespace

// Without smoothing a one-pixel pen line follows the platform's line rule
// on pixel centres: it draws its start point and leaves out its end point,
// in either direction, exactly as the wrapped canvas does.
TEST_F(IECanvasTest, UnsmoothedLineDrawsItsStartAndLeavesOutItsEnd) {
  struct Case {
    TPoint a, b;
  };
  const Case cases[] = {
      {{10, 50}, {110, 50}}, {{110, 50}, {10, 50}},  // horizontal
      {{60, 5}, {60, 95}},   {{60, 95}, {60, 5}},    // vertical
      {{10, 10}, {90, 90}},  {{90, 90}, {10, 10}},   // diagonal down
      {{10, 90}, {90, 10}},  {{90, 10}, {10, 90}},   // diagonal up
  };
  for (const Case& k : cases) {
    auto bmp = WhiteBitmap(120, 100);
    auto plain = WhiteBitmap(120, 100);
    for (TBitmap* b : {bmp.get(), plain.get()}) {
      // Smoothing is off for both bitmaps, and only the first uses the anti-aliased path.
      TIECanvas c(b->Canvas(), false, b == bmp.get());
      c.Pen()->SetColor(kBlack);
      c.Pen()->SetWidth(1);
      c.MoveTo(k.a.X, k.a.Y);
      c.LineTo(k.b.X, k.b.Y);
    }
    // Step direction as -1, 0 or 1 per axis. From (90, 10) to (10, 90) it is (-1, 1) with n = 80,
    // so steps 0..79 are painted and (10, 90) is left out.
    const int32_t dx = (k.b.X > k.a.X) - (k.b.X < k.a.X), dy = (k.b.Y > k.a.Y) - (k.b.Y < k.a.Y);
    const int32_t n = std::max(std::abs(k.b.X - k.a.X), std::abs(k.b.Y - k.a.Y));
    int32_t ink = 0;
    for (int32_t y = 0; y < 100; ++y)
      for (int32_t x = 0; x < 120; ++x) ink += !IsWhite(*bmp, x, y);
    // The count together with the loop below pins the line down: n pixels are painted in all, and
    // the n expected ones are black, so there is no stray ink.
    EXPECT_EQ(ink, n) << k.a.X << "," << k.a.Y << " to " << k.b.X << "," << k.b.Y;
    for (int32_t i = 0; i < n; ++i)
      EXPECT_EQ(bmp->Canvas()->Pixels(k.a.X + i * dx, k.a.Y + i * dy), kBlack)
          << k.a.X << "," << k.a.Y << " to " << k.b.X << "," << k.b.Y << " step " << i;
    EXPECT_TRUE(SamePixels(*bmp, *plain)) << k.a.X << "," << k.a.Y << " to " << k.b.X << "," << k.b.Y;
  }
}
