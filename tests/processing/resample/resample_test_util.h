// Small helpers of the resampling tests: bitmaps from pixel lists, pixel
// reads, PPM photos and a core-count override.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "imaging/model/iebitmap.h"
#include "imaging/model/libinit.h"
#include "imaging/routines/resample.h"
#include "imaging/routines/resample_internal_p.h"
#include "tests/support/testdata.h"

namespace ie::resample_test {

inline std::unique_ptr<TIEBitmap> MakeBitmap(int32_t w, int32_t h, TIEPixelFormat pf) {
  auto b = std::make_unique<TIEBitmap>();
  b->SetLocation(ieMemory);
  EXPECT_TRUE(b->Allocate(w, h, pf));
  return b;
}

// An ie8g bitmap of the given rows.
inline std::unique_ptr<TIEBitmap> Gray(const std::vector<std::vector<int>>& rows) {
  const int32_t h = static_cast<int32_t>(rows.size()), w = static_cast<int32_t>(rows[0].size());
  auto b = MakeBitmap(w, h, ie8g);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) b->SetPixels_ie8(x, y, static_cast<uint8_t>(rows[y][x]));
  return b;
}

// An ie24RGB bitmap whose channels all carry the given grey rows.
inline std::unique_ptr<TIEBitmap> Grey24(const std::vector<std::vector<int>>& rows) {
  const int32_t h = static_cast<int32_t>(rows.size()), w = static_cast<int32_t>(rows[0].size());
  auto b = MakeBitmap(w, h, ie24RGB);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const auto v = static_cast<uint8_t>(rows[y][x]);
      b->SetPixels_ie24RGB(x, y, TRGB{v, v, v});
    }
  return b;
}

// Channel blue of a 24-bit bitmap, or the byte of an 8-bit one, as rows.
inline std::vector<std::vector<int>> Rows(TIEBitmap* b) {
  std::vector<std::vector<int>> out(static_cast<size_t>(b->Height()));
  for (int32_t y = 0; y < b->Height(); ++y)
    for (int32_t x = 0; x < b->Width(); ++x)
      out[y].push_back(b->PixelFormat() == ie24RGB ? b->GetPixels_ie24RGB(x, y).b : b->GetPixels_ie8(x, y));
  return out;
}

// Every byte of every row (padding left out).
inline std::vector<uint8_t> Bytes(TIEBaseBitmap* b) {
  std::vector<uint8_t> out;
  const int64_t n = (static_cast<int64_t>(b->Width()) * b->BitCount() + 7) / 8;
  for (int32_t y = 0; y < b->Height(); ++y) {
    const auto* r = static_cast<const uint8_t*>(b->GetScanLine(y));
    out.insert(out.end(), r, r + n);
  }
  return out;
}

inline std::unique_ptr<TIEBitmap> Random24(int32_t w, int32_t h, uint32_t seed) {
  auto b = MakeBitmap(w, h, ie24RGB);
  std::mt19937 rng(seed);
  for (int32_t y = 0; y < h; ++y) {
    auto* r = static_cast<uint8_t*>(b->GetScanLine(y));
    for (int32_t x = 0; x < 3 * w; ++x) r[x] = static_cast<uint8_t>(rng());
  }
  return b;
}

inline std::string TestData(const std::string& name) {
  return testsupport::TestDataFile(name);
}

// A binary PPM (P6, maxval 255) as a 24-bit bitmap; null when unreadable.
inline std::unique_ptr<TIEBitmap> ReadPPM(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return nullptr;
  std::string magic;
  int w = 0, h = 0, maxval = 0;
  f >> magic >> w >> h >> maxval;
  f.get();
  if (magic != "P6" || maxval != 255 || w <= 0 || h <= 0) return nullptr;
  auto b = MakeBitmap(w, h, ie24RGB);
  std::vector<uint8_t> row(static_cast<size_t>(w) * 3);
  for (int32_t y = 0; y < h; ++y) {
    if (!f.read(reinterpret_cast<char*>(row.data()), static_cast<std::streamsize>(row.size()))) return nullptr;
    for (int32_t x = 0; x < w; ++x) b->SetPixels_ie24RGB(x, y, TRGB{row[3 * x + 2], row[3 * x + 1], row[3 * x]});
  }
  return b;
}

// Sets the processor-core count the resampler sees, restored on exit, and
// lets even small pictures use that many threads.
class CoreCount {
 public:
  explicit CoreCount(int32_t n) : fSaved(IEProcessorCoreCache) {
    IEProcessorCoreCache = n;
    resample_detail::ResampleSetMinThreadWork(1);
  }
  ~CoreCount() {
    IEProcessorCoreCache = fSaved;
    resample_detail::ResampleSetMinThreadWork(0);
  }

 private:
  int32_t fSaved;
};

}  // namespace ie::resample_test
