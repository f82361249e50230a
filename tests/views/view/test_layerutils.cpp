// Layer utilities: baking pending size and rotation into the bitmaps, new
// layers from the selection and the alpha channel, external bitmaps and the
// resolution change, the layers handed to another view and clipboard layers.
#include <gtest/gtest.h>

#include <memory>

#include "imaging/processing/proc.h"
#include "imaging/views/prochook.h"
#include "viewfixture.h"

using namespace ie;
using namespace viewtest;

namespace {

// A 40 x 20 opaque red layer bitmap inside a transparent 4-pixel border.
void MakeBorderedLayer(TIEBitmap* b) {
  b->Allocate(48, 28, ie24RGB);
  b->Fill(0);
  TIEBitmap* a = b->AlphaChannel();
  a->Fill(0);
  for (int32_t y = 4; y < 24; ++y)
    for (int32_t x = 4; x < 44; ++x) {
      b->SetPixels_ie24RGB(x, y, TRGB{0, 0, 255});
      a->SetPixels_ie8(x, y, 255);
    }
  a->SyncFull();
}

}  // namespace

TEST(LayerUtils, FixSizesBordersAndRotations) {
  ShownView s(120, 90);
  s.SetImage(100, 80);
  TRedarAzView* v = s.view;
  const int32_t idx = v->LayersAdd(40, 20, ie24RGB, 10, 10);
  TIELayer* l = v->Layer(idx);
  l->Bitmap()->Fill(0);
  v->SetLayersCurrent(0);

  // Nothing pending: nothing changes, not even the current layer.
  v->LayersFixRotations(-1);
  v->LayersFixSizes(-1);
  EXPECT_EQ(l->Bitmap()->Width(), 40);
  EXPECT_EQ(v->LayersCurrent(), 0);

  l->ResizedWidth = 80;
  l->ResizedHeight = 10;
  v->LayersFixSizes(idx);
  EXPECT_EQ(l->Bitmap()->Width(), 80);
  EXPECT_EQ(l->Bitmap()->Height(), 10);
  EXPECT_EQ(l->ResizedWidth, 0);
  EXPECT_EQ(v->LayersCurrent(), 0);

  MakeBorderedLayer(l->Bitmap());
  v->LayersFixBorders(idx);
  EXPECT_EQ(l->Bitmap()->Width(), 40);
  EXPECT_EQ(l->Bitmap()->Height(), 20);
  EXPECT_EQ(l->PosX, 10);  // the position is not changed

  // A quarter turn about the centre: the 40 x 20 layer becomes 20 x 40 and
  // keeps its centre (30, 20) where it was drawn.
  l->SetRotate(90);
  v->LayersFixRotations(-1);
  EXPECT_EQ(l->Rotate(), 0);
  EXPECT_EQ(l->Bitmap()->Width(), 20);
  EXPECT_EQ(l->Bitmap()->Height(), 40);
  EXPECT_EQ(l->PosX + 10, 30);
  EXPECT_EQ(l->PosY + 20, 20);
  EXPECT_EQ(v->LayersCurrent(), 0);
}

TEST(LayerUtils, CreateFromSelectionAlphaAndCopyToAlpha) {
  ShownView s(120, 90);
  s.SetImage(100, 80);
  TRedarAzView* v = s.view;
  v->Layer(0)->PosX = 3;
  // Without a selection: a duplicate at the same place.
  const int32_t dup = v->LayersCreateFromSelection();
  EXPECT_EQ(v->LayersCurrent(), dup);
  EXPECT_EQ(v->Layer(dup)->PosX, 3);
  EXPECT_EQ(v->Layer(dup)->Bitmap()->GetPixels_ie24RGB(57, 9).r, 57);

  v->SetLayersCurrent(0);
  v->SetSelectionBase(iesbBitmap);
  v->Select(20, 10, 30, 15);
  // The selection's corner in layer pixels, placed where layer 0 shows it.
  const int32_t sx = v->SelX1(), sy = v->SelY1();
  const int32_t part = v->LayersCreateFromSelection();
  EXPECT_EQ(v->Layer(part)->PosX, sx + v->Layer(0)->PosX);
  EXPECT_EQ(v->Layer(part)->PosY, sy);
  ASSERT_GE(v->Layer(part)->Bitmap()->Width(), 2);
  EXPECT_EQ(v->Layer(part)->Bitmap()->GetPixels_ie24RGB(1, 1).r, sx + 1);

  v->SetLayersCurrent(0);
  const int32_t alpha = v->LayersCreateFromAlpha();
  EXPECT_EQ(v->Layer(alpha)->Bitmap()->PixelFormat(), ie8g);

  // Layer 0 (x in red, y in blue) into a 150 x 10 layer's alpha: grey of the
  // image where it reaches, 0 beyond its width.
  const int32_t dest = v->LayersAdd(150, 10, ie24RGB, 0, 0);
  v->SetLayersCurrent(0);
  v->LayersCopyToAlpha(dest);
  TIEBitmap* a = v->Layer(dest)->Bitmap()->AlphaChannelOpt();
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->Width(), 150);
  EXPECT_GT(a->GetPixels_ie8(99, 0), 0);
  EXPECT_EQ(a->GetPixels_ie8(120, 0), 0);
}

