// The LZW and CCITT coders: the cases of the code-stream rules, round trips,
// and the strips libtiff's tools wrote decoded to the pixels of the
// uncompressed copy of the same image.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "imaging/formats/tiff/ccitt.h"
#include "imaging/formats/tiff/tifflzw.h"
#include "tests/formats/tiff/tiffsupport.h"

using namespace ie;

namespace {

// MSB-first bit packing of codes of the given widths.
std::vector<uint8_t> PackCodes(const std::vector<std::pair<uint32_t, int>>& codes) {
  std::vector<uint8_t> out;
  uint64_t acc = 0;
  int n = 0;
  for (auto [code, width] : codes) {
    acc = (acc << width) | code;
    n += width;
    while (n >= 8) {
      out.push_back(static_cast<uint8_t>(acc >> (n - 8)));
      n -= 8;
    }
  }
  if (n > 0) out.push_back(static_cast<uint8_t>(acc << (8 - n)));
  return out;
}

std::vector<uint8_t> DecodeLZW(const std::vector<uint8_t>& data, int32_t rowLen, int rows, int fillOrder = 1,
                               bool* failed = nullptr) {
  std::vector<uint8_t> out;
  void* id = IEBeginTIFFLZW(data.data(), data.size(), rowLen, fillOrder);
  for (int r = 0; r < rows; ++r) {
    uint8_t* row = IEDecompressTIFFLZW(const_cast<uint8_t*>(data.data()), rowLen, id, fillOrder);
    if (!row) {
      if (failed) *failed = true;
      break;
    }
    out.insert(out.end(), row, row + rowLen);
  }
  IEDecompressTIFFLZW(nullptr, 0, id, fillOrder);
  return out;
}

TEST(TIFFLZW, CodeStreamCases) {
  // Clear, A, B, AB (the new entry 258), end.
  EXPECT_EQ(DecodeLZW(PackCodes({{256, 9}, {65, 9}, {66, 9}, {258, 9}, {257, 9}}), 4, 1),
            (std::vector<uint8_t>{65, 66, 65, 66}));
  // KwKwK: a code equal to the one being defined is the previous string
  // plus its first byte.
  EXPECT_EQ(DecodeLZW(PackCodes({{256, 9}, {65, 9}, {258, 9}, {257, 9}}), 3, 1), (std::vector<uint8_t>{65, 65, 65}));
  // The width grows to 10 bits after 253 new entries (at next code 511).
  std::vector<std::pair<uint32_t, int>> codes{{256, 9}};
  std::vector<uint8_t> expect;
  for (int i = 0; i < 254; ++i) {
    codes.push_back({static_cast<uint32_t>(i % 200), 9});
    expect.push_back(static_cast<uint8_t>(i % 200));
  }
  codes.push_back({7, 10});
  codes.push_back({257, 10});
  expect.push_back(7);
  EXPECT_EQ(DecodeLZW(PackCodes(codes), static_cast<int32_t>(expect.size()), 1), expect);
  // A strip whose first code is the next free code has no previous string.
  bool failed = false;
  DecodeLZW(PackCodes({{256, 9}, {258, 9}, {257, 9}}), 2, 1, 1, &failed);
  EXPECT_TRUE(failed);
  failed = false;
  DecodeLZW(PackCodes({{258, 9}, {257, 9}}), 2, 1, 1, &failed);
  EXPECT_TRUE(failed);
  // Data that ends early leaves the rest of the row zero and never reads
  // past the strip.
  EXPECT_EQ(DecodeLZW(PackCodes({{256, 9}, {65, 9}}), 4, 2), (std::vector<uint8_t>{65, 0, 0, 0, 0, 0, 0, 0}));
  // Without the strip's length the decoder does not start.
  void* id = nullptr;
  uint8_t dummy[4] = {};
  EXPECT_EQ(IEDecompressTIFFLZW(dummy, 4, id, 1), nullptr);
}

TEST(TIFFLZW, RoundTripOverManyRowsAndTableResets) {
  struct Case {
    const char* name;
    int rowLen, rows;
    uint32_t seed;
  };
  const Case cases[] = {{"4 rows of 100 equal bytes", 100, 4, 0},
                        {"noise over several table clears", 3000, 40, 7},
                        {"one-byte rows", 1, 50, 3}};
  for (const Case& c : cases) {
    std::vector<uint8_t> input(static_cast<size_t>(c.rowLen * c.rows));
    uint32_t x = c.seed;
    for (size_t i = 0; i < input.size(); ++i) {
      x = x * 1103515245u + 12345u;
      input[i] = c.seed == 0 ? 42 : static_cast<uint8_t>((x >> 16) % (c.seed == 7 ? 256 : 3));
    }
    plat::TMemoryStream coded;
    void* id = nullptr;
    for (int r = 0; r < c.rows; ++r) IECompressTIFFLZW(input.data() + r * c.rowLen, c.rowLen, &coded, id);
    IECompressTIFFLZW(nullptr, 0, &coded, id);
    std::vector<uint8_t> bytes(static_cast<size_t>(coded.Size()));
    coded.SetPosition(0);
    coded.ReadBuffer(bytes.data(), coded.Size());
    ASSERT_GE(bytes.size(), 2u) << c.name;
    // Starts with the clear code.
    EXPECT_EQ(bytes[0], 0x80) << c.name;
    EXPECT_EQ(bytes[1] & 0x80, 0) << c.name;
    EXPECT_EQ(DecodeLZW(bytes, c.rowLen, c.rows), input) << c.name;
  }
}

// Codes that each define the next entry from the previous one (the string so
// far plus its first byte): after a clear and byte B, Count codes give runs of
// B of 1, 2, ... Count + 1 bytes. The widths follow the decoder's early change.
void AppendRun(std::vector<std::pair<uint32_t, int>>& Codes, uint8_t B, int Count) {
  Codes.push_back({256, 9});
  Codes.push_back({B, 9});
  int next = 258, width = 9;
  for (int i = 0; i < Count; ++i) {
    Codes.push_back({static_cast<uint32_t>(next), width});
    ++next;
    if (next == 511 || next == 1023 || next == 2047) ++width;
  }
}

TEST(TIFFLZW, LongStringsAcrossManyRowsAndTheTableLimit) {
  struct Case {
    const char* name;
    std::vector<std::pair<uint32_t, int>> codes;
    std::vector<uint8_t> expect;  // the bytes before the end or the failure
    bool fails;                   // the row after them is refused
    std::vector<int32_t> rowLens;
  };
  std::vector<Case> cases;
  {
    // Fifty table clears, each followed by strings of up to 101 bytes, read
    // in rows of 7 bytes that end inside strings.
    Case c{"runs over many clears", {}, {}, false, {7, 4096}};
    for (int k = 0; k < 50; ++k) {
      AppendRun(c.codes, static_cast<uint8_t>('a' + k % 26), 100);
      c.expect.insert(c.expect.end(), 101 * 102 / 2, static_cast<uint8_t>('a' + k % 26));
    }
    c.codes.push_back({257, 9});
    cases.push_back(std::move(c));
  }
  {
    // Every entry up to 4095 made from the one before (strings of up to 3,839
    // bytes, all of them still in use); one more entry does not fit.
    Case c{"table filled without a clear", {}, {}, true, {509, 4096}};
    AppendRun(c.codes, 'A', 4096 - 258);
    c.codes.push_back({'B', 12});
    c.expect.assign(static_cast<size_t>(3839) * 3840 / 2, 'A');
    cases.push_back(std::move(c));
  }
  for (const Case& c : cases) {
    for (int32_t rowLen : c.rowLens) {
      const std::vector<uint8_t> data = PackCodes(c.codes);
      const int full = static_cast<int>(c.expect.size() / static_cast<size_t>(rowLen));
      // The rows the data fills, then one more (zero-padded or refused).
      bool failed = false;
      std::vector<uint8_t> got = DecodeLZW(data, rowLen, full + 1, 1, &failed);
      EXPECT_EQ(failed, c.fails) << c.name << ", rows of " << rowLen;
      std::vector<uint8_t> expect = c.expect;
      if (!c.fails)
        expect.resize(static_cast<size_t>(full + 1) * static_cast<size_t>(rowLen), 0);
      else
        expect.resize(static_cast<size_t>(full) * static_cast<size_t>(rowLen));
      EXPECT_TRUE(got == expect) << c.name << ", rows of " << rowLen << ": " << got.size() << " bytes";
    }
  }
}

// ---------------------------------------------------------------------------
// Strips of the fixtures

struct Strips {
  std::vector<uint8_t> file;
  std::vector<std::vector<uint8_t>> data;
  int32_t width = 0, height = 0, rowsPerStrip = 0, spp = 1, bps = 1;
};

Strips ReadStrips(const std::string& name) {
  Strips s;
  s.file = tifftest::Fixture(name);
  auto stream = tifftest::Stream(s.file);
  TTIFFEnv env;
  env.Stream = stream.get();
  env.Intel = s.file.at(0) == 'I';
  uint32_t first;
  std::memcpy(&first, &s.file[4], 4);
  if (!env.Intel) first = IETIFFSwap32(first);
  int32_t pages;
  EXPECT_TRUE(IELoadTIFFIFD(0, first, env, pages)) << name;
  s.width = IEGetTIFFInteger(env, 256, 0);
  s.height = IEGetTIFFInteger(env, 257, 0);
  s.rowsPerStrip = std::min(IEGetTIFFInteger(env, 278, s.height), s.height);
  s.spp = IEGetTIFFInteger(env, 277, 1);
  s.bps = IEGetTIFFIntegerIndexed(env, 258, 0, 1);
  auto offsets = IEGetTIFFIntegerArray(env, 273);
  auto counts = IEGetTIFFIntegerArray(env, 279);
  for (size_t i = 0; i < offsets.size(); ++i)
    s.data.emplace_back(s.file.begin() + offsets[i], s.file.begin() + offsets[i] + counts[i]);
  return s;
}

TEST(TIFFLZW, StripsWrittenByLibtiffDecodeToTheUncompressedStrips) {
  Strips plain = ReadStrips("rgb_none.tif");
  for (const char* name : {"rgb_lzw.tif", "rgb_lzw_lsb.tif"}) {
    Strips lzw = ReadStrips(name);
    ASSERT_EQ(lzw.data.size(), plain.data.size()) << name;
    int32_t rowLen = lzw.width * 3;
    int32_t fill = std::string(name).find("lsb") != std::string::npos ? 2 : 1;
    for (size_t i = 0; i < lzw.data.size(); ++i) {
      int rows = static_cast<int>(plain.data[i].size() / static_cast<size_t>(rowLen));
      EXPECT_EQ(DecodeLZW(lzw.data[i], rowLen, rows, fill), plain.data[i]) << name << " strip " << i;
    }
  }
}

// ---------------------------------------------------------------------------
// CCITT

// Decoded rows (1 white) of every strip of a fax fixture, as the reader would
// drive the decoders.
std::vector<uint8_t> DecodeFax(const Strips& s, int compression, int32_t t4, int fill) {
  int32_t rowBytes = (s.width + 7) / 8;
  std::vector<uint8_t> out;
  for (const auto& strip : s.data) {
    TCCITTReference ref;
    std::vector<uint8_t> row(static_cast<size_t>(rowBytes));
    int64_t bit = 0;
    int32_t used = 0;
    auto len = static_cast<int32_t>(strip.size());
    for (int r = 0; r < s.rowsPerStrip && static_cast<int>(out.size()) < rowBytes * s.height; ++r) {
      if (compression == 2) {
        used += IEDecodeCCITTRowMH(row.data(), strip.data() + used, len - used, s.width, fill);
      } else if (compression == 3 && !(t4 & 1)) {
        bit = IEDecodeCCITTRow1D(row.data(), strip.data(), len, s.width, bit, fill);
      } else {
        bit = IEDecodeCCITTRow2D(row.data(), strip.data(), len, s.width, ref, bit, fill, compression == 3 || (t4 & 4));
      }
      out.insert(out.end(), row.begin(), row.end());
    }
  }
  return out;
}

// The uncompressed fixture is min-is-black (1 white). The fax codings code
// the bits 0 as white runs whatever the photometric interpretation, so a
// min-is-black page decodes (1 white) to the complement of its bits.
std::vector<uint8_t> PlainFaxComplement() {
  Strips plain = ReadStrips("bw_none.tif");
  std::vector<uint8_t> all;
  for (auto& d : plain.data)
    for (uint8_t b : d) all.push_back(static_cast<uint8_t>(~b));
  return all;
}

TEST(CCITT, StripsWrittenByLibtiffDecodeToTheUncompressedImage) {
  struct Case {
    const char* file;
    int compression;
    int32_t t4;
    int fill;
  };
  const Case cases[] = {
      {"bw_g3.tif", 3, 0, 1}, {"bw_g3_2d.tif", 3, 1 | 4, 1}, {"bw_g4.tif", 4, 0, 1}, {"bw_g4_lsb.tif", 4, 0, 2}};
  std::vector<uint8_t> expect = PlainFaxComplement();
  for (const Case& c : cases) {
    Strips s = ReadStrips(c.file);
    ASSERT_EQ(s.width, 203);
    EXPECT_EQ(DecodeFax(s, c.compression, c.t4, c.fill), expect) << c.file;
  }
}

std::vector<uint8_t> Bytes(plat::TMemoryStream& s) {
  std::vector<uint8_t> b(static_cast<size_t>(s.Size()));
  s.SetPosition(0);
  if (!b.empty()) s.ReadBuffer(b.data(), s.Size());
  return b;
}

TEST(CCITT, ModifiedHuffmanCases) {
  // 1728 white: make-up 1728 (9 bits) and terminating 0 (8 bits) in 3 bytes.
  std::vector<uint8_t> white(216, 0);
  plat::TMemoryStream coded;
  IEEncodeCCITTRowMH(white.data(), 1728, &coded, nullptr, 1);
  std::vector<uint8_t> data = Bytes(coded);
  EXPECT_EQ(data.size(), 3u);
  std::vector<uint8_t> row(216, 0);
  EXPECT_EQ(IEDecodeCCITTRowMH(row.data(), data.data(), static_cast<int32_t>(data.size()), 1728, 1), 3);
  EXPECT_EQ(row, std::vector<uint8_t>(216, 0xFF));
  // 3000 black: 2560 extended make-up, 384 make-up, terminating 56, after a
  // white run of 0.
  std::vector<uint8_t> black((3000 + 7) / 8, 0xFF);
  plat::TMemoryStream coded2;
  IEEncodeCCITTRowMH(black.data(), 3000, &coded2, nullptr, 1);
  // white 0 (00110101), black 2560 (000000011111), black 384 (000000110100),
  // black 56 (000000101000): 44 bits.
  EXPECT_EQ(Bytes(coded2), PackCodes({{0x35, 8}, {0x1F, 12}, {0x34, 12}, {0x28, 12}}));
}

TEST(CCITT, OneDimensionalRowsIgnoreALeadingEOLAndFillOrder) {
  // A row of 10 white, 5 black, 17 white (the encoder takes 1 as black).
  std::vector<uint8_t> pixels{0x00, 0x3E, 0x00, 0x00};
  plat::TMemoryStream coded;
  uint8_t pb = 0;
  int32_t bits = 0;
  IEEncodeCCITTRow1D(pixels.data(), 32, &coded, pb, bits, nullptr, 1);
  std::vector<uint8_t> bytesOut = Bytes(coded);
  // Pack the pending bits into a final byte.
  if (bits > 0) bytesOut.push_back(pb);
  std::vector<uint8_t> expect{0xFF, static_cast<uint8_t>(~0x3E), 0xFF, 0xFF};
  std::vector<uint8_t> row(4);
  IEDecodeCCITTRow1D(row.data(), bytesOut.data(), static_cast<int32_t>(bytesOut.size()), 32, 0, 1);
  EXPECT_EQ(row, expect);
  // The same after an EOL.
  std::vector<std::pair<uint32_t, int>> codes{{1, 12}};
  for (uint8_t b : bytesOut) codes.push_back({b, 8});
  std::vector<uint8_t> eolData = PackCodes(codes);
  std::fill(row.begin(), row.end(), 0);
  IEDecodeCCITTRow1D(row.data(), eolData.data(), static_cast<int32_t>(eolData.size()), 32, 0, 1);
  EXPECT_EQ(row, expect);
  // Fill order 2 on bit-reversed bytes.
  std::vector<uint8_t> reversed = eolData;
  for (uint8_t& b : reversed) {
    uint8_t r = 0;
    for (int i = 0; i < 8; ++i) r = static_cast<uint8_t>(r | (((b >> i) & 1) << (7 - i)));
    b = r;
  }
  std::fill(row.begin(), row.end(), 0);
  IEDecodeCCITTRow1D(row.data(), reversed.data(), static_cast<int32_t>(reversed.size()), 32, 0, 2);
  EXPECT_EQ(row, expect);
}

// Encodes rows (1 black) with one coder (2 Modified Huffman, 3 Group 3 2-D,
// 4 Group 4).
std::vector<uint8_t> EncodeFax(int coder, const std::vector<uint8_t>& rows, int32_t width, int fill) {
  int32_t rowBytes = (width + 7) / 8;
  int n = static_cast<int>(rows.size()) / rowBytes;
  plat::TMemoryStream coded;
  uint8_t pb = 0;
  int32_t bits = 0;
  std::vector<uint8_t> ref;
  for (int r = 0; r < n; ++r) {
    const uint8_t* row = rows.data() + r * rowBytes;
    if (coder == 2)
      IEEncodeCCITTRowMH(row, width, &coded, nullptr, fill);
    else if (coder == 3)
      IEEncodeCCITTRowG3_2D(row, width, &coded, pb, bits, ref, nullptr, fill);
    else
      IEEncodeCCITTRowG4(row, width, &coded, pb, bits, ref, nullptr, fill);
  }
  if (coder == 3) IEEncodeCCITTRowG3_2D(nullptr, width, &coded, pb, bits, ref, nullptr, fill);
  if (coder == 4) IEEncodeCCITTRowG4(nullptr, width, &coded, pb, bits, ref, nullptr, fill);
  if (bits > 0) coded.Write(&pb, 1);
  return Bytes(coded);
}

// Encodes rows (1 black) with one coder and decodes them back.
std::vector<uint8_t> RoundTrip(int coder, const std::vector<uint8_t>& rows, int32_t width, int fill) {
  const int n = static_cast<int>(rows.size()) / ((width + 7) / 8);
  std::vector<uint8_t> data = EncodeFax(coder, rows, width, fill);
  Strips s;
  s.width = width;
  s.height = n;
  s.rowsPerStrip = n;
  s.data.push_back(data);
  return DecodeFax(s, coder, coder == 3 ? 1 : 0, fill);
}

TEST(CCITT, EncodersRoundTripAsTheComplementOnEveryWidth) {
  for (int32_t width : {1, 2, 3, 5, 7, 8, 9, 31, 203, 1728, 3000}) {
    int32_t rowBytes = (width + 7) / 8;
    // Alternating pixels, a solid row, a random row, stripes.
    std::vector<uint8_t> rows;
    uint32_t x = static_cast<uint32_t>(width);
    for (int r = 0; r < 6; ++r)
      for (int32_t i = 0; i < rowBytes; ++i) {
        x = x * 1664525u + 1013904223u;
        uint8_t v = r == 0 ? 0xAA : r == 1 ? 0xFF : r == 2 ? 0x00 : r == 3 ? static_cast<uint8_t>(x >> 24) : 0xF0;
        rows.push_back(v);
      }
    // Bits past the width are left out of the comparison.
    auto masked = [&](std::vector<uint8_t> v, bool invert) {
      for (size_t i = 0; i < v.size(); ++i) {
        if (invert) v[i] = static_cast<uint8_t>(~v[i]);
        if (static_cast<int32_t>(i % static_cast<size_t>(rowBytes)) == rowBytes - 1 && (width & 7))
          v[i] &= static_cast<uint8_t>(0xFF << (8 - (width & 7)));
      }
      return v;
    };
    for (int coder : {2, 3, 4})
      for (int fill : {1, 2})
        EXPECT_EQ(masked(RoundTrip(coder, rows, width, fill), false), masked(rows, true))
            << "coder " << coder << " width " << width << " fill order " << fill;
  }
}

// Decodes Rows two-dimensional rows of Data walking the reference row's
// list of changing elements forward and searching it from its start, from
// the same first reference row (its pixels); true when every row, reference
// and bit position agree.
bool TwoDimensionalDecodersAgree(const std::vector<uint8_t>& data, int32_t width, int fill, bool eol, int rows,
                                 std::vector<uint8_t> firstRef) {
  const auto rowBytes = static_cast<size_t>((width + 7) / 8);
  firstRef.resize(rowBytes, 0xFF);
  TCCITTReference refA = IECCITTReferenceOfRow(firstRef.data(), width), refB = refA;
  std::vector<uint8_t> rowA(rowBytes), rowB(rowBytes);
  int64_t bitA = 0, bitB = 0;
  const auto len = static_cast<int32_t>(data.size());
  for (int r = 0; r < rows; ++r) {
    bitA = IEDecodeCCITTRow2D(rowA.data(), data.data(), len, width, refA, bitA, fill, eol);
    bitB = IEDecodeCCITTRow2DByScan(rowB.data(), data.data(), len, width, refB, bitB, fill, eol);
    if (bitA != bitB || rowA != rowB || refA.Changes != refB.Changes) {
      ADD_FAILURE() << "row " << r << ": bit " << bitA << " against " << bitB;
      return false;
    }
  }
  return true;
}

TEST(CCITT, ChangeListWalkMatchesTheSearchOnRealDamagedAndRandomStreams) {
  std::mt19937 rng(63);
  auto below = [&](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
  // A stream and its damaged copies: bits flipped, cut short, bytes of
  // noise inserted; each from a white first reference row and from one of
  // noise (bits past the width included).
  auto check = [&](const std::vector<uint8_t>& data, int32_t width, int fill, bool eol, int rows,
                   const std::string& what) {
    const auto rowBytes = static_cast<size_t>((width + 7) / 8);
    std::vector<uint8_t> noise(rowBytes);
    for (uint8_t& b : noise) b = static_cast<uint8_t>(rng());
    EXPECT_TRUE(TwoDimensionalDecodersAgree(data, width, fill, eol, rows, {})) << what;
    EXPECT_TRUE(TwoDimensionalDecodersAgree(data, width, fill, eol, rows, noise)) << what << ", noisy first row";
    for (int v = 0; v < 24 && !data.empty(); ++v) {
      std::vector<uint8_t> d(data);
      if (v % 3 == 0) {
        for (int n = 0; n <= v / 6; ++n) d[below(static_cast<uint32_t>(d.size()))] ^= static_cast<uint8_t>(1u << below(8));
      } else if (v % 3 == 1) {
        d.resize(below(static_cast<uint32_t>(d.size())));
      } else {
        const auto at = static_cast<std::ptrdiff_t>(below(static_cast<uint32_t>(d.size())));
        for (int n = 0; n < 4; ++n) d.insert(d.begin() + at, static_cast<uint8_t>(rng()));
      }
      EXPECT_TRUE(TwoDimensionalDecodersAgree(d, width, fill, eol, rows, v % 2 ? noise : std::vector<uint8_t>{}))
          << what << ", damaged copy " << v;
    }
  };
  // Pages libtiff wrote.
  const struct {
    const char* file;
    int fill;
    bool eol;
  } files[] = {{"bw_g4.tif", 1, false}, {"bw_g4_lsb.tif", 2, false}, {"bw_g3_2d.tif", 1, true}};
  for (const auto& f : files) {
    Strips s = ReadStrips(f.file);
    for (const auto& strip : s.data) check(strip, s.width, f.fill, f.eol, s.rowsPerStrip + 2, f.file);
  }
  // Pages of runs of random lengths (short and long, rows alike and unlike
  // the row above) in our Group 4 and Group 3 2-D coding.
  for (int32_t width : {1, 7, 8, 63, 64, 65, 203, 1000, 2480}) {
    const auto rowBytes = static_cast<size_t>((width + 7) / 8);
    const int height = 24;
    std::vector<uint8_t> page(rowBytes * height, 0);
    for (int y = 0; y < height; ++y) {
      uint8_t* row = page.data() + rowBytes * static_cast<size_t>(y);
      if (y > 0 && below(3) == 0) {
        std::memcpy(row, row - rowBytes, rowBytes);
        const auto x = static_cast<int32_t>(below(static_cast<uint32_t>(width)));
        row[x / 8] ^= static_cast<uint8_t>(0x80 >> (x % 8));
        continue;
      }
      bool black = below(2) == 0;
      for (int32_t x = 0; x < width;) {
        const int32_t run = 1 + static_cast<int32_t>(below(2) ? below(6) : below(static_cast<uint32_t>(width)));
        for (int32_t i = x; i < std::min(width, x + run); ++i)
          if (black) row[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
        x += run;
        black = !black;
      }
    }
    for (int fill : {1, 2}) {
      const std::string what = "width " + std::to_string(width) + " fill order " + std::to_string(fill);
      check(EncodeFax(4, page, width, fill), width, fill, false, height + 2, "Group 4, " + what);
      check(EncodeFax(3, page, width, fill), width, fill, true, height + 2, "Group 3 2-D, " + what);
    }
    // Bytes of noise.
    std::vector<uint8_t> junk(rowBytes * 3);
    for (uint8_t& b : junk) b = static_cast<uint8_t>(below(4) ? rng() : 0);
    check(junk, width, 1, false, 8, "noise, width " + std::to_string(width));
    check(junk, width, 2, true, 8, "noise with fill before an EOL, width " + std::to_string(width));
  }
}

TEST(CCITT, TruncatedAndHostileDataStayInsideTheBuffer) {
  Strips s = ReadStrips("bw_g4.tif");
  std::vector<uint8_t> full = DecodeFax(s, 4, 0, 1);
  // Cut the strip in half: the rows it covers decode as before.
  s.data[0].resize(s.data[0].size() / 2);
  std::vector<uint8_t> half = DecodeFax(s, 4, 0, 1);
  ASSERT_EQ(half.size(), full.size());
  EXPECT_TRUE(std::equal(full.begin(), full.begin() + 26 * 10, half.begin()));
  // Runs of zeros, of ones and of noise decode without reading past the data.
  for (uint8_t fillByte : {0x00, 0xFF, 0x5A}) {
    std::vector<uint8_t> junk(7, fillByte);
    Strips j;
    j.width = 100;
    j.height = 20;
    j.rowsPerStrip = 20;
    j.data.push_back(junk);
    for (int c : {2, 3, 4}) EXPECT_EQ(DecodeFax(j, c, c == 3 ? 1 : 0, 1).size(), 13u * 20u);
  }
}

}  // namespace
