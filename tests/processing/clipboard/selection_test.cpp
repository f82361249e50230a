// Copy, cut and paste of the selection, paste at a point, and the selection
// editing operations (ClearSel, CropSel, IEFillMasked, Clear).
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "imaging/processing/proc.h"
#include "imaging/routines/pixelhelpers.h"
#include "imaging/routines/selectionfill.h"
#include "tests/processing/clipboard/clip_helpers.h"
#include "tests/processing/proc/testview.h"
#include "tests/views/view/viewfixture.h"

using namespace ie;
using namespace ietest;
using namespace cliptest;

namespace {

bool SameRGB(const TRGB& a, const TRGB& b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

// Two colours side by side, so that any nearest-neighbour stretch keeps
// the left half left and the right half right.
std::unique_ptr<TIEBitmap> TwoHalves(int32_t W, int32_t H, bool leftTransparent) {
  auto b = std::make_unique<TIEBitmap>(W, H, ie24RGB);
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x) {
      b->SetPixels(x, y, x < W / 2 ? TRGB{0, 0, 200} : TRGB{200, 0, 0});
      if (leftTransparent) b->SetAlpha(x, y, x < W / 2 ? 0 : 255);
    }
  return b;
}

const TRGB kRedHalf{0, 0, 200}, kBlueHalf{200, 0, 0};

}  // namespace

// An elliptical selection leaves as the DIB of its box with the corners in
// the background colour (as the image's format holds it), and as a raw block
// with the corners transparent and the palette kept.
TEST(ProcSelectionClipboard, EllipseCopiesItsBoxWithBackgroundCorners) {
  for (TIEPixelFormat pf : {ie24RGB, ie8p, ie8g}) {
    ViewProc v(Picture(20, 16, pf, 4, false));
    v.view.SetBackground(clLime);
    TIEBitmap lime(1, 1, ie24RGB);
    lime.SetPixels(0, 0, TRGB{0, 255, 0});
    if (pf == ie8g) lime.SetPixelFormat(ie8g);
    TRGB corner = lime.GetPixels(0, 0);
    if (pf == ie8p) {
      TIEBitmap* b = v.Image();
      corner = b->PaletteBuffer()[IENearestPaletteIndex(b->PaletteBuffer(), b->PaletteLength(), TRGB{0, 255, 0})];
    }
    v.SelectEllipse(3, 2, 14, 11);
    TIEMask* m = v.view.SelectionMask();
    const int32_t bx = m->X1(), by = m->Y1(), bw = m->X2() - bx + 1, bh = m->Y2() - by + 1;
    ASSERT_TRUE(v.proc.SelCopyToClip(true));
    auto dib = ClipboardDib();
    ASSERT_EQ(dib->Width(), bw);
    ASSERT_EQ(dib->Height(), bh);
    const auto block = GetClipboardData(RawFormat());
    ASSERT_TRUE(block);
    TIEBitmap raw;
    ASSERT_TRUE(raw.LoadRAWFromBufferOrStream(block->data(), static_cast<int64_t>(block->size()), nullptr));
    ASSERT_EQ(raw.Width(), bw);
    EXPECT_EQ(raw.PixelFormat(), pf);
    ASSERT_TRUE(raw.HasAlphaChannel());
    for (int32_t y = 0; y < bh; ++y)
      for (int32_t x = 0; x < bw; ++x) {
        const bool in = v.InSelection(x + bx, y + by);
        const TRGB src = v.Image()->GetPixels(x + bx, y + by);
        EXPECT_TRUE(SameRGB(dib->GetPixels(x, y), in ? src : corner)) << int(pf) << " " << x << "," << y;
        EXPECT_EQ(raw.GetAlpha(x, y), in ? 255 : 0) << x << "," << y;
        if (in) {
          EXPECT_TRUE(SameRGB(raw.GetPixels(x, y), src)) << int(pf) << " " << x << "," << y;
        }
      }
    EXPECT_FALSE(v.InSelection(bx, by));  // the corners really are outside
    EXPECT_EQ(v.proc.UndoCount(), 0);
  }
}

