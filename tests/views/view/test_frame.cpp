#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "imaging/io/redarazio.h"
#include "imaging/processing/proc.h"
#include "imaging/views/viewcursors.h"
#include "platform/core/exceptions.h"
#include "platform/windowing/cursors.h"
#include "viewfixture.h"

using namespace ie;
using namespace viewtest;

TEST(RedarAzView, NewViewDefaults) {
  TRedarAzView v(nullptr);
  EXPECT_EQ(v.Width(), 105);
  EXPECT_EQ(v.Height(), 105);
  EXPECT_EQ(v.LayersCount(), 1);
  EXPECT_EQ(v.IEBitmap()->Width(), 0);
  EXPECT_EQ(v.IEBitmap()->Height(), 0);
  EXPECT_EQ(v.LayerBitmap(0), v.IEBitmap());
  EXPECT_FALSE(v.Layer(0)->VisibleBox);
  EXPECT_TRUE(v.Layer(0)->Locked);
  EXPECT_EQ(v.Zoom(), 100.0);
  EXPECT_TRUE(v.IsEmpty());
  EXPECT_EQ(v.DpiX(), 300);
  EXPECT_EQ(v.DpiY(), 300);
  EXPECT_EQ(v.ViewCursor(), 1785);
  EXPECT_FALSE(v.AutoCursors());  // no owner
  EXPECT_EQ(v.ScrollBars(), ssBoth);
  EXPECT_EQ(v.ZoomFilter(), rfNone);
  EXPECT_EQ(v.BackgroundStyle(), iebsSolid);
  EXPECT_EQ(v.GradientEndColor(), 0xFF0000);
  EXPECT_EQ(v.HighlightedPixel().X, -1);
  EXPECT_EQ(v.MouseWheelParams()->Value, 8);
  EXPECT_EQ(v.VScrollBarParams()->LineStep(), -1);
  EXPECT_TRUE(v.HScrollBarParams()->Tracking());
  EXPECT_EQ(v.LayerBoxPen()->Style(), psDot);
  EXPECT_EQ(v.LayerBoxPen()->Mode(), pmNot);
  EXPECT_EQ(v.BackBufferIE()->Width(), 10);
  EXPECT_EQ(v.BackBufferIE()->Height(), 5);
  EXPECT_EQ(v.BackBufferIE()->Location(), ieTBitmap);
  EXPECT_EQ(v.UpdateReason(), ieurDefault);
  // No parent form and no parent window: the fallback client size.
  EXPECT_EQ(v.GetClientWidth(), 50);
  EXPECT_EQ(v.GetClientHeight(), 50);
  v.SetOffScreenPaint(true);
  EXPECT_EQ(v.GetClientWidth(), 105);

  TForm owner(nullptr);
  auto* owned = new TRedarAzView(&owner);
  EXPECT_TRUE(owned->AutoCursors());
}

TEST(RedarAzView, LockCountersAndWhenTheyUpdate) {
  CountingView v;
  v.Counting = true;
  // UnLockPaint at 0 stays 0 and still updates; NPUnLockPaint never updates.
  EXPECT_EQ(v.UnLockPaint(), 0);
  EXPECT_EQ(v.Passes, 1);
  v.LockPaint();
  v.LockPaint();
  EXPECT_EQ(v.NPUnLockPaint(), 1);
  EXPECT_EQ(v.NPUnLockPaint(), 0);
  EXPECT_EQ(v.NPUnLockPaint(), 0);
  EXPECT_EQ(v.Passes, 1);
  v.LockPaint();
  v.LockPaint();
  EXPECT_EQ(v.UnLockPaint(), 1);
  EXPECT_EQ(v.Passes, 1);  // UnLockPaint updates only at 0
  EXPECT_EQ(v.UnLockPaint(), 0);
  EXPECT_EQ(v.Passes, 2);
  // Update locks: Update returns at once; only the last unlock updates.
  v.LockUpdate();
  v.LockUpdate();
  v.Update();
  v.UnLockUpdate();
  EXPECT_EQ(v.Passes, 2);
  v.UnLockUpdate();
  EXPECT_EQ(v.Passes, 3);
  v.UnLockUpdateEx();  // below zero stays zero
  EXPECT_EQ(v.UpdateLockCount(), 0);
}

