// Selecting thumbnails with the mouse and the keyboard (injected input), and
// the selection calls made by program.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gridfixture.h"
#include "platform/windowing/controlsupport.h"

namespace gridtest {
namespace {

// A CellGrid that records the selection events.
struct PickGrid : CellGrid {
  std::vector<int32_t> selected, deselected;
  // The two handlers keep a pointer to this object, so a PickGrid must stay where it was made and
  // not be copied or moved. With the default width of 3, image i is in row i / 3 and column i % 3.
  explicit PickGrid(int32_t n, int32_t gridWidth = 3, int32_t W = 140, int32_t H = 140) : CellGrid(n, gridWidth, W, H) {
    g.OnImageSelect = [this](TObject*, int32_t idx) { selected.push_back(idx); };
    g.OnImageDeselect = [this](TObject*, int32_t idx) { deselected.push_back(idx); };
  }
  void ClearEvents() {
    selected.clear();
    deselected.clear();
  }
};

using V = std::vector<int32_t>;

// Clicks on a 3 x 3 grid; the events are those of the last click.
TEST(GridSelect, ClickTable) {
  enum How { click, ctrl, shift, ctrlDouble };
  struct Step {
    How how;
    int32_t cell;
  };
  // One row of the table: the grid's settings, the clicks, then what must hold after the last one.
  // The selection is listed in ascending order, the events in the order they are raised, and a
  // current image of -1 means that there is none, even if images are still selected.
  struct Case {
    const char* name;
    bool multi;
    TIEMultiSelectionOptions options;
    TIEMMouseInteract mouse;
    std::vector<Step> steps;
    V selection;
    int32_t current;
    V selectEvents, deselectEvents;
  };
  const TIEMMouseInteract sel{mmiSelect};
  // Shift range: the click on 1 sets the anchor, then Shift on 6 first drops 1 and selects 1 to 6
  // anew, hence one deselect event and six select events. With iemoRegion the range is a block of
  // cells: 1 is row 0, column 1 and 8 is row 2, column 2, so columns 1 and 2 of all three rows
  // give 1, 2, 4, 5, 7, 8. Backwards from 6 to 2 the events run 6, 5, 4, 3, 2. Toggling off an
  // image leaves no current image, though 4 stays selected.
  const Case cases[] = {
      {"single: another image", false, {}, sel, {{click, 0}, {click, 4}}, {4}, 4, {4}, {}},
      {"single: the selected image again", false, {}, sel, {{click, 4}, {click, 4}}, {4}, 4, {4}, {}},
      {"single: Shift does not extend", false, {}, sel, {{click, 0}, {shift, 4}}, {4}, 4, {4}, {}},
      {"multi: a plain click replaces", true, {}, sel, {{click, 0}, {ctrl, 1}, {click, 4}}, {4}, 4, {4}, {0, 1}},
      {"multi: Ctrl adds", true, {}, sel, {{click, 0}, {ctrl, 4}}, {0, 4}, 4, {4}, {}},
      {"multi: Ctrl toggles off", true, {}, sel, {{click, 0}, {ctrl, 4}, {ctrl, 0}}, {4}, -1, {}, {0}},
      {"multi: the last one stays", true, {iemoLeaveOneSelected}, sel, {{click, 0}, {ctrl, 0}}, {0}, 0, {0}, {}},
      {"multi: one of two goes",
       true,
       {iemoLeaveOneSelected},
       sel,
       {{click, 0}, {ctrl, 4}, {ctrl, 0}},
       {4},
       -1,
       {},
       {0}},
      {"multi: Shift range", true, {}, sel, {{click, 1}, {shift, 6}}, {1, 2, 3, 4, 5, 6}, 6, {1, 2, 3, 4, 5, 6}, {1}},
      {"multi: Shift range backwards",
       true,
       {},
       sel,
       {{click, 6}, {shift, 2}},
       {2, 3, 4, 5, 6},
       2,
       {6, 5, 4, 3, 2},
       {6}},
      {"multi: Shift on the anchor itself", true, {}, sel, {{click, 3}, {shift, 3}}, {3}, 3, {3, 3}, {3, 3}},
      {"multi: the anchor stays",
       true,
       {},
       sel,
       {{click, 1}, {shift, 6}, {shift, 3}},
       {1, 2, 3},
       3,
       {1, 2, 3},
       {1, 2, 3, 4, 5, 6}},
      {"multi: Shift block with region",
       true,
       {iemoRegion},
       sel,
       {{click, 1}, {shift, 8}},
       {1, 2, 4, 5, 7, 8},
       8,
       {1, 2, 4, 5, 7, 8},
       {1}},
      {"multi: Ctrl at the release", true, {iemoSelectOnMouseUp}, sel, {{click, 0}, {ctrl, 4}}, {0, 4}, 4, {4}, {}},
      {"no mmiSelect: the release selects", false, {}, {}, {{click, 4}}, {4}, 4, {4}, {}},
      {"Ctrl double click: toggles once", true, {}, sel, {{click, 0}, {ctrlDouble, 4}}, {0, 4}, 4, {4}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a new grid, so no selection, anchor or event carries over from the case
    // before.
    PickGrid p(9);
    p.g.SetEnableMultiSelect(c.multi);
    p.g.MultiSelectionOptions = c.options;
    p.g.SetMouseInteract(c.mouse);
    for (size_t i = 0; i < c.steps.size(); ++i) {
      // Clearing just before the last step also covers a double click as a whole: both of its
      // presses are recorded, so a second toggle would show up as an extra event.
      if (i + 1 == c.steps.size()) p.ClearEvents();
      const Step& s = c.steps[i];
      const int32_t x = p.X(s.cell), y = p.Y(s.cell);
      switch (s.how) {
        case click: p.mouse.Click(x, y); break;
        case ctrl: p.mouse.Click(x, y, MK_CONTROL); break;
        case shift: p.mouse.Click(x, y, MK_SHIFT); break;
        case ctrlDouble:
          // A double click arrives as a full click, then the double click message in place of a
          // second press, then a release.
          p.mouse.Click(x, y, MK_CONTROL);
          // The message is sent straight to the grid and not through the mouse helper, so the
          // button's state has to be set by hand to agree with it.
          SetInputKeyState(VK_LBUTTON, true);
          p.g.Perform(WM_LBUTTONDBLCLK, MK_LBUTTON | MK_CONTROL, PointToLParam(x, y));
          p.mouse.Up(x, y, MK_CONTROL);
          break;
      }
    }
    EXPECT_EQ(p.Selection(), c.selection);
    EXPECT_EQ(p.g.SelectedImage(), c.current);
    EXPECT_EQ(p.selected, c.selectEvents);
    EXPECT_EQ(p.deselected, c.deselectEvents);
  }
}

TEST(GridSelect, PressSelectsAtOnceUnlessSelectOnMouseUp) {
  for (bool onUp : {false, true}) {
    PickGrid p(9);
    p.g.SetEnableMultiSelect(true);
    if (onUp) p.g.MultiSelectionOptions = {iemoSelectOnMouseUp};
    p.mouse.Down(p.X(5), p.Y(5));
    // With iemoSelectOnMouseUp the press alone leaves the grid without a current image; otherwise
    // image 5 is current before the button is released.
    EXPECT_EQ(p.g.SelectedImage(), onUp ? -1 : 5);
    p.mouse.Up(p.X(5), p.Y(5));
    EXPECT_EQ(p.g.SelectedImage(), 5);
    // Exactly one event in both modes: the release must not select again what the press has
    // already selected.
    EXPECT_EQ(p.selected, V{5});
  }
}

TEST(GridSelect, KeysExtendWithShiftAndMoveTheAnchor) {
  PickGrid p(9);
  p.g.SetEnableMultiSelect(true);
  p.mouse.Click(p.X(4), p.Y(4));
  // The key message names only the arrow key, so Shift is given through the key state. It stays
  // down for both arrow keys and must be released before the plain one, which would otherwise
  // extend the selection.
  SetInputKeyState(VK_SHIFT, true);
  p.g.Perform(WM_KEYDOWN, VK_RIGHT, 0);
  EXPECT_EQ(p.Selection(), (V{4, 5}));
  EXPECT_EQ(p.g.SelectedImage(), 5);
  // Back onto a selected image: it stays selected and becomes current.
  p.g.Perform(WM_KEYDOWN, VK_LEFT, 0);
  EXPECT_EQ(p.Selection(), (V{4, 5}));
  EXPECT_EQ(p.g.SelectedImage(), 4);
  SetInputKeyState(VK_SHIFT, false);
  // A plain key selects one image and makes it the anchor of Shift clicks.
  p.g.Perform(WM_KEYDOWN, VK_DOWN, 0);
  // One row down in a grid of three columns is 4 + 3 = 7.
  EXPECT_EQ(p.Selection(), V{7});
  // The range runs from 2 to 7, which shows that the plain key moved the anchor; from the first
  // click's anchor at 4 it would have ended at 4.
  p.mouse.Click(p.X(2), p.Y(2), MK_SHIFT);
  EXPECT_EQ(p.Selection(), (V{2, 3, 4, 5, 6, 7}));
}

TEST(GridSelect, ArrowKeysStayWithTheGridInAForm) {
  PickGrid p(9);
  // A second control in the form gives the focus somewhere to go, should the form take the arrow
  // key for moving between controls. The form is its owner, so the test does not delete it.
  auto* other = new TestGrid(p.s.form.get());
  other->SetParent(p.s.form.get());
  other->SetBounds(0, 150, 50, 50);
  Flush();
  p.g.SetFocus();
  p.g.SetSelectedImage(0);
  // The key is delivered to the form and not to the grid itself, so it passes through the form's
  // own key handling first.
  DeliverKey(p.s.form.get(), true, VK_DOWN, 0, U"");
  DeliverKey(p.s.form.get(), false, VK_DOWN, 0, U"");
  // Down moves one row, from 0 to 3, and the focus stays on the grid.
  EXPECT_EQ(p.g.SelectedImage(), 3);
  EXPECT_TRUE(p.g.Focused());
}

TEST(GridSelect, PageKeysWithAGapThatCancelsTheCellHeight) {
  PickGrid p(9);
  p.g.SetVertBorder(-40);  // rows 0 pixels apart: no division by zero
  p.g.SetSelectedImage(1);
  p.g.SelectSeek(iskPagDown);
  // The page keys end at the last and the first image here and do not keep the column: from 1 the
  // column's last image would be 7, but 8 is expected.
  EXPECT_EQ(p.g.SelectedImage(), 8);
  p.g.SelectSeek(iskPagUp);
  EXPECT_EQ(p.g.SelectedImage(), 0);
}

TEST(GridSelect, ProgramCallsRaiseNoEvents) {
  PickGrid p(6);
  p.g.SetEnableMultiSelect(true);
  // Each call below changes the selection as a user could, but only actions of the user are to
  // raise the events.
  p.g.SetSelectedImage(2);
  p.g.MultiSelectImage(4);
  p.g.UnSelectImage(2);
  p.g.SelectAll();
  p.g.Deselect();
  EXPECT_TRUE(p.selected.empty());
  EXPECT_TRUE(p.deselected.empty());
  // Out of range, and while playing, nothing is selected.
  p.g.SetSelectedImage(6);
  p.g.SetSelectedImage(-1);
  EXPECT_EQ(p.g.SelectedImage(), -1);
  p.g.SetPlaying(true);
  p.g.SetSelectedImage(1);
  p.g.SetPlaying(false);
  // Still -1 after playing has stopped: the request made meanwhile was dropped, not put off.
  EXPECT_EQ(p.g.SelectedImage(), -1);
}

TEST(GridSelect, UnSelectImageDuringAUserAction) {
  PickGrid p(9);
  p.g.SetEnableMultiSelect(true);
  p.mouse.Click(p.X(2), p.Y(2));
  p.mouse.Click(p.X(5), p.Y(5), MK_CONTROL);
  // The application drops image 2 when image 7 is added.
  p.g.OnImageSelect = [&](TObject*, int32_t idx) {
    if (idx == 7) p.g.UnSelectImage(2);
  };
  p.mouse.Click(p.X(7), p.Y(7), MK_CONTROL);
  // UnSelectImage raises no event when called by program alone, but inside the user's click it
  // does.
  EXPECT_EQ(p.deselected, V{2});
  EXPECT_EQ(p.Selection(), (V{5, 7}));
  // Unselecting the current image leaves no current image.
  p.g.UnSelectImage(7);
  EXPECT_EQ(p.g.SelectedImage(), -1);
  EXPECT_EQ(p.Selection(), V{5});
}

TEST(GridSelect, SelectAllBatchesAndCopies) {
  PickGrid p(5);
  p.g.SelectAll();  // only with EnableMultiSelect
  EXPECT_EQ(p.g.SelectedImage(), -1);
  p.g.SetEnableMultiSelect(true);
  p.g.SelectAll();
  EXPECT_EQ(p.Selection(), (V{0, 1, 2, 3, 4}));
  EXPECT_EQ(p.g.SelectedImage(), 4);
  EXPECT_EQ(p.g.MultiSelectedImagesCount(), 5);

  // A batch adds without a current image; its end makes the last one current.
  std::vector<int32_t> created;
  p.g.OnCreateImage = [&](TObject*, int32_t idx) { created.push_back(idx); };
  // The batch starts from an empty selection: all five images were selected before, and only those
  // added within it remain at the end.
  p.g.BeginSelectImages();
  p.g.SetSelectedImage(3);
  p.g.SetSelectedImage(1);
  p.g.SetSelectedImage(3);  // no toggling inside a batch
  auto pic = Solid(10, 10, 0x00FF00);
  // Inserting at 0 moves the batch's 3 and 1 to 4 and 2, and the new image joins the batch as its
  // last member.
  p.g.InsertImage(0, pic.get());
  EXPECT_EQ(p.g.SelectedImage(), -1);
  // The event reports -1 here, not position 0 where the image was put.
  EXPECT_EQ(created, V{-1});
  EXPECT_EQ(p.g.ImageWidth(0), 10);  // the inserted image got its pixels
  p.g.EndSelectImages();
  EXPECT_FALSE(p.g.MultiSelecting);
  EXPECT_EQ(p.Selection(), (V{0, 2, 4}));  // 3 and 1 moved up by the insert
  EXPECT_EQ(p.g.SelectedImage(), 0);
  // The list keeps the order of selection, 4, 2, 0, until it is sorted. Positions outside its
  // three entries answer -1.
  EXPECT_EQ(p.g.MultiSelectedImages(0), 4);
  EXPECT_EQ(p.g.MultiSelectedImages(3), -1);
  EXPECT_EQ(p.g.MultiSelectedImages(-1), -1);
  p.g.MultiSelectSortList();
  EXPECT_EQ(p.g.MultiSelectedImages(0), 0);

  // CopySelection: same count only, in ascending order.
  PickGrid q(6);
  // The insert brought the source to six images, so this grid of six accepts the selection and the
  // grid of five below refuses it.
  q.g.SetEnableMultiSelect(true);
  q.g.CopySelection(&p.g);
  EXPECT_EQ(q.Selection(), (V{0, 2, 4}));
  // The last image copied becomes current, here 4, although the source's current image is 0.
  EXPECT_EQ(q.g.SelectedImage(), 4);
  PickGrid r(5);
  r.g.SetEnableMultiSelect(true);
  r.g.CopySelection(&p.g);
  EXPECT_TRUE(r.Selection().empty());
}

TEST(GridSelect, SeekTable) {
  struct Case {
    TIEMDisplayMode mode;
    int32_t start;
    TIEIOSeekDestination to;
    int32_t expected;
  } cases[] = {
      {mdGrid, 3, ieioSeekFirst, 0},  {mdGrid, 3, ieioSeekPrior, 2},  {mdGrid, 0, ieioSeekPrior, 0},
      {mdGrid, 3, ieioSeekNext, 4},   {mdGrid, 5, ieioSeekNext, 5},   {mdGrid, -1, ieioSeekNext, 0},
      {mdGrid, 1, ieioSeekLast, 5},   {mdSingle, 2, ieioSeekNext, 3}, {mdSingle, 2, ieioSeekPrior, 1},
      {mdSingle, 0, ieioSeekLast, 5},
  };
  for (const Case& c : cases) {
    PickGrid p(6);
    p.g.SetDisplayMode(c.mode);
    // The position is kept in a different place for each mode: the visible frame in mdSingle, the
    // selected image in mdGrid. A start of -1 leaves the grid without a selection.
    if (c.mode == mdSingle)
      p.g.SetVisibleFrame(c.start);
    else if (c.start >= 0)
      p.g.SetSelectedImage(c.start);
    // Seeking stops at the ends and does not wrap: next from 5 stays at 5 and prior from 0 stays
    // at 0. With nothing selected, next goes to image 0. The result is the index reached, or -1 if
    // there are no images.
    EXPECT_EQ(p.g.Seek(c.to), c.expected);
    EXPECT_EQ(c.mode == mdSingle ? p.g.VisibleFrame() : p.g.SelectedImage(), c.expected);
  }
  PickGrid empty(0);
  EXPECT_EQ(empty.g.Seek(ieioSeekFirst), -1);
}

}  // namespace
}  // namespace gridtest
