#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "io_test_support.h"
#include "platform/core/exceptions.h"
#include "platform/core/files.h"
#include "platform/core/filestreams.h"
#include "platform/core/streams.h"
#include "tests/support/callfaults.h"
#include "tests/support/childprocess.h"
#include "tests/support/failingfiles.h"
#include "tests/support/failingreads.h"
#include "tests/support/otheruser.h"

using namespace plat;

namespace {

std::string Cwd() { return std::filesystem::current_path().string(); }

template <typename E, typename F>
std::string MessageOf(F&& f) {
  try {
    f();
  } catch (const E& e) {
    return e.Message();
  }
  return "(nothing raised)";
}

}  // namespace

// --- Messages ------------------------------------------------------------------

TEST(FileStream, OpenErrorMessageNamesTheExpandedFile) {
  std::string msg = MessageOf<EFOpenError>([] { TFileStream f("no-such-dir/../no-such-file.bin", fmOpenRead); });
  EXPECT_EQ(msg, "Cannot open file \"" + Cwd() + "/no-such-file.bin\". No such file or directory");
}

TEST(FileStream, CreateErrorMessage) {
  iotest::ScratchDir dir;
  std::string name = dir / "missing-folder/new.bin";
  std::string msg = MessageOf<EFCreateError>([&] { TFileStream f(name, fmCreate); });
  EXPECT_EQ(msg, "Cannot create file \"" + name + "\". No such file or directory");
  // EFCreateError and EFOpenError are stream errors.
  EXPECT_THROW(TFileStream(name, fmCreate), EStreamError);
}

TEST(FileStream, AFolderIsNotAFile) {
  iotest::ScratchDir dir;
  EXPECT_EQ(MessageOf<EFOpenError>([&] { TFileStream f(dir.path(), fmOpenRead); }),
            "Cannot open file \"" + dir.path() + "\". Is a directory");
  EXPECT_THROW(TFileStream(dir.path(), fmCreate), EFCreateError);
}

// What is not a regular file is not opened: a pipe (opening it waited for a
// writer for ever), a link to one, a device (read without end). The open
// runs in a child process that a deadline ends, so a hang fails the test.
TEST(FileStream, OnlyRegularFilesAreOpened) {
  iotest::ScratchDir dir;
  const std::string fifo = dir / "pipe.tif", link = dir / "link.jpg", zero = dir / "zero.gif";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(::symlink("pipe.tif", link.c_str()), 0);
  std::vector<std::string> names = {fifo, link};
  if (::access("/dev/zero", R_OK) == 0 && ::symlink("/dev/zero", zero.c_str()) == 0) names.push_back(zero);
  for (const std::string& name : names)
    for (uint16_t mode : {uint16_t(fmOpenRead | fmShareDenyWrite), uint16_t(fmOpenReadWrite)}) {
      SCOPED_TRACE(name + " mode " + std::to_string(mode));
      const auto r = testsupport::RunInChild([&] { return MessageOf<EFOpenError>([&] { TFileStream f(name, mode); }); });
      ASSERT_TRUE(r.Returned) << "the open blocked";
      EXPECT_EQ(r.Output, "Cannot open file \"" + name + "\". It is not a regular file");
    }
  // A pipe opened only to be written without a reader fails at once too.
  const auto w = testsupport::RunInChild([&] { return MessageOf<EFOpenError>([&] { TFileStream f(fifo, fmOpenWrite); }); });
  ASSERT_TRUE(w.Returned) << "the open blocked";
  EXPECT_EQ(w.Output, "Cannot open file \"" + fifo + "\". It is not a regular file");
  // The same through a whole-file read.
  const auto r = testsupport::RunInChild([&] {
    return MessageOf<EFOpenError>([&] {
      TMemoryStream m;
      m.LoadFromFile(fifo);
    });
  });
  ASSERT_TRUE(r.Returned) << "the read blocked";
  EXPECT_EQ(r.Output, "Cannot open file \"" + fifo + "\". It is not a regular file");
}

