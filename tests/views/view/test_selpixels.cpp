#include <gtest/gtest.h>

#include "platform/services/extctrls.h"
#include "selfixture.h"
#include "viewfixture.h"

using namespace ie;
using namespace viewtest;

namespace {

struct PixelView {
  ShownView s;
  CountingView& v;
  PixelView() : s(200, 150), v(*s.view) {
    v.SetCenter(false);
    s.SetImage(60, 40);
    v.SetSelectionBase(iesbBitmap);
  }
};

const TRGB Magenta{.b = 255, .g = 0, .r = 255};

}  // namespace

// Colouring the selected pixels: only they change, only on 24-bit images;
// an 8-bit grey image is left alone and the view is not updated.
TEST(SelectedPixels, ColourAndAlphaOfTheSelection) {
  PixelView p;
  CountingView& v = p.v;
  v.SelectEllipse(30, 20, 30, 20);
  v.SetSelectedPixelsColor(Magenta);
  int changed = 0, wrong = 0;
  for (int32_t y = 0; y < 40; ++y)
    for (int32_t x = 0; x < 60; ++x) {
      const bool sel = v.SelectionMask()->IsPointInside(x, y);
      const bool mag = v.IEBitmap()->GetPixels_ie24RGB(x, y) == Magenta;
      changed += mag;
      wrong += sel != mag;
    }
  EXPECT_EQ(wrong, 0);
  EXPECT_GT(changed, 300);

  // Alpha of the selected area; without a selection the whole channel.
  v.SetSelectedAreaAlpha(100);
  EXPECT_EQ(v.IEBitmap()->GetAlpha(30, 20), 100);
  EXPECT_EQ(v.IEBitmap()->GetAlpha(1, 1), 255);
  // Recolouring by alpha range: exactly the pixels of alpha 100.
  v.SetAlphaRangePixelsColor(100, 100, TRGB{.b = 1, .g = 2, .r = 3});
  EXPECT_EQ(v.IEBitmap()->GetPixels_ie24RGB(30, 20), (TRGB{.b = 1, .g = 2, .r = 3}));
  EXPECT_NE(v.IEBitmap()->GetPixels_ie24RGB(1, 1), (TRGB{.b = 1, .g = 2, .r = 3}));
  v.DeSelect();
  v.SetSelectedAreaAlpha(0);
  EXPECT_EQ(v.IEBitmap()->GetAlpha(59, 39), 0);
  v.SetAlphaRangePixelsColor(0, 0, Magenta);
  EXPECT_EQ(v.IEBitmap()->GetPixels_ie24RGB(59, 39), Magenta);

  TIEBitmap* b = v.IEBitmap();
  b->Allocate(20, 10, ie8g);
  b->Fill(7.0);
  v.Update();
  v.Select(0, 0, 10, 10);
  v.Counting = true;
  v.SetSelectedPixelsColor(Magenta);
  EXPECT_EQ(v.Passes, 0);
  EXPECT_EQ(b->GetPixels_ie8(2, 2), 7);
}

// Inverting: everything selected leaves no selection; otherwise the
// complement.
TEST(SelectedPixels, InvertSelection) {
  PixelView p;
  CountingView& v = p.v;
  v.Select(0, 0, 60, 40);
  v.InvertSelection();
  EXPECT_FALSE(v.Selected());
  v.Select(10, 10, 30, 20);
  v.InvertSelection();
  EXPECT_TRUE(v.Selected());
  EXPECT_EQ(CountSelected(v.SelectionMask()), 60 * 40 - 20 * 10);
  EXPECT_FALSE(v.IsPointInsideSelection(15, 15));
  EXPECT_TRUE(v.IsPointInsideSelection(5, 5));
  EXPECT_EQ(v.PolySelCount(), 0);
}

// Copies of the selection: the box, selected pixels from the image, the
// rest background (or left as copied); to a platform bitmap, an image
// control and another view.
TEST(SelectedPixels, CopiesOfTheSelection) {
  PixelView p;
  CountingView& v = p.v;
  v.SetBackground(0x00FF00);  // lime
  v.SelectEllipse(30, 20, 20, 16);
  TIEMask* m = v.SelectionMask();
  const int32_t bw = m->X2() - m->X1() + 1, bh = m->Y2() - m->Y1() + 1;
  TIEBitmap dest;
  v.CopySelectionToIEBitmap(&dest, true);
  ASSERT_EQ(dest.Width(), bw);
  ASSERT_EQ(dest.Height(), bh);
  int wrong = 0;
  for (int32_t y = 0; y < bh; ++y)
    for (int32_t x = 0; x < bw; ++x) {
      const TRGB got = dest.GetPixels_ie24RGB(x, y);
      const TRGB want = m->IsPointInside(x + m->X1(), y + m->Y1())
                            ? v.IEBitmap()->GetPixels_ie24RGB(x + m->X1(), y + m->Y1())
                            : TRGB{.b = 0, .g = 255, .r = 0};
      wrong += !(got == want);
    }
  EXPECT_EQ(wrong, 0);

  TBitmap bmp;
  bmp.SetPixelFormat(pf8bit);
  v.CopySelectionToBitmap(&bmp);
  EXPECT_EQ(bmp.PixelFormat(), pf24bit);
  EXPECT_EQ(bmp.Width(), bw);

  TImage image(nullptr);
  v.AssignSelTo(&image);
  EXPECT_EQ(image.Picture()->Bitmap()->Width(), bw);
  EXPECT_TRUE(image.Picture()->Bitmap()->Modified());

  ShownView other(100, 100);
  v.AssignSelTo(other.view);
  EXPECT_EQ(other.view->IEBitmap()->Width(), bw);
  EXPECT_EQ(other.view->Background(), 0x00FF00);
  // Without a selection: the whole image.
  v.DeSelect();
  v.AssignSelTo(other.view);
  EXPECT_EQ(other.view->IEBitmap()->Width(), 60);
  TBitmap whole;
  v.AssignSelTo(&whole);
  EXPECT_EQ(whole.Width(), 60);
  EXPECT_EQ(whole.Height(), 40);
}

// Rendering with alpha onto a platform bitmap: blended by alpha; without an
// alpha channel only the format changes.
TEST(SelectedPixels, CopyToBitmapWithAlpha) {
  PixelView p;
  CountingView& v = p.v;
  TBitmap dest;
  dest.SetPixelFormat(pf32bit);
  dest.SetSize(80, 50);
  dest.Canvas()->Brush()->SetColor(0x000000);
  dest.Canvas()->FillRect(Rect(0, 0, 80, 50));
  v.CopyToBitmapWithAlpha(&dest, 5, 5);
  EXPECT_EQ(dest.PixelFormat(), pf24bit);
  EXPECT_EQ(dest.Canvas()->Pixels(10, 10), 0);
  v.IEBitmap()->AlphaChannel()->Fill(0.0);
  for (int32_t x = 0; x < 60; ++x) v.IEBitmap()->SetAlpha(x, 0, 255);
  v.CopyToBitmapWithAlpha(&dest, 5, 5);
  // Row 0 opaque: red = x (the model's blend may lose one level); other
  // rows transparent: black stays.
  EXPECT_NEAR(dest.Canvas()->Pixels(5 + 40, 5), 40, 1);
  EXPECT_EQ(dest.Canvas()->Pixels(5 + 40, 6), 0);
}