TEST(ProcSelectionClipboard, WithoutSelectionCopyTakesAllAndCutNothing) {
  ViewProc v(Picture(6, 5, ie24RGB, 8, false));
  plat::Clipboard()->SetAsText("kept");
  const std::string before = Hash(v.Image());
  EXPECT_FALSE(v.proc.SelCutToClip(true));
  EXPECT_EQ(plat::Clipboard()->AsText(), "kept");
  EXPECT_EQ(Hash(v.Image()), before);
  EXPECT_EQ(v.proc.UndoCount(), 0);

  ASSERT_TRUE(v.proc.SelCopyToClip(false));
  EXPECT_EQ(Hash(ClipboardDib().get()), before);  // 24 bits, no alpha: the same bytes
}

// A cut places the selection and then clears it to the background, as one
// undo step taken before anything changed.
TEST(ProcSelectionClipboard, CutClearsTheSelectionAfterCopying) {
  ViewProc v(Picture(12, 10, ie24RGB, 2, false));
  v.view.SetBackground(clBlue);
  v.SelectEllipse(1, 1, 10, 8);
  const auto original = std::make_unique<TIEBitmap>();
  original->Assign(v.Image());
  ASSERT_TRUE(v.proc.SelCutToClip(true));
  EXPECT_EQ(v.proc.GetUndoCaptions(0), "SelCutToClip");
  for (int32_t y = 0; y < 10; ++y)
    for (int32_t x = 0; x < 12; ++x)
      EXPECT_TRUE(SameRGB(v.Image()->GetPixels(x, y),
                          v.InSelection(x, y) ? TRGB{255, 0, 0} : original->GetPixels(x, y)))
          << x << "," << y;
  // What was cut pastes back where it was (its transparent corners left out).
  v.proc.PointPasteFromClip(v.view.SelectionMask()->X1(), v.view.SelectionMask()->Y1(), true);
  EXPECT_EQ(v.Image()->GetHash(IE_CALG_SHA_256), original->GetHash(IE_CALG_SHA_256));
  v.proc.UndoAt(1);  // the step before the cut
  EXPECT_EQ(Hash(v.Image()), Hash(original.get()));
}

// Paste at a point: a raw image with a transparent border changes only the
// image's pixels under its opaque part (MergeAlpha), or the whole rectangle
// with its alpha; pastes hanging over an edge are clipped.
TEST(ProcSelectionClipboard, PointPastePlacesTheOpaquePixels) {
  auto clip = Picture(6, 5, ie24RGB, 60, false);
  for (int32_t y = 0; y < 5; ++y)
    for (int32_t x = 0; x < 6; ++x) clip->SetAlpha(x, y, (x == 0 || y == 0 || x == 5 || y == 4) ? 0 : 200);
  struct Case {
    int32_t x, y;
    bool merge;
  };
  const int32_t big = std::numeric_limits<int32_t>::max(), small = std::numeric_limits<int32_t>::min();
  const Case cases[] = {{5, 5, true}, {5, 5, false}, {-2, 9, false}, {13, 8, true},
                        {big, 3, true}, {small, small, false}, {3, big, false}};
  for (const Case& c : cases) {
    ASSERT_TRUE(SetClipboardData(RawFormat(), RawBlock(clip.get())));
    ViewProc v(Picture(16, 12, ie24RGB, 1, false));
    TIEBitmap original;
    original.Assign(v.Image());
    v.proc.PointPasteFromClip(c.x, c.y, c.merge);
    EXPECT_EQ(v.proc.GetUndoCaptions(0), "PointPasteFromClip " + std::to_string(c.x) + ", " + std::to_string(c.y));
    for (int32_t y = 0; y < 12; ++y)
      for (int32_t x = 0; x < 16; ++x) {
        const int64_t sx = int64_t{x} - c.x, sy = int64_t{y} - c.y;
        const bool inside = sx >= 0 && sy >= 0 && sx < 6 && sy < 5;
        const bool pasted = inside && (!c.merge || clip->GetAlpha(int32_t(sx), int32_t(sy)) != 0);
        const TRGB want = pasted ? clip->GetPixels(int32_t(sx), int32_t(sy)) : original.GetPixels(x, y);
        EXPECT_TRUE(SameRGB(v.Image()->GetPixels(x, y), want)) << c.x << "," << c.y << " at " << x << "," << y;
        EXPECT_EQ(v.Image()->GetAlpha(x, y), pasted ? clip->GetAlpha(int32_t(sx), int32_t(sy)) : 255);
      }
  }
}

