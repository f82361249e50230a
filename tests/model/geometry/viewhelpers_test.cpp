// Integer geometry tests and distances, the view's shadow painters, the
// platform probes and the view settings records.
#include "imaging/model/viewhelpers.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/core/files.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"
#include "platform/windowing/forms.h"

using namespace ie;

TEST(Snap, LineEndsSnapToAxesAndDiagonals) {
  struct Case {
    int32_t x2, y2, ex, ey;
  };
  const Case cases[] = {
      {100, 20, 100, 0},                     // horizontal
      {20, 100, 0, 100},                     // vertical
      {50, 40, 50, 50},                      // right and below: the shorter side grows
      {-50, -40, -40, -40},                  // left and above: the longer side shrinks
      {-50, 40, -50, 50},                    // left and below
      {40, -50, 50, -50},                    // right and above
      {0, 0, 0, 0},         {30, 0, 30, 0},  // exactly 30 apart: diagonal rule, level line stays
  };
  for (const Case& c : cases) {
    int32_t x = c.x2, y = c.y2;
    IESnapLineEnd(0, 0, x, y);
    EXPECT_EQ(x, c.ex) << c.x2 << "," << c.y2;
    EXPECT_EQ(y, c.ey) << c.x2 << "," << c.y2;
  }
}

TEST(RectTests, RelationsAndIntersections) {
  EXPECT_EQ(IELineRectRelation(0, 0, 10, 10, 5, 5, 6, 6), 2);
  EXPECT_EQ(IELineRectRelation(0, 0, 10, 10, 5, 5, 20, 5), 1);
  EXPECT_EQ(IELineRectRelation(0, 0, 10, 10, -5, 5, 20, 5), 0);  // crossing, ends outside
  EXPECT_EQ(IELineRectRelation(0, 0, 10, 10, 20, 20, 30, 30), 0);

  EXPECT_TRUE(IERectIntersectsRect(15, 15, 5, 5, 10, 10, 20, 20));  // corners in either order
  EXPECT_TRUE(IERectIntersectsRect(0, 0, 10, 10, 10, 10, 20, 20));  // touching borders
  EXPECT_FALSE(IERectIntersectsRect(0, 0, 9, 9, 10, 10, 20, 20));

  EXPECT_TRUE(IEPointInRect(10, 10, 0, 0, 10, 10));
  EXPECT_FALSE(IEPointInRect(5, 5, 10, 10, 0, 0));
  EXPECT_TRUE(IEPointInRectNormalized(5, 5, 10, 10, 0, 0));
}

TEST(Distances, PointsLinesAndSegments) {
  EXPECT_DOUBLE_EQ(IEDistance(0, 0, 3, 4), 5.0);
  EXPECT_DOUBLE_EQ(IEDistPointToSegment(0, 0, 3, 4, 3, 4), 5.0);     // a point segment
  EXPECT_DOUBLE_EQ(IEDistPointToSegment(5, 7, 0, 0, 10, 0), 7.0);    // foot on the segment
  EXPECT_DOUBLE_EQ(IEDistPointToSegment(13, 4, 0, 0, 10, 0), 5.0);   // beyond the far end
  EXPECT_DOUBLE_EQ(IEDistPointToSegment(-3, -4, 0, 0, 10, 0), 5.0);  // before the near end
  EXPECT_DOUBLE_EQ(IEDistPointToSegment(50000, 0, 0, 0, 10, 0), IEFarDistance);
  EXPECT_DOUBLE_EQ(IEDistPointToLine(100, 7, 0, 0, 10, 0), 7.0);
  EXPECT_DOUBLE_EQ(IEDistPointToLine(1, 1, 3, 3, 3, 3), IEFarDistance);  // no line
}

// Squares and products of coordinate differences that leave the 32-bit range
// still give the right distances.
TEST(Distances, LargeCoordinatesDoNotOverflow) {
  EXPECT_DOUBLE_EQ(IEDistance(-2000000000, 0, 2000000000, 0), 4e9);
  EXPECT_DOUBLE_EQ(IEDistance(0, 0, 60000, 80000), 100000.0);
  // The projection's products are about 2e10.
  EXPECT_DOUBLE_EQ(IEDistPointToSegment(0, 100000, -100000, 0, 100000, 0), 100000.0);
  EXPECT_DOUBLE_EQ(IEDistPointToLine(0, 100000, -100000, 0, 100000, 0), 100000.0);
  EXPECT_NEAR(IEDistPointToSegment(40000, 40000, 0, 0, 100000, 100000), 0.0, 1e-9);
}

