#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include "imaging/processing/proc.h"
#include "imaging/routines/blur.h"
#include "imaging/routines/pixelhelpers.h"
#include "imaging/routines/shadows.h"
#include "tests/processing/filtermethods/filters_test_util.h"

using namespace ie;
using namespace ie::filters_test;

namespace {

// A 64 x 48 picture with an opaque oval in a transparent field.
void Paint64(TIEBitmap* b) {
  for (int32_t y = 0; y < 48; ++y)
    for (int32_t x = 0; x < 64; ++x) {
      b->SetPixels(x, y, TRGB{uint8_t(x * 3), uint8_t(y * 5), uint8_t(x + y)});
      const int32_t dx = x - 32, dy = y - 24;
      b->SetAlpha(x, y, dx * dx * 9 + dy * dy * 16 < 20000 ? 255 : 0);
    }
}

int Alpha(TIEBitmap* b, int32_t x, int32_t y) { return static_cast<uint8_t*>(b->AlphaChannel()->ScanLine(y))[x]; }

// Opaque inside x1..x2, y1..y2 (inclusive), transparent elsewhere.
void OpaqueBox(TIEBitmap* b, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  TIEBitmap* a = b->AlphaChannel();
  a->Fill(0);
  for (int32_t y = y1; y <= y2; ++y)
    for (int32_t x = x1; x <= x2; ++x) static_cast<uint8_t*>(a->ScanLine(y))[x] = 255;
}

}  // namespace

TEST(Shadows, SoftShadowWithoutAlphaOnlyAddsIt) {
  auto photo = LoadPhoto("coffee_256x192.ppm");
  auto before = CopyOf(photo.get());
  auto proc = TRedarAzProc::CreateFromBitmap(photo.get());
  proc->SetAutoUndo(true);
  proc->AddSoftShadow(2, 0, 10, false, clBlack, 100);
  EXPECT_EQ(FirstDifference(photo.get(), before.get()), -1);
  EXPECT_TRUE(photo->HasAlphaChannel());
  EXPECT_EQ(proc->GetUndoCaptions(0), "AddSoftShadow");
}

// radius 2, offset (0, 10): the canvas grows by 2 x 10 + 10 = 30, centred,
// and the shadow falls below the image; intensity 0 divides its opacity by 3.
TEST(Shadows, SoftShadowAdaptsTheCanvas) {
  int alphaAt[2] = {};
  for (const int32_t intensity : {100, 0}) {
    auto b = Field(40, 30, 200);
    auto proc = TRedarAzProc::CreateFromBitmap(b.get());
    proc->AddSoftShadow(2, 0, 10, true, static_cast<TColor>(0x0000FF), intensity);  // red
    ASSERT_EQ(b->Width(), 70);
    ASSERT_EQ(b->Height(), 60);
    EXPECT_EQ(b->GetPixels_ie24RGB(35, 30).g, 200);  // the image, centred at (15, 15)
    EXPECT_EQ(Alpha(b.get(), 35, 30), 255);
    const TRGB under = b->GetPixels_ie24RGB(35, 49);  // 5 rows below the image
    EXPECT_EQ(under.r, 255);
    EXPECT_EQ(under.g, 0);
    alphaAt[intensity / 100 ? 0 : 1] = Alpha(b.get(), 35, 49);
    EXPECT_EQ(Alpha(b.get(), 35, 5), 0);  // above the image: no shadow
    EXPECT_EQ(Alpha(b.get(), 2, 30), 0);  // far to the left
  }
  EXPECT_GT(alphaAt[0], 200);
  EXPECT_EQ(alphaAt[1], alphaAt[0] / 3);
}

TEST(Shadows, InnerShadowTintsTheEdges) {
  auto b = Field(21, 21, 200);
  auto proc = TRedarAzProc::CreateFromBitmap(b.get());
  proc->SetAutoUndo(true);
  proc->AddInnerShadow(2, 0, 0, clBlack);
  const int left = b->GetPixels_ie24RGB(0, 10).g;
  EXPECT_LT(left, 200);
  EXPECT_EQ(b->GetPixels_ie24RGB(20, 10).g, left);
  EXPECT_EQ(b->GetPixels_ie24RGB(10, 0).g, left);
  EXPECT_EQ(b->GetPixels_ie24RGB(10, 20).g, left);
  EXPECT_EQ(b->GetPixels_ie24RGB(10, 10).g, 200);
  EXPECT_EQ(Alpha(b.get(), 0, 10), 255);
  EXPECT_EQ(proc->GetUndoCaptions(0), "AddInnerShadow");

  // Transparent everywhere: 255/256 of the way to the colour.
  auto t = Field(10, 10, 200);
  t->AlphaChannel()->Fill(0);
  IEApplyInnerShadow(t.get(), 0, 0, 2, static_cast<TColor>(0xFFFFFF), nullptr, nullptr);
  EXPECT_EQ(t->GetPixels_ie24RGB(5, 5).g, 200 + 55 * 255 / 256);
}

