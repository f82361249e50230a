// Selection mask and image store: one marching-ants tick of a 1920 x 1080
// view (DrawOutline and DrawOuter of an elliptic selection at zoom 1 and 4),
// a 1000-vertex lasso filled into a 24-megapixel mask, and 10,000 thumbnails
// added to the disk-backed store from four threads while a fifth reads them.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "imaging/model/iebitmap.h"
#include "imaging/model/iemask.h"
#include "imaging/model/imagestore.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"

using namespace ie;

namespace {

constexpr int32_t kViewW = 1920;
constexpr int32_t kViewH = 1080;

// A lasso of n vertices around the centre of a w x h area, with a wobbling
// radius so that rows cross many edges.
std::vector<TPoint> Lasso(int32_t n, int32_t w, int32_t h) {
  std::vector<TPoint> p(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) {
    const double a = 2 * M_PI * i / n;
    const double r = 0.4 + 0.05 * std::sin(a * 17);
    p[static_cast<size_t>(i)] =
        TPoint{static_cast<int32_t>(w / 2 + r * w * std::cos(a)), static_cast<int32_t>(h / 2 + r * h * std::sin(a))};
  }
  return p;
}

// A mask of the image size shown by the view at the given zoom, with a lasso
// selection.
std::unique_ptr<TIEMask> ViewMask(int32_t zoom) {
  auto m = std::make_unique<TIEMask>();
  const int32_t w = kViewW / zoom, h = kViewH / zoom;
  m->AllocateBits(w, h, 1);
  const auto p = Lasso(300, w, h);
  m->DrawPolygon(1, p.data(), static_cast<int32_t>(p.size()));
  m->SyncRect();
  return m;
}

void BM_DrawOutline(benchmark::State& state) {
  const int32_t zoom = static_cast<int32_t>(state.range(0));
  auto m = ViewMask(zoom);
  TBitmap back(kViewW, kViewH, pf24bit);
  int32_t tick = 0;
  for (auto _ : state)
    m->DrawOutline(back.Canvas(), 0, 0, kViewW, kViewH, 0, 0, m->Width(), m->Height(), ++tick, 0, 0xFFFFFF, nullptr);
}
BENCHMARK(BM_DrawOutline)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

void BM_DrawOuter(benchmark::State& state) {
  const int32_t zoom = static_cast<int32_t>(state.range(0));
  auto m = ViewMask(zoom);
  TBitmap back(kViewW, kViewH, pf24bit);
  for (auto _ : state) m->DrawOuter(&back, 0, 0, kViewW, kViewH, 0, 0, m->Width(), m->Height(), 128, 0x404040);
}
BENCHMARK(BM_DrawOuter)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

void BM_DrawPolygonLasso24MP(benchmark::State& state) {
  constexpr int32_t w = 6000, h = 4000;
  TIEMask m;
  m.AllocateBits(w, h, static_cast<int32_t>(state.range(0)));
  const auto p = Lasso(1000, w, h);
  for (auto _ : state) {
    m.DrawPolygon(1, p.data(), static_cast<int32_t>(p.size()));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_DrawPolygonLasso24MP)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);

void BM_StoreAdd10000From4Threads(benchmark::State& state) {
  TIEBitmap thumb;
  thumb.Allocate(160, 120, ie24RGB);
  thumb.Fill(128);
  for (auto _ : state) {
    TIEVirtualImageList store("ILIST", state.range(0) != 0);
    std::atomic<bool> done{false};
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t)
      writers.emplace_back([&] {
        for (int i = 0; i < 2500; ++i) store.AddIEBitmap(&thumb);
      });
    std::thread reader([&] {
      TIEBitmap out;
      while (!done) {
        const int32_t n = store.GetImageCount();
        if (n > 0) store.CopyToIEBitmap(store.GetImageFromIndex(n / 2), &out);
      }
    });
    for (auto& w : writers) w.join();
    done = true;
    reader.join();
  }
  state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_StoreAdd10000From4Threads)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The lower bound: the same thumbnails copied into a plain vector of blocks.
void BM_PlainVector10000(benchmark::State& state) {
  TIEBitmap thumb;
  thumb.Allocate(160, 120, ie24RGB);
  const int64_t bytes = thumb.RowLen() * 120;
  for (auto _ : state) {
    std::vector<std::vector<uint8_t>> v;
    v.reserve(10000);
    for (int i = 0; i < 10000; ++i) {
      v.emplace_back(static_cast<size_t>(bytes));
      for (int32_t y = 0; y < 120; ++y)
        std::memcpy(v.back().data() + thumb.RowLen() * y, thumb.GetScanLine(y), static_cast<size_t>(thumb.RowLen()));
    }
    benchmark::DoNotOptimize(v.data());
  }
  state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_PlainVector10000)->Unit(benchmark::kMillisecond);

}  // namespace
