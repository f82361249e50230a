// The memo editor's text model and line layout. Fonts are pinned to DejaVu
// Sans; the tables check wrap points and offsets against widths the canvas
// itself measures, never against glyph pixels.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "imaging/model/iecanvas.h"
#include "imaging/vector/textcontrol.h"
#include "platform/graphics/bitmap.h"

using namespace ie;
using namespace plat;

namespace {

struct Sheet {
  TBitmap bmp;
  std::unique_ptr<TIECanvas> canvas;
  Sheet(int w, int h) {
    bmp.SetPixelFormat(pf24bit);
    bmp.SetSize(w, h);
    canvas = std::make_unique<TIECanvas>(bmp.Canvas(), false, false);
  }
};

// A control holding Text in one pinned format.
std::unique_ptr<TIETextControl> Memo(const std::string& Text, int height = -12) {
  auto c = std::make_unique<TIETextControl>(nullptr);
  c->DefaultFont()->SetName("DejaVu Sans");
  c->DefaultFont()->SetHeight(height);
  c->LendText(Text, {}, {});
  c->Init();
  return c;
}

int Width(const std::string& s, int height = -12) {
  TBitmap b;
  b.SetSize(4, 4);
  b.Canvas()->Font()->SetName("DejaVu Sans");
  b.Canvas()->Font()->SetHeight(height);
  return b.Canvas()->TextWidth(s);
}

// The lines as the layout broke them.
std::string Lines(TIETextControl& c, int w, int h = 400) {
  Sheet s(w + 10, h + 10);
  c.WriteFormattedString = true;
  c.PaintTo(s.canvas.get(), 0, 0, w, h);
  return c.FormattedString;
}

TIECharInfo Format(const char* name, int height, uint8_t style = 0, TIEAlignment align = iejLeft) {
  TIECharInfo ci;
  ci.SetName(name);
  ci.height = height;
  ci.style = style;
  ci.align = align;
  return ci;
}

}  // namespace

TEST(TextControl, InitRepairsLentFormatsAndCountsReferences) {
  // Indexes beyond the list (a damaged stream) fall back to one default
  // format; stored reference counts are never trusted.
  TIECharInfo a = Format("DejaVu Sans", -12);
  a.refcount = 99;
  TIETextControl c(nullptr);
  c.LendText("abc", {0, 0, 0}, {a});
  c.Init();
  ASSERT_EQ(c.TextFormat().size(), 1u);
  EXPECT_EQ(c.TextFormat()[0].refcount, 3);

  c.LendText("abc", {0, 5, 0}, {a});
  c.Init();
  ASSERT_EQ(c.TextFormat().size(), 1u);
  EXPECT_EQ(c.TextFormatRef(), (std::vector<int32_t>{0, 0, 0}));
  EXPECT_EQ(c.TextFormat()[0].refcount, 3);

  // No list and no index array: one record from the defaults.
  c.LendText("xy", {}, {});
  c.Init();
  ASSERT_EQ(c.TextFormat().size(), 1u);
  EXPECT_EQ(c.TextFormat()[0].refcount, 2);
  EXPECT_EQ(c.TextFormatRef().size(), 2u);

  std::string t;
  std::vector<int32_t> r;
  TIECharInfoList f;
  c.TakeText(t, r, f);
  EXPECT_EQ(t, "xy");
  EXPECT_EQ(f.size(), 1u);
  EXPECT_EQ(c.TextLength(), 0);
}

