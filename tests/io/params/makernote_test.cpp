// Maker notes: the makers' layouts read into the normalised directory and
// written back relocated, and damaged notes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "imaging/io/makernote.h"
#include "platform/core/streams.h"

using namespace ie;

namespace {

struct TEntry {
  uint16_t Tag;
  uint16_t Type;
  uint32_t Count;
  std::vector<uint8_t> Data;  // in the note's byte order; up to 4 bytes inline
};

void Put(std::vector<uint8_t>& v, uint32_t x, int n, bool little) {
  for (int i = 0; i < n; ++i) v.push_back(uint8_t(x >> (8 * (little ? i : n - 1 - i))));
}
std::vector<uint8_t> Be16(std::initializer_list<uint16_t> xs, bool little) {
  std::vector<uint8_t> v;
  for (uint16_t x : xs) Put(v, x, 2, little);
  return v;
}

// A note: Prefix (signature and header), then the directory and its data.
// An out-of-line offset is the data's place in the note plus OffsetAdd (the
// note's position for notes counting from the EXIF block's header, minus the
// base for notes counting from their own).
std::vector<uint8_t> Note(const std::vector<uint8_t>& Prefix, bool little, const std::vector<TEntry>& Entries,
                          int64_t OffsetAdd) {
  std::vector<uint8_t> v = Prefix;
  const size_t n = Entries.size();
  int64_t data = static_cast<int64_t>(v.size() + 2 + 12 * n + 4);
  std::vector<uint8_t> tail;
  Put(v, static_cast<uint32_t>(n), 2, little);
  for (const TEntry& e : Entries) {
    Put(v, e.Tag, 2, little);
    Put(v, e.Type, 2, little);
    Put(v, e.Count, 4, little);
    if (e.Data.size() <= 4) {
      std::vector<uint8_t> inl = e.Data;
      inl.resize(4, 0);
      v.insert(v.end(), inl.begin(), inl.end());
    } else {
      Put(v, static_cast<uint32_t>(data + static_cast<int64_t>(tail.size()) + OffsetAdd), 4, little);
      tail.insert(tail.end(), e.Data.begin(), e.Data.end());
    }
  }
  Put(v, 0, 4, little);
  v.insert(v.end(), tail.begin(), tail.end());
  return v;
}

std::vector<uint8_t> Bytes(const char* s, size_t n) { return {s, s + n}; }
std::vector<uint8_t> Text(const std::string& s) {
  std::vector<uint8_t> v(s.begin(), s.end());
  v.push_back(0);
  return v;
}

// Reads Bytes at Position, writes the note at NewPosition and reads that.
void RoundTrip(const std::vector<uint8_t>& Bytes, bool ExifLittle, int64_t Position, int64_t NewPosition,
               TIETagsHandler& First, TIETagsHandler& Second, std::vector<uint8_t>& Written) {
  First.ReadFromBuffer(Bytes.data(), static_cast<int64_t>(Bytes.size()), ExifLittle, Position);
  Written = First.WriteToBuffer(NewPosition, ExifLittle);
  Second.ReadFromBuffer(Written.data(), static_cast<int64_t>(Written.size()), ExifLittle, NewPosition);
}

}  // namespace

