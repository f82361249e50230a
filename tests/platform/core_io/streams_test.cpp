#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <string>

#include "io_test_support.h"
#include "platform/core/exceptions.h"
#include "platform/core/filestreams.h"
#include "platform/core/streams.h"

using namespace plat;

namespace {

// A stream that hands out at most one byte per Read and takes at most two
// per Write, as a pipe or a socket may.
class TrickleStream : public TMemoryStream {
 public:
  int64_t Read(void* Buffer, int64_t Count) override { return TMemoryStream::Read(Buffer, Count > 0 ? 1 : Count); }
  int64_t Write(const void* Buffer, int64_t Count) override {
    return TMemoryStream::Write(Buffer, Count > 2 ? 2 : Count);
  }
};

std::string Contents(TCustomMemoryStream& s) {
  return std::string(static_cast<const char*>(s.Memory()), static_cast<size_t>(s.Size()));
}

}  // namespace

TEST(MemoryStream, ShortReadRaisesAndCopyFromZeroCopiesAll) {
  TMemoryStream src;
  src.WriteBuffer("abcdef", 6);
  char buf[8] = {};
  src.SetPosition(4);
  EXPECT_THROW(src.ReadBuffer(buf, 3), EReadError);
  try {
    src.SetPosition(4);
    src.ReadBuffer(buf, 3);
  } catch (const EReadError& e) {
    EXPECT_EQ(e.Message(), "Stream read error");
  }

  src.SetPosition(3);  // CopyFrom(…, 0) starts from the beginning regardless
  TMemoryStream dst;
  EXPECT_EQ(dst.CopyFrom(&src, 0), 6);
  ASSERT_EQ(dst.Size(), 6);
  EXPECT_EQ(std::memcmp(dst.Memory(), "abcdef", 6), 0);
  EXPECT_EQ(src.Position(), 6);
}

TEST(MemoryStream, CopyFromCountsFromThePosition) {
  TMemoryStream src;
  src.WriteBuffer("0123456789", 10);

  src.SetPosition(2);
  TMemoryStream a;
  EXPECT_EQ(a.CopyFrom(&src, 3), 3);
  EXPECT_EQ(Contents(a), "234");
  EXPECT_EQ(src.Position(), 5);

  TMemoryStream b;  // a negative count copies the rest from the position
  EXPECT_EQ(b.CopyFrom(&src, -1), 5);
  EXPECT_EQ(Contents(b), "56789");

  src.SetPosition(8);  // more than there is: the read error, bytes before it kept
  TMemoryStream c;
  EXPECT_THROW(c.CopyFrom(&src, 5), EReadError);

  TMemoryStream empty, d;
  EXPECT_EQ(d.CopyFrom(&empty, 0), 0);
  EXPECT_EQ(d.Size(), 0);
}

TEST(MemoryStream, CopyFromLargerThanOneChunk) {
  TMemoryStream src;
  std::string data(3 * 1024 * 1024 + 17, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + i / 4096);
  src.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
  TMemoryStream dst;
  EXPECT_EQ(dst.CopyFrom(&src, 0), static_cast<int64_t>(data.size()));
  EXPECT_EQ(Contents(dst), data);
}

TEST(MemoryStream, WritingPastTheEndZeroFills) {
  TMemoryStream s;
  s.Seek(4, soBeginning);
  s.WriteBuffer("x", 1);
  ASSERT_EQ(s.Size(), 5);
  const auto* p = static_cast<const uint8_t*>(s.Memory());
  for (int i = 0; i < 4; ++i) EXPECT_EQ(p[i], 0);
  EXPECT_EQ(p[4], 'x');
  EXPECT_EQ(s.Seek(-1, soBeginning), -1);
  EXPECT_EQ(s.Position(), 5);  // a refused seek leaves the position
}

TEST(MemoryStream, SeekOriginsAndClassicNames) {
  TMemoryStream s;
  s.WriteBuffer("abcdefgh", 8);
  EXPECT_EQ(s.Seek(2, soFromBeginning), 2);
  EXPECT_EQ(s.Seek(3, soFromCurrent), 5);
  EXPECT_EQ(s.Seek(-1, soFromEnd), 7);
  EXPECT_EQ(s.Seek(10, soEnd), 18);  // past the end is allowed
  char c = 0;
  EXPECT_EQ(s.Read(&c, 1), 0);  // and reads nothing
  EXPECT_EQ(s.Size(), 8);
  EXPECT_EQ(s.Seek(-9, soEnd), -1);
  EXPECT_EQ(s.Position(), 18);
}

TEST(MemoryStream, SetSizeAndCapacity) {
  TMemoryStream s;
  s.WriteBuffer("abcdefgh", 8);
  s.SetSize(3);
  EXPECT_EQ(s.Size(), 3);
  EXPECT_EQ(s.Position(), 3);  // the position was past the new end
  s.SetPosition(1);
  s.SetSize(6);
  EXPECT_EQ(s.Position(), 1);  // kept when inside
  EXPECT_EQ(Contents(s), std::string("abc\0\0\0", 6));
  s.SetCapacity(2);  // below the size: the size follows
  EXPECT_EQ(s.Size(), 2);
  EXPECT_EQ(Contents(s), "ab");
  EXPECT_THROW(s.SetSize(-1), EStreamError);
  s.Clear();
  EXPECT_EQ(s.Size(), 0);
  EXPECT_EQ(s.Capacity(), 0);
  EXPECT_EQ(s.Position(), 0);
  EXPECT_EQ(s.Memory(), nullptr);
}

