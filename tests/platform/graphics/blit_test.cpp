// Blits: raster operations, overlapping self-copies, mirrored and halftone
// stretches, packed DIBs, colour keys, parallelograms and gradients.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/graphics/blit.h"
#include "platform/graphics/region.h"
#include "tests/platform/graphics/helpers.h"

using namespace plat;
using namespace gtest_graphics;

namespace {

// A 4 x 1 row of distinct colours.
std::unique_ptr<TBitmap> Strip(TPixelFormat f = pf24bit) {
  auto b = MakeBitmap(4, 1, f);
  const TColor c[4] = {clRed, clLime, clBlue, clYellow};
  for (int x = 0; x < 4; ++x) b->Canvas()->SetPixels(x, 0, c[x]);
  return b;
}

// S and D are mixed bit patterns, so the operations give different results; SRCINVERT, for
// example, gives 0x3CC35A. Inverted values are masked to 24 bits because a colour read back has no
// fourth byte.
TEST(BitBlt, RasterOperationsPerPixel) {
  const uint32_t S = 0x0F0F0F, D = 0x33CC55;
  struct {
    uint32_t rop;
    uint32_t expected;
  } cases[] = {
      {SRCCOPY, S},
      {SRCINVERT, S ^ D},
      {SRCAND, S & D},
      {SRCPAINT, S | D},
      {NOTSRCCOPY, ~S & 0xFFFFFF},
      {DSTINVERT, ~D & 0xFFFFFF},
      {BLACKNESS, 0},
      {WHITENESS, 0xFFFFFF},
      {SRCERASE, S & ~D & 0xFFFFFF},
      {MERGEPAINT, (~S | D) & 0xFFFFFF},
  };
  for (auto& c : cases) {
    auto src = MakeBitmap(2, 2, pf32bit, static_cast<TColor>(S));
    auto dst = MakeBitmap(2, 2, pf32bit, static_cast<TColor>(D));
    // Only the left column is covered. The right one must keep D, which shows that the operation
    // stays inside its rectangle.
    ASSERT_TRUE(BitBlt(dst->Canvas(), 0, 0, 1, 2, src->Canvas(), 0, 0, c.rop));
    EXPECT_EQ(static_cast<uint32_t>(dst->Canvas()->Pixels(0, 1)), c.expected) << std::hex << c.rop;
    EXPECT_EQ(static_cast<uint32_t>(dst->Canvas()->Pixels(1, 1)), D) << std::hex << c.rop;
  }
}

TEST(BitBlt, PatternOperationsUseTheBrush) {
  auto dst = MakeBitmap(2, 1, pf24bit, static_cast<TColor>(0x00FF00));
  dst->Canvas()->Brush()->SetColor(static_cast<TColor>(0x0000FF));
  // The brush takes the place of a source: 0x00FF00 XOR 0x0000FF is 0x00FFFF.
  EXPECT_TRUE(PatBlt(dst->Canvas(), 0, 0, 1, 1, PATINVERT));
  EXPECT_EQ(dst->Canvas()->Pixels(0, 0), static_cast<TColor>(0x00FFFF));
  EXPECT_FALSE(PatBlt(dst->Canvas(), 0, 0, 1, 1, SRCCOPY));  // needs a source
}

// A 4 x 4 block moves by one pixel to the side, straight or diagonally, onto itself. Each source
// pixel must be read before it is overwritten, so the safe copying order depends on the direction.
TEST(BitBlt, OverlappingSelfCopyBehavesLikeMemmove) {
  for (int dx : {-1, 1}) {
    for (int dy : {-1, 0, 1}) {
      auto b = MakeBitmap(6, 6, pf24bit, clBlack);
      TCanvas* c = b->Canvas();
      // Each colour encodes its own x and y, so a pixel copied from the wrong place or copied
      // twice is noticed.
      for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x) c->SetPixels(x, y, static_cast<TColor>(RGB(x * 40, y * 40, 7)));
      ASSERT_TRUE(BitBlt(c, 1 + dx, 1 + dy, 4, 4, c, 1, 1, SRCCOPY));
      for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
          EXPECT_EQ(c->Pixels(1 + dx + x, 1 + dy + y), static_cast<TColor>(RGB((1 + x) * 40, (1 + y) * 40, 7)))
              << dx << "," << dy << " at " << x << "," << y;
    }
  }
}

