#include "app/dataroot.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/core/exceptions.h"
#include "platform/core/files.h"

namespace hair {

using namespace plat;

std::vector<std::string> StyleCollections() {
  std::vector<std::string> r;
  for (int i = 1; i <= 7; ++i) r.push_back("Styles" + std::to_string(i));
  r.push_back("User");
  return r;
}

bool HoldsProgramData(const std::string& Folder) {
  if (Folder.empty() || !DirectoryExists(Folder)) return false;
  return FindNameInFolder(Folder, kSettingsFileName).has_value() || FindNameInFolder(Folder, "Styles1").has_value();
}

std::string UserDataHome() {
  if (const char* x = std::getenv("XDG_DATA_HOME"); x != nullptr && *x != '\0') return x;
  if (const char* h = std::getenv("HOME"); h != nullptr && *h != '\0') return std::string(h) + "/.local/share";
  return GetTempPath();
}

std::string ResolveDataRoot(const char* EnvValue, const std::string& ExeDir, const std::string& UserDataHome) {
  if (EnvValue != nullptr && *EnvValue != '\0') return IncludeTrailingPathDelimiter(EnvValue);
  if (HoldsProgramData(ExeDir)) return IncludeTrailingPathDelimiter(ExeDir);
  return IncludeTrailingPathDelimiter(IncludeTrailingPathDelimiter(UserDataHome) + "hairsalon");
}

std::string DataPath(const std::string& Root, const std::string& Relative) {
  std::string path = ExcludeTrailingPathDelimiter(Root);
  size_t start = 0;
  while (start <= Relative.size()) {
    size_t end = Relative.find('/', start);
    if (end == std::string::npos) end = Relative.size();
    const std::string name = Relative.substr(start, end - start);
    if (!name.empty()) {
      const auto real = DirectoryExists(path) ? FindNameInFolder(path, name) : std::nullopt;
      path += "/" + (real ? *real : name);
    }
    start = end + 1;
  }
  return path;
}

namespace {

// Raises when the existing folder Folder is not one the program may adopt:
// it (and a link at its name) must belong to this user, and no one else
// may write it. Another user who made the folder first (in a shared
// temporary folder) could otherwise read the customers' photos or plant
// links for the program to write through.
void CheckAdoptedFolder(const std::string& Folder) {
  const auto refuse = [&](const char* Why) {
    throw EInOutError("Cannot use the folder \"" + ExcludeTrailingPathDelimiter(Folder) + "\". " + Why);
  };
  const uid_t me = ::geteuid();
  struct stat st {};
  if (QueryFile(ExcludeTrailingPathDelimiter(Folder), st, false) && S_ISLNK(st.st_mode) && st.st_uid != me)
    refuse("It is a link another user made");
  if (!QueryFile(Folder, st)) return;
  if (st.st_uid != me) refuse("It belongs to another user");
  if ((st.st_mode & S_IWOTH) != 0) refuse("Every user may write it");
}

}  // namespace

std::vector<std::string> SeedDataRoot(const std::string& Root) {
  std::vector<std::string> folders = {""};
  for (const char* f : {"Photos", "Gallery", "Preview"}) folders.push_back(f);
  for (const auto& c : StyleCollections())
    for (const auto& t : kStyleTypes) folders.push_back(c + "/" + t);
  for (const auto& t : kStyleTypes) folders.push_back("Styles6b/" + t);
  // Every folder that is there is checked before any is made.
  for (const std::string& f : folders) CheckAdoptedFolder(DataPath(Root, f));
  std::vector<std::string> created;
  auto ensure = [&](const std::string& Relative) {
    const std::string p = DataPath(Root, Relative);
    if (!DirectoryExists(p)) {
      if (!ForceDirectories(p)) {
        const int err = errno;
        throw EInOutError("Cannot create the folder \"" + p + "\". " + SysErrorMessage(err));
      }
      created.push_back(p);
    }
  };
  for (const std::string& f : folders) ensure(f);
  return created;
}

}  // namespace hair

namespace hair {

namespace {
std::string& DataRootSlot() {
  static std::string root;
  return root;
}
}  // namespace

const std::string& ProgramDataRoot() { return DataRootSlot(); }
void SetProgramDataRoot(const std::string& Root) {
  DataRootSlot() = Root.empty() ? Root : plat::IncludeTrailingPathDelimiter(Root);
}

}  // namespace hair
