// Pixel-format conversion of a 12-megapixel image (4000 x 3000), against
// QImage::convertToFormat where Qt has the same conversion (grey, 24 <-> 32
// bits, 1-bit ordered dither). Wall-clock time, with the whole process's
// processor time beside it. The first argument, where there is one, is the
// number of threads (0: every core) for ours and for Qt's global thread
// pool, over which Qt spreads its conversions. CIELab to 24-bit runs beside
// libvips in the same process (bench/vips_bench_p.h).
//
// Two target rules, the second argument "kept" of ours:
//   kept 0, a new image each pass: ours converts into a new bitmap every
//     pass, as QImage::convertToFormat and a libvips memory image make a
//     new image (ours takes blocks of 4 MB and more in huge pages, the
//     peers' C heap in 4 KB pages);
//   kept 1, the target kept: ours converts into the same bitmap every pass.
//     The peers still make a new image; their side of this rule is their
//     process run with the C heap told to keep freed blocks and their pages
//     (GLIBC_TUNABLES=glibc.malloc.mmap_max=0:glibc.malloc.trim_threshold=...,
//     set by the scripts), after a pass before the timing.
#include <benchmark/benchmark.h>

#include <QImage>
#include <QThreadPool>
#include <cstdint>
#include <cstring>
#include <vector>

#include "imaging/model/iebitmap.h"
#include "imaging/model/libinit.h"
#include "imaging/routines/pixelhelpers.h"
#include "platform/core/system.h"
#include "bench/vips_bench_p.h"