TEST(RedarAzView, UpdateRunsOnlyForExactComponentStates) {
  struct Case {
    TComponentState state;
    bool runs;
  };
  const std::vector<Case> cases = {
      {{}, true},
      {{csDesigning}, true},
      {{csFreeNotification}, true},
      {{csLoading}, false},
      {{csReading}, false},
      {{csDestroying}, false},
      {{csDesigning, csFreeNotification}, false},
      {{csDesigning, csLoading}, false},
  };
  for (const Case& c : cases) {
    CountingView v;
    v.Counting = true;
    v.SetComponentState(c.state);
    v.Update();
    EXPECT_EQ(v.Passes, c.runs ? 1 : 0);
    v.SetComponentState({});
  }
}

TEST(RedarAzView, UpdateReasonsOfSettersAndTheirReset) {
  CountingView v;
  v.Counting = true;
  struct Case {
    std::function<void()> set;
    TIEUpdateReason reason;
  };
  const std::vector<Case> cases = {
      {[&] { v.SetCenter(false); }, ieurScrolled},
      {[&] { v.SetBackground(clRed); }, ieurComponentStuffChanged},
      {[&] { v.SetBackgroundStyle(iebsChessboard); }, ieurComponentStuffChanged},
      {[&] { v.SetScrollBars(ssVertical); }, ieurComponentStuffChanged},
      {[&] { v.SetDisplayGrid(true); }, ieurComponentStuffChanged},
      {[&] { v.SetGradientEndColor(0x00FF00); }, ieurComponentStuffChanged},
      {[&] { v.SetSoftCrop(iesfGrid); }, ieurComponentStuffChanged},
      {[&] { v.SetZoom(50); }, ieurZoomed},
      {[&] { v.SetEnableAlphaChannel(false); }, ieurDefault},
  };
  for (const Case& c : cases) {
    c.set();
    EXPECT_EQ(v.LastReason, c.reason);
    EXPECT_EQ(v.UpdateReason(), ieurDefault);
  }
  // The reason is reset even when the update fails.
  v.ThrowInUpdate = true;
  EXPECT_THROW(v.SetCenter(true), Exception);
  EXPECT_EQ(v.LastReason, ieurScrolled);
  EXPECT_EQ(v.UpdateReason(), ieurDefault);
  EXPECT_FALSE(v.InsideUpdate());
  // UpdateNoPaint clears its block also when the update fails.
  EXPECT_THROW(v.UpdateNoPaint(), Exception);
  v.ThrowInUpdate = false;
  // A setter with the present value does not update; the zoom filter updates
  // once for two equal writes.
  const int before = v.Passes;
  v.SetCenter(true);
  v.SetZoomFilter(rfFastLinear);
  v.SetZoomFilter(rfFastLinear);
  EXPECT_EQ(v.Passes, before + 1);
}

TEST(RedarAzView, AssignClearBlank) {
  TRedarAzView v(nullptr);
  TBitmap b8;
  b8.SetPixelFormat(pf8bit);
  b8.SetSize(7, 5);
  v.Assign(&b8);
  EXPECT_EQ(v.IEBitmap()->PixelFormat(), ie24RGB);
  EXPECT_EQ(v.IEBitmap()->Width(), 7);
  EXPECT_FALSE(v.IsEmpty());
  TBitmap b1;
  b1.SetPixelFormat(pf1bit);
  b1.SetSize(9, 3);
  v.Assign(&b1);
  EXPECT_EQ(v.IEBitmap()->PixelFormat(), ie1g);

  TRedarAzView src(nullptr);
  src.IEBitmap()->Allocate(4, 3, ie24RGB);
  src.IEBitmap()->Fill(0x00FF00);
  src.SetDPI(72, 96);
  src.SetBackground(clRed);
  int changes = 0;
  v.OnImageChange = [&](TObject*) { ++changes; };
  v.Assign(&src);
  EXPECT_EQ(v.IEBitmap()->Width(), 4);
  EXPECT_EQ(v.IEBitmap()->PixelFormat(), ie24RGB);
  EXPECT_EQ(v.DpiX(), 72);
  EXPECT_EQ(v.DpiY(), 96);
  EXPECT_EQ(v.Background(), clRed);
  EXPECT_GE(changes, 1);

  v.IEBitmap()->AlphaChannel();  // gives it an alpha channel
  v.Clear();
  EXPECT_FALSE(v.HasAlphaChannel());
  EXPECT_EQ(v.IEBitmap()->GetPixels_ie24RGB(2, 1).r, 255);  // filled with the red background
  v.Blank();
  EXPECT_EQ(v.IEBitmap()->Width(), 1);
  EXPECT_TRUE(v.IsEmpty());
  v.Assign(nullptr);  // nil clears
  EXPECT_EQ(v.IEBitmap()->Width(), 1);
}

