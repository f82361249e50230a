// The region builders of the transitions: shapes fitted into boxes, the
// rectangle list, the fan, the bands and the progress size.
#include <gtest/gtest.h>

#include "imaging/processing/transitionshapes.h"
#include "tests/processing/transitions/transfixture.h"

using namespace ie;

namespace {

TRect Box(const TRegion& r) { return r.Bounds(); }

}  // namespace

TEST(TransitionShapes, ShapesFitTheirBoxes) {
  // A star in a 200 x 100 box lies in the 100 x 100 square from x = 50.
  const TRect star = Box(CreateCanvasShapeRegion(rsStar5, 0, 0, 200, 100));
  EXPECT_GE(star.Left, 50);
  EXPECT_LE(star.Right, 150);
  EXPECT_LE(star.Top, 2);  // the sharp tip covers no pixel centre
  EXPECT_LE(star.Bottom, 100);
  EXPECT_GE(star.Right - star.Left, 95);
  // The bolt keeps a tall box and is narrowed to a square in a wide one.
  const TRect tall = Box(CreateCanvasShapeRegion(rsLightning, 0, 0, 100, 200));
  EXPECT_GT(tall.Bottom - tall.Top, 190);
  EXPECT_GT(tall.Right - tall.Left, 90);
  const TRect wide = Box(CreateCanvasShapeRegion(rsLightning, 0, 0, 200, 100));
  EXPECT_GE(wide.Left, 50);
  EXPECT_LE(wide.Right, 150);
  // The cross in 100 x 100: 75 wide from x = 12, bars 15 thick, the
  // crossbar at y = 28.
  const TRegion cross = CreateCanvasShapeRegion(rsCross, 0, 0, 100, 100);
  EXPECT_EQ(Box(cross), (TRect{12, 0, 87, 100}));
  EXPECT_TRUE(cross.Contains(12, 28));
  EXPECT_TRUE(cross.Contains(12, 42));
  EXPECT_FALSE(cross.Contains(12, 27));
  EXPECT_FALSE(cross.Contains(12, 43));
  EXPECT_TRUE(cross.Contains(42, 0));  // the upright: 12 + (75 - 15) / 2 = 42 to 57
  EXPECT_FALSE(cross.Contains(41, 0));
  EXPECT_TRUE(cross.Contains(56, 99));
  EXPECT_FALSE(cross.Contains(57, 99));
  // Mirrored arrows point to their corners.
  EXPECT_TRUE(CreateCanvasShapeRegion(rsArrowTopLeft, 0, 0, 100, 100).Contains(1, 1));
  EXPECT_TRUE(CreateCanvasShapeRegion(rsArrowBottomRight, 0, 0, 100, 100).Contains(98, 98));
  EXPECT_FALSE(CreateCanvasShapeRegion(rsArrowBottomRight, 0, 0, 100, 100).Contains(1, 1));
  // Unknown codes give no region.
  EXPECT_TRUE(CreateCanvasShapeRegion(16, 0, 0, 100, 100).Empty());
  EXPECT_TRUE(CreateCanvasShapeRegion(rsOwnShape, 0, 0, 100, 100).Empty());
  // The heart fills its middle and leaves the top centre notch and the
  // bottom corners open.
  const TRegion heart = CreateCanvasShapeRegion(rsHeart, 0, 0, 100, 100);
  EXPECT_TRUE(heart.Contains(50, 50));
  EXPECT_TRUE(heart.Contains(25, 25));
  EXPECT_FALSE(heart.Contains(2, 97));
  EXPECT_FALSE(heart.Contains(97, 97));
}

TEST(TransitionShapes, ComplexRegion) {
  TComplexRegion cr;
  EXPECT_TRUE(cr.CreateRegion().Empty());
  for (int32_t i = 0; i < 501; ++i) cr.AddRect(i, 0, i + 1, 1);
  EXPECT_EQ(cr.Capacity(), 1000);
  EXPECT_EQ(cr.Count(), 501);
  EXPECT_EQ(cr.CreateRegion().Bounds(), (TRect{0, 0, 501, 1}));
  // Rectangles turned inside out (a ragged shred's start) add nothing.
  TComplexRegion bad;
  bad.AddRect(10, 0, 5, 4);
  bad.AddRect(0, 0, 2, 2);
  EXPECT_EQ(bad.CreateRegion(), CreateRectRgn(0, 0, 2, 2));
  cr.Clear();
  EXPECT_EQ(cr.Capacity(), 0);
  EXPECT_TRUE(cr.CreateRegion().Empty());
}

TEST(TransitionShapes, FanAndRotation) {
  // Count 0 works as 1: the centre and one point, no area.
  EXPECT_TRUE(CreateFanRegion(50, 50, 40, 0, 1, 0).Empty());
  // A quarter fan from 12 o'clock clockwise covers the upper right.
  const TRegion q = CreateFanRegion(50, 50, 40, -1.5707963, 0, 64);
  EXPECT_TRUE(q.Contains(60, 40));
  EXPECT_FALSE(q.Contains(40, 40));
  EXPECT_FALSE(q.Contains(60, 60));
  TPoint p[2] = {{10, 0}, {0, 0}};
  RotatePolygon(p, 0, 0, 1.5707963267948966);
  EXPECT_EQ(p[0], (TPoint{0, 10}));
  EXPECT_EQ(p[1], (TPoint{0, 0}));
  EXPECT_EQ(PolarPoint(TPoint{10, 10}, 5, 90), (TPoint{15, 10}));
  EXPECT_EQ(PolarPoint(TPoint{10, 10}, 5, 0), (TPoint{10, 5}));
}

