/*
 * Tests how windowed controls paint, by comparing what a paint was asked for with the pixels it
 * left behind. TPainter is the usual subject: its counters record what the framework asked of it,
 * and its fixed blue and red picture makes single pixels predictable. Pixels are read from three
 * places that can differ on purpose: the back buffer, a bitmap filled by PaintTo, and a grab of
 * the on-screen widget. Several tests on a shown form first wait for a paint and call Flush, so
 * that later counts start from a settled state.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/graphics/canvas.h"
#include "platform/windowing/timers.h"
#include "tests/platform/windowing/helpers.h"

namespace plat {
namespace {

using test::Flush;
using test::PixelOf;
using test::ProcessUntil;

// Paints its client blue with a red square at (5, 5, 15, 15), records the
// update rectangles it was asked for, and draws an optional overlay.
class TPainter : public TCustomControl {
 public:
  explicit TPainter(TComponent* AOwner) : TCustomControl(AOwner) { SetControlStyle(ControlStyle() + csOpaque); }
  std::vector<TRect> Updates;
  int Paints = 0;
  int Erases = 0;
  bool ShowMark = false;
  bool EraseHandled = true;

 protected:
  void Paint() override {
    ++Paints;
    Updates.push_back(Canvas()->ClipRect());
    Canvas()->Brush()->SetColor(clBlue);
    Canvas()->FillRect(ClientRect());
    Canvas()->Brush()->SetColor(clRed);
    Canvas()->FillRect(Rect(5, 5, 15, 15));
  }
  void PaintOverlay(TCanvas* C) override {
    if (!ShowMark) return;
    C->Brush()->SetColor(clLime);
    C->FillRect(Rect(30, 30, 40, 40));
  }
  // Counts the message before looking at the flag, so Erases also goes up when nothing is erased.
  // With EraseHandled false the inherited handler is skipped and M.Result stays as it came in.
  void WMEraseBkgnd(TMessage& M) override {
    ++Erases;
    if (EraseHandled) TCustomControl::WMEraseBkgnd(M);
  }
};

TEST(Painting, InvalidatedRectangleArrivesAsUpdateRectangle) {
  auto form = test::ShownForm();
  auto* p = new TPainter(form.get());
  p->SetParent(form.get());
  p->SetBounds(10, 10, 100, 80);
  ASSERT_TRUE(ProcessUntil([&] { return p->Paints > 0; }));
  // Lets pending paints run out before Updates is cleared. Otherwise a late one could add an entry
  // and break the exact count of one below.
  Flush();
  p->Updates.clear();

  // Lies off the origin, with unequal sides (27 x 21), so a whole-client update or swapped
  // coordinates would not compare equal.
  const TRect r = Rect(20, 12, 47, 33);
  p->InvalidateRect(&r, false);
  p->Update();  // paints at once
  ASSERT_EQ(p->Updates.size(), 1u);
  EXPECT_EQ(p->Updates[0], r);

  // Validating drops what was scheduled; the next paint has nothing to do.
  p->Updates.clear();
  p->InvalidateRect(&r, false);
  p->ValidateRect(nullptr);
  p->Update();
  EXPECT_TRUE(p->Updates.empty());

  // Handle-based calls act on the same control; Repaint paints it all.
  const TRect r2 = Rect(0, 0, 10, 10);
  EXPECT_TRUE(InvalidateRect(p->Handle(), &r2, false));
  EXPECT_TRUE(UpdateWindow(p->Handle()));
  ASSERT_EQ(p->Updates.size(), 1u);
  EXPECT_EQ(p->Updates[0], r2);
  p->Repaint();
  // Looks at the last entry because Updates still holds the r2 update from the handle-based calls.
  EXPECT_EQ(p->Updates.back(), p->ClientRect());
}

TEST(Painting, PaintToCapturesContentBorderAndGraphicChildren) {
  TForm form(nullptr);
  auto* p = new TPainter(&form);
  p->SetParent(&form);
  p->SetBorderStyle(bsSingle);
  p->SetCtl3D(false);  // 1-pixel frame
  p->SetBounds(0, 0, 50, 40);
  // The frame takes one pixel on each side: 50 - 2 = 48 across and 40 - 2 = 38 down.
  EXPECT_EQ(p->ClientWidth(), 48);
  EXPECT_EQ(p->ClientHeight(), 38);

  TBitmap bmp;
  p->PaintTo(bmp);
  // PaintTo sizes the bitmap to the whole control, frame included, so the probes below add 1 to
  // client coordinates.
  ASSERT_EQ(bmp.Width(), 50);
  ASSERT_EQ(bmp.Height(), 40);
  EXPECT_EQ(PixelOf(bmp, 0, 0), static_cast<TColor>(ColorToRGB(clWindowFrame)));
  EXPECT_EQ(PixelOf(bmp, 1, 1), clBlue);         // client (0, 0)
  EXPECT_EQ(PixelOf(bmp, 1 + 5, 1 + 5), clRed);  // the square
  // Right and bottom edges are exclusive: the square filled by Rect(5, 5, 15, 15) ends at client
  // pixel 14, so 15 is blue again.
  EXPECT_EQ(PixelOf(bmp, 1 + 15, 1 + 15), clBlue);

  // A graphic child paints on its parent's buffer at its own position.
  class TDot : public TGraphicControl {
   public:
    using TGraphicControl::TGraphicControl;

   protected:
    void Paint() override {
      Canvas()->Brush()->SetColor(clYellow);
      Canvas()->FillRect(Rect(0, 0, Width(), Height()));
    }
  };
  auto* dot = new TDot(&form);
  dot->SetParent(p);
  dot->SetBounds(20, 20, 4, 3);
  p->PaintTo(bmp);
  // At (20, 20) with size 4 x 3 the dot covers client x 20 to 23 and y 20 to 22. The four probes
  // take its first pixel, its last pixel, and one pixel beyond the right and bottom edges.
  EXPECT_EQ(PixelOf(bmp, 1 + 20, 1 + 20), clYellow);
  EXPECT_EQ(PixelOf(bmp, 1 + 23, 1 + 22), clYellow);
  EXPECT_EQ(PixelOf(bmp, 1 + 24, 1 + 20), clBlue);
  EXPECT_EQ(PixelOf(bmp, 1 + 20, 1 + 23), clBlue);
}

TEST(Painting, OverlayFromTimerShowsAfterNextPaintAndLeavesBackBuffer) {
  auto form = test::ShownForm();
  auto* p = new TPainter(form.get());
  p->SetParent(form.get());
  p->SetBounds(0, 0, 60, 60);
  ASSERT_TRUE(ProcessUntil([&] { return p->Paints > 0; }));
  Flush();
  const int paints = p->Paints;

  TTimer timer(nullptr);
  timer.SetInterval(5);
  bool ticked = false;
  timer.OnTimer = [&](TObject*) {
    // The timer only changes state and asks for a recomposition.
    p->ShowMark = true;
    const TRect r = Rect(30, 30, 40, 40);
    // Invalidates the overlay, not the content, which is why the Paints count is expected to stay
    // the same after Update.
    p->InvalidateOverlay(&r);
    // Stops the timer from its own handler, so it acts as a one-shot.
    timer.SetEnabled(false);
    ticked = true;
  };
  ASSERT_TRUE(ProcessUntil([&] { return ticked; }));
  p->Update();
  EXPECT_EQ(p->Paints, paints);  // the content was not painted again
  ASSERT_NE(p->BackBuffer(), nullptr);
  // ShowMark is already true here, yet the back buffer still holds the plain blue that Paint put
  // at this spot.
  EXPECT_EQ(PixelOf(*p->BackBuffer(), 35, 35), clBlue);

  // What the window shows has the overlay.
  const QImage shown = WidgetOf(p)->grab().toImage();
  EXPECT_EQ(shown.pixelColor(35, 35), QColor(0, 255, 0));
  EXPECT_EQ(shown.pixelColor(10, 10), QColor(255, 0, 0));
  // Checked again after the grab, because composing the overlay for display must not write it into
  // the buffer. A later recomposition without the overlay would otherwise still show it.
  EXPECT_EQ(PixelOf(*p->BackBuffer(), 35, 35), clBlue);

  // Overlay painters registered from outside are drawn too, and PaintTo
  // includes the overlays.
  TObject key;
  // The address of key identifies this overlay, and RemoveOverlay takes the same address to drop
  // it.
  p->AddOverlay(&key, [](TObject*, TCanvas* C) {
    C->Brush()->SetColor(clFuchsia);
    C->FillRect(Rect(50, 0, 60, 10));
  });
  TBitmap bmp;
  p->PaintTo(bmp);
  EXPECT_EQ(PixelOf(bmp, 55, 5), clFuchsia);
  EXPECT_EQ(PixelOf(bmp, 35, 35), clLime);
  EXPECT_EQ(PixelOf(*p->BackBuffer(), 55, 5), clBlue);
  p->RemoveOverlay(&key);
  p->PaintTo(bmp);
  EXPECT_EQ(PixelOf(bmp, 55, 5), clBlue);
}

TEST(Painting, EraseBackgroundFollowsTheEraseFlag) {
  TForm form(nullptr);
  auto* p = new TPainter(&form);
  p->SetParent(&form);
  p->SetBounds(0, 0, 30, 30);
  TBitmap bmp;
  p->PaintTo(bmp);  // a full paint erases first
  EXPECT_EQ(p->Erases, 1);
  // A control that answers the erase message without erasing keeps its
  // back buffer as it was.
  p->EraseHandled = false;
  p->SetColor(clGreen);
  p->PaintTo(bmp);
  // The message is still sent when the control declines to erase, so the second PaintTo raises the
  // count from 1 to 2.
  EXPECT_EQ(p->Erases, 2);
  EXPECT_EQ(PixelOf(bmp, 20, 20), clBlue);
}

TEST(Painting, CaretIsDrawnInThePaintOfTheFocusedControl) {
  auto form = test::ShownForm();
  auto* p = new TPainter(form.get());
  p->SetParent(form.get());
  p->SetBounds(0, 0, 60, 60);
  p->SetFocus();
  p->CreateCaret(2, 10);
  // A caret of 2 x 10 at (40, 5) covers x 40 to 41 and y 5 to 14, clear of the red square, so the
  // colour under it is plain blue.
  p->SetCaretPos(40, 5);
  TBitmap bmp;
  p->PaintTo(bmp);
  EXPECT_EQ(PixelOf(bmp, 40, 5), clBlue);  // created hidden
  p->ShowCaret();
  EXPECT_TRUE(p->CaretVisible());
  p->PaintTo(bmp);
  // The exclusive-or with 0xFFFFFF flips every bit of the 24-bit colour. The back buffer keeps the
  // uninverted blue, so hiding the caret needs no repair of the content.
  EXPECT_EQ(PixelOf(bmp, 40, 5), static_cast<TColor>(0xFFFFFF ^ clBlue));  // inverted
  EXPECT_EQ(PixelOf(*p->BackBuffer(), 40, 5), clBlue);
  p->DestroyCaret();
  EXPECT_FALSE(p->CaretVisible());
}

}  // namespace
}  // namespace plat

namespace plat {
namespace {

TEST(Painting, TransparentWindowStartsFromItsParentsPixels) {
  TForm form(nullptr);
  form.SetColor(clYellow);
  form.SetBounds(0, 0, 100, 100);
  class TSeeThrough : public TCustomControl {
   public:
    using TCustomControl::TCustomControl;

   protected:
    void CreateParams(TCreateParams& P) override {
      TCustomControl::CreateParams(P);
      // Added after the inherited call, so that call cannot overwrite the flag.
      P.ExStyle |= WS_EX_TRANSPARENT;
    }
    // A result of 1 reports the background as done. Paint then fills just 5 x 5 pixels, so what
    // appears elsewhere was there before the control painted.
    void WMEraseBkgnd(TMessage& M) override { M.Result = 1; }  // no erase
    void Paint() override {
      Canvas()->Brush()->SetColor(clRed);
      Canvas()->FillRect(Rect(0, 0, 5, 5));
    }
  };
  auto* c = new TSeeThrough(&form);
  c->SetParent(&form);
  c->SetBounds(20, 20, 30, 30);
  // The form is never shown in this test, so its window is created explicitly.
  form.HandleNeeded();
  TBitmap bmp;
  c->PaintTo(bmp);
  EXPECT_EQ(test::PixelOf(bmp, 2, 2), clRed);
  EXPECT_EQ(test::PixelOf(bmp, 20, 20), clYellow);  // the form's colour shows through
}

TEST(Painting, SizeChangeInsidePaintIsPaintedAfterwards) {
  auto form = test::ShownForm();
  class TGrowing : public TCustomControl {
   public:
    using TCustomControl::TCustomControl;
    int Paints = 0;

   protected:
    void Paint() override {
      ++Paints;
      // The height test ends the recursion: SetHeight leads to WMSize, which calls Repaint while
      // this paint is still running. Once the height is 60, later paints no longer resize.
      if (Height() < 60) SetHeight(60);  // grows from within its paint
      Canvas()->Brush()->SetColor(clNavy);
      Canvas()->FillRect(ClientRect());
    }
    void WMSize(TMessage& M) override {
      TCustomControl::WMSize(M);
      Repaint();  // what a control updating on resize does
    }
  };
  auto* g = new TGrowing(form.get());
  g->SetParent(form.get());
  g->SetBounds(0, 0, 40, 20);
  // Waits for a second paint as well as the new height, since the first one began when the control
  // was 20 pixels high.
  ASSERT_TRUE(test::ProcessUntil([&] { return g->Height() == 60 && g->Paints >= 2; }));
  test::Flush();
  const QImage shown = WidgetOf(g)->grab().toImage();
  // Row 50 lies below the original 20 rows, so it is navy only if the enlarged area was painted
  // too.
  EXPECT_EQ(shown.pixelColor(10, 50), QColor(0, 0, 128));
}

}  // namespace
}  // namespace plat

namespace plat {
namespace {

TEST(Painting, InvalidationFromAWorkerIsPaintedOnTheGuiThread) {
  auto form = test::ShownForm();
  auto* p = new TPainter(form.get());
  p->SetParent(form.get());
  p->SetBounds(0, 0, 60, 60);
  ASSERT_TRUE(test::ProcessUntil([&] { return p->Paints > 0; }));
  test::Flush();
  p->Updates.clear();
  const TRect r = Rect(3, 4, 13, 24);
  std::thread worker([&] { p->InvalidateRect(&r, false); });
  // Joining before the wait means that the invalidation has been issued and that the worker is
  // done with the captured references. Updates has no lock, so it depends on Paint running on the
  // thread that pumps messages here.
  worker.join();
  ASSERT_TRUE(test::ProcessUntil([&] { return !p->Updates.empty(); }));
  EXPECT_EQ(p->Updates[0], r);
}

}  // namespace
}  // namespace plat

namespace plat {
namespace {

TEST(Painting, FormOnPaintDrawsOnTheFormsCanvasOverItsColour) {
  TForm form(nullptr);
  form.SetBounds(0, 0, 40, 30);
  form.SetColor(clWhite);
  int paints = 0;
  // The sender is the form itself, which makes the cast to TForm valid.
  form.OnPaint = [&](TObject* s) {
    ++paints;
    TCanvas* c = static_cast<TForm*>(s)->Canvas();
    c->Brush()->SetColor(clMaroon);
    c->FillRect(Rect(0, 0, 10, 10));
  };
  TBitmap bmp;
  form.PaintTo(bmp);
  EXPECT_EQ(paints, 1);
  EXPECT_EQ(test::PixelOf(bmp, 5, 5), clMaroon);
  // Outside the handler's 10 x 10 square the form's own colour remains, so the background was
  // filled before OnPaint ran.
  EXPECT_EQ(test::PixelOf(bmp, 20, 20), clWhite);
}

}  // namespace
}  // namespace plat
