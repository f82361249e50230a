#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "viewfixture.h"

using namespace ie;
using namespace viewtest;

namespace {

// Pixel (x, y) of a 24-bit image as 0xRRGGBB.
uint32_t Px(TIEBitmap* b, int32_t x, int32_t y) {
  const TRGB p = b->GetPixels_ie24RGB(x, y);
  return (uint32_t{p.r} << 16) | (uint32_t{p.g} << 8) | p.b;
}

// What the model's renderer draws of Source over the view's background in
// the view's render rectangles, with Filter.
std::unique_ptr<TIEBitmap> ModelRender(CountingView& v, TIEBitmap* Source, TResampleFilter Filter) {
  int32_t xd, yd, dxd, dyd, xs, ys, dxs, dys;
  v.GetRenderRectangles(xd, yd, dxd, dyd, xs, ys, dxs, dys);
  auto expected = std::make_unique<TIEBitmap>(v.GetClientWidth(), v.GetClientHeight(), ie24RGB);
  expected->Fill(static_cast<double>(ColorToRGB(v.Background())));
  std::unique_ptr<void*[]> rows;
  std::unique_ptr<int32_t[]> xl, yl;
  Source->RenderToTIEBitmap(expected.get(), rows, xl, yl, nullptr, xd, yd, dxd, dyd, xs, ys, dxs, dys, true, false, 255,
                            Filter, true, ielNormal);
  return expected;
}

// Pixels that differ between two images of the same size.
int32_t CountDiff(TIEBitmap* a, TIEBitmap* b) {
  int32_t diff = 0;
  for (int32_t y = 0; y < a->Height(); ++y)
    for (int32_t x = 0; x < a->Width(); ++x) diff += Px(a, x, y) != Px(b, x, y);
  return diff;
}

}  // namespace

// The view's rendering of a known image equals the model's renderer drawing
// the same rectangles over the background, and the window shows it.
TEST(ViewPaint, PaintToMatchesTheModelRenderer) {
  for (double zoom : {25.0, 100.0, 400.0}) {
    SCOPED_TRACE(testing::Message() << "zoom " << zoom);
    ShownView s(180, 140);
    s.view->SetBackground(clTeal);
    s.SetImage(237, 161);
    s.view->SetZoom(zoom);
    s.view->SetViewXY(23, 17);
    CountingView& v = *s.view;
    const int32_t cw = v.GetClientWidth(), ch = v.GetClientHeight();

    TIEBitmap viewed(cw, ch, ie24RGB);
    v.PaintToEx(&viewed, nullptr, nullptr, true, false);

    EXPECT_EQ(CountDiff(&viewed, ModelRender(v, v.IEBitmap(), rfNone).get()), 0);

    // Every drawn pixel shows the bitmap pixel the conversions name (the
    // drawn extent may pass the client edge by a part of a zoomed pixel).
    const int32_t xe = std::min(v.OffsetX() + v.DrawnWidth(), cw);
    const int32_t ye = std::min(v.OffsetY() + v.DrawnHeight(), ch);
    ASSERT_GT(xe - v.OffsetX(), 0);
    for (int32_t y = v.OffsetY(); y < ye; ++y)
      for (int32_t x = v.OffsetX(); x < xe; ++x) {
        const int32_t bx = v.XScr2Bmp(x), by = v.YScr2Bmp(y);
        ASSERT_EQ(Px(&viewed, x, y), (static_cast<uint32_t>(bx & 255) << 16) | ((bx >> 8) << 8) | (by & 255))
            << x << "," << y;
      }

    // The window paints the back buffer: what the control shows is the same.
    Flush();
    TBitmap shown;
    v.PaintTo(shown);
    ASSERT_EQ(shown.PixelFormat(), pf32bit);
    int32_t wdiff = 0;
    for (int32_t y = 0; y < ch; ++y) {
      const uint8_t* row = shown.ScanLine(y);
      for (int32_t x = 0; x < cw; ++x) {
        const uint32_t c = (uint32_t{row[4 * x + 2]} << 16) | (uint32_t{row[4 * x + 1]} << 8) | row[4 * x];
        wdiff += c != Px(&viewed, x, y);
      }
    }
    EXPECT_EQ(wdiff, 0);
  }
}

