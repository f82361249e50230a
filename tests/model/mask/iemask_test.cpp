// The selection mask: storage, box and Full rules, polygons, moves, copies
// through the mask and the views' drawing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "imaging/model/iebitmap.h"
#include "imaging/model/iemask.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"

using namespace ie;

namespace {

// Corners of a mask's box, both inclusive: a single selected pixel at (3, 2) gives {3, 2, 3, 2}.
struct Box {
  int32_t x1, y1, x2, y2;
  friend bool operator==(const Box&, const Box&) = default;
};
Box BoxOf(const TIEMask& m) { return Box{m.X1(), m.Y1(), m.X2(), m.Y2()}; }
constexpr int32_t kMax = 2147483647;
// The box of a mask with nothing selected. With the lower corner at the largest int32 and the
// upper one at 0, a plain minimum and maximum with the first pixel's coordinates gives that
// pixel's own box.
const Box kEmpty{kMax, kMax, 0, 0};

// The selected pixels as text rows ('#' selected, '.' not).
std::string Picture(TIEMask& m) {
  std::string s;
  for (int32_t y = 0; y < m.Height(); ++y) {
    // Any nonzero value counts as selected, so the bit weights of a 1-bit mask and the levels of
    // an 8-bit one give the same picture.
    for (int32_t x = 0; x < m.Width(); ++x) s += m.GetPixel(x, y) ? '#' : '.';
    s += '\n';
  }
  return s;
}

// Selects through SetPixel with both corners included, unlike DrawPolygon, which leaves out the
// right and bottom edges. The default v of 1 is a low level, not full selection, on an 8-bit mask.
void Select(TIEMask& m, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t v = 1) {
  for (int32_t y = y1; y <= y2; ++y)
    for (int32_t x = x1; x <= x2; ++x) m.SetPixel(x, y, v);
}

}  // namespace

TEST(Mask, NewAndSizedMasksAreEmptyAndLazy) {
  TIEMask m;
  EXPECT_TRUE(m.IsEmpty());
  EXPECT_FALSE(m.Full());
  m.AllocateBits(33, 7, 1);
  EXPECT_EQ(BoxOf(m), kEmpty);
  // 33 bits need 5 bytes, and rows are padded to a multiple of 4, hence 8.
  EXPECT_EQ(m.Rowlen(), 8);
  EXPECT_FALSE(m.HasBits());
  EXPECT_FALSE(m.IsPointInside(3, 3));
  EXPECT_EQ(m.GetPixel(3, 3), 0);
  EXPECT_FALSE(m.HasBits()) << "reading does not allocate";
  EXPECT_THROW(m.AllocateBits(10, 10, 4), EInvalidArgument);
  // A row of 16e9 bits does not fit 32 bits, while the total of 4e18 bytes still fits a signed
  // 64-bit integer, so a check for 64-bit overflow alone would let this size through.
  EXPECT_THROW(m.AllocateBits(2000000000, 2000000000, 8), EInvalidArgument);
}

TEST(Mask, PixelsBitWeightsAndBox) {
  TIEMask m;
  m.AllocateBits(20, 10, 1);
  m.SetPixel(3, 2, 1);
  // The leftmost pixel is the highest bit: x = 3 gives 0x80 >> 3 = 16, and x = 8 starts the next
  // byte with 128. Callers must therefore test for nonzero and not compare with 1.
  EXPECT_EQ(m.GetPixel(3, 2), 16) << "the bit's weight in its byte";
  EXPECT_EQ(m.GetPixel(8, 2), 0);
  m.SetPixel(8, 2, 1);
  EXPECT_EQ(m.GetPixel(8, 2), 128);
  // Rows are bottom-up: row 2 of 10 is the eighth row in memory.
  EXPECT_EQ(m.Bits()[m.Rowlen() * 7], 0x10);
  EXPECT_EQ(BoxOf(m), (Box{3, 2, 8, 2}));
  m.SetPixel(8, 2, 0);
  EXPECT_EQ(BoxOf(m), (Box{3, 2, 8, 2})) << "a zero never shrinks the box";
  // SyncRect finds the box again from the pixels, which is how it gets smaller after pixels were
  // cleared one at a time.
  m.SyncRect();
  EXPECT_EQ(BoxOf(m), (Box{3, 2, 3, 2}));
  // Pixels just outside either side are ignored; if they reached the box, it would run from -1 to
  // 20.
  m.SetPixel(-1, 0, 1);
  m.SetPixel(20, 0, 1);
  EXPECT_EQ(BoxOf(m), (Box{3, 2, 3, 2}));

  TIEMask e;
  e.AllocateBits(5, 5, 8);
  // 300 is 256 + 44, so one byte keeps 44.
  e.SetPixel(4, 4, 300);
  EXPECT_EQ(e.GetPixel(4, 4), 44) << "low byte";
}

