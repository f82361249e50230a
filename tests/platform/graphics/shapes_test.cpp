// Shapes drawn on small bitmaps, compared pixel by pixel.
#include <gtest/gtest.h>

#include <functional>

#include "platform/graphics/blit.h"
#include "tests/platform/graphics/helpers.h"

using namespace plat;
using namespace gtest_graphics;

namespace {

// One drawing and the picture it must give. The picture also sets the bitmap's size, so it needs
// at least one row, and rows of equal length.
struct ShapeCase {
  const char* name;
  std::function<void(TCanvas*)> draw;
  std::vector<std::string> expected;
};

// GoogleTest finds this function through the argument's namespace and prints the case name instead
// of the raw bytes of the struct.
void PrintTo(const ShapeCase& c, std::ostream* os) { *os << c.name; }

class Shapes : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(Shapes, ExactPixels) {
  const ShapeCase& c = GetParam();
  auto b = MakeBitmap(static_cast<int>(c.expected[0].size()), static_cast<int>(c.expected.size()));
  TCanvas* cv = b->Canvas();
  // Pen and brush start out the same black, so outline and fill cannot be told apart in the
  // picture. A case that wants to see only one of them clears the other in its draw function,
  // which runs after these lines.
  cv->Pen()->SetColor(clBlack);
  cv->Brush()->SetColor(clBlack);
  c.draw(cv);
  EXPECT_EQ(Picture(*b, clBlack), c.expected) << c.name;
}

const ShapeCase kCases[] = {
    {"horizontal line leaves out its end point",
     [](TCanvas* c) {
       c->MoveTo(1, 1);
       // Columns 1 to 4 are drawn, four pixels for a distance of four; the end column 5 stays
       // white.
       c->LineTo(5, 1);
     },
     {"......", ".####.", "......"}},
    {"line drawn backwards leaves out its end point",
     [](TCanvas* c) {
       c->MoveTo(5, 1);
       // The start is what counts, not the left side: columns 5 down to 2 are drawn and column 1
       // is left out, so the picture is shifted by one against the case before.
       c->LineTo(1, 1);
     },
     {"......", "..####", "......"}},
    {"diagonal line",
     [](TCanvas* c) {
       c->MoveTo(0, 0);
       c->LineTo(4, 4);
     },
     {"#....", ".#...", "..#..", "...#.", "....."}},
    {"vertical line",
     [](TCanvas* c) {
       c->MoveTo(2, 0);
       c->LineTo(2, 3);
     },
     {"..#..", "..#..", "..#..", "....."}},
    {"rectangle leaves out right and bottom",
     [](TCanvas* c) {
       c->Brush()->SetStyle(bsClear);
       // Right and bottom are exclusive, so the outline runs over columns 1 to 4 and rows 1 to 3.
       // The clear brush leaves the two inner pixels of row 2 white.
       c->Rectangle(1, 1, 5, 4);
     },
     {"......", ".####.", ".#..#.", ".####.", "......"}},
    {"filled rectangle", [](TCanvas* c) { c->Rectangle(1, 1, 4, 3); }, {".....", ".###.", ".###.", "....."}},
    {"rectangle without pen is one pixel smaller",
     [](TCanvas* c) {
       c->Pen()->SetStyle(psClear);
       // With the pen drawn this box would cover 4 x 3 pixels; without it the fill covers 3 x 2,
       // losing one more column on the right and one more row at the bottom.
       c->Rectangle(1, 1, 5, 4);
     },
     {"......", ".###..", ".###..", "......", "......"}},
    {"fill rect", [](TCanvas* c) { c->FillRect(Rect(1, 1, 4, 3)); }, {".....", ".###.", ".###.", "....."}},
    {"frame rect", [](TCanvas* c) { c->FrameRect(Rect(0, 0, 4, 4)); }, {"####.", "#..#.", "#..#.", "####.", "....."}},
    {"ellipse stays inside its box",
     [](TCanvas* c) { c->Ellipse(0, 0, 7, 7); },
     {"..###...", ".#####..", "#######.", "#######.", "#######.", ".#####..", "..###...", "........"}},
    {"ellipse outline",
     [](TCanvas* c) {
       c->Brush()->SetStyle(bsClear);
       // The clear brush is what makes the outline visible; with the black one this would be the
       // filled picture of the case before.
       c->Ellipse(0, 0, 7, 7);
     },
     {"..###...", ".#...#..", "#.....#.", "#.....#.", "#.....#.", ".#...#..", "..###...", "........"}},
    {"round rect",
     [](TCanvas* c) {
       c->Brush()->SetStyle(bsClear);
       // The last two arguments are the full width and height of the corner ellipse, so each
       // corner has a radius of 2 and loses just its outermost pixel.
       c->RoundRect(0, 0, 8, 6, 4, 4);
     },
     {".######.", "#......#", "#......#", "#......#", "#......#", ".######."}},
    {"polygon includes its outline",
     [](TCanvas* c) {
       const TPoint p[] = {{1, 1}, {4, 1}, {4, 3}, {1, 3}};
       // Unlike Rectangle, the given points are themselves on the outline: columns 1 to 4 and rows
       // 1 to 3 are all black, right and bottom included.
       c->Polygon(p);
     },
     {"......", ".####.", ".####.", ".####.", "......"}},
    {"arc: the outline pixels of the ellipse between the two rays (upper half)",
     [](TCanvas* c) { c->Arc(0, 0, 7, 7, 7, 3, 0, 3); },
     {"..###...", ".#...#..", "#.....#.", "........", "........", "........", "........", "........"}},
    {"pie: a quarter with its two radii",
     [](TCanvas* c) {
       c->Brush()->SetStyle(bsClear);
       // The two rays run from the centre through (7, 3) and (3, 0). Going counter-clockwise from
       // the first to the second covers the upper right quarter; swapping them would draw the
       // other three quarters.
       c->Pie(0, 0, 7, 7, 7, 3, 3, 0);
     },
     {"...##...", "...#.#..", "...#..#.", "...###..", "........", "........", "........", "........"}},
    {"wide pen centred on the line",
     [](TCanvas* c) {
       c->Pen()->SetWidth(3);
       // End caps apply to geometric pens. Width 3 covers one row on each side of row 2, and the
       // flat cap adds nothing past the ends, so the columns stay 1 to 4.
       c->Pen()->SetGeometric(true);
       c->Pen()->SetEndCap(pecFlat);
       c->MoveTo(1, 2);
       c->LineTo(5, 2);
     },
     {"......", ".####.", ".####.", ".####.", "......"}},
};

// Registers each table entry as a test of its own, so one wrong picture does not hide the others.
INSTANTIATE_TEST_SUITE_P(Table, Shapes, ::testing::ValuesIn(kCases));

TEST(Polygon, AlternateAndWindingDifferOnASelfCrossingStar) {
  // A five-pointed star: the centre pentagon is outside with ALTERNATE and
  // inside with WINDING.
  const TPoint star[] = {{10, 0}, {16, 19}, {0, 7}, {20, 7}, {4, 19}};
  auto alt = MakeBitmap(21, 21);
  auto win = MakeBitmap(21, 21);
  // The clear pen keeps the outline out of the comparison; what remains is the fill that the
  // polygon mode decides.
  for (TBitmap* b : {alt.get(), win.get()}) {
    b->Canvas()->Pen()->SetStyle(psClear);
    b->Canvas()->Brush()->SetColor(clBlack);
  }
  // Only this canvas is switched; the other one depends on ALTERNATE being the default mode.
  win->Canvas()->SetPolyFillMode(WINDING);
  alt->Canvas()->Polygon(star);
  win->Canvas()->Polygon(star);
  EXPECT_EQ(alt->Canvas()->Pixels(10, 11), clWhite);
  EXPECT_EQ(win->Canvas()->Pixels(10, 11), clBlack);
  // The points of the star are filled either way.
  EXPECT_EQ(alt->Canvas()->Pixels(10, 3), clBlack);
  EXPECT_EQ(win->Canvas()->Pixels(10, 3), clBlack);
  // The lines go twice around the centre, so WINDING adds the pentagon there to the five points,
  // which both modes fill.
  EXPECT_GT(Count(*win, clBlack), Count(*alt, clBlack));
}

TEST(Hatch, OpaqueAndTransparentBackground) {
  auto opaque = MakeBitmap(8, 8, pf24bit, clRed);
  auto clear = MakeBitmap(8, 8, pf24bit, clRed);
  for (TBitmap* b : {opaque.get(), clear.get()}) {
    b->Canvas()->Brush()->SetColor(clBlack);
    b->Canvas()->Brush()->SetStyle(bsHorizontal);
  }
  // This has to follow the hatch style set in the loop, because choosing that style makes the
  // background transparent again.
  opaque->Canvas()->SetBkMode(OPAQUE);
  opaque->Canvas()->SetBkColor(clWhite);
  opaque->Canvas()->FillRect(Rect(0, 0, 8, 8));
  clear->Canvas()->FillRect(Rect(0, 0, 8, 8));  // a hatch brush selects a transparent background
  for (int y = 0; y < 8; ++y) {
    // The single line of the horizontal hatch lies on row 3 of its 8 x 8 tile. The gaps show the
    // white background colour when opaque and the bitmap's own red when transparent.
    const TColor line = y == 3 ? clBlack : clWhite;
    EXPECT_EQ(opaque->Canvas()->Pixels(0, y), line) << y;
    EXPECT_EQ(clear->Canvas()->Pixels(0, y), y == 3 ? clBlack : clRed) << y;
  }
  EXPECT_EQ(Count(*opaque, clBlack), 8);
}

TEST(Hatch, EveryStyleHasItsLines) {
  // The bitmap is exactly one tile. The lines of the cross share one pixel, 8 + 8 - 1 = 15, while
  // two diagonals of an even-sized tile pass each other without a common pixel, giving 16.
  struct {
    TBrushStyle style;
    int blackPerTile;
  } cases[] = {{bsHorizontal, 8}, {bsVertical, 8}, {bsFDiagonal, 8},
               {bsBDiagonal, 8},  {bsCross, 15},   {bsDiagCross, 16}};
  for (auto& c : cases) {
    auto b = MakeBitmap(8, 8);
    b->Canvas()->Brush()->SetColor(clBlack);
    b->Canvas()->Brush()->SetStyle(c.style);
    b->Canvas()->FillRect(Rect(0, 0, 8, 8));
    EXPECT_EQ(Count(*b, clBlack), c.blackPerTile) << int(c.style);
  }
}

TEST(PenModes, XorTwiceRestoresAndNotInverts) {
  auto b = MakeBitmap(10, 10, pf24bit, clYellow);
  TCanvas* c = b->Canvas();
  c->Pen()->SetMode(pmXor);
  c->Pen()->SetColor(clBlue);
  const TPoint pts[] = {{0, 0}, {9, 9}, {9, 0}, {0, 9}};
  c->Polyline(pts);
  // Each pass must touch the start pixel just once, or the XOR would already have undone itself
  // here. Yellow 0x00FFFF with blue 0xFF0000 gives 0xFFFFFF.
  EXPECT_EQ(c->Pixels(0, 0), static_cast<TColor>(clYellow ^ clBlue));
  c->Polyline(pts);
  // The second pass hits the same pixels equally often, so every XOR cancels out and all 100
  // pixels are yellow again.
  EXPECT_EQ(Count(*b, clYellow), 100);

  c->Pen()->SetMode(pmNot);
  c->MoveTo(0, 5);
  c->LineTo(10, 5);
  // The mask drops the top byte that the complement sets, since a pixel value has only 24 colour
  // bits.
  EXPECT_EQ(c->Pixels(3, 5), static_cast<TColor>(~clYellow & 0xFFFFFF));
  EXPECT_EQ(c->Pixels(3, 4), clYellow);
}

TEST(PenModes, TheSixteenModesOnOnePixel) {
  // Pen 0x0F0F0F... on destination 0x00FF33 (R=0x33? no: 0x00BBGGRR).
  const uint32_t P = 0x0F0F0F, D = 0x33CC55, M = 0xFFFFFF;
  // The index is the numeric value of TPenMode, so the order of this table has to follow the order
  // of that enumeration. M cuts each complement to 24 bits. For example, P ^ D is 0x3CC35A and P &
  // ~D is 0x0C030A.
  const uint32_t expected[16] = {0,
                                 M,
                                 D,
                                 ~D & M,
                                 P,
                                 ~P & M,
                                 (P | ~D) & M,
                                 P & ~D & M,
                                 (~P | D) & M,
                                 ~P & D & M,
                                 P | D,
                                 ~(P | D) & M,
                                 P & D,
                                 ~(P & D) & M,
                                 P ^ D,
                                 ~(P ^ D) & M};
  for (int m = 0; m < 16; ++m) {
    auto b = MakeBitmap(2, 1, pf32bit, static_cast<TColor>(D));
    b->Canvas()->Pen()->SetColor(static_cast<TColor>(P));
    b->Canvas()->Pen()->SetMode(static_cast<TPenMode>(m));
    b->Canvas()->MoveTo(0, 0);
    // The line covers only pixel 0, as its end point is left out. Pixel 1 is the control that has
    // to keep the destination colour in every mode.
    b->Canvas()->LineTo(1, 0);
    EXPECT_EQ(static_cast<uint32_t>(b->Canvas()->Pixels(0, 0)), expected[m]) << m;
    EXPECT_EQ(static_cast<uint32_t>(b->Canvas()->Pixels(1, 0)), D) << m;
  }
}

TEST(DashedPen, DotsWithTransparentAndOpaqueGaps) {
  auto b = MakeBitmap(12, 2, pf24bit, clRed);
  TCanvas* c = b->Canvas();
  c->Pen()->SetStyle(psDot);
  c->Brush()->SetStyle(bsClear);  // transparent background: gaps untouched
  c->MoveTo(0, 0);
  c->LineTo(12, 0);
  // A dot is three pixels on and three off, so 12 pixels hold two full periods.
  EXPECT_EQ(Picture(*b, clBlack)[0], "###...###...");
  c->Brush()->SetStyle(bsSolid);
  c->Brush()->SetColor(clWhite);  // opaque white background fills the gaps
  c->MoveTo(0, 1);
  c->LineTo(12, 1);
  // Only white is looked for here: on the red bitmap, white pixels can come only from the gaps
  // being painted.
  EXPECT_EQ(Picture(*b, clWhite)[1], "...###...###");
}

TEST(FloodFill, SurfaceAndBorder) {
  auto b = MakeBitmap(9, 9);
  TCanvas* c = b->Canvas();
  // The frame needs a clear brush so that its inside stays white for the first fill to find.
  c->Brush()->SetStyle(bsClear);
  c->Rectangle(1, 1, 8, 8);  // black frame
  c->Brush()->SetStyle(bsSolid);
  c->Brush()->SetColor(clRed);
  // fsSurface spreads over connected pixels of the given colour. The 7 x 7 frame encloses 5 x 5 =
  // 25 white pixels and keeps the fill from the white ones outside.
  c->FloodFill(4, 4, clWhite, fsSurface);
  EXPECT_EQ(Count(*b, clRed), 25);  // the inside only
  EXPECT_EQ(c->Pixels(0, 0), clWhite);
  c->Brush()->SetColor(clLime);
  // fsBorder instead spreads until it meets the given colour, whatever lies inside, so the red
  // pixels turn lime. The 24 black frame pixels are the border and stay.
  c->FloodFill(4, 4, clBlack, fsBorder);
  EXPECT_EQ(Count(*b, clLime), 25);
  EXPECT_EQ(Count(*b, clBlack), 24);
}

TEST(Pixels, OutsideReadsInvalidAndWritesNothing) {
  auto b = MakeBitmap(3, 3);
  TCanvas* c = b->Canvas();
  EXPECT_EQ(c->Pixels(-1, 0), CLR_INVALID);
  // The first column past the right edge; valid columns are 0 to 2.
  EXPECT_EQ(c->Pixels(3, 0), CLR_INVALID);
  c->SetPixels(5, 5, clBlack);
  c->SetPixels(1, 1, clRed);
  EXPECT_EQ(c->Pixels(1, 1), clRed);
  // The write at (5, 5) must not land anywhere, so only the centre pixel is no longer white: 9 - 1
  // = 8.
  EXPECT_EQ(Count(*b, clWhite), 8);
}

TEST(Canvas, NoTargetRaises) {
  TCanvas c;
  // Without a bitmap behind it, the canvas must raise an error and not silently drop the drawing.
  EXPECT_THROW(c.FillRect(Rect(0, 0, 1, 1)), EInvalidOperation);
}

}  // namespace

