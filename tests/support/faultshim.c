/* A C-library fault shim for the tests: loaded with LD_PRELOAD, it stands
 * between the program and the C library's file calls and fails the N-th
 * call of one kind on the files under test (those below one folder), the
 * way a failing disk, a full one or a signal would: EIO, ENOSPC, EFBIG, an
 * lseek the system refuses, a short read or write, or EINTR. The calls
 * below the project's own wrappers are reached too (FFmpeg's, Qt's and the
 * codecs' libraries), so it checks what no hook in the code can.
 *
 * The program steers it through the functions below, which it finds with
 * dlsym (tests/support/faultshim.h): the folder, the kind, the position and
 * the fault; it counts the calls of that kind and the faults it made, so
 * that a run can check that its fault fired.
 *
 * Under AddressSanitizer the sanitizer's runtime comes first in LD_PRELOAD
 * (it must be the first library of the process) and this one second: the
 * runtime's interceptors then find these functions as the "real" ones, and
 * these find the C library's with dlsym(RTLD_NEXT). The shim itself is
 * built without the sanitizers: it runs inside their interceptors.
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
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#define EXPORT __attribute__((visibility("default")))

enum { kOpen, kRead, kWrite, kSeek, kSync, kClose, kRename, kTruncate, kFolder, kKinds };
enum { fNone, fError, fShort, fInterrupt };

static const char* const kKindNames[kKinds] = {"open",  "read",   "write",    "lseek", "fsync",
                                               "close", "rename", "ftruncate", "opendir"};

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

/* Descriptors open on the place. */
#define kMaxFds 65536
static unsigned char gTracked[kMaxFds];