TEST(Distances, Polyline) {
  const std::vector<TPoint> pts{{0, 0}, {100, 0}, {100, 100}};
  EXPECT_DOUBLE_EQ(IEDistPointToPolyline(50, 5, pts.data(), 3, 0, 0, 0, 0, 1, 1, 1, false), 5.0);
  // The closing segment counts only when Closed.
  EXPECT_DOUBLE_EQ(IEDistPointToPolyline(40, 60, pts.data(), 3, 0, 0, 0, 0, 1, 1, 1, false), 60.0);
  EXPECT_NEAR(IEDistPointToPolyline(40, 60, pts.data(), 3, 0, 0, 0, 0, 1, 1, 1, true), 14.142135, 1e-5);
  // Mapped to the screen: (p - 10) * 2 + 5.
  EXPECT_DOUBLE_EQ(IEDistPointToPolyline(85, -12, pts.data(), 3, 10, 10, 5, 5, 2, 2, 1, false), 3.0);
  // A wide pen measures the segment shifted down by 2 .. PenWidth div 2.
  EXPECT_DOUBLE_EQ(IEDistPointToPolyline(50, 3, pts.data(), 3, 0, 0, 0, 0, 1, 1, 5, false), 1.0);
  EXPECT_DOUBLE_EQ(IEDistPointToPolyline(50, -3, pts.data(), 3, 0, 0, 0, 0, 1, 1, 5, false), 3.0);
  EXPECT_DOUBLE_EQ(IEDistPointToPolyline(50, 3, pts.data(), 0, 0, 0, 0, 0, 1, 1, 1, false), IEFarDistance);
  EXPECT_DOUBLE_EQ(IEDistPointToPolyline(50, 3, pts.data(), 3, 0, 0, 0, 0, 1e300, 1e300, 1, false), IEFarDistance);
}

