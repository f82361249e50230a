// Fixtures of the enhancement, white-balance and skew tests: the coffee
// photo and its dull, colour-cast version, the expected pictures of
// tools/make_enhance_reference.py, the pages of tools/make_skew_pages.py.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "imaging/model/iebitmap.h"
#include "tests/processing/resample/resample_test_util.h"

namespace ietest {
using namespace ie;
using namespace ie::resample_test;

inline std::unique_ptr<TIEBitmap> Coffee() { return ReadPPM(TestData("photos/coffee_256x192.ppm")); }

// The photo with less contrast and a cast: v * 3 / 5 + offset (blue 30,
// green 50, red 20), as the reference script makes it.
inline std::unique_ptr<TIEBitmap> Dull() {
  auto b = Coffee();
  if (!b) return b;
  for (int32_t y = 0; y < b->Height(); ++y) {
    auto* p = static_cast<TRGB*>(b->ScanLine(y));
    for (int32_t x = 0; x < b->Width(); ++x) {
      p[x].b = static_cast<uint8_t>(p[x].b * 3 / 5 + 30);
      p[x].g = static_cast<uint8_t>(p[x].g * 3 / 5 + 50);
      p[x].r = static_cast<uint8_t>(p[x].r * 3 / 5 + 20);
    }
  }
  return b;
}

inline std::unique_ptr<TIEBitmap> Expected(const std::string& name) {
  return ReadPPM(TestData("photos/enhance/" + name + ".ppm"));
}

// The largest difference of a channel value, and how many differ at all.
struct TDiff {
  int max = 0;
  int64_t count = 0;
  double mean = 0;  // mean absolute difference
};
inline TDiff Compare(TIEBitmap* a, TIEBitmap* b) {
  TDiff d;
  if (a->Width() != b->Width() || a->Height() != b->Height()) return {1000, -1};
  for (int32_t y = 0; y < a->Height(); ++y) {
    const auto* p = static_cast<const uint8_t*>(a->ScanLine(y));
    const auto* q = static_cast<const uint8_t*>(b->ScanLine(y));
    for (int32_t i = 0; i < 3 * a->Width(); ++i) {
      const int e = std::abs(p[i] - q[i]);
      d.max = std::max(d.max, e);
      d.count += e != 0;
      d.mean += e;
    }
  }
  d.mean /= 3.0 * a->Width() * a->Height();
  return d;
}

// A binary PBM (P4) as ie1g: black (1 in the file) is a clear bit here.
inline std::unique_ptr<TIEBitmap> ReadPBM(const std::string& name) {
  std::ifstream f(TestData("skew/" + name + ".pbm"), std::ios::binary);
  std::string magic;
  int w = 0, h = 0;
  if (!(f >> magic >> w >> h) || magic != "P4" || w <= 0 || h <= 0) return nullptr;
  f.get();
  auto b = MakeBitmap(w, h, ie1g);
  const int64_t rowBytes = (w + 7) / 8;
  std::string row(static_cast<size_t>(rowBytes), '\0');
  for (int32_t y = 0; y < h; ++y) {
    if (!f.read(row.data(), rowBytes)) return nullptr;
    for (int32_t x = 0; x < w; ++x) b->SetPixels_ie1g(x, y, !((row[x >> 3] >> (7 - (x & 7))) & 1));
  }
  return b;
}

}  // namespace ietest
