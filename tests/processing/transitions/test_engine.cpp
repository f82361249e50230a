// The transition engine's single frames, timing curves and own effects, the
// pan-zoom, and the processing component's preparation of two bitmaps.
#include <gtest/gtest.h>

#include "imaging/model/iebitmap.h"
#include "imaging/processing/proc.h"
#include "imaging/processing/transitionblit.h"
#include "imaging/processing/transitionengine.h"
#include "platform/core/exceptions.h"
#include "platform/graphics/blit.h"
#include "tests/processing/transitions/transfixture.h"

using namespace ie;
using namespace transtest;

namespace {

std::unique_ptr<TBitmap> Solid(int32_t W, int32_t H, uint8_t b, uint8_t g, uint8_t r) {
  auto bm = std::make_unique<TBitmap>(W, H, pf24bit);
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x) {
      uint8_t* p = bm->ScanLine(y) + 3 * x;
      p[0] = b, p[1] = g, p[2] = r;
    }
  return bm;
}

// The frames of one effect at the given progress values, in order.
std::vector<std::unique_ptr<TBitmap>> Frames(int32_t v, TBitmap& a, TBitmap& b, std::initializer_list<float> ps,
                                          TColor bg = 0) {
  TIETransitionEngine e(nullptr);
  e.SetTransition(static_cast<TIETransitionType>(v));
  e.SetBackground(bg);
  e.PrepareBitmap(&a, &b);
  std::vector<std::unique_ptr<TBitmap>> out;
  for (float p : ps) {
    out.push_back(std::make_unique<TBitmap>());
    e.CreateBitmap(p, out.back().get());
  }
  return out;
}

}  // namespace

TEST(TransitionEngine, TimingCurves) {
  struct Case {
    TIETransitionTiming t;
    int32_t steps[5];  // at 0, 250, 500, 750 and 1000 ms of 1000
  };
  const Case cases[] = {{iettLinear, {0, 256, 512, 768, 1024}},
                        {iettExponential, {6, 23, 82, 287, 1003}},
                        // Undefined at 0 (the logarithm of 0): the step starts at 0.
                        {iettLogarithmic, {0, 744, 886, 969, 1024}}};
  for (const Case& c : cases)
    for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(IETransitionStep(c.t, 250u * i, 1000), c.steps[i]) << c.t << " " << i;
  // Beyond the duration the step stays at 1024; a zero duration counts as 1.
  EXPECT_EQ(IETransitionStep(iettLinear, 5000, 1000), 1024);
  EXPECT_EQ(IETransitionStep(iettLinear, 1, 0), 1024);
  EXPECT_EQ(IETransitionStep(iettLogarithmic, 1, 1000), 0);  // ln(0.01) gives a negative step
}

TEST(TransitionEngine, ProgressToStep) {
  auto a = Picture(40, 30, false), b = Picture(40, 30, true);
  TIETransitionEngine e(nullptr);
  e.SetTransition(TIETransitionType(1));
  e.PrepareBitmap(a.get(), b.get());
  TBitmap out;
  const std::pair<float, int32_t> cases[] = {{-5, 0}, {50, 512}, {150, 1024}, {0.05f, 1}, {33.3f, 341}};
  for (const auto& [p, s] : cases) {
    e.CreateBitmap(p, &out);
    EXPECT_EQ(e.Step(), s) << p;
  }
  EXPECT_EQ(e.Frames(), 5);
  EXPECT_EQ(out.Width(), 40);
  EXPECT_EQ(out.PixelFormat(), pf24bit);
}

