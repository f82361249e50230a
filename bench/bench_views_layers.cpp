// The application's picture: a 12-megapixel photo with a 2-megapixel hair
// style layer (alpha channel, turned by 15 degrees) over it, painted into a
// 1920 x 1080 view at 25, 50 and 100 %. One frame is a scroll step and the
// rendering of the view's back buffer. The scroll moves the view on every
// frame where the photo is larger than the view at the zoom (50 and 100 %:
// back and forth over the whole range, the style at least partly in view
// everywhere); at
// 25 % the photo (1000 x 750) is smaller than the view and stays where it
// is, so those frames repaint a still picture. The view keeps the turned
// layer and the layers' reduced rectangles between frames of the same image
// and checks them on every frame against the changes its layers noted
// (modes 0 and 2 paint, mode 1 updates the view first, as after an edit),
// and makes the turned style again where its pixels changed (mode 4).
// Beside it QPainter draws the same composite: the photo's visible
// rectangle scaled, then the style, smooth scaling on or off as the argument
// says. Its third argument is the peer's keeping: 0 turns and scales the
// style in every draw; 1 draws a turned copy of the style made once before
// the timing (QImage::transformed, kept as the view keeps its turned layer)
// and scales it and the photo in every draw; 2 keeps what the view keeps:
// the turned copy scaled to the zoom, made once, and the photo's shown
// rectangle scaled, made at the second frame that shows the same rectangle
// and drawn one to one while it stays (at 25 %, every frame; when the view
// scrolls, never), and is told nothing changed; 3 keeps as 2 and checks on
// every frame, as the view does, whether the photo and the style changed
// (QImage::cacheKey, which moves at every write access to an image's
// pixels, as the view's layers note theirs), making again what was made of
// a changed one. Its fourth argument, 1, changes a pixel of the style on
// every frame, as the view's mode 4 does (a peer keeping a turned copy then
// turns it again on every frame). Compare the view's scrolling and
// still frames with the peer that keeps as much (argument 2), its updated
// frames with the peer that keeps as much and checks what the view checks
// (argument 3; argument 2 beside it), and the frames whose style changed
// (mode 4) with QPainter turning it every frame (arguments 0 and 1). Both
// sides draw into one image kept from frame to frame, place the photo where
// the view places it, and fill the background only where the photo leaves
// the view uncovered (at 50 and 100 % it covers the whole view: neither
// side fills anything).
// Arguments: zoom in per cent, filter (0 none, 1 the view's zoom filter /
// QPainter smooth) and, for the view, 1 to update the view on every frame
// (as after an edit: the view checks what its layers noted since their kept
// turned and reduced copies were made), 2 to fill the whole view with the
// background before the layers (more than the view does: it paints only the
// part the photo leaves uncovered; no peer row), 3 to hide the style
// (the photo alone), 4 to change one pixel of the style through its row
// address and update on every frame (the turned style is made again where
// the pixel's row reaches).
// Threads: IE_BENCH_THREADS=n sets both sides to n threads (the view's
// processor-core count and the size of Qt's global thread pool); unset,
// both use every core. Times are wall time, with the whole process's
// processor time beside them (Qt draws on its pool's threads).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QRegion>
#include <QTransform>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "imaging/views/redarazview.h"
#include "viewbench.h"

using namespace ie;

namespace {

constexpr int32_t kPhotoW = 4000, kPhotoH = 3000;  // 12 MP
constexpr int32_t kStyleW = 1600, kStyleH = 1250;  // 2 MP
constexpr int32_t kViewW = 1920, kViewH = 1080;
constexpr int32_t kStyleX = 1200, kStyleY = 800;
constexpr double kAngle = 15;

QApplication& App() {
  static int argc = 1;
  static char name[] = "bench_views_layers";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    auto* a = new QApplication(argc, argv);
    viewbench::ApplyBenchThreads();
    return a;
  }();
  return *app;
}

