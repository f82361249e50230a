// Scroll bars, and controls freed by their own handlers.
#include <gtest/gtest.h>

#include <vector>

#include "platform/services/buttons.h"
#include "platform/services/stdctrls.h"
#include "tests/platform/controls/controls_helpers.h"

namespace plat {
namespace {

using test::ClickAt;
using test::Flush;
using test::KeyTo;

TEST(ScrollBar, ThumbDragReportsTrackPositionAndEnd) {
  auto form = test::ShownForm(300, 100);
  auto* sb = new TScrollBar(form.get());
  sb->SetParent(form.get());
  sb->SetBounds(10, 10, 217, 17);
  sb->SetParams(0, 0, 100);
  sb->SetLargeChange(10);
  std::vector<TScrollCode> codes;
  sb->OnScroll = [&](TObject*, TScrollCode c, int32_t& pos) {
    codes.push_back(c);
    if (c == scPageDown) pos += 1;  // the handler may move the target
  };
  Flush();
  const TRect t = sb->ThumbRect();
  const TPoint from = sb->ClientToScreen(Point(t.Left + 2, 8));
  const TPoint to = sb->ClientToScreen(Point(t.Left + 2 + (sb->Width() - 2 * 17 - t.Width()), 8));
  test::SendMouse(sb, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
  test::SendMouse(sb, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
  test::SendMouse(sb, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
  Flush();
  EXPECT_EQ(sb->Position(), 100);
  ASSERT_EQ(codes.size(), 3u);
  EXPECT_EQ(codes[0], scTrack);
  EXPECT_EQ(codes[1], scPosition);
  EXPECT_EQ(codes[2], scEndScroll);
  sb->SetPosition(0);
  codes.clear();
  // A click in the track after the thumb pages down.
  ClickAt(sb, sb->Width() - 30, 8);
  EXPECT_EQ(sb->Position(), 11);
  EXPECT_EQ(codes.front(), scPageDown);
  // A page keeps the last position reachable.
  sb->SetPageSize(20);
  sb->SetPosition(100);
  EXPECT_EQ(sb->Position(), 81);
  EXPECT_THROW(sb->SetParams(0, 10, 5), EInvalidOperation);
}

TEST(FreedInHandler, ButtonsAndListsSurviveTheirHandlerFreeingThem) {
  auto form = test::ShownForm();
  auto* b = new TButton(form.get());
  b->SetParent(form.get());
  b->SetBounds(10, 10, 75, 25);
  b->OnClick = [b](TObject*) { delete b; };
  auto* s = new TSpeedButton(form.get());
  s->SetParent(form.get());
  s->SetBounds(100, 10, 23, 22);
  s->OnClick = [s](TObject*) { delete s; };
  auto* lb = new TListBox(form.get());
  lb->SetParent(form.get());
  lb->SetBounds(10, 50, 100, 80);
  lb->Items()->Add("one");
  lb->OnClick = [lb](TObject*) { delete lb; };
  Flush();
  ClickAt(b, 5, 5);
  ClickAt(s, 5, 5);
  ClickAt(lb, 5, 5);
  EXPECT_EQ(form->ControlCount(), 0);
  // A check box freed from OnClick by a key.
  auto* cb = new TCheckBox(form.get());
  cb->SetParent(form.get());
  cb->SetBounds(10, 10, 100, 20);
  cb->OnClick = [cb](TObject*) { delete cb; };
  Flush();
  cb->SetFocus();
  KeyTo(WidgetOf(form.get()), Qt::Key_Space, " ");
  EXPECT_EQ(form->ControlCount(), 0);
  // An edit box freed by OnChange while the user types into it.
  auto* e = new TEdit(form.get());
  e->SetParent(form.get());
  e->SetBounds(10, 10, 100, 21);
  e->OnChange = [e](TObject*) { delete e; };
  Flush();
  e->SetFocus();
  KeyTo(test::LineOf(e), Qt::Key_A, "a");
  Flush();
  EXPECT_EQ(form->ControlCount(), 0);
}

}  // namespace
}  // namespace plat
