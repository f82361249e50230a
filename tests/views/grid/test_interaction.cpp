// Keyboard moves of the selection and the slide show of the grid.
#include <gtest/gtest.h>

#include <vector>

#include "gridfixture.h"

namespace gridtest {
namespace {

// A CellGrid of n images, W x H client.
struct SeekGrid {
  CellGrid c;
  ShownGrid& s;
  // s refers into this object's own c, so a SeekGrid must not be copied: the copy's s would still
  // name the first one's c.
  SeekGrid(int32_t n, int32_t gridWidth, int32_t W = 140, int32_t H = 100) : c(n, gridWidth, W, H), s(c.s) {}
};

TEST(GridKeys, SelectSeekMovesTheSelection) {
  // Eleven images in three columns make rows 0-2, 3-5, 6-8 and a short row of 9 and 10. Down from
  // 8 would need image 11, so the selection stays. The 100-pixel client holds two 44-pixel rows,
  // so a page is six images: 1 goes to 7, while 9 + 6 and 1 - 6 are held to the ends, 10 and 0.
  // With gridWidth 0 all images share one row, and up and down step by one.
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
    // A start of -1 keeps the new grid's empty selection. From there only the seek to the right in
    // this table finds an image.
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
  // Each press moves one row of three, from 0 to 15. Image 15 lies in row 5, whose cell starts at
  // 4 + 5 * 44 = 224, far below the 100-pixel client, so the view has to follow.
  for (int i = 0; i < 5; ++i) g.Perform(WM_KEYDOWN, VK_DOWN, 0);
  EXPECT_EQ(g.SelectedImage(), 15);
  EXPECT_EQ(selected, (std::vector<int32_t>{3, 6, 9, 12, 15}));
  EXPECT_EQ(g.GetImageVisibility(15), 2);  // fully visible after the scroll
  // The selection scrolls itself into view (the cell's edge at the client's
  // edge), so the key's own scroll has nothing left to do; without
  // SelectedImageAlwaysVisible the key scrolls to the origin.
  g.Perform(WM_KEYDOWN, VK_HOME, 0);
  EXPECT_EQ(g.SelectedImage(), 0);
  // The cell of image 0 starts 4 pixels down the plane, below the gap, so aligning its edge with
  // the client's gives 4 and not 0.
  EXPECT_EQ(g.ViewY(), 4);
  g.SetSelectedImageAlwaysVisible(false);
  g.Perform(WM_KEYDOWN, VK_END, 0);
  EXPECT_EQ(g.ViewY(), g.MaximumViewY());
  g.Perform(WM_KEYDOWN, VK_HOME, 0);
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
  // Image 4 is in column 1 of row 1, so the point is (68, 68). CellPoint takes no account of
  // scrolling; both rows end at 88, inside the client, and the view stays at the origin.
  g.Perform(WM_LBUTTONDOWN, MK_LBUTTON, CellPoint(4));
  EXPECT_EQ(g.SelectedImage(), 4);  // at the press
  g.Perform(WM_LBUTTONUP, 0, CellPoint(4));
  EXPECT_EQ(selected, (std::vector<int32_t>{4}));  // once
  // The second press of a double click selects nothing.
  g.Perform(WM_LBUTTONDBLCLK, MK_LBUTTON, CellPoint(1));
  // The release that follows a double click must not select either, or image 1 would replace 4
  // here.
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
  // The range runs from the current image, 1, to the one at the point. That point, (24, 112), is
  // below the 100-pixel client; SelectAtPos takes the coordinates directly, without a mouse
  // message.
  g.SelectAtPos(GET_X_LPARAM(CellPoint(6)), GET_Y_LPARAM(CellPoint(6)), {ssShift});
  // The range follows index order, not a rectangle: image 2 is in it although it lies outside the
  // columns of 1 and 6, and image 0 is not.
  for (int32_t i = 0; i < 9; ++i) EXPECT_EQ(g.IsSelected(i), i >= 1 && i <= 6) << i;
  EXPECT_EQ(g.SelectedImage(), 6);
  // Without a modifier the click drops the range 1 to 6, so the Ctrl click after it leaves exactly
  // 0 and 8.
  g.SelectAtPos(GET_X_LPARAM(CellPoint(0)), GET_Y_LPARAM(CellPoint(0)), {});
  g.SelectAtPos(GET_X_LPARAM(CellPoint(8)), GET_Y_LPARAM(CellPoint(8)), {ssCtrl});
  EXPECT_EQ(g.MultiSelectedImagesCount(), 2);
  EXPECT_TRUE(g.IsSelected(0) && g.IsSelected(8) && !g.IsSelected(4));
}

// Appends one small image per delay and records in frames the index of each frame the show
// reports. The handler captures this, so a PlayGrid must stay where it was constructed.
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
    // Starting shows frame 0 at once, so two further steps are enough to reach the last of the
    // three images.
    g.SetPlaying(true);
    EXPECT_EQ(g.PlayInterval(), 100u);
    g.PlayNextFrame();
    EXPECT_EQ(g.PlayInterval(), 10u);  // at least 10 ms
    g.PlayNextFrame();
    EXPECT_EQ(p.frames, (std::vector<int32_t>{0, 1, 2}));
    // Once the last frame has been shown, the position is already back at 0. Without PlayLoop the
    // show has also ended by then, so its interval is 0 rather than the last frame's 40.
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
  // The selection returns to 1, the value from before the show, and not to the 2 asked for during
  // it.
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
  // The show is stopped and started again around the append, because the start itself is what
  // shows frame 0.
  g.SetPlaying(false);
  auto pic = Solid(10, 10, 0);
  g.AppendImage(pic.get());
  g.SetPlaying(true);
  EXPECT_EQ(p.frames, (std::vector<int32_t>{0}));
}

TEST(GridPlay, TimerMessagesShowTheFrames) {
  PlayGrid p({30, 30, 30});
  TestGrid& g = *p.s.grid;
  g.PlayLoop = false;
  g.SetPlaying(true);
  // The start has shown frame 0 and two messages show 1 and 2, which ends the show. The remaining
  // two messages must add nothing.
  for (int i = 0; i < 4; ++i) g.Perform(WM_TIMER, 1, 0);
  EXPECT_EQ(p.frames, (std::vector<int32_t>{0, 1, 2}));
  EXPECT_FALSE(g.Playing());
}

// A transition engine that records what the grid gave it.
class FakeTransition : public TIETransitionEffects {
 public:
  // Does not own the engine: Make hands ownership to its caller, so the pointer is good only while
  // that caller keeps the object. It is static and keeps its value until it is set again.
  static inline FakeTransition* Last = nullptr;
  static std::unique_ptr<TIETransitionEffects> Make(TIEView*) {
    auto t = std::make_unique<FakeTransition>();
    Last = t.get();
    return t;
  }
  FakeTransition() {
    fSource.SetPixelFormat(pf24bit);
    fTarget.SetPixelFormat(pf24bit);
  }
  void SetSizes(int32_t W, int32_t H) override {
    fSource.SetSize(W, H);
    fTarget.SetSize(W, H);
  }
  TBitmap* SourceShot() override { return &fSource; }
  TBitmap* TargetShot() override { return &fTarget; }
  TIETransitionType Transition() const override { return fTransition; }
  void SetTransition(TIETransitionType Value) override { fTransition = Value; }
  int32_t Duration() const override { return fDuration; }
  void SetDuration(int32_t Value) override { fDuration = Value; }
  bool Running() const override { return fRunning; }
  // Nothing is animated and no time passes: the engine counts as running until Stop is called,
  // which lets a test look at that state for as long as it needs.
  void Run(bool UpdateOnStop) override {
    fRunning = true;
    updateOnStop = UpdateOnStop;
  }
  void Stop() override { fRunning = false; }
  TBitmap* CurrentView() override { return &fSource; }
  // From here on the overrides just complete the interface: getters give fixed values, setters
  // drop their argument and the bitmap calls draw nothing.
  TColor Background() const override { return 0; }
  void SetBackground(TColor) override {}
  TIETransitionTiming Timing() const override { return iettLinear; }
  void SetTiming(TIETransitionTiming) override {}
  TIEBitmap* FullImage() const override { return nullptr; }
  void SetFullImage(TIEBitmap*) override {}
  TRect StartRect() const override { return {}; }
  void SetStartRect(const TRect&) override {}
  TRect EndRect() const override { return {}; }
  void SetEndRect(const TRect&) override {}
  void PrepareBitmap(TBitmap*, TBitmap*) override {}
  void CreateBitmap(float, TBitmap*) override {}
  bool updateOnStop = false;