TEST(Shadows, ObjectShadow) {
  IELibraryInitialize();  // the "Blur" preset of radius 0
  struct Case {
    double radius;
    int32_t ox, oy, margin;
  };
  for (const Case c : {Case{0, 3, -4, 18}, Case{0, 0, 0, 10}, Case{1.5, 2, 0, 11}}) {
    auto b = Field(60, 60, 100);
    OpaqueBox(b.get(), 20, 20, 29, 29);
    EXPECT_EQ(IEApplyObjectShadow(b.get(), c.ox, c.oy, c.radius, 100, clBlack, 20, 20, 29, 29), c.margin) << c.radius;
    EXPECT_EQ(Alpha(b.get(), 25, 25), 255);  // the object keeps its opacity
    EXPECT_EQ(b->GetPixels_ie24RGB(25, 25).g, 100);
    EXPECT_EQ(Alpha(b.get(), 2, 2), 0);                            // beyond the margin
    EXPECT_GT(Alpha(b.get(), 29 + 1 + std::max(c.ox, 0), 25), 0);  // just beside it, towards the offset
    EXPECT_EQ(b->GetPixels_ie24RGB(29 + 1 + std::max(c.ox, 0), 25).g, 0);
  }
  IELibraryFinalize();
}

namespace {

// The inner shadow as it reads: the alpha channel in the middle of a canvas
// grown by the margin, blurred, moved by the offsets, and the pixels tinted
// by what lies under them (the reference for the working copy the routine
// keeps to the picture's size).
void InnerShadowOnTheWholeCanvas(TIEBitmap* Bitmap, int32_t OffSetX, int32_t OffSetY, double radius, TColor Color) {
  TIEBitmap* alpha = Bitmap->AlphaChannel();
  const int32_t margin = IEShadowMargin(OffSetX, OffSetY, radius);
  TIEBitmap b;
  b.SetLocation(ieMemory);
  b.Assign(alpha);
  b.Resize(alpha->Width() + margin, alpha->Height() + margin, 0, 0, iehCenter, ievCenter);
  IEGaussianBlur(&b, radius, {}, nullptr);
  if (OffSetX != 0 || OffSetY != 0) b.MoveRegion(0, 0, b.Width() - 1, b.Height() - 1, OffSetX, OffSetY, 0, true);
  const TRGB colour = IEColorToRGB(Color);
  const int32_t c[3] = {colour.b, colour.g, colour.r};
  const int32_t h = margin / 2;
  for (int32_t y = 0; y < Bitmap->Height(); ++y) {
    auto* row = static_cast<uint8_t*>(Bitmap->ScanLine(y));
    const auto* a = static_cast<const uint8_t*>(b.ScanLine(y + h)) + h;
    for (int32_t x = 0; x < Bitmap->Width(); ++x)
      for (int ch = 0; ch < 3; ++ch) {
        uint8_t& v = row[3 * x + ch];
        v = static_cast<uint8_t>(v + std::floor((c[ch] - v) * (255 - a[x]) / 256.0));
      }
  }
}

void Shape(TIEBitmap* b) {
  for (int32_t y = 0; y < b->Height(); ++y)
    for (int32_t x = 0; x < b->Width(); ++x) {
      b->SetPixels(x, y, TRGB{uint8_t(x * 9), uint8_t(y * 13), uint8_t(200 - x - y)});
      const int32_t dx = x - 11, dy = y - 8;
      b->SetAlpha(x, y, dx * dx + dy * dy < 40 ? 255 : dx * dx + dy * dy < 60 ? 128 : 0);
    }
}

}  // namespace

// The inner shadow keeps its working copy of the alpha channel to the
// picture and the blur's reach, whatever the offsets ask of the margin (the
// canvas of offsets of 100000 took 43 s and 3.9 GB, and a canvas that could
// not be had was read out of bounds): the same pixels as the whole canvas,
// for offsets inside and beyond the picture, radii of every kind.
TEST(Shadows, InnerShadowOfAnyOffsetTintsAsTheWholeCanvas) {
  const double radii[] = {0, -2, 0.3, 1, 3, 7.5, 40};
  const std::pair<int32_t, int32_t> offsets[] = {{0, 0},   {1, 0},   {3, -2},    {-17, 5},  {23, 17},
                                                 {30, 0},  {0, -40}, {200, -300}, {-24, -18}};
  for (const double r : radii)
    for (const auto& [ox, oy] : offsets) {
      TIEBitmap got(23, 17, ie24RGB), want(23, 17, ie24RGB);
      Shape(&got);
      Shape(&want);
      IEApplyInnerShadow(&got, ox, oy, r, clBlue, {}, nullptr);
      InnerShadowOnTheWholeCanvas(&want, ox, oy, r, clBlue);
      ASSERT_EQ(FirstDifference(&got, &want), -1) << "radius " << r << " offsets " << ox << ", " << oy;
    }
  // Offsets of any size: beyond the picture and the blur's reach (at most
  // 100 pixels) nothing of the alpha channel lies under the picture, and
  // every pixel moves 255/256 of the way to the shadow's colour.
  for (const auto& [r, ox, oy] : {std::tuple{3.0, 100000, 100000}, {10000.0, 100000, 100000},
                                 {3.0, INT32_MIN, INT32_MAX}, {3.0, 0, INT32_MIN}}) {
    TIEBitmap got(64, 48, ie24RGB), want(64, 48, ie24RGB);
    Paint64(&got);
    Paint64(&want);
    auto proc = TRedarAzProc::CreateFromBitmap(&got);
    proc->AddInnerShadow(r, ox, oy, clBlack);
    for (int32_t y = 0; y < 48; ++y) {
      auto* row = static_cast<uint8_t*>(want.ScanLine(y));
      for (int32_t x = 0; x < 3 * 64; ++x) row[x] = static_cast<uint8_t>(row[x] + std::floor(-row[x] * 255 / 256.0));
    }
    EXPECT_EQ(FirstDifference(&got, &want), -1) << r << " " << ox << ", " << oy;
  }
}
