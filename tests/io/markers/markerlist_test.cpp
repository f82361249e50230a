// The JPEG marker list: payload limits, the sort the JPEG writer uses and the
// stream form.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fuzz/piecestream.h"
#include "imaging/io/jpegmarkers.h"
#include "platform/core/exceptions.h"

using namespace ie;

namespace {

// The length is passed explicitly because payloads hold zero bytes: built from the pointer alone,
// the string of an EXIF block would end after "Exif".
std::string Payload(const TIEMarkerList& l, int32_t i) {
  return std::string(reinterpret_cast<const char*>(l.GetMarkerData(i)), l.GetMarkerLength(i));
}

// AddMarker returns the new index, or -1 when it refuses the payload. A failed ASSERT leaves only
// this helper, so the calling test carries on with a shorter list.
void Add(TIEMarkerList& l, uint8_t type, const std::string& payload) {
  ASSERT_GE(l.AddMarker(type, payload.data(), static_cast<int64_t>(payload.size())), 0);
}

// The explicit count of 10 keeps the embedded zeros and the final one, which a plain literal
// conversion would cut off.
const std::string kExif = std::string("Exif\0\0II*\0", 10);
const std::string kXMP = std::string("http://ns.adobe.com/xap/1.0/\0<x:xmpmeta/>", 41);
// The signature with its zero takes bytes 0 to 11, so the sequence number is byte 12 and the chunk
// total, here 2, is byte 13.
std::string ICCChunk(uint8_t seq) { return std::string("ICC_PROFILE\0", 12) + char(seq) + char(2) + "profile"; }

// The bytes are copied out because the stream and its memory end with this function.
std::vector<uint8_t> Saved(const TIEMarkerList& l) {
  TMemoryStream s;
  l.SaveToStream(&s);
  const auto* p = static_cast<const uint8_t*>(s.Memory());
  return std::vector<uint8_t>(p, p + s.Size());
}

}  // namespace

TEST(MarkerList, PayloadsBeyondASegmentAreRefusedNotWrapped) {
  TIEMarkerList l;
  // At least as long as the largest length tried below, so a wrongly accepted length would still
  // read valid memory.
  std::vector<char> big(70000, 'x');
  // The segment length counts its own two bytes: 65533 + 2 = 65535 is the largest that fits in 16
  // bits.
  EXPECT_EQ(l.AddMarker(0xE1, big.data(), 65533), 0);
  EXPECT_EQ(l.GetMarkerLength(0), 65533);
  // 65534 and 65535 would make the 16-bit segment length wrap; 70000 used to
  // arrive as 70000 mod 65536 = 4464 bytes.
  for (int64_t len : {int64_t{65534}, int64_t{65535}, int64_t{70000}, int64_t{-1}}) {
    // A bad length is reported through the return value, whereas a bad index, further down,
    // throws.
    EXPECT_EQ(l.AddMarker(0xE1, big.data(), len), -1) << len;
    EXPECT_FALSE(l.InsertMarker(0, big.data(), 0xE2, len)) << len;
    EXPECT_FALSE(l.SetMarker(0, 0xE2, big.data(), len)) << len;
  }
  // None of the twelve refused calls may have added an entry or changed the type or length of the
  // first.
  ASSERT_EQ(l.Count(), 1);
  EXPECT_EQ(l.GetMarkerType(0), 0xE1);
  EXPECT_EQ(l.GetMarkerLength(0), 65533);

  // With one entry, index 1 is still a valid place to insert (it appends, as below), so 2 is the
  // first one refused; SetMarker needs an existing entry and already refuses 1.
  EXPECT_THROW(l.InsertMarker(2, "a", 0xFE, 1), EListError);
  EXPECT_THROW(l.SetMarker(1, 0xFE, "a", 1), EListError);
  EXPECT_THROW(l.GetMarkerStream(-1), EListError);
  // Every operation taking an index refuses one outside the list.
  EXPECT_THROW(l.GetMarkerData(1), EListError);
  EXPECT_THROW(l.GetMarkerLength(-1), EListError);
  EXPECT_THROW(l.GetMarkerType(1), EListError);
  EXPECT_THROW(l.DeleteMarker(1), EListError);
  ASSERT_EQ(l.Count(), 1);
  EXPECT_TRUE(l.InsertMarker(1, "ab", 0xFE, 2));
  EXPECT_TRUE(l.SetMarker(0, 0xED, "xyz", 3));
  EXPECT_EQ(l.IndexOf(0xED), 0);
  EXPECT_EQ(Payload(l, 1), "ab");
  // A stream left at position 2 by one caller must be handed out at its start again on the next
  // request.
  TMemoryStream* s = l.GetMarkerStream(0);
  s->SetPosition(2);
  EXPECT_EQ(l.GetMarkerStream(0)->Position(), 0);
  EXPECT_EQ(l.GetMarkerStream(0)->Size(), 3);
}

