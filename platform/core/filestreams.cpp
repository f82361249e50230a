#include "platform/core/filestreams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>

#include "platform/core/exceptions.h"
#include "platform/core/filequeries.h"
#include "platform/core/files.h"
#include "platform/core/syscalls.h"

namespace plat {

namespace {

// The two-argument messages: "%s" for the name, then "%s" for the reason.
std::string Fmt2(const char* pattern, const std::string& a, const std::string& b) {
  std::string out;
  int n = 0;
  for (const char* p = pattern; *p; ++p) {
    if (p[0] == '%' && p[1] == 's') {
      out += n++ == 0 ? a : b;
      ++p;
    } else {
      out += *p;
    }
  }
  return out;
}

constexpr const char* kWriteFileError = "Cannot write file \"%s\". %s";
constexpr const char* kReadFileError = "Cannot read file \"%s\". %s";
constexpr const char* kSeekFileError = "Cannot seek in file \"%s\". %s";
constexpr int64_t kMaxChunk = int64_t(1) << 30;
// The buffer of the streams that own their descriptor: small reads and
// writes (a parameter file's fields) cost one system call a block.
constexpr int64_t kBufferSize = 64 * 1024;

uint32_t RandomName() {
  static thread_local std::mt19937 gen{std::random_device{}()};
  return gen() % 0x7FFFFFFFu;
}

// Whether the link At (whose status is Link) may be followed: the rule the
// kernel applies when it resolves a name (fs.protected_symlinks). A link in
// a sticky folder that everyone may write is followed only when it belongs
// to this process's user or to the folder's owner; any other user could
// have planted it there to turn a save onto a file of ours. The kernel
// never sees these links (the save resolves them itself), so the rule is
// applied here.
bool MayFollowLink(const std::string& At, const struct stat& Link) {
  if (Link.st_uid == ::geteuid()) return true;
  const std::string dir = std::filesystem::path(At).parent_path().string();
  struct stat folder {};
  if (QueryFileStatus(dir.empty() ? "." : dir, folder) != 1) return false;
  const bool shared = (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0;
  return !shared || Link.st_uid == folder.st_uid;
}

// The file a chain of symbolic links starting at Name ends at (Name itself
// when it is no link), also when that file does not exist yet. False, with
// Err set, for a chain that never ends, a link that cannot be read, or one
// another user planted in a shared folder (EACCES, see MayFollowLink).
bool FollowLinks(const std::string& Name, std::string& Target, int& Err) {
  std::string at = Name;
  for (int hops = 0; hops <= 40; ++hops) {
    struct stat lst {};
    const int there = QueryFileStatus(at, lst, false);
    if (there != 1) {
      // Nothing there: the file to make. A name that cannot be asked about
      // may be a link, which a new file would replace.
      if (there < 0) {
        Err = errno;
        return false;
      }
      Target = at;
      return true;
    }
    if (!S_ISLNK(lst.st_mode)) {
      Target = at;
      return true;
    }
    if (!MayFollowLink(at, lst)) {
      Err = EACCES;
      return false;
    }
    std::string link(4096, '\0');
    const ssize_t n = ::readlink(at.c_str(), link.data(), link.size());
    if (n <= 0 || static_cast<size_t>(n) >= link.size()) {
      Err = n < 0 ? errno : ENAMETOOLONG;
      return false;
    }
    link.resize(static_cast<size_t>(n));
    if (link.front() != '/') {
      // Relative to the folder the link is in.
      const std::string dir = std::filesystem::path(at).parent_path().string();
      if (!dir.empty()) link = dir + "/" + link;
    }
    at = link;
  }
  Err = ELOOP;
  return false;
}

}  // namespace

// THandleStream ---------------------------------------------------------------

int64_t THandleStream::Read(void* Buffer, int64_t Count) {
  if (Count <= 0) return 0;
  if (fWhole < 0) {
    struct stat st {};
    fWhole = ::fstat(fHandle, &st) == 0 && S_ISREG(st.st_mode) ? 1 : 0;
  }
  // A pipe or a device is read as it comes, never ahead.
  if (!fBuf || fWhole != 1) return ReadDirect(Buffer, Count);
  // Written bytes the system refused are not in the file: what a read would
  // give in their place is not what was written, so the read raises the
  // write's error (a writer reading back its own bytes learns why they are
  // missing). The refusal stays kept for the writes.
  if (!Flush()) throw EWriteError(WriteErrorText(fLostWrite));
  auto* p = static_cast<uint8_t*>(Buffer);
  int64_t done = 0;
  while (done < Count) {
    if (fBufPos < fBufLen) {
      const int64_t n = std::min(fBufLen - fBufPos, Count - done);
      std::memcpy(p + done, fBuf.get() + fBufPos, static_cast<size_t>(n));
      fBufPos += n;
      done += n;
      continue;
    }
    fBufPos = fBufLen = 0;
    // A large read goes to the caller's memory at once.
    if (Count - done >= kBufferSize) return done + ReadDirect(p + done, Count - done);
    fBufLen = ReadDirect(fBuf.get(), kBufferSize);
    if (fBufLen == 0) break;  // the end of the file
  }
  return done;
}

int64_t THandleStream::ReadDirect(void* Buffer, int64_t Count) {
  auto* p = static_cast<uint8_t*>(Buffer);
  int64_t done = 0;
  while (done < Count) {
    const auto chunk = static_cast<size_t>(std::min(Count - done, kMaxChunk));
    const ssize_t n = sys::ReadSome(fHandle, p + done, chunk);
    if (n < 0) {
      // A stream opened only to be written reads nothing; any other bad
      // descriptor (closed, never open) is an error like the rest.
      if (errno == EBADF) {
        const int flags = ::fcntl(fHandle, F_GETFL);
        if (flags >= 0 && (flags & O_ACCMODE) == O_WRONLY) break;
        errno = EBADF;
      }
      std::string text = ReadErrorText(errno);
      if (fReadFailure.empty()) fReadFailure = text;
      throw EReadError(text);
    }
    if (n == 0) break;  // the end of the file
    done += n;
    // A pipe or a device: what one read(2) had. A file: on to Count.
    if (fWhole == 0 && static_cast<size_t>(n) < chunk) break;
  }
  return done;
}

std::string THandleStream::ReadErrorText(int Err) const {
  const std::string path = PathOfDescriptor(fHandle);
  if (path.empty()) return std::string(msg::ReadError) + ". " + SysErrorMessage(Err);
  return Fmt2(kReadFileError, path, SysErrorMessage(Err));
}

int64_t THandleStream::Write(const void* Buffer, int64_t Count) {
  if (Count <= 0) return 0;
  if (!fBuf) return WriteDirect(Buffer, Count);
  if (fLostWrite != 0) {
    // A buffered write the system refused: nothing more is written.
    fWriteErrno = fLostWrite;
    return 0;
  }
  if (!fDirty) SyncDescriptor();  // gives back the bytes read ahead
  if (!fWriteBehind) return WriteDirect(Buffer, Count);
  if (fBufLen + Count > kBufferSize && !Flush()) return 0;
  if (Count >= kBufferSize) return WriteDirect(Buffer, Count);
  std::memcpy(fBuf.get() + fBufLen, Buffer, static_cast<size_t>(Count));
  fBufLen += Count;
  fDirty = true;
  return Count;
}

int64_t THandleStream::WriteDirect(const void* Buffer, int64_t Count) {
  auto* p = static_cast<const uint8_t*>(Buffer);
  int64_t done = 0;
  while (done < Count) {
    size_t chunk = static_cast<size_t>(std::min(Count - done, kMaxChunk));
    ssize_t n = sys::WriteSome(fHandle, p + done, chunk);
    if (n <= 0) {
      // write(2) answering 0 for a byte it could not place means no room.
      fWriteErrno = n < 0 ? errno : ENOSPC;
      break;
    }
    done += n;
  }
  return done;
}

void THandleStream::UseBuffer(bool WriteBehind) {
  try {
    fBuf = std::make_unique<uint8_t[]>(static_cast<size_t>(kBufferSize));
  } catch (...) {
    if (fHandle >= 0) sys::Close(fHandle);
    fHandle = -1;
    throw;
  }
  fWriteBehind = WriteBehind;
}

bool THandleStream::Flush() {
  if (!fDirty) return fLostWrite == 0;
  const int64_t n = WriteDirect(fBuf.get(), fBufLen);
  const bool ok = n == fBufLen;
  if (!ok) fLostWrite = fWriteErrno != 0 ? fWriteErrno : EIO;
  fDirty = false;
  fBufPos = fBufLen = 0;
  return ok;
}

void THandleStream::SyncDescriptor() {
  if (fDirty) {
    Flush();
  } else if (fBufPos < fBufLen) {
    const int64_t back = fBufPos - fBufLen;
    fBufPos = fBufLen = 0;
    SeekDescriptor(back, SEEK_CUR);
  }
  fBufPos = fBufLen = 0;
}

int64_t THandleStream::SeekDescriptor(int64_t Offset, int Whence) {
  const off_t at = sys::Seek(fHandle, static_cast<off_t>(Offset), Whence);
  if (at >= 0) return static_cast<int64_t>(at);
  if (errno == ESPIPE) return -1;
  // Kept as a read's failure is: a caller whose guard swallowed the seek
  // (a destructor putting a position back) still learns of it.
  std::string text = SeekErrorText(errno);
  if (fReadFailure.empty()) fReadFailure = text;
  throw EStreamError(text);
}

std::string THandleStream::SeekErrorText(int Err) const {
  const std::string path = PathOfDescriptor(fHandle);
  if (path.empty()) return "Stream seek error. " + SysErrorMessage(Err);
  return Fmt2(kSeekFileError, path, SysErrorMessage(Err));
}

int THandleStream::Handle() {
  SyncDescriptor();
  return fHandle;
}

void THandleStream::RaiseWriteError() { throw EWriteError(WriteErrorText(fWriteErrno != 0 ? fWriteErrno : EIO)); }

std::string THandleStream::WriteErrorText(int Err) const {
  return std::string(msg::WriteError) + ". " + SysErrorMessage(Err);
}

int64_t THandleStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  if (fBuf && (fDirty || fBufLen > 0)) {
    if (Origin == soCurrent && Offset == 0) return Position();
    // A place inside the block read ahead: no system call moves.
    if (!fDirty && Origin != soEnd) {
      const int64_t end = SeekDescriptor(0, SEEK_CUR);
      const int64_t start = end - fBufLen;
      const int64_t target = Origin == soBeginning ? Offset : start + fBufPos + Offset;
      if (end >= 0 && target >= start && target <= end) {
        fBufPos = target - start;
        return target;
      }
    }
    SyncDescriptor();
  }
  int whence = Origin == soBeginning ? SEEK_SET : Origin == soCurrent ? SEEK_CUR : SEEK_END;
  return SeekDescriptor(Offset, whence);
}

int64_t THandleStream::Position() {
  const int64_t at = SeekDescriptor(0, SEEK_CUR);
  if (at < 0) return -1;
  return at + (fDirty ? fBufLen : fBufPos - fBufLen);
}

int64_t THandleStream::Size() {
  struct stat st {};
  if (::fstat(fHandle, &st) == 0 && S_ISREG(st.st_mode))
    return fDirty ? std::max<int64_t>(st.st_size, Position()) : static_cast<int64_t>(st.st_size);
  return TStream::Size();
}

void THandleStream::SetSize(int64_t NewSize) {
  if (NewSize < 0) throw EStreamError("Unable to set the stream size. " + SysErrorMessage(EINVAL));
  SyncDescriptor();
  int r;
  if (const int err = FileCallFaultHook.Installed() != nullptr
                          ? FileCallFaultHook.Call(fcTruncate, PathOfDescriptor(fHandle).c_str(), NewSize)
                          : 0) {
    errno = err;
    r = -1;
  } else {
    r = sys::Truncate(fHandle, NewSize);
  }
  // A size change is a write: its message names the file as a write's does.
  if (r != 0) throw EStreamError(WriteErrorText(errno));
  if (Position() > NewSize) Seek(0, soEnd);
}

// TFileStream -----------------------------------------------------------------

TFileStream::TFileStream(const std::string& AFileName, uint16_t Mode, mode_t Rights)
    : THandleStream(-1), fFileName(AFileName) {
  const int share = Mode & 0xF0;
  if ((Mode & fmCreate) == fmCreate) {
    int flags = O_RDWR | O_CREAT | O_CLOEXEC | ((Mode & fmExclusive) ? O_EXCL : O_TRUNC);
    if (share > fmShareDenyNone) {
      errno = EINVAL;
    } else {
      fHandle = sys::Open(AFileName, flags, Rights);
    }
    if (fHandle < 0) throw EFCreateError(Fmt2(msg::FCreateError, ExpandFileName(AFileName), SysErrorMessage(errno)));
    UseBuffer(false);
    return;
  }
  const int access = Mode & 3;
  if (access > fmOpenReadWrite || share > fmShareDenyNone) {
    // Refused without asking the system: these are not modes at all.
    errno = EINVAL;
  } else {
    const int flags = access == fmOpenWrite ? O_WRONLY : access == fmOpenReadWrite ? O_RDWR : O_RDONLY;
    fHandle = OpenWithoutWaiting(AFileName, flags, 0, access != fmOpenWrite);
  }
  if (fHandle < 0)
    throw EFOpenError(Fmt2(msg::FOpenError, ExpandFileName(AFileName),
                           errno == kENotRegularFile ? std::string(kNotRegularFileText) : SysErrorMessage(errno)));
  UseBuffer(false);
}

TFileStream::~TFileStream() {
  if (fHandle >= 0) sys::Close(fHandle);
}

std::string TFileStream::WriteErrorText(int Err) const {
  return Fmt2(kWriteFileError, ExpandFileName(fFileName), SysErrorMessage(Err));
}

std::string TFileStream::ReadErrorText(int Err) const { return FileReadError(fFileName, Err); }

std::string TFileStream::SeekErrorText(int Err) const { return FileSeekError(fFileName, Err); }

std::string FileSeekError(const std::string& FileName, int Err) {
  return Fmt2(kSeekFileError, ExpandFileName(FileName), SysErrorMessage(Err));
}

std::string FileReadError(const std::string& FileName, int Err) {
  return Fmt2(kReadFileError, ExpandFileName(FileName), SysErrorMessage(Err));
}

// TTemporaryFileStream --------------------------------------------------------

TTemporaryFileStream::TTemporaryFileStream(const std::string& Folder, const std::string& Prefix)
    : THandleStream(-1), fFolder(Folder.empty() ? GetTempPath() : Folder) {
  fHandle = CreateTemporaryFile(Folder, Prefix, &fName);
  if (fHandle < 0) throw EFCreateError(Fmt2(msg::FCreateError, ExpandFileName(fFolder), SysErrorMessage(errno)));
}

TTemporaryFileStream::~TTemporaryFileStream() {
  if (fHandle >= 0) sys::Close(fHandle);
}

std::string TTemporaryFileStream::WriteErrorText(int Err) const { return TemporaryFileWriteError(fFolder, Err); }

std::string TTemporaryFileStream::ReadErrorText(int Err) const { return TemporaryFileReadError(fFolder, Err); }

std::string TTemporaryFileStream::SeekErrorText(int Err) const { return TemporaryFileSeekError(fFolder, Err); }

std::string TemporaryFileSeekError(const std::string& Folder, int Err) {
  return "Cannot seek in a temporary file in \"" + ExpandFileName(Folder.empty() ? GetTempPath() : Folder) + "\". " +
         SysErrorMessage(Err);
}

std::string TemporaryFileReadError(const std::string& Folder, int Err) {
  return "Cannot read a temporary file in \"" + ExpandFileName(Folder.empty() ? GetTempPath() : Folder) + "\". " +
         SysErrorMessage(Err);
}

std::string TemporaryFileWriteError(const std::string& Folder, int Err) {
  return "Cannot write a temporary file in \"" + ExpandFileName(Folder.empty() ? GetTempPath() : Folder) + "\". " +
         SysErrorMessage(Err);
}

// TAtomicFileStream -----------------------------------------------------------

TAtomicFileStream::TAtomicFileStream(const std::string& AFileName) : THandleStream(-1), fFileName(AFileName) {
  namespace fs = std::filesystem;
  int err = 0;
  // Written through a link, to the file at the end of its chain (also one
  // that does not exist yet), so that the link stays a link.
  const bool followed = AFileName.empty() || FollowLinks(AFileName, fTarget, err);
  if (AFileName.empty()) fTarget.clear();
  struct stat old {};
  // A target that cannot be asked about is not taken for a new file: its
  // permissions would go unchecked and unkept.
  bool replacing = false;
  if (followed && !fTarget.empty() && ::stat(fTarget.c_str(), &old) == 0)
    replacing = true;
  else if (followed && !fTarget.empty() && errno != ENOENT && errno != ENOTDIR)
    err = errno;
  // What is replaced must be an ordinary file the process may write: a
  // device, a pipe or a socket (or a link to one) would be turned into a
  // regular file, and a read-only file is not to be written at all.
  const char* refusal = nullptr;
  if (!followed || err != 0) {
    // A chain of links that never ends, or a target the system cannot
    // tell about: there is no file to write.
  } else if (fTarget.empty() || fTarget.back() == '/') {
    err = EISDIR;
  } else if (replacing && S_ISDIR(old.st_mode)) {
    err = EISDIR;
  } else if (replacing && !S_ISREG(old.st_mode)) {
    refusal = "It is not a regular file";
  } else if (replacing && (old.st_mode & 0222) == 0) {
    refusal = "The file is read-only";
  } else if (const int may = replacing ? QueryWriteAccess(fTarget) : 1; may != 1) {
    // Only a refusal means the process may not write it; another failure
    // (a failing disk) is reported as what it is.
    if (may == 0)
      refusal = "The file is read-only";
    else
      err = errno;
  } else {
    fs::path target(fTarget);
    std::string dir = target.parent_path().string();
    if (!dir.empty()) dir += '/';
    std::string base = target.filename().string().substr(0, 200);
    for (int attempt = 0; attempt < 100; ++attempt) {
      char hex[16];
      std::snprintf(hex, sizeof hex, "%08X", RandomName());
      std::string name = dir + "." + base + "." + hex + ".tmp";
      // Made no more open than the file it replaces, before its mode is set.
      fHandle = sys::Open(name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, replacing ? (old.st_mode & 0666) : 0666);
      // Locked while it is written (a claim): what a writer that ended
      // leaves is told from another one's work (DeleteAbandonedFile).
      if (fHandle >= 0 && !LockNewClaim(fHandle, name)) {
        sys::Close(fHandle);
        fHandle = -1;
        err = EEXIST;
        continue;
      }
      if (fHandle >= 0) {
        fTempName = std::move(name);  // allocates nothing: the file is not left behind
        break;
      }
      err = errno;
      if (err != EEXIST && err != EINTR) break;
    }
    if (fHandle >= 0 && replacing) {
      // The replacement keeps the old file's owner and permissions (owner
      // first: a change of owner clears the set-user-ID bits). One it cannot
      // keep is no replacement: a private file would become readable by
      // others, or another's file the process's own. A file of another user
      // (or group) that the process may write but not give away is refused
      // with that reason, the old file kept as it is.
      struct stat made {};
      const bool sameOwner =
          ::fstat(fHandle, &made) == 0 && made.st_uid == old.st_uid && made.st_gid == old.st_gid;
      int kept = 0;
      if (!sameOwner && ::fchown(fHandle, old.st_uid, old.st_gid) != 0) {
        kept = errno;
        if (kept == EPERM) refusal = "Its owner could not be kept: the file belongs to another user or group";
      } else if (::fchmod(fHandle, old.st_mode & 07777) != 0) {
        kept = errno;
      }
      if (kept != 0) {
        err = kept;
        sys::Close(fHandle);
        fHandle = -1;
        sys::Unlink(fTempName);
        fTempName.clear();
      }
    }
  }
  if (refusal != nullptr) throw EFCreateError(Fmt2(msg::FCreateError, ExpandFileName(AFileName), refusal));
  if (fHandle < 0)
    throw EFCreateError(Fmt2(msg::FCreateError, ExpandFileName(AFileName), SysErrorMessage(err ? err : EEXIST)));
  try {
    UseBuffer(true);
  } catch (...) {
    // No destructor runs for a constructor that raises: the temporary file
    // goes here.
    Discard();
    throw;
  }
}

TAtomicFileStream::~TAtomicFileStream() {
  if (!fCommitted) Discard();
}

void TAtomicFileStream::Discard() {
  DropBuffer();
  if (fHandle >= 0) sys::Close(fHandle);
  fHandle = -1;
  if (!fTempName.empty() && !fCommitted) sys::Unlink(fTempName);
  fTempName.clear();
}

int64_t TAtomicFileStream::Write(const void* Buffer, int64_t Count) {
  const int64_t n = THandleStream::Write(Buffer, Count);
  if (n < Count && Count > 0 && fWriteError == 0) fWriteError = fWriteErrno != 0 ? fWriteErrno : ENOSPC;
  return n;
}

std::string TAtomicFileStream::WriteErrorText(int Err) const {
  return Fmt2(kWriteFileError, ExpandFileName(fFileName), SysErrorMessage(fWriteError != 0 ? fWriteError : Err));
}

std::string TAtomicFileStream::SeekErrorText(int Err) const { return FileSeekError(fFileName, Err); }

void TAtomicFileStream::CheckWrites() {
  if (fCommitted) return;
  // A buffered write the system refused counts as a failed write.
  if (fWriteError == 0 && !Flush()) fWriteError = fLostWrite;
  if (fWriteError == 0) return;
  Discard();
  throw EWriteError(Fmt2(kWriteFileError, ExpandFileName(fFileName), SysErrorMessage(fWriteError)));
}

void TAtomicFileStream::Commit() {
  if (fCommitted) return;
  CheckWrites();
  auto fail = [this](int err) {
    Discard();
    throw EWriteError(Fmt2(kWriteFileError, ExpandFileName(fFileName), SysErrorMessage(err)));
  };
  if (fHandle < 0) fail(EBADF);
  // A test's failing file system answers for fsync and rename first.
  const auto fault = [this](TFileCall Call) {
    return FileCallFaultHook.Installed() != nullptr ? FileCallFaultHook.Call(Call, fTarget.c_str(), 0) : 0;
  };
  int r;
  if (const int err = fault(fcSync)) fail(err);
  r = sys::Sync(fHandle);
  if (r != 0) fail(errno);
  if (const int err = fault(fcClose)) fail(err);
  r = sys::Close(fHandle);
  fHandle = -1;
  if (r != 0) fail(errno);
  // The folder is named before the rename: once the file is in place
  // nothing may allocate, or a failure would be reported for a file that
  // was replaced.
  std::string dir = std::filesystem::path(fTarget).parent_path().string();
  if (dir.empty()) dir = ".";
  if (const int err = fault(fcRename)) fail(err);
  if (sys::Rename(fTempName, fTarget) != 0) fail(errno);
  fCommitted = true;
  fTempName.clear();
  // Make the rename itself durable; a folder that cannot be synced is no
  // reason to report a failure (the data are already on disk).
  int dfd = sys::Open(dir, O_RDONLY | O_DIRECTORY);
  if (dfd >= 0) {
    if (sys::Sync(dfd) != 0) {}
    sys::Close(dfd);
  }
}

void WriteFileAtomic(const std::string& FileName, const void* Data, int64_t Size) {
  TAtomicFileStream s(FileName);
  // Written here rather than through WriteBuffer, so that a failure names
  // the file and its cause (a full disk, a file-size limit).
  const auto* p = static_cast<const uint8_t*>(Data);
  int64_t done = 0;
  while (done < Size) {
    const auto chunk = static_cast<size_t>(std::min(Size - done, kMaxChunk));
    const ssize_t n = sys::WriteSome(s.Handle(), p + done, chunk);
    if (n <= 0) {
      const int err = n < 0 ? errno : ENOSPC;
      s.Discard();
      throw EWriteError(Fmt2(kWriteFileError, ExpandFileName(FileName), SysErrorMessage(err)));
    }
    done += n;
  }
  s.Commit();
}

bool IsAtomicTemporaryName(const std::string& Name) {
  // "." + at least one character of the target + "." + 8 hexadecimal digits + ".tmp".
  constexpr size_t kTail = 1 + 8 + 4;
  if (Name.size() < 2 + kTail || Name[0] != '.') return false;
  const size_t dot = Name.size() - kTail;
  if (Name[dot] != '.' || Name.compare(Name.size() - 4, 4, ".tmp") != 0) return false;
  for (size_t i = dot + 1; i < dot + 9; ++i)
    if (!((Name[i] >= '0' && Name[i] <= '9') || (Name[i] >= 'A' && Name[i] <= 'F'))) return false;
  return true;
}

void WriteFileAtomic(const std::string& FileName, const std::string& Data) {
  WriteFileAtomic(FileName, Data.data(), static_cast<int64_t>(Data.size()));
}

bool ResolveLinksToWrite(const std::string& Name, std::string& Target, int& Err) {
  return FollowLinks(Name, Target, Err);
}

}  // namespace plat
