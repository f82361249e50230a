// Fixtures of the JPEG tests: files written by cjpeg and ImageMagick, and
// djpeg's decodes of them (tools/make_jpeg_fixtures.sh).
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "imaging/formats/jpeg/jpeg.h"
#include "imaging/io/ioparams.h"
#include "imaging/model/iebitmap.h"
#include "tests/support/testdata.h"

namespace jpegtest {

using namespace ie;
using Bytes = std::vector<uint8_t>;

inline std::string DataPath(const std::string& name) {
  return testsupport::TestDataFile("formats/jpeg/" + name);
}

inline Bytes ReadBytes(const std::string& path) { return testsupport::ReadTestFile(path); }

// Leaves the stream at its start, ready for a reader. An empty vector may have a null data
// pointer, so nothing is written for it.
inline void Fill(TMemoryStream& s, const Bytes& b) {
  if (!b.empty()) s.WriteBuffer(b.data(), static_cast<int64_t>(b.size()));
  s.SetPosition(0);
}

// A binary PNM (P5 or P6): size, channels and samples.
struct Pnm {
  int w = 0, h = 0, channels = 0;
  Bytes data;
};
// Expects a header without comment lines that ends within the first 64 bytes, and samples of one
// byte. Any magic other than P6 counts as one channel.
inline Pnm ParsePnm(const Bytes& b) {
  Pnm p;
  std::string text(b.begin(), b.begin() + std::min<size_t>(b.size(), 64));
  std::istringstream in(text);
  std::string magic;
  // Read to move the stream past it; the value itself is not kept.
  int maxval = 0;
  in >> magic >> p.w >> p.h >> maxval;
  p.channels = magic == "P6" ? 3 : 1;
  // Exactly one whitespace byte separates the header from the samples. With "P6", "45 29" and
  // "255" on three lines, reading stops at offset 12 and the samples start at 13.
  const size_t start = static_cast<size_t>(in.tellg()) + 1;
  p.data.assign(b.begin() + static_cast<std::ptrdiff_t>(start), b.end());
  return p;
}

// Bitmap rows (ie24RGB, or ie8g) against a PNM, exactly.
inline void ExpectEqualsPnm(TIEBitmap& bmp, const Pnm& p) {
  // A failed ASSERT returns from this helper alone; the calling test carries on.
  ASSERT_EQ(bmp.Width(), p.w);
  ASSERT_EQ(bmp.Height(), p.h);
  // Must hold before the loops, which index p.data without further checks.
  ASSERT_EQ(p.data.size(), static_cast<size_t>(p.w) * p.h * p.channels);
  for (int y = 0; y < p.h; ++y) {
    const auto* row = static_cast<const uint8_t*>(bmp.GetScanLine(y));
    for (int x = 0; x < p.w; ++x) {
      // PNM rows have no padding, so the sample offset follows from width and channels alone,
      // while the bitmap is asked for each row.
      const uint8_t* e = &p.data[(static_cast<size_t>(y) * p.w + x) * p.channels];
      int r, g, b;
      if (bmp.PixelFormat() == ie8g)
        r = g = b = row[x];
      else
        b = row[x * 3], g = row[x * 3 + 1], r = row[x * 3 + 2];
      // A grey PNM stands for three equal channels, so a 24-bit bitmap can be compared with it
      // too.
      const int er = e[0], eg = p.channels == 3 ? e[1] : e[0], eb = p.channels == 3 ? e[2] : e[0];
      if (r != er || g != eg || b != eb) {
        ADD_FAILURE() << "pixel " << x << "," << y << ": " << r << " " << g << " " << b << " want " << er << " " << eg
                      << " " << eb;
        // Stops at the first difference, or a wrong picture would report every pixel.
        return;
      }
    }
  }
}

// The decoder's return value beside the state of the abort flag after the call.
struct Decoded {
  int32_t rows = 0;
  bool aborted = false;
};

// Without a custom record the abort flag is a local one, attached here. A custom record is used as
// it is, and if it has no flag, aborted stays false whatever happened.
inline Decoded Decode(TStream* s, TIEBitmap& bmp, TIOParamsVals& params, bool paramsOnly = false, int32_t maxRows = -1,
                      bool native = false, TProgressRec* custom = nullptr) {
  std::atomic<bool> abort{false};
  TProgressRec progress;
  TProgressRec& p = custom ? *custom : progress;
  if (!custom) p.Aborting = &abort;
  Decoded d;
  d.rows = IEDecodeJpeg(s, nullptr, &bmp, params, p, paramsOnly, false, true, false, true, true, maxRows, native);
  d.aborted = p.Aborting && *p.Aborting;
  return d;
}

inline Decoded DecodeFile(const std::string& name, TIEBitmap& bmp, TIOParamsVals& params, bool paramsOnly = false,
                          bool native = false) {
  TMemoryStream s;
  Fill(s, ReadBytes(DataPath(name)));
  return Decode(&s, bmp, params, paramsOnly, -1, native);
}

}  // namespace jpegtest
