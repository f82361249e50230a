/*
 * Sends key and mouse events to shown forms and checks which menu item's OnClick runs, then covers
 * the menu bar's effect on form height, edits to the item tree, and shortcut text. The keyboard
 * tests share MenuForm, whose handlers count clicks per item: a test sets the focus, sends a key
 * to the form's widget or the edit's line widget, and reads the counts. The other tests build
 * their own menus, and the radio and shortcut text tests need no form.
 */
#include "platform/services/menus.h"

#include <gtest/gtest.h>

#include <QTimer>

#include "platform/services/stdctrls.h"
#include "tests/platform/controls/controls_helpers.h"

namespace plat {
namespace {

using test::Flush;
using test::KeyTo;
using test::LineOf;

// Owner and Parent play separate roles: Owner is the component the item is constructed with,
// Parent the item whose list it joins. The default SC of 0 means no shortcut.
TMenuItem* Item(TComponent* Owner, TMenuItem* Parent, const std::string& Caption, TShortCut SC = 0) {
  auto* i = new TMenuItem(Owner);
  i->SetCaption(Caption);
  i->SetShortCut(SC);
  Parent->Add(i);
  return i;
}

// A shown form with a main menu: File (Open Ctrl+O, -, Exit) and Retouch
// (Haircut F3, Blur Ctrl+B), an edit box and a button.
struct MenuForm {
  // Members initialize in declaration order, and each initializer uses earlier ones: Form before
  // Menu, File before Open, Retouch before Haircut. Moving a line up would pass an uninitialized
  // pointer.
  std::unique_ptr<TForm> Form = test::ShownForm(400, 300);
  TMainMenu* Menu = new TMainMenu(Form.get());
  TMenuItem* File = Item(Form.get(), Menu->Items(), "&File");
  TMenuItem* Open = Item(Form.get(), File, "&Open Photo", TextToShortCut("Ctrl+O"));
  TMenuItem* Line = Item(Form.get(), File, "-");
  TMenuItem* Exit = Item(Form.get(), File, "E&xit", TextToShortCut("Ctrl+X"));
  TMenuItem* Retouch = Item(Form.get(), Menu->Items(), "&Retouch");
  TMenuItem* Haircut = Item(Form.get(), Retouch, "&Haircut", ShortCut(VK_F3, {}));
  TMenuItem* Blur = Item(Form.get(), Retouch, "&Blur", TextToShortCut("Ctrl+B"));
  TEdit* Edit = new TEdit(Form.get());
  TButton* Button = new TButton(Form.get());
  // Reading a missing key inserts 0, so a test can expect 0 for an item that was never clicked.
  std::map<TMenuItem*, int> Clicks;

