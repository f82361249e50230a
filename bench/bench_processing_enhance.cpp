// Enhancement, white balance and skew timings on a 4000 x 3000
// (12-megapixel) picture in memory (IE_BENCH_PPM: a photo of that size, see
// bench/photo12_p.h). The skew measures run on a 1-bit page of that size:
// IE_BENCH_PAGE names a binary PBM (a text page turned by 3 degrees, say),
// else rows of word-like blocks turned by 3 degrees.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "bench/photo12_p.h"
#include "imaging/processing/enhance.h"
#include "imaging/processing/proc.h"
#include "imaging/routines/rotate.h"
#include "imaging/routines/whitebalance.h"

using namespace ie;
using iebench::kPhotoH;
using iebench::kPhotoW;

namespace {

// Times two groups of work. The effects go through Run, which refills one working bitmap from the
// shared photo before each pass with the clock stopped, so that each pass meets the same pixels.
// The skew measures skip Run and start from the shared page, with no refill between passes. Photo
// and Page build their picture on first use and keep it to the end of the process, so a change to
// either would carry over into later cases.
const TIEBitmap* Photo() {
  static const std::unique_ptr<TIEBitmap> photo = iebench::MakePhoto12();
  return photo.get();
}

template <class Fn>
void Run(benchmark::State& state, Fn&& fn) {
  TIEBitmap work;
  work.SetMinFileSize(INT64_MAX);
  work.SetLocation(ieMemory);
  for (auto _ : state) {
    state.PauseTiming();
    work.Assign(const_cast<TIEBitmap*>(Photo()));
    state.ResumeTiming();
    fn(&work);
    benchmark::DoNotOptimize(work.GetScanLine(0));
  }
  state.SetItemsProcessed(state.iterations() * int64_t{kPhotoW} * kPhotoH);
}

// A page of 3000 x 4000 1-bit pixels: IE_BENCH_PAGE's PBM, or black word
// blocks on white turned by 3 degrees.
std::unique_ptr<TIEBitmap> MakePage() {
  auto b = std::make_unique<TIEBitmap>();
  b->SetMinFileSize(INT64_MAX);
  b->SetLocation(ieMemory);
  if (const char* path = std::getenv("IE_BENCH_PAGE")) {
    std::ifstream f(path, std::ios::binary);
    std::string magic;
    int w = 0, h = 0;
    // A header that can't be read this way, such as one with a comment line between P4 and the
    // width, fails the test, and the generated page is used instead.
    if (f >> magic >> w >> h && magic == "P4" && w > 0 && h > 0) {
      // A single whitespace byte separates the height from the pixel data; left in the stream, it
      // would shift all rows by one byte.
      f.get();
      b->Allocate(w, h, ie1g);
      const int64_t rowBytes = (w + 7) / 8;
      std::string row(static_cast<size_t>(rowBytes), '\0');
      for (int32_t y = 0; y < h && f.read(row.data(), rowBytes); ++y) {
        auto* dst = static_cast<uint8_t*>(b->GetScanLine(y));
        // A set bit is black in a PBM but white in this page, so the bits are inverted: 0xF0
        // becomes 0x0F.
        for (int64_t i = 0; i < rowBytes; ++i) dst[i] = static_cast<uint8_t>(~row[static_cast<size_t>(i)]);
      }
      return b;
    }
  }
  b->Allocate(3000, 4000, ie1g);
  b->Fill(1);
  uint32_t seed = 12345;
  for (int32_t line = 300; line < 3700; line += 60)
    for (int32_t x = 300; x < 2700;) {
      seed = seed * 1664525u + 1013904223u;
      // The top six bits give 0 to 63, so a word is 40 to 418 pixels wide in steps of 6. The low
      // bits of such a generator repeat after short cycles.
      const int32_t word = 40 + static_cast<int32_t>(seed >> 26) * 6;
      // The block is cut at column 2700, but x still moves on by the full word: one of width 160
      // at 2600 fills columns 2600 to 2699, then x becomes 2780 and the line ends.
      for (int32_t y = line; y < line + 28; ++y)
        for (int32_t i = x; i < std::min(2700, x + word); ++i) b->SetPixels_ie1g(i, y, false);
      x += word + 20;
    }
  IERotateBitmap(b.get(), false, nullptr, 3, TRGB{255, 255, 255}, {});
  return b;
}

TIEBitmap* Page() {
  static const std::unique_ptr<TIEBitmap> page = MakePage();
  return page.get();
}

void BM_WhiteBalanceCoef(benchmark::State& s) {
  Run(s, [](TIEBitmap* b) { IEApplyChannelCoefficients(b, 0.8, 1.0, 1.2, nullptr, {}); });
}
void BM_WhiteBalanceGrayWorld(benchmark::State& s) {
  Run(s, [](TIEBitmap* b) { IEWhiteBalanceGrayWorld(b, nullptr, {}); });
}
void BM_WhiteBalanceAutoWhite(benchmark::State& s) {
  Run(s, [](TIEBitmap* b) { IEWhiteBalanceAutoWhite(b, nullptr, {}); });
}
void BM_AdjustGainOffset(benchmark::State& s) {
  Run(s, [](TIEBitmap* b) { IEAdjustGainOffset(b, nullptr, {}); });
}
void BM_Colorize(benchmark::State& s) {
  Run(s, [](TIEBitmap* b) { IEApplyColorize(b, 30, 60, 1.0, nullptr, {}); });
}
void BM_MatchHistogram(benchmark::State& s) {
  // Reference and target hold the same pixels, so their histograms are already equal before the
  // call.
  Run(s, [](TIEBitmap* b) { IEMatchHistogram(const_cast<TIEBitmap*>(Photo()), b); });
}
// Three scales up to 80, colour restoration on the three channels.
void BM_RetinexColour(benchmark::State& s) {
  Run(s, [](TIEBitmap* b) { IEMultiScaleRetinex(b, 3, 2, 1.5f, 80, false, {}, nullptr); });
}
// Same settings as BM_RetinexColour except for the flag, so the two times can be compared
// directly.
void BM_RetinexLuminance(benchmark::State& s) {
  Run(s, [](TIEBitmap* b) { IEMultiScaleRetinex(b, 3, 2, 1.5f, 80, true, {}, nullptr); });
}
void BM_AdaptiveToneMap(benchmark::State& s) {
  Run(s, [](TIEBitmap* b) { IEAdaptiveToneMap(b, 110, nullptr, 1.4, {}); });
}
// A 100 x 75 copy: 7,500 pixels compared with each other.
void BM_AutoEnhanceEqualize(benchmark::State& s) {
  Run(s, [](TIEBitmap* b) { IEAutoEnhanceEqualize(b, 100, 45, 30, 2, nullptr, {}); });
}
void BM_AutoSharp(benchmark::State& s) {
  Run(s, [](TIEBitmap* b) { IEAutoSharpen(b, 10, 0.9, nullptr, {}); });
}

void BM_SkewDetection(benchmark::State& s) {
  // Fetched before the loop, so that building the page on first use is not timed.
  TIEBitmap* page = Page();
  for (auto _ : s) benchmark::DoNotOptimize(IESkewDetect(page, static_cast<int32_t>(s.range(0)), 20, nullptr, {}, false, 0.1));
  // A page from IE_BENCH_PAGE can have another size, so the pixel count comes from the bitmap.
  s.SetItemsProcessed(s.iterations() * int64_t{page->Width()} * page->Height());
}
void BM_SkewDetectionFine(benchmark::State& s) {
  TIEBitmap* page = Page();
  for (auto _ : s) benchmark::DoNotOptimize(IESkewDetectFine(page, 2, false, 0.1, -2.5));
  s.SetItemsProcessed(s.iterations() * int64_t{page->Width()} * page->Height());
}
void BM_CalcOrientation(benchmark::State& s) {
  // Made once, outside the loop, so the time covers CalcOrientation but not setting up proc from
  // the page.
  auto proc = TRedarAzProc::CreateFromBitmap(Page());
  for (auto _ : s) benchmark::DoNotOptimize(proc->CalcOrientation());
  s.SetItemsProcessed(s.iterations() * int64_t{Page()->Width()} * Page()->Height());
}

}  // namespace

BENCHMARK(BM_WhiteBalanceCoef)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WhiteBalanceGrayWorld)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WhiteBalanceAutoWhite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AdjustGainOffset)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Colorize)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MatchHistogram)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RetinexColour)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RetinexLuminance)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AdaptiveToneMap)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AutoEnhanceEqualize)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AutoSharp)->Unit(benchmark::kMillisecond);
// Full size (0) and a 1000-pixel-wide copy.
BENCHMARK(BM_SkewDetection)->Arg(0)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SkewDetectionFine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CalcOrientation)->Unit(benchmark::kMillisecond);
