// Frame access in a one-minute 320 x 240 clip (1500 frames, MPEG-4 part 2
// with a key frame every 25 frames, made by the ffmpeg program at start):
// frames read in order, and 100 frames at random indexes, each found by a
// seek to the key frame before it and a decode forward. The peer is the
// ffmpeg program extracting the first 10 of those frames (-ss before the input, one
// run per frame), reported as "ffmpeg_ms_per_frame".
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "imaging/io/redarazio.h"

using namespace ie;

namespace {

const std::string& ClipPath() {
  static const std::string path = [] {
    const std::string p = (std::filesystem::temp_directory_path() / "ie_bench_clip.avi").string();
    if (!std::filesystem::exists(p)) {
      const std::string cmd = "ffmpeg -v error -y -f lavfi -i testsrc=size=320x240:rate=25 -frames:v 1500 "
                              "-c:v mpeg4 -g 25 -q:v 4 '" + p + "'";
      if (std::system(cmd.c_str()) != 0) return std::string();
    }
    return p;
  }();
  return path;
}

std::vector<int32_t> RandomIndexes() {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int32_t> pick(0, 1499);
  std::vector<int32_t> v(100);
  for (auto& i : v) i = pick(rng);
  return v;
}

void Sequential(benchmark::State& state) {
  if (ClipPath().empty()) return state.SkipWithError("ffmpeg missing");
  TRedarAzIO io;
  if (io.OpenAVIFile(ClipPath()) != 1500) return state.SkipWithError("clip not read");
  int32_t i = 0;
  for (auto _ : state) {
    io.LoadFromAVI(i);
    i = (i + 1) % 1500;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(Sequential)->Unit(benchmark::kMicrosecond);

void RandomAccess(benchmark::State& state) {
  if (ClipPath().empty()) return state.SkipWithError("ffmpeg missing");
  TRedarAzIO io;
  if (io.OpenAVIFile(ClipPath()) != 1500) return state.SkipWithError("clip not read");
  const auto indexes = RandomIndexes();
  for (auto _ : state)
    for (int32_t i : indexes) io.LoadFromAVI(i);
  state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(RandomAccess)->Unit(benchmark::kMillisecond);

void OpenAndCount(benchmark::State& state) {
  if (ClipPath().empty()) return state.SkipWithError("ffmpeg missing");
  for (auto _ : state) {
    TRedarAzIO io;
    benchmark::DoNotOptimize(io.OpenAVIFile(ClipPath()));
  }
}
BENCHMARK(OpenAndCount)->Unit(benchmark::kMillisecond);

void FfmpegPeer(benchmark::State& state) {
  if (ClipPath().empty()) return state.SkipWithError("ffmpeg missing");
  const auto indexes = RandomIndexes();
  const std::string out = (std::filesystem::temp_directory_path() / "ie_bench_frame.bmp").string();
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    for (size_t k = 0; k < 10; ++k) {
      char ss[32];
      std::snprintf(ss, sizeof ss, "%.3f", indexes[k] / 25.0);
      const std::string cmd = std::string("ffmpeg -v error -y -ss ") + ss + " -i '" + ClipPath() +
                              "' -frames:v 1 '" + out + "'";
      if (std::system(cmd.c_str()) != 0) return state.SkipWithError("ffmpeg failed");
    }
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    state.counters["ffmpeg_ms_per_frame"] = ms / 10;
  }
}
BENCHMARK(FfmpegPeer)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
