// Geometry and filter timings on a 4000 x 3000 (12-megapixel) bitmap in
// memory: a quarter turn of a 24-bit and a 32-bit image (beside QImage and
// libvips), the Gaussian blur with radius 5 (43 taps a pass) of 24-bit and
// 8-bit grey images, and the 24-bit convolutions with 3 x 3 and 5 x 5
// kernels and the unsharp mask (tools/bench_filter_peers.sh times the same
// work in libvips, tools/vips_peer.c).
//
// Two target rules, the argument "kept":
//   kept 0, a new image each pass: the quarter turn makes a new bitmap each
//     pass (as QImage::transformed and a libvips memory image do); the
//     filters, which work in place, first copy the picture into a new
//     bitmap each pass (the copy is timed: work the peer does not do);
//   kept 1, the target kept: the quarter turn writes into the same bitmap
//     every pass, the filters change the picture in place (its pages were
//     touched before the timing). The peers' side of this rule is their
//     process run with the C heap told to keep freed blocks and their
//     pages (GLIBC_TUNABLES=glibc.malloc.mmap_max=0:
//     glibc.malloc.trim_threshold=..., set by the scripts), after a pass
//     before the timing.
// Times are wall time, with the whole process's processor time beside them.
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

// A quarter turn counter-clockwise of the 24- or 32-bit picture into a
// bitmap in memory. Arguments: threads (1, or 0 for every core), kept (0: a
// new bitmap every pass, as QImage::transformed and libvips make a new
// image; 1: the same bitmap every pass).
void Rotate90(benchmark::State& state, TIEPixelFormat pf) {
  auto src = Make(pf);
  SetThreads(state.range(0));
  TIEBitmap kept;
  KeepInMemory(kept);
  for (auto _ : state) {
    TIEBitmap fresh;
    KeepInMemory(fresh);
    TIEBitmap& dst = state.range(1) ? kept : fresh;
    if (pf == ie24RGB)
      IERotate90CCW24(src.get(), &dst);
    else
      IERotateAnyFormat(src.get(), &dst, 0, 90, nullptr, nullptr);
    benchmark::DoNotOptimize(dst.GetScanLine(0));
  }
  SetThreads(0);
  state.SetItemsProcessed(state.iterations() * int64_t{kW} * kH);
}
void BM_Rotate90_24(benchmark::State& state) { Rotate90(state, ie24RGB); }
void BM_Rotate90_32(benchmark::State& state) { Rotate90(state, ie32RGB); }
void TurnArgs(benchmark::internal::Benchmark* b) {
  b->ArgsProduct({{1, 0}, {0, 1}})->ArgNames({"threads", "kept"})->Unit(benchmark::kMillisecond);
  b->MeasureProcessCPUTime()->UseRealTime();
}
BENCHMARK(BM_Rotate90_24)->Apply(TurnArgs);
BENCHMARK(BM_Rotate90_32)->Apply(TurnArgs);

// The peers of the same turn, same picture bytes, result in memory:
// QImage::transformed (RGB888 or RGB32, a quarter turn: Qt's rotation by
// tiles, on the calling thread only: QImage has no threads for it) and
// libvips' vips_rot D270 (its counter-clockwise quarter turn) evaluated into
// a memory image with its threads set. Both make a new image every pass;
// their "target kept" rule is the process's (see the head of the file).
void QtRotate90(benchmark::State& state, TIEPixelFormat pf) {
  auto src = Make(pf);
  const int32_t bytes = pf == ie24RGB ? 3 : 4;
  QImage q(kW, kH, pf == ie24RGB ? QImage::Format_RGB888 : QImage::Format_RGB32);
  for (int32_t y = 0; y < kH; ++y) std::memcpy(q.scanLine(y), src->GetScanLine(y), size_t{kW} * bytes);
  for (auto _ : state) {
    QImage t = q.transformed(QTransform().rotate(-90));
    benchmark::DoNotOptimize(t.constBits());
  }
  state.SetItemsProcessed(state.iterations() * int64_t{kW} * kH);
}
void BM_Qt_Rotate90_24(benchmark::State& state) { QtRotate90(state, ie24RGB); }
void BM_Qt_Rotate90_32(benchmark::State& state) { QtRotate90(state, ie32RGB); }
BENCHMARK(BM_Qt_Rotate90_24)->Arg(1)->ArgName("threads")->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_Qt_Rotate90_32)->Arg(1)->ArgName("threads")->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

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
BENCHMARK(BM_Vips_Rotate90_24)->Arg(1)->Arg(0)->ArgName("threads")->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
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