TEST(Mask, FullFollowsFillAndPixels) {
  struct Case {
    int32_t bpp, fill;
    // Fill stores its value as a byte, not as a pixel value. On a 1-bit mask 1 is the pattern
    // 00000001, which selects only x = 7 of the 13 columns, so the mask is not full. On an 8-bit
    // mask full means 255, and 128 is only partly selected.
    bool full;
  } cases[] = {{1, 255, true}, {1, 0, false}, {1, 1, false}, {8, 255, true}, {8, 0, false}, {8, 128, false}};
  for (const auto& c : cases) {
    TIEMask m;
    m.AllocateBits(13, 3, c.bpp);
    m.Fill(c.fill);
    EXPECT_EQ(m.Full(), c.full) << c.bpp << " " << c.fill;
    // The flag left by Fill and the one worked out from the pixels have to agree. The width of 13
    // ends inside a byte, so the padding bits come into play too.
    m.SyncFull();
    EXPECT_EQ(m.Full(), c.full) << "exact: " << c.bpp << " " << c.fill;
  }
  TIEMask m;
  m.AllocateBits(13, 3, 1);
  m.Fill(1);
  EXPECT_EQ(m.GetPixel(7, 0), 1);
  EXPECT_EQ(m.GetPixel(6, 0), 0);
  m.Fill(255);
  m.SetPixel(4, 1, 0);
  EXPECT_FALSE(m.Full()) << "clearing a bit of a full 1-bit mask";
  m.SetPixel(4, 1, 1);
  // The last missing pixel is back, but the flag is read only after SyncFull has looked at the
  // pixels again; no claim is made for SetPixel alone.
  m.SyncFull();
  EXPECT_TRUE(m.Full());
  TIEMask z;
  z.SyncFull();
  EXPECT_TRUE(z.Full()) << "a mask of zero size is full";
}

