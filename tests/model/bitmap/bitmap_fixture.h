// Shared set-up of the bitmap tests: a private temporary folder for the
// file-backed stores, and the process-wide storage settings restored after
// each test.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "imaging/model/fileutils.h"
#include "imaging/model/iebitmap.h"
#include "imaging/model/libinit.h"
#include "platform/core/files.h"

namespace ie::testing {

// SetUp and TearDown bracket each test: globals are saved, IETemporaryPath is pointed at a fresh
// folder, and everything is put back, so tests may change these settings freely.
class BitmapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Saved before the ASSERT below, because googletest runs TearDown even after a fatal failure
    // in SetUp.
    savedTemp_ = IETemporaryPath;
    savedOverride_ = IEMinFileSizeOverride;
    savedFallback_ = IEMemoryToFileFallback;
    savedFragments_ = IEFragmentedMemory;
    std::string tmpl = plat::GetTempPath() + "iebitmap-test-XXXXXX";
    // mkdtemp overwrites the X's in place, so it needs a writable, null-terminated copy.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    ASSERT_NE(::mkdtemp(buf.data()), nullptr);
    // The trailing slash matters: file names are appended to folder_ directly.
    folder_ = std::string(buf.data()) + "/";
    IETemporaryPath = folder_;
  }
  void TearDown() override {
    IETemporaryPath = savedTemp_;
    IEMinFileSizeOverride = savedOverride_;
    IEMemoryToFileFallback = savedFallback_;
    IEFragmentedMemory = savedFragments_;
    // Lifts any allocation limit a test left set, for instance after a failed ASSERT.
    detail::IESetAllocationLimitForTests(-1);
    for (const auto& n : plat::ListFolderNames(folder_)) plat::DeleteFile(folder_ + n);
    plat::RemoveDir(folder_);
  }
  // Names left in the private temporary folder.
  std::vector<std::string> LeftFiles() const { return plat::ListFolderNames(folder_); }

  std::string folder_;

 private:
  std::string savedTemp_;
  int64_t savedOverride_ = -1;
  bool savedFallback_ = true;
  bool savedFragments_ = true;
};

// A recognisable colour for pixel (x, y).
inline TRGB PatternColor(int32_t x, int32_t y) {
  // Channels wrap modulo 256: x = 40, y = 0 gives r = 280 - 256 = 24. Green depends on y alone, so
  // flipped rows show.
  TRGB c;
  c.r = static_cast<uint8_t>(x * 7 + y);
  c.g = static_cast<uint8_t>(y * 13 + 1);
  c.b = static_cast<uint8_t>(x ^ y);
  return c;
}

inline void FillPattern(TIEBitmap& b) {
  for (int32_t y = 0; y < b.Height(); ++y)
    for (int32_t x = 0; x < b.Width(); ++x) b.SetPixels_ie24RGB(x, y, PatternColor(x, y));
}

// Expects pixel (x, y) to hold the colour made for (x + dx, y + dy), as in a part cut out at that
// offset. A bitmap without pixels passes.
inline bool HasPattern(TIEBitmap& b, int32_t dx = 0, int32_t dy = 0) {
  for (int32_t y = 0; y < b.Height(); ++y)
    for (int32_t x = 0; x < b.Width(); ++x)
      if (!(b.GetPixels_ie24RGB(x, y) == PatternColor(x + dx, y + dy))) return false;
  return true;
}

}  // namespace ie::testing
