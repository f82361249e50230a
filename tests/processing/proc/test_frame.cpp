#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imaging/processing/proc.h"
#include "imaging/views/prochook.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/graphicsobjects.h"
#include "platform/graphics/picture.h"
#include "platform/services/extctrls.h"
#include "tests/processing/proc/testview.h"

using namespace ie;
using namespace ietest;

// The pixel-format guard: the first slot of the current format's row that the
// operation allows, else the highest allowed ordinal.
TEST(ProcFrame, FormatGuardPicksThePreferredFormat) {
  struct Case {
    TIEPixelFormat from;
    TIEPixelFormatSet allowed;
    bool ok;
    TIEPixelFormat to;
  };
  const Case cases[] = {
      {ie8p, {ie24RGB}, true, ie24RGB},     // first slot
      {ie1g, {ie24RGB}, true, ie24RGB},     // fourth slot
      {ie24RGB, {ie8g}, true, ie8g},        // sixth slot
      {ie1g, {ie8g, ie24RGB}, true, ie8g},  // first slot wins over a later one
      {ie16g, {ie1g}, true, ie1g},          // no slot: the scan from ieVirtual down
      {ie32RGB, {ie8g, ie24RGB}, true, ie24RGB},
      {ie8g, {}, true, ie8g},                     // empty set: any format
      {ie24RGB, {ie24RGB, ie8g}, true, ie24RGB},  // already allowed
  };
  for (const Case& c : cases) {
    TIEBitmap bmp(4, 4, c.from);
    auto proc = TRedarAzProc::CreateFromBitmap(&bmp);
    EXPECT_EQ(proc->PrepareWorkBitmap(c.allowed), c.ok) << int(c.from);
    EXPECT_EQ(bmp.PixelFormat(), c.to) << int(c.from);
  }
}

// With AutoConvertFormat off a refused operation changes nothing and raises
// no finish notification, but its undo snapshot is already taken.
TEST(ProcFrame, RefusedOperationKeepsItsSnapshot) {
  TIEBitmap bmp(6, 6, ie8p);
  auto proc = TRedarAzProc::CreateFromBitmap(&bmp);
  proc->SetAutoUndo(true);
  proc->SetAutoConvertFormat(false);
  int finished = 0, saved = 0;
  proc->OnFinishWork = [&](TObject*) { ++finished; };
  proc->OnSaveUndo = [&](TObject*, TIEUndoSource) { ++saved; };
  const std::string before = Hash(&bmp);
  proc->Blur(2);
  EXPECT_EQ(Hash(&bmp), before);
  EXPECT_EQ(bmp.PixelFormat(), ie8p);
  EXPECT_EQ(finished, 0);
  EXPECT_EQ(saved, 1);
  EXPECT_EQ(proc->UndoCount(), 1);
  EXPECT_EQ(proc->GetUndoCaptions(0), "Blur 2.00");

  // No working bitmap at all: everything refuses.
  TRedarAzProc empty;
  empty.SetAttachedIEBitmap(nullptr);
  EXPECT_FALSE(empty.PrepareWorkBitmap({}));
  empty.Blur(1);
  empty.Flip(fdVertical);
}

TEST(ProcFrame, ProgressHundredComesBeforeFinish) {
  TIEBitmap bmp(10, 10, ie24RGB);
  Paint(&bmp);
  auto proc = TRedarAzProc::CreateFromBitmap(&bmp);
  std::vector<std::string> log;
  proc->OnProgress = [&](TObject* s, int32_t p) {
    EXPECT_EQ(s, proc.get());
    log.push_back(std::to_string(p));
  };
  proc->OnFinishWork = [&](TObject*) { log.push_back("finish"); };
  proc->Blur(1);
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[log.size() - 2], "100");
  EXPECT_EQ(log.back(), "finish");
}

