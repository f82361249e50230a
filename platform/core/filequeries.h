// Questions to the file system that answer three ways: yes, no (the name is
// not there: ENOENT, or ENOTDIR for a part of its path that is no folder),
// or, when the system cannot tell (EIO, EACCES, ENAMETOOLONG, ELOOP ...),
// an EInOutError naming the file and the system's reason: "Cannot read the
// attributes of "<name>". <reason>". A failed question is never taken for
// "no". Links are followed (a dangling link is not there). Each call is
// made again after EINTR. Part of the files-and-folders module (files.h);
// see docs/architecture/platform-core-files.md.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

#include <cstdint>
#include <optional>
#include <string>

namespace plat {

// stat(2) of Name (lstat(2) when FollowLinks is false): 1 with St filled, 0
// when Name is not there (errno ENOENT or ENOTDIR; "" is not there), -1 with
// errno set when the system cannot tell. The one status query of the files
// module: QueryFile (files.h) and every question below are made of it.
int QueryFileStatus(const std::string& Name, struct stat& St, bool FollowLinks = true);
// access(2) of Name with W_OK: 1 when the process may write it, 0 when it
// may not (EACCES, EPERM, EROFS), -1 with errno set for any other failure
// (a missing file included). MayWriteFile (files.h) raises for -1.
int QueryWriteAccess(const std::string& Name);

// What Name is.
enum class TFileKind : uint8_t { Missing, Regular, Folder, Other };
TFileKind QueryFileKind(const std::string& Name);  // raises as QueryFile
// Whether Name is there (a file, a folder or anything else).
bool QueryPathExists(const std::string& Name);
// Whether Name is a regular file.
bool QueryRegularFile(const std::string& Name);
// Whether Name is a folder.
bool QueryFolder(const std::string& Name);
// The size in bytes of the regular file Name; -1 when Name is not there;
// raises also when Name is not a regular file ("It is not a regular file").
int64_t QueryFileSize(const std::string& Name);

// realpath(3): Name absolute, with "." , ".." and every link resolved, or
// nothing when Name (or a part of it) is not there; raises otherwise.
std::optional<std::string> QueryRealPath(const std::string& Name);
// getcwd(3): the current folder; raises EInOutError "Cannot read the
// current folder. <reason>" when the system cannot tell (it was removed).
std::string QueryCurrentFolder();

// The message of the raise above for Name and the error number Err.
std::string FileQueryErrorText(const std::string& Name, int Err);

namespace sys {
// fchmod(2) of Fd to Mode, again after EINTR: 0 or -1 with errno set.
int SetDescriptorMode(int Fd, mode_t Mode);
// futimens(2) of Fd (access and modification times), again after EINTR: 0
// or -1 with errno set.
int SetDescriptorTimes(int Fd, const struct timespec Times[2]);
}  // namespace sys

}  // namespace plat
