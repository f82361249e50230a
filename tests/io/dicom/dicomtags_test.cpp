// The DICOM tag list and its stream form.
#include "imaging/io/dicomtags.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/core/exceptions.h"

using namespace ie;

namespace {

// A value block as the DICOM reader hands it over: the bytes and a zero.
std::unique_ptr<uint8_t[]> Value(const std::string& text) {
  auto p = std::make_unique<uint8_t[]>(text.size() + 1);
  std::memcpy(p.get(), text.data(), text.size());
  p[text.size()] = 0;
  return p;
}

std::vector<uint8_t> Bytes(TMemoryStream& s) {
  const auto* p = static_cast<const uint8_t*>(s.Memory());
  return std::vector<uint8_t>(p, p + s.Size());
}

void Put32(std::vector<uint8_t>& b, int32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
}

// A stream over bytes that cannot tell its size and hands out 5 bytes at a
// time, like a pipe.
class PipeStream : public TStream {
 public:
  explicit PipeStream(std::vector<uint8_t> b) : b_(std::move(b)) {}
  int64_t Read(void* Buffer, int64_t Count) override {
    const int64_t n = std::min<int64_t>({Count, 5, static_cast<int64_t>(b_.size() - pos_)});
    if (n <= 0) return 0;
    std::memcpy(Buffer, b_.data() + pos_, static_cast<size_t>(n));
    pos_ += static_cast<size_t>(n);
    return n;
  }
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Seek(int64_t, TSeekOrigin) override { return -1; }

 private:
  std::vector<uint8_t> b_;
  size_t pos_ = 0;
};

}  // namespace

TEST(DICOMTags, AddLookUpAndDelete) {
  TIEDICOMTags t;
  EXPECT_EQ(t.AddTag(0x0010, 0x0010, "PN", Value("Doe^Jane"), 8), 0);
  EXPECT_EQ(t.AddTag(0x0008, 0x0060, "CSV", Value("MR"), 2), 1);  // three characters: no VR
  EXPECT_EQ(t.AddTag(0x0010, 0x0010, "P", Value("second"), 6), 2);
  EXPECT_EQ(t.AddTag(0x7FE0, 0x0010, "OB", Value("x"), -1), 3);  // negative length: no value

  EXPECT_EQ(t.Count(), 4);
  EXPECT_EQ(t.IndexOf(0x0010, 0x0010), 0);  // the first of two
  EXPECT_EQ(t.IndexOf(0x0010, 0x0020), -1);
  EXPECT_EQ(std::string(t.GetTag(0)->DataType, 2), "PN");
  EXPECT_EQ(t.GetTag(1)->DataType[0], 0);
  EXPECT_EQ(t.GetTag(1)->DataType[1], 0);
  EXPECT_EQ(t.GetTag(2)->DataType[0], 0);
  EXPECT_EQ(t.GetTag(3)->Data, nullptr);
  EXPECT_EQ(t.GetTag(3)->DataLen, 0);
  EXPECT_EQ(t.GetTagString(0), "Doe^Jane");
  // 8-bit text up to its first zero, as UTF-8.
  EXPECT_EQ(t.AddTag(0x0010, 0x1040, "LO", Value(std::string("Caf\xE9\0rest", 9)), 9), 4);
  EXPECT_EQ(t.GetTagString(4), "Caf\u00E9");
  t.DeleteTag(4);
  EXPECT_EQ(t.GetTagString(3), "");
  EXPECT_EQ(t.GetTagString(t.Count()), "");
  EXPECT_EQ(t.GetTagString(-1), "");
  EXPECT_EQ(t.GetTag(t.Count()), nullptr);

  t.DeleteTag(t.Count());
  t.DeleteTag(-1);
  EXPECT_EQ(t.Count(), 4);
  t.DeleteTag(0);
  EXPECT_EQ(t.IndexOf(0x0010, 0x0010), 1);

  TIEDICOMTags copy;
  copy.AddTag(1, 1, "", nullptr, 0);
  copy.Assign(&t);
  ASSERT_EQ(copy.Count(), 3);
  EXPECT_NE(copy.GetTag(1)->Data.get(), t.GetTag(1)->Data.get());
  EXPECT_EQ(copy.GetTagString(1), "second");
  EXPECT_EQ(copy.GetTag(1)->Data[6], 0);
}

