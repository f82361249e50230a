// Background work: a load on a view while the GUI thread keeps painting,
// the notices reaching the GUI thread in order, waiting, pausing, and the
// component destroyed while its worker runs.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <thread>

#include "imaging/io/codechooks.h"
#include "imaging/io/redarazio.h"
#include "imaging/views/redarazview.h"
#include "platform/core/threads.h"
#include "platform/windowing/forms.h"
#include "tests/io/component/testview.h"
#include "tests/support/externaltools.h"

using namespace ie;
using ie::test::Flush;
using ie::test::ProcessUntil;
using ie::test::TTestView;

namespace {

// What the load and save entry points do, on a made-up format: the
// background rule first, then rows with progress reports between them,
// stopping when asked.
struct FakeLoad {
  int Rows = 50;
  int RowDelayMs = 1;
  std::atomic<int> RowsDone{0};
  std::atomic<int> Runs{0};
  std::atomic<bool> Throw{false};
  // A row at which the worker stops (Held) until Resume is set, so the test
  // sees the GUI thread at work while the load is under way, however the
  // threads are scheduled; -1 for none. A minute without Resume lets it go
  // on (a GUI thread blocked by the load never sets it).
  int HoldAtRow = -1;
  std::atomic<bool> Held{false}, Resume{false};

  int32_t Run(TRedarAzIO* io) {
    if (io->TryAsync(ieLoadSaveFile1, [this, io] { Run(io); })) return -1;
    ++Runs;
    io->SetAborting(false);
    if (!io->PrepareBitmap()) {
      io->SetAborting(true);
      io->DoFinishWork();
      return 0;
    }
    TProgressRec p = io->MakeProgressRec();
    p.per1 = 100.0 / Rows;
    TIEBitmap* bmp = io->IEBitmap();
    bmp->Allocate(32, Rows, ie24RGB);
    for (int r = 0; r < Rows && !*p.Aborting; ++r) {
      auto* row = static_cast<uint8_t*>(bmp->GetScanLine(r));
      for (int x = 0; x < 32 * 3; ++x) row[x] = static_cast<uint8_t>(r);
      ++RowsDone;
      if (Throw && r == Rows / 2) throw std::runtime_error("codec failure");
      if (r == HoldAtRow) {
        Held = true;
        const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (!Resume && std::chrono::steady_clock::now() < until)
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      p.fOnProgress(p.Sender, static_cast<int32_t>(r * p.per1));
      std::this_thread::sleep_for(std::chrono::milliseconds(RowDelayMs));
    }
    io->Update();
    io->DoFinishWork();
    return 1;
  }
};

class Background : public ::testing::Test {
 protected:
  void SetUp() override {
    form = std::make_unique<TForm>(nullptr);
    form->SetBounds(0, 0, 200, 150);
    form->Show();
    view = new TTestView(form.get());
    view->SetParent(form.get());
    view->SetBounds(0, 0, 100, 100);
    view->Image = &image;
    Flush();
  }
  void TearDown() override { form.reset(); }

  // A component on the view in background mode, with a load of Rows rows
  // started on it.
  void StartOnView(TRedarAzIO& io, FakeLoad& load, int Rows) {
    io.SetAttachedRedarAz(view);
    io.SetAsyncMode(true);
    load.Rows = Rows;
    EXPECT_EQ(load.Run(&io), -1);
  }

