// The GIF LZW decoder and the two encoders: round trips over sizes, depths
// and interlacing, hand-made code streams the decoder accepts or refuses, and
// the stream position it leaves.
#include <gtest/gtest.h>

#include "tests/formats/gif/giftestutil.h"

using namespace giftest;

namespace {

// Decodes a block at the start of Bytes; Position gets where the stream was
// left.
std::vector<uint8_t> Decode(const std::vector<uint8_t>& Bytes, int W, int H, bool Interlaced, int64_t& Position,
                            uint8_t Fill = 0xEE) {
  TBytesStream s(Bytes);
  std::vector<uint8_t> out(static_cast<size_t>(W) * H, Fill);
  IEDecompressGIFLZW(&s, H, W, Interlaced, reinterpret_cast<char*>(out.data()));
  Position = s.Position();
  return out;
}

struct TEncoderCase {
  const char* Name;
  TGIFLZWCompFunc Encoder;
};
const TEncoderCase kEncoders[] = {{"LZW", IECompressGIFLZW}, {"RLE", IECompressGIFRLE}};

}  // namespace

TEST(GifLZW, BothEncodersRoundTripThroughTheDecoder) {
  struct Shape {
    int W, H, Bits;
    bool Interlaced;
  };
  const Shape shapes[] = {{1, 1, 1, false}, {9, 1, 1, false},  {3, 3, 2, true},    {17, 13, 4, false},
                          {64, 9, 8, true}, {300, 200, 8, false}, {301, 77, 3, true}, {1, 500, 5, false},
                          {640, 40, 7, false}};
  for (const TEncoderCase& e : kEncoders)
    for (const Shape& s : shapes) {
      SCOPED_TRACE(std::string(e.Name) + " " + std::to_string(s.W) + "x" + std::to_string(s.H) + " bits " +
                   std::to_string(s.Bits));
      const std::vector<uint8_t> pixels = Pattern(s.W, s.H, 1 << s.Bits, s.W * 31 + s.H);
      std::vector<uint8_t> block = Encode(e.Encoder, pixels, s.W, s.H, s.Bits, s.Interlaced);
      EXPECT_EQ(block[0], std::max(2, s.Bits));  // 1 bit is coded with code size 2
      block.push_back(0x3B);
      int64_t pos = 0;
      EXPECT_EQ(Decode(block, s.W, s.H, s.Interlaced, pos), pixels);
      EXPECT_EQ(pos, static_cast<int64_t>(block.size()) - 1);
    }
}

TEST(GifLZW, LongRunsAndRandomDataRoundTrip) {
  // One colour over a million pixels (run codes up to the table's end, many
  // clears), pure noise at 8 bits (the table fills and clears), and long
  // runs that change colour.
  std::vector<std::vector<uint8_t>> images;
  images.emplace_back(1000 * 1000, 3);
  std::mt19937 rng(7);
  std::vector<uint8_t> noise(1000 * 1000);
  for (auto& v : noise) v = static_cast<uint8_t>(rng());
  images.push_back(noise);
  std::vector<uint8_t> runs(1000 * 1000);
  for (size_t i = 0; i < runs.size(); ++i) runs[i] = static_cast<uint8_t>((i / (1 + (i % 7) * 300)) % 4);
  images.push_back(runs);
  for (const TEncoderCase& e : kEncoders)
    for (const auto& img : images) {
      SCOPED_TRACE(e.Name);
      const std::vector<uint8_t> block = Encode(e.Encoder, img, 1000, 1000, 8);
      int64_t pos = 0;
      EXPECT_TRUE(Decode(block, 1000, 1000, false, pos) == img);
      EXPECT_EQ(pos, static_cast<int64_t>(block.size()));
    }
  // The run-length coder makes a single colour small.
  EXPECT_LT(Encode(IECompressGIFRLE, images[0], 1000, 1000, 8).size(), 40000u);
}

