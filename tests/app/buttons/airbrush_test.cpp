#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "app/controls/jvairbrush.h"
#include "tests/app/buttons/kit_helpers.h"
#include "tests/support/testdata.h"

namespace hair {
namespace {

using test::Px;

constexpr int32_t kSide = 40;

// The picture of airbrush_expected.py.
std::unique_ptr<TBitmap> Background(TPixelFormat F = pf24bit) {
  auto b = std::make_unique<TBitmap>(kSide, kSide, F);
  for (int32_t y = 0; y < kSide; ++y)
    for (int32_t x = 0; x < kSide; ++x)
      b->Canvas()->SetPixels(x, y,
                             RGB((x * 37 + y * 11) % 256, (x * 5 + y * 71 + 3) % 256, (x * 13 + y * 3 + 128) % 256));
  return b;
}

// The square dab blended into a picture, against the same computation done
// with numpy (airbrush_expected.py; keep the two tables alike).
TEST(JvAirBrush, SquareBlendsMatchNumpy) {
  struct Case {
    int32_t Size, Intensity;
    TColor Color;
    int32_t X, Y;
  };
  const Case cases[] = {
      {20, 50, RGB(255, 0, 128), 20, 20}, {7, 33, RGB(10, 200, 77), 3, 5}, {2, 100, RGB(1, 2, 3), 30, 30},
      {15, 1, RGB(0, 0, 0), 38, 38},      {10, 50, RGB(0, 0, 0), 12, 25},  {12, 77, RGB(254, 254, 254), 5, 30},
      {1, 100, RGB(0, 0, 0), 20, 20},
  };
  std::ifstream in(testsupport::TestDataFile("app/buttons/airbrush_expected.bin"), std::ios::binary);
  ASSERT_TRUE(in) << "missing expected data";
  const std::vector<uint8_t> expected((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(expected.size(), std::size(cases) * kSide * kSide * 3);
  size_t at = 0;
  for (const Case& c : cases) {
    auto b = Background();
    TjvAirBrush brush;
    brush.SetShape(absSquare);
    brush.SetSize(c.Size);
    brush.SetIntensity(c.Intensity);
    brush.SetColor(c.Color);
    brush.Draw(b->Canvas(), c.X, c.Y);
    int differing = 0;
    for (int32_t y = 0; y < kSide; ++y)
      for (int32_t x = 0; x < kSide; ++x, at += 3) {
        const TColor want = RGB(expected[at], expected[at + 1], expected[at + 2]);
        if (Px(*b, x, y) != want && differing++ < 3)
          ADD_FAILURE() << "size " << c.Size << " at (" << x << ", " << y << "): " << std::hex << Px(*b, x, y)
                        << " != " << want;
      }
    EXPECT_EQ(differing, 0) << "size " << c.Size << " intensity " << c.Intensity;
  }
}

// Each shape at full intensity on white: exactly the colour, and only
// inside the shape.
TEST(JvAirBrush, ShapesAtSizeTwenty) {
  struct Case {
    TAirBrushShape Shape;
    TRect Box;  // the filled pixels of a rectangular shape, dab coordinates
  };
  const Case boxes[] = {
      {absSquare, Rect(0, 0, 19, 19)},
      // The rectangle (0, 5, 19, 14) filled without outline.
      {absHorizontal, Rect(0, 5, 18, 13)},
      {absVertical, Rect(5, 0, 13, 18)},
  };
  const TColor ink = RGB(12, 34, 56);
  auto stamp = [&](TAirBrushShape Shape) {
    auto b = test::Filled(kSide, kSide, clWhite);
    TjvAirBrush brush;
    brush.SetSize(20);
    brush.SetIntensity(100);
    brush.SetColor(ink);
    brush.SetShape(Shape);
    brush.Draw(b->Canvas(), 20, 20);  // Left = Top = 10
    for (int32_t y = 0; y < kSide; ++y)
      for (int32_t x = 0; x < kSide; ++x) {
        const TColor c = Px(*b, x, y);
        EXPECT_TRUE(c == ink || c == clWhite) << Shape << " at " << x << "," << y;
      }
    return b;
  };
  for (const Case& c : boxes) {
    auto b = stamp(c.Shape);
    for (int32_t y = 0; y < kSide; ++y)
      for (int32_t x = 0; x < kSide; ++x) {
        const bool inside =
            x >= 10 + c.Box.Left && x < 10 + c.Box.Right && y >= 10 + c.Box.Top && y < 10 + c.Box.Bottom;
        ASSERT_EQ(Px(*b, x, y) == ink, inside) << c.Shape << " at " << x << "," << y;
      }
  }
  // The slashes: one run per row, S div 4 = 5 pixels long give or take the
  // edge pixels, marching right (left slash) or left (right slash).
  for (const TAirBrushShape shape : {absLeftSlash, absRightSlash}) {
    auto b = stamp(shape);
    int32_t last = shape == absLeftSlash ? -1 : 99;
    for (int32_t y = 10; y < 29; ++y) {
      int32_t first = -1, len = 0;
      for (int32_t x = 10; x < 30; ++x)
        if (Px(*b, x, y) == ink) {
          if (first < 0) first = x;
          EXPECT_EQ(x, first + len) << "one run per row, row " << y;
          ++len;
        }
      EXPECT_GE(len, 4) << shape << " row " << y;
      EXPECT_LE(len, 6) << shape << " row " << y;
      if (shape == absLeftSlash)
        EXPECT_GE(first, last);
      else
        EXPECT_LE(first, last);
      last = first;
    }
  }
  // The round dab: the inscribed ellipse, symmetric, corners left out.
  auto round = stamp(absRound);
  EXPECT_EQ(Px(*round, 20, 20), ink);
  EXPECT_EQ(Px(*round, 10, 10), clWhite);
  EXPECT_EQ(Px(*round, 10, 20), ink);
  EXPECT_EQ(Px(*round, 20, 10), ink);
  for (int32_t y = 10; y < 30; ++y)
    for (int32_t x = 10; x < 30; ++x) EXPECT_EQ(Px(*round, x, y), Px(*round, 39 - x, y)) << x << "," << y;
}

TEST(JvAirBrush, OddSizesCentreEvenSizesLeanLeftAndUp) {
  struct Case {
    int32_t Size;
    int32_t First, Last;  // filled columns (and rows) of a square at x = y = 10
  };
  // Left = 10 - Size div 2; a square without outline fills Size - 1 pixels.
  const Case cases[] = {{5, 8, 11}, {4, 8, 10}, {3, 9, 10}, {2, 9, 9}};
  for (const Case& c : cases) {
    auto b = test::Filled(20, 20, clWhite);
    TjvAirBrush brush;
    brush.SetShape(absSquare);
    brush.SetSize(c.Size);
    brush.SetIntensity(100);
    brush.Draw(b->Canvas(), 10, 10);
    const TRect ink = test::InkBox(*b, Rect(0, 0, 20, 20), clWhite);
    EXPECT_EQ(ink, Rect(c.First, c.First, c.Last + 1, c.Last + 1)) << c.Size;
  }
}

TEST(JvAirBrush, WhiteChangesNothingAndWhiteResultsAreNotDrawn) {
  // A white brush: the mask is all white, nothing changes.
  auto b = Background();
  auto before = Background();
  TjvAirBrush brush;
  brush.SetSize(20);
  brush.SetIntensity(100);
  brush.SetColor(clWhite);
  brush.Draw(b->Canvas(), 20, 20);
  for (int32_t y = 0; y < kSide; ++y)
    for (int32_t x = 0; x < kSide; ++x) ASSERT_EQ(Px(*b, x, y), Px(*before, x, y));
  // On a 32-bit target the fourth byte shows which pixels were written: a
  // blend that comes out pure white is left out.
  auto t = test::Filled(8, 8, clWhite, pf32bit);
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < 8; ++x) t->ScanLine(y)[x * 4 + 3] = 0x5A;
  t->Canvas()->SetPixels(3, 3, RGB(200, 200, 200));
  brush.SetColor(RGB(254, 254, 254));
  brush.SetIntensity(1);  // 0.99 * 255 + 0.01 * 254 rounds to 255
  brush.SetShape(absSquare);
  brush.SetSize(6);
  brush.Draw(t->Canvas(), 4, 4);
  EXPECT_EQ(t->ScanLine(1)[1 * 4 + 3], 0x5A) << "a white result is not drawn";
  // 0.99 * 200 + 0.01 * 254 = 200.54 is drawn.
  EXPECT_EQ(Px(*t, 3, 3), RGB(201, 201, 201));
  EXPECT_NE(t->ScanLine(3)[3 * 4 + 3], 0x5A);
}

TEST(JvAirBrush, SettersKeepTheirRanges) {
  TjvAirBrush brush;
  EXPECT_EQ(brush.Size(), 40);
  EXPECT_EQ(brush.Intensity(), 10);
  EXPECT_EQ(brush.Color(), clBlack);
  EXPECT_EQ(brush.Shape(), absRound);
  for (const int32_t v : {21, 0, -1, 40}) {
    brush.SetSize(v);
    EXPECT_EQ(brush.Size(), 40) << v;
  }
  for (const int32_t v : {0, 101, -5}) {
    brush.SetIntensity(v);
    EXPECT_EQ(brush.Intensity(), 10) << v;
  }
  brush.SetSize(1);
  brush.SetIntensity(100);
  EXPECT_EQ(brush.Size(), 1);
  EXPECT_EQ(brush.Intensity(), 100);
  brush.SetSize(20);
  brush.SetIntensity(1);
  EXPECT_EQ(brush.Size(), 20);
  EXPECT_EQ(brush.Intensity(), 1);
}

// The six shapes at sizes 20 and 7, by eye once.
TEST(JvAirBrush, GoldenShapes) {
  auto sheet = test::Filled(6 * 26, 2 * 26, RGB(255, 255, 200));
  for (int shape = 0; shape < 6; ++shape)
    for (int row = 0; row < 2; ++row) {
      TjvAirBrush brush;
      brush.SetShape(static_cast<TAirBrushShape>(shape));
      brush.SetSize(row == 0 ? 20 : 7);
      brush.SetIntensity(row == 0 ? 100 : 60);
      brush.SetColor(RGB(160, 0, 80));
      brush.Draw(sheet->Canvas(), 13 + shape * 26, 13 + row * 26);
    }
  test::ExpectGolden(*sheet, "airbrush");
}

}  // namespace
}  // namespace hair
