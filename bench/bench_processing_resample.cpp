// Resampling: Lanczos3 reduction of a 12-megapixel 24-bit photo to 1000
// pixels wide (one thread and all cores; beside libvips' vips_reduce in the
// same process), and a bicubic enlargement x2 of a 2-megapixel image (beside
// vips_resize with its cubic kernel). Pixels
// are in memory: no decoding is timed. tools/bench_inproc_peers.sh runs ours
// and the peer in alternating rounds. Ours takes a second argument, kept: 0
// makes a new target bitmap every pass (libvips makes a new memory image),
// 1 keeps one; the script runs libvips' process with the C heap told to keep
// freed pages for the second rule. Wall time, with the whole process's
// processor time beside it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "imaging/model/iebitmap.h"
#include "imaging/model/libinit.h"
#include "imaging/routines/resample.h"
#include "platform/core/system.h"
#include "bench/vips_bench_p.h"

namespace {

using namespace ie;

// A photo-like 24-bit image: smooth gradients, edges and some grain.
std::unique_ptr<TIEBitmap> MakePhoto(int32_t w, int32_t h) {
  auto b = std::make_unique<TIEBitmap>();
  b->SetLocation(ieMemory);
  b->SetMinFileSize(int64_t{1} << 40);
  b->Allocate(w, h, ie24RGB);
  std::mt19937 rng(42);
  for (int32_t y = 0; y < h; ++y) {
    auto* row = static_cast<uint8_t*>(b->GetScanLine(y));
    for (int32_t x = 0; x < w; ++x) {
      const double u = static_cast<double>(x) / w, v = static_cast<double>(y) / h;
      const int grain = static_cast<int>(rng() % 17) - 8;
      const int edge = ((x / 97) + (y / 131)) % 2 ? 40 : 0;
      row[3 * x] = static_cast<uint8_t>(
          std::clamp(static_cast<int>(120 + 100 * std::sin(7 * u + 3 * v)) + grain + edge, 0, 255));
      row[3 * x + 1] = static_cast<uint8_t>(std::clamp(static_cast<int>(255 * v) + grain, 0, 255));
      row[3 * x + 2] = static_cast<uint8_t>(std::clamp(static_cast<int>(255 * u) - edge + grain, 0, 255));
    }
  }
  return b;
}

// The pixels of a 24-bit bitmap as packed rows (for the peer).
[[maybe_unused]] std::vector<uint8_t> Packed(TIEBitmap& b) {
  const size_t row = static_cast<size_t>(b.Width()) * 3;
  std::vector<uint8_t> bytes(row * static_cast<size_t>(b.Height()));
  for (int32_t y = 0; y < b.Height(); ++y) std::memcpy(bytes.data() + row * y, b.GetScanLine(y), row);
  return bytes;
}

// Best of the repetitions, the figure the peers script compares with the
// peers' best runs.
double MinOf(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

// Threads: 0 = every core.
void SetThreads(int64_t n) {
  plat::SetPhysicalCoreCountOverride(static_cast<int>(n));
  IEProcessorCoreCache = -1;  // read the override on next use
}

void BM_Lanczos3_12MP_To1000Wide(benchmark::State& state) {
  static auto src = MakePhoto(4000, 3000);
  SetThreads(state.range(0));
  // A new target every pass, as libvips makes one, or one kept.
  TIEBitmap kept;
  for (auto _ : state) {
    TIEBitmap fresh;
    TIEBitmap& dst = state.range(1) ? kept : fresh;
    dst.SetLocation(ieMemory);
    dst.SetMinFileSize(int64_t{1} << 40);
    dst.Allocate(1000, 750, ie24RGB);
    IEResampleBitmap(src.get(), &dst, rfLanczos3);
    benchmark::DoNotOptimize(dst.GetScanLine(0));
  }
  state.counters["threads"] = IEGetProcessorCoreCount();
  state.counters["Mpix/s"] = benchmark::Counter(12.0, benchmark::Counter::kIsIterationInvariantRate);
  SetThreads(0);
}
BENCHMARK(BM_Lanczos3_12MP_To1000Wide)
    ->ArgsProduct({{1, 0}, {0, 1}})
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->ComputeStatistics("min", MinOf);

#ifdef IE_BENCH_VIPS
// The peer of the reduction above: libvips' vips_reduce by 4 x 4 with its
// Lanczos3 kernel (a kernel over every source pixel, as ours; vips_resize
// would box-shrink first), same picture bytes, finished into a memory image
// with its threads set. Argument: threads (1, or 0 for every core).
void BM_Vips_Lanczos3_12MP_To1000Wide(benchmark::State& state) {
  static const std::vector<uint8_t> bytes = Packed(*MakePhoto(4000, 3000));
  ie_bench::VipsTime(state, bytes.data(), 4000, 3000, [](VipsImage* in, VipsImage** out) {
    return vips_reduce(in, out, 4.0, 4.0, "kernel", VIPS_KERNEL_LANCZOS3, nullptr);
  });
}
BENCHMARK(BM_Vips_Lanczos3_12MP_To1000Wide)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
#endif

// A small reduction, where starting the band threads weighs most.
void BM_Lanczos3_VGA_ToThumbnail(benchmark::State& state) {
  static auto src = MakePhoto(640, 480);
  SetThreads(state.range(0));
  TIEBitmap dst;
  dst.SetLocation(ieMemory);
  dst.Allocate(160, 120, ie24RGB);
  for (auto _ : state) {
    IEResampleBitmap(src.get(), &dst, rfLanczos3);
    benchmark::DoNotOptimize(dst.GetScanLine(0));
  }
  state.counters["threads"] = IEGetProcessorCoreCount();
  SetThreads(0);
}
BENCHMARK(BM_Lanczos3_VGA_ToThumbnail)
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->ComputeStatistics("min", MinOf);

// Argument: threads (1, or 0 for every core).
void BM_Bicubic_2MP_Up2x(benchmark::State& state) {
  static auto src = MakePhoto(1632, 1224);
  SetThreads(state.range(0));
  // A new target every pass, as libvips makes one, or one kept.
  TIEBitmap kept;
  for (auto _ : state) {
    TIEBitmap fresh;
    TIEBitmap& dst = state.range(1) ? kept : fresh;
    dst.SetLocation(ieMemory);
    dst.SetMinFileSize(int64_t{1} << 40);
    dst.Allocate(3264, 2448, ie24RGB);
    IEResampleBitmap(src.get(), &dst, rfBicubic);
    benchmark::DoNotOptimize(dst.GetScanLine(0));
  }
  state.counters["threads"] = IEGetProcessorCoreCount();
  SetThreads(0);
}
BENCHMARK(BM_Bicubic_2MP_Up2x)
    ->ArgsProduct({{1, 0}, {0, 1}})
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->ComputeStatistics("min", MinOf);

#ifdef IE_BENCH_VIPS
// The peer of the enlargement: vips_resize by 2 with its cubic kernel, same
// picture bytes, finished into a memory image with its threads set.
void BM_Vips_Bicubic_2MP_Up2x(benchmark::State& state) {
  static const std::vector<uint8_t> bytes = Packed(*MakePhoto(1632, 1224));
  ie_bench::VipsTime(state, bytes.data(), 1632, 1224, [](VipsImage* in, VipsImage** out) {
    return vips_resize(in, out, 2.0, "kernel", VIPS_KERNEL_CUBIC, nullptr);
  });
}
BENCHMARK(BM_Vips_Bicubic_2MP_Up2x)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
#endif

void BM_Lanczos3_2MP_Up2x(benchmark::State& state) {
  static auto src = MakePhoto(1632, 1224);
  SetThreads(state.range(0));
  TIEBitmap dst;
  dst.SetLocation(ieMemory);
  dst.SetMinFileSize(int64_t{1} << 40);
  dst.Allocate(3264, 2448, ie24RGB);
  for (auto _ : state) {
    IEResampleBitmap(src.get(), &dst, rfLanczos3);
    benchmark::DoNotOptimize(dst.GetScanLine(0));
  }
  state.counters["threads"] = IEGetProcessorCoreCount();
  SetThreads(0);
}
BENCHMARK(BM_Lanczos3_2MP_Up2x)
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->ComputeStatistics("min", MinOf);

}  // namespace