TEST(Mask, RectanglePolygonAndSeparators) {
  TIEMask m;
  m.AllocateBits(30, 20, 1);
  // Vertices lie on pixel corners: edges at 0 and 10 select 0 to 9, so polygons sharing an edge do
  // not overlap.
  const TPoint rect[] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  m.DrawPolygon(1, rect, 4);
  for (int32_t y = 0; y < 20; ++y)
    for (int32_t x = 0; x < 30; ++x) ASSERT_EQ(m.GetPixel(x, y) != 0, x < 10 && y < 10) << x << "," << y;
  EXPECT_EQ(BoxOf(m), (Box{0, 0, 9, 9}));
  // Two polygons in one array, an empty one between separators; Alpha 255
  // selects on a 1-bit mask too.
  TIEMask t;
  t.AllocateBits(12, 6, 1);
  const int32_t S = IEPolygonSeparator;
  const TPoint two[] = {{1, 1}, {3, 1}, {3, 3}, {1, 3}, {S, S}, {S, S}, {6, 2}, {9, 2}, {9, 5}, {6, 5}};
  t.DrawPolygon(255, two, 10);
  EXPECT_EQ(Picture(t),
            "............\n"
            ".##.........\n"
            ".##...###...\n"
            "......###...\n"
            "......###...\n"
            "............\n");
  EXPECT_EQ(BoxOf(t), (Box{1, 1, 8, 4}));
  // Alpha 0 clears.
  const TPoint clear[] = {{0, 0}, {12, 0}, {12, 3}, {0, 3}};
  // The clearing polygon covers rows 0 to 2 only. The second square loses its row 2 and keeps rows
  // 3 and 4, which is why (6, 3) is still selected.
  t.DrawPolygon(0, clear, 4);
  EXPECT_EQ(t.GetPixel(1, 1), 0);
  EXPECT_NE(t.GetPixel(6, 3), 0);
  // A triangle (sloped edges, even-odd spans) on an 8-bit mask.
  TIEMask tri;
  tri.AllocateBits(9, 5, 8);
  // The slope is x = 2y, so row y selects columns 0 to 2y - 1: none in row 0, then 2, 4 and 6. Row
  // 4 is the bottom edge and stays out.
  const TPoint tr[] = {{0, 0}, {8, 4}, {0, 4}};
  tri.DrawPolygon(200, tr, 3);
  EXPECT_EQ(Picture(tri),
            ".........\n"
            "##.......\n"
            "####.....\n"
            "######...\n"
            ".........\n");
  EXPECT_EQ(tri.GetPixel(1, 2), 200);
  EXPECT_FALSE(tri.Full());
}

TEST(Mask, PolygonThatWritesNothingKeepsTheBox) {
  TIEMask m;
  m.AllocateBits(20, 20, 1);
  Select(m, 2, 2, 4, 4);
  const Box before = BoxOf(m);
  // A line and a point enclose no pixels, and the third shape lies wholly off the mask. If the box
  // grew by the vertices instead of the pixels written, all three would change it.
  const TPoint line[] = {{5, 5}, {15, 5}};
  const TPoint point[] = {{7, 7}};
  const TPoint outside[] = {{100, 100}, {110, 100}, {110, 110}};
  m.DrawPolygon(1, line, 2);
  EXPECT_EQ(BoxOf(m), before);
  m.DrawPolygon(1, point, 1);
  EXPECT_EQ(BoxOf(m), before);
  m.DrawPolygon(1, outside, 3);
  EXPECT_EQ(BoxOf(m), before);
  EXPECT_FALSE(m.IsEmpty());
  // Far-away vertices cost nothing and clip.
  const TPoint huge[] = {
      {-2000000000, -2000000000}, {2000000000, -2000000000}, {2000000000, 2000000000}, {-2000000000, 2000000000}};
  // The sides are 4e9 long, more than 32 bits hold, so edge differences need wider arithmetic.
  // Full must be set by the drawing itself, as SyncFull is not called.
  m.DrawPolygon(1, huge, 4);
  EXPECT_TRUE(m.Full());
  EXPECT_EQ(BoxOf(m), (Box{0, 0, 19, 19}));
}

