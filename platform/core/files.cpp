#include "platform/core/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <locale.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/random.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>
#include <wctype.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>

#include "platform/core/codepages.h"
#include "platform/core/exceptions.h"
#include "platform/core/filequeries.h"
#include "platform/core/filestreams.h"
#include "platform/core/syscalls.h"

namespace plat {

namespace fs = std::filesystem;

namespace {

// --- Case folding -------------------------------------------------------------

// Bytes that are not part of valid UTF-8 are returned with this bit set so
// they never equal a code point.
constexpr uint32_t kRawByte = 0x80000000u;

locale_t Utf8Locale() {
  static locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  return loc;
}

// Decodes the code point at S[i] and advances i. A byte that does not start
// valid UTF-8 comes back as itself with kRawByte set.
uint32_t NextCodePoint(const std::string& S, size_t& i) {
  size_t start = i;
  char32_t cp = DecodeUtf8(S, i);
  if (cp == kReplacementChar && S.compare(start, 3, "\xEF\xBF\xBD") != 0)
    return kRawByte | static_cast<uint8_t>(S[start]);
  return static_cast<uint32_t>(cp);
}

uint32_t Fold(uint32_t cp) {
  if (cp & kRawByte) return cp;
  if (cp < 0x80) return (cp >= 'a' && cp <= 'z') ? cp - 32 : cp;
  locale_t loc = Utf8Locale();
  if (!loc) return cp;
  return static_cast<uint32_t>(towupper_l(static_cast<wint_t>(cp), loc));
}

std::vector<uint32_t> Folded(const std::string& S) {
  std::vector<uint32_t> out;
  out.reserve(S.size());
  for (size_t i = 0; i < S.size();) out.push_back(Fold(NextCodePoint(S, i)));
  return out;
}

// Wildcard match of folded sequences: "*" any run, "?" one code point.
bool WildMatch(const std::vector<uint32_t>& name, const std::vector<uint32_t>& mask, size_t maskLen) {
  size_t n = 0, m = 0;
  size_t starM = SIZE_MAX, starN = 0;
  while (n < name.size()) {
    if (m < maskLen && (mask[m] == '?' || mask[m] == name[n])) {
      ++n;
      ++m;
    } else if (m < maskLen && mask[m] == '*') {
      starM = m++;
      starN = n;
    } else if (starM != SIZE_MAX) {
      m = starM + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (m < maskLen && mask[m] == '*') ++m;
  return m == maskLen;
}

bool IsDelim(char c) { return c == '/' || c == '\\'; }

// The index of the last delimiter, or npos.
size_t LastDelim(const std::string& S) { return S.find_last_of("/\\"); }

int32_t AttrOf(const std::string& name, const struct stat& st, bool isLink) {
  int32_t a = 0;
  if (S_ISDIR(st.st_mode))
    a |= faDirectory;
  else if (S_ISREG(st.st_mode))
    a |= faArchive;
  else
    a |= faSysFile;
  if (!name.empty() && name[0] == '.') a |= faHidden;
  if ((st.st_mode & 0222) == 0) a |= faReadOnly;
  if (isLink) a |= faSymLink;
  return a;
}

bool NameOrder(const TSearchRec& a, const TSearchRec& b) {
  int c = CompareFileName(a.Name, b.Name);
  return c != 0 ? c < 0 : a.Name < b.Name;
}

// Reads Folder; returns 0 or an error number.
int ReadFolder(const std::string& Folder, const std::string& Mask, int32_t Attr, std::vector<TSearchRec>& out) {
  out.clear();
  std::string dir = Folder.empty() ? std::string(".") : Folder;
  DIR* d = sys::OpenFolder(dir);
  if (!d) return errno;
  int dfd = ::dirfd(d);
  int err = 0;
  const int32_t excludable = faHidden | faSysFile | faVolumeID | faDirectory;
  const bool anyName = Mask.empty() || Mask == "*" || Mask == "*.*";
  for (dirent* e = nullptr; (err = sys::NextFolderEntry(d, e)) == 0 && e != nullptr;) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    if (!anyName && !MatchesMask(name, Mask)) continue;
    bool isLink = e->d_type == DT_LNK;
    // An entry gone since the folder was read (ENOENT), a dangling link or
    // a loop of links is left out; an entry whose query fails otherwise
    // fails the listing: it is there, and leaving it out would make a
    // failing disk look like a folder without it.
    if (e->d_type == DT_UNKNOWN) {
      struct stat lst {};
      if (::fstatat(dfd, name.c_str(), &lst, AT_SYMLINK_NOFOLLOW) != 0) {
        if (IsNotThereError(errno)) continue;
        err = errno;
        break;
      }
      isLink = S_ISLNK(lst.st_mode);
    }
    struct stat st {};
    if (::fstatat(dfd, name.c_str(), &st, 0) != 0) {
      if (IsNotThereError(errno) || errno == ELOOP) continue;
      err = errno;
      break;
    }
    int32_t a = AttrOf(name, st, isLink);
    if ((a & ~Attr & excludable) != 0) continue;
    TSearchRec r;
    r.Name = std::move(name);
    r.Attr = a;
    r.Size = S_ISREG(st.st_mode) ? static_cast<int64_t>(st.st_size) : 0;
    r.Time = static_cast<int64_t>(st.st_mtim.tv_sec);
    out.push_back(std::move(r));
  }
  sys::CloseFolder(d);
  if (err != 0) {
    out.clear();
    return err;
  }
  std::sort(out.begin(), out.end(), NameOrder);
  return 0;
}

struct SearchState {
  std::vector<TSearchRec> entries;
  size_t next = 0;
};

uint32_t RandomBelow7FFFFFFF() {
  uint32_t v = 0;
  if (::getrandom(&v, sizeof v, 0) != static_cast<ssize_t>(sizeof v)) {
    static thread_local std::mt19937 gen{std::random_device{}()};
    v = gen();
  }
  return v % 0x7FFFFFFFu;
}

}  // namespace

// --- Existence and attributes ----------------------------------------------

std::string FileQueryError(const std::string& Name, int Err) {
  return "Cannot read the attributes of \"" + ExpandFileName(Name) + "\". " + SysErrorMessage(Err);
}

bool IsNotThereError(int Err) { return Err == ENOENT || Err == ENOTDIR; }

bool QueryFile(const std::string& Name, struct stat& St, bool FollowLinks) {
  const int r = QueryFileStatus(Name, St, FollowLinks);
  if (r >= 0) return r == 1;
  throw EInOutError(FileQueryError(Name, errno));
}

bool MayWriteFile(const std::string& Name) {
  const int r = QueryWriteAccess(Name);
  if (r >= 0) return r == 1;
  throw EInOutError(FileQueryError(Name, errno));
}

bool FileExists(const std::string& FileName) {
  struct stat st {};
  return QueryFile(FileName, st) && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(const std::string& Directory) {
  struct stat st {};
  return QueryFile(Directory, st) && S_ISDIR(st.st_mode);
}

bool RegularFileExists(const std::string& FileName) {
  struct stat st {};
  return QueryFile(FileName, st) && S_ISREG(st.st_mode);
}

int64_t FileSizeByName(const std::string& FileName) {
  struct stat st {};
  if (!QueryFile(FileName, st) || S_ISDIR(st.st_mode)) return -1;
  return static_cast<int64_t>(st.st_size);
}

int64_t FileAge(const std::string& FileName) {
  struct stat st {};
  if (!QueryFile(FileName, st) || S_ISDIR(st.st_mode)) return -1;
  return static_cast<int64_t>(st.st_mtim.tv_sec);
}

int32_t FileGetAttr(const std::string& FileName) {
  struct stat lst {};
  if (!QueryFile(FileName, lst, false)) return -1;
  bool isLink = S_ISLNK(lst.st_mode);
  struct stat st {};
  if (isLink && !QueryFile(FileName, st)) return -1;
  std::string name = fs::path(FileName).filename().string();
  return AttrOf(name, isLink ? st : lst, isLink);
}

// --- Creating, deleting, renaming ------------------------------------------

bool ForceDirectories(const std::string& Dir) {
  if (Dir.empty()) throw EInOutError("Unable to create directory");
  if (DirectoryExists(Dir)) return true;
  // Each folder from the first missing one down; a mkdir that fails for
  // another reason than a folder already there keeps its errno.
  std::string path = Dir;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const size_t slash = path.find_last_of('/');
  if (slash != std::string::npos) {
    const std::string parent = path.substr(0, path.find_last_not_of('/', slash) + 1);
    if (!parent.empty() && parent != path && !ForceDirectories(parent)) return false;
  }
  if (::mkdir(path.c_str(), 0777) != 0) {
    const int err = errno;
    if (err != EEXIST) return false;
    // Made meanwhile by another, or a file by that name.
    if (!DirectoryExists(path)) {
      errno = EEXIST;
      return false;
    }
  }
  return true;
}

bool CreateDir(const std::string& Dir) { return !Dir.empty() && ::mkdir(Dir.c_str(), 0777) == 0; }

bool RemoveDir(const std::string& Dir) { return !Dir.empty() && ::rmdir(Dir.c_str()) == 0; }

bool DeleteFile(const std::string& FileName) {
  struct stat lst {};
  if (FileName.empty() || ::lstat(FileName.c_str(), &lst) != 0 || S_ISDIR(lst.st_mode)) return false;
  return sys::Unlink(FileName) == 0;
}

namespace {

// Whether Name names the file open as Fd.
bool NamesFile(const std::string& Name, int Fd) {
  struct stat byName {}, byFd {};
  return ::lstat(Name.c_str(), &byName) == 0 && ::fstat(Fd, &byFd) == 0 && byName.st_dev == byFd.st_dev &&
         byName.st_ino == byFd.st_ino;
}

int LockOnce(int Fd) {
  int r;
  do r = ::flock(Fd, LOCK_EX | LOCK_NB);
  while (r != 0 && errno == EINTR);
  return r;
}

// A file system without locks (ENOLCK, EOPNOTSUPP ...): a claim there is
// its exclusive create alone, and nothing there is ever taken for
// abandoned.
bool NoLocksThere(int Err) { return Err != EWOULDBLOCK && Err != EAGAIN; }

}  // namespace

bool LockNewClaim(int Fd, const std::string& Name) {
  // Between the create and the lock another process may find the file
  // unlocked and take it (and delete it): then the lock is refused, or the
  // name names another file or none.
  if (LockOnce(Fd) != 0 && !NoLocksThere(errno)) return false;
  return NamesFile(Name, Fd);
}

bool TFileClaim::Take(const std::string& Name, bool Create) {
  Release();
  if (Name.empty()) {
    errno = ENOENT;
    return false;
  }
  // A holder that lets go deletes the file: a file taken over that its name
  // no longer names is given up and the name tried again.
  for (int attempt = 0; attempt < 8; ++attempt) {
    int fd = Create ? sys::Open(Name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0644) : -1;
    const bool made = fd >= 0;
    if (fd < 0 && (!Create || errno == EEXIST)) {
      fd = sys::Open(Name, O_RDONLY | O_NOFOLLOW);
      if (fd < 0 && errno == ENOENT && Create) continue;
    }
    if (fd < 0) return false;
    if (LockOnce(fd) != 0) {
      // Without locks only a file this call made is its own; one that was
      // there is taken for in use.
      const int err = errno;
      if (!(made && NoLocksThere(err))) {
        sys::Close(fd);
        errno = EWOULDBLOCK;
        return false;
      }
    }
    if (!NamesFile(Name, fd)) {
      sys::Close(fd);
      continue;
    }
    fFd = fd;
    fName = Name;
    return true;
  }
  errno = EWOULDBLOCK;
  return false;
}

bool TFileClaim::Release() {
  if (fFd < 0) return false;
  // Deleted while still locked: nobody finds the name unlocked.
  const bool deleted = sys::Unlink(fName) == 0;
  const int err = errno;
  sys::Close(fFd);
  fFd = -1;
  fName.clear();
  errno = err;
  return deleted;
}

bool DeleteAbandonedFile(const std::string& Name) {
  TFileClaim claim;
  return claim.Take(Name, false) && claim.Release();
}

void IgnoreFileSizeLimitSignal() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGXFSZ, &ignore, nullptr);
}

bool FileSizeLimitSignalIgnored() {
  struct sigaction now {};
  return ::sigaction(SIGXFSZ, nullptr, &now) == 0 && now.sa_handler == SIG_IGN;
}

THook<int(TFileCall Call, const char* Path, int64_t Bytes)> FileCallFaultHook("FileCallFaultHook");

THook<int64_t(const char* Path, int64_t Count)> FileReadFaultHook("FileReadFaultHook");

std::string PathOfDescriptor(int Fd) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", Fd);
  char target[4096];
  const ssize_t n = ::readlink(link, target, sizeof target);
  return n > 0 ? std::string(target, static_cast<size_t>(n)) : std::string();
}

