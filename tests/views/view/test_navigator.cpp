// The navigator: its rectangle follows the main view's zoom and scroll, the
// main view follows the rectangle, the wheel over it zooms the main view, and
// either view may go first.
#include <gtest/gtest.h>

#include "mousefixture.h"
#include "viewfixture.h"

using namespace ie;
using namespace viewtest;

TEST(Navigator, RectangleFollowsZoomAndScrollAndBack) {
  ShownView s(100, 80);
  s.SetImage(400, 300);
  TRedarAzView* v = s.view;
  auto* nav = new CountingView(s.form.get());
  nav->SetParent(s.form.get());
  nav->SetBounds(0, 100, 80, 60);
  Flush();
  v->SetNavigator(nav, TIENavigatorOptions{ienoMOUSEWHEELZOOM});
  EXPECT_TRUE(nav->IsNavigator());
  EXPECT_EQ(nav->IEBitmap(), v->IEBitmap());
  EXPECT_TRUE(nav->AutoFit());
  ASSERT_TRUE(nav->Selected());

  struct Case {
    double zoom;
    int32_t viewX, viewY;
  };
  const Case cases[] = {{100, 0, 0}, {100, 120, 50}, {200, 300, 200}, {50, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.zoom);
    v->SetZoom(c.zoom);
    v->SetViewXY(c.viewX, c.viewY);
    // The rectangle is the bitmap area the main view shows.
    EXPECT_EQ(nav->SelX1(), v->XScr2Bmp(v->OffsetX()));
    EXPECT_EQ(nav->SelY1(), v->YScr2Bmp(v->OffsetY()));
    EXPECT_NEAR(nav->SelX2() - nav->SelX1(), std::min(400.0, v->GetClientWidth() * 100 / c.zoom), 2);
  }

  // Dragging the rectangle (its handler runs) scrolls the main view.
  v->SetZoom(200);
  v->SetViewXY(0, 0);
  nav->MoveSelection(50, 40);
  ASSERT_TRUE(nav->OnSelectionChanging);
  nav->OnSelectionChanging(nav);
  EXPECT_EQ(v->ViewX(), nav->SelX1() * 2);
  EXPECT_EQ(v->ViewY(), nav->SelY1() * 2);

  // The wheel over the navigator: a notch down at 100 % gives 108 %.
  v->SetZoom(100);
  bool handled = false;
  nav->OnMouseWheel(nav, TShiftState{}, -120, TPoint{10, 10}, handled);
  EXPECT_TRUE(handled);
  EXPECT_DOUBLE_EQ(v->Zoom(), 108);

  // Destroying the navigator unlinks it.
  delete nav;
  EXPECT_EQ(v->Navigator(), nullptr);
  v->SetViewXY(10, 10);
}

TEST(Navigator, MainViewGoingFirstReleasesTheNavigator) {
  ShownView s(80, 60);
  CountingView nav(nullptr);
  {
    auto* main = new TRedarAzView(s.form.get());
    main->SetParent(s.form.get());
    main->SetBounds(0, 0, 50, 40);
    main->IEBitmap()->Allocate(30, 20, ie24RGB);
    main->Update();
    main->SetNavigator(&nav);
    EXPECT_EQ(nav.IEBitmap(), main->IEBitmap());
    delete main;
  }
  EXPECT_FALSE(nav.IsNavigator());
  EXPECT_FALSE(nav.OnSelectionChanging);
  EXPECT_EQ(nav.IEBitmap()->Width(), 0);
}

// The navigator's rectangle dragged with the mouse scrolls the main view; a
// click beside it puts it there and it stays.
TEST(Navigator, MouseDragsAndPlacesTheRectangle) {
  ShownView s(100, 80);
  s.view->SetScrollBars(ssNone);
  s.SetImage(400, 300);
  TRedarAzView* v = s.view;
  auto* nav = new CountingView(s.form.get());
  nav->SetBorderStyle(bsNone);
  nav->SetParent(s.form.get());
  nav->SetBounds(0, 100, 80, 60);
  Flush();
  v->SetNavigator(nav);
  ASSERT_DOUBLE_EQ(nav->Zoom(), 20);  // 400 x 300 fitted into 80 x 60
  MouseDriver d(nav);
  // The rectangle covers nav client (0, 0)-(20, 16); 1 client pixel is 5
  // image pixels.
  d.Drag({{10, 8}, {20, 14}, {30, 20}});
  EXPECT_EQ(v->ViewX(), 100);
  EXPECT_EQ(v->ViewY(), 60);
  EXPECT_EQ(nav->SelX1(), 100);
  EXPECT_EQ(nav->SelY1(), 60);
  EXPECT_EQ(nav->SelectionBase(), iesbBitmap);

  d.Click({60, 40});
  ASSERT_TRUE(nav->Selected());
  EXPECT_EQ(nav->SelX1(), 250);
  EXPECT_EQ(nav->SelY1(), 160);
  EXPECT_EQ(nav->SelX2() - nav->SelX1() + 1, 100);
  EXPECT_EQ(v->ViewX(), 250);
  EXPECT_EQ(v->ViewY(), 160);
}

