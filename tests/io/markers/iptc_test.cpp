// The IPTC record list: the standard buffer (checked against exiftool in both
// directions), the tolerant parser, the stream form and the 8-bit texts.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/piecestream.h"
#include "imaging/io/jpegmarkers.h"
#include "platform/core/exceptions.h"
#include "tests/support/externaltools.h"
#include "tests/support/testdata.h"

using namespace ie;
using testsupport::Capture;
using testsupport::TempDir;

namespace {

std::vector<uint8_t> Standard(const TIEIPTCInfoList& l, bool header) {
  std::unique_ptr<uint8_t[]> buf;
  int32_t len = -1;
  l.SaveToStandardBuffer(buf, len, header);
  return len > 0 ? std::vector<uint8_t>(buf.get(), buf.get() + len) : std::vector<uint8_t>{};
}

std::string Item(const TIEIPTCInfoList& l, int32_t i) {
  return std::string(reinterpret_cast<const char*>(l.GetItemData(i)), static_cast<size_t>(l.GetItemLength(i)));
}

uint32_t BE32(const std::vector<uint8_t>& b, size_t at) {
  return (uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) | (uint32_t{b[at + 2]} << 8) | b[at + 3];
}

std::vector<uint8_t> ReadFile(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

// The payload of the first APP13 segment of a JPEG file, found by walking
// its segments up to the start of the scan.
std::vector<uint8_t> APP13Of(const std::vector<uint8_t>& jpeg) {
  size_t i = 2;
  while (i + 4 <= jpeg.size() && jpeg[i] == 0xFF) {
    const uint8_t type = jpeg[i + 1];
    const size_t len = (size_t{jpeg[i + 2]} << 8) | jpeg[i + 3];
    if (type == 0xDA || len < 2 || i + 2 + len > jpeg.size()) break;
    if (type == 0xED) return std::vector<uint8_t>(jpeg.begin() + i + 4, jpeg.begin() + i + 2 + len);
    i += 2 + len;
  }
  return {};
}

std::filesystem::path Photo() {
  return testsupport::TestDataFile("photos/coffee_64x48.jpg");
}

}  // namespace

TEST(IPTCBuffer, SizesHeaderPaddingAndLengthForms) {
  TIEIPTCInfoList l;
  l.AddStringItem(2, 5, "Title");
  const auto with = Standard(l, true);
  ASSERT_EQ(with.size(), 36u);
  EXPECT_EQ(std::string(with.begin(), with.begin() + 13), "Photoshop 3.0");
  EXPECT_EQ(BE32(with, 22), 10u);
  EXPECT_EQ(std::vector<uint8_t>(with.begin() + 26, with.begin() + 31), (std::vector<uint8_t>{0x1C, 2, 5, 0, 5}));
  const auto without = Standard(l, false);
  ASSERT_EQ(without.size(), 18u);  // 7 + 10 and one padding byte
  EXPECT_EQ(std::vector<uint8_t>(without.begin(), without.begin() + 7), (std::vector<uint8_t>{0x1C, 2, 0, 0, 2, 0, 2}));
  EXPECT_EQ(without.back(), 0);

  // Empty items are not written; an empty list gives no buffer.
  l.AddStringItem(2, 25, "");
  EXPECT_EQ(Standard(l, true), with);
  TIEIPTCInfoList empty;
  EXPECT_TRUE(Standard(empty, true).empty());

  // 32767 bytes keep the 2-byte length; 32768 take 0x80 0x04 and 4 bytes.
  for (int32_t n : {32767, 32768, 100000}) {
    TIEIPTCInfoList big;
    big.AddStringItem(2, 120, std::string(static_cast<size_t>(n), 'c'));
    const auto b = Standard(big, true);
    const bool extended = n > 32767;
    const size_t data = 26 + (extended ? 9 : 5);
    EXPECT_EQ(b.size(), (data + n + 1) / 2 * 2) << n;
    EXPECT_EQ(BE32(b, 22), static_cast<uint32_t>(n + (extended ? 9 : 5))) << n;
    if (extended) {
      EXPECT_EQ(b[29], 0x80);
      EXPECT_EQ(b[30], 0x04);
      EXPECT_EQ(BE32(b, 31), static_cast<uint32_t>(n));
    }
    TIEIPTCInfoList back;
    ASSERT_TRUE(back.LoadFromStandardBuffer(b.data(), static_cast<int32_t>(b.size()))) << n;
    ASSERT_EQ(back.Count(), 1);
    EXPECT_EQ(back.GetItemLength(0), n);
    EXPECT_FALSE(back.UserChanged());
  }
}

TEST(IPTCBuffer, TolerantParserCases) {
  const std::string ps("Photoshop 3.0\0", 14);
  struct Case {
    const char* what;
    std::string buffer;
    std::vector<std::string> items;  // "r:d=value"
  };
  const std::vector<Case> cases = {
      {"record version is read back",
       std::string("\x1C\x02\x00\x00\x02\x00\x02\x1C\x02\x05\x00\x01T", 13),
       {std::string("2:0=\x00\x02", 6), "2:5=T"}},
      {"photoshop without 8BIM 0x0404", ps + "8BIM\x04\x05" + std::string("\x1C\x02\x05\x00\x01T", 6), {}},
      {"resource size ending in 0x1C",
       ps + "8BIM\x04\x04" + std::string("\x00\x00\x00\x00\x00\x1C", 6) + std::string("\x1C\x02\x05\x00\x01T", 6),
       {"2:5=T"}},
      {"truncated second dataset keeps the first",
       std::string("\x1C\x02\x05\x00\x01T\x1C\x02\x19\x00\x09"
                   "ab",
                   13),
       {"2:5=T"}},
      {"extended length cut short", std::string("\x1C\x02\x05\x80\x04\x00\x00", 7), {}},
      {"negative extended length counts as its size",
       std::string("\x1C\x02\x05\x80\x04\xFF\xFF\xFF\xFE", 9) + "ab" + std::string("\x1C\x02\x06\x00\x01Z", 6),
       {"2:5=ab", "2:6=Z"}},
      {"another resource after the datasets ends the reading",
       std::string("\x1C\x02\x05\x00\x01T", 6) + "8BIM\x03\xED",
       {"2:5=T"}},
      {"leading garbage is skipped", "garbage" + std::string("\x1C\x01\x5A\x00\x03\x1B%G", 8), {"1:90=\x1B%G"}},
  };
  for (const Case& c : cases) {
    TIEIPTCInfoList l;
    const bool read = l.LoadFromStandardBuffer(c.buffer.data(), static_cast<int32_t>(c.buffer.size()));
    EXPECT_EQ(read, !c.items.empty()) << c.what;
    std::vector<std::string> got;
    for (int32_t i = 0; i < l.Count(); ++i)
      got.push_back(std::to_string(l.GetRecordNumber(i)) + ":" + std::to_string(l.GetDataSet(i)) + "=" + Item(l, i));
    EXPECT_EQ(got, c.items) << c.what;
  }
  TIEIPTCInfoList l;
  EXPECT_FALSE(l.LoadFromStandardBuffer("", 0));
  EXPECT_TRUE(l.UserChanged());
}

TEST(IPTCList, EditingTextsAndStreamForm) {
  TIEIPTCInfoList l;
  l.AddStringItem(2, 25, "one");
  l.InsertStringItem(0, 2, 120, "caption");
  l.SetStrings(1, "caf\xC3\xA9");  // UTF-8 in, Windows-1252 stored
  EXPECT_EQ(Item(l, 1), "caf\xE9");
  EXPECT_EQ(l.Strings(1), "caf\xC3\xA9");
  EXPECT_EQ(l.Strings(-1), "");
  EXPECT_EQ(l.GetItemData(7), nullptr);
  EXPECT_EQ(l.IndexOf(2, 25), 1);
  l.SetDataSet(1, 26);
  l.SetRecordNumber(1, 3);
  EXPECT_EQ(l.IndexOf(3, 26), 1);
  EXPECT_THROW(l.SetStrings(2, "x"), EListError);
  EXPECT_THROW(l.InsertStringItem(3, 2, 5, "x"), EListError);
  // Only the data, length and text readers answer an index out of range.
  EXPECT_EQ(l.GetItemLength(2), 0);
  EXPECT_THROW(l.GetRecordNumber(2), EListError);
  EXPECT_THROW(l.GetDataSet(-1), EListError);
  EXPECT_THROW(l.DeleteItem(2), EListError);
  ASSERT_EQ(l.Count(), 2);
  l.SetUserChanged(false);
  l.DeleteItem(1);
  EXPECT_TRUE(l.UserChanged());
  l.AddStringItem(2, 80, "");

  TMemoryStream s;
  l.SaveToStream(&s);
  EXPECT_EQ(s.Size(), 8 + 12 + 7 + 12);
  const auto* p = static_cast<const uint8_t*>(s.Memory());
  const std::vector<uint8_t> bytes(p, p + s.Size());
  TIEIPTCInfoList back;
  PieceStream piece(bytes.data(), bytes.size());
  back.LoadFromStream(&piece);
  ASSERT_EQ(back.Count(), 2);
  EXPECT_EQ(Item(back, 0), "caption");
  EXPECT_EQ(back.GetDataSet(1), 80);
  EXPECT_EQ(back.GetItemLength(1), 0);

  // Damaged: a count beyond the bytes, an item longer than the stream.
  for (const std::vector<uint8_t>& bad :
       {std::vector<uint8_t>{0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F},
        std::vector<uint8_t>{0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0x40}}) {
    TMemoryStream m;
    m.WriteBuffer(bad.data(), static_cast<int64_t>(bad.size()));
    m.SetPosition(0);
    EXPECT_THROW(back.LoadFromStream(&m), EReadError);
    EXPECT_EQ(back.Count(), 2);
  }
}

TEST(IPTCExiftool, RecordsWrittenByExiftoolReadBackAndOursReadByExiftool) {
  if (!testsupport::HasTool("exiftool -ver")) GTEST_SKIP() << "exiftool is not installed";
  TempDir dir;
  ASSERT_FALSE(dir.Path().empty());
  const auto jpg = dir.Path() / "written.jpg";
  std::filesystem::copy_file(Photo(), jpg);
  const std::string caption(300, 'w');
  const std::string cmd =
      "exiftool -q -overwrite_original -IPTC:Keywords=hair -IPTC:Keywords=colour "
      "-IPTC:By-line='A. Stylist' -IPTC:Caption-Abstract=" +
      caption + " '" + jpg.string() + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  const std::vector<uint8_t> app13 = APP13Of(ReadFile(jpg));
  ASSERT_FALSE(app13.empty());
  TIEIPTCInfoList l;
  ASSERT_TRUE(l.LoadFromStandardBuffer(app13.data(), static_cast<int32_t>(app13.size())));
  std::vector<std::string> keywords;
  for (int32_t i = 0; i < l.Count(); ++i)
    if (l.GetRecordNumber(i) == 2 && l.GetDataSet(i) == 25) keywords.push_back(Item(l, i));
  EXPECT_EQ(keywords, (std::vector<std::string>{"hair", "colour"}));
  ASSERT_GE(l.IndexOf(2, 80), 0);
  EXPECT_EQ(Item(l, l.IndexOf(2, 80)), "A. Stylist");
  ASSERT_GE(l.IndexOf(2, 120), 0);
  EXPECT_EQ(Item(l, l.IndexOf(2, 120)), caption);

  // Our buffer, with the Photoshop header, as the APP13 of a JPEG: exiftool
  // reads the same records.
  TIEIPTCInfoList ours;
  ours.AddStringItem(2, 5, "Bob cut");
  ours.AddStringItem(2, 25, "short");
  ours.AddStringItem(2, 25, "layered");
  auto withAPP13 = [&](const TIEIPTCInfoList& l, const char* name) {
    const std::vector<uint8_t> buf = Standard(l, true);
    std::vector<uint8_t> jpeg = ReadFile(Photo());
    const size_t seg = buf.size() + 2;
    std::vector<uint8_t> segment{0xFF, 0xED, static_cast<uint8_t>(seg >> 8), static_cast<uint8_t>(seg)};
    segment.insert(segment.end(), buf.begin(), buf.end());
    jpeg.insert(jpeg.begin() + 2, segment.begin(), segment.end());
    const auto path = dir.Path() / name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(jpeg.data()), static_cast<std::streamsize>(jpeg.size()));
    return "'" + path.string() + "'";
  };
  const std::string mine = withAPP13(ours, "ours.jpg");
  EXPECT_EQ(Capture("exiftool -s -s -s -IPTC:ObjectName -IPTC:Keywords " + mine), "Bob cut\nshort, layered\n");
  EXPECT_EQ(Capture("exiftool -validate -warning -a -s -s -s " + mine).find("IPTC"), std::string::npos);
  // A caption over 32767 bytes takes the extended length, which exiftool
  // reads whole (it only warns that captions should be shorter).
  ours.AddStringItem(2, 120, std::string(33000, 'c'));
  const std::string longer = withAPP13(ours, "long.jpg");
  EXPECT_EQ(Capture("exiftool -s -s -s -IPTC:Caption-Abstract " + longer), std::string(33000, 'c') + "\n");
  EXPECT_EQ(Capture("exiftool -s -s -s -IPTC:ObjectName " + longer), "Bob cut\n");
}

// The records go out in the order of their numbers, the application record
// led by the list's own version; text that is UTF-8 says so in 1:90.
TEST(IPTCBuffer, RecordVersionOrderAndCharacterSet) {
  auto sets = [](const TIEIPTCInfoList& l, bool header) {
    const std::vector<uint8_t> b = Standard(l, header);
    TIEIPTCInfoList back;
    back.LoadFromStandardBuffer(b.data(), static_cast<int32_t>(b.size()));
    std::vector<std::string> out;
    for (int32_t i = 0; i < back.Count(); ++i)
      out.push_back(std::to_string(back.GetRecordNumber(i)) + ":" + std::to_string(back.GetDataSet(i)) + "=" +
                    Item(back, i));
    return out;
  };
  TIEIPTCInfoList l;
  l.AddStringItem(2, 25, "salon");
  l.AddBufferItem(2, 0, "\0\x04", 2);
  l.AddStringItem(1, 90, "\x1B%G");
  l.AddStringItem(2, 80, "Ann");
  for (const bool header : {false, true})
    EXPECT_EQ(sets(l, header), (std::vector<std::string>{"1:90=\x1B%G", std::string("2:0=\0\x04", 6), "2:25=salon",
                                                          "2:80=Ann"}))
        << header;
  // Without a version of its own the list gets version 2 in a TIFF's block
  // and none behind the Photoshop header.
  TIEIPTCInfoList plain;
  plain.AddStringItem(2, 25, "salon");
  EXPECT_EQ(sets(plain, false), (std::vector<std::string>{std::string("2:0=\0\x02", 6), "2:25=salon"}));
  EXPECT_EQ(sets(plain, true), (std::vector<std::string>{"2:25=salon"}));
  // UTF-8 text gets the declaration; bytes of an 8-bit code page do not.
  TIEIPTCInfoList utf8, latin1;
  utf8.AddStringItem(2, 80, "M\xC3\xBCller");
  latin1.AddStringItem(2, 80, "M\xFCller");
  EXPECT_EQ(sets(utf8, true), (std::vector<std::string>{"1:90=\x1B%G", "2:80=M\xC3\xBCller"}));
  EXPECT_EQ(sets(latin1, true), (std::vector<std::string>{"2:80=M\xFCller"}));
  // The texts follow the declaration the list has.
  EXPECT_EQ(latin1.Strings(0), "M\xC3\xBCller");
  TIEIPTCInfoList declared;
  declared.AddStringItem(1, 90, "\x1B%G");
  declared.AddStringItem(2, 80, "M\xC3\xBCller");
  EXPECT_EQ(declared.Strings(1), "M\xC3\xBCller");
  declared.SetStrings(1, "G\xC3\xBCnther");
  EXPECT_EQ(Item(declared, 1), "G\xC3\xBCnther");
  latin1.SetStrings(0, "G\xC3\xBCnther");
  EXPECT_EQ(Item(latin1, 0), "G\xFCnther");
}