TEST(Mask, NegativeIntersectAndCombine) {
  TIEMask m;
  m.AllocateBits(10, 4, 1);
  m.Negative(1);
  EXPECT_TRUE(m.IsEmpty()) << "an empty box: nothing changes";
  EXPECT_EQ(m.GetPixel(0, 0), 0);
  Select(m, 0, 0, 9, 1);
  // The whole mask is inverted, not just the box: rows 0 and 1 are cleared, rows 2 and 3 become
  // selected, and the box moves to them.
  m.Negative(1);
  EXPECT_EQ(BoxOf(m), (Box{0, 2, 9, 3}));
  EXPECT_EQ(m.GetPixel(0, 0), 0);

  for (int32_t bpp : {1, 8}) {
    TIEMask i;
    i.AllocateBits(40, 10, bpp);
    Select(i, 20, 2, 30, 8, bpp == 8 ? 255 : 1);
    // The rectangle's corners are inclusive. Columns 20 to 30 meet 25 to 39 in 25 to 30, and rows
    // 2 to 8 meet 0 to 5 in 2 to 5.
    i.Intersect(25, 0, 39, 5);
    EXPECT_EQ(BoxOf(i), (Box{25, 2, 30, 5})) << bpp;
    EXPECT_EQ(i.GetPixel(24, 3), 0) << bpp;
    EXPECT_NE(i.GetPixel(25, 3), 0) << bpp;
    EXPECT_EQ(i.GetPixel(26, 6), 0) << bpp;
  }

  TIEMask c;
  c.AllocateBits(6, 2, 8);
  c.Fill(200);
  TIEBitmap alpha;
  alpha.Allocate(3, 2, ie8g);
  for (int32_t y = 0; y < 2; ++y) {
    auto* r = static_cast<uint8_t*>(alpha.GetScanLine(y));
    r[0] = 0;
    r[1] = 100;
    r[2] = 255;
  }
  // The alpha picture covers columns 2 to 4. Over a mask of 200 its values 0, 100 and 255 give 0,
  // 100 and 200, the lesser of the two; multiplying would turn 100 into 78.
  c.CombineWithAlpha(&alpha, 2, 0, true);
  EXPECT_EQ(c.GetPixel(1, 0), 200);
  EXPECT_EQ(c.GetPixel(2, 0), 0);
  EXPECT_EQ(c.GetPixel(3, 1), 100);
  EXPECT_EQ(c.GetPixel(4, 1), 200);
  // Mask pixel (0, 0) now meets alpha pixel (2, 1), which is 255, and stays 200. Reading the alpha
  // from its own corner would make it 0.
  c.CombineWithAlpha(&alpha, -2, -1, true);  // negative offsets clip
  EXPECT_EQ(c.GetPixel(0, 0), 200);
}

TEST(Mask, TranslateWithAndWithoutCut) {
  for (int32_t bpp : {1, 8}) {
    TIEMask m;
    m.AllocateBits(12, 6, bpp);
    Select(m, 0, 1, 3, 2);
    int32_t ox = -5, oy = 0;
    // Without the cut, the move is shortened so that the selection stays whole, and the offsets
    // come back as the distance really moved.
    m.TranslateBitmap(ox, oy, false);
    EXPECT_EQ(ox, 0) << "the box touches the left border";
    EXPECT_EQ(Picture(m),
              "............\n"
              "####........\n"
              "####........\n"
              "............\n"
              "............\n"
              "............\n")
        << bpp;
    ox = 10;
    oy = 2;
    m.TranslateBitmap(ox, oy, false);
    // The box ends at column 3 and the mask at column 11, which leaves room for 8 of the 10
    // columns asked for.
    EXPECT_EQ(ox, 8);
    EXPECT_EQ(BoxOf(m), (Box{8, 3, 11, 4}));
    ox = -2;
    oy = 2;
    // With the cut the offsets are used as given: rows 3 and 4 move to 5 and 6, and row 6 is past
    // the last row, so only one row is left.
    m.TranslateBitmap(ox, oy, true);
    EXPECT_EQ(Picture(m),
              "............\n"
              "............\n"
              "............\n"
              "............\n"
              "............\n"
              "......####..\n")
        << bpp;
    EXPECT_EQ(BoxOf(m), (Box{6, 5, 9, 5}));
    ox = 0;
    oy = 9;
    m.TranslateBitmap(ox, oy, true);
    EXPECT_TRUE(m.IsEmpty()) << "the whole selection left";
  }
}

