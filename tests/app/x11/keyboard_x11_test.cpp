// The keyboard on a real X server (keys and pointer through XTEST): Tab
// goes through the side panel's controls in their order, each showing the
// focus it has; Ctrl+Y brings back the step Ctrl+Z took back; Ctrl+O over
// unsaved work asks before the work goes. Each step waits for the key or
// button release it caused (up to a minute), never for a fixed time.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QScreen>
#include <QWidget>
#include <string>
#include <vector>

#include "app/controls/drawcombobox.h"
#include "app/controls/lbbutton.h"
#include "app/controls/lbspeedbutton.h"
#include "imaging/views/imagegrid.h"
#include "imaging/views/redarazview.h"
#include "platform/windowing/application.h"
#include "platform/windowing/wincontrol.h"
#include "tests/support/guiloop.h"
#include "tests/support/hair_app_fixture.h"
#include "tests/support/xtestinput.h"

namespace hair::test {
namespace {

constexpr uint32_t kKeySymTab = 0xff09, kKeySymO = 0x6f, kKeySymY = 0x79, kKeySymZ = 0x7a;

class KeysOnX : public HairAppFixture {
 protected:
  void SetUp() override {
    HairAppFixture::SetUp();
    qApp->installEventFilter(&received);
  }
  void TearDown() override {
    qApp->removeEventFilter(&received);
    HairAppFixture::TearDown();
  }

  QWidget* MainWidget() {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isVisible() && w->windowTitle() == QString::fromStdString(main->Caption())) return w;
    ADD_FAILURE() << "no visible window titled " << main->Caption();
    return nullptr;
  }
  // Shows the main window with the keyboard's focus (the test server has
  // no window manager to give it).
  void ShowMain() {
    main->Show();
    main->Activate();
    plat::test::ProcessFor(200);
    if (QWidget* w = MainWidget()) w->activateWindow();
    plat::test::ProcessFor(200);
  }
  static TPoint OnScreen(TControl* Control, int X, int Y) { return Control->ClientToScreen(TPoint{X, Y}); }

  // KeySym with the modifiers, once its release has been handled.
  void Key(uint32_t KeySym, std::initializer_list<uint32_t> Modifiers = {}) {
    const int released = received.KeyReleases;
    ASSERT_TRUE(keys.Tap(KeySym, Modifiers));
    EXPECT_TRUE(plat::test::ProcessUntil([&] { return received.KeyReleases > released; }, kEventDeadlineMs))
        << "the key's release never arrived";
  }
  void Click(TPoint P) {
    ASSERT_TRUE(keys.MovePointer(static_cast<int16_t>(P.X + 3), static_cast<int16_t>(P.Y + 3)));
    ASSERT_TRUE(keys.MovePointer(static_cast<int16_t>(P.X), static_cast<int16_t>(P.Y)));
    plat::test::ProcessFor(QApplication::doubleClickInterval() + 50);
    const int released = received.Releases;
    ASSERT_TRUE(keys.Button(1, true));
    ASSERT_TRUE(keys.Button(1, false));
    EXPECT_TRUE(plat::test::ProcessUntil([&] { return received.Releases > released; }, kEventDeadlineMs))
        << "the button's release never arrived";
  }
  void Drag(const std::vector<TPoint>& Path) {
    ASSERT_TRUE(keys.MovePointer(static_cast<int16_t>(Path.front().X + 4), static_cast<int16_t>(Path.front().Y + 4)));
    ASSERT_TRUE(keys.MovePointer(static_cast<int16_t>(Path.front().X), static_cast<int16_t>(Path.front().Y)));
    plat::test::ProcessFor(QApplication::doubleClickInterval() + 50);
    ASSERT_TRUE(keys.Button(1, true));
    plat::test::ProcessFor(30);
    for (size_t i = 1; i < Path.size(); ++i) {
      ASSERT_TRUE(keys.MovePointer(static_cast<int16_t>(Path[i].X), static_cast<int16_t>(Path[i].Y)));
      plat::test::ProcessFor(30);
    }
    const int released = received.Releases;
    ASSERT_TRUE(keys.Button(1, false));
    EXPECT_TRUE(plat::test::ProcessUntil([&] { return received.Releases > released; }, kEventDeadlineMs))
        << "the button's release never arrived";
  }

  // What the X server shows of Control, once its painting is done (two
  // grabs in a row alike).
  QImage Shot(TControl* Control) {
    QWidget* w = MainWidget();
    if (w == nullptr) return {};
    const TPoint at = Control->ClientToScreen(TPoint{0, 0});
    const TPoint origin = main->ClientToScreen(TPoint{0, 0});
    QImage shot, last;
    plat::test::ProcessUntil(
        [&] {
          last = shot;
          shot = w->screen()
                     ->grabWindow(w->winId(), at.X - origin.X, at.Y - origin.Y, Control->Width(), Control->Height())
                     .toImage();
          return !shot.isNull() && shot == last;
        },
        kEventDeadlineMs);
    return shot;
  }

