/*
 * Checks the stream classes and file-opening functions against the exact bytes, positions, call
 * counts and error texts they must produce. Buffered readers and writers are wrapped around memory
 * streams, a counting stream or a source that ends early, so a test can compare both what the
 * caller sees and what reaches the stream underneath. The copy tests then move data between
 * streams, up to sizes above 32 bits. The file tests work in a temporary directory made afresh for
 * each test, and cover open modes, refusals and the wording of messages.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "imaging/model/iostreams.h"
#include "imaging/model/streamstrings.h"
#include "platform/core/exceptions.h"
#include "tests/support/childprocess.h"
#include "tests/support/chunkstream.h"

using namespace ie;
namespace fs = std::filesystem;

namespace {

// A memory stream that counts the calls made on it and records the length of
// every Write.
class CountingStream : public TMemoryStream {
 public:
  int64_t Read(void* Buffer, int64_t Count) override {
    ++reads;
    return TMemoryStream::Read(Buffer, Count);
  }
  int64_t Write(const void* Buffer, int64_t Count) override {
    writes.push_back(Count);
    return TMemoryStream::Write(Buffer, Count);
  }
  // Position below goes through this override, so asking for the position counts as a seek too. A
  // reader that merely queried its input would show up in the count.
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override {
    ++seeks;
    return TMemoryStream::Seek(Offset, Origin);
  }
  int64_t Position() override { return Seek(0, soCurrent); }
  int reads = 0;
  int seeks = 0;
  std::vector<int64_t> writes;
};

// Fills s with n bytes whose value is their offset modulo 251.
void FillPattern(TStream& s, int64_t n) {
  std::vector<uint8_t> b(static_cast<size_t>(n));
  // 251 is not a divisor of the buffer sizes used here, so a byte from the wrong buffer load
  // shows: offset 1024 holds 20, while offset 0 holds 0. The write leaves s at its end, so tests
  // set the position before they read.
  for (int64_t i = 0; i < n; ++i) b[static_cast<size_t>(i)] = static_cast<uint8_t>(i % 251);
  s.WriteBuffer(b.data(), n);
}

// Gives each test its own empty directory, so that file names cannot clash between tests or
// between runs.
class TempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, so this must be a writable array and not a pointer to a
    // literal.
    char tmpl[] = "/tmp/ie_iostreams_XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  // remove_all deletes symbolic links themselves and does not follow them, so a test may leave
  // links to devices or pipes in here.
  void TearDown() override { fs::remove_all(dir); }
  std::string Path(const std::string& name) const { return dir + "/" + name; }
  std::string dir;
};

}  // namespace

TEST(BufferedReadStream, RelativePositionsCountFromTheBase) {
  TMemoryStream input;
  FillPattern(input, 1000);
  input.SetPosition(100);
  // The base is the input's position when the reader is built, here 100. Size is therefore 1000 -
  // 100 = 900, and position 0 means input offset 100.
  TIEBufferedReadStream r(&input, 64, true);
  EXPECT_EQ(r.Size(), 900);
  EXPECT_EQ(r.Position(), 0);
  uint8_t b = 0;
  ASSERT_EQ(r.Read(&b, 1), 1);
  EXPECT_EQ(b, 100);
  EXPECT_EQ(r.Seek(0, soBeginning), 0);
  ASSERT_EQ(r.Read(&b, 1), 1);
  EXPECT_EQ(b, 100);
  // The end is relative as well: 900 - 26 = 874, which is input offset 974 and holds 974 % 251 =
  // 221.
  EXPECT_EQ(r.Seek(-26, soEnd), 874);
  ASSERT_EQ(r.Read(&b, 1), 1);
  EXPECT_EQ(b, 974 % 251);

  EXPECT_NE(input.Position(), 100);  // left where the last fill ended
  input.SetPosition(100);
  TIEBufferedReadStream a(&input, 64, false);  // absolute positions
  EXPECT_EQ(a.Size(), 1000);
  EXPECT_EQ(a.Position(), 100);
}

TEST(BufferedReadStream, ClampsAtTheEndAndFlagsOverPosition) {
  TMemoryStream input;
  FillPattern(input, 1000);
  input.SetPosition(0);
  TIEBufferedReadStream r(&input, 8192, false);
  uint8_t buf[16];

  r.Seek(996, soBeginning);
  EXPECT_FALSE(r.OverPosition());
  // Only the bytes at 996 to 999 are left, so a request for 10 returns 4. Asking for more than
  // there is sets the flag.
  EXPECT_EQ(r.Read(buf, 10), 4);
  EXPECT_TRUE(r.OverPosition());
  EXPECT_EQ(buf[3], 999 % 251);

  r.Seek(996, soBeginning);
  // A read that stops exactly at the end leaves the flag clear; it takes one more read, which
  // returns 0, to set it. A seek that lands on the end, as further down, sets it at once.
  EXPECT_EQ(r.Read(buf, 4), 4);
  EXPECT_FALSE(r.OverPosition());
  EXPECT_EQ(r.Read(buf, 1), 0);
  EXPECT_TRUE(r.OverPosition());

  EXPECT_EQ(r.Seek(0, soEnd), 1000);
  EXPECT_TRUE(r.OverPosition());
  EXPECT_EQ(r.Seek(-26, soEnd), 974);
  EXPECT_FALSE(r.OverPosition());
  EXPECT_EQ(r.Seek(5000, soBeginning), 1000);
  EXPECT_TRUE(r.OverPosition());
  // Positions are clamped at the front too: 1000 - 5000 becomes 0, and moving back inside the data
  // clears the flag.
  EXPECT_EQ(r.Seek(-5000, soCurrent), 0);
  EXPECT_FALSE(r.OverPosition());
  EXPECT_EQ(r.Seek(INT64_MAX, soCurrent), 1000);  // no overflow
  EXPECT_EQ(r.Seek(INT64_MIN, soEnd), 0);
  EXPECT_EQ(r.Read(buf, -3), 0);

  EXPECT_THROW(r.Write(buf, 1), Exception);
  // EXPECT_THROW checks just the type, so the call is repeated to compare the text.
  try {
    r.Write(buf, 1);
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "TIEBufferedReadStream cannot write!");
  }
  EXPECT_THROW(TIEBufferedReadStream(&input, 0, false), EInvalidArgument);
}

// An input cut while it is read (its size was taken before the cut): the
// reader ends where the input's bytes end, with short reads, and never hands
// out bytes the input did not deliver, as zeros or as bytes of an earlier
// fill. Reads of one byte and of many, and buffers smaller than the rest.
TEST(BufferedReadStream, AnInputThatEndsEarlyEndsTheData) {
  std::vector<uint8_t> bytes(1000);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(1 + i % 250);  // never 0
  // With 64 the 100-byte request spans several fills; with 8192 one buffer could hold all the
  // data. The end must be found in both cases.
  for (int32_t bufferSize : {64, 8192}) {
    SCOPED_TRACE(bufferSize);
    testsupport::TChunkStream input(bytes, 1 << 20, 300);
    TIEBufferedReadStream r(&input, bufferSize, false);
    std::vector<uint8_t> buf(1000, 0);
    r.Seek(250, soBeginning);
    // Of the 100 bytes asked for from 250, just those up to 299 arrive, which makes 50. Their
    // values are 1 to 50, since 250 % 250 is 0.
    EXPECT_EQ(r.Read(buf.data(), 100), 50);
    EXPECT_TRUE(r.OverPosition());
    for (int i = 0; i < 50; ++i) EXPECT_EQ(buf[static_cast<size_t>(i)], 1 + (250 + i) % 250) << i;
    // Once the short read has found the real end, Size follows it: 300, and not the 1000 bytes of
    // the vector.
    EXPECT_EQ(r.Size(), 300);
    EXPECT_EQ(r.Position(), 300);
    // A marker value: a read that returns 0 must leave the caller's byte as it was.
    uint8_t one = 0xEE;
    EXPECT_EQ(r.Read(&one, 1), 0);
    EXPECT_EQ(one, 0xEE);
    // Back inside the data the bytes are there again; past it, nothing.
    r.Seek(299, soBeginning);
    EXPECT_EQ(r.Read(&one, 1), 1);
    EXPECT_EQ(one, 1 + 299 % 250);
    EXPECT_EQ(r.Read(&one, 1), 0);
    // The clamp uses the end that was found, so 600 becomes 300 although the vector is longer.
    EXPECT_EQ(r.Seek(600, soBeginning), 300);
    EXPECT_EQ(r.Read(buf.data(), 10), 0);
  }
  // Byte by byte from the start: 300 bytes, then the end.
  testsupport::TChunkStream input(bytes, 1 << 20, 300);
  TIEBufferedReadStream r(&input, 64, false);
  int64_t n = 0;
  uint8_t b;
  while (r.Read(&b, 1) == 1) {
    ASSERT_NE(b, 0) << n;
    ++n;
  }
  EXPECT_EQ(n, 300);
}

TEST(BufferedReadStream, SeekInsideTheBufferDoesNotTouchTheInput) {
  CountingStream input;
  FillPattern(input, 5000);
  input.SetPosition(0);
  TIEBufferedReadStream r(&input, 1024, false);
  // The counts are taken after construction, by which time the first 1024 bytes are already
  // buffered. That is why even the first of the 300 reads must add no call to the input.
  const int reads = input.reads, seeks = input.seeks;

  uint8_t buf[100];
  for (int i = 0; i < 300; ++i) ASSERT_EQ(r.Read(buf, 1), 1);
  // The targets are 300 - 200 = 100, then 1000, then 17. All lie within the buffered offsets 0 to
  // 1023, so each seek just moves the place inside the buffer.
  r.Seek(-200, soCurrent);
  r.Seek(1000, soBeginning);
  r.Seek(17, soBeginning);
  ASSERT_EQ(r.Read(buf, 100), 100);
  EXPECT_EQ(buf[0], 17);
  EXPECT_EQ(r.Position(), 117);
  EXPECT_EQ(input.reads, reads);
  EXPECT_EQ(input.seeks, seeks);

  r.Seek(1024, soBeginning);  // just outside: refilled
  // Checked before the next read: the seek itself does the refill.
  EXPECT_GT(input.reads, reads);
  ASSERT_EQ(r.Read(buf, 1), 1);
  EXPECT_EQ(buf[0], 1024 % 251);
}

TEST(BufferedReadStream, AgreesWithTheInputUnderRandomReadsAndSeeks) {
  TMemoryStream input;
  FillPattern(input, 3000);
  input.SetPosition(37);
  // Thirteen bytes is far less than many of the reads below, so a single read often crosses
  // several fills.
  TIEBufferedReadStream r(&input, 13, true);
  // The seed is fixed, so a failing step number can be reproduced.
  std::mt19937 rng(12345);
  // The model of where the reader should be, counted from the base at input offset 37. It is
  // updated from the expected result of each step and compared with the reader at the end of the
  // step.
  int64_t pos = 0;
  const int64_t size = 3000 - 37;
  std::vector<uint8_t> buf(200);
  for (int step = 0; step < 5000; ++step) {
    const int op = static_cast<int>(rng() % 4);
    if (op == 0) {
      const int64_t target = static_cast<int64_t>(rng() % (size + 40)) - 20;
      // A relative position may go below zero, as far back as the input's own start: -37 is input
      // offset 0. The targets run from -20 to 2982, so the upper clamp at 2963 is exercised here,
      // while the lower one needs the relative moves of the next branch.
      const int64_t expect = std::clamp<int64_t>(target, -37, size);
      ASSERT_EQ(r.Seek(target, soBeginning), expect);
      pos = expect;
    } else if (op == 1) {
      const int64_t off = static_cast<int64_t>(rng() % 60) - 30;
      const int64_t expect = std::clamp<int64_t>(pos + off, -37, size);
      ASSERT_EQ(r.Seek(off, soCurrent), expect);
      pos = expect;
    } else {
      const int64_t n = op == 2 ? 1 : static_cast<int64_t>(rng() % buf.size());
      const int64_t got = r.Read(buf.data(), n);
      // At the end size - pos is 0, so the read must return 0. A request of 0 bytes, which the
      // random length allows, must do the same.
      ASSERT_EQ(got, std::min(n, size - pos));
      for (int64_t i = 0; i < got; ++i) ASSERT_EQ(buf[i], (37 + pos + i) % 251) << "step " << step;
      pos += got;
    }
    ASSERT_EQ(r.Position(), pos);
  }
}

TEST(BufferedWriteStream, WritesInBufferSizedChunks) {
  CountingStream out;
  std::vector<uint8_t> data(20000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
  {
    TIEBufferedWriteStream w(&out, 8192);
    EXPECT_EQ(w.Write(data.data(), 20000), 20000);
    // Two full buffers make 16384 bytes and go out during the call; the remaining 3616 stay
    // buffered until the writer is destroyed at the end of this block.
    EXPECT_EQ(out.writes, (std::vector<int64_t>{8192, 8192}));
    EXPECT_EQ(w.Write(data.data(), 0), 0);
    uint8_t b;
    EXPECT_THROW(w.Read(&b, 1), Exception);
  }
  EXPECT_EQ(out.writes, (std::vector<int64_t>{8192, 8192, 3616}));
  ASSERT_EQ(out.Size(), 20000);
  EXPECT_EQ(std::memcmp(out.Memory(), data.data(), 20000), 0);

  // Seek flushes and reports the output's position.
  CountingStream out2;
  // Declared after out2, so it is destroyed first and its final flush still has a stream to write
  // to.
  TIEBufferedWriteStream w(&out2, 16);
  w.WriteBuffer("abcde", 5);
  // The five bytes are still in the buffer, yet they count in the position.
  EXPECT_EQ(w.Position(), 5);
  // The pending bytes must go out before the output moves. Otherwise "abcde" would land at offset
  // 1 instead of 0, and the X would not replace the b.
  EXPECT_EQ(w.Seek(1, soBeginning), 1);
  w.WriteBuffer("X", 1);
  // The writer is still alive when the memory is compared, so without this the X would sit in its
  // buffer.
  w.Flush();
  EXPECT_EQ(std::string(static_cast<const char*>(out2.Memory()), 5), "aXcde");
}

TEST(BufferedWriteStream, AFullDiskIsReported) {
  // Writes to this device fail with "no space left", which stands in for a full disk without
  // filling one.
  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "/dev/full is not available";
  std::vector<uint8_t> data(20000, 0x5A);
  {
    TIEWideFileStream file("/dev/full", fmOpenWrite);
    TIEBufferedWriteStream w(&file, 8192);
    bool aborting = false;
    // 20000 bytes overflow the 8192-byte buffer, so a flush happens, and fails, within the call.
    // The failure then lasts: later writes take nothing, and Flush and WriteBuffer throw.
    IEStreamWriteChecked(&w, aborting, data.data(), 20000);
    EXPECT_TRUE(aborting);
    EXPECT_TRUE(w.Failed());
    EXPECT_EQ(w.Write(data.data(), 10), 0);
    EXPECT_THROW(w.Flush(), EWriteError);
    EXPECT_THROW(w.WriteBuffer(data.data(), 10), EWriteError);
  }
  {
    // Small writes stay in the buffer; the explicit flush reports.
    TIEWideFileStream file("/dev/full", fmOpenWrite);
    TIEBufferedWriteStream w(&file, 8192);
    bool aborting = false;
    IEStreamWriteChecked(&w, aborting, data.data(), 100);
    // 100 bytes fit in the buffer and nothing has reached the device yet, so a clear flag does not
    // mean that the data is stored. Callers have to flush to find out.
    EXPECT_FALSE(aborting);
    EXPECT_THROW(w.Flush(), EWriteError);
    EXPECT_THROW(w.Seek(0, soCurrent), EWriteError);
  }
  {
    // The destructor cannot report, but must not throw either.
    TIEWideFileStream file("/dev/full", fmOpenWrite);
    // Held by pointer so that the destructor, with 10 bytes still to flush, runs inside the check
    // below and while the file is still open.
    auto w = std::make_unique<TIEBufferedWriteStream>(&file, 64);
    w->WriteBuffer(data.data(), 10);
    EXPECT_NO_THROW(w.reset());
  }
}

TEST(BufferedWriteStream, ShortWriteReportsHowMuchOfTheCallArrived) {
  uint8_t block[20] = {};
  TCustomMemoryStream fixed;  // takes at most 20 bytes
  fixed.SetPointer(block, sizeof block);
  TIEBufferedWriteStream w(&fixed, 8);
  EXPECT_EQ(w.Write("12345", 5), 5);  // buffered
  // Flushes of 8 (5 earlier + 3 of this call) and 8 arrive; the third gets
  // only 4 of its 8 bytes: 3 + 8 bytes of this call arrived.
  EXPECT_EQ(w.Write("abcdefghijklmnopqrstuvw", 23), 11);
  EXPECT_EQ(w.Write("z", 1), 0);
  // The block is full: 5 digits and 15 letters. The last four letters, l to o, come from the flush
  // that was cut short and are not part of the 11 reported above.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(block), 20), "12345abcdefghijklmno");
}

TEST(MemStream, ReadsAndRefusesToWrite) {
  const char text[] = "read only";
  // The length 9 leaves out the terminating zero.
  TIEMemStream m(text, 9);
  char buf[9];
  m.ReadBuffer(buf, 4);
  EXPECT_EQ(std::string(buf, 4), "read");
  // Write reports the refusal as a count of 0; WriteBuffer turns the same short count into an
  // exception.
  EXPECT_EQ(m.Write("x", 1), 0);
  EXPECT_THROW(m.WriteBuffer("x", 1), EWriteError);
  // Resizing is ignored without an error, so the size stays 9.
  m.SetSize(2);
  EXPECT_EQ(m.Size(), 9);
  EXPECT_EQ(m.Seek(0, soEnd), 9);
  EXPECT_STREQ(text, "read only");
}

TEST(CopyStream, CopiesInBoundedChunks) {
  TMemoryStream src;
  FillPattern(src, 500000);
  src.SetPosition(1234);  // Size 0 copies the whole source from its start
  CountingStream dst;
  EXPECT_EQ(IECopyStream(&dst, &src, 0), 500000);
  // The chunks add up to 2 * 196607 + 106786 = 500000. The total also shows that the copy began at
  // offset 0 and not at 1234.
  EXPECT_EQ(dst.writes, (std::vector<int64_t>{196607, 196607, 106786}));
  ASSERT_EQ(dst.Size(), 500000);
  EXPECT_EQ(std::memcmp(dst.Memory(), src.Memory(), 500000), 0);

  src.SetPosition(499700);
  TMemoryStream rest;
  // A size other than 0 copies from the current position. Just 500000 - 499700 = 300 bytes are
  // left, and the result is the number copied, not the number asked for.
  EXPECT_EQ(IECopyStream(&rest, &src, 1000), 300);
  EXPECT_EQ(rest.Size(), 300);
  EXPECT_EQ(IECopyStream(&rest, &src, 10), 0);  // at the end
  EXPECT_EQ(IECopyStream(&rest, &src, -5), 0);
}

TEST(CopyStream, SizesBeyond32Bits) {
  // A 5 GiB source that stores nothing: sizes must not be cut to 32 bits.
  constexpr int64_t kBig = 5LL << 30;
  TNulStream src;
  // Seeking past the end is what gives this stream its size; the position then goes back to the
  // start.
  src.Seek(kBig, soBeginning);
  src.SetPosition(0);
  TNulStream dst;
  EXPECT_EQ(IECopyStream(&dst, &src, 0), kBig);
  EXPECT_EQ(dst.Size(), kBig);
  src.SetPosition(1);
  // The size passed explicitly has to be 64 bits wide too. Starting at 1 and copying kBig - 2
  // bytes stops one byte before the end.
  EXPECT_EQ(IECopyStream(&dst, &src, kBig - 2), kBig - 2);
}

namespace {
// Stands for the hash stream: it cannot tell its size or position.
class TIEHashStream : public TStream {
 public:
  // This never runs dry, so the size passed is the one thing that can end a copy from it.
  int64_t Read(void* Buffer, int64_t Count) override {
    std::memset(Buffer, 'h', static_cast<size_t>(Count));
    return Count;
  }
  int64_t Write(const void*, int64_t Count) override { return Count; }
  int64_t Seek(int64_t, TSeekOrigin) override { throw Exception("Seek error. Hash stream not Buffered"); }
};
}  // namespace

TEST(CopyStream, HashStreamsAreTakenAtTheSizePassed) {
  TIEHashStream h;
  TMemoryStream dst;
  EXPECT_EQ(IECopyStream(&dst, &h, 10), 10);
  EXPECT_EQ(dst.Size(), 10);
}

TEST_F(TempDir, WideFileStreamModes) {
  const std::string f = Path("a.bin");
  {
    TIEWideFileStream c(f, fmCreate);
    c.WriteBuffer("hello", 5);
  }
  {
    TIEWideFileStream c(f, fmCreate);  // truncates
    EXPECT_EQ(c.Size(), 0);
    c.WriteBuffer("hi", 2);
  }
  {
    TIEWideFileStream r(f, fmOpenRead | fmShareDenyNone);
    EXPECT_EQ(r.Size(), 2);
    EXPECT_EQ(r.Write("x", 1), 0);  // read-only handle
  }
  {
    TIEWideFileStream rw(f, fmOpenReadWrite | fmShareExclusive);
    rw.Seek(0, soEnd);
    rw.WriteBuffer("!", 1);
    EXPECT_EQ(rw.Size(), 3);
  }

  struct Case {
    const char* what;
    std::string name;
    uint16_t mode;
  };
  // Each entry must raise EFOpenError, the two share values included, although the file they name
  // exists.
  const Case refused[] = {
      {"access 3", f, 3},
      {"share value 5", f, 0x50},
      {"share value 15", f, 0xF0},
      {"missing file", Path("missing.bin"), fmOpenRead},
      {"create value with share bits opens", Path("new.bin"), fmCreate | fmShareDenyWrite},
      {"a folder", dir, fmOpenRead},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.what);
    EXPECT_THROW(TIEWideFileStream(c.name, c.mode), EFOpenError);
  }
  // With share bits added, fmCreate no longer creates, so the refused open must not leave a file
  // behind.
  EXPECT_FALSE(fs::exists(Path("new.bin")));
  {
    TIEWideFileStream r(f, fmCreate | fmShareDenyWrite);  // opens an existing file for reading
    // Still the 3 bytes of "hi!", so the open did not truncate the file.
    EXPECT_EQ(r.Size(), 3);
  }

  try {
    // A bad mode is reported with the system's text for EINVAL, after the quoted file name.
    TIEWideFileStream(f, 3);
    ADD_FAILURE();
  } catch (const EFOpenError& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot open file \"" + f + "\". " + SysErrorMessage(EINVAL));
  }
  try {
    // A failed create raises its own type, EFCreateError, with its own wording. The cause here is
    // the missing parent folder, hence ENOENT.
    TIEWideFileStream(Path("no/such/dir/x.bin"), fmCreate);
    ADD_FAILURE();
  } catch (const EFCreateError& e) {
    EXPECT_EQ(std::string(e.what()),
              "Cannot create file \"" + Path("no/such/dir/x.bin") + "\". " + SysErrorMessage(ENOENT));
  }
}

TEST_F(TempDir, RelativeNamesAreExpandedInMessages) {
  const fs::path old = fs::current_path();
  // The current directory belongs to the whole process. It is put back below, before TearDown
  // removes this one.
  fs::current_path(dir);
  try {
    // No folder "sub" exists, so the name must be shortened as text, without looking it up on
    // disk. The search below includes both quotes and so matches the whole path.
    TIEWideFileStream("./sub/../missing.bin", fmOpenRead);
    ADD_FAILURE();
  } catch (const EFOpenError& e) {
    EXPECT_NE(std::string(e.what()).find("\"" + Path("missing.bin") + "\""), std::string::npos) << e.what();
  }
  fs::current_path(old);
}

// A pipe, a device and links to them are refused with the writers' reason,
// in every mode, without blocking (before, opening the pipe waited for a
// writer for ever). Each open runs in a child process that a deadline ends.
TEST_F(TempDir, OnlyRegularFilesAreOpened) {
  const std::string fifo = Path("pipe.jpg"), fifoLink = Path("to-pipe.tif"), zeroLink = Path("zero.png");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(::symlink(fifo.c_str(), fifoLink.c_str()), 0);
  std::vector<std::string> names = {fifo, fifoLink};
  if (::access("/dev/zero", R_OK) == 0) {
    ASSERT_EQ(::symlink("/dev/zero", zeroLink.c_str()), 0);
    names.push_back(zeroLink);
    names.push_back("/dev/zero");
  }
  for (const std::string& name : names) {
    for (uint16_t mode : {uint16_t(fmOpenRead | fmShareDenyWrite), uint16_t(fmOpenReadWrite), uint16_t(fmCreate)}) {
      if (mode == fmCreate && name == "/dev/zero") continue;  // (no test creates over a device)
      SCOPED_TRACE(name + " mode " + std::to_string(mode));
      // The child hands its outcome back as text, which the parent then checks. "opened" matches
      // neither expected message.
      const auto r = testsupport::RunInChild([&]() -> std::string {
        try {
          TIEWideFileStream f(name, mode);
          return "opened";
        } catch (const EStreamError& e) {
          return e.what();
        }
      });
      ASSERT_TRUE(r.Returned) << "the open blocked";
      // The message names the path that was passed, so for a link it is the link and not its
      // target.
      EXPECT_EQ(r.Output, std::string(mode == fmCreate ? "Cannot create file \"" : "Cannot open file \"") + name +
                              "\". It is not a regular file");
    }
  }
  // The function underneath reports through its return value and errno instead of throwing.
  int h = IECreateFileW(fifo, IE_GENERIC_READ, 0, nullptr, IE_OPEN_EXISTING, 0, 0);
  EXPECT_EQ(h, IE_INVALID_HANDLE_VALUE);
  EXPECT_EQ(errno, IE_ENOTREGULAR);
  struct stat st {};
  // lstat looks at the name itself: after all the attempts, those with fmCreate included, the pipe
  // must still be a pipe and not have been replaced by a file.
  ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST_F(TempDir, CreateFileDispositions) {
  const std::string f = Path("d.bin");
  int h = IECreateFileW(f, IE_GENERIC_WRITE, 0, nullptr, IE_CREATE_NEW, IE_FILE_ATTRIBUTE_NORMAL, 0);
  ASSERT_GE(h, 0);
  ::close(h);
  // IE_CREATE_NEW insists on making the file, so a second call on the same name fails with EEXIST.
  EXPECT_EQ(IECreateFileW(f, IE_GENERIC_WRITE, 0, nullptr, IE_CREATE_NEW, 0, 0), IE_INVALID_HANDLE_VALUE);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(IECreateFileW(Path("none"), IE_GENERIC_READ, 0, nullptr, IE_OPEN_EXISTING, 0, 0), IE_INVALID_HANDLE_VALUE);
  // The file exists, so it is the unknown disposition 99 that is refused.
  EXPECT_EQ(IECreateFileW(f, IE_GENERIC_READ, 0, nullptr, 99, 0, 0), IE_INVALID_HANDLE_VALUE);

  h = IECreateFileW(Path("t.bin"), IE_GENERIC_READ | IE_GENERIC_WRITE, 0, nullptr, IE_CREATE_ALWAYS,
                    IE_FILE_FLAG_DELETE_ON_CLOSE, 0);
  ASSERT_GE(h, 0);
  // The name is gone while the handle is still open, but the handle goes on accepting data, as
  // POSIX allows for an unlinked file.
  EXPECT_FALSE(fs::exists(Path("t.bin")));
  EXPECT_EQ(::write(h, "abc", 3), 3);
  ::close(h);

  h = IEFileOpenW(f, fmOpenReadWrite);
  ASSERT_GE(h, 0);
  ::close(h);
  // The low bits hold the access value 3, refused above in the stream class; here the answer is an
  // invalid handle and not an exception.
  EXPECT_EQ(IEFileOpenW(f, 0x43), IE_INVALID_HANDLE_VALUE);
}