TEST(MakerNote, EachLayoutReadsAndRelocatesItsEntries) {
  struct Case {
    const char* name;
    std::vector<uint8_t> prefix;
    bool little;       // the note's byte order
    bool exifLittle;   // the EXIF block's
    int64_t offsetAdd;  // what offsets add to the place in the note
  };
  const int64_t p0 = 300;
  const std::vector<uint8_t> nikonMM = [] {
    std::vector<uint8_t> v = Bytes("Nikon\0\x02\x10\0\0", 10);
    const uint8_t h[8] = {'M', 'M', 0, 42, 0, 0, 0, 8};
    v.insert(v.end(), h, h + 8);
    return v;
  }();
  std::vector<uint8_t> fuji = Bytes("FUJIFILM\x0c\0\0\0", 12);
  const Case cases[] = {
      {"default", {}, true, true, p0},
      {"sony", Bytes("SONY DSC \0\0\0", 12), false, false, p0},
      {"nikon2", nikonMM, false, true, -10},
      {"qvc", Bytes("QVC\0\0\0", 6), false, true, p0},
      {"epson", Bytes("EPSON\0\x01\0", 8), true, true, p0},
      {"panasonic", Bytes("Panasonic\0\0\0", 12), true, true, p0},
      {"fujifilm", fuji, true, false, 0},
      {"leica", Bytes("LEICA\0\0\0", 8), true, true, 0},
  };
  for (const Case& c : cases) {
    double dbl = 2.5;
    uint64_t bits;
    std::memcpy(&bits, &dbl, 8);
    std::vector<uint8_t> dblBytes;
    Put(dblBytes, static_cast<uint32_t>(c.little ? bits : bits >> 32), 4, c.little);
    Put(dblBytes, static_cast<uint32_t>(c.little ? bits >> 32 : bits), 4, c.little);
    std::vector<uint8_t> rational;
    Put(rational, 3, 4, c.little);
    Put(rational, 4, 4, c.little);
    const std::vector<TEntry> entries = {
        {1, 3, 2, Be16({7, 200}, c.little)},
        {2, 2, 11, Text("Model Name")},
        {3, 12, 1, dblBytes},
        {4, 5, 1, rational},
        {5, 3, 3, Be16({1, 2, 3}, c.little)},
        {6, 2, 3, Text("ok")},
    };
    const std::vector<uint8_t> note = Note(c.prefix, c.little, entries, c.offsetAdd);
    TIETagsHandler a, b;
    std::vector<uint8_t> written;
    RoundTrip(note, c.exifLittle, p0, 1000, a, b, written);
    for (const TIETagsHandler* h : {&a, &b}) {
      SCOPED_TRACE(c.name);
      ASSERT_EQ(h->TagsCount(), 6);
      EXPECT_EQ(h->GetIntegerIndexed(1, 0), 7);
      EXPECT_EQ(h->GetIntegerIndexed(1, 1), 200);
      EXPECT_EQ(h->GetString(2), "Model Name");
      const std::vector<uint8_t> raw = h->GetRawData(3);
      ASSERT_EQ(raw.size(), 8u);
      double back;
      std::memcpy(&back, raw.data(), 8);
      EXPECT_EQ(back, 2.5);
      EXPECT_EQ(h->GetRational(4, -1), 0.75);
      EXPECT_EQ(h->GetIntegerArray(5), (std::vector<int32_t>{1, 2, 3}));
      EXPECT_EQ(h->GetMiniString(6), "ok");
      EXPECT_EQ(h->ReadBigEndian(), !c.little);
    }
    // The note is written in its own byte order again, with its signature.
    EXPECT_TRUE(std::equal(c.prefix.begin(), c.prefix.begin() + std::min<size_t>(c.prefix.size(), 8), written.begin()))
        << c.name;
  }
}

TEST(MakerNote, HeadersAreWrittenForTheNewPlace) {
  // FUJIFILM: the directory offset 12 after the signature.
  std::vector<uint8_t> fuji = Bytes("FUJIFILM\x0c\0\0\0", 12);
  fuji = Note(fuji, true, {{0x1000, 2, 8, Text("NORMAL ")}}, 0);
  TIETagsHandler h;
  h.ReadFromBuffer(fuji.data(), static_cast<int64_t>(fuji.size()), false, 500);
  EXPECT_EQ(h.GetString(0x1000), "NORMAL ");
  std::vector<uint8_t> out = h.WriteToBuffer(2000, false);
  ASSERT_GE(out.size(), 14u);
  EXPECT_EQ(std::string(out.begin(), out.begin() + 12), std::string("FUJIFILM\x0c\0\0\0", 12));
  // Nikon with its own "MM" header: the header's directory offset is 8.
  std::vector<uint8_t> nikon = Bytes("Nikon\0\x02\x10\0\0", 10);
  const uint8_t hdr[8] = {'M', 'M', 0, 42, 0, 0, 0, 8};
  nikon.insert(nikon.end(), hdr, hdr + 8);
  nikon = Note(nikon, false, {{4, 2, 8, Text("FINE   ")}}, -10);
  h.ReadFromBuffer(nikon.data(), static_cast<int64_t>(nikon.size()), true, 77);
  EXPECT_TRUE(h.ReadBigEndian());
  out = h.WriteToBuffer(5000, true);
  ASSERT_GE(out.size(), 20u);
  EXPECT_EQ(std::string(out.begin() + 10, out.begin() + 18), std::string("MM\0\x2a\0\0\0\x08", 8));
  // The out-of-line text stays reachable from the header.
  TIETagsHandler again;
  again.ReadFromBuffer(out.data(), static_cast<int64_t>(out.size()), true, 1);
  EXPECT_EQ(again.GetString(4), "FINE   ");
}

