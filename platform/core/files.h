// Files and folders: existence tests, creating, deleting and renaming, file
// name parsing, folder listings with the platform's wildcard rules and
// attribute masks, case-insensitive name lookup, the temporary folder and
// delete-on-close temporary files. See docs/architecture/platform-core-files.md.
//
// Paths are UTF-8 and use "/". The name-parsing routines (Extract*,
// ChangeFileExt, the trailing-delimiter pair) also take "\" as a delimiter,
// so names stored with "\" delimiters parse; routines that compose a
// path add "/". Names are compared without regard to case (SameFileName),
// and listings are sorted by name that way.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/hook.h"

namespace plat {

// --- Existence and attributes ----------------------------------------------
//
// A query answers three ways: yes, no (nothing by that name: ENOENT, or a
// part of the path that is no folder: ENOTDIR), or it raises EInOutError
// naming the file and the system's reason (a failing disk, a folder the
// process may not search, a name too long, a loop of links). A query that
// failed is never taken for "no". An empty name is "no".

// Whether Err (an errno) says that nothing is there by the name asked
// about: ENOENT, or ENOTDIR for a part of the path that is no folder. The
// one failure of a query that is an answer.
bool IsNotThereError(int Err);
// stat(2) of Name (lstat(2) when FollowLinks is false): true with St filled
// when something is there, false when nothing is; raises EInOutError
// "Cannot read the attributes of "<name>". <reason>" for any other failure
// (FileQueryError). QueryFileStatus (filequeries.h) without the raise.
bool QueryFile(const std::string& Name, struct stat& St, bool FollowLinks = true);
// The message of a query that failed: "Cannot read the attributes of
// "<expanded name>". <the system's reason for Err>".
std::string FileQueryError(const std::string& Name, int Err);
// access(2) of Name with W_OK: true when the process may write it; false
// when it may not (EACCES, EPERM, EROFS); raises as QueryFile for any other
// failure (a missing file included: it was asked about one that is there).
// QueryWriteAccess (filequeries.h) without the raise.
bool MayWriteFile(const std::string& Name);

// True when FileName names something that is not a folder (a symbolic link
// counts as what it points at; a dangling link does not exist).
bool FileExists(const std::string& FileName);
// True when Directory names a folder (or a link to one).
bool DirectoryExists(const std::string& Directory);
// True when FileName names a regular file (or a link to one): a file that is
// there, whether or not it can be opened (a reader that cannot open it has
// met a failure, not a missing file).
bool RegularFileExists(const std::string& FileName);
// The size in bytes of the file FileName, or -1 when it is missing or a folder.
int64_t FileSizeByName(const std::string& FileName);
// The last modification time of the file FileName in seconds since
// 1970-01-01 UTC, or -1 when it is missing or a folder.
int64_t FileAge(const std::string& FileName);

// File attributes, with the platform's values. On Linux: faDirectory for a
// folder, faHidden for a name starting with ".", faReadOnly when nobody has
// write permission, faSysFile for what is neither a regular file nor a folder
// (devices, pipes, sockets), faArchive for a regular file, faSymLink when the
// entry is a symbolic link (its other attributes are its target's).
inline constexpr int32_t faReadOnly = 0x01;
inline constexpr int32_t faHidden = 0x02;
inline constexpr int32_t faSysFile = 0x04;
inline constexpr int32_t faVolumeID = 0x08;
inline constexpr int32_t faDirectory = 0x10;
inline constexpr int32_t faArchive = 0x20;
inline constexpr int32_t faNormal = 0x80;
inline constexpr int32_t faSymLink = 0x400;
inline constexpr int32_t faAnyFile = 0x1FF;

// The attributes of FileName, or -1 when it does not exist.
int32_t FileGetAttr(const std::string& FileName);

// --- Creating, deleting, renaming ------------------------------------------

// Creates Dir and every missing folder above it. True when Dir is a folder
// afterwards; false with errno the reason a folder could not be made (EIO,
// ENOSPC, EACCES; EEXIST when a file has the name). Raises EInOutError
// "Unable to create directory" for "", and as QueryFile when a query of
// a folder fails.
bool ForceDirectories(const std::string& Dir);
// Creates one folder; false when it exists or its parent is missing.
bool CreateDir(const std::string& Dir);
// Removes an empty folder; false otherwise.
bool RemoveDir(const std::string& Dir);
// Deletes a file (or a symbolic link, not its target); false for a folder or
// a missing name.
bool DeleteFile(const std::string& FileName);
// Renames or moves OldName to NewName. It never replaces: it fails (false)
// when NewName exists; the check and the rename are one step.
bool RenameFile(const std::string& OldName, const std::string& NewName);
// Copies a file's bytes and permission bits. With FailIfExists it fails when
// NewName exists; otherwise NewName is replaced atomically. A failure leaves
// no new file, sets errno and keeps its reason for CopyFileError.
bool CopyFile(const std::string& ExistingName, const std::string& NewName, bool FailIfExists);
// Why this thread's last CopyFile failed: "Cannot copy "<from>" to "<to>".
// <reason>" (the system's reason, or the read or write error naming the
// file); empty after a copy that succeeded.
std::string CopyFileError();

// --- File names --------------------------------------------------------------

inline constexpr char PathDelim = '/';

// The extension with its dot: the text from the last "." of the last name of
// the path ("a/b.c/d" has none: the search stops at a delimiter). "x." gives
// ".", ".profile" gives ".profile", "x" gives "".
std::string ExtractFileExt(const std::string& FileName);
// The text after the last delimiter.
std::string ExtractFileName(const std::string& FileName);
// The text up to and including the last delimiter ("" when there is none).
std::string ExtractFilePath(const std::string& FileName);
// ExtractFilePath without its trailing delimiter, except the root "/" (and a
// run of delimiters, which stays).
std::string ExtractFileDir(const std::string& FileName);
// FileName with its extension (as ExtractFileExt finds it) replaced by
// Extension, or with Extension appended when it has none. Extension carries
// its own dot; "" removes the extension.
std::string ChangeFileExt(const std::string& FileName, const std::string& Extension);
// S with one "/" appended unless it already ends with a delimiter; "" stays ""
// (so a relative name stays relative).
std::string IncludeTrailingPathDelimiter(const std::string& S);
// S without one trailing delimiter; "/" stays "/".
std::string ExcludeTrailingPathDelimiter(const std::string& S);
// The absolute form of FileName, "." and ".." folded away without following
// links ("" stays "").
std::string ExpandFileName(const std::string& FileName);

// Compares names without regard to case (Unicode simple case mapping of
// UTF-8; bytes that are not UTF-8 compare as they are). CompareFileName is
// <0, 0 or >0 like strcmp.
bool SameFileName(const std::string& S1, const std::string& S2);
int CompareFileName(const std::string& S1, const std::string& S2);
// The platform's wildcard match of one name, ignoring case: "*" matches any
// run of characters (dots too, and none), "?" exactly one character, and a
// mask ending in ".*" also matches the name without the dot, so "*.*" matches
// every name and "readme.*" matches "readme". No other character is special.
bool MatchesMask(const std::string& Name, const std::string& Mask);

// --- Listings ----------------------------------------------------------------

struct TSearchRec {
  std::string Name;                  // the name in the folder, without the path
  int64_t Size = 0;                  // bytes; 0 for a folder
  int32_t Attr = 0;                  // fa* attributes
  int64_t Time = 0;                  // modification time, seconds since 1970 UTC
  std::shared_ptr<void> FindHandle;  // the search in progress (FindNext)
};

// Lists Folder: the entries whose names match Mask and that the attribute
// mask admits, sorted by name (CompareFileName, then by bytes), never "." or
// "..". The platform's rule: an entry is left out when it is hidden, a system
// entry or a folder and Attr does not ask for that (faReadOnly and faArchive
// never leave anything out). So faAnyFile lists everything, 0 or faArchive
// lists the regular files that are not hidden, and faDirectory lists folders
// and those files. A missing folder (or a name that is no folder) lists
// nothing; a folder that cannot be read (no permission, a failing disk)
// raises EInOutError "Cannot read folder "<name>". <reason>"
// (FolderReadError): it is never taken for an empty one.
std::vector<TSearchRec> ListFolder(const std::string& Folder, const std::string& Mask = "*", int32_t Attr = faAnyFile);
// "Cannot read folder "<expanded name>". <the system's reason for Err>".
std::string FolderReadError(const std::string& Folder, int Err);
// The names only, as ListFolder orders them.
std::vector<std::string> ListFolderNames(const std::string& Folder, const std::string& Mask = "*",
                                         int32_t Attr = faAnyFile);

// The platform's search loop over ListFolder: Path is a folder and a mask
// ("photos/*.jpg"; a path ending in "/" lists "*"). Returns 0 with the first entry
// in F, or an error number (ENOENT when nothing matches). FindNext returns 0
// with the next entry, or ENOENT at the end. FindClose frees the search.
int FindFirst(const std::string& Path, int32_t Attr, TSearchRec& F);
int FindNext(TSearchRec& F);
void FindClose(TSearchRec& F);

// The real name of the entry of Folder whose name equals Name without regard
// to case (the exact name first; else the first of the listing's order), or
// nothing when there is none.
std::optional<std::string> FindNameInFolder(const std::string& Folder, const std::string& Name);
// Path with every name in it replaced by its real spelling on disk, found as
// FindNameInFolder finds it, or nothing when some part does not exist.
// "." and ".." parts are kept as they are.
std::optional<std::string> FindPathCaseInsensitive(const std::string& Path);

// --- Small files ---------------------------------------------------------------

// The whole of the file Name (a file of the system's own, such as one of
// /proc or /sys, or a small list) into Data, at most MaxBytes: 0, or the
// errno of the reason it cannot be read (EFBIG past MaxBytes).
int ReadSmallFile(const std::string& Name, std::string& Data, int64_t MaxBytes = int64_t{1} << 20);

// --- Temporary files ---------------------------------------------------------

// The temporary folder with a trailing "/": $TMPDIR when it names a folder,
// else "/tmp/".
std::string GetTempPath();

// Opens a new, empty file for reading and writing (mode 0600, close-on-exec)
// in Folder ("" is GetTempPath()) that vanishes when its last descriptor is
// closed, also when the process dies: O_TMPFILE where the file system has it
// (the file never has a name), else an exclusive create of a random name
// (Prefix-XXXXXXXX.tmp; O_CREAT|O_EXCL|O_NOFOLLOW, a new name on a clash)
// followed at once by unlink. Returns the descriptor, or -1 with errno set.
// DiagnosticName (when given) receives the name used, or the folder for an
// O_TMPFILE file: for messages only, never to open or delete by name.
int CreateTemporaryFile(const std::string& Folder = "", const std::string& Prefix = "tmp",
                        std::string* DiagnosticName = nullptr);

// The errno OpenWithoutWaiting leaves for a file that is not a regular file
// (a pipe, a device, a socket, or a link to one), and the reason given for it.
inline constexpr int kENotRegularFile = ENODEV;
inline constexpr const char* kNotRegularFileText = "It is not a regular file";

// open(2) of Name with Flags (O_CLOEXEC and O_NOCTTY added) and Mode,
// never blocking. With MustBeRegular (a file opened to be read) the name is
// checked before it is opened (stat): anything but a regular file is
// refused without opening it (kENotRegularFile), for opening a pipe waits
// for its other end, opening a device may act on it, a read of either may
// wait or never end. So is a file of the kernel's own file systems (/proc,
// /sys and their kind): they call their files regular, but give their sizes
// as 0 or a page and may wait in a read (/proc/kmsg) or never end. The file
// is then opened with O_NONBLOCK and checked again on its descriptor
// (fstat: still a regular file, the same one), and O_NONBLOCK is cleared
// for what is kept. Directories are refused (EISDIR) in every case; without
// MustBeRegular a device opened only to be written (/dev/full) is kept, and
// a pipe without a reader fails (kENotRegularFile) instead of waiting.
// Returns the descriptor, or -1 with errno set.
int OpenWithoutWaiting(const std::string& Name, int Flags, uint32_t Mode, bool MustBeRegular);

// Whether the file open as Fd is one a reader may take as a regular file: a
// regular file that is not on one of the kernel's own file systems (see
// OpenWithoutWaiting).
bool IsPlainRegularFile(int Fd);

// --- The file-size limit -------------------------------------------------------

// A write past the process's file-size limit (ulimit -f, RLIMIT_FSIZE) raises
// SIGXFSZ, whose default action ends the process at once, leaving the
// temporary file of a save behind. A program that writes files with this
// code calls this at start-up, before its first write: the signal is then
// ignored and such a write fails with EFBIG ("File too large"), which every
// writer reports as a failed write naming the file, the old file kept.
void IgnoreFileSizeLimitSignal();
// Whether the process ignores SIGXFSZ.
bool FileSizeLimitSignalIgnored();

// --- File systems that fail, for tests -------------------------------------

// The calls of the platform's file writers a test can make fail.
enum TFileCall : uint8_t {
  fcWrite,    // a write of Bytes to the file Path (a temporary file: its folder and the name it had)
  fcReserve,  // room for Bytes more taken for the file Path (ReserveFileSpace)
  fcSync,     // fsync of the file Path before it is renamed into place
  fcRename,   // a rename onto Path
  fcClose,    // the close of the file Path after its fsync, before it is renamed into place
  fcTruncate, // a change of the size of the file Path (ftruncate)
  fcOpen,     // an open of the file Path (or, for a file without a name, of its folder with a "/" after it)
  fcSeek,     // a seek in the file Path (Bytes: the offset asked for)
  fcFolder,   // an open of the folder Path (with a "/" after it) to list it
};

// While a function is installed, the platform's file writers (and, for
// opens, seeks and folder listings, the system-call wrappers of
// syscalls.h) ask it before each call above and fail that call with the
// errno it answers (0 lets the call go on): a small file system that fills
// (ENOSPC), a failing disk (EIO) or a rename across file systems (EXDEV)
// without mounting one.
// Tests install it for one scope (TScopedHook).
extern THook<int(TFileCall Call, const char* Path, int64_t Bytes)> FileCallFaultHook;

// The path of the file open as Fd, for messages and the hook above ("" when
// the system does not tell).
std::string PathOfDescriptor(int Fd);

// --- Reads that fail, for tests ---------------------------------------------

// While a function is installed, the platform's file readers (the streams
// over a descriptor and the settings file) ask it before each read(2), with
// the path of the file (PathOfDescriptor) and the bytes the read asks for.
// It answers how many bytes the read may move: Count or more lets it go on;
// fewer cuts it short, as a signal or a slow device may (0: the read finds
// no byte, as at the end of the file); a negative answer fails it with the
// errno -answer (-EIO: a failing disk). Tests install it for one scope
// (TScopedHook, or tests/support/failingreads.h). Nothing installs it in
// the program.
extern THook<int64_t(const char* Path, int64_t Count)> FileReadFaultHook;

// read(2) of Count bytes of Fd into Buffer, or what an installed
// FileReadFaultHook makes of it: the bytes moved, or -1 with errno set.
ssize_t ReadDescriptor(int Fd, void* Buffer, size_t Count);

// Makes sure the file open as Fd has disk blocks for its first Size bytes,
// so that writes within them cannot fail for want of room (a file grown by
// SetSize alone is sparse: its bytes get room only when written, and a full
// file system then refuses them). Returns 0 or the errno of the failure
// (ENOSPC, EFBIG ...). Never shrinks the file.
int ReserveFileSpace(int Fd, int64_t Size);

// --- Claims: names held by the process at work on them -----------------------

// A claim is a file its maker keeps open under an exclusive lock (flock) for
// as long as its work goes on; the system drops the lock when the process
// ends, however it ends. So a file that a write leaves only while it works
// can be told from one still being written, by this process or another one
// (another copy of a program on the same folder): a name that is claimed is
// in use; one whose file is there unlocked was left by a writer that ended.
class TFileClaim {
 public:
  TFileClaim() = default;
  ~TFileClaim() { Release(); }
  TFileClaim(const TFileClaim&) = delete;
  TFileClaim& operator=(const TFileClaim&) = delete;

