/*
 * Drives the windowing layer through a running Qt event loop and checks what timers, forms,
 * cursors, hints and the application object do. The usual path is that a test hangs a closure on
 * an event, lets the loop run through ProcessUntil, Flush, ShowModal or Run, and then compares
 * what the closure recorded. Application and Screen outlive a single test, so the handlers, the
 * exception hook and the hint pause set on them are put back at the end. Without that, closures
 * holding references to a finished test's locals could still be called.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/core/exceptions.h"
#include "platform/core/threads.h"
#include "platform/graphics/bitmap.h"
#include "platform/windowing/internal_p.h"
#include "platform/windowing/timers.h"
#include "tests/platform/windowing/helpers.h"

namespace plat {
namespace {

using test::Flush;
using test::ProcessUntil;
using test::SendMouse;

// The smallest button: a click sets its form's modal result.
class TTestButton : public TCustomControl {
 public:
  using TCustomControl::TCustomControl;
  TModalResult Result = mrNone;
  void Click() override {
    TCustomControl::Click();
    // A button without a parent form clicks without setting a result.
    if (TCustomForm* f = GetParentForm()) f->SetModalResult(Result);
  }
};

TEST(Timers, TimerFiresAndReArms) {
  TTimer t(nullptr);
  int ticks = 0;
  t.OnTimer = [&](TObject* s) {
    EXPECT_EQ(s, &t);
    ++ticks;
  };
  t.SetInterval(2);
  EXPECT_TRUE(t.Running());
  // Waiting for a second tick shows that the timer re-arms itself; a one-shot timer would stall
  // here.
  ASSERT_TRUE(ProcessUntil([&] { return ticks >= 2; }));
  t.SetInterval(0);
  EXPECT_FALSE(t.Running());
  // A nonzero interval is not enough to run: the timer must be enabled too, so disabling it stops
  // it with the interval still at 3.
  t.SetInterval(3);
  t.SetEnabled(false);
  EXPECT_FALSE(t.Running());
  // The count is taken after disabling, so a tick that slipped through during Flush would show up
  // as a difference.
  const int seen = ticks;
  Flush();
  EXPECT_EQ(ticks, seen);
}

TEST(Timers, WindowTimersArriveAsWmTimer) {
  auto form = test::ShownForm();
  class TTicked : public TCustomControl {
   public:
    using TCustomControl::TCustomControl;
    std::vector<uintptr_t> Ids;

   protected:
    void WMTimer(TMessage& M) override {
      Ids.push_back(M.WParam);
      // The timer is killed from inside its own message, which leaves a single id in the list even
      // after the extra Flush below.
      KillTimer(M.WParam);
    }
  };
  auto* c = new TTicked(form.get());
  c->SetParent(form.get());
  EXPECT_EQ(SetTimer(c->Handle(), 1, 3), 1u);
  ASSERT_TRUE(ProcessUntil([&] { return !c->Ids.empty(); }));
  Flush();
  EXPECT_EQ(c->Ids, std::vector<uintptr_t>{1});
  // Id 7 was never set on this window, so there is nothing to kill and the call reports false.
  EXPECT_FALSE(KillTimer(c->Handle(), 7));
}

TEST(Forms, ShowModalReturnsTheResultOfAClickedButton) {
  TForm dlg(nullptr);
  dlg.SetBounds(0, 0, 200, 100);
  dlg.SetPosition(poScreenCenter);
  auto* ok = new TTestButton(&dlg);
  ok->SetParent(&dlg);
  ok->SetBounds(10, 10, 60, 25);
  ok->Result = mrOk;
  std::vector<std::string> events;
  dlg.OnShow = [&](TObject*) { events.push_back("show"); };
  dlg.OnActivate = [&](TObject*) { events.push_back("activate"); };
  dlg.OnClose = [&](TObject*, TCloseAction& a) { events.push_back("close " + std::to_string(a)); };
  // The click comes from the loop while the form is modal.
  TTimer clicker(nullptr);
  clicker.SetInterval(5);
  clicker.OnTimer = [&](TObject*) {
    // Stopping first makes this a single click, even though the loop keeps running while the click
    // is handled.
    clicker.SetEnabled(false);
    // The point is worked out here and not before ShowModal, because centring moves the form when
    // it is shown.
    const TPoint p = ok->ClientToScreen(Point(5, 5));
    SendMouse(ok, QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton);
    SendMouse(ok, QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton);
  };
  // ShowModal blocks while its loop delivers the timer tick; the press and release become a Click,
  // which sets mrOk on the form and so ends the loop.
  EXPECT_EQ(dlg.ShowModal(), mrOk);
  EXPECT_FALSE(dlg.Visible());
  // The number after "close" is the action the form offers its OnClose handler, which leaves it
  // unchanged here.
  EXPECT_EQ(events, (std::vector<std::string>{"show", "activate", "close 1"}));
  EXPECT_EQ(dlg.Left(), (Screen->Width() - 200) / 2);

  // Close on a modal form cancels; a refusing OnCloseQuery keeps it open
  // until it agrees.
  int asked = 0;
  // The first request gives 1 > 1, so the form stays open; the second gives 2 > 1 and it may
  // close.
  dlg.OnCloseQuery = [&](TObject*, bool& can) { can = ++asked > 1; };
  clicker.OnTimer = [&](TObject*) {
    dlg.Close();
    // The timer is left running after the refusal, so its next tick asks again; without that the
    // modal loop would never end.
    if (asked > 1) clicker.SetEnabled(false);
  };
  clicker.SetEnabled(true);
  EXPECT_EQ(dlg.ShowModal(), mrCancel);
  EXPECT_EQ(asked, 2);
  // A form that is already visible cannot be made modal, hence the Show first.
  EXPECT_THROW(
      {
        dlg.Show();
        dlg.ShowModal();
      },
      EInvalidOperation);
  dlg.Hide();
}

TEST(Forms, CloseActions) {
  // Allocated on the heap and not deleted by the test, because caFree makes the form destroy
  // itself.
  auto* f = new TForm(nullptr);
  bool destroyed = false;
  f->OnDestroy = [&](TObject*) { destroyed = true; };
  TCloseAction action = caNone;
  // The handler reads the action by reference, so changing the local between calls picks the
  // outcome of the next Close.
  f->OnClose = [&](TObject*, TCloseAction& a) { a = action; };
  f->Show();
  f->Close();
  EXPECT_TRUE(f->Visible());  // caNone keeps it
  action = caHide;
  f->Close();
  EXPECT_FALSE(f->Visible());
  f->Show();
  action = caFree;
  f->Close();  // freed later, from the loop
  // Close must return with the form still alive, since deleting it within the call would pull the
  // object from under its own method.
  EXPECT_FALSE(destroyed);
  ASSERT_TRUE(ProcessUntil([&] { return destroyed; }));
}

TEST(Forms, BorderStylesRecreateTheWindow) {
  TForm f(nullptr);
  f.Show();
  const HWND before = f.Handle();
  struct Case {
    TFormBorderStyle style;
    bool frameless;
  } cases[] = {{bsNone, true}, {bsDialog, false}, {bsToolWindow, false}, {bsSingle, false}, {bsSizeable, false}};
  for (const Case& k : cases) {
    f.SetBorderStyle(k.style);
    // Fetched again in each round: a new border style can replace the widget, and a pointer kept
    // from before would dangle.
    QWidget* w = WidgetOf(&f);
    EXPECT_EQ((w->windowFlags() & Qt::FramelessWindowHint) != 0, k.frameless) << int(k.style);
    // The form was visible before the change, so its replacement window has to be visible as well.
    EXPECT_TRUE(w->isVisible());
  }
  EXPECT_NE(f.Handle(), before);
  f.SetFormStyle(fsStayOnTop);
  EXPECT_TRUE(WidgetOf(&f)->windowFlags() & Qt::WindowStaysOnTopHint);
  f.SetCaption("Preferences");
  EXPECT_EQ(WidgetOf(&f)->windowTitle(), QString("Preferences"));
  f.Hide();
}

// A resizable form's limits reach its window as size hints (the window
// manager keeps the user's drags within them), also when they are set
// after the window exists; a fixed-size form keeps its fixed size. A form
// that sizes itself back while the window system resizes it has its
// window follow.
TEST(Forms, SizeLimitsReachTheWindowAndTheWindowFollowsTheForm) {
  TForm f(nullptr);
  f.SetBorderStyle(bsSizeable);
  f.SetBounds(20, 20, 400, 300);
  f.Show();
  Flush();
  // A zero maximum means no limit, so 0, 0 reaches Qt as QWIDGETSIZE_MAX in both directions.
  f.SetConstraints(TSizeConstraints{320, 240, 0, 0});
  QWidget* w = WidgetOf(&f);
  EXPECT_EQ(w->minimumSize(), QSize(320, 240));
  EXPECT_EQ(w->maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
  f.SetConstraints(TSizeConstraints{320, 240, 800, 600});
  EXPECT_EQ(w->maximumSize(), QSize(800, 600));
  // Re-created by a change of border, the window keeps them.
  f.SetBorderStyle(bsSizeToolWin);
  w = WidgetOf(&f);
  EXPECT_EQ(w->minimumSize(), QSize(320, 240));
  // Constraints of all zeros lift the earlier 320 by 240 minimum again.
  f.SetConstraints(TSizeConstraints{});
  EXPECT_EQ(WidgetOf(&f)->minimumSize(), QSize(0, 0));

  // Without limits, a form that snaps back in its resize handler.
  f.OnResize = [&f](TObject*) {
    // The condition stops the recursion: a resize to 200 sets 300, and a further call at 300 does
    // nothing.
    if (f.Width() < 300) f.SetWidth(300);
  };
  // Resizing the widget and not the form makes the change arrive from the window's side.
  WidgetOf(&f)->resize(200, 300);  // as the window manager does
  // The result is ignored on purpose of the checks below, which report a timeout with both widths
  // and a message.
  ProcessUntil([&] { return WidgetOf(&f)->width() == 300; });
  EXPECT_EQ(f.Width(), 300);
  EXPECT_EQ(WidgetOf(&f)->width(), 300) << "the window kept the size the form refused";
  f.OnResize = nullptr;
  f.Hide();

  TForm fixed(nullptr);
  fixed.SetBorderStyle(bsDialog);
  fixed.SetBounds(20, 20, 300, 200);
  fixed.Show();
  Flush();
  // Equal minimum and maximum sizes are what keep the window from being resized.
  EXPECT_EQ(WidgetOf(&fixed)->minimumSize(), QSize(300, 200));
  EXPECT_EQ(WidgetOf(&fixed)->maximumSize(), QSize(300, 200));
  fixed.Hide();
}

TEST(Application, RunEndsWhenTheMainFormCloses) {
  // The first form created this way becomes the main form, and closing it ends Run.
  auto* main = Application->CreateForm<TForm>();
  bool created = false;
  main->OnCreate = [&](TObject*) { created = true; };  // too late: CreateForm ran it already
  EXPECT_FALSE(created);
  EXPECT_EQ(Application->MainForm(), main);
  TTimer t(nullptr);
  t.SetInterval(5);
  t.OnTimer = [&](TObject*) {
    t.SetEnabled(false);
    main->Close();
  };
  Application->Run();
  EXPECT_FALSE(Application->Terminated());  // reset once the loop is over
  delete main;
  // Deleting the form clears the application's pointer to it, so none is left dangling.
  EXPECT_EQ(Application->MainForm(), nullptr);
}

TEST(Application, DefaultExceptionHandlerShowsTheMessageAndGoesOn) {
  std::vector<std::string> shown;
  SetShowExceptionHook([&](const std::string& m) { shown.push_back(m); });
  TTimer t(nullptr);
  int ticks = 0;
  t.SetInterval(2);
  t.OnTimer = [&](TObject*) {
    // Tick 1 throws an ordinary error, tick 2 a silent EAbort; reaching tick 3 proves that neither
    // stopped the timer or the loop.
    if (++ticks == 1) throw EInvalidOperation("Something went wrong");
    if (ticks == 2) throw EAbort("silent");
  };
  ASSERT_TRUE(ProcessUntil([&] { return ticks >= 3; }));
  t.SetEnabled(false);
  // The default handler adds a full stop to the message, and EAbort adds no entry at all.
  EXPECT_EQ(shown, std::vector<std::string>{"Something went wrong."});

  // OnException replaces the default.
  std::string seen;
  Application->OnException = [&](TObject*, const std::exception& e) { seen = e.what(); };
  auto form = test::ShownForm();
  const HWND h = form->Handle();
  form->OnResize = [](TObject*) { throw EConvertError("bad"); };
  PostMessage(h, WM_NULL, 0, 0);
  // SetWidth runs OnResize directly in this call, outside the loop, so GuardedCall is what catches
  // the exception and passes it to OnException.
  GuardedCall(form.get(), [&] { form->SetWidth(123); });
  // OnException gets the exception itself, so the text has no full stop added.
  EXPECT_EQ(seen, "bad");
  Application->OnException = nullptr;
  SetShowExceptionHook(nullptr);
}

TEST(Application, ActivationAndShowEvents) {
  auto a = std::make_unique<TForm>(nullptr);
  auto b = std::make_unique<TForm>(nullptr);
  std::vector<std::string> log;
  a->OnActivate = [&](TObject*) { log.push_back("a+"); };
  a->OnDeactivate = [&](TObject*) { log.push_back("a-"); };
  b->OnActivate = [&](TObject*) { log.push_back("b+"); };
  a->Show();
  b->Show();
  a->Activate();
  // Showing b deactivates a before b is activated. The last step logs just "a+", because b has no
  // OnDeactivate handler.
  EXPECT_EQ(log, (std::vector<std::string>{"a+", "a-", "b+", "a+"}));
  EXPECT_EQ(Screen->ActiveForm(), a.get());
  int appDeactivated = 0;
  Application->OnDeactivate = [&](TObject*) { ++appDeactivated; };
  // Made active first so that the next call is a real change, which raises the event once.
  Application->SetActive(true);
  Application->SetActive(false);
  EXPECT_EQ(appDeactivated, 1);
  Application->OnDeactivate = nullptr;
}

TEST(Cursors, RegistryAndScreenCursor) {
  TBitmap img(8, 8, pf32bit);
  // The hot spot's y of 20 lies outside the 8 pixel high image; the last valid row is 7.
  const HCURSOR h = CreateCursorFromBitmap(img, 3, 20);
  Screen->SetCursors(1782, h);
  EXPECT_TRUE(Screen->CursorRegistered(1782));
  EXPECT_EQ(Screen->Cursors(1782), h);
  TBitmap back;
  int32_t hx = 0, hy = 0;
  ASSERT_TRUE(GetCursorImage(h, back, hx, hy));
  EXPECT_EQ(hx, 3);
  EXPECT_EQ(hy, 7);  // clamped into the image
  EXPECT_EQ(Screen->Cursors(crCross), LoadBuiltinCursor(crCross));
  // An index that was never registered falls back to the default cursor.
  EXPECT_EQ(Screen->Cursors(4242), LoadBuiltinCursor(crDefault));
  EXPECT_THROW(CreateCursorFromBitmap(TBitmap(), 0, 0), EInvalidArgument);

  // Screen.Cursor is a value: setting it twice and back once restores it.
  Screen->SetCursor(crHourGlass);
  Screen->SetCursor(crHourGlass);
  Screen->SetCursor(crCross);
  Screen->SetCursor(crDefault);
  // Qt keeps override cursors on a stack. Had each of the three calls above pushed one, a single
  // return to crDefault would leave some behind.
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);

  auto form = test::ShownForm();
  auto* c = new TCustomControl(form.get());
  c->SetParent(form.get());
  c->SetCursor(1782);  // shown at once
  EXPECT_EQ(WidgetOf(c)->cursor().shape(), Qt::BitmapCursor);
  // Registering a zero handle removes the entry.
  Screen->SetCursors(1782, 0);
  EXPECT_FALSE(Screen->CursorRegistered(1782));
}

TEST(Application, HintsShowAfterThePauseWithWhatTheControlSays) {
  auto form = test::ShownForm();
  class THinted : public TCustomControl {
   public:
    using TCustomControl::TCustomControl;

   protected:
    void CMHintShow(TMessage& M) override {
      // LParam carries a pointer to the hint's data, so changing HintStr in place changes the text
      // the box shows.
      auto* info = reinterpret_cast<THintInfo*>(M.LParam);
      info->HintStr += " (42%)";
    }
  };
  auto* c = new THinted(form.get());
  c->SetParent(form.get());
  c->SetBounds(0, 0, 50, 50);
  // The part before the bar goes into the hint box, the part after it to Application's Hint.
  c->SetHint("Zoom|Zooms the picture");
  c->SetShowHint(true);
  Application->SetHintPause(5);
  std::string longHint;
  Application->OnHint = [&](TObject*) { longHint = Application->Hint(); };
  test::SendMouse(c, QEvent::MouseMove, c->ClientToScreen(Point(10, 10)), Qt::NoButton, Qt::NoButton);
  // The long hint is there as soon as the mouse move is handled, while the box has to wait for the
  // pause.
  EXPECT_EQ(longHint, "Zooms the picture");
  ASSERT_TRUE(ProcessUntil([&] { return Application->HintWindow() != nullptr; }));
  EXPECT_EQ(Application->HintWindow()->Text(), "Zoom (42%)");
  // Near the screen's corner the box stays on the screen.
  Application->HideHint();
  const TRect screen = Screen->WorkAreaRect();
  // Anchored 2 pixels from the corner, a box of ordinary size would run off both edges unless it
  // is moved back.
  Application->ActivateHint(Point(screen.Right - 2, screen.Bottom - 2));
  ASSERT_NE(Application->HintWindow(), nullptr);
  EXPECT_LE(Application->HintWindow()->Left() + Application->HintWindow()->Width(), screen.Right);
  EXPECT_LE(Application->HintWindow()->Top() + Application->HintWindow()->Height(), screen.Bottom);
  Application->CancelHint();
  EXPECT_EQ(Application->HintWindow(), nullptr);
  Application->OnHint = nullptr;
  Application->SetHintPause(500);
}

TEST(Forms, PopupClosesWhenTheWindowSystemClosesIt) {
  class TPopup : public TCustomControl {
   public:
    using TCustomControl::TCustomControl;

   protected:
    void CreateParams(TCreateParams& P) override {
      TCustomControl::CreateParams(P);
      // Assigned after the inherited call, this drops the style bits set there, while the extended
      // style below keeps its own and adds two.
      P.Style = WS_POPUP;
      P.ExStyle |= WS_EX_TOOLWINDOW | WS_EX_TOPMOST;
      P.ClosesOnClickOutside = true;
    }
  };
  TPopup p(nullptr);
  p.SetVisible(false);
  p.SetBounds(50, 50, 40, 40);
  p.SetVisible(true);
  QWidget* w = WidgetOf(&p);
  EXPECT_TRUE(w->windowFlags() & Qt::Popup);
  EXPECT_TRUE(w->isVisible());
  w->close();  // what a click outside does
  // The close starts at the widget, so the control has to learn of it and update its own Visible.
  EXPECT_FALSE(p.Visible());
  EXPECT_FALSE(w->isVisible());
}

}  // namespace
}  // namespace plat

namespace plat {
namespace {

// A worker that hands work to the GUI thread while a modal form runs.
class TSyncWorker : public TThread {
 public:
  // Not owned; it must be set before Start and outlive the thread.
  TForm* Dialog = nullptr;
  std::thread::id RanOn;

 protected:
  void Execute() override {
    // Hands the closure to the GUI thread, so the form is not touched from the worker.
    Synchronize([this] {
      RanOn = std::this_thread::get_id();
      Dialog->SetModalResult(mrYes);
    });
  }
};

TEST(Application, SynchronizeRunsInsideTheModalLoop) {
  TForm dlg(nullptr);
  TSyncWorker worker;
  worker.Dialog = &dlg;
  worker.Start();
  // The GUI thread is busy in the modal loop, so that loop must run the worker's closure;
  // otherwise ShowModal would never return.
  EXPECT_EQ(dlg.ShowModal(), mrYes);
  // ShowModal can return while Execute is still finishing, so the thread is joined before RanOn is
  // read and the worker destroyed.
  worker.WaitFor();
  EXPECT_EQ(worker.RanOn, std::this_thread::get_id());
}

}  // namespace
}  // namespace plat

namespace plat {
namespace {

TEST(Forms, PositionRulesPlaceTheFormWhenFirstShown) {
  TForm owner(nullptr);
  owner.SetBounds(100, 50, 400, 300);
  auto* child = new TForm(&owner);
  child->SetBounds(0, 0, 200, 100);
  child->SetPosition(poOwnerFormCenter);
  child->Show();
  // Centred on the owner: 100 + (400 - 200) / 2 = 200 and 50 + (300 - 100) / 2 = 150. The owner's
  // bounds suffice, as it is never shown.
  EXPECT_EQ(Point(child->Left(), child->Top()), Point(100 + 100, 50 + 100));
  child->Hide();
  child->SetBounds(7, 8, 200, 100);
  child->Show();  // placed once only
  EXPECT_EQ(Point(child->Left(), child->Top()), Point(7, 8));
  child->Hide();

  // With no position rule set, the form appears at the bounds it was given.
  TForm designed(nullptr);
  designed.SetBounds(33, 44, 100, 100);
  designed.Show();
  EXPECT_EQ(Point(designed.Left(), designed.Top()), Point(33, 44));
  designed.Hide();
}

}  // namespace
}  // namespace plat

namespace plat {
namespace {

TEST(Application, AnExceptionInPaintIsShownAfterThePaint) {
  std::vector<std::string> shown;
  // Starts at -1 so that the 0 expected below can come from the hook alone.
  int depthSeen = -1;
  SetShowExceptionHook([&](const std::string& m) {
    shown.push_back(m);
    depthSeen = WindowingAccess::PaintDepth();
  });
  auto form = test::ShownForm();
  class TBroken : public TCustomControl {
   public:
    using TCustomControl::TCustomControl;
    bool Fail = false;

   protected:
    void Paint() override {
      if (Fail) {
        // Cleared before the throw, so a later repaint succeeds and the error is reported once.
        Fail = false;
        throw EInvalidOperation("Paint failed");
      }
    }
  };
  auto* b = new TBroken(form.get());
  b->SetParent(form.get());
  b->SetBounds(0, 0, 20, 20);
  // Lets a first paint succeed before the failure is armed; the back buffer shows that it has
  // happened.
  ASSERT_TRUE(ProcessUntil([&] { return b->BackBuffer() != nullptr; }));
  b->Fail = true;
  b->Repaint();
  ASSERT_TRUE(ProcessUntil([&] { return !shown.empty(); }));
  EXPECT_EQ(shown[0], "Paint failed.");
  // A depth of 0 means painting had fully unwound before the message was shown, so a real message
  // box could run its own loop and repaint.
  EXPECT_EQ(depthSeen, 0);
  SetShowExceptionHook(nullptr);
}

}  // namespace
}  // namespace plat
