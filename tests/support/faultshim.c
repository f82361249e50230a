/* A C-library fault shim for the tests: loaded with LD_PRELOAD, it stands
 * between the program and the C library's file calls and fails the N-th
 * call of one kind on the files under test (those below one folder), the
 * way a failing disk, a full one or a signal would: EIO, ENOSPC, EFBIG, an
 * lseek the system refuses, a short read or write, or EINTR. The calls
 * below the project's own wrappers are reached too (FFmpeg's, Qt's and the
 * codecs' libraries), so it checks what no hook in the code can.
 *
 * Every file call the test programs import is here (kCalls below, grouped
 * into kinds): opens, reads, writes, seeks, flushes, closes, renames, size
 * changes, folder opens and reads, the stat family (statx, fstatat and the
 * old __xstat names too), access, the changes of mode and owner, mkdir,
 * rmdir, unlink, link, statfs, posix_fallocate, mmap of a file, dup (and
 * fcntl's duplicates), the stdio streams, readlink, realpath, getcwd (when
 * the current folder is below the place) and the changes of a file's
 * times. tests/support/shim_imports.py lists at build time
 * what the programs import, and the shim test (ShimReach, in
 * tests/app/callfaults) calls each of them once with its kind armed and
 * fails for an imported file call this table lacks or does not fail.
 *
 * The program steers it through the functions below, which it finds with
 * dlsym (tests/support/faultshim.h): the folder, the kind, the position and
 * the fault; it counts the calls of each kind and the faults it made, so
 * that a run can check that its fault fired. A named fault (iefault_arm_call)
 * is placed by the call's name and the file's path instead: "the second
 * stat of the target", "the fchmod of the new file".
 *
 * Under the sanitizers their runtime's interceptors must come before this
 * shim, so that they find these functions as the "real" ones and these find
 * the C library's with dlsym(RTLD_NEXT). With clang (the debug preset) the
 * runtime is linked into each program, whose own symbols come before every
 * preloaded library: LD_PRELOAD names this shim alone. With GCC the runtime
 * is a shared library that must be the first of the process: LD_PRELOAD
 * names it first (IE_ASAN_RUNTIME, tests/CMakeLists.txt) and this shim
 * second. The shim itself is built without the sanitizers: it runs inside
 * their interceptors.
 */
#define _GNU_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <linux/close_range.h>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/types.h>
#include <sys/time.h>
#include <sys/uio.h>
#include <utime.h>
#include <unistd.h>

#define EXPORT __attribute__((visibility("default")))

enum {
  kOpen, kRead, kWrite, kSeek, kSync, kClose, kRename, kTruncate, kFolder,
  kStat, kAccess, kChmod, kChown, kMkdir, kRmdir, kUnlink, kLink, kReadFolder, kStatFs, kAllocate, kMap, kDup,
  kFOpen, kFRead, kFWrite, kFFlush, kFClose, kFSeek, kReadLink, kRealPath, kCurrentFolder, kTimes, kKinds
};
enum { fNone, fError, fShort, fInterrupt, fNamed };

static const char* const kKindNames[kKinds] = {
    "open",  "read",  "write",  "lseek", "fsync",   "close",  "rename",  "ftruncate", "opendir", "stat",
    "access", "chmod", "chown", "mkdir", "rmdir",   "unlink", "link",    "readdir",   "statfs",  "fallocate",
    "mmap",  "dup",   "fopen",  "fread", "fwrite",  "fflush", "fclose",  "fseek",     "readlink", "realpath",
    "getcwd", "utime"};

/* Every call the shim stands in for, and its kind. */
static const struct {
  const char* Name;
  int Kind;
} kCalls[] = {
    {"open", kOpen}, {"open64", kOpen}, {"openat", kOpen}, {"openat64", kOpen}, {"__open_2", kOpen},
    {"__open64_2", kOpen}, {"__openat_2", kOpen}, {"__openat64_2", kOpen}, {"creat", kOpen}, {"creat64", kOpen},
    {"mkostemp", kOpen}, {"mkostemp64", kOpen}, {"mkstemp", kOpen}, {"mkstemp64", kOpen},
    {"read", kRead}, {"__read_chk", kRead}, {"pread", kRead}, {"pread64", kRead}, {"readv", kRead},
    {"write", kWrite}, {"pwrite", kWrite}, {"pwrite64", kWrite}, {"writev", kWrite}, {"sendfile", kWrite},
    {"sendfile64", kWrite}, {"lseek", kSeek}, {"lseek64", kSeek}, {"fsync", kSync}, {"fdatasync", kSync},
    {"close", kClose}, {"rename", kRename}, {"renameat", kRename}, {"renameat2", kRename},
    {"ftruncate", kTruncate}, {"ftruncate64", kTruncate}, {"truncate", kTruncate}, {"truncate64", kTruncate},
    {"opendir", kFolder}, {"fdopendir", kFolder}, {"scandir", kFolder}, {"scandir64", kFolder},
    {"close_range", kClose},
    {"stat", kStat}, {"stat64", kStat}, {"lstat", kStat}, {"lstat64", kStat}, {"fstat", kStat}, {"fstat64", kStat},
    {"fstatat", kStat}, {"fstatat64", kStat}, {"statx", kStat}, {"__xstat", kStat}, {"__xstat64", kStat},
    {"__lxstat", kStat}, {"__lxstat64", kStat}, {"__fxstat", kStat}, {"__fxstat64", kStat},
    {"__fxstatat", kStat}, {"__fxstatat64", kStat},
    {"access", kAccess}, {"faccessat", kAccess}, {"eaccess", kAccess}, {"euidaccess", kAccess},
    {"chmod", kChmod}, {"fchmod", kChmod}, {"fchmodat", kChmod},
    {"chown", kChown}, {"fchown", kChown}, {"lchown", kChown}, {"fchownat", kChown},
    {"mkdir", kMkdir}, {"mkdirat", kMkdir}, {"mkdtemp", kMkdir}, {"rmdir", kRmdir},
    {"unlink", kUnlink}, {"unlinkat", kUnlink}, {"remove", kUnlink},
    {"link", kLink}, {"linkat", kLink}, {"symlink", kLink}, {"symlinkat", kLink},
    {"readdir", kReadFolder}, {"readdir64", kReadFolder},
    {"statfs", kStatFs}, {"statfs64", kStatFs}, {"fstatfs", kStatFs}, {"fstatfs64", kStatFs},
    {"statvfs", kStatFs}, {"statvfs64", kStatFs}, {"fstatvfs", kStatFs}, {"fstatvfs64", kStatFs},
    {"posix_fallocate", kAllocate}, {"posix_fallocate64", kAllocate}, {"fallocate", kAllocate},
    {"fallocate64", kAllocate}, {"mmap", kMap}, {"mmap64", kMap},
    {"dup", kDup}, {"dup2", kDup}, {"dup3", kDup},
    {"fopen", kFOpen}, {"fopen64", kFOpen}, {"freopen", kFOpen}, {"freopen64", kFOpen}, {"fdopen", kFOpen},
    {"fread", kFRead}, {"fgets", kFRead}, {"fgetc", kFRead}, {"getc", kFRead}, {"fwrite", kFWrite},
    {"fputs", kFWrite}, {"fputc", kFWrite}, {"putc", kFWrite}, {"fflush", kFFlush}, {"fclose", kFClose},
    {"fseek", kFSeek}, {"fseeko", kFSeek}, {"fseeko64", kFSeek},
    {"fcntl", kDup}, {"fcntl64", kDup},
    {"readlink", kReadLink}, {"readlinkat", kReadLink}, {"realpath", kRealPath},
    {"canonicalize_file_name", kRealPath}, {"__realpath_chk", kRealPath}, {"getcwd", kCurrentFolder},
    {"__getcwd_chk", kCurrentFolder}, {"get_current_dir_name", kCurrentFolder},
    {"utime", kTimes}, {"utimes", kTimes}, {"lutimes", kTimes}, {"futimes", kTimes}, {"futimesat", kTimes},
    {"utimensat", kTimes}, {"futimens", kTimes},
};
#define kCallCount (sizeof kCalls / sizeof kCalls[0])