// A DIB goes whole to the point, clipped to the image.
TEST(ProcSelectionClipboard, PointPasteOfADibCopiesTheRectangle) {
  auto clip = Picture(5, 4, ie24RGB, 30, false);
  ASSERT_TRUE(SetClipboardData(CF_DIB, _CopyBitmaptoDIBEx(clip.get(), 0, 0, 0, 0, 96, 96)));
  ViewProc v(Picture(8, 7, ie24RGB, 0, false));
  TIEBitmap original;
  original.Assign(v.Image());
  v.proc.PointPasteFromClip(4, -1, true);
  for (int32_t y = 0; y < 7; ++y)
    for (int32_t x = 0; x < 8; ++x) {
      const bool inside = x >= 4 && y <= 2;
      EXPECT_TRUE(SameRGB(v.Image()->GetPixels(x, y), inside ? clip->GetPixels(x - 4, y + 1) : original.GetPixels(x, y)))
          << x << "," << y;
    }
}

// The pasted image takes the working image's pixel format: grey levels in a
// grey image, the nearest entries of a paletted image's own palette.
TEST(ProcSelectionClipboard, PasteConvertsToTheWorkingFormat) {
  auto clip = Picture(3, 3, ie24RGB, 70, false);
  for (TIEPixelFormat pf : {ie8g, ie8p, ie48RGB}) {
    ASSERT_TRUE(SetClipboardData(RawFormat(), RawBlock(clip.get())));
    ViewProc v(Picture(6, 6, pf, 0, false));
    TIEBitmap palette;
    palette.Assign(v.Image());
    v.proc.PointPasteFromClip(2, 2, false);
    EXPECT_EQ(v.Image()->PixelFormat(), pf);
    TIEBitmap expected;
    expected.Assign(clip.get());
    expected.SetPixelFormat(pf);
    for (int32_t y = 0; y < 3; ++y)
      for (int32_t x = 0; x < 3; ++x) {
        const TRGB got = v.Image()->GetPixels(x + 2, y + 2);
        if (pf == ie8p) {
          const TRGB want = palette.PaletteBuffer()[IENearestPaletteIndex(
              palette.PaletteBuffer(), palette.PaletteLength(), clip->GetPixels(x, y))];
          EXPECT_TRUE(SameRGB(got, want)) << x << "," << y;
        } else {
          EXPECT_TRUE(SameRGB(got, expected.GetPixels(x, y))) << int(pf) << " " << x << "," << y;
        }
      }
  }
}