 private:
  TBitmap fSource, fTarget;
  TIETransitionType fTransition = iettNone;
  int32_t fDuration = 0;
  bool fRunning = false;
};

// Px reads a TIEBitmap, so the shot is wrapped in a temporary one for a single read.
uint32_t ShotPixel(TBitmap* shot, int32_t x, int32_t y) {
  TIEBitmap b;
  b.EncapsulateTBitmap(shot, true);
  return Px(&b, x, y);
}

TEST(GridPlay, VisibleFrameRunsTheTransitionBetweenTwoRenderings) {
  ShownGrid s(100, 100);
  TestGrid& g = *s.grid;
  // The cell is given the size of the pictures, 40 x 30, which makes the shots' expected size
  // differ from the 100 x 100 client.
  g.SetThumbWidth(40);
  g.SetThumbHeight(30);
  for (uint32_t c : {0xFF0000u, 0x00FF00u, 0x0000FFu}) {
    auto pic = Solid(40, 30, c);
    g.AppendImage(pic.get());
  }
  g.SetDisplayMode(mdSingle);
  g.SetVisibleFrame(0);
  g.TransitionEffect = static_cast<TIETransitionType>(5);
  g.TransitionDuration = 300;
  // Without the engine the change fails and nothing changes.
  EXPECT_THROW(g.SetVisibleFrame(2), ENotImplemented);
  EXPECT_EQ(g.VisibleFrame(), 0);
  // Installed only now, because the failing change above depends on there being no engine factory.
  TScopedHook hook(IECreateTransitionEffectsHook, &FakeTransition::Make);
  g.SetVisibleFrame(2);
  FakeTransition* t = FakeTransition::Last;
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(g.VisibleFrame(), 2);
  EXPECT_EQ(t->Transition(), 5);
  EXPECT_EQ(t->Duration(), 300);
  EXPECT_EQ(t->SourceShot()->Width(), 40);
  EXPECT_EQ(t->SourceShot()->Height(), 30);
  // The source shot must be rendered before the frame changes and the target shot after it;
  // otherwise both would have the same colour.
  EXPECT_EQ(ShotPixel(t->SourceShot(), 20, 15), 0xFF0000u);  // frame 0
  EXPECT_EQ(ShotPixel(t->TargetShot(), 20, 15), 0x0000FFu);  // frame 2
  EXPECT_TRUE(t->updateOnStop);
  EXPECT_TRUE(g.TransitionRunning());
  t->Stop();
  EXPECT_FALSE(g.TransitionRunning());
  // The grid layout renders into the small shots too (cells past their edge
  // are clipped).
  g.SetDisplayMode(mdGrid);
  // t is read again after this change, so the test relies on the grid keeping one engine for all
  // its transitions.
  g.SetVisibleFrame(0);
  EXPECT_EQ(ShotPixel(t->TargetShot(), 2, 2), ShotPixel(t->SourceShot(), 2, 2));
  // Without an effect the frame changes with a plain repaint.
  g.TransitionEffect = iettNone;
  // Cleared first, so that a null afterwards proves that no engine was created for this change.
  FakeTransition::Last = nullptr;
  g.SetVisibleFrame(1);
  EXPECT_EQ(g.VisibleFrame(), 1);
  EXPECT_EQ(FakeTransition::Last, nullptr);
}

// Counts its living instances in an int that belongs to the caller, which must outlive every
// instance because the destructor writes to it.
class CountedAnimation : public TIEAnimation {
 public:
  explicit CountedAnimation(int* alive) : fAlive(alive) { ++*fAlive; }
  ~CountedAnimation() override { --*fAlive; }
  void Display(TIEBitmap*) override {}