TEST(StretchBlt, NegativeExtentsMirror) {
  auto src = Strip();
  auto dst = MakeBitmap(4, 1, pf24bit);
  // Starting at x = 3 with width -4 covers columns 3 down to 0, so source column 0 lands on the
  // right.
  ASSERT_TRUE(StretchBlt(dst->Canvas(), 3, 0, -4, 1, src->Canvas(), 0, 0, 4, 1, SRCCOPY));
  EXPECT_EQ(dst->Canvas()->Pixels(0, 0), clYellow);
  EXPECT_EQ(dst->Canvas()->Pixels(1, 0), clBlue);
  EXPECT_EQ(dst->Canvas()->Pixels(2, 0), clLime);
  EXPECT_EQ(dst->Canvas()->Pixels(3, 0), clRed);
  // Mirroring onto itself (source equal to destination).
  TCanvas* c = src->Canvas();
  // Every pixel is both read and written. Copying in place from the left would put yellow in
  // column 0, and column 3 would then read yellow where red is expected.
  ASSERT_TRUE(StretchBlt(c, 0, 0, 4, 1, c, 3, 0, -4, 1, SRCCOPY));
  EXPECT_EQ(c->Pixels(0, 0), clYellow);
  EXPECT_EQ(c->Pixels(3, 0), clRed);
}

// The source alternates white and black, so each of the two target pixels covers one of each.
TEST(StretchBlt, ColorOnColorPicksPixelsHalftoneAverages) {
  auto src = MakeBitmap(4, 1, pf24bit, clBlack);
  src->Canvas()->SetPixels(0, 0, clWhite);
  src->Canvas()->SetPixels(2, 0, clWhite);
  auto dst = MakeBitmap(2, 1, pf24bit);
  dst->Canvas()->SetStretchBltMode(COLORONCOLOR);
  StretchBlt(dst->Canvas(), 0, 0, 2, 1, src->Canvas(), 0, 0, 4, 1, SRCCOPY);
  const TColor a = dst->Canvas()->Pixels(0, 0), b = dst->Canvas()->Pixels(1, 0);
  // This mode keeps one whole source pixel. Either choice is accepted, but a mixture is not.
  EXPECT_TRUE((a == clWhite || a == clBlack) && (b == clWhite || b == clBlack));
  dst->Canvas()->SetStretchBltMode(HALFTONE);
  StretchBlt(dst->Canvas(), 0, 0, 2, 1, src->Canvas(), 0, 0, 4, 1, SRCCOPY);
  // The mean of 255 and 0 is 127.5, which rounds up to 128.
  EXPECT_EQ(dst->Canvas()->Pixels(0, 0), static_cast<TColor>(RGB(128, 128, 128)));
  // Enlarging repeats pixels.
  auto big = MakeBitmap(8, 2, pf32bit);
  StretchBlt(big->Canvas(), 0, 0, 8, 2, src->Canvas(), 0, 0, 4, 1, SRCCOPY);
  EXPECT_EQ(Picture(*big, clWhite), (std::vector<std::string>{"##..##..", "##..##.."}));
}

TEST(StretchBlt, DestinationBeyondTheTargetIsClipped) {
  auto src = Strip();
  auto dst = MakeBitmap(3, 3, pf24bit);
  // Columns run from -4 to 3 at twice the source width. Target x = 0 is 4 columns in and shows
  // source column 2, blue; x = 2 is 6 columns in and shows column 3, yellow. Clipping must not
  // shift this mapping.
  EXPECT_TRUE(StretchBlt(dst->Canvas(), -4, -1, 8, 5, src->Canvas(), 0, 0, 4, 1, SRCCOPY));
  EXPECT_EQ(dst->Canvas()->Pixels(0, 0), clBlue);
  EXPECT_EQ(dst->Canvas()->Pixels(2, 2), clYellow);
}

