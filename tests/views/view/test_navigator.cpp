// The navigator: its rectangle follows the main view's zoom and scroll, the
// main view follows the rectangle, the wheel over it zooms the main view, and
// either view may go first.
#include <gtest/gtest.h>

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
