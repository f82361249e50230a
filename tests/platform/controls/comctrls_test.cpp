// Page controls, track bars, progress bars, up-down buttons, status bars,
// tool bars, tree views.
#include "platform/services/comctrls.h"
#include "platform/services/progressbar.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "platform/services/buttons.h"
#include "platform/services/stdctrls.h"
#include "platform/windowing/scrollbars.h"
#include "tests/platform/controls/controls_helpers.h"

namespace plat {
namespace {

using test::ClickAt;
using test::Flush;
using test::KeyTo;

TEST(PageControl, FixedTabsDisplayRectAndOwnerDraw) {
  auto form = test::ShownForm(400, 400);
  auto* pc = new TPageControl(form.get());
  pc->SetParent(form.get());
  pc->SetBounds(0, 0, 324, 300);
  pc->SetTabWidth(53);
  pc->SetTabHeight(25);
  std::vector<TTabSheet*> sheets;
  for (const char* s : {"Photos", "Styles", "Colors", "Gallery", "Preview", "Camera"}) {
    auto* t = new TTabSheet(form.get());
    t->SetCaption(s);
    t->SetPageControl(pc);
    sheets.push_back(t);
  }
  EXPECT_EQ(pc->PageCount(), 6);
  EXPECT_EQ(pc->ActivePage(), sheets[0]);  // the first page becomes active
  for (int32_t i = 0; i < 6; ++i) EXPECT_EQ(pc->TabRect(i), Rect(2 + 53 * i, 2, 2 + 53 * (i + 1), 27)) << i;
  EXPECT_TRUE(pc->TabRect(6).IsEmpty());
  const TRect d = pc->DisplayRect();
  EXPECT_EQ(d, Rect(4, 31, 320, 296));
  Flush();
  EXPECT_EQ(sheets[0]->BoundsRect(), d);

  pc->SetActivePage(sheets[3]);
  EXPECT_EQ(pc->ActivePageIndex(), 3);
  EXPECT_TRUE(sheets[3]->Visible());
  EXPECT_FALSE(sheets[0]->Visible());
  EXPECT_EQ(sheets[3]->BoundsRect(), d);

  // A hidden tab leaves the row: the tabs after it move left.
  sheets[1]->SetTabVisible(false);
  EXPECT_EQ(sheets[2]->TabIndex(), 1);
  EXPECT_EQ(pc->TabRect(1), Rect(55, 2, 108, 27));
  EXPECT_EQ(sheets[1]->TabIndex(), -1);
  EXPECT_EQ(pc->FindNextPage(sheets[0], true, true), sheets[2]);

  // Owner-drawn tabs: one call per visible tab with its rectangle.
  std::vector<std::pair<int32_t, bool>> drawn;
  pc->SetOwnerDraw(true);
  pc->OnDrawTab = [&](TCustomTabControl*, int32_t i, const TRect& r, bool active) {
    drawn.push_back({i, active});
    EXPECT_GE(r.Width(), 53);
  };
  TBitmap out;
  pc->PaintTo(out);
  ASSERT_EQ(drawn.size(), 5u);
  EXPECT_TRUE(drawn[2].second);  // "Gallery" is tab 2 now
  EXPECT_FALSE(drawn[0].second);

  // Freeing the active page moves on to the next one.
  delete sheets[3];
  EXPECT_EQ(pc->ActivePage(), sheets[4]);
  EXPECT_EQ(pc->PageCount(), 5);
}

// A page control of 14 tabs of 50 pixels: they need 700 pixels.
struct ManyTabs {
  std::unique_ptr<TForm> form = test::ShownForm(800, 400);
  TPageControl* pc = nullptr;
  std::vector<TTabSheet*> sheets;
  explicit ManyTabs(int32_t Width) {
    pc = new TPageControl(form.get());
    pc->SetParent(form.get());
    pc->SetBounds(0, 0, Width, 200);
    pc->SetTabWidth(50);
    pc->SetTabHeight(20);
    for (int i = 0; i < 14; ++i) {
      auto* t = new TTabSheet(form.get());
      t->SetCaption("Tab " + std::to_string(i));
      t->SetPageControl(pc);
      sheets.push_back(t);
    }
    Flush();
  }
  TPoint Centre(const TRect& r) const { return Point((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2); }
  void Click(const TRect& r) { ClickAt(pc, Centre(r).X, Centre(r).Y); }
  // A tab shows whole between the row's left end and the arrows.
  bool Shown(int32_t i) const {
    const TRect r = pc->TabRect(i);
    const TRect back = pc->ScrollButtonRect(false);
    const int32_t limit = back.IsEmpty() ? pc->ClientWidth() : back.Left;
    return r.Left >= 2 && r.Right <= limit;
  }
};

// A transparent label on a page looks the same however often the page is
// painted again without its background being erased (the page is opaque):
// its text is never drawn over its last text.
TEST(PageControl, LabelsOnAPageKeepTheirLookThroughRepaints) {
  auto form = test::ShownForm(400, 300);
  auto* pc = new TPageControl(form.get());
  pc->SetParent(form.get());
  pc->SetBounds(0, 0, 324, 250);
  auto* sheet = new TTabSheet(form.get());
  sheet->SetPageControl(pc);
  sheet->SetColor(static_cast<TColor>(0x73B66B));
  auto* label = new TLabel(form.get());
  label->SetParent(sheet);
  label->SetTransparent(true);
  label->SetCaption("Brightness");
  label->SetBounds(6, 20, 80, 16);
  const auto painted = [&] {
    sheet->Repaint();
    std::vector<TColor> px;
    TBitmap* b = sheet->BackBuffer();
    if (b == nullptr) return px;
    for (int y = label->Top(); y < label->Top() + label->Height(); ++y)
      for (int x = label->Left(); x < label->Left() + label->Width(); ++x) px.push_back(test::PixelOf(*b, x, y));
    return px;
  };
  const std::vector<TColor> first = painted();
  ASSERT_FALSE(first.empty());
  for (int i = 0; i < 5; ++i) ASSERT_EQ(painted(), first) << "repaint " << i + 1 << " changed the label";
}

TEST(PageControl, TabsThatDoNotFitScrollWithArrowsAndEveryTabIsReachable) {
  ManyTabs t(300);
  TPageControl* pc = t.pc;
  EXPECT_EQ(pc->RowCount(), 1);
  const TRect back = pc->ScrollButtonRect(false), fwd = pc->ScrollButtonRect(true);
  ASSERT_FALSE(fwd.IsEmpty());
  EXPECT_EQ(back.Right, fwd.Left);
  EXPECT_LE(fwd.Right, pc->ClientWidth());
  EXPECT_EQ(pc->DisplayRect(), Rect(4, 26, 296, 196));
  // The first tabs show, the rest lie past the arrows and take no clicks.
  EXPECT_TRUE(t.Shown(0));
  EXPECT_FALSE(t.Shown(13));
  EXPECT_EQ(pc->IndexOfTabAt(back.Left + 2, back.Top + 2), -1);
  EXPECT_EQ(pc->IndexOfTabAt(pc->TabRect(13).Left + 5, 10), -1);

  // Every tab in turn: the forward arrow until it shows whole, then a click.
  for (int32_t i = 0; i < 14; ++i) {
    for (int k = 0; k < 14 && !t.Shown(i); ++k) t.Click(pc->ScrollButtonRect(true));
    ASSERT_TRUE(t.Shown(i)) << "tab " << i << " never came into view";
    t.Click(pc->TabRect(i));
    EXPECT_EQ(pc->ActivePage(), t.sheets[static_cast<size_t>(i)]) << i;
  }
  // The row scrolls no further than its last tab, and back to the first.
  const int32_t last = pc->FirstVisibleTab();
  t.Click(pc->ScrollButtonRect(true));
  EXPECT_EQ(pc->FirstVisibleTab(), last);
  for (int k = 0; k < 20; ++k) t.Click(pc->ScrollButtonRect(false));
  EXPECT_EQ(pc->FirstVisibleTab(), 0);
  EXPECT_FALSE(t.Shown(13));  // the current tab scrolled away by the arrows

  // A page made current by code or keys comes into view.
  pc->SetActivePage(t.sheets[11]);
  EXPECT_TRUE(t.Shown(11));
  pc->SetActivePage(t.sheets[1]);
  EXPECT_TRUE(t.Shown(1));
  for (int k = 0; k < 12; ++k) pc->Perform(WM_KEYDOWN, VK_RIGHT, 0);
  EXPECT_EQ(pc->ActivePage(), t.sheets[13]);
  EXPECT_TRUE(t.Shown(13));

  // Painted: the arrows stand at the row's right end over the last tab.
  TBitmap out;
  pc->PaintTo(out);
  EXPECT_NE(out.Canvas()->Pixels(fwd.Left + fwd.Width() / 2, fwd.Top + fwd.Height() / 2),
            out.Canvas()->Pixels(fwd.Left + 1, fwd.Top + fwd.Height() / 2));

  // Wide enough for the row: no arrows, nothing scrolled.
  pc->SetWidth(760);
  Flush();
  EXPECT_TRUE(pc->ScrollButtonRect(true).IsEmpty());
  EXPECT_EQ(pc->FirstVisibleTab(), 0);
  EXPECT_EQ(pc->TabRect(13), Rect(2 + 13 * 50, 2, 2 + 14 * 50, 22));
}

// The keyboard as users of desktop dialogs know it: with the focus on the
// tab row, Left and Right change the page and keep the focus there;
// Ctrl+Tab and Ctrl+Shift+Tab change the page from the row or from a
// control on a page, wrapping at the ends; a plain Tab still moves the focus.
TEST(PageControl, KeysChangeThePageFromTheRowAndFromItsControls) {
  auto form = test::ShownForm(400, 300);
  auto* pc = new TPageControl(form.get());
  pc->SetParent(form.get());
  pc->SetBounds(0, 0, 300, 200);
  std::vector<TTabSheet*> sheets;
  for (const char* s : {"One", "Two", "Three"}) {
    auto* t = new TTabSheet(form.get());
    t->SetCaption(s);
    t->SetPageControl(pc);
    sheets.push_back(t);
  }
  auto* edit = new TEdit(form.get());
  edit->SetParent(sheets[0]);
  edit->SetBounds(8, 8, 100, 21);
  auto* after = new TButton(form.get());
  after->SetParent(form.get());
  after->SetBounds(310, 10, 75, 25);
  int changes = 0;
  pc->OnChange = [&](TObject*) { ++changes; };
  Flush();
  QWidget* window = WidgetOf(form.get());

  pc->SetFocus();
  KeyTo(window, Qt::Key_Right);
  EXPECT_EQ(pc->ActivePage(), sheets[1]);
  EXPECT_TRUE(pc->Focused()) << "Right moved the focus away from the tab row";
  KeyTo(window, Qt::Key_Right);
  KeyTo(window, Qt::Key_Right);  // the last tab stays
  EXPECT_EQ(pc->ActivePage(), sheets[2]);
  KeyTo(window, Qt::Key_Left);
  EXPECT_EQ(pc->ActivePage(), sheets[1]);
  EXPECT_TRUE(pc->Focused());
  EXPECT_EQ(changes, 3);

  KeyTo(window, Qt::Key_Tab, QString(), Qt::ControlModifier);
  EXPECT_EQ(pc->ActivePage(), sheets[2]);
  KeyTo(window, Qt::Key_Tab, QString(), Qt::ControlModifier);  // wraps to the first
  EXPECT_EQ(pc->ActivePage(), sheets[0]);
  edit->SetFocus();
  KeyTo(window, Qt::Key_Backtab, QString(), Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(pc->ActivePage(), sheets[2]);
  // The edit hid with its page: the focus went to the tab row (the page
  // shown has no control), never staying on a hidden control.
  EXPECT_FALSE(edit->Focused());
  EXPECT_TRUE(pc->Focused());
  KeyTo(window, Qt::Key_Tab, QString(), Qt::ControlModifier);
  EXPECT_EQ(pc->ActivePage(), sheets[0]);
  EXPECT_EQ(changes, 7);

  // Focus outside the pages: Ctrl+Tab is not the page control's.
  after->SetFocus();
  KeyTo(window, Qt::Key_Tab, QString(), Qt::ControlModifier);
  EXPECT_EQ(pc->ActivePage(), sheets[0]);
  // A plain Tab moves the focus on as before.
  pc->SetFocus();
  KeyTo(window, Qt::Key_Tab);
  EXPECT_FALSE(pc->Focused());
  EXPECT_EQ(pc->ActivePage(), sheets[0]);
}

TEST(PageControl, MultiLineTabsWrapWithTheCurrentRowNextToThePage) {
  ManyTabs t(300);
  TPageControl* pc = t.pc;
  pc->SetMultiLine(true);
  Flush();
  // 5 tabs of 50 fit 296 pixels: three rows, stretched to the width.
  ASSERT_EQ(pc->RowCount(), 3);
  EXPECT_TRUE(pc->ScrollButtonRect(true).IsEmpty());
  const TRect d = pc->DisplayRect();
  EXPECT_EQ(d, Rect(4, 3 * 20 + 2 + 4, 296, 196));
  EXPECT_EQ(t.sheets[0]->BoundsRect(), d);
  for (int32_t i = 0; i < 14; ++i) {
    const TRect r = pc->TabRect(i);
    EXPECT_GE(r.Left, 2) << i;
    EXPECT_LE(r.Right, 298) << i;
    EXPECT_GE(r.Width(), 50) << i;
  }
  // Every tab is one click away; its row then stands next to the page.
  for (int32_t i : {13, 0, 7, 4, 10}) {
    t.Click(pc->TabRect(i));
    EXPECT_EQ(pc->ActivePage(), t.sheets[static_cast<size_t>(i)]) << i;
    EXPECT_EQ(pc->TabRect(i).Bottom, 2 + 3 * 20) << i;
    EXPECT_EQ(t.sheets[static_cast<size_t>(i)]->BoundsRect(), d) << i;
  }
  // The rows keep their tabs together: tab 5 to 9 share one row.
  for (int32_t i = 6; i < 10; ++i) EXPECT_EQ(pc->TabRect(i).Top, pc->TabRect(5).Top) << i;
  EXPECT_EQ(pc->TabRect(9).Right, 298);
  // One row when it fits.
  pc->SetWidth(760);
  Flush();
  EXPECT_EQ(pc->RowCount(), 1);
  EXPECT_EQ(pc->DisplayRect().Top, 20 + 2 + 4);
}

TEST(TrackBar, ChannelAndThumbRectangles) {
  auto form = test::ShownForm(400, 200);
  auto* t = new TTrackBar(form.get());
  t->SetParent(form.get());
  t->SetBounds(10, 10, 300, 40);
  t->SetMax(1000);
  t->SetFrequency(50);
  t->SetThumbLength(15);
  t->SetTickMarks(tmTopLeft);
  const TRect ch = t->ChannelRect();
  EXPECT_LT(ch.Left, ch.Right);
  TRect th0 = t->ThumbRect();
  EXPECT_EQ(th0.Height(), 15);
  EXPECT_EQ(th0.Left, ch.Left);
  t->SetPosition(1000);
  TRect th1 = t->ThumbRect();
  EXPECT_EQ(th1.Right, ch.Right);
  t->SetPosition(500);
  TRect mid = t->ThumbRect();
  EXPECT_NEAR((mid.Left + mid.Right) / 2.0, (ch.Left + ch.Right) / 2.0, 1.0);
  // The same through the messages, and in screen coordinates for callers.
  TRect viaMsg;
  t->Perform(TBM_GETTHUMBRECT, 0, reinterpret_cast<LPARAM>(&viaMsg));
  EXPECT_EQ(viaMsg, mid);
  t->Perform(TBM_GETCHANNELRECT, 0, reinterpret_cast<LPARAM>(&viaMsg));
  EXPECT_EQ(viaMsg, ch);
  // Vertical: the rectangles turn.
  t->SetOrientation(trVertical);
  EXPECT_EQ(t->Width(), 40);
  const TRect vch = t->ChannelRect();
  EXPECT_GT(vch.Height(), vch.Width());
  EXPECT_EQ(t->ThumbRect().Width(), 15);
  // Dragging the thumb moves the position with the pointer.
  t->SetOrientation(trHorizontal);
  t->SetPosition(0);
  Flush();
  const TRect th = t->ThumbRect();
  const TPoint from = t->ClientToScreen(Point(th.Left + 2, th.Top + 5));
  const TPoint to = t->ClientToScreen(Point(th.Left + 2 + (ch.Width() - th.Width()) / 2, th.Top + 5));
  test::SendMouse(t, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
  test::SendMouse(t, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
  test::SendMouse(t, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
  Flush();
  EXPECT_NEAR(t->Position(), 500, 5);
}

TEST(UpDown, ClicksStepWrapAndRefuse) {
  auto form = test::ShownForm();
  auto* u = new TUpDown(form.get());
  u->SetParent(form.get());
  u->SetBounds(10, 10, 13, 17);
  u->SetMax(10);
  u->SetIncrement(4);
  std::vector<TUDBtnType> clicks;
  u->OnClick = [&](TObject*, TUDBtnType b) { clicks.push_back(b); };
  Flush();
  ClickAt(u, 6, 2);  // upper half: next
  ClickAt(u, 6, 2);
  EXPECT_EQ(u->Position(), 8);
  ClickAt(u, 6, 2);
  EXPECT_EQ(u->Position(), 10);  // clamped
  u->SetWrap(true);
  ClickAt(u, 6, 2);
  EXPECT_EQ(u->Position(), 0);  // wrapped round
  ClickAt(u, 6, 15);            // lower half: previous
  EXPECT_EQ(u->Position(), 10);
  ASSERT_EQ(clicks.size(), 5u);
  EXPECT_EQ(clicks[4], btPrev);
  u->OnChanging = [](TObject*, bool& allow) { allow = false; };
  ClickAt(u, 6, 2);
  EXPECT_EQ(u->Position(), 10);
  EXPECT_EQ(clicks.size(), 5u);
}

// A progress bar fills its inside (within a 2-pixel sunken edge) from the
// left in proportion to its position, kept within its range.
TEST(ProgressBar, FillsInProportion) {
  auto form = test::ShownForm(300, 100);
  auto* p = new TProgressBar(form.get());
  p->SetParent(form.get());
  p->SetBounds(10, 10, 104, 12);  // 100 pixels inside its edge
  Flush();
  const TColor hi = static_cast<TColor>(ColorToRGB(clHighlight) & 0xFFFFFF);
  const TColor face = static_cast<TColor>(ColorToRGB(clBtnFace) & 0xFFFFFF);
  const struct {
    int32_t position, expected, filled;
  } cases[] = {{0, 0, 0}, {37, 37, 37}, {100, 100, 100}, {150, 100, 100}, {-5, 0, 0}};
  for (const auto& c : cases) {
    p->SetPosition(c.position);
    EXPECT_EQ(p->Position(), c.expected);
    EXPECT_EQ(p->FilledRect().Right - p->FilledRect().Left, c.filled);
    TBitmap out;
    p->PaintTo(out);
    if (c.filled > 0) {
      EXPECT_EQ(test::PixelOf(out, 2 + c.filled - 1, 5) & 0xFFFFFF, hi) << c.position;
    }
    if (c.filled < 100) {
      EXPECT_EQ(test::PixelOf(out, 2 + c.filled, 5) & 0xFFFFFF, face) << c.position;
    }
  }
  p->SetMax(0);  // an empty range fills nothing
  EXPECT_EQ(p->FilledRect().Right - p->FilledRect().Left, 0);
}

TEST(StatusBar, PanelsShareTheBar) {
  auto form = test::ShownForm(300, 200);
  auto* s = new TStatusBar(form.get());
  s->SetParent(form.get());
  Flush();
  EXPECT_EQ(s->Top() + s->Height(), form->ClientHeight());  // aligned to the bottom
  s->AddPanel()->SetWidth(100);
  s->AddPanel()->SetWidth(50);
  s->Panels(1)->SetText("ready");
  EXPECT_EQ(s->PanelRect(0).Left, 0);
  EXPECT_EQ(s->PanelRect(0).Right, 100);
  EXPECT_EQ(s->PanelRect(1).Right, s->ClientWidth());  // the last takes the rest
  EXPECT_THROW(s->Panels(2), EListError);
  s->DeletePanel(0);
  EXPECT_EQ(s->Panels(0)->Text(), "ready");
}

TEST(ToolBar, LinesUpButtonsAndPaintsTheGradient) {
  auto form = test::ShownForm(400, 200);
  auto* tb = new TToolBar(form.get());
  tb->SetParent(form.get());
  tb->SetHeight(40);
  tb->SetButtonWidth(30);
  tb->SetButtonHeight(28);
  auto* b2 = new TToolButton(form.get());
  b2->SetLeft(100);
  b2->SetParent(tb);
  auto* b1 = new TToolButton(form.get());
  b1->SetLeft(5);
  b1->SetParent(tb);
  auto* speed = new TSpeedButton(form.get());
  speed->SetBounds(200, 0, 40, 40);
  speed->SetParent(tb);
  tb->Realign();
  EXPECT_EQ(b1->BoundsRect(), Rect(0, 0, 30, 28));
  EXPECT_EQ(b2->BoundsRect(), Rect(30, 0, 60, 28));
  EXPECT_EQ(speed->BoundsRect(), Rect(60, 0, 100, 40));  // keeps its own size
  EXPECT_EQ(tb->Buttons(0), b1);

  // Grouped check buttons act as a radio group.
  for (TToolButton* b : {b1, b2}) {
    b->SetStyle(tbsCheck);
    b->SetGrouped(true);
  }
  b1->Click();
  b2->Click();
  EXPECT_FALSE(b1->Down());
  EXPECT_TRUE(b2->Down());

  tb->SetDrawingStyle(tbdsGradient);
  tb->SetGradientStartColor(clMoneyGreen);
  tb->SetGradientEndColor(static_cast<TColor>(RGB(8, 109, 57)));
  speed->SetVisible(false);
  b1->SetVisible(false);
  b2->SetVisible(false);
  TBitmap out;
  tb->PaintTo(out);
  EXPECT_EQ(test::PixelOf(out, 0, 35) & 0xFFFFFF, static_cast<TColor>(clMoneyGreen));
  EXPECT_EQ(test::PixelOf(out, tb->Width() - 1, 35) & 0xFFFFFF, static_cast<TColor>(RGB(8, 109, 57)));
}

TEST(TreeView, NodesDataExpandAndSelection) {
  auto form = test::ShownForm(300, 300);
  auto* tv = new TTreeView(form.get());
  tv->SetParent(form.get());
  tv->SetBounds(10, 10, 200, 200);
  int payload[3] = {1, 2, 3};
  TTreeNodes* n = tv->Items();
  TTreeNode* scanners = n->Add(nullptr, "Scanners");
  TTreeNode* cameras = n->Add(scanners, "Cameras");
  TTreeNode* s1 = n->AddChildObject(scanners, "Flatbed", &payload[0]);
  TTreeNode* s2 = n->AddChildObject(scanners, "Sheet feeder", &payload[1]);
  n->AddChildObject(cameras, "Webcam", &payload[2]);
  EXPECT_EQ(n->Count(), 5);
  EXPECT_EQ(n->Item(2), s2);  // tree order: children before the next root
  EXPECT_EQ(s2->Data(), &payload[1]);
  EXPECT_EQ(s2->Level(), 1);
  EXPECT_EQ(s2->AbsoluteIndex(), 2);
  EXPECT_EQ(tv->VisibleRowCount(), 2);  // collapsed roots
  std::vector<TTreeNode*> changes;
  tv->OnChange = [&](TObject*, TTreeNode* node) { changes.push_back(node); };
  tv->SetSelected(s1);  // selecting shows the node
  EXPECT_TRUE(scanners->Expanded());
  EXPECT_EQ(tv->VisibleRowCount(), 4);
  ASSERT_EQ(changes.size(), 1u);
  // Collapsing the parent moves the selection up to it.
  scanners->Collapse(false);
  EXPECT_EQ(tv->Selected(), scanners);
  // Keys: Right expands, Down moves.
  Flush();
  tv->SetFocus();
  KeyTo(WidgetOf(tv), Qt::Key_Right);
  EXPECT_TRUE(scanners->Expanded());
  KeyTo(WidgetOf(tv), Qt::Key_Down);
  EXPECT_EQ(tv->Selected(), s1);
  // Deleting the selected node clears the selection.
  s1->Delete();
  EXPECT_EQ(tv->Selected(), nullptr);
  EXPECT_EQ(changes.back(), nullptr);
  EXPECT_EQ(n->Count(), 4);
  // A click on a row selects it.
  ClickAt(tv, 60, tv->RowHeight() * 0 + 3);
  EXPECT_EQ(tv->Selected(), scanners);
  n->Clear();
  EXPECT_EQ(n->Count(), 0);
  EXPECT_EQ(tv->Selected(), nullptr);
}

TEST(TreeView, ScrollMessagesMoveTheTopRow) {
  auto form = test::ShownForm(300, 300);
  auto* tv = new TTreeView(form.get());
  tv->SetParent(form.get());
  tv->SetBounds(10, 10, 200, 200);
  for (int i = 0; i < 40; ++i) tv->Items()->Add(nullptr, "Row " + std::to_string(i));
  Flush();
  const int32_t page = std::max(1, tv->ClientHeight() / tv->RowHeight());
  const int32_t last = 40 - page;
  ASSERT_GT(last, page);
  struct Step {
    uint16_t code;
    uint16_t thumb;
    int32_t top;
  };
  const Step steps[] = {
      {SB_LINEDOWN, 0, 1},
      {SB_PAGEDOWN, 0, 1 + page},
      {SB_LINEUP, 0, page},
      {SB_PAGEUP, 0, 0},
      {SB_LINEUP, 0, 0},
      {SB_THUMBTRACK, 7, 7},
      {SB_ENDSCROLL, 0, 7},
      {SB_BOTTOM, 0, last},
      {SB_PAGEDOWN, 0, last},
      {SB_TOP, 0, 0},
      {SB_THUMBPOSITION, 999, last},
  };
  for (const Step& s : steps) {
    tv->Perform(WM_VSCROLL, MAKEWPARAM(s.code, s.thumb), 0);
    EXPECT_EQ(tv->TopRow(), s.top) << "code " << s.code;
  }
}

}  // namespace
}  // namespace plat
