// TRedarAzIO: its attachments and what becomes of them when the attached
// thing goes, the small properties, progress, finish and the abort flag.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "imaging/io/redarazio.h"
#include "platform/core/exceptions.h"
#include "platform/graphics/bitmap.h"
#include "platform/services/extctrls.h"
#include "tests/io/component/testview.h"

using namespace ie;
using ie::test::TTestView;

namespace {

TEST(IOComponent, StartsWithAnOwnedEmptyImageAndItsDefaults) {
  TRedarAzIO io;
  ASSERT_NE(io.IEBitmap(), nullptr);
  EXPECT_EQ(io.IEBitmap()->Width(), 0);
  EXPECT_EQ(io.Bitmap(), nullptr);
  EXPECT_EQ(io.AttachedRedarAz(), nullptr);
  EXPECT_EQ(io.AttachedTImage(), nullptr);
  EXPECT_TRUE(io.PrepareBitmap());
  EXPECT_FALSE(io.Aborting());
  EXPECT_FALSE(io.StreamHeaders());
  EXPECT_FALSE(io.AsyncMode());
  EXPECT_FALSE(io.AutoAdjustDPI());
  EXPECT_TRUE(io.SimplifiedParamsDialogs());
  EXPECT_TRUE(io.ResetPrinter());
  EXPECT_EQ(io.Background(), 0);
  EXPECT_EQ(io.DefaultDitherMethod(), ieThreshold);
  EXPECT_EQ(io.PrintingFilterOnSubsampling(), rfFastLinear);
  EXPECT_TRUE(io.PreviewsParams().Empty());
  EXPECT_EQ(io.DialogsMeasureUnit(), ieduInches);
  EXPECT_FALSE(io.PreviewFontEnabled());
  EXPECT_EQ(io.MsgLanguage(), msSystem);
  EXPECT_EQ(io.ThreadsCount(), 0);
  io.SetRedarAzVersion("9.9");
  EXPECT_EQ(io.RedarAzVersion(), "4.1.0");
  io.SetNativePixelFormat(true);
  EXPECT_TRUE(io.NativePixelFormat());
  EXPECT_TRUE(io.Params().IsNativePixelFormat());
  io.SetDefaultDitherMethod(ieOrdered);
  EXPECT_EQ(io.IEBitmap()->DefaultDitherMethod(), ieOrdered);
  io.AdjustDPI();  // an empty image: nothing to adjust
  EXPECT_EQ(io.IEBitmap()->Width(), 0);
}

TEST(IOComponent, ParameterPreviewsGoToTheHandlerFirst) {
  auto io = TRedarAzIO::CreateFromBitmap(static_cast<TIEBitmap*>(nullptr));
  int asked = 0;
  io->OnDoPreviews = [&](TObject* Sender, bool& Handled) {
    EXPECT_EQ(Sender, io.get());
    ++asked;
    Handled = asked == 1;
  };
  EXPECT_TRUE(io->DoPreviews({ppJPEG}));
  EXPECT_FALSE(io->DoPreviews({ppJPEG}));  // not handled, and no image
  TIEBitmap image(2, 2, ie24RGB);
  io->SetAttachedIEBitmap(&image);
  EXPECT_THROW(io->DoPreviews({ppJPEG}), ENotImplemented);  // the dialog
  EXPECT_EQ(asked, 3);
}

TEST(IOComponent, BorrowsABitmapAndNeverFreesIt) {
  TIEBitmap image(8, 4, ie24RGB);
  {
    auto io = TRedarAzIO::CreateFromBitmap(&image);
    EXPECT_EQ(io->IEBitmap(), &image);
    EXPECT_TRUE(io->PrepareBitmap({ie24RGB, ie8g}));
    EXPECT_FALSE(io->PrepareBitmap({ie8g}));
  }
  EXPECT_EQ(image.Width(), 8);  // still ours (ASan would see a double free)

  auto none = TRedarAzIO::CreateFromBitmap(static_cast<TIEBitmap*>(nullptr));
  EXPECT_EQ(none->IEBitmap(), nullptr);
  EXPECT_FALSE(none->PrepareBitmap());
  // The owned image comes back with a view-less SetAttachedRedarAz(nullptr).
  none->SetAttachedRedarAz(nullptr);
  ASSERT_NE(none->IEBitmap(), nullptr);
}

TEST(IOComponent, WrapsAPlatformBitmapAndSeesItsChanges) {
  TBitmap bmp(10, 6, pf24bit);
  auto io = TRedarAzIO::CreateFromBitmap(&bmp);
  EXPECT_EQ(io->AttachedBitmap(), &bmp);
  EXPECT_EQ(io->Bitmap(), &bmp);
  ASSERT_EQ(io->IEBitmap()->Location(), ieTBitmap);
  EXPECT_EQ(io->IEBitmap()->Width(), 10);
  // Resized behind the component's back: the next preparation sees it.
  bmp.SetSize(20, 3);
  ASSERT_TRUE(io->PrepareBitmap());
  EXPECT_EQ(io->IEBitmap()->Width(), 20);
  EXPECT_EQ(io->IEBitmap()->Height(), 3);
  EXPECT_EQ(io->ParamsPlatformBitmap(), &bmp);
  // Update tells the bitmap it changed.
  bmp.SetModified(false);
  io->Update();
  EXPECT_TRUE(bmp.Modified());
}

TEST(IOComponent, FollowsAnImageControlAndForgetsItWhenItGoes) {
  TRedarAzIO io;
  auto* image = new TImage(nullptr);
  image->Picture()->Bitmap()->SetSize(7, 5);
  io.SetAttachedTImage(image);
  EXPECT_EQ(io.AttachedTImage(), image);
  EXPECT_EQ(io.IEBitmap()->Width(), 7);
  // Clearing frees the pixels but remembers the picture bitmap.
  io.SetAttachedTImage(nullptr);
  EXPECT_EQ(io.IEBitmap()->Width(), 0);
  ASSERT_TRUE(io.PrepareBitmap());
  EXPECT_EQ(io.IEBitmap()->Width(), 7);
  io.SetAttachedTImage(image);
  delete image;
  // The control went with its picture: an owned, empty image, nothing
  // remembered.
  EXPECT_EQ(io.AttachedTImage(), nullptr);
  EXPECT_EQ(io.AttachedBitmap(), nullptr);
  ASSERT_TRUE(io.PrepareBitmap());
  EXPECT_EQ(io.IEBitmap()->Width(), 0);
}

TEST(IOComponent, FollowsTheViewsImagesUntilTheViewGoes) {
  TIEBitmap first(4, 4, ie24RGB), second(9, 2, ie8g);
  auto* view = new TTestView(nullptr);
  view->Image = &first;
  TRedarAzIO io;
  io.SetAttachedRedarAz(view);
  EXPECT_EQ(io.AttachedRedarAz(), view);
  EXPECT_EQ(io.IEBitmap(), &first);
  EXPECT_EQ(io.ParamsAttachedView(), static_cast<TObject*>(view));
  EXPECT_EQ(io.Params().RedarAzIO(), &io);
  EXPECT_EQ(view->BitmapChangeEventCount(), 1);

  // The view shows another image at another resolution.
  view->SetDPI(150, 75);
  view->Replace(&second);
  EXPECT_EQ(io.IEBitmap(), &second);
  EXPECT_EQ(io.Params().DpiX(), 150);
  EXPECT_EQ(io.Params().DpiY(), 75);

  // Clearing the attached image keeps the view and its notices.
  io.SetAttachedIEBitmap(nullptr);
  EXPECT_EQ(io.AttachedRedarAz(), view);
  EXPECT_EQ(view->BitmapChangeEventCount(), 1);
  view->Replace(&first);
  EXPECT_EQ(io.IEBitmap(), &first);

  // Update repaints the view and tells it the image changed.
  view->Updates = view->ImageChanges = 0;
  io.Update();
  EXPECT_EQ(view->Updates, 1);
  EXPECT_EQ(view->ImageChanges, 1);

  delete view;
  EXPECT_EQ(io.AttachedRedarAz(), nullptr);
  ASSERT_NE(io.IEBitmap(), nullptr);
  EXPECT_NE(io.IEBitmap(), &first);
  EXPECT_TRUE(io.PrepareBitmap());
  io.Update();  // nothing left to tell
}

TEST(IOComponent, WrapsAViewsPlatformBitmapAndRewrapsItsReplacement) {
  TBitmap a(5, 5, pf24bit), b(3, 8, pf24bit);
  TTestView view(nullptr);
  view.PlatformBitmap = &a;
  TRedarAzIO io;
  io.SetAttachedRedarAz(&view);
  EXPECT_EQ(io.AttachedBitmap(), &a);
  EXPECT_EQ(io.IEBitmap()->Width(), 5);
  view.Replace(nullptr, &b);
  EXPECT_EQ(io.AttachedBitmap(), &b);
  EXPECT_EQ(io.IEBitmap()->Height(), 8);
  // Another attachment leaves the view alone: no listener stays behind, and
  // the view's bitmap is not turned into a wrapper of another one.
  TIEBitmap mine(2, 2, ie24RGB);
  io.SetAttachedIEBitmap(&mine);
  EXPECT_EQ(io.AttachedRedarAz(), nullptr);
  EXPECT_EQ(view.BitmapChangeEventCount(), 0);
  TIEBitmap shown(6, 6, ie24RGB);
  view.Image = &shown;
  io.SetAttachedRedarAz(&view);
  TBitmap other(1, 1, pf24bit);
  io.SetAttachedBitmap(&other);
  EXPECT_EQ(shown.Width(), 6);
  EXPECT_EQ(shown.Location(), ieMemory);
  EXPECT_EQ(io.IEBitmap()->Width(), 1);
  EXPECT_EQ(view.BitmapChangeEventCount(), 0);
}

TEST(IOComponent, BackgroundGoesToTheViewOnlyWhenAllowed) {
  TTestView view(nullptr);
  view.SetBackground(clRed);
  TRedarAzIO io;
  io.SetBackground(clBlue);
  EXPECT_EQ(io.Background(), clBlue);
  io.SetAttachedRedarAz(&view);
  EXPECT_EQ(io.Background(), clRed);
  io.SetBackground(clLime);
  EXPECT_EQ(view.Background(), clRed);
  io.SetChangeBackground(true);
  view.MultiImage = true;
  io.SetBackground(clLime);
  EXPECT_EQ(view.Background(), clRed);
  view.MultiImage = false;
  io.SetBackground(clLime);
  EXPECT_EQ(view.Background(), clLime);
  io.SetAttachedRedarAz(nullptr);
  EXPECT_EQ(io.Background(), clBlue);
}

// A view that takes its resolution from input/output, as the image view does.
class TResolutionView : public TTestView, public TIEViewResolution {
 public:
  using TTestView::TTestView;
  std::string Calls;
  void LockUpdate() override { Calls += "L"; }
  void UnLockUpdateEx() override { Calls += "U"; }
  void SetDPIX(int32_t Value) override {
    Calls += "X";
    TTestView::SetDPIX(Value);
  }
  void SetDPIY(int32_t Value) override {
    Calls += "Y";
    TTestView::SetDPIY(Value);
  }
};

TEST(IOComponent, GivesTheResolutionToViewsThatTakeIt) {
  TResolutionView view(nullptr);
  TRedarAzIO io;
  io.SetAttachedRedarAz(&view);
  io.Params().SetDpiX(120);
  io.Params().SetDpiY(60);
  view.Calls.clear();
  io.UpdateViewDPI();
  EXPECT_EQ(view.Calls, "LXYU");
  EXPECT_EQ(view.DpiX(), 120);
  EXPECT_EQ(view.DpiY(), 60);
  // A view without it keeps its own.
  TTestView plain(nullptr);
  plain.SetDPI(72, 72);
  io.SetAttachedRedarAz(&plain);
  io.UpdateViewDPI();
  EXPECT_EQ(plain.DpiX(), 72);
}

TEST(IOComponent, ProgressFinishAndTheAbortFlag) {
  TRedarAzIO io;
  std::vector<int> progress;
  int finishes = 0;
  TProgressRec quiet = io.MakeProgressRec();
  EXPECT_TRUE(quiet.fOnProgress);
  quiet.fOnProgress(quiet.Sender, 40);  // nobody listens: nothing happens
  io.DoFinishWork();

  io.OnProgress = [&](TObject* Sender, int32_t per) {
    EXPECT_EQ(Sender, &io);
    progress.push_back(per);
  };
  io.OnFinishWork = [&](TObject* Sender) {
    EXPECT_EQ(Sender, &io);
    ++finishes;
  };
  TProgressRec rec = io.MakeProgressRec();
  EXPECT_EQ(rec.Sender, &io);
  rec.fOnProgress(rec.Sender, 25);
  io.DoFinishWork();
  EXPECT_EQ(progress, (std::vector<int>{25, 100}));
  EXPECT_EQ(finishes, 1);

  // Parameter reads report nothing but share the flag.
  TProgressRec paramsOnly = io.MakeProgressRec(false);
  EXPECT_FALSE(paramsOnly.fOnProgress);
  EXPECT_EQ(paramsOnly.Sender, nullptr);
  ASSERT_EQ(paramsOnly.Aborting, rec.Aborting);
  *rec.Aborting = true;
  EXPECT_TRUE(io.Aborting());
  io.SetAborting(false);
  EXPECT_FALSE(*paramsOnly.Aborting);
}

TEST(IOComponent, TakesAnAcquiredImageUnlessAHandlerDoes) {
  TIEBitmap acquired(3, 2, ie24RGB);
  TRedarAzIO io;
  TIOParamsVals* params = nullptr;
  bool handle = true;
  io.OnAcquireBitmap = [&](TObject*, TIEBitmap* b, bool& Handled) {
    EXPECT_EQ(b, &acquired);
    Handled = handle;
  };
  io.ReceiveAcquiredBitmap(&acquired, params, 0, 0);
  EXPECT_EQ(params, nullptr);
  EXPECT_EQ(io.IEBitmap()->Width(), 0);
  handle = false;
  io.ReceiveAcquiredBitmap(&acquired, params, 0, 0);
  EXPECT_EQ(params, &io.Params());
  EXPECT_EQ(io.IEBitmap()->Width(), 3);
  EXPECT_NE(io.IEBitmap(), &acquired);

  int closes = 0;
  io.OnAcquireClose = [&](TObject*) { ++closes; };
  io.AcquireClosed();
  EXPECT_EQ(closes, 1);

  // Without a working image nothing is taken.
  io.SetAttachedIEBitmap(nullptr);
  params = nullptr;
  io.ReceiveAcquiredBitmap(&acquired, params, 0, 0);
  EXPECT_EQ(params, nullptr);
}

}  // namespace
