#include <gtest/gtest.h>

#include <vector>

#include "selfixture.h"
#include "viewfixture.h"

using namespace ie;
using namespace viewtest;

namespace {

// What the control shows, as 0xRRGGBB per pixel.
struct Shown {
  TBitmap bmp;
  explicit Shown(TRedarAzView& v) {
    Flush();
    v.PaintTo(bmp);
  }
  uint32_t At(int32_t x, int32_t y) {
    const uint8_t* row = bmp.ScanLine(y);
    return (uint32_t{row[4 * x + 2]} << 16) | (uint32_t{row[4 * x + 1]} << 8) | row[4 * x];
  }
  int Count(uint32_t c) {
    int n = 0;
    for (int32_t y = 0; y < bmp.Height(); ++y)
      for (int32_t x = 0; x < bmp.Width(); ++x) n += At(x, y) == c;
    return n;
  }
};

constexpr uint32_t Red = 0xFF0000, Lime = 0x00FF00, Black = 0, White = 0xFFFFFF;

struct OutlineView {
  ShownView s;
  CountingView& v;
  OutlineView() : s(240, 180), v(*s.view) {
    v.SetCenter(false);
    s.SetImage(200, 150);
    v.SetSelectionBase(iesbBitmap);
    v.SetDelayDisplaySelection(false);
  }
};

// A view whose clock advances 100 ms at every reading.
class ClockView : public TRedarAzView {
 public:
  using TRedarAzView::TRedarAzView;
  double Now = 0;
  double OutlineClockMs() override { return Now += 100; }
};

}  // namespace

// A closed selection shows marching ants in the two outline colours on the
// window only (the back buffer keeps the image), along the mask's border;
// a tick of the timer moves them.
TEST(SelectionOutline, AntsArePaintedOverTheBackBufferAndMarch) {
  OutlineView o;
  CountingView& v = o.v;
  v.SetSelColor1(clRed);
  v.SetSelColor2(clLime);
  v.SetSelectionOptions(v.SelectionOptions() - iesoSizeable);  // no grips
  v.Select(20, 20, 60, 50);
  Shown a(v);
  const int reds = a.Count(Red), limes = a.Count(Lime);
  EXPECT_GT(reds, 20);
  EXPECT_GT(limes, 20);
  // Every ant lies on the selection's border (within one pixel).
  const std::vector<Poly> border = {{{20, 20}, {60, 20}, {60, 50}, {20, 50}}};
  for (int32_t y = 0; y < 180; ++y)
    for (int32_t x = 0; x < 240; ++x)
      if (a.At(x, y) == Red || a.At(x, y) == Lime) {
        ASSERT_LE(EdgeDistance(border, x, y), 1.5) << x << "," << y;
      }
  // The back buffer holds none of them.
  TIEBitmap* back = v.BackBufferIE();
  int backAnts = 0;
  for (int32_t y = 0; y < back->Height(); ++y)
    for (int32_t x = 0; x < back->Width(); ++x) {
      const TRGB p = back->GetPixels_ie24RGB(x, y);
      backAnts += (p.r == 255 && p.g == 0 && p.b == 0) || (p.r == 0 && p.g == 255 && p.b == 0);
    }
  EXPECT_EQ(backAnts, 0);

  const int32_t counter = v.AnimationCounter();
  v.OutlineTimerTick();
  EXPECT_EQ(v.AnimationCounter(), counter + 1);
  Shown b(v);
  int changed = 0;
  for (int32_t y = 18; y < 53; ++y)
    for (int32_t x = 18; x < 63; ++x) changed += a.At(x, y) != b.At(x, y);
  EXPECT_GT(changed, 10);

  // Hidden selections draw nothing.
  v.SetVisibleSelection(false);
  Shown c(v);
  EXPECT_EQ(c.Count(Red) + c.Count(Lime), 0);
}

// A sizeable rectangle shows round grips at its corners and side middles,
// drawn anti-aliased: solid in the middle, blended at the rim.
TEST(SelectionOutline, GripsAreDrawnAntiAliased) {
  OutlineView o;
  CountingView& v = o.v;
  v.SetSelectionGripStyle(clBlack, clBlue, bsSolid, 5, true, iegsCircle);
  v.Select(40, 40, 140, 100);
  Shown a(v);
  const TIELayer* L = v.CurrentLayer();
  const int32_t cx = L->ConvXBmp2Scr(40), cy = L->ConvYBmp2Scr(40);
  // The brush inside the grip (off the ants that run through its middle).
  EXPECT_EQ(a.At(cx - 2, cy - 2), 0x0000FFu);
  const int32_t mx = L->ConvXBmp2Scr(90);
  EXPECT_EQ(a.At(mx - 2, cy - 2), 0x0000FFu);  // an extended grip on the top side
  // Around the rim some pixels lie between the grip's pen and its brush.
  int blended = 0;
  for (int32_t y = cy - 7; y <= cy + 7; ++y)
    for (int32_t x = cx - 7; x <= cx + 7; ++x) {
      const uint32_t c = a.At(x, y);
      const int r = static_cast<int>(c >> 16), g = static_cast<int>((c >> 8) & 255), b = static_cast<int>(c & 255);
      blended += r <= 2 && g == 0 && b > 0x10 && b < 0xF0;  // between the black pen and the blue brush
    }
  EXPECT_GT(blended, 0);
}