// A rectangular selection from (10, 20) to (29, 39): the worker gets a 20 x 20
// work bitmap at (0, 0)-(20, 20) and only the selected pixels change.
TEST(ProcFrame, SelectionLimitsTheOperation) {
  TestView view(1, 50, 60);
  Paint(view.IEBitmap());
  view.SelectRect(10, 20, 29, 39);
  TRedarAzProc proc(nullptr);
  proc.SetAttachedRedarAz(&view);
  int32_t x1, y1, x2, y2;
  TIEBitmap* work = nullptr;
  TIEMask* mask = nullptr;
  ASSERT_TRUE(proc.BeginImageProcessing({}, x1, y1, x2, y2, "op", work, mask));
  EXPECT_NE(work, view.IEBitmap());
  EXPECT_EQ(work->Width(), 20);
  EXPECT_EQ(work->Height(), 20);
  EXPECT_EQ(x1, 0);
  EXPECT_EQ(y1, 0);
  EXPECT_EQ(x2, 20);
  EXPECT_EQ(y2, 20);
  EXPECT_EQ(work->GetPixels(0, 0), view.IEBitmap()->GetPixels(10, 20));
  proc.EndImageProcessing(work, mask);

  TIEBitmap before(view.IEBitmap());
  proc.Random(0.5, 0);  // every selected channel becomes 128
  TIEBitmap* b = view.IEBitmap();
  int changedOutside = 0, wrongInside = 0;
  for (int32_t y = 0; y < 60; ++y)
    for (int32_t x = 0; x < 50; ++x) {
      const bool inside = x >= 10 && x <= 29 && y >= 20 && y <= 39;
      if (inside && !(b->GetPixels(x, y) == TRGB{128, 128, 128})) ++wrongInside;
      if (!inside && !(b->GetPixels(x, y) == before.GetPixels(x, y))) ++changedOutside;
    }
  EXPECT_EQ(wrongInside, 0);
  EXPECT_EQ(changedOutside, 0);
  EXPECT_GE(view.Updates, 1);
  EXPECT_GE(view.ImageChanges, 1);

  // Selected with an empty mask: the whole image, in place.
  view.SelectionMask()->Empty();
  ASSERT_TRUE(proc.BeginImageProcessing({}, x1, y1, x2, y2, "op", work, mask));
  EXPECT_EQ(work, view.IEBitmap());
  EXPECT_EQ(x2, 50);
  EXPECT_EQ(y2, 60);
  proc.EndImageProcessing(work, mask);
}

// The processor works on the view's current layer and follows a change of it.
TEST(ProcFrame, FollowsTheCurrentLayer) {
  TestView view(2, 8, 8);
  view.SetLayersCurrent(1);
  TRedarAzProc proc(nullptr);
  proc.SetAttachedRedarAz(&view);
  EXPECT_EQ(proc.IEBitmap(), view.LayerBitmap(1));
  proc.Random(1, 0);
  EXPECT_EQ(view.LayerBitmap(1)->GetPixels(3, 3), (TRGB{255, 255, 255}));
  EXPECT_EQ(view.LayerBitmap(0)->GetPixels(3, 3), (TRGB{0, 0, 0}));
  view.SetLayersCurrent(0);
  EXPECT_EQ(proc.IEBitmap(), view.LayerBitmap(0));

  // Nil as TIEBitmap while a view is attached changes nothing.
  proc.SetAttachedIEBitmap(nullptr);
  EXPECT_EQ(proc.AttachedRedarAz(), &view);
  EXPECT_EQ(view.BitmapChangeEventCount(), 1);
  // The background is the view's.
  proc.SetBackground(clRed);
  EXPECT_EQ(view.Background(), clRed);
  view.SetDPI(150, 120);
  EXPECT_EQ(proc.GetDpiX(), 150);
  EXPECT_EQ(proc.GetDpiY(), 120);
  // Attaching a bitmap releases the view's listener.
  TIEBitmap other(3, 3, ie24RGB);
  proc.SetAttachedIEBitmap(&other);
  EXPECT_EQ(proc.AttachedRedarAz(), nullptr);
  EXPECT_EQ(view.BitmapChangeEventCount(), 0);
}

TEST(ProcFrame, ForgetsADestroyedView) {
  TRedarAzProc proc(nullptr);
  {
    TestView view(1, 8, 8);
    proc.SetAttachedRedarAz(&view);
    EXPECT_EQ(proc.IEBitmap(), view.IEBitmap());
  }
  EXPECT_EQ(proc.AttachedRedarAz(), nullptr);
  ASSERT_NE(proc.IEBitmap(), nullptr);  // an own, empty bitmap
  EXPECT_TRUE(proc.IEBitmap()->IsEmpty());
  proc.Flip(fdHorizontal);  // refuses nothing, touches no freed memory

  // A processor owned by its view goes with it.
  auto* owner = new TestView(1, 4, 4);
  int finished = 0;
  TIEProcEvents events;
  events.OnFinishWork = [&](TObject*) { ++finished; };
  auto* owned = static_cast<TRedarAzProc*>(IECreateViewProc(owner, events));
  EXPECT_EQ(owned->Owner(), owner);
  EXPECT_EQ(owned->AttachedRedarAz(), owner);
  EXPECT_TRUE(owned->AutoUndo());
  owned->Flip(fdVertical);
  EXPECT_EQ(finished, 1);
  delete owner;
}