TEST(TransitionEngine, Blends) {
  auto a = Solid(8, 4, 10, 100, 201), b = Solid(8, 4, 31, 0, 255);
  // Cross dissolve at 512: the mean, rounded down.
  auto f = Frames(1, *a, *b, {50});
  EXPECT_EQ(At(*f[0], 3, 2), (Px{20, 50, 228}));
  // Fade out then in is the background at 512.
  f = Frames(4, *a, *b, {0, 50, 100}, 0x00405060);
  EXPECT_EQ(At(*f[0], 0, 0), (Px{10, 100, 201}));
  EXPECT_EQ(At(*f[1], 7, 3), (Px{0x40, 0x50, 0x60}));
  EXPECT_EQ(At(*f[2], 7, 3), (Px{31, 0, 255}));
}

TEST(TransitionEngine, WipesAndPushes) {
  auto a = Picture(64, 16, false), b = Picture(64, 16, true);
  // Wipe left to right 2 at 1024: the whole target; its line at x = W is
  // outside the frame. Wipe right to left 2 ends with the line at x = 0.
  auto f = Frames(6, *a, *b, {0, 100});
  EXPECT_TRUE(SamePixels(*f[1], *b));
  f = Frames(8, *a, *b, {0, 100});
  EXPECT_EQ(At(*f[1], 0, 5), (Px{0, 0, 255}));
  EXPECT_EQ(At(*f[1], 1, 5), At(*b, 1, 5));
  // Push left to right half way: the target's right half on the left.
  f = Frames(17, *a, *b, {0, 50, 100});
  EXPECT_TRUE(SamePixels(*f[0], *a));
  EXPECT_TRUE(SamePixels(*f[2], *b));
  for (int32_t x = 0; x < 64; x += 7) {
    EXPECT_EQ(At(*f[1], x, 9), x < 32 ? At(*b, x + 32, 9) : At(*a, x - 32, 9)) << x;
  }
}

TEST(TransitionEngine, PageFlipsAndCubes) {
  auto a = Picture(50, 20, false), b = Picture(50, 20, true);
  const std::initializer_list<float> ps = {0, 10, 30, 50, 60, 90, 100};
  auto one = Frames(186, *a, *b, ps), two = Frames(187, *a, *b, ps);
  auto rev = Frames(188, *a, *b, ps), rev2 = Frames(189, *a, *b, ps);
  for (size_t i = 0; i < one.size(); ++i) {
    EXPECT_TRUE(SamePixels(*one[i], *two[i])) << i;
    EXPECT_TRUE(SamePixels(*rev[i], *rev2[i])) << i;
  }
  for (int32_t v = 215; v <= 218; ++v) {
    auto f = Frames(v, *a, *b, {0, 50, 100}, 0x00FFFFFF);
    EXPECT_TRUE(SamePixels(*f[0], *a)) << v;
    EXPECT_TRUE(SamePixels(*f[2], *b)) << v;
  }
  // With a black background the cube's shading scales a face by its weight:
  // at 512 the shrinking source face of 215 has weight Round(512 + 256.67).
  auto white = Solid(40, 10, 255, 255, 255), black = Solid(40, 10, 0, 0, 0);
  auto f = Frames(215, *white, *black, {50}, 0);
  EXPECT_EQ(At(*f[0], 2, 5).r, (255 * 769) >> 10);
}

TEST(TransitionEngine, SoftWipesOnTinyFrames) {
  // Under 8 pixels the band would be 0 wide: it is 1 pixel.
  auto a = Solid(5, 3, 0, 0, 0), b = Solid(5, 3, 255, 255, 255);
  for (int32_t v = 219; v <= 222; ++v) {
    auto f = Frames(v, *a, *b, {0, 50, 100});
    EXPECT_TRUE(SamePixels(*f[0], *a)) << v;
    EXPECT_TRUE(SamePixels(*f[2], *b)) << v;
  }
}

