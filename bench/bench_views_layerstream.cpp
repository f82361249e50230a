// Saving and loading three 12-megapixel layers (two with alpha channels) as
// a layers stream with zlib-compressed (-1) and plain (-2) raw blocks, and
// flattening them (LayersMergeAll). Beside them, as floors: zlib alone over
// the same raw bytes, a plain copy of them, and QPainter compositing the
// same three images (source-over).
#include <benchmark/benchmark.h>

#include <zlib.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "imaging/views/redarazview.h"

using namespace ie;

namespace {

// Sets the size shared by every benchmark here. Each one starts from ThreeLayers(), which paints
// the layers outside the clock, and the QPainter case walks the layer rows with these constants
// instead of asking the bitmaps.
constexpr int32_t kW = 4000, kH = 3000;  // 12 MP

// The static initialiser makes the application once, however many benchmarks call this. argc and
// argv are static because QApplication keeps referring to them for its whole life. The 0 passed to
// setenv leaves a platform already chosen in the environment in force.
void App() {
  static int argc = 1;
  static char name[] = "bench_views_layerstream";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    return new QApplication(argc, argv);
  }();
  (void)app;
}

// A photo-like gradient with some noise, so that zlib has real work.
void Paint(TIEBitmap* b, int seed) {
  uint32_t r = 12345u + static_cast<uint32_t>(seed);
  for (int32_t y = 0; y < b->Height(); ++y) {
    auto* row = static_cast<uint8_t*>(b->GetScanLine(y));
    for (int32_t x = 0; x < b->Width() * 3; ++x) {
      r = r * 1664525u + 1013904223u;
      // x / 3 gives the three bytes of a pixel the same gradient value, while the noise (0 to 7,
      // from the generator's top byte) differs per byte. With x = 300, y = 60, seed = 1 the
      // gradient is (100 + 60 + 40) / 16 = 12, so the byte is 12 to 19. Larger sums wrap at 256.
      row[x] = static_cast<uint8_t>((x / 3 + y + seed * 40) / 16 + ((r >> 24) & 7));
    }
  }
}

std::unique_ptr<TRedarAzView> ThreeLayers() {
  App();
  auto v = std::make_unique<TRedarAzView>(nullptr);
  v->IEBitmap()->Allocate(kW, kH, ie24RGB);
  Paint(v->IEBitmap(), 0);
  for (int i = 1; i <= 2; ++i) {
    v->LayersAdd(kW, kH, ie24RGB, 0, 0);
    // Relies on LayersAdd having made the new layer the current one.
    Paint(v->CurrentLayer()->Bitmap(), i);
    TIEBitmap* a = v->CurrentLayer()->Bitmap()->AlphaChannel();
    // One alpha value per row: 0 at the top, 127 at row 1500, 254 at row 2999.
    for (int32_t y = 0; y < kH; ++y) std::memset(a->GetScanLine(y), (y * 255 / kH) & 0xFF, static_cast<size_t>(kW));
    // The alpha was written through raw row pointers, so the flag is cleared by hand to match
    // values below 255.
    a->SetFull(false);
  }
  return v;
}

void BM_LayersSave(benchmark::State& state) {
  auto v = ThreeLayers();
  const int32_t enc = static_cast<int32_t>(state.range(0));
  int64_t bytes = 0;
  for (auto _ : state) {
    // A fresh stream per iteration, so growing and freeing its memory is part of the measured
    // time.
    TMemoryStream s;
    v->LayersSaveToStream(&s, enc);
    bytes = s.Size();
  }
  state.counters["MB"] = static_cast<double>(bytes) / 1e6;
}
BENCHMARK(BM_LayersSave)->Arg(-1)->Arg(-2)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LayersLoad(benchmark::State& state) {
  auto v = ThreeLayers();
  TMemoryStream s;
  v->LayersSaveToStream(&s, static_cast<int32_t>(state.range(0)));
  auto dst = std::make_unique<TRedarAzView>(nullptr);
  for (auto _ : state) {
    // The stream is saved once and reread, so each load must start from its beginning.
    s.SetPosition(0);
    if (!dst->LayersLoadFromStream(&s)) state.SkipWithError("load failed");
  }
}
BENCHMARK(BM_LayersLoad)->Arg(-1)->Arg(-2)->Unit(benchmark::kMillisecond)->UseRealTime();

