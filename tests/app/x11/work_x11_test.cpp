// The work on a photo on a real X server, with the keyboard and the mouse
// driven through the server (XTEST), as a user's reach the program: closing
// the window asks before unsaved work goes, however the close comes; the
// move mode takes the style wherever its box is (its transparent face too)
// and never drags the photo, and Ctrl+Z puts a dragged style back and takes
// back each step in turn; Open
// shows the photo while the strip's thumbnails are decoded in the
// background, at thumbnail size.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QImage>
#include <QListView>
#include <QScreen>
#include <QWidget>
#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "app/controls/colorpickerbutton.h"
#include "app/controls/drawcombobox.h"
#include "app/controls/jantracker.h"
#include "app/controls/lbspeedbutton.h"
#include "imaging/dialogs/hsvbox.h"
#include "imaging/dialogs/opendialog.h"
#include "imaging/views/imagegrid.h"
#include "imaging/views/redarazview.h"
#include "platform/windowing/application.h"
#include "platform/windowing/timers.h"
#include "tests/app/x11/screenshots.h"
#include "tests/support/guiloop.h"
#include "tests/support/hair_app_fixture.h"
#include "tests/support/xtestinput.h"

namespace hair::test {
namespace {

constexpr uint32_t kKeySymO = 0x6f, kKeySymX = 0x78, kKeySymZ = 0x7a;

class WorkOnX : public HairAppFixture {
 protected:
  // The sample data, the windows shown, the sample photo opened (style 1
  // over it).
  void Ready() {
    ASSERT_EQ(keys.Error(), "");
    CopySampleData();
    Create();
    ShowMain();
    OpenPhoto(root / "Photos" / "Mold.JPG");
    ASSERT_EQ(main->Image1->LayersCount(), 2);
    plat::test::ProcessFor(100);
  }

  // The main window's top-level widget.
  QWidget* MainWidget() {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isVisible() && w->windowTitle() == QString::fromStdString(main->Caption())) return w;
    ADD_FAILURE() << "no visible window titled " << main->Caption();
    return nullptr;
  }
  uint32_t MainWindowId() {
    QWidget* w = MainWidget();
    return w != nullptr ? static_cast<uint32_t>(w->winId()) : 0;
  }
  // Shows the main window with the keyboard's focus (the test server has
  // no window manager to give it): once the server shows it, the window is
  // activated until the server gives it the keyboard, so the keys pressed
  // through the server reach it.
  void ShowMain() {
    main->Show();
    main->Activate();
    ASSERT_TRUE(ShownWithKeyboard(MainWidget(), keys, kEventDeadlineMs));
  }

  // Screen point of a point of Control's client area.
  static TPoint OnScreen(TControl* Control, int X, int Y) { return Control->ClientToScreen(TPoint{X, Y}); }
  // Screen point of a point of the photo (layer 0's bitmap).
  TPoint OnPhoto(int X, int Y) {
    return OnScreen(main->Image1, main->Image1->XBmp2Scr(X), main->Image1->YBmp2Scr(Y));
  }

  void Move(TPoint P) {
    ASSERT_TRUE(keys.MovePointer(static_cast<int16_t>(P.X), static_cast<int16_t>(P.Y)));
    plat::test::ProcessFor(30);
  }
  // The left button pressed at the first point, moved through the others,
  // released at the last.
  void Drag(const std::vector<TPoint>& Path) {
    // The pointer comes to the first point from beside it, so the control
    // there sees it arrive.
    Move(TPoint{Path.front().X + 4, Path.front().Y + 4});
    Move(Path.front());
    // Apart from the last press by more than the double-click time: each
    // press here is a click of its own.
    plat::test::ProcessFor(QApplication::doubleClickInterval() + 50);
    ASSERT_TRUE(keys.Button(1, true));
    plat::test::ProcessFor(30);
    for (size_t i = 1; i < Path.size(); ++i) Move(Path[i]);
    const int released = received.Releases;
    ASSERT_TRUE(keys.Button(1, false));
    // The release handled (the drag ends there), however long that takes.
    EXPECT_TRUE(plat::test::ProcessUntil([&] { return received.Releases > released; }, kEventDeadlineMs))
        << "the button's release never arrived";
  }
  void Click(TPoint P) { Drag({P}); }
  // Ctrl+KeySym; with Handled, waits until the key's release arrived (the
  // key was handled), as long as that takes: for keys that leave the
  // window open. Else (a key that may close the window, whose release
  // then goes elsewhere) it waits until the window has taken the key's
  // press and handled it.
  void CtrlKey(uint32_t KeySym, bool Handled = false) {
    const int released = received.KeyReleases, pressed = received.WindowKeyPresses;
    ASSERT_TRUE(keys.Tap(KeySym, {testsupport::kKeySymControl}));
    if (Handled)
      EXPECT_TRUE(plat::test::ProcessUntil([&] { return received.KeyReleases > released; }, kEventDeadlineMs))
          << "the key's release never arrived";
    else
      EXPECT_TRUE(plat::test::ProcessUntil([&] { return received.WindowKeyPresses >= pressed + 2; }, kEventDeadlineMs))
          << "the key's press never arrived";
  }

