// The 7 x 7 median filter of a 4000 x 3000 (12-megapixel) 24-bit picture, and
// the Fourier transform of a 4096 x 4096 grey picture. Wall-clock time.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

#include "imaging/model/iebitmap.h"
#include "imaging/model/libinit.h"
#include "imaging/processing/ftimage.h"
#include "imaging/processing/rankfilters.h"
#include "platform/core/system.h"

using namespace ie;

namespace {

// The colour picture of bench_model_convert (and of vips_peer's median7).
uint8_t Sample(int32_t x, int32_t y, int c) {
  return static_cast<uint8_t>((x * (c + 1) + y * (3 - c) + ((x * 7919 + y * 104729) >> (4 + c))) & 0xFF);
}

std::unique_ptr<TIEBitmap> Picture(int32_t w, int32_t h) {
  auto b = std::make_unique<TIEBitmap>();
  b->SetMinFileSize(INT64_MAX);  // stay in memory whatever the machine has
  b->SetLocation(ieMemory);
  b->Allocate(w, h, ie24RGB);
  for (int32_t y = 0; y < h; ++y) {
    auto* row = static_cast<uint8_t*>(b->GetScanLine(y));
    for (int32_t x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) row[x * 3 + c] = Sample(x, y, c);
  }
  return b;
}

// Threads: 0 = every core.
void SetThreads(int64_t n) {
  plat::SetPhysicalCoreCountOverride(static_cast<int>(n));
  IEProcessorCoreCache = -1;
}

// Arguments: mode (0 median with threshold 50, 1 median with threshold 0,
// 2 edge extraction), threads. Each run filters a fresh copy.
void BM_Median7x7(benchmark::State& state) {
  const auto source = Picture(4000, 3000);
  TIEBitmap b;
  b.SetMinFileSize(INT64_MAX);
  b.SetLocation(ieMemory);
  SetThreads(state.range(1));
  const int64_t mode = state.range(0);
  for (auto _ : state) {
    state.PauseTiming();
    b.Assign(source.get());
    state.ResumeTiming();
    IEApplyMedianFilter(&b, 7, 7, 50, 50, 50, mode == 1 ? 0 : 50, mode == 2 ? mfEdgeExtract : mfMedianFilter);
    benchmark::DoNotOptimize(b.GetScanLine(0));
  }
  SetThreads(0);
  state.SetItemsProcessed(state.iterations() * int64_t{4000} * 3000);
}
BENCHMARK(BM_Median7x7)
    ->ArgsProduct({{0, 1, 2}, {1, 4, 0}})
    ->ArgNames({"mode", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The forward transform of a 4096 x 4096 picture's grey level (loading,
// normalising, centring and the two-dimensional FFT), one thread.
void BM_FourierGrey4096(benchmark::State& state) {
  const auto source = Picture(4096, 4096);
  for (auto _ : state) {
    TIEFtImage ft;
    ft.BuildFT(source.get(), ieitGrayscale);
    benchmark::DoNotOptimize(ft.GetComplexImage(0, 0).real_gray);
  }
}
BENCHMARK(BM_FourierGrey4096)->Unit(benchmark::kMillisecond)->UseRealTime();

// Forward and back: the spectrum is inverted into a picture again.
void BM_FourierGreyRoundTrip4096(benchmark::State& state) {
  const auto source = Picture(4096, 4096);
  TIEBitmap out;
  for (auto _ : state) {
    TIEFtImage ft;
    ft.BuildFT(source.get(), ieitGrayscale);
    ft.BuildBitmap(&out);
    benchmark::DoNotOptimize(out.GetScanLine(0));
  }
}
BENCHMARK(BM_FourierGreyRoundTrip4096)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
