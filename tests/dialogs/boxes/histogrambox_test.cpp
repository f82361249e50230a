// The histogram box: what its face shows of an attached processor's image
// (bars, lines, the ramp, labels), its plot position, and what it shows
// without an image or channels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <memory>
#include <vector>

#include "imaging/dialogs/histogrambox.h"
#include "imaging/dialogs/rulerbox.h"
#include "imaging/model/iebitmap.h"
#include "imaging/processing/proc.h"
#include "platform/graphics/colors.h"
#include "platform/windowing/forms.h"
#include "platform/windowing/messages.h"

namespace ie {
namespace {

constexpr TColor kBack = 0xC0C0C0;

TRGB At(TBitmap* b, int32_t x, int32_t y) {
  const uint8_t* p = b->ScanLine(y) + 3 * x;
  return TRGB{p[0], p[1], p[2]};
}

bool IsBack(TBitmap* b, int32_t x, int32_t y) { return At(b, x, y) == TRGB{0xC0, 0xC0, 0xC0}; }

// The painted rows of a column (not the background).
int PaintedRows(TBitmap* b, int32_t x, int32_t y0, int32_t y1) {
  int n = 0;
  for (int32_t y = y0; y < y1; ++y) n += IsBack(b, x, y) ? 0 : 1;
  return n;
}

struct Fixture {
  std::unique_ptr<TForm> form = std::make_unique<TForm>(nullptr);
  THistogramBox* box;
  TIEBitmap image;
  std::unique_ptr<TRedarAzProc> proc;
  // A grey image of 1000 pixels: 600 of level 0, 399 of level 200, one of
  // level 100 (a count far below the largest).
  Fixture() {
    form->SetBounds(0, 0, 400, 300);
    box = new THistogramBox(form.get());
    box->SetParent(form.get());
    box->SetBounds(7, 3, 256, 105);
    box->SetBackground(kBack);
    image.Allocate(1000, 1, ie24RGB);
    for (int32_t x = 0; x < 1000; ++x) {
      const uint8_t v = x < 600 ? 0 : x < 999 ? 200 : 100;
      image.SetPixels_ie24RGB(x, 0, TRGB{v, v, v});
    }
    proc = TRedarAzProc::CreateFromBitmap(&image);
  }
};

TEST(HistogramBox, WithoutImageOrChannelsShowsTheBackgroundOnly) {
  Fixture f;
  f.box->SetLabels({});
  f.box->Update();
  for (int32_t y = 0; y < 105; y += 13)
    for (int32_t x = 0; x < 256; x += 17) ASSERT_TRUE(IsBack(f.box->Face(), x, y)) << x << "," << y;
  EXPECT_EQ(f.box->HistogramXPos(), 0);  // never drawn: the last value
  f.box->SetAttachedRedarAzProc(f.proc.get());
  f.box->Update();
  EXPECT_EQ(f.box->HistogramXPos(), 7) << "no labels: the plot starts at the control's left";
  f.box->SetHistogramKind({});
  for (int32_t y = 0; y < 105; y += 7)
    for (int32_t x = 0; x < 256; x += 5) ASSERT_TRUE(IsBack(f.box->Face(), x, y)) << x << "," << y;
  // Freeing the processor clears the attachment; the box shows its background.
  f.box->SetHistogramKind({hkGray});
  f.proc.reset();
  EXPECT_EQ(f.box->AttachedRedarAzProc(), nullptr);
  f.box->Update();
  EXPECT_TRUE(IsBack(f.box->Face(), 0, 50));
}

// The histogram and ruler boxes raise OnContextPopup, which they inherit
// from the platform's controls, with the client point of the request.
TEST(HistogramBox, ContextPopupOfTheBoxes) {
  Fixture f;
  f.form->Show();
  auto* ruler = new TRulerBox(f.form.get());
  ruler->SetParent(f.form.get());
  ruler->SetBounds(7, 120, 300, 40);
  for (TControl* c : std::initializer_list<TControl*>{f.box, ruler}) {
    std::vector<TPoint> asked;
    c->OnContextPopup = [&](TObject* sender, TPoint p, bool& handled) {
      EXPECT_EQ(sender, c);
      asked.push_back(p);
      handled = true;
    };
    const TPoint s = c->ClientToScreen(TPoint{20, 10});
    c->Perform(WM_CONTEXTMENU, 0, PointToLParam(s.X, s.Y));
    ASSERT_EQ(asked.size(), 1u) << c->Name();
    EXPECT_EQ(asked[0], (TPoint{20, 10}));
  }
}

TEST(HistogramBox, BarsPerLevelWithARampBelow) {
  Fixture f;
  f.box->SetLabels({});
  f.box->SetAttachedRedarAzProc(f.proc.get());
  f.box->Update();
  TBitmap* face = f.box->Face();
  const int32_t barH = static_cast<int32_t>(std::abs(f.box->Font()->Height()) * 1.2);
  const int32_t H = 105 - (barH + 2);
  // Level 0 is the largest count: its bar reaches the plot's top row; a
  // count of 1 still shows one pixel; empty levels show nothing.
  EXPECT_EQ(PaintedRows(face, 0, 0, H), H);
  EXPECT_FALSE(IsBack(face, 0, 0));
  EXPECT_EQ(PaintedRows(face, 100, 0, H), 2) << "a one-pixel bar from row H - 1";
  EXPECT_EQ(PaintedRows(face, 50, 0, H), 0);
  const int32_t h200 = static_cast<int32_t>(std::nearbyint(399.0 / 600 * H));
  EXPECT_NEAR(PaintedRows(face, 200, 0, H), h200 + 1, 1);
  // The ramp: black to white under the plot.
  for (int32_t e : {0, 64, 128, 255}) {
    const auto g = static_cast<uint8_t>(std::min(static_cast<int>(std::nearbyint(e / 256.0 * 256)), 255));
    EXPECT_EQ(At(face, e, 104), (TRGB{g, g, g})) << e;
    EXPECT_EQ(At(face, e, 105 - barH), (TRGB{g, g, g})) << e;
  }
  // A red ramp for the red channel alone.
  f.box->SetHistogramKind({hkRed});
  EXPECT_EQ(At(face, 128, 104), (TRGB{0, 0, 128}));
  EXPECT_FALSE(IsBack(face, 0, 0)) << "the red bar of level 0";
  EXPECT_EQ(At(face, 0, H / 2), (TRGB{0, 0, 255}));
}

TEST(HistogramBox, NarrowPlotsSkipLevelsAndLinesDrawNothingForTinyCounts) {
  Fixture f;
  f.box->SetLabels({});
  f.box->SetCompBar(false);
  f.box->SetAttachedRedarAzProc(f.proc.get());
  f.box->SetBounds(7, 3, 128, 105);
  TBitmap* face = f.box->Face();
  // Column x shows level Trunc(x / 128 x 256): column 50 is level 100,
  // column 100 is level 200; level 101 is never shown.
  EXPECT_EQ(PaintedRows(face, 50, 0, 105), 2);
  EXPECT_GT(PaintedRows(face, 100, 0, 105), 40);
  EXPECT_EQ(PaintedRows(face, 51, 0, 105), 0);
  // Lines: the largest count reaches the top row, the tiny one stays on
  // the bottom rows of the plot.
  f.box->SetHistogramStyle(hsLines);
  EXPECT_FALSE(IsBack(face, 0, 0));
  EXPECT_EQ(PaintedRows(face, 50, 0, 100), 0);
}

TEST(HistogramBox, LabelsMoveThePlotRightOfTheWidestCount) {
  Fixture f;
  f.box->SetAttachedRedarAzProc(f.proc.get());
  f.box->Update();
  // The widest count label is the pixel count of the image ("1000").
  TBitmap probe(1, 1);
  probe.Canvas()->SetFont(f.box->Font());
  const int32_t x0 = probe.Canvas()->TextWidth("1000") + 2;
  EXPECT_EQ(f.box->HistogramXPos(), 7 + x0);
  // The axis: one column left of the plot, in the font's colour.
  EXPECT_FALSE(IsBack(f.box->Face(), x0 - 1, 40));
  // The widest label of a large image is counted in 64 bits.
  EXPECT_EQ(THistogramBox::CountLabelText(70000, 70000, 5, true), "4900000000");
  EXPECT_EQ(THistogramBox::CountLabelText(0, 0, 600, false), "600");
}

}  // namespace
}  // namespace ie
