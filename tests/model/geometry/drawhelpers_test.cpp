// Window, control and printer helpers over the platform layer, and the
// colour and placeholder helpers.
#include "imaging/model/drawhelpers.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "imaging/model/libinit.h"
#include "platform/core/exceptions.h"
#include "platform/services/printers.h"
#include "platform/services/stdctrls.h"
#include "platform/windowing/application.h"
#include "platform/windowing/forms.h"
#include "platform/windowing/keys.h"

using namespace ie;

TEST(Colours, YCbCrBothWays) {
  struct Case {
    TRGB rgb;
    uint8_t y, cb, cr;
  };
  auto rgb = [](uint8_t r, uint8_t g, uint8_t b) {
    TRGB c;
    c.r = r;
    c.g = g;
    c.b = b;
    return c;
  };
  // Results are truncated, not rounded: red gives a Y of 76.2 and a Cb of about 84.97, which is
  // stored as 84.
  const Case cases[] = {
      {rgb(255, 255, 255), 255, 128, 128},
      {rgb(0, 0, 0), 0, 128, 128},
      {rgb(255, 0, 0), 76, 84, 255},  // Cr 255.5 is clamped
      {rgb(0, 0, 255), 29, 255, 107},
  };
  for (const Case& c : cases) {
    // The outputs start at a value that no case expects, so one left unwritten is noticed.
    uint8_t y = 1, cb = 1, cr = 1;
    IERGB2YCbCr(c.rgb, y, cb, cr);
    EXPECT_EQ(y, c.y);
    EXPECT_EQ(cb, c.cb);
    EXPECT_EQ(cr, c.cr);
  }
  TRGB back;
  // Red comes out at 76 + 1.402 x 127 = 254.05 and is cut to 254, so a round trip from 255 loses
  // one step.
  IEYCbCr2RGB(back, 76, 84, 255);  // blue comes out at -1.97: clamped to 0
  EXPECT_EQ(back, rgb(254, 0, 0));
  IEYCbCr2RGB(back, 255, 128, 128);
  EXPECT_EQ(back, rgb(255, 255, 255));
}

TEST(Colours, GaussianSeriesAndPlaceholders) {
  std::vector<double> v;
  IEGaussianSeries(4, 130, 255, 0.5, v);
  ASSERT_EQ(v.size(), 4u);
  EXPECT_NEAR(v[2], 255.0, 1e-9);  // the peak
  // The factor is exp(-0.125), applied to the span 255 - 130 = 125 and added to the base of 130,
  // which gives about 240.3.
  EXPECT_NEAR(v[0], 0.8824969 * 125 + 130, 1e-4);
  // A count of zero must also clear the four values left from the call before.
  IEGaussianSeries(0, 0, 1, 1, v);
  EXPECT_TRUE(v.empty());

  TBitmap striped;
  IEPaintStripedBackground(&striped, 7, 9);
  ASSERT_EQ(striped.PixelFormat(), pf24bit);
  ASSERT_EQ(striped.Width(), 7);
  ASSERT_EQ(striped.Height(), 9);
  // The pattern repeats every four rows. Its 240 and 255 are the whole parts of v[0] and v[2] in
  // the series above.
  const int expected[] = {240, 251, 255, 251, 240, 251, 255, 251, 240};
  for (int32_t y = 0; y < 9; ++y)
    for (int32_t i = 0; i < 7 * 3; ++i) ASSERT_EQ(striped.ScanLine(y)[i], expected[y]) << "row " << y;

  TBitmap noise;
  IEPaintNoiseBackground(&noise, 300, 20);
  ASSERT_EQ(noise.Width(), 300);
  ASSERT_EQ(noise.PixelFormat(), pf24bit);
  // Both limits start at the opposite end of the range, so the first pixel replaces them.
  int lo = 255, hi = 0;
  for (int32_t y = 0; y < 20; ++y)
    for (int32_t x = 0; x < 300; ++x) {
      const uint8_t* p = noise.ScanLine(y) + x * 3;
      // The noise varies in brightness only: the three channels of a pixel are equal.
      ASSERT_TRUE(p[0] == p[1] && p[1] == p[2]);
      lo = std::min<int>(lo, p[0]);
      hi = std::max<int>(hi, p[0]);
    }
  EXPECT_GE(lo, 160);
  EXPECT_LE(hi, 218);
  // A size without width empties the bitmap, although it still held the 300 x 20 picture.
  IEPaintNoiseBackground(&noise, 0, 5);
  EXPECT_TRUE(noise.Empty());
}

TEST(Colours, GreyColourTables) {
  TBitmap b(4, 4, pf8bit);
  IESetGrayscaleColorTable(&b);
  EXPECT_TRUE(IEIsGrayscaleColorTable(&b));
  // The quad runs blue, green, red, which is why the palette entry checked below has 3 as its red
  // and 1 as its blue.
  TRGBQuad q{1, 2, 3, 0};
  // One entry off the grey ramp is enough for the whole table to stop counting as grey.
  b.SetDIBColorTable(10, 1, &q);
  EXPECT_FALSE(IEIsGrayscaleColorTable(&b));
  TBitmap rgb(4, 4, pf24bit);
  EXPECT_TRUE(IEIsGrayscaleColorTable(&rgb));  // no table at all

  TIEBitmap target(4, 4, ie8p);
  IECopyDIBColorTableToPalette(&b, &target);
  EXPECT_EQ(target.GetPalette(10).r, 3);
  EXPECT_EQ(target.GetPalette(10).b, 1);
  // Entries that were not changed still follow the ramp, where each channel equals the index.
  EXPECT_EQ(target.GetPalette(200).g, 200);
  TIEBitmap grey(4, 4, ie8g);
  IECopyDIBColorTableToPalette(&b, &grey);  // only into ie8p
  TIEBitmap other(4, 4, ie8p);
  other.SetPalette(5, TRGB{9, 9, 9});
  IECopyDIBColorTableToPalette(&rgb, &other);  // only from pf8bit
  EXPECT_EQ(other.GetPalette(5), (TRGB{9, 9, 9}));
}

TEST(Fonts, LogFontStyles) {
  EXPECT_TRUE(IELogFontToStyles(nullptr).Empty());
  LOGFONT lf;
  // Bold begins at a weight of 700, so 699 is the last value without it.
  lf.lfWeight = 699;
  EXPECT_TRUE(IELogFontToStyles(&lf).Empty());
  lf.lfWeight = 700;
  lf.lfItalic = 1;
  // Any nonzero flag counts as set, not just 1.
  lf.lfStrikeOut = 255;
  EXPECT_EQ(IELogFontToStyles(&lf), (TFontStyles{fsBold, fsItalic, fsStrikeOut}));
  lf.lfUnderline = 1;
  // Only the weight goes back to normal; the italic and strike-out flags are still set from
  // before.
  lf.lfWeight = 400;
  EXPECT_EQ(IELogFontToStyles(&lf), (TFontStyles{fsItalic, fsUnderline, fsStrikeOut}));
}

TEST(Windows, CentreOnTheScreenOrThroughTheHook) {
  TForm form(nullptr);
  form.SetBounds(0, 0, 200, 120);
  const HWND h = form.Handle();
  TRect wr;
  ASSERT_TRUE(GetWindowRect(h, wr));
  EXPECT_EQ(IECenterWindowOnMonitor(h), 0);
  TRect after;
  ASSERT_TRUE(GetWindowRect(h, after));
  EXPECT_EQ(after.Left, (Screen->Width() - wr.Width()) / 2);
  // Only a third of the free height goes above the window, so it sits higher than the true centre:
  // with 900 pixels free, the top is at 300.
  EXPECT_EQ(after.Top, (Screen->Height() - wr.Height()) / 3);
  EXPECT_EQ(after.Width(), wr.Width());  // not sized

  uintptr_t asked = 0;
  // A hook replaces the built-in placement entirely: it receives the window handle, its result is
  // handed back, and the window stays where it was.
  IECenterWindowHook = [&](uintptr_t w) {
    asked = w;
    return 42;
  };
  form.SetBounds(3, 4, 200, 120);
  EXPECT_EQ(IECenterWindowOnMonitor(h), 42);
  // The hook is global and its lambda refers to a local variable, so it has to be cleared before
  // this test returns.
  IECenterWindowHook = nullptr;
  EXPECT_EQ(asked, h);
  EXPECT_EQ(form.Left(), 3);
}

TEST(Windows, ScrollBarsPlainAndFlat) {
  TForm form(nullptr);
  form.SetBounds(0, 0, 200, 120);
  const HWND h = form.Handle();
  for (const bool flat : {false, true}) {
    // The second pass starts from the position 20 and maximum 200 left by the first, so this call
    // must set every value anew.
    IESetScrollBarInfo(h, SB_VERT, 0, 100, 10, 50, true, flat);
    TScrollInfo si;
    si.fMask = SIF_ALL;
    ASSERT_TRUE(GetScrollInfo(h, SB_VERT, si));
    EXPECT_EQ(si.nMin, 0);
    EXPECT_EQ(si.nMax, 100);
    EXPECT_EQ(si.nPage, 10u);
    EXPECT_EQ(si.nPos, 50);
    IESetScrollBarPos(h, SB_VERT, 20, true, flat);
    EXPECT_EQ(GetScrollPos(h, SB_VERT), 20);
    EXPECT_TRUE(IESetScrollBarRange(h, SB_VERT, 0, 200, true, flat));
    int32_t lo = -1, hi = -1;
    ASSERT_TRUE(GetScrollRange(h, SB_VERT, lo, hi));
    EXPECT_EQ(hi, 200);
    EXPECT_TRUE(IEShowScrollBar(h, SB_VERT, true, flat));
    EXPECT_TRUE(IEEnableScrollBar(h, SB_VERT, ESB_ENABLE_BOTH, flat));
  }
}

