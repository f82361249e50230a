// BMP files written by an independent tool (and a few written byte by byte),
// each checked pixel by pixel against that tool's own decoding (a PPM beside
// it in tests/data/bmp, see the README there); and run-length data built to
// break a reader.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/core/streams.h"
#include "platform/graphics/blit.h"
#include "tests/platform/graphics/helpers.h"
#include "tests/support/testdata.h"

using namespace plat;
using namespace gtest_graphics;

namespace {

std::vector<uint8_t> ReadFile(const std::string& name) {
  std::ifstream f(testsupport::TestDataFile("bmp/" + name), std::ios::binary);
  EXPECT_TRUE(f.good()) << name;
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// A binary PPM (P6, maxval 255) as rows of colours.
struct Ppm {
  int w = 0, h = 0;
  std::vector<TColor> px;
  TColor At(int x, int y) const { return px[static_cast<size_t>(y * w + x)]; }
};

Ppm ReadPpm(const std::string& name) {
  const std::vector<uint8_t> d = ReadFile(name);
  Ppm p;
  size_t pos = 0;
  auto field = [&] {
    while (pos < d.size() && std::isspace(d[pos])) ++pos;
    std::string s;
    while (pos < d.size() && !std::isspace(d[pos])) s += static_cast<char>(d[pos++]);
    return s;
  };
  EXPECT_EQ(field(), "P6");
  p.w = std::stoi(field());
  p.h = std::stoi(field());
  EXPECT_EQ(field(), "255");
  ++pos;
  for (size_t i = pos; i + 2 < d.size() && p.px.size() < static_cast<size_t>(p.w * p.h); i += 3)
    p.px.push_back(RGB(d[i], d[i + 1], d[i + 2]));
  EXPECT_EQ(p.px.size(), static_cast<size_t>(p.w * p.h)) << name;
  return p;
}

void LoadBmp(TBitmap& b, const std::vector<uint8_t>& bytes) {
  TMemoryStream s;
  s.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  s.SetPosition(0);
  b.LoadFromStream(s);
}

void ExpectPixels(TBitmap& b, const Ppm& want, const std::string& what) {
  ASSERT_EQ(b.Width(), want.w) << what;
  ASSERT_EQ(b.Height(), want.h) << what;
  int wrong = 0;
  for (int y = 0; y < want.h; ++y)
    for (int x = 0; x < want.w; ++x)
      if (b.Canvas()->Pixels(x, y) != want.At(x, y) && ++wrong <= 5)
        ADD_FAILURE() << what << " pixel " << x << "," << y << ": " << std::hex << b.Canvas()->Pixels(x, y) << " want "
                      << want.At(x, y);
  EXPECT_EQ(wrong, 0) << what;
}

// The colour-table indexes of a palette bitmap as text, one hex digit per
// pixel, top row first.
std::vector<std::string> Indexes(const TBitmap& b) {
  std::vector<std::string> rows;
  for (int32_t y = 0; y < b.Height(); ++y) {
    const uint8_t* r = b.ScanLine(y);
    std::string s;
    for (int32_t x = 0; x < b.Width(); ++x) {
      const int v = b.BitsPerPixel() == 4 ? (x & 1 ? r[x / 2] & 15 : r[x / 2] >> 4) : r[x];
      s += "0123456789abcdef"[v & 15];
    }
    rows.push_back(s);
  }
  return rows;
}

// A BMP file of a 40-byte header, a 16-entry table and the given rows.
std::vector<uint8_t> RleFile(int32_t w, int32_t h, uint16_t bits, uint32_t comp, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> f(14 + 40 + 64, 0);
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) f[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  f[0] = 'B';
  f[1] = 'M';
  put32(2, static_cast<uint32_t>(f.size() + data.size()));
  put32(10, static_cast<uint32_t>(f.size()));
  put32(14, 40);
  put32(18, static_cast<uint32_t>(w));
  put32(22, static_cast<uint32_t>(h));
  f[26] = 1;
  f[28] = static_cast<uint8_t>(bits);
  put32(30, comp);
  put32(34, static_cast<uint32_t>(data.size()));
  put32(46, 16);
  for (int i = 0; i < 16; ++i) f[54 + 4 * i] = static_cast<uint8_t>(i * 16);
  f.insert(f.end(), data.begin(), data.end());
  return f;
}

}  // namespace

TEST(BmpFiles, IndependentFilesDecodeAsTheirWriterReadsThem) {
  struct Case {
    const char* name;
    TPixelFormat format;
  } cases[] = {
      {"rle8_im", pf8bit},    // RLE8 by ImageMagick: runs over the row padding
      {"rle8_hand", pf8bit},  // absolute runs, a delta, a 10-entry table
      {"rle4_hand", pf4bit},  // RLE4: odd absolute run with its pad byte, delta
      {"rle8_skip", pf8bit},  // skipped pixels and rows show table entry 0 (not black)
      {"os2_24", pf24bit},    // 12-byte core header
      {"os2_8", pf8bit},      // ... with a table of 3-byte entries
      {"os2_4", pf4bit},
      {"os2_1", pf1bit},
      {"rgb565_table", pf16bit},      // 5-6-5 bit fields, then a 256-entry table before the pixels
      {"rgb565_table_big", pf16bit},  // the same with more pixel bytes than table bytes
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> bytes = ReadFile(std::string(c.name) + ".bmp");
    const Ppm want = ReadPpm(std::string(c.name) + ".ppm");
    TBitmap b;
    ASSERT_NO_THROW(LoadBmp(b, bytes));
    EXPECT_EQ(b.PixelFormat(), c.format);
    ExpectPixels(b, want, "file");

    // The packed DIB after the file header, drawn through the packed-DIB
    // blit (its rows follow the header, masks and table).
    TBitmap d;
    ASSERT_NO_THROW(d.LoadFromDIB(bytes.data() + 14, static_cast<int64_t>(bytes.size()) - 14));
    ExpectPixels(d, want, "packed");
    TBitmap drawn(want.w, want.h, pf24bit);
    EXPECT_EQ(StretchPackedDIB(drawn.Canvas(), 0, 0, want.w, want.h, 0, 0, want.w, want.h, bytes.data() + 14,
                               static_cast<int64_t>(bytes.size()) - 14, SRCCOPY),
              want.h);
    ExpectPixels(drawn, want, "blit");
  }
}

// Run-length data that stops early, runs past the row or the image, or
// claims more than it holds: every read stays inside the data (the
// sanitizers watch), and what was decoded up to there is kept.
TEST(BmpFiles, HostileRunLengthData) {
  struct Case {
    const char* what;
    int32_t w, h;
    uint16_t bits;
    uint32_t comp;
    std::vector<uint8_t> data;
    std::vector<std::string> rows;  // top row first
  } cases[] = {
      {"runs cut at the row end", 3, 2, 8, 1, {255, 7, 0, 0, 2, 5, 0, 1}, {"550", "777"}},
      {"rle4 runs cut at the row end", 3, 2, 4, 2, {255, 0x12, 0, 0, 1, 0x30, 0, 1}, {"300", "121"}},
      {"absolute run longer than the data", 4, 1, 8, 1, {0, 200, 1, 2}, {"1200"}},
      {"absolute run past the row end", 2, 2, 8, 1, {0, 3, 4, 5, 6, 0, 0, 0, 1, 9, 0, 1}, {"90", "45"}},
      {"escape in the last byte", 2, 1, 8, 1, {1, 3, 0}, {"30"}},
      {"delta cut short", 2, 1, 8, 1, {1, 3, 0, 2, 1}, {"30"}},
      {"delta past the image", 2, 2, 8, 1, {1, 3, 0, 2, 255, 255, 2, 4}, {"00", "30"}},
      {"delta past the row end stops", 2, 2, 8, 1, {1, 3, 0, 2, 5, 0, 0, 0, 1, 4, 0, 1}, {"00", "30"}},
      {"rows past the top", 1, 1, 8, 1, {1, 6, 0, 0, 1, 7, 0, 0, 1, 8}, {"6"}},
      {"no data at all", 2, 1, 4, 2, {}, {"00"}},
      {"rle4 odd absolute at the end", 3, 1, 4, 2, {0, 3, 0x9A}, {"9a0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TBitmap b;
    ASSERT_NO_THROW(LoadBmp(b, RleFile(c.w, c.h, c.bits, c.comp, c.data)));
    EXPECT_EQ(Indexes(b), c.rows);
  }

  // Refused: a format the compression does not go with, top-down rows, and a
  // huge picture from a few bytes.
  struct Bad {
    const char* what;
    int32_t w, h;
    uint16_t bits;
    uint32_t comp;
  } bad[] = {
      {"rle8 at 4 bits", 2, 2, 4, 1},
      {"rle4 at 8 bits", 2, 2, 8, 2},
      {"rle8 at 24 bits", 2, 2, 24, 1},
      {"top-down rle8", 2, -2, 8, 1},
      {"60000 x 60000 from four bytes", 60000, 60000, 8, 1},
  };
  for (const Bad& c : bad) {
    SCOPED_TRACE(c.what);
    TBitmap b;
    EXPECT_THROW(LoadBmp(b, RleFile(c.w, c.h, c.bits, c.comp, {0, 0, 0, 1})), EInvalidGraphic);
  }
}

// Bit-field masks that fill all 32 bits, or a single bit at either end, scale
// to 8 bits without shifting past the type's width.
TEST(BmpFiles, BitFieldMasksAtTheEdges) {
  std::vector<uint8_t> f = RleFile(1, 1, 32, 3, {0x10, 0x20, 0x40, 0x80});
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) f[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  put32(54, 0xFFFFFFFFu);  // red: every bit
  put32(58, 0x80000000u);  // green: the top bit alone
  put32(62, 0x00000001u);  // blue: the bottom bit alone
  put32(46, 0);            // no colour table after the masks
  TBitmap b;
  ASSERT_NO_THROW(LoadBmp(b, f));
  ASSERT_EQ(b.Width(), 1);
  const uint8_t* p = b.ScanLine(0);
  EXPECT_EQ(p[2], 0x80);  // the top eight bits of 0x80402010
  EXPECT_EQ(p[1], 0xFF);  // top bit set: full intensity
  EXPECT_EQ(p[0], 0x00);  // bottom bit clear
}

// The decoder hands each row over once, in storage order: rows a delta passes
// over come as index 0, the row where the codes end comes too, later rows do
// not; a sink that answers false ends decoding after its row.
TEST(BmpFiles, RunLengthRowsReachTheSinkOnceInOrder) {
  struct Case {
    const char* what;
    bool four;
    std::vector<uint8_t> data;
    int32_t stopAfter;              // the row whose sink answers false (-1: none)
    std::vector<std::string> rows;  // as handed over, first stored row first
  } cases[] = {
      {"delta over a row, end in the next", false, {2, 7, 0, 2, 0, 2, 1, 8, 0, 1}, -1, {"770", "000", "008"}},
      {"end of line of the last row",
       false,
       {1, 1, 0, 0, 1, 2, 0, 0, 1, 3, 0, 0, 1, 4, 0, 0, 1, 5, 0, 0, 9, 9},
       -1,
       {"100", "200", "300", "400", "500"}},
      {"sink stops after the second row", false, {1, 1, 0, 0, 1, 2, 0, 0, 1, 3, 0, 1}, 1, {"100", "200"}},
      {"sink stops inside a delta", false, {1, 1, 0, 2, 0, 3, 1, 3, 0, 1}, 1, {"100", "000"}},
      {"rle4 indexes one per byte", true, {3, 0xAB, 0, 1}, -1, {"aba"}},
      {"no data: the first row", false, {}, -1, {"000"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> rows;
    const int32_t n = DecodeRunLengthDIB(c.data.data(), static_cast<int64_t>(c.data.size()), c.four, 3, 5,
                                         [&](int32_t row, const uint8_t* indexes) {
                                           EXPECT_EQ(row, static_cast<int32_t>(rows.size()));
                                           std::string s;
                                           for (int x = 0; x < 3; ++x) s += "0123456789abcdef"[indexes[x] & 15];
                                           rows.push_back(s);
                                           return row != c.stopAfter;
                                         });
    EXPECT_EQ(rows, c.rows);
    EXPECT_EQ(n, static_cast<int32_t>(rows.size()));
  }
}