  void SetUp() override {
    HairAppFixture::SetUp();
    qApp->installEventFilter(&received);
  }
  void TearDown() override {
    qApp->removeEventFilter(&received);
    HairAppFixture::TearDown();
  }
  // The releases of buttons and keys and the wheel's turns the program's
  // widgets received, and the key presses and close requests its windows
  // received (each once, before the window hands it on): a step waits for
  // the one it caused. The filter runs inside the event's delivery, so once
  // a count has grown and the loop has returned, the event was handled.
  struct Received : QObject {
    int Releases = 0, KeyReleases = 0, Wheels = 0, WindowKeyPresses = 0, WindowCloses = 0;
    bool eventFilter(QObject* O, QEvent* E) override {
      if (O->isWindowType()) {
        if (E->type() == QEvent::KeyPress) ++WindowKeyPresses;
        if (E->type() == QEvent::Close) ++WindowCloses;
      }
      if (!O->isWidgetType()) return false;
      if (E->type() == QEvent::MouseButtonRelease) ++Releases;
      if (E->type() == QEvent::KeyRelease) ++KeyReleases;
      if (E->type() == QEvent::Wheel) ++Wheels;
      return false;
    }
  } received;
  // However loaded the machine, an event arrives well within a minute.
  static constexpr int kEventDeadlineMs = 60000;

