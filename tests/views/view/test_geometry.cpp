#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "imaging/model/geometry.h"
#include "viewfixture.h"

using namespace ie;
using namespace viewtest;

namespace {

// A view without a window whose client is its whole size (100 x 100 unless
// given), holding a W x H image. Without a window the update pass stops
// before the placement, so this serves only the origin limits.
struct OffscreenView {
  CountingView v;
  OffscreenView(int32_t W, int32_t H, int32_t CW = 100, int32_t CH = 100) {
    v.SetOffScreenPaint(true);
    v.SetBounds(0, 0, CW, CH);
    v.IEBitmap()->Allocate(W, H, ie24RGB);
    v.Update();
  }
};

// A shown view without scroll bars, so its client keeps the size CW x CH.
struct FixedView : ShownView {
  CountingView& v;
  FixedView(int32_t W, int32_t H, int32_t CW = 100, int32_t CH = 100) : ShownView(CW, CH), v(*view) {
    v.SetScrollBars(ssNone);
    SetImage(W, H);
  }
};

}  // namespace

TEST(ViewGeometry, MaximumOriginAndClamping) {
  // 200 x 100 in a 100 x 100 client: 200 exceeds 110, so both sizes get the
  // extra pixel and even the height scrolls by one.
  OffscreenView o(200, 100);
  int32_t mx = -1, my = -1;
  o.v.GetMaxViewXY(mx, my);
  EXPECT_EQ(mx, 101);
  EXPECT_EQ(my, 1);
  o.v.SetViewXY(-5, 1000000);
  EXPECT_EQ(o.v.ViewX(), 0);
  EXPECT_EQ(o.v.ViewY(), 1);
  // Without scroll bars the extra pixel is not added.
  o.v.SetScrollBars(ssNone);
  o.v.GetMaxViewXY(mx, my);
  EXPECT_EQ(mx, 100);
  EXPECT_EQ(my, 0);
  EXPECT_TRUE(o.v.CanScroll());
  // An image that fits does not scroll.
  OffscreenView small(80, 60);
  small.v.GetMaxViewXY(mx, my);
  EXPECT_EQ(mx, 0);
  EXPECT_EQ(my, 0);
  EXPECT_FALSE(small.v.CanScroll());
}

TEST(ViewGeometry, CentringAndZoomedPlacement) {
  FixedView o(41, 20);
  EXPECT_EQ(o.v.OffsetX(), (100 - 41) / 2);
  EXPECT_EQ(o.v.OffsetY(), (100 - 20) / 2);
  EXPECT_EQ(o.v.ExtentX(), 41);
  o.v.SetZoom(150);  // 61.5 rounds to 62 (half to even), 30
  EXPECT_EQ(o.v.ZZWW(), 62);
  EXPECT_EQ(o.v.OffsetX(), (100 - 62) / 2);
  EXPECT_EQ(o.v.OffsetY(), (100 - 30) / 2);
  o.v.SetCenter(false);
  EXPECT_EQ(o.v.OffsetX(), 0);
  EXPECT_EQ(o.v.OffsetY(), 0);
  // Zoom 0 and below are ignored.
  o.v.SetZoom(0);
  o.v.SetZoom(-20);
  EXPECT_EQ(o.v.Zoom(), 150);
}