TEST(TextControl, FormatsAreSharedAndUnreferencedOnesRemoved) {
  auto c = Memo("hello");
  c->SetSelection(1, 3);
  c->ToggleStyle(fsBold);
  ASSERT_EQ(c->TextFormat().size(), 2u);
  EXPECT_EQ(c->TextFormat()[0].refcount, 3);
  EXPECT_EQ(c->TextFormat()[1].refcount, 2);
  EXPECT_EQ(c->TextFormatRef(), (std::vector<int32_t>{0, 1, 1, 0, 0}));

  // Reformatting every character leaves record 0 unused; removing it
  // renumbers the indexes.
  c->SetSelection(0, 5);
  c->SetXBackColor(0x00FF00);
  c->RemoveUnreferenced();
  for (const TIECharInfo& ci : c->TextFormat()) EXPECT_GT(ci.refcount, 0);
  ASSERT_EQ(c->TextFormat().size(), 2u);
  EXPECT_EQ(c->TextFormatRef()[0], c->TextFormatRef()[4]);
  EXPECT_EQ(c->TextFormatRef()[1], c->TextFormatRef()[2]);
  EXPECT_NE(c->TextFormatRef()[0], c->TextFormatRef()[1]);

  // Inserting takes InsertingCharInfo's format by find-or-add; deleting a
  // selection lowers the counts.
  c->SetSelection(0, 0);
  c->SetInsertPos(5);
  c->AddChar('!');
  EXPECT_EQ(c->Text(), "hello!");
  EXPECT_EQ(c->InsertPos(), 6);
  c->SetSelection(1, 4);
  c->DeleteSelection();
  EXPECT_EQ(c->Text(), "ho!");
  EXPECT_EQ(c->InsertPos(), 1);
  int total = 0;
  for (const TIECharInfo& ci : c->TextFormat()) total += ci.refcount;
  EXPECT_EQ(total, 3);
}

TEST(TextControl, StyleToggleAndSizeSteps) {
  // Ctrl+B on a selection whose first character is bold makes every
  // selected character non-bold, with the first one's other styles.
  TIECharInfo boldItalic = Format("DejaVu Sans", -12, 0b011);
  TIECharInfo plain = Format("DejaVu Sans", -12, 0b100);
  TIETextControl c(nullptr);
  c.LendText("abc", {0, 1, 1}, {boldItalic, plain});
  c.Init();
  c.SetSelection(0, 3);
  c.ToggleStyle(fsBold);
  c.RemoveUnreferenced();
  ASSERT_EQ(c.TextFormat().size(), 1u);
  EXPECT_EQ(c.TextFormat()[0].style, 0b010);

  struct Step {
    int from;
    bool larger;
    int to;
  };
  for (const Step s : {Step{1, false, 1}, Step{-1, false, 1}, Step{-12, false, -11}, Step{12, false, 11},
                       Step{-12, true, -13}, Step{12, true, 13}, Step{0, true, 1}, Step{-1, true, -2}}) {
    TIETextControl d(nullptr);
    d.LendText("a", {0}, {Format("DejaVu Sans", s.from)});
    d.Init();
    d.SetSelection(0, 1);
    d.ChangeSize(s.larger);
    EXPECT_EQ(d.TextFormat()[d.TextFormatRef()[0]].height, s.to) << s.from << (s.larger ? " larger" : " smaller");
  }
}

TEST(TextControl, InsertAlignCoversTheCaretsParagraph) {
  auto c = Memo("one\ntwo\nthree");
  c->SetInsertPos(5);
  c->InsertAlign(iejCenter);
  std::string aligned;
  for (int i = 0; i < c->TextLength(); ++i)
    aligned += c->TextFormat()[c->TextFormatRef()[i]].align == iejCenter ? 'c' : '.';
  EXPECT_EQ(aligned, "....cccc.....");
  EXPECT_EQ(c->InsertingCharInfo.align, iejCenter);
}

TEST(TextLayout, WrapsAfterTheLastSpaceThatFits) {
  const int wa = 4 * Width("a");
  const int space = Width(" ");
  // Box widths around the width of "aaaa aaaa" decide where it breaks: the
  // inner width is the box less 2, and a character fits while
  // x + width + 2 < inner width.
  const int two = 2 * wa + space;
  struct Case {
    const char* text;
    int box;
    const char* lines;
  };
  const Case cases[] = {
      {"aaaa aaaa", two + 20, "aaaa aaaa"},
      {"aaaa aaaa", two, "aaaa \naaaa"},
      {"aaaa aaaa aaaa", two + 10, "aaaa aaaa \naaaa"},
      // A word longer than the line breaks before the first character that
      // does not fit.
      {"aaaaaaaaaa", wa + 5, "aaaa\naaaa\naa"},
      {"aaaaaaaaaa", wa + 4, "aaa\naaa\naaa\na"},
      {"ab\ncd", 200, "ab\ncd"},
      // A text ending with a line feed ends at it.
      {"ab\n", 200, "ab"},
  };
  for (const Case& k : cases) {
    auto c = Memo(k.text);
    EXPECT_EQ(Lines(*c, k.box), k.lines) << k.text << " in " << k.box;
  }
  // A line that cannot hold its first character ends the drawing.
  auto c = Memo("W W");
  EXPECT_EQ(Lines(*c, 4), "");
}

