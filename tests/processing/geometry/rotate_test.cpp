#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>

#include "imaging/model/threadpool.h"
#include "imaging/routines/rotate.h"
#include "tests/support/bitmap_patterns.h"

using namespace ie;
using namespace ie::test;

namespace {

// Where target pixel (x, y) of a quarter or half turn comes from.
void SourceOf(int kind, int32_t W, int32_t H, int32_t x, int32_t y, int32_t& sx, int32_t& sy) {
  if (kind == 90) {  // counter-clockwise
    sx = W - 1 - y;
    sy = x;
  } else if (kind == -90) {  // clockwise
    sx = y;
    sy = H - 1 - x;
  } else if (kind == 180) {
    sx = W - 1 - x;
    sy = H - 1 - y;
  } else {
    sx = x;
    sy = y;
  }
}

void ExpectTurned(TIEBitmap* src, TIEBitmap* dst, int kind) {
  const int32_t W = src->Width(), H = src->Height();
  const bool quarter = kind == 90 || kind == -90;
  ASSERT_EQ(dst->Width(), quarter ? H : W);
  ASSERT_EQ(dst->Height(), quarter ? W : H);
  ASSERT_EQ(dst->PixelFormat(), src->PixelFormat());
  for (int32_t y = 0; y < dst->Height(); ++y)
    for (int32_t x = 0; x < dst->Width(); ++x) {
      int32_t sx, sy;
      SourceOf(kind, W, H, x, y, sx, sy);
      ASSERT_EQ(Px(dst, x, y), Px(src, sx, sy)) << "at " << x << "," << y;
    }
}

int KindOf(double angle) {
  double q = std::fmod(angle, 360.0);
  if (q < 0) q += 360;
  return q == 90 ? 90 : q == 180 ? 180 : q == 270 ? -90 : 0;
}

}  // namespace

TEST(RotateRightAngles, AnyFormatTurnsEveryFormatExactly) {
  for (TIEPixelFormat pf : kAllFormats) {
    for (double angle : {90.0, -270.0, 180.0, -180.0, 270.0, -90.0, 0.0, 360.0, 450.0}) {
      SCOPED_TRACE(testing::Message() << "format " << int(pf) << " angle " << angle);
      auto src = Pattern(11, 6, pf);
      TIEBitmap dst;
      IERotateAnyFormat(src.get(), &dst, 0, angle, nullptr, nullptr);
      ExpectTurned(src.get(), &dst, KindOf(angle));
      if (pf == ie8p) {
        EXPECT_EQ(dst.GetPalette(200), src->GetPalette(200));
      }
    }
  }
}

// The in-place engine keeps every format (others than 24-bit and 1-bit go to
// the nearest-pixel engine instead of being read as bits) and turns the alpha
// channel with the image.
TEST(RotateRightAngles, RotateBitmapIsExactForEveryFormatAndAlpha) {
  for (TIEPixelFormat pf : kAllFormats) {
    for (double angle : {90.0, -90.0, 180.0}) {
      for (bool antialias : {false, true}) {
        SCOPED_TRACE(testing::Message() << "format " << int(pf) << " angle " << angle << " aa " << antialias);
        auto src = Pattern(13, 5, pf);
        auto alphaSrc = Pattern(13, 5, ie8g, 7);
        auto b = Pattern(13, 5, pf);
        for (int32_t y = 0; y < 5; ++y)
          for (int32_t x = 0; x < 13; ++x) b->SetAlpha(x, y, Px(alphaSrc.get(), x, y)[0]);
        IERotateBitmap(b.get(), antialias, nullptr, angle, TRGB{}, nullptr);
        ExpectTurned(src.get(), b.get(), KindOf(angle));
        ASSERT_TRUE(b->HasAlphaChannel());
        ExpectTurned(alphaSrc.get(), b->AlphaChannel(), KindOf(angle));
      }
    }
  }
}

TEST(RotateRightAngles, NinetyDegreeHelpers) {
  auto s24 = Pattern(9, 4, ie24RGB);
  auto s8 = Pattern(9, 4, ie8p);
  TIEBitmap t;
  IERotate90CW24(s24.get(), &t);
  ExpectTurned(s24.get(), &t, -90);
  IERotate90CCW24(s24.get(), &t);
  ExpectTurned(s24.get(), &t, 90);
  IERotate90CW8(s8.get(), &t);
  ExpectTurned(s8.get(), &t, -90);
  IERotate90CCW8(s8.get(), &t);
  ExpectTurned(s8.get(), &t, 90);
  EXPECT_EQ(t.GetPalette(3), s8->GetPalette(3));
}

