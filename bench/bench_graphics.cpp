// Drawing layer timings on a 4000 x 3000 32-bit bitmap: FillRect (also on
// a 24-bit bitmap), BitBlt (plain copy, an overlapping self-copy, and XOR)
// and StretchBlt (shrink, mirror, halftone); and a metafile of full-picture
// fills and of ellipses a million times larger than the picture.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "platform/graphics/bitmap.h"
#include "platform/graphics/blit.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/metafile.h"

using namespace plat;

namespace {

// Times drawing calls with the benchmark library. Each benchmark prepares its bitmaps, brushes and
// modes before the loop, so the loop holds little beyond the call being measured, and
// DoNotOptimize keeps the written pixels observable. The bitmap benchmarks then report throughput
// from the pixels one pass covers, using the size set here. The metafile benchmark instead builds
// its byte stream once and replays it, reporting time alone.
constexpr int kW = 4000;
constexpr int kH = 3000;

// The fill writes every pixel up front, so the first touch of the memory falls outside the timed
// loop. The caller owns the bitmap.
std::unique_ptr<TBitmap> Make(TColor c) {
  auto b = std::make_unique<TBitmap>(kW, kH, pf32bit);
  b->Canvas()->Brush()->SetColor(c);
  b->Canvas()->FillRect(Rect(0, 0, kW, kH));
  return b;
}

// Takes the pixels of one pass and assumes 4 bytes each, so it suits 32-bit bitmaps only: a full
// pass is 12,000,000 items and 48,000,000 bytes.
void SetPixelsProcessed(benchmark::State& state, int64_t pixels) {
  state.SetItemsProcessed(state.iterations() * pixels);
  state.SetBytesProcessed(state.iterations() * pixels * 4);
}

void BM_FillRect(benchmark::State& state) {
  auto b = Make(clWhite);
  TCanvas* c = b->Canvas();
  int i = 0;
  for (auto _ : state) {
    // Alternating colours, blue first, make each pass change the whole picture.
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
  // Counts the full rectangle, including pixels between the hatch lines.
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
    // The target lies one pixel right of and below its source, so a plain top-down copy would
    // overwrite rows before reading them. The size is one less each way to keep both rectangles
    // inside the bitmap.
    BitBlt(b->Canvas(), 1, 1, kW - 1, kH - 1, b->Canvas(), 0, 0, SRCCOPY);
    benchmark::DoNotOptimize(b->Bits());
  }
  SetPixelsProcessed(state, int64_t{kW - 1} * (kH - 1));
}
BENCHMARK(BM_BitBltSelfOverlap)->Unit(benchmark::kMillisecond);

void BM_BitBltXor(benchmark::State& state) {
  auto src = Make(clRed), dst = Make(clWhite);
  for (auto _ : state) {
    // XOR with a constant source undoes itself on the second pass, so the target alternates
    // between two pictures.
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
  // The stretch mode belongs to the destination canvas; modes 0 and 1 share COLORONCOLOR.
  dst->Canvas()->SetStretchBltMode(mode == 2 ? HALFTONE : COLORONCOLOR);
  for (auto _ : state) {
    // The mirror starts at column 3999 with a negative width, so it runs leftwards across the
    // whole bitmap.
    if (mode == 1)
      StretchBlt(dst->Canvas(), kW - 1, 0, -kW, kH, src->Canvas(), 0, 0, kW, kH, SRCCOPY);
    else
      StretchBlt(dst->Canvas(), 0, 0, kW / 2, kH / 2, src->Canvas(), 0, 0, kW, kH, SRCCOPY);
    benchmark::DoNotOptimize(dst->Bits());
  }
  // Counts destination pixels: a shrink writes 2000 x 1500, or 3,000,000, though its source holds
  // four times as many.
  SetPixelsProcessed(state, mode == 1 ? int64_t{kW} * kH : int64_t{kW / 2} * (kH / 2));
}
BENCHMARK(BM_StretchBlt)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_FillRect24(benchmark::State& state) {
  TBitmap b(kW, kH, pf24bit);
  TCanvas* c = b.Canvas();
  int i = 0;
  for (auto _ : state) {
    c->Brush()->SetColor((i++ & 1) ? clRed : clBlue);
    c->FillRect(Rect(0, 0, kW, kH));
    benchmark::DoNotOptimize(b.Bits());
  }
  // Set by hand because SetPixelsProcessed assumes 4 bytes a pixel, not 3.
  state.SetItemsProcessed(state.iterations() * int64_t{kW} * kH);
  state.SetBytesProcessed(state.iterations() * int64_t{kW} * kH * 3);
}
BENCHMARK(BM_FillRect24)->Unit(benchmark::kMillisecond);

// An EMF of 38 rectangles over the whole picture and 30 ellipses under a
// world transform of a million (their edges run across the picture, their
// pens a million pixels wide), played onto a 2048 x 2048 24-bit bitmap.
std::vector<uint8_t> HugeShapesEmf() {
  std::vector<uint8_t> recs;
  uint32_t count = 0;
  // Appends one record: type, size in bytes, then the parameters. Four parameters give 8 + 16 = 24
  // bytes. The count feeds the header.
  auto rec = [&](uint32_t type, std::vector<uint32_t> params) {
    for (uint32_t v : {type, uint32_t(8 + 4 * params.size())}) recs.insert(recs.end(), (uint8_t*)&v, (uint8_t*)&v + 4);
    for (uint32_t v : params) recs.insert(recs.end(), (uint8_t*)&v, (uint8_t*)&v + 4);
    ++count;
  };
  // Records are built from 32-bit words, so a float travels as its bit pattern.
  auto f = [](float x) {
    uint32_t u;
    std::memcpy(&u, &x, 4);
    return u;
  };
  rec(39, {1, 0, 0x3060C0, 0});  // a solid brush
  rec(37, {1});
  for (int i = 0; i < 38; ++i) rec(43, {0, 0, 2048, 2048});
  rec(38, {2, 0, 1, 0, 0x00FF00});  // a one-unit pen
  rec(37, {2});
  // Set after the rectangles, which it would otherwise scale too. It maps x to 1,000,000x + 1024,
  // so the first ellipse spans -998,976 to 1,001,024 across and its top edge sits at 1024,
  // mid-picture.
  rec(35, {f(1e6f), 0, 0, f(1e6f), f(1024), f(1024)});
  for (int i = 0; i < 30; ++i) rec(42, {uint32_t(-1 - i), 0, uint32_t(1 + i), 2});
  std::vector<uint8_t> out;
  auto put = [&](uint32_t v) { out.insert(out.end(), (uint8_t*)&v, (uint8_t*)&v + 4); };
  // The header's 22 words must add up to the 88 bytes declared here.
  put(1);
  put(88);
  for (uint32_t v : {0u, 0u, 2047u, 2047u, 0u, 0u, 54187u, 54187u}) put(v);
  put(0x464D4520u);
  put(0x10000);
  // Header, records and the 20-byte end record: 88 + 1740 + 20 = 1848 bytes.
  put(uint32_t(88 + recs.size() + 20));
  // The header and end record bypass rec, hence 73 + 2 = 75.
  put(count + 2);
  put(8);  // handles (and a reserved half)
  put(0);
  put(0);
  put(0);
  for (uint32_t v : {960u, 960u, 254u, 254u}) put(v);
  out.insert(out.end(), recs.begin(), recs.end());
  // The end record, whose last word repeats its size of 20.
  for (uint32_t v : {14u, 20u, 0u, 16u, 20u}) put(v);
  return out;
}

void BM_MetafileHugeShapes(benchmark::State& state) {
  const std::vector<uint8_t> emf = HugeShapesEmf();
  TBitmap b(2048, 2048, pf24bit);
  for (auto _ : state) {
    PlayMetafileBytes(b.Canvas(), Rect(0, 0, 2048, 2048), emf.data(), int64_t(emf.size()));
    benchmark::DoNotOptimize(b.Bits());
  }
}
BENCHMARK(BM_MetafileHugeShapes)->Unit(benchmark::kMillisecond);

}  // namespace