#define REAL(name, type)                \
  static __typeof__(type) real_##name; \
  if (!real_##name) real_##name = (__typeof__(type))dlsym(RTLD_NEXT, #name)

static int UnderPlace(const char* Path) {
  return gPlaceLength > 0 && Path != NULL && strncmp(Path, gPlace, gPlaceLength) == 0;
}

static int TrackedFd(int Fd) { return Fd >= 0 && Fd < kMaxFds && gTracked[Fd]; }

static void Track(int Fd, int On) {
  if (Fd >= 0 && Fd < kMaxFds) gTracked[Fd] = (unsigned char)On;
}

/* The fault for this call of Kind on the place: fNone, or the one armed. */
static int Decide(int Kind, int OnPlace) {
  if (!OnPlace) return fNone;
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

static int FailWith(int Fault) {
  errno = Fault == fInterrupt ? EINTR : gErrno;
  return -1;
}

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

/* --- Opens ---------------------------------------------------------------- */

static int OpenCommon(const char* Path, int Result) {
  if (Result >= 0) Track(Result, UnderPlace(Path));
  return Result;
}

#define OPEN_BODY(name, call)                                       \
  mode_t mode = 0;                                                  \
  if ((Flags & O_CREAT) || (Flags & __O_TMPFILE) == __O_TMPFILE) {  \
    va_list ap;                                                     \
    va_start(ap, Flags);                                            \
    mode = (mode_t)va_arg(ap, int);                                 \
    va_end(ap);                                                     \
  }                                                                 \
  const int fault = Decide(kOpen, UnderPlace(Path));                \
  if (fault == fError || fault == fInterrupt) return FailWith(fault); \
  return OpenCommon(Path, call);

EXPORT int open(const char* Path, int Flags, ...) {
  REAL(open, int (*)(const char*, int, ...));
  OPEN_BODY(open, real_open(Path, Flags, mode))
}
EXPORT int open64(const char* Path, int Flags, ...) {
  REAL(open64, int (*)(const char*, int, ...));
  OPEN_BODY(open64, real_open64(Path, Flags, mode))
}
EXPORT int openat(int Dir, const char* Path, int Flags, ...) {
  REAL(openat, int (*)(int, const char*, int, ...));
  OPEN_BODY(openat, real_openat(Dir, Path, Flags, mode))
}
EXPORT int openat64(int Dir, const char* Path, int Flags, ...) {
  REAL(openat64, int (*)(int, const char*, int, ...));
  OPEN_BODY(openat64, real_openat64(Dir, Path, Flags, mode))
}
EXPORT int __open_2(const char* Path, int Flags) {
  REAL(open, int (*)(const char*, int, ...));
  const int fault = Decide(kOpen, UnderPlace(Path));
  if (fault == fError || fault == fInterrupt) return FailWith(fault);
  return OpenCommon(Path, real_open(Path, Flags));
}
EXPORT int __open64_2(const char* Path, int Flags) {
  REAL(open64, int (*)(const char*, int, ...));
  const int fault = Decide(kOpen, UnderPlace(Path));
  if (fault == fError || fault == fInterrupt) return FailWith(fault);
  return OpenCommon(Path, real_open64(Path, Flags));
}
EXPORT int creat(const char* Path, mode_t Mode) { return open(Path, O_CREAT | O_WRONLY | O_TRUNC, Mode); }
EXPORT int creat64(const char* Path, mode_t Mode) { return open64(Path, O_CREAT | O_WRONLY | O_TRUNC, Mode); }

EXPORT int mkostemp(char* Template, int Flags) {
  REAL(mkostemp, int (*)(char*, int));
  const int fault = Decide(kOpen, UnderPlace(Template));
  if (fault == fError || fault == fInterrupt) return FailWith(fault);
  return OpenCommon(Template, real_mkostemp(Template, Flags));
}

EXPORT DIR* opendir(const char* Path) {
  REAL(opendir, DIR* (*)(const char*));
  char withSlash[4100];
  snprintf(withSlash, sizeof withSlash, "%s/", Path ? Path : "");
  const int fault = Decide(kFolder, UnderPlace(withSlash));
  if (fault == fError || fault == fInterrupt) {
    FailWith(fault);
    return NULL;
  }
  return real_opendir(Path);
}

/* --- Transfers ------------------------------------------------------------ */

/* A short transfer moves half of what was asked (at least one byte), as a
 * signal or a slow device may make it; a transfer of one byte cannot be
 * cut. */
static size_t Shortened(size_t Count) { return Count >= 2 ? Count / 2 : Count; }

EXPORT ssize_t read(int Fd, void* Buffer, size_t Count) {
  REAL(read, ssize_t (*)(int, void*, size_t));
  const int fault = Decide(kRead, TrackedFd(Fd));
  if (fault == fError || fault == fInterrupt) return FailWith(fault);
  return real_read(Fd, Buffer, fault == fShort ? Shortened(Count) : Count);
}
EXPORT ssize_t pread(int Fd, void* Buffer, size_t Count, off_t At) {
  REAL(pread, ssize_t (*)(int, void*, size_t, off_t));
  const int fault = Decide(kRead, TrackedFd(Fd));
  if (fault == fError || fault == fInterrupt) return FailWith(fault);
  return real_pread(Fd, Buffer, fault == fShort ? Shortened(Count) : Count, At);
}
EXPORT ssize_t pread64(int Fd, void* Buffer, size_t Count, off_t At) { return pread(Fd, Buffer, Count, At); }

EXPORT ssize_t write(int Fd, const void* Data, size_t Count) {
  REAL(write, ssize_t (*)(int, const void*, size_t));
  const int fault = Decide(kWrite, TrackedFd(Fd));
  if (fault == fError || fault == fInterrupt) return FailWith(fault);
  return real_write(Fd, Data, fault == fShort ? Shortened(Count) : Count);
}
EXPORT ssize_t pwrite(int Fd, const void* Data, size_t Count, off_t At) {
  REAL(pwrite, ssize_t (*)(int, const void*, size_t, off_t));
  const int fault = Decide(kWrite, TrackedFd(Fd));
  if (fault == fError || fault == fInterrupt) return FailWith(fault);
  return real_pwrite(Fd, Data, fault == fShort ? Shortened(Count) : Count, At);
}
EXPORT ssize_t pwrite64(int Fd, const void* Data, size_t Count, off_t At) { return pwrite(Fd, Data, Count, At); }

EXPORT off_t lseek(int Fd, off_t Offset, int Whence) {
  REAL(lseek, off_t (*)(int, off_t, int));
  const int fault = Decide(kSeek, TrackedFd(Fd));
  if (fault != fNone) return FailWith(fError);
  return real_lseek(Fd, Offset, Whence);
}
EXPORT off_t lseek64(int Fd, off_t Offset, int Whence) { return lseek(Fd, Offset, Whence); }

/* --- Flushes, closes, renames, sizes ---------------------------------------- */

EXPORT int fsync(int Fd) {
  REAL(fsync, int (*)(int));
  const int fault = Decide(kSync, TrackedFd(Fd));
  if (fault == fError || fault == fInterrupt) return FailWith(fault);
  return real_fsync(Fd);
}
EXPORT int fdatasync(int Fd) {
  REAL(fdatasync, int (*)(int));
  const int fault = Decide(kSync, TrackedFd(Fd));
  if (fault == fError || fault == fInterrupt) return FailWith(fault);
  return real_fdatasync(Fd);
}

EXPORT int close(int Fd) {
  REAL(close, int (*)(int));
  const int fault = Decide(kClose, TrackedFd(Fd));
  Track(Fd, 0);
  const int r = real_close(Fd);
  /* The descriptor is closed either way, as Linux does on an error. */
  if (r == 0 && fault == fError) return FailWith(fault);
  return r;
}

EXPORT int ftruncate(int Fd, off_t Size) {
  REAL(ftruncate, int (*)(int, off_t));
  const int fault = Decide(kTruncate, TrackedFd(Fd));
  if (fault == fError || fault == fInterrupt) return FailWith(fault);
  return real_ftruncate(Fd, Size);
}
EXPORT int ftruncate64(int Fd, off_t Size) { return ftruncate(Fd, Size); }

EXPORT int rename(const char* From, const char* To) {
  REAL(rename, int (*)(const char*, const char*));
  const int fault = Decide(kRename, UnderPlace(To));
  if (fault == fError || fault == fInterrupt) return FailWith(fault);
  return real_rename(From, To);
}
EXPORT int renameat(int FromDir, const char* From, int ToDir, const char* To) {
  REAL(renameat, int (*)(int, const char*, int, const char*));
  const int fault = Decide(kRename, UnderPlace(To));
  if (fault == fError || fault == fInterrupt) return FailWith(fault);
  return real_renameat(FromDir, From, ToDir, To);
}
EXPORT int renameat2(int FromDir, const char* From, int ToDir, const char* To, unsigned Flags) {
  REAL(renameat2, int (*)(int, const char*, int, const char*, unsigned));
  const int fault = Decide(kRename, UnderPlace(To));
  if (fault == fError || fault == fInterrupt) return FailWith(fault);
  return real_renameat2(FromDir, From, ToDir, To, Flags);
}