// A polygon being built is dashed four pixels of each colour, starting at
// the phase, and one tick shifts the dashes by one pixel. A gesture in
// progress holds the dashes still.
TEST(SelectionOutline, DashedPolygonPatternAndPhase) {
  OutlineView o;
  CountingView& v = o.v;
  v.AddSelPoint(20, 20);
  v.AddSelPoint(100, 20);
  v.AddSelPoint(100, 80);
  ASSERT_TRUE(v.SelectionMask()->IsEmpty());
  // The window's top edge from (20, 20), and the pattern expected for the
  // phase the polygon had when it was painted (the view's own timer may tick
  // while events are processed).
  const auto check = [&] {
    Shown s(v);
    int32_t dc = v.SelectionPolygon()->Phase;
    for (int32_t x = 20; x < 36; ++x) {
      EXPECT_EQ(s.At(x, 20), dc < 4 ? Black : White) << "x " << x << " phase " << v.SelectionPolygon()->Phase;
      if (++dc > 7) dc = 0;
    }
  };
  check();
  const int32_t p0 = v.SelectionPolygon()->Phase;
  v.OutlineTimerTick();
  EXPECT_EQ(v.SelectionPolygon()->Phase, (p0 + 1) % 10);
  check();
  // Phase 0 draws four black pixels first.
  v.SelectionPolygon()->Phase = 0;
  {
    TBitmap b;
    v.PaintTo(b);
    const uint8_t* row = b.ScanLine(20);
    for (int32_t x = 20; x < 28; ++x) EXPECT_EQ(row[4 * x], x < 24 ? 0 : 255) << x;
  }
  // The mouse is resizing: no movement.
  const int32_t p1 = v.SelectionPolygon()->Phase;
  v.BeginSelectionResize(ieTopLeft);
  v.OutlineTimerTick();
  EXPECT_EQ(v.SelectionPolygon()->Phase, p1);
  v.EndSelectionResize();
}

// With DelayTimer below 0 the timer's interval stretches so that drawing the
// mask outline takes at most -DelayTimer per cent of the time.
TEST(SelectionOutline, DelayTimerStretchesTheInterval) {
  auto form = std::make_unique<TForm>(nullptr);
  form->SetBounds(0, 0, 300, 300);
  auto* v = new ClockView(form.get());
  v->SetParent(form.get());
  v->SetBounds(0, 0, 200, 200);
  form->Show();
  v->IEBitmap()->Allocate(100, 100, ie24RGB);
  v->SetDelayDisplaySelection(false);
  v->Update();
  v->SetSelectionBase(iesbBitmap);
  v->Select(10, 10, 50, 50);
  ASSERT_NE(v->OutlineTimer(), nullptr);
  EXPECT_TRUE(v->OutlineTimer()->Enabled());
  struct Case {
    int32_t delay;
    uint32_t interval;
  };
  for (const Case& c : {Case{-20, 500}, Case{-50, 210}, Case{-10, 1000}}) {
    v->SetDelayTimer(c.delay);
    TBitmap b;
    v->PaintTo(b);
    EXPECT_EQ(v->OutlineTimer()->Interval(), c.interval) << c.delay;
  }
  v->SetDelayTimer(300);
  EXPECT_EQ(v->OutlineTimer()->Interval(), 300u);
  // Without a selection or an animated polygon the timer rests.
  v->DeSelect();
  v->OutlineTimerTick();
  v->OutlineTimerTick();
  v->OutlineTimerTick();
  EXPECT_FALSE(v->OutlineTimer()->Enabled());
}

// Further animated polygons: added by handle, drawn while enabled, deleted;
// the selection polygon itself cannot be deleted.
TEST(SelectionOutline, AnimatedPolygonRecords) {
  OutlineView o;
  CountingView& v = o.v;
  const int32_t h = v.AnimPolygonNew(clRed, clLime, false, false);
  EXPECT_NE(h, 0);
  EXPECT_EQ(v.AnimPolygonsCount(), 2);
  v.AnimPolygonAddPt(h, 120, 100);
  v.AnimPolygonAddPt(h, 180, 100);
  v.AnimPolygonAddPt(h, 150, 140);
  std::vector<int32_t> segments;
  v.OnDrawPolygon = [&](TObject*, int32_t poly, int32_t point, TCanvas*, int32_t, int32_t) {
    if (poly == 1) segments.push_back(point);
  };
  Shown a(v);
  EXPECT_GT(a.Count(Red), 20);
  // Closed: three segments per paint.
  ASSERT_GE(segments.size(), 3u);
  EXPECT_EQ(segments.size() % 3, 0u);
  EXPECT_EQ(std::vector<int32_t>(segments.begin(), segments.begin() + 3), (std::vector<int32_t>{0, 1, 2}));
  TIEAnimPoly* p = v.AnimPolygon(h);
  EXPECT_EQ((TRect{p->X1, p->Y1, p->X2, p->Y2}), (TRect{120, 100, 180, 140}));
  v.AnimPolygonEnabled(h, false);
  Shown b(v);
  EXPECT_EQ(b.Count(Red), 0);
  v.AnimPolygonDel(v.SelectionPolygon()->Handle);
  v.AnimPolygonDel(0);
  EXPECT_EQ(v.AnimPolygonsCount(), 2);
  v.AnimPolygonDel(h);
  EXPECT_EQ(v.AnimPolygonsCount(), 1);
  EXPECT_EQ(v.AnimPolygon(h), nullptr);
}