namespace {

TEST(Lines, FarAwayEndPointsDrawTheSamePixelsQuickly) {
  // Every line is compared with the full walk of LineDDA; the end points lie
  // up to a hundred thousand pixels outside the 20 x 20 bitmap.
  const TPoint ends[][2] = {{{-100000, 3}, {100000, 17}},
                            {{100000, 17}, {-100000, 3}},
                            {{5, -90000}, {12, 90000}},
                            {{12, 90000}, {5, -90000}},
                            {{-50, -50}, {70, 70}},
                            {{3, 2}, {17, 9}},
                            {{17, 9}, {3, 2}},
                            {{-99999, 40000}, {99999, -39990}}};
  for (const auto& e : ends) {
    auto got = MakeBitmap(20, 20);
    got->Canvas()->MoveTo(e[0].X, e[0].Y);
    got->Canvas()->LineTo(e[1].X, e[1].Y);
    auto want = MakeBitmap(20, 20);
    LineDDA(e[0].X, e[0].Y, e[1].X, e[1].Y, [&](int32_t x, int32_t y) {
      // The check skips the calls for points off the bitmap, which are nearly all of the 200000
      // steps of the longest walks.
      if (x >= 0 && y >= 0 && x < 20 && y < 20) want->Canvas()->SetPixels(x, y, clBlack);
    });
    EXPECT_EQ(Picture(*got, clBlack), Picture(*want, clBlack)) << e[0].X << "," << e[0].Y;
  }
}

TEST(Lines, DashPhaseRunsOnOutsideTheTarget) {
  // A dotted line starting 3 pixels left of the bitmap shows its second dot first.
  auto b = MakeBitmap(6, 1);
  b->Canvas()->Pen()->SetStyle(psDot);
  b->Canvas()->Brush()->SetStyle(bsClear);
  b->Canvas()->MoveTo(-3, 0);
  // The pattern counts from the start point: the first dot takes columns -3 to -1, the gap 0 to 2
  // and the second dot 3 to 5. Starting it at the bitmap's edge instead would give "###...".
  b->Canvas()->LineTo(6, 0);
  EXPECT_EQ(Picture(*b, clBlack)[0], "...###");
}

TEST(Shapes, CurvesAndWideOutlines) {
  // A Bézier with its control points on the chord is the straight line.
  auto b = MakeBitmap(8, 3);
  b->Canvas()->Pen()->SetColor(clBlack);
  const TPoint bz[] = {{0, 1}, {2, 1}, {5, 1}, {7, 1}};
  b->Canvas()->PolyBezier(bz);
  // Only columns 0 to 6 are compared; the end point in column 7 is left open.
  EXPECT_EQ(Picture(*b, clBlack)[1].substr(0, 7), "#######");
  // A chord fills the cut-off part of the ellipse only.
  auto c = MakeBitmap(9, 9);
  c->Canvas()->Brush()->SetColor(clBlack);
  c->Canvas()->Pen()->SetColor(clBlack);
  c->Canvas()->Chord(0, 0, 9, 9, 9, 4, 0, 4);  // the upper half
  EXPECT_EQ(c->Canvas()->Pixels(4, 1), clBlack);
  EXPECT_EQ(c->Canvas()->Pixels(4, 7), clWhite);
  // A wide pen with square ends reaches half its width past the end points.
  auto w = MakeBitmap(12, 5);
  // The line itself covers columns 3 to 7. The square caps add half of the width 3 at each end,
  // from 1.5 to 9.5, so columns 2 to 9 are black.
  w->Canvas()->Pen()->SetExtStyle(PS_GEOMETRIC | PS_SOLID | PS_ENDCAP_SQUARE, 3, clBlack);
  w->Canvas()->MoveTo(3, 2);
  w->Canvas()->LineTo(8, 2);
  EXPECT_EQ(Picture(*w, clBlack),
            (std::vector<std::string>{"............", "..########..", "..########..", "..########..", "............"}));
  // An outline much larger than the bitmap leaves its inside unpainted.
  auto big = MakeBitmap(10, 10);
  big->Canvas()->Brush()->SetStyle(bsClear);
  // With a radius of 1000 around the origin, the outline passes far outside the 10 x 10 bitmap,
  // and so do all edges of the round rectangle below. Any black pixel would be a clipped outline
  // wrongly drawn along the bitmap's edge.
  big->Canvas()->Ellipse(-1000, -1000, 1000, 1000);
  big->Canvas()->RoundRect(-50, -50, 60, 60, 10, 10);
  EXPECT_EQ(Count(*big, clBlack), 0);
}

TEST(Text, ExtTextOutClipsToItsRectangle) {
  auto b = MakeBitmap(60, 20);
  TCanvas* c = b->Canvas();
  c->Font()->SetName("DejaVu Sans");
  c->Font()->SetHeight(-14);
  c->Font()->SetColor(clBlack);
  c->Brush()->SetColor(clRed);
  // The text is much wider than the 12 columns of the rectangle, so without clipping the glyphs
  // would reach the white part checked below.
  c->TextRect(Rect(0, 0, 12, 20), 0, 0, "Clipped text");
  for (int y = 0; y < 20; ++y)
    for (int x = 12; x < 60; ++x) ASSERT_EQ(c->Pixels(x, y), clWhite) << x << "," << y;
  EXPECT_EQ(c->Pixels(11, 19), clRed);  // the rectangle is filled first
}

}  // namespace