TEST(Probes, ColorCountFileSizeOwnerWindowAndMMX) {
  EXPECT_EQ(IEColorCount(8, 3), 16777216);
  EXPECT_EQ(IEColorCount(1, 1), 2);
  EXPECT_EQ(IEColorCount(8, 0), 1);
  EXPECT_EQ(IEColorCount(8, -2), 1);
  EXPECT_EQ(IEColorCount(8, 4), INT32_MAX);  // 2^32 does not fit
  EXPECT_EQ(IEColorCount(40, 1), INT32_MAX);

  EXPECT_EQ(IEGetFileSize(GetTempPath() + "geometry-test-no-such-file.bin"), 0);
  const std::string name = GetTempPath() + "geometry-test-size.bin";
  {
    FILE* f = std::fopen(name.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::vector<char> bytes(1234, 'x');
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  EXPECT_EQ(IEGetFileSize(name), 1234);
  std::remove(name.c_str());

  EXPECT_EQ(IEGetOwnerWindowHandle(nullptr), 0u);
  TForm form(nullptr);
  auto* part = new TComponent(&form);           // freed by the form
  EXPECT_EQ(IEGetOwnerWindowHandle(part), 0u);  // the form has no window yet
  const HWND h = form.Handle();
  EXPECT_NE(h, 0u);
  EXPECT_EQ(IEGetOwnerWindowHandle(part), h);
  EXPECT_EQ(IEGetOwnerWindowHandle(&form), h);
  TComponent loose(nullptr);
  EXPECT_EQ(IEGetOwnerWindowHandle(&loose), 0u);

#if defined(__x86_64__)
  EXPECT_TRUE(IEHasMMX());
#endif
}

TEST(Records, Defaults) {
  TIEScrollBarParams sb;
  EXPECT_EQ(sb.LineStep(), -1);
  EXPECT_EQ(sb.PageStep(), -1);
  EXPECT_TRUE(sb.Tracking());
  TIEMouseWheelParams mw;
  EXPECT_FALSE(mw.InvertDirection);
  EXPECT_EQ(mw.Action, iemwZoom);
  EXPECT_EQ(mw.Variation, iemwPercentage);
  EXPECT_EQ(mw.Value, 8);
  EXPECT_EQ(mw.ZoomPosition, iemwCenter);
}

namespace {

std::unique_ptr<TBitmap> White24(int32_t w, int32_t h) {
  auto b = std::make_unique<TBitmap>(w, h, pf24bit);
  for (int32_t y = 0; y < h; ++y) std::fill_n(b->ScanLine(y), int64_t{w} * 3, uint8_t{255});
  return b;
}

// The red byte (all three are equal on these grey pictures).
int Level(TBitmap& b, int32_t x, int32_t y) { return b.ScanLine(y)[x * 3 + 2]; }

bool SamePixels(TBitmap& a, TBitmap& b) {
  for (int32_t y = 0; y < a.Height(); ++y)
    if (!std::equal(a.ScanLine(y), a.ScanLine(y) + a.Width() * 3, b.ScanLine(y))) return false;
  return true;
}

}  // namespace

TEST(Shadows, SolidStripsStartOneStripWidthAlong) {
  auto b = White24(40, 40);
  b->Canvas()->Brush()->SetColor(clBlack);
  // Right strip x 10..14 (5 wide), y 0..29: rows 5..29, columns 10..13.
  IEDrawRightShadow(b->Canvas(), b.get(), 10, 0, 14, 29, 1);
  EXPECT_EQ(Level(*b, 10, 4), 255);
  EXPECT_EQ(Level(*b, 10, 5), 0);
  EXPECT_EQ(Level(*b, 13, 29), 0);
  EXPECT_EQ(Level(*b, 14, 20), 255);
  EXPECT_EQ(Level(*b, 10, 30), 255);
  // Bottom strip x 0..29, y 32..35 (4 high): columns 4..29, rows 32..34.
  IEDrawBottomShadow(b->Canvas(), b.get(), 0, 32, 29, 35, 1);
  EXPECT_EQ(Level(*b, 3, 33), 255);
  EXPECT_EQ(Level(*b, 4, 33), 0);
  EXPECT_EQ(Level(*b, 29, 34), 0);
  EXPECT_EQ(Level(*b, 20, 35), 255);
  // Unknown kinds draw nothing.
  auto c = White24(40, 40);
  IEDrawRightShadow(c->Canvas(), c.get(), 10, 0, 14, 29, 7);
  IEDrawBottomShadow(c->Canvas(), c.get(), 0, 10, 29, 14, 0);
  EXPECT_TRUE(SamePixels(*c, *White24(40, 40)));
}

TEST(Shadows, DropShadowDarkensASlantedStrip) {
  // Right strip x 20..25 (W 6), y 0..29: column g covers rows 6 .. 26 + g,
  // factor exp(-0.1 - l^2 / 6) with l = (6 - g) / 2.
  auto b = White24(40, 40);
  IEDrawRightShadow(b->Canvas(), b.get(), 20, 0, 25, 29, 2);
  EXPECT_EQ(Level(*b, 20, 5), 255);
  EXPECT_EQ(Level(*b, 20, 6), 51);  // 255 * 0.2019
  EXPECT_EQ(Level(*b, 20, 26), 51);
  EXPECT_EQ(Level(*b, 20, 27), 255);
  EXPECT_EQ(Level(*b, 25, 31), 221);  // 255 * 0.8679
  EXPECT_EQ(Level(*b, 25, 32), 255);
  EXPECT_EQ(Level(*b, 26, 10), 255);

  // Through the canvas alone (no back buffer) the same pixels change the
  // same way.
  auto c = White24(40, 40);
  IEDrawRightShadow(c->Canvas(), nullptr, 20, 0, 25, 29, 2);
  EXPECT_TRUE(SamePixels(*b, *c));

  // The bottom strip is the same with the axes exchanged: row k covers
  // columns 6 .. 24 + k.
  auto d = White24(40, 40);
  IEDrawBottomShadow(d->Canvas(), d.get(), 0, 20, 29, 25, 2);
  EXPECT_EQ(Level(*d, 5, 20), 255);
  EXPECT_EQ(Level(*d, 6, 20), 51);
  EXPECT_EQ(Level(*d, 24, 20), 51);
  EXPECT_EQ(Level(*d, 25, 20), 255);
  EXPECT_EQ(Level(*d, 29, 25), 221);

  // A strip reaching out of the bitmap changes only what lies inside.
  auto e = White24(10, 10);
  IEDrawRightShadow(e->Canvas(), e.get(), 7, -20, 12, 30, 2);
  IEDrawBottomShadow(e->Canvas(), e.get(), -20, 7, 30, 12, 2);
  EXPECT_LT(Level(*e, 8, 5), 255);
}

TEST(Shadows, RampShadow) {
  // Right strip x 10..14 (W 5), y 0..19 (H 20).
  auto b = White24(40, 40);
  for (int32_t y = 0; y < 40; ++y) std::fill_n(b->ScanLine(y), 40 * 3, uint8_t{7});
  IEDrawRightShadow(b->Canvas(), b.get(), 10, 0, 14, 19, 3);
  EXPECT_EQ(Level(*b, 10, 0), 255);   // the first row's floor is 255
  EXPECT_EQ(Level(*b, 10, 10), 93);   // 255 / e, above the floor 56
  EXPECT_EQ(Level(*b, 15, 10), 255);  // j = W
  EXPECT_EQ(Level(*b, 13, 20), 7);    // row H starts at column W - 1
  EXPECT_EQ(Level(*b, 14, 20), 208);  // 255 * e^(4/5) / e
  EXPECT_EQ(Level(*b, 16, 10), 7);

  auto c = White24(40, 40);
  for (int32_t y = 0; y < 40; ++y) std::fill_n(c->ScanLine(y), 40 * 3, uint8_t{7});
  IEDrawBottomShadow(c->Canvas(), c.get(), 0, 10, 19, 14, 3);
  EXPECT_EQ(Level(*c, 0, 10), 255);
  EXPECT_EQ(Level(*c, 10, 10), 93);
  EXPECT_EQ(Level(*c, 10, 15), 255);
  EXPECT_EQ(Level(*c, 20, 13), 7);
  EXPECT_EQ(Level(*c, 20, 14), 208);
}

TEST(Shadows, SoftShadowAround) {
  auto b = White24(60, 60);
  IEDrawSoftShadowAround(b.get(), 20, 20, 40, 40);
  EXPECT_EQ(Level(*b, 30, 30), 255);  // the rectangle itself
  EXPECT_LT(Level(*b, 19, 30), 255);
  EXPECT_LT(Level(*b, 44, 30), Level(*b, 16, 30));  // lower right is darker
  EXPECT_EQ(Level(*b, 17, 30), Level(*b, 45, 30));  // 3 pixels from either edge of the mask
  EXPECT_EQ(Level(*b, 46, 30), 255);                // beyond the 5-pixel reach
  EXPECT_EQ(Level(*b, 14, 30), 255);

  // A box far larger than the bitmap (a zoomed-in image) darkens the
  // bitmap's pixels exactly as a box whose whole mask is built does, when
  // its edges beyond the bitmap lie far from it.
  auto huge = White24(60, 60);
  IEDrawSoftShadowAround(huge.get(), 20, -1000000000, 2000000000, 2000000000);
  auto whole = White24(60, 60);
  IEDrawSoftShadowAround(whole.get(), 20, -100, 100, 100);
  EXPECT_TRUE(SamePixels(*huge, *whole));
  EXPECT_LT(Level(*huge, 18, 30), 255);

  // Nothing for no bitmap, another format or a rectangle that misses it.
  IEDrawSoftShadowAround(nullptr, 0, 0, 10, 10);
  TBitmap grey(20, 20, pf8bit);
  IEDrawSoftShadowAround(&grey, 2, 2, 10, 10);
  auto far = White24(20, 20);
  IEDrawSoftShadowAround(far.get(), 100, 100, 200, 200);
  EXPECT_TRUE(SamePixels(*far, *White24(20, 20)));
}
