/*
 * Lists mounted volumes by putting the environment's folders before the entries parsed from the
 * mount table, and looks each device up in sysfs when its mount point does not already settle
 * whether it is removable. A separate query reads a file's FAT attributes through an ioctl. Each
 * of the two services first checks a process-wide hook, and an installed hook replaces its system
 * lookup entirely.
 */
#include "platform/devices/volumes.h"

#include <fcntl.h>
#include <linux/msdos_fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>

#include "platform/core/filequeries.h"
#include "platform/core/files.h"
#include "platform/core/syscalls.h"

namespace plat {

namespace {

// The static inside the function is built at the first call, so a hook can be installed even while
// other static objects are still being initialised.
TMountedVolumesProvider& Provider() {
  static TMountedVolumesProvider provider;
  return provider;
}

// Undoes the mount table's octal escapes (\040 for a space, \011, \012, \134).
std::string Unescape(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    // The first digit stops at 3 so that the value fits one byte: \040 gives 0 * 64 + 4 * 8 + 0 =
    // 32, a space. A backslash without three such digits after it is copied as it is.
    if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '3' && s[i + 2] >= '0' &&
        s[i + 2] <= '7' && s[i + 3] >= '0' && s[i + 3] <= '7') {
      out += char((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0'));
      i += 3;
    } else {
      out += s[i];
    }
  }
  return out;
}

// The size test keeps the root folder "/" from becoming empty; "/media/card//" becomes
// "/media/card".
std::string WithoutTrailingSlash(std::string s) {
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

bool ReadsOne(const std::filesystem::path& File) {
  std::string text;
  return ReadSmallFile(File.string(), text, 4096) == 0 && !text.empty() && text[0] == '1';
}

// The MMC card type of a disk's folder in /sys ("SD", "MMC", "SDIO"; empty
// for a disk that is no memory card).
std::string CardType(const std::filesystem::path& Disk) {
  std::string text;
  if (ReadSmallFile((Disk / "device" / "type").string(), text, 4096) != 0) return "";
  std::istringstream in(text);
  std::string type;
  in >> type;
  return type;
}

TVolumeFileAttributesReader& AttributesReader() {
  static TVolumeFileAttributesReader reader;
  return reader;
}

}  // namespace

std::vector<TMountedVolume> ParseMountTable(const std::string& Text,
                                            const std::function<bool(const std::string&)>& IsRemovableDevice) {
  std::vector<TMountedVolume> result;
  std::istringstream lines(Text);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string device, root;
    // A line with fewer than two fields, a blank one included, is skipped and does not end the
    // parse.
    if (!(fields >> device >> root)) continue;
    device = Unescape(device);
    root = WithoutTrailingSlash(Unescape(root));
    // Tested after unescaping, on the names as they really are. A network share such as
    // "host:/dir" has a slash and therefore stays in the list.
    if (device.find('/') == std::string::npos || root.empty() || root[0] != '/') continue;
    TMountedVolume v;
    v.Root = root;
    v.Device = device;
    // The mount point is tested first, so the callback, which may read sysfs, runs just for
    // volumes mounted elsewhere. An empty callback counts as "not removable".
    v.Removable = root.rfind("/media/", 0) == 0 || root.rfind("/run/media/", 0) == 0 ||
                  (IsRemovableDevice && IsRemovableDevice(device));
    result.push_back(std::move(v));
  }
  return result;
}

bool IsRemovableBlockDevice(const std::string& Device, const std::string& SysRoot) {
  namespace fs = std::filesystem;
  // A device node: its real path lies in a "dev" folder (/dev/sdb1 for
  // /dev/disk/by-label/CARD).
  const std::optional<std::string> device = QueryRealPath(Device);
  if (!device) return false;
  const fs::path real(*device);
  if (real.parent_path().filename() != "dev") return false;
  // A partition's own folder has no "removable"; its disk is the parent.
  const std::optional<std::string> node = QueryRealPath((fs::path(SysRoot) / "class" / "block" / real.filename()).string());
  if (!node) return false;
  const fs::path sys(*node);
  if (ReadsOne(sys / "removable") || ReadsOne(sys.parent_path() / "removable")) return true;
  // SD cards in a computer's own reader are not marked removable (the
  // reader is built in); built-in flash memory (eMMC) is of type MMC.
  return CardType(sys) == "SD" || CardType(sys.parent_path()) == "SD";
}

uint32_t VolumeFileAttributes(const std::string& Path) {
  if (AttributesReader()) return AttributesReader()(Path);
  // O_NOFOLLOW makes a symbolic link fail here, so the attributes of its target are not reported,
  // and O_NONBLOCK keeps the open from waiting on a FIFO without a writer.
  const int fd = plat::sys::Open(Path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return 0;
  __u32 attributes = 0;
  const bool fat = ::ioctl(fd, FAT_IOCTL_GET_ATTRIBUTES, &attributes) == 0;
  plat::sys::Close(fd);
  // A file system that does not know the ioctl makes it fail, which gives 0. The mask drops the
  // other FAT bits, such as read-only and archive.
  return fat ? attributes & (kVolumeFileHidden | kVolumeFileSystem) : 0;
}

TVolumeFileAttributesReader SetVolumeFileAttributesReader(TVolumeFileAttributesReader Reader) {
  TVolumeFileAttributesReader previous = std::move(AttributesReader());
  // The assignment has to follow the move: a moved-from std::function has no specified content,
  // and an empty one is what selects the kernel's answer.
  AttributesReader() = std::move(Reader);
  return previous;
}

std::vector<TMountedVolume> MountedVolumes() {
  // A provider replaces the environment's folders too. Without one, the two lists are simply
  // joined, so a folder named in the variable that is also a mount point appears twice.
  if (Provider()) return Provider()();
  std::vector<TMountedVolume> result;
  if (const char* env = std::getenv("IE_DCIM_VOLUMES")) {
    std::istringstream parts(env);
    std::string part;
    while (std::getline(parts, part, ':'))
      if (!part.empty()) result.push_back(TMountedVolume{WithoutTrailingSlash(part), "", true});
  }
  std::string text;
  ReadSmallFile("/proc/self/mounts", text, int64_t{16} << 20);
  for (auto& v : ParseMountTable(text, [](const std::string& Device) { return IsRemovableBlockDevice(Device); }))
    result.push_back(std::move(v));
  return result;
}

TMountedVolumesProvider SetMountedVolumesProvider(TMountedVolumesProvider Provider_) {
  TMountedVolumesProvider previous = std::move(Provider());
  Provider() = std::move(Provider_);
  return previous;
}

}  // namespace plat
