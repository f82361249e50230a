#include <gtest/gtest.h>

#include "gridfixture.h"
#include "platform/windowing/scrollbars.h"

using namespace ie;
using namespace gridtest;

TEST(GridLayout, ColumnsThatFit) {
  struct Case {
    int32_t clientWidth, images, columns;
  };
  const Case cases[] = {{320, 5, 3}, {50, 5, 1}, {50, 0, 0}, {420, 9, 4}, {419, 9, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.clientWidth);
    ShownGrid s(c.clientWidth, 400);
    s.grid->SetScrollBars(ssNone);
    s.grid->SetGridWidth(-1);
    for (int i = 0; i < c.images; ++i) s.grid->AppendImage();
    EXPECT_EQ(s.grid->CalcGridWidth(), c.columns);
  }
}

// Cell places for cell sizes, gaps, column counts and display modes.
TEST(GridLayout, CellPositions) {
  struct Case {
    int32_t tw, th, hb, vb, gridWidth;
    TIEMDisplayMode mode;
    int32_t idx, x, y, row, col;
    int32_t vw, vh;  // plane size
  };
  const Case cases[] = {
      {100, 100, 4, 4, 3, mdGrid, 0, 4, 4, 0, 0, 316, 316},
      {100, 100, 4, 4, 3, mdGrid, 4, 108, 108, 1, 1, 316, 316},
      {100, 100, 4, 4, 3, mdGrid, 6, 4, 212, 2, 0, 316, 316},
      {90, 60, 0, 10, 2, mdGrid, 5, 90, 150, 2, 1, 180, 290},
      {90, 60, 7, 3, 0, mdGrid, 6, 7 + 6 * 97, 3, 0, 6, 7 + 7 * 97, 66},  // one row
      {100, 100, 4, 4, 3, mdSingle, 6, 0, 0, 0, 0, 104, 104},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "idx " << c.idx << " mode " << int(c.mode) << " gw " << c.gridWidth);
    TestGrid g;
    g.SetThumbWidth(c.tw);
    g.SetThumbHeight(c.th);
    g.SetHorizBorder(c.hb);
    g.SetVertBorder(c.vb);
    g.SetGridWidth(c.gridWidth);
    g.SetDisplayMode(c.mode);
    for (int i = 0; i < 7; ++i) g.AppendImage();
    g.UpdateCoords();
    EXPECT_EQ(g.ImageX(c.idx), c.x);
    EXPECT_EQ(g.ImageY(c.idx), c.y);
    EXPECT_EQ(g.ImageRow(c.idx), c.row);
    EXPECT_EQ(g.ImageCol(c.idx), c.col);
    EXPECT_EQ(g.VirtualWidth(), c.vw);
    EXPECT_EQ(g.VirtualHeight(), c.vh);
  }
  // No images: one cell and gap; a zero cell size is kept at one pixel.
  TestGrid g;
  g.SetThumbWidth(0);
  g.SetHorizBorder(0);
  g.UpdateCoords();
  EXPECT_EQ(g.ThumbWidth(), 1);
  EXPECT_EQ(g.VirtualWidth(), 1);
  EXPECT_EQ(g.ImageAtPos(5, 5), -1);
  EXPECT_EQ(g.InsertingPoint(5, 5), 0);
}

// Hit tests at scroll positions: 10 images, 2 columns of 100 x 100 cells
// with 4-pixel gaps, the view scrolled down by 50.
TEST(GridLayout, HitTestsWithScrolling) {
  ShownGrid s(220, 150);
  TestGrid& g = *s.grid;
  g.SetScrollBars(ssNone);
  g.SetGridWidth(2);
  for (int i = 0; i < 10; ++i) g.AppendImage();
  g.SetViewXY(0, 50);
  ASSERT_EQ(g.ViewY(), 50);
  struct Case {
    int32_t x, y;
    bool check;
    int32_t idx;
  };
  const Case cases[] = {
      {10, 10, true, 0},  {110, 10, true, 1}, {10, 60, true, 2},
      {2, 10, true, -1},  {2, 10, false, 0},  // the gap left of the first column
      {10, 56, true, -1}, {10, 56, false, 2},  // the gap above row 1
      {215, 10, false, 1},                      // right of the last column: clamped
      {10, -60, true, -1},                      // above the plane
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " " << c.check);
    EXPECT_EQ(g.ImageAtPos(c.x, c.y, c.check), c.idx);
  }
  EXPECT_EQ(g.InsertingPoint(10, 60), 2);
  EXPECT_EQ(g.InsertingPoint(10, 5000), 10);
  EXPECT_EQ(g.GetImageVisibility(0), 1);
  EXPECT_EQ(g.GetImageVisibility(2), 1);
  EXPECT_EQ(g.GetImageVisibility(8), 0);
  EXPECT_EQ(g.GetImageVisibility(99), 0);
  g.SetViewXY(0, 104);
  EXPECT_EQ(g.GetImageVisibility(2), 2);
  g.SetViewXY(0, 50);
  // Past the last image: none, or the last one for region selection.
  g.DeleteImage(9);
  EXPECT_EQ(g.ImageAtPos(110, 420, false), -1);
  g.MultiSelectionOptions = {iemoRegion};
  EXPECT_EQ(g.ImageAtPos(110, 420, false), 8);
}

