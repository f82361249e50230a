// Helpers of the linear-filter tests: photos in binary PPM, whole-image
// comparison, and a processor-core override that lets small pictures use
// every band thread.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "imaging/model/iebitmap.h"
#include "imaging/model/libinit.h"
#include "imaging/model/threadpool.h"
#include "tests/support/testdata.h"

namespace ie::filters_test {

inline std::string PhotoPath(const std::string& name) {
  return testsupport::TestDataFile("photos/" + name);
}

// An ie24RGB bitmap of the P6 file (8 bits); empty when unreadable.
inline std::unique_ptr<TIEBitmap> LoadPhoto(const std::string& name, TIELocation where = ieMemory) {
  auto b = std::make_unique<TIEBitmap>();
  if (where == ieFile) b->SetMinFileSize(0);  // a file whatever the size
  b->SetLocation(where);
  std::ifstream f(PhotoPath(name), std::ios::binary);
  std::string magic;
  int32_t w = 0, h = 0, maxval = 0;
  f >> magic >> w >> h >> maxval;
  f.get();
  if (!f || magic != "P6" || maxval != 255 || !b->Allocate(w, h, ie24RGB)) return b;
  std::vector<char> rgb(static_cast<size_t>(w) * 3);
  for (int32_t y = 0; y < h && f.read(rgb.data(), static_cast<std::streamsize>(rgb.size())); ++y) {
    auto* row = static_cast<uint8_t*>(b->GetRow(y));
    for (int32_t x = 0; x < w; ++x)  // stored blue, green, red
      for (int32_t c = 0; c < 3; ++c) row[3 * x + c] = static_cast<uint8_t>(rgb[static_cast<size_t>(3 * x + 2 - c)]);
    b->FreeRow(y);
  }
  return b;
}

// A bitmap in memory of one grey level.
inline std::unique_ptr<TIEBitmap> Filled(int32_t w, int32_t h, TIEPixelFormat pf, uint8_t level) {
  auto b = std::make_unique<TIEBitmap>();
  b->SetLocation(ieMemory);
  b->Allocate(w, h, pf);
  b->Fill(level | (level << 8) | (level << 16));
  return b;
}

inline std::unique_ptr<TIEBitmap> Field(int32_t w, int32_t h, uint8_t level) { return Filled(w, h, ie24RGB, level); }

// A copy of an ie24RGB bitmap with its rows in a temporary file.
inline std::unique_ptr<TIEBitmap> CopyInFile(TIEBitmap* b) {
  auto f = std::make_unique<TIEBitmap>();
  f->SetMinFileSize(0);
  f->SetLocation(ieFile);
  f->Allocate(b->Width(), b->Height(), ie24RGB);
  for (int32_t y = 0; y < b->Height(); ++y) {
    std::memcpy(f->GetRow(y), b->GetRow(y), static_cast<size_t>(b->Width()) * 3);
    b->FreeRow(y);
    f->FreeRow(y);
  }
  return f;
}

inline std::unique_ptr<TIEBitmap> CopyOf(TIEBitmap* b) {
  auto c = std::make_unique<TIEBitmap>();
  c->Assign(b);
  return c;
}

// Index of the first differing byte of two bitmaps of one shape and format,
// -1 when they are equal, -2 when the shapes differ (ie24RGB or ie8g).
inline int64_t FirstDifference(TIEBitmap* a, TIEBitmap* b) {
  if (a->Width() != b->Width() || a->Height() != b->Height() || a->PixelFormat() != b->PixelFormat()) return -2;
  const int32_t used = a->Width() * (a->PixelFormat() == ie24RGB ? 3 : 1);
  for (int32_t y = 0; y < a->Height(); ++y) {
    const auto* ra = static_cast<const uint8_t*>(a->GetRow(y));
    const auto* rb = static_cast<const uint8_t*>(b->GetRow(y));
    for (int32_t i = 0; i < used; ++i)
      if (ra[i] != rb[i]) {
        a->FreeRow(y);
        b->FreeRow(y);
        return static_cast<int64_t>(y) * used + i;
      }
    a->FreeRow(y);
    b->FreeRow(y);
  }
  return -1;
}

// Sets the processor-core count the band threads see, restored on exit, and
// lets even small pictures use that many threads.
class Cores {
 public:
  explicit Cores(int32_t n) : fSaved(IEProcessorCoreCache) {
    IEProcessorCoreCache = n;
    IESetMinBandWork(1);
  }
  ~Cores() {
    IEProcessorCoreCache = fSaved;
    IESetMinBandWork(0);
  }
  Cores(const Cores&) = delete;
  Cores& operator=(const Cores&) = delete;

 private:
  int32_t fSaved;
};

}  // namespace ie::filters_test