  TIEBitmap image;
  std::unique_ptr<TForm> form;
  TTestView* view = nullptr;
};

TEST_F(Background, LoadsOnAViewWhileTheGuiThreadPaints) {
  auto io = std::make_unique<TRedarAzIO>();
  int ownProgress = 0, ownFinish = 0;
  io->OnProgress = [&](TObject*, int32_t) { ++ownProgress; };
  io->OnFinishWork = [&](TObject*) { ++ownFinish; };
  FakeLoad load;
  load.HoldAtRow = 25;
  StartOnView(*io, load, 50);
  EXPECT_FALSE(io->InsideOwnThread());
  // The GUI thread keeps painting the view while the worker loads: the
  // worker waits half way until the view was painted a few times.
  int paintsAtHold = -1, paintsWhileHeld = 0;
  ASSERT_TRUE(ProcessUntil(
      [&] {
        view->Repaint();
        if (load.Held && !load.Resume) {
          if (paintsAtHold < 0) paintsAtHold = view->Paints;
          paintsWhileHeld = view->Paints - paintsAtHold;
          if (paintsWhileHeld > 3) load.Resume = true;
        }
        return io->ThreadsCount() == 0;
      },
      120000));
  EXPECT_GT(paintsWhileHeld, 3) << "the view was not painted while the load ran";
  Flush();
  EXPECT_EQ(load.Runs, 1);
  EXPECT_FALSE(io->Aborting());
  EXPECT_EQ(image.Height(), load.Rows);
  EXPECT_EQ(static_cast<uint8_t*>(image.GetScanLine(load.Rows - 1))[0], load.Rows - 1);
  // The view raised its events through its messages, on the GUI thread;
  // the component's own handlers were not called from the worker.
  EXPECT_FALSE(view->OffGuiThread);
  EXPECT_EQ(ownProgress, 0);
  EXPECT_EQ(ownFinish, 0);
  ASSERT_FALSE(view->Progress.empty());
  EXPECT_EQ(view->Progress.back(), 100);
  EXPECT_TRUE(std::is_sorted(view->Progress.begin(), view->Progress.end()));
  EXPECT_EQ(view->Finishes, 1);
  EXPECT_EQ(view->UpdateMessages, 1);
  EXPECT_EQ(view->ImageChanges, 1);
  // Image change after the update message, then the final progress and the
  // finish.
  const std::string tail = view->Order.substr(view->Order.find('U'));
  EXPECT_EQ(tail, "UCPF");
}

TEST_F(Background, RunsInTheCallerWithAnOwnedImageOrWithoutAsyncMode) {
  TRedarAzIO io;
  io.SetAsyncMode(true);
  FakeLoad load;
  load.Rows = 3;
  EXPECT_EQ(load.Run(&io), 1);  // nothing attached: the component's own image
  EXPECT_EQ(io.IEBitmap()->Height(), 3);
  io.SetAttachedRedarAz(view);
  io.SetAsyncMode(false);
  EXPECT_EQ(load.Run(&io), 1);
  EXPECT_EQ(io.ThreadsCount(), 0);
}

TEST_F(Background, NoticesWithoutAParentedViewReachTheGuiThread) {
  TIEBitmap target;
  TRedarAzIO io;
  io.SetAttachedIEBitmap(&target);
  io.SetAsyncMode(true);
  std::vector<int> progress;
  int finishes = 0;
  bool offGui = false;
  io.OnProgress = [&](TObject* Sender, int32_t per) {
    offGui = offGui || !IsGuiThread() || Sender != &io;
    progress.push_back(per);
  };
  io.OnFinishWork = [&](TObject*) {
    offGui = offGui || !IsGuiThread();
    ++finishes;
  };
  FakeLoad load;
  load.Rows = 10;
  EXPECT_EQ(load.Run(&io), -1);
  EXPECT_EQ(io.ThreadsCount(), 1);
  io.WaitThreads(false);
  EXPECT_EQ(io.ThreadsCount(), 0);
  Flush();
  EXPECT_FALSE(offGui);
  EXPECT_EQ(finishes, 1);
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), 100);
  EXPECT_EQ(target.Height(), 10);
}

TEST_F(Background, WaitingOnTheGuiThreadServesTheWorkersNotices) {
  // A view whose window does not exist yet: the worker's first notice has it
  // made on the GUI thread, which is itself waiting for the worker.
  TForm hidden(nullptr);
  auto* late = new TTestView(&hidden);
  late->SetParent(&hidden);
  TIEBitmap shown;
  late->Image = &shown;
  const bool hadWindow = late->HandleAllocated();
  TRedarAzIO io;
  io.SetAttachedRedarAz(late);
  io.SetAsyncMode(true);
  io.OnProgress = [](TObject*, int32_t) {};
  io.OnFinishWork = [](TObject*) {};
  FakeLoad load;
  load.Rows = 20;
  EXPECT_EQ(load.Run(&io), -1);
  io.WaitThreads(false);
  EXPECT_EQ(io.ThreadsCount(), 0);
  Flush();
  EXPECT_FALSE(hadWindow);
  EXPECT_TRUE(late->HandleAllocated());
  EXPECT_EQ(late->Finishes, 1);
  EXPECT_EQ(late->UpdateMessages, 1);
  EXPECT_FALSE(late->OffGuiThread);
}