// A 24-bit source onto a 32-bit target (a view's back buffer onto its
// window) takes the stored bytes with the fourth byte cleared, for copies,
// stretches, mirrors, clips and targets partly off the bitmap. The oracle is
// the same transfer onto 24-bit targets (the per-pixel path): a pixel it
// wrote is the same after a black and after a white start.
TEST(StretchBlt, TwentyFourBitSourceOntoThirtyTwoBitsKeepsTheBytes) {
  const int sw = 37, sh = 5, tw = 41, th = 9;
  auto src = MakeBitmap(sw, sh, pf24bit);
  // A fixed seed gives the same noise on every run. The unsigned arithmetic wraps around by
  // definition.
  uint32_t seed = 12345;
  for (int y = 0; y < sh; ++y)
    for (int x = 0; x < sw * 3; ++x) {
      seed = seed * 1103515245u + 12345u;
      src->ScanLine(y)[x] = static_cast<uint8_t>(seed >> 23);
    }
  struct Case {
    // Target rectangle, then source rectangle. A negative width or height mirrors, and the source
    // may reach past its bitmap, where there is nothing to copy.
    int x, y, w, h, sx, sy, sW, sH;
    bool clip;
  } cases[] = {
      {0, 0, sw, sh, 0, 0, sw, sh, false},        // whole, one to one
      {3, 2, 1, 1, 5, 1, 1, 1, false},            // one pixel
      {-2, -1, 30, 4, 4, 1, 30, 4, false},        // partly off the target
      {1, 1, tw, th, 0, 0, sw, sh, false},        // enlarged, cut at the edge
      {0, 0, 9, 3, 0, 0, sw, sh, false},          // shrunk
      {tw - 1, th - 1, -sw, -sh, 0, 0, sw, sh, false},  // mirrored both ways
      {2, 0, 33, 5, 1, 0, 33, 5, true},           // through a clip region
      {5, 0, 10, 5, 30, 0, 10, 5, false},         // one to one, past the source's right edge
      {0, 0, 12, 5, -4, 0, 12, 5, false},         // one to one, from left of the source
      {0, th - 1, 20, -sh, 2, 0, 20, sh, false},  // one to one, mirrored top to bottom
  };
  for (const Case& c : cases) {
    // Performs the transfer on a 24-bit target with a given start colour. Pixels it leaves alone
    // keep that colour, so they differ between the black and the white run.
    auto run = [&](TPixelFormat f, TColor fill) {
      auto t = MakeBitmap(tw, th, f, fill);
      if (c.clip) {
        const TRegion clip = TRegion(Rect(3, 1, 20, 4)) | TRegion(Rect(25, 0, 30, 9));
        t->Canvas()->SelectClipRgn(&clip);
      }
      EXPECT_TRUE(StretchBlt(t->Canvas(), c.x, c.y, c.w, c.h, src->Canvas(), c.sx, c.sy, c.sW, c.sH, SRCCOPY));
      return t;
    };
    auto black = run(pf24bit, clBlack), white = run(pf24bit, clWhite);
    auto t32 = MakeBitmap(tw, th, pf32bit);
    // 0xAB marks bytes that were not written, including the fourth one. Rows at 32 bits have no
    // padding, so width times 4 covers the whole row.
    for (int y = 0; y < th; ++y) std::memset(t32->ScanLine(y), 0xAB, static_cast<size_t>(tw) * 4);
    if (c.clip) {
      // The same two rectangles as in the 24-bit runs; they must match for the comparison to hold.
      const TRegion clip = TRegion(Rect(3, 1, 20, 4)) | TRegion(Rect(25, 0, 30, 9));
      t32->Canvas()->SelectClipRgn(&clip);
    }
    ASSERT_TRUE(StretchBlt(t32->Canvas(), c.x, c.y, c.w, c.h, src->Canvas(), c.sx, c.sy, c.sW, c.sH, SRCCOPY));
    int written = 0;
    for (int y = 0; y < th; ++y)
      for (int x = 0; x < tw; ++x) {
        const uint8_t* b = black->ScanLine(y) + x * 3;
        const uint8_t* w = white->ScanLine(y) + x * 3;
        const uint8_t* got = t32->ScanLine(y) + x * 4;
        // Equal in both runs means the transfer wrote this pixel; an untouched one is black in one
        // run and white in the other.
        const bool wrote = std::memcmp(b, w, 3) == 0;
        written += wrote;
        // A written pixel has the three stored bytes and a zero; any other pixel still has 0xAB in
        // all four.
        const uint8_t expected[4] = {wrote ? b[0] : uint8_t{0xAB}, wrote ? b[1] : uint8_t{0xAB},
                                     wrote ? b[2] : uint8_t{0xAB}, wrote ? uint8_t{0} : uint8_t{0xAB}};
        ASSERT_EQ(std::memcmp(got, expected, 4), 0) << "case at " << c.x << "," << c.y << " pixel " << x << "," << y;
      }
    // Without this, a case that drew nothing at all would pass.
    EXPECT_GT(written, 0);
  }
}

