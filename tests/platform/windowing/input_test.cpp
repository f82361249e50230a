/*
 * Sends Qt mouse, wheel and key events to the widgets of controls and checks which handlers run,
 * in what order and with what values. TProbe turns its handler calls into strings, so a test can
 * compare a whole sequence, coordinates included, with one vector. Mouse positions start as screen
 * points from ClientToScreen, which lets a test send an event to the form's widget while aiming at
 * a child or at a point outside it. sendEvent returns after delivery, so expectations may follow
 * each send directly. The popup menu hook and the Shift key state outlive a single event, so tests
 * that set them also reset them.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/windowing/drag.h"
#include "tests/platform/windowing/helpers.h"

namespace plat {
namespace {

using test::Flush;
using test::SendKey;
using test::SendMouse;

// Appends one letter per flag in a fixed order, so equal states give equal text: {ssRight, ssCtrl}
// is "CR". An empty state gives an empty string, which leaves a double or trailing space in the
// log entries.
std::string ShiftText(TShiftState s) {
  std::string r;
  if (s.Contains(ssShift)) r += "S";
  if (s.Contains(ssCtrl)) r += "C";
  if (s.Contains(ssAlt)) r += "A";
  if (s.Contains(ssLeft)) r += "L";
  if (s.Contains(ssRight)) r += "R";
  if (s.Contains(ssDouble)) r += "D";
  return r;
}

// Logs its virtual mouse and key handlers.
class TProbe : public TCustomControl {
 public:
  using TCustomControl::TCustomControl;
  // Entries in call order; tests clear it between phases to compare only the later ones.
  std::vector<std::string> Log;
  // When set, CMWantSpecialKey claims the arrow keys so that they arrive as ordinary key-downs.
  bool WantArrows = false;

 protected:
  // Logs first and then calls the inherited handler, so the entry is there before an OnMouseDown
  // handler does its work. The button is logged as its enum number: 0 for left, 1 for right.
  void MouseDown(TMouseButton B, TShiftState S, int32_t X, int32_t Y) override {
    Log.push_back("down " + std::to_string(B) + " " + ShiftText(S) + " " + std::to_string(X) + "," + std::to_string(Y));
    TCustomControl::MouseDown(B, S, X, Y);
  }
  // Does not call the inherited handler, unlike MouseDown: the log entry is the whole effect.
  void MouseMove(TShiftState S, int32_t X, int32_t Y) override {
    Log.push_back("move " + ShiftText(S) + " " + std::to_string(X) + "," + std::to_string(Y));
  }
  void MouseUp(TMouseButton B, TShiftState S, int32_t X, int32_t Y) override {
    Log.push_back("up " + std::to_string(B) + " " + ShiftText(S) + " " + std::to_string(X) + "," + std::to_string(Y));
  }
  void KeyDown(uint16_t& Key, TShiftState S) override {
    Log.push_back("keydown " + std::to_string(Key) + " " + ShiftText(S));
    TCustomControl::KeyDown(Key, S);
  }
  // Logs the character as a number, so 'a' becomes "char 97" and stays distinct from the key code
  // 65 in the key-down entry.
  void KeyPress(char32_t& Key) override {
    Log.push_back("char " + std::to_string(static_cast<uint32_t>(Key)));
    TCustomControl::KeyPress(Key);
  }
  void KeyUp(uint16_t& Key, TShiftState S) override { Log.push_back("keyup " + std::to_string(Key)); }
  // The four arrow codes are contiguous (37 to 40), so one range check covers them. For other keys
  // Result is left as it came.
  void CMWantSpecialKey(TMessage& M) override {
    if (WantArrows && M.WParam >= VK_LEFT && M.WParam <= VK_DOWN) M.Result = 1;
  }
  void CMMouseEnter(TMessage& M) override {
    Log.push_back("enter");
    TCustomControl::CMMouseEnter(M);
  }
  void CMMouseLeave(TMessage& M) override {
    Log.push_back("leave");
    TCustomControl::CMMouseLeave(M);
  }
};

// Follows one press through a move and a release that both lie outside the control, then one more
// move to show that capture has ended.
TEST(Input, PressMoveReleaseReachesHandlersAndCaptureFollowsOutside) {
  auto form = test::ShownForm(300, 200);
  auto* p = new TProbe(form.get());
  p->SetParent(form.get());
  p->SetBounds(20, 30, 100, 80);
  Flush();
  const TPoint o = p->ClientToScreen(Point(0, 0));
  // Builds screen points relative to the control's client origin, so the numbers in the sends are
  // the ones expected in the log.
  auto at = [&](int x, int y) { return Point(o.X + x, o.Y + y); };

  SendMouse(p, QEvent::MouseButtonPress, at(10, 12), Qt::LeftButton, Qt::LeftButton, Qt::ShiftModifier);
  EXPECT_TRUE(p->MouseCapture());
  EXPECT_TRUE(IsPrimaryMouseButtonDown());
  // The pointer leaves the control: the form's window gets the event, the
  // captured control still hears it in its own coordinates.
  SendMouse(form.get(), QEvent::MouseMove, at(150, -5), Qt::NoButton, Qt::LeftButton);
  // Qt reports the buttons still held after the event, so a release carries NoButton. That is why
  // the "up" entry below has an empty shift state.
  SendMouse(form.get(), QEvent::MouseButtonRelease, at(160, 90), Qt::LeftButton, Qt::NoButton);
  EXPECT_FALSE(p->MouseCapture());
  EXPECT_FALSE(IsPrimaryMouseButtonDown());
  // After the release, moves outside no longer reach the control.
  SendMouse(form.get(), QEvent::MouseMove, at(170, 95), Qt::NoButton, Qt::NoButton);

  // The control is 100 by 80, so 150,-5 and 160,90 are outside it and are still reported relative
  // to its origin. "leave" comes after "up", not when the pointer first crosses the edge, and the
  // last move adds no "move" entry.
  const std::vector<std::string> want = {"enter", "down 0 SL 10,12", "move L 150,-5", "up 0  160,90", "leave"};
  EXPECT_EQ(p->Log, want);
  // The cursor position follows the last event sent, even though no button was down and the probe
  // logged no move for it.
  TPoint cp;
  GetCursorPos(cp);
  EXPECT_EQ(cp, at(170, 95));
}

// Checks how a double click and a right click appear in the shift state, then which control gets
// the wheel.
TEST(Input, DoubleClickRightButtonAndWheel) {
  auto form = test::ShownForm();
  auto* p = new TProbe(form.get());
  p->SetParent(form.get());
  p->SetBounds(0, 0, 100, 100);
  int dbl = 0;
  p->OnDblClick = [&](TObject*) { ++dbl; };
  const TPoint s = p->ClientToScreen(Point(5, 6));
  SendMouse(p, QEvent::MouseButtonPress, s, Qt::LeftButton, Qt::LeftButton);
  SendMouse(p, QEvent::MouseButtonRelease, s, Qt::LeftButton, Qt::NoButton);
  // Qt sends a double-click event in place of the second press, so the control must get its second
  // MouseDown, with ssDouble added, from this event.
  SendMouse(p, QEvent::MouseButtonDblClick, s, Qt::LeftButton, Qt::LeftButton);
  SendMouse(p, QEvent::MouseButtonRelease, s, Qt::LeftButton, Qt::NoButton);
  SendMouse(p, QEvent::MouseButtonPress, s, Qt::RightButton, Qt::RightButton, Qt::ControlModifier);
  SendMouse(p, QEvent::MouseButtonRelease, s, Qt::RightButton, Qt::NoButton);
  EXPECT_EQ(dbl, 1);
  // Keeps only the "down" entries, so the enter and up entries in between don't matter to the
  // comparison.
  std::vector<std::string> downs;
  for (auto& l : p->Log)
    if (l.rfind("down", 0) == 0) downs.push_back(l);
  const std::vector<std::string> want = {"down 0 L 5,6", "down 0 LD 5,6", "down 1 CR 5,6"};
  EXPECT_EQ(downs, want);

  // Wheel: handled by the control, or passed on to the parent.
  int formWheel = 0, ownWheel = 0;
  form->OnMouseWheel = [&](TObject*, TShiftState, int32_t d, TPoint, bool& h) {
    formWheel += d;
    h = true;
  };
  bool handle = true;
  // Reads handle through the reference at each call, so changing the variable later switches
  // between taking the wheel and declining it.
  p->OnMouseWheel = [&](TObject*, TShiftState, int32_t d, TPoint pos, bool& h) {
    ownWheel += d;
    EXPECT_EQ(pos, s);  // screen coordinates
    h = handle;
  };
  QWidget* w = WidgetOf(p);
  // The scroll amount goes in the angle delta and the pixel delta stays empty. Qt counts eighths
  // of a degree, so 120 is one step of a common wheel.
  auto wheel = [&](int delta) {
    QWheelEvent e(w->mapFromGlobal(QPointF(s.X, s.Y)), QPointF(s.X, s.Y), QPoint(), QPoint(0, delta), Qt::NoButton,
                  Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &e);
  };
  wheel(120);
  EXPECT_EQ(ownWheel, 120);
  EXPECT_EQ(formWheel, 0);
  handle = false;
  wheel(-120);
  // 120 - 120 = 0 shows that the control was asked the second time too. Only after it declined did
  // the form get the -120.
  EXPECT_EQ(ownWheel, 0);
  EXPECT_EQ(formWheel, -120);
}

// The events go to the form's widget, and the form has to find the graphic child under the point.
// The child's (3, 4) is (43, 54) in the form's client area.
TEST(Input, GraphicChildrenGetTheirMouseAndCursorIds) {
  auto form = test::ShownForm();
  class TSpot : public TGraphicControl {
   public:
    using TGraphicControl::TGraphicControl;
    std::vector<TPoint> Downs;

   protected:
    void MouseDown(TMouseButton, TShiftState, int32_t X, int32_t Y) override { Downs.push_back(Point(X, Y)); }
  };
  auto* spot = new TSpot(form.get());
  spot->SetParent(form.get());
  spot->SetBounds(40, 50, 20, 20);
  spot->SetCursor(crCross);
  const TPoint s = spot->ClientToScreen(Point(3, 4));
  SendMouse(form.get(), QEvent::MouseMove, s, Qt::NoButton, Qt::NoButton);
  // The child's cursor is applied to the form's widget, because that is the widget under the
  // pointer.
  EXPECT_EQ(WidgetOf(form.get())->cursor().shape(), Qt::CrossCursor);
  SendMouse(form.get(), QEvent::MouseButtonPress, s, Qt::LeftButton, Qt::LeftButton);
  SendMouse(form.get(), QEvent::MouseButtonRelease, s, Qt::LeftButton, Qt::NoButton);
  ASSERT_EQ(spot->Downs.size(), 1u);
  EXPECT_EQ(spot->Downs[0], Point(3, 4));
  EXPECT_EQ(spot->Cursor(), crCross);
}

// Follows keys through the stages in which they can be taken: dialog keys, the form's preview,
// then the focused control. The phases build on each other: focus, key preview and tab order carry
// over from one to the next.
TEST(Input, KeysPreviewDialogKeysAndSpecialKeys) {
  auto form = test::ShownForm();
  auto* a = new TProbe(form.get());
  a->SetParent(form.get());
  a->SetBounds(0, 0, 50, 50);
  a->SetTabStop(true);
  auto* b = new TProbe(form.get());
  b->SetParent(form.get());
  b->SetBounds(60, 0, 50, 50);
  b->SetTabStop(true);
  a->SetFocus();
  EXPECT_TRUE(a->Focused());
  EXPECT_EQ(form->ActiveControl(), a);

  SendKey(a, QEvent::KeyPress, Qt::Key_A, "a", Qt::ShiftModifier);
  SendKey(a, QEvent::KeyRelease, Qt::Key_A, "", Qt::ShiftModifier);
  // The key code and the character come from different parts of the event: 65 from Key_A and 97
  // from the text "a", even with Shift held.
  std::vector<std::string> want = {"keydown 65 S", "char 97", "keyup 65"};
  EXPECT_EQ(a->Log, want);

  // Key preview: the form sees the key first and may swallow it.
  a->Log.clear();
  form->SetKeyPreview(true);
  std::vector<uint16_t> previewed;
  // Key is passed by reference, and setting it to 0 swallows the key. F2 is therefore previewed
  // but never reaches the control, while F3 (114) goes through unchanged.
  form->OnKeyDown = [&](TObject*, uint16_t& Key, TShiftState) {
    previewed.push_back(Key);
    if (Key == VK_F2) Key = 0;
  };
  SendKey(a, QEvent::KeyPress, Qt::Key_F2);
  SendKey(a, QEvent::KeyPress, Qt::Key_F3);
  EXPECT_EQ(previewed, (std::vector<uint16_t>{VK_F2, VK_F3}));
  want = {"keydown 114 "};
  EXPECT_EQ(a->Log, want);

  // Arrows are dialog keys (focus moves) unless the control asks for them.
  a->Log.clear();
  // The empty log shows that the key was used up before a's KeyDown could run.
  SendKey(a, QEvent::KeyPress, Qt::Key_Right);
  EXPECT_TRUE(b->Focused());
  EXPECT_TRUE(a->Log.empty());
  b->WantArrows = true;
  SendKey(b, QEvent::KeyPress, Qt::Key_Left);
  EXPECT_TRUE(b->Focused());
  ASSERT_FALSE(b->Log.empty());
  EXPECT_EQ(b->Log.back(), "keydown 37 ");

  // Tab follows the tab order; Shift+Tab goes back.
  b->SetTabOrder(0);
  // Moving b to position 0 pushed a from 0 to 1, so Tab from b now leads to a.
  EXPECT_EQ(a->TabOrder(), 1);
  SendKey(b, QEvent::KeyPress, Qt::Key_Tab, "\t");
  EXPECT_TRUE(a->Focused());
  // The Shift state is set by hand around the send and must be cleared again, or later input would
  // still see Shift held. Qt reports Shift+Tab as its own key, Key_Backtab.
  SetInputKeyState(VK_SHIFT, true);
  SendKey(a, QEvent::KeyPress, Qt::Key_Backtab, "", Qt::ShiftModifier);
  SetInputKeyState(VK_SHIFT, false);
  EXPECT_TRUE(b->Focused());

  // Escape reaches the controls as a dialog key (a Cancel button takes it).
  class TCancel : public TCustomControl {
   public:
    using TCustomControl::TCustomControl;
    int Taken = 0;

   protected:
    // A Result of 1 marks the key as taken and stops further handling. Other keys leave Result
    // unchanged, so they carry on.
    void CMDialogKey(TMessage& M) override {
      if (M.WParam == VK_ESCAPE) {
        ++Taken;
        M.Result = 1;
      }
    }
  };
  auto* cancel = new TCancel(form.get());
  cancel->SetParent(form.get());
  // Key preview is still on, so entries from earlier keys must go before the check that Escape was
  // not previewed.
  previewed.clear();
  SendKey(b, QEvent::KeyPress, Qt::Key_Escape, "\x1b");
  EXPECT_EQ(cancel->Taken, 1);
  EXPECT_TRUE(previewed.empty());  // taken before it became a key-down
}

// A form that was never shown can't give focus to its controls: CanFocus says so in advance, and
// SetFocus throws.
TEST(Input, FocusInAndOutAndSetFocusNeedsAVisibleForm) {
  TForm hidden(nullptr);
  auto* c = new TProbe(&hidden);
  c->SetParent(&hidden);
  EXPECT_FALSE(c->CanFocus());
  EXPECT_THROW(c->SetFocus(), EInvalidOperation);

  auto form = test::ShownForm();
  auto* a = new TProbe(form.get());
  a->SetParent(form.get());
  auto* b = new TProbe(form.get());
  b->SetParent(form.get());
  std::vector<std::string> order;
  a->OnEnter = [&](TObject*) { order.push_back("enter a"); };
  a->OnExit = [&](TObject*) { order.push_back("exit a"); };
  b->OnEnter = [&](TObject*) { order.push_back("enter b"); };
  a->SetFocus();
  b->SetFocus();
  // The old control hears its exit before the new one hears its enter.
  EXPECT_EQ(order, (std::vector<std::string>{"enter a", "exit a", "enter b"}));
  EXPECT_EQ(GetFocus(), b->Handle());
  b->SetVisible(false);  // focus leaves a hidden control
  EXPECT_EQ(FindFocusedControl(), nullptr);
}

// Runs one drag to a drop and a second one to a cancel with the same handlers, so endTarget and
// the log carry over unless reset.
TEST(Input, DragManagerDropsOnAnAcceptingTarget) {
  auto form = test::ShownForm(400, 200);
  auto* src = new TProbe(form.get());
  src->SetParent(form.get());
  src->SetBounds(0, 0, 100, 100);
  auto* dst = new TProbe(form.get());
  dst->SetParent(form.get());
  dst->SetBounds(200, 0, 100, 100);
  std::vector<std::string> log;
  // Logs the drag state as its number. In the sequences below 0 is entering, 2 is moving and 1 is
  // leaving.
  dst->OnDragOver = [&](TObject*, TObject* Source, int32_t, int32_t, TDragState st, bool& accept) {
    log.push_back("over " + std::to_string(st));
    accept = Source == src;
  };
  dst->OnDragDrop = [&](TObject*, TObject* Source, int32_t X, int32_t Y) {
    log.push_back("drop " + std::to_string(X) + "," + std::to_string(Y));
    EXPECT_EQ(Source, src);
  };
  // A marker that is neither null nor a real object, so a missing OnEndDrag call can't pass for
  // one with no target. It is only compared, never dereferenced.
  TObject* endTarget = reinterpret_cast<TObject*>(1);
  src->OnEndDrag = [&](TObject*, TObject* Target, int32_t, int32_t) { endTarget = Target; };
  // With false the drag waits for movement, here more than 5 pixels, instead of starting at the
  // press. Dragging() is already true while it waits, but there is no drag object yet.
  src->OnMouseDown = [&](TObject*, TMouseButton, TShiftState, int32_t, int32_t) { src->BeginDrag(false, 5); };

  const TPoint start = src->ClientToScreen(Point(10, 10));
  SendMouse(src, QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
  EXPECT_TRUE(src->Dragging());
  EXPECT_EQ(CurrentDragObject(), nullptr);  // not past the threshold yet
  const TPoint over = dst->ClientToScreen(Point(30, 40));
  // The jump from (10,10) to (230,40) in the form's client area is well past the threshold, so
  // this one move both starts the drag and enters dst.
  SendMouse(form.get(), QEvent::MouseMove, over, Qt::NoButton, Qt::LeftButton);
  ASSERT_NE(CurrentDragObject(), nullptr);
  EXPECT_EQ(Screen->Cursor(), crDrag);
  SendMouse(form.get(), QEvent::MouseMove, Point(over.X + 1, over.Y), Qt::NoButton, Qt::LeftButton);
  SendMouse(form.get(), QEvent::MouseButtonRelease, Point(over.X + 1, over.Y), Qt::LeftButton, Qt::NoButton);
  EXPECT_FALSE(src->Dragging());
  EXPECT_EQ(endTarget, dst);
  EXPECT_EQ(Screen->Cursor(), crDefault);
  // Enter, move (twice: the release moves too), then the drop.
  EXPECT_EQ(log, (std::vector<std::string>{"over 0", "over 2", "over 2", "drop 31,40"}));

  // Escape cancels: the source hears the end with no target.
  log.clear();
  SendMouse(src, QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
  SendMouse(form.get(), QEvent::MouseMove, over, Qt::NoButton, Qt::LeftButton);
  SendKey(form.get(), QEvent::KeyPress, Qt::Key_Escape, "\x1b");
  EXPECT_FALSE(src->Dragging());
  EXPECT_EQ(endTarget, nullptr);
  // The button comes up after the cancel and must not drop anything: the log ends with "over 1",
  // the leave.
  SendMouse(form.get(), QEvent::MouseButtonRelease, over, Qt::LeftButton, Qt::NoButton);
  EXPECT_EQ(log, (std::vector<std::string>{"over 0", "over 1"}));
}

// A shortcut is one number holding a key code and modifier flags. The checks build one, split one,
// and read shift states from key and mouse message data.
TEST(Input, ShortcutsAndKeyData) {
  EXPECT_EQ(ShortCut('O', {ssCtrl}), scCtrl | 'O');
  uint16_t key = 0;
  TShiftState s;
  ShortCutToKey(scShift | scAlt | VK_F3, key, s);
  EXPECT_EQ(key, VK_F3);
  EXPECT_TRUE(s == (TShiftState{ssShift, ssAlt}));
  EXPECT_TRUE(KeyDataToShiftState(static_cast<LPARAM>(KF_ALTDOWN_BIT)).Contains(ssAlt));
  EXPECT_TRUE(KeysToShiftState(MK_LBUTTON | MK_CONTROL) == (TShiftState{ssLeft, ssCtrl}));
}

}  // namespace
}  // namespace plat

namespace plat {
namespace {

// The clicked control has no menu, so the request climbs to the form. The hook gets the form,
// whose menu it is, not the control that was clicked.
TEST(Input, RightClickAsksForThePopupMenuUpTheParents) {
  auto form = test::ShownForm();
  auto* c = new TProbe(form.get());
  c->SetParent(form.get());
  c->SetBounds(0, 0, 50, 50);
  // A plain component is enough here, since the hook only records the pointer and shows nothing.
  TComponent menu(nullptr);
  std::vector<std::pair<TComponent*, TControl*>> shown;
  SetPopupMenuHook([&](TComponent* m, TControl* ctl, const TPoint&) { shown.emplace_back(m, ctl); });
  form->SetPopupMenu(&menu);  // the control has none: the form's is used
  const TPoint s = c->ClientToScreen(Point(5, 5));
  test::SendMouse(c, QEvent::MouseButtonPress, s, Qt::RightButton, Qt::RightButton);
  test::SendMouse(c, QEvent::MouseButtonRelease, s, Qt::RightButton, Qt::NoButton);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].first, &menu);
  EXPECT_EQ(shown[0].second, form.get());
  // The menu is declared after the form and so is destroyed before it; the form has to let go of
  // it first. The hook captures locals by reference and must not outlive them either.
  form->SetPopupMenu(nullptr);
  SetPopupMenuHook(nullptr);
}

// One handler serves all phases: handle decides whether it claims the request, and asked grows by
// one with each request to the control.
TEST(Input, ContextPopupEventComesFirstAndMayKeepTheMenuAway) {
  auto form = test::ShownForm();
  auto* c = new TProbe(form.get());
  c->SetParent(form.get());
  c->SetBounds(10, 20, 50, 50);
  TComponent menu(nullptr);
  std::vector<TControl*> shown;
  SetPopupMenuHook([&](TComponent*, TControl* ctl, const TPoint&) { shown.push_back(ctl); });
  c->SetPopupMenu(&menu);
  std::vector<TPoint> asked;
  bool handle = true;
  c->OnContextPopup = [&](TObject* sender, TPoint p, bool& handled) {
    EXPECT_EQ(sender, c);
    asked.push_back(p);
    handled = handle;
  };
  bool formAsked = false;
  form->OnContextPopup = [&](TObject*, TPoint, bool&) { formAsked = true; };
  const TPoint s = c->ClientToScreen(Point(7, 9));
  auto rightClick = [&] {
    test::SendMouse(c, QEvent::MouseButtonPress, s, Qt::RightButton, Qt::RightButton);
    test::SendMouse(c, QEvent::MouseButtonRelease, s, Qt::RightButton, Qt::NoButton);
  };
  // Handled: no menu, and the parent hears nothing.
  rightClick();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0], Point(7, 9));  // client coordinates
  EXPECT_TRUE(shown.empty());
  EXPECT_FALSE(formAsked);
  // Not handled: the control's menu shows.
  handle = false;
  rightClick();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], c);
  // From the keyboard the point is (-1, -1).
  c->Perform(WM_CONTEXTMENU, 0, PointToLParam(-1, -1));
  // Two right clicks came before, so the keyboard request is the third entry, at index 2.
  ASSERT_EQ(asked.size(), 3u);
  EXPECT_EQ(asked[2], Point(-1, -1));
  // Without a menu of its own the request goes on to the parent, whose
  // event is raised in turn.
  c->SetPopupMenu(nullptr);
  rightClick();
  EXPECT_TRUE(formAsked);
  SetPopupMenuHook(nullptr);
}

TEST(Input, FocusChangesAreBroadcastToTheFormsControls) {
  auto form = test::ShownForm();
  class TListener : public TCustomControl {
   public:
    using TCustomControl::TCustomControl;
    std::vector<LPARAM> Seen;

   protected:
    // LParam carries the control that gained focus, as a pointer value.
    void CMFocusChanged(TMessage& M) override { Seen.push_back(M.LParam); }
  };
  auto* panel = new TCustomControl(form.get());
  panel->SetParent(form.get());
  auto* l = new TListener(form.get());
  // Sits inside a panel rather than directly on the form, so the broadcast must go down through
  // nested controls to reach it.
  l->SetParent(panel);
  auto* a = new TProbe(form.get());
  a->SetParent(form.get());
  a->SetFocus();
  ASSERT_FALSE(l->Seen.empty());
  EXPECT_EQ(l->Seen.back(), reinterpret_cast<LPARAM>(a));
}

}  // namespace
}  // namespace plat

namespace plat {
namespace {

// The control is destroyed while its own mouse release is still being delivered, so the code that
// raised the click must not touch it afterwards.
TEST(Input, AControlMayFreeItselfFromItsClick) {
  auto form = test::ShownForm();
  auto* c = new TProbe(form.get());
  c->SetParent(form.get());
  c->SetBounds(0, 0, 40, 40);
  bool clicked = false;
  c->OnClick = [&](TObject* s) {
    clicked = true;
    delete static_cast<TControl*>(s);
  };
  const TPoint p = c->ClientToScreen(Point(4, 4));
  test::SendMouse(c, QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton);
  test::SendMouse(c, QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton);
  EXPECT_TRUE(clicked);
  EXPECT_EQ(form->ControlCount(), 0);
  // Runs events that may still be queued, now that the control they were meant for is gone.
  test::Flush();
}

}  // namespace
}  // namespace plat

namespace plat {
namespace {

TEST(Input, AcceleratorsReachTheFormsControlsAsDialogChars) {
  auto form = test::ShownForm();
  class TAccel : public TCustomControl {
   public:
    using TCustomControl::TCustomControl;
    std::vector<std::pair<char32_t, bool>> Seen;

   protected:
    // Takes only 'f' and lets other characters pass. Alt is read from the key data in LParam, so a
    // plain letter and an accelerator can be told apart.
    void CMDialogChar(TMessage& M) override {
      const bool alt = KeyDataToShiftState(M.LParam).Contains(ssAlt);
      Seen.emplace_back(static_cast<char32_t>(M.WParam), alt);
      M.Result = M.WParam == U'f' ? 1 : 0;
    }
  };
  auto* accel = new TAccel(form.get());
  accel->SetParent(form.get());
  auto* edit = new TProbe(form.get());
  edit->SetParent(form.get());
  edit->SetFocus();
  test::SendKey(edit, QEvent::KeyPress, Qt::Key_F, "f", Qt::AltModifier);
  test::SendKey(edit, QEvent::KeyPress, Qt::Key_G, "g");
  // The plain 'g' was offered as well, without Alt, although the focus was on another control.
  ASSERT_EQ(accel->Seen.size(), 2u);
  EXPECT_EQ(accel->Seen[0], std::make_pair(U'f', true));
  EXPECT_EQ(accel->Seen[1], std::make_pair(U'g', false));
  // The accelerator was taken; the plain character still reached the control.
  EXPECT_EQ(edit->Log.back(), "char 103");
}

}  // namespace
}  // namespace plat