TEST_F(Background, AFailingWorkerLeavesAbortingAndTheList) {
  auto io = std::make_unique<TRedarAzIO>();
  FakeLoad load;
  load.Throw = true;
  StartOnView(*io, load, 50);
  io->WaitThreads(false);
  EXPECT_TRUE(io->Aborting());
  EXPECT_EQ(io->AsyncError(), "codec failure");
  EXPECT_EQ(io->ThreadsCount(), 0);
  EXPECT_LT(load.RowsDone, load.Rows);
  // With no workers WaitThreads(true) returns at once and leaves Aborting as
  // the last call left it: work that has ended is no cancelled work.
  io->SetAborting(false);
  io->WaitThreads(true);
  EXPECT_FALSE(io->Aborting());
}

TEST_F(Background, WaitingWithAbortStopsTheWorkEarly) {
  TRedarAzIO io;
  FakeLoad load;
  StartOnView(io, load, 2000);
  ASSERT_TRUE(ProcessUntil([&] { return load.RowsDone > 2; }));
  io.WaitThreads(true);
  EXPECT_EQ(io.ThreadsCount(), 0);
  EXPECT_TRUE(io.Aborting());
  EXPECT_LT(load.RowsDone, load.Rows);
}

TEST_F(Background, PausesAtProgressReportsAndGoesOn) {
  TRedarAzIO io;
  FakeLoad load;
  StartOnView(io, load, 400);
  ASSERT_TRUE(ProcessUntil([&] { return load.RowsDone > 1; }));
  io.SuspendThreads();
  const int parked = load.RowsDone;
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(load.RowsDone, parked);
  EXPECT_EQ(io.ThreadsCount(), 1);
  io.ResumeThreads();
  io.WaitThreads(false);
  EXPECT_EQ(load.RowsDone, load.Rows);
  // Pausing with no workers returns at once.
  io.SuspendThreads();
  io.ResumeThreads();
}

TEST_F(Background, DestroyedMidLoadWaitsForItsWorker) {
  for (int round = 0; round < 3; ++round) {
    auto io = std::make_unique<TRedarAzIO>();
    io->OnProgress = [](TObject*, int32_t) {};
    io->OnFinishWork = [](TObject*) {};
    FakeLoad load;
    StartOnView(*io, load, 60);
    ASSERT_TRUE(ProcessUntil([&] { return load.RowsDone > round; }));
    if (round == 2) io->SuspendThreads();  // even a paused worker finishes
    io.reset();
    EXPECT_EQ(load.RowsDone, load.Rows);
    // Notices queued by the worker arrive after the component went; the
    // view still takes its own messages, nothing touches the component.
    Flush();
  }
  EXPECT_FALSE(view->OffGuiThread);
}

TEST_F(Background, AViewDestroyedAfterTheLoadLeavesTheComponentSound) {
  TRedarAzIO io;
  FakeLoad load;
  StartOnView(io, load, 5);
  io.WaitThreads(false);
  delete view;  // queued notices for it are still waiting
  view = nullptr;
  Flush();
  EXPECT_EQ(io.AttachedRedarAz(), nullptr);
  EXPECT_EQ(load.Run(&io), 1);  // own image now: runs in the caller
}

// An image view that notes whether its resolution was ever set off the GUI
// thread.
class TNotingView : public TRedarAzView {
 public:
  using TRedarAzView::TRedarAzView;
  std::atomic<bool> OffGuiThread{false};
  void SetDPIX(int32_t v) override {
    OffGuiThread = OffGuiThread || !IsGuiThread();
    TRedarAzView::SetDPIX(v);
  }
  void SetDPIY(int32_t v) override {
    OffGuiThread = OffGuiThread || !IsGuiThread();
    TRedarAzView::SetDPIY(v);
  }
};