class BenchView : public TRedarAzView {
 public:
  BenchView() : TRedarAzView(nullptr) {
    SetOffScreenPaint(true);
    SetBounds(0, 0, kViewW, kViewH);
  }
  // Without a window Update stops before placing the image: place it here.
  void Place() {
    UpdateZoomedSize();
    UpdateVisibleArea();
    BuildLookupTables();
  }
};

struct Scene {
  std::unique_ptr<BenchView> view;
  QImage photo, style;
};

Scene& GetScene() {
  static Scene* s = [] {
    App();
    auto* sc = new Scene;
    sc->view = std::make_unique<BenchView>();
    TIEBitmap* b = sc->view->IEBitmap();
    b->Allocate(kPhotoW, kPhotoH, ie24RGB);
    sc->photo = QImage(kPhotoW, kPhotoH, QImage::Format_RGB32);
    for (int32_t y = 0; y < kPhotoH; ++y) {
      auto* row = static_cast<uint8_t*>(b->GetScanLine(y));
      auto* q = reinterpret_cast<uint32_t*>(sc->photo.scanLine(y));
      for (int32_t x = 0; x < kPhotoW; ++x) {
        const uint8_t r = static_cast<uint8_t>(x / 16 + y / 8), g = static_cast<uint8_t>(x ^ y),
                      bl = static_cast<uint8_t>(y / 12);
        row[3 * x] = bl;
        row[3 * x + 1] = g;
        row[3 * x + 2] = r;
        q[x] = 0xFF000000u | (uint32_t{r} << 16) | (uint32_t{g} << 8) | bl;
      }
    }
    auto style = std::make_unique<TIEBitmap>(kStyleW, kStyleH, ie24RGB);
    TIEBitmap* a = style->AlphaChannel();
    sc->style = QImage(kStyleW, kStyleH, QImage::Format_ARGB32_Premultiplied);
    for (int32_t y = 0; y < kStyleH; ++y) {
      auto* row = static_cast<uint8_t*>(style->GetScanLine(y));
      auto* arow = static_cast<uint8_t*>(a->GetScanLine(y));
      auto* q = reinterpret_cast<uint32_t*>(sc->style.scanLine(y));
      for (int32_t x = 0; x < kStyleW; ++x) {
        const double dx = x - kStyleW / 2.0, dy = y - kStyleH / 2.0;
        const uint8_t al = static_cast<uint8_t>(
            std::clamp(255.0 - std::sqrt(dx * dx + dy * dy) / 3.5, 0.0, 255.0));  // a soft-edged blob
        const uint8_t r = static_cast<uint8_t>(90 + x % 40), g = static_cast<uint8_t>(50 + y % 30), bl = 30;
        row[3 * x] = bl;
        row[3 * x + 1] = g;
        row[3 * x + 2] = r;
        arow[x] = al;
        q[x] =
            (uint32_t{al} << 24) | (uint32_t{r * al / 255u} << 16) | (uint32_t{g * al / 255u} << 8) | (bl * al / 255u);
      }
    }
    a->SetFull(false);
    BenchView& v = *sc->view;
    v.LayersAdd(style.release(), false);
    v.CurrentLayer()->PosX = kStyleX;
    v.CurrentLayer()->PosY = kStyleY;
    v.CurrentLayer()->SetRotate(kAngle);
    v.Update();
    return sc;
  }();
  return *s;
}

// Back and forth over 0..max, step a frame: an odd step never lands on one
// place twice in a row.
int32_t Bounce(int32_t i, int32_t step, int32_t max) {
  if (max <= 0) return 0;
  const auto p = static_cast<int32_t>(int64_t{i} * step % (2 * int64_t{max}));
  return p <= max ? p : 2 * max - p;
}

// Scrolls the view by one step over its whole range (the style is at least
// partly in view wherever the origin is at 50 and 100 %); a photo smaller
// than the view stays.
void Step(BenchView& v, int32_t& i) {
  int32_t mx, my;
  v.GetMaxViewXY(mx, my);
  ++i;
  v.SetViewXY(Bounce(i, 37, mx), Bounce(i, 23, my));
}