TEST(LayerUtils, ExternalBitmapIsNeverFreedAndOwnBitmapIsKept) {
  auto own = std::make_unique<TIEBitmap>();
  own->Allocate(7, 5, ie24RGB);
  {
    ShownView s(60, 40);
    TRedarAzView* v = s.view;
    v->SetExternalBitmap(own.get());
    EXPECT_EQ(v->IEBitmap(), own.get());
    EXPECT_FALSE(v->CurrentLayer()->FreeBitmapOnDestroy());
    // Its own bitmap again: nothing happens (no free, no use after free).
    v->SetExternalBitmap(own.get());
    v->SetExternalBitmap(v->IEBitmap());
    EXPECT_EQ(v->IEBitmap()->Width(), 7);
    v->SetExternalBitmap(nullptr);
    EXPECT_NE(v->IEBitmap(), own.get());
    EXPECT_TRUE(v->CurrentLayer()->FreeBitmapOnDestroy());
    v->SetExternalBitmap(own.get());
  }
  EXPECT_EQ(own->Width(), 7);  // alive after the view is gone
}

TEST(LayerUtils, ChangeResolutionTable) {
  struct Case {
    int32_t newDpi, dpiX, dpiY, height, width;
    int32_t expHeight, expWidth, expDpiX, expDpiY;
  };
  const Case cases[] = {
      {150, 300, 300, 1000, 600, 500, 300, 150, 150},  // halves
      {600, 300, 150, 100, 50, 400, 200, 1200, 600},   // non-square pixels
      {0, 300, 300, 100, 50, 100, 50, 300, 300},       // ignored
      {-72, 300, 300, 100, 50, 100, 50, 300, 300},     // ignored
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.newDpi);
    ShownView s(60, 40);
    s.SetImage(c.width, c.height);
    s.view->SetDPI(c.dpiX, c.dpiY);
    s.view->ChangeResolution(c.newDpi, rfNone);
    EXPECT_EQ(s.view->IEBitmap()->Height(), c.expHeight);
    EXPECT_EQ(s.view->IEBitmap()->Width(), c.expWidth);
    EXPECT_EQ(s.view->DpiX(), c.expDpiX);
    EXPECT_EQ(s.view->DpiY(), c.expDpiY);
  }
}

// MoveContentTo hands every layer over: the destination shows them, the
// source is left with one empty layer, and the navigators stay linked.
TEST(LayerUtils, MoveContentToHandsTheLayersOver) {
  ShownView a(120, 90);
  a.SetImage(100, 80);
  TRedarAzView* src = a.view;
  src->LayersAdd(30, 20, ie24RGB, 5, 6);
  src->IEBitmap()->Fill(static_cast<double>(0x00FF00));
  TIEBitmap* moved0 = src->Layer(0)->Bitmap();
  TIEBitmap* moved1 = src->Layer(1)->Bitmap();
  // Before the view: its destructor calls the listener once more.
  int calls = 0;
  ShownView b(120, 90);
  b.SetImage(10, 10);
  b.view->LayersAdd(4, 4, ie24RGB, 0, 0);
  CountingView nav(nullptr);
  src->SetNavigator(&nav);
  b.view->RegisterBitmapChangeEvent([&](TObject*, bool) { ++calls; });

  src->MoveContentTo(b.view);
  ASSERT_EQ(b.view->LayersCount(), 2);
  EXPECT_EQ(b.view->Layer(0)->Bitmap(), moved0);
  EXPECT_EQ(b.view->Layer(1)->Bitmap(), moved1);
  EXPECT_EQ(b.view->LayersCurrent(), 1);
  EXPECT_EQ(b.view->IEBitmap(), moved1);
  EXPECT_EQ(b.view->Layer(1)->PosX, 5);
  EXPECT_EQ(b.view->Layer(0)->Bitmap()->Width(), 100);
  EXPECT_GE(calls, 1);
  ASSERT_EQ(src->LayersCount(), 1);
  EXPECT_EQ(src->IEBitmap()->Width(), 0);
  EXPECT_TRUE(src->Layer(0)->Locked);
  EXPECT_FALSE(src->Layer(0)->VisibleBox);
  EXPECT_NE(src->Bitmap(), nullptr);
  EXPECT_EQ(src->Navigator(), &nav);
  EXPECT_EQ(nav.IEBitmap(), src->IEBitmap());
  src->MoveContentTo(src);  // itself: nothing
  EXPECT_EQ(src->LayersCount(), 1);
  src->SetNavigator(nullptr);
}

// A layer from the clipboard holds the image another processor copied.
TEST(LayerUtils, CreateFromClipboard) {
  ShownView s(120, 90);
  s.SetImage(100, 80);
  TIEBitmap picture(7, 5, ie24RGB);
  for (int32_t y = 0; y < 5; ++y)
    for (int32_t x = 0; x < 7; ++x) {
      TRGB p{};
      p.r = static_cast<uint8_t>(x * 30);
      p.g = static_cast<uint8_t>(y * 40);
      p.b = 9;
      picture.SetPixels_ie24RGB(x, y, p);
    }
  ASSERT_TRUE(TRedarAzProc::CreateFromBitmap(&picture)->CopyToClipboard(true));
  const int32_t idx = s.view->LayersCreateFromClipboard();
  EXPECT_EQ(idx, 1);
  EXPECT_EQ(s.view->LayersCurrent(), 1);
  TIEBitmap* b = s.view->Layer(1)->Bitmap();
  ASSERT_EQ(b->Width(), 7);
  ASSERT_EQ(b->Height(), 5);
  for (int32_t y = 0; y < 5; ++y)
    for (int32_t x = 0; x < 7; ++x) {
      const TRGB p = b->GetPixels_ie24RGB(x, y);
      EXPECT_EQ(p.r, x * 30);
      EXPECT_EQ(p.g, y * 40);
    }
  EXPECT_EQ(s.view->Layer(0)->Bitmap()->Width(), 100);  // the image below is untouched

  // Without the processing library the call fails and adds nothing.
  TIEClipboardPaster installed = IESetClipboardPaster(nullptr);
  EXPECT_THROW(s.view->LayersCreateFromClipboard(), ENotImplemented);
  EXPECT_EQ(s.view->LayersCount(), 2);
  IESetClipboardPaster(std::move(installed));
}
