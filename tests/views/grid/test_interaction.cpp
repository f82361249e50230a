// Keyboard moves of the selection and the slide show of the grid.
#include <gtest/gtest.h>

#include <vector>

#include "gridfixture.h"

namespace gridtest {
namespace {

// A grid of n 20 x 20 images in cells of 40 x 40 (gaps 4), W x H client.
struct SeekGrid {
  ShownGrid s;
  SeekGrid(int32_t n, int32_t gridWidth, int32_t W = 140, int32_t H = 100) : s(W, H) {
    TestGrid& g = *s.grid;
    g.SetScrollBars(ssNone);
    g.SetThumbWidth(40);
    g.SetThumbHeight(40);
    g.SetGridWidth(gridWidth);
    auto pic = Solid(20, 20, 0x808080);
    for (int32_t i = 0; i < n; ++i) g.AppendImage(pic.get());
    g.Deselect();
  }
};

TEST(GridKeys, SelectSeekMovesTheSelection) {
  struct Case {
    int32_t gridWidth, start;
    TIESeek pos;
    int32_t expected;
  } cases[] = {
      {3, -1, iskRight, 0}, {3, -1, iskLeft, -1},  {3, 4, iskLeft, 3},     {3, 4, iskRight, 5},
      {3, 4, iskUp, 1},     {3, 1, iskUp, 1},      {3, 4, iskDown, 7},     {3, 10, iskDown, 10},  // last row
      {3, 8, iskDown, 8},   {0, 4, iskDown, 5},    {0, 4, iskUp, 3},       {3, 5, iskFirst, 0},
      {3, 2, iskLast, 10},  {3, -1, iskPagUp, -1}, {3, 1, iskPagDown, 7},  {3, 9, iskPagDown, 10},
      {3, 9, iskPagUp, 3},  {3, 1, iskPagUp, 0},
  };
  for (const Case& c : cases) {
    SeekGrid sg(11, c.gridWidth);
    TestGrid& g = *sg.s.grid;
    if (c.start >= 0) g.SetSelectedImage(c.start);
    int32_t events = 0;
    g.OnImageSelect = [&](TObject*, int32_t) { ++events; };
    g.SelectSeek(c.pos);
    EXPECT_EQ(g.SelectedImage(), c.expected) << c.gridWidth << " " << c.start << " " << int(c.pos);
    EXPECT_EQ(events, 0);  // by program: no events
  }
}

TEST(GridKeys, ArrowKeysScrollTheSelectionIntoViewAndRaiseEvents) {
  SeekGrid sg(30, 3);
  TestGrid& g = *sg.s.grid;
  g.SetSelectedImage(0);
  std::vector<int32_t> selected;
  g.OnImageSelect = [&](TObject*, int32_t idx) { selected.push_back(idx); };
  for (int i = 0; i < 5; ++i) g.Perform(WM_KEYDOWN, VK_DOWN, 0);
  EXPECT_EQ(g.SelectedImage(), 15);
  EXPECT_EQ(selected, (std::vector<int32_t>{3, 6, 9, 12, 15}));
  EXPECT_EQ(g.GetImageVisibility(15), 2);  // fully visible after the scroll
  g.Perform(WM_KEYDOWN, VK_HOME, 0);
  EXPECT_EQ(g.SelectedImage(), 0);
  EXPECT_EQ(g.ViewY(), 0);
  g.SetKeyInteract({});
  g.Perform(WM_KEYDOWN, VK_END, 0);
  EXPECT_EQ(g.SelectedImage(), 0);  // keys do nothing without mkiMoveSelected
}

// Client point of the centre of cell idx in a 3-column SeekGrid.
LPARAM CellPoint(int32_t idx) { return PointToLParam(4 + (idx % 3) * 44 + 20, 4 + (idx / 3) * 44 + 20); }

TEST(GridMouse, ClicksSelect) {
  SeekGrid sg(6, 3);
  TestGrid& g = *sg.s.grid;
  g.SetSelectedImage(0);
  std::vector<int32_t> selected;
  g.OnImageSelect = [&](TObject*, int32_t idx) { selected.push_back(idx); };
  g.Perform(WM_LBUTTONDOWN, MK_LBUTTON, CellPoint(4));
  EXPECT_EQ(g.SelectedImage(), 4);  // at the press
  g.Perform(WM_LBUTTONUP, 0, CellPoint(4));
  EXPECT_EQ(selected, (std::vector<int32_t>{4}));  // once
  // The second press of a double click selects nothing.
  g.Perform(WM_LBUTTONDBLCLK, MK_LBUTTON, CellPoint(1));
  g.Perform(WM_LBUTTONUP, 0, CellPoint(1));
  EXPECT_EQ(g.SelectedImage(), 4);
  // With iemoSelectOnMouseUp only the release selects.
  g.MultiSelectionOptions = {iemoSelectOnMouseUp};
  g.Perform(WM_LBUTTONDOWN, MK_LBUTTON, CellPoint(2));
  EXPECT_EQ(g.SelectedImage(), 4);
  g.Perform(WM_LBUTTONUP, 0, CellPoint(2));
  EXPECT_EQ(g.SelectedImage(), 2);
  EXPECT_EQ(selected, (std::vector<int32_t>{4, 2}));
}

TEST(GridMouse, CtrlAddsAndShiftSelectsTheRange) {
  SeekGrid sg(9, 3);
  TestGrid& g = *sg.s.grid;
  g.SetEnableMultiSelect(true);
  g.SetSelectedImage(1);
  g.SelectAtPos(GET_X_LPARAM(CellPoint(6)), GET_Y_LPARAM(CellPoint(6)), {ssShift});
  for (int32_t i = 0; i < 9; ++i) EXPECT_EQ(g.IsSelected(i), i >= 1 && i <= 6) << i;
  EXPECT_EQ(g.SelectedImage(), 6);
  g.SelectAtPos(GET_X_LPARAM(CellPoint(0)), GET_Y_LPARAM(CellPoint(0)), {});
  g.SelectAtPos(GET_X_LPARAM(CellPoint(8)), GET_Y_LPARAM(CellPoint(8)), {ssCtrl});
  EXPECT_EQ(g.MultiSelectedImagesCount(), 2);
  EXPECT_TRUE(g.IsSelected(0) && g.IsSelected(8) && !g.IsSelected(4));
}

struct PlayGrid {
  ShownGrid s{100, 100};
  std::vector<int32_t> frames;
  explicit PlayGrid(std::vector<double> delays) {
    TestGrid& g = *s.grid;
    auto pic = Solid(10, 10, 0x102030);
    for (double d : delays) g.SetImageDelayTime(g.AppendImage(pic.get()), d);
    g.OnPlayFrame = [this](TObject*, int32_t idx) { frames.push_back(idx); };
  }
};

TEST(GridPlay, EachFrameStaysForItsDelay) {
  for (bool loop : {false, true}) {
    PlayGrid p({100, 0, 40.5});
    TestGrid& g = *p.s.grid;
    g.PlayLoop = loop;
    g.SetPlaying(true);
    EXPECT_EQ(g.PlayInterval(), 100u);
    g.PlayNextFrame();
    EXPECT_EQ(g.PlayInterval(), 10u);  // at least 10 ms
    g.PlayNextFrame();
    EXPECT_EQ(p.frames, (std::vector<int32_t>{0, 1, 2}));
    EXPECT_EQ(g.VisibleFrame(), 0);
    EXPECT_EQ(g.Playing(), loop);
    EXPECT_EQ(g.PlayInterval(), loop ? 40u : 0u);  // 40.5 rounds to even
  }
}

TEST(GridPlay, StoppingRestoresTheModeAndSelection) {
  PlayGrid p({20, 20, 20});
  TestGrid& g = *p.s.grid;
  g.SetSelectedImage(1);
  g.SetPlaying(true);
  EXPECT_EQ(g.DisplayMode(), mdSingle);
  EXPECT_EQ(g.SelectedImage(), -1);
  g.SetSelectedImage(2);  // ignored while playing
  g.SetDisplayMode(mdGrid);
  EXPECT_EQ(g.DisplayMode(), mdSingle);
  g.SetPlaying(false);
  EXPECT_EQ(g.DisplayMode(), mdGrid);
  EXPECT_EQ(g.SelectedImage(), 1);
  EXPECT_EQ(g.PlayInterval(), 0u);
}

TEST(GridPlay, AnEmptyShowShowsNothingUntilImagesArrive) {
  PlayGrid p({});
  TestGrid& g = *p.s.grid;
  g.SetPlaying(true);
  EXPECT_TRUE(p.frames.empty());
  g.SetPlaying(false);
  auto pic = Solid(10, 10, 0);
  g.AppendImage(pic.get());
  g.SetPlaying(true);
  EXPECT_EQ(p.frames, (std::vector<int32_t>{0}));
}

class CountedAnimation : public TIEAnimation {
 public:
  explicit CountedAnimation(int* alive) : fAlive(alive) { ++*fAlive; }
  ~CountedAnimation() override { --*fAlive; }
  void Display(TIEBitmap*) override {}

 private:
  int* fAlive;
};

TEST(GridPlay, AnimationReplacesTheScrollBarsAndIsFreedOnReplacement) {
  PlayGrid p({0, 0, 0});
  TestGrid& g = *p.s.grid;
  int alive = 0;
  g.SetAnimation(std::make_unique<CountedAnimation>(&alive));
  EXPECT_EQ(alive, 1);
  EXPECT_EQ(g.Animation()->ImageCount(), 3);
  g.SetAnimation(std::make_unique<CountedAnimation>(&alive));
  EXPECT_EQ(alive, 1);
  g.SetAnimation(nullptr);
  EXPECT_EQ(alive, 0);
}

}  // namespace
}  // namespace gridtest
