// Scrolling a 24-megapixel photo in a 1920 x 1080 image view: one frame is a
// step of the scroll origin and the rendering of the view's back buffer
// (background, then the image placed through the view's coordinate tables),
// unfiltered and with the view's zoom filter. Beside it QPainter::drawImage
// draws the same source rectangle into a same-size image, without and with
// smooth scaling. Arguments: zoom in per cent, filter (0 none, 1 the view's
// zoom filter on every frame, 2 the zoom filter delayed: frames rendered
// while scrolling go unfiltered until the view has been still for a while).
// The peers fill the background only where the picture leaves the view
// uncovered, and keep a rectangle shown twice in a row as the view keeps
// its reduced rectangle (at 10 % the 24 MP picture, 600 x 400, is smaller
// than the view and stays where it is: those frames repaint a still
// picture on both sides).
//
// Which filter each side uses: the view's zoom filter (fast linear) shrinks
// by box means of every source pixel and enlarges by linear interpolation;
// QPainter's smooth path interpolates linearly between the source pixels
// next to each target pixel (shrinking, most source pixels are not read).
// The like-for-like peer of a shrink is QImage::scaled with smooth
// transformation (an area mean of every source pixel) of the same source
// rectangle, viewed in place, then drawn one to one (BM_QImageSmoothFrame);
// of an enlargement, QPainter's smooth path itself. Qt runs both on its own
// thread pool for large images, the view on the processor cores.
//
// Every case paints one frame before its timed frames, on both sides, and
// times its frames in batches of kMinFrames (a case that ran fewer is
// refused, reported as an error).
//
// Threads: IE_BENCH_THREADS=n sets both sides to n threads (the view's
// processor-core count and the size of Qt's global thread pool); unset,
// both use every core. Every case reports its "threads".
// The CPU column is the whole process's processor time: Qt scales on its pool's
// threads while the calling thread waits, so the calling thread's time would
// hide the peer's work. On a loaded machine it is the fairer figure, since a
// thread that wakes for each frame is scheduled ahead of one that never sleeps.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QRegion>
#include <QThread>
#include <QThreadPool>
#include <cstdlib>
#include <memory>
#include <string>

#include "imaging/views/redarazview.h"
#include "viewbench.h"

using namespace ie;

namespace {

constexpr int32_t kImageW = 6000, kImageH = 4000;  // 24 MP
constexpr int32_t kViewW = 1920, kViewH = 1080;

QApplication& App() {
  static int argc = 1;
  static char name[] = "bench_views_scroll";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    auto* a = new QApplication(argc, argv);
    viewbench::ApplyBenchThreads();
    return a;
  }();
  return *app;
}

// The threads both sides run on.
void ReportThreads(benchmark::State& state) {
  state.counters["threads"] = QThreadPool::globalInstance()->maxThreadCount();
}

// A view without a window whose client is its whole 1920 x 1080 size.
class BenchView : public TRedarAzView {
 public:
  BenchView() : TRedarAzView(nullptr) {
    SetOffScreenPaint(true);
    SetBounds(0, 0, kViewW, kViewH);
  }
  void Place() {
    UpdateZoomedSize();
    UpdateVisibleArea();
    BuildLookupTables();
  }
};

struct Scene {
  std::unique_ptr<BenchView> view;
  QImage qimage;
};

Scene* MakeScene(int32_t W, int32_t H) {
  App();
  auto* sc = new Scene;
  sc->view = std::make_unique<BenchView>();
  TIEBitmap* b = sc->view->IEBitmap();
  b->Allocate(W, H, ie24RGB);
  sc->qimage = QImage(W, H, QImage::Format_RGB32);
  for (int32_t y = 0; y < H; ++y) {
    auto* row = static_cast<uint8_t*>(b->GetScanLine(y));
    auto* qrow = reinterpret_cast<uint32_t*>(sc->qimage.scanLine(y));
    for (int32_t x = 0; x < W; ++x) {
      const uint8_t r = static_cast<uint8_t>(x * 7 + y), g = static_cast<uint8_t>(x ^ y),
                    bl = static_cast<uint8_t>(y * 3);
      row[3 * x] = bl;
      row[3 * x + 1] = g;
      row[3 * x + 2] = r;
      qrow[x] = 0xFF000000u | (uint32_t{r} << 16) | (uint32_t{g} << 8) | bl;
    }
  }
  sc->view->Update();
  return sc;
}

Scene& GetScene() {
  static Scene* s = MakeScene(kImageW, kImageH);
  return *s;
}

// The application's photo size: 12 megapixels.
Scene& GetScene12() {
  static Scene* s = MakeScene(4000, 3000);
  return *s;
}

// Moves the origin one step along a diagonal, wrapping inside the maximum.
void Step(BenchView& v, int32_t& i) {
  int32_t mx, my;
  v.GetMaxViewXY(mx, my);
  ++i;
  v.SetViewXY(mx > 0 ? (i * 37) % (mx + 1) : 0, my > 0 ? (i * 23) % (my + 1) : 0);
}

void Prepare(BenchView& v, double zoom, int64_t filter) {
  v.SetZoomFilter(filter != 0 ? rfFastLinear : rfNone);
  v.SetDelayZoomFilter(filter == 2);
  v.SetZoom(zoom);
  v.SetViewXY(0, 0);
  v.Place();
}

// The fewest frames a case's figure may rest on. Under load Google
// Benchmark may stop after a single slow iteration (its first trial run
// already lasting the minimum time), so the frames are timed in batches of
// this many; a case with fewer is reported as an error, not as a frame's
// time.
constexpr int64_t kMinFrames = 10;

