// Text: extents, metrics, DrawText layout and rotated text. Fonts are pinned
// to DejaVu Sans; no test asserts exact glyph pixels.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/platform/graphics/helpers.h"

using namespace plat;
using namespace gtest_graphics;

namespace {

// Call this before measuring or drawing, as extents depend on the font set at that moment. A
// negative height gives the character height and a positive one the cell height; calling it again
// changes the size on the same canvas.
void UseDejaVu(TCanvas* c, int height) {
  c->Font()->SetName("DejaVu Sans");
  c->Font()->SetHeight(height);
  c->Font()->SetColor(clBlack);
}

// Bounding box of the pixels that are not the background.
TRect InkBox(TBitmap& b, TColor background) {
  // The box starts inside out, so the first ink pixel sets all four sides. With no ink it stays
  // that way, and the callers test for this with IsEmpty.
  TRect r{b.Width(), b.Height(), -1, -1};
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x)
      if (b.Canvas()->Pixels(x, y) != background) {
        r.Left = std::min(r.Left, x);
        r.Top = std::min(r.Top, y);
        // Right and bottom are exclusive: a single pixel at (3, 4) gives the box (3, 4, 4, 5).
        r.Right = std::max(r.Right, x + 1);
        r.Bottom = std::max(r.Bottom, y + 1);
      }
  return r;
}

TEST(Text, ExtentGrowsWithTheStringAndTheFontHeight) {
  auto b = MakeBitmap(10, 10);
  TCanvas* c = b->Canvas();
  UseDejaVu(c, -12);
  const TSize one = c->TextExtent("Hair");
  const TSize two = c->TextExtent("Hair salon");
  EXPECT_GT(one.cx, 0);
  EXPECT_GT(two.cx, one.cx);
  // The height comes from the font and not from the letters, so both strings must agree.
  EXPECT_EQ(one.cy, two.cy);
  EXPECT_EQ(c->TextWidth(""), 0);
  UseDejaVu(c, -24);
  const TSize big = c->TextExtent("Hair");
  EXPECT_GT(big.cx, one.cx);
  EXPECT_GT(big.cy, one.cy);
}

TEST(Text, MetricsAreConsistent) {
  auto b = MakeBitmap(10, 10);
  TCanvas* c = b->Canvas();
  UseDejaVu(c, -20);
  TTextMetric tm;
  ASSERT_TRUE(c->GetTextMetrics(tm));
  EXPECT_EQ(tm.tmHeight, tm.tmAscent + tm.tmDescent);
  EXPECT_EQ(tm.tmHeight, c->TextHeight("x"));
  EXPECT_GE(tm.tmInternalLeading, 0);
  // Internal leading is the part of the cell above the character height; taking it off must give
  // back the 20 asked for.
  EXPECT_EQ(tm.tmHeight - tm.tmInternalLeading, 20);  // a negative height is the character height
  TGlyphMetrics gm;
  ASSERT_TRUE(c->GetGlyphMetrics("M", gm));
  EXPECT_GT(gm.gmBlackBoxX, 0u);
  EXPECT_GT(gm.gmBlackBoxY, 0u);
  // The letter M has no part below the baseline, so its box has to fit within the ascent.
  EXPECT_LE(static_cast<int>(gm.gmBlackBoxY), tm.tmAscent);
  EXPECT_EQ(gm.gmCellIncX, c->TextWidth("M"));
  // A positive height is the cell height.
  UseDejaVu(c, 30);
  ASSERT_TRUE(c->GetTextMetrics(tm));
  // One pixel of tolerance, since scaling the font to a cell height involves rounding.
  EXPECT_NEAR(tm.tmHeight, 30, 1);
}

TEST(Text, TextOutDrawsInsideItsExtentAndMovesThePen) {
  auto b = MakeBitmap(120, 40);
  TCanvas* c = b->Canvas();
  UseDejaVu(c, -16);
  // Without a text background, every pixel that is not white belongs to a glyph, as InkBox
  // requires.
  c->Brush()->SetStyle(bsClear);
  c->TextOut(10, 5, "Salon");
  const TSize e = c->TextExtent("Salon");
  const TRect ink = InkBox(*b, clWhite);
  ASSERT_FALSE(ink.IsEmpty());
  // Glyph edges may reach a pixel beyond the advance width on either side; top and bottom get no
  // such tolerance.
  EXPECT_GE(ink.Left, 10 - 1);
  EXPECT_GE(ink.Top, 5);
  EXPECT_LE(ink.Right, 10 + e.cx + 1);
  EXPECT_LE(ink.Bottom, 5 + e.cy);
  // The pen moves right by the text width and stays at the top of the cell, not on the baseline.
  EXPECT_EQ(c->PenPos(), (TPoint{10 + e.cx, 5}));
}

