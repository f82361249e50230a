/*
 * Turns stat, access, realpath and getcwd into answers that keep "not there" apart from "cannot
 * tell". QueryFileStatus and QueryWriteAccess report through 1, 0 or -1 and leave errno to the
 * caller. QueryFileKind and QueryFileSize go through QueryFile, which raises for the -1, and the
 * yes/no questions only compare the kind found. The sys functions at the end change an open
 * descriptor and raise nothing.
 */
#include "platform/core/filequeries.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "platform/core/exceptions.h"
#include "platform/core/files.h"
#include "platform/core/syscalls.h"

namespace plat {

namespace {

[[noreturn]] void RaiseQueryError(const std::string& Name, int Err) {
  throw EInOutError(FileQueryErrorText(Name, Err));
}

}  // namespace

std::string FileQueryErrorText(const std::string& Name, int Err) {
  if (Err == kENotRegularFile)
    return "Cannot read the attributes of \"" + ExpandFileName(Name) + "\". " + kNotRegularFileText;
  return FileQueryError(Name, Err);
}

int QueryFileStatus(const std::string& Name, struct stat& St, bool FollowLinks) {
  if (Name.empty()) {
    // No system call runs for an empty name, so errno is set by hand to match the 0.
    errno = ENOENT;
    return 0;
  }
  int r;
  do {
    r = FollowLinks ? ::stat(Name.c_str(), &St) : ::lstat(Name.c_str(), &St);
  } while (r != 0 && errno == EINTR);
  if (r == 0) return 1;
  // For "a.txt/b", where a.txt is a regular file, stat fails with ENOTDIR and the answer is 0;
  // EACCES on a parent folder gives -1.
  return IsNotThereError(errno) ? 0 : -1;
}

int QueryWriteAccess(const std::string& Name) {
  int r;
  do {
    r = ::access(Name.c_str(), W_OK);
  } while (r != 0 && errno == EINTR);
  if (r == 0) return 1;
  return errno == EACCES || errno == EPERM || errno == EROFS ? 0 : -1;
}

TFileKind QueryFileKind(const std::string& Name) {
  struct stat st {};
  // Must come before the mode tests: st holds nothing useful when the name is not there.
  if (!QueryFile(Name, st)) return TFileKind::Missing;
  if (S_ISREG(st.st_mode)) return TFileKind::Regular;
  if (S_ISDIR(st.st_mode)) return TFileKind::Folder;
  return TFileKind::Other;
}

bool QueryPathExists(const std::string& Name) { return QueryFileKind(Name) != TFileKind::Missing; }

bool QueryRegularFile(const std::string& Name) { return QueryFileKind(Name) == TFileKind::Regular; }

bool QueryFolder(const std::string& Name) { return QueryFileKind(Name) == TFileKind::Folder; }

int64_t QueryFileSize(const std::string& Name) {
  struct stat st {};
  if (!QueryFile(Name, st)) return -1;
  // Raised rather than returned, because -1 already means that the name is not there.
  if (!S_ISREG(st.st_mode)) RaiseQueryError(Name, kENotRegularFile);
  return static_cast<int64_t>(st.st_size);
}

std::optional<std::string> QueryRealPath(const std::string& Name) {
  if (Name.empty()) return std::nullopt;
  // realpath allocates its result with malloc when given a null buffer, so it is released with
  // free, even if building the string throws.
  std::unique_ptr<char, decltype(&::free)> real(nullptr, &::free);
  do {
    real.reset(::realpath(Name.c_str(), nullptr));
  } while (!real && errno == EINTR);
  if (real) return std::string(real.get());
  if (IsNotThereError(errno)) return std::nullopt;
  RaiseQueryError(Name, errno);
}

std::string QueryCurrentFolder() {
  std::unique_ptr<char, decltype(&::free)> cwd(nullptr, &::free);
  do {
    // With a null buffer and size 0, glibc allocates as much as the path needs, so no length limit
    // is chosen here.
    cwd.reset(::getcwd(nullptr, 0));
  } while (!cwd && errno == EINTR);
  if (!cwd) throw EInOutError("Cannot read the current folder. " + SysErrorMessage(errno));
  return std::string(cwd.get());
}

namespace sys {

int SetDescriptorMode(int Fd, mode_t Mode) {
  int r;
  do {
    r = ::fchmod(Fd, Mode);
  } while (r != 0 && errno == EINTR);
  return r;
}

int SetDescriptorTimes(int Fd, const struct timespec Times[2]) {
  int r;
  do {
    r = ::futimens(Fd, Times);
  } while (r != 0 && errno == EINTR);
  return r;
}

}  // namespace sys

}  // namespace plat
