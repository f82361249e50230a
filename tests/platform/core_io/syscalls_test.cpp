// The system calls' wrappers and what the file streams and helpers make of
// a call that fails: a seek the system refuses raises naming the file, an
// interrupted open is made again, a folder that cannot be read is no empty
// folder.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>

#include "io_test_support.h"
#include "platform/core/exceptions.h"
#include "platform/core/files.h"
#include "platform/core/filestreams.h"
#include "platform/core/syscalls.h"
#include "tests/support/callfaults.h"

using namespace plat;
using testsupport::TCallFault;

namespace {

std::string Canonical(const std::string& Path) { return std::filesystem::canonical(Path).string(); }

// The message of what Run raised ("" for nothing).
std::string Raised(const std::function<void()>& Run) {
  try {
    Run();
  } catch (const Exception& e) {
    return e.Message();
  }
  return "";
}

}  // namespace

// A seek the system refuses raises with the file and the reason, whatever
// asked for it: a seek, the position, and the seek that gives back the bytes
// read ahead before a write. Before, the write went on at the end of the
// file (the bytes read ahead not given back) and answered success, and Seek
// and Position answered -1, which callers took for a place.
TEST(SysCalls, ASeekThatFailsRaisesNamingTheFile) {
  iotest::ScratchDir dir;
  const std::string name = Canonical(dir.path()) + "/data.bin";
  struct TCase {
    const char* What;
    std::function<void(TFileStream&)> Run;
  } cases[] = {
      {"seek", [](TFileStream& s) { s.Seek(3, soBeginning); }},
      {"seek from the end", [](TFileStream& s) { s.Seek(-2, soEnd); }},
      {"position", [](TFileStream& s) { s.Position(); }},
      {"write after a read ahead",
       [](TFileStream& s) {
         char two[2];
         s.ReadBuffer(two, 2);  // the stream has read the whole file ahead
         s.WriteBuffer("AB", 2);
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    iotest::WriteText(name, "0123456789");
    std::string message;
    int32_t failed = 0;
    {
      TFileStream s(name, fmOpenReadWrite);
      // Every seek of the file fails from the first on.
      TCallFault fault(name, {fcSeek}, 0, EINVAL, false);
      message = Raised([&] { c.Run(s); });
      failed = TCallFault::Failed();
    }
    EXPECT_GE(failed, 1);
    EXPECT_EQ(message, "Cannot seek in file \"" + name + "\". Invalid argument");
    EXPECT_EQ(iotest::ReadText(name), "0123456789");
  }
}

// A pipe has no place: Seek and Position answer -1 there, as before.
TEST(SysCalls, APipeHasNoPosition) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  {
    THandleStream s(fds[0]);
    EXPECT_EQ(s.Position(), -1);
    EXPECT_EQ(s.Seek(0, soBeginning), -1);
  }
  ::close(fds[0]);
  ::close(fds[1]);
}

// An open a signal interrupts is made again, by every opener (the
// temporary files, the copy, the file streams); the interruption is no
// failure. Before, a temporary file and a copy failed with "Interrupted
// system call".
TEST(SysCalls, AnInterruptedOpenIsMadeAgain) {
  iotest::ScratchDir dir;
  const std::string folder = Canonical(dir.path());
  iotest::WriteText(folder + "/from.txt", "bytes");
  struct TCase {
    const char* What;
    std::function<bool()> Run;
  } cases[] = {
      {"temporary file",
       [&] {
         const int fd = CreateTemporaryFile(folder, "t");
         if (fd >= 0) ::close(fd);
         return fd >= 0;
       }},
      {"temporary file by name",
       [&] {
         const int fd = detail::CreateTemporaryFileByName(folder, "t", nullptr);
         if (fd >= 0) ::close(fd);
         return fd >= 0;
       }},
      {"copy", [&] { return CopyFile(folder + "/from.txt", folder + "/to.txt", false); }},
      {"copy that must not replace",
       [&] {
         std::filesystem::remove(folder + "/new.txt");
         return CopyFile(folder + "/from.txt", folder + "/new.txt", true);
       }},
      {"file stream",
       [&] {
         TFileStream s(folder + "/from.txt", fmOpenRead);
         return s.Size() == 5;
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    bool ok = false;
    int32_t failed = 0;
    {
      TCallFault fault(folder, {fcOpen}, 0, EINTR);
      ok = c.Run();
      failed = TCallFault::Failed();
    }
    EXPECT_EQ(failed, 1) << "the fault did not fire";
    EXPECT_TRUE(ok) << CopyFileError();
  }
}

// A folder that cannot be read raises with its name and the reason; a
// folder that is not there lists nothing. Before, both listed nothing, so a
// failing disk showed as an empty folder.
TEST(SysCalls, AFolderThatCannotBeReadIsNoEmptyFolder) {
  iotest::ScratchDir dir;
  const std::string folder = Canonical(dir.path());
  iotest::WriteText(folder + "/a.jpg", "x");
  for (const int err : {EIO, ENOMEM, EACCES}) {
    SCOPED_TRACE(err);
    TCallFault fault(folder, {fcFolder}, 0, err);
    const std::string message = Raised([&] { ListFolder(folder, "*", faAnyFile); });
    EXPECT_EQ(message, "Cannot read folder \"" + folder + "\". " + SysErrorMessage(err));
    EXPECT_EQ(TCallFault::Failed(), 1);
  }
  {
    // An interruption is no failure.
    TCallFault fault(folder, {fcFolder}, 0, EINTR);
    EXPECT_EQ(ListFolderNames(folder), std::vector<std::string>{"a.jpg"});
    EXPECT_EQ(TCallFault::Failed(), 1);
  }
  EXPECT_TRUE(ListFolder(folder + "/missing").empty());
  EXPECT_TRUE(ListFolder(folder + "/a.jpg").empty());
}

// The wrappers go on after short transfers and read every result.
TEST(SysCalls, WholeTransfersAndTheirFailures) {
  iotest::ScratchDir dir;
  const std::string name = Canonical(dir.path()) + "/w.bin";
  const int fd = sys::Open(name, O_RDWR | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  const std::string data(300000, 'q');
  EXPECT_EQ(sys::WriteAll(fd, data.data(), static_cast<int64_t>(data.size())), static_cast<int64_t>(data.size()));
  EXPECT_EQ(sys::SeekOrRaise(fd, 0, SEEK_SET, name), 0);
  std::string back(data.size() + 10, '\0');
  EXPECT_EQ(sys::ReadFull(fd, back.data(), static_cast<int64_t>(back.size())), static_cast<int64_t>(data.size()));
  EXPECT_EQ(Raised([&] { sys::SeekOrRaise(fd, -1, SEEK_SET, name); }),
            "Cannot seek in file \"" + name + "\". Invalid argument");
  {
    TCallFault fault(name, {fcWrite}, 0, ENOSPC);
    EXPECT_EQ(Raised([&] { sys::WriteAllOrRaise(fd, "x", 1, name); }),
              "Cannot write file \"" + name + "\". No space left on device");
  }
  EXPECT_EQ(sys::Close(fd), 0);
  EXPECT_EQ(Raised([&] { sys::OpenOrRaise(name + ".none", O_RDONLY); }),
            "Cannot open file \"" + name + ".none\". No such file or directory");
}