TEST(StretchDIBits, PackedBottomUpDibWithSourceOriginAtTheBottom) {
  // A 2 x 2 24-bit DIB: bottom row red, blue; top row lime, white.
  auto b = MakeBitmap(2, 2, pf24bit);
  b->Canvas()->SetPixels(0, 1, clRed);
  b->Canvas()->SetPixels(1, 1, clBlue);
  b->Canvas()->SetPixels(0, 0, clLime);
  b->Canvas()->SetPixels(1, 0, clWhite);
  // SaveToDIB gives the info header followed by the pixels, without a file header, which is the
  // form StretchPackedDIB reads.
  const std::vector<uint8_t> dib = b->SaveToDIB();
  auto dst = MakeBitmap(2, 1, pf32bit, clBlack);
  // Source row 0 counted from the bottom: the red/blue row.
  EXPECT_EQ(
      StretchPackedDIB(dst->Canvas(), 0, 0, 2, 1, 0, 0, 2, 1, dib.data(), static_cast<int64_t>(dib.size()), SRCCOPY),
      1);
  EXPECT_EQ(dst->Canvas()->Pixels(0, 0), clRed);
  EXPECT_EQ(dst->Canvas()->Pixels(1, 0), clBlue);
}

TEST(StretchDIBits, ShortOrMalformedInputIsRefused) {
  auto b = MakeBitmap(16, 16, pf8bit);
  std::vector<uint8_t> dib = b->SaveToDIB();
  auto dst = MakeBitmap(4, 4, pf32bit, clBlack);
  const auto n = static_cast<int64_t>(dib.size());
  // One byte short of the full pixel data is enough for refusal, reported as 0.
  EXPECT_EQ(StretchPackedDIB(dst->Canvas(), 0, 0, 4, 4, 0, 0, 4, 4, dib.data(), n - 1, SRCCOPY), 0);
  // The info header alone takes 40 bytes, so 39 cannot even hold that.
  EXPECT_EQ(StretchPackedDIB(dst->Canvas(), 0, 0, 4, 4, 0, 0, 4, 4, dib.data(), 39, SRCCOPY), 0);
  std::vector<uint8_t> huge = dib;
  // At 8 bits per pixel this width needs 1 GiB for each row, far more than the buffer holds. It is
  // written at offset 4, the width field of the info header.
  const int32_t w = 0x40000000;
  std::memcpy(huge.data() + 4, &w, 4);
  EXPECT_EQ(StretchPackedDIB(dst->Canvas(), 0, 0, 4, 4, 0, 0, 4, 4, huge.data(), n, SRCCOPY), 0);
  std::vector<uint8_t> badBits = dib;
  // Offset 14 of the info header is the bit count, and 7 is not a valid depth.
  badBits[14] = 7;
  EXPECT_EQ(StretchPackedDIB(dst->Canvas(), 0, 0, 4, 4, 0, 0, 4, 4, badBits.data(), n, SRCCOPY), 0);
  // All 16 target pixels are still black, so none of the refused calls drew anything.
  EXPECT_EQ(Count(*dst, clBlack), 16);
}

TEST(TransparentBlt, ColourKeyLeavesDestination) {
  auto src = Strip();
  auto dst = MakeBitmap(4, 1, pf24bit, clBlack);
  ASSERT_TRUE(TransparentBlt(dst->Canvas(), 0, 0, 4, 1, src->Canvas(), 0, 0, 4, 1, clLime));
  EXPECT_EQ(dst->Canvas()->Pixels(0, 0), clRed);
  // The lime source pixel matches the key and is skipped, so the black underneath stays.
  EXPECT_EQ(dst->Canvas()->Pixels(1, 0), clBlack);
  EXPECT_EQ(dst->Canvas()->Pixels(2, 0), clBlue);
  // A transparent bitmap drawn by the canvas keys on its bottom-left pixel.
  auto dst2 = MakeBitmap(4, 1, pf24bit, clBlack);
  // The strip has a single row, so its bottom-left pixel is the red one at (0, 0). Red is now left
  // out and yellow is still drawn.
  src->SetTransparent(true);
  dst2->Canvas()->Draw(0, 0, src.get());
  EXPECT_EQ(dst2->Canvas()->Pixels(0, 0), clBlack);
  EXPECT_EQ(dst2->Canvas()->Pixels(3, 0), clYellow);
}