TEST(Mask, ResizeResampleAndAssign) {
  TIEMask m;
  m.AllocateBits(10, 10, 1);
  Select(m, 2, 3, 9, 9);
  // The row length grows from 4 to 8 bytes and the row count changes in a bottom-up store, so each
  // kept row moves in memory. Column 10 and row 10 are new and must come up unselected.
  m.Resize(40, 12);
  EXPECT_EQ(m.Width(), 40);
  EXPECT_NE(m.GetPixel(2, 3), 0);
  EXPECT_NE(m.GetPixel(9, 9), 0);
  EXPECT_EQ(m.GetPixel(10, 9), 0);
  EXPECT_EQ(m.GetPixel(9, 10), 0);
  m.Resize(5, 5);
  EXPECT_EQ(BoxOf(m), (Box{2, 3, 4, 4}));
  // At twice the size pixel (4, 6) comes from (2, 3), which is selected, while (3, 6) comes from
  // column 1, which is not.
  auto r = m.CreateResampledMask(10, 10);
  EXPECT_NE(r->GetPixel(4, 6), 0);
  EXPECT_EQ(r->GetPixel(3, 6), 0);
  EXPECT_EQ(BoxOf(*r), (Box{4, 6, 8, 8}));
  TIEMask a;
  a.Assign(r.get());
  EXPECT_EQ(Picture(a), Picture(*r));
}

TEST(Mask, CopyThroughTheMask) {
  TIEBitmap white, black;
  white.Allocate(8, 4, ie24RGB);
  black.Allocate(8, 4, ie24RGB);
  white.Fill(255);
  black.Fill(0);
  TIEMask m;
  m.AllocateBits(8, 4, 8);
  m.SetPixel(1, 1, 255);
  m.SetPixel(2, 1, 0);
  m.SetPixel(3, 1, 128);
  // The weight is divided by 256: 255 * 255 / 256 gives 254 and 255 * 128 / 256 gives 127, rounded
  // down. Pixel (2, 1) lies inside the box with weight 0 and keeps the destination's black.
  m.CopyIEBitmap(&black, &white, false, false, false);
  EXPECT_EQ(black.GetPixels_ie24RGB(1, 1).r, 254) << "255 weight gives 254";
  EXPECT_EQ(black.GetPixels_ie24RGB(2, 1).r, 0);
  EXPECT_EQ(black.GetPixels_ie24RGB(3, 1).r, 127);
  EXPECT_EQ(black.GetPixels_ie24RGB(0, 0).r, 0);

  // srconlymask with a source smaller than the box copies only what it covers.
  TIEMask one;
  one.AllocateBits(8, 4, 1);
  Select(one, 2, 1, 6, 3);
  TIEBitmap small, dest;
  small.Allocate(2, 2, ie8g);
  small.Fill(255);
  dest.Allocate(8, 4, ie8g);
  dest.Fill(0);
  // The source's corner is laid on the box's corner (2, 1), so the 2 x 2 source reaches columns 2
  // and 3 and rows 1 and 2, though the box goes on to (6, 3).
  one.CopyIEBitmap(&dest, &small, false, true, true);
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 8; ++x)
      EXPECT_EQ(dest.GetPixels_ie8(x, y), (x >= 2 && x <= 3 && y >= 1 && y <= 2) ? 255 : 0) << x << "," << y;
  ASSERT_TRUE(dest.HasAlphaChannel());
  EXPECT_EQ(dest.AlphaChannelOpt()->GetPixels_ie8(2, 1), 255);
  EXPECT_FALSE(dest.AlphaChannelOpt()->Full());
  // A box larger than the bitmaps never reads or writes outside them.
  TIEMask big;
  big.AllocateBits(100, 100, 1);
  Select(big, 0, 0, 99, 99);
  big.CopyIEBitmap(&dest, &small, false, false, true);
}