int ReserveFileSpace(int Fd, int64_t Size) {
  if (Size <= 0) return 0;
  struct stat st {};
  if (::fstat(Fd, &st) != 0) return errno;
  if (FileCallFaultHook.Installed() != nullptr) {
    const int64_t allocated = static_cast<int64_t>(st.st_blocks) * 512;
    if (const int err = FileCallFaultHook.Call(fcReserve, PathOfDescriptor(Fd).c_str(),
                                                Size > allocated ? Size - allocated : 0))
      return err;
  }
  // The file system's own reservation where it has one; the C library
  // writes the missing blocks where it has none.
  return sys::Allocate(Fd, Size);
}

bool RenameFile(const std::string& OldName, const std::string& NewName) {
  if (OldName.empty() || NewName.empty()) return false;
  if (FileCallFaultHook.Installed() != nullptr) {
    if (const int err = FileCallFaultHook.Call(fcRename, NewName.c_str(), 0)) {
      errno = err;
      return false;
    }
  }
  if (sys::RenameNoReplace(OldName, NewName) == 0) return true;
  int err = errno;
  if (err == EINVAL || err == ENOSYS || err == EOPNOTSUPP) {
    // A file system without the no-replace rename: check, then rename.
    struct stat lst {};
    if (::lstat(NewName.c_str(), &lst) == 0) {
      errno = EEXIST;
      return false;
    }
    // A name that could not be asked about may be taken: no rename then.
    if (!IsNotThereError(errno)) return false;
    return sys::Rename(OldName, NewName) == 0;
  }
  if (err == EXDEV) {
    // Another file system: a file moves by copy and delete; a folder does
    // not move.
    struct stat lst {};
    if (::lstat(OldName.c_str(), &lst) != 0 || !S_ISREG(lst.st_mode)) return false;
    if (!CopyFile(OldName, NewName, true)) return false;
    if (sys::Unlink(OldName) != 0) {
      const int err = errno;
      sys::Unlink(NewName);
      errno = err;
      return false;
    }
    return true;
  }
  return false;
}

