// Fixtures of the PNG tests: loading files and comparing pixels with the
// 16-bit RGBA decode ImageMagick made of them (tools/make_png_fixtures.sh).
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "imaging/formats/png/png.h"
#include "imaging/io/ioparams.h"
#include "imaging/model/iebitmap.h"
#include "tests/support/testdata.h"

namespace pngtest {

using namespace ie;

inline std::string DataPath(const std::string& name) {
  return testsupport::TestDataFile("formats/png/" + name);
}

inline std::vector<uint8_t> ReadBytes(const std::string& path) { return testsupport::ReadTestFile(path); }

// The ASSERT leaves only this function, so after a missing or empty fixture the caller carries on
// with the stream it passed in.
inline void LoadFixture(const std::string& name, TMemoryStream& s) {
  const std::vector<uint8_t> b = ReadBytes(DataPath(name + ".png"));
  ASSERT_FALSE(b.empty()) << name;
  s.WriteBuffer(b.data(), static_cast<int64_t>(b.size()));
  // Writing leaves the position at the end, so the stream is rewound for the decoder to start at
  // the signature.
  s.SetPosition(0);
}

// 16-bit big-endian RGBA samples, as ImageMagick decodes the fixture.
inline std::vector<uint16_t> ParseRGBA16(const std::vector<uint8_t>& raw) {
  // Two bytes make one sample; an odd last byte is dropped.
  std::vector<uint16_t> v(raw.size() / 2);
  // The high byte comes first: 0x12, 0x34 gives 0x1234 on a host of either byte order.
  for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<uint16_t>(raw[i * 2] << 8 | raw[i * 2 + 1]);
  return v;
}
inline std::vector<uint16_t> Expected(const std::string& name) {
  return ParseRGBA16(ReadBytes(DataPath(name + ".rgba16")));
}

// Row y of bmp against the expected samples (high bytes, or the whole
// 16-bit sample for ie16g), and the alpha channel when asked.
inline void ExpectRowEqual(TIEBitmap& bmp, const std::vector<uint16_t>& e, int32_t y, bool alpha = false) {
  const int32_t w = bmp.Width();
  // Guards the indexing below: four samples for each pixel of the whole picture, not just of row
  // y.
  ASSERT_GE(e.size(), static_cast<size_t>(w) * bmp.Height() * 4);
  const auto* row = static_cast<const uint8_t*>(bmp.GetScanLine(y));
  int bad = 0;
  // Stops after three bad pixels, so that a wrong row does not flood the log.
  for (int32_t x = 0; x < w && bad < 3; ++x) {
    const uint16_t* px = &e[(static_cast<size_t>(y) * w + x) * 4];
    const int r = px[0] >> 8, g = px[1] >> 8, b = px[2] >> 8;
    int gr = -1, gg = -1, gb = -1;
    switch (bmp.PixelFormat()) {
      // The leftmost pixel is the top bit: x = 10 reads byte 1, shifted right by 5.
      case ie1g: gr = gg = gb = (row[x >> 3] >> (7 - (x & 7))) & 1 ? 255 : 0; break;
      case ie8g: gr = gg = gb = row[x]; break;
      case ie16g: {
        const int v = reinterpret_cast<const uint16_t*>(row)[x];
        if (v != px[0]) ++bad;
        EXPECT_EQ(v, px[0]) << "16-bit sample at " << x << "," << y;
        // Goes to the next pixel, past the 8-bit comparison below; only the red sample is checked
        // for ie16g.
        continue;
      }
      case ie8p: {
        const TRGB c = bmp.GetPalette(row[x]);
        gr = c.r, gg = c.g, gb = c.b;
        break;
      }
      // Other formats are read as three bytes a pixel, stored blue, green, red.
      default: gb = row[x * 3], gg = row[x * 3 + 1], gr = row[x * 3 + 2];
    }
    if (gr != r || gg != g || gb != b) ++bad;
    EXPECT_EQ((std::vector<int>{gr, gg, gb}), (std::vector<int>{r, g, b})) << "pixel " << x << "," << y;
  }
  // A bitmap without an alpha channel passes here, so tests that need one assert HasAlphaChannel()
  // first.
  if (alpha && bmp.HasAlphaChannel()) {
    const auto* a = static_cast<const uint8_t*>(bmp.AlphaChannel()->GetScanLine(y));
    for (int32_t x = 0; x < w; ++x) {
      const int want = e[(static_cast<size_t>(y) * w + x) * 4 + 3] >> 8;
      if (a[x] != want) {
        EXPECT_EQ(a[x], want) << "alpha " << x << "," << y;
        break;
      }
    }
  }
}

inline void ExpectPixelsEqual(TIEBitmap& bmp, const std::vector<uint16_t>& e, bool alpha) {
  for (int32_t y = 0; y < bmp.Height(); ++y) {
    ExpectRowEqual(bmp, e, y, alpha);
    // HasFailure() covers the whole running test, so a failure from before this call also ends the
    // loop after row 0.
    if (::testing::Test::HasFailure()) return;
  }
}

inline void ReadParams(const std::string& name, TIOParamsVals& params) {
  TMemoryStream s;
  LoadFixture(name, s);
  TIEBitmap bmp;
  TProgressRec progress;
  IEDecodePNG(&s, &bmp, params, progress, true);
}

}  // namespace pngtest