TEST(TransitionEngine, RandomGridsRepeatTheirCells) {
  // Random big boxes: a cell shown at one frame stays shown at the next
  // (the grid's sequence is the same for the whole transition).
  auto a = Solid(60, 40, 0, 0, 0), b = Solid(60, 40, 255, 255, 255);
  auto f = Frames(185, *a, *b, {0, 30, 60, 100});
  int32_t shown30 = 0, shown60 = 0;
  for (int32_t y = 0; y < 40; ++y)
    for (int32_t x = 0; x < 60; ++x) {
      const bool s30 = At(*f[1], x, y).r == 255, s60 = At(*f[2], x, y).r == 255;
      shown30 += s30;
      shown60 += s60;
      if (s30) {
        EXPECT_TRUE(s60) << x << "," << y;
      }
    }
  EXPECT_GT(shown30, 0);
  EXPECT_GT(shown60, shown30);
  EXPECT_TRUE(SamePixels(*f[3], *b));
}

TEST(TransitionEngine, UnpreparedAndMismatchedInput) {
  // A target of another size is fitted to the source's; a 1 x 1 source
  // prepares nothing and frames keep their size.
  auto a = Picture(30, 20, false), b = Picture(45, 12, true);
  auto f = Frames(1, *a, *b, {100});
  EXPECT_EQ(f[0]->Width(), 30);
  EXPECT_EQ(f[0]->Height(), 20);
  auto tiny = Solid(1, 1, 1, 2, 3);
  f = Frames(5, *tiny, *b, {50});
  EXPECT_EQ(f[0]->Width(), 1);
  // iettNone prepares nothing.
  TIETransitionEngine e(nullptr);
  e.PrepareBitmap(a.get(), b.get());
  TBitmap out;
  e.CreateBitmap(50, &out);
  EXPECT_EQ(out.Width(), 0);
  // Without an owner, Run leaves the engine idle.
  e.SetTransition(TIETransitionType(1));
  e.SetSizes(10, 10);
  e.Run(true);
  EXPECT_FALSE(e.Running());
}

TEST(TransitionEngine, PanZoomClampsItsRectangle) {
  auto shot = Solid(100, 50, 0, 0, 0);
  TIEBitmap full(100, 50, ie24RGB);
  full.Fill(0xFFFFFF);
  TIETransitionEngine e(nullptr);
  e.SetTransition(iettPanZoom);
  e.SetBackground(0x000000FF);
  e.SetFullImage(&full);
  // Partly left of the image: moved to left 0, drawn 80 x 50 fitted and
  // centred in the cleared frame.
  e.SetStartRect(TRect{-20, 0, 60, 50});
  e.SetEndRect(TRect{-20, 0, 60, 50});
  e.PrepareBitmap(shot.get(), shot.get());
  TBitmap out;
  e.CreateBitmap(10, &out);
  EXPECT_EQ(At(out, 5, 25), (Px{0, 0, 255}));
  EXPECT_EQ(At(out, 10, 25), (Px{255, 255, 255}));
  EXPECT_EQ(At(out, 89, 25), (Px{255, 255, 255}));
  EXPECT_EQ(At(out, 90, 25), (Px{0, 0, 255}));
  // Taller than the image: cut to its height at top 0, 100 x 50 fills the
  // frame.
  e.SetStartRect(TRect{0, -10, 100, 70});
  e.SetEndRect(TRect{0, -10, 100, 70});
  e.PrepareBitmap(shot.get(), shot.get());
  e.CreateBitmap(10, &out);
  EXPECT_EQ(At(out, 0, 0), (Px{255, 255, 255}));
  EXPECT_EQ(At(out, 99, 49), (Px{255, 255, 255}));
}

