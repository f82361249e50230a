// Drawing layer timings on a 4000 x 3000 32-bit bitmap: FillRect, BitBlt
// (plain copy, an overlapping self-copy, and XOR) and StretchBlt (shrink,
// mirror, halftone).
#include <benchmark/benchmark.h>

#include "platform/graphics/bitmap.h"
#include "platform/graphics/blit.h"
#include "platform/graphics/canvas.h"

using namespace plat;

namespace {

constexpr int kW = 4000;
constexpr int kH = 3000;

std::unique_ptr<TBitmap> Make(TColor c) {
  auto b = std::make_unique<TBitmap>(kW, kH, pf32bit);
  b->Canvas()->Brush()->SetColor(c);
  b->Canvas()->FillRect(Rect(0, 0, kW, kH));
  return b;
}

void SetPixelsProcessed(benchmark::State& state, int64_t pixels) {
  state.SetItemsProcessed(state.iterations() * pixels);
  state.SetBytesProcessed(state.iterations() * pixels * 4);
}

void BM_FillRect(benchmark::State& state) {
  auto b = Make(clWhite);
  TCanvas* c = b->Canvas();
  int i = 0;
  for (auto _ : state) {
    c->Brush()->SetColor((i++ & 1) ? clRed : clBlue);
    c->FillRect(Rect(0, 0, kW, kH));
    benchmark::DoNotOptimize(b->Bits());
  }
  SetPixelsProcessed(state, int64_t{kW} * kH);
}
BENCHMARK(BM_FillRect)->Unit(benchmark::kMillisecond);

void BM_FillRectHatch(benchmark::State& state) {
  auto b = Make(clWhite);
  TCanvas* c = b->Canvas();
  c->Brush()->SetColor(clRed);
  c->Brush()->SetStyle(bsDiagCross);
  for (auto _ : state) {
    c->FillRect(Rect(0, 0, kW, kH));
    benchmark::DoNotOptimize(b->Bits());
  }
  SetPixelsProcessed(state, int64_t{kW} * kH);
}
BENCHMARK(BM_FillRectHatch)->Unit(benchmark::kMillisecond);

void BM_BitBltCopy(benchmark::State& state) {
  auto src = Make(clRed), dst = Make(clWhite);
  for (auto _ : state) {
    BitBlt(dst->Canvas(), 0, 0, kW, kH, src->Canvas(), 0, 0, SRCCOPY);
    benchmark::DoNotOptimize(dst->Bits());
  }
  SetPixelsProcessed(state, int64_t{kW} * kH);
}
BENCHMARK(BM_BitBltCopy)->Unit(benchmark::kMillisecond);

void BM_BitBltSelfOverlap(benchmark::State& state) {
  auto b = Make(clRed);
  for (auto _ : state) {
    BitBlt(b->Canvas(), 1, 1, kW - 1, kH - 1, b->Canvas(), 0, 0, SRCCOPY);
    benchmark::DoNotOptimize(b->Bits());
  }
  SetPixelsProcessed(state, int64_t{kW - 1} * (kH - 1));
}
BENCHMARK(BM_BitBltSelfOverlap)->Unit(benchmark::kMillisecond);

void BM_BitBltXor(benchmark::State& state) {
  auto src = Make(clRed), dst = Make(clWhite);
  for (auto _ : state) {
    BitBlt(dst->Canvas(), 0, 0, kW, kH, src->Canvas(), 0, 0, SRCINVERT);
    benchmark::DoNotOptimize(dst->Bits());
  }
  SetPixelsProcessed(state, int64_t{kW} * kH);
}
BENCHMARK(BM_BitBltXor)->Unit(benchmark::kMillisecond);

void BM_StretchBlt(benchmark::State& state) {
  // Arg 0: shrink by half, 1: mirror at full size, 2: halftone shrink by half.
  auto src = Make(clRed), dst = Make(clWhite);
  const int mode = static_cast<int>(state.range(0));
  dst->Canvas()->SetStretchBltMode(mode == 2 ? HALFTONE : COLORONCOLOR);
  for (auto _ : state) {
    if (mode == 1)
      StretchBlt(dst->Canvas(), kW - 1, 0, -kW, kH, src->Canvas(), 0, 0, kW, kH, SRCCOPY);
    else
      StretchBlt(dst->Canvas(), 0, 0, kW / 2, kH / 2, src->Canvas(), 0, 0, kW, kH, SRCCOPY);
    benchmark::DoNotOptimize(dst->Bits());
  }
  SetPixelsProcessed(state, mode == 1 ? int64_t{kW} * kH : int64_t{kW / 2} * (kH / 2));
}
BENCHMARK(BM_StretchBlt)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace
