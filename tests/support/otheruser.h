// Another user on the same machine, for the tests of what a neighbour who
// shares a folder can do: links and files made in that user's name (uid
// 65534, "nobody"), and a child that runs as a user of its own. Making
// files in another's name takes root: CI runs the tests as root; without it
// the tests that need another user say so (TestsNeedRoot).
#pragma once

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace testsupport {

// The neighbour: the user who plants links and owns the files that must
// stay untouched.
inline constexpr uid_t kOtherUser = 65534;
inline constexpr gid_t kOtherGroup = 65534;
// A user of no account, for a child that must not be root (root may give a
// file away, a user may not).
inline constexpr uid_t kPlainUser = 4242;
inline constexpr gid_t kPlainGroup = 4242;

inline bool CanActAsOtherUsers() { return ::geteuid() == 0; }
inline const char* TestsNeedRoot() { return "making files in another user's name needs root (CI runs as root)"; }

// A link at Link to Target, made in Uid's name. "" or the reason it failed.
inline std::string PlantLink(const std::string& Target, const std::string& Link, uid_t Uid = kOtherUser,
                             gid_t Gid = kOtherGroup) {
  if (::symlink(Target.c_str(), Link.c_str()) != 0) return "symlink " + Link + ": " + std::strerror(errno);
  if (::lchown(Link.c_str(), Uid, Gid) != 0) return "lchown " + Link + ": " + std::strerror(errno);
  return "";
}

// Gives Name (a file or folder) to Uid with Mode. "" or the reason it failed.
inline std::string GiveTo(const std::string& Name, mode_t Mode, uid_t Uid = kOtherUser, gid_t Gid = kOtherGroup) {
  if (::chown(Name.c_str(), Uid, Gid) != 0) return "chown " + Name + ": " + std::strerror(errno);
  if (::chmod(Name.c_str(), Mode) != 0) return "chmod " + Name + ": " + std::strerror(errno);
  return "";
}

// In a child process: becomes Uid (groups: Gid only). False when it could
// not.
inline bool BecomeUser(uid_t Uid = kPlainUser, gid_t Gid = kPlainGroup) {
  return ::setgroups(0, nullptr) == 0 && ::setgid(Gid) == 0 && ::setuid(Uid) == 0;
}

}  // namespace testsupport