TEST(Text, OpaqueBackgroundFillsTheCell) {
  auto b = MakeBitmap(80, 30, pf24bit, clRed);
  TCanvas* c = b->Canvas();
  UseDejaVu(c, -12);
  c->Brush()->SetColor(clWhite);  // solid brush: opaque text background
  c->TextOut(0, 0, "ab");
  const TSize e = c->TextExtent("ab");
  // Glyphs and background together must replace the red in the whole cell and nowhere else, so
  // what is left is the bitmap's 2400 pixels minus the cell.
  EXPECT_EQ(Count(*b, clRed), 80 * 30 - e.cx * e.cy);
}

TEST(Text, RotatedTextStaysInsideItsBox) {
  // Tenths of a degree: 90, 45 and 180 degrees.
  for (int esc : {900, 450, 1800}) {
    auto b = MakeBitmap(200, 200);
    TCanvas* c = b->Canvas();
    UseDejaVu(c, -18);
    c->Font()->SetOrientation(esc);
    c->Brush()->SetStyle(bsClear);
    // The extent is used as the size of the unrotated cell; the corners are turned separately
    // below.
    const TSize e = c->TextExtent("Rotate me");
    c->TextOut(100, 100, "Rotate me");
    const TRect ink = InkBox(*b, clWhite);
    ASSERT_FALSE(ink.IsEmpty()) << esc;
    // The cell (0, 0)-(w, h) turned counter-clockwise about (100, 100).
    const double a = esc / 10.0 * 3.14159265358979 / 180.0, ca = std::cos(a), sa = std::sin(a);
    double minX = 1e9, minY = 1e9, maxX = -1e9, maxY = -1e9;
    for (auto [px, py] : {std::pair{0, 0}, {e.cx, 0}, {0, e.cy}, {e.cx, e.cy}}) {
      // The y axis points down, hence the minus sign before the sine. At 90 degrees a corner (px,
      // py) lands on (100 + py, 100 - px): the text runs upwards and its height extends to the
      // right.
      const double x = 100 + px * ca + py * sa, y = 100 - px * sa + py * ca;
      minX = std::min(minX, x);
      maxX = std::max(maxX, x);
      minY = std::min(minY, y);
      maxY = std::max(maxY, y);
    }
    // Two pixels of tolerance cover rounding and soft glyph edges.
    EXPECT_GE(ink.Left, minX - 2) << esc;
    EXPECT_GE(ink.Top, minY - 2) << esc;
    EXPECT_LE(ink.Right, maxX + 2) << esc;
    EXPECT_LE(ink.Bottom, maxY + 2) << esc;
    if (esc == 900) {
      EXPECT_GT(ink.Height(), ink.Width()) << "vertical text";
    }
  }
}

TEST(DrawText, CalcRectAlignmentAndEllipsis) {
  auto b = MakeBitmap(200, 100);
  TCanvas* c = b->Canvas();
  UseDejaVu(c, -12);
  // An empty rectangle: DT_CALCRECT draws nothing and moves the right and bottom sides out to the
  // longest line and the last row, keeping left and top at 10.
  TRect r = Rect(10, 10, 10, 10);
  const int h = c->DrawText(std::string("one\ntwo lines"), r, DT_CALCRECT);
  EXPECT_EQ(h, 2 * c->TextHeight("x"));
  EXPECT_EQ(r.Right, 10 + c->TextWidth("two lines"));
  EXPECT_EQ(r.Bottom, 10 + h);

  // Word break wraps to the width.
  const int widest = std::max({c->TextWidth("aaaa"), c->TextWidth("bbbb"), c->TextWidth("cccc")});
  // Wide enough for any one of the words, but not for two with a blank between them, so each word
  // gets its own line.
  TRect w = Rect(0, 0, widest + 1, 0);
  EXPECT_EQ(c->DrawText(std::string("aaaa bbbb cccc"), w, DT_CALCRECT | DT_WORDBREAK), 3 * c->TextHeight("x"));

  // End ellipsis shortens the text to fit, with "...".
  std::string text = "A rather long caption for a small cell";
  TRect cell = Rect(0, 0, 60, 20);
  // DT_MODIFYSTRING writes the shortened caption back into the string, which is how the test can
  // measure what was shown.
  c->DrawText(text, cell, DT_SINGLELINE | DT_END_ELLIPSIS | DT_MODIFYSTRING);
  EXPECT_EQ(text.substr(text.size() - 3), "...");
  EXPECT_LE(c->TextWidth(text), 60);

  // Right alignment puts the ink at the right edge; no ink outside the rect.
  auto b2 = MakeBitmap(100, 20);
  TCanvas* c2 = b2->Canvas();
  UseDejaVu(c2, -12);
  c2->Brush()->SetStyle(bsClear);
  TRect rr = Rect(0, 0, 100, 20);
  // DT_VCENTER takes effect only together with DT_SINGLELINE.
  c2->DrawText(std::string("OK"), rr, DT_RIGHT | DT_SINGLELINE | DT_VCENTER);
  const TRect ink = InkBox(*b2, clWhite);
  EXPECT_GT(ink.Left, 70);
  EXPECT_LE(ink.Right, 100);
}

