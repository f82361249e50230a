/*
 * Paints a thumbnail grid into an offscreen bitmap and checks how each cell turns out. A test sets
 * up a ShownGrid, stores small solid images, calls PaintTo and then judges the result in one of
 * two ways: by the image rectangle the painter reports through OnImageDraw2, or by the pixels read
 * back with Px. Options must be set before PaintTo, since the bitmap holds only what that call
 * drew. Two colour orders meet here: Solid and Px use 0xRRGGBB, while a TColor has red in its low
 * byte. One test compares a whole picture with a stored PPM file, which it can also write.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "gridfixture.h"
#include "imaging/model/drawhelpers.h"
#include "tests/support/testdata.h"

using namespace ie;
using namespace gridtest;

namespace {

// Where the painter put the image of each cell, relative to the cell.
struct Placement {
  // In client coordinates while the paint handler fills it, relative to the cell's corner once
  // PaintOne returns.
  TRect image;
  // The cell's corner in client coordinates, kept so that the image rectangle can be shifted by
  // it.
  int32_t left = 0, top = 0;
};

// Appends src and paints; the placement of image which (-1: the new one).
Placement PaintOne(TestGrid& g, TIEBitmap* src, int32_t which = -1) {
  // With which given, src is not used: the image already stored at that index is painted again.
  const int32_t target = which >= 0 ? which : g.AppendImage(src);
  Placement p;
  g.OnImageDraw2 = [&](TObject*, int32_t idx, int32_t l, int32_t t, const TRect& r, TCanvas*) {
    // The handler runs for other painted cells too, and without this test the last one drawn would
    // overwrite the wanted placement.
    if (idx != target) return;
    p.left = l;
    p.top = t;
    p.image = r;
  };
  TIEBitmap dest(g.GetClientWidth(), g.GetClientHeight(), ie24RGB);
  g.PaintTo(&dest);
  // Subtracting the cell's corner makes the result independent of the grid's borders, so expected
  // rectangles can be written from (0, 0).
  p.image = TRect{p.image.Left - p.left, p.image.Top - p.top, p.image.Right - p.left, p.image.Bottom - p.top};
  return p;
}

}  // namespace

TEST(GridCell, ImagePlacementInTheCell) {
  struct Case {
    int32_t w, h;
    bool onMinor;
    TRect where;
  };
  // The image is scaled by the tighter side and fractions are dropped. 40 x 20 enlarged becomes 90
  // x 45, and (90 - 45) / 2 = 22.5 gives top 22 and bottom 67. 100 x 400 becomes 22 x 90, so left
  // is (90 - 22) / 2 = 34 and right 56.
  const Case cases[] = {
      {400, 300, true, {0, 11, 90, 78}},   // 90 x 67 at (90 - 67) div 2
      {40, 20, false, {25, 35, 65, 55}},   // kept, centred
      {40, 20, true, {0, 22, 90, 67}},     // enlarged to the cell
      {100, 400, true, {34, 0, 56, 90}},   // tall
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
    // A new grid for each case, so no earlier image or option takes part.
    ShownGrid s(200, 120);
    TestGrid& g = *s.grid;
    g.SetThumbWidth(90);
    g.SetThumbHeight(90);
    g.SetEnableResamplingOnMinor(c.onMinor);
    auto src = Solid(c.w, c.h, 0x808000);
    const Placement p = PaintOne(g, src.get());
    EXPECT_EQ(p.image, c.where);
  }
}

TEST(GridCell, CaptionsGrowTheGapsOnly) {
  for (TIEMStyle style : {iemsFlat, iemsACD}) {
    SCOPED_TRACE(int(style));
    ShownGrid s(200, 120);
    TestGrid& g = *s.grid;
    g.SetStyle(style);
    g.AppendImage();
    TCanvas* c = g.Canvas();
    // The height must be measured in the caption's own font, or t would not match the gap the grid
    // works out.
    c->SetFont(g.ImageBottomText(0)->Font());
    const int32_t t = IETextHeightW(c, "Lena");
    g.ImageBottomText(0)->SetCaption("Lena");
    EXPECT_EQ(g.BottomGap(), style == iemsACD ? t + 4 : t + 2);
    g.ImageTopText(0)->SetCaption("Top");
    EXPECT_EQ(g.UpperGap(), t + 2);
    g.ImageInfoText(0)->SetCaption("Info");
    g.ImageBottomText(0)->SetCaption("");
    EXPECT_EQ(g.BottomGap(), style == iemsACD ? t + 4 : t + 2);  // never lowered here
    // The image sits below the upper gap; without text, the set gaps count.
    g.SetThumbWidth(90);
    g.SetThumbHeight(90);
    // A square source as wide as the cell is limited by height once text takes space, so its drawn
    // height equals the height left over.
    auto src = Solid(90, 90, 0x00FF00);
    g.SetIEBitmap(0, src.get());
    g.ImageBottomText(0)->SetCaption("Lena");
    Placement p = PaintOne(g, src.get(), 0);
    EXPECT_EQ(p.image.Top, g.UpperGap());
    // The info caption set above is still there and takes one more line of height t, on top of the
    // two gaps.
    EXPECT_EQ(p.image.Height(), 90 - g.UpperGap() - g.BottomGap() - t);
    // With text off, the space the captions had claimed is given back, and the 90 x 90 image fills
    // the cell unscaled.
    g.SetShowText(false);
    p = PaintOne(g, src.get(), 0);
    EXPECT_EQ(p.image, (TRect{0, 0, 90, 90}));
  }
}

TEST(GridCell, CaptionTruncation) {
  ShownGrid s(200, 120);
  TCanvas* c = s.grid->Canvas();
  TFont f;
  c->SetFont(&f);
  const std::string text = "A rather long caption for a small cell";
  struct Case {
    TIEMTruncSide side;
    int32_t width;
  };
  // Width 2 is too narrow even for the dots. It checks the lower limit, where one character is
  // kept although the result no longer fits.
  for (const Case& k : {Case{iemtsLeft, 60}, Case{iemtsRight, 60}, Case{iemtsLeft, 2}, Case{iemtsRight, 2}}) {
    SCOPED_TRACE(testing::Message() << int(k.side) << " " << k.width);
    const std::string r = IEMTruncateCaption(c, text, k.width, k.side);
    // The sides read the other way round from what one may expect: iemtsLeft keeps the start of
    // the text and ends in dots, iemtsRight keeps the end and begins with them.
    if (k.side == iemtsLeft) {
      ASSERT_GE(r.size(), 3u);
      EXPECT_EQ(r.substr(r.size() - 3), "...");
      EXPECT_EQ(text.compare(0, r.size() - 3, r, 0, r.size() - 3), 0);
    } else {
      EXPECT_EQ(r.substr(0, 3), "...");
      EXPECT_EQ(text.substr(text.size() - (r.size() - 3)), r.substr(3));
    }
    // Only the wide cases can promise a fit; at width 2 the kept character and the dots exceed it.
    if (k.width >= 60) {
      EXPECT_LE(c->TextWidth(r), k.width);
    }
    EXPECT_GE(r.size(), 4u);  // at least one character is kept
  }
  EXPECT_EQ(IEMTruncateCaption(c, "short", 500, iemtsLeft), "short");
  // Characters, not bytes, are cut.
  const std::string wide = IEMTruncateCaption(c, "ééééééééééééééééééééé", 40, iemtsLeft);
  // Each of these letters takes two bytes in UTF-8, so an odd count before the three dots would
  // mean one was cut in half.
  EXPECT_EQ((wide.size() - 3) % 2, 0u);
}

TEST(GridCell, HighlightStyleFillsTheCellWithoutAFrame) {
  ShownGrid s(240, 120);
  TestGrid& g = *s.grid;
  g.SetThumbWidth(90);
  g.SetThumbHeight(90);
  g.SetBackground(clBlack);
  g.ThumbnailsBackground = clWhite;
  g.HighlightColor = static_cast<TColor>(0x0000FF);  // red
  // Scaled to a 90 x 90 cell this image covers rows 30 to 59, which leaves row 5 and the top row
  // free to show fill and frame.
  auto src = Solid(90, 30, 0x00FF00);
  g.AppendImage(src.get());
  g.AppendImage(src.get());
  g.SetSelectedImage(0);
  TIEBitmap dest(240, 120, ie24RGB);
  for (TIESStyle style : {iessACD, iessAround}) {
    SCOPED_TRACE(int(style));
    g.SetSelectionStyle(style);
    g.PaintTo(&dest);
    const int32_t x0 = g.ImageX(0), y0 = g.ImageY(0);
    // Above the image inside the cell: the fill.
    EXPECT_EQ(Px(&dest, x0 + 45, y0 + 5), style == iessACD ? 0xFF0000u : 0xFFFFFFu);
    // The second cell is not selected and must keep the plain thumbnail background under both
    // styles.
    EXPECT_EQ(Px(&dest, g.ImageX(1) + 45, y0 + 5), 0xFFFFFFu);
    // The cell's top row: the frame of the unfocused width (1) only for
    // iessAround; nothing outside the cell.
    EXPECT_EQ(Px(&dest, x0 + 45, y0), style == iessACD ? 0xFF0000u : 0xA0A0FFu);
    EXPECT_EQ(Px(&dest, g.ImageX(1) + 45, y0), 0xFFFFFFu);
    EXPECT_EQ(Px(&dest, x0 + 45, y0 - 1), 0u);
  }
}

// A repaint of cached cells copies the cached pixels: changing the stored
// pixels behind the grid's back shows only when the cache is off.
TEST(GridCell, SecondPaintComesFromTheDisplayCache) {
  ShownGrid s(240, 120);
  TestGrid& g = *s.grid;
  auto src = Solid(100, 100, 0x3366CC);
  g.AppendImage(src.get());
  g.AppendImage(src.get());
  TIEBitmap first(240, 120, ie24RGB), second(240, 120, ie24RGB);
  g.PaintTo(&first);
  // Without a cached picture after the first paint, the rest of the test would prove nothing.
  ASSERT_NE(g.Entry(0)->CacheImage, nullptr);
  for (int i = 0; i < 2; ++i) {
    // Blackens the stored pixels directly, not through the grid's own setters, so the cached
    // pictures stay as they were.
    TIEBitmap* b = g.ImageList()->GetBitmap(g.Entry(i)->StoreImage);
    b->Fill(0);
    g.ImageList()->ReleaseBitmap(b, true);
  }
  g.PaintTo(&second);
  const int32_t cx = g.ImageX(1) + 50, cy = g.ImageY(1) + 50;
  EXPECT_EQ(Px(&second, cx, cy), 0x3366CCu);
  EXPECT_EQ(Px(&first, cx, cy), Px(&second, cx, cy));
  g.SetEnableImageCaching(false);
  // Turning caching off drops the existing cached pictures at once, so the next paint has to read
  // the blackened store.
  EXPECT_EQ(g.Entry(1)->CacheImage, nullptr);
  g.PaintTo(&second);
  EXPECT_EQ(Px(&second, cx, cy), 0u);
  EXPECT_EQ(g.Entry(1)->CacheImage, nullptr);
}

namespace {

// Reads a binary PPM with the plain header WritePPM makes; a comment line in the header makes it
// fail. The result is empty on a wrong magic or too few pixels. For a file that can't be opened w
// and h keep the caller's values, so callers should pass 0.
std::vector<uint8_t> ReadPPM(const std::string& path, int32_t& w, int32_t& h) {
  std::ifstream f(path, std::ios::binary);
  std::string magic;
  int maxv = 0;
  f >> magic >> w >> h >> maxv;
  // Takes the single line break after the maximum value. Left in the stream, it would be read as
  // the first pixel byte and shift all the others.
  f.get();
  std::vector<uint8_t> px(static_cast<size_t>(w) * h * 3);
  f.read(reinterpret_cast<char*>(px.data()), static_cast<std::streamsize>(px.size()));
  if (!f || magic != "P6") px.clear();
  return px;
}

// Writes channels one by one because PPM wants red first, while TRGB holds blue first. The folder
// must exist already, as the stream does not create it.
void WritePPM(const std::string& path, TIEBitmap* b) {
  std::ofstream f(path, std::ios::binary);
  f << "P6\n" << b->Width() << " " << b->Height() << "\n255\n";
  for (int32_t y = 0; y < b->Height(); ++y)
    for (int32_t x = 0; x < b->Width(); ++x) {
      const TRGB p = b->GetPixels_ie24RGB(x, y);
      f.put(static_cast<char>(p.r)).put(static_cast<char>(p.g)).put(static_cast<char>(p.b));
    }
}

}  // namespace

// A painted grid against a golden image made once and checked by eye: flat
// cells with borders and captions, a selected cell with its anti-aliased
// frame, an image with alpha, a scaled photo-like gradient and an ACD cell.
TEST(GridCell, PaintedGridMatchesTheGoldenImage) {
  ShownGrid s(330, 240);
  TestGrid& g = *s.grid;
  g.SetScrollBars(ssNone);
  g.SetStyle(iemsFlat);
  // Three columns need 3 * 96 + 4 * 10 = 328 of the 330 pixels and two rows 2 * 96 + 3 * 10 = 222
  // of the 240, so all six images are in view.
  g.SetGridWidth(3);
  g.SetThumbWidth(96);
  g.SetThumbHeight(96);
  g.SetHorizBorder(10);
  g.SetVertBorder(10);
  g.SetBackground(static_cast<TColor>(0x404040));
  g.ThumbnailsBackground = static_cast<TColor>(0xE0E0E0);
  g.SetThumbnailsBorderWidth(2);
  g.SetThumbnailsBorderColor(static_cast<TColor>(0x202020));
  g.SetSelectionColor(static_cast<TColor>(0x0000FF));
  g.SetSelectionWidth(3);
  // Both widths are set alike, so the picture does not depend on whether the grid has the focus.
  g.SetSelectionWidthNoFocus(3);
  g.ThumbnailResampleFilter = rfFastLinear;

  TIEBitmap grad(160, 120, ie24RGB);
  // TRGB starts with blue: blue grows by 2 a row up to 238, still within a byte, green by 1 a
  // column up to 159, and red stays 200.
  for (int32_t y = 0; y < 120; ++y)
    for (int32_t x = 0; x < 160; ++x)
      grad.SetPixels_ie24RGB(x, y, TRGB{static_cast<uint8_t>(y * 2), static_cast<uint8_t>(x), 200});
  auto alpha = Solid(80, 80, 0xC02020);
  // An opaque disc about 36 pixels in radius (36 * 36 = 1296) round (40, 40), fully transparent
  // outside, so the cell must show at the corners.
  for (int32_t y = 0; y < 80; ++y)
    for (int32_t x = 0; x < 80; ++x)
      alpha->AlphaChannel()->SetPixels_ie8(x, y, static_cast<uint8_t>((x - 40) * (x - 40) + (y - 40) * (y - 40) < 1300 ? 255 : 0));
  alpha->AlphaChannel()->SyncFull();
  auto tall = Solid(30, 90, 0x20A040);
  auto wide = Solid(200, 40, 0x2040C0);
  TIEBitmap bw(64, 64, ie1g);
  for (int32_t y = 0; y < 64; ++y)
    for (int32_t x = 0; x < 64; ++x) bw.SetPixels_ie1g(x, y, ((x / 8) + (y / 8)) % 2 == 0);
  g.AppendImage(&grad);
  g.AppendImage(alpha.get());
  g.AppendImage(tall.get());
  g.AppendImage(wide.get());
  g.AppendImage(&bw);
  g.AppendImage(&grad);
  g.ImageBottomText(0)->SetCaption("gradient");
  g.ImageTopText(1)->SetCaption("alpha");
  g.ImageBottomText(3)->SetCaption("a caption far too long to fit");
  g.ImageBottomText(4)->TruncSide = iemtsRight;
  g.ImageBottomText(4)->SetCaption("another caption too long");
  g.ImageInfoText(5)->SetCaption("info");
  g.SetSelectedImage(1);
  g.SetViewXY(0, 0);

  TIEBitmap dest(330, 240, ie24RGB);
  g.PaintTo(&dest);
  const std::string dir = testsupport::TestDataFile("views/grid");
  const std::string path = dir + "/grid_golden.ppm";
  // Any value of the variable, even an empty one, rewrites the file. The comparison below then
  // reads back what was just written, so such a run can't reveal a change; look at the new picture
  // instead.
  if (std::getenv("IE_WRITE_GOLDEN") != nullptr) WritePPM(path, &dest);
  int32_t w = 0, h = 0;
  const std::vector<uint8_t> golden = ReadPPM(path, w, h);
  ASSERT_EQ(w, 330);
  ASSERT_EQ(h, 240);
  ASSERT_FALSE(golden.empty());
  // Text and anti-aliased edges may move by a shade between font builds.
  int32_t off = 0;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const TRGB p = dest.GetPixels_ie24RGB(x, y);
      const uint8_t* q = &golden[(static_cast<size_t>(y) * w + x) * 3];
      // A pixel counts once if any channel is off by more than 24. The bytes are widened to int
      // before subtracting, so negative differences come out right.
      if (std::abs(p.r - q[0]) > 24 || std::abs(p.g - q[1]) > 24 || std::abs(p.b - q[2]) > 24) ++off;
    }
  // The limit is half a percent of the picture: 330 * 240 / 200 = 396 pixels.
  EXPECT_LE(off, w * h / 200) << "pixels off: " << off;
}

// The painter's options, each shown by pixels of one cell: a 90 x 60 red
// image in a 90 x 90 white cell on black, cell at (x0, y0), the image at
// (ix, iy) iw x ih as the painter reports it.
TEST(GridCell, PainterOptionsShowInTheirPixels) {
  struct Cell {
    TestGrid& g;
    TIEBitmap& dest;
    int32_t x0, y0;
    TRect image;  // client rectangle of the drawn image
    int32_t ix() const { return image.Left; }
    int32_t iy() const { return image.Top; }
    int32_t iw() const { return image.Right - image.Left; }
    int32_t ih() const { return image.Bottom - image.Top; }
    uint32_t at(int32_t x, int32_t y) const { return Px(&dest, x, y); }
  };
  const uint32_t red = 0xFF0000, white = 0xFFFFFF, black = 0, green = 0x00FF00, blue = 0x0000FF, yellow = 0xFFFF00;
  // One option to test: setup changes a grid that already holds two unselected red images, and
  // check looks at the painted result. A new option needs only a new entry.
  struct Case {
    const char* what;
    std::function<void(TestGrid&)> setup;
    std::function<void(const Cell&)> check;
  } cases[] = {
      {"inner border",
       [](TestGrid& g) {
         g.SetThumbnailsInternalBorder(true);
         g.SetThumbnailsInternalBorderColor(static_cast<TColor>(0x00FF00));
       },
       [&](const Cell& c) {
         const int32_t my = c.iy() + c.ih() / 2;
         EXPECT_EQ(c.at(c.ix(), my), green);
         EXPECT_EQ(c.at(c.ix() + c.iw() - 1, my), green);
         EXPECT_EQ(c.at(c.ix() + c.iw() / 2, c.iy()), green);
         EXPECT_EQ(c.at(c.ix() + c.iw() / 2, c.iy() + c.ih() - 1), green);
         // Red one pixel further in shows that the border is a single pixel wide.
         EXPECT_EQ(c.at(c.ix() + 1, my), red);
       }},
      {"rounded corners",
       [](TestGrid& g) { g.ThumbsRounded = 3; },  // radius 90 / 3
       [&](const Cell& c) {
         EXPECT_EQ(c.at(c.ix(), c.iy()), white);  // the cell shows through
         EXPECT_EQ(c.at(c.ix() + c.iw() - 1, c.iy() + c.ih() - 1), white);
         // The middle of the top edge, 45 pixels in, lies on the straight stretch between the two
         // 30 pixel corners.
         EXPECT_EQ(c.at(c.ix() + c.iw() / 2, c.iy()), red);
         EXPECT_EQ(c.at(c.ix() + c.iw() / 2, c.iy() + c.ih() / 2), red);
       }},
      {"soft shadow",
       [](TestGrid& g) { g.SoftShadow()->Enabled = true; },
       [&](const Cell& c) {
         // The image shrinks inside its box; right of it and below lies the
         // shadow, darker than the cell.
         EXPECT_EQ(c.at(c.ix() + c.iw() / 2, c.iy() + c.ih() / 2), red);
         int32_t shaded = 0;
         for (int32_t y = c.iy(); y < c.iy() + c.ih(); ++y)
           for (int32_t x = c.ix(); x < c.ix() + c.iw(); ++x) {
             const uint32_t p = c.at(x, y);
             // Counts greys only: the red image has unequal channels, and the white cell is shut
             // out by the limit of 250.
             shaded += (p >> 16) == ((p >> 8) & 0xFF) && (p >> 16) == (p & 0xFF) && (p & 0xFF) < 250;
           }
         EXPECT_GT(shaded, 0);  // grey shadow pixels inside the image box
         EXPECT_NE(c.at(c.ix() + c.iw() - 1, c.iy() + c.ih() - 1), red);  // the image shrank
       }},
      {"thumbnail rectangle moved by OnBeforeImageDrawEx",
       [](TestGrid& g) {
         g.OnBeforeImageDrawEx = [](TObject*, int32_t, int32_t, int32_t, TBitmap*, TRect& r) {
           r = TRect{10, 10, 80, 80};
         };
       },
       [&](const Cell& c) {
         EXPECT_EQ(c.at(c.x0 + 5, c.y0 + 5), black);    // outside the new rectangle
         EXPECT_EQ(c.at(c.x0 + 12, c.y0 + 12), white);  // the fill inside it
         // The rectangle given is relative to the cell and 70 x 70. The 90 x 60 image shrinks to
         // 70 x 46, and (70 - 46) / 2 = 12 puts its top at 10 + 12 = 22.
         EXPECT_EQ(c.image, (TRect{c.x0 + 10, c.y0 + 22, c.x0 + 80, c.y0 + 68}));  // 70 x 46, centred
       }},
      {"preset frames",
       [](TestGrid& g) {
         auto frame = Solid(30, 30, 0x0000FF), selected = Solid(30, 30, 0xFFFF00);
         g.SetThumbnailFrame(frame.get());
         g.SetThumbnailFrameSelected(selected.get());
         g.ThumbnailFrameRect = TRect{10, 10, 80, 80};
         // Selecting the second image leaves the first with the normal frame, so one paint shows
         // both frames.
         g.SetSelectedImage(1);
       },
       [&](const Cell& c) {
         EXPECT_EQ(c.at(c.x0 + 3, c.y0 + 3), blue);
         EXPECT_EQ(c.at(c.g.ImageX(1) + 3, c.g.ImageY(1) + 3), yellow);
         // The frame picture is solid blue, so white here shows that the thumbnail rectangle
         // inside it gets its own fill.
         EXPECT_EQ(c.at(c.x0 + 12, c.y0 + 12), white);
         EXPECT_EQ(c.image.Left, c.x0 + 10);
       }},
      {"selection frame without anti-aliasing",
       [](TestGrid& g) {
         g.SetSelectionStyle(iessAround);
         g.SetSelectionAntialiased(false);
         g.SetSelectionColor(static_cast<TColor>(0x00FF00));
         g.SetSelectionWidth(3);
         g.SetSelectionWidthNoFocus(3);
         g.SetSelectedImage(0);
       },
       [&](const Cell& c) {
         const int32_t my = c.y0 + 45;
         // The frame lies outside the cell: columns x0 - 3 to x0 - 1 on the left and x0 + 90 to x0
         // + 92 on the right. The next pixel on either side must be background again.
         for (int32_t i = 1; i <= 3; ++i) {
           EXPECT_EQ(c.at(c.x0 - i, my), green) << i;
           EXPECT_EQ(c.at(c.x0 + 90 + i - 1, my), green) << i;
           EXPECT_EQ(c.at(c.x0 + 45, c.y0 - i), green) << i;
         }
         EXPECT_EQ(c.at(c.x0 - 4, my), black);
         EXPECT_EQ(c.at(c.x0 + 93, my), black);
       }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    ShownGrid s(240, 140);
    TestGrid& g = *s.grid;
    g.SetScrollBars(ssNone);
    g.SetThumbWidth(90);
    g.SetThumbHeight(90);
    g.SetBackground(clBlack);
    g.ThumbnailsBackground = clWhite;
    g.SetStoreType(ietNormal);
    g.SetStyle(iemsFlat);
    auto src = Solid(90, 60, red);
    g.AppendImage(src.get());
    g.AppendImage(src.get());
    // Has to come before setup, or it would undo the selection some cases make there.
    g.Deselect();
    k.setup(g);
    TRect image;
    g.OnImageDraw2 = [&](TObject*, int32_t idx, int32_t, int32_t, const TRect& r, TCanvas*) {
      // Only the first cell's rectangle is kept, in client coordinates as Cell expects; the second
      // image serves the case that selects it.
      if (idx == 0) image = r;
    };
    TIEBitmap dest(240, 140, ie24RGB);
    g.PaintTo(&dest);
    k.check(Cell{g, dest, g.ImageX(0), g.ImageY(0), image});
  }
}
