// Which control events fire when code changes a value, and which only when
// the user acts (through the windowing layer's input path).
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/services/buttons.h"
#include "platform/services/comctrls.h"
#include "platform/services/extctrls.h"
#include "platform/services/menus.h"
#include "platform/services/stdctrls.h"
#include "tests/platform/controls/controls_helpers.h"

namespace plat {
namespace {

using test::ClickAt;
using test::Flush;
using test::KeyTo;
using test::LineOf;

// Checks, control by control, whether an event fires on a change from code and on a user action.
// Rules returns a table whose entries build a control, wire its event to a counter and supply both
// kinds of change; the first test runs every entry on a fresh form, code first and user second, on
// the same control. The remaining tests cover cases the table can't express: unchanged values,
// Click called from code, radio groups and a refused page change.
struct Rule {
  const char* Name;
  // Builds the control on Form and wires its event to Fired.
  std::function<TControl*(TForm* Form, int& Fired)> Build;
  // Runs first, so it must move the value away from its initial state; otherwise a silent result
  // would prove nothing.
  std::function<void(TControl* C)> Code;
  // Runs on the control as Code left it, so it has to cause a further change from that state.
  std::function<void(TControl* C)> User;
  // Compared with fired > 0, so a rule says whether events come, not how many.
  bool FiresOnCode;
  bool FiresOnUser;
};

// The form becomes both owner and parent, so callers don't delete the result. T needs a
// constructor that takes an owner.
template <typename T>
T* Make(TForm* F, int32_t L, int32_t Tp, int32_t W, int32_t H) {
  auto* c = new T(F);
  c->SetParent(F);
  c->SetBounds(L, Tp, W, H);
  return c;
}

// The handlers keep a reference to the caller's counter, so it has to stay in scope while a rule's
// changes run.
std::vector<Rule> Rules() {
  return {
      {"CheckBox.OnClick",
       [](TForm* f, int& n) {
         // Code checks the box and the click unchecks it again, so both steps are real changes.
         auto* c = Make<TCheckBox>(f, 10, 10, 120, 20);
         c->SetCaption("Side view");
         c->OnClick = [&n](TObject*) { ++n; };
         return c;
       },
       [](TControl* c) { static_cast<TCheckBox*>(c)->SetChecked(true); }, [](TControl* c) { ClickAt(c, 5, 10); }, true,
       true},
      {"RadioButton.OnClick",
       [](TForm* f, int& n) {
         // Created first so that it is Controls(0) of the form, which the user step relies on. Its
         // check also means that c starts unchecked.
         Make<TRadioButton>(f, 10, 40, 100, 20)->SetChecked(true);
         auto* c = Make<TRadioButton>(f, 10, 10, 100, 20);
         c->OnClick = [&n](TObject*) { ++n; };
         return c;
       },
       [](TControl* c) { static_cast<TRadioButton*>(c)->SetChecked(true); },
       [](TControl* c) {
         // The sibling takes the check back (silently for c), then the user
         // clicks c.
         static_cast<TRadioButton*>(c->Parent()->Controls(0))->SetChecked(true);
         ClickAt(c, 5, 10);
       },
       true, true},
      {"RadioGroup.OnClick",
       [](TForm* f, int& n) {
         auto* c = Make<TRadioGroup>(f, 10, 10, 150, 90);
         c->Items()->Add("one");
         c->Items()->Add("two");
         c->OnClick = [&n](TObject*) { ++n; };
         return c;
       },
       [](TControl* c) { static_cast<TRadioGroup*>(c)->SetItemIndex(1); },
       [](TControl* c) {
         // Code left item 1 chosen, so the click goes to button 0. It lands on the inner radio
         // button, yet the group's event must fire.
         TRadioButton* b = static_cast<TRadioGroup*>(c)->Buttons(0);
         ClickAt(b, 5, b->Height() / 2);
       },
       true, true},
      {"ComboBox.OnChange (ItemIndex)",
       [](TForm* f, int& n) {
         auto* c = Make<TComboBox>(f, 10, 10, 120, 21);
         c->SetStyle(csDropDownList);
         for (const char* s : {"a", "b", "c"}) c->Items()->Add(s);
         c->OnChange = [&n](TObject*) { ++n; };
         return c;
       },
       [](TControl* c) { static_cast<TComboBox*>(c)->SetItemIndex(2); },
       [](TControl* c) {
         auto* cb = static_cast<TComboBox*>(c);
         cb->SetFocus();
         // Moves from item 2, set by code, up to item 1.
         KeyTo(WidgetOf(cb), Qt::Key_Up);
       },
       false, true},
      {"ComboBox.OnChange (Text)",
       [](TForm* f, int& n) {
         auto* c = Make<TComboBox>(f, 10, 10, 120, 21);
         c->Items()->Add("gallery");
         c->OnChange = [&n](TObject*) { ++n; };
         return c;
       },
       [](TControl* c) { static_cast<TComboBox*>(c)->SetText("gallery"); },
       [](TControl* c) {
         auto* cb = static_cast<TComboBox*>(c);
         cb->SetFocus();
         // The key goes to the inner text field, which this combo box has because its style is not
         // the drop-down list used above.
         KeyTo(LineOf(cb), Qt::Key_X, "x");
       },
       false, true},
      {"PageControl.OnChange",
       [](TForm* f, int& n) {
         auto* c = Make<TPageControl>(f, 10, 10, 260, 150);
         for (const char* s : {"Photos", "Styles"}) {
           auto* t = new TTabSheet(f);
           t->SetCaption(s);
           t->SetPageControl(c);
         }
         c->OnChange = [&n](TObject*) { ++n; };
         // Both events share the counter, so a silent change from code means that neither
         // OnChanging nor OnChange ran.
         c->OnChanging = [&n](TObject*, bool&) { ++n; };
         return c;
       },
       [](TControl* c) { static_cast<TPageControl*>(c)->SetActivePageIndex(1); },
       [](TControl* c) {
         auto* pc = static_cast<TPageControl*>(c);
         // Picks the tab that isn't active, as a click on the active one would change nothing.
         // After Code has set page 1 this is tab 0.
         const TRect r = pc->TabRect(pc->ActivePageIndex() == 0 ? 1 : 0);
         ClickAt(pc, (r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
       },
       false, true},
      {"ListBox.OnClick",
       [](TForm* f, int& n) {
         auto* c = Make<TListBox>(f, 10, 10, 120, 80);
         for (const char* s : {"a", "b", "c"}) c->Items()->Add(s);
         c->OnClick = [&n](TObject*) { ++n; };
         return c;
       },
       [](TControl* c) { static_cast<TListBox*>(c)->SetItemIndex(1); },
       [](TControl* c) {
         auto* lb = static_cast<TListBox*>(c);
         // Row 2 differs from row 1, which code selected. Unlike the radio group, a list box is
         // silent when code sets ItemIndex.
         const TRect r = lb->ItemRect(2);
         ClickAt(lb, 5, (r.Top + r.Bottom) / 2);
       },
       false, true},
      {"Edit.OnChange",
       [](TForm* f, int& n) {
         // An edit reports text set from code, while the combo box above does not.
         auto* c = Make<TEdit>(f, 10, 10, 120, 21);
         c->OnChange = [&n](TObject*) { ++n; };
         return c;
       },
       [](TControl* c) { c->SetText("folder"); },
       [](TControl* c) {
         auto* e = static_cast<TEdit*>(c);
         e->SetFocus();
         KeyTo(LineOf(e), Qt::Key_Z, "z");
       },
       true, true},
      {"TrackBar.OnChange",
       [](TForm* f, int& n) {
         auto* c = Make<TTrackBar>(f, 10, 10, 200, 45);
         c->SetMax(100);
         c->OnChange = [&n](TObject*) { ++n; };
         return c;
       },
       [](TControl* c) { static_cast<TTrackBar*>(c)->SetPosition(40); },
       [](TControl* c) {
         auto* t = static_cast<TTrackBar*>(c);
         const TRect ch = t->ChannelRect();
         // Two pixels from the right end of the channel, well beyond position 40 of 100, so the
         // click moves the position up.
         ClickAt(t, ch.Right - 2, (ch.Top + ch.Bottom) / 2);
       },
       true, true},
      {"ScrollBar.OnChange",
       [](TForm* f, int& n) {
         auto* c = Make<TScrollBar>(f, 10, 10, 200, 17);
         c->OnChange = [&n](TObject*) { ++n; };
         return c;
       },
       [](TControl* c) { static_cast<TScrollBar*>(c)->SetPosition(30); },
       [](TControl* c) { ClickAt(c, c->Width() - 3, 8); }, true, true},
      {"UpDown.OnClick",
       [](TForm* f, int& n) {
         // The click at y = 3 falls in the upper half of the 17 pixels. The event tells of a
         // button press, so setting Position from code leaves it silent.
         auto* c = Make<TUpDown>(f, 10, 10, 13, 17);
         c->OnClick = [&n](TObject*, TUDBtnType) { ++n; };
         return c;
       },
       [](TControl* c) { static_cast<TUpDown*>(c)->SetPosition(50); }, [](TControl* c) { ClickAt(c, 6, 3); }, false,
       true},
      {"SpeedButton.OnClick (Down)",
       [](TForm* f, int& n) {
         auto* c = Make<TSpeedButton>(f, 10, 10, 23, 22);
         // The group index lets the button stay down, and AllowAllUp lets the user's click release
         // it after Code has pressed it.
         c->SetGroupIndex(5);
         c->SetAllowAllUp(true);
         c->OnClick = [&n](TObject*) { ++n; };
         return c;
       },
       [](TControl* c) { static_cast<TSpeedButton*>(c)->SetDown(true); }, [](TControl* c) { ClickAt(c, 5, 5); }, false,
       true},
      {"TreeView.OnChange",
       [](TForm* f, int& n) {
         auto* c = Make<TTreeView>(f, 10, 10, 150, 100);
         c->Items()->Add(nullptr, "one");
         c->Items()->Add(nullptr, "two");
         c->OnChange = [&n](TObject*, TTreeNode*) { ++n; };
         return c;
       },
       [](TControl* c) {
         auto* t = static_cast<TTreeView*>(c);
         // Selects the second node so that the user's click, halfway down the first row, changes
         // the selection again.
         t->SetSelected(t->Items()->Item(1));
       },
       [](TControl* c) {
         auto* t = static_cast<TTreeView*>(c);
         ClickAt(t, 40, t->RowHeight() / 2);
       },
       true, true},
  };
}

TEST(EventRules, CodeChangesAndUserActions) {
  for (const Rule& rule : Rules()) {
    SCOPED_TRACE(rule.Name);
    auto form = test::ShownForm(320, 240);
    int fired = 0;
    TControl* c = rule.Build(form.get(), fired);
    Flush();
    // Drops events raised while the control was built and shown; filling items or setting a start
    // value may fire some.
    fired = 0;
    rule.Code(c);
    Flush();
    EXPECT_EQ(fired > 0, rule.FiresOnCode) << "after a change from code";
    // Reset again, so that events from the code step are not credited to the user.
    fired = 0;
    rule.User(c);
    Flush();
    EXPECT_EQ(fired > 0, rule.FiresOnUser) << "after a user action";
  }
}

TEST(EventRules, SettingTheSameValueFiresNothing) {
  auto form = test::ShownForm();
  auto* cb = Make<TCheckBox>(form.get(), 10, 10, 100, 20);
  auto* tb = Make<TTrackBar>(form.get(), 10, 40, 200, 45);
  int clicks = 0, changes = 0;
  cb->OnClick = [&](TObject*) { ++clicks; };
  tb->OnChange = [&](TObject*) { ++changes; };
  // Both controls start with these values, unchecked and 0, so the setters have nothing to report.
  cb->SetChecked(false);
  tb->SetPosition(0);
  tb->SetPosition(-5);  // clamped to Min, which it already is
  EXPECT_EQ(clicks, 0);
  EXPECT_EQ(changes, 0);
  cb->SetChecked(true);
  cb->SetChecked(true);
  // The first call changes the state and counts; the second repeats it and does not.
  EXPECT_EQ(clicks, 1);
}

TEST(EventRules, ClickFromCodeRunsButtonAndMenuHandlers) {
  auto form = test::ShownForm();
  auto* b = Make<TButton>(form.get(), 10, 10, 75, 25);
  b->SetModalResult(mrOk);
  int clicks = 0;
  b->OnClick = [&](TObject*) {
    ++clicks;
    // The form's result is set before the handler runs.
    EXPECT_EQ(form->ModalResult(), mrOk);
  };
  // Runs the handler without any mouse input. The form is not shown modally, so ModalResult just
  // keeps the value for the check.
  b->Click();
  EXPECT_EQ(clicks, 1);

  TMainMenu menu(nullptr);
  auto* file = new TMenuItem(&menu);
  auto* exit = new TMenuItem(&menu);
  file->SetCaption("&File");
  exit->SetCaption("E&xit");
  menu.Items()->Add(file);
  file->Add(exit);
  int exits = 0;
  exit->OnClick = [&](TObject*) { ++exits; };
  exit->Click();
  EXPECT_EQ(exits, 1);
  exit->SetEnabled(false);
  // A disabled item ignores Click even from code, so the count stays at 1.
  exit->Click();
  EXPECT_EQ(exits, 1);
}

TEST(EventRules, RadioButtonsOfOneParentExcludeEachOther) {
  auto form = test::ShownForm();
  auto* a = Make<TRadioButton>(form.get(), 10, 10, 100, 20);
  auto* b = Make<TRadioButton>(form.get(), 10, 40, 100, 20);
  auto* panel = Make<TPanel>(form.get(), 150, 10, 100, 80);
  auto* other = new TRadioButton(form.get());
  // Owned by the form like a and b but parented to the panel: grouping goes by parent, not by
  // owner.
  other->SetParent(panel);
  // Checked before a and b, so that their later checks would clear it if the groups were shared.
  other->SetChecked(true);
  a->SetChecked(true);
  b->SetChecked(true);
  EXPECT_FALSE(a->Checked());
  EXPECT_TRUE(b->Checked());
  EXPECT_TRUE(other->Checked());  // another parent, another group
}

TEST(EventRules, PageChangeRefusedByOnChanging) {
  auto form = test::ShownForm();
  auto* pc = Make<TPageControl>(form.get(), 10, 10, 260, 150);
  for (const char* s : {"A", "B"}) {
    auto* t = new TTabSheet(form.get());
    t->SetCaption(s);
    t->SetPageControl(pc);
  }
  int changes = 0;
  // Clearing allow vetoes the change before it happens: the page stays at 0 and OnChange doesn't
  // run.
  pc->OnChanging = [](TObject*, bool& allow) { allow = false; };
  pc->OnChange = [&](TObject*) { ++changes; };
  Flush();
  const TRect r = pc->TabRect(1);
  ClickAt(pc, (r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
  EXPECT_EQ(pc->ActivePageIndex(), 0);
  EXPECT_EQ(changes, 0);
  // Repeating the click without the handler proves that the point does hit tab 1 and that the veto
  // had stopped the first try.
  pc->OnChanging = nullptr;
  ClickAt(pc, (r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
  EXPECT_EQ(pc->ActivePageIndex(), 1);
  EXPECT_EQ(changes, 1);
  // The page change has to swap visibility as well as the index.
  EXPECT_TRUE(pc->Pages(1)->Visible());
  EXPECT_FALSE(pc->Pages(0)->Visible());
}

}  // namespace
}  // namespace plat