// Runs Frame once untimed (the first frame builds what the later ones reuse:
// tables, kept rectangles, Qt's scaling set-up), then kMinFrames at a time
// as the iterations, and refuses a case that ran fewer than kMinFrames.
template <class F>
void TimedFrames(benchmark::State& state, F Frame) {
  Frame();
  while (state.KeepRunningBatch(kMinFrames))
    for (int64_t k = 0; k < kMinFrames; ++k) Frame();
  ReportThreads(state);
  if (state.iterations() < kMinFrames)
    state.SkipWithError(("ran " + std::to_string(state.iterations()) + " frames, fewer than " +
                         std::to_string(kMinFrames) + ": give it more time (--benchmark_min_time)")
                            .c_str());
}

void ViewScrollFrame(benchmark::State& state, Scene& s) {
  BenchView& v = *s.view;
  Prepare(v, static_cast<double>(state.range(0)), state.range(1));
  TIEBitmap back(kViewW, kViewH, ie24RGB);
  int32_t i = 0;
  TimedFrames(state, [&] {
    Step(v, i);
    v.PaintToEx(&back, nullptr, nullptr, true, false);
    benchmark::DoNotOptimize(back.GetScanLine(kViewH / 2));
  });
}

// Frames of a peer over the view's scroll steps (the same origins, the same
// source rectangles): Draw(target, destination, source). The background is
// filled only where the picture leaves the view uncovered, as the view
// paints it. The peer keeps what the view keeps: a rectangle shown on two
// frames in a row (a picture smaller than the view, which the step cannot
// move) is drawn at the second into an image of its own, kept and drawn one
// to one while it stays.
template <class Draw>
void PeerFrames(benchmark::State& state, Scene& s, Draw draw) {
  BenchView& v = *s.view;
  Prepare(v, static_cast<double>(state.range(0)), 0);
  QImage target(kViewW, kViewH, QImage::Format_RGB32);
  const QColor background(240, 240, 240);
  QImage kept;
  QRect keptDst, keptSrc, lastDst, lastSrc;
  int32_t i = 0;
  TimedFrames(state, [&] {
    Step(v, i);
    int32_t xd, yd, dxd, dyd, xs, ys, dxs, dys;
    v.GetRenderRectangles(xd, yd, dxd, dyd, xs, ys, dxs, dys);
    const QRect dst(xd, yd, dxd, dyd), src(xs, ys, dxs, dys);
    {
      QPainter p(&target);
      for (const QRect& r : QRegion(target.rect()).subtracted(QRegion(dst))) p.fillRect(r, background);
    }
    if (!kept.isNull() && dst == keptDst && src == keptSrc) {
      QPainter(&target).drawImage(dst.topLeft(), kept);
    } else if (dst == lastDst && src == lastSrc) {
      kept = QImage(dst.size(), QImage::Format_RGB32);
      draw(kept, QRect(QPoint(0, 0), dst.size()), src);
      keptDst = dst;
      keptSrc = src;
      QPainter(&target).drawImage(dst.topLeft(), kept);
    } else {
      draw(target, dst, src);
    }
    lastDst = dst;
    lastSrc = src;
    benchmark::DoNotOptimize(target.constScanLine(kViewH / 2));
  });
}

void QPainterScrollFrame(benchmark::State& state, Scene& s) {
  const bool smooth = state.range(1) != 0;
  PeerFrames(state, s, [&](QImage& target, const QRect& dst, const QRect& src) {
    QPainter p(&target);
    p.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
    p.drawImage(dst, s.qimage, src);
  });
}

// The shown source rectangle scaled by QImage's smooth (area mean) scaling,
// read in place, and drawn one to one over the background.
void QImageSmoothFrame(benchmark::State& state, Scene& s) {
  PeerFrames(state, s, [&](QImage& target, const QRect& dst, const QRect& src) {
    const QImage shown(s.qimage.constScanLine(src.y()) + 4 * static_cast<size_t>(src.x()), src.width(), src.height(),
                       s.qimage.bytesPerLine(), QImage::Format_RGB32);
    const QImage scaled = shown.scaled(dst.width(), dst.height(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QPainter p(&target);
    p.drawImage(dst.topLeft(), scaled);
  });
}

void BM_ViewScrollFrame(benchmark::State& state) { ViewScrollFrame(state, GetScene()); }
void BM_QImageSmoothFrame(benchmark::State& state) { QImageSmoothFrame(state, GetScene()); }
void BM_QImageSmooth12MP(benchmark::State& state) { QImageSmoothFrame(state, GetScene12()); }
void BM_QPainterScrollFrame(benchmark::State& state) { QPainterScrollFrame(state, GetScene()); }
// Filtered frames of the 12-megapixel photo at the zooms that shrink it.
void BM_ViewFiltered12MP(benchmark::State& state) { ViewScrollFrame(state, GetScene12()); }
void BM_QPainterSmooth12MP(benchmark::State& state) { QPainterScrollFrame(state, GetScene12()); }

void Args(benchmark::internal::Benchmark* b) {
  for (int filter : {0, 1, 2})
    for (int zoom : {10, 33, 100, 250, 800}) b->Args({zoom, filter});
}

void QArgs(benchmark::internal::Benchmark* b) {
  for (int smooth : {0, 1})
    for (int zoom : {10, 33, 100, 250, 800}) b->Args({zoom, smooth});
}

}  // namespace

BENCHMARK(BM_ViewScrollFrame)->Apply(Args)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QPainterScrollFrame)->Apply(QArgs)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ViewFiltered12MP)->Args({10, 1})->Args({25, 1})->Args({50, 1})->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QPainterSmooth12MP)->Args({10, 1})->Args({25, 1})->Args({50, 1})->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QImageSmoothFrame)->Arg(10)->Arg(33)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QImageSmooth12MP)->Arg(10)->Arg(25)->Arg(50)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMillisecond);
