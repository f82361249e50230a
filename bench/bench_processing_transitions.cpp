// One transition frame at 1920 x 1080: every effect at 50 per cent after its
// first frame (BM_TransitionFrame/<effect value>), which shows the costliest
// ones, and a cube rotation on its own (BM_CostliestFrame: the cube rotation
// from the left, two halftone stretches of the whole frame and the shading
// in one pass; goal under 8 ms). Rows run on the thread pool: set
// IE_CORE_COUNT=1 for the figures of one thread.
// A frame is what each tick of an animated run draws.
#include <benchmark/benchmark.h>

#include <memory>

#include "imaging/model/iebitmap.h"
#include "imaging/processing/transitionengine.h"
#include "platform/graphics/bitmap.h"

using namespace ie;

namespace {

constexpr int32_t kW = 1920, kH = 1080;

std::unique_ptr<TBitmap> Picture(bool target) {
  auto b = std::make_unique<TBitmap>(kW, kH, pf24bit);
  for (int32_t y = 0; y < kH; ++y) {
    uint8_t* row = b->ScanLine(y);
    for (int32_t x = 0; x < kW; ++x) {
      uint8_t* p = row + 3 * x;
      p[0] = static_cast<uint8_t>(target ? (x / 64 + y / 64) * 40 : x);
      p[1] = static_cast<uint8_t>(target ? 255 - y : y);
      p[2] = static_cast<uint8_t>(target ? x ^ y : x + y);
    }
  }
  return b;
}

void Frame(benchmark::State& state, int32_t effect) {
  static const std::unique_ptr<TBitmap> src = Picture(false), tgt = Picture(true);
  TIEBitmap full;
  full.CopyFromTBitmap(src.get());
  TIETransitionEngine e(nullptr);
  e.SetTransition(static_cast<TIETransitionType>(effect));
  e.SetFullImage(&full);
  e.SetStartRect(TRect{0, 0, kW, kH});
  e.SetEndRect(TRect{480, 270, 1440, 810});
  TBitmap out;
  for (auto _ : state) {
    state.PauseTiming();
    e.PrepareBitmap(src.get(), tgt.get());
    e.CreateBitmap(0, &out);
    state.ResumeTiming();
    e.CreateBitmap(50, &out);
    benchmark::DoNotOptimize(out.ScanLine(0));
  }
}

void BM_TransitionFrame(benchmark::State& state) { Frame(state, static_cast<int32_t>(state.range(0))); }
BENCHMARK(BM_TransitionFrame)->DenseRange(1, 227)->Unit(benchmark::kMillisecond);

void BM_CostliestFrame(benchmark::State& state) { Frame(state, 215); }
BENCHMARK(BM_CostliestFrame)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