 private:
  int* fAlive;
};

TEST(GridPlay, AnimationReplacesTheScrollBarsAndIsFreedOnReplacement) {
  // The parentheses matter: they make 40 delays of 0, where braces would make two delays, 40 and
  // 0. Forty images in three columns overflow the client and bring up the vertical bar.
  PlayGrid p(std::vector<double>(40, 0));
  TestGrid& g = *p.s.grid;
  g.SetGridWidth(3);
  ASSERT_TRUE(g.ScrollBarVisible(SB_VERT));
  int alive = 0;
  g.SetAnimation(std::make_unique<CountedAnimation>(&alive));
  EXPECT_FALSE(g.ScrollBarVisible(SB_VERT));
  EXPECT_FALSE(g.ScrollBarVisible(SB_HORZ));
  EXPECT_EQ(alive, 1);
  EXPECT_EQ(g.Animation()->ImageCount(), 40);
  // The second animation exists before the call, so the count is briefly 2; freeing the first
  // brings it back to 1.
  g.SetAnimation(std::make_unique<CountedAnimation>(&alive));
  EXPECT_EQ(alive, 1);
  // This also has to happen before the test ends: alive is declared after p and goes first, so an
  // animation still held by the grid would write to a dead counter.
  g.SetAnimation(nullptr);
  EXPECT_EQ(alive, 0);
}

}  // namespace
}  // namespace gridtest