namespace {
thread_local std::string tCopyFileError;
}  // namespace

std::string CopyFileError() { return tCopyFileError; }

bool CopyFile(const std::string& ExistingName, const std::string& NewName, bool FailIfExists) {
  tCopyFileError.clear();
  // A failure keeps its reason for CopyFileError, and errno for callers
  // that ask the system's code (RenameFile's move across file systems).
  auto fail = [&](int Err, const std::string& Reason) {
    tCopyFileError = "Cannot copy \"" + ExistingName + "\" to \"" + NewName + "\". " + Reason;
    errno = Err;
    return false;
  };
  auto failErrno = [&] {
    const int err = errno;
    return fail(err, SysErrorMessage(err));
  };
  int in = sys::Open(ExistingName, O_RDONLY);
  if (in < 0) return failErrno();
  struct InCloser {
    int fd;
    ~InCloser() { sys::Close(fd); }
  } closer{in};
  struct stat st {};
  if (::fstat(in, &st) != 0) return failErrno();
  if (S_ISDIR(st.st_mode)) return fail(EISDIR, SysErrorMessage(EISDIR));
  const mode_t mode = st.st_mode & 07777;
  THandleStream src(in);
  if (FailIfExists) {
    int out = sys::Open(NewName, O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (out < 0) return failErrno();
    int err = 0;
    std::string reason;
    try {
      THandleStream dst(out);
      dst.CopyFrom(&src, -1);
      if (::fchmod(out, mode) != 0) {
        err = errno;
        reason = SysErrorMessage(err);
      }
    } catch (const Exception& e) {
      err = EIO;
      reason = e.Message();
    }
    if (sys::Close(out) != 0 && err == 0) {
      err = errno;
      reason = SysErrorMessage(err);
    }
    if (err == 0) return true;
    sys::Unlink(NewName);
    return fail(err, reason);
  }
  int err = 0;
  std::string reason;
  try {
    TAtomicFileStream dst(NewName);
    dst.CopyFrom(&src, -1);
    if (::fchmod(dst.Handle(), mode) == 0) {
      dst.Commit();
    } else {
      err = errno;
      reason = SysErrorMessage(err);
    }
  } catch (const Exception& e) {
    err = EIO;
    reason = e.Message();
  }
  return err == 0 || fail(err, reason);
}

// --- File names --------------------------------------------------------------

std::string ExtractFileExt(const std::string& FileName) {
  size_t i = FileName.find_last_of("./\\");
  if (i == std::string::npos || FileName[i] != '.') return {};
  return FileName.substr(i);
}

std::string ExtractFileName(const std::string& FileName) {
  size_t i = LastDelim(FileName);
  return i == std::string::npos ? FileName : FileName.substr(i + 1);
}

std::string ExtractFilePath(const std::string& FileName) {
  size_t i = LastDelim(FileName);
  return i == std::string::npos ? std::string() : FileName.substr(0, i + 1);
}

std::string ExtractFileDir(const std::string& FileName) {
  size_t i = LastDelim(FileName);
  if (i == std::string::npos) return {};
  if (i > 0 && !IsDelim(FileName[i - 1])) return FileName.substr(0, i);
  return FileName.substr(0, i + 1);
}

std::string ChangeFileExt(const std::string& FileName, const std::string& Extension) {
  size_t i = FileName.find_last_of("./\\");
  if (i == std::string::npos || FileName[i] != '.') return FileName + Extension;
  return FileName.substr(0, i) + Extension;
}

std::string IncludeTrailingPathDelimiter(const std::string& S) {
  if (S.empty() || IsDelim(S.back())) return S;
  return S + PathDelim;
}

std::string ExcludeTrailingPathDelimiter(const std::string& S) {
  if (S.size() > 1 && IsDelim(S.back())) return S.substr(0, S.size() - 1);
  return S;
}

std::string ExpandFileName(const std::string& FileName) {
  if (FileName.empty()) return {};
  std::error_code ec;
  fs::path p = fs::absolute(fs::path(FileName), ec);
  if (ec) return FileName;
  std::string out = p.lexically_normal().string();
  // "a/." and "a/.." normalise to "a/": keep the trailing "/" only where the
  // name had one.
  if (out.size() > 1 && out.back() == '/' && FileName.back() != '/') out.pop_back();
  return out;
}

int CompareFileName(const std::string& S1, const std::string& S2) {
  size_t i = 0, j = 0;
  while (i < S1.size() && j < S2.size()) {
    uint32_t a = Fold(NextCodePoint(S1, i));
    uint32_t b = Fold(NextCodePoint(S2, j));
    if (a != b) return a < b ? -1 : 1;
  }
  if (i < S1.size()) return 1;
  if (j < S2.size()) return -1;
  return 0;
}

bool SameFileName(const std::string& S1, const std::string& S2) { return CompareFileName(S1, S2) == 0; }

bool MatchesMask(const std::string& Name, const std::string& Mask) {
  std::vector<uint32_t> name = Folded(Name);
  std::vector<uint32_t> mask = Folded(Mask);
  if (WildMatch(name, mask, mask.size())) return true;
  // A trailing ".*" may match nothing, dot included ("*.*", "readme.*").
  size_t n = mask.size();
  return n >= 2 && mask[n - 2] == '.' && mask[n - 1] == '*' && WildMatch(name, mask, n - 2);
}

// --- Listings ----------------------------------------------------------------

std::vector<TSearchRec> ListFolder(const std::string& Folder, const std::string& Mask, int32_t Attr) {
  std::vector<TSearchRec> out;
  const int err = ReadFolder(Folder, Mask, Attr, out);
  // No folder by that name lists nothing; a folder that is there but
  // cannot be read is no empty folder.
  if (err != 0 && err != ENOENT && err != ENOTDIR) throw EInOutError(FolderReadError(Folder, err));
  return out;
}

std::string FolderReadError(const std::string& Folder, int Err) {
  return "Cannot read folder \"" + ExpandFileName(Folder.empty() ? std::string(".") : Folder) + "\". " +
         SysErrorMessage(Err);
}

std::vector<std::string> ListFolderNames(const std::string& Folder, const std::string& Mask, int32_t Attr) {
  std::vector<std::string> names;
  for (auto& r : ListFolder(Folder, Mask, Attr)) names.push_back(std::move(r.Name));
  return names;
}

int FindFirst(const std::string& Path, int32_t Attr, TSearchRec& F) {
  FindClose(F);
  size_t slash = Path.rfind('/');
  std::string folder = slash == std::string::npos ? std::string(".") : Path.substr(0, slash + 1);
  std::string mask = slash == std::string::npos ? Path : Path.substr(slash + 1);
  if (mask.empty()) mask = "*";
  auto state = std::make_shared<SearchState>();
  int err = ReadFolder(folder, mask, Attr, state->entries);
  if (err != 0) return err;
  if (state->entries.empty()) return ENOENT;
  F.FindHandle = state;
  return FindNext(F);
}

int FindNext(TSearchRec& F) {
  auto state = std::static_pointer_cast<SearchState>(F.FindHandle);
  if (!state || state->next >= state->entries.size()) return ENOENT;
  const TSearchRec& r = state->entries[state->next++];
  F.Name = r.Name;
  F.Size = r.Size;
  F.Attr = r.Attr;
  F.Time = r.Time;
  return 0;
}

void FindClose(TSearchRec& F) { F.FindHandle.reset(); }

std::optional<std::string> FindNameInFolder(const std::string& Folder, const std::string& Name) {
  if (Name.empty() || Name.find('/') != std::string::npos) return std::nullopt;
  std::string dir = Folder.empty() ? std::string(".") : Folder;
  struct stat lst {};
  if (::lstat((IncludeTrailingPathDelimiter(dir) + Name).c_str(), &lst) == 0) return Name;
  DIR* d = sys::OpenFolder(dir);
  if (!d) return std::nullopt;
  std::optional<std::string> best;
  for (dirent* e = nullptr; sys::NextFolderEntry(d, e) == 0 && e != nullptr;) {
    std::string n = e->d_name;
    if (n == "." || n == ".." || !SameFileName(n, Name)) continue;
    if (!best || n < *best) best = n;  // all candidates fold equal: order by bytes
  }
  sys::CloseFolder(d);
  return best;
}

std::optional<std::string> FindPathCaseInsensitive(const std::string& Path) {
  if (Path.empty()) return std::nullopt;
  std::string out = Path[0] == '/' ? "/" : "";
  size_t i = 0;
  while (i < Path.size()) {
    size_t j = Path.find('/', i);
    if (j == std::string::npos) j = Path.size();
    std::string part = Path.substr(i, j - i);
    i = j + 1;
    if (part.empty()) continue;
    if (part == "." || part == "..") {
      out += part;
    } else {
      auto real = FindNameInFolder(out.empty() ? std::string(".") : out, part);
      if (!real) return std::nullopt;
      out += *real;
    }
    if (j < Path.size()) out += '/';
  }
  return out;
}

// --- Small files ---------------------------------------------------------------

int ReadSmallFile(const std::string& Name, std::string& Data, int64_t MaxBytes) {
  Data.clear();
  const int fd = sys::Open(Name, O_RDONLY);
  if (fd < 0) return errno;
  char buf[16384];
  int err = 0;
  for (;;) {
    const ssize_t n = sys::ReadSome(fd, buf, sizeof buf);
    if (n < 0) err = errno;
    if (n <= 0) break;
    if (static_cast<int64_t>(Data.size()) + n > MaxBytes) {
      err = EFBIG;
      break;
    }
    Data.append(buf, static_cast<size_t>(n));
  }
  sys::Close(fd);
  if (err != 0) Data.clear();
  return err;
}

// --- Temporary files ---------------------------------------------------------

std::string GetTempPath() {
  const char* env = std::getenv("TMPDIR");
  if (env && *env && DirectoryExists(env)) return IncludeTrailingPathDelimiter(env);
  return "/tmp/";
}

namespace {

// The kernel's own file systems: their files pass as regular files, but
// their sizes say nothing of what a read gives, and a read may wait for
// the kernel (/proc/kmsg) or never end.
constexpr unsigned long kConfigFsMagic = 0x62656570;

bool KernelFileSystem(const struct statfs& sf) {
  switch (static_cast<unsigned long>(sf.f_type)) {
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
    case DEBUGFS_MAGIC:
    case TRACEFS_MAGIC:
    case SECURITYFS_MAGIC:
    case kConfigFsMagic:
    case CGROUP_SUPER_MAGIC:
    case CGROUP2_SUPER_MAGIC:
    case BPF_FS_MAGIC:
    case PSTOREFS_MAGIC:
    case EFIVARFS_MAGIC:
    case DEVPTS_SUPER_MAGIC: return true;
    default: return false;
  }
}

// 1 on one of the kernel's own file systems, 0 on another, -1 with errno
// set when the system cannot tell.
int OnKernelFileSystem(int Fd) {
  struct statfs sf {};
  if (::fstatfs(Fd, &sf) != 0) return -1;
  return KernelFileSystem(sf) ? 1 : 0;
}

int OnKernelFileSystem(const std::string& Name) {
  struct statfs sf {};
  if (::statfs(Name.c_str(), &sf) != 0) return -1;
  return KernelFileSystem(sf) ? 1 : 0;
}

}  // namespace

bool IsPlainRegularFile(int Fd) {
  struct stat st {};
  return ::fstat(Fd, &st) == 0 && S_ISREG(st.st_mode) && OnKernelFileSystem(Fd) == 0;
}

int OpenWithoutWaiting(const std::string& Name, int Flags, uint32_t Mode, bool MustBeRegular) {
  // Checked by name first: a pipe or a device is not even opened.
  struct stat before {};
  if (MustBeRegular && ::stat(Name.c_str(), &before) != 0) {
    // Nothing there yet: created by the open below, when Flags ask for it.
    if (errno != ENOENT || (Flags & O_CREAT) == 0) return -1;
  } else if (MustBeRegular) {
    if (S_ISDIR(before.st_mode)) {
      errno = EISDIR;
      return -1;
    }
    if (!S_ISREG(before.st_mode)) {
      errno = kENotRegularFile;
      return -1;
    }
    const int kernel = OnKernelFileSystem(Name);
    if (kernel != 0) {
      if (kernel > 0) errno = kENotRegularFile;
      return -1;
    }
  }
  int fd = sys::Open(Name, Flags | O_NOCTTY | O_NONBLOCK, static_cast<mode_t>(Mode));
  if (fd < 0) {
    // A pipe opened for writing without a reader, a device without a driver.
    if (errno == ENXIO) errno = kENotRegularFile;
    return -1;
  }
  // And checked again on what was opened: the name may have changed hands
  // in between (a file replaced by a regular file is taken).
  struct stat st {};
  int refusal = 0;
  if (::fstat(fd, &st) != 0)
    refusal = errno;
  else if (S_ISDIR(st.st_mode))
    refusal = EISDIR;
  else if (MustBeRegular && !S_ISREG(st.st_mode))
    refusal = kENotRegularFile;
  else if (const int kernel = MustBeRegular ? OnKernelFileSystem(fd) : 0; kernel != 0)
    refusal = kernel > 0 ? kENotRegularFile : errno;
  else if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)
    refusal = errno;
  if (refusal != 0) {
    sys::Close(fd);
    errno = refusal;
    return -1;
  }
  return fd;
}