// Floors: zlib over the three images' raw bytes, and copying them.
void BM_ZlibAloneSameBytes(benchmark::State& state) {
  auto v = ThreeLayers();
  std::vector<std::vector<uint8_t>> raws;
  for (int32_t i = 0; i < 3; ++i) {
    TIEBitmap* b = v->Layer(i)->Bitmap();
    std::vector<uint8_t> raw(static_cast<size_t>(b->CalcRAWSize()));
    b->SaveRAWToBufferOrStream(raw.data(), nullptr);
    raws.push_back(std::move(raw));
  }
  const bool inflateToo = state.range(0) == 1;
  for (auto _ : state) {
    for (auto& raw : raws) {
      // compressBound gives the worst-case size, so the output always fits. compress2 then
      // replaces n with the real compressed length, which uncompress needs as its input size.
      uLongf n = compressBound(static_cast<uLong>(raw.size()));
      std::vector<uint8_t> out(n);
      compress2(out.data(), &n, raw.data(), static_cast<uLong>(raw.size()), Z_DEFAULT_COMPRESSION);
      if (inflateToo) {
        uLongf m = static_cast<uLongf>(raw.size());
        // Inflating back into raw restores the same bytes, so the next iteration compresses
        // unchanged input.
        uncompress(raw.data(), &m, out.data(), n);
      }
    }
  }
}
BENCHMARK(BM_ZlibAloneSameBytes)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CopyAloneSameBytes(benchmark::State& state) {
  auto v = ThreeLayers();
  std::vector<uint8_t> out;
  for (auto _ : state) {
    for (int32_t i = 0; i < 3; ++i) {
      TIEBitmap* b = v->Layer(i)->Bitmap();
      // Capacity is kept between layers and iterations, so allocation falls on the first pass
      // only.
      out.resize(static_cast<size_t>(b->CalcRAWSize()));
      b->SaveRAWToBufferOrStream(out.data(), nullptr);
    }
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_CopyAloneSameBytes)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LayersMergeAll(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    // Merging consumes the layers, so each iteration needs a new view, built and destroyed with
    // the clock paused.
    auto v = ThreeLayers();
    state.ResumeTiming();
    v->LayersMergeAll();
    state.PauseTiming();
    v.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_LayersMergeAll)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// QPainter: the same three images composited source-over (premultiplied ARGB).
void BM_QPainterComposite(benchmark::State& state) {
  auto v = ThreeLayers();
  std::vector<QImage> imgs;
  for (int32_t i = 0; i < 3; ++i) {
    TIEBitmap* b = v->Layer(i)->Bitmap();
    QImage q(kW, kH, QImage::Format_ARGB32);
    for (int32_t y = 0; y < kH; ++y) {
      const auto* s = static_cast<const uint8_t*>(b->GetScanLine(y));
      const auto* a = b->HasAlphaChannel() ? static_cast<const uint8_t*>(b->AlphaChannel()->GetScanLine(y)) : nullptr;
      auto* d = reinterpret_cast<uint32_t*>(q.scanLine(y));
      // Rows hold blue, green, red. Bytes 10, 20, 30 without an alpha channel become 0xFF1E140A.
      for (int32_t x = 0; x < kW; ++x)
        d[x] = (uint32_t{a ? a[x] : uint8_t{255}} << 24) | (uint32_t{s[3 * x + 2]} << 16) | (uint32_t{s[3 * x + 1]} << 8) |
               s[3 * x];
    }
    // Premultiplying happens before the timed loop, which therefore measures only the fill and the
    // compositing.
    imgs.push_back(q.convertToFormat(QImage::Format_ARGB32_Premultiplied));
  }
  for (auto _ : state) {
    QImage out(kW, kH, QImage::Format_RGB32);
    out.fill(Qt::white);
    QPainter p(&out);
    for (auto& q : imgs) p.drawImage(0, 0, q);
    p.end();
    benchmark::DoNotOptimize(out.bits());
  }
}
BENCHMARK(BM_QPainterComposite)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
