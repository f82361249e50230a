// Dragging in the grid with injected mouse input: range and region
// selection, the rubber band, scrolling at the edges (message 8029 while the
// button is held), dragging the plane, and the drag-and-drop scroll timer.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "gridfixture.h"
#include "platform/windowing/drag.h"
#include "tests/support/guiloop.h"

namespace gridtest {
namespace {

using V = std::vector<int32_t>;

// A CellGrid on white with multi-selection that counts view changes.
struct DragGrid : CellGrid {
  int32_t viewChanges = 0;
  DragGrid(int32_t n, int32_t gridWidth, int32_t W, int32_t H) : CellGrid(n, gridWidth, W, H) {
    g.SetBackground(clWhite);
    g.SetEnableMultiSelect(true);
    g.SetViewXY(0, 0);
    g.OnViewChange = [this](TObject*, int32_t) { ++viewChanges; };
  }
};

TEST(GridDrag, DraggingSelectsARangeOrARegion) {
  struct Case {
    bool region;
    int32_t from, to;
    V selection;
    int32_t current;
  } cases[] = {
      {false, 1, 7, {1, 2, 3, 4, 5, 6, 7}, 7},
      {false, 7, 3, {3, 4, 5, 6, 7}, 3},
      {true, 0, 4, {0, 1, 3, 4}, 4},
      {true, 5, 7, {4, 5, 7, 8}, 8},  // corners in any order; the last cell scanned is current
      {true, 2, 2, {2}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.region << " " << c.from << " " << c.to);
    DragGrid d(9, 3, 140, 140);
    if (c.region) d.g.MultiSelectionOptions = {iemoRegion};
    d.mouse.Down(d.X(c.from), d.Y(c.from));
    d.mouse.Move(d.X(c.to) + 1, d.Y(c.to) + 1);
    d.mouse.Up(d.X(c.to) + 1, d.Y(c.to) + 1);
    EXPECT_EQ(d.Selection(), c.selection);
    EXPECT_EQ(d.g.SelectedImage(), c.current);
  }
  // Moving back shrinks the selection; a region that touches only the gaps
  // selects nothing.
  DragGrid d(9, 3, 140, 140);
  d.mouse.Down(d.X(1), d.Y(1));
  d.mouse.Move(d.X(7), d.Y(7));
  d.mouse.Move(d.X(3), d.Y(3));
  d.mouse.Up(d.X(3), d.Y(3));
  EXPECT_EQ(d.Selection(), (V{1, 2, 3}));
  d.g.MultiSelectionOptions = {iemoRegion};
  d.g.CheckThumbBoundsOnSelect = true;
  d.mouse.Down(1, 1);  // the gap above and left of image 0
  d.mouse.Move(2, 3);
  d.mouse.Up(2, 3);
  EXPECT_TRUE(d.Selection().empty());
}

TEST(GridDrag, RubberBandIsDrawnWhileTheButtonIsHeld) {
  DragGrid d(9, 3, 140, 140);
  d.g.MultiSelectionOptions = {iemoRegion};
  d.g.TrackMouseSelection = true;
  d.g.SetVisibleSelection(false);
  // From the middle of image 0 to the middle of image 4; (46, 30) is in the
  // gap between images 0 and 1, inside the band.
  d.mouse.Down(24, 24);
  d.mouse.Move(68, 68);
  TIEBitmap* b = d.g.BackBuffer();
  const uint32_t band = 0x4F6685;  // the band's colour (red 4F, green 66, blue 85)
  EXPECT_EQ(Px(b, 46, 24), band);  // the outline, opaque
  const uint32_t inside = Px(b, 46, 30);
  auto channel = [](uint32_t c, int s) { return static_cast<int>((c >> s) & 0xFF); };
  for (int s : {0, 8, 16}) {
    const double mix = 255 + (channel(band, s) - 255) * 128 / 255.0;  // half over white
    EXPECT_NEAR(channel(inside, s), mix, 3) << s;
  }
  EXPECT_EQ(Px(b, 90, 30), 0xFFFFFFu);  // outside the band
  d.mouse.Up(68, 68);
  EXPECT_EQ(Px(d.g.BackBuffer(), 46, 30), 0xFFFFFFu);
  EXPECT_EQ(d.Selection(), (V{0, 1, 3, 4}));
}

// A single move from the middle of the view: how far the view scrolls.
TEST(GridDrag, EdgeScrollSpeed) {
  struct Case {
    int32_t x, y;  // client point of the move (the press is at 60, 60)
    int32_t dx, dy;
  } cases[] = {
      {60, 140 + 40, 0, 20},  // below: half the distance past the edge
      {60, 140 + 6, 0, 10},   // at least 10
      {60, 125, 0, 10},       // within 20 of the edge
      {60, 115, 0, 0},        // not near the edge
      {60, -60, 0, -20},      // above: a third of the distance
      {60, 65, 0, 0},         // hardly moved
      {140 + 60, 60, 30, 0},  // right
      {-90, -30, -30, -30},   // both ways, the larger speed for both
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
    DragGrid d(100, 10, 140, 140);
    d.g.SetViewXY(100, 100);
    d.mouse.Down(60, 60);
    d.mouse.Move(c.x, c.y);
    EXPECT_EQ(d.g.ViewX() - 100, c.dx);
    EXPECT_EQ(d.g.ViewY() - 100, c.dy);
    d.mouse.Up(c.x, c.y);
  }
}

TEST(GridDrag, HoldingTheButtonBelowTheGridScrollsToTheEnd) {
  DragGrid d(30, 3, 140, 100);
  d.g.MultiSelectionOptions = {iemoRegion};
  d.mouse.Down(d.X(0), d.Y(0));
  // One move below the grid; message 8029 does the rest while the button is
  // held, with no further motion.
  d.mouse.Move(d.X(0), 100 + 30);
  EXPECT_GT(d.g.ViewY(), 0);
  ASSERT_TRUE(plat::test::ProcessUntil([&] { return d.g.ViewY() == d.g.MaximumViewY(); }));
  // The region grew with the scroll: column 0 down to the last row.
  EXPECT_EQ(d.Selection(), (V{0, 3, 6, 9, 12, 15, 18, 21, 24, 27}));
  EXPECT_EQ(d.g.SelectedImage(), 27);
  // At the end nothing more scrolls, so nothing more is posted.
  const int32_t changes = d.viewChanges;
  Flush();
  EXPECT_EQ(d.viewChanges, changes);
  d.mouse.Up(d.X(0), 130);
}

TEST(GridDrag, ReleasingTheButtonStopsTheScroll) {
  DragGrid d(300, 3, 140, 100);
  d.mouse.Down(d.X(0), d.Y(0));
  d.mouse.Move(d.X(0), 100 + 30);
  ASSERT_TRUE(plat::test::ProcessUntil([&] { return d.g.ViewY() >= 100; }));
  SetInputKeyState(VK_LBUTTON, false);  // released outside the window
  Flush();
  const int32_t y = d.g.ViewY();
  Flush();
  EXPECT_EQ(d.g.ViewY(), y);
  EXPECT_LT(y, d.g.MaximumViewY());
  d.mouse.Up(d.X(0), 130);
}

TEST(GridDrag, ScrollModeDragsThePlane) {
  DragGrid d(100, 10, 140, 140);
  d.g.SetMouseInteract({mmiScroll});
  d.g.SetViewXY(100, 100);
  d.mouse.Down(80, 80);
  d.mouse.Move(60, 50);
  EXPECT_EQ(d.g.ViewX(), 120);
  EXPECT_EQ(d.g.ViewY(), 130);
  d.mouse.Up(70, 90);
  EXPECT_EQ(d.g.ViewX(), 110);
  EXPECT_EQ(d.g.ViewY(), 90);
  // The release selects even without mmiSelect (before the plane follows).
  EXPECT_EQ(d.g.SelectedImage(), 54);
  EXPECT_GT(d.viewChanges, 0);
}

TEST(GridDrag, DragAndDropScrollTimerSpeedsUp) {
  DragGrid d(60, 3, 140, 100);
  d.g.VScrollBarParams()->SetLineStep(1);
  d.mouse.Down(d.X(0), d.Y(0));
  d.g.IEBeginDrag(true);
  TTimer* t = d.g.DragScrollTimer();
  ASSERT_NE(t, nullptr);
  EXPECT_TRUE(t->Enabled());
  EXPECT_EQ(t->Interval(), 250u);
  // The pointer near the bottom edge: every tick scrolls one line; every
  // fifth tick the interval drops to three quarters, for 50 ticks.
  d.mouse.Pointer(60, 90);
  std::vector<uint32_t> intervals;
  for (int i = 0; i < 60; ++i) {
    d.g.DragScrollTick();
    intervals.push_back(t->Interval());
  }
  EXPECT_EQ(d.g.ViewY(), 60);
  std::vector<uint32_t> expected;
  double v = 250;
  for (int k = 1; k <= 60; ++k) {
    if (k <= 50 && k % 5 == 0) v = std::round(v * 3 / 4);  // halves away from zero
    expected.push_back(static_cast<uint32_t>(v));
  }
  EXPECT_EQ(intervals, expected);
  EXPECT_EQ(intervals[4], 188u);
  EXPECT_EQ(intervals.back(), 15u);
  // A tick without scrolling starts over.
  d.mouse.Pointer(60, 50);
  d.g.DragScrollTick();
  EXPECT_EQ(t->Interval(), 250u);
  // Near the top it scrolls back; the end of the drag stops the timer.
  d.mouse.Pointer(60, 10);
  d.g.DragScrollTick();
  EXPECT_EQ(d.g.ViewY(), 59);
  d.g.IEEndDrag();
  EXPECT_FALSE(t->Enabled());
  d.mouse.Up(60, 10);
}

TEST(GridDrag, DragScrollStopsWhenThePlatformDragEnds) {
  DragGrid d(30, 0, 140, 100);  // one row: horizontal scrolling
  d.g.HScrollBarParams()->SetLineStep(7);
  d.mouse.Down(d.X(0), d.Y(0));
  d.g.IEBeginDrag(true);
  d.mouse.Pointer(130, 50);
  d.g.DragScrollTick();
  EXPECT_EQ(d.g.ViewX(), 7);
  CancelDrag();  // Escape: the drag ends without IEEndDrag
  d.g.DragScrollTick();
  EXPECT_EQ(d.g.ViewX(), 7);
  EXPECT_FALSE(d.g.DragScrollTimer()->Enabled());
  // The grid takes its releases again.
  d.mouse.Up(130, 50);
  d.g.MultiSelectionOptions = {iemoSelectOnMouseUp};
  d.mouse.Click(d.X(1), d.Y(1));
  EXPECT_EQ(d.g.SelectedImage(), 1);
}

}  // namespace
}  // namespace gridtest