TEST(TransitionShapes, Bands) {
  const int32_t W = 100, H = 60;
  const TRegion whole = CreateRectRgn(0, 0, W, H);
  // Nothing at A = 0; everything at A = 2W, for every kind.
  for (int32_t kind = 1; kind <= 5; ++kind) {
    SCOPED_TRACE(kind);
    EXPECT_TRUE((CreateBarsRegion(0, 0, W, H, kind, 0) & whole).Empty());
    if (kind != 3) {
      EXPECT_EQ(CreateBarsRegion(2 * W, 0, W, H, kind, 0) & whole, whole);
      EXPECT_EQ(CreateBarsRegion(0, 2 * H, W, H, 0, kind) & whole, whole);
    }
  }
  EXPECT_EQ(CreateBarsRegion(W, 0, W, H, 3, 0) & whole, whole);
  // Half way, kind 1 has filled every other band from the right.
  const TRegion half = CreateBarsRegion(W, 0, W, H, 1, 0);
  EXPECT_TRUE(half.Contains(0, 0));
  EXPECT_FALSE(half.Contains(0, 3));  // n = 60 / 50 + 1 = 2: rows 2, 3 come later
  TIETransitionRandom rand;
  EXPECT_EQ(CreateShredsRegion(W, H, W, H, 1, 2, rand) & whole, whole);
  EXPECT_EQ(CreateSpeckledRegion(W, H, W, H, 2, 1, rand) & whole, whole);
  // Half way the shredded edge is ragged: some rows longer than others.
  const TRegion shreds = CreateShredsRegion(W / 2, 0, W, H, 2, 0, rand);
  int32_t shortest = W, longest = 0;
  for (int32_t y = 0; y < H; ++y) {
    int32_t len = 0;
    while (len < W && shreds.Contains(len, y)) ++len;
    shortest = std::min(shortest, len);
    longest = std::max(longest, len);
  }
  EXPECT_LT(shortest, longest);
  EXPECT_GE(shortest, W / 2 - W / 10);
  EXPECT_LE(longest, W / 2 + W / 10);
}

TEST(TransitionShapes, ProgressSize) {
  struct Case {
    TRect r;
    int32_t p, W, H, w, h;
  };
  const Case cases[] = {{{0, 0, 640, 480}, 50, 640, 480, 320, 240},
                        {{0, 0, 480, 640}, 50, 480, 640, 240, 320},
                        {{0, 0, 100, 30}, 0, 100, 30, 0, 0},
                        {{0, 0, 100, 30}, 100, 100, 30, 100, 30},
                        {{0, 0, 0, 0}, 50, 0, 0, 0, 0}};
  for (const Case& c : cases) {
    int32_t W, H, w, h;
    CalcProgressSize(c.r, c.p, W, H, w, h);
    EXPECT_EQ(W, c.W);
    EXPECT_EQ(H, c.H);
    EXPECT_EQ(w, c.w);
    EXPECT_EQ(h, c.h);
  }
}

// Skipping draws leaves the generator where as many draws would, for counts
// around the bits of the jump.
TEST(TransitionShapes, RandomSkipMatchesDraws) {
  for (uint32_t seed : {0u, 1u, 0x9e3779b9u}) {
    for (uint64_t count : {0ull, 1ull, 2ull, 3ull, 255ull, 256ull, 1000ull, 65537ull}) {
      TIETransitionRandom drawn{seed}, skipped{seed};
      for (uint64_t i = 0; i < count; ++i) drawn.Next(100);
      skipped.Skip(count);
      EXPECT_EQ(skipped.Seed, drawn.Seed) << seed << " " << count;
    }
  }
}

// The roll of the unroll effects: the source strip lands mirrored exactly in
// the destination rectangle, first column last, and nothing is drawn beside
// it (a destination one pixel wider on each side would stretch the strip
// over two columns of the old picture).
TEST(TransitionShapes, MirrorStaysInItsRectangle) {
  using transtest::At;
  using transtest::Px;
  const auto src = transtest::Picture(10, 6, false);
  for (const bool horizontal : {true, false}) {
    TBitmap frame(20, 12, pf24bit);
    frame.Canvas()->Brush()->SetColor(clBlack);
    frame.Canvas()->FillRect(TRect{0, 0, 20, 12});
    const TRect dest{5, 3, 15, 9};
    MirrorStretchDraw(frame.Canvas(), dest, src.get(), TRect{0, 0, 10, 6}, horizontal, !horizontal);
    for (int32_t y = 0; y < 12; ++y)
      for (int32_t x = 0; x < 20; ++x) {
        const bool inside = x >= dest.Left && x < dest.Right && y >= dest.Top && y < dest.Bottom;
        if (!inside) {
          EXPECT_EQ(At(frame, x, y), (Px{0, 0, 0})) << horizontal << " " << x << "," << y;
          continue;
        }
        const int32_t sx = horizontal ? 9 - (x - dest.Left) : x - dest.Left;
        const int32_t sy = horizontal ? y - dest.Top : 5 - (y - dest.Top);
        EXPECT_EQ(At(frame, x, y), At(*src, sx, sy)) << horizontal << " " << x << "," << y;
      }
  }
}