// A list of one encoding whatever way its texts came in: a record added as
// UTF-8 beside one set on an undeclared list (stored in the 8-bit code
// page) makes the whole list UTF-8, declared in 1:90, so that every text
// reads back as it was given.
TEST(IPTCBuffer, MixedTextsBecomeOneEncoding) {
  for (const bool setFirst : {true, false}) {
    SCOPED_TRACE(setFirst ? "set, then added" : "added, then set");
    TIEIPTCInfoList l;
    l.AddStringItem(2, 120, "caption");
    if (!setFirst) l.AddStringItem(2, 80, "M\xC3\xBCller");
    l.SetStrings(0, "caf\xC3\xA9");
    if (setFirst) l.AddStringItem(2, 80, "M\xC3\xBCller");
    EXPECT_TRUE(l.IsUTF8());
    const std::vector<uint8_t> b = Standard(l, true);
    TIEIPTCInfoList back;
    ASSERT_TRUE(back.LoadFromStandardBuffer(b.data(), static_cast<int32_t>(b.size())));
    ASSERT_GE(back.IndexOf(1, 90), 0);
    EXPECT_EQ(Item(back, back.IndexOf(1, 90)), "\x1B%G");
    EXPECT_EQ(back.Strings(back.IndexOf(2, 120)), "caf\xC3\xA9");
    EXPECT_EQ(back.Strings(back.IndexOf(2, 80)), "M\xC3\xBCller");
    EXPECT_EQ(Item(back, back.IndexOf(2, 120)), "caf\xC3\xA9") << "stored as UTF-8";
  }
  // Text the 8-bit code page cannot hold is kept as UTF-8.
  TIEIPTCInfoList l;
  l.AddStringItem(2, 120, "x");
  l.SetStrings(0, "\xE6\x9D\xB1");
  EXPECT_EQ(Item(l, 0), "\xE6\x9D\xB1");
  EXPECT_EQ(l.Strings(0), "\xE6\x9D\xB1");
  // Binary datasets (the record version) are never taken for text.
  TIEIPTCInfoList binary;
  binary.AddBufferItem(2, 0, "\xC3\xA9", 2);
  binary.AddStringItem(2, 80, "M\xFCller");
  EXPECT_FALSE(binary.IsUTF8());
}