// A 200 x 100 image into a 100 x 100 selection: stretched it fills the box;
// fitted with its aspect it fills the upper 100 x 50 and leaves the rest.
TEST(ProcSelectionClipboard, SelectionPastesStretchOrFit) {
  struct Case {
    bool fitted, aspect, raw;
    int32_t rows;  // rows of the box that change
  };
  const Case cases[] = {{false, false, true, 100}, {false, false, false, 100}, {true, true, true, 50},
                        {true, true, false, 50},   {true, false, true, 100}};
  auto clip = TwoHalves(200, 100, false);
  for (const Case& c : cases) {
    if (c.raw)
      ASSERT_TRUE(SetClipboardData(RawFormat(), RawBlock(clip.get())));
    else
      ASSERT_TRUE(SetClipboardData(CF_DIB, _CopyBitmaptoDIBEx(clip.get(), 0, 0, 0, 0, 96, 96)));
    ViewProc v(Picture(130, 120, ie24RGB, 0, false));
    v.view.SelectRect(10, 5, 109, 104);
    TIEBitmap original;
    original.Assign(v.Image());
    if (c.fitted)
      v.proc.SelPasteFromClip(false, c.aspect);
    else
      v.proc.SelPasteFromClipStretch(false);
    EXPECT_EQ(v.proc.GetUndoCaptions(0), c.fitted ? "SelPasteFromClip" : "SelPasteFromClipStretch");
    int wrong = 0;
    for (int32_t y = 0; y < 120; ++y)
      for (int32_t x = 0; x < 130; ++x) {
        const bool changed = x >= 10 && x < 110 && y >= 5 && y < 5 + c.rows;
        const TRGB want = changed ? (x < 60 ? kRedHalf : kBlueHalf) : original.GetPixels(x, y);
        wrong += !SameRGB(v.Image()->GetPixels(x, y), want);
      }
    EXPECT_EQ(wrong, 0) << c.fitted << c.aspect << c.raw;
  }
}

// Through an elliptical selection only the selected pixels change; with
// MergeAlpha the transparent part of a raw image is not pasted either. The
// view's selection is left as it was.
TEST(ProcSelectionClipboard, SelectionPasteGoesThroughTheMaskAndAlpha) {
  auto clip = TwoHalves(40, 40, true);
  for (bool merge : {false, true}) {
    ASSERT_TRUE(SetClipboardData(RawFormat(), RawBlock(clip.get())));
    ViewProc v(Picture(30, 30, ie24RGB, 0, false));
    v.SelectEllipse(5, 5, 24, 24);
    TIEMask selection;
    selection.Assign(v.view.SelectionMask());
    TIEBitmap original;
    original.Assign(v.Image());
    v.proc.SelPasteFromClipStretch(merge);
    for (int32_t y = 0; y < 30; ++y)
      for (int32_t x = 0; x < 30; ++x) {
        const bool left = x < 15;
        const bool pasted = v.InSelection(x, y) && !(merge && left);
        const TRGB want = pasted ? (left ? kRedHalf : kBlueHalf) : original.GetPixels(x, y);
        EXPECT_TRUE(SameRGB(v.Image()->GetPixels(x, y), want)) << merge << " " << x << "," << y;
      }
    EXPECT_EQ(v.view.SelectionMask()->X1(), selection.X1());
    for (int32_t y = 0; y < 30; ++y)
      for (int32_t x = 0; x < 30; ++x) EXPECT_EQ(v.view.SelectionMask()->GetPixel(x, y), selection.GetPixel(x, y));
  }
}

// ClearSel fills the selection with the background (an 8-bit mask blends);
// without a selection the image stays but the step and the finish happen.
TEST(ProcSelectionEditing, ClearSelFillsTheSelection) {
  for (int32_t depth : {1, 8}) {
    ViewProc v(Picture(14, 12, ie24RGB, 6, false));
    v.view.SetBackground(clWhite);
    v.SelectEllipse(2, 1, 11, 10, depth);
    TIEBitmap original;
    original.Assign(v.Image());
    v.proc.ClearSel();
    EXPECT_EQ(v.proc.GetUndoCaptions(0), "ClearSel");
    EXPECT_EQ(v.finished, 1);
    for (int32_t y = 0; y < 12; ++y)
      for (int32_t x = 0; x < 14; ++x) {
        TRGB want = original.GetPixels(x, y);
        if (v.InSelection(x, y)) {
          // d + floor((255 - d) x 128 / 256) for the soft selection
          auto blend = [&](uint8_t d) { return static_cast<uint8_t>(depth == 8 ? d + (((255 - d) * 128) >> 8) : 255); };
          want = TRGB{blend(want.b), blend(want.g), blend(want.r)};
        }
        EXPECT_TRUE(SameRGB(v.Image()->GetPixels(x, y), want)) << depth << " " << x << "," << y;
      }
  }
  ViewProc none(Picture(5, 5, ie24RGB, 6, false));
  const std::string before = Hash(none.Image());
  none.proc.ClearSel();
  EXPECT_EQ(Hash(none.Image()), before);
  EXPECT_EQ(none.proc.UndoCount(), 1);
  EXPECT_EQ(none.finished, 1);
}