// Client -> bitmap -> client round trips and monotonic tables at a table of
// zooms (fractional ones included), odd image sizes and scroll positions.
TEST(ViewGeometry, CoordinateRoundTrips) {
  const std::vector<double> zooms = {10, 25, 33.3, 50, 66.7, 99, 100, 101, 150, 300, 333.3, 800};
  for (double z : zooms) {
    FixedView o(397, 263, 160, 120);
    o.v.SetZoom(z);
    int32_t mx, my;
    o.v.GetMaxViewXY(mx, my);
    for (const TPoint origin : {Point(0, 0), Point(mx / 2, my / 3), Point(mx, my)}) {
      o.v.SetViewXY(origin.X, origin.Y);
      SCOPED_TRACE(testing::Message() << "zoom " << z << " origin " << o.v.ViewX() << "," << o.v.ViewY());
      const TRect vis = o.v.VisibleBitmapArea();
      for (int axis = 0; axis < 2; ++axis) {
        const bool h = axis == 0;
        const int32_t off = h ? o.v.OffsetX() : o.v.OffsetY();
        const int32_t drawn = h ? o.v.DrawnWidth() : o.v.DrawnHeight();
        const int32_t size = h ? 397 : 263;
        auto s2b = [&](int32_t p) { return h ? o.v.XScr2Bmp(p) : o.v.YScr2Bmp(p); };
        auto b2s = [&](int32_t p) { return h ? o.v.XBmp2Scr(p) : o.v.YBmp2Scr(p); };
        ASSERT_GT(drawn, 0);
        const double f = z >= 100 ? z / 100 : 100 / z;
        const bool whole = f == std::floor(f);
        int32_t prev = -1;
        std::vector<int32_t> firstAt(static_cast<size_t>(size), -1);  // first client pixel of each shown column
        for (int32_t p = off; p < off + drawn; ++p) {
          const int32_t b = s2b(p);
          ASSERT_GE(b, 0);
          ASSERT_LT(b, size);
          ASSERT_GE(b, prev);  // monotonic
          if (prev >= 0) {
            ASSERT_LE(b - prev, static_cast<int32_t>(std::ceil(100 / z)) + 1);
          }
          // A column starts at or before every client pixel showing it (the
          // last column past the bitmap-to-client window is placed by the
          // rounding formula, up to two pixels late at fractional zooms, with the shift of the window).
          ASSERT_LE(b2s(b), p + (whole ? 0 : 2));
          if (firstAt[static_cast<size_t>(b)] < 0) firstAt[static_cast<size_t>(b)] = p;
          prev = b;
        }
        // Every shown column whose first pixel lies inside the drawn area maps
        // back to that pixel and from there to itself. The bitmap-to-client
        // window is the table of the image origin shifted to the view origin,
        // exact when one bitmap column spans a whole number of client pixels
        // (or the reverse) and within two pixels at other zooms.
        const int32_t first = h ? vis.Left : vis.Top;
        for (int32_t b = s2b(off) + 1; b < size; ++b) {
          const int32_t p = firstAt[static_cast<size_t>(b)];
          if (p < 0) continue;
          if (whole) {
            ASSERT_EQ(b2s(b), p) << "bitmap " << b;
            ASSERT_EQ(s2b(b2s(b)), b);
          } else {
            ASSERT_NEAR(b2s(b), p, 2) << "bitmap " << b;
          }
        }
        EXPECT_NEAR(s2b(off), first, whole ? 0 : 1);
      }
    }
  }
  // At 300 % the three client columns of one bitmap column give that column;
  // at 50 % two neighbouring columns meet in one client column.
  FixedView o(60, 60);
  o.v.SetZoom(300);
  o.v.SetViewXY(30, 0);
  const int32_t b = o.v.XScr2Bmp(10);
  const int32_t start = o.v.XBmp2Scr(b);
  EXPECT_EQ(o.v.XScr2Bmp(start + 1), b);
  EXPECT_EQ(o.v.XScr2Bmp(start + 2), b);
  EXPECT_EQ(o.v.XScr2Bmp(start + 3), b + 1);
  o.v.SetZoom(50);
  EXPECT_EQ(o.v.XBmp2Scr(11), o.v.XBmp2Scr(10));
}

TEST(ViewGeometry, TablesRebuiltOnlyWhenTheGeometryChanges) {
  FixedView o(900, 700, 200, 150);
  o.v.SetZoom(150);
  const int64_t builds = o.v.LutBuilds();
  for (int32_t x = 0; x < 400; x += 37) o.v.SetViewXY(x, x / 2);
  EXPECT_EQ(o.v.LutBuilds(), builds);  // scrolling reuses the tables
  o.v.SetZoom(151);
  EXPECT_GT(o.v.LutBuilds(), builds);
}

TEST(ViewGeometry, FitModesAgainstHandComputedZooms) {
  // bsNone, client 200 x 150, no frame: fit zooms are width / (w / 100).
  struct Case {
    int32_t w, h;
    bool shrink, stretch, fit;
    double zoom;
  };
  const std::vector<Case> cases = {
      {50, 40, true, false, false, 100},                                        // small image, shrink only: untouched
      {50, 40, false, true, false, 375},                                        // stretched: min(400, 375)
      {400, 300, true, false, false, 50},                                       // large image shrinks
      {400, 300, false, true, false, 100},                                      // stretch leaves a large image
      {50, 40, false, false, true, 375},                                        // fit does both
      {400, 300, false, false, true, 50},  {1000, 30, false, false, true, 20},  // width decides
  };
  for (const Case& c : cases) {
    ShownView s(200, 150);
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
    s.view->IEBitmap()->Allocate(c.w, c.h, ie24RGB);
    s.view->SetAutoShrink(c.shrink);
    s.view->SetAutoStretch(c.stretch);
    s.view->SetAutoFit(c.fit);
    EXPECT_DOUBLE_EQ(s.view->Zoom(), c.zoom);
    EXPECT_DOUBLE_EQ(s.view->ZoomY(), c.zoom);
  }
  ShownView s(200, 150);
  s.SetImage(400, 1000);
  s.view->Fit();
  EXPECT_DOUBLE_EQ(s.view->Zoom(), 15);  // min(200 / 4, 150 / 10)
  s.view->Stretch();
  EXPECT_DOUBLE_EQ(s.view->ZoomX(), 50);
  EXPECT_DOUBLE_EQ(s.view->ZoomY(), 15);
  // The second pass uses the width the vertical bar leaves: 200 - 17.
  s.view->FitToWidth();
  EXPECT_DOUBLE_EQ(s.view->Zoom(), 183 / 4.0);
  EXPECT_TRUE(s.view->VScrollBarVisible());
  s.view->FitToHeight();
  EXPECT_DOUBLE_EQ(s.view->Zoom(), 15);
  EXPECT_DOUBLE_EQ(s.view->GetIdealZoom(), 15);
  // Crop-shadow frames take 5 pixels each side.
  s.view->SetBackgroundStyle(iebsCropShadow);
  EXPECT_DOUBLE_EQ(s.view->GetFitValue(), std::min(190 / 4.0, 140 / 10.0));
}