// The whole load frame in a worker on a real image view: a slow reader
// installed as the BMP codec writes rows with progress reports and sets the
// resolution through the parameters, as codecs do.
class BackgroundOnImageView : public ::testing::Test {
 protected:
  void SetUp() override {
    IESetFormatCodec(ioBMP, {[this](TStream*, TIEBitmap* Bitmap, TIOParamsVals& Params, TProgressRec& Progress, bool) {
                               Bitmap->Allocate(40, Rows, ie24RGB);
                               for (int r = 0; r < Rows && !*Progress.Aborting; ++r) {
                                 auto* row = static_cast<uint8_t*>(Bitmap->GetScanLine(r));
                                 for (int x = 0; x < 40 * 3; ++x) row[x] = static_cast<uint8_t>(r);
                                 ++RowsDone;
                                 Progress.fOnProgress(Progress.Sender, r * 100 / Rows);
                                 std::this_thread::sleep_for(std::chrono::milliseconds(1));
                               }
                               Params.SetDpiX(150);
                               Params.SetDpiY(75);
                             },
                             {}});
    file = dir.Path() / "slow.bmp";
    std::ofstream(file) << "any bytes: the reader above ignores them";
    form = std::make_unique<TForm>(nullptr);
    form->SetBounds(0, 0, 240, 180);
    form->Show();
    view = new TNotingView(form.get());
    view->SetParent(form.get());
    view->SetBounds(0, 0, 200, 150);
    view->SetOnProgress([this](TObject*, int32_t per) { Progress.push_back(per); });
    view->SetOnFinishWork([this](TObject*) { ++Finishes; });
    Flush();
  }
  void TearDown() override {
    form.reset();
    IESetFormatCodec(ioBMP, {});
  }

  int Rows = 60;
  std::atomic<int> RowsDone{0};
  std::vector<int> Progress;
  int Finishes = 0;
  testsupport::TempDir dir;
  std::filesystem::path file;
  std::unique_ptr<TForm> form;
  TNotingView* view = nullptr;
};

TEST_F(BackgroundOnImageView, TheViewIsTouchedOnlyOnTheGuiThreadWhileItKeepsPainting) {
  TRedarAzIO io;
  io.SetAttachedRedarAz(view);
  io.SetAsyncMode(true);
  // As a view does with the component it makes: its handlers, raised by the
  // view itself from its messages.
  io.OnProgress = view->GetOnProgress();
  io.OnFinishWork = view->GetOnFinishWork();
  io.LoadFromFileBMP(file.string());
  EXPECT_EQ(io.ThreadsCount(), 1);
  // The view leaves the image to the worker: it neither renders nor measures
  // it until the worker is done.
  EXPECT_GT(view->LockPaintCount(), 0);
  EXPECT_GT(view->UpdateLockCount(), 0);
  ASSERT_TRUE(ProcessUntil([&] {
    view->Repaint();
    return io.ThreadsCount() == 0;
  }));
  Flush();
  EXPECT_EQ(view->LockPaintCount(), 0);
  EXPECT_EQ(view->UpdateLockCount(), 0);
  EXPECT_FALSE(io.Aborting());
  EXPECT_EQ(RowsDone, Rows);
  EXPECT_EQ(view->IEBitmap()->Height(), Rows);
  // The resolution the reader found reached the view, on the GUI thread.
  EXPECT_EQ(view->DpiX(), 150);
  EXPECT_EQ(view->DpiY(), 75);
  EXPECT_FALSE(view->OffGuiThread);
  EXPECT_EQ(Finishes, 1);
  ASSERT_FALSE(Progress.empty());
  EXPECT_EQ(Progress.back(), 100);
  // On the GUI thread the parameters give the view their resolution at once.
  io.Params().SetDpi(96);
  EXPECT_EQ(view->DpiX(), 96);
  EXPECT_EQ(view->DpiY(), 96);
}

TEST_F(BackgroundOnImageView, AComponentDestroyedMidLoadWaitsAndLeavesTheViewSound) {
  Rows = 400;
  auto io = std::make_unique<TRedarAzIO>();
  io->SetAttachedRedarAz(view);
  io->SetAsyncMode(true);
  io->LoadFromFileBMP(file.string());
  ASSERT_TRUE(ProcessUntil([&] {
    view->Repaint();
    return RowsDone > 3;
  }));
  io.reset();  // waits for the worker; its queued notices find nothing
  EXPECT_EQ(RowsDone, Rows);
  EXPECT_EQ(view->LockPaintCount(), 0);
  EXPECT_EQ(view->UpdateLockCount(), 0);
  Flush();
  view->Update();
  view->Repaint();
  Flush();
  EXPECT_FALSE(view->OffGuiThread);
  EXPECT_EQ(view->IEBitmap()->Height(), Rows);
}

}  // namespace