// CropSel(true) keeps the size and makes the unselected pixels transparent;
// CropSel(false) keeps the box, unselected pixels transparent on the
// background; a rectangle keeps no alpha channel.
TEST(ProcSelectionEditing, CropSelToTheSelection) {
  {
    ViewProc v(Picture(16, 12, ie24RGB, 3, false));
    v.SelectEllipse(2, 3, 13, 10);
    TIEBitmap original;
    original.Assign(v.Image());
    v.proc.CropSel(true);
    ASSERT_EQ(v.Image()->Width(), 16);
    ASSERT_EQ(v.Image()->Height(), 12);
    for (int32_t y = 0; y < 12; ++y)
      for (int32_t x = 0; x < 16; ++x) {
        EXPECT_EQ(v.Image()->GetAlpha(x, y), v.InSelection(x, y) ? 255 : 0) << x << "," << y;
        EXPECT_TRUE(SameRGB(v.Image()->GetPixels(x, y), original.GetPixels(x, y)));
      }
    EXPECT_EQ(v.proc.GetUndoCaptions(0), "CropSel");
    v.proc.Undo();
    EXPECT_EQ(Hash(v.Image()), Hash(&original));
  }
  {
    ViewProc v(Picture(16, 12, ie24RGB, 3, false));
    v.view.SetBackground(clYellow);
    v.SelectEllipse(2, 3, 13, 10);
    TIEBitmap original;
    original.Assign(v.Image());
    TIEMask* m = v.view.SelectionMask();
    const int32_t bx = m->X1(), by = m->Y1(), bw = m->X2() - bx + 1, bh = m->Y2() - by + 1;
    v.proc.CropSel(false);
    ASSERT_EQ(v.Image()->Width(), bw);
    ASSERT_EQ(v.Image()->Height(), bh);
    for (int32_t y = 0; y < bh; ++y)
      for (int32_t x = 0; x < bw; ++x) {
        const bool in = v.InSelection(x + bx, y + by);
        EXPECT_EQ(v.Image()->GetAlpha(x, y), in ? 255 : 0);
        EXPECT_TRUE(SameRGB(v.Image()->GetPixels(x, y), in ? original.GetPixels(x + bx, y + by) : TRGB{0, 255, 255}));
      }
    EXPECT_EQ(v.finished, 1);
  }
  {
    ViewProc v(Picture(16, 12, ie8g, 3, false));
    v.view.SelectRect(4, 2, 9, 6);
    TIEBitmap original;
    original.Assign(v.Image());
    v.proc.CropSel(false);
    ASSERT_EQ(v.Image()->Width(), 6);
    ASSERT_EQ(v.Image()->Height(), 5);
    EXPECT_FALSE(v.Image()->HasAlphaChannel());
    EXPECT_EQ(v.Image()->PixelFormat(), ie8g);
    for (int32_t y = 0; y < 5; ++y)
      for (int32_t x = 0; x < 6; ++x)
        EXPECT_TRUE(SameRGB(v.Image()->GetPixels(x, y), original.GetPixels(x + 4, y + 2)));
  }
}

