// The memo editor's keys: typing through window messages, insert and
// overwrite, deleting, moving over words and lines with and without Shift,
// and the Ctrl shortcuts.
#include <gtest/gtest.h>

#include <memory>

#include "imaging/model/iecanvas.h"
#include "imaging/vector/textcontrol.h"
#include "imaging/vector/vectorunit.h"
#include "platform/graphics/bitmap.h"
#include "platform/windowing/keys.h"
#include "platform/windowing/messages.h"

using namespace ie;
using namespace plat;

namespace {

// The vector unit's start-up makes the memo shortcuts.
const bool kUnitStarted = (IEInitVectorUnit(), true);

class Editor : public TIETextControl {
 public:
  Editor() : TIETextControl(nullptr) {
    DefaultFont()->SetName("DejaVu Sans");
    DefaultFont()->SetHeight(-12);
    LendText("", {}, {});
    Init();
  }
  void Key(uint16_t k, TShiftState s = {}) {
    KeyDown(k, s);
    Layout();
  }
  void Type(const std::string& s) {
    for (char ch : s) {
      char32_t c = static_cast<unsigned char>(ch);
      KeyPress(c);
    }
    Layout();
  }
  // Lays the text out in a 60-pixel-wide box, as a paint would.
  void Layout() {
    TBitmap b;
    b.SetSize(80, 200);
    TIECanvas c(b.Canvas(), false, false);
    PaintTo(&c, 0, 0, 60, 200);
  }
};

}  // namespace

TEST(TextKeys, TypingThroughMessagesInsertsAndOverwrites) {
  Editor e;
  for (char ch : std::string("abc")) e.Perform(WM_CHAR, static_cast<WPARAM>(ch), 0);
  EXPECT_EQ(e.Text(), "abc");
  e.Type("\x01\x7f");  // control characters insert nothing
  EXPECT_EQ(e.Text(), "abc");
  e.Key(VK_LEFT);
  e.Key(VK_LEFT);
  e.Key(VK_INSERT);
  e.Type("X");
  EXPECT_EQ(e.Text(), "aXc");
  e.Key(VK_INSERT);
  e.Type("Y");
  EXPECT_EQ(e.Text(), "aXYc");
  e.Key(VK_BACK);
  e.Key(VK_DELETE);
  EXPECT_EQ(e.Text(), "aX");
  e.Key(VK_HOME, {ssCtrl});
  e.Key(VK_BACK);  // nothing before the start
  e.Key(VK_END, {ssCtrl});
  e.Key(VK_DELETE);  // nothing after the end
  EXPECT_EQ(e.Text(), "aX");
  e.Key(VK_RETURN);
  e.Type("z");
  EXPECT_EQ(e.Text(), "aX\nz");
}

TEST(TextKeys, ShiftMovesSelectAndTypingReplaces) {
  Editor e;
  e.Type("one two three");
  e.Key(VK_HOME, {ssCtrl});
  e.Key(VK_RIGHT, {ssCtrl});
  EXPECT_EQ(e.InsertPos(), 3);
  e.Key(VK_RIGHT, {ssShift});
  e.Key(VK_RIGHT, {ssShift, ssCtrl});
  EXPECT_EQ(e.SelStart(), 3);
  EXPECT_EQ(e.SelStop(), 7);
  e.Key(VK_LEFT, {ssShift});
  EXPECT_EQ(e.SelStop(), 6);
  e.Type("-");
  EXPECT_EQ(e.Text(), "one-o three");
  e.Key(VK_LEFT, {ssCtrl});
  EXPECT_EQ(e.InsertPos(), 0);
  EXPECT_EQ(e.SelStart(), e.SelStop());
}

TEST(TextKeys, LineKeysFollowTheLayout) {
  Editor e;
  // Wrapped in the 60-pixel box: several lines.
  e.Type("aaaa bbbb cccc dddd");
  e.Key(VK_HOME, {ssCtrl});
  const int y0 = e.PosY(0);
  e.Key(VK_DOWN);
  EXPECT_GT(e.PosY(e.InsertPos()), y0);
  const int second = e.InsertPos();
  e.Key(VK_END);
  EXPECT_EQ(e.PosY(e.InsertPos()), e.PosY(second));
  EXPECT_GT(e.InsertPos(), second);
  e.Key(VK_HOME);
  EXPECT_EQ(e.InsertPos(), second);
  e.Key(VK_UP);
  EXPECT_EQ(e.InsertPos(), 0);
  e.Key(VK_UP);  // the first line has nothing above it
  EXPECT_EQ(e.InsertPos(), 0);
}

TEST(TextKeys, CtrlShortcutsFormatAndAlign) {
  Editor e;
  e.Type("ab");
  e.Key(VK_LEFT, {ssShift});
  e.Key('B', {ssCtrl});
  e.Key('E', {ssCtrl});
  const auto& f = e.TextFormat();
  const auto& r = e.TextFormatRef();
  EXPECT_EQ(f[r[0]].style, 0);
  EXPECT_EQ(f[r[1]].style, 1 << fsBold);
  EXPECT_EQ(f[r[0]].align, iejCenter);
  EXPECT_EQ(f[r[1]].align, iejCenter);
  // Ctrl with another modifier is no shortcut.
  e.Key('B', {ssCtrl, ssAlt});
  EXPECT_EQ(e.TextFormat()[e.TextFormatRef()[1]].style, 1 << fsBold);
  // Cut and paste through the clipboard keep the format.
  e.Key('X', {ssCtrl});
  EXPECT_EQ(e.Text(), "a");
  e.Key(VK_HOME, {ssCtrl});
  e.Key('V', {ssCtrl});
  EXPECT_EQ(e.Text(), "ba");
  EXPECT_EQ(e.TextFormat()[e.TextFormatRef()[0]].style, 1 << fsBold);
}

TEST(TextKeys, EditorsKeepTabAndTheNavigationKeys) {
  struct Edit : TIEEdit {
    using TIEEdit::KeyPress;
    using TIEEdit::TIEEdit;
  } edit(nullptr);
  // Tab typed into the one-line editor is swallowed; other characters pass.
  char32_t tab = 9, a = 'a';
  edit.KeyPress(tab);
  edit.KeyPress(a);
  EXPECT_EQ(tab, 0u);
  EXPECT_EQ(a, U'a');
  Editor memo;
  for (WPARAM k : {WPARAM{VK_TAB}, WPARAM{VK_LEFT}, WPARAM{VK_PRIOR}, WPARAM{VK_DOWN}}) {
    EXPECT_EQ(edit.Perform(CM_WANTSPECIALKEY, k, 0), 1) << k;
    EXPECT_EQ(memo.Perform(CM_WANTSPECIALKEY, k, 0), 1) << k;
  }
  EXPECT_EQ(memo.Perform(CM_WANTSPECIALKEY, VK_F5, 0), 0);
  // The wanted keys reach OnKeyUp.
  int ups = 0;
  memo.OnKeyUp = [&](TObject*, uint16_t&, TShiftState) { ++ups; };
  memo.Perform(CM_WANTSPECIALKEY, VK_TAB, 0);
  memo.Perform(CM_WANTSPECIALKEY, VK_F5, 0);
  EXPECT_EQ(ups, 1);
}
