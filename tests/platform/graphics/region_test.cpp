// Regions: constructors, combining, tests, and regions as canvas clips; the
// world transform and viewport origin.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/graphics/blit.h"
#include "platform/graphics/region.h"
#include "tests/platform/graphics/helpers.h"

using namespace plat;
using namespace gtest_graphics;

namespace {

// Adds up rectangle areas, which equals the pixel count only while the rectangles of a region do
// not overlap. Two 10 x 10 squares sharing 5 x 5 pixels must therefore give 175 here, not 200.
int Area(const TRegion& r) {
  int a = 0;
  for (const TRect& x : r.Rects()) a += x.Width() * x.Height();
  return a;
}

TEST(Region, CombineModes) {
  const TRegion a = CreateRectRgn(0, 0, 10, 10), b = CreateRectRgn(5, 5, 15, 15);
  // Each square has 100 pixels and they share 25: OR is 100 + 100 - 25 = 175, XOR 175 - 25 = 150,
  // DIFF 100 - 25 = 75, and COPY takes the first square alone. A result that is one rectangle must
  // be reported as SIMPLEREGION.
  struct {
    int32_t mode;
    int area;
    int32_t kind;
  } cases[] = {{RGN_OR, 175, COMPLEXREGION},
               {RGN_AND, 25, SIMPLEREGION},
               {RGN_XOR, 150, COMPLEXREGION},
               {RGN_DIFF, 75, COMPLEXREGION},
               {RGN_COPY, 100, SIMPLEREGION}};
  for (auto& c : cases) {
    TRegion d;
    EXPECT_EQ(CombineRgn(d, a, b, c.mode), c.kind) << c.mode;
    EXPECT_EQ(Area(d), c.area) << c.mode;
  }
  TRegion d;
  // An empty result is a valid region of its own kind, kept apart from the error that an unknown
  // mode gives below.
  EXPECT_EQ(CombineRgn(d, a, CreateRectRgn(20, 20, 30, 30), RGN_AND), NULLREGION);
  EXPECT_EQ(CombineRgn(d, a, b, 9), RGN_ERROR);
  // XOR twice gives the region back; OR of the pieces is one rectangle again.
  EXPECT_EQ((a ^ b) ^ b, a);
  EXPECT_EQ((a - b) | (a & b), a);
}

TEST(Region, ShapesPointsAndBoxes) {
  TRegion e = CreateEllipticRgn(0, 0, 10, 6);
  TRect box;
  EXPECT_EQ(GetRgnBox(e, box), COMPLEXREGION);
  EXPECT_EQ(box, Rect(0, 0, 10, 6));
  EXPECT_TRUE(PtInRegion(e, 5, 3));
  EXPECT_FALSE(PtInRegion(e, 0, 0));
  // The right edge is exclusive: x = 10 is already outside, although y = 3 is the middle row.
  EXPECT_FALSE(PtInRegion(e, 10, 3));
  // The same pixels as Ellipse fills with a clear pen.
  auto b = MakeBitmap(10, 6);
  // Without an outline the black pixels are the fill alone, so their count can be compared with
  // the region's area.
  b->Canvas()->Pen()->SetStyle(psClear);
  b->Canvas()->Brush()->SetColor(clBlack);
  b->Canvas()->Ellipse(0, 0, 10, 6);
  EXPECT_EQ(Area(e), Count(*b, clBlack));

  TRegion rr = CreateRoundRectRgn(0, 0, 10, 10, 20, 20);  // corners up to twice the size: an ellipse
  EXPECT_EQ(rr, CreateEllipticRgn(0, 0, 10, 10));
  EXPECT_TRUE(RectInRegion(rr, Rect(4, 4, 5, 5)));
  EXPECT_FALSE(RectInRegion(rr, Rect(0, 0, 1, 1)));

  // The two triangles of the bow wind in opposite directions, +1 and -1; both are odd and
  // non-zero, so both modes fill them.
  const TPoint bow[] = {{0, 0}, {10, 10}, {10, 0}, {0, 10}};
  EXPECT_EQ(Area(CreatePolygonRgn(bow, ALTERNATE)), Area(CreatePolygonRgn(bow, WINDING)));
  // The same square traced twice in one direction has winding number 2: non-zero for WINDING, but
  // even and so empty for ALTERNATE.
  const TPoint twice[] = {{0, 0}, {4, 0}, {4, 4}, {0, 4}, {0, 0}, {4, 0}, {4, 4}, {0, 4}};
  EXPECT_EQ(Area(CreatePolygonRgn(twice, WINDING)), 16);
  EXPECT_EQ(Area(CreatePolygonRgn(twice, ALTERNATE)), 0);

  TRegion o = CreateRectRgn(0, 0, 2, 2);
  EXPECT_EQ(OffsetRgn(o, 3, 4), SIMPLEREGION);
  EXPECT_EQ(o.Bounds(), Rect(3, 4, 5, 6));
  EXPECT_TRUE(EqualRgn(CreateRectRgn(2, 2, 0, 0), CreateRectRgn(0, 0, 2, 2)));
}

TEST(Region, FromUnsortedOverlappingRectangles) {
  // RGNDATA: 32-byte header then rectangles.
  const int32_t rects[3][4] = {{5, 5, 15, 15}, {0, 0, 10, 10}, {0, 0, 10, 10}};
  std::vector<uint8_t> data(32 + sizeof rects);
  // Header size, type, rectangle count and 48 bytes of rectangles. The bounding box in the last 16
  // header bytes stays zero.
  const uint32_t hdr[4] = {32, 1, 3, sizeof rects};
  std::memcpy(data.data(), hdr, sizeof hdr);
  std::memcpy(data.data() + 32, rects, sizeof rects);
  bool ok = false;
  const TRegion r = ExtCreateRegion(data.data(), static_cast<int64_t>(data.size()), &ok);
  EXPECT_TRUE(ok);
  // Overlap and duplicate count once, so the area is 175 and not 300.
  EXPECT_EQ(Area(r), 175);
  // A count larger than the data is refused.
  ExtCreateRegion(data.data(), static_cast<int64_t>(data.size()) - 1, &ok);
  EXPECT_FALSE(ok);
}

TEST(Clip, RegionClipLimitsEveryDrawingCall) {
  auto b = MakeBitmap(10, 10);
  TCanvas* c = b->Canvas();
  // Two separate pieces of 3 x 3 and 2 x 2 pixels; ClipRect gives their common bounding box, which
  // is larger than the clip itself.
  const TRegion clip = CreateRectRgn(2, 2, 5, 5) | CreateRectRgn(7, 7, 9, 9);
  c->SelectClipRgn(&clip);
  EXPECT_EQ(c->ClipRect(), Rect(2, 2, 9, 9));
  c->Brush()->SetColor(clBlack);
  c->FillRect(Rect(0, 0, 10, 10));
  EXPECT_EQ(Count(*b, clBlack), 9 + 4);
  auto src = MakeBitmap(10, 10, pf32bit, clRed);
  BitBlt(c, 0, 0, 10, 10, src->Canvas(), 0, 0, SRCCOPY);
  EXPECT_EQ(Count(*b, clRed), 13);
  // Reading obeys the clip too: (0, 0) lies in the bitmap but outside both pieces.
  EXPECT_EQ(c->Pixels(0, 0), CLR_INVALID);
  c->SelectClipRgn(nullptr);
  EXPECT_EQ(c->Pixels(0, 0), clWhite);
  // IntersectClipRect / ExcludeClipRect work in logical units.
  c->IntersectClipRect(Rect(0, 0, 5, 10));
  // The 5 x 10 strip loses its upper half, leaving 25 pixels.
  c->ExcludeClipRect(Rect(0, 0, 5, 5));
  c->Brush()->SetColor(clBlue);
  c->FillRect(Rect(0, 0, 10, 10));
  EXPECT_EQ(Count(*b, clBlue), 25);
}

TEST(Transform, MirrorAndViewportOrigin) {
  auto b = MakeBitmap(4, 4);
  TCanvas* c = b->Canvas();
  EXPECT_FALSE(c->SetWorldTransform(TXForm{1, 0, 0, -1, 0, 3}));  // compatible mode
  ASSERT_EQ(c->SetGraphicsMode(GM_ADVANCED), GM_COMPATIBLE);
  ASSERT_TRUE(c->SetWorldTransform(TXForm{1, 0, 0, -1, 0, 3}));
  c->SetPixels(1, 0, clBlack);
  EXPECT_EQ(b->ScanLine(3)[4], 0);  // (1, 0) is drawn on the bottom row
  c->Brush()->SetColor(clRed);
  c->FillRect(Rect(0, 0, 4, 1));  // the top logical row is the bottom one
  // GDI leaves GM_ADVANCED only with an identity transform, so this reset has to precede the mode
  // change below.
  c->ModifyWorldTransform(TXForm{}, MWT_IDENTITY);
  EXPECT_EQ(Picture(*b, clRed), (std::vector<std::string>{"....", "....", "....", "####"}));
  EXPECT_EQ(c->SetGraphicsMode(GM_COMPATIBLE), GM_ADVANCED);

  c->SetViewportOrg(Point(2, 1));
  c->SetPixels(0, 0, clBlue);
  // With the origin back at zero, the pixel is read at its device position.
  c->SetViewportOrg(Point(0, 0));
  EXPECT_EQ(c->Pixels(2, 1), clBlue);
}

TEST(Canvas, LockIsRecursiveAndCounts) {
  TCanvas c;
  c.Lock();
  c.Lock();
  EXPECT_EQ(c.LockCount(), 2);
  // The owning thread may lock again, which makes three locks and needs three Unlock calls.
  EXPECT_TRUE(c.TryLock());
  c.Unlock();
  c.Unlock();
  c.Unlock();
  EXPECT_EQ(c.LockCount(), 0);
}

}  // namespace
