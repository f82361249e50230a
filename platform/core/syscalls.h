// The system calls of files and folders, in one place. Every open, read,
// write, seek, flush to disk, close, rename, size change, unlink and folder
// listing of the library and the program goes through these wrappers
// (tools/check_syscalls.py finds a raw call anywhere else): each retries a
// call a signal interrupted (EINTR), goes on after a transfer the system
// cut short, and reads every result. The plain forms answer as the system
// does (-1 or an error number, with errno set); the *OrRaise forms raise
// the platform's exception naming the file and the system's reason
// ("Cannot seek in file "<name>". Invalid argument"). The tests' fault
// hooks (FileCallFaultHook, FileReadFaultHook in files.h) are asked here
// before the opens, seeks, reads and folder listings.
//
// A forked child may only make async-signal-safe calls: the child-process
// helper (isolation.h) serves it.
#pragma once

#include <dirent.h>
#include <sys/types.h>

#include <cstdint>
#include <string>

namespace plat::sys {

// open(2) of Name with Flags (O_CLOEXEC added) and Mode, again after EINTR.
// The descriptor, or -1 with errno set.
int Open(const std::string& Name, int Flags, mode_t Mode = 0);
// A new file without a name in Folder (O_TMPFILE), again after EINTR.
int OpenUnnamed(const std::string& Folder, int Flags, mode_t Mode);
// The same, raising EFOpenError "Cannot open file "<name>". <reason>".
int OpenOrRaise(const std::string& Name, int Flags, mode_t Mode = 0);
// mkostemp(3): a new file of mode 0600 whose name is Template with its
// last six "X" replaced (Template receives the name), Flags and O_CLOEXEC
// added; the descriptor, or -1 with errno set.
int OpenUniqueName(std::string& Template, int Flags);

// One read(2), again after EINTR: the bytes moved (fewer than Count when the
// system gives fewer, 0 at the end), or -1 with errno set.
ssize_t ReadSome(int Fd, void* Buffer, size_t Count);
// Reads until Count bytes or the end of the file: the bytes read (fewer
// only at the end), or -1 with errno set.
int64_t ReadFull(int Fd, void* Buffer, int64_t Count);
// One write(2), again after EINTR: the bytes moved, or -1 with errno set.
ssize_t WriteSome(int Fd, const void* Data, size_t Count);
// Writes Count bytes, going on after short writes: the bytes written; fewer
// than Count with errno set when the system refused the rest (a write that
// places nothing is ENOSPC).
int64_t WriteAll(int Fd, const void* Data, int64_t Count);
// The same; a write the system refuses raises EWriteError "Cannot write
// file "<name>". <reason>" (Name as given; the descriptor's path when "").
void WriteAllOrRaise(int Fd, const void* Data, int64_t Count, const std::string& Name);

// lseek(2): the new offset, or -1 with errno set.
off_t Seek(int Fd, off_t Offset, int Whence);
// The same, raising EStreamError "Cannot seek in file "<name>". <reason>"
// (Name as given; the descriptor's path when "").
off_t SeekOrRaise(int Fd, off_t Offset, int Whence, const std::string& Name = "");

// fsync(2), again after EINTR: 0 or -1 with errno set.
int Sync(int Fd);
// close(2): 0 or -1 with errno set. The descriptor is gone either way (an
// EINTR close on Linux has closed it: never closed twice).
int Close(int Fd);
// ftruncate(2), again after EINTR: 0 or -1 with errno set.
int Truncate(int Fd, int64_t Size);
// posix_fallocate(3) of the file's first Size bytes, again after EINTR: 0 or
// the error number.
int Allocate(int Fd, int64_t Size);

// rename(2): 0 or -1 with errno set.
int Rename(const std::string& From, const std::string& To);
// renameat2(2) with RENAME_NOREPLACE: 0 or -1 with errno set (EEXIST for a
// taken name; EINVAL, ENOSYS or EOPNOTSUPP where the file system lacks it).
int RenameNoReplace(const std::string& From, const std::string& To);
// link(2): 0 or -1 with errno set.
int Link(const std::string& From, const std::string& To);
// unlink(2): 0 or -1 with errno set.
int Unlink(const std::string& Name);

// A folder being read: opendir(3), again after EINTR; nullptr with errno set.
DIR* OpenFolder(const std::string& Name);
// The next entry of an open folder: 0 with Entry set (nullptr at the end),
// or the error number of a read that failed.
int NextFolderEntry(DIR* Folder, dirent*& Entry);
// closedir(3).
void CloseFolder(DIR* Folder);

// The message of a call that failed on a file: "<Pattern with the expanded
// name and the system's reason>", Pattern as the platform's messages
// ("Cannot read file \"%s\". %s").
std::string FileErrorText(const char* Pattern, const std::string& Name, int Err);

}  // namespace plat::sys
