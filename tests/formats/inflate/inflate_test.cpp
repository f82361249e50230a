// Our Deflate decoder against zlib's inflate: streams zlib writes at every
// level and strategy (stored, fixed and dynamic blocks, tiny to large
// outputs, raw and wrapped), every prefix and every one-bit change of a few
// streams, random changes of larger ones, and hand-made hostile streams; in
// each case both must write the same bytes and stop the same way (see
// tests/support/inflate_check.h).
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "imaging/formats/inflate.h"
#include "tests/support/inflate_check.h"
#include "tests/support/testdata.h"

using namespace ie;
using inflatecheck::TChecker;
using inflatecheck::Deflate;

namespace {

using Bytes = std::vector<uint8_t>;

struct TRandom {
  uint64_t s;
  uint32_t Next() {
    s = s * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>(s >> 33);
  }
};

// Inputs of several kinds, Size bytes each.
Bytes Generate(int Kind, size_t Size, uint32_t Seed) {
  TRandom rnd{Seed * 2654435761u + 1};
  Bytes d(Size);
  switch (Kind) {
    case 0:  // incompressible
      for (uint8_t& b : d) b = static_cast<uint8_t>(rnd.Next());
      break;
    case 1:  // a small alphabet
      for (uint8_t& b : d) b = static_cast<uint8_t>('a' + rnd.Next() % 4);
      break;
    case 2:  // runs of every length
      for (size_t i = 0; i < Size;) {
        const uint8_t v = static_cast<uint8_t>(rnd.Next() % 3);
        for (size_t n = 1 + rnd.Next() % 300; n > 0 && i < Size; --n) d[i++] = v;
      }
      break;
    case 3: {  // a short period with rare changes (distances 1 to 20)
      const size_t period = 1 + Seed % 20;
      for (size_t i = 0; i < Size; ++i)
        d[i] = i < period || rnd.Next() % 50 == 0 ? static_cast<uint8_t>(rnd.Next()) : d[i - period];
      break;
    }
    case 4: {  // words, with repeats far apart
      static const char* const words[] = {"deflate ", "strip ", "tiff ", "row ", "pixel ", "the ", "of ", "a "};
      for (size_t i = 0; i < Size;) {
        const char* w = words[rnd.Next() % 8];
        for (; *w != 0 && i < Size; ++w) d[i++] = static_cast<uint8_t>(*w);
      }
      break;
    }
    default: {  // a smooth RGB picture with noise, horizontally differenced
      for (size_t i = 0; i < Size; ++i) d[i] = static_cast<uint8_t>((i % 3) * 60 + (i / 3) % 97 + rnd.Next() % 6);
      for (size_t i = Size; i-- > 3;) d[i] = static_cast<uint8_t>(d[i] - d[i - 3]);
      break;
    }
  }
  return d;
}

// The pixels of a photograph of the test data (its bytes after the header),
// as they are and horizontally differenced as a TIFF predictor stores them.
Bytes Photo(bool Differenced) {
  std::ifstream f(testsupport::TestDataFile("photos/coffee_256x192.ppm"), std::ios::binary);
  Bytes d((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  if (d.size() > 15) d.erase(d.begin(), d.begin() + 15);
  if (Differenced)
    for (size_t i = d.size(); i-- > 3;) d[i] = static_cast<uint8_t>(d[i] - d[i - 3]);
  return d;
}

const int kStrategies[] = {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED};

// Compares at several output rooms: ample, exact, one short, half, none.
void CompareRooms(TChecker& Check, TIEInflater& Ours, const Bytes& Stream, size_t Size, TIEInflateWrapper W, const std::string& What) {
  for (size_t room : {Size + 100, Size, Size - (Size > 0), Size / 2, size_t{0}}) {
    std::string why = Check.Compare(Ours, Stream.data(), Stream.size(), room, W);
    ASSERT_EQ(why, "") << What << ", room " << room;
  }
}

// Bits written from the lowest up; Huffman codes from their first bit.
struct TBitWriter {
  Bytes Out;
  unsigned Bits = 0;
  // N bits of Value (zeros above its 32).
  void Put(uint32_t Value, unsigned N) {
    for (unsigned i = 0; i < N; ++i, ++Bits) {
      if (Bits % 8 == 0) Out.push_back(0);
      if (i < 32 && (Value >> i) & 1) Out.back() = static_cast<uint8_t>(Out.back() | (1u << (Bits % 8)));
    }
  }
  void PutCode(uint32_t Code, unsigned N) {
    for (unsigned i = N; i-- > 0;) Put((Code >> i) & 1, 1);
  }
  // Fixed-code literal/length symbol.
  void Fixed(unsigned Sym) {
    if (Sym < 144)
      PutCode(0x30 + Sym, 8);
    else if (Sym < 256)
      PutCode(0x190 + Sym - 144, 9);
    else if (Sym < 280)
      PutCode(Sym - 256, 7);
    else
      PutCode(0xC0 + Sym - 280, 8);
  }
};

// A dynamic block's header: HLIT, HDIST, the code-length code's lengths (in
// the format's order) and the code lengths, each written with the fixed
// 3-bit code below (code-length symbols 0-7 all get 3 bits, so symbol s is
// written as the 3-bit code s in order 0..7 of the canonical code).
void DynamicHeader(TBitWriter& W, bool Final, unsigned Nlen, unsigned Ndist, const std::vector<unsigned>& Lens) {
  W.Put(Final ? 1 : 0, 1);
  W.Put(2, 2);
  W.Put(Nlen - 257, 5);
  W.Put(Ndist - 1, 5);
  // Code lengths 0..7 have 3-bit codes: their order positions are 3..17 of
  // 16,17,18,0,8,7,9,6,10,5,11,4,12,3,13,2,14,1 -> write all 19 entries.
  static const unsigned order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
  W.Put(19 - 4, 4);
  for (unsigned sym : order) W.Put(sym <= 7 ? 3 : 0, 3);
  for (unsigned l : Lens) W.PutCode(l, 3);  // canonical: symbols 0..7 get codes 0..7
}

}  // namespace

TEST(Inflate, MatchesZlibOnStreamsOfEveryLevelAndStrategy) {
  TIEInflater ours;
  TChecker check;
  const size_t sizes[] = {0, 1, 2, 5, 64, 259, 1000, 5000, 40000};
  for (int kind = 0; kind < 6; ++kind)
    for (size_t size : sizes) {
      const Bytes data = Generate(kind, size, static_cast<uint32_t>(kind * 131 + size));
      for (int level = 0; level <= 9; ++level)
        for (int strategy : kStrategies)
          for (TIEInflateWrapper w : {iiwRaw, iiwZlibChecked}) {
            const Bytes z = Deflate(data.data(), data.size(), level, strategy, w);
            CompareRooms(check, ours, z, size, w,
                         "kind " + std::to_string(kind) + ", " + std::to_string(size) + " bytes, level " +
                             std::to_string(level) + ", strategy " + std::to_string(strategy));
          }
    }
}

TEST(Inflate, MatchesZlibOnAPhotographAndLargeOutputs) {
  TIEInflater ours;
  TChecker check;
  for (bool differenced : {false, true}) {
    const Bytes photo = Photo(differenced);
    ASSERT_GT(photo.size(), 100000u);
    // Several levels give zlib's very stream (Huffman-only and run-length
    // coding ignore the level, filtering only changes the lazy levels): each
    // distinct stream is decoded once.
    std::set<Bytes> seen;
    for (int level = 0; level <= 9; ++level)
      for (int strategy : kStrategies) {
        const Bytes z = Deflate(photo.data(), photo.size(), level, strategy, iiwZlibChecked);
        if (!seen.insert(z).second) continue;
        CompareRooms(check, ours, z, photo.size(), iiwZlibChecked,
                     "photo, level " + std::to_string(level) + ", strategy " + std::to_string(strategy));
      }
    EXPECT_GT(seen.size(), 20u);
    // Smaller windows and memory levels make other block shapes.
    for (int bits : {9, 12})
      for (int mem : {1, 9}) {
        const Bytes z = Deflate(photo.data(), photo.size(), 6, Z_DEFAULT_STRATEGY, iiwZlibChecked, bits, mem);
        CompareRooms(check, ours, z, photo.size(), iiwZlibChecked, "photo, window bits " + std::to_string(bits));
      }
  }
  // A megabyte and a half, some fifty times the window: long runs (at most
  // 258 bytes a match) and noise.
  for (int kind : {2, 5}) {
    const Bytes big = Generate(kind, 3 << 19, 7);
    for (int level : {1, 9}) {
      const Bytes z = Deflate(big.data(), big.size(), level, Z_DEFAULT_STRATEGY, iiwRaw);
      CompareRooms(check, ours, z, big.size(), iiwRaw, "1.5 MiB of kind " + std::to_string(kind));
    }
  }
}

TEST(Inflate, MatchesZlibOnEveryPrefixAndEveryBitChange) {
  TIEInflater ours;
  TChecker check;
  const Bytes text = Generate(4, 3000, 1), picture = Generate(5, 2000, 2);
  const struct {
    const char* name;
    Bytes stream;
    TIEInflateWrapper w;
    size_t size;
  } streams[] = {
      {"dynamic, wrapped", Deflate(text.data(), text.size(), 6, Z_DEFAULT_STRATEGY, iiwZlibChecked), iiwZlibChecked,
       text.size()},
      {"fixed, raw", Deflate(picture.data(), picture.size(), 6, Z_FIXED, iiwRaw), iiwRaw, picture.size()},
      {"stored, wrapped", Deflate(text.data(), 600, 0, Z_DEFAULT_STRATEGY, iiwZlib), iiwZlib, 600},
      {"rle, raw", Deflate(picture.data(), picture.size(), 9, Z_RLE, iiwRaw), iiwRaw, picture.size()},
  };
  for (const auto& s : streams) {
    for (size_t n = 0; n <= s.stream.size(); ++n)
      ASSERT_EQ(check.Compare(ours, s.stream.data(), n, s.size + 10, s.w), "") << s.name << ", first " << n << " bytes";
    Bytes m = s.stream;
    for (size_t bit = 0; bit < 8 * m.size(); ++bit) {
      m[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
      ASSERT_EQ(check.Compare(ours, m.data(), m.size(), s.size + 10, s.w), "") << s.name << ", bit " << bit << " changed";
      ASSERT_EQ(check.Compare(ours, m.data(), m.size(), s.size / 3, s.w), "") << s.name << ", bit " << bit << ", short room";
      m[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
    }
  }
  // Random changes of several bytes, and cuts, of a larger stream.
  const Bytes photo = Photo(true);
  const Bytes z = Deflate(photo.data(), 60000, 6, Z_DEFAULT_STRATEGY, iiwZlibChecked);
  TRandom rnd{99};
  for (int i = 0; i < 600; ++i) {
    Bytes m = z;
    for (int k = 1 + static_cast<int>(rnd.Next() % 4); k > 0; --k)
      m[rnd.Next() % m.size()] ^= static_cast<uint8_t>(1 + rnd.Next() % 255);
    if (i % 3 == 0) m.resize(rnd.Next() % m.size());
    ASSERT_EQ(check.Compare(ours, m.data(), m.size(), 60000, iiwZlibChecked), "") << "random change " << i;
  }
}

TEST(Inflate, HostileStreamsStopAsZlibDoes) {
  struct Case {
    const char* name;
    Bytes stream;
    TIEInflateWrapper w;
    size_t room;
    TIEInflateStatus expected;
  };
  std::vector<Case> cases;
  auto raw = [&](const char* name, const TBitWriter& b, TIEInflateStatus st, size_t room = 1000) {
    cases.push_back({name, b.Out, iiwRaw, room, st});
  };
  {
    TBitWriter b;
    b.Put(1, 1), b.Put(3, 2), b.Put(0, 13);
    raw("block type 3", b, iisBadData);
  }
  {
    TBitWriter b;
    b.Put(1, 1), b.Put(2, 2), b.Put(30, 5), b.Put(0, 5), b.Put(0, 4), b.Put(0, 16);
    raw("287 literal/length codes", b, iisBadData);
  }
  {
    TBitWriter b;
    b.Put(1, 1), b.Put(2, 2), b.Put(0, 5), b.Put(31, 5), b.Put(0, 4), b.Put(0, 16);
    raw("32 distance codes", b, iisBadData);
  }
  {
    TBitWriter b;  // all 19 code-length codes one bit long
    b.Put(1, 1), b.Put(2, 2), b.Put(0, 5), b.Put(0, 5), b.Put(15, 4);
    for (int i = 0; i < 19; ++i) b.Put(1, 3);
    b.Put(0, 32);
    raw("over-subscribed code-length code", b, iisBadData);
  }
  {
    TBitWriter b;  // one code-length code of one bit: incomplete
    b.Put(1, 1), b.Put(2, 2), b.Put(0, 5), b.Put(0, 5), b.Put(0, 4), b.Put(0, 3), b.Put(0, 3), b.Put(0, 3), b.Put(1, 3),
        b.Put(0, 32);
    raw("incomplete code-length code", b, iisBadData);
  }
  {
    TBitWriter b;  // no code-length code at all: each bit reads as a length 0, then no end-of-block code
    b.Put(1, 1), b.Put(2, 2), b.Put(0, 5), b.Put(0, 5), b.Put(0, 4), b.Put(0, 12), b.Put(0, 300);
    raw("empty code-length code", b, iisBadData);
    TBitWriter t;  // the same with too few bits for the 258 lengths
    t.Put(1, 1), t.Put(2, 2), t.Put(0, 5), t.Put(0, 5), t.Put(0, 4), t.Put(0, 12), t.Put(0, 100);
    raw("empty code-length code, cut short", t, iisTruncated);
  }
  // Code lengths written with the 3-bit code of DynamicHeader (symbols 0-7).
  auto lens = [](unsigned nlen, unsigned ndist, std::initializer_list<std::pair<unsigned, unsigned>> set) {
    std::vector<unsigned> l(nlen + ndist, 0);
    for (auto [sym, len] : set) l[sym] = len;
    return l;
  };
  {
    TBitWriter b;  // literal/length: 'a' and 'b' two bits, 256 one bit... over-subscribed
    DynamicHeader(b, true, 257, 1, lens(257, 1, {{'a', 1}, {'b', 1}, {256, 1}, {257, 1}}));
    b.Put(0, 16);
    raw("over-subscribed literal/length code", b, iisBadData);
  }
  {
    TBitWriter b;  // literal/length: two codes of two bits: incomplete
    DynamicHeader(b, true, 257, 1, lens(257, 1, {{'a', 2}, {256, 2}}));
    b.Put(0, 16);
    raw("incomplete literal/length code", b, iisBadData);
  }
  {
    TBitWriter b;  // no end-of-block code
    DynamicHeader(b, true, 257, 1, lens(257, 1, {{'a', 1}, {'b', 1}}));
    b.Put(0, 16);
    raw("no end-of-block code", b, iisBadData);
  }
  {
    TBitWriter b;  // a lone one-bit end-of-block code is allowed; its missing twin is not a code
    DynamicHeader(b, true, 257, 1, lens(257, 1, {{256, 1}}));
    TBitWriter ok = b;
    ok.PutCode(0, 1);
    raw("lone one-bit code, used", ok, iisEnd);
    b.PutCode(1, 1);
    b.Put(0, 8);
    raw("lone one-bit code, its missing twin read", b, iisBadData);
  }
  {
    TBitWriter b;  // literals only and no distance code: a length code has no distance to read
    DynamicHeader(b, true, 258, 1, lens(258, 1, {{'a', 1}, {256, 2}, {257, 2}}));
    b.PutCode(0, 1), b.PutCode(3, 2), b.Put(0, 16);
    raw("no distance codes, a match read", b, iisBadData);
  }
  {
    TBitWriter b;  // incomplete distance code of two bits
    DynamicHeader(b, true, 258, 2, lens(258, 2, {{'a', 1}, {256, 2}, {257, 2}, {258, 2}, {259, 2}}));
    b.Put(0, 16);
    raw("incomplete distance code", b, iisBadData);
  }
  {
    TBitWriter b;  // repeat of the previous length as the first code length (symbol 16 has a 0-bit... none here)
    b.Put(1, 1), b.Put(2, 2), b.Put(0, 5), b.Put(0, 5), b.Put(15, 4);
    // Code-length code: 16 and 0 one bit each.
    static const unsigned order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    for (unsigned sym : order) b.Put(sym == 16 || sym == 0 ? 1 : 0, 3);
    b.PutCode(1, 1), b.Put(0, 2), b.Put(0, 16);  // symbol 16 (code 1: 0 sorts first), repeat 3
    raw("repeat with nothing before", b, iisBadData);
  }
  {
    TBitWriter b;  // a run of zeros past the lengths' count
    b.Put(1, 1), b.Put(2, 2), b.Put(0, 5), b.Put(0, 5), b.Put(15, 4);
    static const unsigned order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    for (unsigned sym : order) b.Put(sym == 18 || sym == 1 ? 1 : 0, 3);
    b.PutCode(1, 1), b.Put(127, 7);  // 138 zeros
    b.PutCode(1, 1), b.Put(127, 7);  // 276
    b.PutCode(1, 1), b.Put(127, 7);  // 414 > 258
    b.Put(0, 16);
    raw("repeat past the lengths", b, iisBadData);
  }
  {
    TBitWriter b;  // fixed block: literal/length symbol 286
    b.Put(1, 1), b.Put(1, 2), b.Fixed(286), b.Put(0, 16);
    raw("fixed literal/length 286", b, iisBadData);
  }
  {
    TBitWriter b;  // fixed block: 'a', then length 3 at distance symbol 30
    b.Put(1, 1), b.Put(1, 2), b.Fixed('a'), b.Fixed(257), b.PutCode(30, 5), b.Put(0, 16);
    raw("fixed distance 30", b, iisBadData);
  }
  {
    TBitWriter b;  // 'a' then a match 2 back
    b.Put(1, 1), b.Put(1, 2), b.Fixed('a'), b.Fixed(257), b.PutCode(1, 5), b.Fixed(256);
    raw("distance before the start", b, iisBadData);
  }
  {
    TBitWriter b;  // 'a' then 258 more: output cut at the room
    b.Put(1, 1), b.Put(1, 2), b.Fixed('a'), b.Fixed(285), b.PutCode(0, 5), b.Fixed(256);
    raw("length past the output", b, iisOutputFull, 100);
    raw("length up to the output", b, iisEnd, 259);
  }
  {
    TBitWriter b;  // stored block whose length's complement is wrong
    b.Put(1, 1), b.Put(0, 2), b.Put(0, 5), b.Put(5, 16), b.Put(5, 16), b.Put(0, 40);
    raw("stored length not complemented", b, iisBadData);
  }
  {
    TBitWriter b;  // stored block longer than the input
    b.Put(1, 1), b.Put(0, 2), b.Put(0, 5), b.Put(50, 16), b.Put(~50u & 0xFFFF, 16), b.Put(7, 16);
    raw("stored block cut short", b, iisTruncated);
  }
  const Bytes hello =
      Deflate(reinterpret_cast<const uint8_t*>("hello hello hello"), 17, 6, Z_DEFAULT_STRATEGY, iiwZlibChecked);
  auto wrapped = [&](const char* name, Bytes s, TIEInflateStatus st) {
    cases.push_back({name, std::move(s), iiwZlibChecked, 100, st});
  };
  wrapped("zlib stream", hello, iisEnd);
  wrapped("header check wrong", Bytes{0x78, 0x9D, 0x03, 0x00}, iisBadData);
  wrapped("method 7", Bytes{0x77, 0x85, 0x03, 0x00}, iisBadData);
  wrapped("window of 64 KiB", Bytes{0x88, 0x98, 0x03, 0x00}, iisBadData);
  wrapped("preset dictionary", Bytes{0x78, 0xBB, 0, 0, 0, 1, 0x03, 0x00}, iisNeedDictionary);
  wrapped("preset dictionary, identifier cut", Bytes{0x78, 0xBB, 0, 0}, iisTruncated);
  wrapped("one byte", Bytes{0x78}, iisTruncated);
  wrapped("nothing", Bytes{}, iisTruncated);
  Bytes noTrailer(hello.begin(), hello.end() - 2), badSum = hello;
  badSum.back() ^= 1;
  wrapped("trailer cut", noTrailer, iisTruncated);
  wrapped("checksum wrong", badSum, iisBadData);
  cases.push_back({"checksum wrong, not compared", badSum, iiwZlib, 100, iisEnd});

  TIEInflater ours;
  TChecker check;
  for (const Case& c : cases) {
    TIEInflateStatus status;
    EXPECT_EQ(check.Compare(ours, c.stream.data(), c.stream.size(), c.room, c.w, &status), "") << c.name;
    EXPECT_EQ(status, c.expected) << c.name << ": " << inflatecheck::StatusName(status);
  }
}

// The whole-stream path (libdeflate) takes a sound stream that fits and gives
// Inflate's bytes; whatever Inflate would stop early on (no room, a wrong
// checksum, a cut stream, a preset dictionary) it refuses, so that the
// caller falls back to Inflate's partial result.
TEST(Inflate, WholeStreamAtOnceTakesSoundStreamsAndRefusesTheRest) {
  TIEInflater ours;
  for (int kind : {0, 2, 4, 5})
    for (size_t size : {size_t{0}, size_t{1}, size_t{300}, size_t{70000}})
      for (int level : {0, 1, 9}) {
        SCOPED_TRACE("kind " + std::to_string(kind) + ", " + std::to_string(size) + " bytes, level " +
                     std::to_string(level));
        const Bytes data = Generate(kind, size, static_cast<uint32_t>(kind + size));
        const Bytes z = Deflate(data.data(), data.size(), level, Z_DEFAULT_STRATEGY, iiwZlibChecked);
        Bytes trailing = z;
        trailing.insert(trailing.end(), {1, 2, 3});
        for (const Bytes* stream : {static_cast<const Bytes*>(&z), static_cast<const Bytes*>(&trailing)})
          for (size_t extra : {size_t{0}, size_t{9}}) {
            Bytes out(size + extra, 0xAA);
            size_t used = 99;
            ASSERT_TRUE(ours.InflateWholeZlib(stream->data(), stream->size(), out.data(), out.size(), used));
            EXPECT_EQ(used, size);
            EXPECT_TRUE(std::equal(data.begin(), data.end(), out.begin()));
          }
        Bytes out(size + 1);
        size_t used = 0;
        if (size > 0) {
          EXPECT_FALSE(ours.InflateWholeZlib(z.data(), z.size(), out.data(), size - 1, used)) << "no room";
        }
        Bytes badSum = z;
        badSum.back() ^= 1;
        EXPECT_FALSE(ours.InflateWholeZlib(badSum.data(), badSum.size(), out.data(), out.size(), used)) << "checksum";
        EXPECT_FALSE(ours.InflateWholeZlib(z.data(), z.size() - 1, out.data(), out.size(), used)) << "cut";
      }
  // A header asking for a preset dictionary (FDICT, identifier 1).
  const Bytes dict = {0x78, 0xBB, 0, 0, 0, 1, 0x03, 0x00, 0, 0, 0, 1};
  Bytes out(16);
  size_t used = 0;
  EXPECT_FALSE(ours.InflateWholeZlib(dict.data(), dict.size(), out.data(), out.size(), used));
}

TEST(Inflate, Adler32MatchesZlib) {
  const Bytes d = Generate(0, 20000, 5);
  for (size_t n : {size_t{0}, size_t{1}, size_t{7}, size_t{5552}, size_t{5553}, size_t{11104}, size_t{20000}}) {
    EXPECT_EQ(IEAdler32(1, d.data(), n), adler32(1, d.data(), static_cast<uInt>(n))) << n;
    // Continued from a sum part of the way through.
    const size_t half = n / 3;
    EXPECT_EQ(IEAdler32(IEAdler32(1, d.data(), half), d.data() + half, n - half),
              adler32(1, d.data(), static_cast<uInt>(n)))
        << n;
  }
  const Bytes ff(70000, 0xFF);  // the largest sums
  EXPECT_EQ(IEAdler32(1, ff.data(), ff.size()), adler32(1, ff.data(), static_cast<uInt>(ff.size())));
}

// A stream whose code lengths repeat past the last one, which zlib refuses
// ("invalid bit length repeat") while libdeflate takes it and its checksum
// holds: the whole-stream path gives the bytes the checksum vouches for,
// Inflate stops at the fault as zlib does, with no byte that differs.
TEST(Inflate, WholeStreamTakesALengthRunPastTheEndWhoseChecksumHolds) {
  const Bytes z = {0x78, 0x01, 0x05, 0xc1, 0x31, 0x0a, 0x82, 0x50, 0x00, 0x80, 0xe1, 0x3f, 0x78, 0x88, 0x17, 0x90,
                   0x5c, 0x84, 0x26, 0x17, 0xa9, 0x21, 0xaf, 0x22, 0xce, 0xd2, 0x64, 0xbb, 0x50, 0x74, 0x85, 0x06,
                   0x71, 0x6d, 0xeb, 0x0a, 0x5d, 0x40, 0x3a, 0x45, 0x07, 0xe8, 0xbf, 0x45, 0xf0, 0x5e, 0xdf, 0xc6,
                   0x75, 0x73, 0x23, 0x7e, 0xd2, 0x45, 0x55, 0xd5, 0xa2, 0x5b, 0xca, 0x5e, 0x55, 0x55, 0x55, 0x2d,
                   0xba, 0xa5, 0xec, 0xe7, 0xed, 0x6b, 0xf8, 0x02, 0xd3, 0x69, 0x3d, 0x3f, 0xf7, 0xe9, 0x17, 0x53,
                   0x03, 0x79, 0x08, 0xbc, 0x77, 0x40, 0x36, 0xc5, 0x04, 0x84, 0x06, 0x32, 0xc7, 0x47, 0xad, 0xaa,
                   0x56, 0xf7, 0xe3, 0x7c, 0x68, 0xf9, 0x03, 0xbf, 0x03, 0x33, 0xa7};
  TIEInflater ours;
  TChecker check;
  TIEInflateStatus status;
  EXPECT_EQ(check.Compare(ours, z.data(), z.size(), 1000, iiwZlibChecked, &status), "");
  EXPECT_EQ(status, iisBadData) << inflatecheck::StatusName(status);
  Bytes whole(1000), streamed(1000);
  size_t used = 0;
  ASSERT_TRUE(ours.InflateWholeZlib(z.data(), z.size(), whole.data(), whole.size(), used));
  const uint32_t trailer = uint32_t{z[z.size() - 4]} << 24 | uint32_t{z[z.size() - 3]} << 16 |
                           uint32_t{z[z.size() - 2]} << 8 | z[z.size() - 1];
  EXPECT_EQ(IEAdler32(1, whole.data(), used), trailer);
  const TIEInflateResult r = ours.Inflate(z.data(), z.size(), streamed.data(), streamed.size(), iiwZlibChecked);
  EXPECT_EQ(r.Status, iisBadData);
  ASSERT_LE(r.OutUsed, used);
  EXPECT_TRUE(std::equal(streamed.begin(), streamed.begin() + static_cast<std::ptrdiff_t>(r.OutUsed), whole.begin()));
}