TEST(MarkerList, SortOrdersByTypeICCChunksBySequenceAndPutsEXIFFirst) {
  TIEMarkerList l;
  // The input is out of order in three ways: types mixed, XMP ahead of EXIF, and chunk 2 ahead of
  // chunk 1.
  Add(l, 0xE2, ICCChunk(2));
  Add(l, 0xE1, kXMP);
  Add(l, 0xED, "iptc");
  Add(l, 0xE1, kExif);
  Add(l, 0xE2, ICCChunk(1));
  l.Sort();
  ASSERT_EQ(l.Count(), 5);
  const uint8_t types[] = {0xE1, 0xE1, 0xE2, 0xE2, 0xED};
  for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(l.GetMarkerType(i), types[i]) << i;
  EXPECT_EQ(Payload(l, 0), kExif);
  EXPECT_EQ(Payload(l, 1), kXMP);
  EXPECT_EQ(l.GetMarkerData(2)[12], 1);
  EXPECT_EQ(l.GetMarkerData(3)[12], 2);
  EXPECT_EQ(Payload(l, 4), "iptc");
}

// Markers of one type keep their order (FlashPix data split over APP2
// markers, comments, APP2 blocks of several kinds around the chunks of an
// ICC profile, which alone are ordered by their sequence byte), and the last
// EXIF block after the first APP1 moves in front of the other APP1 markers,
// which keep their order.
TEST(MarkerList, SortKeepsTheOrderOfMarkersOfOneType) {
  struct TCase {
    std::vector<std::pair<uint8_t, std::string>> In, Out;
  };
  // The running number makes each payload distinct, so two swapped markers of one type show up in
  // the comparison.
  auto numbered = [](uint8_t Type, const char* Prefix, int N) {
    std::vector<std::pair<uint8_t, std::string>> v;
    for (int i = 0; i < N; ++i) v.push_back({Type, Prefix + std::to_string(i)});
    return v;
  };
  std::vector<std::pair<uint8_t, std::string>> mixed;
  for (int i = 0; i < 10; ++i) {
    mixed.push_back({0xE2, "FPXR" + std::to_string(i)});
    mixed.push_back({0xFE, "comment" + std::to_string(i)});
  }
  std::vector<std::pair<uint8_t, std::string>> sorted = numbered(0xE2, "FPXR", 10);
  for (const auto& c : numbered(0xFE, "comment", 10)) sorted.push_back(c);
  const std::string icc1 = ICCChunk(1), icc2 = ICCChunk(2);
  // In the second case the chunks sit at places 1 and 3 and trade only those, leaving MPF, FPXR
  // and last where they were. In the third, the EXIF block at place 3 goes to the front while the
  // one at place 1 stays behind X. In the fourth, a bare "Exif" without its two zeros does not
  // count as an EXIF block.
  const std::vector<TCase> cases = {
      {mixed, sorted},
      {{{0xE2, "MPF"}, {0xE2, icc2}, {0xE2, "FPXR"}, {0xE2, icc1}, {0xE2, "last"}},
       {{0xE2, "MPF"}, {0xE2, icc1}, {0xE2, "FPXR"}, {0xE2, icc2}, {0xE2, "last"}}},
      {{{0xE1, "X"}, {0xE1, kExif}, {0xE1, "Y"}, {0xE1, kExif + "2"}, {0xE1, "Z"}},
       {{0xE1, kExif + "2"}, {0xE1, "X"}, {0xE1, kExif}, {0xE1, "Y"}, {0xE1, "Z"}}},
      {{{0xFE, "c"}, {0xE1, kXMP}, {0xE1, std::string("Exif", 4)}, {0xE1, kExif}, {0xE1, "W"}},
       {{0xE1, kExif}, {0xE1, kXMP}, {0xE1, std::string("Exif", 4)}, {0xE1, "W"}, {0xFE, "c"}}},
  };
  for (const TCase& c : cases) {
    TIEMarkerList l;
    for (const auto& [type, payload] : c.In) Add(l, type, payload);
    l.Sort();
    std::vector<std::pair<uint8_t, std::string>> got;
    for (int32_t i = 0; i < l.Count(); ++i) got.push_back({l.GetMarkerType(i), Payload(l, i)});
    EXPECT_EQ(got, c.Out);
  }
}

