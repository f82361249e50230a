// Reopening a grid of thumbnails from its snapshot against building it again
// from the source pictures.
//
// The grid holds N thumbnails (StoreType ietThumb, cells of 100 x 100) made
// from 800 x 600 pictures. Rebuild: a new grid appends every picture, which
// reduces it to the cell (the work a grid does for each image after
// decoding it, so the decode itself is not counted and the real gap is
// larger). Reopen: a new grid loads the snapshot from memory, uncompressed
// and compressed. Counters: images/s.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "viewbench.h"
#include "imaging/views/imagegrid.h"

using namespace ie;

namespace {

constexpr int32_t kImages = 200;

std::vector<std::unique_ptr<TIEBitmap>>& Pictures() {
  static std::vector<std::unique_ptr<TIEBitmap>> pics = [] {
    std::vector<std::unique_ptr<TIEBitmap>> v;
    for (int32_t i = 0; i < 8; ++i) {
      auto b = std::make_unique<TIEBitmap>(800, 600, ie24RGB);
      for (int32_t y = 0; y < 600; ++y) {
        auto* row = static_cast<TRGB*>(b->ScanLine(y));
        for (int32_t x = 0; x < 800; ++x)
          row[x] = TRGB{uint8_t(x * 7 + i * 31), uint8_t(y * 3 + x), uint8_t((x ^ y) + i * 17)};
      }
      v.push_back(std::move(b));
    }
    return v;
  }();
  return pics;
}

void Fill(TRedarAzMView& g, int32_t n) {
  g.SetImageCacheUseDisk(false);
  g.SetStoreType(ietThumb);
  for (int32_t i = 0; i < n; ++i) g.AppendImage(Pictures()[static_cast<size_t>(i % 8)].get());
}

void BM_GridRebuild(benchmark::State& state) {
  viewbench::App();
  const auto n = static_cast<int32_t>(state.range(0));
  for (auto _ : state) {
    TRedarAzMView g(nullptr);
    Fill(g, n);
    benchmark::DoNotOptimize(g.ImageCount());
  }
  state.counters["images/s"] = benchmark::Counter(double(n) * state.iterations(), benchmark::Counter::kIsRate);
}

void BM_GridReopenSnapshot(benchmark::State& state) {
  viewbench::App();
  const auto n = static_cast<int32_t>(state.range(0));
  const bool compressed = state.range(1) != 0;
  TMemoryStream snap;
  {
    TRedarAzMView g(nullptr);
    Fill(g, n);
    g.SaveSnapshot(&snap, false, compressed, false);
  }
  for (auto _ : state) {
    TRedarAzMView g(nullptr);
    g.SetImageCacheUseDisk(false);
    snap.SetPosition(0);
    if (!g.LoadSnapshot(&snap)) state.SkipWithError("the snapshot did not load");
    benchmark::DoNotOptimize(g.ImageCount());
  }
  state.counters["images/s"] = benchmark::Counter(double(n) * state.iterations(), benchmark::Counter::kIsRate);
  state.counters["bytes"] = double(snap.Size());
}

BENCHMARK(BM_GridRebuild)->Arg(kImages)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GridReopenSnapshot)->Args({kImages, 0})->Args({kImages, 1})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