TEST(MakerNote, DamagedNotesAreRefusedOrTrimmed) {
  TIETagsHandler h;
  const uint8_t one = 0;
  h.ReadFromBuffer(&one, 1, true, 0);
  EXPECT_EQ(h.TagsCount(), 0);
  EXPECT_TRUE(h.WriteToBuffer(0).empty());
  // 257 entries are no directory: no tags are read, and the note of no
  // known layout is kept as its bytes, to be carried only where it was.
  std::vector<TEntry> many(257, TEntry{1, 3, 1, Be16({1}, true)});
  std::vector<uint8_t> note = Note({}, true, many, 0);
  h.ReadFromBuffer(note.data(), static_cast<int64_t>(note.size()), true, 0);
  EXPECT_EQ(h.TagsCount(), 0);
  EXPECT_EQ(h.UnparsedDataLength(), static_cast<int64_t>(note.size()));
  // A count whose byte length wraps in 32 bits, and data outside the note:
  // those entries keep count 0, the others are read.
  note = Note({}, true, {{1, 4, 0x40000001u, {}}, {2, 2, 6, Text("hello")}, {3, 2, 100, {}}}, 0);
  note[2 + 8] = 0xF0;  // the first entry's offset: far outside
  h.ReadFromBuffer(note.data(), static_cast<int64_t>(note.size()), true, 0);
  ASSERT_EQ(h.TagsCount(), 3);
  EXPECT_EQ(h.TagLength(1), 0);
  EXPECT_EQ(h.GetString(2), "hello");
  EXPECT_EQ(h.TagLength(3), 0);
  // An entry that ends exactly at the note's end is read.
  note = Note({}, true, {{9, 3, 1, Be16({42}, true)}}, 0);
  note.resize(2 + 12);
  h.ReadFromBuffer(note.data(), static_cast<int64_t>(note.size()), true, 0);
  EXPECT_EQ(h.GetInteger(9), 42);
  // A rational read as an integer saturates at the 32-bit range.
  std::vector<uint8_t> huge;
  Put(huge, 4000000000u, 4, true);
  Put(huge, 1, 4, true);
  note = Note({}, true, {{7, 5, 1, huge}}, 0);
  h.ReadFromBuffer(note.data(), static_cast<int64_t>(note.size()), true, 0);
  EXPECT_EQ(h.GetInteger(7), INT32_MAX);
  // A note that grows beyond 65000 bytes is not written.
  std::vector<uint8_t> big(70000, 'x');
  big.back() = 0;
  note = Note({}, true, {{1, 7, static_cast<uint32_t>(big.size()), big}}, 0);
  h.ReadFromBuffer(note.data(), static_cast<int64_t>(note.size()), true, 0);
  EXPECT_EQ(h.TagLength(1), 70000);
  EXPECT_TRUE(h.WriteToBuffer(0).empty());
  TMemoryStream s;
  EXPECT_EQ(h.WriteToStream(&s), 0);
  EXPECT_EQ(s.Size(), 0);
}

TEST(MakerNote, StreamsAssignAndClear) {
  const std::vector<uint8_t> note = Note(Bytes("QVC\0\0\0", 6), false, {{2, 2, 8, Text("QV-TEST")}}, 40);
  TMemoryStream s;
  std::vector<uint8_t> pad(40, 0);
  s.WriteBuffer(pad.data(), 40);
  s.WriteBuffer(note.data(), static_cast<int64_t>(note.size()));
  s.SetPosition(40);
  TIETagsHandler h;
  h.ReadFromStream(&s, static_cast<int64_t>(note.size()), true);
  EXPECT_EQ(h.GetString(2), "QV-TEST");
  EXPECT_EQ(h.UnparsedDataLength(), static_cast<int64_t>(note.size()));
  TIETagsHandler copy;
  copy.Assign(&h);
  EXPECT_EQ(copy.GetString(2), "QV-TEST");
  EXPECT_EQ(copy.Data(), h.Data());
  TMemoryStream out;
  out.SetSize(10);
  out.SetPosition(10);
  const int32_t n = copy.WriteToStream(&out);
  EXPECT_EQ(n, out.Size() - 10);
  TIETagsHandler back;
  out.SetPosition(10);
  back.ReadFromStream(&out, n, true);
  EXPECT_EQ(back.GetString(2), "QV-TEST");
  h.Clear();
  EXPECT_EQ(h.TagsCount(), 0);
  EXPECT_EQ(h.UnparsedData(), nullptr);
  EXPECT_EQ(copy.TagsCount(), 1);
}

