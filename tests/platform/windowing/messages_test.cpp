/*
 * Checks how messages reach a control: directly through Perform, by window handle through
 * SendMessage, and through the queue with PostMessage. TRecorder overrides both Dispatch and
 * single message handlers, so the tests can see which level took a message and whether the
 * inherited work still ran. Handles act as identities: a message addressed to a destroyed or
 * re-created window must be dropped, not delivered to whatever replaced it. The last tests cover
 * component state sets, window creation without a parent, and calls that move, measure and show
 * windows by handle.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/windowing/messages.h"
#include "tests/platform/windowing/helpers.h"

namespace plat {
namespace {

using test::Flush;
using test::ProcessUntil;

// A control recording the handlers it ran, with a private message of its own.
class TRecorder : public TCustomControl {
 public:
  using TCustomControl::TCustomControl;
  std::vector<std::string> Log;
  // The thread each private message was handled on, one entry per message.
  std::vector<std::thread::id> PrivateThreads;
  int Private = 0;

  // Takes the private id before the inherited dispatch sees it and returns 77, a value that
  // callers can tell from the default 0. Other messages must go on to the inherited Dispatch, or
  // WMSize and CMTextChanged would not run.
  void Dispatch(TMessage& M) override {
    if (M.Msg == 8024) {
      ++Private;
      PrivateThreads.push_back(std::this_thread::get_id());
      M.Result = 77;
      return;
    }
    TCustomControl::Dispatch(M);
  }

 protected:
  void WMSize(TMessage& M) override {
    Log.push_back("size:before");
    TCustomControl::WMSize(M);  // inherited: realigns the children
    Log.push_back("size:after");
  }
  void CMTextChanged(TMessage& M) override {
    Log.push_back("text");
    TCustomControl::CMTextChanged(M);
  }
};

TEST(Messages, DispatchReachesSubclassHandlersWithInheritedFallback) {
  auto form = test::ShownForm();
  auto* r = new TRecorder(form.get());
  r->SetParent(form.get());
  r->SetBounds(0, 0, 50, 50);
  auto* child = new TCustomControl(form.get());
  child->SetParent(r);
  child->SetAlign(alClient);
  // Drops the entries from setup, so the indexes below count from the resize.
  r->Log.clear();

  r->SetBounds(0, 0, 80, 60);  // the window exists: WM_SIZE arrives
  ASSERT_GE(r->Log.size(), 2u);
  EXPECT_EQ(r->Log[0], "size:before");
  EXPECT_EQ(r->Log[1], "size:after");
  // The inherited handling realigned the client-aligned child.
  EXPECT_EQ(child->Width(), 80);
  EXPECT_EQ(child->Height(), 60);

  r->SetText("abc");
  EXPECT_EQ(r->Log.back(), "text");
  // A private id goes to the subclass's Dispatch; unknown ids are harmless.
  EXPECT_EQ(r->Perform(8024, 0, 0), 77);
  // No handler takes this id, so the result stays 0.
  EXPECT_EQ(r->Perform(8031, 1, 2), 0);
  EXPECT_EQ(SendMessage(r->Handle(), 8024, 0, 0), 77);
  EXPECT_EQ(SendMessage(0, 8024, 0, 0), 0);
}

TEST(Messages, PostMessageFromWorkerArrivesOnceOnGuiThread) {
  auto form = test::ShownForm();
  auto* r = new TRecorder(form.get());
  r->SetParent(form.get());
  // The handle is fetched here, before the worker starts, so the worker only uses its value and
  // never touches the control.
  const HWND h = r->Handle();
  std::atomic<bool> posted{false};
  std::thread worker([&] { posted = PostMessage(h, 8024, 0, 0); });
  worker.join();
  EXPECT_TRUE(posted.load());
  ASSERT_TRUE(ProcessUntil([&] { return r->Private > 0; }));
  // Gives a second delivery the chance to show up before the count is checked.
  Flush();
  EXPECT_EQ(r->Private, 1);
  ASSERT_EQ(r->PrivateThreads.size(), 1u);
  EXPECT_EQ(r->PrivateThreads[0], std::this_thread::get_id());
}

// Covers two ways a handle goes stale with a message still queued: the control is deleted, or it
// lives on with a new window.
TEST(Messages, PostingToDestroyedOrRecreatedWindowIsHarmless) {
  auto form = test::ShownForm();
  auto* r = new TRecorder(form.get());
  r->SetParent(form.get());
  const HWND h = r->Handle();
  EXPECT_TRUE(PostMessage(h, 8024, 0, 0));
  delete r;
  EXPECT_FALSE(IsWindow(h));
  Flush();  // the queued message finds no window and is dropped
  EXPECT_FALSE(PostMessage(h, 8024, 0, 0));

  auto* r2 = new TRecorder(form.get());
  r2->SetParent(form.get());
  const HWND old = r2->Handle();
  EXPECT_TRUE(PostMessage(old, 8024, 0, 0));
  r2->RecreateWnd();
  EXPECT_NE(r2->Handle(), old);  // a re-created window has a new identity
  EXPECT_EQ(TWinControl::FindControl(r2->Handle()), r2);
  EXPECT_EQ(TWinControl::FindControl(old), nullptr);
  Flush();
  // The control still exists, but the message was addressed to the old window and is not carried
  // over to the new one.
  EXPECT_EQ(r2->Private, 0);
}

// Compares whole sets rather than testing single flags, so an unexpected extra flag fails too.
TEST(Messages, ComponentStateExactSets) {
  TCustomControl a(nullptr), b(nullptr);
  EXPECT_TRUE(a.ComponentState() == TComponentState());
  a.SetDesigning(true);
  EXPECT_TRUE(a.ComponentState() == TComponentState{csDesigning});
  a.SetDesigning(false);
  a.FreeNotification(&b);
  EXPECT_TRUE(a.ComponentState() == TComponentState{csFreeNotification});
  EXPECT_TRUE(a.ControlStyle().Contains(csCaptureMouse));
}

TEST(Messages, WindowNeedsAParent) {
  TCustomControl orphan(nullptr);
  // Asking for the handle creates the window on demand, which fails without a parent.
  // HandleAllocated only looks and creates nothing.
  EXPECT_THROW(orphan.Handle(), EInvalidOperation);
  EXPECT_FALSE(orphan.HandleAllocated());
}

}  // namespace
}  // namespace plat

namespace plat {
namespace {

TEST(Messages, HandleBasedWindowCalls) {
  auto form = test::ShownForm(300, 200);
  auto* c = new TCustomControl(form.get());
  c->SetParent(form.get());
  c->SetBorderStyle(bsSingle);
  const HWND h = c->Handle();
  EXPECT_TRUE(SetWindowPos(h, HWND_TOP, 10, 20, 100, 50, SWP_NOACTIVATE));
  EXPECT_EQ(c->BoundsRect(), Rect(10, 20, 110, 70));
  // SWP_NOSIZE makes the zero width and height ignored: only the position changes, and the size
  // stays 100 by 50.
  EXPECT_TRUE(SetWindowPos(h, HWND_TOP, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE));
  EXPECT_EQ(c->BoundsRect(), Rect(0, 0, 100, 50));
  TRect r;
  ASSERT_TRUE(GetClientRect(h, r));
  // The border takes 2 pixels on each side: 100 - 4 = 96 and 50 - 4 = 46.
  EXPECT_EQ(r, Rect(0, 0, 96, 46));
  ASSERT_TRUE(GetWindowRect(h, r));
  EXPECT_EQ(Point(r.Left, r.Top), form->ClientToScreen(Point(0, 0)));
  EXPECT_TRUE(IsWindowVisible(h));
  ShowWindow(h, SW_HIDE);
  EXPECT_FALSE(IsWindowVisible(h));
  EXPECT_FALSE(GetClientRect(0, r));

  // A top-level window of child style belongs to the desktop.
  TCustomControl popup(nullptr);
  // Hidden before the window exists, so that creating it through Handle() doesn't show it.
  popup.SetVisible(false);
  popup.SetParentWindow(GetDesktopWindow());
  popup.SetBounds(5, 5, 20, 20);
  EXPECT_NE(popup.Handle(), 0u);
  EXPECT_FALSE(IsWindowVisible(popup.Handle()));
  // The zeros are ignored because of SWP_NOMOVE and SWP_NOSIZE. What remains is to show the window
  // and keep it above others, which Qt expresses as a window flag.
  EXPECT_TRUE(SetWindowPos(popup.Handle(), HWND_TOPMOST, 0, 0, 0, 0,
                           SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW | SWP_NOACTIVATE));
  EXPECT_TRUE(IsWindowVisible(popup.Handle()));
  EXPECT_TRUE(WidgetOf(&popup)->windowFlags() & Qt::WindowStaysOnTopHint);
}

}  // namespace
}  // namespace plat