TEST(PlgBlt, QuarterTurn) {
  auto src = Strip();
  auto dst = MakeBitmap(1, 4, pf24bit, clBlack);
  // Upper-left of the source to (1, 0), upper-right to (1, 4), lower-left to (0, 0):
  // the strip turned a quarter clockwise into a column.
  const TPoint pts[3] = {{1, 0}, {1, 4}, {0, 0}};
  ASSERT_TRUE(PlgBlt(dst->Canvas(), pts, src->Canvas(), 0, 0, 4, 1));
  EXPECT_EQ(dst->Canvas()->Pixels(0, 0), clRed);
  EXPECT_EQ(dst->Canvas()->Pixels(0, 3), clYellow);
}

TEST(GradientFill, HorizontalAndVertical) {
  auto b = MakeBitmap(4, 4, pf24bit);
  // Vertex colours have 16 bits per channel, and 0xFF00 stands for full red. Halfway along it is
  // 0x7F80, whose high byte is the 127 expected at position 2 of 4.
  TTriVertex v[2] = {{0, 0, 0, 0, 0, 0}, {4, 4, 0xFF00, 0, 0, 0}};
  TGradientRect r{0, 1};
  ASSERT_TRUE(GradientFill(b->Canvas(), v, 2, &r, 1, GRADIENT_FILL_RECT_H));
  EXPECT_EQ(b->Canvas()->Pixels(0, 2), static_cast<TColor>(RGB(0, 0, 0)));
  EXPECT_EQ(b->Canvas()->Pixels(2, 2), static_cast<TColor>(RGB(127, 0, 0)));
  ASSERT_TRUE(GradientFill(b->Canvas(), v, 2, &r, 1, GRADIENT_FILL_RECT_V));
  EXPECT_EQ(b->Canvas()->Pixels(3, 2), static_cast<TColor>(RGB(127, 0, 0)));
  EXPECT_EQ(b->Canvas()->Pixels(3, 0), static_cast<TColor>(RGB(0, 0, 0)));
  // Index 5 points past the two vertices, so the call must fail before it reads them.
  TGradientRect bad{0, 5};
  EXPECT_FALSE(GradientFill(b->Canvas(), v, 2, &bad, 1, GRADIENT_FILL_RECT_H));
  // Mode 2 is neither of the two rectangle modes.
  EXPECT_FALSE(GradientFill(b->Canvas(), v, 2, &r, 1, 2));
}

TEST(Frames, Frame3DAndDrawEdge) {
  auto b = MakeBitmap(4, 4, pf24bit, clBlack);
  TRect r = Rect(0, 0, 4, 4);
  // The frame is one pixel wide and r shrinks by that on each side. The top-right and bottom-left
  // corners belong to the second colour, as the two pictures show.
  Frame3D(b->Canvas(), r, clWhite, clRed, 1);
  EXPECT_EQ(r, Rect(1, 1, 3, 3));
  EXPECT_EQ(Picture(*b, clWhite), (std::vector<std::string>{"###.", "#...", "#...", "...."}));
  EXPECT_EQ(Picture(*b, clRed), (std::vector<std::string>{"...#", "...#", "...#", "####"}));

  auto e = MakeBitmap(6, 6, pf24bit, clBlack);
  TRect er = Rect(0, 0, 6, 6);
  // The edge is two lines thick, and BF_ADJUST shrinks er by 2 on each side to the area inside.
  ASSERT_TRUE(DrawEdge(e->Canvas(), er, EDGE_SUNKEN, BF_RECT | BF_ADJUST));
  EXPECT_EQ(er, Rect(2, 2, 4, 4));
  EXPECT_EQ(e->Canvas()->Pixels(0, 0), static_cast<TColor>(ColorToRGB(clBtnShadow)));
  EXPECT_EQ(e->Canvas()->Pixels(5, 5), static_cast<TColor>(ColorToRGB(clBtnHighlight)));
  EXPECT_EQ(e->Canvas()->Pixels(1, 1), static_cast<TColor>(ColorToRGB(cl3DDkShadow)));
  // No fill was requested, so the inside keeps its old colour.
  EXPECT_EQ(e->Canvas()->Pixels(2, 2), clBlack);
}

TEST(Frames, FocusRectTwiceRestores) {
  auto b = MakeBitmap(6, 5, pf24bit, clTeal);
  ASSERT_TRUE(DrawFocusRect(b->Canvas(), Rect(0, 0, 6, 5)));
  // The bitmap has 6 x 5 = 30 pixels. The first call must change some of them, or the restore
  // below would prove nothing.
  EXPECT_NE(Count(*b, clTeal), 30);
  // The rectangle is drawn by XOR, so the same call again brings back every pixel.
  ASSERT_TRUE(DrawFocusRect(b->Canvas(), Rect(0, 0, 6, 5)));
  EXPECT_EQ(Count(*b, clTeal), 30);
}

