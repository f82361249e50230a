#include "platform/core/syscalls.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/core/exceptions.h"
#include "platform/core/files.h"

namespace plat::sys {

namespace {

// Larger transfers go in pieces of this size (what Linux moves at most in
// one call is a little below 2 GiB).
constexpr int64_t kMaxChunk = int64_t(1) << 30;

// The failure a test's FileCallFaultHook asks for (0: none).
int Fault(TFileCall Call, const char* Path, int64_t Bytes) {
  return FileCallFaultHook.Installed() != nullptr ? FileCallFaultHook.Call(Call, Path, Bytes) : 0;
}

int FaultOnDescriptor(TFileCall Call, int Fd, int64_t Bytes) {
  return FileCallFaultHook.Installed() != nullptr ? FileCallFaultHook.Call(Call, PathOfDescriptor(Fd).c_str(), Bytes)
                                                  : 0;
}

// The name a message gives a descriptor's file: the one the caller knows,
// else the system's.
std::string NameFor(int Fd, const std::string& Name) { return Name.empty() ? PathOfDescriptor(Fd) : Name; }

// Open with the fault hook asked first (each try: an interrupted open the
// hook makes is retried as the system's is); Path is what the hook is told.
int OpenChecked(const std::string& Path, const char* Name, int Flags, mode_t Mode) {
  int fd;
  do {
    if (const int err = Fault(fcOpen, Path.c_str(), 0)) {
      errno = err;
      fd = -1;
    } else {
      fd = ::open(Name, Flags | O_CLOEXEC, Mode);
    }
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

}  // namespace plat::sys

namespace plat {

ssize_t ReadDescriptor(int Fd, void* Buffer, size_t Count) {
  if (FileReadFaultHook.Installed() != nullptr) {
    const int64_t allowed = FileReadFaultHook.Call(PathOfDescriptor(Fd).c_str(), static_cast<int64_t>(Count));
    if (allowed < 0) {
      errno = static_cast<int>(-allowed);
      return -1;
    }
    if (allowed < static_cast<int64_t>(Count)) Count = static_cast<size_t>(allowed);
    if (Count == 0) return 0;
  }
  return ::read(Fd, Buffer, Count);
}

}  // namespace plat

namespace plat::sys {

std::string FileErrorText(const char* Pattern, const std::string& Name, int Err) {
  std::string out;
  int n = 0;
  for (const char* p = Pattern; *p; ++p) {
    if (p[0] == '%' && p[1] == 's') {
      out += n++ == 0 ? (Name.empty() ? Name : ExpandFileName(Name)) : SysErrorMessage(Err);
      ++p;
    } else {
      out += *p;
    }
  }
  return out;
}

int Open(const std::string& Name, int Flags, mode_t Mode) { return OpenChecked(Name, Name.c_str(), Flags, Mode); }

int OpenUnnamed(const std::string& Folder, int Flags, mode_t Mode) {
  return OpenChecked(IncludeTrailingPathDelimiter(Folder), Folder.c_str(), Flags | O_TMPFILE, Mode);
}

int OpenOrRaise(const std::string& Name, int Flags, mode_t Mode) {
  const int fd = Open(Name, Flags, Mode);
  if (fd < 0) throw EFOpenError(FileErrorText(msg::FOpenError, Name, errno));
  return fd;
}

int OpenUniqueName(std::string& Template, int Flags) {
  const std::string pattern = Template;
  int fd;
  do {
    Template = pattern;
    if (const int err = Fault(fcOpen, pattern.c_str(), 0)) {
      errno = err;
      fd = -1;
    } else {
      fd = ::mkostemp(Template.data(), Flags | O_CLOEXEC);
    }
  } while (fd < 0 && errno == EINTR);
  return fd;
}

ssize_t ReadSome(int Fd, void* Buffer, size_t Count) {
  ssize_t n;
  do {
    n = ReadDescriptor(Fd, Buffer, Count);
  } while (n < 0 && errno == EINTR);
  return n;
}

int64_t ReadFull(int Fd, void* Buffer, int64_t Count) {
  auto* p = static_cast<uint8_t*>(Buffer);
  int64_t done = 0;
  while (done < Count) {
    const ssize_t n = ReadSome(Fd, p + done, static_cast<size_t>(std::min(Count - done, kMaxChunk)));
    if (n < 0) return -1;
    if (n == 0) break;
    done += n;
  }
  return done;
}

ssize_t WriteSome(int Fd, const void* Data, size_t Count) {
  ssize_t n;
  do {
    if (const int err = FaultOnDescriptor(fcWrite, Fd, static_cast<int64_t>(Count))) {
      errno = err;
      n = -1;
    } else {
      n = ::write(Fd, Data, Count);
    }
  } while (n < 0 && errno == EINTR);
  return n;
}

int64_t WriteAll(int Fd, const void* Data, int64_t Count) {
  const auto* p = static_cast<const uint8_t*>(Data);
  int64_t done = 0;
  while (done < Count) {
    const ssize_t n = WriteSome(Fd, p + done, static_cast<size_t>(std::min(Count - done, kMaxChunk)));
    if (n < 0) break;
    if (n == 0) {
      // write(2) answering 0 for bytes it could not place means no room.
      errno = ENOSPC;
      break;
    }
    done += n;
  }
  return done;
}

void WriteAllOrRaise(int Fd, const void* Data, int64_t Count, const std::string& Name) {
  if (WriteAll(Fd, Data, Count) != Count) {
    const int err = errno;
    throw EWriteError(FileErrorText("Cannot write file \"%s\". %s", NameFor(Fd, Name), err));
  }
}

off_t Seek(int Fd, off_t Offset, int Whence) {
  if (const int err = FaultOnDescriptor(fcSeek, Fd, Offset)) {
    errno = err;
    return -1;
  }
  return ::lseek(Fd, Offset, Whence);
}

off_t SeekOrRaise(int Fd, off_t Offset, int Whence, const std::string& Name) {
  const off_t at = Seek(Fd, Offset, Whence);
  if (at < 0) {
    const int err = errno;
    throw EStreamError(FileErrorText("Cannot seek in file \"%s\". %s", NameFor(Fd, Name), err));
  }
  return at;
}

int Sync(int Fd) {
  int r;
  do {
    r = ::fsync(Fd);
  } while (r != 0 && errno == EINTR);
  return r;
}

int Close(int Fd) {
  const int r = ::close(Fd);
  // Linux frees the descriptor before a signal can interrupt the close: an
  // interrupted close has closed it, and closing again could close another
  // thread's new descriptor.
  if (r != 0 && errno == EINTR) return 0;
  return r;
}

int Truncate(int Fd, int64_t Size) {
  int r;
  do {
    r = ::ftruncate(Fd, static_cast<off_t>(Size));
  } while (r != 0 && errno == EINTR);
  return r;
}

int Allocate(int Fd, int64_t Size) {
  int r;
  do {
    r = ::posix_fallocate(Fd, 0, static_cast<off_t>(Size));
  } while (r == EINTR);
  return r;
}

int Rename(const std::string& From, const std::string& To) { return ::rename(From.c_str(), To.c_str()); }

int RenameNoReplace(const std::string& From, const std::string& To) {
  return ::renameat2(AT_FDCWD, From.c_str(), AT_FDCWD, To.c_str(), RENAME_NOREPLACE);
}

int Link(const std::string& From, const std::string& To) { return ::link(From.c_str(), To.c_str()); }

int Unlink(const std::string& Name) { return ::unlink(Name.c_str()); }

DIR* OpenFolder(const std::string& Name) {
  const std::string path = IncludeTrailingPathDelimiter(Name);
  DIR* d;
  do {
    if (const int err = Fault(fcFolder, path.c_str(), 0)) {
      errno = err;
      d = nullptr;
    } else {
      d = ::opendir(Name.c_str());
    }
  } while (d == nullptr && errno == EINTR);
  return d;
}

int NextFolderEntry(DIR* Folder, dirent*& Entry) {
  // readdir tells its end from a failure only by errno.
  errno = 0;
  Entry = ::readdir(Folder);
  return Entry == nullptr ? errno : 0;
}

void CloseFolder(DIR* Folder) {
  if (Folder != nullptr) ::closedir(Folder);
}

}  // namespace plat::sys