TEST(Mask, OutlineAtZoomOnePixelByPixel) {
  TIEMask m;
  m.AllocateBits(8, 6, 1);
  Select(m, 2, 1, 5, 3);
  TBitmap bmp(8, 6, pf24bit);
  bmp.Canvas()->Brush()->SetColor(0x808080);
  bmp.Canvas()->FillRect(Rect(0, 0, 8, 6));
  TRect actual{};
  const TColor c1 = 0x0000FF, c2 = 0x00FF00;
  m.DrawOutline(bmp.Canvas(), 0, 0, 8, 6, 0, 0, 8, 6, 1, c1, c2, &actual);
  EXPECT_EQ(actual, Rect(3, 2, 6, 4));
  for (int32_t y = 0; y < 6; ++y)
    for (int32_t x = 0; x < 8; ++x) {
      const bool inside = x >= 2 && x <= 5 && y >= 1 && y <= 3;
      // The outline is drawn on selected pixels that have an unselected neighbour beside, above or
      // below them; only (3, 2) and (4, 2) have none.
      const bool border = inside && !(x >= 3 && x <= 4 && y == 2);
      TColor want = 0x808080;
      // The dashes run along diagonals, four pixels of each colour, and the 1 added here is the
      // phase passed to DrawOutline. At (2, 1) the sum is 4, giving c1; at (4, 3) it is 8, which
      // wraps to 0 and gives c2.
      if (border) want = ((x + y + 1) & 7) < 4 ? c2 : c1;
      EXPECT_EQ(bmp.Canvas()->Pixels(x, y), want) << x << "," << y;
    }
}

TEST(Mask, OutlineNotDrawnWhereTheSelectionLeavesTheView) {
  TIEMask m;
  m.AllocateBits(40, 10, 1);
  // The selection spans the full width, so the view's left and right edges cut through it and are
  // not its border. Rows 3 to 5 are checked because rows 2 and 6 do carry border lines.
  Select(m, 0, 2, 39, 6);
  // The view shows columns 10..19 of the mask at zoom 1.
  TBitmap bmp(10, 10, pf24bit);
  bmp.Canvas()->Brush()->SetColor(0);
  bmp.Canvas()->FillRect(Rect(0, 0, 10, 10));
  m.DrawOutline(bmp.Canvas(), 0, 0, 10, 10, 10, 0, 10, 10, 0, 0xFFFFFF, 0xFFFFFF, nullptr);
  for (int32_t y = 3; y <= 5; ++y) {
    EXPECT_EQ(bmp.Canvas()->Pixels(0, y), 0) << "left edge, row " << y;
    EXPECT_EQ(bmp.Canvas()->Pixels(9, y), 0) << "right edge, row " << y;
  }
  EXPECT_EQ(bmp.Canvas()->Pixels(5, 2), 0xFFFFFF) << "top border is in view";
  // The covered rectangle comes back even when nothing lands on the canvas.
  TRect r{};
  m.DrawOutline(bmp.Canvas(), 1000, 0, 10, 10, 10, 0, 10, 10, 0, 0, 0, &r);
  EXPECT_EQ(r, Rect(1001, 3, 1008, 7));
  // Zero-size mask rectangles and extreme zooms neither divide by zero nor
  // allocate a copy larger than the destination.
  m.DrawOutline(bmp.Canvas(), 0, 0, 10, 10, 0, 0, 0, 0, 0, 0, 0, &r);
  m.DrawOutline(bmp.Canvas(), 0, 0, 100000, 10, 0, 0, 1, 10, 0, 0, 0, &r);
  m.DrawOuter(&bmp, 0, 0, 100000, 100000, 0, 0, 1, 1, 128, 0);
}

TEST(Mask, OuterShadesTheUnselectedArea) {
  TIEMask m;
  m.AllocateBits(4, 4, 1);
  Select(m, 1, 1, 2, 2);
  for (int32_t blend : {-1, 255}) {
    TBitmap bmp(8, 8, pf24bit);
    bmp.Canvas()->Brush()->SetColor(0xFFFFFF);
    bmp.Canvas()->FillRect(Rect(0, 0, 8, 8));
    m.DrawOuter(&bmp, 0, 0, 8, 8, 0, 0, 4, 4, blend, 0x0000FF);  // zoom 2
    for (int32_t y = 0; y < 8; ++y)
      for (int32_t x = 0; x < 8; ++x) {
        const bool sel = x >= 2 && x <= 5 && y >= 2 && y <= 5;
        TColor want = 0xFFFFFF;
        // A blend of -1 puts grey on the pixels with even x + y and leaves the others alone,
        // without using the colour argument; 255 replaces the unselected pixels with that colour
        // completely.
        if (!sel) want = blend == -1 ? (((x + y) & 1) == 0 ? 0x616161 : 0xFFFFFF) : 0x0000FF;
        EXPECT_EQ(bmp.Canvas()->Pixels(x, y), want) << blend << " " << x << "," << y;
      }
  }
}

