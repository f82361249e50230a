// Timings of the platform's text routines on the paths that run in bulk:
// float text (text sample files, parameter streams), code-page conversion
// (stream strings), and sorted string lists (file and gallery listings).
#include <benchmark/benchmark.h>

#include <string>

#include "platform/core/codepages.h"
#include "platform/core/lists.h"
#include "platform/core/sysutils.h"

namespace {

void BM_FloatToStr(benchmark::State& state) {
  double v = 0.1;
  for (auto _ : state) {
    benchmark::DoNotOptimize(plat::FloatToStr(v));
    // The step changes the value on each pass (0.1, 1.47, 2.84), so the timing isn't tied to one
    // number's digits.
    v += 1.37;
  }
}
BENCHMARK(BM_FloatToStr);

void BM_StrToFloat(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(plat::StrToFloatDef("12345.678e-2", 0));
}
BENCHMARK(BM_StrToFloat);

void BM_FormatMixed(benchmark::State& state) {
  // Mixes text, integer, rounded float and a literal percent sign: "image.png: 1024 x 768,
  // 37.50%".
  for (auto _ : state) benchmark::DoNotOptimize(plat::Format("%s: %d x %d, %.2f%%", {"image.png", 1024, 768, 37.5}));
}
BENCHMARK(BM_FormatMixed);

std::string Sample1252() {
  std::string s;
  // Even positions hold 0xE9, which takes two bytes in UTF-8; odd ones hold ASCII letters, so the
  // output outgrows the input.
  for (int i = 0; i < 1024; ++i) s.push_back(static_cast<char>(i % 2 ? 'a' + i % 26 : 0xE9));
  return s;
}

void BM_AnsiToUtf8(benchmark::State& state) {
  const auto cp = static_cast<uint16_t>(state.range(0));
  // Code pages 1251 and 932 share 768 bytes: an ASCII run, then a non-ASCII run.
  const std::string bytes = cp == 1252 ? Sample1252() : std::string(512, 'a') + std::string(256, '\xB1');
  for (auto _ : state) benchmark::DoNotOptimize(plat::AnsiToUtf8(bytes, cp));
  // Throughput counts input bytes, not the longer UTF-8 result.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_AnsiToUtf8)->Arg(1252)->Arg(1251)->Arg(932);

void BM_SortedStringListAdd(benchmark::State& state) {
  for (auto _ : state) {
    plat::TStringList l;
    l.SetSorted(true);
    // 7919 shares no factor with 100000, so names stay distinct below 100000 entries yet arrive
    // out of order: i = 13 gives 2947, after 95028.
    for (int i = 0; i < state.range(0); ++i) l.Add("Photo_" + std::to_string((i * 7919) % 100000) + ".jpg");
    benchmark::DoNotOptimize(l.Count());
  }
}
BENCHMARK(BM_SortedStringListAdd)->Arg(1000)->Arg(10000);

}  // namespace