// DisplayImageRect: the rectangle, fitted to the image's aspect, fills the
// client height.
TEST(DisplayImageRect, ZoomsAndScrollsOntoTheRectangle) {
  struct Case {
    TRect r;
    double zoom;
    int32_t viewX, viewY;
  } cases[] = {
      {{100, 75, 300, 225}, 100, 100, 75},
      // The whole image is cut to the client's 200 x 150 first.
      {{0, 0, 400, 300}, 100, 0, 0},
      // 200 x 50 narrowed to 67 x 50 (4:3) around its centre.
      {{0, 0, 200, 50}, 300, 198, 0},
  };
  for (const Case& c : cases) {
    ShownView s(200, 150);
    s.view->SetScrollBars(ssNone);
    s.SetImage(400, 300);
    s.view->DisplayImageRect(c.r);
    EXPECT_DOUBLE_EQ(s.view->Zoom(), c.zoom) << c.r.Right;
    EXPECT_EQ(s.view->ViewX(), c.viewX) << c.r.Right;
    EXPECT_EQ(s.view->ViewY(), c.viewY) << c.r.Right;
    EXPECT_EQ(s.view->LockPaintCount(), 0);
  }
  ShownView e(100, 100);
  EXPECT_EQ(e.view->AdjustTransitionRect(TRect{1, 2, 3, 4}), (TRect{1, 2, 3, 4}));  // empty view
  // Limited by the client area (200 x 150), then by the image (400 x 300).
  ShownView s(200, 150);
  s.view->SetScrollBars(ssNone);
  s.SetImage(400, 300);
  EXPECT_EQ(s.view->AdjustTransitionRect(TRect{50, 40, 450, 340}), (TRect{50, 40, 250, 190}));
  EXPECT_EQ(s.view->AdjustTransitionRect(TRect{0, 0, 150, 40}), (TRect{48, 0, 101, 40}));
}

// A navigator asked to mark the main view's area shows the image darkened
// around the rectangle and as it is inside; without the option nothing is
// darkened.
TEST(Navigator, MarkedNavigatorShadesAroundTheRectangle) {
  ShownView s(100, 80);
  TIEBitmap* b = s.view->IEBitmap();
  b->Allocate(400, 300, ie24RGB);
  b->Fill(static_cast<double>(clWhite));
  s.view->Update();
  TRedarAzView* v = s.view;
  auto* nav = new CountingView(s.form.get());
  nav->SetBorderStyle(bsNone);  // client and painted pixels coincide
  nav->SetParent(s.form.get());
  nav->SetBounds(0, 100, 80, 60);
  Flush();
  v->SetZoom(200);
  v->SetViewXY(100, 100);

  auto shown = [&](TIENavigatorOptions options, TBitmap& bmp) {
    v->SetNavigator(nav, options);
    Flush();
    nav->PaintTo(bmp);
  };
  auto grey = [](TBitmap& bmp, int32_t x, int32_t y) { return bmp.ScanLine(y)[4 * x]; };
  TBitmap plain, marked;
  shown({}, plain);
  shown(TIENavigatorOptions{ienoMARKOUTER}, marked);
  const TIELayer* L = nav->CurrentLayer();
  const int32_t x1 = L->ConvXBmp2Scr(nav->SelX1()), x2 = L->ConvXBmp2Scr(nav->SelX2());
  const int32_t y1 = L->ConvYBmp2Scr(nav->SelY1()), y2 = L->ConvYBmp2Scr(nav->SelY2());
  ASSERT_GT(x2 - x1, 4);
  ASSERT_GT(y2 - y1, 4);
  const int32_t mx = (x1 + x2) / 2, my = (y1 + y2) / 2;
  EXPECT_EQ(grey(marked, mx, my), 255);  // inside: untouched
  const TIEDrawingInfo& d = L->DrawingInfo;
  const int32_t ox = d.XDst + 1, oy = d.YDst + d.HeightDst - 2;  // image, outside the rectangle
  ASSERT_TRUE(ox < x1 || oy >= y2);
  EXPECT_EQ(grey(plain, ox, oy), 255);
  EXPECT_LT(grey(marked, ox, oy), 200);
  // Away from the image (the background) both are alike.
  if (d.XDst + d.WidthDst < 79) {
    EXPECT_EQ(grey(marked, 79, 30), grey(plain, 79, 30));
  }
}
