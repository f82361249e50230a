// The 4000 x 3000 (12-megapixel) 24-bit picture of the processing
// benchmarks, in memory: the binary PPM of that size that IE_BENCH_PPM names
// (the peer scripts pass the photo their peers work on), else a synthetic
// pattern.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "imaging/model/iebitmap.h"

namespace iebench {

constexpr int32_t kPhotoW = 4000;
constexpr int32_t kPhotoH = 3000;

inline std::unique_ptr<ie::TIEBitmap> MakePhoto12() {
  auto b = std::make_unique<ie::TIEBitmap>();
  b->SetMinFileSize(INT64_MAX);  // stay in memory whatever the machine has
  b->SetLocation(ie::ieMemory);
  b->Allocate(kPhotoW, kPhotoH, ie::ie24RGB);
  std::vector<uint8_t> ppm;
  if (const char* path = std::getenv("IE_BENCH_PPM")) {
    std::ifstream f(path, std::ios::binary);
    std::string magic;
    int w = 0, h = 0, maxval = 0;
    f >> magic >> w >> h >> maxval;
    f.get();
    if (magic == "P6" && w == kPhotoW && h == kPhotoH && maxval == 255) {
      ppm.resize(static_cast<size_t>(kPhotoW) * kPhotoH * 3);
      if (!f.read(reinterpret_cast<char*>(ppm.data()), static_cast<std::streamsize>(ppm.size()))) ppm.clear();
    }
  }
  for (int32_t y = 0; y < kPhotoH; ++y) {
    auto* row = static_cast<uint8_t*>(b->GetScanLine(y));
    for (int32_t x = 0; x < kPhotoW; ++x) {
      const size_t i = (static_cast<size_t>(y) * kPhotoW + x) * 3;
      for (int c = 0; c < 3; ++c)
        row[x * 3 + c] = ppm.empty() ? static_cast<uint8_t>((x * (c + 3) + y * (7 - c)) >> 3) : ppm[i + 2 - c];
    }
  }
  return b;
}

}  // namespace iebench