TEST(Mask, InvertCanvasXorsSelectedPixels) {
  TIEMask m;
  m.AllocateBits(4, 2, 1);
  m.SetPixel(1, 0, 1);
  TBitmap bmp(4, 2, pf24bit);
  bmp.Canvas()->Brush()->SetColor(0x102030);
  bmp.Canvas()->FillRect(Rect(0, 0, 4, 2));
  m.InvertCanvas(bmp.Canvas(), 0, 0, 4, 2, 0, 0, 4, 2);
  // Each colour byte is xored with 0xFF: 0x10, 0x20 and 0x30 become 0xEF, 0xDF and 0xCF. Pixel (1,
  // 1) stays as it was, which would fail if the bottom-up rows were read in the wrong order.
  EXPECT_EQ(bmp.Canvas()->Pixels(1, 0), 0xEFDFCF);
  EXPECT_EQ(bmp.Canvas()->Pixels(0, 0), 0x102030);
  EXPECT_EQ(bmp.Canvas()->Pixels(1, 1), 0x102030);
}

TEST(Mask, LassoFillMatchesAnEvenOddReference) {
  // A wobbling 1000-vertex lasso: every row crosses many edges.
  constexpr int32_t w = 600, h = 400, n = 1000;
  std::vector<TPoint> p(n);
  for (int32_t i = 0; i < n; ++i) {
    const double a = 2 * M_PI * i / n;
    const double r = 0.4 + 0.05 * std::sin(a * 17);
    // The radius stays between 0.35 and 0.45 of each side, so the lasso never touches the mask's
    // borders and clipping plays no part in the comparison.
    p[i] = TPoint{static_cast<int32_t>(w / 2 + r * w * std::cos(a)), static_cast<int32_t>(h / 2 + r * h * std::sin(a))};
  }
  TIEMask m;
  m.AllocateBits(w, h, 8);
  m.DrawPolygon(255, p.data(), n);
  int64_t differ = 0, selected = 0;
  for (int32_t y = 0; y < h; ++y) {
    // Crossings of row y by edges whose upper end is at or above it and
    // lower end below it, rounded to the nearest pixel.
    std::vector<double> xs;
    for (int32_t i = 0; i < n; ++i) {
      const TPoint a = p[i], b = p[(i + 1) % n];
      // A level edge crosses no row, and its zero height would be a division by zero below.
      if (a.Y == b.Y) continue;
      const TPoint u = a.Y < b.Y ? a : b, l = a.Y < b.Y ? b : a;
      // The upper end counts and the lower does not, so a vertex where the outline passes on
      // downwards is counted once, not twice, and the parity holds.
      if (y < u.Y || y >= l.Y) continue;
      xs.push_back(std::round(u.X + double(l.X - u.X) * (y - u.Y) / (l.Y - u.Y)));
    }
    std::sort(xs.begin(), xs.end());
    for (int32_t x = 0; x < w; ++x) {
      int32_t crossings = 0;
      // A crossing at x itself counts, so crossings at 0 and 10 select 0 to 9, the same edge rule
      // DrawPolygon follows.
      for (double c : xs) crossings += c <= x;
      const bool in = crossings % 2 == 1;
      selected += in;
      differ += in != (m.GetPixel(x, y) != 0);
    }
  }
  // Keeps the next check meaningful: were nothing selected, there would be nothing to compare. The
  // lasso covers about 121000 pixels against the 80000 required, which allows roughly 120 to
  // differ.
  EXPECT_GT(selected, w * h / 3);
  EXPECT_LT(differ, selected / 1000) << "only rounding ties may differ";
}
