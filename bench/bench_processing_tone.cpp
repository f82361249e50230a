// Tone and colour timings on a 4000 x 3000 (12-megapixel) 24-bit bitmap in
// memory: hue/saturation/lightness and hue/saturation/value shifts, the
// brightness/contrast/saturation dial, contrast around the channel means,
// and the two histogram equalisations. IE_BENCH_PPM names a binary PPM of
// that size to use instead of the synthetic pattern
// (tools/bench_tone_peers.sh passes the picture its peers work on).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "imaging/model/iebitmap.h"
#include "imaging/routines/adjust.h"
#include "imaging/routines/analysis.h"
#include "imaging/routines/tone.h"

using namespace ie;

namespace {

constexpr int32_t kW = 4000;
constexpr int32_t kH = 3000;

std::unique_ptr<TIEBitmap> Make() {
  auto b = std::make_unique<TIEBitmap>();
  b->SetMinFileSize(INT64_MAX);  // stay in memory whatever the machine has
  b->SetLocation(ieMemory);
  b->Allocate(kW, kH, ie24RGB);
  std::vector<uint8_t> ppm;
  if (const char* path = std::getenv("IE_BENCH_PPM")) {
    std::ifstream f(path, std::ios::binary);
    std::string magic;
    int w = 0, h = 0, maxval = 0;
    f >> magic >> w >> h >> maxval;
    f.get();
    if (magic == "P6" && w == kW && h == kH && maxval == 255) {
      ppm.resize(static_cast<size_t>(kW) * kH * 3);
      if (!f.read(reinterpret_cast<char*>(ppm.data()), static_cast<std::streamsize>(ppm.size()))) ppm.clear();
    }
  }
  for (int32_t y = 0; y < kH; ++y) {
    auto* row = static_cast<uint8_t*>(b->GetScanLine(y));
    for (int32_t x = 0; x < kW; ++x) {
      const size_t i = (static_cast<size_t>(y) * kW + x) * 3;
      for (int c = 0; c < 3; ++c)
        row[x * 3 + c] = ppm.empty() ? static_cast<uint8_t>((x * (c + 3) + y * (7 - c)) >> 3) : ppm[i + 2 - c];
    }
  }
  return b;
}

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