TEST(DrawText, PrefixIsRemovedAndClipKeepsTextInside) {
  auto b = MakeBitmap(60, 20);
  TCanvas* c = b->Canvas();
  UseDejaVu(c, -12);
  TRect r = Rect(0, 0, 0, 0);
  c->DrawText(std::string("&File"), r, DT_CALCRECT | DT_SINGLELINE);
  // The ampersand marks the next letter for underlining and takes no width, unless DT_NOPREFIX
  // makes it an ordinary character.
  EXPECT_EQ(r.Right, c->TextWidth("File"));
  TRect r2 = Rect(0, 0, 0, 0);
  c->DrawText(std::string("&File"), r2, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
  EXPECT_EQ(r2.Right, c->TextWidth("&File"));

  c->Brush()->SetStyle(bsClear);
  TRect clip = Rect(0, 0, 10, 20);
  c->DrawText(std::string("Wide text here"), clip, DT_SINGLELINE);
  // The text is far wider than the 10 columns. DrawText clips to its rectangle unless told
  // otherwise with DT_NOCLIP.
  EXPECT_LE(InkBox(*b, clWhite).Right, 10);
}

TEST(Text, DrawsOnPaletteBitmapsWithTableColours) {
  auto b = MakeBitmap(60, 20, pf8bit);
  TCanvas* c = b->Canvas();
  UseDejaVu(c, -14);
  c->Brush()->SetStyle(bsClear);
  c->TextOut(2, 2, "Ink");
  // Checks only that some ink appears; the exact table colours are left open.
  EXPECT_FALSE(InkBox(*b, clWhite).IsEmpty());
}

}  // namespace

namespace {

TEST(Text, AlignmentMovesTheCellAroundTheReferencePoint) {
  auto b = MakeBitmap(200, 60);
  TCanvas* c = b->Canvas();
  UseDejaVu(c, -16);
  c->Brush()->SetStyle(bsClear);
  TTextMetric tm;
  c->GetTextMetrics(tm);
  const TSize e = c->TextExtent("Mid");
  // The reference point becomes the middle of the text on its baseline, so the cell reaches from
  // the ascent above row 40 to the descent below it.
  c->SetTextAlign(TA_CENTER | TA_BASELINE);
  c->TextOut(100, 40, "Mid");
  const TRect ink = InkBox(*b, clWhite);
  EXPECT_GE(ink.Left, 100 - e.cx / 2 - 1);
  EXPECT_LE(ink.Right, 100 + e.cx / 2 + 1);
  EXPECT_LE(ink.Bottom, 40 + tm.tmDescent);
  EXPECT_GE(ink.Top, 40 - tm.tmAscent);
  // None of the letters in "Mid" goes below the baseline, so the ink has to end close to row 40.
  // Top alignment would put it lower, bottom alignment higher.
  EXPECT_GT(ink.Bottom, 40 - 3);  // the glyphs sit on the baseline
}

// The dialog faces of the designs map to their substitute whatever the
// case and the blanks around the name; other names stay as they are.
TEST(Text, DialogFaceNamesMapWithoutCaseOrSurroundingBlanks) {
  const std::string mapped = FontFaceSubstitute("Tahoma");
  for (const std::string name : {"tahoma", " TAHOMA\t", "Tahoma "})
    EXPECT_EQ(FontFaceSubstitute(name), mapped == "Tahoma" ? name : mapped) << name;
  // The whole name has to match, not just its beginning.
  EXPECT_EQ(FontFaceSubstitute("Tahomas"), "Tahomas");
  EXPECT_EQ(FontFaceSubstitute("DejaVu Sans"), "DejaVu Sans");
}

}  // namespace