// Files of the kernel's own file systems call themselves regular but are
// not read like files: their size says 0 while reads give data, and a read
// may wait (/proc/kmsg) or never end. Opened to be read, under any name, they
// are refused at once, before they are opened.
TEST(FileStream, KernelFilesAreNotRegularFiles) {
  iotest::ScratchDir dir;
  std::vector<std::pair<std::string, std::string>> names;  // link, what it names
  for (const char* target : {"/proc/self/status", "/proc/version", "/proc/kmsg", "/sys/kernel/uevent_seqnum"}) {
    struct stat st {};
    if (::stat(target, &st) != 0) continue;
    const std::string link = dir / ("k" + std::to_string(names.size()) + ".jpg");
    ASSERT_EQ(::symlink(target, link.c_str()), 0);
    names.emplace_back(link, target);
  }
  ASSERT_GE(names.size(), 2u);
  for (const auto& entry : names) {
    // Named references: clang 14 cannot capture a structured binding in a
    // lambda.
    const std::string& link = entry.first;
    const std::string& target = entry.second;
    SCOPED_TRACE(target);
    const auto r = testsupport::RunInChild([&] { return MessageOf<EFOpenError>([&] { TFileStream f(link, fmOpenRead); }); });
    ASSERT_TRUE(r.Returned) << "the open blocked";
    EXPECT_EQ(r.Output, "Cannot open file \"" + link + "\". It is not a regular file");
    EXPECT_EQ(plat::OpenWithoutWaiting(target, O_RDONLY, 0, true), -1);
    EXPECT_EQ(errno, plat::kENotRegularFile);
  }
  // An ordinary file still opens, and is known as one.
  iotest::WriteText(dir / "plain.jpg", "x");
  const int fd = plat::OpenWithoutWaiting(dir / "plain.jpg", O_RDONLY, 0, true);
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(plat::IsPlainRegularFile(fd));
  EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
  ::close(fd);
}

TEST(FileStream, InvalidModesAreRefused) {
  iotest::ScratchDir dir;
  iotest::WriteText(dir / "f", "x");
  // Access 3 and a share value above fmShareDenyNone fail without a system call.
  EXPECT_EQ(MessageOf<EFOpenError>([&] { TFileStream f(dir / "f", 3); }),
            "Cannot open file \"" + (dir / "f") + "\". Invalid argument");
  EXPECT_THROW(TFileStream(dir / "f", fmOpenRead | 0x50), EFOpenError);
  EXPECT_THROW(TFileStream(dir / "f", fmCreate | 0x50), EFCreateError);
  // Every valid share value opens.
  for (uint16_t share : {fmShareCompat, fmShareExclusive, fmShareDenyWrite, fmShareDenyRead, fmShareDenyNone})
    EXPECT_NO_THROW(TFileStream(dir / "f", fmOpenRead | share));
}

// --- Modes ---------------------------------------------------------------------

TEST(FileStream, CreateTruncatesOpenWriteDoesNot) {
  iotest::ScratchDir dir;
  std::string name = dir / "m.bin";
  {
    TFileStream f(name, fmCreate);
    f.WriteBuffer("0123456789", 10);
    f.SetPosition(0);
    char b[4] = {};
    f.ReadBuffer(b, 4);  // fmCreate reads too
    EXPECT_EQ(std::string(b, 4), "0123");
  }
  {
    TFileStream f(name, fmOpenWrite);
    f.WriteBuffer("ab", 2);
    char c;
    EXPECT_EQ(f.Read(&c, 1), 0);  // write-only
  }
  EXPECT_EQ(iotest::ReadText(name), "ab23456789");
  {
    TFileStream f(name, fmOpenRead | fmShareDenyWrite);
    EXPECT_EQ(f.Size(), 10);
    EXPECT_THROW(f.WriteBuffer("z", 1), EWriteError);  // read-only
    EXPECT_EQ(f.FileName(), name);
  }
  { TFileStream f(name, fmCreate); }
  EXPECT_EQ(iotest::ReadText(name), "");
}

TEST(FileStream, ExclusiveCreateFailsOnAnExistingFile) {
  iotest::ScratchDir dir;
  std::string name = dir / "e.bin";
  { TFileStream f(name, fmCreate | fmExclusive); }
  EXPECT_EQ(MessageOf<EFCreateError>([&] { TFileStream f(name, fmCreate | fmExclusive); }),
            "Cannot create file \"" + name + "\". File exists");
}

