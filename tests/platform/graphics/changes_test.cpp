// What a bitmap notes of the changes to its pixels (PixelChanges): every
// pixel a drawing call changes lies inside what was noted, and a call that
// draws a small shape notes a small rectangle, not the whole bitmap.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <utility>

#include "platform/core/pixelchanges.h"
#include "platform/graphics/blit.h"
#include "platform/graphics/graphicsobjects.h"
#include "tests/platform/graphics/helpers.h"

using namespace plat;
using namespace gtest_graphics;

namespace {

constexpr int kW = 64, kH = 48;

// The bounds of the pixels that differ between two bitmaps of one size and
// format (empty: none).
TRect Differing(const TBitmap& a, const TBitmap& b) {
  TRect r{0, 0, 0, 0};
  const int bytes = a.BitsPerPixel() / 8;
  for (int y = 0; y < a.Height(); ++y)
    for (int x = 0; x < a.Width(); ++x)
      if (std::memcmp(a.ScanLine(y) + x * bytes, b.ScanLine(y) + x * bytes, static_cast<size_t>(bytes)) != 0)
        r = UnionOfRects(r, TRect{x, y, x + 1, y + 1});
  return r;
}

bool Inside(const TRect& inner, const TRect& outer) {
  return inner.IsEmpty() || (inner.Left >= outer.Left && inner.Top >= outer.Top && inner.Right <= outer.Right &&
                             inner.Bottom <= outer.Bottom);
}

// What was noted, as one rectangle (rows written span the bitmap's width).
TRect Noted(const TPixelChangesSince& c) {
  TRect r = c.Changed;
  if (c.HasWritten()) r = UnionOfRects(r, TRect{0, c.WrittenFirst, kW, c.WrittenLast + 1});
  return r;
}

struct DrawCase {
  const char* name;
  std::function<void(TBitmap&)> draw;
};

TEST(PixelChangesOfDrawing, EveryChangedPixelLiesInWhatWasNoted) {
  const DrawCase cases[] = {
      {"fill rect", [](TBitmap& b) { b.Canvas()->FillRect(Rect(10, 5, 20, 9)); }},
      {"wide line",
       [](TBitmap& b) {
         b.Canvas()->Pen()->SetWidth(5);
         b.Canvas()->MoveTo(8, 30);
         b.Canvas()->LineTo(40, 36);
       }},
      {"ellipse", [](TBitmap& b) { b.Canvas()->Ellipse(30, 10, 50, 25); }},
      {"polygon",
       [](TBitmap& b) {
         const std::array<TPoint, 3> points{TPoint{5, 40}, TPoint{15, 30}, TPoint{25, 44}};
         b.Canvas()->Polygon(points);
       }},
      {"pixel", [](TBitmap& b) { b.Canvas()->SetPixels(61, 2, clRed); }},
      {"text", [](TBitmap& b) { b.Canvas()->TextOut(12, 14, "Ab"); }},
      {"flood fill inside a box",
       [](TBitmap& b) {
         TCanvas* c = b.Canvas();
         c->Brush()->SetStyle(bsClear);
         c->Rectangle(40, 30, 52, 40);
         c->Brush()->SetStyle(bsSolid);
         c->Brush()->SetColor(clBlue);
         c->FloodFill(45, 35, clBlack, fsBorder);
       }},
      {"copy from another bitmap",
       [](TBitmap& b) {
         auto src = MakeBitmap(8, 8, pf24bit, clGreen);
         BitBlt(b.Canvas(), 50, 20, 8, 8, src->Canvas(), 0, 0, SRCCOPY);
       }},
      {"stretched copy",
       [](TBitmap& b) {
         auto src = MakeBitmap(4, 4, pf24bit, clYellow);
         StretchBlt(b.Canvas(), 3, 3, 9, 7, src->Canvas(), 0, 0, 4, 4, SRCCOPY);
       }},
      {"copy within the bitmap",
       [](TBitmap& b) { b.Canvas()->CopyRect(Rect(30, 0, 40, 6), b.Canvas(), Rect(0, 0, 10, 6)); }},
      {"row written", [](TBitmap& b) { b.ScanLine(17)[9] ^= 0xFF; }},
  };
  for (const DrawCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto b = MakeBitmap(kW, kH, pf24bit, clWhite);
    // A pattern, so that copies within the bitmap change what they cover.
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 10; ++x) b->Canvas()->SetPixels(x, y, static_cast<TColor>(0x10203 * (x + y)));
    b->Canvas()->Pen()->SetColor(clBlack);
    b->Canvas()->Brush()->SetColor(clBlack);
    TBitmap before;
    before.Assign(b.get());
    const uint64_t serial = b->PixelChanges().Serial();
    c.draw(*b);
    const TPixelChangesSince since = b->PixelChanges().Since(serial);
    const TRect changed = Differing(before, *b);
    ASSERT_FALSE(changed.IsEmpty());
    const TRect noted = Noted(since);
    EXPECT_TRUE(Inside(changed, noted)) << "changed " << changed.Left << "," << changed.Top << " - " << changed.Right
                                        << "," << changed.Bottom << "; noted " << noted.Left << "," << noted.Top
                                        << " - " << noted.Right << "," << noted.Bottom;
    EXPECT_LT(int64_t{noted.Width()} * noted.Height(), int64_t{kW} * kH / 2);
    // Noted once: a later serial sees nothing more.
    EXPECT_TRUE(b->PixelChanges().Since(b->PixelChanges().Serial()).None());
  }
}