// New records replace those of a Photoshop block; its other resources stay
// in their order with their names, and its digest follows the records.
TEST(IPTCBuffer, PhotoshopBlockKeepsItsOtherResources) {
  auto resource = [](uint16_t id, const std::string& name, const std::string& data) {
    std::string r = "8BIM";
    r += char(id >> 8), r += char(id & 0xFF);
    std::string pascal = char(name.size()) + name;
    if (pascal.size() % 2) pascal += '\0';
    r += pascal;
    for (int i = 3; i >= 0; --i) r += char(data.size() >> (8 * i));
    r += data;
    if (data.size() % 2) r += '\0';
    return r;
  };
  TIEIPTCInfoList old;
  old.AddStringItem(2, 25, "old");
  const std::vector<uint8_t> oldSets = [&] {
    const std::vector<uint8_t> b = Standard(old, true);
    return std::vector<uint8_t>(b.begin() + 26, b.begin() + 26 + BE32(b, 22));
  }();
  const std::string block = std::string("Photoshop 3.0\0", 14) + resource(0x03ED, "", std::string(16, 'r')) +
                            resource(0x0404, "IPTC", std::string(oldSets.begin(), oldSets.end())) +
                            resource(0x040A, "", "\x01") + resource(0x0425, "", std::string(16, 'd'));
  const auto* oldBytes = reinterpret_cast<const uint8_t*>(block.data());
  TIEIPTCInfoList now;
  now.AddStringItem(2, 25, "new");
  auto ids = [](const std::vector<uint8_t>& b) {
    std::vector<int> out;
    for (size_t p = 14; p + 12 <= b.size();) {
      out.push_back(b[p + 4] << 8 | b[p + 5]);
      size_t name = 1 + b[p + 6];
      name += name % 2;
      const size_t size = BE32(b, p + 6 + name);
      p += 6 + name + 4 + size + size % 2;
    }
    return out;
  };
  const std::vector<uint8_t> merged = IEPhotoshopBlockWithIPTC(oldBytes, std::ssize(block), now);
  EXPECT_EQ(ids(merged), (std::vector<int>{0x03ED, 0x0404, 0x040A, 0x0425}));
  TIEIPTCInfoList back;
  ASSERT_TRUE(back.LoadFromStandardBuffer(merged.data(), static_cast<int32_t>(merged.size())));
  EXPECT_EQ(back.Count(), 1);
  EXPECT_EQ(Item(back, 0), "new");
  EXPECT_NE(std::string(merged.begin(), merged.end()).find(std::string("\x04\x04\x04IPTC", 8)), std::string::npos)
      << "the resource keeps its name";
  EXPECT_EQ(std::string(merged.end() - 16, merged.end()).find(std::string(16, 'd')), std::string::npos)
      << "the digest is the new records'";
  // No records: the IPTC resource and the digest go, the others stay.
  EXPECT_EQ(ids(IEPhotoshopBlockWithIPTC(oldBytes, std::ssize(block), TIEIPTCInfoList())),
            (std::vector<int>{0x03ED, 0x040A}));
  // A block without records gets them last; nothing, or an APP13 of
  // another kind, gives a block of the records alone.
  const std::string noIPTC = std::string("Photoshop 3.0\0", 14) + resource(0x03ED, "", std::string(16, 'r'));
  EXPECT_EQ(ids(IEPhotoshopBlockWithIPTC(reinterpret_cast<const uint8_t*>(noIPTC.data()), std::ssize(noIPTC), now)),
            (std::vector<int>{0x03ED, 0x0404}));
  const std::vector<uint8_t> alone = IEPhotoshopBlockWithIPTC(nullptr, 0, now);
  EXPECT_EQ(alone, Standard(now, true));
  const std::string other = "Adobe_CM something";
  EXPECT_EQ(IEPhotoshopBlockWithIPTC(reinterpret_cast<const uint8_t*>(other.data()), std::ssize(other), now), alone);
  // Resources after a damaged one (a size past the block) are not kept.
  std::string damaged = block;
  damaged[14 + 4 + 2 + 2] = '\x7F';
  EXPECT_EQ(ids(IEPhotoshopBlockWithIPTC(reinterpret_cast<const uint8_t*>(damaged.data()), std::ssize(damaged), now)),
            (std::vector<int>{0x0404}));
  EXPECT_TRUE(IEPhotoshopBlockWithIPTC(nullptr, 0, TIEIPTCInfoList()).empty());
}