TEST(GridLayout, OneRowAndSingleMode) {
  TestGrid g;
  for (int i = 0; i < 5; ++i) g.AppendImage();
  g.UpdateCoords();
  EXPECT_EQ(g.ImageAtPos(420, 5000, false), 4);  // GridWidth 0: always row 0
  g.SetDisplayMode(mdSingle);
  g.SetVisibleFrame(3);
  g.UpdateCoords();
  for (int i = 0; i < 5; ++i) EXPECT_EQ(g.ImageX(i) + g.ImageY(i), 0);
  EXPECT_EQ(g.ImageAtPos(1, 1), 3);
  EXPECT_EQ(g.ImageAtPos(900, -40), 3);
}

TEST(GridLayout, ScrollingSteps) {
  ShownGrid s(200, 150);
  TestGrid& g = *s.grid;
  g.SetScrollBars(ssNone);
  g.SetGridWidth(1);
  for (int i = 0; i < 10; ++i) g.AppendImage();
  g.SetViewXY(0, 0);
  const int32_t maxY = g.MaximumViewY();
  EXPECT_EQ(maxY, 10 * 104 + 4 - 150);
  struct Step {
    uint16_t code;
    int32_t expect;
  };
  const Step steps[] = {{SB_LINEDOWN, 104}, {SB_PAGEDOWN, 254}, {SB_LINEUP, 150},
                        {SB_BOTTOM, maxY},  {SB_PAGEDOWN, maxY}, {SB_TOP, 0}, {SB_LINEUP, 0}};
  for (const Step& st : steps) {
    g.ScrollCode(SB_VERT, st.code, 0);
    EXPECT_EQ(g.ViewY(), st.expect) << "code " << st.code;
  }
  g.VScrollBarParams()->SetLineStep(7);
  g.ScrollCode(SB_VERT, SB_LINEDOWN, 0);
  EXPECT_EQ(g.ViewY(), 7);
  g.VScrollBarParams()->SetTracking(false);
  g.ScrollCode(SB_VERT, SB_THUMBTRACK, 100);
  EXPECT_EQ(g.ViewY(), 7);
  g.SetViewXY(-5, 1000000);
  EXPECT_EQ(g.ViewX(), 0);
  EXPECT_EQ(g.ViewY(), maxY);
  // Centring the selected image.
  g.SetSelectedImage(5);
  g.CenterSelected();
  EXPECT_EQ(g.ViewY(), 5 * 104 + 4 - (150 - 100) / 2);
}

// A vertical bar that appears narrows the client area, and an automatic grid
// reflows to fewer columns within the same update.
TEST(GridLayout, ScrollBarReflowsAnAutomaticGrid) {
  ShownGrid s(320, 120);
  TestGrid& g = *s.grid;
  g.SetGridWidth(-1);
  g.SetScrollBars(ssVertical);
  g.AppendImage();
  g.AppendImage();
  g.AppendImage();
  EXPECT_FALSE(g.ScrollBarVisible(SB_VERT));
  EXPECT_EQ(g.CalcGridWidth(), 3);
  for (int i = 0; i < 6; ++i) g.AppendImage();
  EXPECT_TRUE(g.ScrollBarVisible(SB_VERT));
  EXPECT_LT(g.GetClientWidth(), 320);
  EXPECT_EQ(g.CalcGridWidth(), (g.GetClientWidth() - 4) / 104);
  EXPECT_EQ(g.ImageCol(g.CalcGridWidth()), 0);
  // Content that fits: the bar hides, unless asked to stay (then disabled).
  g.Clear();
  EXPECT_FALSE(g.ScrollBarVisible(SB_VERT));
  g.SetScrollBarsAlwaysVisible(true);
  EXPECT_TRUE(g.ScrollBarVisible(SB_VERT));
}

namespace {

// A grid whose images come from the ID event: image i is a 50 x 40 picture.
struct IdGrid {
  ShownGrid s;
  std::unique_ptr<TIEBitmap> pic = Solid(50, 40, 0x2040C0);
  int requests = 0;
  explicit IdGrid(int32_t n, int32_t W = 220, int32_t H = 110) : s(W, H) {
    TestGrid& g = *s.grid;
    g.SetScrollBars(ssNone);
    g.SetGridWidth(2);
    g.SetSelectedImageAlwaysVisible(false);
    g.OnImageIDRequestEx = [this](TObject*, int32_t, TIEBitmap*& b) {
      ++requests;
      b = pic.get();
    };
    for (int i = 0; i < n; ++i) {
      g.AppendImage();
      g.SetImageID(i, i);
    }
    g.Deselect();
  }
};

}  // namespace