TEST(TransitionProc, PreparesFramesOfTheLargerSize) {
  TRedarAzProc proc;
  TBitmap out;
  try {
    proc.CreateTransitionBitmap(50, &out);
    ADD_FAILURE() << "no exception";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Transition has not been prepared!");
  }
  auto a = Solid(200, 100, 0, 0, 255), b = Solid(100, 300, 255, 0, 0);
  proc.PrepareTransitionBitmapsEx(a.get(), b.get(), TIETransitionType(1), TRect{}, TRect{}, true, -1, -1, false,
                                  0x0000FF00, rfFastLinear, iettLinear);
  EXPECT_EQ(a->Width(), 200);
  EXPECT_EQ(a->Height(), 300);
  proc.CreateTransitionBitmap(0, &out);
  ASSERT_EQ(out.Width(), 200);
  ASSERT_EQ(out.Height(), 300);
  // The start centred on the background colour, the end likewise.
  EXPECT_EQ(At(out, 100, 50), (Px{0, 255, 0}));
  EXPECT_EQ(At(out, 100, 150), (Px{0, 0, 255}));
  EXPECT_EQ(At(out, 100, 249), (Px{0, 255, 0}));
  proc.CreateTransitionBitmap(100, &out);
  EXPECT_EQ(At(out, 10, 150), (Px{0, 255, 0}));
  EXPECT_EQ(At(out, 100, 10), (Px{255, 0, 0}));
  // A 1-bit picture becomes 24-bit on the way.
  TBitmap mono(20, 10, pf1bit), end(20, 10, pf24bit);
  proc.PrepareTransitionBitmaps(&mono, &end, TIETransitionType(1), 20, 10);
  EXPECT_EQ(mono.PixelFormat(), pf24bit);
}

// The transitions' own scaled copy gives the platform's StretchBlt pixels.
TEST(TransitionEngine, StretchMatchesThePlatform) {
  auto src = Picture(37, 23, false);
  struct Case {
    int32_t x, y, w, h, sx, sy, sw, sh;
  };
  const Case cases[] = {{0, 0, 37, 23, 0, 0, 37, 23},   {3, 2, 10, 7, 0, 0, 37, 23},  {-20, -5, 80, 40, 4, 3, 20, 11},
                        {5, 0, 12, 30, 0, 0, 37, 23},   {0, 4, 50, 9, 10, 2, 27, 21}, {30, 20, 25, 25, 0, 0, 9, 9},
                        {-3, -3, 3, 3, 0, 0, 37, 23}};
  for (bool halftone : {true, false})
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << halftone << " " << c.x << "," << c.y << " " << c.w << "x" << c.h);
      TBitmap a(40, 30, pf24bit), b(40, 30, pf24bit);
      IETransitionStretch(&a, c.x, c.y, c.w, c.h, src.get(), c.sx, c.sy, c.sw, c.sh, halftone);
      b.Canvas()->SetStretchBltMode(halftone ? HALFTONE : COLORONCOLOR);
      StretchBlt(b.Canvas(), c.x, c.y, c.w, c.h, src->Canvas(), c.sx, c.sy, c.sw, c.sh, SRCCOPY);
      EXPECT_TRUE(SamePixels(a, b));
    }
}

TEST(TransitionEngine, ParallelogramMatchesThePlatform) {
  auto src = Picture(37, 23, false);
  struct Case {
    TPoint p[3];
    int32_t sx, sy, sw, sh;
  };
  const Case cases[] = {{{{10, 8}, {40, 0}, {0, 30}}, 0, 0, 37, 23},  {{{0, 0}, {40, 0}, {0, 30}}, 0, 0, 37, 23},
                        {{{5, 5}, {20, 4}, {4, 20}}, 3, 2, 10, 9},    {{{-5, 3}, {45, -2}, {2, 40}}, 0, 0, 37, 23},
                        {{{20, 15}, {40, 0}, {0, 30}}, 0, 0, 37, 23}, {{{30, 2}, {2, 5}, {35, 28}}, 1, 1, 30, 20}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.p[0].X << "," << c.p[0].Y);
    TBitmap a(40, 30, pf24bit), b(40, 30, pf24bit);
    IETransitionPlg(&a, c.p, src.get(), c.sx, c.sy, c.sw, c.sh);
    PlgBlt(b.Canvas(), c.p, src->Canvas(), c.sx, c.sy, c.sw, c.sh);
    EXPECT_TRUE(SamePixels(a, b));
  }
}