TEST(MarkerList, StreamFormRoundTripsAndReadsFromPipes) {
  TIEMarkerList l;
  Add(l, 0xFE, "a comment");
  Add(l, 0xE1, kExif);
  // An empty payload with a null pointer is accepted and gets the next index.
  ASSERT_EQ(l.AddMarker(0xE0, nullptr, 0), 2);
  const std::vector<uint8_t> bytes = Saved(l);
  // 1 + 4, then per marker 1 + 4 + payload.
  EXPECT_EQ(bytes.size(), 5u + (5 + 9) + (5 + kExif.size()) + 5);
  // A zero byte leads, then the count with its low byte first, then the first marker's type and
  // the low byte of its length, 9 for "a comment".
  EXPECT_EQ(bytes[0], 0);
  EXPECT_EQ(bytes[1], 3);
  EXPECT_EQ(bytes[5], 0xFE);
  EXPECT_EQ(bytes[6], 9);

  for (bool pipe : {false, true}) {
    TIEMarkerList back;
    // Loading must replace this entry: appending would give a count of 4.
    Add(back, 0xEE, "old");
    TMemoryStream mem;
    mem.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    // Writing leaves the position at the end, where the load would find nothing to read.
    mem.SetPosition(0);
    PieceStream piece(bytes.data(), bytes.size());
    back.LoadFromStream(pipe ? static_cast<TStream*>(&piece) : &mem);
    ASSERT_EQ(back.Count(), 3);
    // Saving again compares types, lengths, payloads and order in one step.
    EXPECT_EQ(Saved(back), bytes);
  }
}

TEST(MarkerList, DamagedStreamsAreRefusedAndLeaveTheList) {
  // Builds the stream form by hand, numbers low byte first. The unsigned casts let negative values
  // through as their bit patterns, so -1 becomes four 0xFF bytes. Payload bytes follow all the
  // headers, which matches the real layout for at most one marker.
  auto stream = [](int32_t count, std::vector<int32_t> lengths, int32_t payloadBytes) {
    std::vector<uint8_t> b{0};
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(static_cast<uint32_t>(count) >> (8 * i)));
    for (int32_t len : lengths) {
      b.push_back(0xE1);
      for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(static_cast<uint32_t>(len) >> (8 * i)));
    }
    b.insert(b.end(), static_cast<size_t>(payloadBytes), 'p');
    return b;
  };
  // The 65534 case carries its whole payload, so only the segment limit can refuse it. In the last
  // case the first marker reads correctly, so the failure comes after part of the data was already
  // taken in.
  const std::vector<std::vector<uint8_t>> damaged = {
      {},                           // nothing at all
      {0, 1, 0},                    // a count cut short
      stream(-1, {}, 0),            // negative count
      stream(0x7FFFFFFF, {}, 64),   // more markers than bytes
      stream(1, {-5}, 0),           // negative length
      stream(1, {0x7FFFFFF0}, 16),  // length beyond the stream
      stream(1, {65534}, 65534),    // longer than a segment holds
      stream(2, {3}, 3),            // the second marker missing
  };
  for (size_t k = 0; k < damaged.size(); ++k) {
    const auto& bytes = damaged[k];
    for (bool pipe : {false, true}) {
      TIEMarkerList l;
      Add(l, 0xFE, "kept");
      TMemoryStream mem;
      if (!bytes.empty()) mem.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
      mem.SetPosition(0);
      PieceStream piece(bytes.data(), bytes.size());
      // The label prints the case and the source together: 71 is case 7 read through the
      // PieceStream.
      EXPECT_THROW(l.LoadFromStream(pipe ? static_cast<TStream*>(&piece) : &mem), EReadError) << k << pipe;
      // A failed load must leave the earlier content, so the list may not be cleared or filled
      // before the whole stream has been read.
      ASSERT_EQ(l.Count(), 1);
      EXPECT_EQ(Payload(l, 0), "kept");
    }
  }
}
