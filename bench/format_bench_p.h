// What the format benchmarks share: a 12-megapixel photo-like picture, temporary
// files, and timing of an independent tool run as a process.
#pragma once

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "imaging/model/iebitmap.h"

namespace formatbench {

constexpr int32_t kWidth = 4000, kHeight = 3000;

// Smooth shapes with fine noise, as a photograph has, and a graded alpha.
inline std::unique_ptr<ie::TIEBitmap> Photo(bool Alpha) {
  auto b = std::make_unique<ie::TIEBitmap>(kWidth, kHeight, ie::ie24RGB);
  uint32_t seed = 2463534242u;
  for (int32_t y = 0; y < kHeight; ++y) {
    auto* px = static_cast<uint8_t*>(b->GetScanLine(y));
    for (int32_t x = 0; x < kWidth; ++x) {
      seed ^= seed << 13, seed ^= seed >> 17, seed ^= seed << 5;
      const int noise = static_cast<int>(seed % 9) - 4;
      const double s = std::sin(x / 97.0) * std::cos(y / 71.0);
      px[x * 3] = static_cast<uint8_t>(std::clamp(128 + static_cast<int>(90 * s) + noise, 0, 255));
      px[x * 3 + 1] = static_cast<uint8_t>(std::clamp(x * 255 / kWidth + noise, 0, 255));
      px[x * 3 + 2] = static_cast<uint8_t>(std::clamp(y * 255 / kHeight + noise, 0, 255));
    }
  }
  if (Alpha) {
    ie::TIEBitmap* a = b->AlphaChannel();
    for (int32_t y = 0; y < kHeight; ++y) {
      auto* px = static_cast<uint8_t*>(a->GetScanLine(y));
      for (int32_t x = 0; x < kWidth; ++x) px[x] = static_cast<uint8_t>(x < kWidth / 2 ? 255 : (x + y) & 0xFF);
    }
  }
  return b;
}

inline std::string TempName(const char* suffix) {
  char tmpl[] = "/tmp/ie_bench_format_XXXXXX";
  const int fd = ::mkstemp(tmpl);
  if (fd < 0) std::abort();
  ::close(fd);
  const std::string name = std::string(tmpl) + suffix;
  std::rename(tmpl, name.c_str());
  return name;
}

// Removes Path when the process ends. The names are held in a list that is
// never destroyed: a handler registered while a static object is being made
// (the file's own, in File()) runs after that object's destructor.
inline void RemoveAtExit(const std::string& Path) {
  static auto* paths = new std::vector<std::string>;
  if (paths->empty())
    std::atexit([] {
      for (const std::string& p : *paths) std::remove(p.c_str());
    });
  paths->push_back(Path);
}

inline void WriteBytes(const std::string& path, const void* data, int64_t size) {
  std::ofstream(path, std::ios::binary).write(static_cast<const char*>(data), size);
}

inline std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

// Runs the command once per iteration and reports its wall time (the
// process start is included: a few milliseconds against the decode's tens).
inline void TimeCommand(benchmark::State& state, const std::string& command) {
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError(("failed: " + command).c_str());
      return;
    }
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
}

}  // namespace formatbench