TEST(LineDDA, LeavesOutTheEndPoint) {
  std::vector<TPoint> pts;
  // From 0 to 3 the callback gets x = 0, 1 and 2. Joined lines therefore do not visit the shared
  // point twice.
  LineDDA(0, 0, 3, 0, [&](int32_t x, int32_t y) { pts.push_back({x, y}); });
  EXPECT_EQ(pts, (std::vector<TPoint>{{0, 0}, {1, 0}, {2, 0}}));
}

TEST(CopyRect, CopyModeAndBrushCopy) {
  auto src = Strip();
  auto dst = MakeBitmap(4, 1, pf24bit, clBlack);
  // CopyRect takes its raster operation from the target canvas, so the mode is set there and not
  // on the source.
  dst->Canvas()->SetCopyMode(cmSrcInvert);
  dst->Canvas()->CopyRect(Rect(0, 0, 4, 1), src->Canvas(), Rect(0, 0, 4, 1));
  EXPECT_EQ(dst->Canvas()->Pixels(0, 0), clRed);  // black XOR red
  auto d2 = MakeBitmap(4, 1, pf24bit, clBlack);
  d2->Canvas()->Brush()->SetColor(clWhite);
  // Pixels of the given colour are replaced by the brush colour and the others are copied: blue
  // turns white, lime stays lime.
  d2->Canvas()->BrushCopy(Rect(0, 0, 4, 1), src.get(), Rect(0, 0, 4, 1), clBlue);
  EXPECT_EQ(d2->Canvas()->Pixels(2, 0), clWhite);
  EXPECT_EQ(d2->Canvas()->Pixels(1, 0), clLime);
}

}  // namespace

namespace {

TEST(Frames, PushButtonFaceAndFlatEdges) {
  auto b = MakeBitmap(8, 6, pf24bit, clBlack);
  TRect r = Rect(0, 0, 8, 6);
  // DFCS_ADJUSTRECT reduces r to the area inside the two-line edge, 2 pixels in on each side.
  ASSERT_TRUE(DrawFrameControl(b->Canvas(), r, DFC_BUTTON, DFCS_BUTTONPUSH | DFCS_ADJUSTRECT));
  EXPECT_EQ(r, Rect(2, 2, 6, 4));
  EXPECT_EQ(b->Canvas()->Pixels(4, 3), static_cast<TColor>(ColorToRGB(clBtnFace)));
  EXPECT_EQ(b->Canvas()->Pixels(1, 1), static_cast<TColor>(ColorToRGB(clBtnHighlight)));  // raised
  TRect p = Rect(0, 0, 8, 6);
  // Drawn over the first button. The pushed state swaps the light and dark sides, so the top-left
  // corner turns to shadow.
  DrawFrameControl(b->Canvas(), p, DFC_BUTTON, DFCS_BUTTONPUSH | DFCS_PUSHED);
  EXPECT_EQ(b->Canvas()->Pixels(0, 0), static_cast<TColor>(ColorToRGB(clBtnShadow)));  // sunken
  EXPECT_FALSE(DrawFrameControl(b->Canvas(), p, 1, 0));

  TRect f = Rect(0, 0, 8, 6);
  // A flat edge uses the plain shadow colour for its outer line, where a raised one would have the
  // dark shadow at this corner.
  DrawEdge(b->Canvas(), f, EDGE_RAISED, BF_RECT | BF_FLAT);
  EXPECT_EQ(b->Canvas()->Pixels(7, 5), static_cast<TColor>(ColorToRGB(clBtnShadow)));
  TRect top = Rect(0, 0, 8, 6);
  auto t = MakeBitmap(8, 6, pf24bit, clBlack);
  // Only the top side is drawn, as two lines of 8 pixels, so 16 of the 48 pixels change.
  DrawEdge(t->Canvas(), top, EDGE_ETCHED, BF_TOP);
  EXPECT_EQ(Count(*t, clBlack), 8 * 6 - 16);  // two rows only
  // Row 5 lies below the edge and is still black, so inverting it gives white.
  ASSERT_TRUE(InvertRect(t->Canvas(), Rect(0, 5, 8, 6)));
  EXPECT_EQ(t->Canvas()->Pixels(3, 5), clWhite);
}

}  // namespace
