/*
 * Checks how the resource extractor reads module files, first on a fixture module read from disk,
 * then on modules cut short, altered or built in memory with TModuleBuilder. The fixture tests go
 * from type and name lists to lookups by text or index, then from group frames to the single
 * images behind them and back. The later tests damage one field at a time and check that the
 * entries around it still read. Two conventions for a failed lookup run through the file: a lookup
 * by index sets the length to zero, while one by text leaves it untouched.
 */
#include "imaging/model/resextract.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "module_builder.h"
#include "tests/support/testdata.h"

namespace ie {
namespace {

using testing::CursorEntry;
using testing::GroupData;
using testing::IconEntry;
using testing::TModuleBuilder;

std::string FixturePath() { return testsupport::TestDataFile("resources/fixture.dll"); }

// A file that cannot be opened gives an empty vector, not an error; the size check in
// FilesThatAreNoModuleLeaveItInvalid turns that into a test failure.
std::vector<uint8_t> ReadFixture() {
  std::ifstream in(FixturePath(), std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The explicit length keeps zero bytes in binary data. The pointer must not be null, so tests
// assert on it first where the lookup itself is in question.
std::string Text(const uint8_t* p, int64_t n) { return std::string(reinterpret_cast<const char*>(p), n); }

// The module built by tools/make_resource_fixture.sh from fixture.rc.
class ResourceFixtureTest : public ::testing::Test {
 protected:
  // GoogleTest makes a new fixture object for each test, so the module is opened anew every time
  // and no test sees another's state.
  TIEResourceExtractor ex{FixturePath()};
};

TEST_F(ResourceFixtureTest, ListsTypesAndNamesInDirectoryOrder) {
  ASSERT_TRUE(ex.IsValid());
  // Named types come before numbered ones, and numbers ascend. The positions matter beyond this
  // test: later ones use 3 for RCData and 5 for GroupIcon directly.
  const std::vector<std::pair<std::string, std::string>> types = {{"PNG", "PNG"},
                                                                  {"INTRESOURCE:1", "Cursor"},
                                                                  {"INTRESOURCE:3", "Icon"},
                                                                  {"INTRESOURCE:10", "RCData"},
                                                                  {"INTRESOURCE:12", "GroupCursor"},
                                                                  {"INTRESOURCE:14", "GroupIcon"}};
  ASSERT_EQ(ex.TypesCount(), static_cast<int32_t>(types.size()));
  for (int32_t t = 0; t < ex.TypesCount(); ++t) {
    EXPECT_EQ(ex.GetTypes(t), types[t].first);
    EXPECT_EQ(ex.GetFriendlyTypes(t), types[t].second);
  }
  const int32_t icon = ex.IndexOfType("Icon");
  // Three of the icons are the frames of APPICON; the fourth, number 99, belongs to no group and
  // serves GroupAndFrameOfSingleImages.
  ASSERT_EQ(ex.GetNamesCount(icon), 4);
  EXPECT_EQ(ex.GetNames(icon, 0), "INTRESOURCE:1");
  EXPECT_EQ(ex.GetNames(icon, 3), "INTRESOURCE:99");
  const int32_t data = ex.IndexOfType("RCData");
  ASSERT_EQ(ex.GetNamesCount(data), 2);
  EXPECT_EQ(ex.GetNames(data, 0), "DATA1");  // the resource compiler stores names in capitals
  EXPECT_EQ(ex.GetNames(data, 1), "INTRESOURCE:20");
  EXPECT_EQ(ex.GetNames(0, 0), "SAMPLE");

  // Indexes outside the lists give nothing.
  EXPECT_EQ(ex.GetNamesCount(-1), 0);
  EXPECT_EQ(ex.GetNamesCount(6), 0);
  EXPECT_EQ(ex.GetTypes(6), "");
  EXPECT_EQ(ex.GetNames(icon, 4), "");
  // Starts at a nonzero value so that the reset to zero by the failed index lookup can be seen.
  int64_t len = 5;
  EXPECT_EQ(ex.GetBuffer(icon, 4, len), nullptr);
  EXPECT_EQ(len, 0);
}

TEST_F(ResourceFixtureTest, TypeLookupIgnoresCaseButFriendlyNamesMatchExactly) {
  // Stored type texts match in any case, so "png" finds the type named PNG. Friendly names must
  // match exactly, so "rcdata" finds nothing although "RCData" gives 3. A type the module lacks
  // and an empty text both give -1.
  const struct {
    const char* text;
    int32_t index;
  } cases[] = {
      {"INTRESOURCE:10", 3}, {"intresource:10", 3},
      {"RCData", 3},         {"rcdata", -1},
      {"GroupIcon", 5},      {"png", 0},
      {"Bitmap", -1},        {"", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(ex.IndexOfType(c.text), c.index) << c.text;
}

TEST_F(ResourceFixtureTest, DataByFriendlyNameByNumberAndByIndexes) {
  int64_t len = 0;
  // The type is given by friendly name, the resource by a text whose case differs from the stored
  // DATA1; resource names are matched without regard to case.
  const uint8_t* p = ex.GetBuffer("RCData", "Data1", len);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(Text(p, len), "first data resource\n");

  len = 0;
  p = ex.GetBuffer("INTRESOURCE:10", "INTRESOURCE:20", len);
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(len, 512);
  // The resource holds the values 0 to 255 twice, so byte 256 is 0 again. A wrong start or a
  // shifted read shows up at once.
  for (int i = 0; i < 512; ++i) ASSERT_EQ(p[i], i % 256) << i;

  len = 0;
  // Type 3, name 1 is the same resource as above. The equal pointer shows that both lookups lead
  // to the same bytes, not to a fresh copy per call.
  EXPECT_EQ(ex.GetBuffer(3, 1, len), p);
  EXPECT_EQ(len, 512);

  len = 0;
  p = ex.GetBuffer("png", "sample", len);
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(len, 84);
  // A PNG signature starts with the byte 0x89, so its letters begin at offset 1.
  EXPECT_EQ(Text(p + 1, 3), "PNG");

  // Unknown texts leave the length alone.
  len = 77;
  // The first call fails on the type, because of its case, and the second on the resource name.
  // Neither may touch the length.
  EXPECT_EQ(ex.GetBuffer("rcdata", "Data1", len), nullptr);
  EXPECT_EQ(ex.GetBuffer("RCData", "Data2", len), nullptr);
  EXPECT_EQ(len, 77);
}

TEST_F(ResourceFixtureTest, IconGroupFramesAndTheirImages) {
  const int32_t group = ex.IndexOfType("GroupIcon");
  ASSERT_GE(group, 0);
  // "Group" marks a type whose resources list frames; "grouped" marks the type of the single
  // images such lists refer to, as the cursor test checks for Cursor.
  EXPECT_TRUE(ex.GetIsGroup(group));
  EXPECT_FALSE(ex.GetIsGrouped(group));
  ASSERT_EQ(ex.GetNamesCount(group), 1);
  EXPECT_EQ(ex.GetNames(group, 0), "APPICON");
  ASSERT_EQ(ex.GetGroupCountFrames(group, 0), 3);

  // The sizes of the bitmap frames follow from their layout. For 16x16 at 32 bits: 40 header +
  // 1024 pixels + 64 mask = 1128. For 32x32 at 4 bits: 40 header + 64 palette + 512 pixels + 128
  // mask = 744. The last frame is a PNG, so its size depends on compression.
  const struct {
    int32_t w, h, depth;
    const char* name;
    int64_t size;
  } frames[] = {
      {16, 16, 32, "INTRESOURCE:1", 1128}, {32, 32, 4, "INTRESOURCE:2", 744}, {256, 256, 32, "INTRESOURCE:3", 1162}};
  const int32_t icon = ex.IndexOfType("Icon");
  for (int32_t f = 0; f < 3; ++f) {
    SCOPED_TRACE(f);
    EXPECT_EQ(ex.GetGroupFrameWidth(group, 0, f), frames[f].w);
    EXPECT_EQ(ex.GetGroupFrameHeight(group, 0, f), frames[f].h);
    EXPECT_EQ(ex.GetGroupFrameDepth(group, 0, f), frames[f].depth);
    EXPECT_EQ(ex.GetGroupFrameName(group, 0, f), frames[f].name);
    int64_t len = 0, direct = 0;
    const uint8_t* p = ex.GetFrameBuffer(group, 0, f, len);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(len, frames[f].size);
    // The frame and the icon of the same number must be one and the same block, so pointers are
    // compared, not contents.
    EXPECT_EQ(p, ex.GetBuffer("Icon", frames[f].name, direct));
    EXPECT_EQ(direct, len);
    // Through a bookmark of the frame as well.
    TIEResourceBookmark* bm = ex.GetResourceBookmark(group, 0, f);
    EXPECT_EQ(ex.GetBuffer(bm, direct), p);
  }
  int64_t len = 0;
  // The 256-pixel frame is stored as a complete PNG file, without the bitmap header the smaller
  // frames begin with.
  EXPECT_EQ(Text(ex.GetFrameBuffer(group, 0, 2, len), 4), "\x89PNG");
  EXPECT_EQ(Text(ex.GetFrameBuffer(group, 0, 0, len), 1), "\x28");  // a 40-byte bitmap header
  // Frames the group does not have, and types that are no group.
  EXPECT_EQ(ex.GetGroupFrameWidth(group, 0, 3), 0);
  // Frame numbers are checked at both ends: 3 is one past the last and -1 lies before the first.
  EXPECT_EQ(ex.GetGroupFrameName(group, 0, -1), "");
  EXPECT_EQ(ex.GetFrameBuffer(group, 0, 3, len), nullptr);
  EXPECT_EQ(ex.GetGroupCountFrames(icon, 0), 0);
  EXPECT_EQ(ex.GetGroupFrameHeight(icon, 0, 0), 0);
  EXPECT_EQ(ex.GetFrameBuffer(icon, 0, 0, len), nullptr);
  // A bookmark without a frame gives the whole resource.
  TIEResourceBookmark* whole = ex.GetResourceBookmark(group, 0, -1);
  EXPECT_NE(ex.GetBuffer(whole, len), nullptr);
  // The group's own data is a 6-byte header and three 14-byte entries, 48 bytes in all, not any
  // frame's image.
  EXPECT_EQ(len, 6 + 3 * 14);
}

TEST_F(ResourceFixtureTest, CursorGroupReportsHalfTheStoredHeight) {
  const int32_t group = ex.IndexOfType("GroupCursor");
  ASSERT_GE(group, 0);
  EXPECT_TRUE(ex.GetIsGroup(group));
  EXPECT_EQ(ex.GetNames(group, 0), "INTRESOURCE:7");
  ASSERT_EQ(ex.GetGroupCountFrames(group, 0), 1);
  int64_t len = 0;
  const uint8_t* g = ex.GetBuffer(group, 0, len);
  // One frame only: 6 bytes of header and one 14-byte entry.
  ASSERT_EQ(len, 20);
  // The entry starts at offset 6 with a two-byte width, which puts the height at offsets 8 and 9,
  // low byte first. The extractor halves this 64 to the 32 expected below.
  EXPECT_EQ(g[8] | (g[9] << 8), 64);  // the stored height: image and mask
  EXPECT_EQ(ex.GetGroupFrameWidth(group, 0, 0), 32);
  EXPECT_EQ(ex.GetGroupFrameHeight(group, 0, 0), 32);
  EXPECT_EQ(ex.GetGroupFrameDepth(group, 0, 0), 1);
  EXPECT_EQ(ex.GetGroupFrameName(group, 0, 0), "INTRESOURCE:1");
  const uint8_t* c = ex.GetFrameBuffer(group, 0, 0, len);
  ASSERT_NE(c, nullptr);
  // The image is 40 header + 8 palette + 128 pixels + 128 mask = 304 bytes. The 4 bytes before it
  // are the hot spot's two 16-bit coordinates, horizontal first.
  EXPECT_EQ(len, 4 + 304);  // hot spot, then the image
  EXPECT_EQ(c[0] | (c[1] << 8), 15);
  EXPECT_TRUE(ex.GetIsGrouped(ex.IndexOfType("Cursor")));
}

TEST_F(ResourceFixtureTest, GroupAndFrameOfSingleImages) {
  const int32_t icon = ex.IndexOfType("Icon");
  // -5 is no result the extractor is expected to give, so an output it did not write stands out.
  int32_t type = -5, group = -5, frame = -5;
  ex.GetGroupAndFrame(icon, 2, type, group, frame);  // INTRESOURCE:3, the PNG frame
  EXPECT_EQ(type, ex.IndexOfType("GroupIcon"));
  EXPECT_EQ(group, 0);
  EXPECT_EQ(frame, 2);

  ex.GetGroupAndFrame(icon, 3, type, group, frame);  // INTRESOURCE:99, in no group
  EXPECT_EQ(type, ex.IndexOfType("GroupIcon"));
  // "Not found" is told by a group index one past the last name, not by -1. The type is still
  // filled in, so callers must compare the group with GetNamesCount before using it.
  EXPECT_EQ(group, ex.GetNamesCount(type));

  ex.GetGroupAndFrame(ex.IndexOfType("Cursor"), 0, type, group, frame);
  EXPECT_EQ(type, ex.IndexOfType("GroupCursor"));
  EXPECT_EQ(group, 0);
  EXPECT_EQ(frame, 0);

  // Other types leave the outputs alone.
  type = group = frame = -5;
  ex.GetGroupAndFrame(ex.IndexOfType("RCData"), 0, type, group, frame);
  EXPECT_EQ(type, -5);
  EXPECT_EQ(group, -5);
  EXPECT_EQ(frame, -5);
}

TEST(ResourceExtractorTest, FilesThatAreNoModuleLeaveItInvalid) {
  std::vector<uint8_t> module = ReadFixture();
  // The cuts below take iterators up to offset 0x900, so the file must be at least that long.
  ASSERT_GT(module.size(), 4096u);
  std::vector<std::vector<uint8_t>> bad = {
      {},
      {'M', 'Z'},
      std::vector<uint8_t>(module.begin(), module.begin() + 0x100),  // headers cut short
      std::vector<uint8_t>(module.begin(), module.end() - 1),        // the last section cut short
      std::vector<uint8_t>(module.begin(), module.begin() + 0x900),  // inside the resource section
  };
  std::vector<uint8_t> notPe = module;
  notPe[0x80] = 'X';  // the "PE" signature (at the offset the DOS header gives)
  // Points the DOS header at the byte just spoiled, so the signature check is sure to look there.
  TModuleBuilder::Set32(notPe, 0x3C, 0x80);
  bad.push_back(notPe);
  for (size_t i = 0; i < bad.size(); ++i) {
    TIEResourceExtractor ex(bad[i]);
    EXPECT_FALSE(ex.IsValid()) << i;
    EXPECT_EQ(ex.TypesCount(), 0);
    EXPECT_EQ(ex.IndexOfType("Icon"), -1);
    int64_t len = 3;
    EXPECT_EQ(ex.GetBuffer("RCData", "DATA1", len), nullptr);
    // Without any types even index 0 is out of range, so the lookup must fail rather than reach
    // into an empty list.
    EXPECT_EQ(ex.GetBuffer(0, 0, len), nullptr);
    EXPECT_EQ(ex.GetGroupCountFrames(0, 0), 0);
  }
  // The constructor that takes a path reports failure through IsValid as well, both for a missing
  // file and for a path that names a directory.
  EXPECT_FALSE(TIEResourceExtractor("/nonexistent/module.dll").IsValid());
  EXPECT_FALSE(TIEResourceExtractor(testsupport::TestDataDir()).IsValid());
}

TEST(ResourceExtractorTest, EveryPrefixOfTheFixtureIsReadSafely) {
  // Cut anywhere, the module is refused or read within its bytes (the
  // sanitizers watch the reads).
  const std::vector<uint8_t> module = ReadFixture();
  // As 61 is odd, the cuts 0, 61, 122, 183 leave the remainders 0, 1, 2, 3 when divided by 4, so
  // fields are split at different bytes.
  for (size_t n = 0; n < module.size(); n += 61) {
    // Each prefix becomes a vector of its own. A read beyond the cut then leaves the allocation,
    // which it would not do if the whole module stayed in memory behind it.
    TIEResourceExtractor ex(std::vector<uint8_t>(module.begin(), module.begin() + static_cast<long>(n)));
    for (int32_t t = 0; t < ex.TypesCount(); ++t)
      for (int32_t i = 0; i < ex.GetNamesCount(t); ++i) {
        int64_t len = 0;
        ex.GetBuffer(t, i, len);
        // The frame count is 0 for types that are no group, so this loop can run over every
        // resource without asking for its kind.
        for (int32_t f = 0; f < ex.GetGroupCountFrames(t, i); ++f) ex.GetFrameBuffer(t, i, f, len);
      }
  }
}

TEST(ResourceExtractorTest, GroupEntriesBeyondTheDataReadAsAbsent) {
  // Both groups claim two frames but hold one entry and a few stray bytes.
  std::vector<uint8_t> cursors = GroupData(2, 2, {CursorEntry(48, 96, 32, 5), {1, 2, 3, 4, 5}});
  std::vector<uint8_t> icons = GroupData(1, 2, {IconEntry(0, 0, 32, 6), {1, 2, 3, 4, 5}});
  const std::vector<uint8_t> module = TModuleBuilder::Build({
      {1, 5, {0xAA, 0xBB}},
      {3, 6, {0xCC}},
      {12, 1, cursors},
      {14, 1, icons},
  });
  TIEResourceExtractor ex(module);
  ASSERT_TRUE(ex.IsValid());
  for (const char* type : {"GroupCursor", "GroupIcon"}) {
    SCOPED_TRACE(type);
    const int32_t g = ex.IndexOfType(type);
    ASSERT_GE(g, 0);
    // The count is reported as stored, without regard to how many entries fit; callers must expect
    // frames that read as absent.
    EXPECT_EQ(ex.GetGroupCountFrames(g, 0), 2);
    // The cursor stores 48 by 96 and the height is halved; the icon stores 0 by 0, which stands
    // for 256.
    EXPECT_EQ(ex.GetGroupFrameWidth(g, 0, 0), std::string(type) == "GroupCursor" ? 48 : 256);
    EXPECT_EQ(ex.GetGroupFrameHeight(g, 0, 0), std::string(type) == "GroupCursor" ? 48 : 256);
    EXPECT_EQ(ex.GetGroupFrameDepth(g, 0, 0), 32);
    int64_t len = 0;
    EXPECT_NE(ex.GetFrameBuffer(g, 0, 0, len), nullptr);
    EXPECT_EQ(len, std::string(type) == "GroupCursor" ? 2 : 1);
    // The second entry is not in the data.
    EXPECT_EQ(ex.GetGroupFrameWidth(g, 0, 1), 0);
    EXPECT_EQ(ex.GetGroupFrameHeight(g, 0, 1), 0);
    EXPECT_EQ(ex.GetGroupFrameDepth(g, 0, 1), 0);
    EXPECT_EQ(ex.GetGroupFrameName(g, 0, 1), "");
    EXPECT_EQ(ex.GetFrameBuffer(g, 0, 1, len), nullptr);
    EXPECT_EQ(len, 0);
  }
}

TEST(ResourceExtractorTest, HostileDirectoriesAreReadWithinBounds) {
  // With two types the root directory takes 16 + 2 * 8 = 32 bytes. Its entries lie at root + 16
  // and root + 24, each a 4-byte key followed by a 4-byte target, and the first type's directory
  // follows at 32. The edits below rely on these offsets.
  std::vector<uint8_t> module = TModuleBuilder::Build({
      {u"NAMED", u"ONE", {1, 2, 3}},
      {10, 7, {4, 5, 6, 7}},
      {10, 8, {8}},
  });
  const size_t root = TModuleBuilder::kRsrcFileOffset;
  {
    TIEResourceExtractor ex(module);
    ASSERT_TRUE(ex.IsValid());
    ASSERT_EQ(ex.TypesCount(), 2);
    EXPECT_EQ(ex.GetTypes(0), "NAMED");
    int64_t len = 0;
    ASSERT_NE(ex.GetBuffer("named", "one", len), nullptr);
    EXPECT_EQ(len, 3);
  }
  {
    // The second type's directory is the first's: it is read once only.
    std::vector<uint8_t> m = module;
    // Two bytes are enough: the offset is 32, and the flag for a subdirectory sits in the top bit
    // of the fourth byte, which is set again when the value is written.
    const uint32_t firstDir = m[root + 16 + 4] | (m[root + 16 + 5] << 8);
    TModuleBuilder::Set32(m, root + 24 + 4, 0x80000000u | firstDir);
    TIEResourceExtractor ex(m);
    ASSERT_TRUE(ex.IsValid());
    ASSERT_EQ(ex.TypesCount(), 2);
    EXPECT_EQ(ex.GetNamesCount(0), 1);
    // The second type stays in the list, with no names, so the indexes of the types do not shift.
    EXPECT_EQ(ex.GetNamesCount(1), 0);
  }
  {
    // A name string that points past the section: that entry is left out.
    std::vector<uint8_t> m = module;
    // The top bit of the key says that the rest is the offset of a name string; here that offset
    // is almost 2 GB.
    TModuleBuilder::Set32(m, root + 16, 0x80000000u | 0x7FFFFFF0u);
    TIEResourceExtractor ex(m);
    ASSERT_TRUE(ex.IsValid());
    ASSERT_EQ(ex.TypesCount(), 1);
    EXPECT_EQ(ex.GetTypes(0), "INTRESOURCE:10");
    // With the named type left out, RCData moves up to index 0 and keeps both its names.
    EXPECT_EQ(ex.GetNamesCount(0), 2);
  }
  {
    // A type pointing back at the root, and an entry count far beyond the
    // data: the root is not read as a name directory, the count stops at
    // the end of the section.
    std::vector<uint8_t> m = module;
    // The top bit alone means a subdirectory at offset 0, which is the root itself.
    TModuleBuilder::Set32(m, root + 16 + 4, 0x80000000u);
    TModuleBuilder::Set16(m, root + 14, 0xFFFF);
    TIEResourceExtractor ex(m);
    ASSERT_TRUE(ex.IsValid());
    EXPECT_EQ(ex.GetTypes(0), "NAMED");
    EXPECT_EQ(ex.GetNamesCount(0), 0);
    int64_t len = 0;
    // The second root entry was not altered and must still lead to its data despite the faults
    // beside it.
    ASSERT_NE(ex.GetBuffer("RCData", "INTRESOURCE:7", len), nullptr);
    EXPECT_EQ(len, 4);
  }
  {
    // Data entries whose address lies outside every section, or whose size
    // runs past the section's end.
    std::vector<uint32_t> entries;
    std::vector<uint8_t> m = TModuleBuilder::Build({{10, 7, {4, 5, 6, 7}}, {10, 8, {8}}, {10, 9, {9}}}, &entries);
    // A data entry starts with the address of the data and has the size 4 bytes later. The offsets
    // in entries count from the start of the section, hence the added root.
    TModuleBuilder::Set32(m, root + entries[0], 0x7FFF0000u);
    // Resource 8 lies at address 0x10BC. Added in 32 bits, this size would wrap round to 0x10AC,
    // which is inside the section, so the range check must not rely on such a sum.
    TModuleBuilder::Set32(m, root + entries[1] + 4, 0xFFFFFFF0u);
    TIEResourceExtractor ex(m);
    ASSERT_TRUE(ex.IsValid());
    int64_t len = 9;
    EXPECT_EQ(ex.GetBuffer("RCData", "INTRESOURCE:7", len), nullptr);
    EXPECT_EQ(ex.GetBuffer("RCData", "INTRESOURCE:8", len), nullptr);
    EXPECT_EQ(len, 9);
    // This is resource 7 again, now by index: the same fault, but here the length is set to zero.
    EXPECT_EQ(ex.GetBuffer(0, 0, len), nullptr);
    EXPECT_EQ(len, 0);
    ASSERT_NE(ex.GetBuffer("RCData", "INTRESOURCE:9", len), nullptr);
    EXPECT_EQ(len, 1);
  }
}

TEST(ResourceExtractorTest, AGroupCountBeyondItsEntriesMatchesNoEmptyName) {
  // A single icon with an empty name, and a group that claims 500 frames but
  // holds none: the missing frames have no name and must not match it.
  const std::vector<uint8_t> module = TModuleBuilder::Build({
      {3, u"", {1}},
      {14, 1, GroupData(1, 500, {})},
  });
  TIEResourceExtractor ex(module);
  ASSERT_TRUE(ex.IsValid());
  ASSERT_EQ(ex.GetNames(0, 0), "");
  int32_t type = -5, group = -5, frame = -5;
  // A missing frame's name reads as an empty text, the same as this icon's name, so comparing
  // names alone would report a match at frame 0.
  ex.GetGroupAndFrame(0, 0, type, group, frame);
  EXPECT_EQ(type, 1);
  // The group type has one name, so 1 means that no group was found; the frame is then -1.
  EXPECT_EQ(group, 1);
  EXPECT_EQ(frame, -1);
}

}  // namespace
}  // namespace ie