TEST(ViewPaint, PaintLockAndEvents) {
  ShownView s(120, 90);
  s.SetImage(50, 40);
  CountingView& v = *s.view;
  int paints = 0, buffers = 0;
  v.OnPaint = [&](TObject*) { ++paints; };
  v.OnDrawBackBuffer = [&](TObject*) { ++buffers; };
  v.Invalidate();
  Flush();
  EXPECT_GE(paints, 1);
  EXPECT_GE(buffers, 1);
  // While painting is locked Paint still raises OnPaint but renders nothing.
  v.LockPaint();
  const int b0 = buffers, p0 = paints;
  v.Update();
  v.Invalidate();
  Flush();
  EXPECT_GT(paints, p0);
  EXPECT_EQ(buffers, b0);
  v.UnLockPaint();
  Flush();
  EXPECT_GT(buffers, b0);
  // DrawTo copies the drawn part of the back buffer to (0, 0).
  TBitmap target;
  target.SetPixelFormat(pf24bit);
  target.SetSize(50, 40);
  v.DrawTo(target.Canvas());
  const uint8_t* row = target.ScanLine(7);
  EXPECT_EQ(row[3 * 9 + 2], 9);  // red encodes the column
  EXPECT_EQ(row[3 * 9 + 0], 7);  // blue the row
}