TEST(RotateAnyAngle, ThirtyDegreesWithoutSmoothingGrowsTheCanvas) {
  auto b = Flat24(100, 50, IECreateRGB(200, 100, 50));
  b->SetAlpha(10, 10, 128);
  IERotateImage(b.get(), 30, false, ierFast, 0x00FF00, nullptr, nullptr);  // green background
  EXPECT_EQ(b->Width(), 112);
  EXPECT_EQ(b->Height(), 93);
  EXPECT_EQ(b->GetPixels_ie24RGB(0, 0), IECreateRGB(0, 255, 0));
  EXPECT_EQ(b->GetPixels_ie24RGB(111, 92), IECreateRGB(0, 255, 0));
  EXPECT_EQ(b->GetPixels_ie24RGB(56, 46), IECreateRGB(200, 100, 50));
  ASSERT_TRUE(b->HasAlphaChannel());
  EXPECT_EQ(b->AlphaChannel()->Width(), 112);
  EXPECT_EQ(b->GetAlpha(0, 0), 0);
  EXPECT_EQ(b->GetAlpha(56, 46), 255);
  EXPECT_FALSE(b->AlphaChannel()->Full());
}

TEST(RotateAnyAngle, TinyAngleOnTheShearEngineChangesNothing) {
  auto src = Pattern(20, 10, ie24RGB);
  auto b = Pattern(20, 10, ie24RGB);
  IERotateImage(b.get(), 0.0004, true, ierFast, 0, nullptr, nullptr);
  ExpectTurned(src.get(), b.get(), 0);
}

// A uniform area keeps its colour exactly through the blended shears, and the
// corners take the background.
TEST(RotateAnyAngle, ShearsKeepUniformAreasExact) {
  for (double angle : {30.0, -17.5, 130.0}) {
    SCOPED_TRACE(angle);
    const TRGB c = IECreateRGB(10, 200, 30);
    auto b = Flat24(60, 40, c);
    IERotateBitmap(b.get(), true, nullptr, angle, IECreateRGB(1, 2, 3), nullptr);
    const int32_t cx = b->Width() / 2, cy = b->Height() / 2;
    for (int32_t y = cy - 8; y <= cy + 8; ++y)
      for (int32_t x = cx - 8; x <= cx + 8; ++x) ASSERT_EQ(b->GetPixels_ie24RGB(x, y), c) << x << "," << y;
    EXPECT_EQ(b->GetPixels_ie24RGB(0, 0), IECreateRGB(1, 2, 3));
  }
}

// The shear engine, the nearest-pixel engine and the smooth engine turn the
// same way: a marker right of the centre moves up (counter-clockwise) by
// about the same amount in each.
TEST(RotateAnyAngle, EnginesAgreeOnTheDirection) {
  auto marked = [] {
    auto b = Flat24(61, 41, IECreateRGB(0, 0, 0));
    for (int32_t y = 19; y <= 21; ++y)
      for (int32_t x = 48; x <= 50; ++x) b->SetPixels_ie24RGB(x, y, IECreateRGB(255, 255, 255));
    return b;
  };
  // The marker's centre relative to the picture's centre.
  auto centroid = [](TIEBitmap* b, double& dx, double& dy) {
    double sx = 0, sy = 0, n = 0;
    for (int32_t y = 0; y < b->Height(); ++y)
      for (int32_t x = 0; x < b->Width(); ++x)
        if (b->GetPixels_ie24RGB(x, y).r > 128) {
          sx += x;
          sy += y;
          n += 1;
        }
    dx = sx / n - (b->Width() - 1) / 2.0;
    dy = sy / n - (b->Height() - 1) / 2.0;
  };
  const double a = 30 * std::numbers::pi / 180;
  const double ex = 19 * std::cos(a), ey = -19 * std::sin(a);
  for (int engine = 0; engine < 3; ++engine) {
    SCOPED_TRACE(engine);
    auto b = marked();
    if (engine == 0) IERotateBitmap(b.get(), false, nullptr, 30, TRGB{}, nullptr);
    if (engine == 1) IERotateImage(b.get(), 30, false, ierFast, 0, nullptr, nullptr);
    if (engine == 2) IERotateImage(b.get(), 30, true, ierBilinear, 0, nullptr, nullptr);
    double dx, dy;
    centroid(b.get(), dx, dy);
    // The shear engine's canvas centres the picture to within a pixel or two.
    EXPECT_NEAR(dx, ex, 2.5);
    EXPECT_NEAR(dy, ey, 2.5);
  }
}

