// Distortion, perspective, reflection and relief timings on a 4000 x 3000
// (12-megapixel) picture in memory (IE_BENCH_PPM: a photo of that size, see
// bench/photo12_p.h). Each effect runs its worker over the whole picture;
// the morph frames and the perspective drawing draw one full-size frame.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "bench/photo12_p.h"
#include "imaging/routines/distort.h"
#include "imaging/routines/projectdraw.h"

using namespace ie;
using iebench::kPhotoH;
using iebench::kPhotoW;

namespace {

// Times each effect on a copy of one shared photo. Photo builds the picture on its first call and
// keeps it to the end of the process; Run copies it into a working bitmap before each pass with
// the clock stopped, so no pass starts from the output of the one before. The perspective and
// projection cases also read the shared photo as their source while they draw into the copy, so
// nothing may write to it.
TIEBitmap* Photo() {
  static const std::unique_ptr<TIEBitmap> photo = iebench::MakePhoto12();
  return photo.get();
}

// Both settings are made while the bitmap is still empty, so they are in place when Run's first
// Assign brings in the pixels.
std::unique_ptr<TIEBitmap> InMemory() {
  auto b = std::make_unique<TIEBitmap>();
  b->SetMinFileSize(INT64_MAX);
  b->SetLocation(ieMemory);
  return b;
}

// One working bitmap serves the whole run and is only refilled. Items are pixels, 12,000,000 a
// pass, so a pass of 24 ms shows as 500 million a second.
template <class Fn>
void Run(benchmark::State& state, Fn&& fn) {
  auto work = InMemory();
  for (auto _ : state) {
    state.PauseTiming();
    work->Assign(Photo());
    state.ResumeTiming();
    fn(work.get());
    benchmark::DoNotOptimize(work->GetScanLine(0));
  }
  state.SetItemsProcessed(state.iterations() * int64_t{kPhotoW} * kPhotoH);
}

void BM_Lens(benchmark::State& state) {
  // The lens over the whole picture: every pixel inside the ellipse refracts.
  Run(state, [](TIEBitmap* b) { IEApplyLens(b, kPhotoW / 2, kPhotoH / 2, kPhotoW, kPhotoH, 1.7, nullptr, nullptr); });
}
void BM_Wave(benchmark::State& state) {
  Run(state, [](TIEBitmap* b) { IEApplyWave(b, 10, 10, 0, false, nullptr, nullptr); });
}
// Differs from BM_Wave in the two numbers (1, 40 against 10, 10) as well as the flag, so the gap
// between their times is not the cost of the flag alone.
void BM_WaveReflective(benchmark::State& state) {
  Run(state, [](TIEBitmap* b) { IEApplyWave(b, 1, 40, 0, true, nullptr, nullptr); });
}
void BM_RadialStretch(benchmark::State& state) {
  Run(state, [](TIEBitmap* b) {
    IEApplyRadialStretch(b, {0.02, -0.05, 0, 1.01}, {0.02, -0.05, 0, 1}, {0.02, -0.05, 0, 0.99}, nullptr, nullptr);
  });
}
void BM_PerspectiveDraw(benchmark::State& state) {
  Run(state, [](TIEBitmap* b) {
    IEPerspectiveDraw(Photo(), b, 300, 200, 3700, 500, 3900, 2900, 100, 2700, -1, -1, true, 255);
  });
}
void BM_ProjectDrawWithMirror(benchmark::State& state) {
  Run(state, [](TIEBitmap* b) {
    TIEQuadCoords q;
    IEProjectDraw(Photo(), b, kPhotoW / 2, kPhotoH / 3, kPhotoW / 2, kPhotoH / 2, 0, 0, 2000, 10, 25, 0, 200, q, 2,
                  true, 255);
  });
}
void BM_Reflection(benchmark::State& state) {
  Run(state, [](TIEBitmap* b) { IEApplyReflection(b, 0, 255, 60, nullptr, nullptr); });
}
void BM_BumpMap(benchmark::State& state) {
  Run(state, [](TIEBitmap* b) {
    TProgressRec pr;
    IEApplyBumpMap(b, kPhotoW / 3, kPhotoH / 3, 0, 0, kPhotoW, kPhotoH, TRGB{255, 255, 255}, 40, kPhotoH, kPhotoW, pr);
  });
}
void BM_PaintMark(benchmark::State& state) {
  Run(state, [](TIEBitmap* b) { IEPaintMark(b, 0, 0, kPhotoW, kPhotoH, TRGB{0, 0, 255}, 3, nullptr, nullptr); });
}
void BM_MorphFrame(benchmark::State& state) {
  const TIEMorphLine from[2] = {{1000, 800, 3000, 900}, {1200, 2200, 2800, 2100}};
  const TIEMorphLine to[2] = {{1100, 700, 3100, 1000}, {1000, 2300, 2900, 2000}};
  Run(state, [&](TIEBitmap* b) {
    // The result lands in frames, not in b, so it needs its own DoNotOptimize. The vector ends
    // with the lambda, which puts freeing the frames into the measured time.
    std::vector<std::unique_ptr<TIEBitmap>> frames;
    IECreateMorphFrames(b, from, to, frames, 2, 2);
    benchmark::DoNotOptimize(frames.data());
  });
}

}  // namespace

BENCHMARK(BM_Lens)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Wave)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WaveReflective)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RadialStretch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PerspectiveDraw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProjectDrawWithMirror)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Reflection)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BumpMap)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaintMark)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MorphFrame)->Unit(benchmark::kMillisecond);

// Defines main, so this file can't be linked with another that does so.
BENCHMARK_MAIN();