TEST(PenLines, DrawTheStartPointAndLeaveOutTheEnd) {
  // One-pixel pen lines on a sheet larger than the small pictures above, in
  // both directions: every pixel from the start up to (not including) the
  // end, and nothing else. Straight and 45-degree lines have exactly one
  // right answer.
  struct Case {
    TPoint a, b;
  };
  const Case cases[] = {
      {{10, 50}, {110, 50}}, {{110, 50}, {10, 50}},  // horizontal
      {{60, 5}, {60, 95}},   {{60, 95}, {60, 5}},    // vertical
      {{10, 10}, {90, 90}},  {{90, 90}, {10, 10}},   // diagonal down
      {{10, 90}, {90, 10}},  {{90, 10}, {10, 90}},   // diagonal up
      {{0, 0}, {199, 0}},    {{199, 99}, {0, 99}},   // along the edges
  };
  for (const Case& c : cases) {
    auto b = MakeBitmap(200, 100);
    TCanvas* cv = b->Canvas();
    cv->Pen()->SetColor(clBlack);
    cv->Pen()->SetWidth(1);
    cv->MoveTo(c.a.X, c.a.Y);
    cv->LineTo(c.b.X, c.b.Y);
    // The direction on each axis as -1, 0 or 1, from two comparisons of which at most one is true.
    const int32_t dx = (c.b.X > c.a.X) - (c.b.X < c.a.X), dy = (c.b.Y > c.a.Y) - (c.b.Y < c.a.Y);
    // The number of pixels is the longer of the two distances. For (110, 50) to (10, 50) it is 100
    // with dx = -1, so columns 110 down to 11 are expected. One step on each axis per pixel is
    // right only because all cases are straight or at 45 degrees.
    const int32_t n = std::max(std::abs(c.b.X - c.a.X), std::abs(c.b.Y - c.a.Y));
    std::vector<std::string> want(100, std::string(200, '.'));
    for (int32_t i = 0; i < n; ++i) want[c.a.Y + i * dy][c.a.X + i * dx] = '#';
    const std::vector<std::string> got = Picture(*b, clBlack);
    for (int32_t y = 0; y < 100; ++y)
      EXPECT_EQ(got[y], want[y]) << "(" << c.a.X << "," << c.a.Y << ")-(" << c.b.X << "," << c.b.Y << ") row " << y;
    // The pen still moves to the end point although that pixel is not drawn, so a following line
    // starts there and fills it.
    EXPECT_EQ(cv->PenPos(), c.b);
  }
}