TEST(GifLZW, InterlacedRowsAreCodedInPassOrder) {
  // Rows 0, 2, 1 of a 3-row image: a raw (non-interlaced) decode of the
  // interlaced block shows them in that order.
  const std::vector<uint8_t> pixels = {0, 0, 1, 1, 2, 2};
  const std::vector<uint8_t> block = Encode(IECompressGIFLZW, pixels, 2, 3, 2, true);
  int64_t pos;
  EXPECT_EQ(Decode(block, 2, 3, false, pos), (std::vector<uint8_t>{0, 0, 2, 2, 1, 1}));
  EXPECT_EQ(Decode(block, 2, 3, true, pos), pixels);
}

TEST(GifLZW, TheDecoderRefusesBadBlocksWithoutMovingTheStream) {
  // Code size 2: clear 4, end 5, first free code 6, 3-bit codes.
  struct Case {
    const char* Name;
    std::vector<uint8_t> Block;
  };
  const Case cases[] = {
      {"code size 1", {1, 2, 0x4C, 0x01, 0}},
      {"code size 10", {10, 2, 0x00, 0x04, 0}},
      {"a code beyond the next free one", CodeBlock(2, {{4, 3}, {1, 3}, {7, 3}, {5, 3}})},
      {"an end code right after a clear code, data left", CodeBlock(2, {{4, 3}, {5, 3}, {0, 3}, {0, 3}, {0, 3}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<uint8_t> bytes = c.Block;
    bytes.push_back(0x3B);
    int64_t pos = -1;
    Decode(bytes, 4, 1, false, pos);
    EXPECT_EQ(pos, 0);
  }
}

TEST(GifLZW, TheDecoderKeepsAFullTableUntilAClearCode) {
  // 8-bit codes: clear 256, end 257. After the clear, 3839 codes fill the
  // table to 4096 entries; then codes go on at 12 bits without a clear code
  // (a deferred clear), and a clear code finally starts over.
  std::vector<std::pair<int, int>> codes{{256, 9}};
  std::vector<uint8_t> expect;
  int next = 258, width = 9;
  for (int i = 0; next < 4096; ++i) {
    const int v = i % 256;
    codes.push_back({v, width});
    expect.push_back(static_cast<uint8_t>(v));
    if (i > 0) ++next;
    if (next == (1 << width) && width < 12) ++width;
  }
  ASSERT_EQ(width, 12);
  // Codes with a full table: literals and entry 300, which is literal 42
  // followed by the first byte of literal 43 (entry 258 + j is "j, j + 1").
  for (int v : {9, 8, 300}) codes.push_back({v, 12});
  expect.insert(expect.end(), {9, 8, 42, 43});
  codes.push_back({256, 12});
  codes.push_back({7, 9});
  expect.push_back(7);
  codes.push_back({257, 9});
  const std::vector<uint8_t> block = CodeBlock(8, codes);
  int64_t pos;
  const int n = static_cast<int>(expect.size());
  EXPECT_EQ(Decode(block, n, 1, false, pos), expect);
  EXPECT_EQ(pos, static_cast<int64_t>(block.size()));
}

TEST(GifLZW, ShortDataLeaveTheRestAtZeroAndExtraDataAreIgnored) {
  const std::vector<uint8_t> pixels = Pattern(40, 30, 16, 3);
  std::vector<uint8_t> block = Encode(IECompressGIFLZW, pixels, 40, 30, 4);
  int64_t pos;
  // The frame taller than the data: the rows the data reach, then 0.
  std::vector<uint8_t> got = Decode(block, 40, 40, false, pos, 0xEE);
  EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), got.begin()));
  EXPECT_TRUE(std::all_of(got.begin() + 1200, got.end(), [](uint8_t v) { return v == 0 || v == 0xEE; }));
  EXPECT_EQ(pos, static_cast<int64_t>(block.size()));
  // The frame shorter than the data: decoding stops when it is full.
  got = Decode(block, 40, 10, false, pos);
  EXPECT_TRUE(std::equal(got.begin(), got.end(), pixels.begin()));
  EXPECT_EQ(pos, static_cast<int64_t>(block.size()));
  // A block cut inside a sub-block: what is there is decoded, no error.
  block.resize(block.size() / 2);
  got = Decode(block, 40, 30, false, pos);
  EXPECT_EQ(got[0], pixels[0]);
  EXPECT_EQ(pos, static_cast<int64_t>(block.size()));
}