TEST(TextLayout, AlignmentOffsetsAndJustification) {
  const int box = 200, inner = box - 2, x0 = 1;
  const int wab = Width("a") + Width("b");
  struct Case {
    TIEAlignment align;
    const char* text;
    int firstX;  // the first character's x in the box
  };
  const Case cases[] = {
      {iejLeft, "ab", x0},
      {iejRight, "ab", x0 + inner - wab - 1},
      {iejCenter, "ab", x0 + (inner - wab) / 2},
      // A trailing space and a trailing line feed stay out of the width.
      {iejRight, "ab \nc", x0 + inner - wab - 1},
      {iejCenter, "ab\n", x0 + (inner - wab) / 2},
  };
  for (const Case& k : cases) {
    auto c = Memo(k.text);
    c->SetSelection(0, 0);
    c->SetInsertPos(0);
    c->InsertAlign(k.align);
    Lines(*c, box);
    EXPECT_EQ(c->PosX(0), k.firstX) << k.text << " align " << int(k.align);
  }
  // Margins move the box and the aligned line with it.
  auto m = Memo("ab");
  m->InsertAlign(iejRight);
  m->MarginLeft = 10;
  Lines(*m, box);
  EXPECT_EQ(m->PosX(0), 21 + (box - 20 - 2) - wab - 1);

  // Justified: the wrapped line is stretched to the box, the paragraph's
  // last line is not.
  const int wa = 4 * Width("a"), space = Width(" ");
  const int jbox = 2 * wa + space + 10;
  auto j = Memo("aaaa aaaa aaaa");
  j->InsertAlign(iejJustify);
  EXPECT_EQ(Lines(*j, jbox), "aaaa aaaa \naaaa");
  const int lastOfFirst = 8;  // the second "aaaa"'s last character
  EXPECT_GT(j->PosX(lastOfFirst), 1 + wa + space + Width("aaa"));
  // The last line keeps the characters' own widths.
  EXPECT_EQ(j->PosX(13) - j->PosX(10), 3 * Width("a"));
}

TEST(TextLayout, CaretOfEmptyAndLineFeedTexts) {
  Sheet s(100, 100);
  auto e = Memo("");
  e->PaintTo(s.canvas.get(), 0, 0, 80, 80);
  EXPECT_EQ(e->CaretX(), 1);
  EXPECT_EQ(e->CaretY(), 1);
  EXPECT_GT(e->CaretH(), 0);

  // A caret after a final line feed stands at the next line's start with
  // the height of the line the feed ends.
  auto c = Memo("ab\n");
  c->SetInsertPos(3);
  c->PaintTo(s.canvas.get(), 0, 0, 80, 80);
  EXPECT_EQ(c->CaretX(), 1);
  EXPECT_EQ(c->CaretY(), 1 + c->CaretH());
  EXPECT_GT(c->CaretH(), 0);

  // Mid-text: the caret follows the character before it.
  auto m = Memo("abc");
  m->SetInsertPos(2);
  m->PaintTo(s.canvas.get(), 0, 0, 80, 80);
  EXPECT_EQ(m->CaretX(), 1 + Width("ab"));
  EXPECT_EQ(m->CaretY(), 1);
}