TEST(MakerNote, VariantsAndUnknownMakersAreKept) {
  const int64_t p0 = 300;
  const std::vector<TEntry> entries = {{1, 3, 1, Be16({5}, true)}, {2, 2, 11, Text("Model Name")}};
  const std::vector<TEntry> bigEntries = {{1, 3, 1, Be16({5}, false)}, {2, 2, 11, Text("Model Name")}};
  auto withHeader = [](const char* Signature, size_t N, bool Little) {
    std::vector<uint8_t> v = Bytes(Signature, N);
    const uint8_t ii[8] = {'I', 'I', 42, 0, 8, 0, 0, 0}, mm[8] = {'M', 'M', 0, 42, 0, 0, 0, 8};
    v.insert(v.end(), Little ? ii : mm, (Little ? ii : mm) + 8);
    return v;
  };
  struct Case {
    const char* name;
    std::vector<uint8_t> note;
    bool exifLittle;
    bool asRead;  // written back byte for byte (its offsets count from its own start)
  };
  const Case cases[] = {
      // Nikon's versions 2.00 and 2.11 of the layout with a TIFF header.
      {"nikon 2.00", Note(withHeader("Nikon\0\x02\x00\0\0", 10, false), false, bigEntries, -10), true, true},
      {"nikon 2.11", Note(withHeader("Nikon\0\x02\x11\0\0", 10, true), true, entries, -10), false, true},
      // Olympus: offsets from the EXIF block's header, or from the note in
      // the order the note names.
      {"olympus", Note(Bytes("OLYMP\0\x02\0", 8), true, entries, p0), true, false},
      {"olympus II", Note(Bytes("OLYMPUS\0II\x03\0", 12), true, entries, 0), false, true},
      {"olympus MM", Note(Bytes("OLYMPUS\0MM\x03\0", 12), false, bigEntries, 0), true, true},
      {"om system", Note(Bytes("OM SYSTEM\0\0\0II\x04\0", 16), true, entries, 0), false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TIETagsHandler a, b;
    std::vector<uint8_t> written;
    RoundTrip(c.note, c.exifLittle, p0, 1000, a, b, written);
    for (const TIETagsHandler* h : {&a, &b}) {
      ASSERT_EQ(h->TagsCount(), 2);
      EXPECT_EQ(h->GetInteger(1), 5);
      EXPECT_EQ(h->GetString(2), "Model Name");
    }
    if (c.asRead) {
      EXPECT_EQ(written, c.note);
    }
    // The signature (and header) stays the note's own.
    const size_t head = c.note.size() - (2 + 12 * 2 + 4 + 11);
    EXPECT_TRUE(std::equal(c.note.begin(), c.note.begin() + static_cast<int64_t>(head), written.begin()));
  }

  // What no entry points at stays in a note written as read: here a block
  // after the data that a maker's sub-directory would use.
  std::vector<uint8_t> nikon = Note(withHeader("Nikon\0\x02\x10\0\0", 10, true), true, entries, -10);
  nikon.insert(nikon.end(), {0xAA, 0xBB, 0xCC, 0xDD});
  TIETagsHandler h;
  h.ReadFromBuffer(nikon.data(), static_cast<int64_t>(nikon.size()), true, p0);
  EXPECT_EQ(h.WriteToBuffer(4000, true), nikon);
  // A note whose order follows the EXIF block's keeps its own order in a
  // block of the other one (turning it would turn the values its maker
  // packs into UNDEFINED data too), and reads back in it there.
  const std::vector<uint8_t> leica = Note(Bytes("LEICA\0\0\0", 8), false, bigEntries, 0);
  h.ReadFromBuffer(leica.data(), static_cast<int64_t>(leica.size()), false, p0);
  const std::vector<uint8_t> little = h.WriteToBuffer(4000, true);
  EXPECT_EQ(little, leica);
  TIETagsHandler back;
  back.ReadFromBuffer(little.data(), static_cast<int64_t>(little.size()), true, 4000);
  EXPECT_EQ(back.GetString(2), "Model Name");
  EXPECT_EQ(back.GetInteger(1), 5);
  EXPECT_TRUE(back.ReadBigEndian());

  // A maker not in the table whose note does not start with a directory
  // (a header of its own, or none at all): carried over as it is.
  for (const std::vector<uint8_t>& unknown :
       {Note(Bytes("ACME\0\x01\0\0", 8), true, entries, p0), Bytes("KDK\0binary\xFF\xFE\x01\x02\x03", 15)}) {
    h.ReadFromBuffer(unknown.data(), static_cast<int64_t>(unknown.size()), true, p0);
    EXPECT_EQ(h.TagsCount(), 0);
    EXPECT_TRUE(h.HasNote());
    EXPECT_EQ(h.WriteToBuffer(4000, true), unknown);
  }
  // A note with its own header whose directory cannot be read (257
  // entries) is carried over too; one whose offsets count from the EXIF
  // block's header is not (they would point elsewhere once it moves).
  std::vector<TEntry> many(257, TEntry{1, 3, 1, Be16({1}, true)});
  const std::vector<uint8_t> fuji = Note(Bytes("FUJIFILM\x0c\0\0\0", 12), true, many, 0);
  h.ReadFromBuffer(fuji.data(), static_cast<int64_t>(fuji.size()), true, p0);
  EXPECT_EQ(h.TagsCount(), 0);
  EXPECT_EQ(h.WriteToBuffer(4000, true), fuji);
  const std::vector<uint8_t> panasonic = Note(Bytes("Panasonic\0\0\0", 12), true, many, p0);
  h.ReadFromBuffer(panasonic.data(), static_cast<int64_t>(panasonic.size()), true, p0);
  EXPECT_FALSE(h.HasNote());
  EXPECT_TRUE(h.WriteToBuffer(4000, true).empty());
}

// The two entries of a preview stored past the block (after a JPEG's end)
// leave the note written elsewhere, but only where the directory then still
// reads as it did: in the same byte order and as a directory at all. Here
// an Olympus note kept big-endian in a little-endian block.
TEST(MakerNote, APreviewPastTheBlockLeavesOnlyWhereTheNoteStillReadsAsItWas) {
  const int64_t p0 = 300;
  auto be32 = [](uint32_t x) {
    std::vector<uint8_t> v;
    Put(v, x, 4, false);
    return v;
  };
  const TEntry start{0x88, 4, 1, be32(5000)}, length{0x89, 4, 1, be32(100)};
  struct Case {
    const char* name;
    std::vector<TEntry> entries;
    int32_t leftOut;
  };
  const Case cases[] = {
      {"beside real entries", {start, length, {0x200, 3, 1, Be16({7}, false)}, {0x207, 2, 11, Text("Model Name")}}, 2},
      // What would stay does not read as a directory (one entry of no known
      // type in two): the entries stay, leading where they did.
      {"beside data that reads as no directory", {start, length, {0x200, 3, 1, Be16({7}, false)}, {0x6602, 0x702, 0, {}}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> note = Note(Bytes("OLYMP\0\x01\0", 8), false, c.entries, p0);
    TIETagsHandler first, second;
    std::vector<uint8_t> written;
    RoundTrip(note, true, p0, 1000, first, second, written);
    ASSERT_EQ(first.TagsCount(), 4);
    EXPECT_TRUE(first.ReadBigEndian());
    EXPECT_EQ(first.EntriesLeftOut(), c.leftOut);
    EXPECT_EQ(second.TagsCount(), 4 - c.leftOut);
    EXPECT_TRUE(second.ReadBigEndian());
    EXPECT_EQ(second.GetInteger(0x200), 7);
    EXPECT_EQ(second.TagExists(0x88), c.leftOut == 0);
  }
}
