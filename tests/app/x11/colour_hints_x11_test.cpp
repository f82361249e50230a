// The colour picker's pop-up on a real X server: moving the pointer over a
// colour shows its name in a hint above the pop-up. The hint is a window the
// window manager leaves alone (override-redirect), as the pop-up is, so a
// window manager cannot stack it under the pop-up, where it never showed.
#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <thread>

#include "app/controls/colorpickerbutton.h"
#include "app/controls/colorpopup.h"
#include "platform/windowing/application.h"
#include "tests/support/guiloop.h"
#include "tests/support/hair_app_fixture.h"
#include "tests/support/xtestinput.h"

namespace hair::test {
namespace {

// The visible top-level Qt window of the given type (and title, when given).
QWidget* TopLevel(Qt::WindowType Type, const QString& Title = {}) {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && w->windowType() == Type && (Title.isEmpty() || w->windowTitle() == Title)) return w;
  return nullptr;
}

using ColourHintsOnX = HairAppFixture;

TEST_F(ColourHintsOnX, ColourNamesShowAboveTheColourPopup) {
  testsupport::XTestInput input;
  ASSERT_EQ(input.Error(), "");
  WriteSampleData();
  Create();
  main->Show();
  main->Activate();
  main->jvPageControl1->SetActivePage(main->TabSheet3);
  plat::test::ProcessFor(300);
  TColorPickerButton* picker = main->OvalButton1;
  ASSERT_TRUE(picker->ShowHint());
  picker->SetDroppedDown(true);
  plat::test::ProcessFor(300);
  TColorPopup* popup = picker->Popup();
  ASSERT_NE(popup, nullptr);
  ASSERT_TRUE(popup->Visible());
  QWidget* popupWindow = TopLevel(Qt::Popup);
  ASSERT_NE(popupWindow, nullptr);
  // Cells of the standard colours (one of them right under the hint of the
  // one before) and of the system colours.
  for (const int32_t entry : {3, 12, 21, 40 + 21}) {
    const std::string name =
        entry < StandardColorCount ? StandardColorName(entry) : SystemColorName(entry - StandardColorCount);
    SCOPED_TRACE(name);
    const TRect r = popup->EntryRect(entry);
    const TPoint at = popup->ClientToScreen(TPoint{(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2});
    ASSERT_TRUE(input.MovePointer(static_cast<int16_t>(at.X), static_cast<int16_t>(at.Y)));
    // The hint comes after the hint pause, however late the loop gets to it.
    THintWindow* hint = nullptr;
    plat::test::ProcessUntil(
        [&] {
          hint = Application->HintWindow();
          return hint != nullptr && hint->Text() == name;
        },
        120000);
    ASSERT_NE(hint, nullptr) << "no hint showed";
    EXPECT_EQ(hint->Text(), name);
    QWidget* hintWindow = TopLevel(Qt::ToolTip, QString::fromStdString(name));
    if (hintWindow == nullptr) hintWindow = TopLevel(Qt::Tool, QString::fromStdString(name));
    ASSERT_NE(hintWindow, nullptr) << "the hint has no window of its own";
    EXPECT_EQ(input.OverrideRedirect(static_cast<uint32_t>(hintWindow->winId())), std::optional<bool>(true))
        << "a window manager would stack the hint under the pop-up";
    // Above the pop-up on the server's stack.
    const std::vector<uint32_t> stack = input.StackedWindows();
    const auto hintAt = std::find(stack.begin(), stack.end(), static_cast<uint32_t>(hintWindow->winId()));
    const auto popupAt = std::find(stack.begin(), stack.end(), static_cast<uint32_t>(popupWindow->winId()));
    ASSERT_NE(hintAt, stack.end());
    ASSERT_NE(popupAt, stack.end());
    EXPECT_GT(hintAt - stack.begin(), popupAt - stack.begin()) << "the hint lies under the pop-up";
  }
  picker->SetDroppedDown(false);
  plat::test::ProcessFor(100);
}

}  // namespace
}  // namespace hair::test