void Prepare(BenchView& v, double zoom, int64_t filter) {
  v.SetZoomFilter(filter != 0 ? rfFastLinear : rfNone);
  v.SetZoom(zoom);
  v.SetViewXY(600, 400);
  v.Place();
}

void BM_ViewLayersFrame(benchmark::State& state) {
  Scene& s = GetScene();
  BenchView& v = *s.view;
  Prepare(v, static_cast<double>(state.range(0)), state.range(1));
  TIEBitmap back(kViewW, kViewH, ie24RGB);
  int32_t i = 0;
  v.Layer(1)->Visible = true;
  v.PaintToEx(&back, nullptr, nullptr, true, false);
  const TRect box = v.Layer(1)->ClientAreaBox;
  if (box.Right - box.Left < 100 || box.Left >= kViewW || box.Top >= kViewH) state.SkipWithError("style not in view");
  if (state.range(2) == 3) v.Layer(1)->Visible = false;  // the photo alone
  for (auto _ : state) {
    Step(v, i);
    if (state.range(2) == 1) v.Update();  // as if the image had changed: the layer's pixels are compared
    if (state.range(2) == 4) {
      // The style's pixels changed (one pixel a frame), then an update.
      auto* p = static_cast<uint8_t*>(v.Layer(1)->Bitmap()->GetScanLine(kStyleH / 2));
      ++p[3 * (kStyleW / 2)];
      v.Update();
    }
    if (state.range(2) == 2) {
      // The background over the whole view first, the layers over it: the
      // work of a view that does not leave the photo's area to the photo.
      back.Fill(static_cast<double>(ColorToRGB(v.Background())));
      v.PaintToEx(&back, nullptr, nullptr, false, false);
    } else {
      v.PaintToEx(&back, nullptr, nullptr, true, false);
    }
    benchmark::DoNotOptimize(back.GetScanLine(kViewH / 2));
  }
}