TEST(TextLayout, LineBreaksDoNotDependOnTheZoom) {
  const char* text = "one two three four five six";
  auto a = Memo(text);
  const std::string unzoomed = Lines(*a, 90);
  const int y5 = a->PosY(20);
  auto b = Memo(text);
  b->Zoom = 2.0;
  EXPECT_EQ(Lines(*b, 90, 400), unzoomed);
  EXPECT_EQ(b->PosY(20), 2 * y5);
  // Something was drawn inside the zoomed box.
  Sheet s(300, 300);
  s.bmp.Canvas()->Brush()->SetColor(clWhite);
  s.bmp.Canvas()->FillRect(TRect{0, 0, 300, 300});
  b->Brush()->SetStyle(bsClear);
  b->PaintTo(s.canvas.get(), 0, 0, 90, 120);
  int ink = 0;
  for (int y = 0; y < 240; ++y)
    for (int x = 0; x < 180; ++x)
      if (s.bmp.Canvas()->Pixels(x, y) == clBlack) ++ink;
  EXPECT_GT(ink, 50);
}

TEST(TextLayout, TinyBoxDrawsNothing) {
  Sheet s(20, 20);
  s.bmp.Canvas()->Brush()->SetColor(clWhite);
  s.bmp.Canvas()->FillRect(TRect{0, 0, 20, 20});
  auto c = Memo("abc");
  c->Brush()->SetColor(clRed);
  c->PaintTo(s.canvas.get(), 0, 0, 1, 10);
  c->PaintTo(s.canvas.get(), 0, 0, 10, 0);
  EXPECT_EQ(s.bmp.Canvas()->Pixels(0, 0), clWhite);
  EXPECT_EQ(s.bmp.Canvas()->Pixels(0, 5), clWhite);
}

TEST(TextLayout, LockedFontUsesTheDefaultsForEveryCharacter) {
  // The characters' own format says 30 pixels and left; locked, the
  // default font and alignment apply.
  TIETextControl c(nullptr);
  c.DefaultFont()->SetName("DejaVu Sans");
  c.DefaultFont()->SetHeight(-12);
  c.DefaultAlign = iejRight;
  c.LendText("ab", {0, 0}, {Format("DejaVu Sans", -30)});
  c.Init();
  const std::string unlocked = Lines(c, 200);
  const int tallLine = c.CaretH();
  c.SetIsFontLocked(true);
  EXPECT_EQ(Lines(c, 200), unlocked);
  EXPECT_LT(c.CaretH(), tallLine);
  EXPECT_EQ(c.PosX(0), 1 + 198 - (Width("a") + Width("b")) - 1);
}

TEST(TextLayout, FixedHeightAndLineSpaceSetTheLineTops) {
  auto c = Memo("a\nb\nc");
  c->GlobalFixedHeight = 20;
  c->GlobalLineSpace = 5;
  Lines(*c, 200);
  EXPECT_EQ(c->PosY(0), 1);
  EXPECT_EQ(c->PosY(2), 1 + 25);
  EXPECT_EQ(c->PosY(4), 1 + 50);
}

// The line spacing, fixed height and margins of a memo come from streams:
// at the ends of their ranges the layout stays inside its numbers (the
// lines run far beyond the box, the text inside it is not drawn there).
TEST(TextLayout, ExtremeSpacingHeightAndMarginsStayInRange) {
  constexpr int32_t kLimit = 1 << 30;
  for (int32_t space : {INT32_MAX, INT32_MIN, 1 << 24}) {
    for (int32_t fixed : {0, INT32_MAX}) {
      SCOPED_TRACE(testing::Message() << space << " " << fixed);
      auto c = Memo("a\nb\nc\nd\ne");
      c->GlobalLineSpace = space;
      c->GlobalFixedHeight = fixed;
      Sheet s(210, 110);
      c->PaintTo(s.canvas.get(), 0, 0, 200, 100);
      // Each line starts at or beyond the one before it, in the direction of
      // the spacing.
      for (int32_t i = 2; i <= 8; i += 2) {
        const int32_t prev = c->PosY(i - 2), here = c->PosY(i);
        EXPECT_LE(std::abs(here), kLimit) << i;
        if (space > 0) {
          EXPECT_GE(here, prev) << i;
        } else if (fixed == 0) {
          EXPECT_LE(here, prev) << i;
        }
      }
      EXPECT_LE(std::abs(c->CaretY()), kLimit);
    }
  }
  for (double margin : {1e300, -1e300, 1e9}) {
    SCOPED_TRACE(margin);
    auto c = Memo("some words to wrap");
    c->MarginLeft = margin;
    c->MarginTop = margin;
    Sheet s(210, 110);
    c->PaintTo(s.canvas.get(), 0, 0, 200, 100);
    EXPECT_LE(std::abs(c->PosX(0)), kLimit);
    EXPECT_LE(std::abs(c->PosY(0)), kLimit);
  }
}