TEST(DICOMTags, StreamFormIsByteExactAndRoundTrips) {
  TIEDICOMTags empty;
  TMemoryStream e;
  empty.SaveToStream(&e);
  EXPECT_EQ(Bytes(e), (std::vector<uint8_t>{1, 0, 0, 0, 0}));

  TIEDICOMTags t;
  t.AddTag(0x0028, 0x0010, "US", Value("AB"), 2);
  t.AddTag(0x0002, 0x0001, "", nullptr, 0);
  TMemoryStream s;
  t.SaveToStream(&s);
  const std::vector<uint8_t> want = {1,    2, 0,    0, 0,                           // presence, count
                                     0x28, 0, 0x10, 0, 'U', 'S', 0, 0, 0, 0, 0, 0,  // record: pointer slot 0
                                     2,    0, 0,    0, 'A', 'B',                    // length and value
                                     2,    0, 1,    0, 0,   0,   0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(Bytes(s), want);

  // Loading appends to what the list holds.
  TIEDICOMTags back;
  back.AddTag(9, 9, "AE", Value("kept"), 4);
  s.SetPosition(0);
  back.LoadFromStream(&s);
  ASSERT_EQ(back.Count(), 3);
  EXPECT_EQ(back.GetTagString(0), "kept");
  EXPECT_EQ(back.GetTag(1)->Group, 0x0028);
  EXPECT_EQ(std::string(back.GetTag(1)->DataType, 2), "US");
  EXPECT_EQ(back.GetTagString(1), "AB");
  EXPECT_EQ(back.GetTag(1)->Data[2], 0);
  EXPECT_EQ(back.GetTag(2)->Data, nullptr);
  EXPECT_EQ(s.Position(), s.Size());

  // Presence 0: nothing added, the position right after that byte.
  TMemoryStream absent;
  const uint8_t bytes[] = {0, 5, 0, 0, 0};
  absent.WriteBuffer(bytes, sizeof(bytes));
  absent.SetPosition(0);
  back.LoadFromStream(&absent);
  EXPECT_EQ(back.Count(), 3);
  EXPECT_EQ(absent.Position(), 1);

  // A stream that cannot tell its size reads the same.
  TIEDICOMTags piped;
  PipeStream pipe(want);
  piped.LoadFromStream(&pipe);
  ASSERT_EQ(piped.Count(), 2);
  EXPECT_EQ(piped.GetTagString(0), "AB");
}

TEST(DICOMTags, DamagedStreamsAreRefusedWithoutAllocatingAndLeaveTheList) {
  auto header = [](int32_t count) {
    std::vector<uint8_t> b{1};
    Put32(b, count);
    return b;
  };
  auto record = [](std::vector<uint8_t> b, int32_t len) {
    const uint8_t rec[12] = {0x10, 0, 0x10, 0, 'P', 'N', 0, 0, 0, 0, 0, 0};
    b.insert(b.end(), rec, rec + 12);
    Put32(b, len);
    return b;
  };
  std::vector<uint8_t> truncatedValue = record(header(1), 10);
  truncatedValue.insert(truncatedValue.end(), {'a', 'b', 'c'});
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      {"huge count", header(0x7FFFFFFF)},
      {"negative count", header(-1)},
      {"count beyond the records", record(header(2), 0)},
      {"huge value length", record(header(1), 0x7FFFFFFF)},
      {"value longer than the stream", truncatedValue},
      {"record cut short", {1, 1, 0, 0, 0, 0x10, 0}},
  };
  for (const Case& c : cases) {
    for (bool piped : {false, true}) {
      TIEDICOMTags t;
      t.AddTag(1, 2, "AE", Value("old"), 3);
      TMemoryStream mem;
      mem.WriteBuffer(c.bytes.data(), static_cast<int64_t>(c.bytes.size()));
      mem.SetPosition(0);
      PipeStream pipe(c.bytes);
      TStream* s = piped ? static_cast<TStream*>(&pipe) : &mem;
      // Negative and absurd counts fail on the pipe too; the others when the
      // bytes run out.
      EXPECT_THROW(t.LoadFromStream(s), EReadError) << c.what << (piped ? " (pipe)" : "");
      ASSERT_EQ(t.Count(), 1) << c.what;
      EXPECT_EQ(t.GetTagString(0), "old");
    }
  }
}