TEST(ViewGeometry, ZoomStepsOnAnEmptyViewAndZoomAtEvents) {
  // An empty view: the ideal zoom is 100 (no division by a zero size).
  TRedarAzView empty(nullptr);
  EXPECT_DOUBLE_EQ(empty.GetIdealZoom(), 100);
  empty.ZoomIn();
  EXPECT_DOUBLE_EQ(empty.Zoom(), IEGetNextZoom(true, 100, 100));
  empty.ZoomOut();
  EXPECT_DOUBLE_EQ(empty.Zoom(), 100);

  // ZoomAt announces only real values: the new zoom, then the new origin.
  FixedView o(400, 400, 100, 100);
  std::vector<std::pair<int32_t, double>> changing;
  o.v.OnViewChanging = [&](TObject*, int32_t c, double v) { changing.emplace_back(c, v); };
  o.v.ZoomAt(30, 70, 200, false);
  ASSERT_FALSE(changing.empty());
  for (const auto& [c, v] : changing)
    if (c == 2) {
      EXPECT_DOUBLE_EQ(v, 200);
    }
  EXPECT_EQ(changing.front().first, 2);
  // The bitmap point under the mouse stays under it (within one zoomed pixel).
  EXPECT_NEAR(o.v.XBmp2Scr(30), 30, 3);
  EXPECT_NEAR(o.v.YBmp2Scr(70), 70, 3);
}

TEST(ViewGeometry, ScrollBarRangesFollowTheZoom) {
  ShownView s(200, 150);
  s.SetImage(400, 300);
  CountingView& v = *s.view;
  TScrollInfo si;
  // At 100 % both bars show; the client loses their width.
  ASSERT_TRUE(v.HScrollBarVisible());
  ASSERT_TRUE(v.VScrollBarVisible());
  EXPECT_EQ(v.GetClientWidth(), 183);
  EXPECT_EQ(v.GetClientHeight(), 133);
  int32_t mx, my;
  v.GetMaxViewXY(mx, my);
  EXPECT_EQ(mx, 401 - 183);
  EXPECT_EQ(my, 301 - 133);
  ASSERT_TRUE(GetScrollInfo(v.Handle(), SB_HORZ, si));
  EXPECT_EQ(si.nMin, 0);
  EXPECT_EQ(si.nMax, 65535);
  EXPECT_DOUBLE_EQ(v.RXScroll(), (183 + mx) / 65536.0);
  EXPECT_EQ(si.nPage, static_cast<uint32_t>(std::trunc(183 / v.RXScroll())));
  v.SetViewXY(100, 50);
  GetScrollInfo(v.Handle(), SB_HORZ, si);
  EXPECT_EQ(si.nPos, static_cast<int32_t>(std::trunc(100 / v.RXScroll())));
  const uint32_t page100 = si.nPage;
  // Larger zoom: a smaller page.
  v.SetZoom(400);
  GetScrollInfo(v.Handle(), SB_HORZ, si);
  EXPECT_LT(si.nPage, page100 / 3);
  // The image fits: both bars go and the client is whole again.
  v.SetZoom(25);
  EXPECT_FALSE(v.HScrollBarVisible());
  EXPECT_FALSE(v.VScrollBarVisible());
  EXPECT_EQ(v.GetClientWidth(), 200);
  EXPECT_EQ(v.ViewX(), 0);
  // Always visible: shown but disabled.
  v.SetScrollBarsAlwaysVisible(true);
  EXPECT_TRUE(v.HScrollBarVisible());
  EXPECT_TRUE(v.ScrollBarVisible(SB_HORZ));
  EXPECT_EQ(v.GetClientWidth(), 183);
  // Only a vertical bar when asked.
  v.SetScrollBarsAlwaysVisible(false);
  v.SetZoom(100);
  v.SetScrollBars(ssVertical);
  EXPECT_FALSE(v.ScrollBarVisible(SB_HORZ));
  EXPECT_TRUE(v.ScrollBarVisible(SB_VERT));
}

