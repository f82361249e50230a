// The file system's questions answer yes, no (the name is not there), or
// raise naming the file and the system's reason: a question the system
// cannot answer (a loop of links, a name too long) is never taken for "no".
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/core/exceptions.h"
#include "platform/core/filequeries.h"
#include "platform/core/sysutils.h"
#include "tests/support/externaltools.h"

using namespace plat;

namespace {

// The message of the EInOutError Run raised ("" for none).
std::string QueryRaised(const std::function<void()>& Run) {
  // An empty return means nothing was raised. An exception of another type isn't caught here, so
  // it escapes Run and fails the test.
  try {
    Run();
  } catch (const EInOutError& e) {
    return e.Message();
  }
  return "";
}

TEST(FileQueries, AnswerYesNoOrRaiseWithTheReason) {
  testsupport::TempDir dir;
  const std::string file = (dir.Path() / "photo.jpg").string();
  const std::string folder = dir.Path().string();
  const std::string loop = (dir.Path() / "loop").string();
  // One path component of 300 bytes is over the usual Linux limit of 255, so the system refuses
  // the lookup itself instead of finding nothing.
  const std::string tooLong = (dir.Path() / std::string(300, 'n')).string();
  { std::FILE* f = std::fopen(file.c_str(), "wb"); ASSERT_NE(f, nullptr); std::fputs("12345", f); std::fclose(f); }
  // The link's target is its own name, read relative to its folder, so resolving it never ends and
  // the system gives up with ELOOP.
  ASSERT_EQ(::symlink("loop", loop.c_str()), 0);
  ASSERT_EQ(::symlink("missing", (dir.Path() / "dangling").string().c_str()), 0);

  const struct {
    std::string Name;
    TFileKind Kind;  // what the name is; Missing with Why: the system cannot tell
    const char* Why;
  } cases[] = {
      {file, TFileKind::Regular, nullptr},
      {folder, TFileKind::Folder, nullptr},
      {"/dev/null", TFileKind::Other, nullptr},
      {(dir.Path() / "absent").string(), TFileKind::Missing, nullptr},
      {file + "/below", TFileKind::Missing, nullptr},  // ENOTDIR: a file is no folder
      {(dir.Path() / "dangling").string(), TFileKind::Missing, nullptr},
      {"", TFileKind::Missing, nullptr},
      {loop, TFileKind::Missing, "Too many levels of symbolic links"},
      {tooLong, TFileKind::Missing, "File name too long"},
  };
  for (const auto& c : cases) {
    // The trace is cut to 80 characters because the too-long name would flood each failure report.
    SCOPED_TRACE(c.Name.substr(0, 80));
    if (c.Why != nullptr) {
      // Every question is asked separately, so one that answers "missing" instead of raising is
      // caught by itself.
      for (const auto& ask : std::initializer_list<std::function<void()>>{
               [&] { QueryFileKind(c.Name); }, [&] { QueryPathExists(c.Name); }, [&] { QueryRegularFile(c.Name); },
               [&] { QueryFolder(c.Name); }, [&] { QueryFileSize(c.Name); }, [&] { QueryRealPath(c.Name); }}) {
        const std::string message = QueryRaised(ask);
        EXPECT_NE(message.find(c.Why), std::string::npos) << message;
        // Only the last 20 characters are looked for, which for the long name is twenty times "n".
        // A name in a row with Why must have at least 20 characters, or the unsigned subtraction
        // wraps and substr throws.
        EXPECT_NE(message.find(c.Name.substr(c.Name.size() - 20)), std::string::npos) << message;
      }
      struct stat st {};
      // Cleared first, so a nonzero value afterwards comes from this call and not from an earlier
      // failure.
      errno = 0;
      EXPECT_EQ(QueryFileStatus(c.Name, st), -1);
      EXPECT_NE(errno, 0);
      continue;
    }
    EXPECT_EQ(QueryFileKind(c.Name), c.Kind);
    EXPECT_EQ(QueryPathExists(c.Name), c.Kind != TFileKind::Missing);
    EXPECT_EQ(QueryRegularFile(c.Name), c.Kind == TFileKind::Regular);
    EXPECT_EQ(QueryFolder(c.Name), c.Kind == TFileKind::Folder);
    EXPECT_EQ(QueryRealPath(c.Name).has_value(), c.Kind != TFileKind::Missing);
    if (c.Kind == TFileKind::Regular) {
      EXPECT_EQ(QueryFileSize(c.Name), 5);
    } else if (c.Kind == TFileKind::Missing) {
      EXPECT_EQ(QueryFileSize(c.Name), -1);
    } else {
      // The folder and /dev/null end up here: they exist, so -1 would wrongly say "missing", and
      // the size question raises instead.
      EXPECT_NE(QueryRaised([&] { QueryFileSize(c.Name); }).find("It is not a regular file"), std::string::npos);
    }
  }
  EXPECT_EQ(QueryRealPath(folder + "/./photo.jpg"), std::filesystem::canonical(file).string());
}

TEST(FileQueries, CurrentFolderAndDescriptorAttributes) {
  testsupport::TempDir dir;
  const auto saved = std::filesystem::current_path();
  // The current folder belongs to the whole process. The check before the restore is an EXPECT,
  // which carries on after a failure, so the old folder is put back either way.
  std::filesystem::current_path(dir.Path());
  EXPECT_EQ(QueryCurrentFolder(), std::filesystem::canonical(dir.Path()).string());
  std::filesystem::current_path(saved);

  const std::string name = (dir.Path() / "f").string();
  const int fd = ::open(name.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(sys::SetDescriptorMode(fd, 0640), 0);
  // The first entry is the access time, the second the modification time. They differ so that
  // swapping them would give 1000 at the check below.
  const struct timespec times[2] = {{1000, 0}, {2000, 0}};
  EXPECT_EQ(sys::SetDescriptorTimes(fd, times), 0);
  ::close(fd);
  struct stat st {};
  // The file is asked for by name after the close, and 1 means found, against -1 for a question
  // that failed.
  ASSERT_EQ(QueryFileStatus(name, st), 1);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(st.st_mtim.tv_sec, 2000);
  EXPECT_EQ(sys::SetDescriptorMode(-1, 0600), -1);
  EXPECT_EQ(errno, EBADF);
}

}  // namespace