  testsupport::XTestInput keys;
  const std::string kCloseQuestion = "neither saved nor recorded";
};

TEST_F(WorkOnX, ClosingAsksBeforeUnsavedWorkIsLostHoweverTheCloseComes) {
  Ready();
  // Closing with nothing done since the photo was opened asks nothing.
  CtrlKey(kKeySymX);
  EXPECT_FALSE(main->Visible());
  EXPECT_EQ(scripted->Pending(), 0u);
  ShowMain();

  // A haircut stroke across the style.
  main->BT_DRAWClick(main.get());
  ie::TIELayer* style = main->Image1->Layer(1);
  Drag({OnPhoto(style->PosX + 40, style->PosY + 60), OnPhoto(style->PosX + 120, style->PosY + 70),
        OnPhoto(style->PosX + 200, style->PosY + 80)});
  ASSERT_TRUE(main->HasUnsavedWork());

  struct Way {
    const char* name;
    std::function<void()> close;
  };
  const Way ways[] = {
      {"toolbar Exit", [&] { Click(OnScreen(main->BT_SAIR, main->BT_SAIR->Width() / 2, main->BT_SAIR->Height() / 2)); }},
      {"Ctrl+X", [&] { CtrlKey(kKeySymX); }},
      {"the window's close request (close box, Alt+F4)", [&] {
         const int closes = received.WindowCloses;
         ASSERT_TRUE(keys.RequestClose(MainWindowId()));
         EXPECT_TRUE(plat::test::ProcessUntil([&] { return received.WindowCloses > closes; }, kEventDeadlineMs))
             << "the close request never arrived";
       }},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    // Cancel keeps the window and the work.
    scripted->ExpectMessage(mrCancel, kCloseQuestion);
    way.close();
    EXPECT_EQ(scripted->Pending(), 0u) << "no question";
    EXPECT_TRUE(main->Visible());
    EXPECT_TRUE(main->HasUnsavedWork());
    // No discards the work: the window closes.
    scripted->ExpectMessage(mrNo, kCloseQuestion);
    way.close();
    EXPECT_EQ(scripted->Pending(), 0u);
    EXPECT_FALSE(main->Visible());
    ShowMain();
  }

  // Yes saves first; a cancelled save keeps the window open.
  scripted->ExpectMessage(mrYes, kCloseQuestion).ExpectFileDialog({});
  CtrlKey(kKeySymX);
  EXPECT_EQ(scripted->Pending(), 0u);
  EXPECT_TRUE(main->Visible());
  const fs::path saved = root / "Photos" / "kept.png";
  plat::TScriptedFileAnswer answer;
  answer.Files = {saved.string()};
  scripted->ExpectMessage(mrYes, kCloseQuestion).ExpectFileDialog(answer);
  CtrlKey(kKeySymX);
  EXPECT_EQ(scripted->Pending(), 0u);
  EXPECT_TRUE(fs::exists(saved));
  EXPECT_FALSE(main->Visible());
  EXPECT_FALSE(main->HasUnsavedWork());
}

TEST_F(WorkOnX, MoveModeTakesTheStyleThroughItsFaceLeavesThePhotoAndUndoes) {
  Ready();
  main->BT_SCROLLClick(main->BT_SCROLL);
  plat::test::ProcessFor(100);
  ie::TIELayer* photo = main->Image1->Layer(0);
  ie::TIELayer* style = main->Image1->Layer(1);
  ie::TIEBitmap* hair = style->Bitmap();
  // A transparent point inside the style's box, away from its edges and
  // grips, with the photo under it: the face's opening.
  TPoint face{hair->Width() / 2, hair->Height() - 20};
  while (face.Y > 20 && hair->GetAlpha(face.X, face.Y) != 0) --face.Y;
  ASSERT_EQ(hair->GetAlpha(face.X, face.Y), 0);
  const int x0 = style->PosX, y0 = style->PosY;
  Drag({OnPhoto(x0 + face.X, y0 + face.Y), OnPhoto(x0 + face.X + 20, y0 + face.Y + 24),
        OnPhoto(x0 + face.X + 40, y0 + face.Y + 48)});
  EXPECT_EQ(style->PosX, x0 + 40);
  EXPECT_EQ(style->PosY, y0 + 48);
  EXPECT_EQ(photo->PosX, 0);
  EXPECT_EQ(photo->PosY, 0);
  EXPECT_EQ(main->Image1->LayersCurrent(), 1);

  // Ctrl+Z puts it back.
  CtrlKey(kKeySymZ);
  EXPECT_EQ(style->PosX, x0);
  EXPECT_EQ(style->PosY, y0);
  EXPECT_EQ(style->Width(), hair->Width());

  // A drag on the photo away from the style moves nothing.
  const int px = photo->Bitmap()->Width() - 30, py = photo->Bitmap()->Height() - 30;
  ASSERT_FALSE(px < style->PosX + style->Width() && py < style->PosY + style->Height());
  Drag({OnPhoto(px, py), OnPhoto(px - 20, py - 12), OnPhoto(px - 40, py - 25)});
  EXPECT_EQ(photo->PosX, 0);
  EXPECT_EQ(photo->PosY, 0);
  EXPECT_EQ(style->PosX, x0);

  // Colour changes go to the hair once the style is taken again.
  Click(OnPhoto(style->PosX + face.X, style->PosY + face.Y));
  ASSERT_EQ(main->Image1->LayersCurrent(), 1);
  ie::TIEBitmap before;
  before.Assign(hair);
  main->OvalButton1->SetSelectionColor(static_cast<TColor>(0x2040E0));
  main->OvalButton1Click(main.get());
  EXPECT_FALSE(SamePixels(style->Bitmap(), &before)) << "the colour mix did not reach the hair";
}

TEST_F(WorkOnX, OpenShowsThePhotoAndTheStripLoadsItsThumbnailsInTheBackground) {
  // A folder of large photos beside the one opened.
  ASSERT_EQ(keys.Error(), "");
  CopySampleData();
  for (int i = 0; i < 6; ++i) WritePhoto(root / "Photos" / ("Large" + std::to_string(i) + ".JPG"), 2400, 1800);
  Create();
  ShowMain();
  plat::TScriptedFileAnswer answer;
  answer.Files = {(root / "Photos" / "Large0.JPG").string()};
  scripted->ExpectFileDialog(answer);
  CtrlKey(kKeySymO);
  EXPECT_EQ(scripted->Pending(), 0u);
  ASSERT_EQ(main->Image1->LayersCount(), 2) << "the photo is not shown";
  ie::TRedarAzMView* strip = main->IEMV_Fotos;
  ASSERT_EQ(strip->ImageCount(), 8);

  // The strip's refill decodes nothing itself.
  main->RefrescaFotos();
  for (int32_t i = 0; i < strip->ImageCount(); ++i)
    EXPECT_EQ(strip->Entry(i)->StoreImage, nullptr) << strip->ImageFileName(i) << " was decoded by the refill";

  // The thumbnails come in while the window goes on answering, each at
  // thumbnail size (a stuck decode ends the wait after two minutes).
  const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  auto stored = [&] {
    int n = 0;
    for (int32_t i = 0; i < strip->ImageCount(); ++i) n += strip->Entry(i)->StoreImage != nullptr;
    return n;
  };
  while (stored() < strip->ImageCount() && std::chrono::steady_clock::now() < end) plat::test::ProcessFor(50);
  ASSERT_EQ(stored(), strip->ImageCount());
  for (int32_t i = 0; i < strip->ImageCount(); ++i) {
    EXPECT_LE(strip->ImageWidth(i), strip->ThumbWidth()) << strip->ImageFileName(i);
    EXPECT_LE(strip->ImageHeight(i), strip->ThumbHeight()) << strip->ImageFileName(i);
    EXPECT_GT(strip->ImageWidth(i), 0) << strip->ImageFileName(i);
  }
}

// Ctrl+Z with the keys of the X server: each press takes back the last step
// (a haircut stroke, the style's drag), the newest first, never one again,
// and never a press without a change while a step is left.
TEST_F(WorkOnX, CtrlZTakesBackEachStepInTurn) {
  Ready();
  ie::TRedarAzView* view = main->Image1;
  ie::TIELayer* style = view->Layer(1);
  struct State {
    ie::TIEBitmap photo, hair;
    std::array<int, 4> place{};
  };
  const auto now = [&] {
    auto s = std::make_unique<State>();
    s->photo.Assign(view->Layer(0)->Bitmap());
    s->hair.Assign(style->Bitmap());
    s->place = {style->PosX, style->PosY, style->Width(), style->Height()};
    return s;
  };
  const auto shows = [&](State& S) {
    auto n = now();
    return n->place == S.place && SamePixels(&n->photo, &S.photo) && SamePixels(&n->hair, &S.hair);
  };
  // Style 2 clicked in the "Styles" list.
  main->jvPageControl1->SetActivePage(main->TabSheet2);
  main->jvPageControl1Change(main->jvPageControl1);
  ie::TRedarAzMView* styles = main->IEMV_Styles;
  ASSERT_GE(styles->ImageCount(), 2);
  // The second thumbnail, once the list shows it.
  TPoint second{-1, -1};
  const auto find = [&] {
    for (int y = 0; y < styles->ClientHeight() && second.X < 0; y += 4)
      for (int x = 0; x < styles->ClientWidth() && second.X < 0; x += 4)
        if (styles->ImageAtPos(x, y, true) == 1) second = {x, y};
    return second.X >= 0;
  };
  ASSERT_TRUE(plat::test::ProcessUntil(find, kEventDeadlineMs));
  Click(OnScreen(styles, second.X, second.Y));
  ASSERT_EQ(main->State().ARQ2, "2");
  auto laid = now();

  // A point of the hair: an opaque pixel of the style's middle column.
  const auto hairPoint = [&] {
    ie::TIEBitmap* b = style->Bitmap();
    const int x = b->Width() / 2;
    int y = 0;
    while (y < b->Height() - 1 && b->GetAlpha(x, y) != 255) ++y;
    return TPoint{x * style->Width() / b->Width(), y * style->Height() / b->Height() + 6};
  };
  // The style dragged by its hair (the move mode is on after Open).
  ASSERT_TRUE(main->BT_SCROLL->Down());
  TPoint h = hairPoint();
  const int x0 = style->PosX, y0 = style->PosY;
  Drag({OnPhoto(x0 + h.X, y0 + h.Y), OnPhoto(x0 + h.X + 15, y0 + h.Y + 10), OnPhoto(x0 + h.X + 30, y0 + h.Y + 20)});
  ASSERT_EQ(style->PosX, x0 + 30);
  auto moved = now();

  // The haircut tool from the toolbar, one stroke across the hair.
  const auto stroke = [&](int Dy) {
    h = hairPoint();
    const int sx = style->PosX, sy = style->PosY;
    Drag({OnPhoto(sx + h.X - 30, sy + h.Y + Dy), OnPhoto(sx + h.X, sy + h.Y + Dy),
          OnPhoto(sx + h.X + 30, sy + h.Y + Dy)});
  };
  Click(OnScreen(main->BT_DRAW, main->BT_DRAW->Width() / 2, main->BT_DRAW->Height() / 2));
  ASSERT_TRUE(main->State().PINTA);
  stroke(4);
  ASSERT_FALSE(shows(*moved)) << "the stroke cut nothing";

  CtrlKey(kKeySymZ, true);
  EXPECT_TRUE(shows(*moved)) << "the first Ctrl+Z did not take back the stroke alone";
  CtrlKey(kKeySymZ, true);
  EXPECT_TRUE(shows(*laid)) << "the second Ctrl+Z did not put the style back";
  CtrlKey(kKeySymZ, true);
  EXPECT_TRUE(shows(*laid)) << "a press with no step left changed something";

  // Three strokes, three presses, each taking one back.
  std::vector<std::unique_ptr<State>> states;
  states.push_back(now());
  for (int dy : {0, 14, 28}) {
    stroke(dy);
    states.push_back(now());
    ASSERT_FALSE(shows(*states[states.size() - 2])) << "a stroke cut nothing";
  }
  for (size_t i = states.size() - 1; i > 0; --i) {
    CtrlKey(kKeySymZ, true);
    EXPECT_TRUE(shows(*states[i - 1])) << "press " << states.size() - i;
  }
  CtrlKey(kKeySymZ, true);
  EXPECT_TRUE(shows(*laid));
}

// In a window of 1024 x 560 (a 1024 x 600 laptop screen) and of 700 x 500
// every control stays reachable: the toolbar's buttons (Exit too) lie inside
// the window, and the wheel brings each control of the "Colors" tab whole
// into view, where a click reaches it.
TEST_F(WorkOnX, SmallWindowsKeepEveryControlReachable) {
  CopySampleData();
  Create();
  ShowMain();
  // The part of a control the window shows: inside every parent's client
  // area, on screen coordinates.
  const auto whole = [](TControl* C) {
    const TPoint a = C->ClientToScreen(TPoint{0, 0});
    const QRect r(a.X, a.Y, C->Width(), C->Height());
    for (TWinControl* p = C->Parent(); p != nullptr; p = p->Parent()) {
      const TPoint o = p->ClientToScreen(TPoint{0, 0});
      if (!QRect(o.X, o.Y, p->ClientWidth(), p->ClientHeight()).contains(r)) return false;
    }
    return true;
  };
  for (const QSize size : {QSize(1024, 560), QSize(700, 500)}) {
    SCOPED_TRACE(std::to_string(size.width()) + " x " + std::to_string(size.height()));
    main->SetBounds(0, 0, size.width(), size.height());
    QWidget* w = MainWidget();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(plat::test::ProcessUntil(
        [&] {
          return w->size() == size && main->Width() == size.width() && main->Height() == size.height() &&
                 main->ToolBar2->Width() == main->ClientWidth();
        },
        kEventDeadlineMs))
        << "the window did not take the size";
    for (TLbSpeedButton* b : main->ToolButtons) EXPECT_TRUE(whole(b)) << b->Hint() << " is cut";

    // The "Colors" tab by a click on its tab.
    const TRect tab = main->jvPageControl1->TabRect(2);
    Click(OnScreen(main->jvPageControl1, (tab.Left + tab.Right) / 2, (tab.Top + tab.Bottom) / 2));
    ASSERT_EQ(main->jvPageControl1->ActivePage(), main->TabSheet3);
    // The wheel over the captions' column of the tab.
    const TPoint wheelAt = OnScreen(main->TabSheet3, 20, main->TabSheet3->ClientHeight() / 2);
    const auto wheel = [&](uint8_t Button) {
      Move(wheelAt);
      const int turned = received.Wheels;
      ASSERT_TRUE(keys.Button(Button, true));
      ASSERT_TRUE(keys.Button(Button, false));
      EXPECT_TRUE(plat::test::ProcessUntil([&] { return received.Wheels > turned; }, kEventDeadlineMs))
          << "the wheel's turn never arrived";
    };
    std::vector<TControl*> controls{main->OvalButton1,  main->LineWidthComboBox1, main->ColorMixDial, main->SprayDial,
                                    main->RedDial,      main->GreenDial,          main->BlueDial,     main->BrightnessDial,
                                    main->ContrastDial, main->SaturationDial,     main->SharpenDial,  main->DropShadowDial,
                                    main->HSVBox1,      main->BT_UPDTHAIR,        main->BitBtn2,      main->BitBtn1};
    const int sheetTop = OnScreen(main->TabSheet3, 0, 0).Y;
    for (TControl* c : controls) {
      // Up while the control begins above the tab, else down, until it
      // shows whole.
      for (int i = 0; i < 40 && !whole(c); ++i) wheel(c->ClientToScreen(TPoint{0, 0}).Y < sheetTop ? 4 : 5);
      EXPECT_TRUE(whole(c)) << c->Name() << " cannot be brought into view";
    }
    // "Original Hairstyle", reached, takes a click: it sets the dials to 0.
    main->RedDial->SetValue(40);
    Click(OnScreen(main->BitBtn1, main->BitBtn1->Width() / 2, main->BitBtn1->Height() / 2));
    EXPECT_EQ(main->RedDial->Value(), 0) << "the click did not reach \"Original Hairstyle\"";
    // The toolbar's Exit takes a click (nothing to save: the window closes).
    Click(OnScreen(main->BT_SAIR, main->BT_SAIR->Width() / 2, main->BT_SAIR->Height() / 2));
    EXPECT_FALSE(main->Visible()) << "the click did not reach Exit";
    ShowMain();
  }
}

// The "Colors" tab looks the same after the tabs were changed back and
// forth by clicks (its captions were drawn again over their last text and
// turned bold).
TEST_F(WorkOnX, ColorsTabCaptionsKeepTheirLookThroughRepaints) {
  CopySampleData();
  Create();
  ShowMain();
  TSidePanel* panel = main->jvPageControl1;
  const auto clickTab = [&](int Index, TTabSheet* Sheet) {
    const TRect tab = panel->TabRect(Index);
    Click(OnScreen(panel, (tab.Left + tab.Right) / 2, (tab.Top + tab.Bottom) / 2));
    ASSERT_EQ(panel->ActivePage(), Sheet);
  };
  // What the X server shows of the tab's page, once its painting is done
  // (two grabs in a row alike).
  const auto shot = [&] {
    QWidget* w = MainWidget();
    const TPoint at = main->TabSheet3->ClientToScreen(TPoint{0, 0});
    const TPoint origin = main->ClientToScreen(TPoint{0, 0});
    QImage page, last;
    plat::test::ProcessUntil(
        [&] {
          last = page;
          page = w->screen()
                     ->grabWindow(w->winId(), at.X - origin.X, at.Y - origin.Y, main->TabSheet3->ClientWidth(),
                                  main->TabSheet3->ClientHeight())
                     .toImage();
          return !page.isNull() && page == last;
        },
        kEventDeadlineMs);
    return page;
  };
  clickTab(2, main->TabSheet3);
  const QImage first = shot();
  ASSERT_FALSE(first.isNull());
  for (int i = 0; i < 5; ++i) {
    clickTab(1, main->TabSheet2);
    clickTab(2, main->TabSheet3);
  }
  EXPECT_EQ(shot(), first) << "the Colors tab changed after it was shown again";
}

// The open dialog of the window system: a run after one that showed a
// photo's information starts without it.
TEST_F(WorkOnX, OpenStartsWithoutTheLastRunsInformation) {
  CopySampleData();
  Create();
  ShowMain();
  auto scriptedServices = plat::SetUIServices(nullptr);
  const std::string mold = (root / "Photos" / "Mold.JPG").string();
  // Answers the open dialog of one run: Act once it is up, then Cancel.
  // Ticks of 50 ms: the guard against a stuck run (two minutes' worth) is
  // generous, so a loaded machine never reaches it.
  constexpr int kMaxTicks = 2400;
  auto run = [&](const std::function<bool()>& Act) {
    int ticks = 0;
    bool done = false;
    TTimer t(nullptr);
    t.SetInterval(50);
    t.OnTimer = [&](TObject*) {
      auto* fd = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (++ticks > kMaxTicks || (fd != nullptr && fd->isVisible() && Act())) {
        done = ticks <= kMaxTicks;
        t.SetEnabled(false);
        if (fd != nullptr) fd->reject();
      }
    };
    main->BT_ABRIRClick(main.get());
    t.SetEnabled(false);
    return done;
  };
  ie::TOpenRedarAzDialog* dialog = nullptr;
  // First run: the photo clicked in the list (the pointer through the
  // server), its information shown.
  int stage = 0, releases = 0, pause = 0;
  std::string current = "(no click handled)";
  EXPECT_TRUE(run([&] {
    dialog = main->OpenDialog1;
    auto* fd = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    auto* list = fd->findChild<QListView*>(QStringLiteral("listView"));
    auto* model = fd->findChild<QFileSystemModel*>();
    if (list == nullptr || model == nullptr) return false;
    const QModelIndex photo = model->index(QString::fromStdString(mold));
    const QRect r = list->visualRect(photo);
    if (r.isEmpty()) return false;
    const QPoint at = list->viewport()->mapToGlobal(r.center());
    switch (stage) {
      case 0:
        keys.MovePointer(static_cast<int16_t>(at.x() + 3), static_cast<int16_t>(at.y()));
        stage = 1;
        return false;
      case 1:
        keys.MovePointer(static_cast<int16_t>(at.x()), static_cast<int16_t>(at.y()));
        stage = 2;
        return false;
      case 2:
        releases = received.Releases;
        keys.Button(1, true);
        keys.Button(1, false);
        stage = 3;
        return false;
      default:
        // Once the click was handled: on the photo, its information shows
        // (however long reading it takes). Elsewhere (the list, still
        // filling, moved the photo under the pointer) the photo is clicked
        // again, apart from that click by more than the double-click time
        // (ticks of at least 50 ms).
        if (received.Releases <= releases) return false;
        current = model->filePath(list->currentIndex()).toStdString();
        if (list->currentIndex() == photo) return !dialog->PicLabel(1)->Caption().empty();
        if (++pause * 50 <= QApplication::doubleClickInterval() + 50) return false;
        pause = 0;
        stage = 0;
        return false;
    }
  })) << "the first run showed no information of the photo; the list's current file: " << current;
  // Second run, no file chosen yet: no line of the last one.
  std::string stale;
  EXPECT_TRUE(run([&] {
    for (int i = 1; i <= 3; ++i) stale += main->OpenDialog1->PicLabel(i)->Caption();
    for (int i = 1; i <= 2; ++i) stale += main->OpenDialog1->InfoLabel(i)->Caption();
    return true;
  }));
  EXPECT_EQ(stale, "");
  plat::SetUIServices(std::move(scriptedServices));
}

}  // namespace
}  // namespace hair::test
