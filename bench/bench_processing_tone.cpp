// Tone and colour timings on a 4000 x 3000 (12-megapixel) 24-bit bitmap in
// memory: hue/saturation/lightness and hue/saturation/value shifts, the
// brightness/contrast/saturation dial, contrast around the channel means,
// and the two histogram equalisations. IE_BENCH_PPM names a binary PPM of
// that size to use instead of the synthetic pattern.
#include <benchmark/benchmark.h>

#include <memory>

#include "bench/photo12_p.h"
#include "imaging/model/iebitmap.h"
#include "imaging/routines/adjust.h"
#include "imaging/routines/analysis.h"
#include "imaging/routines/tone.h"

using namespace ie;

namespace {

constexpr int32_t kW = iebench::kPhotoW;
constexpr int32_t kH = iebench::kPhotoH;

std::unique_ptr<TIEBitmap> Make() { return iebench::MakePhoto12(); }

template <class Fn>
void Run(benchmark::State& state, Fn&& fn) {
  auto src = Make();
  TIEBitmap work;
  work.SetMinFileSize(INT64_MAX);
  work.SetLocation(ieMemory);
  for (auto _ : state) {
    state.PauseTiming();
    work.Assign(src.get());
    state.ResumeTiming();
    fn(&work);
    benchmark::DoNotOptimize(work.GetScanLine(0));
  }
  state.SetItemsProcessed(state.iterations() * int64_t{kW} * kH);
}

void BM_HSLvar(benchmark::State& s) {
  Run(s, [](TIEBitmap* b) { IEApplyHSLVar(b, 0, 0, kW, kH, 20, -20, 10, {}, nullptr); });
}
void BM_HSVvar(benchmark::State& s) {
  Run(s, [](TIEBitmap* b) { IEApplyHSVVar(b, 0, 0, kW, kH, 20, -20, 10, {}, nullptr); });
}
void BM_BrightnessContrastSaturation(benchmark::State& s) {
  Run(s, [](TIEBitmap* b) { IEApplyBrightnessContrastSaturation(b, 281, 30, 204, nullptr, {}); });
}
void BM_ContrastAroundMeans(benchmark::State& s) {
  Run(s, [](TIEBitmap* b) {
    int32_t r, g, bl;
    IECalcChannelAverages(b, r, g, bl);
    IEApplyContrast(b, 0, 0, kW, kH, 30, r, g, bl, {}, nullptr);
  });
}
void BM_ValueEqualise(benchmark::State& s) {
  Run(s, [](TIEBitmap* b) { IEApplyContrast2(b, 1.0, nullptr, {}); });
}
void BM_HistAutoEqualize(benchmark::State& s) {
  Run(s, [](TIEBitmap* b) { IEApplyHistAutoEqualize(b, 0, 0, kW, kH, {}, nullptr); });
}

}  // namespace

BENCHMARK(BM_HSLvar)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HSVvar)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BrightnessContrastSaturation)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ContrastAroundMeans)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ValueEqualise)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HistAutoEqualize)->Unit(benchmark::kMillisecond);
