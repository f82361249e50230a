/*
 * Tests the scroll bars that belong to a window: the client space they take, the range and
 * position rules, and the messages that user actions produce. TScrolled records the size and
 * vertical scroll messages it receives. The tests drive the bars through the handle-based
 * functions, through the control's own methods, or through the underlying QScrollBar, then compare
 * the records with the state read back.
 */
#include <gtest/gtest.h>

#include <QScrollBar>
#include <vector>

#include "tests/platform/windowing/helpers.h"

namespace plat {
namespace {

class TScrolled : public TCustomControl {
 public:
  using TCustomControl::TCustomControl;
  std::vector<TSize> Sizes;  // client sizes seen by WM_SIZE
  std::vector<std::pair<uint16_t, uint16_t>> VScrolls;

 protected:
  void WMSize(TMessage& M) override {
    // Recorded before the inherited handler runs, so the client size must already be the new one
    // when the message arrives.
    Sizes.push_back(TSize{ClientWidth(), ClientHeight()});
    TCustomControl::WMSize(M);
  }
  // The low word is the scroll code and the high word the position, which limits it to 16 bits.
  // The inherited handler is not called and no position is set, so the bar has to stay where it
  // was.
  void WMVScroll(TMessage& M) override { VScrolls.emplace_back(M.WParamLo(), M.WParamHi()); }
};

TEST(ScrollBars, ShowingABarShrinksTheClientSizeAtOnce) {
  auto form = test::ShownForm();
  auto* c = new TScrolled(form.get());
  c->SetParent(form.get());
  c->SetBorderStyle(bsSingle);  // 2-pixel sunken frame (Ctl3D)
  c->SetBounds(0, 0, 200, 100);
  const int32_t ext = GetSystemMetrics(SM_CXVSCROLL);
  // The frame takes 2 pixels on each side: 200 - 4 = 196 across and, below, 100 - 4 = 96 down.
  EXPECT_EQ(c->ClientWidth(), 196);
  c->Sizes.clear();

  EXPECT_TRUE(ShowScrollBar(c->Handle(), SB_VERT, true));
  // A vertical bar takes width and leaves the height alone.
  EXPECT_EQ(c->ClientWidth(), 196 - ext);
  EXPECT_EQ(c->ClientHeight(), 96);
  ASSERT_EQ(c->Sizes.size(), 1u);  // WM_SIZE came before ShowScrollBar returned
  EXPECT_EQ(c->Sizes[0].cx, 196 - ext);

  ShowScrollBar(c->Handle(), SB_BOTH, true);
  EXPECT_EQ(c->ClientHeight(), 96 - ext);
  ShowScrollBar(c->Handle(), SB_BOTH, false);
  EXPECT_EQ(c->ClientWidth(), 196);
  EXPECT_EQ(c->ClientHeight(), 96);

  // A re-created window keeps its bars.
  ShowScrollBar(c->Handle(), SB_VERT, true);
  c->SetBorderStyle(bsNone);
  EXPECT_TRUE(c->ScrollBarVisible(SB_VERT));
  // Without the frame the client width is the full 200 less the bar.
  EXPECT_EQ(c->ClientWidth(), 200 - ext);
  int bars = 0;
  // Counts the bars left among the widget's children. A bar surviving from the previous window
  // next to the new one would give 2.
  for (QObject* o : WidgetOf(c)->children())
    if (auto* b = qobject_cast<QScrollBar*>(o); b && b->isVisibleTo(WidgetOf(c))) ++bars;
  EXPECT_EQ(bars, 1);
}

TEST(ScrollBars, InfoRangePagePositionAndVisibility) {
  auto form = test::ShownForm();
  auto* c = new TScrolled(form.get());
  c->SetParent(form.get());
  c->SetBounds(0, 0, 200, 100);
  const HWND h = c->Handle();

  TScrollInfo si;
  si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
  si.nMin = 0;
  si.nMax = 65535;
  si.nPage = 1000;
  si.nPos = 70000;  // beyond the last page: clamped
  // The highest position is nMax - nPage + 1 = 64536, where the last page ends exactly at nMax.
  // The call returns the position after clamping, not the requested 70000.
  EXPECT_EQ(SetScrollInfo(h, SB_HORZ, si, true), 65535 - 1000 + 1);
  EXPECT_TRUE(c->ScrollBarVisible(SB_HORZ));

  struct Case {
    int32_t pos, want;
  } cases[] = {{-5, 0}, {0, 0}, {100, 100}, {64536, 64536}, {64537, 64536}};
  for (const Case& k : cases) {
    SetScrollPos(h, SB_HORZ, k.pos, true);
    EXPECT_EQ(GetScrollPos(h, SB_HORZ), k.want) << k.pos;
  }

  // Content that fits hides the bar, unless asked to disable it instead.
  si.fMask = SIF_RANGE | SIF_PAGE;
  // The range 0 to 99 holds 100 units and the page covers all of them, so the highest position is
  // 99 - 100 + 1 = 0 and there is nothing to scroll.
  si.nMax = 99;
  si.nPage = 100;
  SetScrollInfo(h, SB_HORZ, si, true);
  EXPECT_FALSE(c->ScrollBarVisible(SB_HORZ));
  // Shown by hand first, so the next call has a visible bar that it must leave in place.
  ShowScrollBar(h, SB_HORZ, true);
  si.fMask |= SIF_DISABLENOSCROLL;
  SetScrollInfo(h, SB_HORZ, si, true);
  EXPECT_TRUE(c->ScrollBarVisible(SB_HORZ));

  TScrollInfo got;
  ASSERT_TRUE(GetScrollInfo(h, SB_HORZ, got));
  EXPECT_EQ(got.nMax, 99);
  EXPECT_EQ(got.nPage, 100u);
  // SB_CTL names neither of the window's own bars, so the query fails. A zero handle likewise
  // makes SetScrollInfo return 0.
  EXPECT_FALSE(GetScrollInfo(h, SB_CTL, got));
  EXPECT_EQ(SetScrollInfo(0, SB_HORZ, si, true), 0);
}

TEST(ScrollBars, UserActionsArriveAsScrollCodes) {
  auto form = test::ShownForm();
  auto* c = new TScrolled(form.get());
  c->SetParent(form.get());
  c->SetBounds(0, 0, 200, 100);
  TScrollInfo si;
  si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
  si.nMax = 1000;
  si.nPage = 100;
  si.nPos = 50;
  c->SetScrollInfo(SB_VERT, si, true);
  QScrollBar* bar = nullptr;
  // Finds the Qt bar by orientation, as the widget may hold a horizontal one too.
  for (QObject* o : WidgetOf(c)->children())
    if (auto* b = qobject_cast<QScrollBar*>(o); b && b->orientation() == Qt::Vertical) bar = b;
  ASSERT_NE(bar, nullptr);
  bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  bar->triggerAction(QAbstractSlider::SliderPageStepSub);
  bar->triggerAction(QAbstractSlider::SliderToMaximum);
  // These codes carry no position, so the high word is 0.
  const std::vector<std::pair<uint16_t, uint16_t>> want = {{SB_LINEDOWN, 0}, {SB_PAGEUP, 0}, {SB_BOTTOM, 0}};
  EXPECT_EQ(c->VScrolls, want);
  // The bar does not move by itself: the control sets the position.
  EXPECT_EQ(bar->value(), 50);
  EXPECT_EQ(GetScrollPos(c->Handle(), SB_VERT), 50);

  // Dragging the thumb: track positions, then the final position and the end.
  c->VScrolls.clear();
  bar->setSliderDown(true);
  bar->setSliderPosition(300);
  bar->setSliderDown(false);
  const std::vector<std::pair<uint16_t, uint16_t>> drag = {
      {SB_THUMBTRACK, 300}, {SB_THUMBPOSITION, 300}, {SB_ENDSCROLL, 0}};
  EXPECT_EQ(c->VScrolls, drag);
  TScrollInfo info;
  c->GetScrollInfo(SB_VERT, info);
  // The last dragged position stays readable after release, while the real position is still 50.
  EXPECT_EQ(info.nTrackPos, 300);
  EXPECT_EQ(bar->value(), 50);  // the control did not move it: the thumb returns
}

}  // namespace
}  // namespace plat
