#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imaging/views/ieview.h"
#include "imaging/views/prochook.h"
#include "platform/core/exceptions.h"

using namespace ie;

namespace {

// The smallest view: the base with nothing overridden.
class BareView : public TIEView {
 public:
  BareView() : TIEView(nullptr) {}
  void CallCreateParams(TCreateParams& p) { CreateParams(p); }
};

}  // namespace

TEST(IEView, DefaultsAndResolution) {
  BareView v;
  EXPECT_EQ(v.Background(), clBtnFace);
  EXPECT_EQ(v.BorderStyle(), bsSingle);
  EXPECT_TRUE(v.Ctl3D());
  EXPECT_TRUE(v.ControlStyle().Contains(csOpaque));
  EXPECT_TRUE(v.ControlStyle().Contains(csAcceptsControls));
  EXPECT_EQ(v.Bitmap(), nullptr);
  EXPECT_EQ(v.IEBitmap(), nullptr);
  TCreateParams p;
  v.CallCreateParams(p);
  EXPECT_EQ(p.WindowClass.style & (CS_HREDRAW | CS_VREDRAW), 0u);
  EXPECT_NE(p.ExStyle & WS_EX_CLIENTEDGE, 0u);

  v.SetDPI(96, 72);
  EXPECT_EQ(v.DpiX(), 96);
  EXPECT_EQ(v.DpiY(), 72);
  v.SetDPIX(0);  // 0 keeps the previous resolution
  v.SetDPIY(0);
  EXPECT_EQ(v.DpiX(), 96);
  EXPECT_EQ(v.DpiY(), 72);
  v.SetBackground(clRed);
  EXPECT_EQ(v.Background(), clRed);
}

TEST(IEView, AbstractOperationsRaise) {
  BareView v;
  EXPECT_THROW(v.AlphaChannel(), EAbstractError);
  EXPECT_THROW(v.HasAlphaChannel(), EAbstractError);
  EXPECT_THROW(v.RemoveAlphaChannel(true), EAbstractError);
  EXPECT_THROW(v.LockPaint(), EAbstractError);
  EXPECT_THROW(v.UnLockPaint(), EAbstractError);
  EXPECT_THROW(v.NPUnLockPaint(), EAbstractError);
}

TEST(IEView, ListenersRegisterRemoveAndCall) {
  std::vector<std::string> log;  // outlives the view, whose end calls the listeners
  BareView v;
  auto same = [&](TObject* s, bool d) { log.push_back(std::string(s == &v ? "v" : "?") + (d ? "D" : "c")); };
  TIEBitmapChangeHandle a = v.RegisterBitmapChangeEvent(same);
  TIEBitmapChangeHandle b = v.RegisterBitmapChangeEvent(same);
  EXPECT_NE(a, b);  // one method registered twice: two handles
  v.CallBitmapChangeEvents();
  EXPECT_EQ(log, (std::vector<std::string>{"vc", "vc"}));
  v.RemoveBitmapChangeEvent(a);
  v.RemoveBitmapChangeEvent(a);        // already removed: nothing
  v.RemoveBitmapChangeEvent(nullptr);  // nothing
  log.clear();
  v.CallBitmapChangeEvents();
  EXPECT_EQ(log, (std::vector<std::string>{"vc"}));
  EXPECT_EQ(v.BitmapChangeEventCount(), 1);
}

TEST(IEView, DestroyCallsEachListenerOnceInOrder) {
  std::vector<int> calls;
  {
    BareView v;
    for (int i = 0; i < 3; ++i)
      v.RegisterBitmapChangeEvent([&calls, i](TObject*, bool destroying) {
        if (destroying) calls.push_back(i);
      });
  }
  EXPECT_EQ(calls, (std::vector<int>{0, 1, 2}));
}

// Listeners that change the list while it is walked: each listener present at
// the start and still registered at its turn is called once; one added during
// the walk waits for the next walk.
TEST(IEView, ListenersMayChangeTheListDuringTheWalk) {
  std::vector<std::string> log;
  BareView v;
  TIEBitmapChangeHandle self = nullptr, victim = nullptr;
  self = v.RegisterBitmapChangeEvent([&](TObject*, bool) {
    log.push_back("self");
    v.RemoveBitmapChangeEvent(self);    // removes itself while running
    v.RemoveBitmapChangeEvent(victim);  // and a later one
    v.RegisterBitmapChangeEvent([&](TObject*, bool) { log.push_back("added"); });
  });
  victim = v.RegisterBitmapChangeEvent([&](TObject*, bool) { log.push_back("victim"); });
  v.RegisterBitmapChangeEvent([&](TObject*, bool) { log.push_back("last"); });
  v.CallBitmapChangeEvents();
  EXPECT_EQ(log, (std::vector<std::string>{"self", "last"}));
  log.clear();
  v.CallBitmapChangeEvents();
  EXPECT_EQ(log, (std::vector<std::string>{"last", "added"}));

  // During destruction a listener may remove others; they are not called.
  std::vector<std::string> dlog;
  {
    TIEBitmapChangeHandle second = nullptr;  // before the view, whose destructor reads it
    BareView w;
    w.RegisterBitmapChangeEvent([&](TObject*, bool) {
      dlog.push_back("first");
      w.RemoveBitmapChangeEvent(second);
    });
    second = w.RegisterBitmapChangeEvent([&](TObject*, bool) { dlog.push_back("second"); });
  }
  EXPECT_EQ(dlog, (std::vector<std::string>{"first"}));
}

TEST(IEView, ProcessorFactoryMissingIsReported) {
  // This test links no processing library, so no factory is installed.
  BareView v;
  try {
    IECreateViewProc(&v);
    FAIL() << "a processor without a factory";
  } catch (const ENotImplemented& e) {
    // It names the start-up call a program that links processing forgot.
    EXPECT_EQ(e.Message(),
              "The processing component is not available in this build or was not started: call "
              "ie::IERegisterProcessingUnits() at start-up");
  }
}