TEST(Controls, ListItemsOnlyForListAndComboBoxes) {
  TForm form(nullptr);
  auto* panel = new TWinControl(&form);
  panel->SetParent(&form);
  try {
    IEDrawListItemWithImage(panel, Rect(0, 0, 50, 16), "x", -1, nullptr);
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Unsupported Control Type");
  }
  auto* list = new TListBox(&form);
  list->SetParent(&form);
  list->SetBounds(0, 0, 100, 60);
  list->SetStyle(lbOwnerDrawFixed);
  TImageList images(nullptr, 8, 8);
  IEDrawListItemWithImage(list, Rect(0, 0, 100, 16), "item", 0, &images);
  EXPECT_EQ(list->Style(), lbOwnerDrawFixed);  // drawn without trouble
  list->SetEnabled(false);
  IEDrawListItemWithImage(list, Rect(0, 16, 100, 32), "item", -1, nullptr);
  // The colour chosen for a disabled control stays on the canvas font after drawing, which is what
  // makes it possible to check here.
  EXPECT_EQ(list->Canvas()->Font()->Color(), clGrayText);
}

TEST(Drawing, ShadeAroundRectDimsOnlyTheBands) {
  TBitmap b(50, 50, pf24bit);
  b.Canvas()->Brush()->SetColor(clWhite);
  b.Canvas()->FillRect(Rect(0, 0, 50, 50));
  // The sampled points are a corner at (5, 5), the opposite corner at (40, 40), the band above the
  // inner rectangle at (20, 5), and its inside at (20, 20).
  IEShadeAroundRect(b.Canvas(), 0, 0, 49, 49, 10, 10, 30, 30);
  // The low byte of a colour is its red part, which is 255 in the white background, so a smaller
  // value means dimming.
  EXPECT_LT(b.Canvas()->Pixels(5, 5) & 0xFF, 255);
  EXPECT_LT(b.Canvas()->Pixels(40, 40) & 0xFF, 255);
  EXPECT_LT(b.Canvas()->Pixels(20, 5) & 0xFF, 255);
  EXPECT_EQ(b.Canvas()->Pixels(20, 20), clWhite);
  // The dimming is partial (transparency 150 of 255), not black.
  EXPECT_GT(b.Canvas()->Pixels(5, 5) & 0xFF, 0);
  // An empty inner rectangle changes nothing.
  TBitmap c(20, 20, pf24bit);
  c.Canvas()->Brush()->SetColor(clWhite);
  c.Canvas()->FillRect(Rect(0, 0, 20, 20));
  // Left and right of the inner rectangle are both 10, so it has no width, although it is 10 high.
  IEShadeAroundRect(c.Canvas(), 0, 0, 19, 19, 10, 5, 10, 15);
  EXPECT_EQ(c.Canvas()->Pixels(2, 2), clWhite);
}

TEST(Input, PrimaryMouseButton) {
  // The key state is shared by the whole process, so it is cleared before the test and again after
  // it.
  ResetInputState();
  EXPECT_FALSE(IEIsMouseButtonDown());
  SetInputKeyState(VK_LBUTTON, true);
  EXPECT_TRUE(IEIsMouseButtonDown());
  ResetInputState();
}

TEST(Printing, ResetKeepsCopiesOrientationAndTitle) {
  std::vector<std::unique_ptr<TPrinterDevice>> devices;
  devices.push_back(std::make_unique<TMemoryPrinterDevice>("Office"));
  devices.push_back(std::make_unique<TMemoryPrinterDevice>("Salon"));
  // The global printer is swapped for one with two in-memory devices, and the old one is held here
  // so that the end of the test can put it back.
  auto previous = SetPrinter(std::make_unique<TPrinter>(std::move(devices), 0));
  // The printer was created with index 0, so choosing 1 shows that the reset doesn't fall back to
  // the starting device. The copies and orientation are checked in the same way.
  Printer()->SetPrinterIndex(1);
  Printer()->SetCopies(3);
  Printer()->SetOrientation(poLandscape);
  Printer()->SetTitle("Consultation");
  IEResetPrinter();
  EXPECT_EQ(Printer()->PrinterIndex(), 1);
  EXPECT_EQ(Printer()->Copies(), 3);
  EXPECT_EQ(Printer()->Orientation(), poLandscape);
  EXPECT_EQ(Printer()->Title(), "Consultation");
  SetPrinter(std::move(previous));
}
