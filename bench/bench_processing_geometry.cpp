// Geometry and filter timings on a 4000 x 3000 (12-megapixel) bitmap in
// memory: a quarter turn of a 24-bit image (beside QImage and libvips), the Gaussian blur with radius 5
// (43 taps a pass) of 24-bit and 8-bit grey images, and the 24-bit
// convolutions with 3 x 3 and 5 x 5 kernels and the unsharp mask
// (tools/bench_filter_peers.sh times the same work in libvips).
#include <benchmark/benchmark.h>

#include <QImage>
#include <QTransform>
#include <cstring>
#include <memory>
#include <vector>

#include "imaging/model/iebitmap.h"
#include "imaging/model/libinit.h"
#include "imaging/routines/blur.h"
#include "imaging/routines/convolve.h"
#include "imaging/routines/edges.h"
#include "imaging/routines/rotate.h"
#include "platform/core/system.h"
#include "bench/vips_bench_p.h"

using namespace ie;

namespace {

constexpr int32_t kW = 4000;
constexpr int32_t kH = 3000;

// A bitmap that stays in memory whatever the machine has.
void KeepInMemory(TIEBitmap& b) {
  b.SetMinFileSize(INT64_MAX);
  b.SetLocation(ieMemory);
}

std::unique_ptr<TIEBitmap> Make(TIEPixelFormat pf) {
  auto b = std::make_unique<TIEBitmap>();
  KeepInMemory(*b);
  b->Allocate(kW, kH, pf);
  const int32_t bytes = IEBitsPerPixel[pf] / 8;
  for (int32_t y = 0; y < kH; ++y) {
    auto* row = static_cast<uint8_t*>(b->GetScanLine(y));
    for (int64_t i = 0; i < int64_t{kW} * bytes; ++i) row[i] = static_cast<uint8_t>(i * 7 + y * 13);
  }
  return b;
}

// Threads: 0 = every core.
void SetThreads(int64_t n) {
  plat::SetPhysicalCoreCountOverride(static_cast<int>(n));
  IEProcessorCoreCache = -1;  // read the override on next use
}

// A quarter turn counter-clockwise of the 24-bit picture into a bitmap in
// memory. Argument: threads (1, or 0 for every core).
void BM_Rotate90_24(benchmark::State& state) {
  auto src = Make(ie24RGB);
  SetThreads(state.range(0));
  // A new target every pass, as QImage::transformed and libvips make one.
  for (auto _ : state) {
    TIEBitmap dst;
    KeepInMemory(dst);
    IERotate90CCW24(src.get(), &dst);
    benchmark::DoNotOptimize(dst.GetScanLine(0));
  }
  SetThreads(0);
  state.SetItemsProcessed(state.iterations() * int64_t{kW} * kH);
}
BENCHMARK(BM_Rotate90_24)->Arg(1)->Arg(0)->ArgName("threads")->Unit(benchmark::kMillisecond)->UseRealTime();

// The peers of the same turn, same picture bytes, result in memory:
// QImage::transformed (RGB888, a quarter turn: Qt's rotation by rows of
// tiles, on the calling thread only) and libvips' vips_rot D270 (its
// counter-clockwise quarter turn) evaluated into a memory image with its
// threads set.
void BM_Qt_Rotate90_24(benchmark::State& state) {
  auto src = Make(ie24RGB);
  QImage q(kW, kH, QImage::Format_RGB888);
  for (int32_t y = 0; y < kH; ++y) std::memcpy(q.scanLine(y), src->GetScanLine(y), size_t{kW} * 3);
  for (auto _ : state) {
    QImage t = q.transformed(QTransform().rotate(-90));
    benchmark::DoNotOptimize(t.constBits());
  }
  state.SetItemsProcessed(state.iterations() * int64_t{kW} * kH);
}
BENCHMARK(BM_Qt_Rotate90_24)->Arg(1)->ArgName("threads")->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef IE_BENCH_VIPS
void BM_Vips_Rotate90_24(benchmark::State& state) {
  auto src = Make(ie24RGB);
  std::vector<uint8_t> bytes(size_t{kW} * kH * 3);
  for (int32_t y = 0; y < kH; ++y)
    std::memcpy(bytes.data() + size_t{kW} * 3 * y, src->GetScanLine(y), size_t{kW} * 3);
  ie_bench::VipsTime(state, bytes.data(), kW, kH,
                     [](VipsImage* in, VipsImage** out) { return vips_rot(in, out, VIPS_ANGLE_D270, nullptr); });
  state.SetItemsProcessed(state.iterations() * int64_t{kW} * kH);
}
BENCHMARK(BM_Vips_Rotate90_24)->Arg(1)->Arg(0)->ArgName("threads")->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

// The in-place entry the image model uses for EXIF orientation.
void BM_RotateBitmap90_24(benchmark::State& state) {
  auto b = Make(ie24RGB);
  double angle = 90;
  for (auto _ : state) {
    IERotateBitmap(b.get(), false, nullptr, angle, TRGB{}, nullptr);
    angle = -angle;
    benchmark::DoNotOptimize(b->GetScanLine(0));
  }
  state.SetItemsProcessed(state.iterations() * int64_t{kW} * kH);
}
BENCHMARK(BM_RotateBitmap90_24)->Unit(benchmark::kMillisecond);


// Arguments: bits per pixel (24 or 8), threads (1, or 0 for every core).
void BM_GaussianBlur5(benchmark::State& state) {
  const TIEPixelFormat pf = state.range(0) == 24 ? ie24RGB : ie8g;
  auto b = Make(pf);
  SetThreads(state.range(1));
  for (auto _ : state) {
    IEGaussianBlur(b.get(), 5, nullptr, nullptr);
    benchmark::DoNotOptimize(b->GetScanLine(0));
  }
  SetThreads(0);
  state.SetItemsProcessed(state.iterations() * int64_t{kW} * kH);
}
BENCHMARK(BM_GaussianBlur5)
    ->ArgsProduct({{24, 8}, {1, 4, 0}})
    ->ArgNames({"bits", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Arguments: kernel size (3 or 5), threads. The kernels are the binomial
// ones, [1 2 1] and [1 4 6 4 1] times their transposes, with factor 1/16 and
// 1/256: integer weights, as a peer's integer path can take them too.
void BM_Convolve(benchmark::State& state) {
  const int32_t k = static_cast<int32_t>(state.range(0));
  const std::vector<double> taps = k == 3 ? std::vector<double>{1, 2, 1} : std::vector<double>{1, 4, 6, 4, 1};
  std::vector<double> kernel;
  double sum = 0;
  for (double a : taps)
    for (double b : taps) {
      kernel.push_back(a * b);
      sum += a * b;
    }
  auto b = Make(ie24RGB);
  SetThreads(state.range(1));
  for (auto _ : state) {
    IEConvolve(b.get(), kernel, k, k, 1 / sum, 0, 0, kW, kH, nullptr, nullptr);
    benchmark::DoNotOptimize(b->GetScanLine(0));
  }
  SetThreads(0);
  state.SetItemsProcessed(state.iterations() * int64_t{kW} * kH);
}
BENCHMARK(BM_Convolve)
    ->ArgsProduct({{3, 5}, {1, 4}})
    ->ArgNames({"k", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Unsharp mask with sigma 2, amount 1 and threshold 0 (every pixel), 24-bit.
void BM_UnsharpMask(benchmark::State& state) {
  auto b = Make(ie24RGB);
  SetThreads(state.range(0));
  for (auto _ : state) {
    IEApplyUnsharpMask(b.get(), 0, 0, kW, kH, 2, 1, 0, nullptr, nullptr);
    benchmark::DoNotOptimize(b->GetScanLine(0));
  }
  SetThreads(0);
  state.SetItemsProcessed(state.iterations() * int64_t{kW} * kH);
}
BENCHMARK(BM_UnsharpMask)->Arg(1)->Arg(4)->ArgName("threads")->Unit(benchmark::kMillisecond)->UseRealTime();

// The same on a new bitmap every pass that the picture is first copied
// into (timed): the page faults of a fresh block, which a peer that makes
// a new result image meets, fall on ours too, with a copy on top.
void BM_UnsharpMaskOnACopy(benchmark::State& state) {
  auto src = Make(ie24RGB);
  SetThreads(state.range(0));
  for (auto _ : state) {
    TIEBitmap b;
    KeepInMemory(b);
    b.Allocate(kW, kH, ie24RGB);
    for (int32_t y = 0; y < kH; ++y) std::memcpy(b.GetScanLine(y), src->GetScanLine(y), size_t{kW} * 3);
    IEApplyUnsharpMask(&b, 0, 0, kW, kH, 2, 1, 0, nullptr, nullptr);
    benchmark::DoNotOptimize(b.GetScanLine(0));
  }
  SetThreads(0);
  state.SetItemsProcessed(state.iterations() * int64_t{kW} * kH);
}
BENCHMARK(BM_UnsharpMaskOnACopy)->Arg(1)->Arg(4)->ArgName("threads")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