// A Photoshop block is read by walking its resources by their sizes: an
// IPTC resource whose size holds a 0x1C byte keeps its records, the bytes
// of an IPTC resource inside another resource's data are no records, and a
// second block joined after the first adds its records.
TEST(IPTCBuffer, APhotoshopBlockIsWalkedByItsResources) {
  const std::string header("Photoshop 3.0\0", 14);
  auto resource = [](uint16_t Id, const std::string& Data) {
    std::string r = "8BIM";
    r += char(Id >> 8), r += char(Id & 0xFF), r += std::string(2, '\0');
    for (int i = 3; i >= 0; --i) r += char(Data.size() >> (8 * i));
    r += Data;
    if (Data.size() % 2) r += '\0';
    return r;
  };
  auto sets = [](const TIEIPTCInfoList& L) {
    const std::vector<uint8_t> b = Standard(L, true);
    return std::string(b.begin() + 26, b.begin() + 26 + BE32(b, 22));
  };
  auto items = [](const TIEIPTCInfoList& L) {
    std::vector<std::string> out;
    for (int32_t i = 0; i < L.Count(); ++i)
      out.push_back(std::to_string(L.GetRecordNumber(i)) + ":" + std::to_string(L.GetDataSet(i)) + "=" +
                    std::to_string(L.GetItemLength(i)));
    return out;
  };
  // Captions that make the resource's size hold 0x1C in each of its bytes
  // (the datasets: the 2:05 name of 7 bytes and the caption, no version).
  for (const uint32_t size : {0x1Cu, 0x11Cu, 0x1C00u, 0x1C01u, 0x1C1Cu, 0x1CFFu, 0x1D1Cu, 0x1C0010u}) {
    SCOPED_TRACE(size);
    TIEIPTCInfoList l;
    l.AddStringItem(2, 5, "Bob cut");
    const uint32_t caption = size - 12 - (size - 12 > 0x7FFF ? 9 : 5);
    l.AddStringItem(2, 120, std::string(caption, 'c'));
    const std::string block = header + resource(0x03ED, std::string(16, 'r')) + resource(0x0404, sets(l));
    TIEIPTCInfoList back;
    ASSERT_TRUE(back.LoadFromStandardBuffer(block.data(), static_cast<int32_t>(block.size())));
    EXPECT_EQ(items(back), (std::vector<std::string>{"2:5=7", "2:120=" + std::to_string(caption)}));
  }
  // The fuzzer's find: a caption of 7,170 bytes whose bytes look like datasets.
  const std::vector<uint8_t> found = testsupport::ReadTestFile(testsupport::TestDataFile("io/iptc/size-byte-0x1c.bin"));
  TIEIPTCInfoList l;
  ASSERT_TRUE(l.LoadFromStandardBuffer(found.data(), static_cast<int32_t>(found.size())));
  ASSERT_EQ(items(l), (std::vector<std::string>{"2:0=2", "2:120=7170"}));
  const std::vector<uint8_t> written = Standard(l, true);
  TIEIPTCInfoList back;
  ASSERT_TRUE(back.LoadFromStandardBuffer(written.data(), static_cast<int32_t>(written.size())));
  EXPECT_EQ(items(back), items(l));

  // The bytes of an IPTC resource inside the resolution resource's data.
  const std::vector<uint8_t> inside =
      testsupport::ReadTestFile(testsupport::TestDataFile("io/iptc/resource-inside-another.bin"));
  TIEIPTCInfoList none;
  EXPECT_FALSE(none.LoadFromStandardBuffer(inside.data(), static_cast<int32_t>(inside.size())));
  EXPECT_EQ(none.Count(), 0);
  EXPECT_TRUE(IEImageResourcesOfPhotoshopBlock(inside.data(), std::ssize(inside)).size() > 0);

  // Two blocks, each with its records, in two APP13 segments: joined, both
  // blocks' records are read; the records written back go into one IPTC
  // resource, the resolution resource kept.
  TIEIPTCInfoList first, second;
  first.AddStringItem(2, 90, "Paris");
  second.AddStringItem(2, 110, "This is credit number two");
  const std::string a = header + resource(0x03ED, std::string(16, 'r')) + resource(0x0404, sets(first));
  const std::string b = header + resource(0x0404, sets(second));
  TIEMarkerList markers;
  markers.AddMarker(0xED, a.data(), std::ssize(a));
  markers.AddMarker(0xE1, "between", 7);
  markers.AddMarker(0xED, b.data(), std::ssize(b));
  const std::vector<uint8_t> joined = IEPhotoshopBlockOfMarkers(markers);
  TIEIPTCInfoList both;
  ASSERT_TRUE(both.LoadFromStandardBuffer(joined.data(), static_cast<int32_t>(joined.size())));
  EXPECT_EQ(items(both), (std::vector<std::string>{"2:90=5", "2:110=25"}));
  const std::vector<uint8_t> merged = IEPhotoshopBlockWithIPTC(joined.data(), std::ssize(joined), both);
  int resources = 0, iptc = 0;
  IEForEachPhotoshopResource(merged.data(), std::ssize(merged), [&](const TIEPhotoshopResource& R) {
    ++resources;
    iptc += R.IsIPTC();
    return true;
  });
  EXPECT_EQ(resources, 2);
  EXPECT_EQ(iptc, 1);
  TIEIPTCInfoList again;
  ASSERT_TRUE(again.LoadFromStandardBuffer(merged.data(), static_cast<int32_t>(merged.size())));
  EXPECT_EQ(again.Strings(again.IndexOf(2, 110)), "This is credit number two");
  EXPECT_EQ(again.Strings(again.IndexOf(2, 90)), "Paris");
}