/* The place under test ("" = nothing), the armed call and what it gets. */
static char gPlace[4096];
static size_t gPlaceLength;
static int gKind = -1;
static long gAt = -1;       /* the position to fail; -1 only counts */
static int gFault = fNone;  /* fError, fShort, fInterrupt */
static int gErrno = EIO;
static int gOnce = 1;       /* only that call, or it and every later one */
static long gSeen[kKinds];  /* calls of each kind on the place so far */
static long gFired;         /* faults made */
static pthread_mutex_t gLock = PTHREAD_MUTEX_INITIALIZER;

/* The named fault: the call (a name of kCalls, or a kind), the file (a path,
 * or a folder ending in "/" for every path below it), the position among
 * the calls that match, and the errno. */
static char gNamedCall[64];
static char gNamedPath[4096];
static long gNamedAt = -1;
static long gNamedSeen;
static int gNamedErrno = EIO;
static volatile int gNamedArmed;

/* Descriptors open on the place. */
#define kMaxFds 65536
static unsigned char gTracked[kMaxFds];

#define REAL(name, type)                \
  static __typeof__(type) real_##name; \
  if (!real_##name) real_##name = (__typeof__(type))dlsym(RTLD_NEXT, #name)

static int UnderPlace(const char* Path) {
  return gPlaceLength > 0 && Path != NULL && strncmp(Path, gPlace, gPlaceLength) == 0;
}

/* A descriptor opened on the place (by an open, a duplicate, a folder
 * open), and one under a stdio stream opened on the place: the C library's
 * own calls under a stream do not come here, and a caller that reads a
 * stream's descriptor itself (the C++ library's file streams) is asked
 * about at its stream's calls only. */
enum { kByCall = 1, kByStream = 2 };

static int TrackedFd(int Fd) { return Fd >= 0 && Fd < kMaxFds && (gTracked[Fd] & kByCall); }
static int TrackedStreamFd(int Fd) { return Fd >= 0 && Fd < kMaxFds && gTracked[Fd] != 0; }

static void Track(int Fd, int On) {
  if (Fd >= 0 && Fd < kMaxFds) gTracked[Fd] = On ? kByCall : 0;
}

/* While the program pauses the shim (its own checks of a run's result),
 * its calls are neither counted nor failed. */
static volatile int gPaused;

/* The fault for this call of Kind on the place: fNone, or the one armed. */
static int Decide(int Kind, int OnPlace) {
  if (!OnPlace || gPaused) return fNone;
  pthread_mutex_lock(&gLock);
  const long at = gSeen[Kind]++;
  int fault = fNone;
  if (Kind == gKind && gAt >= 0 && (at == gAt || (!gOnce && at > gAt))) {
    fault = gFault;
    ++gFired;
  }
  pthread_mutex_unlock(&gLock);
  return fault;
}

/* The path a call names: Path as it is when absolute; else below the folder
 * open as Dir (or the current folder); else the file open as Fd. Into Out
 * ("" when it cannot be told). */
static void CallPath(int Dir, const char* Path, int Fd, char* Out, size_t Size) {
  static ssize_t (*real_readlink)(const char*, char*, size_t);
  static char* (*real_getcwd)(char*, size_t);
  if (!real_readlink) real_readlink = (ssize_t (*)(const char*, char*, size_t))dlsym(RTLD_NEXT, "readlink");
  if (!real_getcwd) real_getcwd = (char* (*)(char*, size_t))dlsym(RTLD_NEXT, "getcwd");
  Out[0] = 0;
  if (Path != NULL && Path[0] == '/') {
    snprintf(Out, Size, "%s", Path);
    return;
  }
  char base[4096] = "";
  const int at = Path != NULL && Path[0] != 0 ? Dir : Fd;
  if (at == AT_FDCWD) {
    if (real_getcwd(base, sizeof base) == NULL) return;
  } else if (at >= 0) {
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", at);
    const ssize_t n = real_readlink(link, base, sizeof base - 1);
    if (n <= 0) return;
    base[n] = 0;
  } else {
    return;
  }
  if (Path != NULL && Path[0] != 0)
    snprintf(Out, Size, "%s/%s", base, Path);
  else
    snprintf(Out, Size, "%s", base);
}

/* Whether this call is the named fault's: its name or kind, its file, its
 * position among those that match. */
static int NamedFault(const char* Call, int Kind, int Dir, const char* Path, int Fd) {
  if (!gNamedArmed || gPaused) return 0;
  if (strcmp(Call, gNamedCall) != 0 && strcmp(kKindNames[Kind], gNamedCall) != 0) return 0;
  char path[4200];
  CallPath(Dir, Path, Fd, path, sizeof path);
  const size_t n = strlen(gNamedPath);
  const int below = n > 0 && gNamedPath[n - 1] == '/';
  if (below ? strncmp(path, gNamedPath, n) != 0 : strcmp(path, gNamedPath) != 0) return 0;
  pthread_mutex_lock(&gLock);
  const int hit = gNamedSeen++ == gNamedAt;
  if (hit) {
    ++gFired;
    gNamedArmed = 0;
  }
  pthread_mutex_unlock(&gLock);
  return hit;
}

/* The fault for a call: the named one first, then the place's. */
static int DecideCall(const char* Call, int Kind, int OnPlace, int Dir, const char* Path, int Fd) {
  if (NamedFault(Call, Kind, Dir, Path, Fd)) return fNamed;
  return Decide(Kind, OnPlace);
}

static int ErrnoOf(int Fault) { return Fault == fInterrupt ? EINTR : Fault == fNamed ? gNamedErrno : gErrno; }

static int FailWith(int Fault) {
  errno = ErrnoOf(Fault);
  return -1;
}

/* A fault that fails the call (a short transfer does not). */
static int Fails(int Fault) { return Fault == fError || Fault == fInterrupt || Fault == fNamed; }

/* --- The program's controls --------------------------------------------- */

EXPORT void iefault_place(const char* Folder) {
  pthread_mutex_lock(&gLock);
  snprintf(gPlace, sizeof gPlace, "%s", Folder ? Folder : "");
  gPlaceLength = strlen(gPlace);
  pthread_mutex_unlock(&gLock);
}

/* Kind by name (kKindNames; "" arms nothing and counts); At -1 counts
 * only; Fault "error" with Errno, "short" or "interrupt"; Once 0 fails
 * every later call of the kind too. The counts start again. Answers 0, or
 * -1 for an unknown kind or fault. */
EXPORT int iefault_arm(const char* Kind, long At, const char* Fault, int Errno, int Once) {
  int kind = Kind[0] == 0 ? kKinds : -1;
  for (int i = 0; i < kKinds; ++i)
    if (strcmp(Kind, kKindNames[i]) == 0) kind = i;
  int fault = strcmp(Fault, "error") == 0 ? fError
              : strcmp(Fault, "short") == 0 ? fShort
              : strcmp(Fault, "interrupt") == 0 ? fInterrupt
              : -1;
  if (kind < 0 || fault < 0) return -1;
  pthread_mutex_lock(&gLock);
  gKind = kind;
  gAt = At;
  gFault = fault;
  gErrno = Errno;
  gOnce = Once;
  memset(gSeen, 0, sizeof gSeen);
  gFired = 0;
  pthread_mutex_unlock(&gLock);
  return 0;
}

EXPORT void iefault_disarm(void) {
  pthread_mutex_lock(&gLock);
  gKind = -1;
  gAt = -1;
  pthread_mutex_unlock(&gLock);
}

/* The calls of the kind named (kKindNames) on the place since arming. */
EXPORT long iefault_calls(const char* Kind) {
  for (int i = 0; i < kKinds; ++i)
    if (strcmp(Kind, kKindNames[i]) == 0) return gSeen[i];
  return -1;
}
EXPORT long iefault_fired(void) { return gFired; }

/* The named fault: call At (0 the first) named Call (a name of kCalls, or a
 * kind) on the file Path (a folder ending in "/": any file below it) fails
 * once with Errno. Answers 0, or -1 for a call the shim does not know. */
EXPORT int iefault_arm_call(const char* Call, const char* Path, long At, int Errno) {
  int known = 0;
  for (size_t i = 0; i < kCallCount; ++i)
    if (strcmp(Call, kCalls[i].Name) == 0) known = 1;
  for (int i = 0; i < kKinds; ++i)
    if (strcmp(Call, kKindNames[i]) == 0) known = 1;
  if (!known) return -1;
  pthread_mutex_lock(&gLock);
  snprintf(gNamedCall, sizeof gNamedCall, "%s", Call);
  snprintf(gNamedPath, sizeof gNamedPath, "%s", Path);
  gNamedAt = At;
  gNamedSeen = 0;
  gNamedErrno = Errno;
  gFired = 0;
  gNamedArmed = 1;
  pthread_mutex_unlock(&gLock);
  return 0;
}

/* Pauses the shim (On 1) and lets it go on (On 0); pauses nest. */
EXPORT void iefault_pause(int On) {
  pthread_mutex_lock(&gLock);
  gPaused += On ? 1 : -1;
  pthread_mutex_unlock(&gLock);
}

/* The calls that matched the named fault so far. */
EXPORT long iefault_named_calls(void) { return gNamedSeen; }

EXPORT void iefault_disarm_call(void) { gNamedArmed = 0; }

/* The kind of the call named Name ("" when the shim does not stand in for
 * it), and the kinds by number (NULL past the last). */
EXPORT const char* iefault_kind_of(const char* Name) {
  for (size_t i = 0; i < kCallCount; ++i)
    if (strcmp(Name, kCalls[i].Name) == 0) return kKindNames[kCalls[i].Kind];
  return "";
}
EXPORT const char* iefault_kind(int Index) { return Index >= 0 && Index < kKinds ? kKindNames[Index] : NULL; }

/* --- Opens ---------------------------------------------------------------- */

static int OpenCommon(const char* Path, int Result) {
  if (Result >= 0) Track(Result, UnderPlace(Path));
  return Result;
}

#define OPEN_BODY(name, dir, call)                                       \
  mode_t mode = 0;                                                       \
  if ((Flags & O_CREAT) || (Flags & __O_TMPFILE) == __O_TMPFILE) {       \
    va_list ap;                                                          \
    va_start(ap, Flags);                                                 \
    mode = (mode_t)va_arg(ap, int);                                      \
    va_end(ap);                                                          \
  }                                                                      \
  const int fault = DecideCall(#name, kOpen, UnderPlace(Path), dir, Path, -1); \
  if (Fails(fault)) return FailWith(fault);                              \
  return OpenCommon(Path, call);

EXPORT int open(const char* Path, int Flags, ...) {
  REAL(open, int (*)(const char*, int, ...));
  OPEN_BODY(open, AT_FDCWD, real_open(Path, Flags, mode))
}
EXPORT int open64(const char* Path, int Flags, ...) {
  REAL(open64, int (*)(const char*, int, ...));
  OPEN_BODY(open64, AT_FDCWD, real_open64(Path, Flags, mode))
}
EXPORT int openat(int Dir, const char* Path, int Flags, ...) {
  REAL(openat, int (*)(int, const char*, int, ...));
  OPEN_BODY(openat, Dir, real_openat(Dir, Path, Flags, mode))
}
EXPORT int openat64(int Dir, const char* Path, int Flags, ...) {
  REAL(openat64, int (*)(int, const char*, int, ...));
  OPEN_BODY(openat64, Dir, real_openat64(Dir, Path, Flags, mode))
}
EXPORT int __open_2(const char* Path, int Flags) {
  REAL(open, int (*)(const char*, int, ...));
  const int fault = DecideCall("__open_2", kOpen, UnderPlace(Path), AT_FDCWD, Path, -1);
  if (Fails(fault)) return FailWith(fault);
  return OpenCommon(Path, real_open(Path, Flags));
}
EXPORT int __open64_2(const char* Path, int Flags) {
  REAL(open64, int (*)(const char*, int, ...));
  const int fault = DecideCall("__open64_2", kOpen, UnderPlace(Path), AT_FDCWD, Path, -1);
  if (Fails(fault)) return FailWith(fault);
  return OpenCommon(Path, real_open64(Path, Flags));
}
EXPORT int __openat_2(int Dir, const char* Path, int Flags) {
  REAL(openat, int (*)(int, const char*, int, ...));
  const int fault = DecideCall("__openat_2", kOpen, UnderPlace(Path), Dir, Path, -1);
  if (Fails(fault)) return FailWith(fault);
  return OpenCommon(Path, real_openat(Dir, Path, Flags));
}
EXPORT int __openat64_2(int Dir, const char* Path, int Flags) {
  REAL(openat64, int (*)(int, const char*, int, ...));
  const int fault = DecideCall("__openat64_2", kOpen, UnderPlace(Path), Dir, Path, -1);
  if (Fails(fault)) return FailWith(fault);
  return OpenCommon(Path, real_openat64(Dir, Path, Flags));
}
EXPORT int creat(const char* Path, mode_t Mode) { return open(Path, O_CREAT | O_WRONLY | O_TRUNC, Mode); }
EXPORT int creat64(const char* Path, mode_t Mode) { return open64(Path, O_CREAT | O_WRONLY | O_TRUNC, Mode); }

#define TEMPLATE_OPEN(name, args, call)                                      \
  EXPORT int name args {                                                    \
    REAL(name, int(*) args);                                                \
    const int fault = DecideCall(#name, kOpen, UnderPlace(Template), AT_FDCWD, Template, -1); \
    if (Fails(fault)) return FailWith(fault);                               \
    return OpenCommon(Template, call);                                      \
  }
TEMPLATE_OPEN(mkostemp, (char* Template, int Flags), real_mkostemp(Template, Flags))
TEMPLATE_OPEN(mkostemp64, (char* Template, int Flags), real_mkostemp64(Template, Flags))
TEMPLATE_OPEN(mkstemp, (char* Template), real_mkstemp(Template))
TEMPLATE_OPEN(mkstemp64, (char* Template), real_mkstemp64(Template))

/* --- Folders --------------------------------------------------------------- */

static DIR* FolderCommon(DIR* D, int On) {
  /* (D may be NULL: a folder that could not be opened.) */
  if (D != NULL) Track(dirfd(D), On);
  return D;
}

EXPORT DIR* opendir(const char* Path) {
  REAL(opendir, DIR* (*)(const char*));
  char withSlash[4100];
  snprintf(withSlash, sizeof withSlash, "%s/", Path);
  const int fault = DecideCall("opendir", kFolder, UnderPlace(withSlash), AT_FDCWD, withSlash, -1);
  if (Fails(fault)) {
    FailWith(fault);
    return NULL;
  }
  return FolderCommon(real_opendir(Path), UnderPlace(withSlash));
}
EXPORT DIR* fdopendir(int Fd) {
  REAL(fdopendir, DIR* (*)(int));
  const int fault = DecideCall("fdopendir", kFolder, TrackedFd(Fd), -1, NULL, Fd);
  if (Fails(fault)) {
    FailWith(fault);
    return NULL;
  }
  return real_fdopendir(Fd);
}
/* The C library's scandir reads the folder by its own calls: asked here. */
#define SCANDIR(name, type)                                                                     \
  EXPORT int name(const char* Path, type*** List, int (*Select)(const type*),                  \
                  int (*Order)(const type**, const type**)) {                                   \
    REAL(name, int (*)(const char*, type***, int (*)(const type*), int (*)(const type**, const type**))); \
    char withSlash[4100];                                                                       \
    snprintf(withSlash, sizeof withSlash, "%s/", Path);                                         \
    const int fault = DecideCall(#name, kFolder, UnderPlace(withSlash), AT_FDCWD, withSlash, -1); \
    if (Fails(fault)) return FailWith(fault);                                                   \
    return real_##name(Path, List, Select, Order);                                              \
  }
SCANDIR(scandir, struct dirent)
SCANDIR(scandir64, struct dirent64)

/* Not a fault of its own: the descriptor it frees is no longer the place's. */
EXPORT int closedir(DIR* D) {
  REAL(closedir, int (*)(DIR*));
  Track(dirfd(D), 0);
  return real_closedir(D);
}
#define READDIR(name, type)                                                       \
  EXPORT type* name(DIR* D) {                                                    \
    REAL(name, type* (*)(DIR*));                                                 \
    const int fd = dirfd(D);                                                     \
    const int fault = DecideCall(#name, kReadFolder, TrackedFd(fd), -1, NULL, fd); \
    if (Fails(fault)) {                                                          \
      FailWith(fault);                                                           \
      return NULL;                                                               \
    }                                                                            \
    return real_##name(D);                                                       \
  }
READDIR(readdir, struct dirent)
READDIR(readdir64, struct dirent64)

/* --- Transfers ------------------------------------------------------------ */

/* A short transfer moves half of what was asked (at least one byte), as a
 * signal or a slow device may make it; a transfer of one byte cannot be
 * cut. */
static size_t Shortened(size_t Count) { return Count >= 2 ? Count / 2 : Count; }

#define FD_FAULT(name, kind, fd) DecideCall(#name, kind, TrackedFd(fd), -1, NULL, fd)

EXPORT ssize_t read(int Fd, void* Buffer, size_t Count) {
  REAL(read, ssize_t (*)(int, void*, size_t));
  const int fault = FD_FAULT(read, kRead, Fd);
  if (Fails(fault)) return FailWith(fault);
  return real_read(Fd, Buffer, fault == fShort ? Shortened(Count) : Count);
}
EXPORT ssize_t __read_chk(int Fd, void* Buffer, size_t Count, size_t Room) {
  REAL(__read_chk, ssize_t (*)(int, void*, size_t, size_t));
  const int fault = FD_FAULT(__read_chk, kRead, Fd);
  if (Fails(fault)) return FailWith(fault);
  return real___read_chk(Fd, Buffer, fault == fShort ? Shortened(Count) : Count, Room);
}
EXPORT ssize_t pread(int Fd, void* Buffer, size_t Count, off_t At) {
  REAL(pread, ssize_t (*)(int, void*, size_t, off_t));
  const int fault = FD_FAULT(pread, kRead, Fd);
  if (Fails(fault)) return FailWith(fault);
  return real_pread(Fd, Buffer, fault == fShort ? Shortened(Count) : Count, At);
}
EXPORT ssize_t pread64(int Fd, void* Buffer, size_t Count, off_t At) { return pread(Fd, Buffer, Count, At); }
EXPORT ssize_t readv(int Fd, const struct iovec* V, int N) {
  REAL(readv, ssize_t (*)(int, const struct iovec*, int));
  const int fault = FD_FAULT(readv, kRead, Fd);
  if (Fails(fault)) return FailWith(fault);
  /* A short vector read: the first buffer alone, cut as a read is. */
  if (fault == fShort && N > 0) return read(Fd, V[0].iov_base, V[0].iov_len);
  return real_readv(Fd, V, N);
}

EXPORT ssize_t write(int Fd, const void* Data, size_t Count) {
  REAL(write, ssize_t (*)(int, const void*, size_t));
  const int fault = FD_FAULT(write, kWrite, Fd);
  if (Fails(fault)) return FailWith(fault);
  return real_write(Fd, Data, fault == fShort ? Shortened(Count) : Count);
}
EXPORT ssize_t pwrite(int Fd, const void* Data, size_t Count, off_t At) {
  REAL(pwrite, ssize_t (*)(int, const void*, size_t, off_t));
  const int fault = FD_FAULT(pwrite, kWrite, Fd);
  if (Fails(fault)) return FailWith(fault);
  return real_pwrite(Fd, Data, fault == fShort ? Shortened(Count) : Count, At);
}
EXPORT ssize_t pwrite64(int Fd, const void* Data, size_t Count, off_t At) { return pwrite(Fd, Data, Count, At); }
EXPORT ssize_t writev(int Fd, const struct iovec* V, int N) {
  REAL(writev, ssize_t (*)(int, const struct iovec*, int));
  REAL(write, ssize_t (*)(int, const void*, size_t));
  const int fault = FD_FAULT(writev, kWrite, Fd);
  if (Fails(fault)) return FailWith(fault);
  if (fault == fShort && N > 0) return real_write(Fd, V[0].iov_base, Shortened(V[0].iov_len));
  return real_writev(Fd, V, N);
}
EXPORT ssize_t sendfile(int Out, int In, off_t* At, size_t Count) {
  REAL(sendfile, ssize_t (*)(int, int, off_t*, size_t));
  const int fault = DecideCall("sendfile", kWrite, TrackedFd(Out) || TrackedFd(In), -1, NULL, TrackedFd(In) ? In : Out);
  if (Fails(fault)) return FailWith(fault);
  return real_sendfile(Out, In, At, fault == fShort ? Shortened(Count) : Count);
}
EXPORT ssize_t sendfile64(int Out, int In, off_t* At, size_t Count) { return sendfile(Out, In, At, Count); }

EXPORT off_t lseek(int Fd, off_t Offset, int Whence) {
  REAL(lseek, off_t (*)(int, off_t, int));
  const int fault = FD_FAULT(lseek, kSeek, Fd);
  if (fault == fNamed) return FailWith(fault);
  if (fault != fNone) return FailWith(fError);
  return real_lseek(Fd, Offset, Whence);
}
EXPORT off_t lseek64(int Fd, off_t Offset, int Whence) { return lseek(Fd, Offset, Whence); }

/* --- Flushes, closes, renames, sizes ---------------------------------------- */

EXPORT int fsync(int Fd) {
  REAL(fsync, int (*)(int));
  const int fault = FD_FAULT(fsync, kSync, Fd);
  if (Fails(fault)) return FailWith(fault);
  return real_fsync(Fd);
}
EXPORT int fdatasync(int Fd) {
  REAL(fdatasync, int (*)(int));
  const int fault = FD_FAULT(fdatasync, kSync, Fd);
  if (Fails(fault)) return FailWith(fault);
  return real_fdatasync(Fd);
}

EXPORT int close(int Fd) {
  REAL(close, int (*)(int));
  const int fault = FD_FAULT(close, kClose, Fd);
  Track(Fd, 0);
  const int r = real_close(Fd);
  /* The descriptor is closed either way, as Linux does on an error. */
  if (r == 0 && (fault == fError || fault == fNamed)) return FailWith(fault);
  return r;
}
/* A close of every descriptor in [First, Last]: on the place when one of
 * them is; they are closed either way. */
EXPORT int close_range(unsigned First, unsigned Last, int Flags) {
  REAL(close_range, int (*)(unsigned, unsigned, int));
  int on = 0;
  for (unsigned fd = First; fd <= Last && fd < kMaxFds; ++fd) on |= TrackedFd((int)fd);
  const int fault = DecideCall("close_range", kClose, on, -1, NULL, -1);
  if (!(Flags & CLOSE_RANGE_CLOEXEC))
    for (unsigned fd = First; fd <= Last && fd < kMaxFds; ++fd) Track((int)fd, 0);
  const int r = real_close_range(First, Last, Flags);
  if (r == 0 && (fault == fError || fault == fNamed)) return FailWith(fault);
  return r;
}

EXPORT int ftruncate(int Fd, off_t Size) {
  REAL(ftruncate, int (*)(int, off_t));
  const int fault = FD_FAULT(ftruncate, kTruncate, Fd);
  if (Fails(fault)) return FailWith(fault);
  return real_ftruncate(Fd, Size);
}
EXPORT int ftruncate64(int Fd, off_t Size) { return ftruncate(Fd, Size); }
EXPORT int truncate(const char* Path, off_t Size) {
  REAL(truncate, int (*)(const char*, off_t));
  const int fault = DecideCall("truncate", kTruncate, UnderPlace(Path), AT_FDCWD, Path, -1);
  if (Fails(fault)) return FailWith(fault);
  return real_truncate(Path, Size);
}
EXPORT int truncate64(const char* Path, off_t Size) { return truncate(Path, Size); }

EXPORT int rename(const char* From, const char* To) {
  REAL(rename, int (*)(const char*, const char*));
  const int fault = DecideCall("rename", kRename, UnderPlace(To), AT_FDCWD, To, -1);
  if (Fails(fault)) return FailWith(fault);
  return real_rename(From, To);
}
EXPORT int renameat(int FromDir, const char* From, int ToDir, const char* To) {
  REAL(renameat, int (*)(int, const char*, int, const char*));
  const int fault = DecideCall("renameat", kRename, UnderPlace(To), ToDir, To, -1);
  if (Fails(fault)) return FailWith(fault);
  return real_renameat(FromDir, From, ToDir, To);
}
EXPORT int renameat2(int FromDir, const char* From, int ToDir, const char* To, unsigned Flags) {
  REAL(renameat2, int (*)(int, const char*, int, const char*, unsigned));
  const int fault = DecideCall("renameat2", kRename, UnderPlace(To), ToDir, To, -1);
  if (Fails(fault)) return FailWith(fault);
  return real_renameat2(FromDir, From, ToDir, To, Flags);
}

/* --- Queries: the stat family, access, statfs -------------------------------- */

/* A call on a path (relative to Dir) or, with an empty path and Empty set,
 * on the descriptor Dir. */
static int OnPath(int Dir, const char* Path, int Empty) {
  if (Empty && (Path == NULL || Path[0] == 0)) return TrackedFd(Dir);
  if (Path != NULL && Path[0] != '/' && Dir != AT_FDCWD) return TrackedFd(Dir);
  return UnderPlace(Path);
}

#define PATH_CALL(name, kind, ret, args, path, call)                                  \
  EXPORT ret name args {                                                               \
    REAL(name, ret(*) args);                                                           \
    const int fault = DecideCall(#name, kind, UnderPlace(path), AT_FDCWD, path, -1);   \
    if (Fails(fault)) return (ret)FailWith(fault);                                     \
    return call;                                                                       \
  }
#define AT_CALL(name, kind, ret, args, dir, path, empty, call)                            \
  EXPORT ret name args {                                                                   \
    REAL(name, ret(*) args);                                                               \
    const int fault = DecideCall(#name, kind, OnPath(dir, path, empty), dir, path, dir);   \
    if (Fails(fault)) return (ret)FailWith(fault);                                         \
    return call;                                                                           \
  }
#define FD_CALL(name, kind, ret, args, fd, call)           \
  EXPORT ret name args {                                    \
    REAL(name, ret(*) args);                                \
    const int fault = FD_FAULT(name, kind, fd);             \
    if (Fails(fault)) return (ret)FailWith(fault);          \
    return call;                                            \
  }

PATH_CALL(stat, kStat, int, (const char* P, struct stat* B), P, real_stat(P, B))
PATH_CALL(stat64, kStat, int, (const char* P, struct stat64* B), P, real_stat64(P, B))
PATH_CALL(lstat, kStat, int, (const char* P, struct stat* B), P, real_lstat(P, B))
PATH_CALL(lstat64, kStat, int, (const char* P, struct stat64* B), P, real_lstat64(P, B))
FD_CALL(fstat, kStat, int, (int F, struct stat* B), F, real_fstat(F, B))
FD_CALL(fstat64, kStat, int, (int F, struct stat64* B), F, real_fstat64(F, B))
AT_CALL(fstatat, kStat, int, (int D, const char* P, struct stat* B, int Fl), D, P, Fl & AT_EMPTY_PATH,
        real_fstatat(D, P, B, Fl))
AT_CALL(fstatat64, kStat, int, (int D, const char* P, struct stat64* B, int Fl), D, P, Fl & AT_EMPTY_PATH,
        real_fstatat64(D, P, B, Fl))
AT_CALL(statx, kStat, int, (int D, const char* P, int Fl, unsigned M, struct statx* B), D, P, Fl & AT_EMPTY_PATH,
        real_statx(D, P, Fl, M, B))

/* The stat calls of programs built before the C library exported stat
 * itself (_STAT_VER 1 on x86-64: the same structure), through the calls
 * above. */
EXPORT int __xstat(int Ver, const char* P, struct stat* B) { (void)Ver; return stat(P, B); }
EXPORT int __xstat64(int Ver, const char* P, struct stat64* B) { (void)Ver; return stat64(P, B); }
EXPORT int __lxstat(int Ver, const char* P, struct stat* B) { (void)Ver; return lstat(P, B); }
EXPORT int __lxstat64(int Ver, const char* P, struct stat64* B) { (void)Ver; return lstat64(P, B); }
EXPORT int __fxstat(int Ver, int F, struct stat* B) { (void)Ver; return fstat(F, B); }
EXPORT int __fxstat64(int Ver, int F, struct stat64* B) { (void)Ver; return fstat64(F, B); }
EXPORT int __fxstatat(int Ver, int D, const char* P, struct stat* B, int Fl) { (void)Ver; return fstatat(D, P, B, Fl); }
EXPORT int __fxstatat64(int Ver, int D, const char* P, struct stat64* B, int Fl) {
  (void)Ver;
  return fstatat64(D, P, B, Fl);
}

PATH_CALL(access, kAccess, int, (const char* P, int M), P, real_access(P, M))
PATH_CALL(eaccess, kAccess, int, (const char* P, int M), P, real_eaccess(P, M))
PATH_CALL(euidaccess, kAccess, int, (const char* P, int M), P, real_euidaccess(P, M))
AT_CALL(faccessat, kAccess, int, (int D, const char* P, int M, int Fl), D, P, Fl & AT_EMPTY_PATH,
        real_faccessat(D, P, M, Fl))

PATH_CALL(statfs, kStatFs, int, (const char* P, struct statfs* B), P, real_statfs(P, B))
PATH_CALL(statfs64, kStatFs, int, (const char* P, struct statfs64* B), P, real_statfs64(P, B))
FD_CALL(fstatfs, kStatFs, int, (int F, struct statfs* B), F, real_fstatfs(F, B))
FD_CALL(fstatfs64, kStatFs, int, (int F, struct statfs64* B), F, real_fstatfs64(F, B))
PATH_CALL(statvfs, kStatFs, int, (const char* P, struct statvfs* B), P, real_statvfs(P, B))
PATH_CALL(statvfs64, kStatFs, int, (const char* P, struct statvfs64* B), P, real_statvfs64(P, B))
FD_CALL(fstatvfs, kStatFs, int, (int F, struct statvfs* B), F, real_fstatvfs(F, B))
FD_CALL(fstatvfs64, kStatFs, int, (int F, struct statvfs64* B), F, real_fstatvfs64(F, B))

/* --- Changes: mode, owner, folders, names --------------------------------------- */

PATH_CALL(chmod, kChmod, int, (const char* P, mode_t M), P, real_chmod(P, M))
FD_CALL(fchmod, kChmod, int, (int F, mode_t M), F, real_fchmod(F, M))
AT_CALL(fchmodat, kChmod, int, (int D, const char* P, mode_t M, int Fl), D, P, 0, real_fchmodat(D, P, M, Fl))
PATH_CALL(chown, kChown, int, (const char* P, uid_t U, gid_t G), P, real_chown(P, U, G))
PATH_CALL(lchown, kChown, int, (const char* P, uid_t U, gid_t G), P, real_lchown(P, U, G))
FD_CALL(fchown, kChown, int, (int F, uid_t U, gid_t G), F, real_fchown(F, U, G))
AT_CALL(fchownat, kChown, int, (int D, const char* P, uid_t U, gid_t G, int Fl), D, P, Fl & AT_EMPTY_PATH,
        real_fchownat(D, P, U, G, Fl))

PATH_CALL(mkdir, kMkdir, int, (const char* P, mode_t M), P, real_mkdir(P, M))
AT_CALL(mkdirat, kMkdir, int, (int D, const char* P, mode_t M), D, P, 0, real_mkdirat(D, P, M))
PATH_CALL(rmdir, kRmdir, int, (const char* P), P, real_rmdir(P))
EXPORT char* mkdtemp(char* Template) {
  REAL(mkdtemp, char* (*)(char*));
  const int fault = DecideCall("mkdtemp", kMkdir, UnderPlace(Template), AT_FDCWD, Template, -1);
  if (Fails(fault)) {
    FailWith(fault);
    return NULL;
  }
  return real_mkdtemp(Template);
}
PATH_CALL(unlink, kUnlink, int, (const char* P), P, real_unlink(P))
AT_CALL(unlinkat, kUnlink, int, (int D, const char* P, int Fl), D, P, 0, real_unlinkat(D, P, Fl))
PATH_CALL(remove, kUnlink, int, (const char* P), P, real_remove(P))
PATH_CALL(link, kLink, int, (const char* From, const char* To), To, real_link(From, To))
AT_CALL(linkat, kLink, int, (int FD, const char* From, int D, const char* To, int Fl), D, To, 0,
        real_linkat(FD, From, D, To, Fl))
PATH_CALL(symlink, kLink, int, (const char* Target, const char* To), To, real_symlink(Target, To))
AT_CALL(symlinkat, kLink, int, (const char* Target, int D, const char* To), D, To, 0, real_symlinkat(Target, D, To))

/* --- Links, real names, the current folder, times -------------------------------- */

PATH_CALL(readlink, kReadLink, ssize_t, (const char* P, char* B, size_t N), P, real_readlink(P, B, N))
AT_CALL(readlinkat, kReadLink, ssize_t, (int D, const char* P, char* B, size_t N), D, P, 1,
        real_readlinkat(D, P, B, N))
#define REALPATH(name, args, call)                                                  \
  EXPORT char* name args {                                                          \
    REAL(name, char* (*) args);                                                     \
    const int fault = DecideCall(#name, kRealPath, UnderPlace(P), AT_FDCWD, P, -1); \
    if (Fails(fault)) {                                                             \
      FailWith(fault);                                                              \
      return NULL;                                                                  \
    }                                                                               \
    return call;                                                                    \
  }
REALPATH(realpath, (const char* P, char* Resolved), real_realpath(P, Resolved))
REALPATH(canonicalize_file_name, (const char* P), real_canonicalize_file_name(P))
REALPATH(__realpath_chk, (const char* P, char* Resolved, size_t Room), real___realpath_chk(P, Resolved, Room))

/* The current folder is on the place when it lies below it; the answer is
 * asked first (with a buffer of the shim's own when the caller gave none). */
static int CurrentFolderOnPlace(void) {
  static char* (*real)(char*, size_t);
  if (!real) real = (char* (*)(char*, size_t))dlsym(RTLD_NEXT, "getcwd");
  char here[4096];
  if (gPlaceLength == 0 && !gNamedArmed) return 0;
  if (real(here, sizeof here) == NULL) return 0;
  const size_t n = strlen(here);
  here[n < sizeof here - 1 ? n : sizeof here - 2] = '/';
  here[n < sizeof here - 1 ? n + 1 : sizeof here - 1] = 0;
  return UnderPlace(here);
}
EXPORT char* getcwd(char* B, size_t N) {
  REAL(getcwd, char* (*)(char*, size_t));
  const int fault = DecideCall("getcwd", kCurrentFolder, CurrentFolderOnPlace(), AT_FDCWD, ".", -1);
  if (Fails(fault)) {
    FailWith(fault);
    return NULL;
  }
  return real_getcwd(B, N);
}
EXPORT char* __getcwd_chk(char* B, size_t N, size_t Room) {
  REAL(__getcwd_chk, char* (*)(char*, size_t, size_t));
  const int fault = DecideCall("__getcwd_chk", kCurrentFolder, CurrentFolderOnPlace(), AT_FDCWD, ".", -1);
  if (Fails(fault)) {
    FailWith(fault);
    return NULL;
  }
  return real___getcwd_chk(B, N, Room);
}
EXPORT char* get_current_dir_name(void) {
  REAL(get_current_dir_name, char* (*)(void));
  const int fault = DecideCall("get_current_dir_name", kCurrentFolder, CurrentFolderOnPlace(), AT_FDCWD, ".", -1);
  if (Fails(fault)) {
    FailWith(fault);
    return NULL;
  }
  return real_get_current_dir_name();
}

PATH_CALL(utime, kTimes, int, (const char* P, const struct utimbuf* T), P, real_utime(P, T))
PATH_CALL(utimes, kTimes, int, (const char* P, const struct timeval T[2]), P, real_utimes(P, T))
PATH_CALL(lutimes, kTimes, int, (const char* P, const struct timeval T[2]), P, real_lutimes(P, T))
FD_CALL(futimes, kTimes, int, (int F, const struct timeval T[2]), F, real_futimes(F, T))
AT_CALL(futimesat, kTimes, int, (int D, const char* P, const struct timeval T[2]), D, P, 1,
        real_futimesat(D, P, T))
/* A null path changes the times of the descriptor itself. */
AT_CALL(utimensat, kTimes, int, (int D, const char* P, const struct timespec T[2], int Fl), D, P, 1,
        real_utimensat(D, P, T, Fl))
FD_CALL(futimens, kTimes, int, (int F, const struct timespec T[2]), F, real_futimens(F, T))

/* --- Room, maps, duplicates ------------------------------------------------------ */

/* posix_fallocate answers the error number itself. */
#define ALLOCATE(name)                                                    \
  EXPORT int name(int F, off_t At, off_t Length) {                        \
    REAL(name, int (*)(int, off_t, off_t));                               \
    const int fault = FD_FAULT(name, kAllocate, F);                       \
    if (Fails(fault)) return ErrnoOf(fault);                              \
    return real_##name(F, At, Length);                                    \
  }
ALLOCATE(posix_fallocate)
ALLOCATE(posix_fallocate64)
FD_CALL(fallocate, kAllocate, int, (int F, int M, off_t At, off_t Length), F, real_fallocate(F, M, At, Length))
FD_CALL(fallocate64, kAllocate, int, (int F, int M, off_t At, off_t Length), F, real_fallocate64(F, M, At, Length))

/* Only a map of a file on the place is asked about: the allocator's
 * anonymous maps go straight on. */
#define MMAP(name)                                                                         \
  EXPORT void* name(void* A, size_t L, int P, int Fl, int F, off_t O) {                    \
    REAL(name, void* (*)(void*, size_t, int, int, int, off_t));                            \
    if (F >= 0 && !(Fl & MAP_ANONYMOUS) && TrackedFd(F)) {                                 \
      const int fault = FD_FAULT(name, kMap, F);                                           \
      if (Fails(fault)) {                                                                  \
        FailWith(fault);                                                                   \
        return MAP_FAILED;                                                                 \
      }                                                                                    \
    } else if (F >= 0 && !(Fl & MAP_ANONYMOUS) && gNamedArmed && NamedFault(#name, kMap, -1, NULL, F)) { \
      FailWith(fNamed);                                                                    \
      return MAP_FAILED;                                                                   \
    }                                                                                      \
    return real_##name(A, L, P, Fl, F, O);                                                 \
  }
MMAP(mmap)
MMAP(mmap64)

/* A duplicate of a descriptor on the place is on the place too. */
static int DupCommon(int From, int Result) {
  if (Result >= 0) Track(Result, TrackedFd(From));
  return Result;
}
EXPORT int dup(int F) {
  REAL(dup, int (*)(int));
  const int fault = FD_FAULT(dup, kDup, F);
  if (Fails(fault)) return FailWith(fault);
  return DupCommon(F, real_dup(F));
}
EXPORT int dup2(int F, int To) {
  REAL(dup2, int (*)(int, int));
  const int fault = FD_FAULT(dup2, kDup, F);
  if (Fails(fault)) return FailWith(fault);
  return DupCommon(F, real_dup2(F, To));
}
EXPORT int dup3(int F, int To, int Fl) {
  REAL(dup3, int (*)(int, int, int));
  const int fault = FD_FAULT(dup3, kDup, F);
  if (Fails(fault)) return FailWith(fault);
  return DupCommon(F, real_dup3(F, To, Fl));
}
/* fcntl's duplicates are dups; its other commands go straight on. Its
 * argument is an int or a pointer, passed on as the C library takes it. */
#define FCNTL(name)                                                           \
  EXPORT int name(int F, int Command, ...) {                                  \
    REAL(name, int (*)(int, int, ...));                                       \
    va_list ap;                                                               \
    va_start(ap, Command);                                                    \
    void* arg = va_arg(ap, void*);                                            \
    va_end(ap);                                                               \
    if (Command != F_DUPFD && Command != F_DUPFD_CLOEXEC) return real_##name(F, Command, arg); \
    const int fault = FD_FAULT(name, kDup, F);                                \
    if (Fails(fault)) return FailWith(fault);                                 \
    return DupCommon(F, real_##name(F, Command, arg));                        \
  }
FCNTL(fcntl)
FCNTL(fcntl64)

/* --- The stdio streams ------------------------------------------------------------ */

/* A stream's descriptor (-1 for none); the C library's own calls under a
 * stream do not pass through the shim, so its calls are asked here. */
static int StreamFd(FILE* S) { return S != NULL ? fileno(S) : -1; }

/* A stream call that fails leaves the stream's error flag set, as the C
 * library's own failure does (ferror tells it from the end). */
static void StreamFailed(FILE* S, int Fault) {
  if (S != NULL) S->_flags |= _IO_ERR_SEEN;
  errno = ErrnoOf(Fault);
}

static FILE* StreamCommon(FILE* S, int On) {
  const int fd = StreamFd(S);
  if (fd >= 0 && fd < kMaxFds) gTracked[fd] = On ? kByStream : 0;
  return S;
}

#define FOPEN(name)                                                                   \
  EXPORT FILE* name(const char* P, const char* M) {                                   \
    REAL(name, FILE* (*)(const char*, const char*));                                  \
    const int fault = DecideCall(#name, kFOpen, UnderPlace(P), AT_FDCWD, P, -1);      \
    if (Fails(fault)) {                                                               \
      FailWith(fault);                                                                \
      return NULL;                                                                    \
    }                                                                                 \
    return StreamCommon(real_##name(P, M), UnderPlace(P));                            \
  }
FOPEN(fopen)
FOPEN(fopen64)
#define FREOPEN(name)                                                                 \
  EXPORT FILE* name(const char* P, const char* M, FILE* S) {                          \
    REAL(name, FILE* (*)(const char*, const char*, FILE*));                           \
    const int fault = DecideCall(#name, kFOpen, UnderPlace(P), AT_FDCWD, P, -1);      \
    if (Fails(fault)) {                                                               \
      FailWith(fault);                                                                \
      return NULL;                                                                    \
    }                                                                                 \
    if (S != NULL) Track(StreamFd(S), 0);                                             \
    return StreamCommon(real_##name(P, M, S), UnderPlace(P));                         \
  }
FREOPEN(freopen)
FREOPEN(freopen64)
EXPORT FILE* fdopen(int F, const char* M) {
  REAL(fdopen, FILE* (*)(int, const char*));
  const int fault = FD_FAULT(fdopen, kFOpen, F);
  if (Fails(fault)) {
    FailWith(fault);
    return NULL;
  }
  return real_fdopen(F, M);
}

#define STREAM_FAULT(name, kind, S) \
  DecideCall(#name, kind, TrackedStreamFd(StreamFd(S)), -1, NULL, StreamFd(S))

EXPORT size_t fread(void* B, size_t Size, size_t N, FILE* S) {
  REAL(fread, size_t (*)(void*, size_t, size_t, FILE*));
  const int fault = STREAM_FAULT(fread, kFRead, S);
  if (Fails(fault)) {
    StreamFailed(S, fault);
    return 0;
  }
  return real_fread(B, Size, fault == fShort && N >= 2 ? N / 2 : N, S);
}
EXPORT char* fgets(char* B, int N, FILE* S) {
  REAL(fgets, char* (*)(char*, int, FILE*));
  const int fault = STREAM_FAULT(fgets, kFRead, S);
  if (Fails(fault)) {
    StreamFailed(S, fault);
    return NULL;
  }
  return real_fgets(B, N, S);
}
#define GETC(name)                                        \
  EXPORT int name(FILE* S) {                              \
    REAL(name, int (*)(FILE*));                           \
    const int fault = STREAM_FAULT(name, kFRead, S);      \
    if (Fails(fault)) {                                   \
      StreamFailed(S, fault);                             \
      return EOF;                                         \
    }                                                     \
    return real_##name(S);                                \
  }
GETC(fgetc)
GETC(getc)
EXPORT size_t fwrite(const void* B, size_t Size, size_t N, FILE* S) {
  REAL(fwrite, size_t (*)(const void*, size_t, size_t, FILE*));
  const int fault = STREAM_FAULT(fwrite, kFWrite, S);
  if (Fails(fault)) {
    StreamFailed(S, fault);
    return 0;
  }
  return real_fwrite(B, Size, fault == fShort && N >= 2 ? N / 2 : N, S);
}
EXPORT int fputs(const char* T, FILE* S) {
  REAL(fputs, int (*)(const char*, FILE*));
  const int fault = STREAM_FAULT(fputs, kFWrite, S);
  if (Fails(fault)) {
    StreamFailed(S, fault);
    return EOF;
  }
  return real_fputs(T, S);
}
#define PUTC(name)                                        \
  EXPORT int name(int C, FILE* S) {                       \
    REAL(name, int (*)(int, FILE*));                      \
    const int fault = STREAM_FAULT(name, kFWrite, S);     \
    if (Fails(fault)) {                                   \
      StreamFailed(S, fault);                             \
      return EOF;                                         \
    }                                                     \
    return real_##name(C, S);                             \
  }
PUTC(fputc)
PUTC(putc)
EXPORT int fflush(FILE* S) {
  REAL(fflush, int (*)(FILE*));
  const int fault = STREAM_FAULT(fflush, kFFlush, S);
  if (Fails(fault)) {
    StreamFailed(S, fault);
    return EOF;
  }
  return real_fflush(S);
}
EXPORT int fclose(FILE* S) {
  REAL(fclose, int (*)(FILE*));
  const int fault = STREAM_FAULT(fclose, kFClose, S);
  Track(StreamFd(S), 0);
  const int r = real_fclose(S);
  /* The stream is gone either way, as the C library's is on an error. */
  if (r == 0 && (fault == fError || fault == fNamed)) {
    errno = ErrnoOf(fault);
    return EOF;
  }
  return r;
}
#define FSEEK(name, type)                                   \
  EXPORT int name(FILE* S, type At, int Whence) {           \
    REAL(name, int (*)(FILE*, type, int));                  \
    const int fault = STREAM_FAULT(name, kFSeek, S);        \
    if (fault != fNone && fault != fShort) {                \
      StreamFailed(S, fault == fNamed ? fNamed : fError);   \
      return -1;                                            \
    }                                                       \
    return real_##name(S, At, Whence);                      \
  }
FSEEK(fseek, long)
FSEEK(fseeko, off_t)
FSEEK(fseeko64, off_t)
