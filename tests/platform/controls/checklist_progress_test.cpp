// The check list box (a click on an item's box toggles it, Space too; a
// refilled list starts unchecked) and the progress bar's filled part.
#include <gtest/gtest.h>

#include "platform/services/checklst.h"
#include "platform/services/progressbar.h"
#include "platform/windowing/controlsupport.h"
#include "platform/windowing/forms.h"
#include "platform/windowing/keys.h"
#include "tests/platform/controls/controls_helpers.h"

namespace plat {
namespace {

TEST(CheckListBox, BoxClicksAndSpaceToggleTextClicksOnlySelect) {
  auto form = std::make_unique<TForm>(nullptr);
  form->SetBounds(0, 0, 300, 200);
  auto* list = new TCheckListBox(form.get());
  list->SetParent(form.get());
  list->SetBounds(10, 10, 150, 100);
  for (const char* s : {"Red", "Green", "Blue"}) list->Items()->Add(s);
  form->Show();
  int checks = 0, clicks = 0;
  list->OnClickCheck = [&](TObject*) { ++checks; };
  list->OnClick = [&](TObject*) { ++clicks; };
  const TRect second = list->ItemRect(1);
  test::ClickAt(list, 5, second.Top + 2);
  EXPECT_TRUE(list->Checked(1));
  EXPECT_EQ(checks, 1);
  // A click on the box also counts as an ordinary click, so both handlers run.
  EXPECT_EQ(clicks, 1);
  test::ClickAt(list, list->CheckWidth() + 20, second.Top + 2);  // on the text
  EXPECT_TRUE(list->Checked(1));
  EXPECT_EQ(checks, 1);
  EXPECT_EQ(clicks, 2);
  // Press and release together toggle once: the item goes from checked to unchecked and checks
  // from 1 to 2.
  DeliverKey(list, true, VK_SPACE, 0, U" ");
  DeliverKey(list, false, VK_SPACE, 0, U"");
  EXPECT_FALSE(list->Checked(1));
  EXPECT_EQ(checks, 2);
  // From code: silent; outside the items: nothing.
  list->SetChecked(0, true);
  list->SetChecked(7, true);
  EXPECT_EQ(checks, 2);
  EXPECT_FALSE(list->Checked(7));
  EXPECT_FALSE(list->Checked(-1));
  // Item 0 was checked just above, so the new item 0 would show a state left over from the old
  // list.
  list->Items()->Clear();
  for (const char* s : {"A", "B"}) list->Items()->Add(s);
  EXPECT_FALSE(list->Checked(0)) << "a refilled list starts unchecked";
}

TEST(ProgressBar, FillsInProportionWithinItsRange) {
  auto form = std::make_unique<TForm>(nullptr);
  auto* bar = new TProgressBar(form.get());
  bar->SetParent(form.get());
  bar->SetBounds(0, 0, 104, 14);
  // The 2-pixel edge leaves 100 by 10 pixels inside, so at position 0 the filled part ends where
  // it starts, at 2.
  EXPECT_EQ(bar->FilledRect().Right, 2);
  bar->SetPosition(50);
  // Half of the range fills half of the 100 pixels: 2 + 50 = 52.
  EXPECT_EQ(bar->FilledRect(), Rect(2, 2, 52, 12));
  bar->SetPosition(400);
  EXPECT_EQ(bar->Position(), 100);
  EXPECT_EQ(bar->FilledRect().Right, 102);
  bar->SetMin(10);
  // Lowering the maximum also pulls the position down, from 100 to 10.
  bar->SetMax(10);  // an empty range fills nothing
  EXPECT_EQ(bar->Position(), 10);
  EXPECT_EQ(bar->FilledRect().Right, 2);
  bar->SetMax(110);
  bar->SetOrientation(pbVertical);
  bar->SetPosition(60);
  // A vertical bar fills from the bottom: (60 - 10) / (110 - 10) is half, half of the 10 inner
  // pixels is 5, and 12 - 5 gives the top of 7.
  EXPECT_EQ(bar->FilledRect(), Rect(2, 7, 102, 12));
}

}  // namespace
}  // namespace plat
