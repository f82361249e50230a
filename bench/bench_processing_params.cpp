// The operations whose cost a parameter sets, at the largest value each
// accepts, on a 64 x 48 picture (the size the parameter table and the
// outside check that found the unbounded costs used): the fine skew search
// at its most rotations; the pictures an operation makes at a caller's word
// at the largest each takes (IEProcMadePictureLimit: 8192 x 8192 pixels
// from a picture this small, within the library's image limit
// IECodecMaxImageBytes, 1 GiB by default): resampling's largest result,
// the largest canvas and tiling and the finest object tracing grid; the
// skew measure's widest copy and the largest transition frame at theirs
// (IEProcScreenPictureLimit: 8192 x 4320 pixels); the shadows at
// offsets and radii of any size, rounded corners of any size and the local
// threshold's widest window. Ours alone: no peer takes these parameters.
// One iteration each (the largest accepted sizes run for seconds).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>

#include "imaging/io/imagelimits.h"
#include "imaging/processing/enhance.h"
#include "imaging/processing/proc.h"
#include "platform/graphics/bitmap.h"

using namespace ie;

namespace {

constexpr int32_t kW = 64, kH = 48;

// Text-like rows of dark blocks on white, an oval of opaque pixels in a
// transparent field.
std::unique_ptr<TIEBitmap> Picture() {
  auto b = std::make_unique<TIEBitmap>(kW, kH, ie24RGB);
  for (int32_t y = 0; y < kH; ++y)
    for (int32_t x = 0; x < kW; ++x) {
      const bool ink = (y % 8) < 3 && (x % 11) < 8;
      const uint8_t v = ink ? 20 : 235;
      b->SetPixels(x, y, TRGB{v, v, static_cast<uint8_t>(v + x % 7)});
      const int32_t dx = x - kW / 2, dy = y - kH / 2;
      b->SetAlpha(x, y, dx * dx * 9 + dy * dy * 16 < 20000 ? 255 : 0);
    }
  return b;
}

template <class Fn>
void Run(benchmark::State& state, Fn&& fn) {
  for (auto _ : state) {
    state.PauseTiming();
    auto picture = Picture();
    auto proc = TRedarAzProc::CreateFromBitmap(picture.get());
    state.ResumeTiming();
    fn(*proc);
    benchmark::DoNotOptimize(picture->GetScanLine(0));
  }
}

// The largest side s of an s x (s * h / w) picture of Bits a pixel that the
// image limit and the limit of what an operation makes from the kW x kH
// picture take (Screen: the limit of a picture made to work on or to show).
int32_t LargestWidth(int32_t w, int32_t h, int32_t Bits, bool Screen = false) {
  int64_t s = static_cast<int64_t>(std::sqrt(static_cast<double>(IECodecMaxImageBytes.load()) * 8 * w / h / Bits));
  const int64_t made =
      Screen ? IEProcScreenPictureLimit(int64_t{kW} * kH) : IEProcMadePictureLimit(int64_t{kW} * kH);
  while (s > 1 && (!IECodecSizeOK(s, s * h / w, Bits) || s * (s * h / w) > made)) --s;
  return static_cast<int32_t>(s);
}

void BM_SkewDetectionFine_MostRotations(benchmark::State& state) {
  // 0.01 degrees over 36: 3599 rotations, the most the search takes.
  const bool maxQuality = state.range(0) != 0;
  Run(state, [&](TRedarAzProc& p) { benchmark::DoNotOptimize(p.SkewDetectionFine(0, 0.01, 36, maxQuality)); });
}
BENCHMARK(BM_SkewDetectionFine_MostRotations)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_SkewDetection_WidestCopy(benchmark::State& state) {
  const int32_t width = LargestWidth(kW, kH, 24, true);
  state.SetLabel("ResampleWidth " + std::to_string(width));
  Run(state, [&](TRedarAzProc& p) { benchmark::DoNotOptimize(p.SkewDetection(width, 20, 0.1, true)); });
}
BENCHMARK(BM_SkewDetection_WidestCopy)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_Resample_LargestResult(benchmark::State& state) {
  // With the alpha channel: 32 bits a pixel.
  const int32_t width = LargestWidth(kW, kH, 32);
  state.SetLabel(std::to_string(width) + " x " + std::to_string(width * kH / kW));
  Run(state, [&](TRedarAzProc& p) { p.Resample(width, width * kH / kW, rfTriangle); });
}
BENCHMARK(BM_Resample_LargestResult)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ImageResize_LargestCanvas(benchmark::State& state) {
  const int32_t width = LargestWidth(kW, kH, 32);
  state.SetLabel(std::to_string(width) + " x " + std::to_string(width * kH / kW));
  Run(state, [&](TRedarAzProc& p) { p.ImageResize(width, width * kH / kW, iehCenter, ievCenter, 255); });
}
BENCHMARK(BM_ImageResize_LargestCanvas)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_MakeTile_LargestTiling(benchmark::State& state) {
  // As many columns as rows: the largest square count the limit takes.
  int32_t n = 1;
  while (int64_t{n + 1} * kW * (n + 1) * kH <= IEProcMadePictureLimit(int64_t{kW} * kH) &&
         IECodecSizeOK(int64_t{n + 1} * kW, int64_t{n + 1} * kH, 32))
    ++n;
  state.SetLabel(std::to_string(n) + " x " + std::to_string(n) + " tiles");
  Run(state, [&](TRedarAzProc& p) { p.MakeTile(n, n); });
}
BENCHMARK(BM_MakeTile_LargestTiling)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_SeparateObjects_FinestGrid(benchmark::State& state) {
  int32_t q = 1;
  while ((int64_t{q + 1} * kW + 4) * (int64_t{q + 1} * kH + 4) <= IEProcMadePictureLimit(int64_t{kW} * kH)) ++q;
  state.SetLabel("Quality " + std::to_string(q));
  Run(state, [&](TRedarAzProc& p) { benchmark::DoNotOptimize(p.SeparateObjects(q, false)); });
}
BENCHMARK(BM_SeparateObjects_FinestGrid)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_Transition_LargestFrame(benchmark::State& state) {
  // Preparation and one frame half way, cross dissolve and pan-zoom.
  const auto effect = static_cast<TIETransitionType>(state.range(0));
  const int32_t width = LargestWidth(kW, kH, 24, true);
  state.SetLabel(std::to_string(width) + " x " + std::to_string(width * kH / kW));
  Run(state, [&](TRedarAzProc& p) {
    TBitmap start(kW, kH, pf24bit), end(kW, kH, pf24bit), frame;
    p.PrepareTransitionBitmapsEx(&start, &end, effect, TRect{0, 0, kW / 2, kH / 2}, TRect{0, 0, kW, kH}, true, width,
                                 width * kH / kW, false, clBlack, rfFastLinear, iettLinear);
    p.CreateTransitionBitmap(50, &frame);
  });
}
BENCHMARK(BM_Transition_LargestFrame)
    ->Arg(iettCrossDissolve)
    ->Arg(iettPanZoom)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

void BM_AddInnerShadow_Offsets(benchmark::State& state) {
  // Offsets of 100000 took 43 s and 3.9 GB; any offset is taken now.
  const int32_t offset = static_cast<int32_t>(state.range(0));
  Run(state, [&](TRedarAzProc& p) { p.AddInnerShadow(3, offset, offset, clBlack); });
}
BENCHMARK(BM_AddInnerShadow_Offsets)->Arg(3)->Arg(100000)->Arg(INT32_MAX)->Unit(benchmark::kMillisecond);

void BM_AddInnerShadow_HugeRadius(benchmark::State& state) {
  Run(state, [&](TRedarAzProc& p) { p.AddInnerShadow(1e300, 100000, 100000, clBlack); });
}
BENCHMARK(BM_AddInnerShadow_HugeRadius)->Unit(benchmark::kMillisecond);

void BM_AddSoftShadow_LargestCanvas(benchmark::State& state) {
  // The canvas grows by twice the offset (plus five radii): the largest
  // offset whose canvas the image limit takes, 32 bits a pixel.
  int32_t offset = (LargestWidth(1, 1, 32) - kW - 15) / 2;
  while (offset > 0 && !IECodecSizeOK(kW + IEShadowMargin(offset, offset, 3), kH + IEShadowMargin(offset, offset, 3), 32))
    --offset;
  state.SetLabel("offset " + std::to_string(offset));
  Run(state, [&](TRedarAzProc& p) { p.AddSoftShadow(3, offset, offset, true, clBlack, 100); });
}
BENCHMARK(BM_AddSoftShadow_LargestCanvas)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_RoundImage_Radii(benchmark::State& state) {
  const int32_t r = static_cast<int32_t>(state.range(0));
  Run(state, [&](TRedarAzProc& p) { p.RoundImage(r, r); });
}
BENCHMARK(BM_RoundImage_Radii)->Arg(20)->Arg(100000)->Arg(INT32_MAX)->Unit(benchmark::kMillisecond);

void BM_LocalThreshold_Window(benchmark::State& state) {
  const int32_t window = static_cast<int32_t>(state.range(0));
  const auto mode = static_cast<TIEThreshMode>(state.range(1));
  Run(state, [&](TRedarAzProc& p) { p.ConvertToBWLocalThreshold(window, mode, 0); });
}
BENCHMARK(BM_LocalThreshold_Window)
    ->Args({15, ietMean})
    ->Args({INT32_MAX, ietMean})
    ->Args({15, ietMedian})
    ->Args({INT32_MAX, ietMedian})
    ->Unit(benchmark::kMillisecond);

}  // namespace