namespace gridtest {
namespace {

// Three images side by side, 40 x 40 at x 0, 50, 100; a scroll bar along the
// bottom (y 90..99) whose slider covers x 0..19.
class RowOfThree : public TIEAnimation {
 public:
  void Display(TIEBitmap*) override { Place(); }
  // Sets the rectangles that the mouse is tested against. The slider moves with the current image,
  // covering x 100..119 for image 2, so a test calls this again after a selection change to bring
  // it up to date without painting.
  void Place() {
    for (int32_t i = 0; i < ImageCount(); ++i)
      GetImages(i)->lastCoords = TIEQuadCoords{50 * i, 0, 50 * i + 40, 0, 50 * i + 40, 40, 50 * i, 40};
    m_lastScrollbarBoundRect = TIERectangle{0, 90, 150, 10};
    m_lastScrollbarSlideRect = TIERectangle{50 * CurrentImage(), 90, 20, 10};
  }
};

TEST(GridPlay, TheMouseAndKeysDriveTheAnimation) {
  PlayGrid p({0, 0, 0});
  TestGrid& g = *p.s.grid;
  LeftButton mouse{&g};
  g.SetAnimation(std::make_unique<RowOfThree>());
  // The cast holds because the grid was given a RowOfThree just above. The grid keeps ownership.
  auto* a = static_cast<RowOfThree*>(g.Animation());
  a->Place();
  mouse.Click(120, 20);  // on image 2
  EXPECT_EQ(g.SelectedImage(), 2);
  EXPECT_EQ(a->CurrentImage(), 2);
  g.Perform(WM_KEYDOWN, VK_LEFT, 0);
  EXPECT_EQ(g.SelectedImage(), 1);
  g.Perform(WM_KEYDOWN, VK_DOWN, 0);
  EXPECT_EQ(g.SelectedImage(), 2);
  // A press on the bar away from the slider moves it there.
  a->Place();
  // With image 2 current the slider is at 100..119, so x 10 is on the bar but clear of the slider.
  mouse.Click(10, 95);
  EXPECT_EQ(g.SelectedImage(), 0);
  // The slider follows a drag; the hand cursor shows over it.
  a->Place();
  g.Perform(WM_MOUSEMOVE, 0, PointToLParam(5, 95));
  EXPECT_EQ(g.Cursor(), crHandPoint);
  // Image 0 is current and the slider covers 0..19, so this press takes hold of it. Dragging to
  // 110, in the last third of the 150-pixel bar, selects image 2.
  mouse.Down(5, 95);
  mouse.Move(110, 95);
  EXPECT_EQ(g.SelectedImage(), 2);
  mouse.Up(110, 95);
  // The point (60, 50) is below the images, which end at y 40, and above the bar at 90, so the
  // cursor goes back to the default.
  g.Perform(WM_MOUSEMOVE, 0, PointToLParam(60, 50));
  EXPECT_EQ(g.Cursor(), crDefault);
}

}  // namespace
}  // namespace gridtest
