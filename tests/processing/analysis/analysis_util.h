// Helpers of the analysis-filter tests: the reference pictures written by
// tools/make_analysis_reference.py (binary PPM and PGM) and comparisons.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "imaging/model/iebitmap.h"
#include "imaging/processing/proc.h"
#include "tests/processing/filtermethods/filters_test_util.h"

namespace ie::analysis_test {

using filters_test::LoadPhoto;

inline std::unique_ptr<TIEBitmap> Reference(const std::string& name) { return LoadPhoto("analysis/" + name); }

// A P5 file as ie1g: bytes of 128 and above are set (white).
inline std::unique_ptr<TIEBitmap> LoadBW(const std::string& name) {
  auto b = std::make_unique<TIEBitmap>();
  b->SetLocation(ieMemory);
  std::ifstream f(filters_test::PhotoPath("analysis/" + name), std::ios::binary);
  std::string magic;
  int32_t w = 0, h = 0, maxval = 0;
  f >> magic >> w >> h >> maxval;
  f.get();
  if (!f || magic != "P5" || !b->Allocate(w, h, ie1g)) return b;
  std::vector<char> row(static_cast<size_t>(w));
  for (int32_t y = 0; y < h && f.read(row.data(), w); ++y)
    for (int32_t x = 0; x < w; ++x) b->SetPixels_ie1g(x, y, static_cast<uint8_t>(row[static_cast<size_t>(x)]) >= 128);
  return b;
}

struct Diff {
  int64_t pixels = 0;   // pixels with any channel different
  int32_t largest = 0;  // largest channel difference
  bool sameShape = true;
};

inline Diff Compare(TIEBitmap* a, TIEBitmap* b) {
  Diff d;
  if (a->Width() != b->Width() || a->Height() != b->Height() || a->PixelFormat() != b->PixelFormat()) {
    d.sameShape = false;
    return d;
  }
  for (int32_t y = 0; y < a->Height(); ++y)
    for (int32_t x = 0; x < a->Width(); ++x) {
      if (a->PixelFormat() == ie1g) {
        if (a->GetPixels_ie1g(x, y) != b->GetPixels_ie1g(x, y)) ++d.pixels, d.largest = 1;
        continue;
      }
      const TRGB p = a->GetPixels_ie24RGB(x, y), q = b->GetPixels_ie24RGB(x, y);
      const int32_t m = std::max({std::abs(p.r - q.r), std::abs(p.g - q.g), std::abs(p.b - q.b)});
      if (m) ++d.pixels, d.largest = std::max(d.largest, m);
    }
  return d;
}

inline std::unique_ptr<TIEBitmap> Copy(TIEBitmap* b) { return filters_test::CopyOf(b); }

// The test photo, the expected result and a processor on the photo that
// records undo steps.
struct PhotoCase {
  std::unique_ptr<TIEBitmap> photo, expected;
  std::unique_ptr<TRedarAzProc> proc;
};

inline PhotoCase OpenPhotoCase(const std::string& reference) {
  PhotoCase c{Reference("coffee_96x72.ppm"), Reference(reference), nullptr};
  c.proc = TRedarAzProc::CreateFromBitmap(c.photo.get());
  c.proc->SetAutoUndo(true);
  return c;
}

// An ie1g bitmap in memory, all white or all black.
inline std::unique_ptr<TIEBitmap> BW(int32_t w, int32_t h, bool white) {
  auto b = std::make_unique<TIEBitmap>();
  b->SetLocation(ieMemory);
  b->Allocate(w, h, ie1g);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) b->SetPixels_ie1g(x, y, white);
  return b;
}

}  // namespace ie::analysis_test