TEST(ViewGeometry, ScrollCodesAndWheel) {
  ShownView s(200, 150);
  s.SetImage(1000, 800);
  CountingView& v = *s.view;
  v.SetZoom(300);
  v.SetViewXY(0, 0);
  struct Case {
    int32_t bar;
    uint16_t code, pos;
    int32_t expect;  // -1: the maximum
  };
  int32_t mx, my;
  v.GetMaxViewXY(mx, my);
  const int32_t cw = v.GetClientWidth();
  const std::vector<Case> cases = {
      {SB_HORZ, SB_LINEDOWN, 0, 3},  // a line is Trunc(zoom / 100) pixels
      {SB_HORZ, SB_LINEDOWN, 0, 6},
      {SB_HORZ, SB_LINEUP, 0, 3},
      {SB_HORZ, SB_PAGEDOWN, 0, 3 + cw},
      {SB_HORZ, SB_PAGEUP, 0, 3},
      {SB_HORZ, SB_BOTTOM, 0, -1},
      {SB_HORZ, SB_TOP, 0, 0},
      {SB_HORZ, SB_THUMBPOSITION, 30000, static_cast<int32_t>(std::nearbyint(30000 * v.RXScroll()))},
      {SB_HORZ, SB_ENDSCROLL, 0, static_cast<int32_t>(std::nearbyint(30000 * v.RXScroll()))},
      {SB_HORZ, SB_THUMBTRACK, 1000, static_cast<int32_t>(std::nearbyint(1000 * v.RXScroll()))},
  };
  for (const Case& c : cases) {
    v.ScrollCode(c.bar, c.code, c.pos);
    EXPECT_EQ(v.ViewX(), c.expect < 0 ? mx : c.expect) << "code " << c.code;
  }
  // THUMBTRACK is ignored without Tracking; LineStep multiplies the line.
  v.HScrollBarParams()->SetTracking(false);
  const int32_t at = v.ViewX();
  v.ScrollCode(SB_HORZ, SB_THUMBTRACK, 20000);
  EXPECT_EQ(v.ViewX(), at);
  v.VScrollBarParams()->SetLineStep(5);
  v.ScrollCode(SB_VERT, SB_LINEDOWN, 0);
  EXPECT_EQ(v.ViewY(), 15);
  // The same through the window's message.
  v.Perform(WM_VSCROLL, MAKEWPARAM(SB_LINEDOWN, 0), 0);
  EXPECT_EQ(v.ViewY(), 30);

  // Wheel: away from the user zooms out by 8 % (at least 1).
  v.SetZoom(100);
  v.MouseWheelAt(120, false, 10, 10);
  EXPECT_DOUBLE_EQ(v.Zoom(), 92);
  v.MouseWheelAt(-120, false, 10, 10);
  EXPECT_DOUBLE_EQ(v.Zoom(), 92 + 7);
  v.SetZoom(10);
  v.MouseWheelAt(120, false, 10, 10);
  EXPECT_DOUBLE_EQ(v.Zoom(), 9);
  double asked = 0;
  v.OnZoomOut = [&](TObject*, double& z) {
    asked = z;
    z = 5;
  };
  v.MouseWheelAt(120, false, 10, 10);
  EXPECT_DOUBLE_EQ(asked, 8);
  EXPECT_DOUBLE_EQ(v.Zoom(), 5);
  v.MouseWheelParams()->InvertDirection = true;
  v.MouseWheelAt(120, false, 10, 10);
  EXPECT_DOUBLE_EQ(v.Zoom(), 6);
  // Scrolling by wheel: a percentage of the client.
  v.MouseWheelParams()->InvertDirection = false;
  v.MouseWheelParams()->Action = iemwVScroll;
  v.SetZoom(100);
  v.SetViewXY(0, 0);
  v.MouseWheelAt(-120, false, 10, 10);
  EXPECT_EQ(v.ViewY(), static_cast<int32_t>(std::nearbyint(v.GetClientHeight() * 0.08)));
  v.MouseWheelAt(-120, true, 10, 10);  // Ctrl scrolls sideways
  EXPECT_EQ(v.ViewX(), static_cast<int32_t>(std::nearbyint(v.GetClientWidth() * 0.08)));
  v.SetAutoFit(true);  // no wheel while fitting
  const double z = v.Zoom();
  v.MouseWheelParams()->Action = iemwZoom;
  v.MouseWheelAt(120, false, 10, 10);
  EXPECT_DOUBLE_EQ(v.Zoom(), z);
}