TEST(ProcFrame, PlatformBitmapAttachment) {
  TBitmap tb;
  tb.SetPixelFormat(pf24bit);
  tb.SetSize(4, 2);
  auto proc = TRedarAzProc::CreateFromBitmap(&tb);
  EXPECT_FALSE(proc->AutoUndo());
  EXPECT_EQ(proc->IEBitmap()->Width(), 4);
  proc->IEBitmap()->SetPixels(0, 0, TRGB{1, 2, 3});
  proc->Flip(fdHorizontal);
  EXPECT_EQ(proc->IEBitmap()->GetPixels(3, 0), (TRGB{1, 2, 3}));
  EXPECT_TRUE(tb.Modified());
  // Nil keeps nothing attached but a working bitmap.
  proc->SetAttachedBitmap(nullptr);
  EXPECT_EQ(proc->AttachedBitmap(), nullptr);
}

TEST(ProcFrame, ImageControlAttachment) {
  auto* image = new TImage(nullptr);
  image->Picture()->Bitmap()->SetPixelFormat(pf24bit);
  image->Picture()->Bitmap()->SetSize(3, 2);
  TRedarAzProc proc(nullptr);
  proc.SetAttachedTImage(image);
  EXPECT_EQ(proc.AttachedTImage(), image);
  EXPECT_EQ(proc.IEBitmap()->Width(), 3);
  proc.IEBitmap()->SetPixels(0, 1, TRGB{9, 8, 7});
  proc.Flip(fdVertical);
  EXPECT_EQ(proc.IEBitmap()->GetPixels(0, 0), (TRGB{9, 8, 7}));
  delete image;  // the component forgets it
  EXPECT_EQ(proc.AttachedTImage(), nullptr);
  EXPECT_EQ(proc.AttachedBitmap(), nullptr);
  proc.Flip(fdVertical);
}

// The published defaults after creation, with and without an owner; writing
// the version is ignored and the preview font is copied, not adopted.
TEST(ProcFrame, DefaultsAfterCreate) {
  TRedarAzProc free(nullptr);
  EXPECT_FALSE(free.AutoUndo());
  EXPECT_EQ(free.AttachedRedarAz(), nullptr);
  EXPECT_EQ(free.AttachedTImage(), nullptr);
  EXPECT_EQ(free.AttachedBitmap(), nullptr);
  ASSERT_NE(free.IEBitmap(), nullptr);
  EXPECT_TRUE(free.IEBitmap()->IsEmpty());
  EXPECT_EQ(free.Background(), 0);
  EXPECT_EQ(free.MsgLanguage(), msSystem);
  EXPECT_EQ(free.PreviewsParams(), (TPRPreviewsParams{prppShowResetButton, prppHardReset}));
  EXPECT_FALSE(free.PreviewFontEnabled());
  EXPECT_EQ(free.UndoLimit(), 1);
  EXPECT_EQ(free.UndoLocation(), ieFile);
  EXPECT_TRUE(free.AutoConvertFormat());
  EXPECT_EQ(free.FiltersInitialDir(), "");
  ASSERT_NE(free.PreviewsLog(), nullptr);
  EXPECT_EQ(free.PreviewsLog()->Count(), 0);
  EXPECT_FALSE(free.CanUndo());
  EXPECT_FALSE(free.CanRedo());
  EXPECT_EQ(free.GetDpiX(), 300);  // the library's default resolution
  EXPECT_EQ(free.RedarAzVersion(), "4.1.0");
  free.SetRedarAzVersion("9");
  EXPECT_EQ(free.RedarAzVersion(), "4.1.0");
  TFont font;
  font.SetSize(23);
  free.SetPreviewFont(&font);
  EXPECT_NE(free.PreviewFont(), &font);
  EXPECT_EQ(free.PreviewFont()->Size(), 23);

  TComponent owner(nullptr);
  auto* owned = new TRedarAzProc(&owner);
  EXPECT_TRUE(owned->AutoUndo());
}
