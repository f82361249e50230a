// TIFF structure: the inline-value rules per byte order, the typed readers,
// the directory walker (page count, loops) and the three probes.
#include <gtest/gtest.h>

#include <algorithm>

#include "imaging/formats/tiff/tiffifd.h"
#include "imaging/io/tiffcore.h"
#include "tests/formats/tiff/tiffsupport.h"

using namespace ie;
using tifftest::Builder;

namespace {

struct Loaded {
  std::unique_ptr<plat::TMemoryStream> stream;
  TTIFFEnv env;
  int32_t pages = 0;
  bool ok = false;
};

Loaded Load(Builder& b, bool intel, int32_t page = 0) {
  Loaded l;
  l.stream = tifftest::Stream(b.Bytes());
  l.env.Intel = intel;
  l.env.Stream = l.stream.get();
  l.ok = IELoadTIFFIFD(page, 8, l.env, l.pages);
  return l;
}

class ByteOrder : public ::testing::TestWithParam<bool> {};

TEST_P(ByteOrder, InlineAndOutOfLineValuesReadAlikeThroughEveryReader) {
  bool intel = GetParam();
  Builder b(intel);
  b.AddIFD({{256, ieTIFFShort, 1, b.Shorts({5})},
            {257, ieTIFFLong, 1, b.Longs({70000})},
            {258, ieTIFFShort, 2, b.Shorts({3, 4})},
            {273, ieTIFFLong, 3, b.Longs({10, 70000, 3})},
            {279, ieTIFFShort, 3, b.Shorts({7, 8, 9})},
            {282, ieTIFFRational, 1, b.Longs({0xFFFFFFFF, 1})},
            {283, ieTIFFRational, 2, b.Longs({7, 0, 300, 2})},
            {290, ieTIFFByte, 1, {0xAB}},
            {291, ieTIFFUndefined, 1, {0x03}},
            {292, ieTIFFSShort, 1, b.Shorts({0xFFFE})},
            {293, ieTIFFSRational, 1, b.Longs({0xFFFFFFFF, 2})},
            {294, ieTIFFLong, 3, b.Longs({0, 255, 128})},
            {295, ieTIFFSByte, 2, {0xFF, 0x01}},
            {305, ieTIFFAscii, 2, Builder::Text(std::string("N\0", 2))},
            {306, ieTIFFAscii, 7, Builder::Text(std::string("abcdef\0", 7))}});
  Loaded l = Load(b, intel);
  ASSERT_TRUE(l.ok);
  EXPECT_EQ(l.pages, 1);
  const TTIFFEnv& e = l.env;
  // A single SHORT and a single LONG through all three integer readers.
  EXPECT_EQ(IEGetTIFFInteger(e, 256, -1), 5);
  EXPECT_EQ(IEGetTIFFIntegerIndexed(e, 256, 0, -1), 5);
  EXPECT_EQ(IEGetTIFFIntegerArray(e, 256), std::vector<int32_t>{5});
  EXPECT_EQ(IEGetTIFFInteger(e, 257, -1), 70000);
  EXPECT_EQ(IEGetTIFFIntegerIndexed(e, 257, 0, -1), 70000);
  EXPECT_EQ(IEGetTIFFIntegerArray(e, 257), std::vector<int32_t>{70000});
  // A SHORT pair inline: index 0 is the first SHORT of the file.
  EXPECT_EQ(IEGetTIFFIntegerIndexed(e, 258, 0, -1), 3);
  EXPECT_EQ(IEGetTIFFIntegerIndexed(e, 258, 1, -1), 4);
  EXPECT_EQ(IEGetTIFFIntegerIndexed(e, 258, 2, -1), -1);
  EXPECT_EQ(IEGetTIFFIntegerArray(e, 258), (std::vector<int32_t>{3, 4}));
  // Out-of-line arrays.
  EXPECT_EQ(IEGetTIFFIntegerArray(e, 273), (std::vector<int32_t>{10, 70000, 3}));
  EXPECT_EQ(IEGetTIFFIntegerIndexed(e, 273, 1, -1), 70000);
  EXPECT_EQ(IEGetTIFFIntegerArray(e, 279), (std::vector<int32_t>{7, 8, 9}));
  EXPECT_EQ(IEGetTIFFIntegerIndexed(e, 279, 2, -1), 9);
  // RATIONAL is unsigned, SRATIONAL signed; a zero denominator counts as 1.
  EXPECT_DOUBLE_EQ(IEGetTIFFRational(e, 282, 0), 4294967295.0);
  EXPECT_DOUBLE_EQ(IEGetTIFFRational(e, 293, 0), -0.5);
  // Rationals some writers store as integers read as those numbers.
  EXPECT_DOUBLE_EQ(IEGetTIFFRationalIndexed(e, 294, 1, 0), 255.0);
  EXPECT_DOUBLE_EQ(IEGetTIFFRationalIndexed(e, 294, 2, 0), 128.0);
  // One-byte and signed types inline, in either byte order: the value, not
  // the field (a big-endian UNDEFINED 3 is not 0x03000000).
  EXPECT_EQ(IEGetTIFFInteger(e, 291, -1), 3);
  EXPECT_EQ(IEGetTIFFInteger(e, 292, -1), -2);
  EXPECT_EQ(IEGetTIFFIntegerIndexed(e, 292, 0, -1), -1) << "only SHORT and LONG";
  EXPECT_EQ(IEGetTIFFEntryIntegerIndexed(e, e.IFD[static_cast<size_t>(IEFindTIFFTag(295, e))], 0), -1);
  EXPECT_EQ(IEGetTIFFEntryIntegerIndexed(e, e.IFD[static_cast<size_t>(IEFindTIFFTag(295, e))], 1), 1);
  EXPECT_DOUBLE_EQ(IEGetTIFFRational(e, 283, 0), 7.0);
  EXPECT_DOUBLE_EQ(IEGetTIFFRationalIndexed(e, 283, 1, 0), 150.0);
  EXPECT_DOUBLE_EQ(IEGetTIFFRationalIndexed(e, 283, 2, -5), -5.0);
  EXPECT_EQ(IEGetTIFFInteger(e, 290, -1), 0xAB);
  // Short strings keep their NUL as mini strings; CutAtNul cuts every
  // string there.
  std::string s;
  IEGetTIFFMiniString(e, 305, s);
  EXPECT_EQ(s, std::string("N\0", 2));
  IEGetTIFFString(e, 305, true, s);
  EXPECT_EQ(s, "N");
  IEGetTIFFString(e, 306, true, s);
  EXPECT_EQ(s, "abcdef");
  // Absent tags.
  EXPECT_EQ(IEGetTIFFInteger(e, 999, 42), 42);
  EXPECT_EQ(IEGetTIFFTagLength(e, 999), 0);
  EXPECT_TRUE(IEGetTIFFIntegerArray(e, 999).empty());
  IEGetTIFFString(e, 999, true, s);
  EXPECT_EQ(s, "");
}

INSTANTIATE_TEST_SUITE_P(IntelAndMotorola, ByteOrder, ::testing::Values(true, false));

TEST(TIFFStructure, DataBeyondTheStreamIsNotRead) {
  Builder b(true);
  b.AddIFD({{700, ieTIFFUndefined, 0x7FFFFFF0, b.Longs({0x10})},
            {273, ieTIFFLong, 0x40000000, b.Longs({0x10})},
            {270, ieTIFFAscii, 5000, b.Longs({0x10})}});
  Loaded l = Load(b, true);
  ASSERT_TRUE(l.ok);
  std::vector<uint8_t> raw{1, 2};
  EXPECT_FALSE(IEGetTIFFRawData(l.env, 700, raw));
  EXPECT_EQ(raw.size(), 2u);
  EXPECT_TRUE(IEGetTIFFIntegerArray(l.env, 273).empty());
  std::string s = "x";
  IEGetTIFFString(l.env, 270, true, s);
  EXPECT_EQ(s, "");
}

// One table of field sizes: the readers of TIFF, EXIF blocks and HD Photo
// containers and the editors agree on every type (the editors copy the
// values of a type none knows as bytes), and the values of an array of the
// IFD type (13) out of line are found where its four-byte elements lie.
TEST(TIFFStructure, OneTableOfFieldSizes) {
  for (uint16_t t = 0; t < 20; ++t) {
    SCOPED_TRACE(t);
    EXPECT_EQ(IETIFFTypeSize(t), IETIFFTypeBytes(t));
    EXPECT_EQ(IETIFFFieldSize(t), std::max<int64_t>(IETIFFTypeBytes(t), 1));
  }
  EXPECT_EQ(IETIFFTypeBytes(13), 4);
  EXPECT_EQ(IETIFFTypeBytes(16), 8);
  EXPECT_EQ(IETIFFTypeBytes(14), 0);
  Builder b(true);
  b.AddIFD({{330, 13, 2, b.Longs({0x1234, 0x5678})}});
  Loaded l = Load(b, true);
  ASSERT_TRUE(l.ok);
  std::vector<uint8_t> data;
  ASSERT_TRUE(IEGetTIFFTypedData(l.env, 330, data));
  EXPECT_EQ(data, (std::vector<uint8_t>{0x34, 0x12, 0, 0, 0x78, 0x56, 0, 0}));
}

// Reads of no bytes (strips whose byte count is 0, as damaged old-style JPEG
// pages give) touch neither the buffer nor the stream.
TEST(TIFFStructure, EmptyReadsNeedNoBuffer) {
  Builder b(true);
  b.AddIFD({{273, ieTIFFLong, 1, b.Longs({0x10})}});
  Loaded l = Load(b, true);
  ASSERT_TRUE(l.ok);
  EXPECT_EQ(IETIFFReadAt(l.env, 0, nullptr, 0), 0);
  EXPECT_EQ(IETIFFReadAt(l.env, 8, nullptr, -4), 0);
}

TEST(TIFFStructure, ChainWalkCountsPagesAndEndsLoops) {
  struct Case {
    const char* name;
    std::vector<int> links;  // next directory of each (-1 none)
    int pages;
  };
  const Case cases[] = {
      {"three in a row", {1, 2, -1}, 3},
      {"self loop", {0, -1, -1}, 1},
      {"loop back to the first", {1, 2, 0}, 3},
      {"loop back to the middle", {1, 2, 1}, 3},
  };
  for (const Case& c : cases) {
    Builder b(false);
    std::vector<uint32_t> at;
    for (int i = 0; i < 3; ++i) at.push_back(b.AddIFD({{256, ieTIFFShort, 1, b.Shorts({uint32_t(i + 1)})}}));
    for (size_t i = 0; i < 3; ++i)
      if (c.links[i] >= 0) b.Link(i, at[static_cast<size_t>(c.links[i])]);
    // Padding, so the last directory does not end the stream.
    b.Bytes().resize(b.Bytes().size() + 16, 0);
    Loaded l = Load(b, false, 1);
    EXPECT_EQ(l.pages, c.pages) << c.name;
    if (c.pages > 1) {
      EXPECT_EQ(IEGetTIFFInteger(l.env, 256, 0), 2) << c.name;
    }
  }
}

TEST(TIFFStructure, LastDirectoryEndingTheStreamLoadsButIsNotCounted) {
  Builder b(true);
  uint32_t first = b.AddIFD({{256, ieTIFFShort, 1, b.Shorts({1})}});
  (void)first;
  uint32_t second = b.AddIFD({{256, ieTIFFShort, 1, b.Shorts({2})}});
  b.Link(0, second);
  b.Bytes().resize(b.Bytes().size() - 4);  // the stream ends with its entries
  Loaded l = Load(b, true, 1);
  EXPECT_TRUE(l.ok);
  EXPECT_EQ(IEGetTIFFInteger(l.env, 256, 0), 2);
  EXPECT_EQ(l.pages, 1);
}

TEST(TIFFStructure, EmbeddedBlockPagesCountFromTheirBase) {
  // A two-directory block behind 5000 bytes of other data: offsets count
  // from the block's header.
  Builder b(true);
  b.AddIFD({{256, ieTIFFShort, 1, b.Shorts({1})}});
  uint32_t second = b.AddIFD({{256, ieTIFFShort, 1, b.Shorts({2})}});
  b.Link(0, second);
  b.Bytes().resize(b.Bytes().size() + 8, 0);
  std::vector<uint8_t> file(5000, 0xEE);
  file.insert(file.end(), b.Bytes().begin(), b.Bytes().end());
  auto s = tifftest::Stream(file);
  TTIFFEnv env;
  env.Stream = s.get();
  env.StreamBase = 5000;
  int32_t pages = 0;
  ASSERT_TRUE(IELoadTIFFIFD(1, 8, env, pages));
  EXPECT_EQ(pages, 2);
  EXPECT_EQ(IEGetTIFFInteger(env, 256, 0), 2);
}

TEST(TIFFStructure, LookupsFindTheFirstEntryOfATagInAnyOrderAndOnlyHeldEntriesLoad) {
  // Stored out of order, 273 twice: the first one counts, as a walk finds.
  Builder b(true);
  b.AddIFD({{300, ieTIFFShort, 1, b.Shorts({1})},
            {273, ieTIFFShort, 1, b.Shorts({2})},
            {256, ieTIFFShort, 1, b.Shorts({3})},
            {273, ieTIFFShort, 1, b.Shorts({4})}});
  b.Bytes().resize(b.Bytes().size() + 8, 0);
  Loaded l = Load(b, true);
  ASSERT_TRUE(l.ok);
  EXPECT_EQ(IEFindTIFFTag(273, l.env), 1);
  EXPECT_EQ(IEGetTIFFInteger(l.env, 273, 0), 2);
  EXPECT_EQ(IEGetTIFFInteger(l.env, 300, 0), 1);
  EXPECT_EQ(IEGetTIFFInteger(l.env, 256, 0), 3);
  EXPECT_EQ(IEFindTIFFTag(257, l.env), -1);
  // A count of 60000 entries in a stream that holds two: two are loaded.
  Builder c(true);
  c.AddIFD({{256, ieTIFFShort, 1, c.Shorts({7})}, {257, ieTIFFShort, 1, c.Shorts({8})}});
  c.Bytes()[8] = 0x60, c.Bytes()[9] = 0xEA;
  Loaded m = Load(c, true);
  ASSERT_TRUE(m.ok);
  EXPECT_EQ(m.env.NumTags(), 2);
  EXPECT_EQ(IEGetTIFFInteger(m.env, 257, 0), 8);
}

TEST(TIFFStructure, FailedLoadLeavesNoDirectory) {
  Builder b(true);
  b.AddIFD({});
  Loaded l = Load(b, true);
  EXPECT_FALSE(l.ok);
  EXPECT_EQ(l.pages, 0);
  EXPECT_EQ(IEFindTIFFTag(256, l.env), -1);
}

TEST(TIFFProbes, HeadersAndDirectoriesDecide) {
  auto make = [](bool intel, bool height, uint8_t byte8) {
    Builder b(intel);
    std::vector<Builder::Entry> e{{256, ieTIFFShort, 1, b.Shorts({4})}};
    if (height) e.push_back({257, ieTIFFShort, 1, b.Shorts({4})});
    b.AddIFD(e);
    b.Bytes()[8] = byte8;
    return b.Bytes();
  };
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    bool tiff;
  };
  std::vector<Case> cases = {
      {"intel", make(true, true, 2), true},
      {"motorola", make(false, true, 0), true},
      {"motorola, 0xBA at offset 8", make(false, true, 0xBA), false},
      {"no ImageLength", make(true, false, 2), false},
      {"eight bytes", {'I', 'I', 42, 0, 8, 0, 0, 0}, false},
      {"first offset beyond the stream", {'I', 'I', 42, 0, 0xFF, 0xFF, 0, 0, 1, 0, 0, 0}, false},
      {"other signature", {'I', 'M', 42, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0}, false},
  };
  for (const Case& c : cases) {
    auto s = tifftest::Stream(c.bytes);
    EXPECT_EQ(IEDetectTIFF(s.get()), c.tiff) << c.name;
    EXPECT_EQ(s->Position(), 0) << c.name;
  }
  auto real = tifftest::Stream(tifftest::Fixture("rgb_lzw_be.tif"));
  EXPECT_TRUE(IEDetectTIFF(real.get()));
  EXPECT_FALSE(IEDetectTIFFCameraRaw(real.get()));
  EXPECT_FALSE(IEDetectHDP(real.get()));
}

