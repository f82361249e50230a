#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imaging/processing/proc.h"
#include "imaging/routines/shadows.h"
#include "tests/processing/filtermethods/filters_test_util.h"

using namespace ie;
using namespace ie::filters_test;

namespace {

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