  struct Received : QObject {
    int Releases = 0, KeyReleases = 0;
    bool eventFilter(QObject* O, QEvent* E) override {
      if (!O->isWidgetType()) return false;
      if (E->type() == QEvent::MouseButtonRelease) ++Releases;
      if (E->type() == QEvent::KeyRelease) ++KeyReleases;
      return false;
    }
  } received;
  static constexpr int kEventDeadlineMs = 60000;
  testsupport::XTestInput keys;
};

// From the tabs, Tab goes through the shown page's controls that take the
// keyboard (left to right, top to bottom) and back to the tabs; each shows
// that it has the focus (it looks otherwise than without it).
TEST_F(KeysOnX, TabGoesThroughTheSidePanelShowingTheFocus) {
  ASSERT_EQ(keys.Error(), "");
  CopySampleData();
  Create();
  ShowMain();
  OpenPhoto(root / "Photos" / "Mold.JPG");
  TSidePanel* panel = main->jvPageControl1;
  struct Page {
    TTabSheet* sheet;
    std::vector<TWinControl*> order;
  };
  const Page pages[] = {
      {main->TabSheet1, {main->BTDELETE, main->BT_PrintPhotos, main->BTMAX1, main->IEMV_Fotos}},
      {main->TabSheet2, {main->BTMAX2, main->BT_PrintStyles, main->CHECK_SIDE, main->IEMV_Styles}},
      {main->TabSheet3, {main->LineWidthComboBox1, main->BT_UPDTHAIR, main->BitBtn2, main->BitBtn1}},
      {main->TabSheet4,
       {main->cbGallery, main->BT_PRINTG, main->BTMAX3, main->BT_RECORD, main->BT_FOLDER, main->BT_DELGALLERY,
        main->BT_DELDIR}},
      {main->TabSheet5, {main->BT_PRINT, main->BTMAX4}},
      {main->TabSheet6, {main->BT_PRINT2, main->BTMAX5}},
  };
  for (int p = 0; p < 6; ++p) {
    const Page& page = pages[p];
    SCOPED_TRACE(page.sheet->Caption());
    // A click on the page's tab: the tabs have the focus.
    const TRect tab = panel->TabRect(p);
    Click(OnScreen(panel, (tab.Left + tab.Right) / 2, (tab.Top + tab.Bottom) / 2));
    ASSERT_EQ(panel->ActivePage(), page.sheet);
    ASSERT_EQ(plat::FindFocusedControl(), panel);
    std::vector<TWinControl*> reached;
    std::vector<QImage> focused;
    TWinControl* now = panel;
    QImage tabsFocused = Shot(panel);
    for (int i = 0; i < 20; ++i) {
      Key(kKeySymTab);
      now = plat::FindFocusedControl();
      if (now == panel || now == nullptr) break;
      reached.push_back(now);
      focused.push_back(Shot(now));
    }
    std::string names;
    for (TWinControl* c : reached) names += c->Name() + " ";
    ASSERT_EQ(reached, page.order) << "reached: " << names;
    EXPECT_EQ(now, panel) << "Tab did not come back to the tabs";
    // Each looks otherwise without the focus.
    EXPECT_NE(Shot(reached.front()), focused.front()) << reached.front()->Name() << " shows no focus";
    for (size_t i = 1; i < reached.size(); ++i) {
      // (The focus is on the tabs now; every control has lost it.)
      EXPECT_NE(Shot(reached[i]), focused[i]) << reached[i]->Name() << " shows no focus";
    }
    EXPECT_NE(Shot(panel), QImage()) << "no picture of the tabs";
    Key(kKeySymTab);
    EXPECT_NE(Shot(panel), tabsFocused) << "the tabs show no focus";
  }
}

// Ctrl+Z takes back a haircut stroke, Ctrl+Y brings it back, and Ctrl+O over
// it asks before the work goes: Cancel keeps it, the photo and the stroke.
TEST_F(KeysOnX, CtrlYBringsBackAndCtrlOAsksBeforeTheWorkGoes) {
  ASSERT_EQ(keys.Error(), "");
  CopySampleData();
  Create();
  ShowMain();
  OpenPhoto(root / "Photos" / "Mold.JPG");
  ie::TIELayer* style = main->Image1->Layer(1);
  ie::TIEBitmap laid;
  laid.Assign(style->Bitmap());
  main->BT_DRAWClick(main->BT_DRAW);
  ie::TIEBitmap* b = style->Bitmap();
  int y = 0;
  while (y < b->Height() - 1 && b->GetAlpha(b->Width() / 2, y) != 255) ++y;
  y += 8;
  const auto at = [&](int X) { return OnScreen(main->Image1, style->ConvXBmp2Scr(X), style->ConvYBmp2Scr(y)); };
  Drag({at(b->Width() / 4), at(b->Width() / 2), at(3 * b->Width() / 4)});
  ie::TIEBitmap cut;
  cut.Assign(style->Bitmap());
  ASSERT_FALSE(SamePixels(&laid, &cut)) << "the stroke cut nothing";

  Key(kKeySymZ, {testsupport::kKeySymControl});
  EXPECT_TRUE(SamePixels(&laid, style->Bitmap())) << "Ctrl+Z did not take the stroke back";
  Key(kKeySymY, {testsupport::kKeySymControl});
  EXPECT_TRUE(SamePixels(&cut, style->Bitmap())) << "Ctrl+Y did not bring the stroke back";

  TScriptedFileAnswer answer;
  answer.Files = {(root / "Photos" / "Astronaut.JPG").string()};
  scripted->ExpectFileDialog(answer).ExpectMessage(mrCancel, "neither saved nor recorded");
  Key(kKeySymO, {testsupport::kKeySymControl});
  EXPECT_EQ(scripted->Pending(), 0u) << "no question";
  EXPECT_EQ(main->LbFN->Caption(), (root / "Photos" / "Mold.JPG").string());
  EXPECT_TRUE(SamePixels(&cut, main->Image1->Layer(1)->Bitmap()));
  EXPECT_TRUE(main->HasUnsavedWork());
}

}  // namespace
}  // namespace hair::test
