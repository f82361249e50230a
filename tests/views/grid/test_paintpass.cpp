// The grid's paint pass and its settings: the background and cell styles
// through the views' background painter, failures of a paint reported to
// the application, the flat scroll bars, and the handlers reaching a
// processing component made earlier.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "gridfixture.h"
#include "imaging/views/drawbackground.h"
#include "imaging/views/prochook.h"
#include "platform/core/exceptions.h"

using namespace ie;
using namespace gridtest;

namespace {

// What the background painter alone draws over (x, y, w, h) of a black
// W x H 24-bit bitmap, with (ix1, iy1)-(ix2, iy2) as the image rectangle.
std::unique_ptr<TIEBitmap> Painted(int32_t W, int32_t H, TIEBackgroundStyle Style, TColor Color, int32_t x, int32_t y,
                                   int32_t w, int32_t h, const TRect& Image, const TestGrid& g) {
  auto ref = std::make_unique<TIEBitmap>(W, H, ie24RGB);
  ref->Fill(0.0);
  TBitmap* vb = ref->VclBitmap();
  // The chessboard and gradient settings are read from the grid under test, so a difference in
  // pixels can only come from how the grid calls the painter, not from other settings.
  IEDrawBackground(TComponentState{}, vb->Canvas(), vb, Style, Color, x, y, w, h, Image.Left, Image.Top, Image.Right,
                   Image.Bottom, g.ChessboardSize(), g.ChessboardBrushStyle(), g.GradientEndColor(), nullptr,
                   iewoNormal);
  return ref;
}

}  // namespace

TEST(GridPaint, BackgroundStylesGoThroughTheBackgroundPainter) {
  for (TIEBackgroundStyle style : {iebsChessboard, iebsGradient, iebsDiagonals}) {
    SCOPED_TRACE(int(style));
    ShownGrid s(120, 90);
    TestGrid& g = *s.grid;
    // Without scroll bars the background has the full 120 x 90 pixels, the area the reference
    // bitmap is painted over.
    g.SetScrollBars(ssNone);
    g.SetBackground(static_cast<TColor>(0x30A0F0));
    g.SetBackgroundStyle(style);
    TIEBitmap dest(120, 90, ie24RGB);
    g.PaintTo(&dest);
    // No image was added to this grid, so the image rectangle handed to the painter is the empty
    // one.
    auto want = Painted(120, 90, style, g.Background(), 0, 0, 120, 90, TRect{}, g);
    int32_t differing = 0, varied = 0;
    for (int32_t y = 0; y < 90; ++y)
      for (int32_t x = 0; x < 120; ++x) {
        // Differences are counted and checked once after the loops, so a mismatch gives one
        // failure with a total instead of up to 10800 separate ones.
        differing += Px(&dest, x, y) != Px(want.get(), x, y);
        // Comparing with the first pixel guards the other check: if grid and painter both left one
        // flat colour, they would agree and prove nothing about the style.
        varied += Px(&dest, x, y) != Px(&dest, 0, 0);
      }
    EXPECT_EQ(differing, 0);
    EXPECT_GT(varied, 0);  // not a plain fill
  }
}

TEST(GridPaint, ThumbnailBackgroundStyleShowsUnderTransparentImages) {
  ShownGrid s(200, 120);
  TestGrid& g = *s.grid;
  g.SetScrollBars(ssNone);
  g.SetThumbWidth(90);
  g.SetThumbHeight(90);
  g.SetStoreType(ietNormal);
  g.ThumbnailsBackground = static_cast<TColor>(0xFFFFFF);
  g.SetThumbnailsBackgroundStyle(iebsChessboard);
  // A cell-wide image, fully transparent: what is under it shows.
  auto clear = Solid(90, 90, 0xFF0000);
  clear->AlphaChannel()->Fill(0.0);
  clear->AlphaChannel()->SyncFull();
  g.AppendImage(clear.get());
  g.Deselect();
  TIEBitmap dest(200, 120, ie24RGB);
  g.PaintTo(&dest);
  const int32_t x0 = g.ImageX(0), y0 = g.ImageY(0);
  // The reference is painted at the cell's own position, because a pattern started elsewhere could
  // be shifted against the grid's. Around the cell the reference stays black, so only pixels
  // inside the cell can be compared.
  auto want = Painted(200, 120, iebsChessboard, g.ThumbnailsBackground, x0, y0, 90, 90, TRect{x0, y0, x0 + 90, y0 + 90}, g);
  int32_t differing = 0;
  // The outer 10 pixels of the 90 x 90 cell are left out, which compares the inner 70 x 70 and
  // keeps anything drawn along the cell's edge out of the count.
  for (int32_t y = y0 + 10; y < y0 + 80; ++y)
    for (int32_t x = x0 + 10; x < x0 + 80; ++x) differing += Px(&dest, x, y) != Px(want.get(), x, y);
  EXPECT_EQ(differing, 0);
  // Two points one chessboard square apart must differ in colour; this shows that the pattern is
  // there and not just an equal plain fill.
  EXPECT_NE(Px(&dest, x0 + 10, y0 + 10), Px(&dest, x0 + 10 + g.ChessboardSize(), y0 + 10));
}