// The bitmap a filter works on in a pass: the picture itself (kept), or a
// new bitmap the picture is copied into (timed).
class FilterTarget {
 public:
  FilterTarget(TIEPixelFormat pf, bool Kept) : src_(Make(pf)), kept_(Kept) {}
  TIEBitmap* Next() {
    if (kept_) return src_.get();
    fresh_ = std::make_unique<TIEBitmap>();
    KeepInMemory(*fresh_);
    fresh_->Allocate(kW, kH, src_->PixelFormat());
    const size_t row = size_t{kW} * IEBitsPerPixel[src_->PixelFormat()] / 8;
    for (int32_t y = 0; y < kH; ++y) std::memcpy(fresh_->GetScanLine(y), src_->GetScanLine(y), row);
    return fresh_.get();
  }

 private:
  std::unique_ptr<TIEBitmap> src_, fresh_;
  bool kept_;
};

// Arguments: bits per pixel (24 or 8), threads (1, or 0 for every core),
// kept (see the head of the file).
void BM_GaussianBlur5(benchmark::State& state) {
  const TIEPixelFormat pf = state.range(0) == 24 ? ie24RGB : ie8g;
  FilterTarget t(pf, state.range(2) != 0);
  SetThreads(state.range(1));
  for (auto _ : state) {
    TIEBitmap* b = t.Next();
    IEGaussianBlur(b, 5, nullptr, nullptr);
    benchmark::DoNotOptimize(b->GetScanLine(0));
  }
  SetThreads(0);
  state.SetItemsProcessed(state.iterations() * int64_t{kW} * kH);
}
BENCHMARK(BM_GaussianBlur5)
    ->ArgsProduct({{24, 8}, {1, 4, 0}, {0, 1}})
    ->ArgNames({"bits", "threads", "kept"})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

// Arguments: kernel size (3 or 5), threads, kept. The kernels are the binomial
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
  FilterTarget t(ie24RGB, state.range(2) != 0);
  SetThreads(state.range(1));
  for (auto _ : state) {
    TIEBitmap* b = t.Next();
    IEConvolve(b, kernel, k, k, 1 / sum, 0, 0, kW, kH, nullptr, nullptr);
    benchmark::DoNotOptimize(b->GetScanLine(0));
  }
  SetThreads(0);
  state.SetItemsProcessed(state.iterations() * int64_t{kW} * kH);
}
BENCHMARK(BM_Convolve)
    ->ArgsProduct({{3, 5}, {1, 4}, {0, 1}})
    ->ArgNames({"k", "threads", "kept"})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

// Unsharp mask with sigma 2, amount 1 and threshold 0 (every pixel), 24-bit.
// Arguments: threads, kept.
void BM_UnsharpMask(benchmark::State& state) {
  FilterTarget t(ie24RGB, state.range(1) != 0);
  SetThreads(state.range(0));
  for (auto _ : state) {
    TIEBitmap* b = t.Next();
    IEApplyUnsharpMask(b, 0, 0, kW, kH, 2, 1, 0, nullptr, nullptr);
    benchmark::DoNotOptimize(b->GetScanLine(0));
  }
  SetThreads(0);
  state.SetItemsProcessed(state.iterations() * int64_t{kW} * kH);
}
BENCHMARK(BM_UnsharpMask)
    ->ArgsProduct({{1, 4}, {0, 1}})
    ->ArgNames({"threads", "kept"})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