  MenuForm() {
    SetFormMenu(Form.get(), Menu);
    Edit->SetParent(Form.get());
    Edit->SetBounds(10, 40, 120, 21);
    Button->SetParent(Form.get());
    Button->SetBounds(10, 80, 75, 25);
    // The handlers capture this, so a MenuForm has to stay at the address where it was built.
    for (TMenuItem* i : {Open, Exit, Haircut, Blur}) i->OnClick = [this, i](TObject*) { ++Clicks[i]; };
    Flush();
  }
};

TEST(Menus, ShortcutOnTheFormReachesItsItem) {
  MenuForm m;
  // With the button focused, no text field competes for the keys.
  m.Button->SetFocus();
  KeyTo(WidgetOf(m.Form.get()), Qt::Key_O, "\x0f", Qt::ControlModifier);
  EXPECT_EQ(m.Clicks[m.Open], 1);
  KeyTo(WidgetOf(m.Form.get()), Qt::Key_F3);
  EXPECT_EQ(m.Clicks[m.Haircut], 1);
  EXPECT_EQ(m.Clicks[m.Exit], 0);
  EXPECT_EQ(m.Clicks[m.Blur], 0);
}

TEST(Menus, ShortcutsFromATextFieldExceptEditingKeys) {
  MenuForm m;
  m.Edit->SetFocus();
  QLineEdit* line = LineOf(m.Edit);
  ASSERT_NE(line, nullptr);
  KeyTo(line, Qt::Key_O, "\x0f", Qt::ControlModifier);
  KeyTo(line, Qt::Key_F3);
  EXPECT_EQ(m.Clicks[m.Open], 1);
  EXPECT_EQ(m.Clicks[m.Haircut], 1);
  // Ctrl+X cuts inside the field instead of leaving the program.
  KeyTo(line, Qt::Key_X, "\x18", Qt::ControlModifier);
  EXPECT_EQ(m.Clicks[m.Exit], 0);
}

TEST(Menus, DisablingASubmenuDisablesItsItems) {
  MenuForm m;
  // Only the parent is disabled, yet both items below it must stop answering their shortcuts.
  m.Retouch->SetEnabled(false);
  EXPECT_FALSE(m.Haircut->EnabledInTree());
  EXPECT_TRUE(m.Haircut->Enabled());  // its own flag is untouched
  m.Button->SetFocus();
  KeyTo(WidgetOf(m.Form.get()), Qt::Key_F3);
  KeyTo(WidgetOf(m.Form.get()), Qt::Key_B, "\x02", Qt::ControlModifier);
  EXPECT_EQ(m.Clicks[m.Haircut], 0);
  EXPECT_EQ(m.Clicks[m.Blur], 0);
  EXPECT_FALSE(m.Menu->IsShortCut(ShortCut(VK_F3, {})));
  // Haircut's own flag stayed set throughout, so enabling Retouch is enough for the next F3 to
  // count.
  m.Retouch->SetEnabled(true);
  KeyTo(WidgetOf(m.Form.get()), Qt::Key_F3);
  EXPECT_EQ(m.Clicks[m.Haircut], 1);
  // A disabled item alone.
  m.Open->SetEnabled(false);
  EXPECT_FALSE(m.Menu->IsShortCut(TextToShortCut("Ctrl+O")));
  EXPECT_EQ(m.Clicks[m.Open], 0);
}

TEST(Menus, PopupMenuShortcutsOfTheFocusedControlComeFirst) {
  MenuForm m;
  TPopupMenu popup(nullptr);
  // Takes the same F3 as Haircut, so the focused control decides which of the two runs.
  auto* mine = Item(&popup, popup.Items(), "Mine", ShortCut(VK_F3, {}));
  int mineClicks = 0;
  mine->OnClick = [&](TObject*) { ++mineClicks; };
  m.Button->SetPopupMenu(&popup);
  m.Button->SetFocus();
  KeyTo(WidgetOf(m.Form.get()), Qt::Key_F3);
  EXPECT_EQ(mineClicks, 1);
  EXPECT_EQ(m.Clicks[m.Haircut], 0);
  // The edit has no popup menu of its own, so the same key now reaches the main menu.
  m.Edit->SetFocus();
  KeyTo(LineOf(m.Edit), Qt::Key_F3);
  EXPECT_EQ(m.Clicks[m.Haircut], 1);
  // popup is declared after m and destroyed before it, so the button must let go of it here.
  m.Button->SetPopupMenu(nullptr);
}

TEST(Menus, MenuBarTakesBandAtTopOfForm) {
  auto form = test::ShownForm(300, 200);
  const int32_t before = form->ClientHeight();
  // Lives on the stack although form is its owner; declared later, it is destroyed first and is
  // gone before form frees what it owns.
  TMainMenu menu(form.get());
  Item(form.get(), menu.Items(), "&File");
  SetFormMenu(form.get(), &menu);
  EXPECT_EQ(FormMenu(form.get()), &menu);
  EXPECT_GT(menu.BarHeight(), 0);
  EXPECT_EQ(form->ClientHeight(), before + menu.BarHeight());
  SetFormMenu(form.get(), nullptr);
  EXPECT_EQ(FormMenu(form.get()), nullptr);
  EXPECT_EQ(form->ClientHeight(), before);
}

TEST(Menus, RadioItemsAutoCheckAndTreeEditing) {
  TPopupMenu menu(nullptr);
  TMenuItem* a = Item(&menu, menu.Items(), "A");
  TMenuItem* b = Item(&menu, menu.Items(), "B");
  TMenuItem* c = Item(&menu, menu.Items(), "C");
  for (TMenuItem* i : {a, b, c}) {
    i->SetRadioItem(true);
    i->SetGroupIndex(1);
    i->SetAutoCheck(true);
  }
  // Moves c out of group 1, so the clicks on a and b must leave its check alone.
  c->SetGroupIndex(2);
  c->SetChecked(true);
  a->Click();
  EXPECT_TRUE(a->Checked());
  b->Click();
  EXPECT_FALSE(a->Checked());
  EXPECT_TRUE(b->Checked());
  EXPECT_TRUE(c->Checked());  // another group

  // The caption is "B": Find ignores case.
  EXPECT_EQ(menu.Items()->Find("b"), b);
  EXPECT_EQ(b->MenuIndex(), 1);
  // a already has a parent, and an item can't be added twice.
  EXPECT_THROW(menu.Items()->Add(a), EMenuError);
  // Three items give valid indexes 0 to 2.
  EXPECT_THROW(menu.Items()->Items(3), EMenuError);
  // Remove only unlinks b without freeing it, which is why b can be added under a below.
  menu.Items()->Remove(b);
  EXPECT_EQ(b->Parent(), nullptr);
  EXPECT_EQ(menu.Items()->Count(), 2);
  a->Add(b);
  // b now sits one level down, so its menu is found through a.
  EXPECT_EQ(b->GetParentMenu(), &menu);
  EXPECT_THROW(b->Add(a), EMenuError);  // a cycle
  delete a;                             // frees b with it
  // Before the delete the root held a and c; only c is left.
  EXPECT_EQ(menu.Items()->Count(), 1);
}

TEST(Menus, ShortCutText) {
  // Each row is checked in both directions, so Text has to be spelled just as ShortCutToText
  // writes it, with Shift before Ctrl and Ctrl before Alt. Other spellings, such as lower case,
  // are tested after the loop.
  struct Case {
    const char* Text;
    TShortCut SC;
  };
  const Case cases[] = {
      {"Ctrl+O", static_cast<TShortCut>(scCtrl | 'O')},
      {"Shift+Del", static_cast<TShortCut>(scShift | VK_DELETE)},
      {"Ins", VK_INSERT},
      {"F10", VK_F10},
      {"Ctrl+Alt+F12", static_cast<TShortCut>(scCtrl | scAlt | VK_F12)},
      {"Shift+Ctrl+Z", static_cast<TShortCut>(scShift | scCtrl | 'Z')},
      {"Enter", VK_RETURN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(TextToShortCut(c.Text), c.SC);
    EXPECT_EQ(ShortCutToText(c.SC), c.Text);
  }
  EXPECT_EQ(TextToShortCut("ctrl+o"), TextToShortCut("Ctrl+O"));
  // Text without a key, or with an unknown modifier, yields 0 instead of raising.
  EXPECT_EQ(TextToShortCut("Ctrl+"), 0);
  EXPECT_EQ(TextToShortCut("Hyper+Q"), 0);
  EXPECT_EQ(ShortCutToText(0), "");
}

TEST(Menus, PopupOpensFromRightClickAndRunsOnPopup) {
  auto form = test::ShownForm();
  auto* panel = new TButton(form.get());
  panel->SetParent(form.get());
  panel->SetBounds(10, 10, 100, 40);
  TPopupMenu popup(nullptr);
  Item(&popup, popup.Items(), "Zoom In");
  int popups = 0;
  popup.OnPopup = [&](TObject*) { ++popups; };
  panel->SetPopupMenu(&popup);
  Flush();
  // The mouse events take screen coordinates, so the point inside the button is converted first.
  const TPoint s = panel->ClientToScreen(Point(5, 5));
  test::SendMouse(panel, QEvent::MouseButtonPress, s, Qt::RightButton, Qt::RightButton);
  test::SendMouse(panel, QEvent::MouseButtonRelease, s, Qt::RightButton, Qt::NoButton);
  Flush();
  EXPECT_EQ(popups, 1);
  EXPECT_EQ(popup.PopupComponent(), panel);
  EXPECT_TRUE(popup.IsOpen());
  // The popup is still open after Flush, so it is closed before being detached and destroyed.
  popup.CloseMenu();
  panel->SetPopupMenu(nullptr);
}

}  // namespace
}  // namespace plat