TEST(FileStream, RightsOfACreatedFile) {
  iotest::ScratchDir dir;
  { TFileStream f(dir / "r.bin", fmCreate, 0600); }
  struct stat st {};
  ASSERT_EQ(::stat((dir / "r.bin").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(FileStream, ShareModesAreNotEnforced) {
  // Documented choice: share-deny modes are validated but not enforced.
  iotest::ScratchDir dir;
  std::string name = dir / "s.bin";
  TFileStream a(name, fmCreate);
  TFileStream b(name, fmOpenReadWrite | fmShareExclusive);
  TFileStream c(name, fmOpenRead | fmShareExclusive);
  b.WriteBuffer("shared", 6);
  EXPECT_EQ(c.Size(), 6);
}

// --- Sizes and positions -----------------------------------------------------------

TEST(FileStream, ShortReadsRaise) {
  iotest::ScratchDir dir;
  TFileStream f(dir / "short.bin", fmCreate);
  f.WriteBuffer("abcde", 5);
  f.SetPosition(2);
  char buf[8] = {};
  EXPECT_EQ(f.Read(buf, 8), 3);  // a plain read takes what there is
  f.SetPosition(2);
  EXPECT_THROW(f.ReadBuffer(buf, 4), EReadError);
  EXPECT_EQ(f.Read(buf, 1), 0);  // at the end
}

// A read the system fails is an error that names the file and the reason,
// never the end of the data; a read that gives fewer bytes than asked (a
// signal) is followed by another, so a short result is the real end. For
// every stream over a descriptor: a file, a temporary file, a bare handle.
TEST(FileStream, ReadErrorsRaiseAndShortReadsGoOn) {
  iotest::ScratchDir dir;
  std::string data(100000, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + i / 251);
  const std::string name = dir / "data.bin";
  iotest::WriteText(name, data);
  TTemporaryFileStream temp(dir.path());
  temp.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
  struct Case {
    const char* What;
    std::function<std::unique_ptr<THandleStream>()> Open;
    std::string Error;
  };
  const std::vector<Case> cases = {
      {"file", [&] { return std::make_unique<TFileStream>(name, fmOpenRead); },
       "Cannot read file \"" + name + "\". Input/output error"},
      {"temporary file", [&] { return std::make_unique<THandleStream>(temp.Handle()); },
       "Cannot read file \"" + plat::PathOfDescriptor(temp.Handle()) + "\". Input/output error"},
      {"temporary file stream", nullptr, "Cannot read a temporary file in \"" + dir.path() + "\". Input/output error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    std::unique_ptr<THandleStream> owned = c.Open ? c.Open() : nullptr;
    TStream* s = owned ? static_cast<TStream*>(owned.get()) : &temp;
    std::string got(data.size(), '\0');
    {
      s->SetPosition(0);
      testsupport::TFailingReads eio(dir.path(), 2);
      EXPECT_EQ(s->Read(got.data(), 1000), 1000);
      // (The rest: past what a file stream read ahead with its first read.)
      EXPECT_EQ(MessageOf<EReadError>([&] { s->Read(got.data(), static_cast<int64_t>(data.size()) - 1000); }),
                c.Error);
      EXPECT_EQ(testsupport::TFailingReads::Failed(), 1);
    }
    {
      s->SetPosition(0);
      testsupport::TFailingReads half(dir.path(), 1, testsupport::TFailingReads::Short);
      EXPECT_EQ(s->Read(got.data(), static_cast<int64_t>(data.size()) + 10), static_cast<int64_t>(data.size()));
      EXPECT_EQ(got, data);
      EXPECT_EQ(testsupport::TFailingReads::Failed(), 1);
    }
  }
  // A pipe gives what one read has: the rest comes later, not an end.
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ASSERT_EQ(::write(fds[1], "abc", 3), 3);
  THandleStream pipe(fds[0]);
  char buf[10];
  EXPECT_EQ(pipe.Read(buf, 10), 3);
  ::close(fds[0]);
  ::close(fds[1]);
}

// A descriptor that is not open (closed under the stream, never valid) is
// an error to read, not the end of the data; only a stream opened to be
// written alone reads nothing.
TEST(FileStream, ABadDescriptorIsAReadErrorNotTheEnd) {
  iotest::ScratchDir dir;
  const std::string name = dir / "data.bin";
  iotest::WriteText(name, "some bytes");
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ::close(fd);
  THandleStream closed(fd);
  char buf[4];
  EXPECT_NE(MessageOf<EReadError>([&] { closed.Read(buf, 4); }).find(SysErrorMessage(EBADF)), std::string::npos);
  EXPECT_NE(closed.ReadFailure().find(SysErrorMessage(EBADF)), std::string::npos);
  TFileStream writeOnly(name, fmOpenWrite);
  EXPECT_EQ(writeOnly.Read(buf, 4), 0);
}

// A file written and read in small pieces (a parameter file's fields)
// costs a system call a block, not one a piece; a buffered write the disk
// refuses is still reported, at the commit at the latest, naming the file
// and the cause, and the file that was there stays.
TEST(FileStream, SmallReadsAndWritesAreBuffered) {
  iotest::ScratchDir dir;
  const std::string name = dir / "params.bin";
  const auto writeFields = [&] {
    TAtomicFileStream f(name);
    for (int32_t i = 0; i < 200; ++i) f.WriteValue(i);
    EXPECT_EQ(f.Position(), 800);
    EXPECT_EQ(f.Size(), 800);
    f.Commit();
  };
  {
    testsupport::TCallFault count(dir.path(), {fcWrite});
    writeFields();
    EXPECT_EQ(testsupport::TCallFault::Calls(), 1);
  }
  {
    testsupport::TFailingReads count(dir.path());
    TFileStream f(name, fmOpenRead);
    for (int32_t i = 0; i < 200; ++i) ASSERT_EQ(f.ReadValue<int32_t>(), i);
    char more = 0;
    EXPECT_EQ(f.Read(&more, 1), 0);
    // The block, then the end of the file: once where the block ends, once
    // for the read past it.
    EXPECT_LE(testsupport::TFailingReads::Reads(), 3);
  }
  const std::string written = iotest::ReadText(name);
  for (const int error : {ENOSPC, EIO}) {
    SCOPED_TRACE(error);
    std::string message;
    {
      testsupport::TFailingFolder refused(dir.path(), {fcWrite}, error);
      message = MessageOf<EWriteError>(writeFields);
    }
    EXPECT_EQ(message, "Cannot write file \"" + name + "\". " + SysErrorMessage(error));
    EXPECT_EQ(iotest::ReadText(name), written);
    EXPECT_EQ(iotest::EntryCount(dir.path()), 1u) << "a temporary file is left";
  }
}

// Reads, writes and seeks mixed on one stream see the bytes as they are at
// that place, buffered or not.
TEST(FileStream, BufferedStreamsMixReadsWritesAndSeeks) {
  iotest::ScratchDir dir;
  const std::string name = dir / "mixed.bin";
  {
    TAtomicFileStream f(name);
    f.WriteBuffer("0123456789", 10);
    EXPECT_EQ(f.Seek(2, soBeginning), 2);
    f.WriteBuffer("ab", 2);
    EXPECT_EQ(f.Position(), 4);
    EXPECT_EQ(f.Seek(0, soBeginning), 0);
    char back[11] = {};
    EXPECT_EQ(f.Read(back, 10), 10);
    EXPECT_STREQ(back, "01ab456789");
    EXPECT_EQ(f.Seek(-3, soCurrent), 7);
    f.WriteBuffer("X", 1);
    EXPECT_EQ(f.Seek(0, soEnd), 10);
    f.WriteBuffer("!", 1);
    EXPECT_EQ(f.Size(), 11);
    f.Commit();
  }
  EXPECT_EQ(iotest::ReadText(name), "01ab456X89!");
  TFileStream f(name, fmOpenReadWrite);
  char three[4] = {};
  EXPECT_EQ(f.Read(three, 3), 3);
  EXPECT_STREQ(three, "01a");
  f.WriteBuffer("Y", 1);  // at 3, not where the block read ahead ends
  EXPECT_EQ(f.Position(), 4);
  EXPECT_EQ(f.Seek(-2, soCurrent), 2);
  EXPECT_EQ(f.Read(three, 3), 3);
  EXPECT_STREQ(three, "aY4");
  EXPECT_EQ(iotest::ReadText(name), "01aY456X89!");
}

TEST(FileStream, GrowingAFileFillsZeros) {
  iotest::ScratchDir dir;
  std::string name = dir / "grow.bin";
  TFileStream f(name, fmCreate);
  f.WriteBuffer("abc", 3);
  f.SetPosition(1);
  f.SetSize(100000);
  EXPECT_EQ(f.Size(), 100000);
  EXPECT_EQ(f.Position(), 1);  // kept: it lies inside
  f.SetPosition(0);
  std::vector<char> data(100000);
  f.ReadBuffer(data.data(), 100000);
  EXPECT_EQ(std::string(data.data(), 3), "abc");
  for (size_t i = 3; i < data.size(); ++i) ASSERT_EQ(data[i], 0) << "at " << i;
  f.SetSize(2);  // shrinking truncates; the position was past the new end
  EXPECT_EQ(f.Size(), 2);
  EXPECT_EQ(f.Position(), 2);
  EXPECT_EQ(iotest::ReadText(name), "ab");
  EXPECT_THROW(f.SetSize(-1), EStreamError);
}

TEST(FileStream, PositionsPastFourGiBOnASparseFile) {
  iotest::ScratchDir dir;
  std::string name = dir / "big.bin";
  const int64_t kFourGiB = int64_t(4) << 30;
  const int64_t kSize = kFourGiB + (int64_t(1) << 30) + 17;
  {
    TFileStream f(name, fmCreate);
    try {
      f.SetSize(kSize);
    } catch (const EStreamError& e) {
      GTEST_SKIP() << "the file system refuses a sparse 5 GiB file: " << e.Message();
    }
    EXPECT_EQ(f.Size(), kSize);
    EXPECT_EQ(f.Seek(kFourGiB + 5, soBeginning), kFourGiB + 5);
    f.WriteBuffer("xyz", 3);
    EXPECT_EQ(f.Position(), kFourGiB + 8);
    EXPECT_EQ(f.Seek(-3, soCurrent), kFourGiB + 5);
    EXPECT_EQ(f.Seek(-1, soEnd), kSize - 1);
    f.WriteBuffer("!", 1);
    EXPECT_EQ(f.Size(), kSize);
    EXPECT_EQ(f.Seek(10, soEnd), kSize + 10);  // past the end is allowed
  }
  EXPECT_EQ(FileSizeByName(name), kSize);
  TFileStream f(name, fmOpenRead);
  f.SetPosition(kFourGiB + 4);
  char buf[5] = {};
  f.ReadBuffer(buf, 5);
  EXPECT_EQ(std::string(buf, 5), std::string("\0xyz\0", 5));
  f.SetPosition(kFourGiB - 1);  // the 32-bit boundary reads zeros
  char z[2] = {1, 1};
  f.ReadBuffer(z, 2);
  EXPECT_EQ(z[0], 0);
  EXPECT_EQ(z[1], 0);
  f.SetPosition(kSize - 1);
  EXPECT_EQ(f.ReadValue<char>(), '!');
}

TEST(FileStream, CopyFromAFileStream) {
  iotest::ScratchDir dir;
  std::string data(2500000, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i % 251);
  iotest::WriteText(dir / "src.bin", data);
  TFileStream src(dir / "src.bin", fmOpenRead);
  src.SetPosition(1234);
  {
    TFileStream dst(dir / "dst.bin", fmCreate);
    EXPECT_EQ(dst.CopyFrom(&src, 0), static_cast<int64_t>(data.size()));
  }
  EXPECT_EQ(iotest::ReadText(dir / "dst.bin"), data);
}

// --- Temporary files ---------------------------------------------------------------

TEST(TemporaryFileStream, LeavesNoNameBehind) {
  iotest::ScratchDir dir;
  {
    TTemporaryFileStream t(dir.path(), "IMG");
    EXPECT_EQ(iotest::EntryCount(dir.path()), 0u);  // no name, even while open
    t.SetSize(1 << 20);
    t.SetPosition(1000);
    t.WriteBuffer("data", 4);
    t.SetPosition(996);
    char buf[8] = {1, 1, 1, 1};
    t.ReadBuffer(buf, 8);
    EXPECT_EQ(std::string(buf, 8), std::string("\0\0\0\0data", 8));
    EXPECT_FALSE(t.DiagnosticName().empty());
    struct stat st {};
    ASSERT_EQ(::fstat(t.Handle(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
  EXPECT_EQ(iotest::EntryCount(dir.path()), 0u);
}

TEST(TemporaryFileStream, FallbackCreatesExclusivelyAndUnlinksAtOnce) {
  iotest::ScratchDir dir;
  std::string name1, name2;
  int a = detail::CreateTemporaryFileByName(dir.path(), "ietemp", &name1);
  int b = detail::CreateTemporaryFileByName(dir.path(), "ietemp", &name2);
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  EXPECT_NE(name1, name2);
  EXPECT_EQ(iotest::EntryCount(dir.path()), 0u);
  std::string base = ExtractFileName(name1);
  ASSERT_EQ(base.size(), std::string("ietemp-01234567.tmp").size());
  EXPECT_EQ(base.substr(0, 7), "ietemp-");
  EXPECT_EQ(base.substr(15), ".tmp");
  for (char c : base.substr(7, 8)) EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(c)) && !std::islower(c));
  EXPECT_EQ(::write(a, "x", 1), 1);
  ::close(a);
  ::close(b);
  EXPECT_EQ(detail::CreateTemporaryFileByName(dir / "missing", "t", nullptr), -1);
  EXPECT_EQ(errno, ENOENT);
}

TEST(TemporaryFileStream, NothingRemainsWhenTheProcessDies) {
  iotest::ScratchDir dir;
  for (bool fallback : {false, true}) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int fd = fallback ? detail::CreateTemporaryFileByName(dir.path(), "IMG", nullptr)
                        : CreateTemporaryFile(dir.path(), "IMG", nullptr);
      if (fd < 0 || ::ftruncate(fd, 1 << 20) != 0) ::_exit(2);
      ::_exit(0);  // no destructors, no close
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(iotest::EntryCount(dir.path()), 0u) << (fallback ? "fallback" : "O_TMPFILE");
  }
}

TEST(TemporaryFileStream, MissingFolderRaises) {
  iotest::ScratchDir dir;
  EXPECT_EQ(MessageOf<EFCreateError>([&] { TTemporaryFileStream t(dir / "nope"); }),
            "Cannot create file \"" + (dir / "nope") + "\". No such file or directory");
}

// --- Atomic replacement ----------------------------------------------------------------

TEST(AtomicFileStream, TargetChangesOnlyAtCommit) {
  iotest::ScratchDir dir;
  std::string name = dir / "gallery.dat";
  iotest::WriteText(name, "old");
  {
    TAtomicFileStream s(name);
    s.WriteBuffer("new contents", 12);
    EXPECT_EQ(iotest::ReadText(name), "old");
    // The temporary file is hidden from ordinary listings.
    EXPECT_EQ(ListFolderNames(dir.path(), "*.*", 0), std::vector<std::string>{"gallery.dat"});
    EXPECT_EQ(iotest::EntryCount(dir.path()), 2u);
    s.Commit();
    EXPECT_TRUE(s.Committed());
    s.Commit();  // a second call does nothing
  }
  EXPECT_EQ(iotest::ReadText(name), "new contents");
  EXPECT_EQ(iotest::EntryCount(dir.path()), 1u);
}

TEST(AtomicFileStream, WithoutCommitNothingChanges) {
  iotest::ScratchDir dir;
  std::string name = dir / "settings.ini";
  iotest::WriteText(name, "keep me");
  {
    TAtomicFileStream s(name);
    s.WriteBuffer("half-written", 12);
  }
  EXPECT_EQ(iotest::ReadText(name), "keep me");
  EXPECT_EQ(iotest::EntryCount(dir.path()), 1u);
  {
    TAtomicFileStream s(dir / "new.bin");
    s.WriteBuffer("x", 1);
    s.Discard();
  }
  EXPECT_FALSE(FileExists(dir / "new.bin"));
  EXPECT_EQ(iotest::EntryCount(dir.path()), 1u);
}

TEST(AtomicFileStream, KeepsPermissionsAndLinks) {
  iotest::ScratchDir dir;
  std::string name = dir / "layer.lyr";
  iotest::WriteText(name, "1");
  ASSERT_EQ(::chmod(name.c_str(), 0640), 0);
  WriteFileAtomic(name, std::string("2"));
  struct stat st {};
  ASSERT_EQ(::stat(name.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(iotest::ReadText(name), "2");

  std::string link = dir / "current.lyr";
  ASSERT_EQ(::symlink("layer.lyr", link.c_str()), 0);
  WriteFileAtomic(link, std::string("3"));
  struct stat lst {};
  ASSERT_EQ(::lstat(link.c_str(), &lst), 0);
  EXPECT_TRUE(S_ISLNK(lst.st_mode));
  EXPECT_EQ(iotest::ReadText(name), "3");
  EXPECT_EQ(iotest::EntryCount(dir.path()), 2u);
}

TEST(AtomicFileStream, OnlyRegularWritableFilesAreReplaced) {
  iotest::ScratchDir dir;
  const std::string fifo = dir / "pipe", link = dir / "link-to-pipe", locked = dir / "locked";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(::symlink("pipe", link.c_str()), 0);
  iotest::WriteText(locked, "keep");
  ASSERT_EQ(::chmod(locked.c_str(), 0444), 0);
  const std::pair<std::string, const char*> cases[] = {
      {fifo, "It is not a regular file"}, {link, "It is not a regular file"}, {locked, "The file is read-only"}};
  for (const auto& c : cases) {
    const std::string& name = c.first;  // (a lambda cannot capture a structured binding in clang 14)
    EXPECT_EQ(MessageOf<EFCreateError>([&] { WriteFileAtomic(name, std::string("new")); }),
              "Cannot create file \"" + name + "\". " + c.second);
  }
  struct stat st {};
  ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  ASSERT_EQ(::lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(iotest::ReadText(locked), "keep");
  EXPECT_EQ(iotest::EntryCount(dir.path()), 3u);
}

TEST(AtomicFileStream, Failures) {
  iotest::ScratchDir dir;
  std::string missing = dir / "no-folder/x.dat";
  EXPECT_EQ(MessageOf<EFCreateError>([&] { TAtomicFileStream s(missing); }),
            "Cannot create file \"" + missing + "\". No such file or directory");
  EXPECT_THROW(TAtomicFileStream s(dir.path()), EFCreateError);  // a folder

  // The rename fails when the target has become a non-empty folder: the
  // error names the target, and the temporary file goes.
  std::string name = dir / "target";
  TAtomicFileStream s(name);
  s.WriteBuffer("x", 1);
  ASSERT_TRUE(ForceDirectories(name + "/inside"));
  std::string msg = MessageOf<EWriteError>([&] { s.Commit(); });
  EXPECT_EQ(msg.rfind("Cannot write file \"" + name + "\". ", 0), 0u) << msg;
  EXPECT_FALSE(s.Committed());
  EXPECT_EQ(iotest::EntryCount(dir.path()), 1u);
}

// A link that names no file yet, or a chain of links without end, as the
// target: the first is written through (the link stays and its file is
// made), the second refused; neither link is replaced by a regular file.
TEST(AtomicFileStream, DanglingLinksAreWrittenThroughLoopsRefused) {
  iotest::ScratchDir dir;
  const std::string dangling = dir / "current.png", loopA = dir / "a.png", loopB = dir / "b.png";
  ASSERT_EQ(::symlink("records/new.png", dangling.c_str()), 0);
  ASSERT_TRUE(ForceDirectories(dir / "records"));
  WriteFileAtomic(dangling, std::string("picture"));
  struct stat lst {};
  ASSERT_EQ(::lstat(dangling.c_str(), &lst), 0);
  EXPECT_TRUE(S_ISLNK(lst.st_mode));
  EXPECT_EQ(iotest::ReadText(dir / "records/new.png"), "picture");

  ASSERT_EQ(::symlink("b.png", loopA.c_str()), 0);
  ASSERT_EQ(::symlink("a.png", loopB.c_str()), 0);
  EXPECT_EQ(MessageOf<EFCreateError>([&] { WriteFileAtomic(loopA, std::string("x")); }),
            "Cannot create file \"" + loopA + "\". Too many levels of symbolic links");
  ASSERT_EQ(::lstat(loopA.c_str(), &lst), 0);
  EXPECT_TRUE(S_ISLNK(lst.st_mode));
  EXPECT_EQ(iotest::EntryCount(dir.path()), 4u);  // the three links and the folder
}

// A link in a sticky folder that everyone may write is followed only when
// it is the user's own or the folder owner's (the kernel's rule for such
// links): another user's link there, to a file of theirs or to a name not
// made yet, is refused as the kernel refuses it ("Permission denied"), and
// neither the link nor what it names changes. The same link elsewhere, or
// the user's own link, is written through.
TEST(AtomicFileStream, AnotherUsersLinkInASharedFolderIsNotFollowed) {
  if (!testsupport::CanActAsOtherUsers()) GTEST_SKIP() << testsupport::TestsNeedRoot();
  iotest::ScratchDir dir;
  const std::string shared = dir / "shared", theirs = dir / "theirs", plain = dir / "plain",
                    ownShared = dir / "their-shared", victim = dir / "theirs/precious.png";
  for (const std::string& f : {shared, theirs, plain, ownShared}) ASSERT_TRUE(ForceDirectories(f));
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  ASSERT_EQ(::chmod(plain.c_str(), 0777), 0);
  ASSERT_EQ(testsupport::GiveTo(ownShared, 01777), "");
  iotest::WriteText(victim, "their picture");
  ASSERT_EQ(testsupport::GiveTo(victim, 0666), "");
  ASSERT_EQ(testsupport::GiveTo(theirs, 0777), "");
  struct Case {
    std::string Link, Target;
    uid_t Owner;
    bool Followed;
  } cases[] = {
      {shared + "/out.png", victim, testsupport::kOtherUser, false},
      {shared + "/new.png", theirs + "/made.png", testsupport::kOtherUser, false},
      {shared + "/mine.png", theirs + "/mine.png", ::geteuid(), true},
      {ownShared + "/out.png", theirs + "/owner.png", testsupport::kOtherUser, true},
      {plain + "/out.png", theirs + "/plain.png", testsupport::kOtherUser, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Link);
    ASSERT_EQ(testsupport::PlantLink(c.Target, c.Link, c.Owner), "");
    const std::string link = c.Link;
    const std::string message = MessageOf<EFCreateError>([&] { WriteFileAtomic(link, std::string("ours")); });
    struct stat lst {};
    ASSERT_EQ(::lstat(c.Link.c_str(), &lst), 0);
    EXPECT_TRUE(S_ISLNK(lst.st_mode));
    if (c.Followed) {
      EXPECT_EQ(message, "(nothing raised)");
      EXPECT_EQ(iotest::ReadText(c.Target), "ours");
    } else {
      EXPECT_EQ(message, "Cannot create file \"" + c.Link + "\". Permission denied");
    }
  }
  EXPECT_EQ(iotest::ReadText(victim), "their picture");
  EXPECT_FALSE(FileExists(theirs + "/made.png"));
  EXPECT_EQ(iotest::EntryCount(shared), 3u);  // the links alone, no temporary file
}

// A file of another user that the user may write (0666, in a folder of a
// group the user is in) cannot be replaced by a new file of the same owner:
// the save is refused with that reason and the file stays as it was. The
// user's own file beside it is saved as ever.
TEST(AtomicFileStream, AnotherUsersWritableFileIsRefusedWithTheReason) {
  if (!testsupport::CanActAsOtherUsers()) GTEST_SKIP() << testsupport::TestsNeedRoot();
  iotest::ScratchDir dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  const std::string group = dir / "group", theirs = dir / "group/theirs.png", mine = dir / "group/mine.png";
  ASSERT_TRUE(ForceDirectories(group));
  ASSERT_EQ(testsupport::GiveTo(group, 02777, 0, testsupport::kPlainGroup), "");
  iotest::WriteText(theirs, "their picture");
  ASSERT_EQ(testsupport::GiveTo(theirs, 0666, testsupport::kOtherUser, testsupport::kPlainGroup), "");
  const auto r = testsupport::RunInChild([&] {
    if (!testsupport::BecomeUser()) return std::string("cannot become another user");
    std::string out = MessageOf<EFCreateError>([&] { WriteFileAtomic(theirs, std::string("ours")); });
    WriteFileAtomic(mine, std::string("one"));
    WriteFileAtomic(mine, std::string("two"));
    return out;
  });
  ASSERT_TRUE(r.Returned);
  EXPECT_EQ(r.Output, "Cannot create file \"" + theirs +
                          "\". Its owner could not be kept: the file belongs to another user or group");
  EXPECT_EQ(iotest::ReadText(theirs), "their picture");
  EXPECT_EQ(iotest::ReadText(mine), "two");
  struct stat st {};
  ASSERT_EQ(::stat(theirs.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, testsupport::kOtherUser);
  EXPECT_EQ(iotest::EntryCount(group), 2u);
}

// A file system that fills or fails under a writer: every failing call names
// the file and the system's reason, wherever the bytes went through
// WriteBuffer, and the old file stays whole.
TEST(AtomicFileStream, FailingWritesSyncsAndRenamesNameTheFileAndCause) {
  iotest::ScratchDir dir;
  const std::string name = dir / "record.bin";
  const std::string old(5000, 'o');
  iotest::WriteText(name, old);
  const std::string prefix = "Cannot write file \"" + name + "\". ";
  struct Case {
    const char* What;
    TFileCall Call;
    int Error;
    const char* Reason;
  };
  const Case cases[] = {{"full disk", fcWrite, ENOSPC, "No space left on device"},
                        {"failing disk", fcWrite, EIO, "Input/output error"},
                        {"fsync", fcSync, EIO, "Input/output error"},
                        {"rename", fcRename, EXDEV, "Invalid cross-device link"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    testsupport::TFailingFolder failing(dir.path(), {c.Call}, c.Error, 1000);
    // Through WriteBuffer (also behind a memory stream's SaveToFile) and
    // through WriteFileAtomic.
    EXPECT_EQ(MessageOf<EWriteError>([&] {
                TAtomicFileStream s(name);
                s.WriteBuffer(std::string(50000, 'n').data(), 50000);
                s.Commit();
              }),
              prefix + c.Reason);
    TMemoryStream ms;
    ms.WriteBuffer(std::string(50000, 'n').data(), 50000);
    EXPECT_EQ(MessageOf<EWriteError>([&] { ms.SaveToFile(name); }), prefix + c.Reason);
    EXPECT_EQ(MessageOf<EWriteError>([&] { WriteFileAtomic(name, std::string(50000, 'n')); }), prefix + c.Reason);
    EXPECT_EQ(iotest::ReadText(name), old);
    EXPECT_EQ(iotest::EntryCount(dir.path()), 1u);
  }
  // A plain file stream names its file too.
  testsupport::TFailingFolder full(dir.path(), {fcWrite});
  TFileStream f(dir / "plain.bin", fmCreate);
  EXPECT_EQ(MessageOf<EWriteError>([&] { f.WriteBuffer("abc", 3); }),
            "Cannot write file \"" + (dir / "plain.bin") + "\". No space left on device");
}

TEST(AtomicFileStream, TemporaryNamesAreKnown) {
  const std::pair<const char*, bool> cases[] = {
      {".1700000000.lyr.0A1B2C3D.tmp", true}, {".x.FFFFFFFF.tmp", true},  {"1700000000.lyr", false},
      {".x.0a1b2c3d.tmp", false},             {"x.0A1B2C3D.tmp", false},  {"..0A1B2C3D.tmp", false},
      {".x.0A1B2C3.tmp", false},              {".x.0A1B2C3D.tmp~", false}, {".x.0A1B2C3G.tmp", false}};
  for (const auto& [name, known] : cases) EXPECT_EQ(IsAtomicTemporaryName(name), known) << name;
  // What a stream really names its file is such a name.
  iotest::ScratchDir dir;
  TAtomicFileStream s(dir / "stamp.lyr");
  const auto names = ListFolderNames(dir.path(), "*", faAnyFile);
  ASSERT_EQ(names.size(), 1u);
  EXPECT_TRUE(IsAtomicTemporaryName(names[0])) << names[0];
}