TEST(MemoryStream, NegativeCountsRaise) {
  TMemoryStream s;
  char c = 0;
  EXPECT_THROW(s.ReadBuffer(&c, -1), EReadError);
  EXPECT_THROW(s.WriteBuffer(&c, -1), EWriteError);
  EXPECT_EQ(s.Read(&c, -5), 0);
  EXPECT_EQ(s.Write(&c, -5), 0);
  s.ReadBuffer(nullptr, 0);  // nothing to move is not an error
  s.WriteBuffer(nullptr, 0);
}

TEST(MemoryStream, ValuesAreLittleEndian) {
  TMemoryStream s;
  s.WriteValue<uint32_t>(0x11223344u);
  s.WriteValue<int16_t>(-2);
  EXPECT_EQ(Contents(s), std::string("\x44\x33\x22\x11\xFE\xFF", 6));
  s.SetPosition(0);
  EXPECT_EQ(s.ReadValue<uint32_t>(), 0x11223344u);
  EXPECT_EQ(s.ReadValue<int16_t>(), -2);
  EXPECT_THROW(s.ReadValue<uint8_t>(), EReadError);
}

TEST(MemoryStream, PartialTransfersAreCompletedByReadBufferAndWriteBuffer) {
  TrickleStream t;
  t.WriteBuffer("hello world", 11);
  EXPECT_EQ(t.Size(), 11);
  t.SetPosition(0);
  char buf[12] = {};
  t.ReadBuffer(buf, 11);
  EXPECT_STREQ(buf, "hello world");
  t.SetPosition(0);
  EXPECT_EQ(t.Read(buf, 11), 1);  // a plain Read is what the stream gives

  TMemoryStream dst;  // CopyFrom from a trickling source
  EXPECT_EQ(dst.CopyFrom(&t, 0), 11);
  EXPECT_EQ(Contents(dst), "hello world");
}

TEST(MemoryStream, SaveAndLoad) {
  iotest::ScratchDir dir;
  TMemoryStream s;
  s.WriteBuffer("payload", 7);
  s.SetPosition(3);  // saving takes the whole block whatever the position
  TMemoryStream copy;
  s.SaveToStream(&copy);
  EXPECT_EQ(Contents(copy), "payload");

  s.SaveToFile(dir / "p.bin");
  EXPECT_EQ(iotest::ReadText(dir / "p.bin"), "payload");
  TMemoryStream loaded;
  loaded.WriteBuffer("old contents", 12);
  loaded.LoadFromFile(dir / "p.bin");
  EXPECT_EQ(Contents(loaded), "payload");
  EXPECT_EQ(loaded.Position(), 0);

  copy.SetPosition(5);  // LoadFromStream reads its source from the start
  TMemoryStream again;
  again.LoadFromStream(&copy);
  EXPECT_EQ(Contents(again), "payload");
  EXPECT_THROW(again.LoadFromFile(dir / "missing.bin"), EFOpenError);
}

TEST(CustomMemoryStream, ForeignMemoryCannotGrow) {
  char block[6] = {'a', 'b', 'c', 'd', 'e', 'f'};
  TCustomMemoryStream s(block, 6);
  EXPECT_EQ(s.Size(), 6);
  EXPECT_EQ(s.Memory(), block);
  char buf[4] = {};
  s.ReadBuffer(buf, 3);
  EXPECT_EQ(std::string(buf, 3), "abc");
  EXPECT_EQ(s.Write("XYZW", 4), 3);  // what fits before the end
  EXPECT_EQ(std::string(block, 6), "abcXYZ");
  EXPECT_EQ(s.Write("Q", 1), 0);
  s.SetPosition(5);
  EXPECT_THROW(s.WriteBuffer("12", 2) /* one fits, then the end */, EWriteError);
  EXPECT_EQ(block[5], '1');
  EXPECT_THROW(s.SetSize(10), EStreamError);
  s.Seek(0, soBeginning);
  s.SetPointer(block + 2, 2);  // re-pointing resets the position
  EXPECT_EQ(s.Position(), 0);
  EXPECT_EQ(s.Size(), 2);
  EXPECT_EQ(s.ReadValue<char>(), 'c');
  s.SetPointer(nullptr, -4);
  EXPECT_EQ(s.Size(), 0);
  EXPECT_EQ(s.Read(buf, 1), 0);
}

TEST(HandleStream, PipeCannotSeekButCopiesToItsEnd) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ASSERT_EQ(::write(fds[1], "through a pipe", 14), 14);
  ::close(fds[1]);
  {
    THandleStream in(fds[0]);
    EXPECT_EQ(in.Position(), -1);
    EXPECT_EQ(in.Size(), -1);
    EXPECT_EQ(in.Seek(0, soBeginning), -1);
    TMemoryStream dst;
    EXPECT_EQ(dst.CopyFrom(&in, 0), 14);
    EXPECT_EQ(Contents(dst), "through a pipe");
  }
  ::close(fds[0]);  // THandleStream does not close a handle it was given

  ASSERT_EQ(::pipe(fds), 0);
  ASSERT_EQ(::write(fds[1], "loaded", 6), 6);
  ::close(fds[1]);
  THandleStream in(fds[0]);
  TMemoryStream m;
  m.LoadFromStream(&in);
  EXPECT_EQ(Contents(m), "loaded");
  ::close(fds[0]);
}