// A justified line whose next word does not fit stretches across the whole
// box: its gap is filled only where the target shows it (counted as the
// canvas' drawing calls), also when zoomed, so a box millions of pixels wide
// costs what the target's width costs.
TEST(TextLayout, WideJustifiedGapsDrawOnlyWhatShows) {
  for (double zoom : {1.0, 2.0}) {
    SCOPED_TRACE(zoom);
    const std::string text = "a WWWWWWWWWW b";
    std::vector<int32_t> refs(text.size(), 0);
    for (size_t i = 2; i < 12; ++i) refs[i] = 1;
    auto c = std::make_unique<TIETextControl>(nullptr);
    c->LendText(text, refs, {Format("DejaVu Sans", -12, 0, iejJustify), Format("DejaVu Sans", -4000, 0, iejJustify)});
    c->Init();
    c->Zoom = zoom;
    Sheet s(300, 100);
    s.bmp.Canvas()->Brush()->SetColor(clWhite);
    s.bmp.Canvas()->FillRect(TRect{0, 0, 300, 100});
    int64_t calls = 0;
    s.bmp.Canvas()->OnChange = [&](TObject*) { ++calls; };
    c->PaintTo(s.canvas.get(), 0, 0, 30000, 20000);
    EXPECT_LT(calls, 2000);
    // The first line is "a " stretched: its space starts near the box's
    // right end.
    EXPECT_GT(c->PosX(1), 20000 * zoom);
    EXPECT_EQ(c->PosY(1), c->PosY(0));
  }
}

TEST(TextLayout, JustifiedGapsTakeTheCellColourAndSelectionInverts) {
  const int wa = 4 * Width("a"), space = Width(" ");
  const int box = 2 * wa + space + 30;
  auto c = Memo("aaaa aaaa aaaa");
  c->InsertAlign(iejJustify);
  c->DefaultFont()->SetColor(clBlack);
  // Red cells; the selection shows them in the inverse colour (cyan).
  for (TIECharInfo& ci : const_cast<TIECharInfoList&>(c->TextFormat())) {
    ci.brushColor = clRed;
    ci.brushStyle = bsSolid;
  }
  c->Brush()->SetStyle(bsClear);
  c->SetSelection(0, 2);
  Sheet s(box + 10, 100);
  s.bmp.Canvas()->Brush()->SetColor(clWhite);
  s.bmp.Canvas()->FillRect(TRect{0, 0, box + 10, 100});
  c->PaintTo(s.canvas.get(), 0, 0, box, 100);
  TCanvas* cv = s.bmp.Canvas();
  // Along the first line's middle row, from its first character to the end
  // of its last, no pixel is left white: the stretched gaps are filled.
  const int y = c->PosY(0) + 7;
  const int from = c->PosX(0), to = c->PosX(8) + Width("a");
  int white = 0, cyan = 0, cyanUnselected = 0;
  for (int x = from; x < to; ++x) {
    const TColor p = cv->Pixels(x, y);
    if (p == clWhite) ++white;
    if (p == TColor(0xFFFF00)) (x < c->PosX(2) ? cyan : cyanUnselected)++;
  }
  EXPECT_EQ(white, 0) << "from " << from << " to " << to << " at " << y;
  EXPECT_GT(cyan, 0);
  EXPECT_EQ(cyanUnselected, 0);
}
