// The image view's transitions: the engine's run on a clock the test
// drives (no waiting), its events, the paint lock and the frame the paint
// handler shows, abort, and the off-screen frames.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "imaging/processing/transitionengine.h"
#include "viewfixture.h"

using namespace ie;
using namespace viewtest;

namespace {

struct Recorder {
  int stops = 0;
  std::vector<int32_t> steps;                      // OnTransitionStep
  std::vector<std::pair<TBitmap*, int32_t>> paints;  // OnTransitionPaint
};

// The view's engine on a clock the test sets; the real timer is kept off
// so only the test's ticks draw frames.
TIETransitionEngine* Engine(CountingView* v, uint32_t& now, Recorder& rec) {
  auto* e = dynamic_cast<TIETransitionEngine*>(v->Transition());
  EXPECT_NE(e, nullptr);
  e->SetClock([&now] { return now; });
  v->SetOnTransitionStop([&rec](TObject*) { ++rec.stops; });
  v->SetOnTransitionStep([&rec](TObject*, int32_t s) { rec.steps.push_back(s); });
  v->SetOnTransitionPaint(
      [&rec](TObject*, TBitmap* b, TIETransitionEffects*, int32_t s) { rec.paints.push_back({b, s}); });
  return e;
}

bool SameBits(TBitmap* a, TBitmap* b) {
  if (a->Width() != b->Width() || a->Height() != b->Height()) return false;
  for (int32_t y = 0; y < a->Height(); ++y)
    if (std::memcmp(a->ScanLine(y), b->ScanLine(y), static_cast<size_t>(3 * a->Width())) != 0) return false;
  return true;
}

}  // namespace

TEST(ViewTransition, RunStepsAndStops) {
  ShownView sv(60, 40);
  sv.SetImage(60, 40);
  uint32_t now = 1000;
  Recorder rec;
  TIETransitionEngine* e = Engine(sv.view, now, rec);
  // No effect: nothing runs.
  sv.view->PrepareTransition();
  sv.view->RunTransition(iettNone, 100);
  EXPECT_FALSE(sv.view->TransitionRunning());

  sv.view->PrepareTransition();
  sv.SetImage(30, 20);
  sv.view->RunTransition(TIETransitionType(1), 1000);
  e->Timer()->SetEnabled(false);
  ASSERT_TRUE(sv.view->TransitionRunning());
  EXPECT_EQ(sv.view->LockPaintCount(), 1);
  EXPECT_EQ(sv.view->TransitionFrame(), e->CurrentView());
  e->StepTimer();  // the first frame: step 0, the old picture
  EXPECT_TRUE(SameBits(e->CurrentView(), e->SourceShot()));
  now += 500;
  e->StepTimer();
  EXPECT_EQ(e->Step(), 512);
  now += 500;
  e->StepTimer();  // 1000 ms: the run ends with the target
  EXPECT_FALSE(sv.view->TransitionRunning());
  EXPECT_EQ(sv.view->LockPaintCount(), 0);
  EXPECT_EQ(sv.view->TransitionFrame(), nullptr);
  EXPECT_EQ(rec.stops, 1);
  EXPECT_EQ(rec.steps, (std::vector<int32_t>{0, 0, 512}));
  ASSERT_EQ(rec.paints.size(), 4u);
  EXPECT_EQ(rec.paints.back().second, 1024);
  EXPECT_EQ(e->SourceShot()->Width(), 1);  // the shots shrink after a run
  // Run after Stop without new shots stays idle; so does Stop.
  e->Run(true);
  EXPECT_FALSE(e->Running());
  e->Stop();
  EXPECT_EQ(rec.stops, 1);
}

TEST(ViewTransition, AbortResizeAndDurationZero) {
  ShownView sv(50, 30);
  sv.SetImage(50, 30);
  uint32_t now = 0;
  Recorder rec;
  TIETransitionEngine* e = Engine(sv.view, now, rec);
  sv.view->PrepareTransition();
  sv.view->RunTransition(TIETransitionType(27), 0);
  e->Timer()->SetEnabled(false);
  EXPECT_EQ(e->Duration(), 1);
  EXPECT_TRUE(sv.view->TransitionRunning());
  sv.view->AbortTransition();
  EXPECT_FALSE(sv.view->TransitionRunning());
  EXPECT_EQ(rec.stops, 1);
  EXPECT_EQ(sv.view->LockPaintCount(), 0);
  // A resize stops a run too.
  sv.view->PrepareTransition();
  sv.view->RunTransition(TIETransitionType(27), 500);
  e->Timer()->SetEnabled(false);
  sv.view->SetBounds(0, 0, 40, 30);
  Flush();
  EXPECT_FALSE(sv.view->TransitionRunning());
  EXPECT_EQ(rec.stops, 2);
  EXPECT_EQ(sv.view->LockPaintCount(), 0);
}

TEST(ViewTransition, TimerRunsToTheEnd) {
  ShownView sv(40, 30);
  sv.SetImage(40, 30);
  int stops = 0;
  sv.view->SetOnTransitionStop([&stops](TObject*) { ++stops; });
  sv.view->PrepareTransition();
  sv.view->RunTransition(TIETransitionType(1), 15);
  for (int i = 0; i < 2000 && sv.view->TransitionRunning(); ++i) {
    Application->ProcessMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_FALSE(sv.view->TransitionRunning());
  EXPECT_EQ(stops, 1);
  EXPECT_EQ(sv.view->LockPaintCount(), 0);
}

TEST(ViewTransition, OffScreenFramesAndEvents) {
  ShownView sv(40, 30);
  int stops = 0;
  // No engine yet: the events read as unassigned.
  EXPECT_FALSE(static_cast<bool>(sv.view->OnTransitionStop()));
  sv.view->SetOnTransitionStop([&stops](TObject*) { ++stops; });
  EXPECT_TRUE(static_cast<bool>(sv.view->OnTransitionStop()));
  sv.view->SetTransitionTiming(iettExponential);
  EXPECT_EQ(sv.view->TransitionTiming(), iettExponential);
  TBitmap a(20, 10, pf24bit), b(20, 10, pf24bit), out;
  b.Canvas()->Brush()->SetColor(clWhite);
  b.Canvas()->FillRect(TRect{0, 0, 20, 10});
  // Preparing bitmaps on an engine with an owner reports a stop once.
  sv.view->PrepareTransitionBitmaps(&a, &b, TIETransitionType(9));
  EXPECT_EQ(stops, 1);
  sv.view->CreateTransitionBitmap(0, &out);
  EXPECT_EQ(out.Canvas()->Pixels(5, 9), clBlack);
  sv.view->CreateTransitionBitmap(50, &out);
  EXPECT_EQ(out.Canvas()->Pixels(5, 4), clWhite);
  EXPECT_EQ(out.Canvas()->Pixels(5, 5), clBlack);
  sv.view->CreateTransitionBitmap(100, &out);
  EXPECT_EQ(out.Canvas()->Pixels(5, 9), clWhite);
  EXPECT_EQ(sv.view->LockPaintCount(), 0);
  // A paint lock the caller holds is not the engine's to give back.
  sv.view->LockPaint();
  sv.view->PrepareTransitionBitmaps(&a, &b, TIETransitionType(9));
  EXPECT_EQ(stops, 2);
  EXPECT_EQ(sv.view->LockPaintCount(), 1);
  sv.view->UnLockPaint();
}
