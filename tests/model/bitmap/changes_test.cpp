// What a bitmap notes of the changes to its pixels (ChangesSince), and what
// a pixel watch of it finds (pixelwatch.h): kept pictures rely on both to
// never show an older picture, and to check at the cost of the changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bitmap_fixture.h"
#include "imaging/model/bitmapaccess.h"
#include "imaging/model/pixelwatch.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/colors.h"

namespace ie {
namespace {

using testing::BitmapTest;

constexpr int32_t kW = 150, kH = 40;

void Pattern(TIEBitmap& b) {
  for (int32_t y = 0; y < b.Height(); ++y) {
    auto* row = static_cast<uint8_t*>(b.GetScanLine(y));
    for (int32_t x = 0; x < 3 * b.Width(); ++x) row[x] = static_cast<uint8_t>(x * 7 + y * 13);
  }
}

std::unique_ptr<TIEBitmap> Picture(bool alpha = false) {
  auto b = std::make_unique<TIEBitmap>(kW, kH, ie24RGB);
  Pattern(*b);
  if (alpha) {
    TIEBitmap* a = b->AlphaChannel();
    for (int32_t y = 0; y < kH; ++y)
      for (int32_t x = 0; x < kW; ++x) static_cast<uint8_t*>(a->GetScanLine(y))[x] = static_cast<uint8_t>(x + y);
    a->SetFull(false);
  }
  return b;
}

// The bounds of the pixels that differ (colour bytes), empty: none.
TRect Differing(TIEBitmap& a, TIEBitmap& b) {
  AccessScope ra(&a, TIEDataAccess{iedRead});
  AccessScope rb(&b, TIEDataAccess{iedRead});
  TRect r{0, 0, 0, 0};
  for (int32_t y = 0; y < a.Height(); ++y) {
    const auto* p = static_cast<const uint8_t*>(a.GetScanLine(y));
    const auto* q = static_cast<const uint8_t*>(b.GetScanLine(y));
    for (int32_t x = 0; x < a.Width(); ++x)
      if (std::memcmp(p + 3 * x, q + 3 * x, 3) != 0) r = UnionOfRects(r, TRect{x, y, x + 1, y + 1});
  }
  return r;
}

bool Inside(const TRect& inner, const TRect& outer) {
  return inner.IsEmpty() || (inner.Left >= outer.Left && inner.Top >= outer.Top && inner.Right <= outer.Right &&
                             inner.Bottom <= outer.Bottom);
}

TRect Noted(const TPixelChangesSince& c, int32_t W) {
  TRect r = c.Changed;
  if (c.HasWritten()) r = UnionOfRects(r, TRect{0, c.WrittenFirst, W, c.WrittenLast + 1});
  return r;
}

using PixelChangesTest = BitmapTest;

// Each way of changing pixels, on a bitmap in memory, in a platform bitmap
// (after it moved there), and in one whose rows run from the top: what
// differs lies in what was noted, which is no larger than the change's rows
// (or everything, for new pixels).
TEST_F(PixelChangesTest, WhatChangesIsNoted) {
  struct Case {
    const char* name;
    bool platform;  // the image held in a platform bitmap first
    bool topLeft;   // rows stored from the top
    std::function<void(TIEBitmap&)> change;
    bool all;  // everything noted
  };
  const Case cases[] = {
      {"row handed out", false, false, [](TIEBitmap& b) { static_cast<uint8_t*>(b.GetScanLine(7))[30] ^= 1; }, false},
      {"row held", false, false,
       [](TIEBitmap& b) {
         static_cast<uint8_t*>(b.GetRow(9))[3] ^= 1;
         b.FreeRow(9);
       },
       false},
      {"pixel set", false, false,
       [](TIEBitmap& b) {
         b.SetPixels_ie24RGB(100, 30, TRGB{1, 2, 3});
       },
       false},
      {"rectangle filled", false, false, [](TIEBitmap& b) { b.FillRect(20, 11, 40, 14, 0x123456); }, false},
      {"rectangle named", false, false,
       [](TIEBitmap& b) {
         // Written through an address kept from before, then named.
         static_cast<uint8_t*>(b.GetScanLine(12))[60] ^= 1;
         b.MarkChanged(TRect{20, 12, 21, 13});
       },
       false},
      {"rows in a file", false, false,
       [](TIEBitmap& b) {
         // (made here: the case's bitmap is replaced by one in a file)
         static_cast<uint8_t*>(b.GetScanLine(21))[5] ^= 1;
       },
       false},
      {"canvas line", true, false,
       [](TIEBitmap& b) {
         TCanvas* c = b.Canvas();
         c->Pen()->SetColor(clRed);
         c->Pen()->SetWidth(3);
         c->MoveTo(10, 20);
         c->LineTo(30, 24);
       },
       false},
      {"canvas line, rows from the top", true, true,
       [](TIEBitmap& b) {
         TCanvas* c = b.Canvas();
         c->Pen()->SetColor(clRed);
         c->MoveTo(110, 3);
         c->LineTo(120, 8);
       },
       false},
      {"platform row, rows from the top", true, true, [](TIEBitmap& b) { b.VclBitmap()->ScanLine(5)[12] ^= 0xFF; },
       false},
      {"new size", false, false, [](TIEBitmap& b) { b.Allocate(kW, kH + 1, ie24RGB); }, true},
      {"assigned", false, false,
       [](TIEBitmap& b) {
         auto o = Picture();
         o->Fill(0);
         b.Assign(o.get());
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<TIEBitmap> b = Picture();
    if (std::string(c.name) == "rows in a file") {
      b = std::make_unique<TIEBitmap>();
      b->SetMinFileSize(1000);
      ASSERT_TRUE(b->Allocate(kW, kH, ie24RGB));
      ASSERT_EQ(b->Location(), ieFile);
      Pattern(*b);
    }
    if (c.topLeft) b->SetOrigin(ieboTOPLEFT);
    if (c.platform) {
      ASSERT_NE(b->VclBitmap(), nullptr);
    }
    TIEBitmap before;
    before.Assign(b.get());
    const uint64_t serial = b->ChangesSerial();
    EXPECT_TRUE(b->ChangesSince(serial).None());
    c.change(*b);
    const TPixelChangesSince since = b->ChangesSince(serial);
    if (c.all) {
      EXPECT_EQ(since.Changed, PixelChangesAll);
      continue;
    }
    const TRect changed = Differing(before, *b);
    ASSERT_FALSE(changed.IsEmpty());
    const TRect noted = Noted(since, kW);
    EXPECT_TRUE(Inside(changed, noted)) << noted.Left << "," << noted.Top << " - " << noted.Right << ","
                                        << noted.Bottom;
    EXPECT_LE(noted.Height(), changed.Height() + 2);
    EXPECT_TRUE(b->ChangesSince(b->ChangesSerial()).None());
  }
}

TEST_F(PixelChangesTest, ReadingIsNoChangeAndAnotherBitmapsSerialSeesEverything) {
  auto b = Picture(true);
  const uint64_t serial = b->ChangesSerial();
  {
    AccessScope read(b.get(), TIEDataAccess{iedRead});
    EXPECT_NE(b->GetScanLine(3), nullptr);
  }
  TIEBitmap copy;
  copy.Assign(b.get());  // reads b
  std::unique_ptr<void*[]> rows;
  std::unique_ptr<int32_t[]> xl, yl;
  TIEBitmap target(kW, kH, ie24RGB);
  b->RenderToTIEBitmap(&target, rows, xl, yl, nullptr, 0, 0, kW / 2, kH / 2, 0, 0, kW, kH, true, false, 255,
                       rfFastLinear, true, ielNormal);
  EXPECT_TRUE(b->ChangesSince(serial).None());
  EXPECT_TRUE(b->AlphaChannel()->ChangesSince(b->AlphaChannel()->ChangesSerial()).None());
  // A bitmap made after the serial was taken (one that may sit where a
  // freed one sat) has changed everywhere since.
  auto later = Picture();
  EXPECT_EQ(later->ChangesSince(serial).Changed, PixelChangesAll);
}

TEST_F(PixelChangesTest, ACallersBlockIsNotTracked) {
  std::vector<uint8_t> block((static_cast<size_t>(kW) * 3 + 3) / 4 * 4 * kH);
  TIEBitmap b;
  b.EncapsulateMemory(block.data(), kW, kH, ie24RGB, true, ieboTOPLEFT);
  EXPECT_FALSE(b.ChangesTracked());
  b.Allocate(kW, kH, ie24RGB);
  EXPECT_TRUE(b.ChangesTracked());
}

// A watch finds where the pixels differ from what it recorded, piece by
// piece, whatever wrote them; rows handed out and left alone cost their
// hash and change nothing.
TEST_F(PixelChangesTest, AWatchFindsTheChangedPiecesOnly) {
  struct Edit {
    const char* name;
    std::function<void(TIEBitmap&)> edit;
    TRect expected;  // empty: nothing changed
  };
  auto row = [](TIEBitmap& b, int32_t y) { return static_cast<uint8_t*>(b.GetScanLine(y)); };
  const Edit edits[] = {
      {"a byte", [&](TIEBitmap& b) { row(b, 5)[3 * 70 + 1] ^= 4; }, TRect{64, 5, 128, 6}},
      {"rows handed out, left alone",
       [&](TIEBitmap& b) {
         (void)row(b, 2);
         (void)row(b, 30);
       },
       TRect{0, 0, 0, 0}},
      // Edits a sum of words could not see: two top bytes raised by 128,
      // two bytes swapped.
      {"two top bytes raised",
       [&](TIEBitmap& b) {
         row(b, 8)[3] ^= 0x80;
         row(b, 8)[3 + 32] ^= 0x80;
       },
       TRect{0, 8, 64, 9}},
      {"two bytes swapped",
       [&](TIEBitmap& b) {
         uint8_t* r = row(b, 9);
         ASSERT_NE(r[0], r[8]);
         std::swap(r[0], r[8]);
       },
       TRect{0, 9, 64, 10}},
      {"the last, narrow piece", [&](TIEBitmap& b) { row(b, 39)[3 * 149] ^= 1; }, TRect{128, 39, 150, 40}},
      {"alpha", [&](TIEBitmap& b) { static_cast<uint8_t*>(b.AlphaChannel()->GetScanLine(17))[1] ^= 1; },
       TRect{0, 17, 64, 18}},
      {"rectangle named, pixels as they were",
       [&](TIEBitmap& b) {
         b.MarkChanged(TRect{3, 4, 5, 6});
       },
       TRect{3, 4, 5, 6}},
      {"alpha removed", [&](TIEBitmap& b) { b.RemoveAlphaChannel(false, 0); }, TRect{0, 0, kW, kH}},
      {"new size", [&](TIEBitmap& b) { b.Allocate(kW, kH - 1, ie24RGB); }, TRect{0, 0, kW, kH - 1}},
  };
  for (const Edit& e : edits) {
    SCOPED_TRACE(e.name);
    auto b = Picture(true);
    TIEPixelWatch hashed, serials;
    hashed.Take(b.get(), true);
    serials.Take(b.get(), false);
    EXPECT_TRUE(hashed.Check(b.get(), true).IsEmpty());
    e.edit(*b);
    const TRect found = hashed.Check(b.get(), false);
    EXPECT_EQ(found, e.expected) << found.Left << "," << found.Top << " - " << found.Right << "," << found.Bottom;
    EXPECT_TRUE(hashed.Check(b.get(), true).IsEmpty());  // recorded anew
    // Without hashes, rows handed out count whole.
    const TRect rough = serials.Check(b.get(), false);
    EXPECT_TRUE(Inside(e.expected, rough));
  }
}

TEST_F(PixelChangesTest, AWatchComparesACallersBlockWhenToldItMayHaveChanged) {
  const size_t rowLen = (static_cast<size_t>(kW) * 3 + 3) / 4 * 4;  // rows of whole 32-bit words
  std::vector<uint8_t> block(rowLen * kH, 9);
  TIEBitmap b;
  b.EncapsulateMemory(block.data(), kW, kH, ie24RGB, true, ieboTOPLEFT);
  TIEPixelWatch w;
  w.Take(&b, true);
  block[rowLen * 6 + 3 * 140] = 1;  // row 6, column 140
  EXPECT_TRUE(w.Check(&b, false).IsEmpty());
  EXPECT_EQ(w.Check(&b, true), (TRect{128, 6, 150, 7}));
  EXPECT_TRUE(w.Check(&b, true).IsEmpty());
}

}  // namespace
}  // namespace ie