TEST(TIFFProbes, CameraRawAndHDPhotoMarkers) {
  auto probe = [](std::vector<Builder::Entry> (*entries)(Builder&), bool intel) {
    Builder b(intel);
    b.AddIFD(entries(b));
    b.Bytes().resize(b.Bytes().size() + 4, 0);
    auto s = tifftest::Stream(b.Bytes());
    return std::make_pair(IEDetectTIFFCameraRaw(s.get()), IEDetectHDP(s.get()));
  };
  auto dng = [](Builder& b) {
    return std::vector<Builder::Entry>{{256, ieTIFFShort, 1, b.Shorts({4000})}, {50706, ieTIFFByte, 4, {1, 4, 0, 0}}};
  };
  auto cfa = [](Builder& b) { return std::vector<Builder::Entry>{{262, ieTIFFShort, 1, b.Shorts({32803})}}; };
  auto ep = [](Builder& b) {
    return std::vector<Builder::Entry>{{256, ieTIFFShort, 1, b.Shorts({160})},
                                       {257, ieTIFFShort, 1, b.Shorts({120})},
                                       {330, ieTIFFLong, 1, b.Longs({8})},
                                       {37398, ieTIFFByte, 4, {1, 0, 0, 0}}};
  };
  auto bigEp = [](Builder& b) {
    return std::vector<Builder::Entry>{{256, ieTIFFShort, 1, b.Shorts({3000})},
                                       {257, ieTIFFShort, 1, b.Shorts({2000})},
                                       {330, ieTIFFLong, 1, b.Longs({8})},
                                       {37398, ieTIFFByte, 4, {1, 0, 0, 0}}};
  };
  auto hdp = [](Builder& b) {
    std::vector<Builder::Entry> e;
    for (uint16_t t : {48129, 48256, 48257, 48320, 48321}) e.push_back({t, ieTIFFLong, 1, b.Longs({1})});
    return e;
  };
  EXPECT_EQ(probe(dng, false), std::make_pair(true, false));
  EXPECT_EQ(probe(cfa, true), std::make_pair(true, false));
  EXPECT_EQ(probe(ep, false), std::make_pair(true, false));
  EXPECT_EQ(probe(bigEp, true), std::make_pair(false, false));
  EXPECT_EQ(probe(hdp, true), std::make_pair(false, true));
  EXPECT_EQ(probe(hdp, false), std::make_pair(false, false));
}

}  // namespace