void BM_QPainterLayersFrame(benchmark::State& state) {
  Scene& s = GetScene();
  BenchView& v = *s.view;
  Prepare(v, static_cast<double>(state.range(0)), 0);
  const double z = state.range(0) / 100.0;
  QImage target(kViewW, kViewH, QImage::Format_RGB32);
  const int64_t keeps = state.range(2);
  const bool changes = state.range(3) != 0;
  // A peer that keeps copies of a style that changes must check them too.
  const bool checks = keeps == 3 || (changes && keeps >= 1);
  const bool smooth = state.range(1) != 0;
  const Qt::TransformationMode mode = smooth ? Qt::SmoothTransformation : Qt::FastTransformation;
  QImage turned, turnedZoomed;
  qint64 styleKey = 0, photoKey = s.photo.cacheKey();
  // The turned copy, and scaled to the zoom when kept so (made again when
  // the style changed, for the peer that checks).
  auto turn = [&] {
    turned = s.style.transformed(QTransform().rotate(-kAngle), mode);
    if (keeps >= 2)
      turnedZoomed = z == 1 ? turned
                            : turned.scaled(static_cast<int>(turned.width() * z), static_cast<int>(turned.height() * z),
                                            Qt::IgnoreAspectRatio, mode);
    styleKey = s.style.cacheKey();
  };
  if (keeps >= 1) turn();
  // The photo's shown rectangle scaled (argument 2), for the placement it
  // was made for; the placement of the frame before.
  QImage keptPhoto;
  QRect keptFor, last;
  const auto bg = static_cast<uint32_t>(ColorToRGB(v.Background()));  // 0x00BBGGRR
  const QColor background(bg & 0xFF, (bg >> 8) & 0xFF, (bg >> 16) & 0xFF);
  // The photo at its placement, drawn through p with the origin at "at".
  auto drawPhoto = [&](QPainter& p, const QRect& photo, QPoint at) {
    p.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
    QTransform t;
    t.translate(photo.x() - at.x(), photo.y() - at.y());
    t.scale(z, z);
    p.setTransform(t);
    p.drawImage(0, 0, s.photo);
    p.resetTransform();
  };
  int32_t i = 0;
  for (auto _ : state) {
    Step(v, i);
    if (changes) {
      // One pixel of the style, through its row address, as the view's
      // mode 4.
      auto* q = reinterpret_cast<uint32_t*>(s.style.scanLine(kStyleH / 2));
      q[kStyleW / 2] ^= 0x00010000u;
    }
    if (checks) {
      if (s.style.cacheKey() != styleKey) turn();
      if (s.photo.cacheKey() != photoKey) {
        keptFor = QRect();
        photoKey = s.photo.cacheKey();
      }
    }
    QPainter p(&target);
    // The photo where the view places it (the view's origin and offsets are
    // in zoomed pixels); the background only where the photo leaves the
    // view uncovered, as the view paints it.
    const QRect photo(v.OffsetX() - v.ViewX(), v.OffsetY() - v.ViewY(), static_cast<int>(kPhotoW * z),
                      static_cast<int>(kPhotoH * z));
    for (const QRect& r : QRegion(target.rect()).subtracted(QRegion(photo))) p.fillRect(r, background);
    const QRect shown = photo.intersected(target.rect());
    if (keeps >= 2 && (photo == keptFor || photo == last)) {
      if (photo != keptFor) {
        keptPhoto = QImage(shown.size(), QImage::Format_RGB32);
        QPainter k(&keptPhoto);
        drawPhoto(k, photo, shown.topLeft());
        keptFor = photo;
      }
      p.drawImage(shown.topLeft(), keptPhoto);
    } else {
      drawPhoto(p, photo, QPoint(0, 0));
    }
    last = photo;
    // The style about its centre.
    const QPointF centre(photo.x() + (kStyleX + kStyleW / 2.0) * z, photo.y() + (kStyleY + kStyleH / 2.0) * z);
    if (keeps >= 2) {
      // At whole pixels, drawn one to one.
      p.drawImage(QPoint(static_cast<int>(std::lround(centre.x() - turnedZoomed.width() / 2.0)),
                         static_cast<int>(std::lround(centre.y() - turnedZoomed.height() / 2.0))),
                  turnedZoomed);
    } else {
      p.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
      QTransform t;
      t.translate(centre.x(), centre.y());
      t.scale(z, z);
      if (keeps == 1) {
        t.translate(-turned.width() / 2.0, -turned.height() / 2.0);
        p.setTransform(t);
        p.drawImage(0, 0, turned);
      } else {
        t.rotate(-kAngle);
        t.translate(-kStyleW / 2.0, -kStyleH / 2.0);
        p.setTransform(t);
        p.drawImage(0, 0, s.style);
      }
    }
    p.end();
    benchmark::DoNotOptimize(target.constScanLine(kViewH / 2));
  }
}

// (zoom, filter, mode: see the head of the file)
void Args(benchmark::internal::Benchmark* b) {
  for (int mode : {0, 1})
    for (int filter : {0, 1})
      for (int zoom : {25, 50, 100}) b->Args({zoom, filter, mode});
  for (int filter : {0, 1}) b->Args({25, filter, 2});
  b->Args({50, 1, 3});
  for (int filter : {0, 1}) b->Args({50, filter, 4});
  b->Args({100, 0, 4});
}

// (zoom, filter, keeping, style changed: see the head of the file)
void QArgs(benchmark::internal::Benchmark* b) {
  for (int kept : {0, 1, 2, 3})
    for (int filter : {0, 1})
      for (int zoom : {25, 50, 100}) b->Args({zoom, filter, kept, 0});
  for (int kept : {0, 1}) {
    for (int filter : {0, 1}) b->Args({50, filter, kept, 1});
    b->Args({100, 0, kept, 1});
  }
}

}  // namespace

BENCHMARK(BM_ViewLayersFrame)->Apply(Args)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QPainterLayersFrame)->Apply(QArgs)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMillisecond);