TEST(PixelChangesOfDrawing, ReadingNotesNothingAndNewPixelsNoteEverything) {
  auto b = MakeBitmap(kW, kH, pf24bit, clWhite);
  uint64_t serial = b->PixelChanges().Serial();
  // Reading: the const row, the canvas' pixels, a copy out of the bitmap.
  const TBitmap& view = *b;
  EXPECT_EQ(view.ScanLine(3)[0], 255);
  EXPECT_EQ(b->Canvas()->Pixels(5, 5), clWhite);
  auto other = MakeBitmap(8, 8, pf24bit, clBlack);
  BitBlt(other->Canvas(), 0, 0, 8, 8, b->Canvas(), 0, 0, SRCCOPY);
  EXPECT_TRUE(b->PixelChanges().Since(serial).None());

  const std::pair<const char*, std::function<void()>> whole[] = {
      {"new size", [&] { b->SetSize(kW, kH + 1); }},
      {"new format", [&] { b->SetPixelFormat(pf32bit); }},
      {"assigned", [&] { b->Assign(other.get()); }},
      {"the block handed out", [&] { b->Bits()[0] ^= 1; }},
  };
  for (const auto& [name, change] : whole) {
    SCOPED_TRACE(name);
    serial = b->PixelChanges().Serial();
    change();
    EXPECT_EQ(b->PixelChanges().Since(serial).Changed, PixelChangesAll);
  }
  // A serial of another bitmap, or of one made before this one, is older
  // than anything here.
  TBitmap fresh(4, 4, pf24bit);
  EXPECT_EQ(fresh.PixelChanges().Since(serial).Changed, PixelChangesAll);
}

// Many notes fold into a log of a few entries; a reader of any serial still
// sees every change made after it.
TEST(PixelChanges, ALongHistoryStillShowsEveryChangeAfterASerial) {
  TPixelChanges changes;
  std::vector<uint64_t> serials;
  for (int i = 0; i < 30; ++i) {
    serials.push_back(changes.Serial());
    if (i % 3 == 0)
      changes.NoteWrittenRows(i, i + 1);
    else
      changes.NoteChanged(TRect{i, 2 * i, i + 2, 2 * i + 1});
  }
  for (int from = 0; from < 30; ++from) {
    SCOPED_TRACE(from);
    const TPixelChangesSince c = changes.Since(serials[static_cast<size_t>(from)]);
    for (int i = from; i < 30; ++i) {
      if (i % 3 == 0) {
        EXPECT_LE(c.WrittenFirst, i);
        EXPECT_GE(c.WrittenLast, i + 1);
      } else {
        EXPECT_TRUE(Inside(TRect{i, 2 * i, i + 2, 2 * i + 1}, c.Changed));
      }
    }
  }
  EXPECT_TRUE(changes.Since(changes.Serial()).None());
}

}  // namespace