namespace {

using namespace ie;

constexpr int32_t kW = 4000, kH = 3000;

// A smooth colour picture with some noise, so that no conversion meets only
// one value.
uint8_t Sample(int32_t x, int32_t y, int c) {
  return static_cast<uint8_t>((x * (c + 1) + y * (3 - c) + ((x * 7919 + y * 104729) >> (4 + c))) & 0xFF);
}

void FillPicture(TIEBitmap& b) {
  for (int32_t y = 0; y < kH; ++y) {
    auto* row = static_cast<uint8_t*>(b.GetScanLine(y));
    for (int32_t x = 0; x < kW; ++x)
      for (int c = 0; c < 3; ++c) row[x * 3 + c] = Sample(x, y, c);
  }
}

TIEBitmap& Source24() {
  static TIEBitmap* b = [] {
    auto* s = new TIEBitmap;
    s->SetLocation(ieMemory);
    s->Allocate(kW, kH, ie24RGB);
    FillPicture(*s);
    return s;
  }();
  return *b;
}

QImage& SourceQt() {
  static QImage* q = [] {
    auto* img = new QImage(kW, kH, QImage::Format_BGR888);
    for (int32_t y = 0; y < kH; ++y) {
      uint8_t* row = img->scanLine(y);
      for (int32_t x = 0; x < kW; ++x)
        for (int c = 0; c < 3; ++c) row[x * 3 + c] = Sample(x, y, c);
    }
    return img;
  }();
  return *q;
}

// Threads for ours and for Qt's pool: n, or every core for 0.
void SetThreads(int64_t n) {
  plat::SetPhysicalCoreCountOverride(static_cast<int>(n));
  IEProcessorCoreCache = -1;  // read the override on next use
  QThreadPool::globalInstance()->setMaxThreadCount(n > 0 ? static_cast<int>(n) : QThread::idealThreadCount());
}

// The thread count from the benchmark's argument (when it has one), reset
// to every core at the end of the run.
struct Threads {
  explicit Threads(const benchmark::State& state) {
    if (state.range(0) >= 0) SetThreads(state.range(0));
  }
  ~Threads() { SetThreads(0); }
};

void Convert(benchmark::State& state, TIEBitmap& src, TIEPixelFormat target, TIEDitherMethod dither = ieThreshold) {
  const Threads threads(state);
  // A new target every pass, as the peers make one, or one kept target.
  const bool keep = state.range(1) != 0;
  TIEBitmap kept;
  for (auto _ : state) {
    TIEBitmap fresh;
    TIEBitmap& dst = keep ? kept : fresh;
    dst.SetLocation(ieMemory);
    dst.SetMinFileSize(INT64_MAX);
    dst.Allocate(kW, kH, target);
    dst.SetDefaultDitherMethod(dither);
    dst.CopyAndConvertFormat(&src);
    benchmark::DoNotOptimize(dst.GetScanLine(0));
  }
  state.SetItemsProcessed(state.iterations() * int64_t(kW) * kH);
}

void ConvertQt(benchmark::State& state, const QImage& src, QImage::Format target,
               Qt::ImageConversionFlags flags = Qt::AutoColor) {
  const Threads threads(state);
  for (auto _ : state) {
    QImage g = src.convertToFormat(target, flags);
    benchmark::DoNotOptimize(g.constBits());
  }
  state.SetItemsProcessed(state.iterations() * int64_t(kW) * kH);
}

TIEBitmap& Source32() {
  static TIEBitmap* b = [] {
    auto* s = new TIEBitmap;
    s->SetLocation(ieMemory);
    s->Allocate(kW, kH, ie32RGB);
    s->CopyAndConvertFormat(&Source24());
    return s;
  }();
  return *b;
}

// 1 thread and every core; ours also a new target each pass and the
// target kept.
void ThreadArgs(benchmark::internal::Benchmark* b) {
  b->ArgsProduct({{1, 0}, {0, 1}})->ArgNames({"threads", "kept"});
  b->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
}
void PeerThreadArgs(benchmark::internal::Benchmark* b) {
  b->Arg(1)->Arg(0)->ArgName("threads")->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
}

void BM_24ToGray8(benchmark::State& state) { Convert(state, Source24(), ie8g); }
BENCHMARK(BM_24ToGray8)->Apply(ThreadArgs);

void BM_Qt_24ToGrayscale8(benchmark::State& state) { ConvertQt(state, SourceQt(), QImage::Format_Grayscale8); }
BENCHMARK(BM_Qt_24ToGrayscale8)->Apply(PeerThreadArgs);

void BM_24To32(benchmark::State& state) { Convert(state, Source24(), ie32RGB); }
BENCHMARK(BM_24To32)->Apply(ThreadArgs);

void BM_Qt_BGR888ToRGB32(benchmark::State& state) { ConvertQt(state, SourceQt(), QImage::Format_RGB32); }
BENCHMARK(BM_Qt_BGR888ToRGB32)->Apply(PeerThreadArgs);

void BM_32To24(benchmark::State& state) { Convert(state, Source32(), ie24RGB); }
BENCHMARK(BM_32To24)->Apply(ThreadArgs);

void BM_Qt_RGB32ToBGR888(benchmark::State& state) {
  static const QImage src = SourceQt().convertToFormat(QImage::Format_RGB32);
  ConvertQt(state, src, QImage::Format_BGR888);
}
BENCHMARK(BM_Qt_RGB32ToBGR888)->Apply(PeerThreadArgs);

void BM_24To1BitOrdered(benchmark::State& state) { Convert(state, Source24(), ie1g, ieOrdered); }
BENCHMARK(BM_24To1BitOrdered)->Args({-1, 0})->Unit(benchmark::kMillisecond)->UseRealTime();

// The 1-bit picture back to 24 bits (a bit read per pixel).
void BM_1BitTo24(benchmark::State& state) {
  static TIEBitmap* mono = [] {
    auto* m = new TIEBitmap;
    m->SetLocation(ieMemory);
    m->Allocate(kW, kH, ie1g);
    m->SetDefaultDitherMethod(ieOrdered);
    m->CopyAndConvertFormat(&Source24());
    return m;
  }();
  Convert(state, *mono, ie24RGB);
}
BENCHMARK(BM_1BitTo24)->Args({-1, 0})->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Qt_24ToMonoOrdered(benchmark::State& state) {
  QImage& src = SourceQt();
  for (auto _ : state) {
    QImage m = src.convertToFormat(QImage::Format_Mono, Qt::MonoOnly | Qt::OrderedDither);
    benchmark::DoNotOptimize(m.constBits());
  }
  state.SetItemsProcessed(state.iterations() * int64_t(kW) * kH);
}
BENCHMARK(BM_Qt_24ToMonoOrdered)->Arg(-1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_48To24(benchmark::State& state) {
  static TIEBitmap* deep = [] {
    auto* d = new TIEBitmap;
    d->SetLocation(ieMemory);
    d->Allocate(kW, kH, ie48RGB);
    d->CopyAndConvertFormat(&Source24());
    return d;
  }();
  Convert(state, *deep, ie24RGB);
}
BENCHMARK(BM_48To24)->Apply(ThreadArgs);

void BM_24ToCIELab(benchmark::State& state) { Convert(state, Source24(), ieCIELab); }
BENCHMARK(BM_24ToCIELab)->Apply(ThreadArgs);

void BM_CIELabTo24(benchmark::State& state) {
  static TIEBitmap* lab = [] {
    auto* l = new TIEBitmap;
    l->SetLocation(ieMemory);
    l->Allocate(kW, kH, ieCIELab);
    l->CopyAndConvertFormat(&Source24());
    return l;
  }();
  Convert(state, *lab, ie24RGB);
}
BENCHMARK(BM_CIELabTo24)->Apply(ThreadArgs);

#ifdef IE_BENCH_VIPS
// The peers of BM_CIELabTo24 in the same process: the same colour picture
// made CIELab by libvips outside the timing, then back to 8-bit sRGB,
// finished into a memory image with libvips' threads set (1, or 0 for every
// core). "packed" is its table-driven path from packed LabQ (vips_LabQ2sRGB);
// "float" is vips_colourspace from float CIELab: it reads 12 bytes a pixel
// where ours reads 3, so the scripts compare with the packed path only.
void VipsLabTo24(benchmark::State& state, bool Packed) {
  if (!ie_bench::VipsStart()) return state.SkipWithError("libvips");
  static std::vector<uint8_t> rgb = [] {
    std::vector<uint8_t> v(size_t{kW} * kH * 3);
    for (int32_t y = 0; y < kH; ++y)
      for (int32_t x = 0; x < kW; ++x)
        for (int c = 0; c < 3; ++c) v[(size_t{kW} * y + x) * 3 + (2 - c)] = Sample(x, y, c);
    return v;
  }();
  VipsImage* in = ie_bench::VipsWrap(rgb.data(), kW, kH, 3);
  VipsImage* lab = nullptr;
  if (vips_colourspace(in, &lab, VIPS_INTERPRETATION_LAB, nullptr) != 0) return state.SkipWithError("vips");
  g_object_unref(in);
  if (Packed) {
    VipsImage* labq = nullptr;
    if (vips_Lab2LabQ(lab, &labq, nullptr) != 0) return state.SkipWithError("vips");
    g_object_unref(lab);
    lab = labq;
  }
  VipsImage* source = ie_bench::VipsFinish(lab);
  if (!source) return state.SkipWithError("vips");
  ie_bench::VipsThreads(state.range(0));
  for (auto _ : state) {
    VipsImage* out = nullptr;
    const int rc = Packed ? vips_LabQ2sRGB(source, &out, nullptr)
                          : vips_colourspace(source, &out, VIPS_INTERPRETATION_sRGB, nullptr);
    if (rc != 0) return state.SkipWithError("vips");
    VipsImage* mem = ie_bench::VipsFinish(out);
    if (!mem) return state.SkipWithError("vips");
    benchmark::DoNotOptimize(VIPS_IMAGE_ADDR(mem, 0, 0));
    g_object_unref(mem);
  }
  g_object_unref(source);
  state.SetItemsProcessed(state.iterations() * int64_t(kW) * kH);
}
void BM_Vips_PackedLabTo24(benchmark::State& state) { VipsLabTo24(state, true); }
BENCHMARK(BM_Vips_PackedLabTo24)->Apply(PeerThreadArgs);
void BM_Vips_FloatLabTo24(benchmark::State& state) { VipsLabTo24(state, false); }
BENCHMARK(BM_Vips_FloatLabTo24)->Apply(PeerThreadArgs);
#endif

}  // namespace
