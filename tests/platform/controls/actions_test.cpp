/*
 * Checks the link between an action and the buttons that use it: what a button takes over when
 * SetAction joins them, what a click then runs, and how the link ends from either side. Each test
 * builds a fresh Fixture, changes one side through its setters and reads the effect on the other,
 * or in the action's Clients list. The last test turns to action lists, which must let go of
 * actions and images that are freed before them.
 */
#include "platform/services/actnlist.h"

#include <gtest/gtest.h>

#include "platform/services/imglist.h"
#include "platform/services/stdctrls.h"
#include "platform/windowing/forms.h"

namespace plat {
namespace {

// The form is declared first because members are built in order and both initialisers below pass
// it on as owner.
struct Fixture {
  std::unique_ptr<TForm> Form = std::make_unique<TForm>(nullptr);
  TButton* Button = new TButton(Form.get());
  TAction* Action = new TAction(Form.get());
  Fixture() {
    Button->SetParent(Form.get());
    Action->SetCaption("Save");
    Action->SetHint("Saves the picture");
  }
};

TEST(Actions, LinkingTakesWhatTheControlStillHasAsItsDefault) {
  Fixture f;
  // Only the caption is changed before the link, so the hint is still at its default and is filled
  // from the action.
  f.Button->SetCaption("Keep");
  f.Action->SetEnabled(false);
  f.Button->SetAction(f.Action);
  EXPECT_EQ(f.Button->Caption(), "Keep");  // not a default: kept
  EXPECT_EQ(f.Button->Hint(), "Saves the picture");
  EXPECT_FALSE(f.Button->Enabled());
  EXPECT_TRUE(f.Button->Visible());
  ASSERT_EQ(f.Action->Clients().size(), 1u);

  // Later changes of the action are taken over whole.
  f.Action->SetCaption("Save as");
  f.Action->SetEnabled(true);
  f.Action->SetVisible(false);
  // "Keep" survived the link itself but not this: a change made afterwards overwrites the button's
  // own text.
  EXPECT_EQ(f.Button->Caption(), "Save as");
  EXPECT_TRUE(f.Button->Enabled());
  EXPECT_FALSE(f.Button->Visible());
}

TEST(Actions, AClickRunsTheActionUnlessTheControlHasItsOwnHandler) {
  Fixture f;
  int runs = 0, clicks = 0;
  TObject* sender = nullptr;
  f.Action->OnExecute = [&](TObject* s) {
    ++runs;
    sender = s;
  };
  f.Button->SetAction(f.Action);
  f.Button->Click();
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(sender, f.Button);

  f.Action->SetEnabled(false);  // a disabled action runs nothing
  EXPECT_FALSE(f.Action->Execute());
  EXPECT_EQ(runs, 1);

  // Enabled again first, so that runs staying at 1 is due to the button's own handler.
  f.Action->SetEnabled(true);
  f.Button->OnClick = [&](TObject*) { ++clicks; };
  f.Button->Click();
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(runs, 1);
}

TEST(Actions, EitherSideMayBeFreedFirst) {
  {
    Fixture f;
    f.Button->SetAction(f.Action);
    delete f.Action;
    EXPECT_EQ(f.Button->Action(), nullptr);
    f.Button->Click();  // nothing to run, nothing to crash
  }
  {
    Fixture f;
    f.Button->SetAction(f.Action);
    delete f.Button;
    EXPECT_TRUE(f.Action->Clients().empty());
    f.Action->SetCaption("After");  // reaches no freed control
  }
  {
    Fixture f;
    auto* other = new TButton(f.Form.get());
    f.Button->SetAction(f.Action);
    other->SetAction(f.Action);
    f.Button->SetAction(nullptr);
    ASSERT_EQ(f.Action->Clients().size(), 1u);
    EXPECT_EQ(f.Action->Clients()[0], other);
    f.Action->SetCaption("Only the other");
    EXPECT_EQ(other->Caption(), "Only the other");
    // Unlinking does not undo anything: the button keeps the caption it took over at the link.
    EXPECT_EQ(f.Button->Caption(), "Save");
  }
}

TEST(Actions, ListsKeepTheirActionsAndLetGoOfFreedImages) {
  Fixture f;
  auto* list = new TActionList(f.Form.get());
  auto* second = new TAction(f.Form.get());
  f.Action->SetActionList(list);
  second->SetActionList(list);
  EXPECT_EQ(list->ActionCount(), 2);
  EXPECT_EQ(list->IndexOf(second), 1);
  EXPECT_EQ(list->Actions(2), nullptr);

  auto* images = new TImageList(f.Form.get());
  list->SetImages(images);
  delete images;
  EXPECT_EQ(list->Images(), nullptr);

  delete second;
  EXPECT_EQ(list->ActionCount(), 1);
  // The first action outlives its list, so its pointer back to the list has to be cleared.
  delete list;
  EXPECT_EQ(f.Action->ActionList(), nullptr);
}

}  // namespace
}  // namespace plat