TEST(ViewPaint, DelayedZoomFilterCounters) {
  ShownView s(120, 90);
  s.SetImage(300, 200);
  CountingView& v = *s.view;
  v.SetZoomFilter(rfFastLinear);
  v.SetDelayZoomFilter(true);
  v.SetZoom(150);  // the test uses the zoom before the change: 100
  EXPECT_EQ(v.Stable(), 0);
  EXPECT_EQ(v.Stable2(), 2);
  v.SetViewXY(10, 10);  // now at 150 %: filtering waits
  EXPECT_EQ(v.Stable(), 4);
  v.Counting = true;
  for (int i = 0; i < 3; ++i) v.StableTick();
  EXPECT_EQ(v.Stable(), 1);
  EXPECT_EQ(v.Stable2(), 0);
  EXPECT_EQ(v.Passes, 0);
  v.StableTick();  // reaching 0 renders once more with the filter
  EXPECT_EQ(v.Stable(), 0);
  EXPECT_EQ(v.Passes, 1);
  v.StableTick();
  EXPECT_EQ(v.Passes, 1);
  // The view's own 210 ms timer does the counting.
  v.SetViewXY(30, 30);
  EXPECT_EQ(v.Stable(), 4);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (v.Stable() > 0 && std::chrono::steady_clock::now() < until) {
    Application->ProcessMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(v.Stable(), 0);
  // Automatic zoom clears both counters.
  v.SetViewXY(20, 20);
  v.SetAutoFit(true);
  EXPECT_EQ(v.Stable(), 0);
  EXPECT_EQ(v.Stable2(), 0);
}

TEST(ViewSettings, SmallSettersAndHighlight) {
  ShownView s(120, 90);
  s.SetImage(40, 30);
  CountingView& v = *s.view;
  v.SetRedarAzVersion("9.9");
  EXPECT_EQ(v.RedarAzVersion(), "4.1.0");
  v.Counting = true;
  v.SetFlatScrollBars(false);  // the present value: nothing happens
  EXPECT_EQ(v.Passes, 0);
  v.SetFlatScrollBars(true);
  EXPECT_TRUE(v.FlatScrollBars());
  v.SetWallPaperStyle(iewoNormal);  // unchanged: no update
  EXPECT_EQ(v.Passes, 0);
  v.SetWallPaperStyle(iewoTile);
  EXPECT_EQ(v.Passes, 1);
  EXPECT_EQ(v.LastReason, ieurComponentStuffChanged);
  TPicture pic;
  v.SetWallPaper(&pic);
  EXPECT_EQ(v.Passes, 2);
  v.SetSoftCropValue(80);
  EXPECT_EQ(v.SoftCropValue(), 80);
  v.SetSelectionMarkOuterStyle(128, clBlue);
  EXPECT_EQ(v.MarkOuterAlpha(), 128);
  EXPECT_EQ(v.MarkOuterColor(), clBlue);
  EXPECT_EQ(v.Passes, 3);  // mark-outer style does not repaint
  v.SetInteractionHint("X=1 Y=2", 10, 12, "X=0000 Y=0000");
  EXPECT_EQ(v.InteractionHint(), "X=1 Y=2");
  EXPECT_EQ(v.InteractionHintPos().X, 10);
  EXPECT_EQ(v.InteractionHintMinText(), "X=0000 Y=0000");

  int paints = 0;
  v.OnPaint = [&](TObject*) { ++paints; };
  v.SetHighlightedPixel(Point(3, 4));
  EXPECT_EQ(v.HighlightedPixel().X, 3);
  const int p0 = paints;
  v.SetHighlightedPixel(Point(-1, -1));  // removes the highlight and repaints
  EXPECT_EQ(v.HighlightedPixel().X, -1);
  EXPECT_GT(paints, p0);
  // The snapping helpers: a client column of the image and beyond.
  v.SetZoom(300);
  v.SetViewXY(0, 0);
  EXPECT_EQ(v.SnapX(4), 3);
  EXPECT_EQ(v.SnapX(-7), 0);
  EXPECT_EQ(v.SnapX(100000), 100000);
}

// With a zoom filter the view resamples only the shown rectangle of the
// image where it lies; the result is the one of resampling a copy of that
// rectangle (what the renderer does for an image kept in a temporary file).
TEST(ViewPaint, FilteredPaintEqualsResamplingACopyOfTheShownRectangle) {
  struct Case {
    double zoom;
    TResampleFilter filter;
    bool alpha;
  };
  const Case cases[] = {{10, rfFastLinear, false}, {33, rfFastLinear, true}, {33, rfTriangle, true},
                        {50, rfBilinear, false},   {150, rfFastLinear, true}, {250, rfLanczos3, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "zoom " << c.zoom << " filter " << static_cast<int>(c.filter));
    ShownView s(160, 120);
    s.view->SetBackground(clTeal);
    s.SetImage(613, 419);
    TIEBitmap* img = s.view->IEBitmap();
    for (int32_t y = 0; y < img->Height(); ++y) {  // detail that every filter changes
      auto* row = static_cast<uint8_t*>(img->GetScanLine(y));
      for (int32_t x = 0; x < img->Width() * 3; ++x) row[x] = static_cast<uint8_t>((x * 7919 + y * 104729) >> 3);
    }
    if (c.alpha) {
      TIEBitmap* a = img->AlphaChannel();
      for (int32_t y = 0; y < img->Height(); ++y)
        for (int32_t x = 0; x < img->Width(); ++x)
          static_cast<uint8_t*>(a->GetScanLine(y))[x] = static_cast<uint8_t>((x * 5 + y * 3) & 255);
      a->SetFull(false);
    }
    CountingView& v = *s.view;
    v.SetZoomFilter(c.filter);
    v.SetZoom(c.zoom);
    v.SetViewXY(37, 29);
    const int32_t cw = v.GetClientWidth(), ch = v.GetClientHeight();
    TIEBitmap viewed(cw, ch, ie24RGB);
    v.PaintToEx(&viewed, nullptr, nullptr, true, false);

    // The same image kept in a temporary file.
    TIEBitmap inFile;
    inFile.SetLocation(ieFile);
    ASSERT_TRUE(inFile.Allocate(img->Width(), img->Height(), ie24RGB));
    for (int32_t y = 0; y < img->Height(); ++y)
      std::memcpy(inFile.GetScanLine(y), img->GetScanLine(y), static_cast<size_t>(img->Width()) * 3);
    if (c.alpha) {
      auto a = std::make_unique<TIEBitmap>();
      a->SetLocation(ieFile);
      ASSERT_TRUE(a->Allocate(img->Width(), img->Height(), ie8g));
      for (int32_t y = 0; y < img->Height(); ++y)
        std::memcpy(a->GetScanLine(y), img->AlphaChannel()->GetScanLine(y), static_cast<size_t>(img->Width()));
      a->SetFull(false);
      inFile.SetAlphaChannel(std::move(a));
    }
    EXPECT_EQ(CountDiff(&viewed, ModelRender(v, &inFile, c.filter).get()), 0);
    // The filter did something: the unfiltered paint differs.
    v.SetZoomFilter(rfNone);
    TIEBitmap plain(cw, ch, ie24RGB);
    v.PaintToEx(&plain, nullptr, nullptr, true, false);
    EXPECT_GT(CountDiff(&viewed, &plain), 0);
  }
}