TEST(RedarAzView, PrivateMessagesAndComponents) {
  ShownView s(120, 80);
  CountingView& v = *s.view;
  std::vector<int32_t> progress;
  int finished = 0;
  v.SetOnProgress([&](TObject*, int32_t per) { progress.push_back(per); });
  v.SetOnFinishWork([&](TObject*) { ++finished; });
  v.Counting = true;
  // Posted from the components' workers; handled on the GUI thread.
  PostMessage(v.Handle(), 8027, 42, 0);  // progress
  PostMessage(v.Handle(), 8028, 0, 0);   // work finished
  PostMessage(v.Handle(), 8024, 0, 0);   // update
  Flush();
  ASSERT_EQ(progress.size(), 1u);
  EXPECT_EQ(progress[0], 42);
  EXPECT_EQ(finished, 1);
  EXPECT_GE(v.Passes, 1);
  // The first paint made the input/output component to tell it of the window.
  ASSERT_TRUE(v.HasIO());
  TRedarAzIO* io = v.IO();
  EXPECT_EQ(io->Owner(), &v);
  EXPECT_EQ(io->AttachedRedarAz(), static_cast<TIEIOView*>(&v));
  EXPECT_EQ(io->IEBitmap(), v.IEBitmap());
  auto* proc = dynamic_cast<TRedarAzProc*>(v.Proc());
  ASSERT_NE(proc, nullptr);
  EXPECT_EQ(proc->Owner(), &v);
  EXPECT_EQ(v.Proc(), proc);  // made once
  // Both components raise the view's handlers, also the ones set after they
  // were made.
  io->OnProgress(io, 7);
  proc->OnFinishWork(proc);
  v.SetOnProgress([&](TObject*, int32_t per) { progress.push_back(1000 + per); });
  v.SetOnFinishWork(nullptr);
  io->OnProgress(io, 8);
  proc->OnProgress(proc, 9);
  EXPECT_EQ(progress, (std::vector<int32_t>{42, 7, 1008, 1009}));
  EXPECT_EQ(finished, 2);
  EXPECT_FALSE(io->OnFinishWork);
  EXPECT_FALSE(proc->OnFinishWork);
}

// The view's cursors are registered with the screen by every view: 37
// numbers, the same image for numbers of the same name, hot spots inside.
TEST(RedarAzView, CursorsAreRegistered) {
  TRedarAzView v(nullptr);
  auto image = [](int32_t n, TBitmap& b, int32_t& hx, int32_t& hy) {
    return GetCursorImage(Screen->Cursors(n), b, hx, hy);
  };
  auto same = [&](int32_t a, int32_t b) {
    TBitmap x, y;
    int32_t hx, hy, kx, ky;
    if (!image(a, x, hx, hy) || !image(b, y, kx, ky) || hx != kx || hy != ky) return false;
    for (int32_t r = 0; r < x.Height(); ++r)
      if (std::memcmp(x.ScanLine(r), y.ScanLine(r), static_cast<size_t>(x.Width()) * 4) != 0) return false;
    return true;
  };
  for (int32_t n = 1778; n <= 1814; ++n) {
    ASSERT_TRUE(Screen->CursorRegistered(n)) << n;
    TBitmap b;
    int32_t hx = -1, hy = -1;
    ASSERT_TRUE(image(n, b, hx, hy)) << n;
    EXPECT_EQ(b.Width(), 32);
    EXPECT_TRUE(hx >= 0 && hx < 32 && hy >= 0 && hy < 32) << n;
  }
  EXPECT_FALSE(Screen->CursorRegistered(1815));
  EXPECT_STREQ(IEViewCursorName(1785), "CROCE3");
  EXPECT_TRUE(same(1795, 1796));   // both "CROCE2-"
  EXPECT_TRUE(same(1805, 1806));   // both "1803"
  EXPECT_FALSE(same(1778, 1779));  // zoom out, zoom in
  EXPECT_FALSE(same(1811, 1812));  // the rotations differ
}