TEST(GridPaint, AllDisplayedFiresOnceAfterTheMissingImagesArrive) {
  IdGrid ig(6);
  TestGrid& g = *ig.s.grid;
  int fired = 0;
  g.OnAllDisplayed = [&](TObject*) { ++fired; };
  TIEBitmap dest(220, 110, ie24RGB);
  g.PaintTo(&dest);
  EXPECT_EQ(fired, 1);
  EXPECT_EQ(ig.requests, 4);  // the visible cells only
  g.PaintTo(&dest);
  g.PaintTo(&dest);
  EXPECT_EQ(fired, 1);
  EXPECT_TRUE(g.AllDisplayed());
}

TEST(GridPaint, CorruptedImagesDisappearAtTheFirstPaintThatShowsThem) {
  for (TIEMDisplayMode mode : {mdGrid, mdSingle}) {
    SCOPED_TRACE(int(mode));
    for (bool remove : {false, true}) {
      IdGrid ig(4);
      TestGrid& g = *ig.s.grid;
      g.SetDisplayMode(mode);
      g.ThreadPoolSize = 0;  // the paint pass loads by itself
      g.SetImageFileName(0, "/nonexistent/missing.jpg");  // cannot be read
      g.SetRemoveCorrupted(remove);
      TIEBitmap dest(220, 110, ie24RGB);
      g.PaintTo(&dest);
      // Kept with its placeholder while RemoveCorrupted is off.
      EXPECT_EQ(g.ImageCount(), remove ? 3 : 4);
      EXPECT_EQ(g.ImageID(0), remove ? 1 : -1);
    }
  }
}

// Eviction drops images far from the view, but never a bitmap on loan.
TEST(GridPaint, EvictionNeverFreesALoanedImage) {
  IdGrid ig(40);
  TestGrid& g = *ig.s.grid;
  g.MaintainInvisibleImages = 2;
  for (int i = 0; i < 40; ++i) {
    ASSERT_NE(g.GetTIEBitmap(i), nullptr);
    g.ReleaseBitmap(i, false);
  }
  TIEBitmap* loan = g.GetTIEBitmap(30);
  g.SetSelectedImage(35);
  TIEBitmap* selected = g.IEBitmap();
  ASSERT_NE(selected, nullptr);
  TIEBitmap dest(220, 110, ie24RGB);
  for (int round = 0; round < 3; ++round) {
    g.PaintTo(&dest);
    // Visible rows 0 and 1 (images 0..3), kept: 2 more on each side.
    EXPECT_NE(g.ImageWidth(5), 0);
    EXPECT_EQ(g.ImageWidth(6), 0);
    EXPECT_EQ(g.ImageWidth(20), 0);
    EXPECT_NE(g.ImageWidth(30), 0);
    EXPECT_NE(g.ImageWidth(35), 0);
    EXPECT_EQ(Px(loan, 10, 10), 0x2040C0u);
    EXPECT_EQ(Px(selected, 10, 10), 0x2040C0u);
  }
  g.ReleaseBitmap(30, false);
  g.Deselect();
  g.PaintTo(&dest);
  EXPECT_EQ(g.ImageWidth(30), 0);
  EXPECT_EQ(g.ImageWidth(35), 0);
  EXPECT_EQ(g.LoanCount(), 0);
  // Images that could not be loaded again are never evicted.
  g.AppendImage(ig.pic.get());
  g.PaintTo(&dest);
  EXPECT_NE(g.ImageWidth(40), 0);
}

// The window's paint renders the back buffer through the paint pass.
TEST(GridPaint, WindowPaintFillsTheBackBuffer) {
  ShownGrid s(230, 120);
  TestGrid& g = *s.grid;
  g.SetBackground(clBlack);
  g.ThumbnailsBackground = clWhite;
  auto red = Solid(100, 100, 0xFF0000);
  g.AppendImage(red.get());
  g.AppendImage(red.get());
  g.Deselect();
  g.Invalidate();
  Flush();
  TIEBitmap* bb = g.BackBuffer();
  ASSERT_EQ(bb->Width(), g.GetClientWidth());
  EXPECT_EQ(Px(bb, 1, 1), 0u);
  EXPECT_EQ(Px(bb, g.ImageX(1) + 50, g.ImageY(1) + 50), 0xFF0000u);
  // While paint is locked nothing is rendered.
  g.LockPaint();
  g.SetBackground(clWhite);
  g.Invalidate();
  Flush();
  EXPECT_EQ(Px(bb, 1, 1), 0u);
  g.UnLockPaint();
  Flush();
  EXPECT_EQ(Px(bb, 1, 1), 0xFFFFFFu);
}