// The background colour in every format: a paletted image takes its nearest
// palette entry, grey formats the grey level.
TEST(ProcSelectionEditing, ClearAndFillMaskedUseTheFormatsValueOfTheColour) {
  for (TIEPixelFormat pf : {ie24RGB, ie8p, ie8g, ie48RGB}) {
    ViewProc v(Picture(9, 7, pf, 40, false));
    v.view.SetBackground(TColor(0x3060C0));
    TIEBitmap reference(1, 1, ie24RGB);
    reference.SetPixels(0, 0, TRGB{0x30, 0x60, 0xC0});
    reference.SetPixelFormat(pf == ie8p ? ie24RGB : pf);
    v.proc.Clear();
    const TRGB got = v.Image()->GetPixels(4, 3);
    if (pf == ie8p) {
      TIEBitmap* b = v.Image();
      const int32_t i = IENearestPaletteIndex(b->PaletteBuffer(), b->PaletteLength(), TRGB{0x30, 0x60, 0xC0});
      EXPECT_TRUE(SameRGB(got, b->PaletteBuffer()[i]));
    } else {
      EXPECT_TRUE(SameRGB(got, reference.GetPixels(0, 0))) << int(pf);
    }
    EXPECT_EQ(v.finished, 1);
  }
  // IEFillMasked leaves the unselected pixels and refuses a mask of another size.
  auto b = Picture(6, 6, ie24RGB, 2, false);
  TIEBitmap original;
  original.Assign(b.get());
  TIEMask mask;
  mask.AllocateBits(5, 6, 1);
  mask.SetPixel(1, 1, 255);
  IEFillMasked(b.get(), &mask, clBlack);
  EXPECT_EQ(Hash(b.get()), Hash(&original));
  mask.AllocateBits(6, 6, 1);
  mask.SetPixel(1, 1, 255);
  mask.SetPixel(4, 2, 255);
  IEFillMasked(b.get(), &mask, clBlack);
  for (int32_t y = 0; y < 6; ++y)
    for (int32_t x = 0; x < 6; ++x) {
      const bool set = (x == 1 && y == 1) || (x == 4 && y == 2);
      EXPECT_TRUE(SameRGB(b->GetPixels(x, y), set ? TRGB{0, 0, 0} : original.GetPixels(x, y))) << x << "," << y;
    }
}

// On an image view whose selections are in client coordinates the point is
// a client position, turned into the bitmap position under it.
TEST(ProcSelectionClipboard, PointPasteOnAViewTakesClientCoordinates) {
  auto clip = Picture(3, 3, ie24RGB, 90, false);
  for (TIESelectionBase base : {iesbClientArea, iesbBitmap}) {
    viewtest::ShownView shown(100, 100);
    shown.view->SetScrollBars(ssNone);
    shown.SetImage(40, 30);
    shown.view->SetZoom(200);
    shown.view->SetSelectionBase(base);
    TRedarAzProc proc;
    proc.SetAttachedRedarAz(shown.view);
    proc.SetAutoUndo(true);
    ASSERT_TRUE(SetClipboardData(RawFormat(), RawBlock(clip.get())));
    proc.PointPasteFromClip(30, 24, false);
    const int32_t bx = base == iesbClientArea ? shown.view->XScr2Bmp(30) : 30;
    const int32_t by = base == iesbClientArea ? shown.view->YScr2Bmp(24) : 24;
    if (base == iesbClientArea) {
      EXPECT_FALSE(bx == 30 && by == 24);  // the zoom moves the point
    }
    EXPECT_EQ(proc.GetUndoCaptions(0), "PointPasteFromClip " + std::to_string(bx) + ", " + std::to_string(by));
    TIEBitmap* image = shown.view->IEBitmap();
    for (int32_t y = 0; y < 3; ++y)
      for (int32_t x = 0; x < 3; ++x)
        if (bx + x < 40 && by + y < 30) {
          EXPECT_TRUE(SameRGB(image->GetPixels(bx + x, by + y), clip->GetPixels(x, y))) << int(base);
        }
  }
}
