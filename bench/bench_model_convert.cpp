// Pixel-format conversion of a 12-megapixel image (4000 x 3000), against
// QImage::convertToFormat where Qt has the same conversion (grey, 1-bit
// ordered dither). Wall-clock time: Qt spreads its conversions over threads.
#include <benchmark/benchmark.h>

#include <QImage>
#include <cstdint>
#include <cstring>

#include "imaging/model/iebitmap.h"
#include "imaging/processing/routines/pixelhelpers.h"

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

void Convert(benchmark::State& state, TIEBitmap& src, TIEPixelFormat target, TIEDitherMethod dither = ieThreshold) {
  TIEBitmap dst;
  dst.SetLocation(ieMemory);
  dst.Allocate(kW, kH, target);
  dst.SetDefaultDitherMethod(dither);
  for (auto _ : state) {
    dst.CopyAndConvertFormat(&src);
    benchmark::DoNotOptimize(dst.GetScanLine(0));
  }
  state.SetItemsProcessed(state.iterations() * int64_t(kW) * kH);
}

void BM_24ToGray8(benchmark::State& state) { Convert(state, Source24(), ie8g); }
BENCHMARK(BM_24ToGray8)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Qt_24ToGrayscale8(benchmark::State& state) {
  QImage& src = SourceQt();
  for (auto _ : state) {
    QImage g = src.convertToFormat(QImage::Format_Grayscale8);
    benchmark::DoNotOptimize(g.constBits());
  }
  state.SetItemsProcessed(state.iterations() * int64_t(kW) * kH);
}
BENCHMARK(BM_Qt_24ToGrayscale8)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_24To1BitOrdered(benchmark::State& state) { Convert(state, Source24(), ie1g, ieOrdered); }
BENCHMARK(BM_24To1BitOrdered)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Qt_24ToMonoOrdered(benchmark::State& state) {
  QImage& src = SourceQt();
  for (auto _ : state) {
    QImage m = src.convertToFormat(QImage::Format_Mono, Qt::MonoOnly | Qt::OrderedDither);
    benchmark::DoNotOptimize(m.constBits());
  }
  state.SetItemsProcessed(state.iterations() * int64_t(kW) * kH);
}
BENCHMARK(BM_Qt_24ToMonoOrdered)->Unit(benchmark::kMillisecond)->UseRealTime();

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
BENCHMARK(BM_48To24)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_24ToCIELab(benchmark::State& state) { Convert(state, Source24(), ieCIELab); }
BENCHMARK(BM_24ToCIELab)->Unit(benchmark::kMillisecond)->UseRealTime();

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
BENCHMARK(BM_CIELabTo24)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
