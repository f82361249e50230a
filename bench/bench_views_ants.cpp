// One tick of the marching ants over a magic-wand selection of a
// 12-megapixel photo in a 1920 x 1080 image view: the back buffer copied to
// the window's surface and the selection mask's outline drawn over it (what
// the view's paint does when the outline timer asks for a repaint; the back
// buffer itself is not rendered again). Beside it QPainter copies the same
// buffer and strokes the selection's outline polygon with a dashed pen.
// Argument: zoom in per cent. The view origin shows the selection's border.
#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <cmath>
#include <memory>
#include <vector>

#include "imaging/views/redarazview.h"
#include "platform/graphics/blit.h"
#include "viewbench.h"

using namespace ie;

namespace {

constexpr int32_t kImageW = 4000, kImageH = 3000;  // 12 MP
constexpr int32_t kViewW = 1920, kViewH = 1080;

class AntsView : public viewbench::BenchView {
 public:
  AntsView() : BenchView(kViewW, kViewH) {}
  void Tick(TCanvas* c) {
    ++fAniCounter;
    PaintSelectionOverlay(c);
  }
};

struct Scene {
  std::unique_ptr<AntsView> view;
  std::vector<QPointF> outline;  // the wand's outline polygon, bitmap coordinates
};

// A photo-like image: a wobbly red blob on a textured green ground.
Scene& GetScene() {
  static Scene* s = [] {
    viewbench::App();
    auto* sc = new Scene;
    sc->view = std::make_unique<AntsView>();
    TIEBitmap* b = sc->view->IEBitmap();
    b->Allocate(kImageW, kImageH, ie24RGB);
    for (int32_t y = 0; y < kImageH; ++y) {
      auto* row = static_cast<uint8_t*>(b->GetScanLine(y));
      for (int32_t x = 0; x < kImageW; ++x) {
        const double dx = (x - 2000) / 1500.0, dy = (y - 1500) / 1100.0;
        const bool in = dx * dx + dy * dy + 0.15 * std::sin(x / 45.0) * std::cos(y / 60.0) < 1.0;
        row[3 * x] = static_cast<uint8_t>(in ? 40 : 20 + (x * 7 + y * 3) % 40);
        row[3 * x + 1] = static_cast<uint8_t>(in ? 40 : 140 + (x ^ y) % 60);
        row[3 * x + 2] = static_cast<uint8_t>(in ? 210 : 30);
      }
    }
    AntsView& v = *sc->view;
    v.Update();
    v.SetSelectionBase(iesbBitmap);
    v.SetDelayDisplaySelection(false);
    v.SetMagicWandTolerance(15);
    v.SelectMagicWand(2000, 1500);
    for (int32_t i = 0; i < v.PolySelCount(); ++i) {
      const TPoint p = v.GetPolySel(i);
      if (!IEIsSeparator(p)) sc->outline.emplace_back(p.X, p.Y);
    }
    return sc;
  }();
  return *s;
}

// Zoom and an origin that shows the blob's left border in the middle.
void Prepare(AntsView& v, double zoom) {
  v.SetZoom(zoom);
  v.SetViewXY(static_cast<int32_t>(500 * zoom / 100) - kViewW / 2, static_cast<int32_t>(1500 * zoom / 100) - kViewH / 2);
  v.Place();
}

void BM_ViewAntsTick(benchmark::State& state) {
  Scene& s = GetScene();
  AntsView& v = *s.view;
  Prepare(v, static_cast<double>(state.range(0)));
  TIEBitmap back(kViewW, kViewH, ie24RGB);
  back.SetLocation(ieTBitmap);
  v.PaintToEx(&back, nullptr, nullptr, true, false);  // also places the layer
  TBitmap window;
  window.SetPixelFormat(pf24bit);
  window.SetSize(kViewW, kViewH);
  for (auto _ : state) {
    BitBlt(window.Canvas(), 0, 0, kViewW, kViewH, back.VclBitmap()->Canvas(), 0, 0, SRCCOPY);
    v.Tick(window.Canvas());
    benchmark::DoNotOptimize(window.ScanLine(kViewH / 2));
  }
  state.counters["outline_points"] = static_cast<double>(s.outline.size());
  // The ants drawn (black and white pixels; the photo has none).
  int64_t ants = 0;
  for (int32_t y = 0; y < kViewH; ++y) {
    const uint8_t* row = window.ScanLine(y);
    for (int32_t x = 0; x < kViewW; ++x) {
      const int32_t sum = row[3 * x] + row[3 * x + 1] + row[3 * x + 2];
      ants += sum == 0 || sum == 765;
    }
  }
  state.counters["ant_pixels"] = static_cast<double>(ants);
}

void BM_QPainterDashedOutline(benchmark::State& state) {
  Scene& s = GetScene();
  AntsView& v = *s.view;
  const double zoom = static_cast<double>(state.range(0));
  Prepare(v, zoom);
  QImage back(kViewW, kViewH, QImage::Format_RGB32);
  back.fill(Qt::darkGreen);
  QImage window(kViewW, kViewH, QImage::Format_RGB32);
  QPainterPath path;
  path.addPolygon(QPolygonF(QVector<QPointF>(s.outline.begin(), s.outline.end())));
  path.closeSubpath();
  int phase = 0;
  for (auto _ : state) {
    QPainter p(&window);
    p.drawImage(0, 0, back);
    p.translate(v.OffsetX() - v.ViewX(), v.OffsetY() - v.ViewY());
    p.scale(zoom / 100, zoom / 100);
    QPen pen(Qt::black, 0);
    pen.setDashPattern({4, 4});
    pen.setDashOffset(phase++ % 8);
    p.setPen(pen);
    p.drawPath(path);
    p.end();
    benchmark::DoNotOptimize(window.constScanLine(kViewH / 2));
  }
}

}  // namespace

BENCHMARK(BM_ViewAntsTick)->Arg(25)->Arg(100)->Arg(400)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QPainterDashedOutline)->Arg(25)->Arg(100)->Arg(400)->Unit(benchmark::kMillisecond);