int CreateTemporaryFile(const std::string& Folder, const std::string& Prefix, std::string* DiagnosticName) {
  std::string dir = Folder.empty() ? GetTempPath() : Folder;
  // The name is made before the file: once the descriptor is open nothing
  // may allocate, or a failure would leave it open.
  std::string name = DiagnosticName ? IncludeTrailingPathDelimiter(dir) : std::string();
  int fd = sys::OpenUnnamed(dir, O_RDWR, 0600);
  if (fd >= 0) {
    if (DiagnosticName) *DiagnosticName = std::move(name);
    return fd;
  }
  // Kernels or file systems without O_TMPFILE answer with one of these.
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return -1;
  return detail::CreateTemporaryFileByName(dir, Prefix, DiagnosticName);
}

namespace detail {

int CreateTemporaryFileByName(const std::string& Folder, const std::string& Prefix, std::string* DiagnosticName) {
  std::string dir = IncludeTrailingPathDelimiter(Folder.empty() ? GetTempPath() : Folder);
  for (int attempt = 0; attempt < 100; ++attempt) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "%08X", RandomBelow7FFFFFFF());
    std::string name = dir + Prefix + "-" + hex + ".tmp";
    int fd = sys::Open(name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return -1;
    }
    if (sys::Unlink(name) != 0) {
      int err = errno;
      sys::Close(fd);
      errno = err;
      return -1;
    }
    if (DiagnosticName) *DiagnosticName = std::move(name);  // allocates nothing
    return fd;
  }
  errno = EEXIST;
  return -1;
}

}  // namespace detail

}  // namespace plat
