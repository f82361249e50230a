#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "imaging/model/encodings.h"
#include "platform/core/streams.h"

using namespace ie;

namespace {

using Bytes = std::vector<uint8_t>;

// Encodes with IEASCII85Encode into a buffer with guard bytes behind the
// documented bound; returns the text and checks the pointers and counts.
std::string Ascii85(const Bytes& in, int64_t* counter = nullptr) {
  const int64_t groups = (static_cast<int64_t>(in.size()) + 3) / 4;
  const int64_t bound = 5 * groups + 2 * (5 * groups / 75 + 1) + 4;
  Bytes out(static_cast<size_t>(bound) + 8, 0xEE);
  const uint8_t* src = in.data();
  uint8_t* dst = out.data();
  int64_t count = 0;
  const int64_t n = IEASCII85Encode(src, static_cast<int64_t>(in.size()), dst, count);
  EXPECT_EQ(src, in.data() + in.size());
  EXPECT_EQ(dst, out.data() + n);
  EXPECT_LE(n, bound);
  if (counter) *counter = count;
  return std::string(out.begin(), out.begin() + n);
}

Bytes RunLength(const Bytes& in) {
  Bytes out(in.size() + in.size() / 2 + 2);
  const int64_t n = IERunLengthEncode(in.data(), static_cast<int64_t>(in.size()), out.data());
  EXPECT_LE(n, static_cast<int64_t>(out.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

// PostScript's RunLengthDecode, as a reader of the output would apply it.
Bytes RunLengthDecode(const Bytes& in) {
  Bytes out;
  size_t i = 0;
  while (i < in.size() && in[i] != 128) {
    const uint8_t len = in[i++];
    if (len < 128) {
      out.insert(out.end(), in.begin() + static_cast<long>(i), in.begin() + static_cast<long>(i + len + 1u));
      i += len + 1u;
    } else {
      out.insert(out.end(), 257u - len, in[i++]);
    }
  }
  return out;
}

std::string Base64Text(const Bytes& in, int64_t startAt, int32_t lineLength) {
  TMemoryStream src;
  if (!in.empty()) src.WriteBuffer(in.data(), static_cast<int64_t>(in.size()));
  src.SetPosition(startAt);
  TMemoryStream dst;
  IEStreamToBase64Text(&src, &dst, lineLength);
  return std::string(static_cast<const char*>(dst.Memory()), static_cast<size_t>(dst.Size()));
}

Bytes Seq(size_t n, int mul, int add) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>((static_cast<int>(i) * mul + add) % 256);
  return b;
}

}  // namespace

TEST(ASCII85, Blocks) {
  const struct {
    Bytes in;
    std::string out;
  } cases[] = {
      {{0, 0, 0, 0}, "z~>\r\n"},
      {{0}, "!!~>\r\n"},
      {{0, 0, 0, 0, 1}, "z!<~>\r\n"},
      {{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'}, "BOu!rD]j7BEbo7~>\r\n"},
      // No input: only the end marker (an empty group "!" would not decode).
      {{}, "~>\r\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(Ascii85(c.in), c.out);
}

TEST(ASCII85, LineBreakAfterSeventyFiveCharactersAndCounter) {
  // 86 bytes: 21 full groups and one of 2 bytes, 108 characters (checked
  // against Python's base64.a85encode).
  const std::string chars =
      "!!<E3$kEsc(`OM>,UY&n0JbUI4?l/$84u]T<**7/?t3e_Ci=?:G^FmjKSPGEOHYuuS=cOPW2m)+[(!W[^r+16bg4_ff\\>9AjQGgqnFQALr;Q";
  int64_t counter = 0;
  EXPECT_EQ(Ascii85(Seq(86, 3, 0), &counter), chars.substr(0, 75) + "\r\n" + chars.substr(75) + "~>\r\n");
  EXPECT_EQ(counter, 108);
}

TEST(ASCII85, GroupOfEachLength) {
  const uint8_t in[4] = {0, 0, 0, 0};
  for (int32_t count = 0; count <= 4; ++count) {
    const uint8_t* src = in;
    uint8_t out[5];
    uint8_t* dst = out;
    const int32_t n = IEASCII85EncodeGroup(src, count, dst);
    EXPECT_EQ(n, count == 4 ? 1 : count + 1);
    EXPECT_EQ(src, in + count);
    EXPECT_EQ(dst, out + n);
  }
}

TEST(RunLength, Cases) {
  const struct {
    Bytes in;
    Bytes out;
  } cases[] = {
      {{}, {128}},
      {{1, 1, 1, 2, 3}, {254, 1, 1, 2, 3, 128}},
      {{7}, {0, 7, 128}},
      {{5, 5}, {255, 5, 128}},
      // The literal stretch stops before a byte equal to its predecessor.
      {{1, 2, 3, 3}, {2, 1, 2, 3, 0, 3, 128}},
      {Bytes(200, 9), {129, 9, 185, 9, 128}},
  };
  for (const auto& c : cases) EXPECT_EQ(RunLength(c.in), c.out);

  // A literal stretch holds at most 128 bytes.
  const Bytes distinct = Seq(130, 1, 0);
  const Bytes out = RunLength(distinct);
  ASSERT_EQ(out.size(), 1u + 128 + 1 + 2 + 1);
  EXPECT_EQ(out[0], 127);
  EXPECT_EQ(out[129], 1);
  EXPECT_EQ(out.back(), 128);
}

TEST(RunLength, RoundTripsWithinTheOutputBound) {
  std::mt19937 rng(7);
  for (int trial = 0; trial < 300; ++trial) {
    Bytes in(rng() % 600);
    const uint32_t alphabet = 1 + rng() % 4;  // few values give runs and pairs
    for (auto& b : in) b = static_cast<uint8_t>(rng() % alphabet);
    EXPECT_EQ(RunLengthDecode(RunLength(in)), in);
  }
  // The worst case for the bound: pairs split across literal stretches.
  const Bytes pairs = {1, 2, 2, 3, 3, 4, 4};
  EXPECT_EQ(RunLength(pairs).size(), pairs.size() + pairs.size() / 2 + 2);
}

TEST(Base64, Groups) {
  const uint8_t src[3] = {'M', 'a', 'n'};
  const struct {
    int32_t count;
    const char* out;
  } cases[] = {{3, "TWFu"}, {2, "TWE="}, {1, "TQ=="}};
  for (const auto& c : cases) {
    char dst[4];
    IEBase64EncodeGroup(src, dst, c.count);
    EXPECT_EQ(std::string(dst, 4), c.out);
  }
}

TEST(Base64, StreamToText) {
  // Four bytes keep all four and end with "==".
  EXPECT_EQ(Base64Text({0, 1, 2, 3}, 0, 76), "AAECAw==\n");
  // From the stream's position.
  EXPECT_EQ(Base64Text({0, 1, 2, 3}, 1, 76), "AQID\n");
  EXPECT_EQ(Base64Text({}, 0, 76), "");
  // 100 bytes at 76 characters a line (text from coreutils base64).
  const std::string expected =
      "AwoRGB8mLTQ7QklQV15lbHN6gYiPlp2kq7K5wMfO1dzj6vH4/wYNFBsiKTA3PkVMU1phaG92fYSL\n"
      "kpmgp661vMPK0djf5u30+wIJEBceJSwzOkFIT1ZdZGtyeYCHjpWco6qxuA==\n";
  EXPECT_EQ(Base64Text(Seq(100, 7, 3), 0, 76), expected);
  // Lines shorter than a group hold one group each.
  EXPECT_EQ(Base64Text({'M', 'a', 'n', 'M'}, 0, 2), "TWFu\nTQ==\n");
}

TEST(Base64, LongStreamCrossesReadChunks) {
  // Larger than the encoder's read chunk and not a multiple of 3.
  const Bytes in = Seq(3 * 4096 + 5, 13, 1);
  const std::string text = Base64Text(in, 0, 76);
  std::string joined;
  size_t lines = 0;
  for (size_t start = 0; start < text.size(); ++lines) {
    const size_t end = text.find('\n', start);
    ASSERT_NE(end, std::string::npos);
    EXPECT_LE(end - start, 76u);
    joined += text.substr(start, end - start);
    start = end + 1;
  }
  std::string groups;
  for (size_t i = 0; i < in.size(); i += 3) {
    char g[4];
    IEBase64EncodeGroup(in.data() + i, g, static_cast<int32_t>(std::min<size_t>(3, in.size() - i)));
    groups.append(g, 4);
  }
  EXPECT_EQ(joined, groups);
  EXPECT_EQ(lines, (groups.size() + 75) / 76);
}

TEST(StreamWriteLine, EndsWithCrLf) {
  TMemoryStream s;
  IEStreamWriteLine(&s, "%!PS");
  IEStreamWriteLine(&s, "");
  EXPECT_EQ(std::string(static_cast<const char*>(s.Memory()), static_cast<size_t>(s.Size())), "%!PS\r\n\r\n");
}