TEST(GridPaint, AFailingPaintIsReportedToTheApplication) {
  ShownGrid s(120, 90);
  TestGrid& g = *s.grid;
  // The handler that throws is called for an image being drawn, so the grid needs at least one.
  g.AppendImage(Solid(20, 20, 0x808080).get());
  std::string reported;
  Application->OnException = [&](TObject*, const std::exception& e) { reported = e.what(); };
  g.OnBeforeImageDraw = [](TObject*, int32_t, int32_t, int32_t, TCanvas*) { throw Exception("drawing failed"); };
  g.Invalidate();
  Flush();
  Flush();
  // Application outlives this test, and the handler holds a reference to the local string, so it
  // must be taken off before the test returns.
  Application->OnException = nullptr;
  EXPECT_EQ(reported, "drawing failed");
}

TEST(GridPaint, FlatScrollBarsAreSwitchedOnAndOff) {
  ShownGrid s(120, 90);
  TestGrid& g = *s.grid;
  // The same object seen through its base class: the grid's setter has to change what TWinControl
  // reports too.
  TWinControl& window = g;
  g.SetFlatScrollBars(true);
  EXPECT_TRUE(g.FlatScrollBars());
  EXPECT_TRUE(window.FlatScrollBars());
  g.SetFlatScrollBars(false);
  EXPECT_FALSE(g.FlatScrollBars());
  EXPECT_FALSE(window.FlatScrollBars());
}

TEST(GridPaint, HandlersReachAProcessorMadeBefore) {
  TComponent* made = nullptr;
  int progressCalls = 0, finishCalls = 0;
  // The view is passed as the owner of the new component, so the test keeps only a plain pointer
  // and does not delete it.
  IESetProcFactory([&](TIEView* View, const TIEProcEvents&) { return made = new TComponent(View); });
  IESetProcEventsSetter([&](TComponent* Proc, const TIEProgressEvent& OnProgress, const TNotifyEvent& OnFinishWork) {
    EXPECT_EQ(Proc, made);
    // The setter runs whatever handlers it is given at once, which lets the test see that the
    // grid's own handlers arrived. Either may still be empty, as OnFinishWork is while only
    // OnProgress has been set.
    if (OnProgress) OnProgress(nullptr, 50), ++progressCalls;
    if (OnFinishWork) OnFinishWork(nullptr), ++finishCalls;
  });
  {
    // The grid lives in an inner block so that it is gone before the factory and the setter are
    // removed.
    ShownGrid s(120, 90);
    TestGrid& g = *s.grid;
    // Asking for the processor here creates it before any handler is set, the order this test is
    // about. The macro takes the pointer by reference, so it compares the value the factory has
    // just stored.
    ASSERT_EQ(g.Proc(), made);
    int progressed = 0, finished = 0;
    g.SetOnProgress([&](TObject*, int32_t) { ++progressed; });
    g.SetOnFinishWork([&](TObject*) { ++finished; });
    // The checks ask for at least one call because setting one handler may pass both on again.
    EXPECT_GE(progressCalls, 1);
    EXPECT_GE(finishCalls, 1);
    EXPECT_GE(progressed, 1);
    EXPECT_GE(finished, 1);
  }
  // Both hooks are global and capture locals of this test by reference, so leaving them in place
  // would give later tests dangling references.
  IESetProcFactory(nullptr);
  IESetProcEventsSetter(nullptr);
}
