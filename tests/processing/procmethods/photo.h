// The test photographs of tests/data/photos as 24-bit bitmaps, the row
// bytes of a bitmap without padding, and file-backed copies.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "imaging/model/iebitmap.h"
#include "tests/support/testdata.h"

namespace ietest {
using namespace ie;

inline std::string PhotoPath(const std::string& name) {
  return testsupport::TestDataFile("photos/" + name);
}

// A binary PPM (P6, maxval 255); null when unreadable. Memory order of a
// pixel is blue, green, red.
inline std::unique_ptr<TIEBitmap> LoadPPM(const std::string& name) {
  std::ifstream f(PhotoPath(name), std::ios::binary);
  std::string magic;
  int w = 0, h = 0, maxval = 0;
  if (!(f >> magic >> w >> h >> maxval) || magic != "P6" || maxval != 255 || w <= 0 || h <= 0) return nullptr;
  f.get();
  auto b = std::make_unique<TIEBitmap>(w, h, ie24RGB);
  std::vector<uint8_t> row(static_cast<size_t>(w) * 3);
  for (int32_t y = 0; y < h; ++y) {
    if (!f.read(reinterpret_cast<char*>(row.data()), static_cast<std::streamsize>(row.size()))) return nullptr;
    auto* dst = static_cast<uint8_t*>(b->GetScanLine(y));
    for (int32_t x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) dst[3 * x + c] = row[3 * x + 2 - c];
  }
  return b;
}

// The first ceil(Width x bits / 8) bytes of every row, top row first.
inline std::vector<uint8_t> RowBytes(TIEBitmap* b) {
  std::vector<uint8_t> out;
  const int64_t n = (static_cast<int64_t>(b->Width()) * b->BitCount() + 7) / 8;
  for (int32_t y = 0; y < b->Height(); ++y) {
    const auto* r = static_cast<const uint8_t*>(b->GetScanLine(y));
    out.insert(out.end(), r, r + n);
  }
  return out;
}

// A copy of a 24-bit bitmap kept in a temporary file (one row in memory at a
// time); null when the file cannot be had.
inline std::unique_ptr<TIEBitmap> FileBackedCopy(TIEBitmap* src) {
  auto b = std::make_unique<TIEBitmap>();
  b->SetMinFileSize(0);
  if (!b->Allocate(src->Width(), src->Height(), ie24RGB) || b->Location() != ieFile) return nullptr;
  src->CopyRectTo(b.get(), 0, 0, 0, 0, src->Width(), src->Height());
  return b;
}

}  // namespace ietest
