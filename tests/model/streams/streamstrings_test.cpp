/*
 * Pins down the byte layout of stored strings and string lists, and how reading and writing them
 * fails. A stored string is a 4-byte little-endian count followed by its characters, and a list is
 * a count followed by stored strings. Small helpers turn memory streams into byte vectors and
 * back, so layouts can be compared literally and damaged input can be written out by hand. The
 * remaining tests cover the checked write, whose failure flag lasts across calls, and the stream
 * that counts bytes without keeping them.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "imaging/model/iostreams.h"
#include "imaging/model/streamstrings.h"
#include "platform/core/exceptions.h"

using namespace ie;

namespace {

// Copies from the start of the memory whatever the stream's position, so it can be used straight
// after writing.
std::vector<uint8_t> Bytes(TMemoryStream& s) {
  const auto* p = static_cast<const uint8_t*>(s.Memory());
  return std::vector<uint8_t>(p, p + s.Size());
}

std::unique_ptr<TMemoryStream> FromBytes(const std::vector<uint8_t>& b) {
  auto s = std::make_unique<TMemoryStream>();
  // The data pointer of an empty vector may be null, so nothing is written in that case and the
  // stream stays empty.
  if (!b.empty()) s->WriteBuffer(b.data(), static_cast<int64_t>(b.size()));
  s->SetPosition(0);
  return s;
}

// A stream that cannot tell its position or size, as a pipe.
class UnseekableStream : public TStream {
 public:
  // The bytes are copied into data_, so a temporary list may be passed.
  explicit UnseekableStream(const std::vector<uint8_t>& b) {
    data_.WriteBuffer(b.data(), static_cast<int64_t>(b.size()));
    data_.SetPosition(0);
  }
  int64_t Read(void* Buffer, int64_t Count) override { return data_.Read(Buffer, Count); }
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Seek(int64_t, TSeekOrigin) override { return -1; }
  int64_t Position() override { return -1; }
  int64_t Size() override { return -1; }

 private:
  TMemoryStream data_;
};

std::vector<std::string> Items(TStrings& l) {
  std::vector<std::string> out;
  for (int i = 0; i < l.Count(); ++i) out.push_back(l.Strings(i));
  return out;
}

}  // namespace

TEST(StreamStrings, StoredForms) {
  TMemoryStream a;
  IEWriteAnsiString(&a, "abc");
  EXPECT_EQ(Bytes(a), (std::vector<uint8_t>{3, 0, 0, 0, 'a', 'b', 'c'}));

  TMemoryStream w;
  IEWriteWideString(&w, "ab");
  // The count is in 16-bit units and not in bytes: 2 units take 4 bytes.
  EXPECT_EQ(Bytes(w), (std::vector<uint8_t>{2, 0, 0, 0, 'a', 0, 'b', 0}));

  TMemoryStream l;
  TStringList empty;
  IEWriteStringList(&l, &empty);
  EXPECT_EQ(Bytes(l), (std::vector<uint8_t>{0, 0, 0, 0}));

  // 8-bit text is Windows-1252; what it lacks becomes "?".
  TMemoryStream c;
  IEWriteAnsiString(&c, "caf\xC3\xA9 \xE2\x82\xAC \xE4\xB8\xAD");  // "café € 中"
  // The count is of converted characters: the 12 bytes of UTF-8 become 8. é shrinks from two bytes
  // to one, € from three to one, and the three bytes of 中 give a single "?".
  EXPECT_EQ(Bytes(c), (std::vector<uint8_t>{8, 0, 0, 0, 'c', 'a', 'f', 0xE9, ' ', 0x80, ' ', '?'}));

  // A character beyond the basic plane is one surrogate pair (two units).
  TMemoryStream e;
  IEWriteWideString(&e, "\xF0\x9F\x98\x80");
  // U+1F600 less 0x10000 is 0xF600. Its upper ten bits, 0x3D, give 0xD83D and its lower ten,
  // 0x200, give 0xDE00, each stored low byte first.
  EXPECT_EQ(Bytes(e), (std::vector<uint8_t>{2, 0, 0, 0, 0x3D, 0xD8, 0x00, 0xDE}));
}

TEST(StreamStrings, RoundTrips) {
  TMemoryStream s;
  // The literal is split because a hex escape takes in every hex digit that follows: "\x9F"
  // directly before "e" would be read as one longer escape. The same holds for the list item
  // below.
  const std::string ansi =
      "Stra\xC3\x9F"
      "e \xE2\x80\x9Cquoted\xE2\x80\x9D \xC5\xBD";  // ß “ ” Ž
  const std::string wide = "\xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x98\x80";
  IEWriteAnsiString(&s, ansi);
  IEWriteWideString(&s, wide);
  IEWriteAnsiString(&s, "");
  TStringList list;
  for (const char* t : {"one", "",
                        "thr\xC3\xA9"
                        "e"})
    list.Add(t);
  IEWriteStringList(&s, &list);

  s.SetPosition(0);
  std::string r;
  IEReadAnsiString(&s, r);
  EXPECT_EQ(r, ansi);
  IEReadWideString(&s, r);
  EXPECT_EQ(r, wide);
  IEReadAnsiString(&s, r);
  // r still held the wide text, so reading an empty string has to clear it.
  EXPECT_EQ(r, "");
  TStringList back;
  // Reading replaces the list's contents; this item must not survive.
  back.Add("stale");
  IEReadStringList(&s, &back);
  EXPECT_EQ(Items(back), Items(list));
  // The readers took exactly the bytes written, no more and no fewer, which lets stored values
  // follow one another in a stream.
  EXPECT_EQ(s.Position(), s.Size());

  // The undefined bytes of the code page survive a round trip.
  auto u = FromBytes({5, 0, 0, 0, 0x81, 0x8D, 0x8F, 0x90, 0x9D});
  IEReadAnsiString(u.get(), r);
  TMemoryStream again;
  IEWriteAnsiString(&again, r);
  EXPECT_EQ(Bytes(again), (std::vector<uint8_t>{5, 0, 0, 0, 0x81, 0x8D, 0x8F, 0x90, 0x9D}));

  // An unpaired surrogate reads as U+FFFD.
  auto lone = FromBytes({1, 0, 0, 0, 0x00, 0xD8});
  IEReadWideString(lone.get(), r);
  EXPECT_EQ(r, "\xEF\xBF\xBD");
}

TEST(StreamStrings, ReadersRefuseBadLengths) {
  struct Case {
    const char* what;
    int reader;  // 0 ansi, 1 wide, 2 list
    std::vector<uint8_t> bytes;
  };
  // Several of these lengths are chosen for the arithmetic. Wide 0x80000000 doubles to 0 in 32
  // bits, so it has to be refused before it is turned into bytes. Wide 2 needs 4 bytes where 3
  // follow. The list that claims 2 strings has room for one empty string only.
  const Case cases[] = {
      {"negative length", 0, {0xFF, 0xFF, 0xFF, 0xFF, 'a'}},
      {"huge length", 0, {0xFF, 0xFF, 0xFF, 0x7F, 'a'}},
      {"one byte beyond", 0, {4, 0, 0, 0, 'a', 'b', 'c'}},
      {"truncated length", 0, {3, 0}},
      {"empty stream", 0, {}},
      {"wide negative", 1, {0, 0, 0, 0x80}},
      {"wide beyond (counted in units)", 1, {2, 0, 0, 0, 'a', 0, 'b'}},
      {"wide huge", 1, {0xFF, 0xFF, 0xFF, 0x3F}},
      {"list negative", 2, {0xFE, 0xFF, 0xFF, 0xFF}},
      {"list count beyond", 2, {2, 0, 0, 0, 0, 0, 0, 0}},
      {"list string beyond", 2, {1, 0, 0, 0, 9, 0, 0, 0, 'x'}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto s = FromBytes(c.bytes);
    std::string r = "untouched";
    TStringList list;
    if (c.reader == 0) {
      EXPECT_THROW(IEReadAnsiString(s.get(), r), EReadError);
    } else if (c.reader == 1) {
      EXPECT_THROW(IEReadWideString(s.get(), r), EReadError);
    } else {
      EXPECT_THROW(IEReadStringList(s.get(), &list), EReadError);
    }
    if (c.reader != 2) {
      // A refused string leaves the caller's variable as it was; for lists nothing is claimed
      // here.
      EXPECT_EQ(r, "untouched");
    }
  }

  // The message says what went wrong.
  auto s = FromBytes({0xFF, 0xFF, 0xFF, 0xFF});
  std::string r;
  try {
    IEReadAnsiString(s.get(), r);
    ADD_FAILURE();
  } catch (const EReadError& e) {
    EXPECT_NE(std::string(e.what()).find("negative string length -1"), std::string::npos) << e.what();
  }
}

TEST(StreamStrings, ShortReadFromAStreamOfUnknownSize) {
  UnseekableStream s({0x00, 0x00, 0x10, 0x00, 'a', 'b'});  // claims 1 MiB, holds 2 bytes
  std::string r;
  // The length cannot be checked against a size of -1, so it is the short read itself that must
  // raise the error.
  EXPECT_THROW(IEReadAnsiString(&s, r), EReadError);

  UnseekableStream ok({2, 0, 0, 0, 'h', 'i'});
  // An unknown size is no error in itself: when all the bytes come, the string is read.
  IEReadAnsiString(&ok, r);
  EXPECT_EQ(r, "hi");
}

TEST(StreamWriteChecked, ShortWriteSetsTheFlagForGood) {
  uint8_t block[4] = {};
  TIEMemStream ro(block, sizeof block);  // writes nothing
  TMemoryStream ok;
  bool aborting = false;

  IEStreamWriteChecked(&ok, aborting, "abc", 3);
  EXPECT_FALSE(aborting);
  IEStreamWriteChecked(&ro, aborting, "abc", 3);
  EXPECT_TRUE(aborting);
  IEStreamWriteChecked(&ok, aborting, "def", 3);  // not cleared, and nothing more written
  EXPECT_TRUE(aborting);
  // Still 3: with the flag set, the last call did not touch a stream that would have taken the
  // data. Callers can thus make a run of writes and test the flag once.
  EXPECT_EQ(ok.Size(), 3);

  // A stream that fits only part of the block.
  TCustomMemoryStream part;
  // Room for 2 of the 3 bytes: a partial write counts as a failure, just like one that stores
  // nothing.
  part.SetPointer(block, 2);
  bool partial = false;
  IEStreamWriteChecked(&part, partial, "abc", 3);
  EXPECT_TRUE(partial);
}

TEST(NulStream, CountsWithoutStoring) {
  TNulStream n;
  char buf[16];
  std::memset(buf, 'x', sizeof buf);
  EXPECT_EQ(n.Write(buf, 10), 10);
  EXPECT_EQ(n.Write(buf, 5), 5);
  EXPECT_EQ(n.Size(), 15);
  EXPECT_EQ(n.Seek(0, soBeginning), 0);
  EXPECT_EQ(n.Write(buf, 3), 3);
  // The size is the furthest position reached, so writing 3 bytes at the start does not change the
  // 15.
  EXPECT_EQ(n.Size(), 15);
  EXPECT_EQ(n.Position(), 3);
  EXPECT_EQ(n.Seek(0, soEnd), 15);
  // From the end the offset is added, as for every stream.
  EXPECT_EQ(n.Seek(-5, soEnd), 10);
  EXPECT_EQ(n.Seek(4, soCurrent), 14);
  EXPECT_EQ(n.Seek(30, soBeginning), 30);
  // Seeking beyond the end extends the size at once, with no write needed.
  EXPECT_EQ(n.Size(), 30);
  // 30 - 31 lies before the start: the seek answers -1 and the position stays at 30.
  EXPECT_EQ(n.Seek(-31, soCurrent), -1);
  EXPECT_EQ(n.Position(), 30);

  EXPECT_EQ(n.Read(buf, 16), 16);  // reads "succeed" and leave the buffer alone
  EXPECT_EQ(buf[0], 'x');
  // Reads move the position as writes do, and past the end they extend the size: 30 + 16 = 46.
  EXPECT_EQ(n.Size(), 46);
  EXPECT_EQ(n.Read(buf, -1), 0);

  // Writing a whole stored string through it measures its length.
  TNulStream m;
  IEWriteAnsiString(&m, "abcdef");
  // 4 bytes of count and 6 of text.
  EXPECT_EQ(m.Size(), 10);
}