  // Claims Name: makes the file (an exclusive create, mode 0644) or, when
  // it is there and nobody holds it, takes it over. False, with errno set,
  // when a live holder has it (EWOULDBLOCK) or the file cannot be made or
  // opened (the system's reason). Without Create only a file that is there
  // is taken (ENOENT when there is none). On a file system without locks a
  // claim is the exclusive create alone: a file that is there counts as
  // held (EWOULDBLOCK), so nothing there is taken for abandoned.
  bool Take(const std::string& Name, bool Create = true);
  // Deletes the claim's file, then drops the lock: whether the file was
  // deleted (errno the reason when not). Nothing when not held.
  bool Release();
  bool Held() const { return fFd >= 0; }
  const std::string& Name() const { return fName; }
  // The descriptor of the claim's file, locked (-1 when not held): a writer
  // whose claim is the file it writes.
  int Handle() const { return fFd; }

 private:
  int fFd = -1;
  std::string fName;
};

// Takes the lock of the file just made and opened as Fd under Name, as a
// claim: false (the caller gives the file up, another name) when another
// process took the unlocked file first, or Name no longer names it.
bool LockNewClaim(int Fd, const std::string& Name);

// Deletes Name, a file some write makes only while it works, when no live
// writer holds it (see TFileClaim): true when it was deleted.
bool DeleteAbandonedFile(const std::string& Name);

namespace detail {
// The fallback path of CreateTemporaryFile on its own (for tests).
int CreateTemporaryFileByName(const std::string& Folder, const std::string& Prefix, std::string* DiagnosticName);
}  // namespace detail

}  // namespace plat