TEST(RotateAnyAngle, OneBitCornersFollowTheBackground) {
  struct Case {
    TRGB bg;
    bool white;
  } cases[] = {{IECreateRGB(255, 255, 255), true},
               {IECreateRGB(0, 0, 0), false},
               {IECreateRGB(255, 0, 255), false},
               {IECreateRGB(1, 1, 1), true}};
  for (const Case& c : cases) {
    TIEBitmap b;
    b.SetLocation(ieMemory);
    b.Allocate(40, 20, ie1g);
    b.Fill(0);
    IERotateBitmap(&b, false, nullptr, 30, c.bg, nullptr);
    EXPECT_EQ(b.PixelFormat(), ie1g);
    EXPECT_EQ(b.Width(), 44);  // Trunc(40 x 0.866 + 20 x 0.5)
    EXPECT_EQ(b.GetPixels_ie1g(0, 0), c.white);
    EXPECT_EQ(b.GetPixels_ie1g(b.Width() - 1, b.Height() - 1), c.white);
    EXPECT_FALSE(b.GetPixels_ie1g(b.Width() / 2, b.Height() / 2));
  }
}

TEST(RotateAnyAngle, CornersTakeTheFormatsValueOfTheBackground) {
  // Without smoothing every format goes through the nearest-pixel engine;
  // the corners get the background as the format holds it: its grey level,
  // the nearest palette entry, the colour itself.
  const TColor red = 0x0000FF, grey = 0x808080, green = 0x00FF00;
  struct Case {
    TIEPixelFormat pf;
    TColor bg;
    void (*want)(TIEBitmap&);  // writes the expected pixel at (0, 0)
  } cases[] = {
      {ie8g, red, [](TIEBitmap& b) { b.SetPixels_ie8(0, 0, 53); }},
      {ie16g, red, [](TIEBitmap& b) { b.SetPixels_ie16g(0, 0, 53 * 257); }},
      {ie32f, grey, [](TIEBitmap& b) { b.SetPixels_ie32f(0, 0, static_cast<float>(128 / 255.0)); }},
      {ie8p, grey, [](TIEBitmap& b) { b.SetPixels_ie8(0, 0, 200); }},
      {ie24RGB, green, [](TIEBitmap& b) { b.SetPixels_ie24RGB(0, 0, IECreateRGB(0, 255, 0)); }},
      {ie48RGB, green, [](TIEBitmap& b) { b.SetPixels_ie48RGB(0, 0, IECreateRGB48(0, 65535, 0)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.pf));
    auto b = Pattern(40, 20, c.pf);
    if (c.pf == ie8p) {
      for (int i = 0; i < 256; ++i) b->SetPalette(i, IECreateRGB(0, 0, 0));
      b->SetPalette(128, IECreateRGB(128, 0, 0));  // the red byte of the grey
      b->SetPalette(200, IECreateRGB(128, 128, 128));
    }
    IERotateImage(b.get(), 30, false, ierFast, c.bg, nullptr, nullptr);
    ASSERT_EQ(b->PixelFormat(), c.pf);
    TIEBitmap want;
    want.SetLocation(ieMemory);
    want.Allocate(1, 1, c.pf);
    want.Fill(0);
    c.want(want);
    EXPECT_EQ(Px(b.get(), 0, 0), Px(&want, 0, 0));
    EXPECT_EQ(Px(b.get(), b->Width() - 1, b->Height() - 1), Px(&want, 0, 0));
  }
}

// A step from white to black stays monotone under bicubic sampling: the dark
// overshoot is black, not its mirror image.
TEST(RotateAnyAngle, BicubicClampsDarkOvershootToBlack) {
  auto b = Flat24(40, 40, IECreateRGB(0, 0, 0));
  for (int32_t y = 0; y < 40; ++y)
    for (int32_t x = 0; x < 20; ++x) b->SetPixels_ie24RGB(x, y, IECreateRGB(255, 255, 255));
  IERotateAntialiased24(b.get(), 5, 0, ierBicubic, nullptr, nullptr);
  const int32_t w = b->Width(), h = b->Height();
  int edges = 0;
  for (int32_t y = h / 2 - 5; y <= h / 2 + 5; ++y) {
    int prev = 256;
    for (int32_t x = w / 2 - 12; x < w; ++x) {
      const int v = b->GetPixels_ie24RGB(x, y).g;
      ASSERT_LE(v, prev) << x << "," << y;
      if (v > 0 && v < 255) ++edges;
      prev = v;
    }
  }
  EXPECT_GT(edges, 0);
}

TEST(RotateAnyAngle, SmoothEngineSizesAndAlpha) {
  auto b = Flat24(100, 50, IECreateRGB(9, 9, 9));
  b->SetAlpha(0, 0, 255);
  IERotateImage(b.get(), 30, true, ierBilinear, 0xFFFFFF, nullptr, nullptr);
  // Bordered 106 x 56: Round(0.5 x 55 + 0.866 x 105) - 6 by Round(0.866 x 55 + 0.5 x 105) - 6.
  EXPECT_EQ(b->Width(), 112);
  EXPECT_EQ(b->Height(), 94);
  EXPECT_EQ(b->GetPixels_ie24RGB(0, 0), IECreateRGB(255, 255, 255));
  EXPECT_EQ(b->GetPixels_ie24RGB(56, 47), IECreateRGB(9, 9, 9));
  EXPECT_EQ(b->AlphaChannel()->Width(), 112);
  EXPECT_EQ(b->GetAlpha(0, 0), 0);
  EXPECT_EQ(b->GetAlpha(56, 47), 255);
}

TEST(RotateAndCrop, FindsTheUprightRectangle) {
  int32_t w, h;
  ASSERT_TRUE(IERotateAndCropSize(400, 300, 10, w, h));
  const double c = std::cos(10 * std::numbers::pi / 180), s = std::sin(10 * std::numbers::pi / 180);
  EXPECT_LE(std::abs(static_cast<int>(c * w + s * h) - 400), 1);
  EXPECT_LE(std::abs(static_cast<int>(c * h + s * w) - 300), 1);
  // No smaller width fits.
  for (int32_t i = 1; i < w; ++i)
    for (int32_t k = 1; k <= 500; ++k)
      ASSERT_FALSE(std::abs(static_cast<int>(c * i + s * k) - 400) <= 1 &&
                   std::abs(static_cast<int>(c * k + s * i) - 300) <= 1);
  EXPECT_FALSE(IERotateAndCropSize(0, 300, 10, w, h));
  EXPECT_EQ(w, 0);
}

TEST(RotateAnyAngle, EmptyAndUnsupportedInputsAreLeftAlone) {
  TIEBitmap empty;
  IERotateBitmap(&empty, true, nullptr, 30, TRGB{}, nullptr);
  IERotateImage(&empty, 30, true, ierBicubic, 0, nullptr, nullptr);
  EXPECT_TRUE(empty.IsEmpty());
  auto g = Pattern(5, 5, ie16g);
  auto ref = Pattern(5, 5, ie16g);
  IERotateGray8(g.get(), true, nullptr, 30, 0, nullptr);
  IERotate8BitNearest(g.get(), 30, 0);
  IERotateAntialiased8(g.get(), 30, 0, ierBilinear);
  ExpectTurned(ref.get(), g.get(), 0);
}

// Bitmaps kept in a temporary file map one row at a time; the engines hold
// the rows they need and write every row back.
TEST(RotateRightAngles, FileBackedBitmaps) {
  for (TIEPixelFormat pf : {ie1g, ie24RGB, ie48RGB}) {
    SCOPED_TRACE(int(pf));
    auto ref = Pattern(17, 9, pf);
    TIEBitmap src;
    src.SetMinFileSize(0);
    src.Assign(ref.get());
    ASSERT_EQ(src.Location(), ieFile);
    TIEBitmap dst;
    dst.SetMinFileSize(0);
    IERotateAnyFormat(&src, &dst, 0, 90, nullptr, nullptr);
    ASSERT_EQ(dst.Location(), ieFile);
    ExpectTurned(ref.get(), &dst, 90);
    IERotateBitmap(&src, false, nullptr, -90, TRGB{}, nullptr);
    ExpectTurned(ref.get(), &src, -90);
  }
}

TEST(RotateAnyAngle, PlanesKeepTheirPaletteAndAlphaStaysAlpha) {
  for (double angle : {30.0, 90.0, 180.0}) {
    SCOPED_TRACE(angle);
    auto p = Pattern(10, 6, ie8p);
    IERotateGray8(p.get(), false, nullptr, angle, 7, nullptr);
    EXPECT_EQ(p->PixelFormat(), ie8p);
    EXPECT_EQ(p->GetPalette(5), IECreateRGB(5, 250, 7));
    auto q = Pattern(10, 6, ie8p);
    IERotate8BitNearest(q.get(), angle, 7);
    EXPECT_EQ(q->GetPalette(5), IECreateRGB(5, 250, 7));
    auto b = Flat24(10, 6, IECreateRGB(1, 2, 3));
    b->SetAlpha(0, 0, 9);
    IERotateBitmap(b.get(), true, nullptr, angle, TRGB{}, nullptr);
    ASSERT_TRUE(b->HasAlphaChannel());
    EXPECT_TRUE(b->AlphaChannel()->IsAlpha());
    EXPECT_EQ(b->AlphaChannel()->Width(), b->Width());
  }
}

// Progress: the 24-bit shears and the nearest-pixel engine report a value
// only when it changes; the 8-bit shears report every line.
TEST(RotateAnyAngle, ProgressReports) {
  auto collect = [](std::vector<int>& v) { return [&v](TObject*, int32_t per) { v.push_back(per); }; };
  std::vector<int> shear, nearest, gray;
  auto b = Flat24(50, 30, IECreateRGB(5, 5, 5));
  IERotateBitmap(b.get(), false, nullptr, 20, TRGB{}, collect(shear));
  ASSERT_FALSE(shear.empty());
  EXPECT_EQ(shear.front(), 0);
  for (size_t i = 1; i < shear.size(); ++i) ASSERT_GT(shear[i], shear[i - 1]);
  EXPECT_EQ(shear.back(), 99);
  auto c = Flat24(50, 30, IECreateRGB(5, 5, 5));
  IERotateImage(c.get(), 20, false, ierFast, 0, collect(nearest), nullptr);
  for (size_t i = 1; i < nearest.size(); ++i) ASSERT_GT(nearest[i], nearest[i - 1]);
  EXPECT_EQ(nearest.back(), static_cast<int>(double(c->Height() - 1) * 100 / c->Height()));
  TIEBitmap g(50, 30, ie8g);
  g.Fill(0);
  IERotateGray8(&g, false, nullptr, 20, 0, collect(gray));
  // One report for every row, column and row of the three passes.
  EXPECT_GT(gray.size(), shear.size());
}

// Formulas that truncate or trim a frame can give a side of 0 for tiny
// pictures at tiny angles; the picture keeps at least one pixel.
TEST(RotateAnyAngle, TinyPicturesKeepAPixel) {
  TIEBitmap one(1, 1, ie1g);
  one.Fill(1);
  IERotateBitmap(&one, false, nullptr, 0.001, TRGB{}, nullptr);
  EXPECT_EQ(one.Width(), 1);
  EXPECT_EQ(one.Height(), 1);
  auto px = Flat24(1, 1, IECreateRGB(50, 60, 70));
  IERotateAntialiased24(px.get(), 0.5, 0, ierBicubic, nullptr, nullptr);
  EXPECT_EQ(px->Width(), 1);
  EXPECT_EQ(px->Height(), 1);
}

// The quarter and half turns work in tiles on several threads, 3- and
// 4-byte pixels in blocks of 8 x 8 transposed in vector registers: sizes
// that end inside a block or a tile, a turn wider than one tile, sizes
// under a block, one-pixel strips and a band split over many threads still
// give every pixel its place (the rule of the pixel-by-pixel copy the
// blocks replaced).
TEST(RotateRightAngles, TiledTurnsOnThreadsMatchThePixelRule) {
  IESetMinBandWork(1);
  const struct {
    int32_t w, h;
  } sizes[] = {{130, 67}, {1, 200}, {200, 1}, {64, 64}, {65, 129}, {37, 1030},
               {8, 8},    {7, 9},   {9, 7},   {16, 24}, {71, 263}, {1031, 40}};
  for (TIEPixelFormat pf : {ie24RGB, ie8g, ie32RGB, ie48RGB, ie1g}) {
    for (const auto& s : sizes) {
      for (double angle : {90.0, 180.0, 270.0}) {
        SCOPED_TRACE(testing::Message() << "format " << int(pf) << " " << s.w << "x" << s.h << " angle " << angle);
        auto src = Pattern(s.w, s.h, pf);
        TIEBitmap dst;
        IERotateAnyFormat(src.get(), &dst, 0, angle, nullptr, nullptr);
        ExpectTurned(src.get(), &dst, KindOf(angle));
      }
    }
  }
  IESetMinBandWork(0);
}

// A changed rectangle of a picture turned by an angle that is not a right
// angle: CanvasBounds holds every canvas pixel the rectangle's pixels land
// on, and the turn made again in those bounds is the whole turn of the
// changed picture, byte for byte (on threads too).
TEST(RotateAnyAngle, ATurnMadeAgainWhereTheSourceChangedIsTheWholeTurn) {
  IESetMinBandWork(1);
  const struct {
    int32_t w, h;
    double angle;
    TRect changed;
  } cases[] = {{90, 60, 15, {40, 20, 44, 23}},     {90, 60, -23.5, {0, 0, 5, 60}}, {61, 97, 137, {60, 96, 61, 97}},
               {61, 97, 200.25, {10, 50, 45, 52}}, {33, 33, 45, {16, 0, 17, 33}},  {120, 8, -89.5, {100, 2, 120, 8}},
               {7, 300, 359.9, {0, 150, 7, 151}}};
  for (TIEPixelFormat pf : {ie24RGB, ie8g, ie32RGB}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << "format " << int(pf) << " " << c.w << "x" << c.h << " angle " << c.angle);
      auto src = Pattern(c.w, c.h, pf);
      TIEBitmap turned;
      IERotateAnyFormat(src.get(), &turned, 0, c.angle, nullptr, nullptr);
      const TIENearestTurn turn(c.w, c.h, c.angle);
      const TRect bounds = turn.CanvasBounds(c.changed);
      // Every canvas pixel of a changed source pixel is inside the bounds.
      for (int32_t y = 0; y < turn.Height(); ++y) {
        const TIENearestTurn::TRow r = turn.Row(y);
        for (int32_t x = 0; x < turn.Width(); ++x) {
          int32_t sx, sy;
          if (!turn.Source(x, r, sx, sy) || sx < c.changed.Left || sx >= c.changed.Right || sy < c.changed.Top ||
              sy >= c.changed.Bottom)
            continue;
          ASSERT_TRUE(x >= bounds.Left && x < bounds.Right && y >= bounds.Top && y < bounds.Bottom)
              << "canvas pixel " << x << "," << y << " of " << sx << "," << sy;
        }
      }
      // The source changed there: made again in the bounds, it is the turn.
      const int32_t bytes = IEBitsPerPixel[pf] / 8;
      for (int32_t y = c.changed.Top; y < c.changed.Bottom; ++y)
        for (int32_t x = c.changed.Left; x < c.changed.Right; ++x)
          for (int32_t k = 0; k < bytes; ++k) static_cast<uint8_t*>(src->GetScanLine(y))[x * bytes + k] ^= 0x5A;
      ASSERT_TRUE(IERotateAnyFormatRect(src.get(), &turned, 0, c.angle, bounds));
      TIEBitmap whole;
      IERotateAnyFormat(src.get(), &whole, 0, c.angle, nullptr, nullptr);
      for (int32_t y = 0; y < whole.Height(); ++y)
        ASSERT_EQ(std::memcmp(turned.GetScanLine(y), whole.GetScanLine(y), static_cast<size_t>(whole.Width() * bytes)),
                  0)
            << "row " << y;
    }
  }
  // Not such a turn: another size, a right angle, less than a byte a pixel.
  auto src = Pattern(20, 10, ie24RGB);
  TIEBitmap other(5, 5, ie24RGB);
  EXPECT_FALSE(IERotateAnyFormatRect(src.get(), &other, 0, 15, TRect{0, 0, 5, 5}));
  TIEBitmap quarter;
  IERotateAnyFormat(src.get(), &quarter, 0, 90, nullptr, nullptr);
  EXPECT_FALSE(IERotateAnyFormatRect(src.get(), &quarter, 0, 90, TRect{0, 0, 5, 5}));
  auto bits = Pattern(20, 10, ie1g);
  TIEBitmap bitsTurned;
  IERotateAnyFormat(bits.get(), &bitsTurned, 0, 15, nullptr, nullptr);
  EXPECT_FALSE(IERotateAnyFormatRect(bits.get(), &bitsTurned, 0, 15, TRect{0, 0, 5, 5}));
  IESetMinBandWork(0);
}
